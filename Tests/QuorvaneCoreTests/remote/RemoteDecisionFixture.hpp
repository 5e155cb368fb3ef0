/*
 * Builds a signed phone decision that the verifier accepts as it stands, so a test can change one
 * thing and see which check answers. Scenario joins the metadata document, the phone and a typed
 * offer: it turns the offer into text, digests its coverage, puts that digest into a summary,
 * retains the summary as shown to the phone and signs the decision over it. That order matters,
 * because the signature covers the digests of the retained summary. The verification input is
 * gathered from the members at each call, so later edits count, but an edit to the decision's
 * signed values also needs a new signature.
 */
#pragma once

// A small world for the phone-decision tests: two projects, a staging and a production
// environment in the first and one environment in the second, a Vercel connection with
// one binding per environment, an enrolled paired agent, and a phone double holding the
// five P-256 keys of its pin, which signs decisions with its approval key.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/grants/GrantSigning.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/remote/DevicePairingRecords.hpp"
#include "QuorvaneCore/remote/RemoteApprovalDigests.hpp"
#include "QuorvaneCore/remote/RemoteApprovalSummary.hpp"
#include "QuorvaneCore/remote/RemoteDecisionVerification.hpp"
#include "QuorvaneCore/remote/RemoteOfferedCoverage.hpp"
#include "QuorvaneCore/remote/RemotePendingPublication.hpp"
#include "QuorvaneCore/remote/RemoteSignedRecords.hpp"
#include "QuorvaneCore/remote/RemoteSummaryComposer.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "Support/FixedIDs.hpp"

namespace quorvane::remote_decision_fixture {

using namespace std::chrono_literals;

// A whole second, so times kept as Date and times written as epoch seconds agree exactly. It is
// 2027-01-15T08:00:00Z.
inline const Date t0 = Date{} + 1'800'000'000s;

// The cast cuts off fractions, so t0 + 999ms still gives 1800000000.
inline std::int64_t seconds(Date date) {
    return std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
}

inline UUID id(int n) {
    return testing::fixedID(n);
}

struct World {
    UUID projectA = id(1);
    UUID projectB = id(2);
    UUID staging = id(3);
    UUID production = id(4);
    UUID other = id(5);
    UUID stagingBinding = id(6);
    UUID productionBinding = id(7);
    UUID otherBinding = id(8);
    UUID connection = id(9);
    UUID item = id(10);
    UUID client = id(12);
    // Declared before signer, because members are initialised in declaration order and signer is
    // built from this key.
    std::array<std::uint8_t, 32> key{};
    GrantSigner signer{key};
    QuorvaneMetadata document;

    // The rows refer to each other through the id members above: a binding names its project,
    // environment and connection, and the connection names its vault item. Tests use the same
    // members to point at rows, so a new row should get an id of its own.
    World() {
        document.projects = {{projectA, "Site", std::nullopt, {}},
                             {projectB, "Docs", std::nullopt, {}}};
        // Sensitivity is set apart from the name: Staging has development sensitivity, and Preview
        // in the second project has staging. Production alone has production sensitivity, so a
        // decision for project A without production narrows to Staging.
        document.environments = {
            Environment(staging, projectA, "Staging", EnvironmentKind::cloud, std::nullopt,
                        EnvironmentSensitivity::development, {}),
            Environment(production, projectA, "Production", EnvironmentKind::cloud, std::nullopt,
                        EnvironmentSensitivity::production, {}),
            Environment(other, projectB, "Preview", EnvironmentKind::cloud, std::nullopt,
                        EnvironmentSensitivity::staging, {})};
        VaultItem vaultItem;
        vaultItem.id = item;
        vaultItem.label = "Vercel token";
        vaultItem.keychainAccount = "account-V";
        vaultItem.credentialVersion = id(11);
        document.vaultItems = {vaultItem};
        Connection row;
        row.id = connection;
        row.provider = Provider::vercel;
        row.label = "Vercel";
        row.vaultItemID = item;
        row.state = ConnectionState::verified;
        document.connections = {row};
        // One operation set serves all three bindings. It contains project creation, the mutation
        // that Scenario offers and includes in its decision.
        const std::set<Operation> operations = {Operation::vercelListProjects,
                                                Operation::vercelEnvList,
                                                Operation::vercelProjectCreate};
        document.bindings = {binding(stagingBinding, projectA, staging, operations),
                             binding(productionBinding, projectA, production, operations),
                             binding(otherBinding, projectB, other, operations)};
        EnrolledClient agent;
        agent.id = client;
        agent.displayName = "Agent";
        agent.credentialHash = std::string(64, 'c');
        agent.createdAt = t0 - 24h;
        agent.kind = EnrolledClientKind::pairedInstance;
        agent.credentialGeneration = 1;
        agent.identificationStrength = AgentIdentificationStrength::codeSignature;
        agent.pairingDigest = std::string(64, 'd');
        document.enrolledClients = {agent};
    }

