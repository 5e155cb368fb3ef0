/*
 * Answers the account reads from fixed records and the object's own members, with no waiting and
 * no failure. The static functions build the records afresh on each call, and the read methods
 * return them or, when isEmpty is set, empty lists for devices, connections and activity. Dates
 * are all offsets from one fixed instant, so the data does not change with the clock.
 */
#include "QuorvanePresentation/development/InMemoryAccountReads.hpp"

#include <chrono>

namespace quorvane {

namespace {

// The fixtures' fixed instant, 1,757,600,000 s after 1970, and days around it.
Date day(int offset) {
    // Negative offsets lie before the instant: day(-1) is 1,757,513,600 s. A day is exactly 24
    // hours here, with no calendar or time zone involved.
    return Date(std::chrono::seconds(1'757'600'000)) + std::chrono::hours(24 * offset);
}

}  // namespace

AccountProfile InMemoryAccountReads::profileRecord() {
    return AccountProfile{"acct_fixture_0001", "owner@example.com", day(-400)};
}

AccountDeviceListing InMemoryAccountReads::deviceRecords() {
    AccountDeviceListing listing;
    // One active device without an end date and one revoked with it, so a list shows both kinds of
    // row.
    listing.devices = {
        AccountDevice{"dev_studio", "Studio Mac", "a1b2c3d4e5f60718", "active", day(-90), std::nullopt},
        AccountDevice{"dev_travel", "Travel laptop", "0f1e2d3c4b5a6978", "revoked", day(-200),
                      day(-20)},
    };
    return listing;
}

AccountConnectionListing InMemoryAccountReads::connectionRecords() {
    AccountConnectionListing listing;
    // The device repeats the id and name used in deviceRecords; keep them in step so both lists
    // speak of the same machine. The second connection leaves out its optional texts and one date,
    // to exercise a sparse row.
    listing.devices = {AccountConnectionDevice{
        "dev_studio",
        "Studio Mac",
        {AccountConnection{"github", "Deploy key", "octocat", day(-1), day(-1)},
         AccountConnection{"openai", std::nullopt, std::nullopt, std::nullopt, day(-3)}}}};
    // Set by hand and counts connections, not devices: one device holding two gives 2.
    listing.total = 2;
    return listing;
}

std::vector<AccountActivityEvent> InMemoryAccountReads::activityRecords() {
    return {
        {"device.linked", day(-90), "Studio Mac"},
        {"token.created", day(-10), "ci-deploy"},
        {"token.revoked", day(-5), "old laptop"},
        {"connection.reported", day(-1), std::nullopt},
    };
}

AccountMfaStatus InMemoryAccountReads::mfaDisabledRecord() {
    AccountMfaStatus status;
    // Ready but not enabled: two-factor can be used and is switched off.
    status.ready = true;
    status.enabled = false;
    return status;
}

AccountReferralSummary InMemoryAccountReads::referralRecord() {
    AccountReferralSummary summary;
    summary.code = "QRVFIXTURE";
    summary.link = "https://example.com/r/QRVFIXTURE";
    summary.attributed = 2;
    summary.converted = 1;
    summary.creditsEnabled = false;
    return summary;
}

AccountReadResult<AccountProfile> InMemoryAccountReads::profile() { return profileRecord(); }

// Comes from the object's member, not a fixed record, so each instance can carry its own
// two-factor state.
AccountReadResult<AccountMfaStatus> InMemoryAccountReads::mfaStatus() { return mfa; }

AccountReadResult<std::optional<AccountDeletionRequest>> InMemoryAccountReads::deletionRequest() {
    return deletion;
}

AccountReadResult<AccountDeviceListing> InMemoryAccountReads::devices() {
    return isEmpty ? AccountDeviceListing{} : deviceRecords();
}

AccountReadResult<AccountConnectionListing> InMemoryAccountReads::connections() {
    return isEmpty ? AccountConnectionListing{} : connectionRecords();
}

// Ignores isEmpty, as the profile does: an empty account still has its code and counts.
AccountReadResult<AccountReferralSummary> InMemoryAccountReads::referrals() {
    return referralRecord();
}

AccountReadResult<std::vector<AccountActivityEvent>> InMemoryAccountReads::activity() {
    return isEmpty ? std::vector<AccountActivityEvent>{} : activityRecords();
}

}  // namespace quorvane
