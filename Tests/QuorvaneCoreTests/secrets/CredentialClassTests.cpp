/*
 * Pins the fixed answers, value semantics and JSON form of CredentialClass and of the enums it is
 * built from. JSON inputs start as text, pass through parsed and then reach
 * CredentialClass::decode or nlohmann's get. Where decoding must fail, decodingErrorOf turns the
 * exception into a value whose reason, description and path can be compared. Tables of expected
 * values are matched by index against the lists the library exposes, so the order of those lists
 * is checked too. The tests share no mutable state and can run in any order.
 */
#include "QuorvaneCore/secrets/CredentialClass.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {
namespace credential_class_tests {

using Kind = CompositeCredentialKind;
using Reason = CredentialDecodingError::Reason;

// Unparsable text is recorded as a failure but does not stop the test: the caller receives JSON
// null and carries on. The check is EXPECT rather than ASSERT because a fatal assertion returns
// without a value, which this return type does not allow.
nlohmann::json parsed(const std::string& text) {
    auto json = platform::parseJSON(text);
    EXPECT_TRUE(json) << text;
    return json.value_or(nullptr);
}

// The decoding error of `text`, failing the test when it decodes.
CredentialDecodingError decodingErrorOf(const std::string& text,
                                        const std::vector<std::string>& path = {}) {
    try {
        // The decoded value is dropped because only the exception matters. An exception of another
        // type is not caught here and leaves the helper.
        CredentialClass::decode(parsed(text), path);
    } catch (const CredentialDecodingError& error) {
        return error;
    }
    // Reached only when decode returned normally. The failure is non-fatal, so a placeholder error
    // is still needed as the return value.
    ADD_FAILURE() << "decoded: " << text;
    return CredentialDecodingError(Reason::dataCorrupted, {}, "");
}

TEST(CredentialClass, EachClassHasItsFixedAnswersAndJSON) {
    struct Row {
        CredentialClass value;
        CredentialSubjectType subject;
        bool header;
        std::set<Kind> custody;
        std::string label;
        std::string json;
    };
    // Rows stand in the order of allCompiledClasses, since the loop below pairs the two by index;
    // a new class needs its row at the same position. The last row has an empty custody set: that
    // class exists and encodes, yet admits no kind of stored credential.
    const std::vector<Row> rows = {
        {CredentialClass::fixedToken(), CredentialSubjectType::app, true,
         std::set<Kind>{Kind::singleToken, Kind::identifierAndSecret}, "fixed-token",
         R"({"fixedToken":{}})"},
        {CredentialClass::tokenExchange(TokenExchangeGrant::authorizationCodePKCE),
         CredentialSubjectType::user, false, std::set<Kind>{Kind::userGrant},
         "token-exchange/authorizationCodePKCE",
         R"({"tokenExchange":{"_0":"authorizationCodePKCE"}})"},
        {CredentialClass::tokenExchange(TokenExchangeGrant::clientCredentials),
         CredentialSubjectType::app, false, std::set<Kind>{Kind::clientIDAndSecret},
         "token-exchange/clientCredentials", R"({"tokenExchange":{"_0":"clientCredentials"}})"},
        {CredentialClass::tokenExchange(TokenExchangeGrant::serviceAccountJWT),
         CredentialSubjectType::app, false, std::set<Kind>{Kind::serviceAccountKey},
         "token-exchange/serviceAccountJWT", R"({"tokenExchange":{"_0":"serviceAccountJWT"}})"},
        {CredentialClass::signedRequest(RequestSigningScheme::sigV4), CredentialSubjectType::app,
         false, std::set<Kind>{Kind::accessKeyPair}, "signed-request/sigV4",
         R"({"signedRequest":{"_0":"sigV4"}})"},
        {CredentialClass::signedRequest(RequestSigningScheme::ociRequestSignature),
         CredentialSubjectType::app, false, std::set<Kind>{}, "signed-request/ociRequestSignature",
         R"({"signedRequest":{"_0":"ociRequestSignature"}})"},
    };
    const auto& all = CredentialClass::allCompiledClasses();
    // Fatal on purpose: with differing sizes the loop would index past the end of the shorter
    // list.
    ASSERT_EQ(all.size(), rows.size());
    std::set<std::string> labels;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto& row = rows[index];
        SCOPED_TRACE(row.label);
        EXPECT_EQ(all[index], row.value);
        EXPECT_EQ(row.value.subjectType(), row.subject);
        EXPECT_EQ(row.value.placesStoredCredentialInAHeader(), row.header);
        EXPECT_EQ(row.value.admissibleCustodyKinds(), row.custody);
        // Runs over all kinds, not just the row's own, so admits is also checked for refusals. For
        // sigV4 it must be true for accessKeyPair and false for every other kind.
        for (Kind kind : allCompositeCredentialKinds) {
            EXPECT_EQ(row.value.admits(kind), row.custody.contains(kind)) << storedText(kind);
        }
        EXPECT_EQ(row.value.receiptLabel(), row.label);
        labels.insert(row.value.receiptLabel());
        // The comparison is on exact text, so it also fixes the empty object written for a case
        // without payload and the "_0" member that holds a payload.
        EXPECT_EQ(platform::jsonCompactSorted(row.value.encoded()), row.json);
        EXPECT_EQ(CredentialClass::decode(parsed(row.json)), row.value);
        // Through nlohmann's own conversions as well.
        nlohmann::json converted = row.value;
        EXPECT_EQ(converted.get<CredentialClass>(), row.value);
    }
    // A set drops duplicates, so six entries mean that no two classes share a receipt label.
    EXPECT_EQ(labels.size(), 6u);
}

