/*
 * Checks which destinations a metadata document offers for delivering a secret into one
 * environment, and which fields of a multi-field credential can be delivered one by one. Tests
 * build a World, add bindings to its document with bind, and read the result through options,
 * which asks DeliveryDestinations::available about the main environment. Ids are random, so a test
 * keeps the id that bind returns and looks for it in the options. Bindings pile up in the document
 * in call order, so a case that must start without them needs a new World.
 */
#include "QuorvanePresentation/projections/DeliveryDestinations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"
#include "Support/MetadataDocumentBuilder.hpp"

namespace quorvane {
namespace delivery_destinations_tests {

using testing::MetadataDocumentBuilder;
using Option = DeliveryDestinations::Option;

// Thirty-two hex digits that serve both as the account id and as the zone id. Scopes therefore
// differ by their kind and by which field is set, not by this value.
const std::string kAccount = "0123456789abcdef0123456789abcdef";

// The label is a separate argument because the option's text depends on it: "owner/name" with the
// label "Name" is shown as "owner/name (Name)", while a label equal to the repository is not
// repeated.
ProviderResourceScope repositoryScope(std::string repository, std::string label) {
    ProviderResourceScope scope;
    scope.kind = ProviderResourceScopeKind::githubRepository;
    scope.repository = std::move(repository);
    scope.label = std::move(label);
    return scope;
}

// The project id is the same on every call, so two scopes built here differ by label alone, and
// the label is what the option's title shows.
ProviderResourceScope vercelProject(std::string label) {
    ProviderResourceScope scope;
    scope.kind = ProviderResourceScopeKind::vercelProject;
    scope.projectID = "prj_checkout";
    scope.label = std::move(label);
    return scope;
}

ProviderResourceScope workerScope(std::string script) {
    ProviderResourceScope scope;
    scope.kind = ProviderResourceScopeKind::cloudflareWorkerScript;
    scope.accountID = kAccount;
    scope.scriptName = script;
    scope.label = std::move(script);
    return scope;
}

// A zone is not a container for secrets: a binding with this scope and no Worker offers nothing,
// whatever it allows.
ProviderResourceScope zoneScope() {
    ProviderResourceScope scope;
    scope.kind = ProviderResourceScopeKind::cloudflareZone;
    scope.zoneID = kAccount;
    scope.label = "example.com";
    return scope;
}

ProviderResourceScope cloudflareAccountScope() {
    ProviderResourceScope scope;
    scope.kind = ProviderResourceScopeKind::cloudflareAccount;
    scope.accountID = kAccount;
    scope.label = "Main account";
    return scope;
}

// Names a whole team and no project, so there is no single place to put a variable and a binding
// with this scope offers nothing.
ProviderResourceScope vercelAccountScope() {
    ProviderResourceScope scope;
    scope.kind = ProviderResourceScopeKind::vercelAccount;
    scope.label = "Team";
    return scope;
}

// A project with one environment (and a second one beside it), a connection per store's
// provider on its own token, and the vault's other values: one tied to no provider, one
// of another provider, one reserved for deletion and one holding no protected value.
struct World {
    // Each World draws new ids, so expectations have to be written with these members and never
    // with literals.
    UUID projectID = UUID::random();
    UUID environmentID = UUID::random();
    UUID otherEnvironmentID = UUID::random();
    UUID github = UUID::random();
    UUID vercel = UUID::random();
    UUID cloudflare = UUID::random();
    UUID githubToken = UUID::random();
    UUID vercelToken = UUID::random();
    UUID cloudflareToken = UUID::random();
    UUID stripeKey = UUID::random();
    UUID sharedSecret = UUID::random();
    UUID leavingKey = UUID::random();
    UUID plainNote = UUID::random();
    QuorvaneMetadata document;

    // The account text is derived from the id. The deletion reservation made in the constructor
    // spells out the same text for leavingKey, so the two must change together.
    static VaultItem item(const UUID& id, const char* label, std::optional<Provider> provider) {
        return MetadataDocumentBuilder::credentialItem(
            id, label, provider, "account-" + id.toString(), UUID::random(), Date());
    }
    static Connection connection(const UUID& id, Provider provider, const char* label,
                                 const UUID& item) {
        Connection row;
        row.id = id;
        row.provider = provider;
        row.label = label;
        row.vaultItemID = item;
        row.state = ConnectionState::verified;
        return row;
    }

