/*
 * Stands in for the system's lock events so that a test decides when they happen. Observers
 * register through observe(), signal() calls them one after another on the caller's thread, and
 * destroying a subscription takes its observer off the list. One mutex guards the list and the
 * registration count. A subscription holds a bare pointer to its source, so the source has to
 * outlive it.
 */
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "QuorvaneCore/vaultstore/SystemLockSignals.hpp"

namespace quorvane::vaultstoretest {

// A lock signal source driven by the test: it keeps its observers until their
// subscriptions go, signals them on demand and counts its registrations.
class ManualLockSource final : public SystemLockEventSource {
  public:
    std::unique_ptr<Subscription> observe(Observer observer) override {
        std::lock_guard guard(mutex_);
        ++registrations_;
        observers_.push_back(std::make_shared<Observer>(std::move(observer)));
        return std::make_unique<Registration>(this, observers_.back());
    }
    void signal(Event event) {
        std::vector<std::shared_ptr<Observer>> current;
        {
            std::lock_guard guard(mutex_);
            current = observers_;
        }
        // The mutex is already released here: an observer that drops its subscription during the
        // call would otherwise lock it twice.
        for (const auto& observer : current) {
            (*observer)(event);
        }
    }
    int registrations() const {
        std::lock_guard guard(mutex_);
        return registrations_;
    }
    std::size_t observers() const {
        std::lock_guard guard(mutex_);
        return observers_.size();
    }

  private:
    class Registration final : public Subscription {
      public:
        Registration(ManualLockSource* source, std::shared_ptr<Observer> observer)
            : source_(source), observer_(std::move(observer)) {}
        ~Registration() override {
            std::lock_guard guard(source_->mutex_);
            std::erase(source_->observers_, observer_);
        }

      private:
        ManualLockSource* source_;
        std::shared_ptr<Observer> observer_;
    };

    mutable std::mutex mutex_;
    // Never goes down, so start, stop, start reads 2 while observers() reads 1.
    int registrations_ = 0;
    std::vector<std::shared_ptr<Observer>> observers_;
};

}  // namespace quorvane::vaultstoretest
