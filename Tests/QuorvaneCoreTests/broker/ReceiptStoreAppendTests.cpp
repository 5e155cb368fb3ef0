// The append path of the durable receipt log: files and modes, the skip of repeated
// terminal receipts, the write loop, rollback and the injected faults.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/broker/ReceiptStoreTestSupport.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "Support/ProcessHoldingLock.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace receipt_store_append_tests {

using namespace std::chrono_literals;
using testing::errorOf;
using testing::fileText;
using testing::linesOf;
using testing::modeOf;
using testing::receiptOf;
using testing::receiptsOf;
using testing::TemporaryDirectory;

// Expected text when an append fails and the cut back to the former length fails too. The tests
// below get this same sentence for a whole line left behind and for a 12-byte piece.
constexpr const char* tornTailSentence =
    "A durable receipt could not be completed and its partial line could not be removed. The "
    "receipt log tail is torn and is quarantined on the next open; treat this invocation as "
    "unknown.";

// A store whose write calls and directory flushes a test decides.
class ScriptedStore : public ReceiptStore {
  public:
    using ReceiptStore::ReceiptStore;

    // While this is empty, writeSome goes to the real write, so a test can append a normal first
    // line and install its script afterwards. A script has to behave like ::write: return a byte
    // count, or -1 with errno set.
    std::function<ssize_t(int, const std::uint8_t*, std::size_t)> write;
    // Read on each directory flush, so a test can switch the failure off between two appends of
    // the same store.
    bool failDirectorySync = false;
    // Counts attempts, including those that failDirectorySync turns into failures.
    int directorySyncs = 0;
    int writeCalls = 0;

  protected:
    ssize_t writeSome(int fd, const std::uint8_t* bytes, std::size_t count) override {
        ++writeCalls;
        return write ? write(fd, bytes, count) : ReceiptStore::writeSome(fd, bytes, count);
    }
    bool syncDirectory(const std::filesystem::path& directory) override {
        ++directorySyncs;
        // With the failure switched on, the && stops before the real flush. The attempt has been
        // counted by then, but the directory is not flushed.
        return !failDirectorySync && ReceiptStore::syncDirectory(directory);
    }
};

TEST(ReceiptStoreAppend, TheFirstAppendCreatesThePrivateFilesAndFlushesTheDirectoryOnce) {
    TemporaryDirectory temporary;
    // Neither of the two levels exists yet, so the append has to create the parent as well as the
    // directory itself.
    const auto directory = temporary / "nested" / "metadata";
    ScriptedStore store(directory);
    // Construction touches nothing.
    EXPECT_FALSE(std::filesystem::exists(temporary / "nested"));

    auto first = receiptOf(AuditDecision::executed, UUID::random());
    store.append(first);
    EXPECT_EQ(modeOf(directory), 0700u);
    EXPECT_EQ(modeOf(store.lockURL()), 0600u);
    EXPECT_EQ(modeOf(store.url()), 0600u);
    EXPECT_EQ(fileText(store.url()), first.encodedLine() + "\n");
    // The directory flush makes the new file's name durable. The second append adds to a file
    // whose name is already flushed, so the count stays at 1.
    EXPECT_EQ(store.directorySyncs, 1);
    EXPECT_FALSE(std::filesystem::exists(store.quarantineURL()));

    store.append(receiptOf(AuditDecision::executed, UUID::random()));
    EXPECT_EQ(store.directorySyncs, 1);
    EXPECT_EQ(linesOf(store.url()).size(), 2u);
    EXPECT_EQ(fileText(store.url()).back(), '\n');
}

