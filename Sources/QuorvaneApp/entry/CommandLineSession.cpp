#include "QuorvaneApp/entry/CommandLineSession.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "QuorvaneApp/prompts/DialogModule.hpp"
#include "QuorvaneApp/desktop/MainThread.hpp"
#include "QuorvaneApp/prompts/PassphrasePrompt.hpp"
#include "QuorvanePlatform/Keychain.hpp"

namespace quorvane {

namespace {

const char* valueOf(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// Whether a server listens on the local socket at `path` (in the abstract namespace when
// `abstract`). A full backlog still counts as listening.
bool listens(const std::string& path, bool abstract) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.empty() || path.size() + offset >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0) {
        return false;
    }
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    const bool connected =
        ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), length) == 0 ||
        errno == EAGAIN || errno == EINPROGRESS;
    ::close(descriptor);
    return connected;
}

// Whether the X display named `display` ([protocol/][host]:number[.screen]) answers. Only
// a display on this machine is tried, on its socket in the abstract namespace and in
// /tmp/.X11-unix as the X libraries try them; one on another host counts as reachable,
// and the application finds out when the first prompt opens it.
bool x11Reachable(std::string_view display) {
    const auto colon = display.rfind(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    std::string_view host = display.substr(0, colon);
    if (const auto slash = host.find('/'); slash != std::string_view::npos) {
        if (host.front() == '/') {
            return true;
        }
        if (host.substr(0, slash) != "unix") {
            return true;
        }
        host = host.substr(slash + 1);
    }
    if (!host.empty() && host != "unix") {
        return true;
    }
    std::string_view number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    const std::string socket = "/tmp/.X11-unix/X" + std::string(number);
    return listens(socket, true) || listens(socket, false);
}

// Whether the Wayland compositor named `name` answers on its socket in the runtime
// directory (or at `name` itself when it is a path).
bool waylandReachable(const char* name) {
    if (*name == '/') {
        return listens(name, false);
    }
    const char* runtime = valueOf("XDG_RUNTIME_DIR");
    return runtime != nullptr && listens(std::string(runtime) + "/" + name, false);
}

// Where the prompts would appear, decided without loading the dialogs: the environment
// names a display, the dialog module is installed, and the display's socket answers.
// The platforms Qt is to try are those the environment names (or X11 when DISPLAY is
// set, Wayland and then X11 otherwise), then the offscreen one, so that a display that
// does not answer when the dialogs open ends in a clear line rather than in Qt stopping
// the process.
CommandLineSession::Display probeDisplay(std::string& platforms) {
    CommandLineSession::Display display;
    const char* x11 = valueOf("DISPLAY");
    const char* wayland = valueOf("WAYLAND_DISPLAY");
    if (x11 == nullptr && wayland == nullptr) {
        display.unavailableLine = std::string(CommandLineSession::noDisplayLine);
        return display;
    }
    const auto module = DialogModule::besideThisProgram();
    if (!DialogModule::installed(module)) {
        display.unavailableLine = DialogModule::unusableLine(module, "it is not installed");
        return display;
    }
    const char* chosen = valueOf("QT_QPA_PLATFORM");
    // Platforms the environment chose are Qt's to try, but the offscreen one alone shows
    // nobody anything.
    const bool reachable = chosen != nullptr ? std::string_view(chosen) != "offscreen"
                           : x11 != nullptr  ? x11Reachable(x11)
                                             : waylandReachable(wayland);
    if (!reachable) {
        display.unavailableLine = std::string(CommandLineSession::unreachableDisplayLine);
        return display;
    }
    platforms = chosen != nullptr ? std::string(chosen) : std::string(x11 ? "xcb" : "wayland;xcb");
    platforms += ";offscreen";
    display.available = true;
    return display;
}

}  // namespace

int CommandLineSession::run(const Work& work) {
    // The user's locale for the whole C library, as an application object would take it,
    // but numbers are read and written in the one fixed form everywhere in this program.
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
    std::string platforms;
    Display display = probeDisplay(platforms);
    if (display.available) {
        DialogModule::arm(std::move(platforms));
        const auto keyring = platform::Keychain::system()->keyring();
        keyring->setPrompt(std::make_shared<PassphrasePrompt>(true, PassphrasePrompt::timeLimit(),
                                                              keyring->prompt()));
    }

    const CommandLineSession session(std::move(display));
    int status = 0;
    MainThread::open();
    std::thread worker([&] {
        status = work(session);
        MainThread::post([] { MainThread::stop(); });
    });
    MainThread::serve();
    worker.join();
    DialogModule::closeApplication();
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}

void CommandLineSession::reportMissingDisplay() const {
    if (!display_.available) {
        std::fprintf(stderr, "%s\n", display_.unavailableLine.c_str());
    }
}

void CommandLineSession::endAfter(std::chrono::milliseconds delay, int status) const {
    // A timer of its own: whichever loop serves the main thread then ends the process.
    std::thread([delay, status] {
        std::this_thread::sleep_for(delay);
        MainThread::post([status] {
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(status);
        });
    }).detach();
}

}  // namespace quorvane
