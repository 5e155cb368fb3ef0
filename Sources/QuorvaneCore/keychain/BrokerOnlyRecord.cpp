/*
 * Reads, replaces and removes one keychain item that shares the service, access group and keychain
 * of a BrokerOnlyKey. A change takes the file lock, reads the current bytes, passes them to the
 * callback and writes the answer before the lock is released. Removal takes the same lock, while a
 * plain read takes none. Keychain failures become storage errors that carry the status code.
 */
#include "QuorvaneCore/keychain/BrokerOnlyRecord.hpp"

#include <utility>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/ServiceAccount.hpp"

namespace quorvane {

namespace broker_only_record_detail {

QuorvaneError failure(std::string_view lead, platform::KeychainStatus status) {
    return QuorvaneError::storage(std::string(lead) + std::to_string(platform::statusCode(status)) +
                                  ").");
}

}  // namespace broker_only_record_detail

namespace bord = broker_only_record_detail;

// Only a reference to the key object is kept, so that object must outlive the record.
BrokerOnlyRecord::BrokerOnlyRecord(const BrokerOnlyKey& beside, std::string account,
                                   std::string lockName, Texts texts)
    : beside_(beside), account_(std::move(account)), lockName_(std::move(lockName)), texts_(texts) {}

std::optional<platform::SecureBytes> BrokerOnlyRecord::read() const {
    auto group = KeychainAccessGroup::resolvedForBrokerOnly(beside_.accessGroupDecision());
    auto query = KeychainAccessGroup::readAttributes(beside_.service(), account_, group);
    auto result = beside_.keychain()->read(query.itemKey());
    if (result.status == platform::KeychainStatus::itemNotFound) {
        return std::nullopt;
    }
    if (!result.ok()) {
        throw bord::failure(texts_.unreadable, result.status);
    }
    // A successful read without a value gives empty bytes, not an absent result, so callers still
    // see that the record exists.
    if (!result.value) {
        return platform::SecureBytes();
    }
    return std::move(result.value);
}

platform::files::FileLock BrokerOnlyRecord::locked() const {
    const auto& keychain = beside_.keychain();
    try {
        // The lock lies beside the keychain's files, which belong to the broker service's
        // own account where it runs under one; the lock, once held, needs no identity.
        const platform::AccountFileScope asAccount;
        // The directory has to exist before a lock file can be opened in it; mode 0700 limits it
        // to its owner.
        platform::files::createDirectories(keychain->root(), 0700);
        return platform::files::FileLock(keychain->root() / lockName_);
    } catch (const platform::FileError&) {
        // A file error has no keychain status of its own, so it is reported as io under the same
        // text as a failed write.
        throw bord::failure(texts_.unwritten, platform::KeychainStatus::io);
    }
}

void BrokerOnlyRecord::change(const Change& change) const {
    auto group = KeychainAccessGroup::resolvedForBrokerOnly(beside_.accessGroupDecision());
    const auto& keychain = beside_.keychain();
    const platform::files::FileLock processes = locked();
    // The lock is already held here, so no other change can slip in between this read and the
    // write below. If the read or the callback throws, nothing is written.
    std::optional<platform::Bytes> written = change(read());
    if (!written) {
        return;
    }
    auto query = KeychainAccessGroup::sessionUpdateQueryAttributes(beside_.service(), account_, group);
    auto status = keychain->update(query.itemKey(), *written);
    // The update comes first because the record usually exists after its first write; only a
    // missing item leads to an add. A first change thus goes itemNotFound, add, success, and the
    // add's status replaces the update's for the check below.
    if (status == platform::KeychainStatus::itemNotFound) {
        auto attributes = KeychainAccessGroup::sessionAddAttributes(beside_.service(), account_, group);
        status = keychain->add(attributes.itemKey(), *written, attributes.access());
    }
    if (status != platform::KeychainStatus::success) {
        throw bord::failure(texts_.unwritten, status);
    }
}

void BrokerOnlyRecord::remove() const {
    auto group = KeychainAccessGroup::resolvedForBrokerOnly(beside_.accessGroupDecision());
    // Waiting for the lock keeps a removal from falling between another change's read and its
    // write.
    const platform::files::FileLock processes = locked();
    auto query = KeychainAccessGroup::sessionDeleteAttributes(beside_.service(), account_, group);
    const auto status = beside_.keychain()->remove(query.itemKey());
    if (status != platform::KeychainStatus::success &&
        status != platform::KeychainStatus::itemNotFound) {
        throw bord::failure(texts_.unwritten, status);
    }
}

}  // namespace quorvane
