/*
 * Exercises MetadataRemoval on in-memory documents: cascading removal of projects, environments,
 * bindings and connections, and the guarded deletion of vault items. A removal that succeeds edits
 * the document and returns counts of what went, which are compared with effect(). A refusal throws
 * QuorvaneError and must leave the document as it was, which expectRefusal checks. Deleting an
 * item takes two steps: the reservation returned by the first must be handed back unchanged to
 * finish or to clear it. The last test runs those steps through MetadataStore.
 */
#include <gtest/gtest.h>

#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace metadata_removal_tests {

// A small document: project P with environments E1 and E2; project Q whose binding
// BQ points at E1; connection C on item I; bindings B1 (P/E1) and B2 (P/E2) on C;
// a source authorization on B1 and an injection on E2; an unreferenced item J.
struct Fixture {
    UUID p = UUID::random(), q = UUID::random(), e1 = UUID::random(), e2 = UUID::random();
    UUID c = UUID::random(), i = UUID::random(), j = UUID::random();
    UUID b1 = UUID::random(), b2 = UUID::random(), bq = UUID::random();
    UUID sourceAuthorization = UUID::random(), injection = UUID::random();
    QuorvaneMetadata document = QuorvaneMetadata::fresh();

    // The order within the lists matters, because tests reach records by position: projects[0] is
    // P and vaultItems[1] is J.
    Fixture() {
        document.projects = {{p, "P", std::nullopt, {}}, {q, "Q", std::nullopt, {}}};
        document.environments = {Environment(e1, p, "E1", EnvironmentKind::cloud, std::nullopt,
                                             EnvironmentSensitivity::development, {}),
                                 Environment(e2, p, "E2", EnvironmentKind::cloud, std::nullopt,
                                             EnvironmentSensitivity::production, {})};
        document.vaultItems = {item(i), item(j)};
        Connection connection;
        connection.id = c;
        connection.provider = Provider::github;
        connection.vaultItemID = i;
        document.connections = {connection};
        // BQ belongs to Q but uses an environment of P, so a cascade that matched bindings by
        // project alone would leave it pointing at a removed environment.
        document.bindings = {binding(b1, p, e1), binding(b2, p, e2), binding(bq, q, e1)};
        document.runtimeSourceAuthorizations = {{sourceAuthorization, i, b1, p, e1}};
        // The injection names an item, a project and an environment but no binding or connection,
        // so removing either of those must not take it.
        document.runtimeInjectionAuthorizations = {{injection, i, p, e2, "TOKEN", {}}};
    }

    // The account and the credential version differ from item to item, so a reservation can be
    // matched to one item and a changed version noticed.
    VaultItem item(const UUID& id) const {
        VaultItem result;
        result.id = id;
        result.keychainAccount = id.toString();
        result.credentialVersion = UUID::random();
        return result;
    }

    // Every binding made here uses connection C, which is why removing C takes all three.
    Binding binding(const UUID& id, const UUID& project, const UUID& environment) const {
        Binding result;
        result.id = id;
        result.projectID = project;
        result.environmentID = environment;
        result.connectionID = c;
        return result;
    }
};

// The arguments follow the field order of MetadataRemovalEffect, so effect(1, 2, 0, 3, 0, 1, 1)
// means one project, two environments, three bindings, one source authorization and one injection.
MetadataRemovalEffect effect(std::int64_t projects, std::int64_t environments,
                             std::int64_t connections, std::int64_t bindings,
                             std::int64_t vaultItems, std::int64_t sources,
                             std::int64_t injections) {
    return {projects, environments, connections, bindings, vaultItems, sources, injections};
}

// The operation must act on the same document that is passed in, or the final comparison proves
// nothing. Only QuorvaneError is caught; another exception type leaves the helper and fails the
// test.
template <class Operation>
void expectRefusal(QuorvaneMetadata& document, Operation&& operation, QuorvaneError::Kind kind,
                   const std::string& message) {
    // A full copy taken before the call, so a cascade that removed some records before refusing
    // would show up.
    QuorvaneMetadata before = document;
    try {
        operation();
        ADD_FAILURE() << "expected: " << message;
    } catch (const QuorvaneError& error) {
        EXPECT_EQ(error.kind(), kind);
        EXPECT_EQ(error.errorDescription(), message);
    }
    EXPECT_EQ(document, before) << "a refusal changes nothing";
}

