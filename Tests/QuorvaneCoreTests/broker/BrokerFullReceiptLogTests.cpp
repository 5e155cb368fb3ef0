#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/disclosure/HumanDisclosure.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/inventory/InventoryQueries.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/runtime/RuntimeDelivery.hpp"
#include "QuorvaneCoreTests/broker/BrokerDeliveryFixtures.hpp"
#include "QuorvaneCoreTests/broker/BrokerResourceFixtures.hpp"
#include "QuorvaneCoreTests/broker/BrokerRotationFixtures.hpp"
#include "QuorvaneCoreTests/disclosure/DisclosureFixtures.hpp"
#include "QuorvaneCoreTests/runtime/RuntimeFixtures.hpp"
#include "Support/PlantedReceiptLog.hpp"
#include "Support/TemporaryDirectory.hpp"

// Every verb that asks the owner and records what it did in the durable receipt log, over a
// real store whose log is within a line of its bound: each is refused before the owner sees
// any prompt, saying that the log is full and how many bytes it holds, and neither the log nor
// the document changes.
namespace quorvane {
namespace broker_full_receipt_log_tests {

using brokertest::BrokerWorld;
using brokertest::CloudflareWorld;
using brokertest::DeliveryWorld;
using brokertest::RotationWorld;
using brokertest::ScriptedCollaborators;

// What one verb did on the full log.
struct Tried {
    std::optional<QuorvaneError> refusal;
    // Approval sheets, passphrase prompts and keychain reads the owner would have seen.
    std::size_t prompts = 0;
    bool documentUnchanged = false;
    std::vector<AuditEvent> events;
};

// Runs `call` in `world`, counting what it put before the owner (`sheets` counts the world's
// approval sheets) and whether the document changed beside its audit trail.
Tried attempt(const ScriptedCollaborators& world, MetadataStore& store,
              const std::function<std::size_t()>& sheets, const std::function<void()>& call) {
    const auto withoutAudit = [&] {
        QuorvaneMetadata document = store.load();
        document.audit.clear();
        return document;
    };
    const auto shown = [&] {
        return sheets() + world.vault->reads().size() + world.authenticator->requests().size();
    };
    const QuorvaneMetadata before = withoutAudit();
    const std::size_t shownBefore = shown();
    const std::size_t eventsBefore = world.audit->events().size();
    Tried tried;
    try {
        call();
    } catch (const QuorvaneError& error) {
        tried.refusal = error;
    }
    tried.prompts = shown() - shownBefore;
    tried.documentUnchanged = withoutAudit() == before;
    const std::vector<AuditEvent> events = world.audit->events();
    tried.events.assign(events.begin() + static_cast<std::ptrdiff_t>(eventsBefore), events.end());
    return tried;
}

// `call` on a broker of `world` that records into `log`.
Tried onBroker(BrokerWorld& world, const std::shared_ptr<ReceiptPersisting>& log,
               const std::function<void(QuorvaneBroker&)>& call) {
    auto earlier = world.compose;
    world.compose = [earlier, log](QuorvaneBroker::Collaborators& parts) {
        if (earlier) {
            earlier(parts);
        }
        parts.receipts = log;
    };
    auto broker = world.broker();
    return attempt(
        world, *world.store, [&] { return world.approvals.size(); }, [&] { call(*broker); });
}

using Verb = std::function<Tried(const std::shared_ptr<ReceiptPersisting>&)>;

struct Case {
    const char* name;
    Verb verb;
    // Whether the verb writes the refusal in the owner's activity; the verbs that write their
    // pending receipt before asking refuse at that receipt, before their first audit row.
    bool auditsTheRefusal;
};

std::vector<Case> cases() {
    return {
        {"an agent's read",
         [](const auto& log) {
             BrokerWorld world;
             Tried tried =
                 onBroker(world, log, [&](auto& broker) { broker.execute(world.request()); });
             EXPECT_TRUE(world.executor->contexts().empty());
             return tried;
         },
         true},
        {"a resource operation",
         [](const auto& log) {
             CloudflareWorld world;
             Tried tried =
                 onBroker(world, log, [&](auto& broker) { broker.execute(world.createRecord()); });
             EXPECT_TRUE(world.resources->calls().empty());
             return tried;
         },
         true},
        {"a delivery",
         [](const auto& log) {
             DeliveryWorld world;
             Tried tried = onBroker(world, log, [&](auto& broker) {
                 broker.deliverCredential(world.vercelRequest());
             });
             EXPECT_TRUE(world.stores->calls().empty());
             return tried;
         },
         true},
        {"an inventory refresh",
         [](const auto& log) {
             CloudflareWorld world;
             world.inventory->steps = {
                 InventoryRefreshStep{world.projectID, world.environmentID, world.zoneBindingID,
                                      Operation::cloudflareDNSRecordList, ResourceKind::dnsRecord,
                                      CloudflareWorld::zone()}};
             // Nor is a run left under way in the document, which would hold off the next.
             return onBroker(world, log, [&](auto& broker) {
                 broker.refreshInventory(world.cloudflareConnectionID, false);
             });
         },
         true},
        {"a scoped token's creation",
         [](const auto& log) {
             CloudflareWorld world;
             Tried tried = onBroker(world, log, [&](auto& broker) {
                 broker.createProviderResource(world.tokenCreation());
             });
             EXPECT_TRUE(world.creator->plans().empty());
             return tried;
         },
         true},
        {"a scoped token's revocation",
         [](const auto& log) {
             CloudflareWorld world;
             // Minted while the log had room.
             const ProviderResourceSummary minted =
                 world.broker()->createProviderResource(world.tokenCreation());
             Tried tried = onBroker(world, log, [&](auto& broker) {
                 broker.revokeProviderResource(minted.provisionedResourceID);
             });
             EXPECT_TRUE(world.creator->revocations().empty());
             return tried;
         },
         true},
        {"a rotation's revocation of the old credential",
         [](const auto& log) {
             RotationWorld world;
             const CredentialRotation planned = world.subject->planRotation(world.request());
             world.verifyAll(planned.id);
             // Nothing is marked revoked, in the rotation or in the ledger.
             return onBroker(world, log,
                             [&](auto& broker) { broker.revokeRotatedCredential(planned.id); });
         },
         true},
        {"a run's delivery to a command",
         [](const auto& log) {
             runtimetest::RuntimeWorld world;
             RuntimeDeliveryService::Collaborators parts = world.parts();
             parts.receipts = log;
             RuntimeDeliveryService service(std::move(parts));
             Tried tried = attempt(
                 world, *world.store, [&] { return world.approvals.size(); },
                 [&] { service.deliver(world.request(), world.work); });
             EXPECT_TRUE(world.launcher->starts.empty());
             return tried;
         },
         false},
        {"the owner's reveal of a value",
         [](const auto& log) {
             disclosuretest::DisclosureWorld world;
             HumanDisclosureService::Collaborators parts = world.parts();
             parts.receipts = log;
             HumanDisclosureService service(std::move(parts));
             return attempt(
                 world, *world.store, [] { return std::size_t{0}; },
                 [&] { (void)service.reveal(world.itemID); });
         },
         false},
    };
}

// The log a store of the owner's writes, sparse up to a line feed a kilobyte short of its
// bound, then one outcome that ends it 50 bytes short: no receipt fits.
std::uint64_t plantFullLog(const std::filesystem::path& log) {
    const std::uint64_t bound = ReceiptLogScanner::largestLogBytes;
    { std::ofstream(log, std::ios::binary); }
    EXPECT_EQ(::truncate(log.c_str(), static_cast<off_t>(bound - 1024 - 1)), 0);
    std::ofstream(log, std::ios::binary | std::ios::app) << "\n";
    testing::topUpReceiptLog(log, bound);
    return std::filesystem::file_size(log);
}

TEST(BrokerFullReceiptLog, EveryVerbThatRecordsIsRefusedBeforeTheOwnerIsAsked) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        testing::TemporaryDirectory temp;
        const std::filesystem::path log = temp / std::string(ReceiptStore::logFileName);
        const std::uint64_t size = plantFullLog(log);
        ASSERT_EQ(size, ReceiptLogScanner::largestLogBytes - 50);

