// The delivery and rotation views over documents built in memory: the rotation card's
// stepper states and words, the environment card's headline and how it degrades, the
// deployed-status chips, which destinations an environment offers, and that the deliver
// sheet asks for a field exactly where the delivery would be refused without one.
#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"
#include "QuorvaneWindow/selfcheck/SelfCheckText.hpp"
#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvaneCore/delivery/DeployedCredentialLedger.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePresentation/content/delivery/DeliverCredentialContent.hpp"
#include "QuorvanePresentation/projections/DeliveryDestinations.hpp"
#include "QuorvanePresentation/projections/DeliveryLedgerProjections.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

namespace quorvane {

namespace {

using namespace selfcheck_text;

// Builds small documents in memory, hands them to the delivery projections, and compares the
// words, flags and choices that come back with fixed expectations. The helpers below make single
// steps, rotations, items and scopes; DeliveryWorld joins such parts into a document whose rows
// refer to each other by id. Each check that needs a world builds its own, so rows added in one
// check do not reach another. Times come from one fixed instant, which keeps phrases such as "2 h
// ago" stable. The last check goes further than text: it runs the real delivery source on
// placeholder secrets and holds the sheet to its answer.
constexpr std::string_view deliverySuite = "BL-094 delivery and rotation views";

void deliveryCheck(bool holds, std::string_view message) {
    AppSelfTests::check(holds, deliverySuite, message);
}

// Used where the lines that follow index or dereference what was tested, such as the first group
// of a card or the first two options; plain comparisons go through deliveryCheck instead.
void deliveryGuard(bool holds, std::string_view message) {
    AppSelfTests::require(holds, deliverySuite, message);
}

// The base instant is parsed once, on the first call, and dereferenced without a test because its
// text is a fixed literal. Negative values go back in time: deliveryAt(-60) is 08:29:00Z on the
// same day.
Date deliveryAt(long long seconds) {
    static const Date base = *platform::parseISO8601("2026-09-10T08:30:00Z");
    return base + std::chrono::seconds(seconds);
}

// The script text fills both trailing fields, so it is copied twice rather than moved. With the
// default, a destination named KEY is expected to read "Worker secret KEY on edge".
DeliveryDestination workerDestination(std::string name, std::string script = "edge") {
    return {SecretStore::cloudflareWorkerSecret, std::move(name), std::nullopt, script, script};
}

DeliveryDestination actionsDestination(std::string name) {
    return {SecretStore::githubActionsSecret, std::move(name), std::nullopt, "octo/site", "octo/site"};
}

// Each step gets its own random id and environment id, so steps stay distinct even when their
// destinations match. The failure text is left unset; a case that needs one sets it on the
// returned step.
RotationStep deliveryStep(DeliveryDestination destination, RotationStepState state) {
    RotationStep step;
    step.id = UUID::random();
    step.environmentID = UUID::random();
    step.environmentName = "Staging";
    step.destination = std::move(destination);
    step.state = state;
    return step;
}

CredentialRotation deliveryRotation(std::vector<RotationStep> steps, RotationState state) {
    CredentialRotation rotation;
    rotation.id = UUID::random();
    rotation.oldVaultItemID = UUID::random();
    rotation.label = "OpenAI production key";
    rotation.steps = std::move(steps);
    rotation.state = state;
    return rotation;
}

// A provider of nullopt makes a value tied to no service, which the offer rule treats differently
// from a provider's own key. The random account text keeps two fixture items from sharing an
// account.
VaultItem deliveryItem(std::string label, std::optional<Provider> provider) {
    return VaultItem(UUID::random(), std::move(label), provider, "account-" + UUID::random().toString(),
                     UUID::random(), Vault::defaultID, std::nullopt, "apiKey", std::nullopt, {},
                     deliveryAt(0));
}

// One project with a staging environment and a production one, a connection for each
// store's provider, and a binding per environment as the case needs.
struct DeliveryWorld {
    // These initialisers run in declaration order before the constructor body, so the ids and both
    // tokens exist by the time the body links rows to them.
    QuorvaneMetadata document = QuorvaneMetadata::fresh(deliveryAt(0));
    UUID projectID = UUID::random();
    UUID staging = UUID::random();
    UUID production = UUID::random();
    UUID github = UUID::random();
    UUID vercel = UUID::random();
    VaultItem githubToken = deliveryItem("GitHub token", Provider::github);
    VaultItem vercelToken = deliveryItem("Vercel token", Provider::vercel);

