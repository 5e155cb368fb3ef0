/*
 * Turns the account client's token records, errors and one-time values into the text and results
 * the settings window works with. A new token starts as a draft, which create checks locally and
 * sends only when no rule is broken; the answer is the record plus a handle that gives up its
 * secret once. Errors of the client go through APITokenFailure::from, which picks a case and a
 * sentence, so a caller inspects a variant and catches no client error. The line builders only
 * read the record or listing they are given and keep no state.
 */
#include "QuorvanePresentation/account/AccountAPITokens.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <utility>

#include "QuorvanePlatform/LocalDates.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace account_api_tokens_detail {

constexpr std::string_view separator = " \u00B7 ";

std::string moment(Date date, std::string_view locale, std::string_view timeZone) {
    return platform::localMoment(date, platform::LocalDatePart::mediumDateAndShortTime, locale,
                                 timeZone);
}

// Changes the ASCII letters A to Z only, independent of the process locale. The bytes of a
// multi-byte UTF-8 character lie outside that range, so the dash in "Refused — created before
// two-factor" comes through intact.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char character) {
        return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                                    : character;
    });
    return text;
}

// The description of the error, or `otherwise` when it has none.
std::string describedOr(const APITokenError& error, std::string_view otherwise) {
    return error.errorDescription().empty() ? std::string(otherwise) : error.errorDescription();
}

}  // namespace account_api_tokens_detail

namespace detail = account_api_tokens_detail;

// --- Records -------------------------------------------------------------------------------

namespace api_token_lines {

// Builds the same five pieces for every token, in a fixed order, with wording in place of a
// missing date. A token that was never used and does not expire ends in "never used · no expiry".
std::string fact(const APITokenRecord& token, std::string_view locale,
                 std::string_view timeZone) {
    std::vector<std::string> scopeTexts;
    for (const APITokenScope scope : token.scopes) {
        scopeTexts.push_back(scope.rawValue());
    }
    const std::vector<std::string> pieces = {
        token.prefix,
        platform::text::joined(scopeTexts, ", "),
        "created " + detail::moment(token.createdAt, locale, timeZone),
        token.lastUsedAt ? "last used " + detail::moment(*token.lastUsedAt, locale, timeZone)
                         : "never used",
        token.expiresAt ? "expires " + detail::moment(*token.expiresAt, locale, timeZone)
                        : "no expiry",
    };
    return platform::text::joined(pieces, detail::separator);
}

std::string provenance(const APITokenRecord& token) {
    std::string state;
    switch (token.status) {
        case APITokenStatus::active:
            // Being active is not enough to read as "Active": a token that predates two-factor is
            // shown as refused. This is the same pair of conditions refusedForMfa filters on, so
            // the row and the summary below the list agree only while both stay in step.
            state = token.predatesMfa ? "Refused \u2014 created before two-factor" : "Active";
            break;
        case APITokenStatus::expired:
            state = "Expired";
            break;
        case APITokenStatus::revoked:
            state = "Revoked";
            break;
    }
    // The state is lowercased because it stands mid-line here. With createdBy "web", an expired
    // token gives "Created on the web · expired".
    return "Created on the " + token.createdBy + std::string(detail::separator) +
           detail::lowercased(std::move(state));
}

std::vector<APITokenRecord> refusedForMfa(const APITokenListing& listing) {
    std::vector<APITokenRecord> found;
    std::copy_if(listing.tokens.begin(), listing.tokens.end(), std::back_inserter(found),
                 [](const AccountAPIToken& token) {
                     // An expired or revoked token is left out even when it predates two-factor,
                     // since its own status already explains why it no longer works.
                     return token.predatesMfa && token.status == APITokenStatus::active;
                 });
    return found;
}

std::optional<std::string> predatesMfaSummary(const APITokenListing& listing,
                                              std::string_view locale,
                                              std::string_view timeZone) {
    const std::size_t count = refusedForMfa(listing).size();
    // Absent rather than an empty string, so the caller can drop the whole line.
    if (count == 0) {
        return std::nullopt;
    }
    const bool one = count == 1;
    // The plural "s" travels with the verb: a count of 1 gives "1 token was", a count of 3 gives
    // "3 tokens were". The later branches on `one` must agree with this choice.
    std::string text = std::to_string(count) + " token" + (one ? " was" : "s were");
    text += " created before two-factor was enabled";
    // The date is optional in the listing. Without it the sentence closes right after "enabled"
    // and still reads whole.
    if (listing.mfaEnabledAt) {
        text += " on " + detail::moment(*listing.mfaEnabledAt, locale, timeZone);
    }
    text += ". ";
    text += one ? "It is" : "They are";
    text += " not revoked and not expired, but every request ";
    // The verb stays "is" in both branches because its subject is "every request", not the tokens.
    text += one ? "it makes is" : "they make is";
    text += " refused. Create a new token for whatever uses ";
    text += one ? "it" : "them";
    text += " and revoke the old one.";
    return text;
}

}  // namespace api_token_lines

