#include "QuorvaneWindow/shell/MainWindowConfigurator.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMainWindow>
#include <QProcess>
#include <QScreen>
#include <QSocketNotifier>
#include <QWindow>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/desktop/OtherWindows.hpp"
#include "QuorvaneCore/disclosure/ClipboardLease.hpp"
#include "QuorvaneCore/vaultstore/SystemLockSignals.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/account/DeviceLinkStates.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"

namespace quorvane {

namespace main_window_configurator {

}  // namespace main_window_configurator

// --- The hand-over of deep links ---------------------------------------------------------

namespace main_window_configurator {

// One handed-over connection: read as its bytes come, without blocking the loop, until
// its line ends, it ends, or it passes the limit. A first line that is a challenge is
// answered, and the link line follows it.
class HandOverConnection : public QObject {
  public:
    HandOverConnection(int fd, std::function<void(std::string)> deliver,
                       DeepLinkHandOverServer::Answer answer,
                       DeepLinkHandOverServer::Forward forward, QObject* parent)
        : QObject(parent),
          fd_(fd),
          deliver_(std::move(deliver)),
          answer_(std::move(answer)),
          forward_(std::move(forward)) {
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] { take(); });
        take();
    }
    ~HandOverConnection() override {
        std::fill(buffer_.begin(), buffer_.end(), '\0');
        close();
    }
    HandOverConnection(const HandOverConnection&) = delete;
    HandOverConnection& operator=(const HandOverConnection&) = delete;

  private:
    void close() {
        if (fd_ >= 0) {
            // The loop stops watching before the number can be reused.
            notifier_->setEnabled(false);
            ::close(fd_);
            fd_ = -1;
        }
    }

    void finish() {
        close();
        deleteLater();
    }

