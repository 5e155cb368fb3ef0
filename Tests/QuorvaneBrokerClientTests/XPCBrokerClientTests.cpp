/*
 * Runs XPCBrokerClient against a fake service that answers from a script and records what it
 * received, then checks both what the client returned or threw and what went over the connection.
 * A test starts the service, builds a client on its endpoint with a role and an approval prompt,
 * usually negotiates, and then calls a verb. Much of it turns on one distinction: a call that may
 * have acted ends as result unknown, while one that surely did nothing ends as unavailable and may
 * be retried. Other tests cover time limits, reconnection, the form of requests and replies, the
 * identity of the service's data directory, and approvals that travel back from service to client.
 */
#include "QuorvaneBrokerClient/XPCBrokerClient.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "FakeBrokerService.hpp"
#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvaneBrokerContract/BrokerProtocol.hpp"
#include "QuorvaneBrokerContract/BrokerWire.hpp"
#include "QuorvaneBrokerContract/BrokerWireRecords.hpp"
#include "QuorvaneBrokerContractTests/ApprovalWireFixtures.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/broker/ReceiptRecovery.hpp"
#include "QuorvaneCore/broker/StatusReport.hpp"
#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/metadata/ActionRecords.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"

namespace quorvane::clienttest {
namespace xpc_broker_client_tests {

using namespace std::chrono_literals;
using nlohmann::json;
using Status = BrokerWireStatus;

using brokertest::fixedID;
using testing::errorOf;

// The one error expected for an unreachable service, an unknown status and a read that was cut
// off. It tells the caller that a retry does no harm, so it must not turn up where a call may have
// acted.
const QuorvaneError unavailable =
    QuorvaneError::transport("The Quorvane credential broker service is unavailable.");

// Where nobody listens.
BrokerServiceEndpoint nowhere(const testing::TemporaryDirectory& empty) {
    // The run directory is named but not created here, so a client given this endpoint fails while
    // connecting, before anything can be sent.
    BrokerServiceEndpoint endpoint;
    endpoint.runtimeDirectory = empty.path() / "run";
    endpoint.socketName = "broker.socket";
    return endpoint;
}

// The prompt for tests that expect no approval. It refuses, so a prompt that came unasked could
// not let a verb through.
bool never(const ApprovalDetails&, const PromptWithdrawal&) {
    return false;
}

// A service that answers the negotiation with success and every other call from `verbs`.
FakeBrokerService::Script negotiatingThen(
    std::function<platform::IPCAnswer(const Received&, platform::IPCIncomingCall&)> verbs) {
    // The verb script is captured by copy, since the returned script is called long after this
    // function's argument is gone.
    return [verbs](const Received& received, platform::IPCIncomingCall& call,
                   platform::LocalIPCConnection&) {
        // This holds for every negotiation, not just the first, so a client that reconnects is let
        // in again without the verb script seeing it.
        if (received.method == negotiateSelectorName) {
            return answer(rawValue(Status::success));
        }
        return verbs(received, call);
    };
}

// The identifiers are fixed, so two calls with the same destination build equal requests; the
// contract test compares their encoded forms. The destination is a parameter so that a test can
// make the document as long as it needs.
CredentialDeliveryRequest deliveryRequest(std::string destination = "API_TOKEN") {
    CredentialDeliveryRequest request;
    request.projectID = fixedID(1);
    request.environmentID = fixedID(2);
    request.bindingID = fixedID(5);
    request.sourceVaultItemID = fixedID(4);
    request.destinationName = std::move(destination);
    return request;
}

TEST(XPCBrokerClientTest, NegotiationAnnouncesTheVersionAndTheRole) {
    FakeBrokerService service([](const Received&, platform::IPCIncomingCall&,
                                 platform::LocalIPCConnection&) { return answer(0); });
    // The loop makes a new client, and so a new connection, for each role. The two negotiations
    // are recorded in the order of this list, which the indexes below rely on.
    for (auto role : allBrokerConnectionRoles) {
        XPCBrokerClient client(service.endpoint(), role, never);
        client.negotiate();
        EXPECT_TRUE(client.servicePID());
    }
    const auto sent = service.received(negotiateSelectorName);
    // An assertion rather than an expectation, because the lines below index into the list and
    // must not run on a shorter one.
    ASSERT_EQ(sent.size(), 2u);
    // The arguments go as a plain array, version first and role second, with no body. The version
    // is the same for both roles and just the second number changes; the agent's is 1, as the
    // reconnection test also shows.
    EXPECT_EQ(sent[0].value, json::array({15, 1}));
    EXPECT_EQ(sent[1].value, json::array({15, 2}));
    EXPECT_FALSE(sent[0].body);
}

TEST(XPCBrokerClientTest, NegotiationRefusalsCarryTheRefusedClientMessage) {
    // The three known refusals have messages of their own. The codes 8 and -1 stand for no known
    // status, so the client must not guess at a refusal and reports the service as unavailable.
    const std::pair<std::int64_t, QuorvaneError> cases[] = {
        {rawValue(Status::incompatibleProtocol),
         QuorvaneError::unsupported(
             "This Quorvane build cannot talk to its credential broker service.")},
        {rawValue(Status::policyDenied),
         QuorvaneError::policyDenied(
             "The Quorvane credential broker service refused this client.")},
        {rawValue(Status::failed),
         QuorvaneError::transport("The Quorvane credential broker service refused this client.")},
        {8, unavailable},
        {-1, unavailable},
    };
    for (const auto& [code, error] : cases) {
        // The code is copied into a capture of its own because a structured binding cannot be
        // captured by name before C++20.
        FakeBrokerService service(
            [status = code](const Received&, platform::IPCIncomingCall&,
                            platform::LocalIPCConnection&) { return answer(status); });
        XPCBrokerClient client(service.endpoint(), BrokerConnectionRole::agent, never);
        EXPECT_EQ(errorOf([&] { client.negotiate(); }), error) << code;
    }
    // Nobody listens: the same as a connection that fails.
    testing::TemporaryDirectory empty;
    // No service runs for this client, so the error comes from connecting and not from a status.
    XPCBrokerClient client(nowhere(empty), BrokerConnectionRole::agent, never);
    EXPECT_EQ(errorOf([&] { client.negotiate(); }), unavailable);
}

TEST(XPCBrokerClientTest, ASilentNegotiationEndsAtItsTimeLimit) {
    FakeBrokerService service(
        [](const Received&, platform::IPCIncomingCall& call, platform::LocalIPCConnection&) {
            // Holds the answer back far longer than the client's limit, so a client that ignored
            // the limit would be seen by the time it took.
            call.cancellation->waitUntil(std::chrono::steady_clock::now() + 30s);
            return answer(0);
        });
    // The contract's 10 seconds, shortened as only a test build allows.
    auto endpoint = service.endpoint();
    // The limit belongs to this copy of the endpoint, so it has to be set before the client is
    // built from it.
    endpoint.negotiationTimeLimitForTesting = 300ms;
    XPCBrokerClient client(endpoint, BrokerConnectionRole::desktop, never);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(errorOf([&] { client.negotiate(); }), unavailable);
    const auto waited = std::chrono::steady_clock::now() - started;
    // The lower bound shows that the client waited its whole limit and did not fail at once for
    // some other reason. The upper bound of 5 seconds lies below both the contract's 10 seconds
    // and the service's 30, so neither of those can have ended the wait.
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 5s);
}

// A recovery the service answers later than the client waits for it (a start on a long log
// on a slow machine): the window is told the service is unavailable once its wait of 10
// seconds ends, not before, and does not wait on for the answer.
TEST(XPCBrokerClientTest, ARecoveryAnsweredAfterTheClientsWaitIsToldAsTheServiceUnavailable) {
    FakeBrokerService service(
        negotiatingThen([](const Received&, platform::IPCIncomingCall& call) {
            call.cancellation->waitUntil(std::chrono::steady_clock::now() + 120s);
            // A valid answer on purpose: a client that waited on for it would return a recovery
            // instead of throwing, and the test would fail.
            return success(RecoveryWire(ReceiptRecovery{}).toJSON().dump());
        }));
    XPCBrokerClient client(service.endpoint(), BrokerConnectionRole::desktop, never);
    client.negotiate();
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(errorOf([&] { client.recoverDurableReceipts(); }), unavailable);
    const auto waited = std::chrono::steady_clock::now() - asked;
    EXPECT_GE(waited, BrokerContract::negotiationTimeout);
    // Well before the answer would have come: a bound on a wait that goes on.
    EXPECT_LT(waited, 60s);
    // Exactly one request shows that the client does not send the recovery again after its wait
    // ran out.
    EXPECT_EQ(service.received(selectorName(BrokerSelector::recoverDurableReceipts)).size(), 1u);
}

TEST(XPCBrokerClientTest, RepliesAreJudgedByTheirStatus) {
    // The status is held as JSON and not as a number, so that a case can also send a missing
    // status or one of the wrong type.
    struct Case {
        std::string name;
        json status;
        std::optional<std::string> payload;
        std::optional<QuorvaneError> error;  // absent: a result
    };
    // Success needs a payload that is present, not empty and within the cap. The large one is an
    // empty array padded with spaces: with its two brackets it is maximumPayloadBytes + 2 bytes of
    // valid JSON, so size is the only ground for refusing it. For failures the message comes from
    // the record where it can be read, and a fixed text replaces it where it cannot. Approval
    // denied drops the message "m" and has its own text. A status of null, or "0" as text, is not
    // taken for success.
    const Case cases[] = {
        {"success", 0, "[]", std::nullopt},
        {"success without a result", 0, std::nullopt,
         QuorvaneError::invalidInput("The broker reply was empty.")},
        {"success with an empty result", 0, "",
         QuorvaneError::invalidInput("The broker reply was empty.")},
        {"success over the cap", 0, "[" + std::string(BrokerWire::maximumPayloadBytes, ' ') + "]",
         QuorvaneError::invalidInput("The broker payload is too large.")},
        {"failed", rawValue(Status::failed), "{\"message\":\"Disk full.\"}",
         QuorvaneError::transport("Disk full.")},
        {"invalid payload", rawValue(Status::invalidPayload), "{\"message\":\"m\"}",
         QuorvaneError::invalidInput("m")},
        {"policy denied, unreadable record", rawValue(Status::policyDenied), "not json",
         QuorvaneError::policyDenied("Quorvane refused the request.")},
        {"policy denied, no record", rawValue(Status::policyDenied), std::nullopt,
         QuorvaneError::policyDenied("Quorvane refused the request.")},
        {"approval denied", rawValue(Status::approvalDenied), "{\"message\":\"m\"}",
         QuorvaneError::approvalDenied()},
        {"result unknown", rawValue(Status::resultUnknown), std::nullopt,
         QuorvaneError::resultUnknown()},
        {"incompatible", rawValue(Status::incompatibleProtocol), std::nullopt,
         QuorvaneError::unsupported(
             "This Quorvane build cannot talk to its credential broker service.")},
        {"status 8", 8, "[]", unavailable},
        {"status -1", -1, "[]", unavailable},
        {"no status", nullptr, "[]", unavailable},
        {"a text status", "0", "[]", unavailable},
    };
    for (const auto& each : cases) {
        // The script refers to the current case by reference, which holds because the service ends
        // with the same turn of the loop.
        FakeBrokerService service(negotiatingThen([&](const Received&, platform::IPCIncomingCall&) {
            return platform::IPCAnswer{each.status, each.payload};
        }));
        XPCBrokerClient client(service.endpoint(), BrokerConnectionRole::desktop, never);
        client.negotiate();
        if (each.error) {
            EXPECT_EQ(errorOf([&] { client.listGrants(); }), *each.error) << each.name;
        } else {
            // "[]" decodes to an empty list of grants, which is why listGrants can serve for all
            // the cases.
            EXPECT_TRUE(client.listGrants().empty()) << each.name;
        }
    }
}

// A call cut off after it was sent may have acted when its verb can reach a provider or
// commit a change: a retry could do it twice. Only the reads may say "unavailable".
TEST(XPCBrokerClientTest, ACutOffCallIsResultUnknownWhereItMayHaveActed) {
    // The script must reach the service that is built from it, so it goes through a pointer. The
    // pointer is set before the first client connects, and the script uses it on verbs alone, not
    // on the negotiation.
    FakeBrokerService* servicePointer = nullptr;
    FakeBrokerService service(negotiatingThen([&](const Received&, platform::IPCIncomingCall&) {
        // The service goes away with the call in hand.
        servicePointer->closeConnections();
        // The connections are closed by now, so this empty answer does not reach the client; the
        // function just has to return something.
        return platform::IPCAnswer{};
    }));
    servicePointer = &service;

    // Each verb gets a client of its own, because the script closes the connection of the one
    // before. The negotiation comes first, so that the call cut off is the verb and not the
    // negotiation.
    auto cutOff = [&](auto verb) {
        XPCBrokerClient client(service.endpoint(), BrokerConnectionRole::desktop, never);
        client.negotiate();
        return errorOf([&] { verb(client); });
    };
    ActionRequest action{fixedID(1), fixedID(2), fixedID(5), Operation::githubRateLimit,
                         std::nullopt};
    // The four verbs up to revokeAgent can reach a provider or change what is stored, so the
    // caller has to learn that the outcome is open.
    EXPECT_EQ(cutOff([&](auto& client) { client.execute(action); }),
              QuorvaneError::resultUnknown());
    EXPECT_EQ(cutOff([&](auto& client) { client.deliverForAgent(deliveryRequest()); }),
              QuorvaneError::resultUnknown());
    EXPECT_EQ(cutOff([&](auto& client) { client.runRotation(fixedID(3)); }),
              QuorvaneError::resultUnknown());
    EXPECT_EQ(cutOff([&](auto& client) { client.revokeAgent(fixedID(3)); }),
              QuorvaneError::resultUnknown());
    // These three may be repeated without harm and say unavailable. lockGrantSecrets belongs here
    // with the two reads, since locking twice leaves the same state as locking once.
    EXPECT_EQ(cutOff([&](auto& client) { client.listGrants(); }), unavailable);
    EXPECT_EQ(cutOff([&](auto& client) { client.status(true); }), unavailable);
    EXPECT_EQ(cutOff([&](auto& client) { client.lockGrantSecrets(); }), unavailable);

    // Run by a service whose answer outgrew its frame: it acted, so the same as cut off,
    // and never sent again.
    auto small = FakeBrokerService::defaultLimits();
    // Small enough that the answer of 8192 bytes below cannot fit, while the short answer to the
    // negotiation still does. The service therefore runs the verb and fails only at sending the
    // result.
    small.maximumBodyBytes = 4096;
    FakeBrokerService overflowing(
        negotiatingThen([](const Received&, platform::IPCIncomingCall&) {
            return success(std::string(8192, ' '));
        }),
        small);
    for (const bool acts : {true, false}) {
        XPCBrokerClient client(overflowing.endpoint(), BrokerConnectionRole::desktop, never);
        client.negotiate();
        // Counted after the negotiation, so the difference checked below is the verb alone. Two
        // more instead of one would mean that the client had sent it again.
        const auto sent = overflowing.received().size();
        if (acts) {
            EXPECT_EQ(errorOf([&] { client.execute(action); }), QuorvaneError::resultUnknown());
        } else {
            EXPECT_EQ(errorOf([&] { client.listGrants(); }), unavailable);
        }
        EXPECT_EQ(overflowing.received().size(), sent + 1) << "sent again";
    }

    // Refused unrun by a service without room: never acted, so unavailable.
    auto limits = FakeBrokerService::defaultLimits();
    // With no room for a single incoming call the negotiation would be refused too, so the client
    // below goes straight to its verb. This execute is unavailable where the earlier ones were
    // unknown, because the refusal says that nothing ran.
    limits.maximumIncomingCalls = 0;
    FakeBrokerService full([](const Received&, platform::IPCIncomingCall&,
                              platform::LocalIPCConnection&) { return answer(0); },
                           limits);
    XPCBrokerClient client(full.endpoint(), BrokerConnectionRole::desktop, never);
    EXPECT_EQ(errorOf([&] { client.execute(action); }), unavailable);
}

// A call that waits at a full service before anything of it ran (for the owner's turn),
// whose connection the service closes to make room, is answered as refused on a connection
// that ends: the client sends it again on a connection of its own, where it runs. One that
// waited after something of it ran may have acted: its result is unknown, and it is not
// sent again.
TEST(XPCBrokerClientTest, ACallClosedForRoomBeforeItRanGoesAgainAndOneThatMayHaveRunIsUnknown) {
    const ActionRequest action{fixedID(1), fixedID(2), fixedID(5), Operation::githubRateLimit,
                               std::nullopt};
    // Sent as the message of a policy refusal, so that the error the caller gets shows which run
    // of the script answered it.
    const std::string ran = "It ran on the next connection.";
    for (const bool unrun : {true, false}) {
        SCOPED_TRACE(unrun ? "before anything of it ran" : "after something of it ran");
        // Atomic because the script counts on the service's side while the test's own thread reads
        // the total.
        std::atomic<int> executes{0};
        std::promise<void> waiting;
        auto limits = FakeBrokerService::defaultLimits();
        // Room for one connection, so that any newcomer forces the service to give up the one on
        // which the call waits.
        limits.maximumConnections = 1;
        FakeBrokerService service(
            [&](const Received& received, platform::IPCIncomingCall& call,
                platform::LocalIPCConnection& connection) {
                if (received.method == negotiateSelectorName) {
                    return answer(rawValue(Status::success));
                }
                // Only the first execute sees 0 and waits. The one sent again sees 1, skips the
                // block and is answered at once. The promise can be set just once, so a second
                // pass through the block would throw.
                if (executes++ == 0) {
                    // The call is marked as ready to give up its connection before the test is
                    // told that it waits. In the other order a newcomer could arrive first and
                    // find nothing that may be closed.
                    connection.yieldRoom(call.id, true, unrun);
                    waiting.set_value();
                    call.cancellation->waitUntil(std::chrono::steady_clock::now() + 30s);
                }
                return answer(rawValue(Status::policyDenied),
                              BrokerWire::encode(BrokerFailureWire{ran}));
            },
            limits);
        XPCBrokerClient client(service.endpoint(), BrokerConnectionRole::agent, never);
        client.negotiate();
        // The call blocks until it is answered or cut off, so it runs on a thread of its own while
        // this one brings the newcomers.
        auto executed = std::async(std::launch::async,
                                   [&] { return errorOf([&] { client.execute(action); }); });
        waiting.get_future().wait();
        // A newcomer that sends nothing: the waiting call's connection makes room for it, and
        // it for the call sent again. One that comes while the service is still writing the
        // negotiation's answer on that connection finds every connection busy and is turned
        // away, as any newcomer would be then: it comes again.
        auto directory = platform::RuntimeDirectory::open(service.endpoint().runtimeDirectory);
        // The newcomers are kept until the end of the turn, so that one still connected holds its
        // place until the service itself closes it.
        std::vector<std::shared_ptr<platform::LocalIPCConnection>> newcomers;
        // Looks every 100 ms whether the call has ended, and connects another newcomer only when
        // there is none yet or the latest was closed. Pressure for room is thus kept up without
        // piling up connections.
        while (executed.wait_for(100ms) != std::future_status::ready) {
            if (newcomers.empty() || !newcomers.back()->isOpen()) {
                newcomers.push_back(platform::LocalIPCConnection::connect(
                    directory, std::string(BrokerContract::socketName), limits,
                    std::make_shared<platform::WorkerPool>(1, 1)));
                newcomers.back()->start(
                    [](platform::IPCIncomingCall&) { return platform::IPCAnswer{}; });
            }
        }
        const QuorvaneError error = executed.get();
        // If nothing had run, the script counts two executes and the second one's message reaches
        // the caller. If something may have run, the count stays at 1 and the caller is told that
        // the result is unknown.
        if (unrun) {
            EXPECT_EQ(error.errorDescription(), ran);
            EXPECT_EQ(executes.load(), 2);
        } else {
            EXPECT_EQ(error, QuorvaneError::resultUnknown());
            EXPECT_EQ(executes.load(), 1);
        }
    }
}

TEST(XPCBrokerClientTest, AfterTheConnectionEndsEveryCallFailsAtOnceUnsent) {
    std::promise<void> holding;
    FakeBrokerService service(
        negotiatingThen([&](const Received&, platform::IPCIncomingCall& call) {
            // A promise can be set only once, so the script allows for a single verb. The calls
            // made after invalidate must not get this far.
            holding.set_value();
            call.cancellation->waitUntil(std::chrono::steady_clock::now() + 30s);
            return success("[]");
        }));
    XPCBrokerClient client(service.endpoint(), BrokerConnectionRole::desktop, never);
    client.negotiate();
    auto waiting = std::async(std::launch::async, [&] {
        return errorOf([&] {
            client.execute(ActionRequest{fixedID(1), fixedID(2), fixedID(5),
                                         Operation::githubRateLimit, std::nullopt});
        });
    });
    // Waits until the service has the execute in hand. Invalidating sooner could catch it unsent,
    // and then its error would be a different one.
    holding.get_future().wait();
    const auto started = std::chrono::steady_clock::now();
    // Ended by the client itself, the connection is not opened again; when the service ends it,
    // the next call reconnects. The execute in flight may have acted and is unknown, while the two
    // calls after it were not sent and are unavailable, even though one of them is an execute too.
    client.invalidate();
    EXPECT_EQ(waiting.get(), QuorvaneError::resultUnknown());
    EXPECT_EQ(errorOf([&] { client.listGrants(); }), unavailable);
    EXPECT_EQ(errorOf([&] { client.execute(ActionRequest{}); }), unavailable);
    // Far below the 30 seconds for which the script holds its answer, so no call can have waited
    // for the service.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(service.received().size(), 2u);  // the negotiation and the one execute
}

// Once the service ended the connection (it left for the one an upgrade installed), the
// next call opens another: the client announces its version and role there again and the
// agent presents the same credential again before the call goes.
TEST(XPCBrokerClientTest,
     AfterTheServiceEndedTheConnectionTheNextCallNegotiatesAndIdentifiesAgain) {
    // The identification gets "[]" as well, like any other verb. The test drops its result and
    // looks at what was sent.
    FakeBrokerService service(
        negotiatingThen([](const Received&, platform::IPCIncomingCall&) { return success("[]"); }));
    XPCBrokerClient client(service.endpoint(), BrokerConnectionRole::agent, never);
    client.negotiate();
    // Constant, so that handing it to identify cannot empty it: its text is needed again at the
    // end.
    const std::optional<ClientCredential> credential = ClientCredential::generate();
    (void)client.identify(credential);
    const auto first = client.servicePID();
    // Closes the connection from the service's side while no call is in flight, so the next verb
    // was not sent on it and can go out on a new one.
    service.closeConnections();
    EXPECT_TRUE(client.listGrants().empty());
    // The same fake service answers both connections, so the process found after reconnecting is
    // the same one.
    EXPECT_EQ(client.servicePID(), first);
    std::vector<std::string> sent;
    for (const auto& received : service.received()) {
        sent.push_back(received.method);
    }
    // The order is the point: on the new connection the version and role go first, then the
    // credential, and then the verb. The caller made just one call, listGrants, for the last
    // three.
    EXPECT_EQ(sent,
              (std::vector<std::string>{
                  std::string(negotiateSelectorName), selectorName(BrokerSelector::identifyClient),
                  std::string(negotiateSelectorName), selectorName(BrokerSelector::identifyClient),
                  selectorName(BrokerSelector::listGrants)}));
    const auto identified = service.received(selectorName(BrokerSelector::identifyClient));
    ASSERT_EQ(identified.size(), 2u);
    // Equal bodies prove that the same credential was presented twice, and the search below that
    // the body really holds its text, so that two empty bodies could not pass.
    EXPECT_EQ(identified[0].body, identified[1].body);
    EXPECT_NE(identified[1].body.value_or("").find(credential->text()), std::string::npos);
    EXPECT_EQ(service.received(negotiateSelectorName)[1].value, json::array({15, 1}));
}

TEST(XPCBrokerClientTest, IdentificationNeverThrows) {
    FakeBrokerService service(negotiatingThen([](const Received& received,
                                                 platform::IPCIncomingCall&) {
        // An identification without a credential is sent as an empty object, not without a body.
        // Anything else gets a failure here, to show what identify makes of it.
        if (received.body == "{}") {
            return success(ClientIdentity::enrolled(fixedID(7), "Shop tool", 1).toJSON().dump());
        }
        return answer(rawValue(Status::failed), "{\"message\":\"no\"}");
    }));
    XPCBrokerClient client(service.endpoint(), BrokerConnectionRole::agent, never);
    client.negotiate();
    EXPECT_EQ(client.identify(std::nullopt), ClientIdentity::enrolled(fixedID(7), "Shop tool", 1));

    auto credential = ClientCredential::generate();
    // Copied before the credential is moved into the call, as its text must not be read from there
    // afterwards.
    const std::string text(credential.text());
    // A failure status does not throw: the client simply counts as unenrolled, with the reason
    // notPresented, even though a credential was sent.
    EXPECT_EQ(client.identify(std::move(credential)),
              ClientIdentity::unenrolled(UnenrolledReason::notPresented));
    const auto sent = service.received(selectorName(BrokerSelector::identifyClient));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].body, "{\"credential\":\"" + text + "\"}");
    // The request carries a secret and must be marked as sensitive on its way to the service.
    EXPECT_TRUE(sent[1].sensitive);

    testing::TemporaryDirectory empty;
    // An unreachable service ends the same way as one that refuses. This differs from the other
    // verbs, which throw unavailable.
    XPCBrokerClient unreachable(nowhere(empty), BrokerConnectionRole::agent, never);
    EXPECT_EQ(unreachable.identify(ClientCredential::generate()),
              ClientIdentity::unenrolled(UnenrolledReason::notPresented));
}

