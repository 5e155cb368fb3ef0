/*
 * Supplies the vault tests with small file helpers and with fakes a test drives by hand: a clock,
 * an owner check and an in-memory keeper of protected values. The fakes implement interfaces of
 * the core, so code under test takes them as it would the real ones, while the test queues
 * refusals or failures beforehand and reads the recorded sentences and prompts afterwards. Each
 * fake guards its private state with its own mutex, so threads may share it. The public hook and
 * failure fields are assigned without that lock, so set them before other threads start calling.
 */
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/vaultstore/VaultBatchPresence.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane::vaultstoretest {

namespace fs = std::filesystem;

// The number fills the last twelve digits, so 7 ends in 000000000007 and the text is 36 characters
// plus the terminator. It must not be negative: a minus sign would land among the digits, and the
// parse result is dereferenced unchecked.
inline platform::UUID fixedID(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "6F9619FF-8B86-4011-B42D-%012d", n);
    return *platform::UUID::parse(text);
}

// Looks at a symbolic link itself rather than its target, and answers nullopt when lstat fails, as
// for a missing path. The mask drops the file type bits, so 0100600 comes back as 0600.
inline std::optional<mode_t> modeOf(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return info.st_mode & 07777;
}

// A file that cannot be opened reads as an empty string, the same as an empty file, so check
// existence separately where the difference matters.
inline std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the text can be read back
    // as soon as the call returns.
    std::ofstream(path, std::ios::binary) << text;
}

inline platform::Bytes bytesOf(const VaultSecret& secret) {
    return secret.withBytes(
        [](platform::ByteView bytes) { return platform::Bytes(bytes.begin(), bytes.end()); });
}

// A monotonic clock that moves only when told to.
class ManualMonotonicClock final : public MonotonicClock {
  public:
    explicit ManualMonotonicClock(double start = 1000) : now_(start) {}
    double uptime() const override {
        std::lock_guard guard(mutex_);
        return now_;
    }
    void set(double now) {
        std::lock_guard guard(mutex_);
        now_ = now;
    }
    void advance(double seconds) {
        std::lock_guard guard(mutex_);
        now_ += seconds;
    }

  private:
    mutable std::mutex mutex_;
    double now_;
};

// The owner check: approves or refuses as scripted (approving when nothing is queued)
// and records every sentence it was asked with and every presence it handed out.
class ScriptedPresence final : public PresenceEvaluating {
  public:
    std::shared_ptr<EvaluatedPresence> evaluate(const std::string& reason) override {
        std::function<void(const std::string&)> hook;
        bool approve = true;
        {
            std::lock_guard guard(mutex_);
            reasons_.push_back(reason);
            if (!answers_.empty()) {
                approve = answers_.front();
                answers_.pop_front();
            }
            // Copied under the lock but run after it is released: the mutex is not recursive, so a
            // hook that calls reasons() or refuseNext() would otherwise deadlock. This call's
            // answer is already taken by then, so a refusal queued from the hook applies to the
            // next evaluation.
            hook = onEvaluate;
        }
        if (hook) {
            hook(reason);
        }
        if (!approve) {
            // The sentence was recorded above, so reasons() includes refused requests while
            // handedOut() holds approved ones alone.
            throw BatchPresenceRefusal::presenceDenied();
        }
        auto presence = std::make_shared<EvaluatedPresence>(nullptr);
        std::lock_guard guard(mutex_);
        handedOut_.push_back(presence);
        return presence;
    }

    void refuseNext() {
        std::lock_guard guard(mutex_);
        answers_.push_back(false);
    }
    std::vector<std::string> reasons() const {
        std::lock_guard guard(mutex_);
        return reasons_;
    }
    std::vector<std::shared_ptr<EvaluatedPresence>> handedOut() const {
        std::lock_guard guard(mutex_);
        return handedOut_;
    }
    // Runs, with the sentence, while the owner would be looking at the prompt.
    std::function<void(const std::string&)> onEvaluate;

  private:
    mutable std::mutex mutex_;
    std::deque<bool> answers_;
    std::vector<std::string> reasons_;
    std::vector<std::shared_ptr<EvaluatedPresence>> handedOut_;
};

// Protected values by account, with the prompt of every read.
class MemorySecretVault final : public SecretVault {
  public:
    void save(platform::ByteView value, const std::string& account) override {
        std::lock_guard guard(mutex_);
        // A scripted failure comes before the duplicate check and stays set, so saves keep
        // throwing until the test resets the field.
        if (saveFailure) {
            throw *saveFailure;
        }
        if (values_.count(account) != 0) {
            throw QuorvaneError::storage(std::string(KeychainVault::duplicateMessage));
        }
        values_[account] = platform::Bytes(value.begin(), value.end());
    }
    VaultSecret read(const std::string& account, const std::string& prompt) override {
        return read(account, prompt, std::nullopt);
    }
    VaultSecret read(const std::string& account, const std::string& prompt,
                     const std::optional<OwnerAuthentication>&) override {
        std::lock_guard guard(mutex_);
        // Recorded before either failure below, so prompts() also counts reads that found nothing
        // or were made to fail.
        prompts_.push_back(prompt);
        if (readFailure) {
            throw *readFailure;
        }
        auto found = values_.find(account);
        if (found == values_.end()) {
            throw QuorvaneError::destinationNotFound();
        }
        return VaultSecret(found->second);
    }
    void delete_(const std::string& account) override {
        std::lock_guard guard(mutex_);
        values_.erase(account);
    }

    // Plants or replaces a value directly, past the duplicate check and any scripted save failure.
    void put(const std::string& account, platform::Bytes value) {
        std::lock_guard guard(mutex_);
        values_[account] = std::move(value);
    }
    bool holds(const std::string& account) const {
        std::lock_guard guard(mutex_);
        return values_.count(account) != 0;
    }
    std::vector<std::string> prompts() const {
        std::lock_guard guard(mutex_);
        return prompts_;
    }

    std::optional<QuorvaneError> readFailure;
    std::optional<QuorvaneError> saveFailure;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, platform::Bytes> values_;
    std::vector<std::string> prompts_;
};

}  // namespace quorvane::vaultstoretest
