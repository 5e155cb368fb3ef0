/*
 * Builds the account cards' sentences from service records, without state of its own. Lines made
 * of several facts mostly go through joinedParts, which drops the absent ones, and dates go
 * through moment, so they share one format and one setting. Functions that return an optional use
 * the empty value to say that there is nothing to show, which callers must keep apart from a text
 * that reports something missing.
 */
#include "QuorvanePresentation/projections/AccountReadCopy.hpp"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include "QuorvanePlatform/LocalDates.hpp"
#include "QuorvanePlatform/LocalNumbers.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/projections/ProjectionText.hpp"

namespace quorvane {

namespace account_read_copy_detail {

// Presence decides, not content: a part that holds an empty string still takes its place in the
// line. The parts "On", none and "3 backup codes left" become "On · 3 backup codes left", with no
// doubled separator.
std::string joinedParts(const std::vector<std::optional<std::string>>& parts) {
    std::vector<std::string> present;
    for (const auto& part : parts) {
        if (part) {
            present.push_back(*part);
        }
    }
    return platform::text::joined(present, AccountReadCopy::separator);
}

// Cents as an exact decimal text of dollars: 250 → "2.50", -5 → "-0.05".
std::string dollarsOf(std::int64_t cents) {
    const bool negative = cents < 0;
    // Unsigned so that the most negative count has a magnitude too.
    const std::uint64_t magnitude = negative ? std::uint64_t(0) - static_cast<std::uint64_t>(cents)
                                             : static_cast<std::uint64_t>(cents);
    // The remainder loses its leading zero, so 205 cents gives "5" here; without the padding below
    // it would read as "2.5" instead of "2.05".
    std::string fraction = std::to_string(magnitude % 100);
    if (fraction.size() < 2) {
        fraction.insert(fraction.begin(), '0');
    }
    // The sign is written apart from the number because the dollar part of -5 cents is 0 and could
    // not carry it.
    return (negative ? "-" : "") + std::to_string(magnitude / 100) + "." + fraction;
}

}  // namespace account_read_copy_detail

using account_read_copy_detail::joinedParts;

// Each date in these texts is written by this method, so a change to the date parts here changes
// all the cards at once.
std::string AccountReadCopy::moment(Date date, const AccountTextSetting& setting) {
    return platform::localMoment(date, platform::LocalDatePart::mediumDateAndShortTime,
                                 setting.locale, setting.timeZone);
}

std::string AccountReadCopy::referralCounts(const AccountReferralSummary& summary) {
    return std::to_string(summary.attributed) + " signed up" + std::string(separator) +
           std::to_string(summary.converted) + " subscribed" + std::string(separator) +
           std::to_string(summary.credited) + " credited";
}

std::string AccountReadCopy::referralCreditLine(const AccountReferralSummary& summary,
                                                const AccountTextSetting& setting) {
    // The switch is tested first, so no amount or cap from the record is shown while credits are
    // off.
    if (!summary.creditsEnabled) {
        return std::string(creditsNotEnabled);
    }
    // The amount travels as decimal text made from whole cents, so no floating-point rounding
    // enters on this side.
    std::string amount = platform::localCurrencyAmount(
        account_read_copy_detail::dollarsOf(summary.creditCents), "USD", setting.locale);
    // An empty text means no currency amount could be written; the sentence then counts cents, as
    // in "250 cents per conversion".
    if (amount.empty()) {
        amount = counted(summary.creditCents, "cent");
    }
    return amount + " per conversion, up to " + std::to_string(summary.monthlyCap) + " a month. " +
           std::to_string(summary.capped) + " reached that cap.";
}

std::string AccountReadCopy::deviceLine(const AccountDevice& device,
                                        const AccountTextSetting& setting) {
    // The order of the parts is the order on the line. The revocation time depends on `revokedAt`
    // alone, not on the status word, so the two are reported independently.
    return joinedParts({
        device.isActive() ? std::string("Active") : device.status,
        "key " + device.fingerprint,
        "linked " + moment(device.createdAt, setting),
        device.revokedAt ? std::optional("revoked " + moment(*device.revokedAt, setting))
                         : std::nullopt,
    });
}

std::string AccountReadCopy::connectionLine(const AccountConnection& connection,
                                            const AccountTextSetting& setting) {
    // A missing hint is dropped silently, while a missing verification is spelled out, because the
    // owner should be able to tell an unverified connection from a verified one. The provider
    // stands in only when the label is absent.
    return joinedParts({
        connection.label.value_or(connection.provider),
        connection.principalHint,
        connection.verifiedAt ? "verified " + moment(*connection.verifiedAt, setting)
                              : std::string("never verified"),
    });
}

// The total is the service's own figure and is not recounted from the listing; only the computers
// are counted here.
std::string AccountReadCopy::connectionTotal(const AccountConnectionListing& listing) {
    return counted(listing.total, "connection") + " across " +
           counted(static_cast<std::int64_t>(listing.devices.size()), "computer");
}

std::string AccountReadCopy::activityTitle(const AccountActivityEvent& event) {
    // Built once, on the first call, and only read afterwards. Keys must match the service's type
    // strings exactly, and both dotted and underscored forms occur.
    static const std::map<std::string, std::string, std::less<>> titles{
        {"device.linked", "A computer was linked"},
        {"device.revoked", "A computer was revoked"},
        {"token.created", "An API token was created"},
        {"token.revoked", "An API token was revoked"},
        {"connection.reported", "A computer reported its connections"},
        {"subscription.updated", "The subscription changed"},
        {"mfa_enabled", "Two-factor was turned on"},
        {"mfa_disabled", "Two-factor was turned off"},
        {"mfa_backup_code_used", "A two-factor backup code was used"},
        {"mfa_backup_codes_regenerated", "Two-factor backup codes were regenerated"},
        {"mfa_locked_out", "Two-factor verification was locked out"},
    };
    // An unknown type is shown as it came, so a new kind of event still gets a title before it has
    // an entry above.
    const auto found = titles.find(event.type);
    return found != titles.end() ? found->second : event.type;
}

std::string AccountReadCopy::activityLine(const AccountActivityEvent& event,
                                          const AccountTextSetting& setting) {
    return joinedParts({event.detail, moment(event.at, setting)});
}

std::optional<std::string> AccountReadCopy::mfaAccountLockedLine(
    const AccountMfaStatus& status, Date now, const AccountTextSetting& setting) {
    // The end is exclusive: with a lockout until 12:00 and `now` at 12:00 there is no sentence.
    // Presence is tested first because the comparison dereferences the value.
    if (!status.accountLockedUntil || *status.accountLockedUntil <= now) {
        return std::nullopt;
    }
    return "Too many wrong codes were entered, so this account's verification is locked until " +
           moment(*status.accountLockedUntil, setting) + ". This computer is unaffected.";
}

std::optional<std::string> AccountReadCopy::backupCodesLine(const AccountMfaStatus& status) {
    // An absent count is not zero. With two-factor on it means the count is withheld, which is
    // said; with it off there is nothing to tell.
    if (!status.backupCodesRemaining) {
        if (status.enabled) {
            return std::string(
                "backup codes left is not shown to a linked computer \u2014 see the web dashboard");
        }
        return std::nullopt;
    }
    const std::int64_t remaining = *status.backupCodesRemaining;
    // A negative count reads as none left, so no negative number reaches the owner.
    if (remaining <= 0) {
        return std::string("no backup codes left \u2014 regenerate them on the web");
    }
    return counted(remaining, "backup code") + " left";
}

std::optional<std::string> AccountReadCopy::mfaValue(const AccountMfaStatus& status,
                                                     const AccountTextSetting& setting) {
    // This test must come before the one on `enabled`, or a deployment that cannot hold a second
    // factor would be shown as "Off".
    if (!status.ready) {
        return std::nullopt;
    }
    if (!status.enabled) {
        return std::string(status.pendingEnrolment ? "Enrollment started and never confirmed"
                                                   : "Off");
    }
    // Two-factor is on at this point, so backupCodesLine returns a text in each of its cases; only
    // the "since" part can be missing.
    return joinedParts({
        std::string("On"),
        status.enabledAt ? std::optional("since " + moment(*status.enabledAt, setting))
                         : std::nullopt,
        backupCodesLine(status),
    });
}

std::optional<std::string> AccountReadCopy::mfaPreLinkNote(std::optional<Date> linkedAt,
                                                           std::optional<Date> enabledAt,
                                                           const AccountTextSetting& setting) {
    // Both dates must be known, and equal moments give no note, since the sentence says "before".
    if (!linkedAt || !enabledAt || !(*linkedAt < *enabledAt)) {
        return std::nullopt;
    }
    return "This computer was linked on " + moment(*linkedAt, setting) +
           ", before two-factor was enabled on " + moment(*enabledAt, setting) +
           ". Nothing about it changed and it is not asked for a code; the web dashboard's "
           "Security card lists computers linked before that moment and can revoke any of them in "
           "one click.";
}

std::string AccountReadCopy::deletionRequestedLine(const AccountDeletionRequest& request,
                                                   const AccountTextSetting& setting) {
    // All three dates are required parts of this sentence, so it is put together directly rather
    // than through joinedParts.
    return "Requested " + moment(request.requestedAt, setting) + std::string(separator) +
           "completes no earlier than " + moment(request.completesAt, setting) +
           " and no later than " + moment(request.completesNoLaterThan, setting);
}

std::string AccountReadCopy::deletionStatusLine(const AccountDeletionRequest& request) {
    // Only "pending" is reworded; another status appears as the service wrote it. The suspension
    // is added whatever the status, as in "Pending · credentials suspended, not revoked".
    std::string line = request.status == "pending" ? std::string("Pending") : request.status;
    if (request.credentialsSuspended) {
        line += std::string(separator) + "credentials suspended, not revoked";
    }
    return line;
}

}  // namespace quorvane
