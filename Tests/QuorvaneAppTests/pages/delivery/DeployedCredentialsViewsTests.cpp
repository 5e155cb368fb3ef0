/*
 * Drives the delivery and rotation sheets, sections and rows over a real metadata store and
 * workspace model, with a fake broker behind them. A press on a widget goes through the model to
 * the broker on a background thread, where the call is recorded and then held at a latch. While it
 * is held the test checks the busy state; once the latch is open the call answers or is refused,
 * and the test runs the event loop until the result shows. A test that waits for a result must
 * therefore open the latch first. The shared fixture builds the document, the model and the sheet
 * host, and takes them down in an order that leaves no call stuck.
 */
#include "QuorvaneWindow/pages/delivery/DeployedCredentialsViews.hpp"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/UrlOpener.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/kit/V1Switchers.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/broker/WrittenConnection.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/broker/StatusReport.hpp"
#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvaneCore/delivery/DeployedCredentialLedger.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/inventory/ResourceInventoryQuery.hpp"
#include "QuorvaneCore/inventory/ResourceInventoryRefresh.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/provisioning/ProviderResourceRevocation.hpp"
#include "QuorvaneCore/provisioning/ProvisioningOutcome.hpp"
#include "QuorvaneCoreTests/delivery/DeliveryFixtures.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"
#include "Support/MetadataDocumentBuilder.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::pages {
namespace deployed_credentials_views_tests {

using approvaltest::serveUntil;
using testing::MetadataDocumentBuilder;

// A latch the broker thread waits at until the test opens it.
class Latch {
  public:
    // There is no way to close it again: once open, later waits pass straight through. A test that
    // needs a second held call needs a new World.
    void open() {
        std::lock_guard guard(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        // The predicate covers both an open that came before the wait and a spurious wake-up; a
        // bare wait would hang in the first case and return early in the second.
        opened_.wait(lock, [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// The desktop broker as the views meet it: what each delivery and rotation verb was asked,
// answered after the latch opens, or refused when the test says so.
class DeskBroker final : public DesktopBrokerFacade {
  public:
    // Starts closed, so the first delivery, verification or rotation call blocks its background
    // thread until the test opens it.
    std::shared_ptr<Latch> latch = std::make_shared<Latch>();
    // Guards the three lists below, which the background thread appends to while the test thread
    // may be reading.
    std::mutex mutex;
    std::vector<CredentialDeliveryRequest> deliveries;
    std::vector<std::string> verbs;
    std::vector<CredentialRotationRequest> plans;
    // Read only after the latch wait. A test sets it before opening the latch, or between two
    // calls once the latch is open, so the value is settled by the time a call looks at it.
    bool refuse = false;

    // Throws instead of returning an invented status, as do most of the verbs these tests never
    // press, so an unexpected call ends in an error and not in made-up data.
    QuorvaneStatus status(bool) override { throw QuorvaneError::unsupported("status"); }
    ActionResult execute(const ActionRequest&) override { throw QuorvaneError::unsupported("x"); }
    ReceiptRecovery recoverDurableReceipts() override { return {}; }
    CredentialDeliveryOutcome deliverCredential(const CredentialDeliveryRequest& r) override {
        // The verb and the request are noted before the wait. That lets a test see that the call
        // has arrived while it is still held, and means a refused request is kept in the list as
        // well.
        record("deliver");
        {
            std::lock_guard guard(mutex);
            deliveries.push_back(r);
        }
        answer();
        CredentialDeliveryOutcome outcome;
        // This text comes back as the model's status message, which the delivery tests wait for or
        // compare.
        outcome.effect = "Delivered.";
        return outcome;
    }
    DeployedVerificationReport verifyDeployedCredentials(const UUID&) override {
        record("verify");
        answer();
        return {};
    }
    CredentialRotation planRotation(const CredentialRotationRequest& request) override {
        {
            std::lock_guard guard(mutex);
            // Stored before the verb is recorded, so whoever sees "plan" in asked() will also find
            // the request here.
            plans.push_back(request);
        }
        record("plan");
        answer();
        return {};
    }
    // The four rotation verbs differ only in the name they record; step() does the rest, so each
    // one is held and refused in the same way.
    CredentialRotationProgress runRotation(const UUID&) override { return step("run"); }
    CredentialRotationProgress revokeRotatedCredential(const UUID&) override {
        return step("revoke");
    }
    CredentialRotationProgress completeRotation(const UUID&) override { return step("complete"); }
    CredentialRotationProgress cancelRotation(const UUID&) override { return step("cancel"); }
    ProvisioningOutcome resolveProvisioningSelection(const UUID&, const UUID&) override {
        throw QuorvaneError::unsupported("x");
    }
    ProvisioningOutcome resolveProvisioningCreation(const UUID&, const CloudflareTokenTarget&,
                                                    const std::string&) override {
        throw QuorvaneError::unsupported("x");
    }
    void denyProvisioning(const UUID&) override {}
    ProviderResourceRevocation revokeProviderResource(const UUID&) override {
        throw QuorvaneError::unsupported("x");
    }
    EnrolledClient revokeAgent(const UUID&) override { throw QuorvaneError::unsupported("x"); }
    InventoryRefreshReport refreshInventory(const UUID&, bool) override {
        throw QuorvaneError::unsupported("x");
    }
    InventoryBindOutcome bindInventoryResource(const UUID&, const UUID&) override {
        throw QuorvaneError::unsupported("x");
    }
    Connection verifyConnection(const UUID&) override {
        throw QuorvaneError::unsupported("x");
    }
    Connection verifyWrittenConnection(const WrittenConnection&) override {
        throw QuorvaneError::unsupported("x");
    }
    std::vector<RecordedVerification> recordedVerifications() override {
        throw QuorvaneError::unsupported("x");
    }
    void forgetConnection(const UUID&) override { throw QuorvaneError::unsupported("x"); }
    // Returns a copy made under the lock, so a test can poll it from the event loop while a call
    // is being recorded on another thread.
    std::vector<std::string> asked() {
        std::lock_guard guard(mutex);
        return verbs;
    }

  private:
    void record(std::string verb) {
        std::lock_guard guard(mutex);
        verbs.push_back(std::move(verb));
    }
    void answer() {
        // Waits without holding the broker's mutex. With it held, asked() would block the test
        // thread, which is the one that has to open the latch.
        latch->wait();
        // Looked at after the wait and not when the call arrives, so a test can press a button,
        // check the busy state and only then decide that the call is refused.
        if (refuse) {
            throw QuorvaneError::policyDenied("The owner declined.");
        }
    }
    CredentialRotationProgress step(std::string verb) {
        record(std::move(verb));
        answer();
        return {};
    }
};

// "Shop" / "Staging" with a GitHub repository binding that may deliver; the values "Zulu",
// "alpha" (delivered once into the repository) and "beta", and an open rotation of "alpha"
// to "beta" with its one step pending.
struct World {
    // Members are destroyed in reverse order, so the directory goes last, after the store and the
    // model that work inside it.
    testing::TemporaryDirectory directory;
    desktop::Background background{2};
    std::shared_ptr<DeskBroker> broker = std::make_shared<DeskBroker>();
    std::shared_ptr<MetadataStore> store;
    std::unique_ptr<WorkspaceModel> model;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<SheetHost> host;
    deliveryfixtures::LedgerWorld ledger;
    UUID staging;
    UUID connection = UUID::random();
    UUID binding = UUID::random();
    UUID zulu = UUID::random();
    UUID alpha = UUID::random();
    UUID beta = UUID::random();
    UUID rotation = UUID::random();
    Project shop;

    World() {
        approvaltest::offscreenApplication();
        // These flags are static and outlive a test. Without the reset, an earlier test that used
        // up the routes would keep the routed sheets shut in a later one.
        DeliveryCaptureRoute::deliveryConsumed = false;
        DeliveryCaptureRoute::rotationConsumed = false;
        store = std::make_shared<MetadataStore>(directory.path() / "metadata");
        staging = ledger.addEnvironment("Staging");
        // The credential behind the GitHub connection itself, kept apart from the three values
        // that can be delivered.
        const UUID token = UUID::random();
        const auto item = [](const UUID& id, const char* label, std::optional<Provider> provider) {
            return MetadataDocumentBuilder::credentialItem(id, label, provider,
                                                           "account-" + id.toString(),
                                                           UUID::random(), Date());
        };
        Connection octo;
        octo.id = connection;
        octo.provider = Provider::github;
        octo.label = "octo";
        octo.vaultItemID = token;
        octo.state = ConnectionState::verified;
        Binding row;
        row.id = binding;
        row.projectID = ledger.projectID;
        row.environmentID = staging;
        row.connectionID = connection;
        // The one operation the binding allows. It is what makes Staging a place to deliver to,
        // and the section's button names GitHub secrets accordingly.
        row.allowedOperations = {Operation::githubActionsSecretPut};
        ProviderResourceScope scope;
        scope.kind = ProviderResourceScopeKind::githubRepository;
        // The binding is tied to one repository. The delivery test expects the target block to
        // stay hidden and the request to carry no target.
        scope.repository = "octo/site";
        scope.label = "octo/site";
        row.resourceScope = scope;
        DeployedCredential delivered = ledger.row(staging, deliveryfixtures::github("KEY"),
                                                  deliveryfixtures::at(0),
                                                  DeployedCredentialStatus::delivered, alpha);
        // The ledger helper is not given these two, so they are set by hand. They tie the row to
        // the binding and to the connection whose tab is expected to list it.
        delivered.bindingID = binding;
        delivered.connectionID = connection;
        CredentialRotation open;
        open.id = rotation;
        open.oldVaultItemID = alpha;
        // Both fingerprints come from the ledger's own function, so they follow its format,
        // whatever it is, and cannot drift from it.
        open.oldFingerprint = DeployedCredentialLedger::fingerprint(alpha, std::nullopt);
        open.newVaultItemID = beta;
        open.newFingerprint = DeployedCredentialLedger::fingerprint(beta, std::nullopt);
        open.provider = Provider::github;
        open.label = "alpha";
        open.startedAt = deliveryfixtures::at(10);
        RotationStep step;
        step.id = UUID::random();
        // The step points at the delivered row and repeats its destination below, so the rotation
        // covers exactly the place where "alpha" was put. Its state keeps the default, which the
        // sheet reads as "Not delivered yet".
        step.ledgerRowID = delivered.id;
        step.projectID = ledger.projectID;
        step.environmentID = staging;
        step.environmentName = "Staging";
        step.bindingID = binding;
        step.destination = delivered.destination;
        open.steps = {step};
        store->update([&](QuorvaneMetadata& document) {
            MetadataDocumentBuilder()
                .project(ledger.projectID, "Shop")
                .item(item(token, "token", Provider::github))
                .item(item(zulu, "Zulu", std::nullopt))
                .item(item(alpha, "alpha", Provider::github))
                .item(item(beta, "beta", Provider::github))
                .connection(octo)
                .binding(row)
                .appendTo(document);
            // Assigned after the builder has run, replacing whatever lists it left. The
            // environments come from the ledger's document because the binding, the row and the
            // rotation step all use the ID that addEnvironment returned.
            document.environments = ledger.document.environments;
            document.deployedCredentials = {delivered};
            document.rotations = {open};
        });
        WorkspaceServices services;
        services.background = &background;
        // Hands out the same fake each time it is asked, so what a test sets on world.broker
        // applies to whichever call the model makes.
        services.composeBroker = [this] { return std::shared_ptr<BrokerFacade>(broker); };
        model = std::make_unique<WorkspaceModel>(store, false, services);
        bool loaded = false;
        // The refresh finishes later, through the event loop. The wait has to come before
        // projects.front(), which would read an empty list if the document had not been loaded.
        model->refresh([&] { loaded = true; });
        EXPECT_TRUE(serveUntil([&] { return loaded; }));
        shop = model->state().projects.front();
        window = std::make_unique<QWidget>();
        window->resize(1100, 900);
        window->show();
        // Sits on the window, so the destructor drops the host first.
        host = std::make_unique<SheetHost>(window.get());
    }
    ~World() {
        // Has to come first: a call still held at the latch would keep the background busy, and
        // waitForIdle() below would never return.
        broker->latch->open();
        host.reset();
        window.reset();
        // Calls let go by the latch finish while the model still exists. The second wait, after
        // the model is gone, lets remaining work end before the background itself is destroyed.
        background.waitForIdle();
        model.reset();
        background.waitForIdle();
    }
    EnvironmentDeliveryProjection card() const {
        // Dereferenced without a check, so it relies on Staging having a card, which the
        // constructor's document provides. The time is 60 seconds after the fixtures' zero, when
        // "alpha" was delivered.
        return *DeliveryLedgerProjections::environmentCard(model->state(), staging,
                                                            deliveryfixtures::at(60));
    }
    template <class Sheet>
    Sheet* shown() const {
        // Gives null when the current sheet is of another type, so a comparison with null also
        // tells which kind of sheet is up.
        return qobject_cast<Sheet*>(host->currentSheet());
    }
};

TEST(DeliverCredentialSheet, DeliversTheUpperCasedNameAndClosesOnSuccessOnly) {
    World world;
    int closed = 0;
    DeliverCredentialSheet::present(*world.host, *world.model, world.shop, world.staging,
                                    [&] { ++closed; });
    auto* sheet = world.shown<DeliverCredentialSheet>();
    ASSERT_NE(sheet, nullptr);
    // In byte order "Z" (90) comes before "a" (97). A list sorted without regard to case would put
    // "alpha" first.
    EXPECT_EQ(sheet->sourcePicker()->itemText(0), "Zulu");
    EXPECT_TRUE(sheet->targetBlock()->isHidden());
    // A source is already chosen, so the missing name is what keeps the button off; typing one
    // below turns it on.
    EXPECT_FALSE(sheet->deliverButton()->isEnabled());
    apptest::type(sheet->nameField(), QStringLiteral("deploy_key"));
    EXPECT_EQ(sheet->nameField()->text(), "DEPLOY_KEY");
    ASSERT_TRUE(sheet->deliverButton()->isEnabled());

    // A refusal keeps the sheet and its choices.
    world.broker->refuse = true;
    // Opened before the press, since this test looks at the outcome and not at the busy state.
    world.broker->latch->open();
    apptest::click(sheet->deliverButton());
    ASSERT_TRUE(serveUntil([&] { return world.model->errorMessage().has_value(); }));
    // The error can reach the model a moment before the sheet leaves its working state, so the
    // event loop runs on until it has. The result is not checked here; the button checks below
    // would fail if it never did.
    serveUntil([&] { return !sheet->state().working; });
    EXPECT_EQ(world.shown<DeliverCredentialSheet>(), sheet);
    EXPECT_EQ(sheet->nameField()->text(), "DEPLOY_KEY");
    EXPECT_EQ(sheet->deliverButton()->text(), "Deliver");
    EXPECT_TRUE(sheet->deliverButton()->isEnabled());
    EXPECT_EQ(closed, 0);

    world.broker->refuse = false;
    // Return presses Deliver with the choices the refusal left in place; nothing is typed or
    // picked again. The latch is still open, so the call is answered at once.
    apptest::press(sheet, Qt::Key_Return);
    ASSERT_TRUE(serveUntil([&] { return !world.host->isPresenting(); }));
    EXPECT_EQ(closed, 1);
    // Two requests for one delivery: the refused one was recorded before it was turned down. The
    // last entry is the one that went through.
    ASSERT_EQ(world.broker->deliveries.size(), 2u);
    const CredentialDeliveryRequest& sent = world.broker->deliveries.back();
    EXPECT_EQ(sent.destinationName, "DEPLOY_KEY");
    EXPECT_EQ(sent.bindingID, world.binding);
    EXPECT_EQ(sent.sourceVaultItemID, world.zulu);
    EXPECT_FALSE(sent.target.has_value());
    EXPECT_EQ(world.model->statusMessage(), "Delivered.");
}

TEST(DeliverCredentialSheet, ALateSuccessNeverClosesASheetPresentedSince) {
    World world;
    // The name is passed in, so the sheet is ready to deliver without typing.
    DeliverCredentialSheet::present(*world.host, *world.model, world.shop, world.staging, {},
                                    "KEY");
    auto* first = world.shown<DeliverCredentialSheet>();
    ASSERT_NE(first, nullptr);
    apptest::click(first->deliverButton());
    EXPECT_EQ(first->deliverButton()->text(), "Delivering\u2026");
    EXPECT_FALSE(first->deliverButton()->isEnabled());
    // Waits until the broker has the call. Cancelling earlier might test a call that had not begun
    // instead of one in flight.
    ASSERT_TRUE(serveUntil([&] { return !world.broker->asked().empty(); }));
    first->cancel();
    EXPECT_FALSE(world.host->isPresenting());
    // The second sheet has to be up before the latch opens; otherwise the first delivery's success
    // would find nothing that it could close by mistake.
    DeliverCredentialSheet::present(*world.host, *world.model, world.shop, world.staging);
    auto* second = world.shown<DeliverCredentialSheet>();
    world.broker->latch->open();
    ASSERT_TRUE(serveUntil([&] { return world.model->statusMessage().has_value(); }));
    // The condition is never true, so this just runs the event loop for 50 ms and gives a wrong
    // close the time to happen before the checks.
    serveUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(world.host->isPresenting());
    EXPECT_EQ(world.shown<DeliverCredentialSheet>(), second);
}

TEST(EnvironmentDeliverySection, ActionsRowsAndTheRotateSeed) {
    World world;
    // The last two flags ask for the routed sheets, which are left off here so that the host
    // starts with nothing presented.
    EnvironmentDeliverySection section(world.card(), *world.model, world.shop, false, false,
                                       false, *world.host, world.window.get());
    // The same instant that card() uses, so times the section works out for itself agree with the
    // projection it was given.
    section.setClock([] { return deliveryfixtures::at(60); });
    section.show();
    EXPECT_EQ(section.deliverButton()->text(), "Deliver to GitHub secrets\u2026");
    EXPECT_EQ(section.accessibleName(), "Deployed credentials in Staging");
    ASSERT_EQ(section.rows().size(), 1u);
    ASSERT_NE(section.rows().front()->rotateButton(), nullptr);
    apptest::click(section.rows().front()->rotateButton());
    ASSERT_TRUE(world.model->rotationSeed().has_value());
    // The row's press leaves a seed on the model with the item to be replaced and its label; the
    // planning sheet is given such a seed in its own test below.
    EXPECT_EQ(world.model->rotationSeed()->oldVaultItemID, world.alpha);
    EXPECT_EQ(world.model->rotationSeed()->label, "alpha");

    ASSERT_NE(section.verifyButton(), nullptr);
    apptest::click(section.verifyButton());
    // Asked for again after the press instead of kept in a variable, so the check holds even if
    // the section makes its buttons anew when its state changes.
    ASSERT_NE(section.verifyButton(), nullptr);
    EXPECT_EQ(section.verifyButton()->text(), "Verifying\u2026");
    EXPECT_FALSE(section.verifyButton()->isEnabled());
    // The call is still at the latch, so the refusal applies to it. The button must return to its
    // resting words after a failure too, or the user could not try again.
    world.broker->refuse = true;
    world.broker->latch->open();
    ASSERT_TRUE(serveUntil([&] { return section.verifyButton()->text() == "Verify deployed"; }));
    EXPECT_TRUE(section.verifyButton()->isEnabled());

    ASSERT_NE(section.openRotationButton(), nullptr);
    apptest::click(section.openRotationButton());
    EXPECT_NE(world.shown<RotationSheet>(), nullptr);
    EXPECT_TRUE(section.isShowingRotation());
    world.shown<RotationSheet>()->close();
    // The section has to notice that the sheet was closed from the sheet's own side, not only
    // through the section.
    EXPECT_FALSE(section.isShowingRotation());
}

// A card left open says how long ago its credential was verified and when it expires as the
// minutes pass: the row keeps its widgets and only the words that changed are typed in.
TEST(EnvironmentDeliverySection, ARowLeftOpenKeepsItsTimesTrueInPlace) {
    World world;
    // Changes the stored document only; the refresh below brings it into the model's state, from
    // which the card is projected.
    world.store->update([](QuorvaneMetadata& document) {
        document.deployedCredentials[0].lastVerifiedAt = deliveryfixtures::at(0);
        document.deployedCredentials[0].expiresAt = deliveryfixtures::at(12 * 3600);
    });
    bool loaded = false;
    world.model->refresh([&] { loaded = true; });
    ASSERT_TRUE(serveUntil([&] { return loaded; }));
    Date now = deliveryfixtures::at(60);
    EnvironmentDeliverySection section(*DeliveryLedgerProjections::environmentCard(
                                           world.model->state(), world.staging, now),
                                       *world.model, world.shop, false, false, false,
                                       *world.host, world.window.get());
    // Captured by reference, so moving "now" forward moves the section's clock without setting it
    // again.
    section.setClock([&] { return now; });
    section.show();
    // Reads the labels from the section at the moment of the call, so the same lambda serves
    // before and after the minute passes.
    const auto texts = [&] {
        std::vector<std::string> shown;
        for (QLabel* label : section.rows().front()->findChildren<QLabel*>()) {
            shown.push_back(label->text().toStdString());
        }
        return shown;
    };
    const auto has = [](const std::vector<std::string>& shown, const std::string& text) {
        return std::find(shown.begin(), shown.end(), text) != shown.end();
    };
    ASSERT_EQ(section.rows().size(), 1u);
    // A QPointer turns null when its widget is destroyed. A plain pointer could match a new row
    // that happened to be made at the same address.
    const QPointer<DeployedCredentialRowView> row = section.rows().front();
    // Verified at 0 and read at 60 seconds. The expiry is 43200 seconds, so 43140 remain, which is
    // 11 h 59 min and reads as 12 h.
    EXPECT_TRUE(has(texts(), "Verified moments ago"));
    EXPECT_TRUE(has(texts(), "Expires in 12 h"));

    // Now 240 seconds, so the verification is 4 minutes old. The expiry is still 11 h 56 min away
    // and its words stay the same: one label changes and the other does not.
    now = deliveryfixtures::at(60 + 3 * 60);
    world.model->minutePassed();
    // Runs the event loop for 30 ms so that an update, or a wrongly rebuilt row, has happened
    // before the pointer is checked.
    serveUntil([] { return false; }, std::chrono::milliseconds(30));
    ASSERT_TRUE(row) << "the row was made again";
    ASSERT_EQ(section.rows().size(), 1u);
    EXPECT_EQ(section.rows().front(), row.data());
    EXPECT_TRUE(has(texts(), "Verified 4 min ago"));
    EXPECT_TRUE(has(texts(), "Expires in 12 h"));

    // The connection page's tab of the same row, told again at a later time.
    ConnectionDeliverySection tab(DeliveryLedgerProjections::connectionTab(
                                      world.model->state(), world.connection, now),
                                  false, world.window.get());
    tab.show();
    ASSERT_EQ(tab.rows().size(), 1u);
    const QPointer<DeployedCredentialRowView> tabRow = tab.rows().front();
    now = deliveryfixtures::at(60 + 30 * 60);
    // The tab gets a fresh projection here instead of reading a clock. At 60 + 1800 = 1860 seconds
    // the verification is 31 minutes old, and the row must take the new words without being
    // replaced.
    tab.retellTimes(DeliveryLedgerProjections::connectionTab(world.model->state(),
                                                             world.connection, now));
    ASSERT_TRUE(tabRow) << "the tab's row was made again";
    EXPECT_EQ(tab.rows().front(), tabRow.data());
    std::vector<std::string> tabTexts;
    for (QLabel* label : tabRow->findChildren<QLabel*>()) {
        tabTexts.push_back(label->text().toStdString());
    }
    EXPECT_TRUE(has(tabTexts, "Verified 31 min ago"));
}

TEST(EnvironmentDeliverySection, RoutedSheetsOpenOncePerProcess) {
    World world;
    // Both route flags are on. The World constructor has just cleared the static marks, so this
    // first section may open its sheets.
    EnvironmentDeliverySection first(world.card(), *world.model, world.shop, false, true, true,
                                     *world.host, world.window.get());
    first.show();
    EXPECT_TRUE(DeliveryCaptureRoute::deliveryConsumed);
    EXPECT_TRUE(DeliveryCaptureRoute::rotationConsumed);
    // Both routes were honoured; the rotation sheet, opened second, is the one shown.
    EXPECT_NE(world.shown<RotationSheet>(), nullptr);
    // Clears the host, so anything presented after this can only come from the second section.
    world.host->dismiss(world.host->currentToken());
    // Given the same flags as the first. The marks are already set, so showing it must leave the
    // host empty.
    EnvironmentDeliverySection second(world.card(), *world.model, world.shop, false, true, true,
                                      *world.host, world.window.get());
    second.show();
    EXPECT_FALSE(world.host->isPresenting());
}

TEST(DeployedCredentialRowView, RotateOnlyOnALiveFullRowWithAnAction) {
    World world;
    DeployedCredentialRow row = world.card().groups.front().rows.front();
    const auto offers = [&](const DeployedCredentialRow& shown, bool compact, bool action) {
        // An empty std::function stands for "no action". The view lives only for this call, so
        // each question is put to a newly built row.
        DeployedCredentialRowView view(shown, compact, action ? [] {} : std::function<void()>{});
        return view.rotateButton() != nullptr;
    };
    EXPECT_TRUE(offers(row, false, true));
    EXPECT_FALSE(offers(row, true, true));
    EXPECT_FALSE(offers(row, false, false));
    // A superseded row has been replaced and is not offered for rotation, while a failed
    // verification still leaves the row alive and the button in place.
    row.status = DeployedCredentialStatus::superseded;
    EXPECT_FALSE(offers(row, false, true));
    row.status = DeployedCredentialStatus::verifyFailed;
    EXPECT_TRUE(offers(row, false, true));
    row.warning = "Look again.";
    DeployedCredentialRowView view(row, false, {});
    // The warning is the last thing in the accessible name, after a full stop, so a screen reader
    // speaks it as a sentence of its own.
    EXPECT_TRUE(view.accessibleName().endsWith(QStringLiteral(". Look again.")));
}

TEST(ConnectionDeliverySection, EmptyAndFilledTabsReadInOrderWithoutRotation) {
    World world;
    // A random ID matches no ledger row, which gives the empty tab: one sentence saying so,
    // followed by the continuity sentence.
    ConnectionDeliverySection empty(
        DeliveryLedgerProjections::connectionTab(world.model->state(), UUID::random(),
                                                 deliveryfixtures::at(60)),
        false);
    EXPECT_EQ(empty.texts(),
              (QStringList{
                  QStringLiteral("This connection has not been used to deliver a credential "
                                 "into a provider secret store."),
                  QString::fromUtf8(EnvironmentDeliveryProjection::continuitySentence.data())}));
    const auto tab = DeliveryLedgerProjections::connectionTab(world.model->state(), world.connection,
                                                              deliveryfixtures::at(60));
    ConnectionDeliverySection filled(tab, false);
    ASSERT_EQ(filled.rows().size(), 1u);
    // The row is alive, as the environment section shows by offering Rotate on it; the
    // connection's tab leaves the button out all the same.
    EXPECT_EQ(filled.rows().front()->rotateButton(), nullptr);
    const QStringList texts = filled.texts();
    // Guards the index below, which counts back from the end and would be out of range with fewer
    // than two texts.
    ASSERT_GE(texts.size(), 2);
    EXPECT_EQ(texts[texts.size() - 2],
              QString::fromUtf8(EnvironmentDeliveryProjection::advisorySentence.data()));
}

TEST(RotationSheet, ABrokerPressDisablesAllFourUntilTheRunEnds) {
    World world;
    RotationSheet::present(*world.host, *world.model, world.rotation);
    auto* sheet = world.shown<RotationSheet>();
    ASSERT_NE(sheet, nullptr);
    namespace R = RotationSheetContent;
    // The one step is still pending, so the sheet offers running or cancelling. A verb that does
    // not apply has no button at all, and button() returns null instead of a disabled one.
    ASSERT_NE(sheet->button(R::Verb::run), nullptr);
    ASSERT_NE(sheet->button(R::Verb::cancel), nullptr);
    EXPECT_EQ(sheet->button(R::Verb::revoke), nullptr);
    // The title is taken from the sheet's own view, so the check fixes the numbering and the state
    // words around it and not the title's wording.
    EXPECT_EQ(sheet->stepNames(),
              QStringList{QStringLiteral("Step 1 of 1: ") +
                          QString::fromStdString(sheet->view().steps.front().title) +
                          QStringLiteral(", Not delivered yet")});
    EXPECT_TRUE(sheet->texts().contains(QString::fromStdString(R::approvalsNote(1))));
    apptest::click(sheet->button(R::Verb::run));
    // Checked straight after the press with no turn of the event loop, so the busy state must be
    // set within the press itself. A later change would leave room for a second press.
    EXPECT_EQ(sheet->button(R::Verb::run)->text(), "Delivering\u2026");
    EXPECT_FALSE(sheet->button(R::Verb::run)->isEnabled());
    EXPECT_FALSE(sheet->button(R::Verb::cancel)->isEnabled());
    // Closing asks nothing of the broker, so the user can leave while the call is still out.
    EXPECT_TRUE(sheet->closeButton()->isEnabled());
    world.broker->refuse = true;
    world.broker->latch->open();
    ASSERT_TRUE(serveUntil([&] { return !sheet->isWorking(); }));
    // Exactly one call: the press was sent once and the refusal was not tried again.
    EXPECT_EQ(world.broker->asked(), std::vector<std::string>{"run"});
    EXPECT_EQ(world.model->errorMessage(), "The owner declined.");
    EXPECT_EQ(sheet->button(R::Verb::run)->text(), "Deliver the next destination");
    EXPECT_TRUE(sheet->button(R::Verb::run)->isEnabled());
    EXPECT_EQ(world.shown<RotationSheet>(), sheet);
}

TEST(RotationSheet, AMissingRotationOffersCloseAloneAndTheIssuerPageOpensThroughTheOpener) {
    World world;
    // No rotation has this random ID, as happens when a rotation has gone from the document before
    // its sheet is opened.
    RotationSheet::present(*world.host, *world.model, UUID::random());
    auto* missing = world.shown<RotationSheet>();
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->texts().contains(QStringLiteral("That rotation is no longer on this computer.")));
    for (auto verb : {RotationSheetContent::Verb::run, RotationSheetContent::Verb::cancel,
                      RotationSheetContent::Verb::revoke, RotationSheetContent::Verb::complete}) {
        EXPECT_EQ(missing->button(verb), nullptr);
    }
    apptest::press(missing, Qt::Key_Escape);
    EXPECT_FALSE(world.host->isPresenting());

    // Moves the stored rotation forward by hand: its step is verified and the old value is revoked
    // in the app. The times 20, 21 and 22 follow the start at 10, so the record stays in order.
    world.store->update([&](QuorvaneMetadata& document) {
        CredentialRotation& open = document.rotations.front();
        open.steps.front().state = RotationStepState::verified;
        open.steps.front().deliveredAt = deliveryfixtures::at(20);
        open.steps.front().verifiedAt = deliveryfixtures::at(21);
        open.state = RotationState::oldRevokedLocally;
        open.oldRevokedAt = deliveryfixtures::at(22);
    });
    bool reloaded = false;
    world.model->refresh([&] { reloaded = true; });
    ASSERT_TRUE(serveUntil([&] { return reloaded; }));
    desktop::RecordingUrlOpener opener;
    // The opener keeps a list of the pages it is asked for, which lets the test count them.
    RotationSheet::present(*world.host, *world.model, world.rotation, {}, &opener);
    auto* sheet = world.shown<RotationSheet>();
    ASSERT_EQ(sheet->view().stateLabel, "Old credential revoked in Quorvane");
    ASSERT_NE(sheet->providerButton(), nullptr);
    // With the old value already revoked there is nothing left to cancel, so completing takes that
    // place.
    EXPECT_NE(sheet->button(RotationSheetContent::Verb::complete), nullptr);
    EXPECT_EQ(sheet->button(RotationSheetContent::Verb::cancel), nullptr);
    apptest::click(sheet->providerButton());
    // Worked out from the same projection and catalogue as the sheet uses, so the test follows the
    // catalogue's wording and does not copy it.
    const auto page = RotationSheetContent::providerPage(
        *RotationSheetContent::projection(world.model->state(), world.rotation),
        ServiceCatalog::current());
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(world.model->statusMessage(), page->notice);
    // The page may have a notice but no address. With an address exactly one page is opened;
    // without one the notice alone is shown.
    EXPECT_EQ(opener.opened.size(), page->url ? 1u : 0u);
}

TEST(PlanRotationSheet, PlansTheFirstCandidateAndClosesAfterARefusalKeepingANewerSeed) {
    World world;
    const WorkspaceModel::RotationSeed seed{world.alpha, "alpha"};
    world.model->setRotationSeed(seed);
    PlanRotationSheet::present(*world.host, *world.model, seed);
    auto* sheet = world.shown<PlanRotationSheet>();
    ASSERT_NE(sheet, nullptr);
    // "alpha" was delivered to a single place, so the plan lists one destination.
    EXPECT_EQ(sheet->destinationTexts().size(), 1);
    EXPECT_EQ(sheet->candidatePicker()->currentText(), "beta");
    ASSERT_TRUE(sheet->planButton()->isEnabled());
    // Set before the press, but it takes effect only when the latch opens, so the "Planning…"
    // state can be checked in between.
    world.broker->refuse = true;
    apptest::click(sheet->planButton());
    EXPECT_EQ(sheet->planButton()->text(), "Planning\u2026");
    EXPECT_FALSE(sheet->planButton()->isEnabled());
    world.broker->latch->open();
    // A refusal closes this sheet, where the delivery sheet stays open. The seed goes with it, and
    // the error is left on the model for the page behind.
    ASSERT_TRUE(serveUntil([&] { return !world.host->isPresenting(); }));
    EXPECT_FALSE(world.model->rotationSeed().has_value());
    ASSERT_EQ(world.broker->plans.size(), 1u);
    EXPECT_EQ(world.broker->plans.front().newVaultItemID, world.beta);
    // The replacement is a value already stored and merely picked, and the sheet sends it with the
    // pasted origin.
    EXPECT_EQ(world.broker->plans.front().origin, RotationValueOrigin::pasted);
    EXPECT_EQ(world.model->errorMessage(), "The owner declined.");

    // Closing a sheet whose seed was replaced leaves the newer seed alone.
    PlanRotationSheet::present(*world.host, *world.model, seed);
    const WorkspaceModel::RotationSeed newer{world.zulu, "Zulu"};
    // Replaces the seed while the sheet still holds the old one. Closing may clear only the seed
    // the sheet was opened with; clearing without a comparison would lose the newer request.
    world.model->setRotationSeed(newer);
    world.shown<PlanRotationSheet>()->cancel();
    EXPECT_EQ(world.model->rotationSeed(), newer);
}

}  // namespace deployed_credentials_views_tests
}  // namespace quorvane::pages
