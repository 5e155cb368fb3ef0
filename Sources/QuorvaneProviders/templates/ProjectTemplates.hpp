#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

namespace quorvane {

// ---------------------------------------------------------------------------
// Project templates: stack recipes an owner turns into a new project
// ---------------------------------------------------------------------------
//
// A template names the roles a project needs (source hosting, hosting, database...) as
// ordered slots, each with a first-choice provider of the service catalog and ordered
// alternatives, why each provider is there, what each adds to the monthly cost, the phrase
// that names it in the starter instruction, the environments a created project receives
// and a secure-by-default checklist. Everything here is a plain immutable value, safe to
// share between threads; nothing reads a file or contacts a provider.
//
// Provider ids, roles and template ids compare as case-sensitive text under canonical
// equivalence (a precomposed letter equals the letter followed by its combining mark);
// nothing else is folded. The maps below are keyed that way, and the records compare and
// hash that way.

// Text equality of ids and roles: byte-equal, or canonically equivalent.
bool templateTextEqual(std::string_view a, std::string_view b);

// Orders texts by the code points of their composed form, so canonically equivalent keys
// are one key.
struct TemplateTextLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

// A map keyed by provider id or role.
template <typename Value>
using TemplateTextMap = std::map<std::string, Value, TemplateTextLess>;

// --- Enumerations -----------------------------------------------------------------
//
// Each has a fixed raw value, the text a document or diagnostic carries. Parsing is exact
// and case-sensitive: any other text gives nothing.

// The property a rationale argues: "security-posture", "battle-tested", "efficiency",
// "cost", "operability".
enum class TemplateAxis { securityPosture, battleTested, efficiency, cost, operability };
inline constexpr std::array<TemplateAxis, 5> allTemplateAxes = {
    TemplateAxis::securityPosture, TemplateAxis::battleTested, TemplateAxis::efficiency,
    TemplateAxis::cost, TemplateAxis::operability};
const std::string& rawValue(TemplateAxis axis) noexcept;
std::optional<TemplateAxis> templateAxisFromRawValue(std::string_view text) noexcept;
// "Security posture", "Battle-tested", "Efficiency", "Cost", "Operability".
const std::string& label(TemplateAxis axis) noexcept;

// A design-token name for a card gradient stop; the colour belongs to the view layer.
// "accent", "status.success", "status.warning", "environment.local", "environment.dev",
// "environment.staging", "environment.prod", "category.violet", "category.cyan",
// "category.blue", "category.amber", "category.lime", "category.rose".
enum class TemplateGradientToken {
    accent,
    statusSuccess,
    statusWarning,
    environmentLocal,
    environmentDev,
    environmentStaging,
    environmentProd,
    categoryViolet,
    categoryCyan,
    categoryBlue,
    categoryAmber,
    categoryLime,
    categoryRose,
};
inline constexpr std::array<TemplateGradientToken, 13> allTemplateGradientTokens = {
    TemplateGradientToken::accent,          TemplateGradientToken::statusSuccess,
    TemplateGradientToken::statusWarning,   TemplateGradientToken::environmentLocal,
    TemplateGradientToken::environmentDev,  TemplateGradientToken::environmentStaging,
    TemplateGradientToken::environmentProd, TemplateGradientToken::categoryViolet,
    TemplateGradientToken::categoryCyan,    TemplateGradientToken::categoryBlue,
    TemplateGradientToken::categoryAmber,   TemplateGradientToken::categoryLime,
    TemplateGradientToken::categoryRose};
const std::string& rawValue(TemplateGradientToken token) noexcept;
std::optional<TemplateGradientToken> templateGradientTokenFromRawValue(
    std::string_view text) noexcept;

// The usage scale a cost figure applies to: "hobby", "launch", "growth".
enum class TemplateCostScale { hobby, launch, growth };
inline constexpr std::array<TemplateCostScale, 3> allTemplateCostScales = {
    TemplateCostScale::hobby, TemplateCostScale::launch, TemplateCostScale::growth};
const std::string& rawValue(TemplateCostScale scale) noexcept;
std::optional<TemplateCostScale> templateCostScaleFromRawValue(std::string_view text) noexcept;

// --- Records ------------------------------------------------------------------------
//
// Fields in declaration order. Every record has a JSON object form (toJSON / fromJSON):
// fromJSON refuses a missing or null required key, a value of the wrong JSON kind (an
// integer written with a fraction included) and an unknown enumeration text by throwing
// DecodingError; unknown keys are ignored.

// The two stops of a template card's gradient.
struct TemplateGradient {
    TemplateGradientToken start = TemplateGradientToken::accent;
    TemplateGradientToken end = TemplateGradientToken::accent;

