/*
 * Exercises the whole life of a grant: its record rules and JSON form, the digest over the records
 * it covers, and the steps that prepare, commit, authorize, revoke and summarize it. Most tests
 * build a small in-memory metadata document, turn a request into a draft, commit the draft with a
 * signer, then change one record and check whether the grant still covers an action. A grant's
 * digest is tied to the document and its code to the signing key, so a test that edits a stored
 * grant by hand must refresh the digest first and the code last. Document and signer also share a
 * revocation count: authorization compares the document's generation with the signer's watermark.
 * Fixed times and identifiers keep the expected digests and dates reproducible.
 */
#include "QuorvaneCore/grants/Grant.hpp"

#include <gtest/gtest.h>

#include "QuorvanePlatform/Crypto.hpp"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace grant_tests {

using namespace std::chrono_literals;
using nlohmann::json;
using Kind = QuorvaneError::Kind;

// 1,800,000,000 seconds after the epoch is 2027-01-15T08:00:00Z, the text the JSON tests expect.
// It is a whole second, so a date made from it survives being written and read back unchanged.
// Moving it means changing those literals too.
const Date t0 = Date{} + 1800000000s;

// Dereferences the parse result without checking it, so pass only literals that are well-formed
// UUIDs.
UUID id(const char* text) {
    return *UUID::parse(text);
}

// The bytes run 0, 1, 2 up to 31. A fixed key makes codes repeatable between worlds, and a test
// that needs a different key starts from this one and changes a byte.
std::array<std::uint8_t, 32> sequentialKey() {
    std::array<std::uint8_t, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(i);
    }
    return key;
}

// Requires the action to throw a QuorvaneError whose kind and full text both match; part of a
// message is not enough. If the action returns normally, the failure names the expected message.
// An exception of another type is not caught here and reaches the test framework, which fails the
// test.
template <class Action>
void expectError(Action&& action, Kind kind, const std::string& message) {
    try {
        action();
        ADD_FAILURE() << "expected: " << message;
    } catch (const QuorvaneError& error) {
        EXPECT_EQ(error.kind(), kind) << message;
        EXPECT_EQ(error.errorDescription(), message);
    }
}

// One project "Site" with a staging environment, a verified GitHub connection on one
// vault item, one binding that allows listing repositories, and a paired agent.
struct World {
    // The default identifiers use decimal digits only, so their upper-case and lower-case forms
    // are the same text. They are fixed, so bindings and digests made for one world also fit
    // another world built the same way. Several tests rely on that and reuse a covered binding
    // across worlds.
    UUID project = id("11111111-1111-4111-8111-111111111111");
    UUID environment = id("22222222-2222-4222-8222-222222222222");
    UUID binding = id("33333333-3333-4333-8333-333333333333");
    UUID connection = id("44444444-4444-4444-8444-444444444444");
    UUID item = id("55555555-5555-4555-8555-555555555555");
    UUID version = id("66666666-6666-4666-8666-666666666666");
    UUID client = id("77777777-7777-4777-8777-777777777777");
    std::array<std::uint8_t, 32> key = sequentialKey();
    // Members are initialized in the order they are declared, and the signer is built from key, so
    // it has to stay below key.
    GrantSigner signer{key};
    QuorvaneMetadata document;

    World() { build(); }
    // The same world under identifiers with hexadecimal letters, where their case shows.
    struct Lettered {};
    // Replaces six identifiers and leaves client with its digit-only default. The ids must be set
    // in the initializer list, because build() copies them into the document's rows.
    explicit World(Lettered)
        : project(id("A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D")),
          environment(id("B1C2D3E4-F5A6-4B7C-8D9E-0F1A2B3C4D5E")),
          binding(id("C1D2E3F4-A5B6-4C7D-8E9F-0A1B2C3D4E5F")),
          connection(id("D1E2F3A4-B5C6-4D7E-8F9A-0B1C2D3E4F5A")),
          item(id("E1F2A3B4-C5D6-4E7F-8A9B-0C1D2E3F4A5B")),
          version(id("F1A2B3C4-D5E6-4F7A-8B9C-0D1E2F3A4B5C")) {
        build();
    }

    // Fills the document so that its rows refer to each other consistently: environment to
    // project, connection to vault item, binding to all three. Every later test starts from a
    // state in which a grant can be prepared, so a refusal comes from the change the test itself
    // makes.
    void build() {
        document.projects = {{project, "Site", std::nullopt, {}}};
        document.environments = {Environment(environment, project, "Staging",
                                             EnvironmentKind::cloud, std::nullopt,
                                             EnvironmentSensitivity::development, {})};
        // The account name and credential version set here are repeated in the connection's
        // verification below. The two must agree for the verification to describe the credential
        // currently stored; the digest tests change one side at a time.
        VaultItem vaultItem;
        vaultItem.id = item;
        vaultItem.label = "GitHub token";
        vaultItem.keychainAccount = "account-I";
        vaultItem.credentialVersion = version;
        document.vaultItems = {vaultItem};
        Connection row;
        row.id = connection;
        row.provider = Provider::github;
        row.label = "GitHub";
        row.vaultItemID = item;
        row.state = ConnectionState::verified;
        // The contract revision, principal and credential version recorded here enter the covering
        // digest as its evidence section. The verification date does not, so a connection can be
        // verified again without ending its grants.
        ConnectionVerification verification;
        verification.credentialVersion = version;
        verification.keychainAccount = "account-I";
        verification.providerContractRevision = "github.v1";
        verification.verifiedAt = t0;
        verification.principalID = "octocat";
        row.verification = verification;
        document.connections = {row};
        document.bindings = {
            bindingRow(binding, project, environment, {Operation::githubListRepositories})};
        EnrolledClient agent;
        agent.id = client;
        agent.displayName = "Agent";
        agent.credentialHash = std::string(64, 'c');
        agent.createdAt = t0;
        // The kind and the generation both matter to authorization. A client of another kind, or
        // one whose generation differs from the caller's identity, is not covered. identity() uses
        // generation 1 to match the value set here.
        agent.kind = EnrolledClientKind::pairedInstance;
        agent.credentialGeneration = 1;
        agent.identificationStrength = AgentIdentificationStrength::codeSignature;
        agent.pairingDigest = std::string(64, 'd');
        document.enrolledClients = {agent};
    }

    // Builds a binding row but does not add it to the document; the caller does that. The row
    // points at this world's single connection whatever operations it is given, so tests can mix
    // operations of several providers without setting up more connections.
    Binding bindingRow(UUID bindingID, UUID projectID, UUID environmentID,
                       std::set<Operation> operations) const {
        Binding row;
        row.id = bindingID;
        row.projectID = projectID;
        row.environmentID = environmentID;
        row.connectionID = connection;
        row.allowedOperations = std::move(operations);
        return row;
    }

    // Returns a reference into the vector, so do not hold it across a change to the list of
    // environments. The list must not be empty.
    Environment& env() { return document.environments.front(); }

    // Asks for one day over the world's only project and environment, without permission for
    // production. With no mutations named, the resulting grant covers reads alone.
    GrantRequest request(std::set<Operation> mutations = {}) const {
        return {GrantScope::projects({project}),
                {environment},
                GrantDuration::oneDay,
                false,
                std::move(mutations)};
    }
    // Same selection as request(), but tied to one client and naming no project. The projects then
    // follow from the environments' bindings.
    GrantRequest clientRequest() const {
        return {GrantScope::client(client), {environment}, GrantDuration::oneDay, false, {}};
    }

    // Prepares and commits at the same moment against the same document, so nothing can change
    // between the two steps. The grant is appended to the document and a copy is returned: editing
    // the returned value does not touch the stored row. A second call adds a second grant. Passing
    // a device makes it a remote grant, which starts out unarmed.
    Grant commit(const GrantRequest& request, Date at = t0,
                 const std::optional<std::string>& device = std::nullopt) {
        auto draft = GrantPolicy::prepare(request, document, at, device);
        return GrantPolicy::commit(draft, at, document, signer);
    }

    // Describes the enrolled agent as it stood when the world was built. It does not read the
    // document, so a test that rotates or revokes the client leaves this identity stale on
    // purpose.
    ClientIdentity identity() const {
        return ClientIdentity::enrolled(client, "Agent", 1,
                                        AgentIdentificationStrength::codeSignature);
    }

    // The last field is the resource mutation, left empty here. One test fills it to show that a
    // confirmed resource delete is not covered.
    ActionRequest action(Operation operation = Operation::githubListRepositories) const {
        return {project, environment, binding, operation, std::nullopt};
    }

    // Checks one hour after t0 unless told otherwise, which lies inside a one-day grant committed
    // at t0. Uses the world's own signer, so rows signed with another key are refused.
    std::optional<Grant> authorize(const ActionRequest& request, Date at = t0 + 1h) const {
        return GrantPolicy::authorizingGrant(request, identity(), document, at, signer);
    }

    // Recomputes the digest from the grant's own lists against the document as it is now. It
    // equals grant.digest only while the covered records are unchanged. Throws when a covered
    // record is gone, as coveringDigest does.
    std::string digestOf(const Grant& grant) const {
        return Grant::coveringDigest(grant.scope, grant.environmentIDs, grant.bindings,
                                     grant.includesProduction, grant.decidingDeviceID, document);
    }

    // A copy of `grant` under a new id, signed again.
    Grant signedCopy(Grant grant) const {
        // The id is replaced before the code is computed, so the code belongs to the finished
        // copy. A caller that edits the copy afterwards has to sign it again if the test depends
        // on the code being valid.
        grant.id = UUID::random();
        grant.mac = signer.mac(grant);
        return grant;
    }
};

// A well-formed grant over `bindings` bindings spread over `environments` environments.
Grant wellFormedGrant(std::size_t bindings = 1, std::size_t environments = 1) {
    // Builds a record that passes the shape checks without needing a document. The digest is just
    // 64 hexadecimal digits and matches no records, and no code is set, so the result suits tests
    // of the record alone, not of authorization.
    Grant grant;
    grant.id = UUID::random();
    UUID project = UUID::random();
    grant.scope = GrantScope::projects({project});
    std::vector<UUID> environmentIDs;
    for (std::size_t i = 0; i < environments; ++i) {
        environmentIDs.push_back(UUID::random());
        grant.environmentIDs.insert(environmentIDs.back());
    }
    // Deals the bindings out to the environments in turn: with 64 bindings over 32 environments,
    // binding 32 returns to the first environment and each gets two. Ask for at least as many
    // bindings as environments, or some environments stay without a binding and the grant is no
    // longer well formed. The environment count must not be zero, since it is the divisor.
    for (std::size_t i = 0; i < bindings; ++i) {
        grant.bindings.push_back({UUID::random(),
                                  project,
                                  environmentIDs[i % environments],
                                  {Operation::githubListRepositories}});
    }
    grant.createdAt = t0;
    grant.duration = GrantDuration::oneDay;
    // One day in seconds, matching the duration set above. The two have to agree to within less
    // than a second for the grant to be well formed.
    grant.expiresAt = t0 + 86400s;
    grant.policyRevision = std::string(Grant::currentPolicyRevision);
    grant.digest = std::string(64, 'f');
    grant.armedAt = t0;
    return grant;
}

// --- Records -----------------------------------------------------------------------

TEST(GrantRecordsTest, DurationsAndScopeKinds) {
    struct Row {
        GrantDuration duration;
        const char* raw;
        double seconds;
        const char* label;
    };
    const Row rows[] = {{GrantDuration::oneDay, "oneDay", 86400, "1 day"},
                        {GrantDuration::twoDays, "twoDays", 172800, "2 days"},
                        {GrantDuration::sevenDays, "sevenDays", 604800, "7 days"}};
    // Stops the test if the counts differ, because the loop below uses the same index into both
    // lists. The comparison by index also fixes the order in which the durations are offered.
    ASSERT_EQ(GrantDuration::allCases().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(GrantDuration::allCases()[i], row.duration);
        EXPECT_EQ(row.duration.rawValue(), row.raw);
        EXPECT_EQ(row.duration.seconds(), row.seconds);
        EXPECT_EQ(row.duration.label(), row.label);
        EXPECT_EQ(GrantDuration::from(row.raw), row.duration);
    }
    // Raw values are matched exactly. A different case is refused, and so is the label shown to
    // people.
    EXPECT_FALSE(GrantDuration::from("OneDay"));
    EXPECT_FALSE(GrantDuration::from("1 day"));
    EXPECT_EQ(rawValue(GrantScope::Kind::client), "client");
    EXPECT_EQ(rawValue(GrantScope::Kind::projects), "projects");
    EXPECT_EQ(grantScopeKindFromRawValue("projects"), GrantScope::Kind::projects);
    EXPECT_FALSE(grantScopeKindFromRawValue("project"));
}

// A projects scope needs 1 to 16 projects and no client. A client scope needs a client id and no
// projects. The cases test both limits from each side and then mix fields of the two kinds, which
// is refused even though each field would be valid in the other kind.
TEST(GrantRecordsTest, ScopeWellFormedness) {
    // Loops on the size of the set rather than counting insertions, so a repeated random id could
    // not leave the set one short of the requested count.
    auto projects = [](std::size_t count) {
        std::set<UUID> ids;
        while (ids.size() < count) {
            ids.insert(UUID::random());
        }
        return ids;
    };
    GrantScope projectsWithClient = GrantScope::projects(projects(1));
    projectsWithClient.clientID = UUID::random();
    GrantScope clientWithProject = GrantScope::client(UUID::random());
    clientWithProject.projectIDs = projects(1);
    GrantScope clientWithoutID = GrantScope::client(UUID::random());
    clientWithoutID.clientID.reset();

    const std::pair<GrantScope, bool> cases[] = {
        {GrantScope::projects(projects(0)), false},
        {GrantScope::projects(projects(1)), true},
        {GrantScope::projects(projects(16)), true},
        {GrantScope::projects(projects(17)), false},
        {projectsWithClient, false},
        {GrantScope::client(UUID::random()), true},
        {clientWithProject, false},
        {clientWithoutID, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].first.isWellFormed(), cases[i].second) << "case " << i;
    }
}

