#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>
#include <string_view>

#include "QuorvanePresentation/projections/PanelProjections.hpp"
#include "QuorvaneWindow/kit/KeyboardFocusButton.hpp"

class QVBoxLayout;

// The small pieces the connect panel repeats: a titled section, a numbered setup step, a
// tinted callout, a reassurance row and a progress step row (the operation switch row is
// the kit's, shared with the connected provider page). Each is built from its values alone
// and knows no model.
namespace quorvane::pages::connect {

// A plain-text label in the system font; `wraps` lets it take as many lines as it needs.
QLabel* textLabel(const QString& text, int size, QFont::Weight weight, const QColor& colour,
                  bool wraps, QWidget* parent = nullptr);
// A symbol glyph of the symbol table, hidden from assistive technology.
QLabel* symbolLabel(std::string_view name, int size, const QColor& colour,
                    QWidget* parent = nullptr);

// The upper-cased title (10 pt semibold, tracking 0.8, muted) over the caller's content.
class V1PanelSection : public QWidget {
  public:
    V1PanelSection(const QString& title, QWidget* content, QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }

  private:
    QLabel* title_;
};

// A sentence with a symbol on the tint at 0.1 with a border at 0.3, corner 12.
class V1PanelCallout : public QWidget {
  public:
    V1PanelCallout(std::string_view symbol, const QColor& tint, const QString& text,
                   QWidget* parent = nullptr);
    QString text() const { return text_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor tint_;
    QString text_;
};

// A link drawn as a symbol and a text in the accent text colour; it opens `url`. The
// keyboard's focus rings it.
class V1PanelLink : public kit::KeyboardFocusButton<QAbstractButton> {
  public:
    V1PanelLink(std::string_view symbol, const QString& text, const QString& accessibleName,
                std::function<void()> open, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The details toggle draws in the secondary text colour instead of the accent.
    void setColour(const QColor& colour) { colour_ = colour; update(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString glyph_;
    QColor colour_;
};

class V1PanelNumberedStep : public QWidget {
  public:
    V1PanelNumberedStep(int index, const CatalogConnectionStep& step,
                        std::function<void(const std::string&)> open, QWidget* parent = nullptr);
};

class V1PanelReassuranceRow : public QWidget {
  public:
    V1PanelReassuranceRow(std::string_view symbol, const QString& title, const QString& detail,
                          QWidget* parent = nullptr);
};

// One step of the connect progress; its accessible name is "{title}: {state}". A running
// step whose request waits behind another process says so in `waits`, under its title.
class V1PanelStepRow : public QWidget {
  public:
    V1PanelStepRow(const QString& title, ConnectPanelStepState state, QWidget* parent = nullptr,
                   const QString& waits = {});
    ConnectPanelStepState state() const { return state_; }

  private:
    ConnectPanelStepState state_;
};

}  // namespace quorvane::pages::connect
