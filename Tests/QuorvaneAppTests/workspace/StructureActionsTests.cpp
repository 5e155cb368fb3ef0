/*
 * Drives StructureActions against a metadata store in a temporary directory, and checks both the
 * outcome it reports and what is left on disk. Each test builds a World, sets up its input, starts
 * an action and then reloads the store or reads a file's bytes. Duplications report through a
 * completion that may come later, so they go through World::await, which serves the application
 * until an outcome is there. Exports are called directly and their outcome is read as soon as the
 * call returns. An export takes its destination from the panel, so the answer has to be queued
 * before the call.
 */
#include "QuorvaneWindow/workspace/StructureActions.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneCore/vault/VaultOrganization.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace structure_actions_tests {

using approvaltest::offscreenApplication;
using approvaltest::serveUntil;
using Outcome = StructureActions::Outcome;

// Binary mode keeps the bytes as they are on disk, so two results can be compared byte for byte. A
// file that cannot be opened gives an empty string, not an error.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A store in a temporary directory, with the runner and a panel a test answers.
struct World {
    // Members are built in this order and destroyed in reverse: the store needs the directory's
    // path, and the actions take the store, runner, panel and clock declared before them.
    testing::TemporaryDirectory directory;
    MetadataStore store{directory / "metadata"};
    desktop::Background background{2};
    desktop::ScriptedFilePanel panel;
    // 18,250 days after Date{}, the creation date the test gives its own project, so a copy
    // stamped by this clock can be told from its source.
    platform::ManualClock clock{platform::Date{} + std::chrono::hours(24 * 365 * 50)};
    StructureActions actions{store, background, panel, clock};

    World() { offscreenApplication(); }

    // The completion writes to a local of this function, so it must not run after the return. If
    // serveUntil gives up, the expectation records a failure and the result is empty.
    std::optional<Outcome> await(const std::function<void(StructureActions::Completion)>& start) {
        std::optional<Outcome> outcome;
        start([&](const Outcome& ended) { outcome = ended; });
        EXPECT_TRUE(serveUntil([&] { return outcome.has_value(); }));
        return outcome;
    }
};

TEST(StructureActions, DuplicatingAProjectSavesTheCopyInTheStore) {
    World world;
    const UUID project = UUID::random();
    world.store.update([&](QuorvaneMetadata& document) {
        document.projects.push_back(Project{project, "Alpha", "Clients", platform::Date{}});
        document.environments.emplace_back(UUID::random(), project, "Production",
                                           EnvironmentKind::cloud, std::nullopt,
                                           EnvironmentSensitivity::production, platform::Date{});
    });

    // The same source is duplicated twice. The second run finds "Alpha copy" taken by the first
    // and has to move on to "Alpha copy 2".
    for (const std::string expected : {"Alpha copy", "Alpha copy 2"}) {
        const auto outcome =
            world.await([&](auto done) { world.actions.duplicateProject(project, done); });
        ASSERT_TRUE(outcome.has_value());
        EXPECT_TRUE(outcome->succeeded);
        EXPECT_EQ(outcome->message, StructureActions::projectDuplicated);
        EXPECT_EQ(world.store.load().projects.back().name, expected);
    }
    const QuorvaneMetadata saved = world.store.load();
    EXPECT_EQ(saved.projects.back().createdAt, world.clock.now());
    // One environment from the source and one for each of the two copies: 1 + 1 + 1 = 3.
    EXPECT_EQ(saved.environments.size(), 3u);
}

