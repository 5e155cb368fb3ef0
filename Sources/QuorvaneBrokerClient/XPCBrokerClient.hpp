#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneBrokerClient/BrokerServiceEndpoint.hpp"
#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvaneBrokerContract/BrokerProtocol.hpp"
#include "QuorvaneBrokerContract/BrokerWire.hpp"
#include "QuorvaneCore/agents/AgentPairing.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/BrokerFacade.hpp"
#include "QuorvaneCore/remote/RemoteApprovalBroker.hpp"
#include "QuorvaneCore/remote/RemoteDecisionProjections.hpp"
#include "QuorvaneCore/remote/RemoteMirroringSetting.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvanePlatform/OwnerPromptQueue.hpp"

namespace quorvane {

// Tells a prompt that the service no longer waits for its answer: the call it was shown
// for ended (its time limit passed, its client let go, the connection ended).
using PromptWithdrawal = platform::PromptWithdrawal;

// Shows the owner the approval prompt; true when the owner approved. Callable from any
// thread, never throws.
using BrokerApprove = std::function<bool(const ApprovalDetails&, const PromptWithdrawal&)>;
// Shows the pairing prompt; no reply when the person cancelled. Callable from any thread,
// never throws.
using BrokerPair = std::function<std::optional<PairingSheetReply>(const PairingSheetDetails&,
                                                                  const PromptWithdrawal&)>;

// Tells the owner that a request the owner approved (the details) did not run, and why;
// returns once the owner has read it. Callable from any thread, never throws.
using BrokerNotice = std::function<void(const ApprovalDetails&, const std::string& sentence,
                                        const PromptWithdrawal&)>;

// What a client exports to the service on its connection: the answers to the service's
// approval, pairing and owner-authentication callbacks, the notices it asks to be shown,
// and the counts of requests waiting behind the prompt on screen. It holds no policy: it
// approves nothing by itself and shows nothing itself. Every callback is answered once; a
// malformed one is a no. The turn of the owner's queue a callback carries goes to its
// prompt with the withdrawal.
class ApprovalPresenterExport {
  public:
    // `pair` absent: the creator cannot show pairing prompts, and every pairing callback
    // is answered with nothing at once. `ownerPrompt` absent: the creator cannot ask for
    // the owner's passphrase, and every owner-authentication callback is answered
    // unavailable at once. `notice` absent: a notice is answered at once, shown nowhere.
    ApprovalPresenterExport(BrokerApprove approve, BrokerPair pair,
                            std::shared_ptr<platform::OwnerPrompt> ownerPrompt = nullptr,
                            BrokerNotice notice = {});

    // The approval JSON's answer: false at once for text that does not decode as an
    // ApprovalWire (empty, over the cap, not fitting the record), else what `approve` says.
    // False too where `approve` throws OwnerApproval::notAnsweredError(), which then sets
    // `unanswered` when given: its no goes with UnansweredPromptWire's document.
    bool presentApproval(std::optional<std::string_view> text, const PromptWithdrawal& withdrawal,
                         bool* unanswered = nullptr) const;
    // The pairing details' answer: the PairingSheetReply's JSON, or nothing when there is
    // no pair operation, the text does not decode, the person cancels or the reply cannot
    // be written.
    std::optional<std::string> presentPairing(std::optional<std::string_view> text,
                                              const PromptWithdrawal& withdrawal) const;

    // The owner prompt's answer to the reason an OwnerAuthenticationWire carries:
    // unavailable at once, asking nobody, without an owner prompt, for text that does
    // not decode and while the prompt cannot reach the owner. The passphrase is in
    // secure memory and goes nowhere else.
    platform::OwnerPrompt::Answer presentOwnerAuthentication(
        std::optional<std::string_view> text, const PromptWithdrawal& withdrawal) const;
    // The notice's answer: true once it was shown and read; false at once for text that
    // does not decode as an ApprovalNoticeWire and without a notice operation.
    bool presentNotice(std::optional<std::string_view> text,
                       const PromptWithdrawal& withdrawal) const;

    // One callback as it arrives on the connection; an unknown method gets no answer. A
    // passphrase goes back as a sensitive document.
    platform::IPCAnswer answer(platform::IPCIncomingCall& call) const;
    // Before the calls of a new connection: see PromptWaitingBoard::newSender.
    void newConnection() const { counts_->newSender(); }

