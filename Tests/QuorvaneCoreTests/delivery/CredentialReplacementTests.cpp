/*
 * Checks how a connection is moved from one vault item to another and back, on metadata documents
 * held in memory. The begin step repoints the connection and returns an undo record, which
 * rollBack uses to restore the earlier state as long as the document still fits it.
 * ReplacedCredential pins down beforehand which credential is being replaced, taken from the
 * broker's record or from the document's row, and begin refuses if the connection has since moved
 * off it. Refusals are compared by kind and exact text, and the document is serialized before and
 * after to show that a refusal wrote nothing.
 */
#include "QuorvaneCore/delivery/CredentialReplacement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvaneCore/foundation/DistinctNames.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCoreTests/delivery/DeliveryFixtures.hpp"
#include "Support/MetadataDocumentBuilder.hpp"

namespace quorvane {
namespace credential_replacement_tests {

using deliveryfixtures::at;
using replacement::CredentialRotation;
using replacement::CredentialRotationPlan;
using testing::MetadataDocumentBuilder;
using Kind = QuorvaneError::Kind;

// The replacement's undo record and the rotation with overlap are two types.
static_assert(!std::is_same_v<replacement::CredentialRotation, quorvane::CredentialRotation>);

// One verified Cloudflare connection on its token, with a binding, beside another
// connection, and the items a replacement may be offered.
struct World {
    // The ids are random for each World, so a test has to read them from the instance it works on.
    // The account names are built from the ids as "account-" plus the id, which lets a test work
    // out an item's account without looking up its row.
    UUID connectionID = UUID::random();
    UUID otherConnectionID = UUID::random();
    UUID oldItem = UUID::random();
    UUID newItem = UUID::random();
    UUID neutralItem = UUID::random();
    UUID githubItem = UUID::random();
    UUID reservedItem = UUID::random();
    UUID thirdItem = UUID::random();
    ConnectionVerification evidence;
    QuorvaneMetadata document;

    World() {
        const auto item = [](const UUID& id, const char* label, std::optional<Provider> provider) {
            return MetadataDocumentBuilder::credentialItem(
                id, label, provider, "account-" + id.toString(), UUID::random(), at(0));
        };
        // The evidence belongs to the old item, as its account shows, so it says nothing about a
        // new credential. That is why begin has to clear it and rollBack has to bring it back.
        evidence.credentialVersion = UUID::random();
        evidence.keychainAccount = "account-" + oldItem.toString();
        evidence.providerContractRevision = "1";
        evidence.verifiedAt = at(60);
        evidence.principalLabel = "ops@example.com";
        evidence.capabilities = {Operation::cloudflareWorkerSecretPut};

        Connection connection;
        connection.id = connectionID;
        connection.provider = Provider::cloudflare;
        connection.label = "Edge account";
        connection.vaultItemID = oldItem;
        connection.state = ConnectionState::verified;
        // The same moment as evidence.verifiedAt. The undo record carries both, and the rollback
        // has to restore both.
        connection.lastVerifiedAt = at(60);
        connection.verification = evidence;
        Connection other;
        other.id = otherConnectionID;
        other.provider = Provider::github;
        other.label = "octo-org";
        other.vaultItemID = githubItem;
        Binding binding;
        binding.id = UUID::random();
        binding.connectionID = connectionID;
        binding.allowedOperations = {Operation::cloudflareWorkerSecretPut};

        document = MetadataDocumentBuilder(QuorvaneMetadata::fresh(at(0)))
                       .item(item(oldItem, "Edge token", Provider::cloudflare))
                       .item(item(newItem, "Edge token 2", Provider::cloudflare))
                       .item(item(neutralItem, "Shared token", std::nullopt))
                       .item(item(githubItem, "GitHub token", Provider::github))
                       .item(item(reservedItem, "Leaving token", Provider::cloudflare))
                       .item(item(thirdItem, "Edge token 3", Provider::cloudflare))
                       .connection(connection)
                       .connection(other)
                       .binding(binding)
                       .build();
        // The reserved item keeps its row and its matching provider, so the reservation is the
        // only reason left to refuse it. Without the row, the refusal would be that the item could
        // not be found.
        document.vaultItemDeletionReservations.push_back({UUID::random(), reservedItem,
                                                          "account-" + reservedItem.toString(),
                                                          std::nullopt, at(30)});
    }

