#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/remote/RemoteApprovalTransport.hpp"
#include "QuorvaneCoreTests/account/AccountTestSupport.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {
namespace device_remote_routes_tests {

using testing::FakeAccountService;
using testing::ScriptedReply;
using platform::Bytes;

const std::string pendingUpper = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
const std::string pendingLower = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";

RemoteSealedSummary sealed(std::string phone, std::uint8_t marker) {
    Bytes envelope(1107, marker);
    envelope[0] = 1;
    envelope[1] = 1;
    return {std::move(phone), envelope, "thumb-" + std::to_string(marker), false, 1900000000};
}

RemotePublicationEnvelope envelope() {
    const RemoteRoutingHeader header{RemoteApprovalClass::action, "read/write", "production",
                                     RemotePresence::idle, 1900000300, 1, std::string(64, 'a')};
    return {pendingLower, header, std::vector<RemoteSealedSummary>{sealed("B", 2), sealed("A", 3), sealed("C", 4)}};
}

nlohmann::json decisionJSON() {
    return {{"decisionId", "d"}, {"decision", "allow"}, {"scope", "once"}, {"scopeClientId", nullptr},
            {"scopeProjectIds", nlohmann::json::array()}, {"duration", "none"},
            {"includeProduction", false}, {"includedMutations", nlohmann::json::array()},
            {"issuedAt", 1}, {"expiresAt", 2}, {"apvThumbprint", "apv"},
            {"decidingDeviceId", "phone"}, {"signature", std::string(86, 'A')}};
}

std::string decisionError(const std::string& body) {
    return testing::errorOf([&] { RemoteSignedDecision::decode(platform::asBytes(body)); })
        .errorDescription();
}

class DeviceRemoteRoutesTest : public testing::AccountClientFixture {
  protected:
    void SetUp() override { link(); }

    std::size_t sent() const { return service.requests().size(); }

