/*
 * Draws the strip at the foot of the sidebar and what opens from it: a profile menu, two sheets, a
 * sign-out question and the lock. Fixed tables supply the changelog, the shortcuts and the wording
 * of the menu rows. A chosen row goes to choose(), which closes the menu, waits briefly and then
 * calls the matching function in inputs_, except that logging out asks first. Locking runs the
 * supplied handlers and closes the drawn lock for a moment if they confirm. Delayed or handed-out
 * closures keep a guarded pointer to the footer, which may be gone when they run. The self-check
 * at the end compares the tables with the lists it expects.
 */
#include "QuorvaneWindow/shell/RailFooter.hpp"

#include "QuorvaneWindow/shell/GrantSecretLocks.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include <utility>

#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/desktop/SymbolText.hpp"
#include "QuorvaneWindow/kit/ControlLooks.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/KitAccessibility.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneWindow/kit/RowBands.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneWindow/kit/V1Rows.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneWindow/kit/PlainText.hpp"
#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"
#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePresentation/content/settings/SettingsSecurityCopy.hpp"
#include "QuorvanePresentation/content/settings/SettingsUserSectionsContent.hpp"

namespace quorvane {

// What's new is read by the owner: each line says what changed in what the owner sees and
// does, in the window's own words (the sidebar, not the code's names for its parts).
const std::vector<AppChangelogEntry>& AppChangelog::entries() {
    // Each entry holds a build, a date, the lines shown to everybody and the lines shown only with
    // an account service. The newest build stays first: shown() takes its date from the front, and
    // the self-check expects the front build by name and no build twice.
    static const std::vector<AppChangelogEntry> list{
        {"Build 13",
         "2026-09-17",
         {"At the foot of the sidebar, the profile menu, marked with a chevron, is on the left "
          "and the lock on the right."},
         {}},
        {"Build 12",
         "2026-09-16",
         {"The lock and the profile menu, with Settings, Theme, Support, What's new and "
          "Keyboard shortcuts, are at the foot of the sidebar in every mode."},
         {"Where you are signed in, the profile menu also holds Log out."}},
        {"Build 11",
         "2026-09-16",
         {"A quorvane:// link you open goes to Quorvane."},
         {"Continue with Google opens Google's account chooser directly; Continue with email "
          "opens the email-code step.",
          "A browser already signed in on an older session is signed in again instead of "
          "asking for a click."}},
        {"Build 10",
         "2026-09-16",
         {},
         {"Sign-in accepts the account service's link page."}},
        {"Build 9",
         "2026-09-15",
         {"A new Quorvane mark."},
         {"Email notices from the account service: two-factor enabled, deletion requested, "
          "production approvals."}},
    };
    return list;
}

const std::vector<AppShortcut>& AppShortcuts::all() {
    // The list is built once, on the first call, by a lambda that is run on the spot; callers get
    // a reference that stays valid. The self-check compares the keys in this order.
    static const std::vector<AppShortcut> list = [] {
        // The design writes the Command sign; this build binds Ctrl, and the wording table
        // holds the change.
        auto keys = [](std::string_view original) {
            return std::string(PlatformWording::text("Keyboard shortcuts", original));
        };
        return std::vector<AppShortcut>{
            {keys("\u23181"), "Vault"},
            {keys("\u23182"), "Projects"},
            {keys("\u23183"), "Services"},
            {keys("\u2318K"), "Search everything"},
            // The application menu's Quit is a binding of this window too: no system menu
            // outside it offers one.
            {"Ctrl+Q", "Quit Quorvane"},
            {"Esc", "Close a sheet, panel or menu"},
        };
    }();
    return list;
}

namespace {

using kit::plainLabel;

// The line needs no paint code: with automatic filling on, Qt fills the widget with its palette's
// Window colour, which is set to the border colour here.
QWidget* hairline(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, kit::V1::border);
    line->setPalette(palette);
    return line;
}

// A key combination drawn as a key cap.
class KeyCap : public QWidget {
  public:
    // The font is set before the width is measured, because fontMetrics() answers for the widget's
    // current font. A text 35 points wide gives a cap of 51 by 22.
    KeyCap(const QString& keys, QWidget* parent) : QWidget(parent), keys_(keys) {
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        // The hint lets Qt pick another monospaced font where the named one is not installed.
        font.setStyleHint(QFont::Monospace);
        font.setPixelSize(12);
        font.setWeight(kit::V1::Weight::medium);
        setFont(font);
        setFixedSize(fontMetrics().horizontalAdvance(keys) + 2 * 8, 22);
        // The keys are painted, not held by a label, so the name is what assistive tools can read.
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
    // `dismiss` is copied into the connection, so the caller can still move its own copy away
    // afterwards. An empty function is allowed and leaves the button without effect.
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
    // With the header as context, the connection ends when the header is destroyed.
    QObject::connect(done, &QAbstractButton::clicked, header, [dismiss] {
        if (dismiss) {
            dismiss();
        }
    });
    row->addWidget(done);
    return header;
}

// Shared by the painted card, the sheets' "sheetCornerRadius" property and the bottom margin of
// the changelog sheet, so the three change together.
constexpr int sheetRadius = 12;

// To be called from the sheet's own paintEvent(), since Qt lets a widget be painted only there.
void paintSheetSurface(QWidget* sheet) {
    QPainter painter(sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    // A sheet of the window sits on the scrim as a rounded card with a hairline edge.
    const QRectF frame = sheet->rect();
    // The fill comes first so that the edge stays visible on top of it.
    kit::fillSquircle(painter, frame, sheetRadius, kit::V1::surface);
    kit::strokeInside(painter, frame, sheetRadius, kit::V1::border);
}

}  // namespace

// Folds the whole history into at most one entry, headed by the running version. Production gets
// an empty result, which the sheet answers with its text for nothing new.
std::vector<AppChangelogEntry> AppChangelog::shown(bool production, bool accountService,
                                                   const std::string& version) {
    std::vector<AppChangelogEntry> shown;
    if (production || entries().empty()) {
        return shown;
    }
    // Named as Support names it; a development build without a version says so as it is.
    const bool numbered = !version.empty() && version.front() >= '0' && version.front() <= '9';
    // Version "1.4" becomes "Version 1.4", while a text that does not start with a digit is used
    // unchanged. The date is the newest build's, so entries() must not be empty here; the return
    // above sees to that.
    AppChangelogEntry merged{numbered ? "Version " + version : version, entries().front().date,
                             {}, {}};
    for (const AppChangelogEntry& entry : entries()) {
        // A copy, because the account lines are appended to it and its strings are moved out
        // below, while the table must stay as it is.
        std::vector<std::string> lines = entry.lines;
        if (accountService) {
            lines.insert(lines.end(), entry.accountLines.begin(), entry.accountLines.end());
        }
        for (std::string& line : lines) {
            // A repeated line is kept once, at its first and so newest place. The present table
            // gives four lines without an account service and nine with one.
            if (std::find(merged.lines.begin(), merged.lines.end(), line) == merged.lines.end()) {
                merged.lines.push_back(std::move(line));
            }
        }
    }
    // An entry with a heading but no lines is left out, so the caller can test for an empty
    // result.
    if (!merged.lines.empty()) {
        shown.push_back(std::move(merged));
    }
    return shown;
}

std::string WhatsNewSheet::runningVersion() {
    // Both bundle values go through the formatter of the Support section, so the sheet and that
    // section name the version alike.
    const platform::BundleSettings& bundle = platform::BundleSettings::main();
    return SupportSectionContent::version(bundle.string("CFBundleShortVersionString"),
                                          bundle.string("CFBundleVersion"));
}

// A given `version` takes the place of the running one in the heading. `dismiss` is used twice, by
// the header's button and by the sheet's chrome, so it is copied first and moved only in the last
// statement.
WhatsNewSheet::WhatsNewSheet(std::function<void()> dismiss, bool production, bool accountService,
                             const std::optional<std::string>& version, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("whats-new-sheet"));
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
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Neither the scroll area nor its viewport fills its background, so the card painted by the
    // sheet shows through.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    kit::darkScrollBar(scroll->verticalScrollBar());
    // Made without a parent; setWidget() below takes ownership.
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    auto* blocks = new QVBoxLayout(list);
    blocks->setContentsMargins(16, 16, 16, 16);
    blocks->setSpacing(16);
    // value_or() evaluates its argument in either case, so the bundle is read even when a version
    // was passed in.
    const std::vector<AppChangelogEntry> entries =
        AppChangelog::shown(production, accountService, version.value_or(runningVersion()));
    // Covers both production and a history that yields no lines.
    if (entries.empty()) {
        auto* none = plainLabel(qText(nothingNew), kit::systemFont(13), kit::V1::textMuted, list);
        none->setObjectName(QStringLiteral("whats-new-empty"));
        none->setWordWrap(true);
        blocks->addWidget(none);
    }
    for (const AppChangelogEntry& entry : entries) {
        auto* block = new QWidget(list);
        block->setObjectName(QStringLiteral("changelog-entry"));
        block->setAccessibleName(qText(entry.build));
        auto* lines = new QVBoxLayout(block);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(6);
        auto* title = new QHBoxLayout;
        title->setSpacing(8);
        auto* build = plainLabel(qText(entry.build), kit::systemFont(13, kit::V1::Weight::semibold),
                                 kit::V1::text, block);
        build->setObjectName(QStringLiteral("changelog-build"));
        auto* date = plainLabel(qText(entry.date), kit::systemFont(12), kit::V1::textMuted, block);
        date->setObjectName(QStringLiteral("changelog-date"));
        title->addWidget(build);
        title->addWidget(date);
        title->addStretch(1);
        lines->addLayout(title);
        for (const std::string& text : entry.lines) {
            // The bullet has no stretch and the text takes the rest of the width, where it wraps.
            // Both are aligned to the top, so the bullet stays beside the first line of a long
            // text.
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            auto* bullet = plainLabel(QStringLiteral("\u2022"), kit::systemFont(13),
                                      kit::V1::textMuted, block);
            bullet->setObjectName(QStringLiteral("changelog-bullet"));
            bullet->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            auto* line = plainLabel(qText(text), kit::systemFont(13), kit::V1::text, block);
            line->setObjectName(QStringLiteral("changelog-line"));
            line->setWordWrap(true);
            line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            row->addWidget(bullet, 0, Qt::AlignTop);
            row->addWidget(line, 1, Qt::AlignTop);
            lines->addLayout(row);
        }
        blocks->addWidget(block);
    }
    // The list grows to the height of the viewport, and this stretch takes the surplus so that a
    // short list stays at the top.
    blocks->addStretch(1);
    // setWidget() switches automatic filling on, so turning it off earlier is not enough and the
    // call below has to come after this one.
    scroll->setWidget(list);
    // The scroll area fills what it holds with the window's colour; the sheet's surface
    // shows through instead.
    list->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    applySheetChrome(this, std::move(dismiss));
}

void WhatsNewSheet::paintEvent(QPaintEvent*) {
    paintSheetSurface(this);
}

namespace {

// One shortcut: what it does, a flexible space and its keys as a key cap, 36 points high,
// and below it its separator, set in by 16 points.
void addShortcutRow(QVBoxLayout* column, QWidget* sheet, const QString& keys,
                    const QString& does, const QString& name) {
    auto* row = new QWidget(sheet);
    // Only this name tells the window's rows from the prompts' rows; the names of the parts inside
    // are the same in both groups.
    row->setObjectName(name);
    // The row is read as its action, while the key cap carries the keys as its own name.
    row->setAccessibleName(does);
    row->setFixedHeight(36);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 0, 16, 0);
    auto* action = plainLabel(does, kit::systemFont(13), kit::V1::text, row);
    action->setObjectName(QStringLiteral("shortcut-action"));
    line->addWidget(action);
    line->addStretch(1);
    auto* cap = new KeyCap(keys, row);
    cap->setObjectName(QStringLiteral("shortcut-keys"));
    line->addWidget(cap, 0, Qt::AlignVCenter);
    column->addWidget(row);

