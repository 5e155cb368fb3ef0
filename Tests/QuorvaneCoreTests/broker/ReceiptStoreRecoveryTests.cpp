// The reading side of the durable receipt log: the open-time preparation (tail
// repair, scan, closing of interrupted actions) and the list of invocations.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/broker/ReceiptStoreTestSupport.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePlatform/ProcessInfo.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace receipt_store_recovery_tests {

using namespace std::chrono_literals;
using testing::appendText;
using testing::departedWriter;
using testing::errorOf;
using testing::fileText;
using testing::linesOf;
using testing::modeOf;
using testing::receiptOf;
using testing::receiptsOf;
using testing::TemporaryDirectory;

// Compared word for word with the result of the closing receipt that recovery writes, so a change
// to the store's wording has to be made here too.
constexpr const char* closingSentence =
    "A pending receipt had no terminal decision when Quorvane reopened the durable log. The "
    "result is unknown; do not retry automatically.";

// A receipt line as a writer that is gone left it.
std::string departedLine(DurableReceipt receipt) {
    // Replaces whatever writer the receipt was built with. The parameter is a copy, so the
    // caller's receipt keeps its own writer and can still be compared field by field afterwards.
    receipt.writer = departedWriter();
    return receipt.encodedLine() + "\n";
}

// Gives the decisions of the first invocation with this correlation, in log order. An absent
// action also gives an empty list, so a caller has to compare with a list that is not empty to
// prove that the action was found.
std::vector<AuditDecision> decisionsOf(const std::vector<ReceiptInvocation>& invocations,
                                       const UUID& correlation) {
    for (const auto& invocation : invocations) {
        if (invocation.correlationID == correlation) {
            return invocation.decisions;
        }
    }
    return {};
}

TEST(ReceiptRecovery, WithoutALogThePreparationCreatesTheDirectoryAndFindsNothing) {
    TemporaryDirectory temporary;
    const auto directory = temporary / "fresh";
    ReceiptStore store(directory);
    const auto recovery = store.recover();
    // A missing log is the same as an empty result, not an error: the answer equals a
    // default-constructed recovery and still counts as clean.
    EXPECT_EQ(recovery, ReceiptRecovery{});
    EXPECT_TRUE(recovery.isClean());
    EXPECT_EQ(modeOf(directory), 0700u);
    EXPECT_TRUE(store.invocations().empty());
    // Recovering and listing may make the directory but must not make the log. The file is left
    // for the first append to create.
    EXPECT_FALSE(std::filesystem::exists(store.url()));
}

TEST(ReceiptRecovery, ACompleteLogIsLeftAsItIsAndNoQuarantineFileAppears) {
    TemporaryDirectory temporary;
    ReceiptStore writer(temporary.path());
    writer.append(receiptOf(AuditDecision::executed, UUID::random()));
    writer.append(receiptOf(AuditDecision::denied, UUID::random()));
    // Taken before the second store opens the log, so the comparison below shows that a recovery
    // with nothing to repair leaves every byte alone.
    const std::string before = fileText(writer.url());

    ReceiptStore store(temporary.path());
    const auto recovery = store.recover();
    EXPECT_EQ(recovery.records, 2);
    EXPECT_TRUE(recovery.isClean());
    EXPECT_EQ(fileText(store.url()), before);
    EXPECT_FALSE(std::filesystem::exists(store.quarantineURL()));
}

// One log made of a complete part, which has to survive, and a tail, which has to move to
// quarantine under the given reason. The complete part is either empty or exactly one receipt
// line; the check on the record count relies on that.
struct TailCase {
    const char* name;
    std::string complete;
    std::string tail;
    const char* reason;
};

