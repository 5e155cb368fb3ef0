/*
 * Grants keys to a bulk operation on the strength of one owner confirmation, and words the
 * questions and refusals that go with it. Control runs from beginFlow, which vets the declared
 * subjects, asks the evaluator and stores a live flow under a random identifier, through check,
 * which tests each opening against that stored flow, to the custody, which receives the presence
 * and yields the key. endFlow clears the flow and invalidates its presence. The shared state is
 * the optional live flow behind one mutex, so a token works only between those two calls.
 * openItemKeyOnce stays outside this path and neither reads nor sets the live flow.
 */
#include "QuorvaneCore/vaultstore/VaultBatchPresence.hpp"

#include <sstream>

namespace quorvane {

// --- Subjects ------------------------------------------------------------------

VaultRecordSubject ValueSubject::recordSubject() const {
    return VaultRecordSubject::value(keychainAccount, credentialVersion);
}

namespace {
// Indexed by the numeric value of Kind, so the order must follow the enum, and a new kind needs
// its text here as well. These are strings rather than views because rawValue hands out references
// to them.
const std::array<std::string, 3> kindNames = {"value", "keychain", "vault"};
}  // namespace

const std::string& PresenceSubject::rawValue(Kind kind) noexcept {
    return kindNames[static_cast<std::size_t>(kind)];
}

// Compares against each known kind's text exactly and with case, so "vault" is found while "Vault"
// or an empty text gives no kind.
std::optional<PresenceSubject::Kind> PresenceSubject::kindFrom(std::string_view rawValue) noexcept {
    for (Kind kind : allKinds) {
        if (PresenceSubject::rawValue(kind) == rawValue) {
            return kind;
        }
    }
    return std::nullopt;
}

// --- Flows ---------------------------------------------------------------------

BatchFlow BatchFlow::pair(std::string deviceName) {
    BatchFlow flow(Case::pair);
    flow.text_ = std::move(deviceName);
    return flow;
}

BatchFlow BatchFlow::rekey(std::string vaultName) {
    BatchFlow flow(Case::rekey);
    flow.text_ = std::move(vaultName);
    return flow;
}

BatchFlow BatchFlow::recoveryKit(std::string vaultName) {
    BatchFlow flow(Case::recoveryKit);
    flow.text_ = std::move(vaultName);
    return flow;
}

BatchFlow BatchFlow::export_(std::filesystem::path destination) {
    BatchFlow flow(Case::export_);
    flow.destination_ = std::move(destination);
    return flow;
}

BatchFlow BatchFlow::migrationChunk(std::int64_t from, std::int64_t to, std::int64_t total,
                                    std::string vaultName) {
    BatchFlow flow(Case::migrationChunk);
    flow.from_ = from;
    flow.to_ = to;
    flow.total_ = total;
    flow.text_ = std::move(vaultName);
    return flow;
}

BatchFlow BatchFlow::transcode(std::int64_t queued) {
    BatchFlow flow(Case::transcode);
    // The queued count travels in from_, the field migrationChunk uses for its first item; reason
    // reads it back from there for this case.
    flow.from_ = queued;
    return flow;
}

BatchFlow BatchFlow::metadataPlane(std::vector<std::string> vaults) {
    BatchFlow flow(Case::metadataPlane);
    flow.vaults_ = std::move(vaults);
    return flow;
}

const std::vector<std::string>& BatchFlow::allFlowNames() {
    // Positions must match the order of Case, since name() uses the case's number as the index.
    // The text for export_ is "export", without the underscore the enumerator needs because export
    // is a C++ keyword.
    static const std::vector<std::string> names = {
        "pair", "rekey", "recoveryKit", "export", "migrationChunk", "transcode", "metadataPlane"};
    return names;
}

const std::string& BatchFlow::name() const noexcept {
    return allFlowNames()[static_cast<std::size_t>(case_)];
}

// Each flow admits exactly one kind, so a subject set that mixes kinds is refused by beginFlow
// whichever flow it is declared for.
std::set<PresenceSubject::Kind> BatchFlow::admissibleKinds() const {
    switch (case_) {
        case Case::migrationChunk:
            return {PresenceSubject::Kind::keychain};
        case Case::metadataPlane:
            return {PresenceSubject::Kind::vault};
        case Case::pair:
        case Case::rekey:
        case Case::recoveryKit:
        case Case::export_:
        case Case::transcode:
            break;
    }
    return {PresenceSubject::Kind::value};
}

// The count is used by pair, rekey, recoveryKit and export_ alone. A migration chunk built with
// 21, 40, 95 and "Home" asks "Migrate items 21–40 of 95 in Home?" however many subjects it
// declares.
std::string BatchFlow::reason(std::int64_t subjectCount) const {
    const std::string count = std::to_string(subjectCount);
    switch (case_) {
        case Case::pair:
            return "Share " + count + " credentials with " + text_ + "?";
        case Case::rekey:
            return "Re-key " + count + " credentials in " + text_ + "?";
        case Case::recoveryKit:
            return "Make a recovery kit covering " + count + " credentials in " + text_ + "?";
        case Case::export_:
            return "Export " + count + " credentials to " + destination_.string() + "?";
        case Case::migrationChunk:
            return "Migrate items " + std::to_string(from_) + "\u2013" + std::to_string(to_) +
                   " of " + std::to_string(total_) + " in " + text_ + "?";
        case Case::transcode:
            return "Re-seal " + std::to_string(from_) + " queued changes?";
        case Case::metadataPlane:
            break;
    }
    // Reached only by metadataPlane. Every name after the first is preceded by " and ", so Home,
    // Work and Travel become "Home and Work and Travel".
    std::string joined;
    for (std::size_t index = 0; index < vaults_.size(); ++index) {
        joined += (index == 0 ? "" : " and ") + vaults_[index];
    }
    return "Show and update the names and structure of " + joined + " on this computer?";
}

// --- Presence ------------------------------------------------------------------

EvaluatedPresence::EvaluatedPresence(std::shared_ptr<platform::AuthenticationContext> handle)
    : handle_(std::move(handle)) {}

bool EvaluatedPresence::isValid() const {
    std::lock_guard guard(mutex_);
    return valid_;
}

// The handle is taken out under the lock but invalidated after it is released, so the platform
// call never runs with the mutex held. Of two concurrent callers only one gets the handle; the
// other finds it null and does nothing.
void EvaluatedPresence::invalidate() {
    std::shared_ptr<platform::AuthenticationContext> handle;
    {
        std::lock_guard guard(mutex_);
        handle = std::move(handle_);
        handle_.reset();
        valid_ = false;
    }
    if (handle) {
        handle->invalidate();
    }
}

// --- Refusals ------------------------------------------------------------------

namespace {

using Refusal = BatchPresenceRefusal;

// An expired unlock and an owner who did not confirm both need the owner again; the
// other refusals are the flow's own rules.
OwnerFacingError::Kind refusalKind(Refusal::Case errorCase) {
    return errorCase == Refusal::Case::ceilingExpired || errorCase == Refusal::Case::presenceDenied
               ? OwnerFacingError::Kind::approvalDenied
               : OwnerFacingError::Kind::policyDenied;
}

// The flow and kind texts matter only to the inadmissible-kind sentence; the other refusals pass
// them empty.
std::string refusalSentence(Refusal::Case errorCase, const std::string& flow,
                            const std::string& kind) {
    switch (errorCase) {
        case Refusal::Case::subjectKindNotAdmissibleForFlow:
            return "A " + kind + " subject cannot be opened inside the " + flow + " flow.";
        case Refusal::Case::ceilingExpired:
            return "The unlock has expired. Quorvane will ask again to continue.";
        case Refusal::Case::notInThisFlow:
            return "That authorization is not this flow's.";
        case Refusal::Case::subjectNotInSet:
            return "That item was not one of the items you approved.";
        case Refusal::Case::presenceDenied:
            return "Quorvane could not confirm it is you.";
        case Refusal::Case::flowAlreadyLive:
            return "Quorvane is already unlocking other items. Try again when that has finished.";
    }
    return "Quorvane could not confirm it is you.";
}

}  // namespace

// The base class is initialised before the members, so the sentence is built from flow and kind
// while they still hold their text; only then are they moved into the fields.
BatchPresenceRefusal::BatchPresenceRefusal(Case errorCase, std::string flow, std::string kind,
                                           double after)
    : OwnerFacingError(refusalKind(errorCase), refusalSentence(errorCase, flow, kind)),
      case_(errorCase),
      flow_(std::move(flow)),
      kind_(std::move(kind)),
      after_(after) {}

BatchPresenceRefusal BatchPresenceRefusal::subjectKindNotAdmissibleForFlow(std::string flow,
                                                                           std::string kind) {
    return {Case::subjectKindNotAdmissibleForFlow, std::move(flow), std::move(kind), 0};
}
BatchPresenceRefusal BatchPresenceRefusal::ceilingExpired(double after) {
    return {Case::ceilingExpired, {}, {}, after};
}
BatchPresenceRefusal BatchPresenceRefusal::notInThisFlow() {
    return {Case::notInThisFlow, {}, {}, 0};
}
BatchPresenceRefusal BatchPresenceRefusal::subjectNotInSet() {
    return {Case::subjectNotInSet, {}, {}, 0};
}
BatchPresenceRefusal BatchPresenceRefusal::presenceDenied() {
    return {Case::presenceDenied, {}, {}, 0};
}
BatchPresenceRefusal BatchPresenceRefusal::flowAlreadyLive() {
    return {Case::flowAlreadyLive, {}, {}, 0};
}

// --- Batched presence ----------------------------------------------------------

VaultBatchPresence::VaultBatchPresence(std::shared_ptr<PresenceEvaluating> evaluator,
                                       std::shared_ptr<VaultKeyCustody> custody,
                                       std::shared_ptr<const MonotonicClock> monotonic)
    : evaluator_(std::move(evaluator)),
      custody_(std::move(custody)),
      monotonic_(std::move(monotonic)) {}

// Inadmissible kinds and an already live flow are rejected before the evaluator is called, so
// neither costs the owner a prompt.
BatchToken VaultBatchPresence::beginFlow(const PresenceSubjects& subjects, const BatchFlow& flow) {
    const auto admissible = flow.admissibleKinds();
    for (const auto& subject : subjects) {
        if (admissible.count(subject.kind()) == 0) {
            throw BatchPresenceRefusal::subjectKindNotAdmissibleForFlow(
                flow.name(), PresenceSubject::rawValue(subject.kind()));
        }
    }
    {
        std::lock_guard guard(mutex_);
        if (live_) {
            throw BatchPresenceRefusal::flowAlreadyLive();
        }
    }
    // The count comes from a set, so elements that map to equal subjects are counted once: three
    // elements naming two distinct subjects are announced as 2.
    auto presence = evaluator_->evaluate(flow.reason(static_cast<std::int64_t>(subjects.size())));
    if (!presence) {
        throw BatchPresenceRefusal::presenceDenied();
    }
    // A fresh identifier for each flow keeps a token left over from an ended flow from matching a
    // later one.
    const platform::UUID id = platform::UUID::random();
    {
        std::lock_guard guard(mutex_);
        // Another flow may have started while this owner was being asked.
        if (!live_) {
            // The clock is read after the owner has answered, so time spent at the prompt is not
            // deducted: an answer at uptime 100 gives a deadline of 130.
            live_ = LiveFlow{id, flow, subjects, presence, monotonic_->uptime() + ceiling};
            return BatchToken{id};
        }
    }
    // This flow lost the race and its presence was never stored, so endFlow will not reach it; it
    // has to be invalidated here.
    presence->invalidate();
    throw BatchPresenceRefusal::flowAlreadyLive();
}

// A token that does not match the live flow changes nothing, so a repeated call cannot end a flow
// that started later.
void VaultBatchPresence::endFlow(const BatchToken& token) noexcept {
    std::shared_ptr<EvaluatedPresence> presence;
    {
        std::lock_guard guard(mutex_);
        if (!live_ || live_->id != token.flowID) {
            return;
        }
        // The presence is moved out first because the reset destroys the flow holding it. The slot
        // is then free for a new flow even before the old presence is invalidated below.
        presence = std::move(live_->presence);
        live_.reset();
    }
    if (presence) {
        presence->invalidate();
    }
}

// The token is tested first, so a stale one learns nothing about the live flow's subjects. An
// expired flow stays live until endFlow: its openings are refused, and so are new flows.
std::shared_ptr<EvaluatedPresence> VaultBatchPresence::check(const BatchToken& token,
                                                             const PresenceSubject& subject) {
    std::lock_guard guard(mutex_);
    if (!live_ || live_->id != token.flowID) {
        throw BatchPresenceRefusal::notInThisFlow();
    }
    // beginFlow already barred such kinds from the set; testing again here makes the refusal name
    // the kind instead of reporting an undeclared subject.
    if (live_->flow.admissibleKinds().count(subject.kind()) == 0) {
        throw BatchPresenceRefusal::subjectKindNotAdmissibleForFlow(
            live_->flow.name(), PresenceSubject::rawValue(subject.kind()));
    }
    // Equality covers the whole subject, so the same keychain account with a different credential
    // version, or with none, does not count as declared.
    if (live_->subjects.count(subject) == 0) {
        throw BatchPresenceRefusal::subjectNotInSet();
    }
    // A reading equal to the deadline passes; one that cannot be compared does not.
    if (!(monotonic_->uptime() <= live_->deadline)) {
        throw BatchPresenceRefusal::ceilingExpired(ceiling);
    }
    return live_->presence;
}

VaultSecret VaultBatchPresence::openItemKey(const BatchToken& token, const ValueSubject& subject) {
    // The returned shared pointer keeps the presence object alive through the custody call, even
    // if the flow ends meanwhile. The deadline is tested only here, so an opening that starts in
    // time may finish after it.
    auto presence = check(token, PresenceSubject::value(subject));
    return custody_->itemKey(subject, *presence);
}

VaultSecret VaultBatchPresence::readKeychainAccount(const BatchToken& token,
                                                    const KeychainSubject& account) {
    auto presence = check(token, PresenceSubject::keychain(account));
    return custody_->keychainValue(account, *presence);
}

VaultSecret VaultBatchPresence::openVaultContentKey(const BatchToken& token,
                                                    const VaultSubject& vault) {
    auto presence = check(token, PresenceSubject::vault(vault));
    return custody_->vaultContentKey(vault, *presence);
}

VaultSecret VaultBatchPresence::openItemKeyOnce(const ValueSubject& subject,
                                                const std::string& reason) {
    auto presence = evaluator_->evaluate(reason);
    if (!presence) {
        throw BatchPresenceRefusal::presenceDenied();
    }
    // Its destructor runs whether the custody returns or throws. It refers to the local pointer,
    // so it must be declared after it: locals are destroyed in reverse order, and the pointer has
    // to outlast the guard.
    struct Invalidate {
        std::shared_ptr<EvaluatedPresence>& presence;
        ~Invalidate() {
            if (presence) {
                presence->invalidate();
            }
        }
    } invalidate{presence};
    // The returned key is constructed before the guard's destructor runs, so the presence is still
    // valid while the custody works unless something else ends it.
    return custody_->itemKey(subject, *presence);
}

}  // namespace quorvane
