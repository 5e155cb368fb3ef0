/*
 * Shows the sign-in gate as a view of the sign-in model, together with the frame its panels share
 * and the two-factor offer. The screen builds its four control groups once; after that apply()
 * reads the model's phase on each `changed` signal, refills the texts and leaves one group
 * visible. Buttons only call the model and touch no widget, so what a click leads to comes back
 * through that signal. The model is used without being owned, so it has to outlive the screen.
 */
#include "QuorvaneWindow/pages/account/SignInScreen.hpp"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include <chrono>

#include "QuorvanePresentation/account/SignInGate.hpp"
#include "QuorvaneWindow/desktop/ReduceMotion.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/workspace/SignInModel.hpp"

namespace quorvane {

namespace sign_in_screen {

// Both values feed shadowMargins() and paintEvent(), so the room reserved around the shape and the
// shadow drawn there change together.
constexpr qreal shadowBlur = 27;
constexpr qreal shadowDrop = 18;

// The label is made without a parent and gets one from the layout it is put in. Tracking is an
// absolute distance between letters, so it does not scale with the font: callers pass 1.12 for
// size 14 (8 percent) and -0.48 for size 24 (minus 2 percent). Zero leaves the font's own spacing.
QLabel* wrappingLabel(const QString& value, int pixelSize, QFont::Weight weight,
                      const QColor& colour, qreal tracking = 0) {
    QFont font = kit::systemFont(pixelSize, weight);
    if (tracking != 0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    }
    QLabel* label = kit::plainLabel(value, font, colour);
    label->setWordWrap(true);
    return label;
}

// A small indeterminate progress indicator: a turning arc, still while motion is reduced
// and stopped while hidden.
class ProgressIndicator final : public QWidget {
  public:
    explicit ProgressIndicator(QWidget* parent = nullptr) : QWidget(parent) {
        setFixedSize(16, 16);
        // Hidden from accessibility because the label beside it says in words what is going on.
        kit::accessibility::mark(this, kit::accessibility::Mark::Hidden);
        // Each tick turns the arc by 30 degrees, so a full turn takes 12 ticks of 60 ms, about
        // 0.72 seconds.
        timer_.setInterval(60);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 30) % 360;
            update();
        });
    }

  protected:
    void showEvent(QShowEvent*) override {
        // The setting is read when the indicator is shown, not on each tick. With motion reduced
        // the timer does not start and the arc is painted at the angle it last had.
        if (!desktop::ReduceMotion::enabled()) {
            timer_.start();
        }
    }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(kit::V1::textSecondary, 2);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise, so the negated start
        // makes the arc turn clockwise as the angle grows. The span of 270 degrees leaves a
        // quarter open. The pen is 2 wide and reaches 1 beyond the rectangle, to between 1 and 15
        // of the 16 available.
        painter.drawArc(QRectF(2, 2, 12, 12), -angle_ * 16, 270 * 16);
    }

  private:
    QTimer timer_;
    int angle_ = 0;
};

// A row of `parts`; a text part takes the room left, so that it wraps only at the panel's
// edge.
QWidget* row(std::initializer_list<QWidget*> parts, int spacing) {
    auto* widget = new QWidget;
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    bool stretched = false;
    for (QWidget* part : parts) {
        // Labels are recognised by type and get the stretch factor; an indicator or a button keeps
        // its own width. Adding a part to the layout makes it a child of the row, which then owns
        // it.
        const bool text = qobject_cast<QLabel*>(part) != nullptr;
        stretched = stretched || text;
        layout->addWidget(part, text ? 1 : 0, Qt::AlignVCenter);
    }
    // Without a label nothing would take up the spare width, so a trailing stretch keeps the parts
    // together at the left, as with the two buttons of the waiting group.
    if (!stretched) {
        layout->addStretch(1);
    }
    return widget;
}

}  // namespace sign_in_screen

// V1PanelFrame

V1PanelFrame::V1PanelFrame(qreal radius, const QColor& border, QWidget* parent)
    : QWidget(parent), radius_(radius), border_(border) {}

// The shadow lies lower than the shape, so the drop is taken from the top margin and added to the
// bottom one. With a reach of 54 the margins would be 54 at the sides, 36 above and 72 below.
// Rounding up keeps a fractional reach from being cut off, and the top does not go below zero.
QMargins V1PanelFrame::shadowMargins() {
    const int reach =
        static_cast<int>(std::ceil(kit::ShadowCache::shadowMargin(sign_in_screen::shadowBlur)));
    return {reach, std::max(0, reach - static_cast<int>(sign_in_screen::shadowDrop)), reach,
            reach + static_cast<int>(sign_in_screen::shadowDrop)};
}

