#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <algorithm>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneBrokerClient/XPCBrokerClient.hpp"
#include "QuorvaneBrokerContract/BrokerWire.hpp"
#include "QuorvaneBrokerService/BrokerService.hpp"
#include "QuorvaneCore/account/AccountBrokerCalls.hpp"
#include "QuorvaneCore/agents/AgentBindings.hpp"
#include "QuorvaneCore/agents/AgentPairing.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/broker/StatusReport.hpp"
#include "QuorvaneCore/broker/WrittenConnection.hpp"
#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/grants/GrantSigning.hpp"
#include "QuorvaneCore/inventory/InventoryQueries.hpp"
#include "QuorvaneCore/keychain/VerifiedCredentials.hpp"
#include "QuorvaneCore/metadata/ActionRecords.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/provisioning/ProvisioningOutcome.hpp"
#include "QuorvaneCore/remote/DeviceRecordSigning.hpp"
#include "QuorvaneCore/remote/MacDeviceKeys.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/remote/RemoteDecisionFixture.hpp"
#include "QuorvanePlatform/KeychainEndpoint.hpp"
#include "ServiceWorld.hpp"
#include "Support/PeerCredentialsSeam.hpp"

namespace quorvane::servicetest {
namespace broker_service_tests {

// The passphrase prompt's reason for the world's rate-limit read.
std::string readReason(ServiceWorld& world) {
    return "Approve Rate limit check\nProject: \u201CWebsite\u201D\nEnvironment: "
           "\u201CProduction\u201D\n" +
           world.credentialLines();
}

using testing::errorOf;

const QuorvaneError unavailable =
    QuorvaneError::transport("The Quorvane credential broker service is unavailable.");

TEST(BrokerServiceTest, ServesStatusAndExecuteWithTheOwnersApprovalThroughTheClient) {
    ServiceWorld world;
    world.start();
    Owner owner;
    XPCBrokerClient client(world.endpoint(), BrokerConnectionRole::agent, owner.approve(), {},
                           owner.keyboard);
    client.negotiate();
    EXPECT_EQ(client.identify(std::nullopt).state(), ClientIdentity::State::unenrolled);

    EXPECT_EQ(client.status(false).message, QuorvaneStatus::concealedMessage);
    const QuorvaneStatus status = client.status(true);
    ASSERT_EQ(status.projects.size(), 1u);
    EXPECT_EQ(status.projects[0].name, "Website");
    ASSERT_EQ(status.bindings.size(), 1u);

    const ActionResult result = client.execute(world.fixture().request());
    EXPECT_EQ(result.summary, "Rate limit read.");
    EXPECT_EQ(result.fields.at("remaining"), "4999");
    EXPECT_EQ(world.providerCalls(), std::vector<std::string>{"github.rate_limit"});

    const auto prompts = owner.shown();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[1].operation, "github.rate_limit");
    EXPECT_EQ(prompts[1].project, "Website");
    // The credential was read with the passphrase the owner typed at this client, asked
    // for the read by the title the window gives it.
    // One fact a line: the action, the project and environment, and the credential as the
    // service's own record names it.
    EXPECT_EQ(owner.keyboard->reasons(), std::vector<std::string>{readReason(world)});

    owner.approves = false;
    EXPECT_EQ(errorOf([&] { client.execute(world.fixture().request()); }),
              QuorvaneError::approvalDenied());
    EXPECT_EQ(world.providerCalls().size(), 1u);

