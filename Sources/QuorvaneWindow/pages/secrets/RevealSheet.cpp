/*
 * Shows a revealed secret value or attachment in a window of its own that blanks itself when time
 * runs out, focus is lost or Escape is pressed. RevealSheet takes the value from a handle, builds
 * the window, brings it forward and then starts its countdown. The base window shares the handle
 * and runs a timer whose ticks expire, update or dispose of the window, while the subclasses say
 * how their content is blanked. Hiding and deletion are separate steps: a hidden window stays
 * alive until a tick ends it. Open windows are tracked in one process-wide list.
 */
#include "QuorvaneWindow/pages/secrets/RevealSheet.hpp"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QAccessibleWidget>
#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QDialog>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <utility>
#include <vector>

#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/desktop/ReduceMotion.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/ElidedLabel.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneCore/disclosure/RevealHandle.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePresentation/content/secrets/RevealWindowContent.hpp"

namespace quorvane::pages {

namespace reveal_sheet_detail {

// Overwrites a transient string that held revealed text, then empties it. The string must
// be the only holder of its buffer, or writing would detach it and leave the copy behind.
void wipe(QString& text) {
    // Writing through data() on a shared string would first copy it, so the shared case just drops
    // this reference.
    if (!text.isEmpty() && !text.isDetached()) {
        // Shared with something that still reads it: let the sharer go first.
        text = QString();
        return;
    }
    if (!text.isEmpty()) {
        // The size counts UTF-16 units, not bytes: 10 units are 20 bytes to overwrite.
        SecretMemory::zero(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    }
    text.clear();
}

// The revealed text as a transient string for one layout: line feeds become line
// separators, which a text layout breaks at, and the carriage return of a CRLF pair takes
// no room. The string is wiped when `body` returns.
template <class Body>
void withTransientText(const SecretText& text, Body&& body) {
    QString transient = qText(text.view());
    // Taken once before the loop, since a non-const data() is what makes the buffer this string's
    // own; the loop then edits in place.
    QChar* characters = transient.data();
    for (qsizetype index = 0; index < transient.size(); ++index) {
        if (characters[index] == u'\n') {
            characters[index] = QChar::LineSeparator;
        } else if (characters[index] == u'\r') {
            // Replacing one unit by one unit keeps the length: "a\r\nb" becomes a, zero-width
            // space, line separator, b, which is one break. A carriage return without a line feed
            // after it breaks the line by itself.
            const bool pair = index + 1 < transient.size() && characters[index + 1] == u'\n';
            characters[index] = pair ? QChar(0x200B) : QChar(QChar::LineSeparator);
        }
    }
    // The body must not keep the string or a layout built on it. A QTextLayout shares the string's
    // buffer, so it has to be gone before the wipe for the overwrite to take place; the callers
    // here keep theirs local to the lambda.
    body(transient);
    wipe(transient);
}

// Lays the text out at the value's width, breaking anywhere; answers the height used.
qreal layOut(QTextLayout& layout) {
    QTextOption option;
    // A secret can be one long run without spaces, which word wrapping would let run past the
    // fixed width.
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    // No layout data is to be kept beyond this use of the text.
    layout.setCacheEnabled(false);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(RevealWindowContent::valueTextWidth);
        // Lines are stacked by hand: with a height of 16 and a leading of 2 the second line starts
        // at 18. A negative leading counts as 0, so lines are not pulled into each other.
        line.setPosition(QPointF(0, y));
        y += line.height() + std::max<qreal>(0, line.leading());
    }
    layout.endLayout();
    return y;
}

// What assistive technology is told of the value view: a static text with a fixed label,
// no value, no selection and no characters.
class SecretDisplayAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit SecretDisplayAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::StaticText) {}

    // Every kind but the name, such as value or description, gets an empty string, so the secret
    // is not handed out by this route.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            return qText(RevealWindowContent::valueAccessibilityLabel);
        }
        return {};
    }
    // Offering the text interface leads a client that asks for text to the overrides below, which
    // report zero characters.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int, int) const override { return {}; }
    QString textBeforeOffset(int, QAccessible::TextBoundaryType, int* startOffset,
                             int* endOffset) const override {
        *startOffset = *endOffset = 0;
        return {};
    }
    QString textAfterOffset(int, QAccessible::TextBoundaryType, int* startOffset,
                            int* endOffset) const override {
        *startOffset = *endOffset = 0;
        return {};
    }
    QString textAtOffset(int, QAccessible::TextBoundaryType, int* startOffset,
                         int* endOffset) const override {
        *startOffset = *endOffset = 0;
        return {};
    }
    int characterCount() const override { return 0; }
    QRect characterRect(int) const override { return {}; }
    // -1 says that no character lies at the point, in keeping with a character count of 0.
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        return {};
    }
};

