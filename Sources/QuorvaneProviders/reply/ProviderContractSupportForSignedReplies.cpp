/*
 * Answers each question by handing bytes to CompositeCredential's matchers, so the rule for what
 * counts as an occurrence lives there and not here. In the whole-secret check the comparison runs
 * inside the withBytes callback, and just the yes or no leaves it.
 */
#include "QuorvaneProviders/reply/ProviderContractSupportForSignedReplies.hpp"

#include "QuorvaneCore/secrets/CompositeCredential.hpp"

namespace quorvane {

bool ProviderContractSupportForSignedReplies::occurs(std::string_view text,
                                                     platform::ByteView body) noexcept {
    return CompositeCredential::bytesOccur(platform::asBytes(text), body);
}

bool ProviderContractSupportForSignedReplies::occurs(const VaultSecret& secret,
                                                     platform::ByteView body) {
    return secret.withBytes(
        [&](platform::ByteView bytes) { return CompositeCredential::bytesOccur(bytes, body); });
}

bool ProviderContractSupportForSignedReplies::partiallyOccurs(const VaultSecret& secret,
                                                              platform::ByteView body) {
    return CompositeCredential::partiallyOccurs(secret, body);
}

}  // namespace quorvane