    // The service reads a provisioning call's codes before the broker sees them.
    EXPECT_EQ(errorOf([&] {
                  client.provision(ProvisioningRequest{world.fixture().projectID,
                                                       world.fixture().environmentID, "GitHub",
                                                       "repo", std::nullopt});
              }),
              QuorvaneError::invalidInput(
                  "Provider and capability must be short lowercase identifiers."));
}

// The window's verification runs in the service, which holds the credential: the desktop
// gets the connection as stored, an agent cannot ask, and a refusal leaves it failed.
TEST(BrokerServiceTest, VerifiesAConnectionForTheDesktopAlone) {
    ServiceWorld world;
    const UUID connectionID = world.fixture().connectionID;
    MetadataStore(world.metadataDirectory()).update([&](QuorvaneMetadata& document) {
        Connection* connection = firstWithID(document.connections, connectionID);
        connection->state = ConnectionState::unverified;
        connection->verification.reset();
        connection->lastVerifiedAt.reset();
    });
    world.script["provider"]["github.verify"] = {{"summary", "Verified."},
                                                 {"fields", {{"principal", "octo-owner"}}}};
    world.start();
    Owner owner;

    XPCBrokerClient agent(world.endpoint(), BrokerConnectionRole::agent, owner.approve(), {},
                          owner.keyboard);
    agent.negotiate();
    agent.identify(std::nullopt);
    // Refused before the service reads anything: the verb is not an agent's.
    (void)errorOf([&] { agent.verifyConnection(connectionID); });
    EXPECT_TRUE(world.providerCalls().empty());

    XPCBrokerClient desktop(world.endpoint(), BrokerConnectionRole::desktop, owner.approve(), {},
                            owner.keyboard);
    desktop.negotiate();
    const Connection verified = desktop.verifyConnection(connectionID);
    EXPECT_EQ(verified.state, ConnectionState::verified);
    ASSERT_TRUE(verified.verification);
    EXPECT_EQ(verified.verification->principalLabel, "octo-owner");
    EXPECT_EQ(world.providerCalls(), std::vector<std::string>{"github.verify"});
    QuorvaneMetadata stored = MetadataStore(world.metadataDirectory()).load();
    EXPECT_EQ(*firstWithID(stored.connections, connectionID), verified);
    // What the service recorded of it the desktop may read, an agent may not.
    const auto recorded = desktop.recordedVerifications();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_TRUE(recorded[0].names(connectionID, world.fixture().itemID,
                                  brokertest::BrokerWorld::account));
    EXPECT_EQ(recorded[0].verifiedFor.connectionLabel, "octo-org");
    EXPECT_EQ(recorded[0].verifiedFor.verifiedAt, verified.verification->verifiedAt);
    EXPECT_EQ(errorOf([&] { agent.recordedVerifications(); }).kind(),
              QuorvaneError::Kind::policyDenied);

    EXPECT_EQ(errorOf([&] { desktop.verifyConnection(UUID::random()); }),
              QuorvaneError::invalidInput("The connection is no longer in Quorvane."));

    // What it verified is forgotten for the desktop alone, and only once the connection
    // left the document.
    EXPECT_EQ(errorOf([&] { agent.forgetConnection(connectionID); }).kind(),
              QuorvaneError::Kind::policyDenied);
    EXPECT_EQ(errorOf([&] { desktop.forgetConnection(connectionID); }).kind(),
              QuorvaneError::Kind::policyDenied);
    EXPECT_EQ(desktop.recordedVerifications().size(), 1u);
    const QuorvaneMetadata before = MetadataStore(world.metadataDirectory()).load();
    MetadataStore(world.metadataDirectory()).update([&](QuorvaneMetadata& document) {
        MetadataRemoval::connection(connectionID, document);
    });
    EXPECT_EQ(desktop.recordedVerifications().size(), 1u) << "a lost row forgets nothing";
    desktop.forgetConnection(connectionID);
    EXPECT_TRUE(desktop.recordedVerifications().empty());
    desktop.forgetConnection(connectionID);

    // This test, not the window, asked: the owner's audit trail names its process once, by
    // the executable the system names for it.
    std::vector<AuditEvent> forgotten;
    for (const AuditEvent& event : MetadataStore(world.metadataDirectory()).load().audit) {
        if (event.operation == "connection.forget") {
            forgotten.push_back(event);
        }
    }
    ASSERT_EQ(forgotten.size(), 1u);
    EXPECT_EQ(forgotten[0].decision, AuditDecision::executed);
    EXPECT_EQ(forgotten[0].connectionID, connectionID);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(forgotten[0].result,
              "Asked by process " + std::to_string(::getpid()) + " (" + self +
                  "), Quorvane forgot what it had verified of the connection \u201Cocto-org\u201D, "
                  "and no longer keeps a record of it.");

    // Written back as it was, its verification's prompt says what is true: Quorvane verified
    // it once and keeps no record of it, and it was removed from Quorvane, by whoever.
    MetadataStore(world.metadataDirectory()).update([&](QuorvaneMetadata& document) {
        document = before;
    });
    (void)desktop.verifyConnection(connectionID);
    ASSERT_FALSE(owner.keyboard->reasons().empty());
    const std::string prompt = owner.keyboard->reasons().back();
    EXPECT_NE(prompt.find("\nChange: Quorvane no longer keeps a record of this connection\n"),
              std::string::npos)
        << prompt;
    EXPECT_NE(prompt.find("\nChange: a connection removed from Quorvane was verified as "
                          "\u201Cocto-org\u201D \u00B7 "),
              std::string::npos)
        << prompt;
    EXPECT_EQ(prompt.find("never verified it"), std::string::npos) << prompt;
    EXPECT_EQ(prompt.find("you removed"), std::string::npos) << prompt;
}

// What the window's flow wrote is verified through the service as it is through the broker
// in process: the prompt names the flow's own change and comes back to the window with the
// action's token, and rows another program rewrote meanwhile are refused with nothing sent.
TEST(BrokerServiceTest, VerifiesWhatTheWindowsFlowWroteAndNothingElse) {
    ServiceWorld world;
    const UUID connectionID = world.fixture().connectionID;
    WrittenConnection written;
    MetadataStore(world.metadataDirectory()).update([&](QuorvaneMetadata& document) {
        Connection* connection = firstWithID(document.connections, connectionID);
        connection->state = ConnectionState::unverified;
        connection->verification.reset();
        connection->lastVerifiedAt.reset();
        const VaultItem* item = firstWithID(document.vaultItems, connection->vaultItemID);
        written.provider = connection->provider.rawValue();
        written.connectionID = connection->id;
        written.connectionLabel = connection->label;
        written.vaultItemID = item->id;
        written.vaultItemLabel = item->label;
        written.keychainAccount = item->keychainAccount;
        written.credentialVersion = item->credentialVersion;
        for (const Binding& binding : document.bindings) {
            if (binding.connectionID == connectionID) {
                written.bindingIDs.push_back(binding.id);
            }
        }
    });
    world.script["provider"]["github.verify"] = {{"summary", "Verified."},
                                                 {"fields", {{"principal", "octo-owner"}}}};
    world.start();
    Owner owner;
    XPCBrokerClient desktop(world.endpoint(), BrokerConnectionRole::desktop, owner.approve(), {},
                            owner.keyboard);
    desktop.negotiate();
    // The action's token is the service's, drawn on this connection.
    written.action = desktop.beginOwnerAction();
    EXPECT_EQ(written.action.size(), 32u);
    EXPECT_EQ(desktop.verifyWrittenConnection(written).state, ConnectionState::verified);
    EXPECT_EQ(world.providerCalls(), std::vector<std::string>{"github.verify"});
    ASSERT_EQ(owner.keyboard->reasons().size(), 1u);
    EXPECT_NE(owner.keyboard->reasons()[0].find(
                  "\nConnects \u201Cocto-org\u201D with the credential you pasted"),
              std::string::npos)
        << owner.keyboard->reasons()[0];
    EXPECT_EQ(owner.keyboard->actions(),
              std::vector<std::optional<std::string>>{written.action});

    // Another program points the item row elsewhere before the next verification reads it.
    MetadataStore(world.metadataDirectory()).update([&](QuorvaneMetadata& document) {
        firstWithID(document.vaultItems, written.vaultItemID)->credentialVersion = UUID::random();
    });
    const QuorvaneError refused = errorOf([&] { desktop.verifyWrittenConnection(written); });
    EXPECT_EQ(std::string(refused.what()),
              "The connection \u201Cocto-org\u201D changed while Quorvane verified it: another "
              "program rewrote it. Nothing was sent and no connection was kept. Try again.");
    EXPECT_EQ(world.providerCalls().size(), 1u);
    EXPECT_EQ(owner.keyboard->reasons().size(), 1u);
}

// A provider that refuses the credential leaves the connection failed, without evidence,
// and keeps the time of the verification that last passed.
TEST(BrokerServiceTest, AVerificationTheProviderRefusesMarksTheConnectionFailed) {
    ServiceWorld world;
    const UUID connectionID = world.fixture().connectionID;
    const Date passed = Date(std::chrono::seconds(1'790'000'000));
    MetadataStore(world.metadataDirectory()).update([&](QuorvaneMetadata& document) {
        firstWithID(document.connections, connectionID)->lastVerifiedAt = passed;
    });
    world.script["provider"]["github.verify"] = {{"error", "authenticationFailed"}};
    world.start();
    Owner owner;
    XPCBrokerClient desktop(world.endpoint(), BrokerConnectionRole::desktop, owner.approve(), {},
                            owner.keyboard);
    desktop.negotiate();
    // The wire keeps the sentence of a provider's refusal, not its kind.
    EXPECT_EQ(errorOf([&] { desktop.verifyConnection(connectionID); }),
              QuorvaneError::transport("Provider authentication failed."));
    QuorvaneMetadata document = MetadataStore(world.metadataDirectory()).load();
    const Connection* failed = firstWithID(document.connections, connectionID);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->state, ConnectionState::failed);
    EXPECT_EQ(failed->verification, std::nullopt);
    EXPECT_EQ(failed->lastVerifiedAt, passed);
}

TEST(BrokerServiceTest, RefreshesSearchesAndBindsTheInventoryThroughTheClients) {
    ServiceWorld world;
    const UUID bindingID = world.fixture().bindingID;
    MetadataStore(world.metadataDirectory()).update([&](QuorvaneMetadata& document) {
        firstWithID(document.bindings, bindingID)
            ->allowedOperations.insert(Operation::githubListRepositories);
    });
    world.script["provider"]["github.list_repositories"] = {
        {"summary", "Listed 2 repositories."},
        {"fields", {{"repositories", "octo/app, octo/site"}, {"count", "2"}}}};
    world.start();
    Owner owner;
    XPCBrokerClient desktop(world.endpoint(), BrokerConnectionRole::desktop, owner.approve(), {},
                            owner.keyboard);
    desktop.negotiate();

    const InventoryRefreshReport report =
        desktop.refreshInventory(world.fixture().connectionID, false);
    EXPECT_EQ(report.provider, "github");
    EXPECT_EQ(report.recordCount, 2);
    ASSERT_EQ(report.operations.size(), 1u);
    EXPECT_EQ(report.operations[0].operation, "github.list_repositories");
    EXPECT_EQ(report.operations[0].reportedCount, 2);
    EXPECT_EQ(world.providerCalls(), std::vector<std::string>{"github.list_repositories"});

    XPCBrokerClient agent(world.endpoint(), BrokerConnectionRole::agent, owner.approve(), {},
                          owner.keyboard);
    agent.negotiate();
    agent.identify(std::nullopt);
    InventoryQuery query;
    query.text = " APP ";
    const InventoryPage page = agent.searchInventory(query);
    ASSERT_EQ(page.rows.size(), 1u);
    EXPECT_EQ(page.rows[0].name, "octo/app");
    EXPECT_TRUE(page.rows[0].bindable);
    EXPECT_EQ(page.totalMatching, 1);
    ASSERT_EQ(page.connections.size(), 1u);
    EXPECT_EQ(page.connections[0].recordCount, 2);
    EXPECT_EQ(owner.shown().back().operation, "inventory.search");

    const InventoryBindOutcome bound =
        desktop.bindInventoryResource(page.rows[0].id, world.fixture().environmentID);
    EXPECT_EQ(bound.bindingID, bindingID);
    EXPECT_EQ(bound.scopeKind, "github.repository");
    EXPECT_EQ(bound.scopeLabel, "octo/app");
    EXPECT_EQ(bound.addedOperations, std::vector<std::string>{"github.actions.secret.list"});
    EXPECT_EQ(bound.summary.rfind("Bound ", 0), 0u) << bound.summary;
    const QuorvaneMetadata document = MetadataStore(world.metadataDirectory()).load();
    const Binding* binding = firstWithID(document.bindings, bindingID);
    ASSERT_NE(binding, nullptr);
    ASSERT_TRUE(binding->resourceScope);
    EXPECT_EQ(binding->resourceScope->repository, "octo/app");

    // A search the broker refuses crosses as its sentence.
    query.limit = 0;
    EXPECT_EQ(errorOf([&] { agent.searchInventory(query); }),
              QuorvaneError::invalidInput("A resource search returns at least one row."));
}

// An agent is known by the host that started it: its folder and its program. ctest cannot
// be that host here: it moves its own working directory to each test's as it starts it,
// so an agent of ctest's read in one folder at its pairing is now and then read in another
// at its next connection. Each connection of this test's agent is therefore this binary
// run again for one step (below), by this test's process, which stays where it is.
constexpr const char* kAgentStepVariable = "QUORVANE_AGENT_STEP";
constexpr const char* kAgentRuntimeVariable = "QUORVANE_AGENT_RUNTIME";
constexpr const char* kAgentMetadataVariable = "QUORVANE_AGENT_METADATA";
constexpr const char* kAgentOutcomeVariable = "QUORVANE_AGENT_OUTCOME";
// The request the hang-up steps send, as the wire carries it.
constexpr const char* kAgentRequestVariable = "QUORVANE_AGENT_REQUEST";

// The step `step` of the agent (see AgentOfTheTestsOwn), run in a process of its own whose
// host is this process; what it saw, or null when it wrote nothing.
nlohmann::json runAgentStep(ServiceWorld& world, const std::string& step,
                            const std::string& request = {}) {
    const auto outcome = world.runtimeDirectory().parent_path() / ("agent-" + step + ".json");
    const auto log = world.runtimeDirectory().parent_path() / ("agent-" + step + ".log");
    std::vector<std::string> environment = {
        std::string(kAgentStepVariable) + "=" + step,
        std::string(kAgentRuntimeVariable) + "=" + world.runtimeDirectory().string(),
        std::string(kAgentMetadataVariable) + "=" + world.metadataDirectory().string(),
        std::string(kAgentOutcomeVariable) + "=" + outcome.string(),
        std::string(kAgentRequestVariable) + "=" + request,
        "PATH=/usr/bin:/bin",
    };
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            environment.push_back(std::string(name) + "=" + value);
        }
    }
    // The shell hands its place to the test binary, which so remains this process's child.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const pid_t agent = platform::spawnProcess(
        "/bin/sh",
        {"-c", "exec \"$0\" --gtest_filter=AgentOfTheTestsOwn.* >\"$1\" 2>&1", self,
         log.string()},
        environment);
    EXPECT_EQ(platform::waitForChild(agent), std::optional<int>(0)) << [&] {
        std::ifstream file(log);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }();
    std::ifstream file(outcome);
    const auto parsed = nlohmann::json::parse(file, nullptr, false);
    return parsed.is_discarded() ? nlohmann::json() : parsed;
}