    void expectSignedOnce(const std::string& method, const std::string& path) {
        const auto requests = service.requests(method, path);
        ASSERT_EQ(requests.size(), 1u) << method << " " << path;
        EXPECT_FALSE(requests[0].refusal) << *requests[0].refusal;
        EXPECT_TRUE(requests[0].header("Authorization").value_or("").starts_with("Device "));
        EXPECT_TRUE(requests[0].header("DPoP"));
    }
};

TEST_F(DeviceRemoteRoutesTest, PublishAndRepublish) {
    const auto published = envelope();
    ASSERT_EQ(published.summaries.size(), 3u);
    EXPECT_EQ(published.summaries[0].recipientDeviceId, "A");
    EXPECT_EQ(published.summaries[2].recipientDeviceId, "C");
    EXPECT_EQ(published.summaries[0].byteLength, 1107);
    EXPECT_EQ(published.summaries[0].ciphertext.find('='), std::string::npos);

    client->publishPending(published);
    expectSignedOnce("POST", "/api/approvals");
    const std::string body = service.requests("POST", "/api/approvals")[0].body;
    EXPECT_EQ(body.find("\"header\""), 1u);
    EXPECT_LT(body.find("\"header\""), body.find("\"pendingId\""));
    EXPECT_LT(body.find("\"pendingId\""), body.find("\"summaries\""));
    EXPECT_NE(body.find("read/write"), std::string::npos);
    EXPECT_EQ(body.find("\\/"), std::string::npos);
    EXPECT_EQ(RemotePublicationEnvelope::fromJSON(*platform::parseJSON(body)), published);

    const auto before = sent();
    client->republishPendings({});
    EXPECT_EQ(sent(), before);
    EXPECT_EQ(testing::thrownBy<AccountClientError>([&] {
                  client->republishPendings(std::vector<RemotePublicationEnvelope>(9, published));
              }).errorCase(),
              AccountClientError::Case::invalidResponse);
    EXPECT_EQ(sent(), before);
    client->republishPendings(std::vector<RemotePublicationEnvelope>(8, published));
    expectSignedOnce("POST", "/api/approvals/republish");
    EXPECT_EQ(service.requests("POST", "/api/approvals/republish")[0].json()["pendings"].size(), 8u);
}

TEST_F(DeviceRemoteRoutesTest, CancelAndDecisionPaths) {
    const auto before = sent();
    EXPECT_EQ(testing::thrownBy<AccountClientError>([&] {
                  client->cancelPending("not-a-uuid", RemoteCancelReason::decidedLocally);
              }).errorCase(),
              AccountClientError::Case::invalidResponse);
    EXPECT_EQ(testing::thrownBy<AccountClientError>([&] { client->fetchDecision("{" + pendingLower + "}"); })
                  .errorCase(),
              AccountClientError::Case::invalidResponse);
    EXPECT_EQ(sent(), before);

    const std::string cancel = "/api/approvals/" + pendingLower + "/cancel";
    for (int status : {409, 410}) {
        service.script("POST", cancel, FakeAccountService::json(status, {{"error", "gone"}}));
        EXPECT_NO_THROW(client->cancelPending(pendingUpper, RemoteCancelReason::decidedLocally));
    }
    client->cancelPending(pendingUpper, RemoteCancelReason::decidedLocally);
    EXPECT_EQ(service.requests("POST", cancel).size(), 3u);
    EXPECT_EQ(service.requests("POST", cancel)[0].json(),
              nlohmann::json({{"reason", rawValue(RemoteCancelReason::decidedLocally)}}));

    const std::string decision = "/api/approvals/" + pendingLower + "/decision";
    EXPECT_FALSE(client->fetchDecision(pendingUpper));
    expectSignedOnce("GET", decision);
    EXPECT_TRUE(service.requests("GET", decision)[0].body.empty());
    service.script("GET", decision, FakeAccountService::json(200, decisionJSON()));
    const auto read = client->fetchDecision(pendingUpper);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->decision, RemoteDecisionVerdict::allow);
    EXPECT_FALSE(read->scopeClientId);
    service.script("GET", decision, FakeAccountService::text(200, std::string(2049, ' ')));
    EXPECT_EQ(testing::errorOf([&] { client->fetchDecision(pendingUpper); }).errorDescription(),
              "A decision body is at most 2048 bytes.");
}

TEST_F(DeviceRemoteRoutesTest, DecisionReaderAndSignature) {
    EXPECT_EQ(decisionError("[]"), "A decision body is a JSON object.");
    auto extra = decisionJSON();
    extra["zeta"] = 1;
    extra["alpha"] = 2;
    extra.erase("decisionId");  // still named first: unknown keys come before fields
    EXPECT_EQ(decisionError(extra.dump()), "A decision body carried unknown keys: alpha, zeta.");
    EXPECT_THROW(RemoteSignedDecision::decode(platform::asBytes("{}")), DecodingError);
    auto noProjects = decisionJSON();
    noProjects.erase("scopeProjectIds");
    EXPECT_THROW(RemoteSignedDecision::decode(platform::asBytes(noProjects.dump())), DecodingError);
    std::string exact = decisionJSON().dump();
    exact.append(2048 - exact.size(), ' ');
    EXPECT_NO_THROW(RemoteSignedDecision::decode(platform::asBytes(exact)));

    auto decision = RemoteSignedDecision::decode(platform::asBytes(decisionJSON().dump()));
    const std::string full = RemoteBase64URL::encode(Bytes(64, 0xAB));
    ASSERT_EQ(full.size(), 86u);
    for (const auto& text : {full, full + "=="}) {
        decision.signature = text;
        EXPECT_EQ(decision.signatureBytes(), Bytes(64, 0xAB)) << text;
    }
    for (const auto& text : {RemoteBase64URL::encode(Bytes(63, 1)), RemoteBase64URL::encode(Bytes(65, 1)),
                             full.substr(0, 40) + " " + full.substr(41)}) {
        decision.signature = text;
        EXPECT_FALSE(decision.signatureBytes()) << text;
    }
    const auto payload = decision.payload("subject", "mac", "sd", "ard");
    EXPECT_EQ(payload.accountSubject, "subject");
    EXPECT_EQ(payload.summaryDigest, "sd");
    EXPECT_EQ(payload.approvalRequestDigest, "ard");
    EXPECT_EQ(payload.decidingDeviceId, "phone");
    EXPECT_EQ(payload.apvThumbprint, "apv");
}

