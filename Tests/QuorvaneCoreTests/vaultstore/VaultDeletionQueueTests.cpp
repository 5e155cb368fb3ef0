/*
 * Drives the queue of locally hidden records through real files in a temporary directory, with a
 * scripted owner confirmation and a clock that moves on request. The fixture's hide() adds entries
 * and wireIDs() reads their order back from the queue, so the tests can compare return values,
 * file text and the prompts the owner saw. Hiding, restoring and listing are covered first on
 * intact files. Damaged files, refused confirmations and failed writes follow, where what matters
 * is which bytes remain on disk afterwards.
 */
#include "QuorvaneCore/vaultstore/VaultDeletionQueue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/vaultstore/VaultStoreTestSupport.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace vault_deletion_queue_tests {

using platform::UUID;
using quorvane::testing::TemporaryDirectory;
using vaultstoretest::fixedID;
using vaultstoretest::ManualMonotonicClock;
using vaultstoretest::modeOf;
using vaultstoretest::readText;
using vaultstoretest::ScriptedPresence;
using vaultstoretest::writeText;
namespace fs = std::filesystem;

const std::string wireA = "0123456789abcdef0123456789abcdef";
const std::string wireB = "fedcba9876543210fedcba9876543210";

using quorvane::testing::thrownBy;

class VaultDeletionQueueTest : public ::testing::Test {
  protected:
    // The fault hook is set through a free function and outlives the fixture, so it is cleared
    // here too. A test that ends early would otherwise leave its fault active for the next one.
    void TearDown() override { platform::files::setReplaceFaultHook(nullptr); }

    // The second number is ten times the revision, so the default call stores 4 and 40 and a
    // mix-up of the two would show. The record identifier is the same for each call: entries
    // differ by wire identifier alone, and hiding wireB does not replace wireA.
    VaultDeletionQueueEntry hide(const std::string& wireID, std::int64_t revision = 4) {
        return queue.enqueueLocalDeletion(vault, VaultRecordSubject::item(fixedID(20)), wireID,
                                          revision, revision * 10);
    }
    std::vector<std::string> wireIDs() {
        std::vector<std::string> ids;
        for (const auto& entry : queue.entries(vault)) {
            ids.push_back(entry.wireID);
        }
        return ids;
    }

    // Members are built in the order written: the container needs the directory's path, and the
    // queue needs the container, owner and clock. Destruction runs backwards, so the directory
    // outlasts the queue that writes into it.
    TemporaryDirectory temp;
    BrokerContainer container = BrokerContainer::inMetadataDirectory(temp.path());
    // The queue shares this object and the clock with the fixture, which lets a test script
    // answers or move time after the queue has been built.
    std::shared_ptr<ScriptedPresence> owner = std::make_shared<ScriptedPresence>();
    std::shared_ptr<ManualMonotonicClock> clock = std::make_shared<ManualMonotonicClock>(1234.5);
    VaultDeletionQueue queue{container, owner, clock};
    const UUID vault = fixedID(1);
};

TEST_F(VaultDeletionQueueTest, HidingWritesOneExactFilePerVault) {
    const auto entry = hide(wireA);
    EXPECT_EQ(entry, (VaultDeletionQueueEntry{vault, VaultRecordKind::item,
                                              fixedID(20).lowercased(), wireA, 4, 40, 1234.5}));
    EXPECT_TRUE(owner->reasons().empty()) << "hiding asks nothing";
    EXPECT_EQ(queue.file(vault).filename(), vault.lowercased() + ".json");
    // The whole text is compared, so key order (alphabetical), the lack of spaces and number
    // formatting are all part of the expected format. The record identifier is lowercased, while
    // the vault identifier is written as toString() gives it.
    EXPECT_EQ(readText(queue.file(vault)),
              R"([{"lamportAtQueueing":40,"queuedAtMonotonic":1234.5,"recordID":")" +
                  fixedID(20).lowercased() + R"(","recordKind":"item","revisionAtQueueing":4,)" +
                  R"("vaultID":")" + vault.toString() + R"(","wireID":")" + wireA + R"("}])");
    EXPECT_EQ(modeOf(queue.root()), 0700);
    EXPECT_EQ(modeOf(queue.file(vault)), 0600);
    EXPECT_EQ(modeOf(container.root()), 0700);

    // The vault identifier is read in either case.
    std::string text = readText(queue.file(vault));
    // 36 is the length of a UUID in text form, hyphens included, so the replacement swaps exactly
    // the identifier and leaves the quotes around it.
    const auto at = text.find(vault.toString());
    text.replace(at, 36, vault.lowercased());
    writeText(queue.file(vault), text);
    EXPECT_EQ(queue.entries(vault), std::vector<VaultDeletionQueueEntry>{entry});
}

