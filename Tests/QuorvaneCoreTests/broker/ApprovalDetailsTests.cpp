/*
 * Checks that approval details, their disclosure blocks and the provider connection context behave
 * as plain values. The helpers build one details value without a block and one for each kind of
 * block, in an order the accessor test depends on. The equality tests take a reference, alter one
 * thing in a fresh copy and expect the two to differ. The verification block is also checked for
 * its owner-facing sentences and for its JSON form, by a round trip and then by damaging the
 * encoded object one key at a time.
 */
#include "QuorvaneCore/broker/ApprovalDetails.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"

namespace quorvane {
namespace approval_details_tests {

using json = nlohmann::json;

// Parentheses pick the count constructor, which gives 64 letters. Braces would read 64 as a
// character code and give a string of two characters.
const std::string kDigest(64, 'a');

// Leaves the disclosure unset, which is what hasDisclosure() reports as false. The other helpers
// start from this value and attach a block to it.
ApprovalDetails base() {
    ApprovalDetails details;
    details.project = "Website";
    details.environment = "Production";
    details.provider = "GitHub";
    details.connection = "Work account";
    details.operation = "github.rate_limit";
    details.reason = "An agent asks to read the rate limit.";
    details.client = ClientIdentity::unenrolled(UnenrolledReason::notPresented);
    return details;
}

// The encoding test spells these values out again in its JSON text, and the accessor test expects
// the count of 3, so a change here has to be made there too.
DeployedVerificationDisclosure verification() {
    DeployedVerificationDisclosure disclosure;
    disclosure.store = SecretStore::githubActionsSecret;
    disclosure.scopeLabel = "octo/app";
    disclosure.project = "Website";
    disclosure.environment = "Production";
    disclosure.entryCount = 3;
    disclosure.requestDigest = kDigest;
    return disclosure;
}

// One details value per kind of block, and none.
std::vector<ApprovalDetails> oneOfEachKind() {
    // Positions matter: index 0 has no block, and index k + 1 holds the block whose accessor
    // stands at position k in the accessor test. A new kind needs a place in both lists.
    std::vector<ApprovalDetails> all;
    all.push_back(base());

    GrantDisclosure grant;
    grant.scopeLabel = "Website";
    grant.durationLabel = "2 days";
    grant.digest = kDigest;
    all.push_back(base());
    all.back().disclosure = grant;

    ProviderResourceCreationDisclosure creation;
    creation.provider = "Cloudflare";
    creation.permissionGroupNames = {"DNS Write"};
    creation.requestDigest = kDigest;
    all.push_back(base());
    all.back().disclosure = creation;

    ProviderResourceRevocationDisclosure revocation;
    revocation.provider = "Cloudflare";
    revocation.providerResourceID = std::string(32, 'f');
    revocation.requestDigest = kDigest;
    all.push_back(base());
    all.back().disclosure = revocation;

    // The braces give members that are not set below a determinate value, which matters because
    // the whole block is later compared and hashed.
    ResourceOperationDisclosure operation{};
    operation.resourceLine = "DNS record in example.com";
    operation.requestDigest = kDigest;
    all.push_back(base());
    all.back().disclosure = operation;

    CredentialDeliveryDisclosure delivery;
    delivery.destinationLine = "Actions secret API_KEY on octo/app";
    delivery.requestDigest = kDigest;
    all.push_back(base());
    all.back().disclosure = delivery;

    // The verification block has to stay last, because two tests reach it through all.back().
    all.push_back(base());
    all.back().disclosure = verification();
    return all;
}

// Equal values must have equal hashes, but unequal values are allowed to collide, so differing
// entries are compared by inequality and their hashes are left alone.
TEST(ApprovalDetails, EqualityAndHashingTakeEveryFieldAndTheKindOfBlock) {
    const auto all = oneOfEachKind();
    const std::hash<ApprovalDetails> hash;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const ApprovalDetails copy = all[i];
        EXPECT_EQ(copy, all[i]) << i;
        EXPECT_EQ(hash(copy), hash(all[i])) << i;
        // Runs over both (i, j) and (j, i), so a comparison that looks at one side's block alone
        // would show up in one of the two orders.
        for (std::size_t j = 0; j < all.size(); ++j) {
            if (i != j) {
                EXPECT_NE(all[i], all[j]) << i << " " << j;
            }
        }
    }