TEST(ReceiptRecovery, ATornTailGoesToQuarantineAndTheLogEndsAtItsLastLineFeed) {
    const std::string line = receiptOf(AuditDecision::executed, UUID::random()).encodedLine();
    // What makes a tail is the missing line feed, not broken JSON. In the third case the tail is a
    // whole valid receipt, yet it is quarantined: the records come to 1, not 2, and the
    // quarantined bytes equal the length of that line. The second case has no line feed anywhere,
    // so the whole file goes and the log is left empty, with the longer reason.
    const std::vector<TailCase> cases = {
        {"17 bytes after the last line feed", line + "\n", "{\"at\":\"2026-09-1", "truncated_tail"},
        {"no line feed at all", "", line.substr(0, 40), "truncated_tail_whole_file"},
        {"a line without its line feed", line + "\n", line, "truncated_tail"},
    };
    for (const auto& c : cases) {
        TemporaryDirectory temporary;
        appendText(temporary / "receipts.jsonl", c.complete + c.tail);
        ReceiptStore store(temporary.path());
        const auto recovery = store.recover();
        EXPECT_EQ(recovery.quarantinedTailBytes, static_cast<std::int64_t>(c.tail.size()))
            << c.name;
        EXPECT_FALSE(recovery.isClean()) << c.name;
        EXPECT_EQ(fileText(store.url()), c.complete) << c.name;
        EXPECT_EQ(recovery.records, c.complete.empty() ? 0 : 1) << c.name;
        EXPECT_EQ(recovery.malformedLines, 0) << c.name;

        EXPECT_EQ(modeOf(store.quarantineURL()), 0600u) << c.name;
        const std::string quarantined = fileText(store.quarantineURL());
        ASSERT_EQ(quarantined.back(), '\n') << c.name;
        // The parse throws if anything but white space follows the first object, so it also proves
        // that one tear leaves exactly one entry.
        auto object = nlohmann::json::parse(quarantined);
        // The parsed object hands out its keys sorted (at, base64, byteCount, reason), whatever
        // order they were written in. It can therefore give only their number; the order has to be
        // read from the raw text.
        std::vector<std::string> keys;
        for (auto it = object.begin(); it != object.end(); ++it) {
            keys.push_back(it.key());
        }
        // The four keys in their written order, not sorted.
        const auto firstKeys = quarantined.substr(0, 7);
        EXPECT_EQ(firstKeys, "{\"at\":\"") << c.name;
        EXPECT_LT(quarantined.find("\"reason\""), quarantined.find("\"byteCount\"")) << c.name;
        EXPECT_LT(quarantined.find("\"byteCount\""), quarantined.find("\"base64\"")) << c.name;
        EXPECT_EQ(keys.size(), 4u) << c.name;
        EXPECT_TRUE(platform::parseISO8601(object["at"].get<std::string>()).has_value());
        EXPECT_EQ(object["reason"], c.reason) << c.name;
        EXPECT_EQ(object["byteCount"], c.tail.size()) << c.name;
        // Decoding has to give back the exact bytes cut from the log. Base64 lets a tail that
        // stops in the middle of a string or a character sit inside a valid JSON line.
        EXPECT_EQ(platform::toString(
                      platform::crypto::base64Decode(object["base64"].get<std::string>()).value()),
                  c.tail)
            << c.name;
    }
}

TEST(ReceiptRecovery, AQuarantineFileOnlyGrows) {
    TemporaryDirectory temporary;
    appendText(temporary / "receipts.jsonl", "torn");
    ReceiptStore(temporary.path()).recover();
    // The first recovery emptied the log, so this text is again a tail without any line feed. A
    // new store is needed for it: one that has already recovered answers from memory and would not
    // look at the log again.
    appendText(temporary / "receipts.jsonl", "again");
    ReceiptStore(temporary.path()).recover();
    EXPECT_EQ(linesOf(temporary / "receipts.quarantine.jsonl").size(), 2u);
    EXPECT_EQ(fileText(temporary / "receipts.jsonl"), "");
}

TEST(ReceiptRecovery, BlankLinesAreSkippedAndOtherTextIsCountedWithoutStoppingTheScan) {
    TemporaryDirectory temporary;
    const UUID action = UUID::random();
    // The text holds two receipts, one line that is not JSON and one that is JSON but no receipt,
    // which gives 2 records and 2 malformed lines. The blank lines count as neither. The text ends
    // in a line feed, so there is no tail, and the executed receipt after the bad lines still
    // finishes the pending one.
    appendText(temporary / "receipts.jsonl",
               "\n\n" + receiptOf(AuditDecision::pending, action).encodedLine() +
                   "\n\nnot a receipt\n{\"at\":1}\n" +
                   receiptOf(AuditDecision::executed, action).encodedLine() + "\n\n");
    ReceiptStore store(temporary.path());
    const auto recovery = store.recover();
    EXPECT_EQ(recovery.records, 2);
    EXPECT_EQ(recovery.malformedLines, 2);
    EXPECT_EQ(recovery.quarantinedTailBytes, 0);
    EXPECT_TRUE(recovery.pendingClosedAsUnknown.empty());
    // Malformed lines alone are enough to make a recovery not clean, even with no tail and no open
    // action.
    EXPECT_FALSE(recovery.isClean());
    // Malformed lines stay where they are.
    EXPECT_NE(fileText(store.url()).find("not a receipt\n"), std::string::npos);
}

// The unknown flag covers two situations: no terminal decision at all, and a terminal decision
// that is itself resultUnknown.
struct TerminalCase {
    std::vector<AuditDecision> decisions;
    std::optional<AuditDecision> terminal;
    bool unknown;
};

TEST(ReceiptRecovery, AnInvocationsTerminalIsItsLastTerminalDecision) {
    using D = AuditDecision;
    // Pending and approved are not terminal, so they never hide an earlier outcome: pending,
    // failed, pending stays failed. Among terminal decisions the later one wins: pending,
    // resultUnknown, executed ends as executed, which lets a late outcome replace the one recovery
    // wrote.
    const std::vector<TerminalCase> cases = {
        {{D::pending, D::executed}, D::executed, false},
        {{D::pending}, std::nullopt, true},
        {{D::pending, D::resultUnknown}, D::resultUnknown, true},
        {{D::pending, D::failed, D::pending}, D::failed, false},
        {{D::approved}, std::nullopt, true},
        {{D::pending, D::resultUnknown, D::executed}, D::executed, false},
        {{D::humanRevealed, D::approved}, D::humanRevealed, false},
    };
    for (const auto& c : cases) {
        ReceiptInvocation invocation{UUID::random(), std::nullopt, std::nullopt, "x", c.decisions};
        EXPECT_EQ(invocation.terminal(), c.terminal);
        EXPECT_EQ(invocation.isUnknown(), c.unknown);
    }
}

