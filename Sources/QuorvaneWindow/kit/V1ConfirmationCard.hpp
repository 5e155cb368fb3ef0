#pragma once

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QPaintEvent;

namespace quorvane::kit {

// The card of a confirmation or an alert shown over a sheet or the window: a 15-point title,
// read as a heading, over the wrapping 13-point message, then a row of buttons at the
// trailing edge, which the caller fills in the order it wants them. Found as `id`, its title
// as `id`.title and its message as `id`.message; read by its title. It draws the raised
// surface of corner 14 inside a strong border.
class V1ConfirmationCard : public QWidget {
  public:
    V1ConfirmationCard(const QString& id, const QString& title, const QString& message,
                       QWidget* parent = nullptr);

    QHBoxLayout* buttonRow() const { return buttons_; }
    // The height the card needs at `width`.
    int heightFor(int width) const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QHBoxLayout* buttons_;
};

}  // namespace quorvane::kit
