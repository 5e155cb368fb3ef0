/*
 * Sends the records exchanged by the broker and its clients through their wire form and checks
 * both what comes back and what is refused. An approval starts as `ApprovalDetails`, is wrapped in
 * `ApprovalWire`, encoded, decoded and unwrapped with `details()`; a notice nests the same record.
 * The client credential has an encoder and decoder of its own that work on secret text and raw
 * bytes. Unknown keys are tolerated where tested, while a missing required key is a
 * `DecodingError`. Expected texts list their keys alphabetically, not in the order of the fields.
 */
#include "QuorvaneBrokerContract/BrokerWireRecords.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneBrokerContract/BrokerWire.hpp"
#include "QuorvaneBrokerContractTests/ApprovalWireFixtures.hpp"
#include "QuorvaneCore/agents/AgentPairing.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/ISODate.hpp"

namespace quorvane {
namespace broker_wire_records_tests {

using brokertest::fixedID;
using nlohmann::json;
using testing::errorOf;

// An approval with an enrolled client and a grant block, which the tests below use as a valid
// starting document before they remove, null or add keys.
ApprovalDetails grantApproval() {
    ApprovalDetails details;
    details.project = "Website";
    details.environment = "Website / Staging";
    details.provider = "Quorvane";
    details.connection = "Auto-allow grant";
    details.operation = "grant.create";
    details.reason = "Allow matching actions without a prompt.";
    details.client = ClientIdentity::enrolled(fixedID(9), "Shop tool", 1,
                                              AgentIdentificationStrength::fileLocation);
    GrantDisclosure grant;
    grant.scopeLabel = "This agent: Shop tool";
    grant.durationLabel = "1 day";
    // The time has whole seconds, so comparing the details after a round trip does not depend on
    // how fractions of a second are written.
    grant.expiresAt = *platform::parseISO8601("2026-09-11T08:30:00Z");
    grant.environmentLabels = {"Website / Staging"};
    grant.operationLabels = {"github.rate_limit"};
    grant.digest = "abc";
    details.disclosure = grant;
    return details;
}

// The edited document is turned back into text first, so it passes through the same decoder as a
// received message.
ApprovalWire decodeApproval(const json& document) {
    return BrokerWire::decode<ApprovalWire>(document.dump());
}

TEST(ApprovalWireTest, DetailsRoundTrip) {
    const ApprovalDetails details = grantApproval();
    const std::string text = BrokerWire::encode(ApprovalWire(details));
    EXPECT_EQ(BrokerWire::decode<ApprovalWire>(text).details(), details);
    const json document = json::parse(text);
    EXPECT_TRUE(document.contains("grant"));
    EXPECT_EQ(document["client"]["name"], "Shop tool");
    // A block that is not set leaves no key at all, rather than a key with null.
    EXPECT_FALSE(document.contains("credentialDelivery"));
}

// Every field of every block the wire carries comes back, so the prompt on the client
// shows what the broker asked about; exactly one block key is written, under its name.
TEST(ApprovalWireTest, EveryCarriedKindRoundTripsWholeUnderItsKey) {
    // The keys are listed by hand, so a new kind of block must be added here; otherwise its
    // approval counts no written key and fails.
    const std::vector<std::string> blockKeys = {"grant",
                                                "providerResourceCreation",
                                                "providerResourceRevocation",
                                                "resourceOperation",
                                                "credentialDelivery",
                                                "deployedVerification"};
    for (const auto& [name, details] : approvalwiretest::everyCarriedApproval()) {
        const std::string text = BrokerWire::encode(ApprovalWire(details));
        EXPECT_EQ(BrokerWire::decode<ApprovalWire>(text).details(), details) << name;
        const json document = json::parse(text);
        std::vector<std::string> written;
        for (const auto& key : blockKeys) {
            if (document.contains(key)) {
                written.push_back(key);
            }
        }
        // The approval named "no block" is the one that expects 0 here.
        EXPECT_EQ(written.size(), details.hasDisclosure() ? 1U : 0U) << name;
        EXPECT_EQ(document["client"], details.client.toJSON()) << name;
    }
}

// Details without a block cross exactly as they always have.
TEST(ApprovalWireTest, DetailsWithoutABlockKeepTheirDocument) {
    ApprovalDetails details = approvaltest::plainDetails();
    // The client is set here rather than left to the fixture because the exact text below spells
    // it out.
    details.client = ClientIdentity::unenrolled(UnenrolledReason::notPresented);
    // Comparing the whole text also catches an added key, even one holding null, which a check of
    // single fields would miss.
    EXPECT_EQ(BrokerWire::encode(ApprovalWire(details)),
              "{\"client\":{\"reason\":\"notPresented\",\"state\":\"unenrolled\"},"
              "\"connection\":\"octo-org\",\"environment\":\"Production\","
              "\"operation\":\"github.rate_limit\",\"project\":\"Website\","
              "\"provider\":\"GitHub\",\"reason\":\"MCP actions require fresh approval.\"}");
}

// The credential as the broker's record names it crosses whole, verified or not, so the
// prompt on the client names the credential the service will use.
TEST(ApprovalWireTest, TheCredentialTheBrokerRecordedCrossesWhole) {
    ApprovalCredential verified;
    verified.provider = "GitHub";
    verified.verified = true;
    verified.accountLogin = "road-user";
    verified.accountID = "4242";
    // Whole seconds again, so the time comes back equal.
    verified.verifiedAt = std::chrono::system_clock::time_point(std::chrono::seconds(1767225600));
    verified.fingerprint = "ab12 cd34 ef56 7890";
    // The account, time and fingerprint stay unset, and the round trip must bring them back unset
    // instead of filled with defaults.
    ApprovalCredential unverified;
    unverified.provider = "GitHub";
    for (const ApprovalCredential& credential : {verified, unverified}) {
        ApprovalDetails details = approvaltest::plainDetails();
        details.credential = credential;
        const std::string text = BrokerWire::encode(ApprovalWire(details));
        EXPECT_EQ(BrokerWire::decode<ApprovalWire>(text).details(), details) << text;
        EXPECT_EQ(json::parse(text)["credentialEvidence"]["verified"], credential.verified);
    }
    json document = json::parse(BrokerWire::encode(ApprovalWire(approvaltest::plainDetails())));
    // The flag arrives as text instead of a boolean. It must be refused, not converted, because
    // the prompt relies on it to say whether the account was verified.
    document["credentialEvidence"] = {{"provider", "GitHub"}, {"verified", "yes"}};
    EXPECT_THROW(decodeApproval(document), DecodingError);
}

// A runtime delivery's block has no wire form; sending the rest would show the owner a
// prompt without the command, variables and digest it approves, so nothing is made.
TEST(ApprovalWireTest, ARuntimeDeliveryIsRefusedNeverSentWithoutItsBlock) {
    const ApprovalDetails runtime = approvalwiretest::runtimeApproval();
    // The constructor itself throws, so no wire value exists that could be encoded by mistake.
    EXPECT_EQ(errorOf([&] { (void)ApprovalWire(runtime); }),
              QuorvaneError::unsupported(std::string(ApprovalWire::runtimeInjectionRefusal)));

    // The same details pass once the block is cleared, although the operation is still
    // `runtime.inject`. The refusal therefore depends on the block and not on the operation's
    // name.
    ApprovalDetails withoutBlock = runtime;
    withoutBlock.disclosure = std::monostate{};
    EXPECT_EQ(
        BrokerWire::decode<ApprovalWire>(BrokerWire::encode(ApprovalWire(withoutBlock))).details(),
        withoutBlock);
}

TEST(ApprovalWireTest, AnAbsentClientIsUnenrolledNotPresented) {
    json document = ApprovalWire(grantApproval()).toJSON();
    document.erase("client");
    const ClientIdentity unidentified = ClientIdentity::unenrolled(UnenrolledReason::notPresented);
    EXPECT_EQ(decodeApproval(document).details().client, unidentified);
    // An explicit null counts the same as a missing key: both give the unenrolled identity,
    // neither an error nor an enrolled client.
    document["client"] = nullptr;
    EXPECT_EQ(decodeApproval(document).details().client, unidentified);
}

TEST(ApprovalWireTest, ReadingNeedsTheTextsAndAtMostOneDisclosure) {
    json document = ApprovalWire(grantApproval()).toJSON();
    // The unknown key stays in the document that the later cases copy, so they show at the same
    // time that it does no harm.
    document["unknown"] = {{"nested", true}};
    EXPECT_EQ(decodeApproval(document).details(), grantApproval());

    json withoutGrant = document;
    // A missing block is valid, since some approvals have none; a missing text such as the reason
    // is not.
    withoutGrant.erase("grant");
    EXPECT_FALSE(decodeApproval(withoutGrant).details().hasDisclosure());

    json withoutReason = document;
    withoutReason.erase("reason");
    EXPECT_THROW(decodeApproval(withoutReason), DecodingError);

    // With two blocks it would be unclear which one the owner is approving, so the reader refuses
    // instead of picking one.
    json twoDisclosures = document;
    twoDisclosures["deployedVerification"] = {
        {"store", "github.actions_secret"}, {"scopeLabel", "octo/shop"}, {"project", "Website"},
        {"environment", "Staging"},         {"entryCount", 2},           {"requestDigest", "d"}};
    EXPECT_THROW(decodeApproval(twoDisclosures), DecodingError);
    // Taking the grant out makes the same document readable, which shows that the pair was refused
    // and not a malformed second block.
    twoDisclosures.erase("grant");
    EXPECT_TRUE(decodeApproval(twoDisclosures).details().deployedVerification());
}

// Copies the secret into an ordinary string so that it can be compared and printed; the tests use
// it on credentials generated for the occasion.
std::string textOf(const SecretText& text) {
    return std::string(text.view());
}

ClientAuthenticationWire decodeAuthentication(std::string_view text) {
    return ClientAuthenticationWire::decode(platform::asBytes(text));
}

TEST(ClientAuthenticationWireTest, TheCredentialRoundTripsInSecureMemory) {
    ClientAuthenticationWire wire{ClientCredential::generate()};
    // Kept as a separate copy to build the expected text and to compare with the decoded
    // credential.
    const std::string credential(wire.credential->text());
    const SecretText encoded = wire.encode();
    // The credential is joined in without escaping, which holds as long as its characters need
    // none in JSON.
    EXPECT_EQ(textOf(encoded), "{\"credential\":\"" + credential + "\"}");
    const auto decoded = ClientAuthenticationWire::decode(platform::asBytes(encoded.view()));
    ASSERT_TRUE(decoded.credential);
    EXPECT_EQ(decoded.credential->text(), credential);

    // Having no credential is written as an empty object, and reading accepts that form as well as
    // an explicit null.
    EXPECT_EQ(textOf(ClientAuthenticationWire{}.encode()), "{}");
    EXPECT_FALSE(decodeAuthentication("{}").credential);
    EXPECT_FALSE(decodeAuthentication("{\"credential\":null,\"other\":1}").credential);
    // Blanks between tokens, another key in front and an array as that key's value must all be
    // passed over before the credential is found.
    EXPECT_TRUE(
        decodeAuthentication(" { \"other\" : [1] , \"credential\" : \"" + credential + "\" } ")
            .credential);
}

TEST(ClientAuthenticationWireTest, RefusesWhatIsNotOneTopLevelCredential) {
    const std::string credential(ClientCredential::generate().text());
    // In order: a text that is too short, one that is a character too long, a number, a credential
    // one level down, the key given twice, a missing closing brace, and an array in place of an
    // object. The repeated key is refused even though both values are equal, so the result never
    // depends on which of the two a reader keeps.
    const std::string refused[] = {
        "{\"credential\":\"kqc1_short\"}",
        "{\"credential\":\"" + credential + "x\"}",
        "{\"credential\":5}",
        "{\"nested\":{\"credential\":\"" + credential + "\"}}",
        "{\"credential\":\"" + credential + "\",\"credential\":\"" + credential + "\"}",
        "{\"credential\":\"" + credential + "\"",
        "[\"credential\"]",
    };
    for (const auto& text : refused) {
        EXPECT_THROW(decodeAuthentication(text), DecodingError) << text;
    }
    // Empty input has an error with its own sentence, so the error is caught and compared as a
    // value instead of by type alone.
    EXPECT_EQ(
        [] {
            try {
                decodeAuthentication("");
            } catch (const QuorvaneError& error) {
                return error;
            }
            // Reached when nothing was thrown; this error differs from the expected one, so the
            // comparison fails.
            return QuorvaneError::storage("none");
        }(),
        QuorvaneError::invalidInput("The broker reply was empty."));
    // One byte over the maximum, the smallest size that must be refused.
    EXPECT_THROW(decodeAuthentication(std::string(BrokerWire::maximumPayloadBytes + 1, ' ')),
                 QuorvaneError);
}

TEST(RecoveryWireTest, OnlyTheCountsCross) {
    ReceiptRecovery recovery;
    recovery.records = 12;
    recovery.quarantinedTailBytes = 40;
    recovery.malformedLines = 1;
    // Three receipts go in, but the record holds just their number, so no correlation ID or
    // operation name appears in the document.
    for (int n = 1; n <= 3; ++n) {
        ReceiptInvocation invocation;
        invocation.correlationID = fixedID(n);
        invocation.operation = "github.rate_limit";
        recovery.pendingClosedAsUnknown.push_back(invocation);
    }
    const RecoveryWire wire(recovery);
    EXPECT_EQ(wire.pendingClosedAsUnknown(), 3);
    EXPECT_EQ(wire.toJSON(), json({{"records", 12},
                                   {"quarantinedTailBytes", 40},
                                   {"malformedLines", 1},
                                   {"pendingClosedAsUnknown", 3}}));
    const ReceiptRecovery back =
        BrokerWire::decode<RecoveryWire>(BrokerWire::encode(wire)).recovery();
    EXPECT_EQ(back.records, 12);
    EXPECT_EQ(back.quarantinedTailBytes, 40);
    EXPECT_EQ(back.malformedLines, 1);
    // The list comes back empty although three were counted, because receipts cannot be rebuilt
    // from a number. Code that needs the count must read it from the wire record before turning it
    // into a recovery.
    EXPECT_TRUE(back.pendingClosedAsUnknown.empty());
    // The count of closed receipts is missing and is not taken as 0.
    EXPECT_THROW(BrokerWire::decode<RecoveryWire>("{\"records\":1,\"quarantinedTailBytes\":0,"
                                                  "\"malformedLines\":0}"),
                 DecodingError);
}

TEST(ProvisioningRequestWireTest, ValidatedRequestAcceptsOnlyShortLowercaseCodes) {
    struct Case {
        std::string provider;
        std::string capability;
        bool accepted;
    };
    // A code has 1 to 64 characters, each a lowercase letter, a digit, a dot, an underscore or a
    // hyphen. The lengths 64 and 65 sit on either side of the limit for both fields, and the
    // trailing newline shows that the check covers the whole text.
    const Case cases[] = {
        {std::string(64, 'a'), "dns", true},
        {std::string(65, 'a'), "dns", false},
        {"Cloudflare", "dns", false},
        {"cloud flare", "dns", false},
        {"cloudflare\n", "dns", false},
        {"", "dns", false},
        {"cloudflare", std::string(64, 'z'), true},
        {"cloudflare", std::string(65, 'z'), false},
        {"0._-x", "_9.-", true},
        {"cloudflare", "", false},
    };
    for (const auto& each : cases) {
        const ProvisioningRequest request{fixedID(1), fixedID(2), each.provider, each.capability,
                                          fixedID(3)};
        const ProvisioningRequestWire wire(request);
        // `request()` returns the fields unchecked, even in the refused cases. A receiver that
        // wants the rule applied has to call `validatedRequest()`.
        EXPECT_EQ(wire.request(), request);
        if (each.accepted) {
            EXPECT_EQ(wire.validatedRequest(), request) << each.provider << "/" << each.capability;
        } else {
            try {
                wire.validatedRequest();
                // Reached when a bad code was accepted without an error.
                ADD_FAILURE() << each.provider << "/" << each.capability;
            } catch (const QuorvaneError& error) {
                EXPECT_EQ(error,
                          QuorvaneError::invalidInput(
                              "Provider and capability must be short lowercase identifiers."));
            }
        }
    }
}

TEST(WireRecordsTest, RequestPairsAndTheirOptionalParts) {
    const ProvisioningCreationWire creation{fixedID(1), CloudflareTokenTarget{"acc", std::nullopt},
                                            "L"};
    const json written = json::parse(BrokerWire::encode(creation));
    // The unset second part of the target leaves no key, so the object holds the account alone.
    EXPECT_EQ(written["target"], json({{"accountID", "acc"}}));
    EXPECT_EQ(BrokerWire::decode<ProvisioningCreationWire>(written.dump()), creation);

    const InventoryRefreshRequestWire refresh{fixedID(4), true};
    EXPECT_EQ(BrokerWire::decode<InventoryRefreshRequestWire>(BrokerWire::encode(refresh)),
              refresh);
    // The boolean is missing, and the reader refuses instead of assuming false.
    EXPECT_THROW(BrokerWire::decode<InventoryRefreshRequestWire>(
                     "{\"connectionID\":\"00000000-0000-4000-8000-000000000004\"}"),
                 DecodingError);

    const InventoryBindRequestWire bind{fixedID(5), fixedID(6)};
    EXPECT_EQ(BrokerWire::decode<InventoryBindRequestWire>(BrokerWire::encode(bind)), bind);
    const ProvisioningSelectionWire selection{fixedID(7), fixedID(8)};
    EXPECT_EQ(BrokerWire::decode<ProvisioningSelectionWire>(BrokerWire::encode(selection)),
              selection);
    // Identifiers are written in lowercase; the next check compares one read in lowercase with one
    // parsed from uppercase, so letter case does not affect equality.
    EXPECT_EQ(BrokerWire::encode(GrantIdentifierWire{fixedID(1)}),
              "{\"id\":\"00000000-0000-4000-8000-000000000001\"}");
    EXPECT_EQ(BrokerWire::decode<DesktopIdentifierWire>(
                  "{\"id\":\"00000000-0000-4000-8000-00000000000a\"}"),
              DesktopIdentifierWire{*UUID::parse("00000000-0000-4000-8000-00000000000A")});
    EXPECT_THROW(BrokerWire::decode<IdentifierWire>("{\"id\":\"not-an-identifier\"}"),
                 DecodingError);
}

TEST(WireRecordsTest, MetadataPlaneRecords) {
    const VaultOpenPlaneRequestWire open{{fixedID(1), fixedID(2)}, {"Personal"}};
    EXPECT_EQ(BrokerWire::decode<VaultOpenPlaneRequestWire>(BrokerWire::encode(open)), open);
    EXPECT_EQ(BrokerWire::encode(VaultAcknowledgementWire{true}), "{\"entered\":true}");
    // An acknowledgement that does not say whether it was entered is refused, not read as a yes or
    // a no.
    EXPECT_THROW(BrokerWire::decode<VaultAcknowledgementWire>("{}"), DecodingError);
}

TEST(WireRecordsTest, PairingCallbackRecords) {
    // The code is given first and the name second, while the text has them in key order, so
    // swapped fields would show here.
    EXPECT_EQ(BrokerWire::encode(PairingSheetReply{"BCDF-GHJK", "Shop tool"}),
              "{\"name\":\"Shop tool\",\"typedCode\":\"BCDF-GHJK\"}");
    EXPECT_THROW(BrokerWire::decode<PairingSheetReply>("{\"typedCode\":\"BCDF-GHJK\"}"),
                 DecodingError);
}

TEST(WireRecordsTest, OwnerAuthenticationCallbackRecords) {
    using Outcome = platform::OwnerPrompt::Outcome;
    EXPECT_EQ(BrokerWire::encode(OwnerAuthenticationWire{"Approve github.rate_limit"}),
              "{\"reason\":\"Approve github.rate_limit\"}");
    EXPECT_EQ(BrokerWire::decode<OwnerAuthenticationWire>("{\"reason\":\"r\",\"more\":1}"),
              OwnerAuthenticationWire{"r"});
    // Null is no substitute for the reason, unlike the client of an approval, where null means
    // absent.
    EXPECT_THROW(BrokerWire::decode<OwnerAuthenticationWire>("{\"reason\":null}"), DecodingError);
    // A prompt nobody answered in time goes as "cancelled" with a document beside it: a build
    // that reads the word alone reads the cancel it always did, this one the time-out.
    struct Word {
        Outcome outcome;
        std::string word;
        std::optional<std::string> document;
        // What a reader of the word alone makes of it.
        Outcome readAlone;
    };
    // In the last row alone the outcome differs from what the bare word says: `timedOut` is sent
    // as "cancelled" plus a document, and a reader that ignores the document sees a cancel.
    const Word words[] = {
        {Outcome::entered, "entered", std::nullopt, Outcome::entered},
        {Outcome::cancelled, "cancelled", std::nullopt, Outcome::cancelled},
        {Outcome::unavailable, "unavailable", std::nullopt, Outcome::unavailable},
        {Outcome::timedOut, "cancelled", "{\"timedOut\":true}", Outcome::cancelled},
    };
    for (const auto& [outcome, word, document, readAlone] : words) {
        SCOPED_TRACE(word);
        EXPECT_EQ(OwnerAuthenticationWire::outcomeWord(outcome), word);
        EXPECT_EQ(OwnerAuthenticationWire::outcomeDocument(outcome), document);
        EXPECT_EQ(OwnerAuthenticationWire::outcomeFromWord(word), readAlone);
        // Word and document together must lead back to the outcome they came from, so a sender has
        // to pass on both.
        EXPECT_EQ(OwnerAuthenticationWire::outcomeOf(word, document), outcome);
    }
    // Words match exactly; a capital letter or an empty text gives no outcome at all.
    EXPECT_FALSE(OwnerAuthenticationWire::outcomeFromWord("Entered"));
    EXPECT_FALSE(OwnerAuthenticationWire::outcomeFromWord(""));
    // Only "cancelled" beside exactly that word of a document is a time-out; anything else
    // beside it, or a document too long to be one, leaves the word's own outcome.
    const std::pair<std::string, std::string> others[] = {
        {"cancelled", "{\"timedOut\":false}"},
        {"cancelled", "{\"timedOut\":1}"},
        {"cancelled", "[true]"},
        {"cancelled", "not a document"},
        {"cancelled", "{\"timedOut\":true" + std::string(80, ' ') + "}"},
        {"unavailable", "{\"timedOut\":true}"},
        {"entered", "{\"timedOut\":true}"},
    };
    for (const auto& [word, document] : others) {
        SCOPED_TRACE(word + " " + document);
        EXPECT_EQ(OwnerAuthenticationWire::outcomeOf(word, document),
                  OwnerAuthenticationWire::outcomeFromWord(word));
    }
    // `timedOut` is no word of the wire, so it gives no outcome even beside the right document.
    EXPECT_FALSE(OwnerAuthenticationWire::outcomeOf("timedOut", "{\"timedOut\":true}"));
}


// A notice of an approved request that did not go through carries the approval whole and
// the broker's sentence; neither may be missing.
TEST(WireRecordsTest, NoticeCallbackRecords) {
    const ApprovalDetails details = approvaltest::plainDetails();
    // The approval is wrapped as it is for a prompt, so a notice is bound by the same refusals
    // when it is built.
    const ApprovalNoticeWire notice{ApprovalWire(details),
                                    "The approved binding changed before execution."};
    const std::string text = BrokerWire::encode(notice);
    EXPECT_EQ(BrokerWire::decode<ApprovalNoticeWire>(text), notice);
    EXPECT_EQ(BrokerWire::decode<ApprovalNoticeWire>(text).approval.details().operation,
              details.operation);
    EXPECT_THROW(BrokerWire::decode<ApprovalNoticeWire>("{\"sentence\":\"s\"}"), DecodingError);
    // Made from a valid approval, so the missing sentence is the one reason left to refuse it.
    const json withoutSentence = {{"approval", ApprovalWire(details).toJSON()}};
    EXPECT_THROW(BrokerWire::decode<ApprovalNoticeWire>(withoutSentence.dump()), DecodingError);
}

}  // namespace broker_wire_records_tests
}  // namespace quorvane
