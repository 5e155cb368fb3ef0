#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

// What a page or list shows while it has nothing yet, and the framed side column.
namespace quorvane::kit {

struct EmptyStateAction {
    QString title;
    std::function<void()> action;
};

// A symbol, a title, an explanation and up to two buttons leading to the first useful
// action. It draws no panel: the page puts it on the surface it needs.
class EmptyStateCard : public QWidget {
    Q_OBJECT

  public:
    EmptyStateCard(const QString& title, const QString& symbol, const QString& message,
                   std::optional<EmptyStateAction> primary = std::nullopt,
                   std::optional<EmptyStateAction> secondary = std::nullopt,
                   QWidget* parent = nullptr);
    QAbstractButton* primaryButton() const { return primary_; }
    QAbstractButton* secondaryButton() const { return secondary_; }

  private:
    QAbstractButton* primary_ = nullptr;
    QAbstractButton* secondary_ = nullptr;
};

// The quieter empty state of a section inside a sheet: symbol, title and message, read
// together.
class EmptyState : public QWidget {
    Q_OBJECT

  public:
    EmptyState(const QString& title, const QString& icon, const QString& message,
               QWidget* parent = nullptr);
};

// A side column exactly 184 wide: an upper-case heading, the content at full width, an
// optional footnote, and room below, on a panel. The rail takes the whole height offered.
class SurfaceRail : public QWidget {
    Q_OBJECT

  public:
    static constexpr int railWidth = 184;

    SurfaceRail(const QString& title, const std::optional<QString>& footnote, QWidget* content,
                QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quorvane::kit
