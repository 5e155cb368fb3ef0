#include "QuorvaneDialogs/dialogs/PromptDialog.hpp"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "QuorvaneApp/prompts/PromptClosing.hpp"
#include "QuorvaneDialogs/look/OwnerLook.hpp"
#include "QuorvanePlatform/PromptTurn.hpp"

namespace quorvane {

namespace prompt_dialog {

// Wide enough for a fact and its label side by side, a fingerprint and its time among
// them; what does not fit is elided.
constexpr int preferredWidth = 580;
constexpr int narrowestWidth = 480;

QLabel* plainLabel(const QString& text, const char* name) {
    auto* label = new QLabel(text);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLabel* factLabel(const std::string& label) {
    auto* shown = new QLabel(qText(label));
    shown->setTextFormat(Qt::PlainText);
    QPalette palette = shown->palette();
    palette.setColor(QPalette::WindowText, look::textMuted);
    shown->setPalette(palette);
    shown->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return shown;
}

// One label and value a row: the label in the first column, the value on one line beside
// it; a row without a label gives its value both columns.
void addRows(QGridLayout* grid, const std::vector<PromptFact>& rows, const QString& prefix,
             bool firstInBold) {
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const PromptFact& row = rows[index];
        const int line = grid->rowCount();
        auto* value = new OneLineLabel(qText(row.value), row.elision == PromptFact::Elision::middle
                                                             ? Qt::ElideMiddle
                                                             : Qt::ElideRight);
        value->setObjectName(prefix + (row.label.empty() ? QString::number(index)
                                                         : qText(row.label)));
        if (firstInBold && index == 0) {
            QFont bold = value->font();
            bold.setBold(true);
            value->setFont(bold);
        }
        if (row.label.empty()) {
            grid->addWidget(value, line, 0, 1, 2);
            continue;
        }
        value->setAccessibleName(qText(row.label + ": " + row.value));
        grid->addWidget(factLabel(row.label), line, 0);
        grid->addWidget(value, line, 1);
    }
}

QGridLayout* rowGrid(QWidget* holder) {
    auto* grid = new QGridLayout(holder);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(3);
    grid->setColumnStretch(1, 1);
    return grid;
}

// The free text's area: as tall as what it holds up to `tallestDetails`, never shorter than
// `shortestDetails` while it holds anything, and opened scrolled to its end until the owner
// moves it.
class DetailsArea final : public QScrollArea {
  public:
    DetailsArea() {
        setObjectName(QStringLiteral("details"));
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        QScrollBar* bar = verticalScrollBar();
        connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
            if (followsEnd_) {
                bar->setValue(maximum);
            }
        });
        connect(bar, &QScrollBar::actionTriggered, this, [this](int) { followsEnd_ = false; });
        connect(bar, &QScrollBar::sliderPressed, this, [this] { followsEnd_ = false; });
    }

    QSize sizeHint() const override {
        return {QScrollArea::sizeHint().width(),
                std::min(contentHeight(textWidth()), PromptDialog::tallestDetails)};
    }
    QSize minimumSizeHint() const override {
        return {0, std::min(contentHeight(textWidth()), PromptDialog::shortestDetails)};
    }

  protected:
    void wheelEvent(QWheelEvent* event) override {
        followsEnd_ = false;
        QScrollArea::wheelEvent(event);
    }

  private:
    // The width the text wraps at: the area's own, less a scroll bar; before the area is
    // laid out, what a prompt of the preferred width leaves it.
    int textWidth() const {
        const int bar = verticalScrollBar()->sizeHint().width();
        return std::max(100, (width() > 0 ? width() : prompt_dialog::preferredWidth - 120) - bar);
    }

    int contentHeight(int width) const {
        const QWidget* inner = widget();
        if (inner == nullptr || inner->layout() == nullptr) {
            return 0;
        }
        QLayout* layout = inner->layout();
        return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                           : layout->totalSizeHint().height();
    }

    bool followsEnd_ = true;
};

}  // namespace prompt_dialog

namespace pd = prompt_dialog;

// --- One line ------------------------------------------------------------------------------

OneLineLabel::OneLineLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent), full_(text), mode_(mode) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setAccessibleName(full_);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setMinimumWidth(0);
    elide();
}

bool OneLineLabel::showsWholeText() const {
    return text() == full_;
}

QSize OneLineLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    return {std::min(metrics.horizontalAdvance(full_), 360), metrics.height()};
}

QSize OneLineLabel::minimumSizeHint() const {
    return {0, QFontMetrics(font()).height()};
}

void OneLineLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void OneLineLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        elide();
    }
}

