#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/account/AccountAPITokens.hpp"
#include "QuorvaneCore/account/AccountReads.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/ISODate.hpp"

namespace quorvane {
namespace account_api_tokens_tests {

using json = nlohmann::json;
using ErrorCase = APITokenError::Case;
using Decoding = APITokenResponseDecoding;
using Validation = APITokenRequestValidation;

Date atMilliseconds(std::int64_t count) {
    return Date{} + std::chrono::milliseconds(count);
}

// The error `action` throws; a test failure when it throws none.
template <class Action>
std::optional<APITokenError> tokenErrorOf(Action action) {
    try {
        action();
    } catch (const APITokenError& error) {
        return error;
    }
    return std::nullopt;
}

platform::Bytes bodyOf(const json& value) {
    return platform::toBytes(value.dump());
}

std::string repeated(std::string_view unit, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += unit;
    }
    return text;
}

// --- Scopes, lifetimes and statuses ---------------------------------------------------

TEST(APITokenScopeTests, SortsInDeclarationOrderNotByText) {
    auto sorted =
        Validation::scopes({APITokenScope::connectionsRead, APITokenScope::devicesRevoke});
    EXPECT_EQ(sorted, (std::vector<APITokenScope>{APITokenScope::devicesRevoke,
                                                  APITokenScope::connectionsRead}));
    EXPECT_LT(APITokenScope(APITokenScope::devicesRevoke),
              APITokenScope(APITokenScope::connectionsRead));
    EXPECT_GT(APITokenScope(APITokenScope::devicesRevoke).rawValue(),
              APITokenScope(APITokenScope::connectionsRead).rawValue());
}

TEST(APITokenScopeTests, RawValuesReadExactly) {
    std::vector<std::string> texts;
    for (auto scope : APITokenScope::allCases()) {
        texts.push_back(scope.rawValue());
        EXPECT_EQ(APITokenScope::from(scope.rawValue()), scope);
        EXPECT_EQ(json(scope), json(scope.rawValue()));
        EXPECT_EQ(json(scope).get<APITokenScope>(), scope);
        EXPECT_FALSE(scope.grants().empty());
    }
    EXPECT_EQ(texts,
              (std::vector<std::string>{"account:read", "devices:read", "devices:revoke",
                                        "connections:read", "billing:read", "requests:write",
                                        "tokens:manage"}));
    EXPECT_EQ(APITokenScope(APITokenScope::billingRead).grants(),
              "GET /api/entitlement, GET /api/billing/invoices");
    EXPECT_EQ(APITokenScope(APITokenScope::tokensManage).grants(),
              "GET /api/tokens, POST /api/tokens, DELETE /api/tokens/:id");
    for (std::string text : {"Account:read", "account:read ", "account", ""}) {
        EXPECT_FALSE(APITokenScope::from(text)) << text;
    }
    EXPECT_THROW(json("tokens:Manage").get<APITokenScope>(), DecodingError);
}

TEST(APITokenExpiryTests, DaysAndRawValues) {
    const std::pair<APITokenExpiry, std::optional<std::int64_t>> cases[] = {
        {APITokenExpiry::days30, 30},
        {APITokenExpiry::days90, 90},
        {APITokenExpiry::days365, 365},
        {APITokenExpiry::never, std::nullopt},
    };
    for (const auto& [expiry, days] : cases) {
        EXPECT_EQ(expiry.days(), days);
        EXPECT_EQ(APITokenExpiry::from(expiry.rawValue()), expiry);
        EXPECT_EQ(json(expiry).get<APITokenExpiry>(), expiry);
    }
    EXPECT_EQ(json(APITokenExpiry(APITokenExpiry::never)), json(0));
    for (std::int64_t other : {1, 31, 180, -30, 366}) {
        EXPECT_FALSE(APITokenExpiry::from(other)) << other;
    }
}

TEST(APITokenStatusTests, ExactRawValues) {
    EXPECT_EQ(APITokenStatus::from("revoked"), APITokenStatus::revoked);
    EXPECT_FALSE(APITokenStatus::from("Active"));
    EXPECT_FALSE(APITokenStatus::from("ACTIVE"));
    EXPECT_EQ(json(APITokenStatus(APITokenStatus::expired)), json("expired"));
}

// --- Errors ------------------------------------------------------------------------

TEST(APITokenErrorTests, SentencesSharedWithTheAccountReads) {
    EXPECT_EQ(APITokenError(ErrorCase::tokenPredatesMfa).errorDescription(),
              "This token was created before two-factor was enabled \xE2\x80\x94 create a new "
              "one.");
    const std::pair<ErrorCase, std::string_view> shared[] = {
        {ErrorCase::tokenPredatesMfa, MfaRefusalCopy::tokenPredatesMfa},
        {ErrorCase::deviceLinkPredatesMfa, MfaRefusalCopy::deviceLinkPredatesMfa},
        {ErrorCase::scopeNotMintableFromThisMac, AccountRefusalCopy::scopeNotMintableFromThisMac},
        {ErrorCase::tokenNotIssuedByCaller, AccountRefusalCopy::tokenNotIssuedByCaller},
        {ErrorCase::accountDeletionPending, AccountRefusalCopy::accountDeletionPending},
    };
    for (const auto& [errorCase, sentence] : shared) {
        EXPECT_EQ(APITokenError(errorCase).errorDescription(), sentence);
    }
    EXPECT_EQ(APITokenError(ErrorCase::deviceSessionNotAccepted).errorDescription(),
              "This route does not accept this computer's device session yet. Manage these tokens on "
              "the web.");
    EXPECT_EQ(APITokenError(ErrorCase::valueAlreadyConsumed).errorDescription(),
              "This token's value has already been shown. It cannot be shown again.");
}

TEST(APITokenErrorTests, EqualByCaseAndRequestSentence) {
    EXPECT_EQ(APITokenError(ErrorCase::invalidResponse), APITokenError(ErrorCase::invalidResponse));
    EXPECT_NE(APITokenError(ErrorCase::invalidResponse), APITokenError(ErrorCase::invalidTokenID));
    EXPECT_EQ(APITokenError::invalidRequest("A."), APITokenError::invalidRequest("A."));
    EXPECT_NE(APITokenError::invalidRequest("A."), APITokenError::invalidRequest("B."));
    EXPECT_EQ(APITokenError::invalidRequest("A.").errorDescription(), "A.");
    EXPECT_STREQ(APITokenError(ErrorCase::cancelled).what(), "The request was cancelled.");
}

// --- Request checks ----------------------------------------------------------------

TEST(APITokenRequestValidationTests, Names) {
    const std::string giveName = "Give the token a name so you can recognise it later.";
    const std::string tooLong = "A token name is at most 64 characters.";
    const std::string control = "A token name cannot contain control characters.";
    const std::string credential =
        "That looks like a credential rather than a name. Name the token after what will use it.";
    // A family emoji: three people joined by zero-width joiners (format characters, not
    // controls), one user-perceived character of 18 bytes.
    const std::string family =
        "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA6";
    struct Case {
        std::string input;
        std::string expected;  // the name sent, or the refusal's sentence
        bool accepted;
    };
    const Case cases[] = {
        {"  Nightly export  ", "Nightly export", true},
        {"\tCI runner\n", "CI runner", true},
        {"\xE2\x80\xA8"
         "Desk"
         "\xC2\xA0",
         "Desk", true},
        {"", giveName, false},
        {"   ", giveName, false},
        {"\t\n\r", giveName, false},
        {repeated("\xC3\xA9", 64), repeated("\xC3\xA9", 64), true},
        {repeated(family, 64), repeated(family, 64), true},
        {repeated("\xC3\xA9", 65), tooLong, false},
        {repeated("a", 65), tooLong, false},
        {"CI\trunner", control, false},
        {"CI\x7Frunner", control, false},
        {"CI\xC2\x85runner", control, false},
        {"nightly backup exporter for production", credential, false},
        {"nightly, backup, exporter, for, production", "nightly, backup, exporter, for, production",
         true},
        {"deploy ghp_abcdefghijklmnopqrst", credential, false},
        // The length check runs before the control check.
        {repeated("a", 65) + "\t" + "b", tooLong, false},
    };
    for (const auto& c : cases) {
        auto error =
            tokenErrorOf([&] { EXPECT_EQ(Validation::name(c.input), c.expected) << c.input; });
        if (c.accepted) {
            EXPECT_FALSE(error) << c.input << ": " << error->errorDescription();
        } else {
            ASSERT_TRUE(error) << c.input;
            EXPECT_EQ(*error, APITokenError::invalidRequest(c.expected)) << c.input;
        }
    }
}

TEST(APITokenRequestValidationTests, Scopes) {
    auto empty = tokenErrorOf([] { Validation::scopes({}); });
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, APITokenError::invalidRequest(
                          "Choose at least one scope. A token with no scope can reach nothing."));
    auto repeat = tokenErrorOf([] {
        Validation::scopes(
            {APITokenScope::accountRead, APITokenScope::devicesRead, APITokenScope::accountRead});
    });
    ASSERT_TRUE(repeat);
    EXPECT_EQ(*repeat, APITokenError::invalidRequest("A scope may only be chosen once."));
    EXPECT_EQ(Validation::scopes({APITokenScope::tokensManage, APITokenScope::accountRead,
                                  APITokenScope::requestsWrite}),
              (std::vector<APITokenScope>{APITokenScope::accountRead, APITokenScope::requestsWrite,
                                          APITokenScope::tokensManage}));
}

