#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "QuorvaneWindow/kit/KeyboardFocusButton.hpp"

class QLabel;
class QScrollArea;

// What the dashboards and landing pages build their content from: section headings, the
// small "view all" link, the glass dashboard panel with its header row, and the muted
// message of an empty list. Every text and action comes from the page.
namespace quorvane::kit {

// A section's heading: an optional accent symbol, the title at `size` points tightened by
// 2 % of the size, then the trailing widget (may be null) at least 12 points away.
class V1SectionHeading : public QWidget {
    Q_OBJECT
  public:
    V1SectionHeading(const QString& title, std::optional<QString> symbol, qreal size,
                     QWidget* trailing = nullptr, QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }

  private:
    QLabel* title_;
};

// The accent text button leading to a fuller list; with `showsChevron` an arrow follows
// the text 4 points after it. It is read as a button named by its text.
class V1ViewAllLink : public KeyboardFocusButton<QAbstractButton> {
    Q_OBJECT
  public:
    V1ViewAllLink(const QString& title, bool showsChevron, std::function<void()> action,
                  QWidget* parent = nullptr);
    bool showsChevron() const { return chevron_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool chevron_;
};

// The accessibility name of a dashboard panel: its title, and ", " and the count in plain
// digits when it has one.
QString dashboardPanelLabel(const QString& title, std::optional<long long> count);

// A rounded glass panel filling the space it is offered: an optional header row (symbol,
// title, count, controls) with a hairline below it, over a scrolling content area padded
// 16 points, the content at its top-leading corner.
class V1DashboardPanel : public QWidget {
    Q_OBJECT
  public:
    // `controls` and `content` may be null; the panel takes them.
    V1DashboardPanel(const QString& title, std::optional<QString> symbol,
                     std::optional<long long> count, bool showsHeader, QWidget* controls,
                     QWidget* content, QWidget* parent = nullptr);

    // The header row, or null when the panel shows none.
    QWidget* headerRow() const { return header_; }
    // The count as shown, or null without a count or without a header.
    QLabel* countLabel() const { return count_; }
    QScrollArea* contentArea() const { return area_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QWidget* header_ = nullptr;
    QLabel* count_ = nullptr;
    QScrollArea* area_;
};

// The short muted message a panel or list shows when it has nothing to list; it spans the
// width and wraps.
class V1PanelEmpty : public QWidget {
    Q_OBJECT
  public:
    explicit V1PanelEmpty(const QString& message, QWidget* parent = nullptr);
    QLabel* messageLabel() const { return message_; }

  private:
    QLabel* message_;
};

}  // namespace quorvane::kit
