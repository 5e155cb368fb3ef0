/*
 * Hands out one random key of fixed length held in the keychain, making it when the item is
 * missing. A call to key() answers from loaded_ if it can, then from the keychain through
 * stored(), and only then generates bytes and adds them. A caller that loses the race to add reads
 * the item again and drops its own bytes. The mutex guards loaded_ alone, so several threads may
 * be in the keychain at once.
 */
#include "QuorvaneCore/keychain/BrokerOnlyKey.hpp"

#include <utility>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane {

namespace {

using platform::KeychainStatus;

// The lead must bring the opening parenthesis, as only the closing one is added here: "Failed ("
// with code 5 gives "Failed (5).".
QuorvaneError keyFailure(std::string_view lead, KeychainStatus status) {
    return QuorvaneError::storage(std::string(lead) + std::to_string(platform::statusCode(status)) +
                                  ").");
}

}  // namespace

BrokerOnlyKey::BrokerOnlyKey(std::string service, std::string account, std::size_t length,
                             KeychainAccessGroup::LaunchDecision accessGroupDecision,
                             std::shared_ptr<platform::Keychain> keychain, Texts texts)
    : service_(std::move(service)),
      account_(std::move(account)),
      length_(length),
      accessGroupDecision_(std::move(accessGroupDecision)),
      keychain_(keychain ? std::move(keychain) : platform::Keychain::system()),
      texts_(texts) {}

std::shared_ptr<const platform::SecureBytes> BrokerOnlyKey::stored(
    const std::optional<std::string>& group) const {
    auto query = KeychainAccessGroup::readAttributes(service_, account_, group);
    auto result = keychain_->read(query.itemKey());
    // Null stands for a missing item alone, because key() answers it by making a new key; every
    // other failure has to throw.
    if (result.status == KeychainStatus::itemNotFound) {
        return nullptr;
    }
    if (!result.ok()) {
        throw keyFailure(texts_.unavailable, result.status);
    }
    if (!result.value || result.value->size() != length_) {
        throw QuorvaneError::storage(std::string(texts_.wrongLength));
    }
    return std::make_shared<const platform::SecureBytes>(result.value->view());
}

std::shared_ptr<const platform::SecureBytes> BrokerOnlyKey::key() const {
    {
        std::lock_guard guard(lock_);
        if (loaded_) {
            return loaded_;
        }
    }
    // The keychain is asked without the lock: adding an item waits for the group's lock
    // file, which another process may hold.
    auto group = KeychainAccessGroup::resolvedForBrokerOnly(accessGroupDecision_);
    auto keep = [&](std::shared_ptr<const platform::SecureBytes> found) {
        std::lock_guard guard(lock_);
        // The first thread to get here sets the pointer; later ones drop theirs and share that
        // buffer.
        if (!loaded_) {
            loaded_ = std::move(found);
        }
        return loaded_;
    };
    if (auto found = stored(group)) {
        return keep(std::move(found));
    }
    auto made = std::make_shared<platform::SecureBytes>(length_);
    // Throwing before the add keeps an unfilled buffer from being stored as the key.
    if (!platform::crypto::tryRandomBytes(made->mutableView())) {
        throw QuorvaneError::storage(std::string(texts_.creation));
    }
    auto attributes = KeychainAccessGroup::sessionAddAttributes(service_, account_, group);
    auto status = keychain_->add(attributes.itemKey(), made->view(), attributes.access());
    switch (status) {
        case KeychainStatus::success:
            return keep(std::move(made));
        case KeychainStatus::duplicateItem:
            // Another process made it first; its key is the one every caller uses.
            if (auto winner = stored(group)) {
                return keep(std::move(winner));
            }
            // The item was there for the add but gone for the read. Nothing is cached, so the next
            // call starts over.
            throw QuorvaneError::storage(std::string(texts_.createdElsewhere));
        default:
            throw keyFailure(texts_.unsaved, status);
    }
}

}  // namespace quorvane