    // Builds the document without bindings. Until a test calls bind, options has nothing to offer.
    World() {
        VaultItem note = item(plainNote, "Plain note", std::nullopt);
        // Clearing isSecret on the first field is what makes this the item without a protected
        // value. front() needs the builder to have given the item at least one field.
        note.fields.front().isSecret = false;
        // The order of the items matters: sources are expected in document order, and
        // sourcesBeside lists the usable ones in this same order. The connections' tokens are
        // spread among the other values, so leaving one out is seen at the start, in the middle
        // and at the end of the list.
        document =
            MetadataDocumentBuilder()
                .project(projectID, "Website")
                .environment(environmentID, projectID, "Production",
                             EnvironmentSensitivity::production)
                .environment(otherEnvironmentID, projectID, "Staging")
                .item(item(githubToken, "GitHub token", Provider::github))
                .item(item(stripeKey, "Stripe key", Provider::stripe))
                .item(item(vercelToken, "Vercel token", Provider::vercel))
                .item(item(sharedSecret, "Shared secret", std::nullopt))
                .item(item(leavingKey, "Leaving key", Provider::openAI))
                .item(note)
                .item(item(cloudflareToken, "Cloudflare token", Provider::cloudflare))
                .connection(connection(github, Provider::github, "octo-org", githubToken))
                .connection(connection(vercel, Provider::vercel, "Vercel team", vercelToken))
                .connection(connection(cloudflare, Provider::cloudflare, "Edge", cloudflareToken))
                .build();
        // The item itself stays in vaultItems. The reservation that carries its id is the one
        // thing that keeps leavingKey out of the sources.
        document.vaultItemDeletionReservations.push_back(
            {UUID::random(), leavingKey, "account-" + leavingKey.toString(), std::nullopt, Date()});
    }

    // Appends a binding without checking that its scope, Worker and connection belong together,
    // which lets tests build mismatched ones. Call order is binding order, and that decides
    // between options with equal titles.
    UUID bind(const UUID& connectionID, std::set<Operation> operations,
              std::optional<ProviderResourceScope> scope,
              std::optional<CloudflareWorkerDestination> worker = std::nullopt,
              std::optional<UUID> environment = std::nullopt) {
        Binding binding;
        binding.id = UUID::random();
        binding.projectID = projectID;
        // Without an explicit environment the binding lands in the one options asks about; passing
        // otherEnvironmentID makes it invisible there.
        binding.environmentID = environment.value_or(environmentID);
        binding.connectionID = connectionID;
        binding.allowedOperations = std::move(operations);
        binding.resourceScope = std::move(scope);
        binding.cloudflareWorkerDestination = std::move(worker);
        document.bindings.push_back(binding);
        return binding.id;
    }

