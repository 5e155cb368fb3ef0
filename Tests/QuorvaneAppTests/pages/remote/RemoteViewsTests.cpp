/*
 * Drives the phone settings widgets against test brokers on an offscreen application, and checks
 * both what is drawn and which broker calls a click or key causes. Most pane tests go through the
 * Window helper, where a model change raises a sheet on the host and messages land in a recorded
 * field. The device card and the pairing sheet are also built directly over their models. Loading
 * and redrawing finish on later turns of the event loop, so the tests wait for a condition before
 * asserting. Calls that must not happen are checked through the brokers' call records.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/SymbolText.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/SettingsRowPatterns.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/pages/remote/RemoteApprovalsSettingsPane.hpp"
#include "QuorvaneWindow/pages/remote/RemoteDevicesCard.hpp"
#include "QuorvaneWindow/pages/remote/RemoteMirroringCard.hpp"
#include "QuorvaneWindow/pages/remote/RemotePairingCeremonySheet.hpp"
#include "QuorvaneWindow/selfcheck/RemoteApprovalFixtures.hpp"
#include "QuorvaneWindow/workspace/RemoteDevicesModel.hpp"
#include "QuorvaneWindow/workspace/RemoteMirroringModel.hpp"
#include "QuorvaneWindow/workspace/RemotePairingCeremonyModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvanePlatform/QRCode.hpp"
#include "QuorvanePresentation/content/settings/SettingsAccountSectionsContent.hpp"
#include "Support/TestRemoteApprovalBroker.hpp"

namespace quorvane::pages {
namespace remote_views_tests {

using namespace std::chrono_literals;
using approvaltest::offscreenApplication;
using testing::TestRemoteApprovalBroker;
using Op = RemoteApprovalBroker::Call;

// A fixed instant, 1.8 billion seconds after the epoch of Date, so no expectation depends on the
// clock. payload() uses the same count as a plain integer.
const Date t0 = Date{} + 1'800'000'000s;

// The parameters are not in the order of the record's fields: live comes before generation here
// but after it in the braces below. phone("P2", "Work phone", 0, 2) therefore means no live grants
// and generation 2.
RemotePairedDevice phone(std::string id, std::string name, std::int64_t live,
                         std::int64_t generation = 1) {
    return {std::move(id), std::move(name), t0, generation, live, 0};
}

// Locale and time zone are pinned so that formatted dates read the same on every machine.
RemoteApprovalEnvironment environment() {
    RemoteApprovalEnvironment e;
    e.dates = {"en_US", "UTC"};
    e.productionChannel = false;
    return e;
}

// A settings window stand-in: the pane over a sheet host.
// The pane over `broker` in a build that names an account service, through which phones
// pair, unless told otherwise.
struct Window {
    explicit Window(std::shared_ptr<RemoteApprovalBroker> broker, bool accountService = true,
                    std::optional<RemoteFixtureRoute> route = std::nullopt)
        : broker(std::move(broker)) {
        // Qt requires an application object before the first QWidget is constructed, so this has
        // to come ahead of root.
        offscreenApplication();
        root = std::make_unique<QWidget>();
        root->resize(900, 760);
        // The host and later the pane are given root as their parent, so root deletes them and the
        // struct keeps only plain pointers.
        host = new SheetHost(root.get());
        RemoteApprovalsSettingsPane::Inputs inputs;
        inputs.sheets = host;
        inputs.accountService = accountService;
        inputs.route = route;
        // The constructor's parameter has the same name as the member and was moved from in the
        // initialiser list, so it is null by now. Only the member, reached through this, still
        // holds the broker.
        inputs.broker = this->broker;
        inputs.environment = environment();
        // The callback writes into this object, so a Window must stay at its address while the
        // pane lives. A call without a message empties shown again, which lets the tests tell a
        // cleared note from a standing one.
        inputs.showMessage = [this](std::optional<std::string> message, bool isError) {
            shown = message;
            shownIsError = isError;
        };
        pane = new RemoteApprovalsSettingsPane(inputs, root.get());
        pane->setGeometry(0, 0, 900, 760);
        root->show();
        // Qt gives keyboard focus only to widgets of the active window.
        QApplication::setActiveWindow(root.get());
    }
    std::shared_ptr<RemoteApprovalBroker> broker;
    // Declared after broker and so destroyed before it: the widgets go while the window still
    // holds its broker.
    std::unique_ptr<QWidget> root;
    SheetHost* host = nullptr;
    RemoteApprovalsSettingsPane* pane = nullptr;
    // Holds the latest message only, and is empty both before the first one and after one is
    // cleared.
    std::optional<std::string> shown;
    bool shownIsError = false;

    // Null once the host presents nothing, so the tests wait for null to see a sheet closed and
    // for non-null to see one opened.
    QWidget* sheet() const { return host->isPresenting() ? host->currentSheet() : nullptr; }
};

// Follows the card from its state before loading to its list of phones, then shows that the row's
// button only records a pending unpair in the model. A second card without a broker covers the
// unreadable state.
TEST(RemoteDevicesCard, DrawsEveryStateAndUnpairOnlyAsks) {
    offscreenApplication();
    auto broker = std::make_shared<TestRemoteApprovalBroker>();
    // The phones differ in both counts, 1 live grant at generation 1 against none at generation 2,
    // and only the second row is expected to carry a detail line.
    broker->setDevices({phone("P1", "Ada's phone", 1), phone("P2", "Work phone", 0, 2)});
    RemoteDevicesModel model(broker, true, environment());
    int pairs = 0;
    RemoteDevicesCard card(model, [&pairs] { ++pairs; });
    card.resize(640, 400);
    card.show();
    EXPECT_EQ(card.card()->titleLabel()->text(), QStringLiteral("Phones that can approve for you"));
    ASSERT_NE(card.card()->headerAction(), nullptr);
    EXPECT_TRUE(card.card()->isPadded());

    bool done = false;
    model.load([&] { done = true; });
    ASSERT_TRUE(apptest::waitUntil([&] { return done; }));
    // The load's completion does not say that the card has redrawn. Losing its padding is the sign
    // that the list has replaced the first content.
    ASSERT_TRUE(apptest::waitUntil([&] { return !card.card()->isPadded(); }));
    auto* list = dynamic_cast<kit::SettingsFactList*>(card.card()->content());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rows().size(), 2u);
    EXPECT_EQ(list->rows()[0]->labelText()->text(), QStringLiteral("Ada's phone"));
    EXPECT_EQ(list->rows()[0]->detailText(), nullptr);
    ASSERT_NE(list->rows()[1]->detailText(), nullptr);
    // Device identifiers are keys for the broker and not text for the user, so they must not
    // surface in a row's value or in its accessible name.
    for (auto* row : list->rows()) {
        EXPECT_FALSE(row->valueText()->text().contains(QStringLiteral("P1")));
        EXPECT_FALSE(row->accessibleName().contains(QStringLiteral("P2")));
    }
    ASSERT_NE(list->rows()[0]->action(), nullptr);
    apptest::click(list->rows()[0]->action()->button());
    ASSERT_TRUE(model.pendingUnpair());
    EXPECT_EQ(model.pendingUnpair()->phoneDeviceID, "P1");
    // The whole call list is compared, not just its last entry: the load's single read is there,
    // and the click added nothing to it.
    EXPECT_EQ(broker->calls(), (std::vector<Op>{Op::pairedDevices}));

    // With no broker, a false flag and no pairing callback, the card has no header button, and its
    // load must still complete and lead to an explanation.
    RemoteDevicesModel without(nullptr, false, environment());
    RemoteDevicesCard bare(without);
    EXPECT_EQ(bare.card()->headerAction(), nullptr);
    auto* loading = dynamic_cast<kit::SettingsEmptyState*>(bare.card()->content());
    ASSERT_NE(loading, nullptr);
    EXPECT_EQ(loading->titleLabel()->text(), QStringLiteral("Reading this computer's pairing records\u2026"));
    done = false;
    without.load([&] { done = true; });
    // The content is fetched again on each poll because the card swaps the widget when its state
    // changes. Keeping the loading pointer from above could leave it pointing at a deleted widget.
    ASSERT_TRUE(apptest::waitUntil([&] {
        auto* empty = dynamic_cast<kit::SettingsEmptyState*>(bare.card()->content());
        return empty && empty->titleLabel()->text() ==
                            QStringLiteral("Paired phones are not readable here");
    }));
}

// Two models report through one message slot. The test puts up the switch's error, covers it with
// the phones' note, then clears that note and expects the error back.
TEST(RemoteApprovalsSettingsPane, ThePhonesNoteHidesTheSwitchsNoteWhileBothStand) {
    auto broker = std::make_shared<TestRemoteApprovalBroker>();
    broker->setDevices({phone("P1", "Ada's phone", 1)});
    // Set before the window is built, because the pane reads the setting on its own without being
    // asked by the test.
    broker->fail(Op::remoteMirroringSetting,
                 QuorvaneError::unsupported("The broker did not answer for the switch."));
    Window window(broker);
    ASSERT_TRUE(apptest::waitUntil([&] { return window.shown.has_value(); }));
    EXPECT_EQ(*window.shown, "The broker did not answer for the switch.");
    EXPECT_TRUE(window.shownIsError);

    // No development route: the button explains why no pairing starts, over the switch's note.
    window.pane->startPairing();
    ASSERT_TRUE(apptest::waitUntil([&] {
        return window.shown == std::string(DevicesSectionContent::pairingUnavailable);
    }));
    // The error flag has to travel with its message. The covering note is plain information, so
    // the flag left by the switch's failure must not stick to it.
    EXPECT_FALSE(window.shownIsError);
    // Clearing the phones' note uncovers the other one, text and flag alike, which shows that the
    // switch's note was kept and not overwritten.
    window.pane->devices().setMessage(std::nullopt, false);
    ASSERT_TRUE(apptest::waitUntil(
        [&] { return window.shown == std::string("The broker did not answer for the switch."); }));
    EXPECT_TRUE(window.shownIsError);
}

TEST(RemoteUnpairConfirmation, EscapeCancelsReturnNeverConfirmsAndConfirmUnpairs) {
    auto broker = std::make_shared<TestRemoteApprovalBroker>();
    broker->setDevices({phone("P1", "Ada's phone", 1)});
    // One ended grant matches the phone's live count of 1, so the button before unpairing and the
    // message after it both speak of a single grant.
    broker->setEndedGrants("P1", {UUID::random()});
    Window window(broker);
    auto& model = window.pane->devices();
    // The value is null until the devices are loaded, and the next line dereferences it and takes
    // its first element.
    ASSERT_TRUE(apptest::waitUntil([&] { return model.devices().value() != nullptr; }));
    // Sets the model's state directly instead of clicking a row. The pane reacts to the pending
    // unpair by presenting the sheet.
    model.setPendingUnpair(model.devices().value()->front());
    ASSERT_TRUE(apptest::waitUntil([&] { return window.sheet() != nullptr; }));
    auto* sheet = dynamic_cast<RemoteUnpairConfirmation*>(window.sheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->confirmButton()->text(), QStringLiteral("Unpair and end 1 grant"));
    EXPECT_EQ(sheet->confirmButton()->accessibleDescription(),
              QStringLiteral("Irreversible. Re-pairing does not bring the grants back."));
    EXPECT_NE(apptest::find(sheet, QAccessible::Button, QStringLiteral("Keep it paired")), nullptr);

    // Unpairing cannot be undone, so a Return pressed out of habit must neither confirm nor close
    // the sheet. The pending unpair still standing afterwards proves both.
    QTest::keyClick(sheet->cancelButton(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(model.pendingUnpair());
    QTest::keyClick(sheet->cancelButton(), Qt::Key_Escape);
    ASSERT_TRUE(apptest::waitUntil([&] { return window.sheet() == nullptr; }));
    EXPECT_FALSE(model.pendingUnpair());
    // The pane reads the devices and the mirroring setting side by side, so only what
    // was called matters, not in which order: neither key may have unpaired.
    const auto afterCancel = broker->calls();
    EXPECT_EQ(std::count(afterCancel.begin(), afterCancel.end(), Op::unpair), 0);
    // Exactly one read also shows that cancelling does not reload the list.
    EXPECT_EQ(std::count(afterCancel.begin(), afterCancel.end(), Op::pairedDevices), 1);

    // Asking again for the same phone must raise the sheet a second time. The earlier sheet
    // pointer is not reused, since that sheet has been closed.
    model.setPendingUnpair(model.devices().value()->front());
    ASSERT_TRUE(apptest::waitUntil([&] { return window.sheet() != nullptr; }));
    apptest::click(dynamic_cast<RemoteUnpairConfirmation*>(window.sheet())->confirmButton());
    // Nothing was reported up to this point, cancelling included, so the first message to arrive
    // is the outcome of the unpairing.
    ASSERT_TRUE(apptest::waitUntil([&] { return window.shown.has_value(); }));
    EXPECT_EQ(*window.shown, "Ada's phone was unpaired. 1 live grant was ended for good. "
                             "Re-pairing does not bring them back.");
    ASSERT_TRUE(apptest::waitUntil([&] { return window.sheet() == nullptr; }));
    // Null and empty differ here: null means no list has been read, while an empty list means it
    // was read and holds no phones. Only the second is accepted.
    ASSERT_TRUE(apptest::waitUntil([&] {
        return model.devices().value() && model.devices().value()->empty();
    }));

    // The sheet also stands alone with callbacks that do nothing. Its button takes the count from
    // the phone's record and uses the plural for 0, while 1 above gave "1 grant".
    RemotePairedDevice none = phone("P3", "Old phone", 0);
    RemoteUnpairConfirmation zero(none, [] {}, [] {});
    EXPECT_EQ(zero.confirmButton()->text(), QStringLiteral("Unpair and end 0 grants"));
}

TEST(RemoteMirroringCard, RadioRowsConsentSheetAndItsKeys) {
    auto broker = InMemoryRemoteApprovalBroker::withFixturePhones();
    const std::string firstPhone(RemoteApprovalFixture::firstPhoneID);
    const std::vector<std::string> read{"read"};
    Window window(broker);
    auto& mirroring = window.pane->mirroring();
    // Both reads have to be over before the first click: the consent needs the first phone's
    // identifier, and a late read would spoil the exact call lists compared below.
    ASSERT_TRUE(apptest::waitUntil([&] {
        return window.pane->devices().firstPhoneDeviceID().has_value() &&
               broker->mirroringCalls() == read;
    }));
    // The models are ready now, but the card may still have its redraw queued.
    QApplication::processEvents();
    RemoteMirroringCard* card = window.pane->mirroringCard();
    ASSERT_EQ(card->rows().size(), 3u);
    EXPECT_EQ(card->dividerCount(), 2);
    // isVisibleTo asks whether the warning would show if the card did, so the answer does not
    // depend on the card's own ancestors.
    EXPECT_TRUE(card->noConsentWarning()->isVisibleTo(card));
    EXPECT_EQ(card->rows()[1]->objectName(), QStringLiteral("settings.mirroring.when_away"));
    EXPECT_EQ(card->rows()[0]->accessibleName(),
              QStringLiteral("Off, Nothing is ever sent. Approvals happen on this computer only."));
    // The filled circle marks the chosen position. It has to stay on row 0 until the broker has
    // accepted another one.
    EXPECT_EQ(card->marks()[0]->text(), desktop::symbolText("largecircle.fill.circle"));

    // Choosing the third position without consent opens the statement first. Neither the broker's
    // record nor the mark may move on the click alone.
    apptest::click(card->rows()[2]);
    ASSERT_TRUE(apptest::waitUntil([&] { return window.sheet() != nullptr; }));
    EXPECT_EQ(broker->mirroringCalls(), read);
    EXPECT_EQ(card->marks()[0]->text(), desktop::symbolText("largecircle.fill.circle"));
    auto* sheet = dynamic_cast<RemoteMirroringConsentSheet*>(window.sheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->acceptButton()->isEnabled());
    EXPECT_EQ(sheet->findChildren<QLabel*>(QStringLiteral("consent-paragraph")).size(), 5);
    // As with unpairing, Return does not accept, even on the accept button itself. Consent takes a
    // deliberate click, while Escape declines.
    QTest::keyClick(sheet->acceptButton(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(mirroring.isPresentingConsent());
    QTest::keyClick(sheet->acceptButton(), Qt::Key_Escape);
    ASSERT_TRUE(apptest::waitUntil([&] { return window.sheet() == nullptr; }));
    // Declining is remembered in the model alone: the broker's record still holds nothing but the
    // first read.
    EXPECT_TRUE(mirroring.lastDeclinedAt());
    EXPECT_EQ(broker->mirroringCalls(), read);

    apptest::click(card->rows()[2]);
    ASSERT_TRUE(apptest::waitUntil([&] { return window.sheet() != nullptr; }));
    apptest::click(dynamic_cast<RemoteMirroringConsentSheet*>(window.sheet())->acceptButton());
    // The mark and the warning follow the setting, so the test waits for the effective position
    // before it looks at either.
    ASSERT_TRUE(apptest::waitUntil([&] {
        return mirroring.setting().effectivePosition() == RemoteMirrorEligibility::Position::always;
    }));
    // The acknowledgement names the first paired phone, then the chosen position follows.
    EXPECT_EQ(broker->mirroringCalls(),
              (std::vector<std::string>{"read", "acknowledge:" + firstPhone, "move:always"}));
    QApplication::processEvents();
    EXPECT_FALSE(card->noConsentWarning()->isVisibleTo(card));
    EXPECT_EQ(card->marks()[2]->text(), desktop::symbolText("largecircle.fill.circle"));
    EXPECT_EQ(window.sheet(), nullptr);

    // Without a paired phone the statement cannot be accepted: the broker would refuse it.
    RemoteMirroringModel model(std::shared_ptr<RemoteApprovalBroker>(), environment());
    // The second argument is the phone the consent would name. Without one the accept button is
    // disabled and a label explains why.
    RemoteMirroringConsentSheet unpaired(model, std::nullopt);
    EXPECT_FALSE(unpaired.acceptButton()->isEnabled());
    EXPECT_NE(unpaired.findChild<QLabel*>(QStringLiteral("consent-no-phone")), nullptr);
}

// The switch that sends approvals to a phone is offered only where a phone can be paired:
// through the build's account service, or the development route standing in for it.
// Elsewhere neither the switch nor its statement of what the phone and the services behind
// it receive is drawn, even when the model is asked for the statement.
TEST(RemoteMirroringCard, IsOfferedOnlyWhereAPhoneCanBePaired) {
    struct Case {
        bool accountService;
        std::optional<RemoteFixtureRoute> route;
        bool offered;
    };
    // Either condition is enough by itself: an account service without a route offers the switch,
    // and so does a route without a service. Only the case with neither withholds it.
    for (const Case& c : {Case{true, std::nullopt, true}, Case{false, RemoteFixtureRoute::devices, true},
                          Case{false, std::nullopt, false}}) {
        SCOPED_TRACE(std::string(c.accountService ? "account service" : "no account service") +
                     (c.route ? ", development route" : ""));
        auto broker = InMemoryRemoteApprovalBroker::withFixturePhones();
        Window window(broker, c.accountService, c.route);
        ASSERT_TRUE(apptest::waitUntil(
            [&] { return window.pane->devices().firstPhoneDeviceID().has_value(); }));
        QApplication::processEvents();
        EXPECT_EQ(window.pane->offersPhoneApprovals(), c.offered);
        // Where the switch is not offered the card does not exist at all, so mirroringCard()
        // returns null and callers have to check it.
        EXPECT_EQ(window.pane->mirroringCard() != nullptr, c.offered);
        // Searches the accessibility tree too, so the row for the third position cannot be left
        // reachable to a screen reader while it is absent from the page.
        EXPECT_EQ(apptest::find(window.root.get(), QAccessible::Button,
                                QStringLiteral("Always, Every request that can be approved "
                                               "remotely is sent to your phone, even while you "
                                               "are using this computer.")) != nullptr,
                  c.offered);
        // Asks the model directly, because in the last case there is no card to click.
        window.pane->mirroring().requestPosition(RemoteMirrorEligibility::Position::always,
                                                 window.pane->devices().firstPhoneDeviceID());
        if (c.offered) {
            EXPECT_TRUE(apptest::waitUntil([&] {
                return dynamic_cast<RemoteMirroringConsentSheet*>(window.sheet()) != nullptr;
            }));
        } else {
            // The model does enter its presenting state. It is the pane that must hold the sheet
            // back, so the check for no sheet below is not passed merely because nothing was
            // asked.
            ASSERT_TRUE(window.pane->mirroring().isPresentingConsent());
            // There is no condition to wait for when something must not happen, so the event queue
            // is run twice to give a sheet the chance to appear.
            QApplication::processEvents();
            QApplication::processEvents();
            EXPECT_EQ(window.sheet(), nullptr);
            // Nothing the page shows speaks of what a phone or a server would receive.
            for (const QLabel* label : window.root->findChildren<QLabel*>()) {
                EXPECT_FALSE(label->text().contains(QStringLiteral("servers"))) << label->text().toStdString();
                EXPECT_FALSE(label->text().contains(QStringLiteral("Apple"))) << label->text().toStdString();
            }
        }
    }
}

// Each call returns an equal payload, which lets the test take the nonce from one copy and have it
// match the copy given to the model. The thumbprints and the nonce use different letters so that
// one cannot pass for another.
RemotePairingPayload payload() {
    RemotePairingPayload p;
    p.pairingId = "B6F7A7E2-4D1C-4E0B-9B7A-0F5E3C2D1A90";
    p.macDeviceId = "mac-device";
    p.accountSubject = "owner";
    p.macSigThumbprint = std::string(43, 'A');
    p.macKexThumbprint = std::string(43, 'B');
    p.nonce = std::string(43, 'C');
    p.createdAt = 1'800'000'000;
    return p;
}

TEST(RemotePairingCeremonySheet, CodeWordsAndVerdicts) {
    offscreenApplication();
    const std::string text = payload().qrText();
    // Encoded separately to learn how many modules wide the code is, which the image's size is
    // then measured against.
    const auto code = platform::QRCode::encode(text);
    ASSERT_TRUE(code);
    const auto image = RemotePairingQR::image(text, 8);
    ASSERT_TRUE(image);
    // Eight pixels for each module and no blank margin: a code 33 modules wide would give 264
    // pixels. That is why pixel (0, 0) below is already dark.
    EXPECT_EQ(image->width(), code->width * 8);
    EXPECT_EQ(image->pixelColor(0, 0), QColor(Qt::black));  // a finder pattern's corner
    // 8000 letters are more than the largest QR code can hold, so the result has to be empty
    // instead of a cut-off code.
    EXPECT_FALSE(RemotePairingQR::image(std::string(8000, 'x'), 8));

    RemotePairingCeremonyModel model(payload(), std::nullopt,
                                     RemoteSASWordlist::load(RemoteSASWordlist::repositoryFileURL()));
    int closes = 0;
    // The callback only counts, so the sheet stays open after Escape and the same one can go on to
    // the comparison of words.
    RemotePairingCeremonySheet sheet(model, [&closes] { ++closes; });
    sheet.resize(620, 660);
    sheet.show();
    auto* view = sheet.findChild<RemotePairingCodeView*>(QStringLiteral("pairing-code"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->codeRect().size(), QSize(220, 220));
    EXPECT_TRUE(view->accessibleName().endsWith(QStringLiteral("120 seconds.")));
    QTest::keyClick(sheet.closeButton(), Qt::Key_Return);
    EXPECT_EQ(closes, 0);
    QTest::keyClick(sheet.closeButton(), Qt::Key_Escape);
    EXPECT_EQ(closes, 1);

    RemoteSASInputs inputs;
    inputs.nonce = payload().nonce;
    // The phone's answer moves the model on, and the sheet replaces the code with the words to
    // compare.
    model.phoneResponded(inputs);
    QApplication::processEvents();
    const auto tiles = sheet.findChildren<QLabel*>(QStringLiteral("word-number"));
    ASSERT_EQ(tiles.size(), 6);
    // The tiles are numbered from 1 to 6, since both sides have to compare the words in the same
    // order.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(tiles[i]->text(), QString::number(i + 1));
    }
    auto* row = sheet.findChild<QWidget*>(QStringLiteral("pairing-words"));
    ASSERT_NE(row, nullptr);
    // The first word is taken from the model, so the check holds whatever the word list contains.
    EXPECT_TRUE(row->accessibleName().startsWith(QStringLiteral("Six words to compare: ") +
                                                 QString::fromStdString(model.words()[0]) +
                                                 QStringLiteral(", ")));
    apptest::click(sheet.findChild<QAbstractButton*>(QStringLiteral("words-mismatch")));
    // Reporting a mismatch ends in the declined step, possibly on a later turn of the event loop.
    // The outcome is looked up only after that.
    ASSERT_TRUE(apptest::waitUntil([&] { return model.step() == RemotePairingStep::declined; }));
    QApplication::processEvents();
    auto* outcome = sheet.findChild<kit::SettingsEmptyState*>(QStringLiteral("pairing-outcome"));
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->titleLabel()->text(), QStringLiteral("Nothing was paired"));
    auto* note = sheet.findChild<kit::SettingsNote*>(QStringLiteral("pairing-message"));
    ASSERT_NE(note, nullptr);
    // A refused pairing is reported as a warning, and the note repeats that nothing was paired
    // before it says what a mismatch may mean.
    EXPECT_EQ(note->tone(), SettingsNoteTone::warning);
    EXPECT_TRUE(note->text().startsWith(QStringLiteral("Nothing was paired. If the words did not match")));
}

}  // namespace remote_views_tests
}  // namespace quorvane::pages
