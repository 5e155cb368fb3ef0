#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneWindow/desktop/OtherWindows.hpp"
#include "QuorvaneWindow/shell/GrantSecretLocks.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePresentation/navigation/DeepLinks.hpp"
#include "QuorvanePresentation/development/DevelopmentRoutes.hpp"

namespace quorvane {

namespace desktop {
class NotificationBus;
}
namespace platform {
class LocalStreamListener;
}

class DeviceLinkStates;
class SystemLockEventSource;
class SystemLockSignals;

// Takes the deep links a second launch of the program hands over: a local socket in the
// user's own 0700 runtime directory, made for this user alone (0600), and each
// connection's peer must be this user as well (SO_PEERCRED), else it is closed unread. A
// connection carries one link and a line break; a text over the limit is dropped unread.
// Before a link that carries a device link's state, the launch sends a challenge line,
// which is answered with the answers of the states this window holds (one line, empty
// when it holds none); a challenge that is not 43 base64url characters closes the
// connection. Nothing it receives is logged. The window's event loop watches the sockets: the
// listener needs neither a thread nor the toolkit's network library, which the window
// would otherwise load before its first frame for this alone.
class DeepLinkHandOverServer : public QObject {
    Q_OBJECT
  public:
    enum class Start {
        listening,        // this process now takes the links
        anotherInstance,  // a running instance already listens there
        unavailable,      // no private directory or no socket
    };

    // The answers to a challenge, without the line break.
    using Answer = std::function<std::string(std::string_view challenge)>;
    // Brings the window forward for a launch that asks it to, and calls `answered` once, on
    // the GUI thread, with the line the launch is answered (DeepLinks::forwardShown once the
    // window became the active one, forwardWaits and the prompt that kept it back, or
    // forwardKept).
    using Forward = std::function<void(std::function<void(std::string answer)> answered)>;

    explicit DeepLinkHandOverServer(std::function<void(std::string)> deliver,
                                    QObject* parent = nullptr);
    ~DeepLinkHandOverServer() override;

    // How the connections accepted from now on answer a challenge; absent: with no
    // answer, so no launch hands over a link that carries a state.
    void answerChallengesWith(Answer answer);
    // How the connections accepted from now on answer a launch that asks the window to come
    // forward; absent: that it stays where it is.
    void bringForwardWith(Forward forward);

    // Opens `directory` (creating it 0700; another owner or mode is refused) and listens in
    // it. A socket no process answers on is a stale one and is replaced. Listening again, once
    // the name its socket had is free, replaces the socket it listened on.
    Start listen(const std::filesystem::path& directory,
                 std::string_view name = DeepLinks::handOverSocketName);
    QString socketPath() const;
    // What the name it listens under leads to now: its own socket, nothing (it was removed),
    // or another file (another process's socket, or one left behind); none while it listens
    // nowhere.
    enum class Named { itself, nothing, another };
    std::optional<Named> named() const;

  private:
    void accept();
    std::function<void(std::string)> deliver_;
    Answer answer_;
    Forward forward_;
    std::unique_ptr<platform::LocalStreamListener> listener_;
    // The folder it listens in, and the file its socket was bound as, as they were then: a
    // folder moved away from its path (a symbolic link put in its place, or nothing) leaves
    // the name in it its own, but not the name at the path.
    struct Bound {
        std::filesystem::path folder;
        std::uint64_t folderDevice = 0;
        std::uint64_t folderInode = 0;
        std::uint64_t fileDevice = 0;
        std::uint64_t fileInode = 0;
    };
    Bound bound_;
    QObject* watch_ = nullptr;
};

// The desktop application's delegate: dispatches the deep links to the views that handle
// them, claims the quorvane:// scheme in production builds, keeps the main window's
// minimum and first size, runs the grant-secret lock handlers when the owner leaves the
// machine (screen lock, screen saver, sleep, session switch), and at quit settles the
// clipboard and locks. In a quiet capture launch it keeps the window out of the way and
// writes the capture script's report lines.
//
// Everything runs on the GUI thread; the lock signals arrive on any thread and are moved
// there.
class MainWindowConfigurator : public QObject {
    Q_OBJECT
  public:
    using Clock = std::chrono::steady_clock;

