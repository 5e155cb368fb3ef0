#include "QuorvaneCore/agents/AgentBindings.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace agent_bindings_tests {

using LaunchDecision = KeychainAccessGroup::LaunchDecision;
using platform::KeychainStatus;
using quorvane::testing::TemporaryDirectory;

const std::string kGroup = "ABCDE12345.com.example.vault";
const std::string kDigest = "3766733a704487b8c6636e1bbcaab196cd52ae1c4e5ef04aaf2bfc78c209f9f9";
const std::string kOtherDigest = "e8fd7a35c74fdd060749f933a12d07ba89b40e7497ac2cd5f1a2949553932c2f";

using quorvane::testing::errorOf;

// The same behaviour is asked of both stores.
class AgentBindingStoreTest : public ::testing::TestWithParam<bool> {
  protected:
    AgentBindingStoreTest() : keychain(std::make_shared<platform::Keychain>(temp.path(), nullptr)) {
        if (GetParam()) {
            store = std::make_unique<KeychainAgentBindings>(
                std::string(KeychainVault::service), LaunchDecision::pinned(kGroup), keychain);
        } else {
            store = std::make_unique<InMemoryAgentBindings>();
        }
    }

    TemporaryDirectory temp;
    std::shared_ptr<platform::Keychain> keychain;
    std::unique_ptr<AgentBindingStoring> store;
};

TEST_P(AgentBindingStoreTest, BindReadAndUnbind) {
    const auto client = UUID::random();
    const auto other = UUID::random();
    EXPECT_FALSE(store->clientID(kDigest));
    EXPECT_NO_THROW(store->unbind(kDigest));

    store->bind(kDigest, client);
    EXPECT_EQ(store->clientID(kDigest), client);
    EXPECT_FALSE(store->clientID(kOtherDigest));

    // A second bind is refused, to the same client too; the binding stays as it was.
    for (const auto& id : {client, other}) {
        const auto error = errorOf([&] { store->bind(kDigest, id); });
        EXPECT_EQ(error.kind(), QuorvaneError::Kind::policyDenied);
        EXPECT_EQ(error.errorDescription(), "This agent is already paired.");
    }
    EXPECT_EQ(store->clientID(kDigest), client);

    store->unbind(kDigest);
    EXPECT_FALSE(store->clientID(kDigest));
    store->bind(kDigest, other);
    EXPECT_EQ(store->clientID(kDigest), other);
}

