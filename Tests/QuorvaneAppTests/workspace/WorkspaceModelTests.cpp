#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QtCore/QMetaObject>
#include <QtCore/QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneApp/entry/BrokerComposition.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneCore/broker/WrittenConnection.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/broker/DurableReceipt.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/broker/StatusReport.hpp"
#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/inventory/ResourceInventoryQuery.hpp"
#include "QuorvaneCore/inventory/ResourceInventoryRefresh.hpp"
#include "QuorvaneCore/metadata/ActionRecords.hpp"
#include "QuorvaneCore/metadata/AuditEvent.hpp"
#include "QuorvaneCore/provisioning/ProviderResourceRevocation.hpp"
#include "QuorvaneCore/provisioning/ProvisioningOutcome.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvanePlatform/ServiceAnswers.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "QuorvanePresentation/projections/ActivityProjection.hpp"
#include "Support/FixtureWriter.hpp"
#include "Support/MetadataDocumentBuilder.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace workspace_model_tests {

using approvaltest::offscreenApplication;
using approvaltest::serveUntil;

// A gate a broker thread waits at until the test opens it.
class Gate {
  public:
    void open() {
        // The flag is set under the mutex before the notification, so a thread that is just about
        // to wait either sees it or gets the wake-up. A gate never closes again: one opened early
        // lets later waiters straight through.
        std::lock_guard guard(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        // The predicate covers both a spurious wake-up and a gate that was opened before the wait
        // began.
        opened_.wait(lock, [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// The desktop broker as a script: each verb answers what the test set, or throws.
class ScriptedBroker final : public DesktopBrokerFacade {
  public:
    // The scripts are read without a lock on the thread that runs the verb. Set them before the
    // operation starts, and replace one only after the world has settled.
    std::function<GrantSummary(const GrantRequest&)> onCreateGrant;
    std::function<GrantSummary(const UUID&)> onRevokeGrant;
    std::function<std::int64_t()> onLock;
    std::function<CredentialRotation(const CredentialRotationRequest&)> onPlanRotation;
    std::function<ProviderResourceRevocation(const UUID&)> onRevokeResource;
    std::function<CredentialDeliveryOutcome(const CredentialDeliveryRequest&)> onDeliver;
    std::vector<GrantSummary> grants;

    // Verbs that take no script throw, so a test that reaches one by mistake sees a failed
    // operation and not an invented answer.
    QuorvaneStatus status(bool) override { throw QuorvaneError::unsupported("status"); }
    ActionResult execute(const ActionRequest&) override {
        throw QuorvaneError::unsupported("execute");
    }
    ReceiptRecovery recoverDurableReceipts() override { return {}; }
    GrantSummary createGrant(const GrantRequest& request) override {
        return answer(onCreateGrant, request);
    }
    GrantSummary revokeGrant(const UUID& id) override { return answer(onRevokeGrant, id); }
    std::vector<GrantSummary> listGrants() override { return grants; }
    std::int64_t lockGrantSecrets() override {
        // With no script the lock answers 0, meaning no secrets remain, which the model takes as
        // confirmed. The verbs that go through answer() throw instead when they have no script.
        if (!onLock) {
            return 0;
        }
        return onLock();
    }
    CredentialDeliveryOutcome deliverCredential(const CredentialDeliveryRequest& r) override {
        return answer(onDeliver, r);
    }
    DeployedVerificationReport verifyDeployedCredentials(const UUID&) override {
        throw QuorvaneError::unsupported("verify");
    }
    CredentialRotation planRotation(const CredentialRotationRequest& request) override {
        return answer(onPlanRotation, request);
    }
    CredentialRotationProgress runRotation(const UUID&) override { throw unscripted(); }
    CredentialRotationProgress revokeRotatedCredential(const UUID&) override { throw unscripted(); }
    CredentialRotationProgress completeRotation(const UUID&) override { throw unscripted(); }
    CredentialRotationProgress cancelRotation(const UUID&) override { throw unscripted(); }
    ProvisioningOutcome resolveProvisioningSelection(const UUID&, const UUID&) override {
        throw unscripted();
    }
    ProvisioningOutcome resolveProvisioningCreation(const UUID&, const CloudflareTokenTarget&,
                                                    const std::string&) override {
        throw unscripted();
    }
    // Accepts the denial silently; it neither records the call nor throws.
    void denyProvisioning(const UUID&) override {}
    ProviderResourceRevocation revokeProviderResource(const UUID& id) override {
        return answer(onRevokeResource, id);
    }
    EnrolledClient revokeAgent(const UUID&) override { throw unscripted(); }
    InventoryRefreshReport refreshInventory(const UUID&, bool) override { throw unscripted(); }
    InventoryBindOutcome bindInventoryResource(const UUID&, const UUID&) override {
        throw unscripted();
    }
    Connection verifyConnection(const UUID&) override { throw unscripted(); }
    Connection verifyWrittenConnection(const WrittenConnection&) override { throw unscripted(); }
    std::vector<RecordedVerification> recordedVerifications() override { throw unscripted(); }
    void forgetConnection(const UUID& id) override {
        // The call arrives on a runner thread while the test polls forgottenConnections() from its
        // own, so both take the same mutex.
        std::lock_guard guard(forgottenMutex);
        forgotten.push_back(id);
    }
    std::vector<UUID> forgottenConnections() {
        // Returns a copy made under the lock, so the caller can compare it while further calls add
        // to the list.
        std::lock_guard guard(forgottenMutex);
        return forgotten;
    }

  private:
    std::mutex forgottenMutex;
    std::vector<UUID> forgotten;

    static QuorvaneError unscripted() { return QuorvaneError::unsupported("unscripted"); }
    // Both template arguments are deduced from the script member, so one helper serves each verb
    // with a single const reference argument. The check comes first because calling an empty
    // std::function throws std::bad_function_call, which is not a QuorvaneError.
    template <class Answer, class Argument>
    static Answer answer(const std::function<Answer(const Argument&)>& script,
                         const Argument& argument) {
        if (!script) {
            throw unscripted();
        }
        return script(argument);
    }
};

// A store that counts its loads, so a test can tell whether an operation reloaded.
class CountingStore final : public MetadataStore {
  public:
    using MetadataStore::MetadataStore;
    // Both ways of loading are overridden, so a reload is counted whichever one the model uses. A
    // call qualified with MetadataStore:: goes past the counter.
    QuorvaneMetadata load() override {
        ++loads;
        return MetadataStore::load();
    }
    std::shared_ptr<const QuorvaneMetadata> loadShared() override {
        ++loads;
        return MetadataStore::loadShared();
    }
    // Atomic because loads are counted on the thread that does the reading while the test reads
    // the number.
    std::atomic<int> loads{0};
};

// A receipt log whose reads answer from a script, each after its own gate opens.
class ScriptedReceipts final : public ReceiptStore {
  public:
    explicit ScriptedReceipts(std::filesystem::path directory)
        : ReceiptStore(std::move(directory), {}, false) {}

    struct Read {
        std::shared_ptr<Gate> gate;
        std::vector<ReceiptInvocation> answer;
    };
    // Hands out the scripted reads in the order the calls arrive. The entry is copied under the
    // lock, but the wait comes after the lock is released; otherwise a second read could not
    // overtake one that is held at its gate.
    std::vector<ReceiptInvocation> invocations() override {
        Read read;
        {
            std::lock_guard guard(mutex_);
            // Calls beyond the script answer an empty log and do not raise the started count.
            if (next_ >= reads.size()) {
                return {};
            }
            read = reads[next_++];
        }
        // Raised before the wait, so a test can tell that a read has taken its entry and is on its
        // way to the gate.
        ++started;
        if (read.gate) {
            read.gate->wait();
        }
        return read.answer;
    }
    // Fill this before the first read. The mutex guards the handing out of entries, not the test's
    // assignment.
    std::vector<Read> reads;
    std::atomic<int> started{0};

  private:
    std::mutex mutex_;
    std::size_t next_ = 0;
};

// Only the operation tells these apart in a check; the correlation ID is random so that no two
// share one, and the other fields keep their defaults.
ReceiptInvocation invocationNamed(std::string operation) {
    ReceiptInvocation invocation;
    invocation.correlationID = UUID::random();
    invocation.operation = std::move(operation);
    return invocation;
}

GrantSummary summaryOf(std::string scope) {
    GrantSummary summary;
    summary.id = UUID::random();
    summary.scopeLabel = std::move(scope);
    // The remaining time and the expiry agree: 3600 seconds, and one hour past a default Date. No
    // clock is read, so the summary is the same on each run apart from its ID.
    summary.remainingSeconds = 3600;
    summary.expiresAt = platform::Date{} + std::chrono::hours(1);
    return summary;
}

// A model over a store in a temporary directory, with its own runner and a scripted broker.
struct World {
    // Members are destroyed in reverse order, so the directory, declared first, outlives the store
    // that writes into it, and the runner outlives the model that borrows it.
    testing::TemporaryDirectory directory;
    std::shared_ptr<CountingStore> store = std::make_shared<CountingStore>(directory / "metadata");
    std::shared_ptr<ScriptedBroker> broker = std::make_shared<ScriptedBroker>();
    std::shared_ptr<brokertest::MemoryVault> vault = std::make_shared<brokertest::MemoryVault>();
    // Counts attempts to obtain a broker, failed ones included. A composition may run off the GUI
    // thread, hence the atomic.
    std::atomic<int> compositions{0};
    // Tests replace this to throw or to hand out another broker. The model's services call it
    // through the World, so a replacement takes effect for a model that already exists.
    std::function<std::shared_ptr<BrokerFacade>()> compose = [this] {
        return std::shared_ptr<BrokerFacade>(broker);
    };
    // Jobs must be able to overlap here: the test of the older activity read holds one read at a
    // gate while a second one runs to its end.
    desktop::Background background{2};
    std::unique_ptr<WorkspaceModel> model;

    // The Qt application has to exist before a model is made and before events are served; make()
    // can only run after this body.
    World() { offscreenApplication(); }
    ~World() {
        // The model goes first so that it starts nothing more, then the runner drains. Jobs still
        // queued may call composeBroker, which reaches into this World, so its members must not go
        // away under them.
        model.reset();
        background.waitForIdle();
    }

    // Callers may pass no receipts, in which case the model reads the log in its own store's
    // directory. The runner is lent as a plain pointer and composeBroker captures this, so a model
    // built from these services must not outlive the World.
    WorkspaceServices services(std::shared_ptr<ReceiptStore> receipts = nullptr) {
        WorkspaceServices made;
        made.vault = vault;
        made.authenticator = std::make_shared<brokertest::ScriptedAuthenticator>(
            std::make_shared<platform::ManualClock>(brokertest::fixedTime()));
        made.receipts = std::move(receipts);
        made.background = &background;
        made.composeBroker = [this] {
            // Counted before composing, so an attempt that throws still counts.
            ++compositions;
            return compose();
        };
        return made;
    }

    WorkspaceModel& make(bool startsAutomatically = false,
                         std::shared_ptr<ReceiptStore> receipts = nullptr,
                         std::shared_ptr<MetadataStore> over = nullptr) {
        // A store passed as the third argument replaces the counting one, and world.store->loads
        // then says nothing about this model. The returned reference holds until the next make()
        // or the end of the World.
        model = std::make_unique<WorkspaceModel>(over ? over : store, startsAutomatically,
                                                 services(std::move(receipts)));
        return *model;
    }

    // Starts an operation that ends with a completion and serves the event loop until then.
    void await(const std::function<void(std::function<void()>)>& start) {
        bool ended = false;
        start([&] { ended = true; });
        // A fatal assertion only returns from the function it stands in, so a timeout here ends
        // the helper and marks the test failed, while the calling test goes on to its next line.
        ASSERT_TRUE(serveUntil([&] { return ended; }));
    }
    // Serves the event loop until the runner is idle and its continuations were delivered.
    void settle() {
        // A delivered continuation may start another job, whose own continuation needs a further
        // round, so one pass is not enough. Do not call this while a job is held at a closed gate:
        // waitForIdle() would wait for that job.
        for (int round = 0; round < 5; ++round) {
            background.waitForIdle();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }
};

// --- Construction and reloads -------------------------------------------------------------

TEST(WorkspaceModel, AModelThatDoesNotStartShowsTheFreshDocumentAndRegistersNoLock) {
    World world;
    ProjectConnectTask task;
    task.id = UUID::random();
    task.projectID = UUID::random();
    task.templateID = "web-app";
    task.text = "Connect a host";
    // Nothing has been written through the store yet, so the directory is made by hand before the
    // task file is saved into it.
    std::filesystem::create_directories(world.store->directory());
    ProjectTemplateTaskStore::inDirectory(world.store->directory()).save({task});
    // The shared lock lives as long as the process and may hold handlers from earlier tests, so
    // only the difference is compared.
    const auto handlers = GrantSecretLock::shared().handlerCount();

    // A fresh document stamps its default vault at the whole second it is made, so the
    // model's is one of those made on either side of its construction.
    const auto freshBefore = WorkspaceModel::freshDocument();
    auto& model = world.make(false);
    const auto freshAfter = WorkspaceModel::freshDocument();
    world.settle();

    EXPECT_FALSE(model.hasLoaded());
    EXPECT_TRUE(model.state() == freshBefore || model.state() == freshAfter);
    EXPECT_TRUE(model.openInvocations().empty());
    ASSERT_EQ(model.connectTasks().size(), 1u);
    EXPECT_EQ(model.connectTasks().front().text, "Connect a host");
    EXPECT_EQ(GrantSecretLock::shared().handlerCount(), handlers);
    // The connect task shows although the document was never loaded: tasks are read from their own
    // file when the model is constructed.
    EXPECT_EQ(world.store->loads, 0);
}

TEST(WorkspaceModel, AnUnreadableDocumentLeavesTheFreshOneAndItsOwnFailureText) {
    World world;
    std::filesystem::create_directories(world.store->directory());
    std::ofstream(world.store->fileURL()) << "{ not a document";
    std::string expected;
    // The expected text is taken from the store's own failure on the same file, so the test does
    // not copy the parser's wording.
    try {
        (void)world.store->MetadataStore::load();
    } catch (const std::exception& failure) {
        expected = failure.what();
    }
    // Without this, a store that accepted the broken file would leave nothing to compare the alert
    // with.
    ASSERT_FALSE(expected.empty());
    const auto handlers = GrantSecretLock::shared().handlerCount();

    // A fresh document stamps its default vault at the whole second it is made, so the
    // model's is one of those made on either side of its load.
    const auto freshBefore = WorkspaceModel::freshDocument();
    auto& model = world.make(true);
    ASSERT_TRUE(serveUntil([&] { return model.hasLoaded(); }));
    const auto freshAfter = WorkspaceModel::freshDocument();

    EXPECT_TRUE(model.state() == freshBefore || model.state() == freshAfter);
    EXPECT_EQ(model.errorMessage(), expected);
    // An automatically started model registers exactly one lock handler, even when its first load
    // fails.
    EXPECT_EQ(GrantSecretLock::shared().handlerCount(), handlers + 1);
}

TEST(WorkspaceModel, ANoticeShowsOnlyOnItsPageWhileTheStatusMessageShowsItAnywhere) {
    World world;
    auto& model = world.make();
    // The page active when the operation starts is the one that gets the notice, so it has to be
    // set before the lock is asked for.
    model.setActivePage(ShellPage::projects);
    std::optional<bool> confirmed;
    model.lockGrantSecrets([&](bool answer) { confirmed = answer; });
    // The owner moves on before the broker answers; the notice stays with its page.
    model.setActivePage(ShellPage::vault);
    ASSERT_TRUE(serveUntil([&] { return confirmed.has_value(); }));
    ASSERT_TRUE(*confirmed);

    const std::string notice(WorkspaceModel::lockConfirmedMessage);
    EXPECT_EQ(model.status(ShellPage::projects), notice);
    EXPECT_EQ(model.status(ShellPage::vault), std::nullopt);
    EXPECT_EQ(model.statusMessage(), notice);

    // An error and a notice are kept apart: setting the alert neither removes the notice from its
    // page nor shows anything on the other page.
    model.setErrorMessage("Something failed.");
    EXPECT_EQ(model.status(ShellPage::vault), std::nullopt);
    EXPECT_EQ(model.status(ShellPage::projects), notice);
    // The Linux text stands beside the original in the one wording table.
    EXPECT_EQ(PlatformWording::text(
                  "Workspace status",
                  "Cached grant secrets and the carried authentication were dropped. Every live "
                  "grant re-arms with one macOS authentication on its next matching action."),
              notice);
}

// While a call of the window's waits on a stopped service, the window's alert says so and
// names its process; once the service answers again the alert goes, unless something else
// was said meanwhile, which stays.
TEST(WorkspaceModel, AStoppedServiceIsSaidUntilItAnswersAgain) {
    World world;
    auto& model = world.make(false);
    // This object is shared by the whole process. The test leaves it at nullopt so that no later
    // model starts out under a reported silence.
    auto& answers = platform::ServiceAnswers::shared();
    const platform::ServiceAnswers::Silence silence{4242, "quorvane-broker-service"};
    const std::string said = WorkspaceModel::serviceSilenceSentence(silence);
    EXPECT_EQ(said,
              "Quorvane's service does not answer: its process 4242 (quorvane-broker-service) "
              "has been stopped. What you asked for waits until that process is continued.");

    answers.set(silence);
    ASSERT_TRUE(serveUntil([&] { return model.errorMessage() == said; }, std::chrono::seconds(5)));
    answers.set(std::nullopt);
    ASSERT_TRUE(serveUntil([&] { return !model.errorMessage(); }, std::chrono::seconds(5)));

    answers.set(silence);
    ASSERT_TRUE(serveUntil([&] { return model.errorMessage() == said; }, std::chrono::seconds(5)));
    // Replaces the silence text before the service answers. The model may then clear only an alert
    // that still holds its own sentence, so this one has to stay.
    model.setErrorMessage("Something failed.");
    answers.set(std::nullopt);
    // The check after this expects no change, and there is nothing to poll for, so pending work is
    // drained first.
    world.settle();
    EXPECT_EQ(model.errorMessage(), "Something failed.");

    // One that runs yet leaves the window's call unanswered is said in its own words, and
    // taken down as the stopped one is.
    model.setErrorMessage(std::nullopt);
    // The false selects the wording for a process that runs but does not answer, and the 15
    // seconds appear in the sentence as they stand.
    const platform::ServiceAnswers::Silence unanswered{4242, "quorvane-broker-service", false,
                                                       std::chrono::seconds(15)};
    const std::string saidUnanswered = WorkspaceModel::serviceSilenceSentence(unanswered);
    EXPECT_EQ(saidUnanswered,
              "Quorvane's service does not answer: its process 4242 (quorvane-broker-service) "
              "has not answered for 15 seconds. It may have been stopped or be busy; what you "
              "asked for waits until it answers.");
    answers.set(unanswered);
    ASSERT_TRUE(serveUntil([&] { return model.errorMessage() == saidUnanswered; },
                           std::chrono::seconds(5)));
    answers.set(std::nullopt);
    ASSERT_TRUE(serveUntil([&] { return !model.errorMessage(); }, std::chrono::seconds(5)));
}

TEST(WorkspaceModel, TheReadsAnswerFromTheLoadedDocument) {
    // Declared before the World, so the store that the model reads through is still there while
    // the World winds down. The seeded document already holds a bound GitHub connection and one
    // environment.
    brokertest::BrokerWorld seeded;
    const UUID unbound = UUID::random();
    const UUID plain = UUID::random();
    const UUID other = UUID::random();
    // Adds one item with no provider, one for OpenAI, and a second GitHub connection that no
    // binding uses. That gives each filter below something to keep and something to leave out.
    seeded.store->update([&](QuorvaneMetadata& document) {
        document.vaultItems.push_back(brokertest::credentialItem(
            plain, "Loose key", std::nullopt, "quorvane.item.loose", UUID::random()));
        document.vaultItems.push_back(brokertest::credentialItem(
            other, "OpenAI key", Provider::openAI, "quorvane.item.openai", UUID::random()));
        Connection connection;
        connection.id = unbound;
        connection.provider = Provider::github;
        connection.label = "Second GitHub";
        connection.vaultItemID = plain;
        document.connections.push_back(connection);
    });
    World world;
    auto& model = world.make(false, nullptr, seeded.store);
    world.await([&](auto done) { model.refresh(done); });
    ASSERT_TRUE(model.hasLoaded());

    std::vector<std::string> items;
    for (const auto& item : model.vaultItems(Provider::github)) {
        items.push_back(item.label);
    }
    // Items that name no provider are offered for every provider, in document order.
    EXPECT_EQ(items.size(), 2u);
    EXPECT_NE(std::find(items.begin(), items.end(), "Loose key"), items.end());
    EXPECT_EQ(std::find(items.begin(), items.end(), "OpenAI key"), items.end());
    EXPECT_EQ(model.connections(Provider::github).size(), 2u);
    EXPECT_TRUE(model.connections(Provider::openAI).empty());
    const auto& project = model.state().projects.front();
    ASSERT_EQ(model.environments(project).size(), 1u);
    EXPECT_EQ(model.environments(project).front().id, seeded.environmentID);

    // What the owner ticked while connecting is offered until a binding uses the connection.
    const std::set<Operation> ticked{Operation::githubRateLimit};
    model.setSeededAllowedOperations(seeded.connectionID, ticked);
    model.setSeededAllowedOperations(unbound, ticked);
    // The same operations were set for both connections. The seeded one is bound, so its ticks are
    // no longer offered; the unbound one still returns them, and an unknown ID returns nothing.
    EXPECT_EQ(model.seededOperations(seeded.connectionID), std::nullopt);
    EXPECT_EQ(model.seededOperations(unbound), ticked);
    EXPECT_EQ(model.seededOperations(UUID::random()), std::nullopt);
}

TEST(WorkspaceModel, ReceiptsComeFromTheStoresOwnDirectory) {
    World world;
    // One instant is used for both fixtures, so their times do not differ by how long the writing
    // took.
    const auto now = platform::SystemClock::shared().now();
    testing::TemporaryDirectory elsewhere;
    testing::FixtureWriter::write(testing::FixtureWriter::Scenario::workspace, elsewhere.path(),
                                  now);
    testing::FixtureWriter::write(testing::FixtureWriter::Scenario::workspace,
                                  world.store->directory(), now);
    // Read through a separate ReceiptStore on the same directory, which gives the answer the model
    // has to match. The assertion that follows keeps two empty lists from passing as equal.
    const auto expected = ReceiptStore(world.store->directory(), {}, false).invocations();
    ASSERT_FALSE(expected.empty());
    // This machine's default directory holds receipts too; a model never shows them.
    const char* previous = std::getenv("QUORVANE_METADATA_DIRECTORY");
    // The value is copied at once, because the pointer from getenv may no longer be valid after
    // setenv changes the variable.
    const std::optional<std::string> restore =
        previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("QUORVANE_METADATA_DIRECTORY", elsewhere.path().c_str(), 1);

    // A model over a directory with no receipts shows none, whatever this machine holds.
    auto emptyStore = std::make_shared<MetadataStore>(world.directory / "empty");
    // No receipts are passed, so the model must choose the directory itself. That choice is what
    // this test is about.
    WorkspaceServices services = world.services();
    WorkspaceModel empty(emptyStore, false, services);
    world.await([&](auto done) { empty.refreshActivity(done); });
    EXPECT_TRUE(empty.openInvocations().empty());

    auto& model = world.make();
    world.await([&](auto done) { model.refreshActivity(done); });
    EXPECT_EQ(model.openInvocations(), expected);
    // The variable belongs to the whole process. A variable that was unset before is unset again
    // and not left empty, since the two can be told apart.
    if (restore) {
        ::setenv("QUORVANE_METADATA_DIRECTORY", restore->c_str(), 1);
    } else {
        ::unsetenv("QUORVANE_METADATA_DIRECTORY");
    }
}

// A document that does not read (another program put a FIFO at its path) raises its alert
// once, whoever asked for the read: the next poll does not load the same file again, so what
// the flow that asked says of it stays up. Once the file changes, it is read again.
TEST(WorkspaceModel, ADocumentThatFailsToLoadIsLoadedAgainOnlyOnceItChanges) {
    World world;
    world.store->update([](QuorvaneMetadata& document) {
        document.projects.push_back(testing::MetadataDocumentBuilder::projectRow(
            UUID::random(), "Website"));
    });
    auto& model = world.make();
    world.await([&](auto done) { model.refresh(done); });
    ASSERT_EQ(model.state().projects.size(), 1u);
    const std::filesystem::path file = world.store->fileURL();
    const std::filesystem::path aside = file.string() + ".aside";
    // The document is moved aside and not deleted, so it can come back later with its first
    // project still in it.
    std::filesystem::rename(file, aside);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    world.await([&](auto done) { model.refresh(done); });
    ASSERT_TRUE(model.errorMessage().has_value());
    // rfind with position 0 can only match at the start, so this tests the prefix and leaves the
    // rest of the failure text open.
    EXPECT_EQ(model.errorMessage()->rfind("Could not read local metadata: ", 0), 0u)
        << *model.errorMessage();
    // Serves as a marker: if the next poll loaded the same FIFO again, the load's alert would
    // overwrite this text.
    model.setErrorMessage("What the flow said of it.");
    world.await([&](auto done) { model.refreshActivity(done); });
    world.settle();
    EXPECT_EQ(model.errorMessage(), "What the flow said of it.");

    std::filesystem::remove(file);
    std::filesystem::rename(aside, file);
    // Besides putting the file back, the document gains a second project, so the count going from
    // 1 to 2 proves that it was read again.
    world.store->update([](QuorvaneMetadata& document) {
        document.projects.push_back(testing::MetadataDocumentBuilder::projectRow(
            UUID::random(), "Docs"));
    });
    world.await([&](auto done) { model.refreshActivity(done); });
    // Polled separately, so the test does not depend on the document's reload having finished when
    // the activity read reports its end.
    ASSERT_TRUE(serveUntil([&] { return model.state().projects.size() == 2u; }));
}

TEST(WorkspaceModel, AnOlderActivityReadNeverOverwritesANewerOne) {
    World world;
    auto receipts = std::make_shared<ScriptedReceipts>(world.directory / "receipts");
    auto slow = std::make_shared<Gate>();
    // Entries are handed out by order of arrival: the first request gets "older" and is held at
    // the gate, the second gets "newer" and has no gate.
    receipts->reads = {{slow, {invocationNamed("older")}}, {nullptr, {invocationNamed("newer")}}};
    auto& model = world.make(false, receipts);

    bool firstEnded = false;
    bool secondEnded = false;
    model.refreshActivity([&] { firstEnded = true; });
    // The second request must not start before the first has taken its entry, or the two answers
    // could be swapped between them.
    ASSERT_TRUE(serveUntil([&] { return receipts->started == 1; }));
    model.refreshActivity([&] { secondEnded = true; });
    ASSERT_TRUE(serveUntil([&] { return secondEnded; }));
    ASSERT_EQ(model.openInvocations().size(), 1u);
    EXPECT_EQ(model.openInvocations().front().operation, "newer");

    // Lets the older read return last. Its completion must still run, so a caller waiting on it is
    // not left hanging, but its answer must not replace "newer".
    slow->open();
    ASSERT_TRUE(serveUntil([&] { return firstEnded; }));
    ASSERT_EQ(model.openInvocations().size(), 1u);
    EXPECT_EQ(model.openInvocations().front().operation, "newer");
}

// A document is shown with the receipt log as it stood after the document was read: a run
// that has just begun is under way, never taken for one the log has lost, and one whose
// process has ended reads "Never finished" at once.
TEST(WorkspaceModel, ADocumentComesWithTheRequestsItsAuditNames) {
    World world;
    const Date now = platform::SystemClock::shared().now();
    const UUID running = UUID::random();
    const UUID ended = UUID::random();
    const UUID project = UUID::random();
    const UUID environment = UUID::random();
    // Opened on the store's own directory, because the model is made without receipts and looks
    // for its log there.
    ReceiptStore log(world.store->directory(), {}, false);
    world.store->update([&](QuorvaneMetadata& document) {
        // Both requests get the same kind of pending receipt and audit event, differing only in ID
        // and writer, so any difference in how they are shown comes from the writer. Each receipt
        // is appended before its event is added.
        for (const UUID& request : {running, ended}) {
            DurableReceipt receipt;
            receipt.eventID = UUID::random();
            receipt.correlationID = request;
            receipt.at = now;
            receipt.projectID = project;
            receipt.environmentID = environment;
            receipt.operation = "runtime.env.deliver";
            receipt.requestDigest = std::string(64, 'a');
            receipt.decision = AuditDecision::pending;
            receipt.result = "Runtime delivery awaiting approval for 1 variable: KEY.";
            // This process writes the one; the other's writer is no process at all.
            if (request == ended) {
                receipt.writer = ReceiptWriter{0, 1};
            }
            log.append(receipt);
            AuditEvent event;
            event.id = UUID::random();
            event.at = now;
            event.projectID = project;
            event.environmentID = environment;
            event.operation = receipt.operation;
            event.decision = AuditDecision::pending;
            event.result = "Runtime delivery awaiting approval; request aaaaaaaaaaaaaaaa.";
            // The correlation ID shared by the receipt and the event ties the audit row to its
            // request in the log.
            event.correlationID = request;
            document.audit.push_back(event);
        }
    });
    auto& model = world.make(false);
    world.await([&](auto done) { model.refresh(done); });

    const ActivityProjection activity(model.state(), model.openInvocations(), now);
    ASSERT_EQ(activity.receipts.size(), 1u);
    // The loop adds the running request first and the ended one second, so the last audit event
    // belongs to the ended one.
    EXPECT_EQ(activity.receipts.front().id, model.state().audit.back().id);
    EXPECT_EQ(activity.receipts.front().statusTitle(), ReceiptLine::neverFinishedTitle);
    // The running request stays a pending approval and is not listed among the receipts, so each
    // request shows in one place.
    ASSERT_EQ(activity.pendingApprovals.size(), 1u);
    EXPECT_EQ(activity.pendingApprovals.front().id, running);
}

TEST(WorkspaceModel, ChangesAreCoalescedIntoOneSignalPerTurn) {
    World world;
    auto& model = world.make();
    std::vector<WorkspaceModel::Aspects> emitted;
    QObject::connect(&model, &WorkspaceModel::changed,
                     [&](WorkspaceModel::Aspects aspects) { emitted.push_back(aspects); });
    // The three setters run in one turn of the event loop. Each marks its own aspect, and a single
    // signal then carries all three combined.
    model.setErrorMessage("One");
    model.setVaultScope(VaultScope::vault(QuorvaneMetadata::defaultVaultID));
    model.setRotationSeed(WorkspaceModel::RotationSeed{UUID::random(), "Token"});
    ASSERT_TRUE(serveUntil([&] { return !emitted.empty(); }));
    // Gives a second signal the chance to arrive, so that the count of one means something.
    world.settle();
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted.front(), WorkspaceModel::ErrorAspect | WorkspaceModel::VaultScopeAspect |
                                   WorkspaceModel::RotationSeedAspect);
}

// The window reloads the document whenever it becomes active: a file that holds the same
// bytes is no change, so the pages neither rebuild nor redraw.
// The model read once, then watched: what it announces from there on.
struct WatchedModel {
    World& world;
    WorkspaceModel& model;
    std::vector<WorkspaceModel::Aspects> emitted;

    WatchedModel(World& in, WorkspaceModel& made) : world(in), model(made) {
        // Loads before connecting, so the signal of the first load is not among those recorded.
        reload();
        QObject::connect(&model, &WorkspaceModel::changed,
                         [this](WorkspaceModel::Aspects aspects) { emitted.push_back(aspects); });
    }
    void reload() {
        world.await([this](auto done) { model.refresh(done); });
        // Serves the loop after the completion as well, so a signal that follows it is recorded
        // before the caller checks.
        world.settle();
    }
    // Reading again announces nothing and keeps the document the pages draw.
    void expectReloadIsNoChange() {
        // Compares addresses and not contents: an equal document in a new object would still fail
        // here, since the pages draw from the object they were given.
        const QuorvaneMetadata* shown = &model.state();
        reload();
        EXPECT_TRUE(emitted.empty());
        EXPECT_EQ(&model.state(), shown);
    }
    // Reading again announces the one change of the document.
    void expectReloadIsOneChange() {
        reload();
        // The recorded signals are never cleared, so this works once per watched model and only
        // while nothing has been announced yet.
        ASSERT_EQ(emitted.size(), 1u);
        EXPECT_TRUE(emitted.front() & WorkspaceModel::StateAspect);
    }
};

TEST(WorkspaceModel, ReloadingAnUnchangedFileIsNoChangeAndAChangedOneIs) {
    brokertest::BrokerWorld seeded;
    World world;
    WatchedModel watched(world, world.make(false, nullptr, seeded.store));
    ASSERT_TRUE(watched.model.hasLoaded());
    watched.expectReloadIsNoChange();

    // Written straight through the store, not through the model, which is how a change by another
    // program looks to it.
    seeded.store->update([](QuorvaneMetadata& document) {
        document.projects.front().name = "Renamed";
    });
    watched.expectReloadIsOneChange();
    EXPECT_EQ(watched.model.state().projects.front().name, "Renamed");
}

// A home with no file yet reads as a fresh document made anew each time; the window reads
// again whenever it becomes active, and each read redrew every page while nothing changed.
TEST(WorkspaceModel, ReadingAHomeThatStillHasNoFileIsNoChangeUntilOneIsWritten) {
    World world;
    WatchedModel watched(world, world.make());
    ASSERT_TRUE(watched.model.hasLoaded());
    // The first read must not have created the file, or the check below would only repeat the case
    // of an unchanged file.
    ASSERT_FALSE(std::filesystem::exists(world.store->fileURL()));
    watched.expectReloadIsNoChange();

    world.store->update([](QuorvaneMetadata& document) {
        document.projects.push_back(
            Project{UUID::random(), "Written meanwhile", std::nullopt, platform::Date{}});
    });
    watched.expectReloadIsOneChange();
    // The fresh document has no projects, so the single one must come from the file just written.
    ASSERT_EQ(watched.model.state().projects.size(), 1u);
    EXPECT_EQ(watched.model.state().projects.front().name, "Written meanwhile");
}

// --- Broker access and the grant-secret lock ----------------------------------------------

TEST(WorkspaceModel, AMissingBrokerServiceFailsEachOperationAndIsAskedForAgain) {
    World world;
    // The exception leaves composeBroker itself, before any verb is called, and still has to end
    // up as the operation's alert.
    world.compose = []() -> std::shared_ptr<BrokerFacade> {
        throw QuorvaneError::policyDenied(std::string(BrokerComposition::missingServiceMessage));
    };
    auto& model = world.make();
    model.revokeGrant(UUID::random());
    ASSERT_TRUE(serveUntil([&] { return model.errorMessage().has_value(); }));
    EXPECT_EQ(model.errorMessage(), std::string(BrokerComposition::missingServiceMessage));
    EXPECT_EQ(world.compositions, 1);

    // The service is installed meanwhile: the next operation composes again and succeeds.
    world.compose = [&] { return std::shared_ptr<BrokerFacade>(world.broker); };
    // Turns true only on a confirmed lock; a refusal would leave it false and the wait below would
    // time out.
    bool locked = false;
    model.lockGrantSecrets([&](bool confirmed) { locked = confirmed; });
    ASSERT_TRUE(serveUntil([&] { return locked; }));
    // Two attempts so far: the one that threw and the one that succeeded. A third lock must leave
    // the count at 2.
    EXPECT_EQ(world.compositions, 2);
    // Only a composed broker is kept.
    model.lockGrantSecrets();
    world.settle();
    EXPECT_EQ(world.compositions, 2);
}

TEST(WorkspaceModel, TheLockAnswersByWhatTheBrokerSays) {
    struct Case {
        const char* name;
        std::function<std::int64_t()> lock;
        bool confirmed;
        std::optional<std::string> error;
    };
    // Covers the three outcomes: an answer of 0 confirms, an answer of 3 refuses and names the
    // count, and an exception refuses and quotes its public text. Both refusals tell the owner to
    // quit.
    const std::vector<Case> cases{
        {"nothing remains", [] { return std::int64_t{0}; }, true, std::nullopt},
        {"three remain", [] { return std::int64_t{3}; }, false,
         "Lock could not be confirmed: 3 cached secrets remain in the broker. Quit Quorvane "
         "to be sure."},
        {"no answer", []() -> std::int64_t { throw QuorvaneError::transport("Broker gone."); },
         false,
         "Lock could not be confirmed: the broker did not answer (" +
             Redactor::publicError(QuorvaneError::transport("Broker gone.")) +
             "). Quit Quorvane to be sure."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new World for each case, so that no alert or notice from one case is left over for the
        // next.
        World world;
        world.broker->onLock = c.lock;
        auto& model = world.make();
        std::optional<bool> confirmed;
        model.lockGrantSecrets([&](bool answer) { confirmed = answer; });
        ASSERT_TRUE(serveUntil([&] { return confirmed.has_value(); }));
        EXPECT_EQ(*confirmed, c.confirmed);
        EXPECT_EQ(model.errorMessage(), c.error);
        // The notice appears exactly when the lock was confirmed, so a refusal shows an alert and
        // no notice.
        EXPECT_EQ(model.statusMessage().has_value(), c.confirmed);
    }
}

TEST(WorkspaceModel, ABrokerThatNeverAnswersDelaysQuitByTheTimeoutAlone) {
    World world;
    // Captured by value in the script, so the thread that waits keeps the gate alive for itself.
    auto hung = std::make_shared<Gate>();
    world.broker->onLock = [hung] {
        hung->wait();
        return std::int64_t{0};
    };
    // Only an automatically started model registers a lock handler, and the shared lock calls
    // those handlers on quitting.
    world.make(true);
    // A handler of a model that is gone answers at once and does not stop the run.
    { WorkspaceModel gone(world.store, true, world.services()); }

    const auto started = std::chrono::steady_clock::now();
    GrantSecretLock::shared().lockBeforeTerminating(std::chrono::seconds(2));
    const auto waited = std::chrono::steady_clock::now() - started;
    // The bounds leave room around the 2 second timeout. If the gone model's handler cost a
    // timeout of its own, the run would take about 4 seconds and break the upper bound.
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_LT(waited, std::chrono::milliseconds(2800));
    // The gate must open before settling, because waitForIdle() would otherwise wait for the lock
    // job that is held there.
    hung->open();
    world.settle();
}

TEST(WorkspaceModel, QuitRunsTheLockHandlersOneAfterAnotherWhateverTheyAnswer) {
    offscreenApplication();
    {
        // Nothing registered: the quitting caller goes on at once.
        GrantSecretLock lock;
        const auto started = std::chrono::steady_clock::now();
        lock.lockBeforeTerminating(std::chrono::seconds(2));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    }
    // A lock local to the test, so handlers registered by models on the shared one cannot get into
    // the trail.
    GrantSecretLock lock;
    std::vector<std::string> trail;
    // Kept outside the handler because the timer calls it after the handler has returned.
    std::function<void(bool)> firstDone;
    lock.add([&](std::function<void(bool)> done) {
        trail.push_back("first started");
        // Answers later, on a later turn of the event loop, and refuses.
        firstDone = std::move(done);
        // The timer can fire only if lockBeforeTerminating() serves the event loop while it waits.
        // If it blocked the thread, "first answered" would be missing from the trail.
        QTimer::singleShot(20, [&] {
            trail.push_back("first answered");
            firstDone(false);
        });
    });
    lock.add([&](std::function<void(bool)> done) {
        trail.push_back("second started");
        done(true);
    });
    lock.lockBeforeTerminating(std::chrono::seconds(2));
    // The second handler starts only after the first has answered, and the first one's refusal
    // does not stop the run.
    EXPECT_EQ(trail,
              (std::vector<std::string>{"first started", "first answered", "second started"}));
}

TEST(WorkspaceModel, TheGuiThreadKeepsRunningWhileABrokerVerbWaitsForTheOwner) {
    World world;
    // The approval is posted to the GUI thread and the broker thread waits for the answer,
    // as the window's approve callback does.
    std::promise<bool> answer;
    auto owner = answer.get_future().share();
    std::atomic<bool> asked{false};
    world.broker->onCreateGrant = [&](const GrantRequest&) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { asked = true; }, Qt::QueuedConnection);
        // Blocks the thread that runs the verb until the test sets the answer, in the way an
        // approval waits for the owner.
        if (!owner.get()) {
            throw QuorvaneError::approvalDenied();
        }
        return summaryOf("Website");
    };
    auto& model = world.make();
    // Counted on the GUI thread by a 5 ms timer. If the model waited there for the broker, neither
    // the ticks nor the posted question could get through.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);

    // The outer optional tells whether the completion ran, the inner one whether it brought a
    // grant, so a refusal is not confused with still waiting.
    std::optional<std::optional<GrantSummary>> granted;
    model.createGrant(GrantRequest{},
                      [&](std::optional<GrantSummary> summary) { granted = std::move(summary); });
    // Five ticks together with the delivered question show that the event loop ran while the verb
    // was still held; the next check confirms that no answer had come yet.
    ASSERT_TRUE(serveUntil([&] { return asked.load() && ticks >= 5; }));
    EXPECT_FALSE(granted.has_value());
    answer.set_value(true);
    ASSERT_TRUE(serveUntil([&] { return granted.has_value(); }));
    ASSERT_TRUE(granted->has_value());
    EXPECT_EQ((*granted)->scopeLabel, "Website");
}

// --- Grant, provisioning and delivery operations -------------------------------------------

// What the owner removes stays removed: confirming a connection's removal asks the broker to
// forget what it verified of it, and removing anything else asks nothing.
TEST(WorkspaceModel, RemovingAConnectionAsksTheBrokerToForgetIt) {
    brokertest::BrokerWorld seeded;
    World world;
    auto& model = world.make(false, nullptr, seeded.store);
    world.await([&](auto done) { model.refresh(done); });
    // requestRemove() only puts the removal forward; confirmPendingRemoval() carries it out. The
    // binding goes first, so its removal can be seen to leave the broker's list empty.
    model.requestRemove(model.state().bindings.front());
    model.confirmPendingRemoval();
    ASSERT_TRUE(serveUntil([&] { return model.state().bindings.empty(); }));
    // Gives a wrongly sent request the time to reach the broker before the list is checked for
    // being empty.
    world.settle();
    EXPECT_TRUE(world.broker->forgottenConnections().empty());

    model.requestRemove(model.state().connections.front());
    model.confirmPendingRemoval();
    // The broker is asked in the background, so the test polls for the call and then settles to
    // catch a second one.
    ASSERT_TRUE(serveUntil([&] { return !world.broker->forgottenConnections().empty(); }));
    world.settle();
    EXPECT_EQ(world.broker->forgottenConnections(), std::vector<UUID>{seeded.connectionID});
    EXPECT_TRUE(model.state().connections.empty());
    EXPECT_EQ(model.errorMessage(), std::nullopt);
}

TEST(WorkspaceModel, ADeniedGrantSetsThePublicErrorAloneAndDoesNotReload) {
    World world;
    world.broker->onCreateGrant = [](const GrantRequest&) -> GrantSummary {
        throw QuorvaneError::approvalDenied();
    };
    auto& model = world.make();
    model.setActivePage(ShellPage::agents);
    // Two levels again: the completion has to run even when the broker refuses, and it then
    // carries an empty summary.
    std::optional<std::optional<GrantSummary>> granted;
    model.createGrant(GrantRequest{},
                      [&](std::optional<GrantSummary> summary) { granted = std::move(summary); });
    ASSERT_TRUE(serveUntil([&] { return granted.has_value(); }));
    world.settle();

    EXPECT_FALSE(granted->has_value());
    EXPECT_EQ(model.errorMessage(), Redactor::publicError(QuorvaneError::approvalDenied()));
    EXPECT_EQ(model.statusMessage(), std::nullopt);
    // A refused grant changed nothing in the document, so no load is made. The model was not
    // started automatically either, so the count stays at 0.
    EXPECT_EQ(world.store->loads, 0);
}

TEST(WorkspaceModel, RevokingAGrantNamesItsScopeAndReloadsWhateverTheAnswer) {
    World world;
    world.broker->onRevokeGrant = [](const UUID&) { return summaryOf("Website / Production"); };
    auto& model = world.make();
    // Fixes the page that the notice is later looked up on.
    model.setActivePage(ShellPage::agents);
    model.revokeGrant(UUID::random());
    ASSERT_TRUE(serveUntil([&] { return world.store->loads >= 1; }));
    world.settle();
    EXPECT_EQ(model.status(ShellPage::agents),
              "Revoked the auto-allow grant for Website / Production. Matching actions ask "
              "again from now on.");
    EXPECT_TRUE(model.hasLoaded());

    // Replaced only after the world has settled, when no job can still be calling the earlier
    // script.
    world.broker->onRevokeGrant = [](const UUID&) -> GrantSummary {
        throw QuorvaneError::policyDenied("That grant is already revoked.");
    };
    model.revokeGrant(UUID::random());
    // The second load follows a refusal, which shows that revoking reloads on either outcome;
    // createGrant does not when it is denied.
    ASSERT_TRUE(serveUntil([&] { return world.store->loads >= 2; }));
    world.settle();
    EXPECT_EQ(model.errorMessage(), "That grant is already revoked.");
    // A failure never withdraws an earlier notice.
    EXPECT_TRUE(model.status(ShellPage::agents).has_value());
}

TEST(WorkspaceModel, APlannedRotationCountsItsDestinations) {
    struct Case {
        std::size_t steps;
        const char* destinations;
    };
    for (const auto& c : {Case{1, "1 destination"}, Case{2, "2 destinations"}}) {
        SCOPED_TRACE(c.destinations);
        World world;
        CredentialRotation rotation;
        rotation.label = "GitHub token";
        // Default steps are enough, since the notice needs their number and the rotation's own
        // summary.
        rotation.steps.resize(c.steps);
        world.broker->onPlanRotation = [rotation](const CredentialRotationRequest&) {
            return rotation;
        };
        auto& model = world.make();
        world.await([&](auto done) {
            model.planRotation(UUID::random(), UUID::random(), RotationValueOrigin::pasted, done);
        });
        // No page was set, so the notice is looked up on projects, where a new model starts. One
        // step gives "1 destination", two give "2 destinations".
        EXPECT_EQ(model.status(ShellPage::projects),
                  "Planned a rotation of \"GitHub token\" across " + std::string(c.destinations) +
                      ". " + rotation.progressSummary() +
                      " Nothing has been delivered and the old credential is untouched.");
        EXPECT_EQ(world.store->loads, 1);
    }
}

TEST(WorkspaceModel, AnUnconfirmedRevocationIsANoticeThatSendsTheOwnerToCheck) {
    World world;
    world.broker->onRevokeResource = [](const UUID&) {
        ProviderResourceRevocation revocation;
        // An unconfirmed revocation is a normal answer and not an exception, so it becomes a
        // notice and the alert stays empty.
        revocation.revoked = false;
        return revocation;
    };
    auto& model = world.make();
    model.revokeProvisionedResource(UUID::random(), "deploy token");
    ASSERT_TRUE(serveUntil([&] { return model.statusMessage().has_value(); }));
    EXPECT_EQ(model.statusMessage(),
              WorkspaceModel::revocationStatusMessage("deploy token", false));
    EXPECT_EQ(model.errorMessage(), std::nullopt);
}

TEST(WorkspaceModel, AFailedDeliveryAnswersFalseAndStillReloads) {
    World world;
    world.broker->onDeliver = [](const CredentialDeliveryRequest&) -> CredentialDeliveryOutcome {
        throw QuorvaneError::resultUnknown();
    };
    auto& model = world.make();
    std::optional<bool> delivered;
    model.deliverCredential(CredentialDeliveryRequest{}, [&](bool ok) { delivered = ok; });
    ASSERT_TRUE(serveUntil([&] { return delivered.has_value(); }));
    EXPECT_FALSE(*delivered);
    EXPECT_EQ(model.errorMessage(), Redactor::publicError(QuorvaneError::resultUnknown()));
    // One reload in spite of the failure: the result is unknown, so the document may have changed
    // all the same.
    EXPECT_EQ(world.store->loads, 1);
}

TEST(WorkspaceModel, ARotationStepSetsNoNoticeAndReportsItsFailure) {
    World world;
    auto& model = world.make();
    // Puts a notice in place first, so that the step can be seen to leave it alone. A lock does
    // not reload, so the single load counted at the end belongs to the step.
    world.await([&](auto done) { model.lockGrantSecrets([done](bool) { done(); }); });
    const auto earlier = model.statusMessage();
    ASSERT_TRUE(earlier.has_value());
    world.await([&](auto done) {
        // The step is given the composed broker and throws in place of calling a verb; the
        // exception's text becomes the alert, and the completion still runs.
        model.runRotationStep(
            [](DesktopBrokerFacade&) { throw QuorvaneError::policyDenied("Not in that state."); },
            done);
    });
    EXPECT_EQ(model.errorMessage(), "Not in that state.");
    EXPECT_EQ(model.statusMessage(), earlier);
    EXPECT_EQ(world.store->loads, 1);
}

TEST(WorkspaceModel, AGrantMadeThroughTheInProcessBrokerShowsInTheState) {
    brokertest::BrokerWorld broker;
    // Written with the broker's own clock, so the fixture's times fit the time by which that
    // broker judges its grants.
    testing::FixtureWriter::write(testing::FixtureWriter::Scenario::workspace,
                                  broker.store->directory(), broker.clock->now());
    World world;
    // Built once and handed out by compose, so the model works with one broker over the same store
    // that it reads.
    std::shared_ptr<BrokerFacade> composed = broker.broker();
    world.compose = [&] { return composed; };
    auto& model = world.make(false, nullptr, broker.store);
    world.await([&](auto done) { model.refresh(done); });
    const auto before = model.state().grants.size();

    GrantRequest request;
    request.scope = GrantScope::projects(
        {testing::FixtureWriter::id(testing::FixtureWriter::Kind::project, 0)});
    request.environmentIDs = {
        testing::FixtureWriter::id(testing::FixtureWriter::Kind::environment, 0)};
    request.duration = GrantDuration::oneDay;
    request.includeProduction = true;
    std::optional<std::optional<GrantSummary>> granted;
    model.createGrant(request,
                      [&](std::optional<GrantSummary> summary) { granted = std::move(summary); });
    ASSERT_TRUE(serveUntil([&] { return granted.has_value(); }));
    ASSERT_TRUE(granted->has_value()) << model.errorMessage().value_or("");
    // Checked straight after the completion without another refresh: a successful grant reloads
    // the document before it reports.
    ASSERT_EQ(model.state().grants.size(), before + 1);
    EXPECT_TRUE(std::any_of(model.state().grants.begin(), model.state().grants.end(),
                            [&](const Grant& grant) { return grant.id == (*granted)->id; }));
    EXPECT_EQ(model.statusMessage(), "Auto-allow granted: " + (*granted)->scopeLabel + ", " +
                                         (*granted)->remainingLabel() + ".");
    // The pages take the broker's verified list, not the document's codes.
    world.await([&](auto done) { model.refreshActivity(done); });
    // The verified IDs come from the broker's list during the activity refresh and may arrive
    // after its completion, so they are polled for.
    ASSERT_TRUE(serveUntil([&] { return model.verifiedGrantIDs().count((*granted)->id) == 1; }));
    const auto made = std::find_if(model.state().grants.begin(), model.state().grants.end(),
                                   [&](const Grant& grant) { return grant.id == (*granted)->id; });
    ASSERT_NE(made, model.state().grants.end());
    EXPECT_TRUE(model.grantVerdict()(*made));
    // A grant written into the document by another process of this user carries a code
    // too, but the broker never verified it.
    Grant forged = *made;
    // Only the ID differs from the real grant, code included, so the refusal below can only come
    // from the ID missing among the verified ones.
    forged.id = UUID::random();
    EXPECT_FALSE(model.grantVerdict()(forged));
}

// --- Records ------------------------------------------------------------------------------

TEST(WorkspaceModelRecords, ANewItemOffersTheFieldsOfItsType) {
    using Field = std::tuple<std::string, bool, bool>;
    // The tuple holds the field's key, whether it is secret and whether it takes several lines, in
    // the order the table gives them.
    struct Case {
        VaultItemType type;
        std::vector<Field> fields;
    };
    // Certificate, custom and a type this build does not know all yield no template fields, so an
    // unknown type from a newer document is no error.
    const std::vector<Case> cases{
        {VaultItemType::apiKey,
         {{"Service", false, false}, {"API Key", true, false}, {"Secret", true, false}}},
        {VaultItemType::password,
         {{"Username", false, false},
          {"Password", true, false},
          {"URL", false, false},
          {"Notes", false, true}}},
        {VaultItemType::secureNote, {{"Title", false, false}, {"Note", true, true}}},
        {VaultItemType::sshKey,
         {{"Private Key", true, true}, {"Public Key", false, true}, {"Passphrase", true, false}}},
        {VaultItemType::certificate, {}},
        {VaultItemType::custom, {}},
        {VaultItemType("futureType"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type.rawName());
        // Asked for twice with the same type to show that each call makes new IDs; fields of two
        // open drafts therefore cannot be mistaken for each other.
        const auto first = WorkspaceModel::DraftField::templateFields(c.type);
        const auto second = WorkspaceModel::DraftField::templateFields(c.type);
        std::vector<Field> fields;
        for (const auto& field : first) {
            fields.push_back({field.key, field.isSecret, field.isMultiline});
            EXPECT_TRUE(field.value.empty());
        }
        // Vectors compare element by element, so the order of the fields is checked too.
        EXPECT_EQ(fields, c.fields);
        ASSERT_EQ(second.size(), first.size());
        for (std::size_t i = 0; i < first.size(); ++i) {
            EXPECT_NE(first[i].id, second[i].id);
        }
        // Two empty lists are equal, so the types without fields are left out of this check.
        if (!first.empty()) {
            EXPECT_NE(first, second);
        }
    }
}

TEST(WorkspaceModelRecords, TheRevocationTextSaysWhetherCloudflareConfirmed) {
    // Both texts end with this same sentence; only the part before it depends on whether the
    // revocation was confirmed.
    const std::string effect(ProviderResourceRevocationDisclosure::effectSentence);
    EXPECT_EQ(WorkspaceModel::revocationStatusMessage("T", false),
              "Cloudflare did not confirm the revocation of T. Check the Cloudflare dashboard. " +
                  effect);
    EXPECT_EQ(WorkspaceModel::revocationStatusMessage("T", true),
              "Cloudflare confirmed the revocation of T. " + effect);
}

}  // namespace workspace_model_tests
}  // namespace quorvane
