#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvanePlatform/WaitingPrompts.hpp"
#include "QuorvanePresentation/projections/WaitingPromptsProjection.hpp"

// The rows the window gives the prompts that wait for the owner: what each is about, in the
// words the window names operations by, and what it waits for at the step it is at. A
// process's own prompt, of which the queue knows nothing more, promises nothing more, and a
// turn only taken is no row.
namespace quorvane {
namespace waiting_prompts_projection_tests {

using platform::PromptKind;
using platform::WaitingPrompt;

WaitingPrompt prompt(PromptKind kind, std::string subject, bool shown, bool own = false) {
    WaitingPrompt made;
    made.id = 7;
    made.kind = kind;
    made.subject = std::move(subject);
    made.shown = shown;
    made.turn = shown ? 3 : 0;
    made.ofThisProcess = own;
    return made;
}

TEST(WaitingPromptsProjection, EachRowSaysWhatItIsAboutAndWhatItWaitsForAtItsStep) {
    struct Case {
        WaitingPrompt prompt;
        std::string title;
        std::string detail;
    };
    const std::vector<Case> cases{
        {prompt(PromptKind::approval, "github.rate_limit", true), "Rate limit check",
         "Waiting for your approval in its prompt."},
        {prompt(PromptKind::approval, "", true), "An approval",
         "Waiting for your approval in its prompt."},
        {prompt(PromptKind::approval, "github.rate_limit", false), "Rate limit check",
         "Next in line: its approval prompt opens once the one on screen is answered."},
        // The passphrase that goes on with an approval, and one the window asks itself.
        {prompt(PromptKind::passphrase, "github.rate_limit", true), "Rate limit check",
         "Approved: waiting for your passphrase in its prompt."},
        {prompt(PromptKind::passphrase, "", true, true), "Quorvane passphrase",
         "Waiting for your passphrase in its prompt."},
        {prompt(PromptKind::pairing, "", true), "Agent pairing",
         "Waiting for the pairing code in its prompt."},
        {prompt(PromptKind::notice, "github.list_repositories", true), "List repositories",
         "Approved, but it did not go through: its notice waits for you to read it."},
        {prompt(PromptKind::notice, "", false), "A request you approved",
         "Approved, but it did not go through: its notice opens once the prompt on screen is "
         "answered."},
        {prompt(PromptKind::prompt, "", true, true), "A Quorvane prompt",
         "Waiting for your answer in its prompt."},
        {prompt(PromptKind::prompt, "", false), "A Quorvane prompt",
         "Next in line: its prompt opens once the one on screen is answered."},
    };
    for (const Case& test : cases) {
        const WaitingPromptRow row = WaitingPromptsProjection::row(test.prompt);
        EXPECT_EQ(row.id, 7u);
        EXPECT_EQ(row.title, test.title) << test.detail;
        EXPECT_EQ(row.detail, test.detail) << test.title;
        // Only a prompt on screen can be brought to the front.
        EXPECT_EQ(row.canBringForward, test.prompt.shown) << test.title;
    }
}

// A turn a process only took, of which nothing is known to be on screen (another process's,
// or this one's before it shows its prompt), is no row: it is not counted, offers no Show
// prompt, and the summary speaks of what the service asked for alone.
TEST(WaitingPromptsProjection, ATurnOnlyTakenIsNoRow) {
    const WaitingPromptsProjection waiting({prompt(PromptKind::prompt, "", true),
                                            prompt(PromptKind::approval, "github.rate_limit", false),
                                            prompt(PromptKind::prompt, "", false, true)});
    ASSERT_EQ(waiting.count(), 1u);
    EXPECT_EQ(waiting.rows[0].title, "Rate limit check");
    EXPECT_FALSE(waiting.rows[0].canBringForward);
    EXPECT_EQ(waiting.sidebarTitle(), WaitingPromptsProjection::approvalsTitle);
    EXPECT_EQ(WaitingPromptsProjection({prompt(PromptKind::prompt, "", true, true)}).count(), 0u);
}

// The list crosses to the window bounded: an unknown kind says no more than a prompt, what
// is not an entry is left out, a long subject is cut on a character's edge, and a turn is
// only that of a prompt on screen.
TEST(WaitingPromptsProjection, TheListCrossesBoundedAndUnknownKindsSayNoMore) {
    // Two-byte characters from the 192nd byte on: the limit falls inside one.
    const WaitingPrompt longOne = prompt(
        PromptKind::approval, std::string(191, 'a') + "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", true);
    const auto encoded = platform::encodeWaitingPrompts({longOne});
    auto decoded = platform::decodeWaitingPrompts(encoded);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 1u);
    EXPECT_LE(decoded->front().subject.size(), platform::longestPromptSubject);
    EXPECT_EQ(decoded->front().subject.substr(0, 191), std::string(191, 'a'));
    EXPECT_EQ((decoded->front().subject.size() - 191) % 2, 0u) << "cut inside a character";

    nlohmann::json odd = nlohmann::json::array();
    odd.push_back({{"id", 1}, {"kind", "grantEverything"}, {"shown", true}, {"turn", 4}});
    odd.push_back("not an entry");
    odd.push_back({{"id", 2}, {"kind", "approval"}, {"shown", false}, {"turn", 9}});
    for (int index = 0; index < 100; ++index) {
        odd.push_back({{"id", 10 + index}, {"kind", "approval"}});
    }
    decoded = platform::decodeWaitingPrompts(odd);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), platform::mostWaitingPromptsListed);
    EXPECT_EQ((*decoded)[0].kind, PromptKind::prompt);
    EXPECT_EQ((*decoded)[0].turn, 4u);
    EXPECT_EQ((*decoded)[1].id, 2u);
    EXPECT_EQ((*decoded)[1].turn, 0u);
    EXPECT_FALSE(platform::decodeWaitingPrompts(nlohmann::json::object()));
}

}  // namespace waiting_prompts_projection_tests
}  // namespace quorvane
