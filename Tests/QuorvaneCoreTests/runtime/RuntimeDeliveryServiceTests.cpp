/*
 * Runs deliveries of protected credentials to a child process and checks what the owner was shown,
 * what was started and what was written down. A delivery resolves the request, writes a pending
 * line, asks for approval, asks for the passphrase, reads the values, starts the program and
 * writes a closing line. The tests use a RuntimeWorld, whose collaborators record their calls and
 * offer hooks that fail or change something at a chosen moment. Those hooks must be set before the
 * delivery, because it runs to its end in one call. Receipt lines and audit events of one run are
 * tied together by a correlation identifier.
 */
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/broker/WaitingForTheOwner.hpp"
#include "QuorvaneCore/runtime/RuntimeDelivery.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneCore/broker/AuditStore.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/runtime/RuntimeFixtures.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {
namespace runtime_delivery_service_tests {

using runtimetest::fixedID;
using runtimetest::fixedTime;
using runtimetest::RuntimeWorld;
using Kind = QuorvaneError::Kind;
using namespace std::chrono_literals;

// Resolves links and relative parts, because the service names programs by their resolved path
// while the world's directories may themselves be reached through a link. The file must exist when
// this is called: canonical throws otherwise.
std::filesystem::path realPath(const std::filesystem::path& path) {
    return std::filesystem::canonical(path);
}

// The closing line of a delivery of STRIPE_KEY to the world's own tool.
std::string deliveredNote(const RuntimeWorld& world, int status = 0) {
    // The text is fixed to the singular and to one name, so it fits deliveries of STRIPE_KEY
    // alone. The tool must still be on disk, since its path is resolved here. A child killed by
    // signal 15, for example, is expected as "exited with status 143."
    return "Delivered 1 variable (STRIPE_KEY) to " + realPath(world.bin / "tool").string() +
           "; the child exited with status " + std::to_string(status) + ".";
}

TEST(RuntimeDeliveryTest, AnApprovedDeliveryStartsTheProgramWithTheBaseEnvironmentAndTheValue) {
    RuntimeWorld world;
    const auto outcome = world.deliver();

    // An ASSERT rather than an EXPECT, since the next line takes element 0 and an empty list would
    // make that undefined.
    ASSERT_EQ(world.launcher->starts.size(), 1u);
    const auto& start = world.launcher->starts[0];
    EXPECT_EQ(start.program, realPath(world.bin / "tool").string());
    // stat follows links, so the inode below is that of the file itself. Comparing inodes shows
    // that the very file was opened, which an equal path alone would not.
    struct stat info {};
    ASSERT_EQ(::stat((world.bin / "tool").c_str(), &info), 0);
    EXPECT_EQ(start.inode, static_cast<std::uint64_t>(info.st_ino));
    EXPECT_EQ(start.arguments, (std::vector<std::string>{"--flag"}));
    // The program is a "#!" file: its interpreter is executed from the descriptor it was
    // identified through, on the program as /dev/fd/N, as the kernel would run it.
    const auto shell = ExecutableIdentity::File::capture("/bin/sh");
    // What is executed is the resolved shell, but argument 0 keeps the spelling of the "#!" line.
    // On a system where /bin/sh is a link the two differ, and a shell may behave differently by
    // the name it is called.
    EXPECT_EQ(start.executed, shell.realPath);
    EXPECT_EQ(start.argument0, "/bin/sh");
    // The child gets the descriptor path in place of the program's name, then the caller's own
    // arguments. The descriptor's number depends on what else is open, so the check covers just
    // the "/dev/fd/" prefix.
    ASSERT_EQ(start.childArguments.size(), 2u);
    EXPECT_EQ(start.childArguments[0].rfind("/dev/fd/", 0), 0u);
    EXPECT_EQ(start.childArguments[1], "--flag");
    // The program's file has to stay open in the child, or the shell would find nothing behind
    // /dev/fd/N. The list holds that one entry, so the interpreter's file is not among what is
    // handed on.
    EXPECT_EQ(start.inherited, (std::vector<std::string>{start.program}));
    EXPECT_EQ(start.workingDirectory, world.work);
    // Only the base names of this process's environment, and the delivered value.
    EXPECT_EQ(start.environment, (std::map<std::string, std::string>{
                                     {"HOME", "/home/owner"},
                                     {"LANG", "C.UTF-8"},
                                     {"PATH", world.bin.string()},
                                     {"STRIPE_KEY", RuntimeWorld::secret}}));
    EXPECT_TRUE(start.secureEntries);

    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.variableNames, (std::vector<std::string>{"STRIPE_KEY"}));
    const auto lines = world.receipts->lines();
    // One line each for the wait for approval, the wait for the passphrase, the accepted
    // passphrase and the outcome. The count is asserted first because the checks below index up to
    // lines[3].
    ASSERT_EQ(lines.size(), 4u);
    // Each of the owner's prompts is waited at on a line of its own, and the line that says
    // they are answered stands before anything is read or started.
    EXPECT_EQ(world.decisions(),
              (std::vector<AuditDecision>{AuditDecision::pending, AuditDecision::approved,
                                          AuditDecision::approved,
                                          AuditDecision::runtimeDelivered}));
    EXPECT_EQ(lines[0].result,
              "Waiting for the owner's approval: runtime delivery of 1 variable: STRIPE_KEY.");
    // The approval names the request by the code its prompts showed.
    ASSERT_EQ(world.approvals.size(), 1u);
    // The code is optional, so its presence is asserted before it is dereferenced in the expected
    // text.
    ASSERT_TRUE(world.approvals[0].requestCode);
    EXPECT_EQ(lines[1].result,
              "Waiting for the owner's passphrase: the owner approved request " +
                  *world.approvals[0].requestCode + ": runtime delivery of 1 variable: STRIPE_KEY.");
    // The kind of prompt is worked out from the line's text alone. Rewording the passphrase line
    // therefore also needs WaitingForTheOwner to recognise the new words.
    EXPECT_EQ(WaitingForTheOwner::of(lines[1].result), WaitingForTheOwner::Prompt::passphrase);
    EXPECT_EQ(lines[2].result,
              "Quorvane's passphrase was accepted: delivering 1 variable: STRIPE_KEY.");
    EXPECT_EQ(lines[3].result, deliveredNote(world));
    for (const auto& line : lines) {
        EXPECT_EQ(line.correlationID, outcome.correlationID);
        EXPECT_EQ(line.operation, "runtime.env.deliver");
        EXPECT_EQ(line.projectID, world.projectID);
        EXPECT_EQ(line.environmentID, world.environmentID);
        // The digest is the same from the pending line to the closing one, so a reader of the log
        // can see that what was delivered is what was put to the owner.
        EXPECT_EQ(line.requestDigest, lines[0].requestDigest);
        // One expression covers the four optional identifiers: it is true as soon as one of them
        // is set. A runtime delivery leaves them empty and names its credentials in the result
        // text instead.
        EXPECT_FALSE(line.bindingID || line.vaultItemID || line.grantID || line.resourceID);
    }
    // The audit trail gets two events where the receipt log gets four lines: the start and the
    // outcome. The steps in between, approval given and passphrase accepted, are in the receipt
    // log alone.
    const auto events = world.audit->events();
    ASSERT_EQ(events.size(), 2u);
    // The first line names the request by the code its prompts show, the digest beside it.
    ASSERT_EQ(world.approvals.size(), 1u);
    ASSERT_TRUE(world.approvals[0].requestCode);
    // The event quotes the first 16 of the digest's 64 characters, enough to match it by eye with
    // the receipt line that holds the whole.
    EXPECT_EQ(events[0].result, "Runtime delivery awaiting approval; request " +
                                    *world.approvals[0].requestCode + " (digest " +
                                    lines[0].requestDigest.substr(0, 16) + ").");
    EXPECT_EQ(events[1].decision, AuditDecision::runtimeDelivered);
    EXPECT_EQ(events[1].result, deliveredNote(world));
    // Both name the request, so the outcome closes this run's first step and no other's.
    for (const auto& event : events) {
        EXPECT_EQ(event.correlationID, outcome.correlationID);
    }