TEST(ReceiptRecovery, AnActionWhoseWriterIsGoneIsClosedAsUnknownOnce) {
    TemporaryDirectory temporary;
    const UUID action = UUID::random();
    auto first = receiptOf(AuditDecision::pending, action);
    // Two pending receipts of one action, with different projects, so that the checks can tell
    // which receipt a value came from. The listed invocation takes its project from the first, the
    // closing receipt from the last.
    first.projectID = UUID::random();
    auto last = receiptOf(AuditDecision::pending, action);
    last.projectID = UUID::random();
    last.environmentID = UUID::random();
    last.bindingID = UUID::random();
    last.vaultItemID = UUID::random();
    last.grantID = UUID::random();
    // From here on the fields part ways: the closing receipt repeats the request digest but drops
    // the resource, effect, deciding device and record revision. They are set so that their
    // absence later means something.
    last.requestDigest = "the approved digest";
    last.resourceID = "resource";
    last.effect = "effect";
    last.decidingDeviceID = "phone";
    last.recordRevision = 3;
    appendText(temporary / "receipts.jsonl", departedLine(first) + departedLine(last));

    ReceiptStore store(temporary.path());
    const auto recovery = store.recover();
    EXPECT_EQ(recovery.records, 2);
    ASSERT_EQ(recovery.pendingClosedAsUnknown.size(), 1u);
    const auto& listed = recovery.pendingClosedAsUnknown[0];
    EXPECT_EQ(listed.correlationID, action);
    EXPECT_EQ(listed.projectID, first.projectID);
    // The listing shows the action as the scan found it, with two pending decisions. The
    // resultUnknown that recovery appended is in the log but not in this answer.
    EXPECT_EQ(listed.decisions,
              (std::vector<AuditDecision>{AuditDecision::pending, AuditDecision::pending}));

    auto receipts = receiptsOf(store.url());
    ASSERT_EQ(receipts.size(), 3u);
    const auto& closing = receipts[2];
    EXPECT_EQ(closing.decision, AuditDecision::resultUnknown);
    EXPECT_EQ(closing.result, closingSentence);
    // The closing line is an event of its own within the same action: a new event ID under the old
    // correlation ID.
    EXPECT_NE(closing.eventID, last.eventID);
    EXPECT_EQ(closing.correlationID, action);
    EXPECT_EQ(closing.projectID, last.projectID);
    EXPECT_EQ(closing.environmentID, last.environmentID);
    EXPECT_EQ(closing.bindingID, last.bindingID);
    EXPECT_EQ(closing.vaultItemID, last.vaultItemID);
    EXPECT_EQ(closing.grantID, last.grantID);
    EXPECT_EQ(closing.operation, last.operation);
    EXPECT_EQ(closing.requestDigest, "the approved digest");
    // Fails if even one of these optional fields is set. The writer is among them: a closing
    // receipt names no process, although the receipt it was made from did.
    EXPECT_FALSE(closing.resourceID || closing.effect || closing.decidingDeviceID ||
                 closing.decidingDeviceName || closing.vaultID || closing.recordWireID ||
                 closing.recordRevision || closing.writer);
    // The closing receipt carries the time of the recovery, not that of the pending receipt. The
    // five seconds only allow for the running time of the test.
    EXPECT_LE(std::chrono::abs(closing.at - platform::SystemClock::shared().now()), 5s);

    // The remembered answer, without another scan.
    EXPECT_EQ(store.recover(), recovery);
    // A second store finds the action finished and lists nothing.
    ReceiptStore second(temporary.path());
    // The resultUnknown line is terminal, so the next store has nothing left to close. Without
    // that, every start would add another closing line for the same action.
    EXPECT_TRUE(second.recover().pendingClosedAsUnknown.empty());
    EXPECT_EQ(receiptsOf(store.url()).size(), 3u);
    EXPECT_EQ(decisionsOf(second.invocations(), action),
              (std::vector<AuditDecision>{AuditDecision::pending, AuditDecision::pending,
                                          AuditDecision::resultUnknown}));
}

TEST(ReceiptRecovery, AStoreThatDoesNotRecoverListsTheActionAndWritesNothing) {
    TemporaryDirectory temporary;
    const UUID action = UUID::random();
    appendText(temporary / "receipts.jsonl",
               departedLine(receiptOf(AuditDecision::pending, action)));
    const std::string before = fileText(temporary / "receipts.jsonl");
    // With the last argument false, recover still reports the open action but appends no closing
    // receipt. The log is compared byte for byte below to show it.
    ReceiptStore reader(temporary.path(), {}, /*recoversDanglingInvocations=*/false);
    const auto recovery = reader.recover();
    ASSERT_EQ(recovery.pendingClosedAsUnknown.size(), 1u);
    EXPECT_EQ(recovery.pendingClosedAsUnknown[0].correlationID, action);
    EXPECT_EQ(fileText(reader.url()), before);
}

