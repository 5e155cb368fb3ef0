#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// What the settings rows say: a fact that is never blank (a missing value gives its
// reason), the words an action is read with, and the counter of a limited field. Pure
// functions; the row widgets draw them.
namespace quorvane {

enum class SettingsRowActionKind { outline, primary, destructive };
enum class SettingsNoteTone { neutral, warning, disclosure };

// One labelled fact. Its value is trimmed of white space and line breaks at both ends, and
// a value with nothing left is absent, so the row shows the reason instead of a blank.
struct SettingsFact {
    std::string id;
    std::string label;
    std::optional<std::string> value;
    std::string emptyReason;
    bool mono = false;
    std::optional<std::string> detail;

    SettingsFact(std::string id, std::string label, std::optional<std::string> value,
                 std::string emptyReason, bool mono = false,
                 std::optional<std::string> detail = std::nullopt);

    // The value when there is one, otherwise the reason.
    const std::string& shownText() const { return value ? *value : emptyReason; }
    // "<label>, <value or reason>[, <detail>]".
    std::string accessibilityText() const;

    friend bool operator==(const SettingsFact&, const SettingsFact&) = default;
};

struct SettingsRowActionText {
    SettingsRowActionText() = delete;
    // "<title> is unavailable. <reason>"
    static std::string unavailable(std::string_view title, std::string_view reason);
    // "<title>, <context>": two buttons of one title in different rows read differently.
    static std::string available(std::string_view title, std::string_view context);
};

// A field's character limit, counted in user-perceived characters.
struct SettingsFieldLimit {
    SettingsFieldLimit() = delete;

    struct Counter {
        std::size_t remaining = 0;
        // Nothing left, or over.
        bool warns = false;
        // "<n> characters remaining"
        std::string text;
        // "<n> characters remaining in <label>"
        std::string accessibilityText;
        friend bool operator==(const Counter&, const Counter&) = default;
    };

    static Counter counter(std::string_view text, std::size_t limit, std::string_view label);
    // The text cut to its first `limit` characters; absent when it already fits.
    static std::optional<std::string> cut(std::string_view text, std::size_t limit);
};

}  // namespace quorvane
