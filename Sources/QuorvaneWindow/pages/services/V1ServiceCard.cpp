/*
 * Turns a catalogue provider and its connection into a card with a details area above and an
 * action button below. ServiceCardTexts::of first works out the words, flags and tone; the card's
 * constructor then builds its widgets from that result, and paintEvent reads the same result for
 * the card's colours, so text and look agree. Clicks go out through the callbacks in `actions_`,
 * and nothing here changes a connection itself. The buttons and chips paint themselves and compute
 * their size from their current font and text.
 */
#include "QuorvaneWindow/pages/services/V1ServiceCard.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "QuorvaneWindow/desktop/Symbols.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/ProviderMarkAssets.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1CardKit.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"

namespace quorvane::pages {

namespace service_card {

// Rounds up so that a fractional advance still fits: 41.2 becomes 42, where plain truncation would
// cut into the last glyph.
int textWidth(const QFont& font, const QString& text) {
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

// A link drawn as its text alone.
class TextLink : public QAbstractButton {
  public:
    // Being a QAbstractButton gives the link clicks, keyboard activation and focus; this class
    // supplies the look and the size.
    TextLink(const QString& text, QWidget* parent) : QAbstractButton(parent) {
        setText(text);
        setFont(kit::systemFont(11, kit::V1::Weight::medium));
        setCursor(Qt::PointingHandCursor);
        kit::focusRing(this, 6);
    }
    QSize sizeHint() const override {
        return {textWidth(font(), text()) + 2, QFontMetrics(font()).height() + 2};
    }
    // Equal to the preferred size because the text is drawn on one line without eliding; a layout
    // allowed to go narrower would cut it off.
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(kit::V1::accentText);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
};

// The small "Vault source" chip of a secret manager's card.
class VaultSourceChip : public QWidget {
  public:
    explicit VaultSourceChip(QWidget* parent) : QWidget(parent) {
        // Must come before setFixedSize below, since sizeHint measures with the font set at that
        // moment.
        setFont(kit::systemFont(11, kit::V1::Weight::semibold));
        // The spoken text explains what the two drawn words mean, as the chip has no other place
        // for it.
        setAccessibleName(QStringLiteral(
            "Vault source: secrets from this service are read through the Vault surface"));
        kit::accessibility::mark(this, kit::accessibility::Mark::Element);
        setFixedSize(sizeHint());
    }
    QSize sizeHint() const override {
        // Leaves 6 pixels on each side of the text and 2 above and below, because paintEvent
        // centres the label.
        return {textWidth(font(), label()) + 12, QFontMetrics(font()).height() + 4};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        kit::fillSquircle(painter, QRectF(rect()), 6, kit::V1::accentWash);
        painter.setPen(kit::V1::accentText);
        painter.drawText(rect(), Qt::AlignCenter, label());
    }

  private:
    // One source for the text that is measured and the text that is drawn, so the fixed size
    // always fits the label.
    static QString label() { return QStringLiteral("Vault source"); }
};

}  // namespace service_card

// The tone is chosen by the caller and affects colours alone; it neither enables nor disables the
// button.
CardCTAButton::CardCTAButton(const QString& text, Tone tone, QWidget* parent)
    : QAbstractButton(parent), tone_(tone) {
    setText(text);
    setFont(kit::systemFont(12, kit::V1::Weight::semibold));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    kit::focusRing(this, 8);
}

// Adds 12 pixels of padding on each side: a text 100.3 wide measures 101 and asks for 125. The
// height is 30 whatever the font.
QSize CardCTAButton::sizeHint() const {
    return {service_card::textWidth(font(), text()) + 24, 30};
}
// A minimum width of 0 lets the card's column become narrower than the title, so a long title does
// not set how narrow a card can be.
QSize CardCTAButton::minimumSizeHint() const {
    return {0, 30};
}

void CardCTAButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    // The pressed fill shows at once; a disabled button keeps the look its tone gives.
    kit::fillSquircle(painter, bounds, 8, kit::white(isDown() ? 0.10 : 0.04));
    // These two defaults are the look of Tone::action, which has no branch of its own; a new tone
    // without a branch would look the same.
    QColor textColour = kit::V1::text;
    QColor border = kit::V1::borderStrong;
    if (tone_ == Tone::connected || tone_ == Tone::failed) {
        textColour = tone_ == Tone::failed ? kit::V1::danger : kit::V1::success;
        // The border takes the text's colour and is then thinned to 0.38, while the text itself
        // stays at full strength.
        border = textColour;
        border.setAlphaF(0.38f);
    } else if (tone_ == Tone::unavailable) {
        textColour = kit::V1::textMuted;
        border = kit::V1::border;
    }
    kit::strokeInside(painter, bounds, 8, border);
    painter.setPen(textColour);
    painter.drawText(bounds, Qt::AlignCenter | Qt::TextSingleLine, text());
}

// `selected` sets the font weight, the checked state and the painted look together, and a click
// changes none of them: the chip shows a selection that its owner decides.
FilterChip::FilterChip(const QString& title, bool selected, std::function<void()> action,
                       QWidget* parent)
    : QAbstractButton(parent), selected_(selected) {
    setText(title);
    setFont(kit::systemFont(12, selected ? kit::V1::Weight::semibold : kit::V1::Weight::medium));
    // The selected chip reads as the checked one of its row.
    setCheckable(true);
    setChecked(selected);
    kit::focusRing(this, 8);
    // A checkable button has already toggled itself by the time clicked is emitted, so the state
    // is put back to `selected_` first. Without that, clicking the selected chip would leave it
    // unchecked for assistive technology while still painted as selected. setChecked does not emit
    // clicked, so the handler is not entered again. The action runs last, once the chip is
    // consistent.
    connect(this, &QAbstractButton::clicked, this, [this, action = std::move(action)] {
        setChecked(selected_);
        if (action)
            action();
    });
}

QSize FilterChip::sizeHint() const {
    return {service_card::textWidth(font(), text()) + 24, 32};
}

void FilterChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so a pressed chip dims its fill, border and text alike.
    painter.setOpacity(isDown() ? 0.82 : 1.0);
    const QRectF bounds(rect());
    // An unselected chip gets no fill and lets the background show through inside its border.
    if (selected_)
        kit::fillSquircle(painter, bounds, 8, kit::V1::accentWash);
    QColor border = kit::V1::border;
    if (selected_) {
        border = kit::V1::accent;
        border.setAlphaF(0.6f);
    }
    kit::strokeInside(painter, bounds, 8, border);
    painter.setPen(selected_ ? kit::V1::accentText : kit::V1::textSecondary);
    painter.drawText(bounds, Qt::AlignCenter | Qt::TextSingleLine, text());
}