  private:
    BrokerApprove approve_;
    BrokerPair pair_;
    std::shared_ptr<platform::OwnerPrompt> ownerPrompt_;
    BrokerNotice notice_;
    // The counts of the turns this connection's prompts were given.
    const std::shared_ptr<platform::PromptWaitingBoard> counts_ =
        std::make_shared<platform::PromptWaitingBoard>();
};

// The credential broker as it runs in the broker service, reached over LocalIPC: every
// process that does not host the broker itself uses one client of its own, with the role
// agent (the MCP server) or desktop (every owner-side client), through the broker
// interfaces exactly as it would use the broker in-process.
//
// Each creator builds its client, negotiates once, and on a failed negotiation
// invalidates and drops it. The client opens its connection with the first call,
// starting the service when none answers. The negotiation is judged as well as answered:
// a service that names another build than this program's, or none, is refused with what
// mends it, and so is one whose data directory is not this program's, compared as the
// directory itself (device and inode), never as its text.
//
// A connection the service ended (it was replaced by an upgrade and left) is opened
// again at the next call, which starts the service installed now: a client that
// negotiated announces its version and role on it again, judged as the first time, and
// an agent that identified presents the same credential again, before the call goes.
// A call the service provably never ran (it had ended the connection before the call
// reached it, or turned the call away as it left) is sent once more on the new
// connection; no other call is retried. After invalidate() nothing is opened again.
//
// What a failed call throws: a call that was never sent, or that the service refused
// without running, is the transport error "The Quorvane credential broker service is
// unavailable."; a call cut off after it was sent (time limit, connection lost), or run
// with an answer too large to come back, is resultUnknown for every verb that can reach a
// provider or commit a change, since it may have happened, and unavailable for the others. A connection the service turned away
// unread (its process holds too many, or the service is full) fails every call with the
// service's sentence as a transport error. A reply is judged by its status.
//
// Every verb may be called from any thread, any number at once; the client neither
// counts nor queues its calls (the service refuses what it has no room for). While a call
// waits, the process watches it (platform::ServiceWatch): a service whose process has been
// stopped is told to platform::ServiceAnswers, for the window to say, until it answers.
class XPCBrokerClient final : public DesktopBrokerFacade, public RemoteApprovalBroker {
  public:
    using Seconds = BrokerContract::Seconds;

    static constexpr std::string_view refusedClientMessage =
        "The Quorvane credential broker service refused this client.";
    static constexpr std::string_view refusedRequestMessage = "Quorvane refused the request.";
    // Said of a service that names another build than this program's, or none, before
    // what mends it.
    static constexpr std::string_view foreignServiceMessage =
        "Quorvane sent nothing to the credential broker service that answered: it is not the "
        "one made with this program.";
    // What the owner is told of a service of another build than this program's (or none),
    // and what mends it: for the account's installed service, starting this process
    // again (`restartAdvice`, the mode's) where its own program was replaced since it
    // started, else installing this build's service; for a service of the user's own,
    // ending that process (`service`).
    static std::string foreignServiceRefusal(bool accountOwned, const std::string& restartAdvice,
                                             bool programReplaced, pid_t service);

    // Synchronous; cannot fail: nothing is opened or sent until the first call.
    // `ownerPrompt` asks for the owner's passphrase when the service needs it for a call
    // of this client; without one the service hears that nobody can be asked.
    XPCBrokerClient(BrokerServiceEndpoint endpoint, BrokerConnectionRole role,
                    BrokerApprove approve, BrokerPair pair = {},
                    std::shared_ptr<platform::OwnerPrompt> ownerPrompt = nullptr,
                    BrokerNotice notice = {});
    // Invalidates the client.
    ~XPCBrokerClient() override;
    XPCBrokerClient(const XPCBrokerClient&) = delete;
    XPCBrokerClient& operator=(const XPCBrokerClient&) = delete;

    BrokerConnectionRole role() const noexcept { return role_; }

    // Announces the contract version and the role, within 10 seconds. A status other than
    // success throws its mapping with refusedClientMessage (incompatibleProtocol:
    // "This Quorvane build cannot talk to its credential broker service."); a service of
    // another build, or one keeping the owner's data elsewhere, throws why (the client is
    // invalidated then: nothing is sent to it).
    void negotiate();
    // Ends the connection: calls in flight end at once, the service withdraws what it was
    // asking the owner for them, and every later call fails unsent.
    void invalidate();
    // The service process at the other end, once connected.
    std::optional<pid_t> servicePID() const;

