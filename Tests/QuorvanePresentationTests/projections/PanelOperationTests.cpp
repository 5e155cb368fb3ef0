/*
 * Checks how a provider's operations, its catalog entries and the fixed taxonomy combine into
 * toggle rows, and how the default set, the filter on a chosen set and the verification probe
 * follow the same classification. An entry decides an operation's class where there is one;
 * otherwise the taxonomy does. Most tests therefore pass in small catalogs that describe only some
 * operations, or none, so that both sources are exercised. A final sweep holds the compiled
 * catalog to the same limits on what starts on.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvanePresentation/projections/PanelProjections.hpp"

// The toggles of a connection's allowed operations: what starts on, what can never be
// switched on, and which operation verifies a new connection. A fault here lets an
// agent change something at a provider without the owner having chosen it.
namespace quorvane {
namespace panel_operation_tests {

namespace projection = ProviderOperationProjection;
using Ops = std::set<Operation>;

// The detail is built from the wire name and the resource is always "Thing", so an expected value
// shows whether a text came from an entry or from a fallback.
CatalogOperation entry(Operation operation, std::string label, bool isMutation,
                       CatalogTrustClass trust, bool defaultEnabled) {
    return {operation, std::move(label), "What " + operation.rawValue() + " does.", "Thing",
            isMutation, trust, defaultEnabled};
}

// The id and `implemented` name the same provider, so the row is consistent whichever of them a
// lookup uses.
CatalogProvider providerRow(Provider provider, std::vector<CatalogOperation> entries) {
    CatalogProvider row;
    row.id = provider.rawValue();
    row.name = provider.title();
    row.availability = CatalogAvailability::available;
    row.implemented = provider;
    row.authModes = {"API token"};
    row.operationDetails = std::move(entries);
    return row;
}

// Holds nothing but the given rows, so for other providers a test sees the behaviour without
// entries.
ServiceCatalog catalogOf(std::vector<CatalogProvider> rows) {
    ServiceCatalog catalog;
    catalog.providers = std::move(rows);
    return catalog;
}

// Cloudflare with entries for some operations only: the rest fall back on their fixed
// class.
CatalogProvider partlyDescribedCloudflare() {
    // Describes five of Cloudflare's eight operations. The secret write, the DNS record list and
    // the DNS record update are left out on purpose. Four entries ask to start on, but only the
    // secret name list may, being the one that is neither a mutation nor admin.
    return providerRow(
        Provider::cloudflare,
        {entry(Operation::cloudflareVerifyToken, "Check the token", false,
               CatalogTrustClass::ordinary, false),
         // The catalog may not switch on a mutation or an admin operation by default.
         entry(Operation::cloudflareDNSRecordCreate, "Create a DNS record", true,
               CatalogTrustClass::productionAffecting, true),
         entry(Operation::cloudflareDNSRecordDelete, "Delete a DNS record", true,
               CatalogTrustClass::admin, true),
         entry(Operation::cloudflareWorkerScriptList, "List Worker scripts", false,
               CatalogTrustClass::admin, true),
         entry(Operation::cloudflareWorkerSecretNameList, "List Worker secret names", false,
               CatalogTrustClass::ordinary, true)});
}

// Returns a reference into `rows`, so the vector must outlive it.
const ConnectorOperationRow& rowFor(const std::vector<ConnectorOperationRow>& rows,
                                    Operation operation) {
    for (const ConnectorOperationRow& row : rows) {
        if (row.operation == operation) {
            return row;
        }
    }
    // The ASSERT macros need a function returning void, so a missing row is recorded as a
    // non-fatal failure and the caller carries on.
    ADD_FAILURE() << "no row for " << operation.rawValue();
    // Static, because the returned reference must stay valid after the function ends.
    static const ConnectorOperationRow none;
    return none;
}

TEST(PanelOperationRows, RowsFollowEntriesAndNothingChangingStartsOn) {
    const CatalogProvider cloudflare = partlyDescribedCloudflare();
    const std::vector<ConnectorOperationRow> rows = projection::rows(cloudflare);

    std::vector<Operation> order;
    for (const ConnectorOperationRow& row : rows) {
        order.push_back(row.operation);
    }
    // The rows keep the provider's own order of operations, whatever the order of the catalog
    // entries.
    EXPECT_EQ(order, cloudflare.operations());
    // Operations without an entry get a row too: five described and three undescribed make eight.
    ASSERT_EQ(rows.size(), 8u);

    struct Case {
        Operation operation;
        std::string label;
        std::optional<std::string> resource;
        bool isMutation;
        CatalogTrustClass trust;
        bool defaultAllowed;
        bool isLocked;
    };
    using T = CatalogTrustClass;
    const std::string wire = "cloudflare.dns_record.update";
    // Two rules run through the table. A row is locked exactly when its trust class is admin, even
    // for a read such as the Worker script list. It starts on only if it is an ordinary read that
    // its entry switches on, or one with no entry at all, such as the DNS record list. A missing
    // resource marks the rows built without an entry.
    const std::vector<Case> cases = {
        // A read the catalog leaves off stays off; the row shows the entry's label.
        {Operation::cloudflareVerifyToken, "Check the token", "Thing", false, T::ordinary, false,
         false},
        {Operation::cloudflareWorkerSecretPut, "Deliver Worker secret", std::nullopt, true,
         T::productionAffecting, false, false},
        {Operation::cloudflareDNSRecordList, "cloudflare.dns_record.list", std::nullopt, false,
         T::ordinary, true, false},
        {Operation::cloudflareDNSRecordCreate, "Create a DNS record", "Thing", true,
         T::productionAffecting, false, false},
        // Without an entry an update is a mutation, never on by default.
        {Operation::cloudflareDNSRecordUpdate, wire, std::nullopt, true,
         T::productionAffecting, false, false},
        {Operation::cloudflareDNSRecordDelete, "Delete a DNS record", "Thing", true, T::admin,
         false, true},
        {Operation::cloudflareWorkerScriptList, "List Worker scripts", "Thing", false, T::admin,
         false, true},
        {Operation::cloudflareWorkerSecretNameList, "List Worker secret names", "Thing", false,
         T::ordinary, true, false},
    };
    for (const Case& c : cases) {
        const ConnectorOperationRow& row = rowFor(rows, c.operation);
        // Adds the operation's name to any failure in this pass of the loop.
        SCOPED_TRACE(c.operation.rawValue());
        // A row prefers the entry's label: "Check the token" here, where projection::verbLabel
        // gives the fixed "Verify token" for the same operation.
        EXPECT_EQ(row.verbLabel, c.label);
        EXPECT_EQ(row.resource, c.resource);
        EXPECT_EQ(row.isMutation, c.isMutation);
        EXPECT_EQ(row.trustClass, c.trust);
        EXPECT_EQ(row.defaultAllowed, c.defaultAllowed);
        EXPECT_EQ(row.isLocked, c.isLocked);
        // The chip is not tied to the lock: a production-affecting row shows it and can still be
        // switched on.
        EXPECT_EQ(row.showsTrustChip(), c.trust != T::ordinary);
        EXPECT_EQ(row.lockReason().has_value(), c.isLocked);
        EXPECT_EQ(row.id(), c.operation.rawValue());
    }
    EXPECT_EQ(rowFor(rows, Operation::cloudflareDNSRecordDelete).lockReason(),
              "Admin operations are never allowed by a toggle. Each one takes its own approval "
              "on this computer.");
    EXPECT_EQ(rowFor(rows, Operation::cloudflareDNSRecordList).detail,
              "A read-only provider metadata operation.");
    EXPECT_EQ(rowFor(rows, Operation::cloudflareWorkerSecretPut).detail,
              "Writes a secret to one named Worker script and deploys a new version. Higher "
              "exposure: it needs an exact destination and an explicitly approved source item.");

    // The default set holds the operations whose rows start on, two of the eight here.
    EXPECT_EQ(projection::defaultAllowed(cloudflare),
              (Ops{Operation::cloudflareDNSRecordList, Operation::cloudflareWorkerSecretNameList}));
}

TEST(PanelOperationRows, AllowedSetDropsLockedAndForeignOperations) {
    const CatalogProvider cloudflare = partlyDescribedCloudflare();
    // Six operations go in and two come out. The filter does not refuse mutations as such:
    // creating a DNS record stays because it was chosen, while both admin operations go although
    // one is a read.
    const Ops toggled = {Operation::cloudflareDNSRecordDelete,    // admin: locked
                         Operation::cloudflareWorkerScriptList,   // admin read: locked
                         Operation::cloudflareDNSRecordCreate,    // a chosen mutation stays
                         Operation::cloudflareVerifyToken,
                         Operation::vercelEnvDelete,              // another provider's
                         Operation::githubRateLimit};
    EXPECT_EQ(projection::allowedOperations(cloudflare, toggled),
              (Ops{Operation::cloudflareVerifyToken, Operation::cloudflareDNSRecordCreate}));
    // An empty choice stays empty; the defaults are not put back, so an owner can switch
    // everything off.
    EXPECT_TRUE(projection::allowedOperations(cloudflare, {}).empty());

    // A row without a compiled adapter has nothing to toggle.
    CatalogProvider planned = providerRow(Provider::cloudflare, {});
    // The row keeps its Cloudflare id, so the empty results below come from the missing adapter
    // and not from an unknown provider.
    planned.implemented.reset();
    EXPECT_TRUE(projection::rows(planned).empty());
    EXPECT_TRUE(projection::defaultAllowed(planned).empty());
    EXPECT_TRUE(projection::allowedOperations(planned, toggled).empty());
}

TEST(PanelOperationRows, RowsCompareAndHashOverEveryField) {
    const std::vector<ConnectorOperationRow> rows = projection::rows(partlyDescribedCloudflare());
    const std::hash<ConnectorOperationRow> hash;
    // A copy with one member flipped, so the inequality can come only from defaultAllowed.
    ConnectorOperationRow changed = rows[0];
    EXPECT_EQ(changed, rows[0]);
    EXPECT_EQ(hash(changed), hash(rows[0]));
    changed.defaultAllowed = !changed.defaultAllowed;
    EXPECT_NE(changed, rows[0]);
    EXPECT_NE(rows[0], rows[1]);
}

TEST(PanelOperationTexts, FixedTextsComeFirstThenTheCatalogThenTheWireName) {
    const ServiceCatalog catalog = catalogOf({partlyDescribedCloudflare()});
    // The entry's label is "Check the token", so this result shows that the fixed text wins over
    // the catalog.
    EXPECT_EQ(projection::verbLabel(Operation::cloudflareVerifyToken, catalog), "Verify token");
    EXPECT_EQ(projection::detail(Operation::cloudflareVerifyToken, catalog),
              "Reports whether the saved API token is active, disabled or expired.");
    // With no fixed text for this operation, the entry's label and detail are used.
    EXPECT_EQ(projection::verbLabel(Operation::cloudflareDNSRecordCreate, catalog),
              "Create a DNS record");
    EXPECT_EQ(projection::detail(Operation::cloudflareDNSRecordCreate, catalog),
              "What cloudflare.dns_record.create does.");
    // The catalog has no GitHub row, so the label falls through to the wire name and the detail to
    // the general sentence for reads.
    EXPECT_EQ(projection::verbLabel(Operation::githubRateLimit, catalog), "github.rate_limit");
    EXPECT_EQ(projection::detail(Operation::githubRateLimit, catalog),
              "A read-only provider metadata operation.");
    EXPECT_EQ(projection::verbLabel(Operation::openAIListModels, catalog),
              "List available models");
    EXPECT_EQ(projection::verbLabel(Operation::openAIListModels), "List available models");
}

TEST(PanelOperationTexts, WithoutAnEntryOnlyAReadIsHarmless) {
    const ServiceCatalog empty;
    struct Case {
        Operation operation;
        bool isMutation;
        CatalogTrustClass trust;
    };
    // Some expected classes are read from the taxonomy by way of their raw text, which also
    // requires both enums to spell a class alike: value() throws if the catalog's enum does not
    // know the text. The Cloudflare secret write is spelled out, so its class is pinned directly.
    const std::vector<Case> cases = {
        {Operation::githubRateLimit, false, CatalogTrustClass::ordinary},
        {Operation::cloudflareWorkerSecretPut, true, CatalogTrustClass::productionAffecting},
        {Operation::githubActionsSecretPut, true,
         catalogTrustClassFromRawValue(rawValue(Operation(Operation::githubActionsSecretPut)
                                                    .taxonomy()
                                                    .trust))
             .value()},
        {Operation::cloudflareDNSRecordDelete, true,
         catalogTrustClassFromRawValue(
             rawValue(Operation(Operation::cloudflareDNSRecordDelete).taxonomy().trust))
             .value()},
        {Operation::vercelProjectCreate, true,
         catalogTrustClassFromRawValue(
             rawValue(Operation(Operation::vercelProjectCreate).taxonomy().trust))
             .value()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation.rawValue());
        EXPECT_EQ(projection::isMutation(c.operation, empty), c.isMutation);
        EXPECT_EQ(projection::trustClass(c.operation, empty), c.trust);
        // Nor is anything but a read described as harmless.
        EXPECT_EQ(projection::detail(c.operation, empty) ==
                      "A read-only provider metadata operation.",
                  !c.isMutation);
    }
    EXPECT_EQ(projection::detail(Operation::vercelProjectCreate, empty),
              "An operation that changes something at the provider.");
    // An entry's word wins over the fixed class.
    const ServiceCatalog catalog = catalogOf({partlyDescribedCloudflare()});
    // The entry makes this read an admin operation. The class matters beyond display, since it is
    // what locks the row.
    EXPECT_EQ(projection::trustClass(Operation::cloudflareWorkerScriptList, catalog),
              CatalogTrustClass::admin);
    EXPECT_TRUE(projection::isMutation(Operation::cloudflareDNSRecordCreate, catalog));
}

TEST(PanelOperationProbe, TheProbeIsTheFirstOperationThatChangesNothing) {
    // No catalog row: the fixed class decides.
    const ServiceCatalog empty;
    // With no entries the choice rests on the taxonomy and on the order of the provider's
    // operations.
    EXPECT_EQ(projection::verificationProbe(Provider::cloudflare, empty),
              Operation::cloudflareVerifyToken);
    EXPECT_EQ(projection::verificationProbe(Provider::vercel, empty),
              Operation::vercelListProjects);

    // The catalog calls Vercel's first read a mutation: the project create that follows
    // it has no entry and must not be taken for a harmless read.
    const ServiceCatalog firstReadMarked = catalogOf({providerRow(
        Provider::vercel, {entry(Operation::vercelListProjects, "List projects", true,
                                 CatalogTrustClass::ordinary, false)})});
    // The search passes the project list because its entry says mutation, passes the project
    // create because the taxonomy does, and stops at the variable list, an undescribed read.
    EXPECT_EQ(projection::verificationProbe(Provider::vercel, firstReadMarked),
              Operation::vercelEnvList);

    // Every read marked a mutation and the rest undescribed: nothing is safe to probe.
    const ServiceCatalog allMarked = catalogOf({providerRow(
        Provider::vercel,
        {entry(Operation::vercelListProjects, "List projects", true, CatalogTrustClass::ordinary,
               false),
         entry(Operation::vercelEnvList, "List variables", true, CatalogTrustClass::ordinary,
               false),
         entry(Operation::vercelDomainList, "List domains", true, CatalogTrustClass::ordinary,
               false)})});
    // Having no probe is a valid answer that callers must handle; a mutation is never offered in
    // its place.
    EXPECT_EQ(projection::verificationProbe(Provider::vercel, allMarked), std::nullopt);

    // An entry saying an operation changes nothing is believed.
    const ServiceCatalog partly = catalogOf({partlyDescribedCloudflare()});
    // The entry leaves this operation off by default, which does not rule it out as the probe:
    // only whether it changes something counts.
    EXPECT_EQ(projection::verificationProbe(Provider::cloudflare, partly),
              Operation::cloudflareVerifyToken);

    // The compiled catalog: GitHub is verified by a read, never by the secret write.
    const std::optional<Operation> github = projection::verificationProbe(Provider::github);
    // Ends the test if there is no probe, as the next line dereferences it.
    ASSERT_TRUE(github);
    // Checks the kind rather than a named operation, so the catalog may change which read comes
    // first.
    EXPECT_EQ(github->taxonomy().kind, OperationKind::read);
}

TEST(PanelOperationProbe, UnexercisedReadsAreThePlainReadsNotAttested) {
    using List = std::vector<Operation>;
    // With nothing attested, the full list comes back; the comparison fixes its order too.
    EXPECT_EQ(projection::unexercisedReads(Provider::github, {}),
              (List{Operation::githubListRepositories, Operation::githubRateLimit}));
    EXPECT_EQ(projection::unexercisedReads(Provider::render, {}),
              (List{Operation::renderListProjects, Operation::renderListServices}));
    EXPECT_EQ(projection::unexercisedReads(Provider::cloudflare, {}),
              (List{Operation::cloudflareVerifyToken}));
    EXPECT_EQ(projection::unexercisedReads(Provider::vercel, {}),
              (List{Operation::vercelListProjects}));
    // The attested OpenAI operation has no effect on GitHub's list; only the rate limit read is
    // taken out.
    EXPECT_EQ(projection::unexercisedReads(Provider::github, {Operation::githubRateLimit,
                                                              Operation::openAIListModels}),
              (List{Operation::githubListRepositories}));
    // Once every plain read is attested, nothing is left to report.
    EXPECT_TRUE(projection::unexercisedReads(
                    Provider::github,
                    {Operation::githubRateLimit, Operation::githubListRepositories})
                    .empty());
}

TEST(PanelOperationRows, TheCompiledCatalogStartsNoMutationOrAdminOperationOn) {
    // Runs over whatever the compiled catalog holds, so new providers and entries are covered
    // without a change here.
    for (const CatalogProvider& provider : ServiceCatalog::current().providers) {
        for (const ConnectorOperationRow& row : projection::rows(provider)) {
            SCOPED_TRACE(row.operation.rawValue());
            // Checked in one direction only: an entry may mark a read as a mutation, but must not
            // present a writing operation as a read.
            if (row.operation.taxonomy().kind != OperationKind::read) {
                EXPECT_TRUE(row.isMutation);
            }
            // Takes the row's own values, after entry and taxonomy are combined, so an entry that
            // asks for such an operation to start on must already have been overruled.
            if (row.isMutation || row.trustClass == CatalogTrustClass::admin) {
                EXPECT_FALSE(row.defaultAllowed);
            }
            EXPECT_EQ(row.isLocked, row.trustClass == CatalogTrustClass::admin);
        }
    }
}

}  // namespace panel_operation_tests
}  // namespace quorvane
