#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/account/AccountReads.hpp"

namespace quorvane {

// How one account read failed, already holding the sentence the owner sees, so that the
// account cards only have to place it. Equal when the case and the sentence are.
class AccountReadFailure {
  public:
    enum class Case {
        // The service refused this computer's device session; the client has forgotten it, so
        // this computer is now signed out.
        sessionEnded,
        // This route does not accept this computer's session; the Mac stays linked.
        routeRefused,
        // The credential was issued before two-factor was enabled on the account.
        predatesMfa,
        // The account has a pending deletion request; every credential is suspended.
        accountDeletionPending,
        failed,
        // This Mac holds no device session: no sentence, it reads as signed out.
        notLinked,
    };

    static constexpr std::string_view sessionEndedSentence =
        "This computer's device session was refused, so it has been signed out. Link this computer "
        "again under Security.";

    static AccountReadFailure sessionEnded(std::string sentence) {
        return {Case::sessionEnded, std::move(sentence)};
    }
    static AccountReadFailure routeRefused(std::string sentence) {
        return {Case::routeRefused, std::move(sentence)};
    }
    static AccountReadFailure predatesMfa(std::string sentence) {
        return {Case::predatesMfa, std::move(sentence)};
    }
    static AccountReadFailure accountDeletionPending(std::string sentence) {
        return {Case::accountDeletionPending, std::move(sentence)};
    }
    static AccountReadFailure failed(std::string sentence) {
        return {Case::failed, std::move(sentence)};
    }
    static AccountReadFailure notLinked() { return {Case::notLinked, std::nullopt}; }

    // The failure of a read of `route` ("GET /api/devices") that ended in `error`. Only the
    // route-refused and not-deployed sentences name the route.
    static AccountReadFailure from(const AccountReadError& error, std::string_view route);

    Case kind() const noexcept { return case_; }
    // Absent for notLinked only.
    const std::optional<std::string>& sentence() const noexcept { return sentence_; }

    friend bool operator==(const AccountReadFailure&, const AccountReadFailure&) = default;

  private:
    AccountReadFailure(Case kind, std::optional<std::string> sentence)
        : case_(kind), sentence_(std::move(sentence)) {}

    Case case_;
    std::optional<std::string> sentence_;
};

// One read's answer: the value or how it failed.
template <class T>
using AccountReadResult = std::variant<T, AccountReadFailure>;

// The seven reads of the account that only the account service knows. None throws: each
// answers its value or a failure. Each call blocks while the service is asked, so the
// window runs them on its background runner; several may run at once.
class AccountReadsSource {
  public:
    virtual ~AccountReadsSource() = default;

    virtual AccountReadResult<AccountProfile> profile() = 0;
    virtual AccountReadResult<AccountMfaStatus> mfaStatus() = 0;
    // Absent when the account has no deletion request: a value, not a failure.
    virtual AccountReadResult<std::optional<AccountDeletionRequest>> deletionRequest() = 0;
    virtual AccountReadResult<AccountDeviceListing> devices() = 0;
    virtual AccountReadResult<AccountConnectionListing> connections() = 0;
    virtual AccountReadResult<AccountReferralSummary> referrals() = 0;
    virtual AccountReadResult<std::vector<AccountActivityEvent>> activity() = 0;
};

// The reads over this computer's device session: each is one operation of the shared account
// client, its error turned into the failure the card shows. Keeps no state of its own.
class DeviceSessionAccountReads final : public AccountReadsSource {
  public:
    // The routes as the sentences name them.
    static constexpr std::string_view profileRoute = "GET /api/account";
    static constexpr std::string_view mfaStatusRoute = "GET /api/mfa/status";
    static constexpr std::string_view deletionRequestRoute = "GET /api/account/deletion-request";
    static constexpr std::string_view devicesRoute = "GET /api/devices";
    static constexpr std::string_view connectionsRoute = "GET /api/account/connections";
    static constexpr std::string_view referralsRoute = "GET /api/referrals/me";
    static constexpr std::string_view activityRoute = "GET /api/activity";

    explicit DeviceSessionAccountReads(std::shared_ptr<DeviceAccount> client)
        : client_(std::move(client)) {}

    const std::shared_ptr<DeviceAccount>& client() const noexcept { return client_; }

    AccountReadResult<AccountProfile> profile() override;
    AccountReadResult<AccountMfaStatus> mfaStatus() override;
    AccountReadResult<std::optional<AccountDeletionRequest>> deletionRequest() override;
    AccountReadResult<AccountDeviceListing> devices() override;
    AccountReadResult<AccountConnectionListing> connections() override;
    AccountReadResult<AccountReferralSummary> referrals() override;
    AccountReadResult<std::vector<AccountActivityEvent>> activity() override;

  private:
    std::shared_ptr<DeviceAccount> client_;
};

}  // namespace quorvane
