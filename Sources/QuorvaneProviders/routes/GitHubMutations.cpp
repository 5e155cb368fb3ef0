/*
 * Builds the requests and the body for writing and listing GitHub Actions secrets, and reduces
 * replies to results that hold no secret value. A write goes through sealingKeyRead,
 * sealingKeyFrom and then body, which checks the value, seals it to that key and writes the JSON;
 * project then words the outcome. secretRead and secretExists are a separate pair that asks
 * whether one name exists. Replies that are read pass replyObject and carriesDeniedValue before
 * any text is taken from them. The only shared state is two function-local statics, the body
 * capacity and the denied key set, each built on first use.
 */
#include "QuorvaneProviders/routes/GitHubMutations.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvaneCore/vocabulary/ResourceFieldRules.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvaneProviders/reply/ReplyDocument.hpp"
#include "QuorvaneProviders/reply/ValueFree.hpp"
#include "QuorvaneProviders/routes/ApprovedRequest.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"
#include "QuorvaneProviders/routes/ProviderMutationRouteTable.hpp"
#include "QuorvaneProviders/routes/ResourceMutationSupport.hpp"
#include "QuorvaneProviders/signing/GitHubSealedBox.hpp"

namespace quorvane {

namespace {

using nlohmann::json;

// Marked noreturn so that the default branch of project can end in this call without a return
// value.
[[noreturn]] void notGitHub(Operation operation) {
    throw QuorvaneError::unsupported(operation.rawValue() + " is not a GitHub resource operation.");
}

// Plain range comparison rather than std::isdigit, so the answer depends neither on the locale nor
// on the sign of char.
bool isDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}
bool isUpper(char c) noexcept {
    return c >= 'A' && c <= 'Z';
}

// ^[A-Za-z0-9_-]+$
bool isKeyIdentifier(std::string_view text) noexcept {
    return platform::text::isNonEmptyRunOf(text, [](char c) {
        return isDigit(c) || isUpper(c) || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
    });
}

// ^[A-Z_][A-Z0-9_]*$
bool isListedSecretName(std::string_view text) noexcept {
    // The run test comes first because it also refuses the empty text, on which front() would be
    // undefined. "_1" passes, "1A" fails on its leading digit, and "token" fails because lower
    // case is not admitted.
    return platform::text::isNonEmptyRunOf(
               text, [](char c) { return isUpper(c) || isDigit(c) || c == '_'; }) &&
           !isDigit(text.front());
}

// ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z$: a date and time to the whole second in UTC.
bool isWholeSecondTimestamp(std::string_view text) noexcept {
    // In the shape, d stands for a digit and lower-case t for a digit or a colon; the hyphens, T
    // and Z must match exactly. "2024-01-31T10:20:30Z" has the required 20 characters, while a
    // fractional second such as "30.5Z" makes the text 22 long and fails on size. Only the form is
    // tested, not the ranges of month, day or hour.
    constexpr std::string_view shape = "dddd-dd-ddTttttttttZ";
    if (text.size() != shape.size()) {
        return false;
    }
    for (std::size_t index = 0; index < shape.size(); ++index) {
        const char c = text[index];
        const bool fits = shape[index] == 'd'   ? isDigit(c)
                          : shape[index] == 't' ? (isDigit(c) || c == ':')
                                                : c == shape[index];
        if (!fits) {
            return false;
        }
    }
    return true;
}

// The repository of a scope that fits an Actions secret operation, else the refusal.
const std::string& boundRepository(const ProviderResourceScope& scope, std::string_view refusal) {
    // The returned reference points into the scope, so the scope must outlive its use. The
    // repository is tested for presence before it is dereferenced.
    if (scope.kind != ProviderResourceScopeKind::githubRepository || !scope.isWellFormed() ||
        !scope.repository) {
        throw QuorvaneError::policyDenied(std::string(refusal));
    }
    return *scope.repository;
}

// Shared by the key read and the existence read, so both are a GET to the URL the route table
// gave, with the remaining optional arguments left absent.
FixedHTTPRequest readRequest(const MutationRoute& route, const MutationRouteSpec& spec,
                             const VaultSecret& credential) {
    return FixedHTTPRequest(spec.provider, ProviderRoute::mutation(route, HTTPMethod::get),
                            spec.url, HTTPMethod::get, credential, std::nullopt, std::nullopt,
                            std::nullopt);
}

json replyObject(platform::ByteView body) {
    // The callers go on to look up keys, so anything but a JSON object stops here, including valid
    // JSON such as an array. The explicit move avoids copying the whole document out of the
    // optional.
    std::optional<json> document = reply::parseDocument(body);
    if (!document || !document->is_object()) {
        mutation::invalidReply();
    }
    return std::move(*document);
}

bool carriesDeniedValue(const json& value) {
    return ResourceValueFree::carriesForbiddenValue(value, GitHubMutations::listDeniedKeys(), 0);
}

ResourceOperationResult projectPut(const ProviderResourceScope& scope,
                                   const ResourceMutationArguments& arguments) {
    // The status is not visible here and the text claims a completed write, so this may run only
    // after a 2xx reply. The name comes from the arguments and must be canonical before it is
    // placed in the summary.
    const std::string* name = mutation::field(arguments, ResourceFieldKey::name);
    if (name == nullptr || !ResourceFieldRules::isCanonicalGitHubSecretName(*name)) {
        throw QuorvaneError::invalidInput("github.actions.secret.put requires the secret's name.");
    }
    return mutation::result(Operation::githubActionsSecretPut,
                            "Wrote the Actions secret " + *name + " on " + scope.sheetTarget() +
                                ", sealed on this computer to the repository's public key. GitHub "
                                "never shows it back.");
}

ResourceOperationResult projectList(platform::ByteView body, const VaultSecret& credential,
                                    const ProviderResourceScope& scope) {
    json reply = replyObject(body);
    const json* secrets = ValueFree::find(reply, "secrets");
    // An empty array passes, because a repository may have no secrets; a single entry that is not
    // an object refuses the whole reply.
    if (secrets == nullptr || !secrets->is_array() ||
        !std::all_of(secrets->begin(), secrets->end(),
                     [](const json& entry) { return entry.is_object(); })) {
        mutation::invalidReply();
    }
    const json* stated = ValueFree::find(reply, "total_count");
    // The JSON library counts unsigned numbers as integers too, so one above the signed 64-bit
    // maximum is refused before the conversion, which would otherwise turn it negative.
    if (stated == nullptr || !stated->is_number_integer() ||
        (stated->is_number_unsigned() &&
         stated->get<std::uint64_t>() >
             static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
        mutation::invalidReply();
    }
    const auto total = stated->get<std::int64_t>();
    // The negative test must precede the cast to unsigned, where -1 would become a huge number and
    // pass. A total above the entry count is accepted, as when a reply holds 30 entries of 40; a
    // total of 2 with 3 entries is refused.
    if (total < 0 || static_cast<std::uint64_t>(total) < secrets->size()) {
        mutation::invalidReply();
    }
    // "secrets" is itself a denied key, so the envelope is tested without it and each
    // entry on its own.
    json entries = std::move(reply["secrets"]);
    // The pointer taken from "secrets" above is dead after this erase; only the moved array may be
    // used from here on. The total was already copied out.
    reply.erase("secrets");
    if (carriesDeniedValue(reply) || std::any_of(entries.begin(), entries.end(), [](const json& e) {
            return carriesDeniedValue(e);
        })) {
        mutation::invalidReply();
    }
    std::vector<ResourceOperationItem> items;
    // Entries past the projection limit are not turned into items, though the denied-key test
    // above has covered them as well.
    const std::size_t examined = std::min(entries.size(), ValueFree::maximumProjectedItems);
    for (std::size_t index = 0; index < examined; ++index) {
        const json& entry = entries[index];
        auto name = ValueFree::identifier(ValueFree::find(entry, "name"),
                                          ValueFree::maximumIdentifierBytes, credential);
        // One unusable name costs only its own entry, not the list. The summary counts the items
        // kept, so 3 entries with one skipped and a total of 3 read "Listed 2 of 3".
        if (!name || !isListedSecretName(*name)) {
            continue;
        }
        ResourceOperationItem item{*name, *name, {}};
        auto updated = ValueFree::identifier(ValueFree::find(entry, "updated_at"),
                                             GitHubMutations::maximumUpdatedAtBytes, credential);
        // The timestamp is optional: when it is absent or malformed the name is still listed, just
        // without the attribute.
        if (updated && isWholeSecondTimestamp(*updated)) {
            item.attributes["updated_at"] = *updated;
        }
        items.push_back(std::move(item));
    }
    // If entries were sent but not one could be used, the reply is refused, so an empty result
    // means that the list itself was empty.
    if (!entries.empty() && items.empty()) {
        mutation::invalidReply();
    }
    ResourceOperationResult result = mutation::result(
        Operation::githubActionsSecretNameList,
        "Listed " + std::to_string(items.size()) + " of " + std::to_string(total) +
            " Actions secret names on " + scope.sheetTarget() +
            ". GitHub never returns a secret's value, and Quorvane never asks for one.");
    // The count is the total GitHub stated, which can be larger than the number of items kept.
    result.count = total;
    result.items = std::move(items);
    return result;
}

VaultSecret sealed(const VaultSecret& value, const GitHubMutations::SealingKey& key) {
    constexpr std::string_view unavailable =
        "The sealed box is unavailable in this build, so nothing was sent.";
    // The sealing library's failures become the program's own errors here. An exception thrown
    // inside the first handler is not caught by the catch-all beside it, so the invalidInput and
    // providerResultInvalid errors leave this function unchanged.
    try {
        return GitHubSealedBox::seal(value, key.publicKeyBase64);
    } catch (const GitHubSealedBox::Error& error) {
        switch (error.failure()) {
            case GitHubSealedBox::Failure::emptyValue:
                throw QuorvaneError::invalidInput("An empty value is never delivered.");
            case GitHubSealedBox::Failure::badPublicKey:
            case GitHubSealedBox::Failure::sealFailed:
                throw QuorvaneError::providerResultInvalid();
            case GitHubSealedBox::Failure::unavailable:
                // Leaves the switch for the throw below, so this failure and unexpected exceptions
                // end in the same message.
                break;
        }
        throw QuorvaneError::unsupported(std::string(unavailable));
    } catch (...) {
        throw QuorvaneError::unsupported(std::string(unavailable));
    }
}

}  // namespace

std::size_t GitHubMutations::putBodyCapacity() {
    static const std::size_t capacity = [] {
        const std::size_t sealed = GitHubSealedBox::sealOverhead() + largestDeliverableValueBytes;
        // Base64 writes 4 characters for each started group of 3 bytes, hence the rounding up.
        // With a 48-byte overhead, 49,152 + 48 = 49,200 bytes give 16,400 groups or 65,600
        // characters; the 34-byte template and 64 bytes for the identifier bring the capacity to
        // 65,698.
        const std::size_t base64 = 4 * ((sealed + 2) / 3);
        return base64 + putBodyTemplate.size() + keyIdentifierRoomBytes;
    }();
    return capacity;
}

const ReplyKeySet& GitHubMutations::listDeniedKeys() {
    static const ReplyKeySet keys = ValueFree::forbiddenReplyKeys().adding({"encryptedvalue"});
    return keys;
}

void GitHubMutations::validateSource(const std::optional<VaultSecret>& value) {
    // Presence is tested first because the later checks dereference the value. The size limit is
    // inclusive: 49,152 bytes pass and 49,153 are refused.
    if (!value || value->byteCount() == 0) {
        throw QuorvaneError::invalidInput(std::string(putWireName) +
                                          " needs the value the broker read from the vault.");
    }
    if (value->byteCount() > largestDeliverableValueBytes) {
        throw QuorvaneError::invalidInput("The selected value exceeds GitHub's " +
                                          std::to_string(largestDeliverableValueBytes / 1024) +
                                          " KB limit for an Actions secret.");
    }
    if (!value->isValidUTF8()) {
        throw QuorvaneError::invalidInput("The protected credential is not valid UTF-8.");
    }
}

FixedHTTPRequest GitHubMutations::sealingKeyRead(const VaultSecret& credential,
                                                 const ProviderResourceScope& scope) {
    const std::string& repository = boundRepository(
        scope, "The bound resource scope does not fit " + std::string(putWireName) + ".");
    const MutationRoute route = MutationRoute::githubActionsPublicKey(repository);
    const std::optional<MutationRouteSpec> spec = ProviderMutationRouteTable::spec(route);
    // An absent spec means that the route table does not admit this repository, so no request is
    // built.
    if (!spec) {
        throw ApprovedRequest::mismatch();
    }
    return readRequest(route, *spec, credential);
}

GitHubMutations::SealingKey GitHubMutations::sealingKeyFrom(const FixedHTTPResponse& response,
                                                            const VaultSecret& credential) {
    // The status is judged before the body, so an error reply is reported by its status and not as
    // a malformed key.
    if (!mutation::isSuccess(response.status)) {
        throw ProviderStatus::replyError(Provider::github, response);
    }
    const json reply = replyObject(response.body);
    if (carriesDeniedValue(reply)) {
        mutation::invalidReply();
    }
    auto keyID =
        ValueFree::identifier(ValueFree::find(reply, "key_id"), keyIdentifierRoomBytes, credential);
    // Unlike the identifier, the key is not read through ValueFree::identifier, so its type,
    // length and freedom from credential fields are tested here one by one.
    const json* key = ValueFree::find(reply, "key");
    if (!keyID || !isKeyIdentifier(*keyID) || key == nullptr || !key->is_string()) {
        mutation::invalidReply();
    }
    const auto& keyText = key->get_ref<const std::string&>();
    if (keyText.size() > maximumPublicKeyTextBytes ||
        CompositeCredential::anySecretFieldOccurs(credential, keyText)) {
        mutation::invalidReply();
    }
    const std::optional<platform::Bytes> decoded = platform::crypto::base64Decode(keyText);
    // Decoding only proves that the text is Base64 of the right length: a 32-byte key takes 44
    // characters, within the 64 allowed. The text itself is kept, since the seal takes the key in
    // that form.
    if (!decoded || decoded->size() != GitHubSealedBox::publicKeyBytes()) {
        mutation::invalidReply();
    }
    return SealingKey{*keyID, keyText};
}

std::optional<SecretPayload> GitHubMutations::body(Operation operation,
                                                   const std::optional<VaultSecret>& sourceValue,
                                                   const std::optional<SealingKey>& sealingKey) {
    // Returns before the value and the key are looked at, so a list needs neither.
    if (operation == Operation::githubActionsSecretNameList) {
        return std::nullopt;
    }
    if (operation != Operation::githubActionsSecretPut) {
        notGitHub(operation);
    }
    validateSource(sourceValue);
    if (!sourceValue) {
        throw QuorvaneError::invalidInput(std::string(putWireName) + " needs a value.");
    }
    if (!sealingKey) {
        throw QuorvaneError::invalidInput(
            std::string(putWireName) +
            " needs the repository's public key, read immediately before the write.");
    }
    // Sealing comes after every check on the inputs. The key identifier goes into the JSON
    // unescaped and is not tested again here, so it must have been admitted by sealingKeyFrom; a
    // quote in it would break the body.
    const VaultSecret box = sealed(*sourceValue, *sealingKey);
    // Both inserted texts are Base64 and identifier characters only: nothing to escape.
    SecretPayloadBuilder builder(putBodyCapacity());
    builder.append(R"({"encrypted_value":")");
    box.withBytes([&](platform::ByteView bytes) { builder.appendBytes(bytes); });
    builder.append(R"(","key_id":")");
    builder.append(sealingKey->keyID);
    builder.append(R"("})");
    return builder.finish();
}

