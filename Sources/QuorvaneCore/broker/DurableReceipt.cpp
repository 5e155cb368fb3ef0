#include "QuorvaneCore/broker/DurableReceipt.hpp"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string_view>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/foundation/RecordQuickJSON.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/QuickJSON.hpp"
#include "QuorvanePlatform/ProcessInfo.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;
using namespace recordjson;

// The keys a receipt's line holds, by what their values must be.
enum class ReceiptKey : std::uint8_t {
    uuid,
    requiredUUID,
    date,
    text,
    requiredText,
    decision,
    integer,
    // Read when it can be; one that cannot costs the receipt nothing.
    writer
};

struct ReceiptKeyRule {
    std::string_view key;
    ReceiptKey kind;
};

// The keys of a line as encodedLine writes them, in the order it writes them (ascending
// bytes), the writer last.
constexpr std::array<ReceiptKeyRule, 20> receiptKeys = {{
    {"at", ReceiptKey::date},
    {"bindingID", ReceiptKey::uuid},
    {"correlationID", ReceiptKey::requiredUUID},
    {"decidingDeviceID", ReceiptKey::text},
    {"decidingDeviceName", ReceiptKey::text},
    {"decision", ReceiptKey::decision},
    {"effect", ReceiptKey::text},
    {"environmentID", ReceiptKey::uuid},
    {"eventID", ReceiptKey::requiredUUID},
    {"grantID", ReceiptKey::uuid},
    {"operation", ReceiptKey::requiredText},
    {"projectID", ReceiptKey::uuid},
    {"recordRevision", ReceiptKey::integer},
    {"recordWireID", ReceiptKey::text},
    {"requestDigest", ReceiptKey::requiredText},
    {"resourceID", ReceiptKey::text},
    {"result", ReceiptKey::requiredText},
    {"vaultID", ReceiptKey::uuid},
    {"vaultItemID", ReceiptKey::uuid},
    {"writer", ReceiptKey::writer},
}};

// The names of a receipt's keys, for the whole reader to keep.
constexpr std::array<std::string_view, receiptKeys.size()> receiptKeyNames = [] {
    std::array<std::string_view, receiptKeys.size()> names{};
    for (std::size_t at = 0; at < receiptKeys.size(); ++at) {
        names[at] = receiptKeys[at].key;
    }
    return names;
}();

// A receipt's values, and its writer's where they are read: what a reading of a line keeps of
// it, whatever else the line holds.
constexpr std::size_t receiptDepth = 1;
constexpr std::string_view writerKey = "writer";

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

// A receipt reads only texts and numbers of its values: a value as the nlohmann form holds
// it when it is one of those, and an empty array or object of its kind otherwise, which
// every reading here refuses as it refuses the whole one, without building what it holds.
json scalarJSON(const platform::QuickJSONValue& value) {
    if (value.is_array()) {
        return json::array();
    }
    if (value.is_object()) {
        return json::object();
    }
    return value.json();
}

std::optional<ReceiptWriter> readWriter(const std::optional<platform::QuickJSONValue>& value) {
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    // Only its two numbers are read, each its last one as the nlohmann form keeps it.
    json whole = json::object();
    for (const std::string_view key : {"processID", "startTimeMicroseconds"}) {
        if (const auto member = value->member(key)) {
            whole[std::string(key)] = scalarJSON(*member);
        }
    }
    return readWriter(&whole);
}

AuditDecision decisionOf(const json& value) {
    return value.get<AuditDecision>();
}

AuditDecision decisionOf(const platform::QuickJSONValue& value) {
    // Read as the nlohmann form reads it, so both refuse the same lines.
    return decisionOf(scalarJSON(value));
}

std::optional<std::int64_t> optionalIntegerOf(const ObjectFields& fields, std::string_view key) {
    return fields.optionalInteger(key);
}

