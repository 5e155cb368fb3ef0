/*
 * Supplies two fixed lists and draws each as a card of fixed size. The lists are built on first
 * use and kept for the life of the program; a sheet copies their text while it is constructed, so
 * painting does not read them again. Both constructors follow the same course: size, shared
 * header, hairline, rows, stretch, and last the sheet chrome, which takes over the dismiss
 * callback. The header's button has to copy that callback before it is moved away.
 */
#include "QuorvaneApp/shell/RailFooter.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <utility>

#include "QuorvaneApp/kit/DesignSystem.hpp"
#include "QuorvaneApp/kit/KitAccessibility.hpp"
#include "QuorvaneApp/kit/LandingChrome.hpp"
#include "QuorvaneApp/kit/V1Chrome.hpp"
#include "QuorvaneApp/kit/V1Theme.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"

namespace quorvane {

const std::vector<AppChangelogEntry>& AppChangelog::entries() {
    // Initialised once, on the first call, and handed out by reference, so a loop may hold
    // references to entries without copying them.
    static const std::vector<AppChangelogEntry> list{
        {"Build 13",
         "2026-09-17",
         {"The profile menu sits on the left of the rail's footer with a chevron; the lock "
          "sits on the right."}},
        {"Build 12",
         "2026-09-16",
         {"The rail's footer is the same on every mode: a lock and a profile menu with "
          "Settings, Theme, Support, What's new, Keyboard shortcuts and Log out."}},
        {"Build 11",
         "2026-09-16",
         {"Continue with Google opens Google's account chooser directly; Continue with email "
          "opens the email-code step.",
          "A browser already signed in on an older session is signed in again instead of "
          "asking for a click.",
          "The app claims quorvane:// links for itself at launch."}},
        {"Build 10",
         "2026-09-16",
         {"Sign-in accepts the account service's link page \u2014 the first completed v2 Mac "
          "sign-in."}},
        {"Build 9",
         "2026-09-15",
         {"Email notices from the account service: two-factor enabled, deletion requested, "
          "production approvals.",
          "The Quorvane mark, and a notarized build from the day's main."}},
    };
    return list;
}

const std::vector<AppShortcut>& AppShortcuts::all() {
    // The lambda runs once, when the list is first asked for, so the wording lookup happens a
    // single time per process. The rows are display text only: editing one changes what the sheet
    // shows, not which keys are bound.
    static const std::vector<AppShortcut> list = [] {
        // The design writes the Command sign; this build binds Ctrl, and the wording table
        // holds the change.
        auto keys = [](std::string_view original) {
            // The result is copied into a string because the row has to own its text. "Esc" below
            // skips this lookup, as it holds no Command sign to replace.
            return std::string(PlatformWording::text("Keyboard shortcuts", original));
        };
        return std::vector<AppShortcut>{
            {keys("\u23181"), "Vault"},
            {keys("\u23182"), "Projects"},
            {keys("\u23183"), "Services"},
            {keys("\u2318K"), "Search everything"},
            {"Esc", "Close a sheet, panel or menu"},
        };
    }();
    return list;
}

namespace {

QString qt(const std::string& text) {
    // Decodes UTF-8, which matters for text beyond ASCII: the dash in the Build 10 entry is three
    // bytes in the stored string and one character in the QString.
    return QString::fromStdString(text);
}

using kit::plainLabel;

QWidget* hairline(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain child widget paints no background by itself. With this flag Qt fills it with the
    // palette's Window colour, which is set to the border colour below; without it the line would
    // be invisible.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, kit::V1::border);
    line->setPalette(palette);
    return line;
}

// A key combination drawn as a key cap.
class KeyCap : public QWidget {
  public:
    KeyCap(const QString& keys, QWidget* parent) : QWidget(parent), keys_(keys) {
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        // If the named family is not installed, the hint lets Qt choose another monospaced font.
        font.setStyleHint(QFont::Monospace);
        font.setPixelSize(12);
        font.setWeight(kit::V1::Weight::medium);
        setFont(font);
        // Must follow setFont, since fontMetrics() measures with the widget's current font. The
        // width is the text plus 8 pixels on each side: keys that measure 21 pixels give a cap 37
        // wide.
        setFixedSize(fontMetrics().horizontalAdvance(keys) + 2 * 8, 22);
        setAccessibleName(keys);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        kit::fillSquircle(painter, QRectF(rect()), 8, kit::white(0.08));
        painter.setPen(kit::V1::text);
        painter.drawText(rect(), Qt::AlignCenter, keys_);
    }

