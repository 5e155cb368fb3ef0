#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvanePlatform/URLComponents.hpp"

namespace quorvane {

// The three groups of the settings window's sidebar, in sidebar order. The raw value is
// also the group's display name.
enum class SettingsGroup : std::uint8_t { workspace, account, user };
inline constexpr std::array<SettingsGroup, 3> allSettingsGroups = {
    SettingsGroup::workspace, SettingsGroup::account, SettingsGroup::user};
std::string_view rawValue(SettingsGroup group) noexcept;

// The view kit's colour token a section's tile is drawn in; the kit maps each to its
// colour (`success`, `info`, `warning`, `textSecondary`, and the category colours).
enum class SettingsTint : std::uint8_t {
    success,
    info,
    warning,
    textSecondary,
    cyan,
    rose,
    blue,
    lime,
    violet,
};

// One section of the settings window. The declaration order is the catalog's: the
// sidebar's rows and the order in which names are tried. The raw value is the code's name
// for a section, the slug its name in deep links and on the account's web dashboard
// (they differ for runtime delivery alone).
struct SettingsSection {
    enum Value : std::uint8_t {
        mcp,
        clients,
        runtimeDelivery,
        vaults,
        appearance,
        security,
        tokens,
        devices,
        connections,
        advanced,
        profile,
        perks,
        support,
    };
    static constexpr std::size_t caseCount = 13;

    constexpr SettingsSection() noexcept = default;
    constexpr SettingsSection(Value value) noexcept : value_(value) {}
    constexpr operator Value() const noexcept { return value_; }

    std::string_view rawValue() const noexcept;
    std::string_view id() const noexcept { return rawValue(); }
    // Lower case, unique, the web dashboard's own.
    std::string_view slug() const noexcept;
    // Unique.
    std::string_view title() const noexcept;
    // Shown by the heading's help button and read out with the sidebar row.
    std::string_view summary() const noexcept;
    // The symbol name drawn on the section's tile.
    std::string_view symbol() const noexcept;
    SettingsTint tint() const noexcept;
    SettingsGroup group() const noexcept;

    static const std::array<SettingsSection, caseCount>& allCases() noexcept;
    // The sections of `group`, in catalog order.
    static std::vector<SettingsSection> sections(SettingsGroup group);
    // Exact match against the raw values.
    static std::optional<SettingsSection> from(std::string_view rawValue) noexcept;

  private:
    Value value_ = mcp;
};

// Turns what names a section from outside into one: a name a person or a development
// switch gives, a quorvane://settings/<slug> link, and the other way, the section's page on
// the account's web dashboard. Every refusal is an absent answer. Pure.
struct SettingsRoute {
    SettingsRoute() = delete;

    // The dashboard's other page names and the titles tools pass by name; lower case,
    // without blanks around them.
    static const std::vector<std::pair<std::string, SettingsSection>>& aliases();

    // Trimmed and lower-cased, then the first slug equal to it, an alias, or the first
    // title equal to it lower-cased; exact comparisons, so a path, a query or a slash
    // after the name matches nothing.
    static std::optional<SettingsSection> section(std::optional<std::string_view> name);
    // A quorvane://settings/<name> link (scheme and host in any case) with exactly one
    // non-empty path segment, resolved as a name; none with a query, a fragment or user
    // information.
    static std::optional<SettingsSection> section(const platform::URLComponents& link);
    // The same for a link's text; none when it is not a URL.
    static std::optional<SettingsSection> sectionForLink(std::string_view link);

    // https://<origin's host>/app/<slug> for the Account and User sections, with nothing
    // else of the origin; none for a Workspace section and for an origin without a host or
    // whose scheme is not exactly "https".
    static std::optional<platform::URLComponents> webURL(SettingsSection section,
                                                         const platform::URLComponents& origin);
};

}  // namespace quorvane