// Works from its arguments alone and touches no widget, so the card's wording can be checked
// without building a card.
ServiceCardTexts ServiceCardTexts::of(const CatalogProvider& provider,
                                      ProviderCardConnection connection) {
    // Status, button words and failure come from this one standing, which keeps them consistent
    // with each other.
    const ProviderCardStanding standing = cardStanding(provider, connection);
    ServiceCardTexts texts;
    texts.cta = standing.cta;
    texts.failed = standing.failed;
    texts.name = qText(provider.name);
    texts.category = qText(ProviderSurfaceProjection::category(provider));
    texts.valueLine = qText(provider.signalValueLine());
    texts.headerLabel =
        texts.name + QStringLiteral(", ") + texts.category + QStringLiteral(", ") + texts.valueLine;
    texts.headerHint = QStringLiteral(
                           "Opens the %1 page, where the full description and the "
                           "setup steps are")
                           .arg(texts.name);
    // Records whether there is a status at all, since an absent one turns into an empty string on
    // the next lines. The constructor goes by this flag, not by whether the text is empty.
    texts.showsConnected = standing.status.has_value();
    texts.status = qText(standing.status.value_or(std::string()));
    texts.statusLabel = qText(standing.statusLabel.value_or(std::string()));
    texts.showsVaultSource = provider.isSecretManager;
    texts.ctaTitle = qText(standing.ctaTitle);
    texts.ctaHint = qText(standing.ctaHint);
    // The order matters: failure is tested first, so a provider whose button is `connected` but
    // whose standing has failed gets the failed tone rather than the success one.
    texts.tone = texts.failed                               ? CardCTAButton::Tone::failed
                 : texts.cta == ProviderCardCTA::connected  ? CardCTAButton::Tone::connected
                 : texts.cta == ProviderCardCTA::comingSoon ? CardCTAButton::Tone::unavailable
                                                            : CardCTAButton::Tone::action;
    // Goes by the button alone. The constructor uses this flag both to disable the button and to
    // decide whether a request link may appear.
    texts.showsRequest = texts.cta == ProviderCardCTA::comingSoon;
    return texts;
}

