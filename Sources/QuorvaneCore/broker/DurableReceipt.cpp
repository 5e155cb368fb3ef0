#include "QuorvaneCore/broker/DurableReceipt.hpp"

#include <unistd.h>

#include <exception>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/foundation/RecordQuickJSON.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/QuickJSON.hpp"
#include "QuorvanePlatform/ProcessInfo.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;
using namespace recordjson;

json writerJSON(const ReceiptWriter& writer) {
    return {{"processID", writer.processID},
            {"startTimeMicroseconds", writer.startTimeMicroseconds}};
}

std::optional<ReceiptWriter> readWriter(const json* value) {
    if (value == nullptr || !value->is_object()) {
        return std::nullopt;
    }
    try {
        ReceiptWriter writer;
        writer.processID = readInteger(require(*value, "processID"), "processID");
        writer.startTimeMicroseconds =
            readInteger(require(*value, "startTimeMicroseconds"), "startTimeMicroseconds");
        return writer;
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

std::optional<ReceiptWriter> readWriter(const std::optional<platform::QuickJSONValue>& value) {
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    const json whole = value->json();
    return readWriter(&whole);
}

AuditDecision decisionOf(const json& value) {
    return value.get<AuditDecision>();
}

AuditDecision decisionOf(const platform::QuickJSONValue& value) {
    // Read as the nlohmann form reads it, so both refuse the same lines.
    return decisionOf(value.json());
}

std::optional<std::int64_t> optionalIntegerOf(const ObjectFields& fields, std::string_view key) {
    return fields.optionalInteger(key);
}

std::optional<std::int64_t> optionalIntegerOf(const QuickObjectFields& fields,
                                              std::string_view key) {
    const auto value = fields.find(key);
    return value ? std::optional(readInteger(value->json(), key)) : std::nullopt;
}

// The fields of one line, read alike from either form of its object.
template <class Fields>
DurableReceipt receiptFrom(const Fields& fields) {
    DurableReceipt receipt;
    receipt.eventID = fields.uuid("eventID");
    receipt.correlationID = fields.uuid("correlationID");
    receipt.at = fields.date("at");
    receipt.projectID = fields.optionalUUID("projectID");
    receipt.environmentID = fields.optionalUUID("environmentID");
    receipt.bindingID = fields.optionalUUID("bindingID");
    receipt.vaultItemID = fields.optionalUUID("vaultItemID");
    receipt.operation = fields.text("operation");
    receipt.requestDigest = fields.text("requestDigest");
    receipt.decision = decisionOf(fields.require("decision"));
    receipt.result = fields.text("result");
    receipt.grantID = fields.optionalUUID("grantID");
    receipt.resourceID = fields.optionalText("resourceID");
    receipt.effect = fields.optionalText("effect");
    receipt.decidingDeviceID = fields.optionalText("decidingDeviceID");
    receipt.decidingDeviceName = fields.optionalText("decidingDeviceName");
    receipt.vaultID = fields.optionalUUID("vaultID");
    receipt.recordWireID = fields.optionalText("recordWireID");
    receipt.recordRevision = optionalIntegerOf(fields, "recordRevision");
    receipt.writer = readWriter(fields.find("writer"));
    return receipt;
}

}  // namespace

std::optional<ReceiptWriter> ReceiptWriter::current() {
    // Read afresh each time: a forked child must name itself, not its parent, and the
    // read costs little beside the fsync of the append it goes with.
    const pid_t self = ::getpid();
    const auto snapshot = platform::readProcess(self);
    if (!snapshot) {
        return std::nullopt;
    }
    return ReceiptWriter{self, snapshot->startTimeMicroseconds};
}

std::string DurableReceipt::encodedLine() const {
    json object = {{"eventID", uuidJSON(eventID)},
                   {"correlationID", uuidJSON(correlationID)},
                   {"at", dateJSON(at)},
                   {"operation", operation},
                   {"requestDigest", requestDigest},
                   {"decision", rawValue(decision)},
                   {"result", result}};
    putOptionalUUID(object, "projectID", projectID);
    putOptionalUUID(object, "environmentID", environmentID);
    putOptionalUUID(object, "bindingID", bindingID);
    putOptionalUUID(object, "vaultItemID", vaultItemID);
    putOptionalUUID(object, "grantID", grantID);
    putOptionalText(object, "resourceID", resourceID);
    putOptionalText(object, "effect", effect);
    putOptionalText(object, "decidingDeviceID", decidingDeviceID);
    putOptionalText(object, "decidingDeviceName", decidingDeviceName);
    putOptionalUUID(object, "vaultID", vaultID);
    putOptionalText(object, "recordWireID", recordWireID);
    if (recordRevision) {
        object["recordRevision"] = *recordRevision;
    }
    if (writer) {
        object["writer"] = writerJSON(*writer);
    }
    // The object keeps its keys sorted; compact, with "/" and non-ASCII text as is.
    return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<DurableReceipt> DurableReceipt::decodeLine(std::string_view line) noexcept {
    try {
        auto parsed = platform::parseJSONQuickly(line);
        if (!parsed || !parsed->is_object()) {
            return std::nullopt;
        }
        return receiptFrom(ObjectFields(*parsed, "A durable receipt"));
    } catch (const std::exception&) {
        // A line that does not read is counted by the scan, never fatal to it.
        return std::nullopt;
    }
}

std::optional<DurableReceipt> DurableReceipt::decodeLine(std::string_view line,
                                                         platform::QuickJSONReader& reader,
                                                         bool followedByRoom) noexcept {
    try {
        const std::optional<platform::QuickJSONValue> read = reader.read(line, followedByRoom);
        if (!read) {
            // Refused by the quick reader, or a text it might read otherwise: the whole
            // reader settles it.
            return decodeLine(line);
        }
        if (!read->is_object()) {
            return std::nullopt;
        }
        return receiptFrom(QuickObjectFields(*read, "A durable receipt"));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace quorvane