    // Called from the constructor body, when the default member initialisers have already run, so
    // connection holds its id by then.
    Binding binding(UUID bindingID, UUID projectID, UUID environmentID,
                    std::set<Operation> operations) const {
        Binding row;
        row.id = bindingID;
        row.projectID = projectID;
        row.environmentID = environmentID;
        row.connectionID = connection;
        row.allowedOperations = std::move(operations);
        return row;
    }
};

// A paired phone: five fresh P-256 keys, pinned under `deviceID`.
struct Phone {
    std::string deviceID;
    // Kept in the order in which the pin receives the public halves; apvKey() relies on index 2.
    std::vector<platform::crypto::P256PrivateKey> keys;
    DevicePairingRecord pin;

    // Every Phone generates new keys, so two phones with the same deviceID have different pins,
    // and a signature by one does not verify against the pin of the other.
    explicit Phone(std::string deviceID, std::string name = "Ada's phone",
                   std::int64_t generation = 1)
        : deviceID(std::move(deviceID)) {
        std::vector<platform::Bytes> publicKeys;
        for (int i = 0; i < 5; ++i) {
            keys.push_back(platform::crypto::p256Generate());
            publicKeys.push_back(platform::crypto::p256PublicKey(keys.back()));
        }
        // this-> is needed here: the bare name means the constructor's parameter, which has
        // already been moved from.
        pin = DevicePairingRecord::make(this->deviceID, std::move(name), publicKeys[0],
                                        publicKeys[1], publicKeys[2], publicKeys[3], publicKeys[4],
                                        t0 - 48h, generation);
    }

    // Its public half went into the pin at the same position, so the pin's apvThumbprint and the
    // signatures made below belong together. Reordering the keys in one place would break that.
    const platform::crypto::P256PrivateKey& apvKey() const { return keys[2]; }

    // The raw r ‖ s signature of the decision preimage, in base64url.
    std::string sign(const RemoteDecisionPayload& payload) const {
        // The signature covers the canonical encoding of the payload's field list. A value changed
        // afterwards leaves it standing over the old list, which is how adding one second to
        // expiresAt leads to a refusal.
        return RemoteBase64URL::encode(platform::crypto::p256Sign(
            apvKey(), CanonicalDigest::encode(RemoteApprovalDigests::decisionFields(payload))));
    }
};

// The offer in the text forms the phone saw.
inline RemoteDecisionOffer textOffer(const RemoteOfferedCoverage::Offer& typed,
                                     RemoteApprovalClass summaryClass) {
    RemoteDecisionOffer offer;
    offer.summaryClass = summaryClass;
    for (auto scope : typed.scopes) {
        offer.offeredScopes.insert(rawValue(scope));
    }
    for (auto duration : typed.durations) {
        offer.offeredDurations.insert(rawValue(duration));
    }
    for (const auto& project : typed.projectIDs) {
        offer.offeredProjectIDs.insert(project.toString());
    }
    offer.offeredProduction = typed.production;
    for (auto mutation : typed.mutations) {
        offer.offeredMutations.insert(mutation.rawValue());
    }
    if (typed.agentClientID) {
        offer.agentClientID = typed.agentClientID->toString();
    }
    // These stay UUIDs, because the decision lists projects and not environment ids. The verifier
    // works out the covered environments by narrowing this set.
    offer.offeredEnvironmentIDs = typed.environmentIDs;
    return offer;
}

// One grant request mirrored to one paired phone, the version it was shown, and the
// phone's signed answer: allow, for project "Site", one day, with the project creation.
struct Scenario {
    World world;
    Phone phone{"8A8A8A8A-0000-4000-8000-000000000001"};
    std::string accountSubject = "acct-7f3a";
    std::string macDeviceID = "0F0F0F0F-0000-4000-8000-0000000000AA";
    std::string pendingID = "5E5E5E5E-0000-4000-8000-000000000001";
    std::int64_t issuedAt = seconds(t0);
    RemoteOfferedCoverage::Offer typedOffer;
    RemoteDecisionOffer offer;
    std::string coverageDigest;
    RemoteApprovalSummary summary;
    // Open for 300 s from t0. The initialiser reads pendingID, so that member has to stay above
    // this one. Recipients and retained versions start empty and are filled by the constructor.
    RemotePendingPublication pending{
        pendingID, RemoteApprovalClass::grant,  seconds(t0), seconds(t0) + 300,
        {},        RemotePendingState::pending, {}};
    RemoteSignedDecision decision;
    // Fetched 60 s before t0, so it is 80 s old when the decision is judged, well within the day
    // the verifier allows. Its digest comes back in the accepted decision.
    std::optional<RemoteRosterCache> roster =
        RemoteRosterCache{t0 - 3600s, t0 - 60s, std::string(64, 'e'), false};
    // Ten seconds after the decision's issue and 280 s before the pending expires.
    Date now = t0 + 20s;