void V1PanelFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shape is the widget less the same margins that callers add to their layouts; the two
    // have to match for the content to sit inside the painted panel.
    const QRectF shape = QRectF(rect()).marginsRemoved(QMarginsF(shadowMargins()));
    const kit::ShadowSpec spec{kit::V1::Glass::panelShadow, sign_in_screen::shadowBlur,
                               QPointF(0, sign_in_screen::shadowDrop)};
    const qreal margin = kit::ShadowCache::shadowMargin(spec.blur);
    const QPixmap shadow =
        kit::ShadowCache::shared().pixmap(shape.size(), radius_, spec, devicePixelRatioF());
    // The pixmap starts one margin outside the shape, so its corner moves left and up by that
    // margin and then down by the drop. The order matters: the shadow lies under everything, the
    // film tints the gradient, and the border comes last so that the film does not cover it.
    painter.drawPixmap(shape.topLeft() + spec.offset - QPointF(margin, margin), shadow);
    kit::fillSquircle(painter, shape, radius_, kit::V1::Glass::panelGradient.across(shape));
    kit::fillSquircle(painter, shape, radius_, kit::V1::Glass::panelFilm);
    kit::strokeInside(painter, shape, radius_, border_);
}

// SignInScreen

SignInScreen::SignInScreen(SignInModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    using namespace sign_in_screen;
    namespace V1 = kit::V1;
    setObjectName("signIn.screen");
    setMinimumSize(640, 568);

    auto* panel = new V1PanelFrame(22, V1::Glass::panelBorder);
    panel_ = panel;
    panel->setObjectName("signIn.panel");
    const QMargins shadow = V1PanelFrame::shadowMargins();
    // The visible panel is 460 wide and the shadow's room comes on top. With 28 of padding at each
    // side, the texts get 460 - 56 = 404.
    panel->setFixedWidth(460 + shadow.left() + shadow.right());
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(shadow + QMargins(28, 28, 28, 28));
    column->setSpacing(20);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(8);
    QLabel* wordmark = wrappingLabel(qText(SignInCopy::wordmark), 14, V1::Weight::semibold,
                                     V1::textSecondary, 1.12);
    wordmark->setObjectName("signIn.wordmark");
    kit::accessibility::mark(wordmark, kit::accessibility::Mark::Heading);
    // The title and the message start empty; apply() fills them at the end of the constructor.
    title_ = wrappingLabel({}, 24, V1::Weight::semibold, V1::text, -0.48);
    title_->setObjectName("signIn.title");
    message_ = wrappingLabel({}, 13, QFont::Normal, V1::textSecondary);
    message_->setObjectName("signIn.message");
    heading->addWidget(wordmark);
    heading->addWidget(title_);
    heading->addWidget(message_);
    column->addLayout(heading);

    // One control group shows at a time; the hidden ones take no room.
    controls_ = new QVBoxLayout;
    controls_->setContentsMargins(0, 0, 0, 0);

    auto* checkingLabel =
        wrappingLabel(qText(SignInCopy::checking), 13, QFont::Normal, V1::textSecondary);
    checkingControls_ = row({new ProgressIndicator, checkingLabel}, 8);
    checkingControls_->setFixedHeight(36);
    controls_->addWidget(checkingControls_);

    signedOutControls_ = new QWidget;
    {
        auto* layout = new QVBoxLayout(signedOutControls_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        auto* google = new kit::PrimaryButton(qText(SignInCopy::continueWithGoogle));
        google->setObjectName("signIn.google");
        google->setAccessibleName(google->text());
        auto* email = new kit::SecondaryButton(qText(SignInCopy::continueWithEmail));
        email->setObjectName("signIn.email");
        email->setAccessibleName(email->text());
        // The buttons have different types, so both are cast to their common base to share one
        // loop. The expanding width makes them span the panel's content.
        for (auto* button :
             {static_cast<QAbstractButton*>(google), static_cast<QAbstractButton*>(email)}) {
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            layout->addWidget(button);
        }
        connect(google, &QAbstractButton::clicked, this,
                [this] { model_->signIn(SignInMethod::google); });
        connect(email, &QAbstractButton::clicked, this,
                [this] { model_->signIn(SignInMethod::email); });
    }
    controls_->addWidget(signedOutControls_);

    waitingControls_ = new QWidget;
    {
        auto* layout = new QVBoxLayout(waitingControls_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        // This line and the expiry line are written only in the waiting phase. In other phases
        // they keep their last text, unseen inside the hidden group.
        waitingLine_ = wrappingLabel({}, 13, QFont::Normal, V1::textSecondary);
        waitingLine_->setObjectName("signIn.waiting");
        layout->addWidget(row({new ProgressIndicator, waitingLine_}, 8));
        expiryLine_ = wrappingLabel({}, 12, QFont::Normal, V1::textMuted);
        expiryLine_->setObjectName("signIn.expiry");
        layout->addWidget(expiryLine_);
        auto* reopen = new kit::SecondaryButton(qText(SignInCopy::openPageAgain));
        reopen->setObjectName("signIn.reopen");
        reopen->setAccessibleName(reopen->text());
        auto* cancel = new kit::SecondaryButton(qText(SignInCopy::cancel));
        cancel->setObjectName("signIn.cancel");
        cancel->setAccessibleName(cancel->text());
        layout->addWidget(row({reopen, cancel}, 8));
        connect(reopen, &QAbstractButton::clicked, this, [this] { model_->reopenBrowser(); });
        connect(cancel, &QAbstractButton::clicked, this, [this] { model_->cancel(); });
    }
    controls_->addWidget(waitingControls_);

    failureControls_ = new QWidget;
    {
        auto* layout = new QVBoxLayout(failureControls_);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* retry = new kit::PrimaryButton(qText(SignInCopy::tryAgain));
        retry->setObjectName("signIn.retry");
        retry->setAccessibleName(retry->text());
        retry->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        layout->addWidget(retry);
        connect(retry, &QAbstractButton::clicked, this, [this] { model_->retry(); });
    }
    controls_->addWidget(failureControls_);
    column->addLayout(controls_);

    detail_ = wrappingLabel({}, 12, QFont::Normal, V1::warning);
    detail_->setObjectName("signIn.detail");
    column->addWidget(detail_);

    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    // A plain widget paints no background of its own; with auto-fill it is filled with the
    // palette's Window colour, which makes this one-pixel strip a line.
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, V1::border);
    divider->setPalette(dividerPalette);
    kit::accessibility::mark(divider, kit::accessibility::Mark::Hidden);
    column->addWidget(divider);

    QLabel* footer = wrappingLabel(qText(SignInCopy::footer), 12, QFont::Normal, V1::textMuted);
    footer->setObjectName("signIn.footer");
    column->addWidget(footer);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Together with the shadow's margin this keeps the visible panel at least 32 from the window's
    // top: a margin of 20 leaves 12 to add, and one of 32 or more leaves nothing. The bottom is
    // handled the same way.
    outer->addSpacing(std::max(0, 32 - shadow.top()));
    outer->addStretch(1);
    // Stretches rather than an alignment centre the panel, so that its wrapped texts get
    // the height their width needs.
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(panel);
    centred->addStretch(1);
    outer->addLayout(centred);
    outer->addStretch(1);
    outer->addSpacing(std::max(0, 32 - shadow.bottom()));

    // The signal reports only later changes, so apply() also runs once here. Without that call the
    // title would be blank and all four control groups would show together.
    connect(model_, &SignInModel::changed, this, &SignInScreen::apply);
    apply();
}

void SignInScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::V1::bg);
}

