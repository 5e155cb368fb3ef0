#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePresentation/content/layout/LandingChecklist.hpp"
#include "QuorvanePresentation/content/layout/LandingSections.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"
#include "QuorvanePresentation/projects/ProjectConnectTaskRows.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"
#include "QuorvaneProviders/templates/ProjectTemplates.hpp"

// What the project template views say and decide, as plain values: the template rail and
// its cards, the slot and sponsorship chips, the start-from-template and all-templates
// sheets, the connect-tasks panel of a template-made project, the projects dashboard's
// checklist and quick actions, and the environment-variable mapping sheet. Pure functions
// of the templates, the catalog and the metadata snapshot; nothing here stores anything.
namespace quorvane::TemplateViewsContent {

// The colours the views pick from; the window maps them to its tokens.
enum class Tint { muted, secondary, success, accentText, warning, accent };

// --- Slot state ---------------------------------------------------------------------

// Whether this workspace can use one slot's provider: already connected, enable it, sign
// in to it, or not in this build (with the catalog's availability).
struct TemplateSlotState {
    enum class Kind { unavailable, connected, enable, signIn };
    Kind kind = Kind::enable;
    CatalogAvailability availability = CatalogAvailability::available;

    static TemplateSlotState unavailable(CatalogAvailability availability) {
        return {Kind::unavailable, availability};
    }
    static TemplateSlotState of(Kind kind) { return {kind, CatalogAvailability::available}; }

    // A connection of the provider in any state first, then the catalog's availability,
    // then an authentication mode that mentions OAuth in any letter case.
    static TemplateSlotState of(const CatalogProvider& provider, const QuorvaneMetadata& metadata);

