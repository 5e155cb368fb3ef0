#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QAction;

// The sheets the rail footer's profile menu opens: What's new (the changelog compiled into
// the program) and Keyboard shortcuts (the shell's key bindings). Both only show fixed
// lists; the presenter closes them through `dismiss`, called for "Done" and for Escape.
namespace quorvane {

struct AppChangelogEntry {
    std::string build;  // "Build 13": the entry's identity
    std::string date;   // year-month-day, shown as stored
    std::vector<std::string> lines;
    // What is true only of a build that names an account service (a sign-in, a log-out,
    // the service's notices): a build with none lists none of it.
    std::vector<std::string> accountLines;
    bool operator==(const AppChangelogEntry&) const = default;
};

namespace AppChangelog {
// Newest first; the first entry describes the running build.
const std::vector<AppChangelogEntry>& entries();
// What the What's new sheet lists: nothing in a production build, whose owner has no use
// for a developer's notes; in a development one, one entry for the running `version` (as
// Settings › Support names it, "Version 0.1.0 (010)"), dated as the newest entry, with the
// lines of every entry, newest first: the entries' own build names are of another history
// than this version's, and beside it they would read as versions this program never had.
// Without an account service, only the lines true of such a build, and none when no line
// is left.
std::vector<AppChangelogEntry> shown(bool production, bool accountService,
                                     const std::string& version);
}  // namespace AppChangelog

struct AppShortcut {
    std::string keys;    // the combination as shown; the row's identity
    std::string action;  // what it does
    bool operator==(const AppShortcut&) const = default;
};

namespace AppShortcuts {
// Exactly the shell's bindings, in the order the sheet shows them.
const std::vector<AppShortcut>& all();
}  // namespace AppShortcuts

class WhatsNewSheet : public QWidget {
    Q_OBJECT
  public:
    static constexpr int sheetWidth = 460;
    static constexpr int sheetHeight = 420;
    // `production`: the build is a production one, and the sheet lists no entry.
    // `accountService`: the build names an account service, so the lines about it are true.
    // `version`: the running version as Settings › Support shows it; none reads this
    // program's own settings for it, as Support does.
    explicit WhatsNewSheet(std::function<void()> dismiss, bool production = false,
                           bool accountService = true,
                           const std::optional<std::string>& version = std::nullopt,
                           QWidget* parent = nullptr);
    // The running version as Settings › Support shows it.
    static std::string runningVersion();
    static constexpr std::string_view nothingNew =
        "Nothing new to show. Changes that matter to you are described here when they come.";