    // The time limit of a verb; status waits for the owner only with its bindings.
    static Seconds timeLimit(BrokerSelector selector, bool includeBindings = false) noexcept;

    // --- BrokerFacade ------------------------------------------------------------------------
    // Never throws: any failure gives the unidentified client (unenrolled, not presented).
    ClientIdentity identify(const std::optional<ClientCredential>& presenting) override;
    QuorvaneStatus status(bool includeBindings) override;
    ActionResult execute(const ActionRequest& request) override;
    ProvisioningOutcome provision(const ProvisioningRequest& request) override;
    CredentialDeliveryOutcome deliverForAgent(const CredentialDeliveryRequest& request) override;
    // Throws when the recovery cannot be had: a failure is never an empty, healthy log.
    // The list of invocations closed as unknown is always empty (only their count
    // crosses, and it is dropped).
    ReceiptRecovery recoverDurableReceipts() override;
    GrantSummary createGrant(const GrantRequest& request) override;
    GrantSummary revokeGrant(const UUID& grantID) override;
    std::vector<GrantSummary> listGrants() override;
    std::int64_t lockGrantSecrets() override;
    // The search waits for the owner's consent like an action.
    InventoryPage searchInventory(const InventoryQuery& query) override;
    AgentPairingOutcome pair(const AgentPairingRequest& request) override;

    // --- DesktopBrokerFacade ---------------------------------------------------------------
    CredentialDeliveryOutcome deliverCredential(const CredentialDeliveryRequest& request) override;
    DeployedVerificationReport verifyDeployedCredentials(const UUID& environmentID) override;
    CredentialRotation planRotation(const CredentialRotationRequest& request) override;
    CredentialRotationProgress runRotation(const UUID& rotationID) override;
    CredentialRotationProgress revokeRotatedCredential(const UUID& rotationID) override;
    CredentialRotationProgress completeRotation(const UUID& rotationID) override;
    CredentialRotationProgress cancelRotation(const UUID& rotationID) override;
    ProvisioningOutcome resolveProvisioningSelection(const UUID& requestID,
                                                     const UUID& vaultItemID) override;
    ProvisioningOutcome resolveProvisioningCreation(const UUID& requestID,
                                                    const CloudflareTokenTarget& target,
                                                    const std::string& label) override;
    // The reply must still be a success with an identifier, which is then dropped.
    void denyProvisioning(const UUID& requestID) override;
    ProviderResourceRevocation revokeProviderResource(const UUID& resourceID) override;
    EnrolledClient revokeAgent(const UUID& clientID) override;
    // A refresh runs every planned read, each with its own approval.
    InventoryRefreshReport refreshInventory(const UUID& connectionID, bool force) override;
    Connection verifyConnection(const UUID& connectionID) override;
    Connection verifyWrittenConnection(const WrittenConnection& written) override;
    std::vector<RecordedVerification> recordedVerifications() override;
    void forgetConnection(const UUID& connectionID) override;
    std::string beginOwnerAction() override;
    InventoryBindOutcome bindInventoryResource(const UUID& resourceID,
                                               const UUID& environmentID) override;

    // --- The remote-approval verbs of the desktop --------------------------------------
    std::vector<RemotePairedDevice> listPairedDevices();
    // The ended grants' ids as the service wrote them.
    std::vector<std::string> unpairDevice(const std::string& phoneDeviceID);
    RemoteDecisionOutcomeProjection applyRemoteDecision(const std::string& pendingID);
    RemoteArmingDisclosureProjection remoteArmingDisclosure(const UUID& grantID);
    // Waits up to ten minutes: the service asks the owner to authenticate during it.
    GrantSummary armRemoteGrant(const UUID& grantID);
    RemoteMirroringSetting remoteMirroringSetting() override;
    RemoteMirroringSetting acknowledgeRemoteMirroringConsent(
        const std::string& phoneDeviceID) override;
    RemoteMirroringSetting moveRemoteMirroring(RemoteMirrorEligibility::Position position) override;

    // --- This machine's account, for the desktop -------------------------------------------
    // One account call: the request document in, the answer document out, in secure
    // memory (a new API token's value travels in it). Waits up to ten minutes, as the
    // service may ask the owner to authenticate. `mayAct` says whether the operation can
    // change something before it answers (a cut-off call is then resultUnknown).
    platform::SecureBytes accountCall(platform::ByteView request, bool mayAct);

