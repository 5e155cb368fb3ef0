/*
 * Draws the profile, perks and support pages of the settings window. The constructors call
 * follow(), and the profile and perks pages then ask the account model to load what they show. A
 * refresh() builds a whole new set of cards from the current state and passes it to setCards,
 * which drops the old ones, so the pages hold no card pointers between redraws. The content
 * classes supply most facts and choose between cases, while the code here makes the widgets, gives
 * the cards object names and wires the buttons to web pages or the clipboard.
 */
#include "QuorvaneWindow/pages/settings/SettingsUserSections.hpp"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/pages/settings/AccountAPITokensView.hpp"
#include "QuorvaneWindow/pages/settings/AccountReadCard.hpp"
#include "QuorvaneWindow/workspace/AccountSettingsModel.hpp"
#include "QuorvaneWindow/workspace/SettingsWebDashboard.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvanePresentation/content/settings/SettingsAccountSectionsContent.hpp"
#include "QuorvanePresentation/projections/WaitingPromptsProjection.hpp"

namespace quorvane::pages {

using namespace settings_pages;

namespace settings_user_pages_detail {

// Wraps one read from the account in a card whose body `content` makes from the T that was read.
// The callback is moved into the card and so outlives this call: a caller must capture by value,
// as the profile page does with its link, and not refer to locals of its refresh().
template <class T>
AccountReadCard<T>* userReadCard(const SettingsPageContext& context, const std::string& title,
                                 const std::string& help, SettingsSection section,
                                 const AccountReadState<T>& state,
                                 std::function<QWidget*(const T&)> content) {
    typename AccountReadCard<T>::Fields fields;
    fields.title = qText(title);
    fields.help = qText(help);
    fields.section = section;
    fields.emptyMessage = "";
    fields.content = std::move(content);
    fields.origin = context.accountOrigin;
    return new AccountReadCard<T>(std::move(fields), state);
}

// Word wrap lets a long text take more lines instead of widening the card, and the top alignment
// keeps its first line in place when the layout gives the label more height than it needs.
QLabel* wrapped(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = kit::plainLabel(text, font, colour, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// The monogram tile: the partner's first character on the mark surface.
class Monogram : public QWidget {
  public:
    Monogram(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
        setFixedSize(48, 48);
        // The tile only repeats in one character the partner that the card spells out in a label,
        // so assistive technology is told to pass over it.
        kit::accessibility::mark(this, kit::accessibility::Mark::Hidden);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The painting order matters: the border goes over the edge of the fill, and the text over
        // both.
        kit::fillSquircle(painter, QRectF(rect()), 10, kit::V1::providerMarkSurface);
        kit::strokeInside(painter, QRectF(rect()), 10, kit::V1::border);
        painter.setFont(kit::systemFont(20, kit::V1::Weight::bold));
        painter.setPen(kit::V1::text);
        painter.drawText(rect(), Qt::AlignCenter, text_);
    }

  private:
    QString text_;
};

// A plain text button in the accent text colour, 11 points, with a focus ring of corner 6.
class TextLinkButton : public QAbstractButton {
  public:
    // QAbstractButton paints nothing of its own, so the look comes entirely from paintEvent. The
    // text is still stored in the base class, because sizeHint and paintEvent both read it back
    // from there.
    TextLinkButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
        setText(text);
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        kit::focusRing(this, 6);
    }
    // Measures with the same 11 point font that paintEvent draws with; if one changes alone, the
    // text may be cut off. The 4 extra pixels leave 2 on each side of the centred text, so a text
    // 60 wide asks for 64.
    QSize sizeHint() const override {
        const QFontMetrics metrics(kit::systemFont(11));
        return {metrics.horizontalAdvance(text()) + 4, metrics.height() + 4};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (hasFocus()) {
            kit::strokeInside(painter, QRectF(rect()), 6, kit::V1::focus, 1.5);
        }
        painter.setFont(kit::systemFont(11));
        painter.setPen(kit::V1::accentText);
        // Opacity applies to what is painted after it, so a press dims the text to 0.82 while the
        // focus ring, already drawn, keeps its full strength.
        painter.setOpacity(isDown() ? 0.82 : 1.0);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

}  // namespace settings_user_pages_detail

using namespace settings_user_pages_detail;

// --- Profile -------------------------------------------------------------------------------

SettingsProfileSection::SettingsProfileSection(SettingsPageContext context, QWidget* parent)
    : SettingsAccountPage(std::move(context), parent) {
    follow();
    // `this->` is needed: the bare name `context` is the constructor's parameter here, which has
    // already been moved into the base class. The same holds for the other constructors that write
    // it.
    if (AccountSettingsModel* account = this->context().account) {
        account->loadProfile();
    }
}

void SettingsProfileSection::refresh() {
    AccountSettingsModel* account = context().account;
    // Without an account model the page stays as it is, since the return comes before setCards.
    if (account == nullptr) {
        return;
    }
    const SettingsAccountLink link = settingsAccountLink(*account);
    std::vector<QWidget*> cards;
    // Adds at most one card ahead of the two below: the page has three cards when the link state
    // failed, is loading or is signed out, and two for `none`.
    switch (ProfileSectionContent::linkCard(link)) {
        case ProfileSectionContent::LinkCard::failed:
            cards.push_back(settingsCard("Profile", std::nullopt, std::nullopt, true,
                                 settingsEmpty({"This computer's link state could not be read",
                                        link.failedSentence, std::nullopt})));
            break;
        case ProfileSectionContent::LinkCard::loading:
            cards.push_back(settingsCard("Profile", std::nullopt, std::nullopt, true,
                                 settingsEmpty({"Reading this computer's link state\u2026",
                                        settingsWording("The account email this Mac holds comes "
                                                        "from the link handshake and is read from "
                                                        "the Keychain, not from the network."),
                                        std::nullopt})));
            break;
        case ProfileSectionContent::LinkCard::signedOut:
            cards.push_back(new SettingsSignedOutCard(
                QStringLiteral("Profile"),
                QStringLiteral("There is no profile until this computer is linked to a Quorvane "
                               "account. Link it under Security.")));
            break;
        case ProfileSectionContent::LinkCard::none:
            break;
    }
    // This has to run before the details card is pushed: at this point back() can only be the link
    // card, while later it would rename another one.
    if (!cards.empty()) {
        cards.back()->setObjectName(QStringLiteral("profile-link"));
    }
    auto* details = settingsCard(
        "Your details",
        std::string("Quorvane's hosted account holds an email address and nothing else about you. "
                    "Name and avatar are held by the sign-in provider and edited there."),
        settingsAction({"open-web", "Open on the web \u2197", SettingsRowActionKind::outline, std::nullopt},
               [this] { openWeb(SettingsSection::profile); }),
        true,
        settingsFacts(ProfileSectionContent::details(link),
              [this](const std::string&, const std::string& actionID) {
                  // The email address is changed on the web's security page; any other action id,
                  // including one added later, opens the web's profile page.
                  const SettingsSection target = actionID == "edit-email"
                                                     ? SettingsSection::security
                                                     : SettingsSection::profile;
                  // The outer function only chooses the target for a fact's action and hands back
                  // the call to make. The page itself opens when that returned function runs.
                  return std::function<void()>([this, target] { openWeb(target); });
              }));
    details->setObjectName(QStringLiteral("profile-details"));
    cards.push_back(details);
    auto* held = userReadCard<AccountProfile>(
        context(), "What your account holds",
        "Read from your account just now. Quorvane's hosted account holds an email address, a "
        "plan and a creation date, and nothing else about you.",
        SettingsSection::profile, account->profile(), [link](const AccountProfile& profile) -> QWidget* {
            // `link` is captured by value because it is a local of refresh(), and the card keeps
            // this callback after refresh() has returned.
            return settingsFacts(ProfileSectionContent::account(profile, link));
        });
    held->setObjectName(QStringLiteral("profile-account"));
    cards.push_back(held);
    setCards(std::move(cards));
}

// --- Perks ---------------------------------------------------------------------------------

PartnerOfferCard::PartnerOfferCard(const PerksSectionContent::Offer& offer,
                                   SettingsPageContext context, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("partner-offer"));
    setAccessibleName(qText(offer.accessibleName));
    kit::accessibility::mark(this, kit::accessibility::Mark::Container);
    // A minimum and not a fixed height: a longer description makes the card taller, while a short
    // one leaves spare height for the stretch above the claim button.
    setMinimumHeight(260);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    header->addWidget(new Monogram(qText(offer.monogram), this));
    // The stretch takes the free width, which keeps the monogram at the left end and the chip at
    // the right.
    header->addStretch(1);
    header->addWidget(new kit::Chip(QStringLiteral("Partner offer"), kit::V1::accentText,
                                    std::nullopt, this),
                      0, Qt::AlignVCenter);
    column->addLayout(header);
    column->addWidget(wrapped(qText(offer.partner), kit::systemFont(16, kit::V1::Weight::semibold),
                              kit::V1::text, this));
    column->addWidget(wrapped(qText(offer.title), kit::systemFont(13, kit::V1::Weight::medium),
                              kit::V1::textSecondary, this));
    column->addWidget(
        wrapped(qText(offer.description), kit::systemFont(12), kit::V1::textMuted, this));
    // The terms link is left out altogether when the offer names no terms, so the column then goes
    // straight from the description to the stretch.
    if (offer.termsURL) {
        auto* terms = new TextLinkButton(QStringLiteral("Offer terms \u2197"), this);
        // Copied because `offer` is a reference that need not outlive this constructor, while the
        // click comes later. The claim address below is copied for the same reason.
        const std::string url = *offer.termsURL;
        connect(terms, &QAbstractButton::clicked, this, [url] { SettingsWebDashboard::open(url); });
        column->addWidget(terms, 0, Qt::AlignLeft);
    }
    // Takes up the height the texts leave over, so the claim button sits at the bottom of the card
    // however long the description is.
    column->addStretch(1);
    auto* claim = new kit::SettingsButton(SettingsRowActionKind::outline, qText(offer.claimTitle),
                                          true, this);
    claim->setAccessibleName(qText(offer.claimAccessibleName));
    claim->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const std::optional<std::string> url = offer.claimURL;
    // An offer with its own claim address opens that address; one without falls back to the perks
    // page of the web dashboard. The context is captured as a copy, since the constructor's
    // parameter is gone by the time of a click.
    connect(claim, &QAbstractButton::clicked, this, [url, context] {
        if (url) {
            SettingsWebDashboard::open(*url);
        } else {
            openSettingsWebPage(context, SettingsSection::perks);
        }
    });
    column->addWidget(claim);
}

// Draws just the panel behind the contents: Qt paints the child widgets after their parent, so the
// labels and buttons appear over this fill.
void PartnerOfferCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = rect();
    kit::fillSquircle(painter, frame, 12, kit::V1::Glass::panelFilm);
    kit::strokeInside(painter, frame, 12, kit::V1::Glass::panelBorder);
}

SettingsPerksSection::SettingsPerksSection(SettingsPageContext context, QWidget* parent)
    : SettingsAccountPage(std::move(context), parent) {
    follow();
    if (AccountSettingsModel* account = this->context().account) {
        // Both reads feed the offers: the perks read brings the list, and the referrals read
        // brings the code each offer is built with, besides filling the referral card.
        account->loadPerks();
        account->loadReferrals();
    }
}

void SettingsPerksSection::refresh() {
    AccountSettingsModel* account = context().account;
    if (account == nullptr) {
        return;
    }
    auto* referral = userReadCard<AccountReferralSummary>(
        context(), "Refer a builder",
        "Share your link. It records the sign-up and, once credits are switched on, credits you "
        "when the account subscribes. It records that someone signed up, never who.",
        SettingsSection::perks, account->referrals(),
        [](const AccountReferralSummary& summary) -> QWidget* {
            // The link is copied out of `summary`, which is a reference, because the copy action
            // runs long after this callback has returned.
            const std::string link = summary.link;
            // Both ids are ignored, so any action on these facts copies the link. An action of
            // another kind would need a check of its id here.
            return settingsFacts(PerksSectionContent::referral(summary),
                         [link](const std::string&, const std::string&) {
                             // An ordinary copy of a text that is not secret, as received.
                             return std::function<void()>([link] {
                                 QClipboard* clipboard = QApplication::clipboard();
                                 clipboard->clear();
                                 clipboard->setText(qText(link));
                             });
                         });
        });
    referral->setObjectName(QStringLiteral("perks-referral"));

    QWidget* offers = nullptr;
    // This test guards the dereference of value() in the loop below: perksEmpty has to answer a
    // description for any state of the read that holds no list, such as one still loading.
    const auto emptySpec = PerksSectionContent::perksEmpty(account->perks());
    if (emptySpec) {
        offers = settingsEmpty(*emptySpec);
    } else {
        // Taken once before the loop, so all offers of one redraw carry the same code. It comes
        // from a different read than the offers do.
        const auto code = PerksSectionContent::referralCode(account->referrals());
        std::vector<QWidget*> cards;
        for (const PartnerOffer& offer : *account->perks().value()) {
            cards.push_back(new PartnerOfferCard(PerksSectionContent::offer(offer, code), context()));
        }
        offers = new kit::SettingsCardGrid(260, std::move(cards));
    }
    auto* perks = settingsCard("Perks", std::string("Claim discounts and benefits from our partners."),
                       std::nullopt, true, offers);
    perks->setObjectName(QStringLiteral("perks-offers"));
    auto* disclosure = settingsNote({std::string(PerksSectionContent::disclosure), SettingsNoteTone::disclosure});
    QWidget* leaves = settingsColumn(8);
    settingsAdd(leaves, wrapped(QStringLiteral("Opening a partner offer sends the partner your referral "
                                       "code and nothing else. No email address, account id, plan, "
                                       "device or connection metadata is added to the link \u2014 "
                                       "the code is an opaque identifier that says a Quorvane "
                                       "reader sent the click, and nothing about who."),
                        kit::systemFont(13), kit::V1::textSecondary, leaves));
    // The disclosure is joined on from the same constant as the separate note above, so the two
    // places cannot drift apart in wording.
    settingsAdd(leaves, settingsNote({"Partner offers are labelled placements, never presented as a recommendation "
                      "that fits your setup. " + std::string(PerksSectionContent::disclosure),
                      SettingsNoteTone::neutral}));
    auto* claim = settingsCard("What leaves with a claim", std::nullopt, std::nullopt, true, leaves);
    claim->setObjectName(QStringLiteral("perks-claim"));
    // The order of this list is the order on the page, from top to bottom.
    setCards({referral, perks, disclosure, claim});
}

// --- Support -------------------------------------------------------------------------------

SettingsSupportSection::SettingsSupportSection(SettingsPageContext context, QWidget* parent)
    : SettingsAccountPage(std::move(context), parent) {
    // No load is asked for here, unlike on the other two pages: refresh() draws from the bundle
    // settings and the workspace model. It therefore needs no account model and has no early
    // return for a null one.
    follow(true);
}

void SettingsSupportSection::refresh() {
    // With no account service there is no web page to send the owner to, and nothing of
    // the owner's is held anywhere but here.
    const bool accountService =
        !NoAccountServiceContent::applies(context().bundle, context().accountOrigin);
    // With an account service the card gets a button to the web page; without one it has no action
    // and its note says something else. Both branches set `help`, which the object name below
    // relies on.
    QWidget* help = nullptr;
    if (accountService) {
        help = settingsCard(
            "Getting help", std::nullopt,
            settingsAction({"open-web", "Open on the web \u2197", SettingsRowActionKind::outline,
                            std::nullopt},
                           [this] { openWeb(SettingsSection::support); }),
            true,
            settingsNote({settingsWording("Support is handled on the web, where your account is. "
                                          "Nothing you send from there carries a credential, a "
                                          "vault item or a Keychain reference."),
                          SettingsNoteTone::neutral}));
    } else {
        help = settingsCard("Getting help", std::nullopt, std::nullopt, true,
                            settingsNote({std::string(SupportSectionContent::noAccountServiceHelp),
                                          SettingsNoteTone::neutral}));
    }
    help->setObjectName(QStringLiteral("support-help"));
    // Receives the same flag as the help card, so the facts about what support can see agree with
    // whether there is a web page to write from.
    auto* visibility = settingsCard("What support can and cannot see",
                            std::string("Worth knowing before you describe a problem."),
                            std::nullopt, true, settingsFacts(SupportSectionContent::visibility(accountService)));
    visibility->setObjectName(QStringLiteral("support-visibility"));
    const platform::BundleSettings& bundle = context().bundle;
    // The three bundle values are passed on as they are read. The count of waiting prompts is the
    // one at the time of this redraw, and 0 when the page has no workspace model.
    auto* build = settingsCard(
        "This build", std::nullopt, std::nullopt, true,
        settingsFacts(SupportSectionContent::build(
            bundle.string("CFBundleShortVersionString"), bundle.string("CFBundleVersion"),
            bundle.string("QuorvaneBuildChannel"),
            // What waits for the owner, as the window lists it.
            context().model ? WaitingPromptsProjection(context().model->waitingPrompts()).count()
                            : 0)));
    build->setObjectName(QStringLiteral("support-build"));
    setCards({help, visibility, build});
}

}  // namespace quorvane::pages
