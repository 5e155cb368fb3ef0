/*
 * Exercises ProvisioningPolicy on in-memory documents with a fixed clock: which decision decide()
 * reaches, which choices a pending row offers and which pending rows purge() drops. The decision
 * table gives each case a fresh document, applies the set-up, then works out the expected decision
 * from the finished document. Its cases follow the path of a decision: find usable connections,
 * look for a covering binding on them, collect candidate items, and fall back to authorizing a
 * creation on the first usable connection.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/provisioning/ProvisioningPolicy.hpp"
#include "QuorvaneCoreTests/provisioning/ProvisioningFixtures.hpp"

namespace quorvane {
namespace provisioning_policy_tests {

using Decision = ProvisioningPolicy::Decision;
using provisioningtest::fixedID;
using provisioningtest::kNow;
using provisioningtest::ProvisioningDocument;

// One text answers an unknown project, an unknown environment and a mismatched pair alike, so the
// refusal does not say which of them applied.
const std::string kInvalid =
    "That project and environment do not exist, or the environment is not in that project.";
// A binding holding just this operation counts as covering, both for the default DNS capability
// and for the Workers one used further down.
const std::set<Operation> kVerify = {Operation::cloudflareVerifyToken};

// Asks with the fixture's own matching project and environment, so a test that uses this helper
// never runs into the invalidInput refusal.
Decision decide(const ProvisioningDocument& records,
                ProvisioningCapability capability = ProvisioningCapability::cloudflareDNSEdit) {
    return ProvisioningPolicy::decide(records.projectID, records.environmentID,
                                      Provider::cloudflare, capability, records.document, kNow);
}

TEST(ProvisioningPolicyTests, ProjectAndEnvironmentMustFit) {
    ProvisioningDocument records;
    records.addConnection(1);
    UUID otherProject = fixedID(0x03);
    records.document.projects.push_back({otherProject, "Other", std::nullopt, kNow});
    QuorvaneMetadata before = records.document;
    struct Case {
        UUID project;
        UUID environment;
    };
    // The pairs are an unknown project, an unknown environment, and a project that exists but does
    // not own the environment. The last one shows that looking up both IDs separately is not
    // enough.
    for (const auto& testCase : std::vector<Case>{{fixedID(0x0F), records.environmentID},
                                                  {records.projectID, fixedID(0x0F)},
                                                  {otherProject, records.environmentID}}) {
        try {
            ProvisioningPolicy::decide(testCase.project, testCase.environment, Provider::cloudflare,
                                       ProvisioningCapability::cloudflareDNSEdit, records.document,
                                       kNow);
            // ADD_FAILURE records the failure and, by default, lets the loop go on to the next
            // pair. An exception other than QuorvaneError is not caught here and fails the test.
            ADD_FAILURE() << "expected a refusal";
        } catch (const QuorvaneError& error) {
            EXPECT_EQ(error.kind(), QuorvaneError::Kind::invalidInput);
            EXPECT_EQ(error.errorDescription(), kInvalid);
        }
    }
    EXPECT_EQ(records.document, before);
}

TEST(ProvisioningPolicyTests, DecisionsByTable) {
    // The expectation is a function, not a value, because a bound decision carries a binding that
    // exists only after setUp has run.
    struct Case {
        const char* name;
        std::function<void(ProvisioningDocument&)> setUp;
        std::function<Decision(ProvisioningDocument&)> expected;
    };
    // The fixtures number their records the same way: addConnection(1) yields c1, addBinding(2,
    // ...) yields b2 and addItem(3, ...) yields i3. Changing the prefixes here without the
    // fixtures would break the expected values.
    const UUID c1 = fixedID(0x20, 1);
    const UUID c2 = fixedID(0x20, 2);
    const UUID b1 = fixedID(0x30, 1);
    const UUID b2 = fixedID(0x30, 2);
    const UUID i1 = fixedID(0x10, 1);
    const UUID i2 = fixedID(0x10, 2);
    const UUID i3 = fixedID(0x10, 3);
    auto creation = [c1](ProvisioningDocument&) { return Decision::creationAuthorization(c1); };
    auto connectionRequired = [](ProvisioningDocument&) {
        return Decision::connectionRequired(Provider::cloudflare);
    };
    // The ID is captured by value because the returned lambda runs long after this call has ended.
    auto boundTo = [](UUID bindingID) {
        return [bindingID](ProvisioningDocument& records) {
            for (const auto& binding : records.document.bindings) {
                if (binding.id == bindingID) {
                    return Decision::bound(binding);
                }
            }
            // Reached only if a case names a binding that its set-up did not add. The exception
            // then fails the test instead of comparing against a made-up decision.
            throw std::logic_error("no binding");
        };
    };
    const std::vector<Case> cases = {
        {"no connection at all", [](ProvisioningDocument&) {}, connectionRequired},
        {"only another provider's connection",
         [](ProvisioningDocument& r) { r.addConnection(1, Provider::github); }, connectionRequired},
        {"unverified and failed connections, even with a covering binding",
         [&](ProvisioningDocument& r) {
             // Connections are filtered by state before bindings are considered, so the binding on
             // c1, which does cover the verify operation, cannot rescue it.
             r.addConnection(1, Provider::cloudflare, ConnectionState::unverified);
             r.addConnection(2, Provider::cloudflare, ConnectionState::failed);
             r.addBinding(1, c1, kVerify);
         },
         connectionRequired},
        {"connection item reserved for deletion",
         [&](ProvisioningDocument& r) { r.reserve(r.connection(r.addConnection(1)).vaultItemID); },
         connectionRequired},
        {"connection item without a provider",
         [&](ProvisioningDocument& r) {
             // The connection itself is verified for Cloudflare, but the item that holds its
             // credential must name the same provider too. An unset provider fails that test just
             // as a different one does in the next case.
             r.item(r.connection(r.addConnection(1)).vaultItemID).provider.reset();
         },
         connectionRequired},
        {"connection item of another provider",
         [&](ProvisioningDocument& r) {
             r.item(r.connection(r.addConnection(1)).vaultItemID).provider = Provider::github;
         },
         connectionRequired},
        {"connection item gone",
         [&](ProvisioningDocument& r) { r.connection(r.addConnection(1)).vaultItemID = i3; },
         connectionRequired},
        {"verification absent",
         [&](ProvisioningDocument& r) { r.connection(r.addConnection(1)).verification.reset(); },
         connectionRequired},
        {"verification expires exactly now",
         [&](ProvisioningDocument& r) {
             // The expiry instant itself is already too late: a verification counts only while its
             // expiry is strictly after now. The next case moves it by one second and the same
             // connection becomes usable.
             r.addConnection(1, Provider::cloudflare, ConnectionState::verified, kNow);
         },
         connectionRequired},
        {"verification expires one second later",
         [&](ProvisioningDocument& r) {
             r.addConnection(1, Provider::cloudflare, ConnectionState::verified,
                             kNow + std::chrono::seconds(1));
         },
         creation},
        {"covering binding",
         [&](ProvisioningDocument& r) {
             r.addConnection(1);
             r.addBinding(1, c1, kVerify);
         },
         boundTo(b1)},
        {"binding lacking token verification goes on to the candidates",
         [&](ProvisioningDocument& r) {
             // The binding matches in environment and connection but allows only record listing,
             // so it is ignored. With no candidate items either, the result is a creation on c1.
             r.addConnection(1);
             r.addBinding(1, c1, {Operation::cloudflareDNSRecordList});
         },
         creation},
        {"binding of another environment or on an unusable connection",
         [&](ProvisioningDocument& r) {
             // Each binding fails for one reason: the first belongs to another environment, the
             // second sits on c2, which is unverified. Only c1 remains usable, and it has no
             // binding of its own.
             r.addConnection(1);
             r.addConnection(2, Provider::cloudflare, ConnectionState::unverified);
             r.addBinding(1, c1, kVerify, fixedID(0x02, 9));
             r.addBinding(2, c2, kVerify);
         },
         creation},
        {"covering binding on the second usable connection",
         [&](ProvisioningDocument& r) {
             // Bindings are searched across the usable connections before any fallback. Stopping
             // at c1, which has none, would wrongly give a creation instead of b2.
             r.addConnection(1);
             r.addConnection(2);
             r.addBinding(2, c2, kVerify);
         },
         boundTo(b2)},
        {"two usable connections and a candidate: the first connection",
         [&](ProvisioningDocument& r) {
             // With no covering binding, the first usable connection is taken and c2 plays no
             // part, while the sourced item i1 becomes the single choice.
             r.addConnection(1);
             r.addConnection(2);
             r.addSourceAuthorization(1, r.addItem(1, "Scoped"));
         },
         [&](ProvisioningDocument&) { return Decision::resourceSelection(c1, {i1}); }},
        {"runtime sources need the provider on the item",
         [&](ProvisioningDocument& r) {
             // Being a runtime source is not enough: one item names no provider and the other
             // names GitHub, so neither is a candidate for a Cloudflare request.
             r.addConnection(1);
             r.addSourceAuthorization(1, r.addItem(1, "No provider", std::nullopt));
             r.addSourceAuthorization(2, r.addItem(2, "GitHub", Provider::github));
         },
         creation},
        {"a connection's credential is never a candidate, whatever its provider",
         [&](ProvisioningDocument& r) {
             r.addConnection(1);
             UUID githubConnection = r.addConnection(2, Provider::github);
             UUID githubItem = r.connection(githubConnection).vaultItemID;
             // Relabelling the item as Cloudflare gets it past the provider filter, so only the
             // rule about connection credentials can still exclude it. The second source does the
             // same with the credential of c1 itself.
             r.item(githubItem).provider = Provider::cloudflare;
             r.addSourceAuthorization(1, githubItem);
             r.addSourceAuthorization(2, r.connection(c1).vaultItemID);
         },
         creation},
        {"reserved candidates are not offered",
         [&](ProvisioningDocument& r) {
             r.addConnection(1);
             UUID item = r.addItem(1, "Scoped");
             r.addSourceAuthorization(1, item);
             // Without this reservation the item would be offered as in the two-connection case
             // above, giving a selection of i1.
             r.reserve(item);
         },
         creation},
        {"minted tokens are offered whatever their item's provider, revoked ones not",
         [&](ProvisioningDocument& r) {
             // Minted items skip the provider filter that runtime sources must pass, so i1 stays
             // although its item names no provider. Revocation removes i2, but an expiry one hour
             // in the past does not remove i3.
             r.addConnection(1);
             r.addProvisioned(1, r.addItem(1, "Minted", std::nullopt), c1);
             r.addProvisioned(2, r.addItem(2, "Revoked"), c1).revokedAt = kNow;
             ProvisionedResource& expired = r.addProvisioned(3, r.addItem(3, "Expired"), c1);
             expired.expiresAt = kNow - std::chrono::hours(1);
         },
         [&](ProvisioningDocument&) {
             return Decision::resourceSelection(c1, {i1, i3});
         }},
        {"minted tokens of another environment or provider are not offered",
         [&](ProvisioningDocument& r) {
             r.addConnection(1);
             // Both rows are changed after being added, each in a single field, so the environment
             // and the provider of the minted record are tested separately from the item's own
             // provider.
             r.addProvisioned(1, r.addItem(1, "Elsewhere"), c1).environmentID = fixedID(0x02, 9);
             r.addProvisioned(2, r.addItem(2, "Other provider"), c1).provider = Provider::vercel;
         },
         creation},
        {"an item reached twice keeps its runtime-source position",
         [&](ProvisioningDocument& r) {
             // Runtime sources come before minted tokens, and a repeated item keeps its first
             // position. The sources give i2, i1, i2, which collapses to i2, i1; the minted record
             // for i1 then adds nothing.
             r.addConnection(1);
             UUID first = r.addItem(1, "Minted and sourced");
             UUID second = r.addItem(2, "Sourced");
             r.addProvisioned(1, first, c1);
             r.addSourceAuthorization(1, second);
             r.addSourceAuthorization(2, first);
             r.addSourceAuthorization(3, second);
         },
         [&](ProvisioningDocument&) {
             return Decision::resourceSelection(c1, {i2, i1});
         }},
    };
    // Each case starts from a new document, so nothing leaks between them, and the trace puts the
    // case's name in a failure message.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ProvisioningDocument records;
        testCase.setUp(records);
        EXPECT_EQ(decide(records), testCase.expected(records));
    }
}

TEST(ProvisioningPolicyTests, BoundCarriesACopyOfTheBinding) {
    ProvisioningDocument records;
    UUID connection = records.addConnection(1);
    records.addBinding(1, connection, kVerify);
    Decision decision = decide(records, ProvisioningCapability::cloudflareWorkersDeploy);
    // The kind is asserted first because the next line dereferences the binding, which only a
    // bound decision is shown to carry.
    ASSERT_EQ(decision.kind(), Decision::Kind::bound);
    EXPECT_EQ(*decision.binding(), records.document.bindings[0]);
    EXPECT_FALSE(decision.connectionID().has_value());
}

// Builds a row that differs between tests only in choices, expiry, resolution and ID index. Its
// step is a resource selection, even where the list of choices is empty.
PendingProvisioning pendingRow(std::vector<UUID> choices, Date expiresAt,
                               std::optional<PendingProvisioning::Resolution> resolution,
                               std::uint8_t index = 1) {
    return PendingProvisioning(fixedID(0x70, index), fixedID(0x01), fixedID(0x02),
                               Provider::cloudflare, ProvisioningCapability::cloudflareDNSEdit,
                               fixedID(0x20, 1), PendingProvisioning::Step::resourceSelection,
                               std::move(choices), kNow - std::chrono::seconds(900), expiresAt,
                               std::move(resolution));
}

TEST(ProvisioningPolicyTests, ChoicesKeepStoredOrderAndCurrentLabels) {
    ProvisioningDocument records;
    UUID first = records.addItem(1, "First");
    UUID second = records.addItem(2, "Second");
    UUID third = records.addItem(3, "Third");
    auto row = pendingRow({third, first, second}, kNow, std::nullopt);
    // The row stores only item IDs, so the label is read from the document at call time and the
    // new name shows up. The item erased next drops out silently, and the other two keep their
    // stored order.
    records.item(second).label = "Second, renamed";
    std::erase_if(records.document.vaultItems,
                  [&](const VaultItem& item) { return item.id == third; });
    EXPECT_EQ(
        ProvisioningPolicy::choices(row, records.document),
        (std::vector<ProvisioningResourceChoice>{{first, "First"}, {second, "Second, renamed"}}));
    row.step = PendingProvisioning::Step::creationAuthorization;
    row.choiceVaultItemIDs.clear();
    EXPECT_TRUE(ProvisioningPolicy::choices(row, records.document).empty());
}

TEST(ProvisioningPolicyTests, PurgeDropsFinishedRowsOnly) {
    using std::chrono::seconds;
    auto answered = PendingProvisioning::Resolution::denied();
    QuorvaneMetadata document = QuorvaneMetadata::fresh(kNow);
    // An unanswered row goes as soon as its expiry is reached. An answered one stays for another
    // 900 seconds: at 899 seconds past expiry it is kept, at 900 it is dropped.
    document.pendingProvisionings = {
        pendingRow({}, kNow, std::nullopt, 1),                  // expires now: dropped
        pendingRow({}, kNow + seconds(1), std::nullopt, 2),     // open: kept
        pendingRow({}, kNow - seconds(899), answered, 3),       // answered: kept
        pendingRow({}, kNow - seconds(900), answered, 4),       // answered: dropped
        pendingRow({}, kNow - seconds(5000), std::nullopt, 5),  // long expired: dropped
    };
    QuorvaneMetadata purged = document;
    ProvisioningPolicy::purge(purged, kNow);
    std::vector<UUID> kept;
    for (const auto& row : purged.pendingProvisionings) {
        kept.push_back(row.id);
    }
    EXPECT_EQ(kept, (std::vector<UUID>{fixedID(0x70, 2), fixedID(0x70, 3)}));
    // A second purge at the same instant must change nothing.
    QuorvaneMetadata again = purged;
    ProvisioningPolicy::purge(again, kNow);
    EXPECT_EQ(again, purged);
    // Nothing else in the document is touched.
    purged.pendingProvisionings = document.pendingProvisionings;
    EXPECT_EQ(purged, document);
}

}  // namespace provisioning_policy_tests
}  // namespace quorvane