TEST(ReceiptStoreAppend, OnlyTheFirstTerminalReceiptOfAnActionIsWritten) {
    TemporaryDirectory temporary;
    ReceiptStore store(temporary.path());
    const UUID action = UUID::random();
    store.append(receiptOf(AuditDecision::pending, action));
    store.append(receiptOf(AuditDecision::executed, action));
    // A second terminal receipt returns without error and writes nothing.
    store.append(receiptOf(AuditDecision::failed, action));
    // Open receipts are never skipped.
    store.append(receiptOf(AuditDecision::pending, action));
    // Approved arrives after the action was executed and is still written, because the skip looks
    // at the kind of the new receipt as well as at the action.
    store.append(receiptOf(AuditDecision::approved, action));

    std::vector<AuditDecision> written;
    for (const auto& receipt : receiptsOf(store.url())) {
        written.push_back(receipt.decision);
    }
    // Five appends give four lines: the failed receipt is the one missing, and the others keep
    // their call order.
    EXPECT_EQ(written,
              (std::vector<AuditDecision>{AuditDecision::pending, AuditDecision::executed,
                                          AuditDecision::pending, AuditDecision::approved}));
}

TEST(ReceiptStoreAppend, AStoreSkipsATerminalReceiptItsPreparationReadFromTheLog) {
    TemporaryDirectory temporary;
    const UUID action = UUID::random();
    ReceiptStore(temporary.path()).append(receiptOf(AuditDecision::executed, action));

    // This store has appended nothing itself, so it can know that the action is finished only from
    // the line the first store left in the log.
    ReceiptStore later(temporary.path());
    later.append(receiptOf(AuditDecision::failed, action));
    // A terminal receipt for a different action must still go in. One line from the first store
    // plus this one makes the 2 expected below; a store that skipped too much would leave 1.
    later.append(receiptOf(AuditDecision::failed, UUID::random()));
    EXPECT_EQ(linesOf(later.url()).size(), 2u);
}

TEST(ReceiptStoreAppend, OpenReceiptsNameTheirWriterAndTerminalOnesDoNot) {
    TemporaryDirectory temporary;
    ReceiptStore store(temporary.path());
    const UUID action = UUID::random();
    store.append(receiptOf(AuditDecision::pending, action));
    store.append(receiptOf(AuditDecision::approved, action));
    store.append(receiptOf(AuditDecision::executed, action));
    auto receipts = receiptsOf(store.url());
    // The checks below index the vector, so a wrong count has to end the test here.
    ASSERT_EQ(receipts.size(), 3u);
    // The receipts were read back from the log, so this checks the writer that reached the file
    // and not the one in the caller's object.
    EXPECT_EQ(receipts[0].writer, ReceiptWriter::current());
    EXPECT_EQ(receipts[1].writer, ReceiptWriter::current());
    EXPECT_FALSE(receipts[2].writer.has_value());

    // A writer the caller gave is kept as given.
    auto given = receiptOf(AuditDecision::pending, UUID::random());
    // A fixed pair given by the caller. If append replaced it with ReceiptWriter::current(), the
    // comparison with the line read back would show the difference.
    given.writer = ReceiptWriter{1, 2};
    store.append(given);
    EXPECT_EQ(receiptsOf(store.url()).back().writer, given.writer);
}

struct FaultCase {
    const char* name;
    // In order: the number of bytes after which the write fails (nullopt for no write fault),
    // whether the fsync fails, and whether the rollback fails. So {12, false, true} leaves 12
    // bytes of a line in the log.
    ReceiptStoreFaults faults;
    const char* error;
};