    // Reads what there is, up to a line break or the limit; whether the sender ended.
    bool read() {
        while (buffer_.find('\n') == std::string::npos &&
               buffer_.size() < DeepLinks::maximumHandOverBytes + 1) {
            char chunk[1024];
            const std::size_t room =
                std::min(sizeof chunk, DeepLinks::maximumHandOverBytes + 1 - buffer_.size());
            const ssize_t got = ::recv(fd_, chunk, room, MSG_DONTWAIT);
            if (got > 0) {
                buffer_.append(chunk, static_cast<std::size_t>(got));
                std::fill(chunk, chunk + got, '\0');
                continue;
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // Nothing more for now, or the sender ended (or failed): what came is all.
            return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        }
        return false;
    }

    // Answers the challenge line that ends at `lineEnd`; false when it is no challenge.
    bool answer(std::size_t lineEnd) {
        const std::string_view challenge(buffer_.data() + 1, lineEnd - 1);
        if (!DeviceLinkStates::isChallenge(challenge)) {
            return false;
        }
        std::string reply = answer_ ? answer_(challenge) : std::string();
        reply.push_back('\n');
        // A few hundred bytes into a fresh connection's empty buffer.
        (void)::send(fd_, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        buffer_.erase(0, lineEnd + 1);
        return true;
    }

    // A launch asks for the window: it is answered once the window came forward or gave up,
    // and nothing more is read meanwhile.
    void bringForward() {
        notifier_->setEnabled(false);
        std::fill(buffer_.begin(), buffer_.end(), '\0');
        buffer_.clear();
        QPointer<HandOverConnection> self = this;
        auto answered = [self](std::string line) {
            if (!self || self->fd_ < 0) {
                return;
            }
            line.push_back('\n');
            (void)::send(self->fd_, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            self->finish();
        };
        if (forward_) {
            forward_(std::move(answered));
        } else {
            answered(std::string(DeepLinks::forwardKept));
        }
    }

    void take() {
        while (fd_ >= 0) {
            const bool ended = read();
            const std::size_t lineEnd = buffer_.find('\n');
            if (lineEnd == std::string::npos && buffer_.size() > DeepLinks::maximumBytes) {
                // Over the limit: dropped before any parsing.
                finish();
                return;
            }
            if (lineEnd == std::string::npos && !ended) {
                return;
            }
            if (!challenged_ && !buffer_.empty() && buffer_.front() == DeepLinks::challengeMark) {
                challenged_ = true;
                if (lineEnd == std::string::npos || !answer(lineEnd)) {
                    finish();
                    return;
                }
                if (ended && buffer_.empty()) {
                    finish();
                    return;
                }
                continue;  // the link line comes next
            }
            if (!challenged_ && lineEnd == 1 && buffer_.front() == DeepLinks::forwardMark) {
                bringForward();
                return;
            }
            std::string text =
                buffer_.substr(0, lineEnd == std::string::npos ? buffer_.size() : lineEnd);
            std::fill(buffer_.begin(), buffer_.end(), '\0');
            buffer_.clear();
            (void)::send(fd_, "1\n", 2, MSG_NOSIGNAL | MSG_DONTWAIT);
            auto deliver = deliver_;
            finish();
            if (deliver && !text.empty()) {
                deliver(std::move(text));
            }
            return;
        }
    }

    int fd_;
    std::function<void(std::string)> deliver_;
    DeepLinkHandOverServer::Answer answer_;
    DeepLinkHandOverServer::Forward forward_;
    QSocketNotifier* notifier_ = nullptr;
    std::string buffer_;
    bool challenged_ = false;
};

}  // namespace main_window_configurator

DeepLinkHandOverServer::DeepLinkHandOverServer(std::function<void(std::string)> deliver,
                                               QObject* parent)
    : QObject(parent), deliver_(std::move(deliver)) {}

DeepLinkHandOverServer::~DeepLinkHandOverServer() {
    // The connections still open go first, then the socket's name with the listener.
    delete watch_;
}

void DeepLinkHandOverServer::answerChallengesWith(Answer answer) {
    answer_ = std::move(answer);
}

void DeepLinkHandOverServer::bringForwardWith(Forward forward) {
    forward_ = std::move(forward);
}

QString DeepLinkHandOverServer::socketPath() const {
    return listener_ != nullptr ? qText(listener_->path().string()) : QString();
}

std::optional<DeepLinkHandOverServer::Named> DeepLinkHandOverServer::named() const {
    if (listener_ == nullptr) {
        return std::nullopt;
    }
    switch (listener_->named()) {
        case platform::LocalStreamListener::Named::itself:
            break;
        case platform::LocalStreamListener::Named::nothing:
            return Named::nothing;
        case platform::LocalStreamListener::Named::another:
            return Named::another;
    }
    // Its name in its folder is its own; the folder must still be the one at the folder's path.
    struct stat folder {};
    if (::lstat(bound_.folder.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode) &&
        folder.st_dev == bound_.folderDevice && folder.st_ino == bound_.folderInode) {
        return Named::itself;
    }
    // Moved away: what the path names now decides (through a symbolic link put in its place,
    // its own socket still).
    struct stat file {};
    if (::stat(listener_->path().c_str(), &file) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? Named::nothing : Named::another;
    }
    return S_ISSOCK(file.st_mode) && file.st_dev == bound_.fileDevice &&
                   file.st_ino == bound_.fileInode
               ? Named::itself
               : Named::another;
}

DeepLinkHandOverServer::Start DeepLinkHandOverServer::listen(const std::filesystem::path& directory,
                                                             std::string_view name) {
    std::optional<platform::files::Directory> opened;
    try {
        // Ours alone: created 0700 when missing; another owner, a looser mode or a symbolic
        // link is refused, never repaired.
        opened.emplace(platform::RuntimeDirectory::open(directory, ::getuid()));
    } catch (...) {
        return Start::unavailable;
    }
    auto started = platform::LocalStreamListener::listen(*opened, std::string(name), 8);
    switch (started.outcome) {
        case platform::LocalStreamListener::Outcome::anotherListener:
            return Start::anotherInstance;
        case platform::LocalStreamListener::Outcome::failed:
            return Start::unavailable;
        case platform::LocalStreamListener::Outcome::listening:
            break;
    }
    // A socket it listened on before, whose name another took or removed since, goes with the
    // connections it took: nobody finds it any more.
    delete watch_;
    watch_ = nullptr;
    listener_ = std::move(started.listener);
    struct stat folder {};
    struct stat file {};
    bound_ = Bound{directory};
    if (::fstat(opened->descriptor(), &folder) == 0 &&
        ::fstatat(opened->descriptor(), std::string(name).c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0) {
        bound_.folderDevice = folder.st_dev;
        bound_.folderInode = folder.st_ino;
        bound_.fileDevice = file.st_dev;
        bound_.fileInode = file.st_ino;
    }
    // The notifier and the connections it accepts hang under one object, so that they
    // all go before the listener does.
    watch_ = new QObject(this);
    auto* notifier = new QSocketNotifier(listener_->descriptor(), QSocketNotifier::Read, watch_);
    QObject::connect(notifier, &QSocketNotifier::activated, this, [this] { accept(); });
    return Start::listening;
}

void DeepLinkHandOverServer::accept() {
    if (listener_ == nullptr) {
        return;
    }
    for (int fd = listener_->acceptOwn(); fd >= 0; fd = listener_->acceptOwn()) {
        new main_window_configurator::HandOverConnection(fd, deliver_, answer_, forward_, watch_);
    }
}

// --- The configurator ---------------------------------------------------------------------

MainWindowConfigurator::MainWindowConfigurator(Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      quiet_(QuietCaptureMode::isEnabled(options_.environment, options_.bundle)),
      activation_(quiet_) {}

MainWindowConfigurator::~MainWindowConfigurator() {
    if (lockSignals_) {
        lockSignals_->stop();
    }
    if (qApp != nullptr) {
        qApp->removeEventFilter(this);
    }
}

QStringList MainWindowConfigurator::claimArguments() {
    return {QStringLiteral("default"), QString::fromLatin1(desktopEntryName),
            QString::fromLatin1(schemeMimeType)};
}

void MainWindowConfigurator::launch() {
    if (options_.bundle.isProductionChannel()) {
        // Whatever the claim answers is ignored: links the desktop still delivers are
        // handled either way.
        if (options_.claimScheme) {
            options_.claimScheme();
        } else {
            QProcess::startDetached(QStringLiteral("xdg-mime"), claimArguments());
        }
    }
    configure();
    QPointer<MainWindowConfigurator> self = this;
    auto source = options_.lockSource ? options_.lockSource : SystemLockEventSource::process();
    lockSignals_ = std::make_unique<SystemLockSignals>(
        [self] {
            // From any thread: the handlers run on the GUI thread.
            QMetaObject::invokeMethod(
                qApp,
                [self] {
                    if (self) {
                        self->runLockHandlers();
                    }
                },
                Qt::QueuedConnection);
        },
        std::move(source));
    lockSignals_->start();
    qApp->installEventFilter(this);
    if (quiet_) {
        auto* timer = new QTimer(this);
        timer->setInterval(options_.quietIntervalMilliseconds);
        QObject::connect(timer, &QTimer::timeout, this, [this] { reportTick(); });
        quietTimer_ = timer;
        timer->start();
    }
    if (options_.launchLink) {
        QWidget* window = mainWindow();
        if (window != nullptr && !window->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
            // The window's pages take a link only while they show: it waits for the first show,
            // which brings the window forward (or leaves it below a prompt on screen) itself.
            launchLinkWaits_ = true;
            return;
        }
        const std::string link = std::move(*options_.launchLink);
        options_.launchLink.reset();
        handleURL(link);
    }
}

void MainWindowConfigurator::dispatchLaunchLink() {
    launchLinkWaits_ = false;
    if (!options_.launchLink) {
        return;
    }
    const std::string link = std::move(*options_.launchLink);
    options_.launchLink.reset();
    dispatch(link, false);
}

DeepLinkHandOverServer* MainWindowConfigurator::makeHandOverServer() {
    QPointer<MainWindowConfigurator> self = this;
    auto* server = new DeepLinkHandOverServer(
        [self](std::string link) {
            if (self) {
                self->handleURL(link);
            }
        },
        this);
    // Answered as this process: a launch checks the answer against the process the kernel
    // names for the socket it reached.
    server->answerChallengesWith([states = options_.linkStates](std::string_view challenge) {
        return states ? states->answers(challenge, ::getpid()) : std::string();
    });
    server->bringForwardWith([self](std::function<void(std::string)> answered) {
        if (self) {
            self->bringForward(std::move(answered));
        } else {
            answered(std::string(DeepLinks::forwardKept));
        }
    });
    return server;
}

DeepLinkHandOverServer::Start MainWindowConfigurator::listenForHandOver(
    const std::filesystem::path& directory) {
    if (handOver_ == nullptr) {
        handOver_ = makeHandOverServer();
    }
    return handOver_->listen(directory);
}

DeepLinkHandOverServer::Start MainWindowConfigurator::listenBeside(
    const std::filesystem::path& directory) {
    if (beside_ == nullptr) {
        beside_ = makeHandOverServer();
    }
    // Whatever holds the name (any process of the owner's may) keeps it until it ends, and
    // this window is asked to listen there again at its looks meanwhile.
    return beside_->listen(directory, DeepLinks::besideSocketName);
}

std::optional<DeepLinkHandOverServer::Named> MainWindowConfigurator::besideNamed() const {
    return beside_ != nullptr ? beside_->named() : std::nullopt;
}

void MainWindowConfigurator::stopListeningBeside() {
    // Its socket's name goes with it, where it is still its own.
    delete beside_;
    beside_ = nullptr;
}

std::optional<DeepLinkHandOverServer::Named> MainWindowConfigurator::handOverNamed() const {
    return handOver_ != nullptr ? handOver_->named() : std::nullopt;
}

void MainWindowConfigurator::runLockHandlers() {
    std::vector<GrantSecretLocks::Handler> handlers;
    if (options_.lockHandlers) {
        handlers = options_.lockHandlers();
    }
    GrantSecretLocks::runInOrder(std::move(handlers), [](bool) {});
}

void MainWindowConfigurator::handleURL(std::string_view text) {
    dispatch(text, true);
}

void MainWindowConfigurator::dispatch(std::string_view text, bool bringsForward) {
    const auto dispatch = DeepLinks::classify(text);
    if (!dispatch) {
        return;  // oversized, unparsable or no route: dropped, unlogged
    }
    desktop::NotificationBus& bus =
        options_.bus != nullptr ? *options_.bus : desktop::NotificationBus::shared();
    const QString name = qText(DeepLinks::notification(dispatch->kind));
    if (dispatch->kind == DeepLinks::Kind::settingsRoute) {
        bus.post(name, *dispatch->section);
    } else {
        bus.post(name, dispatch->url);
    }
    const auto now = options_.now ? options_.now() : Clock::now();
    if (activation_.activates(dispatch->kind, now) && bringsForward) {
        forwardForALink();
    }
}

void MainWindowConfigurator::forwardForALink() {
    // Any process of the owner's may hand the window a link (a browser's link handler, an
    // agent): the page opens, but the window never comes over another process's prompt the
    // owner is to answer, nor takes its keyboard. It comes up right below that prompt, in
    // front of the program the owner works in, restored where it was minimized, so the page
    // shows as the prompt is answered; this process's own dialogs go below the prompt with it.
    // This process's own dialog alone is the window's, and stays above it as the window comes
    // forward.
    QPointer<MainWindowConfigurator> self = this;
    findPromptUp([self](std::optional<PromptUp> up) {
        if (!self) {
            return;
        }
        if (!up || up->own) {
            self->activate(self->mainWindow());
            return;
        }
        self->comeBelow(*up);
    });
}

void MainWindowConfigurator::comeBelow(const PromptUp& up) {
    QWidget* window = mainWindow();
    if (quiet_ || window == nullptr || !window->isVisible()) {
        // A capture launch never takes the screen from the owner; with no window yet there
        // is nothing to show.
        return;
    }
    if (!up.dialog && !up.own) {
        // Another process's prompt the display cannot point at (nobody says whose turn it is):
        // nothing is known to stack the window below, and it stays where it is.
        return;
    }
    const std::vector<const QWidget*> own = ownDialogs();
    if (options_.bringBelow) {
        options_.bringBelow(window, own, up.dialog);
    } else if (up.dialog) {
        desktop::OtherWindows::bringBelow(*window, *up.dialog, own);
    } else {
        desktop::OtherWindows::bringInFront(*window, own);
    }
}

void MainWindowConfigurator::activate(QWidget* window) {
    if (options_.activate) {
        options_.activate(window);
    } else if (window != nullptr) {
        window->show();
        window->raise();
        window->activateWindow();
    }
}

std::string MainWindowConfigurator::promptName(std::string_view title) {
    std::string name = platform::text::boundedRun(title, DeepLinks::longestWaitingPromptName);
    return name.empty() ? std::string("A Quorvane prompt") : name;
}

std::vector<const QWidget*> MainWindowConfigurator::ownDialogs() const {
    const QWidget* window = mainWindow();
    std::vector<const QWidget*> own;
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other != window && other->isVisible() &&
            (other->isModal() || other->windowType() == Qt::Dialog)) {
            own.push_back(other);
        }
    }
    return own;
}

std::optional<std::string> MainWindowConfigurator::ownPrompt() const {
    const auto own = ownDialogs();
    if (own.empty()) {
        return std::nullopt;
    }
    return promptName(utf8(own.front()->windowTitle()));
}

void MainWindowConfigurator::findTurnHoldersPrompt(
    std::function<void(std::optional<desktop::OtherWindows::Prompt>)> told) {
    if (!options_.turnHolder) {
        told(std::nullopt);
        return;
    }
    // Another process's prompt, listed or not (one a process shows of its own accord), is up
    // only where the service says that process holds the owner's turn and its dialog is where
    // the owner sees it: any program may draw a dialog and call it Quorvane's, and a dialog
    // of the turn's holder may be shaped to nothing, kept under every window or left on
    // another workspace while it holds the owner's turn.
    QPointer<MainWindowConfigurator> self = this;
    options_.turnHolder([self, told = std::move(told)](pid_t holder) {
        if (!self || holder <= 0 || holder == ::getpid()) {
            told(std::nullopt);
            return;
        }
        Options::Found found = [self, told](std::optional<desktop::OtherWindows::Prompt> prompt) {
            told(self ? std::move(prompt) : std::nullopt);
        };
        if (self->options_.promptInView) {
            self->options_.promptInView(holder, std::move(found));
        } else {
            // It waits for the owner where it may lie covered: above the others, never with
            // the keyboard.
            desktop::OtherWindows::whenInView(holder, desktop::OtherWindows::stackedWithin,
                                              self.data(), std::move(found));
        }
    });
}

void MainWindowConfigurator::findPromptUp(std::function<void(std::optional<PromptUp>)> told) {
    const auto listed = [this]() -> std::optional<std::string> {
        return options_.promptOnScreen ? options_.promptOnScreen() : std::nullopt;
    };
    if (!options_.turnHolder) {
        // Nobody can say whose turn it is, so no dialog on the display can be told as the
        // prompt's: this process's own dialog, or what the service lists, is all there is to
        // go by.
        if (const auto own = ownPrompt()) {
            told(PromptUp{*own, true, std::nullopt});
            return;
        }
        const auto named = listed();
        told(named ? std::optional<PromptUp>(PromptUp{promptName(*named), false, std::nullopt})
                   : std::nullopt);
        return;
    }
    // The turn's holder's prompt first, also where this process's own dialog is up (its first
    // passphrase): the owner is to answer that one, and it stays above the window and that
    // dialog both. This process's own dialog counts where none is.
    QPointer<MainWindowConfigurator> self = this;
    findTurnHoldersPrompt(
        [self, listed, told = std::move(told)](std::optional<desktop::OtherWindows::Prompt> prompt) {
            if (!self) {
                told(std::nullopt);
                return;
            }
            if (prompt) {
                // The service's words for it where it lists it; otherwise the dialog's title.
                told(PromptUp{promptName(listed().value_or(prompt->title)), false, prompt});
                return;
            }
            const auto own = self->ownPrompt();
            told(own ? std::optional<PromptUp>(PromptUp{*own, true, std::nullopt}) : std::nullopt);
        });
}

void MainWindowConfigurator::bringForward(std::function<void(std::string answer)> answered) {
    // Any process of the owner's may ask this over the socket. A prompt up, another's (a run's
    // approval) or this process's own, was shown leaving the keyboard with the program the
    // owner types in, and it keeps it there: the window comes forward right below it, never
    // over it, and the launch hears which prompt waits for the owner.
    QPointer<MainWindowConfigurator> self = this;
    findPromptUp([self, answered = std::move(answered)](std::optional<PromptUp> up) {
        if (!self) {
            answered(std::string(DeepLinks::forwardKept));
        } else if (up) {
            self->comeBelow(*up);
            answered(std::string(DeepLinks::forwardWaits) + " " + up->name);
        } else {
            self->comeForward(answered);
        }
    });
}

void MainWindowConfigurator::comeForward(std::function<void(std::string answer)> answered) {
    QWidget* window = mainWindow();
    if (quiet_ || window == nullptr) {
        // A capture launch never takes the screen from the owner; with no window yet there
        // is nothing to show.
        answered(std::string(DeepLinks::forwardKept));
        return;
    }
    if (window->isMinimized()) {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    }
    // To the workspace on screen before anything asks for the keyboard: the toolkit's own
    // request would have the manager look for it where it was.
    (void)desktop::OtherWindows::toTheWorkspaceOnScreen(*window);
    activate(window);
    // The toolkit's own activation carries this process's last input time, which a window
    // manager that guards the keyboard takes for a program stealing it: the owner asked for
    // the window by starting the program again, so it is asked for as the desktop's pagers do.
    (void)desktop::OtherWindows::bringForward(*window);
    const auto told = [answered](bool shown) {
        answered(std::string(shown ? DeepLinks::forwardShown : DeepLinks::forwardKept));
    };
    if (window->isActiveWindow()) {
        told(true);
        return;
    }
    auto* look = new QTimer(this);
    look->setInterval(25);
    QElapsedTimer waited;
    waited.start();
    QPointer<QWidget> watched = window;
    QObject::connect(look, &QTimer::timeout, this, [look, waited, watched, told] {
        const bool active = watched && watched->isActiveWindow();
        if (active || waited.elapsed() >= DeepLinks::forwardMilliseconds) {
            look->stop();
            look->deleteLater();
            told(active);
        }
    });
    look->start();
}

void MainWindowConfigurator::quit() {
    if (options_.settleClipboard) {
        options_.settleClipboard();
    } else {
        (void)ClipboardOwnership::shared().settleAll();
    }
    std::vector<GrantSecretLocks::Handler> handlers;
    if (options_.lockHandlers) {
        handlers = options_.lockHandlers();
    }
    auto finished = std::make_shared<std::atomic<bool>>(false);
    GrantSecretLocks::runInOrder(std::move(handlers), [finished](bool) { finished->store(true); });
    // The one wait of the GUI thread: handlers answering on it still get their turn.
    QElapsedTimer elapsed;
    elapsed.start();
    while (!finished->load() && elapsed.elapsed() < options_.quitLockTimeout.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!finished->load()) {
            ::usleep(2000);
        }
    }
}

QWidget* MainWindowConfigurator::mainWindow() const {
    if (mainWindow_) {
        return mainWindow_.data();
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(widget) != nullptr && widget->parentWidget() == nullptr) {
            mainWindow_ = widget;
            return widget;
        }
    }
    return nullptr;
}