    // The wrapper exists for the indent: the line itself has no margins. The vertical margins are
    // zero so that the line fits in the fixed height of one point, which makes a row and its
    // separator 37 points together.
    auto* separator = new QWidget(sheet);
    auto* indent = new QHBoxLayout(separator);
    indent->setContentsMargins(16, 0, 0, 0);
    indent->addWidget(hairline(separator));
    separator->setFixedHeight(1);
    column->addWidget(separator);
}

}  // namespace

// The sheet has a fixed size and no scroll area, so each row added to either table takes 37 points
// of its height.
ShortcutsSheet::ShortcutsSheet(std::function<void()> dismiss, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("shortcuts-sheet"));
    setProperty("sheetCornerRadius", sheetRadius);
    setFixedSize(sheetWidth, sheetHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(sheetHeader(QStringLiteral("Keyboard shortcuts"), dismiss, this));
    column->addWidget(hairline(this));

    for (const AppShortcut& shortcut : AppShortcuts::all()) {
        addShortcutRow(column, this, qText(shortcut.keys), qText(shortcut.action),
                       QStringLiteral("shortcut-row"));
    }
    // The keys of the prompts that ask the owner to approve, which come over any window,
    // under a heading of their own: the window's bindings above are not theirs.
    const QString heading = qText(ApprovalTexts::promptKeysHeading);
    auto* section = plainLabel(heading, kit::systemFont(12, kit::V1::Weight::semibold),
                               kit::V1::textSecondary, this);
    section->setObjectName(QStringLiteral("shortcut-section"));
    section->setAccessibleName(heading);
    // Marked like the sheet's title, so that assistive tools meet the second group as a section
    // and not as one more row.
    kit::accessibility::mark(section, kit::accessibility::Mark::Heading);
    section->setContentsMargins(16, 14, 16, 6);
    column->addWidget(section);
    for (const ApprovalTexts::PromptKey& key : ApprovalTexts::promptKeys) {
        addShortcutRow(column, this, qText(key.keys), qText(key.action),
                       QStringLiteral("prompt-shortcut-row"));
    }
    // Takes the height left over, so the rows keep together at the top.
    column->addStretch(1);

    applySheetChrome(this, std::move(dismiss));
}

