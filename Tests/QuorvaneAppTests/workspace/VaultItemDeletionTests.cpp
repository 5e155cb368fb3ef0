#include "QuorvaneWindow/workspace/VaultItemDeletion.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneAppTests/workspace/ScriptedSecretVault.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/vault/VaultOrganization.hpp"
#include "Support/FixedIDs.hpp"
#include "Support/MetadataDocumentBuilder.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace vault_item_deletion_tests {

using testing::MetadataDocumentBuilder;

using testing::fixedID;

const Date now = Date{} + std::chrono::hours(24 * 365 * 56);

const std::string keychainFailure = workspacetest::ScriptedSecretVault::deleteFailure;

// A store whose chosen updates fail before touching the document.
class FailingStore final : public MetadataStore {
  public:
    using MetadataStore::MetadataStore;
    std::set<int> failingUpdates;  // 1 is the next update
    int updates = 0;

    QuorvaneMetadata update(const std::function<void(QuorvaneMetadata&)>& change) override {
        if (failingUpdates.count(++updates) > 0) {
            throw QuorvaneError::storage("The metadata file could not be written.");
        }
        return MetadataStore::update(change);
    }
};

// "Server login" (4) holds three protected values under acct-a, acct-b and acct-c.
VaultItem threeValueItem(std::optional<UUID> version = fixedID(6)) {
    std::vector<VaultItemField> fields = {
        VaultItemField::secret(fixedID(40), "Password", "acct-a", version),
        VaultItemField::secret(fixedID(41), "Recovery code", "acct-b"),
        VaultItemField::plain(fixedID(42), "Username", "owner"),
        VaultItemField::secret(fixedID(43), "Token", "acct-c"),
    };
    return VaultItem(fixedID(4), "Server login", std::nullopt, "acct-a", version,
                     QuorvaneMetadata::defaultVaultID, std::nullopt, "login", fields, {}, now);
}

struct World {
    testing::TemporaryDirectory directory;
    FailingStore store{directory / "metadata"};
    workspacetest::ScriptedSecretVault vault;
    std::vector<std::pair<UUID, std::set<std::string>>> cleanups;
    VaultItemDeletion deletion{store, vault,
                               [this](const UUID& vaultID, const std::set<std::string>& kept) {
                                   cleanups.emplace_back(vaultID, kept);
                               }};

    explicit World(VaultItem item = threeValueItem()) {
        for (const auto& account : VaultItemTypes::keychainAccounts(item)) {
            vault.hold(account);
        }
        store.update([&](QuorvaneMetadata& document) { document.vaultItems.push_back(item); });
        store.updates = 0;
    }

    RemovalSnapshot seen() {
        return Removals::snapshot(RemovalKind::vaultItem, fixedID(4), store.load());
    }
    bool itemExists() { return !store.load().vaultItems.empty(); }
    bool reserved() {
        return MetadataRemoval::deletionReservation(fixedID(4), store.load()).has_value();
    }
};

TEST(VaultItemDeletion, ConfirmedDeletionEmptiesTheKeychainAndThenTheDocument) {
    World world;
    EXPECT_EQ(world.deletion.afterConfirmation(fixedID(4), world.seen()), std::nullopt);
    EXPECT_EQ(world.vault.deleted(), (std::vector<std::string>{"acct-a", "acct-b", "acct-c"}));
    EXPECT_FALSE(world.itemExists());
    EXPECT_TRUE(world.store.load().vaultItemDeletionReservations.empty());
    EXPECT_TRUE(world.cleanups.empty());  // the item had no attachments
}

TEST(VaultItemDeletion, APartialDeletionStaysReservedAndResumes) {
    World world;
    world.vault.failOn({"acct-b"});
    EXPECT_EQ(world.deletion.afterConfirmation(fixedID(4), world.seen()),
              "The protected value was deleted, but its metadata was retained because 1 of 3 "
              "protected fields were deleted before one failed (" +
                  keychainFailure +
                  "). The item stays reserved: delete it again to finish. Do not treat this as a "
                  "completed removal.");
    EXPECT_TRUE(world.itemExists());
    EXPECT_TRUE(world.reserved());

    const QuorvaneMetadata stored = world.store.load();
    const auto again = Removals::request(stored.vaultItems.front(), stored);
    ASSERT_TRUE(again.pending.has_value());
    EXPECT_EQ(again.pending->title, "Resume deletion of protected vault item Server login?");

    // acct-a is already gone; deleting it again counts as deleted.
    world.vault.failOn({});
    EXPECT_EQ(world.deletion.afterConfirmation(fixedID(4), again.pending->snapshot), std::nullopt);
    EXPECT_TRUE(world.vault.values().empty());
    EXPECT_FALSE(world.itemExists());
    EXPECT_FALSE(world.reserved());
}

