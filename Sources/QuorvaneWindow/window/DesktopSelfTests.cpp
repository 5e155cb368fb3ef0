// The built-in self-checks in the window's process. They build the real views and models
// and measure them, so they need an application object and the window's look, but never a
// screen: the offscreen platform serves them wherever the program runs.
#include <QApplication>
#include <QString>

#include <clocale>
#include <cstdio>
#include <thread>

#include "QuorvaneApp/desktop/MainThread.hpp"
#include "QuorvaneApp/prompts/DialogModule.hpp"
#include "QuorvaneDialogs/dialogs/QtOwnerDialogs.hpp"
#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"
#include "QuorvaneWindow/window/DesktopApplication.hpp"

namespace quorvane {

namespace desktop_self_tests {

// Standard error carries the runner's failure line and nothing of the platform's own
// notes: the offscreen platform notes each window operation it does not have, and Qt's
// debug and information messages say nothing about a check.
void onlyWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtDebugMsg || type == QtInfoMsg ||
        text.startsWith(QStringLiteral("This plugin does not support"))) {
        return;
    }
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

}  // namespace desktop_self_tests

int DesktopApplication::runSelfTests() {
    std::setlocale(LC_ALL, "");
    // Qt reads none of the program's arguments; the platform is chosen here, whatever the
    // environment names.
    static int count = 0;
    char** words = qtArguments("offscreen", count);

    qInstallMessageHandler(desktop_self_tests::onlyWarnings);
    QApplication application(count, words);
    // Numbers are read and written in the one fixed form everywhere in this program.
    std::setlocale(LC_NUMERIC, "C");
    applyWindowLook();
    DialogModule::adopt(QtOwnerDialogs::shared());

    // The runner waits on a thread of its own for each suite it hands this thread, which
    // serves them until the run ends.
    int status = 1;
    MainThread::open();
    std::thread runner([&status] {
        status = AppSelfTests::run(AppSelfTests::builtSteps(), MainThread::post);
        MainThread::post([] { MainThread::stop(); });
    });
    MainThread::serve();
    runner.join();
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}

}  // namespace quorvane
