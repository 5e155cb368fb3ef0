/*
 * Builds the heading, link, panel and empty-message widgets out of Qt layouts, plain labels and
 * hand-painted backgrounds. Each constructor puts its whole widget together from the texts it is
 * given; painting, clicks and the link's size hint come later. That size hint and the link's
 * painting use the same font and gap helpers from the sections namespace, so the two have to
 * change together. The dashboard panel paints its glass itself, and the glass shows only while the
 * scroll area lying over it stays unfilled.
 */
#include "QuorvaneWindow/kit/V1Sections.hpp"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <cmath>

#include "QuorvaneWindow/desktop/Symbols.hpp"
#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"

namespace quorvane::kit {

namespace sections {

constexpr qreal chevronGap = 4;

// The glyph is cut to a single UTF-16 unit, so this holds only for code points up to U+FFFF.
QString glyphText(const QString& symbol) {
    return QString(QChar(static_cast<char16_t>(desktop::Symbols::glyph(utf8(symbol)))));
}

QFont symbolFont(int pixelSize) {
    QFont font{qText(desktop::Symbols::fontFamily)};
    font.setPixelSize(pixelSize);
    return font;
}

QFont linkFont() {
    return systemFont(11);
}

// The panel header's hairline lies over the row's bottom edge.
class HeaderRow : public QWidget {
  public:
    explicit HeaderRow(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("panel-header"));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Children paint over their parent, so one that reached the last pixel row would hide the
        // line. The 12-point bottom margin that the panel gives this row keeps them off it.
        painter.fillRect(QRectF(0, height() - 1, width(), 1), V1::border);
    }
};

}  // namespace sections

// V1SectionHeading