TEST(XPCBrokerClientTest, VerbsSendTheirArgumentsAsTheContractSays) {
    FakeBrokerService service(
        negotiatingThen([](const Received& received, platform::IPCIncomingCall&) {
            const auto selector = brokerSelectorFromSelectorName(received.method);
            // A method that names no known selector is mapped to one without a case here, so it
            // falls to the default and is refused like the rest.
            switch (selector.value_or(BrokerSelector::attestFixture)) {
                case BrokerSelector::lockGrantSecrets:
                    return success("0");
                case BrokerSelector::denyProvisioning:
                    // Another identifier than the one sent: dropped, not compared.
                    return success(BrokerWire::encode(DesktopIdentifierWire{fixedID(99)}));
                case BrokerSelector::fetchStatus:
                    return success(QuorvaneStatus::concealed().toJSON().dump());
                default:
                    return answer(rawValue(Status::policyDenied), "{\"message\":\"recorded\"}");
            }
        }));
    XPCBrokerClient client(service.endpoint(), BrokerConnectionRole::desktop, never);
    client.negotiate();
    // The refusal is of no interest, only the request recorded before it. Errors of other types
    // still get through and fail the test.
    auto refused = [](auto verb) {
        try {
            verb();
        } catch (const QuorvaneError&) {
        }
    };

    EXPECT_EQ(client.lockGrantSecrets(), 0);
    client.denyProvisioning(fixedID(3));
    EXPECT_EQ(client.status(true).message, QuorvaneStatus::concealedMessage);
    refused([&] { client.revokeAgent(fixedID(10)); });
    refused([&] { client.revokeGrant(fixedID(11)); });
    refused([&] { client.deliverCredential(deliveryRequest()); });
    refused([&] { client.deliverForAgent(deliveryRequest()); });
    refused([&] {
        client.provision(
            ProvisioningRequest{fixedID(1), fixedID(2), "cloudflare", "dns", std::nullopt});
    });
    refused([&] { client.runRotation(fixedID(12)); });

    // Checks that the selector was called exactly once and hands back that request. With none
    // recorded it returns an empty one, so the checks on it fail instead of reading from an empty
    // list.
    auto only = [&](BrokerSelector selector) {
        auto sent = service.received(selectorName(selector));
        EXPECT_EQ(sent.size(), 1u) << rawValue(selector);
        return sent.empty() ? Received{} : sent.front();
    };
    EXPECT_FALSE(only(BrokerSelector::lockGrantSecrets).body);
    // The flag for the bindings travels as the call's plain value and not in a body.
    EXPECT_EQ(only(BrokerSelector::fetchStatus).value, true);
    EXPECT_FALSE(only(BrokerSelector::fetchStatus).body);
    // The bare identifier text, without quotation marks.
    EXPECT_EQ(only(BrokerSelector::revokeAgent).body, "00000000-0000-4000-8000-000000000010");
    // Unlike revokeAgent, these two wrap the identifier in an object with an "id" key. The service
    // reads the two forms differently, so they must not be made alike on one side alone.
    EXPECT_EQ(only(BrokerSelector::revokeGrant).body,
              "{\"id\":\"00000000-0000-4000-8000-000000000011\"}");
    EXPECT_EQ(only(BrokerSelector::runRotation).body,
              "{\"id\":\"00000000-0000-4000-8000-000000000012\"}");
    // The same document on both delivery selectors: the selector alone is the door.
    EXPECT_EQ(only(BrokerSelector::deliverCredential).body,
              only(BrokerSelector::deliverCredentialForAgent).body);
    EXPECT_EQ(only(BrokerSelector::deliverCredential).body, BrokerWire::encode(deliveryRequest()));
    // Parsed instead of compared as text, so the order of the keys does not matter. The
    // provisioningID key must be missing altogether, not present with a null value.
    const json provision = json::parse(*only(BrokerSelector::provision).body);
    EXPECT_FALSE(provision.contains("provisioningID"));
    EXPECT_EQ(provision["provider"], "cloudflare");
}

