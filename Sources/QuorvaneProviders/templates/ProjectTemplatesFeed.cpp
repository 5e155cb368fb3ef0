// A template feed read tolerantly and merged over the compiled templates: compiled content
// is never replaced, a feed-only template is admitted only when it meets the template
// standard, and every refusal or correction is reported.

#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvanePlatform/Text.hpp"
#include "QuorvaneProviders/templates/ProjectTemplates.hpp"

namespace quorvane {

namespace project_templates_feed_detail {

using json = nlohmann::json;
using Reason = TemplateDiagnostic::Reason;
namespace tt = template_text;

// A feed's entries beyond this many are neither read nor reported: it bounds the work and
// the number of diagnostics one feed can cause.
constexpr std::size_t maximumFeedEntries = 64;

// Reported for an element that fails to decode; the text of the caught exception is not carried
// into the diagnostic.
constexpr std::string_view undecodableEntry = "an entry did not decode";

// One element of the feed's template list: decoded, or the reason it was not.
struct FeedEntry {
    // Empty when decoding failed, and then failure holds the reason; mergeFeed tells the two cases
    // apart by this field alone.
    std::optional<ProjectTemplate> decoded;
    std::string failure;
};

struct TolerantFeed {
    std::int64_t version = 0;
    std::vector<FeedEntry> entries;
};

// Nothing when the document as a whole cannot be read: not JSON, not an object, or no
// template list. The version is read leniently, 0 when it is not an integer.
std::optional<TolerantFeed> readTolerantFeed(std::string_view bytes) {
    // The last argument turns parse exceptions off, so text that is not JSON comes back as a
    // discarded value, which the next test catches.
    json document = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return std::nullopt;
    }
    TolerantFeed feed;
    auto version = document.find("version");
    if (version != document.end() && version->is_number_integer()) {
        // The library stores non-negative integers as unsigned, and one above the signed maximum
        // would not survive the conversion. 9223372036854775807 is kept, 9223372036854775808
        // leaves the version at 0, and a negative number skips the range test because it is
        // already signed.
        if (!version->is_number_unsigned() ||
            version->get<std::uint64_t>() <=
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            feed.version = version->get<std::int64_t>();
        }
    }
    auto templates = document.find("templates");
    // An absent list makes the feed unreadable, but an empty array does not: that feed has no
    // entries, and the merge then yields the compiled templates without a diagnostic.
    if (templates == document.end() || !templates->is_array()) {
        return std::nullopt;
    }
    // The whole document is already parsed, so stepping over an element that is not a
    // template is simply going on to the next.
    for (const auto& element : *templates) {
        // Failed elements are stored too, so they count towards the limit: after 64 elements, good
        // or bad, the 65th is never decoded.
        if (feed.entries.size() == maximumFeedEntries) {
            break;
        }
        FeedEntry entry;
        // The try block surrounds a single element, so one that throws costs its own entry and
        // leaves its neighbours, and their order, as they were.
        try {
            entry.decoded = ProjectTemplate::fromJSON(element);
        } catch (const std::exception&) {
            entry.failure = std::string(undecodableEntry);
        }
        feed.entries.push_back(std::move(entry));
    }
    return feed;
}

TemplateDiagnostic diagnostic(std::string templateID, Reason reason, std::string detail) {
    return TemplateDiagnostic{std::move(templateID), reason, std::move(detail)};
}

// Tests the alphabet and not the length, so an empty text passes; checkProvenance compares the
// size with 64 before it calls this. Uppercase hex digits fail.
bool isSHA256(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Membership under templateTextEqual instead of plain string equality, so lists of names, roles
// and providers here follow the same rule as the id and role lookups elsewhere.
bool containsText(const std::vector<std::string>& texts, std::string_view text) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& each) { return templateTextEqual(each, text); });
}

