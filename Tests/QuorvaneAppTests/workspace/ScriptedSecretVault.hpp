#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"

namespace quorvane::workspacetest {

// A keychain that knows which accounts hold a value; deleting one listed in `failing`
// throws as the keychain does. Used from the background pool, hence the lock.
class ScriptedSecretVault final : public SecretVault {
  public:
    static constexpr const char* deleteFailure = "Could not delete protected vault item (-25293).";

    void save(platform::ByteView, const std::string& account) override {
        std::lock_guard lock(mutex_);
        values_.insert(account);
    }
    VaultSecret read(const std::string&, const std::string&) override {
        throw QuorvaneError::storage("These tests read no protected value.");
    }
    using SecretVault::read;
    void delete_(const std::string& account) override {
        std::lock_guard lock(mutex_);
        if (failing_.count(account) > 0) {
            throw QuorvaneError::storage(deleteFailure);
        }
        values_.erase(account);
        deleted_.push_back(account);
    }

    void hold(const std::string& account) {
        std::lock_guard lock(mutex_);
        values_.insert(account);
    }
    void failOn(std::set<std::string> accounts) {
        std::lock_guard lock(mutex_);
        failing_ = std::move(accounts);
    }
    std::set<std::string> values() const {
        std::lock_guard lock(mutex_);
        return values_;
    }
    std::vector<std::string> deleted() const {
        std::lock_guard lock(mutex_);
        return deleted_;
    }

  private:
    mutable std::mutex mutex_;
    std::set<std::string> values_;
    std::set<std::string> failing_;
    std::vector<std::string> deleted_;
};

}  // namespace quorvane::workspacetest
