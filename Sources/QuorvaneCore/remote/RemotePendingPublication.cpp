/*
 * Keeps the record of a request published to phones: its state, the summary versions each phone
 * was shown and the allowance for publishing again. The publication owns the other two as plain
 * values and nests them in its JSON. Nothing here sends anything or reads a clock; callers pass
 * the time in and act on the returned outcome. Recording a version and asking for a republish are
 * separate calls, and neither updates the other.
 */
#include "QuorvaneCore/remote/RemotePendingPublication.hpp"

#include <algorithm>
#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"

namespace quorvane {

using nlohmann::json;

namespace {

// Written in the order of the enumerators. These texts are what toJSON stores under "state", so
// changing one makes records that hold the old text fail to decode.
const recordjson::EnumTexts<RemotePendingState, 7> pendingStateTexts{
    {"pending", "decided", "delivered", "applied", "discarded", "cancelled", "expired"}};

const recordjson::EnumTexts<RemoteCancelReason, 7> cancelReasonTexts{
    {"decided_locally", "decided_remotely", "request_changed", "digest_mismatch",
     "decision_stale", "agent_abandoned", "broker_shutdown"}};

RemoteApprovalClass readPendingSummaryClass(const json& value) {
    if (value.is_string()) {
        if (auto parsed = remoteApprovalClass(value.get_ref<const std::string&>())) {
            return *parsed;
        }
    }
    // A value that is not a string and a text with no known class both end here. No return
    // follows, so this call must throw.
    recordjson::fail("The key " + recordjson::quoted("summaryClass") +
                     " holds a value this build does not know.");
}

std::int64_t pendingInteger(const recordjson::ObjectFields& fields, std::string_view key) {
    return recordjson::readInteger(fields.require(key), key);
}

}  // namespace

const std::array<RemotePendingState, 7>& allRemotePendingStates() {
    // A new state belongs here, in the texts above and in isTerminal. Raising only the array's
    // size would fill the gap with `pending`, the enumerator whose value is zero.
    static const std::array<RemotePendingState, 7> all = {
        RemotePendingState::pending,   RemotePendingState::decided,
        RemotePendingState::delivered, RemotePendingState::applied,
        RemotePendingState::discarded, RemotePendingState::cancelled,
        RemotePendingState::expired};
    return all;
}

const std::array<RemoteCancelReason, 7>& allRemoteCancelReasons() {
    static const std::array<RemoteCancelReason, 7> all = {
        RemoteCancelReason::decidedLocally, RemoteCancelReason::decidedRemotely,
        RemoteCancelReason::requestChanged, RemoteCancelReason::digestMismatch,
        RemoteCancelReason::decisionStale,  RemoteCancelReason::agentAbandoned,
        RemoteCancelReason::brokerShutdown};
    return all;
}

const std::string& rawValue(RemotePendingState value) { return pendingStateTexts.text(value); }
const std::string& rawValue(RemoteCancelReason value) { return cancelReasonTexts.text(value); }

std::optional<RemotePendingState> remotePendingState(std::string_view raw) {
    return pendingStateTexts.parse(raw);
}

std::optional<RemoteCancelReason> remoteCancelReason(std::string_view raw) {
    return cancelReasonTexts.parse(raw);
}

bool isTerminal(RemotePendingState state) {
    // Without a default case, a compiler that warns about unhandled enumerators points here when a
    // state is added.
    switch (state) {
        case RemotePendingState::applied:
        case RemotePendingState::discarded:
        case RemotePendingState::cancelled:
        case RemotePendingState::expired:
            return true;
        // `decided` and `delivered` no longer take an answer, since isOpen wants `pending`, but
        // they have not ended either: markTerminal ignores them and the retained versions stay.
        case RemotePendingState::pending:
        case RemotePendingState::decided:
        case RemotePendingState::delivered:
            return false;
    }
    // Reached only by a value outside the enumerators, which counts as not ended.
    return false;
}

// ---- retained versions

json RemoteRetainedVersion::toJSON() const {
    return {{"issuedAt", issuedAt},
            {"fields", fields},
            {"summaryDigest", summaryDigest},
            {"approvalRequestDigest", approvalRequestDigest}};
}

RemoteRetainedVersion RemoteRetainedVersion::fromJSON(const json& value) {
    recordjson::ObjectFields fields(value, "A retained summary version");
    RemoteRetainedVersion version;
    version.issuedAt = pendingInteger(fields, "issuedAt");
    version.fields = recordjson::readTextList(fields.require("fields"), "fields");
    version.summaryDigest = fields.text("summaryDigest");
    version.approvalRequestDigest = fields.text("approvalRequestDigest");
    return version;
}

void RemoteRetainedFieldLists::record(RemoteRetainedVersion version, const std::string& deviceID) {
    // The first version for a phone creates its list here.
    auto& versions = versionsByRecipient_[deviceID];
    versions.push_back(std::move(version));
    // The first publication plus 15 republishes make 16 versions, exactly this bound. Raising
    // maximumRepublishes alone would let a version that a phone was shown fall out.
    if (versions.size() > maximumVersionsPerRecipient) {
        // The oldest stand at the front. Normally one goes (17 - 16), but a decoded list of 20
        // grows to 21 here and loses five at once.
        versions.erase(versions.begin(),
                       versions.begin() + static_cast<std::ptrdiff_t>(
                                              versions.size() - maximumVersionsPerRecipient));
    }
}

std::vector<RemoteRetainedVersion> RemoteRetainedFieldLists::versionsNewestFirst(
    const std::string& deviceID) const {
    auto found = versionsByRecipient_.find(deviceID);
    if (found == versionsByRecipient_.end()) {
        // A phone with no entry gets the same answer as one with an empty list.
        return {};
    }
    // Copies the list backwards and leaves the stored one oldest first: versions recorded as A, B,
    // C come back as C, B, A.
    return {found->second.rbegin(), found->second.rend()};
}

std::optional<RemoteRetainedVersion> RemoteRetainedFieldLists::newest(
    const std::string& deviceID) const {
    auto found = versionsByRecipient_.find(deviceID);
    // A decoded list can be present but empty, and back() on an empty vector is undefined.
    if (found == versionsByRecipient_.end() || found->second.empty()) {
        return std::nullopt;
    }
    // Newest means recorded last; issuedAt is not compared.
    return found->second.back();
}

std::size_t RemoteRetainedFieldLists::totalVersions() const {
    std::size_t total = 0;
    for (const auto& [device, versions] : versionsByRecipient_) {
        total += versions.size();
    }
    return total;
}

json RemoteRetainedFieldLists::toJSON() const {
    // Starts as an object so that an empty map is written as {}. A default json value would be
    // null, which fromJSON rejects.
    json byRecipient = json::object();
    for (const auto& [device, versions] : versionsByRecipient_) {
        byRecipient[device] = recordjson::rowsJSON(versions);
    }
    return {{"versionsByRecipient", byRecipient}};
}

RemoteRetainedFieldLists RemoteRetainedFieldLists::fromJSON(const json& value) {
    recordjson::ObjectFields fields(value, "The retained field lists");
    const json& byRecipient = fields.require("versionsByRecipient");
    // Without this check, null or an empty array would pass as no versions at all, and a filled
    // array would fail at entry.key() with the JSON library's own error.
    if (!byRecipient.is_object()) {
        recordjson::fail("The key " + recordjson::quoted("versionsByRecipient") +
                         " must hold an object.");
    }
    std::map<std::string, std::vector<RemoteRetainedVersion>> versions;
    for (auto entry = byRecipient.begin(); entry != byRecipient.end(); ++entry) {
        const std::string& device = entry.key();
        const json& list = entry.value();
        // The bound is not applied while reading; a longer list keeps its length until the next
        // record call for that phone.
        versions[device] = recordjson::within("versionsByRecipient", [&] {
            return recordjson::readStrictList<RemoteRetainedVersion>(
                &list, device, [](const json& row) { return RemoteRetainedVersion::fromJSON(row); });
        });
    }
    return RemoteRetainedFieldLists(std::move(versions));
}

// ---- republish budget

std::int64_t RemoteRepublishBudget::intervalEnd() const {
    // The room is tested by subtracting from the maximum, because adding first could already
    // overflow, which is undefined for signed integers. A last time of 1000 gives 1020; one of
    // maximum - 5 is above maximum - 20 and gives the maximum.
    if (lastPublishedAt_ > std::numeric_limits<std::int64_t>::max() - minimumIntervalSeconds) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return lastPublishedAt_ + minimumIntervalSeconds;
}

// Decides and books in one step. After a first publication at 100, a request at 110 is coalesced
// until 120 and costs nothing; one at 120 is granted, sets used to 1 and moves the next possible
// time to 140.
RemoteRepublishBudget::Outcome RemoteRepublishBudget::requestRepublish(std::int64_t now) {
    // Tested before the interval, so a spent budget does not raise the held flag for a publication
    // that could no longer be granted.
    if (isExhausted()) {
        return Outcome::exhausted();
    }
    const std::int64_t notBefore = intervalEnd();
    if (now < notBefore) {
        // Several early changes collapse into this one flag, and none of them is charged.
        hasCoalescedChange_ = true;
        return Outcome::coalesced(notBefore);
    }
    // The charge falls when permission is given, not when something is sent, so a caller that gets
    // `republish` and does not publish has still used one of the 15.
    used_ += 1;
    lastPublishedAt_ = now;
    // The publication now granted also carries the change that was held.
    hasCoalescedChange_ = false;
    return Outcome::republish();
}

// Only reports when the held change may go out. The caller still has to call requestRepublish at
// that time, which charges the budget and clears the flag.
std::optional<std::int64_t> RemoteRepublishBudget::coalescedDueAt() const {
    if (!hasCoalescedChange_) {
        return std::nullopt;
    }
    return intervalEnd();
}

json RemoteRepublishBudget::toJSON() const {
    return {{"used", used_},
            {"lastPublishedAt", lastPublishedAt_},
            {"hasCoalescedChange", hasCoalescedChange_}};
}

// The count is restored as stored, so a budget that was spent before saving, with 15 used, is
// still exhausted after reading.
RemoteRepublishBudget RemoteRepublishBudget::fromJSON(const json& value) {
    recordjson::ObjectFields fields(value, "The republish budget");
    return RemoteRepublishBudget(pendingInteger(fields, "used"), pendingInteger(fields, "lastPublishedAt"),
                                 fields.boolean("hasCoalescedChange"));
}

// ---- the pending publication

RemotePendingPublication::RemotePendingPublication(
    std::string pendingID_, RemoteApprovalClass summaryClass_, std::int64_t issuedAt_,
    std::int64_t expiresAt_, std::vector<std::string> recipients_, RemotePendingState state_,
    RemoteRetainedFieldLists retained_, std::optional<RemoteRepublishBudget> budget_)
    : pendingID(std::move(pendingID_)),
      summaryClass(summaryClass_),
      issuedAt(issuedAt_),
      expiresAt(expiresAt_),
      recipients(std::move(recipients_)),
      state(state_),
      retained(std::move(retained_)),
      budget(budget_.value_or(RemoteRepublishBudget(issuedAt_))) {
    // Equality compares the lists position by position, so sorting lets publications to the same
    // phones match whatever order the caller gave.
    std::sort(recipients.begin(), recipients.end());
}

void RemotePendingPublication::markTerminal(RemotePendingState terminal) {
    // A state that does not end the request is ignored without an error, so the caller gets no
    // sign that nothing changed.
    if (!isTerminal(terminal)) {
        return;
    }
    state = terminal;
    // Read the retained versions before ending the request if a decision must still be checked
    // against them; afterwards each phone's list is empty. The budget is left alone.
    retained = RemoteRetainedFieldLists();
}

json RemotePendingPublication::toJSON() const {
    // State and class are stored as texts, not numbers, so reordering the enumerators does not
    // change the meaning of saved records.
    return {{"pendingID", pendingID},
            {"summaryClass", rawValue(summaryClass)},
            {"issuedAt", issuedAt},
            {"expiresAt", expiresAt},
            {"recipients", recipients},
            {"state", rawValue(state)},
            {"retained", retained.toJSON()},
            {"budget", budget.toJSON()}};
}

RemotePendingPublication RemotePendingPublication::fromJSON(const json& value) {
    recordjson::ObjectFields fields(value, "A pending publication");
    std::string pendingID = fields.text("pendingID");
    const RemoteApprovalClass summaryClass =
        readPendingSummaryClass(fields.require("summaryClass"));
    const std::int64_t issuedAt = pendingInteger(fields, "issuedAt");
    const std::int64_t expiresAt = pendingInteger(fields, "expiresAt");
    std::vector<std::string> recipients =
        recordjson::readTextList(fields.require("recipients"), "recipients");
    const RemotePendingState state =
        recordjson::readEnum(fields.require("state"), "state", pendingStateTexts);
    RemoteRetainedFieldLists retained = recordjson::within(
        "retained", [&] { return RemoteRetainedFieldLists::fromJSON(fields.require("retained")); });
    // Required here, although the constructor can do without one: a fresh budget on a reread
    // record would hand out all 15 republishes again.
    RemoteRepublishBudget budget = recordjson::within(
        "budget", [&] { return RemoteRepublishBudget::fromJSON(fields.require("budget")); });
    // The recipients go in empty because the constructor would sort them. The member is public and
    // may have been reordered after construction, and a sorted copy would then not equal the
    // record that was saved.
    RemotePendingPublication pending(std::move(pendingID), summaryClass, issuedAt, expiresAt, {},
                                     state, std::move(retained), budget);
    // Decoding keeps the stored order.
    pending.recipients = std::move(recipients);
    return pending;
}

}  // namespace quorvane

