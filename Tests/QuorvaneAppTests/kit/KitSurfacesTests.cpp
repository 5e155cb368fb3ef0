#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"

namespace quorvane::kit {
namespace {

class KitSurfaces : public ::testing::Test {
protected:
    void SetUp() override { approvaltest::offscreenApplication(); }
};

// What a widget paints itself, on a transparent canvas (a grab would add its window's
// background behind it).
QImage paintedAlone(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QImage canvas(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

TEST_F(KitSurfaces, SquircleCornersAreContinuousAndBecomeACapsuleAtHalfTheSide) {
    const QRectF bounds(0, 0, 200, 100);
    // A radius of 0 is the rectangle itself.
    EXPECT_TRUE(squirclePath(bounds, 0).contains(QPointF(0.2, 0.2)));
    EXPECT_EQ(squirclePath(bounds, 0).boundingRect(), bounds);

    const QRectF wide(0, 0, 300, 200);
    const QPainterPath squircle = squirclePath(wide, 40);
    EXPECT_EQ(squircle.boundingRect(), wide) << "the shape keeps the view's size";
    EXPECT_EQ(squircle.fillRule(), Qt::WindingFill);
    // The continuous corner leaves the side earlier than a circular one of the same radius
    // (about 1.53 radii out), so near the side it lies deeper: a point just inside the
    // circular corner there is outside the continuous one...
    QPainterPath circular;
    circular.addRoundedRect(wide, 40, 40);
    const QPointF nearSide(29.2, 1.7);
    EXPECT_TRUE(circular.contains(nearSide));
    EXPECT_FALSE(squircle.contains(nearSide));
    // ...while across the diagonal the two meet within a tenth of a point.
    EXPECT_TRUE(squircle.contains(QPointF(11.9, 11.9)));
    EXPECT_FALSE(squircle.contains(QPointF(11.5, 11.5)));
    EXPECT_TRUE(squircle.contains(QPointF(62, 0.2)));
    EXPECT_TRUE(squircle.contains(QPointF(150, 100)));
    // The four corners are alike: the shape is symmetric about both centre lines.
    for (const QPointF probe : {QPointF(3, 9), QPointF(9, 3), QPointF(1.5, 14), QPointF(12, 1),
                                nearSide, QPointF(40, 0.5)}) {
        const bool inside = squircle.contains(probe);
        EXPECT_EQ(squircle.contains(QPointF(300 - probe.x(), probe.y())), inside);
        EXPECT_EQ(squircle.contains(QPointF(probe.x(), 200 - probe.y())), inside);
        EXPECT_EQ(squircle.contains(QPointF(300 - probe.x(), 200 - probe.y())), inside);
        EXPECT_EQ(squircle.contains(QPointF(probe.y(), probe.x())), inside);
    }
    // A corner whose long curve does not fit the shorter side turns circular, same radius.
    const QPainterPath tight = squirclePath(bounds, 40);
    EXPECT_TRUE(tight.contains(QPointF(40, 0.5)));
    EXPECT_FALSE(tight.contains(QPointF(11, 11)));

    // At or beyond half the shorter side the shape is a capsule: both ends are semicircles.
    for (const qreal radius : {50.0, 80.0, 1000.0}) {
        const QPainterPath capsule = squirclePath(bounds, radius);
        EXPECT_EQ(capsule.boundingRect(), bounds);
        EXPECT_FALSE(capsule.contains(QPointF(14, 14))); // outside the end's circle
        EXPECT_TRUE(capsule.contains(QPointF(50, 1)));
        EXPECT_TRUE(capsule.contains(QPointF(1, 50)));
    }
    EXPECT_TRUE(squirclePath(QRectF(), 12).isEmpty());
}

TEST_F(KitSurfaces, InsideStrokeNeverLeavesTheShape) {
    // A 1-point border on a 40x30 shape at (5,5): nothing outside the shape's rectangle is
    // touched, and the outermost pixel row along each side is the border itself.
    QImage image = canvas(50, 40);
    {
        QPainter painter(&image);
        strokeInside(painter, QRectF(5, 5, 40, 30), 8, QColor(Qt::white));
    }
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (x < 5 || x >= 45 || y < 5 || y >= 35) {
                ASSERT_EQ(qAlpha(image.pixel(x, y)), 0) << "at " << x << "," << y;
            }
        }
    }
    EXPECT_EQ(qAlpha(image.pixel(25, 5)), 255);  // top edge
    EXPECT_EQ(qAlpha(image.pixel(25, 34)), 255); // bottom edge
    EXPECT_EQ(qAlpha(image.pixel(5, 20)), 255);  // left edge
    EXPECT_EQ(qAlpha(image.pixel(44, 20)), 255); // right edge
    EXPECT_EQ(qAlpha(image.pixel(25, 6)), 0) << "one point wide, no more";
    EXPECT_EQ(qAlpha(image.pixel(25, 20)), 0);

    // The dashboard dress is drawn the same way: its border stays within the view.
    QImage panel = canvas(60, 40);
    {
        QPainter painter(&panel);
        V1::paintDashboardPanel(painter, QRectF(10, 10, 40, 20), 16);
    }
    EXPECT_EQ(qAlpha(panel.pixel(9, 20)), 0);
    EXPECT_EQ(qAlpha(panel.pixel(50, 20)), 0);
    EXPECT_GT(qAlpha(panel.pixel(10, 20)), qAlpha(panel.pixel(30, 20)))
        << "the border is brighter than the fill it rims";
}

TEST_F(KitSurfaces, ShadowsAreBlurredOncePerSizeAndReused) {
    ShadowCache& cache = ShadowCache::shared();
    cache.clear();
    const ShadowSpec spec{V1::Glass::modalShadow, 41, QPointF(0, 26)};
    const QPixmap first = cache.pixmap(QSizeF(300, 200), 26, spec, 1.0);
    const QPixmap again = cache.pixmap(QSizeF(300, 200), 26, spec, 1.0);
    EXPECT_EQ(cache.blurCount(), 1);
    EXPECT_EQ(first.cacheKey(), again.cacheKey());

    const qreal margin = ShadowCache::shadowMargin(41);
    EXPECT_EQ(first.size(), QSize(300 + 2 * margin, 200 + 2 * margin));
    // Another size, radius or colour is another blur.
    cache.pixmap(QSizeF(301, 200), 26, spec, 1.0);
    cache.pixmap(QSizeF(300, 200), 12, spec, 1.0);
    cache.pixmap(QSizeF(300, 200), 26, {V1::Shadow::chip, 41, {}}, 1.0);
    EXPECT_EQ(cache.blurCount(), 4);

    // The shadow is soft: dense under the shape, fading out across the margin, never
    // darker than its colour.
    const QImage pixels = first.toImage();
    const int centre = qAlpha(pixels.pixel(pixels.width() / 2, pixels.height() / 2));
    EXPECT_NEAR(centre, V1::Glass::modalShadow.alpha(), 2);
    const int edge = qAlpha(pixels.pixel(static_cast<int>(margin), pixels.height() / 2));
    EXPECT_GT(edge, 10);
    EXPECT_LT(edge, centre);
    EXPECT_LE(qAlpha(pixels.pixel(0, pixels.height() / 2)), 1);

    // Painting through the helper reads the same entry.
    QImage target = canvas(500, 400);
    {
        QPainter painter(&target);
        paintShadow(painter, QRectF(100, 60, 300, 200), 26, spec);
    }
    EXPECT_EQ(cache.blurCount(), 4);
    EXPECT_GT(qAlpha(target.pixel(250, 300)), qAlpha(target.pixel(250, 30)))
        << "the shadow falls 26 points below the shape";
}

TEST_F(KitSurfaces, ButtonsHaveTheirFixedHeightsWhateverTheLabel) {
    for (const QString& label : {QString(), QStringLiteral("Save"),
                                 QStringLiteral("A much longer label than usual")}) {
        PrimaryButton primary(label);
        PrimaryButton compact(label, true);
        SecondaryButton secondary(label);
        SecondaryButton secondaryCompact(label, true);
        EXPECT_EQ(primary.sizeHint().height(), 36);
        EXPECT_EQ(compact.sizeHint().height(), 28);
        EXPECT_EQ(secondary.sizeHint().height(), 36);
        EXPECT_EQ(secondaryCompact.sizeHint().height(), 28);
        EXPECT_EQ(compact.minimumHeight(), 28);
        EXPECT_EQ(compact.maximumHeight(), 28);
        // The label keeps its inner margin: 16 points a side, 12 when compact.
        const int text = QFontMetrics(primary.font()).horizontalAdvance(label);
        EXPECT_GE(primary.sizeHint().width(), text + 32);
        EXPECT_LE(primary.sizeHint().width(), text + 34);
        EXPECT_GE(compact.sizeHint().width(),
                  QFontMetrics(compact.font()).horizontalAdvance(label) + 24);
    }
    PrimaryButton primary(QStringLiteral("Save"));
    EXPECT_EQ(primary.font().pixelSize(), 14);
    EXPECT_EQ(primary.font().weight(), QFont::DemiBold);
    SecondaryButton secondary(QStringLiteral("Cancel"), true);
    EXPECT_EQ(secondary.font().pixelSize(), 12);
    EXPECT_EQ(secondary.font().weight(), QFont::Medium);
}

TEST_F(KitSurfaces, PressedLooksShowAtOnceAndClicksStillArrive) {
    PrimaryButton button(QStringLiteral("Continue"));
    button.resize(button.sizeHint());
    const QImage idle = paintedAlone(button);
    button.setDown(true);
    const QImage pressed = paintedAlone(button);
    const QPoint middle(button.width() / 2, 2);
    EXPECT_EQ(QColor(idle.pixel(middle)).rgb(), V1::accent.rgb());
    EXPECT_EQ(QColor(pressed.pixel(middle)).rgb(), V1::accentDim.rgb());
    // Scaled to 0.98 about the centre: the pressed fill pulls away from the corner edge.
    EXPECT_EQ(qAlpha(idle.pixel(0, button.height() / 2)), 255);
    EXPECT_LT(qAlpha(pressed.pixel(0, button.height() / 2)), 64);
    button.setDown(false);

    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    // A disabled button looks the same and ignores the click.
    button.setEnabled(false);
    EXPECT_EQ(paintedAlone(button), idle);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(KitSurfaces, OnlyKeyboardFocusDrawsTheFocusRing) {
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* first = new SecondaryButton(QStringLiteral("Back"));
    auto* second = new SecondaryButton(QStringLiteral("Next"));
    row->addWidget(first);
    row->addWidget(second);
    window.show();
    window.activateWindow();
    QCoreApplication::processEvents();
    const QPoint rim(2, second->height() / 2);
    const QRgb unfocused = paintedAlone(*second).pixel(rim);

    QTest::mouseClick(second, Qt::LeftButton);
    ASSERT_TRUE(second->hasFocus());
    EXPECT_EQ(paintedAlone(*second).pixel(rim), unfocused) << "a click draws no ring";

    first->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(first, Qt::Key_Tab);
    ASSERT_TRUE(second->hasFocus());
    EXPECT_EQ(QColor(paintedAlone(*second).pixel(rim)).rgb(), V1::focus.rgb());
    first->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(paintedAlone(*second).pixel(rim), unfocused);
}

TEST_F(KitSurfaces, CardButtonTakesClicksAnywhereInItsRoundedShape) {
    QWidget window;
    auto* card = new CardButton(16, &window);
    auto* caption = new QLabel(QStringLiteral("Connect a provider"));
    caption->setTextFormat(Qt::PlainText);
    card->contentLayout()->addWidget(caption);
    card->setGeometry(0, 0, 200, 80);
    window.resize(200, 80);
    window.show();
    QSignalSpy clicks(card, &QAbstractButton::clicked);
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(180, 60)); // transparent part
    QTest::mouseClick(caption, Qt::LeftButton, {}, caption->rect().center()); // content
    EXPECT_EQ(clicks.count(), 2);
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(1, 1)); // outside the corner
    EXPECT_EQ(clicks.count(), 2);
    // A focus ring of radius 0 makes the hit shape the plain rectangle.
    focusRing(card, 0);
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicks.count(), 3);
    EXPECT_TRUE(hitsFocusShape(card, QPointF(199, 79)));
    EXPECT_FALSE(hitsFocusShape(card, QPointF(200, 40)));
}

