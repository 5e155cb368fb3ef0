/*
 * Hands hand-written JSON replies to TokenExchangeReader and checks either the token it extracts
 * or that it refuses the whole reply with one fixed error. Most replies come from a helper that
 * wraps a token in a valid body and appends extra raw members, so each case differs from a good
 * reply in one respect. The specs passed along state what the reader must hold the reply to: token
 * type, alphabet and requested scopes. The last tests cover the byte search, the mapping of errors
 * to outcomes, and comparing and hashing specs.
 */
#include "QuorvaneCore/exchange/TokenExchangeReader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"

namespace quorvane {
namespace token_exchange_reader_tests {

using platform::ByteView;

// A Google-shaped access token of 40 bytes and a JWT-shaped one of 80.
const std::string googleToken = "ya29.a0AfB_byC-1234567890abcdefghijklmnop";
// The parts are 21 bytes with the first dot, 52, a dot and 6, which add up to 80 and so clear the
// 64-byte minimum for this alphabet.
const std::string jwtToken =
    std::string("eyJhbGciOiJSUzI1NiJ9.") + std::string(52, 'x') + "." + std::string(6, 'y');

// The two scopes matter to the scope tests: a reply may grant these and no others.
TokenExchangeSpec googleSpec() {
    return {"Bearer",
            TokenExchangeAlphabet::googleAccessToken(),
            {"https://www.googleapis.com/auth/cloud-platform", "openid"}};
}

TokenExchangeSpec jwtSpec() {
    return {"Bearer", TokenExchangeAlphabet::jsonWebToken(), {}};
}

// Both arguments are pasted in without escaping. That lets a test place a backslash inside the
// token, or pass several members, duplicates or broken JSON as the extra text.
std::string reply(const std::string& token, const std::string& extra = "") {
    std::string text =
        "{\"access_token\":\"" + token + "\",\"token_type\":\"Bearer\",\"expires_in\":3599";
    if (!extra.empty()) {
        text += "," + extra;
    }
    return text + "}";
}

ExchangedToken read(const std::string& text, const TokenExchangeSpec& spec = googleSpec()) {
    return TokenExchangeReader::read(platform::asBytes(text), spec);
}

// The comparison is made twice on purpose of use: the expectation prints the error that was
// received, and the returned value lets the caller attach its own label.
bool refused(const std::string& text, const TokenExchangeSpec& spec = googleSpec()) {
    const QuorvaneError error = testing::errorOf([&] { read(text, spec); });
    // Every refusal is the one fixed error: nothing of the reply travels with it.
    EXPECT_EQ(error, QuorvaneError::providerResultInvalid());
    return error == QuorvaneError::providerResultInvalid();
}

std::string textOf(const VaultSecret& secret) {
    return secret.withBytes([](ByteView bytes) { return platform::toString(bytes); });
}

TEST(TokenExchangeReaderTest, readsTheTokenAndTheMembersAroundIt) {
    const std::string text =
        "{\n  \"access_token\" : \"" + googleToken +
        "\",\n  \"token_type\": \"bearer\",\n"
        "  \"expires_in\": 3599,\n  \"ext_expires_in\": 7200,\n"
        "  \"scope\": \"openid  https://www.googleapis.com/auth/cloud-platform \",\n"
        "  \"id_token\": \"" +
        jwtToken + "\"\n}";
    const std::string before = text;
    ExchangedToken token = read(text);
    // The lookup must cope with spaces around the colon and line breaks between members, as this
    // reply has both.
    EXPECT_EQ(textOf(token.token), googleToken);
    // The spec's spelling, whatever case the reply used.
    EXPECT_EQ(token.tokenType, "Bearer");
    EXPECT_EQ(token.expiresIn, 3599);
    EXPECT_EQ(token.extendedExpiresIn, 7200);
    // The scope text has two spaces between its entries and one at the end; empty pieces must not
    // turn up as scopes.
    EXPECT_EQ(token.grantedScopes,
              (std::set<std::string>{"openid", "https://www.googleapis.com/auth/cloud-platform"}));
    ASSERT_TRUE(token.idToken.has_value());
    EXPECT_EQ(textOf(*token.idToken), jwtToken);
    EXPECT_EQ(text, before) << "the caller's bytes are left as they were";

    ExchangedToken plain = read(reply(googleToken));
    // Optional members that are absent read as no value or an empty set, not as an error.
    EXPECT_EQ(plain.extendedExpiresIn, std::nullopt);
    EXPECT_TRUE(plain.grantedScopes.empty());
    EXPECT_FALSE(plain.idToken.has_value());
}

TEST(TokenExchangeReaderTest, replySizeIsBounded) {
    std::string exact = reply(googleToken);
    // Trailing spaces are valid JSON whitespace, so the padded reply differs from a good one only
    // in size. Exactly the maximum is read, and one more space is refused.
    exact.append(TokenExchangeReader::maximumBodyBytes - exact.size(), ' ');
    EXPECT_EQ(textOf(read(exact).token), googleToken);
    EXPECT_TRUE(refused(exact + " "));
    EXPECT_TRUE(refused(""));
}

TEST(TokenExchangeReaderTest, tokenMustFitTheRoutesAlphabet) {
    struct Case {
        std::string label;
        std::string token;
        TokenExchangeSpec spec;
        bool accepted;
    };
    // Length and alphabet are tested separately: the JWT rows step across 64 and 8192 bytes using
    // an allowed letter, then swap one byte for a solidus at a valid length. The escaped solidus
    // is refused although JSON decodes it to the same text as the accepted row, so a token must be
    // written without escapes.
    const std::vector<Case> cases = {
        {"jwt of 63 bytes", std::string(63, 'a'), jwtSpec(), false},
        {"jwt of 64 bytes", std::string(64, 'a'), jwtSpec(), true},
        {"jwt of 8192 bytes", std::string(8192, 'a'), jwtSpec(), true},
        {"jwt of 8193 bytes", std::string(8193, 'a'), jwtSpec(), false},
        {"jwt with a solidus", std::string(63, 'a') + "/", jwtSpec(), false},
        {"google with a solidus", "1//0" + std::string(40, 'b'), googleSpec(), true},
        {"google of 31 bytes", std::string(31, 'b'), googleSpec(), false},
        {"google of 2049 bytes", std::string(2049, 'b'), googleSpec(), false},
        {"an escaped solidus", "1\\/0" + std::string(40, 'b'), googleSpec(), false},
        {"a space inside", std::string(20, 'b') + " " + std::string(20, 'b'), googleSpec(), false},
    };
    for (const auto& item : cases) {
        if (item.accepted) {
            EXPECT_EQ(textOf(read(reply(item.token), item.spec).token), item.token) << item.label;
        } else {
            EXPECT_TRUE(refused(reply(item.token), item.spec)) << item.label;
        }
    }
    const TokenExchangeAlphabet github = TokenExchangeAlphabet::githubUserToken();
    // The prefix and 28 letters make 32 bytes. The next line changes only the underscore to a
    // hyphen, so its refusal comes from the alphabet and not from the length.
    EXPECT_TRUE(github.admits(platform::asBytes("ghu_" + std::string(28, 'Z'))));
    EXPECT_FALSE(github.admits(platform::asBytes("ghu-" + std::string(28, 'Z'))));
    EXPECT_FALSE(github.admits(platform::asBytes(std::string(513, 'Z'))));
    // The last two values are the minimum and maximum length. Empty input has no byte to reject,
    // so the minimum alone decides: 0 admits it and 1 does not.
    EXPECT_TRUE((TokenExchangeAlphabet{"empty", {}, 0, 0}.admits({})));
    EXPECT_FALSE((TokenExchangeAlphabet{"one", {}, 1, 4}.admits({})));
}

TEST(TokenExchangeReaderTest, tokenMemberMustBeOnePlainTopLevelString) {
    struct Case {
        std::string label;
        std::string text;
    };
    // The quoted name may occur only once in the raw bytes, wherever it stands. In the error
    // description that ends with it, the escaped quotation mark and the closing one enclose the
    // name, so the bytes hold the quoted name a second time and the reply is refused. Refusing
    // such a harmless mention is the price of never picking the wrong occurrence.
    const std::vector<Case> refusals = {
        {"no access_token", "{\"token_type\":\"Bearer\",\"expires_in\":3599}"},
        {"a duplicate member", reply(googleToken, "\"access_token\":\"" + googleToken + "\"")},
        {"the quoted name as another string", reply(googleToken, "\"hint\":\"access_token\"")},
        {"the quoted name ending an error description",
         reply(googleToken, "\"error_description\":\"missing \\\"access_token\"")},
        {"only in a nested object", "{\"data\":{\"access_token\":\"" + googleToken +
                                        "\"},\"token_type\":\"Bearer\",\"expires_in\":3599}"},
        {"a number", "{\"access_token\":12345,\"token_type\":\"Bearer\",\"expires_in\":3599}"},
        {"null", "{\"access_token\":null,\"token_type\":\"Bearer\",\"expires_in\":3599}"},
        {"another byte before the colon", "{\"access_token\" x: \"" + googleToken +
                                              "\",\"token_type\":\"Bearer\",\"expires_in\":1}"},
        {"unterminated", "{\"access_token\":\"" + googleToken},
        {"the opening quote at the end", "{\"access_token\":\""},
        {"an array at the top", "[" + reply(googleToken) + "]"},
        {"not JSON after the token", reply(googleToken) + ","},
        // The parser keeps the last of two members with one name; an escaped name is the
        // same name to it but not to the byte scan, which must not be fooled into binding
        // the lifted token to a placeholder of another length.
        {"an escaped second name",
         reply(googleToken, "\"access\\u005ftoken\":\"" + std::string(8, '#') + "\"")},
    };
    for (const auto& item : refusals) {
        EXPECT_TRUE(refused(item.text)) << item.label;
    }
    // A mention whose closing quotation mark is escaped is not the quoted name.
    EXPECT_EQ(
        textOf(read(reply(googleToken, "\"error_description\":\"no \\\"access_token\\\" here\""))
                   .token),
        googleToken);
    // Uses all four JSON whitespace characters between the name, the colon and the value; a scan
    // that skipped only spaces would fail here.
    const std::string spaced = "{\"access_token\" \t\r\n:\n\t \"" + googleToken +
                               "\",\"token_type\":\"Bearer\",\"expires_in\":3599}";
    EXPECT_EQ(textOf(read(spaced).token), googleToken);
}

TEST(TokenExchangeReaderTest, idTokenIsOptionalButMustBeJWTShaped) {
    EXPECT_FALSE(read(reply(googleToken)).idToken.has_value());
    EXPECT_TRUE(refused(reply(googleToken, "\"id_token\":\"not-a-jwt\"")));
    // A null is not treated as an absent member; it refuses the reply.
    EXPECT_TRUE(refused(reply(googleToken, "\"id_token\":null")));
    // Two copies are refused even though their values are equal, as with the access token.
    EXPECT_TRUE(refused(
        reply(googleToken, "\"id_token\":\"" + jwtToken + "\",\"id_token\":\"" + jwtToken + "\"")));
}

TEST(TokenExchangeReaderTest, tokenTypeMatchesIgnoringCase) {
    // The argument brings its own leading comma, so an empty string leaves the member out
    // altogether and the JSON stays valid.
    auto withType = [](const std::string& member) {
        return "{\"access_token\":\"" + googleToken + "\"" + member + ",\"expires_in\":3599}";
    };
    EXPECT_EQ(read(withType(",\"token_type\":\"bearer\"")).tokenType, "Bearer");
    EXPECT_EQ(read(withType(",\"token_type\":\"BEARER\"")).tokenType, "Bearer");
    EXPECT_TRUE(refused(withType("")));
    EXPECT_TRUE(refused(withType(",\"token_type\":\"mac\"")));
    EXPECT_TRUE(refused(withType(",\"token_type\":null")));
}

TEST(TokenExchangeReaderTest, lifetimesAreWholeSecondsUpToADay) {
    auto withLifetime = [](const std::string& value) {
        // The value goes in unquoted, so a case can supply a number, a string, null or a boolean.
        return "{\"access_token\":\"" + googleToken +
               "\",\"token_type\":\"Bearer\",\"expires_in\":" + value + "}";
    };
    struct Case {
        std::string value;
        std::optional<std::int64_t> accepted;
    };
    // A day is 24 × 3600 = 86400 s, so 86401 is the first value past the limit. The value 3600.0
    // is refused although it is whole, because it is written as a fraction. The largest unsigned
    // 64-bit number does not fit the signed result and would become -1 if it were simply
    // converted.
    const std::vector<Case> cases = {
        {"1", 1},
        {"86400", 86400},
        {"0", std::nullopt},
        {"86401", std::nullopt},
        {"-5", std::nullopt},
        {"3599.5", std::nullopt},
        {"3600.0", std::nullopt},
        {"\"3600\"", std::nullopt},
        {"null", std::nullopt},
        {"true", std::nullopt},
        {"18446744073709551615", std::nullopt},
    };
    for (const auto& item : cases) {
        if (item.accepted) {
            EXPECT_EQ(read(withLifetime(item.value)).expiresIn, *item.accepted) << item.value;
            // The same bounds hold for the extended lifetime when it is present.
            EXPECT_EQ(
                read(reply(googleToken, "\"ext_expires_in\":" + item.value)).extendedExpiresIn,
                item.accepted)
                << item.value;
        } else {
            EXPECT_TRUE(refused(withLifetime(item.value))) << item.value;
            EXPECT_TRUE(refused(reply(googleToken, "\"ext_expires_in\":" + item.value)))
                << item.value;
        }
    }
    // Unlike the extended lifetime, this member is required.
    EXPECT_TRUE(refused("{\"access_token\":\"" + googleToken + "\",\"token_type\":\"Bearer\"}"));
}

TEST(TokenExchangeReaderTest, grantedScopesMustHaveBeenRequested) {
    const std::string cloud = "https://www.googleapis.com/auth/cloud-platform";
    // An empty scope string is valid and grants nothing, whereas null or an array is refused
    // below.
    EXPECT_TRUE(read(reply(googleToken, "\"scope\":\"\"")).grantedScopes.empty());
    EXPECT_EQ(read(reply(googleToken, "\"scope\":\"openid     " + cloud + "\"")).grantedScopes,
              (std::set<std::string>{"openid", cloud}));
    // One scope that was not requested refuses the whole reply; it is not just filtered out of the
    // result.
    EXPECT_TRUE(refused(reply(googleToken, "\"scope\":\"openid email\"")));
    EXPECT_TRUE(refused(reply(googleToken, "\"scope\":[\"openid\"]")));
    EXPECT_TRUE(refused(reply(googleToken, "\"scope\":null")));

    // 512 bytes of spaces around one requested scope are read; 513 are refused.
    const std::string padded = "openid" + std::string(512 - 6, ' ');
    // The name takes 6 bytes and the padding 506, which makes 512. The extra space in the last
    // check adds no scope, so only the length can cause that refusal.
    EXPECT_EQ(read(reply(googleToken, "\"scope\":\"" + padded + "\"")).grantedScopes,
              (std::set<std::string>{"openid"}));
    EXPECT_TRUE(refused(reply(googleToken, "\"scope\":\"" + padded + " \"")));
}

TEST(TokenExchangeReaderTest, aRefreshTokenInTheReplyDoesNotDisturbTheRead) {
    const std::string text = reply(googleToken,
                                   "\"refresh_token\":\"1//0refresh-value\","
                                   "\"refresh_token_expires_in\":15897600");
    // The refresh members are passed over: they neither cause a refusal nor affect which token is
    // returned.
    EXPECT_EQ(textOf(read(text).token), googleToken);
}

TEST(TokenExchangeReaderTest, nestingBeyondTheParsersLimitIsRefusedNotFollowed) {
    // Deeply nested members beside the token, inside the size bound, are refused by the
    // parser's nesting limit rather than walked.
    const std::string nested = std::string(20000, '[') + std::string(20000, ']');
    EXPECT_TRUE(refused(reply(googleToken, "\"x\":" + nested)));
    // Builds 600 nested objects, since the limit must hold for objects as well as for arrays.
    const std::string objects = [] {
        std::string text;
        for (int level = 0; level < 600; ++level) {
            text += "{\"a\":";
        }
        return text + "1" + std::string(600, '}');
    }();
    EXPECT_TRUE(refused(reply(googleToken, "\"x\":" + objects)));
    // Sixteen levels are still read, so moderate nesting in a member the reader does not need is
    // no reason to refuse.
    const std::string shallow = std::string(16, '[') + std::string(16, ']');
    EXPECT_EQ(textOf(read(reply(googleToken, "\"x\":" + shallow)).token), googleToken);
}

TEST(TokenExchangeReaderTest, occurrencesDoNotOverlap) {
    auto offsets = [](std::string_view pattern, std::string_view bytes) {
        return TokenExchangeReader::occurrences(platform::asBytes(pattern),
                                                platform::asBytes(bytes));
    };
    // After a match the search resumes behind it: in "aaaa" the match at 0 leads on to offset 2,
    // and offset 1 is not reported. In "aaa" one byte remains after the first match, too few for
    // another.
    EXPECT_EQ(offsets("aa", "aaaa"), (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(offsets("aa", "aaa"), (std::vector<std::size_t>{0}));
    EXPECT_EQ(offsets("ab", "xabyab"), (std::vector<std::size_t>{1, 4}));
    // An empty pattern matches nothing; otherwise it would fit at every offset and never move the
    // search forward.
    EXPECT_TRUE(offsets("", "aaaa").empty());
    EXPECT_TRUE(offsets("aaaaa", "aaaa").empty());
    // A pattern as long as the bytes can still match once, at offset 0, which guards the end of
    // the search range.
    EXPECT_EQ(offsets("aaaa", "aaaa"), (std::vector<std::size_t>{0}));
}

TEST(TokenExchangeReaderTest, onlyAnUnknownResultLeavesTheExchangeUnknown) {
    using Outcome = TokenExchangeReader::ExchangeOutcome;
    EXPECT_EQ(TokenExchangeReader::outcome(QuorvaneError::resultUnknown()), Outcome::unknown);
    // Even a transport error counts as refused here; a new error kind that should leave the
    // exchange open needs its own case in the mapping.
    for (const QuorvaneError& error :
         {QuorvaneError::providerResultInvalid(), QuorvaneError::upstreamUnavailable(),
          QuorvaneError::authenticationFailed(), QuorvaneError::transport("x")}) {
        EXPECT_EQ(TokenExchangeReader::outcome(error), Outcome::refused) << error.what();
    }
}

TEST(TokenExchangeReaderTest, specsCompareAndHashByValue) {
    EXPECT_EQ(googleSpec(), googleSpec());
    // Equal specs must hash equally, or a hashed container would fail to find an entry under an
    // equal key.
    EXPECT_EQ(std::hash<TokenExchangeSpec>{}(googleSpec()),
              std::hash<TokenExchangeSpec>{}(googleSpec()));
    TokenExchangeSpec other = googleSpec();
    // One more requested scope makes a different spec, so anything keyed by spec keeps the two
    // requests apart.
    other.requestedScopes.insert("email");
    EXPECT_NE(other, googleSpec());
    EXPECT_NE(TokenExchangeAlphabet::jsonWebToken(), TokenExchangeAlphabet::googleAccessToken());
    // The exact sizes catch a byte slipped into or lost from an alphabet, which the sample tokens
    // above might not touch.
    EXPECT_EQ(TokenExchangeAlphabet::jsonWebToken().allowed.count(), 65u);
    EXPECT_EQ(TokenExchangeAlphabet::googleAccessToken().allowed.count(), 66u);
    EXPECT_EQ(TokenExchangeAlphabet::githubUserToken().allowed.count(), 63u);
}

}  // namespace token_exchange_reader_tests
}  // namespace quorvane
