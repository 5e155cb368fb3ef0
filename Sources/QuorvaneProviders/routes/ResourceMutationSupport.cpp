/*
 * Supplies the steps that provider mutation code shares: reading an argument field, turning a JSON
 * object into a bounded body, parsing an integer, starting a result and refusing a reply. Bad
 * input to a body becomes invalidInput and a bad reply providerResultInvalid, while an absent
 * field or unreadable number comes back as null or nullopt for the caller to judge.
 */
#include "QuorvaneProviders/routes/ResourceMutationSupport.hpp"

#include <charconv>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane::mutation {

void invalidReply() {
    throw QuorvaneError::providerResultInvalid();
}

ResourceOperationResult result(Operation operation, std::string effect) {
    const OperationTaxonomy& taxonomy = operation.taxonomy();
    ResourceOperationResult made;
    made.operation = operation.rawValue();
    made.kind = taxonomy.kind;
    made.resourceKind = taxonomy.resource;
    made.effect = std::move(effect);
    return made;
}

// The pointer leads into `arguments` and is valid only while that object lives and keeps the
// field.
const std::string* field(const ResourceMutationArguments& arguments, ResourceFieldKey key) {
    auto found = arguments.fields.find(key);
    return found == arguments.fields.end() ? nullptr : &found->second;
}

SecretPayload objectPayload(const nlohmann::json& object, std::size_t maximumBytes,
                            std::string_view refusal) {
    std::string text;
    try {
        if (!object.is_object()) {
            throw QuorvaneError::invalidInput(std::string(refusal));
        }
        text = platform::jsonCompactSorted(object);
    } catch (const nlohmann::json::exception&) {
        throw QuorvaneError::invalidInput(std::string(refusal));
    }
    // Measured after escaping, so quotes and backslashes in a text count double; a body of exactly
    // the maximum passes.
    if (text.size() > maximumBytes) {
        throw QuorvaneError::invalidInput(std::string(refusal));
    }
    return SecretPayload(platform::asBytes(text));
}

std::optional<std::int64_t> decimalInteger(std::string_view text) noexcept {
    // from_chars accepts a leading "-" but not "+", so the plus is removed here.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // "+-5" is no number.
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    const char* end = text.data() + text.size();
    std::int64_t value = 0;
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // "12a" stops before the end, "9223372036854775808" is out of range by one, and a lone "+" has
    // become empty; each gives nullopt.
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace quorvane::mutation
