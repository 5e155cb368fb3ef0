#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace quorvane::desktop {

// The window's notification centre: a typed bus inside the process. A post names a
// notification and carries one object; each subscriber gets it on the GUI thread. A
// subscriber states the object type it takes and never sees an object of another type,
// so a post with the wrong payload reaches nobody rather than a cast that fails.
//
// A subscription belongs to a receiver object and ends when that object is destroyed.
// One made with `whileVisible` also skips the posts that arrive while its widget is
// hidden, as the views that listen only while they are on screen need.
class NotificationBus : public QObject {
    Q_OBJECT

  public:
    using Subscription = std::uint64_t;

    explicit NotificationBus(QObject* parent = nullptr);
    ~NotificationBus() override;

    // The window's bus. Made on first use, which must be on the GUI thread.
    static NotificationBus& shared();

    // From any thread. On the GUI thread the subscribers run before this returns, in the
    // order they subscribed; from another thread the post is queued to the GUI thread.
    void post(const QString& name, std::any object = {});

    // `handler` gets the objects of type T posted under `name` (a post with no object
    // reaches handlers of std::any only).
    template <class T>
    Subscription subscribe(QObject* receiver, const QString& name,
                           std::function<void(const T&)> handler) {
        return add(receiver, nullptr, name, [handler = std::move(handler)](const std::any& object) {
            if constexpr (std::is_same_v<T, std::any>) {
                handler(object);
            } else if (const T* typed = std::any_cast<T>(&object)) {
                handler(*typed);
            }
        });
    }
    // As subscribe, delivered only while `view` is visible; ends with `view`.
    template <class T>
    Subscription subscribeWhileVisible(QWidget* view, const QString& name,
                                       std::function<void(const T&)> handler) {
        return add(view, view, name, [handler = std::move(handler)](const std::any& object) {
            if constexpr (std::is_same_v<T, std::any>) {
                handler(object);
            } else if (const T* typed = std::any_cast<T>(&object)) {
                handler(*typed);
            }
        });
    }

    // Ends a subscription early; an ended or unknown one is ignored.
    void unsubscribe(Subscription subscription);
    // The live subscriptions to `name`.
    int subscriberCount(const QString& name) const;

  private:
    struct Entry {
        QPointer<QObject> receiver;
        QPointer<QWidget> visibleOnly;
        bool gated = false;
        QString name;
        std::function<void(const std::any&)> deliver;
    };

    Subscription add(QObject* receiver, QWidget* visibleOnly, const QString& name,
                     std::function<void(const std::any&)> deliver);
    void deliver(const QString& name, const std::any& object);
    void endSubscriptionsOf(QObject* receiver);

    Subscription next_ = 1;
    std::map<Subscription, Entry> entries_;
    std::map<QObject*, QMetaObject::Connection> watched_;
};

}  // namespace quorvane::desktop