TEST(GrantRecordsTest, CanonicalFieldsUseUpperCaseIdsAndTextOrder) {
    // The two ids differ first at their second digit, so the expected order, 0A before 0B, is
    // clear from the text. They are passed below in the opposite order.
    UUID a = id("0AAAAAAA-0000-4000-8000-000000000000");
    UUID b = id("0BBBBBBB-0000-4000-8000-000000000000");
    // A client scope writes its kind, the client and then the number of projects, 0. A projects
    // scope writes "none" in the client's place, then the count and the sorted ids. Writing the
    // count and a placeholder keeps the position of each field fixed, so two different scopes
    // cannot produce the same list.
    EXPECT_EQ(GrantScope::client(a).canonicalFields(),
              (std::vector<std::string>{"client", "0AAAAAAA-0000-4000-8000-000000000000", "0"}));
    EXPECT_EQ(
        GrantScope::projects({b, a}).canonicalFields(),
        (std::vector<std::string>{"projects", "none", "2", "0AAAAAAA-0000-4000-8000-000000000000",
                                  "0BBBBBBB-0000-4000-8000-000000000000"}));
    // The enumeration lists the rate limit first; the digest sorts by wire name.
    GrantBinding binding{a, b, a, {Operation::githubRateLimit, Operation::githubListRepositories}};
    // The ids come in the order binding, project, environment. The operation count 2 comes before
    // the names, which are sorted by their wire text, so "github.list_repositories" precedes
    // "github.rate_limit" whatever order the enumeration has.
    EXPECT_EQ(binding.canonicalFields(),
              (std::vector<std::string>{"binding", "0AAAAAAA-0000-4000-8000-000000000000",
                                        "0BBBBBBB-0000-4000-8000-000000000000",
                                        "0AAAAAAA-0000-4000-8000-000000000000", "2",
                                        "github.list_repositories", "github.rate_limit"}));
}

// Checks both directions. Optional fields that are unset are left out of the JSON instead of being
// written as null, and reading refuses a record with a missing required field or an unknown value
// instead of filling in a default.
TEST(GrantRecordsTest, JSONLeavesOutAbsentFieldsAndReadsStrictly) {
    Grant grant = wellFormedGrant();
    json written = grant.toJSON();
    for (const char* key : {"revokedAt", "decidingDeviceID", "deviceKillSwitch", "mac"}) {
        EXPECT_FALSE(written.contains(key)) << key;
    }
    EXPECT_FALSE(written["scope"].contains("clientID"));
    EXPECT_EQ(written["duration"], "oneDay");
    EXPECT_EQ(written["createdAt"], "2027-01-15T08:00:00Z");
    EXPECT_EQ(written["bindings"][0]["allowedOperations"],
              json::array({"github.list_repositories"}));
    EXPECT_EQ(Grant::fromJSON(written), grant);

    // Turns the first half around: the optional fields that were absent are now set, and armedAt,
    // which was present, is cleared. The round trip therefore covers both states of each one. The
    // grant need not be well formed for this, because reading JSON checks the fields and not the
    // rules between them.
    grant.armedAt.reset();
    grant.revokedAt = t0 + 5s;
    grant.decidingDeviceID = "phone";
    grant.deviceKillSwitch = t0 + 6s;
    grant.mac = std::string(64, '0');
    grant.scope = GrantScope::client(UUID::random());
    written = grant.toJSON();
    EXPECT_FALSE(written.contains("armedAt"));
    EXPECT_TRUE(written["scope"].contains("clientID"));
    EXPECT_EQ(Grant::fromJSON(written), grant);

    // A null value here means that the key is removed; other values replace the one in the row.
    // The rows cover absent fields, an unknown duration, text that is not a date, text in place of
    // a boolean and an identifier that does not parse.
    const std::pair<const char*, json> broken[] = {
        {"policyRevision", nullptr},  {"digest", nullptr},
        {"duration", "threeDays"},    {"createdAt", "yesterday"},
        {"includesProduction", "no"}, {"environmentIDs", json::array({"E"})},
    };
    for (const auto& [key, value] : broken) {
        // Starts from a fresh valid row for each entry, so exactly one field is wrong when the
        // reader refuses it.
        json row = wellFormedGrant().toJSON();
        if (value.is_null()) {
            row.erase(key);
        } else {
            row[key] = value;
        }
        EXPECT_THROW(Grant::fromJSON(row), DecodingError) << key;
    }
    json badScope = wellFormedGrant().toJSON();
    badScope["scope"]["kind"] = "team";
    EXPECT_THROW(Grant::fromJSON(badScope), DecodingError);
    json badOperation = wellFormedGrant().toJSON();
    badOperation["bindings"][0]["allowedOperations"] = json::array({"github.everything"});
    EXPECT_THROW(Grant::fromJSON(badOperation), DecodingError);
}

// One unreadable grant fails the whole document; it is not dropped with the rest kept. The error's
// path names the row by its zero-based index, so the second grant is reported as grants[1].
TEST(GrantRecordsTest, DocumentReadsGrantRowsStrictly) {
    QuorvaneMetadata document = QuorvaneMetadata::fresh(t0);
    document.grants = {wellFormedGrant(), wellFormedGrant(2, 2)};
    json written = document.toJSON();
    EXPECT_EQ(QuorvaneMetadata::fromJSON(written, t0).grants, document.grants);

    written["grants"][1].erase("digest");
    try {
        QuorvaneMetadata::fromJSON(written, t0);
        ADD_FAILURE() << "a grant row that does not read fails the document";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.path(), "grants[1]");
    }
}

// Each case takes a fresh valid grant and changes it, so the name of the case tells which rule
// decides the answer. The limits are 64 bindings and 32 environments.
TEST(GrantRecordsTest, WellFormedness) {
    struct Case {
        const char* name;
        std::function<void(Grant&)> change;
        bool wellFormed;
    };
    // The cases that go over a limit keep the other rules satisfied. 65 bindings over 32
    // environments breaks just the binding limit, and 33 bindings over 33 environments gives each
    // environment its binding, so just the environment limit is broken. The expiry may differ from
    // creation plus duration by less than one second either way: 900 ms passes and a full second
    // fails.
    const std::vector<Case> cases = {
        {"as made", [](Grant&) {}, true},
        {"64 bindings over 32 environments", [](Grant& g) { g = wellFormedGrant(64, 32); }, true},
        {"65 bindings", [](Grant& g) { g = wellFormedGrant(65, 32); }, false},
        {"33 environments", [](Grant& g) { g = wellFormedGrant(33, 33); }, false},
        {"no binding", [](Grant& g) { g.bindings.clear(); }, false},
        {"no environment", [](Grant& g) { g.environmentIDs.clear(); }, false},
        {"environment without a binding", [](Grant& g) { g.environmentIDs.insert(UUID::random()); },
         false},
        {"binding outside the environments",
         [](Grant& g) { g.bindings.front().environmentID = UUID::random(); }, false},
        {"same binding twice",
         [](Grant& g) {
             // The twin keeps the binding's id but lists another operation, so the two rows are
             // not equal. It is refused all the same: a binding may appear once in a grant, and
             // comparing whole rows would let this through.
             GrantBinding twin = g.bindings.front();
             twin.allowedOperations = {Operation::githubRateLimit};
             g.bindings.push_back(twin);
         },
         false},
        {"no operation", [](Grant& g) { g.bindings.front().allowedOperations.clear(); }, false},
        {"a delivery",
         [](Grant& g) { g.bindings.front().allowedOperations.insert(Operation::vercelEnvCreate); },
         false},
        {"a delete",
         [](Grant& g) { g.bindings.front().allowedOperations.insert(Operation::vercelEnvDelete); },
         false},
        {"a production-affecting write",
         [](Grant& g) {
             // This operation asks for approval each time, so no grant may list it, even beside an
             // operation that is allowed.
             g.bindings.front().allowedOperations.insert(Operation::cloudflareDNSRecordCreate);
         },
         false},
        {"a grant-scoped write",
         [](Grant& g) {
             // Not all writes are barred. This one may be held by a grant, and the preparation
             // tests show that it gets there only when the request names it.
             g.bindings.front().allowedOperations.insert(Operation::vercelProjectCreate);
         },
         true},
        {"a billing read",
         [](Grant& g) {
             g.bindings.front().allowedOperations.insert(Operation::stripeRetrieveBalance);
         },
         true},
        {"63-digit digest", [](Grant& g) { g.digest.pop_back(); }, false},
        {"65-digit digest", [](Grant& g) { g.digest += "0"; }, false},
        {"expiry 0.9 s late", [](Grant& g) { g.expiresAt += 900ms; }, true},
        {"expiry 0.9 s early", [](Grant& g) { g.expiresAt -= 900ms; }, true},
        {"expiry 1 s late", [](Grant& g) { g.expiresAt += 1s; }, false},
        {"expiry at creation", [](Grant& g) { g.expiresAt = g.createdAt; }, false},
        {"expiry far from creation",
         [](Grant& g) {
             // Creation and expiry sit near the two ends of the date range, so the span between
             // them is larger than a duration of the same width can hold. The check has to answer
             // false here without relying on a plain subtraction, which would overflow with
             // integer ticks.
             g.createdAt = Date::min() + 1s;
             g.expiresAt = Date::max() - 1s;
         },
         false},
        {"older policy revision", [](Grant& g) { g.policyRevision = "quorvane.autoallow.v3"; },
         false},
        {"scope not well formed", [](Grant& g) { g.scope.clientID = UUID::random(); }, false},
        {"revoked, remote and unsigned fields are not looked at",
         [](Grant& g) {
             // These fields say how a grant ended, who decided it and whether it is signed. They
             // are judged by isUsable and by the signer, so a revoked grant still counts as well
             // formed and its row can stay in the document.
             g.revokedAt = g.createdAt;
             g.decidingDeviceID = "x";
             g.deviceKillSwitch = g.createdAt;
             g.mac.reset();
         },
         true},
    };
    for (const auto& c : cases) {
        Grant grant = wellFormedGrant();
        c.change(grant);
        EXPECT_EQ(grant.isWellFormed(), c.wellFormed) << c.name;
    }
}

// A grant is usable from its creation, inclusive, to its expiry, exclusive; the checks one
// nanosecond to either side fix both ends. Being revoked, made under another policy revision,
// unarmed or killed by its device each makes it unusable inside that span as well.
TEST(GrantRecordsTest, UsabilityAndRemainingTime) {
    Grant grant = wellFormedGrant();
    EXPECT_TRUE(grant.isUsable(grant.createdAt));
    EXPECT_FALSE(grant.isUsable(grant.createdAt - 1ns));
    EXPECT_FALSE(grant.isUsable(grant.expiresAt));
    EXPECT_TRUE(grant.isUsable(grant.expiresAt - 1ns));
    // Seconds are rounded down: 59.9 s before the expiry leaves 59. A revoked grant reports 0
    // however much of its time was left.
    EXPECT_EQ(grant.remainingSeconds(grant.expiresAt - 59900ms), 59);
    EXPECT_EQ(grant.remainingSeconds(grant.createdAt), 86400);
    EXPECT_EQ(grant.remainingSeconds(grant.expiresAt), 0);

    Grant revoked = grant;
    revoked.revokedAt = grant.createdAt;
    EXPECT_FALSE(revoked.isUsable(grant.createdAt + 1s));
    EXPECT_EQ(revoked.remainingSeconds(grant.createdAt + 1s), 0);

    Grant inert = grant;
    inert.policyRevision = "quorvane.autoallow.v3";
    EXPECT_FALSE(inert.isUsable(grant.createdAt + 1s));

    // Follows a remote grant through its states. A deciding device makes it remote, and without an
    // arming time it is pending and unusable. Arming makes it usable from that very instant, and
    // the kill switch then ends it. Clearing the arming time afterwards does not make it pending
    // again, because pending requires that no kill switch is set.
    Grant phone = grant;
    phone.decidingDeviceID = "phone";
    phone.armedAt.reset();
    EXPECT_TRUE(phone.isRemote());
    EXPECT_TRUE(phone.isPendingArm());
    EXPECT_FALSE(phone.isUsable(grant.createdAt + 1s));
    phone.armedAt = grant.createdAt + 1s;
    EXPECT_FALSE(phone.isPendingArm());
    EXPECT_TRUE(phone.isUsable(grant.createdAt + 1s));
    phone.deviceKillSwitch = grant.createdAt + 2s;
    EXPECT_FALSE(phone.isUsable(grant.createdAt + 3s));
    phone.armedAt.reset();
    EXPECT_FALSE(phone.isPendingArm()) << "a killed grant is not waiting for anything";
    EXPECT_FALSE(grant.isRemote());
}

// A verification made up to 900 seconds before the grant, the end included, stays current until
// the grant expires. At 901 seconds it gives no ceiling. It also must not lie after the time of
// asking: now is accepted and one second later is not.
TEST(GrantRecordsTest, VerificationFreshnessCeiling) {
    Grant grant = wellFormedGrant();
    ConnectionVerification verification;
    Date now = grant.createdAt + 1h;
    // Captures the grant, the verification and now by reference, so the revocation at the end of
    // the test takes effect in the last call.
    auto at = [&](Date verifiedAt) {
        verification.verifiedAt = verifiedAt;
        return grant.verificationFreshnessCeiling(verification, now);
    };
    EXPECT_EQ(at(grant.createdAt - 900s), grant.expiresAt);
    EXPECT_EQ(at(grant.createdAt - 901s), std::nullopt);
    EXPECT_EQ(at(now), grant.expiresAt);
    EXPECT_EQ(at(now + 1s), std::nullopt) << "a verification from the future";
    grant.revokedAt = grant.createdAt;
    EXPECT_EQ(at(now), std::nullopt) << "only while the grant is usable";
}

// The answer is chosen in order. Revoked comes first, then an inactive grant reads "Expired" with
// no time left or "Not honoured" with time left but no valid code. Only an active grant shows a
// time.
TEST(GrantSummaryTest, RemainingLabel) {
    struct Case {
        bool revoked, verified, active;
        std::int64_t remaining;
        const char* label;
    };
    // Under a minute still reads "1m left", so an active grant is not shown with zero time. From
    // 3600 s the label has hours and minutes, and from 86400 s days and hours with the minutes
    // dropped: 90060 s is 86400 + 3600 + 60, shown as "1d 1h left".
    const Case cases[] = {
        {true, false, false, 0, "Revoked"},         {false, false, false, 30, "Not honoured"},
        {false, false, false, 0, "Expired"},        {false, true, false, 0, "Expired"},
        {false, true, true, 0, "1m left"},          {false, true, true, 59, "1m left"},
        {false, true, true, 600, "10m left"},       {false, true, true, 3599, "59m left"},
        {false, true, true, 3600, "1h 0m left"},    {false, true, true, 3660, "1h 1m left"},
        {false, true, true, 86399, "23h 59m left"}, {false, true, true, 86400, "1d 0h left"},
        {false, true, true, 90060, "1d 1h left"},   {false, true, true, 604800, "7d 0h left"},
    };
    for (const auto& c : cases) {
        GrantSummary summary;
        if (c.revoked) {
            summary.revokedAt = t0;
        }
        summary.isVerified = c.verified;
        summary.isActive = c.active;
        summary.remainingSeconds = c.remaining;
        EXPECT_EQ(summary.remainingLabel(), c.label) << c.remaining;
    }
}

// --- Covering digest -----------------------------------------------------------------

