// The receipt log shared by real processes: concurrent writers, writers killed in the
// middle of a line, recovery beside a process whose action is still under way, and
// two processes recovering one log at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvaneCoreTests/broker/ReceiptStoreTestSupport.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace receipt_store_process_tests {

using namespace std::chrono_literals;
using testing::departedWriter;
using testing::fileText;
using testing::linesOf;
using testing::receiptOf;
using testing::receiptsOf;
using testing::TemporaryDirectory;

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int ends[2];
        if (::pipe(ends) != 0) {
            throw std::runtime_error("pipe failed");
        }
        read = ends[0];
        write = ends[1];
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (read >= 0) {
            ::close(read);
            read = -1;
        }
    }
    void closeWrite() {
        if (write >= 0) {
            ::close(write);
            write = -1;
        }
    }
    bool send(std::int32_t value) const {
        return ::write(write, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
    }
    // The next value, or absent at the end of the stream.
    std::optional<std::int32_t> receive() const {
        std::int32_t value = 0;
        std::size_t got = 0;
        while (got < sizeof value) {
            ssize_t n = ::read(read, reinterpret_cast<char*>(&value) + got, sizeof value - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return std::nullopt;
            }
            got += static_cast<std::size_t>(n);
        }
        return value;
    }
};

bool exitedCleanly(pid_t child) {
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A receipt whose operation names its writer and whose result carries its number.
DurableReceipt numbered(const std::string& writer, int index) {
    auto receipt = receiptOf(AuditDecision::executed, UUID::random(), writer);
    receipt.result = std::to_string(index);
    return receipt;
}

TEST(ReceiptStoreProcesses, TwoProcessesAppendingAtOnceLoseNoReceipt) {
    TemporaryDirectory temporary;
    constexpr int perProcess = 60;
    Pipe start;
    std::vector<pid_t> children;
    for (const std::string name : {"first", "second"}) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            start.closeWrite();
            int status = 1;
            try {
                ReceiptStore store(temporary.path());
                // Both begin when the parent lets go of the start pipe.
                (void)start.receive();
                for (int i = 0; i < perProcess; ++i) {
                    store.append(numbered(name, i));
                }
                status = 0;
            } catch (...) {
            }
            ::_exit(status);
        }
        children.push_back(child);
    }
    start.closeWrite();
    for (pid_t child : children) {
        EXPECT_TRUE(exitedCleanly(child));
    }

    const auto lines = linesOf(temporary / "receipts.jsonl");
    const auto receipts = receiptsOf(temporary / "receipts.jsonl");
    EXPECT_EQ(lines.size(), receipts.size());
    std::map<std::string, std::vector<int>> byWriter;
    for (const auto& receipt : receipts) {
        byWriter[receipt.operation].push_back(std::stoi(receipt.result));
    }
    std::vector<int> expected;
    for (int i = 0; i < perProcess; ++i) {
        expected.push_back(i);
    }
    EXPECT_EQ(byWriter["first"], expected);
    EXPECT_EQ(byWriter["second"], expected);
    EXPECT_EQ(byWriter.size(), 2u);
}

// A store whose every line leaves in pieces of a few bytes with pauses between, so a
// kill lands in the middle of a line most of the time, as a crash during a large
// write would.
class SlowWritingStore : public ReceiptStore {
  public:
    using ReceiptStore::ReceiptStore;

  protected:
    ssize_t writeSome(int fd, const std::uint8_t* bytes, std::size_t count) override {
        std::this_thread::sleep_for(20us);
        return ReceiptStore::writeSome(fd, bytes, std::min<std::size_t>(count, 1 + count % 3));
    }
};

