/*
 * Turns a Vercel resource operation and its arguments into a request body, and the reply into a
 * result made of identifiers, names and status words. `body` picks a builder by operation, or
 * gives nothing for lists and deletes. `project` answers a delete from the arguments alone;
 * otherwise it parses the reply, copies it without the forbidden keys, wipes the parsed original,
 * checks the copy and passes it to the operation's projector. The projectors rely on that order,
 * since they see only the stripped copy. A foreign operation is refused as unsupported, a missing
 * argument as invalidInput and an unexpected reply as providerResultInvalid.
 */
#include "QuorvaneProviders/routes/VercelMutations.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "QuorvaneCore/delivery/DeliveryRecords.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvaneCore/vocabulary/ResourceFieldRules.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvaneProviders/reply/ReplyDocument.hpp"
#include "QuorvaneProviders/reply/ResourceValueFree.hpp"
#include "QuorvaneProviders/routes/ResourceMutationSupport.hpp"

namespace quorvane {

namespace {

using nlohmann::json;
using Key = ResourceFieldKey;

[[noreturn]] void notVercel(Operation operation) {
    throw QuorvaneError::unsupported(operation.rawValue() + " is not a Vercel resource operation.");
}

// Guards the delete branch of `project`, which is chosen by operation kind alone and would
// otherwise describe another provider's delete as a Vercel one. The other paths refuse foreign
// operations through the default of their switch.
bool isVercelOperation(Operation operation) noexcept {
    return operation.provider() == Provider::vercel && operation.isResourceOperation();
}

// A field text as a JSON string. The field rules admit nothing in these fields that
// JSON would escape, so this is the text between quotes; escaping anyway keeps a body
// well formed should a text ever reach here unchecked.
std::string jsonString(std::string_view text) {
    try {
        return platform::jsonCompactSorted(json(std::string(text)));
    } catch (const json::exception&) {
        throw QuorvaneError::invalidInput(std::string(VercelMutations::objectBodyRefusal));
    }
}

// Writes the body piece by piece into a SecretPayloadBuilder, because a json object would hold the
// secret in an ordinary string. A create with target "production" yields
// {"key":"A","type":"plain","target":["production"],"value":"x"}; an update yields the same
// without key and type.
SecretPayload environmentBody(Operation operation, const ResourceMutationArguments& arguments,
                              const std::optional<VaultSecret>& sourceValue) {
    if (!sourceValue) {
        throw QuorvaneError::invalidInput(operation.rawValue() +
                                          " needs the value the broker read from the vault.");
    }
    const std::string* target = mutation::field(arguments, Key::target);
    if (target == nullptr) {
        throw QuorvaneError::invalidInput("An environment variable needs a target.");
    }
    const bool creates = operation == Operation::vercelEnvCreate;
    const std::string* name = mutation::field(arguments, Key::name);
    const std::string* type = mutation::field(arguments, Key::variableType);
    // Name and type are required for a create alone; an update does not read them into its body,
    // so giving them there changes nothing.
    if (creates && (name == nullptr || type == nullptr)) {
        throw QuorvaneError::invalidInput(
            "An environment variable needs a name and a variable_type.");
    }
    SecretPayloadBuilder builder(VercelMutations::environmentBodyCapacity());
    builder.append("{");
    if (creates) {
        builder.append("\"key\":" + jsonString(*name) + ",\"type\":" + jsonString(*type) + ",");
    }
    // The target is written in both cases, which lets each later member bring its own leading
    // comma whether or not the optional ones before it are present. The API field is an array, but
    // one target is sent.
    builder.append("\"target\":[" + jsonString(*target) + "]");
    if (const std::string* branch = mutation::field(arguments, Key::gitBranch)) {
        builder.append(",\"gitBranch\":" + jsonString(*branch));
    }
    if (const std::string* comment = mutation::field(arguments, Key::comment)) {
        builder.append(",\"comment\":" + jsonString(*comment));
    }
    builder.append(",\"value\":");
    // The value goes straight from the vault secret into the builder, quoted and escaped there,
    // without passing through `jsonString` and its ordinary strings.
    builder.appendJSONString(*sourceValue);
    builder.append("}");
    return builder.finish();
}

SecretPayload domainBody(const ResourceMutationArguments& arguments) {
    const std::string* domain = mutation::field(arguments, Key::domain);
    if (domain == nullptr) {
        throw QuorvaneError::invalidInput("Adding a domain needs the hostname.");
    }
    // A redirect could only name the host being added, which would send the domain's
    // traffic back to itself.
    const std::string* redirect = mutation::field(arguments, Key::redirect);
    // The comparison is exact. Any other redirect text is accepted and has no effect, as the body
    // carries the name alone.
    if (redirect != nullptr && *redirect == "true") {
        throw QuorvaneError::invalidInput(std::string(VercelMutations::selfRedirectRefusal));
    }
    return mutation::objectPayload(json{{"name", *domain}}, VercelMutations::maximumObjectBodyBytes,
                                   VercelMutations::objectBodyRefusal);
}

SecretPayload projectBody(const ResourceMutationArguments& arguments) {
    const std::string* name = mutation::field(arguments, Key::name);
    if (name == nullptr) {
        throw QuorvaneError::invalidInput("A Vercel project needs a name.");
    }
    json object{{"name", *name}};
    // An absent framework leaves the member out of the body instead of sending null.
    if (const std::string* framework = mutation::field(arguments, Key::framework)) {
        object["framework"] = *framework;
    }
    return mutation::objectPayload(object, VercelMutations::maximumObjectBodyBytes,
                                   VercelMutations::objectBodyRefusal);
}

// The rows of a list reply: a top-level array of objects, or such an array under `key`.
std::vector<const json*> envelopeRows(const json& reply, std::string_view key) {
    const json* array = &reply;
    if (reply.is_object()) {
        // An object without the key gives null, refused below just like a member that is not an
        // array; an empty array is a valid reply with no rows.
        array = ValueFree::find(reply, key);
    }
    if (array == nullptr || !array->is_array()) {
        mutation::invalidReply();
    }
    std::vector<const json*> rows;
    rows.reserve(array->size());
    for (const json& row : *array) {
        // One row that is not an object refuses the whole reply, so the number of rows returned
        // equals the length of the array and can serve as the result's count.
        if (!row.is_object()) {
            mutation::invalidReply();
        }
        // The rows point into `reply`, which must outlive the returned vector.
        rows.push_back(&row);
    }
    return rows;
}

// The Vercel targets among a row's "target" array of texts, sorted and joined with "+";
// absent when the member is not such an array or names none of them.
std::optional<std::string> joinedTargets(const json& row) {
    const json* targets = ValueFree::find(row, "target");
    if (targets == nullptr || !targets->is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> known;
    for (const json& target : *targets) {
        // A member that is not text discards the whole list, whereas an unknown text is merely
        // skipped. With both words known, ["production","preview"] becomes "preview+production";
        // sorting makes the result independent of the reply's order.
        if (!target.is_string()) {
            return std::nullopt;
        }
        const auto& text = target.get_ref<const std::string&>();
        if (ResourceFieldRules::vercelTargets().contains(text)) {
            known.push_back(text);
        }
    }
    if (known.empty()) {
        return std::nullopt;
    }
    std::sort(known.begin(), known.end());
    std::string joined;
    for (const auto& target : known) {
        joined += (joined.empty() ? "" : "+") + target;
    }
    return joined;
}

// Overwrites every text of a parsed reply before it is released: Vercel's replies carry
// variable values, which must not linger in freed memory.
void wipeTexts(json& value) {
    if (value.is_string()) {
        // Taken by reference so that the bytes of the document itself are overwritten; a copy
        // would leave them in place.
        auto& text = value.get_ref<std::string&>();
        SecretMemory::zero(text.data(), text.size());
    } else if (value.is_structured()) {
        for (json& member : value) {
            wipeTexts(member);
        }
    }
}

// Used to compare hostnames, which do not depend on ASCII letter case; other bytes stay as they
// are.
std::string asciiLowercased(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Builds the result without a reply, so the resource id from the arguments is the sole source for
// what was deleted and its absence is an error.
ResourceOperationResult projectDelete(Operation operation,
                                      const ResourceMutationArguments& arguments,
                                      const ProviderResourceScope& scope) {
    if (!arguments.resourceID) {
        throw QuorvaneError::invalidInput("A delete requires the exact resource id.");
    }
    const std::string& id = *arguments.resourceID;
    std::string effect =
        operation == Operation::vercelEnvDelete
            ? "Deleted the environment variable " + id + " from " + scope.sheetTarget() +
                  ". Deployments already built with it keep the value they were built with; the "
                  "next build will not have it."
            : "Removed the domain " + id + " from " + scope.sheetTarget() +
                  ". Traffic to that hostname stops reaching this project.";
    ResourceOperationResult result = mutation::result(operation, std::move(effect));
    result.resourceID = id;
    return result;
}

ResourceOperationResult projectProjectCreate(const json& reply, const VaultSecret& credential,
                                             const ResourceMutationArguments& arguments) {
    if (!reply.is_object()) {
        mutation::invalidReply();
    }
    auto id = ValueFree::identifier(ValueFree::find(reply, "id"), ValueFree::maximumIdentifierBytes,
                                    credential);
    // Without a usable id the created project could not be named in a later call, so the reply is
    // refused; a missing name is tolerated and filled in below.
    if (!id) {
        mutation::invalidReply();
    }
    std::string name = ValueFree::displayText(ValueFree::find(reply, "name"),
                                              ValueFree::maximumDisplayNameBytes, credential)
                           .value_or("");
    // The name falls back from the reply to the name asked for, then to the unknown word, so the
    // effect sentence is not left with a gap.
    if (name.empty()) {
        const std::string* asked = mutation::field(arguments, Key::name);
        name = asked != nullptr ? *asked : std::string(ValueFree::unknownWord);
    }
    ResourceOperationResult result = mutation::result(
        Operation::vercelProjectCreate, "Created the Vercel project " + name + ". Its id is " +
                                            *id + ". Nothing is deployed to it yet.");
    result.resourceID = *id;
    result.items.push_back({*id, name, {}});
    return result;
}

ResourceOperationResult projectEnvironmentWrite(Operation operation, const json& reply,
                                                const VaultSecret& credential,
                                                const ProviderResourceScope& scope,
                                                const ResourceMutationArguments& arguments) {
    if (!reply.is_object()) {
        mutation::invalidReply();
    }
    const json* written = &reply;
    // The written variable may sit under "created" or be the reply itself. A "created" that is not
    // an object is ignored and the id is then sought at the top level, where a create without one
    // is refused.
    if (const json* created = ValueFree::find(reply, "created");
        created != nullptr && created->is_object()) {
        written = created;
    }
    auto id = ValueFree::identifier(ValueFree::find(*written, "id"),
                                    ValueFree::maximumIdentifierBytes, credential);
    const bool replaces = operation.taxonomy().namesExistingResource;
    // An update may lack an id in its reply, because the arguments already name the variable, but
    // a differing id means another variable was answered for. Asked for "env_1": a reply with
    // "env_2" is refused, and one without an id is reported as "env_1". A create has no earlier id
    // to fall back on and must bring one.
    if (replaces) {
        if (id && arguments.resourceID && *id != *arguments.resourceID) {
            mutation::invalidReply();
        }
    } else if (!id) {
        mutation::invalidReply();
    }
    std::string key;
    if (auto named = ValueFree::identifier(ValueFree::find(*written, "key"),
                                           ValueFree::maximumIdentifierBytes, credential)) {
        key = *named;
    } else if (const std::string* asked = mutation::field(arguments, Key::name)) {
        key = *asked;
    } else {
        key = "the variable";
    }
    // The target reported is the one asked for; the reply's own target is not read.
    const std::string* askedTarget = mutation::field(arguments, Key::target);
    const std::string target =
        askedTarget != nullptr ? *askedTarget : std::string(ValueFree::unknownWord);
    const std::optional<std::string> reported = id ? id : arguments.resourceID;

    ResourceOperationResult result = mutation::result(
        operation, std::string(replaces ? "Replaced the value of" : "Created") + " the " + target +
                       " environment variable " + key + " on " + scope.sheetTarget() +
                       " from the named vault item. The value went from this computer to Vercel and "
                       "nowhere else. A new deployment is needed before a running deployment "
                       "sees it.");
    result.resourceID = reported;
    // Reached without an id only when an update has none in the reply or the arguments; the result
    // then carries its effect but no item.
    if (reported) {
        result.items.push_back({*reported, key, {{"target", target}}});
    }
    return result;
}

ResourceOperationResult projectEnvironmentList(const json& reply, const VaultSecret& credential,
                                               const ProviderResourceScope& scope) {
    const std::vector<const json*> rows = envelopeRows(reply, "envs");
    std::vector<ResourceOperationItem> items;
    // The cap limits the rows examined, not the items kept, so later rows do not replace skipped
    // ones. With a cap of 25, a reply of 30 rows of which two among the first 25 lack a key gives
    // 23 items.
    const std::size_t examined = std::min(rows.size(), ValueFree::maximumProjectedItems);
    for (std::size_t index = 0; index < examined; ++index) {
        const json& row = *rows[index];
        auto id = ValueFree::identifier(ValueFree::find(row, "id"),
                                        ValueFree::maximumIdentifierBytes, credential);
        auto key = ValueFree::identifier(ValueFree::find(row, "key"),
                                         ValueFree::maximumIdentifierBytes, credential);
        if (!id || !key) {
            continue;
        }
        ResourceOperationItem item{*id, *key, {}};
        item.attributes["type"] = ValueFree::documentedStatus(
            ValueFree::find(row, "type"), VercelMutations::documentedVariableTypes());
        // The attribute is left out when no known target is found, so a reader must not expect it
        // on each item.
        if (auto targets = joinedTargets(row)) {
            item.attributes["targets"] = *targets;
        }
        items.push_back(std::move(item));
    }
    ResourceOperationResult result = mutation::result(
        Operation::vercelEnvList,
        "Listed " +
            platform::text::counted(static_cast<std::int64_t>(items.size()),
                                    "environment variable name") +
            " on " +
            scope.sheetTarget() +
            ". Vercel returns values on this route; Quorvane dropped every value-bearing field "
            "inside the transport, so no value is in this result, this receipt or anything the "
            "agent can read.");
    // The count is the full number of rows in the reply, which may exceed the items listed; in the
    // example of 30 rows it is 30 while the effect speaks of 23.
    result.count = static_cast<std::int64_t>(rows.size());
    result.items = std::move(items);
    return result;
}

// Works like the environment list, with the same cap on examined rows, but its effect states both
// numbers: 30 usable rows under a cap of 25 read "Listed 25 of 30 domains".
ResourceOperationResult projectDomainList(const json& reply, const VaultSecret& credential,
                                          const ProviderResourceScope& scope) {
    const std::vector<const json*> rows = envelopeRows(reply, "domains");
    std::vector<ResourceOperationItem> items;
    const std::size_t examined = std::min(rows.size(), ValueFree::maximumProjectedItems);
    for (std::size_t index = 0; index < examined; ++index) {
        const json& row = *rows[index];
        auto name = ValueFree::identifier(ValueFree::find(row, "name"),
                                          VercelMutations::maximumDomainBytes, credential);
        if (!name) {
            continue;
        }
        // The hostname serves as both the item's id and its label, since a domain is removed by
        // its name.
        items.push_back(
            {*name, *name, {{"verified", ValueFree::boolean(ValueFree::find(row, "verified"))}}});
    }
    ResourceOperationResult result = mutation::result(
        Operation::vercelDomainList,
        "Listed " + std::to_string(items.size()) + " of " +
            platform::text::counted(static_cast<std::int64_t>(rows.size()), "domain") + " on " +
                                         scope.sheetTarget() + ". Nothing was changed.");
    result.count = static_cast<std::int64_t>(rows.size());
    result.items = std::move(items);
    return result;
}

ResourceOperationResult projectDomainAdd(const json& reply, const VaultSecret& credential,
                                         const ProviderResourceScope& scope,
                                         const ResourceMutationArguments& arguments) {
    if (!reply.is_object()) {
        mutation::invalidReply();
    }
    auto name = ValueFree::identifier(ValueFree::find(reply, "name"),
                                      VercelMutations::maximumDomainBytes, credential);
    if (!name) {
        mutation::invalidReply();
    }
    const std::string* asked = mutation::field(arguments, Key::domain);
    // The reply must confirm the host that was asked for, or the result would report a domain the
    // user never named. Letter case is ignored: "Example.com" answered as "example.com" passes,
    // and the reply's spelling is the one reported.
    if (asked == nullptr || asciiLowercased(*asked) != asciiLowercased(*name)) {
        mutation::invalidReply();
    }
    // Read once so that the effect sentence and the item's attribute carry the same word. An
    // unverified domain is still a successful add.
    const std::string verified = ValueFree::boolean(ValueFree::find(reply, "verified"));
    ResourceOperationResult result = mutation::result(
        Operation::vercelDomainAdd, "Added the domain " + *name + " to " + scope.sheetTarget() +
                                        ". Vercel reports verified: " + verified +
                                        "; an unverified domain serves nothing until its DNS is "
                                        "in place.");
    result.resourceID = *name;
    result.items.push_back({*name, *name, {{"verified", verified}}});
    return result;
}

}  // namespace

std::size_t VercelMutations::environmentBodyCapacity() {
    static const std::size_t capacity = [] {
        const std::size_t largestValue =
            SecretStore(SecretStore::vercelEnvironmentVariable).maximumValueBytes();
        // Sized for the worst case, in which each byte of the value takes the widest escape; the 2
        // is for the surrounding quotes. With a 6-byte escape and a 100-byte limit this would be
        // 602. The template and the field room are added for the rest of the body.
        const std::size_t quotedValue = widestEscapeBytes * largestValue + 2;
        return environmentBodyTemplate.size() + quotedValue + fieldRoomBytes;
    }();
    return capacity;
}

const ValueFree::Words& VercelMutations::documentedVariableTypes() {
    static const ValueFree::Words types{"encrypted", "plain", "secret", "sensitive", "system"};
    return types;
}

// nullopt means the request has no body, as distinct from an empty one. The source value matters
// to the two environment writes alone; the other operations ignore it even when it is given.
std::optional<SecretPayload> VercelMutations::body(Operation operation,
                                                   const ResourceMutationArguments& arguments,
                                                   const std::optional<VaultSecret>& sourceValue) {
    switch (operation) {
        case Operation::vercelEnvList:
        case Operation::vercelEnvDelete:
        case Operation::vercelDomainList:
        case Operation::vercelDomainRemove:
            return std::nullopt;
        case Operation::vercelEnvCreate:
        case Operation::vercelEnvUpdate:
            return environmentBody(operation, arguments, sourceValue);
        case Operation::vercelDomainAdd:
            return domainBody(arguments);
        case Operation::vercelProjectCreate:
            return projectBody(arguments);
        default:
            // Does not return, which is why the function needs no return after the switch.
            notVercel(operation);
    }
}

ResourceOperationResult VercelMutations::project(Operation operation, platform::ByteView body,
                                                 const VaultSecret& credential,
                                                 const ProviderResourceScope& scope,
                                                 const ResourceMutationArguments& arguments) {
    // Settled before parsing, so a delete succeeds whatever its reply holds, an empty one
    // included.
    if (operation.taxonomy().kind == OperationKind::delete_) {
        if (!isVercelOperation(operation)) {
            notVercel(operation);
        }
        return projectDelete(operation, arguments, scope);
    }
    std::optional<json> parsed = reply::parseDocument(body);
    if (!parsed) {
        mutation::invalidReply();
    }
    // The copy must be taken before the wipe, which overwrites the texts it is made from. From
    // here on the projectors work on the copy and not on the parsed reply.
    const json reply = stripValues(*parsed, 0);
    // Has to precede the reset: releasing the document first would hand its texts back to the
    // allocator unwiped.
    wipeTexts(*parsed);
    parsed.reset();
    // A second test on the stripped copy, so that a forbidden value still found there refuses the
    // reply before a projector can read it.
    if (ResourceValueFree::carriesForbiddenValue(reply, ResourceValueFree::forbiddenKeys(), 0)) {
        mutation::invalidReply();
    }
    switch (operation) {
        case Operation::vercelProjectCreate:
            return projectProjectCreate(reply, credential, arguments);
        case Operation::vercelEnvCreate:
        case Operation::vercelEnvUpdate:
            return projectEnvironmentWrite(operation, reply, credential, scope, arguments);
        case Operation::vercelEnvList:
            return projectEnvironmentList(reply, credential, scope);
        case Operation::vercelDomainList:
            return projectDomainList(reply, credential, scope);
        case Operation::vercelDomainAdd:
            return projectDomainAdd(reply, credential, scope, arguments);
        // A foreign operation that is not a delete arrives here only after its reply has parsed,
        // so an unreadable reply is reported as invalid first.
        default:
            notVercel(operation);
    }
}

// Copies a document without its forbidden keys, dropping each such member with everything beneath
// it. If "value" is forbidden, {"envs":[{"key":"A","value":"x"}]} becomes {"envs":[{"key":"A"}]}.
// Call it with depth 0; objects and arrays each add one level.
json VercelMutations::stripValues(const json& value, std::size_t depth) {
    if (depth > ResourceValueFree::maximumNestingDepth) {
        // Anything nested deeper than the limit becomes JSON null, so content that was not
        // examined is not carried over and the recursion stays bounded. A node exactly at the
        // limit is still copied.
        return nullptr;
    }
    if (value.is_object()) {
        json stripped = json::object();
        for (auto entry = value.cbegin(); entry != value.cend(); ++entry) {
            if (!ResourceValueFree::isForbidden(entry.key(), ResourceValueFree::forbiddenKeys())) {
                stripped[entry.key()] = stripValues(*entry, depth + 1);
            }
        }
        return stripped;
    }
    if (value.is_array()) {
        json stripped = json::array();
        for (const json& element : value) {
            // Each element keeps its place, so the array's length, from which the lists take their
            // count, survives the stripping.
            stripped.push_back(stripValues(element, depth + 1));
        }
        return stripped;
    }
    return value;
}

}  // namespace quorvane
