#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/kit/KeyboardFocusButton.hpp"
#include "QuorvaneWindow/kit/V1SpotlightPager.hpp"
#include "QuorvanePresentation/content/services/SpotlightCardContent.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

class QLabel;

namespace quorvane::kit {
class V1StatePill;
}

// The featured provider card of the services page's and the home page's spotlight rows: the
// provider's mark and name typed in on a dark gradient, what it is for, "Connect" or
// "Manage" and "View details", its availability, and a small panel telling whether it is
// connected. It keeps no state and reports its two buttons through the actions it is given.
namespace quorvane::kit {

// The colour family of a card: its three gradient colours, top-leading to bottom-trailing,
// and the glow of the pager's sweep over a page of it.
enum class SpotlightTone { violet, emerald };
std::array<QColor, 3> spotlightColours(SpotlightTone tone);
QColor spotlightGlow(SpotlightTone tone);
// The tone of the card at `index` (and of the sweep over page `index`): violet, emerald,
// violet, ...
SpotlightTone spotlightTone(int index);

// Builds a provider's mark at an edge of `size` points: the shared mark tile unless the page
// hands the card another.
using ProviderMarkFactory =
    std::function<QWidget*(const CatalogProvider& provider, int size, QWidget* parent)>;
QWidget* providerMarkTile(const CatalogProvider& provider, int size, QWidget* parent);

// The two buttons of the card's gradient: `inverse`, a light fill for the primary action,
// and `onGradient`, translucent white for the secondary one. 36 points high, 16 points of
// inset either side of the label, corner 12; the pressed fill shows at once.
class V1GradientButton : public KeyboardFocusButton<QAbstractButton> {
  public:
    enum class Style { inverse, onGradient };
    V1GradientButton(Style style, const QString& text, QWidget* parent = nullptr);
    Style style() const { return style_; }
    // The fill as drawn now, pressed or not.
    QColor fill() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Style style_;
};

class V1SpotlightCard : public QWidget {
  public:
    // Below this width the card takes its narrow measures.
    static constexpr double wideWidth = 520;
    static constexpr int minimumHeight = 132;

    // The measures that depend on the width.
    struct Measures {
        int columnGap;      // between the left column and the connection panel
        int columnSpacing;  // between the rows of the left column
        int panelWidth;
        bool dotInButtonRow;  // else at the top right of the left column
        bool showsShortName;  // in the panel header
        friend bool operator==(const Measures&, const Measures&) = default;
    };
    static Measures measures(double width);

    V1SpotlightCard(const CatalogProvider& provider, const SpotlightCardContent& content,
                    SpotlightTone tone, double width, std::function<void()> onPrimary,
                    std::function<void()> onDetails, const ProviderMarkFactory& mark = {},
                    QWidget* parent = nullptr);

    // New words for the same provider, shown in place: a changed title or description
    // erases and types in again, the rest changes at once.
    void apply(const SpotlightCardContent& content);

    const std::string& providerID() const { return providerID_; }
    SpotlightTone tone() const { return tone_; }
    bool isNarrow() const { return width_ < wideWidth; }
    TypewriterText* title() const { return title_; }
    TypewriterText* description() const { return description_; }
    V1GradientButton* primaryButton() const { return primary_; }
    V1GradientButton* detailsButton() const { return details_; }
    QWidget* connectionPanel() const { return panel_; }
    QWidget* availabilityDot() const { return dot_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void applyWidth(double width);
    void relayout();

    std::string providerID_;
    SpotlightTone tone_;
    double width_ = 0;
    std::optional<bool> narrowShown_;
    QWidget* mark_;
    TypewriterText* title_;
    TypewriterText* description_;
    V1GradientButton* primary_;
    V1GradientButton* details_;
    QWidget* dot_;
    QWidget* panel_;
    QLabel* shortName_;
    V1StatePill* pill_;
    QWidget* shortNameGap_;
    QWidget* narrowEnd_;
};

// One featured provider and what its card says.
struct SpotlightFeature {
    CatalogProvider provider;
    SpotlightCardContent content;
};

// The spotlight row of a landing page: a pager of the features' cards, advancing every
// 5 seconds, each card and each page's sweep in the tone of its position. The actions are
// given the provider of the card clicked.
class V1SpotlightRow : public V1SpotlightPager {
  public:
    static constexpr double autoAdvanceSeconds = 5.0;

    V1SpotlightRow(std::vector<SpotlightFeature> features, double height,
                   std::function<void(const CatalogProvider&)> onPrimary,
                   std::function<void(const CatalogProvider&)> onDetails,
                   const ProviderMarkFactory& mark = {}, QWidget* parent = nullptr);

    // The features as the page now sees them (a connection made or lost, a catalog row
    // changed): the cards shown take their new words in place and keep their page.
    void setFeatures(std::vector<SpotlightFeature> features);
    const std::vector<SpotlightFeature>& features() const { return *features_; }

  private:
    V1SpotlightRow(std::shared_ptr<std::vector<SpotlightFeature>> features, double height,
                   std::function<void(const CatalogProvider&)> onPrimary,
                   std::function<void(const CatalogProvider&)> onDetails,
                   const ProviderMarkFactory& mark, QWidget* parent);

    std::shared_ptr<std::vector<SpotlightFeature>> features_;
};

}  // namespace quorvane::kit
