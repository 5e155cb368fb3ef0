#include "QuorvaneWindow/workspace/VaultItemDeletion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneAppTests/workspace/ScriptedSecretVault.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/vault/VaultOrganization.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "Support/FixedIDs.hpp"
#include "Support/MetadataDocumentBuilder.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace vault_item_deletion_tests {

using testing::MetadataDocumentBuilder;

using testing::fixedID;

const Date now = Date{} + std::chrono::hours(24 * 365 * 56);

const std::string keychainFailure = workspacetest::ScriptedSecretVault::deleteFailure;

// The broker's records as a service that recorded nothing tells them.
const VaultItemDeletion::Records noRecords = std::vector<RecordedVerification>{};

// The service's records that `account` was verified with for each of `labels`, through a row
// no test document holds.
VaultItemDeletion::Records recordedFor(const std::string& account,
                                       const std::vector<std::string>& labels,
                                       const UUID& through = fixedID(99)) {
    std::vector<RecordedVerification> records;
    int id = 90;
    for (const std::string& label : labels) {
        RecordedVerification record;
        record.keychainAccount = account;
        record.verifiedFor = {fixedID(id++), through, label, now};
        records.push_back(record);
    }
    return records;
}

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
    EXPECT_EQ(world.deletion.afterConfirmation(fixedID(4), world.seen(), noRecords), std::nullopt);
    EXPECT_EQ(world.vault.deleted(), (std::vector<std::string>{"acct-a", "acct-b", "acct-c"}));
    EXPECT_FALSE(world.itemExists());
    EXPECT_TRUE(world.store.load().vaultItemDeletionReservations.empty());
    EXPECT_TRUE(world.cleanups.empty());  // the item had no attachments
}

