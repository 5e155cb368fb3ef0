/*
 * Writes a WrittenConnection to JSON and reads it back strictly. toJSON() and fromJSON() share the
 * two word tables below with the rawValue() functions, so a flow or source is spelled the same
 * everywhere here. Reading fails on an unknown word or a missing required key.
 */
#include "QuorvaneCore/broker/WrittenConnection.hpp"

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/RecordJSON.hpp"

namespace quorvane {

namespace {

// The words are matched to the enumerators by position: connect, replaceCredential, reconnect. An
// enumerator added in the middle needs its word at the same place, or the words after it would
// name the wrong flow.
const recordjson::EnumTexts<WrittenConnection::Flow, 3> flows{
    {"connect", "replaceCredential", "reconnect"}};
const recordjson::EnumTexts<WrittenConnection::Source, 3> sources{
    {"entered", "keyFile", "chosenItem"}};

}  // namespace

std::string_view rawValue(WrittenConnection::Flow flow) noexcept {
    return flows.text(flow);
}

std::string_view rawValue(WrittenConnection::Source source) noexcept {
    return sources.text(source);
}

nlohmann::json WrittenConnection::toJSON() const {
    nlohmann::json bindings = nlohmann::json::array();
    for (const UUID& id : bindingIDs) {
        bindings.push_back(recordjson::uuidJSON(id));
    }
    nlohmann::json object = {{"flow", flows.text(flow)},
                             {"source", sources.text(source)},
                             {"provider", provider},
                             {"connectionID", recordjson::uuidJSON(connectionID)},
                             {"connectionLabel", connectionLabel},
                             {"vaultItemID", recordjson::uuidJSON(vaultItemID)},
                             {"vaultItemLabel", vaultItemLabel},
                             {"keychainAccount", keychainAccount},
                             {"bindingIDs", std::move(bindings)}};
    recordjson::putOptionalUUID(object, "credentialVersion", credentialVersion);
    // An empty action is left out, and a missing key reads back as the empty string, so a record
    // without an action survives the round trip unchanged.
    if (!action.empty()) {
        object["action"] = action;
    }
    return object;
}

WrittenConnection WrittenConnection::fromJSON(const nlohmann::json& object) {
    recordjson::ObjectFields fields(object, "A connection a flow wrote");
    WrittenConnection written;
    written.flow = flows.read(fields.require("flow"), "flow");
    written.source = sources.read(fields.require("source"), "source");
    written.provider = fields.text("provider");
    written.connectionID = fields.uuid("connectionID");
    written.connectionLabel = fields.text("connectionLabel");
    written.vaultItemID = fields.uuid("vaultItemID");
    written.vaultItemLabel = fields.text("vaultItemLabel");
    written.keychainAccount = fields.text("keychainAccount");
    written.credentialVersion = fields.optionalUUID("credentialVersion");
    const nlohmann::json& bindings = fields.require("bindingIDs");
    // The size is checked before any id is parsed: 4096 bindings pass, 4097 are refused. A value
    // that is no list skips this check and is left to readStrictList.
    if (bindings.is_array() && bindings.size() > mostBindings) {
        recordjson::fail("A connection a flow wrote names more bindings than Quorvane keeps.");
    }
    written.bindingIDs = recordjson::readStrictList<UUID>(
        &bindings, "bindingIDs", [](const nlohmann::json& id) { return recordjson::readUUID(id, "bindingIDs"); });
    written.action = fields.optionalText("action").value_or(std::string());
    return written;
}

}  // namespace quorvane
