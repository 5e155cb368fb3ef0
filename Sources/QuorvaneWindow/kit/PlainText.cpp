#include "QuorvaneWindow/kit/PlainText.hpp"

#include <QLabel>
#include <QMessageBox>
#include <QPoint>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

#include <string>

#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"

namespace quorvane::kit {

QString plainRichText(std::string_view utf8, std::size_t longest) {
    const std::string shown = platform::text::boundedRun(utf8, longest);
    if (shown.empty()) {
        return {};
    }
    // Escaped and in a paragraph: a sink that guesses the format sees rich text, and the
    // rich text it renders is the plain text, every bracket and entity as written.
    return Qt::convertFromPlainText(qText(shown), Qt::WhiteSpaceNormal);
}

QString plainRichText(const QString& text, std::size_t longest) {
    return plainRichText(utf8(text), longest);
}

namespace {

void setToolTipOnce(QWidget* widget, const QString& rich) {
    if (widget->toolTip() != rich) {
        widget->setToolTip(rich);
    }
}

}  // namespace

void setPlainToolTip(QWidget* widget, const QString& text) {
    setToolTipOnce(widget, plainRichText(text));
}

void setPlainToolTip(QWidget* widget, std::string_view utf8) {
    setToolTipOnce(widget, plainRichText(utf8));
}

QString oneRun(const QString& outside, std::size_t longest) {
    return qText(platform::text::boundedRun(utf8(outside), longest));
}

QString shownName(std::string_view utf8) {
    return qText(quorvane::shownName(utf8));
}

QString shownName(const QString& outside) {
    return shownName(utf8(outside));
}

void showPlainToolTip(const QPoint& at, const QString& text, QWidget* widget) {
    QToolTip::showText(at, plainRichText(text), widget);
}

QDialog* plainAlert(const QString& text, const QString& informative, const QString& button) {
    auto* alert = new QMessageBox;
    alert->setIcon(QMessageBox::Warning);
    alert->setText(text);
    alert->setInformativeText(informative);
    // Set once both labels exist, it holds for both; each label is held to it as well,
    // and none of them opens a link.
    alert->setTextFormat(Qt::PlainText);
    for (auto* label : alert->findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
    alert->setStandardButtons(QMessageBox::NoButton);
    alert->addButton(button, QMessageBox::AcceptRole);
    return alert;
}

void setOwnMarkdown(QLabel* label, std::string_view ownWords) {
    label->setTextFormat(Qt::MarkdownText);
    label->setText(qText(ownWords));
}

}  // namespace quorvane::kit
