/*
 * Checks how a project summary becomes the text, chips and spoken label of its card. Two helpers
 * build environment summaries with fixed ids; one test compares whole chips for combinations of
 * kind and production, the other builds a full card and a bare one. Expected strings are literal,
 * so separators, plurals and full stops are all part of what is checked.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QuorvanePresentation/content/projects/ProjectCardContent.hpp"

namespace quorvane {
namespace project_card_content_tests {

using platform::UUID;

// Only the last byte varies, so equal arguments give equal ids and an expected chip can rebuild
// the id of its environment.
UUID uuid(std::uint8_t last) {
    return UUID(UUID::ByteArray{0x20, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, last});
}

// Only a local environment gets a root path; a cloud one carries none. The production flag is
// passed in directly, not worked out from the name.
EnvironmentSummary environment(std::uint8_t n, std::string name, EnvironmentKind kind,
                               bool production, std::int64_t bindings) {
    return EnvironmentSummary(uuid(n), uuid(0xF0), std::move(name), kind,
                              kind == EnvironmentKind::local
                                  ? std::optional<std::string>("/home/owner/site")
                                  : std::nullopt,
                              production, bindings, {}, 0, 0);
}

// Each environment's chip: its name and binding count, its colour and symbol by kind and
// production, and the sentence a screen reader hears instead.
TEST(ProjectCardContent, EnvironmentChipsSayNameKindProductionAndBindings) {
    // The expected value is a whole chip, so one comparison covers id, text, tint, symbol and
    // spoken sentence.
    struct Case {
        EnvironmentSummary environment;
        FlowChipItem chip;
    };
    // Production outranks kind for tint and symbol: Edge is local yet shows the danger triangle,
    // not the folder. The spoken sentence still names the kind, then adds production. Counts of 0
    // and 2 take the plural, 1 the singular.
    const std::vector<Case> cases = {
        {environment(1, "Dev", EnvironmentKind::cloud, false, 1),
         {uuid(1).toString(), "Dev \u00B7 1", FlowChipItem::Tint::neutral, "cloud",
          "Dev, cloud, 1 binding"}},
        {environment(2, "Laptop", EnvironmentKind::local, false, 0),
         {uuid(2).toString(), "Laptop \u00B7 0", FlowChipItem::Tint::neutral, "folder",
          "Laptop, local, 0 bindings"}},
        {environment(3, "Production", EnvironmentKind::cloud, true, 2),
         {uuid(3).toString(), "Production \u00B7 2", FlowChipItem::Tint::danger,
          "exclamationmark.triangle.fill", "Production, cloud, production, 2 bindings"}},
        {environment(4, "Edge", EnvironmentKind::local, true, 1),
         {uuid(4).toString(), "Edge \u00B7 1", FlowChipItem::Tint::danger,
          "exclamationmark.triangle.fill", "Edge, local, production, 1 binding"}},
    };
    for (const Case& c : cases) {
        // Names the environment in a failure message, since all cases share one assertion.
        SCOPED_TRACE(c.environment.name);
        EXPECT_EQ(ProjectCardContent::environmentChip(c.environment), c.chip);
    }
}

TEST(ProjectCardContent, TheCardSaysFolderStatusProvidersAndProduction) {
    ProjectSummary shop;
    shop.id = uuid(0x10);
    shop.name = "Shop";
    shop.folder = "/home/owner/shop";
    shop.environments = {environment(1, "Dev", EnvironmentKind::cloud, false, 1),
                         environment(3, "Prod", EnvironmentKind::cloud, true, 2)};
    // Written by hand as the sum of the two environments' counts, 1 + 2; keep it in step when
    // changing them, because the status text below expects 3.
    shop.bindingCount = 3;
    shop.providers = {Provider::github, Provider::cloudflare};

    const ProjectCardContent card = ProjectCardContent::of(shop);
    EXPECT_EQ(card.name, "Shop");
    EXPECT_EQ(card.folderLine, "/home/owner/shop");
    EXPECT_TRUE(card.hasProductionEnvironment);
    EXPECT_EQ(card.environments.size(), 2u);
    EXPECT_EQ(card.environments[1].text, "Prod \u00B7 2");
    EXPECT_EQ(card.status, "3 bindings across 2 environments");
    EXPECT_EQ(card.providersLine, "Providers: GitHub, Cloudflare");
    // Name, folder line and status are joined by commas and closed with a full stop; the
    // production sentence follows only when such an environment exists.
    EXPECT_EQ(card.accessibilityLabel,
              "Shop, /home/owner/shop, 3 bindings across 2 environments. Has a production "
              "environment.");

    // No folder, no environment, no provider: the fixed words stand in, and nothing is
    // said of production.
    ProjectSummary bare;
    bare.id = uuid(0x11);
    bare.name = "Scratch";
    const ProjectCardContent empty = ProjectCardContent::of(bare);
    EXPECT_EQ(empty.folderLine, "No local folder");
    EXPECT_TRUE(empty.environments.empty());
    EXPECT_EQ(empty.status, "Needs an environment");
    // Without providers the line is absent altogether, not a "Providers:" heading with nothing
    // after it.
    EXPECT_FALSE(empty.providersLine);
    EXPECT_FALSE(empty.hasProductionEnvironment);
    EXPECT_EQ(empty.accessibilityLabel, "Scratch, No local folder, Needs an environment.");
}

}  // namespace project_card_content_tests
}  // namespace quorvane
