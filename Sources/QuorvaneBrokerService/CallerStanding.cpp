#include "QuorvaneBrokerService/CallerStanding.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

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

// What the book holds of one process: its pid and its start time, "<pid> <ticks>". Anything
// else is nothing kept.
std::optional<std::pair<pid_t, std::uint64_t>> parseKept(std::string_view text) {
    if (text.size() > 64) {
        return std::nullopt;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    const auto space = text.find(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    long long process = 0;
    std::uint64_t started = 0;
    const auto first = std::from_chars(text.data(), text.data() + space, process);
    const auto second =
        std::from_chars(text.data() + space + 1, text.data() + text.size(), started);
    if (first.ec != std::errc() || first.ptr != text.data() + space ||
        second.ec != std::errc() || second.ptr != text.data() + text.size() || process <= 1 ||
        process > std::numeric_limits<pid_t>::max() || started == 0) {
        return std::nullopt;
    }
    return std::pair{static_cast<pid_t>(process), started};
}

std::string keptLine(pid_t process, std::uint64_t started) {
    return std::to_string(process) + " " + std::to_string(started) + "\n";
}

}  // namespace

std::optional<std::uint64_t> CallerStanding::startTicks(pid_t process) {
    return platform::startTicks(process);
}

CallerStanding::CallerStanding(Naming naming, PlaceBook book)
    : naming_(naming ? std::move(naming) : Naming(programOf)), book_(std::move(book)) {
    readKept();
    readAside();
}

CallerStanding::~CallerStanding() {
    if (kept_ && kept_->descriptor >= 0) {
        ::close(kept_->descriptor);
    }
}

void CallerStanding::readKept() {
    if (!book_.read) {
        return;
    }
    std::optional<std::pair<pid_t, std::uint64_t>> kept;
    try {
        kept = parseKept(book_.read());
    } catch (...) {
        return;
    }
    if (!kept) {
        return;
    }
    // The descriptor first, then the start time: if they agree, the descriptor is of the
    // process that stood, and it tells when that one ends, whatever takes its pid after.
    const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, kept->first, 0));
    if (startTicks(kept->first) != kept->second) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        return;
    }
    kept_ = Kept{kept->first, kept->second, descriptor};
    written_ = kept->first;
    programs_.emplace(kept->first, naming_(kept->first));
}

void CallerStanding::readAside() {
    if (!book_.readAside) {
        return;
    }
    std::string text;
    try {
        text = book_.readAside();
    } catch (...) {
        return;
    }
    std::string_view rest(text);
    while (!rest.empty() && aside_.size() < mostAside) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const auto kept = parseKept(line);
        // Only a process that is still the one the service before this one set aside.
        if (kept && startTicks(kept->first) == kept->second) {
            aside_[kept->first] = Aside{kept->second, next_++};
        }
    }
    asideWritten_ = asideChanges_;
}

void CallerStanding::setAsideLocked(pid_t process) {
    aside_[process] = Aside{startTicks(process), next_++};
    ++asideChanges_;
    if (aside_.size() <= mostAside) {
        return;
    }
    // Those that ended first, then the longest kept.
    std::erase_if(aside_, [](const auto& entry) {
        return !entry.second.started || startTicks(entry.first) != entry.second.started;
    });
    while (aside_.size() > mostAside) {
        aside_.erase(std::min_element(aside_.begin(), aside_.end(), [](const auto& a, const auto& b) {
            return a.second.since < b.second.since;
        }));
    }
}

bool CallerStanding::keptRunsLocked() const {
    if (!kept_) {
        return false;
    }
    bool runs = false;
    if (kept_->descriptor >= 0) {
        pollfd ended{kept_->descriptor, POLLIN, 0};
        runs = ::poll(&ended, 1, 0) == 0;
    } else {
        runs = startTicks(kept_->process) == kept_->started;
    }
    if (!runs) {
        if (kept_->descriptor >= 0) {
            ::close(kept_->descriptor);
        }
        kept_.reset();
    }
    return runs;
}

void CallerStanding::keepPlace() {
    std::lock_guard writing(bookMutex_);
    pid_t window = 0;
    std::optional<std::string> aside;
    {
        std::lock_guard guard(mutex_);
        if (leaving_) {
            return;
        }
        // Only one that stands by a claim of its own: one that stands for want of another
        // gives the place up to the next claim, and a service that starts again must not
        // give it back to it ahead of that claim.
        if (book_.write && !keptRunsLocked()) {
            window = firmLocked();
        }
        if (book_.writeAside && asideChanges_ != asideWritten_) {
            aside.emplace();
            for (const auto& [process, entry] : aside_) {
                if (entry.started) {
                    *aside += keptLine(process, *entry.started);
                }
            }
            asideWritten_ = asideChanges_;
        }
    }
    if (aside) {
        try {
            book_.writeAside(*aside);
        } catch (...) {
            // Kept with the next change; meanwhile a service that starts again keeps
            // beside the place only those it kept before.
        }
    }
    if (window == 0 || window == written_) {
        return;
    }
    const auto started = startTicks(window);
    if (!started) {
        return;
    }
    try {
        book_.write(keptLine(window, *started));
        written_ = window;
    } catch (...) {
        // Kept next time the place changes hands; meanwhile a service that starts again
        // knows of nobody.
    }
}