    DeliveryWorld() {
        // Staging has to stay the first environment, because the headline check takes
        // environments.front() as staging. Its stored name is lower case while the expected
        // headlines begin with "Staging", so the capital letter must come from the projection.
        document.environments.push_back(Environment(staging, projectID, "staging", EnvironmentKind::cloud,
                                                    std::nullopt, EnvironmentSensitivity::staging,
                                                    deliveryAt(0)));
        document.environments.push_back(Environment(production, projectID, "Production",
                                                    EnvironmentKind::cloud, std::nullopt,
                                                    EnvironmentSensitivity::production, deliveryAt(0)));
        Project project;
        project.id = projectID;
        project.name = "Website";
        project.createdAt = deliveryAt(0);
        document.projects.push_back(project);
        // The list takes copies, so the githubToken and vercelToken members remain usable
        // afterwards for comparing ids.
        document.vaultItems = {githubToken, vercelToken};
        connect(github, Provider::github, "octo-org", githubToken.id);
        connect(vercel, Provider::vercel, "Vercel team", vercelToken.id);
    }

    // The connection points at its token by item id. The offer rule depends on this link: it is
    // what lets a connection's own token be left out of the values that can be sent through it.
    void connect(const UUID& id, Provider provider, std::string label, const UUID& item) {
        Connection row;
        row.id = id;
        row.provider = provider;
        row.label = std::move(label);
        row.vaultItemID = item;
        row.state = ConnectionState::verified;
        document.connections.push_back(row);
    }

    // Adds one more binding on each call, within the single project, and returns its new id so
    // that a case can later match an offered destination to the binding behind it.
    UUID bind(const UUID& connection, std::set<Operation> operations,
              std::optional<ProviderResourceScope> scope, const UUID& environment) {
        Binding binding;
        binding.id = UUID::random();
        binding.projectID = projectID;
        binding.environmentID = environment;
        binding.connectionID = connection;
        binding.allowedOperations = std::move(operations);
        binding.resourceScope = std::move(scope);
        document.bindings.push_back(binding);
        return binding.id;
    }

