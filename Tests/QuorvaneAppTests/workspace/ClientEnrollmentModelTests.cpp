/*
 * Drives ClientEnrollmentModel over a metadata store in a temporary directory, with the clock,
 * clipboard, timer, program path and broker settings replaced by values the tests control. The
 * fixture's environment() wires in those substitutes, model() builds a model over the shared
 * store, and await() starts one operation and serves the event loop until its completion callback
 * runs. The tests then compare what the model shows with what the store, the clipboard and the
 * list of scheduled jobs hold. Clipboard expiry is a recorded job that a test runs by hand, so no
 * test sits through the real delay.
 */
#include "QuorvaneWindow/workspace/ClientEnrollmentModel.hpp"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneApp/entry/DesktopBrokerOpener.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/disclosure/ClipboardLease.hpp"
#include "QuorvaneCore/exchange/TokenExchangeCache.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCoreTests/broker/ApprovalFixtures.hpp"
#include "QuorvaneCoreTests/vaultstore/LockSignalFixtures.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvaneProviders/adapters/QuorvaneProviderAdapters.hpp"
#include "QuorvaneProviders/http/FixedHTTPTransport.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace client_enrollment_model_tests {

using approvaltest::offscreenApplication;
using approvaltest::serveUntil;
using Host = MCPInstallSnippet::Host;

// The detour through ".." is deliberate: the first test expects the snippet to name
// /opt/quorvane/bin/quorvane, which shows that the path is normalised before it is written out.
const std::string program = "/opt/quorvane/bin/../bin/quorvane";
const std::string limitMessage =
    "This Quorvane install already has the maximum number of enrolled clients. Revoke one first.";

// A clipboard in memory; another application can write to it.
class MemoryClipboard final : public ConcealedPasteboard {
  public:
    std::int64_t changeCount() const override { return count; }
    std::int64_t writeConcealed(const VaultSecret& value) override {
        // The refusal comes before text and count change, so a failed copy leaves the clipboard as
        // it was.
        if (refuses) {
            throw QuorvaneError::storage("refused");
        }
        // The bytes are copied into a string of the clipboard's own, so text does not depend on
        // the view handed to the callback.
        text = value.withBytes([](platform::ByteView bytes) {
            return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        });
        return ++count;
    }
    // Clearing counts as a change too: a write that returned 2 followed by a clear gives 3.
    std::int64_t clear() override {
        text.reset();
        return ++count;
    }
    // Moves the count without telling the model, so the count returned by the model's own write no
    // longer matches changeCount().
    void writeFromElsewhere(std::string other) {
        text = std::move(other);
        ++count;
    }

    // Goes up by one on each write and clear. Comparing the value a write returned with the
    // current one tells whether anything has touched the clipboard since.
    std::int64_t count = 0;
    std::optional<std::string> text;
    bool refuses = false;
};

// The brokers made here never reach a provider.
class UnreachableTransport final : public FixedHTTPTransport {
  public:
    // A test that did reach a provider would get this error instead of going out to the network.
    FixedHTTPResponse send(const FixedHTTPRequest&) override {
        throw QuorvaneError::upstreamUnavailable();
    }
};

class ClientEnrollmentModelTest : public ::testing::Test {
  protected:
    ClientEnrollmentModelTest() { offscreenApplication(); }
    ~ClientEnrollmentModelTest() override {
        // The destructor body runs before the members are destroyed, so background jobs finish
        // while the store, clock and broker they use still exist. Waiting comes first because the
        // event loop turns after it can then deliver completions those jobs have posted.
        runner.waitForIdle();
        for (int turn = 0; turn < 5; ++turn) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }

    // The closures capture the fixture and read its members when called, not when the model is
    // built. A test can therefore change executable or brokerSettings and have an existing model
    // see the new value.
    ClientEnrollmentEnvironment environment() {
        ClientEnrollmentEnvironment environment;
        environment.background = &runner;
        environment.clock = &clock;
        environment.pasteboard = clipboard;
        // Records the job instead of timing it; a test runs it by index when it wants the expiry
        // to happen.
        environment.schedule = [this](std::chrono::nanoseconds delay, std::function<void()> job) {
            scheduled.push_back({delay, std::move(job)});
        };
        environment.executablePath = [this] { return executable; };
        environment.openBroker = [this] {
            // Parsed afresh on each opening, which lets one test go from a declared but missing
            // service to a working broker with the same model.
            const auto bundle = platform::BundleSettings::fromJSON(brokerSettings);
            return DesktopBrokerOpener::open(
                {bundle, "", BrokerServiceEndpoint::standard(), composition.get()}, callbacks);
        };
        return environment;
    }

