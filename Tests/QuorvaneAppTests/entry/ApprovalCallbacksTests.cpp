#include "QuorvaneApp/entry/ApprovalCallbacks.hpp"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneApp/prompts/PassphrasePrompt.hpp"
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvanePresentationTests/approvals/ApprovalFixtures.hpp"

namespace quorvane {
namespace approval_callbacks_tests {

using namespace approvaltest;
using namespace std::chrono_literals;

// One broker call waiting on its own thread for the owner, as a broker's worker does.
class WaitingCall {
  public:
    template <class Call>
    explicit WaitingCall(Call call) {
        thread_ = std::thread([this, call = std::move(call)] {
            answer_ = call();
            done_ = true;
        });
    }
    ~WaitingCall() {
        // A call still waiting is answered by its time limit at the latest.
        serveUntil([this] { return done_.load(); }, 30s);
        thread_.join();
    }
    bool done() const { return done_; }
    bool answer() const { return answer_; }

  private:
    std::thread thread_;
    std::atomic<bool> done_ = false;
    bool answer_ = false;
};

ApprovalDetails numbered(int number) {
    ApprovalDetails details = plainDetails();
    details.reason = "request " + std::to_string(number);
    return details;
}

class ApprovalCallbacksTest : public ::testing::Test {
  protected:
    void SetUp() override { offscreenApplication(); }

