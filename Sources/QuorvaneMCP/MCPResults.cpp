/*
 * Turns the records behind the tools into tools/call results, builds refusals, and cuts a status
 * down to one project or environment. A result overload takes the record's JSON once, replaces any
 * dates in a structured copy, and hands both to toolResult, which adds the optional note. The text
 * item keeps what toJSON wrote, so the two forms differ only in those dates. A refusal takes a
 * shorter path: one text item, isError set and no structured copy. Nothing here keeps state
 * between calls.
 */
#include <set>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/agents/AgentPairing.hpp"
#include "QuorvaneCore/broker/StatusReport.hpp"
#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/metadata/ActionRecords.hpp"
#include "QuorvaneCore/provisioning/ProvisioningOutcome.hpp"
#include "QuorvaneCore/inventory/ResourceInventoryQuery.hpp"
#include "QuorvaneMCP/QuorvaneMCPServer.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/JSON.hpp"

// What an agent reads back from a tool call. The text item is the record's JSON as the
// system writes its documents (sorted members, one line, whole-second UTC dates); the
// structured copy holds the same members, with every date as a number of seconds since
// 2001-01-01T00:00:00Z that keeps its fraction, as hosts that decode it into native dates
// expect.
namespace quorvane {

namespace {

using json = nlohmann::json;

// Seconds from the Unix epoch to 2001-01-01T00:00:00Z.
constexpr double referenceDateOffset = 978307200.0;

// A date one minute after the reference, 978307260 in Unix time, becomes 60.0; a date before 2001
// comes out negative.
json referenceSeconds(Date date) {
    return platform::secondsSince1970(date) - referenceDateOffset;
}

// An absent date writes nothing, so the member stays as toJSON left it instead of becoming a zero
// that would read as the start of 2001.
void putReferenceDate(json& object, const char* key, const std::optional<Date>& date) {
    if (date) {
        object[key] = referenceSeconds(*date);
    }
}

json textItem(std::string text) {
    return {{"type", "text"}, {"text", std::move(text)}};
}

json toolResult(const json& record, json structured, std::optional<std::string_view> note) {
    json content = json::array();
    // The note goes ahead of the record, so the record's JSON is the last item with or without a
    // note.
    if (note) {
        content.push_back(textItem(std::string(*note)));
    }
    content.push_back(textItem(platform::jsonExactCompact(record)));
    return {{"content", std::move(content)},
            {"structuredContent", std::move(structured)},
            {"isError", false}};
}

template <typename Rows, typename Row>
bool contains(const Rows& rows, const Row& row) {
    return rows.find(row) != rows.end();
}

}  // namespace

json QuorvaneMCPServer::result(const QuorvaneStatus& record, std::optional<std::string_view> note) {
    const json text = record.toJSON();
    json structured = text;
    // Row i of the record is paired with element i of the JSON, so toJSON must write one element
    // per deployment in the same order. The non-const operator[] would grow a shorter array with
    // nulls instead of failing.
    for (std::size_t i = 0; i < record.deployments.size(); ++i) {
        const DeploymentStatus& row = record.deployments[i];
        json& written = structured["deployments"][i];
        written["deliveredAt"] = referenceSeconds(row.deliveredAt);
        putReferenceDate(written, "lastVerifiedAt", row.lastVerifiedAt);
        putReferenceDate(written, "expiresAt", row.expiresAt);
    }
    return toolResult(text, std::move(structured), note);
}

json QuorvaneMCPServer::result(const ActionResult& record, std::optional<std::string_view> note) {
    // No date is replaced here, so both forms are equal. A date member added to this record would
    // reach the structured copy as toJSON writes it unless it is replaced too.
    const json text = record.toJSON();
    return toolResult(text, text, note);
}

json QuorvaneMCPServer::result(const ProvisioningOutcome& record,
                               std::optional<std::string_view> note) {
    const json text = record.toJSON();
    return toolResult(text, text, note);
}

json QuorvaneMCPServer::result(const CredentialDeliveryOutcome& record,
                               std::optional<std::string_view> note) {
    const json text = record.toJSON();
    json structured = text;
    structured["deliveredAt"] = referenceSeconds(record.deliveredAt);
    return toolResult(text, std::move(structured), note);
}

json QuorvaneMCPServer::result(const InventoryPage& record, std::optional<std::string_view> note) {
    const json text = record.toJSON();
    json structured = text;
    // The three lists below are patched by index, under the same ordering rule as the deployments
    // of a status.
    for (std::size_t i = 0; i < record.rows.size(); ++i) {
        structured["rows"][i]["fetchedAt"] = referenceSeconds(record.rows[i].fetchedAt);
    }
    for (std::size_t i = 0; i < record.connections.size(); ++i) {
        putReferenceDate(structured["connections"][i], "lastRefreshedAt",
                         record.connections[i].lastRefreshedAt);
    }
    for (std::size_t i = 0; i < record.provisioned.size(); ++i) {
        structured["provisioned"][i]["createdAt"] =
            referenceSeconds(record.provisioned[i].createdAt);
    }
    return toolResult(text, std::move(structured), note);
}

json QuorvaneMCPServer::result(const AgentPairingOutcome& record,
                               std::optional<std::string_view> note) {
    const json text = record.toJSON();
    json structured = text;
    putReferenceDate(structured, "expiresAt", record.expiresAt);
    return toolResult(text, std::move(structured), note);
}

json QuorvaneMCPServer::refusal(std::string_view sentence) {
    std::string text(refusalPrefix);
    text += sentence;
    // The explicit json::array keeps the single item inside a list, the shape content also has in
    // toolResult.
    return {{"content", json::array({textItem(std::move(text))})}, {"isError", true}};
}

// Environments are filtered first, because the rows kept there decide which projects, bindings and
// deployments follow. With only an environment given, its project is learnt from the matching row.
// Given project A and an environment that belongs to project B, the answer holds A's project row
// and no environments, bindings or deployments.
QuorvaneStatus QuorvaneMCPServer::narrowed(const QuorvaneStatus& status,
                                           const std::optional<UUID>& projectID,
                                           const std::optional<UUID>& environmentID) {
    if (!projectID && !environmentID) {
        return status;
    }
    QuorvaneStatus kept;
    // Starts from an empty status, so a member added to QuorvaneStatus is missing from narrowed
    // answers until it is copied here.
    kept.message = status.message;
    std::set<UUID> projects;
    std::set<UUID> environments;
    for (const EnvironmentStatus& row : status.environments) {
        if ((!projectID || row.projectID == *projectID) &&
            (!environmentID || row.id == *environmentID)) {
            kept.environments.push_back(row);
            environments.insert(row.id);
            if (!projectID) {
                projects.insert(row.projectID);
            }
        }
    }
    if (projectID) {
        projects.insert(*projectID);
    }
    for (const ProjectStatus& row : status.projects) {
        if (contains(projects, row.id)) {
            kept.projects.push_back(row);
        }
    }
    for (const BindingStatus& row : status.bindings) {
        // Both ids must have been kept: a binding whose environment has no row in
        // status.environments is dropped, even when its project matches.
        if (contains(projects, row.projectID) && contains(environments, row.environmentID)) {
            kept.bindings.push_back(row);
        }
    }
    for (const DeploymentStatus& row : status.deployments) {
        if (contains(projects, row.projectID) && contains(environments, row.environmentID)) {
            kept.deployments.push_back(row);
        }
    }
    return kept;
}

}  // namespace quorvane
