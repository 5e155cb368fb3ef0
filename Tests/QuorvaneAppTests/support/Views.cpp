/*
 * Searches and dumps share one recursive walk over Qt's accessibility tree, which passes over
 * invisible elements together with what lies under them. A search gives the walk a test that stops
 * it at the first match, then turns the element found back into its widget; the dump gives it a
 * visitor that never stops it and collects a line per element. The input helpers do nothing for
 * null, so the result of a failed search can be passed straight on. Waiting alternates between
 * asking a condition and serving the event loop.
 */
#include "QuorvaneAppTests/support/Views.hpp"
#include "Support/EventWait.hpp"

#include <QAccessibleInterface>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaEnum>
#include <QTest>
#include <QTextDocument>
#include <QWidget>

namespace quorvane::apptest {

namespace {

// Validity is asked before the state, because an interface can outlast the object it describes.
bool isShown(QAccessibleInterface* element) {
    return element != nullptr && element->isValid() && !element->state().invisible;
}

// Visits the visible elements below `element` in tree order until `visit` answers true.
template <class Visit>
QAccessibleInterface* walk(QAccessibleInterface* element, const Visit& visit, int depth = 0) {
    // Returning here drops the whole subtree, so children of a hidden parent are not reached. A
    // null root ends here too, which makes the searches answer null and the dump come back empty.
    if (!isShown(element)) {
        return nullptr;
    }
    if (visit(element, depth)) {
        return element;
    }
    const int count = element->childCount();
    for (int index = 0; index < count; ++index) {
        if (QAccessibleInterface* found = walk(element->child(index), visit, depth + 1)) {
            return found;
        }
    }
    return nullptr;
}

// Null for an element that is not backed by a widget, such as an item inside a view.
QWidget* widgetOf(QAccessibleInterface* element) {
    return element != nullptr ? qobject_cast<QWidget*>(element->object()) : nullptr;
}

QAccessibleInterface* rootOf(QWidget* root) {
    return root != nullptr ? QAccessible::queryAccessibleInterface(root) : nullptr;
}

}  // namespace

std::string roleName(QAccessible::Role role) {
    const QMetaEnum roles = QMetaEnum::fromType<QAccessible::Role>();
    // A value without an enumerator has no key; 70000 would be written as "Role70000".
    const char* key = roles.valueToKey(role);
    return key != nullptr ? std::string(key) : "Role" + std::to_string(static_cast<int>(role));
}

QWidget* find(QWidget* root, QAccessible::Role role, const QString& name) {
    return widgetOf(walk(rootOf(root), [&](QAccessibleInterface* element, int) {
        // The widget test belongs inside the match: an element with the right role and name but no
        // widget would otherwise end the walk, and a real widget later in the tree would be
        // missed.
        return element->role() == role && element->text(QAccessible::Name) == name &&
               widgetOf(element) != nullptr;
    }));
}

// Unlike QObject::findChild, this does not find a widget that is hidden or sits under a hidden
// parent.
QWidget* findId(QWidget* root, const QString& id) {
    return widgetOf(walk(rootOf(root), [&](QAccessibleInterface* element, int) {
        QWidget* widget = widgetOf(element);
        return widget != nullptr && widget->objectName() == id;
    }));
}

void click(QWidget* widget) {
    if (widget != nullptr) {
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
    }
}

void type(QWidget* widget, const QString& text) {
    if (widget != nullptr) {
        QTest::keyClicks(widget, text);
    }
}

void press(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    if (widget != nullptr) {
        QTest::keyClick(widget, key, modifiers);
    }
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    bool served = false;
    // The condition is asked before the clock, so one that already holds answers true even with a
    // limit of zero. It is asked again after each pass and should therefore have no side effects.
    while (!done()) {
        if (timer.elapsed() >= limit.count()) {
            return false;
        }
        quorvane::testing::serveEventsOnce();
        // Ordinary event processing can leave objects given to deleteLater alive, so their
        // deletion is asked for by type; a condition waiting for a widget to go might otherwise
        // never hold.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        served = true;
    }
    // What held the condition may have posted the rest of its turn (a model's coalesced
    // change, which its views hear on the next turn); a slow turn can end the pass above
    // before that lands, and the caller would then look at views one turn behind.
    if (served) {
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

std::vector<std::string> accessibilityDump(QWidget* root) {
    std::vector<std::string> lines;
    walk(rootOf(root), [&](QAccessibleInterface* element, int depth) {
        std::string line(static_cast<std::size_t>(depth) * 2, ' ');
        line += roleName(element->role());
        const QString name = element->text(QAccessible::Name);
        if (!name.isEmpty()) {
            line += " \"" + name.toStdString() + "\"";
        }
        const QString description = element->text(QAccessible::Description);
        if (!description.isEmpty()) {
            line += " - " + description.toStdString();
        }
        const QAccessible::State state = element->state();
        // The marks keep this fixed order, so a disabled, checked box ends in " [disabled,
        // checked]".
        std::vector<const char*> marks;
        if (state.disabled) {
            marks.push_back("disabled");
        }
        if (state.checked) {
            marks.push_back("checked");
        }
        if (state.selected) {
            marks.push_back("selected");
        }
        if (state.focused) {
            marks.push_back("focused");
        }
        if (state.modal) {
            marks.push_back("modal");
        }
        if (!marks.empty()) {
            line += " [";
            for (std::size_t index = 0; index < marks.size(); ++index) {
                line += (index == 0 ? "" : ", ");
                line += marks[index];
            }
            line += "]";
        }
        lines.push_back(std::move(line));
        // Answering false keeps the walk going through the whole visible tree; its null result is
        // of no use here.
        return false;
    });
    return lines;
}

// The widget must not be null, unlike in the input helpers above.
QString shownToolTip(const QWidget* widget) {
    const QString tip = widget->toolTip();
    // Plain text is returned untouched, since reading it as HTML would fold its line breaks and
    // runs of spaces. A tip of "<b>Save</b>" goes through the document and comes back as "Save".
    if (!Qt::mightBeRichText(tip)) {
        return tip;
    }
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

}  // namespace quorvane::apptest