void MainWindowConfigurator::restoreMinimum(QWidget* window) {
    const QSize minimum(static_cast<int>(MainWindowGeometry::minimum.width),
                        static_cast<int>(MainWindowGeometry::minimum.height));
    if (window->minimumSize() != minimum) {
        window->setMinimumSize(minimum);
    }
}

void MainWindowConfigurator::configure() {
    QWidget* window = mainWindow();
    if (window == nullptr) {
        return;
    }
    // The size the toolkit made it, before the minimum can grow it.
    const WindowSize made{static_cast<double>(window->width()),
                          static_cast<double>(window->height())};
    restoreMinimum(window);
    if (quiet_) {
        // Out of the owner's way: no taskbar entry, never takes the focus, behind the rest.
        const Qt::WindowFlags wanted = Qt::Tool | Qt::WindowDoesNotAcceptFocus;
        if ((window->windowFlags() & wanted) != wanted) {
            const bool visible = window->isVisible();
            window->setAttribute(Qt::WA_ShowWithoutActivating);
            window->setWindowFlags(window->windowFlags() | wanted);
            if (visible) {
                window->show();
            }
        }
        window->lower();
    }
    if (!configured_) {
        configured_ = true;
        window->installEventFilter(this);
        if (const auto placement =
                MainWindowGeometry::firstPlacement(options_.environment, made, roomOnScreen(window))) {
            window->resize(static_cast<int>(placement->size.width),
                           static_cast<int>(placement->size.height));
            if (placement->centred) {
                if (QScreen* screen = window->screen()) {
                    const QRect area = screen->availableGeometry();
                    QRect frame = window->frameGeometry();
                    frame.moveCenter(area.center());
                    // A window larger than the screen keeps its top left corner, where its
                    // title and menus are, in view.
                    frame.moveLeft(std::max(frame.left(), area.left()));
                    frame.moveTop(std::max(frame.top(), area.top()));
                    window->move(frame.topLeft());
                }
            }
        }
    }
}

