/*
 * Posts payloads under a name on a notification bus and records which handlers hear them. A
 * handler is reached only when both the name and the payload type match its subscription, and only
 * while that subscription lasts. The tests end subscriptions by handle, by destroying the receiver
 * and from inside a running handler, then cover delivery tied to a widget's visibility and posts
 * made on another thread.
 */
#include "QuorvaneWindow/desktop/NotificationBus.hpp"

#include <gtest/gtest.h>

#include <QThread>
#include <QWidget>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneAppTests/OffscreenApplication.hpp"

namespace quorvane::desktop {
namespace notification_bus_tests {

using approvaltest::offscreenApplication;
using approvaltest::serveUntil;

struct OpenItem {
    std::string id;
};

const QString openItem = QStringLiteral("quorvane.openItem");

TEST(NotificationBus, DeliversAPostToEachSubscriberOfItsTypeInTurn) {
    offscreenApplication();
    NotificationBus bus;
    QObject first;
    QObject second;
    QObject other;
    std::vector<std::string> seen;

    bus.subscribe<OpenItem>(&first, openItem,
                            [&](const OpenItem& item) { seen.push_back("first " + item.id); });
    bus.subscribe<OpenItem>(&second, openItem,
                            [&](const OpenItem& item) { seen.push_back("second " + item.id); });
    // A subscriber to another name, and one expecting another type, hear nothing.
    bus.subscribe<OpenItem>(&other, QStringLiteral("quorvane.closeItem"),
                            [&](const OpenItem&) { seen.push_back("other name"); });
    // Shares the name with the first two subscriptions, so only the payload type keeps it silent.
    bus.subscribe<int>(&other, openItem, [&](const int&) { seen.push_back("other type"); });

    bus.post(openItem, OpenItem{"item-1"});
    // The wrong payload reaches no typed subscriber at all.
    bus.post(openItem, std::string("item-2"));
    // A post with no payload matches no typed handler either, so the record still holds just the
    // two entries from the first post.
    bus.post(openItem);

    EXPECT_EQ(seen, (std::vector<std::string>{"first item-1", "second item-1"}));
}

TEST(NotificationBus, ASubscriptionEndsWhenAskedOrWithItsReceiver) {
    offscreenApplication();
    NotificationBus bus;
    auto receiver = std::make_unique<QObject>();
    QObject kept;
    int receiverHeard = 0;
    int keptHeard = 0;
    int endedHeard = 0;

    bus.subscribe<OpenItem>(receiver.get(), openItem, [&](const OpenItem&) { ++receiverHeard; });
    const auto ended =
        bus.subscribe<OpenItem>(&kept, openItem, [&](const OpenItem&) { ++endedHeard; });
    bus.subscribe<OpenItem>(&kept, openItem, [&](const OpenItem&) { ++keptHeard; });
    EXPECT_EQ(bus.subscriberCount(openItem), 3);

    bus.unsubscribe(ended);
    bus.unsubscribe(ended);  // twice is harmless
    receiver.reset();
    // Of the three subscriptions one ended by its handle and one with its receiver, which leaves
    // one. The second unsubscribe must not take another away.
    EXPECT_EQ(bus.subscriberCount(openItem), 1);

    bus.post(openItem, OpenItem{"item-1"});
    EXPECT_EQ(receiverHeard, 0);
    EXPECT_EQ(endedHeard, 0);
    EXPECT_EQ(keptHeard, 1);
}

TEST(NotificationBus, AHandlerMayEndSubscriptionsAndDestroyReceiversDuringAPost) {
    offscreenApplication();
    NotificationBus bus;
    auto later = std::make_unique<QObject>();
    QObject first;
    int laterHeard = 0;
    int firstHeard = 0;

    // Declared ahead of the subscription because the handler captures it by reference and reads it
    // when it runs, by which time the assignment below has stored the real handle.
    NotificationBus::Subscription own = 0;
    own = bus.subscribe<OpenItem>(&first, openItem, [&](const OpenItem&) {
        ++firstHeard;
        bus.unsubscribe(own);
        // Destroys the receiver whose turn comes next in this same post, so the bus has to notice
        // mid-delivery that it is gone.
        later.reset();
    });
    bus.subscribe<OpenItem>(later.get(), openItem, [&](const OpenItem&) { ++laterHeard; });

    // Post "a" runs the first handler, which removes both subscriptions; post "b" then finds
    // nobody. That gives one call for first, none for later and a count of zero.
    bus.post(openItem, OpenItem{"a"});
    bus.post(openItem, OpenItem{"b"});
    EXPECT_EQ(firstHeard, 1);
    EXPECT_EQ(laterHeard, 0);
    EXPECT_EQ(bus.subscriberCount(openItem), 0);
}

// Posts made while the view is hidden are dropped, not saved up: showing it does not replay
// "hidden". The subscription itself outlasts the hidden spells, so it is made once, before the
// view is first shown.
TEST(NotificationBus, AViewListeningWhileVisibleMissesWhatIsPostedWhileHidden) {
    offscreenApplication();
    NotificationBus bus;
    QWidget view;
    std::vector<std::string> seen;
    bus.subscribeWhileVisible<OpenItem>(&view, openItem,
                                        [&](const OpenItem& item) { seen.push_back(item.id); });

    bus.post(openItem, OpenItem{"hidden"});
    view.show();
    bus.post(openItem, OpenItem{"shown"});
    view.hide();
    bus.post(openItem, OpenItem{"hidden again"});

    EXPECT_EQ(seen, std::vector<std::string>{"shown"});
}

TEST(NotificationBus, APostFromAnotherThreadArrivesOnTheGuiThread) {
    offscreenApplication();
    NotificationBus bus;
    QObject receiver;
    QThread* deliveredOn = nullptr;
    std::string id;
    bus.subscribe<OpenItem>(&receiver, openItem, [&](const OpenItem& item) {
        deliveredOn = QThread::currentThread();
        id = item.id;
    });

    std::thread poster([&] { bus.post(openItem, OpenItem{"from a worker"}); });
    // Joining before id is read means the post has fully returned, so an empty id shows that the
    // handler did not run on the worker.
    poster.join();
    EXPECT_TRUE(id.empty());  // queued, not run on the worker

    // The queued delivery needs this thread to process events, and waiting on id ends as soon as
    // the handler has stored it.
    ASSERT_TRUE(serveUntil([&] { return !id.empty(); }));
    EXPECT_EQ(id, "from a worker");
    EXPECT_EQ(deliveredOn, QThread::currentThread());
}

}  // namespace notification_bus_tests
}  // namespace quorvane::desktop
