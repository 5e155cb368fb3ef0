/*
 * Checks the projections that turn stored provisioning records into the text and flags a card or
 * row shows. The ProvisioningProjection tests build a Document, add requests and resources to its
 * metadata, adjust or remove records, and only then project. The current time is passed in as
 * at(0), so expiry and countdowns never depend on the real clock. The ProvisionedResourceRow tests
 * need no Document: they fill in one resource and wrap it with an optional vault item label.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "QuorvaneCore/vault/VaultItem.hpp"
#include "QuorvanePlatform/LocalDates.hpp"
#include "QuorvanePresentation/projections/ProvisioningProjections.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using Step = PendingProvisioning::Step;

// Times are offsets in seconds from one fixed instant, 08:00 UTC on January 15, 2027. Negative
// values lie in the past, so at(-60) is 07:59 that day.
Date at(std::int64_t seconds) { return Date{} + std::chrono::seconds{1'800'000'000 + seconds}; }

// The parse result is dereferenced unchecked, so the text must be a well-formed UUID.
UUID uuid(const char* text) { return *UUID::parse(text); }

// Expected dates go through the platform formatter, so they follow the locale and time zone of the
// run instead of being spelled out.
std::string shown(Date date) { return platform::localMediumDateShortTime(date); }

// A project "Shop" with a production environment, a Cloudflare connection verified as
// "ops@example.com" and two vault items.
struct Document {
    // Tests edit this directly after construction, and must do so before they build the projection
    // they check.
    QuorvaneMetadata metadata;
    // These ids are initialized before the constructor body runs, which uses them to link the
    // records to each other.
    UUID project = uuid("10000000-0000-4000-8000-000000000001");
    UUID production = uuid("20000000-0000-4000-8000-000000000001");
    UUID staging = uuid("20000000-0000-4000-8000-000000000002");
    UUID connection = uuid("30000000-0000-4000-8000-000000000001");
    UUID itemA = uuid("40000000-0000-4000-8000-00000000000A");
    UUID itemB = uuid("40000000-0000-4000-8000-00000000000B");

    Document() {
        Project shop;
        shop.id = project;
        shop.name = "Shop";
        metadata.projects.push_back(shop);
        // Production must stay the first environment: a later test reaches it as environments[0]
        // to move it to another project.
        metadata.environments.push_back(Environment(production, project, "Production",
                                                    EnvironmentKind::cloud, std::nullopt,
                                                    EnvironmentSensitivity::production, at(-900)));
        // A second environment of the same project, so a resource can match on project and still
        // belong elsewhere.
        metadata.environments.push_back(Environment(staging, project, "Staging",
                                                    EnvironmentKind::cloud, std::nullopt,
                                                    EnvironmentSensitivity::staging, at(-900)));
        Connection cloudflare;
        cloudflare.id = connection;
        cloudflare.provider = Provider::cloudflare;
        cloudflare.label = "Cloudflare ops";
        ConnectionVerification verification;
        verification.principalLabel = "ops@example.com";
        cloudflare.verification = verification;
        metadata.connections.push_back(cloudflare);
        for (const auto& [id, label] : {std::pair{itemA, "Token A"}, std::pair{itemB, "Token B"}}) {
            VaultItem item;
            item.id = id;
            item.label = label;
            item.createdAt = at(-600);
            metadata.vaultItems.push_back(item);
        }
    }

    // Adds a request against the production environment, created 60 seconds before at(0). The
    // returned reference lets a test override a field, but it points into a vector: another call
    // may reallocate and leave it dangling, so use it before adding the next request.
    PendingProvisioning& request(const char* id, Step step, Date expiresAt,
                                 std::vector<UUID> choices = {}) {
        metadata.pendingProvisionings.emplace_back(
            uuid(id), project, production, Provider::cloudflare,
            ProvisioningCapability::cloudflareDNSEdit, connection, step, std::move(choices),
            at(-60), expiresAt);
        return metadata.pendingProvisionings.back();
    }

    // Records a resource created from a vault item in the given environment. Passing std::nullopt
    // for revokedAt leaves it live. The id is random because no test looks a resource up by it.
    void minted(const UUID& item, const UUID& environment, std::optional<Date> revokedAt) {
        ProvisionedResource resource;
        resource.id = UUID::random();
        resource.vaultItemID = item;
        resource.projectID = project;
        resource.environmentID = environment;
        resource.createdAt = at(-600);
        resource.revokedAt = revokedAt;
        metadata.provisionedResources.push_back(resource);
    }
};

// Seven requests go in and four come out. The first character of each id is unique, so it is
// enough to name a card in the expected order.
TEST(ProvisioningProjection, KeepsOpenRequestsSoonestFirstWithIdTiesAndCounts) {
    Document doc;
    EXPECT_TRUE(ProvisioningProjection(doc.metadata, at(0)).open.empty());

    // B is added before A with the same expiry, so insertion order alone would give the wrong
    // result.
    doc.request("B0000000-0000-4000-8000-000000000001", Step::resourceSelection, at(300));
    doc.request("A0000000-0000-4000-8000-000000000001", Step::creationAuthorization, at(300));
    doc.request("C0000000-0000-4000-8000-000000000001", Step::resourceSelection, at(100));
    doc.request("D0000000-0000-4000-8000-000000000001", Step::resourceSelection, at(0));  // lapses now
    // E and F have the longest time left, so only their resolution can keep them out of the open
    // list.
    doc.request("E0000000-0000-4000-8000-000000000001", Step::resourceSelection, at(500))
        .resolution = PendingProvisioning::Resolution::denied();
    doc.request("F0000000-0000-4000-8000-000000000001", Step::creationAuthorization, at(500))
        .resolution = PendingProvisioning::Resolution::failed("provider refused");
    // This request names a project with no record in the document. It still counts when no project
    // filter is given.
    auto& other = doc.request("90000000-0000-4000-8000-000000000001", Step::creationAuthorization,
                              at(200));
    other.projectID = uuid("10000000-0000-4000-8000-000000000002");

    const ProvisioningProjection all(doc.metadata, at(0));
    std::vector<std::string> order;
    for (const auto& card : all.open) {
        order.push_back(card.id.toString().substr(0, 1));
    }
    // C expires at 100 and 9 at 200; A and B tie at 300 and fall back to id order. D is dropped
    // because an expiry equal to the current time is already past.
    EXPECT_EQ(order, (std::vector<std::string>{"C", "9", "A", "B"}));
    EXPECT_EQ(all.openCount(), 4u);
    // The selections are C and B; the creations are 9 and A.
    EXPECT_EQ(all.selectionCount(), 2u);
    EXPECT_EQ(all.creationCount(), 2u);

    // The third argument keeps one project's requests. It drops 9, leaving C, A and B, of which
    // only A is a creation.
    const ProvisioningProjection mine(doc.metadata, at(0), doc.project);
    EXPECT_EQ(mine.openCount(), 3u);
    EXPECT_EQ(mine.creationCount(), 1u);
}

// Remaining time is cut down to whole seconds, so 59,999 ms reads as 59s. With 400 ms left the
// request is still open, but its zero seconds read as "Expiring now". Minutes never roll over into
// hours: 3605 seconds is 60 times 60 plus 5, giving "60m 05s", with the seconds padded to two
// digits.
TEST(ProvisioningProjection, CountdownLabels) {
    const struct {
        std::chrono::milliseconds left;
        std::int64_t seconds;
        const char* label;
    } cases[] = {
        {400ms, 0, "Expiring now"},        {1000ms, 1, "Expires in 1s"},
        {59'999ms, 59, "Expires in 59s"},  {60'000ms, 60, "Expires in 1m 00s"},
        {3'605'000ms, 3605, "Expires in 60m 05s"},
    };
    for (const auto& c : cases) {
        Document doc;
        doc.request("A0000000-0000-4000-8000-000000000001", Step::resourceSelection,
                    at(0) + c.left);
        const ProvisioningProjection projection(doc.metadata, at(0));
        // Stops the test before open[0] is read from an empty list.
        ASSERT_EQ(projection.openCount(), 1u) << c.label;
        EXPECT_EQ(projection.open[0].remainingSeconds, c.seconds) << c.label;
        EXPECT_EQ(projection.open[0].remainingLabel(), c.label);
    }
}

TEST(ProvisioningProjection, CardWordsBothStepsAndStaysResolvable) {
    Document doc;
    // The creation expires first, which is why it is open[0] below and the selection open[1].
    doc.request("A0000000-0000-4000-8000-000000000001", Step::creationAuthorization, at(600));
    doc.request("B0000000-0000-4000-8000-000000000001", Step::resourceSelection, at(700));
    const ProvisioningProjection projection(doc.metadata, at(0));
    ASSERT_EQ(projection.openCount(), 2u);

    const ProvisioningRequestCard& creation = projection.open[0];
    EXPECT_TRUE(creation.isResolvable());
    EXPECT_FALSE(creation.unavailableReason());
    EXPECT_TRUE(creation.isProduction);
    EXPECT_EQ(creation.connectionLabel, "Cloudflare ops");
    EXPECT_EQ(creation.verifiedPrincipal, "ops@example.com");
    EXPECT_EQ(creation.stepTitle(), "Authorize creating a new Cloudflare API token");
    EXPECT_EQ(creation.stepDetail(),
              "An MCP client asked to give Shop / Production the ability to edit dns records, "
              "and no usable resource exists here yet. Approving creates one new Cloudflare API "
              "token under the Zone DNS Edit for one zone template and binds it to this "
              "environment for: Verify token.");
    // Checked twice: against the formatter, then against literal text, which has a narrow no-break
    // space before AM.
    EXPECT_EQ(creation.requestedLabel(), "Requested " + shown(at(-60)));
    // The locale's abbreviated date and short time, as this binary's en_US and UTC read it.
    EXPECT_EQ(creation.requestedLabel(), "Requested Jan 15, 2027, 7:59\u202fAM");

    const ProvisioningRequestCard& selection = projection.open[1];
    EXPECT_EQ(selection.stepTitle(), "Pick an existing Cloudflare resource");
    EXPECT_EQ(selection.stepDetail(),
              "An MCP client asked to give Shop / Production the ability to edit dns records. "
              "Selecting one of these binds that existing vault item to this environment for: "
              "Verify token. It creates no new credential and moves no value anywhere.");

    // Changing the capability on a copy changes both the wording and the template, so the card
    // works these out when asked and does not store them when projected.
    ProvisioningRequestCard workers = selection;
    workers.capability = ProvisioningCapability::cloudflareWorkersDeploy;
    EXPECT_NE(workers.stepDetail().find("the ability to deploy workers scripts."),
              std::string::npos);
    EXPECT_EQ(workers.policyTemplate().id, "cloudflare.workers_scripts_edit.account.v1");
}

// A request whose records are gone stays listed, because the owner must still be able to deny it.
// Any one missing record is enough to make it unresolvable.
TEST(ProvisioningProjection, MissingRecordsLeaveAnUnresolvableCard) {
    const char* reason =
        "The project, environment or connection this request named is no longer available, so "
        "it can only be denied. The agent is told to start over.";
    {
        Document doc;
        doc.request("A0000000-0000-4000-8000-000000000001", Step::resourceSelection, at(60));
        // The environment record remains, so its name still shows: it is matched by ids and does
        // not need the project's own record.
        doc.metadata.projects.clear();
        // The card is copied because the projection is a temporary that ends with this statement;
        // a reference into it would dangle. If no card is open, at(0) throws.
        const auto card = ProvisioningProjection(doc.metadata, at(0)).open.at(0);
        EXPECT_EQ(card.projectName, "(removed project)");
        EXPECT_EQ(card.environmentName, "Production");
        EXPECT_FALSE(card.isResolvable());
        EXPECT_EQ(card.unavailableReason(), reason);
    }
    {
        // An environment of another project does not count.
        Document doc;
        doc.request("A0000000-0000-4000-8000-000000000001", Step::resourceSelection, at(60));
        // The environment's id still matches the request, but its project does not. The card then
        // also loses the production flag, although the record itself is still marked production.
        doc.metadata.environments[0].projectID = uuid("10000000-0000-4000-8000-000000000009");
        const auto card = ProvisioningProjection(doc.metadata, at(0)).open.at(0);
        EXPECT_EQ(card.environmentName, "(removed environment)");
        EXPECT_FALSE(card.isProduction);
        EXPECT_EQ(card.unavailableReason(), reason);
    }
    {
        Document doc;
        doc.request("A0000000-0000-4000-8000-000000000001", Step::resourceSelection, at(60));
        doc.metadata.connections.clear();
        const auto card = ProvisioningProjection(doc.metadata, at(0)).open.at(0);
        // A missing connection leaves these two empty, where a missing project or environment gets
        // placeholder text.
        EXPECT_FALSE(card.connectionLabel);
        EXPECT_FALSE(card.verifiedPrincipal);
        EXPECT_EQ(card.projectName, "Shop");
        EXPECT_FALSE(card.isResolvable());
    }
}

TEST(ProvisioningProjection, ChoicesKeepOrderDropMissingAndMarkLiveTokensHere) {
    Document doc;
    // Well formed, but matches no vault item in the document.
    const UUID gone = uuid("40000000-0000-4000-8000-0000000000FF");
    // B comes before A here, the reverse of the vault's order, so the result shows that choices
    // follow the request. The unknown id between them is dropped without leaving a gap.
    doc.request("A0000000-0000-4000-8000-000000000001", Step::resourceSelection, at(60),
                {doc.itemB, gone, doc.itemA});
    doc.minted(doc.itemA, doc.production, std::nullopt);
    // Neither a token of another environment nor a revoked one counts.
    doc.minted(doc.itemB, doc.staging, std::nullopt);
    // B now has two near misses: a live resource in staging and a revoked one in production. A
    // choice counts as provisioned here only when a single resource is both in this environment
    // and unrevoked.
    doc.minted(doc.itemB, doc.production, at(-10));

    const auto card = ProvisioningProjection(doc.metadata, at(0)).open.at(0);
    ASSERT_EQ(card.choices.size(), 2u);
    EXPECT_EQ(card.choices[0].id, doc.itemB);
    EXPECT_EQ(card.choices[0].label, "Token B");
    EXPECT_FALSE(card.choices[0].isProvisionedHere);
    EXPECT_EQ(card.choices[0].detail,
              "Already authorized as a runtime source in this environment. Selecting it adds a "
              "binding; it moves no value.");
    EXPECT_EQ(card.choices[1].id, doc.itemA);
    EXPECT_TRUE(card.choices[1].isProvisionedHere);
    EXPECT_EQ(card.choices[1].detail, "Created here by Quorvane on " + shown(at(-600)) +
                                          ". Its value has never left the encrypted local "
                                          "keychain.");
}

TEST(ProvisionedResourceRow, FourStatesAndTheirCustody) {
    ProvisionedResource resource;
    resource.id = UUID::random();
    resource.providerResourceID = "tok_123";
    resource.capability = ProvisioningCapability::cloudflareDNSEdit;
    resource.templateID = "cloudflare.dns_edit.zone.v1";
    resource.createdAt = at(-600);
    const char* longNote =
        "The token is revoked at the provider, but its protected value could not be deleted "
        "from this computer. Delete the protected vault item to remove it.";

    // The three dates decide the state. A revocation outranks an earlier failed attempt, so the
    // third case reads as revoked despite its failure at -5. A failure alone leaves the resource
    // live and still revocable. Once revoked, the swept date decides which custody note appears;
    // before that there is none.
    const struct {
        const char* state;
        std::optional<Date> revoked, failed, swept;
        std::string status;
        bool canRevoke;
        std::optional<std::string> note;
    } cases[] = {
        {"live", {}, {}, {}, "Live", true, std::nullopt},
        {"revocation failed", {}, at(-5), {}, "Revocation failed \u2014 may still be live", true,
         std::nullopt},
        {"revoked, swept", at(-3), at(-5), at(-2), "Revoked " + shown(at(-3)), false,
         "Its protected value was deleted from this computer."},
        {"revoked, value left", at(-3), {}, {}, "Revoked \u2014 the local value could not be deleted",
         false, longNote},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh copy, so dates set by one do not carry over to the next.
        ProvisionedResource r = resource;
        r.revokedAt = c.revoked;
        r.revocationFailedAt = c.failed;
        r.valueSweptAt = c.swept;
        const ProvisionedResourceRow row(r, std::string{"Shop DNS token"});
        EXPECT_EQ(row.statusLabel(), c.status) << c.state;
        // One expected value serves both checks: in these four states a resource can be revoked
        // exactly when it is live.
        EXPECT_EQ(row.canRevoke(), c.canRevoke) << c.state;
        EXPECT_EQ(row.isLive(), c.canRevoke) << c.state;
        EXPECT_EQ(row.custodyNote(), c.note) << c.state;
    }

    // The base resource has none of the three dates set, so this row is in the live state.
    const ProvisionedResourceRow row(resource, std::string{"Shop DNS token"});
    EXPECT_EQ(row.label, "Shop DNS token");
    EXPECT_EQ(row.kindTitle(), "API token");
    EXPECT_EQ(row.providerTitle(), "Cloudflare");
    EXPECT_EQ(row.templateDisplayName, "Zone DNS Edit for one zone");
    ASSERT_TRUE(row.templateEffect);
    EXPECT_EQ(row.detail(), "API token tok_123 \u00B7 Zone DNS Edit for one zone \u00B7 created " +
                                shown(at(-600)));
}

TEST(ProvisionedResourceRow, MissingVaultItemAndTemplateGetPlaceholders) {
    ProvisionedResource resource;
    resource.id = UUID::random();
    resource.providerResourceID = "tok_9";
    // An id no known template has. The placeholder repeats it so the row can still be traced, and
    // the effect stays empty.
    resource.templateID = "cloudflare.retired.v0";
    const ProvisionedResourceRow row(resource, std::nullopt);
    EXPECT_EQ(row.label, "(removed vault item)");
    EXPECT_EQ(row.templateDisplayName, "Unknown template (cloudflare.retired.v0)");
    EXPECT_FALSE(row.templateEffect);
}

}  // namespace
}  // namespace quorvane