TEST(ReceiptStoreProcesses, AWriterKilledAtAnyPointNeverCostsACompleteLine) {
    TemporaryDirectory temporary;
    const auto log = temporary / "receipts.jsonl";
    // This process's store was prepared before any of the tears it will meet.
    ReceiptStore survivor(temporary.path());
    survivor.recover();

    std::mt19937 random(20260910);
    std::uniform_int_distribution<int> delayMicroseconds(5'000, 120'000);
    std::set<std::string> acknowledged;
    int tornRounds = 0;
    constexpr int rounds = 12;
    for (int round = 0; round < rounds; ++round) {
        Pipe acknowledgements;
        const std::string name = "round-" + std::to_string(round);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            acknowledgements.closeRead();
            try {
                SlowWritingStore store(temporary.path());
                for (int i = 0;; ++i) {
                    store.append(numbered(name, i));
                    if (!acknowledgements.send(i)) {
                        break;
                    }
                }
            } catch (...) {
            }
            ::_exit(1);
        }
        acknowledgements.closeWrite();
        // The delay runs from the writer's first acknowledged line, not from the fork: on a
        // loaded machine a child can take longer to start than the longest delay, and a
        // kill before the first line would tear nothing.
        if (auto first = acknowledgements.receive()) {
            acknowledged.insert(name + "/" + std::to_string(*first));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        while (auto index = acknowledgements.receive()) {
            acknowledged.insert(name + "/" + std::to_string(*index));
        }

        const std::string text = platform::files::exists(log) ? fileText(log) : "";
        const auto lastFeed = text.rfind('\n');
        const std::size_t tail =
            text.empty() ? 0 : text.size() - (lastFeed == std::string::npos ? 0 : lastFeed + 1);
        tornRounds += tail > 0 ? 1 : 0;
        if (round % 2 == 0) {
            // The next line of a store prepared long before goes behind no remains.
            survivor.append(numbered("survivor", round));
        } else {
            // A store opened now quarantines the remains before anything else.
            const auto recovery = ReceiptStore(temporary.path()).recover();
            EXPECT_EQ(recovery.quarantinedTailBytes, static_cast<std::int64_t>(tail)) << round;
            EXPECT_EQ(recovery.malformedLines, 0) << round;
        }
        const std::string after = fileText(log);
        EXPECT_TRUE(after.empty() || after.back() == '\n') << round;
    }

    const auto recovery = ReceiptStore(temporary.path()).recover();
    EXPECT_TRUE(recovery.isClean());
    std::set<std::string> present;
    int survivorLines = 0;
    for (const auto& receipt : receiptsOf(log)) {
        if (receipt.operation == "survivor") {
            ++survivorLines;
        } else {
            present.insert(receipt.operation + "/" + receipt.result);
        }
    }
    EXPECT_EQ(linesOf(log).size(), receiptsOf(log).size());
    EXPECT_EQ(survivorLines, rounds / 2);
    for (const auto& line : acknowledged) {
        EXPECT_TRUE(present.contains(line)) << line << " was acknowledged and then lost";
    }
    // Kills that tore nothing would prove nothing.
    EXPECT_GT(tornRounds, 0);
}

TEST(ReceiptStoreProcesses, RecoveryLeavesTheActionOfARunningProcessOpenUntilItEnds) {
    TemporaryDirectory temporary;
    const UUID action = UUID::random();
    Pipe written;
    Pipe release;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        written.closeRead();
        release.closeWrite();
        int status = 1;
        try {
            ReceiptStore store(temporary.path());
            store.append(receiptOf(AuditDecision::pending, action));
            if (written.send(1)) {
                // Under way until the parent lets go.
                (void)release.receive();
                status = 0;
            }
        } catch (...) {
        }
        ::_exit(status);
    }
    written.closeWrite();
    release.closeRead();
    ASSERT_EQ(written.receive(), 1);

    ReceiptStore broker(temporary.path());
    EXPECT_TRUE(broker.recover().pendingClosedAsUnknown.empty());
    ASSERT_EQ(receiptsOf(broker.url()).size(), 1u);
    auto listed = broker.invocations();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_FALSE(listed[0].terminal().has_value());
    const auto writer = receiptsOf(broker.url())[0].writer;
    ASSERT_TRUE(writer.has_value());
    EXPECT_EQ(writer->processID, child);

    release.closeWrite();
    ASSERT_TRUE(exitedCleanly(child));

    ReceiptStore restarted(temporary.path());
    const auto recovery = restarted.recover();
    ASSERT_EQ(recovery.pendingClosedAsUnknown.size(), 1u);
    EXPECT_EQ(recovery.pendingClosedAsUnknown[0].correlationID, action);
    const auto receipts = receiptsOf(restarted.url());
    ASSERT_EQ(receipts.size(), 2u);
    EXPECT_EQ(receipts[1].decision, AuditDecision::resultUnknown);
    EXPECT_EQ(broker.invocations()[0].terminal(), AuditDecision::resultUnknown);
}