    // The owner saw exactly what ran, authenticated once for the one account, and the
    // read used that authentication, which has ended since.
    ASSERT_EQ(world.approvals.size(), 1u);
    const ApprovalDetails& details = world.approvals[0];
    EXPECT_EQ(details.project, "Website");
    EXPECT_EQ(details.environment, "Staging");
    EXPECT_EQ(details.provider, "Local process");
    EXPECT_EQ(details.connection, "No provider connection");
    EXPECT_EQ(details.operation, "runtime.env.deliver");
    EXPECT_EQ(details.reason,
              "Local runtime delivery is a higher-exposure mode than a typed provider action. "
              "The process receives real credential values. Quorvane cannot limit what the "
              "command does with them, and cannot revoke them once the process holds them.");
    // The world's request comes with no client identity, and the approval says so with a reason
    // instead of leaving the client blank.
    EXPECT_EQ(details.client, ClientIdentity::unenrolled(UnenrolledReason::notPresented));
    // runtimeInjection gives a null pointer when the approval holds no such disclosure, so this
    // must stop the test before the next check dereferences it.
    ASSERT_NE(details.runtimeInjection(), nullptr);
    // The disclosure is compared as one value, so a change to one of its parts fails here. It
    // carries the digest of the pending receipt line, which ties what the owner read to what was
    // recorded. The identity lines name the tool's digest first and its interpreter second.
    EXPECT_EQ(*details.runtimeInjection(),
              RuntimeInjectionDisclosure(realPath(world.bin / "tool").string(), {"--flag"},
                                         world.work.string(), "Website", "Staging", {"STRIPE_KEY"},
                                         {"STRIPE_KEY \u2014 Stripe live key"}, false,
                                         lines[0].requestDigest,
                                         {"Command SHA-256: " +
                                              ExecutableIdentity::File::capture(world.bin / "tool")
                                                  .sha256,
                                          "Interpreter (#! line): " + shell.realPath +
                                              " \u00B7 SHA-256 " + shell.sha256}));
    const auto requests = world.authenticator->requests();
    ASSERT_EQ(requests.size(), 1u);
    // One fact a line, the names in quotation marks, the command as the approval names it.
    const std::string command = realPath(world.bin / "tool").string();
    EXPECT_EQ(requests[0].reason,
              "Deliver 1 credential\nCommand: " + command + "\nProject: \u201CWebsite\u201D\n"
              "Environment: \u201CStaging\u201D\nVariables: STRIPE_KEY");
    // Accounts are a set: several variables that come from one account still ask for it once.
    EXPECT_EQ(requests[0].accounts, (std::set<std::string>{RuntimeWorld::account}));
    const auto reads = world.vault->reads();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].prompt, "Deliver STRIPE_KEY\nCommand: " + command +
                                   "\nProject: \u201CWebsite\u201D\nEnvironment: \u201CStaging\u201D");
    EXPECT_TRUE(reads[0].handedAuthentication);
    // The context must have ended by the time deliver returns, so a later read cannot reuse it.
    // at(0) throws if no context was ever made, which also fails the test.
    EXPECT_TRUE(world.authenticator->contexts().at(0)->isInvalidated());
}

// The digest is the entries joined by "|": the fixed tag, the project and environment by
// identifier and name, the sensitivity, the directory, the program, the argument count,
// the program's identity, the arguments, and seven entries per variable in name order.
TEST(RuntimeDeliveryTest, TheRequestDigestBindsEveryEntryInItsOrder) {
    // The expected digest is rebuilt by hand here instead of through the service, so a change in
    // the order, number or spelling of the entries shows up as a different hash.
    RuntimeWorld world;
    RuntimeRunRequest request = world.twilioRequest();
    // The first argument contains the separator on purpose. Joined, "a|b" and "c" read a|b|c,
    // exactly as "a", "b" and "c" would; the argument count in the entries, 2 against 3, keeps the
    // two commands apart.
    request.command = {"tool", "a|b", "c"};
    world.deliver(request);
    // The identity is taken again from the same program, arguments and directory. It matches the
    // service's own because nothing on disk has changed since the delivery.
    const auto identity =
        ExecutableIdentity::capture(world.bin / "tool", {"a|b", "c"}, world.work);
    // The program goes in under the path it was found by, not its resolved one; the resolved file
    // is covered by the identity fields added next. The tag at the front carries a version, so a
    // digest made under another tag cannot equal this one by having the same entries.
    std::vector<std::string> entries = {"quorvane.runtime.env.deliver.v2",
                                        world.projectID.toString(),
                                        "Website",
                                        world.environmentID.toString(),
                                        "Staging",
                                        "standard",
                                        world.work.string(),
                                        (world.bin / "tool").string(),
                                        "2"};
    // The identity fields stand between the argument count and the arguments. Their number is left
    // to ExecutableIdentity, so new fields there change the digest without a change here.
    for (const auto& field : identity.canonicalFields()) {
        entries.push_back(field);
    }
    entries.insert(entries.end(), {"a|b", "c"});
    // The authorization's identifier is the last of each variable's seven entries. Withdrawing an
    // authorization and granting the same one anew therefore gives another digest, even though the
    // name, item and field are the same.
    for (const auto& [name, field, authorization] :
         {std::tuple{"TWILIO_SID", "identifier", world.sidAuthorization},
          std::tuple{"TWILIO_TOKEN", "secret", world.tokenAuthorization}}) {
        entries.insert(entries.end(), {name, world.twilioID.toString(),
                                       RuntimeWorld::twilioAccount, "none", "sourceField", field,
                                       authorization.toString()});
    }
    const std::string expected =
        platform::crypto::sha256Hex(platform::text::joined(entries, "|"));
    ASSERT_EQ(world.approvals.size(), 1u);
    EXPECT_EQ(world.approvals[0].runtimeInjection()->requestDigest(), expected);
    // A SHA-256 is 32 bytes, and so 64 hexadecimal characters. This guards the expected value
    // itself against being empty or cut.
    EXPECT_EQ(expected.size(), 64u);
    // Two fields of one item: one account to unlock, two variables delivered.
    EXPECT_EQ(world.authenticator->requests().at(0).accounts,
              (std::set<std::string>{RuntimeWorld::twilioAccount}));
    EXPECT_EQ(world.launcher->starts.at(0).environment.at("TWILIO_SID"), RuntimeWorld::twilioSID);
    EXPECT_EQ(world.launcher->starts.at(0).environment.at("TWILIO_TOKEN"),
              RuntimeWorld::twilioToken);
    // The order on the approval is not that of the digest: the token is shown before the SID here,
    // while the digest takes TWILIO_SID first. The two orders must not be swapped for one another.
    EXPECT_EQ(world.approvals[0].runtimeInjection()->variableLines(),
              (std::vector<std::string>{"TWILIO_TOKEN \u2014 Twilio \u00B7 Auth token",
                                        "TWILIO_SID \u2014 Twilio \u00B7 Account SID"}));
}

