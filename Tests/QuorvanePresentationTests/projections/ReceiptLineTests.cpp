#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <chrono>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/broker/WaitingForTheOwner.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/metadata/AuditEvent.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvanePresentation/projections/ActivityProjection.hpp"
#include "QuorvanePresentation/projections/ReceiptLine.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "Support/FixedIDs.hpp"

namespace quorvane {
namespace receipt_line_tests {

// Every name a receipt is recorded under reads as words: a provider's operation by its
// title, the broker's own verbs by what they did, and a name no table knows with its
// separators made spaces. No title shows a dot or an underscore of the code's names.
TEST(ReceiptLine, EveryRecordedNameReadsAsWords) {
    struct Case {
        std::string_view operation;
        std::string_view title;
    };
    for (const Case& c : std::vector<Case>{
             {"github.rate_limit", "Rate limit check"},
             {"client.identify", "MCP client's credential"},
             {"agent.revoke", "Client revoked"},
             {"grant.create", "Auto-allow grant"},
             {"grant.revoke", "Auto-allow grant ended"},
             {"inventory.search", "Resource search"},
             {"provider.resource.bind", "Resource binding"},
             {"quorvane.delivery", "Credential delivery"},
             {"quorvane.rotation.revoke_old", "Old credential revoked"},
             {"receipts.recover", "Receipts recovered"},
             {"connection.forget", "Connection's record forgotten"},
             {"provision.cloudflare.workers.deploy",
              "Provisioning request: Deploy Workers scripts"},
             {"provision.select.cloudflare.dns.edit", "Resource chosen: Edit DNS records"},
             {"runtime.env.deliver", "Local runtime delivery"},
             {"some.new_verb", "Some new verb"},
         }) {
        EXPECT_EQ(ReceiptLine::operationTitle(c.operation), c.title) << c.operation;
    }
    for (const std::string_view operation :
         {"agent.pair", "connection.connect", "inventory.refresh", "inventory.bind",
          "quorvane.rotation.plan", "quorvane.rotation.cancel", "cloudflare.token.create",
          "cloudflare.token.revoke", "remote.device.pair", "remote.device.unpair",
          "remote.device.untrusted", "remote.device.beyondLimit", "remote.decision.refused",
          "remote.decision.applied", "remote.grant.armed", "remote.mirroring.consent",
          "remote.mirroring.position", "remote.connect.requested", "vault.human.reveal",
          "vault.human.copy", "vault.human.attachment.reveal", "vault.sync.fold_failed",
          "vault.sync.head_refused", "vault.sync.record_waiting",
          "vault.sync.revision_discarded", "vault.sync.revision_substituted",
          "vault.sync.damaged_copy_replaced"}) {
        const std::string title = ReceiptLine::operationTitle(operation);
        EXPECT_EQ(title.find_first_of("._"), std::string::npos) << operation << ": " << title;
        EXPECT_NE(title, operation);
    }
}

// A credential the broker did not accept while the connection went on, and the owner's own
// revocations, are told apart from a request that was stopped.
TEST(ReceiptLine, ARefusedCredentialAndARevocationAreNotAStoppedRequest) {
    const auto line = [](std::string operation, AuditDecision decision) {
        return ReceiptLine(platform::UUID::random(), std::nullopt, std::move(operation), decision,
                           "A revoked client credential was presented. The connection continues "
                           "as unenrolled.");
    };
    EXPECT_TRUE(line("client.identify", AuditDecision::blocked).isRefusedCredential());
    EXPECT_FALSE(line("client.identify", AuditDecision::blocked).isRevocation());
    EXPECT_FALSE(line("github.rate_limit", AuditDecision::blocked).isRefusedCredential());
    EXPECT_TRUE(line("agent.revoke", AuditDecision::blocked).isRevocation());
    EXPECT_TRUE(line("grant.revoke", AuditDecision::blocked).isRevocation());
    EXPECT_FALSE(line("grant.create", AuditDecision::blocked).isRevocation());
}

// Each way an agent's request can end at the owner's prompts, through the broker as it
// records it: the owner's receipt says what it came to and why. A prompt nobody answered (on
// screen, or after giving way to others' turns), one whose caller stopped waiting and a
// request the owner was never asked each have their own label, never the owner's no; the
// owner's cancel, a passphrase that was not accepted and the owner's no read as denied. A
// line of a run, and a line as an earlier build wrote it, read the same way by their words.
// The mark each word goes with.
ReceiptLine::Mark markOf(std::string_view label) {
    using Tint = ReceiptLine::Tint;
    if (label == "Executed") {
        return {"checkmark.circle", Tint::accent};
    }
    if (label == "Denied" || label == "Blocked" || label == "Local delivery denied") {
        return {"xmark.circle", Tint::danger};
    }
    return {"xmark.circle", Tint::warning};
}

TEST(ReceiptLine, EachEndingAtThePromptsReadsAsWhatHappened) {
    using Status = platform::KeychainStatus;
    struct Case {
        const char* what;
        // What the owner's approval prompt answered (none: the owner approved).
        std::optional<QuorvaneError> approval;
        // How the passphrase prompt after it ended (none: the passphrase was accepted).
        std::optional<Status> passphrase;
        std::string_view label;
        std::string sentence;
    };
    const std::string gaveWay(OwnerAuthenticating::gaveWayRecord);
    const std::vector<Case> cases = {
        {"approved and executed", std::nullopt, std::nullopt, "Executed", "Rate limit read."},
        {"the owner's no", QuorvaneError::approvalDenied(), std::nullopt, "Denied",
         "Human denied approval."},
        {"the approval left alone on screen", OwnerApproval::notAnsweredError(), std::nullopt,
         "Not answered", "Quorvane's approval prompt was not answered in time; nothing was done."},
        {"the approval left alone, then waiting behind others", OwnerApproval::notAnsweredError(true),
         std::nullopt, "Not answered",
         "Quorvane's approval prompt was not answered in time: " + gaveWay +
             "; nothing was done."},
        {"the caller stopped waiting at the approval", OwnerApproval::callerLeftError(),
         std::nullopt, "Caller stopped waiting",
         "The caller stopped waiting before Quorvane's approval prompt was answered; nothing "
         "was done."},
        {"never shown while others held the prompts", OwnerApproval::notAskedError(),
         std::nullopt, "Not asked",
         "Not asked: no prompt could be shown to the owner in time, so nothing was done."},
        {"never shown within the call's own time", OwnerApproval::notAskedInItsOwnTimeError(),
         std::nullopt, "Not asked",
         "Not asked: no prompt could be shown to the owner in time, so nothing was done."},
        {"the passphrase cancelled", std::nullopt, Status::userCanceled, "Denied",
         "Quorvane's passphrase prompt was cancelled; nothing was sent."},
        {"a passphrase not accepted", std::nullopt, Status::authFailed, "Denied",
         "Quorvane's passphrase was not accepted; nothing was sent."},
        {"the passphrase left alone on screen", std::nullopt, Status::timedOut, "Not answered",
         "Quorvane's passphrase prompt was not answered in time; nothing was sent."},
        {"the passphrase left alone, then waiting behind others", std::nullopt,
         Status::timedOutAfterGivingWay, "Not answered",
         "Quorvane's passphrase prompt was not answered in time: " + gaveWay +
             "; nothing was sent."},
        {"the caller stopped waiting at the passphrase", std::nullopt, Status::callerLeft,
         "Caller stopped waiting",
         "The caller stopped waiting before Quorvane's passphrase prompt was answered; nothing "
         "was sent."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        brokertest::BrokerWorld world;
        if (c.approval) {
            world.answer = [error = *c.approval](const ApprovalDetails&) -> bool {
                if (error == QuorvaneError::approvalDenied()) {
                    return false;
                }
                throw error;
            };
        }
        if (c.passphrase) {
            world.vault->failWith(OwnerAuthenticating::refusalOf(*c.passphrase));
        }
        try {
            (void)world.broker()->execute(world.request());
        } catch (const QuorvaneError&) {
        }
        const auto events = world.audit->events();
        ASSERT_FALSE(events.empty());
        const ReceiptLine line(events.back());
        EXPECT_EQ(line.statusTitle(), c.label) << line.result;
        EXPECT_EQ(line.result, c.sentence);
        // Its mark goes with its word, wherever a receipt shows: the owner's no in the danger
        // tint, a refusal nobody answered with the refusal's symbol in the warning tint.
        EXPECT_EQ(line.mark(), markOf(c.label)) << c.label;
    }

    // A run's refusals and a line an earlier build wrote, by their decision and words alone.
    struct Written {
        AuditDecision decision;
        std::string_view result;
        std::string_view label;
    };
    for (const Written& written : std::vector<Written>{
             {AuditDecision::runtimeDenied,
              "Quorvane's approval prompt was not answered in time; nothing was done.",
              "Not answered"},
             {AuditDecision::runtimeDenied,
              "Quorvane's passphrase prompt was not answered in time; nothing was delivered.",
              "Not answered"},
             {AuditDecision::runtimeDenied,
              "The caller stopped waiting before Quorvane's passphrase prompt was answered; "
              "nothing was delivered.",
              "Caller stopped waiting"},
             {AuditDecision::runtimeDenied, "The human denied local runtime delivery.",
              "Local delivery denied"},
             {AuditDecision::blocked, std::string_view(OwnerApproval::notAskedRecord),
              "Not asked"},
             {AuditDecision::blocked, "No permitted connected capability.", "Blocked"},
             // Words a line that went through may carry are no refusal of anyone's.
             {AuditDecision::executed,
              "Quorvane's approval prompt was not answered in time; nothing was done.",
              "Executed"},
         }) {
        SCOPED_TRACE(written.result);
        const ReceiptLine line(platform::UUID::random(), platform::Date{}, "github.rate_limit",
                               written.decision, std::string(written.result));
        EXPECT_EQ(line.statusTitle(), written.label);
        EXPECT_EQ(line.mark(), markOf(written.label)) << written.label;
    }
}

// One audit row of `operation` in environment `environment` ("A" or "B" of one project),
// with a connection where `connected`.
AuditEvent row(std::string_view operation, AuditDecision decision, char environment = 'A',
               bool connected = false) {
    static const platform::UUID project = platform::UUID::random();
    static const platform::UUID a = platform::UUID::random();
    static const platform::UUID b = platform::UUID::random();
    static const platform::UUID connection = platform::UUID::random();
    static int minute = 0;
    AuditEvent event;
    event.id = platform::UUID::random();
    event.at = platform::Date{} + std::chrono::minutes(++minute);
    event.projectID = project;
    event.environmentID = environment == 'A' ? a : b;
    if (connected) {
        event.connectionID = connection;
    }
    event.operation = std::string(operation);
    event.decision = decision;
    event.result = std::string(operation) + " " + std::string(rawValue(decision));
    return event;
}

// A run still open in the receipt log, in environment `of`'s project environment.
ReceiptInvocation openRun(const AuditEvent& of) {
    return {platform::UUID::random(), of.projectID, of.environmentID, "runtime.env.deliver",
            {AuditDecision::pending}};
}

// A local run and a credential delivery record their first step and their outcome apart;
// the lists show each as one request, by its outcome, as they show an execute that records
// its outcome alone. A first step without an outcome is a run still under way, left to the
// waiting lines, or one that never finished, which says so; a disclosure's pending step and
// a deletion's preview keep their own readings.
TEST(ListedReceipts, EachRequestIsOneLineAndARunThatNeverEndedSaysSo) {
    using D = AuditDecision;
    constexpr std::string_view run = "runtime.env.deliver";
    constexpr std::string_view deliver = "quorvane.delivery";
    constexpr std::string_view read = "github.rate_limit";
    struct Case {
        std::string name;
        std::vector<AuditEvent> audit;
        // Which rows are open in the receipt log, by index.
        std::vector<std::size_t> open;
        // The rows listed, by index, and how each reads.
        std::vector<std::pair<std::size_t, std::string_view>> listed;
    };
    const std::vector<Case> cases = {
        {"two runs and two executes",
         {row(run, D::pending), row(run, D::runtimeDelivered), row(read, D::executed, 'A', true),
          row(run, D::pending), row(run, D::runtimeDelivered), row(read, D::executed, 'A', true)},
         {},
         {{1, "Delivered to a local process"},
          {2, "Executed"},
          {4, "Delivered to a local process"},
          {5, "Executed"}}},
        {"a denied run and a failed one",
         {row(run, D::pending), row(run, D::runtimeDenied), row(run, D::pending),
          row(run, D::failed)},
         {},
         {{1, "Local delivery denied"}, {3, "Failed"}}},
        {"a run that never wrote its outcome",
         {row(run, D::pending), row(read, D::executed, 'A', true)},
         {},
         {{0, "Never finished"}, {1, "Executed"}}},
        {"a run still waiting for the owner", {row(run, D::pending)}, {0}, {}},
        {"an older run that never finished beside one still waiting",
         {row(run, D::pending), row(run, D::pending)},
         {1},
         {{0, "Never finished"}}},
        {"runs of two environments ending the other way round",
         {row(run, D::pending, 'A'), row(run, D::pending, 'B'), row(run, D::runtimeDelivered, 'B'),
          row(run, D::runtimeDelivered, 'A')},
         {},
         {{2, "Delivered to a local process"}, {3, "Delivered to a local process"}}},
        {"a delivery refused before it began, then one that went through",
         {row(deliver, D::blocked), row(deliver, D::pending, 'A', true),
          row(deliver, D::executed, 'A', true)},
         {},
         {{0, "Blocked"}, {2, "Executed"}}},
        {"a reveal and a deletion's preview",
         {row("vault.human.reveal", D::pending), row("vault.human.reveal", D::humanRevealed),
          row("cloudflare.dns.delete", D::pending, 'A', true)},
         {},
         {{1, "Revealed to you"}, {2, "Requested"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ReceiptInvocation> invocations;
        for (const std::size_t index : c.open) {
            invocations.push_back(openRun(c.audit[index]));
        }
        // A finished invocation holds nothing back.
        invocations.push_back({platform::UUID::random(), c.audit.front().projectID,
                               c.audit.front().environmentID, std::string(run),
                               {D::pending, D::runtimeDelivered}});
        const std::vector<const AuditEvent*> listed = listedReceipts(c.audit, invocations);
        std::vector<std::pair<std::size_t, std::string_view>> seen;
        for (const AuditEvent* event : listed) {
            seen.emplace_back(static_cast<std::size_t>(event - c.audit.data()),
                              ReceiptLine(*event).statusTitle());
        }
        EXPECT_EQ(seen, c.listed);
    }
}

// One audit row of request `request` ('a' to 'z'; '-' names none): of `operation` in the one
// project environment, with the connection where `connected`.
AuditEvent step(char request, std::string_view operation, AuditDecision decision,
                bool connected = false) {
    AuditEvent event = row(operation, decision, 'A', connected);
    if (request != '-') {
        event.correlationID = testing::fixedID(request);
    }
    return event;
}

// The first step of a run as the run writes it: named by the code its prompts showed, the
// digest beside it (the same for every run of one command).
AuditEvent runAwaiting(char request, const std::string& code) {
    AuditEvent event = step(request, "runtime.env.deliver", AuditDecision::pending);
    event.result = "Runtime delivery awaiting approval; request " + code +
                   " (digest ce1938b244f61ab1).";
    return event;
}

// An outcome closes the first step of the request it names and no other: a run interrupted
// while another finishes reads "Never finished", on its own line, as soon as the receipt log
// shows its process ended (or "Caller stopped waiting" where the log shows it ended at the
// owner's prompt, nothing done), and the finished one reads as it ended; lines written before
// requests were named are joined as before.
TEST(ListedReceipts, AnOutcomeClosesItsOwnRequestAndARunWhoseProcessEndedNeverFinished) {
    using D = AuditDecision;
    constexpr std::string_view run = "runtime.env.deliver";
    // How the receipt log has each request.
    enum class Log {
        underWay,
        abandoned,
        closedAsUnknown,
        finished,
        // Its last receipt waits at the owner's prompt, its process still there or gone.
        waitingAtItsApproval,
        leftAtItsApproval,
        leftAtItsPassphrase,
        // Past both prompts, its command started, and its process gone with no outcome;
        // closed so in the log by the next start, or not yet.
        approvedThenGone,
        approvedThenClosed
    };
    struct Case {
        std::string name;
        std::vector<AuditEvent> audit;
        std::vector<std::pair<char, Log>> log;
        // The rows listed, by index, and how each reads.
        std::vector<std::pair<std::size_t, std::string_view>> listed;
    };
    const std::string_view delivered = "Delivered to a local process";
    const std::string_view never = ReceiptLine::neverFinishedTitle;
    const std::string_view left = ReceiptLine::callerLeftTitle;
    // The outcome a start records of a run left at its prompt.
    AuditEvent closedAsLeft = step('x', run, D::runtimeDenied);
    closedAsLeft.result = OwnerApproval::callerLeftRecord;
    const std::vector<Case> cases = {
        {"left at its approval by a process that is gone", {step('x', run, D::pending)},
         {{'x', Log::leftAtItsApproval}}, {{0, left}}},
        {"left at its passphrase by a process that is gone, then another run finished",
         {step('x', run, D::pending), step('y', run, D::pending),
          step('y', run, D::runtimeDelivered)},
         {{'x', Log::leftAtItsPassphrase}, {'y', Log::finished}},
         {{0, left}, {2, delivered}}},
        {"still waiting at its approval", {step('x', run, D::pending)},
         {{'x', Log::waitingAtItsApproval}}, {}},
        {"left at its approval, then closed so by the next start",
         {step('x', run, D::pending), closedAsLeft}, {{'x', Log::closedAsUnknown}},
         {{1, left}}},
        {"interrupted at its approval, then another run finished",
         {step('x', run, D::pending), step('y', run, D::pending),
          step('y', run, D::runtimeDelivered)},
         {{'x', Log::abandoned}, {'y', Log::finished}},
         {{0, never}, {2, delivered}}},
        {"the same once the next run's store closed it in the log",
         {step('x', run, D::pending), step('y', run, D::pending),
          step('y', run, D::runtimeDelivered)},
         {{'x', Log::closedAsUnknown}, {'y', Log::finished}},
         {{0, never}, {2, delivered}}},
        {"interrupted, and a broker's recovery recorded its outcome before the next run",
         {step('x', run, D::pending), step('x', run, D::resultUnknown), step('y', run, D::pending),
          step('y', run, D::runtimeDelivered)},
         {{'x', Log::closedAsUnknown}, {'y', Log::finished}},
         {{1, "Result unknown"}, {3, delivered}}},
        {"two open at once, the second ending while the first still waits",
         {step('a', run, D::pending), step('b', run, D::pending), step('b', run, D::runtimeDenied)},
         {{'a', Log::underWay}, {'b', Log::finished}},
         {{2, "Local delivery denied"}}},
        {"two open at once, finishing in reverse order",
         {step('a', run, D::pending), step('b', run, D::pending), step('b', run, D::runtimeDenied),
          step('a', run, D::failed)},
         {{'a', Log::finished}, {'b', Log::finished}},
         {{2, "Local delivery denied"}, {3, "Failed"}}},
        {"one finished alone",
         {step('y', run, D::pending), step('y', run, D::runtimeDelivered)},
         {{'y', Log::finished}},
         {{1, delivered}}},
        {"two runs of one command, both interrupted at their prompts",
         {runAwaiting('x', "RQK-9ND"), runAwaiting('y', "FEQ-CY6")},
         {{'x', Log::abandoned}, {'y', Log::abandoned}},
         {{0, never}, {1, never}}},
        {"one interrupted with no later run", {step('x', run, D::pending)},
         {{'x', Log::abandoned}}, {{0, never}}},
        {"one still waiting for the owner", {step('x', run, D::pending)}, {{'x', Log::underWay}},
         {}},
        {"one the receipt log does not hold", {step('x', run, D::pending)}, {}, {{0, never}}},
        {"killed after its approval while its command ran", {runAwaiting('x', "RQK-9ND")},
         {{'x', Log::approvedThenGone}}, {{0, never}}},
        {"killed while its command ran, then closed so in the log by the next start",
         {runAwaiting('x', "RQK-9ND"), step('y', run, D::pending),
          step('y', run, D::runtimeDelivered)},
         {{'x', Log::approvedThenClosed}, {'y', Log::finished}},
         {{0, never}, {2, delivered}}},
        {"a credential delivery a broker's recovery closed under its receipts' operation",
         {step('d', "quorvane.delivery", D::pending, true),
          step('d', "github.actions.secret.put", D::resultUnknown)},
         {{'d', Log::closedAsUnknown}},
         {{1, "Result unknown"}}},
        {"lines without a request beside lines with one",
         {step('-', run, D::pending), step('x', run, D::pending), step('-', run, D::runtimeDelivered),
          step('x', run, D::runtimeDenied)},
         {{'x', Log::finished}},
         {{2, delivered}, {3, "Local delivery denied"}}},
        {"a line without a request is not taken for a named request still under way",
         {step('-', run, D::pending), step('x', run, D::pending)},
         {{'x', Log::underWay}},
         {{0, never}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ReceiptInvocation> invocations;
        for (const auto& [request, state] : c.log) {
            ReceiptInvocation invocation{*step(request, run, D::pending).correlationID,
                                         c.audit.front().projectID,
                                         c.audit.front().environmentID,
                                         std::string(run),
                                         {D::pending}};
            if (state == Log::abandoned) {
                invocation.abandoned = true;
            } else if (state == Log::waitingAtItsApproval || state == Log::leftAtItsApproval) {
                invocation.waitingAt = WaitingForTheOwner::Prompt::approval;
                invocation.abandoned = state == Log::leftAtItsApproval;
            } else if (state == Log::leftAtItsPassphrase) {
                invocation.decisions.push_back(D::approved);
                invocation.waitingAt = WaitingForTheOwner::Prompt::passphrase;
                invocation.abandoned = true;
            } else if (state == Log::approvedThenGone || state == Log::approvedThenClosed) {
                invocation.decisions.insert(invocation.decisions.end(), {D::approved, D::approved});
                invocation.abandoned = state == Log::approvedThenGone;
                if (state == Log::approvedThenClosed) {
                    invocation.decisions.push_back(D::resultUnknown);
                }
            } else if (state == Log::closedAsUnknown) {
                invocation.decisions.push_back(D::resultUnknown);
            } else if (state == Log::finished) {
                invocation.decisions.push_back(D::runtimeDelivered);
            }
            invocations.push_back(invocation);
        }
        std::vector<std::pair<std::size_t, std::string_view>> seen;
        const RunsLeftOpen runs = runsLeftOpen(invocations);
        for (const AuditEvent* event : listedReceipts(c.audit, invocations)) {
            const ReceiptLine line(*event, runs);
            seen.emplace_back(static_cast<std::size_t>(event - c.audit.data()), line.statusTitle());
            // A run that never finished waits for nobody's approval any more: it says it was
            // approved where the log shows the owner did, and keeps its request's code.
            if (line.statusTitle() == never) {
                EXPECT_EQ(line.result.find("awaiting approval"), std::string::npos) << line.result;
                const bool approved = std::ranges::any_of(c.log, [&](const auto& logged) {
                    return step(logged.first, run, D::pending).correlationID ==
                               event->correlationID &&
                           (logged.second == Log::approvedThenGone ||
                            logged.second == Log::approvedThenClosed);
                });
                EXPECT_TRUE(line.result.starts_with(approved
                                                        ? ReceiptLine::approvedNeverFinishedResult
                                                        : ReceiptLine::neverFinishedResult))
                    << line.result;
                if (event->result.find("request ") != std::string::npos) {
                    EXPECT_NE(line.result.find(event->result.substr(event->result.find("request "))),
                              std::string::npos)
                        << line.result;
                }
            }
        }
        EXPECT_EQ(seen, c.listed);
        // The Activity sheet reads them so, newest first.
        QuorvaneMetadata document;
        document.audit = c.audit;
        const ActivityProjection activity(document, invocations,
                                          platform::SystemClock::shared().now());
        std::vector<std::string_view> titles;
        for (const ReceiptLine& line : activity.receipts) {
            titles.push_back(line.statusTitle());
        }
        std::vector<std::string_view> expected;
        for (auto listed = c.listed.rbegin(); listed != c.listed.rend(); ++listed) {
            expected.push_back(listed->second);
        }
        EXPECT_EQ(titles, expected);
        // Lines that never finished read apart, each by its own request.
        std::set<std::string> neverRead;
        std::size_t nevers = 0;
        for (const AuditEvent* event : listedReceipts(c.audit, invocations)) {
            const ReceiptLine line(*event);
            if (line.statusTitle() == never) {
                ++nevers;
                neverRead.insert(line.result);
            }
        }
        EXPECT_EQ(neverRead.size(), nevers);
        // What waits for the owner is what is still under way, and nothing else.
        const auto waiting = std::count_if(invocations.begin(), invocations.end(),
                                           [](const ReceiptInvocation& i) { return i.isUnderWay(); });
        EXPECT_EQ(waitingLines(invocations).size(), static_cast<std::size_t>(waiting));
    }
}

}  // namespace receipt_line_tests
}  // namespace quorvane
