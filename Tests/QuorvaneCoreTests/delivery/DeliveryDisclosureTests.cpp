/*
 * Checks the wording and flags of a delivery disclosure by building one from in-memory values and
 * comparing its fields. Each test owns a DisclosureWorld, takes environments from it and calls its
 * build method, which passes the world's current document, request and item on to
 * CredentialDeliveryDisclosure::build. Since that state is read afresh on every call, a test
 * changes one part between two calls and looks at what differs in the next disclosure. Values that
 * come out absent are checked as closely as the ones that are set.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCoreTests/delivery/DeliveryFixtures.hpp"

namespace quorvane {
namespace delivery_disclosure_tests {

using nlohmann::json;
using namespace deliveryfixtures;

// The ids are tied together: the request names this project and this item. A new world has no
// source field and no rotation set by the test, so those parts of the disclosure start out absent
// until a test sets them.
struct DisclosureWorld {
    QuorvaneMetadata document = QuorvaneMetadata::fresh(at(0));
    Project project{UUID::random(), "Storefront", std::nullopt, at(0)};
    VaultItem item;
    CredentialDeliveryRequest request;

    DisclosureWorld() {
        item.id = UUID::random();
        item.label = "Stripe live key";
        // An item in the default vault shows its bare label; a different vault adds the vault's
        // name to it.
        item.vaultID = QuorvaneMetadata::defaultVaultID;
        request.projectID = project.id;
        request.sourceVaultItemID = item.id;
    }

    // The environment belongs to the world's project but is not added to the document, because
    // build receives it as an argument. It is returned by value, so the caller has to keep it
    // alive while anything points to it.
    Environment environment(std::string name, EnvironmentSensitivity sensitivity) const {
        return Environment(UUID::random(), project.id, std::move(name), EnvironmentKind::cloud,
                           std::nullopt, sensitivity, at(0));
    }

    // Leaving out the requester yields a disclosure with no requester note. The digest is a fixed
    // text, which lets a test see that it is carried through unchanged.
    CredentialDeliveryDisclosure build(const DeliveryDestination& destination,
                                       const Environment& environment,
                                       std::optional<std::string> requester = std::nullopt) const {
        return CredentialDeliveryDisclosure::build(document, request, item, destination, project,
                                                   environment, requester, "digest-text");
    }
};

TEST(DeliveryDisclosureTests, WarningsNotesAndDisclosuresByStoreAndEnvironment) {
    DisclosureWorld world;
    auto staging = world.environment("Staging", EnvironmentSensitivity::staging);
    // The name alone makes an environment production.
    auto production = world.environment(" Production ", EnvironmentSensitivity::development);
    using D = CredentialDeliveryDisclosure;
    // The environment is held by pointer so that a row can be matched to staging or production by
    // address. Both locals are declared before the table and outlive it.
    struct Case {
        const char* what;
        DeliveryDestination destination;
        const Environment* environment;
        bool liveTarget;
        std::optional<std::string_view> warning;
        bool targetNote, valueDisclosure;
    };
    // There is a single warning, and production wins over live traffic. The production target with
    // staging gives the live traffic sentence; the same target with the production environment
    // gives the production sentence, though the live flag stays true. With the preview target the
    // live flag is false, yet the production environment still brings its warning.
    const Case cases[] = {
        {"vercel production target, staging", vercel("API_KEY"), &staging, true,
         D::liveTrafficSentence, true, true},
        {"vercel production target, production", vercel("API_KEY"), &production, true,
         D::productionSentence, true, true},
        {"vercel preview target, staging", vercel("API_KEY", DeliveryTarget::preview), &staging,
         false, std::nullopt, true, true},
        {"vercel preview target, production", vercel("API_KEY", DeliveryTarget::preview),
         &production, false, D::productionSentence, true, true},
        {"worker, staging", worker("API_KEY"), &staging, false, std::nullopt, false, false},
        {"worker, production", worker("API_KEY"), &production, false, D::productionSentence, false,
         false},
        {"github, production", github("API_KEY"), &production, false, D::productionSentence, false,
         false},
    };
    for (const auto& c : cases) {
        // All rows share the expectations below, so the trace is what tells which row failed.
        SCOPED_TRACE(c.what);
        auto disclosure = world.build(c.destination, *c.environment);
        EXPECT_EQ(disclosure.isLiveTrafficTarget, c.liveTarget);
        // The expected flag comes from the row's pointer. The production environment was given
        // development sensitivity, so a true result here can only come from its name, with the
        // padding and capital letter not preventing the match.
        EXPECT_EQ(disclosure.isProductionEnvironment, c.environment == &production);
        // The table holds string views, so the expected warning is turned into an optional string
        // first, and an empty one stays empty.
        EXPECT_EQ(disclosure.productionWarning,
                  c.warning ? std::optional<std::string>(std::string(*c.warning)) : std::nullopt);
        EXPECT_EQ(disclosure.targetNote.has_value(), c.targetNote);
        if (c.targetNote) {
            EXPECT_EQ(*disclosure.targetNote, DeliveryDestination::oneTargetPerApprovalRationale);
        }
        // In this table the value disclosure goes with the store: the rows with a Vercel target
        // have it, the worker and GitHub rows do not.
        EXPECT_EQ(disclosure.valueDisclosure.has_value(), c.valueDisclosure);
        EXPECT_EQ(disclosure.safetyLine, D::safetySentence);
        EXPECT_EQ(disclosure.destinationLine, c.destination.sheetLine());
        EXPECT_EQ(disclosure.destination, c.destination);
        EXPECT_EQ(disclosure.project, "Storefront");
        EXPECT_EQ(disclosure.environment, c.environment->name);
        EXPECT_EQ(disclosure.requestDigest, "digest-text");
        EXPECT_EQ(disclosure.sourceVaultItemID, world.item.id);
    }
}

// The action line has two variable parts. Its opening speaks of the whole value, or of one named
// field when the request has a source field; its ending depends on the store, with a deploy at
// once for a worker and the next workflow run for GitHub.
TEST(DeliveryDisclosureTests, ActionLinesAndFields) {
    DisclosureWorld world;
    auto staging = world.environment("Staging", EnvironmentSensitivity::staging);
    auto whole = world.build(worker("API_KEY"), staging);
    EXPECT_EQ(whole.actionLine,
              "Write the value of the vault item \"Stripe live key\" here, creating this entry or "
              "replacing what is there. Cloudflare creates and deploys a new Worker version "
              "immediately when this secret is written.");
    EXPECT_FALSE(whole.sourceFieldLabel || whole.sourceFieldNote);
    json written = whole.toJSON();
    // Absent optionals are left out of the JSON instead of being written as null, so reading it
    // back must accept the missing keys for the round trip to compare equal.
    EXPECT_FALSE(written.contains("sourceFieldLabel") || written.contains("sourceFieldNote"));
    EXPECT_EQ(CredentialDeliveryDisclosure::fromJSON(written), whole);

    // Only the request changes here. The field then shows up in three places that have to agree:
    // the action line, the field label and the field note.
    world.request.sourceField = CompositeCredentialField::secret;
    auto field = world.build(github("API_KEY"), staging);
    EXPECT_EQ(field.actionLine,
              "Write the Auth token of the vault item \"Stripe live key\" here \u2014 that one "
              "field of it and nothing else \u2014 creating this entry or replacing what is "
              "there. " +
                  std::string(CredentialDeliveryDisclosure::nextWorkflowRunSentence));
    EXPECT_EQ(field.sourceFieldLabel, "Auth token");
    EXPECT_EQ(field.sourceFieldNote,
              std::string(CredentialDeliverySource::oneFieldPerApprovalRationale));
    // This round trip covers the case where both optional field texts are present, which the first
    // one could not.
    EXPECT_EQ(CredentialDeliveryDisclosure::fromJSON(field.toJSON()), field);
}

TEST(DeliveryDisclosureTests, SourceLabelRequesterAndRotation) {
    DisclosureWorld world;
    auto staging = world.environment("Staging", EnvironmentSensitivity::staging);
    EXPECT_EQ(world.build(vercel("API_KEY"), staging).sourceLabel, "Stripe live key");

    Vault work;
    work.id = UUID::random();
    work.name = "Work";
    // The label shows the vault's name while the item holds only its id, so the vault has to be in
    // the document for the name to be found.
    world.document.vaults.push_back(work);
    world.item.vaultID = work.id;
    auto labelled = world.build(vercel("API_KEY"), staging);
    EXPECT_EQ(labelled.sourceLabel, "Stripe live key (in the vault Work)");
    // The action line quotes the complete label, with the vault suffix inside the quotation marks.
    EXPECT_NE(labelled.actionLine.find("\"Stripe live key (in the vault Work)\""),
              std::string::npos);

    EXPECT_FALSE(world.build(vercel("API_KEY"), staging).requesterNote);
    auto asked = world.build(vercel("API_KEY"), staging, "Client: Builder");
    EXPECT_EQ(asked.requesterNote,
              "An agent asked for this delivery \u2014 Client: Builder. Approving it here is the "
              "only authorization the agent gets; it never sees the value.");

    CredentialRotation rotation;
    rotation.id = UUID::random();
    // Three default steps with one set to verified produce the "1 of 3" in the note; the other two
    // keep their default state and are not counted.
    rotation.steps.resize(3);
    rotation.steps[0].state = RotationStepState::verified;
    world.document.rotations.push_back(rotation);
    world.request.rotationID = rotation.id;
    EXPECT_EQ(world.build(vercel("API_KEY"), staging).rotationNote,
              "This is one step of a rotation. 1 of 3 destinations delivered and verified. The "
              "old credential stays valid until every destination is delivered and verified.");
    // The document still holds the rotation added above, so the missing note shows that the lookup
    // goes by the request's id. An id that matches nothing drops the note and does not throw.
    world.request.rotationID = UUID::random();
    EXPECT_FALSE(world.build(vercel("API_KEY"), staging).rotationNote);
}

}  // namespace delivery_disclosure_tests
}  // namespace quorvane