    // Present blocks compare field by field; every text and the client count.
    const std::vector<std::function<void(ApprovalDetails&)>> changes = {
        [](ApprovalDetails& d) { d.project = "Other"; },
        [](ApprovalDetails& d) { d.environment = "Preview"; },
        [](ApprovalDetails& d) { d.provider = "Vercel"; },
        [](ApprovalDetails& d) { d.connection = "Home account"; },
        [](ApprovalDetails& d) { d.operation = "github.repos.list"; },
        [](ApprovalDetails& d) { d.reason += " Again."; },
        [](ApprovalDetails& d) {
            // The reference carries an unenrolled client, so this changes the kind of identity as
            // well as its contents.
            d.client = ClientIdentity::enrolled(UUID::random(), "Editor agent", 1);
        },
        [](ApprovalDetails& d) {
            // Starts from the same block the reference holds, so the digest is the one difference.
            // Its length stays at 64, which leaves the content to tell them apart.
            auto changed = verification();
            changed.requestDigest = std::string(64, 'b');
            d.disclosure = changed;
        },
        [](ApprovalDetails& d) {
            auto changed = verification();
            changed.entryCount = 4;
            d.disclosure = changed;
        },
    };
    // Taking the entry with a verification block lets the last two changes alter a field inside a
    // present block. Against an entry without a block they would merely show that present differs
    // from absent.
    const ApprovalDetails reference = all.back();
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // A fresh copy each round keeps the changes from piling up, so a failure at index i points
        // at one field.
        ApprovalDetails changed = reference;
        changes[i](changed);
        EXPECT_NE(changed, reference) << i;
    }
}

// For each details value exactly the matching accessor may return a pointer, and the others must
// return null.
TEST(ApprovalDetails, EachAccessorAnswersOnlyForItsOwnBlock) {
    const auto all = oneOfEachKind();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& d = all[i];
        const std::vector<bool> present = {
            d.grant() != nullptr,
            d.providerResourceCreation() != nullptr,
            d.providerResourceRevocation() != nullptr,
            d.resourceOperation() != nullptr,
            d.credentialDelivery() != nullptr,
            d.deployedVerification() != nullptr,
        };
        // With i = 3, the revocation entry, present[2] must be true and the other five false. With
        // i = 0 no kind satisfies i == kind + 1, so all six must be null.
        for (std::size_t kind = 0; kind < present.size(); ++kind) {
            EXPECT_EQ(present[kind], i == kind + 1) << i << " " << kind;
        }
        EXPECT_EQ(d.hasDisclosure(), i != 0) << i;
    }
    // The pointer is known to be non-null here, since the loop has checked the last entry; the
    // count shows that it leads to the stored block.
    EXPECT_EQ(all.back().deployedVerification()->entryCount, 3);
}

TEST(DeployedVerificationDisclosure, ActionLineNamesTheStoreAndCountsEntries) {
    struct Case {
        SecretStore store;
        std::string scope;
        std::int64_t count;
        std::string line;
    };
    // The counts 1, 0 and 2 pin the wording around the number: "1 entry" is singular, while zero
    // takes the plural "0 entries". Each store also has its own noun for the names it lists.
    const std::vector<Case> cases = {
        {SecretStore::githubActionsSecret, "octo/app", 1,
         "List the Actions secret names on octo/app and compare them with the 1 entry Quorvane "
         "recorded for Production."},
        {SecretStore::vercelEnvironmentVariable, "web", 0,
         "List the environment variable names on web and compare them with the 0 entries "
         "Quorvane recorded for Production."},
        {SecretStore::cloudflareWorkerSecret, "api-worker", 2,
         "List the worker secret names on api-worker and compare them with the 2 entries "
         "Quorvane recorded for Production."},
    };
    for (const auto& c : cases) {
        // The environment is not part of a case; "Production" in the expected lines comes from
        // verification().
        auto disclosure = verification();
        disclosure.store = c.store;
        disclosure.scopeLabel = c.scope;
        disclosure.entryCount = c.count;
        EXPECT_EQ(disclosure.actionLine(), c.line);
    }
    // This text is a static member and so the same for each request. It is compared in full, so a
    // change of wording has to be made here as well.
    EXPECT_EQ(DeployedVerificationDisclosure::safetySentence,
              "Quorvane will ask the provider which entry names exist at this destination and "
              "compare them with what it recorded. It lists names only, never values, it changes "
              "nothing, and it is advisory: a delivered credential keeps working whether or not "
              "this check runs.");
}