TEST(ReceiptStoreAppend, AFailedWriteOrFlushCutsTheLogBackToItsFormerLength) {
    // The byte limits cover a partial line, no output at all and a limit larger than the line. The
    // last must still be reported as a failed write, not as success. The rollback works in all
    // four cases.
    const std::vector<FaultCase> cases = {
        {"five bytes", {5, false, false}, "Could not persist a durable receipt."},
        {"no byte", {0, false, false}, "Could not persist a durable receipt."},
        {"beyond the line", {100000, false, false}, "Could not persist a durable receipt."},
        {"fsync", {std::nullopt, true, false}, "Could not fsync a durable receipt."},
    };
    for (const auto& c : cases) {
        TemporaryDirectory temporary;
        // A good line goes in first, so the former length is not zero. A rollback that emptied the
        // file instead of cutting it to that length would fail the comparison with before.
        ReceiptStore(temporary.path()).append(receiptOf(AuditDecision::executed, UUID::random()));
        const std::string before = fileText(temporary / "receipts.jsonl");

        ReceiptStore store(temporary.path(), c.faults);
        const UUID action = UUID::random();
        auto error = errorOf([&] { store.append(receiptOf(AuditDecision::executed, action)); });
        EXPECT_EQ(error.kind(), QuorvaneError::Kind::storage) << c.name;
        EXPECT_EQ(error.errorDescription(), c.error) << c.name;
        EXPECT_EQ(fileText(store.url()), before) << c.name;

        // The store stays usable and the action was not taken as recorded: the same
        // terminal receipt goes in once the fault is gone.
        ReceiptStore healthy(temporary.path());
        // This store is a new object and knows finished actions from the log alone. One earlier
        // line plus this one gives 2, which shows that the failed append left no trace of the
        // action there.
        healthy.append(receiptOf(AuditDecision::executed, action));
        EXPECT_EQ(linesOf(store.url()).size(), 2u) << c.name;
    }
}

TEST(ReceiptStoreAppend, AFailedRollbackAfterAWholeLineLeavesItReadableAndRemembered) {
    TemporaryDirectory temporary;
    // No write fault, but both the fsync and the rollback fail. The whole line is therefore in the
    // file when the append reports its error.
    ReceiptStore store(temporary.path(), ReceiptStoreFaults{std::nullopt, true, true});
    const UUID action = UUID::random();
    auto receipt = receiptOf(AuditDecision::executed, action);
    auto error = errorOf([&] { store.append(receipt); });
    EXPECT_EQ(error.errorDescription(), tornTailSentence);
    EXPECT_EQ(fileText(store.url()), receipt.encodedLine() + "\n");
    // The line decodes to the same action, so a later reader of the log will count the action as
    // finished even though the append threw.
    EXPECT_EQ(DurableReceipt::decodeLine(linesOf(store.url())[0]).value().correlationID, action);

    // The store writes no second terminal receipt for that action.
    store.append(receiptOf(AuditDecision::failed, action));
    // The faults are still set, yet the second append returned without an error: it was skipped
    // before it reached the failing fsync. Had the action been forgotten, the append would have
    // thrown.
    EXPECT_EQ(linesOf(store.url()).size(), 1u);
}

TEST(ReceiptStoreAppend, APartialLineLeftByAFailedRollbackIsQuarantinedBeforeTheNextLine) {
    TemporaryDirectory temporary;
    // Preparation happens once, on the first append, so the repair that follows is
    // the append's own.
    ReceiptStore store(temporary.path(), ReceiptStoreFaults{12, false, true});
    const auto earlier = receiptOf(AuditDecision::executed, UUID::random());
    // Written after the faulty store was constructed but before its first append, so that store
    // finds a good line when it prepares and has a former length above zero.
    ReceiptStore(temporary.path()).append(earlier);
    // Another store of this process, prepared before the tear.
    ReceiptStore other(temporary.path());
    // recover() does this store's preparation now, while the log is still whole. Without it the
    // first append would prepare the store after the tear, and the test could not tell which step
    // made the repair.
    other.recover();

    const auto torn = receiptOf(AuditDecision::executed, UUID::random());
    auto error = errorOf([&] { store.append(torn); });
    EXPECT_EQ(error.errorDescription(), tornTailSentence);
    // The fault lets 12 bytes through, so the tail is the first 12 characters of the line, without
    // a newline.
    const std::string partial = torn.encodedLine().substr(0, 12);
    EXPECT_EQ(fileText(store.url()), earlier.encodedLine() + "\n" + partial);

    // The other store appends next; its preparation is long done.
    const auto next = receiptOf(AuditDecision::executed, UUID::random());
    other.append(next);
    // The new line starts right after the earlier newline. Without the repair it would be glued to
    // the 12 stray bytes and neither could be decoded.
    EXPECT_EQ(fileText(other.url()), earlier.encodedLine() + "\n" + next.encodedLine() + "\n");

    // The whole file is parsed as one JSON value. parse rejects further content after the first
    // value, so a second quarantine record would fail here too.
    auto quarantined = nlohmann::json::parse(fileText(other.quarantineURL()));
    EXPECT_EQ(quarantined["reason"], "truncated_tail");
    EXPECT_EQ(quarantined["byteCount"], 12);
    // The bytes are kept as base64, so even a tail that is not valid text can be stored in a JSON
    // line. Decoding must give back exactly the 12 bytes that were cut off.
    EXPECT_EQ(platform::toString(
                  platform::crypto::base64Decode(quarantined["base64"].get<std::string>()).value()),
              partial);
}