TEST(MetadataRemovalTest, CascadesTakeExactlyTheirDependants) {
    {
        Fixture f;
        // P takes E1 and E2. B1 and B2 go with them, and BQ through E1, which makes three
        // bindings; the source authorization and the injection name P as well.
        EXPECT_EQ(MetadataRemoval::project(f.p, f.document), effect(1, 2, 0, 3, 0, 1, 1))
            << "the other project's binding onto E1 goes too";
        EXPECT_EQ(f.document.projects.size(), 1u);
        EXPECT_EQ(f.document.connections.size(), 1u);
        EXPECT_EQ(f.document.vaultItems.size(), 2u);
    }
    {
        Fixture f;
        // B1 and BQ use E1, and the source authorization sits on B1. The injection is on E2 and
        // stays.
        EXPECT_EQ(MetadataRemoval::environment(f.e1, f.document), effect(0, 1, 0, 2, 0, 1, 0));
        EXPECT_EQ(f.document.bindings.size(), 1u);
        EXPECT_EQ(f.document.bindings[0].id, f.b2);
    }
    {
        Fixture f;
        // The source authorization goes with its binding. The injection uses the same item but
        // does not depend on B1.
        EXPECT_EQ(MetadataRemoval::binding(f.b1, f.document), effect(0, 0, 0, 1, 0, 1, 0));
        EXPECT_EQ(f.document.runtimeInjectionAuthorizations.size(), 1u);
    }
    {
        Fixture f;
        // All three bindings go with C, and the source authorization goes with B1, although it
        // does not name the connection itself.
        EXPECT_EQ(MetadataRemoval::connection(f.c, f.document), effect(0, 0, 1, 3, 0, 1, 0));
        EXPECT_EQ(f.document.vaultItems.size(), 2u) << "the connection's item stays";
        EXPECT_EQ(f.document.runtimeInjectionAuthorizations.size(), 1u);
    }
    {
        Fixture g;
        // Two projects now share one identifier. Removal takes every match and counts each, so the
        // result is 2.
        g.document.projects.push_back(g.document.projects[0]);
        EXPECT_EQ(MetadataRemoval::project(g.p, g.document).projects, 2) << "duplicates both go";
        Fixture h;
        // With these lists emptied nothing depends on Q, so the remaining counts must be 0 and a
        // project without dependants can still be removed.
        h.document.environments.clear();
        h.document.bindings.clear();
        h.document.runtimeSourceAuthorizations.clear();
        h.document.runtimeInjectionAuthorizations.clear();
        EXPECT_EQ(MetadataRemoval::project(h.q, h.document), effect(1, 0, 0, 0, 0, 0, 0));
    }
}

TEST(MetadataRemovalTest, MissingRecordsAreRefusedWithoutChange) {
    Fixture f;
    UUID absent = UUID::random();
    using Kind = QuorvaneError::Kind;
    expectRefusal(
        f.document, [&] { MetadataRemoval::project(absent, f.document); }, Kind::invalidInput,
        "The project no longer exists.");
    expectRefusal(
        f.document, [&] { MetadataRemoval::environment(absent, f.document); }, Kind::invalidInput,
        "The environment no longer exists.");
    expectRefusal(
        f.document, [&] { MetadataRemoval::binding(absent, f.document); }, Kind::invalidInput,
        "The binding no longer exists.");
    expectRefusal(
        f.document, [&] { MetadataRemoval::connection(absent, f.document); }, Kind::invalidInput,
        "The connection no longer exists.");
    expectRefusal(
        f.document, [&] { MetadataRemoval::vaultItem(absent, f.document); }, Kind::invalidInput,
        "The protected vault item no longer exists.");
    expectRefusal(
        f.document, [&] { MetadataRemoval::reserveVaultItemDeletion(absent, f.document); },
        Kind::invalidInput, "The protected vault item no longer exists.");
    // Dependants naming a missing project do not make it exist.
    f.document.projects.erase(f.document.projects.begin());
    // The environments and bindings of P are still there, and the refusal must leave them in place
    // too.
    expectRefusal(
        f.document, [&] { MetadataRemoval::project(f.p, f.document); }, Kind::invalidInput,
        "The project no longer exists.");
}