TEST(XPCBrokerClientTest, RepliesThatDoNotFitTheirVerb) {
    // The script reads this by reference, so one service can give different replies. Changing it
    // between calls is in order because each call has its answer before the next line runs.
    std::string reply;
    FakeBrokerService service(negotiatingThen(
        [&](const Received&, platform::IPCIncomingCall&) { return success(reply); }));
    XPCBrokerClient client(service.endpoint(), BrokerConnectionRole::desktop, never);
    client.negotiate();
    // A JSON string holding 0, not the number: the count is not converted from text, and the
    // caller gets a decoding error rather than a QuorvaneError.
    reply = "\"0\"";
    EXPECT_THROW(client.lockGrantSecrets(), DecodingError);
    // A number stands where a collection belongs. The three counts are kept as 4, 10 and 1, and
    // pendingClosedAsUnknown ends up empty: this one field is read leniently and does not spoil
    // the whole reply.
    reply =
        "{\"records\":4,\"quarantinedTailBytes\":10,\"malformedLines\":1,"
        "\"pendingClosedAsUnknown\":3}";
    const auto recovery = client.recoverDurableReceipts();
    EXPECT_EQ(recovery.records, 4);
    EXPECT_EQ(recovery.quarantinedTailBytes, 10);
    EXPECT_EQ(recovery.malformedLines, 1);
    EXPECT_TRUE(recovery.pendingClosedAsUnknown.empty());
}