// Answering null for other objects lets Qt go on to its other factories, so the rest of the
// program keeps its usual accessibility.
QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
    if (auto* view = qobject_cast<SecretDisplayView*>(object)) {
        return new SecretDisplayAccessible(view);
    }
    return nullptr;
}

void installAccessibility() {
    // The static's initialiser runs once per process, so creating many views still registers the
    // factory a single time.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    (void)installed;
}

// The label has no parent yet; adding it to a window's layout gives it one. Plain format makes
// markup in an item's name, such as "<b>", appear literally instead of being interpreted.
QLabel* plainLabel(const QString& text, int pixelSize, QFont::Weight weight, const QColor& colour) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(kit::systemFont(pixelSize, weight));
    kit::setTextColour(label, colour);
    return label;
}

void dressWindow(QWidget* window, const QString& title) {
    // CustomizeWindowHint drops the default title bar buttons, leaving the title and the close
    // button named here.
    window->setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    window->setWindowTitle(title);
    // Closing must not delete the window, because code still runs on it after close() and the next
    // tick needs it to release the handle. Deletion is left to finish().
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, kit::V::base);
    palette.setColor(QPalette::WindowText, kit::V::text);
    window->setPalette(palette);
}

QVBoxLayout* stack(QWidget* window) {
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return layout;
}

// The pointers are guarded and own nothing. A window adds itself on construction and takes itself
// out on destruction.
std::vector<QPointer<RevealWindow>>& registry() {
    static std::vector<QPointer<RevealWindow>> windows;
    return windows;
}

// Centred on the screen, in front, and given the keyboard.
void bringForward(QWidget* window) {
    // Without a primary screen the window is left where the system puts it. The size must be set
    // before this point, as the centring uses it.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->show();
    window->raise();
    // Escape needs the keyboard focus, and the closing on focus loss needs a window that was
    // active first.
    window->activateWindow();
}

// Blocks until the alert is dismissed; the alert is deleted on return.
int showFailure(const std::exception_ptr& error) {
    std::unique_ptr<QDialog> alert(RevealSheet::failureAlert(error));
    return alert->exec();
}

}  // namespace reveal_sheet_detail

using namespace reveal_sheet_detail;

// --- SecretDisplayView ------------------------------------------------------------------

SecretDisplayView::SecretDisplayView(SecretText text, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), font_(desktop::Fonts::monospace(13)) {
    // Done before the view can be asked for its accessible interface, which would otherwise be
    // Qt's default one.
    installAccessibility();
    setFocusPolicy(Qt::NoFocus);
    // Measured once while the text is still there. The text does not change afterwards except by
    // being blanked, so the height stays right.
    height_ = measuredHeight();
    setFixedWidth(RevealWindowContent::valueTextWidth);
    setFixedHeight(height_);
}

SecretDisplayView::~SecretDisplayView() {
    text_.clear();
}

// The fraction is rounded up and two pixels are added: 31.2 becomes 34, so the last line is not
// cut off.
int SecretDisplayView::measuredHeight() const {
    qreal height = 0;
    withTransientText(text_, [&](const QString& transient) {
        QTextLayout layout(transient, font_);
        height = layOut(layout);
    });
    return static_cast<int>(std::ceil(height)) + 2;
}

// Clears the text but keeps height_, so the window does not jump in size when its value goes. It
// can be called repeatedly.
void SecretDisplayView::blank() {
    text_.clear();
    updateGeometry();
    update();
}

QSize SecretDisplayView::sizeHint() const {
    return {RevealWindowContent::valueTextWidth, height_};
}

void SecretDisplayView::paintEvent(QPaintEvent*) {
    if (text_.empty()) {
        return;
    }
    QPainter painter(this);
    painter.setPen(kit::V::text);
    // The layout is rebuilt at each paint, so the readable copy exists just for the length of the
    // drawing. It uses the same steps as the measurement, which keeps the line breaks in agreement
    // with the fixed height.
    withTransientText(text_, [&](const QString& transient) {
        QTextLayout layout(transient, font_);
        layOut(layout);
        layout.draw(&painter, QPointF(0, 0));
    });
}