TEST(VaultItemDeletion, FailuresBeforeAnyValueWentRestoreTheItem) {
    struct Case {
        const char* name;
        VaultItem item;
        std::set<std::string> failingAccounts;
        std::set<int> failingUpdates;  // 1: reserve, 2: finalize or clear, 3: clear
        std::string confirmed;         // what the confirmed deletion reports
        std::string cleanup;           // what the unconfirmed clean-up reports
        bool staysReserved;
    };
    VaultItem valueless = threeValueItem();
    valueless.fields = {VaultItemField::plain(fixedID(42), "Username", "owner")};
    const std::string storeFailure = "The metadata file could not be written.";
    const std::vector<Case> cases = {
        {"first account fails",
         threeValueItem(),
         {"acct-a"},
         {},
         keychainFailure,
         keychainFailure,
         false},
        {"first account fails and the clearing too",
         threeValueItem(),
         {"acct-a"},
         {2},
         std::string(VaultItemDeletion::notRestored),
         keychainFailure,
         true},
        {"finalizing an item without values fails",
         valueless,
         {},
         {2},
         storeFailure,
         storeFailure,
         false},
        {"reserving fails", threeValueItem(), {}, {1}, storeFailure, storeFailure, false},
    };
    for (const auto& testCase : cases) {
        for (const bool confirmed : {true, false}) {
            SCOPED_TRACE(std::string(testCase.name) + (confirmed ? ", confirmed" : ", clean-up"));
            World world(testCase.item);
            world.vault.failOn(testCase.failingAccounts);
            const RemovalSnapshot seen = world.seen();
            world.store.updates = 0;
            world.store.failingUpdates = testCase.failingUpdates;
            const auto outcome = confirmed
                                     ? world.deletion.afterConfirmation(fixedID(4), seen)
                                     : world.deletion.unreferenced(fixedID(4), "gone", "in use");
            EXPECT_EQ(outcome, confirmed ? testCase.confirmed : testCase.cleanup);
            EXPECT_TRUE(world.itemExists());
            EXPECT_EQ(world.reserved(), testCase.staysReserved);
            EXPECT_EQ(world.vault.values().size(),
                      VaultItemTypes::keychainAccounts(testCase.item).size());
        }
    }
}

TEST(VaultItemDeletion, ChangesWhileConfirmingStopItBeforeAnythingIsReserved) {
    struct Case {
        const char* name;
        std::function<void(QuorvaneMetadata&)> meanwhile;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"renamed", [](QuorvaneMetadata& document) { document.vaultItems.front().label = "Login"; },
         std::string(VaultItemDeletion::changedWhileConfirming)},
        {"connection added",
         [](QuorvaneMetadata& document) {
             Connection connection;
             connection.id = fixedID(3);
             connection.provider = Provider::github;
             connection.label = "octo-org";
             connection.vaultItemID = fixedID(4);
             document.connections.push_back(connection);
         },
         std::string(VaultItemDeletion::changedWhileConfirming)},
        {"injection added",
         [](QuorvaneMetadata& document) {
             document.projects.push_back(MetadataDocumentBuilder::projectRow(fixedID(1), "Web"));
             document.environments.push_back(
                 MetadataDocumentBuilder::environmentRow(fixedID(2), fixedID(1), "Staging"));
             RuntimeInjectionAuthorization injection;
             injection.id = fixedID(20);
             injection.vaultItemID = fixedID(4);
             injection.projectID = fixedID(1);
             injection.environmentID = fixedID(2);
             injection.variableName = "TOKEN";
             injection.createdAt = now;
             document.runtimeInjectionAuthorizations.push_back(injection);
         },
         "Detach its 0 connections, 0 runtime source authorizations, and 1 runtime "
         "injection authorization before deleting this protected vault item."},
        {"removed", [](QuorvaneMetadata& document) { document.vaultItems.clear(); },
         "The protected vault item no longer exists."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        World world;
        const RemovalSnapshot seen = world.seen();
        world.store.update(testCase.meanwhile);
        EXPECT_EQ(world.deletion.afterConfirmation(fixedID(4), seen), testCase.refusal);
        EXPECT_FALSE(world.reserved());
        EXPECT_TRUE(world.vault.deleted().empty());
    }
}