TEST_F(KitSurfaces, ChipPanelAndRailHeaderKeepTheirShapes) {
    Chip plain(QStringLiteral("Production"), V1::Env::prod);
    Chip marked(QStringLiteral("Production"), V1::Env::prod, Chip::Symbol{QStringLiteral("*"), {}});
    const int text = static_cast<int>(std::ceil(QFontMetricsF(plain.font()).horizontalAdvance(
        QStringLiteral("Production"))));
    EXPECT_EQ(plain.sizeHint().width(), text + 16) << "no symbol, no leading gap";
    EXPECT_GT(marked.sizeHint().width(), text + 16 + 4);
    EXPECT_EQ(plain.font().pixelSize(), 11);
    EXPECT_EQ(plain.accessibleName(), QStringLiteral("Production"));
    plain.resize(plain.sizeHint());
    const QImage chip = paintedAlone(plain);
    EXPECT_EQ(qAlpha(chip.pixel(0, 0)), 0) << "a capsule, not a box";

    // A panel in a narrow column takes the column's width and keeps its content leading.
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new Panel(12);
    auto* label = new QLabel(QStringLiteral("Two vaults"));
    panel->setContent(label);
    layout->addWidget(panel);
    column.resize(180, 120);
    column.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->width(), 180);
    EXPECT_EQ(label->x(), 12);
    EXPECT_EQ(label->y(), 12);

    // A header with nothing trailing still holds its spacer: the title stays leading.
    QWidget holder;
    auto* row = new QHBoxLayout(&holder);
    row->setContentsMargins(0, 0, 0, 0);
    auto* empty = new RailHeader(QStringLiteral("Vaults"));
    auto* full = new RailHeader(QStringLiteral("Vaults"), new QPushButton(QStringLiteral("Add")));
    auto* stack = new QVBoxLayout;
    stack->addWidget(empty);
    stack->addWidget(full);
    row->addLayout(stack);
    holder.resize(400, 100);
    holder.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(empty->titleLabel()->x(), 0);
    EXPECT_EQ(full->titleLabel()->x(), 0);
    EXPECT_EQ(empty->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(empty->titleLabel()->font().pixelSize(), 15);
    EXPECT_GE(empty->minimumSizeHint().width(), empty->titleLabel()->sizeHint().width() + 24);
}

