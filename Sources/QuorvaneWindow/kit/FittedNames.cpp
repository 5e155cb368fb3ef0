#include "QuorvaneWindow/kit/FittedNames.hpp"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QRect>
#include <QResizeEvent>
#include <QShowEvent>
#include <QSizePolicy>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>
#include <cmath>

#include "QuorvaneWindow/kit/DesignSystem.hpp"

namespace quorvane::kit {

namespace fitted_names {

// As narrow as one of these asks to be: a short word's width.
int narrowest(const QFontMetrics& metrics) { return metrics.horizontalAdvance(QString(8, u'x')); }

}  // namespace fitted_names

CutWordsLabel::CutWordsLabel(const QString& text, const QFont& font, const QColor& colour,
                             QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(font);
    setTextColour(this, colour);
    setFullText(text);
}

void CutWordsLabel::setFullText(const QString& text) {
    full_ = text;
    // A screen reader reads what the label holds, not what fits.
    setAccessibleName(full_);
    refit();
}

QString CutWordsLabel::cutTo(int width) const {
    const QFontMetrics metrics(font());
    QString shown;
    const QStringList words = full_.split(u' ');
    for (qsizetype index = 0; index < words.size(); ++index) {
        if (index > 0) {
            shown += u' ';
        }
        const QString& word = words[index];
        shown += metrics.horizontalAdvance(word) > width
                     ? metrics.elidedText(word, Qt::ElideMiddle, std::max(width, 0))
                     : word;
    }
    return shown;
}

void CutWordsLabel::refit() {
    // Cut only once laid out and shown: the width of a label no layout has placed yet says
    // nothing of the room it will have.
    const int width = contentsRect().width() - 2 * margin();
    const QString shown = width > 0 && isVisible() ? cutTo(width) : full_;
    if (shown != text()) {
        setText(shown);
    }
}

QSize CutWordsLabel::minimumSizeHint() const {
    const QSize whole = QLabel::minimumSizeHint();
    return {std::min(whole.width(), fitted_names::narrowest(fontMetrics())), whole.height()};
}

int CutWordsLabel::heightForWidth(int width) const {
    const QMargins around = contentsMargins();
    const int inner = width - around.left() - around.right() - 2 * margin();
    if (inner <= 0) {
        return QLabel::heightForWidth(width);
    }
    const QRect bounds = fontMetrics().boundingRect(QRect(0, 0, inner, QWIDGETSIZE_MAX),
                                                    static_cast<int>(alignment()) | Qt::TextWordWrap,
                                                    cutTo(inner));
    return bounds.height() + around.top() + around.bottom() + 2 * margin();
}

void CutWordsLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refit();
}

void CutWordsLabel::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    refit();
}

namespace fitted_names {

// A title as a button shows it: an ampersand is a letter of the name, never a shortcut mark.
QString buttonTitle(const QString& text) {
    QString escaped = text;
    return escaped.replace(u'&', QStringLiteral("&&"));
}

}  // namespace fitted_names

ElidedCheckBox::ElidedCheckBox(const QString& text, QWidget* parent, Qt::TextElideMode mode)
    : QCheckBox(fitted_names::buttonTitle(text), parent), full_(text), mode_(mode) {
    // Its layout may give it less than its whole title, down to what it asks as its least.
    setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
    setAccessibleName(full_);
}

int ElidedCheckBox::besideTitle() const {
    // What the box and its spacing take beside the title it shows now.
    return QCheckBox::sizeHint().width() -
           fontMetrics().size(Qt::TextShowMnemonic, text()).width();
}

int ElidedCheckBox::wholeTitle() const {
    // Rounded up, so a title with room is never cut by the fraction of a pixel its glyphs
    // take past a whole one.
    return static_cast<int>(std::ceil(
               QFontMetricsF(font()).size(Qt::TextShowMnemonic, fitted_names::buttonTitle(full_))
                   .width())) +
           1;
}

QSize ElidedCheckBox::sizeHint() const {
    return {besideTitle() + wholeTitle(), QCheckBox::sizeHint().height()};
}

QSize ElidedCheckBox::minimumSizeHint() const {
    return {besideTitle() + std::min(wholeTitle(), fitted_names::narrowest(fontMetrics())),
            QCheckBox::sizeHint().height()};
}

void ElidedCheckBox::refit() {
    const int room = width() - besideTitle();
    const QString shown = room >= wholeTitle()
                              ? full_
                              : fontMetrics().elidedText(full_, mode_, std::max(0, room));
    if (fitted_names::buttonTitle(shown) != text()) {
        setText(fitted_names::buttonTitle(shown));
    }
}

void ElidedCheckBox::resizeEvent(QResizeEvent* event) {
    QCheckBox::resizeEvent(event);
    refit();
}

ElidedPicker::ElidedPicker(QWidget* parent) : QComboBox(parent) {
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
}

QSize ElidedPicker::minimumSizeHint() const {
    const QSize whole = QComboBox::minimumSizeHint();
    return {std::min(whole.width(), 2 * fitted_names::narrowest(fontMetrics())), whole.height()};
}

void ElidedPicker::paintEvent(QPaintEvent*) {
    // QComboBox's own painting, the chosen entry cut to the field it is drawn in.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    option.currentText =
        fontMetrics().elidedText(option.currentText, Qt::ElideRight, std::max(0, field.width() - 2));
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace quorvane::kit
