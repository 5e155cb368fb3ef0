#include "QuorvaneWindow/workspace/SettingsWebDashboard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/UrlOpener.hpp"
#include "QuorvanePlatform/URLComponents.hpp"

namespace quorvane {
namespace settings_web_dashboard_tests {

TEST(SettingsWebDashboard, OnlySecureAddressesWithAHostAndNoCredentialsOpen) {
    const struct {
        std::string address;
        bool opens;
    } rows[] = {
        {"https://account.quorvane.com/app/account", true},
        {"https://account.quorvane.com:8443/app/user?tab=perks#top", true},
        {"http://account.quorvane.com/app/account", false},
        {"HTTPS://account.quorvane.com/app/account", false},
        {"https:///app/account", false},
        {"https:/app/account", false},
        {"https://owner@account.quorvane.com/app/account", false},
        {"https://owner:secret@account.quorvane.com/app/account", false},
        {"https://:secret@account.quorvane.com/", false},
        {"mailto:owner@example.com", false},
        {"file:///etc/passwd", false},
        {"quorvane://settings/tokens", false},
        {"https://account.quorvane.com/a b", false},
        {"", false},
    };
    desktop::RecordingUrlOpener opener;
    std::vector<std::string> expected;
    for (const auto& row : rows) {
        EXPECT_EQ(SettingsWebDashboard::open(row.address, opener), row.opens) << row.address;
        if (row.opens) {
            expected.push_back(row.address);
        }
    }
    std::vector<std::string> opened;
    for (const QUrl& url : opener.opened) {
        opened.push_back(url.toString().toStdString());
    }
    EXPECT_EQ(opened, expected);
}

TEST(SettingsWebDashboard, ASectionOpensItsPageAtTheAccountOrigin) {
    const auto origin =
        platform::URLComponents::parse("https://account.example.com:8443/ignored?q=1");
    ASSERT_TRUE(origin);
    desktop::RecordingUrlOpener opener;
    EXPECT_TRUE(SettingsWebDashboard::open(SettingsSection::security, *origin, opener));
    EXPECT_TRUE(SettingsWebDashboard::open(SettingsSection::perks, *origin, opener));
    // A workspace section has no web page; an origin that is not https gives none.
    EXPECT_FALSE(SettingsWebDashboard::open(SettingsSection::vaults, *origin, opener));
    const auto plain = platform::URLComponents::parse("http://account.example.com");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(SettingsWebDashboard::open(SettingsSection::security, *plain, opener));
    std::vector<std::string> opened;
    for (const QUrl& url : opener.opened) {
        opened.push_back(url.toString().toStdString());
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"https://account.example.com/app/security",
                                                "https://account.example.com/app/perks"}));
}

TEST(SettingsWebDashboard, TheDefaultOpenerIsTheWindowsSharedOne) {
    desktop::RecordingUrlOpener opener;
    desktop::UrlOpener::replaceShared(&opener);
    EXPECT_TRUE(SettingsWebDashboard::open("https://account.quorvane.com/app/account"));
    EXPECT_FALSE(SettingsWebDashboard::open("http://account.quorvane.com/app/account"));
    desktop::UrlOpener::replaceShared(nullptr);
    ASSERT_EQ(opener.opened.size(), 1u);
}

}  // namespace settings_web_dashboard_tests
}  // namespace quorvane
