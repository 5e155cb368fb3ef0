#include "QuorvaneApp/prompts/KeptApprovalTurn.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "QuorvanePlatform/OwnerPromptQueue.hpp"
#include "QuorvanePlatform/PromptTurn.hpp"

namespace quorvane {
namespace kept_approval_turn_tests {

using platform::HeldPromptTurn;
using platform::PromptTurn;

// A turn of the owner's queue as this process holds one, recording how it ended.
struct Approvals {
    std::vector<std::string> ends;
    std::shared_ptr<platform::PromptLapse> lapse = std::make_shared<platform::PromptLapse>();

    HeldPromptTurn turn() {
        PromptTurn prompt;
        prompt.number = 7;
        prompt.requestCode = "JQ7-E7Q";
        prompt.waiting = std::make_shared<platform::PromptWaiting>();
        return HeldPromptTurn(
            prompt, [this](bool approved) { ends.push_back(approved ? "approved" : "ended"); },
            lapse);
    }
};

TEST(KeptApprovalTurn, TheApprovalsTurnGoesOnToTheNextPromptOfItsThreadUnderItsCode) {
    Approvals approvals;
    // Nobody said a prompt follows: the turn is the caller's to end.
    HeldPromptTurn unkept = approvals.turn();
    EXPECT_FALSE(KeptApprovalTurn::keep(unkept));
    unkept.end(true);
    EXPECT_EQ(approvals.ends, std::vector<std::string>{"approved"});
    approvals.ends.clear();

    KeptApprovalTurn::Scope scope;
    HeldPromptTurn approved = approvals.turn();
    ASSERT_TRUE(KeptApprovalTurn::keep(approved));
    approved.end(false);
    EXPECT_TRUE(approvals.ends.empty()) << "kept, the turn is not the approval's to end";
    // Another thread asks on a turn of its own.
    std::thread([] { EXPECT_FALSE(KeptApprovalTurn::take()); }).join();

    std::optional<HeldPromptTurn> next = KeptApprovalTurn::take();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->prompt().number, 7u);
    EXPECT_EQ(next->prompt().requestCode, "JQ7-E7Q");
    EXPECT_EQ(next->prompt().follows, PromptTurn::Follows::itsApproval);
    EXPECT_FALSE(KeptApprovalTurn::take()) << "taken once";
    // The prompt shown on it hears of a lapse, and its answer ends the turn.
    bool heard = false;
    next->onLapse([&] { heard = true; });
    approvals.lapse->lapse();
    EXPECT_TRUE(heard);
    next->end(true);
    EXPECT_EQ(approvals.ends, std::vector<std::string>{"approved"});
}

// A kept turn no prompt took ends once, however nothing goes on with it: the scope says so,
// the queue took it back, or the scope goes.
TEST(KeptApprovalTurn, ATurnNoPromptTookEndsOnce) {
    const std::vector<std::pair<const char*, std::function<void(Approvals&, KeptApprovalTurn::Scope&)>>>
        ways = {
            {"released", [](Approvals&, KeptApprovalTurn::Scope& scope) { scope.release(); }},
            {"lapsed",
             [](Approvals& approvals, KeptApprovalTurn::Scope&) {
                 approvals.lapse->lapse();
                 EXPECT_FALSE(KeptApprovalTurn::take());
             }},
            {"scope ended", [](Approvals&, KeptApprovalTurn::Scope&) {}},
        };
    for (const auto& [name, way] : ways) {
        SCOPED_TRACE(name);
        Approvals approvals;
        {
            KeptApprovalTurn::Scope scope;
            HeldPromptTurn approved = approvals.turn();
            ASSERT_TRUE(KeptApprovalTurn::keep(approved));
            way(approvals, scope);
        }
        EXPECT_EQ(approvals.ends, std::vector<std::string>{"ended"});
        EXPECT_FALSE(KeptApprovalTurn::take());
    }
    // A turn that lapsed before it could be kept stays with its caller.
    Approvals approvals;
    KeptApprovalTurn::Scope scope;
    approvals.lapse->lapse();
    HeldPromptTurn lapsed = approvals.turn();
    EXPECT_FALSE(KeptApprovalTurn::keep(lapsed));
}

}  // namespace kept_approval_turn_tests
}  // namespace quorvane
