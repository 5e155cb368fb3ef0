// How a run ends at its own prompts, and what the next start makes of it: a run whose process
// ends at its approval or at its passphrase did nothing, and is closed as its caller having
// stopped waiting; one told there that its caller stopped waiting says so itself; one whose
// process ends once its prompts are answered, or that an earlier build left at its approval,
// is closed as a result that is unknown.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/broker/AuditStore.hpp"
#include "QuorvaneCore/broker/DurableReceipt.hpp"
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/broker/WaitingForTheOwner.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/runtime/RuntimeDelivery.hpp"
#include "QuorvaneCoreTests/runtime/RuntimeFixtures.hpp"
#include "QuorvanePlatform/Clock.hpp"

namespace quorvane {
namespace runtime_delivery_endings_tests {

using runtimetest::RuntimeWorld;
using D = AuditDecision;

// A process that ends where it stands, as one killed there does: nothing of it runs on.
[[noreturn]] void endHere() {
    ::_exit(0);
}

// The child's start, standing in for the command: the run's process ends while it runs.
class EndingLauncher final : public RuntimeChildLauncher {
  public:
    std::int32_t run(const RuntimeStart&, const std::filesystem::path&,
                     const platform::ChildEnvironment&) override {
        endHere();
    }
};

enum class How {
    killedAtTheApproval,
    killedAtThePassphrase,
    killedWhileTheCommandRuns,
    stoppedAtTheApproval,
    stoppedAtThePassphrase,
    leftAtTheApprovalByAnEarlierBuild,
};

struct Ending {
    const char* name;
    How how;
    // Whether the log has it as its caller gone at the owner's prompt before the next start
    // (which the Activity sheet reads as "Caller stopped waiting").
    bool leftAtThePrompt;
    // Its receipts' decisions once the next run started, and what the last one says.
    std::vector<AuditDecision> decisions;
    std::string closing;
    // Whether the owner's activity reads its outcome as its caller having stopped waiting.
    bool readsAsCallerLeft;
    // Whether it reads as a run the owner approved whose process ended before its outcome was
    // written, dated at the approval and naming its request as its first step does; otherwise,
    // where its caller did not leave, as Quorvane having restarted.
    bool readsAsApproved = false;
};

// The world's run on the owner's own receipt log and audit trail, on the system's clock.
RuntimeDeliveryService::Collaborators ownLog(RuntimeWorld& world) {
    RuntimeDeliveryService::Collaborators parts = world.parts();
    parts.receipts = std::make_shared<ReceiptStore>(world.store->directory());
    parts.audit = std::make_shared<MetadataAuditStore>(world.store);
    parts.now = [] { return platform::SystemClock::shared().now(); };
    return parts;
}

// Runs `run` in a child process, which ends where `run` has it end; answers once it has.
// `whileWaiting`, when given, runs once the child is waiting at its approval (it tells so
// through a pipe), before the child is let go on to its end there.
void inAChild(const std::function<void(int atTheApproval, int letGo)>& run,
              const std::function<void()>& whileWaiting = {}) {
    int waiting[2];
    int letGo[2];
    ASSERT_EQ(::pipe(waiting), 0);
    ASSERT_EQ(::pipe(letGo), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(waiting[0]);
        ::close(letGo[1]);
        run(waiting[1], letGo[0]);
        ::_exit(3);
    }
    ::close(waiting[1]);
    ::close(letGo[0]);
    if (whileWaiting) {
        char byte = 0;
        ASSERT_EQ(::read(waiting[0], &byte, 1), 1);
        whileWaiting();
    }
    ::close(letGo[1]);
    ::close(waiting[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

std::vector<DurableReceipt> linesOf(const std::filesystem::path& directory) {
    std::vector<DurableReceipt> lines;
    std::ifstream log(directory / std::string(ReceiptStore::logFileName));
    for (std::string line; std::getline(log, line);) {
        if (auto receipt = DurableReceipt::decodeLine(line)) {
            lines.push_back(*receipt);
        }
    }
    return lines;
}

TEST(RuntimeDeliveryEndings, ARunEndedAtItsOwnPromptsIsClosedAsItsCallerHavingStoppedWaiting) {
    const std::string unknown =
        "A pending receipt had no terminal decision when Quorvane reopened the durable log. The "
        "result is unknown; do not retry automatically.";
    const std::string leftAtApproval(OwnerApproval::callerLeftRecord);
    const std::string leftAtPassphrase =
        std::string(OwnerAuthenticating::passphraseCallerLeftRecord) + "; nothing was delivered.";
    const std::vector<Ending> endings = {
        {"killed while its approval is on screen", How::killedAtTheApproval, true,
         {D::pending, D::runtimeDenied}, leftAtApproval, true},
        {"killed while its passphrase prompt is on screen", How::killedAtThePassphrase, true,
         {D::pending, D::approved, D::runtimeDenied}, leftAtPassphrase, true},
        {"killed while the command runs", How::killedWhileTheCommandRuns, false,
         {D::pending, D::approved, D::approved, D::resultUnknown}, unknown, false, true},
        {"told at its approval that its caller stopped waiting", How::stoppedAtTheApproval, false,
         {D::pending, D::runtimeDenied}, leftAtApproval, true},
        {"told at its passphrase that its caller stopped waiting", How::stoppedAtThePassphrase,
         false, {D::pending, D::approved, D::runtimeDenied}, leftAtPassphrase, true},
        {"left at its approval by an earlier build", How::leftAtTheApprovalByAnEarlierBuild, false,
         {D::pending, D::resultUnknown}, unknown, false},
    };
    for (const Ending& c : endings) {
        SCOPED_TRACE(c.name);
        RuntimeWorld world;
        const std::filesystem::path directory = world.store->directory();
        const auto invocations = [&] {
            return ReceiptStore(directory, {}, /*recoversDanglingInvocations=*/false).invocations();
        };
        switch (c.how) {
            case How::killedAtTheApproval:
                inAChild(
                    [&](int atTheApproval, int letGo) {
                        world.answer = [&](const ApprovalDetails&) -> bool {
                            [[maybe_unused]] const auto told = ::write(atTheApproval, "a", 1);
                            char byte = 0;
                            [[maybe_unused]] const auto heard = ::read(letGo, &byte, 1);
                            endHere();
                        };
                        RuntimeDeliveryService(ownLog(world)).deliver(world.request(), world.work);
                    },
                    [&] {
                        // While it waits it is under way: a start meanwhile leaves it alone.
                        const auto listed = invocations();
                        ASSERT_EQ(listed.size(), 1u);
                        EXPECT_TRUE(listed.front().isUnderWay());
                        EXPECT_EQ(listed.front().waitingAt, WaitingForTheOwner::Prompt::approval);
                        const ReceiptRecovery recovery = ReceiptStore(directory).recover();
                        EXPECT_TRUE(recovery.pendingClosedAsUnknown.empty());
                    });
                break;
            case How::killedAtThePassphrase:
                inAChild([&](int, int) {
                    world.authenticator->onAuthenticate = [] { endHere(); };
                    RuntimeDeliveryService(ownLog(world)).deliver(world.request(), world.work);
                });
                break;
            case How::killedWhileTheCommandRuns:
                inAChild([&](int, int) {
                    auto parts = ownLog(world);
                    parts.launcher = std::make_shared<EndingLauncher>();
                    RuntimeDeliveryService(std::move(parts)).deliver(world.request(), world.work);
                });
                break;
            case How::stoppedAtTheApproval:
                world.answer = [](const ApprovalDetails&) -> bool {
                    throw OwnerApproval::callerLeftError();
                };
                EXPECT_THROW(
                    RuntimeDeliveryService(ownLog(world)).deliver(world.request(), world.work),
                    QuorvaneError);
                break;
            case How::stoppedAtThePassphrase:
                world.authenticator->failWith(
                    QuorvaneError::approvalDenied(QuorvaneError::Ending::callerLeft));
                EXPECT_THROW(
                    RuntimeDeliveryService(ownLog(world)).deliver(world.request(), world.work),
                    QuorvaneError);
                break;
            case How::leftAtTheApprovalByAnEarlierBuild:
                inAChild([&](int, int) {
                    // Its first line as every earlier build wrote it, by a process now gone.
                    DurableReceipt pending;
                    pending.eventID = UUID::random();
                    pending.correlationID = UUID::random();
                    pending.at = platform::SystemClock::shared().now();
                    pending.projectID = world.projectID;
                    pending.environmentID = world.environmentID;
                    pending.operation = std::string(RuntimeDeliveryService::operation);
                    pending.requestDigest = std::string(64, 'a');
                    pending.result = "Runtime delivery awaiting approval for 1 variable: STRIPE_KEY.";
                    ReceiptStore(directory).append(pending);
                    endHere();
                });
                break;
        }
        ASSERT_FALSE(HasFatalFailure());
        const UUID request = linesOf(directory).at(0).correlationID;

        // Before any start: the log shows it left at the owner's prompt, or not.
        {
            const auto listed = invocations();
            ASSERT_EQ(listed.size(), 1u);
            EXPECT_EQ(listed.front().callerStoppedWaiting(), c.leftAtThePrompt);
            EXPECT_FALSE(listed.front().isUnderWay());
        }

        // Another run starts (and the owner says no to it).
        world.answer = [](const ApprovalDetails&) { return false; };
        world.authenticator->failWith(std::nullopt);
        EXPECT_THROW(RuntimeDeliveryService(ownLog(world)).deliver(world.request(), world.work),
                     QuorvaneError);

        std::vector<AuditDecision> decisions;
        std::string last;
        for (const DurableReceipt& line : linesOf(directory)) {
            if (line.correlationID == request) {
                decisions.push_back(line.decision);
                last = line.result;
                if (c.readsAsCallerLeft) {
                    EXPECT_EQ(line.result.find("result is unknown"), std::string::npos);
                }
            }
        }
        EXPECT_EQ(decisions, c.decisions);
        EXPECT_EQ(last, c.closing);

        // The owner's activity has one outcome of it, which reads as what happened.
        const auto audit = world.store->load().audit;
        const auto outcomes = std::count_if(audit.begin(), audit.end(), [&](const AuditEvent& e) {
            return e.correlationID == request && e.decision != D::pending;
        });
        EXPECT_EQ(outcomes, 1);
        const auto outcome = std::find_if(audit.begin(), audit.end(), [&](const AuditEvent& e) {
            return e.correlationID == request && e.decision != D::pending;
        });
        ASSERT_NE(outcome, audit.end());
        EXPECT_EQ(outcome->decision, c.decisions.back());
        EXPECT_EQ(OwnerApproval::recordedOutcome(outcome->decision, outcome->result) ==
                      OwnerApproval::Outcome::callerLeft,
                  c.readsAsCallerLeft)
            << outcome->result;
        if (c.readsAsApproved) {
            // Its request as the first step named it, and the time the owner approved it.
            const auto first = std::find_if(audit.begin(), audit.end(), [&](const AuditEvent& e) {
                return e.correlationID == request && e.decision == D::pending;
            });
            ASSERT_NE(first, audit.end());
            const std::string prefix = "Runtime delivery awaiting approval; ";
            ASSERT_EQ(first->result.rfind(prefix + "request ", 0), 0u) << first->result;
            EXPECT_EQ(outcome->result, std::string(WaitingForTheOwner::approvedRunEnded) + "; " +
                                           first->result.substr(prefix.size()));
            const auto lines = linesOf(directory);
            const auto approval = std::find_if(lines.begin(), lines.end(), [&](const DurableReceipt& r) {
                return r.correlationID == request && r.decision == D::approved;
            });
            ASSERT_NE(approval, lines.end());
            EXPECT_EQ(outcome->at, approval->at);
        } else if (!c.readsAsCallerLeft) {
            EXPECT_EQ(outcome->result,
                      "Quorvane restarted while this action was pending. The result is unknown; "
                      "do not retry automatically.");
        }
    }
}

}  // namespace runtime_delivery_endings_tests
}  // namespace quorvane
