/*
 * Composes connect requests from one base request and checks which phone is asked, how long the
 * question stays open, and that summary, pending entry and creation record agree with each other.
 * The first test follows one composed request on to its context and its consumption request. The
 * second spoils one input at a time and compares the exact refusal sentence. Time is passed in as
 * a plain number, so expiry can be stated exactly.
 */
#include "QuorvaneCore/remote/RemoteConnectRequestComposer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/remote/RemoteApprovalDigests.hpp"
#include "QuorvaneCoreTests/remote/RemoteDecisionFixture.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {
namespace remote_connect_request_composer_tests {

using Composer = RemoteConnectRequestComposer;
using remote_decision_fixture::Phone;

Composer::Request request() {
    Composer::Request r;
    r.connectRequestID = Composer::freshConnectRequestID();
    r.provider = "github";
    r.connectionLabel = "Work";
    r.projectName = "Site";
    r.environmentName = "Staging";
    r.sensitivity = EnvironmentSensitivity::staging;
    r.agentState = "enrolled";
    r.agentLabel = "Build agent";
    r.agentClientID = "cccccccc-0000-4000-8000-000000000003";
    r.accountSubject = "acct-7f3a";
    r.macDeviceID = "0f0f0f0f-0000-4000-8000-0000000000aa";
    // 40 + 3 = 43 characters, the length of 32 bytes in unpadded base64url, with '-' and '_'
    // included because they are legal in that alphabet.
    r.macKexThumbprint = std::string(40, 'K') + "-_9";
    return r;
}

std::string refusalOf(const Composer::Request& r, const std::vector<DevicePairingRecord>& to) {
    try {
        Composer::compose(r, to, RemotePresence::idle, 0, 1'800'000'000);
    } catch (const QuorvaneError& error) {
        return error.errorDescription();
    }
    // Returned when compose accepts the request, so an unexpected success shows up as a readable
    // mismatch. Exceptions other than QuorvaneError go on to the test framework.
    return "passes";
}

TEST(RemoteConnectRequestComposer, AsksTheFirstPhoneByDeviceID) {
    const Phone c{"CCCCCCCC-0000-4000-8000-000000000001"};
    const Phone a{"AAAAAAAA-0000-4000-8000-000000000001", "Ada's phone"};
    const Phone b{"BBBBBBBB-0000-4000-8000-000000000001"};
    const auto r = request();
    EXPECT_EQ(r.connectRequestID, platform::text::lowercased(r.connectRequestID));
    // The pins arrive as C, A, B and phone A is asked, so the choice follows the device ID and not
    // the list's order. The pending entry names A alone.
    const auto composed =
        Composer::compose(r, {c.pin, a.pin, b.pin}, RemotePresence::locked, 2, 1'800'000'000);
    EXPECT_EQ(composed.recipient.phoneDeviceID, a.deviceID);
    EXPECT_EQ(composed.capability, "credential:verify");
    // Expiry is the composition time plus 600, and the summary and the pending entry must agree on
    // it.
    EXPECT_EQ(composed.summary.expiresAt, 1'800'000'600);
    EXPECT_EQ(composed.pending.expiresAt, 1'800'000'600);
    EXPECT_EQ(composed.pending.recipients, (std::vector<std::string>{a.deviceID}));
    EXPECT_EQ(composed.pending.summaryClass, RemoteApprovalClass::connect);
    EXPECT_EQ(composed.summary.custodyClass, RemoteCustodyClass::presenceRequired);
    EXPECT_EQ(composed.summary.effect, composed.permissionWording);
    EXPECT_EQ(composed.summary.openPendingCount, 2);
    EXPECT_EQ(composed.creation.id, r.connectRequestID);
    EXPECT_EQ(composed.creation.recipientDeviceId, a.deviceID);
    EXPECT_EQ(composed.creation.recipientThumbprint, a.pin.sumThumbprint);
    // byteLength counts the decoded ciphertext, not its longer base64url text.
    EXPECT_EQ(static_cast<std::int64_t>(RemoteBase64URL::decode(composed.creation.summaryCiphertext)->size()),
              composed.creation.byteLength);
    EXPECT_EQ(composed.creation.summaryCiphertext.find_first_of("+/="), std::string::npos);

    // issuedAt comes from this call's argument, 100 after composition, and not from compose.
    const auto context = composed.context(1'800'000'100);
    EXPECT_EQ(context.fieldSchemaId, "quorvane.connect.fields.v1.github.apiToken");
    EXPECT_EQ(context.phoneDeviceId, a.deviceID);
    EXPECT_EQ(context.issuedAt, 1'800'000'100);
    const auto consumption =
        composed.consumptionRequest("quorvane.item.x", testing::fixedID(7), Date{});
    EXPECT_EQ(consumption.connectionLabel, "Work");
    EXPECT_EQ(consumption.phoneDeviceID, a.deviceID);
    EXPECT_EQ(consumption.macKexThumbprint, r.macKexThumbprint);

    // The digest covers the request's texts, not who asked.
    auto other = r;
    other.agentLabel.reset();
    other.agentClientID.reset();
    other.agentState = "unenrolled";
    // The recipient list, presence and open count differ here as well, and the digest still
    // matches.
    const auto again =
        Composer::compose(other, {a.pin}, RemotePresence::idle, 0, 1'800'000'000);
    EXPECT_EQ(again.summary.brokerRequestDigest, composed.summary.brokerRequestDigest);
    EXPECT_EQ(composed.summary.brokerRequestDigest,
              Composer::brokerRequestDigest("github", "credential:verify",
                                            "quorvane.connect.fields.v1.github.apiToken", "Work",
                                            "Site", "Staging"));
    // Texts enter the digest as typed: a label that differs only in case gives another digest.
    EXPECT_NE(Composer::brokerRequestDigest("github", "credential:verify", "f", "work", "Site", "Staging"),
              Composer::brokerRequestDigest("github", "credential:verify", "f", "Work", "Site", "Staging"));
}

TEST(RemoteConnectRequestComposer, Refusals) {
    const Phone a{"AAAAAAAA-0000-4000-8000-000000000001"};
    auto unknown = request();
    unknown.provider = "GitHub";
    EXPECT_EQ(refusalOf(unknown, {a.pin}), "This version of Quorvane cannot connect GitHub from a phone.");
    const std::string malformed =
        "This computer's kex thumbprint is malformed; re-pair before connecting from a phone.";
    // The first two fail on length, 42 and 44. The other three have the right 43 characters, but
    // each ends in a sign that unpadded base64url does not use.
    for (const auto& thumbprint : {std::string(42, 'K'), std::string(44, 'K'),
                                   std::string(42, 'K') + "+", std::string(42, 'K') + "/",
                                   std::string(42, 'K') + "="}) {
        auto r = request();
        r.macKexThumbprint = thumbprint;
        EXPECT_EQ(refusalOf(r, {a.pin}), malformed) << thumbprint;
    }
    EXPECT_EQ(refusalOf(request(), {}), "No phone is paired with this computer, so there is nobody to ask.");
    auto broken = a.pin;
    // A broken pin is refused with its own sentence, not passed over as if no phone were paired.
    broken.pinGeneration = 0;
    EXPECT_EQ(refusalOf(request(), {broken}),
              "A paired phone's pin record is incoherent; re-pair it before connecting.");
}

}  // namespace remote_connect_request_composer_tests
}  // namespace quorvane
