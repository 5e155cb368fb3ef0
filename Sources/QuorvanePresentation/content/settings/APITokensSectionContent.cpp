/*
 * Turns the state of the account's token listing, and the tokens in it, into the empty states,
 * rows, notes and dialog words of the API tokens section. Two functions split on the same
 * question, whether the listing holds at least one token: empty() then returns nothing and
 * padded() returns false, so they have to change together. tokens() builds the rows, with detail()
 * and api_token_lines supplying the text. The new-token action made by newToken() also stands in
 * for other actions in empty() and tokens().
 */
#include "QuorvanePresentation/content/settings/APITokensSectionContent.hpp"

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"

namespace quorvane {

// With no reason given, the action carries nullopt as its unavailable reason, which is how the
// calls from empty() and tokens() use it.
SettingsActionSpec APITokensSectionContent::newToken(std::optional<std::string> unavailableReason) {
    return {"new-token", "+ New token", SettingsRowActionKind::primary, std::move(unavailableReason)};
}

// value() may be null, so that test has to come before tokens is read. No listing or an empty one
// gives true; a listing of two tokens gives false.
bool APITokensSectionContent::padded(const Listing& listing) {
    const AccountTokenListing* value = listing.value();
    return value == nullptr || value->tokens.empty();
}

std::optional<SettingsEmptySpec> APITokensSectionContent::empty(
    const Listing& listing, const std::optional<APITokenFailure>& failure) {
    using Case = Listing::Case;
    // A state without a sentence yields an empty message here. The loading, signed-out and
    // no-tokens answers use fixed words and ignore it.
    const std::string sentence = listing.sentence().value_or(std::string());
    const SettingsActionSpec web{"open-web", "Open on the web \u2197", SettingsRowActionKind::outline,
                                 std::nullopt};
    const SettingsActionSpec security{"open-security", "Open Security",
                                      SettingsRowActionKind::outline, std::nullopt};
    switch (listing.kind()) {
        case Case::value:
            // This is the one path that returns nothing, which leaves the card to the rows from
            // tokens().
            if (!listing.value()->tokens.empty()) {
                return std::nullopt;
            }
            return SettingsEmptySpec{"No API tokens yet.",
                                     "Create one to script against your account from a terminal "
                                     "or a CI job.",
                                     std::nullopt};
        case Case::unavailable:
            return SettingsEmptySpec{"Manage tokens on the web for now", sentence, web};
        case Case::sessionEnded:
            return SettingsEmptySpec{"This computer was signed out", sentence, security};
        case Case::routeRefused:
            return SettingsEmptySpec{"This route does not accept this computer's session", sentence, web};
        case Case::accountDeletionPending:
            return SettingsEmptySpec{"This account has a pending deletion request", sentence, web};
        case Case::failed:
            // The failure matters only in the failed state. With predatesMfa the way on is a new
            // token instead of a retry; with no failure at hand the first test stops the check and
            // the retry is offered.
            if (failure && failure->kind() == APITokenFailure::Case::predatesMfa) {
                return SettingsEmptySpec{"This credential predates two-factor", sentence, newToken()};
            }
            return SettingsEmptySpec{"Your tokens could not be read", sentence,
                                     SettingsActionSpec{"try-again", "Try again",
                                                        SettingsRowActionKind::outline,
                                                        std::nullopt}};
        case Case::loading:
            return SettingsEmptySpec{"Loading your tokens\u2026",
                                     "Reading GET /api/tokens with this computer's device session.",
                                     std::nullopt};
        // Leaves the switch so that the not-linked answer below it serves as the function's final
        // return.
        case Case::signedOut:
            break;
    }
    return SettingsEmptySpec{"Not linked",
                             "This computer is not linked to a Quorvane account. Link it under "
                             "Security to manage API tokens from here.",
                             security};
}

std::optional<SettingsNoteSpec> APITokensSectionContent::predatesNote(
    const AccountTokenListing& listing) {
    const auto summary = api_token_lines::predatesMfaSummary(listing);
    if (!summary) {
        return std::nullopt;
    }
    return SettingsNoteSpec{*summary, SettingsNoteTone::warning};
}

std::string APITokensSectionContent::detail(const AccountAPIToken& token) {
    std::string text = api_token_lines::provenance(token);
    // A token with parent id "ab1" reads "Created by token kqt_ab1, not by you directly." and so
    // on; one without a parent gets no lineage line.
    if (token.parentTokenId) {
        text += std::string(AccountReadCopy::separator) + "Created by token kqt_" +
                *token.parentTokenId +
                ", not by you directly. Revoking that token revokes this one with it, and its "
                "expiry is capped at that token's.";
    }
    // Both conditions count: a token that is not active says nothing about two-factor, in step
    // with tokens(), which offers a replacement only for active ones.
    if (token.status == APITokenStatus::active && token.predatesMfa) {
        text += std::string(AccountReadCopy::separator) +
                std::string(MfaRefusalCopy::tokenPredatesMfa);
    }
    return text;
}

std::vector<SettingsFactItem> APITokensSectionContent::tokens(const AccountTokenListing& listing,
                                                              std::string_view locale,
                                                              std::string_view timeZone) {
    std::vector<SettingsFactItem> facts;
    for (const AccountAPIToken& token : listing.tokens) {
        // Stays empty for a token that is not active, so its row has no button.
        std::optional<SettingsActionSpec> action;
        if (token.status == APITokenStatus::active) {
            // An active token gets one action, never both: a replacement if it predates
            // two-factor, a revoke otherwise.
            action = token.predatesMfa
                         ? newToken()
                         : SettingsActionSpec{"revoke", "Revoke", SettingsRowActionKind::destructive,
                                              std::nullopt};
        }
        facts.push_back(settingsFact(
            token.id, shownName(token.name), api_token_lines::fact(token, locale, timeZone),
            "This token carries no detail.", false, detail(token), std::move(action)));
    }
    return facts;
}

APITokensSectionContent::RevokeDialog APITokensSectionContent::revokeDialog(
    const AccountAPIToken& token) {
    return {"Revoke this token?", "Revoke " + shownName(token.name), "Keep it",
            token.prefix +
                " stops working on its next request. Anything using it will start failing. This "
                "cannot be undone; issue a new token instead."};
}

std::vector<APITokensSectionContent::Scope> APITokensSectionContent::scopes() {
    std::vector<Scope> rows;
    for (APITokenScope scope : APITokenScope::allCases()) {
        Scope row;
        row.rawValue = scope.rawValue();
        row.title = APITokenScopeTitles::title(scope);
        row.routes = scope.grants();
        // Joins the three fields filled in above, so it must come after them. Raw value "a", title
        // "b" and routes "c" read "Scope a. b. Grants c."
        row.accessibleName =
            "Scope " + row.rawValue + ". " + row.title + ". Grants " + row.routes + ".";
        rows.push_back(std::move(row));
    }
    return rows;
}

// The origin is joined exactly as given and the path brings its own leading slash, so pass an
// origin without a trailing one.
std::string APITokensSectionContent::usage(std::string_view origin) {
    return std::string(usageHead) + std::string(origin) + "/api/account";
}

}  // namespace quorvane
