#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/provisioning/ProviderConnectCeremony.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCoreTests/provisioning/ProvisioningFixtures.hpp"
#include "Support/MemoryMappings.hpp"

namespace quorvane {
namespace provider_connect_ceremony_tests {

using Refusal = ProviderConnectReturn::Refusal;
using provisioningtest::kNow;
using std::chrono::seconds;

const UUID kRequestID = *UUID::parse("6f9619ff-8b86-4011-b42d-00c04fc964ff");
const std::string kReturn = "quorvane://connect/6f9619ff-8b86-4011-b42d-00c04fc964ff";

bool isBase64URL(std::string_view text) {
    return text.find_first_not_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
           std::string::npos;
}

ProviderConnectCeremony ceremony(Date startedAt = kNow) {
    return ProviderConnectCeremony(kRequestID, "state-value", "verifier", "nonce", Provider::github,
                                   startedAt);
}

std::string describe(const ProviderConnectReturn::Resolution& resolution) {
    if (const auto* refusal = std::get_if<Refusal>(&resolution)) {
        return rawValue(*refusal);
    }
    return "accepted " + std::get<UUID>(resolution).lowercased();
}

TEST(ProviderConnectCeremonyTests, MintedValues) {
    auto first = ProviderConnectCeremony::mint(Provider::github, kNow);
    auto second = ProviderConnectCeremony::mint(Provider::github, kNow);
    EXPECT_EQ(first.state().size(), 43u);
    EXPECT_EQ(first.nonce().size(), 43u);
    EXPECT_EQ(first.codeVerifier().size(), 64u);
    for (std::string_view text :
         {std::string_view(first.state()), std::string_view(first.nonce()), first.codeVerifier()}) {
        EXPECT_TRUE(isBase64URL(text));
    }
    EXPECT_EQ(first.provider(), Provider::github);
    EXPECT_EQ(first.startedAt(), kNow);
    EXPECT_NE(first.requestID(), second.requestID());
    EXPECT_NE(first.state(), second.state());
    EXPECT_EQ(first.codeChallenge().size(), 43u);
    EXPECT_EQ(first.stateHash().size(), 43u);
    EXPECT_EQ(first.ceremonyReturnTarget(), "quorvane://connect/" + first.requestID().lowercased());
}

// The code verifier has one owner and is never copied into another unwiped text.
static_assert(!std::is_copy_constructible_v<ProviderConnectCeremony>);
static_assert(std::is_nothrow_move_constructible_v<ProviderConnectCeremony>);

TEST(ProviderConnectCeremonyTests, TheCodeVerifierLivesInSecureMemory) {
    auto minted = ProviderConnectCeremony::mint(Provider::github, kNow);
    auto given = ceremony();
    for (const auto* attempt : {&minted, &given}) {
        const auto flags = testing::mappingFlags(attempt->codeVerifier().data());
        ASSERT_TRUE(flags);
        EXPECT_TRUE(testing::hasMappingFlag(*flags, "dd"))
            << "the verifier is not on pages excluded from core dumps: " << *flags;
    }
    EXPECT_EQ(given.codeVerifier(), "verifier");
    const std::string challenge = minted.codeChallenge();
    ProviderConnectCeremony moved = std::move(minted);
    EXPECT_TRUE(minted.codeVerifier().empty());
    EXPECT_EQ(moved.codeVerifier().size(), 64u);
    EXPECT_EQ(moved.codeChallenge(), challenge);
}

TEST(ProviderConnectCeremonyTests, RandomDrawsAndTheirFailure) {
    std::vector<std::size_t> sizes;
    auto counting = [&](std::span<std::uint8_t> out) {
        sizes.push_back(out.size());
        for (auto byte : out) {
            EXPECT_EQ(byte, 0u);  // each draw starts from a zero-filled buffer
        }
        std::fill(out.begin(), out.end(), 0xFB);
        return true;
    };
    auto minted = ProviderConnectCeremony::mint(Provider::vercel, kNow, counting);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{32, 48, 32}));
    EXPECT_EQ(minted.state(),
              ProviderConnectCeremony::base64URL(std::vector<std::uint8_t>(32, 0xFB)));