void ShortcutsSheet::paintEvent(QPaintEvent*) {
    paintSheetSurface(this);
}

// --- The footer strip and its profile menu ---------------------------------------------------

std::string_view ProfileMenuItems::rawValue(ProfileMenuItem item) noexcept {
    // These words are identifiers, not display text: they end up in the rows' object names, such
    // as "profileMenu.theme", and fromRawValue() reads them back. Changing one changes both.
    switch (item) {
        case ProfileMenuItem::settings:
            return "settings";
        case ProfileMenuItem::theme:
            return "theme";
        case ProfileMenuItem::support:
            return "support";
        case ProfileMenuItem::browserExtension:
            return "browserExtension";
        case ProfileMenuItem::whatsNew:
            return "whatsNew";
        case ProfileMenuItem::shortcuts:
            return "shortcuts";
        case ProfileMenuItem::logOut:
            return "logOut";
    }
    // Reached only by a value that no case names.
    return "settings";
}

// Searches all items through rawValue(), so there is no second table to keep in step. The match is
// exact: "theme" finds its item, while "Theme" gives nullopt.
std::optional<ProfileMenuItem> ProfileMenuItems::fromRawValue(std::string_view raw) noexcept {
    for (ProfileMenuItem item : all) {
        if (rawValue(item) == raw) {
            return item;
        }
    }
    return std::nullopt;
}

// The rows show and speak these texts, and the self-check holds the same seven strings, so a
// change here needs the same change there.
std::string_view ProfileMenuItems::title(ProfileMenuItem item) noexcept {
    switch (item) {
        case ProfileMenuItem::settings:
            return "Settings";
        case ProfileMenuItem::theme:
            return "Theme";
        case ProfileMenuItem::support:
            return "Support";
        case ProfileMenuItem::browserExtension:
            return "Browser extension";
        case ProfileMenuItem::whatsNew:
            return "What's new";
        case ProfileMenuItem::shortcuts:
            return "Keyboard shortcuts";
        case ProfileMenuItem::logOut:
            return "Log out";
    }
    return {};
}

// Symbol names rather than text to show; MenuRow passes them to kit::symbolView().
std::string_view ProfileMenuItems::symbol(ProfileMenuItem item) noexcept {
    switch (item) {
        case ProfileMenuItem::settings:
            return "slider.horizontal.3";
        case ProfileMenuItem::theme:
            return "paintpalette";
        case ProfileMenuItem::support:
            return "lifepreserver";
        case ProfileMenuItem::browserExtension:
            return "puzzlepiece.extension";
        case ProfileMenuItem::whatsNew:
            return "sparkles";
        case ProfileMenuItem::shortcuts:
            return "keyboard";
        case ProfileMenuItem::logOut:
            return "rectangle.portrait.and.arrow.right";
    }
    return {};
}

bool ProfileMenuItems::isDestructive(ProfileMenuItem item) noexcept {
    // This only chooses the colour of the row. The question before logging out comes from
    // choose(), which tests for the item itself.
    return item == ProfileMenuItem::logOut;
}

// An unavailable item keeps its row, but the row is disabled, carries the "Coming soon" label and
// is skipped by the arrow keys.
bool ProfileMenuItems::isAvailable(ProfileMenuItem item) noexcept {
    return item != ProfileMenuItem::browserExtension;
}

// choose() asks this first: an item with a section opens the settings there, and only the others
// reach its switch. Plain Settings lands on the mcp section.
std::optional<SettingsSection> ProfileMenuItems::section(ProfileMenuItem item) noexcept {
    switch (item) {
        case ProfileMenuItem::settings:
            return SettingsSection::mcp;
        case ProfileMenuItem::theme:
            return SettingsSection::appearance;
        case ProfileMenuItem::support:
            return SettingsSection::support;
        default:
            return std::nullopt;
    }
}

