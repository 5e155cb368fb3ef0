/*
 * Records which client identifier a digest is paired with, either in a map guarded by a mutex or
 * as one keychain item per digest. Both stores keep the same rules: a digest has at most one
 * client, a second bind is refused instead of overwriting, an unknown digest reads as absent, and
 * unbinding one that is not there succeeds. Pairing a digest with another client therefore takes
 * an unbind first. The keychain store also reports failures of the keychain itself as storage
 * errors.
 */
#include "QuorvaneCore/agents/AgentBindings.hpp"

#include <algorithm>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"

namespace quorvane {

namespace {

using platform::KeychainStatus;

// The lead must end with the opening bracket that this closes: "... be read (" with code -5 gives
// "... be read (-5).".
std::string withStatus(std::string_view lead, KeychainStatus status) {
    return std::string(lead) + std::to_string(platform::statusCode(status)) + ").";
}

}  // namespace

// --- In memory -------------------------------------------------------------------

std::optional<platform::UUID> InMemoryAgentBindings::clientID(const std::string& digest) {
    std::lock_guard guard(lock_);
    auto found = rows_.find(digest);
    if (found == rows_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void InMemoryAgentBindings::bind(const std::string& digest, const platform::UUID& clientID) {
    std::lock_guard guard(lock_);
    // emplace leaves an existing row untouched, so the first pairing survives a refused bind.
    // Binding the same client again is refused too.
    if (!rows_.emplace(digest, clientID).second) {
        throw QuorvaneError::policyDenied(std::string(alreadyPairedMessage));
    }
}

void InMemoryAgentBindings::unbind(const std::string& digest) {
    std::lock_guard guard(lock_);
    rows_.erase(digest);
}

std::size_t InMemoryAgentBindings::count() const {
    std::lock_guard guard(lock_);
    return rows_.size();
}

// --- In the keychain ---------------------------------------------------------------

KeychainAgentBindings::KeychainAgentBindings(
    std::string service, KeychainAccessGroup::LaunchDecision accessGroupDecision)
    : KeychainAgentBindings(std::move(service), std::move(accessGroupDecision),
                            platform::Keychain::system()) {}

KeychainAgentBindings::KeychainAgentBindings(
    std::string service, KeychainAccessGroup::LaunchDecision accessGroupDecision,
    std::shared_ptr<platform::Keychain> keychain)
    : service_(std::move(service)),
      accessGroupDecision_(std::move(accessGroupDecision)),
      keychain_(keychain ? std::move(keychain) : platform::Keychain::system()) {}

// Read, add and remove all build their key here, which is what makes them address the same item. A
// change to the service, the prefix or the group would leave existing pairings unfound.
KeychainAttributes KeychainAgentBindings::attributes(const std::string& digest) const {
    const std::string account = std::string(accountPrefix) + digest;
    const auto group = KeychainAccessGroup::resolvedForBrokerOnly(accessGroupDecision_);
    return KeychainAccessGroup::baseAttributes(service_, account, group);
}

std::optional<platform::UUID> KeychainAgentBindings::clientID(const std::string& digest) {
    auto query = attributes(digest);
    query.returnData = true;
    auto result = keychain_->read(query.itemKey());
    // Only this status means unpaired. Any other failure throws, so a keychain that cannot be read
    // is not mistaken for a digest without a pairing.
    if (result.status == KeychainStatus::itemNotFound) {
        return std::nullopt;
    }
    if (!result.ok()) {
        throw QuorvaneError::storage(
            withStatus("The pairing binding could not be read (", result.status));
    }
    // Only the 16 bytes of an id are a binding; anything else is reported, never
    // taken for an unpaired origin.
    platform::UUID::ByteArray bytes{};
    if (!result.value || result.value->size() != bytes.size()) {
        throw QuorvaneError::storage(std::string(malformedItemMessage));
    }
    // The size check above makes this copy exact: source and destination both hold 16 bytes.
    std::copy_n(result.value->data(), bytes.size(), bytes.begin());
    return platform::UUID(bytes);
}

void KeychainAgentBindings::bind(const std::string& digest, const platform::UUID& clientID) {
    auto query = attributes(digest);
    query.accessible = std::string(accessibility);
    // One add and never an update: of several racing binds of one digest, the keychain
    // lets exactly one through.
    const auto status = keychain_->add(query.itemKey(), clientID.bytes(),
                                       platform::KeychainAccess::afterFirstUnlock);
    if (status == KeychainStatus::success) {
        return;
    }
    // The item's presence alone decides; its stored client is not compared, so a repeated bind of
    // the same pair also ends here.
    if (status == KeychainStatus::duplicateItem) {
        throw QuorvaneError::policyDenied(std::string(alreadyPairedMessage));
    }
    throw QuorvaneError::storage(withStatus("The pairing could not be recorded (", status));
}

void KeychainAgentBindings::unbind(const std::string& digest) {
    const auto query = attributes(digest);
    const auto status = keychain_->remove(query.itemKey());
    // A missing item already is the state asked for, so unbind can be repeated without error.
    if (status == KeychainStatus::success || status == KeychainStatus::itemNotFound) {
        return;
    }
    throw QuorvaneError::storage(withStatus("The pairing could not be removed (", status));
}

}  // namespace quorvane