namespace {

std::size_t hashPendingText(const std::string& text) { return std::hash<std::string>{}(text); }

}  // namespace

// Mixes in each member that equality compares, so equal versions hash alike.
std::size_t std::hash<quorvane::RemoteRetainedVersion>::operator()(
    const quorvane::RemoteRetainedVersion& version) const noexcept {
    std::size_t seed = std::hash<std::int64_t>{}(version.issuedAt);
    for (const auto& field : version.fields) {
        quorvane::recordjson::hashCombine(seed, hashPendingText(field));
    }
    quorvane::recordjson::hashCombine(seed, hashPendingText(version.summaryDigest));
    quorvane::recordjson::hashCombine(seed, hashPendingText(version.approvalRequestDigest));
    return seed;
}

std::size_t std::hash<quorvane::RemoteRetainedFieldLists>::operator()(
    const quorvane::RemoteRetainedFieldLists& lists) const noexcept {
    std::size_t seed = lists.versionsByRecipient().size();
    // The map is walked in key order, so equal contents are visited in the same sequence. A phone
    // with an empty list still adds its id, as equality tells it apart from an absent phone.
    for (const auto& [device, versions] : lists.versionsByRecipient()) {
        quorvane::recordjson::hashCombine(seed, hashPendingText(device));
        for (const auto& version : versions) {
            quorvane::recordjson::hashCombine(seed,
                                              std::hash<quorvane::RemoteRetainedVersion>{}(version));
        }
    }
    return seed;
}