namespace rail_footer_bar {

// Used for both the visible label and the spoken name, so the two agree.
constexpr const char* comingSoon = "Coming soon";

QString symbol(std::string_view name) {
    return desktop::symbolText(name);
}

// The avatar and its chevron: a 26-point circle of white at 0.1 with the initial (or the
// person symbol), then the chevron, turned over while the menu is open.
class ProfileButton : public QAbstractButton {
  public:
    explicit ProfileButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("railFooter.profile"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        kit::focusRing(this, 12);
        // Left to right: 3 of margin, the 26-point avatar, a gap of 4, 10 for the chevron and 6 of
        // margin, 49 in all. paintEvent() places its parts by the same numbers, so they have to
        // change together.
        setFixedSize(3 + 26 + 4 + 10 + 6, 32);
    }
    void setInitial(std::optional<QString> initial) {
        // The account model tells the footer again whenever it reads the account; the
        // same initial is no change to draw.
        if (initial == initial_) {
            return;
        }
        initial_ = std::move(initial);
        update();
    }
    // Setting the same state again does no harm, which matters because closing the menu can arrive
    // here twice, through closeMenu() and through the menu's destruction.
    void setOpen(bool open) {
        open_ = open;
        update();
    }
    const std::optional<QString>& initial() const { return initial_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The button is 32 high, so the circle leaves 3 points above and below and runs from 3 to
        // 29 across.
        const QRectF avatar(3, (height() - 26) / 2.0, 26, 26);
        painter.setPen(Qt::NoPen);
        // An alpha of 26 out of 255 is about 0.1; it only happens to equal the avatar's size.
        painter.setBrush(QColor(255, 255, 255, 26));
        kit::paintInRowBands(painter, avatar, kit::RowBands::allCurved(avatar),
                             [&] { painter.drawEllipse(avatar); });
        // A missing initial stands for no usable address, and the muted person symbol takes its
        // place.
        if (initial_) {
            painter.setFont(kit::systemFont(12, kit::V1::Weight::semibold));
            painter.setPen(kit::V1::text);
            painter.drawText(avatar, Qt::AlignCenter, *initial_);
        } else {
            painter.setFont(desktop::Fonts::symbols(12));
            painter.setPen(kit::V1::textMuted);
            painter.drawText(avatar, Qt::AlignCenter, symbol("person"));
        }
        const QRectF chevron(avatar.right() + 4, 0, 10, height());
        painter.save();
        if (open_) {
            // The origin moves to the chevron's centre, (38, 16), before the turn and back after
            // it. Turned around the widget's corner instead, the chevron would land at (-38, -16),
            // outside the button.
            painter.translate(chevron.center());
            painter.rotate(180);
            painter.translate(-chevron.center());
        }
        QFont font = desktop::Fonts::symbols(9);
        font.setWeight(kit::V1::Weight::semibold);
        painter.setFont(font);
        painter.setPen(kit::V1::textMuted);
        painter.drawText(chevron, Qt::AlignCenter, symbol("chevron.down"));
        painter.restore();
    }

  private:
    std::optional<QString> initial_;
    bool open_ = false;
};

// The lock: open and muted, or closed in the text colour for a moment after a lock.
class LockButton : public QAbstractButton {
  public:
    // The button only shows a state: what a click does, and for how long the lock looks closed, is
    // decided by RailFooterBar.
    explicit LockButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("railFooter.lock"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        kit::focusRing(this, 8);
        setFixedSize(32, 32);
        kit::setPlainToolTip(this, QStringLiteral("Lock: forget every cached grant secret on this computer"));
        setAccessibleName(QStringLiteral("Lock: forget cached grant secrets"));
    }
    void setClosed(bool closed) {
        closed_ = closed;
        // The property repeats the painted symbol, so the state can be read from outside; the
        // class has no getter for it.
        setProperty("symbol", closed ? QStringLiteral("lock.fill") : QStringLiteral("lock"));
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(desktop::Fonts::symbols(14));
        painter.setPen(closed_ ? kit::V1::text : kit::V1::textMuted);
        painter.drawText(rect(), Qt::AlignCenter, closed_ ? symbol("lock.fill") : symbol("lock"));
    }

  private:
    bool closed_ = false;
};

// One row of the profile menu: symbol, title and, when unavailable, "Coming soon".
class MenuRow : public kit::CardButton {
  public:
    // Everything is settled in the constructor from the item's static facts; a row does not change
    // afterwards.
    MenuRow(ProfileMenuItem item, QWidget* parent) : kit::CardButton(8, parent) {
        const bool available = ProfileMenuItems::isAvailable(item);
        // Availability is tested first, so an unavailable row is muted even if it is destructive
        // as well.
        const QColor colour = !available                              ? kit::V1::textMuted
                              : ProfileMenuItems::isDestructive(item) ? kit::V1::danger
                                                                      : kit::V1::text;
        setObjectName(QStringLiteral("profileMenu.") + qText(ProfileMenuItems::rawValue(item)));
        setFixedHeight(30);
        auto* line = new QWidget(this);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(12, 0, 12, 0);
        row->setSpacing(8);
        auto* glyph =
            kit::symbolView(qText(ProfileMenuItems::symbol(item)), 12, QFont::Normal, colour, line);
        // A fixed width makes the titles start at the same place, however wide each glyph is.
        glyph->setFixedWidth(16);
        row->addWidget(glyph);
        // The title is never shortened: a wider label widens the menu instead.
        auto* title = kit::plainLabel(qText(ProfileMenuItems::title(item)),
                                      kit::systemFont(13, kit::V1::Weight::medium), colour, line);
        title->setMinimumWidth(title->sizeHint().width());
        row->addWidget(title);
        row->addStretch(1);
        if (!available) {
            auto* soon = kit::plainLabel(QString::fromLatin1(comingSoon), kit::systemFont(12),
                                         kit::V1::textMuted, line);
            soon->setMinimumWidth(soon->sizeHint().width());
            row->addWidget(soon);
        }
        // The inner widget already has 12 points at each side, so the card's own margins are
        // removed rather than added to them.
        contentLayout()->setContentsMargins(0, 0, 0, 0);
        contentLayout()->addWidget(line);
        // This has to be settled during construction, because ProfileMenu asks isEnabled() right
        // afterwards to decide which rows the keyboard can reach.
        setEnabled(available);
        // The reason for the disabled state is spoken as well: "Browser extension, Coming soon".
        setAccessibleName(available ? qText(ProfileMenuItems::title(item))
                                    : qText(ProfileMenuItems::title(item)) + QStringLiteral(", ") +
                                          QString::fromLatin1(comingSoon));
    }

