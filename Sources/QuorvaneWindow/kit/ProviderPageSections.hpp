#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/UrlOpener.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvanePresentation/content/services/ProviderDetailContent.hpp"

class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;

// The provider pages' panels before and after connecting: the overview card with its fact
// tiles, the sections of operations, capabilities, access and steps, and the hero. The
// provider's own page and the connect panel's overview show the same pieces, so they live
// here rather than with either page. Each is built once from its inputs; a page builds a
// new one when they change.
namespace quorvane::kit {

namespace provider_ui {

QColor colour(ProviderDetailContent::Tint tint);
// A label of plain text that wraps onto as many lines as it needs.
QLabel* wrapped(const QString& text, const QFont& font, const QColor& colour,
                QWidget* parent = nullptr);
// A chip of the kit with a symbol of the symbol table.
kit::Chip* chip(const QString& text, const QColor& tint, const std::string& symbol,
                QWidget* parent = nullptr);
kit::Chip* chip(const ProviderDetailContent::Chip& content, QWidget* parent = nullptr);
// A row of the symbol then a text, both in `font` and `colour`, the text wrapping.
QWidget* symbolLine(const std::string& symbol, const QString& text, const QFont& font,
                    const QColor& colour, QWidget* parent = nullptr);
// A column inside `into`'s parent with the spacing given.
QVBoxLayout* column(QWidget* holder, int spacing, int margin = 0);
// A row inside `holder`, without margins, its items `spacing` apart.
QHBoxLayout* across(QWidget* holder, int spacing);
// A panel of the kit with its content stacked `spacing` apart.
kit::Panel* panel(qreal padding, int spacing, QVBoxLayout** content);
// Fills a rounded rectangle of radius `radius` behind its children.
class Tile : public QWidget {
  public:
    Tile(QColor fill, qreal radius, std::optional<QColor> border = std::nullopt,
         QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor fill_;
    qreal radius_;
    std::optional<QColor> border_;
};

}  // namespace provider_ui

// The overview of a service: its summary, the fact tiles and "What Quorvane does".
class ProviderOverviewCard : public kit::Panel {
  public:
    // With `use`, the Access tile states whether agents can use the connection at `now`.
    ProviderOverviewCard(const CatalogProvider& provider, const Connection* connection,
                         QWidget* parent = nullptr, const ConnectionAgentUse* use = nullptr,
                         Date now = {});
};

// "Supported operations": one row per operation of the adapter.
class ProviderOperationsSection : public kit::Panel {
  public:
    explicit ProviderOperationsSection(const CatalogProvider& provider, QWidget* parent = nullptr);
};

// "Capabilities": one cell per capability track, two to a row.
class ProviderCapabilitiesSection : public kit::Panel {
  public:
    explicit ProviderCapabilitiesSection(const CatalogProvider& provider,
                                         QWidget* parent = nullptr);
};

// "Access needed": the authentication modes, the minimum access and the storage line.
class ProviderMinimumAccessSection : public kit::Panel {
  public:
    ProviderMinimumAccessSection(const CatalogProvider& provider, Provider implemented,
                                 QWidget* parent = nullptr);
};

// "Before you connect": the numbered steps.
class BeforeYouConnectSection : public kit::Panel {
  public:
    explicit BeforeYouConnectSection(const std::vector<ProviderDetailContent::Step>& steps,
                                     QWidget* parent = nullptr);
};

// "Overview": the summary and the callout.
class ProviderLongOverviewSection : public kit::Panel {
  public:
    explicit ProviderLongOverviewSection(const CatalogProvider& provider,
                                         QWidget* parent = nullptr);
};

// The hero of a service that can be connected: its mark and words, its chips and the
// connect button; the details toggle only where the host offers one.
class ProviderSignalsHero : public QWidget {
  public:
    struct Inputs {
        std::string cta;
        bool showsDetails = true;
        bool offersDetails = false;
        std::function<void()> connect;
        std::function<void(bool)> setShowsDetails;
        desktop::UrlOpener* opener = nullptr;
    };
    ProviderSignalsHero(const CatalogProvider& provider, Inputs inputs, QWidget* parent = nullptr);
    QAbstractButton* connectButton() const { return connect_; }

  private:
    QAbstractButton* connect_ = nullptr;
};

}  // namespace quorvane::kit
