/*
 * Turns account, referral, partner-offer and build values into the rows, empty states and cards of
 * the profile, perks and support pages. Each function works from its arguments alone and keeps
 * nothing between calls, so the same input gives the same content for the same locale and time
 * zone. On the perks page the results depend on each other: referralCode takes the code out of the
 * referral read, and offer needs that code to build a direct claim. Missing data becomes an absent
 * value beside a sentence that explains it, so a row stays in place instead of vanishing.
 */
#include "QuorvanePresentation/content/settings/SettingsUserSectionsContent.hpp"

#include "QuorvanePlatform/LocalDates.hpp"
#include "QuorvanePlatform/URLComponents.hpp"

namespace quorvane {

namespace settings_user_content_detail {


// Gives the monogram of an offer card. The lead byte of the UTF-8 text tells how many bytes the
// first code point takes, and that many are copied.
std::string firstCharacterUpper(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    // The first user-perceived character: one code point and whatever combines with it.
    std::size_t length = 1;
    // Where plain char is signed, bytes from 0x80 up are negative and would fail every comparison
    // below, which would cut a multi-byte character after its first byte.
    const auto lead = static_cast<unsigned char>(text[0]);
    // The tests run from the longest form down, because each lower bound also admits the longer
    // ones. A lead byte of 0xC3 fails the first two and gives 2 bytes; 0xE2 gives 3.
    if (lead >= 0xF0) {
        length = 4;
    } else if (lead >= 0xE0) {
        length = 3;
    } else if (lead >= 0xC0) {
        length = 2;
    }
    // The length is capped at the text's own size, so text that ends inside a character yields the
    // bytes it has.
    std::string first = text.substr(0, std::min(length, text.size()));
    // Only ASCII letters are raised: "acme" gives "A", while a first letter such as "é" is
    // returned as it is.
    if (first.size() == 1 && first[0] >= 'a' && first[0] <= 'z') {
        first[0] = static_cast<char>(first[0] - 'a' + 'A');
    }
    return first;
}

}  // namespace settings_user_content_detail

using namespace settings_user_content_detail;

// --- Profile -------------------------------------------------------------------------------

ProfileSectionContent::LinkCard ProfileSectionContent::linkCard(const SettingsAccountLink& link) {
    // There is no default case, so a compiler that checks switches over enumerations can point
    // here when a phase is added. The linked phase leaves the switch and needs no card.
    switch (link.phase) {
        case SettingsAccountLink::Phase::failed:
            return LinkCard::failed;
        case SettingsAccountLink::Phase::loading:
            return LinkCard::loading;
        case SettingsAccountLink::Phase::signedOut:
            return LinkCard::signedOut;
        case SettingsAccountLink::Phase::linked:
            break;
    }
    return LinkCard::none;
}

std::vector<SettingsFactItem> ProfileSectionContent::details(const SettingsAccountLink& link) {
    const SettingsActionSpec edit{"edit-email", "Edit \u2197", SettingsRowActionKind::outline,
                                  std::nullopt};
    // The two edit actions differ only in their id, which is what the widget uses to choose the
    // page to open. A change to the title or kind above therefore reaches both rows.
    SettingsActionSpec editName = edit;
    editName.id = "edit-name";
    // The rows and their ids are the same whether or not the computer is linked; only values and
    // reasons change. The name row never has a value, so its reason stands in for it. The email's
    // reason separates a linked account without an email from a computer with no link. The device
    // name has no action, as it is only reported here.
    return {
        settingsFact("email", "Email address", link.summary ? link.summary->email : std::nullopt,
                 link.isLinked ? "Your account has not sent a display email to this computer."
                               : "This computer is not linked to an account.",
                 false, std::string("Changing it needs a verified flow in the browser."), edit),
        settingsFact("name", "Name and avatar", std::nullopt,
                 "Held by your sign-in provider, not by Quorvane.", false,
                 std::string("Quorvane never copies them onto this computer."), editName),
        settingsFact("device-name", "This computer's name",
                 link.summary ? std::optional<std::string>(link.summary->deviceName) : std::nullopt,
                 "This computer has not been named.", false,
                 std::string("Taken from the computer name when the device link started. It "
                             "appears on your account's device list and on nothing else.")),
    };
}

std::vector<SettingsFactItem> ProfileSectionContent::account(const AccountProfile& profile,
                                                             const SettingsAccountLink& link,
                                                             const AccountTextSetting& setting) {
    // Stays empty both when there is no link summary and when the summary has no email. The
    // comparison below treats an absent email as different from a present one, so the note about a
    // difference is left out only when both sides match or both are absent.
    const std::optional<std::string> recorded = link.summary ? link.summary->email : std::nullopt;
    // The time zone decides the day as well as the format: a moment close to midnight can fall on
    // different days in two zones.
    const std::string created = platform::localMomentWithPattern(
        profile.createdAt, "MMM d, y", setting.locale, setting.timeZone);
    return {
        settingsFact("account-email", "Email on your account", profile.email,
                 "Your account holds no display email. The pinned account subject, not the "
                 "email, is what identifies it.",
                 false,
                 profile.email != recorded
                     ? std::optional<std::string>("This differs from the email this computer recorded "
                                                  "when it was linked. The account's is the "
                                                  "current one.")
                     : std::nullopt),
        settingsFact("account-created", "Account created", "Created " + created,
                 "Your account has no creation date."),
    };
}

// --- Perks ---------------------------------------------------------------------------------

std::vector<SettingsFactItem> PerksSectionContent::referral(const AccountReferralSummary& summary,
                                                            const AccountTextSetting& setting) {
    // The link is the only row here with an action, and its "copy" id is what the widget acts on.
    // The credit line is passed as the detail of the counts, so both describe the same summary.
    return {
        settingsFact("referral-link", "Your link", summary.link, "Your account has no referral link.",
                 true, std::string("Share this. The only thing it carries is your code."),
                 SettingsActionSpec{"copy", "Copy", SettingsRowActionKind::outline, std::nullopt}),
        settingsFact("referral-counts", "So far", AccountReadCopy::referralCounts(summary),
                 "Nobody has used your link yet.", false,
                 AccountReadCopy::referralCreditLine(summary, setting)),
    };
}

std::optional<SettingsEmptySpec> PerksSectionContent::perksEmpty(
    const AccountReadState<std::vector<PartnerOffer>>& perks) {
    using Case = AccountReadState<std::vector<PartnerOffer>>::Case;
    // Taken before the switch because two of its branches show it. A read without a sentence gives
    // an empty message, not a failure.
    const std::string sentence = perks.sentence().value_or(std::string());
    switch (perks.kind()) {
        case Case::value:
            // The value kind is what makes this dereference valid. An empty result tells the
            // caller that there are offers to draw in place of an empty state.
            if (!perks.value()->empty()) {
                return std::nullopt;
            }
            return SettingsEmptySpec{"No partner offers yet.",
                                     "When a partner offer is live it appears here, labelled as a "
                                     "partner offer. Nothing is shown until one exists.",
                                     std::nullopt};
        case Case::unavailable:
            return SettingsEmptySpec{"Partner offers are on the web", sentence, std::nullopt};
        // These four share one title, and the read's own sentence tells them apart.
        case Case::sessionEnded:
        case Case::routeRefused:
        case Case::accountDeletionPending:
        case Case::failed:
            return SettingsEmptySpec{"Partner offers could not be loaded", sentence, std::nullopt};
        case Case::loading:
            return SettingsEmptySpec{"Loading partner offers\u2026",
                                     "Reading the public partner catalog. Nothing about this "
                                     "account is sent with that request.",
                                     std::nullopt};
        // Signed out leaves the switch for the return below, which has the same title as the
        // unavailable case but a fixed message.
        case Case::signedOut:
            break;
    }
    return SettingsEmptySpec{"Partner offers are on the web",
                             "The partner catalog could not be read from this computer.", std::nullopt};
}

std::optional<std::string> PerksSectionContent::referralCode(
    const AccountReadState<AccountReferralSummary>& referrals) {
    // The pointer is null until the referral read holds a value, so a loading or failed read gives
    // no code and the offers fall back to the web claim.
    if (const AccountReferralSummary* summary = referrals.value()) {
        return summary->code;
    }
    return std::nullopt;
}

PerksSectionContent::Offer PerksSectionContent::offer(const PartnerOffer& offer,
                                                      const std::optional<std::string>& referralCode) {
    Offer card;
    card.monogram = firstCharacterUpper(offer.partner);
    card.partner = offer.partner;
    card.title = offer.title;
    card.description = offer.description;
    card.termsURL = offer.termsURL;
    card.accessibleName = "Partner offer from " + offer.partner + ". " + offer.title + ".";
    // The claim address is built around the referral code, so without a code none is asked for.
    if (referralCode) {
        card.claimURL = offer.claimURL(*referralCode);
    }
    // The address is parsed for its host, which the accessible name speaks so that the owner hears
    // where the link leads before opening it.
    const auto parts = card.claimURL ? platform::URLComponents::parse(*card.claimURL) : std::nullopt;
    if (card.claimURL && parts && parts->host) {
        card.claimTitle = "Claim \u2197";
        card.claimAccessibleName = "Claim the " + offer.partner + " partner offer. Opens " +
                                   *parts->host + " in your browser.";
    } else {
        // Clears an address that was built but did not parse or has no host. This keeps the rule
        // the widget can rely on: claimURL is set exactly when the title is the direct "Claim",
        // and empty when the card leads to the perks page.
        card.claimURL.reset();
        card.claimTitle = "Claim on the web \u2197";
        card.claimAccessibleName = "Claim the " + offer.partner +
                                   " partner offer on the web, because this computer cannot read your "
                                   "referral code yet.";
    }
    return card;
}

// --- Support -------------------------------------------------------------------------------

std::string SupportSectionContent::version(const std::optional<std::string>& shortVersion,
                                           const std::optional<std::string>& buildNumber) {
    // The short version is tested first, so a build number on its own is never shown. "1.2" with
    // "45" gives "1.2 (45)"; "45" without a short version gives the development sentence.
    if (!shortVersion) {
        return "Development build (no bundle version)";
    }
    if (buildNumber) {
        return *shortVersion + " (" + *buildNumber + ")";
    }
    return *shortVersion;
}

std::vector<SettingsFactItem> SupportSectionContent::visibility(bool accountService) {
    // Both branches return the same two ids in the same order, so callers can treat them alike.
    // Without an account service the first row has no value and its reason, "Nothing is visible.",
    // speaks for it.
    if (!accountService) {
        return {
            settingsFact("can", "Visible to Quorvane", std::nullopt, "Nothing is visible.", false,
                         std::string("This computer has no Quorvane account service, so nothing "
                                     "about you, this computer or its connections is sent "
                                     "anywhere.")),
            settingsFact("cannot", "Never visible to Quorvane",
                         std::string("Your credentials, your vault items and their labels, your "
                                     "projects, environments, bindings, receipts and approvals"),
                         "Nothing is hidden.", false,
                         std::string("They live on this computer and never leave it. Nobody can "
                                     "ask this computer for them.")),
        };
    }
    return {
        settingsFact("can", "Visible to Quorvane",
                 std::string("Your email, your plan and subscription state, which computers are "
                             "linked, and the five value-free fields each computer reports per "
                             "connection"),
                 "Nothing is visible.", false,
                 std::string("That is the whole of what the account service holds.")),
        settingsFact("cannot", "Never visible to Quorvane",
                 std::string("Your credentials, your vault items and their labels, your projects, "
                             "environments, bindings, receipts and approvals"),
                 "Nothing is hidden.", false,
                 std::string("They live on this computer and never leave it. Support cannot read them, "
                             "and cannot ask this computer for them.")),
    };
}

std::vector<SettingsFactItem> SupportSectionContent::build(
    const std::optional<std::string>& shortVersion, const std::optional<std::string>& buildNumber,
    const std::optional<std::string>& channel, std::size_t openInvocations) {
    // Zero open requests become an absent value, so the row gives its reason and not "0 requests";
    // 1 gives "1 request" and 3 gives "3 requests". The channel row goes through
    // settingsBuildKind, which turns a missing channel into words as well.
    return {
        settingsFact("version", "Version", version(shortVersion, buildNumber), "No version is recorded.",
                 true),
        settingsFact("channel", std::string(settingsBuildKindLabel), settingsBuildKind(channel),
                 "No channel is recorded.", false),
        settingsFact("receipts", "Waiting for you",
                 openInvocations > 0
                     ? std::optional<std::string>(settingsCount(openInvocations, "request"))
                     : std::nullopt,
                 "Nothing is waiting on a human right now.", false,
                 std::string("Receipts and approvals are reviewed in Activity & Approvals, on this "
                             "computer.")),
    };
}

}  // namespace quorvane
