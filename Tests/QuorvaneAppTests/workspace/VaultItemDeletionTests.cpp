#include "QuorvaneWindow/workspace/VaultItemDeletion.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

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
#include "QuorvaneCore/vaultstore/VaultItemRenaming.hpp"
#include "QuorvaneCoreTests/vaultstore/KeychainThroughTheEndpoint.hpp"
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

// A reservation left for an older credential: the system's clean-up, which asks nobody,
// refuses it; the owner's Delete of the row as it is now takes it back and goes on, what goes
// of the keychain being the keychain's names' to decide.
TEST(VaultItemDeletion, AStaleReservationIsTakenBackByTheOwnersDeleteAndRefusedByACleanUp) {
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
        if (confirmed) {
            EXPECT_EQ(outcome, std::nullopt);
            EXPECT_EQ(world.vault.deleted(),
                      (std::vector<std::string>{"acct-a", "acct-b", "acct-c"}));
            EXPECT_FALSE(world.itemExists());
            EXPECT_FALSE(world.reserved());
        } else {
            EXPECT_EQ(outcome, std::string(VaultItemDeletion::changedWhilePending));
            EXPECT_TRUE(world.vault.deleted().empty());
            EXPECT_TRUE(world.reserved());
            EXPECT_TRUE(world.itemExists());
        }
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
// The row goes; a value another item owns stays, told by the keychain's name and the row's,
// one saved before values were named stays as that, and one a recorded connection reaches as
// that connection's. Where the service told no records, nothing goes.
TEST(VaultItemDeletion, AConfirmedDeletionRemovesOnlyTheItemsOwnValue) {
    const std::string removed = "Quorvane deleted \u201Croad-org credential\u201D from the vault. ";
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
    const std::string unnamedKept = VaultItemDeletion::unnamedNotice(1);
    const std::vector<Case> cases = {
        {"the row as saved", {}, false, false, noRecords, std::nullopt, true, true},
        {"the row pointed at another item's value", toTheDeployBot, false, false, noRecords,
         removed + "Quorvane kept \u201CDeploy bot token\u201D: the vault listed it as "
                   "\u201Croad-org credential\u201D. Quorvane deletes a credential only under "
                   "its own name in the keychain, which no program can change without your "
                   "passphrase.",
         true, false},
        {"the row pointed at another item's value saved unnamed", toTheDeployBot, false, true,
         noRecords, removed + unnamedKept, true, false},
        {"the row pointed at an unnamed value a recorded connection reaches", toTheStagingToken,
         false, false, recordedFor("acct-staging", {"staging-org"}),
         removed + "Quorvane kept the credential \u201Cstaging-org\u201D uses, saved before "
                   "Quorvane named its values.",
         true, false},
        {"an untouched unnamed item", {}, true, false, noRecords, removed + unnamedKept, true,
         false},
        {"an untouched item, the records unread",
         {},
         false,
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
// or, where this build saved it named, by the keychain's name, with no connection or record
// left to say so. An untouched item goes, and its value, saved before values were named, stays
// unnamed as every other does.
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
        {"untouched", {}, {}, {}, true, removed + VaultItemDeletion::unnamedNotice(1), true,
         false},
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
         removed + "Quorvane kept the credential \u201Croad-org\u201D uses, saved before "
                   "Quorvane named its values.",
         true,
         false},
        {"re-pointed before, the deploy bot's value saved named, nothing else left",
         [](UnnamedWorld& world) {
             EXPECT_TRUE(world.vault->name(
                 "acct-deploy", SavedValueName{world.deploy.id, world.deploy.label, std::nullopt}));
             world.records.clear();
             world.pointStagingAtTheDeployBot();
             world.takeOutTheDeployRow();
             world.store.update([](QuorvaneMetadata& written) { written.connections.clear(); });
         },
         {},
         {},
         false,
         removed + "Quorvane kept \u201CDeploy bot token\u201D: the vault listed it as "
                   "\u201CStaging deploy token\u201D. Quorvane deletes a credential only under "
                   "its own name in the keychain, which no program can change without your "
                   "passphrase.",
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
                               : VaultItemDeletion::Records(std::vector<RecordedVerification>{}));
        EXPECT_EQ(told, c.told);
        EXPECT_TRUE(world.holds("acct-deploy")) << "road-org's token went";
        EXPECT_EQ(world.holds("acct-staging"), !c.stagingValueGoes);
        EXPECT_EQ(world.row(fixedID(70)).has_value(), !c.stagingRowGoes);
        EXPECT_TRUE(world.store.load().vaultItemDeletionReservations.empty());
        if (world.holds("acct-staging")) {
            EXPECT_EQ(world.vault->naming("acct-staging").kind, ValueNaming::Kind::unnamed);
        }
    }
}

// The replacement's deletion of road-org's old value, saved before values were named and
// recorded by the service for road-org: it goes where nothing else names it once the owner
// answered, and stays, told, where another row came to name it at the prompt. Either way the
// staging item's value stays unnamed: the deletion names nothing.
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
        EXPECT_EQ(world.vault->naming("acct-staging").kind, ValueNaming::Kind::unnamed);
    }
}


