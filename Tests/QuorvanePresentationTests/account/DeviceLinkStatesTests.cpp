/*
 * Exercises the one-use states that tie a browser's sign-in return to the request a window is
 * showing. mint writes a new state into the return target and the page address, take judges a
 * return and uses up the state it names, and answers lets the holder of live states prove it holds
 * them when given a challenge. The tests run these calls in deliberate orders, because each mint,
 * take, retirement or passing of time changes which states are live. Time comes from a manual
 * clock, so lapsing is tested without waiting.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneCore/account/DeviceLinkReturn.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/URLComponents.hpp"
#include "QuorvanePresentation/account/DeviceLinkStates.hpp"
#include "QuorvanePresentation/development/SignInFixtures.hpp"

namespace quorvane {
namespace device_link_states_tests {

using Verdict = DeviceLinkStates::Verdict;

const std::string kOrigin = "https://account.quorvane.test";
const std::string kProof = "PrOoF-from-the-account-service_0123456789ab";
// Has 43 characters, the same as a minted state, so being turned away cannot be put down to its
// length.
const std::string kForeignState = "NoT-minted-by-this-window_0123456789abcdefg";

AccountLinkChallenge sample() {
    return SignInFixtureSource::sampleChallenge(kOrigin);
}

// The same sample for another request.
AccountLinkChallenge otherRequest() {
    AccountLinkChallenge challenge = sample();
    // The request ID also sits inside the return target and the page address, so all three must
    // change together. If the page still named the old target, mint would refuse it.
    challenge.requestID = "0b7a3c6e-0000-4000-8000-000000000001";
    challenge.returnTarget = "quorvane://link/" + challenge.requestID;
    // The method item comes after next, so minting has to replace a value in the middle of the
    // query and not just at its end.
    challenge.signInURL = challenge.approvalURL + "&next=" + challenge.returnTarget + "&method=email";
    return challenge;
}

std::string stateOf(const AccountLinkChallenge& shown) {
    return DeviceLinkReturn::accepted(shown.returnTarget)->state.value_or("");
}

// What the browser brings back for `shown`: its return target and the service's proof.
DeviceLinkReturn::Accepted returnOf(const AccountLinkChallenge& shown) {
    return *DeviceLinkReturn::accepted(shown.returnTarget + "&proof=" + kProof);
}

// Builds the return by hand instead of parsing an address, so a test can pair a request with a
// state its own target did not carry.
DeviceLinkReturn::Accepted withState(const AccountLinkChallenge& shown, std::string state) {
    return {shown.requestID, kProof, std::move(state)};
}

class DeviceLinkStatesTest : public ::testing::Test {
  protected:
    // Declared before states because members are initialised in declaration order and states takes
    // this pointer. Both share the one clock, so advancing it here ages the states.
    std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
    DeviceLinkStates states{clock};
};

TEST_F(DeviceLinkStatesTest, MintingPutsAFreshStateInTheReturnTargetAndInThePageAlone) {
    for (const AccountLinkChallenge& plain : {sample(), otherRequest()}) {
        const auto shown = states.mint(plain);
        ASSERT_TRUE(shown);
        const auto target = DeviceLinkReturn::accepted(shown->returnTarget);
        ASSERT_TRUE(target && target->state);
        EXPECT_EQ(target->authorizationID, plain.requestID);
        EXPECT_EQ(target->state->size(), 43u);
        // The proof arrives with the browser's return, so a target that has only been minted must
        // not hold one.
        EXPECT_FALSE(target->proof);
        EXPECT_TRUE(DeviceLinkStates::isStatedPage(shown->signInURL, plain)) << shown->signInURL;
        // The page's items in their order, the return target the only one changed.
        const auto page = platform::URLComponents::parse(shown->signInURL);
        const auto items = page->queryItems();
        const auto plainItems = platform::URLComponents::parse(plain.signInURL)->queryItems();
        ASSERT_TRUE(items && plainItems);
        // Must hold before the loop, which uses one index for both lists.
        ASSERT_EQ(items->size(), plainItems->size());
        for (std::size_t index = 0; index < items->size(); ++index) {
            const bool next = (*items)[index].name == "next";
            EXPECT_EQ((*items)[index].value,
                      next ? std::optional<std::string>(shown->returnTarget) : (*plainItems)[index].value);
        }
        // Everything else the window shows stays the source's.
        AccountLinkChallenge rest = *shown;
        // Putting the two rewritten fields back lets a single whole-struct comparison cover the
        // remaining ones.
        rest.returnTarget = plain.returnTarget;
        rest.signInURL = plain.signInURL;
        EXPECT_EQ(rest, plain);
    }
    // Every sign-in draws its own state.
    std::set<std::string> drawn;
    for (int i = 0; i < 8; ++i) {
        drawn.insert(stateOf(*states.mint(sample())));
    }
    // A set drops repeats, so eight entries after eight mints of the same sample mean that no
    // state was drawn twice.
    EXPECT_EQ(drawn.size(), 8u);
}

TEST_F(DeviceLinkStatesTest, APageThatDoesNotCarryThePlainReturnTargetOnceGetsNoState) {
    const AccountLinkChallenge plain = sample();
    std::vector<AccountLinkChallenge> pages(4, plain);
    pages[0].signInURL = plain.approvalURL;                                         // no next
    // A next item is present but names another request, so finding the item is not enough; its
    // value must match the plain return target.
    pages[1].signInURL = plain.approvalURL + "&next=quorvane://link/" + otherRequest().requestID;
    pages[2].signInURL = plain.signInURL + "&next=" + plain.returnTarget;           // twice
    pages[3].signInURL = "not a page";
    for (const auto& page : pages) {
        EXPECT_FALSE(states.mint(page)) << page.signInURL;
    }
    // A refused mint must leave nothing behind, or failed attempts would take up room among the
    // limited live states.
    EXPECT_EQ(states.liveCount(), 0u);
    // Nor is a page that was changed anywhere but its return target the stated one.
    const auto shown = states.mint(plain);
    ASSERT_TRUE(shown);
    EXPECT_FALSE(DeviceLinkStates::isStatedPage(shown->signInURL + "&method=email", plain));
    // The plain page has no state in its return target, so it is not a stated page of itself.
    EXPECT_FALSE(DeviceLinkStates::isStatedPage(plain.signInURL, plain));
    // Keeps the path and the exact query of the minted page, so the host is the only difference
    // and must be enough to fail.
    EXPECT_FALSE(DeviceLinkStates::isStatedPage(
        "https://elsewhere.test/app/link?" +
            *platform::URLComponents::parse(shown->signInURL)->percentEncodedQuery,
        plain));
}

TEST_F(DeviceLinkStatesTest, AReturnIsTakenOnlyWithALiveStateMintedForItsRequestAndOnlyOnce) {
    const auto first = *states.mint(sample());
    const auto second = *states.mint(otherRequest());
    EXPECT_EQ(states.liveCount(), 2u);

    struct Step {
        const char* what;
        DeviceLinkReturn::Accepted value;
        Verdict verdict;
    };
    // The rows run in order against one object, and each relies on what the earlier ones used up.
    // The first two tries leave the first state live, its real return then takes it, and a repeat
    // reads as used rather than unknown. The mismatched try spends the second state, which leaves
    // none live.
    const Step steps[] = {
        {"no state", {sample().requestID, kProof, std::nullopt}, Verdict::missing},
        {"a state never minted", withState(first, kForeignState), Verdict::unknown},
        {"the first, minted and unused", returnOf(first), Verdict::accepted},
        {"the first again", returnOf(first), Verdict::used},
        {"the second's state on the first's request", withState(first, stateOf(second)),
         Verdict::unknown},
        // Tried once against the wrong request, the second's state is spent.
        {"the second, after that", returnOf(second), Verdict::unknown},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(states.take(step.value), step.verdict) << step.what;
    }
    EXPECT_EQ(states.liveCount(), 0u);
}

TEST_F(DeviceLinkStatesTest, StatesLapseAfterTheirLifetimeWhenRetiredAndBeyondTheLastFew) {
    const auto lapsing = *states.mint(sample());
    clock->advance(DeviceLinkStates::lifetime - std::chrono::seconds(1));
    const auto young = *states.mint(sample());
    clock->advance(std::chrono::seconds(1));
    // The first state is now exactly one lifetime old and already gone, so the limit itself counts
    // as lapsed. The second is one second old and stays.
    EXPECT_EQ(states.liveCount(), 1u);
    EXPECT_EQ(states.take(returnOf(lapsing)), Verdict::unknown);
    EXPECT_EQ(states.take(returnOf(young)), Verdict::accepted);

    const auto retired = *states.mint(sample());
    states.retireAll();
    // A retired state reads as unknown, like one that lapsed; the used verdict is for a state that
    // was taken.
    EXPECT_EQ(states.take(returnOf(retired)), Verdict::unknown);

    std::vector<AccountLinkChallenge> shown;
    // No state is live at this point, so minting one more than the limit pushes out exactly the
    // oldest, shown[0], and the others must all still be accepted.
    for (std::size_t i = 0; i < DeviceLinkStates::maximumLive + 1; ++i) {
        shown.push_back(*states.mint(sample()));
    }
    EXPECT_EQ(states.liveCount(), DeviceLinkStates::maximumLive);
    EXPECT_EQ(states.take(returnOf(shown.front())), Verdict::unknown);
    for (std::size_t i = 1; i < shown.size(); ++i) {
        EXPECT_EQ(states.take(returnOf(shown[i])), Verdict::accepted) << i;
    }
}

TEST_F(DeviceLinkStatesTest, OnlyTheHolderOfTheStateAnswersAChallengeAsItsOwnProcess) {
    const auto shown = *states.mint(sample());
    const auto other = *states.mint(otherRequest());
    const std::string state = stateOf(shown);
    const std::string challenge = *DeviceLinkStates::freshChallenge();
    ASSERT_TRUE(DeviceLinkStates::isChallenge(challenge));
    const std::int64_t window = 4242;
    // An answer depends on the state, the challenge and the window number together. The first
    // three misses below each change one of these and keep the other two.
    const std::string expected = DeviceLinkStates::answer(state, challenge, window);
    EXPECT_EQ(expected.size(), DeviceLinkStates::answerLength);

    const std::string line = states.answers(challenge, window);
    EXPECT_LE(line.size(), DeviceLinkStates::maximumAnswersLength);
    EXPECT_TRUE(DeviceLinkStates::holds(line, expected));
    // One line answers for both live states, so the asker can look for the one it expects without
    // saying which state it means.
    EXPECT_TRUE(DeviceLinkStates::holds(line, DeviceLinkStates::answer(stateOf(other), challenge, window)));
    struct Miss {
        const char* what;
        std::string line;
    };
    // The last row does contain the right answer after a space, and still fails because the line
    // is longer than maximumAnswersLength.
    const Miss misses[] = {
        // The real window's answers relayed by a listener of another process.
        {"relayed", states.answers(challenge, window + 1)},
        {"another challenge", states.answers(*DeviceLinkStates::freshChallenge(), window)},
        {"a state the listener made up",
         DeviceLinkStates::answer(kForeignState, challenge, window)},
        {"nothing", ""},
        {"an old window's acknowledgement", "1"},
        {"the state itself", state},
        {"the answer cut short", expected.substr(1)},
        {"the answer padded past the bound",
         std::string(DeviceLinkStates::maximumAnswersLength, 'a') + " " + expected},
    };
    for (const Miss& miss : misses) {
        EXPECT_FALSE(DeviceLinkStates::holds(miss.line, expected)) << miss.what;
    }

    // A challenge of any other form is not answered; a taken state answers no more.
    for (const std::string& bad : {challenge.substr(1), challenge + "A", challenge.substr(1) + "+",
                                   std::string()}) {
        // The forms are one character short, one too long, the right length with a "+" in it, and
        // empty. Each gets an empty line rather than an exception.
        EXPECT_EQ(states.answers(bad, window), "") << bad;
    }
    ASSERT_EQ(states.take(returnOf(shown)), Verdict::accepted);
    // The other request's state is still live, so this line may still hold its answer; only the
    // taken state's answer must be gone. The line has to be empty only after retireAll.
    EXPECT_FALSE(DeviceLinkStates::holds(states.answers(challenge, window), expected));
    states.retireAll();
    EXPECT_EQ(states.answers(challenge, window), "");
}

}  // namespace device_link_states_tests
}  // namespace quorvane
