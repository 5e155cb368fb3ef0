#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QSize>
#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace quorvane::kit {

// A plain-text label that remembers its measurements. While the layouts around a wrapped
// label settle they ask its height for a width many times over, and QLabel lays its text
// out and shapes it anew for every question: on the window's first screen that was most
// of the text shaping before the first frame. What QLabel answers depends only on what
// `Inputs` holds, so each answer is kept for as long as they stay the same; a label whose
// answers depend on more (a pixmap, a picture, a movie, a buddy, rich or selectable text)
// is measured by QLabel every time.
class MeasuredLabel : public QLabel {
  public:
    explicit MeasuredLabel(QWidget* parent = nullptr) : QLabel(parent) {}
    MeasuredLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

  protected:
    void changeEvent(QEvent* event) override;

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

        bool operator==(const Inputs& other) const;
    };

    bool measurable() const;
    // The one width of those QLabel measures alike that stands for `width`.
    int measuredWidth(int width) const;
    // Forgets every answer once the inputs differ from those they were given for.
    void follow() const;
    void forget() const;

    mutable std::optional<Inputs> inputs_;
    mutable std::optional<QSize> hint_;
    mutable std::optional<QSize> minimumHint_;
    // The last few widths asked, with their heights; a settling layout asks a handful.
    static constexpr std::size_t heightsKept = 4;
    mutable std::array<std::optional<std::pair<int, int>>, heightsKept> heights_;
    mutable std::size_t nextHeight_ = 0;
};

}  // namespace quorvane::kit