  protected:
    // The arrows belong to the menu, which keeps the row they reach: a button left to
    // itself would move the focus along the tab chain, behind the menu's back.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
            // An ignored key event goes on to the parent widget, here the ProfileMenu, whose
            // keyPressEvent() does the moving.
            event->ignore();
            return;
        }
        kit::CardButton::keyPressEvent(event);
    }
};

// The sign-out confirmation's card.
class SignOutConfirmation : public QWidget {
  public:
    // confirmSignOut() presents the card at exactly this size, and the layout inside spreads over
    // it.
    static constexpr int cardWidth = 380;
    static constexpr int cardHeight = 172;

    // The card does not close itself. Both functions come from confirmSignOut() and dismiss the
    // sheet before doing anything else.
    SignOutConfirmation(std::function<void()> signOut, std::function<void()> stay,
                        QWidget* parent = nullptr)
        : QWidget(parent) {
        setObjectName(QStringLiteral("railFooter.signOutConfirmation"));
        setAccessibleName(QStringLiteral("Sign this computer out?"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(20, 20, 20, 18);
        column->setSpacing(8);
        auto* title =
            kit::plainLabel(QStringLiteral("Sign this computer out?"),
                            kit::systemFont(15, kit::V1::Weight::semibold), kit::V1::text, this);
        title->setObjectName(QStringLiteral("railFooter.signOutConfirmation.title"));
        column->addWidget(title);
        auto* message = kit::plainLabel(qText(SettingsSecurityCopy::signOutConfirmation),
                                        kit::systemFont(13), kit::V1::textSecondary, this);
        message->setObjectName(QStringLiteral("railFooter.signOutConfirmation.message"));
        message->setWordWrap(true);
        column->addWidget(message);
        // Takes up the spare height, so the buttons sit at the bottom whatever the length of the
        // message.
        column->addStretch(1);
        auto* buttons = new QHBoxLayout();
        buttons->setSpacing(8);
        buttons->addStretch(1);
        auto* stayButton =
            new kit::V1TonedButton(kit::V1TonedButton::Kind::outline, kit::V1::textMuted, true,
                                   QStringLiteral("Stay signed in"), this);
        stayButton->setObjectName(QStringLiteral("railFooter.signOutConfirmation.stay"));
        auto* signOutButton =
            new kit::V1TonedButton(kit::V1TonedButton::Kind::filled, kit::V1::danger, true,
                                   QStringLiteral("Sign out of this computer"), this);
        signOutButton->setObjectName(QStringLiteral("railFooter.signOutConfirmation.signOut"));
        buttons->addWidget(stayButton);
        buttons->addWidget(signOutButton);
        column->addLayout(buttons);
        QObject::connect(stayButton, &QAbstractButton::clicked, this, std::move(stay));
        QObject::connect(signOutButton, &QAbstractButton::clicked, this, std::move(signOut));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame = QRectF(rect());
        kit::fillSquircle(painter, frame, 14, kit::V1::surface);
        kit::strokeInside(painter, frame, 14, kit::V1::border);
    }
};

}  // namespace rail_footer_bar

// `email` decides between the signed-in and the signed-out form once, at construction; a later
// change of account shows in the next menu. `select` receives the chosen item, and the menu does
// not close itself on a choice.
ProfileMenu::ProfileMenu(std::optional<std::string> email,
                         std::function<void(ProfileMenuItem)> select, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("profileMenu"));
    // A minimum and not a fixed width, because a long row title may widen the menu.
    setMinimumWidth(menuWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 4);
    column->setSpacing(0);
    auto* header = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(12, 12, 12, 8);
    headerColumn->setSpacing(2);
    const bool linked = email.has_value();
    const QString address = linked ? qText(*email) : QString();
    auto* who = plainLabel(linked ? address : QStringLiteral("Not signed in"),
                           kit::systemFont(12, kit::V1::Weight::medium), kit::V1::text, header);
    who->setObjectName(QStringLiteral("profileMenu.address"));
    // One line, shortened in the middle when the address is longer than the menu.
    who->setText(who->fontMetrics().elidedText(who->text(), Qt::ElideMiddle, menuWidth - 24));
    who->setAccessibleName(linked ? address : QStringLiteral("Not signed in"));
    headerColumn->addWidget(who);
    headerColumn->addWidget(plainLabel(QStringLiteral("Quorvane on this computer"), kit::systemFont(12),
                                       kit::V1::textMuted, header));
    column->addWidget(header);
    column->addWidget(hairline(this));
    // The rows share one function object through this pointer, so `select` is moved once and not
    // copied for each row.
    auto chosen = std::make_shared<std::function<void(ProfileMenuItem)>>(std::move(select));
    for (ProfileMenuItem item : ProfileMenuItems::all) {
        // Logging out is offered only to a computer that is signed in: without a link
        // (or without an account service at all) there is nothing to log out of.
        if (item == ProfileMenuItem::logOut && !linked) {
            continue;
        }
        // The separator belongs to the log-out row and is made with it, so a signed-out menu does
        // not end in a stray line.
        if (item == ProfileMenuItem::logOut) {
            auto* gap = new QWidget(this);
            auto* gapLayout = new QVBoxLayout(gap);
            gapLayout->setContentsMargins(0, 4, 0, 4);
            gapLayout->addWidget(hairline(gap));
            column->addWidget(gap);
        }
        auto* row = new rail_footer_bar::MenuRow(item, this);
        QObject::connect(row, &QAbstractButton::clicked, this, [chosen, item] {
            if (*chosen) {
                (*chosen)(item);
            }
        });
        column->addWidget(row);
        // rows_ holds only the rows that can be used, in display order, and the keyboard's index
        // counts in it, not in `all`. Signed in, seven rows are shown and six are listed; signed
        // out, six and five.
        if (row->isEnabled()) {
            rows_.push_back(row);
        }
    }
}

void ProfileMenu::focusFirstRow() {
    focusRow(0);
}