void OneLineLabel::elide() {
    const QString shown = QFontMetrics(font()).elidedText(full_, mode_, std::max(0, width()));
    if (shown != text()) {
        setText(shown);
    }
}

// --- The prompt ----------------------------------------------------------------------------

QVBoxLayout* PromptDialog::begin(const QString& heading, Icon icon) {
    setWindowTitle(heading);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose);
    // The keyboard starts on the prompt itself, where Space and Return do nothing.
    setFocusPolicy(Qt::StrongFocus);
    arming_.setSingleShot(true);
    arming_.setInterval(armingDelay);
    connect(&arming_, &QTimer::timeout, this, [this] { arm(); });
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
        iconLabel->setTextFormat(Qt::PlainText);
        iconLabel->setObjectName(QStringLiteral("icon"));
        const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        iconLabel->setPixmap(style()->standardIcon(pixmap, nullptr, this).pixmap(size, size));
        iconLabel->setAlignment(Qt::AlignTop);
        outer->addWidget(iconLabel, 0, Qt::AlignTop);
    }
    auto* column = new QVBoxLayout;
    outer->addLayout(column, 1);

    QLabel* headingLabel = pd::plainLabel(heading, "heading");
    QFont bold = headingLabel->font();
    bold.setBold(true);
    headingLabel->setFont(bold);
    column->addWidget(headingLabel);
    return column;
}

void PromptDialog::finish(QVBoxLayout* column) {
    accessories_ = new QVBoxLayout;
    column->addLayout(accessories_);
    buttons_ = new QHBoxLayout;
    buttons_->addStretch(1);
    column->addLayout(buttons_);
    setMinimumWidth(pd::narrowestWidth);
}

PromptDialog::PromptDialog(const QString& heading, const QString& informativeText, Icon icon) {
    QVBoxLayout* column = begin(heading, icon);
    column->addWidget(pd::plainLabel(informativeText, "informativeText"));
    finish(column);
}

PromptDialog::PromptDialog(const QString& heading, const PromptContent& content, Icon icon) {
    QVBoxLayout* column = begin(heading, icon);
    addContent(column, content);
    finish(column);
}

void PromptDialog::addContent(QVBoxLayout* column, const PromptContent& content) {
    for (const std::string& notice : content.notices) {
        column->addWidget(pd::plainLabel(qText(notice), "notice"));
    }
    if (!content.facts.empty()) {
        auto* facts = new QWidget;
        facts_ = facts;
        facts->setObjectName(QStringLiteral("facts"));
        facts->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        pd::addRows(pd::rowGrid(facts), content.facts, QStringLiteral("fact:"), true);
        column->addWidget(facts);
    }
    if (content.details.empty()) {
        return;
    }
    auto* inner = new QWidget;
    auto* blocks = new QVBoxLayout(inner);
    blocks->setContentsMargins(0, 0, 0, 0);
    blocks->setSpacing(8);
    for (const PromptBlock& block : content.details) {
        if (block.rows.empty()) {
            blocks->addWidget(pd::plainLabel(qText(block.text), "paragraph"));
            continue;
        }
        auto* rows = new QWidget;
        pd::addRows(pd::rowGrid(rows), block.rows, QStringLiteral("detail:"), false);
        blocks->addWidget(rows);
    }
    blocks->addStretch(1);
    auto* area = new pd::DetailsArea;
    area->setWidget(inner);
    details_ = area;
    column->addWidget(area, 1);
}

void PromptDialog::addAccessory(QWidget* widget) {
    accessories_->addWidget(widget);
}

PromptDialog::~PromptDialog() {
    if (waitingCount_) {
        waitingCount_->listen({});
    }
}

QPushButton* PromptDialog::addButton(const QString& text, bool accepts, bool isDefault) {
    auto* button = new QPushButton(text);
    // Named by its words, whatever its mnemonic.
    button->setObjectName(QString(text).remove(QLatin1Char('&')));
    button->setAutoDefault(false);
    button->setDefault(isDefault);
    buttons_->addWidget(button);
    ownButtons_.push_back(button);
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

void PromptDialog::armLate(QPushButton* button) {
    armedLate_.push_back(button);
    button->setEnabled(armed_);
}

void PromptDialog::arm() {
    if (!isVisible() || !isActiveWindow()) {
        return;
    }
    armed_ = true;
    for (QPushButton* button : armedLate_) {
        button->setEnabled(true);
    }
    if (armingListener_) {
        armingListener_(true);
    }
}

void PromptDialog::disarm() {
    arming_.stop();
    const bool was = armed_;
    armed_ = false;
    for (QPushButton* button : armedLate_) {
        button->setEnabled(false);
    }
    if (was && armingListener_) {
        armingListener_(false);
    }
}

void PromptDialog::restartArming() {
    disarm();
    if (isVisible() && isActiveWindow()) {
        arming_.start();
    }
}

bool PromptDialog::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::WindowActivate:
            // Every return of the focus starts the wait again.
            restartArming();
            break;
        case QEvent::WindowDeactivate:
        case QEvent::Hide:
            disarm();
            break;
        default:
            break;
    }
    return QDialog::event(event);
}

