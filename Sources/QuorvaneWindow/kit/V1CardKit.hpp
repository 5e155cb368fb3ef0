#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

// The small views the services area's cards share: the state pill and the availability
// dot. They only draw their inputs; the cards choose the words and the tints.
namespace quorvane::kit {

// A coloured dot and a short text in a capsule of the tint at 12 %; read as its text.
class V1StatePill : public QWidget {
  public:
    V1StatePill(const QString& text, const QColor& tint, QWidget* parent = nullptr);
    void setState(const QString& text, const QColor& tint);
    QString text() const { return text_; }
    QColor tint() const { return tint_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    QColor tint_;
};

// "Available" beside a green dot, or "Coming soon" (for a requested service too) beside a
// muted one. On a coloured gradient the text is white at 72 % and the muted dot white at
// 45 %. Read as "Availability: " and its text; never shortened.
class V1AvailabilityDot : public QWidget {
  public:
    V1AvailabilityDot(CatalogAvailability availability, bool onGradient, QWidget* parent = nullptr);
    void setAvailability(CatalogAvailability availability);
    static QString label(CatalogAvailability availability);
    QString text() const { return text_; }
    QColor dotColour() const { return dot_; }
    QColor textColour() const { return textColour_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool onGradient_;
    QString text_;
    QColor dot_;
    QColor textColour_;
};

// A filled circle `diameter` across, drawn rather than taken from the symbol font, whose
// glyphs at small sizes are squares sitting above the line. It stands at its leading edge,
// centred in the `height` it is given: a text line's, to sit level with that line.
class V1Dot : public QWidget {
  public:
    V1Dot(int diameter, const QColor& colour, int height, QWidget* parent = nullptr);
    QColor colour() const { return colour_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int diameter_;
    QColor colour_;
};

}  // namespace quorvane::kit