    nlohmann::json toJSON() const;
    static TemplateGradient fromJSON(const nlohmann::json& object);
    friend bool operator==(const TemplateGradient&, const TemplateGradient&) = default;
};

// Why one provider fills one slot.
struct TemplateRationale {
    TemplateAxis axis = TemplateAxis::operability;
    std::string text;

    nlohmann::json toJSON() const;
    static TemplateRationale fromJSON(const nlohmann::json& object);
    friend bool operator==(const TemplateRationale& a, const TemplateRationale& b);
};

// A monthly amount in whole US cents, with an optional qualifier ("plus usage").
struct TemplateCostFigure {
    std::int64_t cents = 0;
    std::optional<std::string> note;

    nlohmann::json toJSON() const;
    static TemplateCostFigure fromJSON(const nlohmann::json& object);
    friend bool operator==(const TemplateCostFigure& a, const TemplateCostFigure& b);
};

// What choosing one provider adds to a project's monthly cost at each scale.
struct TemplateCostContribution {
    TemplateCostFigure hobby;
    TemplateCostFigure launch;
    TemplateCostFigure growth;

    const TemplateCostFigure& figure(TemplateCostScale scale) const noexcept;

    nlohmann::json toJSON() const;
    static TemplateCostContribution fromJSON(const nlohmann::json& object);
    friend bool operator==(const TemplateCostContribution&,
                           const TemplateCostContribution&) = default;
};

// The cost texts of a selection, one per scale, and the day the prices were checked
// (an ISO calendar day such as 2026-09-11).
struct TemplateCostLine {
    std::string hobby;
    std::string launch;
    std::string growth;
    std::string checkedOn;

    const std::string& figure(TemplateCostScale scale) const noexcept;

    // The text for a set of figures: "about $N/mo" for a non-zero total (rounded to the
    // nearest dollar, halves up, plain digits), followed by the distinct non-empty notes
    // joined with ", "; "Free to start" for a zero total without notes and "$0
    // infrastructure" with the notes for a zero total with notes.
    static std::string line(const std::vector<TemplateCostFigure>& figures);
    // "<hobby> · <launch> at launch scale (checked <checkedOn>)"; growth is not shown.
    std::string display() const;
    // `checkedOn` is three "-"-separated parts of 4, 2 and 2 user-perceived characters,
    // each numeric (any script's digits, and other number characters, pass). Lexical
    // only: 2026-13-40 passes.
    bool hasWellFormedDate() const;

    nlohmann::json toJSON() const;
    static TemplateCostLine fromJSON(const nlohmann::json& object);
    friend bool operator==(const TemplateCostLine& a, const TemplateCostLine& b);
};

// One role of a template. Identity: `role`, also the name of its placeholder in the
// starter instruction.
struct TemplateSlot {
    std::string role;
    // The catalog provider id of the recommended provider.
    std::string firstChoice;
    // The other providers the slot offers, in display order.
    std::vector<std::string> alternatives;
    TemplateTextMap<TemplateRationale> rationales;
    TemplateTextMap<TemplateCostContribution> costContributions;
    // The alternative that holds a paid placement, and the label shown with it.
    std::optional<std::string> sponsoredProviderID;
    std::optional<std::string> sponsorLabel;
    // The words that stand for the slot in the starter instruction per chosen provider.
    TemplateTextMap<std::string> instructionPhrases;