// A recovery that cannot be had is an error: a broken or unreachable receipt log must
// not look like a clean, empty one.
TEST(XPCBrokerClientTest, AFailedRecoveryIsAnErrorNeverAnEmptyLog) {
    // The failed status becomes a transport error with the service's own message, so the owner
    // reads why the log could not be had.
    FakeBrokerService service(negotiatingThen([](const Received&, platform::IPCIncomingCall&) {
        return answer(rawValue(Status::failed), "{\"message\":\"The receipt log is unreadable.\"}");
    }));
    XPCBrokerClient client(service.endpoint(), BrokerConnectionRole::desktop, never);
    client.negotiate();
    EXPECT_EQ(errorOf([&] { client.recoverDurableReceipts(); }),
              QuorvaneError::transport("The receipt log is unreadable."));

    testing::TemporaryDirectory empty;
    XPCBrokerClient unreachable(nowhere(empty), BrokerConnectionRole::desktop, never);
    EXPECT_EQ(errorOf([&] { unreachable.recoverDurableReceipts(); }), unavailable);
}

TEST(XPCBrokerClientTest, NothingIsSentForADocumentOverTheCap) {
    FakeBrokerService service(negotiatingThen(
        [](const Received&, platform::IPCIncomingCall&) { return answer(0, "{}"); }));
    XPCBrokerClient client(service.endpoint(), BrokerConnectionRole::desktop, never);
    client.negotiate();
    // The name alone is as long as the cap, so with its quotation marks and the other fields the
    // document is surely over it.
    const auto request = deliveryRequest(std::string(BrokerWire::maximumPayloadBytes, 'A'));
    EXPECT_EQ(errorOf([&] { client.deliverForAgent(request); }),
              QuorvaneError::invalidInput("The broker payload is too large."));
    // The negotiation did go out, so the search is for the delivery's selector alone. The limit is
    // applied before sending, and the caller gets invalid input instead of an unknown result.
    EXPECT_TRUE(service.received(selectorName(BrokerSelector::deliverCredentialForAgent)).empty());
}

