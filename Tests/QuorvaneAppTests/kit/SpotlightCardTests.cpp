/*
 * Checks the spotlight card and the row that pages through several of them. A provider and its
 * connections become a card's content, which sets the button's words, the state pill and the texts
 * read aloud; the card's width picks one of two sets of measures. The row hands each feature a
 * tone by its place and, given new features, updates a card in place or replaces it. Motion is
 * held off by the fixture, and the tests that need the title's typing or the page change turn it
 * on themselves.
 */
#include "QuorvaneWindow/kit/V1SpotlightCard.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/ReduceMotion.hpp"
#include "QuorvaneWindow/kit/V1CardKit.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"

namespace quorvane::kit {
namespace spotlight_card_tests {

using approvaltest::offscreenApplication;

// Pins reduced motion before each test. The pin is static state that would outlast a test, so
// TearDown releases it, also for the tests that pin it to false midway.
class SpotlightCardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        offscreenApplication();
        desktop::ReduceMotion::pin(true);
    }
    void TearDown() override { desktop::ReduceMotion::pin(std::nullopt); }
};

// A complete provider that is available and has a value line. Tests change a copy of it, so each
// shows just the fields it depends on.
CatalogProvider acme() {
    CatalogProvider provider;
    provider.id = "acme";
    provider.name = "Acme Cloud";
    provider.shortName = "AC";
    provider.serviceType = "Cloud infrastructure";
    provider.valueLine = "Deploy previews and production from one place";
    provider.availability = CatalogAvailability::available;
    return provider;
}

// A shown card with a counter behind each of its two callbacks. The callbacks capture this, so a
// Card must not be copied or moved after it is built.
struct Card {
    int primary = 0;
    int details = 0;
    std::unique_ptr<V1SpotlightCard> card;

    Card(double width, const CatalogProvider& provider = acme(),
         const Connection* connection = nullptr, SpotlightTone tone = SpotlightTone::violet) {
        // The card gets the exact width, while the widget below is sized in whole pixels: 519.9
        // decides the measures and the widget is 519 wide.
        card = std::make_unique<V1SpotlightCard>(
            provider, spotlightCardContent(provider, connection), tone, width,
            [this] { ++primary; }, [this] { ++details; });
        card->resize(static_cast<int>(width), 180);
        card->show();
    }

    QWidget* child(const QString& name) const { return card->findChild<QWidget*>(name); }
};

