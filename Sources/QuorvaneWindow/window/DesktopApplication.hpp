#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneWindow/shell/MainWindowConfigurator.hpp"
#include "QuorvaneWindow/window/LinkSocketWatch.hpp"
#include "QuorvaneWindow/window/MainWindow.hpp"
#include "QuorvaneWindow/window/PromptAtStart.hpp"
#include "QuorvaneWindow/workspace/ClientEnrollmentModel.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePresentation/development/DevelopmentRoutes.hpp"
#include "QuorvanePresentation/projections/WindowPlaceNotice.hpp"

namespace quorvane {

class AccountHTTPTransport;
class AccountSecureStore;
class AccountSettingsModel;
class DeviceAccount;
class DeviceLinkStates;
class MetadataStore;
class ServicesNavigation;
class SystemLockEventSource;

namespace desktop {
class Defaults;
class NotificationBus;
}  // namespace desktop

namespace platform {
class OwnerKeyring;
}

// Everything the desktop window is made of, in the window's process: the defaults, the
// metadata store, the workspace model and its services, the services navigation, the
// account model, the sign-in gate, the main window and the application delegate. Made in
// two steps so that a launch that finds another instance gives way before any of the
// window exists: the delegate first, the rest once this launch knows it is the one.
//
// Confined to the GUI thread; needs the application object.
class DesktopSession : public QObject {
    Q_OBJECT

  public:
    // The development switch that has the window say on standard error what it posted for
    // a deep link, when it brought itself forward, the size it first opened at, what the
    // sign-in gate shows and says, when it came to rest, when its pages read their relative
    // times again and when it came up below a prompt; never in a production build. No link is ever
    // written, only the notification's name.
    static constexpr std::string_view reportVariable = "QUORVANE_WINDOW_REPORT";
    static constexpr std::string_view reportPrefix = "Quorvane window: ";
    // The report of a moment the pages read their relative times again, followed by that
    // moment in milliseconds of the monotonic clock.
    static constexpr std::string_view timeWordsReport = "time words read again at ";
    // The report of a window that came up below a prompt on screen, once it asked to be
    // stacked there.
    static constexpr std::string_view stackedBelowAPromptReport = "stacked below a prompt";
    // Where the first passphrase dialog went as it opened.
    static constexpr std::string_view passphraseBelowAPromptReport = "first passphrase below a prompt";
    static constexpr std::string_view passphraseInFrontReport = "first passphrase in front";

    struct Options {
        LaunchEnvironment environment;
        platform::BundleSettings bundle = platform::BundleSettings::empty();
        std::filesystem::path defaultsDirectory;
        std::filesystem::path metadataDirectory;
        // The link this launch was started with.
        std::optional<std::string> launchLink;
        // The account service's transport and the device records' store; absent: the
        // production ones.
        std::shared_ptr<AccountHTTPTransport> accountTransport;
        std::shared_ptr<AccountSecureStore> accountStore;
        // Absent: the window's shared bus.
        desktop::NotificationBus* bus = nullptr;
        // Absent: the process's lock and sleep signals.
        std::shared_ptr<SystemLockEventSource> lockSource;
        // Absent: the window's broker by the one placement rule, with its prompts.
        WorkspaceBrokerComposer composeBroker;
        // The owner's keyring the first passphrase is asked for; absent: the process
        // keychain's. Asked only when `asksForOwnerPassphrase`.
        std::shared_ptr<platform::OwnerKeyring> keyring;
        bool asksForOwnerPassphrase = true;
        // Closes what a crashed run left pending in the receipt log, once, off the GUI
        // thread; absent: nothing is recovered.
        std::function<void()> recoverReceipts;
        // Writes one development report line; absent: standard error.
        std::function<void(const std::string& line)> writeReport;
        // Connects to the session bus only once the first frame is on the display, and
        // then offers the menu to a global menu: for a session that names no bus, where
        // connecting starts one (a fork of this process). The process's options ask it
        // on a display that names no bus.
        bool sessionBusAfterFirstFrame = false;
    };

    // Whether `environment` names a session bus the toolkit reaches without starting one:
    // DBUS_SESSION_BUS_ADDRESS, or the bus socket in XDG_RUNTIME_DIR.
    static bool sessionBusNamed(const LaunchEnvironment& environment);

    // The options of this process: its environment, bundle settings, the platform's
    // directories and the link among `arguments`.
    static Options processOptions(const std::vector<std::string>& arguments);

    explicit DesktopSession(Options options, QObject* parent = nullptr);
    ~DesktopSession() override;

    // Listens for the links later launches hand over, in the private runtime directory.
    // `anotherInstance` means this launch should hand its link over and end.
    DeepLinkHandOverServer::Start listenForHandOver();
    // This launch opens its window although `holder` holds the link socket (it brought no
    // window forward): the window names it, and takes the socket once it has ended.
    void openBeside(LinkHolder holder);
    // Where the window's link socket lies; none where it has none.
    std::optional<std::filesystem::path> handOverDirectory() const;