// The texts are worked out once, from the provider and connection as they are now; a later change
// in either does not reach this card, which then has to be built anew.
V1ServiceCard::V1ServiceCard(const CatalogProvider& provider, ProviderCardConnection connection,
                             Actions actions, QWidget* parent)
    : QWidget(parent),
      texts_(ServiceCardTexts::of(provider, connection)),
      actions_(std::move(actions)) {
    setObjectName(QStringLiteral("service-card-") + qText(provider.id));
    setMinimumHeight(140);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    // Everything above the action button sits inside this one button, so the whole area opens the
    // details. Its accessible name joins the name, category and value line that are drawn as
    // separate texts.
    header_ = new kit::CardButton(12, this);
    kit::focusRing(header_, 12);
    header_->setAccessibleName(texts_.headerLabel);
    header_->setAccessibleDescription(texts_.headerHint);
    auto* label = header_->contentLayout();
    label->setSpacing(8);
    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(new kit::ProviderMark(provider, 24, header_));
    title->addWidget(
        new kit::ClampedText(texts_.name, kit::systemFont(14, kit::V1::Weight::semibold),
                             kit::V1::text, 1, header_),
        1);
    label->addLayout(title);
    label->addWidget(
        new kit::ClampedText(texts_.category, kit::systemFont(11), kit::V1::textMuted, 1, header_));
    label->addWidget(new kit::ClampedText(texts_.valueLine, kit::systemFont(12),
                                          kit::V1::textSecondary, 2, header_));
    // Pushes the row below to the bottom of the header, so a one-line and a two-line value text
    // leave it at the same place in cards of equal height.
    label->addStretch(1);
    label->addSpacing(4);
    auto* meta = new QHBoxLayout;
    meta->setSpacing(8);
    // A status takes the place of the availability dot; the two are never shown together. A failed
    // connection also comes through here, with the cross and the danger colour instead of the
    // check mark.
    if (texts_.showsConnected) {
        auto* state = new QWidget(header_);
        state->setObjectName(QStringLiteral("service-card-state"));
        auto* row = new QHBoxLayout(state);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        const QColor tint = texts_.failed ? kit::V1::danger : kit::V1::success;
        row->addWidget(kit::symbolView(
            texts_.failed ? QStringLiteral("xmark.circle") : QStringLiteral("checkmark.circle"), 11,
            QFont::Normal, tint, state));
        row->addWidget(kit::plainLabel(texts_.status, kit::systemFont(12), tint, state));
        // The symbol and the short status are one element to assistive technology, which hears the
        // longer label instead.
        state->setAccessibleName(texts_.statusLabel);
        kit::accessibility::mark(state, kit::accessibility::Mark::Element);
        meta->addWidget(state);
    } else {
        meta->addWidget(new kit::V1AvailabilityDot(provider.availability, false, header_));
    }
    if (texts_.showsVaultSource)
        meta->addWidget(new service_card::VaultSourceChip(header_));
    meta->addStretch(1);
    label->addLayout(meta);
    // The callback is looked up at the time of the click, and a missing one makes the header do
    // nothing.
    connect(header_, &QAbstractButton::clicked, this, [this] {
        if (actions_.onDetails)
            actions_.onDetails();
    });
    // The stretch of 1 gives spare height to the header, which keeps the action button at the
    // card's lower edge.
    column->addWidget(header_, 1);

    cta_ = new CardCTAButton(texts_.ctaTitle, texts_.tone, this);
    cta_->setAccessibleDescription(texts_.ctaHint);
    // In this branch the button is a disabled notice with no click handler, and the link below it
    // is the one thing to press besides the header.
    if (texts_.showsRequest) {
        auto* stack = new QVBoxLayout;
        stack->setSpacing(6);
        cta_->setAccessibleName(QStringLiteral("Coming soon"));
        cta_->setEnabled(false);
        stack->addWidget(cta_);
        // Requests are recorded on the account's web page; without one there is nowhere to
        // send the owner.
        if (actions_.onRequest) {
            request_ =
                new service_card::TextLink(QStringLiteral("Request this service \u2197"), this);
            request_->setAccessibleDescription(QStringLiteral(
                "Opens the Quorvane account page in your browser, where service requests are "
                "recorded"));
            // Needs no check for an empty callback, unlike the other two handlers, because the
            // link exists only when onRequest was set. Clearing that callback later would break
            // this.
            connect(request_, &QAbstractButton::clicked, this, [this] { actions_.onRequest(); });
            stack->addWidget(request_, 0, Qt::AlignLeft);
        }
        column->addLayout(stack);
    } else {
        connect(cta_, &QAbstractButton::clicked, this, [this] {
            if (actions_.onCTA)
                actions_.onCTA();
        });
        column->addWidget(cta_);
    }
}

// Draws beneath the child widgets. The tinted look depends on the button being `connected`;
// failure merely picks its hue, so a failed standing with another button keeps the plain glass
// card.
void V1ServiceCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const bool connected = texts_.cta == ProviderCardCTA::connected;
    QColor fill = texts_.failed ? kit::V1::danger : kit::V1::success;
    fill.setAlphaF(0.05f);
    // Copied for its hue; the next line replaces the alpha, giving a border at 0.28 around a fill
    // at 0.05, not a product of the two.
    QColor border = fill;
    border.setAlphaF(0.28f);
    kit::fillSquircle(painter, bounds, 12, connected ? fill : kit::V1::Glass::card);
    kit::strokeInside(painter, bounds, 12, connected ? border : kit::V1::border);
}

}  // namespace quorvane::pages
