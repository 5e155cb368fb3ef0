#include <gtest/gtest.h>

#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneAppTests/AccessibleDesktop.hpp"
#include "QuorvaneAppTests/InstalledProgram.hpp"
#include "QuorvaneAppTests/Spawn.hpp"
#include "QuorvaneAppTests/VirtualDisplay.hpp"
#include "QuorvaneAppTests/WindowManager.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvaneDialogs/look/OwnerLook.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/LocalDates.hpp"
#include "QuorvanePresentation/content/services/ServicesLandingContent.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"
#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/desktop/UrlOpener.hpp"
#include "QuorvaneWindow/kit/WindowStyle.hpp"
#include "QuorvaneWindow/pages/services/ServicesLandingView.hpp"
#include "QuorvaneWindow/workspace/ServicesNavigation.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "Support/TemporaryDirectory.hpp"

// A verification's age, set by the test's clock, on a real display of 1024 x 640 with a
// window manager: the connection's page, the Services reminders and the broker that takes
// an agent's request all say the same thing at each age, just made, at 14:59 and at 15:01,
// and after a check that failed. The pages and their model run in a process of their own
// (this binary again, on the X11 platform), over a broker in that process whose clock is
// the test's; it writes what each showed and what the broker answered, and keeps a picture
// of each screen beside the build. A row an agent writes under a look-alike name is named
// among them as one the service never verified, beside the connection it reads like.
namespace quorvane {
namespace verification_age_on_display_tests {

using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kRoleVariable = "QUORVANE_VERIFICATION_AGE_ROLE";
constexpr const char* kOutcomeVariable = "QUORVANE_VERIFICATION_AGE_OUTCOME";
constexpr const char* kShotsVariable = "QUORVANE_VERIFICATION_AGE_SHOTS";

// GitHub as a verification finds it, at the test's clock; or refusing the token.
class Verifier final : public ConnectionVerifier {
  public:
    explicit Verifier(std::shared_ptr<platform::ManualClock> clock) : clock_(std::move(clock)) {}
    bool refuses = false;

    ConnectionVerification verify(const Connection& connection, const VaultItem& item,
                                  const VaultSecret&) override {
        if (refuses) {
            throw QuorvaneError::authenticationFailed();
        }
        ConnectionVerification verification;
        verification.credentialVersion = *item.credentialVersion;
        verification.keychainAccount = item.keychainAccount;
        verification.providerContractRevision =
            ConnectionVerification::contractRevision(connection.provider);
        verification.verifiedAt = clock_->now();
        verification.principalID = "583231";
        verification.principalLabel = "road-user";
        verification.scopeStatus = ScopeStatus::known;
        verification.capabilities = {Operation::githubRateLimit};
        return verification;
    }

  private:
    std::shared_ptr<platform::ManualClock> clock_;
};

// The texts of the visible labels and buttons below `root`.
std::vector<std::string> labelsOf(QWidget* root) {
    std::vector<std::string> texts;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(root)) {
            continue;
        }
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            text = button->text();
        }
        if (!text.isEmpty()) {
            texts.push_back(text.toStdString());
        }
    }
    return texts;
}

std::string textOf(QWidget* root, const char* id) {
    auto* label = qobject_cast<QLabel*>(apptest::findId(root, QString::fromLatin1(id)));
    return label != nullptr ? label->text().toStdString() : std::string();
}

bool isRole(const char* role) {
    const char* value = std::getenv(kRoleVariable);
    return value != nullptr && std::string_view(value) == role;
}