    // The model points at the fixture's runner and clock, so it must go before the fixture does; a
    // local variable in the test body meets that.
    std::unique_ptr<ClientEnrollmentModel> model() {
        return std::make_unique<ClientEnrollmentModel>(store, environment());
    }

    // Runs one asynchronous operation to its end. ASSERT_TRUE returns from this function alone, so
    // a timeout is recorded as a failure and the calling test carries on with its next line.
    static void await(const std::function<void(std::function<void()>)>& operation) {
        bool finished = false;
        operation([&] { finished = true; });
        ASSERT_TRUE(serveUntil([&] { return finished; }));
    }

    // Enrols `count` legacy clients straight into the document.
    void seed(int count) {
        // Goes past the model, whose list stays as it was until its next read of the store. The
        // clients are named "Seeded 0", "Seeded 1" and so on, and share one enrolment time because
        // the clock stands still.
        store->update([&](QuorvaneMetadata& document) {
            for (int index = 0; index < count; ++index) {
                (void)ClientEnrollment::enroll("Seeded " + std::to_string(index), std::nullopt,
                                               std::nullopt, clock.now(),
                                               EnrolledClientKind::legacyBearer, document);
            }
        });
    }

    // Jobs stay in the list after they have run, so index 0 is the first successful copy, index 1
    // the second.
    struct Scheduled {
        std::chrono::nanoseconds delay;
        std::function<void()> job;
    };

    // Declared first and so destroyed last, after the store and the broker composition that keep
    // their files in it.
    testing::TemporaryDirectory temp;
    desktop::Background runner{2};
    // Stands still until a test advances it, so times in the records can be compared exactly.
    platform::ManualClock clock{*platform::parseISO8601("2026-09-10T08:00:00Z")};
    std::shared_ptr<MetadataStore> store =
        std::make_shared<MetadataStore>(temp.path() / "metadata");
    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
    std::vector<Scheduled> scheduled;
    std::string executable = program;
    nlohmann::json brokerSettings = nlohmann::json::object();
    // Shared with the callbacks below, so a test can fill the same serializer that the broker's
    // requests queue in.
    std::shared_ptr<NativeApproval> approval = std::make_shared<NativeApproval>();
    ApprovalCallbacks callbacks{approval, true};
    // Uses the same metadata directory as store, so a revocation made through the broker shows up
    // in store->load() and in the model's list.
    std::shared_ptr<BrokerServiceComposition> composition = BrokerServiceComposition::create(
        temp.path() / "metadata",
        QuorvaneProviderAdapters(std::make_shared<UnreachableTransport>(),
                                 std::make_shared<TokenExchangeCache>()),
        nullptr,
        {std::make_shared<platform::Keychain>(temp.path() / "keychain", nullptr),
         std::make_shared<vaultstoretest::ManualLockSource>()});
};

