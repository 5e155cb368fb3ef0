/*
 * Decides whether a phone's relayed decision may take effect, by running it through a chain of
 * checks that ends at the first failure with a check label and a reason. The early checks compare
 * plain values: pending state, pin, roster age, replay, time window and the choices made against
 * the offer. After them the signed payload is rebuilt for the retained versions of the request and
 * the signature is tried, newest version first; then the signed field list is compared with the
 * live request. The helpers find their values in those lists by marker or position, and the
 * metadata is read, not changed.
 */
#include "QuorvaneCore/remote/RemoteDecisionVerification.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/remote/RemoteApprovalDigests.hpp"
#include "QuorvaneCore/remote/RemoteOfferedCoverage.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

// Indexed by the enum's numeric value in both directions: rawValue reads the text at that index
// and from turns a found index back into a value. The texts must stand in the enum's order;
// coverageEmpty is 5, so "coverage_empty" is the sixth.
const std::array<std::string, RemoteRefusalReason::caseCount>& refusalCodes() {
    static const std::array<std::string, RemoteRefusalReason::caseCount> codes = {
        "unknown_pending",      "deciding_device_unrecognised",
        "roster_unavailable",   "decision_replayed",
        "presence_unavailable", "coverage_empty",
        "request_changed",      "digest_mismatch",
        "decision_stale"};
    return codes;
}

// A sum past the largest value becomes the largest value, so an issue time near the maximum plus
// 900 cannot overflow. The guard covers a positive b, which both constants passed by verify are.
std::int64_t saturatingSum(std::int64_t a, std::int64_t b) {
    if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return a + b;
}

// Absent text and text that does not parse both give no value, so a caller has one case to refuse.
std::optional<UUID> uuidOf(const std::optional<std::string>& text) {
    return text ? UUID::parse(*text) : std::nullopt;
}

std::optional<std::size_t> lastIndexOf(const std::vector<std::string>& fields,
                                       std::string_view marker) {
    // Runs backwards so that the last match wins and an equal text earlier in the list cannot
    // shift the result. The counter stays one above the index examined, which lets an unsigned
    // value stop at 0 without wrapping.
    for (std::size_t i = fields.size(); i > 0; --i) {
        if (fields[i - 1] == marker) {
            return i - 1;
        }
    }
    return std::nullopt;
}

// Check "7": every choice the phone made lies inside what the pending offered.
bool choicesAreOffered(const RemoteSignedDecision& signedDecision,
                       const RemoteDecisionOffer& offer) {
    if (!offer.offeredScopes.contains(rawValue(signedDecision.scope))) {
        return false;
    }
    // A one-time decision must carry the duration none, whatever durations were offered. Any other
    // scope needs a duration from the offer.
    if (signedDecision.scope == RemoteDecisionScope::once) {
        if (signedDecision.duration != RemoteDecisionDuration::none) {
            return false;
        }
    } else if (!offer.offeredDurations.contains(rawValue(signedDecision.duration))) {
        return false;
    }
    if (signedDecision.choiceId && !offer.choiceIDs.contains(*signedDecision.choiceId)) {
        return false;
    }
    // Projects are compared as parsed ids, not as text. An offered id that does not parse is
    // dropped, which can only make the offer smaller.
    std::set<UUID> offeredProjects;
    for (const auto& text : offer.offeredProjectIDs) {
        if (auto project = UUID::parse(text)) {
            offeredProjects.insert(*project);
        }
    }
    std::set<UUID> chosenProjects;
    for (const auto& text : signedDecision.scopeProjectIds) {
        auto project = UUID::parse(text);
        // The failed insert catches a repeated project. With A and B offered, the choice A, B
        // passes, A, A is refused at the second A, and A, C is refused at C.
        if (!project || !chosenProjects.insert(*project).second ||
            !offeredProjects.contains(*project)) {
            return false;
        }
    }
    // A client scope must name the requesting agent; another scope may name it too.
    if (signedDecision.scope == RemoteDecisionScope::client || signedDecision.scopeClientId) {
        // A missing or unparsable id on either side refuses, so a client scope cannot pass when
        // the offer names no agent.
        const auto chosen = uuidOf(signedDecision.scopeClientId);
        const auto agent = uuidOf(offer.agentClientID);
        if (!chosen || !agent || *chosen != *agent) {
            return false;
        }
    }
    // An empty mutation list passes here; a single mutation outside the offer refuses the whole
    // decision.
    return std::all_of(
        signedDecision.includedMutations.begin(), signedDecision.includedMutations.end(),
        [&](const std::string& mutation) { return offer.offeredMutations.contains(mutation); });
}

