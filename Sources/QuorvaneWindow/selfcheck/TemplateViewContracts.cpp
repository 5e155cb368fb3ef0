// The compiled project templates can be shown honestly by the template rail, the grid,
// the cards and the start-from-template sheet, and a project created from one records the
// right environments and connect tasks. Everything here runs on values built in memory;
// the one file touched is a task sidecar in a fresh scratch directory.
#include <QColor>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneWindow/kit/V1GradientCard.hpp"
#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"
#include "QuorvaneWindow/selfcheck/SelfCheckText.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePresentation/content/templates/TemplateViewsContent.hpp"
#include "QuorvanePresentation/projects/ProjectConnectTaskRows.hpp"
#include "QuorvanePresentation/projects/ProjectTemplateTasks.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"
#include "QuorvaneProviders/templates/ProjectTemplates.hpp"

namespace quorvane {

namespace {

using namespace selfcheck_text;
using TemplateViewsContent::TemplateSlotState;
using TemplateViewsContent::slotStateWord;

// Both helpers below pass this name on with each result, so everything reported from these methods
// carries the same suite label.
constexpr std::string_view templateSuite = "BL-093 project templates";

// Used for conditions that later lines do not rely on. Where the next lines would dereference what
// was tested, guard is used instead.
void check(bool holds, std::string_view message) {
    AppSelfTests::check(holds, templateSuite, message);
}

// Used where the code that follows reads through the optional, pointer or iterator just tested. It
// relies on require not returning when the condition is false.
void guard(bool holds, std::string_view message) {
    AppSelfTests::require(holds, templateSuite, message);
}

// No check compares a timestamp with the clock, so calls that return slightly different times do
// not affect the results.
Date nowDate() { return platform::SystemClock::shared().now(); }

// A document with every collection empty but the default vault the repair puts in place.
QuorvaneMetadata emptyDocument() {
    // Starts from a fresh document and then sets the fields the checks want fixed, so they do not
    // depend on what fresh chooses for them.
    QuorvaneMetadata document = QuorvaneMetadata::fresh(nowDate());
    document.schemaVersion = 30;
    document.minimumAppBuild.reset();
    document.activeVaultID = Vault::defaultID;
    return document;
}

// A connection in the verified state, which the chip and task-row checks expect to count as
// connected. The vault item id is random, so it matches no item in the test document.
Connection verifiedVercel() {
    Connection connection;
    connection.id = UUID::random();
    connection.provider = Provider::vercel;
    connection.label = "Personal";
    connection.vaultItemID = UUID::random();
    connection.state = ConnectionState::verified;
    return connection;
}

// Two kinds count as an offer: enable and signIn. The checks use this in both directions: an
// available first choice must give true, while a connected provider or one that is not available
// must give false.
bool offersConnect(const TemplateSlotState& state) {
    return state.kind == TemplateSlotState::Kind::enable ||
           state.kind == TemplateSlotState::Kind::signIn;
}

// Returns a copy of the template with this id. The guard has to come before the dereference,
// because reading an empty optional is undefined; the caller supplies the message for a missing
// id.
ProjectTemplate compiledTemplate(std::string_view id, std::string_view missing) {
    std::optional<ProjectTemplate> found = ProjectTemplateCatalog::templateWithID(id);
    guard(found.has_value(), missing);
    return *found;
}

// Copies the tasks of one kind and keeps their relative order. createFromTemplate depends on that
// order when it compares the result with the template's slots and checklist position by position.
std::vector<ProjectConnectTask> ofKind(const std::vector<ProjectConnectTask>& tasks,
                                       ProjectConnectTask::Kind kind) {
    std::vector<ProjectConnectTask> out;
    std::copy_if(tasks.begin(), tasks.end(), std::back_inserter(out),
                 [&](const ProjectConnectTask& task) { return task.kind == kind; });
    return out;
}

// Returns a pointer into the vector passed in, or null when no environment has the name. The
// pointer is good only while that vector lives unchanged, so pass a named vector and not a
// temporary.
const Environment* firstNamed(const std::vector<Environment>& environments, std::string_view name) {
    const auto found = std::find_if(environments.begin(), environments.end(),
                                    [&](const Environment& environment) {
                                        return environment.name == name;
                                    });
    return found == environments.end() ? nullptr : &*found;
}

}  // namespace

// Makes two passes: one over the gradient tokens, each of which must give a visible colour, and
// one over the compiled templates, whose start and end tokens must differ. The second pass
// compares tokens, not the colours they map to.
void TemplateViewContracts::tokenMapping() {
    for (const TemplateGradientToken token : allTemplateGradientTokens) {
        const QColor colour = kit::templateGradientColour(token);
        // Qt::transparent is black with zero alpha, so the first test alone would let another hue
        // with zero alpha through, such as red at alpha 0. The alpha test catches that case too.
        check(colour != QColor(Qt::transparent) && colour.alpha() != 0,
              "the gradient token " + rawValue(token) + " maps to nothing");
    }
    for (const ProjectTemplate& projectTemplate : ProjectTemplateCatalog::compiled()) {
        const std::vector<QColor> stops{kit::templateGradientColour(projectTemplate.gradient.start),
                                        kit::templateGradientColour(projectTemplate.gradient.end)};
        check(stops.size() == 2, projectTemplate.id + "'s card has no two gradient stops");
        check(projectTemplate.gradient.start != projectTemplate.gradient.end,
              projectTemplate.id +
                  "'s gradient has the same token at both stops, so the card is flat");
    }
}

// Follows the data behind the sheet: a template is resolved against the catalog, and
// TemplateSlotState::of turns each provider into a chip state. The first half does this for the
// compiled templates with nothing connected. The second half connects Vercel, looks at the launch
// template's Hosting slot again, and then tests two providers by id.
void TemplateViewContracts::resolutionToChips() {
    const ServiceCatalog& catalog = ServiceCatalog::current();
    const QuorvaneMetadata unconnected = emptyDocument();
    for (const ProjectTemplate& projectTemplate : ProjectTemplateCatalog::compiled()) {
        const std::optional<ResolvedTemplate> resolved = projectTemplate.resolve(catalog);
        // The rest of the loop body reads through this optional, so a template that does not
        // resolve has to stop here.
        guard(resolved.has_value(),
              projectTemplate.id +
                  " does not resolve against this build's catalog, so the sheet could not render "
                  "it honestly");
        // Resolution must give one resolved slot for each authored slot. A template authored with
        // four slots that came back with three would show a stack with a part missing.
        check(resolved->slots.size() == projectTemplate.slots.size(),
              projectTemplate.id + " lost a slot in resolution");
        std::vector<std::string> missing;
        // These ids serve the failure message; the verdict comes from isFullyConnectable. They are
        // gathered first because the message is composed whether or not the check holds.
        for (const ResolvedTemplateSlot& slot : resolved->slotsWithoutAvailableFirstChoice()) {
            missing.push_back(slot.firstChoice.id);
        }
        std::string joined;
        for (const std::string& id : missing) {
            // The separator goes in front of each id but the first: ids a and b give "a" and then
            // "a, b". With nothing missing the string stays empty.
            joined += (joined.empty() ? "" : ", ") + id;
        }
        check(resolved->isFullyConnectable(),
              projectTemplate.id + " has a first choice with no compiled adapter: " + joined);
        for (const ResolvedTemplateSlot& slot : resolved->slots) {
            const TemplateSlotState state = TemplateSlotState::of(slot.firstChoice, unconnected);
            // The three checks on this state overlap on purpose of reporting: a connected or an
            // unavailable state would also fail the offer check, and the separate messages tell
            // which of the two it was.
            check(state.kind != TemplateSlotState::Kind::connected,
                  "an unconnected Mac reported " + slot.firstChoice.id + " as connected");
            check(offersConnect(state),
                  "an available first choice (" + slot.firstChoice.id + ") offers no connect");
            check(state.kind != TemplateSlotState::Kind::unavailable,
                  "an available first choice (" + slot.firstChoice.id + ") reads as unavailable");
            for (const CatalogProvider& alternative : slot.alternatives) {
                // Available alternatives are passed over. The checks below concern the other
                // availabilities, where the chip must show the catalog's own word and offer no
                // connect.
                if (alternative.availability == CatalogAvailability::available) {
                    continue;
                }
                const TemplateSlotState alternativeState =
                    TemplateSlotState::of(alternative, unconnected);
                const std::string word = slotStateWord(alternativeState);
                const std::string availability(label(alternative.availability));
                check(!offersConnect(alternativeState),
                      alternative.id + " is " + availability + " and still offers a connect");
                check(word == availability,
                      alternative.id + "'s chip does not use the catalog's own availability word: " +
                          word);
                // An implication: it fails only when the word is "Coming soon" and the catalog
                // says something else. The check before it would fail as well, but this one names
                // the particular mix-up.
                check(word != "Coming soon" ||
                          alternative.availability == CatalogAvailability::comingSoon,
                      "a Requested provider was relabelled Coming soon");
            }
        }
    }

    // Holds a copy, because the resolved template it comes from is destroyed at the end of its if
    // block and a pointer into its slots would dangle. An unknown template, a failed resolution
    // and an absent Hosting role all leave this empty, so one guard covers the three.
    std::optional<ResolvedTemplateSlot> hosting;
    if (std::optional<ProjectTemplate> launch = ProjectTemplateCatalog::templateWithID("launch")) {
        if (std::optional<ResolvedTemplate> resolved = launch->resolve(catalog)) {
            for (const ResolvedTemplateSlot& slot : resolved->slots) {
                if (slot.slot.role == "Hosting") {
                    hosting = slot;
                    break;
                }
            }
        }
    }
    guard(hosting.has_value(), "the launch template's Hosting slot is missing");
    check(hosting->firstChoice.id == "vercel",
          "the launch template's hosting first choice moved off Vercel");
    // The same first choice is examined again with one verified connection added. The connection
    // is the only difference, so it must be what turns the state from an offer into connected.
    QuorvaneMetadata connected = emptyDocument();
    connected.connections = {verifiedVercel()};
    const TemplateSlotState state = TemplateSlotState::of(hosting->firstChoice, connected);
    check(state.kind == TemplateSlotState::Kind::connected,
          "a connected provider is not reported as connected");
    check(!offersConnect(state), "a connected provider is still offered a connect");
    // These providers are tested against the document that has Vercel connected, so a connection
    // to one provider must not give another an offer. An id the catalog does not hold is skipped,
    // not failed.
    for (const std::string_view id : {"mongodb-atlas", "auth0"}) {
        const std::optional<CatalogProvider> row = catalog.provider(id);
        if (!row) {
            continue;
        }
        check(row->availability != CatalogAvailability::available,
              std::string(id) + " became available; the BL-093 model note's alternative list is now stale");
        check(!offersConnect(TemplateSlotState::of(*row, connected)),
              std::string(id) + " offers a connect it cannot honour");
    }
}

// Follows one project from the launch template through its planned environments, its connect
// tasks, the panel rows and the sidecar file. The sections depend on their order: the tasks vector
// made midway feeds the later ones, and the completion date set on one task goes along into the
// saved file.
void TemplateViewContracts::createFromTemplate() {
    const ProjectTemplate launch = compiledTemplate("launch", "the launch template is missing");
    const UUID projectID = UUID::random();

    // The folder is passed as plain text, and the check further down compares the recorded root
    // path with that same text.
    const std::vector<Environment> planned =
        templateProjectEnvironments(launch, projectID, std::string("/tmp"), nowDate());
    check(planned.size() == launch.environments.size(),
          "the creation made a different number of environments than the template names");
    std::vector<std::string> plannedNames;
    std::vector<std::string> templateNames;
    for (const Environment& environment : planned) {
        plannedNames.push_back(environment.name);
    }
    for (const TemplateEnvironment& environment : launch.environments) {
        templateNames.push_back(environment.name);
    }
    // Comparing the vectors tests length, order and spelling at once: Local, Prod does not equal
    // Prod, Local.
    check(plannedNames == templateNames,
          "the creation reordered or renamed the template's environments");
    // all_of holds for an empty range, so an empty plan would pass here. The guard on the Local
    // environment below is what catches it.
    check(std::all_of(planned.begin(), planned.end(),
                      [&](const Environment& environment) {
                          return environment.projectID == projectID;
                      }),
          "an environment was created against another project");
    // Points into planned, which is const and lives to the end of the method, so the pointer stays
    // valid.
    const Environment* local = firstNamed(planned, "Local");
    guard(local != nullptr, "the launch template lost its Local environment");
    check(local->kind == EnvironmentKind::local, "the Local environment was not created as a local one");
    check(local->rootPath == "/tmp", "the local environment did not record the folder it was given");
    const Environment* prod = firstNamed(planned, "Prod");
    guard(prod != nullptr, "the launch template lost its Prod environment");
    check(prod->kind == EnvironmentKind::cloud, "a cloud environment was created as local");
    check(prod->isProduction(), "the Prod environment was not created at production sensitivity");

    // Plans the same template again with no folder. The Local entry must still be there under its
    // name but with the cloud kind, so an environment's name does not settle its kind.
    const std::vector<Environment> unrooted =
        templateProjectEnvironments(launch, projectID, std::nullopt, nowDate());
    const Environment* unrootedLocal = firstNamed(unrooted, "Local");
    check(unrootedLocal != nullptr && unrootedLocal->kind == EnvironmentKind::cloud,
          "a local environment was created with no folder");
    check(std::none_of(unrooted.begin(), unrooted.end(),
                       [](const Environment& environment) {
                           return environment.kind == EnvironmentKind::local &&
                                  environment.rootPath.has_value();
                       }),
          "an environment created with no root still carries one");

    // No selection is passed here, yet the results are compared with defaultSelection below, so an
    // absent selection must act like the default one. The empty list means that no provider is
    // connected. The vector is not const because one of its tasks is ticked later.
    std::vector<ProjectConnectTask> tasks =
        templateConnectTasks(launch, std::nullopt, projectID, {}, nowDate());
    const std::vector<ProjectConnectTask> slotTasks = ofKind(tasks, ProjectConnectTask::Kind::slot);
    const std::vector<ProjectConnectTask> checklistTasks =
        ofKind(tasks, ProjectConnectTask::Kind::checklist);
    const std::vector<TemplateChecklistItem> checklist = launch.checklistFor(launch.defaultSelection());
    check(slotTasks.size() == launch.slots.size(), "a slot did not become a connect task");
    std::vector<std::string> slotProviders;
    std::vector<std::string> firstChoices;
    for (const ProjectConnectTask& task : slotTasks) {
        // A task without a provider id still takes its place in the list, so the gap shows as a
        // mismatch at that position and does not shift the entries after it.
        slotProviders.push_back(task.providerID.value_or(""));
    }
    for (const TemplateSlot& slot : launch.slots) {
        firstChoices.push_back(slot.firstChoice);
    }
    check(slotProviders == firstChoices,
          "the slot tasks do not name the template's first choices, in order");
    check(checklistTasks.size() == checklist.size(),
          "the secure-by-default checklist did not become tasks");
    // Flags and texts are gathered in row order into separate lists so that the two failures can
    // be told apart: a changed row order shows in the texts, a lost enforcement mark in the flags.
    std::vector<bool> taskEnforced;
    std::vector<bool> rowEnforced;
    std::vector<std::string> taskTexts;
    std::vector<std::string> rowTexts;
    for (const ProjectConnectTask& task : checklistTasks) {
        taskEnforced.push_back(task.enforcedByQuorvane);
        taskTexts.push_back(task.text);
    }
    for (const TemplateChecklistItem& row : checklist) {
        rowEnforced.push_back(row.enforcedByQuorvane);
        rowTexts.push_back(row.text);
    }
    check(taskEnforced == rowEnforced,
          "a checklist row lost the fact of whether Quorvane enforces it");
    check(taskTexts == rowTexts, "the recorded checklist is not the one the sheet rendered, in its order");
    // Runs over the whole tasks vector and not the two filtered copies, so slot and checklist
    // tasks must both carry the template's id and version.
    check(std::all_of(tasks.begin(), tasks.end(),
                      [&](const ProjectConnectTask& task) {
                          return task.templateID == "launch" && task.templateVersion == launch.version;
                      }),
          "a task does not record the template version it came from");
    check(std::none_of(tasks.begin(), tasks.end(),
                       [](const ProjectConnectTask& task) { return task.completedAt.has_value(); }),
          "a freshly recorded task is already done");

    // With Vercel already connected, exactly one slot task must be gone. If the template had five
    // slots, four tasks would be left and 4 + 1 equals 5. The 1 is added to the task count so that
    // nothing is subtracted from an unsigned size.
    const std::vector<ProjectConnectTask> withVercel =
        templateConnectTasks(launch, std::nullopt, projectID, {"vercel"}, nowDate());
    check(ofKind(withVercel, ProjectConnectTask::Kind::slot).size() + 1 == launch.slots.size(),
          "a slot whose provider is already connected still recorded a task");
    // This list still holds the checklist tasks, so none of those may carry the connected
    // provider's id either.
    check(std::none_of(withVercel.begin(), withVercel.end(),
                       [](const ProjectConnectTask& task) { return task.providerID == "vercel"; }),
          "the already-connected provider is still listed as something to connect");

    QuorvaneMetadata document = emptyDocument();
    document.projects = {Project{projectID, "checkout-web", std::nullopt, nowDate()}};
    const ServiceCatalog& catalog = ServiceCatalog::current();
    // A row's isDone is worked out when the rows are built, not copied from the task: no task has
    // a completion date yet, but the rows for enforced checklist items must already be done.
    std::vector<ProjectConnectTaskRow> rows =
        projectConnectTaskRows(tasks, projectID, document, catalog);
    const std::size_t k = slotTasks.size();
    check(rows.size() == tasks.size(), "the panel dropped a task");
    // The first k rows must be slots. The size comparison has to stand first, because begin() + k
    // would run past the end if the panel had dropped rows.
    check(rows.size() >= k && std::all_of(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(k),
                                          [](const ProjectConnectTaskRow& row) {
                                              return row.task.kind == ProjectConnectTask::Kind::slot;
                                          }),
          "the panel does not put the slots before the checklist");
    // Captures rows by reference and sees what the vector holds at the time of the call. The three
    // uses below all come before rows is assigned again.
    const auto rowsWhere = [&](auto&& predicate) {
        return std::all_of(rows.begin(), rows.end(), [&](const ProjectConnectTaskRow& row) {
            return predicate(row);
        });
    };
    // The three conditions here are implications: rows they do not concern pass at once. Together
    // they state the starting picture: slots are open, enforced checklist rows are done, and the
    // other checklist rows are open.
    check(rowsWhere([](const ProjectConnectTaskRow& row) {
              return row.task.kind != ProjectConnectTask::Kind::slot || !row.isDone;
          }),
          "a slot is done with nothing connected");
    check(rowsWhere([](const ProjectConnectTaskRow& row) {
              return row.task.kind != ProjectConnectTask::Kind::checklist ||
                     !row.task.enforcedByQuorvane || row.isDone;
          }),
          "a row Quorvane enforces is not shown as a statement of fact");
    check(rowsWhere([](const ProjectConnectTaskRow& row) {
              return row.task.kind != ProjectConnectTask::Kind::checklist ||
                     row.task.enforcedByQuorvane || !row.isDone;
          }),
          "a recommendation the human has not applied is shown as done");

    // The tasks are unchanged and the document alone gains a connection, so the Vercel slot row
    // must become done from the connection and not from a date on the task.
    document.connections = {verifiedVercel()};
    rows = projectConnectTaskRows(tasks, projectID, document, catalog);
    const auto vercelRow = std::find_if(rows.begin(), rows.end(), [](const ProjectConnectTaskRow& row) {
        return row.task.providerID == "vercel";
    });
    check(vercelRow != rows.end() && vercelRow->isDone,
          "connecting a provider did not tick its slot task off");

    // The iterator points into tasks itself, so the date set below changes the vector that the
    // next rows are built from and that is later saved.
    const auto unenforced = std::find_if(tasks.begin(), tasks.end(), [](const ProjectConnectTask& task) {
        return task.kind == ProjectConnectTask::Kind::checklist && !task.enforcedByQuorvane;
    });
    guard(unenforced != tasks.end(), "no unenforced checklist row to tick");
    unenforced->completedAt = Date(std::chrono::seconds(1'760'000'000));
    // Keeps the id and not the position, because the row for this task need not stand at the same
    // index as the task.
    const UUID tickedID = unenforced->id;
    rows = projectConnectTaskRows(tasks, projectID, document, catalog);
    const auto tickedRow = std::find_if(rows.begin(), rows.end(), [&](const ProjectConnectTaskRow& row) {
        return row.task.id == tickedID;
    });
    check(tickedRow != rows.end() && tickedRow->isDone, "a ticked checklist row is not shown as done");
    // A new random id owns none of these tasks, so filtering by project must leave nothing.
    check(projectConnectTaskRows(tasks, UUID::random(), document, catalog).empty(),
          "another project's tasks reached this panel");

    // The sidecar goes in a scratch directory of its own, removed however the checks end.
    struct Scratch {
        std::filesystem::path path;
        // Runs on a normal return and when an exception unwinds the method. The error_code
        // overload reports filesystem errors without throwing, which matters because an exception
        // leaving a destructor ends the program.
        ~Scratch() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } scratch{std::filesystem::temp_directory_path() /
              ("quorvane-template-tasks-" + UUID::random().toString())};
    std::error_code ignored;
    std::filesystem::create_directories(scratch.path, ignored);
    const std::filesystem::path file = scratch.path / std::string(ProjectTemplateTaskStore::fileName);
    const ProjectTemplateTaskStore store(file);
    // Has to run before the first save, while the directory exists and the file does not.
    check(store.load().empty(), "a directory with no sidecar did not report no tasks");
    // One of the saved tasks is the ticked one, so the round trip includes a completion date.
    store.save(tasks);
    const std::vector<ProjectConnectTask> loaded = store.load();
    check(loaded.size() == tasks.size(), "the sidecar lost a task on the round trip");
    // Wrapping the first text in an optional avoids calling front() on an empty vector. If one
    // list is empty and the other is not, the comparison fails.
    const std::optional<std::string> loadedText =
        loaded.empty() ? std::nullopt : std::optional<std::string>(loaded.front().text);
    const std::optional<std::string> taskText =
        tasks.empty() ? std::nullopt : std::optional<std::string>(tasks.front().text);
    check(loadedText == taskText, "the sidecar changed a task's words");
    {
        // The enclosing block ends the stream's life, which writes out the text and closes the
        // file before load reads it. trunc drops the valid content that was saved above.
        std::ofstream garbage(file, std::ios::binary | std::ios::trunc);
        garbage << "not json";
    }
    check(store.load().empty(), "an unreadable sidecar produced something other than no tasks");
}

// Checks the facts the rail and the grid show for the compiled templates: count and ids, cost
// line, evidence path, checklist, slot rationales and use case. It ends by requiring that no
// template and no slot is marked as sponsored.
void TemplateViewContracts::railAndGrid() {
    const std::vector<ProjectTemplate>& compiled = ProjectTemplateCatalog::compiled();
    check(compiled.size() == 7, "the compiled template count moved off seven");
    // A set drops repeats, so seven templates with one shared id would leave six entries. Use
    // cases may repeat; they are collected to know which of the catalog's use cases have a
    // template.
    std::set<std::string> ids;
    std::set<std::string> useCases;
    for (const ProjectTemplate& projectTemplate : compiled) {
        ids.insert(projectTemplate.id);
        useCases.insert(projectTemplate.useCaseID);
    }
    check(ids.size() == 7, "two compiled templates share an id");
    check(compiled.size() >= 5, "the rail cannot show five");
    const ServiceCatalog& catalog = ServiceCatalog::current();
    for (const ProjectTemplate& projectTemplate : compiled) {
        const TemplateCostLine cost = projectTemplate.cost(projectTemplate.defaultSelection());
        // The date is tested in two places: its form on the cost line, and its presence in the
        // displayed text, where the word "checked " has to come with it.
        check(cost.hasWellFormedDate(),
              projectTemplate.id + "'s cost line has no ISO date, so the card would show a price with no date");
        check(contains(cost.display(), "checked "),
              projectTemplate.id + "'s cost line can be rendered without its date");
        // The expected path is rebuilt from the id, so changing a template's id without its
        // evidence path fails here.
        check(projectTemplate.evidenceFile == ProjectTemplate::evidencePath(projectTemplate.id),
              projectTemplate.id + " points its evidence somewhere the review gate does not look");
        check(!projectTemplate.checklist.empty(),
              projectTemplate.id + " has no secure-by-default checklist to record as tasks");
        for (const TemplateSlot& slot : projectTemplate.slots) {
            check(!slot.rationaleText().empty(),
                  projectTemplate.id + "'s " + slot.role + " slot has no line for the Why this stack panel");
        }
        check(std::any_of(catalog.useCases.begin(), catalog.useCases.end(),
                          [&](const CatalogUseCase& useCase) {
                              return useCase.id == projectTemplate.useCaseID;
                          }),
              projectTemplate.id + " names a use case the grid's filter does not have");
    }
    for (const CatalogUseCase& useCase : catalog.useCases) {
        if (useCases.count(useCase.id) == 0) {
            continue;
        }
        check(std::any_of(compiled.begin(), compiled.end(),
                          [&](const ProjectTemplate& projectTemplate) {
                              return projectTemplate.useCaseID == useCase.id;
                          }),
              "the filter would offer " + useCase.id + " with no template behind it");
    }
    // The flag and the label are tested apart, so a label left behind on a template whose flag is
    // off fails too.
    check(std::none_of(compiled.begin(), compiled.end(),
                       [](const ProjectTemplate& projectTemplate) {
                           return projectTemplate.sponsored || projectTemplate.sponsorLabel;
                       }),
          "a compiled template claims a paid placement");
    check(std::none_of(compiled.begin(), compiled.end(),
                       [](const ProjectTemplate& projectTemplate) {
                           // Slots carry sponsorship of their own, so the same pair of tests is
                           // repeated one level down.
                           return std::any_of(projectTemplate.slots.begin(), projectTemplate.slots.end(),
                                              [](const TemplateSlot& slot) {
                                                  return slot.sponsored() || slot.sponsorLabel;
                                              });
                       }),
          "a compiled slot claims a paid placement");
}

// Covers two subjects in turn. First, compiled templates must resolve with no sponsorship, while a
// template built here with a sponsor must resolve with its label. Then the checklist rows keyed to
// a provider are tested, and one switched slot of the ai template is followed through its
// checklist, briefing and connect tasks.
void TemplateViewContracts::sponsorshipAndSelection() {
    const ServiceCatalog& catalog = ServiceCatalog::current();
    std::optional<ProjectTemplate> storage = ProjectTemplateCatalog::templateWithID("storage");
    // A missing template and a failed resolution both leave this empty. The guard therefore covers
    // both, and it also makes the later reads through storage valid.
    std::optional<ResolvedTemplate> resolved =
        storage ? storage->resolve(catalog) : std::optional<ResolvedTemplate>();
    guard(resolved.has_value(), "the storage template is missing");
    check(!resolved->sponsorship().has_value(), "a compiled template resolved to a sponsorship chip");
    check(std::none_of(resolved->slots.begin(), resolved->slots.end(),
                       [](const ResolvedTemplateSlot& slot) { return slot.sponsorship().has_value(); }),
          "a compiled slot resolved to a sponsorship chip");

    // Compiled slots must not be sponsored, so the positive case needs a slot made here. Its
    // sponsor is the alternative, Supabase, and not the first choice.
    const TemplateSlot sponsoredSlot = TemplateSlot::withSharedRationale(
        "Database", "neon", {"supabase"}, TemplateAxis::cost, "A line.", {}, true, "Supabase");
    // Builds a new template from the storage template's values, with the sponsored slot as its
    // single slot and a sponsor on the template itself. One resolve then serves the checks at both
    // levels, and the compiled template stays as it was.
    const ProjectTemplate copy = ProjectTemplate::make(
        "storage", storage->title, storage->description, storage->symbol, storage->gradient,
        storage->useCaseID, {sponsoredSlot}, storage->environments, storage->starterInstruction(),
        storage->checklist, storage->cost(), storage->version, storage->evidenceFile, true,
        "Supabase");
    const std::optional<ResolvedTemplate> sponsored = copy.resolve(catalog);
    guard(sponsored.has_value(), "a sponsored template did not resolve");
    const std::optional<TemplateSponsorshipText> own = sponsored->sponsorship();
    check(own && own->label == "Supabase", "a sponsored template resolved to no label");
    check(own && own->explanation == TemplateSponsorshipCopy::explanation,
          "the sponsorship explanation is not the one `01-PRODUCT-AND-UX.md` states");
    // front() on an empty vector is undefined, so an empty slot list becomes nullopt and fails the
    // check below.
    const std::optional<TemplateSponsorshipText> slotSponsorship =
        sponsored->slots.empty() ? std::nullopt : sponsored->slots.front().sponsorship();
    check(slotSponsorship && slotSponsorship->label == "Supabase",
          "a sponsored slot resolved to no label");
    check(TemplateSponsorshipCopy::label == "Sponsored",
          "the chip's word moved away from \"Sponsored\"");

    for (const ProjectTemplate& projectTemplate : ProjectTemplateCatalog::compiled()) {
        // Checklist rows refer to slots by the text of the role, so this lookup joins the two. It
        // returns a pointer into the current template's slots, or null when no role matches.
        const auto slotWithRole = [&](const std::string& role) -> const TemplateSlot* {
            const auto found =
                std::find_if(projectTemplate.slots.begin(), projectTemplate.slots.end(),
                             [&](const TemplateSlot& slot) { return slot.role == role; });
            return found == projectTemplate.slots.end() ? nullptr : &*found;
        };
        for (const TemplateChecklistItem& row : projectTemplate.checklist) {
            if (!row.providerID) {
                continue;
            }
            // Null stands for two cases: a row that names no slot, and one whose role matches
            // none. The guard must come first, because the lines below read both slot and
            // *row.slot.
            const TemplateSlot* slot = row.slot ? slotWithRole(*row.slot) : nullptr;
            guard(slot != nullptr,
                  projectTemplate.id + " has a provider-keyed checklist row with no slot");
            const std::vector<std::string> offered = slot->providerIDs();
            check(std::find(offered.begin(), offered.end(), *row.providerID) != offered.end(),
                  projectTemplate.id + "'s " + *row.slot + " row names " + *row.providerID +
                      ", which that slot does not offer");
        }
        const std::vector<TemplateChecklistItem> defaults =
            projectTemplate.checklistFor(projectTemplate.defaultSelection());
        check(defaults.size() <= projectTemplate.checklist.size(),
              "the default checklist is longer than the authored one");
        // The default selection takes each slot's first choice, so a row tied to another provider
        // of that slot must have been filtered out. Rows without both a slot and a provider have
        // nothing to compare.
        for (const TemplateChecklistItem& row : defaults) {
            if (!row.slot || !row.providerID) {
                continue;
            }
            const TemplateSlot* slot = slotWithRole(*row.slot);
            check(slot != nullptr && slot->firstChoice == *row.providerID,
                  "the default checklist rendered a row for an alternative");
        }
    }

    std::optional<ProjectTemplate> ai = ProjectTemplateCatalog::templateWithID("ai");
    // Will point into the slots held by ai, which therefore has to stay in place until the last
    // use below.
    const TemplateSlot* models = nullptr;
    if (ai) {
        const auto found = std::find_if(ai->slots.begin(), ai->slots.end(),
                                        [](const TemplateSlot& slot) { return slot.role == "Models"; });
        models = found == ai->slots.end() ? nullptr : &*found;
    }
    guard(models != nullptr && !models->alternatives.empty(),
          "the ai template's Models slot has no alternative");
    const std::string first = models->firstChoice;
    const std::string picked = models->alternatives.front();
    // Gives a new selection with one role changed. The default selection is asked for again below
    // and serves as the baseline.
    const TemplateSelection switched = ai->defaultSelection().choosing(picked, models->role);
    const bool keyed = std::any_of(ai->checklist.begin(), ai->checklist.end(),
                                   [](const TemplateChecklistItem& row) { return row.providerID.has_value(); });
    std::set<std::string> defaultIDs;
    std::set<std::string> switchedIDs;
    for (const TemplateChecklistItem& row : ai->checklistFor(ai->defaultSelection())) {
        defaultIDs.insert(row.id());
    }
    const std::vector<TemplateChecklistItem> switchedRows = ai->checklistFor(switched);
    for (const TemplateChecklistItem& row : switchedRows) {
        switchedIDs.insert(row.id());
    }
    // If no row were tied to a provider, both selections would rightly give the same ids, so keyed
    // lets that case pass.
    check(!keyed || defaultIDs != switchedIDs,
          "the ai template keys rows to providers and switching a slot changed nothing");
    // An empty optional does not equal a string, so rows without a provider pass and only a row
    // for the old first choice fails.
    check(std::none_of(switchedRows.begin(), switchedRows.end(),
                       [&](const TemplateChecklistItem& row) { return row.providerID == first; }),
          "a row written for the first choice survived switching the slot");
    const std::string briefing = ai->agentBriefing(switched);
    check(contains(briefing, picked), "the starter briefing does not name the provider the human chose");
    // Looks for the slot's own line, "- Models: " followed by the first choice, and not for the
    // bare id, which could turn up elsewhere in the text.
    check(!contains(briefing, "- " + models->role + ": " + first),
          "the starter briefing still names the first choice for a switched slot");
    // The project id is random because only the provider ids are examined. No provider is passed
    // as connected, so the picked one must get a task.
    const std::vector<ProjectConnectTask> switchedTasks = ofKind(
        templateConnectTasks(*ai, switched, UUID::random(), {}, nowDate()), ProjectConnectTask::Kind::slot);
    check(std::any_of(switchedTasks.begin(), switchedTasks.end(),
                      [&](const ProjectConnectTask& task) { return task.providerID == picked; }),
          "the connect task names the first choice rather than the provider the human picked");
    check(std::none_of(switchedTasks.begin(), switchedTasks.end(),
                       [&](const ProjectConnectTask& task) { return task.providerID == first; }),
          "the connect task for the unchosen first choice was recorded anyway");
}

}  // namespace quorvane