TEST(CredentialClass, OnlyTheFixedTokenAdmitsMoreThanOneCustodyKind) {
    for (const auto& value : CredentialClass::allCompiledClasses()) {
        std::size_t admitted = 0;
        for (Kind kind : allCompositeCredentialKinds) {
            admitted += value.admits(kind) ? 1 : 0;
        }
        if (value == CredentialClass::fixedToken()) {
            EXPECT_EQ(admitted, 2u);
        } else {
            // An upper bound rather than equality, because ociRequestSignature admits none while
            // the other classes here admit one.
            EXPECT_LE(admitted, 1u) << value.receiptLabel();
        }
    }
    // Being decodable does not imply being usable with a stored credential: this class is read
    // from JSON without error and still refuses each kind.
    auto oci = CredentialClass::decode(parsed(R"({"signedRequest":{"_0":"ociRequestSignature"}})"));
    for (Kind kind : allCompositeCredentialKinds) {
        EXPECT_FALSE(oci.admits(kind));
    }
}

TEST(CredentialClass, ValueSemanticsAndPayloadAccess) {
    // Begin and end come from separate calls, so allCompiledClasses has to return a reference to
    // one lasting container. Six entries in both sets show that neither equality nor ordering
    // merges two classes.
    std::unordered_set<CredentialClass> hashed(CredentialClass::allCompiledClasses().begin(),
                                               CredentialClass::allCompiledClasses().end());
    std::set<CredentialClass> ordered(CredentialClass::allCompiledClasses().begin(),
                                      CredentialClass::allCompiledClasses().end());
    EXPECT_EQ(hashed.size(), 6u);
    EXPECT_EQ(ordered.size(), 6u);
    EXPECT_NE(CredentialClass::tokenExchange(TokenExchangeGrant::clientCredentials),
              CredentialClass::tokenExchange(TokenExchangeGrant::serviceAccountJWT));
    // Equal payload numbers under different cases are different classes.
    EXPECT_NE(CredentialClass::tokenExchange(TokenExchangeGrant::authorizationCodePKCE),
              CredentialClass::signedRequest(RequestSigningScheme::sigV4));

    auto exchange = CredentialClass::tokenExchange(TokenExchangeGrant::serviceAccountJWT);
    EXPECT_EQ(exchange.kind(), CredentialClass::Case::tokenExchange);
    EXPECT_EQ(exchange.grant(), TokenExchangeGrant::serviceAccountJWT);
    // An accessor that belongs to another case comes back empty instead of throwing or giving a
    // default.
    EXPECT_FALSE(exchange.scheme());
    EXPECT_FALSE(CredentialClass::fixedToken().grant());
    EXPECT_EQ(CredentialClass::signedRequest(RequestSigningScheme::sigV4).scheme(),
              RequestSigningScheme::sigV4);
}

