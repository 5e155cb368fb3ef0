/*
 * Delivers named posts, each with a payload of any type, to subscribers on the bus's own thread.
 * Posts from other threads are queued there. A subscription ends when it is cancelled or its
 * receiver is destroyed. The subscriber table has no lock, so subscribing and cancelling belong on
 * that same thread.
 */
#include "QuorvaneWindow/desktop/NotificationBus.hpp"

#include <QThread>

#include <vector>

namespace quorvane::desktop {

NotificationBus::NotificationBus(QObject* parent) : QObject(parent) {}

NotificationBus::~NotificationBus() {
    for (auto& [receiver, connection] : watched_) {
        QObject::disconnect(connection);
    }
}

// Never deleted, so receivers destroyed late in the process still find it. The bus belongs to the
// thread that first calls this, and handlers run on that thread.
NotificationBus& NotificationBus::shared() {
    static NotificationBus* bus = new NotificationBus();
    return *bus;
}

// On the bus's thread the handlers have run before this returns; from another thread they run
// later, from the event loop.
void NotificationBus::post(const QString& name, std::any object) {
    if (QThread::currentThread() == thread()) {
        deliver(name, object);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, name, object = std::move(object)] { deliver(name, object); },
        Qt::QueuedConnection);
}

NotificationBus::Subscription NotificationBus::add(QObject* receiver, QWidget* visibleOnly,
                                                   const QString& name,
                                                   std::function<void(const std::any&)> deliver) {
    const Subscription subscription = next_++;
    // The flag records that a widget was given, which tells "no widget wanted" apart from "widget
    // since destroyed" when a post arrives.
    entries_.emplace(subscription, Entry{receiver, visibleOnly, visibleOnly != nullptr, name,
                                         std::move(deliver)});
    // One watch serves all of a receiver's subscriptions.
    if (receiver != nullptr && !watched_.contains(receiver)) {
        watched_.emplace(receiver, connect(receiver, &QObject::destroyed, this,
                                           [this, receiver] { endSubscriptionsOf(receiver); }));
    }
    return subscription;
}

void NotificationBus::unsubscribe(Subscription subscription) {
    entries_.erase(subscription);
}

int NotificationBus::subscriberCount(const QString& name) const {
    int count = 0;
    for (const auto& [subscription, entry] : entries_) {
        count += entry.name == name && entry.receiver ? 1 : 0;
    }
    return count;
}

void NotificationBus::deliver(const QString& name, const std::any& object) {
    // A handler may subscribe, unsubscribe or destroy receivers while the post runs, so
    // the subscribers are taken first and each is looked up again before its turn.
    std::vector<Subscription> due;
    for (const auto& [subscription, entry] : entries_) {
        if (entry.name == name) {
            due.push_back(subscription);
        }
    }
    for (const Subscription subscription : due) {
        const auto found = entries_.find(subscription);
        if (found == entries_.end() || !found->second.receiver) {
            continue;
        }
        // A post that arrives while the widget is hidden is skipped, not kept for later.
        if (found->second.gated &&
            (!found->second.visibleOnly || !found->second.visibleOnly->isVisible())) {
            continue;
        }
        // A copy: the handler may end its own subscription.
        const auto handler = found->second.deliver;
        handler(object);
    }
}

// The address serves only as a key and is not dereferenced. Dropping it from the watch list lets a
// new object at the same address be watched again.
void NotificationBus::endSubscriptionsOf(QObject* receiver) {
    std::erase_if(entries_, [receiver](const auto& item) {
        return item.second.receiver.isNull() || item.second.receiver.data() == receiver;
    });
    watched_.erase(receiver);
}

}  // namespace quorvane::desktop

// The header is named for the class rather than this file, so moc is asked for it here.
#include "moc_NotificationBus.cpp"
