/*
 * Pins the ordered text fields behind the broker's request digests, and the matching, set and
 * sorting rules that sit beside them. Most digest tests start from World, one consistent set of
 * records, change a few fields and compare the result with a list written out by hand. The
 * expected digest is then that list passed through CanonicalDigest::hex, so these tests fix which
 * fields go in and in what order, not the hash itself. The remaining tests are tables of small
 * cases, each built from fresh values and named in the failure message.
 */
#include "QuorvaneCore/broker/RequestDigests.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {
namespace request_digests_tests {

using Texts = std::vector<std::string>;

// Identifiers are given in lower case, so the digests must write their upper-case text.
UUID id(const std::string& text) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return UUID::parse(lower).value();
}

// Counts from the default Date, the same origin the digests write their times from:
// seconds(1'700'000'000, 250) is expected to appear as "1700000000.25".
Date seconds(std::int64_t whole, std::int64_t milliseconds = 0) {
    return Date{} + std::chrono::seconds(whole) + std::chrono::milliseconds(milliseconds);
}

// These constants double as input and as expected digest text, so they must stay in upper case.
// Most consist of digits; kVersion and kClient contain letters, and those two are what would
// expose a digest written in lower case.
const std::string kProject = "11111111-1111-4111-8111-111111111111";
const std::string kEnvironment = "22222222-2222-4222-8222-222222222222";
const std::string kBinding = "33333333-3333-4333-8333-333333333333";
const std::string kConnection = "44444444-4444-4444-8444-444444444444";
const std::string kItem = "55555555-5555-4555-8555-555555555555";
const std::string kVersion = "A6A6A6A6-B7B7-4C8C-9D9D-E0E0E0E0E0E0";
const std::string kSource = "77777777-7777-4777-8777-777777777777";
const std::string kSourceVersion = "88888888-8888-4888-8888-888888888888";
const std::string kRotation = "99999999-9999-4999-8999-999999999999";
const std::string kClient = "ABCDEF01-2345-4678-89AB-CDEF01234567";

// The records of one request, as a verb would resolve them.
struct World {
    Project project;
    Environment environment;
    Binding binding;
    Connection connection;
    VaultItem item;
    VaultItem source;
    ProviderResourceScope scope;