// The approval and the passphrase prompt count credentials, not the names they go under:
// one item under two names is one credential, named once with both of its names, and only
// two items are two.
TEST(RuntimeDeliveryTest, ThePromptsCountTheCredentialsAndNameEachOnceWithItsNames) {
    // The two expected texts are the first and last lines of the passphrase prompt; lines holds
    // what the approval shows, one entry for each credential.
    struct Case {
        const char* name;
        std::vector<RuntimeRunRequest::Variable> variables;
        std::vector<std::string> lines;
        std::string deliver;
        std::string variablesLine;
    };
    // This world only supplies item identifiers for the table, and no delivery runs in it. Each
    // case gets a world of its own, which works because the identifiers are the same in every
    // world.
    RuntimeWorld world;
    const Case cases[] = {
        {"one name",
         {{"STRIPE_KEY", world.stripeID, std::nullopt}},
         {"STRIPE_KEY \u2014 Stripe live key"},
         "Deliver 1 credential",
         "Variables: STRIPE_KEY"},
        {"two names of one item",
         {{"GH_TOKEN", world.stripeID, std::nullopt},
          {"GITHUB_TOKEN", world.stripeID, std::nullopt}},
         {"GH_TOKEN, GITHUB_TOKEN \u2014 Stripe live key"},
         "Deliver 1 credential",
         "Variables: GH_TOKEN, GITHUB_TOKEN"},
        {"two names of two items",
         {{"STRIPE_KEY", world.stripeID, std::nullopt},
          {"TWILIO_TOKEN", world.twilioID, CompositeCredentialField::secret}},
         {"STRIPE_KEY \u2014 Stripe live key", "TWILIO_TOKEN \u2014 Twilio \u00B7 Auth token"},
         "Deliver 2 credentials",
         "Variables: STRIPE_KEY, TWILIO_TOKEN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeWorld each;
        // Each name needs an authorization of its own, even when two names share an item.
        // STRIPE_KEY already has one in a new world, so it ends up with two under different
        // identifiers, and the delivery is still accepted.
        each.change([&](QuorvaneMetadata& document) {
            for (const auto& variable : c.variables) {
                document.runtimeInjectionAuthorizations.push_back(
                    each.authorization(UUID::random(), variable.vaultItemID, variable.name));
            }
        });
        each.deliver({each.projectID, each.environmentID, c.variables, {"tool"}});
        ASSERT_EQ(each.approvals.size(), 1u);
        EXPECT_EQ(each.approvals[0].runtimeInjection()->variableLines(), c.lines);
        const auto requests = each.authenticator->requests();
        ASSERT_EQ(requests.size(), 1u);
        const std::string& reason = requests[0].reason;
        // Cuts out the first line, up to the first newline, and then the last, after the final
        // newline. The command, project and environment between them are left aside, since the
        // command's path differs from world to world.
        EXPECT_EQ(reason.substr(0, reason.find('\n')), c.deliver);
        EXPECT_EQ(reason.substr(reason.rfind('\n') + 1), c.variablesLine);
        // Every name still gets its value.
        for (const auto& variable : c.variables) {
            // Grouping is for the prompts alone. With GH_TOKEN and GITHUB_TOKEN from one item, the
            // approval has one line but the child's environment has both names.
            EXPECT_EQ(each.launcher->starts.at(0).environment.count(variable.name), 1u)
                << variable.name;
        }
    }
}

// Two runs of one command are one digest but two requests: each draws its own code before it
// asks, its approval shows that code, and its first line names it, so two that never
// finished read apart.
TEST(RuntimeDeliveryTest, TwoRunsOfOneCommandAreNamedByTheirOwnCodes) {
    RuntimeWorld world;
    // A refusal is enough, since the code and the first line exist before the owner answers. Each
    // run then leaves two receipt lines and two audit events, four of each in all.
    world.answer = [](const ApprovalDetails&) { return false; };
    EXPECT_THROW(world.deliver(), QuorvaneError);
    EXPECT_THROW(world.deliver(), QuorvaneError);
    ASSERT_EQ(world.approvals.size(), 2u);
    const auto lines = world.receipts->lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].requestDigest, lines[2].requestDigest);
    std::set<std::string> codes;
    const auto events = world.audit->events();
    ASSERT_EQ(events.size(), 4u);
    for (std::size_t run = 0; run < 2; ++run) {
        ASSERT_TRUE(world.approvals[run].requestCode);
        const std::string& code = *world.approvals[run].requestCode;
        // Seven characters with a hyphen at index 3: three, the hyphen, three.
        EXPECT_EQ(code.size(), 7u);
        EXPECT_EQ(code[3], '-');
        codes.insert(code);
        // Run 0 starts at event 0 and run 1 at event 2, as each run writes two. The digest part is
        // the same in both texts, which leaves the code as the one thing that tells them apart.
        EXPECT_EQ(events[2 * run].result, "Runtime delivery awaiting approval; request " + code +
                                              " (digest " + lines[0].requestDigest.substr(0, 16) +
                                              ").");
    }
    // A set drops duplicates, so a size of 2 means the two runs did not share a code.
    EXPECT_EQ(codes.size(), 2u);
}

TEST(RuntimeDeliveryTest, ANameThatReadsAsProductionMakesAProductionDelivery) {
    RuntimeWorld world;
    // The name has a capital and a space on either side, and the stated sensitivity is
    // development. The delivery still counts as production, so the name is compared without regard
    // to case or outer spaces, and it outweighs the milder setting.
    world.change([](QuorvaneMetadata& document) {
        document.environments[0].name = " Production ";
        document.environments[0].sensitivity = EnvironmentSensitivity::development;
    });
    world.deliver();
    EXPECT_TRUE(world.approvals.at(0).runtimeInjection()->isProduction());
}

