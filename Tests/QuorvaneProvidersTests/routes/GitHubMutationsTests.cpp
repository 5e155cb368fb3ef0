#include "QuorvaneProviders/routes/GitHubMutations.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvaneProviders/signing/GitHubSealedBox.hpp"
#include "QuorvaneProvidersTests/adapters/ProviderServerFixture.hpp"

namespace quorvane {
namespace git_hub_mutations_tests {

using testing::argumentsOf;
using testing::errorOf;
using testing::kRepository;
using testing::ProviderServerTest;
using testing::scopeOf;
using testing::secretOf;
using Kind = QuorvaneError::Kind;

const VaultSecret kToken = secretOf("ghp_canary0123456789abcdefghijklmnop");

std::string textOf(const SecretPayload& payload) {
    return payload.withBytes([](platform::ByteView bytes) { return platform::toString(bytes); });
}

std::string keyOfLength(std::size_t bytes) {
    return platform::crypto::base64Encode(platform::Bytes(bytes, 7));
}

std::string keyReply(const std::string& keyID, const std::string& key) {
    return R"({"key_id":")" + keyID + R"(","key":")" + key + R"("})";
}

// The two reads as the adapter sends them, here straight through the transport.
GitHubMutations::SealingKey sealingKeyOver(FixedHTTPTransport& transport,
                                           const ProviderResourceScope& scope) {
    return GitHubMutations::sealingKeyFrom(
        transport.send(GitHubMutations::sealingKeyRead(kToken, scope)), kToken);
}
bool existsOver(FixedHTTPTransport& transport, std::string_view name,
                const ProviderResourceScope& scope) {
    return GitHubMutations::secretExists(
        name, transport.send(GitHubMutations::secretRead(name, kToken, scope)), kToken);
}

TEST(GitHubMutations, TheSourceValueIsCheckedBeforeAnythingIsSent) {
    struct Case {
        const char* name;
        std::optional<VaultSecret> value;
        std::optional<QuorvaneError> error;
    };
    const auto needsValue = QuorvaneError::invalidInput(
        "github.actions.secret.put needs the value the broker read from the vault.");
    const std::vector<Case> cases = {
        {"the largest value", VaultSecret(platform::Bytes(49'152, 'a')), std::nullopt},
        {"one byte more", VaultSecret(platform::Bytes(49'153, 'a')),
         QuorvaneError::invalidInput(
             "The selected value exceeds GitHub's 48 KB limit for an Actions secret.")},
        {"zero bytes", secretOf(""), needsValue},
        {"no value", std::nullopt, needsValue},
        {"not UTF-8", VaultSecret(platform::Bytes{0xc3}),
         QuorvaneError::invalidInput("The protected credential is not valid UTF-8.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.error) {
            EXPECT_EQ(errorOf([&] { GitHubMutations::validateSource(c.value); }), *c.error);
        } else {
            EXPECT_NO_THROW(GitHubMutations::validateSource(c.value));
        }
    }
}

TEST(GitHubMutations, AWriteBodyCarriesOnlyTheSealedValueAndTheKeyIdentifier) {
    const GitHubSealedBox::TestRecipient recipient;
    const std::string keyID = "568250167242549743";
    const auto body =
        GitHubMutations::body(Operation::githubActionsSecretPut, secretOf("s3cret"),
                              GitHubMutations::SealingKey{keyID, recipient.publicKeyBase64()});
    ASSERT_TRUE(body);
    const std::string text = textOf(*body);
    const auto parsed = platform::parseJSON(text);
    ASSERT_TRUE(parsed && parsed->is_object());
    ASSERT_EQ(parsed->size(), 2u);
    EXPECT_TRUE(text.starts_with(R"({"encrypted_value":")"));
    EXPECT_EQ((*parsed)["key_id"], keyID);
    const std::string sealed = (*parsed)["encrypted_value"];
    EXPECT_EQ(text.size(), sealed.size() + keyID.size() + 34);
    const auto opened = recipient.open(sealed);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->matches("s3cret"));
    EXPECT_EQ(text.find("s3cret"), std::string::npos);

    EXPECT_FALSE(
        GitHubMutations::body(Operation::githubActionsSecretNameList, std::nullopt, std::nullopt));
}

TEST(GitHubMutations, WriteBodyRefusalsAreExact) {
    struct Case {
        const char* name;
        Operation operation;
        std::optional<VaultSecret> value;
        std::optional<GitHubMutations::SealingKey> key;
        QuorvaneError error;
    };
    const GitHubMutations::SealingKey good{"k1", keyOfLength(32)};
    const std::vector<Case> cases = {
        {"no key", Operation::githubActionsSecretPut, secretOf("v"), std::nullopt,
         QuorvaneError::invalidInput("github.actions.secret.put needs the repository's public "
                                     "key, read immediately before the write.")},
        {"a key that is no key", Operation::githubActionsSecretPut, secretOf("v"),
         GitHubMutations::SealingKey{"k1", keyOfLength(31)},
         QuorvaneError::providerResultInvalid()},
        {"an empty value", Operation::githubActionsSecretPut, secretOf(""), good,
         QuorvaneError::invalidInput(
             "github.actions.secret.put needs the value the broker read from the vault.")},
        {"another operation", Operation::vercelEnvCreate, secretOf("v"), good,
         QuorvaneError::unsupported("vercel.env.create is not a GitHub resource operation.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { GitHubMutations::body(c.operation, c.value, c.key); }), c.error);
    }
}

std::string secretsReply(const std::string& entries, const std::string& total) {
    return R"({"total_count":)" + total + R"(,"secrets":[)" + entries + "]}";
}

ResourceOperationResult listed(const std::string& reply) {
    return GitHubMutationsProbe::projectSecretNameList(platform::asBytes(reply), kToken,
                                                       kRepository);
}

TEST(GitHubMutations, AListReportsAtMost25NamesOfTheStatedTotal) {
    std::string entries;
    for (int index = 0; index < 40; ++index) {
        entries += (index == 0 ? "" : ",");
        entries += R"({"name":"SECRET_)" + std::to_string(index) +
                   R"(","created_at":"2024-01-01T00:00:00Z","updated_at":"2024-01-02T03:04:05Z"})";
    }
    const auto result = listed(secretsReply(entries, "40"));
    EXPECT_EQ(result.operation, "github.actions.secret.list");
    EXPECT_EQ(result.count, 40);
    ASSERT_EQ(result.items.size(), 25u);
    EXPECT_EQ(
        result.items[0],
        (ResourceOperationItem{"SECRET_0", "SECRET_0", {{"updated_at", "2024-01-02T03:04:05Z"}}}));
    EXPECT_EQ(result.effect,
              "Listed 25 of 40 Actions secret names on GitHub repository octo/hello-world. GitHub "
              "never returns a secret's value, and Quorvane never asks for one.");

    EXPECT_EQ(listed(secretsReply("", "0")).effect.substr(0, 13), "Listed 0 of 0");
}

TEST(GitHubMutations, ListEntriesKeepOnlyCanonicalNamesAndWholeSecondTimes) {
    const auto result = listed(secretsReply(R"(
        {"name":"lower_case"},
        {"name":"FRACTION","updated_at":"2024-01-02T03:04:05.123Z"},
        {"name":"OFFSET","updated_at":"2024-01-02T03:04:05+01:00"},
        {"name":"_UNDERSCORED"},
        {"name":"9LIVES"})",
                                            "5"));
    EXPECT_EQ(result.items,
              (std::vector<ResourceOperationItem>{{"FRACTION", "FRACTION", {}},
                                                  {"OFFSET", "OFFSET", {}},
                                                  {"_UNDERSCORED", "_UNDERSCORED", {}}}));
}

TEST(GitHubMutations, ListRepliesOfTheWrongShapeAreRefused) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"total as a boolean", secretsReply(R"({"name":"A"})", "true")},
        {"total below the entries", secretsReply(R"({"name":"A"},{"name":"B"})", "1")},
        {"no total", R"({"secrets":[]})"},
        {"secrets not an array", R"({"total_count":0,"secrets":{}})"},
        {"an entry that is not an object", secretsReply(R"("A")", "1")},
        {"no entry passes", secretsReply(R"({"name":"lower"})", "1")},
        {"a sealed value in an entry", secretsReply(R"({"name":"A","encrypted_value":"x"})", "1")},
        {"a value in the envelope", R"({"total_count":0,"secrets":[],"value":"x"})"},
        {"not JSON", "secrets"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(errorOf([&] { listed(c.second); }).kind(), Kind::providerResultInvalid);
    }
}

TEST(GitHubMutations, AWriteIsProjectedFromItsArguments) {
    const auto scope = scopeOf(ProviderResourceScopeKind::githubRepository);
    const auto result = GitHubMutations::project(
        Operation::githubActionsSecretPut, platform::asBytes("not read"), kToken, scope,
        argumentsOf({{ResourceFieldKey::name, "DEPLOY_KEY"}}));
    EXPECT_EQ(result.kind, OperationKind::deliver);
    EXPECT_EQ(result.resourceKind, ResourceKind::actionsSecret);
    EXPECT_FALSE(result.resourceID);
    EXPECT_EQ(result.effect,
              "Wrote the Actions secret DEPLOY_KEY on GitHub repository octo/hello-world, sealed "
              "on this computer to the repository's public key. GitHub never shows it back.");
    EXPECT_EQ(errorOf([&] {
                  GitHubMutations::project(Operation::githubActionsSecretPut, {}, kToken, scope,
                                           argumentsOf({{ResourceFieldKey::name, "lower"}}));
              }),
              QuorvaneError::invalidInput("github.actions.secret.put requires the secret's name."));
}

class GitHubMutationsServerTest : public ProviderServerTest {};

TEST_F(GitHubMutationsServerTest, ThePublicKeyIsReadFromTheBoundRepository) {
    const std::string key = keyOfLength(32);
    reply(200, keyReply("568250167242549743", key));
    const auto sealing =
        sealingKeyOver(transport_, scopeOf(ProviderResourceScopeKind::githubRepository));
    EXPECT_EQ(sealing.keyID, "568250167242549743");
    EXPECT_EQ(sealing.publicKeyBase64, key);
    ASSERT_EQ(requests().size(), 1u);
    const std::string request = requests()[0];
    EXPECT_EQ(requestLine(request),
              "GET /repos/octo/hello-world/actions/secrets/public-key HTTP/1.1");
    EXPECT_TRUE(hasHeader(request, "Authorization: Bearer ghp_canary0123456789abcdefghijklmnop"));
    EXPECT_TRUE(hasHeader(request, "X-GitHub-Api-Version: 2026-03-10"));
}

TEST_F(GitHubMutationsServerTest, PublicKeyRepliesThatAreNotAKeyAreRefused) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"31 bytes", keyReply("k1", keyOfLength(31))},
        {"33 bytes", keyReply("k1", keyOfLength(33))},
        {"a 65-byte key text", keyReply("k1", keyOfLength(32) + std::string(21, 'A'))},
        {"a key identifier with a dot", keyReply("k.1", keyOfLength(32))},
        {"a sealed value anywhere",
         R"({"key_id":"k1","key":")" + keyOfLength(32) + R"(","meta":{"encrypted_value":"x"}})"},
        {"no key", R"({"key_id":"k1"})"},
        {"an array", "[]"},
    };
    const auto scope = scopeOf(ProviderResourceScopeKind::githubRepository);
    for (const auto& [name, body] : cases) {
        SCOPED_TRACE(name);
        reply(200, body);
        EXPECT_EQ(errorOf([&] { sealingKeyOver(transport_, scope); }).kind(),
                  Kind::providerResultInvalid);
        settle();
    }
}

TEST_F(GitHubMutationsServerTest, SecretExistenceIsAnsweredByTheSecretsOwnRoute) {
    const auto scope = scopeOf(ProviderResourceScopeKind::githubRepository);
    reply(404, R"({"message":"Not Found"})");
    EXPECT_FALSE(existsOver(transport_, "DEPLOY_KEY", scope));
    settle();
    reply(200, R"({"name":"DEPLOY_KEY","created_at":"2024-01-01T00:00:00Z"})");
    EXPECT_TRUE(existsOver(transport_, "DEPLOY_KEY", scope));
    settle();
    reply(200, R"({"name":"OTHER_KEY"})");
    EXPECT_EQ(errorOf([&] { existsOver(transport_, "DEPLOY_KEY", scope); }).kind(),
              Kind::providerResultInvalid);
    settle();
    reply(403, "{}");
    EXPECT_EQ(errorOf([&] { existsOver(transport_, "DEPLOY_KEY", scope); }),
              QuorvaneError::permissionMissing());
    ASSERT_EQ(requests().size(), 4u);
    EXPECT_EQ(requestLine(requests()[0]),
              "GET /repos/octo/hello-world/actions/secrets/DEPLOY_KEY HTTP/1.1");
}

TEST(GitHubMutations, ReadsOfScopesAndNamesThatDoNotFitAreNeverBuilt) {
    const auto repository = scopeOf(ProviderResourceScopeKind::githubRepository);
    const auto zone = scopeOf(ProviderResourceScopeKind::cloudflareZone);
    EXPECT_EQ(errorOf([&] { GitHubMutations::sealingKeyRead(kToken, zone); }),
              QuorvaneError::policyDenied(
                  "The bound resource scope does not fit github.actions.secret.put."));
    EXPECT_EQ(errorOf([&] { GitHubMutations::secretRead("A", kToken, zone); }),
              QuorvaneError::policyDenied(
                  "The bound resource scope does not fit a GitHub Actions secret."));
    EXPECT_EQ(errorOf([&] { GitHubMutations::secretRead("lower", kToken, repository); }),
              QuorvaneError::invalidInput("That is not a GitHub Actions secret name."));
}

}  // namespace git_hub_mutations_tests
}  // namespace quorvane