template <typename Value>
TemplateTextMap<Value> keptEntries(const TemplateTextMap<Value>& map,
                                   const std::vector<std::string>& providers) {
    // Copies the entries whose key is still an offered provider. A provider with no entry is not
    // filled in here; checkProviders refuses the template for that gap.
    TemplateTextMap<Value> kept;
    for (const auto& [key, value] : map) {
        if (containsText(providers, key)) {
            kept.insert_or_assign(key, value);
        }
    }
    return kept;
}

// Texts of one slot in code-point order of their composed form.
void appendSorted(std::vector<std::string>& into, std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) {
        return tt::composed(a) < tt::composed(b);
    });
    // The texts are this function's own copy, so they can be moved out. Sorting one slot's batch
    // before appending it keeps the slots themselves in template order.
    into.insert(into.end(), std::make_move_iterator(texts.begin()),
                std::make_move_iterator(texts.end()));
}

// The texts a feed template writes itself, in the order the availability-label check
// reads them.
std::vector<std::string> ownCopy(const ProjectTemplate& candidate) {
    // The order decides which label a refusal names, because the check stops at the first hit. If
    // the title contains "Coming soon" and a checklist row contains "Available", the report names
    // "Coming soon", as the title is read first.
    std::vector<std::string> texts{candidate.title, candidate.description,
                                   candidate.starterInstructionTemplate};
    for (const auto& slot : candidate.slots) {
        std::vector<std::string> rationales;
        for (const auto& [provider, rationale] : slot.rationales) {
            rationales.push_back(rationale.text);
        }
        appendSorted(texts, std::move(rationales));
    }
    for (const auto& slot : candidate.slots) {
        std::vector<std::string> phrases;
        for (const auto& [provider, phrase] : slot.instructionPhrases) {
            phrases.push_back(phrase);
        }
        appendSorted(texts, std::move(phrases));
    }
    for (const auto& slot : candidate.slots) {
        texts.push_back(slot.role);
    }
    for (const auto& slot : candidate.slots) {
        if (slot.sponsorLabel) {
            texts.push_back(*slot.sponsorLabel);
        }
    }
    if (candidate.sponsorLabel) {
        texts.push_back(*candidate.sponsorLabel);
    }
    for (const auto& row : candidate.checklist) {
        texts.push_back(row.text);
    }
    for (const auto& slot : candidate.slots) {
        std::vector<std::string> notes;
        for (const auto& [provider, contribution] : slot.costContributions) {
            // A provider can contribute one note per cost scale, and a scale without a note adds
            // nothing.
            for (auto scale : allTemplateCostScales) {
                if (const auto& note = contribution.figure(scale).note) {
                    notes.push_back(*note);
                }
            }
        }
        appendSorted(texts, std::move(notes));
    }
    return texts;
}

// The validation of one feed-only template; each refusal records its diagnostic and
// returns nothing.
class Validation {
  public:
    // The input is copied into candidate_, so corrections never reach the caller's template. The
    // catalog, the provenance source and the diagnostics list are only referred to and must
    // outlive this object.
    Validation(const ProjectTemplate& input, const ServiceCatalog& catalog,
               const TemplateProvenanceSource* provenance,
               std::vector<TemplateDiagnostic>& diagnostics)
        : candidate_(input),
          catalog_(catalog),
          provenance_(provenance),
          diagnostics_(diagnostics) {}

    std::optional<ProjectTemplate> run() {
        // The chain stops at the first failing step, so a template gets at most one refusal,
        // though corrections recorded before it stay in the list. The order matters: rebuildSlots
        // must come before the steps that read slots, since they rely on unique roles and on
        // alternatives already trimmed, and the label check must see the rebuilt checklist.
        if (!checkIdentity() || !checkProvenance() || !checkEnvironments() || !rebuildSlots() ||
            !checkInstruction() || !checkProviders() || !rebuildChecklist() ||
            !checkAvailabilityLabels() || !checkBriefings()) {
            return std::nullopt;
        }
        // Moves the working copy out, so run can be called just once on an object.
        return std::move(candidate_);
    }