    // Field by field, in the order role, first choice, alternatives, rationales, cost
    // contributions, instruction phrases, sponsored provider, sponsor label.
    static TemplateSlot make(std::string role, std::string firstChoice,
                             std::vector<std::string> alternatives,
                             TemplateTextMap<TemplateRationale> rationales,
                             TemplateTextMap<TemplateCostContribution> costContributions,
                             TemplateTextMap<std::string> instructionPhrases,
                             std::optional<std::string> sponsoredProviderID = std::nullopt,
                             std::optional<std::string> sponsorLabel = std::nullopt);
    // A slot whose providers all share one rationale and that has no cost contributions.
    // When `sponsored`, the first alternative (if any) holds the paid placement; the label
    // and phrases are stored as given either way.
    static TemplateSlot withSharedRationale(std::string role, std::string firstChoice,
                                            std::vector<std::string> alternatives,
                                            TemplateAxis rationaleAxis, std::string rationale,
                                            TemplateTextMap<std::string> instructionPhrases,
                                            bool sponsored = false,
                                            std::optional<std::string> sponsorLabel = std::nullopt);

    const std::string& id() const noexcept { return role; }
    bool sponsored() const noexcept { return sponsoredProviderID.has_value(); }
    // The first choice followed by the alternatives.
    std::vector<std::string> providerIDs() const;
    std::optional<TemplateRationale> rationale(std::string_view providerID) const;
    std::optional<TemplateCostContribution> costContribution(std::string_view providerID) const;
    std::optional<std::string> instructionPhrase(std::string_view providerID) const;
    // The axis of the first choice's rationale; operability when it has none.
    TemplateAxis rationaleAxis() const;
    // The text of the first choice's rationale; empty when it has none.
    std::string rationaleText() const;

    nlohmann::json toJSON() const;
    static TemplateSlot fromJSON(const nlohmann::json& object);
    friend bool operator==(const TemplateSlot& a, const TemplateSlot& b);
};

// An environment a created project receives. Identity: `name`.
struct TemplateEnvironment {
    // "local", "cloud".
    enum class Kind { local, cloud };

    std::string name;
    Kind kind = Kind::local;

    nlohmann::json toJSON() const;
    static TemplateEnvironment fromJSON(const nlohmann::json& object);
    friend bool operator==(const TemplateEnvironment& a, const TemplateEnvironment& b);
};
inline constexpr std::array<TemplateEnvironment::Kind, 2> allTemplateEnvironmentKinds = {
    TemplateEnvironment::Kind::local, TemplateEnvironment::Kind::cloud};
const std::string& rawValue(TemplateEnvironment::Kind kind) noexcept;
std::optional<TemplateEnvironment::Kind> templateEnvironmentKindFromRawValue(
    std::string_view text) noexcept;
// "Local", "Cloud".
const std::string& label(TemplateEnvironment::Kind kind) noexcept;

// One row of the secure-by-default checklist. Identity: `id()`.
struct TemplateChecklistItem {
    // The role the row belongs to; absent for a stack-wide row.
    std::optional<std::string> slot;
    // The provider the row is written for; absent when it holds whoever fills the slot.
    std::optional<std::string> providerID;
    std::string text;
    // The program itself enforces the row (a fact), rather than the owner applying it in
    // the provider's dashboard (a recommendation).
    bool enforcedByQuorvane = false;

    // "<slot or *>|<provider or *>|<text>"; the flag takes no part.
    std::string id() const;
    TemplateChecklistItem asRecommendation() const;
    // True for a row with no provider; otherwise only for a present, equal provider id.
    bool applies(const std::optional<std::string>& chosenProviderID) const;

    nlohmann::json toJSON() const;
    static TemplateChecklistItem fromJSON(const nlohmann::json& object);
    friend bool operator==(const TemplateChecklistItem& a, const TemplateChecklistItem& b);
};

// The owner's pick of provider per slot role. It may name roles a template lacks and
// providers a slot does not offer; ProjectTemplate::normalised puts it right.
struct TemplateSelection {
    TemplateTextMap<std::string> choices;

    std::optional<std::string> provider(std::string_view role) const;
    void choose(std::string providerID, std::string role);
    TemplateSelection choosing(std::string providerID, std::string role) const;