TEST_F(VaultDeletionQueueTest, HidingAgainMovesTheEntryToTheEndWithFreshValues) {
    EXPECT_FALSE(queue.isSuppressed(vault, wireA));
    hide(wireA, 1);
    hide(wireB, 2);
    clock->advance(5);
    hide(wireA, 3);
    // Queued were A at revision 1, B at 2, then A again at 3. The second A replaces the first
    // instead of joining it, which leaves B, A and a count of 2.
    EXPECT_EQ(wireIDs(), (std::vector<std::string>{wireB, wireA}));
    EXPECT_EQ(queue.entries(vault).back().revisionAtQueueing, 3);
    // The clock started at 1234.5 and moved by 5. Both values are exact in binary floating point,
    // so plain equality works.
    EXPECT_EQ(queue.entries(vault).back().queuedAtMonotonic, 1239.5);
    EXPECT_EQ(queue.count(vault), 2);
    EXPECT_TRUE(queue.isSuppressed(vault, wireA));
    EXPECT_EQ(queue.count(fixedID(2)), 0) << "queues are per vault";
}

TEST_F(VaultDeletionQueueTest, RestoringOneAsksAndRemovesTheFileWithTheLastEntry) {
    hide(wireA);
    hide(wireB);
    EXPECT_EQ(queue.restoreLocalDeletion(vault, wireA), 1);
    EXPECT_FALSE(queue.isSuppressed(vault, wireA));
    EXPECT_EQ(queue.restoreLocalDeletion(vault, wireB), 1);
    // An emptied queue is represented by no file at all, not by an empty array.
    EXPECT_FALSE(fs::exists(queue.file(vault)));
    EXPECT_TRUE(fs::exists(queue.root())) << "the directory stays";
    EXPECT_EQ(queue.count(vault), 0);
    EXPECT_EQ(owner->reasons(),
              std::vector<std::string>(2, "Un-hide 1 record deleted on this computer only?"));
    for (const auto& presence : owner->handedOut()) {
        EXPECT_FALSE(presence->isValid()) << "a confirmation ends at once";
    }

    // The queue is already empty here, yet the call still reaches the owner before it finds
    // nothing to restore, hence the third prompt.
    const auto refusal =
        thrownBy<VaultDeletionQueueRefusal>([&] { queue.restoreLocalDeletion(vault, wireA); });
    EXPECT_EQ(refusal, VaultDeletionQueueRefusal::notQueued(wireA));
    EXPECT_EQ(refusal.errorDescription(), "That record is not hidden on this computer.");
    EXPECT_EQ(owner->reasons().size(), 3u) << "the owner is asked before the refusal";
}