// --- SealedImageView --------------------------------------------------------------------

SealedImageView::SealedImageView(QImage image, QWidget* parent)
    : QWidget(parent), image_(std::move(image)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

SealedImageView::~SealedImageView() {
    blank();
}

void SealedImageView::blank() {
    // Pixels are overwritten just when this view is their sole holder. Filling a shared image
    // would make a private copy and clear that one, leaving the original as it was.
    if (!image_.isNull() && image_.isDetached()) {
        image_.fill(0u);
    }
    image_ = QImage();
    update();
}

void SealedImageView::paintEvent(QPaintEvent*) {
    if (image_.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QSizeF size = image_.size();
    // Fits the image inside the view in its own proportions, enlarging it if needed: 800 by 400 in
    // a view of 400 by 400 is drawn 400 by 200, with 100 free above and below.
    size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    QRectF target(QPointF(), size);
    target.moveCenter(QRectF(rect()).center());
    painter.drawImage(target, image_);
}

// --- RevealWindow -----------------------------------------------------------------------

RevealWindow::RevealWindow(std::shared_ptr<SingleRendering> handle, Date expiresAt,
                           DisclosureClock clock)
    : QWidget(nullptr), handle_(std::move(handle)), expiresAt_(expiresAt), clock_(std::move(clock)) {
    // Created here without a parent; a subclass must add it to its layout, which then owns it.
    countdown_ = plainLabel(QString(), 11, QFont::Normal, kit::V::secondaryText);
    countdown_->setObjectName(QStringLiteral("reveal.countdown"));
    registry().emplace_back(this);
}

RevealWindow::~RevealWindow() {
    auto& windows = registry();
    // Qt clears the guarded pointer in a base destructor that runs later, so this window's entry
    // is still set and has to be matched by address.
    std::erase_if(windows, [this](const QPointer<RevealWindow>& window) {
        return window.isNull() || window.data() == this;
    });
    // Set just when the window is destroyed without finish(), which has already let the handle go.
    if (handle_) {
        handle_->dismiss();
    }
}

// Call this after the window is shown: a tick that finds it hidden takes it as closed and ends it.
// The timer is a child and dies with the window.
void RevealWindow::startCountdown() {
    timer_ = new QTimer(this);
    timer_->setInterval(RevealWindowContent::countdownMilliseconds);
    connect(timer_, &QTimer::timeout, this, &RevealWindow::tick);
    timer_->start();
}

void RevealWindow::updateCountdown() {
    countdown_->setText(qText(RevealWindowContent::countdown(clock_(), expiresAt_)));
}

void RevealWindow::tick() {
    // finish() has reset the handle, so a late tick must stop before using it below.
    if (finished_) {
        return;
    }
    // Escape, focus loss and the close button all leave a hidden window behind, and this is where
    // it is disposed of. After the first two the handle is dismissed a second time, so dismiss()
    // has to bear repetition.
    if (!isVisible()) {
        finish(true);
        return;
    }
    // Expiry is checked before liveness, and either ends the window: its time has run out, or the
    // handle is no longer live for another reason.
    const bool elapsed = handle_->expireIfElapsed();
    const bool live = handle_->isLive();
    if (elapsed || !live) {
        hideAndBlank();
        // False, because hideAndBlank() has just dismissed the handle.
        finish(false);
        return;
    }
    updateCountdown();
}

void RevealWindow::hideAndBlank() {
    // Content goes first, before the window is hidden. The close below can reach closeEvent, which
    // blanks again, so blankContent() must tolerate a second call.
    blankContent();
    // The value leaves the screen here: the handle lets it go now, so the receipt says how
    // long it was really shown, not when the next tick noticed.
    if (handle_) {
        handle_->dismiss();
    }
    countdown_->setText(qText(RevealWindowContent::hiddenText));
    hide();
    close();
}

void RevealWindow::finish(bool dismissHandle) {
    // The object outlives this call until the event loop deletes it; the flag keeps ticks and
    // openWindows() from treating it as open meanwhile.
    finished_ = true;
    if (timer_ != nullptr) {
        timer_->stop();
    }
    if (dismissHandle && handle_) {
        handle_->dismiss();
    }
    handle_.reset();
    // Deferred, since this runs inside a slot called by the window's own child timer.
    deleteLater();
}

// The visibility test matters because hiding the window deactivates it too; without it
// hideAndBlank() could be entered again from its own hide().
void RevealWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Losing the focus to any other window blanks and closes this one at once.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) {
        hideAndBlank();
    }
}