// Check "8": production is reached only when it was offered on a grant, for one day, and
// the owner typed the one production environment's name.
bool productionRulesHold(const RemoteSignedDecision& signedDecision,
                         const RemoteDecisionOffer& offer, const std::set<UUID>& narrowed,
                         const QuorvaneMetadata& document) {
    // All the conditions must hold together. The typed name is looked up among the narrowed
    // environments, so naming a production environment outside the decision's reach does not
    // count.
    if (signedDecision.includeProduction) {
        return offer.summaryClass == RemoteApprovalClass::grant && offer.offeredProduction &&
               signedDecision.duration == RemoteDecisionDuration::oneDay &&
               signedDecision.typedEnvironmentName &&
               RemoteDecisionVerification::resolvesToExactlyOneProductionEnvironment(
                   *signedDecision.typedEnvironmentName, narrowed, document);
    }
    // A typed name without the production flag contradicts itself and is refused rather than
    // ignored.
    if (signedDecision.typedEnvironmentName) {
        return false;
    }
    // Without the flag, one production environment in the narrowed set is enough to refuse. An
    // empty set passes, and verify then turns it away at check 8a.
    return std::none_of(narrowed.begin(), narrowed.end(), [&](const UUID& id) {
        const Environment* environment = firstWithID(document.environments, id);
        return environment != nullptr && environment->isProduction();
    });
}

RemoteDecisionVerificationOutcome refusedAt(std::string check, RemoteRefusalReason reason) {
    return RemoteRefusal{std::move(check), reason};
}

}  // namespace

const std::string& RemoteRefusalReason::rawValue() const noexcept {
    return refusalCodes()[value_];
}

std::optional<RemoteCancelReason> RemoteRefusalReason::wireCancelReason() const noexcept {
    // Empty coverage reaches the phone as a changed request. The default branch takes the same
    // five reasons that localOnly lists, so a new reason has to be placed consistently in both.
    switch (value_) {
        case coverageEmpty:
        case requestChanged:
            return RemoteCancelReason::requestChanged;
        case digestMismatch:
            return RemoteCancelReason::digestMismatch;
        case decisionStale:
            return RemoteCancelReason::decisionStale;
        default:
            return std::nullopt;
    }
}

std::optional<RemoteRefusalReason> RemoteRefusalReason::from(std::string_view rawValue) noexcept {
    for (std::size_t i = 0; i < caseCount; ++i) {
        if (refusalCodes()[i] == rawValue) {
            return static_cast<Value>(i);
        }
    }
    return std::nullopt;
}

const std::array<RemoteRefusalReason, RemoteRefusalReason::caseCount>&
RemoteRefusalReason::allCases() noexcept {
    static const std::array<RemoteRefusalReason, caseCount> cases = {
        unknownPending,      decidingDeviceUnrecognised,
        rosterUnavailable,   decisionReplayed,
        presenceUnavailable, coverageEmpty,
        requestChanged,      digestMismatch,
        decisionStale};
    return cases;
}

const std::set<RemoteRefusalReason>& RemoteRefusalReason::localOnly() noexcept {
    static const std::set<RemoteRefusalReason> reasons = {
        unknownPending, decidingDeviceUnrecognised, rosterUnavailable, decisionReplayed,
        presenceUnavailable};
    return reasons;
}

