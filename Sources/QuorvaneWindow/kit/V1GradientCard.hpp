#pragma once

#include <QColor>
#include <QString>
#include <functional>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneProviders/templates/ProjectTemplates.hpp"

class QLabel;

// The coloured cards of the landing rails: a project template on its gradient, or a
// catalog use case or industry on the home page. A symbol tile, a title, a detail while the
// card is tall enough, and at the bottom an optional row of marks with a call to action
// ("Start", "Browse") and an arrow. Compact below 170 points of height: smaller tile,
// title and inset, and no detail.
namespace quorvane::kit {

// The design colour of a template gradient stop.
QColor templateGradientColour(TemplateGradientToken token);

class V1GradientCard : public CardButton {
    Q_OBJECT

  public:
    struct Fields {
        QString symbol;
        QString title;
        QString detail;
        QString callToAction;
        TemplateGradient gradient;
        qreal height = 0;
        QString accessibilityLabel;
        // Above the tile (a sponsor chip); may be null. The card takes it.
        QWidget* badge = nullptr;
        // At the bottom's leading end (the stack's marks); may be null. The card takes it.
        QWidget* marks = nullptr;
    };

    V1GradientCard(Fields fields, std::function<void()> action, QWidget* parent = nullptr);

    bool isCompact() const { return compact_; }
    qreal cardHeight() const { return height_; }
    QLabel* titleLabel() const { return title_; }
    // The drawn detail, or null on a compact card.
    QLabel* detailLabel() const { return detail_; }
    QWidget* tile() const { return tile_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool compact_;
    qreal height_;
    QColor start_;
    QColor end_;
    QWidget* tile_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* detail_ = nullptr;
};

}  // namespace quorvane::kit