std::size_t std::hash<quorvane::RemoteRepublishBudget>::operator()(
    const quorvane::RemoteRepublishBudget& budget) const noexcept {
    std::size_t seed = std::hash<std::int64_t>{}(budget.used());
    quorvane::recordjson::hashCombine(seed, std::hash<std::int64_t>{}(budget.lastPublishedAt()));
    quorvane::recordjson::hashCombine(seed, budget.hasCoalescedChange() ? 1U : 0U);
    return seed;
}

// Covers members that change over the record's life, such as state, retained and budget. Do not
// change a publication while it is a key in an unordered container, or lookups will miss it.
std::size_t std::hash<quorvane::RemotePendingPublication>::operator()(
    const quorvane::RemotePendingPublication& pending) const noexcept {
    std::size_t seed = hashPendingText(pending.pendingID);
    // Enumerators go in by number, and std::hash may differ between runs, so the result is for use
    // in memory and not for storing.
    quorvane::recordjson::hashCombine(seed, static_cast<std::size_t>(pending.summaryClass));
    quorvane::recordjson::hashCombine(seed, std::hash<std::int64_t>{}(pending.issuedAt));
    quorvane::recordjson::hashCombine(seed, std::hash<std::int64_t>{}(pending.expiresAt));
    for (const auto& recipient : pending.recipients) {
        quorvane::recordjson::hashCombine(seed, hashPendingText(recipient));
    }
    quorvane::recordjson::hashCombine(seed, static_cast<std::size_t>(pending.state));
    quorvane::recordjson::hashCombine(seed,
                                      std::hash<quorvane::RemoteRetainedFieldLists>{}(pending.retained));
    quorvane::recordjson::hashCombine(seed,
                                      std::hash<quorvane::RemoteRepublishBudget>{}(pending.budget));
    return seed;
}