TEST_F(ClientEnrollmentModelTest, EnrollingIssuesOneSnippetNamingTheProgramItself) {
    auto clients = model();
    await([&](auto done) { clients->reload(done); });
    EXPECT_TRUE(clients->clients().empty());

    // The surrounding spaces are part of the test: "  Laptop agent " has to be stored as "Laptop
    // agent".
    await([&](auto done) { clients->enroll("  Laptop agent ", Host::codex, done); });
    ASSERT_TRUE(clients->issued());
    EXPECT_EQ(clients->message(), std::nullopt);
    // Refers into the model, so it is used up before the second enrolment below replaces the
    // snippet.
    const auto& issued = *clients->issued();
    EXPECT_EQ(issued.host, Host::codex);
    EXPECT_EQ(issued.client.displayName, "Laptop agent");
    const std::string body(issued.snippet.body.view());
    EXPECT_NE(body.find("/opt/quorvane/bin/quorvane"), std::string::npos) << body;
    EXPECT_EQ(body.find("/../"), std::string::npos) << body;
    EXPECT_NE(body.find("--mcp"), std::string::npos);
    EXPECT_NE(body.find("kqc1_"), std::string::npos);

    ASSERT_EQ(clients->clients().size(), 1u);
    // The record takes its label and path hint from the chosen host. A first credential is
    // generation 1; the rotation test sees it become 2.
    const EnrolledClient& stored = clients->clients()[0];
    EXPECT_EQ(stored.id, issued.id());
    EXPECT_EQ(stored.hostLabel, "Codex");
    EXPECT_EQ(stored.installPathHint, "~/.codex/config.toml");
    EXPECT_EQ(stored.kind, EnrolledClientKind::legacyBearer);
    EXPECT_EQ(stored.credentialGeneration, 1);

    // A later enrolment replaces the snippet; the newest client comes first.
    clock.advance(std::chrono::minutes(1));
    // The minute just added gives the two records different enrolment times, which the ordering
    // needs.
    await([&](auto done) { clients->enroll("Desk agent", Host::cursor, done); });
    EXPECT_EQ(clients->issued()->client.displayName, "Desk agent");
    ASSERT_EQ(clients->clients().size(), 2u);
    EXPECT_EQ(clients->clients()[0].displayName, "Desk agent");

    clients->dismissIssued();
    EXPECT_FALSE(clients->issued());
}

TEST_F(ClientEnrollmentModelTest, RefusalsAreShownAndTheListIsStillReread) {
    auto clients = model();
    await([&](auto done) { clients->enroll("First", Host::claudeCode, done); });
    const UUID firstID = clients->issued()->id();
    // With the client enrolled above this makes 64, the limit, so one more is refused. The model
    // has not seen these 63 yet; a list of 64 after a refusal proves that it read the store again.
    seed(63);

    const struct {
        std::string name;
        std::string message;
    } rows[] = {
        {"   ", "An enrolled client needs a display name."},
        {"Sixty-fifth", limitMessage},
    };
    // The store is already full for both rows, yet the blank name gets the message about names:
    // that check comes ahead of the limit.
    for (const auto& row : rows) {
        await([&](auto done) { clients->enroll(row.name, Host::claudeCode, done); });
        EXPECT_EQ(clients->message(), row.message);
        EXPECT_EQ(clients->issued()->id(), firstID);
        EXPECT_EQ(clients->clients().size(), 64u);
    }

    // A revoked client keeps its place in the list and cannot be rotated.
    const EnrolledClient first = clients->issued()->client;
    await([&](auto done) { clients->revoke(first, done); });
    EXPECT_EQ(clients->message(),
              "First was revoked. Its credential no longer names it in any approval prompt.");
    await([&](auto done) { clients->rotate(first, Host::codex, done); });
    EXPECT_EQ(clients->message(), "A revoked client cannot be rotated. Enroll it again instead.");
    EXPECT_EQ(clients->issued()->id(), firstID);
    EXPECT_EQ(clients->clients().size(), 64u);
}

TEST_F(ClientEnrollmentModelTest, AFailedReloadShowsItsErrorAndKeepsTheList) {
    auto clients = model();
    seed(2);
    await([&](auto done) { clients->reload(done); });
    ASSERT_EQ(clients->clients().size(), 2u);

    // A document written by a newer version cannot be read.
    const auto file = temp.path() / "metadata" / "metadata.json";
    std::ifstream in(file);
    nlohmann::json document = nlohmann::json::parse(in);
    // Closed before the same file is opened again for writing.
    in.close();
    // The version is the one thing changed, so the refusal cannot come from damaged content.
    document["schemaVersion"] = QuorvaneMetadata::schemaVersionCurrent + 1;
    // The temporary stream is flushed and closed at the end of this statement, before the reload
    // reads the file.
    std::ofstream(file) << document.dump();
    await([&](auto done) { clients->reload(done); });
    EXPECT_EQ(clients->message(), "Unsupported local metadata version.");
    EXPECT_EQ(clients->clients().size(), 2u);
}