TEST(ReceiptRecovery, AnActionWithOnlyApprovedReceiptsIsListedButNotClosed) {
    TemporaryDirectory temporary;
    const UUID action = UUID::random();
    appendText(temporary / "receipts.jsonl",
               departedLine(receiptOf(AuditDecision::approved, action)));
    ReceiptStore store(temporary.path());
    const auto recovery = store.recover();
    // The returned list holds actions without a terminal decision, whether or not a closing line
    // was written for them. An approved receipt alone puts the action in the list, yet the log
    // keeps its single line, so the size of the list is no count of closing receipts.
    ASSERT_EQ(recovery.pendingClosedAsUnknown.size(), 1u);
    EXPECT_EQ(linesOf(store.url()).size(), 1u);
}

TEST(ReceiptRecovery, AnInvocationTakesItsProjectEnvironmentAndOperationFromItsFirstReceipt) {
    TemporaryDirectory temporary;
    const UUID action = UUID::random();
    auto first = receiptOf(AuditDecision::pending, action, "github.rate_limit");
    first.projectID = UUID::random();
    auto later = receiptOf(AuditDecision::executed, action, "vercel.env.create");
    later.projectID = UUID::random();
    later.environmentID = UUID::random();
    ReceiptStore store(temporary.path());
    store.append(first);
    store.append(later);
    auto invocations = store.invocations();
    ASSERT_EQ(invocations.size(), 1u);
    EXPECT_EQ(invocations[0].projectID, first.projectID);
    // A value missing from the first receipt stays missing. The environment that the later receipt
    // brings is not filled in.
    EXPECT_FALSE(invocations[0].environmentID.has_value());
    EXPECT_EQ(invocations[0].operation, "github.rate_limit");
}

// The closed flag is checked three ways for each case: whether a listing calls the action
// abandoned, whether recovery returns it, and whether the log grows from one line to two.
struct LivenessCase {
    const char* name;
    // The writer the open receipt names; absent for a line from before writers.
    std::optional<ReceiptWriter> writer;
    // Subtracted from the current time to date the pending receipt, so an old action needs no
    // waiting.
    std::chrono::seconds age;
    bool closed;
};

// A child that has ended and is not reaped yet, as the writer it was.
struct EndedWriter {
    // Holds a child at a read on the pipe, notes its pid and start time while it is surely
    // running, then lets it go by closing the writing end. If the pipe cannot be made, pid stays
    // -1 and the writer keeps its default, which the test checks for before using it.
    EndedWriter() {
        int go[2];
        if (::pipe(go) != 0) {
            return;
        }
        pid = ::fork();
        if (pid == 0) {
            // Its own copy of the writing end would keep the pipe open for ever.
            ::close(go[1]);
            // Nothing is ever written to the pipe. The read returns 0 once the parent closes the
            // last writing end, and that end of stream is the signal to exit.
            char byte = 0;
            (void)!::read(go[0], &byte, 1);
            ::_exit(0);
        }
        ::close(go[0]);
        // Has to come before the writing end is closed. Until then the child cannot get past its
        // read, so the start time belongs to a live process.
        if (const auto running = platform::readProcess(pid)) {
            writer = ReceiptWriter{pid, running->startTimeMicroseconds};
        }
        ::close(go[1]);
        // WNOWAIT waits for the exit without collecting it. The child stays a zombie that still
        // occupies its pid, so the number cannot pass to another process during the test, and the
        // destructor can still reap it.
        siginfo_t info{};
        (void)::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    }
    ~EndedWriter() {
        // Calling waitpid with -1 would wait for any child of the test process, so an object that
        // never got a child must not reach it.
        if (pid > 0) {
            ::waitpid(pid, nullptr, 0);
        }
    }
    pid_t pid = -1;
    ReceiptWriter writer;
};

