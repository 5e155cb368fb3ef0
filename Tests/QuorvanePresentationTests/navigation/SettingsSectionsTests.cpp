#include "QuorvanePresentation/navigation/SettingsSections.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvane {
namespace settings_sections_tests {

using Section = std::optional<SettingsSection>;

std::string upper(std::string_view text) {
    std::string made(text);
    for (auto& character : made) {
        if (character >= 'a' && character <= 'z') {
            character = static_cast<char>(character - 'a' + 'A');
        }
    }
    return made;
}

TEST(SettingsSections, TheCatalogInItsOrderWithItsGroups) {
    std::vector<std::string> rows;
    for (const auto section : SettingsSection::allCases()) {
        rows.push_back(std::string(rawValue(section.group())) + " " +
                       std::string(section.rawValue()) + " " + std::string(section.slug()) + " " +
                       std::string(section.title()));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "Workspace mcp mcp MCP setup",
                        "Workspace clients clients Enrolled clients",
                        "Workspace runtimeDelivery runtime-delivery Runtime delivery",
                        "Workspace vaults vaults Vaults & Keychain",
                        "Workspace appearance appearance Appearance",
                        "Account security security Security",
                        "Account tokens tokens API tokens",
                        "Account devices devices Devices & MCP clients",
                        "Account connections connections Connected providers",
                        "Account advanced advanced Advanced",
                        "User profile profile Profile",
                        "User perks perks Promotions & Referrals",
                        "User support support Support",
                    }));
    EXPECT_EQ(SettingsSection::sections(SettingsGroup::account),
              (std::vector<SettingsSection>{SettingsSection::security, SettingsSection::tokens,
                                            SettingsSection::devices, SettingsSection::connections,
                                            SettingsSection::advanced}));
    EXPECT_EQ(SettingsSection::sections(SettingsGroup::user),
              (std::vector<SettingsSection>{SettingsSection::profile, SettingsSection::perks,
                                            SettingsSection::support}));
    std::set<std::string_view> slugs;
    std::set<std::string_view> titles;
    for (const auto section : SettingsSection::allCases()) {
        EXPECT_TRUE(slugs.insert(section.slug()).second) << section.slug();
        EXPECT_TRUE(titles.insert(section.title()).second) << section.title();
        EXPECT_EQ(SettingsSection::from(section.rawValue()), section);
        EXPECT_FALSE(section.summary().empty());
    }
    EXPECT_EQ(SettingsSection(SettingsSection::connections).symbol(),
              "point.3.connected.trianglepath.dotted");
    EXPECT_EQ(SettingsSection(SettingsSection::advanced).tint(), SettingsTint::textSecondary);
    EXPECT_EQ(SettingsSection(SettingsSection::mcp).summary(),
              "How an MCP host launches Quorvane.");
    // The keychain is this build's own, held by the broker service.
    EXPECT_EQ(SettingsSection(SettingsSection::vaults).summary(),
              "Where this computer keeps your vaults, and who holds the encrypted local keychain.");
    EXPECT_EQ(SettingsSection(SettingsSection::connections).summary(),
              "What this computer reports as connected. The report carries a provider name, your "
              "label, a short principal hint and a verification time \u2014 never a credential, a "
              "keychain reference or a resource identifier.");
}

TEST(SettingsRoute, NamesResolveBySlugAliasOrTitleInAnyCase) {
    for (const auto section : SettingsSection::allCases()) {
        SCOPED_TRACE(section.rawValue());
        EXPECT_EQ(SettingsRoute::section(section.slug()), section);
        EXPECT_EQ(SettingsRoute::section(section.title()), section);
        EXPECT_EQ(SettingsRoute::section("  " + upper(section.title()) + "  "), section);
    }
    struct Case {
        std::optional<std::string> name;
        Section section;
    };
    const Case cases[] = {
        {"referrals", SettingsSection::perks},
        {"Promotions", SettingsSection::perks},
        {"setup", SettingsSection::devices},
        {"providers", SettingsSection::connections},
        {"ACCOUNT", SettingsSection::security},
        {"enrolled clients", SettingsSection::clients},
        {"Api Tokens", SettingsSection::tokens},
        {"MCP Setup", SettingsSection::mcp},
        {"\n\ttokens \n", SettingsSection::tokens},
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"unknown", std::nullopt},
        {"../advanced", std::nullopt},
        {"perks?x=1", std::nullopt},
        {"tokens/", std::nullopt},
        {"runtimeDelivery", std::nullopt},
        {"api  tokens", std::nullopt},
        {"token", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.value_or("(no name)"));
        EXPECT_EQ(SettingsRoute::section(c.name ? std::optional<std::string_view>(*c.name)
                                                : std::nullopt),
                  c.section);
    }
}

TEST(SettingsRoute, SettingsLinksNameOneSection) {
    for (const auto section : SettingsSection::allCases()) {
        EXPECT_EQ(
            SettingsRoute::sectionForLink("quorvane://settings/" + std::string(section.slug())),
            section);
    }
    struct Case {
        std::string link;
        Section section;
    };
    const Case cases[] = {
        {"QUORVANE://SETTINGS/tokens", SettingsSection::tokens},
        {"quorvane://settings/tokens/", SettingsSection::tokens},
        {"quorvane://settings//tokens", SettingsSection::tokens},
        {"quorvane://settings/API%20tokens", SettingsSection::tokens},
        {"quorvane://settings/Referrals", SettingsSection::perks},
        {"quorvane://settings", std::nullopt},
        {"quorvane://settings/", std::nullopt},
        {"quorvane://settings/tokens/extra", std::nullopt},
        {"quorvane://settings/tokens?next=https://evil.example", std::nullopt},
        {"quorvane://settings/tokens#top", std::nullopt},
        {"quorvane://owner:secret@settings/tokens", std::nullopt},
        {"quorvane://owner@settings/tokens", std::nullopt},
        {"https://settings/tokens", std::nullopt},
        {"quorvane://vault/tokens", std::nullopt},
        {"quorvane:settings/tokens", std::nullopt},
        {"quorvane://settings/..%2Fadvanced", std::nullopt},
        {"quorvane://settings/runtimeDelivery", std::nullopt},
        {"not a link", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(SettingsRoute::sectionForLink(c.link), c.section);
    }
}

TEST(SettingsRoute, OnlyAccountAndUserSectionsHaveAPageOnTheSecureOrigin) {
    const auto origin = [](std::string_view text) { return *platform::URLComponents::parse(text); };
    for (const auto section : SettingsSection::allCases()) {
        SCOPED_TRACE(section.rawValue());
        const auto page = SettingsRoute::webURL(section, origin("https://account.example.com"));
        if (section.group() == SettingsGroup::workspace) {
            EXPECT_FALSE(page);
        } else {
            ASSERT_TRUE(page);
            EXPECT_EQ(page->string(),
                      "https://account.example.com/app/" + std::string(section.slug()));
        }
        // Only the host is carried over.
        const auto carried = SettingsRoute::webURL(
            section, origin("https://owner:pw@account.example.com:8443/base/?q=1#f"));
        EXPECT_EQ(carried ? std::optional(carried->string()) : std::nullopt,
                  page ? std::optional(page->string()) : std::nullopt);
        for (const auto* refused :
             {"http://account.example.com", "HTTPS://account.example.com", "https:///app",
              "https:account.example.com", "mailto:owner@example.com"}) {
            EXPECT_FALSE(SettingsRoute::webURL(section, origin(refused))) << refused;
        }
    }
}

}  // namespace settings_sections_tests
}  // namespace quorvane