  private:
    // Returns false so that a check can record its diagnostic and fail in one statement. The
    // diagnostic carries the id as the feed wrote it, which is empty when the missing id is the
    // reason.
    bool refuse(Reason reason, std::string detail) {
        diagnostics_.push_back(diagnostic(candidate_.id, reason, std::move(detail)));
        return false;
    }
    // Records a change made to the template without stopping: the caller goes on with the
    // offending part dropped or rewritten.
    void correct(Reason reason, std::string detail) {
        diagnostics_.push_back(diagnostic(candidate_.id, reason, std::move(detail)));
    }

    bool checkIdentity() {
        if (candidate_.id.empty() || candidate_.title.empty() || candidate_.slots.empty()) {
            return refuse(Reason::malformed, "empty id, title or slot list");
        }
        // The path is derived from the id and compared, so an entry cannot point at another
        // template's evidence. It also means that checkProvenance hands the provenance source a
        // path that has passed this test.
        if (candidate_.evidenceFile != ProjectTemplate::evidencePath(candidate_.id)) {
            return refuse(Reason::malformed,
                          "evidence path is not blueprint/templates/" + candidate_.id + ".md");
        }
        if (!tt::isLexicalISODay(candidate_.costCheckedOn)) {
            return refuse(Reason::malformed, "cost line has no ISO check date");
        }
        const bool knownUseCase = std::any_of(
            catalog_.useCases.begin(), catalog_.useCases.end(), [&](const CatalogUseCase& useCase) {
                return templateTextEqual(useCase.id, candidate_.useCaseID);
            });
        if (!knownUseCase) {
            return refuse(Reason::unknownUseCase, candidate_.useCaseID);
        }
        return true;
    }

    bool checkProvenance() {
        // The optional is tested before it is read, and the identifier must be there before it can
        // be looked up in the review files below.
        if (!candidate_.reviewerID || !tt::isBoundedText(*candidate_.reviewerID, 128)) {
            return refuse(Reason::missingProvenance, "no reviewer identifier");
        }
        // A SHA-256 digest is 32 bytes, hence 64 hex digits; the length is tested here because
        // isSHA256 looks at the characters alone.
        if (!candidate_.evidenceSHA256 || candidate_.evidenceSHA256->size() != 64 ||
            !isSHA256(*candidate_.evidenceSHA256)) {
            return refuse(Reason::missingProvenance,
                          "no lowercase hex SHA-256 of the evidence file");
        }
        // Without a provenance source the claims are checked for their form alone. With one, a
        // review file must name the reviewer, the evidence file must exist, and its digest must
        // match.
        if (provenance_ != nullptr) {
            if (!provenance_->reviewFileNames(*candidate_.reviewerID)) {
                return refuse(Reason::missingProvenance,
                              "no review file names reviewer " + *candidate_.reviewerID);
            }
            auto digest = provenance_->evidenceDigest(candidate_.evidenceFile);
            if (!digest) {
                return refuse(Reason::missingProvenance,
                              "there is no evidence file at " + candidate_.evidenceFile);
            }
            // A plain comparison of texts: the claim is known to be lowercase hex by now, so the
            // source has to return its digest in lowercase as well or a matching file would be
            // refused.
            if (*digest != *candidate_.evidenceSHA256) {
                return refuse(Reason::missingProvenance,
                              "the evidence file at " + candidate_.evidenceFile +
                                  " does not hash to the digest claimed");
            }
        }
        if (auto failure = ProjectTemplateCatalog::labelFailure(candidate_.sponsored,
                                                                candidate_.sponsorLabel)) {
            return refuse(Reason::sponsorshipUnlabelled, "template: " + *failure);
        }
        return true;
    }

