/*
 * Drives ApprovalPresenterExport, the end that receives the service's prompt calls, with documents
 * and IPC calls made by hand, and checks both what the creator's callbacks are shown and what goes
 * back. The first tests call presentApproval and presentPairing directly; the later ones go
 * through answer(), which picks the operation by the call's method text, takes the document from
 * its body and the prompt's turn from its value. Test lambdas capture locals by reference, so a
 * test changes the person's answer between calls by assigning a variable. Malformed input has to
 * end in a refusal with no callback run, which the tests check by counting prompts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneBrokerClient/XPCBrokerClient.hpp"
#include "QuorvaneBrokerContract/BrokerWireRecords.hpp"
#include "QuorvanePlatform/ISODate.hpp"

namespace quorvane {
namespace approval_presenter_export_tests {

using nlohmann::json;

// The approval shared by the tests that need a valid document. Several of them compare against its
// operation text, "github.rate_limit", so changing it here breaks their expectations.
ApprovalDetails someApproval() {
    ApprovalDetails details;
    details.project = "Website";
    details.environment = "Production";
    details.provider = "GitHub";
    details.connection = "octo-org";
    details.operation = "github.rate_limit";
    details.reason = "An MCP client asked for the rate limit.";
    return details;
}

// The pairing callback compares the decoded sheet with a second call of this function, so each
// call has to give equal values. The date literal must parse, since the result is dereferenced at
// once.
PairingSheetDetails someSheet() {
    return PairingSheetDetails{"Client: /usr/bin/tool",
                               "Folder: ~/shop",
                               "file location",
                               "tool — shop",
                               5,
                               *platform::parseISO8601("2026-09-10T08:40:00Z")};
}

// Five texts are refused: none at all, an empty one, one over the size limit, an object without
// the approval's fields, and an array. The callback would answer yes, so a text that slipped
// through would fail both the answer and the count.
TEST(ApprovalPresenterExportTest, AMalformedApprovalIsNoWithoutAPrompt) {
    int prompts = 0;
    ApprovalPresenterExport presenter(
        [&](const ApprovalDetails&, const PromptWithdrawal&) {
            ++prompts;
            return true;
        },
        {});
    // One byte more than the contract lets a payload hold. The string is named and declared before
    // the loop because the list below holds only views into it.
    const std::string oversized(BrokerWire::maximumPayloadBytes + 1, ' ');
    for (std::optional<std::string_view> text :
         {std::optional<std::string_view>(), std::optional<std::string_view>(""),
          std::optional<std::string_view>(oversized), std::optional<std::string_view>("{}"),
          std::optional<std::string_view>("[true]")}) {
        EXPECT_FALSE(presenter.presentApproval(text, PromptWithdrawal()));
    }
    EXPECT_EQ(prompts, 0);
}

// The same document is presented twice on one presenter, answered yes and then no, so a presenter
// that returned a fixed value or remembered its first answer would fail.
TEST(ApprovalPresenterExportTest, TheOwnersAnswerGoesBack) {
    std::optional<ApprovalDetails> shown;
    bool answer = true;
    ApprovalPresenterExport presenter(
        [&](const ApprovalDetails& details, const PromptWithdrawal&) {
            // Copied out, because the reference belongs to the call and the test looks at the
            // details after it has returned.
            shown = details;
            return answer;
        },
        {});
    json document = ApprovalWire(someApproval()).toJSON();
    // A key the wire record does not know. Decoding has to ignore it, or a service that adds a
    // field could no longer get a prompt shown.
    document["fromANewerService"] = {{"anything", 1}};
    EXPECT_TRUE(presenter.presentApproval(document.dump(), PromptWithdrawal()));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->operation, "github.rate_limit");
    answer = false;
    EXPECT_FALSE(presenter.presentApproval(document.dump(), PromptWithdrawal()));
}

TEST(ApprovalPresenterExportTest, PairingAnswersNothingUnlessThePersonConfirmed) {
    const std::string sheet = BrokerWire::encode(someSheet());

    // A creator that cannot show pairing prompts answers at once, reading nothing.
    ApprovalPresenterExport desktop([](auto&, auto&) { return false; }, {});
    EXPECT_FALSE(desktop.presentPairing(sheet, PromptWithdrawal()));

    // Empty stands for a person who cancelled. The callback reads this variable each time it runs,
    // so filling it later turns the same presenter's next answer into a confirmation.
    std::optional<PairingSheetReply> typed;
    int prompts = 0;
    ApprovalPresenterExport agent([](auto&, auto&) { return false; },
                                  [&](const PairingSheetDetails& details, const PromptWithdrawal&) {
                                      // Full equality here shows that the sheet survives being
                                      // encoded and decoded, including the dash outside ASCII in
                                      // its label and its date.
                                      EXPECT_EQ(details, someSheet());
                                      ++prompts;
                                      return typed;
                                  });
    EXPECT_FALSE(agent.presentPairing(sheet, PromptWithdrawal()));  // cancelled: nothing, not {}
    typed = PairingSheetReply{"BCDF-GHJK", "Shop tool"};
    // The comparison is on the exact text, so the order of the keys counts: name comes before
    // typedCode, although the reply above is filled with the code first.
    EXPECT_EQ(agent.presentPairing(sheet, PromptWithdrawal()),
              "{\"name\":\"Shop tool\",\"typedCode\":\"BCDF-GHJK\"}");
    // The cancelled sheet and the confirmed one each prompted once. The count is read again below,
    // after a sheet with one field and an absent one, and must still be 2.
    EXPECT_EQ(prompts, 2);
    EXPECT_FALSE(agent.presentPairing("{\"clientLine\":\"x\"}", PromptWithdrawal()));
    EXPECT_FALSE(agent.presentPairing(std::nullopt, PromptWithdrawal()));
    EXPECT_EQ(prompts, 2);
}

// The method has to match the whole selector text, with its colons and the reply part. A name that
// matches no operation gets a null value, which differs from the false of a refused approval.
TEST(ApprovalPresenterExportTest, CallbacksArriveByTheirSelectorText) {
    ApprovalPresenterExport presenter([](auto&, auto&) { return true; }, {});
    platform::IPCIncomingCall call;
    call.cancellation = std::make_shared<platform::IPCCancellation>();
    const std::string document = BrokerWire::encode(ApprovalWire(someApproval()));
    // The body is created at the document's exact size and then filled by the copy below, so both
    // lines must use the same size.
    call.body.emplace(document.size(), false);
    std::memcpy(call.body->data(), document.data(), document.size());

    call.method = "presentApproval:withReply:";
    EXPECT_EQ(presenter.answer(call).value, true);
    call.method = "presentPairing:withReply:";
    // The body still holds the approval, and this presenter has no pairing callback. The answer is
    // a null value and no body, so the service cannot take it for a reply.
    auto pairing = presenter.answer(call);
    EXPECT_TRUE(pairing.value.is_null());
    EXPECT_FALSE(pairing.body);
    // The same operation without its selector ending. The callback would say yes, so the null
    // shows that it was not reached by a partial match.
    call.method = "presentApproval";
    EXPECT_TRUE(presenter.answer(call).value.is_null());
}

// The turn the service gave a prompt reaches it with the withdrawal, later counts of who
// waits reach that turn's prompt, and a notice is shown through the creator's notice
// operation and answered once shown.
TEST(ApprovalPresenterExportTest, TheServicesTurnCountsAndNoticesReachThePrompt) {
    // Shared with the prompt and kept after the callback returns, so that the test can watch
    // counts that arrive in later calls change the same object.
    std::shared_ptr<platform::PromptWaiting> counted;
    platform::PromptTurn given;
    std::optional<std::string> told;
    ApprovalPresenterExport presenter(
        [&](const ApprovalDetails&, const PromptWithdrawal& withdrawal) {
            given = withdrawal.turn();
            counted = withdrawal.turn().waiting;
            return true;
        },
        {}, nullptr,
        [&](const ApprovalDetails& details, const std::string& sentence, const PromptWithdrawal&) {
            told = details.operation + ": " + sentence;
        });
    platform::IPCIncomingCall call;
    call.cancellation = std::make_shared<platform::IPCCancellation>();
    // Replaces whatever body the call held, so one call object can be sent again with another
    // document. The value and the method stay as they were until they are assigned.
    const auto carry = [&](const std::string& document) {
        call.body.emplace(document.size(), false);
        std::memcpy(call.body->data(), document.data(), document.size());
    };
    carry(BrokerWire::encode(ApprovalWire(someApproval())));
    call.method = "presentApproval:withReply:";
    // As it arrives: read from the call's header.
    call.value =
        json::parse(R"({"turn":5,"code":"KQ7-M4T","follows":"anotherRequest","waiting":2})");
    EXPECT_EQ(presenter.answer(call).value, true);
    EXPECT_EQ(given.number, 5u);
    EXPECT_EQ(given.requestCode, "KQ7-M4T");
    EXPECT_EQ(given.follows, platform::PromptTurn::Follows::anotherRequest);
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->count(), 2u);

    platform::IPCIncomingCall update;
    update.cancellation = std::make_shared<platform::IPCCancellation>();
    update.method = "presentWaiting:withReply:";
    // The turn number ties the count to the prompt: 5 is the turn given above, so the count goes
    // from 2 to 3. Neither call sets an id here; order by id is the next test's subject.
    update.value = json::parse(R"({"turn":5,"waiting":3})");
    (void)presenter.answer(update);
    EXPECT_EQ(counted->count(), 3u);
    update.value = json::parse(R"({"turn":6,"waiting":0})");
    (void)presenter.answer(update);
    EXPECT_EQ(counted->count(), 3u) << "another turn's count is not this prompt's";

    // A service that gives no turn: the prompt takes one itself.
    call.value = nullptr;
    EXPECT_EQ(presenter.answer(call).value, true);
    // The callback ran again and overwrote the turn kept from the first call, so this looks at the
    // new prompt and not at turn 5.
    EXPECT_FALSE(given.given());

    carry(BrokerWire::encode(ApprovalNoticeWire{ApprovalWire(someApproval()), "It changed."}));
    call.method = "presentNotice:withReply:";
    EXPECT_EQ(presenter.answer(call).value, true);
    EXPECT_EQ(told, "github.rate_limit: It changed.");
    // A notice without its fields is answered false. The approval callback plays no part in
    // notices, so its yes cannot leak into this answer.
    carry("{}");
    EXPECT_EQ(presenter.answer(call).value, false);
    // Without a notice operation nothing is shown, and it says so at once.
    ApprovalPresenterExport silent([](auto&, auto&) { return true; }, {});
    carry(BrokerWire::encode(ApprovalNoticeWire{ApprovalWire(someApproval()), "It changed."}));
    EXPECT_EQ(silent.answer(call).value, false);
}

// The service's counts for the prompt on screen come as calls of their own, each answered
// on a thread of its own, so they may be read in another order than the service sent
// them, and before the prompt's own call: the prompt keeps the count the service sent
// last, which the calls' numbers say.
TEST(ApprovalPresenterExportTest, ACountReadAfterOneTheServiceSentLaterIsDropped) {
    // One call as the presenter reads it. The order in the vector is the order of reading, while
    // id gives the order in which the service sent them.
    struct Read {
        // None: the prompt's own call, whose count is the one the turn was given with.
        std::optional<std::size_t> waiting;
        std::uint64_t id;
    };
    struct Case {
        const char* what;
        std::vector<Read> read;
        std::size_t shown;
    };
    // The highest id among the count calls wins. In the third case 2 arrives with id 3 before the
    // prompt, whose own count is 0, and the late 1 with id 2 is dropped, leaving 2. The prompt's
    // own id does not compete: in the last case it is 3, yet the count sent with id 2 still
    // replaces its 0, leaving 1.
    const std::vector<Case> cases = {
        {"in the order sent", {{{}, 1}, {1, 2}, {2, 3}}, 2},
        {"the later first", {{{}, 1}, {2, 3}, {1, 2}}, 2},
        {"the later before the prompt, the earlier after it", {{2, 3}, {{}, 1}, {1, 2}}, 2},
        {"both before the prompt, the later first", {{2, 4}, {1, 3}, {{}, 2}}, 2},
        {"one sent before the prompt's own call, read after it", {{{}, 3}, {1, 2}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<platform::PromptWaiting> counted;
        // A new presenter for each case, since it keeps counts between calls and all the cases use
        // turn 5.
        ApprovalPresenterExport presenter(
            [&](const ApprovalDetails&, const PromptWithdrawal& withdrawal) {
                counted = withdrawal.turn().waiting;
                return false;
            },
            {});
        for (const Read& each : c.read) {
            platform::IPCIncomingCall call;
            call.id = each.id;
            call.cancellation = std::make_shared<platform::IPCCancellation>();
            if (!each.waiting) {
                const std::string document = BrokerWire::encode(ApprovalWire(someApproval()));
                call.body.emplace(document.size(), false);
                std::memcpy(call.body->data(), document.data(), document.size());
                call.method = "presentApproval:withReply:";
                call.value = json::parse(R"({"turn":5,"code":"KQ7-M4T","waiting":0})");
            } else {
                call.method = "presentWaiting:withReply:";
                call.value = {{"turn", std::uint64_t{5}}, {"waiting", *each.waiting}};
            }
            (void)presenter.answer(call);
        }
        ASSERT_TRUE(counted);
        // Read only after the last call, through the pointer taken in the callback, so counts that
        // came before and after the prompt are both covered.
        EXPECT_EQ(counted->count(), c.shown);
    }
}

// The owner at the passphrase prompt: answers as told, and may be seen withdrawn.
class Keyboard final : public platform::OwnerPrompt {
  public:
    bool available = true;
    Answer typed;
    // Withdraws the prompt while it shows.
    std::shared_ptr<platform::IPCCancellation> withdrawWhileShown;
    std::vector<std::string> reasons;

    bool isAvailable() const override { return available; }
    // The reason is recorded before the withdrawal, so a withdrawn prompt still counts as asked.
    // The scripted passphrase is returned even then, which leaves it to the presenter to drop it.
    Answer askPassphrase(const std::string& reason) override {
        reasons.push_back(reason);
        if (withdrawWhileShown) {
            withdrawWhileShown->cancel();
        }
        Answer answer;
        answer.outcome = typed.outcome;
        answer.passphrase = platform::SecureBytes(typed.passphrase.view());
        return answer;
    }
};

platform::OwnerPrompt::Answer typed(platform::OwnerPrompt::Outcome outcome,
                                    std::string_view passphrase = {}) {
    platform::OwnerPrompt::Answer answer;
    answer.outcome = outcome;
    answer.passphrase = platform::SecureBytes(platform::asBytes(passphrase));
    return answer;
}

TEST(ApprovalPresenterExportTest, TheOwnerAuthenticationCallbackAnswersWithAWordAndThePassphrase) {
    using Outcome = platform::OwnerPrompt::Outcome;
    const std::string reason =
        BrokerWire::encode(OwnerAuthenticationWire{"Approve github.rate_limit"});
    struct Case {
        std::string name;
        bool hasPrompt;
        bool available;
        // With nullopt the call gets no body at all, which is a different case from a body that
        // holds "{}".
        std::optional<std::string> text;
        Outcome typedOutcome;
        bool withdrawn;
        // What the service hears, and whether the owner was asked.
        std::string word;
        std::optional<std::string> passphrase;
        bool asked;
    };
    const Case cases[] = {
        {"typed", true, true, reason, Outcome::entered, false, "entered", "correct horse", true},
        {"cancelled", true, true, reason, Outcome::cancelled, false, "cancelled", std::nullopt,
         true},
        {"no owner prompt", false, true, reason, Outcome::entered, false, "unavailable",
         std::nullopt, false},
        {"a prompt that cannot reach the owner", true, false, reason, Outcome::entered, false,
         "unavailable", std::nullopt, false},
        {"no reason", true, true, "{}", Outcome::entered, false, "unavailable", std::nullopt,
         false},
        {"no document", true, true, std::nullopt, Outcome::entered, false, "unavailable",
         std::nullopt, false},
        {"withdrawn while it showed", true, true, reason, Outcome::entered, true, "cancelled",
         std::nullopt, true},
    };
    for (const auto& each : cases) {
        auto keyboard = std::make_shared<Keyboard>();
        keyboard->available = each.available;
        // Each case scripts the same passphrase, even the cancelled one, so an empty sensitive
        // body there shows that the outcome decides and not whether something was typed.
        keyboard->typed = typed(each.typedOutcome, "correct horse");
        ApprovalPresenterExport presenter([](auto&, auto&) { return false; }, {},
                                          each.hasPrompt ? keyboard : nullptr);
        platform::IPCIncomingCall call;
        call.method = "presentOwnerAuthentication:withReply:";
        call.cancellation = std::make_shared<platform::IPCCancellation>();
        if (each.withdrawn) {
            // The keyboard shares the call's own cancellation, so cancelling it inside
            // askPassphrase withdraws exactly this call while its prompt is up.
            keyboard->withdrawWhileShown = call.cancellation;
        }
        if (each.text) {
            call.body.emplace(each.text->size(), false);
            std::memcpy(call.body->data(), each.text->data(), each.text->size());
        }
        const auto answer = presenter.answer(call);
        EXPECT_EQ(answer.value, each.word) << each.name;
        EXPECT_FALSE(answer.body) << each.name;  // never as an ordinary string
        // An assertion and not an expectation, because the check below dereferences the sensitive
        // body.
        ASSERT_EQ(answer.sensitiveBody.has_value(), each.passphrase.has_value()) << each.name;
        if (each.passphrase) {
            EXPECT_EQ(platform::toString(answer.sensitiveBody->view()), *each.passphrase);
        }
        // Counts on the keyboard even when the presenter was given none, so the refused cases must
        // leave it at zero.
        EXPECT_EQ(keyboard->reasons.size(), each.asked ? 1u : 0u) << each.name;
        if (each.asked) {
            EXPECT_EQ(keyboard->reasons[0], "Approve github.rate_limit") << each.name;
        }
    }
}

}  // namespace approval_presenter_export_tests
}  // namespace quorvane
