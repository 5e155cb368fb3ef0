#include "QuorvaneCore/grants/GrantSigning.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <span>
#include <utility>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/ServiceAccount.hpp"
#include "QuorvanePlatform/Files.hpp"

namespace quorvane {

namespace {

using platform::KeychainStatus;
namespace crypto = platform::crypto;

std::string withStatus(std::string_view lead, KeychainStatus status) {
    return std::string(lead) + std::to_string(platform::statusCode(status)) + ").";
}

std::string wholeSeconds(Date date) {
    return std::to_string(
        std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count());
}

std::string wholeSecondsOr(const std::optional<Date>& date, std::string_view absent) {
    return date ? wholeSeconds(*date) : std::string(absent);
}

// A document that holds grants or has counted a revocation relies on a recorded
// watermark; only a fresh one may be read without.
bool needsRecordedWatermark(const QuorvaneMetadata& document) {
    return !document.grants.empty() || document.revocationGeneration > 0;
}

bool showsEnded(const Grant& grant) {
    return grant.revokedAt || grant.deviceKillSwitch;
}

// What the document says was ended. A row whose new code could not be computed when it
// ended kept the code of its live form, which then still vouches for its times.
RevokedGrants endedIn(const GrantSigning& signer, const QuorvaneMetadata& document, Date now) {
    RevokedGrants record;
    for (const Grant& grant : document.grants) {
        if (!showsEnded(grant)) {
            continue;
        }
        Grant live = grant;
        live.revokedAt.reset();
        live.deviceKillSwitch.reset();
        record.add(grant, signer.codeVerifies(grant) || signer.codeVerifies(live), now);
    }
    record.bound();
    return record;
}

}  // namespace

// --- Shared checks -------------------------------------------------------------

bool GrantSigning::isCurrent(const QuorvaneMetadata& document) const noexcept {
    std::optional<QuorvaneError> unreadable;
    return isCurrent(document, unreadable);
}

bool GrantSigning::isCurrent(const QuorvaneMetadata& document,
                             std::optional<QuorvaneError>& unreadable) const noexcept {
    unreadable.reset();
    // A watermark that cannot be read cannot vouch for the document.
    try {
        if (auto watermark = revocationWatermark()) {
            if (document.revocationGeneration < *watermark) {
                return false;
            }
        } else if (needsRecordedWatermark(document)) {
            // Only a document that never needed a watermark does without one: any other
            // could be an older copy put back beside a deleted one.
            unreadable = QuorvaneError::storage(std::string(unreadableWatermarkMessage));
            return false;
        }
    } catch (const QuorvaneError& error) {
        unreadable = error;
        return false;
    } catch (...) {
        unreadable = QuorvaneError::storage(std::string(unreadableWatermarkMessage));
        return false;
    }
    // Nor can a record of ended grants that cannot be read: any grant could be one.
    try {
        fillRevokedGrants(document, platform::SystemClock::shared().now());
        return true;
    } catch (const QuorvaneError& error) {
        unreadable = error;
    } catch (...) {
        unreadable = QuorvaneError::storage(std::string(unreadableRevocationsMessage));
    }
    return false;
}

void GrantSigning::fillRevokedGrants(const QuorvaneMetadata& document, Date now) const {
    if (revokedGrants()) {
        return;
    }
    changeRevokedGrants([&](std::optional<RevokedGrants>& record) {
        if (!record) {
            record = endedIn(*this, document, now);
        }
    });
}

void GrantSigning::recordEndedGrants(const std::vector<Grant>& ended,
                                     const QuorvaneMetadata& document, Date now) const {
    changeRevokedGrants([&](std::optional<RevokedGrants>& record) {
        if (!record) {
            record = endedIn(*this, document, now);
        }
        for (const Grant& grant : ended) {
            record->add(grant, codeVerifies(grant), now);
        }
        record->prune(now);
    });
}

void GrantSigning::anchorRevocationWatermark(const QuorvaneMetadata& document) const {
    if (revocationWatermark()) {
        return;
    }
    if (needsRecordedWatermark(document)) {
        throw QuorvaneError::storage(std::string(unreadableWatermarkMessage));
    }
    raiseRevocationWatermark(0);
}

bool GrantSigning::verifies(const Grant& grant) const noexcept {
    if (!codeVerifies(grant)) {
        return false;
    }
    // A row that shows itself ended vouches for nothing that could run; only a live one
    // could be a copy kept from before its revocation.
    if (showsEnded(grant)) {
        return true;
    }
    try {
        const auto record = revokedGrants();
        return !record || !record->ends(grant);
    } catch (...) {
        return false;
    }
}

bool GrantSigning::codeVerifies(const Grant& grant) const noexcept {
    if (!grant.mac) {
        return false;
    }
    std::string expected;
    try {
        expected = mac(grant);
    } catch (...) {
        return false;
    }
    return crypto::constantTimeEqual(platform::asBytes(*grant.mac), platform::asBytes(expected));
}

// --- In-memory signer ----------------------------------------------------------

GrantSigner::GrantSigner(platform::ByteView keyData)
    : key_(std::make_shared<const platform::SecureBytes>(keyData)),
      anchor_(std::make_shared<Watermark>()) {}

const GrantSigner& GrantSigner::processEphemeral() {
    static const GrantSigner signer = [] {
        platform::SecureBytes key(KeychainGrantSigningKey::keyByteCount);
        crypto::randomBytes(key.mutableView(), randomFailureMessage);
        return GrantSigner(key.view());
    }();
    return signer;
}

std::vector<std::string> GrantSigner::fields(const Grant& grant) {
    return {
        std::string(macDomain),
        grant.id.toString(),
        grant.digest,
        grant.policyRevision,
        wholeSeconds(grant.createdAt),
        wholeSeconds(grant.expiresAt),
        std::to_string(grant.duration.duration().count()) + ".0",
        grant.decidingDeviceID.value_or("none"),
        wholeSecondsOr(grant.armedAt, "pending"),
        wholeSecondsOr(grant.revokedAt, "live"),
        wholeSecondsOr(grant.deviceKillSwitch, "none"),
    };
}

std::string GrantSigner::mac(const Grant& grant) const {
    return CanonicalDigest::code(key_->view(), fields(grant));
}

std::optional<std::int64_t> GrantSigner::revocationWatermark() const {
    std::lock_guard guard(anchor_->lock);
    return anchor_->stored;
}

void GrantSigner::raiseRevocationWatermark(std::int64_t target) const {
    std::lock_guard guard(anchor_->lock);
    anchor_->stored = std::max(anchor_->stored, target);
}

std::optional<RevokedGrants> GrantSigner::revokedGrants() const {
    std::lock_guard guard(anchor_->lock);
    return anchor_->revoked;
}

void GrantSigner::changeRevokedGrants(const RevokedGrantsChange& change) const {
    std::lock_guard guard(anchor_->lock);
    // Changed on a copy, so a change that throws leaves the record as it was.
    auto changed = anchor_->revoked;
    change(changed);
    anchor_->revoked = std::move(changed);
}

// --- Keychain signer -----------------------------------------------------------

KeychainGrantSigningKey::KeychainGrantSigningKey(
    std::string service, KeychainAccessGroup::LaunchDecision accessGroupDecision,
    std::shared_ptr<platform::Keychain> keychain)
    : key_(std::move(service), std::string(account), keyByteCount,
           std::move(accessGroupDecision), std::move(keychain),
           {"The grant signing key is unavailable (", keyLengthMessage, creationMessage,
            createdElsewhereMessage, "Could not save the grant signing key ("}),
      revoked_(key_, std::string(revokedGrantsAccount), "revoked-grants.lock",
               {"The record of revoked grants could not be read (",
                "Could not record the revoked grants ("}) {}

std::string KeychainGrantSigningKey::mac(const Grant& grant) const {
    return CanonicalDigest::code(key_.key()->view(), GrantSigner::fields(grant));
}

std::optional<std::int64_t> KeychainGrantSigningKey::readWatermark(
    const std::optional<std::string>& group) const {
    auto query =
        KeychainAccessGroup::readAttributes(key_.service(), std::string(watermarkAccount), group);
    auto result = key_.keychain()->read(query.itemKey());
    if (result.status == KeychainStatus::itemNotFound) {
        return std::nullopt;
    }
    if (!result.ok()) {
        throw QuorvaneError::storage(
            withStatus("The revocation anchor could not be read (", result.status));
    }
    // Exactly eight bytes, most significant first. A count beyond the signed range is
    // refused rather than clamped, so nothing reads it as smaller than it is.
    if (!result.value || result.value->size() != 8 || (result.value->data()[0] & 0x80) != 0) {
        throw QuorvaneError::storage(std::string(watermarkFormatMessage));
    }
    std::uint64_t value = 0;
    for (std::uint8_t byte : result.value->view()) {
        value = value << 8 | byte;
    }
    return static_cast<std::int64_t>(value);
}

std::optional<std::int64_t> KeychainGrantSigningKey::revocationWatermark() const {
    // The record is replaced whole, so a read beside a raise sees one value or the
    // other; no lock is needed.
    return readWatermark(KeychainAccessGroup::resolvedForBrokerOnly(key_.accessGroupDecision()));
}

void KeychainGrantSigningKey::raiseRevocationWatermark(std::int64_t target) const {
    auto group = KeychainAccessGroup::resolvedForBrokerOnly(key_.accessGroupDecision());
    // Brokers of this and other processes raise the same record; holding the file
    // lock across the read and the write keeps a smaller raise from landing over a
    // larger one. Each lock has a descriptor of its own, so it keeps this process's
    // other threads out too, and no mutex is held while it waits: signing goes on
    // while another process keeps the record locked.
    std::optional<platform::files::FileLock> processes;
    try {
        // The lock lies beside the keychain's files, which belong to the broker service's
        // own account where it runs under one; the lock, once held, needs no identity.
        const platform::AccountFileScope asAccount;
        platform::files::createDirectories(key_.keychain()->root(), 0700);
        processes.emplace(key_.keychain()->root() / "grant-watermark.lock");
    } catch (const platform::FileError&) {
        throw QuorvaneError::storage(
            withStatus("Could not raise the revocation anchor (", KeychainStatus::io));
    }
    // A missing record is written whatever the target, so a raise to 0 records it.
    if (auto current = readWatermark(group); current && *current >= target) {
        return;
    }
    std::array<std::uint8_t, 8> bytes{};
    auto value = static_cast<std::uint64_t>(target);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[bytes.size() - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    auto query = KeychainAccessGroup::sessionUpdateQueryAttributes(
        key_.service(), std::string(watermarkAccount), group);
    auto status = key_.keychain()->update(query.itemKey(), bytes);
    if (status == KeychainStatus::success) {
        return;
    }
    if (status != KeychainStatus::itemNotFound) {
        throw QuorvaneError::storage(withStatus("Could not raise the revocation anchor (", status));
    }
    auto attributes = KeychainAccessGroup::sessionAddAttributes(
        key_.service(), std::string(watermarkAccount), group);
    status = key_.keychain()->add(attributes.itemKey(), bytes, attributes.access());
    if (status != KeychainStatus::success && status != KeychainStatus::duplicateItem) {
        throw QuorvaneError::storage(
            withStatus("Could not record the revocation anchor (", status));
    }
}

std::optional<RevokedGrants> KeychainGrantSigningKey::revokedGrants() const {
    return revoked_.readAs<RevokedGrants>();
}

void KeychainGrantSigningKey::changeRevokedGrants(const RevokedGrantsChange& change) const {
    revoked_.changeAs<RevokedGrants>(change);
}

// --- Grant secret cache --------------------------------------------------------

GrantSecretKey GrantSecretKey::of(const Grant& grant, const Binding& binding,
                                  const Connection& connection, const VaultItem& item) {
    return GrantSecretKey{.account = item.keychainAccount,
                          .bindingID = binding.id,
                          .connectionID = connection.id,
                          .vaultItemID = item.id,
                          .grantID = grant.id,
                          .grantDigest = grant.digest,
                          .grantMAC = grant.mac,
                          .credentialVersion = item.credentialVersion};
}

GrantSecretCache::Road GrantSecretCache::roadOf(const GrantSecretKey& key) {
    return {key.account, key.bindingID, key.connectionID, key.vaultItemID};
}

void GrantSecretCache::purgeLocked(Date now) {
    std::erase_if(entries_, [&](const auto& item) { return item.second.expiresAt <= now; });
}

std::optional<VaultSecret> GrantSecretCache::secret(const GrantSecretKey& key, Date now) {
    std::lock_guard guard(mutex_);
    purgeLocked(now);
    std::erase_if(entries_, [&](const auto& item) {
        const GrantSecretKey& held = item.second.key;
        return held.grantID == key.grantID &&
               (held.grantDigest != key.grantDigest || held.grantMAC != key.grantMAC);
    });
    auto found = entries_.find(roadOf(key));
    if (found == entries_.end()) {
        return std::nullopt;
    }
    const Entry& entry = found->second;
    if (entry.key == key && entry.expiresAt > now) {
        return entry.secret;
    }
    entries_.erase(found);
    return std::nullopt;
}

void GrantSecretCache::store(VaultSecret secret, const GrantSecretKey& key, Date expiresAt,
                             Date now) {
    std::lock_guard guard(mutex_);
    purgeLocked(now);
    if (expiresAt <= now) {
        return;
    }
    Road road = roadOf(key);
    if (!entries_.contains(road) && entries_.size() >= maximumEntries) {
        return;
    }
    entries_.insert_or_assign(std::move(road), Entry{std::move(secret), key, expiresAt});
}

void GrantSecretCache::invalidate(const UUID& grantID) {
    std::lock_guard guard(mutex_);
    std::erase_if(entries_, [&](const auto& item) { return item.second.key.grantID == grantID; });
}

void GrantSecretCache::purge(Date now) {
    std::lock_guard guard(mutex_);
    purgeLocked(now);
}

void GrantSecretCache::clear() {
    std::lock_guard guard(mutex_);
    entries_.clear();
}

std::size_t GrantSecretCache::entryCount() const {
    std::lock_guard guard(mutex_);
    return entries_.size();
}

bool GrantSecretCache::holdsAccount(const std::string& account) const {
    std::lock_guard guard(mutex_);
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const auto& item) { return std::get<0>(item.first) == account; });
}

}  // namespace quorvane