    bool checkEnvironments() {
        const auto& environments = candidate_.environments;
        auto hasKind = [&](TemplateEnvironment::Kind kind) {
            return std::any_of(environments.begin(), environments.end(),
                               [&](const TemplateEnvironment& e) { return e.kind == kind; });
        };
        // One environment of each kind is the minimum; further ones are allowed as long as their
        // names differ.
        if (!hasKind(TemplateEnvironment::Kind::local) ||
            !hasKind(TemplateEnvironment::Kind::cloud)) {
            return refuse(Reason::malformed,
                          "a template must create at least one local and one cloud environment");
        }
        std::vector<std::string> names;
        for (const auto& environment : environments) {
            if (environment.name.empty() || containsText(names, environment.name)) {
                return refuse(Reason::malformed, "an environment is unnamed or named twice");
            }
            names.push_back(environment.name);
        }
        return true;
    }

    bool rebuildSlots() {
        // Slots are rebuilt into a separate list. A bad role, first choice or sponsorship refuses
        // the whole template, while a bad alternative is dropped from its slot and reported.
        std::vector<std::string> roles;
        std::vector<TemplateSlot> rebuilt;
        for (const auto& slot : candidate_.slots) {
            if (slot.role.empty() || containsText(roles, slot.role)) {
                return refuse(Reason::malformed, "a slot is unnamed or repeats a role");
            }
            roles.push_back(slot.role);
            // The limit counts graphemes and not bytes, so a role of 80 accented letters still
            // fits. Messages from here on quote the role, which has passed this test by then.
            if (tt::graphemes(slot.role).size() > 80 || tt::containsCc(slot.role)) {
                return refuse(Reason::malformed,
                              "a slot role is over-long or carries control characters");
            }
            if (!tt::catalogProvider(catalog_, slot.firstChoice)) {
                return refuse(Reason::unknownFirstChoice,
                              "slot " + slot.role + " names " + slot.firstChoice);
            }
            std::vector<std::string> kept;
            // Drops an alternative that the catalog lacks, that repeats the first choice or that
            // came earlier in the list. With first choice a and alternatives b, a, b, z, where z
            // is not in the catalog, kept ends as b alone and three corrections are recorded, each
            // under unknownAlternative.
            for (const auto& alternative : slot.alternatives) {
                if (!tt::catalogProvider(catalog_, alternative) ||
                    templateTextEqual(alternative, slot.firstChoice) ||
                    containsText(kept, alternative)) {
                    correct(Reason::unknownAlternative,
                            "slot " + slot.role + " dropped " + alternative);
                    continue;
                }
                kept.push_back(alternative);
            }
            // A slot has no sponsored flag of its own: naming a sponsored provider makes it
            // sponsored, so a label without a provider fails here just as a provider without a
            // label does.
            if (auto failure = ProjectTemplateCatalog::labelFailure(
                    slot.sponsoredProviderID.has_value(), slot.sponsorLabel)) {
                return refuse(Reason::sponsorshipUnlabelled, "slot " + slot.role + ": " + *failure);
            }
            if (slot.sponsoredProviderID) {
                // This comes before the test on kept, which never holds the first choice and would
                // otherwise refuse the same slot with a less exact message.
                if (templateTextEqual(*slot.sponsoredProviderID, slot.firstChoice)) {
                    return refuse(Reason::sponsorshipUnlabelled,
                                  "slot " + slot.role +
                                      ": a paid placement on the slot's first choice; the "
                                      "standard allows a sponsored option only as a labelled "
                                      "alternative");
                }
                // Looks in kept and not in the feed's own list, so a paid placement on an
                // alternative that was just dropped refuses the template.
                if (!containsText(kept, *slot.sponsoredProviderID)) {
                    return refuse(Reason::sponsorshipUnlabelled,
                                  "slot " + slot.role + ": a paid placement naming " +
                                      *slot.sponsoredProviderID +
                                      ", which is not an alternative this slot offers");
                }
            }
            TemplateSlot copy = slot;
            // The trimmed list must be in place before providerIDs is called, or the maps below
            // would be filtered against providers the slot no longer offers.
            copy.alternatives = kept;
            const auto providers = copy.providerIDs();
            // Filtering the three maps also keeps the texts of dropped providers out of ownCopy,
            // so a label in such a text cannot refuse the template.
            copy.rationales = keptEntries(slot.rationales, providers);
            copy.costContributions = keptEntries(slot.costContributions, providers);
            copy.instructionPhrases = keptEntries(slot.instructionPhrases, providers);
            rebuilt.push_back(std::move(copy));
        }
        // Assigned after the loop because the loop is still iterating over candidate_.slots.
        candidate_.slots = std::move(rebuilt);
        return true;
    }