  private:
    QString keys_;
};

// The header both sheets share: the title, a flexible space and "Done".
QWidget* sheetHeader(const QString& title, const std::function<void()>& dismiss, QWidget* parent) {
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("sheet-header"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 16, 16, 16);
    auto* heading =
        plainLabel(title, kit::systemFont(14, kit::V1::Weight::semibold), kit::V1::text, header);
    heading->setObjectName(QStringLiteral("sheet-title"));
    heading->setAccessibleName(title);
    kit::accessibility::mark(heading, kit::accessibility::Mark::Heading);
    row->addWidget(heading);
    row->addStretch(1);
    auto* done = new kit::SecondaryButton(QStringLiteral("Done"), true, header);
    done->setObjectName(QStringLiteral("sheet-done"));
    done->setAccessibleName(QStringLiteral("Done"));
    // The callback is captured by value, because the parameter is a reference to the constructor's
    // argument, which is gone by the time anyone clicks. An empty callback is allowed: the check
    // keeps the click from throwing.
    QObject::connect(done, &QAbstractButton::clicked, header, [dismiss] {
        if (dismiss) {
            dismiss();
        }
    });
    row->addWidget(done);
    return header;
}

constexpr int sheetRadius = 12;

void paintSheetSurface(QWidget* sheet) {
    // A painter can be opened on a widget only during that widget's paint event, so call this from
    // paintEvent alone. The fill goes first so that the border stays visible on top of it.
    QPainter painter(sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    // A sheet of the window sits on the scrim as a rounded card with a hairline edge.
    const QRectF frame = sheet->rect();
    kit::fillSquircle(painter, frame, sheetRadius, kit::V1::surface);
    kit::strokeInside(painter, frame, sheetRadius, kit::V1::border);
}

}  // namespace

WhatsNewSheet::WhatsNewSheet(std::function<void()> dismiss, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("whats-new-sheet"));
    // Stored as a dynamic property, so code that holds the sheet as a plain QWidget can read the
    // same radius the surface is painted with.
    setProperty("sheetCornerRadius", sheetRadius);
    setFixedSize(sheetWidth, sheetHeight);
    auto* column = new QVBoxLayout(this);
    // The scroll bar ends above the rounded bottom corner rather than squaring it off.
    column->setContentsMargins(0, 0, 0, sheetRadius / 2);
    column->setSpacing(0);
    column->addWidget(sheetHeader(QStringLiteral("What's new"), dismiss, this));
    column->addWidget(hairline(this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("whats-new-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The list is kept as wide as the viewport, so long lines wrap and only the height scrolls.
    // The horizontal bar is off, so anything wider could not be reached with one.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    kit::darkScrollBar(scroll->verticalScrollBar());
    // Has no parent yet; the scroll area takes ownership in setWidget, after the layout and its
    // rows are in place.
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    auto* blocks = new QVBoxLayout(list);
    blocks->setContentsMargins(16, 16, 16, 16);
    blocks->setSpacing(16);
    for (const AppChangelogEntry& entry : AppChangelog::entries()) {
        auto* block = new QWidget(list);
        block->setObjectName(QStringLiteral("changelog-entry"));
        block->setAccessibleName(qt(entry.build));
        auto* lines = new QVBoxLayout(block);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(6);
        auto* title = new QHBoxLayout;
        title->setSpacing(8);
        auto* build = plainLabel(qt(entry.build), kit::systemFont(13, kit::V1::Weight::semibold),
                                 kit::V1::text, block);
        build->setObjectName(QStringLiteral("changelog-build"));
        auto* date = plainLabel(qt(entry.date), kit::systemFont(12), kit::V1::textMuted, block);
        date->setObjectName(QStringLiteral("changelog-date"));
        title->addWidget(build);
        title->addWidget(date);
        title->addStretch(1);
        lines->addLayout(title);
        for (const std::string& text : entry.lines) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            auto* bullet = plainLabel(QStringLiteral("\u2022"), kit::systemFont(13),
                                      kit::V1::textMuted, block);
            bullet->setObjectName(QStringLiteral("changelog-bullet"));
            bullet->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            auto* line = plainLabel(qt(text), kit::systemFont(13), kit::V1::text, block);
            line->setObjectName(QStringLiteral("changelog-line"));
            // Wrapping works together with the stretch of 1 below: the text takes the width the
            // bullet leaves over, and the top alignment keeps the bullet beside the first line of
            // a wrapped entry.
            line->setWordWrap(true);
            line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            row->addWidget(bullet, 0, Qt::AlignTop);
            row->addWidget(line, 1, Qt::AlignTop);
            lines->addLayout(row);
        }
        blocks->addWidget(block);
    }
    // Takes up spare height, so a short list stays packed at the top instead of spreading its
    // blocks apart.
    blocks->addStretch(1);
    // Besides taking ownership, setWidget turns the list's background fill on, so clearing the
    // flag earlier is not enough and it has to be cleared again afterwards.
    scroll->setWidget(list);
    // The scroll area fills what it holds with the window's colour; the sheet's surface
    // shows through instead.
    list->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    // Kept after sheetHeader: moving from the callback leaves it in an unspecified state, and a
    // header built later could get a Done button that does nothing.
    applySheetChrome(this, std::move(dismiss));
}

void WhatsNewSheet::paintEvent(QPaintEvent*) {
    // Children paint after their parent, so the header and list land on top of this surface.
    paintSheetSurface(this);
}

ShortcutsSheet::ShortcutsSheet(std::function<void()> dismiss, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("shortcuts-sheet"));
    setProperty("sheetCornerRadius", sheetRadius);
    setFixedSize(sheetWidth, sheetHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(sheetHeader(QStringLiteral("Keyboard shortcuts"), dismiss, this));
    column->addWidget(hairline(this));

    // There is no scroll area here, so the rows must fit the fixed height. Each takes 36 pixels
    // plus a 1 pixel separator: five make 185, which with the hairline above leaves 134 of the 320
    // for the header and spare space. Check this sum when adding shortcuts.
    for (const AppShortcut& shortcut : AppShortcuts::all()) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("shortcut-row"));
        row->setAccessibleName(qt(shortcut.action));
        row->setFixedHeight(36);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 0, 16, 0);
        auto* action = plainLabel(qt(shortcut.action), kit::systemFont(13), kit::V1::text, row);
        action->setObjectName(QStringLiteral("shortcut-action"));
        line->addWidget(action);
        line->addStretch(1);
        auto* cap = new KeyCap(qt(shortcut.keys), row);
        cap->setObjectName(QStringLiteral("shortcut-keys"));
        line->addWidget(cap, 0, Qt::AlignVCenter);
        column->addWidget(row);

        // The wrapper exists to indent the line: its left margin of 16 starts the hairline level
        // with the action text, while the right end runs to the sheet's edge.
        auto* separator = new QWidget(this);
        auto* indent = new QHBoxLayout(separator);
        indent->setContentsMargins(16, 0, 0, 0);
        indent->addWidget(hairline(separator));
        separator->setFixedHeight(1);
        column->addWidget(separator);
    }
    column->addStretch(1);

    applySheetChrome(this, std::move(dismiss));
}

void ShortcutsSheet::paintEvent(QPaintEvent*) {
    paintSheetSurface(this);
}

}  // namespace quorvane