ResourceOperationResult GitHubMutations::project(Operation operation, platform::ByteView body,
                                                 const VaultSecret& credential,
                                                 const ProviderResourceScope& scope,
                                                 const ResourceMutationArguments& arguments) {
    // There is no status parameter, so the caller must have established a 2xx status. The reply
    // body is used only for the list.
    switch (operation) {
        case Operation::githubActionsSecretPut:
            return projectPut(scope, arguments);
        case Operation::githubActionsSecretNameList:
            return projectList(body, credential, scope);
        default:
            notGitHub(operation);
    }
}

FixedHTTPRequest GitHubMutations::secretRead(std::string_view name, const VaultSecret& credential,
                                             const ProviderResourceScope& scope) {
    const std::string& repository =
        boundRepository(scope, "The bound resource scope does not fit a GitHub Actions secret.");
    const MutationRoute route = MutationRoute::githubActionsSecret(repository, std::string(name));
    const std::optional<MutationRouteSpec> spec = ProviderMutationRouteTable::spec(route);
    // Here the missing spec is blamed on the name and reported as invalid input, whereas
    // sealingKeyRead, which has no name, reports a template mismatch.
    if (!spec) {
        throw QuorvaneError::invalidInput("That is not a GitHub Actions secret name.");
    }
    return readRequest(route, *spec, credential);
}