TEST(GrantCoveringDigestTest, PreimageOfOneBindingInOneProject) {
    // Spells out the full list of strings that the digest is computed over for the simplest grant.
    // When this test fails after a change to the digest, grants already stored would no longer
    // match their records.
    World w;
    GrantBinding covered{w.binding, w.project, w.environment, {Operation::githubListRepositories}};
    const std::string op = "github.list_repositories";
    const std::string P = "11111111-1111-4111-8111-111111111111";
    const std::string E = "22222222-2222-4222-8222-222222222222";
    const std::string V = "66666666-6666-4666-8666-666666666666";
    // The order of the entries is part of the format: policy revision, scope, production flag,
    // environments, client, bindings, device. Lists are preceded by their count, and absent values
    // are written as "none" or "primary" instead of being skipped. Each binding is followed by the
    // state of its connection, vault item, evidence, environment and targets. The operations under
    // "ops" are those the document's binding allows, separate from the ones the grant covers.
    std::vector<std::string> preimage = {"quorvane.grant.covering",
                                         "policy",
                                         "quorvane.autoallow.v4",
                                         "scope",
                                         "projects",
                                         "none",
                                         "1",
                                         P,
                                         "production",
                                         "false",
                                         "environments",
                                         "1",
                                         E,
                                         "client",
                                         "none",
                                         "none",
                                         "bindings",
                                         "1",
                                         "binding",
                                         "33333333-3333-4333-8333-333333333333",
                                         P,
                                         E,
                                         "1",
                                         op,
                                         "ops",
                                         "1",
                                         op,
                                         "connection",
                                         "44444444-4444-4444-8444-444444444444",
                                         "github",
                                         "verified",
                                         "item",
                                         "55555555-5555-4555-8555-555555555555",
                                         "account-I",
                                         V,
                                         "evidence",
                                         "github.v1",
                                         "octocat",
                                         V,
                                         "environment",
                                         E,
                                         "false",
                                         "resource",
                                         "none",
                                         "destination",
                                         "none",
                                         "region",
                                         "primary",
                                         "tenant",
                                         "none",
                                         "device",
                                         "none",
                                         "none",
                                         "0"};
    // Guards the expected list itself: an entry lost or added while editing it is noticed here,
    // before the digests are compared.
    ASSERT_EQ(preimage.size(), 54u);
    std::string digest = Grant::coveringDigest(GrantScope::projects({w.project}), {w.environment},
                                               {covered}, false, std::nullopt, w.document);
    // The first comparison shows that the digest is made from this list. The second pins the
    // resulting value, so a change to the hashing of lists, which would move both sides of the
    // first comparison together, is still caught.
    EXPECT_EQ(digest, CanonicalDigest::hex(preimage));
    EXPECT_EQ(digest, "8d6e77c9fb32f4913f8ff8334083e00947095be2e5fac0cd0f8a1a4f7e454c68");
}

TEST(GrantCoveringDigestTest, IdentifiersEnterUpperCase) {
    // The default world's ids have no letters, so it could not tell upper case from lower case.
    // This one can.
    World w{World::Lettered{}};
    GrantBinding covered{w.binding, w.project, w.environment, {Operation::githubListRepositories}};
    // Builds the same list as the test above, with the caller choosing how an id becomes text.
    // Everything else stays equal, so the case of the ids is the one difference between the two
    // lists hashed below.
    auto preimage = [&](auto text) {
        const std::string op = "github.list_repositories";
        return std::vector<std::string>{"quorvane.grant.covering",
                                        "policy",
                                        "quorvane.autoallow.v4",
                                        "scope",
                                        "projects",
                                        "none",
                                        "1",
                                        text(w.project),
                                        "production",
                                        "false",
                                        "environments",
                                        "1",
                                        text(w.environment),
                                        "client",
                                        "none",
                                        "none",
                                        "bindings",
                                        "1",
                                        "binding",
                                        text(w.binding),
                                        text(w.project),
                                        text(w.environment),
                                        "1",
                                        op,
                                        "ops",
                                        "1",
                                        op,
                                        "connection",
                                        text(w.connection),
                                        "github",
                                        "verified",
                                        "item",
                                        text(w.item),
                                        "account-I",
                                        text(w.version),
                                        "evidence",
                                        "github.v1",
                                        "octocat",
                                        text(w.version),
                                        "environment",
                                        text(w.environment),
                                        "false",
                                        "resource",
                                        "none",
                                        "destination",
                                        "none",
                                        "region",
                                        "primary",
                                        "tenant",
                                        "none",
                                        "device",
                                        "none",
                                        "none",
                                        "0"};
    };
    auto upper = preimage([](const UUID& u) { return u.toString(); });
    // Entry 7 is the first place where a project id appears. Checking it shows that toString()
    // really gives upper case, without which the comparisons below would prove nothing.
    EXPECT_EQ(upper[7], "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D");
    std::string digest = Grant::coveringDigest(GrantScope::projects({w.project}), {w.environment},
                                               {covered}, false, std::nullopt, w.document);
    EXPECT_EQ(digest, CanonicalDigest::hex(upper));
    // An implementation that wrote ids in lower case would produce this other digest, and digests
    // computed by the two would never match.
    EXPECT_NE(digest, CanonicalDigest::hex(preimage([](const UUID& u) { return u.lowercased(); })));
}

TEST(GrantCoveringDigestTest, OrderOfSetsAndBindingsDoesNotMatter) {
    World w;
    // The ids are random, so their sort order differs from run to run. A digest that depended on
    // the order in which rows are stored would show up here sooner or later.
    UUID e2 = UUID::random(), b2 = UUID::random(), b3 = UUID::random(), p2 = UUID::random();
    w.document.projects.push_back({p2, "Other", std::nullopt, {}});
    w.document.environments.push_back(Environment(e2, w.project, "QA", EnvironmentKind::cloud,
                                                  std::nullopt, EnvironmentSensitivity::development,
                                                  {}));
    w.document.bindings.push_back(w.bindingRow(
        b2, w.project, e2, {Operation::githubRateLimit, Operation::githubListRepositories}));
    w.document.bindings.push_back(
        w.bindingRow(b3, w.project, w.environment, {Operation::githubRateLimit}));
    std::vector<GrantBinding> bindings = {
        {w.binding, w.project, w.environment, {Operation::githubListRepositories}},
        {b2, w.project, e2, {Operation::githubRateLimit, Operation::githubListRepositories}},
        {b3, w.project, w.environment, {Operation::githubRateLimit}}};
    std::string digest =
        Grant::coveringDigest(GrantScope::projects({w.project, p2}), {w.environment, e2}, bindings,
                              false, std::nullopt, w.document);
    // Projects and environments are passed as sets, which order themselves. The bindings are a
    // plain vector, so reversing it is what shows that the digest sorts them on its own.
    std::reverse(bindings.begin(), bindings.end());
    EXPECT_EQ(Grant::coveringDigest(GrantScope::projects({p2, w.project}), {e2, w.environment},
                                    bindings, false, std::nullopt, w.document),
              digest);
    EXPECT_NE(Grant::coveringDigest(GrantScope::projects({w.project, p2}), {w.environment, e2},
                                    bindings, true, std::nullopt, w.document),
              digest)
        << "the production flag is covered";
}

TEST(GrantCoveringDigestTest, WhatTheDigestCoversAndWhatItIgnores) {
    // same means that the digest is unaffected, so existing grants go on. changed means a
    // different digest, which ends them. refused means that no digest can be computed, because a
    // record the grant relies on is gone or no longer fits, and that is reported as policyDenied.
    enum class Outcome { same, changed, refused };
    struct Case {
        const char* name;
        std::function<void(World&)> change;
        Outcome outcome;
    };
    // Edits the verification in place. The optional must hold a value, which it does in a newly
    // built world.
    auto reverify = [](World& w, auto&& edit) {
        edit(*w.document.connections.front().verification);
    };
    // Names and labels of projects, connections, vault items and environments are free to change.
    // The exception is an environment name that reads as production once spaces and case are
    // ignored, such as " PRODUCTION\n", since whether an environment is production is part of the
    // digest.
    const std::vector<Case> cases = {
        {"binding allows one more operation",
         [](World& w) {
             // The grant's own operations stay as they were, yet the digest changes, because it
             // also lists what the binding allows in the document. Widening a binding thus ends
             // the grants over it.
             w.document.bindings.front().allowedOperations.insert(Operation::githubRateLimit);
         },
         Outcome::changed},
        {"binding no longer allows the covered operation",
         [](World& w) {
             // Here the covered operation itself is no longer allowed. That is a refusal and not
             // merely another digest.
             w.document.bindings.front().allowedOperations = {Operation::githubRateLimit};
         },
         Outcome::refused},
        {"binding moved to another environment",
         [](World& w) { w.document.bindings.front().environmentID = UUID::random(); },
         Outcome::refused},
        {"binding gone", [](World& w) { w.document.bindings.clear(); }, Outcome::refused},
        {"project gone", [](World& w) { w.document.projects.clear(); }, Outcome::refused},
        {"environment gone", [](World& w) { w.document.environments.clear(); }, Outcome::refused},
        {"environment in another project", [](World& w) { w.env().projectID = UUID::random(); },
         Outcome::refused},
        {"connection gone", [](World& w) { w.document.connections.clear(); }, Outcome::refused},
        {"vault item gone", [](World& w) { w.document.vaultItems.clear(); }, Outcome::refused},
        {"vault item reserved for deletion",
         [](World& w) {
             // The vault item is still in the document, but a reservation for its deletion is
             // treated as if it had already gone.
             w.document.vaultItemDeletionReservations = {
                 {UUID::random(), w.item, "account-I", w.version, t0}};
         },
         Outcome::refused},
        {"replaced credential",
         [](World& w) { w.document.vaultItems.front().credentialVersion = UUID::random(); },
         Outcome::changed},
        {"credential without a version",
         [](World& w) { w.document.vaultItems.front().credentialVersion.reset(); },
         Outcome::changed},
        {"another keychain account",
         [](World& w) { w.document.vaultItems.front().keychainAccount = "account-J"; },
         Outcome::changed},
        {"verified as another principal",
         [&](World& w) { reverify(w, [](auto& v) { v.principalID = "hubot"; }); },
         Outcome::changed},
        {"verified without a principal",
         [&](World& w) { reverify(w, [](auto& v) { v.principalID.reset(); }); }, Outcome::changed},
        {"another contract revision",
         [&](World& w) { reverify(w, [](auto& v) { v.providerContractRevision = "github.v2"; }); },
         Outcome::changed},
        {"verification of another version",
         [&](World& w) { reverify(w, [](auto& v) { v.credentialVersion = UUID::random(); }); },
         Outcome::changed},
        {"no verification", [](World& w) { w.document.connections.front().verification.reset(); },
         Outcome::changed},
        {"connection failed",
         [](World& w) { w.document.connections.front().state = ConnectionState::failed; },
         Outcome::changed},
        {"verification date and label",
         [&](World& w) {
             // Verifying the same principal again moves the date and may bring a new label.
             // Neither is covered, so routine verification leaves grants in force.
             reverify(w, [](auto& v) {
                 v.verifiedAt += 1h;
                 v.principalLabel = "The Octocat";
             });
         },
         Outcome::same},
        {"project renamed", [](World& w) { w.document.projects.front().name = "Shop"; },
         Outcome::same},
        {"connection renamed", [](World& w) { w.document.connections.front().label = "Work"; },
         Outcome::same},
        {"item renamed", [](World& w) { w.document.vaultItems.front().label = "PAT"; },
         Outcome::same},
        {"environment renamed", [](World& w) { w.env().name = "QA"; }, Outcome::same},
        {"environment renamed production", [](World& w) { w.env().name = " PRODUCTION\n"; },
         Outcome::changed},
        {"environment made production",
         [](World& w) { w.env().sensitivity = EnvironmentSensitivity::production; },
         Outcome::changed},
        {"another client enrolled",
         [](World& w) {
             // With a projects scope the digest names no client, so enrolling another agent leaves
             // the grant as it was.
             EnrolledClient other = w.document.enrolledClients.front();
             other.id = UUID::random();
             w.document.enrolledClients.push_back(other);
         },
         Outcome::same},
    };
    World base;
    // Built once from the base world and used against all the others. This works because every
    // default world has the same ids.
    GrantBinding covered{
        base.binding, base.project, base.environment, {Operation::githubListRepositories}};
    auto digestIn = [&](const World& w) {
        return Grant::coveringDigest(GrantScope::projects({w.project}), {w.environment}, {covered},
                                     false, std::nullopt, w.document);
    };
    const std::string original = digestIn(base);
    for (const auto& c : cases) {
        // A new world for each case keeps the changes from adding up.
        World w;
        c.change(w);
        switch (c.outcome) {
            case Outcome::same:
                EXPECT_EQ(digestIn(w), original) << c.name;
                break;
            case Outcome::changed:
                EXPECT_NE(digestIn(w), original) << c.name;
                break;
            case Outcome::refused:
                // expectError reports the message but not the case, so the name is attached
                // through a trace. The trace is a local variable with an initializer, which C++
                // does not allow a later case label to jump over. Keep this case last, or give it
                // braces of its own.
                SCOPED_TRACE(c.name);
                expectError([&] { digestIn(w); }, Kind::policyDenied,
                            std::string(GrantPolicy::recordChangedMessage));
                break;
        }
    }
}

// Where the covered requests go: a binding confined to a zone and delivering into a
// Worker, over a connection with a region and a tenant.
struct TargetedWorld : World {
    // The zone and account are 32-digit hexadecimal text, and the tenant is a UUID in lower case.
    // All three are kept as plain strings and enter the digest exactly as written, unlike the
    // document's UUIDs, which are turned into upper case.
    static constexpr const char* zoneID = "023e105f4ecef8ad9ca31a8372d0c353";
    static constexpr const char* accountID = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";
    static constexpr const char* tenantID = "9f0c1d2e-3a4b-4c5d-8e6f-7a8b9c0d1e2f";

    // Runs after the base constructor, so the binding and connection edited here already exist.
    TargetedWorld() {
        Binding& row = document.bindings.front();
        ProviderResourceScope zone;
        zone.kind = ProviderResourceScopeKind::cloudflareZone;
        zone.zoneID = zoneID;
        // The label of a zone, not the name of an environment. It does not make the grant a
        // production one: the environment stays "Staging", and a request without production
        // permission still succeeds.
        zone.label = "Production";
        row.resourceScope = zone;
        row.cloudflareWorkerDestination = CloudflareWorkerDestination{
            accountID, "api-edge", CloudflareDeploymentMode::immediateScriptUpdate,
            CloudflareDestinationClass::staging};
        document.connections.front().region = "eu1";
        document.connections.front().tenant = tenantID;
    }
};

