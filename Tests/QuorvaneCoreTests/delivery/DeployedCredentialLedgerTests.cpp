/*
 * These tests cover the ledger of deployed credentials, the list in the metadata document that
 * says which vault item was delivered to which destination. Row ids are derived from the
 * environment and the destination, so a repeated delivery finds and replaces its earlier row. The
 * tests follow rows through encoding, repair, normalisation, recording, verification, superseding
 * and revoking, and they check the limits of 200 rows in an environment and 2000 in total.
 * LedgerWorld supplies a document with a project, and its helpers add environments and build rows,
 * which a test then changes by hand. Rows that cannot be read stay in a separate list and still
 * count towards the total.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvaneCore/delivery/DeployedCredentialLedger.hpp"
#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCoreTests/delivery/DeliveryFixtures.hpp"

namespace quorvane {
namespace deployed_credential_ledger_tests {

using nlohmann::json;
using namespace deliveryfixtures;

// Parses an id written in the test. The text must be valid, because the optional result is
// dereferenced without a check.
UUID id(const char* text) {
    return *UUID::parse(text);
}

TEST(DeployedCredentialLedgerTests, RowIDAndFingerprintVectors) {
    auto environment = id("A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D");
    auto destination = vercel("DATABASE_URL", DeliveryTarget::production, "prj_example", "web-app");
    // The digest input is a version tag, the environment id and then the destination's canonical
    // fields. Writing it out here shows what the row id below is made from.
    EXPECT_EQ(CanonicalDigest::hex({"quorvane.deployed.row.v1", environment.toString(),
                                    "destination", "vercel.environment_variable", "DATABASE_URL",
                                    "production", "prj_example", "web-app"}),
              "bff35c843dd9e288a6023bd5e99b349fc6cbf253ff6694405c796334f591cf64");
    // The row id is the first 32 of the 64 hex digits, grouped as a UUID: bff35c84 3dd9 e288 a602
    // 3bd5e99b349f. The bits are taken as they are, so the result does not carry a random UUID's
    // version digit. Stored rows depend on this exact value.
    EXPECT_EQ(DeployedCredentialLedger::rowID(environment, destination).toString(),
              "BFF35C84-3DD9-E288-A602-3BD5E99B349F");
    // Any change of the destination moves the row.
    EXPECT_NE(DeployedCredentialLedger::rowID(environment,
                                              vercel("DATABASE_URL", DeliveryTarget::preview)),
              DeployedCredentialLedger::rowID(environment, destination));
    // The scope label is part of the id as well, so a project that is renamed gets a new row even
    // though its scope id prj_example is unchanged.
    EXPECT_NE(DeployedCredentialLedger::rowID(
                  environment,
                  vercel("DATABASE_URL", DeliveryTarget::production, "prj_example", "web-app-2")),
              DeployedCredentialLedger::rowID(environment, destination));

    auto item = id("B2C3D4E5-F6A7-4B8C-9D0E-1F2A3B4C5D6E");
    auto version = id("C3D4E5F6-A7B8-4C9D-8E0F-2A3B4C5D6E7F");
    // The fingerprint is built from the ids of the vault item and its credential version, not from
    // the secret itself. It can be stored in the ledger without revealing anything about the
    // value.
    EXPECT_EQ(DeployedCredentialLedger::fingerprint(item, version),
              "81514794fb656b5f72e2d2b62e339bb0");
    // An item without a version has its own fixed fingerprint, different from the one with a
    // version.
    EXPECT_EQ(DeployedCredentialLedger::fingerprint(item, std::nullopt),
              "635358b7fad6aac2b2d114a650642f97");
    // Parsing the same id in lower case gives the same fingerprint, so the letter case of the
    // input text has no influence.
    EXPECT_EQ(DeployedCredentialLedger::fingerprint(id("b2c3d4e5-f6a7-4b8c-9d0e-1f2a3b4c5d6e"),
                                                    std::nullopt),
              "635358b7fad6aac2b2d114a650642f97");
    VaultItem vaultItem;
    vaultItem.id = item;
    vaultItem.credentialVersion = version;
    EXPECT_EQ(DeployedCredentialLedger::fingerprint(vaultItem), "81514794fb656b5f72e2d2b62e339bb0");
    // A new version of the same item changes the fingerprint, which is how a row can be told to
    // hold an older value.
    EXPECT_NE(DeployedCredentialLedger::fingerprint(item, UUID::random()),
              DeployedCredentialLedger::fingerprint(item, version));
}

TEST(DeployedCredentialLedgerTests, FingerprintShape) {
    const std::string hex = "0123456789abcdef0123456789abcdef";
    // The canonical form is exactly 32 lower-case hex digits.
    EXPECT_TRUE(DeployedCredentialLedger::isCanonicalFingerprint(hex));
    std::string upper = hex;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    // Each text breaks one rule: upper case, 31 digits, 33 digits, a leading space, a letter
    // outside the hex range, and nothing at all. The check does not trim or convert.
    for (const std::string& text :
         {upper, hex.substr(1), hex + "0", " " + hex, "g" + hex.substr(1), std::string()}) {
        EXPECT_FALSE(DeployedCredentialLedger::isCanonicalFingerprint(text)) << text;
    }
}

TEST(DeployedCredentialLedgerTests, IdentifierAndPrincipalCleaning) {
    // The limit is 128 characters. A longer text is dropped as a whole and not cut short, since a
    // shortened identifier would name something else.
    const std::string longest(128, 'a');
    struct Case {
        std::string input;
        std::optional<std::string> identifier;
        std::optional<std::string> principal;
    };
    // Both functions trim the ends and then accept the text whole or return nothing. A principal
    // may also contain inner spaces, parentheses and an apostrophe, which an identifier may not.
    // Tabs and line breaks are trimmed at the ends but refuse the text when they stand inside it.
    // The last case shows that Unicode white space, here an em space and a line separator, is
    // trimmed too.
    const Case cases[] = {
        {"", std::nullopt, std::nullopt},
        {" \n\t ", std::nullopt, std::nullopt},
        {" \tenv_123:abc/def@x.y-z\n", "env_123:abc/def@x.y-z", "env_123:abc/def@x.y-z"},
        {longest, longest, longest},
        {longest + "a", std::nullopt, std::nullopt},
        {"two words", std::nullopt, "two words"},
        {"ci bot (deploy)", std::nullopt, "ci bot (deploy)"},
        {"o'brien: team/x", std::nullopt, "o'brien: team/x"},
        {"a,b", std::nullopt, std::nullopt},
        {"a+b", std::nullopt, std::nullopt},
        {"a\tb", std::nullopt, std::nullopt},
        {"a\nb", std::nullopt, std::nullopt},
        {"caf\xC3\xA9", std::nullopt, std::nullopt},
        {"\xE2\x80\x83id\xE2\x80\xA8", "id", "id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(DeployedCredentialLedger::identifier(c.input), c.identifier);
        EXPECT_EQ(DeployedCredentialLedger::principal(c.input), c.principal);
    }
    // An identifier the provider did not return is passed through as empty, so callers need no
    // check of their own.
    EXPECT_EQ(DeployedCredentialLedger::identifier(std::nullopt), std::nullopt);
}

TEST(DeployedCredentialLedgerTests, RowJSONRoundTripAndDecodingFailures) {
    LedgerWorld world;
    auto environment = world.addEnvironment();
    auto row = world.row(environment, vercel("API_KEY"), at(10));
    // The optional fields set here are the ones a delivered row can carry. The superseded and
    // revoked times are left empty, because they belong to other statuses.
    row.sourceField = CompositeCredentialField::secret;
    row.principal = "team (ci)";
    row.providerResourceID = "env_1";
    row.lastVerifiedAt = at(20);
    row.expiresAt = at(99);
    row.rotationID = UUID::random();
    row.requestedBy = DeliveryDoor::agent;
    row.requestingClientID = UUID::random();
    json written = row.toJSON();
    EXPECT_EQ(written["sourceField"], 3);
    EXPECT_EQ(written["status"], "delivered");
    EXPECT_EQ(written["destination"]["target"], "production");
    EXPECT_EQ(DeployedCredential::fromJSON(written), row);

    // A row as the helper makes it has none of the optional values, and each of their keys must
    // then be absent from the JSON.
    auto bare = world.row(environment, worker("API_KEY"), at(10));
    json bareJSON = bare.toJSON();
    for (const char* key :
         {"sourceField", "principal", "providerResourceID", "lastVerifiedAt", "expiresAt",
          "supersededAt", "revokedAt", "rotationID", "requestedBy", "requestingClientID"}) {
        EXPECT_FALSE(bareJSON.contains(key)) << key;
    }
    // The stored row has no requestedBy, and door reads that as the owner. Only a delivery asked
    // for by an agent has to say so.
    EXPECT_EQ(bare.door(), DeliveryDoor::owner);
    EXPECT_EQ(row.door(), DeliveryDoor::agent);

    // Wrong types and unknown texts are both covered. A null status counts as damage, so required
    // keys do not accept null in place of a value.
    const std::pair<const char*, json> damages[] = {
        {"status", "verifyFailed"}, {"status", nullptr},      {"fingerprint", 5},
        {"provider", "nowhere"},    {"sourceField", 8},       {"sourceField", 0},
        {"requestedBy", "robot"},   {"deliveredAt", "today"}, {"providerResourceID", 7},
    };
    for (const auto& [key, value] : damages) {
        json damaged = written;
        damaged[key] = value;
        // Any exception will do here, because the values are decoded by different types. For a
        // required key that is absent, the loop below insists on DecodingError.
        EXPECT_ANY_THROW(DeployedCredential::fromJSON(damaged)) << key << " " << value.dump();
    }
    for (const char* key : {"status", "fingerprint", "destination", "id"}) {
        json missing = written;
        missing.erase(key);
        EXPECT_THROW(DeployedCredential::fromJSON(missing), DecodingError) << key;
    }
}

TEST(DeployedCredentialLedgerTests, UnreadableRowsAreKeptVerbatimAndCounted) {
    LedgerWorld world;
    auto environment = world.addEnvironment();
    json first = world.row(environment, vercel("A_KEY"), at(1)).toJSON();
    json third = world.row(environment, vercel("C_KEY"), at(3)).toJSON();
    json badStore = world.row(environment, vercel("B_KEY"), at(2)).toJSON();
    // The row is valid apart from a store name this vocabulary does not know, the sort of row that
    // could come from a build with more stores.
    badStore["destination"]["store"] = "netlify.environment_variable";
    // This copy of the third row has the same id as the original and only a bad target. The test
    // thereby shows that loading does not merge an unreadable row with a readable one of the same
    // id.
    json badTarget = third;
    badTarget["destination"]["target"] = "Production";
    json input = world.document.toJSON();
    // Six entries go in: two readable rows, two objects that fail to decode, and two values that
    // are not objects. The expected split is therefore 2 and 4.
    input["deployedCredentials"] = json::array({first, badStore, third, badTarget, "stray", 7});

    auto document = QuorvaneMetadata::fromJSON(input, at(100));
    ASSERT_EQ(document.deployedCredentials.size(), 2u);
    EXPECT_EQ(document.deployedCredentials[0].destination.name, "A_KEY");
    EXPECT_EQ(document.deployedCredentials[1].destination.name, "C_KEY");
    EXPECT_EQ(DeployedCredentialLedger::unreadableRowCount(document), 4u);

    // Written back exactly, after the readable rows, and read the same way again.
    json written = document.toJSON()["deployedCredentials"];
    // Writing puts the two readable rows first and then the four others in their original order,
    // so the indexes 2 to 5 below follow from the input.
    ASSERT_EQ(written.size(), 6u);
    EXPECT_EQ(written[2], badStore);
    EXPECT_EQ(written[3], badTarget);
    EXPECT_EQ(written[4], "stray");
    EXPECT_EQ(written[5], 7);
    // The second load uses a different time, and the documents are still equal. Saving and loading
    // again must not change the ledger or lose a kept entry.
    auto reread = QuorvaneMetadata::fromJSON(document.toJSON(), at(200));
    EXPECT_EQ(reread, document);

    // When the value is not a list at all, there are no rows to keep, so the ledger is empty and
    // nothing is counted as unreadable.
    for (const json& notAList : {json("rows"), json(nullptr), json::object()}) {
        input["deployedCredentials"] = notAList;
        auto empty = QuorvaneMetadata::fromJSON(input, at(100));
        EXPECT_TRUE(empty.deployedCredentials.empty());
        EXPECT_EQ(DeployedCredentialLedger::unreadableRowCount(empty), 0u);
    }
}

TEST(DeployedCredentialLedgerTests, RecordReplacesTheRowOfTheSameDestination) {
    LedgerWorld world;
    auto staging = world.addEnvironment("Staging");
    auto preview = world.addEnvironment("Preview");
    auto first = world.row(staging, vercel("API_KEY"), at(10));
    // The result is the row that was replaced. It is empty here, since this destination has not
    // been delivered to before.
    EXPECT_FALSE(DeployedCredentialLedger::record(first, world.document));

    // A second delivery, even of another item as a rotation makes, replaces the row.
    auto second = world.row(staging, vercel("API_KEY"), at(20));
    // Both rows have the same environment and destination and therefore the same id. The old row
    // is handed back to the caller, and the document keeps one row.
    auto replaced = DeployedCredentialLedger::record(second, world.document);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(*replaced, first);
    ASSERT_EQ(world.document.deployedCredentials.size(), 1u);
    EXPECT_EQ(world.document.deployedCredentials[0], second);

    // Another target, or another environment, is another row.
    DeployedCredentialLedger::record(
        world.row(staging, vercel("API_KEY", DeliveryTarget::preview), at(30)), world.document);
    DeployedCredentialLedger::record(world.row(preview, vercel("API_KEY"), at(30)), world.document);
    EXPECT_EQ(world.document.deployedCredentials.size(), 3u);

    // A changed scope label is a new row id and a new identity.
    auto relabelled = world.row(
        staging, vercel("API_KEY", DeliveryTarget::production, "prj_example", "web-app-renamed"),
        at(40));
    // Since the id changes with the label, the delivery does not find the earlier row, and the
    // ledger grows from 3 to 4 rows.
    EXPECT_NE(relabelled.id, second.id);
    EXPECT_NE(relabelled.identityKey(), second.identityKey());
    DeployedCredentialLedger::record(relabelled, world.document);
    EXPECT_EQ(world.document.deployedCredentials.size(), 4u);
}

TEST(DeployedCredentialLedgerTests, RowRepair) {
    LedgerWorld world;
    auto environment = world.addEnvironment();
    // The base row is delivered at 100, so the times 99 and 150 in the cases lie just before and
    // clearly after the delivery.
    auto base = world.row(environment, vercel("API_KEY"), at(100));

    // kept says whether repair returns a row at all. check looks at the repaired row and runs only
    // when there is one.
    struct Case {
        const char* what;
        std::function<void(DeployedCredential&)> change;
        bool kept;
        std::function<void(const DeployedCredential&)> check;
    };
    auto nothing = [](const DeployedCredential&) {};
    // The cases fall into two groups. Contradictions about what was delivered and where, such as a
    // provider or operation that does not fit the store, a bad fingerprint or a malformed
    // destination, drop the row. Faults in optional details only clear or clean that detail,
    // because the rest of the row is still useful.
    const Case cases[] = {
        {"worker row written by a Vercel operation",
         [](DeployedCredential& row) {
             row.destination = worker("API_KEY");
             row.provider = Provider::cloudflare;
         },
         false, nothing},
        {"unknown operation", [](DeployedCredential& row) { row.operation = "vercel.env.put"; },
         false, nothing},
        {"upper-case fingerprint",
         [](DeployedCredential& row) {
             std::transform(row.fingerprint.begin(), row.fingerprint.end(), row.fingerprint.begin(),
                            ::toupper);
         },
         false, nothing},
        {"short fingerprint", [](DeployedCredential& row) { row.fingerprint.pop_back(); }, false,
         nothing},
        {"provider of another store",
         [](DeployedCredential& row) { row.provider = Provider::github; }, false, nothing},
        {"malformed destination", [](DeployedCredential& row) { row.destination.target.reset(); },
         false, nothing},
        {"token field",
         [](DeployedCredential& row) { row.sourceField = CompositeCredentialField::token; }, true,
         [](const DeployedCredential& row) { EXPECT_FALSE(row.sourceField); }},
        {"verified before delivery", [](DeployedCredential& row) { row.lastVerifiedAt = at(99); },
         true, [](const DeployedCredential& row) { EXPECT_FALSE(row.lastVerifiedAt); }},
        {"superseded without stamp",
         [](DeployedCredential& row) {
             // The status decides which stamp may exist. The superseded row has no stamp of its
             // own, so it gets its delivery time, 100, and the revoked stamp of 150 is cleared.
             row.status = DeployedCredentialStatus::superseded;
             row.revokedAt = at(150);
         },
         true,
         [](const DeployedCredential& row) {
             EXPECT_EQ(row.supersededAt, at(100));
             EXPECT_FALSE(row.revokedAt);
         }},
        {"revoked without stamp",
         [](DeployedCredential& row) {
             row.status = DeployedCredentialStatus::revoked;
             row.supersededAt = at(150);
         },
         true,
         [](const DeployedCredential& row) {
             EXPECT_EQ(row.revokedAt, at(100));
             EXPECT_FALSE(row.supersededAt);
         }},
        {"delivered with stamps",
         [](DeployedCredential& row) {
             row.revokedAt = at(150);
             row.supersededAt = at(150);
         },
         true,
         [](const DeployedCredential& row) {
             // A delivered row may carry neither stamp, so both are removed and the status is left
             // as it was.
             EXPECT_FALSE(row.revokedAt);
             EXPECT_FALSE(row.supersededAt);
         }},
        {"identifier trimmed", [](DeployedCredential& row) { row.providerResourceID = "  env_1 "; },
         true, [](const DeployedCredential& row) { EXPECT_EQ(row.providerResourceID, "env_1"); }},
        {"identifier with inner space",
         [](DeployedCredential& row) { row.providerResourceID = "env 1"; }, true,
         [](const DeployedCredential& row) { EXPECT_FALSE(row.providerResourceID); }},
        {"principal with inner space", [](DeployedCredential& row) { row.principal = " ci bot "; },
         true, [](const DeployedCredential& row) { EXPECT_EQ(row.principal, "ci bot"); }},
        {"identifier on a GitHub row",
         [](DeployedCredential& row) {
             // Provider and operation are changed together with the destination so that the row is
             // consistent. The identifier is then cleared because the GitHub store does not return
             // one.
             row.destination = github("API_KEY");
             row.provider = Provider::github;
             row.operation = "github.actions.secret.put";
             row.providerResourceID = "env_1";
         },
         true, [](const DeployedCredential& row) { EXPECT_FALSE(row.providerResourceID); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case changes its own copy, so the cases do not influence each other.
        auto row = base;
        c.change(row);
        auto repaired = row.repaired();
        ASSERT_EQ(repaired.has_value(), c.kept);
        if (repaired) {
            c.check(*repaired);
            // Repair keeps the stored id even where the destination was changed, as in the GitHub
            // case. It does not compute a new one.
            EXPECT_EQ(repaired->id, row.id);
            // Repairing a repaired row must change nothing. Otherwise a document would alter a
            // little more with each load.
            EXPECT_EQ(repaired->repaired(), repaired);
        }
    }
}

TEST(DeployedCredentialLedgerTests, NormalizeDropsOrphansAndDuplicateIdentities) {
    LedgerWorld world;
    auto environment = world.addEnvironment();
    auto kept = world.row(environment, vercel("KEPT"), at(10));
    // This row's environment does not exist in the document. The next one names an environment
    // that exists but belongs to another project. Both must go, since the project and the
    // environment have to agree.
    auto orphan = world.row(UUID::random(), vercel("ORPHAN"), at(10));
    auto movedProject = world.row(environment, vercel("MOVED"), at(10));
    movedProject.projectID = UUID::random();

    // A stored id that is not the computed one survives; the newer row of one identity wins.
    auto older = world.row(environment, vercel("TWIN"), at(10));
    // Random ids replace the computed ones on both twins, so the duplicate can be recognised only
    // by environment and destination and not by comparing ids.
    older.id = UUID::random();
    auto newer = world.row(environment, vercel("TWIN"), at(20));
    newer.id = UUID::random();

    // At equal times the smaller id text wins.
    auto tieA = world.row(environment, vercel("TIE"), at(30));
    auto tieB = tieA;
    tieA.id = id("00000000-0000-4000-8000-000000000001");
    tieB.id = id("00000000-0000-4000-8000-000000000002");

    // The loser stands before the winner in each pair, so keeping whichever row comes first would
    // fail the test.
    world.document.deployedCredentials = {kept, orphan, movedProject, older, newer, tieB, tieA};
    DeployedCredentialLedger::normalize(world.document);
    std::vector<std::string> names;
    for (const auto& row : world.document.deployedCredentials) {
        names.push_back(row.destination.name);
    }
    // Of the seven rows, the two orphans and one row of each pair are gone. The remaining three
    // are in display order, which here is by name.
    EXPECT_EQ(names, (std::vector<std::string>{"KEPT", "TIE", "TWIN"}));
    EXPECT_EQ(world.document.deployedCredentials[1].id, tieA.id);
    EXPECT_EQ(world.document.deployedCredentials[2].id, newer.id);

    // With no environments left, each row is an orphan and the ledger ends up empty.
    world.document.environments.clear();
    DeployedCredentialLedger::normalize(world.document);
    EXPECT_TRUE(world.document.deployedCredentials.empty());
}

TEST(DeployedCredentialLedgerTests, DisplayAndRecencyOrder) {
    LedgerWorld world;
    // The ids start with 9 and A so that their order as text is plain: the digit comes first.
    auto digitEnvironment = id("9AAAAAAA-0000-4000-8000-000000000000");
    auto letterEnvironment = id("AAAAAAAA-0000-4000-8000-000000000000");
    for (auto environment : {digitEnvironment, letterEnvironment}) {
        world.document.environments.emplace_back(environment, world.projectID, "env",
                                                 EnvironmentKind::cloud, std::nullopt,
                                                 EnvironmentSensitivity::staging, at(0));
    }
    // The rows are listed out of order on purpose. They share one delivery time except for
    // script-b, so the fields of the destination have to decide the order.
    std::vector<DeployedCredential> rows = {
        world.row(letterEnvironment, worker("A_KEY"), at(1)),
        world.row(digitEnvironment, vercel("Z_KEY", DeliveryTarget::production), at(1)),
        world.row(digitEnvironment, vercel("Z_KEY", DeliveryTarget::development), at(1)),
        world.row(digitEnvironment, vercel("Z_KEY", DeliveryTarget::preview), at(1)),
        world.row(digitEnvironment, vercel("API_KEY"), at(1)),
        world.row(digitEnvironment, vercel("DATABASE_URL"), at(1)),
        world.row(digitEnvironment, vercel("a_token"), at(1)),
        world.row(digitEnvironment, github("API_KEY"), at(1)),
        world.row(digitEnvironment, worker("Z_KEY"), at(1)),
        // The same name in two Worker scripts ties in display order: newest first.
        world.row(digitEnvironment, worker("SHARED", "script-a"), at(1)),
        world.row(digitEnvironment, worker("SHARED", "script-b"), at(5)),
    };
    world.document.deployedCredentials = rows;
    DeployedCredentialLedger::normalize(world.document);
    std::vector<std::string> order;
    for (const auto& row : world.document.deployedCredentials) {
        // Builds one readable line per row from store, name, scope id and target, with a dash for
        // no target, so a wrong order is easy to see in the failure output.
        order.push_back(row.destination.store.rawValue() + " " + row.destination.name + " " +
                        row.destination.scopeID + " " +
                        (row.destination.target ? rawValue(*row.destination.target) : "-"));
    }
    // The environment counts first, which is why A_KEY of the letter environment is last in spite
    // of its store. Then come the store text, the name and the target text, so development stands
    // before preview and production. Names compare by character code, which puts Z_KEY before
    // a_token. The scope id does not count: script-b leads because it was delivered at 5 and
    // script-a at 1.
    EXPECT_EQ(order, (std::vector<std::string>{
                         "cloudflare.worker_secret SHARED script-b -",
                         "cloudflare.worker_secret SHARED script-a -",
                         "cloudflare.worker_secret Z_KEY api-worker -",
                         "github.actions_secret API_KEY octo/site -",
                         "vercel.environment_variable API_KEY prj_example production",
                         "vercel.environment_variable DATABASE_URL prj_example production",
                         "vercel.environment_variable Z_KEY prj_example development",
                         "vercel.environment_variable Z_KEY prj_example preview",
                         "vercel.environment_variable Z_KEY prj_example production",
                         "vercel.environment_variable a_token prj_example production",
                         "cloudflare.worker_secret A_KEY api-worker -",
                     }));

    // Both functions are used for sorting, and std::sort needs a strict order in which no row
    // comes before itself.
    for (const auto& row : rows) {
        EXPECT_FALSE(DeployedCredentialLedger::displayOrder(row, row));
        EXPECT_FALSE(DeployedCredentialLedger::recencyOrder(row, row));
    }
    auto later = rows[0];
    // Recency puts the later delivery first, and at equal times the smaller id text. The second
    // rule makes the result independent of the order in the file.
    later.deliveredAt = at(2);
    EXPECT_TRUE(DeployedCredentialLedger::recencyOrder(later, rows[0]));
    auto smallerID = rows[0];
    smallerID.id = id("00000000-0000-4000-8000-000000000000");
    EXPECT_TRUE(DeployedCredentialLedger::recencyOrder(smallerID, rows[0]));
}

// A ledger that is full keeps every live row and gives up superseded and revoked rows
// first, however new they are.
TEST(DeployedCredentialLedgerTests, LimitsNeverDropALiveRow) {
    LedgerWorld world;
    auto environment = world.addEnvironment();
    auto name = [](int i) { return "KEY_" + std::to_string(i); };

    // 199 live rows and two newer finished ones: only the newest finished one fits.
    for (int i = 0; i < 199; ++i) {
        // The delivery times run from 0 to 198, so the live rows are all older than the two
        // finished ones added next. A rule that went by age alone would drop KEY_0.
        world.document.deployedCredentials.push_back(
            world.row(environment, vercel(name(i)), at(i)));
    }
    world.document.deployedCredentials.push_back(
        world.row(environment, vercel("OLD_REVOKED"), at(1000), DeployedCredentialStatus::revoked));
    world.document.deployedCredentials.push_back(world.row(
        environment, vercel("NEW_SUPERSEDED"), at(2000), DeployedCredentialStatus::superseded));
    DeployedCredentialLedger::normalize(world.document);
    auto rows = DeployedCredentialLedger::entriesInEnvironment(world.document, environment);
    // 201 rows were put in and the limit for one environment is 200, so exactly one has to go.
    ASSERT_EQ(rows.size(), 200u);
    // Captures rows by reference, so after rows is assigned again below, the same helper looks at
    // the new list.
    auto has = [&](const std::string& wanted) {
        return std::any_of(rows.begin(), rows.end(), [&](const DeployedCredential& row) {
            return row.destination.name == wanted;
        });
    };
    EXPECT_TRUE(has("NEW_SUPERSEDED"));
    EXPECT_FALSE(has("OLD_REVOKED"));
    EXPECT_TRUE(has("KEY_0"));

    // A new delivery takes the superseded row's place, not a live one's.
    DeployedCredentialLedger::record(world.row(environment, vercel("KEY_199"), at(3000)),
                                     world.document);
    rows = DeployedCredentialLedger::entriesInEnvironment(world.document, environment);
    // The ledger now holds KEY_0 to KEY_199, which is 200 live rows with nothing finished left to
    // give up.
    ASSERT_EQ(rows.size(), 200u);
    EXPECT_FALSE(has("NEW_SUPERSEDED"));
    EXPECT_TRUE(has("KEY_0") && has("KEY_199"));

    // Only live rows are left: one more destination is refused, and nothing changes.
    auto before = world.document;
    auto extra = world.row(environment, vercel("KEY_200"), at(4000));
    // recordRefusal answers in advance whether a delivery could be recorded. It returns the
    // reason, or nothing if there is room, and leaves the document alone.
    EXPECT_EQ(DeployedCredentialLedger::recordRefusal(environment, extra.destination, before),
              std::string(DeployedCredentialLedger::environmentFullRefusal));
    // The exception is caught by hand because its kind and its text are both checked. record must
    // refuse for the same reason that recordRefusal gave.
    try {
        DeployedCredentialLedger::record(extra, world.document);
        ADD_FAILURE() << "expected a refusal";
    } catch (const QuorvaneError& error) {
        EXPECT_EQ(error.kind(), QuorvaneError::Kind::policyDenied);
        EXPECT_EQ(error.errorDescription(), DeployedCredentialLedger::environmentFullRefusal);
    }
    // The refusal has to come before any change, so that a failed call does not leave half an
    // update behind.
    EXPECT_EQ(world.document, before);

    // Delivering again to a recorded destination still works: it replaces its own row.
    auto again = world.row(environment, vercel("KEY_5"), at(5000));
    // The number of rows stays at 200 when a row is replaced, so a full environment does not block
    // a delivery to a destination it already knows.
    EXPECT_FALSE(DeployedCredentialLedger::recordRefusal(environment, again.destination, before));
    EXPECT_TRUE(DeployedCredentialLedger::record(again, world.document));
    EXPECT_EQ(world.document.deployedCredentials.size(), 200u);

    // Revoking frees room again.
    DeployedCredentialLedger::markRevoked(again.sourceVaultItemID, at(6000), world.document);
    EXPECT_FALSE(
        DeployedCredentialLedger::recordRefusal(environment, extra.destination, world.document));
    // Revoking does not delete the row, so the ledger is still full at first. It only makes the
    // row one that can be given up, and the new delivery then takes its place.
    DeployedCredentialLedger::record(extra, world.document);
    EXPECT_EQ(world.document.deployedCredentials.size(), 200u);
}

TEST(DeployedCredentialLedgerTests, LiveRowsAboveALimitSurviveALoad) {
    LedgerWorld world;
    auto environment = world.addEnvironment();
    // This is one live row more than an environment may hold. Rows are put in directly, because
    // record would refuse the last one.
    for (int i = 0; i < 201; ++i) {
        world.document.deployedCredentials.push_back(
            world.row(environment, vercel("KEY_" + std::to_string(i)), at(i)));
    }
    // The limit stops new destinations but does not delete live rows already stored. Dropping one
    // on load would lose track of a credential that is still in use.
    auto reloaded = QuorvaneMetadata::fromJSON(world.document.toJSON(), at(500));
    EXPECT_EQ(reloaded.deployedCredentials.size(), 201u);
}

// A rotation in progress still works through the row of each of its destinations, even
// one already superseded: the load keeps that row, and with it the rotation's step.
TEST(DeployedCredentialLedgerTests, RowsOfARotationInProgressAreNotDroppedForRoom) {
    LedgerWorld world;
    auto environment = world.addEnvironment();
    for (int i = 0; i < 199; ++i) {
        world.document.deployedCredentials.push_back(
            world.row(environment, vercel("KEY_" + std::to_string(i)), at(10 + i)));
    }
    // With a delivery time of 1 this is the oldest finished row, and by the usual rule it would be
    // the first to go.
    auto superseded =
        world.row(environment, vercel("ROTATING"), at(1), DeployedCredentialStatus::superseded);
    world.document.deployedCredentials.push_back(superseded);
    // This is row 201. It is newer than the superseded one, so it survives unless the rotation
    // protects the other row.
    world.document.deployedCredentials.push_back(world.row(
        environment, vercel("NEWER_REVOKED"), at(5000), DeployedCredentialStatus::revoked));

    CredentialRotation rotation;
    rotation.id = UUID::random();
    // The old item and fingerprint, and below them the step's row id, binding and destination, are
    // copied from the superseded row, so rotation and ledger describe the same entry.
    rotation.oldVaultItemID = superseded.sourceVaultItemID;
    rotation.oldFingerprint = superseded.fingerprint;
    rotation.newVaultItemID = UUID::random();
    rotation.newFingerprint =
        DeployedCredentialLedger::fingerprint(rotation.newVaultItemID, std::nullopt);
    rotation.provider = Provider::vercel;
    rotation.label = "Database URL";
    rotation.startedAt = at(2);
    RotationStep step;
    step.id = UUID::random();
    step.ledgerRowID = superseded.id;
    step.projectID = world.projectID;
    step.environmentID = environment;
    step.environmentName = "Staging";
    step.bindingID = superseded.bindingID;
    step.destination = superseded.destination;
    step.state = RotationStepState::delivered;
    step.deliveredAt = at(3);
    step.attempts = 1;
    rotation.steps = {step};
    // Delivering is an open state, and this is what protects the row. The step itself has already
    // been delivered.
    rotation.state = RotationState::delivering;
    world.document.rotations = {rotation};

    auto loaded = QuorvaneMetadata::fromJSON(world.document.toJSON(), at(6000));
    auto rows = DeployedCredentialLedger::entriesInEnvironment(loaded, environment);
    // 199 live rows and the protected one remain, so the newer revoked row was dropped in its
    // place.
    ASSERT_EQ(rows.size(), 200u);
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const DeployedCredential& row) {
        return row.id == superseded.id;
    }));
    ASSERT_EQ(loaded.rotations.size(), 1u);
    // The step points to the ledger row by id, and it is still there because that row was kept.
    EXPECT_EQ(loaded.rotations[0].steps.size(), 1u);

    // While the rotation is open, a new destination finds no room.
    auto extra = world.row(environment, vercel("EXTRA"), at(7000));
    // The protected row counts like a live one here: 199 and 1 make 200, and none of them may be
    // given up.
    EXPECT_EQ(DeployedCredentialLedger::recordRefusal(environment, extra.destination, loaded),
              std::string(DeployedCredentialLedger::environmentFullRefusal));
    // Once it is finished, the superseded row gives way.
    loaded.rotations[0].state = RotationState::cancelled;
    loaded.rotations[0].cancelledAt = at(6500);
    // Nothing is returned, because the superseded row was removed to make room and not replaced by
    // a delivery to its own destination.
    EXPECT_FALSE(DeployedCredentialLedger::record(extra, loaded));
    rows = DeployedCredentialLedger::entriesInEnvironment(loaded, environment);
    EXPECT_EQ(rows.size(), 200u);
    EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [&](const DeployedCredential& row) {
        return row.id == superseded.id;
    }));
}

// A new delivery replaces the entry an unreadable row of the same id described; other
// unreadable rows stay as they were stored.
TEST(DeployedCredentialLedgerTests, RecordReplacesAnUnreadableRowOfItsID) {
    LedgerWorld world;
    auto environment = world.addEnvironment();
    auto row = world.row(environment, vercel("API_KEY"), at(10));
    // This row differs from the one above in its delivery time but has the same id, since the id
    // comes from environment and destination. An unknown status makes it unreadable.
    json sameEntry = world.row(environment, vercel("API_KEY"), at(1)).toJSON();
    sameEntry["status"] = "paused";
    json otherEntry = world.row(environment, vercel("OTHER_KEY"), at(1)).toJSON();
    otherEntry["status"] = "paused";
    json input = world.document.toJSON();
    input["deployedCredentials"] = json::array({sameEntry, otherEntry});
    auto document = QuorvaneMetadata::fromJSON(input, at(20));
    ASSERT_EQ(DeployedCredentialLedger::unreadableRowCount(document), 2u);

    // The result is empty although an entry was replaced: the old entry could not be decoded, so
    // there is no row to hand back.
    EXPECT_FALSE(DeployedCredentialLedger::record(row, document));
    ASSERT_EQ(document.deployedCredentials.size(), 1u);
    EXPECT_EQ(document.deployedCredentials[0], row);
    // Only the entry with the same id is gone. The other one is kept exactly as it was read, with
    // its unknown status.
    EXPECT_EQ(document.unreadableDeployedCredentials, (RawRows{otherEntry}));
}

TEST(DeployedCredentialLedgerTests, TheWholeLedgerLimit) {
    LedgerWorld world;
    std::vector<UUID> environments;
    for (int e = 0; e < 11; ++e) {
        environments.push_back(world.addEnvironment("env " + std::to_string(e)));
    }
    // Ten environments of 200 live rows and an eleventh of newer revoked rows.
    for (int e = 0; e < 11; ++e) {
        // The eleventh environment, index 10, gets revoked rows with times from 10000 to 10199.
        // They are newer than the live rows, whose times end at 9199.
        auto status =
            e == 10 ? DeployedCredentialStatus::revoked : DeployedCredentialStatus::delivered;
        for (int i = 0; i < 200; ++i) {
            world.document.deployedCredentials.push_back(world.row(
                environments[e], vercel("KEY_" + std::to_string(i)), at(e * 1000 + i), status));
        }
    }
    DeployedCredentialLedger::normalize(world.document);
    // 11 times 200 makes 2200 rows, and 2000 may stay. No environment exceeds its own limit of
    // 200, so the total limit alone removes the other 200.
    EXPECT_EQ(world.document.deployedCredentials.size(), 2000u);
    EXPECT_TRUE(
        DeployedCredentialLedger::entriesInEnvironment(world.document, environments[10]).empty());

    // Unreadable rows count too, and no live row makes way for a new destination.
    world.document.unreadableDeployedCredentials.push_back(json{{"id", "not a row"}});
    // With the unreadable entry the count is 2001, one too many. There is nothing finished to
    // drop, so the 2000 live rows all stay.
    DeployedCredentialLedger::normalize(world.document);
    EXPECT_EQ(world.document.deployedCredentials.size(), 2000u);
    // A new environment has no rows yet, so its own limit cannot be the reason for the refusal
    // below.
    auto fresh = world.addEnvironment("new");
    auto row = world.row(fresh, vercel("NEW_KEY"), at(99999));
    EXPECT_EQ(DeployedCredentialLedger::recordRefusal(fresh, row.destination, world.document),
              std::string(DeployedCredentialLedger::ledgerFullRefusal));
    EXPECT_THROW(DeployedCredentialLedger::record(row, world.document), QuorvaneError);
}

TEST(DeployedCredentialLedgerTests, QueriesAndStatusChanges) {
    LedgerWorld world;
    auto staging = world.addEnvironment("Staging");
    auto production = world.addEnvironment("Production");
    auto item = UUID::random();
    // Four rows come from the same item, one in each status, and the fifth comes from another
    // item, so a change made by item can be told from one made to the whole ledger.
    auto delivered =
        world.row(staging, vercel("A_KEY"), at(1), DeployedCredentialStatus::delivered, item);
    auto failed =
        world.row(staging, vercel("B_KEY"), at(1), DeployedCredentialStatus::verifyFailed, item);
    auto superseded =
        world.row(production, vercel("C_KEY"), at(1), DeployedCredentialStatus::superseded, item);
    auto revoked =
        world.row(production, vercel("D_KEY"), at(1), DeployedCredentialStatus::revoked, item);
    auto other = world.row(staging, vercel("E_KEY"), at(1));
    world.document.deployedCredentials = {delivered, failed, superseded, revoked, other};
    DeployedCredentialLedger::normalize(world.document);

    EXPECT_EQ(DeployedCredentialLedger::entriesInEnvironment(world.document, staging).size(), 3u);
    EXPECT_EQ(DeployedCredentialLedger::entriesInEnvironment(world.document, UUID::random()).size(),
              0u);
    // A query by item crosses environments and includes finished rows, so all four statuses are
    // counted.
    EXPECT_EQ(DeployedCredentialLedger::entriesOfSourceItem(world.document, item).size(), 4u);

    // Verification changes live rows only.
    DeployedCredentialLedger::applyVerification(failed.id, true, at(50), world.document);
    // This row is superseded, so a positive result must not turn it back into a delivered one.
    DeployedCredentialLedger::applyVerification(superseded.id, true, at(50), world.document);
    DeployedCredentialLedger::applyVerification(delivered.id, false, at(50), world.document);
    // Returns a copy of the row, so it has to be called again after each change to the document.
    // The id must exist, because the search result is dereferenced directly.
    auto find = [&](const UUID& rowID) {
        return *std::find_if(world.document.deployedCredentials.begin(),
                             world.document.deployedCredentials.end(),
                             [&](const DeployedCredential& row) { return row.id == rowID; });
    };
    // Success repairs a verify-failed status and sets the verification time.
    EXPECT_EQ(find(failed.id).status, DeployedCredentialStatus::delivered);
    EXPECT_EQ(find(failed.id).lastVerifiedAt, at(50));
    EXPECT_EQ(find(delivered.id).status, DeployedCredentialStatus::verifyFailed);
    // A failed check changes the status but sets no time, so lastVerifiedAt means the last time
    // the entry was actually found.
    EXPECT_FALSE(find(delivered.id).lastVerifiedAt);
    EXPECT_EQ(find(superseded.id), superseded);

    auto rotation = UUID::random();
    DeployedCredentialLedger::markSuperseded(other.id, rotation, at(60), world.document);
    EXPECT_EQ(find(other.id).status, DeployedCredentialStatus::superseded);
    EXPECT_EQ(find(other.id).supersededAt, at(60));
    EXPECT_EQ(find(other.id).rotationID, rotation);
    // Superseding skips a revoked row, since revoked is final and must not be weakened by a later
    // rotation.
    DeployedCredentialLedger::markSuperseded(revoked.id, rotation, at(60), world.document);
    EXPECT_EQ(find(revoked.id), revoked);

    // Three rows change: the two live ones and the superseded one. The fourth row of this item is
    // already revoked and does not count.
    EXPECT_EQ(DeployedCredentialLedger::markRevoked(item, at(70), world.document), 3u);
    EXPECT_EQ(find(superseded.id).status, DeployedCredentialStatus::revoked);
    // Each status has its own stamp, so moving from superseded to revoked clears the old time and
    // sets the new one.
    EXPECT_FALSE(find(superseded.id).supersededAt);
    EXPECT_EQ(find(superseded.id).revokedAt, at(70));
    // The earlier revocation keeps its time of 1 and is not moved to 70.
    EXPECT_EQ(find(revoked.id).revokedAt, at(1));
    EXPECT_EQ(find(other.id).status, DeployedCredentialStatus::superseded);
    auto afterFirst = world.document;
    // Calling it again changes nothing and reports zero, so a caller may repeat the call without
    // harm.
    EXPECT_EQ(DeployedCredentialLedger::markRevoked(item, at(80), world.document), 0u);
    EXPECT_EQ(world.document, afterFirst);

    QuorvaneMetadata empty = QuorvaneMetadata::fresh(at(0));
    EXPECT_EQ(DeployedCredentialLedger::markRevoked(item, at(80), empty), 0u);
}

TEST(DeployedCredentialLedgerTests, RowEqualityAndStaleness) {
    LedgerWorld world;
    auto environment = world.addEnvironment();
    auto row = world.row(environment, vercel("API_KEY"), at(0));
    auto verified = row;
    // The only difference is a verification time, equal to the delivery time. Equality must still
    // see it, because document comparisons in these tests depend on it.
    verified.lastVerifiedAt = at(0);
    EXPECT_NE(row, verified);
    EXPECT_EQ(std::hash<DeployedCredential>{}(row), std::hash<DeployedCredential>{}(row));

    // A row that was never verified is stale at once, here one second after delivery and well
    // within the allowed age.
    EXPECT_TRUE(row.verificationIsStale(at(1), std::chrono::seconds(86400)));
    // The limit is inclusive: an age of exactly 86400 seconds is still fresh, and at 86401 the row
    // is stale.
    EXPECT_FALSE(verified.verificationIsStale(at(86400), std::chrono::seconds(86400)));
    EXPECT_TRUE(verified.verificationIsStale(at(86401), std::chrono::seconds(86400)));
    // The identity key joins the environment id and the canonical fields with the unit separator
    // 0x1F. The literals are split after each \x1F because a hex escape takes in as many hex
    // digits as follow, so the d of destination would become part of it.
    EXPECT_EQ(row.identityKey(), environment.toString() +
                                     "\x1F"
                                     "destination\x1F"
                                     "vercel.environment_variable\x1F"
                                     "API_KEY\x1F"
                                     "production\x1F"
                                     "prj_example\x1F"
                                     "web-app");
}

}  // namespace deployed_credential_ledger_tests
}  // namespace quorvane