    struct Options {
        LaunchEnvironment environment;
        platform::BundleSettings bundle = platform::BundleSettings::empty();
        // Absent: the window's shared bus.
        desktop::NotificationBus* bus = nullptr;
        // The grant-secret lock handlers registered now, in registration order.
        std::function<std::vector<GrantSecretLocks::Handler>()> lockHandlers;
        // Clears what the program still owns on the clipboard; absent: the process's
        // clipboard leases are settled.
        std::function<void()> settleClipboard;
        // Brings the application forward; absent: the window is raised and activated.
        std::function<void(QWidget* window)> activate;
        // Writes one report line; absent: standard error.
        std::function<void(const std::string& line)> writeReport;
        // Makes this program the scheme's handler (production only); absent: xdg-mime.
        std::function<void()> claimScheme;
        // Absent: the process's lock and sleep signals.
        std::shared_ptr<SystemLockEventSource> lockSource;
        // Absent: the steady clock.
        std::function<Clock::time_point()> now;
        // The link this launch itself was started with (the desktop opened it while no
        // instance ran); dispatched once the launch is done.
        std::optional<std::string> launchLink;
        // The states of the device links the window started, with which the hand-over
        // answers a later launch's challenge; absent: it answers none.
        std::shared_ptr<DeviceLinkStates> linkStates;
        // The name of a Quorvane prompt of another process on screen now (as the service
        // lists what waits); absent or none: no such prompt. It keeps the window where it is
        // only where the dialog of the process holding the turn is in view (below), or where
        // nobody says whose turn it is. This process's own prompts are the dialogs it shows.
        std::function<std::optional<std::string>()> promptOnScreen;
        // Asks the service which process holds the owner's prompt turn now, and calls back on
        // the GUI thread with it (0: nobody, or nobody can say, as where no service keeps the
        // queue): a dialog of that process where the owner sees it is the prompt on screen,
        // whether the service lists it or not (a run's approval). Absent: no dialog of another
        // process counts.
        std::function<void(std::function<void(pid_t)>)> turnHolder;
        // Finds the dialog of a process where the owner sees it, brought above what covers it
        // first, and calls back on the GUI thread; absent: the display's
        // (OtherWindows::whenInView).
        using Found = std::function<void(std::optional<desktop::OtherWindows::Prompt>)>;
        std::function<void(pid_t, Found)> promptInView;
        // Brings `window` forward without the keyboard, restored where minimized, with `own`
        // (this process's own dialogs that are up) above it: right below `prompt` where given,
        // else above every other window. Absent: the display's (OtherWindows::bringBelow,
        // OtherWindows::bringInFront).
        std::function<void(QWidget* window, const std::vector<const QWidget*>& own,
                           const std::optional<desktop::OtherWindows::Prompt>& prompt)>
            bringBelow;
        int quietIntervalMilliseconds = 500;
        std::chrono::milliseconds quitLockTimeout{2000};
    };

    static constexpr const char* desktopEntryName = "quorvane.desktop";
    static constexpr const char* schemeMimeType = "x-scheme-handler/quorvane";

    explicit MainWindowConfigurator(Options options, QObject* parent = nullptr);
    ~MainWindowConfigurator() override;

