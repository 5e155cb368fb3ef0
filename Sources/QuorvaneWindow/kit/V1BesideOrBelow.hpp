#pragma once

#include <QLayout>

// Two parts of a row: the second beside the first while the first keeps its room, and
// under it once the row is too narrow for both. Beside, the first takes the width the
// second leaves (up to its own maximum) and the second follows it at its own size, both
// top-aligned or both centred on the row's height; below, the first takes the whole width (up to its maximum) and the second
// starts at the left edge, `lineSpacing` under it. So a row of a field and its buttons, or
// of a text and its actions, never runs past the narrow pane that holds it.
namespace quorvane::kit {

class V1BesideOrBelow : public QLayout {
  public:
    // `leadRoom`: the narrowest the first part may be beside the second, over and above
    // its own minimum width (for a wrapping text, whose minimum is a single word).
    // `centred`: beside each other, the parts are centred vertically rather than
    // top-aligned.
    V1BesideOrBelow(int spacing, int lineSpacing, int leadRoom = 0, bool centred = false,
                    QWidget* parent = nullptr);
    ~V1BesideOrBelow() override;

    // The first part, then the second; a layout is adopted as a widget is.
    void addPart(QWidget* part);
    void addPart(QLayout* part);
    // Whether the second part sits beside the first at `width`.
    bool besideAt(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

  private:
    struct Placed {
        QRect lead;
        QRect trail;
    };
    // Where the two parts go in a row of `width` starting at the origin.
    Placed place(int width) const;
    QLayoutItem* lead() const;
    QLayoutItem* trail() const;

    QList<QLayoutItem*> items_;
    int spacing_;
    int lineSpacing_;
    int leadRoom_;
    bool centred_;
};

}  // namespace quorvane::kit