TEST(APITokenRequestValidationTests, TokenIDs) {
    for (std::string id : {"Ab3_-x9Z", "________", "00000000", "a-b_c-d_"}) {
        EXPECT_EQ(Validation::tokenID(id), id);
    }
    for (std::string id : {"Ab3_-x9", "Ab3_-x9Zq", "Ab3.-x9Z", "Ab3 -x9Z",
                           "\xC3\xA9"
                           "b3_-x9",
                           "Ab3_-x9\n", ""}) {
        auto error = tokenErrorOf([&] { Validation::tokenID(id); });
        ASSERT_TRUE(error) << id;
        EXPECT_EQ(*error, APITokenError(ErrorCase::invalidTokenID)) << id;
    }
}

TEST(APITokenRequestValidationTests, ControlCharacters) {
    const std::pair<std::string, bool> cases[] = {
        {"plain", false},
        {std::string("a\0b", 3), true},
        {"a\tb", true},
        {"a\nb", true},
        {"\x1F", true},
        {"\x7F", true},
        {"\xC2\x80", true},
        {"\xC2\x85", true},
        {"\xC2\x9F", true},
        {"\xC2\xA0", false},         // no-break space
        {"\xE2\x80\x8D", false},     // zero-width joiner
        {"\xE2\x80\xA8", false},     // line separator
        {"\xC3\xA9\xC2\x9F", true},  // a C1 control after a letter
        {"\x85", false},             // a lone continuation byte is no character
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(Validation::hasControlCharacters(text), expected) << json(text).dump();
    }
}

