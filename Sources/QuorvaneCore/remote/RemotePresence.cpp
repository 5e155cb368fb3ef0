/*
 * Turns session readings into one presence value, and holds off idle sleep while phone decisions
 * are open. A detector takes its signals from an injected reader or the platform session, adds the
 * sleep flag written by the signal monitor, and passes them to a pure rule; that flag and the
 * count of unknown results sit behind one mutex. Separately, a map of deadlines drives at most one
 * power assertion: opening, closing or waking changes the map, then recomputes the timeout under
 * the same lock. Callbacks run after the locks are released.
 */
#include "QuorvaneCore/remote/RemotePresence.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "QuorvanePlatform/SessionPresence.hpp"
#include "QuorvanePlatform/SessionSignals.hpp"

namespace quorvane {

RemotePresence RemotePresenceRule::presence(const RemotePresenceSignals& signals,
                                            double idleThreshold) {
    // An unreadable session is settled first because its other fields carry no information:
    // signalsNow fills them with false and 0, which would otherwise come out as locked.
    if (!signals.sessionReadable) {
        return RemotePresence::unknown;
    }
    if (signals.asleepSinceLastWake) {
        return RemotePresence::asleep;
    }
    if (signals.screenLocked || !signals.onConsole) {
        return RemotePresence::locked;
    }
    const double seconds = signals.secondsSinceLastInput;
    // NaN compares false with everything, so without this test it would fall through the
    // comparison below and count as active.
    if (!std::isfinite(seconds) || seconds < 0) {
        return RemotePresence::unknown;
    }
    // The bound itself is still active: with a threshold of 120, 120.0 gives active and 120.5
    // gives idle.
    return seconds > idleThreshold ? RemotePresence::idle : RemotePresence::active;
}

RemoteMacPresenceDetector::RemoteMacPresenceDetector(double idleThreshold, ReadSignals readSignals)
    : idleThreshold_(idleThreshold), readSignals_(std::move(readSignals)) {}

RemoteMacPresenceDetector::~RemoteMacPresenceDetector() { stopObservingSleep(); }

RemotePresenceSignals RemoteMacPresenceDetector::signalsNow() {
    bool asleep = false;
    {
        // The flag is copied in a short scope so that the reader below runs unlocked; a reader
        // that called setAsleep would otherwise lock a non-recursive mutex twice.
        std::lock_guard guard(shared_->lock);
        asleep = shared_->asleep;
    }
    if (readSignals_) {
        return readSignals_(asleep);
    }
    const auto reading = platform::readSessionPresence();
    if (!reading) {
        return {false, false, false, asleep, 0};
    }
    return {true, reading->active, reading->locked, asleep, reading->secondsSinceInput};
}

RemotePresence RemoteMacPresenceDetector::currentPresence() {
    const auto presence = RemotePresenceRule::presence(signalsNow(), idleThreshold_);
    if (presence == RemotePresence::unknown) {
        std::lock_guard guard(shared_->lock);
        ++shared_->unknownReadings;
    }
    return presence;
}

std::int64_t RemoteMacPresenceDetector::unknownPresenceReadings() const {
    std::lock_guard guard(shared_->lock);
    return shared_->unknownReadings;
}

void RemoteMacPresenceDetector::setAsleep(bool asleep) {
    std::lock_guard guard(shared_->lock);
    shared_->asleep = asleep;
}

void RemoteMacPresenceDetector::startObservingSleep(std::function<void()> onWake) {
    // Dropping the previous monitor first makes a second call replace the observer instead of
    // leaving two handlers to write the flag.
    stopObservingSleep();
    // The handler keeps only a weak hold: a reading after the detector is gone changes
    // nothing, while the wake is still passed on.
    std::weak_ptr<Shared> weak = shared_;
    observer_ = std::make_unique<platform::SessionSignalMonitor>(
        nullptr, platform::SessionBusAddresses{},
        [weak, onWake = std::move(onWake)](bool asleep) {
            if (auto shared = weak.lock()) {
                std::lock_guard guard(shared->lock);
                shared->asleep = asleep;
            }
            // Outside the lock scope, so onWake can call currentPresence without deadlocking.
            if (!asleep && onWake) {
                onWake();
            }
        });
}

void RemoteMacPresenceDetector::stopObservingSleep() { observer_.reset(); }

std::optional<double> RemotePowerAssertionRule::assertionSeconds(const std::vector<Date>& openWindows,
                                                                 Date now) {
    std::optional<double> latest;
    for (const Date& until : openWindows) {
        const double remaining = std::chrono::duration<double>(until - now).count();
        // A window that ends exactly now has 0 left and does not count. Windows with 30, 400 and
        // 2000 s left give 2000, which the cap below turns into 900.
        if (remaining > 0 && (!latest || remaining > *latest)) {
            latest = remaining;
        }
    }
    if (latest) {
        latest = std::min(*latest, maximumSeconds);
    }
    return latest;
}

namespace remote_presence_detail {

class LogindAssertions final : public RemotePowerAssertions {
  public:
    std::optional<std::uint32_t> create(double timeoutSeconds) override {
        return inhibitor_.acquire(std::string(assertionName), timeoutSeconds);
    }
    bool setTimeout(std::uint32_t assertion, double timeoutSeconds) override {
        return inhibitor_.setTimeout(assertion, timeoutSeconds);
    }
    void release(std::uint32_t assertion) override { inhibitor_.release(assertion); }

