/*
 * Shows the setup text for one MCP host in a card, and puts that card in a modal sheet. The card's
 * widgets are built once; after that a host change, from the picker or from setHost(), ends in
 * render(), which rebuilds content_ from the host and the executable path and pushes it into the
 * instruction and the preview. A helper object then sizes the preview to its wrapped text, and
 * does so again whenever the preview's viewport is resized. The sheet scrolls the card and leaves
 * through the dismissal it was given.
 */
#include "QuorvaneWindow/pages/projects/MCPSetupCard.hpp"

#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>

#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/kit/V1SpotlightPager.hpp"
#include "QuorvaneWindow/pages/projects/ProjectsViewParts.hpp"
#include "QuorvanePresentation/navigation/CommandNotifications.hpp"

namespace quorvane::pages {

namespace mcp_setup_card {

// The preview's dark translucent backing, drawn under a transparent text view.
class PreviewBacking : public QWidget {
  public:
    explicit PreviewBacking(QWidget* parent) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        // Black at alpha 90 of 255 covers about 35 percent, so the panel underneath still shows
        // through.
        painter.fillPath(path, QColor(0, 0, 0, 90));
    }
};

// Keeps the preview as tall as its text wrapped at the preview's own width, so that no
// line (the credential line last of all) is cut off below: the preview never scrolls.
class PreviewFit : public QObject {
  public:
    // The preview is also the parent, so this object is deleted with it and needs no other owner.
    explicit PreviewFit(QPlainTextEdit* preview)
        : QObject(preview), preview_(preview), viewport_(preview->viewport()) {
        // The filter sits on the viewport, not the preview, because the viewport's width is the
        // one the text wraps in.
        viewport_->installEventFilter(this);
    }

    // Counts the wrapped lines at the current width and turns them into a minimum height. It reads
    // the font, the text and the viewport's width, so it has to run again after a change to one of
    // them.
    void fit() {
        const int margin = static_cast<int>(preview_->document()->documentMargin());
        const int width = preview_->viewport()->width() - 2 * margin;
        // A viewport no wider than its two margins leaves nothing to wrap at, so the minimum
        // height set earlier stays.
        if (width <= 0) {
            return;
        }
        int lines = 0;
        // Each line of the text is wrapped on its own: one that breaks into three rows counts
        // three, and an empty one still counts one.
        for (const QString& line : preview_->toPlainText().split(QLatin1Char('\n'))) {
            lines += std::max<int>(1, static_cast<int>(
                                          kit::wrappedLines(line, preview_->font(), width, 0).size()));
        }
        // With 10 rows of 13 pixels, a margin of 4 and no frame this gives 130 + 8 + 0 + 4 = 142;
        // the last 4 pixels are slack.
        const int height = lines * QFontMetrics(preview_->font()).lineSpacing() + 2 * margin +
                           preview_->frameWidth() * 2 + 4;
        // A new height resizes the viewport and brings the filter back here. At an unchanged width
        // the result is the same, so this test ends the loop.
        if (preview_->minimumHeight() != height) {
            preview_->setMinimumHeight(height);
        }
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Compared by the pointer kept: the preview may be half torn down when its
        // viewport's last events come.
        if (watched == viewport_ && event->type() == QEvent::Resize) {
            fit();
        }
        // The resize is only observed: the base class returns false, so the viewport still handles
        // the event itself.
        return QObject::eventFilter(watched, event);
    }

  private:
    QPlainTextEdit* preview_;
    QWidget* viewport_;
};

}  // namespace mcp_setup_card