TEST_F(VaultDeletionQueueTest, RestoringAllAsksWithTheCountAndItsNounsNumber) {
    // Even an empty queue leads to a prompt, which is why the expected reasons begin with 0
    // records.
    EXPECT_EQ(queue.restoreAllLocalDeletions(vault), 0);
    hide(wireA);
    EXPECT_EQ(queue.restoreAllLocalDeletions(vault), 1);
    hide(wireA);
    hide(wireB);
    EXPECT_EQ(queue.restoreAllLocalDeletions(vault), 2);
    EXPECT_EQ(owner->reasons(),
              (std::vector<std::string>{"Un-hide 0 records deleted on this computer only?",
                                        "Un-hide 1 record deleted on this computer only?",
                                        "Un-hide 2 records deleted on this computer only?"}));
    EXPECT_FALSE(fs::exists(queue.file(vault)));
}

TEST_F(VaultDeletionQueueTest, ARecordHiddenWhileTheOwnerIsAskedStaysHidden) {
    hide(wireA);
    // The callback runs inside restoreAllLocalDeletions, while the owner is being asked. The
    // restore must therefore accept a new entry in the meantime and remove just what the prompt
    // counted: A goes, B stays, and the result is 1.
    owner->onEvaluate = [&](const std::string&) { hide(wireB); };
    EXPECT_EQ(queue.restoreAllLocalDeletions(vault), 1);
    EXPECT_EQ(wireIDs(), std::vector<std::string>{wireB});
}

TEST_F(VaultDeletionQueueTest, ARefusedOwnerLeavesTheFileByteForByte) {
    hide(wireA);
    hide(wireB);
    const std::string before = readText(queue.file(vault));
    // One refusal is scripted for each of the two restore calls below.
    owner->refuseNext();
    owner->refuseNext();
    const auto denied = VaultDeletionQueueRefusal::presenceDenied();
    EXPECT_EQ(
        thrownBy<VaultDeletionQueueRefusal>([&] { queue.restoreLocalDeletion(vault, wireA); }),
        denied);
    EXPECT_EQ(thrownBy<VaultDeletionQueueRefusal>([&] { queue.restoreAllLocalDeletions(vault); }),
              denied);
    EXPECT_EQ(denied.errorDescription(),
              "Quorvane could not confirm it is you, so nothing was restored.");
    EXPECT_EQ(readText(queue.file(vault)), before);
}

TEST_F(VaultDeletionQueueTest, AnUndecodableFileReadsAsEmptyAndIsSetAsideRatherThanOverwritten) {
    hide(wireA);
    const std::string valid = readText(queue.file(vault));
    std::string unknownKind = valid;
    // Six characters cover the word item with its two quotes. The result is still well-formed
    // JSON, but its record kind is not a known one.
    unknownKind.replace(unknownKind.find("\"item\""), 6, "\"shard\"");
    std::string noWireID = R"([{"lamportAtQueueing":1,"queuedAtMonotonic":1,"recordID":"r",)"
                           R"("recordKind":"item","revisionAtQueueing":1,"vaultID":")" +
                           vault.toString() + R"("}])";
    // The four cases are text that is not JSON, an object in place of the array, an unknown record
    // kind, and an entry lacking its wire identifier.
    for (const std::string& damaged :
         {std::string("not json"), std::string("{}"), unknownKind, noWireID}) {
        writeText(queue.file(vault), damaged);
        EXPECT_EQ(queue.count(vault), 0) << damaged;
        EXPECT_FALSE(queue.isSuppressed(vault, wireA));
        EXPECT_TRUE(
            queue
                .listLocalDeletions(vault,
                                    [](const auto&) {
                                        // This resolver names anything it is given, so an empty
                                        // list can only come from the file having yielded no
                                        // entries.
                                        return VaultDeletionQueue::Resolved{"l", "t", std::nullopt};
                                    })
                .empty());

        // Reading tolerates the damage, but a change does not: the call throws, moves the file
        // aside and does not queue wireB.
        const auto reported = thrownBy<VaultCipherStoreError>([&] { hide(wireB); });
        EXPECT_EQ(reported.errorCase(), VaultCipherStoreError::Case::storage);
        EXPECT_FALSE(fs::exists(queue.file(vault)));
        std::vector<fs::path> aside;
        for (const auto& entry : fs::directory_iterator(queue.root())) {
            aside.push_back(entry.path());
        }
        // The later checks index the first element, so a wrong count has to stop the test here.
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_NE(reported.errorDescription().find(aside[0].filename().string()), std::string::npos)
            << reported.errorDescription();
        EXPECT_EQ(readText(aside[0]), damaged) << "the entries are kept as they were";
        // Removed so that the next round again finds a single file in the directory.
        fs::remove(aside[0]);

        hide(wireB);
        EXPECT_EQ(wireIDs(), std::vector<std::string>{wireB}) << "the next change starts anew";
        fs::remove(queue.file(vault));
    }

    // Restoring everything from a file that cannot be decoded takes nothing away either.
    writeText(queue.file(vault), unknownKind);
    // The error comes before any prompt, so the owner is not asked to confirm a restore that
    // cannot happen.
    EXPECT_THROW(queue.restoreAllLocalDeletions(vault), VaultCipherStoreError);
    EXPECT_TRUE(owner->reasons().empty());
}

