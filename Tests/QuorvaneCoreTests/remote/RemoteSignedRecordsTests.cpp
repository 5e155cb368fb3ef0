/*
 * Pins the exact field lists that signed and sealed records are turned into, along with the
 * pairing QR text, its freshness window and JSON reading. A list starts with a domain string and a
 * count of the entries that follow, and CanonicalDigest encodes it into the preimage bytes.
 * Decisions are canonicalised first, with lower-case identifiers and sorted lists, whereas the
 * other records keep their text as held. A change in order, case or count changes the bytes, so
 * the expected lists are written out in full where possible.
 */
#include "QuorvaneCore/remote/RemoteSignedRecords.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"

namespace quorvane {
namespace remote_signed_records_tests {

using List = std::vector<std::string>;

// Upper case on purpose: it shows which lists lower-case an identifier and which keep it as held.
const std::string macID = "AAAAAAAA-1111-4111-8111-111111111111";
const std::string phoneID = "BBBBBBBB-2222-4222-8222-222222222222";

// A decision with its optional parts left unset. Tests add to it, so the list it yields is the
// baseline of 18 counted fields.
RemoteDecisionPayload bareDecision() {
    RemoteDecisionPayload d;
    d.approvalRequestDigest = std::string(64, 'a');
    d.summaryDigest = std::string(64, 'b');
    d.decision = RemoteDecisionVerdict::allow;
    d.scope = RemoteDecisionScope::once;
    d.duration = RemoteDecisionDuration::none;
    d.includeProduction = false;
    d.decisionId = "CCCCCCCC-3333-4333-8333-333333333333";
    d.issuedAt = 1000;
    d.expiresAt = 1600;
    d.accountSubject = "Subject|One";
    d.macDeviceId = macID;
    d.decidingDeviceId = phoneID;
    d.apvThumbprint = std::string(43, 'T');
    return d;
}

TEST(RemoteSignedRecords, BareDecisionList) {
    const auto list = RemoteApprovalDigests::decisionFields(bareDecision());
    // The list has 20 entries: the domain, the count, then the 18 counted fields. Unset optional
    // texts appear as "none" and empty lists as a "0" count, so a field keeps its place even when
    // it has no value. The account subject keeps its case while the identifiers are lowered.
    const List expected = {"quorvane.remote.decision.v4", "18", std::string(64, 'a'),
                           std::string(64, 'b'), "allow", "once", "none", "0", "none", "false",
                           "none", "0", "none", "cccccccc-3333-4333-8333-333333333333", "1000",
                           "1600", "Subject|One", "aaaaaaaa-1111-4111-8111-111111111111",
                           "bbbbbbbb-2222-4222-8222-222222222222", std::string(43, 'T')};
    EXPECT_EQ(list, expected);
    EXPECT_TRUE(RemoteApprovalDigests::hasDecisionDomainPrefix(
        RemoteApprovalDigests::decisionPreimage(bareDecision())));
}

TEST(RemoteSignedRecords, DecisionCanonicalisesAndSortsWhatItSays) {
    auto d = bareDecision();
    d.scope = RemoteDecisionScope::projects;
    d.scopeProjectIds = {"FFFFFFFF-0000-4000-8000-000000000001", "11111111-0000-4000-8000-000000000002"};
    d.includedMutations = {"zeta.Write", "Alpha.write", "beta.write"};
    d.typedEnvironmentName = "Prod West 2";
    d.scopeClientId = "DDDDDDDD-0000-4000-8000-000000000004";
    d.choiceId = "Choice-Not-A-UUID";
    const auto list = RemoteApprovalDigests::decisionFields(d);
    // Two project ids and three mutations add five entries to the bare 18, giving a count of 23,
    // and the domain and the count itself make 25. Each inner list is preceded by its own length,
    // which is why the entries after it shift.
    ASSERT_EQ(list.size(), 25u);
    EXPECT_EQ(list[1], "23");
    EXPECT_EQ(list[6], "dddddddd-0000-4000-8000-000000000004");
    EXPECT_EQ((List{list[7], list[8], list[9]}),
              (List{"2", "11111111-0000-4000-8000-000000000002", "ffffffff-0000-4000-8000-000000000001"}));
    EXPECT_EQ(list[12], "Prod West 2");
    // Mutations are sorted but keep their case, unlike project ids, which are lowered as well as
    // sorted.
    EXPECT_EQ((List{list[13], list[14], list[15], list[16]}),
              (List{"3", "Alpha.write", "beta.write", "zeta.Write"}));
    // A choice id is carried as text, so its capitals survive.
    EXPECT_EQ(list[17], "Choice-Not-A-UUID");
    EXPECT_TRUE(RemoteApprovalDigests::countPrefixIsWellFormed(list));

    auto reordered = d;
    std::swap(reordered.scopeProjectIds[0], reordered.scopeProjectIds[1]);
    std::swap(reordered.includedMutations[0], reordered.includedMutations[2]);
    // Equality of the records still sees the order of the lists; the preimage does not. Two
    // decisions can therefore compare unequal and yet have the same bytes to sign.
    EXPECT_NE(reordered, d);
    EXPECT_EQ(RemoteApprovalDigests::decisionPreimage(reordered),
              RemoteApprovalDigests::decisionPreimage(d));
}

TEST(RemoteSignedRecords, ListsThatKeepTextsAsHeld) {
    const RemoteSummaryEnvelopeInfo summary{"EEEEEEEE-0000-4000-8000-00000000000E", "sub", macID,
                                            phoneID, std::string(43, 's'), 77};
    const auto summaryList = RemoteApprovalDigests::summaryEnvelopeInfoFields(summary);
    // Seven counted entries: the suite name plus the six fields of the record. The identifiers
    // stay upper case here, so a peer that lowers them would build different bytes.
    EXPECT_EQ(summaryList, (List{"quorvane.remote.summary.envelope.v1", "7", "P256-SHA256-AES256GCM",
                                 summary.pendingId, "sub", macID, phoneID, std::string(43, 's'), "77"}));

    const RemoteConnectEnvelopeInfo connect{"EEEEEEEE-0000-4000-8000-00000000000E", "sub", macID,
                                            "github", phoneID, "kex", "schema.v1"};
    const auto connectList = RemoteApprovalDigests::connectEnvelopeInfoFields(connect);
    ASSERT_EQ(connectList.size(), 11u);
    // The record has seven fields but the count is nine, because two entries come before its first
    // field, which sits at index 4.
    EXPECT_EQ(connectList[1], "9");
    EXPECT_EQ(connectList[3], "1");
    EXPECT_EQ(connectList[4], connect.connectRequestId);

    const RemoteConnectContext context{connect.connectRequestId, "sub", macID, phoneID,
                                       "github", "token", "schema.v1", "kex", -5};
    const auto contextList = RemoteApprovalDigests::connectContextFields(context);
    // Times are written as signed decimals, so a negative one keeps its minus sign.
    EXPECT_EQ(contextList, (List{"quorvane.connect.context.v2", "9", connect.connectRequestId, "sub",
                                 macID, phoneID, "github", "token", "schema.v1", "kex", "-5"}));

    const RemoteRevocationStatement revocation{"sub", phoneID, 5, macID, 3,
                                               RemoteRevocationReason::rotated};
    EXPECT_EQ(RemoteApprovalDigests::revocationFields(revocation),
              (List{"quorvane.device.revocation.v1", "6", "sub", phoneID, "5", macID, "3", "rotated"}));
    EXPECT_EQ(RemoteApprovalDigests::revocationPreimage(revocation),
              CanonicalDigest::encode(RemoteApprovalDigests::revocationFields(revocation)));
    // The domain string keeps record kinds apart: a revocation preimage must not pass as a
    // decision.
    EXPECT_FALSE(RemoteApprovalDigests::hasDecisionDomainPrefix(
        RemoteApprovalDigests::revocationPreimage(revocation)));

    const RemoteSASInputs sas{"n", "ms", "mk", "ps", "pw", "pa", "pu", "p2"};
    EXPECT_EQ(RemoteApprovalDigests::sasFields(sas),
              (List{"quorvane.device.pairing.sas.v3", "8", "n", "ms", "mk", "ps", "pw", "pa", "pu", "p2"}));
}

TEST(RemoteSignedRecords, PairingPayloadQRTextAndFreshness) {
    const RemotePairingPayload payload{"PPPPPPPP", macID, "sub", std::string(43, 'm'),
                                       std::string(43, 'k'), std::string(43, '_'), 5000};
    const std::string qr = payload.qrText();
    EXPECT_EQ(qr, payload.qrText());
    // The QR text is base64url without padding, so none of the three characters that plain base64
    // adds may appear.
    EXPECT_EQ(qr.find_first_of("+/="), std::string::npos);
    const auto bytes = RemoteBase64URL::decode(qr).value();
    // Entries are encoded as length, colon, text, with nothing between them. "26:" and the 26
    // characters of the domain make 29 bytes, and "1:7" brings it to 32. The run "v31:7" is thus
    // the end of "v3" followed by the one-character count 7.
    EXPECT_EQ(platform::toString(platform::ByteView(bytes).first(32)),
              "26:quorvane.device.pairing.v31:7");

    // The window runs from the creation time to 120 seconds later, both ends included: 5120 is
    // fresh and 5121 is not. A time before creation, such as 4999, is refused too.
    for (const auto& [now, fresh] : std::vector<std::pair<std::int64_t, bool>>{
             {5000, true}, {5120, true}, {5121, false}, {4999, false}}) {
        EXPECT_EQ(payload.isFresh(now), fresh) << now;
    }
    auto ancient = payload;
    // The difference of these extremes does not fit in 64 bits. In the second pair a wrapped
    // subtraction would give 1, which lies inside the window, so the check must not rely on plain
    // subtraction.
    ancient.createdAt = std::numeric_limits<std::int64_t>::min();
    EXPECT_FALSE(ancient.isFresh(std::numeric_limits<std::int64_t>::max()));
    ancient.createdAt = std::numeric_limits<std::int64_t>::max();
    EXPECT_FALSE(ancient.isFresh(std::numeric_limits<std::int64_t>::min()));

    EXPECT_EQ(RemotePairingPayload::fromJSON(payload.json()), payload);
}

TEST(RemoteSignedRecords, JSONReadingOfRecords) {
    // Stops right after the "reason" key, so each case supplies the value and the closing brace.
    const std::string base =
        R"({"accountSubject":"sub","revokedDeviceId":"d","revokedAtEpochSeconds":5,)"
        R"("revokingDeviceId":"p","serial":2,"reason":)";
    // Unknown keys are ignored, here one holding an array.
    const auto read = RemoteRevocationStatement::fromJSON(base + R"("lost","extra":[1]})");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->reason, RemoteRevocationReason::lost);
    EXPECT_EQ(RemoteRevocationStatement::fromJSON(read->json()), read);
    // Wrong case, an unknown reason, a number in place of text, missing keys and a fractional
    // serial each give an empty result rather than an exception. The last case cuts the text
    // before "serial" to put 2.5 there.
    for (const std::string& bad : {base + R"("Lost"})", base + R"("stolen"})", base + R"(3})",
                                  std::string(R"({"accountSubject":"sub"})"),
                                  base.substr(0, base.find("\"serial\"")) + R"("serial":2.5,"reason":"lost"})"}) {
        EXPECT_FALSE(RemoteRevocationStatement::fromJSON(bad).has_value()) << bad;
    }

    auto decision = bareDecision();
    decision.typedEnvironmentName = "prod";
    const std::string text = decision.json();
    // An unset optional is left out of the JSON altogether, and reading the text back still gives
    // an equal record.
    EXPECT_EQ(text.find("scopeClientId"), std::string::npos);
    EXPECT_EQ(RemoteDecisionPayload::fromJSON(text), decision);
    EXPECT_FALSE(remoteDecisionDuration("SevenDays").has_value());
    EXPECT_EQ(remoteDecisionDuration("sevenDays"), RemoteDecisionDuration::sevenDays);
}

}  // namespace remote_signed_records_tests
}  // namespace quorvane