    nlohmann::json toJSON() const;
    static TemplateSelection fromJSON(const nlohmann::json& object);
    friend bool operator==(const TemplateSelection& a, const TemplateSelection& b);
};

struct ResolvedTemplate;

// One chosen provider of a slot with its rationale, as the start sheet lists them.
struct TemplateSlotRationale {
    TemplateSlot slot;
    std::string providerID;
    std::optional<TemplateRationale> rationale;
};

// One stack recipe. Identity: `id`.
struct ProjectTemplate {
    std::string id;
    std::string title;
    // One-sentence summary.
    std::string description;
    // The name of the symbol image on the card ("globe").
    std::string symbol;
    TemplateGradient gradient;
    // The catalog use case the template serves.
    std::string useCaseID;
    std::vector<TemplateSlot> slots;
    // In creation order.
    std::vector<TemplateEnvironment> environments;
    // The starter instruction with one "{Role}" placeholder per slot.
    std::string starterInstructionTemplate;
    std::vector<TemplateChecklistItem> checklist;
    // The ISO day the cost figures were checked.
    std::string costCheckedOn;
    // Recorded with every connect task of a project created from the template.
    std::int64_t version = 0;
    // Relative path of the evidence file: evidencePath(id) for the compiled templates.
    std::string evidenceFile;
    // The whole template is a paid placement.
    bool sponsored = false;
    std::optional<std::string> sponsorLabel;
    std::optional<std::string> reviewerID;
    // The expected SHA-256 of the evidence file, 64 lower-case hexadecimal characters.
    std::optional<std::string> evidenceSHA256;

    // Takes the starter instruction and a whole cost line, of which only the check day is
    // kept: the cost texts a template shows are computed from its slots.
    static ProjectTemplate make(std::string id, std::string title, std::string description,
                                std::string symbol, TemplateGradient gradient,
                                std::string useCaseID, std::vector<TemplateSlot> slots,
                                std::vector<TemplateEnvironment> environments,
                                std::string starterInstruction,
                                std::vector<TemplateChecklistItem> checklist,
                                const TemplateCostLine& cost, std::int64_t version,
                                std::string evidenceFile, bool sponsored = false,
                                std::optional<std::string> sponsorLabel = std::nullopt,
                                std::optional<std::string> reviewerID = std::nullopt,
                                std::optional<std::string> evidenceSHA256 = std::nullopt);

    // Every slot's providers, in slot order, repeats across slots kept.
    std::vector<std::string> providerIDs() const;

    // "blueprint/templates/<id>.md", the id inserted unchanged.
    static std::string evidencePath(std::string_view templateID);
    // "{<role>}".
    static std::string placeholder(std::string_view role);
    // The names between braces, in order, repeats kept: "{" starts a capture (dropping
    // one in progress), "}" ends one (ignored with none open), an unclosed capture at the
    // end is dropped. "{}" names the empty role.
    static std::vector<std::string> placeholderRoles(std::string_view text);

    // --- What follows from an owner's selection; each normalises it first ---

    // Every role mapped to its slot's first choice.
    TemplateSelection defaultSelection() const;
    // One entry per slot: the given provider when the slot offers it, else the first
    // choice; roles the template lacks are dropped.
    TemplateSelection normalised(const TemplateSelection& selection) const;
    // The checklist rows that apply, in checklist order and unchanged: stack-wide rows,
    // rows for whichever provider fills their slot, and rows written for the provider
    // chosen for their slot.
    std::vector<TemplateChecklistItem> checklistFor(const TemplateSelection& selection) const;
    std::vector<TemplateChecklistItem> defaultChecklist() const;
    std::vector<TemplateSlotRationale> rationales(const TemplateSelection& selection) const;
    TemplateCostLine cost(const TemplateSelection& selection) const;
    TemplateCostLine cost() const;
    std::string starterInstruction(const TemplateSelection& selection) const;
    std::string starterInstruction() const;
    // The starter instruction, the stack, the checklist with its markers and the closing
    // rule about credentials, joined with line feeds.
    std::string agentBriefing(const TemplateSelection& selection) const;
    std::string agentBriefing() const;

    // The template with its providers as catalog rows; nothing when a slot's first choice
    // is missing from the catalog.
    std::optional<ResolvedTemplate> resolve(const ServiceCatalog& catalog) const;

    nlohmann::json toJSON() const;
    // Reads the current keys, falling back to the older "starterInstruction", "cost" and
    // "reviewSignature" when a current key is absent or null.
    static ProjectTemplate fromJSON(const nlohmann::json& object);
    friend bool operator==(const ProjectTemplate& a, const ProjectTemplate& b);
};

// A problem found in a template feed: refused or corrected.
struct TemplateDiagnostic {
    // "unknown-alternative", "unknown-first-choice", "unknown-use-case",
    // "compiled-template-not-replaced", "malformed", "duplicate-id",
    // "sponsorship-unlabelled", "missing-provenance", "enforcement-claim-refused".
    enum class Reason {
        unknownAlternative,
        unknownFirstChoice,
        unknownUseCase,
        compiledTemplateNotReplaced,
        malformed,
        duplicateID,
        sponsorshipUnlabelled,
        missingProvenance,
        enforcementClaimRefused,
    };

