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

// Each row shows its request's code in the words its prompt shows it, so the owner matches a
// row to the prompt on screen; one in line that has no code yet shows none. The sidebar names
// a notice on screen by the code of the request it tells of.
TEST(WaitingPromptsProjection, ARowAndTheSidebarNameTheRequestByTheCodeItsPromptShows) {
    const auto coded = [](PromptKind kind, bool shown, std::string code) {
        WaitingPrompt made = prompt(kind, "github.rate_limit", shown);
        made.requestCode = std::move(code);
        return made;
    };
    struct Case {
        WaitingPrompt prompt;
        std::string codeLine;
        std::string status;
    };
    const std::vector<Case> cases{
        {coded(PromptKind::notice, true, "FE9-9AE"), "Request code: FE9-9AE",
         "A notice awaits you, request code FE9-9AE"},
        {coded(PromptKind::notice, false, "FE9-9AE"), "Request code: FE9-9AE",
         "Awaiting your decision"},
        {coded(PromptKind::notice, true, ""), "", "A notice awaits you"},
        {coded(PromptKind::approval, true, "7JA-XMF"), "Request code: 7JA-XMF",
         "Awaiting your decision"},
        {coded(PromptKind::approval, false, ""), "", "Awaiting your decision"},
    };
    for (const Case& test : cases) {
        const WaitingPromptsProjection waiting({test.prompt});
        ASSERT_EQ(waiting.count(), 1u);
        EXPECT_EQ(waiting.rows[0].codeLine, test.codeLine) << test.status;
        EXPECT_EQ(waiting.statusLabel(), test.status) << test.codeLine;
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

// The processes the service names beside the window: one sentence for the process that
// stands as the window in its place, one for those that only say they are the window, and
// one for each agent whose credential several processes present, each process by its id and
// the program it names (its own word, shown plain and short), those naming one program
// together and only the first few ids of many.
TEST(WaitingPromptsProjection, NamesEachProcessThatHoldsOrClaimsAPlaceBesideTheWindow) {
    using platform::StandingProcess;
    using Place = StandingProcess::Place;
    std::vector<StandingProcess> flood;
    for (pid_t process = 5000; process < 5030; ++process) {
        flood.push_back({process, "/usr/bin/holder", Place::window, "", false});
    }
    std::vector<StandingProcess> agents = {{6000, "quorvane", Place::client, "Road agent", true}};
    for (pid_t process = 6001; process < 6004; ++process) {
        agents.push_back({process, "python3", Place::client, "Road agent", false});
    }
    struct Case {
        const char* what;
        std::vector<StandingProcess> beside;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"nobody beside", {}, {}},
        {"another stands as the window",
         {{4242, "python3", Place::window, "", true}},
         {"Another process stands as Quorvane's window: process 4242 (python3). Its prompts go "
          "before your agents' and it reads every request that waits, while this window lists "
          "only its own. If you did not open it as Quorvane's window, end it."}},
        {"one says it is the window",
         {{4243, "holder", Place::window, "", false}},
         {"Another process says it is Quorvane's window: process 4243 (holder). Its prompts "
          "wait with those of the callers you did not enroll. If you did not open it, end it."}},
        {"thirty say they are the window, one program",
         flood,
         {"30 other processes say they are Quorvane's window: processes 5000, 5001, 5002, 5003, "
          "5004 and 25 more (/usr/bin/holder). Their prompts wait with those of the callers you "
          "did not enroll. If you did not open them, end them."}},
        {"one stands and two claim, two programs",
         {{4242, "python3", Place::window, "", true},
          {4243, "holder", Place::window, "", false},
          {4244, "sh", Place::window, "", false}},
         {"Another process stands as Quorvane's window: process 4242 (python3). Its prompts go "
          "before your agents' and it reads every request that waits, while this window lists "
          "only its own. If you did not open it as Quorvane's window, end it.",
          "2 other processes say they are Quorvane's window: processes 4243 (holder); 4244 (sh). "
          "Their prompts wait with those of the callers you did not enroll. If you did not open "
          "them, end them."}},
        {"four present an agent's credential",
         agents,
         {"4 processes present the credential of the agent \u201CRoad agent\u201D: process 6000 "
          "(quorvane) stands as that agent, and processes 6001, 6002 and 6003 (python3) wait "
          "with the callers you did not enroll. If one of them is not that agent, a program "
          "read the agent's credential: end it, and enroll the agent again."}},
        {"a name that is no one run, and none at all",
         {{4250, "evil\u202e\n  name", Place::client, "Road\u2028agent", true},
          {4251, "", Place::client, "Road\u2028agent", false}},
         {"2 processes present the credential of the agent \u201CRoad agent\u201D: process 4250 "
          "(evil name) stands as that agent, and process 4251 waits with the callers you did "
          "not enroll. If one of them is not that agent, a program read the agent's "
          "credential: end it, and enroll the agent again."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WaitingPromptsProjection({}, c.beside).holds, c.lines);
    }
}

// Who stands beside the window crosses with the list, bounded as the prompts are: entries
// that name no process or no place are left out, and a long program name is cut on a
// character's edge.
TEST(WaitingPromptsProjection, TheProcessesBesideCrossWithTheListBounded) {
    using platform::StandingProcess;
    platform::WaitingList list;
    list.prompts = {prompt(PromptKind::approval, "github.rate_limit", true)};
    list.beside = {{4242, std::string(255, 'p') + "\u00e9", StandingProcess::Place::window, "", true},
                   {4243, "quorvane", StandingProcess::Place::client, "Road agent", false}};
    auto decoded = platform::decodeWaitingList(platform::encodeWaitingList(list));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->prompts, list.prompts);
    ASSERT_EQ(decoded->beside.size(), 2u);
    EXPECT_EQ(decoded->beside[0].program, std::string(255, 'p'));
    EXPECT_EQ(decoded->beside[1], list.beside[1]);

    nlohmann::json odd = platform::encodeWaitingList(list);
    odd["beside"].push_back({{"process", 0}, {"place", "window"}});
    odd["beside"].push_back({{"process", 4244}, {"place", "everything"}});
    odd["beside"].push_back("not an entry");
    decoded = platform::decodeWaitingList(odd);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->beside.size(), 2u);
    EXPECT_FALSE(platform::decodeWaitingList(nlohmann::json::array()));
}

}  // namespace waiting_prompts_projection_tests
}  // namespace quorvane
