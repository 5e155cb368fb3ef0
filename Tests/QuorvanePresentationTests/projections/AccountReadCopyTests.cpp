/*
 * Checks the sentences an account page shows for referrals, devices, connections, activity,
 * two-factor and deletion requests. Each test fills a plain record, passes it to a static function
 * of AccountReadCopy together with a locale and time zone where dates or money appear, and
 * compares the whole text. Expected dates are written by the same moment() function that the lines
 * use, so one test pins the date format and the others pin wording and order. An absent line is
 * nullopt, which is distinct from an empty one.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePresentation/projections/AccountReadCopy.hpp"

namespace quorvane {
namespace account_read_copy_tests {

using Copy = AccountReadCopy;

// A fixed locale and time zone keep the expected texts the same on every machine, whatever its own
// settings are.
const AccountTextSetting us{"en_US", "UTC"};

// The parse result is dereferenced without a check, so each text passed here has to be a valid ISO
// 8601 date.
Date at(const char* text) {
    return *platform::parseISO8601(text);
}

// Expected lines are built with this, so a change in date format breaks only the date test below
// and not each sentence that contains a date.
std::string when(const char* text) {
    return Copy::moment(at(text), us);
}

TEST(AccountReadCopy, DatesReadAsTheLocalesAbbreviatedDateAndShortTime) {
    const std::string written = when("2026-09-10T14:00:00Z");
    // Only the start and the end are compared, because locale data differs in the kind of space it
    // puts before PM.
    EXPECT_TRUE(written.starts_with("Sep 10, 2026, 2:00")) << written;
    EXPECT_TRUE(written.ends_with("PM")) << written;
    EXPECT_NE(Copy::moment(at("2026-09-10T14:00:00Z"), {"en_US", "Asia/Tokyo"}), written);
}

TEST(AccountReadCopy, ReferralCountsAndCredits) {
    AccountReferralSummary summary;
    // The counts all differ, so two swapped fields would show in the text. The capped count is
    // absent from the counts line and appears only in the credit line.
    summary.attributed = 4;
    summary.converted = 2;
    summary.credited = 1;
    summary.capped = 3;
    summary.monthlyCap = 10;
    summary.creditCents = 250;
    EXPECT_EQ(Copy::referralCounts(summary), "4 signed up \u00B7 2 subscribed \u00B7 1 credited");

    // Off, the numbers say nothing of credit.
    EXPECT_EQ(Copy::referralCreditLine(summary, us),
              "Credits are not switched on yet, so sign-ups are recorded and nothing is "
              "credited. Nothing you do now is lost.");

    // With credits on, the same summary gives its amounts: 250 cents become $2.50, the monthly cap
    // is 10 and 3 reached it.
    summary.creditsEnabled = true;
    EXPECT_EQ(Copy::referralCreditLine(summary, us),
              "$2.50 per conversion, up to 10 a month. 3 reached that cap.");
    // The amount is an exact decimal: no binary fraction creeps into a large credit.
    summary.creditCents = 1000000000000001;
    EXPECT_EQ(Copy::referralCreditLine(summary, us),
              "$10,000,000,000,000.01 per conversion, up to 10 a month. 3 reached that cap.");
    // An amount below one unit keeps its leading zeros, so 7 cents read 0,07 with the French
    // decimal comma. Only the start is compared, which leaves the currency sign's place to the
    // locale.
    summary.creditCents = 7;
    EXPECT_TRUE(Copy::referralCreditLine(summary, {"fr_FR", "UTC"}).starts_with("0,07"));
}

TEST(AccountReadCopy, DeviceLines) {
    AccountDevice device{
        "d1", "Studio", "A1B2C3D4E5F60718", "active", at("2026-09-01T09:00:00Z"), std::nullopt};
    // An active device without a revocation time gets the capitalised word "Active", which is the
    // panel's own wording and not the service's.
    EXPECT_EQ(Copy::deviceLine(device, us),
              "Active \u00B7 key A1B2C3D4E5F60718 \u00B7 linked " + when("2026-09-01T09:00:00Z"));

    // A revoked device shows the service's status word and the revocation.
    device.status = "revoked";
    device.revokedAt = at("2026-09-05T10:30:00Z");
    // The word "revoked" appears twice for two reasons: first as the status text, then as the
    // label of the revocation time.
    EXPECT_EQ(Copy::deviceLine(device, us), "revoked \u00B7 key A1B2C3D4E5F60718 \u00B7 linked " +
                                                when("2026-09-01T09:00:00Z") + " \u00B7 revoked " +
                                                when("2026-09-05T10:30:00Z"));
    // "active" with a revocation time is no longer active.
    device.status = "active";
    // The revocation time is still set from the step above, so the line starts with the service's
    // lower-case word. The capitalised form needs both the status "active" and no revocation time.
    EXPECT_TRUE(Copy::deviceLine(device, us).starts_with("active \u00B7 "));
}

TEST(AccountReadCopy, ConnectionLinesAndTotals) {
    // A missing label is replaced by the provider's id, a missing account drops out together with
    // its separator, and a missing verification time becomes "never verified". The second row has
    // none of the three and still gives a complete line.
    const struct {
        AccountConnection connection;
        std::string expected;
    } rows[] = {
        {{"cloudflare", "Production", "ops@example.com", at("2026-09-02T08:00:00Z"), {}},
         "Production \u00B7 ops@example.com \u00B7 verified " + when("2026-09-02T08:00:00Z")},
        {{"cloudflare", std::nullopt, std::nullopt, std::nullopt, {}},
         "cloudflare \u00B7 never verified"},
        {{"github", "Work", std::nullopt, std::nullopt, {}}, "Work \u00B7 never verified"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Copy::connectionLine(row.connection, us), row.expected);
    }

    // This device lists no connections, yet a total of 3 is reported as 3. The connection count
    // therefore comes from the listing's own number, while the computer count comes from how many
    // devices it holds.
    AccountConnectionDevice mac{"d1", "Studio", {}};
    const struct {
        AccountConnectionListing listing;
        std::string expected;
    } totals[] = {
        {{{mac}, 3}, "3 connections across 1 computer"},
        {{{mac, mac}, 1}, "1 connection across 2 computers"},
        {{{}, 0}, "0 connections across 0 computers"},
    };
    for (const auto& row : totals) {
        EXPECT_EQ(Copy::connectionTotal(row.listing), row.expected);
    }
}

TEST(AccountReadCopy, ActivityTitlesAndLines) {
    // Known types match exactly, including case, so "device.linked" gets a sentence while
    // "Device.Linked" is returned unchanged.
    const struct {
        std::string type;
        std::string title;
    } rows[] = {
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
        // Unknown types, and case variants of known ones, show as the service wrote them.
        {"Device.Linked", "Device.Linked"},
        {"billing.invoice", "billing.invoice"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Copy::activityTitle({row.type, at("2026-09-01T09:00:00Z"), std::nullopt}),
                  row.title);
    }
    // The detail comes before the time. Without a detail the separator goes too, and the line is
    // the time alone.
    EXPECT_EQ(Copy::activityLine({"token.created", at("2026-09-01T09:00:00Z"), "ci-deploy"}, us),
              "ci-deploy \u00B7 " + when("2026-09-01T09:00:00Z"));
    EXPECT_EQ(Copy::activityLine({"token.created", at("2026-09-01T09:00:00Z"), std::nullopt}, us),
              when("2026-09-01T09:00:00Z"));
}

// The three flags are plain bools in the order ready, enabled, pending, so a swapped pair would
// compile unnoticed. No value for codes means the count was withheld, which is different from a
// count of zero.
AccountMfaStatus mfa(bool ready, bool enabled, bool pending, std::optional<std::int64_t> codes,
                     std::optional<Date> enabledAt = std::nullopt) {
    AccountMfaStatus status;
    status.ready = ready;
    status.enabled = enabled;
    status.pendingEnrolment = pending;
    status.backupCodesRemaining = codes;
    status.enabledAt = enabledAt;
    return status;
}

TEST(AccountReadCopy, TwoFactorValueAndBackupCodes) {
    // Shared by both expectations, because the same sentence stands alone as the backup codes line
    // and follows "On" in the value.
    const std::string withheld =
        "backup codes left is not shown to a linked computer \u2014 see the web dashboard";
    // The second and third columns are the results of mfaValue and backupCodesLine for one status.
    // They can disagree: with two-factor off and 4 codes the value is just "Off", while the codes
    // line still counts them. A withheld count is mentioned only when two-factor is on, and -3
    // reads like zero.
    const struct {
        AccountMfaStatus status;
        std::optional<std::string> value;
        std::optional<std::string> codes;
    } rows[] = {
        // Not ready is absent, never "Off".
        {mfa(false, false, false, std::nullopt), std::nullopt, std::nullopt},
        {mfa(true, false, true, std::nullopt), "Enrollment started and never confirmed",
         std::nullopt},
        {mfa(true, false, false, std::nullopt), "Off", std::nullopt},
        {mfa(true, false, false, 4), "Off", "4 backup codes left"},
        {mfa(true, true, false, std::nullopt), "On \u00B7 " + withheld, withheld},
        {mfa(true, true, false, std::nullopt, at("2026-08-01T12:00:00Z")),
         "On \u00B7 since " + when("2026-08-01T12:00:00Z") + " \u00B7 " + withheld, withheld},
        {mfa(true, true, false, 1), "On \u00B7 1 backup code left", "1 backup code left"},
        {mfa(true, true, false, 2), "On \u00B7 2 backup codes left", "2 backup codes left"},
        // A count of zero is never shown as withheld, nor a withheld count as zero.
        {mfa(true, true, false, 0),
         "On \u00B7 no backup codes left \u2014 regenerate them on the web",
         "no backup codes left \u2014 regenerate them on the web"},
        {mfa(true, true, false, -3),
         "On \u00B7 no backup codes left \u2014 regenerate them on the web",
         "no backup codes left \u2014 regenerate them on the web"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Copy::mfaValue(row.status, us), row.value);
        EXPECT_EQ(Copy::backupCodesLine(row.status), row.codes);
    }
}

TEST(AccountReadCopy, LockoutAndPreLinkNotes) {
    // The current time is passed in, so the lockout can be tested on both sides of its end without
    // waiting for a clock.
    const Date now = at("2026-09-10T08:00:00Z");
    AccountMfaStatus status = mfa(true, true, false, 3);
    EXPECT_EQ(Copy::mfaAccountLockedLine(status, now, us), std::nullopt);
    status.accountLockedUntil = at("2026-09-10T08:15:00Z");
    // The lockout ends at 08:15 and it is 08:00, so the line appears. The end has to be strictly
    // later than now.
    EXPECT_EQ(Copy::mfaAccountLockedLine(status, now, us),
              "Too many wrong codes were entered, so this account's verification is locked "
              "until " +
                  when("2026-09-10T08:15:00Z") + ". This computer is unaffected.");
    // An expired lockout, or one ending right now, says nothing.
    EXPECT_EQ(Copy::mfaAccountLockedLine(status, at("2026-09-10T08:15:00Z"), us), std::nullopt);
    status.accountLockedUntil = at("2026-09-09T08:00:00Z");
    EXPECT_EQ(Copy::mfaAccountLockedLine(status, now, us), std::nullopt);

    // The note needs both dates, with the link strictly before two-factor was enabled.
    const Date linked = at("2026-07-01T09:00:00Z");
    const Date enabled = at("2026-08-01T12:00:00Z");
    EXPECT_EQ(Copy::mfaPreLinkNote(linked, enabled, us),
              "This computer was linked on " + when("2026-07-01T09:00:00Z") +
                  ", before two-factor was enabled on " + when("2026-08-01T12:00:00Z") +
                  ". Nothing about it changed and it is not asked for a code; the web "
                  "dashboard's Security card lists computers linked before that moment and can "
                  "revoke any of them in one click.");
    // Equal dates, a link made after enabling, and either date missing all give no note. The equal
    // case fixes the comparison as strict.
    EXPECT_EQ(Copy::mfaPreLinkNote(enabled, enabled, us), std::nullopt);
    EXPECT_EQ(Copy::mfaPreLinkNote(enabled, linked, us), std::nullopt);
    EXPECT_EQ(Copy::mfaPreLinkNote(std::nullopt, enabled, us), std::nullopt);
    EXPECT_EQ(Copy::mfaPreLinkNote(linked, std::nullopt, us), std::nullopt);
}

TEST(AccountReadCopy, DeletionRequestLines) {
    AccountDeletionRequest request{"pending",
                                   "rcpt_1",
                                   at("2026-09-01T09:00:00Z"),
                                   at("2026-10-01T09:00:00Z"),
                                   at("2026-10-08T09:00:00Z"),
                                   true};
    // The three dates are the request, the earliest completion and the latest completion, in the
    // order the record holds them. A swap of the last two would reverse the promise made to the
    // owner.
    EXPECT_EQ(Copy::deletionRequestedLine(request, us),
              "Requested " + when("2026-09-01T09:00:00Z") + " \u00B7 completes no earlier than " +
                  when("2026-10-01T09:00:00Z") + " and no later than " +
                  when("2026-10-08T09:00:00Z"));
    EXPECT_EQ(Copy::deletionStatusLine(request),
              "Pending \u00B7 credentials suspended, not revoked");
    // Only the suffix depends on this flag; the status word stays the same without it.
    request.credentialsSuspended = false;
    EXPECT_EQ(Copy::deletionStatusLine(request), "Pending");
    // The capitalised word arrives from the record here and passes through unchanged, like
    // "cancelling" below. Only the exact text "pending" is reworded.
    request.status = "Pending";
    EXPECT_EQ(Copy::deletionStatusLine(request), "Pending");
    request.status = "cancelling";
    EXPECT_EQ(Copy::deletionStatusLine(request), "cancelling");
}

}  // namespace account_read_copy_tests
}  // namespace quorvane
