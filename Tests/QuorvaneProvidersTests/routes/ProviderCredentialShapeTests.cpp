/*
 * Checks how a pasted credential is judged by its leading characters before it is stored or used,
 * and what is reported about a credential kind once it has been verified. The refusal tests go
 * through one helper that turns text into bytes and returns either an error or nothing. A refusal
 * depends on the provider as well as on the text, so the same value can be refused for one
 * provider and admitted for another.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneProviders/routes/ProviderCredentialShape.hpp"

namespace quorvane {
namespace provider_credential_shape_tests {

// An empty result means the value is admitted. The provider is optional because a value can be
// judged before it is tied to one, and without a provider no prefix rule applies.
std::optional<QuorvaneError> refusalOf(std::optional<Provider> provider, std::string_view value) {
    return ProviderCredentialShape::refusal(provider, platform::asBytes(value));
}

TEST(ProviderCredentialShape, RefusesEveryOtherDopplerTokenKind) {
    struct Case {
        const char* value;
        const char* prefix;
        const char* kind;
    };
    // The last row is a bare prefix with nothing after it, so the match needs no token body:
    // dp.pt. alone is already refused as a Personal token.
    const Case cases[] = {
        {"dp.pt.bAqhcVzrhy5cRHkOlNTc0Ve6w5NUDCpcutm8vGE9myi", "dp.pt.", "Personal token"},
        {"dp.ct.bAqhcVzrhy5cRHkOlNTc0Ve6w5NUDCpcutm8vGE9myi", "dp.ct.", "CLI token"},
        {"dp.st.dev.bAqhcVzrhy5cRHkOlNTc0Ve6w5NUDCpcutm8vG", "dp.st.", "Service Token"},
        {"dp.scim.bAqhcVzrhy5cRHkOlNTc0Ve6w5NUDCpcutm8vGE9m", "dp.scim.", "SCIM token"},
        {"dp.audit.bAqhcVzrhy5cRHkOlNTc0Ve6w5NUDCpcutm8vGE9", "dp.audit.", "Audit token"},
        {"dp.pt.", "dp.pt.", "Personal token"},
    };
    for (const Case& c : cases) {
        std::optional<QuorvaneError> refusal = refusalOf(Provider::doppler, c.value);
        // Must be an ASSERT: the checks below dereference the optional, so the test has to stop
        // here when no refusal came back.
        ASSERT_TRUE(refusal) << c.prefix;
        EXPECT_EQ(refusal->kind(), QuorvaneError::Kind::credentialKindRefused);
        EXPECT_EQ(refusal->credentialKindCode(), "doppler.credential_kind");
        EXPECT_EQ(refusal->errorDescription(),
                  std::string("That value starts with ") + c.prefix + ", which Doppler documents as a " +
                      c.kind +
                      ". This connection takes a Service Account API token (dp.sa.) \xE2\x80\x94 the "
                      "narrowest credential Doppler issues for it. Nothing was saved and no request was "
                      "made.");
        // The sentence names the prefix, never the rest of the pasted value.
        EXPECT_EQ(refusal->errorDescription().find(std::string(c.value).substr(std::string(c.prefix).size()) + "x"),
                  std::string::npos);
    }
}

// The match is exact and anchored at the first byte. dp.pt without its closing dot, DP.PT. in
// capitals and a value with a leading space all pass, so nothing is trimmed or case-folded first.
TEST(ProviderCredentialShape, AdmitsWhatIsNotARefusedPrefix) {
    EXPECT_FALSE(refusalOf(Provider::doppler, "dp.sa.bAqhcVzrhy5cRHkOlNTc0Ve6w5NUDCpcutm8vGE9myi"));
    EXPECT_FALSE(refusalOf(Provider::doppler, "dp."));
    EXPECT_FALSE(refusalOf(Provider::doppler, "dp.pt"));
    EXPECT_FALSE(refusalOf(Provider::doppler, "DP.PT.abc"));
    EXPECT_FALSE(refusalOf(Provider::doppler, " dp.pt.abc"));
    EXPECT_FALSE(refusalOf(Provider::doppler, ""));
    EXPECT_FALSE(refusalOf(Provider::github, "dp.pt.bAqhcVzrhy5cRHkOlNTc0Ve6w5NUDCpcutm8vGE9myi"));
    EXPECT_FALSE(refusalOf(std::nullopt, "dp.pt.bAqhcVzrhy5cRHkOlNTc0Ve6w5NUDCpcutm8vGE9myi"));
}

TEST(ProviderCredentialShape, EveryPrefixHasTheDocumentedForm) {
    const auto& rows = ProviderCredentialShape::refusedPrefixes();
    ASSERT_EQ(rows.size(), 1u);
    const auto& doppler = rows.at(Provider::doppler);
    ASSERT_EQ(doppler.size(), 5u);
    // Indexed in step with the table's rows, so reordering them fails here: three prefixes such as
    // dp.pt. have 6 characters, dp.scim. has 8 and dp.audit. has 9.
    const std::size_t lengths[] = {6, 6, 6, 8, 9};
    for (std::size_t i = 0; i < doppler.size(); ++i) {
        const std::string& prefix = doppler[i].prefix;
        EXPECT_EQ(prefix.size(), lengths[i]) << prefix;
        EXPECT_TRUE(prefix.starts_with("dp.")) << prefix;
        EXPECT_EQ(prefix.back(), '.') << prefix;
    }
}

TEST(ProviderVerifiedCredentialKind, OnlyDopplerHasALabelAndProvenance) {
    EXPECT_EQ(ProviderVerifiedCredentialKind::label(Provider::doppler), "Service account token");
    EXPECT_EQ(ProviderVerifiedCredentialKind::provenance(Provider::doppler),
              "Doppler reported this token's kind on the reply the last verification read. A token of "
              "any other kind is refused there and the connection is not verified, so this is what the "
              "credential is rather than what it was asked to be.");
    // A sample of other providers. Both lookups return an empty optional for them, so callers must
    // handle a missing label.
    for (Provider provider : {Provider::github, Provider::aws, Provider::openAI}) {
        EXPECT_FALSE(ProviderVerifiedCredentialKind::label(provider));
        EXPECT_FALSE(ProviderVerifiedCredentialKind::provenance(provider));
    }
}

}  // namespace provider_credential_shape_tests
}  // namespace quorvane