// The agent's side of the pairing test, one step per run: "pair" asks for a code, types it
// into the pairing sheet the service shows through its connection and confirms with the
// owner's passphrase; "again" only identifies on a new connection. Skipped unless the
// test runs it.
TEST(AgentOfTheTestsOwn, PairsOrIdentifiesAsTheTestAsks) {
    const char* step = std::getenv(kAgentStepVariable);
    if (step == nullptr) {
        GTEST_SKIP() << "the agent of BrokerServiceTest.PairsAnAgent*, which runs it";
    }
    BrokerServiceEndpoint endpoint;
    endpoint.runtimeDirectory = std::getenv(kAgentRuntimeVariable);
    const auto names = BrokerContract::serviceNames(std::getenv(kAgentMetadataVariable));
    endpoint.socketName = names.socket;
    endpoint.keychainSocketName = names.keychainSocket;
    nlohmann::json outcome;
    Owner owner;
    if (std::string_view(step).starts_with("hang-up")) {
        // The agent's process ends while its approval prompt is up, or once that is approved,
        // while its passphrase prompt is, answering nothing.
        const bool atPassphrase = std::string_view(step) == "hang-up-at-passphrase";
        XPCBrokerClient agent(
            endpoint, BrokerConnectionRole::agent,
            [atPassphrase](const ApprovalDetails&, const PromptWithdrawal&) -> bool {
                if (!atPassphrase) {
                    std::_Exit(0);
                }
                return true;
            },
            {}, std::make_shared<OwnerAtTheKeyboard>(OwnerAtTheKeyboard::Typing::hangUp));
        agent.negotiate();
        (void)agent.execute(BrokerWire::decode<ActionRequest>(
            std::optional<std::string>(std::getenv(kAgentRequestVariable))));
        return;
    }
    if (std::string_view(step) == "pair") {
        std::optional<std::string> code;
        std::optional<PairingSheetDetails> sheet;
        XPCBrokerClient agent(
            endpoint, BrokerConnectionRole::agent, owner.approve(),
            [&](const PairingSheetDetails& details, const PromptWithdrawal&) {
                sheet = details;
                return std::optional(PairingSheetReply{*code, "Shop tool"});
            },
            owner.keyboard);
        agent.negotiate();
        agent.identify(std::nullopt);
        const AgentPairingOutcome issued = agent.pair(AgentPairingRequest{false});
        outcome["issued"] = rawValue(issued.status);
        if (issued.status == AgentPairingOutcome::Status::codeIssued) {
            code = issued.code;
            const AgentPairingOutcome paired = agent.pair(AgentPairingRequest{true});
            outcome["paired"] = rawValue(paired.status);
            outcome["clientName"] = paired.clientName.value_or("");
            outcome["attemptsRemaining"] = sheet ? sheet->attemptsRemaining : -1;
            outcome["reasons"] = owner.keyboard->reasons();
        }
    } else {
        XPCBrokerClient again(endpoint, BrokerConnectionRole::agent, owner.approve());
        again.negotiate();
        const ClientIdentity identity = again.identify(std::nullopt);
        outcome["enrolled"] = identity.isEnrolled();
        outcome["name"] = identity.name().value_or("");
    }
    std::ofstream(std::getenv(kAgentOutcomeVariable)) << outcome.dump();
}

TEST(BrokerServiceTest, PairsAnAgentThroughTheCallersPairingPrompt) {
    ServiceWorld world;
    world.start();
    const nlohmann::json paired = runAgentStep(world, "pair");
    ASSERT_EQ(paired.value("issued", ""), rawValue(AgentPairingOutcome::Status::codeIssued))
        << paired.dump();
    EXPECT_EQ(paired.value("paired", ""), rawValue(AgentPairingOutcome::Status::paired));
    EXPECT_EQ(paired.value("clientName", ""), "Shop tool");
    EXPECT_EQ(paired.value("attemptsRemaining", -1), 5);
    // The owner confirmed the pairing with the passphrase, at this client.
    const auto reasons = paired.value("reasons", std::vector<std::string>{});
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_EQ(reasons[0].rfind("Pair ", 0), 0u);

    // Known again, by where it runs, on its next connection to the same service.
    const nlohmann::json again = runAgentStep(world, "again");
    EXPECT_EQ(again.value("enrolled", false), true) << again.dump();
    EXPECT_EQ(again.value("name", ""), "Shop tool");

    // Only there: this process, started by another host, is not the paired agent.
    Owner owner;
    XPCBrokerClient elsewhere(world.endpoint(), BrokerConnectionRole::agent, owner.approve());
    elsewhere.negotiate();
    EXPECT_FALSE(elsewhere.identify(std::nullopt).isEnrolled());
}

TEST(BrokerServiceTest, FailsClosedOnRoles) {
    ServiceWorld world;
    world.start();
    Owner owner;

    // Before a negotiation nothing is served, not even identification.
    XPCBrokerClient silent(world.endpoint(), BrokerConnectionRole::desktop, owner.approve());
    const auto notNegotiated = QuorvaneError::policyDenied(
        "This connection has not negotiated the broker contract, so it may call nothing yet.");
    EXPECT_EQ(errorOf([&] { silent.listGrants(); }), notNegotiated);
    EXPECT_EQ(errorOf([&] { silent.execute(world.fixture().request()); }), notNegotiated);
    EXPECT_EQ(silent.identify(std::nullopt),
              ClientIdentity::unenrolled(UnenrolledReason::notPresented));
    EXPECT_TRUE(world.providerCalls().empty());

    // An agent connection reaches the agent's verbs and no other.
    XPCBrokerClient agent(world.endpoint(), BrokerConnectionRole::agent, owner.approve());
    agent.negotiate();
    EXPECT_TRUE(agent.listGrants().empty());
    EXPECT_EQ(errorOf([&] { agent.revokeAgent(UUID::random()); }),
              QuorvaneError::policyDenied("An agent connection may not call revokeAgent."));
    CredentialDeliveryRequest delivery;
    delivery.destinationName = "API_TOKEN";
    EXPECT_EQ(errorOf([&] { agent.deliverCredential(delivery); }),
              QuorvaneError::policyDenied("An agent connection may not call deliverCredential."));
    EXPECT_EQ(errorOf([&] { agent.runRotation(UUID::random()); }),
              QuorvaneError::policyDenied("An agent connection may not call runRotation."));
    // The remote-approval verbs are the desktop's alone.
    const std::vector<std::pair<std::string, std::function<void()>>> remote = {
        {"listPairedDevices", [&] { agent.listPairedDevices(); }},
        {"unpairDevice", [&] { agent.unpairDevice("AAAAAAAA-0000-4000-8000-000000000001"); }},
        {"applyRemoteDecision", [&] { agent.applyRemoteDecision("pending"); }},
        {"remoteArmingPrompt", [&] { agent.remoteArmingDisclosure(UUID::random()); }},
        {"armRemoteGrant", [&] { agent.armRemoteGrant(UUID::random()); }},
        {"remoteMirroringSetting", [&] { agent.remoteMirroringSetting(); }},
        {"acknowledgeRemoteMirroringConsent",
         [&] { agent.acknowledgeRemoteMirroringConsent("AAAAAAAA-0000-4000-8000-000000000001"); }},
        {"moveRemoteMirroring",
         [&] { agent.moveRemoteMirroring(RemoteMirrorEligibility::Position::always); }},
        // Nor does an agent reach this machine's account.
        {"accountCall",
         [&] { agent.accountCall(platform::asBytes(R"({"operation":"isLinked"})"), false); }}};
    for (const auto& [name, run] : remote) {
        EXPECT_EQ(errorOf(run),
                  QuorvaneError::policyDenied("An agent connection may not call " + name + "."));
    }
    EXPECT_EQ(MetadataStore(world.metadataDirectory()).load().remoteMirroringSetting,
              RemoteMirroringSetting{});
    EXPECT_TRUE(owner.shown().empty());
}

