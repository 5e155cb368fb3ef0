#include "QuorvaneDialogs/dialogs/PromptDialog.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "QuorvaneApp/prompts/PromptClosing.hpp"

namespace quorvane {

namespace {

QLabel* plainLabel(const QString& text, const char* name) {
    auto* label = new QLabel(text);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

PromptDialog::PromptDialog(const QString& heading, const QString& informativeText, Icon icon) {
    setWindowTitle(heading);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setProperty("alertStyle", icon == Icon::critical      ? QStringLiteral("critical")
                              : icon == Icon::warning     ? QStringLiteral("warning")
                              : icon == Icon::information ? QStringLiteral("informational")
                                                          : QStringLiteral("plain"));

    auto* outer = new QHBoxLayout(this);
    if (icon != Icon::none) {
        const QStyle::StandardPixmap pixmap = icon == Icon::critical ? QStyle::SP_MessageBoxCritical
                                              : icon == Icon::warning
                                                  ? QStyle::SP_MessageBoxWarning
                                                  : QStyle::SP_MessageBoxInformation;
        auto* iconLabel = new QLabel;
        iconLabel->setObjectName(QStringLiteral("icon"));
        const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        iconLabel->setPixmap(style()->standardIcon(pixmap, nullptr, this).pixmap(size, size));
        iconLabel->setAlignment(Qt::AlignTop);
        outer->addWidget(iconLabel, 0, Qt::AlignTop);
    }
    auto* column = new QVBoxLayout;
    outer->addLayout(column, 1);

    QLabel* headingLabel = plainLabel(heading, "heading");
    QFont bold = headingLabel->font();
    bold.setBold(true);
    headingLabel->setFont(bold);
    column->addWidget(headingLabel);
    column->addWidget(plainLabel(informativeText, "informativeText"));

    accessories_ = new QVBoxLayout;
    column->addLayout(accessories_);
    buttons_ = new QHBoxLayout;
    buttons_->addStretch(1);
    column->addLayout(buttons_);
    setMinimumWidth(420);
}

void PromptDialog::addAccessory(QWidget* widget) {
    accessories_->addWidget(widget);
}

QPushButton* PromptDialog::addButton(const QString& text, bool accepts, bool isDefault) {
    auto* button = new QPushButton(text);
    button->setObjectName(text);
    button->setAutoDefault(false);
    button->setDefault(isDefault);
    buttons_->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, button, accepts] {
        if (accepts && acceptCheck_ && !acceptCheck_()) {
            return;
        }
        clicked_ = button;
        if (accepts) {
            accept();
        } else {
            reject();
        }
    });
    return button;
}

void PromptDialog::closeWith(const std::shared_ptr<PromptClosing>& closing) {
    if (!closing) {
        return;
    }
    QPointer<PromptDialog> guarded(this);
    connect(this, &QDialog::finished, this, [closing] { closing->detach(); });
    closing->attach([guarded] {
        if (guarded) {
            guarded->reject();
        }
    });
}

void PromptDialog::showInFront() {
    show();
    raise();
    activateWindow();
}

}  // namespace quorvane