void SignInScreen::apply() {
    using namespace sign_in_screen;
    // Everything below is set from the current phase, not from what was shown before, so apply()
    // can run any number of times and in any order of phases.
    const SignInPhase& phase = model_->phase();
    // A starting value for a phase that no case below matches. The switch has no default, which
    // lets a compiler that checks enum switches point out a phase added later.
    QWidget* shown = signedOutControls_;
    title_->setText(qText(SignInCopy::title(phase)));
    message_->setText(qText(SignInCopy::message(phase)));
    switch (caseOf(phase)) {
        case SignInPhaseCase::checking:
            shown = checkingControls_;
            break;
        case SignInPhaseCase::signedOut:
        case SignInPhaseCase::signedIn:
            shown = signedOutControls_;
            break;
        case SignInPhaseCase::waitingForBrowser: {
            // std::get throws if the state holds another alternative, so this relies on caseOf()
            // naming the one that is really there.
            const auto& waiting = std::get<SignInPhase::WaitingForBrowser>(phase.state);
            waitingLine_->setText(
                qText(SignInCopy::waitingLine(utf8(kit::shownName(waiting.deviceName)))));
            // The expiry is cut to whole seconds, so 90.9 becomes 90, and read as seconds since
            // the Unix epoch. It is then shown in local time and the user's locale format, as a
            // time of day without the date.
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                     waiting.expiresAt.time_since_epoch())
                                     .count();
            const QDateTime expiry = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
            const QString time = QLocale().toString(expiry.time(), QLocale::ShortFormat);
            expiryLine_->setText(qText(SignInCopy::expiryLine(utf8(time))));
            shown = waitingControls_;
            break;
        }
        // These four phases share the single retry button; the title and message, looked up by
        // phase above, are what can tell them apart.
        case SignInPhaseCase::refused:
        case SignInPhaseCase::rateLimited:
        case SignInPhaseCase::expired:
        case SignInPhaseCase::offline:
            shown = failureControls_;
            break;
    }
    // For an expired sign-in only the failure group stays visible and the other three are hidden.
    // Hiding a group also hides its progress indicator, which stops its timer.
    for (QWidget* group :
         {checkingControls_, signedOutControls_, waitingControls_, failureControls_}) {
        group->setVisible(group == shown);
    }
    // The line needs both a detail from the model and a phase that shows one. This also guards the
    // dereference below. Otherwise the text is cleared and the label hidden, so an earlier warning
    // does not linger in the next phase.
    const bool showsDetail = model_->detail() && SignInCopy::showsDetail(phase);
    detail_->setText(showsDetail ? qText(*model_->detail()) : QString());
    detail_->setAccessibleName(detail_->text());
    detail_->setVisible(showsDetail);
}

