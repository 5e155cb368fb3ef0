/*
 * Drives the part of the activity sheet that deals with grants approved from a phone: production
 * banners, rows that wait for confirmation, the arming prompt and the view of a decision's
 * outcome. Fixture writes grants to a metadata store in a temporary directory, loads a
 * WorkspaceModel from it and opens an ActivitySheet over that model, so the model must finish
 * loading before the sheet is shown. Tests find widgets by object name, and wait with waitUntil
 * where a result arrives later. GatedBroker holds arming still so that its in-between state can be
 * checked. Grant 1 ties the helpers together: phoneGrant(1) and disclosure() both use
 * fixedID(101).
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/kit/SettingsRowPatterns.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/pages/activity/ActivityView.hpp"
#include "QuorvaneWindow/pages/activity/RemoteActivityViews.hpp"
#include "QuorvaneWindow/selfcheck/RemoteApprovalFixtures.hpp"
#include "QuorvaneWindow/workspace/ProductionBannerModel.hpp"
#include "QuorvaneWindow/workspace/RemoteArmingModel.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "Support/FixedIDs.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::pages {
namespace activity_phone_section_tests {

using namespace std::chrono_literals;
using approvaltest::offscreenApplication;
using quorvane::testing::fixedID;

// A fixed instant, 56 years of 365 days (490560 hours) after a default Date. The sheets of Fixture
// take it as their clock, so whether a grant has expired does not depend on when the tests run.
const Date now = Date{} + std::chrono::hours(24 * 365 * 56);

// Builds a grant that is still running at `now`: made an hour before, with 20 hours left. The ID
// is fixedID(100 + n), so the tests look for grant 1 under fixedID(101) and grant 3 under
// fixedID(103).
Grant phoneGrant(int n, bool production, bool signed_) {
    Grant g;
    g.id = fixedID(100 + n);
    g.includesProduction = production;
    g.createdAt = now - 1h;
    g.duration = GrantDuration::oneDay;
    g.expiresAt = now + 20h;
    g.policyRevision = std::string(Grant::currentPolicyRevision);
    g.digest = std::string(64, 'c');
    g.decidingDeviceID = "PHONE-1";
    // An empty mac is what makes a grant unsigned here. The value is filler, not computed from the
    // grant's fields.
    if (signed_) {
        g.mac = std::string(64, 'a');
    }
    return g;
}

// Member order matters: members are destroyed in reverse, so the sheet goes before the model it
// refers to, and the model before the background whose address its services hold and the directory
// its store was opened on.
struct Fixture {
    ::quorvane::testing::TemporaryDirectory directory;
    desktop::Background background{1};
    std::shared_ptr<MetadataStore> store;
    std::unique_ptr<WorkspaceModel> model;
    std::unique_ptr<ActivitySheet> sheet;
    std::shared_ptr<RemoteApprovalBroker> broker;

    std::shared_ptr<ReceiptStore> receipts;

    explicit Fixture(std::vector<Grant> grants, std::shared_ptr<RemoteApprovalBroker> remote = {},
                     std::shared_ptr<ReceiptStore> log = {})
        : broker(std::move(remote)), receipts(std::move(log)) {
        // Qt needs its application object before a widget is created, so this comes before open().
        offscreenApplication();
        store = std::make_shared<MetadataStore>(directory / "metadata");
        store->update([&](QuorvaneMetadata& metadata) { metadata.grants = grants; });
        WorkspaceServices services;
        services.background = &background;
        services.receipts = receipts;
        model = std::make_unique<WorkspaceModel>(store, false, services);
        bool loaded = false;
        // The read finishes through the callback, which writes to a local variable. Waiting here
        // keeps that variable alive for the callback and gives open() a loaded model.
        model->refresh([&] { loaded = true; });
        EXPECT_TRUE(apptest::waitUntil([&] { return loaded; }));
        // Open invocations are read separately from the document, so a fixture given a log needs
        // this second read before its sheet opens.
        if (receipts) {
            bool read = false;
            model->refreshActivity([&] { read = true; });
            EXPECT_TRUE(apptest::waitUntil([&] { return read; }));
        }
        open();
    }
    // Can be called again to replace the sheet while keeping the model, which separates what a
    // sheet remembers from what the model does. The new sheet is built before the old one is
    // deleted, and widget pointers taken from the old one are then invalid.
    void open() {
        ActivitySheetSlots slots;
        slots.now = [] { return now; };
        // The sheet calls this slot on opening and on each tick. Left empty, it keeps the model at
        // the state the constructor loaded.
        slots.refresh = [](WorkspaceModel&) {};
        slots.remoteBroker = broker;
        // A fixed locale and time zone keep written dates the same on every machine.
        slots.dates = {"en_US", "UTC"};
        sheet = std::make_unique<ActivitySheet>(*model, [] {}, slots);
        sheet->resize(ActivitySheet::idealWidth, ActivitySheet::idealHeight);
        sheet->show();
        QApplication::processEvents();
    }
    QWidget* find(const QString& id) const { return apptest::findId(sheet.get(), id); }
    QWidget* section() const { return find(QStringLiteral("activity-phone-section")); }
};

// A receipt log whose open invocations are fixed.
class OpenInvocations final : public ReceiptStore {
  public:
    // The false turns off the base store's recovery of dangling invocations, since open ones are
    // the very thing this log has to report.
    OpenInvocations(std::filesystem::path directory, std::vector<ReceiptInvocation> open)
        : ReceiptStore(std::move(directory), {}, false), open_(std::move(open)) {}
    std::vector<ReceiptInvocation> invocations() override { return open_; }

  private:
    std::vector<ReceiptInvocation> open_;
};

// IDs start from 200, apart from the grants' 100, so invocation 1 and grant 1 do not share one.
ReceiptInvocation invocation(int n, std::string operation) {
    ReceiptInvocation open;
    open.correlationID = fixedID(200 + n);
    open.operation = std::move(operation);
    return open;
}

// Invocations the receipt log holds open with no decision are no prompt the owner can
// answer: the waiting panel lists what the owner's queue of prompts holds, and the queue
// holds nothing here.
TEST(ActivityWaitingSection, OpenInvocationsAloneListNothingAsWaiting) {
    ::quorvane::testing::TemporaryDirectory logs;
    Fixture fixture({}, {},
                    std::make_shared<OpenInvocations>(
                        logs / "open", std::vector<ReceiptInvocation>{
                                           invocation(2, "cloudflare.purgeCache"),
                                           invocation(1, "github.createIssue")}));
    // Shows that the log really was read; without it, the missing section below could just mean
    // that nothing was loaded.
    EXPECT_EQ(fixture.model->openInvocations().size(), 2u);
    EXPECT_EQ(fixture.find(QStringLiteral("activity-waiting-section")), nullptr);
}

TEST(ActivityPhoneSection, NothingToShowTakesNoSpaceEvenWithAMessage) {
    Fixture fixture({phoneGrant(1, false, true)});
    // A signed grant without production is enough to bring up the section, so its absence from the
    // empty sheet below means something.
    ASSERT_NE(fixture.section(), nullptr);
    Fixture empty({});
    EXPECT_EQ(empty.section(), nullptr);
    // Declining with no prompt open still leaves a message, which gives the empty sheet something
    // to say and yet no section to say it in.
    empty.sheet->arming().decline();
    QApplication::processEvents();
    ASSERT_TRUE(empty.sheet->arming().message());
    EXPECT_EQ(empty.section(), nullptr);
}

TEST(ActivityPhoneSection, BannersAndSignedWaitingGrantsAndDismissLastsForTheSheet) {
    auto revoked = phoneGrant(3, true, true);
    revoked.revokedAt = now - 10min;
    Fixture fixture({phoneGrant(1, true, true), phoneGrant(2, false, false), revoked});
    ASSERT_NE(fixture.section(), nullptr);
    const QString banner = QStringLiteral("production-banner-") +
                           QString::fromStdString(fixedID(101).toString());
    auto* shown = dynamic_cast<RemoteProductionBanner*>(fixture.find(banner));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->accessibleName().startsWith(
        QStringLiteral("Production access was approved from a phone. PHONE-1 approved")));
    // The revoked grant has no banner; the unsigned one waits for nothing here.
    EXPECT_EQ(fixture.find(QStringLiteral("production-banner-") +
                           QString::fromStdString(fixedID(103).toString())),
              nullptr);
    // Grant 1 has both a banner and a waiting row: it covers production and it is signed.
    EXPECT_NE(fixture.find(QStringLiteral("pending-arm-") +
                           QString::fromStdString(fixedID(101).toString())),
              nullptr);
    EXPECT_EQ(fixture.find(QStringLiteral("pending-arm-") +
                           QString::fromStdString(fixedID(102).toString())),
              nullptr);

    apptest::click(shown->dismissButton());
    ASSERT_TRUE(apptest::waitUntil([&] { return fixture.find(banner) == nullptr; }));
    // Dismissing the banner hides it only: all three grants stay in the model, and the first is
    // not revoked.
    EXPECT_EQ(fixture.model->state().grants.size(), 3u);
    EXPECT_FALSE(fixture.model->state().grants[0].revokedAt);
    // A second sheet over the same model shows the banner again, so the dismissal is kept by the
    // sheet and not by the model.
    fixture.open();
    EXPECT_NE(fixture.find(banner), nullptr);
}

// A broker whose arming waits until the test lets it go.
class GatedBroker final : public RemoteApprovalBroker {
  public:
    explicit GatedBroker(std::shared_ptr<RemoteApprovalBroker> inner) : inner_(std::move(inner)) {}
    // Once opened the gate stays open, so a later arm() passes straight through.
    void open() {
        std::lock_guard guard(lock_);
        open_ = true;
        gate_.notify_all();
    }
    std::vector<RemotePairedDevice> pairedDevices() override { return inner_->pairedDevices(); }
    std::vector<std::string> unpair(const std::string& id) override { return inner_->unpair(id); }
    // Not gated, so the prompt can be fetched and shown while arming is still held.
    RemoteArmingDisclosureProjection armingPrompt(const UUID& id) override {
        return inner_->armingPrompt(id);
    }
    // Blocks the calling thread until open(). The model has to call it off the test's thread,
    // because that thread is the one that opens the gate later. The predicate covers both a gate
    // opened before the wait began and a spurious wakeup.
    GrantSummary arm(const UUID& id) override {
        std::unique_lock guard(lock_);
        gate_.wait(guard, [this] { return open_; });
        return inner_->arm(id);
    }
    RemoteDecisionOutcomeProjection applyDecision(const std::string& id) override {
        return inner_->applyDecision(id);
    }
    RemoteMirroringSetting remoteMirroringSetting() override {
        return inner_->remoteMirroringSetting();
    }
    RemoteMirroringSetting acknowledgeRemoteMirroringConsent(const std::string& id) override {
        return inner_->acknowledgeRemoteMirroringConsent(id);
    }
    RemoteMirroringSetting moveRemoteMirroring(RemoteMirrorEligibility::Position p) override {
        return inner_->moveRemoteMirroring(p);
    }

  private:
    std::shared_ptr<RemoteApprovalBroker> inner_;
    std::mutex lock_;
    std::condition_variable gate_;
    bool open_ = false;
};

RemoteArmingDisclosureProjection disclosure(bool production) {
    RemoteArmingDisclosureProjection d;
    d.grantID = fixedID(101);
    d.scopeLabel = "Website";
    d.durationLabel = "1 day";
    d.expiresAt = now + 20h;
    d.includesProduction = production;
    d.decidingDeviceName = "Ada's phone";
    d.promptReason = "Start the approval you made on Ada's phone: Website, 1 day.";
    return d;
}

// An in-memory broker that discloses `prompt` for its grant and arms it as the fixture does.
std::shared_ptr<InMemoryRemoteApprovalBroker> disclosing(RemoteArmingDisclosureProjection prompt) {
    return std::make_shared<InMemoryRemoteApprovalBroker>(std::vector<RemotePairedDevice>{},
                                                          std::move(prompt),
                                                          RemoteApprovalFixture::grantedPendingArm());
}

TEST(ActivityPhoneSection, ReviewOpensTheArmingPromptWhoseReturnDeclines) {
    Fixture fixture({phoneGrant(1, true, true)}, disclosing(disclosure(true)));
    auto* row = dynamic_cast<RemotePendingArmRow*>(fixture.find(
        QStringLiteral("pending-arm-") + QString::fromStdString(fixedID(101).toString())));
    ASSERT_NE(row, nullptr);
    apptest::click(row->confirmButton());
    SheetHost& host = fixture.sheet->children();
    ASSERT_TRUE(apptest::waitUntil([&] { return host.isPresenting(); }));
    auto* prompt = dynamic_cast<RemoteArmingPromptSheet*>(host.currentSheet());
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->findChildren<QWidget*>(QStringLiteral("production-chip")).size(), 1);
    EXPECT_EQ(prompt->findChildren<QWidget*>(QStringLiteral("arming-row")).size(), 8);
    // The key goes straight to the confirm button, and still the prompt closes with nothing armed:
    // Return must not arm a grant even when that button receives it.
    QTest::keyClick(prompt->confirmButton(), Qt::Key_Return);
    ASSERT_TRUE(apptest::waitUntil([&] { return !host.isPresenting(); }));
    EXPECT_FALSE(fixture.sheet->arming().prompt());
    ASSERT_TRUE(apptest::waitUntil([&] {
        return fixture.find(QStringLiteral("arming-message")) != nullptr;
    }));
    EXPECT_EQ(static_cast<QLabel*>(fixture.find(QStringLiteral("arming-message")))->text(),
              QStringLiteral("Nothing was armed. The grant still authorizes nothing until you "
                             "confirm it here."));
    // The grant still waits.
    EXPECT_NE(fixture.find(QStringLiteral("pending-arm-") +
                           QString::fromStdString(fixedID(101).toString())),
              nullptr);
}

TEST(RemoteArmingPromptSheet, ConfirmingIsDisabledWhileArmingAndNotNowStaysLive) {
    offscreenApplication();
    // The gate starts closed, so the working state lasts until the test has checked it.
    auto gated = std::make_shared<GatedBroker>(disclosing(disclosure(false)));
    desktop::Background background{1};
    RemoteApprovalEnvironment environment;
    environment.background = &background;
    environment.dates = {"en_US", "UTC"};
    RemoteArmingModel model(gated, environment);
    bool done = false;
    model.present(fixedID(101), [&] { done = true; });
    ASSERT_TRUE(apptest::waitUntil([&] { return done; }));
    RemoteArmingPromptSheet sheet(*model.prompt(), model);
    sheet.show();
    EXPECT_EQ(sheet.findChildren<QWidget*>(QStringLiteral("production-chip")).size(), 0);
    // One row fewer than the eight of the production disclosure above, and no production chip.
    EXPECT_EQ(sheet.findChildren<QWidget*>(QStringLiteral("arming-row")).size(), 7);
    EXPECT_EQ(sheet.confirmButton()->text(), QStringLiteral("Confirm and arm"));
    apptest::click(sheet.confirmButton());
    ASSERT_TRUE(apptest::waitUntil([&] { return !sheet.confirmButton()->isEnabled(); }));
    EXPECT_EQ(sheet.confirmButton()->text(), QStringLiteral("Confirming\u2026"));
    EXPECT_TRUE(sheet.declineButton()->isEnabled());
    // Needed before the test ends as well, since the arming call would otherwise stay blocked.
    gated->open();
    ASSERT_TRUE(apptest::waitUntil([&] { return !model.isWorking(); }));
    EXPECT_FALSE(model.prompt());
    // What arming answers: the fixture's armed grant, with its own scope and expiry.
    EXPECT_EQ(model.message(), "checkout-web \u00b7 Vercel is armed. It expires Sep 11, 2025, "
                               "2:43\u202fPM.");
}

TEST(RemoteDecisionOutcomeView, ChipAndCheckLineFollowTheOutcome) {
    offscreenApplication();
    RemoteDecisionOutcomeProjection outcome;
    outcome.kind = RemoteDecisionOutcomeProjection::Kind::refused;
    outcome.refusedAtCheck = "4";
    outcome.coveredProduction = true;
    RemoteDecisionOutcomeView view(outcome);
    ASSERT_NE(view.checkLine(), nullptr);
    EXPECT_EQ(view.checkLine()->text(), QStringLiteral("Refused at check 4 \u00b7 no reason code"));
    EXPECT_EQ(view.checkLine()->accessibleName(), QStringLiteral("Refused at check 4, reason code none"));
    EXPECT_EQ(view.findChildren<QWidget*>(QStringLiteral("production-chip")).size(), 1);
    EXPECT_TRUE(view.accessibleName().startsWith(QStringLiteral("Refused on this computer. Check 4. ")));
    // Only the check and the production flag change while the kind stays refused, so the check
    // line depends on refusedAtCheck being set and not on the refusal itself.
    outcome.refusedAtCheck.reset();
    outcome.coveredProduction = false;
    RemoteDecisionOutcomeView plain(outcome);
    EXPECT_EQ(plain.checkLine(), nullptr);
    EXPECT_TRUE(plain.findChildren<QWidget*>(QStringLiteral("production-chip")).empty());
}

}  // namespace activity_phone_section_tests
}  // namespace quorvane::pages