    // Fills the records so that they agree with one another: the binding points at the project,
    // environment and connection, and the connection at the vault item. A test that changes one
    // side of such a pair has to change the other side as well if it wants the records to stay
    // consistent.
    World() {
        project.id = id(kProject);
        project.name = "Website";
        environment.id = id(kEnvironment);
        environment.projectID = project.id;
        environment.name = "Staging";
        binding.id = id(kBinding);
        binding.projectID = project.id;
        binding.environmentID = environment.id;
        binding.connectionID = id(kConnection);
        connection.id = id(kConnection);
        connection.provider = Provider::github;
        connection.label = "Work account";
        connection.vaultItemID = id(kItem);
        connection.state = ConnectionState::verified;
        ConnectionVerification verification;
        // Version and account repeat those of the vault item below, which makes this a
        // verification of the credential the item holds now.
        verification.credentialVersion = id(kVersion);
        verification.keychainAccount = "acct-1";
        verification.providerContractRevision = "github.v3";
        verification.verifiedAt = seconds(1'700'000'000);
        verification.principalID = "user-1";
        verification.principalLabel = "octo-bot";
        connection.verification = verification;
        item.id = id(kItem);
        item.label = "GitHub token";
        item.provider = Provider::github;
        item.keychainAccount = "acct-1";
        item.credentialVersion = id(kVersion);
        // The source has its own id, account and version, so a digest that mixed up source and
        // destination item would show a wrong value in the expected lists.
        source.id = id(kSource);
        source.keychainAccount = "acct-source";
        source.credentialVersion = id(kSourceVersion);
        scope.kind = ProviderResourceScopeKind::githubRepository;
        scope.repository = "octo/app";
        scope.label = "octo/app";
    }

    // Leaves everything beyond the three ids and the operation at its default; tests set further
    // fields on the returned request.
    ActionRequest request(Operation operation = Operation::githubRateLimit) const {
        ActionRequest made;
        made.projectID = project.id;
        made.environmentID = environment.id;
        made.bindingID = binding.id;
        made.operation = operation;
        return made;
    }
    ReadResolution read() const { return {project, environment, binding, connection, item}; }
    ResourceResolution resource() const {
        return {project, environment, binding, connection, item, scope};
    }
    // A GitHub repository scope has no deployment target, hence the empty third argument. The
    // repository "octo/app" ends up as both scope id and scope label, which is why it closes the
    // delivery digest twice.
    DeliveryDestination destination() const {
        return DeliveryDestination::from(scope, "API_KEY", std::nullopt).value();
    }
    // Leaves requesterClientID unset, so the requester text falls back to a word that depends on
    // the door: "owner" or "unenrolled".
    DeliveryResolution delivery(DeliveryDoor door = DeliveryDoor::owner) const {
        DeliveryResolution made;
        made.project = project;
        made.environment = environment;
        made.binding = binding;
        made.connection = connection;
        made.destinationItem = item;
        made.sourceItem = source;
        made.store = SecretStore::githubActionsSecret;
        made.scope = scope;
        made.destination = destination();
        made.door = door;
        return made;
    }
    // Sets neither a source field nor a rotation, so both places in the delivery digest read
    // "none" unless a test fills them in.
    CredentialDeliveryRequest deliveryRequest() const {
        CredentialDeliveryRequest made;
        made.projectID = project.id;
        made.environmentID = environment.id;
        made.bindingID = binding.id;
        made.sourceVaultItemID = source.id;
        made.destinationName = "API_KEY";
        return made;
    }
};

// Takes the first list by value and appends to that copy, so the caller's list is unchanged and
// calls can be nested to glue three parts together.
Texts joined(Texts list, const Texts& more) {
    list.insert(list.end(), more.begin(), more.end());
    return list;
}

// Covers the read digest with its optional parts present and absent. An absent part is written as
// a placeholder word instead of being left out, so the list keeps its length and a later field
// cannot slide into an earlier one's place.
TEST(RequestDigests, ReadDigestElementsInOrder) {
    struct Case {
        const char* name;
        std::function<void(World&)> change;
        // Six elements come before these and are the same in each case: the digest's own name and
        // the five ids.
        Texts tail;  // the elements after the item's id
    };
    const std::vector<Case> cases = {
        {"verified, primary region, no tenant",
         [](World&) {},
         {"acct-1", kVersion, "github.v3", "1700000000.0", "user-1", "primary", "github.rate_limit",
          "none"}},
        {"never verified, no credential version",
         [](World& w) {
             // The account "acct-1" stays in the expected list although the verification is gone,
             // because it is also held by the vault item. Contract revision, time and principal
             // come from the verification and fall back to "none", "0.0" and "unknown".
             w.connection.verification.reset();
             w.item.credentialVersion.reset();
         },
         {"acct-1", "none", "none", "0.0", "unknown", "primary", "github.rate_limit", "none"}},
        {"fraction of a second, no principal id",
         [](World& w) {
             // A fraction is written without trailing zeros, so 250 milliseconds become ".25",
             // while a whole second still keeps ".0".
             w.connection.verification->verifiedAt = seconds(1'700'000'000, 250);
             // The principal label "octo-bot" is still set here, yet "unknown" is expected: the
             // label does not stand in for a missing id.
             w.connection.verification->principalID.reset();
         },
         {"acct-1", kVersion, "github.v3", "1700000000.25", "unknown", "primary",
          "github.rate_limit", "none"}},
        {"region and tenant",
         [](World& w) {
             // The region takes the place of "primary", and the tenant that of the final "none";
             // the operation stays between them.
             w.connection.region = "eu";
             w.connection.tenant = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
         },
         {"acct-1", kVersion, "github.v3", "1700000000.0", "user-1", "eu", "github.rate_limit",
          "6f9619ff-8b86-d011-b42d-00c04fc964ff"}},
    };
    for (const auto& c : cases) {
        World world;
        c.change(world);
        const Texts expected = joined(
            {"quorvane.read.digest", kProject, kEnvironment, kBinding, kConnection, kItem}, c.tail);
        // The fields are compared before the digest, because a mismatch here prints the differing
        // element, whereas two unequal hex strings would not tell what went wrong.
        EXPECT_EQ(RequestDigests::readDigestFields(world.request(), world.read()), expected)
            << c.name;
        EXPECT_EQ(RequestDigests::readDigest(world.request(), world.read()),
                  CanonicalDigest::hex(expected))
            << c.name;
    }
}

// Checks the whole delivery digest with its optional parts filled in, then varies who asked. The
// expected list has 40 elements: 25 for the request and its records, 9 for the scope and 6 for the
// destination.
TEST(RequestDigests, DeliveryDigestElementsInOrder) {
    World world;
    auto request = world.deliveryRequest();
    request.sourceField = CompositeCredentialField::secret;
    request.rotationID = id(kRotation);
    // The agent door with no client id set gives the pair "requester", "unenrolled" at the end of
    // the first part.
    auto resolution = world.delivery(DeliveryDoor::agent);
    // Turns the element after the word "production" into "true"; the resource digest below leaves
    // the sensitivity alone and expects "false" there.
    resolution.environment.sensitivity = EnvironmentSensitivity::production;
    // Words such as "source", "rotation" and "door" are literal markers in front of their values.
    // They are part of the digest, so renaming or dropping one changes the result as much as
    // changing a value does.
    const Texts expected =
        joined(joined({"quorvane.delivery.request.digest",
                       kProject,
                       kEnvironment,
                       kBinding,
                       kConnection,
                       kItem,
                       "acct-1",
                       kVersion,
                       "github.v3",
                       "1700000000.0",
                       "user-1",
                       "source",
                       kSource,
                       "acct-source",
                       kSourceVersion,
                       "sourceField",
                       "secret",
                       "production",
                       "true",
                       "rotation",
                       kRotation,
                       "door",
                       "agent",
                       "requester",
                       "unenrolled"},
                      {"scope", "github.repository", "none", "none", "none", "none", "octo/app",
                       "repository", "octo/app"}),
               {"destination", "github.actions_secret", "API_KEY", "none", "octo/app", "octo/app"});
    EXPECT_EQ(RequestDigests::deliveryDigestFields(request, resolution), expected);
    EXPECT_EQ(RequestDigests::deliveryDigest(request, resolution), CanonicalDigest::hex(expected));

    // Who asked: the client's id through either door, else the door's own word.
    struct Requester {
        // The door is recorded as its own element as well, so a client that asks through the owner
        // door still yields "owner" there while the requester is its id.
        DeliveryDoor door;
        std::optional<UUID> client;
        std::string text;
    };
    const std::vector<Requester> requesters = {
        {DeliveryDoor::agent, std::nullopt, "unenrolled"},
        {DeliveryDoor::owner, std::nullopt, "owner"},
        {DeliveryDoor::agent, id(kClient), kClient},
        {DeliveryDoor::owner, id(kClient), kClient},
    };
    for (const auto& r : requesters) {
        auto asked = world.delivery(r.door);
        asked.requesterClientID = r.client;
        // The positions used below are counted from zero in the list above: 16 is the source
        // field, 20 the rotation, 21 to 24 are the door and requester pairs. Inserting an element
        // before them means moving these numbers too.
        const auto fields = RequestDigests::deliveryDigestFields(world.deliveryRequest(), asked);
        EXPECT_EQ(fields[21], "door");
        EXPECT_EQ(fields[22], rawValue(r.door));
        EXPECT_EQ(fields[23], "requester");
        EXPECT_EQ(fields[24], r.text) << rawValue(r.door);
        // No source field and no rotation.
        EXPECT_EQ(fields[16], "none");
        EXPECT_EQ(fields[20], "none");
    }
}

// Compares the three digests as hex alone, so a failure does not point at the element that
// differs; the lists below are the place to compare by eye.
TEST(RequestDigests, ResourceCreationAndRevocationDigestsOverTheirElements) {
    World world;
    auto request = world.request(Operation::githubActionsSecretPut);
    // Carries a source id and otherwise nothing. The three elements after "source" in the expected
    // list are still "none", since the resolution passed in is built without a source item.
    const ResourceMutationArguments arguments(std::nullopt, {}, false, std::nullopt, id(kSource));
    // Scope and arguments contribute through their own canonicalFields(), so this test fixes where
    // those parts stand in the list but not how they are laid out inside.
    const Texts resource =
        joined(joined({"quorvane.resource.request.digest", kProject, kEnvironment, kBinding,
                       kConnection, kItem, "acct-1", kVersion, "github.v3", "1700000000.0",
                       "user-1", "github.actions.secret.put", "production", "false", "source",
                       "none", "none", "none"},
                      world.scope.canonicalFields()),
               arguments.canonicalFields());
    EXPECT_EQ(RequestDigests::resourceDigest(request, world.resource(), arguments),
              CanonicalDigest::hex(resource));

    // A creation request names no binding, and the expected list accordingly goes from the
    // environment straight to the connection.
    ProviderResourceCreationRequest creation;
    creation.projectID = world.project.id;
    creation.environmentID = world.environment.id;
    creation.connectionID = world.connection.id;
    creation.capability = ProvisioningCapability::cloudflareDNSEdit;
    // Its id is read from the template instead of being spelled out, so a changed template id does
    // not break this test.
    const auto& policy = CloudflareTokenPolicyTemplate::dnsEditForOneZone();
    // With the account set and nothing more, the element after the account is expected to be
    // "none".
    CloudflareTokenTarget target;
    target.accountID = std::string(32, 'a');
    ProvisioningResolutionRecords records{world.project, world.environment, world.connection,
                                          world.item};
    EXPECT_EQ(RequestDigests::creationDigest(creation, "DNS token", policy, target, records),
              CanonicalDigest::hex({"quorvane.resource.create.digest", kProject, kEnvironment,
                                    kConnection, kItem, "acct-1", kVersion, "github.v3",
                                    "1700000000.0", "user-1", "cloudflare.dns.edit", policy.id,
                                    std::string(32, 'a'), "none", "DNS token"}));

    // The rotation's identifier is borrowed as the record's id merely because it differs from the
    // other ids in the list.
    ProvisionedResource record;
    record.id = id(kRotation);
    record.providerResourceID = std::string(32, 'f');
    record.connectionID = world.connection.id;
    record.projectID = world.project.id;
    record.environmentID = world.environment.id;
    // The connection, project and environment ids come from the record, the account and credential
    // version from the vault item. Provider contract, verification time and principal play no part
    // in this digest.
    EXPECT_EQ(
        RequestDigests::revocationDigest(record, world.item),
        CanonicalDigest::hex({"quorvane.resource.revoke.digest", kRotation, std::string(32, 'f'),
                              kConnection, "acct-1", kVersion, kProject, kEnvironment}));
}

// States for three digests which changes must alter them and, just as firmly, which must not. A
// digest that ignored a relevant change would still match a request made before it; one that
// reacted to a label would stop matching after a mere rename.
TEST(RequestDigests, WhatEachDigestDependsOn) {
    struct Digests {
        std::string read;
        std::string resource;
        std::string delivery;
    };
    // Derives the three digests from one set of records, so a single change to World reaches each
    // of them.
    const auto digests = [](const World& world) {
        const ResourceMutationArguments arguments(std::nullopt, {}, false, std::nullopt,
                                                  std::nullopt);
        return Digests{
            RequestDigests::readDigest(world.request(), world.read()),
            RequestDigests::resourceDigest(world.request(Operation::githubActionsSecretNameList),
                                           world.resource(), arguments),
            RequestDigests::deliveryDigest(world.deliveryRequest(), world.delivery()),
        };
    };
    struct Case {
        const char* name;
        std::function<void(World&)> change;
        // True means that the digest must differ from the unchanged one, false that it must be
        // identical.
        bool read;
        bool resource;
        bool delivery;
    };
    // The read digest ignores the environment's sensitivity, while the other two ignore region and
    // tenant. Names and labels affect none of the three, the principal's label included.
    const std::vector<Case> cases = {
        {"re-verified a second later",
         [](World& w) { w.connection.verification->verifiedAt += std::chrono::seconds(1); }, true,
         true, true},
        {"verification removed", [](World& w) { w.connection.verification.reset(); }, true, true,
         true},
        {"credential replaced",
         [](World& w) {
             // The verification is moved to the new version as well, so the case describes a
             // replaced credential that has been verified again and not a mismatch between the two
             // records.
             w.item.credentialVersion = UUID::random();
             w.connection.verification->credentialVersion = *w.item.credentialVersion;
         },
         true, true, true},
        {"environment made production",
         [](World& w) { w.environment.sensitivity = EnvironmentSensitivity::production; }, false,
         true, true},
        {"region changed", [](World& w) { w.connection.region = "eu"; }, true, false, false},
        {"tenant changed",
         [](World& w) { w.connection.tenant = "6f9619ff-8b86-d011-b42d-00c04fc964ff"; }, true,
         false, false},
        {"labels changed",
         [](World& w) {
             w.connection.label = "Renamed";
             w.item.label = "Renamed";
             w.project.name = "Renamed";
             w.connection.verification->principalLabel = "someone-else";
         },
         false, false, false},
    };
    const World reference;
    const Digests before = digests(reference);
    // Two separately built worlds must give the same read digest; otherwise the inequality checks
    // below could succeed without the change having had an effect.
    EXPECT_EQ(digests(World()).read, before.read);
    for (const auto& c : cases) {
        // A new world per case keeps one change from leaking into the next comparison.
        World world;
        c.change(world);
        const Digests after = digests(world);
        EXPECT_EQ(after.read != before.read, c.read) << c.name;
        EXPECT_EQ(after.resource != before.resource, c.resource) << c.name;
        EXPECT_EQ(after.delivery != before.delivery, c.delivery) << c.name;
    }
}

// Checks the sentence that shows who a credential belongs to. The label and id come from the
// provider, so the text is cleaned and shortened before it is shown.
TEST(RequestDigests, ProviderEvidenceSentence) {
    const std::string unknown =
        "Provider principal and full scopes are unknown for this fixed capability; the local "
        "connection label is not identity.";
    const auto evidence = [](const std::string& shown) {
        return "Provider evidence: " + shown + ". Local connection labels are not identity.";
    };
    // 130 characters of two bytes each make 260 bytes. The limit is 128 characters, so the
    // expected text is the first 256 bytes; a cut after 128 bytes would leave only 64 characters.
    std::string accented;
    for (int i = 0; i < 130; ++i) {
        accented += "\xC3\xA9";
    }
    struct Case {
        const char* name;
        std::optional<std::string> label;
        std::optional<std::string> principalID;
        std::string sentence;
    };
    // Dropped characters do not count towards the limit: "ab", a line break and 200 times "x"
    // become "ab" plus 126 "x", which is 128, whereas cutting first would leave 125. The id
    // replaces a label that is absent, but not one that is present and empty after cleaning. An
    // ill-formed byte becomes the replacement character U+FFFD.
    const std::vector<Case> cases = {
        {"label", "octo-bot (Octo Org)", "12345", evidence("octo-bot (Octo Org)")},
        {"id when there is no label", std::nullopt, "12345", evidence("12345")},
        {"neither", std::nullopt, std::nullopt, unknown},
        {"line break and 200 characters", "ab\n" + std::string(200, 'x'), "12345",
         evidence("ab" + std::string(126, 'x'))},
        {"only control characters, even with an id", "\t\r\n\x1B\xE2\x80\x8B\xC2\x85", "12345",
         unknown},
        {"Unicode line and paragraph separators",
         "a\xE2\x80\xA8"
         "b\xE2\x80\xA9"
         "c",
         std::nullopt, evidence("abc")},
        {"128 scalars, not bytes", accented, std::nullopt, evidence(accented.substr(0, 256))},
        {"ill-formed bytes", "bot\xFF", std::nullopt, evidence("bot\xEF\xBF\xBD")},
    };
    // Only the broker's own record of the credential is evidence: the document's
    // verification block is not read.
    for (const auto& c : cases) {
        // The fingerprint is set but appears in none of the expected sentences.
        VerifiedCredential record;
        record.provider = "github";
        record.accountLogin = c.label;
        record.accountID = c.principalID;
        record.fingerprint = "0123456789abcdef";
        EXPECT_EQ(RequestDigests::providerEvidenceDescription(record), c.sentence) << c.name;
    }
    // No record at all has a sentence of its own, distinct from a record whose principal is
    // unknown.
    EXPECT_EQ(RequestDigests::providerEvidenceDescription(std::nullopt),
              "No provider identity evidence is available.");
}

// Checks where a binding's secret would be delivered now. Two sources compete, the binding's
// worker destination and its resource scope, and the provider of the connection decides whether
// the first may be used.
TEST(RequestDigests, CurrentDeliveryDestinationOfABinding) {
    CloudflareWorkerDestination worker;
    worker.accountID = std::string(32, 'a');
    worker.scriptName = "api-worker";
    ProviderResourceScope vercel;
    vercel.kind = ProviderResourceScopeKind::vercelProject;
    vercel.projectID = "prj_abc";
    vercel.label = "web";
    ProviderResourceScope workerScope;
    workerScope.kind = ProviderResourceScopeKind::cloudflareWorkerScript;
    // Account and script differ from those of the worker destination above, so the result reveals
    // which of the two was used.
    workerScope.accountID = std::string(32, 'b');
    workerScope.scriptName = "other-worker";
    workerScope.label = "Other worker";
    ProviderResourceScope zone;
    zone.kind = ProviderResourceScopeKind::cloudflareZone;
    zone.zoneID = std::string(32, 'c');
    zone.label = "example.com";

    struct Case {
        const char* name;
        std::optional<Provider> connectionProvider;  // absent: the connection is gone
        std::optional<CloudflareWorkerDestination> worker;
        std::optional<ProviderResourceScope> scope;
        std::optional<DeliveryDestination> expected;
    };
    // The label is passed separately from the scope id because they differ for scopes, as in
    // "prj_abc" and "web", while a worker destination uses its script name for both.
    const auto made = [](SecretStore store, std::optional<DeliveryTarget> target,
                         std::string scopeID, std::string label) {
        DeliveryDestination destination;
        destination.store = store;
        destination.name = "API_KEY";
        destination.target = target;
        destination.scopeID = std::move(scopeID);
        destination.scopeLabel = std::move(label);
        return destination;
    };
    // The target is preview in each call, yet the Cloudflare results carry none: a worker secret
    // has no target, and the argument is dropped. When the connection is gone its provider is not
    // known, so the worker destination is passed over and the scope decides, or nothing is
    // returned if there is no scope. A zone scope has no secret store and gives nothing either.
    const std::vector<Case> cases = {
        {"Cloudflare worker destination wins over the scope", Provider::cloudflare, worker,
         workerScope,
         made(SecretStore::cloudflareWorkerSecret, std::nullopt, "api-worker", "api-worker")},
        {"Cloudflare scope without a worker destination", Provider::cloudflare, std::nullopt,
         workerScope,
         made(SecretStore::cloudflareWorkerSecret, std::nullopt, "other-worker", "Other worker")},
        {"worker destination of a connection that is not Cloudflare", Provider::vercel, worker,
         vercel,
         made(SecretStore::vercelEnvironmentVariable, DeliveryTarget::preview, "prj_abc", "web")},
        {"connection gone", std::nullopt, worker, vercel,
         made(SecretStore::vercelEnvironmentVariable, DeliveryTarget::preview, "prj_abc", "web")},
        {"worker destination alone of a missing connection", std::nullopt, worker, std::nullopt,
         std::nullopt},
        {"a scope without a store", Provider::cloudflare, std::nullopt, zone, std::nullopt},
        {"neither", Provider::cloudflare, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        World world;
        QuorvaneMetadata document;
        // Without a provider the document stays without connections, while the binding still holds
        // the connection's id; that is a connection deleted from under its binding.
        if (c.connectionProvider) {
            world.connection.provider = *c.connectionProvider;
            document.connections.push_back(world.connection);
        }
        world.binding.cloudflareWorkerDestination = c.worker;
        world.binding.resourceScope = c.scope;
        const auto destination = RequestDigests::currentDeliveryDestination(
            world.binding, document, "API_KEY", DeliveryTarget::preview);
        // Must be an ASSERT: the block below dereferences the expected value on the strength of
        // this check.
        ASSERT_EQ(destination.has_value(), c.expected.has_value()) << c.name;
        if (destination) {
            EXPECT_EQ(*destination, *c.expected) << c.name;
            // Compared separately, so the check on the target does not rest on what equality of
            // destinations takes into account.
            EXPECT_EQ(destination->target, c.expected->target) << c.name;
        }
    }
}

// Writes the "targets" attribute only when one is given, which keeps a listing entry without the
// attribute apart from one that has it.
ResourceOperationItem item(std::string id, std::optional<std::string> label,
                           std::optional<std::string> targets = std::nullopt) {
    ResourceOperationItem made;
    made.id = std::move(id);
    made.label = std::move(label);
    if (targets) {
        made.attributes["targets"] = *targets;
    }
    return made;
}

// Checks how a delivery destination is found again in a provider's listing. The store decides
// which field holds the secret's name, and a target, if the destination has one, must be found in
// the entry as well.
TEST(DeliveryStoreListing, MatchingByNameAndTarget) {
    const auto destination = [](SecretStore store, std::optional<DeliveryTarget> target) {
        DeliveryDestination made;
        made.store = store;
        made.name = "API_KEY";
        made.target = target;
        return made;
    };
    struct Case {
        const char* name;
        SecretStore store;
        std::optional<DeliveryTarget> target;
        std::vector<ResourceOperationItem> items;
        std::optional<std::string> matchedID;
    };
    const auto vercel = SecretStore::vercelEnvironmentVariable;
    const auto github = SecretStore::githubActionsSecret;
    const auto cloudflare = SecretStore::cloudflareWorkerSecret;
    // GitHub entries are matched by id; Vercel and Cloudflare entries by label, with no fallback
    // to the id. Targets are split at "+" and compared as whole parts with case respected:
    // "production+preview" contains preview, "+preview+" does too once its empty parts are
    // dropped, and "previews+Preview" does not. An entry with the right name but the wrong target
    // is skipped and the search goes on, which is how "env_2" is found.
    const std::vector<Case> cases = {
        {"Vercel by label", vercel, std::nullopt, {item("env_1", "API_KEY")}, "env_1"},
        {"Vercel id alone never names it",
         vercel,
         std::nullopt,
         {item("API_KEY", "OTHER")},
         std::nullopt},
        {"Vercel id without a label",
         vercel,
         std::nullopt,
         {item("API_KEY", std::nullopt)},
         std::nullopt},
        {"GitHub by id", github, std::nullopt, {item("API_KEY", std::nullopt)}, "API_KEY"},
        {"GitHub by id whatever the label",
         github,
         std::nullopt,
         {item("API_KEY", "other")},
         "API_KEY"},
        {"Cloudflare by label", cloudflare, std::nullopt, {item("x1", "API_KEY")}, "x1"},
        {"names compare exactly",
         github,
         std::nullopt,
         {item("api_key", "Api_Key"), item("API_KEY ", std::nullopt)},
         std::nullopt},
        {"the first match in the provider's order",
         cloudflare,
         std::nullopt,
         {item("zzz", "OTHER"), item("first", "API_KEY"), item("API_KEY", std::nullopt)},
         "first"},
        {"target among the parts",
         vercel,
         DeliveryTarget::preview,
         {item("env_1", "API_KEY", "production+preview")},
         "env_1"},
        {"empty parts dropped",
         vercel,
         DeliveryTarget::preview,
         {item("env_1", "API_KEY", "+preview+")},
         "env_1"},
        {"another target only",
         vercel,
         DeliveryTarget::preview,
         {item("env_1", "API_KEY", "production")},
         std::nullopt},
        {"a part that only starts with the target",
         vercel,
         DeliveryTarget::preview,
         {item("env_1", "API_KEY", "previews+Preview")},
         std::nullopt},
        {"no targets attribute",
         vercel,
         DeliveryTarget::preview,
         {item("env_1", "API_KEY")},
         std::nullopt},
        {"the entry carrying the target, not the first named",
         vercel,
         DeliveryTarget::development,
         {item("env_1", "API_KEY", "production"), item("env_2", "API_KEY", "development")},
         "env_2"},
        {"no target accepts any targets",
         vercel,
         std::nullopt,
         {item("env_1", "API_KEY", "production")},
         "env_1"},
        {"nothing listed", github, std::nullopt, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The reported count equals the number of entries, so the listing is complete and a
        // missing entry counts as absent instead of undecided.
        DeliveryStoreListing listing{c.store, c.items, static_cast<std::int64_t>(c.items.size())};
        const auto matched = listing.matching(destination(c.store, c.target));
        ASSERT_EQ(matched.has_value(), c.matchedID.has_value()) << c.name;
        if (matched) {
            EXPECT_EQ(matched->id, *c.matchedID) << c.name;
        }
        // Presence must agree with matching() in each case, so the two cannot drift apart in what
        // they accept as the same secret.
        EXPECT_EQ(listing.presence(destination(c.store, c.target)),
                  matched ? DeliveryStoreListing::Presence::present
                          : DeliveryStoreListing::Presence::absent)
            << c.name;
    }
}

// Checks the three possible answers about presence, and when an identifier is given out.
TEST(DeliveryStoreListing, PresenceAndIdentifier) {
    DeliveryDestination destination;
    destination.store = SecretStore::vercelEnvironmentVariable;
    destination.name = "API_KEY";
    DeliveryStoreListing listing{SecretStore::vercelEnvironmentVariable,
                                 {item("env_1", "OTHER"), item("env_2", "API_KEY")},
                                 2};
    EXPECT_EQ(listing.presence(destination), DeliveryStoreListing::Presence::present);
    // The identifier is the provider's id of the matching entry, "env_2", and not the name that
    // was searched for.
    EXPECT_EQ(listing.identifier(destination), "env_2");

    // Removes the matching entry and leaves "env_1" with another name. The count is lowered with
    // it, since two reported against one listed would mean an incomplete listing.
    listing.items.pop_back();
    listing.reportedCount = 1;
    EXPECT_EQ(listing.presence(destination), DeliveryStoreListing::Presence::absent);
    EXPECT_EQ(listing.identifier(destination), std::nullopt);
    // The provider holds more than one page reported: absence cannot be concluded.
    listing.reportedCount = 2;
    EXPECT_EQ(listing.presence(destination), DeliveryStoreListing::Presence::undecided);

    // Only a Vercel variable has an identifier apart from its name.
    destination.store = SecretStore::githubActionsSecret;
    DeliveryStoreListing github{
        SecretStore::githubActionsSecret, {item("API_KEY", std::nullopt)}, 1};
    EXPECT_EQ(github.presence(destination), DeliveryStoreListing::Presence::present);
    // The entry is found, as the line before shows, so the empty result comes from the store and
    // not from a failed match.
    EXPECT_EQ(github.identifier(destination), std::nullopt);
}

// Checks four small set functions over operations, with inputs that overlap in part so that union,
// intersection and difference give different results.
TEST(RequestDigests, OperationSetsOfTheBindingVerbs) {
    using Op = Operation;
    const std::set<Operation> allowed = {Op::githubRateLimit, Op::githubActionsSecretNameList,
                                         Op::githubActionsSecretPut};
    const std::set<Operation> requested = {Op::githubActionsSecretNameList, Op::vercelEnvCreate,
                                           Op::vercelEnvList, Op::vercelEnvDelete};
    // What is allowed now but no longer requested. The name list is in both sets and therefore
    // kept; the Vercel operations were not allowed before, so they cannot be given up.
    EXPECT_EQ(RequestDigests::relinquishedOperations(allowed, requested),
              (std::set<Operation>{Op::githubRateLimit, Op::githubActionsSecretPut}));
    // The writes of both sets taken together: the GitHub secret put stays in the result although
    // the new request does not name it. The list operations and the rate limit are reads and drop
    // out.
    EXPECT_EQ(RequestDigests::resultingWriteOperations(allowed, requested),
              (std::set<Operation>{Op::githubActionsSecretPut, Op::vercelEnvCreate,
                                   Op::vercelEnvDelete}));
    const std::set<Operation> defaults = {Op::githubActionsSecretNameList,
                                          Op::githubActionsSecretPut, Op::githubRateLimit};
    const std::set<Operation> bound = {Op::githubActionsSecretNameList, Op::vercelEnvList};
    // This and the next check split the defaults in two: those already bound and those still
    // missing. The Vercel list operation is bound but is no default, so it turns up in neither
    // half.
    EXPECT_EQ(RequestDigests::alreadyAllowedDefaults(defaults, bound),
              (std::set<Operation>{Op::githubActionsSecretNameList}));
    EXPECT_EQ(RequestDigests::missingDefaults(defaults, bound),
              (std::set<Operation>{Op::githubActionsSecretPut, Op::githubRateLimit}));
    EXPECT_TRUE(RequestDigests::relinquishedOperations({}, requested).empty());
    // A read that is allowed yields no write, even with nothing requested.
    EXPECT_TRUE(RequestDigests::resultingWriteOperations({Op::githubRateLimit}, {}).empty());
}

// Checks the orders in which the broker lists things. The inputs contain ties and misleading
// secondary values, so a sort by the wrong key or an unstable one gives a visibly different
// result.
TEST(RequestDigests, OrdersOfTheBrokersLists) {
    // Identifier text order: digits before letters, compared character by character.
    const std::vector<std::string> ascending = {
        "0FFFFFFF-FFFF-4FFF-8FFF-FFFFFFFFFFFF", "9AAAAAAA-0000-4000-8000-000000000000",
        "A0000000-0000-4000-8000-000000000000", "A0000000-0000-4000-8000-000000000001",
        "FFFFFFFF-0000-4000-8000-000000000000"};
    // Neighbouring pairs are compared in both directions, because an order that answered true both
    // ways would not be usable for sorting. The fourth text differs from the third in its last
    // character alone.
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        EXPECT_TRUE(RequestDigests::identifierTextOrder(id(ascending[i]), id(ascending[i + 1])));
        EXPECT_FALSE(RequestDigests::identifierTextOrder(id(ascending[i + 1]), id(ascending[i])));
    }

    // Builds one plan row from the keys that matter for sorting: store, scope id, name, target
    // and, last of all, the row's own id.
    const auto row = [&](const std::string& rowID, SecretStore store, std::string scopeID,
                         std::string name, std::optional<DeliveryTarget> target) {
        DeployedCredential made;
        made.id = id(rowID);
        made.destination.store = store;
        made.destination.scopeID = std::move(scopeID);
        made.destination.name = std::move(name);
        made.destination.target = target;
        return made;
    };
    const auto vercel = SecretStore::vercelEnvironmentVariable;
    // In the expected order.
    std::vector<DeployedCredential> rows = {
        row(ascending[4], SecretStore::cloudflareWorkerSecret, "z-worker", "Z", std::nullopt),
        row(ascending[3], SecretStore::githubActionsSecret, "a/repo", "API_KEY", std::nullopt),
        row(ascending[2], SecretStore::githubActionsSecret, "a/repo", "DATABASE_URL", std::nullopt),
        row(ascending[1], SecretStore::githubActionsSecret, "a/repo", "a_token", std::nullopt),
        row(ascending[4], SecretStore::githubActionsSecret, "b/repo", "API_KEY", std::nullopt),
        row(ascending[0], vercel, "prj_1", "API_KEY", std::nullopt),
        row(ascending[1], vercel, "prj_1", "API_KEY", DeliveryTarget::development),
        row(ascending[0], vercel, "prj_1", "API_KEY", DeliveryTarget::preview),
        row(ascending[0], vercel, "prj_1", "API_KEY", DeliveryTarget::production),
        row(ascending[2], vercel, "prj_1", "API_KEY", DeliveryTarget::production),
    };
    // The rows go from store to scope to name to target to id, each key deciding only where the
    // ones before are equal. Upper case sorts before lower case, so "DATABASE_URL" precedes
    // "a_token", and a row without a target precedes those with one. The ids of the first GitHub
    // rows run backwards, which shows that the id does not outrank the name.
    auto shuffled = rows;
    std::reverse(shuffled.begin(), shuffled.end());
    // The extra swap makes the input more than a plain reversal, so simply turning the list around
    // would not pass.
    std::swap(shuffled[1], shuffled[6]);
    RequestDigests::sortRotationPlanRows(shuffled);
    ASSERT_EQ(shuffled.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The id alone would not identify a row, since several rows share one; together with the
        // destination it does.
        EXPECT_EQ(shuffled[i].id, rows[i].id) << i;
        EXPECT_EQ(shuffled[i].destination, rows[i].destination) << i;
    }

    // Report rows by name only; equal names keep their order.
    std::vector<DeployedVerificationReport::Row> report(4);
    const char* names[] = {"b", "B", "a", "B"};
    for (std::size_t i = 0; i < report.size(); ++i) {
        report[i].destination.name = names[i];
        // Records the starting position, which makes the two rows named "B" distinguishable after
        // sorting.
        report[i].detail = std::to_string(i);
    }
    RequestDigests::sortVerificationReportRows(report);
    std::vector<std::string> order;
    for (const auto& r : report) {
        order.push_back(r.destination.name + r.detail);
    }
    // The rows started as b0, B1, a2, B3. Upper case comes first, and B1 stays ahead of B3 because
    // it was ahead before.
    EXPECT_EQ(order, (std::vector<std::string>{"B1", "B3", "a2", "b0"}));

    // Bindings by id text; equal ids keep their order.
    std::vector<Binding> bindings(4);
    // Positions 0 and 2 get the same binding id, which creates the tie that tests stability.
    const std::size_t idsOf[] = {2, 0, 2, 1};
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        bindings[i].id = id(ascending[idsOf[i]]);
        // The project id serves as a marker of the starting position and must have no influence on
        // the order.
        bindings[i].projectID = id(ascending[i]);
    }
    RequestDigests::sortBindingsByID(bindings);
    std::vector<UUID> projects;
    for (const auto& b : bindings) {
        projects.push_back(b.projectID);
    }
    // The smallest id sat at position 1 and the next at position 3; the tied pair follows in its
    // old order, 0 before 2.
    EXPECT_EQ(projects, (std::vector<UUID>{id(ascending[1]), id(ascending[3]), id(ascending[0]),
                                           id(ascending[2])}));
}

}  // namespace request_digests_tests
}  // namespace quorvane
