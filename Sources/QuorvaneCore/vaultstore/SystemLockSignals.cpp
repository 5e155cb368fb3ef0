#include "QuorvaneCore/vaultstore/SystemLockSignals.hpp"

#include <system_error>
#include <thread>
#include <utility>

namespace quorvane {

namespace {

// A process that chose to have no signals: nothing ever signals.
class SilentSource final : public SystemLockEventSource {
  public:
    std::unique_ptr<Subscription> observe(Observer) override {
        return std::make_unique<Subscription>();
    }
    bool isAvailable() override { return false; }
};

std::mutex& processSourceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<SystemLockEventSource>& processSourceSlot() {
    static std::shared_ptr<SystemLockEventSource> source =
        std::make_shared<SessionBusLockEventSource>();
    return source;
}

SystemLockEventSource::Event eventOf(platform::SessionSignal signal) {
    switch (signal) {
        case platform::SessionSignal::screenLocked:
            return SystemLockEventSource::Event::screenLocked;
        case platform::SessionSignal::screenSaverStarted:
            return SystemLockEventSource::Event::screenSaverStarted;
        case platform::SessionSignal::systemSleep:
            return SystemLockEventSource::Event::systemSleep;
        case platform::SessionSignal::sessionInactive:
            break;
    }
    return SystemLockEventSource::Event::sessionInactive;
}

}  // namespace

std::shared_ptr<SystemLockEventSource> SystemLockEventSource::process() {
    std::lock_guard guard(processSourceMutex());
    return processSourceSlot();
}

void SystemLockEventSource::installProcessSource(std::shared_ptr<SystemLockEventSource> source) {
    if (!source) {
        source = std::make_shared<SilentSource>();
    }
    std::lock_guard guard(processSourceMutex());
    processSourceSlot() = std::move(source);
}

// --- Session bus source ----------------------------------------------------------

// The registered observers. Deliveries hold `delivering` while they call out, and a
// released subscription takes it once after leaving the list, so it returns only when
// no call to it is running. The lock is recursive so that an observer may release its
// own subscription.
struct SessionBusLockEventSource::Observers {
    std::mutex mutex;
    std::recursive_mutex delivering;
    std::uint64_t nextID = 0;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Observer>>> list;

    void deliver(Event event) {
        std::lock_guard calling(delivering);
        std::vector<std::shared_ptr<Observer>> current;
        {
            std::lock_guard guard(mutex);
            for (const auto& [id, observer] : list) {
                current.push_back(observer);
            }
        }
        for (const auto& observer : current) {
            (*observer)(event);
        }
    }
};

namespace {

class BusSubscription final : public SystemLockEventSource::Subscription {
  public:
    BusSubscription(std::shared_ptr<void> observers, std::function<void()> release)
        : observers_(std::move(observers)), release_(std::move(release)) {}
    ~BusSubscription() override { release_(); }

  private:
    std::shared_ptr<void> observers_;
    std::function<void()> release_;
};

}  // namespace

SessionBusLockEventSource::SessionBusLockEventSource(platform::SessionBusAddresses addresses)
    : addresses_(std::move(addresses)), observers_(std::make_shared<Observers>()) {}

SessionBusLockEventSource::~SessionBusLockEventSource() = default;

void SessionBusLockEventSource::startListening() {
    std::lock_guard guard(mutex_);
    if (monitor_) {
        return;
    }
    monitor_ = std::make_unique<platform::SessionSignalMonitor>(
        [observers = observers_](platform::SessionSignal signal) {
            observers->deliver(eventOf(signal));
        },
        addresses_);
}

bool SessionBusLockEventSource::isAvailable() {
    startListening();
    std::lock_guard guard(mutex_);
    return monitor_->isAvailable();
}

std::unique_ptr<SystemLockEventSource::Subscription> SessionBusLockEventSource::observe(
    Observer observer) {
    std::uint64_t id = 0;
    {
        std::lock_guard guard(observers_->mutex);
        id = observers_->nextID++;
        observers_->list.emplace_back(id, std::make_shared<Observer>(std::move(observer)));
    }
    startListening();
    std::weak_ptr<Observers> weak = observers_;
    return std::make_unique<BusSubscription>(observers_, [weak, id] {
        auto observers = weak.lock();
        if (!observers) {
            return;
        }
        {
            std::lock_guard guard(observers->mutex);
            std::erase_if(observers->list, [id](const auto& entry) { return entry.first == id; });
        }
        std::lock_guard waitForRunningCall(observers->delivering);
    });
}

// --- Lock signals ------------------------------------------------------------------

SystemLockSignals::SystemLockSignals(Handler handler, std::shared_ptr<SystemLockEventSource> source)
    : handler_(std::move(handler)), source_(std::move(source)) {}

SystemLockSignals::~SystemLockSignals() {
    stop();
}

void SystemLockSignals::start() {
    std::lock_guard guard(mutex_);
    if (subscription_ || !source_) {
        return;
    }
    // Every event the source reports is one the owner left by: each one locks. The
    // handler runs apart from the source's delivery, which it never holds up.
    subscription_ = source_->observe([handler = handler_](SystemLockEventSource::Event) {
        if (!handler) {
            return;
        }
        auto run = [handler] {
            try {
                handler();
            } catch (...) {
                // Nobody waits for the call, so nobody could be told.
            }
        };
        try {
            std::thread(run).detach();
        } catch (const std::system_error&) {
            // No thread to be had: locking here beats not locking at all.
            run();
        }
    });
}

void SystemLockSignals::stop() {
    std::unique_ptr<SystemLockEventSource::Subscription> ending;
    {
        std::lock_guard guard(mutex_);
        ending = std::move(subscription_);
    }
    // Released outside the lock: the release waits for a delivery in progress.
}

bool SystemLockSignals::started() const {
    std::lock_guard guard(mutex_);
    return subscription_ != nullptr;
}

}  // namespace quorvane
