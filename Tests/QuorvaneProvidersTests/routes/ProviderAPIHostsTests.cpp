#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvaneProviders/routes/ProviderAPIHosts.hpp"

namespace quorvane {
namespace {

TEST(ProviderAPIHostsTest, SettingsMoveAHostAndNothingElse) {
    const auto defaults = ProviderAPIHosts::from(platform::BundleSettings::empty());
    EXPECT_EQ(defaults.openAI, "api.openai.com");
    EXPECT_EQ(defaults.cloudflare, "api.cloudflare.com");
    EXPECT_EQ(defaults.vercel, "api.vercel.com");
    EXPECT_EQ(defaults.github, "api.github.com");

    const auto moved = ProviderAPIHosts::from(platform::BundleSettings::fromJSON(
        {{"QuorvaneProviderAPIHosts", {{"github", "github.internal.example"}}}}));
    EXPECT_EQ(moved.github, "github.internal.example");
    EXPECT_EQ(moved.vercel, "api.vercel.com");

    // Anything but a plain host name keeps the real host: no port, path, user or scheme
    // can ride in on a setting.
    for (const char* refused : {"api.github.com:8443", "api.github.com/evil", "user@host",
                                "https://host", "UPPER.example", "", ".leading", "a..b",
                                "space host"}) {
        SCOPED_TRACE(refused);
        const auto kept = ProviderAPIHosts::from(platform::BundleSettings::fromJSON(
            {{"QuorvaneProviderAPIHosts", {{"github", refused}}}}));
        EXPECT_EQ(kept.github, "api.github.com");
    }
    const auto wrongShape = ProviderAPIHosts::from(
        platform::BundleSettings::fromJSON({{"QuorvaneProviderAPIHosts", "api.example"}}));
    EXPECT_EQ(wrongShape.openAI, "api.openai.com");
}

TEST(ProviderAPIHostsTest, TheBuildsOwnSettingsNameTheRealHosts) {
    EXPECT_EQ(ProviderAPIHosts::github(), "api.github.com");
    EXPECT_EQ(ProviderAPIHosts::cloudflare(), "api.cloudflare.com");
}

}  // namespace
}  // namespace quorvane
