#pragma once

#include <QColor>
#include <QGridLayout>
#include <QString>
#include <functional>
#include <optional>

#include "QuorvaneWindow/kit/DesignSystem.hpp"

class QLabel;

// A quick action drawn as a card: a tinted symbol tile, a title and an optional detail on
// glass. The page decides the card's height from its room, and the height decides the
// form: below 108 points the dense form (a small tile above a title of at most two lines),
// otherwise the full one (a larger tile beside title and detail).
namespace quorvane::kit {

enum class QuickActionForm { dense, full };
QuickActionForm quickActionForm(qreal height);

// The symbol tile of a form: its edge, the symbol's size and the reach of its glow.
struct QuickActionTile {
    qreal edge;
    qreal symbolSize;
    qreal glowRadius;
};
QuickActionTile quickActionTile(QuickActionForm form);
// The inner margin of a form, on all four sides.
qreal quickActionMargin(QuickActionForm form);

// What a screen reader hears: the title, then ". " and the detail when there is one, in
// both forms (the dense one does not draw the detail).
QString quickActionLabel(const QString& title, const std::optional<QString>& detail);

class V1QuickActionCard : public CardButton {
    Q_OBJECT
  public:
    V1QuickActionCard(const QString& title, std::optional<QString> detail, const QString& symbol,
                      const QColor& accent, bool enabled, qreal height,
                      std::function<void()> action, QWidget* parent = nullptr);

    QuickActionForm form() const { return form_; }
    qreal cardHeight() const { return height_; }
    // The tile's frame in the card, for the painting of its glow and border.
    QWidget* tile() const { return tile_; }
    QWidget* titleView() const { return title_; }
    // The drawn detail, or null when the card draws none.
    QLabel* detailLabel() const { return detail_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  private:
    QuickActionForm form_;
    qreal height_;
    QWidget* tile_ = nullptr;
    QWidget* title_ = nullptr;
    QLabel* detail_ = nullptr;
};

// A dashboard's one row of quick action cards: equal columns `spacing` apart, each card
// as tall as it is told, at least 10 wide, and found as "quick-" and its id.
class V1QuickActionRow : public QGridLayout {
  public:
    explicit V1QuickActionRow(int spacing);
    void add(V1QuickActionCard* card, const QString& id, qreal height);

  private:
    int count_ = 0;
};

}  // namespace quorvane::kit
