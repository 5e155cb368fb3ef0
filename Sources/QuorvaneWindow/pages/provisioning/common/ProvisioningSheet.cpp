/*
 * Gives provisioning sheets their shared frame and keyboard handling. A key press arrives here
 * first: Escape goes to the dismissal callback, Return goes to the subclass's submit, and other
 * keys go on to QWidget. The answer sheet adds only the stored answers and card for its subclasses
 * to use.
 */
#include "QuorvaneWindow/pages/provisioning/common/ProvisioningSheet.hpp"

#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <utility>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"

namespace quorvane::pages {

ProvisioningSheet::ProvisioningSheet(std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), dismiss_(std::move(dismiss)), column_(new QVBoxLayout(this)) {
    setFocusPolicy(Qt::StrongFocus);
    new SheetWindowModality(this);
    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(16);
}

ProvisioningAnswerSheet::ProvisioningAnswerSheet(ProvisioningAnswers answers,
                                                 ProvisioningRequestCard card,
                                                 std::function<void()> dismiss, QWidget* parent)
    : ProvisioningSheet(std::move(dismiss), parent),
      answers_(std::move(answers)),
      card_(std::move(card)) {}

void ProvisioningSheet::dismissSheet() const {
    // An empty callback makes Escape do nothing, yet the key is still consumed.
    if (dismiss_) {
        dismiss_();
    }
}

void ProvisioningSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::V::base);
}

void ProvisioningSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        dismissSheet();
        return;
    }
    // Qt reports the main key as Key_Return and the keypad's as Key_Enter, so both are tested.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        submit();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace quorvane::pages