// The owner's no, a prompt nobody answered in time and a request no prompt could be shown for
// in time: the last two are recorded as what they were rather than as the owner's no.
TEST(RuntimeDeliveryTest, ADenialOrARequestNeverShownRecordsItselfAndReadsNothing) {
    // The hook can answer or throw. A false is the owner's refusal, and a throw is how the prompt
    // reports that it ended without one; the service has to turn each into its own error, decision
    // and sentence.
    struct Case {
        const char* name;
        std::function<bool(const ApprovalDetails&)> answer;
        QuorvaneError error;
        AuditDecision decision;
        std::string result;
    };
    // A prompt that was never shown is blocked, as the owner had no say in it. One that was shown
    // and left unanswered counts as runtimeDenied, like a refusal, and differs from it in its
    // sentence and in the error's ending. The lambdas that only throw state bool as their return
    // type, as they would otherwise return void and not fit the hook.
    const Case cases[] = {
        {"the owner says no", [](const ApprovalDetails&) { return false; },
         QuorvaneError::approvalDenied(), AuditDecision::runtimeDenied,
         "The human denied local runtime delivery."},
        {"no prompt in time",
         [](const ApprovalDetails&) -> bool { throw OwnerApproval::notAskedError(); },
         OwnerApproval::notAskedError(), AuditDecision::blocked,
         std::string(OwnerApproval::notAskedRecord)},
        {"nobody answered in time",
         [](const ApprovalDetails&) -> bool { throw OwnerApproval::notAnsweredError(); },
         QuorvaneError::approvalDenied(QuorvaneError::Ending::approvalNotAnswered),
         AuditDecision::runtimeDenied,
         "Quorvane's approval prompt was not answered in time; nothing was done."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeWorld world;
        world.answer = c.answer;
        const auto error = quorvane::testing::errorOf([&] { world.deliver(); });
        // The whole error is compared, not just its kind, because the refusal and the unanswered
        // prompt are both approvalDenied and differ in their ending.
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(world.decisions(),
                  (std::vector<AuditDecision>{AuditDecision::pending, c.decision}));
        EXPECT_EQ(world.receipts->lines()[1].result, c.result);
        // Here the two logs agree step by step, since no approval or passphrase line comes between
        // the pending line and the refusal.
        EXPECT_EQ(world.auditDecisions(), world.decisions());
        // The passphrase is asked for only after a yes, so a refused request must leave the vault,
        // the authenticator and the launcher untouched.
        EXPECT_TRUE(world.vault->reads().empty());
        EXPECT_TRUE(world.authenticator->requests().empty());
        EXPECT_TRUE(world.launcher->starts.empty());
    }
}

// Errors before the pending line leave no trace and ask nobody.
TEST(RuntimeDeliveryTest, ARequestThatDoesNotResolveLeavesNoTrace) {
    // arrange gets both the world and the request, because some cases spoil the stored metadata
    // and others the request itself.
    struct Case {
        const char* name;
        std::function<void(RuntimeWorld&, RuntimeRunRequest&)> arrange;
        Kind kind;
        std::string message;
    };
    // The last case is the counterpart of a script that does not exist. A name with no file behind
    // it is shown to the owner as unidentified and may go on, but a name that leads to something
    // other than a regular file, such as /dev/null, ends the request at once.
    const Case cases[] = {
        {"an environment of another project",
         [](RuntimeWorld& world, RuntimeRunRequest&) {
             // The environment now belongs to a project with another identifier. Both still exist
             // in the request, so it is the pairing that is refused and not an unknown name.
             world.change([](QuorvaneMetadata& document) {
                 document.environments[0].projectID = fixedID(99);
             });
         },
         Kind::policyDenied, "That project and environment are not a valid pair in this Quorvane."},
        {"a name authorised in other letter case",
         [](RuntimeWorld&, RuntimeRunRequest& request) { request.variables[0].name = "stripe_key"; },
         Kind::policyDenied,
         "stripe_key is not authorized for runtime delivery from that vault item in this project "
         "and environment. Authorize it in Quorvane first."},
        {"an item being deleted",
         [](RuntimeWorld& world, RuntimeRunRequest&) {
             // A reservation is enough to refuse: the item itself is still in the metadata and its
             // value still in the vault when the delivery is asked for.
             world.change([&](QuorvaneMetadata& document) {
                 document.vaultItemDeletionReservations.push_back(
                     {fixedID(50), world.stripeID, RuntimeWorld::account, world.stripeVersion,
                      fixedTime()});
             });
         },
         Kind::policyDenied, "The protected vault item is being deleted and cannot be used."},
        {"a program that is not found",
         [](RuntimeWorld&, RuntimeRunRequest& request) { request.command = {"absent"}; },
         Kind::invalidInput, "No executable command was found for absent."},
        {"the refresh-token field",
         [](RuntimeWorld& world, RuntimeRunRequest& request) {
             // The item is the one the other tests deliver from; asking for its refresh token is
             // what gets refused. The message is the source's own constant, so the two cannot
             // drift apart.
             request.variables[0] = {"TWILIO_SID", world.twilioID,
                                     CompositeCredentialField::refreshToken};
         },
         Kind::policyDenied, std::string(CredentialDeliverySource::userGrantIsNotDeliverable)},
        {"a script argument naming a device",
         [](RuntimeWorld&, RuntimeRunRequest& request) { request.command = {"tool", "/dev/null"}; },
         Kind::invalidInput, "The command to run is not a regular file: /dev/null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeWorld world;
        // The request is built before arrange runs, so that a case can edit it in place. Metadata
        // changes still count, because the service reads the metadata during deliver.
        RuntimeRunRequest request = world.request();
        c.arrange(world, request);
        const auto error = quorvane::testing::errorOf([&] { world.deliver(request); });
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.errorDescription(), c.message);
        // Resolving comes before the first write, so a request that fails there appears in neither
        // log and never reaches the owner.
        EXPECT_TRUE(world.receipts->lines().empty());
        EXPECT_TRUE(world.audit->events().empty());
        EXPECT_TRUE(world.approvals.empty());
    }
}

// What changes, or fails, after the prompt is caught at the first check point that can
// see it, recorded with that point's sentence and the decision of the error.
TEST(RuntimeDeliveryTest, EachCheckPointRefusesWithItsSentenceAndTheErrorsDecision) {
    // These sentences say at which point the delivery stopped and go to the logs. The caller's
    // error says why, so one sentence can stand beside different messages.
    const std::string beforeUnlock =
        "The approved runtime delivery changed before the credentials were unlocked.";
    const std::string cancelled = "Quorvane's passphrase prompt was cancelled; nothing was delivered.";
    const std::string afterUnlock =
        "Runtime authorization changed or expired after Quorvane's passphrase was accepted.";
    const std::string changed = "The approved runtime delivery changed before execution.";
    // receipt is the closing line's text and message the error's. authenticated means that the
    // passphrase was accepted, which adds a receipt line; it is false where the prompt was shown
    // but failed.
    struct Case {
        const char* name;
        std::function<void(RuntimeWorld&)> arrange;
        std::string receipt;
        AuditDecision decision;
        std::string message;
        bool authenticated;
    };
    // Makes an arrange function that runs act while the owner is being asked and then says yes.
    // act is copied because the hook outlives this call; the world is held by reference, which
    // holds good because the hook belongs to that same world.
    const auto duringPrompt = [](std::function<void(RuntimeWorld&)> act) {
        return [act](RuntimeWorld& world) {
            world.answer = [&world, act](const ApprovalDetails&) {
                act(world);
                return true;
            };
        };
    };
    // The change happens inside the authentication, after the check before the unlock has passed.
    // The check after the unlock is then the first that can see it.
    const auto duringUnlock = [](std::function<void(RuntimeWorld&)> act) {
        return [act](RuntimeWorld& world) {
            world.authenticator->onAuthenticate = [&world, act] { act(world); };
        };
    };
    // The latest of the three moments: the value is already being read. The closing sentence is
    // the same as for a change during the unlock, so the check that catches both comes after the
    // read.
    const auto duringRead = [](std::function<void(RuntimeWorld&)> act) {
        return [act](RuntimeWorld& world) { world.vault->onRead = [&world, act] { act(world); }; };
    };
    const auto revoke = [](RuntimeWorld& world) {
        world.change([](QuorvaneMetadata& document) {
            document.runtimeInjectionAuthorizations.clear();
        });
    };
    // The path and name stay the same and only the contents differ, so this is caught by the
    // file's identity and not by where it is.
    const auto rebuild = [](RuntimeWorld& world) {
        RuntimeWorld::writeProgram(world.bin / "tool", "#!/bin/sh\nexit 1\n");
    };
    // The project keeps its identifier and changes its name alone. That is enough to end the
    // approval, since the name is one of the digest's entries and the owner agreed to the one
    // shown.
    const auto rename = [](RuntimeWorld& world) {
        world.change([](QuorvaneMetadata& document) { document.projects[0].name = "Shop"; });
    };
    // The item keeps its identifier and gets a new credentialVersion. An approval covers the value
    // as it stood when the owner was asked, not whatever replaces it later.
    const auto rotate = [](RuntimeWorld& world) {
        world.change([](QuorvaneMetadata& document) {
            document.vaultItems[0].credentialVersion = fixedID(77);
        });
    };
    // One second past the minute that an approval lasts. The world's clock is moved forward, so
    // the test does not wait.
    const auto late = [](RuntimeWorld& world) { world.clock->advance(61s); };
    const std::string unauthorised =
        "STRIPE_KEY is not authorized for runtime delivery from that vault item in this project "
        "and environment. Authorize it in Quorvane first.";
    // The message shows how far the second look got. After a revocation the request no longer
    // resolves and the error names the authorization. After a rename, a rebuild or a new version
    // it resolves but gives another digest, so the error is the general "changed before
    // execution". Both are blocked and share one receipt sentence.
    const Case cases[] = {
        {"revoked during the prompt", duringPrompt(revoke), beforeUnlock, AuditDecision::blocked,
         unauthorised, false},
        {"program rebuilt during the prompt", duringPrompt(rebuild), beforeUnlock,
         AuditDecision::blocked, changed, false},
        {"project renamed during the prompt", duringPrompt(rename), beforeUnlock,
         AuditDecision::blocked, changed, false},
        {"value replaced during the prompt", duringPrompt(rotate), beforeUnlock,
         AuditDecision::blocked, changed, false},
        {"authentication cancelled",
         [](RuntimeWorld& world) { world.authenticator->failWith(QuorvaneError::approvalDenied()); },
         cancelled, AuditDecision::runtimeDenied, "The action was not approved.", false},
        {"a passphrase that was not accepted",
         [](RuntimeWorld& world) {
             // approvalDenied with an ending tells apart the ways a passphrase prompt can fail.
             // Each ending has its own receipt sentence and message, and all are runtimeDenied;
             // approvalDenied without an ending reads as a cancelled prompt.
             world.authenticator->failWith(
                 QuorvaneError::approvalDenied(QuorvaneError::Ending::passphraseNotAccepted));
         },
         "Quorvane's passphrase was not accepted; nothing was delivered.",
         AuditDecision::runtimeDenied, "The passphrase was not accepted.", false},
        {"no passphrase prompt could be shown",
         [](RuntimeWorld& world) {
             world.authenticator->failWith(
                 QuorvaneError::approvalDenied(QuorvaneError::Ending::promptNotShown));
         },
         "Quorvane could not show its passphrase prompt; nothing was delivered.",
         AuditDecision::runtimeDenied, "Quorvane could not show its passphrase prompt.", false},
        {"a passphrase prompt nobody answered in time",
         [](RuntimeWorld& world) {
             world.authenticator->failWith(
                 QuorvaneError::approvalDenied(QuorvaneError::Ending::notAnsweredInTime));
         },
         "Quorvane's passphrase prompt was not answered in time; nothing was delivered.",
         AuditDecision::runtimeDenied,
         "Nobody answered Quorvane's passphrase prompt in time. Nothing was sent.", false},
        {"keychain unavailable",
         [](RuntimeWorld& world) {
             // A storage error is nobody's refusal, so the decision is failed. The caller gets the
             // vault's own message, while the receipt has a general sentence that does not quote
             // it.
             world.vault->failWith(
                 QuorvaneError::storage("Protected vault item is unavailable (-25308)."));
         },
         "The credential could not be unlocked or used; nothing was delivered.",
         AuditDecision::failed, "Protected vault item is unavailable (-25308).", true},
        {"value not UTF-8",
         [](RuntimeWorld& world) {
             // The bytes FF and FE never occur in UTF-8. They replace the value under the same
             // account, so the read succeeds and it is the check of the value that refuses.
             world.vault->save(platform::asBytes("\xFF\xFE"), RuntimeWorld::account);
         },
         "The credential could not be unlocked or used; nothing was delivered.",
         AuditDecision::failed,
         "STRIPE_KEY is not valid UTF-8 and cannot be delivered as an environment value.", true},
        {"authentication took over a minute", duringUnlock(late), afterUnlock,
         AuditDecision::runtimeDenied, "The approval expired before the request could go on.",
         true},
        {"revoked during the unlock", duringUnlock(revoke), afterUnlock, AuditDecision::blocked,
         unauthorised, true},
        {"program rebuilt during the read", duringRead(rebuild), afterUnlock,
         AuditDecision::blocked, changed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeWorld world;
        c.arrange(world);
        const auto error = quorvane::testing::errorOf([&] { world.deliver(); });
        EXPECT_EQ(error.errorDescription(), c.message);
        // The pending line, the approval's, the passphrase's where it was accepted, and the
        // refusal.
        ASSERT_EQ(world.receipts->lines().size(), c.authenticated ? 4u : 3u);
        EXPECT_EQ(world.receipts->lines().back().result, c.receipt);
        EXPECT_EQ(world.receipts->lines().back().decision, c.decision);
        // The audit trail has two events wherever the refusal falls, because the steps that
        // lengthen the receipt log are not written to it.
        ASSERT_EQ(world.audit->events().size(), 2u);
        EXPECT_EQ(world.audit->events()[1].result, c.receipt);
        EXPECT_EQ(world.audit->events()[1].decision, c.decision);
        // A refusal closes its own request, as the receipt log has it.
        for (const auto& event : world.audit->events()) {
            EXPECT_EQ(event.correlationID, world.receipts->lines()[0].correlationID);
        }
        EXPECT_TRUE(world.launcher->starts.empty());
        // The passphrase was asked for wherever the refusal came at or after it.
        EXPECT_EQ(world.authenticator->requests().size(),
                  c.authenticated || c.receipt.ends_with("; nothing was delivered.") ? 1u : 0u);
        // Where the passphrase was never asked for there may be no context, and the loop then
        // checks nothing. Any context that was made must have ended, on a refusal as after a
        // delivery.
        for (const auto& context : world.authenticator->contexts()) {
            EXPECT_TRUE(context->isInvalidated());
        }
    }
}

TEST(RuntimeDeliveryTest, AReceiptLogThatCannotWriteStopsTheCallOrReplacesTheRefusal) {
    {
        SCOPED_TRACE("the pending line");
        RuntimeWorld world;
        // Every write fails, so the first one, the pending line, ends the call. Had the owner been
        // asked first, there could be an approval that no log mentions.
        world.receipts->failWhen = [](const DurableReceipt&) { return true; };
        EXPECT_EQ(quorvane::testing::errorOf([&] { world.deliver(); }).kind(), Kind::storage);
        EXPECT_TRUE(world.approvals.empty());
        EXPECT_TRUE(world.audit->events().empty());
    }
    {
        SCOPED_TRACE("the denial");
        RuntimeWorld world;
        world.answer = [](const ApprovalDetails&) { return false; };
        // The pending line is let through, so the first write to fail is the denial's own. The
        // caller then gets the storage error in place of approvalDenied, and the one audit event
        // left is the pending one.
        world.receipts->failWhen = [](const DurableReceipt& line) {
            return line.decision != AuditDecision::pending;
        };
        EXPECT_EQ(quorvane::testing::errorOf([&] { world.deliver(); }).kind(), Kind::storage);
        // No audit event for a line that was not written.
        EXPECT_EQ(world.audit->events().size(), 1u);
    }
    {
        SCOPED_TRACE("the closing line after the child ran");
        RuntimeWorld world;
        // Lines up to the accepted passphrase are written, and the failure comes once the child
        // has ended. The caller gets an error although the program ran once, so this error does
        // not mean that nothing was delivered, and trying again would start the program a second
        // time.
        world.receipts->failWhen = [](const DurableReceipt& line) {
            return line.decision == AuditDecision::runtimeDelivered;
        };
        EXPECT_EQ(quorvane::testing::errorOf([&] { world.deliver(); }).kind(), Kind::storage);
        EXPECT_EQ(world.launcher->starts.size(), 1u);
        EXPECT_TRUE(world.authenticator->contexts().at(0)->isInvalidated());
    }
}

TEST(RuntimeDeliveryTest, AnAuditTrailThatFailsStopsOnlyThePendingStep) {
    {
        RuntimeWorld world;
        // The receipt line is written before the audit event, which is why one pending line is
        // left although the call fails. The owner is still not asked.
        world.audit->failing = true;
        EXPECT_EQ(quorvane::testing::errorOf([&] { world.deliver(); }).kind(), Kind::storage);
        EXPECT_TRUE(world.approvals.empty());
        EXPECT_EQ(world.decisions(), (std::vector<AuditDecision>{AuditDecision::pending}));
    }
    {
        RuntimeWorld world;
        // The trail starts to fail while the owner is being asked, so its pending event is already
        // written and the outcome's is the one lost. The delivery goes on, returns the child's
        // status 4 and closes in the receipt log.
        world.answer = [&world](const ApprovalDetails&) {
            world.audit->failing = true;
            return true;
        };
        world.launcher->status = 4;
        EXPECT_EQ(world.deliver().exitStatus, 4);
        EXPECT_EQ(world.decisions().back(), AuditDecision::runtimeDelivered);
    }
}

TEST(RuntimeDeliveryTest, ThePendingTextKeepsItsFirstTwoHundredFortyCharacters) {
    RuntimeWorld world;
    RuntimeRunRequest request = world.request();
    request.variables.clear();
    // Each name is 29 or 30 characters long, so twenty of them come to 590 before any separators,
    // far beyond the limit of 240. The names go into the metadata and the request in one loop so
    // that the two agree, and i gives each authorization an identifier of its own.
    world.change([&](QuorvaneMetadata& document) {
        document.runtimeInjectionAuthorizations.clear();
        for (int i = 0; i < 20; ++i) {
            const std::string name = "A_RATHER_LONG_VARIABLE_NAME_" + std::to_string(i);
            document.runtimeInjectionAuthorizations.push_back(
                world.authorization(fixedID(100 + i), world.stripeID, name));
            request.variables.push_back({name, world.stripeID, std::nullopt});
        }
    });
    // The pending line is written before the owner answers, so a refusal is enough to get it and
    // nothing needs to start.
    world.answer = [](const ApprovalDetails&) { return false; };
    EXPECT_THROW(world.deliver(request), QuorvaneError);
    const std::string pending = world.receipts->lines().at(0).result;
    // The limit counts characters as a reader sees them, not bytes. The text is cut but the number
    // in it is not: the line still says 20 variables although fewer names fit.
    EXPECT_EQ(platform::text::graphemeCount(pending), 240u);
    EXPECT_EQ(pending.rfind("Waiting for the owner's approval: runtime delivery of 20 variables: ", 0),
              0u);
}

// --- The start ------------------------------------------------------------------------------

TEST(RuntimeDeliveryTest, TheChildEnvironmentHoldsTheBaseNamesTheDefaultPathAndTheValues) {
    RuntimeWorld world;
    // There is no PATH here, so the child gets the default one. EDITOR is not a base name and is
    // dropped. PATH_EXTRA is dropped too, which shows that names are matched whole and not by how
    // they begin.
    world.environment = {{"HOME", "/home/owner"},
                         {"EDITOR", "vi"},
                         {"PATH_EXTRA", "x"},
                         {"USER", "owner"},
                         {"TZ", "UTC"}};
    // The program is given by its full path, because with no PATH in the environment a bare "tool"
    // would not be found in the world's directory.
    RuntimeRunRequest request = world.request({(world.bin / "tool").string()});
    // HOME is both a base name and a delivered variable in this test. The delivered value must
    // win, so the child sees the empty credential and not /home/owner.
    world.change([&](QuorvaneMetadata& document) {
        document.runtimeInjectionAuthorizations.push_back(
            world.authorization(fixedID(20), world.stripeID, "HOME"));
    });
    request.variables.push_back({"HOME", world.stripeID, std::nullopt});
    // An empty value can be delivered. Its variable is set to an empty string and not left out, as
    // both HOME and STRIPE_KEY show below.
    world.vault->save(platform::asBytes(""), RuntimeWorld::account);
    world.deliver(request);
    EXPECT_EQ(world.launcher->starts.at(0).environment,
              (std::map<std::string, std::string>{{"HOME", ""},
                                                  {"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"},
                                                  {"STRIPE_KEY", ""},
                                                  {"TZ", "UTC"},
                                                  {"USER", "owner"}}));
}

TEST(RuntimeDeliveryTest, AProgramNamedThroughALinkStartsAsItsTarget) {
    RuntimeWorld world;
    RuntimeWorld::writeProgram(world.temp / "real" / "tool-1.2", "#!/bin/sh\nexit 0\n");
    // The link has to take the tool's own place, since that is where the lookup finds it;
    // create_symlink fails if something is already there.
    std::filesystem::remove(world.bin / "tool");
    std::filesystem::create_symlink(world.temp / "real" / "tool-1.2", world.bin / "tool");
    world.deliver();
    EXPECT_EQ(world.launcher->starts.at(0).program,
              realPath(world.temp / "real" / "tool-1.2").string());
    EXPECT_EQ(world.approvals.at(0).runtimeInjection()->command(),
              world.launcher->starts.at(0).program);
    // Every passphrase prompt and the closing line name the program as the approval does:
    // the file that starts, not the link it was called by.
    const std::string started = world.launcher->starts.at(0).program;
    // find gives the position of the match, and "Deliver 1 credential" is 20 characters long. A
    // match at exactly 20 means that the command's line follows the first line directly; a prompt
    // without it would give npos.
    EXPECT_EQ(world.authenticator->requests().at(0).reason.find("\nCommand: " + started + "\n"),
              std::string("Deliver 1 credential").size());
    EXPECT_NE(world.vault->reads().at(0).prompt.find("\nCommand: " + started + "\n"),
              std::string::npos);
    EXPECT_EQ(world.receipts->lines().back().result,
              "Delivered 1 variable (STRIPE_KEY) to " + started +
                  "; the child exited with status 0.");
}

TEST(RuntimeDeliveryTest, AValueThatCannotBeAnEnvironmentValueStartsNothing) {
    // The bad value comes after two good ones, which are in the environment by then.
    RuntimeWorld again;
    // The two Twilio values are good and come first, so the refusal has to throw away an
    // environment that is already partly filled.
    RuntimeRunRequest request = again.twilioRequest();
    request.variables.push_back({"STRIPE_KEY", again.stripeID, std::nullopt});
    // The length of 5 is given because a string made from the bare literal would end at the zero
    // byte and hold just "ab". An environment value ends at its first zero byte too, so the child
    // would get a shortened credential.
    again.vault->save(platform::asBytes(std::string("ab\0cd", 5)), RuntimeWorld::account);
    const auto refused = quorvane::testing::errorOf([&] { again.deliver(request); });
    EXPECT_EQ(refused.errorDescription(),
              "The protected credential cannot be delivered as an environment value.");
    EXPECT_TRUE(again.launcher->starts.empty());
    // The receipt repeats the error's own text here. A value that is not UTF-8 closes with the
    // general sentence about unlocking instead, so the two are refused at different steps.
    EXPECT_EQ(again.receipts->lines().back().result,
              "The protected credential cannot be delivered as an environment value.");
    EXPECT_EQ(again.receipts->lines().back().decision, AuditDecision::failed);
}

// The last check before the start: the program is opened once, compared with what was
// approved, and that open file is what starts; the script is identified once more just
// before the start. What changes at that moment either never runs or is refused.
TEST(RuntimeDeliveryTest, WhatIsSwappedAtTheStartNeverRuns) {
    {
        SCOPED_TRACE("the program is replaced after it was opened for the start");
        RuntimeWorld world;
        // With real set, the launcher runs the program as an actual child, so what ran can be read
        // from the marker file instead of from a recorded start.
        world.launcher->real = true;
        const auto marker = world.temp / "ran";
        RuntimeWorld::writeProgram(world.bin / "tool",
                                   "#!/bin/sh\necho approved > '" + marker.string() + "'\n");
        // The base environment is read after the program was opened and compared.
        world.onEnvironmentRead = [&](int read) {
            // The hook gets the number of the read, and the second is the one made at the start.
            // Acting on the first would change the program too early, and an earlier check would
            // refuse it. The test needs the new program to be a new file under the old name: the
            // open descriptor keeps the old one, whereas an edit in place would show through it.
            if (read == 2) {
                RuntimeWorld::writeProgram(world.bin / "tool",
                                           "#!/bin/sh\necho replaced > '" + marker.string() + "'\n");
            }
        };
        EXPECT_EQ(world.deliver(world.request({"tool"})).exitStatus, 0);
        EXPECT_EQ(platform::toString(platform::files::readFile(marker)), "approved\n");
    }
    {
        SCOPED_TRACE("the script is edited after the program was compared");
        RuntimeWorld world;
        // Mode 0600 leaves out the execute bit: the script is an argument that another program
        // reads, so it does not have to be executable to be identified.
        RuntimeWorld::writeProgram(world.work / "job.sh", "exit 0\n", 0600);
        world.onEnvironmentRead = [&](int read) {
            if (read == 2) {
                RuntimeWorld::writeProgram(world.work / "job.sh", "exit 1\n", 0600);
            }
        };
        const auto error =
            quorvane::testing::errorOf([&] { world.deliver(world.request({"tool", "job.sh"})); });
        // The tool would open job.sh by its name, so an open descriptor cannot fix which contents
        // it reads. The late change is therefore refused, where the replaced program above was
        // simply not the one that ran.
        EXPECT_EQ(error.errorDescription(),
                  "The command to run changed after it was approved; nothing was started.");
        EXPECT_TRUE(world.launcher->starts.empty());
        EXPECT_EQ(world.receipts->lines().back().result, error.errorDescription());
        // A change found at the start is failed, while the same kind of change found at the
        // earlier check points is blocked.
        EXPECT_EQ(world.receipts->lines().back().decision, AuditDecision::failed);
    }
}

// --- Scripts ----------------------------------------------------------------------------------

// The sheet names the command's digest, the "#!" interpreter and the script with their
// paths and digests; what cannot be identified is named so, and still goes to the owner.
TEST(RuntimeDeliveryTest, TheSheetNamesTheScriptBesideTheInterpreterAndFlagsWhatItCannotIdentify) {
    const auto shell = ExecutableIdentity::File::capture("/bin/sh");
    const std::string unidentified = std::string(RuntimeDeliveryService::unidentifiedProgram);
    // Paths and digests in the expected lines are those of the resolved file, as the approval
    // shows them.
    const auto line = [](const std::string& role, const ExecutableIdentity::File& file) {
        return role + file.realPath + " \u00B7 SHA-256 " + file.sha256;
    };
    // lines is a function because the scripts' paths and digests exist only once a case's world
    // has been made and its files written.
    struct Case {
        std::vector<std::string> command;
        std::function<std::vector<std::string>(RuntimeWorld&)> lines;
    };
    // Which argument counts as the script depends on the command. An option such as -u is passed
    // over, and -c means that there is no file at all. For ./run.sh the program itself is the
    // script, so its argument "absent" is not looked for and gets no line.
    const Case cases[] = {
        {{"/bin/sh", "job.sh", "x"},
         [&](RuntimeWorld& world) {
             return std::vector<std::string>{
                 "Command SHA-256: " + shell.sha256,
                 line("Script: ", ExecutableIdentity::File::capture(world.work / "job.sh"))};
         }},
        {{"./run.sh", "absent"},
         [&](RuntimeWorld& world) {
             return std::vector<std::string>{
                 "Command SHA-256: " +
                     ExecutableIdentity::File::capture(world.work / "run.sh").sha256,
                 line("Interpreter (#! line): ", shell)};
         }},
        {{"/bin/sh", "-c", "echo"},
         [&](RuntimeWorld&) {
             return std::vector<std::string>{
                 "Command SHA-256: " + shell.sha256,
                 "Script: " + unidentified +
                     " (the code is given inline with -c, among the arguments)"};
         }},
        {{"/bin/sh", "missing.sh"},
         [&](RuntimeWorld&) {
             return std::vector<std::string>{"Command SHA-256: " + shell.sha256,
                                             "Script: " + unidentified +
                                                 " (missing.sh does not exist)"};
         }},
        {{"/usr/bin/python3", "-u", "x.py"},
         [&](RuntimeWorld& world) {
             return std::vector<std::string>{
                 "Command SHA-256: " +
                     ExecutableIdentity::File::capture("/usr/bin/python3").sha256,
                 line("Script: ", ExecutableIdentity::File::capture(world.work / "x.py"))};
         }},
        // A program that runs no script shows what it always showed.
        {{"/usr/bin/env"}, [](RuntimeWorld&) { return std::vector<std::string>{}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::text::joined(c.command, " "));
        // Skips a case whose program is not installed, such as Python. The test on the first
        // character limits this to full paths: ./run.sh is written into the world's directory
        // below and would wrongly look absent from here.
        if (!std::filesystem::exists(c.command.front()) && c.command.front().front() == '/') {
            continue;
        }
        RuntimeWorld world;
        RuntimeWorld::writeProgram(world.work / "job.sh", "exit 0\n", 0600);
        RuntimeWorld::writeProgram(world.work / "x.py", "pass\n", 0600);
        RuntimeWorld::writeProgram(world.work / "run.sh", "#!/bin/sh\nexit 0\n");
        // The relative names are looked up in the world's working directory, not in that of the
        // test process.
        world.deliver(world.request(c.command));
        ASSERT_EQ(world.approvals.size(), 1u);
        EXPECT_EQ(world.approvals[0].runtimeInjection()->identityLines(), c.lines(world));
        // A script that cannot be identified does not stop the delivery. The line on the approval
        // leaves the choice to the owner, and after the yes the program is started.
        EXPECT_EQ(world.launcher->starts.size(), 1u);
    }
}

// Each script is read by its interpreter through the descriptor it was identified
// through, so a file renamed over its path after the last check never runs; a "#!"
// program's interpreter is executed from its descriptor likewise.
TEST(RuntimeDeliveryTest, AScriptRunsFromTheDescriptorItWasIdentifiedThrough) {
    struct Case {
        const char* name;
        std::vector<std::string> command;
        // The files to write, by name in the working directory, with a marker to fill in.
        std::map<std::string, std::string> files;
        // The file swapped after the last check, and what it is swapped for.
        std::string swapped;
        std::string replacement;
    };
    // Takes the place of a program or an interpreter, so it needs a "#!" line of its own to be
    // runnable. If it ever ran, the marker would hold "replaced".
    const std::string swappedShell = "#!/bin/sh\necho replaced > MARK\n";
    // The interpreters differ in how they open and read a script, so each has a case. The last one
    // swaps the interpreter and leaves the script alone, which shows that the "#!" path is not
    // looked up again at the start.
    const Case cases[] = {
        {"sh job.sh", {"/bin/sh", "job.sh"}, {{"job.sh", "echo approved > MARK\n"}}, "job.sh",
         "echo replaced > MARK\n"},
        {"python3 -u job.py",
         {"/usr/bin/python3", "-u", "job.py"},
         {{"job.py", "open('MARK', 'w').write('approved\\n')\n"}},
         "job.py",
         "open('MARK', 'w').write('replaced\\n')\n"},
        // Perl reads the script from the descriptor's own offset.
        {"perl job.pl",
         {"/usr/bin/perl", "job.pl"},
         {{"job.pl", "open(my $f, '>', 'MARK'); print $f \"approved\\n\";\n"}},
         "job.pl",
         "open(my $f, '>', 'MARK'); print $f \"replaced\\n\";\n"},
        {"a #!/usr/bin/perl program",
         {"./run.pl"},
         {{"run.pl", "#!/usr/bin/perl\nopen(my $f, '>', 'MARK'); print $f \"approved\\n\";\n"}},
         "run.pl",
         swappedShell},
        {"a #!/usr/bin/env sh program",
         {"./run.sh"},
         {{"run.sh", "#!/usr/bin/env sh\necho approved > MARK\n"}},
         "run.sh",
         swappedShell},
        {"a program whose interpreter is swapped",
         {"./run.sh"},
         {{"run.sh", "#!INTERPRETER\necho approved > MARK\n"}},
         "interpreter",
         swappedShell},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.command.front().front() == '/' && !std::filesystem::exists(c.command.front())) {
            continue;
        }
        RuntimeWorld world;
        world.launcher->real = true;
        // These children really run, so the system directories are needed: "#!/usr/bin/env sh"
        // finds its shell through PATH.
        world.environment["PATH"] = world.bin.string() + ":/usr/bin:/bin";
        const auto marker = world.temp / "ran";
        const auto fill = [&](std::string text) {
            for (const auto& [token, value] :
                 {std::pair<std::string, std::string>{"MARK", marker.string()},
                  {"INTERPRETER", (world.work / "interpreter").string()}}) {
                // Each search begins again at the front of the text, so the loop ends only when
                // the token is gone. The value put in must therefore not contain the token itself.
                for (std::size_t at; (at = text.find(token)) != std::string::npos;) {
                    text.replace(at, token.size(), value);
                }
            }
            return text;
        };
        // A private copy of the shell can be swapped without touching the system's own. It is made
        // in every case, though only the last one names it in a "#!" line.
        std::filesystem::copy_file(std::filesystem::canonical("/bin/sh"),
                                   world.work / "interpreter");
        for (const auto& [name, text] : c.files) {
            RuntimeWorld::writeProgram(world.work / name, fill(text));
        }
        // The base environment is read after every file was opened and compared.
        world.onEnvironmentRead = [&](int read) {
            // At the second read the files are already open, so the swap comes too late for a
            // check to refuse it, and the outcome depends on the descriptors alone.
            if (read == 2) {
                RuntimeWorld::writeProgram(world.work / c.swapped, fill(c.replacement));
            }
        };
        EXPECT_EQ(world.deliver(world.request(c.command)).exitStatus, 0);
        // The status alone would not settle it, since both versions end with 0. The marker's text
        // says which one ran.
        EXPECT_EQ(platform::toString(platform::files::readFile(marker)), "approved\n");
        // The command's own digest and one more line, for the script or for the interpreter. A
        // third or an absent line would mean that the command was read differently from what the
        // case assumes.
        EXPECT_EQ(world.approvals.at(0).runtimeInjection()->identityLines().size(), 2u);
    }
}

// A script, or a "#!" interpreter, changed after the approval is refused before anything
// starts: by the digest at the check points, and, for a script the interpreter opens by
// its path, by the identity taken once more right before the start.
TEST(RuntimeDeliveryTest, AScriptChangedAfterApprovalIsRefusedAndNothingStarts) {
    const std::string changed = "The approved runtime delivery changed before execution.";
    const std::string atStart =
        "The command to run changed after it was approved; nothing was started.";
    // Only the two pointers are kept in the result. That holds because the callers pass string
    // literals, which last as long as the program.
    const auto edit = [](const char* name, const char* text) {
        return [name, text](RuntimeWorld& world) {
            RuntimeWorld::writeProgram(world.work / name, text, 0600);
        };
    };
    // when chooses the moment and change what happens then, so one edit can be tried at several
    // check points. message is the caller's error and receipt the closing line.
    struct Case {
        const char* name;
        std::vector<std::string> command;
        std::function<void(RuntimeWorld&, std::function<void(RuntimeWorld&)>)> when;
        std::function<void(RuntimeWorld&)> change;
        std::string message;
        std::string receipt;
    };
    const auto duringPrompt = [](RuntimeWorld& world, std::function<void(RuntimeWorld&)> act) {
        world.answer = [&world, act](const ApprovalDetails&) {
            act(world);
            return true;
        };
    };
    const auto duringUnlock = [](RuntimeWorld& world, std::function<void(RuntimeWorld&)> act) {
        world.authenticator->onAuthenticate = [&world, act] { act(world); };
    };
    // Nothing after this moment compares the digest, so a change made here is left to the last
    // identification, which has its own sentence for both the error and the receipt.
    const auto atTheStart = [](RuntimeWorld& world, std::function<void(RuntimeWorld&)> act) {
        world.onEnvironmentRead = [&world, act](int read) {
            if (read == 2) {
                act(world);
            }
        };
    };
    const std::string beforeUnlock =
        "The approved runtime delivery changed before the credentials were unlocked.";
    const std::string afterUnlock =
        "Runtime authorization changed or expired after Quorvane's passphrase was accepted.";
    // later.sh is not among the files written below, so the owner approves a command whose script
    // does not exist. Its appearing afterwards counts as a change like any other, since the
    // approval was for a command without it.
    const Case cases[] = {
        {"sh job.sh, edited during the prompt", {"/bin/sh", "job.sh"}, duringPrompt,
         edit("job.sh", "exit 1\n"), changed, beforeUnlock},
        {"sh job.sh, edited during the unlock", {"/bin/sh", "job.sh"}, duringUnlock,
         edit("job.sh", "exit 1\n"), changed, afterUnlock},
        {"sh later.sh, a script that appears during the prompt", {"/bin/sh", "later.sh"},
         duringPrompt, edit("later.sh", "exit 0\n"), changed, beforeUnlock},
        {"a #! interpreter replaced during the prompt", {"./run.sh"}, duringPrompt,
         [](RuntimeWorld& world) {
             RuntimeWorld::writeProgram(world.work / "interpreter", "#!/bin/sh\nexit 1\n");
         },
         changed, beforeUnlock},
        {"node job.js, edited right before the start", {"node", "job.js"}, atTheStart,
         edit("job.js", "process.exit(1)\n"), atStart, atStart},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeWorld world;
        // A shell script under the name node, so the case does not need Node.js to be installed.
        // The name is what has job.js taken as a script that the interpreter opens by its path.
        RuntimeWorld::writeProgram(world.bin / "node", "#!/bin/sh\nexit 0\n");
        RuntimeWorld::writeProgram(world.work / "job.sh", "exit 0\n", 0600);
        RuntimeWorld::writeProgram(world.work / "job.js", "process.exit(0)\n", 0600);
        // run.sh names this copy in its "#!" line, so the interpreter can be replaced without
        // touching the system's shell.
        std::filesystem::copy_file(std::filesystem::canonical("/bin/sh"),
                                   world.work / "interpreter");
        RuntimeWorld::writeProgram(world.work / "run.sh",
                                   "#!" + (world.work / "interpreter").string() + "\nexit 0\n");
        // Sets the hook after the files are written and before the delivery, so the edit falls on
        // a file that has already been shown to the owner.
        c.when(world, c.change);
        const auto error =
            quorvane::testing::errorOf([&] { world.deliver(world.request(c.command)); });
        EXPECT_EQ(error.errorDescription(), c.message);
        EXPECT_TRUE(world.launcher->starts.empty());
        EXPECT_EQ(world.receipts->lines().back().result, c.receipt);
    }
}

TEST(RuntimeDeliveryTest, TheChildsOwnStatusIsTheOutcome) {
    // A child ended by a signal is reported as 128 plus the signal's number: 128 + 15 is 143 and
    // 128 + 9 is 137. In the scripts $$ is the shell's own process, so the child that was started
    // is the one that dies.
    struct Case {
        std::string script;
        std::int32_t status;
    };
    const Case cases[] = {
        {"exit 3", 3},
        {"kill -15 $$", 143},
        {"kill -9 $$", 137},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        RuntimeWorld world;
        world.launcher->real = true;
        RuntimeWorld::writeProgram(world.bin / "tool", "#!/bin/sh\n" + c.script + "\n");
        EXPECT_EQ(world.deliver(world.request({"tool"})).exitStatus, c.status);
        // A non-zero status is still a completed delivery. The child received the value whatever
        // it did next, so the line says delivered and gives the status.
        EXPECT_EQ(world.receipts->lines().back().result, deliveredNote(world, c.status));
    }
    // A program that was identified but that the system will not execute.
    RuntimeWorld world;
    world.launcher->real = true;
    // The file is neither a binary that the system knows nor a "#!" script, so it can be
    // identified and approved but not executed. It is not passed to a shell as a fallback: the
    // start fails, and the decision is failed.
    RuntimeWorld::writeProgram(world.bin / "tool", "\x01\x02 no program format\n");
    const auto error = quorvane::testing::errorOf([&] { world.deliver(); });
    EXPECT_EQ(error.errorDescription(), "The command could not be started.");
    EXPECT_EQ(world.receipts->lines().back().decision, AuditDecision::failed);
}

// With the production receipt log and audit trail on disk, and collaborators whose errors
// quote the value, no file written holds it in any form.
TEST(RuntimeDeliveryTest, TheValueReachesNoReceiptAndNoAuditRow) {
    // The value is placed in the errors' own text, so a log that copied an error message would
    // carry it to disk.
    const auto quoted = std::string("the value ") + RuntimeWorld::secret;
    // A delivery, a failed read, a failed passphrase prompt and a refusal. They end at different
    // points, so they reach different closing lines.
    const std::vector<std::function<void(RuntimeWorld&)>> runs = {
        [](RuntimeWorld&) {},
        [&](RuntimeWorld& world) {
            world.vault->failWith(QuorvaneError::storage("The keychain returned " + quoted));
        },
        [&](RuntimeWorld& world) {
            world.authenticator->failWith(QuorvaneError::policyDenied("Prompt failed over " + quoted));
        },
        [](RuntimeWorld& world) { world.answer = [](const ApprovalDetails&) { return false; }; },
    };
    RuntimeWorld world;
    // The receipts go into the metadata store's own directory, so the one walk below covers both
    // logs.
    auto receipts = std::make_shared<ReceiptStore>(world.store->directory());
    for (const auto& arrange : runs) {
        arrange(world);
        // parts gives the set with the world's recording logs; these two are replaced by the ones
        // that write to disk, and the other collaborators stay as arranged.
        auto parts = world.parts();
        parts.receipts = receipts;
        parts.audit = std::make_shared<MetadataAuditStore>(world.store);
        // Three of the four runs throw, and their errors are not looked at here. What counts is
        // what each has left on disk.
        try {
            RuntimeDeliveryService(parts).deliver(world.request(), world.work);
        } catch (const QuorvaneError&) {
        }
        // The same world serves all four runs, so each hook is put back. Otherwise the vault's
        // failure would also end the third run, before or in place of the failure meant for it.
        world.vault->failWith(std::nullopt);
        world.authenticator->failWith(std::nullopt);
        world.answer = [](const ApprovalDetails&) { return true; };
    }
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(world.store->directory())) {
        if (entry.is_regular_file()) {
            ++files;
            // The file's name is passed along with its contents, so a failure says which file held
            // the value.
            brokertest::expectNoCanary(entry.path().filename().string(),
                                       platform::toString(platform::files::readFile(entry.path())));
        }
    }
    // Guards against an empty walk, in which nothing would be checked and the test would pass for
    // that reason alone.
    EXPECT_GE(files, 2u);
    // One invocation for each run, however many lines it wrote: the delivery alone has four.
    EXPECT_EQ(receipts->invocations().size(), 4u);
    // Four runs of two events each, the pending one and the outcome. The exact count shows that
    // the failing runs were recorded as well, so their rows were among those searched.
    EXPECT_EQ(world.store->load().audit.size(), 8u);
}

}  // namespace runtime_delivery_service_tests
}  // namespace quorvane
