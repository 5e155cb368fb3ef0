/*
 * Keeps one process-wide event source behind a mutex and passes the events of a chosen source on
 * to a handler. A SystemLockSignals holds the source it was given at construction, so installing
 * another one later does not change what it observes. Nothing is registered until start runs.
 */
#include "QuorvaneProviders/composition/SystemLockSignals.hpp"

#include <utility>

namespace quorvane {

namespace {

// A process without a desktop session: nothing ever signals.
class SilentSource final : public SystemLockEventSource {
  public:
    std::unique_ptr<Subscription> observe(Observer) override {
        return std::make_unique<Subscription>();
    }
};

std::mutex& processSourceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<SystemLockEventSource>& processSourceSlot() {
    // Starts as a silent source, and installProcessSource swaps null for another, so process never
    // returns null.
    static std::shared_ptr<SystemLockEventSource> source = std::make_shared<SilentSource>();
    return source;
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

SystemLockSignals::SystemLockSignals(Handler handler, std::shared_ptr<SystemLockEventSource> source)
    : handler_(std::move(handler)), source_(std::move(source)) {}

void SystemLockSignals::start() {
    std::lock_guard guard(mutex_);
    if (started_ || !source_) {
        return;
    }
    started_ = true;
    // Every event the source reports is one the owner left by: each one locks.
    subscription_ = source_->observe([handler = handler_](SystemLockEventSource::Event) {
        // Uses the copy captured at start, so a signal takes no lock here; an empty handler is
        // skipped because calling it would throw.
        if (handler) {
            handler();
        }
    });
}

bool SystemLockSignals::started() const {
    std::lock_guard guard(mutex_);
    return started_;
}

}  // namespace quorvane
