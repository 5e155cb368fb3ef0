/*
 * Checks the pure functions that turn templates, provider rows and project metadata into the
 * words, tints, sizes and choices of the template screens, the connect task panel, the projects
 * dashboard and the mapping sheet. The tests hold no shared state: small builders make provider
 * rows, slots and tasks with predictable names, and each test passes them through the content
 * functions and compares the result. Made-up catalogs are used where a rule needs exact names, and
 * the compiled templates where the real set matters. Several tests work up from a slot or a step
 * to the spoken label that combines it with its neighbours.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvanePresentation/content/templates/TemplateViewsContent.hpp"

namespace quorvane {
namespace template_views_tests {

namespace content = ::quorvane::TemplateViewsContent;
using content::TemplateSlotState;

// Derives both names from the id, so "first" gives "first name" and "first short" and an expected
// text shows which of the two was used. The default auth mode has no OAuth in it, so such a
// provider leads to "Enable" and not to "Sign in".
CatalogProvider provider(const std::string& id, CatalogAvailability availability,
                         std::vector<std::string> authModes = {"api-token"}) {
    CatalogProvider row;
    row.id = id;
    row.name = id + " name";
    row.shortName = id + " short";
    row.availability = availability;
    row.authModes = std::move(authModes);
    return row;
}

// The id is random because no test refers to it; the rules look at the provider and the state.
Connection connectionOf(Provider which, ConnectionState state) {
    Connection connection;
    connection.id = UUID::random();
    connection.provider = which;
    connection.state = state;
    return connection;
}

TEST(TemplateSlotStateRule, AConnectionWinsThenAvailabilityThenOAuth) {
    QuorvaneMetadata metadata;
    // The connection has failed on purpose: for a slot it is enough that a connection to the
    // provider exists, whatever its state.
    metadata.connections.push_back(connectionOf(Provider::github, ConnectionState::failed));
    struct Case {
        CatalogProvider row;
        TemplateSlotState expected;
        std::string word;
        content::Tint tint;
    };
    // Each row would give a different answer if the rules ran in another order. GitHub is coming
    // soon but has a connection, so it counts as connected. "later" offers OAuth but is not
    // available, so availability decides. "signin" shows that one OAuth mode among several is
    // enough and that its letter case does not matter.
    const std::vector<Case> cases = {
        {provider("github", CatalogAvailability::comingSoon), TemplateSlotState::of(TemplateSlotState::Kind::connected),
         "Connected", content::Tint::success},
        {provider("later", CatalogAvailability::comingSoon, {"OAuth app"}),
         TemplateSlotState::unavailable(CatalogAvailability::comingSoon), "Coming soon",
         content::Tint::muted},
        {provider("asked", CatalogAvailability::requested),
         TemplateSlotState::unavailable(CatalogAvailability::requested), "Requested",
         content::Tint::muted},
        {provider("signin", CatalogAvailability::available, {"api-token", "oAuth-device"}),
         TemplateSlotState::of(TemplateSlotState::Kind::signIn), "Sign in", content::Tint::accentText},
        {provider("pasted", CatalogAvailability::available, {"pasted-key"}),
         TemplateSlotState::of(TemplateSlotState::Kind::enable), "Enable", content::Tint::accentText},
    };
    for (const Case& row : cases) {
        // The rule sees only the catalog row and the metadata; the word and tint are then taken
        // from the resulting state alone.
        const TemplateSlotState state = TemplateSlotState::of(row.row, metadata);
        EXPECT_EQ(state, row.expected) << row.row.id;
        EXPECT_EQ(content::slotStateWord(state), row.word) << row.row.id;
        EXPECT_EQ(content::slotStateTint(state), row.tint) << row.row.id;
    }
    // The chip can be given a state the rule never yields.
    EXPECT_EQ(content::slotStateWord(TemplateSlotState::unavailable(CatalogAvailability::available)),
              "Available");
    // Two unavailable states are equal only if their availability is too, otherwise the expected
    // states above would not tell "Coming soon" from "Requested".
    EXPECT_NE(TemplateSlotState::unavailable(CatalogAvailability::comingSoon),
              TemplateSlotState::unavailable(CatalogAvailability::requested));
}

TEST(TemplateRail, ShowsFiveOrThreeCardsAndCardsNeverUnder128Points) {
    const std::size_t total = ProjectTemplateCatalog::compiled().size();
    // The shown counts and the label below assume seven templates, so the test stops here if the
    // compiled set changes.
    ASSERT_EQ(total, 7u);
    EXPECT_EQ(content::railCardCount(total, false), 5u);
    EXPECT_EQ(content::railCardCount(total, true), 3u);
    // With fewer templates than the limit all of them are shown, so two stay two for either value
    // of the flag.
    EXPECT_EQ(content::railCardCount(2, false), 2u);
    EXPECT_EQ(content::railCardCount(2, true), 2u);
    EXPECT_EQ(content::railLabel(5, 7), "Project templates, 5 shown of 7");
    EXPECT_EQ(content::railLabel(0, 0), "Project templates, 0 shown of 0");
    EXPECT_EQ(content::railCardHeight(200), 164);
    // A rail of 200 gives cards of 164, which is 36 less. The same subtraction from 150 would give
    // 114, so the lower limit of 128 applies.
    EXPECT_EQ(content::railCardHeight(150), 128);
    EXPECT_EQ(content::railSpacing(true), 8);
    EXPECT_EQ(content::railSpacing(false), 16);

    // 164 is the card height found above for a rail of 200. At that height the card uses the small
    // measures and drops its detail text.
    const content::GradientCardMetrics rail = content::gradientCardMetrics(164);
    EXPECT_TRUE(rail.compact);
    EXPECT_EQ(rail.inset, 10);
    EXPECT_EQ(rail.tile, 30);
    EXPECT_EQ(rail.symbolSize, 14);
    EXPECT_EQ(rail.titleSize, 13);
    EXPECT_FALSE(rail.showsDetail);
    const content::GradientCardMetrics grid = content::gradientCardMetrics(content::gridCardHeight);
    EXPECT_FALSE(grid.compact);
    EXPECT_EQ(grid.inset, 14);
    EXPECT_EQ(grid.tile, 40);
    EXPECT_EQ(grid.symbolSize, 17);
    EXPECT_EQ(grid.titleSize, 15);
    EXPECT_TRUE(grid.showsDetail);
    // Pins the switch exactly: 169.9 is still compact and 170 is not, so the limit itself belongs
    // to the large layout.
    EXPECT_TRUE(content::gradientCardMetrics(169.9).compact);
    EXPECT_FALSE(content::gradientCardMetrics(170).compact);
}

// A catalog with nothing but four available providers, so any other id fails to resolve in it.
ServiceCatalog fourProviderCatalog() {
    ServiceCatalog catalog;
    for (const char* id : {"a", "b", "c", "d"}) {
        catalog.providers.push_back(provider(id, CatalogAvailability::available));
    }
    return catalog;
}

// Makes a template with one slot per given id. The list is taken by value because its strings are
// moved into the slots.
ProjectTemplate templateNaming(std::vector<std::string> firstChoices) {
    // Starts from a real template so that the fields no test here looks at still hold usable
    // values; everything that ends up in a card's label is overwritten below.
    ProjectTemplate made = ProjectTemplateCatalog::compiled().front();
    made.slots.clear();
    int index = 0;
    for (std::string& choice : firstChoices) {
        // The number gives each slot its own role name: "Role 0", "Role 1" and so on.
        made.slots.push_back(TemplateSlot::withSharedRationale(
            "Role " + std::to_string(index++), std::move(choice), {}, TemplateAxis::cost, "why", {}));
    }
    made.title = "Made";
    made.description = "A made template.";
    // Both sponsor fields are cleared, so the expected labels don't depend on whether the borrowed
    // template is sponsored.
    made.sponsored = false;
    made.sponsorLabel.reset();
    return made;
}

TEST(TemplateCard, StackChipsAndSpokenLabel) {
    const ServiceCatalog catalog = fourProviderCatalog();
    const ProjectTemplate four = templateNaming({"a", "b", "c", "d"});
    // Four providers give three marks and an overflow of one, shown as "+1". Marks keep slot
    // order, so the third is "c".
    const content::StackChips chips = content::stackChips(content::cardStack(four, catalog));
    ASSERT_EQ(chips.marks.size(), 3u);
    EXPECT_EQ(chips.marks[2].id, "c");
    EXPECT_EQ(chips.overflow, 1u);
    EXPECT_EQ(content::overflowText(chips.overflow), "+1");
    // The spoken label names all four providers, although the chips stop at three, so a listener
    // misses nothing that is folded into "+1".
    EXPECT_EQ(content::cardAccessibilityLabel(four, catalog),
              "Made. A made template. Stack: a short, b short, c short, d short. Start from this "
              "template.");

    const ProjectTemplate unknown = templateNaming({"x", "y"});
    // Providers the catalog does not know are dropped before the chips are counted, so they add to
    // neither the marks nor the overflow. The label keeps its "Stack:" part with nothing in it.
    const content::StackChips none = content::stackChips(content::cardStack(unknown, catalog));
    EXPECT_TRUE(none.marks.empty());
    EXPECT_EQ(none.overflow, 0u);
    EXPECT_EQ(content::cardAccessibilityLabel(unknown, catalog),
              "Made. A made template. Stack: . Start from this template.");

    ProjectTemplate unlabelled = four;
    unlabelled.sponsored = true;
    // Being marked as sponsored is not enough; without a sponsor label no sponsorship is reported.
    EXPECT_FALSE(content::cardSponsorship(unlabelled));
    ProjectTemplate paid = unlabelled;
    paid.sponsorLabel = "Acme";
    // The first 76 characters run through the title and the paid notice and end three characters
    // into the description. This pins the order: the listener hears about the payment before the
    // description.
    EXPECT_EQ(content::cardAccessibilityLabel(paid, catalog).substr(0, 76),
              "Made. Sponsored: Acme. Paid placement; it does not affect compatibility. A m");
}

TEST(AllTemplates, FilterOffersOnlyNamedUseCasesAndCountsWhatIsShown) {
    const ServiceCatalog& catalog = ServiceCatalog::current();
    // A copy of the compiled list, which this test can edit without affecting the others.
    std::vector<ProjectTemplate> templates = ProjectTemplateCatalog::compiled();
    EXPECT_EQ(content::countText(content::visibleTemplates(templates, std::nullopt).size(),
                                 templates.size()),
              "7 of 7");
    // Gives the fourth template the first one's use case. Exactly two matches are expected, so no
    // other template may share it, and they must come back in list order.
    templates[3].useCaseID = templates[0].useCaseID;
    const std::vector<ProjectTemplate> two = content::visibleTemplates(templates, templates[0].useCaseID);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].id, templates[0].id);
    EXPECT_EQ(two[1].id, templates[3].id);
    EXPECT_EQ(content::countText(two.size(), templates.size()), "2 of 7");

    const std::vector<CatalogUseCase> offered = content::filterUseCases(templates, catalog);
    // Offering a use case means that choosing it shows something, so the filter can never lead to
    // an empty page.
    for (const CatalogUseCase& useCase : offered) {
        EXPECT_FALSE(content::visibleTemplates(templates, useCase.id).empty()) << useCase.id;
    }
    // The catalog has more use cases than the templates name, which shows that the offered list
    // was really narrowed.
    EXPECT_LT(offered.size(), catalog.useCases.size());
    EXPECT_TRUE(content::filterUseCases({}, catalog).empty());
    EXPECT_EQ(content::countText(0, 0), "0 of 0");
}

// A slot whose first choice is `first`, with the given alternatives.
ResolvedTemplateSlot slotOf(CatalogProvider first, std::vector<CatalogProvider> alternatives,
                            std::optional<std::string> sponsored = std::nullopt) {
    // Fills the slot's ids and the resolved provider rows from the same arguments, so the two
    // halves cannot disagree.
    ResolvedTemplateSlot slot;
    slot.slot.role = "Hosting";
    slot.slot.firstChoice = first.id;
    for (const CatalogProvider& alternative : alternatives) {
        slot.slot.alternatives.push_back(alternative.id);
    }
    // The sponsored provider and its label are set together or not at all.
    if (sponsored) {
        slot.slot.sponsoredProviderID = *sponsored;
        slot.slot.sponsorLabel = "Paid Co";
    }
    // The rows are moved only now because the loop and the assignment above still read their ids.
    slot.firstChoice = std::move(first);
    slot.alternatives = std::move(alternatives);
    return slot;
}

TEST(TemplateSlotRows, AlternativesLinePickerAndSpokenRow) {
    const CatalogProvider first = provider("first", CatalogAvailability::available);
    const CatalogProvider other = provider("other", CatalogAvailability::available);
    const CatalogProvider later = provider("later", CatalogAvailability::comingSoon);
    const CatalogProvider asked = provider("asked", CatalogAvailability::requested);
    // One slot with an available alternative that is also the sponsored one, and one alternative
    // that cannot be used yet.
    const ResolvedTemplateSlot slot = slotOf(first, {other, later}, "other");

    EXPECT_EQ(content::alternativesLine(slot, first),
              "or other name \u00b7 later name (coming soon)");
    // The line lists what is not chosen. Once "other" is picked it disappears from the line and
    // the first choice takes its place among the alternatives.
    EXPECT_EQ(content::alternativesLine(slot, other),
              "or first name \u00b7 later name (coming soon)");
    EXPECT_EQ(content::alternativesLine(slotOf(first, {}), first), "");
    // The word "or" leads into a provider that can be chosen now. With only a requested one left,
    // the line starts with its name and gives its availability in brackets.
    EXPECT_EQ(content::alternativesLine(slotOf(first, {asked}), first), "asked name (requested)");

    const std::vector<content::PickerEntry> entries = content::pickerEntries(slot);
    // Entries start with the first choice and go on with the alternatives, including the one that
    // is still coming.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], (content::PickerEntry{"first", "first name (first choice)"}));
    EXPECT_EQ(entries[1], (content::PickerEntry{"other", "other name"}));
    EXPECT_EQ(content::pickerLabel(slot), "Alternative for Hosting");
    EXPECT_EQ(content::pickerAccessibility(slot), "Hosting: choose a provider");

    const TemplateSlotState enable = TemplateSlotState::of(TemplateSlotState::Kind::enable);
    // The sponsor notice belongs to the provider being shown, not to the slot: it is absent while
    // the first choice is selected and appears when the sponsored alternative is.
    EXPECT_FALSE(content::shownSponsorship(slot, first));
    EXPECT_EQ(content::slotRowLabel(slot, first, enable), "Hosting: first name, Enable");
    ASSERT_TRUE(content::shownSponsorship(slot, other));
    EXPECT_EQ(content::slotRowLabel(slot, other, enable),
              "Hosting: other name, Enable. Sponsored: Paid Co. Paid placement; it does not "
              "affect compatibility.");

    // The note explains a difference between the choice and the rationale line, so it is empty as
    // long as the first choice stands.
    EXPECT_FALSE(content::pickedNote(slot, first));
    EXPECT_EQ(content::pickedNote(slot, other),
              "You picked other name; the line above is why first name is this template's "
              "first choice.");
}

TEST(TemplateSlotRows, WarningCountsFirstChoicesOnly) {
    ResolvedTemplate resolved;
    resolved.slots.push_back(slotOf(provider("ok", CatalogAvailability::available), {}));
    // A slot whose first choice is available gives no warning, and the result is an empty text.
    EXPECT_EQ(content::connectWarning(resolved), "");
    // This slot counts although its alternative is available, because the warning goes by the
    // first choice.
    resolved.slots.push_back(slotOf(provider("soon", CatalogAvailability::comingSoon),
                                    {provider("ok2", CatalogAvailability::available)}));
    EXPECT_EQ(content::connectWarning(resolved),
              "1 slot cannot be connected from this build yet. The project and its environments "
              "are still created; that slot stays a task until an adapter ships.");
    resolved.slots.push_back(slotOf(provider("asked", CatalogAvailability::requested), {}));
    // Requested counts the same as coming soon, so there are now two. The eight characters
    // compared cover the number and the plural.
    EXPECT_EQ(content::connectWarning(resolved).substr(0, 8), "2 slots ");
}

TEST(StartFromTemplate, SelectionCreateRuleAndSections) {
    // Both results are dereferenced without a check, so the compiled set must keep a template with
    // the id "launch" that resolves against the current catalog.
    const ProjectTemplate launch = *ProjectTemplateCatalog::templateWithID("launch");
    const ResolvedTemplate resolved = *launch.resolve(ServiceCatalog::current());
    const ResolvedTemplateSlot& slot = resolved.slots.front();

    // A route naming a provider the slot does not offer leaves the first choice.
    const TemplateSelection ignored =
        content::initialSelection(launch, std::make_pair(slot.slot.role, std::string("nobody")));
    EXPECT_EQ(ignored, launch.defaultSelection());
    EXPECT_EQ(content::chosenProvider(launch, ignored, slot).id, slot.firstChoice.id);
    // The compiled template may offer no alternative for its first slot, in which case there is
    // nothing to pick and the check is skipped.
    if (!slot.alternatives.empty()) {
        const std::string alternative = slot.alternatives.front().id;
        const TemplateSelection picked =
            content::initialSelection(launch, std::make_pair(slot.slot.role, alternative));
        EXPECT_EQ(content::chosenProvider(launch, picked, slot).id, alternative);
    }

    // The first case is the only one that allows creating. Each case after it changes one
    // argument: the first flag set, the second flag cleared, or a name made of spaces and tabs.
    EXPECT_FALSE(content::createDisabled(false, true, "Launch"));
    EXPECT_TRUE(content::createDisabled(true, true, "Launch"));
    EXPECT_TRUE(content::createDisabled(false, false, "Launch"));
    EXPECT_TRUE(content::createDisabled(false, true, " \t "));
    // Line breaks pass the sheet's test; the model refuses them.
    EXPECT_FALSE(content::createDisabled(false, true, "\n\n"));

    // The expected texts here are built from the template's own values, so a new version or price
    // does not break the test.
    EXPECT_EQ(content::versionChip(launch), "v" + std::to_string(launch.version));
    EXPECT_EQ(content::costDisplay(launch), launch.cost(launch.defaultSelection()).display());
    // Finding the text at position 0 means that the note starts with it; what follows the file
    // name is left open.
    EXPECT_EQ(content::evidenceNote(launch).rfind("Evidence: " + launch.evidenceFile + ". ", 0), 0u);

    // The same item is changed step by step. Without a slot the sentence starts with a capital,
    // with a slot it follows the slot's name in lower case, and enforcement then replaces the
    // whole text even though the slot is still set.
    TemplateChecklistItem item;
    item.text = "Turn on two-factor sign-in";
    EXPECT_EQ(content::checklistCaption(item), "You apply this in the provider's dashboard");
    item.slot = "Hosting";
    EXPECT_EQ(content::checklistCaption(item),
              "Hosting \u00b7 you apply this in the provider's dashboard");
    item.enforcedByQuorvane = true;
    EXPECT_EQ(content::checklistCaption(item), "Enforced by Quorvane");

    // A single local environment is enough for the answer to turn true, even next to a cloud one.
    ProjectTemplate cloudOnly = launch;
    cloudOnly.environments = {{"production", TemplateEnvironment::Kind::cloud}};
    EXPECT_FALSE(content::hasLocalEnvironment(cloudOnly));
    cloudOnly.environments.push_back({"local", TemplateEnvironment::Kind::local});
    EXPECT_TRUE(content::hasLocalEnvironment(cloudOnly));
}

// Without a provider row the task's provider id is left unset too, which is how the checklist
// tasks are made.
ProjectConnectTaskRow taskRow(ProjectConnectTask::Kind kind, bool done, bool enforced,
                              std::optional<CatalogProvider> row, const std::string& text = "Row") {
    ProjectConnectTaskRow made;
    made.task.id = UUID::random();
    made.task.kind = kind;
    made.task.enforcedByQuorvane = enforced;
    made.task.text = text;
    // The id has to be read before the row is moved into the result below.
    if (row) {
        made.task.providerID = row->id;
    }
    made.provider = std::move(row);
    made.isDone = done;
    return made;
}

TEST(ConnectTasksPanel, CountsAndTrailingControls) {
    using Kind = ProjectConnectTask::Kind;
    using content::TaskTrailing;
    const CatalogProvider open = provider("open", CatalogAvailability::available);
    const CatalogProvider soon = provider("soon", CatalogAvailability::comingSoon);
    // The rows line up by index with the expected controls further down. Four are done: numbers 0,
    // 3, 4 and 5.
    const std::vector<ProjectConnectTaskRow> rows = {
        taskRow(Kind::slot, true, false, open),
        taskRow(Kind::slot, false, false, open),
        taskRow(Kind::slot, false, false, soon),
        taskRow(Kind::checklist, true, true, std::nullopt),
        taskRow(Kind::checklist, true, true, std::nullopt),
        taskRow(Kind::checklist, true, false, std::nullopt),
        taskRow(Kind::checklist, false, false, std::nullopt),
    };
    EXPECT_EQ(content::tasksDoneText(rows), "4 of 7 done");
    // A finished slot offers nothing, an open one offers connecting if its provider is available
    // and states the availability otherwise. A finished checklist row can be undone only if the
    // user did it, so the two enforced ones show nothing.
    const std::vector<TaskTrailing> expected = {
        TaskTrailing::none,    TaskTrailing::connect, TaskTrailing::availability,
        TaskTrailing::none,    TaskTrailing::none,    TaskTrailing::undo,
        TaskTrailing::markDone};
    for (std::size_t index = 0; index < rows.size(); ++index) {
        EXPECT_EQ(content::taskTrailing(rows[index]), expected[index]) << index;
    }
    // A slot whose provider the catalog does not know shows nothing at its end.
    ProjectConnectTaskRow unknown = taskRow(Kind::slot, false, false, std::nullopt);
    // The task still names a provider, but no catalog row came with it, so neither a connect
    // button nor an availability can be shown.
    unknown.task.providerID = "gone";
    EXPECT_EQ(content::taskTrailing(unknown), TaskTrailing::none);
    EXPECT_EQ(content::connectButtonTitle(open), "Connect open name");
    EXPECT_EQ(content::taskRowLabel(rows[6]), "Row. Not done.");
    EXPECT_EQ(content::taskRowLabel(rows[5]), "Row. Done.");
    // An empty panel still gives a complete text and does not count as a special case.
    EXPECT_EQ(content::tasksDoneText({}), "0 of 0 done");
}

TEST(ProjectsDashboard, ChecklistStepsSummaryAndQuickActionMetrics) {
    struct Case {
        std::size_t projects;
        std::size_t bindings;
        std::string first;
        std::string second;
        std::string summary;
    };
    // The first unfinished step is "Next step" and an unfinished one after it is "Later". In the
    // last case bindings exist without a project: the second step is completed, and the summary
    // still points back to the first.
    for (const Case& row : std::vector<Case>{
             {0, 0, "Next step", "Later", "Next: Create your first project"},
             {1, 0, "Completed", "Next step", "Next: Manage mapping"},
             {0, 2, "Next step", "Completed", "Next: Create your first project"},
         }) {
        const std::vector<content::ChecklistStep> steps = content::checklistSteps(row.projects, row.bindings);
        ASSERT_EQ(steps.size(), 2u);
        EXPECT_EQ(steps[0].id, "project");
        EXPECT_EQ(steps[0].status, row.first);
        EXPECT_EQ(steps[1].status, row.second);
        EXPECT_EQ(content::heroSummary(steps), row.summary);
        EXPECT_FALSE(content::allDone(steps));
    }
    // One project and one binding are enough to finish both steps.
    EXPECT_TRUE(content::allDone(content::checklistSteps(1, 1)));

    // The card height is 36 less than the given height: 108 gives 72 and 152 gives 116.
    EXPECT_EQ(content::quickActionCardHeight(108), 72);
    EXPECT_EQ(content::quickActionSpacing(72), 8);
    EXPECT_EQ(content::quickActionCardHeight(152), 116);
    EXPECT_EQ(content::quickActionSpacing(116), 20);
    // Spacing is already 20 at 108 and still 8 at 72, so the change lies between these two.
    EXPECT_EQ(content::quickActionSpacing(108), 20);
    // 30 less 36 would be negative, so the height stops at zero.
    EXPECT_EQ(content::quickActionCardHeight(30), 0);
    ASSERT_EQ(content::quickActionCards().size(), 4u);
    EXPECT_EQ(content::quickActionCards()[2].title, "Review export");
    EXPECT_EQ(content::quickActionCards()[2].accent, content::QuickActionCard::Accent::amber);
}

TEST(EnvMappingSheet, SelectionCardsAndRows) {
    QuorvaneMetadata state;
    const Date at{};
    const Project first{UUID::random(), "First", std::nullopt, at};
    const Project second{UUID::random(), "Second", std::string("/work/second"), at};
    state.projects = {first, second};
    std::vector<UUID> environments;
    // All three environments belong to the second project, which leaves the first as the one with
    // nothing to show. Their ids are kept so that the binding can point at one of them.
    for (const char* name : {"local", "staging", "production"}) {
        Environment environment(UUID::random(), second.id, name, EnvironmentKind::cloud,
                                std::nullopt, EnvironmentSensitivity::development, at);
        environments.push_back(environment.id);
        state.environments.push_back(environment);
    }
    // Only the middle environment gets a binding, which is what makes the text below read "1/3
    // linked".
    Binding binding;
    binding.id = UUID::random();
    binding.projectID = second.id;
    binding.environmentID = environments[1];
    binding.connectionID = UUID::random();
    state.bindings.push_back(binding);
    // The mapping belongs to the second project, but its environment and vault item are random ids
    // that nothing in the state has. It must still be listed, with fallback words in place of both
    // names.
    RuntimeInjectionAuthorization mapping;
    mapping.id = UUID::random();
    mapping.projectID = second.id;
    mapping.environmentID = UUID::random();
    mapping.vaultItemID = UUID::random();
    mapping.variableName = "API_KEY";
    state.runtimeInjectionAuthorizations.push_back(mapping);

    const ProjectsLandingProjection projection(state);
    // The second argument is the user's pick and the third the initial project. With no pick the
    // initial one is used; further down a pick wins over it.
    const std::optional<ProjectSummary> shown =
        content::selectedProject(projection, std::nullopt, second.id);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->id, second.id);
    EXPECT_EQ(content::linkedText(*shown), "1/3 linked");
    EXPECT_EQ(content::projectRowLabel(*shown), "Second, /work/second");
    // A missing initial project falls back to the first.
    EXPECT_EQ(content::selectedProject(projection, std::nullopt, UUID::random())->id,
              projection.projects().front().id);
    EXPECT_EQ(content::selectedProject(projection, first.id, second.id)->id, first.id);
    // With no projects at all there is no first one to fall back to, so the result is empty.
    EXPECT_FALSE(content::selectedProject(ProjectsLandingProjection(QuorvaneMetadata{}),
                                          std::nullopt, std::nullopt));

    const std::vector<RuntimeInjectionAuthorization> mappings = content::projectMappings(state, second.id);
    ASSERT_EQ(mappings.size(), 1u);
    // Mappings are filtered by project id, so the first project has none although the state holds
    // one.
    EXPECT_TRUE(content::projectMappings(state, first.id).empty());
    EXPECT_EQ(content::mappingRowLabel(state, mappings[0]), "API_KEY maps Unknown item in Unknown");

    // One environment takes the first branch and the other two the second. The mapping from above
    // does not count as a link here, because the status goes by bindings.
    for (const EnvironmentSummary& environment : shown->environments) {
        const content::EnvironmentStatus status = content::environmentStatus(environment);
        if (environment.bindingCount == 1) {
            EXPECT_EQ(status.word, "Mapped");
            EXPECT_EQ(status.detail, "1 binding");
            EXPECT_EQ(content::environmentCardLine(environment), "Linked");
        } else {
            EXPECT_EQ(status.word, "Needs maps");
            EXPECT_EQ(status.detail, "No mapped env keys");
            EXPECT_EQ(content::environmentCardLine(environment), "No provider linked");
        }
    }
    // An environment built by hand, to reach the plural and the local folder. When a folder is set
    // the card shows it in place of "Linked", although bindings exist.
    EnvironmentSummary two;
    two.bindingCount = 2;
    two.localRoot = "/srv/app";
    EXPECT_EQ(content::environmentStatus(two).detail, "2 bindings");
    EXPECT_EQ(content::environmentCardLine(two), "/srv/app");
    EXPECT_EQ(content::mappingTitle(content::MappingTask::manageMappings), "Manage mappings");
    EXPECT_EQ(content::mappingTitle(content::MappingTask::reviewExport), "Review export");
    EXPECT_EQ(content::mappingTitle(content::MappingTask::manageOne), "Manage mapping");
}

}  // namespace template_views_tests
}  // namespace quorvane