    // Looks the row up by id on each call, because tests erase connections and assign whole
    // documents. The returned reference holds only until the connections vector changes. A missing
    // row throws, so a test that lost its connection fails there instead of reading a wrong row.
    const Connection& connection() const {
        for (const auto& row : document.connections) {
            if (row.id == connectionID) {
                return row;
            }
        }
        throw std::logic_error("no connection");
    }
    // Casting the const away is legal because this overload runs only on a non-const World, whose
    // document is itself not const.
    Connection& connection() { return const_cast<Connection&>(std::as_const(*this).connection()); }
    // The document as JSON text, so that two states can be compared as they would be written and
    // not only through operator==.
    std::string bytes() const { return document.toJSON().dump(); }
};

TEST(CredentialReplacement, BeginSwitchesOnlyTheCredentialAndRollBackRestoresItExactly) {
    World world;
    // A full copy taken before begin, which changes the document in place. Both the expected undo
    // record and the expected document are derived from it.
    const QuorvaneMetadata before = world.document;
    const std::string beforeBytes = world.bytes();

    const CredentialRotation rotation =
        CredentialRotationPlan::begin(world.connectionID, world.newItem, world.document);
    // The previous row goes with it as it stood, for the deletion after the replacement.
    const auto previous = std::find_if(before.vaultItems.begin(), before.vaultItems.end(),
                                       [&](const VaultItem& row) { return row.id == world.oldItem; });
    // This must be an ASSERT, since the next check dereferences the iterator.
    ASSERT_NE(previous, before.vaultItems.end());
    EXPECT_EQ(rotation, (CredentialRotation{world.connectionID, world.oldItem, world.newItem,
                                            ConnectionState::verified, world.evidence, at(60),
                                            *previous}));

    // The connection points at the new item, unverified and without evidence; nothing
    // else in the document changed.
    QuorvaneMetadata expected = before;
    for (auto& row : expected.connections) {
        if (row.id == world.connectionID) {
            row.vaultItemID = world.newItem;
            row.state = ConnectionState::unverified;
            row.verification.reset();
            row.lastVerifiedAt.reset();
        }
    }
    // Comparing whole documents catches a stray write anywhere, for example to the binding or to
    // the old item's row, which has to stay because the rollback needs it.
    EXPECT_EQ(world.document, expected);
    EXPECT_EQ(world.connection().label, "Edge account");

    // Needs only the undo record and the document: the old item id, the verified state, the
    // evidence and the time all come from the record.
    CredentialRotationPlan::rollBack(rotation, world.document);
    EXPECT_EQ(world.document, before);
    EXPECT_EQ(world.bytes(), beforeBytes);
}

TEST(CredentialReplacement, AnItemTiedToNoProviderMayStandBehindAnyConnection) {
    World world;
    // The neutral item has no provider at all, unlike the GitHub item, which names another one and
    // is refused in the next test.
    const auto rotation =
        CredentialRotationPlan::begin(world.connectionID, world.neutralItem, world.document);
    EXPECT_EQ(world.connection().vaultItemID, world.neutralItem);
    EXPECT_EQ(rotation.previousVaultItemID, world.oldItem);
}

// Each refusal names its reason in one sentence and changes nothing at all; the checks run
// in their order, so a case that fails two of them reports the first.
TEST(CredentialReplacement, RefusalsInOrderLeaveTheDocumentByteIdentical) {
    struct Case {
        const char* name;
        std::function<void(World&)> call;
        Kind kind;
        std::string message;
    };
    // Takes pointers to members instead of ids, because each case gets a fresh World with new
    // random ids. The ids are read when the case runs, from the World it is given.
    const auto begin = [](UUID(World::*connection), UUID(World::*item)) {
        return [=](World& w) { CredentialRotationPlan::begin(w.*connection, w.*item, w.document); };
    };
    // A replacement begun, then the world moved on before its rollback.
    const auto rollBackAfter = [](std::function<void(World&)> meanwhile) {
        // Captures by value because this lambda outlives the call that makes it, and a reference
        // to the meanwhile argument would dangle.
        return [=](World& w) {
            QuorvaneMetadata scratch = w.document;
            const auto rotation = CredentialRotationPlan::begin(w.connectionID, w.newItem, scratch);
            w.document = scratch;
            meanwhile(w);
            // Taken after the meanwhile step, so the check below compares against what rollBack
            // found and not against the untouched world. The error is then thrown on, so that the
            // loop below can check its kind and message.
            const std::string bytes = w.bytes();
            try {
                CredentialRotationPlan::rollBack(rotation, w.document);
            } catch (...) {
                EXPECT_EQ(w.bytes(), bytes);
                throw;
            }
        };
    };
    const UUID missing = UUID::random();
    // The first case passes an unknown id for both the connection and the item, so its message
    // shows that the connection is checked first. The lambdas hold the missing id by reference,
    // which works because the table is used only inside this test.
    const Case cases[] = {
        {"connection missing",
         [&](World& w) { CredentialRotationPlan::begin(missing, missing, w.document); },
         Kind::invalidInput, "That connection no longer exists, so there is nothing to replace."},
        {"item missing",
         [&](World& w) { CredentialRotationPlan::begin(w.connectionID, missing, w.document); },
         Kind::invalidInput, "The new credential could not be found."},
        {"another provider's item", begin(&World::connectionID, &World::githubItem),
         Kind::invalidInput, "Select a vault item created for Cloudflare."},
        {"item reserved for deletion", begin(&World::connectionID, &World::reservedItem),
         Kind::policyDenied, "The new credential is being deleted."},
        {"the connection's own item", begin(&World::connectionID, &World::oldItem),
         Kind::invalidInput, "That is already this connection's credential."},
        {"rollback of a removed connection", rollBackAfter([](World& w) {
             std::erase_if(w.document.connections,
                           [&](const Connection& row) { return row.id == w.connectionID; });
         }),
         Kind::invalidInput,
         "That connection no longer exists, so its previous credential was left in place."},
        {"rollback after a third item",
         rollBackAfter([](World& w) { w.connection().vaultItemID = w.thirdItem; }),
         Kind::policyDenied,
         "This connection changed while the panel was open, so it was left as it is."},
        {"rollback after the old item left", rollBackAfter([](World& w) {
             std::erase_if(w.document.vaultItems,
                           [&](const VaultItem& row) { return row.id == w.oldItem; });
         }),
         Kind::policyDenied,
         "The previous credential is gone, so the connection was left on the new one. Verify "
         "it or replace it again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        const std::string before = world.bytes();
        try {
            c.call(world);
            ADD_FAILURE() << "not refused";
        } catch (const QuorvaneError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.errorDescription(), c.message);
        }
        // This rfind at position 0 is a starts-with test on the case name. Rollback cases are left
        // out because begin and the meanwhile step have already changed the document;
        // rollBackAfter compares the bytes for them. A new rollback case must keep the "rollback"
        // prefix or this check will fail.
        if (std::string(c.name).rfind("rollback", 0) != 0) {
            EXPECT_EQ(world.bytes(), before);
        }
    }

    // The refused rollbacks left what they found: the third item, the new item.
    World moved;
    auto rotation =
        CredentialRotationPlan::begin(moved.connectionID, moved.newItem, moved.document);
    // The undo record expects the connection on newItem. Finding thirdItem means somebody else has
    // changed it since, and restoring the old item would overwrite that change.
    moved.connection().vaultItemID = moved.thirdItem;
    EXPECT_THROW(CredentialRotationPlan::rollBack(rotation, moved.document), QuorvaneError);
    EXPECT_EQ(moved.connection().vaultItemID, moved.thirdItem);

    World orphaned;
    rotation =
        CredentialRotationPlan::begin(orphaned.connectionID, orphaned.newItem, orphaned.document);
    std::erase_if(orphaned.document.vaultItems,
                  [&](const VaultItem& row) { return row.id == orphaned.oldItem; });
    EXPECT_THROW(CredentialRotationPlan::rollBack(rotation, orphaned.document), QuorvaneError);
    // The connection keeps an item that exists rather than going back to one whose row is gone,
    // and it stays unverified, because nothing has checked the new credential.
    EXPECT_EQ(orphaned.connection().vaultItemID, orphaned.newItem);
    EXPECT_EQ(orphaned.connection().state, ConnectionState::unverified);
}

// What a replacement replaces is fixed when the panel opens: the broker's record of the
// connection where it has one, the document's row where it has none. The rotation then moves
// the connection off that alone, its previous row as it was then; a connection another
// program pointed elsewhere, or whose row it pointed at another account, is refused with
// nothing changed, and told apart from one that pointed elsewhere before the panel opened.
TEST(CredentialReplacement, ARotationMovesTheConnectionOffOnlyWhatThePanelOpenedFor) {
    using replacement::ReplacedCredential;
    // Builds a record that names the given item and account under the label the row has, "Edge
    // account". The label has to match, or the record would not count as this connection's.
    const auto recordOf = [](const World& w, const UUID& item, const std::string& account) {
        RecordedVerification record;
        record.keychainAccount = account;
        record.verifiedFor = {w.connectionID, item, "Edge account", at(60)};
        record.valueNaming = {ValueNaming::Kind::named, {item, "Edge token", std::nullopt}};
        return std::vector<RecordedVerification>{record};
    };
    const auto oldAccount = [](const World& w) { return "account-" + w.oldItem.toString(); };
    // Expected when the connection still matched at opening and moved afterwards. The next text is
    // for one that was already off its recorded credential when the panel opened, so the two
    // differ in what they tell the user.
    const std::string changed =
        "The connection \u201CEdge account\u201D changed while the panel was open: another program "
        "pointed it elsewhere. Nothing was changed. Close this panel and choose Point it back on "
        "the connection's page, then replace the credential again.";
    const std::string elsewhere =
        "The connection \u201CEdge account\u201D does not point at the credential Quorvane "
        "verified for it, so Quorvane cannot tell which one to replace. Nothing was changed. "
        "Close this panel and choose Point it back or Verify again on the connection's page, "
        "then replace the credential again.";
    // An empty function means that step is skipped, and an empty refusal means begin must succeed.
    // With recorded false, no record is passed and the document's own row decides.
    struct Case {
        const char* name;
        bool recorded;
        std::function<void(World&)> beforeOpening;
        std::function<void(World&)> meanwhile;
        std::string refusal;
    };
    const Case cases[] = {
        {"recorded, unchanged", true, {}, {}, {}},
        {"no record, unchanged", false, {}, {}, {}},
        {"recorded, the connection pointed at another item", true, {},
         [](World& w) { w.connection().vaultItemID = w.thirdItem; }, changed},
        {"no record, the connection pointed at another item", false, {},
         [](World& w) { w.connection().vaultItemID = w.thirdItem; }, changed},
        {"recorded, the old row pointed at another account", true, {},
         [](World& w) {
             // The connection still names the same item here; only the account behind that item
             // has changed. Comparing item ids alone would miss it, so begin has to compare the
             // account as well.
             for (VaultItem& row : w.document.vaultItems) {
                 if (row.id == w.oldItem) {
                     row.keychainAccount = "account-" + w.thirdItem.toString();
                 }
             }
         },
         changed},
        {"recorded, pointed elsewhere before the panel opened", true,
         [](World& w) { w.connection().vaultItemID = w.thirdItem; }, {}, elsewhere},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        if (c.beforeOpening) {
            c.beforeOpening(world);
        }
        // Pins the credential after beforeOpening and before meanwhile, the way a panel would on
        // opening. In the last case the row already points at thirdItem, yet the result must still
        // be oldItem, because the record wins over the row.
        const std::optional<ReplacedCredential> replaced = ReplacedCredential::fixed(
            world.connectionID, world.document,
            c.recorded ? std::optional(recordOf(world, world.oldItem, oldAccount(world)))
                       : std::nullopt);
        ASSERT_TRUE(replaced.has_value());
        EXPECT_EQ(replaced->vaultItemID, world.oldItem);
        EXPECT_EQ(replaced->keychainAccount, oldAccount(world));
        EXPECT_EQ(replaced->recorded, c.recorded);
        EXPECT_EQ(replaced->naming.kind,
                  c.recorded ? ValueNaming::Kind::named : ValueNaming::Kind::unknown);
        // The iterator stays valid because the meanwhile steps edit rows in place and add or
        // remove none. It is read only where begin succeeds, and those cases have no meanwhile
        // step, so it still shows the row as it was at opening.
        const auto opened = std::find_if(world.document.vaultItems.begin(),
                                         world.document.vaultItems.end(),
                                         [&](const VaultItem& row) { return row.id == world.oldItem; });
        if (c.meanwhile) {
            c.meanwhile(world);
        }
        const std::string before = world.bytes();
        try {
            const CredentialRotation rotation = CredentialRotationPlan::begin(
                world.connectionID, world.newItem, world.document, replaced);
            // Getting here in a case that expects a refusal is the failure. In the other
            // direction, an unexpected refusal fails below, since its text is compared with an
            // empty string.
            EXPECT_TRUE(c.refusal.empty()) << "not refused";
            EXPECT_EQ(rotation.previousItem, std::optional(*opened));
            EXPECT_EQ(world.connection().vaultItemID, world.newItem);
        } catch (const QuorvaneError& error) {
            EXPECT_EQ(error.kind(), Kind::policyDenied);
            EXPECT_EQ(error.errorDescription(), c.refusal);
            // The kind of refusal is recognised from its text, and both the changed and the
            // elsewhere wording must be recognised. Rewording either message means the recogniser
            // has to follow.
            EXPECT_TRUE(ReplacedCredential::refusedAsPointedElsewhere(error.errorDescription()));
            EXPECT_EQ(world.bytes(), before);
        }
    }
    // Without the connection there is nothing to fix; one removed after it was fixed is
    // refused as that, apart from one pointed elsewhere.
    World gone;
    EXPECT_EQ(ReplacedCredential::fixed(UUID::random(), gone.document, std::nullopt), std::nullopt);
    // The flag changes only the last word of the message: "reconnect." when it is set and
    // "replace." when it is not. Both wordings must be recognised as a removed connection.
    for (const bool regionMove : {false, true}) {
        std::optional<ReplacedCredential> replaced =
            ReplacedCredential::fixed(gone.connectionID, gone.document, std::nullopt);
        ASSERT_TRUE(replaced.has_value());
        replaced->regionMove = regionMove;
        // The connection is erased from a copy, so that gone still has it when fixed runs again on
        // the second pass.
        QuorvaneMetadata removed = gone.document;
        std::erase_if(removed.connections,
                      [&](const Connection& row) { return row.id == gone.connectionID; });
        try {
            // Called directly, without going through begin, so the check is shown to refuse a
            // removed connection by itself.
            replaced->requireNamedBy(removed);
            ADD_FAILURE() << "not refused";
        } catch (const QuorvaneError& error) {
            EXPECT_EQ(error.kind(), Kind::invalidInput);
            EXPECT_EQ(error.errorDescription(),
                      std::string("That connection no longer exists, so there is nothing to ") +
                          (regionMove ? "reconnect." : "replace."));
            EXPECT_TRUE(ReplacedCredential::refusedAsRemoved(error.errorDescription()));
            EXPECT_FALSE(ReplacedCredential::refusedAsPointedElsewhere(error.errorDescription()));
        }
    }
}

// The broker's record of the connection's id is the connection's only under the name the row
// has, in either canonical form: a row is any program's to write under any connection's id,
// and a name that only reads alike is as often another connection's own (a voicing mark, an
// accent, a Cyrillic letter apart). Such a record names nothing to replace: the document's
// row stands, and the record's name and account are kept to tell what stays.
TEST(CredentialReplacement, ARecordIsTheConnectionsOnlyUnderTheRowsOwnName) {
    using replacement::ReplacedCredential;
    // The row's label, the label in the broker's record, and whether the record is then accepted
    // as the connection's.
    struct Case {
        const char* row;
        const char* recordedAs;
        bool counts;
    };
    // The accepted pairs are equal once normalized, not byte for byte: U+00E4 is the bytes C3 A4,
    // while a followed by U+0308 is 61 CC 88, and both are the same letter. The refused pairs
    // differ even after that, for example U+30AB against U+30AC, so a plain byte comparison would
    // be too strict and a look-alike comparison too loose.
    const Case cases[] = {
        {"Edge account", "Edge account", true},
        // The same name, precomposed in one and decomposed in the other.
        {"B\u00E4r", "Ba\u0308r", true},
        {"Ba\u0308r", "B\u00E4r", true},
        {"\u30AC\u30FC\u30C9", "\u30AB\u3099\u30FC\u30C9", true},
        // Names apart that read alike.
        {"\u30AB\u30FC\u30C9", "\u30AC\u30FC\u30C9", false},
        {"\u30AC\u30FC\u30C9", "\u30AB\u30FC\u30C9", false},
        {"\u30AB\u30FC\u30C9", "\u30AB\u3099\u30FC\u30C9", false},
        {"\u30D0\u30B9", "\u30CF\u30B9", false},
        {"\u043C\u043E\u0439", "\u043C\u043E\u0438", false},
        {"B\u00E4r", "Bar", false},
        {"Bar", "Ba\u0308r", false},
        {"a\u00F1o", "ano", false},
        {"Edge account", "edge account", false},
        {"Edge account", "Edge-account", false},
        // And apart as they read.
        {"Edge account", "admin-org", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " / " + c.recordedAs);
        // Every pair but the last reads alike: the broker's prompts warn of such a name.
        EXPECT_EQ(namesReadAlike(c.row, c.recordedAs),
                  std::string_view(c.recordedAs) != "admin-org");
        World world;
        world.connection().label = c.row;
        // The record points at thirdItem while the row still points at oldItem. Whichever item
        // comes back therefore tells which of the two sources was used.
        const std::string account = "account-" + world.thirdItem.toString();
        RecordedVerification record;
        record.keychainAccount = account;
        record.verifiedFor = {world.connectionID, world.thirdItem, c.recordedAs, at(60)};
        record.valueNaming = {ValueNaming::Kind::named,
                              {world.thirdItem, "Edge token 3", std::nullopt}};
        const std::optional<ReplacedCredential> replaced = ReplacedCredential::fixed(
            world.connectionID, world.document, std::vector<RecordedVerification>{record});
        ASSERT_TRUE(replaced.has_value());
        EXPECT_EQ(replaced->connectionLabel, c.row);
        EXPECT_EQ(replaced->recorded, c.counts);
        // An accepted record supplies everything: item, account and naming are its own although
        // the row names another item. Nothing is reported as recorded under a different name, so
        // recordedUnder stays empty.
        if (c.counts) {
            EXPECT_EQ(replaced->recordedAs, c.recordedAs);
            EXPECT_EQ(replaced->vaultItemID, world.thirdItem);
            EXPECT_EQ(replaced->keychainAccount, account);
            EXPECT_EQ(replaced->naming, record.valueNaming);
            EXPECT_EQ(replaced->recordedUnder, std::nullopt);
            continue;
        }
        // What the row names stays what the panel opened for, unrecorded.
        EXPECT_EQ(replaced->recordedAs, "");
        // The item and the account must come from the same source. Pairing the row's item with the
        // record's account would describe a credential that neither of them names.
        EXPECT_EQ(replaced->vaultItemID, world.oldItem);
        EXPECT_EQ(replaced->keychainAccount, "account-" + world.oldItem.toString());
        EXPECT_EQ(replaced->naming.kind, ValueNaming::Kind::unknown);
        // The rejected record is kept in fields of its own, apart from the credential to be
        // replaced, so its name and account can still be reported without being acted on.
        EXPECT_EQ(replaced->recordedUnder, std::optional<std::string>(c.recordedAs));
        EXPECT_EQ(replaced->recordedUnderAccount, account);
    }
}

}  // namespace credential_replacement_tests
}  // namespace quorvane
