#include <gtest/gtest.h>

#include <string>

#include "QuorvaneCore/delivery/DeliveryRecords.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvaneProviders/routes/GitHubMutations.hpp"
#include "QuorvaneProviders/routes/VercelMutations.hpp"
#include "QuorvaneProviders/signing/GitHubSealedBox.hpp"

namespace quorvane {
namespace write_body_capacities_tests {

TEST(WriteBodyCapacities, TheGitHubPutBodyHoldsTheLargestSealedValue) {
    ASSERT_EQ(GitHubSealedBox::sealOverhead(), 48u);
    EXPECT_EQ(GitHubMutations::putBodyCapacity(), 65'698u);
    EXPECT_EQ(GitHubMutations::putBodyTemplate.size(), 34u);
    // The largest sealed value in Base64, a 64-byte key identifier and the fixed text.
    const std::size_t sealed = 48 + 49'152;
    const std::size_t base64 = 4 * ((sealed + 2) / 3);
    EXPECT_LE(base64 + 64 + 34, GitHubMutations::putBodyCapacity());
}

// The body of the largest value GitHub takes, sealed for real, fits the capacity with a
// key identifier of the full room; the limit is the one the delivery store enforces.
TEST(WriteBodyCapacities, ARealSealOfTheLargestGitHubValueFitsThePutBody) {
    EXPECT_EQ(GitHubMutations::largestDeliverableValueBytes,
              SecretStore(SecretStore::githubActionsSecret).maximumValueBytes());
    const GitHubSealedBox::TestRecipient recipient;
    const VaultSecret value(platform::Bytes(GitHubMutations::largestDeliverableValueBytes, 0x7f));
    const VaultSecret sealed = GitHubSealedBox::seal(value, recipient.publicKeyBase64());
    SecretPayloadBuilder body(GitHubMutations::putBodyCapacity());
    body.append(R"({"encrypted_value":")");
    sealed.withBytes([&](platform::ByteView bytes) { body.appendBytes(bytes); });
    body.append(R"(","key_id":")" + std::string(GitHubMutations::keyIdentifierRoomBytes, '1') +
                R"("})");
    EXPECT_EQ(body.byteCount(), GitHubMutations::putBodyCapacity());
}

TEST(WriteBodyCapacities, TheVercelBodyHoldsTheLargestValueFullyEscaped) {
    EXPECT_EQ(VercelMutations::environmentBodyTemplate.size(), 71u);
    EXPECT_EQ(VercelMutations::environmentBodyCapacity(), 369'089u);
    // A value of 61,440 bytes each written as "\u00XX", its quotes, the template and
    // 376 bytes of field texts.
    const std::size_t body = 71 + (6 * 61'440 + 2) + 376;
    EXPECT_EQ(body, VercelMutations::environmentBodyCapacity());
}

}  // namespace write_body_capacities_tests
}  // namespace quorvane