TEST(ReceiptRecovery, AnActionIsClosedOnlyWhenItsWriterIsGoneOrItIsOlderThanAnyAction) {
    const auto self = ReceiptWriter::current().value();
    const auto longest = ReceiptStore::longestOpenInvocation;
    // Has to outlive the loop: its destructor reaps the child, and after that the first case would
    // be about a pid that no longer exists.
    const EndedWriter ended;
    ASSERT_GT(ended.writer.processID, 0);
    // A running writer protects its action only up to the age limit; past it the action is closed
    // all the same. The 30 seconds on either side keep a slow test from crossing the limit. A
    // start time one second off (1'000'000 microseconds) still counts as the same process. The pid
    // 1 << 40 does not fit a 32-bit pid_t and would become 0 if cut down, and to kill a pid of 0
    // means the caller's own process group, so neither may pass as a running writer.
    const std::vector<LivenessCase> cases = {
        {"a writer that ended and is not reaped yet", ended.writer, 0s, true},
        {"running writer", self, 0s, false},
        {"running writer just within the limit", self, longest - 30s, false},
        {"running writer past the limit", self, longest + 30s, true},
        {"running writer, start time within the tolerance",
         ReceiptWriter{self.processID, self.startTimeMicroseconds + 1'000'000}, 0s, false},
        {"pid handed to another process", departedWriter(), 0s, true},
        {"no such pid", ReceiptWriter{0, self.startTimeMicroseconds}, 0s, true},
        {"pid beyond any process", ReceiptWriter{std::int64_t{1} << 40, 1}, 0s, true},
        {"line without a writer, recent", std::nullopt, 60s, false},
        {"line without a writer, past the limit", std::nullopt, longest + 30s, true},
    };
    for (const auto& c : cases) {
        TemporaryDirectory temporary;
        const UUID action = UUID::random();
        auto pending = receiptOf(AuditDecision::pending, action);
        pending.at = platform::SystemClock::shared().now() - c.age;
        pending.writer = c.writer;
        appendText(temporary / "receipts.jsonl", pending.encodedLine() + "\n");

        // The window's reader, which closes nothing, tells the same before any recovery.
        ReceiptStore reader(temporary.path(), {}, /*recoversDanglingInvocations=*/false);
        // Listed before any store has recovered the log, so the abandoned flag has to come from
        // the listing's own look at the writer and the age, not from a closing line.
        const auto listed = reader.invocations();
        ASSERT_EQ(listed.size(), 1u) << c.name;
        EXPECT_EQ(listed.front().abandoned, c.closed) << c.name;
        EXPECT_EQ(listed.front().isUnderWay(), !c.closed) << c.name;
        EXPECT_EQ(linesOf(reader.url()).size(), 1u) << c.name;

        ReceiptStore store(temporary.path());
        const auto recovery = store.recover();
        EXPECT_EQ(recovery.pendingClosedAsUnknown.size(), c.closed ? 1u : 0u) << c.name;
        EXPECT_EQ(linesOf(store.url()).size(), c.closed ? 2u : 1u) << c.name;
        // Once closed it is finished, no longer abandoned.
        const auto after = reader.invocations();
        EXPECT_FALSE(after.front().abandoned) << c.name;
        // The reader has listed once already and must pick up the closing line that another store
        // appended since. An action left open still has no terminal decision here.
        EXPECT_EQ(after.front().terminal().has_value(), c.closed) << c.name;
    }
}

TEST(ReceiptRecovery, ARunningActionThatRecoveryClosedStillRecordsItsOwnOutcome) {
    TemporaryDirectory temporary;
    // The writer's store was prepared before the log said anything of the action.
    ReceiptStore writer(temporary.path());
    writer.recover();
    const UUID action = UUID::random();
    auto pending = receiptOf(AuditDecision::pending, action);
    // Its process looks gone to the other store (as across pid namespaces).
    pending.writer = departedWriter();
    // The append keeps the writer already set on the receipt. If it put the current process there
    // instead, the other store would find a running writer and close nothing.
    writer.append(pending);

    ReceiptStore recovering(temporary.path());
    EXPECT_EQ(recovering.recover().pendingClosedAsUnknown.size(), 1u);
    // The append is accepted although the log already holds a resultUnknown for this action.
    // Refusing it would lose the real outcome; as it is, the later executed becomes the terminal
    // decision.
    writer.append(receiptOf(AuditDecision::executed, action));

    auto invocations = ReceiptStore(temporary.path()).invocations();
    ASSERT_EQ(invocations.size(), 1u);
    EXPECT_EQ(invocations[0].decisions,
              (std::vector<AuditDecision>{AuditDecision::pending, AuditDecision::resultUnknown,
                                          AuditDecision::executed}));
    EXPECT_EQ(invocations[0].terminal(), AuditDecision::executed);
}

TEST(ReceiptRecovery, AnUnreadableLogFailsThePreparationWhichTheNextCallRunsAgain) {
    TemporaryDirectory temporary;
    // A directory where the log belongs opens, but reading it fails.
    std::filesystem::create_directories(temporary / "receipts.jsonl");
    ReceiptStore store(temporary.path());
    EXPECT_THROW(store.recover(), std::exception);
    // An append needs the same preparation as recover, so it fails too instead of writing to a log
    // that could not be read.
    EXPECT_THROW(store.append(receiptOf(AuditDecision::executed, UUID::random())), std::exception);

    std::filesystem::remove(temporary / "receipts.jsonl");
    const UUID action = UUID::random();
    appendText(temporary / "receipts.jsonl",
               departedLine(receiptOf(AuditDecision::pending, action)));
    // The same store object succeeds once the obstacle is gone. A failed preparation is not
    // remembered, whereas a successful one is.
    EXPECT_EQ(store.recover().pendingClosedAsUnknown.size(), 1u);
}