    friend bool operator==(const TemplateSlotState& a, const TemplateSlotState& b) {
        return a.kind == b.kind &&
               (a.kind != Kind::unavailable || a.availability == b.availability);
    }
};
// "Connected", "Enable", "Sign in", or the availability's label.
std::string slotStateWord(const TemplateSlotState& state);
Tint slotStateTint(const TemplateSlotState& state);

// "Sponsored: <label>. <explanation>", what a sponsor chip is read as.
std::string sponsorChipLabel(std::string_view label, std::string_view explanation);

// --- Rail and cards -----------------------------------------------------------------

inline constexpr std::string_view railTitle = "Project templates";
inline constexpr std::string_view railSymbol = "square.stack.3d.up.fill";
inline constexpr std::string_view viewAllTemplates = "View all templates";
inline constexpr double railHeadingHeight = 24;
inline constexpr double railHeadingGap = 12;
inline constexpr double minimumRailCardHeight = 128;
inline constexpr double gridCardHeight = 190;

// The first 3 templates when compact, else 5; fewer when there are fewer.
std::size_t railCardCount(std::size_t templates, bool compact);
double railSpacing(bool compact);
// The rail's height less the heading and its gap, never under 128.
double railCardHeight(double railHeight);
// "Project templates, <shown> shown of <total>".
std::string railLabel(std::size_t shown, std::size_t total);

// The two sizes of a gradient card (template cards and the home page's browse cards):
// compact below 170 points of height.
struct GradientCardMetrics {
    bool compact = false;
    double inset = 14;
    double tile = 40;
    int symbolSize = 17;
    int titleSize = 15;
    bool showsDetail = true;
};
GradientCardMetrics gradientCardMetrics(double height);

// The catalog rows of the slots' first choices, in slot order; unknown ones are left out.
std::vector<CatalogProvider> cardStack(const ProjectTemplate& projectTemplate,
                                       const ServiceCatalog& catalog);
// The marks a card shows (the first three of the stack) and how many more there are.
struct StackChips {
    std::vector<CatalogProvider> marks;
    std::size_t overflow = 0;
};
StackChips stackChips(const std::vector<CatalogProvider>& stack);
// "+<n>".
std::string overflowText(std::size_t overflow);
// The template's paid placement when it is sponsored and labelled.
std::optional<TemplateSponsorshipText> cardSponsorship(const ProjectTemplate& projectTemplate);
// Title, sponsorship, description, " Stack: " and every short name, ". Start from this
// template."
std::string cardAccessibilityLabel(const ProjectTemplate& projectTemplate,
                                   const ServiceCatalog& catalog);

// --- All-templates sheet ------------------------------------------------------------

inline constexpr std::string_view allTemplatesTitle = "Project templates";
inline constexpr int allTemplatesWidth = 880;
inline constexpr int allTemplatesHeight = 680;
inline constexpr std::string_view useCaseLabel = "Use case";
inline constexpr std::string_view allUseCases = "All";
inline constexpr std::string_view noTemplateForUseCase =
    "No template is filed under that use case.";
inline constexpr std::string_view allTemplatesFootnote =
    "These seven come with Quorvane and are always here. Nothing outside this computer can "
    "reorder, change or remove one: a reviewed stack changes only with Quorvane itself.";

// The catalog's use cases, in catalog order, that at least one template names.
std::vector<CatalogUseCase> filterUseCases(const std::vector<ProjectTemplate>& templates,
                                           const ServiceCatalog& catalog);
// Every template without a use case chosen, else those filed under it exactly.
std::vector<ProjectTemplate> visibleTemplates(const std::vector<ProjectTemplate>& templates,
                                              const std::optional<std::string>& useCaseID);
// "<visible> of <total>".
std::string countText(std::size_t visible, std::size_t total);

// --- Start-from-template sheet ------------------------------------------------------

inline constexpr std::string_view startTitle = "Start from template";
inline constexpr int startWidth = 680;
inline constexpr int startHeight = 720;
inline constexpr std::string_view unresolvedWarning =
    "This template names a provider this build does not know, so it cannot be shown "
    "honestly. It is not offered.";
inline constexpr std::string_view projectNameLabel = "Project name";
inline constexpr std::string_view localRootLabel = "Local root";
inline constexpr std::string_view localRootPlaceholder = "Choose a folder";
inline constexpr std::string_view localRootAccessibility = "Local project root";
inline constexpr std::string_view chooseRoot = "Choose\u2026";
inline constexpr std::string_view localRootNote =
    "Without a folder the local environment is created as a cloud one, because a local "
    "environment records a folder or it is not a local environment. Quorvane writes nothing "
    "into the folder.";
inline constexpr std::string_view footerNote =
    "Creating makes the project and its environments and records the connect tasks. No "
    "provider is contacted, no connection is made and no credential is read.";
inline constexpr std::string_view cancel = "Cancel";
inline constexpr std::string_view createProject = "Create project";
inline constexpr std::string_view creating = "Creating\u2026";
inline constexpr std::string_view stackLabel = "Stack";
inline constexpr std::string_view whyTitle = "Why this stack";
inline constexpr std::string_view checklistLabel =
    "Secure by default \u2014 recorded as connect tasks";
inline constexpr std::string_view environmentsLabel = "Environments this template creates";
inline constexpr std::string_view environmentsNote =
    "A local environment's credentials stay on this computer. A cloud environment's are "
    "delivered into the provider's own secret store, which is what keeps it running with "
    "Quorvane quit.";
inline constexpr std::string_view enforcedCaption = "Enforced by Quorvane";
inline constexpr std::string_view appliedCaption = "You apply this in the provider's dashboard";
inline constexpr std::string_view appliedSlotSuffix = " \u00b7 you apply this in the provider's dashboard";

// The default selection, or with a launch route's (role, provider) pair chosen over it,
// normalised, so a provider the slot does not offer leaves the first choice.
TemplateSelection initialSelection(const ProjectTemplate& projectTemplate,
                                   const std::optional<std::pair<std::string, std::string>>& choice);
// The provider a slot row shows: the effective selection's option for its role, else the
// first choice.
CatalogProvider chosenProvider(const ProjectTemplate& projectTemplate,
                               const TemplateSelection& selection, const ResolvedTemplateSlot& slot);
// The create button is disabled while working, without a resolved template, or when the
// name is empty once spaces and tabs (not line breaks) are trimmed.
bool createDisabled(bool working, bool resolved, std::string_view name);
bool hasLocalEnvironment(const ProjectTemplate& projectTemplate);
// "v<version>".
std::string versionChip(const ProjectTemplate& projectTemplate);
// The default selection's cost line.
std::string costDisplay(const ProjectTemplate& projectTemplate);

// Empty when every first choice is available; otherwise "<n> slot(s) cannot be connected
// from this build yet. …".
std::string connectWarning(const ResolvedTemplate& resolved);
// "or <available>, …" and "<name> (<availability>)", joined by " · "; empty when the slot
// has no option besides the chosen one.
std::string alternativesLine(const ResolvedTemplateSlot& slot, const CatalogProvider& chosen);
// One entry of a slot's provider menu.
struct PickerEntry {
    std::string id;
    std::string title;
    friend bool operator==(const PickerEntry&, const PickerEntry&) = default;
};
// One entry per option; the first choice's title ends in " (first choice)".
std::vector<PickerEntry> pickerEntries(const ResolvedTemplateSlot& slot);
std::string pickerLabel(const ResolvedTemplateSlot& slot);
std::string pickerAccessibility(const ResolvedTemplateSlot& slot);
// The slot's paid option, only while it is the chosen provider.
std::optional<TemplateSlotSponsorship> shownSponsorship(const ResolvedTemplateSlot& slot,
                                                        const CatalogProvider& chosen);
// "<role>: <provider>, <state word>" and, with a shown sponsorship, ". Sponsored: …".
std::string slotRowLabel(const ResolvedTemplateSlot& slot, const CatalogProvider& chosen,
                         const TemplateSlotState& state);
// "You picked <chosen>; the line above is why <first choice> is this template's first
// choice." while another provider is picked; absent otherwise.
std::optional<std::string> pickedNote(const ResolvedTemplateSlot& slot,
                                      const CatalogProvider& chosen);
std::string checklistCaption(const TemplateChecklistItem& item);
// "Evidence: <file>. …" with the sentence on the unsigned review gates.
std::string evidenceNote(const ProjectTemplate& projectTemplate);

// --- Connect-tasks panel ------------------------------------------------------------

inline constexpr std::string_view tasksTitle = "From the template";
inline constexpr std::string_view tasksNote =
    "Recorded when this project was created from a template. Nothing here has contacted a "
    "provider; connecting one opens the same panel the Services screen uses.";
inline constexpr std::string_view markDone = "Mark done";
inline constexpr std::string_view undo = "Undo";
inline constexpr std::string_view markDoneHint =
    "Records that you applied this in the provider's own dashboard. Quorvane cannot observe it.";

// "<done> of <total> done".
std::string tasksDoneText(const std::vector<ProjectConnectTaskRow>& rows);
// The control at a row's end, the first that applies.
enum class TaskTrailing { connect, availability, markDone, undo, none };
TaskTrailing taskTrailing(const ProjectConnectTaskRow& row);
// "Connect <provider name>".
std::string connectButtonTitle(const CatalogProvider& provider);
// "<title>. Done." or "<title>. Not done."
std::string taskRowLabel(const ProjectConnectTaskRow& row);

// --- Projects dashboard -------------------------------------------------------------

inline constexpr std::string_view checklistDismissedKey = "quorvane.projects.checklistDismissed";
using landing_sections::canvasSpacing;
using landing_sections::overviewSection;
using landing_sections::quickActionsSection;
using landing_sections::SectionSize;
inline constexpr SectionSize templatesSection{"templates", 226, 160};

inline constexpr std::string_view heroEyebrow = "Setup checklist";
inline constexpr std::string_view heroTitle = "Finish Projects setup";
inline constexpr std::string_view remindersTitle = "Reminders";
inline constexpr std::string_view remindersOpen = "Finish creating a project and its mapping.";
inline constexpr std::string_view continueOnboarding = "Continue onboarding";
inline constexpr std::string_view remindersDone =
    "Your projects are ready. Review mappings when your environments change.";
inline constexpr std::string_view reviewMappings = "Review mappings";
inline constexpr std::string_view pinnedTitle = "Pinned projects";
inline constexpr std::string_view pinnedEmptyTitle = "No pinned projects";
inline constexpr std::string_view pinnedEmptyDetail =
    "Quorvane keeps no pins, so this panel stays empty.";
inline constexpr std::string_view quickActionsTitle = "Quick actions";

using landing_checklist::allDone;
using landing_checklist::ChecklistStep;
// "project" (a project exists) and "mapping" (a binding exists in any project).
std::vector<ChecklistStep> checklistSteps(std::size_t projects, std::size_t bindings);
// "Next: " and the first open step's title.
std::string heroSummary(const std::vector<ChecklistStep>& steps);
// The quick-action cards lose the 24-point heading and its 12-point gap (never below 0);
// their grid's gap is 8 points under 108 points of card height, 20 from there.
double quickActionCardHeight(double granted);
double quickActionSpacing(double cardHeight);

enum class QuickAction { scanImport, copyAgentInstruction, reviewExport, manageMapping };
struct QuickActionCard {
    QuickAction action;
    std::string_view id;
    std::string_view title;
    std::string_view symbol;
    enum class Accent { violet, amber } accent;
};
const std::vector<QuickActionCard>& quickActionCards();

// --- Environment-variable mapping sheet ---------------------------------------------

enum class MappingTask { manageMappings, reviewExport, manageOne };
std::string_view mappingTitle(MappingTask task);
inline constexpr int mappingWidth = 1024;
inline constexpr int mappingHeight = 610;
inline constexpr std::string_view noProjectTitle = "No project yet";
inline constexpr std::string_view noProjectDetail =
    "A mapping names one project, one environment and one protected item. Create a project "
    "first.";
inline constexpr std::string_view deleteTitle = "Delete";
inline constexpr std::string_view deleteHint =
    "Asks for confirmation and lists exactly what would be removed";
inline constexpr std::string_view environmentsHeading = "Environments";
inline constexpr std::string_view localHeading = "Local";
inline constexpr std::string_view noLocalFolderAttached = "No local folder attached";
inline constexpr std::string_view gitignoreHeading = "Gitignore";
inline constexpr std::string_view gitignoreNote =
    "Quorvane writes nothing into a project folder, so there is no \u201C.env\u201D for it to add "
    "and no \u201C.gitignore\u201D for it to edit.";
inline constexpr std::string_view mappingsHeading = "Env mappings";
inline constexpr std::string_view noMappings =
    "No environment variable is authorized for this project yet. A mapping is created from "
    "the project's runtime-delivery card, where the exact variable, item and environment are "
    "named together.";
inline constexpr std::string_view formatLabel = "Export format";
inline constexpr std::string_view mappingFooter = "No file is written from this sheet.";
inline constexpr std::string_view close = "Close";
inline constexpr std::string_view noLocalFolder = "No local folder";

enum class ExportFormat { reference, plaintext };
struct ExportFormatRow {
    ExportFormat value;
    std::string_view label;
    std::string_view explanation;
};
const std::vector<ExportFormatRow>& exportFormats();

// The project shown: the picked one, else the initial one, else the first; none without
// projects.
std::optional<ProjectSummary> selectedProject(const ProjectsLandingProjection& projection,
                                              const std::optional<UUID>& selectedID,
                                              const std::optional<UUID>& initialID);
// "<name>, <folder>" or "<name>, no local folder".
std::string projectRowLabel(const ProjectSummary& project);
// "<linked>/<total> linked": environments with at least one binding.
std::string linkedText(const ProjectSummary& project);
// The project's mappings, in document order.
std::vector<RuntimeInjectionAuthorization> projectMappings(const QuorvaneMetadata& state,
                                                           const UUID& projectID);
// The item's label, else "Unknown item"; the environment's name, else "Unknown".
std::string itemLabel(const QuorvaneMetadata& state, const UUID& itemID);
std::string environmentName(const QuorvaneMetadata& state, const UUID& environmentID);
// An environment card's second line: its root, else "Linked" or "No provider linked".
std::string environmentCardLine(const EnvironmentSummary& environment);
// "Mapped" (success) with "<n> binding(s)", or "Needs maps" (warning) with "No mapped env
// keys".
struct EnvironmentStatus {
    std::string word;
    Tint tint = Tint::warning;
    std::string detail;
};
EnvironmentStatus environmentStatus(const EnvironmentSummary& environment);
// "<variable> maps <item> in <environment>".
std::string mappingRowLabel(const QuorvaneMetadata& state,
                            const RuntimeInjectionAuthorization& authorization);

}  // namespace quorvane::TemplateViewsContent
