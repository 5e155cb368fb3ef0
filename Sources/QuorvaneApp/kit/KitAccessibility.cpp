/*
 * Gives marked widgets an accessible interface of their own. The mark is stored on the widget as a
 * dynamic property, and the factory registered with Qt reads it back when an interface is wanted
 * and builds a MarkedWidget from it. The role is settled at construction, while the name, state
 * and children are answered on each query.
 */
#include "QuorvaneApp/kit/KitAccessibility.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <mutex>

namespace quorvane::kit::accessibility {

namespace {

constexpr const char* markProperty = "quorvaneAccessibleMark";

class MarkedWidget : public QAccessibleWidget {
  public:
    MarkedWidget(QWidget* widget, Mark how)
        : QAccessibleWidget(widget, roleFor(how, widget)), how_(how) {}

    // An explicit accessible name wins; only when there is none does a label fall back to its own
    // text, so a heading label needs no separate name.
    QString text(QAccessible::Text kind) const override {
        QString given = QAccessibleWidget::text(kind);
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

    // These three overrides must agree: a hidden or combined widget reports no children, hands out
    // none and finds none, while a heading keeps the usual ones.
    int childCount() const override {
        return how_ == Mark::Heading ? QAccessibleWidget::childCount() : 0;
    }
    QAccessibleInterface* child(int index) const override {
        return how_ == Mark::Heading ? QAccessibleWidget::child(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return how_ == Mark::Heading ? QAccessibleWidget::indexOfChild(child) : -1;
    }

  private:
    static QAccessible::Role roleFor(Mark how, QWidget* widget) {
        switch (how) {
            case Mark::Heading:
                return QAccessible::Heading;
            case Mark::Hidden:
                return QAccessible::Graphic;
            case Mark::Element:
                break;
        }
        return qobject_cast<QLabel*>(widget) != nullptr ? QAccessible::StaticText
                                                        : QAccessible::Grouping;
    }

    Mark how_;
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr) {
        return nullptr;
    }
    const QVariant marked = widget->property(markProperty);
    // Returning null for an unmarked widget leaves it to Qt's other factories.
    if (!marked.isValid()) {
        return nullptr;
    }
    return new MarkedWidget(widget, static_cast<Mark>(marked.toInt()));
}

}  // namespace

void mark(QWidget* widget, Mark how) {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(&factory); });
    // The property must be set before the query below, because that query may itself run the
    // factory, which reads it.
    widget->setProperty(markProperty, static_cast<int>(how));
    // Setting a name or a text may already have made the plain interface; drop it so the
    // next query builds the marked one.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
        made != nullptr && dynamic_cast<MarkedWidget*>(made) == nullptr) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

}  // namespace quorvane::kit::accessibility
