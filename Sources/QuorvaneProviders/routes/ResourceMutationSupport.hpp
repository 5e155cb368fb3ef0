#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneCore/provisioning/ResourceOperationResults.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceMutationArguments.hpp"
#include "QuorvanePlatform/JSONLibrary.hpp"

// What the provider mutation namespaces share: the frame of every result, the argument
// fields they read, and the one way a small request object becomes a body.
namespace quorvane::mutation {

// A status from 200 to 299.
constexpr bool isSuccess(int status) noexcept {
    return status >= 200 && status <= 299;
}

// QuorvaneError::providerResultInvalid: a reply of a shape the operation does not expect.
[[noreturn]] void invalidReply();

// A result of `operation` with its wire name, the kind and resource of its taxonomy and
// `effect`; no id, count, items or preview yet.
ResourceOperationResult result(Operation operation, std::string effect);

// The argument field's text, or null when it is not given.
const std::string* field(const ResourceMutationArguments& arguments, ResourceFieldKey key);

// The object written compactly with sorted keys, copied into zeroing storage. An object
// that is not a JSON object, cannot be written (a text that is not UTF-8) or is longer
// than `maximumBytes` is QuorvaneError::invalidInput with `refusal`.
SecretPayload objectPayload(const nlohmann::json& object, std::size_t maximumBytes,
                            std::string_view refusal);

// A decimal integer: an optional leading "+" or "-", then digits only, within the range
// of a signed 64-bit integer; absent for anything else, the empty text included.
std::optional<std::int64_t> decimalInteger(std::string_view text) noexcept;

}  // namespace quorvane::mutation
