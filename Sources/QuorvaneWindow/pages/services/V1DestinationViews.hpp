#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "QuorvaneWindow/kit/DesignSystem.hpp"

// The look of a services destination (all services, a category, a use case, an industry,
// search results): the header panel at the top of its page and the card that leads to it.
namespace quorvane::pages {

// The header panel: a strip of the destination's symbol and counts, the title tile with
// its help button (the summary shows only in the help's popover), and the filter row
// ending in the controls the page passes.
class V1DestinationHeader : public QWidget {
  public:
    struct Count {
        int value = 0;
        QString label;
    };
    V1DestinationHeader(const QString& title, const QString& symbol, const QString& summary,
                        std::vector<Count> counts, const QString& filterLabel, QWidget* filters,
                        QWidget* parent = nullptr);
    // The strip's cells, in order.
    const std::vector<QWidget*>& countCells() const { return cells_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<QWidget*> cells_;
    QWidget* strip_ = nullptr;
};

// A whole-card button leading to a destination, exactly `height` tall: dense (glyph 28 and
// the title in at most two lines) under 132 points, full (glyph 34, title, detail and the
// footnote) from 132.
class V1DestinationCard : public kit::CardButton {
  public:
    static constexpr qreal fullFormHeight = 132;
    static bool isDense(qreal height) { return height < fullFormHeight; }
    // Title, detail and, when present, the footnote, joined with ", ".
    static QString accessibleLabel(const QString& title, const QString& detail,
                                   const std::optional<QString>& footnote);

    V1DestinationCard(const QString& title, const QString& detail, const QString& symbol,
                      const QColor& accent, std::optional<QString> footnote, qreal height,
                      std::function<void()> action, QWidget* parent = nullptr);
    bool dense() const { return dense_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor accent_;
    bool dense_;
};

}  // namespace quorvane::pages