MCPSetupCard::MCPSetupCard(MCPInstallSnippet::Host host, desktop::NotificationBus& bus,
                           std::string executable, QWidget* parent)
    : QWidget(parent),
      host_(host),
      executable_(executable.empty() ? MCPInstallSnippet::runningExecutablePath()
                                     : std::move(executable)) {
    setObjectName(QStringLiteral("mcp-setup-card"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new kit::Panel(16, this);
    outer->addWidget(panel);
    QVBoxLayout* column = panel->contentLayout();
    column->setSpacing(12);

    picker_ = new QComboBox(panel);
    picker_->setObjectName(QStringLiteral("mcp-host"));
    picker_->setAccessibleName(qText(MCPSetupContent::pickerLabel));
    picker_->setFixedWidth(150);
    for (MCPInstallSnippet::Host each : MCPInstallSnippet::allCases) {
        // The host travels as the item's data, so lookups go by value and do not depend on the
        // order of the list.
        picker_->addItem(qText(MCPInstallSnippet::title(each)), static_cast<int>(each));
    }
    picker_->setCurrentIndex(picker_->findData(static_cast<int>(host_)));
    // Connected only after the items and the first selection are in, since both change the index.
    // An earlier connection would reach render() while the instruction and the preview are still
    // null.
    connect(picker_, &QComboBox::currentIndexChanged, this, [this] {
        setHost(static_cast<MCPInstallSnippet::Host>(picker_->currentData().toInt()));
    });
    column->addWidget(new kit::RailHeader(qText(MCPSetupContent::title), picker_, panel));

    instruction_ = projects_views::wrapped({}, kit::V::body.font(), kit::V::secondaryText, panel);
    instruction_->setObjectName(QStringLiteral("mcp-instruction"));
    column->addWidget(instruction_);

    auto* backing = new mcp_setup_card::PreviewBacking(panel);
    auto* backingLayout = new QVBoxLayout(backing);
    backingLayout->setContentsMargins(10, 8, 10, 8);
    preview_ = new QPlainTextEdit(backing);
    preview_->setObjectName(QStringLiteral("mcp-preview"));
    preview_->setReadOnly(true);
    preview_->setUndoRedoEnabled(false);
    preview_->setFrameShape(QFrame::NoFrame);
    preview_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    preview_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    preview_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont mono(qText(desktop::Fonts::monospaceFamily));
    mono.setPixelSize(11);
    preview_->setFont(mono);
    QPalette palette = preview_->palette();
    // The transparent base and the viewport that does not fill itself belong together: either one
    // left at its default could cover the backing.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, kit::V::text);
    preview_->setPalette(palette);
    preview_->viewport()->setAutoFillBackground(false);
    backingLayout->addWidget(preview_);
    // Created after the font and the wrap mode are set, and before render(), which uses it.
    fit_ = new mcp_setup_card::PreviewFit(preview_);
    // The snippet is copied whole: it names the program and the server, never a credential.
    auto* copyRow = new QHBoxLayout;
    copyRow->addStretch(1);
    auto* copy = new kit::SecondaryButton(QStringLiteral("Copy"), false, panel);
    copy->setObjectName(QStringLiteral("mcp-copy"));
    copy->setAccessibleName(QStringLiteral("Copy the configuration"));
    connect(copy, &QAbstractButton::clicked, this, [this] {
        // Reads content_ at the time of the click, so it copies the text of the host shown now,
        // not the one the card was built with.
        QGuiApplication::clipboard()->setText(qText(content_.preview));
    });
    copyRow->addWidget(copy);
    column->addLayout(copyRow);
    column->addWidget(backing);

    auto* notice = new QHBoxLayout;
    notice->setSpacing(6);
    notice->addWidget(kit::symbolView(QStringLiteral("info.circle"), 12, QFont::Normal,
                                      kit::V::warning, panel),
                      0, Qt::AlignTop);
    QLabel* noticeText = projects_views::wrapped(qText(MCPSetupContent::notice),
                                                 kit::V::meta.font(), kit::V::warning, panel);
    noticeText->setObjectName(QStringLiteral("mcp-notice"));
    notice->addWidget(noticeText, 1);
    column->addLayout(notice);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(12);
    enroll_ = new kit::PrimaryButton(qText(MCPSetupContent::enrollTitle), false, panel);
    enroll_->setObjectName(QStringLiteral("mcp-enroll"));
    enroll_->setAccessibleDescription(qText(MCPSetupContent::enrollHint));
    // The bus is captured by reference, so it must outlive the card.
    connect(enroll_, &QAbstractButton::clicked, this,
            [&bus] { bus.post(qText(CommandNotifications::openSettings)); });
    footer->addWidget(enroll_, 0, Qt::AlignVCenter);
    footer->addWidget(projects_views::wrapped(qText(MCPSetupContent::footer), kit::V::meta.font(),
                                              kit::V::secondaryText, panel),
                      1, Qt::AlignVCenter);
    column->addLayout(footer);
    render();
}

// Entry point for both the picker and outside callers; it leaves host_, the picker and the shown
// text in agreement.
void MCPSetupCard::setHost(MCPInstallSnippet::Host host) {
    host_ = host;
    const int index = picker_->findData(static_cast<int>(host));
    // Moving the picker emits its change signal, which calls this method again. That inner call
    // finds the index already equal and goes no further than render().
    if (picker_->currentIndex() != index) {
        picker_->setCurrentIndex(index);
    }
    render();
}

void MCPSetupCard::render() {
    content_ = MCPSetupContent::of(host_, executable_);
    instruction_->setText(qText(content_.instruction));
    const QString text = qText(content_.preview);
    // Setting the text resets the cursor and the selection, so an unchanged text is left alone.
    if (preview_->toPlainText() != text) {
        preview_->setPlainText(text);
    }
    preview_->setAccessibleName(qText(content_.previewAccessibility));
    // The preview shows every line: its height follows its text at the card's width.
    const QFontMetrics metrics(preview_->font());
    // A first height without wrapping: four newlines make five lines, and 4 + 2 = 6 leaves one to
    // spare. The fit below replaces it once there is a usable width.
    const int lines = static_cast<int>(std::count(content_.preview.begin(), content_.preview.end(), '\n')) + 2;
    preview_->setMinimumHeight(lines * metrics.lineSpacing() + 8);
    // The header knows the helper only as a QObject, because its class is local to this file. The
    // cast holds as long as the constructor alone assigns fit_, and with a PreviewFit.
    static_cast<mcp_setup_card::PreviewFit*>(fit_)->fit();
}

MCPSetupSheet::MCPSetupSheet(desktop::NotificationBus& bus, std::function<void()> dismiss,
                             QWidget* parent)
    : QWidget(parent), dismiss_(std::move(dismiss)) {
    setObjectName(QStringLiteral("mcp-setup-sheet"));
    setFixedSize(MCPSetupContent::sheetWidth, MCPSetupContent::sheetHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto* header = new QHBoxLayout;
    QLabel* title = kit::plainLabel(qText(MCPSetupContent::sheetTitle), kit::V::screenTitle.font(),
                                    kit::V::text, this);
    title->setObjectName(QStringLiteral("title"));
    kit::accessibility::mark(title, kit::accessibility::Mark::Heading);
    header->addWidget(title);
    header->addStretch(1);
    auto* closeButton = new kit::SecondaryButton(QStringLiteral("Close"), false, this);
    closeButton->setObjectName(QStringLiteral("close"));
    // This is the sheet's own close(), which hides the one from QWidget, so the button runs the
    // dismissal and does not close a window.
    connect(closeButton, &QAbstractButton::clicked, this, [this] { close(); });
    header->addWidget(closeButton);
    column->addLayout(header);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The card follows the viewport's width, so it needs no sideways scrolling, and a changed
    // width reaches the preview and refits it.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    kit::darkScrollBar(scroll->verticalScrollBar());
    // No executable is passed, so the card names the running program's path. The scroll area takes
    // ownership of the card in setWidget().
    card_ = new MCPSetupCard(MCPInstallSnippet::Host::claudeCode, bus);
    scroll->setWidget(card_);
    column->addWidget(scroll, 1);
}

SheetHost::Token MCPSetupSheet::present(SheetHost& host, desktop::NotificationBus& bus,
                                        std::function<void()> dismissed) {
    // The token comes first because the dismissal handed to the sheet's constructor needs it
    // before the sheet is presented; presentSheet() then receives the same token.
    auto token = SheetHost::pendingToken();
    auto* sheet = new MCPSetupSheet(bus, host.dismissal(token, std::move(dismissed)));
    return host.presentSheet(sheet,
                             QSize(MCPSetupContent::sheetWidth, MCPSetupContent::sheetHeight),
                             &MCPSetupSheet::close, nullptr, token);
}

// Calls a local copy, so the callable stays alive while it runs even if the call ends up
// destroying the sheet. With no dismissal set it does nothing.
void MCPSetupSheet::close() {
    auto dismiss = dismiss_;
    if (dismiss) {
        dismiss();
    }
}

void MCPSetupSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::V::base);
}

}  // namespace quorvane::pages