void PromptDialog::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QDialog::keyPressEvent(event);
        return;
    }
    // Return presses the button the owner moved to, once it takes input; on anything
    // else it does only what the prompt says it does (nothing, for an approval).
    auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    if (focused != nullptr &&
        std::find(ownButtons_.begin(), ownButtons_.end(), focused) != ownButtons_.end()) {
        if (focused->isEnabled()) {
            focused->click();
        }
        event->accept();
        return;
    }
    if (std::any_of(ownButtons_.begin(), ownButtons_.end(),
                    [](QPushButton* button) { return button->isDefault(); })) {
        QDialog::keyPressEvent(event);
        return;
    }
    event->accept();
}

void PromptDialog::keepWholeWhenSmallest() {
    if (QLayout* whole = layout(); whole != nullptr && whole->hasHeightForWidth()) {
        whole->activate();
        setMinimumHeight(whole->totalMinimumHeightForWidth(pd::narrowestWidth));
    }
}

void PromptDialog::showWaiting(const std::shared_ptr<platform::PromptWaiting>& waiting) {
    if (!waiting) {
        return;
    }
    if (waiting_ == nullptr) {
        waiting_ = new QLabel;
        waiting_->setObjectName(QStringLiteral("waiting"));
        waiting_->setTextFormat(Qt::PlainText);
        QPalette palette = waiting_->palette();
        palette.setColor(QPalette::WindowText, look::textMuted);
        waiting_->setPalette(palette);
        buttons_->insertWidget(0, waiting_);
    }
    if (waitingCount_) {
        waitingCount_->listen({});
    }
    waitingCount_ = waiting;
    setWaitingText(waiting->count());
    // Told on the thread that heard of it; shown on this one, while the prompt lasts.
    waiting->listen([guarded = QPointer<PromptDialog>(this)](std::size_t count) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guarded, count] {
                if (guarded) {
                    guarded->setWaitingText(count);
                }
            },
            Qt::QueuedConnection);
    });
}

void PromptDialog::setWaitingText(std::size_t waiting) {
    if (waiting_ == nullptr) {
        return;
    }
    const QString text = qText(ApprovalTexts::waitingLine(waiting));
    waiting_->setText(text);
    waiting_->setAccessibleName(text);
    waiting_->setVisible(!text.isEmpty());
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
    if (facts_ != nullptr) {
        // At the preferred width, as tall as the facts, the free text and the buttons need,
        // the free text up to its limit; laid out once at that width first, so the free
        // text is measured at the width it wraps to. Never taller than the screen.
        QLayout* whole = layout();
        const auto heightAt = [this, whole](int width) {
            // The free text's hint is measured at the width it now has.
            if (details_ != nullptr) {
                details_->updateGeometry();
            }
            whole->invalidate();
            whole->activate();
            return whole->hasHeightForWidth() ? whole->totalHeightForWidth(width)
                                              : whole->totalSizeHint().height();
        };
        resize(pd::preferredWidth, heightAt(pd::preferredWidth));
        int height = heightAt(pd::preferredWidth);
        if (const QScreen* shown = screen()) {
            height = std::min(height, shown->availableGeometry().height() * 9 / 10);
        }
        resize(pd::preferredWidth, std::max(height, minimumSizeHint().height()));
    }
    keepWholeWhenSmallest();
    if (focusWidget() == nullptr) {
        // No field to type in: the keyboard starts on the prompt itself, on no button.
        setFocus(Qt::OtherFocusReason);
    }
    // The owner is in this program (a window of its own is active): the prompt follows
    // from what the owner did there and takes the keyboard. Otherwise the owner works in
    // another program, whose keys must stay there: the prompt shows raised, asks for
    // attention, and takes the keyboard only when the owner moves to it.
    const bool ownerIsHere = QApplication::activeWindow() != nullptr;
    setAttribute(Qt::WA_ShowWithoutActivating, !ownerIsHere);
    show();
    raise();
    if (ownerIsHere) {
        activateWindow();
    } else {
        QApplication::alert(this);
    }
}

void PromptDialog::bringToFront() {
    if (!isVisible()) {
        return;
    }
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    if (isMinimized()) {
        showNormal();
    }
    raise();
    activateWindow();
}

}  // namespace quorvane