// A scroll area over a tall column of buttons, as a page lays out its rows.
struct ScrollingColumn {
    QScrollArea area;
    std::vector<QPushButton*> buttons;

    explicit ScrollingColumn(int count) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setSpacing(10);
        for (int i = 0; i < count; ++i) {
            auto* button = new QPushButton(QStringLiteral("Row %1").arg(i));
            button->setFixedSize(300, 40);
            button->setFocusPolicy(Qt::StrongFocus);
            column->addWidget(button);
            buttons.push_back(button);
        }
        area.setWidget(content);
        area.resize(320, 200);
        area.show();
        QCoreApplication::processEvents();
    }
    QPropertyAnimation* verticalAnimation() {
        return area.findChild<QPropertyAnimation*>(QStringLiteral("focusScrollVertical"));
    }
    // Where the bar must end for `button` to sit in the middle of the viewport.
    int centredValue(QPushButton* button) {
        const int centre = button->mapTo(area.widget(), button->rect().center()).y();
        return std::clamp(centre - area.viewport()->height() / 2,
                          area.verticalScrollBar()->minimum(),
                          area.verticalScrollBar()->maximum());
    }
};

TEST_F(KitSurfaces, FocusScrollsTheMarkedAreaToCentreTheControl) {
    ScrollingColumn page(30);
    focusFollowingScroll(&page.area);
    for (std::size_t i = 0; i < page.buttons.size(); ++i) {
        scrollsIntoViewWhenFocused(page.buttons[i], QStringLiteral("row-%1").arg(i));
    }
    EXPECT_EQ(page.buttons[12]->objectName(), QStringLiteral("row-12"));

    page.buttons[12]->setFocus(Qt::TabFocusReason);
    QPropertyAnimation* animation = page.verticalAnimation();
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->duration(), 180);
    EXPECT_EQ(animation->easingCurve(), focusScrollEasing());
    EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::BezierSpline);
    // The curve rises fast and settles: most of the way after a third of the time.
    EXPECT_GT(animation->easingCurve().valueForProgress(0.33), 0.8);
    EXPECT_EQ(animation->endValue().toInt(), page.centredValue(page.buttons[12]));
    animation->setCurrentTime(animation->duration());
    const QScrollBar* bar = page.area.verticalScrollBar();
    EXPECT_EQ(bar->value(), page.centredValue(page.buttons[12]));
    const QPoint inViewport = page.buttons[12]->mapTo(page.area.viewport(), page.buttons[12]->rect().center());
    EXPECT_NEAR(inViewport.y(), page.area.viewport()->height() / 2, 1);

    // Near the end the content stops the scroll at its bottom.
    page.buttons.back()->setFocus(Qt::TabFocusReason);
    animation->setCurrentTime(animation->duration());
    EXPECT_EQ(bar->value(), bar->maximum());

    // Focus leaving a control does not scroll; a control already centred still asks for a
    // (zero-length) scroll.
    page.buttons[12]->setFocus(Qt::TabFocusReason);
    animation->setCurrentTime(animation->duration());
    const int centred = bar->value();
    page.buttons[12]->clearFocus();
    EXPECT_EQ(animation->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(bar->value(), centred);
    page.buttons[12]->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(animation->state(), QAbstractAnimation::Running);
    EXPECT_EQ(animation->startValue().toInt(), centred);
    EXPECT_EQ(animation->endValue().toInt(), centred);
}

