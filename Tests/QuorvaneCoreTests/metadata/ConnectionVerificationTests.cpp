/*
 * Checks how stored evidence that a credential was verified decides which operations are
 * permitted, and until when. The helpers build a vault item and a ConnectionVerification that
 * agree on credential version and account, so a test can change one thing and see whether the
 * answer turns. Most tests ask ConnectionVerification::permits, passing isReadKind as the lookup
 * for operation kinds. Connection::verificationCountsUntil is then asked about the same evidence,
 * with the connection's state and the contract revision taken into account. The last test covers
 * the JSON form of the evidence.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvaneCore/vault/VaultItem.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvanePlatform/ISODate.hpp"

namespace quorvane {
namespace connection_verification_tests {

using namespace std::chrono_literals;
using nlohmann::json;

// Shared by itemFor and record. The two must carry the same version, or permits would refuse
// before reaching the rule a test is about.
const UUID kVersion = *UUID::parse("B2B2B2B2-0000-4000-8000-000000000002");
// Every time in these tests is an offset from this instant, so kVerifiedAt + 900s is 08:45:00 and
// no test depends on the real clock.
const Date kVerifiedAt = *platform::parseISO8601("2026-09-10T08:30:00Z");

// The read kinds of the operation classes: every verification read of providers in
// table order except the two secret writes, and the five resource reads.
bool isReadKind(Operation operation) {
    // The named cases are decided before the default, which compares by declaration order. The two
    // writes must be named here, because the default would judge them by position alone.
    switch (operation) {
        case Operation::githubActionsSecretPut:
        case Operation::cloudflareWorkerSecretPut:
            return false;
        case Operation::cloudflareDNSRecordList:
        case Operation::cloudflareWorkerScriptList:
        case Operation::cloudflareWorkerSecretNameList:
        case Operation::vercelEnvList:
        case Operation::vercelDomainList:
            return true;
        default:
            // Holds as long as googleCloudListProjects is declared last among the verification
            // reads. A read declared after it counts as no plain read unless it gets a case above,
            // as githubActionsSecretNameList shows in the older-revision test below.
            return operation <= Operation::googleCloudListProjects;
    }
}

// Matches what record() writes in version and account, so the provider is the one thing a caller
// chooses.
VaultItem itemFor(Provider provider) {
    VaultItem item;
    item.provider = provider;
    item.keychainAccount = "account-1";
    item.credentialVersion = kVersion;
    return item;
}

// Leaves providerExpiresAt and the principal fields unset. Tests that need an expiry set it
// afterwards, so by default the freshness window alone limits the time.
ConnectionVerification record(std::string revision, std::set<Operation> capabilities) {
    ConnectionVerification verification;
    verification.credentialVersion = kVersion;
    verification.keychainAccount = "account-1";
    verification.providerContractRevision = std::move(revision);
    verification.verifiedAt = kVerifiedAt;
    verification.scopeStatus = ScopeStatus::capabilityOnly;
    verification.capabilities = std::move(capabilities);
    return verification;
}

TEST(ConnectionVerificationTests, ContractRevisionOfEveryProvider) {
    // Provider slug and the exact revision text expected for it. The text is compared with what
    // stored evidence carries: changing a revision turns existing records into older ones, which
    // then cover less.
    const std::pair<const char*, const char*> rows[] = {
        {"github", "github.user-rate-limit-repos.v2"},
        {"openai", "openai.models.v1"},
        {"cloudflare", "cloudflare.token-verify.v1"},
        {"anthropic", "anthropic.models.v1"},
        {"google-gemini", "google-gemini.models.v1"},
        {"vercel", "vercel.user-projects.v1"},
        {"netlify", "netlify.user-sites.v1"},
        {"supabase", "supabase.organizations-projects.v1"},
        {"neon", "neon.user-projects.v1"},
        {"resend", "resend.domains.v1"},
        {"stripe", "stripe.balance.v1"},
        {"sentry", "sentry.organizations.v1"},
        {"railway", "railway.me-projects.v1"},
        {"render", "render.owners-services-projects.v2"},
        {"clerk", "clerk.instance-domains.v1"},
        {"posthog", "posthog.organizations.v1"},
        {"slack", "slack.team-info.v1"},
        {"discord", "discord.user-guilds.v1"},
        {"sendgrid", "sendgrid.scopes.v1"},
        {"twilio", "twilio.accounts.v1"},
        {"mailgun", "mailgun.domains.v1"},
        {"postmark", "postmark.server.v1"},
        {"xai", "xai.api-key-models.v1"},
        {"mistral", "mistral.models.v1"},
        {"deepseek", "deepseek.models.v1"},
        {"cohere", "cohere.models.v1"},
        {"digitalocean", "digitalocean.account-projects.v1"},
        {"apify", "apify.user-actors.v1"},
        {"gitlab", "gitlab.user-groups.v1"},
        {"make", "make.organizations.v1"},
        {"paddle", "paddle.event-types-products.v1"},
        {"segment", "segment.workspace.v1"},
        {"workos", "workos.organizations.v1"},
        {"bitbucket", "bitbucket.workspaces.v1"},
        {"lemon-squeezy", "lemon-squeezy.stores.v1"},
        {"planetscale", "planetscale.organizations.v1"},
        {"glide", "glide.tables.v2"},
        {"hostinger-horizons", "hostinger-horizons.websites.v1"},
        {"v0", "v0.user-scopes.v1"},
        {"doppler", "doppler.me-projects.v3"},
        {"aws", "aws.sts-get-caller-identity.2011-06-15"},
        {"azure", "azure.graph-organization.v1.0"},
        {"google-cloud", "google-cloud.cloudresourcemanager-projects.v1"},
    };
    // Ties the table to the number of providers, so a provider added without a row fails here
    // instead of going untested.
    ASSERT_EQ(std::size(rows), Provider::caseCount);
    for (const auto& [slug, revision] : rows) {
        auto provider = Provider::from(slug);
        // An assertion rather than an expectation, because the next line dereferences the
        // optional.
        ASSERT_TRUE(provider.has_value()) << slug;
        EXPECT_EQ(ConnectionVerification::contractRevision(*provider), revision) << slug;
    }
}

TEST(ConnectionVerificationTests, FreshnessWindowIsClosedAtBothEnds) {
    // No capabilities are listed, so coverage comes from the current revision and the time alone
    // decides the checks below.
    auto verification = record("github.user-rate-limit-repos.v2", {});
    auto item = itemFor(Provider::github);
    auto permitsAt = [&](Date at, std::optional<Date> freshUntil = std::nullopt) {
        return verification.permits(Operation::githubRateLimit, item, Provider::github, at,
                                    freshUntil, isReadKind);
    };
    EXPECT_TRUE(permitsAt(kVerifiedAt));
    // The end belongs to the window: 900 seconds after verification still passes, and one
    // millisecond more does not, so the age must not be rounded to whole seconds.
    EXPECT_TRUE(permitsAt(kVerifiedAt + 900s));
    EXPECT_FALSE(permitsAt(kVerifiedAt + 900s + 1ms));
    // A time before the verification is refused too, as when the clock has been set back.
    EXPECT_FALSE(permitsAt(kVerifiedAt - 1s));
    // A later ceiling extends the window; an earlier one never shortens it.
    EXPECT_TRUE(permitsAt(kVerifiedAt + 3000s, kVerifiedAt + 3600s));
    // The ceiling is inclusive like the normal end: 3600 seconds passes and 3601 does not.
    EXPECT_TRUE(permitsAt(kVerifiedAt + 3600s, kVerifiedAt + 3600s));
    EXPECT_FALSE(permitsAt(kVerifiedAt + 3601s, kVerifiedAt + 3600s));
    // The window ends at the later of the two limits. With a ceiling of 60 seconds the end stays
    // at 900, so 600 passes and 901 fails.
    EXPECT_TRUE(permitsAt(kVerifiedAt + 600s, kVerifiedAt + 60s));
    EXPECT_FALSE(permitsAt(kVerifiedAt + 901s, kVerifiedAt + 60s));
    // A ceiling moves the end of the window and leaves its start at the verification time.
    EXPECT_FALSE(permitsAt(kVerifiedAt - 1s, kVerifiedAt + 3600s));
    EXPECT_EQ(ConnectionVerification::maxAge, 900s);
}

TEST(ConnectionVerificationTests, EvidenceIsBoundToOneCredential) {
    // Current revision and a time ten seconds into the window, so a refusal below can come from
    // the item alone.
    auto verification = record("github.user-rate-limit-repos.v2", {});
    auto permitsItem = [&](const VaultItem& item) {
        return verification.permits(Operation::githubRateLimit, item, Provider::github,
                                    kVerifiedAt + 10s, std::nullopt, isReadKind);
    };
    EXPECT_TRUE(permitsItem(itemFor(Provider::github)));
    auto noVersion = itemFor(Provider::github);
    // A missing version counts as a mismatch, not as a match with whatever the record holds.
    noVersion.credentialVersion.reset();
    EXPECT_FALSE(permitsItem(noVersion));
    auto newVersion = itemFor(Provider::github);
    // A credential replaced under the same account gets a new version, and evidence gathered for
    // the old one does not carry over.
    newVersion.credentialVersion = UUID::random();
    EXPECT_FALSE(permitsItem(newVersion));
    auto noProvider = itemFor(Provider::github);
    noProvider.provider.reset();
    EXPECT_FALSE(permitsItem(noProvider));
    // Version and account still match here; the item's provider differs from the one asked about.
    EXPECT_FALSE(permitsItem(itemFor(Provider::gitlab)));
    auto otherAccount = itemFor(Provider::github);
    // The same version under another account name is refused, so both have to agree.
    otherAccount.keychainAccount = "account-2";
    EXPECT_FALSE(permitsItem(otherAccount));
}

TEST(ConnectionVerificationTests, ProviderExpiryMustLieAhead) {
    auto verification = record("github.user-rate-limit-repos.v2", {});
    // Well inside the 900 second window, so the provider's expiry is what decides.
    const Date at = kVerifiedAt + 100s;
    // Captures by reference, so each call sees the expiry set just before it.
    auto permits = [&] {
        return verification.permits(Operation::githubRateLimit, itemFor(Provider::github),
                                    Provider::github, at, std::nullopt, isReadKind);
    };
    // An expiry equal to the current time counts as expired. This bound is exclusive, while the
    // end of the freshness window is inclusive.
    verification.providerExpiresAt = at;
    EXPECT_FALSE(permits());
    verification.providerExpiresAt = at + 1s;
    EXPECT_TRUE(permits());
}

// Until when a connection's verification counts is the gate the broker holds a request to,
// and what the window states: the end of the window, or the provider's expiry when it
// comes first, and nothing once it does not count; the connection's own state and the
// contract revision come first.
TEST(ConnectionVerificationTests, AConnectionsVerificationCountsUntilTheGateCloses) {
    Connection connection;
    connection.provider = Provider::github;
    connection.state = ConnectionState::verified;
    connection.verification = record("github.user-rate-limit-repos.v2", {});
    const VaultItem item = itemFor(Provider::github);
    // The answer is this fixed instant, not the time remaining, so it stays the same from the
    // start of the window to its last moment.
    const Date end = kVerifiedAt + 900s;
    EXPECT_EQ(connection.verificationCountsUntil(item, kVerifiedAt), end);
    EXPECT_EQ(connection.verificationCountsUntil(item, kVerifiedAt + 899s), end);
    // At the end itself the answer is still the end; one second later it is empty.
    EXPECT_EQ(connection.verificationCountsUntil(item, end), end);
    EXPECT_FALSE(connection.verificationCountsUntil(item, kVerifiedAt + 901s));
    EXPECT_FALSE(connection.verificationCountsUntil(item, kVerifiedAt - 1s));
    // A grant's later ceiling, and the provider's earlier expiry.
    EXPECT_EQ(connection.verificationCountsUntil(item, kVerifiedAt + 901s, kVerifiedAt + 3600s),
              kVerifiedAt + 3600s);
    // The earlier limit wins: the window ends at 900 seconds and the provider's expiry is at 600,
    // so 600 is returned. At 600 itself the answer is empty, since the expiry must lie ahead.
    connection.verification->providerExpiresAt = kVerifiedAt + 600s;
    EXPECT_EQ(connection.verificationCountsUntil(item, kVerifiedAt + 10s), kVerifiedAt + 600s);
    EXPECT_FALSE(connection.verificationCountsUntil(item, kVerifiedAt + 600s));
    // Cleared so that the checks and the copies below start again from a connection limited by its
    // window alone.
    connection.verification->providerExpiresAt.reset();
    // With an operation: only one the evidence covers.
    EXPECT_TRUE(connection.verificationCountsUntil(item, kVerifiedAt, std::nullopt,
                                                   Operation::githubListRepositories));
    EXPECT_FALSE(connection.verificationCountsUntil(item, kVerifiedAt, std::nullopt,
                                                    Operation::openAIListModels));

    // Each copy differs from the accepted connection in one respect, so each refusal has one
    // cause: an older revision, a failed state, or no verification at all.
    Connection older = connection;
    older.verification->providerContractRevision = "github.user-rate-limit.v1";
    Connection failed = connection;
    failed.state = ConnectionState::failed;
    Connection bare = connection;
    bare.verification.reset();
    for (const Connection* refused : {&older, &failed, &bare}) {
        // No operation is passed, so the refusals do not depend on what the evidence covers.
        EXPECT_FALSE(refused->verificationCountsUntil(item, kVerifiedAt + 1s));
    }
}

TEST(ConnectionVerificationTests, CurrentRevisionCoversEveryOperationOfTheProvider) {
    // With the current revision the empty capability list does not matter: reads and writes of the
    // provider are covered alike, and operations of other providers are not.
    auto verification = record("cloudflare.token-verify.v1", {});
    auto item = itemFor(Provider::cloudflare);
    for (auto operation : Operation::allCases()) {
        EXPECT_EQ(verification.permits(operation, item, Provider::cloudflare, kVerifiedAt,
                                       std::nullopt, isReadKind),
                  operation.provider() == Provider::cloudflare)
            << operation.rawValue();
    }
}

// Under an older revision, a listed read of the provider covers every operation of the
// provider that is not a plain read, while an unlisted plain read stays uncovered.
TEST(ConnectionVerificationTests, OlderRevisionCoversListedReadsAndNonPlainReads) {
    // The table above gives v2 as the current revision for github, so this v1 record has to rely
    // on its listed capabilities.
    auto verification = record("github.user-rate-limit-repos.v1", {Operation::githubRateLimit});
    auto item = itemFor(Provider::github);
    auto covers = [&](Operation operation) {
        return verification.permits(operation, item, Provider::github, kVerifiedAt, std::nullopt,
                                    isReadKind);
    };
    EXPECT_TRUE(covers(Operation::githubRateLimit));
    // A plain read by isReadKind and not listed, so the listed rate limit read does not cover it.
    EXPECT_FALSE(covers(Operation::githubListRepositories));
    // Covered through the listed read githubRateLimit, since isReadKind says that neither this
    // write nor the name listing below is a plain read.
    EXPECT_TRUE(covers(Operation::githubActionsSecretPut));
    EXPECT_TRUE(covers(Operation::githubActionsSecretNameList));
    // Not a plain read either, but it belongs to another provider, so a github read says nothing
    // about it.
    EXPECT_FALSE(covers(Operation::vercelEnvCreate));

    // An older revision with nothing listed covers no operation. The lambda refers to this same
    // record, so it sees the change.
    verification.capabilities.clear();
    for (auto operation : Operation::allCases()) {
        EXPECT_FALSE(covers(operation)) << operation.rawValue();
    }

    // A listed write does not stand in for a read of the provider.
    verification.capabilities = {Operation::githubActionsSecretPut};
    EXPECT_TRUE(covers(Operation::githubActionsSecretPut));
    EXPECT_FALSE(covers(Operation::githubActionsSecretNameList));

    // A listed operation is covered whatever its provider.
    verification.capabilities = {Operation::vercelListProjects};
    EXPECT_TRUE(verification.permits(Operation::vercelListProjects, item, Provider::github,
                                     kVerifiedAt, std::nullopt, isReadKind));

    // Without a kind lookup only listing and the current revision cover.
    verification.capabilities = {Operation::githubRateLimit};
    // The same question with isReadKind was answered yes above. Without the lookup permits cannot
    // tell that the listed operation is a read, so the write stays uncovered.
    EXPECT_FALSE(verification.permits(Operation::githubActionsSecretPut, item, Provider::github,
                                      kVerifiedAt, std::nullopt, nullptr));
}

TEST(ConnectionVerificationTests, JSONRoundTripAndStrictTexts) {
    auto verification = record("github.user-rate-limit-repos.v2",
                               {Operation::githubRateLimit, Operation::githubListRepositories});
    json written = verification.toJSON();
    // Unset optional fields are left out of the object, not written as null.
    for (const char* key : {"providerExpiresAt", "principalID", "principalLabel"}) {
        EXPECT_FALSE(written.contains(key)) << key;
    }
    EXPECT_EQ(written["scopeStatus"], "capabilityOnly");
    EXPECT_EQ(ConnectionVerification::fromJSON(written), verification);

    // One day is 86400 seconds, so the written expiry falls on the next date at the same time of
    // day.
    verification.providerExpiresAt = kVerifiedAt + 86400s;
    verification.principalID = "1234";
    verification.principalLabel = "octo";
    written = verification.toJSON();
    EXPECT_EQ(written["providerExpiresAt"], "2026-09-11T08:30:00Z");
    EXPECT_EQ(ConnectionVerification::fromJSON(written), verification);

    // Capabilities are a set: order and repeats do not matter.
    json reordered = written;
    reordered["capabilities"] = {"github.list_repositories", "github.rate_limit",
                                 "github.rate_limit"};
    EXPECT_EQ(ConnectionVerification::fromJSON(reordered), verification);

    json unknownOperation = written;
    // One unknown name fails the whole record, even beside a valid one; it is not dropped from the
    // set.
    unknownOperation["capabilities"] = {"github.rate_limit", "github.delete_everything"};
    EXPECT_THROW(ConnectionVerification::fromJSON(unknownOperation), DecodingError);
    json unknownStatus = written;
    // The accepted text is "known", so raw values are matched with their letter case.
    unknownStatus["scopeStatus"] = "Known";
    EXPECT_THROW(ConnectionVerification::fromJSON(unknownStatus), DecodingError);
    // The required keys. The three optional ones checked at the start of this test are absent from
    // this list.
    for (const char* key : {"credentialVersion", "keychainAccount", "providerContractRevision",
                            "verifiedAt", "scopeStatus", "capabilities"}) {
        json missing = written;
        missing.erase(key);
        EXPECT_THROW(ConnectionVerification::fromJSON(missing), DecodingError) << key;
    }
    EXPECT_EQ(allScopeStatuses.size(), 3u);
    EXPECT_EQ(scopeStatusFromRawValue("known"), ScopeStatus::known);
}

}  // namespace connection_verification_tests
}  // namespace quorvane
