#include "QuorvaneApp/CommandLineSession.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "QuorvaneApp/MainThread.hpp"
#include "QuorvaneApp/PassphrasePrompt.hpp"
#include "QuorvanePlatform/Keychain.hpp"

namespace quorvane {

namespace {

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// The application's own arguments: the program name and, for a widget application, the
// platform list. The mode's arguments never reach Qt, which would read some as its own.
struct ApplicationArguments {
    std::vector<std::string> words;
    std::vector<char*> pointers;
    int count = 0;

    explicit ApplicationArguments(std::vector<std::string> list) : words(std::move(list)) {
        for (auto& word : words) {
            pointers.push_back(word.data());
        }
        pointers.push_back(nullptr);
        count = static_cast<int>(words.size());
    }
};

// Qt's own notes while it looks for a platform (a display it could not reach, a runtime
// directory it chose) are not the mode's to show: the one line about the display is.
void quietWhileProbing(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
}

}  // namespace

int CommandLineSession::run(const Work& work) {
    Display display;
    // Both live until the end of the process's work: Qt keeps the argument count by
    // reference.
    static std::unique_ptr<ApplicationArguments> arguments;
    std::unique_ptr<QCoreApplication> application;
    if (isSet("DISPLAY") || isSet("WAYLAND_DISPLAY")) {
        // The platform the environment names (or Qt's choice), and the offscreen one when
        // that cannot be opened, so a display that does not answer ends in a clear line
        // rather than in Qt stopping the process.
        const char* chosen = std::getenv("QT_QPA_PLATFORM");
        std::string platforms = chosen != nullptr && *chosen != '\0'
                                    ? std::string(chosen)
                                    : std::string(isSet("DISPLAY") ? "xcb" : "wayland;xcb");
        platforms += ";offscreen";
        arguments = std::make_unique<ApplicationArguments>(
            std::vector<std::string>{"quorvane", "-platform", platforms});
        const QtMessageHandler previous = qInstallMessageHandler(quietWhileProbing);
        application = std::make_unique<QApplication>(arguments->count, arguments->pointers.data());
        qInstallMessageHandler(previous);
        // The mode's work ends the loop, never the last prompt closing.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        display.available = QGuiApplication::platformName() != QStringLiteral("offscreen");
        if (!display.available) {
            display.unavailableLine = std::string(unreachableDisplayLine);
        }
    } else {
        arguments = std::make_unique<ApplicationArguments>(std::vector<std::string>{"quorvane"});
        application =
            std::make_unique<QCoreApplication>(arguments->count, arguments->pointers.data());
        display.unavailableLine = std::string(noDisplayLine);
    }
    // Qt takes the user's locale for the whole C library; numbers are read and written in
    // the one fixed form everywhere in this program.
    std::setlocale(LC_NUMERIC, "C");
    if (display.available) {
        platform::Keychain::system()->keyring()->setPrompt(
            std::make_shared<PassphrasePrompt>(true));
    }

    const CommandLineSession session(std::move(display));
    int status = 0;
    std::thread worker([&] {
        status = work(session);
        MainThread::post([] { QCoreApplication::exit(0); });
    });
    QCoreApplication::exec();
    worker.join();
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
    MainThread::post([delay, status] {
        QTimer::singleShot(delay, [status] {
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(status);
        });
    });
}

}  // namespace quorvane
