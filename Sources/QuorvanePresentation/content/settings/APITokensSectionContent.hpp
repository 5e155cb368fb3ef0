#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvanePresentation/account/AccountAPITokens.hpp"
#include "QuorvanePresentation/account/AccountReadState.hpp"
#include "QuorvanePresentation/content/settings/SettingsSectionParts.hpp"

// What the API tokens section shows: its three cards, the state of the listing in the owner's
// words with the one way on, each token's facts and action, the revoke confirmation and the
// scope table. The listing and every token fact come from the tokens model. Pure.
namespace quorvane {

struct APITokensSectionContent {
    APITokensSectionContent() = delete;

    using Listing = AccountReadState<AccountTokenListing>;

    static constexpr std::string_view listTitle = "Your tokens";
    static constexpr std::string_view listHelp =
        "Personal tokens for scripting against your Quorvane account. The value is shown once, at "
        "creation, and is never stored on this computer.";
    static constexpr std::string_view scopeTitle = "What a token can reach";
    static constexpr std::string_view scopeHelp =
        "Each scope maps to a fixed set of account routes. A token presented to any other route "
        "is refused outright, including the device link, entitlement, connection-report, "
        "account-deletion and billing-checkout endpoints.";
    static constexpr std::string_view usageTitle = "Using a token";
    static constexpr std::string_view usageHelp =
        "Send it as a bearer token over HTTPS. Keep it out of source control, shell history and "
        "CI logs.";
    static constexpr std::string_view usageNote =
        "This computer keeps its own device credential; an API token is not an MCP transport, cannot "
        "enroll a client and cannot unlock a vault. No route a token reaches returns, writes or "
        "proxies a credential value.";
    static constexpr std::string_view usageHead = "curl -H \"Authorization: Bearer kqt_\u2026\" ";

    // The action ids: "new-token", "open-web", "open-security", "try-again", "revoke".
    static SettingsActionSpec newToken(std::optional<std::string> unavailableReason = std::nullopt);

    // The list card is unpadded only while the token rows show.
    static bool padded(const Listing& listing);
    // The list card's empty state for every state but a listing with tokens.
    static std::optional<SettingsEmptySpec> empty(const Listing& listing,
                                                  const std::optional<APITokenFailure>& failure);
    // The note above the rows while some active token predates two-factor.
    static std::optional<SettingsNoteSpec> predatesNote(const AccountTokenListing& listing);
    // One row per token in the listing's order, with its action.
    static std::vector<SettingsFactItem> tokens(const AccountTokenListing& listing,
                                                std::string_view locale = {},
                                                std::string_view timeZone = {});
    // Provenance, the lineage line and the two-factor sentence, joined by " · ".
    static std::string detail(const AccountAPIToken& token);

    using RevokeDialog = SettingsConfirmationWords;
    static RevokeDialog revokeDialog(const AccountAPIToken& token);

    struct Scope {
        std::string rawValue;
        std::string title;
        std::string routes;
        std::string accessibleName;
        friend bool operator==(const Scope&, const Scope&) = default;
    };
    static std::vector<Scope> scopes();

    // The curl line over the account origin; never a token value.
    static std::string usage(std::string_view origin);
};

}  // namespace quorvane
