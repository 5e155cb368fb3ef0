/*
 * Tests the files that hold a vault's state, one per vault in a directory for each kind. A write
 * takes the vault's lock and stores a first line that ties the JSON to its kind, vault and digest;
 * a read returns the raw text, and a separate step checks that line before giving back the JSON.
 * Writes and reads also clear temporaries left by writers that died, using the vault locks to tell
 * them from writers still at work.
 */
#include "QuorvaneCore/vaultsync/VaultStateFile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/vaultstore/VaultStoreTestSupport.hpp"
#include "QuorvaneCoreTests/vaultsync/VaultHeadTestSupport.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace vault_state_file_tests {

namespace files = platform::files;
namespace fs = std::filesystem;
using platform::UUID;
using quorvane::testing::TemporaryDirectory;
using vault_sync_detail::VaultStateFile;
using vaultstoretest::readText;
using vaultstoretest::writeText;
using vaultsynctest::vaultNumber;

// Each member is built from the one before it: the container lies in the temporary directory and
// the state files in the container. Destruction runs in reverse, so the directory goes last.
class VaultStateFileTest : public ::testing::Test {
  protected:
    TemporaryDirectory temp;
    BrokerContainer container{temp / "broker"};
    VaultStateFile chains{container, VaultContainerPath::heads, "chain", "Could not create it."};
    UUID vault = vaultNumber(1);

    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(chains.directory())) {
            found.push_back(entry.path().filename().string());
        }
        // Directory iteration has no fixed order, so the names are sorted to make the result
        // repeatable.
        std::sort(found.begin(), found.end());
        return found;
    }
};

TEST_F(VaultStateFileTest, TheFirstLineVouchesForTheKindTheVaultAndEveryByteAfterIt) {
    const std::string json = R"({"a":1})";
    {
        // Held for the write and released at the end of the block, so the reads that follow run
        // without it.
        const auto lock = chains.lock(vault);
        chains.write(vault, json);
    }
    const std::string text = readText(chains.file(vault));
    EXPECT_EQ(text, vaultsynctest::stateFileText("chain", vault, json));
    EXPECT_EQ(chains.readBytes(vault), text);
    EXPECT_EQ(chains.body(vault, text), json);
    // Only the owner may read or write the file.
    EXPECT_EQ(files::fileMode(chains.file(vault)), 0600u);

    // Never written to. It exists to check the chain file's text as another kind, where the digest
    // is right but the kind on the first line is not.
    const VaultStateFile fences{container, VaultContainerPath::fence, "fence", "x"};
    EXPECT_EQ(chains.body(vaultNumber(2), text), std::nullopt) << "another vault's file";
    EXPECT_EQ(fences.body(vault, text), std::nullopt) << "another kind's file";
    EXPECT_EQ(chains.body(vault, text.substr(0, text.find('\n'))), std::nullopt) << "no content";
    std::string spaced = text;
    spaced.insert(spaced.find('\n'), " ");
    EXPECT_EQ(chains.body(vault, spaced), std::nullopt) << "the line is read exactly";

    // Written before files had the line: the JSON as it is, for the store to judge.
    EXPECT_EQ(chains.body(vault, json), json);
    // A vault with no file reads as no value, not as an error.
    EXPECT_EQ(chains.readBytes(vaultNumber(3)), std::nullopt);
}

// What killed writers leave goes at the next write or read of the directory, as far as
// it is theirs: never a temporary of a writer still holding its vault's lock, nor a name
// that is no temporary of this kind.
TEST_F(VaultStateFileTest, TheTemporariesOfDeadWritersGoAndNoOneElses) {
    const UUID busy = vaultNumber(2);
    const UUID idle = vaultNumber(3);
    // The owner's lower-case id in the name tells the sweep whose lock to look at before removing
    // the file.
    const auto temporaryOf = [](const UUID& owner) {
        return "chain-" + owner.lowercased() + "-" + UUID::random().toString() + ".tmp";
    };
    const std::string own = temporaryOf(vault);
    const std::string ofBusy = temporaryOf(busy);
    const std::string ofIdle = temporaryOf(idle);
    // Names no vault, so there is no lock to consult, and it is swept as well.
    const std::string ofAnEarlierBuild = "chain-" + UUID::random().toString() + ".tmp";
    // Each of these misses the pattern in one way: no id, another kind, a set-aside file and not a
    // temporary, and a vault written in upper case. The match has to be this strict, because
    // whatever it accepts is deleted.
    const std::vector<std::string> others = {
        "chain-notes.tmp", "fence-" + UUID::random().toString() + ".tmp",
        vault.lowercased() + ".json.unreadable-" + UUID::random().toString(),
        "chain-" + vault.toString() + "-" + UUID::random().toString() + ".tmp"};
    for (const auto& name : std::vector<std::string>{own, ofBusy, ofIdle, ofAnEarlierBuild}) {
        writeText(chains.directory() / name, "left behind");
    }
    for (const auto& name : others) {
        writeText(chains.directory() / name, "not ours");
    }

    // Plays a second writer by holding the other vault's lock file directly. It is optional so
    // that the lock can be dropped halfway through the test.
    std::optional<files::FileLock> busyWriter;
    busyWriter.emplace(chains.directory() / (busy.lowercased() + ".lock"));
    {
        const auto lock = chains.lock(vault);
        chains.write(vault, "{}");
    }
    auto left = names();
    // The writing vault's own leftover goes although its lock is held at that moment, because the
    // holder is the writer doing the sweep.
    for (const auto& name : {own, ofIdle, ofAnEarlierBuild}) {
        EXPECT_EQ(std::count(left.begin(), left.end(), name), 0) << name;
    }
    EXPECT_EQ(std::count(left.begin(), left.end(), ofBusy), 1) << "its writer is alive";
    for (const auto& name : others) {
        EXPECT_EQ(std::count(left.begin(), left.end(), name), 1) << name;
    }

    // With the lock gone the same file counts as abandoned, and a read is enough to remove it.
    busyWriter.reset();
    EXPECT_TRUE(chains.readBytes(vault)) << "a read sweeps too";
    left = names();
    EXPECT_EQ(std::count(left.begin(), left.end(), ofBusy), 0);
    for (const auto& name : others) {
        EXPECT_EQ(std::count(left.begin(), left.end(), name), 1) << name;
    }
}

// A plain file sits where the container directory belongs, so the lock file cannot be made. The
// caller sees the store's own error with the message given to the constructor, not a raw file
// system error.
TEST_F(VaultStateFileTest, ALockThatCannotBeMadeIsTheCreateFileError) {
    writeText(temp / "broker", "a file where the container should be");
    EXPECT_EQ(quorvane::testing::thrownBy<VaultCipherStoreError>([&] { chains.lock(vault); }),
              VaultCipherStoreError::storage("Could not create it."));
}

}  // namespace vault_state_file_tests
}  // namespace quorvane