// A reservation left for an older credential must not delete a newer one's values, with
// or without the owner's confirmation.
TEST(VaultItemDeletion, AStaleReservationIsRefusedByBothEntryPoints) {
    for (const bool confirmed : {true, false}) {
        SCOPED_TRACE(confirmed ? "confirmed" : "clean-up");
        World world;
        world.store.update([](QuorvaneMetadata& document) {
            MetadataRemoval::reserveVaultItemDeletion(fixedID(4), document, now);
            document.vaultItems.front().credentialVersion = fixedID(7);
            document.vaultItems.front().fields.front().credentialVersion = fixedID(7);
        });
        const RemovalSnapshot seen = world.seen();
        const auto outcome = confirmed ? world.deletion.afterConfirmation(fixedID(4), seen)
                                       : world.deletion.unreferenced(fixedID(4), "gone", "in use");
        EXPECT_EQ(outcome, std::string(VaultItemDeletion::changedWhilePending));
        EXPECT_TRUE(world.vault.deleted().empty());
        EXPECT_TRUE(world.reserved());
        EXPECT_TRUE(world.itemExists());
    }
}

TEST(VaultItemDeletion, CleanUpSpeaksWithTheCallersSentences) {
    {
        World world;
        world.store.update([](QuorvaneMetadata& document) { document.vaultItems.clear(); });
        EXPECT_EQ(
            world.deletion.unreferenced(fixedID(4), "The credential is already gone.", "in use"),
            "The credential is already gone.");
    }
    {
        World world;
        world.store.update([](QuorvaneMetadata& document) {
            Connection connection;
            connection.id = fixedID(3);
            connection.provider = Provider::github;
            connection.label = "octo-org";
            connection.vaultItemID = fixedID(4);
            document.connections.push_back(connection);
        });
        EXPECT_EQ(world.deletion.unreferenced(fixedID(4), "gone", "It is used elsewhere."),
                  "It is used elsewhere.");
        EXPECT_FALSE(world.reserved());
    }
    {
        World world;
        world.vault.failOn({"acct-c"});
        EXPECT_EQ(world.deletion.unreferenced(fixedID(4), "gone", "in use"),
                  "The credential was deleted, but its record was retained because 2 of 3 "
                  "protected fields were deleted before one failed (" +
                      keychainFailure +
                      "). The item stays reserved: delete it again to finish. Review it in Vault.");
        EXPECT_TRUE(world.reserved());
        world.vault.failOn({});
        EXPECT_EQ(world.deletion.unreferenced(fixedID(4), "gone", "in use"), std::nullopt);
        EXPECT_FALSE(world.itemExists());
    }
}

TEST(VaultItemDeletion, FinalizeFailureAfterValuesWentKeepsTheReservation) {
    World world;
    const RemovalSnapshot seen = world.seen();
    world.store.failingUpdates = {2};
    EXPECT_EQ(world.deletion.afterConfirmation(fixedID(4), seen),
              "The protected value was deleted, but its metadata was retained because The "
              "metadata file could not be written. Do not treat this as a completed removal.");
    EXPECT_TRUE(world.vault.values().empty());
    EXPECT_TRUE(world.reserved());
}

TEST(VaultItemDeletion, AttachmentsAreCleanedOncePerVaultTheyWereIn) {
    const std::string first(64, 'a');
    const std::string second(64, 'b');
    const std::string survivor(64, 'c');
    World world;
    world.store.update([&](QuorvaneMetadata& document) {
        VaultOrganization::createVault("Work", VaultKind::local(), fixedID(50), now, document);
        auto attachment = [&](const std::string& id, const UUID& vault) {
            return VaultItemAttachment(id, vault, "text/plain", id.substr(0, 4) + ".txt", 4,
                                       VaultAttachmentRole::document, std::nullopt, now);
        };
        document.vaultItems.front().attachments = {
            attachment(first, QuorvaneMetadata::defaultVaultID),
            attachment(second, fixedID(50)),
        };
        VaultItem other = MetadataDocumentBuilder::credentialItem(fixedID(8), "Other", std::nullopt,
                                                                  "acct-other", fixedID(9), now);
        other.vaultID = fixedID(50);
        other.attachments = {attachment(survivor, fixedID(50))};
        document.vaultItems.push_back(other);
    });
    EXPECT_EQ(world.deletion.afterConfirmation(fixedID(4), world.seen()), std::nullopt);
    std::map<UUID, std::set<std::string>> cleaned(world.cleanups.begin(), world.cleanups.end());
    EXPECT_EQ(world.cleanups.size(), 2u);
    EXPECT_EQ(cleaned, (std::map<UUID, std::set<std::string>>{
                           {QuorvaneMetadata::defaultVaultID, {}},
                           {fixedID(50), {survivor}},
                       }));
}

}  // namespace vault_item_deletion_tests
}  // namespace quorvane