    const TemplateSlot* slotWithRole(std::string_view role) const {
        // The pointer refers into candidate_.slots and is valid until that list is changed. Roles
        // are unique once rebuildSlots has passed, so the first match is the only one; null means
        // there is no such slot.
        for (const auto& slot : candidate_.slots) {
            if (templateTextEqual(slot.role, role)) {
                return &slot;
            }
        }
        return nullptr;
    }

    bool checkInstruction() {
        if (!tt::isBoundedText(candidate_.starterInstructionTemplate, 1000)) {
            return refuse(Reason::malformed,
                          "the starter instruction is empty, over-long or carries control "
                          "characters");
        }
        // Each role the instruction holds a placeholder for must match a slot; the reverse is not
        // required here, so a slot may go unmentioned.
        for (const auto& role :
             ProjectTemplate::placeholderRoles(candidate_.starterInstructionTemplate)) {
            if (slotWithRole(role) == nullptr) {
                return refuse(Reason::malformed, "the starter instruction names slot " + role +
                                                     ", which the stack does not have");
            }
        }
        return true;
    }

    bool checkProviders() {
        for (const auto& slot : candidate_.slots) {
            // Runs on the trimmed providers, so a dropped alternative needs no phrase, rationale
            // or cost, while one that is still offered must have all three.
            for (const auto& provider : slot.providerIDs()) {
                const std::string offers = "slot " + slot.role + " offers " + provider;
                auto phrase = slot.instructionPhrase(provider);
                if (!phrase || !tt::isBoundedText(*phrase, 300)) {
                    return refuse(Reason::malformed,
                                  offers + " with no usable starter-instruction phrase");
                }
                auto rationale = slot.rationale(provider);
                if (!rationale || !tt::isBoundedText(rationale->text, 300)) {
                    return refuse(Reason::malformed, offers + " with no usable rationale");
                }
                auto contribution = slot.costContribution(provider);
                if (!contribution) {
                    return refuse(Reason::malformed, offers + " with no cost contribution");
                }
                for (auto scale : allTemplateCostScales) {
                    const auto& figure = contribution->figure(scale);
                    // Both ends are allowed: 0 and 1,000,000 cents pass, the latter being 10,000
                    // whole units of a currency with 100 cents, while -1 and 1,000,001 are
                    // refused.
                    if (figure.cents < 0 || figure.cents > 1'000'000) {
                        return refuse(Reason::malformed, "slot " + slot.role + " prices " +
                                                             provider +
                                                             " at an impossible figure at " +
                                                             rawValue(scale) + " scale");
                    }
                    // A note is optional, but one that is present must hold usable text of bounded
                    // length; an empty note is not treated as an absent one.
                    if (figure.note && !tt::isBoundedText(*figure.note, 200)) {
                        return refuse(Reason::malformed, "slot " + slot.role + " gives " +
                                                             provider +
                                                             " an empty or unbounded cost note");
                    }
                }
            }
        }
        return true;
    }