// The pages' half: the Services area over a model and a broker of this process, the
// clock moved to each age in turn.
TEST(VerificationAgeShown, OnEachAgeThePagesAndTheBrokerAreRead) {
    if (!isRole("pages")) {
        GTEST_SKIP() << "one half of VerificationAgeOnDisplay.*, which runs it";
    }
    static int count = 1;
    static char name[] = "QuorvaneAppTests";
    static char* words[] = {name, nullptr};
    // Never destroyed: widgets live until the process ends.
    [[maybe_unused]] static QApplication* application = new QApplication(count, words);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    look::apply(new kit::WindowStyle);
    const std::filesystem::path shots = std::getenv(kShotsVariable);

    brokertest::BrokerWorld world;
    world.recordsSeededVerifications = false;
    auto verifier = std::make_shared<Verifier>(world.clock);
    world.compose = [verifier](QuorvaneBroker::Collaborators& parts) {
        parts.verifier = verifier;
        parts.verificationProbe = [](Provider provider) {
            return ServiceCatalog::current().verificationProbe(provider);
        };
    };
    // The owner denies what is asked: a request the broker takes reaches the prompt only.
    world.answer = [](const ApprovalDetails&) { return false; };
    world.changeWorld([](QuorvaneMetadata& document) {
        document.connections[0].label = "road-org";
        document.projects[0].name = "Road";
        document.environments[0].name = "Staging";
    });
    const std::shared_ptr<QuorvaneBroker> broker = world.broker();

    ::quorvane::testing::TemporaryDirectory directory;
    desktop::Background background{1};
    WorkspaceServices services;
    services.background = &background;
    services.composeBroker = [broker]() -> std::shared_ptr<BrokerFacade> { return broker; };
    WorkspaceModel model(world.store, false, services);
    bool loaded = false;
    model.refresh([&] { loaded = true; });
    ASSERT_TRUE(apptest::waitUntil([&] { return loaded; }));
    desktop::Defaults defaults(directory / "defaults");
    desktop::NotificationBus bus;
    ServicesNavigation nav;
    desktop::RecordingUrlOpener opener;

    QWidget window;
    window.setWindowTitle(QStringLiteral("Quorvane"));
    window.resize(1024, 640);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    pages::ServicesLandingView::Inputs inputs;
    inputs.model = &model;
    inputs.nav = &nav;
    inputs.defaults = &defaults;
    inputs.bus = &bus;
    inputs.opener = &opener;
    inputs.accountPage = std::nullopt;
    inputs.shellSize = {1024, 640};
    inputs.routes = DevelopmentRoutes([] { return LaunchEnvironment{}; },
                                      platform::BundleSettings::empty());
    inputs.connectPanel = [](const ConnectPanelRequest&, WorkspaceModel&, WindowSize,
                             ConnectPanelCallbacks) -> QWidget* { return new QWidget; };
    inputs.now = [clock = world.clock] { return clock->now(); };
    auto* page = new pages::ServicesLandingView(std::move(inputs), &window);
    column->addWidget(page);
    window.show();
    const auto settle = [] { apptest::waitUntil([] { return false; }, 300ms); };
    settle();

    // The owner verifies the connection on its page: the service's record is made now.
    const Connection shown = model.state().connections.at(0);
    bool verified = false;
    model.verifyConnection(shown, [&](std::exception_ptr) { verified = true; });
    ASSERT_TRUE(apptest::waitUntil([&] { return verified; }));
    ASSERT_TRUE(apptest::waitUntil([&] { return model.recordedVerifications().has_value(); }));
    const Date verifiedAt = world.clock->now();
    const CatalogProvider github = *ServiceCatalog::current().provider("github");

    json outcome = json::array();
    const auto read = [&](const std::string& age) {
        model.verificationTimesPassed();
        nav.setDetail(std::nullopt);
        nav.go(ServicesDestination::landing());
        settle();
        json seen;
        seen["age"] = age;
        seen["attention"] = textOf(page, "reminders-failing");
        seen["landing"] = labelsOf(page);
        QScreen* screen = QGuiApplication::primaryScreen();
        screen->grabWindow(0).save(QString::fromStdString((shots / ("services-" + age + ".png")).string()));
        nav.setDetail(github);
        settle();
        seen["page"] = textOf(page, "connected-agent-use");
        seen["line"] = textOf(page, "connected-line");
        seen["provider"] = labelsOf(page);
        screen->grabWindow(0).save(QString::fromStdString((shots / ("github-" + age + ".png")).string()));
        // An agent's read through the binding, without a grant, and what of it the
        // Activity sheet would list.
        const std::size_t asked = world.approvals.size();
        const std::size_t recorded = world.audit->events().size();
        try {
            broker->execute(world.request());
            seen["broker"] = "ran";
        } catch (const QuorvaneError& error) {
            seen["broker"] = world.approvals.size() > asked ? "asked the owner"
                                                            : error.errorDescription();
        }
        seen["recorded"] = world.audit->events().size() - recorded;
        outcome.push_back(seen);
    };
    read("just-made");
    // An agent of the owner's user writes a row of a new id named road_org: the reminder
    // says the service never verified it and names the verified connection it reads like,
    // by the service's record. The row gone again, the owner's connection is as it was.
    const auto reloaded = [&] {
        loaded = false;
        model.refresh([&] { loaded = true; });
        return apptest::waitUntil([&] { return loaded; });
    };
    world.changeWorld([](QuorvaneMetadata& document) {
        Connection row = document.connections[0];
        row.id = brokertest::fixedID(50);
        row.label = "road_org";
        document.connections.push_back(row);
    });
    ASSERT_TRUE(reloaded());
    read("look-alike");
    outcome.back()["verifiedAtShown"] =
        platform::localMoment(verifiedAt, platform::LocalDatePart::mediumDateAndShortTime);
    world.changeWorld([](QuorvaneMetadata& document) { document.connections.pop_back(); });
    ASSERT_TRUE(reloaded());
    world.clock->setNow(verifiedAt + 14min + 59s);
    read("14-59");
    world.clock->setNow(verifiedAt + 15min + 1s);
    read("15-01");
    // An agent of the owner's user rewrites the document to say it was verified just now:
    // the minutes count from the broker's own record, so nothing changes.
    world.changeWorld([&](QuorvaneMetadata& document) {
        document.connections[0].verification->verifiedAt = world.clock->now();
        document.connections[0].lastVerifiedAt = world.clock->now();
    });
    loaded = false;
    model.refresh([&] { loaded = true; });
    ASSERT_TRUE(apptest::waitUntil([&] { return loaded; }));
    read("15-01-rewritten");
    // Verify again, which the provider now refuses.
    verifier->refuses = true;
    verified = false;
    model.verifyConnection(model.state().connections.at(0),
                           [&](std::exception_ptr) { verified = true; });
    ASSERT_TRUE(apptest::waitUntil([&] { return verified; }));
    read("failed-recheck");
    std::ofstream(std::getenv(kOutcomeVariable)) << outcome.dump(2);
}