// The desktop role reaches the phone verbs, but those that lower protection go through only
// with the owner's passphrase typed at the calling connection's prompt.
TEST(BrokerServiceTest, PhoneVerbsThatLowerProtectionNeedTheOwnersPassphrase) {
    using Position = RemoteMirrorEligibility::Position;
    const remote_decision_fixture::Phone phone{"AAAAAAAA-0000-4000-8000-000000000001"};
    const remote_decision_fixture::Phone planted{"BBBBBBBB-0000-4000-8000-000000000001"};
    ServiceWorld world;
    MetadataStore store(world.metadataDirectory());
    // A pin from before the service coded its pins.
    store.update([&](QuorvaneMetadata& document) { document.devicePairings = {phone.pin}; });
    world.start();
    Owner cancelling;
    cancelling.keyboard = std::make_shared<OwnerAtTheKeyboard>(OwnerAtTheKeyboard::Typing::cancel);
    XPCBrokerClient desktop(world.endpoint(), BrokerConnectionRole::desktop, cancelling.approve(),
                            {}, cancelling.keyboard);
    desktop.negotiate();
    // The service's first look coded it, so it is still paired.
    ASSERT_EQ(desktop.listPairedDevices().size(), 1u);
    const QuorvaneMetadata before = store.load();
    ASSERT_TRUE(before.devicePairings.at(0).mac.has_value());

    EXPECT_EQ(errorOf([&] { desktop.unpairDevice(phone.deviceID); }),
              QuorvaneError::approvalDenied());
    EXPECT_EQ(errorOf([&] { desktop.moveRemoteMirroring(Position::always); }),
              QuorvaneError::approvalDenied());
    EXPECT_EQ(store.load(), before);
    EXPECT_EQ(cancelling.keyboard->reasons(),
              (std::vector<std::string>{
                  "Unpair \"Ada's phone\" from this computer and end every grant it approved",
                  "Change \"Approve on my phone\" to Always"}));
    // Mirroring less asks nothing.
    EXPECT_EQ(desktop.moveRemoteMirroring(Position::off).chosenPosition, Position::off);
    EXPECT_EQ(cancelling.keyboard->reasons().size(), 2u);

    // A pin written into the file now is not the service's, so it pairs nothing.
    store.update([&](QuorvaneMetadata& document) { document.devicePairings.push_back(planted.pin); });
    EXPECT_EQ(desktop.listPairedDevices().size(), 1u);

    Owner typing;
    XPCBrokerClient owner(world.endpoint(), BrokerConnectionRole::desktop, typing.approve(), {},
                          typing.keyboard);
    owner.negotiate();
    EXPECT_EQ(owner.moveRemoteMirroring(Position::always).chosenPosition, Position::always);
    EXPECT_TRUE(owner.unpairDevice(phone.deviceID).empty());
    EXPECT_EQ(typing.keyboard->reasons().size(), 2u);
    const QuorvaneMetadata after = store.load();
    ASSERT_EQ(after.devicePairings.size(), 1u);
    EXPECT_EQ(after.devicePairings[0].phoneDeviceID, planted.deviceID);
    EXPECT_FALSE(after.devicePairings[0].mac.has_value()) << "kept as it was written";
    EXPECT_TRUE(owner.listPairedDevices().empty());
}

// A connection speaking the contract by hand: the fixture attestation answers only what
// the service's metadata holds, only to a desktop connection, and a connection keeps the
// role it announced first.
TEST(BrokerServiceTest, AttestsFixtureProjectsToTheDesktopAndKeepsTheFirstRole) {
    ServiceWorld world;
    world.start();
    const auto directory = platform::RuntimeDirectory::open(world.runtimeDirectory());
    auto open = [&] {
        auto connection = platform::LocalIPCConnection::connect(
            directory, world.names().socket, {}, std::make_shared<platform::WorkerPool>(1, 4));
        connection->start([](platform::IPCIncomingCall&) { return platform::IPCAnswer{}; });
        return connection;
    };
    struct Reply {
        std::int64_t status = -1;
        std::optional<std::string> text;
    };
    auto call = [](platform::LocalIPCConnection& connection, std::string_view method,
                   const nlohmann::json& value, std::optional<std::string> text = {}) {
        std::optional<platform::ByteView> body;
        if (text) {
            body = platform::asBytes(*text);
        }
        auto result = connection.call(method, value, body,
                                      std::chrono::steady_clock::now() + std::chrono::seconds(10));
        Reply reply;
        if (result.replied() && result.value.is_number_integer()) {
            reply.status = result.value.get<std::int64_t>();
        }
        if (auto bodyText = platform::bodyText(result.body)) {
            reply.text = std::string(*bodyText);
        }
        return reply;
    };
    const std::string attest = selectorName(BrokerSelector::attestFixture);
    const std::string project = world.fixture().projectID.toString();

    auto desktop = open();
    EXPECT_EQ(call(*desktop, negotiateSelectorName, nlohmann::json::array({15, 2})).status, 0);
    const Reply known = call(*desktop, attest, nullptr, project);
    EXPECT_EQ(known.status, 0);
    EXPECT_EQ(known.text, "true");
    const Reply unknown = call(*desktop, attest, nullptr, UUID::random().toString());
    EXPECT_EQ(unknown.status, 0);
    EXPECT_EQ(unknown.text, "false");
    EXPECT_EQ(call(*desktop, attest, nullptr, std::string("not a project")).status, 2);
    // Another role, or the same one again: the contract is not offered twice.
    EXPECT_EQ(call(*desktop, negotiateSelectorName, nlohmann::json::array({15, 1})).status, 1);
    EXPECT_EQ(call(*desktop, negotiateSelectorName, nlohmann::json::array({15, 2})).status, 1);
    EXPECT_EQ(call(*desktop, attest, nullptr, project).text, "true");

    auto agent = open();
    EXPECT_EQ(call(*agent, negotiateSelectorName, nlohmann::json::array({15, 1})).status, 0);
    EXPECT_EQ(call(*agent, attest, nullptr, project).status, 4);
    EXPECT_EQ(call(*agent, negotiateSelectorName, nlohmann::json::array({15, 2})).status, 1);
    EXPECT_EQ(call(*agent, attest, nullptr, project).status, 4);
    // The agent's query is read strictly.
    const std::string search = selectorName(BrokerSelector::searchInventory);
    EXPECT_EQ(call(*agent, search, nullptr, std::string(R"({"text":"","limit":1,"extra":1})"))
                  .status,
              2);
    desktop->close();
    agent->close();
}

TEST(BrokerServiceTest, KillingTheServiceFailsOutstandingCallsByWhetherTheyMayHaveActed) {
    ServiceWorld world;
    const pid_t service = world.start();
    Owner owner;
    owner.holdsPrompts = true;
    XPCBrokerClient client(world.endpoint(), BrokerConnectionRole::agent, owner.approve());
    client.negotiate();
    auto execute = std::async(std::launch::async, [&] {
        return errorOf([&] { client.execute(world.fixture().request()); });
    });
    ASSERT_TRUE(owner.waitForPrompts(1));
    auto status =
        std::async(std::launch::async, [&] { return errorOf([&] { client.status(true); }); });
    // One prompt on screen at a time: the second request waits for the owner's turn.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(owner.shown().size(), 1u);

    ::kill(service, SIGKILL);
    EXPECT_EQ(execute.get(), QuorvaneError::resultUnknown());
    EXPECT_EQ(status.get(), unavailable);
    // The prompt closes with the connection; the owner's late click reaches nobody.
    EXPECT_TRUE(owner.waitForWithdrawals(1));
    EXPECT_EQ(errorOf([&] { client.listGrants(); }), unavailable);
    EXPECT_EQ(errorOf([&] { client.execute(world.fixture().request()); }), unavailable);
    EXPECT_TRUE(world.providerCalls().empty());
}

TEST(BrokerServiceTest, ACallEndedByItsClientWithdrawsItsPromptAtTheService) {
    ServiceWorld world;
    world.start();
    std::size_t served = 0;
    // The call is held at the approval prompt, or, approved, at the passphrase prompt.
    for (const bool atThePassphrase : {false, true}) {
        const std::string held = atThePassphrase ? "passphrase" : "approval";
        Owner owner;
        owner.holdsPrompts = !atThePassphrase;
        owner.keyboard =
            std::make_shared<OwnerAtTheKeyboard>(OwnerAtTheKeyboard::Typing::untilWithdrawn);
        XPCBrokerClient client(world.endpoint(), BrokerConnectionRole::agent, owner.approve(), {},
                               owner.keyboard);
        client.negotiate();
        auto execute = std::async(std::launch::async, [&] {
            return errorOf([&] { client.execute(world.fixture().request()); });
        });
        ASSERT_TRUE(atThePassphrase ? owner.keyboard->waitForPrompts(1) : owner.waitForPrompts(1))
            << held;
        client.invalidate();
        EXPECT_EQ(execute.get(), QuorvaneError::resultUnknown()) << held;
        EXPECT_TRUE(atThePassphrase ? owner.keyboard->waitForWithdrawals(1)
                                    : owner.waitForWithdrawals(1))
            << held;

        // The service took the withdrawal as a no, and what the owner answered after it
        // reached nobody: the credential was never read, the provider never called, and
        // the service goes on serving others.
        Owner next;
        XPCBrokerClient other(world.endpoint(), BrokerConnectionRole::agent, next.approve(), {},
                              next.keyboard);
        other.negotiate();
        EXPECT_EQ(other.execute(world.fixture().request()).summary, "Rate limit read.") << held;
        EXPECT_EQ(world.providerCalls().size(), ++served) << held;
    }
}

TEST(BrokerServiceTest, TheOwnersPassphraseIsAskedOfTheCallersPrompt) {
    using Typing = OwnerAtTheKeyboard::Typing;
    struct Case {
        std::string name;
        // Absent: a client without an owner prompt.
        std::optional<Typing> typing;
        // Absent: the provider's result.
        std::optional<QuorvaneError> error;
    };
    const Case cases[] = {
        {"the passphrase", Typing::passphrase, std::nullopt},
        {"cancelled", Typing::cancel, QuorvaneError::approvalDenied()},
        // The prompt's "cancelled" with the document that says nobody answered in time.
        {"nobody answered in time", Typing::unanswered,
         QuorvaneError::approvalDenied(QuorvaneError::Ending::notAnsweredInTime)},
        {"a wrong passphrase", Typing::wrongPassphrase,
         QuorvaneError::approvalDenied(QuorvaneError::Ending::passphraseNotAccepted)},
        // The keychain hears that nobody can be asked.
        {"no owner prompt", std::nullopt,
         QuorvaneError::approvalDenied(QuorvaneError::Ending::promptNotShown)},
    };
    ServiceWorld world;
    world.start();
    std::size_t reached = 0;
    for (const auto& each : cases) {
        Owner owner;
        owner.keyboard = each.typing ? std::make_shared<OwnerAtTheKeyboard>(*each.typing) : nullptr;
        XPCBrokerClient client(world.endpoint(), BrokerConnectionRole::agent, owner.approve(), {},
                               owner.keyboard);
        client.negotiate();
        if (each.error) {
            EXPECT_EQ(errorOf([&] { client.execute(world.fixture().request()); }), *each.error)
                << each.name;
        } else {
            EXPECT_EQ(client.execute(world.fixture().request()).summary, "Rate limit read.")
                << each.name;
            ++reached;
        }
        EXPECT_EQ(world.providerCalls().size(), reached) << each.name;
        if (owner.keyboard) {
            EXPECT_EQ(
                owner.keyboard->reasons(),
                std::vector<std::string>{readReason(world)})
                << each.name;
        }
    }
}