TEST(ReceiptRecovery, ATailThatCannotBeQuarantinedStaysInTheLogAndNothingGoesBehindIt) {
    TemporaryDirectory temporary;
    const std::string complete =
        receiptOf(AuditDecision::executed, UUID::random()).encodedLine() + "\n";
    // A prepared store, then a tear, then a quarantine file that cannot be opened.
    ReceiptStore prepared(temporary.path());
    appendText(temporary / "receipts.jsonl", complete);
    prepared.recover();
    appendText(temporary / "receipts.jsonl", "{\"at\":");
    std::filesystem::create_directories(temporary / "receipts.quarantine.jsonl");
    const std::string quarantineError =
        "Could not quarantine a truncated durable receipt tail. \"receipts.quarantine.jsonl\" is "
        "a directory, not a regular file; move it out of its folder and Quorvane begins a new "
        "one.";

    ReceiptStore opening(temporary.path());
    // The two stores reach the same error by different ways: this one during its preparation, the
    // other one in an append long after its own. An append therefore has to look for a torn tail
    // each time, or its line would be glued to the remains.
    EXPECT_EQ(errorOf([&] { opening.recover(); }).errorDescription(), quarantineError);
    EXPECT_EQ(errorOf([&] {
                  prepared.append(receiptOf(AuditDecision::executed, UUID::random()));
              }).errorDescription(),
              quarantineError);
    // Neither failure may cut the tail: bytes that could not be saved to quarantine exist nowhere
    // but in the log.
    EXPECT_EQ(fileText(temporary / "receipts.jsonl"), complete + "{\"at\":");

    std::filesystem::remove(temporary / "receipts.quarantine.jsonl");
    // The six bytes are the opening brace, the four characters of the quoted key and the colon.
    // With the directory gone, the store that failed before now finishes its preparation.
    EXPECT_EQ(opening.recover().quarantinedTailBytes, 6);
    prepared.append(receiptOf(AuditDecision::executed, UUID::random()));
    // One complete receipt from the start plus the one just appended. The append that was refused
    // earlier left nothing behind.
    EXPECT_EQ(receiptsOf(temporary / "receipts.jsonl").size(), 2u);
    EXPECT_EQ(linesOf(temporary / "receipts.jsonl").size(), 2u);
}

TEST(ReceiptRecovery, AFailedClosingReceiptLeavesTheStoreUnpreparedAndClosesOnceLater) {
    TemporaryDirectory temporary;
    const UUID action = UUID::random();
    appendText(temporary / "receipts.jsonl",
               departedLine(receiptOf(AuditDecision::pending, action)));
    // The second fault makes the fsync of an append fail, as the error text below shows. It
    // strikes the closing receipt, since that is the only line this recovery writes.
    ReceiptStore failing(temporary.path(), ReceiptStoreFaults{std::nullopt, true, false});
    auto error = errorOf([&] { failing.recover(); });
    EXPECT_EQ(error.errorDescription(), "Could not fsync a durable receipt.");
    // The closing line is taken back out after the failed fsync. If it stayed, the next store
    // would find the action finished although the failed recovery never reported it.
    EXPECT_EQ(linesOf(failing.url()).size(), 1u);

    ReceiptStore store(temporary.path());
    EXPECT_EQ(store.recover().pendingClosedAsUnknown.size(), 1u);
    EXPECT_EQ(ReceiptStore(temporary.path()).recover().pendingClosedAsUnknown.size(), 0u);
    EXPECT_EQ(linesOf(store.url()).size(), 2u);
}

// --- The list of invocations the desktop refreshes -------------------------------

TEST(ReceiptInvocations, EachCallListsWhatWasAppendedSinceByAnyStore) {
    TemporaryDirectory temporary;
    ReceiptStore reader(temporary.path(), {}, false);
    ReceiptStore writer(temporary.path());
    EXPECT_TRUE(reader.invocations().empty());

    const UUID first = UUID::random();
    writer.append(receiptOf(AuditDecision::pending, first));
    auto listed = reader.invocations();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_FALSE(listed[0].terminal().has_value());

    const UUID second = UUID::random();
    writer.append(receiptOf(AuditDecision::executed, first));
    writer.append(receiptOf(AuditDecision::denied, second));
    listed = reader.invocations();
    ASSERT_EQ(listed.size(), 2u);
    // Invocations keep the order of their first receipts: the later executed changes the first
    // entry in place, and the new action comes after it.
    EXPECT_EQ(listed[0].terminal(), AuditDecision::executed);
    EXPECT_EQ(listed[1].correlationID, second);
    // Nothing new: the same answer.
    EXPECT_EQ(reader.invocations(), listed);
}

// Bytes this process has read so far, as the kernel counts them.
std::uint64_t bytesReadByThisProcess() {
    // The rchar counter grows with the bytes returned by read calls, even when they come from the
    // page cache, so a log that was just written still counts. The file exists only on Linux and
    // consists of pairs of a key and a number, which the loop reads two at a time.
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    // Marks the test as failed without stopping it; the 0 is only there to return something.
    ADD_FAILURE() << "no read count in /proc/self/io";
    return 0;
}

TEST(ReceiptInvocations, TheFirstListingReadsTheLogOnceWithItsPreparation) {
    TemporaryDirectory temporary;
    ReceiptStore writer(temporary.path());
    const UUID open = UUID::random();
    writer.append(receiptOf(AuditDecision::pending, open));
    for (int i = 0; i < 300; ++i) {
        writer.append(receiptOf(AuditDecision::executed, UUID::random()));
    }
    const auto size = std::filesystem::file_size(writer.url());

    ReceiptStore reader(temporary.path(), {}, false);
    const std::uint64_t before = bytesReadByThisProcess();
    auto listed = reader.invocations();
    // The difference also holds the reading of the counter file itself. That and the look at the
    // tail are small beside 301 receipt lines, so a limit of twice the log's size leaves them room
    // while a second full scan would exceed it.
    const std::uint64_t read = bytesReadByThisProcess() - before;
    ASSERT_EQ(listed.size(), 301u);
    EXPECT_FALSE(listed[0].terminal().has_value());
    // The listing's repair reads the log's tail and its scan the log once; one that
    // scanned it again would take the count past twice its size.
    EXPECT_LT(read, 2 * size);

    // The next listing goes on from where the last one stopped.
    writer.append(receiptOf(AuditDecision::executed, open));
    const UUID later = UUID::random();
    writer.append(receiptOf(AuditDecision::denied, later));
    listed = reader.invocations();
    // The 301 actions from before plus one new one. The executed receipt for the open action adds
    // no entry; it completes the first.
    ASSERT_EQ(listed.size(), 302u);
    EXPECT_EQ(listed[0].terminal(), AuditDecision::executed);
    EXPECT_EQ(listed.back().correlationID, later);
    // A store that reads the whole log afresh has to give the same list as the reader that went on
    // from its old position.
    EXPECT_EQ(ReceiptStore(temporary.path(), {}, false).invocations(), listed);
}

