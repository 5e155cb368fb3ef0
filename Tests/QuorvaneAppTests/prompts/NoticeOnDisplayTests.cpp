#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneApp/prompts/DialogModule.hpp"
#include "QuorvaneApp/prompts/NativeApproval.hpp"
#include "QuorvaneAppTests/AccessibleDesktop.hpp"
#include "QuorvaneAppTests/InstalledProgram.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/Spawn.hpp"
#include "QuorvaneAppTests/VirtualDisplay.hpp"
#include "QuorvaneAppTests/WindowManager.hpp"
#include "QuorvaneDialogs/dialogs/QtOwnerDialogs.hpp"
#include "QuorvanePlatform/PromptTurn.hpp"
#include "QuorvanePresentationTests/approvals/ApprovalFixtures.hpp"
#include "Support/TemporaryDirectory.hpp"

// The notice that an approved request did not go through, on a real display with a window
// manager, at the smallest screen the window is made for and a common larger one: the
// reason the request stopped reads whole, wrapped, with nothing to scroll, beside the facts
// of what the owner approved. The prompt runs in a process of its own (this binary again,
// on the X11 platform), which writes what it measured and keeps a picture of the screen
// beside the build.
namespace quorvane {
namespace notice_on_display_tests {

using json = nlohmann::json;
using namespace std::chrono_literals;
using namespace approvaltest;

constexpr const char* kRoleVariable = "QUORVANE_NOTICE_ROLE";
constexpr const char* kOutcomeVariable = "QUORVANE_NOTICE_OUTCOME";
constexpr const char* kShotVariable = "QUORVANE_NOTICE_SHOT";
constexpr const char* kNamesVariable = "QUORVANE_NOTICE_NAMES";

// The broker's refusal of a request the owner approved, once it read another value under
// the item than the one it verified.
constexpr std::string_view kReplacedRefusal =
    "The credential read is not the one Quorvane verified for this connection. Nothing was "
    "sent. Open the connection in Quorvane's window and choose Verify again before using it.";

// An agent's read as the broker's records name it, with every row an approval of it has.
ApprovalDetails approvedRead() {
    ApprovalDetails details = plainDetails();
    details.project = "Road";
    details.environment = "Staging";
    details.connection = "road-org deploy token for the staging cluster";
    ApprovalCredential credential;
    credential.provider = "GitHub";
    credential.verified = true;
    credential.accountLogin = "road-user";
    credential.accountID = "583231";
    credential.name = "road-org";
    credential.verifiedAt = fixedTime();
    credential.fingerprint = "5c1f 09ad 7e42 b3c8";
    details.credential = credential;
    return details;
}

// The prompt's half: the notice shown as the service's presenter shows it, measured once
// the window manager has placed it.
TEST(NoticeShown, TheReasonIsMeasuredOnScreen) {
    const char* role = std::getenv(kRoleVariable);
    if (role == nullptr || std::string_view(role) != "notice") {
        GTEST_SKIP() << "one half of NoticeOnDisplay.*, which runs it";
    }
    QtOwnerDialogs& dialogs = QtOwnerDialogs::shared();
    ASSERT_TRUE(dialogs.openApplication("xcb"));
    DialogModule::adopt(dialogs);
    NativeApproval approval{std::nullopt, fixedDates()};
    platform::PromptTurn turn;
    turn.number = 2;
    turn.requestCode = "KQ7-M4T";
    turn.follows = platform::PromptTurn::Follows::itsApproval;
    ApprovalDetails details = approvedRead();
    if (std::string_view(std::getenv(kNamesVariable)) == "longest") {
        // Names an agent wrote, each as long as its row keeps it.
        std::string words;
        while (words.size() < 200) {
            words += "staging cluster deploy ";
        }
        details.project = "Road " + words;
        details.environment = "Staging " + words;
        details.connection = "road-org " + words;
        details.credential->accountLogin = "road-user-" + std::string(54, 'r');
        details.credential->accountID = std::string(64, '5');
        // It follows another request's prompt, which it says first.
        turn.follows = platform::PromptTurn::Follows::anotherRequest;
        details.client = ClientIdentity::enrolled(*UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"),
                                                  "Editor " + words, 1,
                                                  AgentIdentificationStrength::codeSignature);
    }
    bool closed = false;
    approval.presentNotice(details, std::string(kReplacedRefusal), [&] { closed = true; },
                           nullptr, turn);
    PromptDialog* dialog = waitForPrompt(QStringLiteral("quorvane.notice"), 30s);
    ASSERT_NE(dialog, nullptr);
    // Placed and drawn by the window manager.
    serveUntil([] { return false; }, 1500ms);

    json outcome;
    const QRect screen = dialog->screen()->availableGeometry();
    const QRect frame = dialog->frameGeometry();
    outcome["screen"] = {screen.width(), screen.height()};
    outcome["dialog"] = {frame.x(), frame.y(), frame.width(), frame.height()};
    outcome["onScreen"] = screen.contains(frame);
    // The label that holds the reason, wherever the prompt puts it.
    QLabel* reason = nullptr;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->text() == QString::fromUtf8(kReplacedRefusal.data(),
                                               static_cast<qsizetype>(kReplacedRefusal.size()))) {
            reason = label;
        }
    }
    ASSERT_NE(reason, nullptr) << "the reason is shown";
    outcome["reasonVisible"] = reason->isVisible();
    outcome["reasonHeight"] = reason->height();
    outcome["reasonNeeds"] = reason->heightForWidth(reason->width());
    // Within what shows of the prompt: its whole rectangle is inside the dialog and, where it
    // lies in a scrolling area, inside what the area shows with nothing left to scroll.
    const QRect inDialog(reason->mapTo(dialog, QPoint(0, 0)), reason->size());
    outcome["reasonInDialog"] = dialog->rect().contains(inDialog);
    bool scrolls = false;
    bool shownWhole = true;
    for (QWidget* up = reason->parentWidget(); up != nullptr && up != dialog;
         up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up)) {
            scrolls = area->verticalScrollBar()->maximum() > 0;
            const QRect inView(reason->mapTo(area->viewport(), QPoint(0, 0)), reason->size());
            shownWhole = area->viewport()->rect().contains(inView);
        }
    }
    outcome["reasonScrolls"] = scrolls;
    outcome["reasonShownWhole"] = shownWhole;
    const std::filesystem::path shot = std::getenv(kShotVariable);
    dialog->screen()->grabWindow(0).save(QString::fromStdString(shot.string()));
    std::ofstream(std::getenv(kOutcomeVariable)) << outcome.dump(2);
    dialog->reject();
    serveUntil([&] { return closed; }, 10s);
    EXPECT_TRUE(closed);
}