  protected:
    void paintEvent(QPaintEvent* event) override;
};

class ShortcutsSheet : public QWidget {
    Q_OBJECT
  public:
    static constexpr int sheetWidth = 420;
    // The window's bindings and, under their own heading, the approval prompt's keys.
    static constexpr int sheetHeight = 440;
    explicit ShortcutsSheet(std::function<void()> dismiss, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quorvane

#include <QAbstractButton>
#include <QPointer>
#include <array>
#include <optional>
#include <string_view>

#include "QuorvaneWindow/shell/GrantSecretLocks.hpp"
#include "QuorvanePresentation/navigation/SettingsSections.hpp"

namespace quorvane {

class SheetHost;

// The rows of the profile menu, in menu order.
enum class ProfileMenuItem : std::uint8_t {
    settings,
    theme,
    support,
    browserExtension,
    whatsNew,
    shortcuts,
    logOut,
};

namespace ProfileMenuItems {
inline constexpr std::array<ProfileMenuItem, 7> all = {
    ProfileMenuItem::settings, ProfileMenuItem::theme,
    ProfileMenuItem::support,  ProfileMenuItem::browserExtension,
    ProfileMenuItem::whatsNew, ProfileMenuItem::shortcuts,
    ProfileMenuItem::logOut};
std::string_view rawValue(ProfileMenuItem item) noexcept;
// Exactly the seven raw values, letter case included.
std::optional<ProfileMenuItem> fromRawValue(std::string_view raw) noexcept;
std::string_view title(ProfileMenuItem item) noexcept;
std::string_view symbol(ProfileMenuItem item) noexcept;
bool isDestructive(ProfileMenuItem item) noexcept;
bool isAvailable(ProfileMenuItem item) noexcept;
// The settings section a row opens; none for the rows that open no settings.
std::optional<SettingsSection> section(ProfileMenuItem item) noexcept;
}  // namespace ProfileMenuItems

// The profile menu's popover: the linked address (or "Not signed in"), then one row per
// item; `select` gets the row clicked.
class ProfileMenu : public QWidget {
    Q_OBJECT
  public:
    static constexpr int menuWidth = 240;
    ProfileMenu(std::optional<std::string> email, std::function<void(ProfileMenuItem)> select,
                QWidget* parent = nullptr);

    // Puts the keyboard on the first row that can be chosen, as the menu opens.
    void focusFirstRow();
    // The commands of `window` that have keys (Ctrl+Q, Ctrl+K, the mode keys): the menu
    // holds the keyboard while it is open, and a command's keys pressed there close it and
    // run the command, as they do anywhere else in the window.
    void takeKeysOf(QWidget* window);

  protected:
    void paintEvent(QPaintEvent* event) override;
    // Escape closes the menu, as a click outside it does; the arrow keys move between the
    // rows that can be chosen and Return or Space chooses the one the keyboard is on, so
    // the menu is reached without the pointer.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void focusRow(std::size_t index);

    std::vector<QAbstractButton*> rows_;
    std::size_t current_ = 0;
    std::vector<QPointer<QAction>> commands_;
};

// The strip at the foot of the rail: the profile button on the left (the account's
// initial; it opens the profile menu) and the lock button on the right (it runs every
// grant-secret lock handler in turn and shows a closed lock for a moment when all of them
// confirmed). It also owns the confirmation before this computer signs out.
//
// It knows no model: the window hands in the account facts and the actions.
class RailFooterBar : public QWidget {
    Q_OBJECT
  public:
    using LockHandler = GrantSecretLocks::Handler;

    struct Inputs {
        // The handlers registered now, read at each click.
        std::function<std::vector<LockHandler>()> lockHandlers;
        std::function<void(SettingsSection)> openSettings;
        std::function<void()> showWhatsNew;
        std::function<void()> showShortcuts;
        // Runs the account's sign-out (the window marks the account working first).
        std::function<void()> signOut;
        // Each time the footer is shown; the window reads the account once per model.
        std::function<void()> shown;
        // Where the confirmation is shown; absent: a host over the footer's window.
        SheetHost* sheets = nullptr;
        // Runs `action` after `milliseconds`; absent: a single-shot timer.
        std::function<void(int milliseconds, std::function<void()> action)> after;
    };

    static constexpr int choicePauseMilliseconds = 180;
    static constexpr int lockedFlashMilliseconds = 1200;

    explicit RailFooterBar(Inputs inputs, QWidget* parent = nullptr);
    ~RailFooterBar() override;

    // The linked account's address; absent or empty when this computer is not linked.
    void setLinkedEmail(std::optional<std::string> email);
    // The avatar's letter: the address's first character upper-cased.
    static std::optional<QString> initial(const std::optional<std::string>& email);

    bool menuOpen() const;
    bool lockedFlash() const { return lockedFlash_; }
    bool confirmingSignOut() const;
    QAbstractButton* profileButton() const { return profile_; }
    QAbstractButton* lockButton() const { return lock_; }
    ProfileMenu* menu() const { return menu_; }

    // What a click on a menu row does: closes the menu, then acts after the pause.
    void choose(ProfileMenuItem item);

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void toggleMenu();
    void closeMenu();
    void lockAll();
    void confirmSignOut();
    void later(int milliseconds, std::function<void()> action);
    void setFlash(bool on);

    Inputs inputs_;
    std::optional<std::string> email_;
    QAbstractButton* profile_ = nullptr;
    QAbstractButton* lock_ = nullptr;
    QPointer<ProfileMenu> menu_;
    QPointer<QWidget> confirmation_;
    SheetHost* ownSheets_ = nullptr;
    std::uint64_t confirmationToken_ = 0;
    bool lockedFlash_ = false;
};

}  // namespace quorvane