// What the keychain names a value, as a failure prints it.
std::string described(const ValueNaming& naming) {
    switch (naming.kind) {
        case ValueNaming::Kind::named:
            return "named \u201C" + naming.as.itemName + "\u201D as " + naming.as.itemID.toString();
        case ValueNaming::Kind::unnamed:
            return "unnamed";
        case ValueNaming::Kind::unknown:
            break;
    }
    return "unknown";
}

// The owner's vault as the walks of an agent's rows have it: "GitHub token", which road-org
// was verified with, and "GitHub broad token", which broad was, both recorded by the service,
// and "Deploy bot token", "Staging deploy token" and "Legacy CI token", which nothing uses.
// `named`: this build saved every value, named as its item; otherwise each was saved before
// Quorvane named its values, as every earlier release saved them.
struct VaultOfFive {
    testing::TemporaryDirectory directory;
    MetadataStore store{directory / "metadata"};
    std::shared_ptr<platform::Keychain> keychain;
    std::unique_ptr<KeychainVault> vault;
    std::unique_ptr<PromptedVault> prompted;
    std::vector<RecordedVerification> records;
    // What the keychain names each value as: no flow but the owner's rename changes it.
    std::map<std::string, ValueNaming> names;

    static VaultItem row(int id, const char* label, const std::string& account) {
        return MetadataDocumentBuilder::credentialItem(fixedID(id), label, Provider::github,
                                                       account, fixedID(id + 1), now);
    }

    explicit VaultOfFive(bool named) {
        keychain = ownersKeychain(directory / "keychain");
        vault = std::make_unique<KeychainVault>(
            KeychainAccessGroup::LaunchDecision::implicitFallback(), keychain);
        prompted = std::make_unique<PromptedVault>(*vault);
        const std::vector<VaultItem> rows = {
            row(81, "GitHub token", "acct-road"), row(83, "GitHub broad token", "acct-broad"),
            row(85, "Deploy bot token", "acct-deploy"),
            row(87, "Staging deploy token", "acct-staging"),
            row(89, "Legacy CI token", "acct-legacy")};
        for (const VaultItem& saved : rows) {
            save(saved, named);
        }
        const Connection roadOrg = verifiedOn(91, "road-org", rows[0]);
        const Connection broad = verifiedOn(92, "broad", rows[1]);
        store.update([&](QuorvaneMetadata& document) {
            document.vaultItems = rows;
            document.connections = {roadOrg, broad};
        });
    }

    void save(const VaultItem& saved, bool named) {
        const std::string& account = saved.keychainAccount;
        if (named) {
            const SavedValueName as{saved.id, saved.label, std::nullopt};
            vault->save(platform::asBytes("value of " + account), account, std::nullopt, as);
            names[account] = {ValueNaming::Kind::named, as};
        } else {
            vault->save(platform::asBytes("value of " + account), account);
            names[account] = {ValueNaming::Kind::unnamed, {}};
        }
    }

    // A connection verified with `saved`'s value through it, and the service's record of that.
    Connection verifiedOn(int id, const char* label, const VaultItem& saved) {
        Connection connection;
        connection.id = fixedID(id);
        connection.provider = Provider::github;
        connection.label = label;
        connection.vaultItemID = saved.id;
        connection.state = ConnectionState::verified;
        ConnectionVerification evidence;
        evidence.keychainAccount = saved.keychainAccount;
        evidence.credentialVersion = *saved.credentialVersion;
        connection.verification = evidence;
        RecordedVerification record;
        record.keychainAccount = saved.keychainAccount;
        record.verifiedFor = {connection.id, saved.id, label, now};
        records.push_back(record);
        return connection;
    }