// Two connections at once: one owner prompt at a time. The first's passphrase follows its
// approval under the same request code, ahead of the second's, whose approval waits until
// the owner answered the first's prompts; each sees only its own prompts.
TEST(BrokerServiceTest, TwoConnectionsAtOnceTakeTurnsAndEachSeesOnlyItsOwnPrompts) {
    using Typing = OwnerAtTheKeyboard::Typing;
    ServiceWorld world;
    world.start();
    Owner typing;
    Owner cancelling;
    cancelling.keyboard = std::make_shared<OwnerAtTheKeyboard>(Typing::cancel);
    typing.keyboard->holdPrompts();
    XPCBrokerClient first(world.endpoint(), BrokerConnectionRole::agent, typing.approve(), {},
                          typing.keyboard);
    XPCBrokerClient second(world.endpoint(), BrokerConnectionRole::agent, cancelling.approve(), {},
                           cancelling.keyboard);
    first.negotiate();
    second.negotiate();
    auto typed = std::async(std::launch::async,
                            [&] { return first.execute(world.fixture().request()).summary; });
    ASSERT_TRUE(typing.keyboard->waitForPrompts(1));
    auto cancelled = std::async(std::launch::async, [&] {
        return errorOf([&] { second.execute(world.fixture().request()); });
    });
    // The second request waits behind the passphrase prompt on screen, which hears so.
    const auto passphraseTurn = typing.keyboard->turns().at(0);
    ASSERT_TRUE(passphraseTurn.waiting);
    EXPECT_TRUE(eventually([&] { return passphraseTurn.waiting->count() == 1; }));
    EXPECT_TRUE(cancelling.shown().empty());
    EXPECT_EQ(passphraseTurn.follows, platform::PromptTurn::Follows::itsApproval);
    EXPECT_EQ(passphraseTurn.requestCode, typing.turns().at(0).requestCode);

    typing.keyboard->release();
    EXPECT_EQ(typed.get(), "Rate limit read.");
    EXPECT_EQ(cancelled.get(), QuorvaneError::approvalDenied());
    ASSERT_EQ(cancelling.turns().size(), 1u);
    EXPECT_EQ(cancelling.turns()[0].follows, platform::PromptTurn::Follows::anotherRequest);
    EXPECT_NE(cancelling.turns()[0].requestCode, passphraseTurn.requestCode);
    EXPECT_EQ(typing.keyboard->reasons().size(), 1u);
    EXPECT_EQ(cancelling.keyboard->reasons().size(), 1u);
    EXPECT_EQ(world.providerCalls(), std::vector<std::string>{"github.rate_limit"});
}

// Three agents asking at once get one approval on screen at a time, each shown only once
// the one before was answered and a pause passed, each counting those behind it.
TEST(BrokerServiceTest, ThreeConnectionsAskingAtOnceGetOnePromptAtATimeAndTheCount) {
    ServiceWorld world;
    world.start();
    constexpr std::size_t count = 3;
    std::vector<std::unique_ptr<Owner>> owners;
    std::vector<std::unique_ptr<XPCBrokerClient>> clients;
    for (std::size_t index = 0; index < count; ++index) {
        owners.push_back(std::make_unique<Owner>());
        owners.back()->approves = false;
        owners.back()->holdApprovals();
        clients.push_back(std::make_unique<XPCBrokerClient>(
            world.endpoint(), BrokerConnectionRole::agent, owners.back()->approve(),
            BrokerPair{}, owners.back()->keyboard));
        clients.back()->negotiate();
    }
    std::vector<std::future<QuorvaneError>> calls;
    for (auto& client : clients) {
        calls.push_back(std::async(std::launch::async, [&client, &world] {
            return errorOf([&] { client->execute(world.fixture().request()); });
        }));
    }
    std::vector<bool> answered(count, false);
    // The prompts shown and not yet answered.
    const auto open = [&] {
        std::vector<std::size_t> shown;
        for (std::size_t index = 0; index < count; ++index) {
            if (!answered[index] && !owners[index]->shown().empty()) {
                shown.push_back(index);
            }
        }
        return shown;
    };
    for (std::size_t round = 0; round < count; ++round) {
        ASSERT_TRUE(eventually([&] { return !open().empty(); }));
        std::this_thread::sleep_for(200ms);
        const auto shown = open();
        ASSERT_EQ(shown.size(), 1u) << "one prompt on screen at a time";
        const std::size_t current = shown.front();
        const auto turn = owners[current]->turns().at(0);
        ASSERT_TRUE(turn.waiting);
        EXPECT_TRUE(eventually([&] { return turn.waiting->count() == count - 1 - round; }))
            << "those waiting behind it: " << turn.waiting->count();
        const auto answeredAt = std::chrono::steady_clock::now();
        answered[current] = true;
        owners[current]->releaseApprovals();
        EXPECT_EQ(calls[current].get(), QuorvaneError::approvalDenied());
        if (round + 1 < count) {
            ASSERT_TRUE(eventually([&] { return !open().empty(); }));
            EXPECT_GE(std::chrono::steady_clock::now() - answeredAt, 400ms)
                << "the next prompt waits a moment after the last one was answered";
        }
    }
    EXPECT_TRUE(world.providerCalls().empty());
}

// A prompt shown and never answered while another process's request waits: once that one
// has waited the contested time the prompt is taken down and the other's shown; the first
// request asks again on its next turn, under its own code, and the owner's answer then
// counts.
TEST(BrokerServiceTest, APromptLeftUnansweredWhileAnotherProcessWaitsGivesWayAndIsAskedAgain) {
    ServiceWorld world;
    world.script["contestedTurnMilliseconds"] = 800;
    world.script["peersApart"] = true;
    world.start();
    Owner away;
    away.holdsPrompts = true;
    Owner present;
    XPCBrokerClient first(world.endpoint(), BrokerConnectionRole::agent, away.approve(), {},
                          away.keyboard);
    XPCBrokerClient second(world.endpoint(), BrokerConnectionRole::agent, present.approve(), {},
                           present.keyboard);
    first.negotiate();
    second.negotiate();
    auto slow = std::async(std::launch::async,
                           [&] { return first.execute(world.fixture().request()).summary; });
    ASSERT_TRUE(away.waitForPrompts(1));
    const auto contested = std::chrono::steady_clock::now();
    auto quick = std::async(std::launch::async,
                            [&] { return second.execute(world.fixture().request()).summary; });
    ASSERT_TRUE(away.waitForWithdrawals(1)) << "the unanswered prompt stayed";
    EXPECT_GE(std::chrono::steady_clock::now() - contested, 750ms);
    away.holdsPrompts = false;
    EXPECT_EQ(quick.get(), "Rate limit read.");
    EXPECT_EQ(slow.get(), "Rate limit read.");
    const auto asked = away.turns();
    ASSERT_EQ(asked.size(), 2u) << "asked again on its next turn";
    EXPECT_EQ(asked[1].requestCode, asked[0].requestCode);
    ASSERT_EQ(present.turns().size(), 1u);
    // The prompt taken down was answered by nobody: the one that followed says nothing of
    // another request.
    EXPECT_EQ(present.turns()[0].follows, platform::PromptTurn::Follows::nothing);
    EXPECT_EQ(world.providerCalls().size(), 2u);
}

