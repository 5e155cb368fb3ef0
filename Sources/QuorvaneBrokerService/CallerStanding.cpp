#include "QuorvaneBrokerService/CallerStanding.hpp"

#include <algorithm>
#include <utility>

#include "QuorvanePlatform/ProcessInfo.hpp"

namespace quorvane {

namespace {

using Party = platform::OwnerPromptQueue::Party;
using platform::StandingProcess;

std::string programOf(pid_t process) {
    const auto snapshot = platform::readProcess(process);
    if (!snapshot) {
        return {};
    }
    return !snapshot->commandName.empty() ? snapshot->commandName : snapshot->executablePath;
}

}  // namespace

CallerStanding::CallerStanding(Naming naming)
    : naming_(naming ? std::move(naming) : Naming(programOf)) {}

void CallerStanding::add(Claimant claimant, Claim claim, const std::string& client,
                         const std::string& name) {
    bool named = false;
    {
        std::lock_guard guard(mutex_);
        named = programs_.contains(claimant.process);
    }
    // Read outside the lock, once the process is known to run, so the name is its own.
    std::string program;
    if (!named) {
        program = naming_(claimant.process);
        if (claimant.live && !claimant.live()) {
            program.clear();
        }
    }
    {
        std::lock_guard guard(mutex_);
        if (claim == Claim::client) {
            // A connection presents one credential at a time: the later one is what it is.
            std::erase_if(records_, [&](const auto& entry) {
                return entry.second.connection == claimant.connection &&
                       entry.second.claim == Claim::client;
            });
        }
        const bool claimed =
            std::any_of(records_.begin(), records_.end(), [&](const auto& entry) {
                return entry.second.connection == claimant.connection &&
                       entry.second.claim == claim;
            });
        if (!claimed && (claim != Claim::client || !client.empty())) {
            records_.emplace(next_++, Record{claimant.connection, claim, claimant.process, client,
                                             name, std::move(claimant.live)});
        }
        if (!named) {
            programs_.emplace(claimant.process, std::move(program));
        }
    }
    ++changes_;
}

void CallerStanding::desktop(Claimant claimant) {
    add(std::move(claimant), Claim::desktop);
}

void CallerStanding::presented(Claimant claimant, const std::string& client,
                               const std::string& name) {
    add(std::move(claimant), Claim::client, client, name);
}

void CallerStanding::follows(Claimant claimant) {
    {
        // The window reads what waits again and again over the same connection.
        std::lock_guard guard(mutex_);
        if (std::any_of(records_.begin(), records_.end(), [&](const auto& entry) {
                return entry.second.connection == claimant.connection &&
                       entry.second.claim == Claim::follows;
            })) {
            return;
        }
    }
    add(std::move(claimant), Claim::follows);
}

void CallerStanding::forget(const void* connection) {
    {
        std::lock_guard guard(mutex_);
        std::erase_if(records_,
                      [&](const auto& entry) { return entry.second.connection == connection; });
        std::erase_if(programs_, [&](const auto& entry) {
            return std::none_of(records_.begin(), records_.end(), [&](const auto& record) {
                return record.second.process == entry.first;
            });
        });
    }
    ++changes_;
}

bool CallerStanding::claimsWindowLocked(pid_t process) const {
    const auto claims = [&](Claim claim) {
        return std::any_of(records_.begin(), records_.end(), [&](const auto& entry) {
            return entry.second.process == process && entry.second.claim == claim &&
                   holds(entry.second);
        });
    };
    return claims(Claim::desktop) && claims(Claim::follows);
}

pid_t CallerStanding::windowLocked() const {
    // In the order the desktop connections came: the first whose process still claims the
    // window's place.
    for (const auto& [since, record] : records_) {
        if (record.claim == Claim::desktop && holds(record) &&
            claimsWindowLocked(record.process)) {
            return record.process;
        }
    }
    return 0;
}

pid_t CallerStanding::clientLocked(const std::string& client) const {
    for (const auto& [since, record] : records_) {
        if (record.claim == Claim::client && record.client == client && holds(record)) {
            return record.process;
        }
    }
    return 0;
}

Party CallerStanding::partyOf(pid_t process) const {
    if (process <= 0) {
        return {};
    }
    std::lock_guard guard(mutex_);
    if (windowLocked() == process) {
        return Party::window();
    }
    for (const auto& [since, record] : records_) {
        if (record.process == process && record.claim == Claim::client && holds(record) &&
            clientLocked(record.client) == process) {
            return Party::enrolled(record.client);
        }
    }
    return {};
}

std::vector<StandingProcess> CallerStanding::beside(pid_t reader) const {
    std::lock_guard guard(mutex_);
    if (reader <= 0 || !claimsWindowLocked(reader)) {
        return {};
    }
    std::vector<StandingProcess> named;
    const auto program = [&](pid_t process) {
        const auto found = programs_.find(process);
        return found != programs_.end() ? found->second : std::string();
    };
    const auto listed = [&](pid_t process, StandingProcess::Place place, const std::string& client) {
        return std::any_of(named.begin(), named.end(), [&](const StandingProcess& each) {
            return each.process == process && each.place == place && each.client == client;
        });
    };
    // Every other process that claims the window's place, the one that stands there first
    // if it is not the reader.
    const pid_t window = windowLocked();
    for (const auto& [since, record] : records_) {
        if (record.claim == Claim::desktop && record.process != reader &&
            !listed(record.process, StandingProcess::Place::window, {}) && holds(record) &&
            claimsWindowLocked(record.process)) {
            named.push_back(StandingProcess{record.process, program(record.process),
                                            StandingProcess::Place::window, {},
                                            record.process == window});
        }
    }
    // For each enrolled client more than one process presents: each of them, in the order
    // they presented it, the first of them standing as that client.
    std::vector<std::string> clients;
    for (const auto& [since, record] : records_) {
        if (record.claim == Claim::client &&
            std::find(clients.begin(), clients.end(), record.client) == clients.end()) {
            clients.push_back(record.client);
        }
    }
    for (const std::string& client : clients) {
        const pid_t standing = clientLocked(client);
        std::vector<StandingProcess> presenting;
        for (const auto& entry : records_) {
            const Record& record = entry.second;
            if (record.claim != Claim::client || record.client != client ||
                record.process == reader || !holds(record) ||
                std::any_of(presenting.begin(), presenting.end(), [&](const StandingProcess& each) {
                    return each.process == record.process;
                })) {
                continue;
            }
            presenting.push_back(StandingProcess{record.process, program(record.process),
                                                 StandingProcess::Place::client, record.name,
                                                 record.process == standing});
        }
        if (presenting.size() >= 2) {
            named.insert(named.end(), presenting.begin(), presenting.end());
        }
    }
    return named;
}

}  // namespace quorvane
