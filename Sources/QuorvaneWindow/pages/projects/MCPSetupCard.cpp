#include "QuorvaneWindow/pages/projects/MCPSetupCard.hpp"

#include <QComboBox>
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
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/pages/projects/ProjectsViewParts.hpp"
#include "QuorvanePresentation/navigation/CommandNotifications.hpp"

namespace quorvane::pages {

using projects_views::qs;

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
        painter.fillPath(path, QColor(0, 0, 0, 90));
    }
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
    picker_->setAccessibleName(qs(MCPSetupContent::pickerLabel));
    picker_->setFixedWidth(150);
    for (MCPInstallSnippet::Host each : MCPInstallSnippet::allCases) {
        picker_->addItem(qs(MCPInstallSnippet::title(each)), static_cast<int>(each));
    }
    picker_->setCurrentIndex(picker_->findData(static_cast<int>(host_)));
    connect(picker_, &QComboBox::currentIndexChanged, this, [this] {
        setHost(static_cast<MCPInstallSnippet::Host>(picker_->currentData().toInt()));
    });
    column->addWidget(new kit::RailHeader(qs(MCPSetupContent::title), picker_, panel));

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
    QFont mono(qs(desktop::Fonts::monospaceFamily));
    mono.setPixelSize(11);
    preview_->setFont(mono);
    QPalette palette = preview_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, kit::V::text);
    preview_->setPalette(palette);
    preview_->viewport()->setAutoFillBackground(false);
    backingLayout->addWidget(preview_);
    column->addWidget(backing);

    auto* notice = new QHBoxLayout;
    notice->setSpacing(6);
    notice->addWidget(kit::symbolView(QStringLiteral("info.circle"), 12, QFont::Normal,
                                      kit::V::warning, panel),
                      0, Qt::AlignTop);
    QLabel* noticeText =
        projects_views::wrapped(qs(MCPSetupContent::notice), kit::V::meta.font(), kit::V::warning, panel);
    noticeText->setObjectName(QStringLiteral("mcp-notice"));
    notice->addWidget(noticeText, 1);
    column->addLayout(notice);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(12);
    enroll_ = new kit::PrimaryButton(qs(MCPSetupContent::enrollTitle), false, panel);
    enroll_->setObjectName(QStringLiteral("mcp-enroll"));
    enroll_->setAccessibleDescription(qs(MCPSetupContent::enrollHint));
    connect(enroll_, &QAbstractButton::clicked, this,
            [&bus] { bus.post(qs(CommandNotifications::openSettings)); });
    footer->addWidget(enroll_, 0, Qt::AlignVCenter);
    footer->addWidget(projects_views::wrapped(qs(MCPSetupContent::footer), kit::V::meta.font(),
                                              kit::V::secondaryText, panel),
                      1, Qt::AlignVCenter);
    column->addLayout(footer);
    render();
}

void MCPSetupCard::setHost(MCPInstallSnippet::Host host) {
    host_ = host;
    const int index = picker_->findData(static_cast<int>(host));
    if (picker_->currentIndex() != index) {
        picker_->setCurrentIndex(index);
    }
    render();
}

void MCPSetupCard::render() {
    content_ = MCPSetupContent::of(host_, executable_);
    instruction_->setText(qs(content_.instruction));
    const QString text = qs(content_.preview);
    if (preview_->toPlainText() != text) {
        preview_->setPlainText(text);
    }
    preview_->setAccessibleName(qs(content_.previewAccessibility));
    // The preview shows every line: its height follows its text at the card's width.
    const QFontMetrics metrics(preview_->font());
    const int lines = static_cast<int>(std::count(content_.preview.begin(), content_.preview.end(), '\n')) + 2;
    preview_->setMinimumHeight(lines * metrics.lineSpacing() + 8);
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
    QLabel* title = kit::plainLabel(qs(MCPSetupContent::sheetTitle), kit::V::screenTitle.font(),
                                    kit::V::text, this);
    title->setObjectName(QStringLiteral("title"));
    kit::accessibility::mark(title, kit::accessibility::Mark::Heading);
    header->addWidget(title);
    header->addStretch(1);
    auto* closeButton = new kit::SecondaryButton(QStringLiteral("Close"), false, this);
    closeButton->setObjectName(QStringLiteral("close"));
    connect(closeButton, &QAbstractButton::clicked, this, [this] { close(); });
    header->addWidget(closeButton);
    column->addLayout(header);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    kit::darkScrollBar(scroll->verticalScrollBar());
    card_ = new MCPSetupCard(MCPInstallSnippet::Host::claudeCode, bus);
    scroll->setWidget(card_);
    column->addWidget(scroll, 1);
}

SheetHost::Token MCPSetupSheet::present(SheetHost& host, desktop::NotificationBus& bus,
                                        std::function<void()> dismissed) {
    auto token = std::make_shared<SheetHost::Token>(0);
    QPointer<SheetHost> guard(&host);
    auto* sheet = new MCPSetupSheet(bus, [guard, token, dismissed] {
        if (guard) {
            guard->dismiss(*token);
        }
        if (dismissed) {
            dismissed();
        }
    });
    QPointer<MCPSetupSheet> shown(sheet);
    SheetHost::Keys keys;
    keys.onEscape = [shown] {
        if (shown) {
            shown->close();
        }
    };
    *token = host.present(sheet, QSize(MCPSetupContent::sheetWidth, MCPSetupContent::sheetHeight),
                          keys);
    return *token;
}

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