TEST(ReceiptStoreAppend, TheFaultyStoreItselfRepairsItsTornTailBeforeItsNextLine) {
    TemporaryDirectory temporary;
    ReceiptStore store(temporary.path(), ReceiptStoreFaults{12, false, true});
    (void)errorOf([&] { store.append(receiptOf(AuditDecision::executed, UUID::random())); });
    (void)errorOf([&] { store.append(receiptOf(AuditDecision::executed, UUID::random())); });
    // Each failed append first moved the earlier tear away, so only the last remains.
    EXPECT_EQ(fileText(store.url()).size(), 12u);
    // The first append leaves 12 bytes. The second moves them to quarantine and leaves 12 of its
    // own, so the log holds 12 bytes and not 24, and the quarantine has one record.
    EXPECT_EQ(linesOf(store.quarantineURL()).size(), 1u);
}

struct WriteCase {
    const char* name;
    // Each call gets the call's number, starting at 0.
    std::function<ssize_t(int call, int fd, const std::uint8_t*, std::size_t)> write;
    // False means that the append must throw and the log must return to its earlier content,
    // including any bytes the script already let through.
    bool succeeds;
};

TEST(ReceiptStoreAppend, TheWriteLoopRetriesInterruptionsAndContinuesShortWrites) {
    const std::vector<WriteCase> cases = {
        {"interrupted before any byte",
         [](int call, int fd, const std::uint8_t* bytes, std::size_t count) -> ssize_t {
             // Calls 0, 1 and 2 are interrupted and call 3 writes. The loop must retry on EINTR
             // without moving its position, since no byte was written.
             if (call < 3) {
                 errno = EINTR;
                 return -1;
             }
             return ::write(fd, bytes, count);
         },
         true},
        {"three bytes at a time",
         [](int, int fd, const std::uint8_t* bytes, std::size_t count) -> ssize_t {
             // The loop has to go on from where the last write stopped: a line of 100 bytes would
             // take 34 calls, the last for a single byte.
             return ::write(fd, bytes, std::min<std::size_t>(count, 3));
         },
         true},
        {"short writes and interruptions mixed",
         [](int call, int fd, const std::uint8_t* bytes, std::size_t count) -> ssize_t {
             // Call 0 writes up to 7 bytes, call 1 is interrupted, and call 2 must continue at
             // byte 7. Starting over at 0 would repeat bytes, and skipping ahead would lose some.
             if (call % 2 == 1) {
                 errno = EINTR;
                 return -1;
             }
             return ::write(fd, bytes, std::min<std::size_t>(count, 7));
         },
         true},
        {"no progress after some bytes",
         [](int call, int fd, const std::uint8_t* bytes, std::size_t count) -> ssize_t {
             // A return of 0 after 4 bytes must end the loop with an error. Treating it as a short
             // write would make the loop spin forever.
             return call == 0 ? ::write(fd, bytes, std::min<std::size_t>(count, 4)) : 0;
         },
         false},
        {"a device error after some bytes",
         [](int call, int fd, const std::uint8_t* bytes, std::size_t count) -> ssize_t {
             if (call == 0) {
                 return ::write(fd, bytes, std::min<std::size_t>(count, 4));
             }
             // Both this and an interruption return -1, so errno is what tells the loop to give up
             // here instead of retrying.
             errno = EIO;
             return -1;
         },
         false},
    };
    for (const auto& c : cases) {
        TemporaryDirectory temporary;
        ScriptedStore store(temporary.path());
        // Goes through the real write because no script is installed yet. It also gets the store's
        // preparation done, so the script sees the calls of the append under test from number 0.
        store.append(receiptOf(AuditDecision::executed, UUID::random()));
        const std::string before = fileText(store.url());
        int calls = 0;
        store.write = [&](int fd, const std::uint8_t* bytes, std::size_t count) {
            return c.write(calls++, fd, bytes, count);
        };
        auto receipt = receiptOf(AuditDecision::executed, UUID::random());
        if (c.succeeds) {
            store.append(receipt);
            // Comparing the whole file catches lost, repeated and reordered bytes, which a count
            // of lines would miss.
            EXPECT_EQ(fileText(store.url()), before + receipt.encodedLine() + "\n") << c.name;
        } else {
            auto error = errorOf([&] { store.append(receipt); });
            EXPECT_EQ(error.errorDescription(), "Could not persist a durable receipt.") << c.name;
            EXPECT_EQ(fileText(store.url()), before) << c.name;
        }
    }
}