const std::set<std::size_t>& RemoteDecisionVerification::displayFieldIndices() {
    // Position n is element n + 2 of the full list: 8 stands for fields[10] and 19 for fields[21].
    // If the summary's field order changes, these numbers must follow, or classifyFieldDrift would
    // excuse the wrong fields.
    static const std::set<std::size_t> indices = {8, 9, 10, 11, 19};
    return indices;
}

std::optional<std::string> RemoteDecisionVerification::signedOfferedCoverageDigest(
    const std::vector<std::string>& fields) {
    auto index = lastIndexOf(fields, "recipient");
    // A marker at index 0 has nothing before it, and subtracting 1 from it would wrap around.
    if (!index || *index == 0) {
        return std::nullopt;
    }
    return fields[*index - 1];
}

std::optional<std::string> RemoteDecisionVerification::brokerRequestDigest(
    const std::vector<std::string>& fields) {
    auto index = lastIndexOf(fields, "custodyClass");
    // In a list of 20 fields a marker at index 16 gives the last field, 19; a marker at 17 would
    // point to 20 and gives no value.
    if (!index || *index + 3 >= fields.size()) {
        return std::nullopt;
    }
    return fields[*index + 3];
}

std::string RemoteDecisionVerification::normalizedEnvironmentName(std::string_view name) {
    // Composing first makes one name typed with combined or separate accents compare equal. Typed
    // and stored names both pass through here, so " Prod " matches "prod".
    return platform::text::lowercased(platform::text::trimmed(platform::text::nfc(name)));
}

bool RemoteDecisionVerification::resolvesToExactlyOneProductionEnvironment(
    std::string_view typedName, const std::set<UUID>& within, const QuorvaneMetadata& document) {
    const std::string typed = normalizedEnvironmentName(typedName);
    // Without this, a blank entry would match an environment whose name also normalises to
    // nothing.
    if (typed.empty()) {
        return false;
    }
    const auto count =
        std::count_if(document.environments.begin(), document.environments.end(),
                      [&](const Environment& environment) {
                          return within.contains(environment.id) && environment.isProduction() &&
                                 normalizedEnvironmentName(environment.name) == typed;
                      });
    // Two production environments whose names normalise alike, such as "Prod" and "prod", give a
    // count of 2 and refuse, because the typed name no longer says which one was meant.
    return count == 1;
}

std::set<std::size_t> RemoteDecisionVerification::presenceSnapshotIndices(
    const std::vector<std::string>& fields) {
    std::set<std::size_t> indices;
    // The bound leaves room for a value after the marker, so a marker in last place adds nothing.
    // For a marker at fields[30] the value is fields[31], which is position 29.
    for (std::size_t j = 2; j + 1 < fields.size(); ++j) {
        if (fields[j] == "presence" || fields[j] == "openPendingCount") {
            // The value at j + 1, counted after the tag and the count.
            indices.insert(j - 1);
        }
    }
    return indices;
}

RemoteRefusalReason RemoteDecisionVerification::classifyFieldDrift(
    const std::vector<std::string>& retained, const std::vector<std::string>& live) {
    // Lists of different length, tag or count cannot be compared place by place, so they count as
    // a mismatch. The size test comes first and keeps the two element reads in range.
    if (retained.size() != live.size() || retained.size() < 2 || retained[0] != live[0] ||
        retained[1] != live[1]) {
        return RemoteRefusalReason::digestMismatch;
    }
    // The snapshot places come from the retained list, the one the signature was checked against,
    // not from the live one.
    const auto snapshot = presenceSnapshotIndices(retained);
    for (std::size_t i = 2; i < retained.size(); ++i) {
        if (retained[i] == live[i]) {
            continue;
        }
        const std::size_t position = i - 2;
        // One differing field outside the excused positions settles the result, however many
        // harmless ones differ too.
        if (!displayFieldIndices().contains(position) && !snapshot.contains(position)) {
            return RemoteRefusalReason::digestMismatch;
        }
    }
    // Two equal lists would also end here; verify calls this only after finding them different.
    return RemoteRefusalReason::requestChanged;
}

