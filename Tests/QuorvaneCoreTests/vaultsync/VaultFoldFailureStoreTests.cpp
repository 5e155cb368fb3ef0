/*
 * Checks a store that keeps one file of markers per vault, with at most one marker per wire ID,
 * sorted by that ID. Vault and folder markers make the vault count as folded, while the item and
 * tomb markers used here count as records waiting for a readable copy. Recording adds or replaces
 * a marker by renaming a new file into place, and clearing the last marker deletes the file. The
 * tests compare the store's answers with the text, modes and names on disk, each in a temporary
 * container of its own.
 */
#include "QuorvaneCore/vaultsync/VaultFoldFailureStore.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/vaultstore/VaultStoreTestSupport.hpp"
#include "QuorvaneCoreTests/vaultsync/VaultHeadTestSupport.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace vault_fold_failure_store_tests {

namespace files = platform::files;
using quorvane::testing::TemporaryDirectory;
using quorvane::testing::thrownBy;
using vaultstoretest::modeOf;
using vaultstoretest::readText;
using vaultstoretest::writeText;
using vaultsynctest::vaultNumber;

class VaultFoldFailureStoreChangeTest : public ::testing::Test {
  protected:
    TemporaryDirectory temp;
    BrokerContainer container{temp / "broker"};
    VaultFoldFailureStore store{container};
    platform::UUID vault = vaultNumber(30);

