#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "QuorvaneApp/prompts/DialogModule.hpp"
#include "QuorvaneDialogs/dialogs/PromptDialog.hpp"
#include "QuorvaneDialogs/dialogs/QtOwnerDialogs.hpp"
#include "Support/EventWait.hpp"
#include "Support/OffscreenQtApplication.hpp"

// The prompts' tests run the real dialogs on Qt's offscreen platform, in the test
// process's main thread, and answer them as a person would: a button, Return, Escape.
namespace quorvane::approvaltest {

// The process's one application object, made on first use, whose loop the prompts then
// use (the dialog module is linked into the tests). Never destroyed: Qt must not outlive
// its application, and the test process ends right after its last test.
inline QApplication& offscreenApplication() {
    static QApplication* application = [] {
        static char name[] = "QuorvaneAppTests";
        QApplication* made = quorvane::testing::makeOffscreenApplication(name);
        DialogModule::adopt(QtOwnerDialogs::shared());
        return made;
    }();
    return *application;
}

// Serves the event loop until `done` holds or `limit` passes; answers `done()`.
inline bool serveUntil(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool served = false;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        quorvane::testing::serveEventsOnce();
        served = true;
    }
    // The turn that met the condition may have posted a model's coalesced change; views
    // hear it only once that is delivered.
    if (served) {
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

// The visible prompts named `objectName`, oldest first.
inline std::vector<PromptDialog*> visiblePrompts(const QString& objectName) {
    std::vector<PromptDialog*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = dynamic_cast<PromptDialog*>(widget);
        if (dialog != nullptr && dialog->isVisible() && dialog->objectName() == objectName) {
            found.push_back(dialog);
        }
    }
    return found;
}

// Waits for exactly one visible prompt of that name.
inline PromptDialog* waitForPrompt(const QString& objectName,
                                   std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    PromptDialog* dialog = nullptr;
    serveUntil(
        [&] {
            const auto prompts = visiblePrompts(objectName);
            dialog = prompts.size() == 1 ? prompts.front() : nullptr;
            return dialog != nullptr;
        },
        limit);
    return dialog;
}

inline QString textOf(QWidget* dialog, const char* labelName) {
    auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(labelName));
    return label != nullptr ? label->text() : QStringLiteral("<no label>");
}

// What a prompt's words show, as its text form: the informative text of a prompt that has
// one; else each notice, the facts a row each ("Label: value", whole however it is
// elided), then each paragraph and list of the free text, a blank line between parts.
inline QString shownText(QWidget* dialog) {
    if (auto* informative = dialog->findChild<QLabel*>(QStringLiteral("informativeText"))) {
        return informative->text();
    }
    QStringList parts;
    const auto rowsOf = [](QWidget* holder) {
        QStringList rows;
        // FactLabel has no meta-object of its own: found among the labels by its type.
        for (auto* label : holder->findChildren<QLabel*>()) {
            if (auto* row = dynamic_cast<FactLabel*>(label)) {
                rows << row->accessibleName();
            }
        }
        return rows.join(QStringLiteral("\n"));
    };
    for (auto* notice : dialog->findChildren<QLabel*>(QStringLiteral("notice"))) {
        parts << notice->text();
    }
    if (auto* facts = dialog->findChild<QWidget*>(QStringLiteral("facts"))) {
        parts << rowsOf(facts);
    }
    if (auto* details = dialog->findChild<QScrollArea*>(QStringLiteral("details"))) {
        for (QObject* child : details->widget()->children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (widget == nullptr) {
                continue;
            }
            auto* paragraph = qobject_cast<QLabel*>(widget);
            if (paragraph != nullptr && paragraph->objectName() == QStringLiteral("paragraph")) {
                parts << paragraph->text();
            } else if (paragraph == nullptr) {
                parts << rowsOf(widget);
            }
        }
    }
    parts.removeAll(QString());
    return parts.join(QStringLiteral("\n\n"));
}

inline void press(QWidget* widget, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &up);
}

inline QPushButton* button(QWidget* dialog, const char* text) {
    return dialog->findChild<QPushButton*>(QString::fromUtf8(text));
}

// The owner moves to the prompt and waits the moment until it takes input: its Approve,
// OK or Pair is armed once the prompt has been the active window for a moment.
inline bool inFrontAndArmed(PromptDialog* dialog) {
    if (dialog == nullptr) {
        return false;
    }
    dialog->activateWindow();
    return serveUntil([dialog] { return dialog->armed(); }, std::chrono::seconds(10));
}

// Presses a late button as the owner does: in front of the prompt, once it takes input.
inline void pressArmed(PromptDialog* dialog, const char* text) {
    if (inFrontAndArmed(dialog)) {
        button(dialog, text)->click();
    }
}

inline QString q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace quorvane::approvaltest