void RevealWindow::closeEvent(QCloseEvent* event) {
    blankContent();
    event->accept();
}

// Reacts to Escape without modifiers; Shift+Escape and other keys go to the base class.
void RevealWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        hideAndBlank();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- ValueRevealWindow ------------------------------------------------------------------

ValueRevealWindow::ValueRevealWindow(const std::string& label, SecretText text,
                                     std::shared_ptr<SingleRendering> handle, Date expiresAt,
                                     DisclosureClock clock)
    : RevealWindow(std::move(handle), expiresAt, std::move(clock)) {
    dressWindow(this, qText(RevealWindowContent::valueTitle));
    QVBoxLayout* layout = stack(this);
    // Not resizable: the window takes the size its content needs.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    label_ = plainLabel(qText(label), 13, QFont::DemiBold, kit::V::text);
    label_->setObjectName(QStringLiteral("reveal.label"));
    // The text is moved into the view, which measures it at once, so the layout already knows its
    // full height.
    value_ = new SecretDisplayView(std::move(text));
    value_->setObjectName(QStringLiteral("reveal.value"));
    // The wording depends on whether windows can be excluded from screen capture here.
    note_ = plainLabel(
        qText(RevealWindowContent::valueNote(desktop::CaptureCapability::canExcludeWindows())), 11,
        QFont::Normal, kit::V::secondaryText);
    note_->setWordWrap(true);
    // With a fixed width the note wraps to more lines instead of widening the window.
    note_->setFixedWidth(RevealWindowContent::valueTextWidth);
    layout->addWidget(label_);
    layout->addWidget(value_);
    layout->addWidget(note_);
    layout->addWidget(countdown_);
    resize(RevealWindowContent::valueWindowWidth, RevealWindowContent::valueWindowHeight);
    // Fills the label before the window appears; otherwise it would be empty until the first tick.
    updateCountdown();
}

// The base destructor does not call this, as a virtual call there would no longer reach the
// subclass. The views clear themselves in their own destructors instead.
void ValueRevealWindow::blankContent() {
    value_->blank();
}

// --- AttachmentRevealWindow -------------------------------------------------------------

AttachmentRevealWindow::AttachmentRevealWindow(const std::string& label, QImage image,
                                               const VaultItemAttachment& attachment,
                                               std::int64_t byteCount,
                                               std::shared_ptr<SingleRendering> handle,
                                               Date expiresAt, DisclosureClock clock)
    : RevealWindow(std::move(handle), expiresAt, std::move(clock)) {
    // Must be read before the image is moved into its view below; the note and the window height
    // depend on it.
    const bool hasImage = !image.isNull();
    dressWindow(this, qText(RevealWindowContent::attachmentTitle));
    QVBoxLayout* layout = stack(this);
    // Shortened in its middle, so both the item and the file name's extension stay
    // visible; read by its whole text.
    label_ = new kit::ElidedLabel(qText(label), kit::systemFont(13, QFont::DemiBold), kit::V::text);
    label_->setAccessibleName(qText(label));
    label_->setObjectName(QStringLiteral("reveal.label"));
    detail_ = plainLabel(qText(RevealWindowContent::attachmentDetail(
                             attachment.role, attachment.mediaType, byteCount)),
                         11, QFont::Normal, kit::V::secondaryText);
    detail_->setObjectName(QStringLiteral("reveal.detail"));
    image_ = new SealedImageView(std::move(image));
    image_->setObjectName(QStringLiteral("reveal.image"));
    note_ = plainLabel(qText(RevealWindowContent::attachmentNote(
                           hasImage, desktop::CaptureCapability::canExcludeWindows())),
                       11, QFont::Normal, kit::V::secondaryText);
    note_->setWordWrap(true);
    // Undoes the top-left alignment set by stack(), so that the image can fill the width and,
    // through its stretch of 1, the spare height.
    layout->setAlignment(Qt::Alignment());
    layout->addWidget(label_);
    layout->addWidget(detail_);
    layout->addWidget(image_, 1);
    layout->addWidget(note_);
    layout->addWidget(countdown_);
    resize(RevealWindowContent::attachmentWindowWidth,
           RevealWindowContent::attachmentWindowHeight(hasImage));
    updateCountdown();
}

