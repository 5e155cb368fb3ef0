/*
 * Checks how records, counts, lists and errors become the JSON text and status codes that cross
 * the broker connection, and how the other side reads them back. Encoding writes compact text with
 * sorted keys under a size cap. Plain decoding checks the size and the value types, while strict
 * decoding first compares the top-level keys with an allowed and a required set. Errors travel as
 * a status and a sentence, and the later tests send them both ways to see what survives. The tests
 * share no state, so their order does not matter.
 */
#include "QuorvaneBrokerContract/BrokerWire.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneBrokerContract/BrokerWireRecords.hpp"
#include "QuorvaneCore/agents/AgentPairing.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/vaultstore/VaultAttachmentStore.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvanePlatform/ISODate.hpp"

namespace quorvane {
namespace broker_wire_tests {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::errorOf;

// A JSON string whose compact text is exactly `bytes` long.
json textOfLength(std::size_t bytes) {
    // The two quotes count towards the length and x needs no escape, so 262144 bytes take 262142
    // letters. `bytes` must be at least 2, since the unsigned subtraction would wrap round below
    // that.
    return json(std::string(bytes - 2, 'x'));
}

TEST(BrokerWireTest, EncodeCapsTheDocument) {
    // The cap is inclusive and counts the encoded text, quotes included: 262144 bytes pass and
    // 262145 are refused. The literal pins the constant, so a changed limit fails here.
    EXPECT_EQ(BrokerWire::encode(textOfLength(BrokerWire::maximumPayloadBytes)).size(), 262'144u);
    const auto error =
        errorOf([] { BrokerWire::encode(textOfLength(BrokerWire::maximumPayloadBytes + 1)); });
    EXPECT_EQ(error, QuorvaneError::invalidInput("The broker payload is too large."));
}

TEST(BrokerWireTest, EncodeWritesCompactSortedText) {
    // Identifiers are written in upper case, so the a and b at the ends come back as A and B. The
    // parse results are dereferenced unchecked, which holds because the literals are well formed.
    const ProvisioningSelectionWire wire{*UUID::parse("00000000-0000-4000-8000-00000000000a"),
                                         *UUID::parse("00000000-0000-4000-8000-00000000000b")};
    // The whole text is compared, so key order and the lack of white space both count.
    EXPECT_EQ(BrokerWire::encode(wire),
              "{\"provisioningID\":\"00000000-0000-4000-8000-00000000000A\","
              "\"vaultItemID\":\"00000000-0000-4000-8000-00000000000B\"}");
    // Text that is not UTF-8 is the JSON library's own error, which is not a QuorvaneError.
    EXPECT_THROW(BrokerWire::encode(json(std::string("\xff"))), nlohmann::json::type_error);
}

TEST(BrokerWireTest, DecodeRefusesEmptyAndOversizedTextBeforeParsing) {
    // A missing reply and one of zero length get the same refusal.
    for (const std::optional<std::string_view> text :
         {std::optional<std::string_view>(), std::optional<std::string_view>("")}) {
        EXPECT_EQ(errorOf([&] { BrokerWire::decode<BrokerFailureWire>(text); }),
                  QuorvaneError::invalidInput("The broker reply was empty."));
    }
    // Not JSON at all: a parse would fail differently, so the size decided first.
    const std::string oversized(BrokerWire::maximumPayloadBytes + 1, '{');
    EXPECT_EQ(errorOf([&] { BrokerWire::decode<BrokerFailureWire>(oversized); }),
              QuorvaneError::invalidInput("The broker payload is too large."));
    // Within the size limit, broken JSON and a member of the wrong type both end in DecodingError,
    // not in the invalidInput refusal of the size checks.
    EXPECT_THROW(BrokerWire::decode<BrokerFailureWire>("{"), DecodingError);
    EXPECT_THROW(BrokerWire::decode<BrokerFailureWire>("{\"message\":1}"), DecodingError);
    // Plain decode ignores a member the record does not know, where strictDecode would refuse it
    // at the top level.
    EXPECT_EQ(BrokerWire::decode<BrokerFailureWire>("{\"message\":\"m\",\"other\":[1]}"),
              BrokerFailureWire{"m"});
}

TEST(BrokerWireTest, CountsAndListsAreBareJSON) {
    EXPECT_EQ(BrokerWire::decode<std::int64_t>("0"), 0);
    EXPECT_EQ(BrokerWire::encode(std::int64_t{3}), "3");
    // Numbers are read strictly: a quoted 0 is not converted, and 0.5 is not cut down to 0.
    EXPECT_THROW(BrokerWire::decode<std::int64_t>("\"0\""), DecodingError);
    EXPECT_THROW(BrokerWire::decode<std::int64_t>("0.5"), DecodingError);
    const std::vector<std::string> ids = {"A", "B"};
    EXPECT_EQ(BrokerWire::encode(ids), "[\"A\",\"B\"]");
    EXPECT_EQ(BrokerWire::decode<std::vector<std::string>>("[\"A\",\"B\"]"), ids);
    // One element of the wrong type refuses the whole list instead of being dropped, and an empty
    // object does not pass for an empty list.
    EXPECT_THROW(BrokerWire::decode<std::vector<std::string>>("[\"A\",1]"), DecodingError);
    EXPECT_THROW(BrokerWire::decode<std::vector<std::string>>("{}"), DecodingError);
}

TEST(BrokerWireTest, StrictDecodeChecksTheTopLevelKeys) {
    const auto& keys = ProvisioningRequestWire::keys();
    const std::string valid =
        "{\"capability\":\"dns\",\"environmentID\":\"00000000-0000-4000-8000-000000000002\","
        "\"projectID\":\"00000000-0000-4000-8000-000000000001\",\"provider\":\"cloudflare\"}";
    // These four keys are enough, so a refusal of the altered texts below comes from the
    // alteration and not from the base.
    EXPECT_EQ(BrokerWire::strictDecode<ProvisioningRequestWire>(valid, keys.allowed, keys.required)
                  .request()
                  .provider,
              "cloudflare");

    // All five texts below earn this one sentence, so the refusal does not say which key was
    // wrong. Being invalidInput, it maps to the status invalidPayload.
    const QuorvaneError refused =
        QuorvaneError::invalidInput("The broker request fields were invalid.");
    // An array is answered like an object with wrong keys, unlike the bare number and string
    // further down. The last text is 262145 blanks, one over the cap, and gets the field sentence
    // here, not the size sentence of plain decode.
    const std::string fields[] = {
        // An unknown top-level key.
        "{\"capability\":\"dns\",\"environmentID\":\"00000000-0000-4000-8000-000000000002\","
        "\"projectID\":\"00000000-0000-4000-8000-000000000001\",\"provider\":\"cloudflare\","
        "\"x\":1}",
        // A required key missing.
        "{\"capability\":\"dns\",\"projectID\":\"00000000-0000-4000-8000-000000000001\","
        "\"provider\":\"cloudflare\"}",
        // Keys are compared exactly.
        "{\"Capability\":\"dns\",\"environmentID\":\"00000000-0000-4000-8000-000000000002\","
        "\"projectID\":\"00000000-0000-4000-8000-000000000001\",\"provider\":\"cloudflare\"}",
        "[1,2]",
        std::string(BrokerWire::maximumPayloadBytes + 1, ' '),
    };
    // The failure output is cut to 80 characters because the last text is longer than 262144
    // bytes.
    for (const auto& text : fields) {
        EXPECT_EQ(errorOf([&] {
                      BrokerWire::strictDecode<ProvisioningRequestWire>(text, keys.allowed,
                                                                        keys.required);
                  }),
                  refused)
            << text.substr(0, 80);
    }
    // The parser's own error, which the status mapping turns into `failed`.
    for (const char* text : {"", "5", "\"text\"", "{"}) {
        // The error is caught by hand because its status is checked too. A call that returns is
        // recorded and the loop goes on; an error of another type leaves the test body and fails
        // it.
        try {
            BrokerWire::strictDecode<IdentifierWire>(text, {"id"}, {"id"});
            ADD_FAILURE() << text;
        } catch (const DecodingError& error) {
            // A text such as { or 5 therefore reports `failed`, while wrong keys report
            // invalidPayload, so the sender sees different statuses for the two kinds of bad
            // request.
            EXPECT_EQ(BrokerErrorWire::status(error), BrokerWireStatus::failed);
        }
    }
}

// Strict decoding has two steps: names are checked at the top level, then the record reads the
// values. The last case shows why the required set must lie within the allowed one: without x the
// document lacks a required key, and with x it would hold an unknown one.
TEST(BrokerWireTest, StrictDecodeLeavesValuesToTheRecord) {
    // A required key holding null is present, then fails the typed reading.
    EXPECT_THROW(BrokerWire::strictDecode<IdentifierWire>("{\"id\":null}", {"id"}, {"id"}),
                 DecodingError);
    // A nested key the record does not know passes the key check and is ignored.
    const auto& keys = ProvisioningCreationWire::keys();
    const auto wire = BrokerWire::strictDecode<ProvisioningCreationWire>(
        "{\"label\":\"L\",\"provisioningID\":\"00000000-0000-4000-8000-000000000001\","
        "\"target\":{\"accountID\":\"a\",\"unknown\":true}}",
        keys.allowed, keys.required);
    EXPECT_EQ(wire.target.accountID, "a");
    // A required key the allowed set lacks refuses every document.
    EXPECT_THROW(BrokerWire::strictDecode<IdentifierWire>(
                     "{\"id\":\"00000000-0000-4000-8000-000000000001\"}", {"id"}, {"id", "x"}),
                 QuorvaneError);
}

TEST(BrokerWireTest, DatesLoseTheirFractionAndOptionalsTheirKeys) {
    const Date whole = *platform::parseISO8601("2026-09-10T08:30:00Z");
    // The quarter second is dropped in writing, as the text carries whole seconds: 08:30:00.250
    // becomes 08:30:00Z. A round trip therefore does not give back an equal record, and the
    // decoded date is compared with `whole`.
    PairingSheetDetails details{"Client: tool", "Folder: ~/shop", "file location", "tool — shop", 5,
                                whole + 250ms};
    const std::string text = BrokerWire::encode(details);
    EXPECT_NE(text.find("\"expiresAt\":\"2026-09-10T08:30:00Z\""), std::string::npos) << text;
    EXPECT_EQ(BrokerWire::decode<PairingSheetDetails>(text).expiresAt, whole);

    ProvisioningRequest request{*UUID::parse("00000000-0000-4000-8000-000000000001"),
                                *UUID::parse("00000000-0000-4000-8000-000000000002"), "cloudflare",
                                "dns", std::nullopt};
    const std::string written = BrokerWire::encode(ProvisioningRequestWire(request));
    EXPECT_EQ(written.find("provisioningID"), std::string::npos);
    // An absent optional is written by leaving its key out, yet an explicit null is read as absent
    // too. The null is added to the encoder's own text, so nothing else differs between the two
    // forms.
    json withNull = json::parse(written);
    withNull["provisioningID"] = nullptr;
    EXPECT_EQ(BrokerWire::decode<ProvisioningRequestWire>(withNull.dump()),
              ProvisioningRequestWire(request));
}

TEST(BrokerWireTest, ErrorsToStatuses) {
    // Four kinds keep a status of their own. The other ten fold into `failed`, after which only
    // the message can tell them apart.
    const std::pair<QuorvaneError, BrokerWireStatus> cases[] = {
        {QuorvaneError::invalidInput("x"), BrokerWireStatus::invalidPayload},
        {QuorvaneError::policyDenied("x"), BrokerWireStatus::policyDenied},
        {QuorvaneError::approvalDenied(), BrokerWireStatus::approvalDenied},
        {QuorvaneError::resultUnknown(), BrokerWireStatus::resultUnknown},
        {QuorvaneError::unsupported("x"), BrokerWireStatus::failed},
        {QuorvaneError::transport("x"), BrokerWireStatus::failed},
        {QuorvaneError::storage("x"), BrokerWireStatus::failed},
        {QuorvaneError::credentialKindRefused("c", "x"), BrokerWireStatus::failed},
        {QuorvaneError::authenticationFailed(), BrokerWireStatus::failed},
        {QuorvaneError::permissionMissing(), BrokerWireStatus::failed},
        {QuorvaneError::destinationNotFound(), BrokerWireStatus::failed},
        {QuorvaneError::rateLimited(), BrokerWireStatus::failed},
        {QuorvaneError::upstreamUnavailable(), BrokerWireStatus::failed},
        {QuorvaneError::providerResultInvalid(), BrokerWireStatus::failed},
    };
    // Both forms must agree: the error handed over directly, and the exception pointer, from which
    // the real type has to be recovered first.
    for (const auto& [error, status] : cases) {
        EXPECT_EQ(BrokerErrorWire::status(error), status) << error.what();
        EXPECT_EQ(BrokerErrorWire::status(std::make_exception_ptr(error)), status);
    }
    EXPECT_EQ(BrokerErrorWire::status(DecodingError("bad")), BrokerWireStatus::failed);
    EXPECT_EQ(BrokerErrorWire::status(std::runtime_error("bad")), BrokerWireStatus::failed);
    // A thrown int does not derive from std::exception, so a handler for that class alone would
    // miss it. The null pointer on the next line holds no exception, and std::rethrow_exception on
    // null is undefined behaviour, so it needs an answer before any rethrow.
    EXPECT_EQ(BrokerErrorWire::status(std::make_exception_ptr(42)), BrokerWireStatus::failed);
    EXPECT_EQ(BrokerErrorWire::status(std::exception_ptr()), BrokerWireStatus::failed);
}

TEST(BrokerWireTest, StatusesToErrors) {
    // The way back is not an exact inverse: a storage error leaves as `failed` and returns as a
    // transport error. The message m survives in three rows, invalidPayload, policyDenied and
    // failed; the others ignore it or, for approvalDenied, do not know it as an ending. Success
    // has no error to give, so asking for one is answered with a transport error.
    const std::pair<BrokerWireStatus, QuorvaneError> cases[] = {
        {BrokerWireStatus::success,
         QuorvaneError::transport("The broker reported success without a result.")},
        {BrokerWireStatus::incompatibleProtocol,
         QuorvaneError::unsupported(
             "This Quorvane build cannot talk to its credential broker service.")},
        {BrokerWireStatus::invalidPayload, QuorvaneError::invalidInput("m")},
        {BrokerWireStatus::approvalDenied, QuorvaneError::approvalDenied()},
        {BrokerWireStatus::policyDenied, QuorvaneError::policyDenied("m")},
        {BrokerWireStatus::failed, QuorvaneError::transport("m")},
        {BrokerWireStatus::transportFailure,
         QuorvaneError::transport("The Quorvane credential broker service is unavailable.")},
        {BrokerWireStatus::resultUnknown, QuorvaneError::resultUnknown()},
    };
    for (const auto& [status, error] : cases) {
        EXPECT_EQ(BrokerErrorWire::error(status, "m"), error) << rawValue(status);
    }
}

TEST(BrokerWireTest, FailureMessagesSayNothingOfForeignErrors) {
    EXPECT_EQ(
        BrokerErrorWire::message(std::make_exception_ptr(QuorvaneError::storage("Disk full."))),
        "Disk full.");
    EXPECT_EQ(BrokerErrorWire::message(std::make_exception_ptr(QuorvaneError::approvalDenied())),
              QuorvaneError::approvalDenied().errorDescription());
    // The text of a decoding error crosses unchanged, although the error maps to `failed`.
    EXPECT_EQ(BrokerErrorWire::message(
                  std::make_exception_ptr(DecodingError("The key \"id\" is missing."))),
              "The key \"id\" is missing.");
    // Any other exception is replaced by a fixed sentence, because its text may hold something
    // private, such as the path here.
    EXPECT_EQ(BrokerErrorWire::message(std::make_exception_ptr(std::runtime_error("/etc/secret"))),
              "Quorvane operation failed.");
    EXPECT_EQ(BrokerWire::encode(BrokerFailureWire{"m"}), "{\"message\":\"m\"}");
    // The message member is required, so an empty object is an error and not a failure with blank
    // text.
    EXPECT_THROW(BrokerWire::decode<BrokerFailureWire>("{}"), DecodingError);
}

// Each ending of a prompt crosses the connection as the refusal every build knows, and is
// told on the other side as the ending it was; a sentence the receiver does not know reads
// as the owner's no.
TEST(BrokerWireTest, EachEndingOfAPromptCrossesAsItself) {
    using Ending = QuorvaneError::Ending;
    for (const Ending ending : {Ending::declined, Ending::passphraseNotAccepted,
                                Ending::promptNotShown, Ending::approvalLapsed,
                                Ending::notAnsweredInTime, Ending::approvalNotAnswered,
                                Ending::callerLeft, Ending::notAnsweredAfterGivingWay,
                                Ending::approvalNotAnsweredAfterGivingWay}) {
        // The status is the same for all nine endings, so the receiver has to recover the ending
        // from the sentence sent beside it.
        const auto thrown = std::make_exception_ptr(QuorvaneError::approvalDenied(ending));
        EXPECT_EQ(BrokerErrorWire::status(thrown), BrokerWireStatus::approvalDenied);
        const QuorvaneError received =
            BrokerErrorWire::error(BrokerErrorWire::status(thrown), BrokerErrorWire::message(thrown));
        EXPECT_EQ(received, QuorvaneError::approvalDenied(ending));
        // Of the nine endings, declined, approvalLapsed and the two approvalNotAnswered ones give
        // false for endedAtItsPrompt; the other five give true.
        EXPECT_EQ(received.ending(), ending);
        // Only the endings at the passphrase prompt itself spare the owner a notice after it.
        EXPECT_EQ(received.endedAtItsPrompt(), ending == Ending::passphraseNotAccepted ||
                                                   ending == Ending::promptNotShown ||
                                                   ending == Ending::notAnsweredInTime ||
                                                   ending == Ending::notAnsweredAfterGivingWay ||
                                                   ending == Ending::callerLeft);
    }
    EXPECT_EQ(BrokerErrorWire::error(BrokerWireStatus::approvalDenied, "Something new."),
              QuorvaneError::approvalDenied());
    // The wording is pinned because the receiver recognises an ending by its sentence. If the two
    // sides differed in a sentence, that ending would arrive as a plain denial.
    EXPECT_EQ(QuorvaneError::approvalDenied(Ending::passphraseNotAccepted).errorDescription(),
              "The passphrase was not accepted.");
    // A lapsed approval is told under the notice that the approved request did not go
    // through, and agrees with it.
    EXPECT_EQ(QuorvaneError::approvalDenied(Ending::approvalLapsed).errorDescription(),
              "The approval expired before the request could go on.");
    // A timeout has one sentence for the passphrase prompt and another for the approval prompt.
    // Were they alike, the receiver could not tell notAnsweredInTime from approvalNotAnswered.
    EXPECT_EQ(QuorvaneError::approvalDenied(Ending::notAnsweredInTime).errorDescription(),
              "Nobody answered Quorvane's passphrase prompt in time. Nothing was sent.");
    EXPECT_EQ(QuorvaneError::approvalDenied(Ending::approvalNotAnswered).errorDescription(),
              "Nobody answered Quorvane's approval prompt in time. Nothing was done.");
    // A prompt that gave way and waited for its turn again says both.
    EXPECT_EQ(QuorvaneError::approvalDenied(Ending::approvalNotAnsweredAfterGivingWay)
                  .errorDescription(),
              "Nobody answered Quorvane's approval prompt in time: it gave way to other "
              "requests' prompts, which held the owner's screen until it could wait no longer. "
              "Nothing was done.");
}

// An area error reaches the caller of a broker in the service with the sentence a broker in
// the caller's own process would have shown.
TEST(BrokerWireTest, AnAreaErrorCrossesWithItsOwnerSentence) {
    // An exception pointer keeps the concrete type of the error, which is what the code under test
    // needs to find the right sentence.
    const std::exception_ptr errors[] = {
        std::make_exception_ptr(VaultAttachmentError::notFound()),
        std::make_exception_ptr(VaultAttachmentError::tooLarge(1024)),
        std::make_exception_ptr(VaultAttachmentError::authenticationFailed()),
    };
    for (const auto& error : errors) {
        const std::string inProcess = Redactor::publicError(error);
        // Without this check the comparison below could pass for the wrong reason, as an error
        // with no sentence of its own could give the fallback on both paths.
        ASSERT_NE(inProcess, "Quorvane operation failed.");
        // The error comes back as a QuorvaneError, so its first type is lost and the sentence
        // shown to the owner is what has to match.
        const QuorvaneError received =
            BrokerErrorWire::error(BrokerErrorWire::status(error), BrokerErrorWire::message(error));
        EXPECT_EQ(Redactor::publicError(std::make_exception_ptr(received)), inProcess);
    }
}

}  // namespace broker_wire_tests
}  // namespace quorvane