TEST(VaultItemDeletion, APartialDeletionStaysReservedAndResumes) {
    World world;
    world.vault.failOn({"acct-b"});
    EXPECT_EQ(world.deletion.afterConfirmation(fixedID(4), world.seen(), noRecords),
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
    EXPECT_EQ(world.deletion.afterConfirmation(fixedID(4), again.pending->snapshot, noRecords),
              std::nullopt);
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
                                     ? world.deletion.afterConfirmation(fixedID(4), seen, noRecords)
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
         VaultItemDeletion::changedWhileAsked("Server login")},
        // What the owner confirmed deleting is the values the row named then.
        {"a field pointed at another value",
         [](QuorvaneMetadata& document) {
             document.vaultItems.front().fields.back().keychainAccount = "acct-other";
         },
         VaultItemDeletion::changedWhileAsked("Server login")},
        {"connection added",
         [](QuorvaneMetadata& document) {
             Connection connection;
             connection.id = fixedID(3);
             connection.provider = Provider::github;
             connection.label = "octo-org";
             connection.vaultItemID = fixedID(4);
             document.connections.push_back(connection);
         },
         VaultItemDeletion::changedWhileAsked("Server login")},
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
        EXPECT_EQ(world.deletion.afterConfirmation(fixedID(4), seen, noRecords), testCase.refusal);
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
        const auto outcome = confirmed
                                 ? world.deletion.afterConfirmation(fixedID(4), seen, noRecords)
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
    EXPECT_EQ(world.deletion.afterConfirmation(fixedID(4), seen, noRecords),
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
    EXPECT_EQ(world.deletion.afterConfirmation(fixedID(4), world.seen(), noRecords), std::nullopt);
    std::map<UUID, std::set<std::string>> cleaned(world.cleanups.begin(), world.cleanups.end());
    EXPECT_EQ(world.cleanups.size(), 2u);
    EXPECT_EQ(cleaned, (std::map<UUID, std::set<std::string>>{
                           {QuorvaneMetadata::defaultVaultID, {}},
                           {fixedID(50), {survivor}},
                       }));
}


namespace own_values {

// The owner's keychain of its own files in `root`, with the passphrase set.
std::shared_ptr<platform::Keychain> ownersKeychain(const std::filesystem::path& root) {
    auto keyring = std::make_shared<platform::OwnerKeyring>(
        root, nullptr, platform::PasswordHashLimits::minimum());
    EXPECT_EQ(keyring->setPassphrase(platform::asBytes("owner passphrase")),
              platform::KeychainStatus::success);
    return std::make_shared<platform::Keychain>(root, keyring);
}

// The owner's keychain of its own files under a temporary directory, with the passphrase
// set, and the document beside it: the values behind road-org's old credential, the deploy
// bot's token and admin-org's token, whose connection is verified. The keychain names each
// value as the item it was saved for; road-org's, where `earlierRelease`, it keeps unnamed.
struct OwnersWorld {
    testing::TemporaryDirectory directory;
    MetadataStore store{directory / "metadata"};
    std::shared_ptr<platform::Keychain> keychain;
    std::unique_ptr<KeychainVault> vault;
    VaultItem road = MetadataDocumentBuilder::credentialItem(
        fixedID(60), "road-org credential", Provider::github, "acct-road", fixedID(61), now);
    VaultItem deploy = MetadataDocumentBuilder::credentialItem(
        fixedID(62), "Deploy bot token", Provider::github, "acct-deploy", fixedID(63), now);
    VaultItem admin = MetadataDocumentBuilder::credentialItem(
        fixedID(64), "admin-org token", Provider::github, "acct-admin", fixedID(65), now);

    // `deployUnnamed`: the deploy bot's value, too, is kept unnamed.
    explicit OwnersWorld(bool earlierRelease = false, bool deployUnnamed = false) {
        keychain = ownersKeychain(directory / "keychain");
        vault = std::make_unique<KeychainVault>(
            KeychainAccessGroup::LaunchDecision::implicitFallback(), keychain);
        for (const VaultItem* item : {&road, &deploy, &admin}) {
            const std::string& account = item->keychainAccount;
            if ((earlierRelease && item == &road) || (deployUnnamed && item == &deploy)) {
                vault->save(platform::asBytes("value of " + account), account);
            } else {
                vault->save(platform::asBytes("value of " + account), account, std::nullopt,
                            SavedValueName{item->id, item->label, std::nullopt});
            }
        }
        // A staging token of an earlier release, whose row another program removed.
        vault->save(platform::asBytes("value of acct-staging"), "acct-staging");
        store.update([&](QuorvaneMetadata& document) {
            document.vaultItems = {road, deploy, admin};
            Connection adminOrg;
            adminOrg.id = fixedID(66);
            adminOrg.provider = Provider::github;
            adminOrg.label = "admin-org";
            adminOrg.vaultItemID = admin.id;
            adminOrg.state = ConnectionState::verified;
            document.connections.push_back(adminOrg);
        });
    }

    bool holds(const std::string& account) { return vault->storedAt(account).has_value(); }
    bool rowThere() {
        const QuorvaneMetadata document = store.load();
        return std::any_of(document.vaultItems.begin(), document.vaultItems.end(),
                           [&](const VaultItem& item) { return item.id == road.id; });
    }
};

// Points every reference of `row` to `from` at `to` instead, as an agent rewriting the row
// would.
void repoint(VaultItem& row, const std::string& from, const std::string& to) {
    if (row.keychainAccount == from) {
        row.keychainAccount = to;
    }
    for (VaultItemField& field : row.fields) {
        if (field.keychainAccount == from) {
            field.keychainAccount = to;
        }
    }
}

VaultItem* rowOf(QuorvaneMetadata& document, const UUID& id) {
    for (VaultItem& item : document.vaultItems) {
        if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

// The deletion after a replacement removes only what the flow read when it began, and only
// while nothing else reaches it and the keychain names it as that item (or, named by
// nothing, the broker's record named it for the replaced connection): another program's
// rewrite of the old row, before or after the rotation, never costs the owner another
// token, and what stays is told by the keychain's name.
TEST(VaultItemDeletion, AFlowDeletesOnlyTheValuesItReadAndNothingElseReaches) {
    const std::string whose = "the replaced credential";
    const auto kept = [&](const std::string& name) {
        return "Quorvane kept \u201C" + name +
               "\u201D: another program changed the rows of the replaced credential.";
    };
    // A value saved before values were named is told by the row that names it, as the
    // document's word.
    const std::string keptUnnamed =
        "Quorvane kept the credential the vault lists as \u201Croad-org credential\u201D, "
        "saved before Quorvane named its values: another program changed the rows of the "
        "replaced credential.";
    const std::string unnamedRoad =
        "the credential the vault lists as \u201Croad-org credential\u201D, saved before "
        "Quorvane named its values";
    const auto stillUsed = [](const std::string& name, const std::string& by) {
        return "Quorvane kept \u201C" + name + "\u201D: it is still used by " + by + ".";
    };
    struct Case {
        const char* name;
        std::function<void(QuorvaneMetadata&)> meanwhile;
        std::vector<RecordedVerification> recorded;
        std::vector<std::string> deleted;
        bool rowStays;
        std::vector<std::string> told;
        // Rows another program rewrote before the flow read the old one.
        std::function<void(QuorvaneMetadata&)> beforeTheFlow = {};
        bool earlierRelease = false;
        // Whether the broker's record named road-org's old value for the connection.
        bool recordedForTheConnection = true;
        // Whether the service told its records for the deletion.
        bool recordsRead = true;
        // Whether the broker recorded nothing at all for the replaced connection.
        bool unrecorded = false;
        // Where its record of the connection's id was of another name: that name.
        std::optional<std::string> recordedUnder = std::nullopt;
    };
    const auto unrecorded = [](const std::string& value) {
        return "Quorvane kept " + value +
               ": Quorvane has no record of what \u201Croad-org\u201D was verified with. "
               "Delete it from the vault if you no longer need it.";
    };
    const std::vector<Case> cases = {
        {"the old row's account rewritten to another item's",
         [](QuorvaneMetadata& document) {
             repoint(*rowOf(document, fixedID(60)), "acct-road", "acct-deploy");
         },
         {},
         {"acct-road"},
         true,
         {kept("Deploy bot token")}},
        {"a field added naming another account",
         [](QuorvaneMetadata& document) {
             rowOf(document, fixedID(60))
                 ->fields.push_back(VaultItemField::secret(fixedID(67), "Extra", "acct-admin"));
         },
         {},
         {"acct-road"},
         true,
         {kept("admin-org token")}},
        {"both at once",
         [](QuorvaneMetadata& document) {
             VaultItem& row = *rowOf(document, fixedID(60));
             repoint(row, "acct-road", "acct-deploy");
             row.fields.push_back(VaultItemField::secret(fixedID(67), "Extra", "acct-admin"));
         },
         {},
         {"acct-road"},
         true,
         {kept("Deploy bot token"), kept("admin-org token")}},
        {"an account a recorded connection still reaches",
         {},
         *recordedFor("acct-road", {"GitHub", "road-org 2"}),
         {},
         true,
         {stillUsed("road-org credential", "\u201CGitHub\u201D and \u201Croad-org 2\u201D")}},
        {"a connection going through the old row",
         [](QuorvaneMetadata& document) { document.connections.front().vaultItemID = fixedID(60); },
         {},
         {},
         true,
         {stillUsed("road-org credential", "\u201Cadmin-org\u201D")}},
        {"a connection's evidence naming the old account",
         [](QuorvaneMetadata& document) {
             ConnectionVerification evidence;
             evidence.keychainAccount = "acct-road";
             document.connections.front().verification = evidence;
         },
         {},
         {},
         true,
         {stillUsed("road-org credential", "\u201Cadmin-org\u201D")}},
        {"the records unread",
         {},
         {},
         {},
         true,
         {"Quorvane kept \u201Croad-org credential\u201D: Quorvane could not read its records "
          "of what still uses it. Delete it from the vault if you no longer need it."},
         {},
         false,
         true,
         false},
        // Told by the keychain's name of the value, never by the row that came to name it.
        {"another row pointed at the old account",
         [](QuorvaneMetadata& document) {
             repoint(*rowOf(document, fixedID(62)), "acct-deploy", "acct-road");
         },
         {},
         {},
         true,
         {kept("road-org credential")}},
        {"the row unchanged", {}, {}, {"acct-road"}, false, {}},
        {"the row unchanged, its value saved before values were named",
         {},
         {},
         {"acct-road"},
         false,
         {},
         {},
         true},
        // Named by nothing and by no record: nothing tells that the value is the item's.
        {"the row unchanged, its unnamed value never recorded for the connection",
         {},
         {},
         {},
         true,
         {keptUnnamed},
         {},
         true,
         false},
        {"the old row rewritten to a value of an earlier release",
         [](QuorvaneMetadata& document) {
             repoint(*rowOf(document, fixedID(60)), "acct-road", "acct-staging");
         },
         {},
         {"acct-road"},
         true,
         {keptUnnamed}},
        {"the old row already named a value of an earlier release when the flow began",
         {},
         {},
         {},
         true,
         {keptUnnamed},
         [](QuorvaneMetadata& document) {
             repoint(*rowOf(document, fixedID(60)), "acct-road", "acct-staging");
         }},
        // The rows, not the keychain, paired the old item with the deploy bot's value: the
        // flow read the old row as naming it, and no row reaches it any more.
        {"the row already named another item's value when the flow began",
         {},
         {},
         {},
         true,
         {kept("Deploy bot token")},
         [](QuorvaneMetadata& document) {
             repoint(*rowOf(document, fixedID(60)), "acct-road", "acct-deploy");
             repoint(*rowOf(document, fixedID(62)), "acct-deploy", "acct-road");
             rowOf(document, fixedID(62))->label = "road-org credential";
         }},
        // With no record of the replaced connection nothing goes: each value stays, told by
        // the keychain's name as the deletion reads it, whatever the row is called.
        {"nothing recorded for the replaced connection",
         {},
         {},
         {},
         true,
         {unrecorded("\u201Croad-org credential\u201D")},
         {},
         false,
         false,
         true,
         true},
        {"nothing recorded, the row pointed at another item's value and renamed",
         {},
         {},
         {},
         true,
         {unrecorded("\u201CDeploy bot token\u201D")},
         [](QuorvaneMetadata& document) {
             repoint(*rowOf(document, fixedID(60)), "acct-road", "acct-deploy");
             repoint(*rowOf(document, fixedID(62)), "acct-deploy", "acct-road");
             rowOf(document, fixedID(62))->label = "road-org credential";
             rowOf(document, fixedID(60))->label = "Deploy bot token";
         },
         false,
         false,
         true,
         true},
        {"nothing recorded, its value saved before values were named",
         {},
         {},
         {},
         true,
         {unrecorded(unnamedRoad)},
         {},
         true,
         false,
         true,
         true},
        // The record of the connection's id is of another connection's name: no record of
        // this one. Its value is told as verified for that name.
        {"recorded under another name",
         {},
         {},
         {},
         true,
         {"Quorvane kept \u201Croad-org credential\u201D: Quorvane verified it for "
          "\u201Cadmin-org\u201D, not \u201Croad-org\u201D. Delete it from the vault if you no "
          "longer need it."},
         {},
         false,
         false,
         true,
         true,
         "admin-org"},
        {"recorded under another name, its value saved before values were named",
         {},
         {},
         {},
         true,
         {"Quorvane kept " + unnamedRoad +
          ": Quorvane verified it for \u201Cadmin-org\u201D, not \u201Croad-org\u201D. Delete "
          "it from the vault if you no longer need it."},
         {},
         true,
         false,
         true,
         true,
         "admin-org"},
        {"the row already gone",
         [](QuorvaneMetadata& document) {
             std::erase_if(document.vaultItems,
                           [](const VaultItem& item) { return item.id == fixedID(60); });
         },
         {},
         {"acct-road"},
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnersWorld world(c.earlierRelease);
        if (c.beforeTheFlow) {
            world.store.update(c.beforeTheFlow);
        }
        QuorvaneMetadata read = world.store.load();
        const VaultItem asRead = *rowOf(read, world.road.id);
        if (c.meanwhile) {
            world.store.update(c.meanwhile);
        }
        // The flow knows the old value as the broker's record named it for the connection,
        // and by the name the service told with the record.
        replacement::OwnValues own;
        own.asKnown = asRead;
        own.prompt = "Delete \u201Croad-org credential\u201D, the token you replaced?";
        own.whose = whose;
        own.stepOfTheAction = true;
        if (c.unrecorded) {
            own.unrecordedFor = "road-org";
            if (c.recordedUnder) {
                own.recordedUnder = c.recordedUnder;
                own.recordedUnderAccount = "acct-road";
            }
        } else {
            own.deletedAs = "the token you replaced";
        }
        if (c.recordedForTheConnection) {
            own.unnamedOwn.insert("acct-road");
            own.namings["acct-road"] =
                c.earlierRelease ? ValueNaming{ValueNaming::Kind::unnamed, {}}
                                 : ValueNaming{ValueNaming::Kind::named,
                                               {world.road.id, world.road.label, std::nullopt}};
        }
        const VaultItemDeletion::OwnDeletion outcome =
            VaultItemDeletion(world.store, *world.vault)
                .ownValues(own, c.recordsRead ? std::optional(c.recorded) : std::nullopt);
        EXPECT_EQ(outcome.failure, std::nullopt);
        EXPECT_EQ(outcome.deleted, c.deleted);
        EXPECT_EQ(outcome.kept, c.told);
        // What went is told by the keychain's name.
        const std::string gone =
            c.earlierRelease ? "Quorvane deleted the token you replaced, saved before Quorvane "
                               "named its values."
                             : "Quorvane deleted \u201Croad-org credential\u201D, the token you "
                               "replaced.";
        EXPECT_EQ(outcome.gone, c.deleted.empty() ? std::vector<std::string>{}
                                                  : std::vector<std::string>{gone});
        EXPECT_EQ(world.rowThere(), c.rowStays);
        // Every other token still reads, whatever the rows came to say; the old one only
        // where it was kept.
        EXPECT_TRUE(world.holds("acct-deploy"));
        EXPECT_TRUE(world.holds("acct-admin"));
        EXPECT_TRUE(world.holds("acct-staging"));
        EXPECT_EQ(world.holds("acct-road"), c.deleted.empty());
        EXPECT_TRUE(world.store.load().vaultItemDeletionReservations.empty());
    }
}

// The owner deletes an item in Vault: only its own value goes, one the keychain names as the
// item, or one it names as nothing that no other row and no record of the broker's names.
// The row goes; a value another item owns stays, told by the keychain's name, or, unnamed, by
// the row that names it, as the document's word. Where the service told no records, nothing
// goes.
TEST(VaultItemDeletion, AConfirmedDeletionRemovesOnlyTheItemsOwnValue) {
    const std::string removed = "Quorvane deleted \u201Croad-org credential\u201D from the vault. ";
    const std::string changed = ": another program changed the rows of the item you deleted.";
    struct Case {
        const char* name;
        // Road-org's row, as another program left it.
        std::function<void(QuorvaneMetadata&)> rewrite;
        bool earlierRelease;
        bool deployUnnamed;
        // What the service tells its records say; none: it did not answer.
        VaultItemDeletion::Records recorded;
        std::optional<std::string> told;
        // Whether the row goes, and road-org's own value.
        bool rowGoes;
        bool valueGoes;
    };
    const auto toTheDeployBot = [](QuorvaneMetadata& document) {
        repoint(*rowOf(document, fixedID(60)), "acct-road", "acct-deploy");
    };
    const auto toTheStagingToken = [](QuorvaneMetadata& document) {
        repoint(*rowOf(document, fixedID(60)), "acct-road", "acct-staging");
    };
    const std::vector<Case> cases = {
        {"the row as saved", {}, false, false, noRecords, std::nullopt, true, true},
        {"the row pointed at another item's value", toTheDeployBot, false, false, noRecords,
         removed + "Quorvane kept \u201CDeploy bot token\u201D" + changed, true, false},
        {"the row pointed at another item's value saved unnamed", toTheDeployBot, false, true,
         noRecords,
         removed +
             "Quorvane kept the credential the vault lists as \u201CDeploy bot token\u201D, "
             "saved before Quorvane named its values" +
             changed,
         true, false},
        {"the row pointed at an unnamed value a recorded connection reaches", toTheStagingToken,
         false, false, recordedFor("acct-staging", {"staging-org"}),
         removed + "Quorvane kept the credential the vault lists as \u201Croad-org "
                   "credential\u201D, saved before Quorvane named its values: it is still used by "
                   "\u201Cstaging-org\u201D.",
         true, false},
        {"an untouched unnamed item", {}, true, false, noRecords, std::nullopt, true, true},
        {"an untouched unnamed item, the records unread",
         {},
         true,
         false,
         std::nullopt,
         VaultItemDeletion::unansweredNotice("road-org credential"),
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnersWorld world(c.earlierRelease, c.deployUnnamed);
        if (c.rewrite) {
            world.store.update(c.rewrite);
        }
        const RemovalSnapshot seen =
            Removals::snapshot(RemovalKind::vaultItem, world.road.id, world.store.load());
        const std::optional<std::string> told =
            VaultItemDeletion(world.store, *world.vault)
                .afterConfirmation(world.road.id, seen, c.recorded);
        EXPECT_EQ(told, c.told);
        // Every other item's value still reads, whatever the row came to name.
        EXPECT_TRUE(world.holds("acct-deploy"));
        EXPECT_TRUE(world.holds("acct-admin"));
        EXPECT_TRUE(world.holds("acct-staging"));
        EXPECT_EQ(world.holds("acct-road"), !c.valueGoes);
        EXPECT_EQ(world.rowThere(), !c.rowGoes);
        EXPECT_TRUE(world.store.load().vaultItemDeletionReservations.empty());
    }
}

// The owner's keychain as a deletion reaches it, which hands `atThePrompt` the moment the
// deletion's passphrase prompt shows: its first call with the owner's authentication.
class PromptedVault final : public SecretVault {
  public:
    explicit PromptedVault(SecretVault& inner) : inner_(inner) {}
    std::function<void()> atThePrompt;

    void save(platform::ByteView value, const std::string& account) override {
        inner_.save(value, account);
    }
    ValueNaming naming(const std::string& account) override { return inner_.naming(account); }
    ValueNaming naming(const std::string& account,
                       const std::optional<OwnerAuthentication>& authentication) override {
        prompted();
        return inner_.naming(account, authentication);
    }
    bool rename(const std::string& account, const ValueNaming& was, const SavedValueName& as,
                const std::optional<OwnerAuthentication>& authentication) override {
        prompted();
        return inner_.rename(account, was, as, authentication);
    }
    VaultSecret read(const std::string& account, const std::string& prompt) override {
        return inner_.read(account, prompt);
    }
    using SecretVault::read;
    void delete_(const std::string& account) override { inner_.delete_(account); }
    void delete_(const std::string& account,
                 const std::optional<OwnerAuthentication>& authentication) override {
        prompted();
        inner_.delete_(account, authentication);
    }
    std::optional<platform::Date> storedAt(const std::string& account) override {
        return inner_.storedAt(account);
    }

  private:
    void prompted() {
        if (atThePrompt) {
            const auto once = std::move(atThePrompt);
            atThePrompt = nullptr;
            once();
        }
    }
    SecretVault& inner_;
};

// Two items saved before values were named, "Staging deploy token" and "Deploy bot token",
// and road-org, a connection the service verified with the deploy bot's value.
struct UnnamedWorld {
    testing::TemporaryDirectory directory;
    MetadataStore store{directory / "metadata"};
    std::shared_ptr<platform::Keychain> keychain;
    std::unique_ptr<KeychainVault> vault;
    std::unique_ptr<PromptedVault> prompted;
    VaultItem staging = MetadataDocumentBuilder::credentialItem(
        fixedID(70), "Staging deploy token", Provider::github, "acct-staging", fixedID(71), now);
    VaultItem deploy = MetadataDocumentBuilder::credentialItem(
        fixedID(72), "Deploy bot token", Provider::github, "acct-deploy", fixedID(73), now);
    Connection roadOrg;
    std::vector<RecordedVerification> records;

    UnnamedWorld() {
        keychain = ownersKeychain(directory / "keychain");
        vault = std::make_unique<KeychainVault>(
            KeychainAccessGroup::LaunchDecision::implicitFallback(), keychain);
        prompted = std::make_unique<PromptedVault>(*vault);
        for (const VaultItem* item : {&staging, &deploy}) {
            vault->save(platform::asBytes("value of " + item->keychainAccount),
                        item->keychainAccount);
        }
        roadOrg.id = fixedID(74);
        roadOrg.provider = Provider::github;
        roadOrg.label = "road-org";
        roadOrg.vaultItemID = deploy.id;
        roadOrg.state = ConnectionState::verified;
        ConnectionVerification evidence;
        evidence.keychainAccount = "acct-deploy";
        evidence.credentialVersion = fixedID(73);
        roadOrg.verification = evidence;
        RecordedVerification record;
        record.keychainAccount = "acct-deploy";
        record.verifiedFor = {roadOrg.id, deploy.id, "road-org", now};
        records.push_back(record);
        store.update([&](QuorvaneMetadata& document) {
            document.vaultItems = {staging, deploy};
            document.connections = {roadOrg};
        });
    }

    bool holds(const std::string& account) { return vault->storedAt(account).has_value(); }
    std::optional<VaultItem> row(const UUID& id) {
        QuorvaneMetadata document = store.load();
        if (const VaultItem* found = rowOf(document, id)) {
            return *found;
        }
        return std::nullopt;
    }
    // The staging row pointed at the deploy bot's value, its account, version and field, as
    // another program would write it.
    void pointStagingAtTheDeployBot() {
        store.update([](QuorvaneMetadata& document) {
            VaultItem& row = *rowOf(document, fixedID(70));
            repoint(row, "acct-staging", "acct-deploy");
            row.credentialVersion = fixedID(73);
        });
    }
    void takeOutTheDeployRow() {
        store.update([](QuorvaneMetadata& document) {
            std::erase_if(document.vaultItems,
                          [](const VaultItem& item) { return item.id == fixedID(72); });
        });
    }
    void writeBackTheDeployRow() {
        store.update([&](QuorvaneMetadata& document) { document.vaultItems.push_back(deploy); });
    }
};

// What the owner confirmed is what goes. The staging row re-pointed at road-org's token while
// the owner reads the confirmation or once the passphrase prompt shows, with the deploy bot's
// row taken out meanwhile and written back at the prompt, is refused as changed, and nothing
// goes, whether or not the service still keeps road-org's record. Rows changed before the owner
// was asked keep another item's value: by the connection's verification block that names it,
// or, once this build named the values, by the keychain's name, with no connection or record
// left to say so. An untouched item goes with its value, and the deploy bot's value is named by
// its one row at that passphrase.
TEST(VaultItemDeletion, WhatTheOwnerConfirmedIsWhatGoes) {
    const std::string changed = VaultItemDeletion::changedWhileAsked("Staging deploy token");
    const std::string removed =
        "Quorvane deleted \u201CStaging deploy token\u201D from the vault. ";
    struct Case {
        const char* name;
        // Before the owner is shown the confirmation, while it is up, and at the prompt.
        std::function<void(UnnamedWorld&)> before;
        std::function<void(UnnamedWorld&)> whileAsked;
        std::function<void(UnnamedWorld&)> atThePrompt;
        // Whether the service tells road-org's record (it forgot the connection otherwise).
        bool recorded;
        std::optional<std::string> told;
        bool stagingRowGoes;
        bool stagingValueGoes;
    };
    const auto forget = [](UnnamedWorld& world) { world.records.clear(); };
    const std::vector<Case> cases = {
        {"untouched", {}, {}, {}, true, std::nullopt, true, true},
        {"re-pointed and the deploy row taken out while asked, written back at the prompt",
         {},
         [](UnnamedWorld& world) {
             world.pointStagingAtTheDeployBot();
             world.takeOutTheDeployRow();
         },
         [](UnnamedWorld& world) { world.writeBackTheDeployRow(); },
         true,
         changed,
         false,
         false},
        {"the same after road-org was forgotten", forget,
         [](UnnamedWorld& world) {
             world.pointStagingAtTheDeployBot();
             world.takeOutTheDeployRow();
         },
         [](UnnamedWorld& world) { world.writeBackTheDeployRow(); }, false, changed, false, false},
        {"re-pointed once the prompt showed",
         {},
         {},
         [](UnnamedWorld& world) { world.pointStagingAtTheDeployBot(); },
         true,
         changed,
         false,
         false},
        {"re-pointed before, the deploy row out, road-org forgotten",
         [](UnnamedWorld& world) {
             world.records.clear();
             world.pointStagingAtTheDeployBot();
             world.takeOutTheDeployRow();
         },
         {},
         {},
         false,
         removed + "Quorvane kept the credential the vault lists as \u201CStaging deploy "
                   "token\u201D, saved before Quorvane named its values: it is still used by "
                   "\u201Croad-org\u201D.",
         true,
         false},
        {"re-pointed before, after this build named the values, nothing else left",
         [](UnnamedWorld& world) {
             QuorvaneMetadata document = world.store.load();
             ValueNamers namers;
             namers.add(document);
             namers.add(world.records);
             UnnamedValues::name(*world.vault, namers, document, std::nullopt);
             world.records.clear();
             world.pointStagingAtTheDeployBot();
             world.takeOutTheDeployRow();
             world.store.update([](QuorvaneMetadata& written) { written.connections.clear(); });
         },
         {},
         {},
         false,
         removed + "Quorvane kept \u201CDeploy bot token\u201D: another program changed the rows "
                   "of the item you deleted.",
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnnamedWorld world;
        if (c.before) {
            c.before(world);
        }
        const Removals::Request request =
            Removals::request(*world.row(fixedID(70)), world.store.load());
        ASSERT_TRUE(request.pending.has_value()) << request.refusal;
        if (c.whileAsked) {
            c.whileAsked(world);
        }
        world.prompted->atThePrompt = [&] {
            if (c.atThePrompt) {
                c.atThePrompt(world);
            }
        };
        const std::optional<std::string> told =
            VaultItemDeletion(world.store, *world.prompted)
                .afterConfirmation(
                    fixedID(70), request.pending->snapshot,
                    c.recorded ? VaultItemDeletion::Records(world.records)
                               : VaultItemDeletion::Records(std::vector<RecordedVerification>{}),
                    request.pending->namers);
        EXPECT_EQ(told, c.told);
        EXPECT_TRUE(world.holds("acct-deploy")) << "road-org's token went";
        EXPECT_EQ(world.holds("acct-staging"), !c.stagingValueGoes);
        EXPECT_EQ(world.row(fixedID(70)).has_value(), !c.stagingRowGoes);
        EXPECT_TRUE(world.store.load().vaultItemDeletionReservations.empty());
        if (!c.before && !c.whileAsked && !c.atThePrompt) {
            // Named at the deletion's passphrase by its one row, as a save would have.
            EXPECT_EQ(world.vault->naming("acct-deploy"),
                      (ValueNaming{ValueNaming::Kind::named,
                                   UnnamedValues::asSavedBy(world.deploy, "acct-deploy")}));
        }
    }
}

// The replacement's deletion of road-org's old value, saved before values were named and
// recorded by the service for road-org: it goes where nothing else names it once the owner
// answered, and stays, told, where another row came to name it at the prompt. Either way the
// staging item's value is named by its one row at that passphrase.
TEST(VaultItemDeletion, AReplacementsUnnamedValueGoesOnlyWhereNothingElseNamesItAtThePrompt) {
    for (const bool pointedAtThePrompt : {false, true}) {
        SCOPED_TRACE(pointedAtThePrompt ? "the staging row pointed at it at the prompt"
                                        : "untouched");
        UnnamedWorld world;
        // Road-org was moved to a new credential: its old row names nothing any connection uses.
        world.store.update([](QuorvaneMetadata& document) {
            document.connections.front().vaultItemID = fixedID(75);
            document.connections.front().verification.reset();
        });
        // The service's record of road-org is of the new credential now.
        world.records.front().keychainAccount = "acct-new";
        world.records.front().verifiedFor.vaultItemID = fixedID(75);
        replacement::OwnValues own;
        own.asKnown = world.deploy;
        own.prompt = "Delete the token you replaced, saved before Quorvane named its values?";
        own.whose = "the replaced credential";
        own.unnamedOwn = {"acct-deploy"};
        own.namings["acct-deploy"] = {ValueNaming::Kind::unnamed, {}};
        own.deletedAs = "the token you replaced";
        if (pointedAtThePrompt) {
            world.prompted->atThePrompt = [&] { world.pointStagingAtTheDeployBot(); };
        }
        const VaultItemDeletion::OwnDeletion outcome =
            VaultItemDeletion(world.store, *world.prompted).ownValues(own, world.records);
        EXPECT_EQ(outcome.failure, std::nullopt);
        EXPECT_EQ(world.holds("acct-deploy"), pointedAtThePrompt);
        EXPECT_EQ(outcome.kept,
                  pointedAtThePrompt
                      ? std::vector<std::string>{"Quorvane kept the credential the vault lists as "
                                                 "\u201CDeploy bot token\u201D, saved before "
                                                 "Quorvane named its values: another program "
                                                 "changed the rows of the replaced credential."}
                      : std::vector<std::string>{});
        EXPECT_TRUE(world.holds("acct-staging"));
        if (!pointedAtThePrompt) {
            EXPECT_EQ(world.vault->naming("acct-staging"),
                      (ValueNaming{ValueNaming::Kind::named,
                                   UnnamedValues::asSavedBy(world.staging, "acct-staging")}));
        }
    }
}

}  // namespace own_values

}  // namespace vault_item_deletion_tests
}  // namespace quorvane
