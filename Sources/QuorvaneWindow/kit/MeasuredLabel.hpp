#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizePolicy>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <utility>

class QTextLayout;

namespace quorvane::kit {

// A plain-text label that remembers its measurements. While the layouts around a wrapped
// label settle they ask its height for a width many times over, and QLabel lays its text
// out and shapes it anew for every question: on the window's first screen that was most
// of the text shaping before the first frame. What QLabel answers depends only on what
// `Inputs` holds, so each answer is kept for as long as they stay the same; a label whose
// answers depend on more (a pixmap, a picture, a movie, a buddy, rich or selectable text)
// is measured by QLabel every time.
//
// The answers for new widths come from the text shaped once: the label measures as QLabel
// does, with the same steps, but lays out one kept QTextLayout of its text again for each
// width instead of shaping the text anew each time; it paints its text from the same glyphs
// where it knows what QLabel would draw, and leaves the rest to QLabel.
class MeasuredLabel : public QLabel {
  public:
    explicit MeasuredLabel(QWidget* parent = nullptr);
    MeasuredLabel(const QString& text, QWidget* parent);
    ~MeasuredLabel() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

  protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    // Everything QLabel's measurement of plain text reads.
    struct Inputs {
        QString text;
        QFont font;
        QMargins contents;
        int margin = 0;
        int indent = 0;
        int frameWidth = 0;
        Qt::Alignment alignment;
        bool wordWrap = false;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        QSize minimum;
        QSize maximum;

        // Alike in all but the minimum and maximum sizes.
        bool sameLayout(const Inputs& other) const;
        bool operator==(const Inputs& other) const;
    };

    bool measurable() const;
    int alignmentFlags(Qt::LayoutDirection direction) const;
    // QLabel's size of its text for `width` (negative: its natural shape).
    QSize sizeForWidth(int width) const;
    // The bounds of the text laid out in a box `width` wide, as QFontMetrics::boundingRect
    // gives them for QLabel's flags.
    QRect textBounds(int width, int flags) const;
    void ensureShaped(int flags) const;
    std::pair<qreal, qreal> layOut(qreal lineWidth, std::optional<qreal> stopAt) const;
    static QPointF blockOffset(const QRectF& box, int flags, qreal height, qreal widest);
    bool paintsItself() const;
    // The one width of those QLabel measures alike that stands for `width`.
    int measuredWidth(int width) const;
    // Forgets every answer once the inputs differ from those they were given for.
    void follow() const;
    void forget() const;
    void forgetHeights() const;

    mutable std::optional<Inputs> inputs_;
    mutable std::optional<QSize> hint_;
    mutable std::optional<QSize> minimumHint_;
    // The size policy the hints were measured under, and whether they were measured under
    // the limits the label has now.
    mutable std::optional<QSizePolicy> hintPolicy_;
    mutable bool hintCurrent_ = false;
    // The last few widths asked, with their heights; a settling layout asks a handful.
    static constexpr std::size_t heightsKept = 4;
    mutable std::array<std::optional<std::pair<int, int>>, heightsKept> heights_;
    mutable std::size_t nextHeight_ = 0;
    // The text shaped once, for as long as the inputs stay the same.
    mutable std::unique_ptr<QTextLayout> shaped_;
};

}  // namespace quorvane::kit
