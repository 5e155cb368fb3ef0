#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/account/AccountAPITokens.hpp"
#include "QuorvanePresentation/account/AccountAPITokens.hpp"
#include "QuorvanePresentation/content/settings/SettingsRowContent.hpp"

// The words of the two token sheets: the sheet that composes a new account API token and
// the one that offers a just-issued token's value once. Neither ever holds the value.
namespace quorvane {

struct NewTokenSheetContent {
    static constexpr std::string_view title = "New API token";
    static constexpr int width = 620;
    static constexpr int height = 640;

    static constexpr std::string_view nameLabel = "Name";
    static constexpr std::size_t nameLimit = 64;
    static constexpr std::string_view namePlaceholder = "Release script";
    static constexpr std::string_view nameHelp =
        "Name it after what will use it. A token may be called \"API key\"; it may not be one.";
    static constexpr std::string_view scopesLabel = "Scopes";
    static constexpr std::string_view scopesSentence =
        "A token can reach only what its scopes allow. Choose the fewest that do the job.";
    static constexpr std::string_view expiryLabel = "Expiry";
    static constexpr std::string_view expiryAccessibilityLabel = "Token expiry";
    static constexpr std::string_view expirySentence =
        "An expiry is the only thing that ends a token you forget about. \"No expiry\" means it "
        "works until you revoke it.";
    static constexpr std::string_view cancelTitle = "Cancel";

    // The fixed warning about where the value is (never) kept, in this build's words.
    static std::string_view storageWarning();
    // "Creating…" while a create runs, "Create token" otherwise.
    static std::string_view createTitle(bool isCreating);

    struct ScopeRow {
        APITokenScope scope;
        std::string rawValue;
        std::string title;
        // "<raw>. <title>. Grants <routes>."
        std::string accessibilityLabel;
    };
    // Every scope, in declaration order.
    static std::vector<ScopeRow> scopeRows();

    struct ExpiryOption {
        APITokenExpiry expiry;
        std::string title;
    };
    // 30, 90 and 365 days and "No expiry", in declaration order.
    static std::vector<ExpiryOption> expiryOptions();
};

struct IssuedTokenSheetContent {
    static constexpr std::string_view title = "Copy this token now";
    static constexpr int width = 640;
    static constexpr std::string_view doneTitle = "Done";
    static constexpr std::string_view clearTitle = "Clear the clipboard now";
    static constexpr int maskLength = 43;

    // "This is the only time <name> can be copied. …"
    static std::string onlyTimeWarning(const AccountAPIToken& token);
    // The prefix, "_" and 43 bullets: the only rendering of the token, whatever its value.
    static std::string mask(std::string_view prefix);
    // The note that the value is never drawn, with the lease's length.
    static std::string neverDrawnNote(int leaseSeconds);

    // "Copy"; spent under a running lease "Copied, 45 s lease · 37s"; spent otherwise
    // "Copied, 45 s lease".
    static std::string copyLabel(bool hasSpent, bool isLeaseActive, int remainingSeconds,
                                 int leaseSeconds);
    static std::string copyAccessibilityLabel(bool hasSpent, int leaseSeconds);

    // Scopes, Expiry and Prefix; dates in `locale` and `timeZone` (empty: the process's).
    static std::vector<SettingsFact> facts(const AccountAPIToken& token,
                                           std::string_view locale = {},
                                           std::string_view timeZone = {});
};

struct SettingsSignedOutCardContent {
    static constexpr std::string_view linkTitle = "Link this computer";
    static constexpr std::string_view openAccountTitle = "Open your account \u2197";
};

}  // namespace quorvane
