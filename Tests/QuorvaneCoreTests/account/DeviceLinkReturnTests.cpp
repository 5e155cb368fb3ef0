#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include "QuorvaneCore/account/DeviceLinkReturn.hpp"

namespace quorvane {
namespace device_link_return_tests {

using Refusal = DeviceLinkReturn::Refusal;

const std::string kID = "6f9619ff-8b86-4011-b42d-00c04fc964ff";
const std::string kOtherID = "0e7a3a56-1b2c-4d5e-8f90-a1b2c3d4e5f6";
const std::string kReturn = "quorvane://link/" + kID;
// 43 and 128 characters of the base64url alphabet.
const std::string kShortestProof = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCdE";
const std::string kLongestProof = std::string(120, 'a') + "Z9-_Z9-_";

std::string describe(const DeviceLinkReturn::Resolution& resolution) {
    if (const auto* refusal = std::get_if<Refusal>(&resolution)) {
        return rawValue(*refusal);
    }
    const auto& accepted = std::get<DeviceLinkReturn::Accepted>(resolution);
    return "accepted " + accepted.authorizationID + " proof " + accepted.proof.value_or("none");
}

TEST(DeviceLinkReturnTests, CanonicalIdentifiers) {
    struct Case {
        std::string text;
        bool canonical;
    };
    const Case cases[] = {
        {kID, true},
        {"00000000-0000-0000-0000-000000000000", true},
        {"6F9619FF-8B86-4011-B42D-00C04FC964FF", false},
        {"6f9619ff-8b86-4011-b42d-00c04fc964fF", false},
        {"{6f9619ff-8b86-4011-b42d-00c04fc964ff}", false},
        {"6f9619ff8b864011b42d00c04fc964ff", false},
        {"6f9619ff-8b86-4011-b42d-00c04fc964f", false},
        {"6f9619ff-8b86-4011-b42d-00c04fc964ff0", false},
        {"6f9619ff-8b86-4011-b42d-00c04fc964ff-", false},
        {"6f9619f-f8b86-4011-b42d-00c04fc964ff", false},
        {"6f9619ff-8b86-4011-b42d--0c04fc964ff", false},
        {"6f9619ff-8b86-4011-b42g-00c04fc964ff", false},
        // A full-width digit is not an ASCII digit.
        {"6f9619ff-8b86-4011-b42d-00c04fc964\xEF\xBC\x91", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceLinkReturn::isCanonicalUUID(c.text), c.canonical) << c.text;
    }
}

TEST(DeviceLinkReturnTests, RecognisesOnlyTheReturnForm) {
    struct Case {
        std::string url;
        std::optional<std::string> proof;  // when accepted
        bool accepted;
    };
    const Case cases[] = {
        {kReturn, std::nullopt, true},
        {kReturn + "?proof=" + kShortestProof, kShortestProof, true},
        {kReturn + "?proof=" + kLongestProof, kLongestProof, true},
        {"QUORVANE://LINK/" + kID, std::nullopt, true},
        {"Quorvane://Link/" + kID + "?proof=" + kShortestProof, kShortestProof, true},
        // The identifier must be canonical, so upper case is refused.
        {"quorvane://link/6F9619FF-8B86-4011-B42D-00C04FC964FF", std::nullopt, false},
        {kReturn + "?proof=" + kShortestProof.substr(1), std::nullopt, false},
        {kReturn + "?proof=" + kLongestProof + "a", std::nullopt, false},
        {kReturn + "?proof=" + kShortestProof.substr(1) + "+", std::nullopt, false},
        {kReturn + "?proof=" + kShortestProof.substr(1) + "/", std::nullopt, false},
        {kReturn + "?proof=" + kShortestProof.substr(1) + "=", std::nullopt, false},
        {kReturn + "?proof=" + kShortestProof.substr(3) + "%41", std::nullopt, false},
        {kReturn + "?", std::nullopt, false},
        {kReturn + "?proof=", std::nullopt, false},
        {kReturn + "?proof=" + kShortestProof + "&next=x", std::nullopt, false},
        {kReturn + "?other=1&proof=" + kShortestProof, std::nullopt, false},
        {kReturn + "?Proof=" + kShortestProof, std::nullopt, false},
        {"quorvane://link:443/" + kID, std::nullopt, false},
        {"quorvane://link:/" + kID, std::nullopt, false},
        {"quorvane://owner@link/" + kID, std::nullopt, false},
        {"quorvane://owner:secret@link/" + kID, std::nullopt, false},
        {kReturn + "#", std::nullopt, false},
        {kReturn + "#part", std::nullopt, false},
        {kReturn + "/", std::nullopt, false},
        {kReturn + "/more", std::nullopt, false},
        {"quorvane://link//" + kID, std::nullopt, false},
        {"quorvane://link/" + kID.substr(0, 8) + "%2D" + kID.substr(9), std::nullopt, false},
        {"quorvane://link", std::nullopt, false},
        {"quorvane://link/", std::nullopt, false},
        {"quorvane://link?proof=" + kShortestProof, std::nullopt, false},
        {"quorvane://connect/" + kID, std::nullopt, false},
        {"quorvane://links/" + kID, std::nullopt, false},
        {"quorvane:/link/" + kID, std::nullopt, false},
        {"quorvane:link/" + kID, std::nullopt, false},
        {"quorvanes://link/" + kID, std::nullopt, false},
        {"https://link/" + kID, std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto accepted = DeviceLinkReturn::accepted(c.url);
        ASSERT_EQ(accepted.has_value(), c.accepted) << c.url;
        EXPECT_EQ(DeviceLinkReturn::authorizationID(c.url).has_value(), c.accepted) << c.url;
        if (accepted) {
            EXPECT_EQ(accepted->authorizationID, kID) << c.url;
            EXPECT_EQ(accepted->proof, c.proof) << c.url;
        }
    }
}

// The window's own state rides beside the service's proof, in either order, each once.
TEST(DeviceLinkReturnTests, ReadsTheWindowsStateBesideTheProof) {
    const std::string state = "StAtE-of-this-window_0123456789abcdefghijkl";
    ASSERT_EQ(state.size(), 43u);
    const std::string proof = kShortestProof;
    struct Case {
        std::string url;
        std::optional<std::string> proof;
        std::optional<std::string> state;
        bool accepted;
    };
    const Case cases[] = {
        {kReturn + "?state=" + state, std::nullopt, state, true},
        {kReturn + "?state=" + state + "&proof=" + proof, proof, state, true},
        {kReturn + "?proof=" + proof + "&state=" + state, proof, state, true},
        {kReturn + "?state=" + kLongestProof, std::nullopt, kLongestProof, true},
        // Each at most once, nothing else, nothing empty.
        {kReturn + "?state=" + state + "&state=" + state, std::nullopt, std::nullopt, false},
        {kReturn + "?proof=" + proof + "&proof=" + proof, std::nullopt, std::nullopt, false},
        {kReturn + "?state=" + state + "&proof=" + proof + "&state=" + state, std::nullopt,
         std::nullopt, false},
        {kReturn + "?state=" + state + "&", std::nullopt, std::nullopt, false},
        {kReturn + "?&state=" + state, std::nullopt, std::nullopt, false},
        {kReturn + "?state=" + state + "&other=1", std::nullopt, std::nullopt, false},
        {kReturn + "?State=" + state, std::nullopt, std::nullopt, false},
        {kReturn + "?state=" + state.substr(1), std::nullopt, std::nullopt, false},
        {kReturn + "?state=" + kLongestProof + "a", std::nullopt, std::nullopt, false},
        {kReturn + "?state=" + state.substr(1) + "=", std::nullopt, std::nullopt, false},
        // A proof appended with a second "?" is not read as a proof.
        {kReturn + "?state=" + state + "?proof=" + proof, std::nullopt, std::nullopt, false},
        {kReturn + "?state=" + state + "#", std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto accepted = DeviceLinkReturn::accepted(c.url);
        ASSERT_EQ(accepted.has_value(), c.accepted) << c.url;
        if (accepted) {
            EXPECT_EQ(accepted->authorizationID, kID) << c.url;
            EXPECT_EQ(accepted->proof, c.proof) << c.url;
            EXPECT_EQ(accepted->state, c.state) << c.url;
        }
    }

    // The address the window gives the service, and only of a state of that form.
    EXPECT_EQ(DeviceLinkReturn::url(kID, state), kReturn + "?state=" + state);
    EXPECT_EQ(*DeviceLinkReturn::accepted(*DeviceLinkReturn::url(kID, state)),
              (DeviceLinkReturn::Accepted{kID, std::nullopt, state}));
    for (const std::string& refused :
         {state.substr(1), state + "&proof=" + proof, state + "#", std::string()}) {
        EXPECT_FALSE(DeviceLinkReturn::url(kID, refused)) << refused;
    }
    EXPECT_FALSE(DeviceLinkReturn::url("6F9619FF-8B86-4011-B42D-00C04FC964FF", state));
    // The plain address still carries neither.
    EXPECT_EQ(DeviceLinkReturn::url(kID), kReturn);
}

TEST(DeviceLinkReturnTests, BuildsTheReturnOfACanonicalIdentifierOnly) {
    auto url = DeviceLinkReturn::url(kID);
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, kReturn);
    auto readBack = DeviceLinkReturn::accepted(*url);
    ASSERT_TRUE(readBack);
    EXPECT_EQ(*readBack, (DeviceLinkReturn::Accepted{kID, std::nullopt, std::nullopt}));

    for (std::string id : {std::string("6F9619FF-8B86-4011-B42D-00C04FC964FF"),
                           kID + "?proof=" + kShortestProof, kID + "/x", std::string()}) {
        EXPECT_FALSE(DeviceLinkReturn::url(id)) << id;
    }
}

TEST(DeviceLinkReturnTests, ResolvesAgainstThePendingLink) {
    const std::string withProof = kReturn + "?proof=" + kShortestProof;
    struct Case {
        std::string url;
        std::optional<std::string> pending;
        std::string expected;
    };
    const Case cases[] = {
        {kReturn, kID, "accepted " + kID + " proof none"},
        {withProof, kID, "accepted " + kID + " proof " + kShortestProof},
        {kReturn, std::nullopt, "noPendingLink"},
        {"quorvane://link/oops", std::nullopt, "malformed"},
        {"quorvane://link/oops", kID, "malformed"},
        {kReturn, kOtherID, "unknownAuthorization"},
        // The pending identifier is compared as text, case included.
        {kReturn, "6F9619FF-8B86-4011-B42D-00C04FC964FF", "unknownAuthorization"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(DeviceLinkReturn::resolve(c.url, c.pending)), c.expected)
            << c.url << " pending " << c.pending.value_or("none");
    }
}

TEST(DeviceLinkReturnTests, RefusalRawValues) {
    for (auto refusal : DeviceLinkReturn::allRefusals) {
        EXPECT_EQ(deviceLinkRefusalFromRawValue(rawValue(refusal)), refusal);
    }
    EXPECT_EQ(rawValue(Refusal::unknownAuthorization), "unknownAuthorization");
    EXPECT_FALSE(deviceLinkRefusalFromRawValue("Malformed"));
    EXPECT_FALSE(deviceLinkRefusalFromRawValue(""));
}

TEST(SignInPhaseTests, OnlySignedInShowsTheWorkspace) {
    const Date expiry = Date{} + std::chrono::seconds(1'800'000'000);
    const SignInPhase phases[] = {
        SignInPhase::waitingForBrowser("Studio", expiry),
        SignInPhase::refused("No."),
        SignInPhase::rateLimited(30.0),
        SignInPhase::checking(),
        SignInPhase::signedOut(),
        SignInPhase::expired(),
        SignInPhase::offline(),
        SignInPhase::signedIn(),
    };
    for (const auto& phase : phases) {
        EXPECT_EQ(phase.showsWorkspace(), phase == SignInPhase::signedIn())
            << "case " << phase.state.index();
    }
}

TEST(SignInPhaseTests, EqualityComparesEveryAssociatedValue) {
    const Date expiry = Date{} + std::chrono::seconds(1'800'000'000);
    EXPECT_EQ(SignInPhase::waitingForBrowser("Studio", expiry),
              SignInPhase::waitingForBrowser("Studio", expiry));
    EXPECT_NE(SignInPhase::waitingForBrowser("Studio", expiry),
              SignInPhase::waitingForBrowser("Studio", expiry + std::chrono::seconds(1)));
    EXPECT_NE(SignInPhase::waitingForBrowser("Studio", expiry),
              SignInPhase::waitingForBrowser("Desk", expiry));
    EXPECT_EQ(SignInPhase::rateLimited(std::nullopt), SignInPhase::rateLimited(std::nullopt));
    EXPECT_NE(SignInPhase::rateLimited(std::nullopt), SignInPhase::rateLimited(0.0));
    EXPECT_NE(SignInPhase::refused("A."), SignInPhase::refused("B."));
    EXPECT_NE(SignInPhase::expired(), SignInPhase::offline());
}

}  // namespace device_link_return_tests
}  // namespace quorvane