// The order matters for more than the reason reported: later steps rely on what earlier ones
// proved, such as the pin and the roster being present. Until the signature verifies in 9a, the
// decision's values are only what the relay delivered.
RemoteDecisionVerificationOutcome RemoteDecisionVerification::verify(
    const RemoteDecisionVerificationInput& input, const QuorvaneMetadata& document) {
    const auto& decision = input.signedDecision;
    // Cut to whole seconds, the unit in which the decision and the pending state their times.
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(input.now.time_since_epoch()).count();

    if (input.pending.state != RemotePendingState::pending) {
        return refusedAt("1", RemoteRefusalReason::unknownPending);
    }
    // Being paired is not enough: a phone with an active revocation still has its pin but is no
    // longer served.
    const auto pin = RemoteDevicePairingPolicy::pairing(decision.decidingDeviceId, document);
    if (!RemoteDevicePairingPolicy::isServedAndPaired(decision.decidingDeviceId, document) ||
        !pin) {
        return refusedAt("2", RemoteRefusalReason::decidingDeviceUnrecognised);
    }
    // The decision must name the very key that is pinned, so a decision made under an earlier key
    // of the same phone stops here.
    if (!pin->isWellFormed() || !platform::crypto::p256IsValidPublicKey(pin->apvPublicKey) ||
        decision.apvThumbprint != pin->apvThumbprint) {
        return refusedAt("3", RemoteRefusalReason::decidingDeviceUnrecognised);
    }
    // A roster exactly 86400 seconds old still passes; anything older refuses, as does a missing
    // one.
    if (!input.roster || input.roster->issuedAtRegressed ||
        std::chrono::duration<double>(Date{} + std::chrono::seconds(now) - input.roster->fetchedAt)
                .count() > RemoteRosterCache::stalenessSeconds) {
        return refusedAt("4", RemoteRefusalReason::rosterUnavailable);
    }
    if (RemoteDecisionReplayCache::contains(decision.decisionId, document)) {
        return refusedAt("5", RemoteRefusalReason::decisionReplayed);
    }
    // The earliest of three ends applies. With a pending ending at 2000, a decision ending at 1950
    // and an issue time of 1000, the end is 1900: second 1899 passes and 1900 is stale.
    const std::int64_t earliestEnd =
        std::min({input.pending.expiresAt, decision.expiresAt,
                  saturatingSum(decision.issuedAt, RemoteDecisionValidity::maximumSeconds)});
    // An issue time 60 seconds ahead of this clock passes, 61 seconds is refused.
    if (decision.issuedAt > saturatingSum(now, RemoteDecisionValidity::allowedClockSkewSeconds) ||
        now >= earliestEnd) {
        return refusedAt("6", RemoteRefusalReason::decisionStale);
    }
    if (!choicesAreOffered(decision, input.offer)) {
        return refusedAt("7", RemoteRefusalReason::digestMismatch);
    }
    for (const auto& mutation : decision.includedMutations) {
        // Having been offered is not sufficient: the text must also name a known operation that
        // needs a grant scoped to it.
        auto operation = Operation::from(mutation);
        if (!operation ||
            approvalRequirementOf(*operation) != ApprovalRequirement::grantScopedToOperation) {
            return refusedAt("7a", RemoteRefusalReason::digestMismatch);
        }
    }
    std::set<UUID> chosenProjects;
    for (const auto& text : decision.scopeProjectIds) {
        // Check 7 has already refused any project that does not parse, so nothing is silently
        // dropped here.
        if (auto project = UUID::parse(text)) {
            chosenProjects.insert(*project);
        }
    }
    const auto narrowed =
        RemoteOfferedCoverage::narrowed(input.offer.offeredEnvironmentIDs, decision.scope,
                                        chosenProjects, decision.includeProduction, document);
    if (!productionRulesHold(decision, input.offer, narrowed, document)) {
        return refusedAt("8", RemoteRefusalReason::digestMismatch);
    }
    // Comes after the production rules, so a production request with no reachable environment is
    // reported under 8, not 8a.
    if (narrowed.empty()) {
        return refusedAt("8a", RemoteRefusalReason::coverageEmpty);
    }

    const auto signature = decision.signatureBytes();
    if (!signature) {
        return refusedAt("9a", RemoteRefusalReason::digestMismatch);
    }
    const auto versions = input.pending.retained.versionsNewestFirst(decision.decidingDeviceId);
    std::optional<std::size_t> verifiedIndex;
    std::optional<RemoteDecisionPayload> verifiedPayload;
    for (std::size_t i = 0; i < versions.size(); ++i) {
        // The account, this machine's id and the two digests come from local state, not from the
        // decision, so a signature made over other values does not verify.
        auto payload =
            decision.payload(input.accountSubject, input.macDeviceID, versions[i].summaryDigest,
                             versions[i].approvalRequestDigest);
        const auto bytes = CanonicalDigest::encode(RemoteApprovalDigests::decisionFields(payload));
        // Bytes without the decision prefix are not put to the key, which keeps a signature made
        // for another kind of record from counting as a decision.
        if (!RemoteApprovalDigests::hasDecisionDomainPrefix(bytes)) {
            continue;
        }
        if (platform::crypto::p256Verify(pin->apvPublicKey, bytes, *signature)) {
            verifiedIndex = i;
            verifiedPayload = std::move(payload);
            break;
        }
    }
    // Also the result when no version was retained for this phone, so the list is known to be
    // non-empty below.
    if (!verifiedIndex) {
        return refusedAt("9a", RemoteRefusalReason::digestMismatch);
    }
    // The signature is genuine but answers an older version, so the phone is told that the request
    // changed, not that the digest is wrong.
    if (*verifiedIndex != 0) {
        return refusedAt("9a", RemoteRefusalReason::requestChanged);
    }
    const RemoteRetainedVersion& version = versions.front();
    if (input.liveRebuiltFields && *input.liveRebuiltFields != version.fields) {
        return refusedAt("9b", classifyFieldDrift(version.fields, *input.liveRebuiltFields));
    }
    // Only a grant has its offered coverage compared. A missing digest on either side refuses,
    // because equality could not be shown.
    if (input.offer.summaryClass == RemoteApprovalClass::grant) {
        const auto signedDigest = signedOfferedCoverageDigest(version.fields);
        if (!input.recomputedOfferedCoverageDigest || !signedDigest ||
            *signedDigest != *input.recomputedOfferedCoverageDigest) {
            return refusedAt("9c", RemoteRefusalReason::digestMismatch);
        }
    }
    // The broker digest is taken from the signed fields, so a live request that now proves to
    // another digest is refused even though the signature holds.
    if (input.reprovedBrokerRequestDigest) {
        const auto brokerDigest = brokerRequestDigest(version.fields);
        if (!brokerDigest || *brokerDigest != *input.reprovedBrokerRequestDigest) {
            return refusedAt("10", RemoteRefusalReason::requestChanged);
        }
    }
    return RemoteAcceptedDecision{std::move(*verifiedPayload), *pin, version, narrowed,
                                  input.roster->digest};
}

}  // namespace quorvane

std::size_t std::hash<quorvane::RemoteDecisionOffer>::operator()(
    const quorvane::RemoteDecisionOffer& offer) const noexcept {
    using quorvane::recordjson::hashCombine;
    // Equal offers hash equally because the sets iterate in sorted order.
    std::size_t seed = static_cast<std::size_t>(offer.summaryClass);
    const std::hash<std::string> text;
    for (const auto* texts :
         {&offer.offeredScopes, &offer.offeredDurations, &offer.offeredProjectIDs,
          &offer.offeredMutations, &offer.choiceIDs}) {
        // Mixing in each size marks where one set ends, so the same text in two different sets
        // feeds a different sequence.
        hashCombine(seed, texts->size());
        for (const auto& value : *texts) {
            hashCombine(seed, text(value));
        }
    }
    hashCombine(seed, offer.offeredProduction ? 1 : 0);
    hashCombine(seed, offer.agentClientID ? text(*offer.agentClientID) : 0);
    for (const auto& id : offer.offeredEnvironmentIDs) {
        hashCombine(seed, text(id.lowercased()));
    }
    return seed;
}
