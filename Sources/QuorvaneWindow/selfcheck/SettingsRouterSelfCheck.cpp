// The settings catalog and every way of reaching a section: the groups and their order,
// the slugs and titles the account's web pages use, summaries and glyphs, lookups by
// slug, title, alias and free text, quorvane://settings/<slug> links, and the links from
// the Account and User sections to their web pages.
#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"
#include "QuorvaneWindow/selfcheck/SelfCheckText.hpp"
#include "QuorvanePlatform/URLComponents.hpp"
#include "QuorvanePresentation/navigation/SettingsSections.hpp"

namespace quorvane {

namespace {

using namespace selfcheck_text;

constexpr std::string_view routerSuite = "settings section router";
// Any fixed host: the checks compare only against the origin they pass in.
constexpr std::string_view webHost = "account.example.test";

std::vector<std::string> sectionSlugs(const std::vector<SettingsSection>& sections) {
    std::vector<std::string> out;
    for (const SettingsSection section : sections) {
        out.emplace_back(section.slug());
    }
    return out;
}

std::vector<std::string> sectionTitles(const std::vector<SettingsSection>& sections) {
    std::vector<std::string> out;
    for (const SettingsSection section : sections) {
        out.emplace_back(section.title());
    }
    return out;
}



// The section's page on the web dashboard: none for a Workspace section.
std::optional<std::string> webSlug(SettingsSection section) {
    if (section.group() == SettingsGroup::workspace) {
        return std::nullopt;
    }
    return std::string(section.slug());
}

platform::URLComponents settingsURL(std::string_view text) {
    std::optional<platform::URLComponents> parsed = platform::URLComponents::parse(text);
    AppSelfTests::require(parsed.has_value(), routerSuite, std::string(text) + " is not a URL");
    return *parsed;
}

}  // namespace

void AppSelfTests::sectionRouterContracts() {
    std::vector<std::string> groups;
    for (const SettingsGroup group : allSettingsGroups) {
        groups.emplace_back(rawValue(group));
    }
    check(groups == std::vector<std::string>{"Workspace", "Account", "User"}, routerSuite,
           "the group order is not Workspace, Account, User");

    const std::vector<SettingsSection> account = SettingsSection::sections(SettingsGroup::account);
    const std::vector<SettingsSection> user = SettingsSection::sections(SettingsGroup::user);
    const std::vector<SettingsSection> workspace =
        SettingsSection::sections(SettingsGroup::workspace);
    check(sectionSlugs(account) ==
               std::vector<std::string>{"security", "tokens", "devices", "connections", "advanced"},
           routerSuite, "the Account group's slugs differ from the web's");
    check(sectionTitles(account) == std::vector<std::string>{"Security", "API tokens",
                                                       "Devices & MCP clients",
                                                       "Connected providers", "Advanced"},
           routerSuite, "the Account group's names or order differ from the web's");
    check(sectionSlugs(user) == std::vector<std::string>{"profile", "perks", "support"}, routerSuite,
           "the User group's slugs differ from the web's");
    check(sectionTitles(user) ==
               std::vector<std::string>{"Profile", "Promotions & Referrals", "Support"},
           routerSuite, "the User group's names or order differ from the web's");
    check(sectionTitles(workspace) == std::vector<std::string>{"MCP setup", "Enrolled clients",
                                                         "Runtime delivery",
                                                         "Vaults & Keychain", "Appearance"},
           routerSuite, "the Workspace group's names or order differ from D29");
    check(std::none_of(workspace.begin(), workspace.end(),
                        [](SettingsSection section) { return webSlug(section).has_value(); }),
           routerSuite, "a Workspace section claims a web page it does not have");
    std::vector<SettingsSection> remote = account;
    remote.insert(remote.end(), user.begin(), user.end());
    check(std::all_of(remote.begin(), remote.end(),
                       [](SettingsSection section) {
                           return webSlug(section) == std::string(section.slug());
                       }),
           routerSuite, "an Account or User section's web slug differs from its own");

    const auto& all = SettingsSection::allCases();
    std::set<std::string> slugSet;
    std::set<std::string> titleSet;
    for (const SettingsSection section : all) {
        slugSet.emplace(section.slug());
        titleSet.emplace(section.title());
    }
    check(slugSet.size() == all.size(), routerSuite, "two sections share a slug");
    check(titleSet.size() == all.size(), routerSuite, "two sections share a title");

    for (const SettingsSection section : all) {
        const std::string slug(section.slug());
        const std::string title(section.title());
        const std::string_view summary = section.summary();
        check(!summary.empty() && summary.back() == '.', routerSuite,
               slug + " has no one-sentence summary");
        check(!section.symbol().empty(), routerSuite, slug + " has no glyph");
        check(slug == lower(slug), routerSuite, slug + " is not a lower-case slug");
        check(SettingsRoute::section(std::string_view(slug)) == section, routerSuite,
               slug + " does not resolve to itself");
        check(SettingsRoute::section(std::string_view(title)) == section, routerSuite,
               title + " does not resolve by name");
        const std::string padded = "  " + upper(title) + "  ";
        check(SettingsRoute::section(std::string_view(padded)) == section, routerSuite,
               title + " does not resolve case- and space-insensitively");
    }

    const auto resolves = [](std::string_view name, SettingsSection section) {
        return SettingsRoute::section(name) == section;
    };
    check(resolves("referrals", SettingsSection::perks), routerSuite,
           "the web's /app/referrals alias does not resolve");
    check(resolves("promotions", SettingsSection::perks), routerSuite,
           "the web's /app/promotions alias does not resolve");
    check(resolves("setup", SettingsSection::devices), routerSuite,
           "the web's /app/setup alias does not resolve");
    check(resolves("MCP setup", SettingsSection::mcp), routerSuite,
           "the capture pack's QUORVANE_OPEN_SETTINGS=MCP setup no longer resolves");
    check(resolves("Enrolled clients", SettingsSection::clients), routerSuite,
           "the capture pack's QUORVANE_OPEN_SETTINGS=Enrolled clients no longer resolves");
    for (const std::string_view text : {"", "   ", "../advanced", "perks?x=1", "unknown"}) {
        check(!SettingsRoute::section(text).has_value(), routerSuite,
               "\"" + std::string(text) + "\" resolved to a section");
    }

    for (const SettingsSection section : all) {
        const std::string link = "quorvane://settings/" + std::string(section.slug());
        check(SettingsRoute::section(settingsURL(link)) == section, routerSuite, link + " did not resolve");
    }
    check(SettingsRoute::section(settingsURL("QUORVANE://SETTINGS/tokens")) == SettingsSection::tokens,
           routerSuite, "the scheme and host are not case-insensitive");
    for (const std::string_view link :
         {"https://settings/tokens", "quorvane://vault/tokens", "quorvane://settings",
          "quorvane://settings/tokens/extra",
          "quorvane://settings/tokens?next=https://attacker.example/",
          "quorvane://settings/tokens#fragment", "quorvane://user:secret@settings/tokens"}) {
        check(!SettingsRoute::section(settingsURL(link)).has_value(), routerSuite,
               std::string(link) + " resolved to a section");
    }

    const platform::URLComponents https = settingsURL("https://" + std::string(webHost));
    const platform::URLComponents http = settingsURL("http://" + std::string(webHost));
    for (const SettingsSection section : remote) {
        const std::string slug(section.slug());
        const std::optional<platform::URLComponents> page = SettingsRoute::webURL(section, https);
        check(page && page->string() == "https://" + std::string(webHost) + "/app/" + slug, routerSuite,
               slug + " did not build its /app page");
    }
    for (const SettingsSection section : workspace) {
        check(!SettingsRoute::webURL(section, https).has_value(), routerSuite,
               std::string(section.slug()) + " built a web page it does not have");
    }
    check(!SettingsRoute::webURL(SettingsSection::tokens, http).has_value(), routerSuite,
           "a non-https origin built a link");
}

}  // namespace quorvane