    // Computed anew on each call from the current document, so bindings added and items erased
    // after construction are taken into account.
    std::vector<Option> options() const {
        return DeliveryDestinations::available(document, environmentID);
    }
    // Every value but the connection's own token, in document order.
    std::vector<UUID> sourcesBeside(const UUID& ownToken) const {
        std::vector<UUID> sources;
        // Written out by hand in the order the constructor adds the items, without leavingKey and
        // plainNote. For githubToken the result is stripeKey, vercelToken, sharedSecret,
        // cloudflareToken: another connection's token is an ordinary source. An item added to the
        // World that can be delivered must be added here as well.
        for (const UUID& id :
             {githubToken, stripeKey, vercelToken, sharedSecret, cloudflareToken}) {
            if (id != ownToken) {
                sources.push_back(id);
            }
        }
        return sources;
    }
};

// Mode and destination class are fixed; the script name is what tests vary, and it becomes the
// last part of the title.
CloudflareWorkerDestination worker(std::string script) {
    return {kAccount, std::move(script), CloudflareDeploymentMode::immediateScriptUpdate,
            CloudflareDestinationClass::production};
}

// The bindings are made in the order GitHub, Vercel, Cloudflare, which is also the order of their
// titles (Actions, Environment, Worker), so one expected list serves for both.
TEST(DeliveryDestinations, OneOptionPerBindingThatNamesAContainerAndAllowsEveryWrite) {
    World world;
    const UUID repository = world.bind(world.github, {Operation::githubActionsSecretPut},
                                       repositoryScope("owner/name", "Name"));
    // Vercel needs create and update together; a binding with create alone is among the cases that
    // offer nothing.
    const UUID project =
        world.bind(world.vercel, {Operation::vercelEnvCreate, Operation::vercelEnvUpdate},
                   vercelProject("checkout-web"));
    // Has no scope at all: on a Cloudflare connection the Worker destination is enough to name the
    // container.
    const UUID script = world.bind(world.cloudflare, {Operation::cloudflareWorkerSecretPut},
                                   std::nullopt, worker("api-worker"));

    // Compares whole options, so the environment, the connection's label and the order of the
    // sources are checked along with the ids.
    const std::vector<Option> expected = {
        {repository, world.projectID, world.environmentID, SecretStore::githubActionsSecret,
         "owner/name (Name)", "octo-org", world.sourcesBeside(world.githubToken)},
        {project, world.projectID, world.environmentID, SecretStore::vercelEnvironmentVariable,
         "checkout-web", "Vercel team", world.sourcesBeside(world.vercelToken)},
        {script, world.projectID, world.environmentID, SecretStore::cloudflareWorkerSecret,
         "api-worker", "Edge", world.sourcesBeside(world.cloudflareToken)},
    };
    const auto options = world.options();
    EXPECT_EQ(options, expected);
    std::vector<std::string> titles;
    for (const auto& option : options) {
        titles.push_back(option.title());
    }
    // A title joins the kind of secret and the container with " on ", so for the first option
    // "Actions secret" and "owner/name (Name)" give the full text.
    EXPECT_EQ(titles, (std::vector<std::string>{"Actions secret on owner/name (Name)",
                                                "Environment variable on checkout-web",
                                                "Worker secret on api-worker"}));
    // The sources: never the connection's own token, an item reserved for deletion or
    // one without a protected value; an item of any other provider, or of none, is one.
    for (const auto& option : options) {
        for (const UUID& never : {world.leavingKey, world.plainNote}) {
            // sourcesBeside leaves these two ids out by hand; counting them here keeps the rule
            // checked even if that list changes.
            EXPECT_EQ(std::count(option.sourceItemIDs.begin(), option.sourceItemIDs.end(), never),
                      0);
        }
    }
    // Equal options hash alike; the hash covers the sources too.
    std::unordered_set<Option> set(options.begin(), options.end());
    EXPECT_TRUE(set.contains(expected[1]));
    // Each option has four sources, the five usable items less its own token. This copy keeps
    // three of them and must no longer be found, although every other field matches.
    Option fewer = expected[1];
    fewer.sourceItemIDs.pop_back();
    EXPECT_FALSE(set.contains(fewer));
}

// Each case sets up one reason for a binding to offer nothing. The setup receives the World
// itself, because some cases change the vault as well as the bindings.
TEST(DeliveryDestinations, BindingsThatOfferNothing) {
    struct Case {
        const char* name;
        std::function<void(World&)> bind;
    };
    // Granting every write rules out a missing permission as the cause, so the case's scope,
    // connection or vault has to explain the empty result.
    const std::set<Operation> allWrites = {Operation::githubActionsSecretPut,
                                           Operation::vercelEnvCreate, Operation::vercelEnvUpdate,
                                           Operation::cloudflareWorkerSecretPut};
    const Case cases[] = {
        {"neither Worker nor scope",
         [&](World& w) { w.bind(w.cloudflare, allWrites, std::nullopt); }},
        {"a zone", [&](World& w) { w.bind(w.cloudflare, allWrites, zoneScope()); }},
        {"a Cloudflare account",
         [&](World& w) { w.bind(w.cloudflare, allWrites, cloudflareAccountScope()); }},
        {"a Vercel account", [&](World& w) { w.bind(w.vercel, allWrites, vercelAccountScope()); }},
        {"Vercel with create only",
         [&](World& w) { w.bind(w.vercel, {Operation::vercelEnvCreate}, vercelProject("web")); }},
        {"GitHub without the secret write",
         [&](World& w) {
             // Two writes are allowed, but both belong to other stores. The permission has to
             // match the store that the scope names.
             w.bind(w.github, {Operation::vercelEnvCreate, Operation::cloudflareWorkerSecretPut},
                    repositoryScope("owner/name", "owner/name"));
         }},
        {"a repository on a Vercel connection",
         [&](World& w) { w.bind(w.vercel, allWrites, repositoryScope("owner/name", "Name")); }},
        {"a scope that is not well formed",
         [&](World& w) {
             auto scope = vercelProject("web");
             // A Vercel project scope that also names a repository mixes the fields of two kinds.
             // The same binding without this line would be offered.
             scope.repository = "owner/name";
             w.bind(w.vercel, allWrites, scope);
         }},
        {"a connection that is gone",
         [&](World& w) { w.bind(UUID::random(), allWrites, vercelProject("web")); }},
        {"another environment's binding",
         [&](World& w) {
             // Connection, scope and permissions are all fine here; the environment alone keeps
             // the binding out of the result.
             w.bind(w.vercel, allWrites, vercelProject("web"), std::nullopt, w.otherEnvironmentID);
         }},
        {"a Worker on a Vercel connection without a scope",
         [&](World& w) { w.bind(w.vercel, allWrites, std::nullopt, worker("api-worker")); }},
        {"a vault of the connection's own token only",
         [&](World& w) {
             // Leaves the GitHub token as the sole item. It cannot be delivered through its own
             // connection, so no source remains, and the option is dropped instead of being listed
             // with an empty source list.
             std::erase_if(w.document.vaultItems,
                           [&](const VaultItem& item) { return item.id != w.githubToken; });
             w.bind(w.github, allWrites, repositoryScope("owner/name", "Name"));
         }},
        {"a vault whose other values are leaving or plain",
         [&](World& w) {
             // Three items remain, and each is excluded for a different reason: own token,
             // reserved for deletion, no protected value.
             std::erase_if(w.document.vaultItems, [&](const VaultItem& item) {
                 return item.id != w.githubToken && item.id != w.leavingKey &&
                        item.id != w.plainNote;
             });
             w.bind(w.github, allWrites, repositoryScope("owner/name", "Name"));
         }},
    };
    // The World is built inside the loop so that no binding or erased item carries over to the
    // next case. c.bind is the case's setup function, not World::bind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        c.bind(world);
        EXPECT_EQ(world.options(), std::vector<Option>{});
    }
}

// A Worker destination counts on a Cloudflare connection alone. Elsewhere it is passed over and
// the scope decides, so here the Vercel project is still offered; with no scope to fall back on,
// the same mismatch offers nothing.
TEST(DeliveryDestinations, AWorkerOnAnotherProvidersConnectionFallsBackToTheScope) {
    World world;
    world.bind(world.vercel, {Operation::vercelEnvCreate, Operation::vercelEnvUpdate},
               vercelProject("checkout-web"), worker("api-worker"));
    const auto options = world.options();
    // Stops the test before front() is called on an empty list.
    ASSERT_EQ(options.size(), 1u);
    EXPECT_EQ(options.front().title(), "Environment variable on checkout-web");

    // On a Cloudflare connection the Worker wins over whatever the scope says.
    World cloudflare;
    // The zone scope would offer nothing by itself, so the option can come from the Worker alone.
    cloudflare.bind(cloudflare.cloudflare, {Operation::cloudflareWorkerSecretPut}, zoneScope(),
                    worker("edge"));
    ASSERT_EQ(cloudflare.options().size(), 1u);
    EXPECT_EQ(cloudflare.options().front().title(), "Worker secret on edge");
}

// The bindings are made in nearly the reverse of the expected order: the repository is bound last
// and comes first, because "Actions" sorts before "Environment".
TEST(DeliveryDestinations, OptionsAreOrderedByTitleWithEqualTitlesInBindingOrder) {
    World world;
    const std::set<Operation> vercelWrites = {Operation::vercelEnvCreate,
                                              Operation::vercelEnvUpdate};
    const UUID lower = world.bind(world.vercel, vercelWrites, vercelProject("checkout"));
    const UUID first = world.bind(world.vercel, vercelWrites, vercelProject("Checkout"));
    const UUID second = world.bind(world.vercel, vercelWrites, vercelProject("Checkout"));
    const UUID repository = world.bind(world.github, {Operation::githubActionsSecretPut},
                                       repositoryScope("owner/name", "owner/name"));
    std::vector<UUID> order;
    std::vector<std::string> titles;
    for (const auto& option : world.options()) {
        // Two of the titles are identical, so the binding id is what shows which option came
        // first.
        order.push_back(option.bindingID);
        titles.push_back(option.title());
    }
    // Upper case sorts before lower case.
    EXPECT_EQ(order, (std::vector<UUID>{repository, first, second, lower}));
    EXPECT_EQ(titles.front(), "Actions secret on owner/name");
}

// An empty list means the credential is delivered as one value; otherwise the list names the parts
// that can be delivered separately.
TEST(DeliveryDestinations, DeliverableFieldsOfAMultiFieldCredential) {
    using Field = CompositeCredentialField;
    // The items differ by provider alone, so the result is decided by the provider and not by the
    // item's label or id.
    const auto item = [](std::optional<Provider> provider) {
        return World::item(UUID::random(), "Item", provider);
    };
    struct Case {
        const char* name;
        std::optional<Provider> provider;
        std::vector<Field> fields;
    };
    // The fields are compared as vectors, so their order is part of what is expected.
    const Case cases[] = {
        {"no provider", std::nullopt, {}},
        {"a single token", Provider::github, {}},
        {"an access key pair", Provider::aws, {Field::identifier, Field::secret}},
        {"an identifier and secret", Provider::twilio, {Field::identifier, Field::secret}},
        {"a service account key",
         Provider::googleCloud,
         {Field::identifier, Field::keyIdentifier, Field::privateKey}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeliveryDestinations::deliverableFields(item(c.provider)), c.fields);
    }
    // A provider the catalog does not list delivers whole.
    for (const Provider provider : Provider::allCases()) {
        // Looks the provider up by its raw value and checks those the catalog does not find;
        // listed providers are covered by the cases above.
        if (!ServiceCatalog::current().provider(provider.rawValue())) {
            EXPECT_EQ(DeliveryDestinations::deliverableFields(item(provider)), std::vector<Field>{})
                << provider.rawValue();
        }
    }
}

}  // namespace delivery_destinations_tests
}  // namespace quorvane