// One connection asks six at once while its first prompt is on screen: four wait behind
// it, and the one more is refused at once as not asked: so the agent hears, and so the
// audit trail records it, never as the owner's no.
TEST(BrokerServiceTest, ARequestThatCannotWaitIsRefusedAndRecordedAsNotAsked) {
    ServiceWorld world;
    world.start();
    Owner owner;
    owner.approves = false;
    owner.holdApprovals();
    XPCBrokerClient client(world.endpoint(), BrokerConnectionRole::agent, owner.approve(), {},
                           owner.keyboard);
    client.negotiate();
    std::vector<std::future<QuorvaneError>> calls;
    for (int index = 0; index < 6; ++index) {
        calls.push_back(std::async(std::launch::async, [&] {
            return errorOf([&] { client.execute(world.fixture().request()); });
        }));
    }
    ASSERT_TRUE(owner.waitForPrompts(1));
    // The one that cannot wait comes back while the owner has answered nothing.
    ASSERT_TRUE(eventually([&] {
        return std::any_of(calls.begin(), calls.end(), [](auto& call) {
            return call.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
    }));
    owner.releaseApprovals();
    std::map<std::string, int> outcomes;
    for (auto& call : calls) {
        const QuorvaneError error = call.get();
        ++outcomes[OwnerApproval::isNotAsked(error) ? "not asked" : error.errorDescription()];
    }
    EXPECT_EQ(outcomes, (std::map<std::string, int>{{"not asked", 1},
                                                     {"The action was not approved.", 5}}));
    const auto recorded = recordedRateLimitChecks(world);
    EXPECT_EQ(recorded,
              (std::map<std::pair<AuditDecision, std::string>, int>{
                  {{AuditDecision::denied, "Human denied approval."}, 5},
                  {{AuditDecision::blocked, std::string(OwnerApproval::notAskedRecord)}, 1}}));
    EXPECT_EQ(owner.shown().size(), 5u);
    EXPECT_TRUE(world.providerCalls().empty());
}

// The owner's no, and an approval prompt nobody answered before its time ran out: each crosses
// the service's socket as itself and is recorded as itself, and neither reaches the provider.
TEST(BrokerServiceTest, AnApprovalNobodyAnsweredInTimeIsToldApartFromTheOwnersNo) {
    struct Case {
        const char* name;
        bool unanswered;
        QuorvaneError error;
    };
    const Case cases[] = {
        {"the owner's no", false, QuorvaneError::approvalDenied()},
        {"nobody answered in time", true,
         QuorvaneError::approvalDenied(QuorvaneError::Ending::approvalNotAnswered)},
    };
    ServiceWorld world;
    world.start();
    for (const Case& each : cases) {
        Owner owner;
        owner.approves = false;
        owner.leavesUnanswered = each.unanswered;
        XPCBrokerClient client(world.endpoint(), BrokerConnectionRole::agent, owner.approve(), {},
                               owner.keyboard);
        client.negotiate();
        EXPECT_EQ(errorOf([&] { client.execute(world.fixture().request()); }), each.error)
            << each.name;
        EXPECT_TRUE(owner.keyboard->reasons().empty()) << each.name;
    }
    const auto recorded = recordedRateLimitChecks(world);
    EXPECT_EQ(recorded,
              (std::map<std::pair<AuditDecision, std::string>, int>{
                  {{AuditDecision::denied, "Human denied approval."}, 1},
                  {{AuditDecision::denied, std::string(OwnerApproval::notAnsweredRecord)}, 1}}));
    EXPECT_TRUE(world.providerCalls().empty());
}

// The result of the last receipt of a rate-limit check in the service's receipt log; empty
// when there is none.
std::string lastRateLimitReceipt(ServiceWorld& world) {
    std::ifstream log(world.metadataDirectory() / "receipts.jsonl");
    std::string line;
    std::string last;
    while (std::getline(log, line)) {
        const auto receipt = nlohmann::json::parse(line, nullptr, false);
        if (receipt.is_object() && receipt.value("operation", "") == "github.rate_limit") {
            last = receipt.value("result", "");
        }
    }
    return last;
}

// An agent whose process ends while its approval prompt is up, or once it is approved while
// its passphrase prompt is, is recorded in the Activity (and, once approved, its receipt) as
// having stopped waiting, never as the owner's no or cancel, and nothing reaches the provider.
TEST(BrokerServiceTest, ACallerThatHangsUpAtItsApprovalIsRecordedAsThatNeverAsTheOwnersNo) {
    const std::string atPassphrase =
        "The caller stopped waiting before Quorvane's passphrase prompt was answered; nothing "
        "was sent.";
    struct Case {
        const char* step;
        std::string recorded;
        // A request that was never approved has no receipt: its refusal is the Activity's.
        std::string receipt;
    };
    const Case cases[] = {
        {"hang-up", std::string(OwnerApproval::callerLeftRecord), ""},
        {"hang-up-at-passphrase", atPassphrase, atPassphrase},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.step);
        ServiceWorld world;
        world.start();
        runAgentStep(world, each.step, BrokerWire::encode(world.fixture().request()));
        const std::map<std::pair<AuditDecision, std::string>, int> expected = {
            {{AuditDecision::denied, each.recorded}, 1}};
        EXPECT_TRUE(eventually([&] { return recordedRateLimitChecks(world) == expected; }));
        EXPECT_EQ(recordedRateLimitChecks(world), expected);
        EXPECT_EQ(lastRateLimitReceipt(world), each.receipt);
        EXPECT_TRUE(world.providerCalls().empty());
    }
}

// A request the owner approved that then does not go through is told to the owner, on the
// request's own next turn and under its code, not to the agent alone, and the agent hears of
// it while the owner's notice is still up; one the owner gave up at the passphrase is the
// owner's own no, and is told nothing more.
TEST(BrokerServiceTest, TheOwnerHearsOfAnApprovedRequestThatDidNotGoThrough) {
    using Typing = OwnerAtTheKeyboard::Typing;
    ServiceWorld world;
    world.start();
    for (const bool cancels : {true, false}) {
        SCOPED_TRACE(cancels ? "the owner cancels the passphrase" : "the binding changes");
        Owner owner;
        if (cancels) {
            owner.keyboard = std::make_shared<OwnerAtTheKeyboard>(Typing::cancel);
        } else {
            // While the prompt was open, the document changed under it.
            owner.whileApproving = [&] {
                MetadataStore(world.metadataDirectory()).update([](QuorvaneMetadata& document) {
                    document.bindings.at(0).allowedOperations.clear();
                });
            };
        }
        owner.holdsNotices = true;
        XPCBrokerClient client(world.endpoint(), BrokerConnectionRole::agent, owner.approve(), {},
                               owner.keyboard, owner.notice());
        client.negotiate();
        const QuorvaneError error = errorOf([&] { client.execute(world.fixture().request()); });
        if (cancels) {
            EXPECT_EQ(error, QuorvaneError::approvalDenied());
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_TRUE(owner.told().empty());
            continue;
        }
        EXPECT_EQ(error, QuorvaneError::policyDenied("The approved binding changed before execution."));
        // The agent heard while the notice is held open.
        ASSERT_TRUE(eventually([&] { return owner.told().size() == 1; }));
        const auto told = owner.told();
        owner.releaseNotices();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].operation, "github.rate_limit");
        EXPECT_EQ(told[0].sentence, "The approved binding changed before execution.");
        EXPECT_EQ(told[0].turn.follows, platform::PromptTurn::Follows::itsApproval);
        EXPECT_EQ(told[0].turn.requestCode, owner.turns().at(0).requestCode);
        EXPECT_TRUE(owner.keyboard->reasons().empty()) << "no passphrase was asked";
        EXPECT_TRUE(world.providerCalls().empty());
    }
}

TEST(BrokerServiceTest, APeerOfAnotherUserIsRefusedBothWays) {
    Owner owner;
    {
        // The service sees every client as another user's and serves none.
        ServiceWorld world;
        world.script["peersAsAnotherUser"] = true;
        world.start();
        XPCBrokerClient client(world.endpoint(), BrokerConnectionRole::desktop, owner.approve());
        EXPECT_EQ(errorOf([&] { client.negotiate(); }), unavailable);
    }
    {
        // The client sees the service as another user's and sends it nothing: not even the
        // negotiation, let alone a credential.
        ServiceWorld world;
        world.start();
        testing::OtherUserSeam seam([](int) { return true; });
        XPCBrokerClient client(world.endpoint(), BrokerConnectionRole::agent, owner.approve());
        // It says why, where an absent service only reads as unavailable.
        const auto refused = errorOf([&] { client.negotiate(); });
        EXPECT_EQ(refused.kind(), QuorvaneError::Kind::transport);
        EXPECT_NE(refused.errorDescription().find("another program may be standing in for it"),
                  std::string::npos)
            << refused.errorDescription();
        EXPECT_EQ(client.identify(ClientCredential::generate()),
                  ClientIdentity::unenrolled(UnenrolledReason::notPresented));
        EXPECT_FALSE(client.servicePID());
    }
}

TEST(BrokerServiceTest, ARuntimeDirectoryOfTheWrongModeOrOwnerIsRefused) {
    Owner owner;
    {
        ServiceWorld world;
        world.start();
        ASSERT_EQ(::chmod(world.runtimeDirectory().c_str(), 0750), 0);
        XPCBrokerClient client(world.endpoint(true), BrokerConnectionRole::desktop,
                               owner.approve());
        EXPECT_EQ(errorOf([&] { client.negotiate(); }), unavailable);
        world.stop();
        // Nor does a service start in it.
        EXPECT_EQ(world.exitStatus(world.spawn()), 69);
    }
    {
        ServiceWorld world;
        world.start();
        // Another owner than ours, played with the owner the check demands, since the
        // test may not hand a directory to another user.
        auto endpoint = world.endpoint();
        endpoint.runtimeDirectoryOwner = ::geteuid() + 1;
        XPCBrokerClient client(endpoint, BrokerConnectionRole::desktop, owner.approve());
        EXPECT_EQ(errorOf([&] { client.negotiate(); }), unavailable);
        world.stop();
        world.script["runtimeDirectoryOwner"] = ::geteuid() + 1;
        EXPECT_EQ(world.exitStatus(world.spawn()), 69);
    }
}

TEST(BrokerServiceTest, OneServicePerUserThatEndsWhenIdle) {
    ServiceWorld world;
    world.script["idleSeconds"] = 1;
    const pid_t first = world.start(true);
    Owner owner;
    {
        XPCBrokerClient client(world.endpoint(), BrokerConnectionRole::desktop, owner.approve());
        client.negotiate();
        world.release();
        EXPECT_EQ(client.servicePID(), first);
        // A second service for the same user leaves; the first goes on serving, and the
        // open connection keeps it up well past its idle limit.
        EXPECT_EQ(world.exitStatus(world.spawn()), 0);
        EXPECT_TRUE(client.listGrants().empty());
    }
    const auto closed = std::chrono::steady_clock::now();
    EXPECT_EQ(world.exitStatus(first), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - closed, 900ms);
    EXPECT_FALSE(world.listening());
}