TEST(ReceiptInvocations, AReplacedOrShortenedLogIsReadAgainFromItsStart) {
    TemporaryDirectory temporary;
    ReceiptStore reader(temporary.path(), {}, false);
    const UUID kept = UUID::random();
    const UUID dropped = UUID::random();
    ReceiptStore writer(temporary.path());
    writer.append(receiptOf(AuditDecision::executed, kept));
    writer.append(receiptOf(AuditDecision::executed, dropped));
    // The reader has to take in both lines first. Only then does the cut below leave its position
    // beyond the end of the file.
    ASSERT_EQ(reader.invocations().size(), 2u);

    // Shortened in place to its first line.
    const auto lines = linesOf(reader.url());
    // The extra byte keeps the line feed of the first line, so the shortened log ends cleanly
    // instead of in a torn tail.
    std::filesystem::resize_file(reader.url(), lines[0].size() + 1);
    auto listed = reader.invocations();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].correlationID, kept);

    // Replaced by another file holding more bytes than were read.
    const UUID other = UUID::random();
    std::string replacement;
    for (int i = 0; i < 3; ++i) {
        replacement += receiptOf(AuditDecision::failed, other).encodedLine() + "\n";
    }
    // The path now leads to a different file. As it is longer than what was read, its size alone
    // would look like ordinary growth, and reading on from the old position would keep the old
    // actions and miss the start of the new ones.
    platform::files::atomicReplace(reader.url(), platform::asBytes(replacement));
    listed = reader.invocations();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].correlationID, other);
    // All three lines belong to one action, and each counts once. Nothing of the list built from
    // the old file is left.
    EXPECT_EQ(listed[0].decisions.size(), 3u);
}

TEST(ReceiptInvocations, ALogRewrittenInPlaceBeforeWhereTheLastReadStoppedIsReadAgain) {
    TemporaryDirectory temporary;
    ReceiptStore reader(temporary.path(), {}, false);
    const UUID first = UUID::random();
    const UUID second = UUID::random();
    {
        ReceiptStore writer(temporary.path());
        writer.append(receiptOf(AuditDecision::executed, first));
        writer.append(receiptOf(AuditDecision::executed, second));
    }
    ASSERT_EQ(reader.invocations().size(), 2u);
    // Same file, same length up to where the reader stopped, other bytes, then more.
    auto text = fileText(reader.url());
    // The number 10 is the length of the quoted word executed with its two quotes. Searching from
    // the end changes the second receipt and leaves the first as it was.
    text.replace(text.rfind("\"executed\""), 10, "\"resultUnknown\"");
    text += receiptOf(AuditDecision::executed, UUID::random()).encodedLine() + "\n";
    {
        // Opening with r+ writes over the same file without emptying or replacing it. The file
        // never gets shorter and stays the same file, so neither its identity nor its size gives
        // the rewrite away; the reader has to notice that bytes it has already taken in are
        // different.
        FILE* file = std::fopen(reader.url().c_str(), "r+");
        ASSERT_NE(file, nullptr);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    auto listed = reader.invocations();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[1].correlationID, second);
    // The new decision stands alone. Reading on from the old position would have kept executed,
    // and reading again without dropping the old list would have shown both.
    EXPECT_EQ(listed[1].decisions, (std::vector<AuditDecision>{AuditDecision::resultUnknown}));
}

TEST(ReceiptInvocations, ALastLineWithoutItsLineFeedIsListedWhileItStands) {
    TemporaryDirectory temporary;
    ReceiptStore reader(temporary.path(), {}, false);
    const UUID action = UUID::random();
    // This store is gone at the end of the statement, so the text added below is not its work but
    // stands for what another writer left.
    ReceiptStore(temporary.path()).append(receiptOf(AuditDecision::pending, action));
    ASSERT_EQ(reader.invocations().size(), 1u);

    // A writer whose cut-back failed left a whole receipt without its line feed.
    appendText(reader.url(), receiptOf(AuditDecision::executed, action).encodedLine());
    // A listing shows a whole receipt at the end even without its line feed, although a writer
    // would treat the same bytes as a torn tail.
    EXPECT_EQ(decisionsOf(reader.invocations(), action),
              (std::vector<AuditDecision>{AuditDecision::pending, AuditDecision::executed}));
    // The next writer quarantines it; the list follows the log.
    ReceiptStore(temporary.path()).append(receiptOf(AuditDecision::failed, UUID::random()));
    auto listed = reader.invocations();
    ASSERT_EQ(listed.size(), 2u);
    // The executed decision disappears again with its line. What is read from an unfinished line
    // must therefore not be kept in the reader's lasting state.
    EXPECT_EQ(listed[0].decisions, (std::vector<AuditDecision>{AuditDecision::pending}));
}