TEST_P(AgentBindingStoreTest, DigestsAreTakenExactly) {
    const auto client = UUID::random();
    store->bind(kDigest, client);
    std::string upper = kDigest;
    for (auto& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_FALSE(store->clientID(upper));
    store->bind(upper, client);
    EXPECT_EQ(store->clientID(upper), client);
}

TEST_P(AgentBindingStoreTest, RacingBindsOfOneDigestHaveOneWinner) {
    constexpr int racers = 8;
    std::vector<UUID> ids(racers);
    for (auto& id : ids) {
        id = UUID::random();
    }
    std::vector<int> won(racers, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < racers; ++i) {
        threads.emplace_back([&, i] {
            try {
                store->bind(kDigest, ids[i]);
                won[i] = 1;
            } catch (const QuorvaneError&) {
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    int winners = 0;
    for (int i = 0; i < racers; ++i) {
        if (won[i]) {
            ++winners;
            EXPECT_EQ(store->clientID(kDigest), ids[i]);
        }
    }
    EXPECT_EQ(winners, 1);
}

INSTANTIATE_TEST_SUITE_P(Stores, AgentBindingStoreTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Keychain" : "InMemory"; });

TEST(InMemoryAgentBindingsTest, CountFollowsBindsAndUnbinds) {
    InMemoryAgentBindings store;
    EXPECT_EQ(store.count(), 0u);
    store.bind(kDigest, UUID::random());
    store.bind(kOtherDigest, UUID::random());
    EXPECT_EQ(store.count(), 2u);
    EXPECT_THROW(store.bind(kDigest, UUID::random()), QuorvaneError);
    EXPECT_EQ(store.count(), 2u);
    store.unbind("never bound");
    EXPECT_EQ(store.count(), 2u);
    store.unbind(kDigest);
    EXPECT_EQ(store.count(), 1u);
}

class KeychainAgentBindingsTest : public ::testing::Test {
  protected:
    KeychainAgentBindingsTest()
        : keychain(std::make_shared<platform::Keychain>(temp.path(), nullptr)),
          store(std::string(KeychainVault::service), LaunchDecision::pinned(kGroup), keychain) {}

    platform::KeychainItemKey itemKey(const std::string& digest) const {
        return {kGroup + ".broker", std::string(KeychainVault::service),
                "agent-pairing.v1." + digest};
    }

    TemporaryDirectory temp;
    std::shared_ptr<platform::Keychain> keychain;
    KeychainAgentBindings store;
};

TEST_F(KeychainAgentBindingsTest, ItemLayout) {
    const auto attributes = store.attributes(kDigest);
    EXPECT_EQ(attributes.service, "com.quorvane.brightloam20260910.secret");
    EXPECT_EQ(attributes.account, "agent-pairing.v1." + kDigest);
    EXPECT_EQ(attributes.account.size(), 81u);
    EXPECT_EQ(attributes.accessGroup, kGroup + ".broker");

    const auto client = *UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    store.bind(kDigest, client);
    // The item sits in the broker-only group under the prefixed account, holds the id's
    // 16 bytes in text order and is readable without the owner.
    const auto item = keychain->read(itemKey(kDigest));
    ASSERT_EQ(item.status, KeychainStatus::success);
    ASSERT_TRUE(item.value);
    const platform::Bytes expected = {0xE6, 0x21, 0xE1, 0xF8, 0xC3, 0x6C, 0x49, 0x5A,
                                      0x93, 0xFC, 0x0C, 0x24, 0x7A, 0x3E, 0x6E, 0x5F};
    EXPECT_EQ(platform::Bytes(item.value->view().begin(), item.value->view().end()), expected);
    const auto attributesOnDisk = keychain->attributes(itemKey(kDigest));
    ASSERT_TRUE(attributesOnDisk.value);
    EXPECT_EQ(attributesOnDisk.value->access, platform::KeychainAccess::afterFirstUnlock);

    // Nothing under the custody group itself.
    platform::KeychainItemKey custody = itemKey(kDigest);
    custody.accessGroup = kGroup;
    EXPECT_EQ(keychain->read(custody).status, KeychainStatus::itemNotFound);
}

TEST_F(KeychainAgentBindingsTest, BindingsSurviveANewStore) {
    const auto client = UUID::random();
    store.bind(kDigest, client);
    KeychainAgentBindings again(std::string(KeychainVault::service), LaunchDecision::pinned(kGroup),
                                std::make_shared<platform::Keychain>(temp.path(), nullptr));
    EXPECT_EQ(again.clientID(kDigest), client);
    // Another service or group sees none of it.
    KeychainAgentBindings otherService("com.example.other", LaunchDecision::pinned(kGroup),
                                       keychain);
    EXPECT_FALSE(otherService.clientID(kDigest));
    KeychainAgentBindings implicitGroup(std::string(KeychainVault::service),
                                        LaunchDecision::implicitFallback(), keychain);
    EXPECT_FALSE(implicitGroup.clientID(kDigest));
}

TEST_F(KeychainAgentBindingsTest, ItemsThatAreNoClientIDAreReported) {
    const std::string asText = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    const platform::Bytes fifteen(15, 0xAB);
    const platform::Bytes seventeen(17, 0xAB);
    const std::pair<std::string, platform::ByteView> items[] = {
        {"text", platform::asBytes(asText)},
        {"fifteen", fifteen},
        {"seventeen", seventeen},
    };
    for (const auto& [name, bytes] : items) {
        SCOPED_TRACE(name);
        const std::string digest = kDigest + name;
        ASSERT_EQ(keychain->add(itemKey(digest), bytes, platform::KeychainAccess::afterFirstUnlock),
                  KeychainStatus::success);
        const auto error = errorOf([&] { store.clientID(digest); });
        EXPECT_EQ(error.kind(), QuorvaneError::Kind::storage);
        EXPECT_EQ(error.errorDescription(), "A pairing binding is not a client id.");
    }
}

TEST_F(KeychainAgentBindingsTest, ARefusingLaunchDecisionStopsEveryOperation) {
    KeychainAgentBindings refused(std::string(KeychainVault::service),
                                  LaunchDecision::refuse("Quorvane was built wrongly."), keychain);
    const std::function<void()> operations[] = {
        [&] { refused.clientID(kDigest); },
        [&] { refused.bind(kDigest, UUID::random()); },
        [&] { refused.unbind(kDigest); },
    };
    for (const auto& operation : operations) {
        const auto error = errorOf(operation);
        EXPECT_EQ(error.kind(), QuorvaneError::Kind::storage);
        EXPECT_EQ(error.errorDescription(), "Quorvane was built wrongly.");
    }
}

}  // namespace agent_bindings_tests
}  // namespace quorvane