TEST(APITokenRequestValidationTests, CredentialShapes) {
    const std::pair<std::string, bool> cases[] = {
        {"Laptop backups", false},
        {"-----BEGIN PRIVATE KEY-----", true},
        {"-----BEGIN RSA PRIVATE KEY-----", true},
        {"-----begin encrypted private key-----", true},
        {"-----BEGIN PUBLIC KEY-----", false},
        {"ghp_abcdefghijklmnopqrst", true},
        {"GHO_ABCDEFGHIJKLMNOPQRST", true},
        {"ghs_abcdefghij\nklmnopqrst", true},
        {"ghp_abcdefghijklmnopqrs", false},
        {"ghx_abcdefghijklmnopqrst", false},
        {"github_pat_abcdefghijklmnopqrst", true},
        {"sk-abcdefghijklmnop", true},
        {"SK-PROJ-abcdefghijklmnop", true},
        {"sk-abcdefghijklmno", false},
        {"cf-abcdefghijklmnopqrst", true},
        {"cf-abcdefghijklmnopqrs", false},
        {"eyJhbGciOi.eyJzdWIi.c2ln", true},
        {"eyJhbGciOi.eyJzdWIi", false},
        // A key split over lines and indented is compacted first.
        {"ABCDEFGHIJKLMNOP\n    QRSTUVWXYZ012345", true},
        // The run rule: 32 or more run characters with 12 or more distinct ones.
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", true},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", false},
        {"abcdefghijklabcdefghijklabcdefgh", true},
        {"abcdefghijkabcdefghijkabcdefghij", false},
        {"abcdefghijkabcdefghijkabcdefghijkabcdefghijk", false},
        // Only the first long run counts.
        {"abcdefghijkabcdefghijkabcdefghij,ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", false},
        {"abc,ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", true},
        {"====----____====----____abcdefghi=", true},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(Validation::looksLikeASecret(text), expected) << json(text).dump();
    }
}