TEST_F(KitSurfaces, TabbingInsideTheAreaAnimatesWithoutTheAreaJumpingFirst) {
    ScrollingColumn page(30);
    focusFollowingScroll(&page.area);
    for (std::size_t i = 0; i < page.buttons.size(); ++i) {
        scrollsIntoViewWhenFocused(page.buttons[i], QStringLiteral("row-%1").arg(i));
    }
    page.area.activateWindow();
    page.buttons[2]->setFocus(Qt::OtherFocusReason);
    page.verticalAnimation()->setCurrentTime(180);
    const int before = page.area.verticalScrollBar()->value();
    // Tab to the next row: the scroll area itself would jump it into view at once.
    QTest::keyClick(page.buttons[2], Qt::Key_Tab);
    ASSERT_TRUE(page.buttons[3]->hasFocus());
    QPropertyAnimation* animation = page.verticalAnimation();
    ASSERT_EQ(animation->state(), QAbstractAnimation::Running);
    QCoreApplication::processEvents();
    EXPECT_EQ(page.area.verticalScrollBar()->value(), animation->currentValue().toInt());
    EXPECT_LE(std::abs(page.area.verticalScrollBar()->value() - before),
              std::abs(animation->endValue().toInt() - before));
    animation->setCurrentTime(180);
    EXPECT_EQ(page.area.verticalScrollBar()->value(), page.centredValue(page.buttons[3]));
}