// Repeats the list for one binding with its four target sections filled in. Where the plain world
// writes a single "none" or "primary", this one writes the zone scope with its unused fields as
// "none", the Worker's account, script, mode and class, then the region and the tenant. They
// follow the environment section of the same binding, so targets of different bindings cannot be
// confused.
TEST(GrantCoveringDigestTest, TargetsOfEachBindingFollowItsEnvironmentSection) {
    TargetedWorld w;
    GrantBinding covered{w.binding, w.project, w.environment, {Operation::githubListRepositories}};
    const std::string op = "github.list_repositories";
    const std::string P = w.project.toString();
    const std::string E = w.environment.toString();
    const std::string V = w.version.toString();
    std::vector<std::string> preimage = {
        "quorvane.grant.covering", "policy", "quorvane.autoallow.v4", "scope", "projects", "none",
        "1", P, "production", "false", "environments", "1", E, "client", "none", "none", "bindings",
        "1", "binding", w.binding.toString(), P, E, "1", op, "ops", "1", op, "connection",
        w.connection.toString(), "github", "verified", "item", w.item.toString(), "account-I", V,
        "evidence", "github.v1", "octocat", V, "environment", E, "false",
        // The binding's resource scope as every request digest writes it.
        "resource", "scope", "cloudflare.zone", "none", TargetedWorld::zoneID, "none", "none",
        "Production",
        // Its Worker destination.
        "destination", TargetedWorld::accountID, "api-edge", "immediateScriptUpdate", "staging",
        // The connection's region and tenant.
        "region", "eu1", "tenant", TargetedWorld::tenantID, "device", "none", "none", "0"};
    EXPECT_EQ(Grant::coveringDigest(GrantScope::projects({w.project}), {w.environment}, {covered},
                                    false, std::nullopt, w.document),
              CanonicalDigest::hex(preimage));
}