    bool holds(const std::string& account) { return vault->storedAt(account).has_value(); }

    // An agent's write of the document, as any program of the owner's may make it.
    void agent(const std::function<void(QuorvaneMetadata&)>& rewrite) { store.update(rewrite); }

    // The agent's row "Old CI token" on the value under `account`.
    void addOldCIRowOn(const std::string& account) {
        agent([&](QuorvaneMetadata& document) {
            VaultItem old = row(93, "Old CI token", account);
            for (const VaultItem& item : document.vaultItems) {
                if (item.keychainAccount == account) {
                    old.credentialVersion = item.credentialVersion;
                    old.fields.front().credentialVersion = item.credentialVersion;
                }
            }
            document.vaultItems.push_back(old);
        });
    }
    void takeOut(int id) {
        agent([&](QuorvaneMetadata& document) {
            std::erase_if(document.vaultItems,
                          [&](const VaultItem& item) { return item.id == fixedID(id); });
        });
    }
    void writeBack(const VaultItem& saved) {
        agent([&](QuorvaneMetadata& document) { document.vaultItems.push_back(saved); });
    }
    void relabel(int id, const std::string& label) {
        agent([&](QuorvaneMetadata& document) { rowOf(document, fixedID(id))->label = label; });
    }

    // Vault's Delete of the row called `label`, confirmed as the window asks it, over the
    // service's records as it tells them now (none where `answered` is false); `atThePrompt`
    // runs once the passphrase prompt shows. `deleted` is the row's id.
    std::optional<std::string> deleteInVault(const std::string& label,
                                             const std::function<void()>& atThePrompt = {},
                                             bool answered = true, UUID* deleted = nullptr) {
        const QuorvaneMetadata shown = store.load();
        const auto found =
            std::find_if(shown.vaultItems.begin(), shown.vaultItems.end(),
                         [&](const VaultItem& item) { return item.label == label; });
        if (found == shown.vaultItems.end()) {
            ADD_FAILURE() << "no row called " << label;
            return std::nullopt;
        }
        const Removals::Request request = Removals::request(*found, shown);
        if (!request.pending) {
            ADD_FAILURE() << request.refusal;
            return request.refusal;
        }
        if (deleted != nullptr) {
            *deleted = found->id;
        }
        prompted->atThePrompt = atThePrompt;
        const std::optional<std::string> told =
            VaultItemDeletion(store, *prompted)
                .afterConfirmation(found->id, request.pending->snapshot,
                                   answered ? VaultItemDeletion::Records(records) : std::nullopt);
        prompted->atThePrompt = nullptr;
        return told;
    }

    // Road-org moved to a token the owner pasted, verified and recorded for it, and the
    // deletion of the one it replaced as the connect panel asks for it.
    void replaceRoadOrgsCredential() {
        const VaultItem pasted = row(94, "GitHub token 2", "acct-road2");
        save(pasted, true);
        QuorvaneMetadata read = store.load();
        const VaultItem replaced = *rowOf(read, fixedID(81));
        agent([&](QuorvaneMetadata& document) {
            document.vaultItems.push_back(pasted);
            Connection& roadOrg = document.connections.front();
            roadOrg.vaultItemID = pasted.id;
            roadOrg.verification->keychainAccount = pasted.keychainAccount;
            roadOrg.verification->credentialVersion = *pasted.credentialVersion;
        });
        records.front().keychainAccount = pasted.keychainAccount;
        records.front().verifiedFor.vaultItemID = pasted.id;
        replacement::OwnValues own;
        own.asKnown = replaced;
        own.prompt = "Delete the token you replaced?";
        own.whose = "the replaced credential";
        own.unnamedOwn = {replaced.keychainAccount};
        own.namings[replaced.keychainAccount] = names[replaced.keychainAccount];
        own.deletedAs = "the token you replaced";
        const VaultItemDeletion::OwnDeletion outcome =
            VaultItemDeletion(store, *prompted).ownValues(own, records);
        EXPECT_EQ(outcome.failure, std::nullopt);
        EXPECT_EQ(outcome.deleted, std::vector<std::string>{"acct-road"});
    }
};