// SecondFactorOffer

SecondFactorOffer::SecondFactorOffer(SignInModel* model, QWidget* parent) : QWidget(parent) {
    using namespace sign_in_screen;
    namespace V1 = kit::V1;
    setObjectName("signIn.secondFactorOffer");
    auto* outer = new QHBoxLayout(this);
    const QMargins shadow = V1PanelFrame::shadowMargins();
    // 24 points at the sides and the bottom; the shadow's reach lies inside them.
    outer->setContentsMargins(std::max(0, 24 - shadow.left()), 0, std::max(0, 24 - shadow.right()),
                              std::max(0, 24 - shadow.bottom()));
    auto* panel = new V1PanelFrame(16, V1::Glass::panelBorder);
    // The panel has the only stretch factor, so it takes the full width up to this maximum, and
    // only the rest goes to the sides. In an offer 1200 wide the visible panel is 720, with 240 at
    // each side.
    panel->setMaximumWidth(720 + shadow.left() + shadow.right());
    outer->addStretch(0);
    outer->addWidget(panel, 1);
    outer->addStretch(0);

    auto* rowLayout = new QHBoxLayout(panel);
    rowLayout->setContentsMargins(shadow + QMargins(16, 16, 16, 16));
    rowLayout->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel* title =
        wrappingLabel(qText(SignInCopy::offerTitle), 14, V1::Weight::semibold, V1::text);
    title->setObjectName("signIn.offer.title");
    QLabel* body =
        wrappingLabel(qText(SignInCopy::offerBody), 12, QFont::Normal, V1::textSecondary);
    texts->addWidget(title);
    texts->addWidget(body);
    rowLayout->addLayout(texts, 1);
    rowLayout->addSpacing(16);
    auto* notNow = new kit::SecondaryButton(qText(SignInCopy::offerNotNow), true);
    notNow->setObjectName("signIn.offer.notNow");
    notNow->setAccessibleName(notNow->text());
    auto* turnOn = new kit::PrimaryButton(qText(SignInCopy::offerTurnOn), true);
    turnOn->setObjectName("signIn.offer.turnOn");
    turnOn->setAccessibleName(turnOn->text());
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(notNow);
    buttons->addWidget(turnOn);
    rowLayout->addLayout(buttons);
    // An alignment can be set only on a layout already added to the row, so these calls follow
    // addLayout(). Aligning both to the top keeps the buttons level with the title when the body
    // wraps to more lines.
    rowLayout->setAlignment(buttons, Qt::AlignTop);
    rowLayout->setAlignment(texts, Qt::AlignTop);
    // The clicks go straight to the model and nothing here hides the offer; WindowRoot::apply()
    // does that once the model no longer asks for it.
    connect(notNow, &QAbstractButton::clicked, model, &SignInModel::skipSecondFactorOffer);
    connect(turnOn, &QAbstractButton::clicked, model, &SignInModel::openSecondFactorEnrolment);
}

}  // namespace quorvane
