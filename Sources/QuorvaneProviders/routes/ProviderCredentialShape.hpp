#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {

// Refuses a pasted value whose leading bytes show it is another kind of credential than
// the provider's connections take, before anything is saved or sent. Keyed by provider:
// further rows need no new code.
struct ProviderCredentialShape {
    ProviderCredentialShape() = delete;

    // A published prefix and the kind of credential it marks.
    struct RefusedPrefix {
        std::string prefix;
        std::string kind;

        friend bool operator==(const RefusedPrefix&, const RefusedPrefix&) = default;
    };

    // Doppler: the personal, CLI, service, SCIM and audit token prefixes, in that order.
    static const std::map<Provider, std::vector<RefusedPrefix>>& refusedPrefixes();

    static constexpr std::string_view refusalCode = "doppler.credential_kind";

    // The error to throw for a value of the provider that begins with a refused prefix
    // (the first matching row decides), or none when it may be saved. The bytes are
    // compared as they are: never decoded, trimmed or copied.
    static std::optional<QuorvaneError> refusal(std::optional<Provider> provider,
                                                platform::ByteView bytes);
};

// The label of the credential kind a provider's verification proved, and where that
// knowledge comes from.
struct ProviderVerifiedCredentialKind {
    ProviderVerifiedCredentialKind() = delete;

    // Doppler: "Service account token".
    static const std::map<Provider, std::string>& labels();

    static std::optional<std::string> label(Provider provider);
    // Doppler's provenance sentence; none for every other provider.
    static std::optional<std::string> provenance(Provider provider);
};

}  // namespace quorvane
