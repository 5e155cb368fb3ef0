#pragma once

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <utility>

namespace quorvane {

// What a model collects between two turns of the event loop: each change names the aspects
// it touched, and the views hear once per turn, with everything collected since the last
// time, so a burst of changes redraws once.
template <typename Aspects>
class CoalescedChanges {
  public:
    // Adds `aspects`; the first addition of a turn schedules `emit` on `owner`'s thread,
    // which then gets all that was added. Nothing is scheduled for an empty set, and a
    // scheduled call dies with its owner.
    template <typename Emit>
    void add(QObject* owner, Aspects aspects, Emit emit) {
        if (aspects == Aspects()) {
            return;
        }
        const bool scheduled = pending_ != Aspects();
        pending_ |= aspects;
        if (scheduled) {
            return;
        }
        QMetaObject::invokeMethod(
            owner, [this, emit = std::move(emit)] { emit(std::exchange(pending_, Aspects())); },
            Qt::QueuedConnection);
    }

  private:
    Aspects pending_{};
};

}  // namespace quorvane