    // The template's id, or a marker in parentheses when the entry has none usable.
    std::string templateID;
    Reason reason = Reason::malformed;
    // A lower-case sentence fragment naming what was found.
    std::string detail;

    // "template <id>: <reason> — <detail>".
    std::string logLine() const;

    nlohmann::json toJSON() const;
    static TemplateDiagnostic fromJSON(const nlohmann::json& object);
    friend bool operator==(const TemplateDiagnostic& a, const TemplateDiagnostic& b);
};
inline constexpr std::array<TemplateDiagnostic::Reason, 9> allTemplateDiagnosticReasons = {
    TemplateDiagnostic::Reason::unknownAlternative,
    TemplateDiagnostic::Reason::unknownFirstChoice,
    TemplateDiagnostic::Reason::unknownUseCase,
    TemplateDiagnostic::Reason::compiledTemplateNotReplaced,
    TemplateDiagnostic::Reason::malformed,
    TemplateDiagnostic::Reason::duplicateID,
    TemplateDiagnostic::Reason::sponsorshipUnlabelled,
    TemplateDiagnostic::Reason::missingProvenance,
    TemplateDiagnostic::Reason::enforcementClaimRefused};
const std::string& rawValue(TemplateDiagnostic::Reason reason) noexcept;
std::optional<TemplateDiagnostic::Reason> templateDiagnosticReasonFromRawValue(
    std::string_view text) noexcept;

// A feed document. Read strictly, one undecodable template fails the whole document.
struct TemplateFeed {
    std::int64_t version = 0;
    std::vector<ProjectTemplate> templates;

    nlohmann::json toJSON() const;
    static TemplateFeed fromJSON(const nlohmann::json& object);
};

// What a feed merge returns. No JSON form.
struct TemplateFeedResult {
    std::vector<ProjectTemplate> templates;
    std::vector<TemplateDiagnostic> diagnostics;
    // The ids of the feed-only templates admitted, in feed order.
    std::vector<std::string> addedByFeed;
};

// --- Resolution against the service catalog -----------------------------------------

// The fixed wording of paid placements.
struct TemplateSponsorshipCopy {
    TemplateSponsorshipCopy() = delete;
    static constexpr std::string_view label = "Sponsored";
    static constexpr std::string_view explanation =
        "Paid placement; it does not affect compatibility.";
};

// A paid option of a slot.
struct TemplateSlotSponsorship {
    CatalogProvider provider;
    std::string label;
    std::string explanation;

    friend bool operator==(const TemplateSlotSponsorship&,
                           const TemplateSlotSponsorship&) = default;
};

// A label with the fixed explanation, for a paid slot option or a paid template.
struct TemplateSponsorshipText {
    std::string label;
    std::string explanation;

    friend bool operator==(const TemplateSponsorshipText&,
                           const TemplateSponsorshipText&) = default;
};

// One slot with its catalog rows.
struct ResolvedTemplateSlot {
    TemplateSlot slot;
    CatalogProvider firstChoice;
    // The alternatives the catalog has, in the slot's order.
    std::vector<CatalogProvider> alternatives;

    const std::string& id() const noexcept { return slot.role; }
    CatalogAvailability availability() const noexcept { return firstChoice.availability; }
    bool offersConnect() const noexcept {
        return firstChoice.availability == CatalogAvailability::available;
    }
    // The first choice followed by the alternatives.
    std::vector<CatalogProvider> options() const;
    std::vector<CatalogProvider> availableAlternatives() const;
    // The paid alternative, when the slot names one with a label and the catalog has it.
    std::optional<TemplateSlotSponsorship> optionSponsorship() const;
    std::optional<CatalogProvider> sponsoredOption() const;
    std::optional<TemplateSponsorshipText> sponsorship() const;
};

// A template resolved against one catalog.
struct ResolvedTemplate {
    ProjectTemplate template_;
    std::vector<ResolvedTemplateSlot> slots;
    std::optional<CatalogUseCase> useCase;

