#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvanePresentation/account/AccountReadState.hpp"
#include "QuorvanePresentation/account/PartnerOffer.hpp"
#include "QuorvanePresentation/content/settings/SettingsAccountSectionsContent.hpp"

// What the User group's pages show: what the account knows of the owner (profile), the
// referral link and the partner offers (perks), and how to reach support with the facts of
// this build (support). Pure.
namespace quorvane {

struct ProfileSectionContent {
    enum class LinkCard { none, failed, loading, signedOut };

    static LinkCard linkCard(const SettingsAccountLink& link);
    // Actions: "edit-email" (the security page), "edit-name" (the profile page).
    static std::vector<SettingsFactItem> details(const SettingsAccountLink& link);
    static std::vector<SettingsFactItem> account(const AccountProfile& profile,
                                                 const SettingsAccountLink& link,
                                                 const AccountTextSetting& setting = {});
};

struct PerksSectionContent {
    struct Offer {
        std::string monogram;
        std::string partner;
        std::string title;
        std::string description;
        std::optional<std::string> termsURL;
        // "Claim ↗" to the claim address, or "Claim on the web ↗" to the perks page.
        std::optional<std::string> claimURL;
        std::string claimTitle;
        std::string claimAccessibleName;
        std::string accessibleName;
        friend bool operator==(const Offer&, const Offer&) = default;
    };

    static constexpr std::string_view disclosure =
        "Quorvane may earn a commission when you claim a partner offer.";

    // The referral card's rows; the link's action "copy".
    static std::vector<SettingsFactItem> referral(const AccountReferralSummary& summary,
                                                  const AccountTextSetting& setting = {});
    // The perks card's empty state, for every state of the read but a non-empty value.
    static std::optional<SettingsEmptySpec> perksEmpty(
        const AccountReadState<std::vector<PartnerOffer>>& perks);
    // The code handed to each offer: the summary's, as received, once it is read.
    static std::optional<std::string> referralCode(
        const AccountReadState<AccountReferralSummary>& referrals);
    static Offer offer(const PartnerOffer& offer, const std::optional<std::string>& referralCode);
};

struct SupportSectionContent {
    // "<short> (<build>)", the short version alone, or "Development build (no bundle
    // version)" without a short version.
    static std::string version(const std::optional<std::string>& shortVersion,
                               const std::optional<std::string>& buildNumber);
    // What support can and cannot see: with an account service, what the service holds;
    // without one, that nothing of the owner's leaves this computer.
    static std::vector<SettingsFactItem> visibility(bool accountService = true);
    // The help card's note on a computer with no account service, where there is no web
    // page to send the owner to.
    static constexpr std::string_view noAccountServiceHelp =
        "This computer has no Quorvane account service, so there is no support page on the web "
        "to open. When you ask someone for help, the facts under This build are what they need; "
        "none of them is a credential, a vault item or a keychain reference.";
    static std::vector<SettingsFactItem> build(const std::optional<std::string>& shortVersion,
                                               const std::optional<std::string>& buildNumber,
                                               const std::optional<std::string>& channel,
                                               std::size_t openInvocations);
};

}  // namespace quorvane
