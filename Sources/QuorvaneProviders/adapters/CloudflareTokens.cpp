/*
 * Turns a creation plan into a live Cloudflare token, or a token ID into a revocation, through one
 * borrowed transport. A creation runs from local checks to the permission group read, then to the
 * POST, and a 2xx reply goes to projectCreatedToken. That helper has extractTokenValue cut the
 * token out of the raw bytes first and parses the redacted copy, so the order of those two steps
 * must stay. Failures change meaning once the POST is handed over: earlier ones are plain
 * refusals, while later ones become resultUnknown unless Cloudflare answered with a 4xx. A
 * revocation checks its reply for the requested ID and then walks it for secret-shaped fields.
 */
#include "QuorvaneProviders/adapters/CloudflareTokens.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvaneProviders/http/ProviderRoute.hpp"
#include "QuorvaneProviders/http/URL.hpp"
#include "QuorvaneProviders/reply/ReplyDocument.hpp"
#include "QuorvaneProviders/reply/ResourceValueFree.hpp"
#include "QuorvaneProviders/reply/ValueFree.hpp"
#include "QuorvaneProviders/routes/ApprovedRequest.hpp"
#include "QuorvaneProviders/routes/ProviderAPIHosts.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"
#include "QuorvaneProviders/routes/ResourceMutationSupport.hpp"
#include "QuorvaneProviders/transport/ProviderReadSender.hpp"

