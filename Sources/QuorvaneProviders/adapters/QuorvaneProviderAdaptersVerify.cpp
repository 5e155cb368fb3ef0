/*
 * Checks a stored credential against its provider and returns a record of what the reply showed.
 * verify refuses an item that does not fit the connection, then picks a path: Cloudflare and
 * OpenAI connections without a region have a request and reply check of their own, while the rest
 * take a route and manifest from the provider table. The three paths meet in evidence, which fills
 * the common fields before each adds principal and capabilities. Failures leave by exception, so
 * no partial record is returned.
 */
#include <optional>
#include <string>
#include <utility>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePlatform/JSONLibrary.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvaneProviders/adapters/QuorvaneProviderAdapters.hpp"
#include "QuorvaneProviders/routes/ProviderRegionRouting.hpp"

// Proving that a credential works for a connection.
namespace quorvane {

namespace {

using nlohmann::json;

bool isOrganizationCharacter(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// Dereferences credentialVersion without a test, relying on verify having refused items that lack
// one. The time is an argument so that the Cloudflare path can use one clock reading for both its
// expiry test and verifiedAt.
ConnectionVerification evidence(const VaultItem& item, Provider provider, Date now) {
    ConnectionVerification verification;
    verification.credentialVersion = *item.credentialVersion;
    verification.keychainAccount = item.keychainAccount;
    verification.providerContractRevision = ConnectionVerification::contractRevision(provider);
    verification.verifiedAt = now;
    verification.scopeStatus = ScopeStatus::unknown;
    return verification;
}

// Forgets, when the verification ends either way, the access token it exchanged: no
// action ever settles a verification's own action identifier.
class DroppingVerificationTokens {
  public:
    DroppingVerificationTokens(TokenExchangeCache& cache, UUID actionID)
        : cache_(cache), actionID_(actionID) {}
    // Runs on return and on a throw alike. The cast discards what dropAction reports, since a
    // destructor has no caller to hand it to.
    ~DroppingVerificationTokens() { (void)cache_.dropAction(actionID_); }
    DroppingVerificationTokens(const DroppingVerificationTokens&) = delete;
    DroppingVerificationTokens& operator=(const DroppingVerificationTokens&) = delete;

  private:
    TokenExchangeCache& cache_;
    UUID actionID_;
};

}  // namespace

ConnectionVerification QuorvaneProviderAdapters::verify(const Connection& connection,
                                                        const VaultItem& item,
                                                        const VaultSecret& credential) {
    if (!item.provider || *item.provider != connection.provider || !item.credentialVersion) {
        throw QuorvaneError::invalidInput(std::string(itemCannotVerifyMessage));
    }
    const Provider provider = connection.provider;
    // A Cloudflare or OpenAI connection that does name a region skips both branches and is
    // verified through the table.
    if (!connection.region) {
        if (provider == Provider::cloudflare) {
            return cloudflareVerification(item, credential);
        }
        if (provider == Provider::openAI) {
            return openAIVerification(item, credential);
        }
    }

    TableRoute route;
    if (connection.region) {
        route = ProviderRegionRouting::route(provider, *connection.region, *table_);
    }
    const ProviderAdapterManifest* manifest = table_->manifest(provider);
    if (manifest == nullptr) {
        throw QuorvaneError::unsupported(std::string(noCompiledProviderMessage));
    }
    // Has to come after the null test above, because it reads through manifest.
    if (!connection.region) {
        route = manifest->verifyRoute;
    }
    ProviderConnectionContext context;
    context.connectionID = connection.id;
    context.approvedActionID = UUID::random();
    context.region = connection.region;
    context.tenant = connection.tenant;
    // Needs a name: an unnamed temporary would be destroyed at the end of this statement, before
    // the request is sent. Building it ahead of the send means a throw from there is covered too.
    const DroppingVerificationTokens dropping(*tokenCache_, context.approvedActionID);
    return tableVerification(connection, item, credential, *manifest, route, context);
}

ConnectionVerification QuorvaneProviderAdapters::tableVerification(
    const Connection& connection, const VaultItem& item, const VaultSecret& credential,
    const ProviderAdapterManifest& manifest, TableRoute route,
    const ProviderConnectionContext& context) const {
    const FixedHTTPResponse reply = tableAdapter().send(route, credential, manifest, context);
    ProviderPrincipal principal;
    // The principal callback is optional; without one, id and label stay empty and the
    // verification goes on.
    if (manifest.principal) {
        principal = manifest.principal(reply, credential);
    }
    ConnectionVerification verification = evidence(item, connection.provider, clock_->now());
    verification.principalID = std::move(principal.id);
    verification.principalLabel = std::move(principal.label);
    verification.capabilities = manifest.verifyAttests(reply, credential);
    return verification;
}

ConnectionVerification QuorvaneProviderAdapters::cloudflareVerification(
    const VaultItem& item, const VaultSecret& credential) const {
    const FixedHTTPResponse reply = safeSend(cloudflareVerifyRequest(credential));
    requireSuccess(reply);
    const json parsed = document(reply);

    // Points into parsed, so parsed has to stay alive and unchanged while result and the iterators
    // taken from it are in use.
    const json* result = nullptr;
    if (parsed.is_object()) {
        if (auto found = parsed.find("result"); found != parsed.end() && found->is_object()) {
            result = &*found;
        }
    }
    if (result == nullptr) {
        throw QuorvaneError::providerResultInvalid();
    }
    auto status = result->find("status");
    auto id = result->find("id");
    // Each end() test stands before the read it guards, as dereferencing the end iterator is
    // undefined. A status other than "active" is reported as an invalid result, not as failed
    // authentication.
    if (status == result->end() || !status->is_string() ||
        status->get_ref<const std::string&>() != "active" ||
        id == result->end() || !id->is_string()) {
        throw QuorvaneError::providerResultInvalid();
    }
    std::string principal = safeCloudflarePrincipal(id->get_ref<const std::string&>(), credential);

    const Date now = clock_->now();
    std::optional<Date> expiry;
    if (auto expires = result->find("expires_on");
        expires != result->end() && expires->is_string()) {
        expiry = platform::parseISO8601(expires->get_ref<const std::string&>());
    }
    // An expiry equal to now counts as expired: with now at 12:00:00, 12:00:00 is refused and
    // 12:00:01 passes. A missing or non-string expires_on leaves expiry empty and skips the test.
    if (expiry && *expiry <= now) {
        throw QuorvaneError::authenticationFailed();
    }

    ConnectionVerification verification = evidence(item, Provider::cloudflare, now);
    verification.providerExpiresAt = expiry;
    verification.principalID = std::move(principal);
    verification.capabilities = {Operation::cloudflareVerifyToken};
    return verification;
}

ConnectionVerification QuorvaneProviderAdapters::openAIVerification(
    const VaultItem& item, const VaultSecret& credential) const {
    const FixedHTTPResponse reply = safeSend(openAIModelsRequest(credential));
    requireSuccess(reply);
    // An absent organization is accepted and leaves the principal empty, but a malformed one
    // throws and fails the whole verification.
    std::optional<std::string> organization =
        safeOpenAIOrganization(reply.openAIOrganization, credential);

    ConnectionVerification verification = evidence(item, Provider::openAI, clock_->now());
    // Has to copy, because the next line moves the string out.
    verification.principalID = organization;
    verification.principalLabel = std::move(organization);
    verification.capabilities = {Operation::openAIListModels};
    return verification;
}

std::optional<std::string> QuorvaneProviderAdapters::safeOpenAIOrganization(
    const std::optional<std::string>& organization, const VaultSecret& credential) {
    if (!organization) {
        return std::nullopt;
    }
    const std::string& text = *organization;
    constexpr std::string_view prefix = "org-";
    // starts_with must precede substr, which throws when the text is shorter than the prefix.
    // "org-" alone is refused because nothing follows the prefix, while "org-a_1" passes the
    // character test.
    if (text.size() > longestReplyIdentifierBytes || !text.starts_with(prefix) ||
        !platform::text::isNonEmptyRunOf(std::string_view(text).substr(prefix.size()),
                                         isOrganizationCharacter) ||
        credential.occurs(text)) {
        throw QuorvaneError::providerResultInvalid();
    }
    return text;
}

// Applies the same limits as the organization check but asks for no prefix; an empty id fails the
// non-empty run test.
std::string QuorvaneProviderAdapters::safeCloudflarePrincipal(const std::string& principal,
                                                              const VaultSecret& credential) {
    if (principal.size() > longestReplyIdentifierBytes ||
        !platform::text::isNonEmptyRunOf(principal, isOrganizationCharacter) ||
        credential.occurs(principal)) {
        throw QuorvaneError::providerResultInvalid();
    }
    return principal;
}

}  // namespace quorvane