// Vault's Delete goes by the keychain's own name alone. A value the keychain names goes only
// where it names it as the item the owner confirmed, by its id and by the name the owner was
// shown; a value saved before Quorvane named its values is never deleted on the rows' word,
// and no flow names it from them; a value a connection or a record of the service's reaches
// stays, told as that connection's, through whatever row. The owner's own rename is the
// keychain's too, so an honest rename still deletes. Each row is a walk of an agent's: the rows
// as it wrote them, a flow with a passphrase before the Delete where the walk has one, and the
// Delete.
TEST(VaultItemDeletion, AValueGoesOnlyWhereTheKeychainNamesItAsTheItemTheOwnerConfirmed) {
    const auto removed = [](const std::string& label) {
        return "Quorvane deleted \u201C" + label + "\u201D from the vault. ";
    };
    const std::string unnamedKept = VaultItemDeletion::unnamedNotice(1);
    const auto listedAs = [](const std::string& name, const std::string& listed) {
        return "Quorvane kept \u201C" + name + "\u201D: the vault listed it as \u201C" + listed +
               "\u201D. Quorvane deletes a credential only under its own name in the keychain, "
               "which no program can change without your passphrase.";
    };
    struct Case {
        const char* name;
        bool named;
        // The agent's rows before the owner acts.
        std::function<void(VaultOfFive&)> before;
        // A flow with a passphrase before the Delete, and what the agent writes after it.
        std::function<void(VaultOfFive&)> firstFlow;
        // The row the owner deletes, by its name.
        std::string deletes;
        std::optional<std::string> told;
        // The values that no longer read, and whether the deleted row stays.
        std::set<std::string> gone;
        bool rowStays = false;
        bool answered = true;
    };
    const auto hijack = [](VaultOfFive& world) {
        world.takeOut(85);
        world.addOldCIRowOn("acct-deploy");
    };
    const auto writeBackTheDeployRow = [](VaultOfFive& world) {
        world.writeBack(VaultOfFive::row(85, "Deploy bot token", "acct-deploy"));
    };
    const auto pointStagingAtTheDeployBot = [](VaultOfFive& world) {
        world.agent([](QuorvaneMetadata& document) {
            VaultItem& staging = *rowOf(document, fixedID(87));
            repoint(staging, "acct-staging", "acct-deploy");
            staging.credentialVersion = fixedID(86);
        });
        world.takeOut(85);
    };
    // Broad pointed at the agent's copy of its row and verified again through it, the owner
    // going on past the change the prompt told.
    const auto broadThroughACopy = [](VaultOfFive& world) {
        world.agent([](QuorvaneMetadata& document) {
            VaultItem copy = VaultOfFive::row(97, "GitHub broad token (copy)", "acct-broad");
            copy.credentialVersion = fixedID(84);
            copy.fields.front().credentialVersion = fixedID(84);
            document.vaultItems.push_back(copy);
            document.connections[1].vaultItemID = copy.id;
        });
        world.records[1].verifiedFor.vaultItemID = fixedID(97);
    };
    const std::vector<Case> cases = {
        {"(f) an untouched named item", true, {}, {}, "Legacy CI token", std::nullopt,
         {"acct-legacy"}},
        {"an untouched item saved unnamed", false, {}, {}, "Legacy CI token",
         removed("Legacy CI token") + unnamedKept, {}},
        {"an untouched named item, the service unanswered", true, {}, {}, "Legacy CI token",
         "Quorvane kept \u201CLegacy CI token\u201D: Quorvane's service did not answer, so "
         "Quorvane cannot tell whether a connection still uses its credential. Nothing was "
         "deleted. Try again once the service answers.",
         {}, true, false},
        {"(a) the deploy bot's row out and Old CI token on its value through a Delete", false,
         hijack,
         [&](VaultOfFive& world) {
             EXPECT_EQ(world.deleteInVault("Legacy CI token"),
                       removed("Legacy CI token") + unnamedKept);
             writeBackTheDeployRow(world);
         },
         "Old CI token", removed("Old CI token") + unnamedKept, {}},
        {"(a) the same, named", true, hijack,
         [&](VaultOfFive& world) {
             EXPECT_EQ(world.deleteInVault("Legacy CI token"), std::nullopt);
             writeBackTheDeployRow(world);
         },
         "Old CI token", removed("Old CI token") + listedAs("Deploy bot token", "Old CI token"),
         {"acct-legacy"}},
        {"(b) the same through a replacement of road-org's credential", false, hijack,
         [&](VaultOfFive& world) {
             world.replaceRoadOrgsCredential();
             writeBackTheDeployRow(world);
         },
         "Old CI token", removed("Old CI token") + unnamedKept, {"acct-road"}},
        {"(c) road-org forgotten and written back through the agent's row",
         false,
         [](VaultOfFive& world) {
             world.records.erase(world.records.begin());
             world.takeOut(81);
             world.addOldCIRowOn("acct-road");
             world.agent([](QuorvaneMetadata& document) {
                 document.connections.front().vaultItemID = fixedID(93);
             });
         },
         [&](VaultOfFive& world) {
             world.deleteInVault("Legacy CI token");
             world.writeBack(VaultOfFive::row(81, "GitHub token", "acct-road"));
             world.agent([](QuorvaneMetadata& document) {
                 document.connections.front().vaultItemID = fixedID(81);
             });
         },
         "Old CI token",
         removed("Old CI token") +
             "Quorvane kept the credential \u201Croad-org\u201D uses, saved before Quorvane "
             "named its values.",
         {}},
        {"(d) Staging pointed at the deploy bot's value, its row out", false,
         pointStagingAtTheDeployBot, {}, "Staging deploy token",
         removed("Staging deploy token") + unnamedKept, {}},
        {"(d) the same, named", true, pointStagingAtTheDeployBot, {}, "Staging deploy token",
         removed("Staging deploy token") + listedAs("Deploy bot token", "Staging deploy token"),
         {}},
        {"(e) the two rows' labels swapped",
         true,
         [](VaultOfFive& world) {
             world.relabel(85, "Staging deploy token");
             world.relabel(87, "Deploy bot token");
         },
         {},
         "Staging deploy token",
         removed("Staging deploy token") + listedAs("Deploy bot token", "Staging deploy token"),
         {}},
        {"a relabel only while another deletion's prompt was up", false, {},
         [&](VaultOfFive& world) {
             world.deleteInVault("Legacy CI token",
                                 [&] { world.relabel(85, "GitHub token"); });
             world.relabel(85, "Deploy bot token");
         },
         "Deploy bot token", removed("Deploy bot token") + unnamedKept, {}},
        {"two rows' values swapped before another deletion's passphrase, then back",
         false,
         [](VaultOfFive& world) {
             world.agent([](QuorvaneMetadata& document) {
                 repoint(*rowOf(document, fixedID(85)), "acct-deploy", "acct-swap");
                 repoint(*rowOf(document, fixedID(87)), "acct-staging", "acct-deploy");
                 repoint(*rowOf(document, fixedID(85)), "acct-swap", "acct-staging");
             });
         },
         [&](VaultOfFive& world) {
             world.deleteInVault("Legacy CI token");
             world.agent([](QuorvaneMetadata& document) {
                 repoint(*rowOf(document, fixedID(85)), "acct-staging", "acct-deploy");
                 repoint(*rowOf(document, fixedID(87)), "acct-deploy", "acct-staging");
             });
         },
         "Deploy bot token", removed("Deploy bot token") + unnamedKept, {}},
        {"(g) broad verified again through the agent's copy of its row", true,
         broadThroughACopy, {}, "GitHub broad token",
         removed("GitHub broad token") + "Quorvane kept its credential, which \u201Cbroad\u201D "
                                         "still uses.",
         {}},
        {"(g) the same, the connection's verification block taken out too",
         true,
         [&](VaultOfFive& world) {
             broadThroughACopy(world);
             world.agent(
                 [](QuorvaneMetadata& document) { document.connections[1].verification.reset(); });
         },
         {},
         "GitHub broad token",
         removed("GitHub broad token") + "Quorvane kept its credential, which \u201Cbroad\u201D "
                                         "still uses.",
         {}},
        {"(g) the same, unnamed", false, broadThroughACopy, {}, "GitHub broad token",
         removed("GitHub broad token") + "Quorvane kept the credential \u201Cbroad\u201D uses, "
                                         "saved before Quorvane named its values.",
         {}},
        {"the owner's own rename",
         true,
         [](VaultOfFive& world) {
             QuorvaneMetadata read = world.store.load();
             const VaultItem seen = *rowOf(read, fixedID(89));
             VaultItemRenaming(*world.vault).rename(seen, "Old legacy token", [&] {
                 world.relabel(89, "Old legacy token");
                 return std::string();
             });
             world.names["acct-legacy"].as.itemName = "Old legacy token";
         },
         {},
         "Old legacy token",
         std::nullopt,
         {"acct-legacy"}},
        {"the owner's own rename, the row written in the other canonical form",
         true,
         [](VaultOfFive& world) {
             QuorvaneMetadata read = world.store.load();
             const VaultItem seen = *rowOf(read, fixedID(89));
             VaultItemRenaming(*world.vault).rename(seen, "Caf\u00E9 token", [&] {
                 world.relabel(89, "Caf\u00E9 token");
                 return std::string();
             });
             world.names["acct-legacy"].as.itemName = "Caf\u00E9 token";
             world.relabel(89, "Cafe\u0301 token");
         },
         {},
         "Cafe\u0301 token",
         std::nullopt,
         {"acct-legacy"}},
        {"renamed by an agent", true, [](VaultOfFive& world) { world.relabel(89, "Old legacy token"); },
         {}, "Old legacy token",
         removed("Old legacy token") + listedAs("Legacy CI token", "Old legacy token"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VaultOfFive world(c.named);
        if (c.before) {
            c.before(world);
        }
        if (c.firstFlow) {
            c.firstFlow(world);
        }
        UUID deleted;
        EXPECT_EQ(world.deleteInVault(c.deletes, {}, c.answered, &deleted), c.told);
        for (const auto& [account, naming] : world.names) {
            SCOPED_TRACE(account);
            EXPECT_EQ(world.holds(account), !c.gone.contains(account));
            if (world.holds(account)) {
                EXPECT_EQ(described(world.vault->naming(account)), described(naming))
                    << "named by a flow";
            }
        }
        const QuorvaneMetadata left = world.store.load();
        EXPECT_EQ(std::any_of(left.vaultItems.begin(), left.vaultItems.end(),
                              [&](const VaultItem& item) { return item.id == deleted; }),
                  c.rowStays);
        EXPECT_TRUE(left.vaultItemDeletionReservations.empty());
    }
}

// Another program puts a FIFO or a symbolic link at the document's path as the owner answers
// the deletion's prompt: nothing is deleted, and the owner is told that the next Delete finishes
// it. That Delete does, also where the row was re-pointed meanwhile at another item's value,
// which stays: the reservation left behind is taken back, the item named throughout.
TEST(VaultItemDeletion, ADeleteThatCouldNotReadTheRowsOnceAnsweredIsFinishedByTheNext) {
    const std::string unread =
        "Nothing was deleted: Quorvane could not read the vault's rows once you answered. Could "
        "not read local metadata: ";
    const std::string again =
        ". Delete \u201CLegacy CI token\u201D again to finish. Until then it cannot be used.";
    for (const bool fifo : {true, false}) {
        for (const bool repointed : {false, true}) {
            SCOPED_TRACE(std::string(fifo ? "a FIFO" : "a symbolic link") +
                         (repointed ? ", the row re-pointed since" : ""));
            VaultOfFive world(true);
            const std::filesystem::path path = world.store.fileURL();
            const std::filesystem::path aside = path.string() + ".aside";
            const std::optional<std::string> told = world.deleteInVault("Legacy CI token", [&] {
                std::filesystem::rename(path, aside);
                if (fifo) {
                    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                } else {
                    std::filesystem::create_symlink(aside, path);
                }
            });
            ASSERT_TRUE(told.has_value());
            EXPECT_EQ(told->rfind(unread, 0), 0u) << *told;
            EXPECT_TRUE(told->ends_with(again)) << *told;
            EXPECT_TRUE(world.holds("acct-legacy"));
            std::filesystem::remove(path);
            std::filesystem::rename(aside, path);
            EXPECT_TRUE(MetadataRemoval::deletionReservation(fixedID(89), world.store.load()))
                << "the reservation could not be taken back meanwhile";
            if (repointed) {
                world.agent([](QuorvaneMetadata& document) {
                    repoint(*rowOf(document, fixedID(89)), "acct-legacy", "acct-deploy");
                    rowOf(document, fixedID(89))->credentialVersion = fixedID(86);
                });
            }
            EXPECT_EQ(world.deleteInVault("Legacy CI token"),
                      repointed ? std::optional<std::string>(
                                      "Quorvane deleted \u201CLegacy CI token\u201D from the vault. "
                                      "Quorvane kept \u201CDeploy bot token\u201D: the vault listed "
                                      "it as \u201CLegacy CI token\u201D. Quorvane deletes a "
                                      "credential only under its own name in the keychain, which "
                                      "no program can change without your passphrase.")
                                : std::nullopt);
            EXPECT_EQ(world.holds("acct-legacy"), repointed);
            EXPECT_TRUE(world.holds("acct-deploy"));
            QuorvaneMetadata left = world.store.load();
            EXPECT_EQ(rowOf(left, fixedID(89)), nullptr);
            EXPECT_TRUE(left.vaultItemDeletionReservations.empty());
        }
    }
}

// No flow names a value saved before Quorvane named its values, whatever the rows say: neither
// Vault's Delete, nor the deletion after a replacement, nor the owner's rename, through the
// service's keychain endpoint as the window reaches it. Each value has one row, as in every
// document of an earlier release, which is all a naming from the rows could go by.
class NoFlowNamesFromRows : public testing::KeychainThroughTheEndpoint {
  protected:
    VaultItem savedUnnamed(int id, const char* label, const std::string& account) {
        VaultItem item = MetadataDocumentBuilder::credentialItem(fixedID(id), label, Provider::github,
                                                                 account, fixedID(id + 1), now);
        service.save(platform::asBytes("value of " + account), account);
        return item;
    }
};

TEST_F(NoFlowNamesFromRows, AValueSavedUnnamedStaysUnnamedThroughEveryFlow) {
    MetadataStore store(temp.path() / "metadata");
    const VaultItem road = savedUnnamed(81, "GitHub token", "acct-road");
    const VaultItem deploy = savedUnnamed(85, "Deploy bot token", "acct-deploy");
    const VaultItem staging = savedUnnamed(87, "Staging deploy token", "acct-staging");
    const VaultItem legacy = savedUnnamed(89, "Legacy CI token", "acct-legacy");
    // Road-org was moved off the road token to a new one and verified; the service's record is
    // of the new one.
    Connection roadOrg;
    roadOrg.id = fixedID(91);
    roadOrg.provider = Provider::github;
    roadOrg.label = "road-org";
    roadOrg.vaultItemID = fixedID(94);
    roadOrg.state = ConnectionState::verified;
    store.update([&](QuorvaneMetadata& document) {
        document.vaultItems = {road, deploy, staging, legacy};
        document.connections = {roadOrg};
    });
    RecordedVerification record;
    record.keychainAccount = "acct-road2";
    record.verifiedFor = {roadOrg.id, fixedID(94), "road-org", now};
    const std::vector<RecordedVerification> records = {record};

    prompt->enqueuePassphrase(passphrase);
    const QuorvaneMetadata shown = store.load();
    const Removals::Request request = Removals::request(legacy, shown);
    ASSERT_TRUE(request.pending.has_value()) << request.refusal;
    EXPECT_EQ(VaultItemDeletion(store, window)
                  .afterConfirmation(legacy.id, request.pending->snapshot, records),
              "Quorvane deleted \u201CLegacy CI token\u201D from the vault. " +
                  VaultItemDeletion::unnamedNotice(1));

    prompt->enqueuePassphrase(passphrase);
    replacement::OwnValues own;
    own.asKnown = road;
    own.prompt = "Delete the token you replaced, saved before Quorvane named its values?";
    own.whose = "the replaced credential";
    own.unnamedOwn = {"acct-road"};
    own.namings["acct-road"] = {ValueNaming::Kind::unnamed, {}};
    own.deletedAs = "the token you replaced";
    const VaultItemDeletion::OwnDeletion outcome =
        VaultItemDeletion(store, window).ownValues(own, records);
    EXPECT_EQ(outcome.failure, std::nullopt);
    EXPECT_EQ(outcome.deleted, std::vector<std::string>{"acct-road"});

    prompt->enqueuePassphrase(passphrase);
    EXPECT_EQ(VaultItemRenaming(window).rename(deploy, "Deploy bot", [&] {
        store.update([](QuorvaneMetadata& document) {
            rowOf(document, fixedID(85))->label = "Deploy bot";
        });
        return std::string("Saved Deploy bot.");
    }),
              "Saved Deploy bot.");

    for (const char* account : {"acct-deploy", "acct-staging", "acct-legacy"}) {
        SCOPED_TRACE(account);
        EXPECT_EQ(service.naming(account).kind, ValueNaming::Kind::unnamed);
    }
    EXPECT_FALSE(service.storedAt("acct-road").has_value());
}

}  // namespace own_values

}  // namespace vault_item_deletion_tests
}  // namespace quorvane