  private:
    platform::IdleSleepInhibitor inhibitor_;
};

}  // namespace remote_presence_detail

std::shared_ptr<RemotePowerAssertions> RemotePowerAssertions::system() {
    static const auto shared = std::make_shared<remote_presence_detail::LogindAssertions>();
    return shared;
}

RemoteDecisionWindow::RemoteDecisionWindow(std::shared_ptr<RemotePowerAssertions> assertions)
    : assertions_(std::move(assertions)) {}

RemoteDecisionWindow::~RemoteDecisionWindow() {
    std::lock_guard guard(lock_);
    if (holding_ && assertions_) {
        assertions_->release(assertion_);
    }
}

void RemoteDecisionWindow::onWakeResume(std::function<void(const std::vector<std::string>&)> resume) {
    std::lock_guard guard(lock_);
    resumeOnWake_ = std::move(resume);
}

// Brings the assertion in line with windows_; the caller must hold lock_. With no window ahead it
// is released, a held one gets a new timeout, and otherwise one is created. assertion_ has meaning
// only while holding_ is true.
void RemoteDecisionWindow::applyLocked(Date now) {
    std::vector<Date> times;
    for (const auto& [id, until] : windows_) {
        times.push_back(until);
    }
    const auto seconds = RemotePowerAssertionRule::assertionSeconds(times, now);
    if (!seconds) {
        if (holding_) {
            assertions_->release(assertion_);
        }
        holding_ = false;
        assertion_ = 0;
        return;
    }
    if (holding_) {
        if (assertions_->setTimeout(assertion_, *seconds)) {
            return;
        }
        // The old identifier is given up before a new one is requested, so two are not held at
        // once.
        assertions_->release(assertion_);
        holding_ = false;
        assertion_ = 0;
    }
    // On refusal holding_ stays false, and the next change with a window ahead tries again.
    if (auto created = assertions_->create(*seconds)) {
        assertion_ = *created;
        holding_ = true;
    }
}

void RemoteDecisionWindow::open(const std::string& pendingID, Date until, Date now) {
    std::lock_guard guard(lock_);
    windows_[pendingID] = until;
    applyLocked(now);
}

void RemoteDecisionWindow::close(const std::string& pendingID, Date now) {
    std::lock_guard guard(lock_);
    windows_.erase(pendingID);
    applyLocked(now);
}

void RemoteDecisionWindow::resumeAfterWake(Date now) {
    std::vector<std::string> open;
    std::function<void(const std::vector<std::string>&)> resume;
    {
        std::lock_guard guard(lock_);
        for (auto it = windows_.begin(); it != windows_.end();) {
            if (it->second > now) {
                open.push_back(it->first);
                ++it;
            } else {
                it = windows_.erase(it);
            }
        }
        applyLocked(now);
        // Copied under the lock but called after it, so the callback may call open or close on
        // this object without deadlocking.
        resume = resumeOnWake_;
    }
    if (!open.empty() && resume) {
        resume(open);
    }
}

// Expired entries are skipped but stay in the map until close or resumeAfterWake erases them.
std::vector<std::string> RemoteDecisionWindow::openPendingIDs(Date now) const {
    std::lock_guard guard(lock_);
    std::vector<std::string> open;
    for (const auto& [id, until] : windows_) {
        if (until > now) {
            open.push_back(id);
        }
    }
    return open;
}

bool RemoteDecisionWindow::isHoldingAssertion() const {
    std::lock_guard guard(lock_);
    return holding_;
}

}  // namespace quorvane
