/*
 * Keeps the fixed catalog of settings sections in one compile-time table and resolves names, links
 * and dashboard pages against it. The SettingsSection accessors find their row through rowOf,
 * which uses the enumerator's number as an index, so the enum, the table and allCases must share
 * one order. A link's text goes from sectionForLink to the URLComponents overload of section, and
 * its single path segment then goes to the name overload, which tries slugs, aliases and titles in
 * turn. webURL runs the other way, from a section to a web page.
 */
#include "QuorvanePresentation/navigation/SettingsSections.hpp"

#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"

namespace quorvane {

namespace {

// The rows fill these fields by position, and the first three are all string views, so a swap
// would compile. The views refer to string literals, which last for the whole program, so
// accessors can hand them out without an owner.
struct SectionRow {
    std::string_view rawValue;
    std::string_view slug;
    std::string_view title;
    SettingsGroup group;
    std::string_view symbol;
    SettingsTint tint;
    std::string_view summary;
};

// In SettingsSection's declaration order.
constexpr std::array<SectionRow, SettingsSection::caseCount> rows = {{
    {"mcp", "mcp", "MCP setup", SettingsGroup::workspace, "terminal", SettingsTint::success,
     "How an MCP host launches Quorvane."},
    {"clients", "clients", "Enrolled clients", SettingsGroup::workspace, "person.badge.key",
     SettingsTint::info,
     "Which agents are named in an approval prompt, and which may act without one."},
    {"runtimeDelivery", "runtime-delivery", "Runtime delivery", SettingsGroup::workspace,
     "bolt.horizontal", SettingsTint::warning,
     "Which variables a local command may be given at runtime, and what that costs."},
    {"vaults", "vaults", "Vaults & Keychain", SettingsGroup::workspace, "lock.square.stack",
     SettingsTint::cyan, "Where this Mac keeps your vaults, and who holds the Keychain."},
    {"appearance", "appearance", "Appearance", SettingsGroup::workspace, "paintpalette",
     SettingsTint::rose, "How Quorvane looks on this computer."},
    {"security", "security", "Security", SettingsGroup::account, "lock.shield", SettingsTint::blue,
     "Sign-in method, two-factor authentication and session control for this account. This "
     "computer's own device session is below."},
    {"tokens", "tokens", "API tokens", SettingsGroup::account, "key.horizontal", SettingsTint::lime,
     "Personal tokens for scripting against your Quorvane account. A token authenticates the "
     "account API only \u2014 it can never read, write or proxy a credential, because this "
     "service holds none."},
    {"devices", "devices", "Devices & MCP clients", SettingsGroup::account, "laptopcomputer",
     SettingsTint::info,
     "Every computer that completed the device link for this account, and how an MCP client "
     "reaches this one."},
    {"connections", "connections", "Connected providers", SettingsGroup::account,
     "point.3.connected.trianglepath.dotted", SettingsTint::cyan,
     "What this Mac reports as connected. The report carries a provider name, your label, a "
     "short principal hint and a verification time \u2014 never a credential, a Keychain "
     "reference or a resource identifier."},
    {"advanced", "advanced", "Advanced", SettingsGroup::account, "slider.horizontal.3",
     SettingsTint::textSecondary, "Export what the hosted account holds about you, or delete it."},
    {"profile", "profile", "Profile", SettingsGroup::user, "person.crop.circle",
     SettingsTint::violet, "What this hosted account knows about you."},
    {"perks", "perks", "Promotions & Referrals", SettingsGroup::user, "gift", SettingsTint::rose,
     "Your referral link, and offers from partners."},
    {"support", "support", "Support", SettingsGroup::user, "lifepreserver", SettingsTint::blue,
     "How to reach us, and what we can and cannot see."},
}};

// runtimeDelivery, for instance, has the value 2 and reads the third row. The index is not
// checked, so the section must hold one of the declared enumerators.
const SectionRow& rowOf(SettingsSection section) noexcept {
    return rows[static_cast<std::size_t>(static_cast<SettingsSection::Value>(section))];
}

}  // namespace

std::string_view rawValue(SettingsGroup group) noexcept {
    switch (group) {
        case SettingsGroup::workspace:
            return "Workspace";
        case SettingsGroup::account:
            return "Account";
        case SettingsGroup::user:
            return "User";
    }
    // Reached only for a value outside the three enumerators.
    return "Workspace";
}

std::string_view SettingsSection::rawValue() const noexcept {
    return rowOf(*this).rawValue;
}

std::string_view SettingsSection::slug() const noexcept {
    return rowOf(*this).slug;
}

std::string_view SettingsSection::title() const noexcept {
    return rowOf(*this).title;
}

std::string_view SettingsSection::summary() const noexcept {
    // Unlike the other accessors, this passes the row's text through PlatformWording, so the
    // table's sentence is not necessarily the one shown.
    return PlatformWording::text("Settings", rowOf(*this).summary);
}

std::string_view SettingsSection::symbol() const noexcept {
    return rowOf(*this).symbol;
}

SettingsTint SettingsSection::tint() const noexcept {
    return rowOf(*this).tint;
}

SettingsGroup SettingsSection::group() const noexcept {
    return rowOf(*this).group;
}

const std::array<SettingsSection, SettingsSection::caseCount>&
SettingsSection::allCases() noexcept {
    // Must list every section in declaration order. Leaving one out would still compile: the last
    // element would be default-constructed and `mcp` would appear twice.
    static constexpr std::array<SettingsSection, caseCount> cases = {
        mcp,     clients,     runtimeDelivery, vaults,  appearance, security, tokens,
        devices, connections, advanced,        profile, perks,      support};
    return cases;
}

std::vector<SettingsSection> SettingsSection::sections(SettingsGroup group) {
    std::vector<SettingsSection> found;
    // Scanning allCases keeps catalog order within the group: `user` gives profile, perks,
    // support.
    for (const auto section : allCases()) {
        if (section.group() == group) {
            found.push_back(section);
        }
    }
    return found;
}

// Case-sensitive and limited to raw values: "runtimeDelivery" is found, while the slug
// "runtime-delivery" is not. Slugs are resolved by SettingsRoute::section.
std::optional<SettingsSection> SettingsSection::from(std::string_view rawValue) noexcept {
    for (const auto section : allCases()) {
        if (section.rawValue() == rawValue) {
            return section;
        }
    }
    return std::nullopt;
}

const std::vector<std::pair<std::string, SettingsSection>>& SettingsRoute::aliases() {
    // Built once; a function-local static is safe under concurrent first use.
    static const std::vector<std::pair<std::string, SettingsSection>> table = {
        {"referrals", SettingsSection::perks},
        {"promotions", SettingsSection::perks},
        {"setup", SettingsSection::devices},
        {"providers", SettingsSection::connections},
        {"account", SettingsSection::security},
        {"mcp setup", SettingsSection::mcp},
        {"enrolled clients", SettingsSection::clients},
        {"api tokens", SettingsSection::tokens},
    };
    return table;
}

std::optional<SettingsSection> SettingsRoute::section(std::optional<std::string_view> name) {
    if (!name) {
        return std::nullopt;
    }
    const auto normalised = platform::text::lowercased(platform::text::trimmed(*name));
    // Blank input ends here, as an absent name does above.
    if (normalised.empty()) {
        return std::nullopt;
    }
    // Slugs come first, so an alias spelled like a slug would have no effect.
    for (const auto section : SettingsSection::allCases()) {
        if (section.slug() == normalised) {
            return section;
        }
    }
    // " Referrals " is normalised to "referrals", matches no slug, and is found here as perks.
    for (const auto& [alias, section] : aliases()) {
        if (alias == normalised) {
            return section;
        }
    }
    // Titles are lower-cased for the comparison because the name already is. "Vaults & Keychain"
    // is one that is found only in this pass.
    for (const auto section : SettingsSection::allCases()) {
        if (platform::text::lowercased(section.title()) == normalised) {
            return section;
        }
    }
    return std::nullopt;
}

std::optional<SettingsSection> SettingsRoute::section(const platform::URLComponents& link) {
    // The scheme and host are checked before the path is looked at, so a link to any other host is
    // refused even if its path names a section.
    if (link.scheme.empty() || platform::text::lowercased(link.scheme) != "quorvane") {
        return std::nullopt;
    }
    if (!link.host || platform::text::lowercased(*link.host) != "settings") {
        return std::nullopt;
    }
    if (link.percentEncodedQuery || link.fragment || link.user || link.password) {
        return std::nullopt;
    }
    const auto path = link.path();
    if (!path) {
        return std::nullopt;
    }
    // The segments are views into `path`, which has to outlive them. It does, as it lives until
    // the function returns.
    std::vector<std::string_view> segments;
    std::string_view rest = *path;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        // Without a further slash, find gives npos and substr takes all that remains. The update
        // at the end of the loop then empties `rest`, which stops it.
        const auto segment = rest.substr(0, slash);
        if (!segment.empty()) {
            segments.push_back(segment);
        }
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    // Empty segments were dropped, so "/mcp", "/mcp/" and "//mcp" all count as one, while "/" has
    // none and "/mcp/x" has two, and both of those are refused.
    if (segments.size() != 1) {
        return std::nullopt;
    }
    return section(segments.front());
}

std::optional<SettingsSection> SettingsRoute::sectionForLink(std::string_view link) {
    const auto parsed = platform::URLComponents::parse(link);
    // Text that does not parse gives the same absent answer as a link that names no section.
    return parsed ? section(*parsed) : std::nullopt;
}

std::optional<platform::URLComponents> SettingsRoute::webURL(
    SettingsSection section, const platform::URLComponents& origin) {
    // Workspace sections are turned away before the origin is examined, so they have no web page
    // whatever the origin is.
    if (section.group() == SettingsGroup::workspace) {
        return std::nullopt;
    }
    if (!origin.host || origin.host->empty() || origin.scheme != "https") {
        return std::nullopt;
    }
    // Uses the slug and not the raw value: security becomes "/app/security".
    const std::string path = "/app/" + std::string(section.slug());
    platform::URLComponents page;
    page.scheme = "https";
    page.host = origin.host;
    page.percentEncodedPath = platform::URLComponents::percentEncodedPathOf(path);
    // Built from parts, then checked as a URL read back from its text would be.
    const auto built = platform::URLComponents::parse(page.string());
    // A host containing, say, a slash could read back as a different host and path, and the
    // comparisons turn that into no answer. An absent path also compares unequal to `path` and is
    // refused.
    if (!built || built->scheme != "https" || built->host != origin.host || built->path() != path ||
        built->percentEncodedQuery || built->fragment) {
        return std::nullopt;
    }
    // Returns the components that were read back and checked, not the hand-built `page`.
    return built;
}

}  // namespace quorvane
