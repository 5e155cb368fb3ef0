#pragma once

#include <optional>

#include "QuorvaneCore/account/AccountReads.hpp"
#include "QuorvanePresentation/account/AccountLiveReads.hpp"

namespace quorvane {

// An account held in memory for the built-in self-checks: fixed records at the fixture
// instant, answered at once. An empty account has no devices, connections or activity; the
// referral summary has credits switched off.
class InMemoryAccountReads final : public AccountReadsSource {
  public:
    bool isEmpty = false;
    AccountMfaStatus mfa = mfaDisabledRecord();
    std::optional<AccountDeletionRequest> deletion;
    // Whether this computer was linked after two-factor was enabled.
    bool linkedAfterMfa = false;

    static AccountProfile profileRecord();
    static AccountDeviceListing deviceRecords();
    static AccountConnectionListing connectionRecords();
    static std::vector<AccountActivityEvent> activityRecords();
    // Two-factor ready on the account and not enabled.
    static AccountMfaStatus mfaDisabledRecord();
    static AccountReferralSummary referralRecord();

    AccountReadResult<AccountProfile> profile() override;
    AccountReadResult<AccountMfaStatus> mfaStatus() override;
    AccountReadResult<std::optional<AccountDeletionRequest>> deletionRequest() override;
    AccountReadResult<AccountDeviceListing> devices() override;
    AccountReadResult<AccountConnectionListing> connections() override;
    AccountReadResult<AccountReferralSummary> referrals() override;
    AccountReadResult<std::vector<AccountActivityEvent>> activity() override;
};

}  // namespace quorvane
