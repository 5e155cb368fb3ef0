#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/account/AccountAPITokens.hpp"
#include "QuorvaneCore/account/AccountReads.hpp"
#include "QuorvaneCore/account/DeviceConnectionReport.hpp"
#include "QuorvaneCore/broker/ProviderExecutor.hpp"
#include "QuorvanePlatform/Clock.hpp"

namespace quorvane {

struct AccountLinkChallenge;
struct AccountLinkPoll;
struct LinkedAccountSummary;
enum class AccountSignOutOutcome;
enum class SignInMethod;

// This machine's account as the window and the other owner-side views reach it: the
// device link, the session, the API tokens, the account reads and the connection report.
// DeviceAccountClient is the account itself, over the records it keeps; where the broker
// runs in the broker service, a process's account is that service's, asked for each
// operation (BrokeredDeviceAccount), so that the session, the device key and a link under
// way stay where only the broker reads them. Each operation answers as
// DeviceAccountClient's does, errors included.
class DeviceAccount : public AccountClient, public DeviceConnectionReporting {
  public:
    // The account service's origin, empty where the build names none. The account pages
    // and the public partner catalog are found from it.
    virtual const std::string& origin() const noexcept = 0;

    virtual bool isLinked() = 0;
    virtual std::optional<LinkedAccountSummary> linkedAccount() = 0;
    virtual AccountLinkChallenge startLink(
        const std::optional<std::string>& deviceName = std::nullopt,
        std::optional<SignInMethod> method = std::nullopt) = 0;
    virtual std::optional<std::string> pendingLinkRequestID() = 0;
    virtual AccountLinkPoll acceptLinkReturn(std::string_view url) = 0;
    virtual AccountLinkPoll pollLink() = 0;
    virtual void waitForLink() = 0;
    virtual void cancelLink() = 0;
    virtual AccountSignOutOutcome signOut() = 0;

    virtual IssuedAPIToken issueAPIToken(std::string_view name, std::vector<APITokenScope> scopes,
                                         APITokenExpiry expiry) = 0;
    virtual APITokenListing listAPITokens() = 0;
    virtual RevokedAPIToken revokeAPIToken(std::string_view id) = 0;

    virtual AccountProfile fetchAccount() = 0;
    virtual AccountDeviceListing listDevices() = 0;
    virtual AccountConnectionListing listAccountConnections() = 0;
    virtual AccountReferralSummary fetchReferrals() = 0;
    virtual std::vector<AccountActivityEvent> listActivity() = 0;
    virtual AccountMfaStatus fetchMfaStatus() = 0;
    virtual std::optional<AccountDeletionRequest> fetchDeletionRequest() = 0;

    // --- Where this process's account is ------------------------------------------------

    // Makes the account of a process that does not host its broker.
    using Forward = std::function<std::shared_ptr<DeviceAccount>(const std::string& origin)>;

    // The process's account on `origin` (empty for none): the forwarded one once
    // forwardSystem() said so, else a DeviceAccountClient on the process's keychain and
    // the production transport. Thread-safe.
    static std::shared_ptr<DeviceAccount> forOrigin(const std::string& origin);
    // Makes forOrigin() answer with `forward` from now on. Once per process, before the
    // first forOrigin(): false, and nothing changes, afterwards.
    static bool forwardSystem(Forward forward);

  protected:
    // waitForLink's loop: polls at the pace each poll names until linked, sleeping between
    // polls, the next one due by `clock`; every error ends the wait, and a cancellation of
    // the calling task ends it at once with platform::CancellationError.
    void pollUntilLinked(const platform::Clock& clock);
};

}  // namespace quorvane