// The service serves its keychain to the other processes of its user on a socket of its
// own: a client's keychain reads the credential the service's brokers use, asking the
// owner with its own prompt, but never reaches the broker's own items, in either spelling
// of their group. An open keychain connection keeps the service up as a broker one does.
TEST(BrokerServiceTest, ServesItsKeychainButNeverTheBrokersOwnItems) {
    ServiceWorld world;
    world.script["idleSeconds"] = 1;
    const pid_t service = world.start(true);
    auto keyboard = std::make_shared<OwnerAtTheKeyboard>();
    {
        auto keychain =
            std::make_shared<platform::Keychain>(world.endpoint().keychainConnector(), keyboard);
        ASSERT_TRUE(keychain->keyring()->hasPassphrase());
        world.release();
        const auto secret = KeychainVault(KeychainAccessGroup::current(), keychain)
                                .read(brokertest::BrokerWorld::account, "Read the credential.");
        EXPECT_EQ(
            secret.withBytes([](platform::ByteView bytes) { return platform::toString(bytes); }),
            brokertest::BrokerWorld::credential);
        EXPECT_EQ(keyboard->reasons(), std::vector<std::string>{"Read the credential."});

        const std::string vaultService(KeychainVault::service);
        const std::vector<platform::KeychainItemKey> brokers = {
            {KeychainAccessGroup::resolvedForBrokerOnly(KeychainAccessGroup::current()),
             vaultService, std::string(KeychainGrantSigningKey::account)},
            {std::nullopt, vaultService, std::string(KeychainGrantSigningKey::watermarkAccount)},
            // The paired phones' record key and its migration record, in every spelling.
            {KeychainAccessGroup::resolvedForBrokerOnly(KeychainAccessGroup::current()),
             vaultService, std::string(KeychainDeviceRecordKey::account)},
            {std::nullopt, vaultService, std::string(KeychainDeviceRecordKey::account)},
            {KeychainAccessGroup::resolvedForCustody(KeychainAccessGroup::current()),
             vaultService, std::string(KeychainDeviceRecordKey::account)},
            {KeychainAccessGroup::resolvedForBrokerOnly(KeychainAccessGroup::current()),
             vaultService, std::string(KeychainDeviceRecordKey::migrationAccount)},
            {std::nullopt, vaultService, std::string(KeychainDeviceRecordKey::migrationAccount)},
            {std::nullopt, vaultService,
             std::string(KeychainAgentBindings::accountPrefix) + "0123456789abcdef"},
            // What the service verified of each credential, and its fingerprints' key: a
            // process of the owner's user can neither read nor forge them, in any spelling.
            {KeychainAccessGroup::resolvedForBrokerOnly(KeychainAccessGroup::current()),
             vaultService,
             std::string(KeychainVerifiedCredentials::recordPrefix) + brokertest::BrokerWorld::account},
            {std::nullopt, vaultService,
             std::string(KeychainVerifiedCredentials::recordPrefix) + brokertest::BrokerWorld::account},
            // And which credential it verified each connection to reach.
            {KeychainAccessGroup::resolvedForBrokerOnly(KeychainAccessGroup::current()),
             vaultService,
             std::string(KeychainVerifiedCredentials::connectionPrefix) +
                 brokertest::fixedID(3).toString()},
            {std::nullopt, vaultService,
             std::string(KeychainVerifiedCredentials::connectionPrefix) +
                 brokertest::fixedID(3).toString()},
            {KeychainAccessGroup::resolvedForCustody(KeychainAccessGroup::current()), vaultService,
             std::string(KeychainVerifiedCredentials::keyAccount)},
            // And the list of the connections it keeps records of, whose loss or rewrite
            // would hide a verified name from the look-alike search.
            {KeychainAccessGroup::resolvedForBrokerOnly(KeychainAccessGroup::current()),
             vaultService, std::string(KeychainVerifiedCredentials::connectionListAccount)},
            {KeychainAccessGroup::resolvedForCustody(KeychainAccessGroup::current()), vaultService,
             std::string(KeychainVerifiedCredentials::connectionListAccount)},
            {std::nullopt, vaultService,
             std::string(KeychainVerifiedCredentials::connectionListAccount)},
            {std::string("ABCDE12345.other.broker"), "any", "any"},
        };
        platform::Keychain files(world.keychainRoot(), nullptr);
        for (const auto& key : brokers) {
            SCOPED_TRACE(key.account);
            EXPECT_EQ(keychain->add(key, platform::asBytes("forged"),
                                    platform::KeychainAccess::afterFirstUnlock),
                      platform::KeychainStatus::authFailed);
            const auto read = keychain->read(key);
            EXPECT_EQ(read.status, platform::KeychainStatus::authFailed);
            EXPECT_EQ(read.message, platform::KeychainEndpoint::refusedItemMessage);
            // Nothing forged landed: the item is not there, or it is the service's own (the
            // record of the world's verified credential).
            const auto stored = files.read(key);
            if (stored.status != platform::KeychainStatus::itemNotFound) {
                ASSERT_TRUE(stored.ok());
                EXPECT_NE(platform::toString(stored.value->view()), "forged");
            }
        }
        // Well past the idle limit, the open keychain connection keeps the service up.
        std::this_thread::sleep_for(1500ms);
        EXPECT_TRUE(processRuns(service));
        EXPECT_TRUE(keychain->keyring()->hasPassphrase());
    }
    const auto closed = std::chrono::steady_clock::now();
    EXPECT_EQ(world.exitStatus(service), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - closed, 900ms);
}

// The account's device key, session and pending link, and this machine's key-agreement
// key, as an earlier build wrote them (no presence, in the custody group or the implicit
// one): another process is refused each of them, for every call and in every spelling,
// and changes nothing, while the service's own broker still reads them and answers the
// desktop's account call from them.
TEST(BrokerServiceTest, RefusesTheAccountsItemsToOtherProcessesAndAnswersFromThemItself) {
    ServiceWorld world;
    platform::Keychain files(world.keychainRoot(), nullptr);
    const std::string pinned = "QUORVANE01.com.quorvane.brightloam20260910";
    const std::string accountService(AccountKeychainStore::service);
    const std::string kexService(MacDeviceKeyRoles::kexService);
    const std::string kexAccount(MacDeviceKeyRoles::kexAccount);

    DeviceIdentity identity;
    identity.installationID = "mac-0f6a1e2c-3b4d-4e5f-8a9b-0c1d2e3f4a5b";
    identity.deviceName = "Studio";
    identity.privateKey = platform::SecureBytes(std::vector<std::uint8_t>(32, 7));
    identity.publicJWK.x = DeviceAccountClient::base64URL(std::vector<std::uint8_t>(32, 9));
    identity.deviceID = "3f2b4c16-9d2e-4a71-8b0c-6f5e4d3c2b1a";
    identity.deviceFingerprint = DeviceAccountClient::deviceFingerprint(identity.publicJWK);
    identity.accountEmail = "owner@example.com";
    const SessionCredential session{SecretText(std::string(43, 's')),
                                    platform::SystemClock::shared().now() + 24h};
    // As the account client of the running build keeps them...
    AccountKeychainStore store(KeychainAccessGroup::current(),
                               std::shared_ptr<platform::Keychain>(&files, [](auto*) {}));
    store.save(identity.encoded().view(), "device-identity");
    store.save(session.encoded().view(), "device-session");
    store.save(platform::asBytes("{}"), "pending-link");
    // ...and in every other spelling one may be found in.
    std::vector<platform::KeychainItemKey> items;
    for (const std::optional<std::string>& group : {std::optional<std::string>(pinned),
                                                    std::optional<std::string>()}) {
        for (const char* account : {"device-identity", "device-session", "pending-link"}) {
            items.push_back({group, accountService, account});
        }
        items.push_back({group, kexService, kexAccount});
    }
    items.push_back({KeychainAccessGroup::brokerOnlyGroup(pinned), kexService, kexAccount});
    for (const auto& key : items) {
        (void)files.add(key, platform::asBytes("as it was"),
                        platform::KeychainAccess::afterFirstUnlock);
    }
    const auto onDisk = [&] {
        std::vector<std::string> values;
        for (const auto& key : items) {
            const auto read = files.read(key);
            values.push_back(read.value ? platform::toString(read.value->view()) : "(none)");
        }
        return values;
    };
    const auto before = onDisk();

    world.start();
    Owner owner;
    {
        auto keychain = std::make_shared<platform::Keychain>(world.endpoint().keychainConnector(),
                                                             owner.keyboard);
        for (const auto& key : items) {
            SCOPED_TRACE(key.accessGroup.value_or("(implicit)") + " " + key.service + " " +
                         key.account);
            const auto read = keychain->read(key);
            EXPECT_EQ(read.status, platform::KeychainStatus::authFailed);
            EXPECT_EQ(read.message, platform::KeychainEndpoint::refusedItemMessage);
            EXPECT_FALSE(read.value);
            EXPECT_EQ(keychain->attributes(key).status, platform::KeychainStatus::authFailed);
            EXPECT_EQ(keychain->update(key, platform::asBytes("forged")),
                      platform::KeychainStatus::authFailed);
            EXPECT_EQ(keychain->remove(key), platform::KeychainStatus::authFailed);
            EXPECT_EQ(keychain->add({key.accessGroup, key.service, key.account + "-new"},
                                    platform::asBytes("forged"),
                                    platform::KeychainAccess::afterFirstUnlock),
                      platform::KeychainStatus::authFailed);
        }
        // The client of this build reaches none of them either.
        AccountKeychainStore remote(KeychainAccessGroup::current(), keychain,
                                    nullptr, [](std::string_view) {});
        EXPECT_EQ(testing::optionalErrorOf<AccountClientError>(
                      [&] { remote.data("device-session"); }),
                  AccountClientError::accountStorageUnavailable());
    }
    EXPECT_EQ(onDisk(), before);
    for (const auto& key : items) {
        EXPECT_EQ(files.read({key.accessGroup, key.service, key.account + "-new"}).status,
                  platform::KeychainStatus::itemNotFound);
    }

    // The desktop reaches the account through the service's account call, answered from
    // the records only the service reads.
    XPCBrokerClient desktop(world.endpoint(), BrokerConnectionRole::desktop, owner.approve(), {},
                            owner.keyboard);
    desktop.negotiate();
    BrokeredDeviceAccount account("", [&](platform::ByteView request, bool mayAct) {
        return desktop.accountCall(request, mayAct);
    });
    EXPECT_TRUE(account.isLinked());
    EXPECT_EQ(account.linkedAccount(),
              (LinkedAccountSummary{"owner@example.com", "Studio", *identity.deviceFingerprint}));
    if (DeviceAccountClient::serviceOrigin().empty()) {
        // This build names no account service: what would reach one answers as
        // unavailable, and the owner is not asked for it.
        EXPECT_EQ(testing::optionalErrorOf<AccountClientError>([&] { account.startLink(); }),
                  AccountClientError::serviceUnavailable());
        EXPECT_EQ(testing::optionalErrorOf<APITokenError>([&] { account.listAPITokens(); }),
                  APITokenError(APITokenError::Case::serviceUnavailable));
        // The report of the connections the service read from the owner's metadata.
        EXPECT_EQ(testing::optionalErrorOf<AccountClientError>(
                      [&] { account.reportConnections({}); }),
                  AccountClientError::serviceUnavailable());
        EXPECT_TRUE(owner.keyboard->reasons().empty());
    }
    EXPECT_EQ(onDisk(), before);
}

