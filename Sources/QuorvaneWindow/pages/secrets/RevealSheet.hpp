#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <memory>
#include <string>

#include "QuorvaneWindow/workspace/RevealPresenter.hpp"
#include "QuorvaneCore/disclosure/DisclosureTime.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/secrets/SecretText.hpp"
#include "QuorvaneCore/vault/VaultItemTypes.hpp"

class QDialog;
class QLabel;
class QTimer;

// The last step of a disclosure: the value or the opened sealed file a reveal handle holds,
// shown once in a small window of its own that stays above the others, counting down to the
// handle's deadline and then blanked and closed. The window lasts only while it is the
// active window: moving the focus elsewhere blanks and closes it, and the handle is then
// dismissed. Nothing here reads the vault; the value arrives only through the handle.
namespace quorvane {
class SingleRendering;
}

namespace quorvane::pages {

// Draws the revealed text itself, from the zeroing buffer it owns: it is no text field, so
// nothing can select, edit or copy the value, and assistive technology is given a fixed
// label, no value and no characters. The text is laid out 440 points wide in the monospaced
// font at 13 points, breaking at any character; each paint builds a transient string that
// is overwritten before it is released.
class SecretDisplayView : public QWidget {
    Q_OBJECT
  public:
    explicit SecretDisplayView(SecretText text, QWidget* parent = nullptr);
    ~SecretDisplayView() override;

    // Wipes the value and shows nothing from then on.
    void blank();
    bool isBlank() const { return text_.empty(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // The value's height for the fixed width, laid out once when the view is made.
    int measuredHeight() const;

    SecretText text_;
    QFont font_;
    int height_ = 0;
};

// An opened image, drawn scaled to fit with its proportions kept. Blanking overwrites the
// decoded pixels before letting them go.
class SealedImageView : public QWidget {
    Q_OBJECT
  public:
    explicit SealedImageView(QImage image, QWidget* parent = nullptr);
    ~SealedImageView() override;
    void blank();
    bool hasImage() const { return !image_.isNull(); }
    QSize sizeHint() const override { return {520, 360}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage image_;
};

// What both reveal windows share: the window itself (a tool window that stays on top), the
// countdown and the loop that watches the handle every 250 ms. The window owns itself: it
// deletes itself once the loop has ended.
class RevealWindow : public QWidget {
    Q_OBJECT
  public:
    ~RevealWindow() override;

    Date expiresAt() const { return expiresAt_; }
    QLabel* countdownLabel() const { return countdown_; }
    // Whether the loop has ended (the handle is dismissed or gone).
    bool finished() const { return finished_; }

    // One turn of the loop: a window no longer visible dismisses its handle and ends; a
    // handle past its deadline or no longer live hides the window and ends; otherwise the
    // countdown is brought up to date. The timer calls it; tests call it with their clock.
    void tick();
    // Blanks the content, shows "Hidden.", orders the window out and closes it.
    void hideAndBlank();
    void updateCountdown();

  protected:
    RevealWindow(std::shared_ptr<SingleRendering> handle, Date expiresAt, DisclosureClock clock);
    // Starts the loop's timer.
    void startCountdown();
    // Drops what the window shows; run when it hides and when it closes.
    virtual void blankContent() = 0;

    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Escape hides and blanks the window, as the close button does.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    friend struct RevealSheet;
    void finish(bool dismissHandle);

    std::shared_ptr<SingleRendering> handle_;
    Date expiresAt_;
    DisclosureClock clock_;
    QTimer* timer_ = nullptr;
    bool finished_ = false;

  protected:
    QLabel* countdown_ = nullptr;
};

class ValueRevealWindow final : public RevealWindow {
    Q_OBJECT
  public:
    ValueRevealWindow(const std::string& label, SecretText text,
                      std::shared_ptr<SingleRendering> handle, Date expiresAt,
                      DisclosureClock clock);
    SecretDisplayView* valueView() const { return value_; }
    QLabel* labelLine() const { return label_; }
    QLabel* note() const { return note_; }

  protected:
    void blankContent() override;

  private:
    QLabel* label_;
    SecretDisplayView* value_;
    QLabel* note_;
};

class AttachmentRevealWindow final : public RevealWindow {
    Q_OBJECT
  public:
    AttachmentRevealWindow(const std::string& label, QImage image,
                           const VaultItemAttachment& attachment, std::int64_t byteCount,
                           std::shared_ptr<SingleRendering> handle, Date expiresAt,
                           DisclosureClock clock);
    SealedImageView* imageView() const { return image_; }
    QLabel* labelLine() const { return label_; }
    QLabel* detail() const { return detail_; }
    QLabel* note() const { return note_; }

  protected:
    void blankContent() override;

  private:
    QLabel* label_;
    QLabel* detail_;
    SealedImageView* image_;
    QLabel* note_;
};

// The entries the workspace's reveal operations hand their handles to.
struct RevealSheet {
    RevealSheet() = delete;

    // Renders the value once and shows its window; true once the window is shown and
    // counting. A refused rendering dismisses the handle, shows the failure alert and
    // answers false once the alert is closed. `clock` is the countdown's (the handle's).
    static bool present(const std::shared_ptr<RevealHandle>& handle,
                        DisclosureClock clock = systemDisclosureClock());
    // The same for an opened sealed attachment: PNG and JPEG bytes are drawn as an image,
    // decoded only as the type their description declares; anything else is shown as an
    // opened file the window cannot draw. The bytes are wiped before the window is built.
    static bool presentAttachment(const std::shared_ptr<AttachmentRevealHandle>& handle,
                                  DisclosureClock clock = systemDisclosureClock());

    // The alert for a refused rendering, built but not shown.
    static QDialog* failureAlert(const std::exception_ptr& error);

    // The reveal windows still open or counting, oldest first.
    static std::vector<RevealWindow*> openWindows();
};

// The window layer's side of the workspace model's reveal operations.
class RevealWindowPresenter final : public RevealPresenter {
  public:
    void present(std::shared_ptr<RevealHandle> handle) override;
    void presentAttachment(std::shared_ptr<AttachmentRevealHandle> handle) override;
};

}  // namespace quorvane::pages
