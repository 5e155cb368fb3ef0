#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "QuorvaneBrokerClient/XPCBrokerClient.hpp"
#include "QuorvaneBrokerContract/BrokerWireRecords.hpp"
#include "QuorvanePlatform/ISODate.hpp"

namespace quorvane {
namespace {

using nlohmann::json;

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

PairingSheetDetails someSheet() {
    return PairingSheetDetails{"Client: /usr/bin/tool",
                               "Folder: ~/shop",
                               "file location",
                               "tool — shop",
                               5,
                               *platform::parseISO8601("2026-09-10T08:40:00Z")};
}

TEST(ApprovalPresenterExportTest, AMalformedApprovalIsNoWithoutAPrompt) {
    int prompts = 0;
    ApprovalPresenterExport presenter(
        [&](const ApprovalDetails&, const PromptWithdrawal&) {
            ++prompts;
            return true;
        },
        {});
    const std::string oversized(BrokerWire::maximumPayloadBytes + 1, ' ');
    for (std::optional<std::string_view> text :
         {std::optional<std::string_view>(), std::optional<std::string_view>(""),
          std::optional<std::string_view>(oversized), std::optional<std::string_view>("{}"),
          std::optional<std::string_view>("[true]")}) {
        EXPECT_FALSE(presenter.presentApproval(text, PromptWithdrawal()));
    }
    EXPECT_EQ(prompts, 0);
}

TEST(ApprovalPresenterExportTest, TheOwnersAnswerGoesBack) {
    std::optional<ApprovalDetails> shown;
    bool answer = true;
    ApprovalPresenterExport presenter(
        [&](const ApprovalDetails& details, const PromptWithdrawal&) {
            shown = details;
            return answer;
        },
        {});
    json document = ApprovalWire(someApproval()).toJSON();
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

    std::optional<PairingSheetReply> typed;
    int prompts = 0;
    ApprovalPresenterExport agent([](auto&, auto&) { return false; },
                                  [&](const PairingSheetDetails& details, const PromptWithdrawal&) {
                                      EXPECT_EQ(details, someSheet());
                                      ++prompts;
                                      return typed;
                                  });
    EXPECT_FALSE(agent.presentPairing(sheet, PromptWithdrawal()));  // cancelled: nothing, not {}
    typed = PairingSheetReply{"BCDF-GHJK", "Shop tool"};
    EXPECT_EQ(agent.presentPairing(sheet, PromptWithdrawal()),
              "{\"name\":\"Shop tool\",\"typedCode\":\"BCDF-GHJK\"}");
    EXPECT_EQ(prompts, 2);
    EXPECT_FALSE(agent.presentPairing("{\"clientLine\":\"x\"}", PromptWithdrawal()));
    EXPECT_FALSE(agent.presentPairing(std::nullopt, PromptWithdrawal()));
    EXPECT_EQ(prompts, 2);
}

TEST(ApprovalPresenterExportTest, CallbacksArriveByTheirSelectorText) {
    ApprovalPresenterExport presenter([](auto&, auto&) { return true; }, {});
    platform::IPCIncomingCall call;
    call.cancellation = std::make_shared<platform::IPCCancellation>();
    const std::string document = BrokerWire::encode(ApprovalWire(someApproval()));
    call.body.emplace(document.size(), false);
    std::memcpy(call.body->data(), document.data(), document.size());

    call.method = "presentApproval:withReply:";
    EXPECT_EQ(presenter.answer(call).value, true);
    call.method = "presentPairing:withReply:";
    auto pairing = presenter.answer(call);
    EXPECT_TRUE(pairing.value.is_null());
    EXPECT_FALSE(pairing.body);
    call.method = "presentApproval";
    EXPECT_TRUE(presenter.answer(call).value.is_null());
}

}  // namespace
}  // namespace quorvane