// --- Draft ---------------------------------------------------------------------------------

APITokenDraft APITokenDraft::defaultDraft() {
    APITokenDraft draft;
    draft.scopes = {APITokenScope::accountRead};
    draft.expiry = APITokenExpiry::days90;
    return draft;
}

std::vector<APITokenScope> APITokenDraft::orderedScopes() const {
    std::vector<APITokenScope> ordered(scopes.begin(), scopes.end());
    // Sorts by the numeric value of the scope, so the result does not depend on how the set itself
    // orders its elements.
    std::sort(ordered.begin(), ordered.end(), [](APITokenScope a, APITokenScope b) {
        return static_cast<int>(APITokenScope::Value(a)) <
               static_cast<int>(APITokenScope::Value(b));
    });
    return ordered;
}

// Checks the name before the scopes, so a draft that breaks both rules reports the name's sentence
// first. The expiry is not examined here.
std::optional<std::string> APITokenDraft::validate() const {
    // The account client holds the name rules the service also applies; the draft reports
    // the same sentences before anything is sent.
    try {
        (void)APITokenRequestValidation::name(name);
    } catch (const APITokenError& error) {
        return error.errorDescription();
    }
    if (scopes.empty()) {
        return std::string("Choose at least one scope. A token with no scope can reach nothing.");
    }
    return std::nullopt;
}

bool APITokenDraft::looksLikeASecret(std::string_view text) {
    return APITokenRequestValidation::looksLikeASecret(text);
}

// Looks the title up by the scope's numeric value, so the strings must stand in the order of the
// enum. The table has static storage, which keeps the returned reference valid after the call.
const std::string& APITokenScopeTitles::title(APITokenScope scope) noexcept {
    static const std::array<std::string, APITokenScope::caseCount> titles = {
        "Read account facts \u2014 email, plan, created date, activity",
        "List linked Macs and MCP clients",
        "Revoke a linked Mac",
        "Read the connection metadata your Macs report",
        "Read plan state and invoice summaries",
        "Read and send provider requests",
        "List, create and revoke API tokens",
    };
    // Pins two positions at compile time: billingRead is 4, the fifth string, and tokensManage is
    // 6, the seventh. Other scopes trading places would not be noticed here, and a scope added
    // without a string would get an empty title, because std::array value-initializes the missing
    // elements.
    static_assert(APITokenScope::billingRead == 4 && APITokenScope::tokensManage == 6);
    return titles.at(static_cast<std::size_t>(APITokenScope::Value(scope)));
}

// --- Failures ------------------------------------------------------------------------------

APITokenFailure APITokenFailure::from(const APITokenError& error, std::string_view route) {
    using E = APITokenError::Case;
    // There is no default label, so a compiler that warns about unhandled enumerators can point at
    // a newly added case. Cases that only break out of the switch share the general failure below
    // it.
    switch (error.errorCase()) {
        case E::invalidRequest:
            return invalid(error.errorDescription());
        case E::notLinked:
            return notLinked();
        case E::invalidName:
        case E::invalidScopes:
        case E::invalidExpiry:
        case E::invalidTokenID:
            return invalid(detail::describedOr(error, "That request was refused."));
        case E::sessionRejected:
            // The client's own description is replaced by a fixed sentence that tells the owner
            // the computer is signed out and where to link it again.
            return APITokenFailure(Case::sessionEnded, std::string(sessionEndedSentence));
        case E::deviceSessionNotAccepted:
            // The one sentence built from `route`. For a listing it begins "GET /api/tokens does
            // not accept this Mac's session."
            return APITokenFailure(Case::routeRefused,
                                   std::string(route) +
                                       " does not accept this Mac's session. Nothing is wrong "
                                       "with this Mac and it is still linked; manage this on "
                                       "the web for now.");
        case E::tokenPredatesMfa:
            return APITokenFailure(Case::predatesMfa, error.errorDescription());
        case E::deviceLinkPredatesMfa:
            return APITokenFailure(Case::deviceLinkPredatesMfa, error.errorDescription());
        case E::scopeNotMintableFromThisMac:
            return APITokenFailure(Case::scopeNotMintable, error.errorDescription());
        case E::tokenNotIssuedByCaller:
            return APITokenFailure(Case::notIssuedByCaller, error.errorDescription());
        case E::accountDeletionPending:
            return APITokenFailure(Case::accountDeletionPending, error.errorDescription());
        case E::insufficientScope:
        case E::tokenNotFound:
        case E::routeNotDeployed:
        case E::rateLimited:
        case E::serviceUnavailable:
        case E::networkUnavailable:
        case E::invalidResponse:
        case E::valueAlreadyConsumed:
        case E::cancelled:
            break;
    }
    // These cases differ only in their description; the fallback is used when the error brings
    // none.
    return failed(detail::describedOr(error, "The account service could not be reached."));
}