    bool rebuildChecklist() {
        if (candidate_.checklist.empty()) {
            return refuse(Reason::malformed, "a template carries no secure-by-default checklist");
        }
        std::vector<TemplateChecklistItem> kept;
        bool claimedEnforcement = false;
        for (const auto& row : candidate_.checklist) {
            if (!tt::isBoundedText(row.text, 300)) {
                return refuse(Reason::malformed,
                              "a checklist row is empty, over-long or carries control characters");
            }
            // A row without a slot applies to the whole stack, so a provider on it would have no
            // slot to be looked up in.
            if (!row.slot) {
                if (row.providerID) {
                    return refuse(Reason::malformed, "a stack-wide checklist row names a provider");
                }
            } else {
                const TemplateSlot* slot = slotWithRole(*row.slot);
                if (slot == nullptr) {
                    return refuse(Reason::malformed, "a checklist row addresses slot " + *row.slot +
                                                         ", which the stack does not have");
                }
                // An unknown slot refuses the template, but an unknown provider costs just the
                // row. This is the normal outcome for rows about an alternative that rebuildSlots
                // dropped.
                if (row.providerID && !containsText(slot->providerIDs(), *row.providerID)) {
                    correct(
                        Reason::unknownAlternative,
                        "slot " + *row.slot + " dropped a checklist row for " + *row.providerID);
                    continue;
                }
            }
            // Collected over the loop so that several claiming rows give one correction instead of
            // one each. A row dropped above has already been skipped, so its claim does not count.
            claimedEnforcement = claimedEnforcement || row.enforcedByQuorvane;
            // Each kept row goes through asRecommendation, whether or not it claimed enforcement.
            kept.push_back(row.asRecommendation());
        }
        if (claimedEnforcement) {
            correct(Reason::enforcementClaimRefused,
                    "a feed row claimed Quorvane enforcement; every row renders as a "
                    "recommendation");
        }
        candidate_.checklist = std::move(kept);
        // Tested on the kept rows, so a separation row that was dropped with its provider does not
        // satisfy the requirement.
        const bool separates = std::any_of(
            candidate_.checklist.begin(), candidate_.checklist.end(),
            [](const TemplateChecklistItem& row) {
                return tt::contains(row.text, ProjectTemplateCatalog::localVersusCloudMarker);
            });
        if (!separates) {
            return refuse(Reason::malformed, "no local-versus-cloud credential separation row");
        }
        for (const auto& slot : candidate_.slots) {
            for (const auto& provider : slot.providerIDs()) {
                // A slot row without a provider covers each provider of that slot, and a row with
                // one covers that provider alone. If slot s offers p and q, a single row for s is
                // enough, but a single row for s and p leaves q uncovered. Stack-wide rows cover
                // nobody here.
                const bool covered = std::any_of(
                    candidate_.checklist.begin(), candidate_.checklist.end(),
                    [&](const TemplateChecklistItem& row) {
                        return row.slot && templateTextEqual(*row.slot, slot.role) &&
                               (!row.providerID || templateTextEqual(*row.providerID, provider));
                    });
                if (!covered) {
                    return refuse(Reason::malformed, "slot " + slot.role + " offers " + provider +
                                                         " with no checklist row");
                }
            }
        }
        return true;
    }

    bool checkAvailabilityLabels() {
        // The catalog's labels for available and coming-soon services: a feed template's
        // own copy must not pass itself off as catalog state.
        static const std::array<std::string, 2> labels = {"Available", "Coming soon"};
        // Reads the corrected template, so texts belonging to dropped alternatives or dropped rows
        // are no longer among those searched.
        for (const auto& text : ownCopy(candidate_)) {
            for (const auto& availabilityLabel : labels) {
                if (tt::contains(text, availabilityLabel)) {
                    return refuse(Reason::malformed, "the entry writes the availability label \"" +
                                                         availabilityLabel +
                                                         "\" into its own copy");
                }
            }
        }
        return true;
    }