    std::shared_ptr<NativeApproval> approval =
        std::make_shared<NativeApproval>(std::nullopt, fixedDates());
};

// Whether the approval of `number` was refused as never asked, which is no answer of the
// owner's.
bool notAsked(const ApprovalCallbacks& callbacks, int number) {
    try {
        (void)callbacks.approve(numbered(number));
    } catch (const QuorvaneError& error) {
        return OwnerApproval::isNotAsked(error);
    }
    return false;
}

// Six requests while none is shown: the first is shown, the next four wait in the order
// they came, the sixth is refused at once and never shown, as not asked; after each answer
// the oldest waiter's prompt is shown, and each request gets the answer to its own prompt.
TEST_F(ApprovalCallbacksTest, OneShownFourWaitingTheSixthRefusedAndEachGetsItsOwnAnswer) {
    const ApprovalCallbacks callbacks(approval, true);
    std::vector<std::unique_ptr<WaitingCall>> calls;
    for (int number = 1; number <= 6; ++number) {
        calls.push_back(std::make_unique<WaitingCall>([callbacks, number] {
            return number == 6 ? notAsked(callbacks, number)
                               : callbacks.approve(numbered(number));
        }));
        // Each request reaches the main thread before the next one is made.
        ASSERT_TRUE(serveUntil([&] {
            return number == 1 ? !visiblePrompts("quorvane.approval").empty()
                   : number <= 5
                       ? approval->serializer().waiting() == static_cast<std::size_t>(number - 1)
                       : calls.back()->done();
        })) << number;
    }
    EXPECT_TRUE(calls[5]->answer()) << "the sixth was not refused as never asked";
    EXPECT_EQ(visiblePrompts("quorvane.approval").size(), 1u);

    const bool answers[] = {true, false, true, true, false};
    for (int index = 0; index < 5; ++index) {
        PromptDialog* dialog = waitForPrompt("quorvane.approval");
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(shownText(dialog)
                        .contains(QString::fromStdString("\n\nrequest " +
                                                         std::to_string(index + 1) + "\n\n")))
            << shownText(dialog).toStdString();
        EXPECT_FALSE(calls[index]->done());
        if (answers[index]) {
            pressArmed(dialog, "Approve");
        } else {
            button(dialog, "Deny")->click();
        }
        ASSERT_TRUE(serveUntil([&] { return calls[index]->done(); }));
        EXPECT_EQ(calls[index]->answer(), answers[index]) << index;
    }
    EXPECT_TRUE(serveUntil([] { return visiblePrompts("quorvane.approval").empty(); }));
    // Free once the pause after the last answer has passed.
    EXPECT_TRUE(serveUntil([&] { return !approval->serializer().busy(); }));
}

TEST_F(ApprovalCallbacksTest, APromptNotAnsweredInTimeIsClosedAndTheNextOneShown) {
    // Two callers of one approval: each call's time runs from its own start.
    // Long enough to wait out the pause after the last test's prompt.
    const ApprovalCallbacks quick(approval, true, 1500ms);
    const ApprovalCallbacks patient(approval, true);
    // The first as a broker in this process asks it: whether it came out as nobody's answer,
    // recorded as that, never as the owner's no.
    WaitingCall first([quick] {
        const OwnerApproval asked = OwnerApproval::ask(quick.approveHook(), numbered(1));
        return asked.outcome() == OwnerApproval::Outcome::notAnswered &&
               asked.recorded("The owner's no.") == OwnerApproval::notAnsweredRecord;
    });
    ASSERT_NE(waitForPrompt("quorvane.approval"), nullptr);
    WaitingCall second([patient] { return patient.approve(numbered(2)); });

    // Nobody answers the first: it is not answered in time, and its prompt goes.
    ASSERT_TRUE(serveUntil([&] { return first.done(); }));
    EXPECT_TRUE(first.answer()) << "told as the owner's no";
    PromptDialog* next = nullptr;
    ASSERT_TRUE(serveUntil([&] {
        next = waitForPrompt("quorvane.approval", 50ms);
        return next != nullptr && shownText(next).contains("request 2");
    }));
    pressArmed(next, "Approve");
    ASSERT_TRUE(serveUntil([&] { return second.done(); }));
    // Answered in time: the answer stands.
    EXPECT_TRUE(second.answer());
    EXPECT_TRUE(serveUntil([] { return visiblePrompts("quorvane.approval").empty(); }));
}

TEST_F(ApprovalCallbacksTest, AWithdrawnCallClosesItsPrompt) {
    const ApprovalCallbacks callbacks(approval, true);
    auto withdraw = std::make_shared<std::promise<std::function<void()>>>();
    auto registered = withdraw->get_future();
    WaitingCall call([callbacks, withdraw] {
        return callbacks.approve(numbered(1), [withdraw](std::function<void()> action) {
            withdraw->set_value(std::move(action));
        });
    });
    ASSERT_NE(waitForPrompt("quorvane.approval"), nullptr);
    registered.get()();
    ASSERT_TRUE(serveUntil([&] { return call.done(); }));
    EXPECT_FALSE(call.answer());
    EXPECT_TRUE(serveUntil([] { return visiblePrompts("quorvane.approval").empty(); }));
}

TEST_F(ApprovalCallbacksTest, PairingGoesThroughTheSameQueue) {
    const ApprovalCallbacks callbacks(approval, true);
    std::optional<PairingSheetReply> reply;
    std::atomic<bool> done = false;
    std::thread pairing([&] {
        reply = callbacks.pair(pairingDetails());
        done = true;
    });
    PromptDialog* dialog = waitForPrompt("quorvane.pairing");
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>("code")->setText("WXYZ-2345");
    pressArmed(dialog, "Pair");
    serveUntil([&] { return done.load(); });
    pairing.join();
    EXPECT_EQ(reply, (PairingSheetReply{"WXYZ-2345", "Editor"}));
}

TEST_F(ApprovalCallbacksTest, WithoutADisplayEveryCallbackIsANoAtOnce) {
    const ApprovalCallbacks callbacks(approval, false);
    EXPECT_FALSE(callbacks.approve(plainDetails()));
    EXPECT_FALSE(callbacks.pair(pairingDetails()));
    EXPECT_FALSE(callbacks.approveHook()(plainDetails()));
    QCoreApplication::processEvents();
    EXPECT_TRUE(visiblePrompts("quorvane.approval").empty());
    EXPECT_FALSE(approval->serializer().busy());

    PassphrasePrompt prompt(false);
    EXPECT_FALSE(prompt.isAvailable());
    EXPECT_EQ(prompt.askPassphrase("reason").outcome, platform::OwnerPrompt::Outcome::unavailable);
}

}  // namespace approval_callbacks_tests
}  // namespace quorvane
