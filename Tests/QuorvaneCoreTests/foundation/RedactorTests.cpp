#include "QuorvaneCore/foundation/Redactor.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {
namespace redactor_tests {

std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

TEST(Redactor, ScrubsTheFiveCredentialShapes) {
    struct Case {
        std::string text;
        std::string safe;
    };
    const std::string jwt = "eyJhbGciOi.eyJzdWIiOiIxIn0.c2lnbmF0dXJl";
    const std::vector<Case> cases = {
        {"", ""},
        {"The provider answered 503.", "The provider answered 503."},
        // 1. bearer, white space and the token after it, in any case.
        {"failed with BEARER abc.DEF_123~+/- here", "failed with [redacted] here"},
        {"bearer\tsk_live_1", "[redacted]"},
        {"bearerless", "bearerless"},
        {"ends with Bearer", "ends with Bearer"},
        // 2. an authorization header or field to the end of its line; the bearer token is
        // replaced first and the whole header line then becomes one marker.
        {"sent Authorization: Bearer abc123\nthen stopped", "sent [redacted]\nthen stopped"},
        {"proxy-authorization=Basic dXNlcjpwYXNz", "proxy-[redacted]"},
        {"no authorization here", "no authorization here"},
        // 3. a private-key block: everything from its begin marker to the end of the text.
        {"key -----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----\ntail",
         "key [redacted]"},
        {"-----begin encrypted private key-----\nabc", "[redacted]"},
        {"-----BEGIN PUBLIC KEY-----\nMIIB", "-----BEGIN PUBLIC KEY-----\nMIIB"},
        // 4. a compact web token whose first segment has at least seven characters.
        {"got " + jwt + " back", "got [redacted] back"},
        {"short eyJab.cd.ef stays", "short eyJab.cd.ef stays"},
        {"seven eyJabcd.e.f goes", "seven [redacted] goes"},
        {"EYJhbGciOi.eyJzdWIi.c2ln", "EYJhbGciOi.eyJzdWIi.c2ln"},
        // The web token goes first, so the name before it no longer has a value to take.
        {"token " + jwt + " refused", "token [redacted] refused"},
        {"token=" + jwt, "[redacted]"},
        // 5. a secret-named field with its value, up to white space or a comma; also at
        // the end of a longer word, and harmless codes go the same way.
        {"status code: 401 from upstream", "status [redacted] from upstream"},
        {"state=abc,rest", "[redacted],rest"},
        {"api_key = sk_live_1 and more", "[redacted] and more"},
        {"x-api-key:abc apikey=def", "x-[redacted] [redacted]"},
        {"client_secret=s3cr3t;more", "client_[redacted]"},
        {"PRIVATEKEY=a private-key=b", "[redacted] [redacted]"},
        {"Signature=abc, Assertion: def, code_verifier=ghi",
         "[redacted], [redacted], code_[redacted]"},
        {"secret=,rest", "[redacted],rest"},
        {"refreshToken: abc", "refresh[redacted]"},
        // A letter of a name given by a character that only folds to it: the Kelvin sign
        // reads as k, so the field is a token.
        {"to\u212Aen=abc rest", "[redacted] rest"},
        {"\u212Aelvin answered 503", "\u212Aelvin answered 503"},
        // Ill-formed bytes read as U+FFFD; the result is well-formed.
        {"\xff token=abc", "\xEF\xBF\xBD [redacted]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Redactor::safeError(c.text), c.safe) << c.text;
    }
}

TEST(Redactor, CutsToTwoHundredFortyCharactersAfterScrubbing) {
    EXPECT_EQ(Redactor::safeError(std::string(300, 'x')), std::string(240, 'x'));
    EXPECT_EQ(Redactor::safeError(std::string(240, 'x')), std::string(240, 'x'));
    // Characters are user-perceived: an e with a combining accent counts once.
    const std::string accented = "e\xCC\x81";
    EXPECT_EQ(Redactor::safeError(repeated(accented, 300)), repeated(accented, 240));
    EXPECT_EQ(platform::text::graphemeCount(Redactor::safeError(repeated("\xF0\x9F\x91\x8D", 250))),
              240u);

    // A replacement shortens the text before the cut, so what follows a long secret is
    // kept; replacements of short spans may leave it a little longer than 240.
    const std::string longToken = "Bearer " + std::string(400, 'a');
    EXPECT_EQ(Redactor::safeError(longToken + " then code=7"), "[redacted] then [redacted]");
    const std::string codes = repeated("code=1 ", 60);
    const std::string safeCodes = Redactor::safeError(codes);
    EXPECT_EQ(safeCodes.substr(0, 22), "[redacted] [redacted] ");
    EXPECT_GE(safeCodes.size(), 240u);
    EXPECT_LE(safeCodes.size(), 240u + Redactor::marker.size());
}

TEST(Redactor, ACredentialAcrossTheCutIsMatchedWhole) {
    // A web token whose second segment runs across the 240th character: cut first, the
    // kept part would no longer look like a web token and its header and claims would
    // survive.
    const std::string prefix = std::string(195, 'x') + " ";
    const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.c2lnbmF0dXJlLXZhbHVl";
    ASSERT_GT(prefix.size() + jwt.find('.', 21), 240u);
    EXPECT_EQ(Redactor::safeError(prefix + jwt), prefix + "[redacted]");

    // A private key whose begin marker straddles the cut.
    const std::string pem = "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n";
    EXPECT_EQ(Redactor::safeError(std::string(230, '.') + pem),
              std::string(230, '.') + "[redacted]");

    // The cut never splits a marker: the result then runs a few characters past 240.
    const std::string straddling = std::string(230, '.') + " Bearer abcdefghijklmnop";
    EXPECT_EQ(Redactor::safeError(straddling), std::string(230, '.') + " [redacted]");
    EXPECT_EQ(Redactor::safeError(std::string(238, '.') + " secret=abc"),
              std::string(238, '.') + " [redacted]");
    // A marker that would begin after the cut is left out whole.
    EXPECT_EQ(Redactor::safeError(std::string(239, '.') + " secret=abc"),
              std::string(239, '.') + " ");
}

TEST(Redactor, AHostileTextIsReadOnlyAsFarAsItsBoundedWindow) {
    // Without a bound, a text made only of web-token beginnings costs time quadratic in
    // its length; this one would run for hours.
    const std::string hostile = repeated("eyJ", 2'000'000);
    EXPECT_EQ(Redactor::safeError(hostile), repeated("eyJ", 80));
    // A key block that starts among the kept characters is replaced however long it is.
    const std::string bigKey =
        "key -----BEGIN PRIVATE KEY-----\n" + repeated("QUJDRA==", 1'000'000) + "\n";
    EXPECT_EQ(Redactor::safeError(bigKey), "key [redacted]");
    // A window edge inside a multi-byte character never produces ill-formed output.
    const std::string wide = repeated("\xE2\x82\xAC", 10'000);
    const std::string safeWide = Redactor::safeError(wide);
    EXPECT_TRUE(platform::text::isValidUTF8(safeWide));
    EXPECT_EQ(safeWide, repeated("\xE2\x82\xAC", 240));
}

TEST(Redactor, PublicErrorsShowOnlyTheCoresOwnSentences) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"approval denied", std::make_exception_ptr(QuorvaneError::approvalDenied()),
         "The action was not approved."},
        {"result unknown", std::make_exception_ptr(QuorvaneError::resultUnknown()),
         "The provider result is unknown. Do not retry automatically."},
        {"message scrubbed",
         std::make_exception_ptr(
             QuorvaneError::storage("Upstream said Authorization: Bearer sk_live_123")),
         "Upstream said [redacted]"},
        {"message cut", std::make_exception_ptr(QuorvaneError::invalidInput(std::string(300, 'm'))),
         std::string(240, 'm')},
        {"decoding error",
         std::make_exception_ptr(DecodingError("The key \"token\" must hold a text.", "grants[0]")),
         "Quorvane operation failed."},
        {"file system error",
         std::make_exception_ptr(
             std::filesystem::filesystem_error("cannot open", "/home/owner/secret=abc",
                                               std::make_error_code(std::errc::permission_denied))),
         "Quorvane operation failed."},
        {"runtime error with a secret",
         std::make_exception_ptr(std::runtime_error("token=sk_live_123")),
         "Quorvane operation failed."},
        {"not an exception", std::make_exception_ptr(42), "Quorvane operation failed."},
        {"no error", std::exception_ptr(), "Quorvane operation failed."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Redactor::publicError(c.error), c.text) << c.name;
        if (!c.error) {
            continue;
        }
        try {
            std::rethrow_exception(c.error);
        } catch (const std::exception& error) {
            EXPECT_EQ(Redactor::publicError(error), c.text) << c.name;
        } catch (...) {
        }
    }
}

}  // namespace redactor_tests
}  // namespace quorvane
