/*
 * Holds the palette, environment tints, catalog accents, fonts and glass gradients to values
 * written out in tables. Changing a token therefore means changing its row here as well. The table
 * tests share their assertions between rows, so each row sets a trace that tells which one failed.
 * The gradients are checked twice, by their points and stops and then by painting one into an
 * image.
 */
#include <QColor>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"

namespace quorvane::kit {
namespace {

// A colour as a person reads it off the palette: #RRGGBB and an opacity.
struct Expected {
    const char* name;
    QColor token;
    // Written as 0xRRGGBB with the top byte zero. Neither the channel readers nor QColor::fromRgb
    // take opacity from that byte, so it comes from the separate field below.
    QRgb rgb;
    double opacity;
};

// Compares a token with its row channel by channel, so a failure names the channel that is off,
// and then as a whole QColor.
void expectColour(const Expected& row) {
    SCOPED_TRACE(row.name);
    // QColor equality also compares the spec, so a token held as HSV would differ from the colour
    // built below even if it looked the same.
    EXPECT_EQ(row.token.spec(), QColor::Rgb);
    EXPECT_EQ(row.token.red(), qRed(row.rgb));
    EXPECT_EQ(row.token.green(), qGreen(row.rgb));
    EXPECT_EQ(row.token.blue(), qBlue(row.rgb));
    // QColor keeps alpha in 16 bits, so 0.075 comes back as about 0.074998, well within the
    // tolerance. Alpha rounded to 8 bits would be 19 / 255 = 0.0745 and fail.
    EXPECT_NEAR(row.token.alphaF(), row.opacity, 1e-4);
    // The same colour built at run time the way a painter would is the same value.
    QColor built = QColor::fromRgb(row.rgb);
    built.setAlphaF(static_cast<float>(row.opacity));
    // This is stricter than the checks above, since it compares the stored 16-bit components and
    // not the 8-bit readings or a tolerance.
    EXPECT_EQ(row.token, built);
}

TEST(DesignTokens, EveryColourHasItsValueAndOpacity) {
    // Tokens that share a value still have their own rows, such as warning and Env.staging at
    // 0xF6C453, so a change to one of them shows up under its own name.
    const Expected rows[] = {
        {"bg", V1::bg, 0x0E1312, 1},
        {"rail", V1::rail, 0x141816, 1},
        {"surface", V1::surface, 0x151917, 1},
        {"surfaceRaised", V1::surfaceRaised, 0x171C1A, 1},
        {"surfaceHover", V1::surfaceHover, 0x1D211F, 1},
        {"chipActive", V1::chipActive, 0x262927, 1},
        {"scrim", V1::scrim, 0x000000, 0.64},
        {"text", V1::text, 0xF4F6F5, 1},
        {"textSecondary", V1::textSecondary, 0xA8B0AC, 1},
        {"textMuted", V1::textMuted, 0x7F8984, 1},
        {"border", V1::border, 0xFFFFFF, 0.075},
        {"borderStrong", V1::borderStrong, 0xFFFFFF, 0.13},
        {"accent", V1::accent, 0x5730EA, 1},
        {"accentDim", V1::accentDim, 0x4019C0, 1},
        {"accentWash", V1::accentWash, 0x5730EA, 0.18},
        {"accentText", V1::accentText, 0xB6A5FF, 1},
        {"onAccent", V1::onAccent, 0xFFFFFF, 1},
        {"focus", V1::focus, 0xA68BFF, 1},
        {"inverseSurface", V1::inverseSurface, 0xE8E5EE, 1},
        {"inverseText", V1::inverseText, 0x14121A, 1},
        {"success", V1::success, 0x35DE5F, 1},
        {"warning", V1::warning, 0xF6C453, 1},
        {"danger", V1::danger, 0xFF625A, 1},
        {"info", V1::info, 0x45A3FF, 1},
        {"providerMarkSurface", V1::providerMarkSurface, 0x08080C, 1},
        {"Env.local", V1::Env::local, 0xB5C0BB, 1},
        {"Env.dev", V1::Env::dev, 0x55C9FF, 1},
        {"Env.staging", V1::Env::staging, 0xF6C453, 1},
        {"Env.prod", V1::Env::prod, 0xFF7A96, 1},
        {"Category.violet", V1::Category::violet, 0x9B7BFF, 1},
        {"Category.cyan", V1::Category::cyan, 0x50D7E8, 1},
        {"Category.blue", V1::Category::blue, 0x5C8DFF, 1},
        {"Category.amber", V1::Category::amber, 0xF6A84F, 1},
        {"Category.lime", V1::Category::lime, 0x78D75B, 1},
        {"Category.rose", V1::Category::rose, 0xEA79BA, 1},
        {"Glass.panelFilm", V1::Glass::panelFilm, 0xFFFFFF, 0.048},
        {"Glass.panelBorder", V1::Glass::panelBorder, 0xFFFFFF, 0.105},
        {"Glass.panelShadow", V1::Glass::panelShadow, 0x000000, 0.42},
        {"Glass.workspaceBase", V1::Glass::workspaceBase, 0x070D0B, 0.56},
        {"Glass.list", V1::Glass::list, 0x121815, 0.56},
        {"Glass.card", V1::Glass::card, 0x121815, 0.58},
        {"Glass.modalOverlay", V1::Glass::modalOverlay, 0x000000, 0.62},
        {"Glass.modalSurface", V1::Glass::modalSurface, 0x07090A, 0.94},
        {"Glass.modalShadow", V1::Glass::modalShadow, 0x000000, 0.58},
        {"Shadow.chip", V1::Shadow::chip, 0x000000, 0.35},
        {"Shadow.railEdge", V1::Shadow::railEdge, 0x000000, 0.18},
        // The older names read the current values.
        {"V.base", V::base, 0x0E1312, 1},
        {"V.panel", V::panel, 0x171C1A, 1},
        {"V.raised", V::raised, 0x1D211F, 1},
        {"V.hairline", V::hairline, 0xFFFFFF, 0.075},
        {"V.hairlineStrong", V::hairlineStrong, 0xFFFFFF, 0.13},
        {"V.text", V::text, 0xF4F6F5, 1},
        {"V.secondaryText", V::secondaryText, 0xA8B0AC, 1},
        {"V.accent", V::accent, 0x5730EA, 1},
        {"V.warning", V::warning, 0xF6C453, 1},
        {"V.danger", V::danger, 0xFF625A, 1},
        {"V.neutral", V::neutral, 0xA8B0AC, 1},
    };
    for (const Expected& row : rows) {
        expectColour(row);
    }
}

TEST(DesignTokens, AccentWashIsTheAccentAtEighteenPercent) {
    // rgb() leaves the opacity out, so this compares the colour alone; the alpha is checked on the
    // next line.
    EXPECT_EQ(V1::accentWash.rgb(), V1::accent.rgb());
    EXPECT_NEAR(V1::accentWash.alphaF(), 0.18, 1e-4);
    EXPECT_EQ(V1::Env::staging, V1::warning);
    EXPECT_EQ(V::neutral, V::secondaryText);
}

TEST(DesignTokens, EnvironmentTintMatchesTheLowerCasedNameExactly) {
    // Only case is forgiven. Spaces are not trimmed, so " prod" is muted, and neither a beginning
    // nor an ending is enough: "develop" and "préprod" are muted too. "stg" is accepted beside
    // "staging".
    const struct {
        const char* name;
        QColor tint;
    } rows[] = {
        {"Production", V1::Env::prod}, {"PROD", V1::Env::prod},       {"prod", V1::Env::prod},
        {" prod", V1::textMuted},      {"prod ", V1::textMuted},      {"qa", V1::textMuted},
        {"", V1::textMuted},           {"stg", V1::warning},          {"Staging", V1::Env::staging},
        {"local", V1::Env::local},     {"LOCAL", V1::Env::local},     {"dev", V1::Env::dev},
        {"Development", V1::Env::dev}, {"develop", V1::textMuted},    {"préprod", V1::textMuted},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(V1::Env::tint(row.name), row.tint);
        // The same name is given once as a char pointer and once as a QString, and both must lead
        // to the same tint.
        EXPECT_EQ(V1::Env::tint(QString::fromUtf8(row.name)), row.tint);
    }
}

TEST(DesignTokens, CatalogAccentsMapToCategoryColours) {
    const struct {
        CatalogAccent accent;
        QColor colour;
    } rows[] = {
        {CatalogAccent::violet, V1::Category::violet}, {CatalogAccent::cyan, V1::Category::cyan},
        {CatalogAccent::blue, V1::Category::blue},     {CatalogAccent::amber, V1::Category::amber},
        {CatalogAccent::lime, V1::Category::lime},     {CatalogAccent::rose, V1::Category::rose},
        {CatalogAccent::mint, V1::Category::cyan},     {CatalogAccent::slate, V1::textSecondary},
    };
    // An accent added to the catalog without a row here fails at this count. Mint has no colour of
    // its own and shares cyan's, while slate takes the secondary text colour.
    ASSERT_EQ(std::size(rows), allCatalogAccents.size());
    for (const auto& row : rows) {
        SCOPED_TRACE(rawValue(row.accent));
        // V::accent serves two uses: called with a catalog accent it gives the mapped colour, and
        // read as a QColor it is the accent fill.
        EXPECT_EQ(V::accent(row.accent), row.colour);
    }
    // The colour token of the same name is still the accent fill.
    const QColor fill = V::accent;
    EXPECT_EQ(fill, V1::accent);
}

TEST(DesignTokens, FontsAreTheSystemFontAtPixelSizes) {
    const struct {
        const char* name;
        FontToken token;
        int size;
        QFont::Weight weight;
    } rows[] = {
        {"screenTitle", V::screenTitle, 20, QFont::Bold},
        {"sectionTitle", V::sectionTitle, 15, QFont::DemiBold},
        {"cardTitle", V::cardTitle, 15, QFont::DemiBold},
        {"body", V::body, 13, QFont::Normal},
        {"meta", V::meta, 12, QFont::Normal},
        {"micro", V::micro, 11, QFont::DemiBold},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QFont font = row.token.font();
        EXPECT_EQ(font.pixelSize(), row.size);
        // Qt reports -1 points for a font whose size was set in pixels.
        EXPECT_EQ(font.pointSize(), -1) << "sizes are logical pixels, never points";
        EXPECT_EQ(font.weight(), row.weight);
        // family() gives the name that was asked for, so this passes whether or not the font is
        // installed.
        EXPECT_EQ(font.family(), QStringLiteral("Inter"));
    }
    EXPECT_EQ(V::sectionTitle, V::cardTitle);
}

TEST(DesignTokens, GradientsRunTheirWayAndTheSheenIsClearFromAThirdOn) {
    // The origin is off zero and the sides differ, so a gradient that ignored the origin or
    // swapped width and height would end at the wrong point.
    const QRectF bounds(10, 20, 200, 100);
    const QLinearGradient panel = V1::Glass::panelGradient.across(bounds);
    EXPECT_EQ(panel.start(), QPointF(10, 20));
    // The panel runs straight down: x stays 10 and y goes to 20 + 100 = 120. The sheen below runs
    // corner to corner, ending at 10 + 200 = 210 and 120.
    EXPECT_EQ(panel.finalStop(), QPointF(10, 120));
    ASSERT_EQ(panel.stops().size(), 2);
    EXPECT_NEAR(panel.stops().front().second.alphaF(), 0.075, 1e-4);
    EXPECT_NEAR(panel.stops().back().second.alphaF(), 0.028, 1e-4);

    const QLinearGradient sheen = V1::Glass::modalSheen.across(bounds);
    EXPECT_EQ(sheen.start(), QPointF(10, 20));
    EXPECT_EQ(sheen.finalStop(), QPointF(210, 120));
    const QGradientStops stops = sheen.stops();
    ASSERT_EQ(stops.size(), 3);
    EXPECT_NEAR(stops[0].second.alphaF(), 0.0624, 1e-4);
    EXPECT_DOUBLE_EQ(stops[1].first, 0.34);
    EXPECT_EQ(stops[1].second.alpha(), 0);
    EXPECT_EQ(stops[2].second.alpha(), 0);

    // Painted, the bottom-right two thirds of the sheen leave the canvas untouched.
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    // Starting from a clear canvas, any alpha read back can only come from the sheen.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(QRectF(0, 0, 200, 100), V1::Glass::modalSheen.across(QRectF(0, 0, 200, 100)));
    painter.end();
    // Along the 200 x 100 diagonal a pixel lies at (200x + 100y) / 50000. That puts (1, 1) near
    // 0.01, inside the tinted part, and (120, 60) at 0.6, past the 0.34 stop where the sheen is
    // already clear.
    EXPECT_GT(qAlpha(image.pixel(1, 1)), 0);
    EXPECT_EQ(qAlpha(image.pixel(120, 60)), 0);
    EXPECT_EQ(qAlpha(image.pixel(199, 99)), 0);
}

} // namespace
} // namespace quorvane::kit