std::optional<WindowSize> MainWindowConfigurator::roomOnScreen(const QWidget* window) {
    const QScreen* screen = window->screen();
    if (screen == nullptr) {
        return std::nullopt;
    }
    // The frame is known once the window manager has framed the window; before that the
    // frame is taken as none, and the first activation takes it off.
    const QWindow* handle = window->windowHandle();
    const QMargins frame = handle != nullptr ? handle->frameMargins() : QMargins();
    const QRect area = screen->availableGeometry();
    return WindowSize{static_cast<double>(area.width() - frame.left() - frame.right()),
                      static_cast<double>(area.height() - frame.top() - frame.bottom())};
}

void MainWindowConfigurator::keepFrameOnScreen(QWidget* window) {
    const QScreen* screen = window->screen();
    if (screen == nullptr || MainWindowGeometry::overrideSize(options_.environment)) {
        return;
    }
    const QRect area = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    if (area.contains(frame)) {
        return;
    }
    const auto room = roomOnScreen(window);
    const WindowSize size = MainWindowGeometry::fitted(
        {static_cast<double>(window->width()), static_cast<double>(window->height())}, *room);
    window->resize(static_cast<int>(size.width), static_cast<int>(size.height));
    // Moved in from whichever edge it passes, its top left corner last, so the title bar
    // and the window manager's buttons are the part that shows when it cannot all fit.
    QRect placed = window->frameGeometry();
    placed.moveRight(std::min(placed.right(), area.right()));
    placed.moveBottom(std::min(placed.bottom(), area.bottom()));
    placed.moveLeft(std::max(placed.left(), area.left()));
    placed.moveTop(std::max(placed.top(), area.top()));
    window->move(placed.topLeft());
}