TEST_F(DeviceRemoteRoutesTest, ConnectRoutes) {
    const RemoteConnectRequestCreation creation{pendingLower, "github", "credential:verify", "Work",
                                                "AQE", "phone", "thumb", 1107};
    service.script("POST", "/api/connect-requests", FakeAccountService::json(201, {{"id", pendingUpper}}));
    EXPECT_EQ(client->createConnectRequest(creation), pendingLower);
    expectSignedOnce("POST", "/api/connect-requests");
    EXPECT_EQ(service.requests("POST", "/api/connect-requests")[0].json()["byteLength"], 1107);
    service.script("POST", "/api/connect-requests",
                   FakeAccountService::json(201, {{"id", "11111111-1111-4111-8111-111111111111"}}));
    EXPECT_EQ(testing::thrownBy<AccountClientError>([&] { client->createConnectRequest(creation); }).errorCase(),
              AccountClientError::Case::invalidResponse);

    const std::string consume = "/api/connect-requests/" + pendingLower + "/envelope/consume";
    EXPECT_FALSE(client->consumeEnvelope(pendingUpper));
    service.script("POST", consume, FakeAccountService::json(410, {{"error", "gone"}}));
    EXPECT_FALSE(client->consumeEnvelope(pendingUpper));
    nlohmann::json reply = {{"ciphertext", ""}, {"senderDeviceId", "phone"},
                            {"recipientKexThumbprint", "kex"}, {"connectSignature", "sig"},
                            {"issuedAt", 5}};
    reply["ciphertext"] = std::string(16384 - reply.dump().size(), 'A');
    ASSERT_EQ(reply.dump().size(), 16384u);
    service.script("POST", consume, FakeAccountService::text(200, reply.dump()));
    const auto consumed = client->consumeEnvelope(pendingUpper);
    ASSERT_TRUE(consumed);
    EXPECT_EQ(consumed->issuedAt, 5);
    service.script("POST", consume, FakeAccountService::text(200, reply.dump() + " "));
    EXPECT_EQ(testing::thrownBy<AccountClientError>([&] { client->consumeEnvelope(pendingUpper); }).errorCase(),
              AccountClientError::Case::invalidResponse);
    for (const auto& request : service.requests("POST", consume)) {
        EXPECT_FALSE(request.refusal);
        EXPECT_TRUE(request.body.empty());
    }

    const std::string result = "/api/connect-requests/" + pendingLower + "/result";
    service.script("POST", result, FakeAccountService::json(409, {{"error", "conflict"}}));
    client->reportConnectResult(pendingUpper, {false, std::nullopt, std::nullopt, "approval_expired"});
    expectSignedOnce("POST", result);
    EXPECT_EQ(service.requests("POST", result)[0].body, R"({"resultCode":"approval_expired","verified":false})");

    // A session the service ended signs this machine out.
    service.script("POST", result, FakeAccountService::json(401, {{"error", "invalid_device_session"}}));
    EXPECT_THROW(client->reportConnectResult(pendingUpper, {true, std::nullopt, 5, std::nullopt}),
                 AccountClientError);
    EXPECT_FALSE(holds(DeviceAccountClient::Key::deviceSession));
    EXPECT_TRUE(service.refusedRequests().empty());
}

}  // namespace device_remote_routes_tests
}  // namespace quorvane