    const std::string& id() const noexcept { return template_.id; }
    // The template's own paid placement: sponsored and labelled.
    std::optional<TemplateSponsorshipText> sponsorship() const;
    std::vector<ResolvedTemplateSlot> slotsWithoutAvailableFirstChoice() const;
    bool isFullyConnectable() const;
};

// --- The compiled templates ------------------------------------------------------------

// The seven compiled templates, defined with their data: "launch", "ai", "storage",
// "internal", "payments", "messaging", "monitor", in that order. Built once on first use,
// safely under concurrent first use.
namespace TemplateData {
const std::vector<ProjectTemplate>& compiled();
}  // namespace TemplateData

// Answers the provenance checks of a feed template. The program has no implementation:
// where review and evidence files are found is the caller's business.
class TemplateProvenanceSource {
  public:
    virtual ~TemplateProvenanceSource() = default;
    // Whether a review file names the reviewer.
    virtual bool reviewFileNames(std::string_view reviewer) const = 0;
    // The lower-case hexadecimal SHA-256 of the file at the relative path, or nothing
    // when there is none.
    virtual std::optional<std::string> evidenceDigest(std::string_view path) const = 0;
};

// The compiled templates, their resolution, and the merge of a template feed over them.
// Every operation is a pure function of its arguments and never throws.
struct ProjectTemplateCatalog {
    ProjectTemplateCatalog() = delete;

    // A checklist row containing this keeps local and cloud credentials apart; a feed
    // template must carry one.
    static constexpr std::string_view localVersusCloudMarker =
        "local environment's credential is never the same record";

    static const std::vector<ProjectTemplate>& compiled() { return TemplateData::compiled(); }

    // The first template of `among` whose id equals `id` (case-sensitive).
    static std::optional<ProjectTemplate> templateWithID(std::string_view id,
                                                         const std::vector<ProjectTemplate>& among);
    static std::optional<ProjectTemplate> templateWithID(std::string_view id) {
        return templateWithID(id, compiled());
    }
    // Each template of `templates` that resolves, in order.
    static std::vector<ResolvedTemplate> resolvedAll(const std::vector<ProjectTemplate>& templates,
                                                     const ServiceCatalog& catalog);

    // Reads a feed document tolerantly and merges it over `compiled` (the program's
    // compiled templates when none is given). A feed that does not decode leaves the
    // compiled list unchanged with one diagnostic. Without a provenance source the
    // provenance checks are skipped.
    static TemplateFeedResult mergeFeed(std::string_view feed, const ServiceCatalog& catalog,
                                        const std::vector<ProjectTemplate>& compiled,
                                        const TemplateProvenanceSource* provenance = nullptr);
    static TemplateFeedResult merge(std::string_view feed, const ServiceCatalog& catalog,
                                    const std::vector<ProjectTemplate>* compiledTemplates = nullptr,
                                    const TemplateProvenanceSource* provenance = nullptr) {
        return mergeFeed(feed, catalog, compiledTemplates ? *compiledTemplates : compiled(),
                         provenance);
    }
    // Merges decoded templates, after the diagnostics raised so far: a compiled id keeps
    // the compiled content at the entry's position, a new id is validated, a repeated id
    // is refused; compiled templates the entries did not place follow in compiled order.
    static TemplateFeedResult mergeEntryList(std::vector<ProjectTemplate> entries,
                                             const ServiceCatalog& catalog,
                                             const std::vector<ProjectTemplate>& compiled,
                                             std::vector<TemplateDiagnostic> diagnostics,
                                             const TemplateProvenanceSource* provenance = nullptr);
    static TemplateFeedResult mergeEntries(
        std::vector<ProjectTemplate> entries, const ServiceCatalog& catalog,
        const std::vector<ProjectTemplate>* compiledTemplates = nullptr,
        std::vector<TemplateDiagnostic> diagnostics = {},
        const TemplateProvenanceSource* provenance = nullptr) {
        return mergeEntryList(std::move(entries), catalog,
                              compiledTemplates ? *compiledTemplates : compiled(),
                              std::move(diagnostics), provenance);
    }
    // Validates one feed-only template against the template standard: the corrected copy,
    // or nothing when refused. Every diagnostic raised is appended to `diagnostics`.
    static std::optional<ProjectTemplate> validate(const ProjectTemplate& candidate,
                                                   const ServiceCatalog& catalog,
                                                   const TemplateProvenanceSource* provenance,
                                                   std::vector<TemplateDiagnostic>& diagnostics);
    // Why a paid placement's labelling breaks the rules, or nothing when it does not.
    static std::optional<std::string> labelFailure(bool sponsored,
                                                   const std::optional<std::string>& label);
    // The ids of `among` that `text` names, by id or by catalog name.
    static std::set<std::string> providersNamed(std::string_view text,
                                                const std::set<std::string>& among,
                                                const ServiceCatalog& catalog);
};

// Hashes consistent with the equalities above (texts by their composed form, maps
// whatever their order of filling).
std::size_t hashValue(const TemplateGradient& value) noexcept;
std::size_t hashValue(const TemplateRationale& value) noexcept;
std::size_t hashValue(const TemplateCostFigure& value) noexcept;
std::size_t hashValue(const TemplateCostContribution& value) noexcept;
std::size_t hashValue(const TemplateCostLine& value) noexcept;
std::size_t hashValue(const TemplateSlot& value) noexcept;
std::size_t hashValue(const TemplateEnvironment& value) noexcept;
std::size_t hashValue(const TemplateChecklistItem& value) noexcept;
std::size_t hashValue(const TemplateSelection& value) noexcept;
std::size_t hashValue(const ProjectTemplate& value) noexcept;
std::size_t hashValue(const TemplateSlotSponsorship& value) noexcept;
std::size_t hashValue(const TemplateDiagnostic& value) noexcept;

}  // namespace quorvane