std::optional<std::int64_t> optionalIntegerOf(const QuickObjectFields& fields,
                                              std::string_view key) {
    const auto value = fields.find(key);
    return value ? std::optional(readInteger(scalarJSON(*value), key)) : std::nullopt;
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

namespace {

// The receipt of a line `parse` read; absent when it reads as none.
template <class Parse>
std::optional<DurableReceipt> receiptParsedBy(std::string_view line, Parse&& parse) noexcept {
    try {
        auto parsed = parse(line);
        if (!parsed || !parsed->is_object()) {
            return std::nullopt;
        }
        return receiptFrom(ObjectFields(*parsed, "A durable receipt"));
    } catch (const std::exception&) {
        // A line that does not read is counted by the scan, never fatal to it.
        return std::nullopt;
    }
}

// A line the quick reader refused, or might read otherwise, read by the whole reader alone
// (simdjson would refuse it again), keeping only what a receipt reads of it: a line of a
// megabyte costs no tree of it.
std::optional<DurableReceipt> wholly(std::string_view line) noexcept {
    return receiptParsedBy(line, [](std::string_view text) {
        return platform::parseJSONKeeping(text, receiptKeyNames, writerKey);
    });
}

}  // namespace

std::optional<DurableReceipt> DurableReceipt::decodeLine(std::string_view line) noexcept {
    return receiptParsedBy(line,
                           [](std::string_view text) { return platform::parseJSONQuickly(text); });
}

bool WholeReadingBudget::take(std::size_t bytes) noexcept {
    if (bytes > left_) {
        ++refused_;
        return false;
    }
    left_ -= bytes;
    return true;
}

std::optional<DurableReceipt> DurableReceipt::decodeLine(std::string_view line,
                                                         platform::QuickJSONReader& reader,
                                                         bool followedByRoom,
                                                         WholeReadingBudget* budget) noexcept {
    try {
        const std::optional<platform::QuickJSONValue> read =
            reader.read(line, followedByRoom, receiptDepth, writerKey);
        if (!read) {
            // Refused by the quick reader, or a text it might read otherwise: the whole
            // reader settles it, while the scan's budget lasts.
            if (budget != nullptr && !budget->take(line.size())) {
                return std::nullopt;
            }
            return wholly(line);
        }
        if (!read->is_object()) {
            return std::nullopt;
        }
        return receiptFrom(QuickObjectFields(*read, "A durable receipt"));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

// Whether `value` (the last of its key in the line; absent when the key is not there) is
// what receiptFrom takes for that key.
bool acceptable(const ReceiptKeyRule& rule, const std::optional<platform::QuickJSONValue>& value,
                DurableReceiptSummary& summary) {
    const bool required = rule.kind == ReceiptKey::requiredUUID || rule.kind == ReceiptKey::date ||
                          rule.kind == ReceiptKey::requiredText ||
                          rule.kind == ReceiptKey::decision;
    // A missing key, or one holding null, is absent: refused where it is required.
    if (!value || value->is_null()) {
        return !required;
    }
    switch (rule.kind) {
        case ReceiptKey::uuid:
        case ReceiptKey::requiredUUID: {
            const auto id = value->is_string() ? UUID::parse(value->text()) : std::nullopt;
            if (id && rule.key == "correlationID") {
                summary.correlationID = *id;
            }
            return id.has_value();
        }
        case ReceiptKey::date:
            return value->is_string() && platform::parseISO8601(value->text()).has_value();
        case ReceiptKey::text:
        case ReceiptKey::requiredText:
            return value->is_string();
        case ReceiptKey::decision: {
            const auto decision =
                value->is_string() ? auditDecisionFromRawValue(value->text()) : std::nullopt;
            if (decision) {
                summary.decision = *decision;
            }
            return decision.has_value();
        }
        case ReceiptKey::integer:
            readInteger(scalarJSON(*value), rule.key);
            return true;
        case ReceiptKey::writer:
            return true;
    }
    return false;
}

// The bytes from `at` up to the next quote, which `at` is left on, when they are printable
// ASCII without a backslash; absent otherwise. The scan of a whole log goes through each of
// its bytes here once.
std::optional<std::string_view> plainText(const char*& at, const char* end) {
    const void* quote = std::memchr(at, '"', static_cast<std::size_t>(end - at));
    if (quote == nullptr) {
        return std::nullopt;
    }
    const auto* from = reinterpret_cast<const unsigned char*>(at);
    const auto* to = static_cast<const unsigned char*>(quote);
    for (const unsigned char* byte = from; byte != to; ++byte) {
        if (*byte < 0x20 || *byte > 0x7E || *byte == '\\') {
            return std::nullopt;
        }
    }
    at = static_cast<const char*>(quote);
    return std::string_view(reinterpret_cast<const char*>(from), static_cast<std::size_t>(to - from));
}

// A JSON integer as the encoder writes it: "0", or digits not led by 0, perhaps after "-".
bool plainInteger(const char*& at, const char* end) {
    if (at < end && *at == '-') {
        ++at;
    }
    const char* first = at;
    while (at < end && *at >= '0' && *at <= '9') {
        ++at;
    }
    const auto digits = at - first;
    return digits > 0 && digits <= 18 && (digits == 1 || *first != '0');
}

bool takes(const char*& at, const char* end, std::string_view text) {
    if (static_cast<std::size_t>(end - at) < text.size() ||
        std::memcmp(at, text.data(), text.size()) != 0) {
        return false;
    }
    at += text.size();
    return true;
}

// A line exactly as encodedLine writes it (compact, its keys ascending and each once, its
// texts printable ASCII without escapes, a writer of two whole numbers) read without a JSON
// reader: every such line is a JSON text that reads so, and this accepts it only where
// summarizeLine's reading of the whole object would. Absent for any other line, which the
// JSON reader then reads.
std::optional<DurableReceiptSummary> summaryOfWrittenLine(std::string_view line) {
    const char* at = line.data();
    const char* const end = line.data() + line.size();
    if (!takes(at, end, "{")) {
        return std::nullopt;
    }
    DurableReceiptSummary summary;
    // The next of receiptKeys a key may be: each comes once, in their order.
    std::size_t next = 0;
    int required = 0;
    for (;;) {
        if (!takes(at, end, "\"")) {
            return std::nullopt;
        }
        const auto key = plainText(at, end);
        if (!key || !takes(at, end, "\":")) {
            return std::nullopt;
        }
        while (next < receiptKeys.size() && receiptKeys[next].key != *key) {
            ++next;
        }
        if (next == receiptKeys.size()) {
            return std::nullopt;
        }
        const ReceiptKeyRule& rule = receiptKeys[next++];
        if (rule.kind == ReceiptKey::writer) {
            if (!takes(at, end, "{\"processID\":") || !plainInteger(at, end) ||
                !takes(at, end, ",\"startTimeMicroseconds\":") || !plainInteger(at, end) ||
                !takes(at, end, "}")) {
                return std::nullopt;
            }
        } else {
            if (rule.kind == ReceiptKey::integer || !takes(at, end, "\"")) {
                return std::nullopt;
            }
            const auto value = plainText(at, end);
            if (!value) {
                return std::nullopt;
            }
            ++at;
            switch (rule.kind) {
                case ReceiptKey::uuid:
                case ReceiptKey::requiredUUID: {
                    const auto id = UUID::parse(*value);
                    if (!id) {
                        return std::nullopt;
                    }
                    if (rule.key == "correlationID") {
                        summary.correlationID = *id;
                    }
                    break;
                }
                case ReceiptKey::date:
                    if (!platform::parseISO8601(*value)) {
                        return std::nullopt;
                    }
                    break;
                case ReceiptKey::decision: {
                    const auto decision = auditDecisionFromRawValue(*value);
                    if (!decision) {
                        return std::nullopt;
                    }
                    summary.decision = *decision;
                    break;
                }
                case ReceiptKey::text:
                case ReceiptKey::requiredText:
                case ReceiptKey::integer:
                case ReceiptKey::writer:
                    break;
            }
            required += rule.kind == ReceiptKey::requiredUUID || rule.kind == ReceiptKey::date ||
                                rule.kind == ReceiptKey::requiredText ||
                                rule.kind == ReceiptKey::decision
                            ? 1
                            : 0;
        }
        if (takes(at, end, "}")) {
            break;
        }
        if (!takes(at, end, ",")) {
            return std::nullopt;
        }
    }
    // The seven required keys, each once, and nothing after the object.
    if (at != end || required != 7) {
        return std::nullopt;
    }
    return summary;
}

}  // namespace

std::optional<DurableReceiptSummary> DurableReceipt::summarizeLine(
    std::string_view line, platform::QuickJSONReader& reader, bool followedByRoom,
    WholeReadingBudget* budget) noexcept {
    try {
        if (auto written = summaryOfWrittenLine(line)) {
            return written;
        }
        const std::optional<platform::QuickJSONValue> read =
            reader.read(line, followedByRoom, receiptDepth);
        if (!read) {
            if (budget != nullptr && !budget->take(line.size())) {
                return std::nullopt;
            }
            const auto whole = wholly(line);
            if (!whole) {
                return std::nullopt;
            }
            return DurableReceiptSummary{whole->correlationID, whole->decision};
        }
        if (!read->is_object()) {
            return std::nullopt;
        }
        // One pass over the members, the last of a repeated key standing, as the whole
        // reader takes it.
        std::array<std::optional<platform::QuickJSONValue>, receiptKeys.size()> values;
        read->forEachMember([&](std::string_view key, const platform::QuickJSONValue& value) {
            for (std::size_t at = 0; at < receiptKeys.size(); ++at) {
                if (receiptKeys[at].key == key) {
                    values[at] = value;
                    return;
                }
            }
        });
        DurableReceiptSummary summary;
        for (std::size_t at = 0; at < receiptKeys.size(); ++at) {
            if (!acceptable(receiptKeys[at], values[at], summary)) {
                return std::nullopt;
            }
        }
        return summary;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace quorvane