TEST(MetadataRemovalTest, ReferencedItemsCannotBeDeleted) {
    Fixture f;
    // One connection, one source authorization and one injection name the item. The three bindings
    // reach it only through C and are not counted.
    EXPECT_EQ(MetadataRemoval::references(f.i, f.document), (VaultItemReferences{1, 1, 1}));
    // Reserving and removing directly must refuse with the same kind and the same text, so the
    // string is shared.
    const std::string detach =
        "Detach its 1 connection, 1 runtime source authorization, and 1 runtime injection "
        "authorization before deleting this protected vault item.";
    expectRefusal(
        f.document, [&] { MetadataRemoval::reserveVaultItemDeletion(f.i, f.document); },
        QuorvaneError::Kind::policyDenied, detach);
    expectRefusal(
        f.document, [&] { MetadataRemoval::vaultItem(f.i, f.document); },
        QuorvaneError::Kind::policyDenied, detach);
    // Each count takes its noun's number.
    f.document.connections.push_back(f.document.connections.front());
    // The copied connection still uses I, so with a new identifier it counts as a second one. The
    // injections then drop to zero, and zero takes the plural; only 1 is singular.
    f.document.connections.back().id = UUID::random();
    f.document.runtimeInjectionAuthorizations.clear();
    expectRefusal(
        f.document, [&] { MetadataRemoval::reserveVaultItemDeletion(f.i, f.document); },
        QuorvaneError::Kind::policyDenied,
        "Detach its 2 connections, 1 runtime source authorization, and 0 runtime injection "
        "authorizations before deleting this protected vault item.");
}

TEST(MetadataRemovalTest, TheReservationProtocolGuardsTheItem) {
    Fixture f;
    // J has no references, so it can be reserved at once.
    auto reservation = MetadataRemoval::reserveVaultItemDeletion(f.j, f.document);
    EXPECT_EQ(reservation.vaultItemID, f.j);
    EXPECT_EQ(reservation.keychainAccount, f.document.vaultItems[1].keychainAccount);
    EXPECT_EQ(MetadataRemoval::deletionReservation(f.j, f.document), reservation);
    using Kind = QuorvaneError::Kind;
    // While the reservation stands, the item can be neither used, reserved again nor removed
    // directly; the only ways on are to clear the reservation or to finish the deletion.
    expectRefusal(
        f.document, [&] { MetadataRemoval::requireUsableVaultItem(f.j, f.document); },
        Kind::policyDenied, "The protected vault item is being deleted and cannot be used.");
    expectRefusal(
        f.document, [&] { MetadataRemoval::reserveVaultItemDeletion(f.j, f.document); },
        Kind::policyDenied, "Deletion of this protected vault item is already pending.");
    expectRefusal(
        f.document, [&] { MetadataRemoval::vaultItem(f.j, f.document); }, Kind::policyDenied,
        "Deletion of this protected vault item is already pending.");

    MetadataRemoval::clearVaultItemDeletionReservation(reservation, f.document);
    EXPECT_EQ(MetadataRemoval::requireUsableVaultItem(f.j, f.document).id, f.j);
    // The first clearing removed the reservation, so the same value no longer matches anything and
    // is refused.
    expectRefusal(
        f.document,
        [&] { MetadataRemoval::clearVaultItemDeletionReservation(reservation, f.document); },
        Kind::policyDenied,
        "The protected vault item changed while deletion was awaiting authentication.");

    // Clearing leaves no trace that blocks a new attempt: the item can be reserved again.
    auto second = MetadataRemoval::reserveVaultItemDeletion(f.j, f.document);
    auto stale = second;
    // Only the time differs, by one second. The refusal shows that a reservation is matched by its
    // content and not just by the item it names.
    stale.reservedAt += std::chrono::seconds(1);
    expectRefusal(
        f.document, [&] { MetadataRemoval::clearVaultItemDeletionReservation(stale, f.document); },
        Kind::policyDenied,
        "The protected vault item changed while deletion was awaiting authentication.");
    // Finishing removes the item and its reservation in one step, and the effect counts only the
    // item.
    EXPECT_EQ(MetadataRemoval::finalizeVaultItemDeletion(second, f.document),
              effect(0, 0, 0, 0, 1, 0, 0));
    EXPECT_TRUE(f.document.vaultItemDeletionReservations.empty());
    EXPECT_EQ(f.document.vaultItems.size(), 1u);
}