TEST(ReceiptStoreAppend, AFailedDirectoryFlushKeepsTheLineAndItsActionFinished) {
    TemporaryDirectory temporary;
    ScriptedStore store(temporary.path());
    store.failDirectorySync = true;
    const UUID action = UUID::random();
    auto receipt = receiptOf(AuditDecision::executed, action);
    auto error = errorOf([&] { store.append(receipt); });
    EXPECT_EQ(error.errorDescription(), "Could not fsync receipt directory.");
    // Unlike a failed fsync of the log itself, a failed directory flush does not cut the line away
    // again.
    EXPECT_EQ(fileText(store.url()), receipt.encodedLine() + "\n");

    // The caller retries: the line is already there, so no second terminal receipt;
    // but the retry reports the failure for as long as the directory is not flushed.
    auto again = errorOf([&] { store.append(receiptOf(AuditDecision::executed, action)); });
    EXPECT_EQ(again.errorDescription(), "Could not fsync receipt directory.");
    store.failDirectorySync = false;
    // Failed attempts are counted too, so the checks below compare against this value instead of a
    // fixed number.
    const int flushes = store.directorySyncs;
    store.append(receiptOf(AuditDecision::executed, action));
    // The receipt is skipped as a repeat, yet the append still makes the outstanding directory
    // flush. Success is reported once that has worked.
    EXPECT_EQ(store.directorySyncs, flushes + 1);
    EXPECT_EQ(linesOf(store.url()).size(), 1u);
    // Flushed once, it is not flushed again.
    store.append(receiptOf(AuditDecision::executed, UUID::random()));
    EXPECT_EQ(store.directorySyncs, flushes + 1);
    EXPECT_EQ(linesOf(store.url()).size(), 2u);
}

TEST(ReceiptStoreAppend, AnAppendSetsTheLogsModeBackToPrivate) {
    TemporaryDirectory temporary;
    ReceiptStore store(temporary.path());
    store.append(receiptOf(AuditDecision::executed, UUID::random()));
    // This must succeed for the test to mean anything: if the mode stayed 0600, the final check
    // would pass without the append having changed it.
    ASSERT_EQ(::chmod(store.url().c_str(), 0644), 0);
    store.append(receiptOf(AuditDecision::executed, UUID::random()));
    EXPECT_EQ(modeOf(store.url()), 0600u);
}

