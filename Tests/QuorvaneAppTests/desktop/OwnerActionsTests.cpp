#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/OwnerActions.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"

namespace quorvane::desktop {
namespace owner_actions_tests {

using Outcome = platform::OwnerPrompt::Outcome;

constexpr const char* save = "Quorvane wants to save a protected value.";
constexpr const char* verify = "Verify the GitHub connection";

std::string text(const platform::SecureBytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.view().data()), bytes.size()};
}

struct Asked {
    std::string question;
    Outcome outcome;
    std::string passphrase;
};

// The owner behind the scripted prompt, and the window's prompt in front of it.
struct Owner {
    OwnerActions::Clock::time_point now{};
    OwnerActions actions{[this] { return now; }};
    std::shared_ptr<platform::ScriptedOwnerPrompt> person =
        std::make_shared<platform::ScriptedOwnerPrompt>();
    std::shared_ptr<platform::OwnerPrompt> prompt = OwnerActions::prompt(person, actions);

    Asked ask(const std::string& question) {
        auto answer = prompt->askPassphrase(question);
        return {question, answer.outcome, text(answer.passphrase)};
    }
};

TEST(OwnerActions, AnActionAsksTheOwnerOnceAndEachOfItsQuestionsTakesTheAnswerOnce) {
    Owner owner;
    owner.person->enqueuePassphrase("first typed");
    {
        OwnerActions::Scope action = owner.actions.begin();
        // Every step of the action asks under its token.
        platform::PromptForOwnerAction step(action.token());
        EXPECT_EQ(owner.ask(save).passphrase, "first typed");
        const Asked verified = owner.ask(std::string(verify) + " \u201COcto\u201D");
        EXPECT_EQ(verified.outcome, Outcome::entered);
        EXPECT_EQ(verified.passphrase, "first typed");
        const Asked deleted = owner.ask("Delete \u201Croad-org credential\u201D, the token you replaced?");
        EXPECT_EQ(deleted.passphrase, "first typed");
        EXPECT_EQ(owner.person->promptCount(), 1u);

        // Asked again in the same words: the answer was refused, so the owner is asked, and
        // what they type now stands for the rest of the action.
        owner.person->enqueuePassphrase("typed again");
        EXPECT_EQ(owner.ask(save).passphrase, "typed again");
        EXPECT_EQ(owner.person->promptCount(), 2u);
        EXPECT_EQ(owner.ask(verify).passphrase, "typed again");
        EXPECT_EQ(owner.person->promptCount(), 2u);
    }
    // Once the action ends, nothing it knew answers for the owner.
    owner.person->enqueueCancel();
    EXPECT_EQ(owner.ask("Verify the GitHub connection \u201Cmain\u201D").outcome, Outcome::cancelled);
    EXPECT_EQ(owner.person->promptCount(), 3u);
}

// No prompt is the action's by its words: a keychain question that begins as the action's
// own (a deletion that names nothing, an agent's request meanwhile) goes to the owner while
// the action is under way, however much of it reads the same.
TEST(OwnerActions, TheWordsOfAQuestionNeverMakeItTheActions) {
    Owner owner;
    owner.person->enqueuePassphrase("typed for the save");
    OwnerActions::Scope action = owner.actions.begin();
    {
        platform::PromptForOwnerAction step(action.token());
        EXPECT_EQ(owner.ask(save).passphrase, "typed for the save");
    }
    for (const char* question : {save, "Quorvane wants to delete a protected value.",
                                 "Quorvane wants to replace a protected value.", verify,
                                 "Approve GitHub: rate limit"}) {
        SCOPED_TRACE(question);
        const std::size_t before = owner.person->promptCount();
        owner.person->enqueueCancel();
        EXPECT_EQ(owner.ask(question).outcome, Outcome::cancelled);
        EXPECT_EQ(owner.person->promptCount(), before + 1);
    }
}

TEST(OwnerActions, NoActionACancelAndTheTimeLimitLeaveEveryQuestionToTheOwner) {
    const struct {
        const char* name;
        bool begun;
        bool cancelFirst;
        std::chrono::seconds later;
        std::size_t prompts;
    } cases[] = {
        {"no action", false, false, std::chrono::seconds(0), 2},
        {"the first prompt cancelled", true, true, std::chrono::seconds(0), 2},
        {"past the action's time limit", true, false, OwnerActions::longest, 2},
        {"within it", true, false, OwnerActions::longest - std::chrono::seconds(1), 1},
    };
    for (const auto& test : cases) {
        Owner owner;
        OwnerActions::Scope action;
        std::optional<platform::PromptForOwnerAction> step;
        if (test.begun) {
            action = owner.actions.begin();
            step.emplace(action.token());
        }
        if (test.cancelFirst) {
            owner.person->enqueueCancel();
        } else {
            owner.person->enqueuePassphrase("typed");
        }
        owner.person->enqueuePassphrase("typed later");
        (void)owner.ask(save);
        owner.now += test.later;
        EXPECT_EQ(owner.ask(verify).outcome, Outcome::entered) << test.name;
        EXPECT_EQ(owner.person->promptCount(), test.prompts) << test.name;
    }
}

// A step the service runs is answered for the action only when the service names the
// action with its prompt, by the token only this process and the service know: the same
// question without it (a verification whose prompt tells a change, or anybody else's
// verification meanwhile) and with another token is the owner's.
TEST(OwnerActions, AServicesPromptIsTheActionsOnlyWhenItComesWithTheActionsToken) {
    Owner owner;
    owner.person->enqueuePassphrase("typed for the save");
    OwnerActions::Scope action = owner.actions.begin();
    ASSERT_EQ(action.token().size(), 32u);
    EXPECT_NE(owner.actions.begin().token(), action.token());
    {
        platform::PromptForOwnerAction step(action.token());
        EXPECT_EQ(owner.ask(save).passphrase, "typed for the save");
    }

    const std::string question = std::string(verify) + " \u201Croad-org\u201D";
    const struct {
        const char* name;
        std::optional<std::string> token;
        bool answeredForTheAction;
    } cases[] = {
        {"no token: the prompt tells a change", std::nullopt, false},
        {"another action's token", std::string(32, 'a'), false},
        {"the action's token", action.token(), true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::size_t before = owner.person->promptCount();
        if (!test.answeredForTheAction) {
            owner.person->enqueuePassphrase("typed by the owner");
        }
        std::optional<platform::PromptForOwnerAction> named;
        if (test.token) {
            named.emplace(*test.token);
        }
        const Asked asked = owner.ask(question + " " + test.name);
        EXPECT_EQ(asked.passphrase, test.answeredForTheAction ? "typed for the save"
                                                              : "typed by the owner");
        EXPECT_EQ(owner.person->promptCount(), before + (test.answeredForTheAction ? 0 : 1));
    }
    // The token names nothing once the action ended.
    const std::string ended = action.token();
    action.end();
    EXPECT_TRUE(action.token().empty());
    owner.person->enqueueCancel();
    platform::PromptForOwnerAction named(ended);
    EXPECT_EQ(owner.ask(question).outcome, Outcome::cancelled);
}

}  // namespace owner_actions_tests
}  // namespace quorvane::desktop
