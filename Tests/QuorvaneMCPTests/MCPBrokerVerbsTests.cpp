/*
 * Drives the provisioning and resource-search tools through an in-process host and compares the
 * agent's JSON with what the broker holds or wrote. Each test prepares a world, takes a broker
 * from it, wraps that broker in a host, calls initialize and only then calls tools. The owner acts
 * in two ways: provisioning requests are settled by direct broker calls between two tool calls,
 * while a resource search is answered during the call by the world's answer callback. Small
 * helpers unwrap the reply into a structured result or a refusal text, so a test states which of
 * the two it expects.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/inventory/InventoryQueries.hpp"
#include "QuorvaneCore/inventory/ResourceInventory.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/provisioning/ProvisioningOutcome.hpp"
#include "QuorvaneCoreTests/broker/BrokerResourceFixtures.hpp"
#include "QuorvaneMCP/QuorvaneMCPServer.hpp"
#include "QuorvaneMCPTests/MCPTestHost.hpp"

// The agent's provisioning and inventory tools served by a real broker: its metadata
// document in a temporary directory, the owner's answers, the keychain and the
// provider's token minting scripted.
namespace quorvane {
namespace mcp_broker_verbs_tests {

using json = nlohmann::json;
using brokertest::CloudflareWorld;
using brokertest::fixedID;
using brokertest::OfferedTokenWorld;
using testing::InProcessMCPHost;

// The Cloudflare world with a kept token to offer, and the agent's provisioning call.
struct MCPProvisioningWorld : OfferedTokenWorld {
    // Without an ID the arguments open a new request; with one they ask how that earlier request
    // ended. The other four fields are the same both times, so a follow-up differs from the first
    // call by its ID alone.
    json provisionArguments(std::optional<UUID> provisioningID = std::nullopt) const {
        json arguments = {{"project_id", projectID.toString()},
                          {"environment_id", environmentID.toString()},
                          {"provider", "cloudflare"},
                          {"capability", "cloudflare.dns.edit"}};
        // The key is left out when there is no ID, so the tool never sees a null in its place.
        if (provisioningID) {
            arguments["provisioning_id"] = provisioningID->toString();
        }
        return arguments;
    }
};

// Returns a reference into the answer, so callers must keep the answer in a named variable for as
// long as they read the result. Passing the temporary from callTool directly would leave the
// reference dangling.
const json& structuredOf(const json& answer) {
    const json& result = answer.at("result");
    // This check does not stop the helper. If a refusal has no structuredContent, the at() below
    // throws and the test fails there, with the whole answer already printed.
    EXPECT_EQ(result.at("isError"), false) << answer.dump();
    return result.at("structuredContent");
}

// Returns a copy of the text, so unlike structuredOf it can be given the temporary that callTool
// returns.
std::string refusalOf(const json& answer) {
    const json& result = answer.at("result");
    EXPECT_EQ(result.at("isError"), true) << answer.dump();
    return result.at("content").at(0).at("text").get<std::string>();
}

// The agent's text items: the untrusted-data note, then the record as one JSON line,
// which holds what the structured copy holds but writes dates as text.
void expectNoteAndRecord(const json& answer, const json& record) {
    const json& content = answer.at("result").at("content");
    // The assertion leaves only this helper, not the calling test, but it keeps the two indexed
    // reads below in range.
    ASSERT_EQ(content.size(), 2u);
    EXPECT_EQ(content.at(0).at("text"), std::string(QuorvaneMCPServer::untrustedProviderDataNote));
    // The text is parsed before it is compared, so key order and spacing in the line do not
    // matter, only its values.
    EXPECT_EQ(json::parse(content.at(1).at("text").get<std::string>()), record);
}

TEST(MCPProvisioningThroughTheBroker, TheOwnersAnswerReachesTheAgentOnItsNextCall) {
    struct Case {
        std::string name;
        bool offerItem;
        // The status expected from the opening call; followed and nextStep belong to the second
        // call, made after the owner has answered.
        std::string asked;
        // The owner's answer at the desktop, given the open request.
        std::function<void(MCPProvisioningWorld&, QuorvaneBroker&, const UUID&)> answer;
        std::string followed;
        std::string nextStep;
    };
    const std::vector<Case> cases = {
        {"the owner selects a kept token", true, "resource_selection_required",
         [](MCPProvisioningWorld& world, QuorvaneBroker& broker, const UUID& id) {
             // The item is connected before the selection names it. The ID passed here is the same
             // one the test finds among the agent's choices.
             world.connectTheOfferedItem();
             broker.resolveProvisioningSelection(id, world.offeredItemID);
         },
         "bound", std::string(ProvisioningOutcome::boundNextStep)},
        {"the owner mints a scoped token", false, "creation_authorization_required",
         [](MCPProvisioningWorld&, QuorvaneBroker& broker, const UUID& id) {
             broker.resolveProvisioningCreation(
                 id, {CloudflareWorld::accountID, std::string(CloudflareWorld::zoneID)}, "DNS");
         },
         "bound", std::string(ProvisioningOutcome::boundNextStep)},
        {"the owner denies", false, "creation_authorization_required",
         [](MCPProvisioningWorld&, QuorvaneBroker& broker, const UUID& id) {
             broker.denyProvisioning(id);
         },
         "denied", std::string(ProvisioningOutcome::deniedNextStep)},
    };
    // Every case gets its own world, broker and host. A request or approval left over from an
    // earlier case would upset the counts checked below.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MCPProvisioningWorld world;
        // This decides the opening status: with a kept token on offer the broker asks for a
        // selection, without one it asks for authorization to create.
        if (c.offerItem) {
            world.offerAnItem();
        }
        std::shared_ptr<QuorvaneBroker> broker = world.broker();
        InProcessMCPHost host(broker);
        host.initialize();

        const json asked = host.callTool(1, "quorvane_provision", world.provisionArguments());
        const json& opened = structuredOf(asked);
        expectNoteAndRecord(asked, opened);
        EXPECT_EQ(opened.at("status"), c.asked);
        EXPECT_EQ(opened.at("projectID"), world.projectID.toString());
        // Fatal, because the ID is what ties the owner's answer and the agent's second call to
        // this request.
        ASSERT_TRUE(opened.contains("provisioningID"));
        const UUID id = *UUID::parse(opened.at("provisioningID").get<std::string>());
        if (c.offerItem) {
            ASSERT_EQ(opened.at("choices").size(), 1u);
            EXPECT_EQ(opened.at("choices").at(0).at("id"), world.offeredItemID.toString());
        }
        // The open request is the broker's own, in its document.
        ASSERT_EQ(broker->openProvisioningRequests().size(), 1u);
        // Has to be read before the owner's answer below, so that it speaks for the opening call
        // alone.
        EXPECT_TRUE(world.approvals.empty()) << "asking alone shows the owner nothing";

        // The answer goes straight to the broker and not through the host, so the agent can learn
        // of it only by calling again.
        c.answer(world, *broker, id);

        const json followed = host.callTool(2, "quorvane_provision", world.provisionArguments(id));
        const json& answered = structuredOf(followed);
        EXPECT_EQ(answered.at("status"), c.followed);
        EXPECT_EQ(answered.at("nextStep"), c.nextStep);
        // A settled request hands back no ID, so the agent has nothing left to follow up.
        EXPECT_FALSE(answered.contains("provisioningID"));
        // Read from the store and not from the broker, which shows that the binding was written to
        // the document. The binding pointer below points into this local copy, so the copy must
        // outlive it.
        const QuorvaneMetadata document = world.store->load();
        if (c.followed == "bound") {
            ASSERT_TRUE(answered.contains("bindingID"));
            const Binding* binding = firstWithID(
                document.bindings, *UUID::parse(answered.at("bindingID").get<std::string>()));
            ASSERT_NE(binding, nullptr);
            EXPECT_EQ(binding->environmentID, world.environmentID);
            EXPECT_EQ(answered.at("operations"), json::array({"cloudflare.verify_token"}));
        } else {
            // A denial must not name a binding. For example, the third case ends with status
            // denied and the denied next step, and no bindingID key at all.
            EXPECT_FALSE(answered.contains("bindingID"));
        }
        // Neither the managing token nor a minted one ever reaches the agent.
        for (const json* answer : {&asked, &followed}) {
            // The whole reply is searched, so a token would be found in the text items as well as
            // in the structured copy.
            const std::string text = answer->dump();
            EXPECT_EQ(text.find(CloudflareWorld::managingToken), std::string::npos);
            EXPECT_EQ(text.find(brokertest::ScriptedTokenCreator::tokenValue), std::string::npos);
        }
    }
}

TEST(MCPProvisioningThroughTheBroker, UnknownProvidersAndIdentifiersAreAnsweredNotRefused) {
    MCPProvisioningWorld world;
    std::shared_ptr<QuorvaneBroker> broker = world.broker();
    InProcessMCPHost host(broker);
    host.initialize();

    // Only the provider differs from a valid request, so the status below can be put down to that
    // one field.
    json acme = world.provisionArguments();
    acme["provider"] = "acme";
    const json acmeAnswer = host.callTool(1, "quorvane_provision", acme);
    const json& unsupported = structuredOf(acmeAnswer);
    EXPECT_EQ(unsupported.at("status"), "provider_unsupported");
    EXPECT_EQ(unsupported.at("supported"), json::array({"cloudflare"}));

    // The ID is well formed but belongs to no request opened in this world. It is reported as
    // expired, and the next step carries the wording for an unknown ID.
    const json unknownAnswer =
        host.callTool(2, "quorvane_provision", world.provisionArguments(fixedID(99)));
    const json& unknown = structuredOf(unknownAnswer);
    EXPECT_EQ(unknown.at("status"), "expired");
    EXPECT_EQ(unknown.at("nextStep"),
              std::string(ProvisioningOutcome::unknownProvisioningNextStep));
    // Checked after both calls: neither the unsupported provider nor the unknown ID opened a
    // request.
    EXPECT_TRUE(broker->openProvisioningRequests().empty());
}

// --- The cached inventory ------------------------------------------------------------

// The world's broker with the cached inventory's own rules, as every composition gives
// its brokers, and two cached DNS records of the bound zone.
struct MCPInventoryWorld : MCPProvisioningWorld {
    // The compose callback keeps a pointer to this world, so the world must stay where it was
    // built. Set it, and the cached rows, before asking the world for a broker.
    MCPInventoryWorld() {
        compose = [this](QuorvaneBroker::Collaborators& parts) {
            parts.resourceExecutor = resources;
            parts.resourceCreator = creator;
            parts.inventory = ResourceInventoryQueries::shared();
        };
        changeWorld([&](QuorvaneMetadata& document) {
            const ResourceParent zone{ResourceParent::Kind::zone, CloudflareWorld::zoneID,
                                      "example.com"};
            for (const char* name : {"www.example.com", "api.example.com"}) {
                // Each row is fetched 30 seconds before the fixed time and lapses 3570 seconds
                // after it, a window of one hour. The fixed time falls inside it, so the search
                // reports isStale as false.
                document.resources.push_back(*ResourceRecord::make(
                    cloudflareConnectionID, Provider::cloudflare, ResourceKind::dnsRecord, name,
                    std::string(name) == "www.example.com" ? CloudflareWorld::recordID
                                                           : "1a1b2c3d4e5f60718293a4b5c6d7e8f9",
                    zone, std::nullopt, {{"type", "A"}}, brokertest::fixedTime(-30),
                    brokertest::fixedTime(3570)));
            }
            ResourceInventory::normalize(document);
        });
    }
};

TEST(MCPResourcesThroughTheBroker, TheOwnerConsentsBeforeTheCachedPageIsDisclosed) {
    MCPInventoryWorld world;
    std::shared_ptr<QuorvaneBroker> broker = world.broker();
    InProcessMCPHost host(broker);
    host.initialize();

    const json arguments = {
        {"query", "  WWW "}, {"provider", "cloudflare"}, {"kind", "dns_record"}};
    // The callback is swapped between calls on the same broker, so the refusal and the later
    // disclosure differ only in the owner's answer.
    world.answer = [](const ApprovalDetails&) { return false; };
    EXPECT_EQ(refusalOf(host.callTool(1, "quorvane_resources", arguments)),
              "Quorvane refused the request: The action was not approved.");

    world.answer = [](const ApprovalDetails&) { return true; };
    const json answer = host.callTool(2, "quorvane_resources", arguments);
    const json& page = structuredOf(answer);
    ASSERT_EQ(page.at("rows").size(), 1u);
    const json& row = page.at("rows").at(0);
    EXPECT_EQ(row.at("name"), "www.example.com");
    EXPECT_EQ(row.at("parent"), "Zone example.com");
    EXPECT_EQ(row.at("attributes"), json({{"type", "A"}}));
    EXPECT_EQ(row.at("boundEnvironmentIDs"), json::array({world.environmentID.toString()}))
        << "the zone binding names its records";
    EXPECT_EQ(row.at("bindable"), false);
    EXPECT_EQ(row.at("isStale"), false);
    // Seconds since 2001-01-01 for hosts that decode native dates; text in the JSON line.
    EXPECT_EQ(row.at("fetchedAt"), 810734370.0);
    // The page is a reference into a const answer, so a copy is changed. Only the date differs:
    // 9383 days of 86400 seconds plus 43170 seconds gives 810734370, which is 11:59:30 on
    // 2026-09-10.
    json written = page;
    written["rows"][0]["fetchedAt"] = "2026-09-10T11:59:30Z";
    expectNoteAndRecord(answer, written);
    // One row matches the query, while the connection's recordCount below is 2 because it also
    // counts the api record that the query leaves out.
    EXPECT_EQ(page.at("totalMatching"), 1);
    ASSERT_EQ(page.at("connections").size(), 1u);
    EXPECT_EQ(page.at("connections").at(0).at("recordCount"), 2);
    // True even though the row is not stale: the rows were put straight into the document, so no
    // refresh of the provider is on record.
    EXPECT_EQ(page.at("refreshNeeded"), true);
    EXPECT_EQ(page.at("message"),
              "1 cached resource matching matching \"WWW\", on Cloudflare, of kind dns record. "
              "Cloudflare has never been refreshed, so resources there are not listed here yet. "
              "Refreshing is a human action: ask the owner to open Services in Quorvane and "
              "refresh the provider's resources. Values are never cached and never returned "
              "here.");

    // The declined request counts too, so index 1 is the approved one.
    ASSERT_EQ(world.approvals.size(), 2u);
    EXPECT_EQ(world.approvals[1].operation, "inventory.search");
    // The owner's sheet states the filter and how many rows match, so consent is given knowing the
    // extent of what will be disclosed.
    EXPECT_NE(world.approvals[1].reason.find(
                  "matching \"WWW\", on Cloudflare, of kind dns record. 1 resource matches"),
              std::string::npos)
        << world.approvals[1].reason;
    // One entry per search, in call order: the declined one first, then the one that ran.
    const auto trail = brokertest::auditTrail(world, "inventory.search");
    ASSERT_EQ(trail.size(), 2u);
    EXPECT_EQ(trail[0].first, AuditDecision::denied);
    EXPECT_EQ(trail[1].first, AuditDecision::executed);

    // A search the server refuses never reaches the owner.
    EXPECT_EQ(refusalOf(host.callTool(3, "quorvane_resources", json{{"limit", 0}})),
              "Quorvane refused the request: A resource search returns at least one row.");
    EXPECT_EQ(world.approvals.size(), 2u);
}

TEST(MCPProvisioningThroughTheBroker, ACreationRequestOffersTheCachedObjectsThatMatch) {
    MCPInventoryWorld world;
    world.changeWorld([&](QuorvaneMetadata& document) {
        // This row was fetched 7200 seconds before the fixed time and lapsed 3600 seconds before
        // it, so it is stale, unlike the two DNS rows.
        document.resources.push_back(*ResourceRecord::make(
            world.cloudflareConnectionID, Provider::cloudflare, ResourceKind::workerScript,
            "api-edge", "api-edge",
            ResourceParent{ResourceParent::Kind::account, CloudflareWorld::accountID, "Main"},
            std::nullopt, {}, brokertest::fixedTime(-7200), brokertest::fixedTime(-3600)));
        ResourceInventory::normalize(document);
    });
    std::shared_ptr<QuorvaneBroker> broker = world.broker();
    InProcessMCPHost host(broker);
    host.initialize();

    json arguments = world.provisionArguments();
    // The capability steers the match: a Workers request picks the worker script from three cached
    // rows, although api.example.com also begins with "api".
    arguments["capability"] = "cloudflare.workers.deploy";
    const json answer = host.callTool(1, "quorvane_provision", arguments);
    const json& outcome = structuredOf(answer);
    // A match does not change the status. The request still waits for authorization to create, and
    // the existing object is offered beside it as advice.
    EXPECT_EQ(outcome.at("status"), "creation_authorization_required");
    ASSERT_EQ(outcome.at("inventoryMatches").size(), 1u) << "DNS records are never offered";
    const json& match = outcome.at("inventoryMatches").at(0);
    EXPECT_EQ(match.at("name"), "api-edge");
    EXPECT_EQ(match.at("kind"), "worker_script");
    EXPECT_EQ(match.at("parent"), "Account Main");
    // Staleness does not hide a match; it adds the warning at the end of the detail text.
    EXPECT_EQ(match.at("isStale"), true);
    EXPECT_EQ(match.at("detail"),
              "An existing Cloudflare worker script named api-edge matches. Bind it instead of "
              "creating a new one: the owner approves that in Quorvane. This row is stale; ask "
              "the owner to refresh Cloudflare resources before relying on it.");
    // Only this fragment of the next step is fixed. The dash is written as an escape and must
    // compile to UTF-8, the encoding of the JSON text, for the search to find it.
    EXPECT_NE(
        outcome.at("nextStep")
            .get<std::string>()
            .find("1 cached Cloudflare resource already matches this request \u2014 api-edge"),
        std::string::npos)
        << outcome.at("nextStep");
}

}  // namespace mcp_broker_verbs_tests
}  // namespace quorvane
