/*
 * Drives the provisioning panel, its sheets and the resource row offscreen as a user would,
 * finding widgets by accessible name or id and then clicking or pressing keys. Recorder notes what
 * a sheet sends as strings and holds the completion callback until a test calls answer, so those
 * sheets finish exactly when told to. ProvisionBroker instead runs a scripted function behind a
 * real WorkspaceModel, whose results come back through the event loop, so those tests wait with
 * waitUntil. Dismiss callbacks merely count, which leaves a sheet alive after it has asked to
 * close.
 */
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/pages/provisioning/ProvisioningViews.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/broker/StatusReport.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/metadata/ActionRecords.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/provisioning/ProvisioningOutcome.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::pages {
namespace provisioning_views_tests {

using Step = PendingProvisioning::Step;

// A fixed moment instead of the real clock, so that dates and expiry texts come out the same on
// each run.
const Date now = Date(std::chrono::seconds(1'800'000'000));

// Builds ids that differ in the last byte alone, so a test can name the same id again by its
// number. The 0x40 and 0x80 bytes carry the version 4 and variant bits of a UUID.
UUID uuid(std::uint8_t n) {
    return UUID(UUID::ByteArray{0x52, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, n});
}

// Gives a card that can be answered, with both choices present whatever the step; tests change
// their copy to get the refused cases. The number goes into both the id and the environment name,
// so card 2 is uuid(2) in "Staging 2".
ProvisioningRequestCard card(std::uint8_t n, Step step,
                             ProvisioningCapability capability = ProvisioningCapability::cloudflareDNSEdit) {
    ProvisioningRequestCard made;
    made.id = uuid(n);
    made.projectName = "Shop";
    made.environmentName = "Staging " + std::to_string(n);
    made.capability = capability;
    made.step = step;
    made.connectionLabel = "Cloudflare ops";
    made.requestedAt = now;
    made.expiresAt = now + std::chrono::seconds(845);
    // Set apart from expiresAt, so the two must be changed together. 845 seconds is 14 * 60 + 5,
    // which the panel shows as "Expires in 14m 05s".
    made.remainingSeconds = 845;
    made.choices = {{uuid(100), "Token A", "Offered first.", false},
                    {uuid(101), "Token B", "Offered second.", true}};
    made.resolvable = true;
    return made;
}

// What the sheets handed on, and the answers the test gives back when it chooses to.
struct Recorder {
    std::vector<std::string> calls;
    // Room for one callback: a further select or authorize replaces one that has not been answered
    // yet.
    std::function<void(bool)> pending;

    // The closures keep a pointer to this recorder, so it must outlive the sheet that receives
    // them. The tests declare the recorder before the sheet, which destroys it after.
    ProvisioningAnswers answers() {
        ProvisioningAnswers made;
        made.select = [this](const UUID& request, const UUID& item, const std::string& label,
                             std::function<void(bool)> done) {
            calls.push_back("select " + request.toString() + " " + item.toString() + " " + label);
            pending = std::move(done);
        };
        made.authorize = [this](const UUID& request, const CloudflareTokenTarget& target,
                                const std::string& label, std::function<void(bool)> done) {
            // A target without a zone is logged as "-", which keeps the fields in place and tells
            // a missing zone from an empty one.
            calls.push_back("authorize " + request.toString() + " " + target.accountID + " " +
                            target.zoneID.value_or("-") + " " + label);
            pending = std::move(done);
        };
        made.deny = [this](const UUID& request) { calls.push_back("deny " + request.toString()); };
        return made;
    }
    void answer(bool resolved) {
        // The slot is emptied before the callback runs, so a new request made from inside the
        // callback would not be wiped afterwards. The explicit reset is needed because a
        // moved-from std::function is left in an unspecified state.
        auto done = std::move(pending);
        pending = nullptr;
        // With nothing pending this fails the test and returns before an empty function could be
        // called. A fatal assertion leaves this method alone, so the test body carries on.
        ASSERT_TRUE(done);
        done(resolved);
    }
};

class ProvisioningViewsTest : public ::testing::Test {
  protected:
    // Qt needs its application object before the first widget is constructed, so this has to run
    // ahead of the test body.
    void SetUp() override { approvaltest::offscreenApplication(); }
};

// Finds a button as assistive technology would, by role and accessible name, so each lookup also
// checks the name. A null result is how the tests show that a button is absent.
QAbstractButton* button(QWidget* root, const QString& name) {
    return qobject_cast<QAbstractButton*>(apptest::find(root, QAccessible::Button, name));
}
// Also null when the id belongs to a widget of another class, so a null from here proves less than
// a null from findId.
template <class Widget>
Widget* byId(QWidget* root, const QString& id) {
    return qobject_cast<Widget*>(apptest::findId(root, id));
}

// Three cards for three cases: one that can be answered, one for which the caller supplies no
// answer, and one that can no longer be resolved.
TEST_F(ProvisioningViewsTest, ThePanelAsksForAnswersOnlyForResolvableCardsAndDeniesEach) {
    ProvisioningRequestCard answerable = card(1, Step::resourceSelection);
    ProvisioningRequestCard withheld = card(2, Step::creationAuthorization);
    ProvisioningRequestCard gone = card(3, Step::resourceSelection);
    gone.connectionLabel.reset();
    gone.resolvable = false;
    std::vector<std::string> asked;
    std::vector<std::string> events;
    ProvisioningSection section(
        {answerable, withheld, gone},
        [&](const ProvisioningRequestCard& shown) -> std::function<void()> {
            // Records that the panel asked at all, which is separate from what it got back: card 2
            // is asked about and gets an empty function, while card 3 must not be asked about.
            asked.push_back(shown.environmentName);
            if (shown.id == uuid(2)) {
                return {};
            }
            // The card is captured by copy because the click comes after this call has returned,
            // when the reference may no longer be valid.
            return [&events, shown] { events.push_back("resolve " + shown.environmentName); };
        },
        [&](const ProvisioningRequestCard& shown) { events.push_back("deny " + shown.environmentName); });
    section.resize(640, 900);
    section.show();

    // One question for each resolvable card, in the order given. "Staging 3" is missing because
    // its card is not resolvable.
    EXPECT_EQ(asked, (std::vector<std::string>{"Staging 1", "Staging 2"}));
    EXPECT_EQ(byId<QLabel>(&section, "provisioning.section.count")->text(), "3 waiting");
    QWidget* rowOne = apptest::findId(&section, "provisioning.row." + QString::fromStdString(uuid(1).toString()));
    QWidget* rowTwo = apptest::findId(&section, "provisioning.row." + QString::fromStdString(uuid(2).toString()));
    QWidget* rowThree = apptest::findId(&section, "provisioning.row." + QString::fromStdString(uuid(3).toString()));
    ASSERT_TRUE(rowOne && rowTwo && rowThree);
    EXPECT_EQ(rowOne->accessibleName(),
              "Pick an existing Cloudflare resource for Shop Staging 1, Expires in 14m 05s");

    QAbstractButton* choose = button(rowOne, QStringLiteral("Choose a resource\u2026"));
    ASSERT_NE(choose, nullptr);
    EXPECT_EQ(choose->accessibleDescription(),
              "Opens the picker of existing resources for this environment");
    // Card 2 is resolvable but has no answer, so it gets neither the button nor the text that
    // explains an unavailable request.
    EXPECT_EQ(button(rowTwo, QStringLiteral("Review and authorize\u2026")), nullptr);
    EXPECT_EQ(apptest::findId(rowThree, "provisioning.row.answer"), nullptr);
    EXPECT_EQ(apptest::findId(rowTwo, "provisioning.row.unavailable"), nullptr);
    QLabel* reason = byId<QLabel>(rowThree, "provisioning.row.unavailable");
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(reason->text(),
              "The project, environment or connection this request named is no longer available, "
              "so it can only be denied. The agent is told to start over.");
    // With connectionLabel empty the row leaves the connection line out instead of showing a blank
    // one.
    EXPECT_EQ(apptest::findId(rowThree, "provisioning.row.connection"), nullptr);

    apptest::click(choose);
    QAbstractButton* deny = button(rowThree, QStringLiteral("Deny the provisioning request for Shop Staging 3"));
    ASSERT_NE(deny, nullptr);
    EXPECT_EQ(deny->accessibleDescription(),
              "Resolves the request as denied. The agent is told not to retry automatically.");
    apptest::click(deny);
    // The click ran the closure made for the first card, and denying still worked on the card that
    // could not be answered.
    EXPECT_EQ(events, (std::vector<std::string>{"resolve Staging 1", "deny Staging 3"}));
}

TEST_F(ProvisioningViewsTest, AnEmptyPanelStillShowsItsHeaderAndExplanation) {
    // Empty callbacks are enough here because there is no card to call them for. The count must
    // still read "0 waiting" and not vanish.
    ProvisioningSection section({}, {}, {});
    section.resize(640, 300);
    section.show();
    EXPECT_EQ(byId<QLabel>(&section, "provisioning.section.count")->text(), "0 waiting");
    EXPECT_NE(apptest::findId(&section, "provisioning.section.explanation"), nullptr);
}

TEST_F(ProvisioningViewsTest, TheSelectionSheetResolvesTheChosenItemOnceAndClosesOnSuccess) {
    Recorder recorder;
    int dismissed = 0;
    const ProvisioningRequestCard request = card(1, Step::resourceSelection);
    ProvisioningSelectionSheet sheet(recorder.answers(), request, [&] { ++dismissed; });
    sheet.resize(ProvisioningSelectionSheet::width, ProvisioningSelectionSheet::height);
    sheet.show();

    // The first choice is selected from the start, which is why the button is enabled before any
    // click.
    EXPECT_EQ(sheet.selected(), uuid(100));
    auto* select = byId<QAbstractButton>(&sheet, "provisioning.selection.select");
    ASSERT_NE(select, nullptr);
    EXPECT_TRUE(select->isEnabled());
    EXPECT_EQ(byId<QLabel>(&sheet, "provisioning.selection.operations")->text(),
              "Operations the binding will allow: Verify token.");
    auto* second = byId<QAbstractButton>(&sheet, "provisioning.choice." + QString::fromStdString(uuid(101).toString()));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->accessibleName(), "Token B. Offered second.");
    apptest::click(second);
    EXPECT_EQ(sheet.selected(), uuid(101));

    // Return on the sheet submits the current pick. From here until answer is called the request
    // is in flight, with the button disabled and its text changed.
    apptest::press(&sheet, Qt::Key_Return);
    EXPECT_EQ(select->text(), QStringLiteral("Waiting for you\u2026"));
    EXPECT_FALSE(select->isEnabled());
    // A second Return while the broker waits for the owner starts nothing.
    apptest::press(&sheet, Qt::Key_Return);
    // Changing the pick during the call does not change what is being resolved.
    apptest::click(apptest::findId(&sheet, "provisioning.choice." + QString::fromStdString(uuid(100).toString())));
    // Still one call after the second Return and the changed pick, and it names uuid(101), the
    // item selected when the first Return came.
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0],
              "select " + uuid(1).toString() + " " + uuid(101).toString() + " Token B");

    // A refused request keeps the sheet open and restores the button, so the owner can try again.
    recorder.answer(false);
    EXPECT_EQ(dismissed, 0);
    EXPECT_EQ(select->text(), QStringLiteral("Select\u2026"));
    EXPECT_TRUE(select->isEnabled());
    apptest::click(select);
    recorder.answer(true);
    EXPECT_EQ(dismissed, 1);
    // The sheet is a local object that the counter does not destroy, so Escape can be tried after
    // success. It asks to close once more, taking the count from 1 to 2.
    apptest::press(&sheet, Qt::Key_Escape);
    EXPECT_EQ(dismissed, 2);
}

TEST_F(ProvisioningViewsTest, ASelectionWithNothingLeftOrARemovedProjectCannotSelect) {
    ProvisioningRequestCard empty = card(1, Step::resourceSelection);
    // Two separate grounds for refusal: no choices left, and below, a request that is not
    // resolvable although its choices are still there.
    empty.choices.clear();
    ProvisioningRequestCard removed = card(2, Step::resourceSelection);
    removed.projectName = "(removed project)";
    removed.resolvable = false;
    for (const ProvisioningRequestCard& request : {empty, removed}) {
        // A fresh recorder for each case, so that an unexpected call is reported with the card
        // that caused it.
        Recorder recorder;
        ProvisioningSelectionSheet sheet(recorder.answers(), request, [] {});
        sheet.resize(ProvisioningSelectionSheet::width, ProvisioningSelectionSheet::height);
        sheet.show();
        EXPECT_FALSE(byId<QAbstractButton>(&sheet, "provisioning.selection.select")->isEnabled());
        // Return has to obey the same rule as the disabled button, or the keyboard could send a
        // request that the mouse cannot.
        apptest::press(&sheet, Qt::Key_Return);
        EXPECT_TRUE(recorder.calls.empty()) << request.projectName;
    }
    Recorder recorder;
    ProvisioningSelectionSheet sheet(recorder.answers(), empty, [] {});
    sheet.show();
    EXPECT_EQ(byId<QLabel>(&sheet, "provisioning.selection.count")->text(), "0");
    EXPECT_NE(apptest::findId(&sheet, "provisioning.selection.none"), nullptr);
}

TEST_F(ProvisioningViewsTest, TheCreationSheetRefusesUntilTheTargetIsValidThenAuthorizes) {
    Recorder recorder;
    int dismissed = 0;
    ProvisioningCreationSheet sheet(recorder.answers(), card(1, Step::creationAuthorization),
                                    [&] { ++dismissed; });
    sheet.resize(ProvisioningCreationSheet::width, ProvisioningCreationSheet::height);
    sheet.show();

    auto* account = byId<QLineEdit>(&sheet, "provisioning.creation.account");
    auto* zone = byId<QLineEdit>(&sheet, "provisioning.creation.zone");
    auto* label = byId<QLineEdit>(&sheet, "provisioning.creation.label");
    auto* create = byId<QAbstractButton>(&sheet, "provisioning.creation.create");
    ASSERT_TRUE(account && zone && label && create);
    // The suggested label joins the project, the environment and the capability: "Shop", "Staging
    // 1" and "Edit DNS records".
    EXPECT_EQ(label->text(), "Shop Staging 1 Edit DNS records");
    // Focus may arrive through the event loop after show, so it is waited for and not read at
    // once.
    EXPECT_TRUE(apptest::waitUntil([&] { return sheet.focusWidget() == account; }));
    // An absent refusal widget counts as empty text, so one comparison covers both the wording and
    // the moment the sheet accepts the input.
    auto refusal = [&] {
        QWidget* shown = apptest::findId(&sheet, "provisioning.creation.refusal");
        return shown ? shown->accessibleName().toStdString() : std::string();
    };
    // Account and zone are both still empty, yet one refusal shows, the account's. The zone's
    // follows once the account is valid.
    EXPECT_EQ(refusal(), "A Cloudflare account ID must be 32 lowercase hexadecimal characters.");
    EXPECT_FALSE(create->isEnabled());

    apptest::type(account, QString(32, 'a'));
    EXPECT_EQ(refusal(),
              "The Zone DNS Edit for one zone template needs a zone ID of 32 lowercase "
              "hexadecimal characters.");
    // The leading space makes 33 characters, yet the zone is accepted: it is checked trimmed, and
    // the recorded call further down has it without the space.
    apptest::type(zone, QStringLiteral(" 0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(refusal(), "");
    EXPECT_TRUE(create->isEnabled());
    // One character past the limit of 80. Account and zone are valid by now, so the refusal can be
    // the label's alone.
    label->setText(QString(81, 'x'));
    EXPECT_EQ(refusal(), "That label is too long; use at most 80 characters.");
    EXPECT_FALSE(create->isEnabled());
    apptest::press(label, Qt::Key_Return);
    EXPECT_TRUE(recorder.calls.empty());
    // The blanks around the label are dropped both in the preview of the token name and in the
    // request that is sent.
    label->setText(QStringLiteral("  Edge token "));
    EXPECT_EQ(byId<QLabel>(&sheet, "provisioning.creation.tokenName")->text(),
              "Cloudflare will record the token as \"Quorvane: Edge token\", so you can recognize "
              "it in their dashboard.");

    // Return from the field that has the caret authorises what was typed, trimmed.
    apptest::press(label, Qt::Key_Return);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0], "authorize " + uuid(1).toString() + " " + std::string(32, 'a') +
                                     " 0123456789abcdef0123456789abcdef Edge token");
    EXPECT_EQ(create->text(), QStringLiteral("Waiting for you\u2026"));
    EXPECT_FALSE(create->isEnabled());
    // A failed request keeps what was typed, so the click below can repeat it without any new
    // input.
    recorder.answer(false);
    EXPECT_EQ(dismissed, 0);
    EXPECT_TRUE(create->isEnabled());
    EXPECT_EQ(account->text(), QString(32, 'a'));
    apptest::click(create);
    recorder.answer(true);
    EXPECT_EQ(dismissed, 1);

    // Shown again, the sheet seeds only an empty label; blanks count as the owner's own.
    label->setText(QStringLiteral("   "));
    sheet.hide();
    sheet.show();
    EXPECT_EQ(label->text(), QStringLiteral("   "));
    label->clear();
    sheet.hide();
    sheet.show();
    EXPECT_EQ(label->text(), QStringLiteral("Shop Staging 1 Edit DNS records"));

    // Deny closes the sheet by itself. Its action takes no callback, so there is no answer to wait
    // for, and the count goes from 1 to 2.
    apptest::click(byId<QAbstractButton>(&sheet, "provisioning.creation.deny"));
    EXPECT_EQ(recorder.calls.back(), "deny " + uuid(1).toString());
    EXPECT_EQ(dismissed, 2);
}

// These sheets work on a real model and not on a Recorder. The temporary directory is declared
// first, so it outlives the model whose store lies in it.
TEST_F(ProvisioningViewsTest, TheResolutionSheetFollowsTheStepAndAFailedAnswerKeepsItOpen) {
    ::quorvane::testing::TemporaryDirectory directory;
    // A model with no broker to ask: every answer fails, as a declined approval would.
    WorkspaceModel model(std::make_shared<MetadataStore>(directory.path() / "metadata"), false);
    int dismissed = 0;
    // The factory's result is held as a plain QWidget, so the cast below is what shows which sheet
    // the card's step led to.
    std::unique_ptr<QWidget> creation(ProvisioningResolutionSheet::make(
        model, card(1, Step::creationAuthorization, ProvisioningCapability::cloudflareWorkersDeploy),
        [&] { ++dismissed; }));
    ASSERT_NE(qobject_cast<ProvisioningCreationSheet*>(creation.get()), nullptr);
    creation->show();
    // The account template takes no zone.
    EXPECT_EQ(apptest::findId(creation.get(), "provisioning.creation.zone"), nullptr);

    std::unique_ptr<QWidget> selection(ProvisioningResolutionSheet::make(
        model, card(2, Step::resourceSelection), [&] { ++dismissed; }));
    auto* sheet = qobject_cast<ProvisioningSelectionSheet*>(selection.get());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(ProvisioningResolutionSheet::size(card(2, Step::resourceSelection)), QSize(620, 660));
    EXPECT_EQ(ProvisioningResolutionSheet::size(card(1, Step::creationAuthorization)), QSize(640, 700));
    sheet->show();
    // The answer comes back through the event loop, so the submission is still open when submit
    // returns. That allows the check right after it and calls for the wait that follows.
    sheet->submit();
    EXPECT_TRUE(sheet->isSubmitting());
    ASSERT_TRUE(apptest::waitUntil([&] { return !sheet->isSubmitting(); }));
    EXPECT_EQ(dismissed, 0);
    // The failure is reported through the model, while the sheet stays open with its button
    // enabled for another try.
    EXPECT_TRUE(model.errorMessage().has_value());
    EXPECT_TRUE(byId<QAbstractButton>(sheet, "provisioning.selection.select")->isEnabled());
}

// --- Provisioned resource row -----------------------------------------------------------

TEST_F(ProvisioningViewsTest, ACreatedResourceRowOffersRevokeOnlyWhenGivenOne) {
    ProvisionedResourceRow row;
    row.id = uuid(40);
    row.label = "Shop Workers token";
    row.providerResourceID = "tok123";
    row.templateDisplayName = "Workers Scripts Edit for one account";
    row.createdAt = now;
    int revoked = 0;
    ProvisionedResourceRowView live(row, [&] { ++revoked; });
    live.resize(520, 80);
    live.show();
    auto* revoke = button(&live, "Revoke Shop Workers token");
    ASSERT_NE(revoke, nullptr);
    EXPECT_EQ(revoke->accessibleDescription(),
              "Asks for confirmation, then for your approval and your Quorvane passphrase.");
    apptest::click(revoke);
    EXPECT_EQ(revoked, 1);
    // A live row without a template effect has the label line and the detail only.
    EXPECT_EQ(byId<QLabel>(&live, "provisioned.row.effect"), nullptr);
    EXPECT_EQ(byId<QLabel>(&live, "provisioned.row.custody"), nullptr);
    // The detail is taken from the row itself, so this checks how label, state and detail are
    // joined and not how the detail is worded.
    EXPECT_EQ(live.accessibleName().toStdString(), "Shop Workers token, Live. " + row.detail());

    // With both dates set the row explains what became of the value. The live row above had
    // neither date and no such line.
    row.revokedAt = now;
    row.valueSweptAt = now;
    ProvisionedResourceRowView gone(row, {});
    gone.resize(520, 80);
    gone.show();
    EXPECT_EQ(apptest::findId(&gone, "provisioned.row.revoke"), nullptr);
    ASSERT_NE(byId<QLabel>(&gone, "provisioned.row.custody"), nullptr);
    EXPECT_EQ(byId<QLabel>(&gone, "provisioned.row.custody")->text(),
              "Its protected value was deleted from this computer.");
}

// --- Owner-started provisioning sheet -----------------------------------------------------

// A broker that answers only the provisioning call, as the test scripts it.
class ProvisionBroker final : public BrokerFacade {
  public:
    // Must be set before provision is called, since calling an empty std::function throws
    // std::bad_function_call. Tests replace it between requests and never during one, because the
    // assignment takes no lock.
    std::function<ProvisioningOutcome(const ProvisioningRequest&)> answer;

    // Throws instead of inventing a status, so a model on this broker has to manage with
    // provisioning alone.
    QuorvaneStatus status(bool) override { throw QuorvaneError::unsupported("status"); }
    ActionResult execute(const ActionRequest&) override {
        throw QuorvaneError::unsupported("execute");
    }
    ReceiptRecovery recoverDurableReceipts() override { return {}; }
    ProvisioningOutcome provision(const ProvisioningRequest& request) override {
        // The lock is held through the scripted answer, so asked() waits for a running call to
        // end. The request is stored first and therefore counted even when the script throws.
        std::lock_guard guard(mutex_);
        asked_.push_back(request);
        return answer(request);
    }
    // Returns a copy, so the caller can go through the list after the lock is released.
    std::vector<ProvisioningRequest> asked() {
        std::lock_guard guard(mutex_);
        return asked_;
    }

  private:
    std::mutex mutex_;
    std::vector<ProvisioningRequest> asked_;
};

// A project with the given cloud (and one local) environments, over a model whose broker is
// the scripted one.
struct ProvisionWorld {
    ::quorvane::testing::TemporaryDirectory directory;
    std::shared_ptr<ProvisionBroker> broker = std::make_shared<ProvisionBroker>();
    // Declared after the directory and the broker, so it is destroyed before both.
    std::unique_ptr<WorkspaceModel> model;
    UUID project = uuid(60);

    explicit ProvisionWorld(const std::vector<std::string>& clouds) {
        auto store = std::make_shared<MetadataStore>(directory.path() / "metadata");
        store->update([&](QuorvaneMetadata& document) {
            document.projects.push_back(Project{project, "Shop", std::nullopt, now});
            // Ids follow the order of the names, and the local environment takes the next number.
            // For "staging" and "Prod" that gives 61 and 62, with 63 for "laptop".
            std::uint8_t n = 61;
            for (const std::string& name : clouds) {
                document.environments.emplace_back(uuid(n++), project, name, EnvironmentKind::cloud,
                                                   std::nullopt, EnvironmentSensitivity::development,
                                                   now);
            }
            // Present in each world, so a test without cloud names shows that a local environment
            // does not count.
            document.environments.emplace_back(uuid(n), project, "laptop", EnvironmentKind::local,
                                               std::string("/tmp"),
                                               EnvironmentSensitivity::development, now);
            // The owner has connected Cloudflare, whose resources the sheet provisions.
            Connection cloudflare;
            cloudflare.id = uuid(80);
            cloudflare.provider = Provider::cloudflare;
            cloudflare.label = "Cloudflare";
            cloudflare.vaultItemID = uuid(81);
            document.connections.push_back(cloudflare);
        });
        WorkspaceServices services;
        // Copies the shared_ptr, so the model talks to the very broker whose answer and asked()
        // the test uses.
        services.composeBroker = [shared = broker]() -> std::shared_ptr<BrokerFacade> {
            return shared;
        };
        model = std::make_unique<WorkspaceModel>(store, false, services);
        // The sheets read what refresh loads, so the load must end first. EXPECT is used because
        // gtest's fatal assertions return with an expression, which a constructor does not allow.
        bool loaded = false;
        model->refresh([&] { loaded = true; });
        EXPECT_TRUE(apptest::waitUntil([&] { return loaded; }));
    }
};

TEST_F(ProvisioningViewsTest, AProjectWithoutACloudEnvironmentOffersNothingToProvision) {
    ProvisionWorld world({});
    ProvisionRequestSheet sheet(*world.model, world.project, [] {});
    sheet.resize(ProvisionRequestSheet::width, ProvisionRequestSheet::height);
    sheet.show();
    EXPECT_NE(apptest::findId(&sheet, "provisioning.provision.missing"), nullptr);
    EXPECT_EQ(apptest::findId(&sheet, "provisioning.provision.form"), nullptr);
    EXPECT_EQ(apptest::findId(&sheet, "provisioning.provision.creation"), nullptr);
    auto* provision = byId<QAbstractButton>(&sheet, "provisioning.provision.submit");
    ASSERT_NE(provision, nullptr);
    EXPECT_FALSE(provision->isEnabled());
    // Nothing is preselected from the local environment either, which agrees with the disabled
    // button.
    EXPECT_EQ(sheet.input().environmentID, std::nullopt);
}

TEST_F(ProvisioningViewsTest, ProvisionSendsTheChosenPairAndShowsTheBrokersAnswer) {
    ProvisionWorld world({"staging", "Prod"});
    int dismissed = 0;
    // Held by pointer because the test destroys the sheet while a request is in flight.
    auto sheet = std::make_unique<ProvisionRequestSheet>(*world.model, world.project,
                                                         [&] { ++dismissed; });
    sheet->resize(ProvisionRequestSheet::width, ProvisionRequestSheet::height);
    sheet->show();
    auto* environment = byId<QComboBox>(sheet.get(), "provisioning.provision.environment");
    auto* capability = byId<QComboBox>(sheet.get(), "provisioning.provision.capability");
    ASSERT_TRUE(environment && capability);
    // "Prod" is listed first although "staging" was stored first, so the list has an order of its
    // own. That is why the request below must name uuid(62).
    EXPECT_EQ(environment->itemText(0), "Prod");
    EXPECT_EQ(environment->currentText(), "Prod");
    EXPECT_EQ(capability->currentText(), "Deploy Workers scripts");
    sheet->chooseCapability(1);

    ProvisioningOutcome bound;
    bound.status = ProvisioningStatus::bound;
    bound.nextStep = "Call quorvane_execute with this binding_id.";
    bound.operations = {"cloudflare.token.verify"};
    // Captures bound by reference, so bound has to live until the last scripted call has returned.
    world.broker->answer = [&](const ProvisioningRequest&) { return bound; };
    auto* provision = byId<QAbstractButton>(sheet.get(), "provisioning.provision.submit");
    apptest::click(provision);
    // Read before the event loop runs again, since that is what delivers the answer and restores
    // the button.
    EXPECT_EQ(provision->text(), QStringLiteral("Asking\u2026"));
    EXPECT_FALSE(provision->isEnabled());
    ASSERT_TRUE(apptest::waitUntil([&] { return !sheet->input().submitting; }));
    ASSERT_EQ(world.broker->asked().size(), 1u);
    const ProvisioningRequest asked = world.broker->asked()[0];
    EXPECT_EQ(asked.projectID, world.project);
    EXPECT_EQ(asked.environmentID, uuid(62));
    EXPECT_EQ(asked.provider, "cloudflare");
    EXPECT_EQ(asked.capability, "cloudflare.dns.edit");
    // A request started by the owner refers to no earlier provisioning.
    EXPECT_EQ(asked.provisioningID, std::nullopt);
    EXPECT_EQ(world.model->statusMessage(),
              "Provisioning edit dns records for Cloudflare: bound. Call quorvane_execute with "
              "this binding_id.");
    EXPECT_EQ(byId<QLabel>(sheet.get(), "provisioning.provision.nextStep")->text(),
              "Call quorvane_execute with this binding_id.");
    EXPECT_EQ(byId<QLabel>(sheet.get(), "provisioning.provision.operations")->text(),
              "Operations allowed: cloudflare.token.verify");
    EXPECT_EQ(apptest::findId(sheet.get(), "provisioning.provision.waiting"), nullptr);
    EXPECT_EQ(provision->text(), QStringLiteral("Provision"));
    EXPECT_EQ(dismissed, 0);

    // A thrown call: its public text is the model's error, no notice, and the answer shown
    // before is removed.
    world.model->dismissStatusNotice();
    const QuorvaneError refusal = QuorvaneError::unsupported("The broker service is missing.");
    world.broker->answer = [&](const ProvisioningRequest&) -> ProvisioningOutcome {
        throw refusal;
    };
    apptest::click(provision);
    ASSERT_TRUE(apptest::waitUntil([&] { return !sheet->input().submitting; }));
    EXPECT_EQ(world.model->errorMessage(), Redactor::publicError(refusal));
    EXPECT_EQ(world.model->statusMessage(), std::nullopt);
    // The old outcome may disappear a little after submitting ends, so its removal is waited for.
    ASSERT_TRUE(apptest::waitUntil(
        [&] { return apptest::findId(sheet.get(), "provisioning.provision.outcome") == nullptr; }));
    EXPECT_TRUE(provision->isEnabled());

    // Close works while a request is in flight, and the answer still reaches the model.
    world.broker->answer = [&](const ProvisioningRequest&) { return bound; };
    apptest::click(provision);
    apptest::click(byId<QAbstractButton>(sheet.get(), "provisioning.provision.close"));
    EXPECT_EQ(dismissed, 1);
    sheet.reset();
    // The notice was empty before this request, so a value here comes from it although the sheet
    // is gone. The wait also keeps bound alive until the scripted call has returned.
    ASSERT_TRUE(apptest::waitUntil([&] { return world.model->statusMessage().has_value(); }));
}

}  // namespace provisioning_views_tests
}  // namespace quorvane::pages