// Text tests the template files share: scalar classes by Unicode property, counting in
// user-perceived characters, and substring search under canonical equivalence.
namespace quorvane::template_text {

// Every Unicode scalar, an ill-formed sequence read as U+FFFD.
std::vector<char32_t> scalars(std::string_view text);
// General category Cc: U+0000 to U+001F and U+007F to U+009F.
bool isCc(char32_t scalar);
bool containsCc(std::string_view text);
// The scalar has a Unicode numeric type: decimal, digit or numeric.
bool isNumericScalar(char32_t scalar);
// The extended grapheme clusters, in order.
std::vector<std::string> graphemes(std::string_view text);
// Three "-"-separated parts of 4, 2 and 2 user-perceived characters, each of whose first
// scalar is numeric.
bool isLexicalISODay(std::string_view text);
// Non-empty, at most `limit` user-perceived characters, no Cc scalar.
bool isBoundedText(std::string_view text, std::size_t limit);
// A case-sensitive substring test, the two compared in their composed form.
bool contains(std::string_view text, std::string_view part);
// The composed form, for ordering by code points.
std::string composed(std::string_view text);
// The catalog row whose id equals `id` (bytes first, then canonical equivalence).
std::optional<CatalogProvider> catalogProvider(const ServiceCatalog& catalog, std::string_view id);

}  // namespace quorvane::template_text

#define QUORVANE_TEMPLATE_HASH(Type)                                         \
    template <>                                                              \
    struct std::hash<quorvane::Type> {                                       \
        std::size_t operator()(const quorvane::Type& value) const noexcept { \
            return quorvane::hashValue(value);                               \
        }                                                                    \
    };
QUORVANE_TEMPLATE_HASH(TemplateGradient)
QUORVANE_TEMPLATE_HASH(TemplateRationale)
QUORVANE_TEMPLATE_HASH(TemplateCostFigure)
QUORVANE_TEMPLATE_HASH(TemplateCostContribution)
QUORVANE_TEMPLATE_HASH(TemplateCostLine)
QUORVANE_TEMPLATE_HASH(TemplateSlot)
QUORVANE_TEMPLATE_HASH(TemplateEnvironment)
QUORVANE_TEMPLATE_HASH(TemplateChecklistItem)
QUORVANE_TEMPLATE_HASH(TemplateSelection)
QUORVANE_TEMPLATE_HASH(ProjectTemplate)
QUORVANE_TEMPLATE_HASH(TemplateSlotSponsorship)
QUORVANE_TEMPLATE_HASH(TemplateDiagnostic)
#undef QUORVANE_TEMPLATE_HASH
