/*
 * Gives the settings pages their shared helpers: two that reach the system (the path of the
 * running program, and opening a settings section on the web), and a set that turns plain specs
 * into kit widgets. The widget helpers convert std::string text to QString and pass callbacks
 * through action(), which the fact list and the empty state both use for their buttons.
 */
#include "QuorvaneApp/pages/settings/SettingsPageContext.hpp"

#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

#include "QuorvaneApp/workspace/SettingsWebDashboard.hpp"
#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvanePlatform/URLComponents.hpp"

namespace quorvane::pages {

// Reads the link that Linux keeps for the current process. The error_code overload reports failure
// as nullopt instead of throwing.
std::optional<std::string> settingsRunningExecutable() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) {
        return std::nullopt;
    }
    return path.string();
}

// An origin in the context wins over the service's default. If it does not parse, nothing is
// opened and the result is false.
bool openSettingsWebPage(const SettingsPageContext& context, SettingsSection section) {
    const std::string origin = context.accountOrigin.value_or(DeviceAccountClient::serviceOrigin());
    const auto parts = platform::URLComponents::parse(origin);
    return parts && SettingsWebDashboard::open(section, *parts);
}

namespace settings_pages {

QString q(const std::string& text) { return QString::fromStdString(text); }
QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QWidget* column(int spacing, QWidget* parent) {
    auto* widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

// The cast is unchecked, so the column must carry a QVBoxLayout, as those made by column() do.
void add(QWidget* column, QWidget* child) {
    static_cast<QVBoxLayout*>(column->layout())->addWidget(child);
}

kit::SettingsRowAction action(const SettingsActionSpec& spec, std::function<void()> perform) {
    kit::SettingsRowAction made;
    made.title = q(spec.title);
    made.kind = spec.kind;
    if (spec.unavailableReason) {
        made.unavailableReason = q(*spec.unavailableReason);
    }
    made.perform = std::move(perform);
    return made;
}

// Here perform is a factory, not the handler: it runs while the list is built, once for each item
// with an action, and gets the fact's id and the action's id to return that button's handler.
// Without a factory the buttons are still made, with a handler that does nothing. Items without an
// action get an entry with no button.
kit::SettingsFactList* facts(
    const std::vector<SettingsFactItem>& items,
    const std::function<std::function<void()>(const std::string&, const std::string&)>& perform) {
    std::vector<kit::SettingsFactEntry> entries;
    entries.reserve(items.size());
    for (const SettingsFactItem& item : items) {
        std::optional<kit::SettingsRowAction> made;
        if (item.action) {
            made = action(*item.action, perform ? perform(item.fact.id, item.action->id)
                                                : std::function<void()>([] {}));
        }
        entries.push_back({item.fact, std::move(made)});
    }
    return new kit::SettingsFactList(std::move(entries));
}

kit::SettingsNote* note(const SettingsNoteSpec& spec) {
    return new kit::SettingsNote(q(spec.text), spec.tone);
}

// The handler is used only when the spec has an action; an empty one becomes a no-op, so the
// button always has something to call.
kit::SettingsEmptyState* empty(const SettingsEmptySpec& spec, std::function<void()> perform) {
    std::optional<kit::SettingsRowAction> made;
    if (spec.action) {
        made = action(*spec.action, perform ? std::move(perform) : std::function<void()>([] {}));
    }
    return new kit::SettingsEmptyState(q(spec.title), q(spec.message), std::move(made));
}

kit::SettingsCard* card(const std::string& title, std::optional<std::string> help,
                        std::optional<kit::SettingsRowAction> action, bool padded,
                        QWidget* content) {
    std::optional<QString> helpText;
    if (help) {
        helpText = q(*help);
    }
    return new kit::SettingsCard(q(title), std::move(helpText), std::move(action), padded, content);
}

}  // namespace settings_pages

}  // namespace quorvane::pages