// Each round leaves a log with actions a crash left open, then starts two brokers'
// recoveries on it at the same moment, as two processes starting together do. Every
// open action must end with one closing receipt and one event handed to the activity,
// whichever process got there first. Each broker's events are kept in its process and
// sent back through a pipe: the shared document's own locking is not what is at stake,
// and its flushes would make the many rounds slow.
TEST(ReceiptStoreProcesses, TwoProcessesRecoveringAtOnceCloseEachActionOnce) {
    constexpr int rounds = 75;
    constexpr int openActions = 2;
    TemporaryDirectory temporary;
    for (int round = 0; round < rounds; ++round) {
        const auto directory = temporary / ("round-" + std::to_string(round));
        std::string log;
        std::map<UUID, int> open;
        for (int n = 0; n < openActions; ++n) {
            auto pending =
                receiptOf(AuditDecision::pending, UUID::random(), "open-" + std::to_string(n));
            pending.writer = departedWriter();
            open.emplace(pending.correlationID, n);
            log += pending.encodedLine() + "\n";
        }
        const UUID finished = UUID::random();
        log += receiptOf(AuditDecision::pending, finished).encodedLine() + "\n";
        log += receiptOf(AuditDecision::executed, finished).encodedLine() + "\n";
        testing::appendText(directory / "receipts.jsonl", log);

        Pipe ready;
        Pipe start;
        Pipe activity;
        std::vector<pid_t> children;
        for (int c = 0; c < 2; ++c) {
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ready.closeRead();
                start.closeWrite();
                activity.closeRead();
                int status = 1;
                try {
                    QuorvaneBroker::Collaborators parts;
                    parts.metadata = std::make_shared<MetadataStore>(directory);
                    parts.vault = std::make_shared<brokertest::MemoryVault>();
                    parts.executor = std::make_shared<brokertest::ScriptedExecutor>();
                    auto audit = std::make_shared<brokertest::RecordingAudit>();
                    parts.audit = audit;
                    QuorvaneBroker broker(std::move(parts));
                    // Both recover once the parent lets go of the start pipe.
                    if (ready.send(1) && !start.receive()) {
                        (void)broker.recoverDurableReceipts();
                        // What this process put in the activity: the number of each
                        // open action it reported, -1 for anything else.
                        bool sent = true;
                        for (const auto& event : audit->events()) {
                            const bool closing = event.decision == AuditDecision::resultUnknown &&
                                                 event.operation.starts_with("open-");
                            sent = sent && activity.send(
                                               closing ? std::stoi(event.operation.substr(5)) : -1);
                        }
                        status = sent ? 0 : 1;
                    }
                } catch (...) {
                }
                ::_exit(status);
            }
            children.push_back(child);
        }
        ready.closeWrite();
        activity.closeWrite();
        ASSERT_EQ(ready.receive(), 1);
        ASSERT_EQ(ready.receive(), 1);
        start.closeWrite();
        std::map<int, int> reported;
        while (auto number = activity.receive()) {
            ++reported[*number];
        }
        for (pid_t child : children) {
            EXPECT_TRUE(exitedCleanly(child)) << round;
        }

        std::map<UUID, int> closingLines;
        for (const auto& receipt : receiptsOf(directory / "receipts.jsonl")) {
            if (receipt.decision == AuditDecision::resultUnknown) {
                ++closingLines[receipt.correlationID];
            }
        }
        EXPECT_EQ(closingLines.size(), open.size()) << round;
        EXPECT_EQ(reported.size(), open.size()) << round;
        for (const auto& [correlation, number] : open) {
            EXPECT_EQ(closingLines[correlation], 1) << round << " open-" << number;
            EXPECT_EQ(reported[number], 1) << round << " open-" << number;
        }
    }
}

}  // namespace receipt_store_process_tests
}  // namespace quorvane