TEST_F(ClientEnrollmentModelTest, RevokingTwiceKeepsTheFirstTimeAndRotatingAnActiveClientReissues) {
    auto clients = model();
    await([&](auto done) { clients->enroll("Agent", Host::openCode, done); });
    // This generation 1 copy is passed to every later call, including those after the rotation, so
    // the model has to accept a record that is out of date.
    const EnrolledClient client = clients->issued()->client;
    const std::string firstBody(clients->issued()->snippet.body.view());

    clock.advance(std::chrono::minutes(5));
    // Rotating for another host changes the snippet's format and the credential, while the stored
    // hostLabel stays at the host of the enrolment, "OpenCode".
    await([&](auto done) { clients->rotate(client, Host::cursor, done); });
    ASSERT_TRUE(clients->issued());
    EXPECT_EQ(clients->issued()->host, Host::cursor);
    EXPECT_NE(std::string(clients->issued()->snippet.body.view()), firstBody);
    EXPECT_EQ(clients->clients()[0].credentialGeneration, 2);
    EXPECT_EQ(clients->clients()[0].hostLabel, "OpenCode");

    await([&](auto done) { clients->revoke(client, done); });
    // Kept for comparison: the clock reads 08:05 here and 08:10 at the second revocation, so a
    // rewritten time would differ.
    const auto firstRevocation = clients->clients()[0].revokedAt;
    ASSERT_TRUE(firstRevocation);
    clock.advance(std::chrono::minutes(5));
    await([&](auto done) { clients->revoke(client, done); });
    EXPECT_EQ(clients->clients()[0].revokedAt, firstRevocation);
    // Repeating a revocation reports the same success text, not an error.
    EXPECT_EQ(clients->message(),
              "Agent was revoked. Its credential no longer names it in any approval prompt.");
}

TEST_F(ClientEnrollmentModelTest, NoSnippetAndNoCredentialWithoutTheProgramsAbsolutePath) {
    auto clients = model();
    // An empty path and a relative one are treated alike: the model reports "" and refuses to
    // enrol.
    for (const std::string& path : {std::string(), std::string("quorvane")}) {
        executable = path;
        EXPECT_EQ(clients->executablePath(), "");
        await([&](auto done) { clients->enroll("Agent", Host::codex, done); });
        EXPECT_EQ(clients->message(), std::string(ClientEnrollmentModel::executableMissingMessage));
        EXPECT_FALSE(clients->issued());
        // Read from the store directly: the refusal comes before any record is written, so no
        // client exists whose credential nobody received.
        EXPECT_TRUE(store->load().enrolledClients.empty());
    }
    // The running program's own path is read from the system, never from argv[0].
    ClientEnrollmentEnvironment unset;
    unset.background = &runner;
    ClientEnrollmentModel plain(store, unset);
    EXPECT_EQ(plain.executablePath(), MCPInstallSnippet::runningExecutablePath());
    EXPECT_TRUE(std::filesystem::path(plain.executablePath()).is_absolute());
}

TEST_F(ClientEnrollmentModelTest, ASecondEnrolmentWhileOneRunsIsRefused) {
    auto clients = model();
    // Each call has its own flag because the refused one must still run its callback; a caller
    // waiting on it would otherwise hang.
    bool first = false;
    bool second = false;
    clients->enroll("One", Host::codex, [&] { first = true; });
    // Already true when enroll() returns, before the event loop has run, and that is what lets the
    // next call be refused.
    EXPECT_TRUE(clients->isIssuing());
    clients->enroll("Two", Host::codex, [&] { second = true; });
    ASSERT_TRUE(serveUntil([&] { return first && second; }));
    ASSERT_TRUE(clients->issued());
    EXPECT_EQ(clients->issued()->client.displayName, "One");
    EXPECT_EQ(store->load().enrolledClients.size(), 1u);
    EXPECT_FALSE(clients->isIssuing());
}

TEST_F(ClientEnrollmentModelTest, APairedAgentIsRevokedThroughTheBroker) {
    auto clients = model();
    seed(1);
    store->update([](QuorvaneMetadata& document) {
        // Turning a legacy record into a paired one by hand gives the revocation its case without
        // going through a pairing.
        document.enrolledClients[0].kind = EnrolledClientKind::pairedInstance;
    });
    await([&](auto done) { clients->reload(done); });
    const EnrolledClient paired = clients->clients()[0];

    // A build that declares the broker service without installing it revokes nothing.
    brokerSettings = {{"QuorvaneBrokerTransport", "xpc"}};
    await([&](auto done) { clients->revoke(paired, done); });
    EXPECT_EQ(clients->message(), std::string(BrokerComposition::missingServiceMessage));
    // When the broker cannot be opened the model does not fall back to editing the store itself,
    // so the agent stays active.
    EXPECT_TRUE(store->load().enrolledClients[0].isActive());

    brokerSettings = nlohmann::json::object();
    await([&](auto done) { clients->revoke(paired, done); });
    EXPECT_EQ(clients->message(),
              "Seeded 0 was revoked: its pairing and every auto-allow grant keyed on it ended. No "
              "other agent was touched.");
    EXPECT_FALSE(clients->clients()[0].isActive());
}