    bool checkBriefings() {
        const auto ids = candidate_.providerIDs();
        const std::set<std::string> all(ids.begin(), ids.end());
        // Each offered provider is tried in its slot while the other slots keep their defaults.
        // Two slots offering 2 and 3 providers give 5 briefings, not the 6 possible combinations.
        const TemplateSelection defaults = candidate_.defaultSelection();
        for (const auto& slot : candidate_.slots) {
            for (const auto& provider : slot.providerIDs()) {
                const TemplateSelection selection = defaults.choosing(provider, slot.role);
                std::set<std::string> chosen;
                // The chosen set comes from the normalised selection and covers all its slots, so
                // a provider that is the default of another slot may be named in the briefing.
                for (const auto& [role, id] : candidate_.normalised(selection).choices) {
                    chosen.insert(id);
                }
                // Searches the briefing for any provider the template offers, by id or catalog
                // name; one that is named without being chosen means that some text mentions a
                // rival whichever option the user picks.
                const auto named = ProjectTemplateCatalog::providersNamed(
                    candidate_.agentBriefing(selection), all, catalog_);
                std::vector<std::string> extra;
                for (const auto& id : named) {
                    if (chosen.count(id) == 0) {
                        extra.push_back(id);
                    }
                }
                if (!extra.empty()) {
                    // Sorted by composed form so that the message lists the names in the same
                    // order on each run, matching the order used by appendSorted.
                    std::sort(extra.begin(), extra.end(),
                              [](const std::string& a, const std::string& b) {
                                  return tt::composed(a) < tt::composed(b);
                              });
                    return refuse(Reason::malformed, "choosing " + provider + " for " + slot.role +
                                                         " yields a briefing that also names " +
                                                         platform::text::joined(extra, ", "));
                }
            }
        }
        return true;
    }

    // The working copy: rebuildSlots and rebuildChecklist replace parts of it, and the later
    // checks read the result.
    ProjectTemplate candidate_;
    const ServiceCatalog& catalog_;
    // May be null, in which case checkProvenance looks nothing up.
    const TemplateProvenanceSource* provenance_;
    // The caller's list, added to in place, so what is recorded here remains after this object is
    // gone.
    std::vector<TemplateDiagnostic>& diagnostics_;
};

}  // namespace project_templates_feed_detail

using namespace project_templates_feed_detail;

TemplateFeedResult ProjectTemplateCatalog::mergeFeed(std::string_view feed,
                                                     const ServiceCatalog& catalog,
                                                     const std::vector<ProjectTemplate>& compiled,
                                                     const TemplateProvenanceSource* provenance) {
    auto document = readTolerantFeed(feed);
    if (!document) {
        // An unreadable feed still gives a usable result: the compiled templates in their own
        // order and a single diagnostic.
        TemplateFeedResult result;
        result.templates = compiled;
        result.diagnostics.push_back(
            diagnostic("(feed)", Reason::malformed, "the feed did not decode"));
        return result;
    }
    std::vector<ProjectTemplate> entries;
    std::vector<TemplateDiagnostic> diagnostics;
    // Undecodable entries have no id to report, so they share a placeholder. Their diagnostics are
    // gathered before the merge starts and therefore precede those of the merge, whatever their
    // position in the feed.
    for (auto& entry : document->entries) {
        if (entry.decoded) {
            entries.push_back(std::move(*entry.decoded));
        } else {
            diagnostics.push_back(diagnostic("(undecodable)", Reason::malformed, entry.failure));
        }
    }
    return mergeEntryList(std::move(entries), catalog, compiled, std::move(diagnostics),
                          provenance);
}

