/*
 * Checks two searches for a secret in a reply body: occurs() wants the whole text as one
 * contiguous run of bytes, while partiallyOccurs() is content with 32 bytes of it and skips
 * whitespace in the body.
 */
#include "QuorvaneProviders/reply/ProviderContractSupportForSignedReplies.hpp"

#include <gtest/gtest.h>

#include <string>

#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvaneProvidersTests/reply/ReplyBodies.hpp"

namespace quorvane {
namespace provider_contract_support_for_signed_replies_tests {

using Support = ProviderContractSupportForSignedReplies;
using testing::body;

VaultSecret secret(const std::string& value) {
    return VaultSecret(platform::asBytes(value));
}

TEST(ProviderContractSupportForSignedReplies, FindsATextOrTheWholeSecretInTheBody) {
    const auto reply = body(R"({"id":"x","echo":"sk-abc123"})");
    EXPECT_TRUE(Support::occurs("sk-abc123", reply));
    EXPECT_TRUE(Support::occurs(secret("sk-abc123"), reply));
    EXPECT_FALSE(Support::occurs("sk-abc124", reply));
    EXPECT_FALSE(Support::occurs(secret("sk-abc124"), reply));
    // An empty needle finds nothing, unlike in std::string::find, which would match it in any
    // reply.
    EXPECT_FALSE(Support::occurs("", reply));
    EXPECT_FALSE(Support::occurs(secret(""), reply));
    EXPECT_FALSE(Support::occurs("abc", body("ab")));
    EXPECT_FALSE(Support::occurs(secret("abc"), body("ab")));
    EXPECT_TRUE(Support::occurs(secret("ab"), body("ab")));
    // Bytes, not characters: a secret broken across lines is no contiguous run.
    EXPECT_FALSE(Support::occurs(secret("sk-abc123"), body("sk-abc\n123")));
}

TEST(ProviderContractSupportForSignedReplies, FindsAnyThirtyTwoBytesOfTheSecretIgnoringWhitespace) {
    const std::string value = "0123456789abcdefghijklmnopqrstuvwxyzABCD";  // 40 bytes
    const VaultSecret held = secret(value);
    // Bytes 8 to 39 are the last 32-byte window of the 40, so the match need not begin at the
    // start of the secret.
    EXPECT_TRUE(Support::partiallyOccurs(held, body("x" + value.substr(8, 32) + "y")));
    EXPECT_TRUE(Support::partiallyOccurs(
        held, body("{\"k\":\"" + value.substr(0, 16) + "\r\n " + value.substr(16, 16) + "\"}")));
    // With 31 bytes on either side there is no full window. A shorter secret is therefore never
    // reported here, even when the body holds it whole, and needs occurs().
    EXPECT_FALSE(Support::partiallyOccurs(held, body(value.substr(0, 31))));
    EXPECT_FALSE(Support::partiallyOccurs(secret(value.substr(0, 31)), body(value)));
}

}  // namespace provider_contract_support_for_signed_replies_tests
}  // namespace quorvane