// The test's side: a display of each size with its window manager, and the prompt's half
// run on it.
struct Screen {
    const char* size;
    // "everyday" names, or the "longest" each row keeps.
    const char* names;
};

class NoticeOnDisplay : public ::testing::TestWithParam<Screen> {};

TEST_P(NoticeOnDisplay, TheReasonAnApprovedRequestStoppedForReadsWhole) {
    if (!apptest::desktopToolsInstalled() || !apptest::windowManagerInstalled()) {
        GTEST_SKIP() << apptest::kWindowManagerMissing;
    }
    const std::string size = GetParam().size;
    const std::string names = GetParam().names;
    ::quorvane::testing::TemporaryDirectory directory;
    apptest::VirtualDisplay display(directory.path().string(), size + "x24");
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    apptest::WindowManager manager(display.name());
    ASSERT_TRUE(manager.running()) << "openbox did not take the display";
    const auto shots = std::filesystem::path(QUORVANE_BUILD_DIRECTORY) / "notice";
    std::filesystem::create_directories(shots);
    for (const char* name : {"home", "config", "data", "run"}) {
        std::filesystem::create_directories(directory / name);
    }
    ::chmod((directory / "run").c_str(), 0700);
    apptest::writeText(directory / "lsan.supp", "leak:libfontconfig.so\nleak:libdbus-1.so\n");
    apptest::writeText(directory / "asan.supp", "interceptor_via_lib:libxkbcommon-x11.so\n");
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const auto shot = shots / ("approved-then-refused-" + names + "-" + size + ".png");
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
        std::string(kRoleVariable) + "=notice",
        std::string(kOutcomeVariable) + "=" + (directory / "outcome.json").string(),
        std::string(kShotVariable) + "=" + shot.string(),
        std::string(kNamesVariable) + "=" + names,
    };
    if (const char* undefined = std::getenv("UBSAN_OPTIONS")) {
        environment.push_back(std::string("UBSAN_OPTIONS=") + undefined);
    }
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    const auto log = directory / "notice.log";
    const int output = apptest::openForWriting(log);
    const pid_t shown = apptest::spawn(self, {self.string(), "--gtest_filter=NoticeShown.*"},
                                       environment, -1, output, output);
    ::close(output);
    ASSERT_EQ(apptest::waitFor(shown, 120s), 0) << apptest::readText(log);
    const json outcome = json::parse(apptest::readText(directory / "outcome.json"), nullptr, false);
    ASSERT_TRUE(outcome.is_object()) << apptest::readText(log);
    std::cerr << "screenshot: " << shot.string() << "\n" << outcome.dump(2) << "\n";
    SCOPED_TRACE(outcome.dump(2));
    EXPECT_TRUE(outcome["onScreen"].get<bool>()) << "the notice fits the screen";
    EXPECT_TRUE(outcome["reasonVisible"].get<bool>());
    EXPECT_GE(outcome["reasonHeight"].get<int>(), outcome["reasonNeeds"].get<int>())
        << "every line of the reason has its height";
    EXPECT_TRUE(outcome["reasonInDialog"].get<bool>());
    EXPECT_FALSE(outcome["reasonScrolls"].get<bool>()) << "nothing to scroll to read it";
    EXPECT_TRUE(outcome["reasonShownWhole"].get<bool>());
}

INSTANTIATE_TEST_SUITE_P(Screens, NoticeOnDisplay,
                         ::testing::Values(Screen{"1024x640", "everyday"},
                                           Screen{"1024x640", "longest"},
                                           Screen{"1440x900", "everyday"},
                                           Screen{"1440x900", "longest"}));

}  // namespace notice_on_display_tests
}  // namespace quorvane
