// The broker's publication and connect verbs over the account client's real routes, to the
// fake account service on the loopback TLS server, through a coordinator that relays what
// the broker hands it.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/remote/RemoteApprovalTransport.hpp"
#include "QuorvaneCore/remote/RemoteSummaryComposer.hpp"
#include "QuorvaneCoreTests/account/AccountTestSupport.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvaneCoreTests/broker/RemoteCoordinatorDouble.hpp"
#include "QuorvaneCoreTests/remote/RemoteDecisionFixture.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {
namespace broker_remote_account_routes_tests {

// Uses a linked client, so the broker's calls go out under a live device session.
class BrokerRemoteAccountRoutesTest : public testing::AccountClientFixture {
  protected:
    void SetUp() override { link(); }
};

TEST_F(BrokerRemoteAccountRoutesTest, PublishesAndOpensAConnectRequestAtTheService) {
    brokertest::BrokerWorld world;
    const remote_decision_fixture::Phone phone{"AAAAAAAA-0000-4000-8000-000000000001"};
    // The pairing and the mirroring acknowledgement belong to the same phone, which both halves of
    // the test later expect as the recipient.
    world.changeWorld([&](QuorvaneMetadata& document) {
        document.devicePairings = {world.trusted(phone.pin)};
        document.remoteMirroringSetting =
            document.remoteMirroringSetting.acknowledged(brokertest::fixedTime(), phone.deviceID);
    });
    // Supplies a key exchange key that is present; the hook is set before world.broker() is
    // called.
    world.compose = [](QuorvaneBroker::Collaborators& parts) {
        parts.macKexKey = [] {
            return MacDeviceKeyRoles::KexKeyStatus::present(std::string(43, 'K'), false);
        };
    };
    auto coordinator = std::make_shared<brokertest::ScriptedCoordinator>();
    // The device ID and account subject are the same as macDeviceId and accountSubject in the
    // request below; keep the two in step when changing either.
    coordinator->session = RemoteDeviceSession{"0f0f0f0f-0000-4000-8000-0000000000aa", "acct"};
    // Passes the envelope on to the real client, so a publication travels from the broker through
    // this double to the fake service. Capturing by reference works because the coordinator and
    // broker are used only within this test.
    coordinator->onPublish = [&](const RemotePublicationEnvelope& envelope) {
        client->publishPending(envelope);
    };
    auto broker = world.broker();
    // The two verbs take different ways out: approvals go through the coordinator, while connect
    // requests use the client directly.
    broker->configureRemoteApprovals(coordinator);
    broker->configureRemoteConnect(client);

    RemotePublicationRequest request;
    request.pendingId = "5e5e5e5e-0000-4000-8000-000000000001";
    request.accountSubject = "acct";
    request.macDeviceId = "0f0f0f0f-0000-4000-8000-0000000000aa";
    request.agentState = "unenrolled";
    request.provider = "github";
    request.connectionLabel = "Work";
    request.projectName = "Site";
    request.environmentName = "Staging";
    request.sensitivity = "staging";
    request.operation = "github.rate_limit";
    request.verb = "read";
    request.effect = "Reads the rate limit";
    request.trustClass = "ordinary";
    request.offeredScopes = {"once"};
    request.offeredDurations = {"none"};
    request.brokerDigestKind = "quorvane.broker.request.v1";
    request.brokerRequestDigest = std::string(64, 'c');
    // Asserted, because the checks that follow read the request this call is meant to have sent.
    ASSERT_EQ(broker->publishRemoteApproval(request, std::nullopt), RemotePublishOutcome::published());
    const auto published = service.requests("POST", "/api/approvals");
    ASSERT_EQ(published.size(), 1u);
    // Parsed back from the body the service received, so the check covers the envelope's JSON form
    // as well as the broker's own values.
    const auto body = RemotePublicationEnvelope::fromJSON(*platform::parseJSON(published[0].body));
    EXPECT_EQ(body.pendingId, request.pendingId);
    // One phone is paired, hence one summary, addressed to that phone.
    ASSERT_EQ(body.summaries.size(), 1u);
    EXPECT_EQ(body.summaries[0].recipientDeviceId, phone.deviceID);
    EXPECT_EQ(body.summaries[0].byteLength, 1107);

    const auto outcome = broker->requestRemoteConnect(Provider::github, "Work", "Site", "Staging",
                                                      EnvironmentSensitivity::staging, false,
                                                      std::nullopt, std::nullopt);
    // Waiting means the request was opened and the phone has yet to act; the message is printed
    // when the outcome is another one.
    ASSERT_EQ(outcome.kind, QuorvaneBroker::RemoteConnectRequestOutcome::Case::waiting)
        << outcome.message;
    const auto created = service.requests("POST", "/api/connect-requests");
    ASSERT_EQ(created.size(), 1u);
    // The ID handed to the caller must be the one the service holds, or the caller could not
    // follow up on its request.
    EXPECT_EQ(created[0].json()["id"], outcome.connectRequestID);
    EXPECT_EQ(created[0].json()["recipientDeviceId"], phone.deviceID);
}

}  // namespace broker_remote_account_routes_tests
}  // namespace quorvane