TEST(ReceiptStoreAppend, AnAppendWaitsWhileAnotherProcessHoldsTheLockAndThenCompletes) {
    TemporaryDirectory temporary;
    ReceiptStore store(temporary.path());
    // Gets preparation done before the lock is taken. It does not create the log, which the check
    // for a missing file below relies on.
    store.recover();
    testing::ProcessHoldingLock holder(store.lockURL());
    // Atomic because the appender thread sets it while this thread reads it.
    std::atomic<bool> done{false};
    std::thread appender([&] {
        store.append(receiptOf(AuditDecision::executed, UUID::random()));
        done = true;
    });
    // A slow machine cannot make the next checks fail: a thread that has not started yet also
    // leaves done false and the log missing.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(done.load());
    EXPECT_FALSE(std::filesystem::exists(store.url()));
    // The release has to come before the join, or the append would go on waiting. EXPECT is used
    // so that a failure still reaches the join; leaving the test with a joinable thread would end
    // the process.
    EXPECT_TRUE(holder.release());
    appender.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(linesOf(store.url()).size(), 1u);
}

TEST(ReceiptStoreAppend, ThreadsOfOneStoreWriteEveryLineWholeAndEachTerminalOnce) {
    TemporaryDirectory temporary;
    ReceiptStore store(temporary.path());
    const UUID shared = UUID::random();
    constexpr int threads = 4;
    constexpr int perThread = 20;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The lambda uses the locals of the test by reference, which holds because the threads are
        // joined before those go out of scope.
        workers.emplace_back([&] {
            for (int i = 0; i < perThread; ++i) {
                store.append(receiptOf(AuditDecision::executed, UUID::random()));
                // Every thread tries to finish the same action too.
                store.append(receiptOf(AuditDecision::failed, shared));
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    auto receipts = receiptsOf(store.url());
    // As many receipts as lines means that no line was broken or merged by another thread's write.
    EXPECT_EQ(linesOf(store.url()).size(), receipts.size());
    // 4 threads with 20 own receipts each make 80 lines, and the shared action adds one: 81 lines
    // from 160 appends.
    EXPECT_EQ(receipts.size(), static_cast<std::size_t>(threads * perThread + 1));
    int sharedLines = 0;
    for (const auto& receipt : receipts) {
        sharedLines += receipt.correlationID == shared ? 1 : 0;
    }
    EXPECT_EQ(sharedLines, 1);
}

TEST(ReceiptStoreAppend, ALockFileThatCannotBeOpenedRefusesTheAppend) {
    TemporaryDirectory temporary;
    ReceiptStore store(temporary.path());
    // A directory where the lock file belongs cannot be opened for writing.
    std::filesystem::create_directories(store.lockURL());
    auto error = errorOf([&] { store.append(receiptOf(AuditDecision::executed, UUID::random())); });
    EXPECT_EQ(error.errorDescription(),
              "Could not lock durable receipts. Opening the lock file failed for "
              "\"receipts.lock\": it is a directory, not a regular file.");
    // The log was not even created, so the lock comes first and an append without it does not
    // touch the log.
    EXPECT_FALSE(std::filesystem::exists(store.url()));
}

TEST(ReceiptStoreAppend, ALogThatCannotBeOpenedRefusesTheAppendAndWritesNothing) {
    TemporaryDirectory temporary;
    ReceiptStore store(temporary.path());
    // Preparation runs while the log's path is still free. The directory put there next is then
    // met by the append's own opening of the log.
    store.recover();
    std::filesystem::create_directories(store.url());
    auto error = errorOf([&] { store.append(receiptOf(AuditDecision::executed, UUID::random())); });
    EXPECT_EQ(error.errorDescription(),
              "Could not persist a durable receipt. \"receipts.jsonl\" is a directory, not a "
              "regular file; move it out of its folder and Quorvane begins a new one.");
}

}  // namespace receipt_store_append_tests
}  // namespace quorvane