TEST_F(SpotlightCardTest, TheCardIsWideFrom520PointsAndNarrowBelow) {
    struct Case {
        double width;
        V1SpotlightCard::Measures measures;
    };
    // The width is compared unrounded: 519.9 would round to 520 but must still give the narrow
    // set.
    const std::vector<Case> cases = {
        {520, {16, 12, 168, true, true}},
        {519.9, {12, 8, 148, false, false}},
        {430, {12, 8, 148, false, false}},
        {879, {16, 12, 168, true, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(V1SpotlightCard::measures(c.width), c.measures) << c.width;
    }

    // Wide: the panel is 168 wide at the right inset, its header names the short name, and
    // the availability sits at the end of the button row.
    Card wide(520);
    QWidget* panel = wide.card->connectionPanel();
    // The panel's left edge is 520 - 16 - 168 = 336, and it is 180 - 32 = 148 high, with 16 kept
    // free above and below.
    EXPECT_EQ(panel->geometry(), QRect(520 - 16 - 168, 16, 168, 180 - 32));
    EXPECT_TRUE(wide.child(QStringLiteral("spotlightShortName"))->isVisible());
    QWidget* dot = wide.card->availabilityDot();
    // QRect::right() is the last pixel inside, one less than left plus width, hence the extra 1:
    // 336 - 16 - 1 = 319.
    EXPECT_EQ(dot->geometry().right(), panel->geometry().left() - 16 - 1);
    EXPECT_EQ(dot->geometry().center().y(), wide.card->primaryButton()->geometry().center().y());

    // Narrow: 148 wide and 12 apart, no short name, the dot at the top right of the column.
    Card narrow(519.9);
    narrow.card->resize(519, 180);
    panel = narrow.card->connectionPanel();
    // The outer inset stays 16 in the narrow form, so the left edge is 519 - 16 - 148 = 355. What
    // shrinks to 12 is the gap between the column and the panel.
    EXPECT_EQ(panel->geometry(), QRect(519 - 16 - 148, 16, 148, 180 - 32));
    EXPECT_FALSE(narrow.child(QStringLiteral("spotlightShortName"))->isVisible());
    dot = narrow.card->availabilityDot();
    EXPECT_EQ(dot->geometry().top(), 16);
    // With the panel at 355 the dot's last pixel is at 355 - 12 - 1 = 342.
    EXPECT_EQ(dot->geometry().right(), panel->geometry().left() - 12 - 1);
    EXPECT_LT(dot->geometry().bottom(), narrow.card->title()->geometry().top());
}

TEST_F(SpotlightCardTest, TonesPaintTheirGradientAndGiveThePagerTheirGlow) {
    struct Case {
        SpotlightTone tone;
        std::array<QColor, 3> colours;
        QColor glow;
    };
    const std::vector<Case> cases = {
        {SpotlightTone::violet,
         {QColor(64, 38, 111), QColor(42, 31, 72), QColor(21, 23, 29)},
         QColor(0x8A, 0x62, 0xE8)},
        {SpotlightTone::emerald,
         {QColor(18, 63, 44), QColor(15, 42, 34), QColor(14, 23, 24)},
         QColor(0x3F, 0xB9, 0x81)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(spotlightColours(c.tone), c.colours);
        EXPECT_EQ(spotlightGlow(c.tone), c.glow);
    }
    // Tones alternate with the index, so the third feature starts over with the first tone.
    EXPECT_EQ(spotlightTone(0), SpotlightTone::violet);
    EXPECT_EQ(spotlightTone(1), SpotlightTone::emerald);
    EXPECT_EQ(spotlightTone(2), SpotlightTone::violet);

    // The card's own pixels run from the first colour at the top-leading corner to the last
    // at the bottom-trailing one; it never draws the glow.
    Card card(600, acme(), nullptr, SpotlightTone::violet);
    QImage shot(card.card->size(), QImage::Format_ARGB32);
    // The image starts with undefined pixels, so it is filled before anything is drawn over it.
    shot.fill(Qt::black);
    // Passing this flag alone leaves out DrawChildren, so labels, buttons and the panel can't
    // cover the sampled points.
    card.card->render(&shot, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    // The samples lie 8 pixels in from the corners, where the gradient has already moved a little
    // from its end colours; that is why a few steps of difference are allowed.
    const QColor topLeft = shot.pixelColor(8, 8);
    const QColor bottomRight = shot.pixelColor(shot.width() - 8, shot.height() - 8);
    EXPECT_NEAR(topLeft.red(), 64, 4);
    EXPECT_NEAR(topLeft.blue(), 111, 6);
    EXPECT_NEAR(bottomRight.red(), 21, 4);
    EXPECT_NEAR(bottomRight.blue(), 29, 4);
}

TEST_F(SpotlightCardTest, ButtonsActOncePerClickAndShowTheirPressAtOnce) {
    Card card(600);
    V1GradientButton* primary = card.card->primaryButton();
    V1GradientButton* details = card.card->detailsButton();
    EXPECT_EQ(primary->text(), QStringLiteral("Connect"));
    EXPECT_EQ(primary->accessibleDescription(),
              QStringLiteral("Opens the Acme Cloud connection form"));
    EXPECT_EQ(details->text(), QStringLiteral("View details"));
    EXPECT_EQ(primary->height(), 36);

    apptest::click(primary);
    // Both counters are read after each click, so a button that ran the other's callback or ran
    // its own twice would show.
    EXPECT_EQ(card.primary, 1);
    EXPECT_EQ(card.details, 0);
    apptest::click(details);
    EXPECT_EQ(card.details, 1);
    EXPECT_EQ(card.primary, 1);

    struct Case {
        V1GradientButton* button;
        QColor up;
        QColor down;
    };
    for (const Case& c : {Case{primary, V1::inverseSurface, V1::onAccent},
                          Case{details, white(0.06), white(0.14)}}) {
        EXPECT_EQ(c.button->fill(), c.up) << c.button->text().toStdString();
        // Press and release are sent apart so the fill can be read while the button is held down.
        // No time passes in between, so a fill that faded in would fail.
        QTest::mousePress(c.button, Qt::LeftButton, Qt::NoModifier, c.button->rect().center());
        EXPECT_EQ(c.button->fill(), c.down) << c.button->text().toStdString();
        QTest::mouseRelease(c.button, Qt::LeftButton, Qt::NoModifier, c.button->rect().center());
        EXPECT_EQ(c.button->fill(), c.up) << c.button->text().toStdString();
    }
}

TEST_F(SpotlightCardTest, TheConnectionPanelShowsTheConnectionsState) {
    Connection failed;
    failed.provider = Provider::github;
    failed.state = ConnectionState::failed;
    CatalogProvider github = acme();
    github.id = "github";
    github.name = "GitHub";
    // Without a value line the card falls back on the service type, both in the description and in
    // its accessible name.
    github.valueLine.reset();
    Card card(600, github, &failed);

    // A saved connection is enough for "Manage", even one that failed; "Connect" is for a provider
    // without any.
    EXPECT_EQ(card.card->primaryButton()->text(), QStringLiteral("Manage"));
    EXPECT_EQ(card.card->primaryButton()->accessibleDescription(),
              QStringLiteral("Opens the saved GitHub connection"));
    auto* pill = card.card->findChild<V1StatePill*>(QStringLiteral("statePill"));
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->text(), QStringLiteral("Needs attention"));
    EXPECT_EQ(pill->tint(), V1::danger);
    // The pill's own words are general, and the tooltip carries the specific cause.
    EXPECT_EQ(apptest::shownToolTip(pill), QStringLiteral("Verification failed"));
    // The pill sits at the bottom right of the panel.
    const QRect panel = card.card->connectionPanel()->rect();
    // The pill's geometry is in the panel's coordinates, and rect() starts at 0,0 in the same
    // ones. Both sides use the last pixel inside, so no extra 1 is needed: 167 - 12 = 155 for a
    // panel 168 wide.
    EXPECT_EQ(pill->geometry().right(), panel.right() - 12);
    EXPECT_EQ(pill->geometry().bottom(), panel.bottom() - 12);

    // The card is one container of separate elements, read with the service type when the
    // provider has no value line.
    EXPECT_EQ(card.card->accessibleName(),
              QStringLiteral("Provider spotlight: GitHub. Cloud infrastructure"));
    EXPECT_EQ(card.card->description()->fullText(), QStringLiteral("Cloud infrastructure"));
    // The status texts must be found as elements of their own; a card that merged its contents
    // into one name would hide them.
    EXPECT_NE(apptest::find(card.card.get(), QAccessible::Grouping,
                            QStringLiteral("Verification failed")),
              nullptr);
    EXPECT_NE(apptest::find(card.card.get(), QAccessible::Grouping,
                            QStringLiteral("Availability: Available")),
              nullptr);
    EXPECT_NE(apptest::find(card.card.get(), QAccessible::StaticText, QStringLiteral("GitHub")),
              nullptr);
}

TEST_F(SpotlightCardTest, LongTextsKeepToTheirLinesAndTheCardToItsMinimum) {
    CatalogProvider wordy = acme();
    wordy.name = "An Exceedingly Long Provider Name That Cannot Fit On One Line";
    // Long enough for more than two lines at this width, so the height check below tests the cut
    // and not just a short text.
    wordy.valueLine =
        "A value line long enough to wrap over many lines of the narrow card's left column, "
        "so that the card has to cut it short after its second line and end it in an "
        "ellipsis rather than pushing the buttons off the card";
    Card card(440, wordy);
    card.card->resize(440, 200);
    TypewriterText* title = card.card->title();
    const QFontMetrics titleMetrics(title->font());
    // One line whatever the name's length: the title is cut rather than wrapped.
    EXPECT_EQ(title->height(), titleMetrics.height());
    TypewriterText* description = card.card->description();
    // lineSpacing() includes the leading between lines, so it is the right unit for more than one
    // of them.
    EXPECT_EQ(description->height(), 2 * QFontMetrics(description->font()).lineSpacing());
    EXPECT_LE(description->geometry().bottom(), card.card->primaryButton()->geometry().top());

    // Short of room, the description gives its lines up first; the buttons stay whole.
    card.card->resize(440, V1SpotlightCard::minimumHeight);
    // At the least height the description may shrink to one line or less, but the button row keeps
    // its place above the bottom inset of 16.
    EXPECT_LE(description->height(), QFontMetrics(description->font()).lineSpacing());
    EXPECT_EQ(card.card->primaryButton()->geometry().bottom(),
              V1SpotlightCard::minimumHeight - 16 - 1);

    CatalogProvider blank = acme();
    blank.name.clear();
    // An empty value line is present, unlike the one reset to no value in an earlier test. Neither
    // it nor the empty name may bring the hints below the minimum height.
    blank.valueLine = std::string();
    Card empty(600, blank);
    EXPECT_EQ(empty.card->minimumSizeHint().height(), V1SpotlightCard::minimumHeight);
    EXPECT_GE(empty.card->sizeHint().height(), V1SpotlightCard::minimumHeight);
}

TEST_F(SpotlightCardTest, TheRowPagesTheFeaturesInAlternatingTones) {
    std::vector<SpotlightFeature> features;
    for (const char* id : {"acme", "bolt"}) {
        CatalogProvider provider = acme();
        provider.id = id;
        provider.name = id;
        features.push_back({provider, spotlightCardContent(provider, nullptr)});
    }
    std::vector<std::string> opened;
    // The row passes the provider to its callbacks, so one pair serves all cards. The "details "
    // prefix lets a single list record both who was clicked and on which button.
    auto row = std::make_unique<V1SpotlightRow>(
        features, 220, [&](const CatalogProvider& provider) { opened.push_back(provider.id); },
        [&](const CatalogProvider& provider) { opened.push_back("details " + provider.id); });
    row->resize(900, 220);
    row->show();
    ASSERT_EQ(row->cards().size(), 2u);
    // The row hands its cards out under a more general type, so the card's own methods need a
    // cast.
    auto* first = static_cast<V1SpotlightCard*>(row->cards()[0]);
    auto* second = static_cast<V1SpotlightCard*>(row->cards()[1]);
    EXPECT_EQ(first->tone(), SpotlightTone::violet);
    EXPECT_EQ(second->tone(), SpotlightTone::emerald);
    // 440 points each: the narrow measures.
    EXPECT_TRUE(first->isNarrow());
    apptest::click(second->primaryButton());
    apptest::click(first->detailsButton());
    // The clicks are made on the second card first, so the order in the list also shows that each
    // card reports its own provider.
    EXPECT_EQ(opened, (std::vector<std::string>{"bolt", "details acme"}));
    EXPECT_EQ(row->sweepColour(), spotlightGlow(SpotlightTone::violet));

    // Narrower, a card a page, each page sweeping in its own card's tone.
    desktop::ReduceMotion::pin(false);
    // At 700 one card fills the page, and it is over 520 wide, so it switches to the wide
    // measures.
    row->resize(700, 220);
    apptest::click(row->nextButton());
    // cards() holds the visible page, so the second feature is now at index 0. It is emerald
    // still: the tone goes by the feature's place in the whole list, not by its slot on the page.
    EXPECT_EQ(static_cast<V1SpotlightCard*>(row->cards()[0])->tone(), SpotlightTone::emerald);
    EXPECT_EQ(row->sweepColour(), spotlightGlow(SpotlightTone::emerald));
    EXPECT_FALSE(static_cast<V1SpotlightCard*>(row->cards()[0])->isNarrow());
}

TEST_F(SpotlightCardTest, NewWordsForTheRowChangeTheCardsInPlace) {
    // With motion reduced the title would have nothing to type, and the isRevealing() checks below
    // rely on typing.
    desktop::ReduceMotion::pin(false);
    CatalogProvider github = acme();
    github.id = "github";
    github.name = "GitHub";
    CatalogProvider bolt = acme();
    bolt.id = "bolt";
    bolt.name = "Bolt";
    V1SpotlightRow row({{github, spotlightCardContent(github, nullptr)},
                        {bolt, spotlightCardContent(bolt, nullptr)}},
                       228, {}, {});
    row.resize(700, 228);
    row.show();
    apptest::click(row.nextButton());
    ASSERT_EQ(row.visiblePage(), 1);
    // The pointer is kept to compare identity later: the same address after setFeatures() means
    // the card was updated, not rebuilt.
    auto* card = static_cast<V1SpotlightCard*>(row.cards()[0]);
    // Typing is finished by hand, step by step, so the test needs no timer, and a later reveal can
    // come from the change under test alone.
    while (card->title()->isRevealing()) {
        card->title()->step();
    }
    ASSERT_EQ(card->title()->displayed(), QStringLiteral("Bolt"));

    // Bolt is connected now: the same card, on the same page, says so without retyping.
    Connection connected;
    connected.state = ConnectionState::verified;
    // The provider's id is unchanged, so the card stays and takes the new content. As the name is
    // unchanged too, the title must not start typing again.
    row.setFeatures({{github, spotlightCardContent(github, nullptr)},
                     {bolt, spotlightCardContent(bolt, &connected)}});
    ASSERT_EQ(row.cards().size(), 1u);
    EXPECT_EQ(row.cards()[0], card);
    EXPECT_EQ(row.visiblePage(), 1);
    EXPECT_EQ(card->primaryButton()->text(), QStringLiteral("Manage"));
    EXPECT_EQ(card->findChild<V1StatePill*>(QStringLiteral("statePill"))->text(),
              QStringLiteral("Connected"));
    EXPECT_FALSE(card->title()->isRevealing());
    EXPECT_EQ(card->title()->displayed(), QStringLiteral("Bolt"));

    // A renamed provider types its new name in; another provider in its place is a new card.
    bolt.name = "Bolt Cloud";
    row.setFeatures({{github, spotlightCardContent(github, nullptr)},
                     {bolt, spotlightCardContent(bolt, &connected)}});
    // Still the same card, since the id is what decides; a changed name restarts the title alone.
    EXPECT_TRUE(card->title()->isRevealing());
    CatalogProvider other = acme();
    other.id = "other";
    row.setFeatures({{github, spotlightCardContent(github, nullptr)},
                     {other, spotlightCardContent(other, nullptr)}});
    ASSERT_EQ(row.cards().size(), 1u);
    // A new id replaces the card, so the pointer kept above is not used from here on.
    EXPECT_EQ(static_cast<V1SpotlightCard*>(row.cards()[0])->providerID(), "other");

    // One feature left: one page, the page taken back with it.
    row.setFeatures({{github, spotlightCardContent(github, nullptr)}});
    EXPECT_EQ(row.pages(), 1);
    // The row stood on page 1, which no longer exists with one feature, so it has to fall back to
    // 0. A single page also needs no indicator.
    EXPECT_EQ(row.page(), 0);
    EXPECT_EQ(static_cast<V1SpotlightCard*>(row.cards()[0])->providerID(), "github");
    EXPECT_FALSE(row.indicator()->isVisible());
}

// A provider of several connections, some of which stand in the owner's way: the pill shows
// the worst of them whole, inside the connection panel, at the card's narrow and wide
// forms, and its help says how many.
TEST_F(SpotlightCardTest, HowManyConnectionsNeedAttentionShowsWholeInThePanel) {
    std::vector<Connection> connections(3);
    for (std::size_t index = 0; index < connections.size(); ++index) {
        connections[index].provider = Provider::github;
        connections[index].label = "GitHub " + std::to_string(index + 1);
        // The first connection is verified and the other two failed, which gives the "2 of 3"
        // expected below.
        connections[index].state = index == 0 ? ConnectionState::verified : ConnectionState::failed;
    }
    CatalogProvider provider = acme();
    provider.id = "github";
    const SpotlightCardContent content = spotlightCardContent(provider, connections, {});
    ASSERT_EQ(content.pillText, "Needs attention");
    // Two widths on each side of the 520 threshold, with 519 and 520 right at it, so both panel
    // widths, 148 and 168, are covered.
    for (const int width : {430, 519, 520, 620}) {
        V1SpotlightCard card(provider, content, SpotlightTone::violet, width, {}, {});
        card.resize(width, 180);
        card.show();
        // Lets posted layout events run first, so that the geometry read below is final.
        QCoreApplication::processEvents();
        V1StatePill* pill = nullptr;
        for (QWidget* child : card.connectionPanel()->findChildren<QWidget*>()) {
            if (auto* found = dynamic_cast<V1StatePill*>(child)) {
                pill = found;
            }
        }
        ASSERT_NE(pill, nullptr);
        EXPECT_EQ(pill->text().toStdString(), content.pillText);
        // Just the beginning is compared, as the name goes on after the count.
        EXPECT_TRUE(pill->accessibleName().startsWith(QStringLiteral("2 of 3 need attention. ")))
            << pill->accessibleName().toStdString();
        // The panel's padding is 12 on every side, which leaves 124 across in the narrow form and
        // 144 in the wide one. The pill has to lie wholly inside.
        const QRect inside = card.connectionPanel()->rect().adjusted(12, 12, -12, -12);
        EXPECT_TRUE(inside.contains(pill->geometry()))
            << width << ": pill " << pill->geometry().x() << "," << pill->geometry().width()
            << " in " << inside.x() << "," << inside.width();
        // The narrow panel leaves the pill a point short of its right padding: its text
        // is never cut.
        EXPECT_LE(QFontMetrics(pill->font()).horizontalAdvance(pill->text()),
                  pill->width() - (10 + 6 + 6))
            << width;
        // Pictures are written just when the variable names a folder, and a normal run leaves no
        // files. The width is part of the file name, so the four forms don't overwrite one
        // another.
        if (const char* folder = std::getenv("QUORVANE_SHEET_PICTURES")) {
            card.grab().toImage().save(QDir(QString::fromLocal8Bit(folder))
                                           .filePath(QStringLiteral("spotlight-pill-%1.png").arg(width)));
        }
    }
}

}  // namespace spotlight_card_tests
}  // namespace quorvane::kit
