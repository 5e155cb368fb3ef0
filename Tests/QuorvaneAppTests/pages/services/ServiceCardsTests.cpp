/*
 * Builds service cards, destination cards and destination headers offscreen and checks them from
 * the outside: their texts, tones, accessible names and, where colour matters, their drawn pixels.
 * The service card tests feed a provider made in memory to the card, so they do not depend on what
 * the catalog holds. Presses are counted through callbacks handed to a widget, which tells a press
 * that reached its action from one that was swallowed. Parts without an accessor are looked up
 * among the widget's descendants by text, accessible name, object name or dynamic type.
 */
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <algorithm>

#include "QuorvaneWindow/kit/V1CardKit.hpp"
#include "QuorvaneWindow/pages/services/V1DestinationViews.hpp"
#include "QuorvaneWindow/pages/services/V1ServiceCard.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"

namespace quorvane::pages {
namespace {

class ServiceCards : public ::testing::Test {
  protected:
    // Qt aborts when a QWidget is constructed without a QApplication, so this has to run before a
    // test body builds its first card.
    void SetUp() override { approvaltest::offscreenApplication(); }
};

// Availability, credential modes and value line are what the tests vary; the rest is fixed so that
// expectations can quote "Acme Deploy" or "Hosting and deployment". Leaving valueLine out gives
// the default sentence, while passing std::nullopt gives a provider without one.
CatalogProvider row(CatalogAvailability availability, std::vector<std::string> authModes,
                    std::optional<std::string> valueLine = "Deploy previews from any branch") {
    CatalogProvider provider;
    provider.id = "acme";
    provider.name = "Acme Deploy";
    provider.shortName = "AD";
    provider.category = CatalogCategoryID::deploy;
    provider.serviceType = "Hosting and deployment";
    provider.valueLine = std::move(valueLine);
    provider.availability = availability;
    provider.authModes = std::move(authModes);
    return provider;
}

// The first descendant of type T (the card's pieces carry no meta-object of their own).
template <class T>
T* descendant(QWidget* root) {
    // findChildren<T*>() would match by the meta-object T inherits from its base and so return
    // unrelated widgets; collecting plain widgets and casting each one avoids that. The root
    // itself is not considered, and the result is null when nothing matches.
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (auto* found = dynamic_cast<T*>(child))
            return found;
    }
    return nullptr;
}

// Counts presses per action. The callbacks capture this object's address, so it must stay in place
// and outlive the card; the tests declare it before the card, which destroys it after.
struct Clicks {
    int cta = 0, details = 0, request = 0;
    V1ServiceCard::Actions actions() {
        // Given by position: call to action, details, request. The three lambdas look alike, so a
        // changed order would show up as the wrong counter rising.
        return {[this] { ++cta; }, [this] { ++details; }, [this] { ++request; }};
    }
};

TEST_F(ServiceCards, TheCallToActionFollowsConnectionAvailabilityAndCredentialKind) {
    struct Row {
        const char* name;
        CatalogProvider provider;
        bool connected;
        const char* cta;
        CardCTAButton::Tone tone;
        bool connectedMeta;
        bool request;
    };
    // The rows run through the precedence: a connection wins even over "coming soon"; then a
    // provider that is not available, or is available with a mode such as "Magic" that maps to no
    // credential kind, falls back to "Coming soon" with a request link; what remains is "Sign in"
    // for OAuth and "Enable" for a token.
    const Row rows[] = {
        {"connected though coming soon", row(CatalogAvailability::comingSoon, {"API token"}), true,
         "Connected \u2713", CardCTAButton::Tone::connected, true, false},
        {"requested", row(CatalogAvailability::requested, {"API token"}), false, "Coming soon",
         CardCTAButton::Tone::unavailable, false, true},
        {"available without a credential kind", row(CatalogAvailability::available, {"Magic"}),
         false, "Coming soon", CardCTAButton::Tone::unavailable, false, true},
        {"oauth", row(CatalogAvailability::available, {"OAuth app"}), false, "Sign in",
         CardCTAButton::Tone::action, false, false},
        {"token", row(CatalogAvailability::available, {"Personal access token"}), false, "Enable",
         CardCTAButton::Tone::action, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // New for each row, so the counts below start from zero.
        Clicks clicks;
        V1ServiceCard card(r.provider, r.connected, clicks.actions());
        card.resize(300, 160);
        card.show();
        EXPECT_EQ(card.ctaButton()->text(), QString::fromUtf8(r.cta));
        EXPECT_EQ(card.ctaButton()->tone(), r.tone);
        EXPECT_EQ(card.texts().showsConnected, r.connectedMeta);
        // The meta row is part of the header button's label, read with it.
        bool connectedState = false;
        for (QWidget* child : card.header()->findChildren<QWidget*>()) {
            connectedState |= child->accessibleName() == "Available and connected";
        }
        EXPECT_EQ(connectedState, r.connectedMeta);
        bool connectedText = false;
        for (QLabel* label : card.findChildren<QLabel*>()) {
            connectedText |= label->text() == QString::fromUtf8("Available \u00b7 Connected");
        }
        EXPECT_EQ(connectedText, r.connectedMeta);
        // The dot and the connected wording exclude each other: the dot must be missing exactly
        // when the row expects the connected meta text.
        EXPECT_EQ(descendant<kit::V1AvailabilityDot>(card.header()) == nullptr, r.connectedMeta);
        // An ASSERT because the branch below presses the link, which must exist by then.
        ASSERT_EQ(card.requestLink() != nullptr, r.request);
        apptest::click(card.ctaButton());
        EXPECT_EQ(clicks.cta, r.request ? 0 : 1) << "the disabled Coming soon calls nothing";
        if (r.request) {
            EXPECT_FALSE(card.ctaButton()->isEnabled());
            EXPECT_EQ(card.ctaButton()->accessibleName(), "Coming soon");
            apptest::click(card.requestLink());
            EXPECT_EQ(clicks.request, 1);
        }
        // A request row has had its button and its link pressed by now, so a count of exactly 1
        // also shows that neither of those presses opened the details.
        apptest::click(card.header());
        EXPECT_EQ(clicks.details, 1);
    }
}

// A card whose connection failed its verification reads as failed in words and colour:
// "Needs attention" in red where a connected card says "Connected ✓" in green, its meta row
// saying the verification failed, and a call to action that still opens the connection.
TEST_F(ServiceCards, AConnectionThatFailedVerificationReadsAsFailed) {
    // Both rows share this available token provider, so what differs between the two cards comes
    // from the connection state alone.
    const CatalogProvider provider = row(CatalogAvailability::available, {"Personal access token"});
    struct Row {
        ProviderCardConnection connection;
        const char* cta;
        CardCTAButton::Tone tone;
        const char* status;
        const char* spoken;
        bool red;  // the card's edge and its call to action in the danger colour, else green
    };
    const Row rows[] = {
        {ProviderCardConnection::connected, "Connected \u2713", CardCTAButton::Tone::connected,
         "Available \u00b7 Connected", "Available and connected", false},
        {ProviderCardConnection::failed, "Needs attention", CardCTAButton::Tone::failed,
         "Available \u00b7 Verification failed", "Available, connected, verification failed", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.cta);
        Clicks clicks;
        V1ServiceCard card(provider, r.connection, clicks.actions());
        card.resize(300, 160);
        card.show();
        EXPECT_EQ(card.ctaButton()->text(), QString::fromUtf8(r.cta));
        EXPECT_EQ(card.ctaButton()->tone(), r.tone);
        QWidget* state = card.findChild<QWidget*>(QStringLiteral("service-card-state"));
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->accessibleName(), QString::fromUtf8(r.spoken));
        bool status = false;
        for (QLabel* label : state->findChildren<QLabel*>()) {
            status |= label->text() == QString::fromUtf8(r.status);
        }
        EXPECT_TRUE(status);
        // A failed connection still replaces the availability dot, just as a working one does.
        EXPECT_EQ(descendant<kit::V1AvailabilityDot>(card.header()), nullptr);

        // The card's left edge and the button's text as drawn.
        const QImage drawn = card.grab().toImage();
        // Column 0 at half height lies on the edge and clear of the corners. The test compares
        // channels instead of an exact colour, so a shade may change as long as red outweighs
        // green on a failed card and does not on a connected one.
        const QColor edge = drawn.pixelColor(0, drawn.height() / 2);
        EXPECT_EQ(edge.red() > edge.green(), r.red) << edge.name().toStdString();
        const QImage button = card.ctaButton()->grab().toImage();
        // Which columns hold glyphs depends on the font, so the whole middle line is scanned and
        // the strongest lean each way is kept. A pixel of (200, 60, 60) raises reddest to 140 and
        // leaves greenest at 0; grey pixels change neither.
        int reddest = 0, greenest = 0;
        for (int x = 0; x < button.width(); ++x) {
            const QColor colour = button.pixelColor(x, button.height() / 2);
            reddest = std::max(reddest, colour.red() - colour.green());
            greenest = std::max(greenest, colour.green() - colour.red());
        }
        EXPECT_EQ(reddest > greenest, r.red);

        apptest::click(card.ctaButton());
        EXPECT_EQ(clicks.cta, 1);
    }
}

TEST_F(ServiceCards, TheHeaderReadsNameCategoryAndValueLineAndTheMetaRowItsAvailability) {
    // No value line: the service type stands in.
    CatalogProvider requested = row(CatalogAvailability::requested, {}, std::nullopt);
    // Set on the same provider that has no value line, so it serves both the header checks and the
    // vault chip loop further down.
    requested.isSecretManager = true;
    const auto texts = ServiceCardTexts::of(requested, false);
    EXPECT_EQ(texts.valueLine, "Hosting and deployment");
    // section(", ", 2) skips the first two fields and keeps the rest: "a, b, c" gives "c". The
    // third part of the label must therefore be the service type.
    EXPECT_EQ(texts.headerLabel.section(", ", 2), "Hosting and deployment");
    EXPECT_EQ(texts.headerHint,
              "Opens the Acme Deploy page, where the full description and the setup steps are");
    V1ServiceCard card(requested, false, {});
    card.resize(300, 160);
    card.show();
    EXPECT_EQ(card.header()->accessibleName(), texts.headerLabel);
    const auto* dot = descendant<kit::V1AvailabilityDot>(card.header());
    ASSERT_NE(dot, nullptr);
    // A requested service is announced as "Coming soon", the same words its call to action uses.
    EXPECT_EQ(dot->accessibleName(), "Availability: Coming soon");
    // A secret manager shows its vault chip connected or not.
    for (const bool connected : {false, true}) {
        V1ServiceCard vault(requested, connected, {});
        vault.show();
        EXPECT_TRUE(ServiceCardTexts::of(requested, connected).showsVaultSource);
        const QString chip =
            "Vault source: secrets from this service are read through the Vault surface";
        bool shown = false;
        for (QWidget* child : vault.header()->findChildren<QWidget*>()) {
            // isVisible() holds only when the ancestors are shown too, which is why the card is
            // shown before the search; a chip that exists but is hidden does not count.
            shown |= child->accessibleName() == chip && child->isVisible();
        }
        EXPECT_TRUE(shown);
    }

    // On a gradient the dot stays green when available and the text turns white at 72%.
    kit::V1AvailabilityDot onGradient(CatalogAvailability::available, true);
    EXPECT_EQ(onGradient.dotColour(), kit::V1::success);
    EXPECT_EQ(onGradient.textColour(), kit::white(0.72));
    kit::V1AvailabilityDot plain(CatalogAvailability::available, false);
    EXPECT_EQ(plain.textColour(), kit::V1::textMuted) << "only the dot turns green";
    EXPECT_EQ(kit::V1AvailabilityDot(CatalogAvailability::comingSoon, true).dotColour(),
              kit::white(0.45));
}

TEST_F(ServiceCards, TheCallToActionFillsAtOnceWhilePressed) {
    CardCTAButton button("Enable", CardCTAButton::Tone::action);
    button.resize(200, 30);
    // Renders the button onto a transparent image without its window background, so the alpha read
    // back is the button's own painting. The point (100, 4) is centred across the 200 pixels and
    // close to the top, away from the text line. Alpha has 8 bits, so 0.04 comes back as about
    // 10/255, hence the tolerance.
    const auto fillAlpha = [&] {
        QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.pixelColor(100, 4).alphaF();
    };
    EXPECT_NEAR(fillAlpha(), 0.04, 0.01);
    // setDown() changes the pressed state without a click, and the fill is read with no event loop
    // run in between, so a fade would still show 0.04 here and fail.
    button.setDown(true);
    EXPECT_NEAR(fillAlpha(), 0.10, 0.01);
    button.setDown(false);
    EXPECT_NEAR(fillAlpha(), 0.04, 0.01);
    EXPECT_EQ(button.sizeHint().height(), 30);
}

TEST_F(ServiceCards, ADestinationCardIsDenseBelow132AndAlwaysTakesItsHeight) {
    struct Row {
        qreal height;
        bool dense;
        bool showsDetail;
    };
    // 131 and 132 sit on either side of the limit, which shows that 132 itself is no longer dense.
    for (const Row& r : {Row{131, true, false}, Row{132, false, true}, Row{96, true, false}}) {
        SCOPED_TRACE(r.height);
        int activated = 0;
        V1DestinationCard card("Ship a web app", "Hosting, previews and domains", "globe",
                               kit::V1::Category::cyan, QString("6 services"), r.height,
                               [&] { ++activated; });
        // Passing the card's own height back changes only the width, so the height check below
        // still tests the constructor's value.
        card.resize(260, card.height());
        card.show();
        EXPECT_EQ(card.dense(), r.dense);
        EXPECT_EQ(card.height(), static_cast<int>(r.height));
        bool detailShown = false;
        for (QLabel* label : card.findChildren<QLabel*>()) {
            // A label that exists but is hidden counts as not shown.
            detailShown |= label->text() == "Hosting, previews and domains" && label->isVisible();
        }
        EXPECT_EQ(detailShown, r.showsDetail);
        // The spoken name keeps the detail even on a dense card that does not display it.
        EXPECT_EQ(card.accessibleName(),
                  "Ship a web app, Hosting, previews and domains, 6 services");
        apptest::click(&card);
        EXPECT_EQ(activated, 1);
    }
    // An empty detail still brings its separator, while a missing count adds nothing, which gives
    // "Title, ".
    EXPECT_EQ(V1DestinationCard::accessibleLabel("Title", "", std::nullopt), "Title, ");
}

TEST_F(ServiceCards, TheDestinationHeaderCountsItsFiguresAndKeepsTheSummaryInItsHelp) {
    auto* chips = new QWidget;
    V1DestinationHeader header("Deploy", "paperplane.fill", "Where your apps go live.",
                               {{12, "compatible"}, {3, "connected"}}, "Filter by", chips);
    header.resize(800, 220);
    header.show();
    ASSERT_EQ(header.countCells().size(), 2u);
    EXPECT_EQ(header.countCells()[0]->accessibleName(), "12 compatible");
    EXPECT_EQ(header.countCells()[1]->accessibleName(), "3 connected");
    for (QLabel* label : header.findChildren<QLabel*>()) {
        EXPECT_NE(label->text(), "Where your apps go live.") << "the summary is only in the help";
    }
    EXPECT_NE(apptest::find(&header, QAccessible::Button, "About Deploy"), nullptr);
    // No figures, an empty summary and a null filter widget must be accepted together.
    V1DestinationHeader empty("All services", "square.grid.2x2", "", {}, "Filter", nullptr);
    EXPECT_TRUE(empty.countCells().empty());
}

}  // namespace
}  // namespace quorvane::pages