// Collects the actions of `window`, at any depth, that have a shortcut, in place of those
// collected before. The pointers are guarded, so an action destroyed while the menu is open reads
// as null. A null window leaves the list empty.
void ProfileMenu::takeKeysOf(QWidget* window) {
    commands_.clear();
    if (window == nullptr) {
        return;
    }
    for (QAction* action : window->findChildren<QAction*>()) {
        if (!action->shortcuts().isEmpty()) {
            commands_.emplace_back(action);
        }
    }
}

void ProfileMenu::focusRow(std::size_t index) {
    // An index past the end is ignored, which also covers a menu without usable rows.
    if (index >= rows_.size()) {
        return;
    }
    current_ = index;
    // Given as if by Tab, so that the row takes the focus as keyboard focus and not as the result
    // of a click.
    rows_[index]->setFocus(Qt::TabFocusReason);
}

void ProfileMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::V1::surfaceRaised);
    painter.setPen(kit::V1::border);
    // The inset of half a point puts the one-point pen wholly inside the widget.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

// A key is tried in three steps: as one of the menu's own, as a command of the window, and last by
// the default handling. The arrows arrive here because the rows ignore them.
void ProfileMenu::keyPressEvent(QKeyEvent* event) {
    // The keys start from the row that has the keyboard, however the focus reached it (a
    // Tab moves it too).
    if (const auto focused = std::find(rows_.begin(), rows_.end(), focusWidget());
        focused != rows_.end()) {
        current_ = static_cast<std::size_t>(focused - rows_.begin());
    }
    switch (event->key()) {
        case Qt::Key_Escape:
            close();
            return;
        case Qt::Key_Down:
        case Qt::Key_Up:
            if (!rows_.empty()) {
                // Movement wraps around. With five rows, Down from 4 gives 5 % 5 = 0 and Up from 0
                // gives (0 + 5 - 1) % 5 = 4. The count is added before subtracting because the
                // index is unsigned and would underflow at zero.
                const std::size_t count = rows_.size();
                focusRow(event->key() == Qt::Key_Down ? (current_ + 1) % count
                                                      : (current_ + count - 1) % count);
            }
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (current_ < rows_.size()) {
                // click() emits the same signal as the mouse does, so both ways lead through one
                // handler.
                rows_[current_]->click();
            }
            return;
        default:
            break;
    }
    // The popup holds the keyboard, so the window's own keys would never reach the window.
    const QKeySequence pressed(event->keyCombination());
    for (const QPointer<QAction>& command : commands_) {
        if (command && command->isEnabled() && command->shortcuts().contains(pressed)) {
            // Copied to a local because commands_ belongs to the menu that is about to close.
            // Closing comes first, so the command does not run with the popup still holding the
            // keyboard.
            const QPointer<QAction> chosen = command;
            close();
            chosen->trigger();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

// The footer does no navigation, locking or signing out of its own; it calls the functions in
// `inputs`, and most of them may be left empty.
RailFooterBar::RailFooterBar(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    setObjectName(QStringLiteral("railFooter"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(hairline(this));
    auto* row = new QHBoxLayout();
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    // The concrete button classes are known only in this file and the members hold the base type,
    // hence the static casts further down. They are valid because both buttons are made here and
    // not replaced.
    auto* profile = new rail_footer_bar::ProfileButton(this);
    profile_ = profile;
    row->addWidget(profile_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addSpacing(8);
    lock_ = new rail_footer_bar::LockButton(this);
    // The button is open by default, but this call also sets its "symbol" property from the start.
    static_cast<rail_footer_bar::LockButton*>(lock_)->setClosed(false);
    row->addWidget(lock_, 0, Qt::AlignVCenter);
    column->addLayout(row);
    // Puts the button into its signed-out form, with initial, tooltip and spoken names. It uses
    // profile_, so it has to follow the button's creation.
    setLinkedEmail(std::nullopt);
    QObject::connect(profile_, &QAbstractButton::clicked, this, [this] { toggleMenu(); });
    QObject::connect(lock_, &QAbstractButton::clicked, this, [this] { lockAll(); });
}

RailFooterBar::~RailFooterBar() {
    // The menu is a window without a parent, so nothing else would delete it along with the
    // footer. The guarded pointer is null if the menu has already gone.
    if (menu_) {
        delete menu_.data();
    }
    // Only a host made by confirmSignOut() is deleted here; one supplied through inputs_ is left
    // alone.
    delete ownSheets_;
}

// An address starting with "q" gives "Q". A missing or empty one gives nullopt, for which the
// button draws the person symbol.
std::optional<QString> RailFooterBar::initial(const std::optional<std::string>& email) {
    if (!email || email->empty()) {
        return std::nullopt;
    }
    const QString address = qText(*email);
    // The first character, a surrogate pair kept whole.
    const qsizetype length = address.at(0).isHighSurrogate() && address.size() > 1 ? 2 : 1;
    // A character outside the basic plane takes two UTF-16 units, and cutting it after the first
    // would leave half a character.
    return address.left(length).toUpper();
}

// Brings all that the button draws and speaks in line with the account; nullopt means signed out.
// A menu that is already open keeps the address it was made with.
void RailFooterBar::setLinkedEmail(std::optional<std::string> email) {
    email_ = std::move(email);
    auto* profile = static_cast<rail_footer_bar::ProfileButton*>(profile_);
    profile->setInitial(initial(email_));
    // The hint names the rows the menu holds: "Log out" only while there is an account to
    // log out of.
    profile_->setAccessibleDescription(
        email_ ? QStringLiteral(
                     "Opens Settings, Theme, Support, What's new, Keyboard shortcuts and Log out")
               : QStringLiteral("Opens Settings, Theme, Support, What's new and Keyboard shortcuts"));
    // The test is whether an address is present, as in the menu, and not whether an initial could
    // be made from it.
    if (email_) {
        const QString address = qText(*email_);
        kit::setPlainToolTip(profile_, address);
        profile_->setAccessibleName(QStringLiteral("Account menu, ") + address);
    } else {
        kit::setPlainToolTip(profile_, QStringLiteral("Account"));
        profile_->setAccessibleName(QStringLiteral("Account menu"));
    }
}

bool RailFooterBar::menuOpen() const {
    // Visibility is tested too, because a menu that has been closed may exist for a while until Qt
    // deletes it.
    return menu_ != nullptr && menu_->isVisible();
}

bool RailFooterBar::confirmingSignOut() const {
    // A card that exists but is no longer on screen does not count, so the question can be asked
    // again.
    return confirmation_ != nullptr && confirmation_->isVisible();
}

void RailFooterBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored; only being shown by the application is reported.
    if (!event->spontaneous() && inputs_.shown) {
        inputs_.shown();
    }
}

// Draws nothing itself, so what lies behind the strip stays visible; the hairline and the buttons
// paint themselves.
void RailFooterBar::paintEvent(QPaintEvent*) {}

// inputs_.after replaces the timer when it is set, which lets the caller control the waiting. The
// timer drops its action if the footer is destroyed, but a supplied function gives no such promise
// here, so actions passed in guard themselves.
void RailFooterBar::later(int milliseconds, std::function<void()> action) {
    if (inputs_.after) {
        inputs_.after(milliseconds, std::move(action));
    } else {
        QTimer::singleShot(milliseconds, this, std::move(action));
    }
}

void RailFooterBar::toggleMenu() {
    // A second activation closes the menu instead of opening another.
    if (menuOpen()) {
        closeMenu();
        return;
    }
    QPointer<RailFooterBar> self = this;
    // The menu gets its own copy of the address and no parent, so its lifetime is managed here
    // through menu_ and the attribute set below.
    auto* menu = new ProfileMenu(email_, [self](ProfileMenuItem item) {
        if (self) {
            self->choose(item);
        }
    });
    menu->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    // Escape and a command key close the menu from inside, without closeMenu(). It is then deleted
    // by this attribute, and the handler below turns the chevron back.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu_ = menu;
    QObject::connect(menu, &QObject::destroyed, this, [self] {
        if (self) {
            static_cast<rail_footer_bar::ProfileButton*>(self->profile_)->setOpen(false);
        }
    });
    // The position depends on the menu's height, so the size is settled first.
    menu->adjustSize();
    // Opens above the button, its left edge on the button's.
    const QPoint anchor = profile_->mapToGlobal(QPoint(0, 0));
    // With the button's top at 700 and a menu 260 high, the menu starts at 436 and ends at 696, 4
    // points above the button.
    menu->move(anchor.x(), anchor.y() - menu->height() - 4);
    static_cast<rail_footer_bar::ProfileButton*>(profile_)->setOpen(true);
    // Collected at each opening, so the menu knows the shortcuts the window has at that moment.
    menu->takeKeysOf(window());
    menu->show();
    // Follows show(), since a widget takes the keyboard only once it is visible.
    menu->focusFirstRow();
}

void RailFooterBar::closeMenu() {
    if (menu_) {
        ProfileMenu* menu = menu_.data();
        // Cleared before hiding, so menuOpen() already answers no while the menu is being taken
        // down.
        menu_ = nullptr;
        menu->hide();
        // Deletion waits for the event loop because this can run inside the click of one of the
        // menu's own rows, by way of choose().
        menu->deleteLater();
    }
    // Done even when there was no menu, so the chevron ends up in the closed position either way.
    static_cast<rail_footer_bar::ProfileButton*>(profile_)->setOpen(false);
}

// Closes the menu at once and acts after a pause, so that what the choice opens does not compete
// with the popup. The footer may be destroyed in between, hence the check at the start of the
// delayed part.
void RailFooterBar::choose(ProfileMenuItem item) {
    closeMenu();
    QPointer<RailFooterBar> self = this;
    later(choicePauseMilliseconds, [self, item] {
        if (!self) {
            return;
        }
        // Settings, Theme and Support end here and differ only in the section; the switch below
        // serves the remaining items.
        if (const auto section = ProfileMenuItems::section(item)) {
            if (self->inputs_.openSettings) {
                self->inputs_.openSettings(*section);
            }
            return;
        }
        switch (item) {
            case ProfileMenuItem::whatsNew:
                if (self->inputs_.showWhatsNew) {
                    self->inputs_.showWhatsNew();
                }
                break;
            case ProfileMenuItem::shortcuts:
                if (self->inputs_.showShortcuts) {
                    self->inputs_.showShortcuts();
                }
                break;
            case ProfileMenuItem::logOut:
                // Choosing the row only asks; inputs_.signOut runs from the card's red button.
                self->confirmSignOut();
                break;
            default:
                break;  // the browser extension is not available yet
        }
    });
}

// The one place that changes lockedFlash_, so the flag and the drawn lock stay equal.
void RailFooterBar::setFlash(bool on) {
    lockedFlash_ = on;
    static_cast<rail_footer_bar::LockButton*>(lock_)->setClosed(on);
}

// The handlers are fetched at each click rather than stored, so the run uses those current at that
// moment. Without a source for them the run gets an empty list.
void RailFooterBar::lockAll() {
    std::vector<LockHandler> handlers;
    if (inputs_.lockHandlers) {
        handlers = inputs_.lockHandlers();
    }
    // Each handler is awaited in turn, even after one refused; the lock counts only when
    // every one confirmed. The run is not tied to the footer: only its ending flash is.
    QPointer<RailFooterBar> self = this;
    GrantSecretLocks::runInOrder(std::move(handlers), [self](bool confirmed) {
        if (!self || !confirmed) {
            return;  // a refusal is the workspace model's own notice to show
        }
        self->setFlash(true);
        QPointer<RailFooterBar> again = self;
        // The closed look is temporary: it reports that the secrets were forgotten and is not a
        // lasting state. The footer can also go away during this second wait, so it is checked
        // again.
        self->later(lockedFlashMilliseconds, [again] {
            if (again) {
                again->setFlash(false);
            }
        });
    });
}

void RailFooterBar::confirmSignOut() {
    // One question at a time: choosing Log out again while the card is up changes nothing.
    if (confirmingSignOut()) {
        return;
    }
    SheetHost* host = inputs_.sheets;
    if (host == nullptr) {
        // The footer's own host is made only when none was supplied and it is first needed, then
        // kept for later questions.
        if (ownSheets_ == nullptr) {
            ownSheets_ = new SheetHost(window());
        }
        host = ownSheets_;
    }
    QPointer<RailFooterBar> self = this;
    QPointer<SheetHost> sheets = host;
    // The closures are made before present() returns the token they need, so they share one cell
    // that is filled in afterwards. Capturing a plain value would leave them with the initial 0.
    auto token = std::make_shared<SheetHost::Token>(0);
    auto stay = [self, sheets, token] {
        if (sheets) {
            sheets->dismiss(*token);
        }
    };
    // The card is dismissed first, so it is off the screen when signing out begins. Dismissing
    // needs only the host, while signing out also needs the footer to be alive.
    auto signOut = [self, sheets, token] {
        if (sheets) {
            sheets->dismiss(*token);
        }
        if (self && self->inputs_.signOut) {
            self->inputs_.signOut();
        }
    };
    // Both functions are passed as copies, because `stay` is used once more below as the sheet's
    // key handler.
    auto* card = new rail_footer_bar::SignOutConfirmation(signOut, stay);
    // Kept so that confirmingSignOut() can tell whether the question is on screen.
    confirmation_ = card;
    *token = host->present(card,
                           QSize(rail_footer_bar::SignOutConfirmation::cardWidth,
                                 rail_footer_bar::SignOutConfirmation::cardHeight),
                           SheetHost::Keys{stay, {}});
    confirmationToken_ = *token;
}

// --- Self-checks -------------------------------------------------------------------------

namespace {

// Formats texts for a failure message: two texts a and b give ["a", "b"], and an empty list gives
// [].
std::string quotedList(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t k = 0; k < texts.size(); ++k) {
        out += (k == 0 ? "\"" : ", \"") + texts[k] + "\"";
    }
    return out + "]";
}

}  // namespace

// Compares the fixed tables above with what the footer relies on, without creating a widget. The
// result is the number of checks made, taken as the difference of the shared counter before and
// after.
std::int64_t RailFooterContracts::run() {
    constexpr std::string_view suite = "rail footer";
    const std::int64_t start = AppSelfTests::checks;
    using Item = ProfileMenuItem;
    std::vector<std::string> titles;
    for (const Item item : ProfileMenuItems::all) {
        titles.emplace_back(ProfileMenuItems::title(item));
    }
    // Written out here rather than derived from the table, so that an accidental change of wording
    // or order shows up.
    const std::vector<std::string> expectedTitles{"Settings",    "Theme",
                                                  "Support",     "Browser extension",
                                                  "What's new",  "Keyboard shortcuts",
                                                  "Log out"};
    AppSelfTests::check(titles == expectedTitles, suite,
                         "the profile menu is not the owner's seven rows in order: " +
                             quotedList(titles));
    // Two items with the same raw value would fail here too, because the search returns the first
    // of them.
    AppSelfTests::check(std::all_of(ProfileMenuItems::all.begin(), ProfileMenuItems::all.end(),
                                     [](Item item) {
                                         return ProfileMenuItems::fromRawValue(
                                                    ProfileMenuItems::rawValue(item)) == item;
                                     }),
                         suite, "a row does not read back from its raw value");
    // The items are collected and compared as whole lists, so the checks fail both for an extra
    // item and for a missing one.
    std::vector<Item> destructive;
    std::vector<Item> unavailable;
    for (const Item item : ProfileMenuItems::all) {
        if (ProfileMenuItems::isDestructive(item)) {
            destructive.push_back(item);
        }
        if (!ProfileMenuItems::isAvailable(item)) {
            unavailable.push_back(item);
        }
    }
    AppSelfTests::check(destructive == std::vector<Item>{Item::logOut}, suite,
                         "a row other than Log out is destructive");
    AppSelfTests::check(ProfileMenuItems::all.back() == Item::logOut, suite,
                         "Log out is not the last row");
    AppSelfTests::check(unavailable == std::vector<Item>{Item::browserExtension}, suite,
                         "a built feature is marked unavailable");
    // Only the presence of a section is checked here, not which one it is.
    AppSelfTests::check(ProfileMenuItems::section(Item::settings).has_value() &&
                             ProfileMenuItems::section(Item::support).has_value(),
                         suite, "a settings row opens no section");
    // The other half of the split in choose(): if one of these items had a section, the settings
    // would open and its own action would not be reached.
    bool noSection = true;
    for (const Item item : {Item::browserExtension, Item::whatsNew, Item::shortcuts, Item::logOut}) {
        if (ProfileMenuItems::section(item)) {
            noSection = false;
            break;
        }
    }
    AppSelfTests::check(noSection, suite, "a non-settings row claims a section");
    const std::vector<AppChangelogEntry>& entries = AppChangelog::entries();
    // A new entry at the top of the changelog needs its build name here as well.
    AppSelfTests::check(!entries.empty() && entries.front().build == "Build 13", suite,
                         "What's new does not lead with the current build");
    std::set<std::string> builds;
    for (const AppChangelogEntry& entry : entries) {
        builds.insert(entry.build);
    }
    // The set drops duplicates, so it is smaller than the list as soon as two entries share a
    // build.
    AppSelfTests::check(builds.size() == entries.size(), suite, "What's new repeats a build");
    std::vector<std::string> keys;
    for (const AppShortcut& shortcut : AppShortcuts::all()) {
        keys.push_back(shortcut.keys);
    }
    // This build binds Ctrl where the design writes the Command sign; the wording table
    // holds the change, so the expected keys go through it too.
    std::vector<std::string> expectedKeys;
    for (const std::string_view original : {"\u23181", "\u23182", "\u23183", "\u2318K"}) {
        expectedKeys.emplace_back(PlatformWording::text("Keyboard shortcuts", original));
    }
    // These two are plain text in the shortcut table, not passed through the wording table, so
    // they are compared as they stand.
    expectedKeys.emplace_back("Ctrl+Q");
    expectedKeys.emplace_back("Esc");
    AppSelfTests::check(keys == expectedKeys, suite,
                         "the shortcuts sheet does not list the shell's bindings: " +
                             quotedList(keys));
    // The counter is shared by all suites, so only the difference belongs to this one.
    const std::int64_t made = AppSelfTests::checks - start;
    std::cout << "  D60 rail footer \u2014 the seven rows, Log out last, the extension honest, the "
                 "sections real, What's new current: "
              << made << " checks\n"
              << std::flush;
    return made;
}

}  // namespace quorvane