// Whole objects are compared, so an extra key in the output fails just as a missing one does,
// while the order of the keys does not matter.
TEST(DeployedVerificationDisclosure, EncodesExactlyItsSixStoredFields) {
    const auto disclosure = verification();
    const json encoded = disclosure.toJSON();
    EXPECT_EQ(encoded, json::parse(R"({"store": "github.actions_secret", "scopeLabel": "octo/app",
        "project": "Website", "environment": "Production", "entryCount": 3,
        "requestDigest": ")" + kDigest +
                                   R"("})"));
    EXPECT_EQ(DeployedVerificationDisclosure::fromJSON(encoded), disclosure);
    EXPECT_EQ(std::hash<DeployedVerificationDisclosure>{}(
                  DeployedVerificationDisclosure::fromJSON(encoded)),
              std::hash<DeployedVerificationDisclosure>{}(disclosure));

    // Decoding ignores keys it does not know. The action line is computed from the stored fields,
    // so a text supplied under that name must not affect the result.
    json extra = encoded;
    extra["actionLine"] = "ignored";
    extra["later"] = 1;
    EXPECT_EQ(DeployedVerificationDisclosure::fromJSON(extra), disclosure);

    struct Broken {
        const char* name;
        std::function<void(json&)> change;
    };
    // Each entry spoils one thing in a valid object. The store is matched by its exact encoded
    // text, so neither the enumerator's name nor another letter case is accepted, and a count of
    // 2.5 is refused rather than rounded.
    const std::vector<Broken> broken = {
        {"missing store", [](json& j) { j.erase("store"); }},
        {"missing scopeLabel", [](json& j) { j.erase("scopeLabel"); }},
        {"missing project", [](json& j) { j.erase("project"); }},
        {"missing environment", [](json& j) { j.erase("environment"); }},
        {"missing entryCount", [](json& j) { j.erase("entryCount"); }},
        {"missing requestDigest", [](json& j) { j.erase("requestDigest"); }},
        {"store by case name", [](json& j) { j["store"] = "githubActionsSecret"; }},
        {"store in other case", [](json& j) { j["store"] = "GitHub.actions_secret"; }},
        {"fractional count", [](json& j) { j["entryCount"] = 2.5; }},
        {"count as text", [](json& j) { j["entryCount"] = "3"; }},
        {"null digest", [](json& j) { j["requestDigest"] = nullptr; }},
        {"not an object", [](json& j) { j = json::array(); }},
    };
    for (const auto& b : broken) {
        json changed = encoded;
        b.change(changed);
        // The exception type is part of the check: an error of an unrelated type from the JSON
        // library would fail it.
        EXPECT_THROW(DeployedVerificationDisclosure::fromJSON(changed), DecodingError) << b.name;
    }
}

// Region, tenant and expiry start out empty, so setting one of them tests present against absent,
// whereas the two identifiers change from one value to another.
TEST(ProviderConnectionContext, EveryFieldCounts) {
    ProviderConnectionContext context;
    context.connectionID = UUID::random();
    context.approvedActionID = UUID::random();
    const std::hash<ProviderConnectionContext> hash;
    const ProviderConnectionContext copy = context;
    EXPECT_EQ(copy, context);
    EXPECT_EQ(hash(copy), hash(context));

    const std::vector<std::function<void(ProviderConnectionContext&)>> changes = {
        [](ProviderConnectionContext& c) { c.connectionID = UUID::random(); },
        [](ProviderConnectionContext& c) { c.approvedActionID = UUID::random(); },
        [](ProviderConnectionContext& c) { c.region = "eu"; },
        [](ProviderConnectionContext& c) { c.tenant = "6f9619ff-8b86-d011-b42d-00c04fc964ff"; },
        [](ProviderConnectionContext& c) { c.grantExpiry = Date{}; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        ProviderConnectionContext changed = context;
        changes[i](changed);
        EXPECT_NE(changed, context) << i;
    }
    // A grant's expiry and none differ even at the epoch.
    ProviderConnectionContext withExpiry = context;
    // Both contexts now have an expiry and differ by one second, so the comparison has to look at
    // the time itself and not just at whether there is one.
    withExpiry.grantExpiry = Date{} + std::chrono::seconds(1'800'000'000);
    ProviderConnectionContext laterExpiry = withExpiry;
    *laterExpiry.grantExpiry += std::chrono::seconds(1);
    EXPECT_NE(withExpiry, laterExpiry);
}

}  // namespace approval_details_tests
}  // namespace quorvane
