/*
 * Turns templates, catalog rows and metadata into the labels, sizes, tints and choices that views
 * show. TemplateSlotState::of decides what can be done with a provider; slotStateWord and
 * slotStateTint translate that decision, and slotRowLabel puts the word beside the provider's
 * name. A selection goes through initialSelection and chosenProvider, and the slot text functions
 * then compare a chosen provider with the slot's options by id. Lookups that find nothing end in a
 * fallback value or an absent optional. No state is kept between calls apart from two constant
 * tables.
 */
#include "QuorvanePresentation/content/templates/TemplateViewsContent.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "QuorvanePlatform/Text.hpp"

namespace quorvane::TemplateViewsContent {

namespace template_views_detail {

std::string decimal(std::size_t value) {
    return std::to_string(value);
}

// Matches "oauth" anywhere in the lower-cased mode, so a longer name such as "OAuth2 PKCE" counts
// too.
bool mentionsOAuth(std::string_view mode) {
    return platform::text::lowercased(mode).find("oauth") != std::string::npos;
}

}  // namespace template_views_detail

using template_views_detail::decimal;

// --- Slot state ---------------------------------------------------------------------

TemplateSlotState TemplateSlotState::of(const CatalogProvider& provider,
                                        const QuorvaneMetadata& metadata) {
    // Connections come first so that a provider already in use reads as connected even when the
    // catalog does not mark it available.
    for (const Connection& connection : metadata.connections) {
        if (rawValue(connection.provider) == provider.id) {
            return of(Kind::connected);
        }
    }
    // This has to precede the look at authentication modes; otherwise an unavailable provider with
    // an OAuth mode would be offered for sign-in.
    if (provider.availability != CatalogAvailability::available) {
        return unavailable(provider.availability);
    }
    for (const std::string& mode : provider.authModes) {
        if (template_views_detail::mentionsOAuth(mode)) {
            return of(Kind::signIn);
        }
    }
    // A provider that lists no authentication modes ends up here as well.
    return of(Kind::enable);
}

std::string slotStateWord(const TemplateSlotState& state) {
    switch (state.kind) {
        case TemplateSlotState::Kind::connected:
            return "Connected";
        case TemplateSlotState::Kind::enable:
            return "Enable";
        case TemplateSlotState::Kind::signIn:
            return "Sign in";
        case TemplateSlotState::Kind::unavailable:
            break;
    }
    // Only the unavailable kind gets here, and it is the only kind whose availability carries
    // information; the others are built with a fixed "available".
    return label(state.availability);
}

Tint slotStateTint(const TemplateSlotState& state) {
    switch (state.kind) {
        case TemplateSlotState::Kind::connected:
            return Tint::success;
        // Enable and sign-in share one tint, so only the word from slotStateWord tells them apart.
        case TemplateSlotState::Kind::enable:
        case TemplateSlotState::Kind::signIn:
            return Tint::accentText;
        case TemplateSlotState::Kind::unavailable:
            break;
    }
    return Tint::muted;
}

// Nothing is added after the explanation, so closing punctuation must come with that text. The
// views are converted to std::string first because they cannot be joined to a string with +.
std::string sponsorChipLabel(std::string_view label, std::string_view explanation) {
    return std::string(TemplateSponsorshipCopy::label) + ": " + std::string(label) + ". " +
           std::string(explanation);
}

// --- Rail and cards -----------------------------------------------------------------

std::size_t railCardCount(std::size_t templates, bool compact) {
    // The template argument is spelled out because the limit is an int and the count a
    // std::size_t, from which std::min could not deduce one type.
    return std::min<std::size_t>(templates, compact ? 3 : 5);
}

double railSpacing(bool compact) {
    return compact ? 8 : 16;
}

double railCardHeight(double railHeight) {
    // A rail of 226 gives 226 - 24 - 12 = 190. A rail of 160 would give 124 and is raised to 128,
    // so the cards can then need more room than the rail has.
    return std::max(railHeight - railHeadingHeight - railHeadingGap, minimumRailCardHeight);
}

std::string railLabel(std::size_t shown, std::size_t total) {
    return std::string(railTitle) + ", " + decimal(shown) + " shown of " + decimal(total);
}

// The values are positional and follow the field order of GradientCardMetrics: compact, inset,
// tile, symbol size, title size, detail. Reordering fields there would silently swap numbers here.
// A height of exactly 170 takes the larger set.
GradientCardMetrics gradientCardMetrics(double height) {
    if (height < 170) {
        return {true, 10, 30, 14, 13, false};
    }
    return {false, 14, 40, 17, 15, true};
}

std::vector<CatalogProvider> cardStack(const ProjectTemplate& projectTemplate,
                                       const ServiceCatalog& catalog) {
    std::vector<CatalogProvider> stack;
    // The result can be shorter than the slot list, so its positions must not be used as slot
    // indexes. Two slots with the same first choice give two entries.
    for (const TemplateSlot& slot : projectTemplate.slots) {
        if (std::optional<CatalogProvider> row = catalog.provider(slot.firstChoice)) {
            stack.push_back(std::move(*row));
        }
    }
    return stack;
}

StackChips stackChips(const std::vector<CatalogProvider>& stack) {
    StackChips chips;
    // Clamping keeps the end iterator inside the stack and the unsigned subtraction below from
    // wrapping. Five providers give three marks and an overflow of 2; two providers give two marks
    // and an overflow of 0.
    const std::size_t shown = std::min<std::size_t>(stack.size(), 3);
    chips.marks.assign(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(shown));
    chips.overflow = stack.size() - shown;
    return chips;
}

std::string overflowText(std::size_t overflow) {
    return "+" + decimal(overflow);
}

std::optional<TemplateSponsorshipText> cardSponsorship(const ProjectTemplate& projectTemplate) {
    // Both conditions are needed: a label on a template that is not flagged as sponsored is
    // ignored, and a flagged template without a label shows no placement. The test also guards the
    // dereference below.
    if (!projectTemplate.sponsored || !projectTemplate.sponsorLabel) {
        return std::nullopt;
    }
    return TemplateSponsorshipText{*projectTemplate.sponsorLabel,
                                   std::string(TemplateSponsorshipCopy::explanation)};
}

std::string cardAccessibilityLabel(const ProjectTemplate& projectTemplate,
                                   const ServiceCatalog& catalog) {
    std::string label = projectTemplate.title + ". ";
    // The sponsorship is placed ahead of the description, so a listener hears that the placement
    // is paid before hearing what the template offers.
    if (std::optional<TemplateSponsorshipText> sponsorship = cardSponsorship(projectTemplate)) {
        label += sponsorChipLabel(sponsorship->label, sponsorship->explanation) + " ";
    }
    label += projectTemplate.description;
    std::vector<std::string> names;
    // Names come from the full stack, not from the three marks stackChips keeps, so providers
    // hidden behind "+n" are still read out.
    for (const CatalogProvider& row : cardStack(projectTemplate, catalog)) {
        names.push_back(row.shortName);
    }
    label += " Stack: " + platform::text::joined(names, ", ") + ". Start from this template.";
    return label;
}

// --- All-templates sheet ------------------------------------------------------------

std::vector<CatalogUseCase> filterUseCases(const std::vector<ProjectTemplate>& templates,
                                           const ServiceCatalog& catalog) {
    // Collecting the ids in a set first means a use case named by several templates is offered
    // once. Walking the catalog afterwards fixes the order, and drops an id the catalog does not
    // list.
    std::set<std::string> named;
    for (const ProjectTemplate& projectTemplate : templates) {
        named.insert(projectTemplate.useCaseID);
    }
    std::vector<CatalogUseCase> offered;
    for (const CatalogUseCase& useCase : catalog.useCases) {
        if (named.contains(useCase.id)) {
            offered.push_back(useCase);
        }
    }
    return offered;
}

std::vector<ProjectTemplate> visibleTemplates(const std::vector<ProjectTemplate>& templates,
                                              const std::optional<std::string>& useCaseID) {
    // An absent id means no filter. A present id that no template carries, even an empty one,
    // gives an empty list instead.
    if (!useCaseID) {
        return templates;
    }
    std::vector<ProjectTemplate> visible;
    for (const ProjectTemplate& projectTemplate : templates) {
        if (projectTemplate.useCaseID == *useCaseID) {
            visible.push_back(projectTemplate);
        }
    }
    return visible;
}

std::string countText(std::size_t visible, std::size_t total) {
    return decimal(visible) + " of " + decimal(total);
}

// --- Start-from-template sheet ------------------------------------------------------

TemplateSelection initialSelection(
    const ProjectTemplate& projectTemplate,
    const std::optional<std::pair<std::string, std::string>>& choice) {
    TemplateSelection selection = projectTemplate.defaultSelection();
    if (choice) {
        // The pair holds role then provider, while choosing takes the provider first, hence second
        // before first. Both are strings, so a swap would still compile. Normalising comes last
        // because the pair may name something the template does not offer.
        selection = projectTemplate.normalised(selection.choosing(choice->second, choice->first));
    }
    return selection;
}

CatalogProvider chosenProvider(const ProjectTemplate& projectTemplate,
                               const TemplateSelection& selection,
                               const ResolvedTemplateSlot& slot) {
    // The selection is normalised again here, so callers may pass one that has not been through
    // initialSelection.
    const TemplateSelection effective = projectTemplate.normalised(selection);
    if (std::optional<std::string> id = effective.provider(slot.slot.role)) {
        for (const CatalogProvider& option : slot.options()) {
            if (option.id == *id) {
                return option;
            }
        }
    }
    // Reached when the effective selection has no provider for this role, or names one that is not
    // among the slot's options, so a row has a provider to show in either case.
    return slot.firstChoice;
}

bool createDisabled(bool working, bool resolved, std::string_view name) {
    return working || !resolved || platform::text::trimmedWhiteSpace(name).empty();
}

// A template without environments gives false.
bool hasLocalEnvironment(const ProjectTemplate& projectTemplate) {
    return std::any_of(projectTemplate.environments.begin(), projectTemplate.environments.end(),
                       [](const TemplateEnvironment& environment) {
                           return environment.kind == TemplateEnvironment::Kind::local;
                       });
}

std::string versionChip(const ProjectTemplate& projectTemplate) {
    return "v" + std::to_string(projectTemplate.version);
}

// The cost is that of the default selection, so it does not follow providers picked later in the
// sheet.
std::string costDisplay(const ProjectTemplate& projectTemplate) {
    return projectTemplate.cost(projectTemplate.defaultSelection()).display();
}

std::string connectWarning(const ResolvedTemplate& resolved) {
    // Only first choices are counted; what the user has picked instead plays no part. One such
    // slot gives "1 slot cannot", two give "2 slots cannot".
    const std::size_t count = resolved.slotsWithoutAvailableFirstChoice().size();
    if (count == 0) {
        return {};
    }
    return decimal(count) + " slot" + (count == 1 ? "" : "s") +
           " cannot be connected from this build yet. The project and its environments are "
           "still created; that slot stays a task until an adapter ships.";
}

std::string alternativesLine(const ResolvedTemplateSlot& slot, const CatalogProvider& chosen) {
    std::vector<std::string> available;
    std::vector<std::string> others;
    // Each group keeps the slot's option order, but available providers are listed before all
    // others. With A chosen, B and D available and C not, the line reads "or B, D", the separator,
    // then C with its availability in lower case.
    for (const CatalogProvider& option : slot.options()) {
        if (option.id == chosen.id) {
            continue;
        }
        if (option.availability == CatalogAvailability::available) {
            available.push_back(option.name);
        } else {
            others.push_back(option.name + " (" +
                             platform::text::lowercased(label(option.availability)) + ")");
        }
    }
    // Only groups with content become parts, so the separator appears solely between two groups.
    // When no alternative is available, the line starts directly with a name and has no "or".
    std::vector<std::string> parts;
    if (!available.empty()) {
        parts.push_back("or " + platform::text::joined(available, ", "));
    }
    if (!others.empty()) {
        parts.push_back(platform::text::joined(others, ", "));
    }
    return platform::text::joined(parts, " \u00b7 ");
}

std::vector<PickerEntry> pickerEntries(const ResolvedTemplateSlot& slot) {
    std::vector<PickerEntry> entries;
    for (const CatalogProvider& option : slot.options()) {
        // The suffix goes into the title only; the id stays exact so that a picked entry can be
        // matched against the options again.
        entries.push_back({option.id, option.id == slot.firstChoice.id
                                          ? option.name + " (first choice)"
                                          : option.name});
    }
    return entries;
}

std::string pickerLabel(const ResolvedTemplateSlot& slot) {
    return "Alternative for " + slot.slot.role;
}

std::string pickerAccessibility(const ResolvedTemplateSlot& slot) {
    return slot.slot.role + ": choose a provider";
}

std::optional<TemplateSlotSponsorship> shownSponsorship(const ResolvedTemplateSlot& slot,
                                                        const CatalogProvider& chosen) {
    std::optional<TemplateSlotSponsorship> sponsorship = slot.optionSponsorship();
    // The comparison ties the disclosure to the provider on show: picking another option in the
    // slot makes the sponsorship disappear from the row.
    if (sponsorship && sponsorship->provider.id == chosen.id) {
        return sponsorship;
    }
    return std::nullopt;
}

std::string slotRowLabel(const ResolvedTemplateSlot& slot, const CatalogProvider& chosen,
                         const TemplateSlotState& state) {
    std::string label = slot.slot.role + ": " + chosen.name + ", " + slotStateWord(state);
    // Going through shownSponsorship keeps the spoken label in step with the same rule: an option
    // that is sponsored but not chosen is not announced.
    if (std::optional<TemplateSlotSponsorship> sponsorship = shownSponsorship(slot, chosen)) {
        label += ". " + sponsorChipLabel(sponsorship->label, sponsorship->explanation);
    }
    return label;
}

std::optional<std::string> pickedNote(const ResolvedTemplateSlot& slot,
                                      const CatalogProvider& chosen) {
    if (chosen.id == slot.firstChoice.id) {
        return std::nullopt;
    }
    return "You picked " + chosen.name + "; the line above is why " + slot.firstChoice.name +
           " is this template's first choice.";
}

std::string checklistCaption(const TemplateChecklistItem& item) {
    // Enforcement is tested before the slot, so an enforced item that also names a slot gets the
    // plain enforced caption without the slot's name.
    if (item.enforcedByQuorvane) {
        return std::string(enforcedCaption);
    }
    if (item.slot) {
        return *item.slot + std::string(appliedSlotSuffix);
    }
    return std::string(appliedCaption);
}

std::string evidenceNote(const ProjectTemplate& projectTemplate) {
    return "Evidence: " + projectTemplate.evidenceFile +
           ". Both review gates of a template, the standard check and the independent security "
           "pass, are unsigned for every template in this build, so these seven are "
           "candidates.";
}

// --- Connect-tasks panel ------------------------------------------------------------

std::string tasksDoneText(const std::vector<ProjectConnectTaskRow>& rows) {
    // std::count_if returns a signed type; the result cannot be negative, so the cast for decimal
    // loses nothing.
    const auto done = static_cast<std::size_t>(
        std::count_if(rows.begin(), rows.end(), [](const ProjectConnectTaskRow& row) {
            return row.isDone;
        }));
    return decimal(done) + " of " + decimal(rows.size()) + " done";
}

TaskTrailing taskTrailing(const ProjectConnectTaskRow& row) {
    // The order of the tests decides the control. A connect button needs a provider as well, since
    // its title is built from the provider's name; a row that offers connecting without one falls
    // through to the tests below.
    if (row.offersConnect() && row.provider) {
        return TaskTrailing::connect;
    }
    // An open slot task that cannot be connected shows its provider's availability, or nothing
    // when no provider is known.
    if (row.task.kind == ProjectConnectTask::Kind::slot && !row.isDone) {
        return row.provider ? TaskTrailing::availability : TaskTrailing::none;
    }
    // Only checklist items the user applies can be toggled. One that Quorvane enforces falls
    // through to no control, because its state is not the user's to set.
    if (row.task.kind == ProjectConnectTask::Kind::checklist && !row.task.enforcedByQuorvane) {
        return row.isDone ? TaskTrailing::undo : TaskTrailing::markDone;
    }
    return TaskTrailing::none;
}

std::string connectButtonTitle(const CatalogProvider& provider) {
    return "Connect " + provider.name;
}

std::string taskRowLabel(const ProjectConnectTaskRow& row) {
    return row.title() + ". " + (row.isDone ? "Done" : "Not done") + ".";
}

// --- Projects dashboard -------------------------------------------------------------

std::vector<ChecklistStep> checklistSteps(std::size_t projects, std::size_t bindings) {
    // Each step is judged from its own count. With 0 projects and 0 bindings the words are "Next
    // step" and "Later"; with 2 and 0 they are "Completed" and "Next step"; with 2 and 3 both are
    // "Completed".
    const bool projectDone = projects > 0;
    const bool mappingDone = bindings > 0;
    return {
        {"project", "Create your first project", projectDone ? "Completed" : "Next step",
         projectDone},
        {"mapping", "Manage mapping",
         mappingDone ? "Completed" : (projectDone ? "Next step" : "Later"), mappingDone},
    };
}

std::string heroSummary(const std::vector<ChecklistStep>& steps) {
    // The list order sets the priority, so checklistSteps must keep the project step ahead of the
    // mapping step.
    for (const ChecklistStep& step : steps) {
        if (!step.done) {
            return "Next: " + step.title;
        }
    }
    return "Next: ";
}

double quickActionCardHeight(double granted) {
    return std::max(granted - 36, 0.0);
}

// Expects the height quickActionCardHeight returns, not the granted one. A grant of 140 leaves 104
// and a gap of 8; a grant of 150 leaves 114 and a gap of 20.
double quickActionSpacing(double cardHeight) {
    return cardHeight < 108 ? 8 : 20;
}

const std::vector<QuickActionCard>& quickActionCards() {
    using Accent = QuickActionCard::Accent;
    // Built on the first call and shared by later ones, so callers may hold the reference. The
    // text fields are views, so a new entry must use literals or other text that outlives the
    // table.
    static const std::vector<QuickActionCard> cards = {
        {QuickAction::scanImport, "scan-import", "Scan/import local project", "folder.badge.plus",
         Accent::violet},
        {QuickAction::copyAgentInstruction, "copy-agent-instruction", "Copy agent instruction",
         "terminal.fill", Accent::violet},
        {QuickAction::reviewExport, "review-export", "Review export", "square.and.arrow.up",
         Accent::amber},
        {QuickAction::manageMapping, "manage-mapping", "Manage mapping", "slider.horizontal.3",
         Accent::violet},
    };
    return cards;
}

// --- Environment-variable mapping sheet ---------------------------------------------

std::string_view mappingTitle(MappingTask task) {
    switch (task) {
        case MappingTask::reviewExport:
            return "Review export";
        case MappingTask::manageOne:
            return "Manage mapping";
        // Leaves the switch for the plural title below, which also serves as the result for a
        // value outside the enumeration.
        case MappingTask::manageMappings:
            break;
    }
    return "Manage mappings";
}

const std::vector<ExportFormatRow>& exportFormats() {
    // As with the quick-action table, the rows hold views into literals, so copying a row copies
    // no text.
    static const std::vector<ExportFormatRow> rows = {
        {ExportFormat::reference, "Quorvane references",
         "A reference file names the item; it carries no value. Quorvane does not write one: "
         "quorvane --run delivers into a child process instead, which is the path that never "
         "puts a credential in a file."},
        {ExportFormat::plaintext, "Plaintext compatibility",
         "Plaintext is refused by design. A credential written to a project folder is a "
         "credential outside custody, and Quorvane never reads one without you at the "
         "passphrase prompt."},
    };
    return rows;
}

std::optional<ProjectSummary> selectedProject(const ProjectsLandingProjection& projection,
                                              const std::optional<UUID>& selectedID,
                                              const std::optional<UUID>& initialID) {
    // A picked id replaces the initial one completely. If the picked project is no longer in the
    // projection, the initial id is not tried, and the first project is used instead.
    if (std::optional<ProjectSummary> found = projection.project(selectedID ? selectedID : initialID)) {
        return found;
    }
    // The check must come before front(), which is undefined on an empty list.
    if (projection.projects().empty()) {
        return std::nullopt;
    }
    return projection.projects().front();
}

std::string projectRowLabel(const ProjectSummary& project) {
    return project.name + ", " + (project.folder ? *project.folder : std::string("no local folder"));
}

std::string linkedText(const ProjectSummary& project) {
    // Counts environments, not bindings: binding counts of 3, 0 and 1 give "2/3 linked". A project
    // without environments gives "0/0 linked".
    const auto linked = static_cast<std::size_t>(std::count_if(
        project.environments.begin(), project.environments.end(),
        [](const EnvironmentSummary& environment) { return environment.bindingCount >= 1; }));
    return decimal(linked) + "/" + decimal(project.environments.size()) + " linked";
}

std::vector<RuntimeInjectionAuthorization> projectMappings(const QuorvaneMetadata& state,
                                                           const UUID& projectID) {
    // The entries are copies, so the list does not follow later changes to the metadata.
    std::vector<RuntimeInjectionAuthorization> mappings;
    for (const RuntimeInjectionAuthorization& authorization :
         state.runtimeInjectionAuthorizations) {
        if (authorization.projectID == projectID) {
            mappings.push_back(authorization);
        }
    }
    return mappings;
}

// The fallback lets mappingRowLabel build a readable row even when an authorization refers to an
// item that is not in the metadata.
std::string itemLabel(const QuorvaneMetadata& state, const UUID& itemID) {
    for (const VaultItem& item : state.vaultItems) {
        if (item.id == itemID) {
            return item.label;
        }
    }
    return "Unknown item";
}

std::string environmentName(const QuorvaneMetadata& state, const UUID& environmentID) {
    for (const Environment& environment : state.environments) {
        if (environment.id == environmentID) {
            return environment.name;
        }
    }
    return "Unknown";
}

std::string environmentCardLine(const EnvironmentSummary& environment) {
    // A local root wins over the binding count, so a card with a root does not say here whether it
    // is linked; environmentStatus reports that separately.
    if (environment.localRoot) {
        return *environment.localRoot;
    }
    return environment.bindingCount > 0 ? "Linked" : "No provider linked";
}

EnvironmentStatus environmentStatus(const EnvironmentSummary& environment) {
    // Testing the count before the cast means only positive values become unsigned. A count of 1
    // reads "1 binding", 3 reads "3 bindings", and zero takes the warning below.
    if (environment.bindingCount >= 1) {
        const auto count = static_cast<std::size_t>(environment.bindingCount);
        return {"Mapped", Tint::success,
                decimal(count) + (count == 1 ? " binding" : " bindings")};
    }
    return {"Needs maps", Tint::warning, "No mapped env keys"};
}

std::string mappingRowLabel(const QuorvaneMetadata& state,
                            const RuntimeInjectionAuthorization& authorization) {
    // The two lookups fall back independently, so a mapping of API_KEY with neither id found reads
    // "API_KEY maps Unknown item in Unknown".
    return authorization.variableName + " maps " + itemLabel(state, authorization.vaultItemID) +
           " in " + environmentName(state, authorization.environmentID);
}

}  // namespace quorvane::TemplateViewsContent
