#include "QuorvaneDialogs/dialogs/QtOwnerDialogs.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMetaObject>
#include <QWidget>
#include <clocale>
#include <cstdio>
#include <utility>

#include "QuorvaneDialogs/clipboard/SessionPasteboard.hpp"
#include "QuorvaneDialogs/dialogs/PromptDialog.hpp"
#include "QuorvaneDialogs/dialogs/Typefaces.hpp"
#include "QuorvaneDialogs/look/OwnerLook.hpp"

extern "C" quorvane::OwnerDialogs* quorvane_owner_dialogs(int interfaceVersion) {
    if (interfaceVersion != quorvane::OwnerDialogs::interfaceVersion) {
        return nullptr;
    }
    return &quorvane::QtOwnerDialogs::shared();
}

namespace quorvane {

namespace {

// Qt's own notes while it looks for a platform (a display it could not reach, a runtime
// directory it chose) are not the mode's to show: the one line about the display is.
void quietWhileProbing(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
}

}  // namespace

QtOwnerDialogs& QtOwnerDialogs::shared() {
    static QtOwnerDialogs* dialogs = new QtOwnerDialogs();
    return *dialogs;
}

bool QtOwnerDialogs::openApplication(const std::string& platforms) {
    // The application's own arguments only: the mode's never reach Qt, which would read
    // some as its own.
    words_ = {"quorvane", "-platform", platforms};
    for (auto& word : words_) {
        pointers_.push_back(word.data());
    }
    pointers_.push_back(nullptr);
    count_ = static_cast<int>(words_.size());
    const QtMessageHandler previous = qInstallMessageHandler(quietWhileProbing);
    application_ = std::make_unique<QApplication>(count_, pointers_.data());
    qInstallMessageHandler(previous);
    // Qt takes the user's whole locale for the C library again; numbers stay in the one
    // fixed form of this program.
    std::setlocale(LC_NUMERIC, "C");
    // The mode's work ends the loop, never the last prompt closing.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The prompts of a mode without the window read as the window's own do: its dark
    // look and its text face at its body size, whatever the desktop's theme.
    look::apply();
    const QString family = QString::fromLatin1(dialogs::Typefaces::text);
    if (QFontDatabase::families().contains(family)) {
        QFont font(family);
        font.setPixelSize(13);
        QApplication::setFont(font);
    }
    return QGuiApplication::platformName() != QStringLiteral("offscreen");
}

void QtOwnerDialogs::serve() {
    QCoreApplication::exec();
}

void QtOwnerDialogs::quit() {
    QCoreApplication::exit(0);
}

void QtOwnerDialogs::closeApplication() {
    application_.reset();
}

void QtOwnerDialogs::post(std::function<void()> job) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(application, std::move(job), Qt::QueuedConnection);
}

void QtOwnerDialogs::raise(std::uint64_t turn) {
    if (turn == 0) {
        return;
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* prompt = dynamic_cast<PromptDialog*>(window);
        if (prompt != nullptr && prompt->turn() == turn) {
            prompt->bringForward();
        }
    }
}

std::shared_ptr<Pasteboard> QtOwnerDialogs::sessionPasteboard(std::function<void()> beforeQuit) {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (application == nullptr) {
        return nullptr;
    }
    return SessionPasteboard::install(*application, std::move(beforeQuit));
}

}  // namespace quorvane
