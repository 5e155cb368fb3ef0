/*
 * Checks the names, time limits, signing requirements and executable path that `BrokerContract`
 * hands out, without starting a service or opening a connection. Derived texts are put together
 * again here from their parts, while fixed numbers are written out, so changing one means changing
 * this test as well. The service names need the most care: they depend on the metadata directory,
 * the build channel and who owns the directory, and a table of cases covers how these combine.
 */
#include "QuorvaneBrokerContract/BrokerContract.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"

namespace quorvane {
namespace broker_contract_tests {

TEST(BrokerContractTest, ServiceNamesDeriveFromTheBrokerIdentifier) {
    EXPECT_EQ(BrokerContract::serviceName, BrokerContract::brokerIdentifier);
    EXPECT_EQ(BrokerContract::serviceBundleName,
              std::string(BrokerContract::brokerIdentifier) + ".xpc");
    EXPECT_EQ(BrokerContract::appIdentifier, "com.quorvane.brightloam20260910.mac");
    // Only the length is checked, ten characters as in an Apple team identifier, so the test does
    // not depend on which team signs.
    EXPECT_EQ(BrokerContract::teamIdentifier().size(), 10u);
}

TEST(BrokerContractTest, AServiceOfAMovedMetadataDirectoryGoesByNamesOfItsOwn) {
    const auto standard = BrokerContract::serviceNames();
    EXPECT_EQ(standard.socket, "broker.socket");
    EXPECT_EQ(standard.lock, "broker.lock");
    EXPECT_EQ(standard.keychainSocket, "keychain.socket");
    // The names follow the normalised path: `/tmp/a/./c/../b/` loses the `.`, the `c/..` pair and
    // the trailing slash and becomes `/tmp/a/b`, so both spellings must lead to one service.
    const auto moved = BrokerContract::serviceNames(std::filesystem::path("/tmp/a/b"));
    // The same directory however it is written; another for another.
    EXPECT_EQ(moved, BrokerContract::serviceNames(std::filesystem::path("/tmp/a/./c/../b/")));
    EXPECT_NE(moved, BrokerContract::serviceNames(std::filesystem::path("/tmp/a/c")));
    // All three names have to differ; if one were shared, a service for the moved directory would
    // meet the standard one on that socket or lock.
    EXPECT_NE(moved.socket, standard.socket);
    EXPECT_NE(moved.lock, standard.lock);
    EXPECT_NE(moved.keychainSocket, standard.keychainSocket);

    const auto development =
        platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", "development-signed"}});
    const auto production =
        platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", "production-signed"}});
    const std::string key(MetadataStore::directoryOverrideEnvironmentKey);
    const std::map<std::string, std::string> movedThere = {{key, "/tmp/a/b"}};
    const std::map<std::string, std::string> standardThere = {
        {key, MetadataStore::standardDirectory().string()}};
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        // This is a reference, so the two bundle settings above must outlive the table.
        const platform::BundleSettings& bundle;
        bool accountOwned;
        BrokerContract::ServiceNames names;
    };
    // Names of its own need three things at once: an override that is not empty and leads away
    // from the standard directory, a development-signed bundle, and a directory the account does
    // not own. The first row has them all, and each later row breaks one and falls back to the
    // standard names.
    const Case cases[] = {
        {"moved, development", movedThere, development, false, moved},
        {"moved, production", movedThere, production, false, standard},
        {"moved, the account's directory", movedThere, development, true, standard},
        {"not moved", {}, development, false, standard},
        {"moved to nothing", {{key, ""}}, development, false, standard},
        {"moved to the standard directory", standardThere, development, false, standard},
    };
    for (const auto& expected : cases) {
        EXPECT_EQ(BrokerContract::serviceNamesFor(expected.environment, expected.bundle,
                                                  expected.accountOwned),
                  expected.names)
            << expected.name;
    }
}

TEST(BrokerContractTest, FixedNumbers) {
    // The type is checked while compiling, so a change of width stops the build before a test
    // runs.
    static_assert(std::is_same_v<decltype(BrokerContract::protocolVersion), const std::int32_t>);
    EXPECT_EQ(BrokerContract::protocolVersion, 15);
    // The limits are compared as bare counts of seconds, so a change of unit fails here just as a
    // change of length does.
    EXPECT_EQ(BrokerContract::negotiationTimeout.count(), 10.0);
    EXPECT_EQ(BrokerContract::executionTimeout.count(), 600.0);
    EXPECT_EQ(BrokerContract::rotationTimeout.count(), 3600.0);
    EXPECT_EQ(BrokerContract::maximumCallsInFlightPerConnection, 16);
}

// Every prompt of a call ends before its caller stops waiting, by a tenth of the call's limit,
// at least five seconds and never more than a minute or half the call, so that the caller
// hears that nobody answered; this process, given no shorter limit, keeps the installed one.
TEST(BrokerContractTest, APromptEndsBeforeTheCallThatWaitsForIt) {
    using Seconds = BrokerContract::Seconds;
    // For 600 the tenth is 60, leaving 540. For 3600 the tenth, 360, is cut to 60, and 100 simply
    // gives up 10. For 30 the tenth is 3 and is raised to 5, leaving 25. For 4 the raised 5 is
    // more than half the call, so the margin becomes 2 and 2 remain.
    const struct {
        Seconds call;
        Seconds prompts;
    } cases[] = {
        {Seconds{600}, Seconds{540}},
        {Seconds{3600}, Seconds{3540}},
        {Seconds{100}, Seconds{90}},
        {Seconds{30}, Seconds{25}},
        {Seconds{10}, Seconds{5}},
        {Seconds{4}, Seconds{2}},
    };
    for (const auto& expected : cases) {
        EXPECT_DOUBLE_EQ(BrokerContract::promptLimit(expected.call).count(),
                         expected.prompts.count())
            << expected.call.count();
    }
    // The fixed prompt limit comes from the execution limit, not from the longer rotation limit;
    // the literal 540 below also fails if both sides change together.
    EXPECT_DOUBLE_EQ(BrokerContract::promptTimeout.count(),
                     BrokerContract::promptLimit(BrokerContract::executionTimeout).count());
    EXPECT_DOUBLE_EQ(BrokerContract::promptTimeout.count(), 540.0);
    EXPECT_EQ(BrokerContract::executionLimit(), BrokerContract::executionTimeout);
    EXPECT_EQ(BrokerContract::promptLimitForProcess(), BrokerContract::promptTimeout);
}

TEST(BrokerContractTest, CodeSigningRequirementsDifferOnlyInTheIdentifier) {
    const std::string team = BrokerContract::teamIdentifier();
    // The identifier comes last and its closing quote is added in each check, so one prefix serves
    // both requirements.
    const std::string prefix =
        "anchor apple generic and certificate leaf[field.1.2.840.113635.100.6.1.13] exists and "
        "certificate leaf[subject.OU] = \"" +
        team + "\" and identifier \"";
    EXPECT_EQ(BrokerContract::brokerCodeSigningRequirement(),
              prefix + std::string(BrokerContract::brokerIdentifier) + "\"");
    EXPECT_EQ(BrokerContract::appCodeSigningRequirement(),
              prefix + std::string(BrokerContract::appIdentifier) + "\"");
    // Composed once: every read is the same text object.
    EXPECT_EQ(&BrokerContract::brokerCodeSigningRequirement(),
              &BrokerContract::brokerCodeSigningRequirement());
}

TEST(BrokerContractTest, TheServiceExecutableSitsBesideTheRunningOne) {
    // Only the name and the absolute form are checked, not that the file exists, so the test does
    // not need a built service beside it.
    const auto path = BrokerContract::serviceExecutable();
    EXPECT_EQ(path.filename(), "quorvane-broker-service");
    EXPECT_TRUE(path.is_absolute());
}

}  // namespace broker_contract_tests
}  // namespace quorvane