TEST(CredentialClassJSON, ExactlyOneCaseMemberOrTheInvalidNumberOfKeysError) {
    // Only known case names are counted: "other" alone counts as zero, just like the empty object.
    // The third text also has a signedRequest without its payload, yet the count error is the one
    // reported, so counting takes precedence over reading payloads.
    for (const std::string text :
         {R"({})", R"({"fixedToken":{},"signedRequest":{"_0":"sigV4"}})",
          R"({"fixedToken":{},"tokenExchange":{"_0":"clientCredentials"},"signedRequest":{}})",
          R"({"other":{}})"}) {
        SCOPED_TRACE(text);
        auto error = decodingErrorOf(text, {"catalog", "auth"});
        EXPECT_EQ(error.reason(), Reason::typeMismatch);
        EXPECT_EQ(std::string(error.what()), "Invalid number of keys found, expected one.");
        EXPECT_EQ(error.description(), "Invalid number of keys found, expected one.");
        // The path is the caller's prefix unchanged; no case name is appended, as no single case
        // was chosen.
        EXPECT_EQ(error.codingPath(), (std::vector<std::string>{"catalog", "auth"}));
    }
    // The same error reaches a reader that only knows nlohmann's exceptions.
    try {
        // The thrown error must derive from nlohmann's exception type to be caught below, and its
        // what() must be the bare message without the library's usual prefix.
        parsed("{}").get<CredentialClass>();
        ADD_FAILURE() << "decoded";
    } catch (const nlohmann::json::exception& error) {
        EXPECT_EQ(std::string(error.what()), "Invalid number of keys found, expected one.");
    }
}

TEST(CredentialClassJSON, OtherMembersAndInnerMembersAreIgnored) {
    // The fixed token has no payload, so even a member named "_0" inside it is skipped, and
    // unknown siblings such as "note" do not add to the key count.
    EXPECT_EQ(CredentialClass::decode(parsed(R"({"fixedToken":{"x":1,"_0":"y"},"note":"hi"})")),
              CredentialClass::fixedToken());
    EXPECT_EQ(CredentialClass::decode(
                  parsed(R"({"tokenExchange":{"_0":"clientCredentials","_1":"x"},"z":null})")),
              CredentialClass::tokenExchange(TokenExchangeGrant::clientCredentials));
}

