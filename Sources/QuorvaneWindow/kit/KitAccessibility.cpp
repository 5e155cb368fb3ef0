/*
 * Stores how a widget should be read as a dynamic property and turns that property into a custom
 * accessible interface. mark() and markChoice() register the factory, write the property and then
 * drop a plain interface that may already be cached, in that order. Qt's next query reaches
 * factory(), which builds a ChoiceButton or a MarkedWidget from what the property says. A
 * MarkedWidget copies its mark when it is built, while a ChoiceButton looks the property up at
 * each query.
 */
#include "QuorvaneWindow/kit/KitAccessibility.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QStringList>
#include <mutex>

namespace quorvane::kit::accessibility {

namespace {

constexpr const char* markProperty = "quorvaneAccessibleMark";
constexpr const char* choiceProperty = "quorvaneAccessibleChoice";
// Bits of the one integer kept in the choice property: 3 is a selected choice that is also a
// title, and 0 is an unselected plain choice. Even 0 makes the property valid, which is what
// factory() tests.
constexpr int choiceSelected = 1;
constexpr int choiceTitle = 2;

class MarkedWidget : public QAccessibleWidget {
  public:
    MarkedWidget(QWidget* widget, Mark how)
        : QAccessibleWidget(widget, roleFor(how, widget)), how_(how) {}

    QString text(QAccessible::Text kind) const override {
        QString given = QAccessibleWidget::text(kind);
        // A label given no accessible name is read by the text it shows; an explicit name wins.
        if (kind == QAccessible::Name && given.isEmpty()) {
            if (const auto* label = qobject_cast<const QLabel*>(widget())) {
                return label->text();
            }
        }
        return given;
    }

    QAccessible::State state() const override {
        QAccessible::State current = QAccessibleWidget::state();
        if (how_ == Mark::Hidden) {
            current.invisible = true;
        }
        return current;
    }

    // The three child queries must agree: with a count of 0, child() gives nullptr and
    // indexOfChild() gives -1, so a reader walking the tree finds no way into a Hidden or Element
    // widget.
    int childCount() const override {
        return keepsChildren() ? QAccessibleWidget::childCount() : 0;
    }
    QAccessibleInterface* child(int index) const override {
        return keepsChildren() ? QAccessibleWidget::child(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return keepsChildren() ? QAccessibleWidget::indexOfChild(child) : -1;
    }

  private:
    bool keepsChildren() const { return how_ == Mark::Heading || how_ == Mark::Container; }

    // Static because it runs while the base class is being constructed, before how_ is set.
    // Element leaves the switch to be judged by widget type: a QLabel becomes static text,
    // anything else a group.
    static QAccessible::Role roleFor(Mark how, QWidget* widget) {
        switch (how) {
            case Mark::Heading:
                return QAccessible::Heading;
            case Mark::Hidden:
                return QAccessible::Graphic;
            case Mark::Container:
                return QAccessible::Grouping;
            case Mark::Element:
                break;
        }
        return qobject_cast<QLabel*>(widget) != nullptr ? QAccessible::StaticText
                                                        : QAccessible::Grouping;
    }

    Mark how_;
};

// A switcher's choice: a button whose selected state and role follow the choice's mark,
// read afresh on every query, so the one interface stays right as the selection moves.
class ChoiceButton : public QAccessibleWidget {
  public:
    explicit ChoiceButton(QAbstractButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QAccessible::Role role() const override {
        const int flags = widget()->property(choiceProperty).toInt();
        // Both bits are needed: flags of 3 give a heading, while 1 or 2 alone stay a button.
        const bool heading = (flags & choiceTitle) != 0 && (flags & choiceSelected) != 0;
        return heading ? QAccessible::Heading : QAccessible::Button;
    }

    QString text(QAccessible::Text kind) const override {
        QString given = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && given.isEmpty()) {
            return button()->text();
        }
        return given;
    }

    QAccessible::State state() const override {
        QAccessible::State current = QAccessibleWidget::state();
        // Set for unselected choices too, so that a reader can tell "not selected" from a button
        // that has no selection at all.
        current.selectable = true;
        current.selected = (widget()->property(choiceProperty).toInt() & choiceSelected) != 0;
        return current;
    }

    // What it shows is drawn by the button itself: nothing inside is read apart from it.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        // Press is handled here because the generic widget interface does not click a button.
        // click() does nothing while the button is disabled.
        if (action == pressAction()) {
            button()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

  private:
    // The cast holds because the constructor accepts only a QAbstractButton.
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

void installFactory();

// Call it after the property is set and the factory installed: the query below creates an
// interface when none exists, and it must then find the mark.
void dropPlainInterface(QWidget* widget) {
    // Setting a name or a text may already have made the plain interface; drop it so the
    // next query builds the marked one.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
        made != nullptr && dynamic_cast<MarkedWidget*>(made) == nullptr &&
        dynamic_cast<ChoiceButton*>(made) == nullptr) {
        // Qt caches one interface per object, so without this the plain one would go on answering.
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

// Returning nullptr leaves the object to Qt's other factories. The choice property is looked at
// first, so a button carrying both properties becomes a ChoiceButton.
QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr) {
        return nullptr;
    }
    if (widget->property(choiceProperty).isValid()) {
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            return new ChoiceButton(button);
        }
    }
    const QVariant marked = widget->property(markProperty);
    if (!marked.isValid()) {
        return nullptr;
    }
    return new MarkedWidget(widget, static_cast<Mark>(marked.toInt()));
}

void installFactory() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(&factory); });
}

}  // namespace

void mark(QWidget* widget, Mark how) {
    installFactory();
    widget->setProperty(markProperty, static_cast<int>(how));
    dropPlainInterface(widget);
}

void markChoice(QAbstractButton* button, bool selected, ChoiceTitle title) {
    installFactory();
    const int flags =
        (selected ? choiceSelected : 0) | (title == ChoiceTitle::whenSelected ? choiceTitle : 0);
    // Read before the property is overwritten, so that the old and new flags can be compared
    // below. On the first marking it is invalid and no event is sent.
    const QVariant before = button->property(choiceProperty);
    button->setProperty(choiceProperty, flags);
    dropPlainInterface(button);
    if (before.isValid() && before.toInt() != flags && QAccessible::isActive()) {
        QAccessible::State changed;
        // Names the state that changed, not its new value, so it is true for a deselection as
        // well; the reader then asks state() for the value.
        changed.selected = true;
        QAccessibleStateChangeEvent event(button, changed);
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace quorvane::kit::accessibility
