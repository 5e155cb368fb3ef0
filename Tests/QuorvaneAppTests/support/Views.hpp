#pragma once

// Driving a view as a person and a screen reader would: widgets are found through the
// accessibility tree (the roles and names a screen reader is given), pressed and typed on
// with QTest, and a view's visible tree is read back as lines, so a test states a view's
// rows, in order, in one assertion.
//
//   QWidget* save = apptest::find(window, QAccessible::Button, "Save");
//   apptest::click(save);
//   ASSERT_TRUE(apptest::waitUntil([&] { return model.saved(); }));
//   EXPECT_EQ(apptest::accessibilityDump(sheet), (std::vector<std::string>{...}));

#include <QAccessible>
#include <QString>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace quorvane::apptest {

// The first visible widget below `root` (itself included), in tree order, whose accessible
// interface has `role` and exactly the accessible name `name`; null when there is none.
QWidget* find(QWidget* root, QAccessible::Role role, const QString& name);
// The first visible widget below `root` (itself included) whose object name is `id`.
QWidget* findId(QWidget* root, const QString& id);

// A left click in the widget's centre, with the events a mouse sends.
void click(QWidget* widget);
// Types `text` into the widget, one key event per character.
void type(QWidget* widget, const QString& text);
// Presses and releases one key.
void press(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Serves the event loop until `done` holds or `limit` passes; answers `done()`. Never
// sleeps longer than a few milliseconds at a time, so a test waits only as long as needed.
// Once it has served the loop, what was posted by then is delivered before it answers.
// The limit only bounds a failing wait, so it is generous: a sanitized build on a crowded
// two-core machine running four test processes has taken over thirty seconds to load
// ten thousand items.
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(120));

// The visible accessibility tree from `root` down, one line per element, indented two
// spaces per level: the role, then the name in quotes when it has one, then the
// description after " - ", then the states that matter to a person in brackets
// ("disabled", "checked", "selected", "focused", "modal"). Invisible elements and what
// lies below them are left out.
//
//   Dialog "New token" [modal]
//     StaticText "Name"
//     Button "Save" [disabled]
std::vector<std::string> accessibilityDump(QWidget* root);

// What the widget's tooltip shows a person: its text as the tooltip renders it, rich text
// read as a document and given back as the plain text drawn.
QString shownToolTip(const QWidget* widget);

// The role's name as the dump writes it ("Button", "StaticText").
std::string roleName(QAccessible::Role role);

}  // namespace quorvane::apptest
