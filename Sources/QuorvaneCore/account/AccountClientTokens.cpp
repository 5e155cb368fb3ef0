/*
 * Issues, lists and revokes API tokens through the account service's "/api/tokens" routes.
 * Issuing, listing and revoking start in the same order: cancellation, checks on any input, the
 * session, the service check, then the request. A status other than the expected one goes to
 * tokenFailure, which turns it into an APITokenError and may also end the session. Issuing has a
 * second stage: the secret is taken out of the reply before parsing, the decoded record is
 * compared with the request, and a token that fails is revoked again.
 */
#include <string>
#include <utility>

#include "QuorvaneCore/account/AccountAPITokens.hpp"
#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/account/AccountJSON.hpp"
#include "QuorvanePlatform/Cancellation.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {

namespace {

using Case = APITokenError::Case;

APITokenError tokenError(Case errorCase) {
    return APITokenError(errorCase);
}

// The id under the reply's "token" member, when it is one: what the service
// says it minted, read from a reply whose value member has already been
// blanked.
std::optional<std::string> mintedID(platform::ByteView body) {
    const auto parsed = accountjson::parse(body);
    if (!parsed || !(*parsed)->is_object()) {
        return std::nullopt;
    }
    auto token = (*parsed)->find("token");
    if (token == (*parsed)->end() || !token->is_object()) {
        return std::nullopt;
    }
    auto id = token->find("id");
    if (id == token->end() || !id->is_string()) {
        return std::nullopt;
    }
    // The id is later appended to a request path, so one that fails the check counts as absent and
    // no DELETE is built from it.
    try {
        return APITokenRequestValidation::tokenID(id->get_ref<const std::string&>());
    } catch (const APITokenError&) {
        return std::nullopt;
    }
}

}  // namespace

// Chooses the error from the status first and the body's code second; route changes the wording of
// two cases only. It returns the error for the caller to throw, but is not a pure mapping: a
// session-ending 401 also runs handleAuthenticationFailure.
APITokenError DeviceAccountClient::tokenFailure(const AccountHTTPResponse& reply,
                                                TokenRoute route) {
    const int status = reply.statusCode;
    // 429 and the 5xx range are settled by status alone, so the body of such a reply is not read
    // for a code.
    if (status == 429) {
        return tokenError(Case::rateLimited);
    }
    if (status >= 500 && status <= 599) {
        return tokenError(Case::serviceUnavailable);
    }
    const std::string code = errorCode(reply.bodyBytes()).value_or("");
    switch (status) {
        case 400:
            if (code == "invalid_token_name") {
                return tokenError(Case::invalidName);
            }
            if (code == "invalid_scopes") {
                return tokenError(Case::invalidScopes);
            }
            if (code == "invalid_expiry") {
                return tokenError(Case::invalidExpiry);
            }
            if (code == "invalid_token_id") {
                return tokenError(Case::invalidTokenID);
            }
            return tokenError(Case::invalidResponse);
        case 401:
            if (code == "account_deletion_pending") {
                return tokenError(Case::accountDeletionPending);
            }
            // The same code means different things to the owner: while issuing, it is this
            // computer's link that is too old, on the other routes it is reported against the
            // token.
            if (code == "token_predates_mfa") {
                return tokenError(route == TokenRoute::issue ? Case::deviceLinkPredatesMfa
                                                             : Case::tokenPredatesMfa);
            }
            // Only codes that isSessionEndingCode recognises reach the session handling. Any other
            // 401 is reported as a session this route does not accept, and nothing is done to the
            // session here.
            if (isSessionEndingCode(code)) {
                handleAuthenticationFailure(reply);
                return tokenError(Case::sessionRejected);
            }
            return tokenError(Case::deviceSessionNotAccepted);
        case 403:
            if (code == "insufficient_scope") {
                return tokenError(route == TokenRoute::issue ? Case::scopeNotMintableFromThisMac
                                                             : Case::insufficientScope);
            }
            if (code == "token_not_issued_by_caller") {
                return tokenError(Case::tokenNotIssuedByCaller);
            }
            return tokenError(Case::deviceSessionNotAccepted);
        case 404:
            // The code separates a token that does not exist from a service without this route;
            // both answer 404.
            return tokenError(code == "token_not_found" ? Case::tokenNotFound
                                                        : Case::routeNotDeployed);
        default:
            return tokenError(Case::invalidResponse);
    }
}