// --- Times -------------------------------------------------------------------------

TEST(APITokenResponseDecodingTests, Milliseconds) {
    const json absent;
    struct Case {
        std::optional<json> value;
        std::optional<Date> expected;
    };
    const Case cases[] = {
        {json(1), atMilliseconds(1)},
        {json(1.5), Date{} + std::chrono::microseconds(1500)},
        {json(4'102'444'799'999), atMilliseconds(4'102'444'799'999)},
        {json(1'789'029'000'250.0), atMilliseconds(1'789'029'000'250)},
        {json(0), std::nullopt},
        {json(-1), std::nullopt},
        {json(0.0), std::nullopt},
        {json(4'102'444'800'000), std::nullopt},
        {json(4'102'444'800'000.5), std::nullopt},
        {json(1e300), std::nullopt},
        {json(true), std::nullopt},
        {json("1000"), std::nullopt},
        {json(nullptr), std::nullopt},
        {json::array({1}), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const json* value = c.value ? &*c.value : nullptr;
        EXPECT_EQ(Decoding::milliseconds(value), c.expected) << (c.value ? c.value->dump() : "-");
    }
    auto last = Decoding::milliseconds(&cases[2].value.value());
    ASSERT_TRUE(last);
    EXPECT_EQ(platform::formatISO8601(*last), "2099-12-31T23:59:59Z");
    EXPECT_EQ(last->time_since_epoch() % std::chrono::seconds(1), std::chrono::milliseconds(999));

    EXPECT_EQ(Decoding::optionalMilliseconds(nullptr), std::nullopt);
    const json null = nullptr;
    EXPECT_EQ(Decoding::optionalMilliseconds(&null), std::nullopt);
    for (const json& bad : {json(0), json("5"), json(false)}) {
        auto error = tokenErrorOf([&] { Decoding::optionalMilliseconds(&bad); });
        ASSERT_TRUE(error) << bad.dump();
        EXPECT_EQ(*error, APITokenError(ErrorCase::invalidResponse));
    }
}

// --- Records -----------------------------------------------------------------------

json recordJSON() {
    return {
        {"id", "Ab3_-x9Z"},
        {"name", "Nightly export"},
        {"prefix", "qrn_Ab3_-x9Z"},
        {"scopes", {"tokens:manage", "account:read"}},
        {"createdAt", 1'789'029'000'000},
        {"expiresAt", 1'796'805'000'000},
        {"lastUsedAt", nullptr},
        {"createdBy", "desktop"},
        {"status", "active"},
        {"predatesMfa", true},
        {"parentTokenId", "Zz9_-a0B"},
        {"unrelated", {{"nested", 1}}},
    };
}

TEST(APITokenRecordTests, ReadsEveryField) {
    const APITokenRecord expected{
        "Ab3_-x9Z",
        "Nightly export",
        "qrn_Ab3_-x9Z",
        {APITokenScope::accountRead, APITokenScope::tokensManage},
        atMilliseconds(1'789'029'000'000),
        atMilliseconds(1'796'805'000'000),
        std::nullopt,
        std::nullopt,
        "desktop",
        APITokenStatus::active,
        true,
        "Zz9_-a0B",
    };
    EXPECT_EQ(Decoding::record(recordJSON()), expected);
}

TEST(APITokenRecordTests, RulesOfEachMember) {
    using Mutation = std::function<void(json&)>;
    struct Case {
        std::string what;
        Mutation change;
        bool accepted;
    };
    const Case cases[] = {
        {"no predatesMfa reads as false", [](json& r) { r.erase("predatesMfa"); }, true},
        {"null predatesMfa", [](json& r) { r["predatesMfa"] = nullptr; }, true},
        {"null parent", [](json& r) { r["parentTokenId"] = nullptr; }, true},
        {"revoked without a time", [](json& r) { r["status"] = "revoked"; }, true},
        {"empty name", [](json& r) { r["name"] = ""; }, true},
        {"256-byte name", [](json& r) { r["name"] = std::string(256, 'n'); }, true},
        {"web", [](json& r) { r["createdBy"] = "web"; }, true},
        {"257-byte name", [](json& r) { r["name"] = std::string(257, 'n'); }, false},
        {"name not text", [](json& r) { r["name"] = 5; }, false},
        {"prefix of another id", [](json& r) { r["prefix"] = "qrn_Zz9_-a0B"; }, false},
        {"prefix without qrn_", [](json& r) { r["prefix"] = "Ab3_-x9Z"; }, false},
        {"status in capitals", [](json& r) { r["status"] = "ACTIVE"; }, false},
        {"repeated scope",
         [](json& r) {
             r["scopes"] = {"account:read", "account:read"};
         },
         false},
        {"no scope", [](json& r) { r["scopes"] = json::array(); }, false},
        {"scopes as text", [](json& r) { r["scopes"] = "account:read"; }, false},
        {"unknown scope", [](json& r) { r["scopes"] = {"account:write"}; }, false},
        {"scope not text", [](json& r) { r["scopes"] = {1}; }, false},
        {"predatesMfa 1", [](json& r) { r["predatesMfa"] = 1; }, false},
        {"predatesMfa text", [](json& r) { r["predatesMfa"] = "true"; }, false},
        {"parent is itself", [](json& r) { r["parentTokenId"] = "Ab3_-x9Z"; }, false},
        {"parent of 7", [](json& r) { r["parentTokenId"] = "Zz9_-a0"; }, false},
        {"parent number", [](json& r) { r["parentTokenId"] = 5; }, false},
        {"id of 7",
         [](json& r) {
             r["id"] = "Ab3_-x9";
             r["prefix"] = "qrn_Ab3_-x9";
         },
         false},
        {"id missing", [](json& r) { r.erase("id"); }, false},
        {"createdAt missing", [](json& r) { r.erase("createdAt"); }, false},
        {"createdAt null", [](json& r) { r["createdAt"] = nullptr; }, false},
        {"createdAt text", [](json& r) { r["createdAt"] = "1789029000000"; }, false},
        {"expiresAt zero", [](json& r) { r["expiresAt"] = 0; }, false},
        {"revokedAt past 2100", [](json& r) { r["revokedAt"] = 4'102'444'800'000; }, false},
        {"createdBy other", [](json& r) { r["createdBy"] = "Desktop"; }, false},
        {"status missing", [](json& r) { r.erase("status"); }, false},
    };
    for (const auto& c : cases) {
        json record = recordJSON();
        c.change(record);
        auto error = tokenErrorOf([&] { Decoding::record(record); });
        if (c.accepted) {
            EXPECT_FALSE(error) << c.what;
        } else {
            ASSERT_TRUE(error) << c.what;
            EXPECT_EQ(*error, APITokenError(ErrorCase::invalidResponse)) << c.what;
        }
    }
    EXPECT_FALSE(Decoding::record([] {
                     json r = recordJSON();
                     r.erase("predatesMfa");
                     return r;
                 }())
                     .predatesMfa);
    EXPECT_TRUE(tokenErrorOf([] { Decoding::record(json::array()); }));
}

// --- Listings and revocations ------------------------------------------------------

json listingJSON(std::size_t count) {
    json tokens = json::array();
    for (std::size_t i = 0; i < count; ++i) {
        json record = recordJSON();
        std::string id = "tok" + std::string(5 - std::to_string(i).size(), '0') + std::to_string(i);
        record["id"] = id;
        record["prefix"] = "qrn_" + id;
        record["parentTokenId"] = nullptr;
        record["predatesMfa"] = i % 2 == 0;
        tokens.push_back(record);
    }
    return {{"tokens", tokens}, {"scopes", {"devices:read", "account:read"}}};
}

TEST(APITokenListingTests, HoldsAtMostOneHundredTokensInReplyOrder) {
    auto listing = Decoding::listing(bodyOf(listingJSON(100)));
    ASSERT_EQ(listing.tokens.size(), 100u);
    EXPECT_EQ(listing.tokens.front().id, "tok00000");
    EXPECT_EQ(listing.tokens.back().id, "tok00099");
    EXPECT_EQ(listing.scopes,
              (std::vector<APITokenScope>{APITokenScope::accountRead, APITokenScope::devicesRead}));
    EXPECT_EQ(listing.mfaEnabledAt, std::nullopt);
    auto predating = listing.predatingTokens();
    ASSERT_EQ(predating.size(), 50u);
    EXPECT_EQ(predating[1].id, "tok00002");

    auto error = tokenErrorOf([] { Decoding::listing(bodyOf(listingJSON(101))); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, APITokenError(ErrorCase::invalidResponse));
}

TEST(APITokenListingTests, TheScopeListAndTheRest) {
    using Mutation = std::function<void(json&)>;
    struct Case {
        std::string what;
        Mutation change;
        std::optional<std::vector<APITokenScope>> scopes;  // none: refused
    };
    const Case cases[] = {
        {"scopes as text", [](json& l) { l["scopes"] = "account:read"; },
         std::vector<APITokenScope>{}},
        {"scopes missing", [](json& l) { l.erase("scopes"); }, std::vector<APITokenScope>{}},
        {"scopes null", [](json& l) { l["scopes"] = nullptr; }, std::vector<APITokenScope>{}},
        {"repeats kept once",
         [](json& l) {
             l["scopes"] = {"tokens:manage", "devices:read", "tokens:manage"};
         },
         std::vector<APITokenScope>{APITokenScope::devicesRead, APITokenScope::tokensManage}},
        {"unknown scope",
         [](json& l) {
             l["scopes"] = {"account:read", "account:write"};
         },
         std::nullopt},
        {"scope not text", [](json& l) { l["scopes"] = {true}; }, std::nullopt},
        {"tokens missing", [](json& l) { l.erase("tokens"); }, std::nullopt},
        {"tokens as object", [](json& l) { l["tokens"] = json::object(); }, std::nullopt},
        {"an entry not an object", [](json& l) { l["tokens"].push_back("x"); }, std::nullopt},
        {"a bad entry", [](json& l) { l["tokens"][0]["status"] = "gone"; }, std::nullopt},
        {"mfaEnabledAt text", [](json& l) { l["mfaEnabledAt"] = "2026-01-01"; }, std::nullopt},
    };
    for (const auto& c : cases) {
        json listing = listingJSON(2);
        c.change(listing);
        std::optional<APITokenListing> decoded;
        auto error = tokenErrorOf([&] { decoded = Decoding::listing(bodyOf(listing)); });
        if (c.scopes) {
            ASSERT_TRUE(decoded) << c.what;
            EXPECT_EQ(decoded->scopes, *c.scopes) << c.what;
        } else {
            ASSERT_TRUE(error) << c.what;
            EXPECT_EQ(*error, APITokenError(ErrorCase::invalidResponse)) << c.what;
        }
    }

    json withTime = listingJSON(0);
    withTime["mfaEnabledAt"] = 1'789'029'000'000;
    EXPECT_EQ(Decoding::listing(bodyOf(withTime)).mfaEnabledAt, atMilliseconds(1'789'029'000'000));
    for (std::string body : {"", "[]", "{\"tokens\":[]", "{\"tokens\":[]} x", "null"}) {
        EXPECT_TRUE(tokenErrorOf([&] { Decoding::listing(platform::toBytes(body)); })) << body;
    }
}

json revocationJSON() {
    return {
        {"token",
         {{"id", "Ab3_-x9Z"},
          {"status", "revoked"},
          {"revokedAt", 1'789'029'000'000},
          {"name", 7}}},
        {"alsoRevoked",
         {{{"id", "child001"}, {"name", "CI child"}}, {{"id", "child002"}, {"name", "n"}}}},
    };
}

TEST(RevokedAPITokenTests, ReadsTheRevocationAndWhatWentWithIt) {
    const RevokedAPIToken expected{"Ab3_-x9Z",
                                   APITokenStatus::revoked,
                                   atMilliseconds(1'789'029'000'000),
                                   {{"child001", "CI child"}, {"child002", "n"}}};
    EXPECT_EQ(Decoding::revocation(bodyOf(revocationJSON()), "Ab3_-x9Z"), expected);

    std::unordered_set<RevokedTokenSummary> summaries(expected.alsoRevoked.begin(),
                                                      expected.alsoRevoked.end());
    summaries.insert(RevokedTokenSummary{"child001", "CI child"});
    EXPECT_EQ(summaries.size(), 2u);
}

TEST(RevokedAPITokenTests, Refusals) {
    using Mutation = std::function<void(json&)>;
    struct Case {
        std::string what;
        Mutation change;
        std::optional<std::size_t> alsoRevoked;  // none: refused
    };
    const Case cases[] = {
        {"alsoRevoked null", [](json& r) { r["alsoRevoked"] = nullptr; }, 0},
        {"alsoRevoked missing", [](json& r) { r.erase("alsoRevoked"); }, 0},
        {"256-byte name", [](json& r) { r["alsoRevoked"][0]["name"] = std::string(256, 'n'); }, 2},
        {"expired", [](json& r) { r["token"]["status"] = "expired"; }, std::nullopt},
        {"active", [](json& r) { r["token"]["status"] = "active"; }, std::nullopt},
        {"another id", [](json& r) { r["token"]["id"] = "Zz9_-a0B"; }, std::nullopt},
        {"no revokedAt", [](json& r) { r["token"].erase("revokedAt"); }, std::nullopt},
        {"token missing", [](json& r) { r.erase("token"); }, std::nullopt},
        {"alsoRevoked text", [](json& r) { r["alsoRevoked"] = "child001"; }, std::nullopt},
        {"repeated id", [](json& r) { r["alsoRevoked"][1]["id"] = "child001"; }, std::nullopt},
        {"names the revoked id", [](json& r) { r["alsoRevoked"][1]["id"] = "Ab3_-x9Z"; },
         std::nullopt},
        {"bad id", [](json& r) { r["alsoRevoked"][1]["id"] = "child"; }, std::nullopt},
        {"empty name", [](json& r) { r["alsoRevoked"][0]["name"] = ""; }, std::nullopt},
        {"257-byte name", [](json& r) { r["alsoRevoked"][0]["name"] = std::string(257, 'n'); },
         std::nullopt},
        {"control in name", [](json& r) { r["alsoRevoked"][0]["name"] = "a\nb"; }, std::nullopt},
        {"name missing", [](json& r) { r["alsoRevoked"][0].erase("name"); }, std::nullopt},
        {"entry not object", [](json& r) { r["alsoRevoked"][0] = "child001"; }, std::nullopt},
        {"101 entries",
         [](json& r) {
             json entries = json::array();
             for (int i = 0; i < 101; ++i) {
                 entries.push_back({{"id", "c" + std::to_string(1'000'000 + i)}, {"name", "n"}});
             }
             r["alsoRevoked"] = entries;
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        json reply = revocationJSON();
        c.change(reply);
        std::optional<RevokedAPIToken> decoded;
        auto error =
            tokenErrorOf([&] { decoded = Decoding::revocation(bodyOf(reply), "Ab3_-x9Z"); });
        if (c.alsoRevoked) {
            ASSERT_TRUE(decoded) << c.what;
            EXPECT_EQ(decoded->alsoRevoked.size(), *c.alsoRevoked) << c.what;
        } else {
            ASSERT_TRUE(error) << c.what;
            EXPECT_EQ(*error, APITokenError(ErrorCase::invalidResponse)) << c.what;
        }
    }
    json hundred = revocationJSON();
    hundred["alsoRevoked"] = json::array();
    for (int i = 0; i < 100; ++i) {
        hundred["alsoRevoked"].push_back(
            {{"id", "c" + std::to_string(1'000'000 + i)}, {"name", "n"}});
    }
    EXPECT_EQ(Decoding::revocation(bodyOf(hundred), "Ab3_-x9Z").alsoRevoked.size(), 100u);
}

}  // namespace account_api_tokens_tests
}  // namespace quorvane