    // Makes the window and everything it shows, configures and shows it, and starts the
    // launch work: the delegate's launch (the launch link included), the owner passphrase
    // when none is set, and the receipt recovery. Once.
    void open();

    MainWindowConfigurator& configurator() const { return *configurator_; }
    desktop::Defaults& defaults() const { return *defaults_; }
    // Null before `open`.
    MainWindow* window() const { return window_; }
    WorkspaceModel* model() const { return model_.get(); }
    AccountSettingsModel* account() const { return account_.get(); }
    ServicesNavigation* navigation() const { return nav_.get(); }
    const DevelopmentRoutes& routes() const { return *routes_; }
    bool reports() const { return reports_; }

    // The grant-secret lock handlers registered now, in registration order.
    static std::vector<GrantSecretLocks::Handler> lockHandlers();
    // Runs every lock handler once, in order, results ignored.
    static void lockGrantSecrets();
    // Stealth mode switched by the owner: stored, applied to the windows, and when on the
    // grant secrets are locked.
    void setStealth(bool on);

    // Runs `work` on the GUI thread once the window's first frame has reached the display
    // (on the next turn of the loop when it already has, or when no window is open), so
    // launch work the first frame does not show never holds that frame up. A window that
    // never paints does not keep the work back: it runs after `firstPaintPatience` anyway.
    static constexpr int firstPaintPatience = 2000;
    void afterFirstPaint(std::function<void()> work);

    // How long the window's first show waits for the service to say whose prompt is on
    // screen, beyond the time its content took to build (the answer is there by then, but
    // for a service that is slow to answer, whose answer then still moves the window below
    // the prompt once its first frame is out).
    static constexpr std::chrono::milliseconds promptAnswerPatience{300};

  private:
    void report(const std::string& text) const;
    // Shows the window for the first time: below a prompt on screen and without the
    // keyboard where there is one, else in front, asking for the keyboard once its first
    // frame is out unless the owner moved on meanwhile.
    void showFirst();
    // Reports "at rest" once the window's own motion has ended (see the definition).
    void reportAtRest();
    void askForOwnerPassphrase();
    // The watch that keeps the link socket the window's own, made on first use.
    LinkSocketWatch* linkSocketWatch();

    Options options_;
    bool reports_ = false;
    std::unique_ptr<DevelopmentRoutes> routes_;
    std::unique_ptr<desktop::Defaults> defaults_;
    MainWindowConfigurator* configurator_ = nullptr;
    std::shared_ptr<MetadataStore> store_;
    // The account the window's models and its sign-in gate use.
    std::shared_ptr<DeviceAccount> accountClient_;
    std::unique_ptr<WorkspaceModel> model_;
    std::unique_ptr<ServicesNavigation> nav_;
    std::unique_ptr<AccountSettingsModel> account_;
    // The states of the device links the gate starts, which the hand-over answers with.
    std::shared_ptr<DeviceLinkStates> linkStates_;
    QPointer<MainWindow> window_;
    bool opened_ = false;
    // The launch's recovery of the receipts a crashed run left open is under way.
    bool recovering_ = false;
    // Who holds the link socket in this window's stead (the watch's word), and the watch that
    // takes the socket once it has ended.
    std::optional<LinkHolder> holder_;
    LinkSocketWatch* linkWatch_ = nullptr;
    // The same of the socket this window listens at beside that holder, while it stands
    // beside one: whatever holds it there keeps later starts from asking this window there.
    std::optional<LinkHolder> besideHolder_;
    LinkSocketWatch* besideWatch_ = nullptr;
    // Stops listening beside, and watching there, once nobody holds the link socket.
    void stopStandingBeside();
    // Whose prompt is on screen as the window starts; asked as it opens (none in a quiet
    // launch).
    std::unique_ptr<window::PromptAtStart> promptAtStart_;
};

// The desktop launch in the window's process: the application object on the display the
// environment names, the owner's dialogs and clipboard, the keychain's placement and
// prompt, the fonts, and the session until the application quits (a termination or
// interrupt signal quits it as the window's own Quit does). Answers the exit status.
struct DesktopApplication {
    DesktopApplication() = delete;

    static int run(int argc, char** argv);

    // What `run` calls, once it has connected to the display and before anything of the
    // window may use fonts, to wait for the font configuration the executable began to load
    // beside the module's load (WindowModule::fontConfigurationEntryPoint); null for none.
    static void waitForFontConfigurationWith(void (*wait)());

    // The built-in self-checks in the window's process: an application object on the
    // offscreen platform (the checks draw nothing on a screen, so they run where no
    // display is), the window's look, and the runner over every suite of this build on
    // this (main) thread's loop. Answers the runner's status: 0 when every suite passed.
    static int runSelfTests();

    // The window's look whatever the desktop's theme; the self-checks measure under it.
    static void applyWindowLook();

    // The argument vector the application object is made with: the program's name and the
    // platforms to try, never the process's own arguments. Lives until the next call;
    // `count` is where the application object reads its length from for its whole life.
    static char** qtArguments(std::string platforms, int& count);
};

}  // namespace quorvane