void AttachmentRevealWindow::blankContent() {
    image_->blank();
}

// --- RevealSheet ------------------------------------------------------------------------

bool RevealSheet::present(const std::shared_ptr<RevealHandle>& handle, DisclosureClock clock) {
    // Rendering comes before any window is built, so a failure leaves nothing on the screen but
    // the alert.
    SecretText text;
    try {
        text = handle->renderedOnce();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // Dismissed before the alert, which blocks until the user answers; the handle would
        // otherwise stay live for that time.
        handle->dismiss();
        showFailure(error);
        return false;
    }
    // Nothing here owns the window: it has no parent and deletes itself through finish().
    auto* window =
        new ValueRevealWindow(RevealWindowContent::valueLabel(handle->itemLabel(), handle->fieldKey()),
                              std::move(text), handle, handle->expiresAt(), std::move(clock));
    bringForward(window);
    window->startCountdown();
    return true;
}

bool RevealSheet::presentAttachment(const std::shared_ptr<AttachmentRevealHandle>& handle,
                                    DisclosureClock clock) {
    const VaultItemAttachment attachment = handle->attachment();
    QImage image;
    std::int64_t byteCount = 0;
    try {
        const VaultSecret bytes = handle->renderedOnce();
        // Noted now, because the bytes are gone by the time the window shows their size.
        byteCount = static_cast<std::int64_t>(bytes.byteCount());
        const std::string format = RevealWindowContent::imageFormat(attachment.mediaType);
        // An attachment that is empty or has no image format is not decoded and is no error: the
        // image stays null and the window opens with its details and a note.
        if (!bytes.isEmpty() && !format.empty()) {
            bytes.withBytes([&](platform::ByteView view) {
                // Read in place: the decoder is handed the zeroing buffer itself, never a copy.
                const QByteArray raw = QByteArray::fromRawData(
                    reinterpret_cast<const char*>(view.data()), static_cast<qsizetype>(view.size()));
                QBuffer device;
                // The array refers to the handed view without owning it, so the buffer and reader
                // must stay inside this lambda. The decoded image has its own pixels and may leave
                // it.
                device.setData(raw);
                device.open(QIODevice::ReadOnly);
                QImageReader reader(&device, QByteArray(format.c_str()));
                // Both switches hold the reader to the format derived from the media type. Data of
                // another format gives a null image, which is shown like an attachment without
                // one.
                reader.setAutoDetectImageFormat(false);
                reader.setDecideFormatFromContent(false);
                image = reader.read();
            });
        }
        // The bytes' last holder goes here, which zeroes them.
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        handle->dismiss();
        showFailure(error);
        return false;
    }
    auto* window = new AttachmentRevealWindow(
        RevealWindowContent::attachmentLabel(handle->itemLabel(), attachment.fileName),
        std::move(image), attachment, byteCount, handle, handle->expiresAt(), std::move(clock));
    bringForward(window);
    window->startCountdown();
    return true;
}

// Builds the alert without running it; the caller owns it. The error passes through the Redactor
// before it becomes visible text.
QDialog* RevealSheet::failureAlert(const std::exception_ptr& error) {
    QDialog* alert = kit::plainAlert(qText(RevealWindowContent::failureMessage),
                                     qText(Redactor::publicError(error)),
                                     qText(RevealWindowContent::failureButton));
    alert->setObjectName(QStringLiteral("reveal.failure"));
    return alert;
}

// Leaves out windows waiting for deletion, but still lists one that was hidden and has not had its
// next tick. The plain pointers should not be kept past a return to the event loop, which may
// delete the windows.
std::vector<RevealWindow*> RevealSheet::openWindows() {
    std::vector<RevealWindow*> windows;
    for (const QPointer<RevealWindow>& window : registry()) {
        if (window && !window->finished()) {
            windows.push_back(window.data());
        }
    }
    return windows;
}

// The result can be dropped, as a failed rendering has already been reported by the alert.
void RevealWindowPresenter::present(std::shared_ptr<RevealHandle> handle) {
    RevealSheet::present(handle);
}

void RevealWindowPresenter::presentAttachment(std::shared_ptr<AttachmentRevealHandle> handle) {
    RevealSheet::presentAttachment(handle);
}

}  // namespace quorvane::pages
