#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "QuorvaneWindow/kit/SheetModality.hpp"

class QAbstractButton;
class QLabel;
class QScrollArea;

// The frame of every modal sheet: a title bar with the sheet's title and a close button, a
// scrolling body, an optional footer bar for the sheet's buttons, on the modal glass. The
// shell closes nothing itself: its close button and Escape call the owner's close action,
// and the owner takes the sheet down.
namespace quorvane {

// A zero-size widget the sheet chrome puts behind a sheet. When it arrives in a window it
// marks that window modal for assistive technology, once the window is showing a sheet.
class SheetWindowModality : public QWidget {
    Q_OBJECT
public:
    explicit SheetWindowModality(QWidget* parent);
    // The window the marker sits in now: the nearest enclosing sheet window, if any.
    SheetWindow* sheetWindow() const;

protected:
    bool event(QEvent* event) override;

private:
    std::unique_ptr<SheetModalityTimer> timer_;
    std::shared_ptr<SheetModalityMarker> marker_;
};

// Gives `sheet` the sheet chrome: Escape calls `onEscape` (once a press, and nothing else
// is closed by it), and a modality marker sits behind it.
void applySheetChrome(QWidget* sheet, std::function<void()> onEscape);

// The footer bar: the footer's widgets at the trailing edge, with a hairline above. With no
// footer it is hidden and takes no room.
class V1ModalFooter : public QWidget {
    Q_OBJECT
public:
    // `footer` may be null: the sheet has no footer.
    explicit V1ModalFooter(QWidget* footer, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class V1ModalShell : public QWidget {
    Q_OBJECT
public:
    // `width` and `height` in points; no height: the shell takes the height it is offered.
    // `content` and `footer` become the shell's; a null footer means the sheet has none.
    V1ModalShell(const QString& title, int width, std::optional<int> height, bool showsClose,
                 std::function<void()> onClose, QWidget* content, QWidget* footer = nullptr,
                 QWidget* parent = nullptr);

    static constexpr int cornerRadius = 26;

    QString title() const { return title_; }
    std::optional<int> fixedHeight() const { return height_; }
    QAbstractButton* closeButton() const { return close_; }
    QScrollArea* body() const { return body_; }
    V1ModalFooter* footerBar() const { return footer_; }
    // The width it was made for, whatever it is given.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString title_;
    int width_ = 0;
    std::optional<int> height_;
    QWidget* padded_ = nullptr;
    QAbstractButton* close_ = nullptr;
    QScrollArea* body_ = nullptr;
    V1ModalFooter* footer_ = nullptr;
};

}  // namespace quorvane
