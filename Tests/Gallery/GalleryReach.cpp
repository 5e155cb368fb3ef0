#include "Gallery/GalleryReach.hpp"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QWidget>

#include <optional>

#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"

namespace quorvane::gallery {

namespace {

// What a person would call the widget: its accessible name, its text, else its object name.
std::string describe(const QWidget* widget) {
    QString name = widget->accessibleName();
    if (name.isEmpty()) {
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            name = button->text();
        } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            name = label->text();
        }
    }
    if (name.isEmpty()) {
        name = widget->objectName();
    }
    if (name.size() > 48) {
        name = name.left(47) + QChar(0x2026);
    }
    return "\"" + utf8(name) + "\"";
}

// Where a label's text is drawn, in the label's own coordinates: the lines a wrapping label
// fills, or the text's own extent placed by the label's alignment; the label cuts off
// whatever of it lies outside the label. Empty for a label that shows no text.
QRect textExtent(const QLabel& label) {
    if (label.text().isEmpty() || label.pixmap().toImage().width() > 0) {
        return {};
    }
    const QRect contents = label.contentsRect();
    if (label.wordWrap() || label.textFormat() == Qt::RichText ||
        label.textFormat() == Qt::MarkdownText) {
        return contents;
    }
    const QRect drawn = QFontMetrics(label.font())
                            .boundingRect(contents, static_cast<int>(label.alignment()),
                                          label.text());
    return drawn & label.rect();
}

// The part of `widget` that must be in reach, in its own coordinates; empty: none.
QRect mustShow(const QWidget& widget) {
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        return textExtent(*label);
    }
    if (qobject_cast<const QAbstractButton*>(&widget) != nullptr ||
        qobject_cast<const QLineEdit*>(&widget) != nullptr) {
        return widget.rect();
    }
    return {};
}

bool scrolls(const QScrollBar* bar, Qt::ScrollBarPolicy policy) {
    return policy != Qt::ScrollBarAlwaysOff && bar != nullptr && bar->maximum() > 0;
}

// A body that shows no scroll bar across but holds more than its width: what lies past its
// edge is cut off, and a focus or a scroll into view moves it sideways with no bar to move
// it back.
bool sideways(const QAbstractScrollArea& pane) {
    return pane.horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
           pane.horizontalScrollBar() != nullptr && pane.horizontalScrollBar()->maximum() > 0;
}

// Follows `extent` of `widget` up to `window`: every part of the sheet it passes must hold
// it, but a scrolling body holds it by scrolling, along the way it scrolls. Answers where it
// first fails to fit, or nothing.
std::optional<std::string> whereCut(const QWidget& widget, QRect extent, const QWidget* window) {
    QRect shown(widget.mapTo(window, extent.topLeft()), extent.size());
    for (const QWidget* up = widget.parentWidget(); up != nullptr; up = up->parentWidget()) {
        const QRect area(up == window ? QPoint() : up->mapTo(window, QPoint()), up->size());
        const auto* scroller = qobject_cast<const QAbstractScrollArea*>(up->parentWidget());
        const bool viewport = scroller != nullptr && scroller->viewport() == up;
        const bool across = viewport && scrolls(scroller->horizontalScrollBar(),
                                                scroller->horizontalScrollBarPolicy());
        const bool down = viewport && scrolls(scroller->verticalScrollBar(),
                                              scroller->verticalScrollBarPolicy());
        const bool fitsAcross = shown.left() >= area.left() && shown.right() <= area.right();
        const bool fitsDown = shown.top() >= area.top() && shown.bottom() <= area.bottom();
        if ((!fitsAcross && !across) || (!fitsDown && !down)) {
            return up == window ? "the window" : "its sheet";
        }
        // Whatever the body holds comes into its view: from here on it is the view that
        // must be in reach.
        if (across) {
            shown.setLeft(area.left());
            shown.setRight(area.right());
        }
        if (down) {
            shown.setTop(area.top());
            shown.setBottom(area.bottom());
        }
        if (up == window) {
            break;
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> outOfReach(QWidget* window) {
    std::vector<std::string> faults;
    const QRect bounds = window->rect();
    for (const SheetCard* card : window->findChildren<SheetCard*>()) {
        if (!card->isVisible()) {
            continue;
        }
        if (!bounds.contains(QRect(card->mapTo(window, QPoint()), card->size()))) {
            faults.push_back("the sheet reaches past the window");
        }
        for (const QWidget* widget : card->findChildren<QWidget*>()) {
            if (!widget->isVisible() || widget->width() <= 0 || widget->height() <= 0) {
                continue;
            }
            if (const auto* pane = qobject_cast<const QAbstractScrollArea*>(widget);
                pane != nullptr && sideways(*pane)) {
                faults.push_back("the pane " + describe(widget) +
                                 " is wider than its view and scrolls sideways");
            }
            const QRect extent = mustShow(*widget);
            if (extent.isEmpty()) {
                continue;
            }
            if (const auto cut = whereCut(*widget, extent, window)) {
                const bool button = qobject_cast<const QAbstractButton*>(widget) != nullptr;
                faults.push_back((button ? "button " : "text ") + describe(widget) +
                                 (button ? " lies outside " : " runs past ") + *cut);
            }
        }
    }
    return faults;
}

}  // namespace quorvane::gallery