    // The phone approvals seam the application's models use, over the verbs above.
    std::vector<RemotePairedDevice> pairedDevices() override { return listPairedDevices(); }
    std::vector<std::string> unpair(const std::string& phoneDeviceID) override {
        return unpairDevice(phoneDeviceID);
    }
    RemoteArmingDisclosureProjection armingPrompt(const UUID& grantID) override {
        return remoteArmingDisclosure(grantID);
    }
    GrantSummary arm(const UUID& grantID) override { return armRemoteGrant(grantID); }
    RemoteDecisionOutcomeProjection applyDecision(const std::string& pendingID) override {
        return applyRemoteDecision(pendingID);
    }

  private:
    // What one call got: the status and the reply's document exactly as received.
    struct WireReply {
        BrokerWireStatus status = BrokerWireStatus::transportFailure;
        std::optional<std::string> payload;
        // A document the service sent as sensitive, in place of `payload`.
        std::optional<platform::SecureBytes> sensitivePayload;
    };
    // Throws what a reply other than a success stands for.
    [[noreturn]] static void refuse(const WireReply& reply);

    // Sends one message and waits for the first of its reply, the connection's end and
    // the time limit. Throws resultUnknown for a cut-off call whose verb may have acted.
    // A `sensitive` body is read into secure memory at the service.
    WireReply send(std::string_view method, const nlohmann::json& value,
                   std::optional<platform::ByteView> body, Seconds timeout, bool mayAct,
                   bool sensitive = false);
    // The same on `connection`, once; `unrun` is set when the call provably did not run
    // because the service had ended the connection. `answerBy`, when given, is told to the
    // service as when the prompts it asks this client for on the call's behalf must end.
    WireReply exchange(
        platform::LocalIPCConnection& connection, std::string_view method,
        const nlohmann::json& value, std::optional<platform::ByteView> body,
        std::chrono::steady_clock::time_point deadline, bool mayAct, bool sensitive,
        bool* unrun = nullptr,
        std::optional<std::chrono::steady_clock::time_point> answerBy = std::nullopt);
    // The negotiation on `connection`, judged: throws what a refusal, a service of
    // another build or one keeping the data elsewhere stands for.
    void negotiateOn(platform::LocalIPCConnection& connection,
                     std::chrono::steady_clock::time_point deadline);
    // Why the answered service is not this program's, or none.
    std::optional<std::string> foreignService(const nlohmann::json& answered,
                                              const platform::LocalIPCConnection& connection) const;
    // Why the answered service's data directory is not this program's, or none.
    std::optional<std::string> foreignDataDirectory(const nlohmann::json& answered) const;
    // The generic call of a verb: its argument, its limit, its reply judged. Gives the
    // document of a success reply (absent when the service sent none) for the verb to
    // decode, and throws what any other reply or outcome stands for.
    std::optional<std::string> call(BrokerSelector selector, const nlohmann::json& value,
                                    std::optional<std::string_view> body, Seconds timeout,
                                    bool sensitive = false);
    std::optional<std::string> call(BrokerSelector selector,
                                    std::optional<std::string_view> body = std::nullopt) {
        return call(selector, nullptr, body, timeLimit(selector));
    }

    // The connection, opened (and the service started) on first use and again once the
    // service ended it, negotiated and identified again there when this client was;
    // absent when none could be made or the client was invalidated.
    std::shared_ptr<platform::LocalIPCConnection> connection(
        std::chrono::steady_clock::time_point deadline);
    std::shared_ptr<platform::LocalIPCConnection> open(
        std::chrono::steady_clock::time_point deadline);

    const BrokerServiceEndpoint endpoint_;
    const BrokerConnectionRole role_;
    const std::shared_ptr<const ApprovalPresenterExport> presenter_;
    const std::shared_ptr<platform::WorkerPool> callbacks_;

    // Held while a connection is being opened, which may mean starting the service.
    std::mutex openMutex_;
    mutable std::mutex mutex_;
    std::shared_ptr<platform::LocalIPCConnection> connection_;
    // Set by invalidate(): no connection is opened again.
    bool invalidated_ = false;
    // The creator's negotiation succeeded: a connection opened again negotiates again.
    bool negotiated_ = false;
    // The agent identified itself, with this credential or none: a connection opened
    // again presents it again, so the new service knows the agent as the old one did.
    bool identified_ = false;
    std::optional<ClientCredential> presented_;
    // Why the service was not used, when the client refused it (its directory or its
    // identity) or none can be reached: said to the caller in place of "unavailable".
    std::optional<std::string> refusal_;
};

}  // namespace quorvane
