#pragma once

// The one application object a test or benchmark process that builds widgets without a
// display makes: Qt's offscreen platform, with Qt's warnings on standard error but not the
// platform's notes of each window operation it does not have. What the process then adds
// (the dialog module, the window's style and faces) is its own.
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QString>

#include <cstdio>
#include <string>

namespace quorvane::testing {

// Makes the application, named `name` (which must live as long as the process); call it
// once, from the process's own function-local static. Never destroyed by the caller:
// widgets live until the process ends, and Qt must not outlive its application.
inline QApplication* makeOffscreenApplication(char* name) {
    // The platform's own screen is smaller than the window's first size, which the window
    // would shrink to fit; the views are tested at the sizes a desktop gives them, on a
    // screen as large as a common desktop's. The platform reads its screens from a file
    // while the application is made.
    char configuration[] = "/tmp/quorvane-offscreen-XXXXXX";
    const int file = ::mkstemp(configuration);
    if (file >= 0) {
        static constexpr char screens[] =
            R"({"screens":[{"name":"offscreen","x":0,"y":0,"width":1920,"height":1200,)"
            R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})";
        const bool written = ::write(file, screens, sizeof screens - 1) ==
                             static_cast<ssize_t>(sizeof screens - 1);
        ::close(file);
        const std::string platform =
            written ? std::string("offscreen:configfile=") + configuration : "offscreen";
        ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    } else {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg &&
            !text.startsWith(QStringLiteral("This plugin does not support"))) {
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        }
    });
    // Qt reads its argument count and vector for as long as the application lives.
    static int count = 1;
    static char* words[] = {name, nullptr};
    QApplication* made = new QApplication(count, words);
    if (file >= 0) {
        ::unlink(configuration);
    }
    return made;
}

}  // namespace quorvane::testing
