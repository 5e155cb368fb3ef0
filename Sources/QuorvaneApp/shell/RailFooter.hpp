#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

// The sheets the rail footer's profile menu opens: What's new (the changelog compiled into
// the program) and Keyboard shortcuts (the shell's key bindings). Both only show fixed
// lists; the presenter closes them through `dismiss`, called for "Done" and for Escape.
namespace quorvane {

struct AppChangelogEntry {
    std::string build;  // "Build 13": the entry's identity
    std::string date;   // year-month-day, shown as stored
    std::vector<std::string> lines;
    bool operator==(const AppChangelogEntry&) const = default;
};

namespace AppChangelog {
// Newest first; the first entry describes the running build.
const std::vector<AppChangelogEntry>& entries();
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
    explicit WhatsNewSheet(std::function<void()> dismiss, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class ShortcutsSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 420;
    static constexpr int sheetHeight = 320;
    explicit ShortcutsSheet(std::function<void()> dismiss, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quorvane
