#include "QuorvaneApp/prompts/ApprovalSerializer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane {
namespace approval_serializer_tests {

// Requests as the callbacks make them: each records what its continuation was told.
struct Requests {
    ApprovalSerializer serializer;
    std::vector<std::string> events;

    void ask(const std::string& name) {
        serializer.acquire([this, name](bool holdsSlot) {
            events.push_back(name + (holdsSlot ? " shown" : " refused"));
        });
    }
};

TEST(ApprovalSerializer, OneShownFourWaitInArrivalOrderAndTheSixthIsRefusedAtOnce) {
    Requests requests;
    for (const char* name : {"1", "2", "3", "4", "5", "6"}) {
        requests.ask(name);
    }
    EXPECT_EQ(requests.events, (std::vector<std::string>{"1 shown", "6 refused"}));
    EXPECT_EQ(requests.serializer.waiting(), ApprovalSerializer::maximumWaiting);
    EXPECT_TRUE(requests.serializer.busy());

    // Each answer hands the slot to the oldest waiter; the serializer stays busy.
    for (const char* name : {"2", "3", "4", "5"}) {
        requests.serializer.release();
        EXPECT_EQ(requests.events.back(), std::string(name) + " shown");
        EXPECT_TRUE(requests.serializer.busy());
    }
    // A place freed while busy takes a new waiter again.
    requests.ask("7");
    EXPECT_EQ(requests.serializer.waiting(), 1u);
    requests.serializer.release();
    EXPECT_EQ(requests.events.back(), "7 shown");
    requests.serializer.release();
    EXPECT_FALSE(requests.serializer.busy());
    EXPECT_EQ(requests.serializer.waiting(), 0u);

    // Idle again: the next request is shown at once.
    requests.ask("8");
    EXPECT_EQ(requests.events.back(), "8 shown");
}

TEST(ApprovalSerializer, AContinuationMayAskAgainWithoutDeadlock) {
    // A prompt's answer releases the slot from inside the next request's continuation,
    // as the dialogs do on the main thread.
    ApprovalSerializer serializer;
    std::vector<int> order;
    serializer.acquire([&](bool) { order.push_back(1); });
    serializer.acquire([&](bool) {
        order.push_back(2);
        serializer.acquire([&](bool holdsSlot) { order.push_back(holdsSlot ? 3 : -3); });
        serializer.release();
    });
    serializer.release();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    serializer.release();
    EXPECT_FALSE(serializer.busy());
}

}  // namespace approval_serializer_tests
}  // namespace quorvane
