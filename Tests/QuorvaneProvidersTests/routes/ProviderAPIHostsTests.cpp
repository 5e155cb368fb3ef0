#include <gtest/gtest.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvaneProviders/routes/ProviderAPIHosts.hpp"

namespace quorvane {
namespace provider_api_hosts_tests {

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

TEST(ProviderAPIHostsTest, AdapterRolesAreSettingsLikeTheOthers) {
    const auto defaults = ProviderAPIHosts::from(platform::BundleSettings::empty());
    ASSERT_EQ(defaults.adapters.size(), ProviderAPIHosts::adapterRoles.size());
    for (const auto& role : ProviderAPIHosts::adapterRoles) {
        EXPECT_EQ(defaults.adapter(role.key), role.defaultHost) << role.key;
    }
    const auto moved = ProviderAPIHosts::from(platform::BundleSettings::fromJSON(
        {{"QuorvaneProviderAPIHosts",
          {{"make-us2", "make.internal.example"}, {"stripe", "https://evil.example"}}}}));
    EXPECT_EQ(moved.adapter("make-us2"), "make.internal.example");
    EXPECT_EQ(moved.adapter("make-eu1"), "eu1.make.com");
    // The same host-name rule: a value that is no plain host keeps the real host.
    EXPECT_EQ(moved.adapter("stripe"), "api.stripe.com");
    // A role no adapter declared is a fault of the build, never a guess.
    EXPECT_THROW(defaults.adapter("nonexistent"), std::logic_error);
    EXPECT_EQ(ProviderAPIHosts::adapter("aws-sts"), "sts.amazonaws.com");
}

TEST(ProviderAPIHostsTest, TheBuildsOwnSettingsNameTheRealHosts) {
    EXPECT_EQ(ProviderAPIHosts::github(), "api.github.com");
    EXPECT_EQ(ProviderAPIHosts::cloudflare(), "api.cloudflare.com");
}

}  // namespace provider_api_hosts_tests
}  // namespace quorvane
