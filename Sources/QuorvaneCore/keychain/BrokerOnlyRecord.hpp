#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneCore/keychain/BrokerOnlyKey.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Files.hpp"

namespace quorvane {

// A small record the broker keeps beside one of its keys in the broker-only group of the
// keychain, readable without an owner prompt. No process of the owner's user can write
// there, so what the record says outlives any edit of the metadata document. It is
// replaced whole; every change reads and writes it under one lock file, so changes made
// at once by several threads or processes each keep the other's.
class BrokerOnlyRecord {
  public:
    // What its failures say; both lead a keychain status, which follows in parentheses.
    struct Texts {
        std::string_view unreadable;
        std::string_view unwritten;
    };

    // `beside` gives the service, group and keychain; `lockName` names the lock file in
    // the keychain's root. Touches nothing until used.
    BrokerOnlyRecord(const BrokerOnlyKey& beside, std::string account, std::string lockName,
                     Texts texts);

    const std::string& account() const noexcept { return account_; }

    // None when there is no record. Throws QuorvaneError::storage when it cannot be read:
    // an unreadable record must never pass for a missing one.
    std::optional<platform::SecureBytes> read() const;

    // Under the lock: reads the record (throwing as read does), hands it to `change` and
    // stores what that answers; an absent answer leaves the record as it was. Throws
    // QuorvaneError::storage when the lock cannot be had or the write fails.
    using Change =
        std::function<std::optional<platform::Bytes>(const std::optional<platform::SecureBytes>&)>;
    void change(const Change& change) const;
    // Under the same lock: removes the record; an absent one counts as removed. Throws
    // QuorvaneError::storage when the lock cannot be had or the removal fails.
    void remove() const;

    // The same over a record type with static `decoded(ByteView)` (throwing on what it
    // cannot read), `encoded()` and equality: `change` edits the decoded record in place,
    // and a record left absent or unchanged is not written.
    template <class Record>
    std::optional<Record> readAs() const {
        auto stored = read();
        if (!stored) {
            return std::nullopt;
        }
        return Record::decoded(stored->view());
    }
    template <class Record>
    void changeAs(const std::function<void(std::optional<Record>&)>& edit) const {
        change([&](const std::optional<platform::SecureBytes>& stored)
                   -> std::optional<platform::Bytes> {
            std::optional<Record> record;
            if (stored) {
                record = Record::decoded(stored->view());
            }
            const auto before = record;
            edit(record);
            if (!record || record == before) {
                return std::nullopt;
            }
            return record->encoded();
        });
    }

  private:
    // The lock every change holds, across processes.
    platform::files::FileLock locked() const;

    const BrokerOnlyKey& beside_;
    std::string account_;
    std::string lockName_;
    Texts texts_;
};

}  // namespace quorvane
