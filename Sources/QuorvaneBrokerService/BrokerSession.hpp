#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "QuorvaneBrokerContract/BrokerProtocol.hpp"
#include "QuorvaneBrokerService/ServiceComposition.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvanePlatform/LocalIPC.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"

namespace quorvane {

// One connection to the service, with a broker of its own, so that one client's
// identification never speaks for another's. Fails closed: until the connection has
// negotiated the contract every verb is refused, and an agent connection reaches only
// the agent's verbs. Each call runs on a worker of the service's pool; the broker's
// approval, pairing and passphrase prompts go back to this connection's caller, on
// behalf of the call that needs them, and end with it.
class BrokerSession : public std::enable_shared_from_this<BrokerSession> {
  public:
    static constexpr std::string_view notNegotiatedMessage =
        "This connection has not negotiated the broker contract, so it may call nothing yet.";
    static constexpr std::string_view negotiatedAlreadyMessage =
        "This connection has negotiated the broker contract already.";
    static constexpr std::string_view unknownCallMessage =
        "The Quorvane broker service does not know this call.";
    static constexpr std::string_view agentRefusalPrefix = "An agent connection may not call ";
    static constexpr std::string_view fixtureRefusalMessage =
        "Only a development-signed build of the Quorvane broker service attests fixtures.";

    // `left` is cancelled as the service leaves: every question to this connection's caller
    // then ends unanswered.
    BrokerSession(std::weak_ptr<platform::LocalIPCConnection> connection, ServiceParts parts,
                  platform::PeerCredentials peer,
                  std::shared_ptr<platform::IPCCancellation> left = nullptr);

    // The reply to one call of the connection: its status as the value, and the result's
    // document or the failure record as the body.
    platform::IPCAnswer answer(platform::IPCIncomingCall& call);

    // How one of the caller's prompts went when it came to no answer of the owner's.
    struct Course {
        // The prompt was on the caller's screen at least once.
        bool shown = false;
        // It had given way to another's turn and waited for its own again at the end.
        bool waitingAgain = false;
        // The time that ran out was the call's own, shorter than the service's bound.
        bool ownTime = false;
    };

  private:
    platform::IPCAnswer negotiate(const nlohmann::json& announced);
    // The document of the verb's result; throws the verb's error.
    std::string perform(BrokerSelector selector, platform::IPCIncomingCall& call,
                        QuorvaneBroker& broker, BrokerConnectionRole role);
    // The account call, run on the broker's own account client: its answer document goes
    // back in a sensitive frame, since a new API token's value travels in it.
    platform::IPCAnswer accountCall(platform::IPCIncomingCall& call, QuorvaneBroker& broker);

    // "true" exactly when the metadata document, loaded now, holds a project with the
    // identifier the call names; refused outside a development-signed build.
    std::string attestFixture(platform::IPCIncomingCall& call);

    // The owner's answer, through the caller's prompt; throws OwnerApproval::notAskedError()
    // when no prompt was shown (no turn came, or the caller could not take it; the other
    // not-asked error when the call's own time ran out first), and
    // OwnerApproval::notAnsweredError() when it was shown and nobody answered it before its
    // time ran out, on screen or waiting for its turn again after giving way.
    bool approve(const ApprovalDetails& details);
    std::optional<PairingSheetReply> pairingSheet(const PairingSheetDetails& details);
    // The caller's passphrase prompt, for the call this thread answers.
    platform::OwnerPrompt::Answer askOwner(const std::string& reason);
    // Calls the caller back with `document` on behalf of the call this thread answers,
    // within the longest a caller waits for a verb that asks; the callback ends sooner
    // when that call ends, and an answer that comes later is dropped. Not sent when the
    // connection has gone.
    // Every such callback waits for the owner's turn of the service's one queue of prompts
    // (refused, sent nowhere, when the queue or the service's bound of waits refuses it or
    // the call ends first), who asks (party()) and its caller's process taking their places
    // in the queue's rounds, and carries the turn; the caller's answer ends it as the
    // owner's, and keeps the next turn for the request's passphrase when it was the
    // approval. A turn that lapses first takes the prompt down, and the callback
    // waits for the request's next turn to ask again. While it waits and while it is shown,
    // the queue lists it by what the callback asks and `subject`, the operation it is about.
    // On a thread that answers no call, the callback goes on no call's behalf: it is asked
    // for `request` (the connection's request it is about) and its prompt shows `code`
    // where one is given.
    // A callback that was shown, gave way and could not come back before its time ran out
    // (or before it lost its place among those waiting) answers timedOut, as one nobody
    // answered; one never shown is refused. `course`, when given, says which it was.
    platform::IPCCallResult callBack(BrokerCallback callback, std::string_view document,
                                     std::string subject = {}, std::uint64_t request = 0,
                                     const std::string& code = {}, Course* course = nullptr);
    // Tells the owner that the request it approved (`approved`), the connection's
    // `request`, did not run and why, under the code its approval showed. The caller has
    // its refusal meanwhile: the notice is asked for on a thread of its own, on no call's
    // behalf, and stays up until the owner closes it or the caller is gone. True when the
    // notice went on so: it then forgets the turn the call kept, once it has taken it.
    bool tellOwner(const ApprovalDetails& approved, const std::string& sentence,
                   std::uint64_t request);

    // Who asks for this connection's prompts, as the service decides who stands where
    // (CallerStanding) from what every connection of its process claimed; one of the
    // callers nobody enrolled for a connection whose process has ended.
    platform::OwnerPromptQueue::Party party();
    // Tells the service what this connection claims: the desktop role it negotiated, or
    // the enrolled client the broker identified it as (none: it presents no enrolled
    // client's credential now).
    void claimDesktop();
    void claimClient(const QuorvaneBroker& broker);
    platform::PromptStanding::Claimant claimant() const;

    friend class CallerOwnerPrompt;

    const std::weak_ptr<platform::LocalIPCConnection> connection_;
    const ServiceParts parts_;
    const platform::PeerCredentials peer_;
    const std::shared_ptr<platform::IPCCancellation> left_;

    std::mutex mutex_;
    std::optional<BrokerConnectionRole> role_;
    std::shared_ptr<QuorvaneBroker> broker_;
};

// The owner's passphrase prompt of the service's brokers. The service has no terminal and
// no display of its own: it asks the client whose call this thread is answering, on that
// call's behalf, so that one connection's call never shows its prompt to another
// connection's client. Unavailable on a thread that answers no call, and to a
// connection that has ended.
class CallerOwnerPrompt final : public platform::OwnerPrompt {
  public:
    bool isAvailable() const override;
    Answer askPassphrase(const std::string& reason) override;
};

}  // namespace quorvane
