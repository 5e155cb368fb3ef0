#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/remote/RemoteApprovalSummary.hpp"

namespace quorvane {

namespace platform {
class SessionSignalMonitor;
class IdleSleepInhibitor;
}  // namespace platform

// One raw reading of whether the owner is at this machine.
struct RemotePresenceSignals {
    bool sessionReadable = false;
    bool onConsole = false;  // this session is the active one on its seat
    bool screenLocked = false;
    bool asleepSinceLastWake = false;
    double secondsSinceLastInput = 0;

    friend bool operator==(const RemotePresenceSignals&, const RemotePresenceSignals&) = default;
};

struct RemotePresenceRule {
    RemotePresenceRule() = delete;
    static constexpr double idleThresholdSeconds = 120;

    // Unreadable, asleep, locked, off the console, an idle time that is no finite
    // non-negative number (unknown), past the threshold (idle), otherwise active.
    static RemotePresence presence(const RemotePresenceSignals& signals, double idleThreshold);
};

// How presence is asked for.
class RemotePresenceProbe {
  public:
    virtual ~RemotePresenceProbe() = default;
    virtual RemotePresence currentPresence() = 0;
};

// Reads presence from this machine's logind session, follows sleep and wake (the
// machine's and the display's), and counts the readings it could not resolve. Without
// logind every reading is unknown. Shared between threads.
class RemoteMacPresenceDetector final : public RemotePresenceProbe {
  public:
    // Replaces the system reading; receives the sleep flag.
    using ReadSignals = std::function<RemotePresenceSignals(bool asleep)>;

    explicit RemoteMacPresenceDetector(double idleThreshold = RemotePresenceRule::idleThresholdSeconds,
                                       ReadSignals readSignals = nullptr);
    ~RemoteMacPresenceDetector() override;
    RemoteMacPresenceDetector(const RemoteMacPresenceDetector&) = delete;
    RemoteMacPresenceDetector& operator=(const RemoteMacPresenceDetector&) = delete;

    RemotePresence currentPresence() override;
    RemotePresenceSignals signalsNow();
    std::int64_t unknownPresenceReadings() const;
    // Not to be run at the same time as stopObservingSleep. `onWake` runs on the signal
    // thread, without the lock.
    void startObservingSleep(std::function<void()> onWake);
    void stopObservingSleep();
    void setAsleep(bool asleep);

  private:
    struct Shared {
        mutable std::mutex lock;
        bool asleep = false;
        std::int64_t unknownReadings = 0;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    double idleThreshold_;
    ReadSignals readSignals_;
    std::unique_ptr<platform::SessionSignalMonitor> observer_;
};

struct RemotePowerAssertionRule {
    RemotePowerAssertionRule() = delete;
    static constexpr double maximumSeconds = 900;

    // The latest remaining time of the windows still ahead, at most 900 s; absent when
    // none lies ahead.
    static std::optional<double> assertionSeconds(const std::vector<Date>& openWindows, Date now);
};

// What keeps the machine from idle sleep while a phone decides.
class RemotePowerAssertions {
  public:
    static constexpr std::string_view assertionName =
        "Quorvane is waiting for a decision from your phone";

    virtual ~RemotePowerAssertions() = default;
    // An identifier, or absent when the system refuses.
    virtual std::optional<std::uint32_t> create(double timeoutSeconds) = 0;
    // False when the system no longer holds it.
    virtual bool setTimeout(std::uint32_t assertion, double timeoutSeconds) = 0;
    virtual void release(std::uint32_t assertion) = 0;

    // logind's idle inhibitor, released by our own timer at its timeout.
    static std::shared_ptr<RemotePowerAssertions> system();
};

// The open phone decisions, with one power assertion while any is ahead. Shared between
// threads; every change and the assertion that follows it are one step.
class RemoteDecisionWindow {
  public:
    explicit RemoteDecisionWindow(
        std::shared_ptr<RemotePowerAssertions> assertions = RemotePowerAssertions::system());
    ~RemoteDecisionWindow();
    RemoteDecisionWindow(const RemoteDecisionWindow&) = delete;
    RemoteDecisionWindow& operator=(const RemoteDecisionWindow&) = delete;

    void onWakeResume(std::function<void(const std::vector<std::string>&)> resume);
    void open(const std::string& pendingID, Date until, Date now);
    void close(const std::string& pendingID, Date now);
    void resumeAfterWake(Date now);
    std::vector<std::string> openPendingIDs(Date now) const;
    bool isHoldingAssertion() const;

  private:
    void applyLocked(Date now);

    std::shared_ptr<RemotePowerAssertions> assertions_;
    mutable std::mutex lock_;
    std::map<std::string, Date> windows_;
    std::uint32_t assertion_ = 0;
    bool holding_ = false;
    std::function<void(const std::vector<std::string>&)> resumeOnWake_;
};

}  // namespace quorvane