TEST(CredentialClassJSON, MalformedCasesFailWithTheDecodersOrdinaryErrors) {
    struct Case {
        std::string text;
        Reason reason;
        std::vector<std::string> path;
    };
    // The path ends at the value that was wrong, while a missing payload is reported at the object
    // that lacks it. So {"tokenExchange":{}} gives keyNotFound at tokenExchange, but a payload of
    // 1 gives typeMismatch at tokenExchange, _0, and unknown text gives dataCorrupted there. A
    // case member set to null still counts as present and fails on its type.
    const std::vector<Case> cases = {
        {R"([])", Reason::typeMismatch, {}},
        {R"("fixedToken")", Reason::typeMismatch, {}},
        {R"({"fixedToken":1})", Reason::typeMismatch, {"fixedToken"}},
        {R"({"fixedToken":null})", Reason::typeMismatch, {"fixedToken"}},
        {R"({"tokenExchange":{}})", Reason::keyNotFound, {"tokenExchange"}},
        {R"({"tokenExchange":"clientCredentials"})", Reason::typeMismatch, {"tokenExchange"}},
        {R"({"tokenExchange":{"_0":"ClientCredentials"}})",
         Reason::dataCorrupted,
         {"tokenExchange", "_0"}},
        {R"({"tokenExchange":{"_0":"sigV4"}})", Reason::dataCorrupted, {"tokenExchange", "_0"}},
        {R"({"tokenExchange":{"_0":1}})", Reason::typeMismatch, {"tokenExchange", "_0"}},
        {R"({"signedRequest":{"_0":"SigV4"}})", Reason::dataCorrupted, {"signedRequest", "_0"}},
        {R"({"signedRequest":{"_0":null}})", Reason::typeMismatch, {"signedRequest", "_0"}},
        {R"({"signedRequest":{"_1":"sigV4"}})", Reason::keyNotFound, {"signedRequest"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        auto error = decodingErrorOf(testCase.text);
        EXPECT_EQ(error.reason(), testCase.reason);
        EXPECT_EQ(error.codingPath(), testCase.path);
        // Reason and path alone cannot tell these apart from the key count error: for [] both are
        // typeMismatch with an empty path, so the description has to differ.
        EXPECT_NE(error.description(), "Invalid number of keys found, expected one.");
    }
}

TEST(CredentialClassComponents, StoredTextsAreExactAndCaseSensitive) {
    const std::vector<std::string> grants = {"authorizationCodePKCE", "clientCredentials",
                                             "serviceAccountJWT"};
    for (std::size_t index = 0; index < grants.size(); ++index) {
        EXPECT_EQ(storedText(allTokenExchangeGrants[index]), grants[index]);
        EXPECT_EQ(tokenExchangeGrant(grants[index]), allTokenExchangeGrants[index]);
        // By default nlohmann writes an enum as its integer, so this holds only while the enum has
        // its own conversion to text.
        EXPECT_EQ(nlohmann::json(allTokenExchangeGrants[index]), grants[index]);
        EXPECT_EQ(nlohmann::json(grants[index]).get<TokenExchangeGrant>(),
                  allTokenExchangeGrants[index]);
    }
    const std::vector<std::string> schemes = {"sigV4", "ociRequestSignature"};
    for (std::size_t index = 0; index < schemes.size(); ++index) {
        EXPECT_EQ(storedText(allRequestSigningSchemes[index]), schemes[index]);
        EXPECT_EQ(requestSigningScheme(schemes[index]), allRequestSigningSchemes[index]);
        EXPECT_EQ(nlohmann::json(schemes[index]).get<RequestSigningScheme>(),
                  allRequestSigningSchemes[index]);
    }
    const std::vector<std::string> subjects = {"app", "user"};
    for (std::size_t index = 0; index < subjects.size(); ++index) {
        EXPECT_EQ(storedText(allCredentialSubjectTypes[index]), subjects[index]);
        EXPECT_EQ(credentialSubjectType(subjects[index]), allCredentialSubjectTypes[index]);
        EXPECT_EQ(nlohmann::json(allCredentialSubjectTypes[index]), subjects[index]);
        EXPECT_EQ(nlohmann::json(subjects[index]).get<CredentialSubjectType>(),
                  allCredentialSubjectTypes[index]);
    }
    // The lookups match the whole text exactly, without folding case or trimming the trailing
    // space, and return an empty result on a miss.
    EXPECT_FALSE(tokenExchangeGrant("ClientCredentials"));
    EXPECT_FALSE(tokenExchangeGrant("clientCredentials "));
    EXPECT_FALSE(requestSigningScheme("sigv4"));
    EXPECT_FALSE(credentialSubjectType("App"));
    // Unlike the lookups, the JSON conversions throw on a miss. The number 0 is refused as well,
    // not taken as an enumerator's position.
    EXPECT_THROW(nlohmann::json("User").get<CredentialSubjectType>(), CredentialDecodingError);
    EXPECT_THROW(nlohmann::json(0).get<TokenExchangeGrant>(), CredentialDecodingError);
    EXPECT_THROW(nlohmann::json("").get<RequestSigningScheme>(), CredentialDecodingError);
}

}  // namespace credential_class_tests
}  // namespace quorvane
