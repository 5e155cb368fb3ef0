#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/provisioning/ResourceOperationResults.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"
#include "QuorvaneCore/vocabulary/ResourceMutationArguments.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvaneProviders/http/FixedHTTPRequest.hpp"
#include "QuorvaneProviders/reply/ResourceValueFree.hpp"

namespace quorvane {

// Defined with the catalog's types (QuorvaneProviders/catalog/ServiceCatalog.hpp).
struct CatalogOperation;

// What is specific to GitHub's repository Actions secrets: the check of the value to be
// delivered, the read of the repository's public key, the body of a write, the reduction
// of GitHub's replies to a value-free result and the existence check of a delivered
// secret. GitHub takes a secret only sealed to the repository's public key, read anew
// immediately before every write; only the sealed text and the key's identifier leave,
// and GitHub never returns a value on any route.
//
// Stateless; callable from any thread at once. Nothing here sends: the two reads are
// built and their replies read here, and the adapter sends them.
struct GitHubMutations {
    GitHubMutations() = delete;

    // How the catalog presents these operations to the owner, in their fixed order, each
    // row's flags following the operation's fixed class. Built once; defined with the
    // catalog (catalog/GitHubMutations.cpp).
    static const std::vector<CatalogOperation>& catalogOperations();

    // GitHub's limit for one Actions secret, inclusive.
    static constexpr std::size_t largestDeliverableValueBytes = 48 * 1024;
    // {"encrypted_value":"","key_id":""}
    static constexpr std::string_view putBodyTemplate = R"({"encrypted_value":"","key_id":""})";
    // The room a repository key identifier is given in the body.
    static constexpr std::size_t keyIdentifierRoomBytes = 64;
    // The longest public key text read.
    static constexpr std::size_t maximumPublicKeyTextBytes = 64;
    // The longest "updated_at" text read from a list entry.
    static constexpr std::size_t maximumUpdatedAtBytes = 32;

    static constexpr std::string_view putWireName = "github.actions.secret.put";

    // The repository public key as GitHub returned it: an identifier of 1 to 64
    // characters of A-Z a-z 0-9 _ -, and standard Base64 of a 32-byte key. Lives for one
    // write and is never stored.
    struct SealingKey {
        std::string keyID;
        std::string publicKeyBase64;
    };

    // The Base64 length of the sealed box of the largest deliverable value, plus the
    // fixed text and the key identifier's room: 65,698 bytes with libsodium's 48-byte
    // seal overhead, which is asked of the sealed box. Computed once.
    static std::size_t putBodyCapacity();

    // The reply keys no GitHub reply read here may carry with a value: the forbidden
    // reply keys of ValueFree and "encryptedvalue", compared folded, so "encrypted_value"
    // is stopped too. Built once.
    static const ReplyKeySet& listDeniedKeys();

    // Whether the value may be delivered: present and not empty, at most 49,152 bytes,
    // valid UTF-8. QuorvaneError::invalidInput "github.actions.secret.put needs the value
    // the broker read from the vault.", "The selected value exceeds GitHub's 48 KB limit
    // for an Actions secret." or "The protected credential is not valid UTF-8.".
    static void validateSource(const std::optional<VaultSecret>& value);

    // The read of the bound repository's public key. A scope that is not a well-formed
    // repository scope is policyDenied "The bound resource scope does not fit
    // github.actions.secret.put."; a repository the route table does not admit is
    // transport "Provider request does not match an approved operation template.".
    static FixedHTTPRequest sealingKeyRead(const VaultSecret& credential,
                                           const ProviderResourceScope& scope);

    // The public key in the reply to sealingKeyRead. A status outside 200-299 is the
    // status's standard error; a reply that is not an object, carries a denied key with a
    // value, or whose key identifier or key is not admitted is providerResultInvalid.
    static SealingKey sealingKeyFrom(const FixedHTTPResponse& response,
                                     const VaultSecret& credential);

    // The request body: absent for the list; for a write {"encrypted_value":"<sealed>",
    // "key_id":"<id>"}, built in a zeroing buffer of putBodyCapacity. Refusals, in order:
    // validateSource's; invalidInput "github.actions.secret.put needs a value." and
    // "github.actions.secret.put needs the repository's public key, read immediately
    // before the write."; the seal's failures (unsupported "The sealed box is
    // unavailable in this build, so nothing was sent.", invalidInput "An empty value is
    // never delivered.", providerResultInvalid for a bad key or a failed seal); the
    // builder's capacity refusal; unsupported "<wire name> is not a GitHub resource
    // operation." for any other operation.
    static std::optional<SecretPayload> body(Operation operation,
                                             const std::optional<VaultSecret>& sourceValue,
                                             const std::optional<SealingKey>& sealingKey);

    // The value-free result of a reply with a status from 200 to 299. A write's reply is
    // not read: the result names the secret of the arguments (invalidInput
    // "github.actions.secret.put requires the secret's name." without a canonical one). A
    // list reply must be an object with "secrets" (an array of objects) and an integer
    // "total_count" not smaller than the entries, carry no denied key with a value, and
    // yield at least one entry when it lists any; else providerResultInvalid. Any other
    // operation is unsupported "<wire name> is not a GitHub resource operation.".
    static ResourceOperationResult project(Operation operation, platform::ByteView body,
                                           const VaultSecret& credential,
                                           const ProviderResourceScope& scope,
                                           const ResourceMutationArguments& arguments);

    // The read of the Actions secret of this name on the bound repository. A scope that
    // does not fit is policyDenied "The bound resource scope does not fit a GitHub Actions
    // secret."; a name the route table does not admit is invalidInput "That is not a
    // GitHub Actions secret name.".
    static FixedHTTPRequest secretRead(std::string_view name, const VaultSecret& credential,
                                       const ProviderResourceScope& scope);

    // Whether the reply to secretRead says the secret exists: false on 404, true on a 2xx
    // reply naming exactly this secret; other statuses are their standard error, any other
    // reply providerResultInvalid.
    static bool secretExists(std::string_view name, const FixedHTTPResponse& response,
                             const VaultSecret& credential);
};

// The list projection over a given body, for self-checks; nothing in the application
// calls it.
struct GitHubMutationsProbe {
    GitHubMutationsProbe() = delete;

    // GitHubMutations::project for the list, with a repository scope of `repository`
    // (also its label) and empty arguments.
    static ResourceOperationResult projectSecretNameList(platform::ByteView body,
                                                         const VaultSecret& credential,
                                                         const std::string& repository);
};

}  // namespace quorvane