TEST_F(VaultDeletionQueueTest, TheListLeavesOutWhatTheResolverCannotName) {
    hide(wireA);
    hide(wireB);
    hide("00000000000000000000000000000000");
    // The resolver returns nothing for wireB, which drops that row. The others keep queue order
    // and take their label from the first two characters, giving 01 and 00.
    const auto rows = queue.listLocalDeletions(
        vault,
        [&](const VaultDeletionQueueEntry& entry) -> std::optional<VaultDeletionQueue::Resolved> {
            if (entry.wireID == wireB) {
                return std::nullopt;
            }
            return VaultDeletionQueue::Resolved{"label " + entry.wireID.substr(0, 2), "login",
                                                fixedID(30)};
        });
    EXPECT_EQ(rows,
              (std::vector<VaultDeletionQueueProjection>{
                  {wireA, "label 01", "login", fixedID(30), 1234.5},
                  {"00000000000000000000000000000000", "label 00", "login", fixedID(30), 1234.5}}));
    EXPECT_EQ(queue.count(vault), 3) << "unresolved entries stay queued";
}

TEST_F(VaultDeletionQueueTest, AFailedWriteLeavesTheFormerFile) {
    hide(wireA);
    const std::string before = readText(queue.file(vault));
    // A hook that returns false makes that step fail. Here creating the temporary file fails, and
    // further down the rename does; the first surfaces as a storage error with its own message,
    // the second as the platform's FileError.
    platform::files::setReplaceFaultHook([](platform::files::ReplaceStep step) {
        return step != platform::files::ReplaceStep::createTemporary;
    });
    EXPECT_EQ(thrownBy<VaultCipherStoreError>([&] { hide(wireB); }),
              VaultCipherStoreError::storage("Could not create the deletion queue file."));
    platform::files::setReplaceFaultHook([](platform::files::ReplaceStep step) {
        return step != platform::files::ReplaceStep::rename;
    });
    EXPECT_THROW(hide(wireB), platform::FileError);
    platform::files::setReplaceFaultHook(nullptr);
    // The new text goes to a temporary file that replaces the old one by renaming, so a failure at
    // either step leaves the entry for wireA as it was.
    EXPECT_EQ(readText(queue.file(vault)), before);
}

TEST(VaultDeletionQueueNoticeTest, Texts) {
    EXPECT_EQ(VaultDeletionQueueNotice::vaultSurface(1), "1 item deleted on this computer only");
    EXPECT_EQ(VaultDeletionQueueNotice::vaultSurface(2), "2 items deleted on this computer only");
    // The dash is U+2014, so a plain hyphen in the notice would not match.
    EXPECT_EQ(VaultDeletionQueueNotice::macOSSuppressed,
              "deleted on this computer only \u2014 deletions do not yet sync to your other devices");
}

}  // namespace vault_deletion_queue_tests
}  // namespace quorvane
