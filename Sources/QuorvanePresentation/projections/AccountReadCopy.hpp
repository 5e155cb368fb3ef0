#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneCore/account/AccountReads.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"

namespace quorvane {

// Where and when the account texts are read: an ICU locale and an Olson time zone, each
// empty for the process's own, as the owner's session sets them.
struct AccountTextSetting {
    std::string locale;
    std::string timeZone;
};

// The sentences the account cards build from the records the account service returned.
// Each renders what its record carries and nothing more: a fact the record lacks is left
// out or said plainly to be missing, never guessed and never shown as zero. Dates read in
// the locale's abbreviated date and short time; several facts on one line are joined by
// " · ". Nothing here keeps state or fails.
struct AccountReadCopy {
    AccountReadCopy() = delete;

    static constexpr std::string_view separator = " \u00B7 ";

    // The value of the two-factor row that describes this computer.
    static constexpr std::string_view mfaNoCodeOnThisMac =
        "This computer is not asked for a code. Its device key is already something you hold, so "
        "two-factor does not change how this computer signs in or what it can reach.";

    static constexpr std::string_view creditsNotEnabled =
        "Credits are not switched on yet, so sign-ups are recorded and nothing is credited. "
        "Nothing you do now is lost.";

    // "2 signed up · 1 subscribed · 0 credited".
    static std::string referralCounts(const AccountReferralSummary& summary);
    // The credit per conversion in US dollars with its monthly cap, or the fixed sentence
    // while credits are off.
    static std::string referralCreditLine(const AccountReferralSummary& summary,
                                          const AccountTextSetting& setting = {});

    // Status ("Active" or the service's word), key, link time and, when revoked, the
    // revocation time.
    static std::string deviceLine(const AccountDevice& device,
                                  const AccountTextSetting& setting = {});
    // Label (or provider), principal hint when known, verification time or "never verified".
    static std::string connectionLine(const AccountConnection& connection,
                                      const AccountTextSetting& setting = {});
    // "3 connections across 1 Mac": the service's total over the listing's Macs.
    static std::string connectionTotal(const AccountConnectionListing& listing);

    // The event's title for the known types, the type itself for any other.
    static std::string activityTitle(const AccountActivityEvent& event);
    // Detail and time, or the time alone.
    static std::string activityLine(const AccountActivityEvent& event,
                                    const AccountTextSetting& setting = {});

    // The lockout sentence while the lockout lasts past `now`; absent otherwise.
    static std::optional<std::string> mfaAccountLockedLine(const AccountMfaStatus& status, Date now,
                                                           const AccountTextSetting& setting = {});
    // What is known of the backup codes: a count, none left, or withheld from a linked Mac.
    static std::optional<std::string> backupCodesLine(const AccountMfaStatus& status);
    // The two-factor row's value; absent when the deployment cannot hold a second factor.
    static std::optional<std::string> mfaValue(const AccountMfaStatus& status,
                                               const AccountTextSetting& setting = {});
    // The note for a Mac linked strictly before two-factor was enabled; absent otherwise.
    static std::optional<std::string> mfaPreLinkNote(std::optional<Date> linkedAt,
                                                     std::optional<Date> enabledAt,
                                                     const AccountTextSetting& setting = {});

    static std::string deletionRequestedLine(const AccountDeletionRequest& request,
                                             const AccountTextSetting& setting = {});
    static std::string deletionStatusLine(const AccountDeletionRequest& request);

    // A moment as these texts write it.
    static std::string moment(Date date, const AccountTextSetting& setting = {});
};

}  // namespace quorvane