TEST(GrantAuthorizationTest, GrantEndsWhenATargetOfItsBindingChanges) {
    // Every field that says where a covered request goes; the owner approved the grant
    // for the values as they stood, so any change makes the grant cover nothing.
    struct Case {
        const char* name;
        std::function<void(QuorvaneMetadata&)> change;
    };
    // The reference return type is needed. With plain auto deduction the lambda would return a
    // copy, the cases would edit that copy and the document would stay unchanged. Both optionals
    // are set by TargetedWorld, so dereferencing them is valid until a case resets them.
    auto scope = [](QuorvaneMetadata& d) -> ProviderResourceScope& {
        return *d.bindings.front().resourceScope;
    };
    auto worker = [](QuorvaneMetadata& d) -> CloudflareWorkerDestination& {
        return *d.bindings.front().cloudflareWorkerDestination;
    };
    const std::vector<Case> cases = {
        {"another zone", [&](auto& d) { scope(d).zoneID = std::string(32, 'b'); }},
        {"scope relabelled", [&](auto& d) { scope(d).label = "Staging"; }},
        {"scope turned into an account",
         [&](auto& d) {
             // Moves the identifier from the zone field to the account field along with the kind.
             // The same text is still present, so the digest has to tell which field it stands in.
             scope(d).kind = ProviderResourceScopeKind::cloudflareAccount;
             scope(d).accountID = scope(d).zoneID;
             scope(d).zoneID.reset();
         }},
        {"scope gains a repository", [&](auto& d) { scope(d).repository = "team/site"; }},
        {"scope removed", [](auto& d) { d.bindings.front().resourceScope.reset(); }},
        {"Worker in another account", [&](auto& d) { worker(d).accountID = std::string(32, 'c'); }},
        {"another Worker", [&](auto& d) { worker(d).scriptName = "api-main"; }},
        {"Worker now classed production",
         [&](auto& d) { worker(d).destinationClass = CloudflareDestinationClass::production; }},
        {"Worker destination removed",
         [](auto& d) { d.bindings.front().cloudflareWorkerDestination.reset(); }},
        {"another region", [](auto& d) { d.connections.front().region = "us1"; }},
        {"back to the primary region", [](auto& d) { d.connections.front().region.reset(); }},
        {"another tenant",
         [](auto& d) { d.connections.front().tenant = "1f0c1d2e-3a4b-4c5d-8e6f-7a8b9c0d1e2f"; }},
        {"tenant removed", [](auto& d) { d.connections.front().tenant.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TargetedWorld w;
        Grant grant = w.commit(w.request());
        // Shows that the grant covers the action before the change. Without this, a world in which
        // nothing was ever covered would pass the checks below.
        ASSERT_TRUE(w.authorize(w.action()));
        c.change(w.document);
        EXPECT_FALSE(w.authorize(w.action()));
        // Ties the refusal to its cause: the digest recomputed from the changed document no longer
        // equals the one stored in the grant.
        EXPECT_NE(w.digestOf(grant), grant.digest);
    }
    // Labels beside the targets are still free to change.
    TargetedWorld w;
    // The counterpart to the cases above. Renaming the connection and the project leaves the
    // digest equal and the action covered, so grants do not end for changes that do not affect
    // where a request goes.
    Grant grant = w.commit(w.request());
    w.document.connections.front().label = "Edge";
    w.document.projects.front().name = "Shop";
    EXPECT_EQ(w.digestOf(grant), grant.digest);
    EXPECT_TRUE(w.authorize(w.action()));
}

TEST(GrantCoveringDigestTest, ClientSection) {
    World w;
    GrantBinding covered{w.binding, w.project, w.environment, {Operation::githubListRepositories}};
    // Reads the document at each call, so the same expression gives the digest before and after an
    // edit.
    auto digest = [&](const GrantScope& scope) {
        return Grant::coveringDigest(scope, {w.environment}, {covered}, false, std::nullopt,
                                     w.document);
    };
    // For a client scope the client's credential hash is covered. The display name and generation
    // number alone are not, so the digest stays the same while the hash does, and a new hash
    // changes it.
    std::string clientScoped = digest(GrantScope::client(w.client));
    w.document.enrolledClients.front().displayName = "Renamed";
    w.document.enrolledClients.front().credentialGeneration = 5;
    EXPECT_EQ(digest(GrantScope::client(w.client)), clientScoped) << "names do not count";
    w.document.enrolledClients.front().credentialHash = std::string(64, 'e');
    EXPECT_NE(digest(GrantScope::client(w.client)), clientScoped) << "a new credential does";

    const std::string message(GrantPolicy::clientNotEnrolledMessage);
    expectError([&] { digest(GrantScope::client(UUID::random())); }, Kind::policyDenied, message);
    // A client scope whose id has been cleared gets the same message as an unknown client; no
    // digest is computed for it.
    GrantScope noClient = GrantScope::client(w.client);
    noClient.clientID.reset();
    expectError([&] { digest(noClient); }, Kind::policyDenied, message);
    // Two things are wrong here: the client is revoked and the covered binding is gone. The
    // message about the client is the one reported, so the client is checked before the bindings.
    w.document.enrolledClients.front().revokedAt = t0;
    w.document.bindings.clear();
    expectError([&] { digest(GrantScope::client(w.client)); }, Kind::policyDenied, message);

    // A projects scope names no client, whoever is enrolled.
    World fresh;
    std::string projects =
        Grant::coveringDigest(GrantScope::projects({fresh.project}), {fresh.environment}, {covered},
                              false, std::nullopt, fresh.document);
    // Removing all clients leaves the digest of a projects scope unchanged, since its client
    // section holds only placeholders.
    fresh.document.enrolledClients.clear();
    EXPECT_EQ(Grant::coveringDigest(GrantScope::projects({fresh.project}), {fresh.environment},
                                    {covered}, false, std::nullopt, fresh.document),
              projects);
}

TEST(GrantCoveringDigestTest, DeviceSectionFollowsThePinRecord) {
    const std::string phone = "8A8A8A8A-0000-4000-8000-000000000001";
    QuorvaneMetadata document;
    using Fields = std::vector<std::string>;
    // Three situations give different fields. No device yields "none" for both id and thumbprint
    // with generation 0. A device without a usable pairing keeps its id but has no thumbprint. A
    // paired device adds the thumbprint and the generation of its record.
    EXPECT_EQ(Grant::deviceSectionFields(std::nullopt, document),
              (Fields{"device", "none", "none", "0"}));
    EXPECT_EQ(Grant::deviceSectionFields(phone, document), (Fields{"device", phone, "none", "0"}))
        << "an unpaired phone";

    // Five fresh phone keys per set, so each set has its own apv thumbprint.
    auto keySet = [] {
        std::vector<platform::Bytes> keys;
        for (int i = 0; i < 5; ++i) {
            keys.push_back(platform::crypto::p256PublicKey(platform::crypto::p256Generate()));
        }
        return keys;
    };
    // Takes the generation first and the device last for the convenience of the callers below; the
    // record itself wants them the other way round. The five keys must come from one set, because
    // the thumbprint is derived from them.
    auto pin = [&](std::int64_t generation, const std::vector<platform::Bytes>& keys,
                   std::string device) {
        return DevicePairingRecord::make(std::move(device), "Phone", keys[0], keys[1], keys[2],
                                         keys[3], keys[4], Date{}, generation);
    };
    const auto keys1 = keySet();
    const auto keys2 = keySet();
    const auto keys3 = keySet();
    // Only the third record is acceptable. The first is for the right phone but has generation 0,
    // and the second has a device id that is not a UUID. The result must come from index 2 with
    // generation 3, so the search continues past records it cannot use.
    document.devicePairings = {pin(0, keys1, phone), pin(2, keys2, "not-a-uuid"),
                               pin(3, keys3, phone)};
    EXPECT_EQ(Grant::deviceSectionFields(phone, document),
              (Fields{"device", phone, document.devicePairings[2].apvThumbprint, "3"}))
        << "an unsound record is passed over";
    // Replaces the last character of the thumbprint with one that is sure to differ, so the stored
    // thumbprint no longer agrees with the record's keys. The second record below uses one key
    // twice. Neither is accepted, and the phone counts as unpaired.
    auto offByOne = pin(2, keys1, phone);
    offByOne.apvThumbprint.back() = offByOne.apvThumbprint.back() == 'A' ? 'B' : 'A';
    document.devicePairings = {offByOne, pin(2, {keys1[0], keys1[1], keys1[2], keys1[3], keys1[3]}, phone)};
    EXPECT_EQ(Grant::deviceSectionFields(phone, document), (Fields{"device", phone, "none", "0"}));

    World w;
    GrantBinding covered{w.binding, w.project, w.environment, {Operation::githubListRepositories}};
    auto digest = [&](const std::optional<std::string>& device) {
        return Grant::coveringDigest(GrantScope::projects({w.project}), {w.environment}, {covered},
                                     false, device, w.document);
    };
    // Computes the digest for no device, an unpaired phone, a pairing, the same keys at a higher
    // generation, and other keys at the same generation. Pairing a phone again therefore ends the
    // grants it decided earlier, even if its keys stay the same.
    std::string local = digest(std::nullopt);
    std::string unpaired = digest(phone);
    w.document.devicePairings = {pin(1, keys1, phone)};
    std::string paired = digest(phone);
    w.document.devicePairings = {pin(2, keys1, phone)};
    std::string repinned = digest(phone);
    w.document.devicePairings = {pin(1, keys2, phone)};
    std::string rekeyed = digest(phone);
    std::set<std::string> all = {local, unpaired, paired, repinned, rekeyed};
    // Five values in a set show that they differ pairwise, in one check instead of ten.
    EXPECT_EQ(all.size(), 5u);
}

TEST(GrantCoveringDigestTest, EdgesOfTheLists) {
    World w;
    // Identifiers of environments are only listed, not looked up.
    GrantBinding covered{w.binding, w.project, w.environment, {Operation::githubListRepositories}};
    // The second environment does not exist in the document, and the digest is computed anyway.
    // The environment of a covered binding is looked up, as the refusal cases above show; the list
    // of environments is merely written out.
    EXPECT_NO_THROW(Grant::coveringDigest(GrantScope::projects({w.project}),
                                          {w.environment, UUID::random()}, {covered}, false,
                                          std::nullopt, w.document));
    // Empty lists still write their heading and a count of "0", so a grant without bindings has a
    // digest of its own. Such a grant is not well formed, but coveringDigest does not check that.
    std::vector<std::string> empty = {"quorvane.grant.covering",
                                      "policy",
                                      "quorvane.autoallow.v4",
                                      "scope",
                                      "projects",
                                      "none",
                                      "1",
                                      w.project.toString(),
                                      "production",
                                      "false",
                                      "environments",
                                      "0",
                                      "client",
                                      "none",
                                      "none",
                                      "bindings",
                                      "0",
                                      "device",
                                      "none",
                                      "none",
                                      "0"};
    EXPECT_EQ(Grant::coveringDigest(GrantScope::projects({w.project}), {}, {}, false, std::nullopt,
                                    w.document),
              CanonicalDigest::hex(empty));
}

// --- Authorization -----------------------------------------------------------------

TEST(GrantAuthorizationTest, CommittedGrantCoversItsActionUntilItEnds) {
    // Runs the basic path from end to end: commit a grant, then ask for the one action it covers.
    // The bounds agree with isUsable: covered at the moment of creation, not covered at the expiry
    // or before creation.
    World w;
    Grant grant = w.commit(w.request());
    auto found = w.authorize(w.action());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, grant.id);
    EXPECT_TRUE(w.authorize(w.action(), grant.createdAt));
    EXPECT_FALSE(w.authorize(w.action(), grant.expiresAt)) << "the expiry is outside";
    EXPECT_FALSE(w.authorize(w.action(), grant.createdAt - 1s));
}

TEST(GrantAuthorizationTest, NothingCoversTheseActions) {
    // A change may touch the document, the requested action or the caller's identity, so each of
    // the three inputs of the decision is tested on its own.
    struct Case {
        const char* name;
        std::function<void(World&, ActionRequest&, ClientIdentity&)> change;
    };
    // The cases follow the parts of the decision: who is calling, what is asked for, whether the
    // covered records are unchanged, and whether the stored grant is genuine and current. In each
    // one the answer is simply no grant, with no exception thrown.
    const std::vector<Case> cases = {
        {"legacy bearer client",
         [](World& w, ActionRequest&, ClientIdentity&) {
             // A projects grant covers paired clients. The same client with another kind, or with
             // no kind, is left out although it is enrolled.
             w.document.enrolledClients.front().kind = EnrolledClientKind::legacyBearer;
         }},
        {"client without a kind",
         [](World& w, ActionRequest&, ClientIdentity&) {
             w.document.enrolledClients.front().kind.reset();
         }},
        {"revoked client",
         [](World& w, ActionRequest&, ClientIdentity&) {
             w.document.enrolledClients.front().status = EnrolledClientStatus::revoked;
         }},
        {"rotated since the identity was made",
         [](World& w, ActionRequest&, ClientIdentity&) {
             // The identity still says generation 1 while the document says 2, as happens when a
             // credential is rotated after the caller was identified.
             w.document.enrolledClients.front().credentialGeneration = 2;
         }},
        {"unenrolled caller",
         [](World&, ActionRequest&, ClientIdentity& who) {
             who = ClientIdentity::unenrolled(UnenrolledReason::notPresented);
         }},
        {"operation the binding does not list in the grant",
         [](World& w, ActionRequest& a, ClientIdentity&) {
             // The document's binding is widened so that it allows the operation. The grant was
             // made before that and does not list it, and its digest no longer fits either.
             w.document.bindings.front().allowedOperations.insert(Operation::githubRateLimit);
             a.operation = Operation::githubRateLimit;
         }},
        {"operation that always asks",
         [](World&, ActionRequest& a, ClientIdentity&) {
             a.operation = Operation::cloudflareDNSRecordCreate;
         }},
        {"a delete", [](World&, ActionRequest& a,
                        ClientIdentity&) { a.operation = Operation::vercelEnvDelete; }},
        {"a confirmed resource delete",
         [](World&, ActionRequest& a, ClientIdentity&) {
             a.resourceMutation =
                 ResourceMutationArguments(std::nullopt, {}, true, std::nullopt, std::nullopt);
         }},
        {"environment of another project",
         [](World&, ActionRequest& a, ClientIdentity&) { a.projectID = UUID::random(); }},
        {"unknown environment",
         [](World&, ActionRequest& a, ClientIdentity&) { a.environmentID = UUID::random(); }},
        {"another binding",
         [](World&, ActionRequest& a, ClientIdentity&) { a.bindingID = UUID::random(); }},
        {"environment turned production",
         [](World& w, ActionRequest&, ClientIdentity&) { w.env().name = " Production"; }},
        {"covered records changed",
         [](World& w, ActionRequest&, ClientIdentity&) {
             // Stands for all the changes in the digest tests: a new credential version alone is
             // enough to end coverage.
             w.document.vaultItems.front().credentialVersion = UUID::random();
         }},
        {"wrong code",
         [](World& w, ActionRequest&, ClientIdentity&) {
             // Changes one digit of the code while keeping its length and alphabet, so the refusal
             // comes from the value and not from the format. A leading '0' becomes '1', and
             // anything else becomes '0'.
             auto& mac = *w.document.grants.front().mac;
             mac[0] = mac[0] == '0' ? '1' : '0';
         }},
        {"no code",
         [](World& w, ActionRequest&, ClientIdentity&) { w.document.grants.front().mac.reset(); }},
        {"signed with another key",
         [](World& w, ActionRequest&, ClientIdentity&) {
             // The grant is unchanged and its code is computed properly, but with a key that
             // differs in its last byte. This shows that the code depends on the key.
             auto key = sequentialKey();
             key[31] ^= 0xFF;
             w.document.grants.front().mac = GrantSigner(key).mac(w.document.grants.front());
         }},
        {"revoked grant",
         [](World& w, ActionRequest&, ClientIdentity&) {
             GrantPolicy::revoke(w.document.grants.front().id, t0 + 1s, w.document, w.signer);
         }},
        {"expiry that does not fit the duration, signed again",
         [](World& w, ActionRequest&, ClientIdentity&) {
             // Signed again after the edit, so the code fits and cannot be the reason for the
             // refusal.
             Grant& g = w.document.grants.front();
             g.expiresAt = g.createdAt + 10s;
             g.mac = w.signer.mac(g);
         }},
        {"document older than the watermark",
         [](World& w, ActionRequest&, ClientIdentity&) { w.signer.raiseRevocationWatermark(1); }},
    };
    for (const auto& c : cases) {
        World w;
        w.commit(w.request());
        // Action and identity are local copies that the case may alter. The assertion after them
        // proves coverage before the change, so a refusal below is caused by the case.
        ActionRequest action = w.action();
        ClientIdentity who = w.identity();
        ASSERT_TRUE(GrantPolicy::authorizingGrant(action, who, w.document, t0 + 1h, w.signer));
        c.change(w, action, who);
        EXPECT_FALSE(GrantPolicy::authorizingGrant(action, who, w.document, t0 + 1h, w.signer))
            << c.name;
    }
}

TEST(GrantAuthorizationTest, ScopeDecidesWhichClientsAreCovered) {
    World w;
    // Copies the enrolled agent and changes only the id, so the two clients differ in nothing else
    // that authorization could look at.
    EnrolledClient second = w.document.enrolledClients.front();
    second.id = UUID::random();
    w.document.enrolledClients.push_back(second);
    ClientIdentity other = ClientIdentity::enrolled(second.id, "Agent", 1);

    // The client grant is stored first and refuses the second client. The projects grant is then
    // added beside it, and the same call succeeds, so a grant that does not apply does not keep a
    // later one from being found.
    w.commit(w.clientRequest());
    EXPECT_TRUE(w.authorize(w.action()));
    EXPECT_FALSE(GrantPolicy::authorizingGrant(w.action(), other, w.document, t0 + 1h, w.signer))
        << "a client grant covers only its client";

    w.commit(w.request());
    EXPECT_TRUE(GrantPolicy::authorizingGrant(w.action(), other, w.document, t0 + 1h, w.signer))
        << "a projects grant covers every paired client in its projects";
}

TEST(GrantAuthorizationTest, ProductionEnvironmentNeedsAProductionGrant) {
    World w;
    // The name alone makes the environment count as production, with leading space and case
    // ignored; its sensitivity is still set to development.
    w.env().name = " Production";
    GrantRequest request = w.request();
    request.includeProduction = true;
    Grant grant = w.commit(request);
    EXPECT_TRUE(grant.includesProduction);
    EXPECT_TRUE(w.authorize(w.action()));

    // The same grant written without the flag (and signed again) does not cover it.
    Grant& stored = w.document.grants.front();
    // The order of these edits matters. The digest covers the flag, so it is recomputed after the
    // flag changes, and the code is renewed last. Digest and code then both fit, which leaves the
    // production flag as the reason for the refusal.
    stored.includesProduction = false;
    stored.digest = w.digestOf(stored);
    stored.mac = w.signer.mac(stored);
    EXPECT_FALSE(w.authorize(w.action()));
}

TEST(GrantAuthorizationTest, PhoneGrantCoversOnlyWhileArmed) {
    World w;
    const std::string phone = "8A8A8A8A-0000-4000-8000-000000000001";
    // Naming a deciding device is what leaves the grant unarmed. The phone has no pairing in this
    // document, which is no obstacle here: the device section has the same fields at commit and at
    // authorization, so the digest fits.
    Grant grant = w.commit(w.request(), t0, phone);
    EXPECT_FALSE(grant.armedAt) << "a phone's grant waits to be armed here";
    EXPECT_FALSE(w.authorize(w.action()));

    Grant& stored = w.document.grants.front();
    // Arms the stored row by hand and signs it again, because the code must be computed over the
    // row as it now stands. authorize() asks at one hour, after both the arming and the kill
    // switch set below.
    stored.armedAt = t0 + 1min;
    stored.mac = w.signer.mac(stored);
    EXPECT_TRUE(w.authorize(w.action()));

    stored.deviceKillSwitch = t0 + 2min;
    stored.mac = w.signer.mac(stored);
    EXPECT_FALSE(w.authorize(w.action()));
}

TEST(GrantAuthorizationTest, EarliestOfTheFirst32CoveringGrantsWins) {
    World w;
    // Two equal grants cover the action. The one stored first is returned, so the position in the
    // document decides.
    Grant first = w.commit(w.request());
    Grant second = w.commit(w.request());
    EXPECT_EQ(w.authorize(w.action())->id, first.id);

    // 32 rows that cover nothing (revoked) in front of a covering grant hide it.
    std::vector<Grant> fillers;
    for (int i = 0; i < 32; ++i) {
        // signedCopy signs before the revocation is set, so the row has to be signed once more.
        // The fillers then have valid codes and are passed over because they are revoked.
        Grant filler = w.signedCopy(first);
        filler.revokedAt = t0;
        filler.mac = w.signer.mac(filler);
        fillers.push_back(filler);
    }
    // 32 fillers and one live grant make 33 rows, and the live one lies outside the range
    // examined. Removing a filler moves it to place 32, the last one looked at, and it is found.
    // Commit keeps the list within 32 rows, so a document it has written does not hide a grant
    // this way.
    w.document.grants = fillers;
    w.document.grants.push_back(second);
    EXPECT_FALSE(w.authorize(w.action())) << "the 33rd row is never examined";
    w.document.grants.erase(w.document.grants.begin());
    EXPECT_EQ(w.authorize(w.action())->id, second.id) << "the 32nd row is";
}

TEST(GrantAuthorizationTest, RestoredOlderDocumentDoesNotReviveARevokedGrant) {
    testing::TemporaryDirectory temp;
    // Uses the signer that keeps its key and watermark in a keychain, here one stored in a
    // temporary directory. The watermark lives outside the metadata document, which is why putting
    // back an older document does not lower it.
    auto keychain = std::make_shared<platform::Keychain>(temp.path(), nullptr);
    KeychainGrantSigningKey signer(std::string(KeychainVault::service),
                                   KeychainAccessGroup::LaunchDecision::pinned("G.com.example"),
                                   keychain);
    World w;
    GrantDraft draft = GrantPolicy::prepare(w.request(), w.document, t0);
    Grant grant = GrantPolicy::commit(draft, t0, w.document, signer);
    // A full copy from before any revocation: it holds the first grant, still unrevoked and
    // correctly signed, at generation 0. Its own content gives no reason to refuse it.
    const QuorvaneMetadata beforeRevocations = w.document;
    auto covers = [&](const QuorvaneMetadata& document) {
        return GrantPolicy::authorizingGrant(w.action(), w.identity(), document, t0 + 1h, signer)
            .has_value();
    };
    EXPECT_TRUE(covers(beforeRevocations));

    // Three revocations, each raising the watermark once the document is saved.
    for (int i = 0; i < 3; ++i) {
        Grant other = GrantPolicy::commit(draft, t0, w.document, signer);
        GrantPolicy::revoke(i == 0 ? grant.id : other.id, t0 + 1s, w.document, signer);
        // revoke() advances the generation in the document but does not touch the watermark. The
        // caller raises it afterwards, once the document is stored; raising it earlier would make
        // the stored document look outdated if saving failed.
        signer.raiseRevocationWatermark(w.document.revocationGeneration);
    }
    EXPECT_EQ(w.document.revocationGeneration, 3);
    EXPECT_EQ(signer.revocationWatermark(), 3);
    EXPECT_FALSE(covers(beforeRevocations)) << "generation 0 is below the watermark";
    // The same old content is tried with other generations against a watermark of 3. Generation 2
    // is refused and 4 is accepted. The current document, at exactly 3, is accepted too, so the
    // rule is that the generation must not be below the watermark.
    QuorvaneMetadata restored = beforeRevocations;
    restored.revocationGeneration = 2;
    EXPECT_FALSE(covers(restored));
    // The current document's revoked grant does not cover; a later grant still does.
    EXPECT_TRUE(covers(w.document));
    EXPECT_NE(
        GrantPolicy::authorizingGrant(w.action(), w.identity(), w.document, t0 + 1h, signer)->id,
        grant.id);
    restored.revocationGeneration = 4;
    EXPECT_TRUE(covers(restored)) << "a newer counter is current";
}

// The keychain signer over a keychain of the test's own, and its watermark record.
struct KeychainSigned {
    static constexpr const char* group = "G.com.example";
    // Each of the next members is built from the ones above it: the keychain needs the directory,
    // and the signer needs the keychain. Destruction runs the other way, so the directory outlives
    // everything that uses it.
    testing::TemporaryDirectory temp;
    std::shared_ptr<platform::Keychain> keychain =
        std::make_shared<platform::Keychain>(temp.path(), nullptr);
    KeychainGrantSigningKey signer{std::string(KeychainVault::service),
                                   KeychainAccessGroup::LaunchDecision::pinned(group), keychain};
    // Addresses the stored watermark directly, so a test can remove or damage it without going
    // through the signer. Group, service and account must match what the signer itself uses, or
    // the tests would act on a different record.
    const platform::KeychainItemKey record{std::string(group) + ".broker",
                                           std::string(KeychainVault::service),
                                           std::string(KeychainGrantSigningKey::watermarkAccount)};
};

TEST(GrantAuthorizationTest, RemovedWatermarkRefusesEveryGrantAndNoCommitRecordsItAgain) {
    // The watermark is absent before the first commit, which writes it as 0. If it disappears
    // later, it must not quietly start again at 0, because an older document would then pass as
    // current. The test removes it and checks that both authorizing and committing refuse.
    KeychainSigned keychainSigned;
    const auto& keychain = keychainSigned.keychain;
    const auto& signer = keychainSigned.signer;
    const auto& record = keychainSigned.record;
    World w;
    const QuorvaneMetadata fresh = w.document;
    GrantDraft draft = GrantPolicy::prepare(w.request(), w.document, t0);
    ASSERT_FALSE(signer.revocationWatermark());
    Grant revoked = GrantPolicy::commit(draft, t0, w.document, signer);
    EXPECT_EQ(signer.revocationWatermark(), 0) << "recorded before the first grant is stored";
    GrantPolicy::commit(draft, t0, w.document, signer);
    // Taken after two commits and before the revocation: generation 0 with both grants live. Of
    // the documents tried below, this one would gain most from a watermark reset to 0.
    const QuorvaneMetadata beforeRevocation = w.document;
    GrantPolicy::revoke(revoked.id, t0 + 1s, w.document, signer);
    signer.raiseRevocationWatermark(w.document.revocationGeneration);
    ASSERT_EQ(keychain->remove(record), platform::KeychainStatus::success);

    const QuorvaneError unreadable =
        QuorvaneError::storage(std::string(GrantSigning::unreadableWatermarkMessage));
    // Has no grants but keeps generation 1. A document counts as new only if it has neither grants
    // nor past revocations, so this one still requires the watermark.
    QuorvaneMetadata noGrants = w.document;
    noGrants.grants.clear();
    for (const auto& [name, document] :
         {std::pair{"the copy from before the revocation", beforeRevocation},
          std::pair{"the current document", w.document},
          std::pair{"no grants at generation 1", noGrants}}) {
        SCOPED_TRACE(name);
        GrantAuthorization answer =
            GrantPolicy::authorize(w.action(), w.identity(), document, t0 + 1h, signer);
        // The result separates two kinds of refusal. Here the failure is filled in, which tells
        // the caller that the watermark could not be relied on and not merely that nothing covered
        // the action.
        EXPECT_FALSE(answer.grant);
        EXPECT_EQ(answer.watermarkFailure, unreadable);
        // Commits into a copy, so that it can be compared with the original afterwards. The failed
        // commit must leave the document as it was and must not write a new watermark.
        QuorvaneMetadata changed = document;
        expectError([&] { GrantPolicy::commit(draft, t0, changed, signer); }, Kind::storage,
                    std::string(GrantSigning::unreadableWatermarkMessage));
        EXPECT_EQ(changed, document);
        EXPECT_FALSE(signer.revocationWatermark()) << "still missing";
    }

    // A fresh document needs no watermark; its first grant records one and verifies.
    QuorvaneMetadata restarted = fresh;
    GrantAuthorization answer =
        GrantPolicy::authorize(w.action(), w.identity(), restarted, t0 + 1h, signer);
    EXPECT_FALSE(answer.grant);
    EXPECT_FALSE(answer.watermarkFailure);
    Grant first = GrantPolicy::commit(draft, t0, restarted, signer);
    EXPECT_EQ(signer.revocationWatermark(), 0);
    answer = GrantPolicy::authorize(w.action(), w.identity(), restarted, t0 + 1h, signer);
    ASSERT_TRUE(answer.grant);
    EXPECT_EQ(answer.grant->id, first.id);
}

TEST(GrantAuthorizationTest, UnreadableWatermarkIsReportedAndAuthorizesNothing) {
    KeychainSigned keychainSigned;
    const auto& keychain = keychainSigned.keychain;
    const auto& signer = keychainSigned.signer;
    World w;
    GrantDraft draft = GrantPolicy::prepare(w.request(), w.document, t0);
    Grant grant = GrantPolicy::commit(draft, t0, w.document, signer);
    // Far above the recorded watermark of 0. A document that is ahead is accepted, so the first
    // half of the test passes and the refusal that follows comes from the damaged record.
    w.document.revocationGeneration = 1000;

    GrantAuthorization answer =
        GrantPolicy::authorize(w.action(), w.identity(), w.document, t0 + 1h, signer);
    ASSERT_TRUE(answer.grant);
    EXPECT_EQ(answer.grant->id, grant.id);
    EXPECT_FALSE(answer.watermarkFailure);

    // A watermark record of the wrong length cannot vouch for any document.
    ASSERT_EQ(keychain->update(keychainSigned.record, std::vector<std::uint8_t>(7, 0)),
              platform::KeychainStatus::success)
        << "the commit recorded the watermark";
    // The record exists but has the wrong length, which gives a format message of its own and not
    // the one for a lost record. The grant that was found a moment ago is no longer returned.
    answer = GrantPolicy::authorize(w.action(), w.identity(), w.document, t0 + 1h, signer);
    EXPECT_FALSE(answer.grant);
    ASSERT_TRUE(answer.watermarkFailure);
    EXPECT_EQ(answer.watermarkFailure->kind(), Kind::storage);
    EXPECT_EQ(answer.watermarkFailure->errorDescription(),
              KeychainGrantSigningKey::watermarkFormatMessage);
    // authorizingGrant returns just the grant or nothing. A caller that has to tell a watermark
    // failure from an uncovered action needs authorize.
    EXPECT_FALSE(
        GrantPolicy::authorizingGrant(w.action(), w.identity(), w.document, t0 + 1h, signer));
}

// --- Preparation -------------------------------------------------------------------

TEST(GrantPreparationTest, RefusalsInTheirOrder) {
    // prepare checks in a fixed order, and the list follows it. Where a case breaks several rules
    // at once, the expected message is that of the check that comes first.
    struct Case {
        const char* name;
        std::function<void(World&, GrantRequest&)> change;
        Kind kind;
        std::string message;
    };
    // Supplies any set of distinct random ids, so the first case uses it for projects as well.
    auto manyEnvironments = [](std::size_t count) {
        std::set<UUID> ids;
        while (ids.size() < count) {
            ids.insert(UUID::random());
        }
        return ids;
    };
    // Commits one grant from the world's own valid request, not from the request under test, so it
    // works even after the case has spoiled that one. It then fills the document with 32 copies.
    // They share one id, which does not matter because the limit counts rows.
    auto fillGrants = [](World& w, bool revoked) {
        Grant grant = w.commit(w.request());
        grant.revokedAt.reset();
        if (revoked) {
            grant.revokedAt = t0;
        }
        w.document.grants.assign(32, grant);
    };
    const std::string countMessage = "A grant covers between one and 32 environments.";
    // The production message quotes the environment's name as it is stored, spaces included. The
    // name " Production " therefore appears with two spaces before it and one before the full
    // stop, although the check itself ignores them.
    const std::vector<Case> cases = {
        {"17 projects, before anything else",
         [&](World& w, GrantRequest& r) {
             // Breaks three rules: 17 projects, 33 environments and a full list of grants. The
             // scope is reported, so it is checked first.
             r.scope = GrantScope::projects(manyEnvironments(17));
             r.environmentIDs = manyEnvironments(33);
             fillGrants(w, false);
         },
         Kind::invalidInput, std::string(GrantPolicy::scopeMessage)},
        {"client scope that lists a project",
         [](World& w, GrantRequest& r) {
             r.scope = GrantScope::client(w.client);
             r.scope.projectIDs = {w.project};
         },
         Kind::invalidInput, std::string(GrantPolicy::scopeMessage)},
        {"33 environments, even at the grant limit",
         [&](World& w, GrantRequest& r) {
             // Breaks two rules, and the number of environments is reported before the grant
             // limit.
             r.environmentIDs = manyEnvironments(33);
             fillGrants(w, false);
         },
         Kind::invalidInput, countMessage},
        {"no environment", [](World&, GrantRequest& r) { r.environmentIDs.clear(); },
         Kind::invalidInput, countMessage},
        {"32 unrevoked grants", [&](World& w, GrantRequest&) { fillGrants(w, false); },
         Kind::policyDenied, std::string(GrantPolicy::grantLimitMessage)},
        {"a named read",
         [](World&, GrantRequest& r) { r.includedMutations = {Operation::githubRateLimit}; },
         Kind::invalidInput,
         "github.rate_limit is a read; reads are covered by the binding and do not need to be "
         "named."},
        {"a named write that always asks",
         [](World&, GrantRequest& r) {
             // Naming a write is how a request includes it, but only writes that a grant may hold
             // can be named. This one is refused outright instead of being dropped from the draft.
             r.includedMutations = {Operation::cloudflareDNSRecordCreate};
         },
         Kind::policyDenied,
         "cloudflare.dns_record.create always asks for approval and names the exact resource; no "
         "grant can cover it."},
        {"a named delivery",
         [](World&, GrantRequest& r) { r.includedMutations = {Operation::vercelEnvCreate}; },
         Kind::policyDenied,
         "vercel.env.create always asks for approval and names the exact resource; no grant can "
         "cover it."},
        {"client that is not enrolled",
         [](World&, GrantRequest& r) { r.scope = GrantScope::client(UUID::random()); },
         Kind::policyDenied, std::string(GrantPolicy::clientMessage)},
        {"client that was revoked",
         [](World& w, GrantRequest& r) {
             // The client still has a row, but it is revoked. It gets the same message as a client
             // that was never enrolled.
             r.scope = GrantScope::client(w.client);
             w.document.enrolledClients.front().revokedAt = t0;
         },
         Kind::policyDenied, std::string(GrantPolicy::clientMessage)},
        {"environment gone",
         [](World&, GrantRequest& r) { r.environmentIDs.insert(UUID::random()); },
         Kind::invalidInput, std::string(GrantPolicy::missingEnvironmentMessage)},
        {"production without permission",
         [](World& w, GrantRequest&) { w.env().name = " Production "; }, Kind::policyDenied,
         "Auto-allow excludes production environments. Include production explicitly to cover  "
         "Production ."},
        {"environment outside the selected projects",
         [](World&, GrantRequest& r) { r.scope = GrantScope::projects({UUID::random()}); },
         Kind::invalidInput, std::string(GrantPolicy::environmentOutsideProjectsMessage)},
        {"nothing coverable",
         [](World& w, GrantRequest&) {
             // Neither operation can be covered here. The first asks each time, and the second
             // could be covered but has not been named in the request. With nothing left to cover,
             // the request is refused instead of giving an empty grant.
             w.document.bindings.front().allowedOperations = {Operation::vercelEnvCreate,
                                                              Operation::vercelProjectCreate};
         },
         Kind::invalidInput, std::string(GrantPolicy::noBindingsMessage)},
        {"a covered record gone", [](World& w, GrantRequest&) { w.document.connections.clear(); },
         Kind::policyDenied, std::string(GrantPolicy::recordChangedMessage)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        GrantRequest request = w.request();
        c.change(w, request);
        expectError([&] { GrantPolicy::prepare(request, w.document, t0); }, c.kind, c.message);
    }
}

// A draft takes the reads that the selected bindings allow, adds writes named in the request, and
// leaves out everything else. Environments that end up without a binding are dropped as well, so
// the draft satisfies the rule that each environment has one.
TEST(GrantPreparationTest, DraftCoversReadsAndOnlyTheNamedWrites) {
    World w;
    UUID qa = UUID::random(), empty = UUID::random(), elsewhere = UUID::random();
    UUID writes = UUID::random(), stray = UUID::random();
    w.document.environments.push_back(Environment(qa, w.project, "QA", EnvironmentKind::cloud,
                                                  std::nullopt, EnvironmentSensitivity::development,
                                                  {}));
    w.document.environments.push_back(Environment(empty, w.project, "Empty", EnvironmentKind::cloud,
                                                  std::nullopt, EnvironmentSensitivity::development,
                                                  {}));
    // Holds one operation of each sort: a read, a write that a grant may cover, and a delivery
    // that it may not. The draft should keep the first two and drop the third.
    w.document.bindings.push_back(
        w.bindingRow(writes, w.project, qa,
                     {Operation::vercelListProjects, Operation::vercelProjectCreate,
                      Operation::vercelEnvCreate}));
    // A binding onto QA that says it belongs to another project is ignored.
    w.document.bindings.push_back(w.bindingRow(stray, elsewhere, qa, {Operation::githubRateLimit}));
    // The environment's one binding allows nothing but a delete, which no grant covers. The
    // binding contributes nothing, and so "Empty" falls out of the draft.
    w.document.bindings.push_back(
        w.bindingRow(UUID::random(), w.project, empty, {Operation::vercelEnvDelete}));

    GrantRequest request = w.request({Operation::vercelProjectCreate});
    request.environmentIDs = {w.environment, qa, empty};
    // Permission for production is given, but none of the covered environments is a production
    // one. The draft records what it really covers, so its flag is false.
    request.includeProduction = true;
    GrantDraft draft = GrantPolicy::prepare(request, w.document, t0);

    // Stops here if the count is wrong, since the next checks use both entries by index. The
    // bindings appear in the order of the document.
    ASSERT_EQ(draft.bindings.size(), 2u);
    EXPECT_EQ(
        draft.bindings[0],
        (GrantBinding{w.binding, w.project, w.environment, {Operation::githubListRepositories}}));
    EXPECT_EQ(draft.bindings[1],
              (GrantBinding{writes,
                            w.project,
                            qa,
                            {Operation::vercelListProjects, Operation::vercelProjectCreate}}));
    EXPECT_EQ(draft.environmentIDs, (std::set<UUID>{w.environment, qa})) << "Empty is dropped";
    EXPECT_FALSE(draft.includesProduction) << "the permission is not copied";
    // The digest is computed over the reduced lists and the flag as found, not over what was
    // requested. Commit stores this digest, and authorization compares against it.
    EXPECT_EQ(draft.digest, Grant::coveringDigest(draft.scope, draft.environmentIDs, draft.bindings,
                                                  false, std::nullopt, w.document));

    const GrantDisclosure& d = draft.disclosure;
    EXPECT_EQ(d.scopeLabel, "Projects: Site");
    EXPECT_EQ(d.durationLabel, "1 day");
    EXPECT_EQ(d.expiresAt, t0 + 86400s);
    // Labels are sorted by their text, so QA comes before Staging although the document lists
    // Staging first.
    EXPECT_EQ(d.environmentLabels, (std::vector<std::string>{"Site / QA", "Site / Staging"}));
    EXPECT_EQ(d.operationLabels,
              (std::vector<std::string>{"github.list_repositories", "vercel.list_projects",
                                        "vercel.project.create"}));
    EXPECT_FALSE(d.includesProduction);
    EXPECT_TRUE(d.productionEnvironmentLabels.empty());
    // Writes get a label that names the action, the kind of resource and the operation, while
    // reads appear only among the operation labels. The reader can thus see the writes apart from
    // the rest.
    EXPECT_EQ(d.mutationLabels,
              (std::vector<std::string>{"Create \u00B7 Project \u00B7 vercel.project.create"}));
    EXPECT_EQ(d.mutationResourceKinds, (std::vector<std::string>{"Project"}));
    EXPECT_EQ(d.digest, draft.digest);

    // Without naming the write, only reads are covered.
    GrantDraft readsOnly = GrantPolicy::prepare(w.request(), w.document, t0);
    EXPECT_TRUE(readsOnly.disclosure.mutationLabels.empty());
}

TEST(GrantPreparationTest, ProductionAndClientDisclosure) {
    World w;
    // This time production comes from the sensitivity while the name stays "Staging". Either of
    // the two is enough.
    w.env().sensitivity = EnvironmentSensitivity::production;
    GrantRequest request = w.clientRequest();
    // With a production environment really covered, the flag carries over into the draft and the
    // environment is listed separately for the warning. The scope label names the client and not
    // the project.
    request.includeProduction = true;
    request.duration = GrantDuration::sevenDays;
    GrantDraft draft = GrantPolicy::prepare(request, w.document, t0);
    EXPECT_TRUE(draft.includesProduction);
    EXPECT_EQ(draft.disclosure.scopeLabel, "This agent: Agent");
    EXPECT_EQ(draft.disclosure.durationLabel, "7 days");
    EXPECT_EQ(draft.disclosure.productionEnvironmentLabels,
              (std::vector<std::string>{"Site / Staging"}));
    EXPECT_EQ(draft.disclosure.expiresAt, t0 + 604800s);
}

// The device is part of the digest, so the same selection decided on a phone cannot be swapped
// with one decided locally. What the grant covers is the same in both drafts.
TEST(GrantPreparationTest, DecidingDeviceChangesOnlyTheDigest) {
    World w;
    GrantDraft here = GrantPolicy::prepare(w.request(), w.document, t0);
    GrantDraft phone = GrantPolicy::prepare(w.request(), w.document, t0, std::string("phone-1"));
    EXPECT_EQ(here.bindings, phone.bindings);
    EXPECT_NE(here.digest, phone.digest);
    EXPECT_EQ(phone.decidingDeviceID, "phone-1");
    EXPECT_FALSE(here.decidingDeviceID);
}

TEST(GrantPreparationTest, AtMost64Bindings) {
    // The limit of 64 is tested on both sides. All the bindings share one environment, so the
    // limit of 32 environments plays no part.
    for (std::size_t count : {64u, 65u}) {
        World w;
        w.document.bindings.clear();
        for (std::size_t i = 0; i < count; ++i) {
            w.document.bindings.push_back(w.bindingRow(UUID::random(), w.project, w.environment,
                                                       {Operation::githubListRepositories}));
        }
        if (count == 64) {
            EXPECT_EQ(GrantPolicy::prepare(w.request(), w.document, t0).bindings.size(), 64u);
        } else {
            expectError([&] { GrantPolicy::prepare(w.request(), w.document, t0); },
                        Kind::policyDenied,
                        "A single grant may cover at most 64 bindings. Narrow the selection.");
        }
    }
}

TEST(GrantPreparationTest, LimitCountsOnlyGrantsThatCanStillCover) {
    // 32 rows of one kind: those that can still cover something block a new grant in
    // both steps; the others can never cover anything again and make room.
    struct Case {
        const char* name;
        std::function<void(Grant&)> make;
        bool room;
    };
    const std::vector<Case> cases = {
        {"live", [](Grant&) {}, false},
        {"waiting to be armed",
         [](Grant& g) {
             // Not usable yet, but arming could still make it so, which is why it takes up a
             // place.
             g.decidingDeviceID = "phone";
             g.armedAt.reset();
         },
         false},
        {"not yet begun (clock set back)",
         [](Grant& g) {
             // At one hour after t0 this grant begins an hour later. It will be usable then, so it
             // counts, even though it is not usable at the moment of the check.
             g.createdAt += 2h;
             g.expiresAt += 2h;
         },
         false},
        {"revoked", [](Grant& g) { g.revokedAt = t0; }, true},
        {"expired, not revoked",
         [](Grant& g) {
             // Moved back by a whole day, so it ends exactly at t0 and still fits its duration. It
             // is over by the time of the check without having been revoked.
             g.createdAt -= 86400s;
             g.expiresAt -= 86400s;
         },
         true},
        {"ended by its phone",
         [](Grant& g) {
             g.decidingDeviceID = "phone";
             g.deviceKillSwitch = t0;
         },
         true},
        {"made under an older policy", [](Grant& g) { g.policyRevision = "quorvane.autoallow.v3"; },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        Grant sample = w.commit(w.request());
        w.document.grants.clear();
        for (int i = 0; i < 32; ++i) {
            Grant row = sample;
            c.make(row);
            // The change is made first and the copy is signed after it, so every row has an id of
            // its own and a valid code.
            w.document.grants.push_back(w.signedCopy(row));
        }
        Date now = t0 + 1h;
        if (!c.room) {
            expectError([&] { GrantPolicy::prepare(w.request(), w.document, now); },
                        Kind::policyDenied, std::string(GrantPolicy::grantLimitMessage));
            // prepare would already refuse the full document, so the draft is made from a copy
            // without grants. Committing it to the full document then shows that commit repeats
            // the check, which matters when grants are added between the two steps. The digest
            // does not depend on the list of grants, so the draft fits both.
            QuorvaneMetadata empty = w.document;
            empty.grants.clear();
            GrantDraft draft = GrantPolicy::prepare(w.request(), empty, now);
            expectError([&] { GrantPolicy::commit(draft, now, w.document, w.signer); },
                        Kind::policyDenied, std::string(GrantPolicy::grantLimitMessage));
            continue;
        }
        GrantDraft draft = GrantPolicy::prepare(w.request(), w.document, now);
        // At 32 rows a new grant needs one ended row to leave. The size therefore stays 32, with
        // the new grant at the end of the list. Because only one leaves, 31 of the ended rows
        // remain on record.
        Grant added = GrantPolicy::commit(draft, now, w.document, w.signer);
        EXPECT_EQ(w.document.grants.size(), 32u) << "one row made room, the others stay";
        EXPECT_EQ(w.document.grants.back().id, added.id);
        EXPECT_TRUE(w.authorize(w.action(), now));
    }
}

// --- Commit and revocation ---------------------------------------------------------

TEST(GrantCommitTest, StoresASignedArmedGrant) {
    World w;
    GrantDraft draft = GrantPolicy::prepare(w.request(), w.document, t0);
    // Commits five minutes after preparing. The grant's creation, arming and expiry are all
    // measured from the commit, so the time spent on the decision is not taken off the duration.
    // The expiry shown in the draft is earlier by those five minutes.
    Date now = t0 + 5min;
    Grant grant = GrantPolicy::commit(draft, now, w.document, w.signer);
    ASSERT_EQ(w.document.grants.size(), 1u);
    EXPECT_EQ(w.document.grants.front(), grant);
    EXPECT_EQ(grant.createdAt, now);
    EXPECT_EQ(grant.expiresAt, now + 86400s);
    EXPECT_EQ(grant.armedAt, now);
    EXPECT_EQ(grant.policyRevision, "quorvane.autoallow.v4");
    EXPECT_EQ(grant.digest, draft.digest);
    EXPECT_FALSE(grant.revokedAt);
    EXPECT_TRUE(w.signer.verifies(grant));
    EXPECT_TRUE(grant.isWellFormed());

    GrantDraft phone = GrantPolicy::prepare(w.request(), w.document, t0, std::string("phone"));
    EXPECT_FALSE(GrantPolicy::commit(phone, now, w.document, w.signer).armedAt);

    // A digest that is not 64 digits long makes the resulting grant badly formed. commit checks
    // this before it stores anything, and the comparison with the saved copy confirms that the
    // document is untouched.
    GrantDraft broken = draft;
    broken.digest = "short";
    QuorvaneMetadata before = w.document;
    expectError([&] { GrantPolicy::commit(broken, now, w.document, w.signer); }, Kind::policyDenied,
                std::string(GrantPolicy::invalidGrantMessage));
    EXPECT_EQ(w.document, before);
}

TEST(GrantCommitTest, EndedGrantsLeaveAfterThirtyDays) {
    World w;
    GrantDraft draft = GrantPolicy::prepare(w.request(), w.document, t0);
    Grant sample = GrantPolicy::commit(draft, t0, w.document, w.signer);
    // 40 days later the one-day grant has long ended. Ended rows are kept for 30 days, and 30 ×
    // 86400 is 2592000 seconds: a row that ended exactly that long ago stays, and one second more
    // removes it.
    Date now = t0 + 40 * 86400s;
    Grant kept = sample, pruned = sample;
    kept.id = UUID::random();
    kept.expiresAt = now - 2592000s;
    pruned.id = UUID::random();
    pruned.expiresAt = now - 2592001s;
    // The list holds just two rows, far from the limit of 32, so the row that leaves does so
    // because of its age and not to make room.
    w.document.grants = {pruned, kept};
    Grant added = GrantPolicy::commit(draft, now, w.document, w.signer);
    ASSERT_EQ(w.document.grants.size(), 2u);
    EXPECT_EQ(w.document.grants[0].id, kept.id);
    EXPECT_EQ(w.document.grants[1].id, added.id);
}

TEST(GrantCommitTest, RevokingOneReallyFreesASlot) {
    struct Case {
        const char* name;
        std::size_t live, revoked, expired;
        bool commits;
        std::size_t left;
    };
    // The columns are live, revoked and expired rows, whether the commit succeeds, and how many
    // rows are left. In the fourth case 29 + 2 + 1 gives 32 rows: one ended row leaves, the new
    // grant comes in, and 32 remain. In the last case 13 rows become 14 and nothing leaves.
    const Case cases[] = {
        {"32 live grants", 32, 0, 0, false, 32},
        {"one of them revoked", 31, 1, 0, true, 32},
        {"one of them expired", 31, 0, 1, true, 32},
        {"only as many ended rows leave as the new grant needs", 29, 2, 1, true, 32},
        {"room to spare keeps ended rows", 10, 2, 1, true, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        GrantDraft draft = GrantPolicy::prepare(w.request(), w.document, t0);
        Grant live = GrantPolicy::commit(draft, t0, w.document, w.signer);
        Date now = t0 + 1h;
        std::vector<Grant> rows;
        // The ended rows go in front of the live ones, the revoked before the expired, so rows[0]
        // is the first candidate to leave. They ended an hour before the commit at most, so the
        // 30-day rule does not touch them.
        for (std::size_t i = 0; i < c.revoked; ++i) {
            Grant row = w.signedCopy(live);
            row.revokedAt = t0;
            rows.push_back(row);
        }
        for (std::size_t i = 0; i < c.expired; ++i) {
            Grant row = w.signedCopy(live);
            row.createdAt = t0 - 86400s;
            row.expiresAt = t0;
            rows.push_back(row);
        }
        for (std::size_t i = 0; i < c.live; ++i) {
            rows.push_back(w.signedCopy(live));
        }
        w.document.grants = rows;
        if (!c.commits) {
            expectError([&] { GrantPolicy::commit(draft, now, w.document, w.signer); },
                        Kind::policyDenied, std::string(GrantPolicy::grantLimitMessage));
            continue;
        }
        Grant added = GrantPolicy::commit(draft, now, w.document, w.signer);
        EXPECT_EQ(w.document.grants.size(), c.left);
        EXPECT_EQ(w.document.grants.back().id, added.id);
        // Every live row stays; the ended rows that leave are the oldest ones.
        std::size_t liveLeft =
            std::count_if(w.document.grants.begin(), w.document.grants.end(),
                          [&](const Grant& g) { return !g.revokedAt && g.expiresAt > now; });
        EXPECT_EQ(liveLeft, c.live + 1);
        // True just for the case with three ended rows at the limit. The front is then rows[1],
        // which shows that exactly one row left and that it was the first.
        if (c.left == 32 && c.revoked + c.expired > 1) {
            EXPECT_EQ(w.document.grants.front().id, rows[1].id);
        }
    }
}

TEST(GrantRevocationTest, RevokeMarksResignsAndCounts) {
    World w;
    Grant grant = w.commit(w.request());
    // Starts from a count other than zero, so the test shows that revoking adds one to it and does
    // not set it to a fixed value.
    w.document.revocationGeneration = 4;
    Grant revoked = GrantPolicy::revoke(grant.id, t0 + 1min, w.document, w.signer);
    EXPECT_EQ(revoked.revokedAt, t0 + 1min);
    EXPECT_EQ(w.document.grants.front(), revoked);
    EXPECT_TRUE(w.signer.verifies(revoked)) << "the revoked row still verifies";
    // The code differs once the revocation time is set, so that time is covered by it. Clearing
    // the time in a stored row would leave a code that no longer fits.
    EXPECT_NE(revoked.mac, grant.mac);
    EXPECT_EQ(w.document.revocationGeneration, 5);

    // Revoking a second time succeeds and keeps the first time, but it counts again: the
    // generation goes from 5 to 6. Callers should not read the count as the number of revoked
    // grants.
    Grant again = GrantPolicy::revoke(grant.id, t0 + 2min, w.document, w.signer);
    EXPECT_EQ(again.revokedAt, t0 + 1min) << "the first time stays";
    EXPECT_TRUE(w.signer.verifies(again));
    EXPECT_EQ(w.document.revocationGeneration, 6);

    // An unknown id is an error, and it leaves the generation as well as the grants unchanged.
    QuorvaneMetadata before = w.document;
    expectError([&] { GrantPolicy::revoke(UUID::random(), t0, w.document, w.signer); },
                Kind::invalidInput, "That grant no longer exists.");
    EXPECT_EQ(w.document, before);
}

TEST(GrantRevocationTest, SignerFailureLeavesTheGrantAsItWas) {
    // A signer whose mac() throws, as when the key cannot be read. It answers 0 for the watermark,
    // so commit gets past that check and reaches the signing step. The remaining methods do
    // nothing because the test does not depend on them.
    struct Refusing : GrantSigning {
        std::string mac(const Grant&) const override {
            throw QuorvaneError::storage("The grant signing key is unavailable (-25308).");
        }
        std::optional<std::int64_t> revocationWatermark() const override { return 0; }
        void raiseRevocationWatermark(std::int64_t) const override {}
        std::optional<RevokedGrants> revokedGrants() const override { return RevokedGrants{}; }
        void changeRevokedGrants(const RevokedGrantsChange&) const override {}
    } refusing;
    World w;
    Grant grant = w.commit(w.request());
    // Both revoke and commit have to sign before they change the document, or undo the change.
    // Otherwise a failed revocation could leave a row whose code no longer fits, or a raised
    // generation without a revocation.
    QuorvaneMetadata before = w.document;
    expectError([&] { GrantPolicy::revoke(grant.id, t0, w.document, refusing); }, Kind::storage,
                "The grant signing key is unavailable (-25308).");
    EXPECT_EQ(w.document, before);
    GrantDraft draft = GrantPolicy::prepare(w.request(), w.document, t0);
    expectError([&] { GrantPolicy::commit(draft, t0, w.document, refusing); }, Kind::storage,
                "The grant signing key is unavailable (-25308).");
    EXPECT_EQ(w.document, before);
}

// --- Summaries ---------------------------------------------------------------------

TEST(GrantSummaryTest, RowsOrderAndJudgements) {
    World w;
    Grant base = w.commit(w.request());
    // signedCopy gives the row its own id. The expiry is changed after signing, so the code is
    // stale, but the test passes its own check to summaries and the code itself is not looked at.
    auto copy = [&](std::chrono::seconds expiresIn) {
        Grant grant = w.signedCopy(base);
        grant.expiresAt = t0 + expiresIn;
        grant.duration = GrantDuration::oneDay;
        return grant;
    };
    // Expiries are set apart to fix the order; only the active ones need be well formed.
    Grant soon = copy(86400s);
    Grant later = w.signedCopy(base);
    later.createdAt = t0 + 1h;
    later.expiresAt = t0 + 1h + 86400s;
    Grant revoked = copy(86400s);
    revoked.revokedAt = t0;
    Grant expired = copy(86400s);
    expired.createdAt = t0 - 86400s;
    expired.expiresAt = t0;
    // Has the same dates as soon. The check passed to summaries rejects it by id, so the two rows
    // show the difference that a failed check makes.
    Grant untrusted = copy(86400s);
    Grant pending = copy(86400s);
    pending.decidingDeviceID = "phone";
    pending.armedAt.reset();
    w.document.grants = {revoked, soon, expired, untrusted, later, pending};

    Date now = t0 + 2h;
    int calls = 0;
    // The check runs once for each row, including rows that are already revoked, expired or
    // pending, because isVerified is filled in for all of them.
    auto rows = GrantPolicy::summaries(w.document, now, [&](const Grant& grant) {
        ++calls;
        return grant.id != untrusted.id;
    });
    EXPECT_EQ(calls, 6);
    std::vector<UUID> order;
    for (const auto& row : rows) {
        order.push_back(row.id);
    }
    // Active rows come first, then the others, each group with the latest expiry first. later ends
    // at 25 hours and soon at 24. revoked, untrusted and pending all end at 24 hours and keep the
    // order of the document, and expired, which ended at t0, is last.
    EXPECT_EQ(order, (std::vector<UUID>{later.id, soon.id, revoked.id, untrusted.id, pending.id,
                                        expired.id}));
    auto row = [&](const UUID& grantID) {
        return *std::find_if(rows.begin(), rows.end(),
                             [&](const GrantSummary& r) { return r.id == grantID; });
    };
    EXPECT_TRUE(row(later.id).isActive);
    // Created one hour after t0 and lasting a day, it ends at 25 hours. Two hours in, 23 hours are
    // left, which is 82800 or 86400 - 3600 seconds.
    EXPECT_EQ(row(later.id).remainingSeconds, 86400 - 3600);
    EXPECT_FALSE(row(revoked.id).isActive);
    EXPECT_EQ(row(revoked.id).remainingSeconds, 0);
    EXPECT_EQ(row(revoked.id).remainingLabel(), "Revoked");
    EXPECT_EQ(row(expired.id).remainingLabel(), "Expired");
    EXPECT_FALSE(row(untrusted.id).isVerified);
    EXPECT_FALSE(row(untrusted.id).isActive);
    // A row that fails the check keeps its remaining time, though it is not active. That is what
    // lets the label say "Not honoured" instead of "Expired".
    EXPECT_GT(row(untrusted.id).remainingSeconds, 0);
    EXPECT_EQ(row(untrusted.id).remainingLabel(), "Not honoured");
    EXPECT_FALSE(row(pending.id).isActive);
    EXPECT_EQ(row(pending.id).remainingSeconds, 0);

    // This check accepts everything, so untrusted is now active as well. Revoked, expired and
    // pending rows are still left out, so activity does not rest on the check alone.
    auto active = GrantPolicy::activeSummaries(w.document, now, [](const Grant&) { return true; });
    ASSERT_EQ(active.size(), 3u);
    EXPECT_EQ(active[0].id, later.id);
    EXPECT_EQ(active[1].id, soon.id);
    EXPECT_EQ(active[2].id, untrusted.id);

    for (auto& grant : w.document.grants) {
        grant.revokedAt = t0;
    }
    EXPECT_TRUE(
        GrantPolicy::activeSummaries(w.document, now, [](const Grant&) { return true; }).empty());
    EXPECT_TRUE(
        GrantPolicy::summaries(QuorvaneMetadata{}, now, [](const Grant&) { return true; }).empty());
}

TEST(GrantSummaryTest, LabelsFollowTheDocument) {
    World w;
    UUID shop = UUID::random(), qa = UUID::random(), b2 = UUID::random();
    // A second project with its own environment and binding lets the client grant span two
    // projects, while the projects grant stays inside "Site".
    w.document.projects.push_back({shop, "Shop", std::nullopt, {}});
    w.document.environments.push_back(Environment(qa, shop, "QA", EnvironmentKind::cloud,
                                                  std::nullopt, EnvironmentSensitivity::development,
                                                  {}));
    w.document.bindings.push_back(w.bindingRow(
        b2, shop, qa, {Operation::githubListRepositories, Operation::githubRateLimit}));
    GrantRequest request = w.clientRequest();
    request.environmentIDs = {w.environment, qa};
    Grant clientGrant = w.commit(request);
    Grant projectsGrant = w.commit(w.request());
    auto verify = [](const Grant&) { return true; };
    // Lists again at each call, so a change made to the document in between shows up in the next
    // summary. Returns a copy, because the rows end with the call. The id must belong to a stored
    // grant.
    auto summary = [&](const UUID& grantID) {
        auto rows = GrantPolicy::summaries(w.document, t0 + 1h, verify);
        return *std::find_if(rows.begin(), rows.end(),
                             [&](const GrantSummary& r) { return r.id == grantID; });
    };

    GrantSummary row = summary(clientGrant.id);
    EXPECT_EQ(row.scopeLabel, "This agent: Agent");
    EXPECT_EQ(row.clientName, "Agent");
    // A grant of one agent names it; one over projects covers every enrolled agent, and its
    // row names the active ones (those enrolled or paired later are covered too), and keeps
    // them as it crosses.
    EXPECT_FALSE(row.projectAgents);
    {
        // Adds an active and a revoked client to a copy of the document, so the checks after this
        // block still see a single agent. Only active clients are named, which leaves "Gone" out.
        EnrolledClient later = w.document.enrolledClients.front();
        later.id = UUID::random();
        later.displayName = "Beta";
        EnrolledClient gone = later;
        gone.id = UUID::random();
        gone.displayName = "Gone";
        gone.status = EnrolledClientStatus::revoked;
        QuorvaneMetadata more = w.document;
        more.enrolledClients.push_back(later);
        more.enrolledClients.push_back(gone);
        const auto rows = GrantPolicy::summaries(more, t0 + 1h, verify);
        const auto projects = *std::find_if(rows.begin(), rows.end(), [&](const GrantSummary& r) {
            return r.id == projectsGrant.id;
        });
        EXPECT_EQ(projects.projectAgents, (std::vector<std::string>{"Agent", "Beta"}));
        EXPECT_EQ(GrantSummary::fromJSON(projects.toJSON()), projects);
        EXPECT_EQ(GrantSummary::fromJSON(row.toJSON()), row);
    }
    EXPECT_EQ(row.projectNames, (std::vector<std::string>{"Shop", "Site"})) << "from the bindings";
    EXPECT_EQ(row.environmentLabels, (std::vector<std::string>{"Shop / QA", "Site / Staging"}));
    EXPECT_EQ(row.operations,
              (std::vector<std::string>{"github.list_repositories", "github.rate_limit"}))
        << "each operation once";

    // Names are looked up in the document when the row is made. A revoked client can still be
    // found and named; once its record is removed, the label falls back to "unknown client" and
    // clientName is empty.
    w.document.enrolledClients.front().status = EnrolledClientStatus::revoked;
    EXPECT_EQ(summary(clientGrant.id).clientName, "Agent") << "a revoked client keeps its name";
    w.document.enrolledClients.clear();
    row = summary(clientGrant.id);
    EXPECT_FALSE(row.clientName);
    EXPECT_EQ(row.scopeLabel, "This agent: unknown client");

    // Removes "Site", whose environment is still there. The environment's label then says "Unknown
    // project", and a projects scope that can name none of its projects becomes "Selected
    // projects".
    w.document.projects.erase(w.document.projects.begin());
    row = summary(clientGrant.id);
    EXPECT_EQ(row.environmentLabels,
              (std::vector<std::string>{"Shop / QA", "Unknown project / Staging"}));
    EXPECT_EQ(summary(projectsGrant.id).scopeLabel, "Selected projects");
    EXPECT_TRUE(summary(projectsGrant.id).projectNames.empty());
    // Removes the QA environment. Its label disappears instead of getting a placeholder, unlike
    // the label of an environment whose project is gone.
    w.document.environments.pop_back();
    EXPECT_EQ(summary(clientGrant.id).environmentLabels,
              (std::vector<std::string>{"Unknown project / Staging"}));

    // The listing does not recompute covering digests.
    EXPECT_TRUE(summary(projectsGrant.id).isActive);

    // "Site" is no longer in the document, so only "Shop" is named. Once a project with that id is
    // back as "Alpha" the label lists both, sorted by name and not by their place in the document.
    GrantScope two = GrantScope::projects({shop, w.project});
    EXPECT_EQ(GrantPolicy::scopeLabel(two, std::nullopt, w.document), "Projects: Shop");
    w.document.projects.push_back({w.project, "Alpha", std::nullopt, {}});
    EXPECT_EQ(GrantPolicy::scopeLabel(two, std::nullopt, w.document), "Projects: Alpha, Shop");
}

// A grant's labels and rows name clients, projects and environments as the prompts show
// names: an agent-written name's identification words, hidden or not, never pass as the
// broker's, and no name closes a quotation mark or carries a row title with its colon,
// whether the grant is being prepared, listed or armed.
TEST(GrantSummaryTest, NamesAreShownAsThePromptsShowThem) {
    World w;
    // The name tries two things: a closing quotation mark followed by what looks like a new row,
    // and the word "paired" with a zero-width space hidden inside it. The expected text shows that
    // the hidden character does not protect the word from removal.
    w.document.enrolledClients.front().displayName =
        "Editor\u201D (pai\u200Bred; identified by its code signature) Client: x";
    w.document.projects.front().name = "Site\u201D Request code: 4F2A";
    w.document.environments.front().name = "Staging\" Credential: fingerprint 0000";
    // The double closing quote becomes a single one, "paired;" and "identified" are removed, and
    // the colon after "Client" is dropped. What remains can be shown inside quotation marks
    // without ending them and does not read like a row title.
    const std::string client = "Editor\u2019 (by its code signature) Client x";
    // Project and environment names are treated in the same way with regard to quotes and colons.
    // The straight double quote in the environment's name becomes an apostrophe, and each "Title:"
    // loses its colon.
    const std::string label = "Site\u2019 Request code 4F2A / Staging' Credential fingerprint 0000";

    // The same names are checked on three paths: the draft's disclosure, the arming disclosure and
    // the listed rows. Each builds its labels itself, so a path that used the stored name directly
    // would fail here.
    const GrantDraft draft = GrantPolicy::prepare(w.clientRequest(), w.document, t0);
    EXPECT_EQ(draft.disclosure.scopeLabel, "This agent: " + client);
    EXPECT_EQ(draft.disclosure.environmentLabels, std::vector<std::string>{label});
    const Grant clientGrant = w.commit(w.clientRequest());
    const Grant projectsGrant = w.commit(w.request());
    EXPECT_EQ(GrantPolicy::armingDisclosure(clientGrant, w.document).scopeLabel,
              "This agent: " + client);

    const auto rows = GrantPolicy::summaries(w.document, t0 + 1h, [](const Grant&) { return true; });
    for (const GrantSummary& row : rows) {
        EXPECT_EQ(row.environmentLabels, std::vector<std::string>{label});
        EXPECT_EQ(row.projectNames, std::vector<std::string>{"Site\u2019 Request code 4F2A"});
        if (row.id == clientGrant.id) {
            EXPECT_EQ(row.clientName, client);
            EXPECT_EQ(row.scopeLabel, "This agent: " + client);
        } else {
            // With two grants in the document, a row that is not the client's must be the one over
            // projects. Its list of agents goes through the same treatment as the client's name.
            EXPECT_EQ(row.id, projectsGrant.id);
            EXPECT_EQ(row.scopeLabel, "Projects: Site\u2019 Request code 4F2A");
            EXPECT_EQ(row.projectAgents, std::vector<std::string>{client});
        }
    }
    // A name left with nothing once they are gone is no client's name.
    w.document.enrolledClients.front().displayName = "pai\u200Bred";
    EXPECT_EQ(GrantPolicy::prepare(w.clientRequest(), w.document, t0).disclosure.scopeLabel,
              "This agent: unnamed client");
    // What is stored keeps the names as written.
    EXPECT_EQ(w.document.projects.front().name, "Site\u201D Request code: 4F2A");
}

// --- Wire records ------------------------------------------------------------------

TEST(GrantWireTest, RecordsRoundTripWithTheirKeys) {
    World w;
    GrantRequest request = w.request({Operation::vercelProjectCreate});
    json requestJSON = request.toJSON();
    EXPECT_EQ(requestJSON["includeProduction"], false);
    EXPECT_EQ(requestJSON["includedMutations"], json::array({"vercel.project.create"}));
    EXPECT_EQ(GrantRequest::fromJSON(requestJSON), request);
    // Equal requests must have equal hashes, or a request read back from JSON could not be found
    // in a hashed container.
    EXPECT_EQ(std::hash<GrantRequest>{}(GrantRequest::fromJSON(requestJSON)),
              std::hash<GrantRequest>{}(request));
    // The field is required even when no write is wanted. A request without it is refused and not
    // taken to mean that no writes are included.
    requestJSON.erase("includedMutations");
    EXPECT_THROW(GrantRequest::fromJSON(requestJSON), DecodingError);
    requestJSON = request.toJSON();
    requestJSON["duration"] = "forever";
    EXPECT_THROW(GrantRequest::fromJSON(requestJSON), DecodingError);

    GrantDisclosure disclosure = GrantPolicy::prepare(request, w.document, t0).disclosure;
    json disclosureJSON = disclosure.toJSON();
    // Fixes the number of keys in the record. A field added to the disclosure fails here until
    // this test is updated along with the readers of the record.
    EXPECT_EQ(disclosureJSON.size(), 10u);
    EXPECT_EQ(disclosureJSON["expiresAt"], "2027-01-16T08:00:00Z");
    EXPECT_EQ(GrantDisclosure::fromJSON(disclosureJSON), disclosure);
    EXPECT_EQ(std::hash<GrantDisclosure>{}(GrantDisclosure::fromJSON(disclosureJSON)),
              std::hash<GrantDisclosure>{}(disclosure));

    // Committed at t0 and summarized at t0, so the full 86400 seconds remain. The grant has a
    // projects scope and is not revoked, which is why the client's name and the revocation date
    // are left out of the JSON.
    w.commit(request);
    GrantSummary summary =
        GrantPolicy::summaries(w.document, t0, [](const Grant&) { return true; }).front();
    json summaryJSON = summary.toJSON();
    EXPECT_FALSE(summaryJSON.contains("clientName"));
    EXPECT_FALSE(summaryJSON.contains("revokedAt"));
    EXPECT_EQ(summaryJSON["remainingSeconds"], 86400);
    EXPECT_EQ(GrantSummary::fromJSON(summaryJSON), summary);
    EXPECT_EQ(std::hash<GrantSummary>{}(GrantSummary::fromJSON(summaryJSON)),
              std::hash<GrantSummary>{}(summary));
    // Sets the two fields that were absent, so that the round trip also covers them when they are
    // present.
    summary.clientName = "Agent";
    summary.revokedAt = t0;
    EXPECT_EQ(GrantSummary::fromJSON(summary.toJSON()), summary);
}

TEST(GrantWireTest, SentencesOfTheDisclosure) {
    // These sentences are shown to the person who decides on a grant, so they are compared word
    // for word. The 15 minutes named in the last one are the 900 seconds checked by the freshness
    // test, and the two have to be changed together.
    EXPECT_EQ(GrantDisclosure::autoAllowSentence,
              "Matching actions will run without a prompt until this grant expires.");
    EXPECT_EQ(GrantDisclosure::productionWarning,
              "WARNING: this grant includes a production environment. Production actions will "
              "run without a prompt.");
    // The three escaped bytes are the UTF-8 form of an em dash. Writing them out keeps the
    // comparison independent of the encoding of the source.
    EXPECT_NE(GrantDisclosure::verificationCeilingSentence.find(
                  "stays current for the whole duration above \xE2\x80\x94 so the duration"),
              std::string_view::npos);
    EXPECT_EQ(GrantDisclosure::verificationCeilingSentence,
              "A covered action also needs this connection's verification, and while this grant "
              "runs that verification stays current for the whole duration above \xE2\x80\x94 "
              "so the duration is what you get, not a ceiling you have to keep topping up. "
              "Outside this grant, verification counts as current for 15 minutes. Quorvane still "
              "never re-verifies on its own, and rotating the credential, changing the binding, "
              "or revoking the grant ends it immediately.");
}

}  // namespace grant_tests
}  // namespace quorvane
