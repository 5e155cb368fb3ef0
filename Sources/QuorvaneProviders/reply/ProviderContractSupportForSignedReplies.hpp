#pragma once

#include <string_view>

#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {

// Whether a reply body echoes something it must not: the adapters run these on the raw
// body, before any parser sees it, and refuse the reply on a match. Stateless.
struct ProviderContractSupportForSignedReplies {
    ProviderContractSupportForSignedReplies() = delete;

    // Whether the text's UTF-8 bytes occur as one contiguous run in the body; never for
    // an empty text or one longer than the body.
    static bool occurs(std::string_view text, platform::ByteView body) noexcept;
    // Whether the secret's whole value occurs as one contiguous run in the body, read only
    // inside the secret's scoped read; never for an empty secret.
    static bool occurs(const VaultSecret& secret, platform::ByteView body);
    // Whether any 32 consecutive bytes of the secret occur in the body, spaces, tabs,
    // line feeds and carriage returns ignored on both sides: a reply carrying part of the
    // secret, or the secret broken across lines, is caught too.
    static bool partiallyOccurs(const VaultSecret& secret, platform::ByteView body);
};

}  // namespace quorvane