    int calls = 0;
    auto failingSecond = [&](std::span<std::uint8_t>) { return ++calls < 2; };
    try {
        ProviderConnectCeremony::mint(Provider::vercel, kNow, failingSecond);
        ADD_FAILURE() << "expected a refusal";
    } catch (const QuorvaneError& error) {
        EXPECT_EQ(error.kind(), QuorvaneError::Kind::invalidInput);
        EXPECT_EQ(error.errorDescription(),
                  "This computer could not produce the random values a connect ceremony needs.");
    }
}

TEST(ProviderConnectCeremonyTests, ChallengeMatchesTheS256Example) {
    ProviderConnectCeremony example(kRequestID, "state",
                                    "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk", "nonce",
                                    Provider::github, kNow);
    EXPECT_EQ(example.codeChallenge(), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // The state hash is the same computation over the state.
    ProviderConnectCeremony swapped(kRequestID, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk",
                                    "verifier", "nonce", Provider::github, kNow);
    EXPECT_EQ(swapped.stateHash(), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(ProviderConnectCeremonyTests, Base64URLWithoutPadding) {
    const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> cases = {
        {{}, ""},
        {{0xFB}, "-w"},
        {{0xFB, 0xFF}, "-_8"},
        {{0xFB, 0xFF, 0xBF}, "-_-_"},
        {{'f', 'o', 'o', 'b', 'a'}, "Zm9vYmE"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(ProviderConnectCeremony::base64URL(bytes), text);
    }
}

TEST(ProviderConnectCeremonyTests, StateComparison) {
    auto pending = ceremony();
    EXPECT_TRUE(pending.stateMatches("state-value"));
    for (const char* candidate : {"state-valuf", "state-valu", "state-value ", "", "STATE-VALUE"}) {
        EXPECT_FALSE(pending.stateMatches(candidate)) << candidate;
    }
    ProviderConnectCeremony empty(kRequestID, "", "v", "n", Provider::github, kNow);
    EXPECT_TRUE(empty.stateMatches(""));
    EXPECT_FALSE(empty.stateMatches("a"));
}

TEST(ProviderConnectCeremonyTests, TextFormsHideTheOneTimeValues) {
    auto minted = ProviderConnectCeremony::mint(Provider::github, kNow);
    std::ostringstream printed;
    printed << minted;
    EXPECT_EQ(printed.str(), minted.description());
    for (std::string_view secret : {std::string_view(minted.state()), minted.codeVerifier(),
                                    std::string_view(minted.nonce())}) {
        EXPECT_EQ(printed.str().find(secret), std::string::npos);
    }
    EXPECT_EQ(printed.str(), "ProviderConnectCeremony(" + minted.requestID().lowercased() +
                                 ", github, state: redacted)");
}

TEST(ProviderConnectCeremonyTests, Liveness) {
    auto pending = ceremony();
    EXPECT_TRUE(pending.isLive(kNow));
    EXPECT_TRUE(pending.isLive(kNow + seconds(599)));
    EXPECT_FALSE(pending.isLive(kNow + seconds(600)));
    EXPECT_FALSE(pending.isLive(kNow - seconds(1)));
    EXPECT_EQ(ProviderConnectCeremony::window, seconds(600));
}

TEST(ProviderConnectCeremonyTests, ReturnAddressesBuildAndReadBack) {
    EXPECT_EQ(ProviderConnectReturn::url(kRequestID), kReturn);
    EXPECT_EQ(ProviderConnectReturn::requestID(kReturn), kRequestID);
    UUID random = UUID::random();
    EXPECT_EQ(ProviderConnectReturn::requestID(*ProviderConnectReturn::url(random)), random);
    EXPECT_EQ(ProviderConnectReturn::scheme, "quorvane");
    EXPECT_EQ(ProviderConnectReturn::host, "connect");
}

TEST(ProviderConnectCeremonyTests, ReturnAddressesByTable) {
    const std::string id = "6f9619ff-8b86-4011-b42d-00c04fc964ff";
    const std::vector<std::pair<std::string, bool>> cases = {
        {"quorvane://connect/" + id, true},
        {"QUORVANE://CONNECT/" + id, true},
        {"Quorvane://Connect/" + id, true},
        {"quorvane://connect/6F9619FF-8B86-4011-B42D-00C04FC964FF", false},
        {"quorvane://connect/" + id + "/", false},
        {"quorvane://connect/" + id + "?", false},
        {"quorvane://connect/" + id + "?code=abc&state=xyz", false},
        {"quorvane://connect/" + id + "#", false},
        {"quorvane://connect/" + id + "#top", false},
        {"quorvane://connect:443/" + id, false},
        {"quorvane://connect:/" + id, false},
        {"quorvane://user@connect/" + id, false},
        {"quorvane://user:pass@connect/" + id, false},
        {"quorvane://settings/" + id, false},
        {"quorvane://connect/extra/" + id, false},
        {"quorvane://connect//" + id, false},
        {"quorvane://connect", false},
        {"quorvane://connect/", false},
        {"quorvane:/connect/" + id, false},
        {"quorvane:connect/" + id, false},
        {"https://connect/" + id, false},
        {"//connect/" + id, false},
        {"quorvane://connect/{" + id + "}", false},
        {"quorvane://connect/" + id.substr(0, 35), false},
        {"quorvane://connect/6f9619ff8b86-4011-b42d-00c04fc964ff-", false},
        {"quorvane://connect/%36f9619ff-8b86-4011-b42d-00c04fc964ff", false},
        {"quorvane://conn%65ct/" + id, false},
        {" quorvane://connect/" + id, false},
        {"", false},
    };
    for (const auto& [url, accepted] : cases) {
        EXPECT_EQ(ProviderConnectReturn::requestID(url).has_value(), accepted) << url;
    }
}

TEST(ProviderConnectCeremonyTests, ResolveRefusalOrder) {
    const std::optional<ProviderConnectCeremony> none;
    const std::optional<ProviderConnectCeremony> pending = ceremony();
    const std::string otherReturn = "quorvane://connect/" + UUID::random().lowercased();
    struct Case {
        std::string url;
        const std::optional<ProviderConnectCeremony>* pending;
        bool spent;
        Date now;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {kReturn + "?", &none, false, kNow, "malformed"},
        {kReturn + "?", &pending, true, kNow, "malformed"},
        {kReturn, &none, false, kNow, "noPendingCeremony"},
        {otherReturn, &pending, true, kNow + seconds(5000), "unmintedCeremony"},
        {kReturn, &pending, true, kNow + seconds(5000), "ceremonySpent"},
        {kReturn, &pending, true, kNow, "ceremonySpent"},
        {kReturn, &pending, false, kNow, "accepted " + kRequestID.lowercased()},
        {"QUORVANE://connect/" + kRequestID.lowercased(), &pending, false, kNow + seconds(599),
         "accepted " + kRequestID.lowercased()},
        {kReturn, &pending, false, kNow + seconds(600), "ceremonyExpired"},
        {kReturn, &pending, false, kNow - seconds(1), "ceremonyExpired"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(describe(ProviderConnectReturn::resolve(testCase.url, *testCase.pending,
                                                          testCase.spent, testCase.now)),
                  testCase.expected)
            << testCase.url;
    }
}

TEST(ProviderConnectCeremonyTests, RefusalRawValues) {
    std::vector<std::string> names;
    for (Refusal refusal : ProviderConnectReturn::allRefusals) {
        names.push_back(rawValue(refusal));
        EXPECT_EQ(providerConnectRefusalFromRawValue(rawValue(refusal)), refusal);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"malformed", "unmintedCeremony", "ceremonyExpired",
                                               "ceremonySpent", "noPendingCeremony"}));
    EXPECT_FALSE(providerConnectRefusalFromRawValue("Malformed").has_value());
}

}  // namespace provider_connect_ceremony_tests
}  // namespace quorvane