// Mints a token and returns its record together with a holder for the one-time value. Once the
// service has answered 201 a token exists there, so the failures handled below go through refuse,
// which tries to revoke it.
IssuedAPIToken DeviceAccountClient::issueAPIToken(std::string_view name,
                                                  std::vector<APITokenScope> scopes,
                                                  APITokenExpiry expiry) {
    refuseIfCancelled<APITokenError>();
    // The checked copies are used from here on, both for the request and for the comparison with
    // the reply.
    const std::string checkedName = APITokenRequestValidation::name(name);
    const std::vector<APITokenScope> checkedScopes =
        APITokenRequestValidation::scopes(std::move(scopes));
    const SessionCredential session = sessionOr<APITokenError>();
    requireServiceOr<APITokenError>();

    nlohmann::json body = {{"name", checkedName}, {"scopes", nlohmann::json::array()}};
    for (const auto scope : checkedScopes) {
        body["scopes"].push_back(scope.rawValue());
    }
    // A token without expiry is asked for by leaving the member out, not by sending null or 0.
    if (const auto days = expiry.days()) {
        body["expiresInDays"] = *days;
    }
    if (!body.is_object()) {
        throw AccountClientError::invalidResponse();
    }
    const std::string text = platform::jsonExactCompact(body);
    AccountHTTPResponse reply =
        sendOr<APITokenError>("/api/tokens", "POST", session, platform::asBytes(text));
    // Only 201 counts as minted. A 200, for example, reaches the default branch of tokenFailure
    // and becomes invalidResponse.
    if (reply.statusCode != 201) {
        throw tokenFailure(reply, TokenRoute::issue);
    }

    // The value is lifted out of the reply (and blanked in it) before anything
    // parses it.
    auto extracted = APITokenValueExtraction::extract(reply.body.mutableView());
    // The service minted a token this computer refuses. Left live, it would be a
    // credential nobody holds the value of; it is revoked (best effort) and the
    // owner is told its id.
    auto refuse = [&](const std::optional<std::string>& id) -> APITokenError {
        // Without an id there is nothing to revoke or to name to the owner, so the plain error is
        // all that can be given.
        if (!id) {
            return tokenError(Case::invalidResponse);
        }
        // Stays false unless the DELETE answers 200, so another status and a thrown APITokenError
        // are both reported as not revoked.
        bool revoked = false;
        try {
            const AccountHTTPResponse revocation =
                sendOr<APITokenError>("/api/tokens/" + *id, "DELETE", session, std::nullopt);
            revoked = revocation.statusCode == 200;
        } catch (const APITokenError&) {
            // Reported below as not revoked.
        }
        return APITokenError::refusedIssue(*id, revoked);
    };
    // No value was extracted, so no id came with it either; it has to be looked up in the reply
    // itself.
    if (!extracted) {
        throw refuse(mintedID(reply.bodyBytes()));
    }
    APITokenRecord record;
    try {
        // Parsing the redacted body rather than the original keeps the secret out of the parser's
        // strings.
        const auto parsed = accountjson::parse(extracted->redactedBody);
        if (!parsed || !(*parsed)->is_object()) {
            throw tokenError(Case::invalidResponse);
        }
        auto token = (*parsed)->find("token");
        if (token == (*parsed)->end() || !token->is_object()) {
            throw tokenError(Case::invalidResponse);
        }
        record = APITokenResponseDecoding::record(*token);
    } catch (const APITokenError&) {
        // Covers the three throws above as well as a record that does not decode: whatever the
        // cause, the id from the extraction is still known.
        throw refuse(extracted->id);
    }
    // The record must describe the token that was asked for. For expiry only presence is compared:
    // a request without one is refused if the reply carries expiresAt, and the reverse.
    const bool matches = record.id == extracted->id && record.status == APITokenStatus::active &&
                         !record.revokedAt && record.scopes == checkedScopes &&
                         record.expiresAt.has_value() == expiry.days().has_value();
    if (!matches) {
        throw refuse(extracted->id);
    }
    // Must come before the return, which moves record away; prefix is still needed here.
    auto value = std::make_shared<OneTimeTokenValue>(extracted->secret, record.prefix);
    return {std::move(record), std::move(value)};
}

platform::SecureBytes DeviceAccountClient::tokenListingReply() {
    refuseIfCancelled<APITokenError>();
    const SessionCredential session = sessionOr<APITokenError>();
    requireServiceOr<APITokenError>();
    AccountHTTPResponse reply = sendOr<APITokenError>("/api/tokens", "GET", session, std::nullopt);
    if (reply.statusCode != 200) {
        throw tokenFailure(reply, TokenRoute::list);
    }
    // The body is a member of a local, which return would not move without being told to.
    return std::move(reply.body);
}

APITokenListing DeviceAccountClient::listAPITokens() {
    // The temporary reply lives until the end of this full expression, so the view stays valid
    // while listing reads it.
    return APITokenResponseDecoding::listing(tokenListingReply().view());
}

platform::SecureBytes DeviceAccountClient::tokenRevocationReply(std::string_view id) {
    refuseIfCancelled<APITokenError>();
    // Checked before the id becomes part of the path below.
    const std::string checked = APITokenRequestValidation::tokenID(id);
    const SessionCredential session = sessionOr<APITokenError>();
    requireServiceOr<APITokenError>();
    AccountHTTPResponse reply =
        sendOr<APITokenError>("/api/tokens/" + checked, "DELETE", session, std::nullopt);
    if (reply.statusCode != 200) {
        throw tokenFailure(reply, TokenRoute::revoke);
    }
    return std::move(reply.body);
}

RevokedAPIToken DeviceAccountClient::revokeAPIToken(std::string_view id) {
    // The reply is read only once the id has passed its check, unchanged.
    auto body = tokenRevocationReply(id);
    return APITokenResponseDecoding::revocation(body.view(), id);
}

}  // namespace quorvane
