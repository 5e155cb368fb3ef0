/*
 * Checks the text an owner reads before approving a provider resource operation, and the digest
 * that ties the approval to its inputs. In the first half, compose receives an operation, its
 * arguments, an environment, a scope and a ready-made digest, and the tests compare the resulting
 * lines, notes and JSON with exact values. In the second half, DigestFixture holds one complete
 * request, and ResourceRequestDigest turns it into an ordered list of strings and a hash of that
 * list. The tests share the small builders at the top and no mutable state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/ActionRecords.hpp"
#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvaneCore/metadata/Projects.hpp"
#include "QuorvaneCore/provisioning/ResourceOperationDisclosure.hpp"
#include "QuorvaneCore/vault/VaultItem.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceFieldRules.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"
#include "QuorvanePlatform/ISODate.hpp"

namespace quorvane {
namespace resource_operation_disclosure_tests {

using namespace std::chrono_literals;
using nlohmann::json;
using Key = ResourceFieldKey;

// The zone and record ids run in opposite directions, so a line that printed one in place of the
// other would fail its comparison.
const std::string kZoneID = "fedcba9876543210fedcba9876543210";
const std::string kRecordID = "0123456789abcdef0123456789abcdef";
// Stands in for a computed digest, since compose is expected to carry the value through unchanged.
// The parentheses matter: they ask for 64 copies of 'd', whereas braces would select the
// initializer list and give a string of two characters.
const std::string kDigest(64, 'd');

// The label and the id both reach the owner: this scope is rendered as "example.com (zone
// fedcba9876543210fedcba9876543210)", so a friendly name does not hide which zone is meant.
ProviderResourceScope zone() {
    ProviderResourceScope scope;
    scope.kind = ProviderResourceScopeKind::cloudflareZone;
    scope.zoneID = kZoneID;
    scope.label = "example.com";
    return scope;
}

// Rendered as "Storefront (project prj_1)": the same pattern as the zone, but with the project id
// and the word project in the brackets.
ProviderResourceScope vercelProject() {
    ProviderResourceScope scope;
    scope.kind = ProviderResourceScopeKind::vercelProject;
    scope.projectID = "prj_1";
    scope.label = "Storefront";
    return scope;
}

// Tests here vary the sensitivity, which decides the production warning. The name has a default
// because the composed lines under test do not print it.
Environment environment(EnvironmentSensitivity sensitivity, std::string name = "Main") {
    Environment env;
    env.name = std::move(name);
    env.sensitivity = sensitivity;
    return env;
}

// Fixes the two arguments most tests leave alone: the delete is not confirmed and there is no
// source vault item. Passing {} for the id gives an empty optional, not an empty string, and that
// is how the create and list cases say that no resource is named yet.
ResourceMutationArguments args(std::optional<std::string> id,
                               ResourceMutationArguments::Fields fields,
                               std::optional<std::string> key = std::nullopt) {
    return ResourceMutationArguments(std::move(id), std::move(fields), false, std::move(key),
                                     std::nullopt);
}

// Spells the sentences out in full. The other tests compare with the constants themselves, so they
// would go on passing after a wording change; this is the test that notices one.
TEST(ResourceOperationDisclosureTests, FixedSentences) {
    EXPECT_EQ(ResourceOperationDisclosure::safetySentence,
              "Approved on this Mac and receipted. The provider credential stays in the Keychain "
              "and is never returned to the agent.");
    EXPECT_EQ(ResourceOperationDisclosure::deleteSafetySentence,
              "Approved on this computer and receipted. Deleting is not reversible from Quorvane; the "
              "exact resource id above is what will be removed.");
    EXPECT_EQ(ResourceOperationDisclosure::productionSentence,
              "WARNING: this environment is production. This change takes effect on live "
              "traffic.");
    EXPECT_EQ(ResourceOperationDisclosure::vercelValueSentence,
              "Vercel returns environment-variable values on this route. Quorvane drops every "
              "value-bearing field inside the transport, so no value reaches this sheet, the "
              "result, the receipt or the agent.");
    EXPECT_EQ(ResourceOperationDisclosure::localIdempotencySentence,
              "Repeating this would create a second object. Quorvane refuses a second dispatch "
              "under the same idempotency key; the provider does not de-duplicate on this "
              "route.");
}

TEST(ResourceOperationDisclosureTests, CreateInProduction) {
    // The fields are given as type, name, content, ttl, yet the expected line reads content, name,
    // record_type, ttl. The output is ordered by the field's written name, so the same request
    // reads the same whatever order the caller used.
    const auto disclosure = ResourceOperationDisclosure::compose(
        Operation::cloudflareDNSRecordCreate,
        args({},
             {{Key::recordType, "A"},
              {Key::name, "www"},
              {Key::content, "192.0.2.1"},
              {Key::ttl, "300"}},
             "create-www-1"),
        environment(EnvironmentSensitivity::production), zone(), kDigest);
    EXPECT_EQ(disclosure.resourceLine,
              "DNS record on zone example.com (zone fedcba9876543210fedcba9876543210)");
    EXPECT_EQ(disclosure.actionLine,
              "Create a new dns record: content 192.0.2.1, name www, record_type A, ttl 300.");
    EXPECT_EQ(disclosure.safetyLine, ResourceOperationDisclosure::safetySentence);
    EXPECT_EQ(disclosure.trustClass, OperationTrustClass::productionAffecting);
    EXPECT_EQ(disclosure.kind, OperationKind::create);
    EXPECT_EQ(disclosure.resourceKind, ResourceKind::dnsRecord);
    // A create has no id to show, so the member stays empty instead of holding a placeholder.
    EXPECT_FALSE(disclosure.resourceID.has_value());
    EXPECT_EQ(disclosure.scopeLabel, "example.com (zone fedcba9876543210fedcba9876543210)");
    // Of the three optional notes, two are present here: the environment is production, and a
    // repeated create would make a second object. The value note is absent because it belongs to
    // the environment-variable operations.
    EXPECT_EQ(disclosure.productionWarning, ResourceOperationDisclosure::productionSentence);
    EXPECT_FALSE(disclosure.valueDisclosure.has_value());
    EXPECT_EQ(disclosure.idempotencyNote, ResourceOperationDisclosure::localIdempotencySentence);
    EXPECT_EQ(disclosure.requestDigest, kDigest);
}

TEST(ResourceOperationDisclosureTests, ActionLinesByKind) {
    // Development keeps the production warning out of these cases, so what differs between them
    // comes from the operation and its arguments.
    const Environment development = environment(EnvironmentSensitivity::development);
    const auto update = ResourceOperationDisclosure::compose(
        Operation::cloudflareDNSRecordUpdate,
        args(kRecordID, {{Key::recordType, "A"}, {Key::name, "www"}, {Key::content, "192.0.2.9"}}),
        development, zone(), kDigest);
    // An update names the exact record and then the new values, again in field-name order. It
    // carries no idempotency note, unlike a create.
    EXPECT_EQ(update.actionLine, "Update the existing dns record " + kRecordID +
                                     " to content 192.0.2.9, name www, record_type A.");
    EXPECT_EQ(update.resourceID, kRecordID);
    EXPECT_FALSE(update.idempotencyNote.has_value());

    // An update without fields names only the record.
    const auto bareUpdate = ResourceOperationDisclosure::compose(
        Operation::cloudflareDNSRecordUpdate, args(kRecordID, {}), development, zone(), kDigest);
    EXPECT_EQ(bareUpdate.actionLine, "Update the existing dns record " + kRecordID + ".");

    // A delete swaps in its own safety sentence and quotes the id exactly, with its mixed case and
    // punctuation, because that id is what the owner has to check. The value note still appears,
    // as it depends on the resource being a Vercel environment variable and not on the operation
    // writing anything.
    const auto remove = ResourceOperationDisclosure::compose(
        Operation::vercelEnvDelete, args("env_AB-1", {}), development, vercelProject(), kDigest);
    EXPECT_EQ(remove.resourceLine,
              "Environment variable on Vercel project Storefront (project prj_1)");
    EXPECT_EQ(remove.actionLine, "Delete the environment variable whose id is exactly env_AB-1.");
    EXPECT_EQ(remove.safetyLine, ResourceOperationDisclosure::deleteSafetySentence);
    EXPECT_EQ(remove.valueDisclosure, ResourceOperationDisclosure::vercelValueSentence);
    EXPECT_FALSE(remove.idempotencyNote.has_value());
    EXPECT_FALSE(remove.productionWarning.has_value());
    EXPECT_EQ(remove.resourceID, "env_AB-1");

    // Reading is disclosed too. The list changes nothing and is classed as ordinary, but its
    // response could carry values, so the value note is required.
    const auto list = ResourceOperationDisclosure::compose(Operation::vercelEnvList, args({}, {}),
                                                           development, vercelProject(), kDigest);
    EXPECT_EQ(list.actionLine,
              "List the environment variables Quorvane can see there. Nothing is changed.");
    EXPECT_EQ(list.valueDisclosure, ResourceOperationDisclosure::vercelValueSentence);
    EXPECT_EQ(list.trustClass, OperationTrustClass::ordinary);

    // The same kind of operation on DNS records has no value note, which shows that the note does
    // not come from listing as such.
    const auto dnsList = ResourceOperationDisclosure::compose(
        Operation::cloudflareDNSRecordList, args({}, {}), development, zone(), kDigest);
    EXPECT_EQ(dnsList.actionLine,
              "List the dns records Quorvane can see there. Nothing is changed.");
    EXPECT_FALSE(dnsList.valueDisclosure.has_value());

    // Neither call supplies fields or an idempotency key, so the note must follow from the
    // operation alone. The raw operation name is streamed to tell which pass of the loop failed.
    for (Operation create : {Operation::vercelProjectCreate, Operation::vercelDomainAdd}) {
        EXPECT_EQ(ResourceOperationDisclosure::compose(create, args({}, {}), development,
                                                       vercelProject(), kDigest)
                      .idempotencyNote,
                  ResourceOperationDisclosure::localIdempotencySentence)
            << create.rawValue();
    }
}

TEST(ResourceOperationDisclosureTests, EncodingAndEquality) {
    // A production create fills the warning and the idempotency note but has no resource id, while
    // the quiet case further down is the reverse. Between them, both states of these optional
    // members go through a round trip.
    const auto production = ResourceOperationDisclosure::compose(
        Operation::cloudflareDNSRecordCreate, args({}, {{Key::name, "www"}}),
        environment(EnvironmentSensitivity::production), zone(), kDigest);
    const json encoded = production.toJSON();
    EXPECT_EQ(encoded["trustClass"], "production-affecting");
    EXPECT_EQ(encoded["kind"], "create");
    EXPECT_EQ(encoded["resourceKind"], "dns_record");
    // Absence is tested with count because the object is const: operator[] on a const json must
    // not be given a missing key. An empty optional is left out of the JSON, not written as null.
    EXPECT_EQ(encoded.count("resourceID"), 0u);
    EXPECT_EQ(ResourceOperationDisclosure::fromJSON(encoded), production);

    // A DNS delete in staging meets none of the conditions for a note: it is not production,
    // handles no environment variable and creates nothing.
    const auto quiet = ResourceOperationDisclosure::compose(
        Operation::cloudflareDNSRecordDelete, args(kRecordID, {}),
        environment(EnvironmentSensitivity::staging, "Staging"), zone(), kDigest);
    const json quietJSON = quiet.toJSON();
    for (const char* key : {"productionWarning", "valueDisclosure", "idempotencyNote"}) {
        EXPECT_EQ(quietJSON.count(key), 0u) << key;
    }
    EXPECT_EQ(quietJSON["resourceID"], kRecordID);
    EXPECT_EQ(ResourceOperationDisclosure::fromJSON(quietJSON), quiet);

    for (const char* key : {"resourceLine", "actionLine", "safetyLine", "trustClass", "kind",
                            "resourceKind", "scopeLabel", "requestDigest"}) {
        // Starts from a fresh copy on each pass, so exactly one key is missing when decoding is
        // attempted. The keys in this list are required; the optional ones are proved omittable by
        // the round trips above.
        json missing = encoded;
        missing.erase(key);
        EXPECT_THROW(ResourceOperationDisclosure::fromJSON(missing), DecodingError) << key;
    }

    // Two disclosures with identical text are still different if they were made for different
    // requests, so the digest has to take part in equality.
    ResourceOperationDisclosure otherDigest = production;
    otherDigest.requestDigest = std::string(64, 'e');
    EXPECT_NE(otherDigest, production);
    // Equal values must hash alike for use in unordered containers. Nothing is asserted about the
    // hash of the unequal copy, because a collision there would be legal.
    EXPECT_EQ(
        std::hash<ResourceOperationDisclosure>{}(ResourceOperationDisclosure::fromJSON(encoded)),
        std::hash<ResourceOperationDisclosure>{}(production));
}

// One full set of digest inputs with every optional part of the credential left empty. It is
// copyable, so a test can change a single input on a copy and compare the result with the
// untouched fixture.
struct DigestFixture {
    ActionRequest request;
    Environment env = environment(EnvironmentSensitivity::production);
    Connection connection;
    VaultItem item;
    ProviderResourceScope scope = zone();
    ResourceMutationArguments arguments = args({}, {{Key::name, "www"}}, "create-www-1");

    // The ids are written in lower case on purpose, since the expected list has them in upper
    // case. Each parse result is dereferenced without a check, so a literal edited here must
    // remain a well-formed UUID.
    DigestFixture() {
        request.projectID = *UUID::parse("a0000000-0000-4000-8000-000000000001");
        request.environmentID = *UUID::parse("a0000000-0000-4000-8000-000000000002");
        request.bindingID = *UUID::parse("a0000000-0000-4000-8000-000000000003");
        request.operation = Operation::cloudflareDNSRecordCreate;
        connection.id = *UUID::parse("a0000000-0000-4000-8000-00000000000c");
        connection.provider = Provider::cloudflare;
        item.id = *UUID::parse("a0000000-0000-4000-8000-00000000000d");
        item.keychainAccount = "quorvane.item.1";
    }

    std::vector<std::string> fields() const {
        return ResourceRequestDigest::fields(request, env, connection, item, scope, arguments);
    }
    std::string hex() const {
        return ResourceRequestDigest::hex(request, env, connection, item, scope, arguments);
    }
};

TEST(ResourceOperationDisclosureTests, RequestDigestWithoutVerification) {
    DigestFixture fixture;
    // Order is part of the contract, because the hash covers the sequence. Absent values keep
    // their place as "none", "0.0" or "unknown", so later entries do not shift. The words source,
    // scope and arguments open their sections, and the arguments end with the number of fields
    // followed by name and value pairs: here "1", "name", "www".
    const std::vector<std::string> expected = {
        "quorvane.resource.request.digest",
        "A0000000-0000-4000-8000-000000000001",
        "A0000000-0000-4000-8000-000000000002",
        "A0000000-0000-4000-8000-000000000003",
        "A0000000-0000-4000-8000-00000000000C",
        "A0000000-0000-4000-8000-00000000000D",
        "quorvane.item.1",
        "none",
        "none",
        "0.0",
        "unknown",
        "cloudflare.dns_record.create",
        "production",
        "true",
        "source",
        "none",
        "none",
        "none",
        "scope",
        "cloudflare.zone",
        "none",
        kZoneID,
        "none",
        "none",
        "example.com",
        "arguments",
        "none",
        "false",
        "create-www-1",
        "none",
        "1",
        "name",
        "www",
    };
    EXPECT_EQ(fixture.fields(), expected);
    // Ties the two entry points together: hex must be the canonical hash of exactly the list that
    // fields returns, with nothing added or reordered.
    EXPECT_EQ(fixture.hex(), CanonicalDigest::hex(expected));
}

TEST(ResourceOperationDisclosureTests, RequestDigestWithVerification) {
    DigestFixture fixture;
    fixture.item.credentialVersion = *UUID::parse("a0000000-0000-4000-8000-0000000000ee");
    ConnectionVerification verification;
    verification.providerContractRevision = "cloudflare.token-verify.v1";
    // The extra 250 ms shows that the time is written as seconds with a fraction: 08:30:00 on that
    // day is 1789029000 seconds after the epoch, so the entry becomes "1789029000.25".
    verification.verifiedAt = *platform::parseISO8601("2026-09-10T08:30:00Z") + 250ms;
    verification.principalID = "user-42";
    fixture.connection.verification = verification;
    fixture.env = environment(EnvironmentSensitivity::development, "Preview");
    const auto fields = fixture.fields();
    EXPECT_EQ(fields[7], "A0000000-0000-4000-8000-0000000000EE");
    EXPECT_EQ(fields[8], "cloudflare.token-verify.v1");
    EXPECT_EQ(fields[9], "1789029000.25");
    EXPECT_EQ(fields[10], "user-42");
    // Index 13 is the production flag, "true" in the default fixture and "false" here because the
    // environment was replaced by a development one.
    EXPECT_EQ(fields[13], "false");

    // A verification without a principal gives the same "unknown" as no verification at all, while
    // the other verification entries keep their values.
    fixture.connection.verification->principalID.reset();
    EXPECT_EQ(fixture.fields()[10], "unknown");
}

// Every input the owner approves is under the digest: a change to any one of them after
// approval makes the re-check fail.
TEST(ResourceOperationDisclosureTests, RequestDigestCoversEveryInput) {
    const DigestFixture base;
    const std::string original = base.hex();
    // Each entry pairs a name for the failure message with one change. Some results would make no
    // sense as requests, such as a create with a resource id; that is fine here, since the digest
    // only has to tell them apart. The extra field, for instance, turns the field count from 1 to
    // 2 and adds "ttl" and "300".
    const std::vector<std::pair<const char*, std::function<void(DigestFixture&)>>> changes = {
        {"project", [](DigestFixture& f) { f.request.projectID = UUID::random(); }},
        {"environment", [](DigestFixture& f) { f.request.environmentID = UUID::random(); }},
        {"binding", [](DigestFixture& f) { f.request.bindingID = UUID::random(); }},
        {"operation",
         [](DigestFixture& f) { f.request.operation = Operation::cloudflareDNSRecordUpdate; }},
        {"connection", [](DigestFixture& f) { f.connection.id = UUID::random(); }},
        {"item", [](DigestFixture& f) { f.item.id = UUID::random(); }},
        {"account", [](DigestFixture& f) { f.item.keychainAccount = "quorvane.item.2"; }},
        {"version", [](DigestFixture& f) { f.item.credentialVersion = UUID::random(); }},
        {"verification",
         [](DigestFixture& f) { f.connection.verification = ConnectionVerification{}; }},
        {"production",
         [](DigestFixture& f) { f.env.sensitivity = EnvironmentSensitivity::staging; }},
        {"scope label", [](DigestFixture& f) { f.scope.label = "example.org"; }},
        {"field value", [](DigestFixture& f) { f.arguments.fields[Key::name] = "api"; }},
        {"extra field", [](DigestFixture& f) { f.arguments.fields[Key::ttl] = "300"; }},
        {"confirm", [](DigestFixture& f) { f.arguments.confirmDelete = true; }},
        {"key", [](DigestFixture& f) { f.arguments.idempotencyKey = "create-www-2"; }},
        {"source", [](DigestFixture& f) { f.arguments.sourceVaultItemID = UUID::random(); }},
        {"resource id", [](DigestFixture& f) { f.arguments.resourceID = kRecordID; }},
    };
    for (const auto& [what, change] : changes) {
        // Copying the base on each pass stops changes from piling up, so a differing hash can be
        // put down to the one named change.
        DigestFixture changed = base;
        change(changed);
        EXPECT_NE(changed.hex(), original) << what;
    }
    // The counterpart to the loop: a newly built fixture gives the same hash. Without this, a
    // digest that varied from run to run would satisfy all the inequalities above.
    EXPECT_EQ(DigestFixture().hex(), original);
}

}  // namespace resource_operation_disclosure_tests
}  // namespace quorvane