    // Returns a ledger row without storing it; a case either passes rows straight to a projection
    // or assigns them to the document itself. The binding, connection and source ids are random
    // and so match nothing in this world. The last verified time stays unset, which makes a
    // delivered row count as never verified until a case fills it in.
    DeployedCredential entry(const UUID& environmentID, DeliveryDestination destination,
                             DeployedCredentialStatus status) const {
        DeployedCredential row;
        // The row id is derived from the environment and the destination, so it has to be computed
        // while the destination is still intact, before the move further down.
        row.id = DeployedCredentialLedger::rowID(environmentID, destination);
        row.projectID = projectID;
        row.environmentID = environmentID;
        row.bindingID = UUID::random();
        row.connectionID = UUID::random();
        row.sourceVaultItemID = UUID::random();
        row.fingerprint = DeployedCredentialLedger::fingerprint(row.sourceVaultItemID, std::nullopt);
        row.provider = destination.store.provider();
        // Takes the first delivery operation of the store, so the store must have at least one;
        // front() on an empty list is undefined.
        row.operation = destination.store.deliveryOperations().front().rawValue();
        // The move comes after the id, provider and operation have been read from the parameter.
        // Moving earlier would leave those reads with an emptied destination.
        row.destination = std::move(destination);
        row.deliveredAt = deliveryAt(0);
        row.status = status;
        // The superseded and revoked statuses each get their matching time and nothing else does,
        // so a row never carries a closing time that contradicts its status.
        if (status == DeployedCredentialStatus::superseded) {
            row.supersededAt = deliveryAt(0);
        }
        if (status == DeployedCredentialStatus::revoked) {
            row.revokedAt = deliveryAt(0);
        }
        return row;
    }
};

ProviderResourceScope repositoryScopeOf(std::string repository) {
    ProviderResourceScope scope;
    scope.kind = ProviderResourceScopeKind::githubRepository;
    // Copied here and moved into the label on the next line. Swapping the two would fill the
    // repository from a string that had already been moved from.
    scope.repository = repository;
    scope.label = std::move(repository);
    return scope;
}

ProviderResourceScope vercelProjectScopeOf(std::string label) {
    ProviderResourceScope scope;
    scope.kind = ProviderResourceScopeKind::vercelProject;
    // The project id is the same for every scope made here. The checkout-web and create-only
    // bindings in the offer rule therefore differ in label and operations, not in project.
    scope.projectID = "prj_checkout";
    scope.label = std::move(label);
    return scope;
}

VaultSecret placeholderSecret(std::string_view text) {
    return VaultSecret(platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A value of the kind's shape with placeholder bytes: an envelope for a composite kind.
VaultSecret secretShaped(CompositeCredentialKind kind) {
    // A kind that is not composite is represented by one plain value, which the delivery source is
    // expected to send whole when no field is named.
    if (!isComposite(kind)) {
        return placeholderSecret("placeholder-token-never-used");
    }
    std::map<CompositeCredentialField, VaultSecret> values;
    // Only required fields go into the envelope. An optional field is thus absent from the secret,
    // and the picker check has to allow for a refusal when one is asked for.
    for (const CompositeCredentialField field : requiredFields(kind)) {
        values.emplace(field, placeholderSecret("placeholder-field-never-used"));
    }
    return CompositeCredential::envelope(kind, values);
}

// Turns the delivery source's exception into a yes or no answer and drops the delivered value. An
// empty field asks for the secret as a whole. Only QuorvaneError counts as a refusal; any other
// exception passes through to the caller, so an unrelated failure is not mistaken for one.
bool deliveryRefused(const VaultSecret& secret, std::optional<CompositeCredentialField> field) {
    try {
        CredentialDeliverySource::delivered(secret, field, "Fixture");
    } catch (const QuorvaneError&) {
        return true;
    }
    return false;
}

}  // namespace

// Walks RotationProjection through a fresh rotation, one in mid-delivery with mixed steps, and
// four later states, checking for each what the card says and whether it lets the old credential
// go.
void DeliveryViewContracts::rotationStepperStates() {
    const RotationProjection fresh(
        deliveryRotation({deliveryStep(workerDestination("KEY"), RotationStepState::pending),
                          deliveryStep(workerDestination("OTHER"), RotationStepState::pending)},
                         RotationState::preparing),
        Provider::stripe);
    deliveryCheck(fresh.stateLabel == "Ready to start" && fresh.isOpen,
                  "a fresh rotation does not read ready to start");
    deliveryCheck(fresh.nextStepTitle == std::optional<std::string>("Deliver to Worker secret KEY on edge"),
                  "a fresh rotation does not offer its first destination next");
    // The reason is tested for presence before it is dereferenced. With two pending steps the text
    // must count both, hence "2 not delivered yet".
    deliveryCheck(!fresh.mayRevokeOldCredential && fresh.blockedReason &&
                      contains(*fresh.blockedReason, "2 not delivered yet"),
                  "a fresh rotation lets the old credential be revoked or hides why not");
    deliveryCheck(fresh.providerRevocationPrompt == "Revoke at Stripe \u2197",
                  "the revocation prompt does not name the issuer");

    // The failed step is a named variable because its failure text has to be set first. The list
    // below copies it, so the original can still be compared with what the projection shows.
    RotationStep failed = deliveryStep(workerDestination("KEY"), RotationStepState::failed);
    failed.failure = "Cloudflare answered 403";
    const RotationProjection mixed(
        deliveryRotation({failed, deliveryStep(workerDestination("B"), RotationStepState::delivered),
                          deliveryStep(workerDestination("C"), RotationStepState::verified)},
                         RotationState::delivering),
        std::nullopt);
    std::vector<std::string> words;
    // Gathers the labels in step order, so one comparison covers both wording and order and a
    // mismatch can print the whole list.
    for (const RotationProjection::Step& step : mixed.steps) {
        words.push_back(step.stateLabel);
    }
    deliveryCheck(words == std::vector<std::string>{"Failed", "Delivered, not yet verified", "Delivered and verified"},
                  "the stepper's step words are wrong: " + listed(words));
    deliveryCheck(mixed.steps[0].failure == failed.failure && !mixed.steps[1].failure,
                  "a failed step does not carry the provider's own words");
    // Of the three steps, the first failed, B is delivered but unverified, and C is verified. Just
    // C counts, which gives 1 of 3; counting delivered steps too would give 2.
    deliveryCheck(mixed.progress == "1 of 3 destinations delivered and verified.",
                  "the stepper's progress does not count verified destinations only");
    deliveryCheck(mixed.stateLabel == "Delivering" && !mixed.mayRevokeOldCredential,
                  "a delivering rotation reads wrong or lets the old credential go");
    // This rotation was projected with no provider, so the prompt must fall back to general
    // wording instead of naming an issuer.
    deliveryCheck(mixed.revocationIssuer == std::nullopt &&
                      mixed.providerRevocationPrompt == "Revoke it where it was issued",
                  "a rotation without a known issuer points at one");

    // One row for each later state. Being open and being allowed to revoke are separate: a
    // completed rotation is closed but still permits revocation, and a cancelled one permits
    // neither.
    struct Closing {
        RotationState state;
        std::string_view label;
        bool open;
        bool mayRevoke;
    };
    // The same single verified step is used for all four states, so any difference between the
    // cards comes from the rotation state. With nothing left to deliver, none of them may offer a
    // next step.
    const std::vector<RotationStep> done = {deliveryStep(workerDestination("A"), RotationStepState::verified)};
    for (const Closing& closing : {Closing{RotationState::delivered, "Delivered and verified", true, true},
                                   Closing{RotationState::oldRevokedLocally, "Old credential revoked in Quorvane", true, true},
                                   Closing{RotationState::completed, "Complete", false, true},
                                   Closing{RotationState::cancelled, "Cancelled", false, false}}) {
        const RotationProjection card(deliveryRotation(done, closing.state), Provider::github);
        deliveryCheck(card.stateLabel == closing.label && card.isOpen == closing.open &&
                          card.mayRevokeOldCredential == closing.mayRevoke && !card.nextStepTitle,
                      "the rotation state " + std::string(closing.label) + " reads or offers the wrong thing");
    }
}

// Checks the headline on loose rows first, then the environment card built from rows stored in the
// document. In the first part the document is used just for its staging environment.
void DeliveryViewContracts::headlineDegradations() {
    DeliveryWorld world;
    // A reference into the document's vector. It stays valid because this check later replaces the
    // deployed credentials and leaves the environments alone.
    const Environment& staging = world.document.environments.front();
    // Takes the row by value, so a and b themselves stay unverified and can be reused. The second
    // argument counts seconds back from the instant used as now.
    const auto verifiedAgo = [&](DeployedCredential entry, long long ago) {
        entry.lastVerifiedAt = deliveryAt(0) - std::chrono::seconds(ago);
        return entry;
    };
    const Date now = deliveryAt(0);
    using Status = DeployedCredentialStatus;
    const DeployedCredential a = world.entry(world.staging, actionsDestination("A"), Status::delivered);
    const DeployedCredential b = world.entry(world.staging, actionsDestination("B"), Status::delivered);
    const DeployedCredential failed = world.entry(world.staging, actionsDestination("F"), Status::verifyFailed);
    const DeployedCredential gone = world.entry(world.staging, actionsDestination("G"), Status::revoked);
    const DeployedCredential old = world.entry(world.staging, actionsDestination("O"), Status::superseded);
    struct Case {
        std::vector<DeployedCredential> rows;
        std::string_view headline;
        std::string_view what;
    };
    // The cases go from best to worst. Checks 7200 s and 60 s old read "2 h ago", so the oldest
    // one sets the age. One row without a check turns the ending into a count of those never
    // verified. In the third case b was never verified either, yet the failed check is what gets
    // reported. Revoked and superseded rows still count as recorded but not as live, so the last
    // case says 2 entries, none live.
    const Case cases[] = {
        {{verifiedAgo(a, 7200), verifiedAgo(b, 60)}, "Staging on GitHub uses 2 keys, all verified 2 h ago.",
         "every key verified"},
        {{verifiedAgo(a, 60), b}, "Staging on GitHub uses 2 keys, 1 never verified.", "a key never verified"},
        {{failed, b}, "Staging on GitHub uses 2 keys, 1 not verified.", "a failed check"},
        {{gone, old}, "Staging on GitHub has 2 recorded entries, none of them live.", "nothing live"},
    };
    for (const Case& c : cases) {
        const std::string headline = DeliveryLedgerProjections::headline(staging, Provider::github, c.rows, now);
        deliveryCheck(headline == c.headline,
                      "the headline with " + std::string(c.what) + " reads \"" + lower(headline) + "\"");
    }
    // Two kinds of nothing are kept apart: an unknown environment yields no card at all, while a
    // known one without deliveries yields a card with no groups and a message to show.
    deliveryCheck(!DeliveryLedgerProjections::environmentCard(world.document, UUID::random(), now),
                  "an environment that does not exist has a delivery card");
    const std::optional<EnvironmentDeliveryProjection> empty =
        DeliveryLedgerProjections::environmentCard(world.document, world.production, now);
    deliveryCheck(empty && empty->groups.empty() && !empty->emptyMessage.empty(),
                  "an environment with nothing delivered has no empty card");
    // The same two rows as in the second headline case, now read from the document. Both go to
    // GitHub Actions secrets, so they must fall into one group with that same headline.
    world.document.deployedCredentials = {verifiedAgo(a, 60), b};
    const std::optional<EnvironmentDeliveryProjection> card =
        DeliveryLedgerProjections::environmentCard(world.document, world.staging, now);
    deliveryGuard(card && card->groups.size() == 1, "the staging card lost its github group");
    deliveryCheck(card->groups.front().headline == "Staging on GitHub uses 2 keys, 1 never verified.",
                  "the environment card's group does not carry the headline");
}

// Makes one ledger row for each of the four statuses, projects it, and compares its chip. The
// labels and warnings are also gathered in sets to see whether statuses can be told apart.
void DeliveryViewContracts::statusChips() {
    DeliveryWorld world;
    struct Chip {
        DeployedCredentialStatus status;
        std::string_view label;
    };
    std::set<std::string> seen;
    std::set<std::string> warnings;
    for (const Chip& chip : {Chip{DeployedCredentialStatus::delivered, "Delivered"},
                             Chip{DeployedCredentialStatus::verifyFailed, "Not verified"},
                             Chip{DeployedCredentialStatus::superseded, "Superseded"},
                             Chip{DeployedCredentialStatus::revoked, "Revoked"}}) {
        DeployedCredential entry = world.entry(world.staging, workerDestination("TOKEN"), chip.status);
        // Every row gets a check from a minute earlier, so the delivered row is not a
        // never-verified one and the rows differ by status.
        entry.lastVerifiedAt = deliveryAt(-60);
        const DeployedCredentialRow row = DeliveryLedgerProjections::row(world.document, entry, deliveryAt(0));
        deliveryCheck(row.statusLabel == chip.label,
                      "the deployed status " + lower(chip.label) + " has the chip \"" + lower(row.statusLabel) + "\"");
        seen.insert(row.statusLabel);
        if (row.warning) {
            warnings.insert(*row.warning);
        }
    }
    // A set drops duplicates, so two statuses with the same label would bring the count down to 3.
    // The warnings work alike: four rows must leave three different texts.
    deliveryCheck(seen.size() == 4, "two deployed statuses share a chip");
    deliveryCheck(warnings.size() == 3, "the three statuses other than delivered do not each carry their own warning");
}

// Sets up six bindings of which two should become destinations, then checks the titles, the
// binding behind each option, and the values that may be delivered through the first.
void DeliveryViewContracts::offerRule() {
    DeliveryWorld world;
    const UUID repository = world.bind(world.github, {Operation::githubActionsSecretPut},
                                       repositoryScopeOf("octo/site"), world.staging);
    // The Vercel binding carries both create and update. The create-only binding below, with one
    // of the two, must not be offered.
    const UUID project = world.bind(world.vercel, {Operation::vercelEnvCreate, Operation::vercelEnvUpdate},
                                    vercelProjectScopeOf("checkout-web"), world.staging);
    // From here each binding fails in one way: it lacks the update operation, it allows listing
    // but no writing, it has no resource scope, or it belongs to production instead of staging.
    world.bind(world.vercel, {Operation::vercelEnvCreate}, vercelProjectScopeOf("create-only"), world.staging);
    world.bind(world.github, {Operation::githubListRepositories}, repositoryScopeOf("octo/read-only"),
               world.staging);
    world.bind(world.github, {Operation::githubActionsSecretPut}, std::nullopt, world.staging);
    world.bind(world.github, {Operation::githubActionsSecretPut}, repositoryScopeOf("octo/elsewhere"),
               world.production);
    VaultItem shared = deliveryItem("Shared secret", std::nullopt);
    world.document.vaultItems.push_back(shared);

    const std::vector<DeliveryDestinations::Option> options =
        DeliveryDestinations::available(world.document, world.staging);
    std::vector<std::string> titles;
    for (const DeliveryDestinations::Option& option : options) {
        titles.push_back(option.title());
    }
    // The comparison covers order as well as content, so an extra, missing or swapped destination
    // fails, and the message lists what was offered.
    deliveryCheck(titles == std::vector<std::string>{"Actions secret on octo/site", "Environment variable on checkout-web"},
                  "the destinations offered are wrong: " + listed(titles));
    deliveryGuard(options.size() == 2, "the two offered destinations are missing");
    deliveryCheck(options[0].bindingID == repository && options[1].bindingID == project,
                  "an offered destination is not its binding");
    deliveryCheck(std::count(options[0].sourceItemIDs.begin(), options[0].sourceItemIDs.end(), world.githubToken.id) == 0,
                  "a connection's own token is offered as the value to deliver through it");
    // Counting to exactly one shows both that the value is present and that it is not listed
    // twice.
    deliveryCheck(std::count(options[0].sourceItemIDs.begin(), options[0].sourceItemIDs.end(), shared.id) == 1,
                  "a value tied to no provider is not offered as a source");
    deliveryCheck(DeliveryDestinations::available(world.document, UUID::random()).empty(),
                  "an unknown environment offers destinations");
}

// Compares two independent answers for each catalog provider: whether the sheet shows a field
// picker, and whether the delivery source refuses the secret when no field is named. The
// expectation comes from the refusal itself, not from a table of kinds, so the check follows the
// catalog as it changes.
void DeliveryViewContracts::theFieldPickerIsOfferedExactlyWhereTheBrokerRequiresOne() {
    DeliveryWorld world;
    world.bind(world.github, {Operation::githubActionsSecretPut}, repositoryScopeOf("octo/site"), world.staging);
    const ServiceCatalog& catalog = ServiceCatalog::current();
    std::vector<std::pair<VaultItem, CompositeCredentialKind>> sources;
    for (const CatalogProvider& entry : catalog.providers) {
        const std::optional<Provider> provider = Provider::from(entry.id);
        // Catalog entries with no matching Provider value cannot be given to an item and are
        // skipped. GitHub is skipped too, being the provider of the one destination bound above.
        if (!provider || *provider == Provider::github) {
            continue;
        }
        VaultItem item = deliveryItem(entry.name + " key", *provider);
        // All items enter the document before the second loop starts, so each source is chosen
        // from the complete list and not from one that is still growing.
        world.document.vaultItems.push_back(item);
        sources.emplace_back(item, entry.custodyKind);
    }
    deliveryGuard(!sources.empty(), "the catalog has no provider to deliver from");
    bool sawComposite = false;
    bool sawSingle = false;
    for (const auto& [item, kind] : sources) {
        // Each source starts from a fresh state. The preselection comes first, then the explicit
        // choice of source, then the name; both the view and the request are made from that state,
        // so they can be compared.
        DeliverCredentialContent::State state;
        DeliverCredentialContent::preselect(state, world.document, world.staging);
        DeliverCredentialContent::chooseSource(state, world.document, world.staging, item.id);
        state.name = "UPSTREAM_API_KEY";
        const DeliverCredentialContent::View view = DeliverCredentialContent::build(state, world.document, world.staging);
        const VaultSecret secret = secretShaped(kind);
        // For a composite envelope, asking without a field is refused, so this is true and the
        // picker must have fields. A single value is delivered whole, so this is false and the
        // picker must be empty.
        const bool brokerNeedsField = deliveryRefused(secret, std::nullopt);
        sawComposite = sawComposite || brokerNeedsField;
        sawSingle = sawSingle || !brokerNeedsField;
        deliveryCheck(view.shownSourceID == item.id, lower(item.label) + " could not be chosen as the source");
        // Passes when exactly one side is true: fields shown and needed gives false != true, no
        // fields and none needed gives true != false. A picker that is missing or superfluous
        // makes the sides equal.
        deliveryCheck(view.fields.empty() != brokerNeedsField,
                      brokerNeedsField ? lower(item.label) + " is delivered without the field the broker needs"
                                       : lower(item.label) + " offers a field picker for a value delivered whole");
        bool everyFieldDelivers = true;
        for (const CompositeCredentialField field : view.fields) {
            // Optional fields are excused because the fixture envelope does not contain them. With
            // no fields at all the loop does not run and the result stays true.
            const bool optional = optionalFields(kind).count(field) != 0;
            everyFieldDelivers = everyFieldDelivers && (optional || !deliveryRefused(secret, field));
        }
        deliveryCheck(everyFieldDelivers, lower(item.label) + " offers a field the broker would refuse");
        const std::optional<CredentialDeliveryRequest> request =
            DeliverCredentialContent::request(state, world.document, world.staging);
        // The comparison binds tighter than the conjunction, so a missing request fails here
        // without being dereferenced.
        deliveryCheck(request && request->sourceField.has_value() == brokerNeedsField,
                      lower(item.label) + "'s request does not name a field exactly where the broker needs one");
    }
    // Guards the loop's coverage: were the catalog to hold one sort of credential alone, the
    // picker rule would have been tested in one direction and still have passed.
    deliveryCheck(sawComposite && sawSingle, "the catalog no longer has both whole and composite credentials");
}

}  // namespace quorvane