// The test's side: the display with its window manager, and the pages' half run on it.
TEST(VerificationAgeOnDisplay, ThePageTheRemindersAndTheBrokerAgreeAtEachAge) {
    if (!apptest::desktopToolsInstalled() || !apptest::windowManagerInstalled()) {
        GTEST_SKIP() << apptest::kDesktopToolsMissing;
    }
    ::quorvane::testing::TemporaryDirectory directory;
    apptest::VirtualDisplay display(directory.path().string(), "1024x640x24");
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    apptest::WindowManager manager(display.name());
    ASSERT_TRUE(manager.running()) << "openbox did not take the display";
    const auto shots = std::filesystem::path(QUORVANE_BUILD_DIRECTORY) / "verification-age";
    std::filesystem::create_directories(shots);
    for (const char* name : {"home", "config", "data", "run"}) {
        std::filesystem::create_directories(directory / name);
    }
    ::chmod((directory / "run").c_str(), 0700);
    apptest::writeText(directory / "lsan.supp", "leak:libfontconfig.so\nleak:libdbus-1.so\n");
    apptest::writeText(directory / "asan.supp", "interceptor_via_lib:libxkbcommon-x11.so\n");
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> environment = {
        "DISPLAY=" + display.name(),
        std::string("DBUS_SESSION_BUS_ADDRESS=") + apptest::kNoSessionBus,
        "QT_QPA_PLATFORM=xcb",
        "HOME=" + (directory / "home").string(),
        "XDG_CONFIG_HOME=" + (directory / "config").string(),
        "XDG_DATA_HOME=" + (directory / "data").string(),
        "XDG_RUNTIME_DIR=" + (directory / "run").string(),
        "PATH=/usr/bin:/bin",
        "LANG=C.UTF-8",
        "TZ=UTC",
        "LSAN_OPTIONS=suppressions=" + (directory / "lsan.supp").string() + ":print_suppressions=0",
        "ASAN_OPTIONS=" +
            (sanitizer != nullptr && *sanitizer != '\0' ? std::string(sanitizer) + ":" : std::string()) +
            "suppressions=" + (directory / "asan.supp").string(),
        std::string(kRoleVariable) + "=pages",
        std::string(kOutcomeVariable) + "=" + (directory / "outcome.json").string(),
        std::string(kShotsVariable) + "=" + shots.string(),
    };
    if (const char* undefined = std::getenv("UBSAN_OPTIONS")) {
        environment.push_back(std::string("UBSAN_OPTIONS=") + undefined);
    }
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    const auto log = directory / "pages.log";
    const int output = apptest::openForWriting(log);
    const pid_t pages = apptest::spawn(
        self, {self.string(), "--gtest_filter=VerificationAgeShown.*"}, environment, -1, output, output);
    ::close(output);
    ASSERT_EQ(apptest::waitFor(pages, 300s), 0) << apptest::readText(log);
    const json outcome = json::parse(apptest::readText(directory / "outcome.json"), nullptr, false);
    ASSERT_TRUE(outcome.is_array() && outcome.size() == 6) << apptest::readText(log);

    const std::string allSet(ServicesLandingContent::allSetSentence);
    const auto listed = [](const json& labels, const std::string& text) {
        for (const auto& label : labels) {
            if (label.get<std::string>() == text) {
                return true;
            }
        }
        return false;
    };
    const std::string refusal =
        "This connection lacks current server verification for github.rate_limit. Verify it "
        "before using the binding.";
    std::string lineAt1501;
    for (const json& seen : outcome) {
        SCOPED_TRACE(seen.dump(2));
        const std::string age = seen["age"];
        const std::string page = seen["page"];
        const std::string attention = seen["attention"];
        if (age == "look-alike") {
            EXPECT_EQ(attention,
                      "road_org needs attention: Quorvane never verified this connection. Verify "
                      "it before agents can use it. Its name reads like \u201Croad-org\u201D, a "
                      "connection Quorvane verified " +
                          seen["verifiedAtShown"].get<std::string>() + ".");
            EXPECT_TRUE(listed(seen["landing"], "Verify"));
            EXPECT_EQ(seen["broker"], "asked the owner");
            EXPECT_EQ(seen["recorded"], 1);
        } else if (age == "just-made" || age == "14-59") {
            // Agents can use it: the page says until when, nothing needs attention, and the
            // broker takes the request to the owner.
            EXPECT_EQ(page.rfind("Agents' requests without a grant can use it until ", 0), 0u);
            EXPECT_TRUE(attention.empty());
            EXPECT_TRUE(listed(seen["landing"], allSet));
            EXPECT_TRUE(listed(seen["provider"], "Verified"));
            EXPECT_EQ(seen["broker"], "asked the owner");
            // The owner's answer is recorded.
            EXPECT_EQ(seen["recorded"], 1);
        } else if (age == "15-01" || age == "15-01-rewritten") {
            // Past its fifteen minutes: the page and the reminders say agents are refused and
            // to verify again, and the broker refuses before any prompt.
            EXPECT_EQ(page.rfind("Agents' requests without a grant are refused since ", 0), 0u);
            EXPECT_EQ(attention, "road-org needs attention: agents' requests without a grant are "
                                 "refused until you verify it again.");
            EXPECT_TRUE(listed(seen["landing"], "Verify again"));
            EXPECT_TRUE(listed(seen["provider"], "Needs a fresh verification"));
            EXPECT_EQ(seen["broker"], refusal);
            // The line over the page gives the time the broker recorded, not the document's.
            if (age == "15-01") {
                lineAt1501 = seen["line"];
            } else {
                EXPECT_EQ(seen["line"], lineAt1501);
            }
            // Refused before it reached the owner, it leaves no record, as the empty
            // Activity sheet says.
            EXPECT_EQ(seen["recorded"], 0);
        } else {
            EXPECT_EQ(page, "Agents' requests through it are refused: its last verification failed.");
            EXPECT_EQ(attention, "road-org needs attention: its last verification failed.");
            EXPECT_TRUE(listed(seen["landing"], "Reconnect"));
            EXPECT_EQ(seen["broker"], refusal);
            EXPECT_EQ(seen["recorded"], 0);
        }
    }
    for (const char* age :
         {"just-made", "look-alike", "14-59", "15-01", "15-01-rewritten", "failed-recheck"}) {
        for (const char* screen : {"services-", "github-"}) {
            const auto file = shots / (std::string(screen) + age + ".png");
            EXPECT_TRUE(std::filesystem::exists(file)) << file;
            std::cerr << "screenshot: " << file.string() << "\n";
        }
    }
}

}  // namespace verification_age_on_display_tests
}  // namespace quorvane