namespace quorvane {

namespace {

using nlohmann::json;

[[noreturn]] void requireManagingToken() {
    throw QuorvaneError::invalidInput("A Cloudflare token is required.");
}

// The path is appended as given, so it must be empty for the token collection or start with a
// slash, as "/permission_groups" does. A URL that does not parse is refused as a mismatch before
// any request is built.
URL tokensURL(std::string_view path) {
    std::optional<URL> url = URL::parse("https://" + ProviderAPIHosts::cloudflare() +
                                        "/client/v4/user/tokens" + std::string(path));
    if (!url) {
        throw ApprovedRequest::mismatch();
    }
    return *url;
}

// The limit counts UTF-8 bytes, not characters: 60 two-byte letters make 120 and pass, 61 make 122
// and are refused.
bool isValidName(std::string_view name) {
    return !name.empty() && name.size() <= CloudflareTokens::maximumNameBytes &&
           platform::text::isValidUTF8(name) && !platform::text::containsControl(name) &&
           !platform::text::containsLineBreak(name);
}

// Null stands for both an absent member and one that is not a string, so callers need a single
// check. The pointer looks into the object's own storage and is valid only while that JSON value
// lives unchanged.
const std::string* text(const json& object, std::string_view key) {
    const json* value = ValueFree::find(object, key);
    return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

SecretPayload creationBody(const std::string& name, const CloudflareTokenPolicyTemplate& policy,
                           const CloudflareTokenTarget& target,
                           const CloudflarePermissionGroup& group) {
    const json resources = target.resourceMap(policy);
    // Both lists are spelled json::array because nlohmann's brace syntax turns a list of
    // string-keyed pairs into an object. The result is one "allow" policy holding one permission
    // group, so the token gets exactly the resources and the group that were resolved for it.
    const json object{
        {"name", name},
        {"policies", json::array({{{"effect", "allow"},
                                   {"resources", resources},
                                   {"permission_groups",
                                    json::array({{{"id", group.id}, {"name", group.name}}})}}})}};
    // The body holds no secret; its size is judged by the caller.
    return mutation::objectPayload(object, std::numeric_limits<std::size_t>::max(),
                                   "The token creation request could not be assembled.");
}

bool isDocumentedStatus(std::string_view status) {
    return status == "active" || status == "disabled" || status == "expired";
}

// Any departure from the expected reply throws, and create turns that into resultUnknown, because
// by then the token may exist. The checks go from raw bytes to parsed fields, so a reply that is
// too large or oddly shaped is dropped before the JSON parser runs.
CreatedProviderResource projectCreatedToken(platform::ByteView body,
                                            const std::string& expectedName,
                                            const VaultSecret& managingToken) {
    if (body.size() > CloudflareTokens::maximumCreationReplyBytes) {
        mutation::invalidReply();
    }
    std::optional<CloudflareTokens::ExtractedTokenValue> extracted =
        CloudflareTokens::extractTokenValue(body);
    if (!extracted) {
        mutation::invalidReply();
    }
    // The extraction buffer is cleared as soon as the VaultSecret has been built, so the checks
    // below work from that object and the redacted copy alone.
    const VaultSecret value(extracted->value.view());
    extracted->value.clear();
    // A reply that echoes the managing token must not be taken for a new token, or the owner's own
    // credential would be handed on as the minted one.
    const bool isManagingToken = value.withBytes([&](platform::ByteView bytes) {
        return managingToken.matches(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    });
    // Both length limits are inclusive: 20 and 200 bytes pass, 19 and 201 are refused.
    if (value.byteCount() < CloudflareTokens::minimumTokenBytes ||
        value.byteCount() > CloudflareTokens::maximumTokenBytes || !value.isValidUTF8() ||
        isManagingToken) {
        mutation::invalidReply();
    }
    // This parses the redacted copy, not body. Passing body here would put the new token into the
    // parser's ordinary strings, which are not zeroed.
    const std::optional<json> document = reply::parseDocument(extracted->redactedBody);
    if (!document || !document->is_object()) {
        mutation::invalidReply();
    }
    const json* success = ValueFree::find(*document, "success");
    const json* result = ValueFree::find(*document, "result");
    if (success == nullptr || !success->is_boolean() || !success->get<bool>() ||
        result == nullptr || !result->is_object()) {
        mutation::invalidReply();
    }
    const std::string* id = text(*result, "id");
    const std::string* name = text(*result, "name");
    const std::string* status = text(*result, "status");
    // The name must equal the requested one byte for byte, which ties the reply to this plan. Of
    // the three documented statuses only "active" gets through; a token reported as "disabled" or
    // "expired" is refused too. The three texts go into the result in the clear, so each is first
    // checked for the managing token.
    if (id == nullptr || !ApprovedRequest::canonicalTokenID(*id) || name == nullptr ||
        *name != expectedName || status == nullptr || !isDocumentedStatus(*status) ||
        managingToken.occurs(*id) || managingToken.occurs(*name) || managingToken.occurs(*status) ||
        *status != "active") {
        mutation::invalidReply();
    }
    // The expiry is optional: a missing or non-text expires_on leaves it empty and does not refuse
    // the reply.
    std::optional<Date> expiresAt;
    if (const std::string* expiry = text(*result, "expires_on")) {
        expiresAt = platform::parseISO8601(*expiry);
    }
    return CreatedProviderResource{
        ProviderResourceKind::cloudflareAPIToken, *id, *name, *status, expiresAt, value};
}

// The backslash is left out on purpose of the scan: a string with a JSON escape stops before its
// closing quote and is refused, so no escape ever has to be decoded.
bool isTokenCharacter(std::uint8_t byte) noexcept {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_';
}

bool isJSONWhiteSpace(std::uint8_t byte) noexcept {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

// The outermost value has depth 0, and depth 8 is still read. A number inside eight nested arrays
// sits at depth 8 and gives false; inside nine it sits at depth 9 and gives true, whatever it is.
// Failing towards true makes revoke refuse a reply it has not read to the end.
bool walkFindsSecretShapedField(const json& value, std::size_t depth) {
    if (depth > CloudflareTokens::maximumSecretWalkDepth) {
        return true;
    }
    static const ReplyKeySet secretShaped = {"value", "text", "secret", "plaintext"};
    if (value.is_object()) {
        for (auto entry = value.cbegin(); entry != value.cend(); ++entry) {
            // The key matters only when its member is a string: {"value": 5} passes, {"value":
            // "abc"} does not. An object or array under such a key is walked like any other.
            if ((entry->is_string() && ResourceValueFree::isForbidden(entry.key(), secretShaped)) ||
                walkFindsSecretShapedField(*entry, depth + 1)) {
                return true;
            }
        }
    } else if (value.is_array()) {
        for (const json& element : value) {
            if (walkFindsSecretShapedField(element, depth + 1)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

CreatedProviderResource CloudflareTokens::create(const VaultSecret& managingToken,
                                                 const CloudflareTokenCreationPlan& plan) const {
    if (managingToken.byteCount() == 0) {
        requireManagingToken();
    }
    // The validated target is the one used from here on; plan.target itself is not read again.
    const CloudflareTokenTarget target = plan.target.validated(plan.policyTemplate);
    if (!isValidName(plan.tokenName)) {
        throw QuorvaneError::invalidInput("The Cloudflare token name is not valid.");
    }
    // This read goes out before the creation, so its errors leave create unchanged: nothing has
    // been minted yet.
    const CloudflarePermissionGroup group =
        resolvePermissionGroup(plan.policyTemplate, managingToken);
    SecretPayload body = creationBody(plan.tokenName, plan.policyTemplate, target, group);
    // The size is measured while body still owns its bytes, since the request below moves it away.
    // Exactly 4096 bytes is allowed.
    if (body.byteCount() > maximumBodyBytes) {
        throw QuorvaneError::invalidInput("The token creation request body is too large.");
    }
    const FixedHTTPRequest request(Provider::cloudflare, ProviderRoute::cloudflareTokenCreate(),
                                   tokensURL(""), HTTPMethod::post, managingToken, std::move(body),
                                   std::nullopt, std::nullopt);
    FixedHTTPResponse response = sendCreation(request);
    // The reply holds the new token in the clear until it has been read.
    struct Wiped {
        // The guard is declared after response, so it is destroyed first and its reference is
        // still valid. It runs on every way out from here, return or throw, and only after the
        // returned resource has been built from these bytes.
        platform::Bytes& bytes;
        ~Wiped() { SecretMemory::zero(bytes.data(), bytes.size()); }
    } wiped{response.body};
    if (mutation::isSuccess(response.status)) {
        try {
            return projectCreatedToken(response.body, plan.tokenName, managingToken);
        } catch (...) {
            // Cloudflare accepted the creation: the token may exist.
            throw QuorvaneError::resultUnknown();
        }
    }
    // Only a 4xx is read as Cloudflare having turned the creation down. A 302 or a 503 does not
    // settle whether a token was made, so both are resultUnknown; a 403 goes on to its standard
    // error.
    if (response.status < 400 || response.status > 499) {
        throw QuorvaneError::resultUnknown();
    }
    throw ProviderStatus::standardError(response.status);
}

FixedHTTPResponse CloudflareTokens::sendCreation(const FixedHTTPRequest& request) const {
    try {
        return transport_->send(request);
    } catch (...) {
        // An exception does not tell whether the request had already reached Cloudflare. The
        // original error is dropped and nothing is sent again, as a second POST could mint a
        // second token.
        throw QuorvaneError::resultUnknown();
    }
}

ProviderResourceRevocation CloudflareTokens::revoke(const VaultSecret& managingToken,
                                                    std::string_view tokenID) const {
    if (managingToken.byteCount() == 0) {
        requireManagingToken();
    }
    if (!ApprovedRequest::canonicalTokenID(tokenID)) {
        throw QuorvaneError::invalidInput(
            "A Cloudflare token ID must be 32 lowercase hexadecimal characters.");
    }
    // The request is built outside the try below, so an error in building it keeps its own meaning
    // and is not reported as an unknown result.
    const FixedHTTPRequest request = ApprovedRequest::cloudflareTokenRevoke(managingToken, tokenID);
    FixedHTTPResponse response = [&] {
        try {
            return transport_->send(request);
        } catch (...) {
            throw QuorvaneError::resultUnknown();
        }
    }();
    // Unlike create, a 5xx goes to the standard mapping here, because asking again for the same ID
    // cannot make another token.
    if (!mutation::isSuccess(response.status)) {
        throw ProviderStatus::standardError(response.status);
    }
    const json envelope = ResourceValueFree::cloudflareEnvelope(response.body);
    const json* result = ValueFree::find(envelope, "result");
    const std::string* id = result != nullptr ? text(*result, "id") : nullptr;
    // The walk covers the whole envelope, not just result, so a secret-shaped text beside the
    // result also refuses the reply.
    if (id == nullptr || *id != tokenID || containsSecretShapedField(envelope)) {
        mutation::invalidReply();
    }
    return ProviderResourceRevocation{std::string(tokenID), true};
}

// Lists the groups visible to the managing token and lets the template choose. Zero matches and
// several matches are both errors, so the caller gets a group only when the choice is unambiguous.
CloudflarePermissionGroup CloudflareTokens::resolvePermissionGroup(
    const CloudflareTokenPolicyTemplate& policy, const VaultSecret& managingToken) const {
    const FixedHTTPRequest request(Provider::cloudflare,
                                   ProviderRoute::cloudflarePermissionGroups(),
                                   tokensURL("/permission_groups"), HTTPMethod::get, managingToken,
                                   std::nullopt, std::nullopt, std::nullopt);
    const FixedHTTPResponse response = ProviderReadSender::send(*transport_, request);
    if (!mutation::isSuccess(response.status)) {
        throw ProviderStatus::standardError(response.status);
    }
    const json envelope = ResourceValueFree::cloudflareEnvelope(response.body);
    const json* result = ValueFree::find(envelope, "result");
    if (result == nullptr || !result->is_array()) {
        mutation::invalidReply();
    }
    std::vector<CloudflarePermissionGroup> offered;
    for (const json& entry : *result) {
        // An entry that is not an object refuses the whole reply, while an object without a text
        // id or name is merely skipped, as it could not be named in a policy.
        if (!entry.is_object()) {
            mutation::invalidReply();
        }
        const std::string* id = text(entry, "id");
        const std::string* name = text(entry, "name");
        if (id == nullptr || name == nullptr) {
            continue;
        }
        CloudflarePermissionGroup group{*id, *name, {}};
        // Anything but an array of texts counts as no scopes at all.
        if (const json* scopes = ValueFree::find(entry, "scopes");
            scopes != nullptr && scopes->is_array() &&
            std::all_of(scopes->begin(), scopes->end(),
                        [](const json& scope) { return scope.is_string(); })) {
            for (const json& scope : *scopes) {
                group.scopes.push_back(scope.get<std::string>());
            }
        }
        offered.push_back(std::move(group));
    }
    std::vector<CloudflarePermissionGroup> matching =
        policy.matchingPermissionGroups(offered, managingToken);
    if (matching.empty()) {
        throw QuorvaneError::unsupported("Cloudflare did not offer the " + policy.displayName +
                                         " permission group to this token. Quorvane will not "
                                         "substitute a broader permission.");
    }
    if (matching.size() > 1) {
        throw QuorvaneError::unsupported("Cloudflare returned " + std::to_string(matching.size()) +
                                         " permission groups matching the " + policy.displayName +
                                         " template. Quorvane will not guess which one the "
                                         "owner meant.");
    }
    // The checks above leave exactly one element, so front() is valid. The explicit move is needed
    // because front() returns a reference into the vector, which would otherwise be copied.
    return std::move(matching.front());
}

std::optional<CloudflareTokens::ExtractedTokenValue> CloudflareTokens::extractTokenValue(
    platform::ByteView body) {
    constexpr std::string_view needle = "\"value\"";
    const std::string_view bytes(reinterpret_cast<const char*>(body.data()), body.size());
    const std::size_t found = bytes.find(needle);
    // A second occurrence anywhere, even in a nested object, refuses the reply: the scan knows
    // nothing of nesting and could not tell which one is the token.
    if (found == std::string_view::npos ||
        bytes.find(needle, found + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t at = found + needle.size();
    auto skipWhiteSpace = [&] {
        while (at < body.size() && isJSONWhiteSpace(body[at])) {
            ++at;
        }
    };
    skipWhiteSpace();
    if (at >= body.size() || body[at] != ':') {
        return std::nullopt;
    }
    ++at;
    skipWhiteSpace();
    if (at >= body.size() || body[at] != '"') {
        return std::nullopt;
    }
    // For {"value":"ab-1"} the needle is found at 1, the colon is at 8 and the opening quote at 9,
    // so start is 10. The scan stops at the closing quote at 14, giving a length of 4.
    const std::size_t start = ++at;
    while (at < body.size() && isTokenCharacter(body[at])) {
        ++at;
    }
    // Three cases end here: an empty string, a reply that stops inside the string, and a character
    // outside the token set.
    if (at == start || at >= body.size() || body[at] != '"') {
        return std::nullopt;
    }
    ExtractedTokenValue extracted{platform::SecureBytes(body.subspan(start, at - start)),
                                  platform::Bytes(body.begin(), body.end())};
    // Overwriting in place keeps the length and all other bytes, so the copy parses just as the
    // reply would: {"value":"ab-1"} becomes {"value":"xxxx"}.
    std::fill(extracted.redactedBody.begin() + static_cast<std::ptrdiff_t>(start),
              extracted.redactedBody.begin() + static_cast<std::ptrdiff_t>(at),
              static_cast<std::uint8_t>('x'));
    return extracted;
}

bool CloudflareTokens::containsSecretShapedField(const json& value) {
    return walkFindsSecretShapedField(value, 0);
}

}  // namespace quorvane