TEST(ReceiptLogScanner, ARefreshReadsOnlyWhatFollowsTheLastLineItTookIn) {
    TemporaryDirectory temporary;
    ReceiptStore writer(temporary.path());
    for (int i = 0; i < 5; ++i) {
        writer.append(receiptOf(AuditDecision::executed, UUID::random()));
    }
    ReceiptLogScanner scanner;
    scanner.refresh(writer.url());
    const auto size = std::filesystem::file_size(writer.url());
    EXPECT_EQ(scanner.lastReadFrom(), 0u);
    EXPECT_EQ(scanner.offset(), size);
    EXPECT_EQ(scanner.ledger().records, 5);

    scanner.refresh(writer.url());
    // With nothing new the read starts at the end of what was taken in, so the five records are
    // not counted a second time.
    EXPECT_EQ(scanner.lastReadFrom(), size);
    EXPECT_EQ(scanner.ledger().records, 5);

    // A torn piece is not taken in: the next read starts before it again.
    appendText(writer.url(), "{\"at\":");
    scanner.refresh(writer.url());
    EXPECT_EQ(scanner.offset(), size);
    // The append removes the torn piece before it writes, so the new line begins exactly at the
    // offset the scanner kept. Had the scanner moved past the piece, it would now start inside
    // this line.
    writer.append(receiptOf(AuditDecision::executed, UUID::random()));
    scanner.refresh(writer.url());
    EXPECT_EQ(scanner.lastReadFrom(), size);
    EXPECT_EQ(scanner.ledger().records, 6);
    // The torn piece never counts as malformed, because a line is judged only once its line feed
    // is there.
    EXPECT_EQ(scanner.ledger().malformedLines, 0);
    EXPECT_EQ(scanner.offset(), std::filesystem::file_size(writer.url()));
}

TEST(ReceiptLogScanner, ALineLongerThanTheLimitIsCountedWithoutBeingHeld) {
    TemporaryDirectory temporary;
    const auto log = temporary / "receipts.jsonl";
    const std::string valid = receiptOf(AuditDecision::executed, UUID::random()).encodedLine();
    std::string text = valid + "\n";
    // With the 11 characters before the filler and the 2 after it, this line is 13 bytes over the
    // limit. It would parse as JSON, so its length is not its only flaw, but it counts as one
    // malformed line in any case.
    text += "{\"result\":\"" + std::string(ReceiptLogScanner::maximumLineBytes, 'x') + "\"}\n";
    text += valid + "\n";
    appendText(log, text);
    ReceiptLogScanner scanner;
    scanner.refresh(log);
    // The receipts on both sides are the same line with the same event ID and still count as 2:
    // records are lines read, not distinct events. The second one shows that the scan finds its
    // place again after the long line.
    EXPECT_EQ(scanner.ledger().records, 2);
    EXPECT_EQ(scanner.ledger().malformedLines, 1);
    // The offset passes the long line too, so a later refresh does not read it again.
    EXPECT_EQ(scanner.offset(), text.size());
}

TEST(ReceiptLogScanner, LinesAcrossReadPiecesReadAsLinesWithinOne) {
    TemporaryDirectory temporary;
    const auto log = temporary / "receipts.jsonl";
    // Enough lines of uneven length that many cross the edges of the read pieces.
    std::string text;
    int written = 0;
    // That is 786,432 bytes of log, built in memory and written in one go.
    while (text.size() < 3 * 256 * 1024) {
        auto receipt = receiptOf(AuditDecision::executed, UUID::random());
        // Result lengths run from 0 to 996 and then start over, so line ends do not settle at the
        // same distance from the edges of the pieces.
        receipt.result = std::string(static_cast<std::size_t>(written % 997), 'r');
        text += receipt.encodedLine() + "\n";
        ++written;
    }
    appendText(log, text);
    ReceiptLogScanner scanner;
    scanner.refresh(log);
    // The count has to match exactly: a line lost, doubled or split at an edge would change either
    // this number or the malformed count.
    EXPECT_EQ(scanner.ledger().records, written);
    EXPECT_EQ(scanner.ledger().malformedLines, 0);
}

TEST(ReceiptStoreFiles, AnAppendRefusesALineTheScanCouldNotReadBack) {
    TemporaryDirectory temporary;
    ReceiptStore store(temporary.path());
    auto receipt = receiptOf(AuditDecision::executed, UUID::random());
    // The result alone is as long as a whole line may be, so the encoded receipt with its keys is
    // certainly longer.
    receipt.result = std::string(ReceiptLogScanner::maximumLineBytes, 'x');
    auto error = errorOf([&] { store.append(receipt); });
    EXPECT_EQ(error.errorDescription(), "Could not persist a durable receipt.");
    // The refusal comes before the log is even created. A line this long, once written, would
    // count as malformed in every later scan, and its receipt would be missing from the list.
    EXPECT_FALSE(std::filesystem::exists(store.url()));
}

}  // namespace receipt_store_recovery_tests
}  // namespace quorvane