TemplateFeedResult ProjectTemplateCatalog::mergeEntryList(
    std::vector<ProjectTemplate> entries, const ServiceCatalog& catalog,
    const std::vector<ProjectTemplate>& compiled, std::vector<TemplateDiagnostic> diagnostics,
    const TemplateProvenanceSource* provenance) {
    // The feed sets the order and compiled templates it omits follow at the end. With compiled A,
    // B, C and a feed of C, X, A where X is admitted, the result is C, X, A, B and addedByFeed
    // holds X.
    TemplateFeedResult result;
    result.diagnostics = std::move(diagnostics);
    std::set<std::string, TemplateTextLess> placed;
    for (auto& entry : entries) {
        // An id enters placed only when a template was put in the result. A refused entry
        // therefore does not block a later one with the same id, which gets its own validation.
        if (placed.count(entry.id) != 0) {
            result.diagnostics.push_back(
                diagnostic(entry.id, Reason::duplicateID, "already placed by an earlier entry"));
            continue;
        }
        auto pinned = std::find_if(compiled.begin(), compiled.end(), [&](const ProjectTemplate& c) {
            return templateTextEqual(c.id, entry.id);
        });
        if (pinned != compiled.end()) {
            // An identical copy still takes its position in the feed's order, but without a
            // diagnostic.
            if (!(entry == *pinned)) {
                result.diagnostics.push_back(
                    diagnostic(entry.id, Reason::compiledTemplateNotReplaced,
                               "the feed's copy differs from the compiled one; position taken, "
                               "content pinned"));
            }
            // The compiled template is added and not the feed's entry, so compiled content is not
            // validated here and cannot be altered by the feed.
            result.templates.push_back(*pinned);
            // Stores the feed's spelling while the last loop looks up the compiled one, so
            // TemplateTextLess has to treat ids that templateTextEqual matches as the same key, or
            // the template would appear twice.
            placed.insert(entry.id);
            continue;
        }
        if (auto admitted = validate(entry, catalog, provenance, result.diagnostics)) {
            // The id is read twice before the template is moved into the result; after the move it
            // could no longer be relied on.
            placed.insert(admitted->id);
            result.addedByFeed.push_back(admitted->id);
            result.templates.push_back(std::move(*admitted));
        }
    }
    // Adds the compiled templates that the feed did not mention, in their compiled order, so none
    // is lost from the result.
    for (const auto& template_ : compiled) {
        if (placed.count(template_.id) == 0) {
            result.templates.push_back(template_);
        }
    }
    return result;
}

std::optional<ProjectTemplate> ProjectTemplateCatalog::validate(
    const ProjectTemplate& candidate, const ServiceCatalog& catalog,
    const TemplateProvenanceSource* provenance, std::vector<TemplateDiagnostic>& diagnostics) {
    // A new Validation for each call copies the candidate and is used once, which suits run, since
    // it moves its copy out.
    return Validation(candidate, catalog, provenance, diagnostics).run();
}

std::optional<std::string> ProjectTemplateCatalog::labelFailure(
    bool sponsored, const std::optional<std::string>& label) {
    // Returns the reason for a failure, or nothing when flag and label agree. Agreement runs both
    // ways: a label without a paid option fails as well.
    if (!sponsored) {
        if (label) {
            return std::string("a sponsorship label that names no paid option");
        }
        return std::nullopt;
    }
    if (!label) {
        return std::string("a paid placement with no label");
    }
    // A label of nothing but whitespace counts as empty. The length test below uses the untrimmed
    // label, so surrounding spaces count towards its limit.
    if (platform::text::trimmed(*label).empty()) {
        return std::string("a paid placement with an empty label");
    }
    // Counted in graphemes: 64 pass and 65 fail.
    if (tt::graphemes(*label).size() > 64) {
        return std::string("a sponsorship label longer than a chip can carry");
    }
    if (tt::containsCc(*label)) {
        return std::string("a sponsorship label carrying control characters");
    }
    return std::nullopt;
}

std::set<std::string> ProjectTemplateCatalog::providersNamed(std::string_view text,
                                                             const std::set<std::string>& among,
                                                             const ServiceCatalog& catalog) {
    std::set<std::string> named;
    for (const auto& id : among) {
        // A hit on the id settles the matter, and the catalog is consulted only when the id is not
        // in the text.
        if (tt::contains(text, id)) {
            named.insert(id);
            continue;
        }
        auto row = tt::catalogProvider(catalog, id);
        // An id without a catalog row, or whose row has an empty name, can be found by its id
        // alone.
        if (row && !row->name.empty() && tt::contains(text, row->name)) {
            named.insert(id);
        }
    }
    return named;
}

}  // namespace quorvane