    // The wire ID is one character repeated 32 times, so markers sort by that character and two
    // calls with the same one name the same record.
    VaultFoldMarker marker(char wire, std::int64_t revision, VaultRecordKind kind) const {
        return {vault, std::string(32, wire), revision, kind};
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(store.root())) {
            // The vault's lock file is the store's own, beside what it keeps.
            if (entry.path().extension() != ".lock") {
                names.push_back(entry.path().filename().string());
            }
        }
        // Directory order is unspecified; sorted, a live file comes before its set-aside copy,
        // whose name only adds a suffix.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Two stores over one container (as the desktop's broker and an --mcp server's hold)
// take the vault's lock file around each change, so neither writes over the other's.
TEST_F(VaultFoldFailureStoreChangeTest, TwoStoresOverOneContainerLoseNoChange) {
    VaultFoldFailureStore other{container};
    // Each call records 40 wire IDs. The ranges 0 to 39 and 1000 to 1039 do not overlap, so both
    // threads together must leave 80 markers; a change read and written back without the lock
    // could drop some of the other store's.
    auto recordFrom = [&](VaultFoldFailureStore& target, int first) {
        for (int i = first; i < first + 40; ++i) {
            char text[33];
            // Pads to 32 hexadecimal digits, which with the terminator fill the buffer exactly.
            std::snprintf(text, sizeof text, "%032x", i);
            target.record({vault, text, 1, VaultRecordKind::item});
        }
    };
    std::thread one([&] { recordFrom(store, 0); });
    std::thread two([&] { recordFrom(other, 1000); });
    one.join();
    two.join();
    EXPECT_EQ(store.markers(vault).size(), 80u);
}

TEST_F(VaultFoldFailureStoreChangeTest, OneSortedMarkerPerRecord) {
    EXPECT_TRUE(store.markers(vault).empty());
    EXPECT_FALSE(store.isFolded(vault));
    EXPECT_EQ(store.recordsWaitingForAReadableCopy(vault), 0);

    // Recorded as b then a, yet the file below lists a first: the order comes from the wire ID,
    // not from the time of recording.
    store.record(marker('b', 1, VaultRecordKind::item));
    store.record(marker('a', 2, VaultRecordKind::tomb));
    EXPECT_EQ(readText(store.file(vault)),
              vaultsynctest::stateFileText(
                  "marker", vault,
                  "[{\"recordKind\":\"tomb\",\"revision\":2,\"vaultID\":\"" + vault.toString() +
                      "\",\"wireID\":\"" + std::string(32, 'a') +
                      "\"},{\"recordKind\":\"item\",\"revision\":1,\"vaultID\":\"" +
                      vault.toString() + "\",\"wireID\":\"" + std::string(32, 'b') + "\"}]"));
    EXPECT_EQ(modeOf(store.root()), 0700);
    EXPECT_EQ(modeOf(store.file(vault)), 0600);
    EXPECT_EQ(store.recordsWaitingForAReadableCopy(vault), 2);
    EXPECT_FALSE(store.isFolded(vault));

    // The same wire ID replaces the item marker at revision 1 instead of adding a third. As a
    // folder it folds the vault and leaves the waiting count, which drops from 2 to 1 with just
    // the tomb left.
    store.record(marker('b', 5, VaultRecordKind::folder));
    EXPECT_EQ(store.markers(vault), (std::vector<VaultFoldMarker>{marker('a', 2, VaultRecordKind::tomb),
                                                                  marker('b', 5, VaultRecordKind::folder)}));
    EXPECT_TRUE(store.isFolded(vault));
    EXPECT_TRUE(store.isFoldedSynchronously(vault));
    EXPECT_EQ(store.recordsWaitingForAReadableCopy(vault), 1);

    // A record marked so already is not written again: every write renames a new file in.
    const auto fileNumber = [&] {
        struct stat info {};
        EXPECT_EQ(::stat(store.file(vault).c_str(), &info), 0);
        // The inode number tells a rewrite from an untouched file. The new file exists beside the
        // old one until the rename, so the two cannot share a number.
        return info.st_ino;
    };
    const auto written = fileNumber();
    store.record(marker('b', 5, VaultRecordKind::folder));
    EXPECT_EQ(fileNumber(), written);
    // A different revision alone is enough to make the marker a new one and the file be written
    // again.
    store.record(marker('b', 6, VaultRecordKind::folder));
    EXPECT_NE(fileNumber(), written);
    store.record(marker('b', 5, VaultRecordKind::folder));

    const auto before = readText(store.file(vault));
    // No marker has this wire ID, so the file keeps its text.
    store.clear(vault, std::string(32, 'c'));
    EXPECT_EQ(readText(store.file(vault)), before);
    store.clear(vault, std::string(32, 'a'));
    store.clear(vault, std::string(32, 'b'));
    EXPECT_FALSE(std::filesystem::exists(store.file(vault))) << "the last marker takes the file";
    // This vault never had a file; clearing it must pass without an error.
    store.clear(vaultNumber(31), std::string(32, 'a'));
}

TEST_F(VaultFoldFailureStoreChangeTest, BlocksOnlyForVaultAndFolderRecords) {
    // Goes through allCases(), so a kind added later is expected not to block until it is named
    // here.
    for (auto kind : VaultRecordKind::allCases()) {
        const bool blocks = kind == VaultRecordKind::vault || kind == VaultRecordKind::folder;
        EXPECT_EQ(marker('a', 1, kind).blocksVault(), blocks) << kind.rawValue();
    }
}

TEST_F(VaultFoldFailureStoreChangeTest, ABadFileReadsAsNoneAndIsSetAsideWhenReplaced) {
    // The second text is well-formed JSON with an unknown record kind. One such entry makes the
    // file read as holding no markers.
    for (const std::string& bad :
         {std::string("not json"),
          "[{\"recordKind\":\"folio\",\"revision\":1,\"vaultID\":\"" + vault.toString() +
              "\",\"wireID\":\"w\"}]"}) {
        // Clears what the previous round left, so the count of two names below covers this round
        // alone.
        std::filesystem::remove_all(temp / "broker");
        writeText(store.file(vault), bad);
        EXPECT_TRUE(store.markers(vault).empty());
        EXPECT_FALSE(store.isFolded(vault));
        // Reading left the bad file in place; this write moves it aside with its bytes intact and
        // starts a new file holding just this marker.
        store.record(marker('a', 1, VaultRecordKind::vault));
        EXPECT_EQ(store.markers(vault), std::vector<VaultFoldMarker>{marker('a', 1, VaultRecordKind::vault)});
        const auto names = entries();
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(readText(store.root() / names[1]), bad);
        EXPECT_EQ(names[1].rfind(names[0] + ".unreadable-", 0), 0u);
    }
}

TEST_F(VaultFoldFailureStoreChangeTest, AnUpperCaseFileNameIsNotFound) {
    // Written under toString() rather than the name store.file(vault) gives, so markers() must not
    // pick it up.
    writeText(store.root() / (vault.toString() + ".json"),
              "[{\"recordKind\":\"vault\",\"revision\":1,\"vaultID\":\"" + vault.toString() +
                  "\",\"wireID\":\"w\"}]");
    EXPECT_TRUE(store.markers(vault).empty());
}

TEST_F(VaultFoldFailureStoreChangeTest, ARefusedTemporaryFileKeepsTheOldMarkers) {
    store.record(marker('a', 1, VaultRecordKind::item));
    const auto before = readText(store.file(vault));
    // Fails the write at its first step, the creation of the temporary. The marker recorded above
    // gives the test an existing file whose text must survive.
    files::setReplaceFaultHook(
        [](files::ReplaceStep step) { return step != files::ReplaceStep::createTemporary; });
    const auto error =
        thrownBy<VaultCipherStoreError>([&] { store.record(marker('b', 1, VaultRecordKind::item)); });
    // Reset for the whole process, or later writes in this test binary would fail too.
    files::setReplaceFaultHook(nullptr);
    EXPECT_EQ(error, VaultCipherStoreError::storage("Could not create a fold marker."));
    EXPECT_EQ(readText(store.file(vault)), before);
}

}  // namespace vault_fold_failure_store_tests
}  // namespace quorvane
