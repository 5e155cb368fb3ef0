/*
 * Exercises a WorkspaceModel's project side: creating projects and environments, authorizing
 * runtime variable names, changing sensitivity, and ticking or recording connect tasks. World
 * seeds a fixed document, points the model at it and turns background work into steps a test can
 * wait for. Tests start an operation and then wait for a callback, a notice or an error, or read
 * the result at once where the model must answer within the call. Results are checked in the
 * model's state and in the store, since a change may be right in one and absent from the other.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/workspace/ScriptedSecretVault.hpp"
#include "QuorvaneProviders/templates/ProjectTemplates.hpp"
#include "Support/FixedIDs.hpp"
#include "Support/MetadataDocumentBuilder.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace workspace_model_projects_tests {

using approvaltest::offscreenApplication;
using approvaltest::serveUntil;
using testing::MetadataDocumentBuilder;

using testing::fixedID;

// A constant instead of the clock, so the seeded stamps are the same in each run.
const Date now = Date{} + std::chrono::hours(24 * 365 * 56);

// The project "Website" (1) with its environment Staging (2), the GitHub connection (3)
// over the item "GitHub token" (4), a second item (8) and the project "Docs" (9).
QuorvaneMetadata document() {
    QuorvaneMetadata built =
        MetadataDocumentBuilder().verifiedGitHubRead(fixedID, now, "github-account").build();
    built.vaultItems.push_back(MetadataDocumentBuilder::credentialItem(
        fixedID(8), "Other token", std::nullopt, "acct-8", fixedID(108), now));
    built.projects.push_back(MetadataDocumentBuilder::projectRow(fixedID(9), "Docs", now));
    // Belongs to Docs (9), which gives the tests an environment that exists but is in the wrong
    // project.
    built.environments.push_back(
        MetadataDocumentBuilder::environmentRow(fixedID(10), fixedID(9), "Preview"));
    return built;
}

// The directory is declared first and so destroyed last, after the store, background and model
// that use it.
struct World {
    testing::TemporaryDirectory directory;
    std::shared_ptr<MetadataStore> store = std::make_shared<MetadataStore>(directory / "metadata");
    desktop::Background background{1};
    std::unique_ptr<WorkspaceModel> model;

    World() {
        offscreenApplication();
        // The document is in place before the model is built, so its first refresh already sees
        // both projects.
        store->update([&](QuorvaneMetadata& stored) { stored = document(); });
        WorkspaceServices services;
        services.vault = std::make_shared<workspacetest::ScriptedSecretVault>();
        services.background = &background;
        model = std::make_unique<WorkspaceModel>(store, false, services);
        model->setActivePage(ShellPage::projects);
        // The assertion sits in settle, a void function, because a fatal one is not allowed
        // directly in a constructor.
        settle();
    }
    ~World() {
        // The model goes first so that it queues nothing more; the wait then lets running work
        // finish while the store still exists.
        model.reset();
        background.waitForIdle();
    }

    // Brings the model's state level with the store. The order matters: queued updates finish
    // first, then the refresh reads what they wrote.
    void settle() {
        bool done = false;
        background.waitForIdle();
        model->refresh([&] { done = true; });
        ASSERT_TRUE(serveUntil([&] { return done; }));
    }
    std::optional<std::string> notice() const { return model->status(ShellPage::projects); }
    // Returns at once if an older message is still set, so a test clears the message before it
    // waits for a second one.
    bool awaitError() {
        return serveUntil([&] { return model->errorMessage().has_value(); });
    }
    // Returns a reference into the model's state, so copy the value if it is needed after a
    // refresh. An unknown number throws and ends the test instead of handing back a wrong row.
    const Project& project(int n) const {
        for (const auto& project : model->state().projects) {
            if (project.id == fixedID(n)) {
                return project;
            }
        }
        throw std::runtime_error("no such project");
    }
    const Environment& environment(int n) const {
        for (const auto& environment : model->state().environments) {
            if (environment.id == fixedID(n)) {
                return environment;
            }
        }
        throw std::runtime_error("no such environment");
    }
    const VaultItem& item(int n) const {
        for (const auto& item : model->state().vaultItems) {
            if (item.id == fixedID(n)) {
                return item;
            }
        }
        throw std::runtime_error("no such item");
    }
    // Reads the store and not the model, so it needs no refresh and shows what was really written,
    // in stored order.
    std::vector<Environment> environmentsOf(const UUID& projectID) const {
        std::vector<Environment> found;
        for (const auto& environment : store->load().environments) {
            if (environment.projectID == projectID) {
                found.push_back(environment);
            }
        }
        return found;
    }
};

TEST(WorkspaceModelProjects, ANewProjectsCloudEnvironmentsAreTrimmedCheckedAndCounted) {
    // A case sets either an error or a notice with the names created; an error ends the check
    // before the last two are looked at.
    struct Case {
        std::vector<std::string> clouds;
        std::optional<std::string> error;
        std::optional<std::string> notice;
        std::vector<std::string> created;
    };
    // In the first case \" web \" is trimmed, the blank entry is dropped, and Web then clashes
    // with web because case is ignored. In the fourth the blank entry is also dropped, so the
    // project is created without environments.
    const std::vector<Case> cases = {
        {{" web ", "", "Web"}, "Two environments in Shop would have the same name.", {}, {}},
        {{" web ", "api"}, {}, "Created project Shop with 2 environments.", {"web", "api"}},
        {{"api"}, {}, "Created project Shop with 1 environment.", {"api"}},
        {{"  "}, {}, "Created project Shop.", {}},
        // An environment called staging or production is that, not development.
        {{"Staging ", "production", "dev"}, {}, "Created project Shop with 3 environments.",
         {"Staging", "production", "dev"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.clouds.size());
        World world;
        // The refused creation must leave the document as it is; with no document yet
        // that is no file at all (two fresh documents read a second apart differ in the
        // default vault's stamp, so the file is what is compared).
        const bool hadFile = std::filesystem::exists(world.store->fileURL());
        // The outer optional says that the callback has run, the inner one carries the ID; a
        // refusal sets the outer and leaves the inner empty.
        std::optional<std::optional<UUID>> reported;
        world.model->createProject(" Shop ", std::nullopt, std::nullopt, testCase.clouds,
                                   [&](std::optional<UUID> id) { reported = id; });
        ASSERT_TRUE(serveUntil([&] { return reported.has_value(); }));
        if (testCase.error) {
            EXPECT_EQ(world.model->errorMessage(), testCase.error);
            EXPECT_EQ(*reported, std::nullopt);
            // A refusal must not bring the file into being, nor remove it.
            EXPECT_EQ(std::filesystem::exists(world.store->fileURL()), hadFile);
            // Nothing was created, so there is no project to look at.
            continue;
        }
        ASSERT_TRUE(reported->has_value());
        EXPECT_EQ(world.notice(), testCase.notice);
        // New projects are added at the end, so the last one is the one just created; the ID check
        // below confirms it.
        const Project stored = world.store->load().projects.back();
        EXPECT_EQ(stored.id, **reported);
        EXPECT_EQ(stored.name, "Shop");
        std::vector<std::string> names;
        for (const auto& environment : world.environmentsOf(stored.id)) {
            EXPECT_EQ(environment.kind, EnvironmentKind::cloud);
            // The expected level follows from the trimmed name: \"Staging \" is stored as Staging
            // and counts as staging, while web, api and dev are development.
            EXPECT_EQ(environment.sensitivity, environment.name == "Staging"
                                                   ? EnvironmentSensitivity::staging
                                               : environment.name == "production"
                                                   ? EnvironmentSensitivity::production
                                                   : EnvironmentSensitivity::development);
            names.push_back(environment.name);
        }
        // Compared as a list, so the environments must also keep the order in which they were
        // typed.
        EXPECT_EQ(names, testCase.created);
    }
}

TEST(WorkspaceModelProjects, ALocalEnvironmentsFolderIsCheckedBeforeItsNameAndBecomesTheFolder) {
    {
        World world;
        // Both the environment's name and its folder are wrong here, so the message shows which
        // check came first. No callback is passed; the error is the only signal.
        world.model->createProject(
            "Shop", std::nullopt,
            WorkspaceModel::LocalEnvironmentRequest{" ", (world.directory / "absent").string()},
            {});
        ASSERT_TRUE(world.awaitError());
        EXPECT_NE(world.model->errorMessage(), "A local environment needs a name.");
        // Still the two seeded projects, Website and Docs.
        EXPECT_EQ(world.store->load().projects.size(), 2u);
    }
    {
        World world;
        const auto root = world.directory / "shop";
        std::filesystem::create_directories(root);
        world.model->createProject(" ", std::nullopt,
                                   WorkspaceModel::LocalEnvironmentRequest{"Laptop", root.string()},
                                   {});
        // Read without waiting: a blank project name is refused within the call, even though the
        // folder is good.
        EXPECT_EQ(world.model->errorMessage(), "A project name is required.");
    }
    // No folder, an empty one, and one with text. The first two must behave alike and take the
    // local environment's folder.
    for (const std::optional<std::string>& folder :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>(" ~/elsewhere ")}) {
        World world;
        const auto root = world.directory / "shop";
        std::filesystem::create_directories(root);
        std::optional<UUID> created;
        world.model->createProject(
            "Shop", folder, WorkspaceModel::LocalEnvironmentRequest{" Laptop ", root.string()},
            {"web"}, [&](std::optional<UUID> id) { created = id; });
        ASSERT_TRUE(serveUntil([&] { return created.has_value(); }));
        const auto stored = world.store->load().projects.back();
        const auto environments = world.environmentsOf(*created);
        // The local environment and the cloud one called web; the local one comes first.
        ASSERT_EQ(environments.size(), 2u);
        EXPECT_EQ(environments[0].name, "Laptop");
        EXPECT_EQ(environments[0].kind, EnvironmentKind::local);
        EXPECT_EQ(environments[1].name, "web");
        if (folder && !folder->empty()) {
            // A folder that was given is stored exactly as typed, with its blanks and its tilde.
            EXPECT_EQ(stored.folder, folder);
        } else {
            EXPECT_EQ(stored.folder, environments[0].rootPath);
            // The comparison above would also hold if both sides were empty, so the value itself
            // is required.
            EXPECT_TRUE(stored.folder.has_value());
        }
    }
}

TEST(WorkspaceModelProjects, AnEnvironmentIsRefusedBesideOneOfTheSameNameAndKeepsItsSensitivity) {
    World world;
    world.model->createEnvironment(world.project(1), "Production", EnvironmentKind::cloud,
                                   std::nullopt, EnvironmentSensitivity::production);
    // The next step depends on this environment being in place, so the test waits for the notice
    // before going on.
    ASSERT_TRUE(serveUntil([&] {
        return world.notice() ==
               "Added cloud environment Production to " + world.project(1).name + ".";
    }));
    // Clashes with Production after trimming and ignoring case; the message quotes the new name as
    // trimmed.
    world.model->createEnvironment(world.project(1), " production ", EnvironmentKind::cloud,
                                   std::nullopt);
    ASSERT_TRUE(world.awaitError());
    EXPECT_EQ(world.model->errorMessage(),
              world.project(1).name + " already has an environment called production.");

    std::optional<std::optional<UUID>> created;
    // The sensitivity passed in is the one that is kept. A cloud environment has no root folder,
    // so the path given here is dropped.
    world.model->createEnvironment(world.project(1), "production2", EnvironmentKind::cloud,
                                   "/ignored", EnvironmentSensitivity::staging,
                                   [&](std::optional<UUID> id) { created = id; });
    ASSERT_TRUE(serveUntil([&] { return created.has_value(); }));
    ASSERT_TRUE(created->has_value());
    // Looks at both rows, to show that adding the second did not change the first one's level.
    for (const auto& environment : world.store->load().environments) {
        if (environment.name == "Production") {
            EXPECT_EQ(environment.sensitivity, EnvironmentSensitivity::production);
        }
        if (environment.id == **created) {
            EXPECT_EQ(environment.sensitivity, EnvironmentSensitivity::staging);
            EXPECT_EQ(environment.rootPath, std::nullopt);
        }
    }

    // The refusal above left its message set, and awaitError would return on that one.
    world.model->setErrorMessage(std::nullopt);
    // A local environment needs a folder, and none is given.
    world.model->createEnvironment(world.project(1), "Laptop", EnvironmentKind::local,
                                   std::nullopt);
    ASSERT_TRUE(world.awaitError());
    // Staging from the document plus Production and production2; neither refused attempt added a
    // row.
    EXPECT_EQ(world.environmentsOf(fixedID(1)).size(), 3u);
}

TEST(WorkspaceModelProjects, RuntimeInjectionNamesAreTrimmedCheckedAndUniquePerEnvironment) {
    World world;
    // The blanks around the name are trimmed before it is checked and stored.
    world.model->authorizeRuntimeInjection(world.item(4), world.project(1), world.environment(2),
                                           " API_KEY ");
    world.settle();
    ASSERT_EQ(world.model->state().runtimeInjectionAuthorizations.size(), 1u);
    EXPECT_EQ(world.model->state().runtimeInjectionAuthorizations[0].variableName, "API_KEY");

    // Refused before anything runs.
    for (const std::string& name : std::vector<std::string>{"1KEY", "", std::string(129, 'A')}) {
        world.model->setErrorMessage(std::nullopt);
        world.model->authorizeRuntimeInjection(world.item(4), world.project(1),
                                               world.environment(2), name);
        EXPECT_EQ(world.model->errorMessage(),
                  "An environment variable name must match [A-Za-z_][A-Za-z0-9_]* and be at "
                  "most 128 bytes.");
    }

    world.model->setErrorMessage(std::nullopt);
    // Another item asks for a name already taken in this environment; a name may be authorized
    // once there, whichever item holds the value.
    world.model->authorizeRuntimeInjection(world.item(8), world.project(1), world.environment(2),
                                           "API_KEY");
    ASSERT_TRUE(world.awaitError());
    EXPECT_EQ(world.model->errorMessage(),
              "API_KEY is already authorized for runtime delivery in that environment.");

    // An environment of another project is refused; a name differing in case is accepted.
    world.model->setErrorMessage(std::nullopt);
    // Item, project and environment all exist, but environment 10 belongs to project 9, and the
    // message treats that like a missing row.
    world.model->authorizeRuntimeInjection(world.item(4), world.project(1), world.environment(10),
                                           "TOKEN");
    ASSERT_TRUE(world.awaitError());
    EXPECT_EQ(world.model->errorMessage(),
              "That vault item, project, or environment no longer exists.");
    // Case counts here, unlike in environment names: api_key and API_KEY are two variables.
    world.model->authorizeRuntimeInjection(world.item(8), world.project(1), world.environment(2),
                                           "api_key");
    world.settle();
    ASSERT_EQ(world.model->state().runtimeInjectionAuthorizations.size(), 2u);

    // A copy, because the revocation and the refresh after it change the list it came from.
    const auto first = world.model->state().runtimeInjectionAuthorizations[0];
    world.model->revokeRuntimeInjection(first);
    world.settle();
    ASSERT_EQ(world.model->state().runtimeInjectionAuthorizations.size(), 1u);
    // What remains is the second authorization, so the revocation hit the right row and not just
    // some row.
    EXPECT_EQ(world.model->state().runtimeInjectionAuthorizations[0].variableName, "api_key");
}

TEST(WorkspaceModelProjects, ASensitivityChangeOfAVanishedEnvironmentIsReported) {
    World world;
    // A change that works comes first, so the refusal below can only be due to the ID.
    world.model->setEnvironmentSensitivity(world.environment(2), EnvironmentSensitivity::staging);
    world.settle();
    EXPECT_EQ(world.environment(2).sensitivity, EnvironmentSensitivity::staging);
    // Stands in for a row the page still shows after it was deleted: everything matches but the
    // ID.
    Environment gone = world.environment(2);
    gone.id = fixedID(99);
    world.model->setEnvironmentSensitivity(gone, EnvironmentSensitivity::production);
    ASSERT_TRUE(world.awaitError());
    EXPECT_EQ(world.model->errorMessage(), "That environment no longer exists.");
}

TEST(WorkspaceModelProjects, AChecklistTickTheFileCouldNotTakeKeepsTheOldList) {
    World world;
    // A second store over the same directory, through which the test writes and reads the task
    // file without the model.
    const auto tasks = ProjectTemplateTaskStore::inDirectory(world.store->directory());
    ProjectConnectTask slot;
    slot.id = fixedID(50);
    slot.projectID = fixedID(1);
    slot.kind = ProjectConnectTask::Kind::slot;
    slot.text = "Connect GitHub";
    // Copies the slot and changes only the ID, kind and text, so the kind is what decides whether
    // a tick is taken.
    ProjectConnectTask row = slot;
    row.id = fixedID(51);
    row.kind = ProjectConnectTask::Kind::checklist;
    row.text = "Protect the main branch";
    tasks.save({slot, row});
    // The file was written behind the model's back, so the model has to be told to load it.
    world.model->refreshConnectTasks();
    ASSERT_EQ(world.model->connectTasks().size(), 2u);

    // A slot or an unknown row changes nothing.
    const auto written = std::filesystem::last_write_time(tasks.url());
    world.model->setConnectTaskDone(fixedID(50), true);
    world.model->setConnectTaskDone(fixedID(77), true);
    // An unchanged time shows that the file was not even rewritten with the same content.
    EXPECT_EQ(std::filesystem::last_write_time(tasks.url()), written);
    EXPECT_EQ(world.model->connectTasks(), (std::vector<ProjectConnectTask>{slot, row}));

    world.model->setConnectTaskDone(fixedID(51), true);
    // No wait is needed: the tick is in the model and in the file when the call returns.
    ASSERT_TRUE(world.model->connectTasks()[1].completedAt.has_value());
    EXPECT_TRUE(tasks.load()[1].completedAt.has_value());
    EXPECT_EQ(world.model->errorMessage(), std::nullopt);

    // A lock that cannot be taken (here a folder where the lock file goes) writes nothing.
    const auto lock = world.store->directory() / ProjectTemplateTaskStore::lockFileName;
    // The earlier saves may have left a lock file, and a folder cannot be created where a file of
    // that name exists.
    std::filesystem::remove(lock);
    std::filesystem::create_directory(lock);
    // Tries to take the tick back. The write fails, so both the list in memory and the file must
    // still show it.
    world.model->setConnectTaskDone(fixedID(51), false);
    EXPECT_EQ(world.model->errorMessage(), WorkspaceModel::connectTaskNotSavedMessage);
    EXPECT_TRUE(world.model->connectTasks()[1].completedAt.has_value());
    EXPECT_TRUE(tasks.load()[1].completedAt.has_value());
}

TEST(WorkspaceModelProjects, ATemplateProjectRecordsItsTasksAndSaysWhatIsLeft) {
    // The expected counts and the title are worked out from the recipe, so a change to the
    // template's contents does not break the test.
    const ProjectTemplate& recipe = ProjectTemplateCatalog::compiled().front();
    // One gives \"1 provider\"; any other count, zero included, takes an s, as in \"0 providers\".
    const auto plural = [](std::size_t n, const std::string& noun) {
        return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
    };
    {
        World world;
        std::optional<std::optional<UUID>> created;
        // The last text holds blanks only, which is refused, while the empty text used further
        // down is accepted as no folder.
        world.model->createProjectFromTemplate(recipe, std::nullopt, " Launch ", "   ",
                                               [&](std::optional<UUID> id) { created = id; });
        ASSERT_TRUE(serveUntil([&] { return created.has_value(); }));
        // The callback runs for a refusal too, with no ID, and the two seeded projects stay alone.
        EXPECT_EQ(*created, std::nullopt);
        ASSERT_TRUE(world.model->errorMessage().has_value());
        EXPECT_EQ(world.store->load().projects.size(), 2u);
    }
    World world;
    std::optional<std::optional<UUID>> created;
    world.model->createProjectFromTemplate(recipe, std::nullopt, " Launch ", "",
                                           [&](std::optional<UUID> id) { created = id; });
    ASSERT_TRUE(serveUntil([&] { return created.has_value(); }));
    ASSERT_TRUE(created->has_value());
    const Project stored = world.store->load().projects.back();
    EXPECT_EQ(stored.id, **created);
    EXPECT_EQ(stored.name, "Launch");
    EXPECT_EQ(stored.folder, std::nullopt);
    EXPECT_EQ(world.environmentsOf(stored.id).size(), recipe.environments.size());

    // GitHub is connected in the fixture, so its slot leaves no task.
    std::size_t slots = 0;
    for (const auto& slot : recipe.slots) {
        slots += slot.firstChoice == "github" ? 0 : 1;
    }
    // No selection was passed in, so the checklist is the one for the recipe's default selection.
    const std::size_t rows = recipe.checklistFor(recipe.defaultSelection()).size();
    EXPECT_EQ(world.notice(), "Created Launch with " +
                                  plural(recipe.environments.size(), "environment") + " from the " +
                                  recipe.title + " template. " + plural(slots, "provider") +
                                  " still to connect, and " + plural(rows, "checklist row") +
                                  " recorded. No provider was contacted.");
    // One task for each slot still to connect and one for each checklist row, and no others: the
    // document held no tasks before.
    EXPECT_EQ(world.model->connectTasks().size(), slots + rows);
    for (const auto& task : world.model->connectTasks()) {
        EXPECT_EQ(task.projectID, stored.id);
        EXPECT_NE(task.providerID, std::optional<std::string>("github"));
    }
}

}  // namespace workspace_model_projects_tests
}  // namespace quorvane
