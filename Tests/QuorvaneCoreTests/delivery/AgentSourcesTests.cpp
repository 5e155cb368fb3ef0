/*
 * Exercises which vault items an agent may use as delivery sources for a binding, by calling
 * AgentSources on a metadata document held in memory. A small world supplies one connection, its
 * own credential item, a separate source item, and one binding that can deliver beside one that
 * can only read. Allowing writes an authorization into the document, listing reads it back by
 * binding, and disallowing removes it. The refusal cases build on one document in sequence, so
 * each one undoes its change before the next runs.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCoreTests/delivery/DeliveryFixtures.hpp"

namespace quorvane {
namespace agent_sources_tests {

using nlohmann::json;
using namespace deliveryfixtures;

struct SourcesWorld {
    // The document must stay the first member: the item initializers below call addItem, which
    // already appends to it while the world is still being constructed.
    QuorvaneMetadata document = QuorvaneMetadata::fresh(at(0));
    UUID connectionItem = addItem("Vercel token");
    UUID sourceItem = addItem("Database URL");
    UUID connectionID = UUID::random();
    UUID deliveringBinding;
    UUID readingBinding;

    SourcesWorld() {
        Connection connection;
        connection.id = connectionID;
        connection.provider = Provider::vercel;
        connection.vaultItemID = connectionItem;
        document.connections.push_back(connection);
        // Only this binding has an operation that writes, vercelEnvCreate; the next one merely
        // lists, which is what makes allow refuse it. The order also matters, since a test reads
        // this binding as bindings[0].
        deliveringBinding = addBinding({Operation::vercelEnvList, Operation::vercelEnvCreate});
        readingBinding = addBinding({Operation::vercelEnvList, Operation::vercelListProjects});
    }

    UUID addItem(std::string label) {
        // The id and the account are both random, so two items never share an account even when
        // their labels match.
        VaultItem item(UUID::random(), std::move(label), Provider::vercel,
                       "account-" + UUID::random().toString(), UUID::random(),
                       QuorvaneMetadata::defaultVaultID, std::nullopt, "apiKey", std::nullopt, {},
                       at(0));
        document.vaultItems.push_back(item);
        return item.id;
    }

    // The binding hangs on the world's connection, with a project and an environment of its own,
    // so an authorization can be traced back to the binding it was copied from.
    UUID addBinding(std::set<Operation> operations) {
        Binding binding;
        binding.id = UUID::random();
        binding.projectID = UUID::random();
        binding.environmentID = UUID::random();
        binding.connectionID = connectionID;
        binding.allowedOperations = std::move(operations);
        document.bindings.push_back(binding);
        return binding.id;
    }
};

// Passes only if the body throws a QuorvaneError with this exact kind and text. Returning normally
// is recorded as a failure, and an exception of another type escapes to the test framework, which
// fails the test.
void expectRefusal(const std::function<void()>& body, QuorvaneError::Kind kind,
                   const std::string& message) {
    try {
        body();
        ADD_FAILURE() << "expected: " << message;
    } catch (const QuorvaneError& error) {
        EXPECT_EQ(error.kind(), kind);
        EXPECT_EQ(error.errorDescription(), message);
    }
}

TEST(AgentSourcesTests, AllowIsIdempotentPerBinding) {
    SourcesWorld world;
    auto first = AgentSources::allow(world.sourceItem, world.deliveringBinding, world.document);
    auto again = AgentSources::allow(world.sourceItem, world.deliveringBinding, world.document);
    // The second call must hand back the existing entry, id included, and the count of one shows
    // that it appended nothing.
    EXPECT_EQ(first, again);
    ASSERT_EQ(world.document.runtimeSourceAuthorizations.size(), 1u);
    // This reference points into the bindings vector, so it may be read only up to the next
    // addBinding, whose push_back can reallocate the vector.
    const auto& binding = world.document.bindings[0];
    EXPECT_EQ(first.projectID, binding.projectID);
    EXPECT_EQ(first.environmentID, binding.environmentID);
    EXPECT_EQ(first.sourceVaultItemID, world.sourceItem);

    // An update counts as a delivery just as a create does, so this binding is accepted and gets
    // an entry of its own for the same item.
    auto second = world.addBinding({Operation::vercelEnvUpdate});
    auto other = AgentSources::allow(world.sourceItem, second, world.document);
    EXPECT_NE(other.id, first.id);
    EXPECT_EQ(AgentSources::allowed(world.deliveringBinding, world.document),
              std::vector<RuntimeSourceAuthorization>{first});
    EXPECT_EQ(AgentSources::allowed(second, world.document),
              std::vector<RuntimeSourceAuthorization>{other});
    // Listing for an unknown binding gives an empty result, whereas allow refuses one.
    EXPECT_TRUE(AgentSources::allowed(UUID::random(), world.document).empty());
}

TEST(AgentSourcesTests, RefusalsInTheirOrder) {
    SourcesWorld world;
    auto unchanged = world.document;
    const auto unusable = "That vault item does not exist, holds no value, or is being deleted.";
    // Both ids are unknown here, yet the binding is the one reported, so the binding is looked up
    // before the item. The next case does the same for the delivery check: its item is unknown
    // too, but the read-only binding is refused first.
    expectRefusal([&] { AgentSources::allow(UUID::random(), UUID::random(), world.document); },
                  QuorvaneError::Kind::invalidInput, "That binding no longer exists.");
    expectRefusal(
        [&] { AgentSources::allow(UUID::random(), world.readingBinding, world.document); },
        QuorvaneError::Kind::policyDenied,
        "This binding allows no delivery, so there is nothing an agent could deliver "
        "from it. Allow a delivery operation first.");
    expectRefusal(
        [&] { AgentSources::allow(UUID::random(), world.deliveringBinding, world.document); },
        QuorvaneError::Kind::invalidInput, unusable);
    expectRefusal(
        [&] { AgentSources::allow(world.connectionItem, world.deliveringBinding, world.document); },
        QuorvaneError::Kind::policyDenied,
        "The connection's own credential cannot be a source for its own destination.");

    // The binding allows a delivery and the item is usable, so the missing connection is the only
    // thing left to refuse. It is then popped, to leave the document as it was for the cases
    // below.
    auto orphan = world.addBinding({Operation::vercelEnvCreate});
    world.document.bindings.back().connectionID = UUID::random();
    expectRefusal([&] { AgentSources::allow(world.sourceItem, orphan, world.document); },
                  QuorvaneError::Kind::invalidInput, "That binding's connection no longer exists.");
    world.document.bindings.pop_back();

    auto empty = world.addItem("Empty");
    // The item row still exists and only its fields are gone, which must read the same as an item
    // that does not exist.
    world.document.vaultItems.back().fields.clear();
    expectRefusal([&] { AgentSources::allow(empty, world.deliveringBinding, world.document); },
                  QuorvaneError::Kind::invalidInput, unusable);
    world.document.vaultItems.pop_back();

    // The reservation goes last because nothing takes it back, and sourceItem is unusable from
    // here on. The row stays in the document, so the refusal comes from the reservation alone.
    MetadataRemoval::reserveVaultItemDeletion(world.sourceItem, world.document);
    expectRefusal(
        [&] { AgentSources::allow(world.sourceItem, world.deliveringBinding, world.document); },
        QuorvaneError::Kind::invalidInput, unusable);
    EXPECT_TRUE(world.document.runtimeSourceAuthorizations.empty());
}

TEST(AgentSourcesTests, Disallow) {
    SourcesWorld world;
    auto entry = AgentSources::allow(world.sourceItem, world.deliveringBinding, world.document);
    auto duplicate = entry;
    duplicate.id = UUID::random();
    // The copy is pushed by hand because allow would return the existing entry. It has a new id
    // but the same item and binding, so disallow must match on that pair and remove both rows.
    world.document.runtimeSourceAuthorizations.push_back(duplicate);
    auto keep = world.addItem("Other");
    AgentSources::allow(keep, world.deliveringBinding, world.document);

    EXPECT_TRUE(AgentSources::disallow(world.sourceItem, world.deliveringBinding, world.document));
    ASSERT_EQ(world.document.runtimeSourceAuthorizations.size(), 1u);
    EXPECT_EQ(world.document.runtimeSourceAuthorizations[0].sourceVaultItemID, keep);
    // With nothing left to remove the call returns false and does not throw, so repeating it does
    // no harm.
    EXPECT_FALSE(AgentSources::disallow(world.sourceItem, world.deliveringBinding, world.document));
}

}  // namespace agent_sources_tests
}  // namespace quorvane
