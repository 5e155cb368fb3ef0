#pragma once

#include <QLayout>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>
#include <span>
#include <vector>

// Children left to right, a new line whenever the next one would not fit, like words in a
// paragraph. Every child keeps its own ideal size: nothing is shrunk, split or dropped, so
// a child wider than the line sits alone on its line and overflows to the right.
namespace quorvane::kit {

// One line of a wrap: the positions of its children, ascending; their widths plus the
// spacing between each two; the tallest child's height.
struct WrapLine {
    std::vector<int> indices;
    qreal width = 0;
    qreal height = 0;
    friend bool operator==(const WrapLine&, const WrapLine&) = default;
};

// Breaks `sizes` into lines of width `width`. A child goes on the current line while that
// line's width, `spacing` and the child's width add up to at most `width` (an exact fit
// stays); the first child of a line stays whatever its width.
std::vector<WrapLine> wrapLines(std::span<const QSizeF> sizes, qreal width, qreal spacing);

// The size the row wants: the proposed width itself whenever one is given (the lines may
// be narrower, or wider through a too-wide child), otherwise everything on one line and
// the longest line's width; the height is the lines' heights and `lineSpacing` between.
QSizeF wrapSize(std::span<const QSizeF> sizes, std::optional<qreal> proposedWidth, qreal spacing,
                qreal lineSpacing);

// The top-left corner of each child, in the children's order, for a row placed in
// `bounds`: lines start at the left edge and stack from the top, and each child is centred
// vertically within its line.
std::vector<QPointF> wrapOrigins(std::span<const QSizeF> sizes, const QRectF& bounds, qreal spacing,
                                 qreal lineSpacing);

// A grid whose columns are at least `minimum` and at most `maximum` wide, as many as fit
// `width` with `spacing` between them (at least one): how many, and how wide each is. The
// width is kept to a multiple of 1/64 point, so the columns and their gaps never add up
// to more than `width` through rounding.
struct AdaptiveColumns {
    int count = 1;
    qreal width = 0;
};
AdaptiveColumns adaptiveColumns(qreal width, qreal minimum, qreal maximum, qreal spacing);

// The wrap row as a layout of widgets: each item is given its size hint, and the layout's
// height follows its width.
class V1WrapRow : public QLayout {
  public:
    V1WrapRow(qreal spacing, qreal lineSpacing, QWidget* parent = nullptr);
    ~V1WrapRow() override;

    qreal lineSpacing() const { return lineSpacing_; }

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

  protected:
    // The cells the shown items (hidden widgets take no room) are laid out in at `width`:
    // here each item's size hint.
    virtual std::vector<QSizeF> cellSizes(const std::vector<QLayoutItem*>& shown,
                                          qreal width) const;
    // The size an item is given inside its cell: here the whole cell.
    virtual QSizeF placedSize(QLayoutItem* item, QSizeF cell) const;
    std::vector<QLayoutItem*> shownItems() const;

  private:
    QList<QLayoutItem*> items_;
    qreal spacing_;
    qreal lineSpacing_;
};

}  // namespace quorvane::kit