TEST(MetadataRemovalTest, FinishingRefusesWhenTheItemChangedOrGainedAReference) {
    using Kind = QuorvaneError::Kind;
    {
        Fixture f;
        auto reservation = MetadataRemoval::reserveVaultItemDeletion(f.j, f.document);
        // Replacing the credential version after reserving stands for an edit made in the
        // meantime, which must stop the deletion.
        f.document.vaultItems[1].credentialVersion = UUID::random();
        expectRefusal(
            f.document,
            [&] { MetadataRemoval::finalizeVaultItemDeletion(reservation, f.document); },
            Kind::policyDenied,
            "The protected vault item changed while deletion was awaiting "
            "authentication. Metadata was retained.");
        // The refusal does not release the reservation, so the item stays blocked for use until it
        // is cleared.
        EXPECT_EQ(f.document.vaultItemDeletionReservations.size(), 1u);
    }
    {
        Fixture f;
        auto reservation = MetadataRemoval::reserveVaultItemDeletion(f.j, f.document);
        UUID k = UUID::random();
        f.document.vaultItems.push_back(f.item(k));
        // A second pending deletion, there to show that finishing the first does not touch it.
        auto other = MetadataRemoval::reserveVaultItemDeletion(k, f.document);
        Connection connection;
        connection.id = UUID::random();
        connection.vaultItemID = f.j;
        // The connection is added straight to the list, so the new reference can only be noticed
        // when the deletion is finished.
        f.document.connections.push_back(connection);
        expectRefusal(
            f.document,
            [&] { MetadataRemoval::finalizeVaultItemDeletion(reservation, f.document); },
            Kind::policyDenied,
            "A new connection or runtime authorization was added while deletion was "
            "awaiting authentication. Metadata was retained.");
        // With the reference gone, the same reservation works again: the earlier refusal did not
        // use it up.
        f.document.connections.pop_back();
        MetadataRemoval::finalizeVaultItemDeletion(reservation, f.document);
        ASSERT_EQ(f.document.vaultItemDeletionReservations.size(), 1u)
            << "another item's reservation stays";
        EXPECT_EQ(f.document.vaultItemDeletionReservations[0], other);
    }
}

TEST(MetadataRemovalTest, AReservationSurvivesTheStoreAndStillMatches) {
    quorvane::testing::TemporaryDirectory temp;
    MetadataStore store(temp.path());
    Fixture f;
    store.update([&](QuorvaneMetadata& document) { document = f.document; });
    // The reservation held here is the returned value, while the second call matches it against
    // the document the store supplies. If the store lost part of reservedAt, finishing would be
    // refused, as with the stale copy in the protocol test.
    auto reservation = store.updateResult([&](QuorvaneMetadata& document) {
        return MetadataRemoval::reserveVaultItemDeletion(f.j, document);
    });
    auto removed = store.updateResult([&](QuorvaneMetadata& document) {
        return MetadataRemoval::finalizeVaultItemDeletion(reservation, document);
    });
    EXPECT_EQ(removed.vaultItems, 1);
    EXPECT_EQ(store.load().vaultItems.size(), 1u);
}

}  // namespace metadata_removal_tests
}  // namespace quorvane
