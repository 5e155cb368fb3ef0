#include "QuorvaneBrokerContract/BrokerContract.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace quorvane {
namespace broker_contract_tests {

TEST(BrokerContractTest, ServiceNamesDeriveFromTheBrokerIdentifier) {
    EXPECT_EQ(BrokerContract::serviceName, BrokerContract::brokerIdentifier);
    EXPECT_EQ(BrokerContract::serviceBundleName,
              std::string(BrokerContract::brokerIdentifier) + ".xpc");
    EXPECT_EQ(BrokerContract::appIdentifier, "com.quorvane.brightloam20260910.mac");
    EXPECT_EQ(BrokerContract::teamIdentifier().size(), 10u);
}

TEST(BrokerContractTest, FixedNumbers) {
    static_assert(std::is_same_v<decltype(BrokerContract::protocolVersion), const std::int32_t>);
    EXPECT_EQ(BrokerContract::protocolVersion, 15);
    EXPECT_EQ(BrokerContract::negotiationTimeout.count(), 10.0);
    EXPECT_EQ(BrokerContract::executionTimeout.count(), 600.0);
    EXPECT_EQ(BrokerContract::rotationTimeout.count(), 3600.0);
    EXPECT_EQ(BrokerContract::maximumCallsInFlightPerConnection, 16);
}

TEST(BrokerContractTest, CodeSigningRequirementsDifferOnlyInTheIdentifier) {
    const std::string team = BrokerContract::teamIdentifier();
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
    const auto path = BrokerContract::serviceExecutable();
    EXPECT_EQ(path.filename(), "quorvane-broker-service");
    EXPECT_TRUE(path.is_absolute());
}

}  // namespace broker_contract_tests
}  // namespace quorvane