std::string APITokenFailure::message() const {
    // notLinked() stores an empty sentence, so its text is supplied here. Reading sentence_
    // directly would show the owner a blank message for that case.
    return case_ == Case::notLinked ? std::string(notLinkedSentence) : sentence_;
}

// --- One-time secrets ----------------------------------------------------------------------

std::int64_t DeviceOneTimeSecret::spend(ConcealedPasteboard& pasteboard) {
    // Taken and forgotten in one step under the handle's lock; the write happens outside it.
    const VaultSecret value = handle_->consumedOnce();
    return pasteboard.writeConcealed(value);
}

bool DeviceOneTimeSecret::isLive() {
    return handle_->isLive();
}

void DeviceOneTimeSecret::discard() {
    handle_->discard();
}

InMemoryOneTimeSecret::InMemoryOneTimeSecret(std::string_view text)
    : secret_(VaultSecret(
          platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))) {}

std::int64_t InMemoryOneTimeSecret::spend(ConcealedPasteboard& pasteboard) {
    // Taken under the lock, written outside it: the session's clipboard may wait for the
    // GUI thread, which must never wait on this lock behind it.
    std::optional<VaultSecret> taken;
    {
        std::lock_guard guard(mutex_);
        if (!secret_) {
            throw APITokenError(APITokenError::Case::valueAlreadyConsumed);
        }
        // The exchange leaves secret_ empty. A plain move out of the optional would leave it
        // engaged, so isLive would still answer true and a second spend would get past the check
        // above.
        taken = std::exchange(secret_, std::nullopt);
    }
    // The value has already left the object, so a write that throws does not bring it back; the
    // local copy ends with this call.
    return pasteboard.writeConcealed(*taken);
}

bool InMemoryOneTimeSecret::isLive() {
    std::lock_guard guard(mutex_);
    return secret_.has_value();
}

void InMemoryOneTimeSecret::discard() {
    std::lock_guard guard(mutex_);
    secret_.reset();
}

// --- Sources -------------------------------------------------------------------------------

APITokenResult<AccountTokenListing> DeviceSessionTokenSource::list() {
    try {
        return client_->listAPITokens();
    } catch (const APITokenError& error) {
        return APITokenFailure::from(error, APITokenFailure::listRoute);
    } catch (...) {
        return APITokenFailure::failed("Your API tokens could not be read.");
    }
}

APITokenResult<IssuedToken> DeviceSessionTokenSource::create(const APITokenDraft& draft) {
    // A draft that breaks a rule returns here, before the client is called, with the same sentence
    // validate gives the window.
    if (auto sentence = draft.validate()) {
        return APITokenFailure::invalid(std::move(*sentence));
    }
    try {
        IssuedAPIToken issued =
            client_->issueAPIToken(draft.name, draft.orderedScopes(), draft.expiry);
        // The record is copied, while the handle to the value is moved into the wrapper. From here
        // the secret is reached through spend on the shared OneTimeSecret.
        return IssuedToken{issued.token,
                           std::make_shared<DeviceOneTimeSecret>(std::move(issued.value))};
    } catch (const APITokenError& error) {
        return APITokenFailure::from(error, APITokenFailure::createRoute);
    } catch (...) {
        return APITokenFailure::failed("The token could not be created. Nothing was issued.");
    }
}

APITokenResult<RevokedTokenOutcome> DeviceSessionTokenSource::revoke(const std::string& id) {
    try {
        RevokedAPIToken reply = client_->revokeAPIToken(id);
        // The id comes from the service's reply, not from the argument, along with the other
        // tokens the same call revoked.
        return RevokedTokenOutcome{std::move(reply.id), std::move(reply.alsoRevoked)};
    } catch (const APITokenError& error) {
        return APITokenFailure::from(error, APITokenFailure::revokeRoute);
    } catch (...) {
        return APITokenFailure::failed("That token could not be revoked.");
    }
}

}  // namespace quorvane
