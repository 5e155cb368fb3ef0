#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvanePresentation/content/settings/SettingsRowContent.hpp"
#include "QuorvanePresentation/projections/AccountReadCopy.hpp"

// The plain pieces a settings section's content is made of, before any widget: an action
// named by what it does, a fact with its action, a toned note and an empty state. The
// section widgets map each action id to the call it makes.
namespace quorvane {

struct SettingsActionSpec {
    // What the action does, for the widget to map to a call ("sign-out", "edit-email").
    std::string id;
    std::string title;
    SettingsRowActionKind kind = SettingsRowActionKind::outline;
    std::optional<std::string> unavailableReason;

    friend bool operator==(const SettingsActionSpec&, const SettingsActionSpec&) = default;
};

struct SettingsFactItem {
    SettingsFact fact{{}, {}, std::nullopt, {}};
    std::optional<SettingsActionSpec> action;

    friend bool operator==(const SettingsFactItem&, const SettingsFactItem&) = default;
};

struct SettingsNoteSpec {
    std::string text;
    SettingsNoteTone tone = SettingsNoteTone::neutral;

    friend bool operator==(const SettingsNoteSpec&, const SettingsNoteSpec&) = default;
};

struct SettingsEmptySpec {
    std::string title;
    std::string message;
    std::optional<SettingsActionSpec> action;

    friend bool operator==(const SettingsEmptySpec&, const SettingsEmptySpec&) = default;
};

// The words of a confirmation a page asks before what cannot be undone: its title, the
// destructive choice, the cancelling one and what the choice does.
struct SettingsConfirmationWords {
    std::string title;
    std::string confirm;
    std::string cancel;
    std::string message;

    friend bool operator==(const SettingsConfirmationWords&,
                           const SettingsConfirmationWords&) = default;
};

// "1 grant", "2 grants": the count, the noun and an "s" unless the count is 1.
inline std::string settingsCount(std::size_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// A fact without or with its action.
SettingsFactItem settingsFact(std::string id, std::string label, std::optional<std::string> value,
                              std::string emptyReason, bool mono = false,
                              std::optional<std::string> detail = std::nullopt,
                              std::optional<SettingsActionSpec> action = std::nullopt);
// The settings pages' text in this build's words (PlatformWording, view "Settings").
std::string settingsWording(std::string_view original);
// A moment in the abbreviated date and short time of the setting's locale.
std::string settingsMoment(Date date, const AccountTextSetting& setting);

// What kind of build a declared channel makes, in an owner's words: "Release" for the
// production channel, and for none or an empty one, which the program takes as production;
// "Development build" for any other.
inline constexpr std::string_view settingsBuildKindLabel = "Kind of build";
bool settingsIsRelease(const std::optional<std::string>& channel);
std::string settingsBuildKind(const std::optional<std::string>& channel);

}  // namespace quorvane
