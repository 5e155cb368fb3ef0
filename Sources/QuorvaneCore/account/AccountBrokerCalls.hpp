#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/account/DeviceAccount.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Clock.hpp"

namespace quorvane {

class OwnerAuthenticating;

// The broker's account call: one operation of this machine's account, asked of the
// broker service by a process whose broker runs there, as one request document and one
// answer document (JSON objects). The service runs the operation on its own
// DeviceAccountClient, so the session, the device key and a link under way are only ever
// read by the service; what crosses is what the operation answers:
//
// - a request is {"operation": <name>, ...its arguments};
// - an answer is {"result": <value>}, or {"error": {"family", "case", ...}} for the
//   account's own errors (AccountClientError, APITokenError, AccountReadError, with
//   their payloads), so that the asking side throws exactly what the service's client
//   threw;
// - a new API token's answer is {"token": <the record as the account service writes it>,
//   "value": <the value>}: the one document that carries a secret. It is written and read
//   in zeroing memory only, and its value is lifted out by APITokenValueExtraction before
//   anything parses the document, as from the account service's own reply.
//
// The reads, the token listing and a revocation hand on the body of the account
// service's reply, which the asking side reads with the same strict readers.
struct AccountBrokerCall {
    AccountBrokerCall() = delete;

    enum class Operation {
        isLinked,
        linkedAccount,
        startLink,
        pendingLinkRequestID,
        acceptLinkReturn,
        pollLink,
        cancelLink,
        signOut,
        issueAPIToken,
        listAPITokens,
        revokeAPIToken,
        read,
        reportConnections,
    };

    // The longest request document the service reads.
    static constexpr std::size_t maximumRequestBytes = 65536;

    static const std::string& name(Operation operation) noexcept;
    static std::optional<Operation> operation(std::string_view name) noexcept;

    // Whether the operation can change something before it answers, so that a call cut
    // off after it was sent leaves its outcome unknown.
    static bool mayAct(Operation operation) noexcept;
    // The operations that make or end a credential of this machine (its device session,
    // an API token): the owner proves presence before the service runs one. What the
    // owner's prompt says for each; absent for the others.
    static std::optional<std::string> ownerReason(Operation operation);

    // The reports of the owner's connections as the service reads its metadata now.
    using Connections = std::function<std::vector<DeviceConnectionReport>()>;

    // The service's side: answers one request document with `account`. An operation that
    // needs the owner asks `owner` first, once the account is known to have a service to
    // reach; without `owner` it is refused. The connection report sends `connections`,
    // never a list the caller brings (without them it is refused). The account's own
    // errors travel in the answer; a request that is not one throws
    // QuorvaneError.invalidInput (nothing is run), and whatever else the account, the
    // owner's authentication or `connections` throws passes through.
    static platform::SecureBytes answer(platform::ByteView request, DeviceAccountClient& account,
                                        OwnerAuthenticating* owner,
                                        const Connections& connections = {});
    // The answer that carries one of the account's own errors, payload included.
    static platform::SecureBytes errorAnswer(const AccountClientError& error);
    static platform::SecureBytes errorAnswer(const APITokenError& error);
    static platform::SecureBytes errorAnswer(const AccountReadError& error);

    static constexpr std::string_view invalidRequestMessage =
        "The broker service could not read that account request.";
    static constexpr std::string_view invalidAnswerMessage =
        "The broker service answered the account request in a form Quorvane cannot read.";
    static constexpr std::string_view noConnectionsMessage =
        "The broker service cannot read this computer's connections to report them.";
    static constexpr std::string_view ownerUnavailableMessage =
        "This computer cannot authenticate its owner, so the account cannot be changed here.";
};

// A process's account where its broker runs in the broker service: each operation is one
// account call to the service through `call`, which sends a request document and returns
// the answer document (throwing what the connection throws). Nothing of the session, the
// device key or a pending link is held here. waitForLink polls through the service at
// the service's pace, sleeping here, and ends at once when the calling task is cancelled.
class BrokeredDeviceAccount final : public DeviceAccount {
  public:
    using Call = std::function<platform::SecureBytes(platform::ByteView request, bool mayAct)>;

    BrokeredDeviceAccount(std::string origin, Call call,
                          std::shared_ptr<const platform::Clock> clock = nullptr);

    const std::string& origin() const noexcept override { return origin_; }

    bool isLinked() override;
    std::optional<LinkedAccountSummary> linkedAccount() override;
    AccountLinkChallenge startLink(const std::optional<std::string>& deviceName = std::nullopt,
                                   std::optional<SignInMethod> method = std::nullopt) override;
    std::optional<std::string> pendingLinkRequestID() override;
    AccountLinkPoll acceptLinkReturn(std::string_view url) override;
    AccountLinkPoll pollLink() override;
    void waitForLink() override;
    void cancelLink() override;
    AccountSignOutOutcome signOut() override;

    IssuedAPIToken issueAPIToken(std::string_view name, std::vector<APITokenScope> scopes,
                                 APITokenExpiry expiry) override;
    APITokenListing listAPITokens() override;
    RevokedAPIToken revokeAPIToken(std::string_view id) override;

    AccountProfile fetchAccount() override;
    AccountDeviceListing listDevices() override;
    AccountConnectionListing listAccountConnections() override;
    AccountReferralSummary fetchReferrals() override;
    std::vector<AccountActivityEvent> listActivity() override;
    AccountMfaStatus fetchMfaStatus() override;
    std::optional<AccountDeletionRequest> fetchDeletionRequest() override;

    // Has the service send this machine's connections as it reads them from the owner's
    // metadata: the list given, made from the same document, does not cross.
    void reportConnections(const std::vector<DeviceConnectionReport>& reports) override;

  private:
    // The answer's result; the answer's account error is thrown.
    nlohmann::json ask(AccountBrokerCall::Operation operation, nlohmann::json arguments = {});
    // The body a read, the listing or a revocation handed on.
    platform::SecureBytes reply(AccountBrokerCall::Operation operation, nlohmann::json arguments);

    std::string origin_;
    Call call_;
    std::shared_ptr<const platform::Clock> clock_;
};

}  // namespace quorvane
