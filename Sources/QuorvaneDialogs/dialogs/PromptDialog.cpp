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
#include <utility>

#include "QuorvaneApp/prompts/PromptClosing.hpp"
#include "QuorvaneDialogs/dialogs/DesktopKeyboard.hpp"
#include "QuorvaneDialogs/look/OwnerLook.hpp"
#include "QuorvanePlatform/PromptTurn.hpp"

namespace quorvane {

namespace prompt_dialog {

// Wide enough for a fact and its label side by side, a credential's fingerprint and its
// time on one line among them; what does not fit wraps within its row.
constexpr int preferredWidth = 620;
constexpr int narrowestWidth = 480;

QLabel* plainLabel(const QString& text, const char* name) {
    auto* label = new QLabel(text);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Selectable, but never taking the keyboard: the owner's click on the words, as the
    // owner moves to the prompt, leaves it where the prompt keeps it (the passphrase's field).
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

QLabel* factLabel(const std::string& label) {
    auto* shown = new QLabel(qText(label));
    shown->setTextFormat(Qt::PlainText);
    QPalette palette = shown->palette();
    palette.setColor(QPalette::WindowText, look::textMuted);
    shown->setPalette(palette);
    // Beside the first line of a value that wraps.
    shown->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return shown;
}

// One label and value a row: the label in the first column, the value beside it on up to
// `lines` lines; a row without a label gives its value both columns.
void addRows(QGridLayout* grid, const std::vector<PromptFact>& rows, const QString& prefix,
             bool firstInBold, int lines) {
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const PromptFact& row = rows[index];
        const int line = grid->rowCount();
        auto* value = new FactLabel(qText(row.value),
                                    row.elision == PromptFact::Elision::middle ? Qt::ElideMiddle
                                                                               : Qt::ElideRight,
                                    lines);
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
// `shortestDetails` while it holds anything, and opened at its start, so that it reads
// from its first word. It takes the keyboard only when clicked, so that Tab goes from
// button to button.
class DetailsArea final : public QScrollArea {
  public:
    DetailsArea() {
        setObjectName(QStringLiteral("details"));
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        setFocusPolicy(Qt::ClickFocus);
    }

    QSize sizeHint() const override {
        const int content = contentHeight(textWidth());
        return {QScrollArea::sizeHint().width(),
                whole_ ? content : std::min(content, PromptDialog::tallestDetails)};
    }
    QSize minimumSizeHint() const override {
        const int content = contentHeight(textWidth());
        return {0, whole_ ? content : std::min(content, PromptDialog::shortestDetails)};
    }
    // Whole: as tall as its text wraps to at the width it has, at every width, so nothing of
    // it is left to scroll to.
    bool hasHeightForWidth() const override { return whole_; }
    int heightForWidth(int width) const override {
        return whole_ ? contentHeight(std::max(100, width)) : QScrollArea::heightForWidth(width);
    }
    void keepWhole() {
        whole_ = true;
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        updateGeometry();
    }

  private:
    // The width the text wraps at: the area's own, less a scroll bar where it may have one;
    // before the area is laid out, what a prompt of the preferred width leaves it.
    int textWidth() const {
        const int bar = whole_ ? 0 : verticalScrollBar()->sizeHint().width();
        return std::max(100, (width() > 0 ? width() : prompt_dialog::preferredWidth - 120) - bar);
    }
    bool whole_ = false;

    int contentHeight(int width) const {
        const QWidget* inner = widget();
        if (inner == nullptr || inner->layout() == nullptr) {
            return 0;
        }
        QLayout* layout = inner->layout();
        return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                           : layout->totalSizeHint().height();
    }
};

}  // namespace prompt_dialog

namespace pd = prompt_dialog;

namespace {

// When a prompt of this program that had the keyboard last ended; touched on the GUI thread
// only.
std::optional<std::chrono::steady_clock::time_point> keyboardLastLeftAPrompt;

}  // namespace

// --- The prompt ----------------------------------------------------------------------------

QVBoxLayout* PromptDialog::begin(const QString& heading, Icon icon) {
    setWindowTitle(heading);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose);
    // The keyboard starts on the prompt itself, where Space and Return do nothing; Tab
    // never comes back to it, where nothing would show it has the keyboard.
    setFocusPolicy(Qt::NoFocus);
    arming_.setSingleShot(true);
    // To the millisecond: a coarse timer may end a twentieth early.
    arming_.setTimerType(Qt::PreciseTimer);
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
    keys_ = pd::plainLabel(QString(), "keys");
    QPalette muted = keys_->palette();
    muted.setColor(QPalette::WindowText, look::textMuted);
    keys_->setPalette(muted);
    keys_->hide();
    column->addWidget(keys_);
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
        // As tall as its rows need at the width it has, which its layout says.
        facts->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        pd::addRows(pd::rowGrid(facts), content.facts, QStringLiteral("fact:"), true, factLines);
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
        pd::addRows(pd::rowGrid(rows), block.rows, QStringLiteral("detail:"), false, detailLines);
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

void PromptDialog::setKeysLine(const QString& text) {
    keys_->setText(text);
    keys_->setVisible(!text.isEmpty());
}

void PromptDialog::armLate(QPushButton* button) {
    armedLate_.push_back(button);
    button->setEnabled(armed_);
}

void PromptDialog::arm() {
    if (!isVisible() || !isActiveWindow() || !inFront_) {
        return;
    }
    // Never before the delay has passed by the prompt's own clock, whenever the timer ends.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        *inFront_ + armingDelay - std::chrono::steady_clock::now());
    if (left.count() > 0) {
        arming_.start(left);
        return;
    }
    armed_ = true;
    for (QPushButton* button : armedLate_) {
        button->setEnabled(true);
    }
    if (std::exchange(heldUntilArmed_, false)) {
        for (QPushButton* button : ownButtons_) {
            button->setEnabled(true);
        }
    }
    if (armingListener_) {
        armingListener_(true);
    }
}

void PromptDialog::disarm() {
    arming_.stop();
    inFront_.reset();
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
        inFront_ = std::chrono::steady_clock::now();
        arming_.start(armingDelay);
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

void PromptDialog::done(int result) {
    if (isActiveWindow()) {
        keyboardLastLeftAPrompt = std::chrono::steady_clock::now();
    }
    QDialog::done(result);
}

void PromptDialog::keyPressEvent(QKeyEvent* event) {
    if (heldUntilArmed_ && event->key() == Qt::Key_Escape) {
        // Held with the buttons: a key typed as the owner moves here answers nothing.
        event->accept();
        return;
    }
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

void PromptDialog::keepDetailsWhole() {
    if (auto* area = dynamic_cast<pd::DetailsArea*>(details_)) {
        area->keepWhole();
    }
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

void PromptDialog::sizeToShow() {
    // Its least height first, from its words wrapped at its narrowest: the layout would
    // otherwise take one from hints that measure wrapping text at widths it never has.
    keepWholeWhenSmallest();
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
        resize(pd::preferredWidth, std::max(height, minimumHeight()));
    }
    if (focusWidget() == nullptr) {
        // No field to type in: the keyboard starts on the prompt itself, on no button.
        setFocus(Qt::OtherFocusReason);
    }
}

void PromptDialog::holdUntilArmed() {
    heldUntilArmed_ = true;
    for (QPushButton* button : ownButtons_) {
        button->setEnabled(false);
    }
}

void PromptDialog::showInFront(bool goesOn) {
    sizeToShow();
    // The owner works in another program, whose keys must stay there: the prompt shows
    // raised, asks for attention, and takes the keyboard only when the owner moves to it.
    // Otherwise the owner is in this program (the prompt follows from what the owner did
    // there, in a window of it or on the prompt this one goes on from) or in none, and the
    // prompt takes the keyboard.
    const bool followsAnswer =
        goesOn && keyboardLastLeftAPrompt &&
        std::chrono::steady_clock::now() - *keyboardLastLeftAPrompt < followsAnAnswer;
    if (QApplication::activeWindow() == nullptr && !followsAnswer &&
        DesktopKeyboard::elsewhere()) {
        holdUntilArmed();
        DesktopKeyboard::showLeavingIt(this);
        return;
    }
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    show();
    takeKeyboard();
}

void PromptDialog::showUnder(std::function<void()> place) {
    sizeToShow();
    // Another program's prompt has the owner's attention: this one waits below it, with every
    // button held until the owner moves to it and it first arms.
    holdUntilArmed();
    DesktopKeyboard::showLeavingIt(this, std::move(place));
}

void PromptDialog::bringForward() {
    if (!isVisible()) {
        return;
    }
    // Restacked alone: the manager leaves the keyboard where it is. Restoring a minimised
    // window maps it again, which the manager takes for a request to activate it.
    if (!isMinimized()) {
        raise();
    }
    QApplication::alert(this);
}

void PromptDialog::takeKeyboard() {
    DesktopKeyboard::release(this);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    raise();
    activateWindow();
}

}  // namespace quorvane