// A click gives the focus to the row under the pointer and moves nothing: the next click
// lands where the owner sees it. A programmatic focus still brings its control into view.
TEST_F(KitSurfaces, AClickedControlTakesTheFocusWhereItIs) {
    ScrollingColumn page(30);
    focusFollowingScroll(&page.area);
    for (std::size_t i = 0; i < page.buttons.size(); ++i) {
        scrollsIntoViewWhenFocused(page.buttons[i], QStringLiteral("row-%1").arg(i));
    }
    page.area.show();
    const QScrollBar* bar = page.area.verticalScrollBar();
    const int before = bar->value();
    QPushButton* low = page.buttons[3];
    ASSERT_NE(page.centredValue(low), before) << "the row is not already in the middle";
    QTest::mouseClick(low, Qt::LeftButton);
    EXPECT_TRUE(low->hasFocus());
    EXPECT_EQ(page.verticalAnimation(), nullptr);
    EXPECT_EQ(bar->value(), before);

    page.buttons[20]->setFocus(Qt::OtherFocusReason);
    ASSERT_NE(page.verticalAnimation(), nullptr);
    page.verticalAnimation()->setCurrentTime(180);
    EXPECT_EQ(bar->value(), page.centredValue(page.buttons[20]));
}

TEST_F(KitSurfaces, FocusOutsideAMarkedAreaNeverScrolls) {
    ScrollingColumn page(30);
    scrollsIntoViewWhenFocused(page.buttons[20], QStringLiteral("row-20"));
    page.buttons[20]->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(page.verticalAnimation(), nullptr);

    // A control on its own, in no scroll area at all.
    QPushButton alone(QStringLiteral("Alone"));
    scrollsIntoViewWhenFocused(&alone, QStringLiteral("alone"));
    alone.show();
    alone.setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(alone.findChildren<QPropertyAnimation*>().isEmpty());
}

} // namespace
} // namespace quorvane::kit