    Scenario() {
        // The verifier looks up the deciding phone among these pairings; with the list empty it
        // refuses at check 2.
        world.document.devicePairings.push_back(phone.pin);
        typedOffer.scopes = {RemoteDecisionScope::once, RemoteDecisionScope::client,
                             RemoteDecisionScope::projects};
        typedOffer.durations = {RemoteDecisionDuration::none, RemoteDecisionDuration::oneDay,
                                RemoteDecisionDuration::twoDays, RemoteDecisionDuration::sevenDays};
        typedOffer.projectIDs = {world.projectA, world.projectB};
        typedOffer.environmentIDs = {world.staging, world.production, world.other};
        typedOffer.production = true;
        typedOffer.mutations = {Operation::vercelProjectCreate};
        typedOffer.agentClientID = world.client;
        offer = textOffer(typedOffer, RemoteApprovalClass::grant);
        // Used twice: it goes into the summary's grant section, and so under the signature, and
        // input() hands it over again as the recomputed value. Check 9c needs the two to match.
        coverageDigest = RemoteOfferedCoverage::digest(typedOffer, world.document, t0);

        summary.summaryClass = RemoteApprovalClass::grant;
        summary.pendingId = pendingID;
        summary.accountSubject = accountSubject;
        summary.macDeviceId = macDeviceID;
        summary.agentState = "paired";
        summary.agentLabel = "Agent";
        summary.agentClientId = world.client.toString();
        summary.provider = "vercel";
        summary.connectionLabel = "Vercel";
        summary.projectName = "Site";
        summary.environmentName = "Staging";
        summary.sensitivity = "development";
        summary.operation = "vercel.project.create";
        summary.verb = "grant";
        summary.effect = "create";
        summary.trustClass = "ordinary";
        // These literals repeat typedOffer as text in alphabetical order, so a change to the typed
        // offer has to be made here and in the lists below as well.
        summary.offeredScopes = {"client", "once", "projects"};
        summary.offeredDurations = {"none", "oneDay", "sevenDays", "twoDays"};
        summary.offeredProjects = {{world.projectA.toString(), "Site"},
                                   {world.projectB.toString(), "Docs"}};
        summary.offeredProduction = true;
        summary.presence = RemotePresence::idle;
        summary.openPendingCount = 1;
        summary.custodyClass = RemoteCustodyClass::standby;
        summary.brokerDigestKind = "action.v1";
        summary.brokerRequestDigest = std::string(64, 'b');
        summary.issuedAt = seconds(t0);
        summary.expiresAt = seconds(t0) + 300;
        RemoteGrantSection grant;
        grant.scopeLabel = "Projects: Site";
        grant.durationLabel = "1 day";
        // One day after t0, 1800000000 + 86400 = 1800086400, in step with the label above and the
        // decision's duration.
        grant.expiresAtEpoch = seconds(t0) + 86400;
        grant.offeredMutations = {"vercel.project.create"};
        grant.offeredCoverageDigest = coverageDigest;
        grant.recipientDeviceId = phone.deviceID;
        grant.recipientApvThumbprint = phone.pin.apvThumbprint;
        summary.grant = grant;
        pending.recipients = {phone.deviceID};
        // Has to follow the last change to summary and come before sign(): the digests are taken
        // here, and sign() reads the newest retained version.
        retain(summary);

        decision.decisionId = "DEC15104-0000-4000-8000-000000000001";
        decision.decision = RemoteDecisionVerdict::allow;
        // Project A alone and no production, so one of the three offered environments is left:
        // Staging.
        decision.scope = RemoteDecisionScope::projects;
        decision.scopeProjectIds = {world.projectA.toString()};
        decision.duration = RemoteDecisionDuration::oneDay;
        decision.includedMutations = {"vercel.project.create"};
        decision.issuedAt = seconds(t0) + 10;
        // Ten seconds later than the pending's own expiry, so in the unchanged scenario t0 + 300
        // is the bound that ends the decision's life.
        decision.expiresAt = seconds(t0) + 310;
        decision.apvThumbprint = phone.pin.apvThumbprint;
        decision.decidingDeviceId = phone.deviceID;
        sign();
    }

