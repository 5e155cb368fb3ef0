/*
 * Supplies the texts and rows of the sheets that create an API token and show it once issued. The
 * rows for a new token are generated from the full lists of scopes and expiries, so the sheet
 * offers what those types define. For an issued token the functions work from its name, prefix,
 * scopes and expiry and from the state of the copy lease; the token's value is not among their
 * arguments.
 */
#include "QuorvanePresentation/content/settings/APITokenSheetsContent.hpp"

#include "QuorvanePlatform/LocalDates.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"

namespace quorvane {

namespace api_token_sheets_detail {

constexpr std::string_view bullet = "\u2022";

// Shared by the visible copy label and the spoken one, so that both describe the lease in the same
// words.
std::string leaseWords(int leaseSeconds) {
    return "Copied, " + std::to_string(leaseSeconds) + " s lease";
}

}  // namespace api_token_sheets_detail

namespace sheets_detail = api_token_sheets_detail;

std::string_view NewTokenSheetContent::storageWarning() {
    return PlatformWording::text(
        "New token sheet",
        "The value is shown once, here, and never again \u2014 Quorvane stores only its SHA-256. "
        "It is never written to this Mac's Keychain, metadata, receipts or logs.");
}

std::string_view NewTokenSheetContent::createTitle(bool isCreating) {
    return isCreating ? std::string_view("Creating\u2026") : std::string_view("Create token");
}

std::vector<NewTokenSheetContent::ScopeRow> NewTokenSheetContent::scopeRows() {
    std::vector<ScopeRow> rows;
    for (const APITokenScope scope : APITokenScope::allCases()) {
        // The accessibility label starts empty because it is put together on the next line from
        // the row's own raw value and title.
        ScopeRow row{scope, scope.rawValue(), APITokenScopeTitles::title(scope), {}};
        row.accessibilityLabel = row.rawValue + ". " + row.title + ". Grants " + scope.grants() + ".";
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<NewTokenSheetContent::ExpiryOption> NewTokenSheetContent::expiryOptions() {
    std::vector<ExpiryOption> options;
    for (const APITokenExpiry expiry : APITokenExpiry::allCases()) {
        // Zero days is the raw value that stands for a token without expiry; other values are
        // written out, so 30 would read "30 days".
        const std::int64_t days = expiry.rawValue();
        options.push_back({expiry, days == 0 ? std::string("No expiry")
                                             : std::to_string(days) + " days"});
    }
    return options;
}

std::string IssuedTokenSheetContent::onlyTimeWarning(const AccountAPIToken& token) {
    return "This is the only time " + shownName(token.name) +
           " can be copied. Quorvane stores the SHA-256 of the value and its " + token.prefix +
           " prefix, so it cannot be shown again, re-derived or recovered.";
}

// The bullets are a fixed number, maskLength, so the mask tells nothing about the length of the
// value. Each is appended as a string, since the character takes several bytes in UTF-8.
std::string IssuedTokenSheetContent::mask(std::string_view prefix) {
    std::string text(prefix);
    text += "_";
    for (int index = 0; index < maskLength; ++index) {
        text += sheets_detail::bullet;
    }
    return text;
}

std::string IssuedTokenSheetContent::neverDrawnNote(int leaseSeconds) {
    return std::string(PlatformWording::text(
               "Issued token sheet",
               "The value is never drawn on screen. Copy puts it straight on the clipboard as "
               "concealed text, under a ")) +
           std::to_string(leaseSeconds) +
           "-second lease, without it ever existing as readable text in this app.";
}

std::string IssuedTokenSheetContent::copyLabel(bool hasSpent, bool isLeaseActive,
                                               int remainingSeconds, int leaseSeconds) {
    if (!hasSpent) {
        return "Copy";
    }
    std::string label = sheets_detail::leaseWords(leaseSeconds);
    if (isLeaseActive) {
        label += " \u00B7 " + std::to_string(remainingSeconds) + "s";
    }
    return label;
}

// The remaining seconds are left out, so the spoken label stays the same while the visible one
// counts down.
std::string IssuedTokenSheetContent::copyAccessibilityLabel(bool hasSpent, int leaseSeconds) {
    if (hasSpent) {
        return sheets_detail::leaseWords(leaseSeconds) +
               ". The value has been spent and cannot be copied again.";
    }
    return "Copy the token value to the clipboard under a " + std::to_string(leaseSeconds) +
           "-second lease. It can be copied once.";
}

std::vector<SettingsFact> IssuedTokenSheetContent::facts(const AccountAPIToken& token,
                                                         std::string_view locale,
                                                         std::string_view timeZone) {
    std::vector<std::string> scopes;
    for (const APITokenScope scope : token.scopes) {
        scopes.push_back(scope.rawValue());
    }
    // Stays empty for a token without an expiry date; the fact then carries no moment, only the
    // sentence that the token works until it is revoked.
    std::optional<std::string> expiry;
    if (token.expiresAt) {
        expiry = platform::localMoment(*token.expiresAt,
                                       platform::LocalDatePart::mediumDateAndShortTime, locale,
                                       timeZone);
    }
    // The facts are listed as scopes, expiry, prefix. A token without scopes passes an empty
    // joined text along with the sentence that says so.
    return {
        SettingsFact("scopes", "Scopes", platform::text::joined(scopes, ", "),
                     "This token has no scopes.", true),
        SettingsFact("expiry", "Expiry", std::move(expiry),
                     "No expiry \u2014 it works until you revoke it.", false),
        SettingsFact("prefix", "Prefix", token.prefix, "This token has no prefix.", true,
                     std::string("The prefix is not secret; it is what a scanner and this list "
                                 "match on.")),
    };
}

}  // namespace quorvane
