#pragma once

// The one application object a test or benchmark process that builds widgets without a
// display makes: Qt's offscreen platform, with Qt's warnings on standard error but not the
// platform's notes of each window operation it does not have. What the process then adds
// (the dialog module, the window's style and faces) is its own.
#include <stdlib.h>

#include <QApplication>
#include <QString>

#include <cstdio>

namespace quorvane::testing {

// Makes the application, named `name` (which must live as long as the process); call it
// once, from the process's own function-local static. Never destroyed by the caller:
// widgets live until the process ends, and Qt must not outlive its application.
inline QApplication* makeOffscreenApplication(char* name) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg &&
            !text.startsWith(QStringLiteral("This plugin does not support"))) {
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        }
    });
    // Qt reads its argument count and vector for as long as the application lives.
    static int count = 1;
    static char* words[] = {name, nullptr};
    return new QApplication(count, words);
}

}  // namespace quorvane::testing