TEST_F(ClientEnrollmentModelTest, TheBrokersApprovalsWaitInTheWindowsOneSerializer) {
    // Four already wait behind the one on screen: the broker's request is refused at once,
    // without a prompt, as never asked.
    for (int index = 0; index < 5; ++index) {
        // The first acquire takes the slot and the other four queue, which gives the waiting() of
        // 4 checked below. The empty callbacks mean nothing gives the slot up until release() is
        // called.
        approval->serializer().acquire([](bool) {});
    }
    // The hook answers synchronously, so it gets its own thread while this one goes on serving
    // events.
    auto answer = std::async(std::launch::async, [this] {
        try {
            (void)callbacks.approveHook()(approvaltest::plainDetails());
        } catch (const QuorvaneError& error) {
            return OwnerApproval::isNotAsked(error);
        }
        // Reached when the hook returns without throwing, which would mean that the request was
        // not refused.
        return false;
    });
    // Polls with a zero wait; calling get() straight away would block the event loop.
    ASSERT_TRUE(serveUntil(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(answer.get());
    EXPECT_EQ(approval->serializer().waiting(), 4u);
    // One release for each acquire above, so the serializer is empty again at teardown.
    for (int index = 0; index < 5; ++index) {
        approval->serializer().release();
    }
}

TEST_F(ClientEnrollmentModelTest, ACopyIsClearedAtExpiryOnlyWhenNothingElseWrote) {
    auto clients = model();
    // With no snippet issued, copying does nothing: no message and no expiry job.
    clients->copyIssuedSnippet();
    EXPECT_EQ(clients->message(), std::nullopt);
    EXPECT_TRUE(scheduled.empty());

    await([&](auto done) { clients->enroll("Agent", Host::claudeCode, done); });
    // The registry is shared by the whole process, so the test measures against its starting size
    // instead of assuming zero.
    const std::size_t registered = ClipboardOwnership::shared().count();
    clients->copyIssuedSnippet();
    EXPECT_EQ(clipboard->text, std::string(clients->issued()->snippet.body.view()));
    EXPECT_EQ(clients->message(),
              "The snippet is on the clipboard, marked as a password manager's, for 45 seconds. "
              "Paste it into <project>/.mcp.json now; the clipboard is cleared at expiry unless "
              "something else has written to it.");
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled[0].delay, std::chrono::seconds(45));
    EXPECT_EQ(ClipboardOwnership::shared().count(), registered + 1);

    // Copied again: the first expiry finds someone else's count and leaves the value.
    clients->copyIssuedSnippet();
    // The two copies returned counts 1 and 2. This job remembers 1, sees 2 and leaves the text;
    // the next one remembers 2, finds it unchanged and clears, which moves the count to 3.
    scheduled[0].job();
    EXPECT_TRUE(clipboard->text);
    scheduled[1].job();
    EXPECT_FALSE(clipboard->text);
    EXPECT_EQ(ClipboardOwnership::shared().count(), registered);

    // Another application's text is left in place at expiry.
    clients->copyIssuedSnippet();
    clipboard->writeFromElsewhere("elsewhere");
    // The third copy returned 4 and the other application's write made it 5, so the text stays.
    // The ownership entry is dropped all the same.
    scheduled[2].job();
    EXPECT_EQ(clipboard->text, "elsewhere");
    EXPECT_EQ(ClipboardOwnership::shared().count(), registered);

    clipboard->refuses = true;
    clients->copyIssuedSnippet();
    EXPECT_EQ(clients->message(), std::string(ClientEnrollmentModel::copyFailedMessage));
    // Still three: a copy that failed schedules no expiry, and the snippet stays issued so that it
    // can be copied again.
    EXPECT_EQ(scheduled.size(), 3u);
    EXPECT_TRUE(clients->issued());
}

}  // namespace client_enrollment_model_tests
}  // namespace quorvane
