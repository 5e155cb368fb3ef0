#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

#include "QuorvanePresentation/projections/PanelProjections.hpp"

namespace quorvane::kit {
class CardButton;
}

// The services catalog's card of one provider and the small card pieces other cards and
// headers share: the call-to-action button in three tones, the state pill, the
// availability dot and the filter chip. None keeps state: each shows its inputs and
// reports clicks through the actions it was given.
namespace quorvane::pages {

// The call to action spanning a card: 30 points tall, corner 8, 4% white (10% while
// pressed), its text and border in the tone's colours (`failed`: the danger colour).
class CardCTAButton : public QAbstractButton {
  public:
    enum class Tone { action, connected, unavailable, failed };
    CardCTAButton(const QString& text, Tone tone, QWidget* parent = nullptr);
    Tone tone() const { return tone_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Tone tone_;
};

// A filter chip 32 points tall: accent-washed with an accent border when selected.
class FilterChip : public QAbstractButton {
  public:
    FilterChip(const QString& title, bool selected, std::function<void()> action,
               QWidget* parent = nullptr);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool selected_;
};

// What a service card says, worked out from the catalog row and the owner's connections to
// it: none, connected, or one whose last verification failed (the card reads nothing else
// of them).
struct ServiceCardTexts {
    ProviderCardCTA cta = ProviderCardCTA::comingSoon;
    // A connection failed its last verification: the card reads as failed, in red.
    bool failed = false;
    QString name;
    QString category;
    // The value line, else the service type.
    QString valueLine;
    QString headerLabel;
    QString headerHint;
    // "Available · Connected" (or "Available · Verification failed") for a card with a
    // connection, with its spoken form; otherwise the availability dot shows.
    bool showsConnected = false;
    QString status;
    QString statusLabel;
    bool showsVaultSource = false;
    QString ctaTitle;
    QString ctaHint;
    CardCTAButton::Tone tone = CardCTAButton::Tone::unavailable;
    // A coming-soon card offers "Request this service ↗" under its disabled button.
    bool showsRequest = false;

    static ServiceCardTexts of(const CatalogProvider& provider, ProviderCardConnection connection);
    static ServiceCardTexts of(const CatalogProvider& provider, bool connected) {
        return of(provider,
                  connected ? ProviderCardConnection::connected : ProviderCardConnection::none);
    }
};

// One provider in the catalog grid: the header button (mark, name, category, value line,
// meta row) opens the provider, the call to action below acts on it. At least 140 tall;
// green-tinted once connected, red-tinted while a connection's verification has failed.
class V1ServiceCard : public QWidget {
  public:
    struct Actions {
        std::function<void()> onCTA;
        std::function<void()> onDetails;
        std::function<void()> onRequest;
    };
    V1ServiceCard(const CatalogProvider& provider, ProviderCardConnection connection,
                  Actions actions, QWidget* parent = nullptr);
    V1ServiceCard(const CatalogProvider& provider, bool connected, Actions actions,
                  QWidget* parent = nullptr)
        : V1ServiceCard(
              provider,
              connected ? ProviderCardConnection::connected : ProviderCardConnection::none,
              std::move(actions), parent) {}
    const ServiceCardTexts& texts() const { return texts_; }
    kit::CardButton* header() const { return header_; }
    // The call to action, or the disabled "Coming soon" button.
    CardCTAButton* ctaButton() const { return cta_; }
    // The request link of a coming-soon card, else null.
    // Null unless the service can only be requested and the card was given onRequest.
    QAbstractButton* requestLink() const { return request_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ServiceCardTexts texts_;
    Actions actions_;
    kit::CardButton* header_ = nullptr;
    CardCTAButton* cta_ = nullptr;
    QAbstractButton* request_ = nullptr;
};

}  // namespace quorvane::pages