bool GitHubMutations::secretExists(std::string_view name, const FixedHTTPResponse& response,
                                   const VaultSecret& credential) {
    // Must come before the success test, which would turn 404 into an error instead of the answer
    // "does not exist".
    if (response.status == 404) {
        return false;
    }
    if (!mutation::isSuccess(response.status)) {
        throw ProviderStatus::replyError(Provider::github, response);
    }
    const json reply = replyObject(response.body);
    if (carriesDeniedValue(reply)) {
        mutation::invalidReply();
    }
    auto named = ValueFree::identifier(ValueFree::find(reply, "name"),
                                       ValueFree::maximumIdentifierBytes, credential);
    // The comparison is exact, including case. A reply naming another secret is an error and not
    // false, so false has the single meaning of a 404.
    if (!named || *named != name) {
        mutation::invalidReply();
    }
    return true;
}

ResourceOperationResult GitHubMutationsProbe::projectSecretNameList(platform::ByteView body,
                                                                    const VaultSecret& credential,
                                                                    const std::string& repository) {
    // Goes through the public project so that a self-check runs the same list reduction as a real
    // reply. The repository doubles as label because the summary names the scope.
    ProviderResourceScope scope;
    scope.kind = ProviderResourceScopeKind::githubRepository;
    scope.repository = repository;
    scope.label = repository;
    const ResourceMutationArguments arguments(std::nullopt, {}, false, std::nullopt, std::nullopt);
    return GitHubMutations::project(Operation::githubActionsSecretNameList, body, credential, scope,
                                    arguments);
}

}  // namespace quorvane
