/*
 * Calls a started service over its local socket and checks how the vault verbs are answered to two
 * roles. The test opens one connection per role, negotiates on each, then sends the same table of
 * payloads down both. The desktop gets a refusal with text, and the agent gets a bare status
 * check. Two malformed requests on the desktop connection close the test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneBrokerContract/BrokerProtocol.hpp"
#include "QuorvaneBrokerContract/BrokerWire.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"
#include "ServiceWorld.hpp"

namespace quorvane::servicetest {
namespace {

// The status stays -1 when no reply came or its value was not an integer, so it cannot be mistaken
// for the 0, 2 or 4 the test compares with.
struct Reply {
    bool replied = false;
    std::int64_t status = -1;
    std::optional<std::string> text;
};

Reply call(platform::LocalIPCConnection& connection, std::string_view method,
           const nlohmann::json& value, std::optional<std::string> text = {}) {
    // The body only views the bytes of text, which is taken by value and so outlives the call
    // below.
    std::optional<platform::ByteView> body;
    if (text) {
        body = platform::asBytes(*text);
    }
    auto result = connection.call(method, value, body,
                                  std::chrono::steady_clock::now() + std::chrono::seconds(10));
    Reply reply;
    reply.replied = result.replied();
    if (result.replied() && result.value.is_number_integer()) {
        reply.status = result.value.get<std::int64_t>();
    }
    if (auto bodyText = platform::bodyText(result.body)) {
        // Copied into the reply because result ends with this function.
        reply.text = std::string(*bodyText);
    }
    return reply;
}

// Each vault custody selector reaches its broker verb on a desktop connection, which in
// this build has no custody and says so; an agent connection is refused them all.
TEST(BrokerServiceVaultTest, TheVaultSelectorsReachTheBrokerOnlyFromTheDesktop) {
    ServiceWorld world;
    world.start();
    const auto directory = platform::RuntimeDirectory::open(world.runtimeDirectory());
    // Negotiation is the first call on each connection, and the role it sends is the only
    // difference between the two: 2 for the desktop, 1 for the agent. EXPECT is used because a
    // googletest ASSERT cannot stand in a lambda that returns a value.
    auto open = [&](int role) {
        auto connection = platform::LocalIPCConnection::connect(
            directory, world.names().socket, {}, std::make_shared<platform::WorkerPool>(1, 4));
        connection->start([](platform::IPCIncomingCall&) { return platform::IPCAnswer{}; });
        EXPECT_EQ(call(*connection, negotiateSelectorName, nlohmann::json::array({15, role})).status, 0);
        return connection;
    };
    const std::string vault = UUID::random().toString();
    const std::string head = R"({"head":{"acks":[],"digest":"d","headFormat":1,"headSeq":1,)"
                             R"("keyGeneration":1,"previousHeadDigest":"p","vaultID":")" +
                             vault + R"(","writerDeviceId":"w","writtenAt":1},"signature":""})";
    // The head goes in as a nested object, not a quoted string, and names the same vault as the
    // outer field.
    const std::string apply =
        R"({"vaultID":")" + vault + R"(","namedPairs":[],"wallNow":1,"head":)" + head + "}";
    // Some selectors take the bare vault text as their whole body, others a JSON document.
    const std::vector<std::pair<BrokerSelector, std::string>> calls = {
        {BrokerSelector::applyHead, apply},
        {BrokerSelector::stage, apply},
        {BrokerSelector::watermark, vault},
        {BrokerSelector::liveness, vault},
        {BrokerSelector::fenceState, vault},
        {BrokerSelector::renderList, R"({"vaultID":")" + vault + R"(","lastOpenedName":"Home"})"},
        {BrokerSelector::openMetadataPlane,
         R"({"vaultIDs":[")" + vault + R"("],"displayNames":["Home"]})"},
        {BrokerSelector::writeMetadata,
         R"({"vaultID":")" + vault +
             R"(","subjectKind":"item","subjectID":"x","revision":1,"keyGeneration":1,"plaintext":"e30="})"},
        {BrokerSelector::enqueueLocalDeletion,
         R"({"vaultID":")" + vault +
             R"(","wireID":"w","subjectKind":"item","subjectID":"x","revision":1,"lamport":1})"},
        {BrokerSelector::listLocalDeletions, vault},
        {BrokerSelector::restoreLocalDeletion, R"({"vaultID":")" + vault + R"(","wireID":"w"})"},
        {BrokerSelector::restoreAllLocalDeletions, vault},
    };
    auto desktop = open(2);
    auto agent = open(1);
    for (const auto& [selector, payload] : calls) {
        const std::string method = selectorName(selector);
        const Reply reply = call(*desktop, method, nullptr, payload);
        EXPECT_NE(reply.status, 0) << method;
        // A call without a reply leaves -1, which passes the check above, so the text must be
        // present too. It is also dereferenced next.
        ASSERT_TRUE(reply.text) << method;
        EXPECT_NE(reply.text->find("Vault sync is not enabled on this computer."), std::string::npos)
            << method << ": " << *reply.text;
        // The payload is the one the desktop just sent, so the role alone accounts for the 4.
        EXPECT_EQ(call(*agent, method, nullptr, payload).status, 4) << method;
    }
    // A bare vault that is not one is the contract's own refusal.
    EXPECT_EQ(call(*desktop, selectorName(BrokerSelector::watermark), nullptr,
                   std::string("not-a-vault")).status, 2);
    // A payload over the wire limit is never served.
    const std::string oversized = R"({"vaultID":")" + vault + R"(","wireID":")" +
                                  std::string(BrokerWire::maximumPayloadBytes, 'a') + R"("})";
    EXPECT_FALSE(call(*desktop, selectorName(BrokerSelector::restoreLocalDeletion), nullptr,
                      oversized).replied);
    desktop->close();
    agent->close();
}

}  // namespace
}  // namespace quorvane::servicetest