TEST(StructureActions, AFailedDuplicationLeavesTheStoredDocumentByteIdentical) {
    World world;
    const UUID top = UUID::random();
    world.store.update([&](QuorvaneMetadata& document) {
        // Relies on a store that was never written already offering a document with a vault in it.
        const UUID vault = document.vaults.front().id;
        VaultOrganization::createFolder(vault, std::nullopt, "Top", top, document);
        VaultOrganization::createFolder(vault, top, "Fine", UUID::random(), document);
        // A stored child whose name the folder rules no longer accept: recreating it fails
        // only after the copy and its first child were made.
        document.folders.emplace_back(UUID::random(), vault, top, "Tab\there", 5);
    });
    // Top, Fine and the tab-named child must all survive saving and loading; without the odd child
    // the first case below would have nothing to fail on.
    ASSERT_EQ(world.store.load().folders.size(), 3u);
    const std::string before = fileText(world.store.fileURL());

    struct Case {
        std::string why;
        UUID folder;
    };
    for (const Case& entry :
         {Case{"a child refused", top}, Case{"no such folder", UUID::random()}}) {
        const auto outcome =
            world.await([&](auto done) { world.actions.duplicateFolder(entry.folder, done); });
        ASSERT_TRUE(outcome.has_value()) << entry.why;
        EXPECT_FALSE(outcome->succeeded) << entry.why;
        EXPECT_FALSE(outcome->message.empty()) << entry.why;
        // Comparing bytes also catches a rewrite that would load as an equal document.
        EXPECT_EQ(fileText(world.store.fileURL()), before) << entry.why;
    }
    const auto missing =
        world.await([&](auto done) { world.actions.duplicateFolder(UUID::random(), done); });
    // The loop above only asks for some message; the exact sentence for an unknown folder is
    // pinned here.
    EXPECT_EQ(missing->message, "The folder no longer exists.");

    // The same tree without the odd child is copied whole.
    world.store.update([&](QuorvaneMetadata& document) {
        std::erase_if(document.folders,
                      [](const Folder& folder) { return folder.name == "Tab\there"; });
    });
    const auto copied = world.await([&](auto done) { world.actions.duplicateFolder(top, done); });
    EXPECT_TRUE(copied->succeeded);
    EXPECT_EQ(copied->message, StructureActions::folderDuplicated);
    const QuorvaneMetadata saved = world.store.load();
    // Two folders are left after the erase and the copy adds two, appended in order: the copied
    // top at index 2, then its child at index 3.
    ASSERT_EQ(saved.folders.size(), 4u);
    EXPECT_EQ(saved.folders[2].name, "Top copy");
    EXPECT_EQ(saved.folders[3].name, "Fine");
    // The child keeps its own name but must hang under the new folder, not under the original Top.
    EXPECT_EQ(saved.folders[3].parentID, saved.folders[2].id);
}

TEST(StructureActions, ExportAsksThroughTheSavePanelAndWritesNamesOnly) {
    World world;
    NavigationStructure structure;
    structure.name = "Website";
    structure.environments = {{"Production", "cloud", "production"}};
    const std::filesystem::path chosen = world.directory / "chosen.json";

    // Cancelled: nothing is written and nothing reported.
    world.panel.answers.push_back(std::nullopt);
    bool called = false;
    world.actions.exportStructure(structure, nullptr, [&](const Outcome&) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_FALSE(std::filesystem::exists(chosen));
    ASSERT_EQ(world.panel.requests.size(), 1u);
    const desktop::FilePanelRequest& request = world.panel.requests.front();
    EXPECT_EQ(request.kind, desktop::FilePanelRequest::Kind::save);
    EXPECT_EQ(request.title, QStringLiteral("Export structure only"));
    EXPECT_EQ(request.proposedName, QStringLiteral("Quorvane-structure.json"));
    EXPECT_EQ(request.message,
              QStringLiteral("Names and structure only. No secrets, connections, bindings, "
                             "grants or local folder paths are included."));
    EXPECT_EQ(request.filters, QStringList{QStringLiteral("JSON (*.json)")});

    // Chosen over an existing file: replaced whole with the structure's text.
    { std::ofstream(chosen) << "older contents that are longer than the new ones, surely"; }
    world.panel.answers.push_back(chosen);
    std::optional<Outcome> outcome;
    world.actions.exportStructure(structure, nullptr,
                                  [&](const Outcome& ended) { outcome = ended; });
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->succeeded);
    EXPECT_EQ(outcome->message, StructureActions::exported);
    EXPECT_EQ(fileText(chosen), structure.encoded());
    // Checked apart from encoded(), so a change of the format tag fails here even though the file
    // still matches the encoder.
    EXPECT_EQ(nlohmann::json::parse(fileText(chosen))["format"], "quorvane-structure-v1");

    // An unwritable destination reports the export's sentence.
    world.panel.answers.push_back(world.directory / "missing" / "structure.json");
    // Clears the earlier success, so that the check below can only pass on an outcome from this
    // export. The "missing" directory is never created, which is what makes the write fail.
    outcome.reset();
    world.actions.exportStructure(structure, nullptr,
                                  [&](const Outcome& ended) { outcome = ended; });
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->succeeded);
    EXPECT_EQ(outcome->message, StructureActions::exportFailed);
}

}  // namespace structure_actions_tests
}  // namespace quorvane
