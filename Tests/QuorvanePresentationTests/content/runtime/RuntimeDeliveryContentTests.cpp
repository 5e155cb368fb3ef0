/*
 * Checks the texts, flags and shell command that RuntimeDeliveryContent::of builds from a project,
 * an environment and a metadata document. Each of the first three tests fills a Fixture, asks it
 * for content and compares the finished strings, so a change of wording or ordering shows up here.
 * The last test needs no fixture, since it calls the static helpers that judge a typed variable
 * name and label the expander. Ids are random on every run, so expected commands are assembled
 * from the ids in the fixture and not from literals.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvanePresentation/content/runtime/RuntimeDeliveryContent.hpp"

namespace quorvane {
namespace runtime_delivery_content_tests {

// Holds the three inputs of the content together. Tests change the document first and call
// content() afterwards, because each call computes a new result from the members as they stand at
// that moment.
struct Fixture {
    Project project;
    Environment environment;
    QuorvaneMetadata document;

    Fixture(std::string name, EnvironmentSensitivity sensitivity) {
        project.id = UUID::random();
        project.name = "Shop";
        environment.id = UUID::random();
        // Ties the environment to the project above, so the default fixture is a consistent pair
        // and a test has to pass other ids to authorize() to create a mismatch.
        environment.projectID = project.id;
        environment.name = std::move(name);
        environment.sensitivity = sensitivity;
    }
    // The reference points into the vector and is invalidated when a later push_back reallocates
    // it. Callers therefore copy the id straight away and do not keep the reference.
    VaultItem& item(std::string label) {
        VaultItem added;
        added.id = UUID::random();
        added.label = std::move(label);
        document.vaultItems.push_back(added);
        return document.vaultItems.back();
    }
    // Takes all three ids from the caller and checks none of them, which lets a test record an
    // authorization for an absent item, another environment or another project.
    void authorize(const std::string& name, const UUID& item, const UUID& project,
                   const UUID& environment) {
        RuntimeInjectionAuthorization authorization;
        authorization.id = UUID::random();
        authorization.vaultItemID = item;
        authorization.projectID = project;
        authorization.environmentID = environment;
        authorization.variableName = name;
        document.runtimeInjectionAuthorizations.push_back(authorization);
    }
    RuntimeDeliveryContent content(std::string_view executable = "/opt/quorvane/bin/quorvane") {
        return RuntimeDeliveryContent::of(project, environment, document, executable);
    }
};

TEST(RuntimeDeliveryContent, ANameAloneMakesAnEnvironmentProductionAndSaysSo) {
    // The stored sensitivity is staging, so only the name can make this production. The spaces
    // around it show that the name is trimmed before the comparison, and the note below quotes it
    // without them.
    Fixture named(" Production ", EnvironmentSensitivity::staging);
    const auto content = named.content();
    EXPECT_TRUE(content.isProduction);
    EXPECT_EQ(content.sensitivityChip, "Production");
    EXPECT_EQ(content.sensitivity, EnvironmentSensitivity::staging);
    EXPECT_EQ(content.productionLine, RuntimeDeliveryCopy::productionWarning());
    EXPECT_EQ(content.namedProductionNote,
              "This environment is treated as production because it is named \"Production\", "
              "whatever the stored sensitivity says. An older record cannot quietly lose the "
              "warning.");

    // The reverse case: the sensitivity decides and the name says nothing, so the note about the
    // name must be absent.
    Fixture stored("live", EnvironmentSensitivity::production);
    EXPECT_TRUE(stored.content().isProduction);
    EXPECT_EQ(stored.content().namedProductionNote, std::nullopt);

    // The short form "prod" does not count as the name "Production", so a development sensitivity
    // keeps the standard chip and no warning line appears.
    Fixture prod("prod", EnvironmentSensitivity::development);
    EXPECT_EQ(prod.content().sensitivityChip, "Standard");
    EXPECT_EQ(prod.content().productionLine, std::nullopt);
}

TEST(RuntimeDeliveryContent, OnlyThisEnvironmentsVariablesAreListedInNameOrder) {
    Fixture fixture("staging", EnvironmentSensitivity::staging);
    const UUID db = fixture.item("Database").id;
    const UUID key = fixture.item("OpenAI").id;
    fixture.authorize("DB_URL", db, fixture.project.id, fixture.environment.id);
    fixture.authorize("api_key", key, fixture.project.id, fixture.environment.id);
    // No vault item has this random id. The row must still be listed, with a placeholder in place
    // of the label, and it still counts towards the three variables.
    fixture.authorize("API_KEY", UUID::random(), fixture.project.id, fixture.environment.id);
    // This and the next authorization each differ from the fixture in exactly one id, which proves
    // that project and environment must both match.
    fixture.authorize("OTHER_ENV", db, fixture.project.id, UUID::random());
    fixture.authorize("OTHER_PROJECT", db, UUID::random(), fixture.environment.id);
    const auto content = fixture.content();
    std::vector<std::string> names;
    std::vector<std::string> lines;
    for (const auto& row : content.rows) {
        names.push_back(row.variableName);
        lines.push_back(row.itemLine);
    }
    // The order is by byte value, not alphabetical without regard to case: 'A' is 65, 'D' is 68
    // and 'a' is 97, so api_key comes after DB_URL although it was added before API_KEY.
    EXPECT_EQ(names, (std::vector<std::string>{"API_KEY", "DB_URL", "api_key"}));
    EXPECT_EQ(lines, (std::vector<std::string>{"Missing protected item \u00B7 value never shown",
                                               "Database \u00B7 value never shown",
                                               "OpenAI \u00B7 value never shown"}));
    EXPECT_EQ(content.rows[1].revokeLabel, "Revoke runtime delivery of DB_URL in staging");
    EXPECT_EQ(content.countChip, "3 runtime variables");
    EXPECT_EQ(content.emptyListText, std::nullopt);
    EXPECT_TRUE(content.canCopy);
    EXPECT_EQ(content.command.find("OTHER_"), std::string::npos);
    // The --env arguments follow the row order and pair each variable name with a vault item id,
    // never with a value. The missing item's id is read back from its row because the test kept no
    // copy of it.
    EXPECT_EQ(content.command,
              "/opt/quorvane/bin/quorvane --run \\\n  --project " +
                  fixture.project.id.toString() + " \\\n  --environment " +
                  fixture.environment.id.toString() + " \\\n  --env API_KEY=" +
                  content.rows[0].authorization.vaultItemID.toString() +
                  " \\\n  --env DB_URL=" + db.toString() + " \\\n  --env api_key=" +
                  key.toString() + " \\\n  -- <your command>");

    Fixture one("dev", EnvironmentSensitivity::development);
    one.authorize("TOKEN", one.item("GitHub").id, one.project.id, one.environment.id);
    EXPECT_EQ(one.content().countChip, "1 runtime variable");
}

TEST(RuntimeDeliveryContent, WithoutAuthorisationsTheCommandIsGreyedAndNotCopyable) {
    Fixture fixture("dev", EnvironmentSensitivity::development);
    const auto content = fixture.content("");
    EXPECT_EQ(content.countChip, std::nullopt);
    EXPECT_EQ(content.emptyListText,
              "None. quorvane --run cannot deliver anything into dev until a variable is "
              "authorized here.");
    EXPECT_FALSE(content.canCopy);
    // rfind with start position 0 can only match at the beginning, so this is a prefix test: the
    // command has to open with the bare program name.
    EXPECT_EQ(content.command.rfind("quorvane --run \\\n", 0), 0u);
    EXPECT_EQ(content.command.find("--env "), std::string::npos);
    EXPECT_EQ(content.commandNote,
              "Authorize at least one variable above and this becomes a runnable command.");
    EXPECT_TRUE(content.items.empty());
    EXPECT_EQ(content.noItemWarning,
              "Save a protected item in Vault first. Runtime delivery reads an existing item of "
              "the encrypted local keychain; it never accepts a value typed here.");
    EXPECT_EQ(content.approvalLine.find("macOS"), std::string::npos);
}

TEST(RuntimeDeliveryContent, TheAuthorizeButtonTrimsAndTheNameRuleRefuses) {
    // Only whitespace is left here, so trimming yields an empty name and the button stays off even
    // though the second argument is true. The next line shows that a good name is not enough when
    // that argument is false.
    EXPECT_FALSE(RuntimeDeliveryContent::canAuthorize("   \t", true));
    EXPECT_FALSE(RuntimeDeliveryContent::canAuthorize("TOKEN", false));
    EXPECT_TRUE(RuntimeDeliveryContent::canAuthorize(" TOKEN ", true));
    EXPECT_EQ(RuntimeDeliveryContent::trimmedName("  DATABASE_URL \n"), "DATABASE_URL");
    const std::string refusal =
        "An environment variable name must match [A-Za-z_][A-Za-z0-9_]* and be at most 128 "
        "bytes.";
    EXPECT_EQ(RuntimeDeliveryContent::nameRefusal("1TOKEN"), refusal);
    // The length limit is inclusive: 129 letters are refused and 128 pass, although both consist
    // of allowed characters.
    EXPECT_EQ(RuntimeDeliveryContent::nameRefusal(std::string(129, 'A')), refusal);
    EXPECT_EQ(RuntimeDeliveryContent::nameRefusal(std::string(128, 'A')), std::nullopt);
    EXPECT_EQ(RuntimeDeliveryContent::nameRefusal("_ok9"), std::nullopt);
    EXPECT_EQ(RuntimeDeliveryContent::expandLabel("dev", true), "dev environment, expanded");
    EXPECT_EQ(RuntimeDeliveryContent::expandLabel("dev", false), "dev environment, collapsed");
}

}  // namespace runtime_delivery_content_tests
}  // namespace quorvane
