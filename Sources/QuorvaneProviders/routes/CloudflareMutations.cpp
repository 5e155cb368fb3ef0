/*
 * Builds the JSON bodies of Cloudflare DNS record writes and turns Cloudflare replies about DNS
 * records, Worker scripts and Worker secret names into results. Both public entry points switch on
 * the operation: body() yields a payload for create and update and none for the others, while
 * project() parses the reply, screens the whole envelope for forbidden values and then hands it to
 * one projection per kind of reply. The write and delete projections compare the reply with the
 * arguments, so project() needs the same arguments the request was made from. An unusable reply or
 * an operation outside this set ends in a throw, not in a partial result. The only state kept
 * between calls is constant word sets, built on first use.
 */
#include "QuorvaneProviders/routes/CloudflareMutations.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvaneCore/vocabulary/ResourceFieldRules.hpp"
#include "QuorvaneProviders/reply/ResourceValueFree.hpp"
#include "QuorvaneProviders/routes/ResourceMutationSupport.hpp"

namespace quorvane {

namespace {

using nlohmann::json;
using Key = ResourceFieldKey;

// Must stay [[noreturn]]: body() and project() end in a switch whose default calls this, with no
// return statement after it.
[[noreturn]] void notCloudflare(Operation operation) {
    throw QuorvaneError::unsupported(operation.rawValue() +
                                     " is not a Cloudflare resource operation.");
}

// Builds the same object for create and update, so an update also has to name type, name and
// content; a missing one is refused before anything is built. An empty string is not caught here,
// since only absence is tested.
SecretPayload recordBody(const ResourceMutationArguments& arguments) {
    const std::string* type = mutation::field(arguments, Key::recordType);
    const std::string* name = mutation::field(arguments, Key::name);
    const std::string* content = mutation::field(arguments, Key::content);
    if (type == nullptr || name == nullptr || content == nullptr) {
        throw QuorvaneError::invalidInput(std::string(CloudflareMutations::recordFieldsRefusal));
    }
    json object{{"type", *type}, {"name", *name}, {"content", *content}};
    // A ttl that is absent and one that decimalInteger cannot read end the same way, as 1, so the
    // key is in every body. "300" is sent as the number 300, not as text.
    const std::string* ttl = mutation::field(arguments, Key::ttl);
    // 1 is Cloudflare's automatic time to live.
    object["ttl"] = (ttl != nullptr ? mutation::decimalInteger(*ttl) : std::nullopt).value_or(1);
    // The key is left out, not sent as false, when the type cannot be proxied: with "true", an A
    // record gets proxied: true and a TXT record gets no such key. For a proxiable type, only the
    // exact text "true" turns it on; other text sends false.
    if (const std::string* proxied = mutation::field(arguments, Key::proxied);
        proxied != nullptr && CloudflareMutations::proxiableRecordTypes().contains(*type)) {
        object["proxied"] = *proxied == "true";
    }
    // Priority is sent for MX alone. Unlike ttl it has no default, so text that is not a number
    // leaves the key out.
    if (const std::string* priority = mutation::field(arguments, Key::priority);
        priority != nullptr && *type == "MX") {
        if (auto number = mutation::decimalInteger(*priority)) {
            object["priority"] = *number;
        }
    }
    if (const std::string* comment = mutation::field(arguments, Key::comment)) {
        object["comment"] = *comment;
    }
    return mutation::objectPayload(object, CloudflareMutations::maximumBodyBytes,
                                   CloudflareMutations::bodyRefusal);
}

// The envelope's "result" array; every element must be an object.
const json& resultArray(const json& envelope) {
    const json* result = ValueFree::find(envelope, "result");
    if (result == nullptr || !result->is_array() ||
        !std::all_of(result->begin(), result->end(),
                     [](const json& entry) { return entry.is_object(); })) {
        mutation::invalidReply();
    }
    return *result;
}

// Caps how many entries a listing looks at, whatever the reply's length. The cap counts entries
// read, not items kept, so skipped entries use it up too.
std::size_t examined(const json& entries) {
    return std::min(entries.size(), ValueFree::maximumProjectedItems);
}

// Keeps a record only when both its id and its name can be read; others are skipped without
// failing the listing. The items can therefore be fewer than the count reported beside them.
ResourceOperationResult projectRecordList(const json& envelope, const VaultSecret& credential,
                                          const ProviderResourceScope& scope) {
    const json& records = resultArray(envelope);
    std::vector<ResourceOperationItem> items;
    for (std::size_t index = 0; index < examined(records); ++index) {
        const json& record = records[index];
        auto id = ValueFree::identifier(ValueFree::find(record, "id"),
                                        ValueFree::maximumIdentifierBytes, credential);
        auto name = ValueFree::identifier(ValueFree::find(record, "name"),
                                          CloudflareMutations::maximumRecordTextBytes, credential);
        if (!id || !name) {
            continue;
        }
        ResourceOperationItem item{*id, *name, {}};
        item.attributes["type"] = ValueFree::documentedStatus(
            ValueFree::find(record, "type"), CloudflareMutations::listedRecordTypes());
        item.attributes["proxied"] = ValueFree::boolean(ValueFree::find(record, "proxied"));
        // Content is optional: when the reader refuses it, the record stays listed without that
        // attribute, whereas type and proxied are set on every item.
        if (auto content =
                ValueFree::identifier(ValueFree::find(record, "content"),
                                      CloudflareMutations::maximumRecordTextBytes, credential)) {
            item.attributes["content"] = *content;
        }
        items.push_back(std::move(item));
    }
    // Starts from the number of records in this reply and gives way to the envelope's total_count,
    // which may cover more than one page. With 50 records, two of them skipped, and a total_count
    // of 240, the text says "Listed 48 of 240", provided the cap was not reached.
    auto total = static_cast<std::int64_t>(records.size());
    const json* info = ValueFree::find(envelope, "result_info");
    if (const json* stated = info != nullptr ? ValueFree::find(*info, "total_count") : nullptr;
        stated != nullptr && stated->is_number_integer()) {
        // The JSON library keeps non-negative integers as unsigned 64-bit, so a value such as
        // 9223372036854775808 would not fit the signed count. It is ignored and the array's size
        // stands.
        if (!stated->is_number_unsigned() ||
            stated->get<std::uint64_t>() <=
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            total = stated->get<std::int64_t>();
        }
    }
    ResourceOperationResult result =
        mutation::result(Operation::cloudflareDNSRecordList,
                         "Listed " + std::to_string(items.size()) + " of " + std::to_string(total) +
                             " DNS records on " + scope.sheetTarget() + ". Nothing was changed.");
    result.count = total;
    // The move comes last because the summary above reads items.size().
    result.items = std::move(items);
    return result;
}

// Serves create and update. The reply must carry a record object with a readable id, since that id
// is what the result reports; name and type are softer and have fallbacks.
ResourceOperationResult projectRecordWrite(Operation operation, const json& envelope,
                                           const VaultSecret& credential,
                                           const ProviderResourceScope& scope,
                                           const ResourceMutationArguments& arguments) {
    const json* record = ValueFree::find(envelope, "result");
    if (record == nullptr || !record->is_object()) {
        mutation::invalidReply();
    }
    auto id = ValueFree::identifier(ValueFree::find(*record, "id"),
                                    ValueFree::maximumIdentifierBytes, credential);
    if (!id) {
        mutation::invalidReply();
    }
    const bool updates = operation.taxonomy().namesExistingResource;
    // An update's reply must name the record that was asked for, or it is refused. A create skips
    // this test because its id is first learned from the reply.
    if (updates && arguments.resourceID && *arguments.resourceID != *id) {
        mutation::invalidReply();
    }
    std::string label;
    // The label is taken from the reply first, then from the name that was requested, then from
    // the fixed unknown word, so the summary has a label in each case.
    if (auto name =
            ValueFree::identifier(ValueFree::find(*record, "name"),
                                  CloudflareMutations::maximumRecordTextBytes, credential)) {
        label = *name;
    } else if (const std::string* asked = mutation::field(arguments, Key::name)) {
        label = *asked;
    } else {
        label = ValueFree::unknownWord;
    }
    // Built once from the write rules. The begin and end iterators come from two separate calls,
    // so dnsRecordTypes() has to return the same container each time.
    static const ValueFree::Words writtenTypes(ResourceFieldRules::dnsRecordTypes().begin(),
                                               ResourceFieldRules::dnsRecordTypes().end());
    const std::string type =
        ValueFree::documentedStatus(ValueFree::find(*record, "type"), writtenTypes);
    ResourceOperationResult result = mutation::result(
        operation, std::string(updates ? "Updated" : "Created") + " the " + type + " record " +
                       label + " on " + scope.sheetTarget() + ". Its id is " + *id + ".");
    result.resourceID = *id;
    result.items.push_back({*id, label, {{"type", type}}});
    return result;
}

// The id in the result and the summary is the requested one; the reply can only confirm or
// contradict it.
ResourceOperationResult projectRecordDelete(const json& envelope, const VaultSecret& credential,
                                            const ProviderResourceScope& scope,
                                            const ResourceMutationArguments& arguments) {
    if (!arguments.resourceID) {
        throw QuorvaneError::invalidInput("A delete requires the exact resource id.");
    }
    const std::string& id = *arguments.resourceID;
    // Without a result object the delete is taken as done; with one, it must name the
    // record that was asked for.
    if (const json* record = ValueFree::find(envelope, "result");
        record != nullptr && record->is_object()) {
        auto deleted = ValueFree::identifier(ValueFree::find(*record, "id"),
                                             ValueFree::maximumIdentifierBytes, credential);
        // An object whose id is missing or unreadable counts as a mismatch, unlike a reply that
        // has no result object at all.
        if (!deleted || *deleted != id) {
            mutation::invalidReply();
        }
    }
    ResourceOperationResult result =
        mutation::result(Operation::cloudflareDNSRecordDelete,
                         "Deleted the DNS record " + id + " from " + scope.sheetTarget() +
                             ". This is not reversible from Quorvane.");
    result.resourceID = id;
    return result;
}

// Lists ids only, with no name and no attributes. The count is the array's full size, so it can
// exceed the items when entries are skipped or the cap is reached.
ResourceOperationResult projectScriptList(const json& envelope, const VaultSecret& credential,
                                          const ProviderResourceScope& scope) {
    const json& scripts = resultArray(envelope);
    std::vector<ResourceOperationItem> items;
    for (std::size_t index = 0; index < examined(scripts); ++index) {
        if (auto id = ValueFree::identifier(ValueFree::find(scripts[index], "id"),
                                            ValueFree::maximumIdentifierBytes, credential)) {
            items.push_back({*id, std::nullopt, {}});
        }
    }
    ResourceOperationResult result = mutation::result(
        Operation::cloudflareWorkerScriptList,
        "Listed " + std::to_string(items.size()) + " of " + std::to_string(scripts.size()) +
            " Worker scripts on " + scope.sheetTarget() +
            ". Script source, bindings and secrets were not read.");
    result.count = static_cast<std::int64_t>(scripts.size());
    result.items = std::move(items);
    return result;
}

// Keeps entries of the one listed type and copies nothing but their name and that type. A secret
// has no separate id here, so its name fills both fields.
ResourceOperationResult projectSecretNameList(const json& envelope, const VaultSecret& credential,
                                              const ProviderResourceScope& scope) {
    const json& secrets = resultArray(envelope);
    std::vector<ResourceOperationItem> items;
    const std::string listedType(CloudflareMutations::listedSecretType);
    for (std::size_t index = 0; index < examined(secrets); ++index) {
        const json& secret = secrets[index];
        auto name = ValueFree::identifier(ValueFree::find(secret, "name"),
                                          ValueFree::maximumIdentifierBytes, credential);
        const json* type = ValueFree::find(secret, "type");
        // is_string() has to come before get_ref, which throws the JSON library's own type error
        // on any other kind of value.
        if (name && type != nullptr && type->is_string() &&
            type->get_ref<const std::string&>() == listedType) {
            items.push_back({*name, *name, {{"type", listedType}}});
        }
    }
    ResourceOperationResult result = mutation::result(
        Operation::cloudflareWorkerSecretNameList,
        "Listed " + std::to_string(items.size()) + " Worker secret names on " +
            scope.sheetTarget() +
            ". Cloudflare does not return a secret's value on this route, and Quorvane never "
            "asks for one.");
    // Counts every entry in the reply, including those of other types: with five entries, three of
    // them of the listed type, the text says 3 and the count is 5.
    result.count = static_cast<std::int64_t>(secrets.size());
    result.items = std::move(items);
    return result;
}

}  // namespace

const ValueFree::Words& CloudflareMutations::listedRecordTypes() {
    static const ValueFree::Words types{"A",  "AAAA", "CNAME", "TXT", "MX",
                                        "NS", "SRV",  "CAA",   "PTR", "SOA"};
    return types;
}

// Decides whether recordBody sends the proxied key at all.
const ValueFree::Words& CloudflareMutations::proxiableRecordTypes() {
    static const ValueFree::Words types{"A", "AAAA", "CNAME"};
    return types;
}

// No value means the request has no body, which is different from an empty JSON object. A new
// operation needs a case here and in project(), or it is refused as unsupported.
std::optional<SecretPayload> CloudflareMutations::body(Operation operation,
                                                       const ResourceMutationArguments& arguments) {
    switch (operation) {
        case Operation::cloudflareDNSRecordList:
        case Operation::cloudflareDNSRecordDelete:
        case Operation::cloudflareWorkerScriptList:
        case Operation::cloudflareWorkerSecretNameList:
            return std::nullopt;
        case Operation::cloudflareDNSRecordCreate:
        case Operation::cloudflareDNSRecordUpdate:
            return recordBody(arguments);
        default:
            notCloudflare(operation);
    }
}

ResourceOperationResult CloudflareMutations::project(Operation operation, platform::ByteView body,
                                                     const VaultSecret& credential,
                                                     const ProviderResourceScope& scope,
                                                     const ResourceMutationArguments& arguments) {
    // The parsed envelope lives only for this call, so a projection must copy what it keeps and
    // not return references into it.
    const json envelope = ResourceValueFree::cloudflareEnvelope(body);
    // Runs before the switch so that each projection is covered, and it looks at the envelope as a
    // whole, including fields that no projection reads. A hit refuses the reply even if the wanted
    // fields are fine.
    if (ResourceValueFree::carriesForbiddenValue(envelope, ResourceValueFree::forbiddenKeys(), 0)) {
        mutation::invalidReply();
    }
    switch (operation) {
        case Operation::cloudflareDNSRecordList:
            return projectRecordList(envelope, credential, scope);
        case Operation::cloudflareDNSRecordCreate:
        case Operation::cloudflareDNSRecordUpdate:
            return projectRecordWrite(operation, envelope, credential, scope, arguments);
        case Operation::cloudflareDNSRecordDelete:
            return projectRecordDelete(envelope, credential, scope, arguments);
        case Operation::cloudflareWorkerScriptList:
            return projectScriptList(envelope, credential, scope);
        case Operation::cloudflareWorkerSecretNameList:
            return projectSecretNameList(envelope, credential, scope);
        default:
            notCloudflare(operation);
    }
}

}  // namespace quorvane