// The service's data directory is judged as the directory itself, as it is at the
// negotiation: the client's own directory reached through a link passes, while a path
// whose text is the client's passes not when another directory is there now (the one the
// service holds was renamed, and another put in its place), nor when the directory is the
// same but the metadata directory in it another.
TEST(XPCBrokerClientTest, TheServicesDataDirectoryIsJudgedAsTheDirectoryItselfNotItsText) {
    // The layout is data with quorvane inside it, other beside it, and a link that leads to data.
    // The path through the link therefore differs as text but reaches the same directory.
    testing::TemporaryDirectory temp;
    const auto data = temp.path() / "data";
    const auto other = temp.path() / "other";
    std::filesystem::create_directories(data / "quorvane");
    std::filesystem::create_directories(other);
    std::filesystem::create_directory_symlink(data, temp.path() / "link");
    // Device and inode together identify a directory whatever path leads to it. stat follows
    // links, so the link and its target would give the same pair.
    auto identity = [](const std::filesystem::path& directory) {
        struct stat info {};
        EXPECT_EQ(::stat(directory.c_str(), &info), 0);
        return json{{"device", static_cast<std::uint64_t>(info.st_dev)},
                    {"inode", static_cast<std::uint64_t>(info.st_ino)}};
    };
    // served is the metadata path the service reports, holding is the identity of the data
    // directory it has open, and accepted says whether the client should go on.
    struct Case {
        const char* what;
        std::filesystem::path served;
        json holding;
        bool accepted;
    };
    // The first case has another text but the identity of data, and passes. In the second the text
    // is exactly the client's, but the identity is that of other. In the third the identity fits,
    // but the path names elsewhere in place of quorvane. Text and identity each mislead once, so
    // neither can be judged alone.
    const std::vector<Case> cases = {
        {"the client's own, named through a link", temp.path() / "link" / "quorvane",
         identity(data), true},
        {"another directory where the client's path leads", data / "quorvane", identity(other),
         false},
        {"another metadata directory in the client's", data / "elsewhere", identity(data), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Here the negotiation is answered with a document rather than a bare status, and the
        // client takes the directories to compare from it.
        const json answered = {{"serviceBuild", BrokerContract::buildIdentity()},
                               {"metadataDirectory", c.served.string()},
                               {"metadataDirectorySetBy", "XDG_DATA_HOME"},
                               {"dataDirectory", c.holding}};
        FakeBrokerService answering([&](const Received& received, platform::IPCIncomingCall&,
                                        platform::LocalIPCConnection&) {
            return received.method == negotiateSelectorName ? success(answered.dump())
                                                            : success("[]");
        });
        auto endpoint = answering.endpoint();
        // The client's own side of the comparison. The two sides name different variables, so the
        // error expected below also shows that each is reported beside its own path.
        endpoint.metadataDirectory = data / "quorvane";
        endpoint.metadataDirectorySetBy = "HOME";
        XPCBrokerClient client(endpoint, BrokerConnectionRole::desktop, never);
        if (c.accepted) {
            client.negotiate();
            EXPECT_TRUE(client.listGrants().empty());
        } else {
            EXPECT_EQ(errorOf([&] { client.negotiate(); }),
                      QuorvaneError::storage(BrokerContract::metadataDirectoryMismatch(
                          c.served, "XDG_DATA_HOME", data / "quorvane", "HOME")));
            // After a mismatch no verb may follow, since the service would act on another
            // directory's data than the client's.
            EXPECT_EQ(answering.received().size(), 1u) << "more than the negotiation was sent";
        }
    }
}

TEST(XPCBrokerClientTest, AClientThatNeverNegotiatedStillSendsItsVerbs) {
    FakeBrokerService service(
        [](const Received&, platform::IPCIncomingCall&, platform::LocalIPCConnection&) {
            return answer(rawValue(Status::policyDenied), "{\"message\":\"negotiate first\"}");
        });
    XPCBrokerClient client(service.endpoint(), BrokerConnectionRole::desktop, never);
    // The client does not check on its own whether it has negotiated. It sends the verb, and the
    // service's refusal reaches the caller.
    EXPECT_EQ(errorOf([&] { client.listGrants(); }),
              QuorvaneError::policyDenied("negotiate first"));
    // A single request shows that the client did not slip in a negotiation before the verb. It
    // repeats one on reconnecting only when the caller had made one before.
    EXPECT_EQ(service.received().size(), 1u);
}

// A service that, for any verb, asks its caller's prompt as the broker service does: the
// details go out as an ApprovalWire, and details that have no wire form are not sent at
// all, so the verb ends approval-denied.
FakeBrokerService::Script askingForApproval(ApprovalDetails details) {
    return [details](const Received& received, platform::IPCIncomingCall& call,
                     platform::LocalIPCConnection& connection) {
        if (received.method == negotiateSelectorName) {
            return answer(rawValue(Status::success));
        }
        const auto denied = [] {
            return answer(rawValue(Status::approvalDenied), "{\"message\":\"No.\"}");
        };
        // Encoding comes before anything is sent back, so details without a wire form end here as
        // denied and the client's prompt is not called.
        std::string document;
        try {
            document = BrokerWire::encode(ApprovalWire(details));
        } catch (const QuorvaneError&) {
            return denied();
        }
        // The question goes back over the connection the verb came in on, while that verb still
        // waits for its answer. The client must therefore be able to serve an incoming call during
        // one of its own. The verb's call is passed along, and the wait for the owner ends after
        // 10 seconds.
        auto result = connection.call(selectorName(BrokerCallback::presentApproval), nullptr,
                                      platform::asBytes(document),
                                      std::chrono::steady_clock::now() + 10s, &call);
        // Approval takes a reply that arrived and whose value is a JSON true. A lost connection, a
        // timeout or any other value counts as a refusal.
        if (result.replied() && result.value == true) {
            return success("[]");
        }
        return denied();
    };
}

// End to end, the client's prompt shows what the service asked about, every block whole;
// a runtime delivery's approval never reaches a prompt that would lack its command.
TEST(XPCBrokerClientTest, TheOwnersPromptShowsTheWholeApprovalOrNothing) {
    auto cases = approvalwiretest::everyCarriedApproval();
    cases.push_back({"runtime delivery", approvalwiretest::runtimeApproval()});
    for (const auto& [name, details] : cases) {
        // Worked out from the details and not from the case's name, so each approval is expected
        // to arrive exactly when it has no runtime injection.
        const bool carried = details.runtimeInjection() == nullptr;
        FakeBrokerService service(askingForApproval(details));
        // Guards the list while the prompt adds to it. The test reads it only after listGrants has
        // returned, when the prompt has already given its answer.
        std::mutex mutex;
        std::vector<ApprovalDetails> shown;
        XPCBrokerClient client(service.endpoint(), BrokerConnectionRole::agent,
                               [&](const ApprovalDetails& prompt, const PromptWithdrawal&) {
                                   std::lock_guard guard(mutex);
                                   shown.push_back(prompt);
                                   return true;
                               });
        client.negotiate();
        if (carried) {
            EXPECT_TRUE(client.listGrants().empty()) << name;
            ASSERT_EQ(shown.size(), 1U) << name;
            // Compares the whole details, so any block lost or changed on the way through the wire
            // form fails here.
            EXPECT_EQ(shown.front(), details) << name;
        } else {
            // The prompt would have said yes, so the denial must come from the service's side, and
            // the empty list confirms that the owner was not asked.
            EXPECT_EQ(errorOf([&] { client.listGrants(); }), QuorvaneError::approvalDenied())
                << name;
            EXPECT_TRUE(shown.empty()) << name;
        }
    }
}

TEST(XPCBrokerClientTest, TimeLimitsPerVerb) {
    using C = BrokerContract;
    // Each row gives a verb, whether status is asked for with its bindings, and the limit
    // expected. fetchStatus stands here twice because the flag alone moves it from the short limit
    // to the longer one. Verbs that may wait for the owner or a provider need the longer limits;
    // with the short one the client would give up while the owner was still deciding.
    const std::tuple<BrokerSelector, bool, BrokerContract::Seconds> cases[] = {
        {BrokerSelector::identifyClient, false, C::negotiationTimeout},
        {BrokerSelector::fetchStatus, false, C::negotiationTimeout},
        // With its bindings status waits for the owner's approval.
        {BrokerSelector::fetchStatus, true, C::executionTimeout},
        {BrokerSelector::executeAction, false, C::executionTimeout},
        {BrokerSelector::recoverDurableReceipts, false, C::negotiationTimeout},
        {BrokerSelector::createGrant, false, C::executionTimeout},
        {BrokerSelector::revokeGrant, false, C::negotiationTimeout},
        {BrokerSelector::listGrants, false, C::negotiationTimeout},
        {BrokerSelector::lockGrantSecrets, false, C::negotiationTimeout},
        {BrokerSelector::pairAgent, false, C::executionTimeout},
        {BrokerSelector::provision, false, C::executionTimeout},
        {BrokerSelector::deliverCredentialForAgent, false, C::executionTimeout},
        {BrokerSelector::verifyDeployedCredentials, false, C::rotationTimeout},
        {BrokerSelector::runRotation, false, C::rotationTimeout},
        {BrokerSelector::revokeRotatedCredential, false, C::executionTimeout},
        {BrokerSelector::cancelRotation, false, C::executionTimeout},
        {BrokerSelector::denyProvisioning, false, C::executionTimeout},
        {BrokerSelector::revokeAgent, false, C::negotiationTimeout},
        {BrokerSelector::armRemoteGrant, false, C::executionTimeout},
        {BrokerSelector::listPairedDevices, false, C::negotiationTimeout},
        // Each may wait for the owner's passphrase.
        {BrokerSelector::unpairDevice, false, C::executionTimeout},
        {BrokerSelector::acknowledgeRemoteMirroringConsent, false, C::executionTimeout},
        {BrokerSelector::moveRemoteMirroring, false, C::executionTimeout},
    };
    for (const auto& [selector, includeBindings, limit] : cases) {
        EXPECT_EQ(XPCBrokerClient::timeLimit(selector, includeBindings), limit)
            << rawValue(selector) << " " << includeBindings;
    }
}

}  // namespace xpc_broker_client_tests
}  // namespace quorvane::clienttest