        const Tried tried = c.verb(std::make_shared<ReceiptStore>(temp.path()));
        EXPECT_EQ(tried.prompts, 0u) << "the owner was asked";
        EXPECT_TRUE(tried.documentUnchanged);
        EXPECT_EQ(std::filesystem::file_size(log), size);
        if (!tried.refusal) {
            ADD_FAILURE() << "the verb ran on a full log";
            continue;
        }
        const std::string words = tried.refusal->errorDescription();
        EXPECT_EQ(tried.refusal->kind(), QuorvaneError::Kind::storage) << words;
        EXPECT_NE(words.find("\"receipts.jsonl\" is full: it holds " + std::to_string(size) +
                             " of the 268435456 bytes it may hold"),
                  std::string::npos)
            << words;
        EXPECT_NE(words.find("Move the log out of its folder to keep its receipts"),
                  std::string::npos)
            << words;
        if (c.auditsTheRefusal) {
            EXPECT_EQ(tried.events.size(), 1u);
            if (!tried.events.empty()) {
                EXPECT_EQ(tried.events.back().decision, AuditDecision::blocked);
                EXPECT_EQ(tried.events.back().result, words);
            }
        } else {
            EXPECT_TRUE(tried.events.empty());
        }
    }
}

}  // namespace broker_full_receipt_log_tests
}  // namespace quorvane
