/*
 * Tests list rows and the small controls used with them: text fields, toned buttons, an
 * environment pill and a field caption. A V1Row takes its height, title font, spoken name and
 * button role from the V1RowFields it is built with, while its width decides where a title is cut
 * or a subtitle wraps. Colours are read from images made by painted(), which keeps what a widget
 * leaves unpainted transparent, so a pixel's alpha is the opacity it was drawn with. The focus
 * test waits for focus to arrive before it reads any pixels.
 */
#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"

namespace quorvane::kit {
namespace rows_tests {

// Lets a test give only the fields it cares about. The braces fill V1RowFields by position, so the
// order here has to follow the order of its members. An empty action makes the row static.
V1RowFields fields(QString title, std::optional<QString> subtitle = std::nullopt,
                   std::optional<QString> symbol = std::nullopt,
                   std::optional<QString> spoken = std::nullopt, bool prominent = false,
                   std::function<void()> action = {}) {
    return {std::move(title),  std::move(subtitle), std::move(symbol),
            std::move(spoken), prominent,           std::move(action)};
}

class Rows : public ::testing::Test {
  protected:
    void SetUp() override { approvaltest::offscreenApplication(); }
};

// Passing DrawChildren alone leaves out the window background that render() draws by default. That
// background would fill the image and hide low alphas such as 0.08 or 0.1.
QImage painted(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST_F(Rows, RowHeightTitleFontAndSpokenLabelFollowItsFields) {
    struct Case {
        std::string name;
        V1RowFields fields;
        int minimumHeight;
        int titleSize;
        QFont::Weight titleWeight;
        QString spoken;
    };
    // A subtitle or the prominent flag lifts the minimum height from 28 to 44 and makes the title
    // semibold, but only the flag raises its size from 12 to 14. The spoken name joins title and
    // subtitle with a comma, unless the fields carry a text of their own, which replaces both.
    const std::vector<Case> cases = {
        {"title alone", fields(QStringLiteral("Tokens")), 28, 12, QFont::Normal,
         QStringLiteral("Tokens")},
        {"with a subtitle", fields(QStringLiteral("Tokens"), QStringLiteral("3 in use")), 44, 12,
         V1::Weight::semibold, QStringLiteral("Tokens, 3 in use")},
        {"prominent",
         fields(QStringLiteral("Tokens"), std::nullopt, std::nullopt, std::nullopt, true), 44, 14,
         V1::Weight::semibold, QStringLiteral("Tokens")},
        {"its own spoken text",
         fields(QStringLiteral("Tokens"), QStringLiteral("3 in use"), std::nullopt,
                QStringLiteral("Three tokens in use")),
         44, 12, V1::Weight::semibold, QStringLiteral("Three tokens in use")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        V1Row row(c.fields);
        row.resize(400, row.sizeHint().height());
        row.show();
        EXPECT_EQ(row.minimumHeight(), c.minimumHeight);
        EXPECT_GE(row.height(), c.minimumHeight);
        EXPECT_EQ(row.titleLabel()->font().pixelSize(), c.titleSize);
        EXPECT_EQ(row.titleLabel()->font().weight(), c.titleWeight);
        EXPECT_EQ(row.accessibleName(), c.spoken);
    }
}

TEST_F(Rows, ARowWithAnActionIsOneButtonAndAStaticRowIsNot) {
    int opened = 0;
    int trailingPressed = 0;
    QWidget list;
    auto* column = new QVBoxLayout(&list);
    auto* pressable =
        new V1Row({QStringLiteral("Deploy key"), QStringLiteral("GitHub"),
                   QStringLiteral("key.fill"), std::nullopt, false, [&opened] { ++opened; }});
    auto* trailing = new QPushButton(QStringLiteral("Copy"));
    QObject::connect(trailing, &QPushButton::clicked, [&trailingPressed] { ++trailingPressed; });
    auto* still =
        new V1Row(fields(QStringLiteral("Region"), QStringLiteral("eu-west-1")), trailing);
    column->addWidget(pressable);
    column->addWidget(still);
    list.resize(400, 120);
    list.show();

    // The whole dump has to match, so the labels inside the rows get no entry of their own; each
    // row is read as one item with a joined name.
    EXPECT_EQ(apptest::accessibilityDump(&list),
              (std::vector<std::string>{"Client", "  Button \"Deploy key, GitHub\"",
                                        "  Grouping \"Region, eu-west-1\""}));

    // A click anywhere on the row, the empty gap before its trailing edge included, opens
    // it once.
    QTest::mouseClick(pressable, Qt::LeftButton, Qt::NoModifier,
                      QPoint(pressable->width() - 20, pressable->height() / 2));
    EXPECT_EQ(opened, 1);
    // The static row answers nothing itself; its trailing control still works.
    QTest::mouseClick(still, Qt::LeftButton, Qt::NoModifier, QPoint(200, still->height() / 2));
    EXPECT_FALSE(still->isDown());
    apptest::click(trailing);
    EXPECT_EQ(trailingPressed, 1);
    // Neither the click on the static row nor the one on its button reached the row above.
    EXPECT_EQ(opened, 1);

    // The symbol takes a 16-point column whatever its glyph, then the 8-point gap.
    EXPECT_EQ(pressable->titleLabel()->mapTo(pressable, QPoint()).x(), 24);
    // Without a symbol both the column and its gap go, and the title starts at the row's edge.
    EXPECT_EQ(still->titleLabel()->mapTo(still, QPoint()).x(), 0);
}

TEST_F(Rows, ALongTitleStaysOnOneLineCutShort) {
    const QString title = QStringLiteral(
        "A production database credential with a name far "
        "longer than any row is wide");
    V1Row row(fields(title, QStringLiteral("Neon")));
    row.resize(220, 44);
    row.show();
    const QString shown = row.titleLabel()->text();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_LT(shown.size(), title.size());
    // A label as tall as its one-line hint has not wrapped to a second line.
    EXPECT_EQ(row.titleLabel()->height(), row.titleLabel()->sizeHint().height());
    // It is still read in full, and seen in full where the pointer rests.
    EXPECT_EQ(row.accessibleName(), title + QStringLiteral(", Neon"));
    // A Qt tooltip guesses whether its text is markup, so the expected value is the plainRichText
    // form and not the raw string.
    EXPECT_EQ(row.toolTip(), plainRichText(title + QStringLiteral(", Neon")));
    // Wide enough, nothing is cut and nothing needs a tooltip.
    row.resize(900, 44);
    // The cut is worked out again on every change of width checked here, from the full title and
    // not from the text last shown.
    EXPECT_EQ(row.titleLabel()->text(), title);
    EXPECT_TRUE(row.toolTip().isEmpty());
}

// A row whose subtitle wraps shows it whole in a narrow column, on as many lines as it
// takes, the row as tall as they are.
TEST_F(Rows, AWrappedSubtitleReadsWholeInANarrowColumn) {
    const QString state = QStringLiteral("1 binding across 1 environment");
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* row = new V1Row(fields(QStringLiteral("Website"), state), nullptr, &column);
    // Wrapping is switched on before the column is shown, so the first layout already allows for
    // it.
    row->wrapSubtitle();
    layout->addWidget(row);
    // The stretch takes the spare height, so the row's height comes from its content and not from
    // the 300-pixel column.
    layout->addStretch(1);
    column.resize(150, 300);
    column.show();
    // Layout changes arrive as posted events, so they are worked off before any height is read.
    QApplication::processEvents();
    EXPECT_EQ(row->subtitleLabel()->text(), state);
    const int oneLine = row->subtitleLabel()->fontMetrics().height();
    EXPECT_GE(row->subtitleLabel()->height(), 2 * oneLine) << "the state was not given its lines";
    EXPECT_GE(row->height(), row->titleLabel()->height() + row->subtitleLabel()->height());
    // The tooltip is there for text that was cut, and here nothing is.
    EXPECT_TRUE(row->toolTip().isEmpty());
}

TEST_F(Rows, OnlyTheFieldHoldingFocusShowsTheAccentBorder) {
    QWidget form;
    auto* column = new QVBoxLayout(&form);
    auto* name = new QLineEdit(QStringLiteral("DATABASE_URL"));
    auto* scope = new QLineEdit;
    applyV1TextFieldStyle(name);
    applyV1TextFieldStyle(scope);
    column->addWidget(name);
    column->addWidget(scope);
    form.resize(300, 120);
    form.show();
    // Qt gives keyboard focus only to a widget in the active window, so without this call
    // hasFocus() would stay false and the wait below would fail.
    QApplication::setActiveWindow(&form);
    scope->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(apptest::waitUntil([&] { return scope->hasFocus(); }));
    EXPECT_EQ(name->height(), 44);
    EXPECT_EQ(name->font().pixelSize(), 14);

    // Reads the top row at mid width, away from the corners. inside reads the row under it, so
    // accent in both means a border at least 2 pixels thick.
    const auto edge = [](QLineEdit* field) {
        return painted(*field).pixelColor(field->width() / 2, 0);
    };
    const auto inside = [](QLineEdit* field) {
        return painted(*field).pixelColor(field->width() / 2, 1);
    };
    EXPECT_EQ(edge(scope), V1::accent);
    EXPECT_EQ(inside(scope), V1::accent) << "the focus border is 2 points";
    EXPECT_NE(edge(name), V1::accent);
    EXPECT_NE(inside(name), V1::accent);

    // Moving the focus shows that the border follows it and does not stay with the field that had
    // it first.
    name->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(apptest::waitUntil([&] { return name->hasFocus(); }));
    EXPECT_EQ(edge(name), V1::accent);
    EXPECT_NE(edge(scope), V1::accent);
}

TEST_F(Rows, TonedButtonsTakeTheirSizeAndToneFromDenseAndKind) {
    struct Case {
        V1TonedButton::Kind kind;
        bool dense;
        int height;
        int labelSize;
        QFont::Weight weight;
    };
    // Height and label size depend on dense alone, 36 and 14 or 26 and 12, and the weight depends
    // on the kind alone.
    for (const Case& c :
         std::vector<Case>{{V1TonedButton::Kind::filled, false, 36, 14, V1::Weight::semibold},
                           {V1TonedButton::Kind::filled, true, 26, 12, V1::Weight::semibold},
                           {V1TonedButton::Kind::outline, false, 36, 14, V1::Weight::medium},
                           {V1TonedButton::Kind::outline, true, 26, 12, V1::Weight::medium}}) {
        SCOPED_TRACE(std::to_string(c.height) +
                     (c.kind == V1TonedButton::Kind::filled ? " filled" : " outline"));
        V1TonedButton button(c.kind, V1::success, c.dense, QStringLiteral("Go"));
        button.resize(button.sizeHint());
        button.show();
        EXPECT_EQ(button.height(), c.height);
        EXPECT_EQ(button.font().pixelSize(), c.labelSize);
        EXPECT_EQ(button.font().weight(), c.weight);
        // A point between the button's left edge and its label, so the pixel shows the fill and no
        // text.
        const QPoint gap(4, c.height / 2);
        if (c.kind == V1TonedButton::Kind::filled) {
            EXPECT_EQ(painted(button).pixelColor(gap), V1::success);
            button.setDown(true);
            // The image starts transparent, so the pixel's alpha is the pressed fill's opacity. In
            // 8 bits 0.82 becomes 209 / 255, about 0.8196, which is why a tolerance is needed.
            EXPECT_NEAR(painted(button).pixelColor(gap).alphaF(), 0.82, 0.01);
        } else {
            // At rest the outline kind paints nothing inside its edge; pressing it lays a faint
            // wash there.
            EXPECT_EQ(painted(button).pixelColor(gap).alpha(), 0);
            EXPECT_NEAR(painted(button).pixelColor(button.width() / 2, 0).alphaF(), 0.45, 0.01);
            button.setDown(true);
            EXPECT_NEAR(painted(button).pixelColor(gap).alphaF(), 0.08, 0.01);
        }
    }
}

TEST_F(Rows, PillAndCaptionUpperCaseWhateverTheLocale) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    V1EnvironmentPill staging(QStringLiteral("staging"));
    V1EnvironmentPill unknown(QStringLiteral("qa"));
    V1FieldLabel caption(QStringLiteral("Client id"));
    // The default locale is shared by the whole process, so it is put back at once for the tests
    // that follow.
    QLocale::setDefault(before);

    EXPECT_EQ(staging.text(), QStringLiteral("STAGING"));
    // The spoken name keeps the name as it was given; only the drawn text is in capitals.
    EXPECT_EQ(staging.accessibleName(), QStringLiteral("Environment: staging"));
    EXPECT_EQ(staging.tint(), V1::Env::staging);
    // A name without a tint of its own, such as qa, falls back to the muted text colour.
    EXPECT_EQ(unknown.tint(), V1::textMuted);
    EXPECT_EQ(caption.text(), QStringLiteral("CLIENT ID"));
    EXPECT_EQ(caption.font().pixelSize(), 10);
    // In 64ths, 0.8 is kept as 51 / 64, about 0.797, which the tolerance allows.
    EXPECT_NEAR(caption.font().letterSpacing(), 0.8, 0.01);
    staging.show();
    // The tag is the text and 6 points each side on the tint at 0.1.
    EXPECT_EQ(staging.width(), staging.sizeHint().width());
    // Column 3 lies within the 6-point side padding, so the pixel is tint without text.
    EXPECT_NEAR(painted(staging).pixelColor(3, staging.height() / 2).alphaF(), 0.1, 0.01);
}

}  // namespace rows_tests
}  // namespace quorvane::kit
