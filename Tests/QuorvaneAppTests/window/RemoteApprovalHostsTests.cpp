/*
 * Drives a whole desktop session, built over a temporary home with two paired phones already in
 * its metadata, and checks what the settings, activity and pairing sheets then show. Session is
 * the fixture behind the window tests: its constructor writes the pins, hands over the session's
 * options and opens it, and its accessors look up whatever sheet, page or card stands on screen,
 * giving null or an empty value while it is absent. The broker is made by a callback that counts
 * its own calls, so a test can tell whether the window asked for one and whether it kept using the
 * same one. Views appear as the event loop runs, which is why tests poll with serveUntil before
 * they read. The last test needs no window and checks a presence counter alone.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/kit/SettingsRowPatterns.hpp"
#include "QuorvaneWindow/pages/activity/ActivityView.hpp"
#include "QuorvaneWindow/pages/activity/RemoteActivityViews.hpp"
#include "QuorvaneWindow/pages/remote/RemoteApprovalsSettingsPane.hpp"
#include "QuorvaneWindow/pages/remote/RemoteDevicesCard.hpp"
#include "QuorvaneWindow/pages/remote/RemoteMirroringCard.hpp"
#include "QuorvaneWindow/pages/remote/RemotePairingCeremonySheet.hpp"
#include "QuorvaneWindow/pages/settings/SettingsAccountSections.hpp"
#include "QuorvaneWindow/pages/settings/SettingsModal.hpp"
#include "QuorvaneWindow/shell/ContentView.hpp"
#include "QuorvaneWindow/window/DesktopApplication.hpp"
#include "QuorvaneWindow/window/MainWindow.hpp"
#include "QuorvaneWindow/window/RemoteApprovalHosts.hpp"
#include "QuorvaneWindow/selfcheck/RemoteApprovalFixtures.hpp"
#include "QuorvaneWindow/workspace/RemoteArmingModel.hpp"
#include "QuorvaneWindow/workspace/RemoteDevicesModel.hpp"
#include "QuorvaneWindow/workspace/RemoteMirroringModel.hpp"
#include "QuorvaneWindow/workspace/RemotePairingCeremonyModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/remote/DeviceRecordSigning.hpp"
#include "QuorvaneCore/remote/RemotePresence.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePresentation/content/settings/SettingsAccountSectionsContent.hpp"
#include "QuorvanePresentation/navigation/WindowRequests.hpp"
#include "Support/TemporaryDirectory.hpp"

// The phone-approval views in the window that hosts them: the settings Devices page over
// the workspace model's one broker, its pair button, and the activity sheet's arming.
namespace quorvane {
namespace remote_approval_hosts_tests {

using approvaltest::offscreenApplication;
using approvaltest::serveUntil;
using namespace std::chrono_literals;

// An account store that holds nothing: reads find no data and writes are dropped, so sessions
// start with no stored account and leave none behind.
class NoAccountStore final : public AccountSecureStore {
  public:
    std::optional<platform::SecureBytes> data(const std::string&) override { return std::nullopt; }
    void save(platform::ByteView, const std::string&) override {}
    void remove(const std::string&) override {}
};

// Makes a pairing record with five freshly generated P-256 public keys. The private halves are
// dropped at once and the keys differ from run to run, so tests can match a record by its id or
// name but not by its keys.
DevicePairingRecord pairing(std::string id, std::string name, Date pairedAt) {
    std::vector<platform::Bytes> keys;
    for (int i = 0; i < 5; ++i) {
        keys.push_back(platform::crypto::p256PublicKey(platform::crypto::p256Generate()));
    }
    return DevicePairingRecord::make(std::move(id), std::move(name), keys[0], keys[1], keys[2],
                                     keys[3], keys[4], pairedAt, 1);
}

// The desktop session over a temporary home whose broker is the real in-process one over
// the same metadata directory, or none at all.
struct Session {
    // Chooses what the compose callback does: inProcess builds a real QuorvaneBroker, none makes
    // it throw. The phones are written to the metadata either way.
    enum class Broker { inProcess, none };

    // An empty environment means the session is launched with no route. The order in the body
    // matters: the application first, then the pins on disk, then the session that reads them.
    explicit Session(Broker broker, LaunchEnvironment environment = {},
                     std::string channel = "development-signed") {
        // Qt widgets can only be made once an application object exists, so this comes before the
        // session builds its window.
        offscreenApplication();
        const std::filesystem::path metadata = home.path() / "metadata";
        // This store is a temporary that only writes the document. The broker composed later opens
        // its own store over the same directory and finds the phones there.
        MetadataStore(metadata).update([this](QuorvaneMetadata& document) {
            const Date paired = Date{} + 1'757'600'000s;
            document.devicePairings = {
                pairing("AAAAAAAA-0000-4000-8000-00000000BEEF", "Tovi's iPhone", paired),
                pairing("AAAAAAAA-0000-4000-8000-00000000CAFE", "Workshop iPad", paired + 3h)};
            // Coded as the broker codes the pins it writes.
            for (auto& pin : document.devicePairings) {
                // Worked out last, once the pin is filled in, and with the very signer the broker
                // is given below. A pin changed after this point, or a broker with another signer,
                // would no longer match its code.
                pin.mac = phoneRecords->mac(pin);
            }
        });
        DesktopSession::Options options;
        options.environment = std::move(environment);
        options.bundle = platform::BundleSettings::fromJSON(
            {{"QuorvaneBuildChannel", channel}, {"QuorvaneAccountServiceOrigin", ""}});
        options.defaultsDirectory = home.path() / "defaults";
        options.metadataDirectory = metadata;
        options.accountStore = std::make_shared<NoAccountStore>();
        options.bus = &bus;
        options.asksForOwnerPassphrase = false;
        options.writeReport = [](const std::string&) {};
        // Captures this Session, so the callback must not be called once the fixture is gone.
        options.composeBroker = [this, broker, metadata]() -> std::shared_ptr<BrokerFacade> {
            // Counted before the choice below, so a composition that throws counts as well. The
            // test without a broker relies on this when it waits for a second attempt.
            ++compositions;
            if (broker == Broker::none) {
                throw std::runtime_error("The broker service is not installed.");
            }
            QuorvaneBroker::Collaborators parts;
            parts.metadata = std::make_shared<MetadataStore>(metadata);
            parts.deviceRecordSigner = phoneRecords;
            return std::make_shared<QuorvaneBroker>(std::move(parts));
        };
        session = std::make_unique<DesktopSession>(std::move(options));
        session->open();
        // Subscribed after open has returned, so a post made while opening is not counted and the
        // count starts from 0 for whatever the test does next.
        bus.subscribe<std::any>(session.get(), pairingName(), [this](const std::any&) { ++pairingPosts; });
    }

    // The length is passed along with the pointer, so the name does not have to end in a null
    // character.
    static QString pairingName() {
        return QString::fromUtf8(WindowRequests::startPairingNotification.data(),
                                 static_cast<qsizetype>(WindowRequests::startPairingNotification.size()));
    }
    // Follows the window pointer without a check, so it is for use only after the constructor has
    // opened the session.
    shell::ContentView& content() const { return *session->window()->content(); }
    // Null when nothing is presented and also when another kind of sheet is, such as the activity
    // sheet or the pairing ceremony, which use the same host.
    pages::SettingsModal* settings() const {
        SheetHost& sheets = content().sheets();
        return sheets.isPresenting() ? dynamic_cast<pages::SettingsModal*>(sheets.currentSheet())
                                     : nullptr;
    }
    // Runs the event loop until the modal stands at the section asked for. Comparing the section
    // matters when the modal is already open on another page, as when a test goes from Devices to
    // Vaults and back.
    pages::SettingsModal& openSettings(SettingsSection section) {
        content().window().openSettings(section);
        EXPECT_TRUE(serveUntil([&] { return settings() && settings()->section() == section; }));
        return *settings();
    }
    // Null unless the Devices page is the one showing and its remote slot holds the pane. A test
    // that leaves the page must therefore ask again after returning.
    pages::RemoteApprovalsSettingsPane* pane() const {
        auto* page = settings() ? dynamic_cast<pages::SettingsDevicesSection*>(settings()->page())
                                : nullptr;
        return page ? dynamic_cast<pages::RemoteApprovalsSettingsPane*>(page->remoteSlot()) : nullptr;
    }
    // The phone names the card lists now; none while it shows no list.
    std::vector<QString> phones() const {
        std::vector<QString> names;
        // The card swaps its content between a list and an empty state, so the type of the content
        // tells which is shown. An empty result can mean no pane, an empty state or a list without
        // rows; emptyTitle helps to tell these apart.
        auto* list = pane() ? dynamic_cast<kit::SettingsFactList*>(pane()->devicesCard()->card()->content())
                            : nullptr;
        if (list != nullptr) {
            for (auto* row : list->rows()) {
                names.push_back(row->labelText()->text());
            }
        }
        return names;
    }
    // Joins title and message with a slash, so a test can match the title alone as a prefix or
    // both parts exactly. Empty while the card shows its list.
    QString emptyTitle() const {
        auto* empty = pane() ? dynamic_cast<kit::SettingsEmptyState*>(pane()->devicesCard()->card()->content())
                             : nullptr;
        return empty ? empty->titleLabel()->text() + QStringLiteral(" / ") + empty->messageLabel()->text() : QString();
    }
    pages::RemotePairingCeremonySheet* ceremonySheet() const {
        SheetHost& sheets = content().sheets();
        return sheets.isPresenting()
                   ? dynamic_cast<pages::RemotePairingCeremonySheet*>(sheets.currentSheet())
                   : nullptr;
    }
    pages::ActivitySheet* activity() const {
        SheetHost& sheets = content().sheets();
        return sheets.isPresenting() ? dynamic_cast<pages::ActivitySheet*>(sheets.currentSheet())
                                     : nullptr;
    }
    // The sheet lying over the settings modal, taken from the modal's own host and not the main
    // window's. The unpair confirmation and the mirroring consent appear here.
    QWidget* settingsSheet() const {
        return settings() && settings()->sheets().isPresenting() ? settings()->sheets().currentSheet()
                                                                 : nullptr;
    }
    // Gives an empty string both when the label is absent and when it has no text.
    QString note() const {
        auto* label = settings() ? qobject_cast<QLabel*>(apptest::findId(settings(), QStringLiteral("devices-message")))
                                 : nullptr;
        return label ? label->text() : QString();
    }

    // Declared first and so destroyed last: the directory stays until the session and its stores
    // are gone.
    testing::TemporaryDirectory home;
    // The paired phones' record signer of this session's broker.
    std::shared_ptr<const DeviceRecordSigner> phoneRecords =
        std::make_shared<DeviceRecordSigner>(platform::asBytes("record-key-of-the-hosts-session"));
    desktop::NotificationBus bus;
    std::atomic<int> compositions{0};
    int pairingPosts = 0;
    // Declared last and so destroyed first: it holds a pointer to bus and a callback into this
    // object, and both must still be alive while it closes.
    std::unique_ptr<DesktopSession> session;
};

TEST(SettingsDevicesHost, ThePhonesCardReadsTheWorkspaceBrokerOnceComposed) {
    Session built(Session::Broker::inProcess);
    built.openSettings(SettingsSection::devices);
    ASSERT_NE(built.pane(), nullptr);
    ASSERT_TRUE(serveUntil([&] { return built.phones().size() == 2; }, 10s)) << built.emptyTitle().toStdString();
    EXPECT_EQ(built.phones(), (std::vector<QString>{QStringLiteral("Tovi's iPhone"),
                                                    QStringLiteral("Workshop iPad")}));
    EXPECT_TRUE(built.pane()->mirroring().hasBroker());

    // Another page and back: the same models read the phones again over the same broker,
    // which is the one every other broker operation of the window uses.
    auto& devices = built.pane()->devices();
    built.openSettings(SettingsSection::vaults);
    built.openSettings(SettingsSection::devices);
    ASSERT_NE(built.pane(), nullptr);
    // Compares addresses, not contents: an equal list of phones from a second model would not do.
    EXPECT_EQ(&built.pane()->devices(), &devices);
    ASSERT_TRUE(serveUntil([&] { return built.phones().size() == 2; }));
    bool locked = false;
    // An operation that has nothing to do with the phones card, run so that another part of the
    // window needs the broker. Its result is ignored; only its completion matters, and a broker of
    // its own would bring the count below to 2.
    built.session->model()->lockGrantSecrets([&](bool) { locked = true; });
    ASSERT_TRUE(serveUntil([&] { return locked; }));
    EXPECT_EQ(built.compositions.load(), 1);
}

TEST(SettingsDevicesHost, WithNoBrokerThePhonesAreNotReadableHereAndTheNextShowingTriesAgain) {
    Session built(Session::Broker::none);
    built.openSettings(SettingsSection::devices);
    ASSERT_TRUE(serveUntil([&] {
        return built.emptyTitle().startsWith(QStringLiteral("Paired phones are not readable here"));
    }));
    EXPECT_FALSE(built.pane()->mirroring().hasBroker());
    // The failure is told in the card alone; the page's message line stays empty.
    EXPECT_EQ(built.note(), QString());
    built.openSettings(SettingsSection::vaults);
    built.openSettings(SettingsSection::devices);
    // The first showing made one failed attempt and this one makes the second, so a failure is not
    // remembered as the final answer.
    ASSERT_TRUE(serveUntil([&] { return built.compositions.load() == 2; }));
}

TEST(SettingsDevicesHost, PairAPhoneIsOfferedOnlyWhereTheRouteShowsTheCeremony) {
    struct Case {
        const char* route;
        const char* channel;
        bool asksForCeremony;
    };
    // The two spaced, capitalised routes differ only in channel: the development build still
    // recognises the text, while the production build offers nothing. The plain devices route is
    // valid but shows no ceremony, so it offers no button either.
    for (const Case& c : {Case{nullptr, "development-signed", false},
                          Case{"devices", "development-signed", false},
                          Case{" Pairing-QR ", "production-signed", false},
                          Case{" Pairing-QR ", "development-signed", true},
                          Case{"pairing-words", "development-signed", true}}) {
        SCOPED_TRACE(c.route ? c.route : "no route");
        LaunchEnvironment environment;
        // With no route the variable is left out of the environment, which is not the same as
        // setting it to an empty value.
        if (c.route != nullptr) {
            environment["QUORVANE_OPEN_REMOTE"] = c.route;
        }
        Session built(Session::Broker::inProcess, environment, c.channel);
        // The ceremony the launch raised is closed first, so the one shown after the
        // button is the button's.
        built.content().endPairingCeremony();
        built.openSettings(SettingsSection::devices);
        ASSERT_NE(built.pane(), nullptr);
        auto* pair = built.pane()->devicesCard()->card()->headerAction();
        if (!c.asksForCeremony) {
            // Nothing here can pair a phone, so nothing offers to.
            EXPECT_TRUE(pair == nullptr || pair->button() == nullptr);
            EXPECT_EQ(built.pairingPosts, 0);
            continue;
        }
        ASSERT_NE(pair, nullptr);
        ASSERT_NE(pair->button(), nullptr);
        apptest::click(pair->button());
        // The settings window makes way for the ceremony the main window raises.
        ASSERT_TRUE(serveUntil([&] { return built.pairingPosts == 1; }));
        // Settings and the ceremony share the main window's sheet host, so settings has to leave
        // before the ceremony can be its current sheet.
        ASSERT_TRUE(serveUntil([&] { return !built.content().window().showSettings(); }));
        ASSERT_TRUE(serveUntil([&] { return built.ceremonySheet() != nullptr; }));
    }
}

TEST(RemoteRouteHosts, EachRouteOpensItsStateAtLaunchOverItsFixtures) {
    using Fixture = RemoteApprovalFixture;
    const std::vector<QString> fixturePhones{QStringLiteral("Tovi's iPhone"),
                                             QStringLiteral("Workshop iPad")};
    struct Case {
        // Polled from before the view exists, so a predicate has to answer false, not fail, while
        // its sheet is absent.
        const char* route;
        std::function<bool(Session&)> shows;
    };
    const std::vector<Case> cases = {
        {"devices", [&](Session& s) { return s.phones() == fixturePhones; }},
        {"devices-empty",
         [](Session& s) { return s.emptyTitle().startsWith(QStringLiteral("No phone is paired")); }},
        {"devices-unavailable",
         [](Session& s) {
             return s.emptyTitle() ==
                    QStringLiteral("Paired phones could not be read / ") +
                        QString::fromUtf8(RemoteFixtureRoutes::unavailableMessage.data());
         }},
        {"unpair",
         [](Session& s) {
             auto* sheet = dynamic_cast<pages::RemoteUnpairConfirmation*>(s.settingsSheet());
             // The sheet alone would not tell which phone it is about, so the pending one is
             // checked against the fixture's first phone.
             return sheet && s.pane()->devices().pendingUnpair() &&
                    s.pane()->devices().pendingUnpair()->phoneDeviceID == Fixture::firstPhoneID;
         }},
        {"consent",
         [](Session& s) {
             return dynamic_cast<pages::RemoteMirroringConsentSheet*>(s.settingsSheet()) != nullptr;
         }},
        {"mirroring",
         [](Session& s) {
             // Consent present with no broker behind the model shows that the setting came from
             // the fixture.
             return s.pane() && s.pane()->mirroring().setting().consent.has_value() &&
                    !s.pane()->mirroring().hasBroker();
         }},
        {"arming",
         [](Session& s) {
             // The prompt is presented by the activity sheet's own host, on top of it, so both the
             // model's prompt and the child sheet are checked.
             return s.activity() && s.activity()->arming().prompt() == Fixture::armingPrompt() &&
                    dynamic_cast<pages::RemoteArmingPromptSheet*>(
                        s.activity()->children().currentSheet()) != nullptr;
         }},
        {"decisions",
         [](Session& s) {
             if (!s.activity()) {
                 return false;
             }
             std::vector<QString> shown;
             for (auto* view : s.activity()->findChildren<QWidget*>(QStringLiteral("decision-outcome"))) {
                 // The search by object name also returns hidden views. Visibility is asked
                 // relative to the activity sheet, so only views hidden within it are left out.
                 if (view->isVisibleTo(s.activity())) {
                     shown.push_back(view->accessibleName());
                 }
             }
             std::vector<QString> expected;
             for (const auto& outcome : Fixture::decisions()) {
                 // Builds a view for each fixture outcome and takes its accessible name, so the
                 // wording is not repeated here. The comparison then covers number, order and
                 // text.
                 expected.push_back(pages::RemoteDecisionOutcomeView(outcome).accessibleName());
             }
             return shown == expected;
         }},
        {"banner",
         [](Session& s) {
             const QString name = QStringLiteral("production-banner-") +
                                  QString::fromStdString(Fixture::grantID().toString());
             return s.activity() && s.activity()->findChild<QWidget*>(name) != nullptr;
         }},
        {"pairing-qr",
         [](Session& s) {
             auto* ceremony = qobject_cast<RemotePairingCeremonyModel*>(s.content().pairingCeremony());
             // The absent sasInputs tell this state from the one the pairing-words route opens,
             // which has them.
             return s.ceremonySheet() && ceremony &&
                    ceremony->payload() == Fixture::pairingPayload() && !ceremony->sasInputs();
         }},
        {"pairing-words",
         [](Session& s) {
             auto* ceremony = qobject_cast<RemotePairingCeremonyModel*>(s.content().pairingCeremony());
             return s.ceremonySheet() && ceremony && ceremony->sasInputs() == Fixture::sasInputs();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        Session built(Session::Broker::none, {{"QUORVANE_OPEN_REMOTE", c.route}});
        EXPECT_TRUE(serveUntil([&] { return c.shows(built); }, 10s));
        // Fixture data never asks the workspace model's broker.
        EXPECT_EQ(built.compositions.load(), 0);
    }
    // A production build has no route: nothing opens, and the ceremony is never raised.
    Session production(Session::Broker::none, {{"QUORVANE_OPEN_REMOTE", "devices"}},
                       "production-signed");
    // The condition is never true, so this just runs the event loop for 300 ms, giving a sheet
    // time to open before its absence is checked.
    serveUntil([] { return false; }, 300ms);
    EXPECT_FALSE(production.content().window().showSettings());
    EXPECT_EQ(production.content().pairingCeremony(), nullptr);
}

TEST(ActivityHost, TheArmingPromptIsAskedOfTheWorkspaceBroker) {
    Session built(Session::Broker::inProcess);
    built.content().window().setShowActivity(true);
    // Kept outside the wait so that the predicate can leave the sheet it found for the lines
    // below.
    pages::ActivitySheet* sheet = nullptr;
    ASSERT_TRUE(serveUntil([&] {
        sheet = dynamic_cast<pages::ActivitySheet*>(built.content().sheets().currentSheet());
        return sheet != nullptr;
    }));
    ASSERT_TRUE(sheet->arming().hasBroker());
    bool done = false;
    // A random id names a grant this new broker cannot be holding, so the request has to end in a
    // refusal.
    sheet->arming().present(UUID::random(), [&] { done = true; });
    ASSERT_TRUE(serveUntil([&] { return done; }));
    // The in-process broker's own refusal of a grant it does not hold, not a sentence of
    // a view that had no broker to ask.
    ASSERT_TRUE(sheet->arming().message());
    EXPECT_TRUE(sheet->arming().messageIsError());
    EXPECT_EQ(built.compositions.load(), 1);
}

TEST(PresenceReadings, CountTheOneDetectorsUnresolvedReadings) {
    offscreenApplication();
    // Shared with the detector's callback, which returns a copy of the current values at each
    // call, so changing a field here changes the next reading.
    auto signals = std::make_shared<RemotePresenceSignals>();
    signals->sessionReadable = true;
    signals->onConsole = true;
    auto detector = std::make_shared<RemoteMacPresenceDetector>(
        120, [signals](bool) { return *signals; });
    const window::RemotePresenceReadings readings(detector);
    EXPECT_EQ(readings.unknownPresenceReadings(), 0u);
    (void)detector->currentPresence();
    EXPECT_EQ(readings.unknownPresenceReadings(), 0u);
    // Only this signal changes; onConsole stays true, so the unreadable session alone makes the
    // next readings unresolved.
    signals->sessionReadable = false;
    (void)detector->currentPresence();
    (void)detector->currentPresence();
    // The readable reading added nothing and the two unreadable ones added one each: every such
    // reading counts, not just the change from readable to unreadable.
    EXPECT_EQ(readings.unknownPresenceReadings(), 2u);
    // One detector for the process, whichever opening of the settings window asks.
    EXPECT_EQ(&window::RemotePresenceReadings::shared()->detector(),
              &window::RemotePresenceReadings::shared()->detector());
}

}  // namespace remote_approval_hosts_tests
}  // namespace quorvane