    // Records `shown` as the newest version the phone was shown.
    void retain(const RemoteApprovalSummary& shown) {
        // May be called again with a later summary. The version before it stays retained, so an
        // answer to that one is told apart from a signature that fits nothing.
        const auto [summaryDigest, requestDigest] = RemoteApprovalDigests::digests(shown);
        pending.retained.record({shown.issuedAt, RemoteApprovalDigests::summaryFields(shown),
                                 summaryDigest, requestDigest},
                                phone.deviceID);
    }

    // Dereferences the lookup directly, so a version must be retained for this phone. Do not call
    // it, or sign() without an argument, after the retained versions were deleted.
    RemoteRetainedVersion newest() const { return *pending.retained.newest(phone.deviceID); }

    // Signs the decision as it stands over `version` (the newest by default).
    void sign(std::optional<RemoteRetainedVersion> version = std::nullopt) {
        // The two digests come from the chosen version and the rest from the decision as it is
        // now. To make a late answer, copy newest() before calling retain() and pass the copy in.
        const auto over = version ? *version : newest();
        decision.signature = phone.sign(decision.payload(
            accountSubject, macDeviceID, over.summaryDigest, over.approvalRequestDigest));
    }

    // The live field list and the re-proved broker digest are left out, and the verifier accepts
    // their absence; tests fill them in to reach checks 9b and 10. The coverage digest has to be
    // there, because a grant decision without it is refused.
    RemoteDecisionVerificationInput input() const {
        return {decision, pending, offer,        macDeviceID,    accountSubject,
                roster,   now,     std::nullopt, coverageDigest, std::nullopt};
    }

    // The document is const here, so verifying records nothing in it. Adding the grant is a
    // separate step, done with RemoteGrantCommit.
    RemoteDecisionVerificationOutcome verify() const {
        return RemoteDecisionVerification::verify(input(), world.document);
    }
};

// A waiting read of a GitHub rate limit by an enrolled agent, as the broker hands it to the
// summary composer: the request every publication test starts from.
inline RemotePublicationRequest actionRequest() {
    RemotePublicationRequest r;
    r.pendingId = "5E5E5E5E-0000-4000-8000-000000000001";
    r.accountSubject = "acct-7f3a";
    r.macDeviceId = "0f0f0f0f-0000-4000-8000-0000000000aa";
    r.summaryClass = RemoteApprovalClass::action;
    r.agentState = "enrolled";
    r.agentLabel = "Build agent";
    r.agentClientId = "cccccccc-0000-4000-8000-000000000003";
    r.provider = "github";
    r.connectionLabel = "Work";
    r.projectName = "Site";
    r.environmentName = "Staging";
    r.sensitivity = "staging";
    r.operation = "github.rate_limit";
    r.verb = "read";
    r.effect = "Reads the rate limit";
    r.trustClass = "ordinary";
    // A single use without a duration, where Scenario's grant offers three scopes and four
    // durations.
    r.offeredScopes = {"once"};
    r.offeredDurations = {"none"};
    r.brokerDigestKind = "quorvane.broker.request.v1";
    r.brokerRequestDigest = std::string(64, 'c');
    return r;
}

}  // namespace quorvane::remote_decision_fixture