void CallerStanding::leaving() {
    std::lock_guard writing(bookMutex_);
    std::lock_guard guard(mutex_);
    leaving_ = true;
}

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
        if (!completed_.contains(claimant.process) && claimsWindowLocked(claimant.process)) {
            // Set aside before, while it ran: it stays aside, however often it claims again.
            // A pid taken since by another process is that process's.
            if (const auto found = aside_.find(claimant.process);
                found != aside_.end() && startTicks(claimant.process) != found->second.started) {
                aside_.erase(found);
                ++asideChanges_;
            }
            // Beside whoever stands, by a claim of its own or for want of another: the
            // service knows nothing that tells a window opened again from any later claim,
            // and a window that stands once the owner ended whoever stood ahead of it keeps
            // the place from every claim that comes after.
            const bool kept = keptRunsLocked() && kept_->process != claimant.process;
            if (!aside_.contains(claimant.process) && (kept || windowLocked() != 0)) {
                setAsideLocked(claimant.process);
            }
            completed_.emplace(claimant.process, next_++);
        }
    }
    ++changes_;
    keepPlace();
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
        const auto gone = [&](pid_t process) {
            return std::none_of(records_.begin(), records_.end(), [&](const auto& record) {
                return record.second.process == process;
            });
        };
        std::erase_if(programs_, [&](const auto& entry) {
            return gone(entry.first) && !(kept_ && kept_->process == entry.first);
        });
        // A process keeps when its claim was complete while any of its connections stays:
        // the window that reads again over a new connection keeps its place. One set aside
        // stays aside while it runs.
        std::erase_if(completed_, [&](const auto& entry) { return gone(entry.first); });
    }
    ++changes_;
    keepPlace();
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

pid_t CallerStanding::firmLocked() const {
    // In the order the claims were complete: the first whose process still claims the
    // window's place, of those never set aside.
    pid_t first = 0;
    std::uint64_t earliest = std::numeric_limits<std::uint64_t>::max();
    for (const auto& [process, since] : completed_) {
        if (since < earliest && !aside_.contains(process) && claimsWindowLocked(process)) {
            first = process;
            earliest = since;
        }
    }
    return first;
}

pid_t CallerStanding::windowLocked() const {
    if (keptRunsLocked()) {
        // The place is kept for it while it runs: until it claims again, nobody stands.
        return claimsWindowLocked(kept_->process) ? kept_->process : 0;
    }
    if (const pid_t firm = firmLocked(); firm != 0) {
        alone_.reset();
        return firm;
    }
    // Only those set aside still claim it: one alone stands there, for want of another, for
    // as long as it claims it (the owner's window, once whoever stood ahead of it ended; a
    // second window of the owner's, or any other process, once the one it claimed beside
    // ended), and later claims wait beside it; two or more left wait, and nobody stands.
    if (alone_ && claimsWindowLocked(*alone_)) {
        return *alone_;
    }
    alone_.reset();
    pid_t alone = 0;
    std::size_t claiming = 0;
    for (const auto& [process, since] : completed_) {
        if (claimsWindowLocked(process)) {
            alone = process;
            ++claiming;
        }
    }
    if (claiming != 1) {
        return 0;
    }
    alone_ = alone;
    return alone;
}

platform::PromptStanding::Window CallerStanding::standingWindow() const {
    std::lock_guard guard(mutex_);
    if (const pid_t window = windowLocked(); window != 0) {
        const auto started = startTicks(window);
        return started ? Window{window, *started} : Window{};
    }
    if (keptRunsLocked()) {
        return Window{kept_->process, kept_->started};
    }
    return {};
}

std::vector<platform::PromptStanding::Window> CallerStanding::besideTheWindow() const {
    std::lock_guard guard(mutex_);
    const pid_t window = windowLocked();
    std::vector<std::pair<std::uint64_t, pid_t>> ordered;
    for (const auto& [process, since] : completed_) {
        if (process != window && (!kept_ || kept_->process != process) &&
            claimsWindowLocked(process)) {
            ordered.emplace_back(since, process);
        }
    }
    std::sort(ordered.begin(), ordered.end());
    std::vector<Window> beside;
    for (const auto& [since, process] : ordered) {
        if (beside.size() >= platform::PromptStandingNow::mostBesideTold) {
            break;
        }
        if (const auto started = startTicks(process)) {
            beside.push_back(Window{process, *started});
        }
    }
    return beside;
}

bool CallerStanding::windowContested() const {
    std::lock_guard guard(mutex_);
    std::set<pid_t> desktop;
    std::set<pid_t> follows;
    for (const auto& [since, record] : records_) {
        if (record.claim == Claim::desktop && !desktop.contains(record.process) && holds(record)) {
            desktop.insert(record.process);
        } else if (record.claim == Claim::follows && !follows.contains(record.process) &&
                   holds(record)) {
            follows.insert(record.process);
        }
    }
    std::size_t claiming = 0;
    for (const pid_t process : desktop) {
        claiming += follows.contains(process) ? 1 : 0;
    }
    if (keptRunsLocked() && !(desktop.contains(kept_->process) && follows.contains(kept_->process))) {
        ++claiming;
    }
    return claiming >= 2;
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
    // The process kept as the window that has not claimed again stands there all the same.
    if (window == 0 && kept_ && kept_->process != reader) {
        named.insert(named.begin(), StandingProcess{kept_->process, program(kept_->process),
                                                    StandingProcess::Place::window, {}, true});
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