TEST(BrokerServiceTest, AClientsKeychainStartsTheServiceWhenNoneAnswers) {
    ServiceWorld world;
    world.script["idleSeconds"] = 1;
    platform::Keychain keychain(world.endpoint(true).keychainConnector(),
                                std::make_shared<OwnerAtTheKeyboard>());
    EXPECT_FALSE(world.listening());
    EXPECT_TRUE(keychain.keyring()->hasPassphrase());
    EXPECT_TRUE(world.listening());
}

TEST(BrokerServiceTest, TheClientStartsTheServiceWhenNoneAnswers) {
    ServiceWorld world;
    world.script["idleSeconds"] = 1;
    Owner owner;
    std::optional<pid_t> started;
    {
        XPCBrokerClient client(world.endpoint(true), BrokerConnectionRole::desktop,
                               owner.approve());
        client.negotiate();
        started = client.servicePID();
        ASSERT_TRUE(started);
        EXPECT_TRUE(processRuns(*started));
        EXPECT_EQ(client.lockGrantSecrets(), 0);
    }
    // Detached in a session of its own, the service is no child of this process; it ends
    // by itself once idle.
    EXPECT_NE(::getsid(*started), ::getsid(0));
    EXPECT_TRUE(eventually([&] { return !processRuns(*started); }));
}

TEST(BrokerServiceTest, AClientStopsWaitingAtOnceWhenTheServiceItStartedGaveUp) {
    ServiceWorld world;
    // A runtime directory the service refuses: it says so and ends without listening.
    world.script["runtimeDirectoryOwner"] = ::geteuid() + 1;
    auto endpoint = world.endpoint(true);
    endpoint.startWait = std::chrono::seconds(60);
    Owner owner;
    XPCBrokerClient client(endpoint, BrokerConnectionRole::desktop, owner.approve());
    const auto asked = std::chrono::steady_clock::now();
    // The owner hears the service's own reason, not only that it is unavailable.
    const QuorvaneError error = errorOf([&] { client.negotiate(); });
    EXPECT_EQ(error.kind(), QuorvaneError::Kind::transport);
    EXPECT_EQ(error.errorDescription().rfind("The Quorvane broker service could not start. It "
                                             "said: the runtime directory is refused",
                                             0),
              0u)
        << error.errorDescription();
    // Not the minute it may wait for a service that starts, nor the negotiation's 10 s.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(8));
    EXPECT_FALSE(world.listening());
}

// The service's socket, for peers that speak to it by hand.
sockaddr_un serviceAddress(ServiceWorld& world) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (world.runtimeDirectory() / world.names().socket).string();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// A process of its own (forked) that opens `connections` connections to the service, sends
// `bytes` on each without ever reading, and holds them until the object goes. The child
// makes only system calls, so forking a process with threads is safe.
class PeerProcess {
  public:
    PeerProcess(const sockaddr_un& address, int connections, const std::string& bytes) {
        int ready[2];
        int release[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(release), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only its own pipes: another peer process's release pipe held open here
            // would keep that one waiting.
            for (int fd = 3; fd < 1024; ++fd) {
                if (fd != ready[1] && fd != release[0]) {
                    ::close(fd);
                }
            }
            for (int n = 0; n < connections; ++n) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address),
                                        sizeof address) != 0) {
                    ::_exit(1);
                }
                timeval limit{2, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
                // Whatever the service takes of it; it may stop reading or close.
                std::size_t done = 0;
                while (done < bytes.size()) {
                    const ssize_t sent =
                        ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                    if (sent <= 0) {
                        break;
                    }
                    done += static_cast<std::size_t>(sent);
                }
            }
            char byte = 1;
            [[maybe_unused]] const ssize_t said = ::write(ready[1], &byte, 1);
            [[maybe_unused]] const ssize_t released = ::read(release[0], &byte, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        ready_ = ready[0];
        release_ = release[1];
    }
    ~PeerProcess() {
        ::close(release_);
        ::close(ready_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // True once every connection is open and its bytes were offered.
    bool ready() {
        char byte = 0;
        return ::read(ready_, &byte, 1) == 1;
    }

  private:
    pid_t pid_ = -1;
    int ready_ = -1;
    int release_ = -1;
};

// Call frames as a client writes them, for a method the service does not know: each
// gets a short refusal record back at once.
std::string unknownCalls(int count) {
    std::string frames;
    for (int id = 1; id <= count; ++id) {
        const std::string header =
            nlohmann::json{{"kind", "call"}, {"id", id}, {"method", "noSuchVerb"}}.dump();
        const std::uint32_t length = static_cast<std::uint32_t>(header.size());
        const char prefix[8] = {char(length >> 24), char(length >> 16), char(length >> 8),
                                char(length),       char(0xFF),         char(0xFF),
                                char(0xFF),         char(0xFF)};
        frames.append(prefix, sizeof prefix);
        frames += header;
    }
    return frames;
}

TEST(BrokerServiceTest, StalledAndNonReadingPeersKeepNoNewClientWaiting) {
    ServiceWorld world;
    world.start();
    const sockaddr_un address = serviceAddress(world);
    // Six connections that call and call and never read a reply: more calls than the
    // service has workers, and far more replies than their sockets hold.
    PeerProcess deaf(address, 6, unknownCalls(3000));
    ASSERT_TRUE(deaf.ready());
    // Seventy connections that each sent three bytes of a frame and stopped, from ten
    // processes: more than the service holds at once, none over its process's cap.
    std::vector<std::unique_ptr<PeerProcess>> stalled;
    for (int n = 0; n < 10; ++n) {
        stalled.push_back(std::make_unique<PeerProcess>(address, 7, std::string(3, '\0')));
    }
    for (auto& process : stalled) {
        ASSERT_TRUE(process->ready());
    }
    std::this_thread::sleep_for(500ms);

    // A new client is answered at once; the margin is for a sanitized build on a machine
    // busy with a parallel test run (1.3 s has been seen there), well under the idle limit
    // a stalled peer would otherwise hold a worker for.
    Owner owner;
    XPCBrokerClient client(world.endpoint(), BrokerConnectionRole::desktop, owner.approve());
    const auto asked = std::chrono::steady_clock::now();
    client.negotiate();
    EXPECT_TRUE(client.listGrants().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
}

TEST(BrokerServiceTest, AProcessOverItsConnectionCapIsToldWhy) {
    ServiceWorld world;
    world.start();
    Owner owner;
    auto negotiated = [&] {
        auto client = std::make_unique<XPCBrokerClient>(world.endpoint(),
                                                        BrokerConnectionRole::desktop,
                                                        owner.approve());
        try {
            client->negotiate();
        } catch (const std::exception&) {
            client.reset();
        }
        return client;
    };
    // This process holds as many connections as one process may. (The connection that
    // found the service listening may still count for a moment, so each is tried again.)
    std::vector<std::unique_ptr<XPCBrokerClient>> held;
    while (held.size() < BrokerService::maximumConnectionsPerProcess) {
        std::unique_ptr<XPCBrokerClient> client;
        ASSERT_TRUE(eventually([&] { return (client = negotiated()) != nullptr; }));
        held.push_back(std::move(client));
    }
    {
        XPCBrokerClient client(world.endpoint(), BrokerConnectionRole::desktop, owner.approve());
        EXPECT_EQ(errorOf([&] { client.negotiate(); }),
                  QuorvaneError::transport(
                      std::string(platform::LocalIPCListener::processLimitSentence)));
    }
    // The clients it holds are served all along, and once one of them ends the process
    // may open another.
    EXPECT_TRUE(held.front()->listGrants().empty());
    held.pop_back();
    EXPECT_TRUE(eventually([&] { return negotiated() != nullptr; }));
}

}  // namespace broker_service_tests
}  // namespace quorvane::servicetest
