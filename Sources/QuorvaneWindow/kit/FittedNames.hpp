#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QString>

class QPaintEvent;
class QResizeEvent;
class QShowEvent;
class QWidget;

// Controls that show outside names (a name an agent may write in the metadata document) in a
// card of whatever width they are given. A name is often one unbroken word, and a label,
// check box or picker asks its card for that word's whole width, so a long one ran past the
// card's edge. These ask for no more than a short word's width: a name too long for the width
// they get is cut where it would run past, ending in "…", and a screen reader reads it whole.
namespace quorvane::kit {

// A plain text that wraps at its blanks, each of its words cut in its middle to the label's
// width, so a quoted name still shows where it ends.
class CutWordsLabel : public QLabel {
  public:
    CutWordsLabel(const QString& text, const QFont& font, const QColor& colour,
                  QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }

    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // The text with every word wider than `width` cut to it.
    QString cutTo(int width) const;
    void refit();

    QString full_;
};

// A check box whose title is cut to the width the box gets: at its end, or in its middle
// for a title of two names, so both stay readable. The title is shown as written, an
// ampersand in it a letter and no shortcut.
class ElidedCheckBox : public QCheckBox {
  public:
    explicit ElidedCheckBox(const QString& text, QWidget* parent = nullptr,
                            Qt::TextElideMode mode = Qt::ElideRight);

    const QString& fullText() const { return full_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    int besideTitle() const;
    int wholeTitle() const;
    void refit();

    QString full_;
    Qt::TextElideMode mode_;
};

// A picker as wide as its widest entry where there is room, the chosen entry cut at its end
// where there is not.
class ElidedPicker : public QComboBox {
  public:
    explicit ElidedPicker(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quorvane::kit