V1SectionHeading::V1SectionHeading(const QString& title, std::optional<QString> symbol, qreal size,
                                   QWidget* trailing, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("section-heading"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    if (symbol) {
        row->addWidget(symbolView(*symbol, 14, QFont::Normal, V1::accentText, this), 0,
                       Qt::AlignVCenter);
    }
    // The font takes a whole size while the tracking uses the exact one: 22.5 is set at 23 with
    // -0.45 between the letters.
    QFont font = systemFont(static_cast<int>(std::lround(size)), V1::Weight::semibold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, size * -0.02);
    title_ = plainLabel(title, font, V1::text, this);
    title_->setObjectName(QStringLiteral("title"));
    title_->setWordWrap(true);
    accessibility::mark(title_, accessibility::Mark::Heading);
    row->addWidget(title_, 0, Qt::AlignVCenter);
    // The flexible space is at least 12 points, and the row's spacing stands on both sides
    // of it, the second only when something follows.
    const int least = 12 + 8 + (trailing != nullptr ? 8 : 0);
    // Both cases come to a 12-point spacer: 20 - 8 with nothing after it, 28 - 16 with a trailing
    // widget. A new row spacing has to be carried into the constants of this sum.
    row->addSpacerItem(new QSpacerItem(least - row->spacing() * (trailing != nullptr ? 2 : 1), 0,
                                       QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    if (trailing != nullptr) {
        // Adding it to the layout makes it a child of the heading, which then deletes it.
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
}

// V1ViewAllLink

V1ViewAllLink::V1ViewAllLink(const QString& title, bool showsChevron, std::function<void()> action,
                             QWidget* parent)
    : KeyboardFocusButton(parent), chevron_(showsChevron) {
    setObjectName(QStringLiteral("view-all"));
    setText(title);
    setAccessibleName(title);
    setFont(sections::linkFont());
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // With both directions fixed, a layout keeps the link at sizeHint(), so the clickable area and
    // the focus ring end where the text and arrow do.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    focusRing(this, 6);
    if (showsChevron) {
        setProperty("symbol", QStringLiteral("arrow.right"));
    }
    // An empty function is accepted and the click then does nothing; calling it untested would
    // throw std::bad_function_call.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) {
            action();
        }
    });
}

QSize V1ViewAllLink::sizeHint() const {
    const QFontMetricsF metrics(font());
    qreal width = metrics.horizontalAdvance(text());
    qreal height = metrics.height();
    if (chevron_) {
        const QFontMetricsF arrow(sections::symbolFont(10));
        width += sections::chevronGap +
                 arrow.horizontalAdvance(sections::glyphText(QStringLiteral("arrow.right")));
        height = std::max(height, arrow.height());
    }
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void V1ViewAllLink::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setOpacity(isDown() ? 0.6 : 1.0);
    painter.setPen(V1::accentText);
    painter.setFont(font());
    // Measured again because width() also holds the gap, the arrow and the rounding, and the arrow
    // has to start right after the text.
    const qreal textWidth = QFontMetricsF(font()).horizontalAdvance(text());
    painter.drawText(QRectF(0, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (chevron_) {
        painter.setFont(sections::symbolFont(10));
        painter.drawText(QRectF(textWidth + sections::chevronGap, 0,
                                width() - textWidth - sections::chevronGap, height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         sections::glyphText(QStringLiteral("arrow.right")));
    }
    // Full opacity is restored first, so the ring does not fade to 0.6 along with a pressed link.
    if (showsFocusRing()) {
        painter.setOpacity(1.0);
        painter.setRenderHint(QPainter::Antialiasing, true);
        strokeInside(painter, QRectF(rect()), 6, V1::focus, 2);
    }
}

// V1DashboardPanel

QString dashboardPanelLabel(const QString& title, std::optional<long long> count) {
    // Tests whether there is a count, not its value, so a count of 0 is still read out as ", 0".
    if (!count) {
        return title;
    }
    // The visible count goes through QLocale and may be grouped, such as 1,234; this one stays
    // 1234 in every locale.
    return title + QStringLiteral(", ") + QString::number(*count);
}

// Stacks the optional header over the scroll area. header_ and count_ stay null unless their part
// is built, so users of the accessors have to test them. The accessible name carries the count
// even when no header shows it.
V1DashboardPanel::V1DashboardPanel(const QString& title, std::optional<QString> symbol,
                                   std::optional<long long> count, bool showsHeader,
                                   QWidget* controls, QWidget* content, QWidget* parent)
    : QWidget(parent), area_(new QScrollArea(this)) {
    setObjectName(QStringLiteral("dashboard-panel"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(dashboardPanelLabel(title, count));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    if (showsHeader) {
        header_ = new sections::HeaderRow(this);
        auto* row = new QHBoxLayout(header_);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(12);
        auto* group = new QHBoxLayout;
        group->setSpacing(8);
        if (symbol) {
            group->addWidget(symbolView(*symbol, 13, QFont::Normal, V1::textSecondary, header_), 0,
                             Qt::AlignVCenter);
        }
        auto* heading = plainLabel(title, systemFont(14, V1::Weight::semibold), V1::text, header_);
        heading->setObjectName(QStringLiteral("title"));
        accessibility::mark(heading, accessibility::Mark::Heading);
        group->addWidget(heading, 0, Qt::AlignVCenter);
        row->addLayout(group);
        // The flexible space is at least 12 points, plus the row's spacing beside it.
        row->addSpacerItem(
            new QSpacerItem(12, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
        if (count) {
            count_ = plainLabel(QLocale().toString(*count), systemFont(11), V1::textMuted, header_);
            count_->setObjectName(QStringLiteral("count"));
            row->addWidget(count_, 0, Qt::AlignVCenter);
        }
        if (controls != nullptr) {
            controls->setParent(header_);
            row->addWidget(controls, 0, Qt::AlignVCenter);
        }
        column->addWidget(header_);
    } else if (controls != nullptr) {
        // Without a header row the controls have nowhere to show.
        controls->setParent(this);
        // They still become a child, so the panel deletes them. Without the hide they would appear
        // with the panel at its top-left corner, since no layout places them.
        controls->hide();
    }

    area_->setObjectName(QStringLiteral("panel-content"));
    area_->setFrameShape(QFrame::NoFrame);
    // The padded widget follows the viewport's width, which is what lets wrapped text reflow. With
    // the horizontal bar off, content has to fit that width.
    area_->setWidgetResizable(true);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    darkScrollBar(area_->verticalScrollBar());
    area_->viewport()->setAutoFillBackground(false);
    auto* padded = new QWidget;
    padded->setAutoFillBackground(false);
    auto* paddedColumn = new QVBoxLayout(padded);
    paddedColumn->setContentsMargins(16, 16, 16, 16);
    paddedColumn->setSpacing(0);
    if (content != nullptr) {
        // Full width without alignment, so wrapped text gets the height its width needs.
        paddedColumn->addWidget(content);
    }
    // Takes up the height left below short content, which holds the content at the top.
    paddedColumn->addStretch(1);
    area_->setWidget(padded);
    // QScrollArea::setWidget() turns autoFillBackground on, so it has to be cleared again after
    // that call; otherwise an opaque fill would cover the glass.
    padded->setAutoFillBackground(false);
    // The stretch hands the scroll area all the height that the header leaves.
    column->addWidget(area_, 1);
}

void V1DashboardPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    V1::paintDashboardPanel(painter, QRectF(rect()), V1::Radius::panel);
}

// V1PanelEmpty

V1PanelEmpty::V1PanelEmpty(const QString& message, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("panel-empty"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 8);
    message_ = plainLabel(message, systemFont(11), V1::textMuted, this);
    message_->setObjectName(QStringLiteral("message"));
    message_->setWordWrap(true);
    column->addWidget(message_);
}

}  // namespace quorvane::kit
