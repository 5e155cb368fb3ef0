#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "QuorvaneCore/broker/AuditStore.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Files.hpp"

namespace quorvane {
namespace broker_canary_tests {

using brokertest::BrokerWorld;
using brokertest::expectNoCanary;

// The whole action, with the production receipt log and audit trail on disk, run
// three ways: the provider answers, fails with an error that quotes the credential
// (as a careless transport might), and the owner refuses. Nothing written and nothing
// returned may carry the credential in any form.
TEST(BrokerCanaryTest, TheCredentialReachesNoFileNoErrorAndNoResult) {
    BrokerWorld world;
    auto receipts = std::make_shared<ReceiptStore>(world.temp.path());
    auto audit = std::make_shared<MetadataAuditStore>(world.store);
    QuorvaneBroker::Collaborators parts;
    parts.metadata = world.store;
    parts.vault = world.vault;
    parts.executor = world.executor;
    parts.receipts = receipts;
    parts.audit = audit;
    parts.now = [clock = world.clock] { return clock->now(); };
    // What the broker verified of the world's credential, as if it had verified it itself.
    const QuorvaneMetadata seeded = world.store->load();
    world.recordVerification(seeded.connections.at(0), seeded.vaultItems.at(0));
    parts.verifiedCredentials = world.verified;
    bool approve = true;
    parts.approve = [&](const ApprovalDetails& details) {
        expectNoCanary("the approval prompt", details.reason + details.connection);
        return approve;
    };
    QuorvaneBroker broker(std::move(parts));

    std::vector<std::string> returned;
    const ActionResult result = broker.execute(world.request());
    returned.push_back(result.summary);
    for (const auto& [key, value] : result.fields) {
        returned.push_back(key + value);
    }

    world.executor->script = [](Operation, const ProviderConnectionContext&,
                                const VaultSecret& credential) -> ActionResult {
        std::string quoted;
        credential.withBytes([&](platform::ByteView bytes) { quoted = platform::toString(bytes); });
        throw QuorvaneError::transport("The provider refused Authorization: Bearer " + quoted +
                                       " token=" + quoted);
    };
    try {
        broker.execute(world.request());
        ADD_FAILURE() << "the provider's failure should reach the caller";
    } catch (const std::exception& error) {
        // What a carrier shows an agent or the owner is the public text.
        returned.push_back(Redactor::publicError(error));
    }

    world.executor->script = [](Operation, const ProviderConnectionContext&,
                                const VaultSecret& credential) -> ActionResult {
        std::string quoted;
        credential.withBytes([&](platform::ByteView bytes) { quoted = platform::toString(bytes); });
        throw std::runtime_error("connection reset while sending " + quoted);
    };
    try {
        broker.execute(world.request());
    } catch (const std::exception& error) {
        returned.push_back(Redactor::publicError(error));
    }

    approve = false;
    try {
        broker.execute(world.request());
    } catch (const QuorvaneError& error) {
        returned.push_back(error.errorDescription());
    }

    for (const auto& text : returned) {
        expectNoCanary("a returned text", text);
    }
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(world.temp.path())) {
        if (!entry.is_regular_file()) {
            continue;
        }
        ++files;
        const auto bytes = platform::files::readFile(entry.path());
        expectNoCanary(entry.path().filename().string(), platform::toString(bytes));
    }
    EXPECT_GE(files, 2u) << "the document and the receipt log were written";
    // The flow really ran: four actions, three of which reached the provider.
    EXPECT_EQ(world.executor->contexts().size(), 3u);
    EXPECT_EQ(receipts->invocations().size(), 3u);
}

}  // namespace broker_canary_tests
}  // namespace quorvane
