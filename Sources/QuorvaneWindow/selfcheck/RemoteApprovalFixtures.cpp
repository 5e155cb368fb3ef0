/*
 * Supplies fixed sample data for remote approval and two brokers to drive pages with. A route
 * picks the broker: one refuses each request with a transport error, the other answers from memory
 * under a single lock. Times are offsets from one base instant, and the samples share the same
 * grant, project and phone identifiers, so a prompt, a summary, a decision and a metadata document
 * can be read together. The in-memory broker holds its own copies, so an unpair or a mirroring
 * change leaves the shared samples as they were.
 */
#include "QuorvaneWindow/selfcheck/RemoteApprovalFixtures.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/remote/DevicePairingRecords.hpp"
#include "QuorvaneCore/remote/RemoteMirrorEligibility.hpp"
#include "QuorvanePresentation/development/DevelopmentRoutes.hpp"

namespace quorvane {

namespace {

// Runs inside the initialisers of function-local statics. A throw there leaves the static
// uninitialised, so the next call tries again and throws again instead of returning a half-made
// identifier.
UUID fixtureID(std::string_view text) {
    // The texts below are fixed and well formed; a typo should stop the first use loudly.
    auto parsed = UUID::parse(text);
    if (!parsed) {
        throw QuorvaneError::invalidInput("The fixture identifier " + std::string(text) +
                                          " is not a UUID.");
    }
    return *parsed;
}

// Covers the outcomes that a phone decided. The grant identifier is left unset, and
// grantedPendingArm adds it afterwards because only that outcome refers to a grant.
RemoteDecisionOutcomeProjection fromFirstPhone(RemoteDecisionOutcomeProjection::Kind kind,
                                               bool coveredProduction) {
    RemoteDecisionOutcomeProjection outcome;
    outcome.kind = kind;
    outcome.decidingDeviceID = std::string(RemoteApprovalFixture::firstPhoneID);
    outcome.decidingDeviceName = "Tovi's iPhone";
    outcome.coveredProduction = coveredProduction;
    return outcome;
}

// Covers the outcomes where a check turned the decision down. No deciding device is filled in, and
// cancelReason may be nullopt, as it is for the replay sample.
RemoteDecisionOutcomeProjection refusal(std::string check, std::string reason,
                                        std::optional<std::string> cancelReason) {
    RemoteDecisionOutcomeProjection outcome;
    outcome.kind = RemoteDecisionOutcomeProjection::Kind::refused;
    outcome.refusedAtCheck = std::move(check);
    outcome.refusalReason = std::move(reason);
    outcome.wireCancelReason = std::move(cancelReason);
    return outcome;
}

// A placeholder public key: one byte value, 33 times. No point on any curve, so it has
// no thumbprint and nothing could ever verify against it.
platform::Bytes placeholderKey(std::uint8_t value) {
    // The parentheses matter: this is the count-and-value constructor. Braces could be read as a
    // list of two bytes, 33 and the value.
    return platform::Bytes(33, value);
}

}  // namespace

// Every sample time goes through here, so the samples keep their distances whatever the clock
// says. instant(1800) is 30 minutes after the base, and a negative offset gives an earlier time.
Date RemoteApprovalFixture::instant(std::int64_t offsetSeconds) {
    return Date{} + std::chrono::seconds(instantSeconds + offsetSeconds);
}

// The first entry carries the identifier that the decisions and the sample grant name as the
// deciding phone. The second is dated 300000 seconds after the base, which is 3 days, 11 hours and
// 20 minutes.
const std::vector<RemotePairedDevice>& RemoteApprovalFixture::phones() {
    static const std::vector<RemotePairedDevice> value = {
        {std::string(firstPhoneID), "Tovi's iPhone", instant(), 1, 2, 1},
        {std::string(secondPhoneID), "Workshop iPad", instant(300000), 2, 0, 0},
    };
    return value;
}

// The arming prompt, the armed summary, the pending decision and the sample grant all take their
// identifier from here. The in-memory broker compares incoming requests with it through its
// prompt.
const UUID& RemoteApprovalFixture::grantID() {
    static const UUID value = fixtureID("6EA47000-0000-4000-8000-000000000001");
    return value;
}

const UUID& RemoteApprovalFixture::projectID() {
    static const UUID value = fixtureID("9309EC70-0000-4000-8000-000000000001");
    return value;
}

const UUID& RemoteApprovalFixture::productionEnvironmentID() {
    static const UUID value = fixtureID("E7A10000-0000-4000-8000-000000000001");
    return value;
}

// The wording is typed by hand and must agree with the fields: 30 minutes in durationLabel and
// promptReason is the 1800 seconds in expiresAt, and the production label also appears in
// environmentLabels.
const RemoteArmingDisclosureProjection& RemoteApprovalFixture::armingPrompt() {
    static const RemoteArmingDisclosureProjection value = [] {
        RemoteArmingDisclosureProjection prompt;
        prompt.grantID = grantID();
        prompt.scopeLabel = "checkout-web \u00B7 Vercel";
        prompt.durationLabel = "30 minutes";
        prompt.expiresAt = instant(1800);
        prompt.environmentLabels = {"checkout-web / Preview", "checkout-web / Production"};
        prompt.operationLabels = {"vercel.list_projects", "vercel.read_env", "vercel.set_env"};
        prompt.mutationLabels = {"Sets \u00B7 Environment variable \u00B7 vercel.set_env"};
        prompt.includesProduction = true;
        prompt.productionEnvironmentLabels = {"checkout-web / Production"};
        prompt.decidingDeviceName = "Tovi's iPhone";
        prompt.promptReason =
            "Tovi's iPhone approved a 30-minute grant over checkout-web \u00B7 Vercel, including "
            "production. Confirm it here to arm it.";
        prompt.defaultsToDecline = true;
        return prompt;
    }();
    return value;
}

// Shows the prompt's grant once armed, so its scope, environments, operations and expiry repeat
// the prompt's. remainingSeconds is a fixed 1800, the whole span from createdAt to expiresAt, and
// does not count down.
const GrantSummary& RemoteApprovalFixture::armedSummary() {
    static const GrantSummary value = [] {
        GrantSummary summary;
        summary.id = grantID();
        summary.scopeLabel = "checkout-web \u00B7 Vercel";
        summary.clientName = "Claude Code";
        summary.projectNames = {"checkout-web"};
        summary.environmentLabels = {"checkout-web / Preview", "checkout-web / Production"};
        summary.operations = {"vercel.list_projects", "vercel.read_env", "vercel.set_env"};
        summary.includesProduction = true;
        summary.createdAt = instant();
        summary.expiresAt = instant(1800);
        summary.isActive = true;
        summary.remainingSeconds = 1800;
        summary.isVerified = true;
        return summary;
    }();
    return value;
}

const RemoteDecisionOutcomeProjection& RemoteApprovalFixture::allowedOnce() {
    static const auto value =
        fromFirstPhone(RemoteDecisionOutcomeProjection::Kind::allowedOnce, false);
    return value;
}

// The one decision sample that covers production and carries a grant identifier. That identifier
// is the prompt's, so a page can go from this outcome to arming without a mismatch.
const RemoteDecisionOutcomeProjection& RemoteApprovalFixture::grantedPendingArm() {
    static const auto value = [] {
        auto outcome =
            fromFirstPhone(RemoteDecisionOutcomeProjection::Kind::grantedPendingArm, true);
        outcome.grantID = grantID();
        return outcome;
    }();
    return value;
}

const RemoteDecisionOutcomeProjection& RemoteApprovalFixture::denied() {
    static const auto value = fromFirstPhone(RemoteDecisionOutcomeProjection::Kind::denied, false);
    return value;
}

const RemoteDecisionOutcomeProjection& RemoteApprovalFixture::refusedCoverageEmpty() {
    static const auto value = refusal("9b", "coverage_empty", "request_changed");
    return value;
}

// Has no wire cancel reason, unlike the empty-coverage refusal, so the two samples exercise both
// states of that optional field.
const RemoteDecisionOutcomeProjection& RemoteApprovalFixture::refusedReplay() {
    static const auto value = refusal("8a", "decision_replayed", std::nullopt);
    return value;
}

const RemoteDecisionOutcomeProjection& RemoteApprovalFixture::noDecisionYet() {
    static const RemoteDecisionOutcomeProjection value = [] {
        RemoteDecisionOutcomeProjection outcome;
        outcome.kind = RemoteDecisionOutcomeProjection::Kind::noDecisionYet;
        return outcome;
    }();
    return value;
}

// Copies the six samples above in a fixed order. A new sample has to be added here as well to be
// part of the list.
const std::vector<RemoteDecisionOutcomeProjection>& RemoteApprovalFixture::decisions() {
    static const std::vector<RemoteDecisionOutcomeProjection> value = {
        allowedOnce(),          grantedPendingArm(), denied(),
        refusedCoverageEmpty(), refusedReplay(),     noDecisionYet()};
    return value;
}

// These identifiers are plain strings and do not pass through fixtureID. macDeviceId could not,
// since letters such as M and V are not hexadecimal digits. createdAt takes the raw base seconds,
// not a Date.
const RemotePairingPayload& RemoteApprovalFixture::pairingPayload() {
    static const RemotePairingPayload value = [] {
        RemotePairingPayload payload;
        payload.pairingId = "0F1E2D3C-4B5A-4000-8000-000000000001";
        payload.macDeviceId = "MACDEV00-0000-4000-8000-000000000001";
        payload.accountSubject = "fixture-account-subject";
        payload.macSigThumbprint = "mac-sig-placeholder-thumbprint-not-real-key";
        payload.macKexThumbprint = "mac-kex-placeholder-thumbprint-not-real-key";
        payload.nonce = "fixture-nonce-neither-random-nor-real-00000";
        payload.createdAt = instantSeconds;
        return payload;
    }();
    return value;
}

// Takes the nonce and both Mac thumbprints from the pairing payload, so the two samples describe
// one pairing. The phone thumbprints are all different, and their varied endings bring each to 43
// characters, the length of the payload's own nonce and thumbprints.
const RemoteSASInputs& RemoteApprovalFixture::sasInputs() {
    static const RemoteSASInputs value = [] {
        const RemotePairingPayload& payload = pairingPayload();
        RemoteSASInputs inputs;
        inputs.nonce = payload.nonce;
        inputs.macSigThumbprint = payload.macSigThumbprint;
        inputs.macKexThumbprint = payload.macKexThumbprint;
        inputs.phoneSigThumbprint = "phone-sig-placeholder-thumbprint-not-a-key0";
        inputs.phoneSigwThumbprint = "phone-sigw-placeholder-thumbprint-not-a-key";
        inputs.phoneApvThumbprint = "phone-apv-placeholder-thumbprint-not-a-key0";
        inputs.phoneSumThumbprint = "phone-sum-placeholder-thumbprint-not-a-key0";
        inputs.phoneSum2Thumbprint = "phone-sum2-placeholder-thumbprint-not-a-key";
        return inputs;
    }();
    return value;
}

// Builds a new document on each call, so a caller may change its copy. The references inside must
// resolve: the environment names the project, the grant names both, and its deciding device is the
// paired phone.
QuorvaneMetadata RemoteApprovalFixture::bannerState(bool armed) {
    QuorvaneMetadata document;
    document.schemaVersion = QuorvaneMetadata::schemaVersionCurrent;
    document.minimumAppBuild = std::nullopt;
    document.activeVaultID = Vault::defaultID;
    document.remoteMirroringSetting = RemoteMirroringSetting{};
    document.revocationGeneration = 0;

    const Date created = instant(-600000);
    document.projects.push_back(Project{projectID(), "checkout-web", std::nullopt, created});
    document.environments.emplace_back(productionEnvironmentID(), projectID(), "Production",
                                       EnvironmentKind::cloud, std::nullopt,
                                       EnvironmentSensitivity::production, created);
    // Five different byte values keep the five keys distinct from one another.
    document.devicePairings.push_back(DevicePairingRecord::make(
        std::string(firstPhoneID), "Tovi's iPhone", placeholderKey(0x01), placeholderKey(0x02),
        placeholderKey(0x03), placeholderKey(0x04), placeholderKey(0x05), instant(), 1));

    // Shares its identifier with the armed summary but not its length: this grant lasts a day, and
    // 86400 seconds matches GrantDuration::oneDay. Keep the two in step.
    Grant grant;
    grant.id = grantID();
    grant.scope = GrantScope::projects({projectID()});
    grant.environmentIDs = {productionEnvironmentID()};
    // The binding's own identifier is random, so two documents from this function are never equal
    // in that field.
    grant.bindings = {GrantBinding{UUID::random(), projectID(), productionEnvironmentID(), {}}};
    grant.includesProduction = true;
    grant.createdAt = instant();
    grant.duration = GrantDuration::oneDay;
    grant.expiresAt = instant(86400);
    grant.policyRevision = std::string(Grant::currentPolicyRevision);
    grant.digest = "placeholder-not-a-real-digest";
    grant.decidingDeviceID = std::string(firstPhoneID);
    // The only difference the flag makes: an unarmed grant keeps armedAt unset, an armed one was
    // armed 100 seconds after it was created.
    if (armed) {
        grant.armedAt = instant(100);
    }
    document.grants.push_back(std::move(grant));
    return document;
}

// The banner is worked out by GrantPolicy from the sample document, not written by hand, so it
// follows the policy's rules.
std::optional<GrantPolicy::ProductionBanner> RemoteApprovalFixture::productionBanner(bool armed) {
    const QuorvaneMetadata document = bannerState(armed);
    if (document.grants.empty()) {
        return std::nullopt;
    }
    return GrantPolicy::productionBanner(document.grants.front(), document);
}

// --- The in-memory broker --------------------------------------------------------------

InMemoryRemoteApprovalBroker::InMemoryRemoteApprovalBroker(
    std::vector<RemotePairedDevice> phones, RemoteArmingDisclosureProjection armingPrompt,
    RemoteDecisionOutcomeProjection outcome)
    : phones_(std::move(phones)),
      armingPrompt_(std::move(armingPrompt)),
      outcome_(std::move(outcome)) {}

// The constructor takes its arguments by value, so each broker starts with its own full phone
// list, even after another broker has unpaired one.
std::shared_ptr<InMemoryRemoteApprovalBroker> InMemoryRemoteApprovalBroker::withFixturePhones() {
    return std::make_shared<InMemoryRemoteApprovalBroker>(
        RemoteApprovalFixture::phones(), RemoteApprovalFixture::armingPrompt(),
        RemoteApprovalFixture::grantedPendingArm());
}

// Only the phone list differs from withFixturePhones. The prompt and the outcome are still there,
// so arming and decisions answer even with no phone paired.
std::shared_ptr<InMemoryRemoteApprovalBroker> InMemoryRemoteApprovalBroker::withoutPhones() {
    return std::make_shared<InMemoryRemoteApprovalBroker>(
        std::vector<RemotePairedDevice>{}, RemoteApprovalFixture::armingPrompt(),
        RemoteApprovalFixture::grantedPendingArm());
}

std::vector<RemotePairedDevice> InMemoryRemoteApprovalBroker::phones() const {
    std::lock_guard guard(lock_);
    return phones_;
}

std::vector<std::string> InMemoryRemoteApprovalBroker::lastUnpairEndedGrants() const {
    std::lock_guard guard(lock_);
    return lastUnpairEndedGrants_;
}

// Reads the setting without adding to the call log. remoteMirroringSetting, the broker's own
// request, does add to it.
RemoteMirroringSetting InMemoryRemoteApprovalBroker::mirroringSetting() const {
    std::lock_guard guard(lock_);
    return mirroringSetting_;
}

std::vector<std::string> InMemoryRemoteApprovalBroker::mirroringCalls() const {
    std::lock_guard guard(lock_);
    return mirroringCalls_;
}

std::vector<RemotePairedDevice> InMemoryRemoteApprovalBroker::pairedDevices() {
    std::lock_guard guard(lock_);
    return phones_;
}

// An unknown identifier throws before anything changes, so unpairing the same phone twice fails
// the second time.
std::vector<std::string> InMemoryRemoteApprovalBroker::unpair(const std::string& phoneDeviceID) {
    std::lock_guard guard(lock_);
    auto found = std::find_if(phones_.begin(), phones_.end(), [&](const RemotePairedDevice& phone) {
        return phone.phoneDeviceID == phoneDeviceID;
    });
    if (found == phones_.end()) {
        throw QuorvaneError::invalidInput(std::string(notPairedMessage));
    }
    std::vector<std::string> ended;
    // Makes one random identifier for each live grant: a count of 2 gives two, and a count of 0
    // gives an empty list, which is not an error.
    for (std::int64_t i = 0; i < found->liveGrantCount; ++i) {
        ended.push_back(UUID::random().toString());
    }
    // Erasing invalidates found, so its grant count has to be read first. The stored list is then
    // replaced, not added to, and holds the latest unpair only.
    phones_.erase(found);
    lastUnpairEndedGrants_ = ended;
    return ended;
}

RemoteArmingDisclosureProjection InMemoryRemoteApprovalBroker::armingPrompt(const UUID& grantID) {
    std::lock_guard guard(lock_);
    if (grantID != armingPrompt_.grantID) {
        throw QuorvaneError::invalidInput(std::string(grantGoneMessage));
    }
    return armingPrompt_;
}

// Accepts only the prompt's grant and changes no state, so arming twice gives the same answer. The
// summary is the shared sample and is not built from armingPrompt_, so the identifiers agree only
// when the prompt is for the fixture grant.
GrantSummary InMemoryRemoteApprovalBroker::arm(const UUID& grantID) {
    std::lock_guard guard(lock_);
    if (grantID != armingPrompt_.grantID) {
        throw QuorvaneError::invalidInput(std::string(grantGoneMessage));
    }
    return RemoteApprovalFixture::armedSummary();
}

// The decision text is ignored: the outcome given at construction comes back on every call.
RemoteDecisionOutcomeProjection InMemoryRemoteApprovalBroker::applyDecision(const std::string&) {
    std::lock_guard guard(lock_);
    return outcome_;
}

RemoteMirroringSetting InMemoryRemoteApprovalBroker::remoteMirroringSetting() {
    std::lock_guard guard(lock_);
    mirroringCalls_.push_back("read");
    return mirroringSetting_;
}

// Logs the call with the phone's identifier, then stores the acknowledged setting dated at the
// fixed base instant, so the result does not depend on the clock.
RemoteMirroringSetting InMemoryRemoteApprovalBroker::acknowledgeRemoteMirroringConsent(
    const std::string& phoneDeviceID) {
    std::lock_guard guard(lock_);
    mirroringCalls_.push_back("acknowledge:" + phoneDeviceID);
    mirroringSetting_ =
        mirroringSetting_.acknowledged(RemoteApprovalFixture::instant(), phoneDeviceID);
    return mirroringSetting_;
}

RemoteMirroringSetting InMemoryRemoteApprovalBroker::moveRemoteMirroring(
    RemoteMirrorEligibility::Position position) {
    std::lock_guard guard(lock_);
    mirroringCalls_.push_back("move:" + std::string(RemoteMirrorEligibility::rawValue(position)));
    // Only the position is replaced; the rest of the setting, including an earlier
    // acknowledgement, stays.
    mirroringSetting_.chosenPosition = position;
    return mirroringSetting_;
}

// --- The refusing broker ---------------------------------------------------------------

void RefusingRemoteApprovalBroker::refuse() const {
    throw QuorvaneError::transport(message_);
}

// No return is needed here or in the overrides below: refuse always throws, so control never
// reaches the end of the function.
std::vector<RemotePairedDevice> RefusingRemoteApprovalBroker::pairedDevices() {
    refuse();
}

std::vector<std::string> RefusingRemoteApprovalBroker::unpair(const std::string&) {
    refuse();
}

RemoteArmingDisclosureProjection RefusingRemoteApprovalBroker::armingPrompt(const UUID&) {
    refuse();
}

GrantSummary RefusingRemoteApprovalBroker::arm(const UUID&) {
    refuse();
}

RemoteDecisionOutcomeProjection RefusingRemoteApprovalBroker::applyDecision(const std::string&) {
    refuse();
}

RemoteMirroringSetting RefusingRemoteApprovalBroker::remoteMirroringSetting() {
    refuse();
}

RemoteMirroringSetting RefusingRemoteApprovalBroker::acknowledgeRemoteMirroringConsent(
    const std::string&) {
    refuse();
}

RemoteMirroringSetting RefusingRemoteApprovalBroker::moveRemoteMirroring(
    RemoteMirrorEligibility::Position) {
    refuse();
}

// --- The routes ------------------------------------------------------------------------

bool RemoteFixtureRoutes::opensCeremony(RemoteFixtureRoute route) noexcept {
    return route == RemoteFixtureRoute::pairingQR || route == RemoteFixtureRoute::pairingWords;
}

// Returns a new broker each time, so changes made through one are not seen through another. Routes
// without a case of their own, the pairing ones included, get the broker with phones.
std::shared_ptr<RemoteApprovalBroker> RemoteFixtureRoutes::broker(RemoteFixtureRoute route) {
    switch (route) {
        case RemoteFixtureRoute::devicesUnavailable:
            return std::make_shared<RefusingRemoteApprovalBroker>(std::string(unavailableMessage));
        case RemoteFixtureRoute::devicesEmpty:
            return InMemoryRemoteApprovalBroker::withoutPhones();
        default:
            return InMemoryRemoteApprovalBroker::withFixturePhones();
    }
}

// Asks the process's development routes on each call and passes on an empty result unchanged.
std::optional<RemoteFixtureRoute> RemoteFixtureRoutes::current() {
    return DevelopmentRoutes::process().remoteFixture();
}

}  // namespace quorvane
