/*
 * Turns the JSON arguments of an agent's tool call into the typed request for that tool, or ends
 * the call by throwing an invalid-input error whose sentence the agent can act on. The parse
 * methods read members through a few small lookup helpers that return pointers into the caller's
 * JSON, and copy what they keep into the request. Checks that depend on vocabulary, such as the
 * field rules or the inventory query's own validation, are handed to those types once the shape is
 * right. No state is kept between calls, so the outcome rests on the arguments and the fixed
 * vocabularies alone.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/agents/AgentPairing.hpp"
#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/delivery/DeliveryRecords.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/inventory/ResourceInventoryQuery.hpp"
#include "QuorvaneCore/metadata/ActionRecords.hpp"
#include "QuorvaneCore/provisioning/ProvisioningOutcome.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvaneCore/vocabulary/ResourceFieldRules.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"
#include "QuorvaneCore/vocabulary/ResourceMutationArguments.hpp"
#include "QuorvaneMCP/QuorvaneMCPServer.hpp"
#include "QuorvanePlatform/Text.hpp"

// The checks between an agent's arguments and the broker. Each tool's checks run in a
// fixed order and the first that fails decides the sentence, so an agent that retries
// sees the same refusal for the same mistake. Names and vocabulary texts are compared
// exactly: no trimming, no case folding. JSON null is a member of the wrong kind, never a
// missing one.
namespace quorvane {

namespace {

using json = nlohmann::json;

// Being noreturn is what lets callers dereference an optional or pointer right after the check
// that refuses, and lets a function end in a refusal without a return statement. If this ever
// returned, those dereferences would read empty values.
[[noreturn]] void refuse(std::string sentence) {
    throw QuorvaneError::invalidInput(std::move(sentence));
}

// Keeps the order it is given, for lists that should read in the vocabulary's own order.
std::string joined(const std::vector<std::string>& names) {
    return platform::text::joined(names, ", ");
}

// Takes its own copy because it sorts in place. The order is by byte value, so the sentence stays
// the same however the caller built the list.
std::string sortedJoined(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return joined(names);
}

// Copies the views into strings first, since the member tables are constexpr and can't be sorted
// in place.
template <std::size_t N>
std::string sortedJoined(const std::array<std::string_view, N>& names) {
    return sortedJoined(std::vector<std::string>(names.begin(), names.end()));
}

// The pointer refers into `arguments` and is good only while that JSON lives unchanged. A null
// pointer means the name is missing; a member holding JSON null gives a real pointer, and the
// callers' kind checks then refuse it.
const json* member(const json& arguments, std::string_view name) {
    auto found = arguments.find(name);
    return found == arguments.end() ? nullptr : &*found;
}

// Folds "missing" and "not a string" into one null pointer. Where the two need different answers,
// as with an optional member, the caller has to ask member() first.
const std::string* stringMember(const json& arguments, std::string_view name) {
    const json* value = member(arguments, name);
    return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// A present string member that reads as an identifier.
std::optional<UUID> uuidMember(const json& arguments, std::string_view name) {
    const std::string* text = stringMember(arguments, name);
    // Empty for a missing member, a member that is not a string and a string that does not parse,
    // so the caller can give one sentence for all three.
    return text ? UUID::parse(*text) : std::nullopt;
}

// Whether every member name is one of `allowed`.
template <std::size_t N>
bool namesWithin(const json& arguments, const std::array<std::string_view, N>& allowed) {
    // Looks only for names that don't belong; a missing name passes, so required members need
    // their own check.
    for (const auto& entry : arguments.items()) {
        if (std::find(allowed.begin(), allowed.end(), entry.key()) == allowed.end()) {
            return false;
        }
    }
    return true;
}

bool isInteger(const json& value) {
    // The library answers yes for both its signed and unsigned integers. A number written 3.0 is
    // held as floating point and is refused even though its value is whole.
    return value.is_number_integer();
}

// Integers beyond the signed range keep their sign and saturate; no check here bounds
// them, and the record checks that follow treat them like any other large value.
std::int64_t integerValue(const json& value) {
    // The JSON parser holds a non-negative integer as unsigned, so an ordinary 25 takes this
    // branch. 9223372036854775808, one past the signed maximum, comes back as 9223372036854775807
    // instead of wrapping to a negative number.
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        return unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(unsignedValue);
    }
    return value.get<std::int64_t>();
}

// A member of `fields` as the text the field rules read.
std::optional<std::string> fieldText(const json& value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? "true" : "false";
    }
    // Must come before the integer test, which is also true for unsigned values. In the other
    // order 18446744073709551615 would be read as signed and become "-1".
    if (value.is_number_unsigned()) {
        return std::to_string(value.get<std::uint64_t>());
    }
    if (value.is_number_integer()) {
        return std::to_string(value.get<std::int64_t>());
    }
    // Floating-point numbers, null, arrays and objects have no text form here, so 1.5 is refused
    // by the caller and not rounded.
    return std::nullopt;
}

// Letters, digits, "_" and "$", not starting with a digit: a name every store accepts.
bool isConservativeIdentifier(std::string_view name) {
    constexpr std::size_t maximumBytes = 128;
    // Counts bytes, so a name of 128 passes and one of 129 fails. The empty test also has to come
    // first because front() below needs at least one character.
    if (name.empty() || name.size() > maximumBytes) {
        return false;
    }
    // Spelled out as ASCII ranges so the answer does not depend on the locale. Each byte of a
    // multi-byte UTF-8 character falls outside them, so an accented letter is refused.
    auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // `_2fa` and `$key` pass, while `2fa` stops here although its characters are all allowed
    // further on.
    if (!isLetter(name.front()) && name.front() != '_' && name.front() != '$') {
        return false;
    }
    return std::all_of(name.begin(), name.end(),
                       [&](char c) { return isLetter(c) || isDigit(c) || c == '_' || c == '$'; });
}

// The required-member sentences name the whole set and not the one member that failed, because the
// checks that use them test the members together.
constexpr std::string_view actionRequiredSentence =
    "project_id, environment_id, binding_id, and an allowed operation are required.";
constexpr std::string_view provisionRequiredSentence =
    "project_id, environment_id, provider, and capability are required.";
constexpr std::string_view deliverRequiredSentence =
    "project_id, environment_id, binding_id, source_secret_id and destination_name are required.";

}  // namespace

// --- Status and pairing --------------------------------------------------------------

QuorvaneMCPServer::StatusArguments QuorvaneMCPServer::parseStatus(const json& arguments) {
    const json* include = member(arguments, "include_bindings");
    if (include == nullptr || !include->is_boolean()) {
        refuse("include_bindings must be a boolean.");
    }
    // Members the tool does not define are ignored.
    StatusArguments parsed;
    // Safe to dereference, since a missing or non-boolean member has already thrown. The flag is
    // read as sent; both true and false are valid.
    parsed.includeBindings = include->get<bool>();
    parsed.projectID = optionalIdentifier(arguments, "project_id");
    parsed.environmentID = optionalIdentifier(arguments, "environment_id");
    return parsed;
}

AgentPairingRequest QuorvaneMCPServer::parsePairing(const json& arguments) {
    const json* confirm = member(arguments, "confirm");
    if (confirm == nullptr || !confirm->is_boolean()) {
        refuse("confirm must be a boolean.");
    }
    // `confirm` is known to be present by now, so a size of one proves there is nothing else. With
    // {"confirm": true, "x": 1} the size is 2 and the call is refused; without `confirm` the
    // sentence above wins.
    if (arguments.size() != 1) {
        refuse("quorvane_pair takes exactly confirm.");
    }
    // A false value is not refused here; it travels on in the request.
    return AgentPairingRequest{confirm->get<bool>()};
}

// Three outcomes: a missing member gives an empty result, a readable identifier is returned, and
// anything else present is refused. A mistyped identifier therefore never passes for one that was
// left out, which would quietly widen what the caller asked for.
std::optional<UUID> QuorvaneMCPServer::optionalIdentifier(const json& arguments,
                                                          std::string_view name) {
    if (member(arguments, name) == nullptr) {
        return std::nullopt;
    }
    if (auto id = uuidMember(arguments, name)) {
        return id;
    }
    refuse(std::string(name) + " must be a Quorvane identifier.");
}

// --- Execute -------------------------------------------------------------------------

ActionRequest QuorvaneMCPServer::parseAction(const json& arguments) {
    // 1. The base members, with one sentence for every way they fail.
    const auto projectID = uuidMember(arguments, "project_id");
    const auto environmentID = uuidMember(arguments, "environment_id");
    const auto bindingID = uuidMember(arguments, "binding_id");
    const std::string* operationName = stringMember(arguments, "operation");
    // An unknown operation name leaves this empty and shares the sentence for a missing one.
    const auto operation = operationName ? Operation::from(*operationName) : std::nullopt;
    if (!projectID || !environmentID || !bindingID || !operation) {
        refuse(std::string(actionRequiredSentence));
    }
    const std::string& wire = operation->rawValue();
    const OperationTaxonomy& taxonomy = operation->taxonomy();

    // 2. A delivery has its own tool, whatever else was sent.
    if (taxonomy.kind == OperationKind::deliver) {
        refuse(wire +
               " is a delivery. Ask for it with quorvane_deliver, which the owner approves on "
               "their computer and which records what it delivered.");
    }

    // 3. A plain operation takes the base members and nothing else.
    if (!operation->isResourceOperation()) {
        // Counting is enough: the four base members were all found above and names in a JSON
        // object are unique, so a size of 4 means exactly those and a fifth member is a stranger.
        if (arguments.size() != 4) {
            refuse("Unexpected arguments for this operation.");
        }
        return ActionRequest{*projectID, *environmentID, *bindingID, *operation, std::nullopt};
    }

    // 4. A resource operation takes the members its class and field rules name.
    std::vector<std::string> allowed = {"project_id", "environment_id", "binding_id", "operation"};
    // The list grows from what the operation's taxonomy says, and it serves both as the filter and
    // as the text of the refusal. An operation that names no existing resource, needs a key and
    // has fields ends up with six names: the four base ones, `idempotency_key` and `fields`.
    if (taxonomy.namesExistingResource) {
        allowed.emplace_back("resource_id");
    }
    if (taxonomy.kind == OperationKind::delete_) {
        allowed.emplace_back("confirm");
    }
    if (taxonomy.idempotency == IdempotencyClass::idempotencyKey) {
        allowed.emplace_back("idempotency_key");
    }
    if (!ResourceFieldRules::allowed(*operation).empty()) {
        allowed.emplace_back("fields");
    }
    // Runs before the optional members are read, so the blocks below need not ask whether the
    // operation takes them: a `confirm` that gets that far belongs to a delete.
    for (const auto& entry : arguments.items()) {
        if (std::find(allowed.begin(), allowed.end(), entry.key()) == allowed.end()) {
            refuse("Unexpected arguments for " + wire + ". It takes " + sortedJoined(allowed) +
                   ".");
        }
    }

    // 5. The typed fields, each converted to its text.
    ResourceMutationArguments::Fields fields;
    if (const json* given = member(arguments, "fields")) {
        if (!given->is_object()) {
            refuse("fields must be an object of typed field names.");
        }
        // Names in the object are unique, so more members than known field names means at least
        // one is unknown. Refusing on the count avoids walking an oversized object.
        if (given->size() > allResourceFieldKeys.size()) {
            refuse("fields carries more members than there are field names.");
        }
        for (const auto& entry : given->items()) {
            const auto key = resourceFieldKeyFromRawValue(entry.key());
            if (!key) {
                refuse(entry.key() + " is not a Quorvane resource field.");
            }
            // A true becomes "true" and 5 becomes "5", so the field rules see the same text
            // whether the agent sent "5" or 5.
            auto text = fieldText(entry.value());
            if (!text) {
                refuse(entry.key() + " must be a string, a boolean or an integer.");
            }
            fields[*key] = std::move(*text);
        }
    }

    // 6 to 8. The optional members of the mutation.
    std::optional<std::string> resourceID;
    // Only the kind is checked here; even an empty string is passed on for the field rules to
    // judge.
    if (const json* given = member(arguments, "resource_id")) {
        if (!given->is_string()) {
            refuse("resource_id must be a string.");
        }
        resourceID = given->get<std::string>();
    }
    // A missing `confirm` and a sent false are the same from here on.
    bool confirmDelete = false;
    if (const json* given = member(arguments, "confirm")) {
        if (!given->is_boolean()) {
            refuse("confirm must be a boolean.");
        }
        confirmDelete = given->get<bool>();
    }
    // Kept optional so that the check below can tell a missing key from an empty one. An empty
    // string counts as given there and goes on to the field rules.
    std::optional<std::string> idempotencyKey;
    if (const json* given = member(arguments, "idempotency_key")) {
        if (!given->is_string()) {
            refuse("idempotency_key must be a string.");
        }
        idempotencyKey = given->get<std::string>();
    }

    // 9. A create that a retry would repeat needs its key; its form is the field rules'.
    if (taxonomy.idempotency == IdempotencyClass::idempotencyKey && !idempotencyKey) {
        refuse(wire +
               " requires idempotency_key: a string of 8\u201364 letters, digits, `_` or `-` you "
               "choose once per intended change and repeat exactly on a retry.");
    }

    // 10. The field rules decide the rest.
    ResourceMutationArguments mutation(std::move(resourceID), std::move(fields), confirmDelete,
                                       std::move(idempotencyKey), std::nullopt);
    // The result is not used, so a refusal can only come as an exception. It has to run before the
    // next line, which moves the mutation into the request.
    ResourceFieldRules::validate(mutation, *operation);
    return ActionRequest{*projectID, *environmentID, *bindingID, *operation, std::move(mutation)};
}

// --- Provision -----------------------------------------------------------------------

ProvisioningRequest QuorvaneMCPServer::parseProvisioning(const json& arguments) {
    const auto projectID = uuidMember(arguments, "project_id");
    const auto environmentID = uuidMember(arguments, "environment_id");
    const std::string* provider = stringMember(arguments, "provider");
    const std::string* capability = stringMember(arguments, "capability");
    if (!projectID || !environmentID || provider == nullptr || capability == nullptr) {
        refuse(std::string(provisionRequiredSentence));
    }
    static constexpr std::array<std::string_view, 5> members = {
        "project_id", "environment_id", "provider", "capability", "provisioning_id"};
    // Comes after the required members, so a call that both lacks `provider` and carries a stray
    // name hears about the required members first.
    if (!namesWithin(arguments, members)) {
        refuse("Unexpected arguments for quorvane_provision.");
    }
    // Whether the provider and capability are known is the provisioning verb's answer.
    if (!ProvisioningRequest::isWellFormedCode(*provider) ||
        !ProvisioningRequest::isWellFormedCode(*capability)) {
        refuse("provider and capability must be short lowercase identifiers.");
    }
    std::optional<UUID> provisioningID;
    // Presence is asked separately because uuidMember gives the same empty result for a missing
    // identifier and an unreadable one; only the second is refused.
    if (member(arguments, "provisioning_id") != nullptr) {
        provisioningID = uuidMember(arguments, "provisioning_id");
        if (!provisioningID) {
            refuse("provisioning_id must be a Quorvane provisioning identifier.");
        }
    }
    return ProvisioningRequest{*projectID, *environmentID, *provider, *capability, provisioningID};
}

// --- Deliver -------------------------------------------------------------------------

CredentialDeliveryRequest QuorvaneMCPServer::parseDelivery(const json& arguments) {
    const auto projectID = uuidMember(arguments, "project_id");
    const auto environmentID = uuidMember(arguments, "environment_id");
    const auto bindingID = uuidMember(arguments, "binding_id");
    const auto sourceID = uuidMember(arguments, "source_secret_id");
    const std::string* destinationName = stringMember(arguments, "destination_name");
    if (!projectID || !environmentID || !bindingID || !sourceID || destinationName == nullptr) {
        refuse(std::string(deliverRequiredSentence));
    }
    static constexpr std::array<std::string_view, 7> members = {
        "project_id",   "environment_id",   "binding_id", "source_secret_id",
        "source_field", "destination_name", "target"};
    if (!namesWithin(arguments, members)) {
        refuse("Unexpected arguments for quorvane_deliver. It takes " + sortedJoined(members) +
               ".");
    }
    if (!isConservativeIdentifier(*destinationName)) {
        refuse(
            "destination_name must be a conservative identifier: letters, digits, underscores "
            "and $, not starting with a digit, at most 128 bytes.");
    }
    // Whether the binding's store takes a target at all is the broker's check.
    std::optional<DeliveryTarget> target;
    if (const json* given = member(arguments, "target")) {
        // A value of the wrong kind and an unknown name both leave `target` empty, so the one test
        // that follows covers them and the agent gets the accepted names either way.
        if (given->is_string()) {
            target = deliveryTargetFromRawValue(given->get_ref<const std::string&>());
        }
        if (!target) {
            std::vector<std::string> names;
            for (DeliveryTarget each : allDeliveryTargets) {
                names.push_back(rawValue(each));
            }
            // Listed in the vocabulary's order, not sorted.
            refuse("target must be one of " + joined(names) + ".");
        }
    }
    CredentialDeliveryRequest request;
    request.projectID = *projectID;
    request.environmentID = *environmentID;
    request.bindingID = *bindingID;
    request.sourceVaultItemID = *sourceID;
    // Parsed while the request is filled, after the other checks, so a bad `source_field` is
    // reported only once everything else has passed.
    request.sourceField = parseSourceField(arguments);
    request.destinationName = *destinationName;
    request.target = target;
    return request;
}

std::optional<CompositeCredentialField> QuorvaneMCPServer::parseSourceField(const json& arguments) {
    const json* given = member(arguments, "source_field");
    if (given == nullptr) {
        return std::nullopt;
    }
    if (given->is_string()) {
        const auto field = compositeCredentialFieldNamed(given->get_ref<const std::string&>());
        // `token` is a known field but is refused like an unknown one. The list built below leaves
        // it out by the same test; the two must stay in step, or the sentence would offer a name
        // that is then refused.
        if (field && *field != CompositeCredentialField::token) {
            return field;
        }
    }
    std::vector<std::string> names;
    for (CompositeCredentialField field : allCompositeCredentialFields) {
        if (field != CompositeCredentialField::token) {
            names.push_back(wireName(field));
        }
    }
    refuse("source_field must name one field of a composite credential: " +
           sortedJoined(std::move(names)) + ".");
}

// --- Resources -----------------------------------------------------------------------

InventoryQuery QuorvaneMCPServer::parseResourceQuery(const json& arguments) {
    static constexpr std::array<std::string_view, 6> members = {
        "query", "project_id", "environment_id", "provider", "kind", "limit"};
    if (!namesWithin(arguments, members)) {
        refuse("Unexpected arguments for quorvane_resources. It takes " + sortedJoined(members) +
               ".");
    }
    // No member is required: an empty object passes the name check and reaches validated() with
    // nothing filled in here.
    InventoryQuery query;
    if (const json* given = member(arguments, "query")) {
        if (!given->is_string()) {
            refuse("query must be a string.");
        }
        query.text = given->get<std::string>();
    }
    if (const json* given = member(arguments, "provider")) {
        if (given->is_string()) {
            query.provider = Provider::from(given->get_ref<const std::string&>());
        }
        // Still empty after a wrong kind or an unknown name, so both get the list of providers.
        // The test sits inside the block for a given member because leaving `provider` out is
        // allowed.
        if (!query.provider) {
            std::vector<std::string> slugs;
            for (Provider provider : Provider::allCases()) {
                slugs.push_back(provider.rawValue());
            }
            refuse("provider must be one of " + sortedJoined(std::move(slugs)) + ".");
        }
    }
    if (const json* given = member(arguments, "kind")) {
        if (given->is_string()) {
            const auto kind = resourceKindFromRawValue(given->get_ref<const std::string&>());
            // A kind that exists but can't be searched is refused like an unknown one, and the
            // sentence lists only the searchable kinds.
            if (kind && ResourceInventory::isSearchable(*kind)) {
                query.kind = kind;
            }
        }
        if (!query.kind) {
            std::vector<std::string> names;
            for (ResourceKind kind : ResourceInventory::searchableKinds()) {
                names.push_back(rawValue(kind));
            }
            refuse("kind must be one of " + joined(names) + ".");
        }
    }
    if (const json* given = member(arguments, "limit")) {
        if (!isInteger(*given)) {
            refuse("limit must be an integer.");
        }
        // Zero, negative and saturated values all pass this point as they are.
        query.limit = integerValue(*given);
    }
    query.projectID = optionalIdentifier(arguments, "project_id");
    query.environmentID = optionalIdentifier(arguments, "environment_id");
    // The caller receives what validated() returns, not the query as filled in above, so new
    // members must be set before this line.
    return query.validated();
}

}  // namespace quorvane