    // The launch: claim the scheme (production), configure the main window, start the lock
    // signals, watch windows becoming active, and in a quiet launch start the report. The
    // launch's own link is dispatched then, or, where the main window has not shown yet, as
    // it first shows (its pages take a link only while they show); that first show brings
    // the window forward, not the link.
    void launch();
    // One delivered deep link's text: its page is opened, and where its kind brings the
    // window forward, it comes forward unless another process's Quorvane prompt is up (as
    // bringForward finds one); then it comes up right below that prompt, restored where it
    // was minimized, with this process's own dialogs between the two, and the keyboard stays
    // where it is. This process's own dialog alone stays above the window, as its own.
    void handleURL(std::string_view text);
    // A later launch with no link asks for the window: it is shown, raised and asked to the
    // front as the owner's own request (moved to the workspace on screen first), and
    // `answered` hears whether it became the active window within
    // DeepLinks::forwardMilliseconds. Where a Quorvane prompt is up, the window comes forward
    // right below it instead (restored where minimized, on the workspace on screen, this
    // process's own dialogs between the two), the keyboard left where it is, and the prompt
    // is named in the answer: a dialog of the process the service says holds the owner's
    // prompt turn where the owner sees it (raised above the others where it lies under them),
    // by the name the service lists it under where it lists it, or else this process's own
    // dialog, above the window. A dialog of any other process counts for nothing, whatever it
    // calls itself, and so does one the owner cannot see. A quiet launch keeps out of the way
    // and answers at once that it did not come forward.
    void bringForward(std::function<void(std::string answer)> answered);
    // The dialog of the process the service says holds the owner's prompt turn (never this
    // one), where the owner sees it, brought above what covers it first: the one test of a
    // prompt up that a start, a link and this window's own first dialog go by. `told` hears
    // it on the GUI thread (none: no such dialog is up, or this went meanwhile).
    void findTurnHoldersPrompt(std::function<void(std::optional<desktop::OtherWindows::Prompt>)> told);
    // The name a dialog's title gives a prompt the launch hears of: one bounded line.
    static std::string promptName(std::string_view title);
    // Takes the links later launches hand over, at the socket in `directory`, from now on;
    // answers how the listening went (another instance there: this one should give way).
    DeepLinkHandOverServer::Start listenForHandOver(const std::filesystem::path& directory);
    // What the link socket's name leads to now (DeepLinkHandOverServer::named).
    std::optional<DeepLinkHandOverServer::Named> handOverNamed() const;
    // While this window opened beside another process that holds the link socket, it also
    // listens at DeepLinks::besideSocketName in `directory`, answering a later launch that
    // asks it to come forward as the link socket does; until it stops, once it holds the link
    // socket itself. Another process that holds that name keeps it from listening there
    // (anotherInstance) until it is free again and this is asked again.
    DeepLinkHandOverServer::Start listenBeside(const std::filesystem::path& directory);
    void stopListeningBeside();
    // What the name it listens under beside the holder leads to now; none while it listens
    // nowhere there.
    std::optional<DeepLinkHandOverServer::Named> besideNamed() const;
    // Settles the clipboard, then runs the lock handlers and waits for them at most the
    // quit timeout.
    void quit();
    // The main-window configuration: minimum size, the quiet window's manners, the first
    // size.
    void configure();
    // What a lock signal does: every lock handler, one after another, results ignored.
    void runLockHandlers();

    // The first top-level window of the application that is a main window; none yet when
    // no such window exists.
    QWidget* mainWindow() const;
    bool quiet() const { return quiet_; }
    bool configured() const { return configured_; }
    bool everBecameKey() const { return everBecameKey_; }
    int quietReports() const;

    // The claim command of a production build.
    static QStringList claimArguments();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // A Quorvane prompt that is up, which the window stays below.
    struct PromptUp {
        // Its name, one bounded line.
        std::string name;
        // This process's own dialog, which stays above the window, and no other's is up.
        bool own = false;
        // The dialog of another process that shows it, where the display shows one.
        std::optional<desktop::OtherWindows::Prompt> dialog;
    };
    // The name of this process's own dialog that is up; none.
    std::optional<std::string> ownPrompt() const;
    // This process's own dialogs that are up (its first passphrase, its prompts), oldest
    // first.
    std::vector<const QWidget*> ownDialogs() const;
    // Brings the window forward below the prompt that is up, as bringForward does.
    void comeBelow(const PromptUp& up);
    // Finds the prompt that is up, as bringForward counts one, and tells it to `told` on the
    // GUI thread (none: no prompt is up, or this went meanwhile).
    void findPromptUp(std::function<void(std::optional<PromptUp>)> told);
    // Posts the link's notification, and brings the window forward where the link's kind
    // does and `bringsForward`.
    void dispatch(std::string_view text, bool bringsForward);
    // Brings the window forward for a link, unless another process's prompt is up.
    void forwardForALink();
    void dispatchLaunchLink();
    void reportTick();
    // Brings the main window forward for a launch that asked for it, no prompt keeping it.
    void comeForward(std::function<void(std::string answer)> answered);
    // Shows, raises and activates `window` (or runs the activate option).
    void activate(QWidget* window);
    void restoreMinimum(QWidget* window);
    // What the screen's free area leaves for the window without its frame.
    static std::optional<WindowSize> roomOnScreen(const QWidget* window);
    // Brings a frame that leaves the screen's free area back inside it.
    void keepFrameOnScreen(QWidget* window);

    Options options_;
    bool quiet_ = false;
    bool configured_ = false;
    bool everBecameKey_ = false;
    bool frameKept_ = false;
    // The launch's own link waits for the main window's first show.
    bool launchLinkWaits_ = false;
    DeepLinkActivation activation_;
    QuietReport::Ticks reports_;
    QPointer<QTimer> quietTimer_;
    mutable QPointer<QWidget> mainWindow_;
    std::unique_ptr<SystemLockSignals> lockSignals_;
    DeepLinkHandOverServer* handOver_ = nullptr;
    DeepLinkHandOverServer* beside_ = nullptr;
    // Makes a server that hands what it takes to this window.
    DeepLinkHandOverServer* makeHandOverServer();
};

}  // namespace quorvane
