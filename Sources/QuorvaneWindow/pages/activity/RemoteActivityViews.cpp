/*
 * Builds the rounded, tinted cards that show what was decided remotely, and the sheet that arms a
 * grant or declines it. Shared helpers make the labels, symbols and production chip, and
 * RemoteTonedPlate paints the surface behind the cards and behind the sheet's rows. Wording, tones
 * and flags come from the presentation content types, and the constructors lay them out. The cards
 * are built once, and those with buttons pass clicks to the caller's callbacks. The sheet instead
 * calls its RemoteArmingModel directly and updates its confirm button on the model's `changed`
 * signal, so the model, held by reference, must outlive the sheet.
 */
#include "QuorvaneWindow/pages/activity/RemoteActivityViews.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/desktop/SymbolText.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/SettingsRowPatterns.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/workspace/RemoteArmingModel.hpp"
#include "QuorvanePresentation/content/remote/ProductionBannerContent.hpp"
#include "QuorvanePresentation/content/remote/RemoteArmingContent.hpp"
#include "QuorvanePresentation/content/remote/RemoteDecisionOutcomeContent.hpp"

namespace quorvane::pages {

namespace remote_activity_views {

// Starts from the kit's wrapping label and lets it take the width its layout has to spare. Titles
// that must stay on one line turn the wrapping off again after this call.
QLabel* phoneLabel(const QString& text, int size, QFont::Weight weight, const QColor& colour,
                  QWidget* parent) {
    QLabel* label = kit::wrappingLabel(text, size, weight, colour, parent);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

// A symbol drawn as text in the symbol font. It is hidden from assistive technology because the
// words beside it carry the meaning, and it keeps to the top so that it stands by the first line
// of a taller text.
QLabel* phoneSymbol(std::string_view name, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(desktop::symbolText(name));
    label->setFont(desktop::Fonts::symbols(15));
    kit::setTextColour(label, colour);
    label->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    kit::accessibility::mark(label, kit::accessibility::Mark::Hidden);
    return label;
}

// The banner and the outcome card ask for the chip without a symbol, since each already has one at
// its left edge; the arming sheet, which has none, asks for it with one.
kit::Chip* productionChip(bool withSymbol, QWidget* parent) {
    // Left empty, the optional gives a chip of text alone.
    std::optional<kit::Chip::Symbol> symbol;
    if (withSymbol) {
        symbol = kit::Chip::Symbol{desktop::symbolText("exclamationmark.triangle.fill"),
                                   QString::fromLatin1(desktop::Fonts::symbolFamily)};
    }
    auto* chip = new kit::Chip(qText(std::string(remoteProductionChipText)), kit::V1::danger,
                               symbol, parent);
    chip->setObjectName(QStringLiteral("production-chip"));
    return chip;
}

// `info` leaves the switch and shares the final return, so a value outside the listed tones also
// gets a colour. Without a `default` label the compiler can still warn when a new tone is not
// handled here.
QColor toneColour(RemoteOutcomeTone tone) {
    switch (tone) {
    case RemoteOutcomeTone::success:
        return kit::V1::success;
    case RemoteOutcomeTone::secondary:
        return kit::V1::textSecondary;
    case RemoteOutcomeTone::warning:
        return kit::V1::warning;
    case RemoteOutcomeTone::info:
        break;
    }
    return kit::V1::info;
}

}  // namespace remote_activity_views

using namespace remote_activity_views;

RemoteTonedPlate::RemoteTonedPlate(QColor fill, QColor line, qreal radius, QWidget* parent)
    : QWidget(parent), fill_(fill), line_(line), radius_(radius) {
    // The plate takes the full width offered and the height its contents prefer.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// The tone comes in by value, so the shared theme colour stays as it is. The opacity replaces
// whatever alpha the tone had and runs from 0 to 1: 0.10 gives a faint wash, 0.45 a clear line.
QColor RemoteTonedPlate::toned(QColor tone, qreal opacity) {
    tone.setAlphaF(static_cast<float>(opacity));
    return tone;
}

// The fill goes down first, so that the line lies on top of it along the edge.
void RemoteTonedPlate::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    kit::fillSquircle(painter, bounds, radius_, fill_);
    // A fully transparent line means no outline: a plate made with Qt::transparent, whose alpha is
    // 0, is filled and nothing more.
    if (line_.alpha() > 0) {
        kit::strokeInside(painter, bounds, radius_, line_);
    }
}

// Lays out the symbol, then the title over its sentence, then the two buttons stacked at the
// right. Both callbacks must hold a target, because the click handlers call them without checking.
RemoteProductionBanner::RemoteProductionBanner(const GrantPolicy::ProductionBanner& banner,
                                               std::function<void()> onRevoke,
                                               std::function<void()> onDismiss,
                                               const PromptDateStyle& dates, QWidget* parent)
    : RemoteTonedPlate(toned(kit::V1::danger, 0.10), toned(kit::V1::danger, 0.45), 12, parent) {
    // The grant's id makes the name distinct, so banners for several grants can be told apart.
    setObjectName(QStringLiteral("production-banner-") + qText(banner.grantID.toString()));
    setAccessibleName(qText(ProductionBannerCopy::accessibilityLabel(banner, dates)));
    // As a container the banner is read under one name while its buttons can still be reached one
    // by one.
    kit::accessibility::mark(this, kit::accessibility::Mark::Container);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    row->addWidget(phoneSymbol("exclamationmark.shield.fill", kit::V1::danger, this), 0,
                   Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    auto* title =
        phoneLabel(qText(ProductionBannerCopy::title), 13, QFont::DemiBold, kit::V1::text, this);
    // One line beside its chip: a wrapping label squeezed by the chip would be clipped.
    title->setWordWrap(false);
    // This replaces the expanding width from phoneLabel, so the title asks for its own width and
    // the chip follows right after it; the stretch at the end takes up the rest.
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    titleLine->addWidget(title);
    titleLine->addWidget(productionChip(false, this));
    titleLine->addStretch(1);
    column->addLayout(titleLine);
    auto* sentence = phoneLabel(qText(ProductionBannerCopy::sentence(banner, dates)), 12,
                                QFont::Normal, kit::V1::textSecondary, this);
    sentence->setObjectName(QStringLiteral("banner-sentence"));
    column->addWidget(sentence);
    // The text column has the row's only stretch, so extra width goes to the sentence and the
    // buttons stay at the right edge.
    row->addLayout(column, 1);
    row->addSpacing(12);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(6);
    buttons->setAlignment(Qt::AlignVCenter);
    auto* revoke = new kit::SettingsButton(SettingsRowActionKind::destructive,
                                           qText(ProductionBannerCopy::revokeTitle), false, this);
    revoke->setAccessibleName(qText(ProductionBannerCopy::revokeTitle));
    revoke->setAccessibleDescription(qText(ProductionBannerCopy::revokeHint));
    revoke_ = revoke;
    auto* dismiss = new kit::SecondaryButton(qText(ProductionBannerCopy::dismissTitle), true, this);
    dismiss->setAccessibleName(qText(ProductionBannerCopy::dismissTitle));
    dismiss->setAccessibleDescription(qText(ProductionBannerCopy::dismissHint));
    dismiss_ = dismiss;
    buttons->addWidget(revoke, 0, Qt::AlignHCenter);
    buttons->addWidget(dismiss, 0, Qt::AlignHCenter);
    row->addLayout(buttons);
    // The lambdas hold their own copies of the callbacks, so the caller's function objects need
    // not outlive the constructor. What those callbacks capture must still be valid when a button
    // is pressed.
    connect(revoke, &QAbstractButton::clicked, this, [onRevoke] { onRevoke(); });
    connect(dismiss, &QAbstractButton::clicked, this, [onDismiss] { onDismiss(); });
}

// The button arms nothing itself: it calls `onConfirm` and leaves the next step to the caller.
// That callback must hold a target, as it is called without a check.
RemotePendingArmRow::RemotePendingArmRow(const Grant& grant, std::function<void()> onConfirm,
                                         const PromptDateStyle& dates, QWidget* parent)
    : RemoteTonedPlate(toned(kit::V1::warning, 0.08), toned(kit::V1::warning, 0.40), 12, parent) {
    setObjectName(QStringLiteral("pending-arm-") + qText(grant.id.toString()));
    kit::accessibility::mark(this, kit::accessibility::Mark::Container);
    // Only the detail depends on the grant and the date style; the title and the button's text are
    // the same for every row.
    const auto content = RemotePendingArmRowContent::of(grant, dates);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    row->addWidget(phoneSymbol("hand.tap.fill", kit::V1::warning, this), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* title = phoneLabel(qText(RemotePendingArmRowContent::title), 13, QFont::DemiBold,
                             kit::V1::text, this);
    title->setWordWrap(false);
    column->addWidget(title);
    auto* detail =
        phoneLabel(qText(content.detail), 12, QFont::Normal, kit::V1::textSecondary, this);
    detail->setObjectName(QStringLiteral("pending-arm-detail"));
    column->addWidget(detail);
    row->addLayout(column, 1);
    row->addSpacing(12);
    auto* confirm =
        new kit::SecondaryButton(qText(RemotePendingArmRowContent::buttonTitle), true, this);
    confirm->setAccessibleName(qText(RemotePendingArmRowContent::buttonTitle));
    confirm_ = confirm;
    row->addWidget(confirm, 0, Qt::AlignVCenter);
    connect(confirm, &QAbstractButton::clicked, this, [onConfirm] { onConfirm(); });
}

RemoteDecisionOutcomeView::RemoteDecisionOutcomeView(const RemoteDecisionOutcomeProjection& outcome,
                                                     QWidget* parent)
    : RemoteTonedPlate(toned(toneColour(RemoteDecisionOutcomeContent::of(outcome).tone), 0.08),
                       toned(toneColour(RemoteDecisionOutcomeContent::of(outcome).tone), 0.35), 12,
                       parent) {
    const auto content = RemoteDecisionOutcomeContent::of(outcome);
    const QColor tone = toneColour(content.tone);
    setObjectName(QStringLiteral("decision-outcome"));
    setAccessibleName(qText(content.accessibilityLabel));
    kit::accessibility::mark(this, kit::accessibility::Mark::Container);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(phoneSymbol(content.symbol, tone, this));
    auto* headline = phoneLabel(qText(content.headline), 13, QFont::DemiBold, kit::V1::text, this);
    headline->setObjectName(QStringLiteral("outcome-headline"));
    headline->setWordWrap(false);
    headline->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    header->addWidget(headline);
    // The chip goes in before the stretch, so it sits next to the headline instead of at the far
    // edge.
    if (content.showsProductionChip) {
        header->addWidget(productionChip(false, this));
    }
    header->addStretch(1);
    column->addLayout(header);
    auto* body = phoneLabel(qText(content.body), 12, QFont::Normal, kit::V1::textSecondary, this);
    body->setObjectName(QStringLiteral("outcome-body"));
    column->addWidget(body);
    // The line and its spoken form are two separate optionals, but only the first is tested.
    // Content that sets `checkLine` must therefore set `checkLineAccessibility` too.
    if (content.checkLine) {
        check_ = phoneLabel(qText(*content.checkLine), 11, QFont::Normal, kit::V1::textMuted, this);
        // Takes the place of the font phoneLabel has just set; the text can be selected so that it
        // can be copied.
        check_->setFont(desktop::Fonts::monospace(11));
        check_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        check_->setObjectName(QStringLiteral("outcome-check"));
        check_->setAccessibleName(qText(*content.checkLineAccessibility));
        column->addWidget(check_);
    }
}

// Builds the sheet once from the prompt and then keeps only the confirm button up to date. No
// handler here closes the sheet: each one tells the model what was chosen.
RemoteArmingPromptSheet::RemoteArmingPromptSheet(RemoteArmingDisclosureProjection prompt,
                                                 RemoteArmingModel& model, QWidget* parent)
    : QWidget(parent), prompt_(std::move(prompt)), model_(model) {
    setObjectName(QStringLiteral("arming-prompt-sheet"));
    // A dynamic property, which can be read by name from the plain QWidget without knowing this
    // class.
    setProperty("sheetCornerRadius", V1ModalShell::cornerRadius);
    // Read from the member, not the parameter, which has been moved from by now.
    const auto content = RemoteArmingPromptContent::of(prompt_, model_.isWorking(),
                                                       model_.environment().dates);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* reason = phoneLabel(qText(content.reason), 14, QFont::Medium, kit::V1::text, body);
    reason->setObjectName(QStringLiteral("arming-reason"));
    column->addWidget(reason);
    if (content.showsProductionChip) {
        column->addWidget(productionChip(true, body), 0, Qt::AlignLeft);
    }
    auto* card = new RemoteTonedPlate(kit::V1::Glass::list, kit::V1::border, 12, body);
    card->setObjectName(QStringLiteral("arming-rows"));
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(14, 4, 14, 4);
    rows->setSpacing(0);
    // Dividers go between rows only: three rows get two, and a single row gets none.
    for (std::size_t i = 0; i < content.rows.size(); ++i) {
        const auto& pair = content.rows[i];
        if (i > 0) {
            rows->addWidget(new kit::V1RowDivider(card));
        }
        auto* line = new QWidget(card);
        line->setObjectName(QStringLiteral("arming-row"));
        // Label and value are read together as one element, "label, value", instead of as two
        // loose texts.
        line->setAccessibleName(qText(pair.label + ", " + pair.value));
        kit::accessibility::mark(line, kit::accessibility::Mark::Element);
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 8, 0, 8);
        auto* label = phoneLabel(qText(pair.label), 13, QFont::DemiBold, kit::V1::text, line);
        // One fixed width for all labels makes the values start at the same place in every row.
        label->setFixedWidth(RemoteArmingPromptContent::labelWidth);
        auto* value =
            phoneLabel(qText(pair.value), 13, QFont::Normal, kit::V1::textSecondary, line);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Both keep to the top, so a label stays level with the first line of a value that wraps.
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        lineLayout->addWidget(label, 0, Qt::AlignTop);
        lineLayout->addWidget(value, 1, Qt::AlignTop);
        rows->addWidget(line);
    }
    column->addWidget(card);
    column->addWidget(new kit::SettingsNote(qText(RemoteArmingPromptContent::note),
                                            SettingsNoteTone::neutral, body));

    auto* footer = new QWidget;
    auto* buttons = new QHBoxLayout(footer);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    decline_ =
        new kit::SecondaryButton(qText(RemoteArmingPromptContent::declineTitle), false, footer);
    decline_->setObjectName(QStringLiteral("arming-decline"));
    confirm_ = new kit::PrimaryButton(qText(content.confirmTitle), false, footer);
    confirm_->setObjectName(QStringLiteral("arming-confirm"));
    buttons->addWidget(decline_);
    buttons->addWidget(confirm_);
    connect(decline_, &QAbstractButton::clicked, this, [this] { model_.decline(); });
    connect(confirm_, &QAbstractButton::clicked, this, [this] { model_.arm(); });

    // The callback given to the shell declines, just as the Decline button and pressEscape do.
    auto* shell = new V1ModalShell(
        qText(RemoteArmingPromptContent::title), RemoteArmingPromptContent::width, std::nullopt,
        true, [this] { model_.decline(); }, body, footer, this);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(shell);
    // With the sheet as context, Qt drops this connection when the sheet is destroyed, so a later
    // change in the model cannot reach it.
    connect(&model_, &RemoteArmingModel::changed, this, [this] { refresh(); });
    // Must come after `confirm_` is made, which refresh uses without a check. This first call also
    // sets the button's enabled state and accessible name, which the code above leaves out.
    refresh();
}

// Works the content out again from the stored prompt and the model's present working flag, but
// applies only the confirm button's part. The reason and rows keep the text they were built with,
// and Decline is left as it is.
void RemoteArmingPromptSheet::refresh() {
    const auto content = RemoteArmingPromptContent::of(prompt_, model_.isWorking(),
                                                       model_.environment().dates);
    confirm_->setText(qText(content.confirmTitle));
    confirm_->setAccessibleName(qText(content.confirmTitle));
    confirm_->setEnabled(content.confirmEnabled);
    // A new title can need another width, so the layout is told to ask for the size again.
    confirm_->updateGeometry();
}

// Calls the model directly instead of clicking a button, so it has to make the button's own check.
// A prompt that defaults to decline is declined; otherwise the grant is armed if the confirm
// button is enabled, and while it is disabled Return does nothing.
void RemoteArmingPromptSheet::pressReturn() {
    if (prompt_.defaultsToDecline) {
        model_.decline();
    } else if (confirm_->isEnabled()) {
        model_.arm();
    }
}

// Declines in every state, even while the confirm button is disabled.
void RemoteArmingPromptSheet::pressEscape() { model_.decline(); }

}  // namespace quorvane::pages