int MainWindowConfigurator::quietReports() const {
    return reports_.written();
}

void MainWindowConfigurator::reportTick() {
    configure();
    std::optional<QuietReport::WindowState> state;
    if (QWidget* window = mainWindow()) {
        QuietReport::WindowState s;
        s.accessoryPolicy = quiet_;
        s.appActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
        s.windowNumber = static_cast<std::int64_t>(window->winId());
        s.isKeyWindow = window->isActiveWindow();
        s.everBecameKey = everBecameKey_;
        s.isMainWindow = window->isActiveWindow();
        s.isVisible = window->isVisible();
        s.level = 0;
        const QWindow* handle = window->windowHandle();
        s.occluded = handle == nullptr || !handle->isExposed();
        s.hidesOnDeactivate = false;
        state = s;
    }
    if (const auto line = reports_.tick(state)) {
        if (options_.writeReport) {
            options_.writeReport(*line);
        } else {
            std::fwrite(line->data(), 1, line->size(), stderr);
            std::fflush(stderr);
        }
    }
    if (reports_.finished() && quietTimer_) {
        quietTimer_->stop();
        quietTimer_->deleteLater();
        quietTimer_ = nullptr;
    }
}

bool MainWindowConfigurator::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        if (auto* widget = qobject_cast<QWidget*>(watched);
            widget != nullptr && widget->isWindow()) {
            if (!everBecameKey_) {
                everBecameKey_ = true;
            }
            configure();
            // By its first activation the window manager has framed the window: a frame
            // that leaves the screen's free area is brought back inside it, once.
            if (!frameKept_ && widget == mainWindow() && !quiet_) {
                frameKept_ = true;
                keepFrameOnScreen(widget);
            }
        }
    } else if (event->type() == QEvent::Resize && watched == mainWindow_.data()) {
        restoreMinimum(mainWindow_.data());
    } else if (event->type() == QEvent::Show && launchLinkWaits_ &&
               watched == mainWindow_.data()) {
        // Its pages show by now: the window's children are shown before it hears it shows.
        dispatchLaunchLink();
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quorvane
