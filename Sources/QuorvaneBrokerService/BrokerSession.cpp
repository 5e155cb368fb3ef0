#include "QuorvaneBrokerService/BrokerSession.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvaneBrokerContract/BrokerWire.hpp"
#include "QuorvaneBrokerContract/BrokerWireRecords.hpp"
#include "QuorvaneBrokerService/BrokerService.hpp"
#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvanePlatform/PromptWaits.hpp"
#include "QuorvanePlatform/ServiceAccount.hpp"

namespace quorvane {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The call a worker is answering and its session, so that a prompt the broker asks for
// meanwhile goes to that call's caller, on its behalf, and ends when it does.
thread_local platform::IPCIncomingCall* answering = nullptr;
thread_local BrokerSession* answeringSession = nullptr;
// A question of the call being answered was withdrawn because the service left.
thread_local bool withdrawnAsLeft = false;
// The call being answered sent a prompt to its caller: what it does from then on may rest
// on the owner's answer.
thread_local bool callerAsked = false;
// The approval the owner last gave the call being answered, until a later prompt of it was
// refused: what the owner is told of when the call then fails.
thread_local std::optional<ApprovalDetails>* approvedByOwner = nullptr;
// The request code the last prompt this thread sent showed.
thread_local std::string shownCode;

struct Answering {
    Answering(BrokerSession& session, platform::IPCIncomingCall& call,
              platform::OwnerPromptQueue& prompts, const void* connection, pid_t process)
        : prompts_(prompts), asker_{connection, call.id, process} {
        answering = &call;
        answeringSession = &session;
        withdrawnAsLeft = false;
        callerAsked = false;
        approvedByOwner = &approved;
        shownCode.clear();
    }
    ~Answering() {
        answering = nullptr;
        answeringSession = nullptr;
        withdrawnAsLeft = false;
        callerAsked = false;
        approvedByOwner = nullptr;
        // The turn the call kept for its next prompt goes to whoever waits, unless the
        // owner's notice of the call takes it, which forgets it once it has.
        if (!handedOn) {
            prompts_.forget(asker_);
        }
    }
    Answering(const Answering&) = delete;
    Answering& operator=(const Answering&) = delete;

    std::optional<ApprovalDetails> approved;
    // The call's notice to the owner goes on after it, on the turn the call kept.
    bool handedOn = false;

  private:
    platform::OwnerPromptQueue& prompts_;
    const platform::OwnerPromptQueue::Asker asker_;
};

// While the call waits for a lock another process holds (the owner's document's, most
// often), it only waits: its connection may give its room to a newcomer, as a call that
// waits for its turn does. A call of which nothing has run yet (it asked nobody and took no
// lock before) waits as the waits for a turn do: bounded in number, those of whoever waits
// most giving way to one who waits less, and ended with the call; a wait that may not
// begin, or that ends so, fails with its reason and the holder's name, and nothing of the
// call has run. A call that has done something already waits out the lock's own time, as
// it always did, so that what it did is recorded whether or not its caller still listens.
class CallLockWaits final : public platform::files::LockWaitWatcher {
  public:
    CallLockWaits(std::shared_ptr<platform::LocalIPCConnection> connection,
                  platform::IPCIncomingCall& call, platform::PromptWaits& waits,
                  std::function<platform::OwnerPromptQueue::Party()> party,
                  std::shared_ptr<platform::IPCCancellation> left)
        : connection_(std::move(connection)),
          call_(call),
          waits_(waits),
          party_(std::move(party)),
          left_(std::move(left)),
          locksBefore_(platform::files::locksTakenOnThisThread()) {}

    std::optional<std::string> begins(const std::filesystem::path& lockFile) override {
        // The service's own calls take the document's lock in turn, each for a moment: a
        // wait behind another worker of this process is no wait for another process.
        // Asked of the system's record alone: no search of the process table delays the
        // wait's start.
        if (platform::files::lockTaker(lockFile) == ::getpid()) {
            return std::nullopt;
        }
        unrun_ = !callerAsked && platform::files::locksTakenOnThisThread() == locksBefore_;
        if (unrun_) {
            displaced_ = std::make_shared<platform::IPCCancellation>();
            const std::int64_t process = connection_ ? connection_->peerProcess() : 0;
            wait_ = waits_.admit(party_(), process, displaced_);
            began_ = Clock::now();
            if (!wait_) {
                return "the service already has as many calls waiting for a lock as it lets "
                       "wait at once";
            }
        }
        if (connection_) {
            // Closed for room while nothing of it has run, it is told so, and its caller may
            // send it again.
            connection_->yieldRoom(call_.id, true, unrun_);
            yielding_ = true;
        }
        return std::nullopt;
    }

    std::optional<std::string> stops() override {
        if (!wait_) {
            return std::nullopt;
        }
        if (call_.cancellation && call_.cancellation->cancelled()) {
            return "the call that waited for it ended";
        }
        if (left_ && left_->cancelled()) {
            return "the service is leaving";
        }
        if (displaced_->cancelled()) {
            return "the call's place among those waiting for a lock went to another caller's";
        }
        if (Clock::now() - began_ >= BrokerService::longestLockWait) {
            return "the call waited for it for the " +
                   std::to_string(BrokerService::longestLockWait.count()) +
                   " seconds a call waits before anything of it runs";
        }
        return std::nullopt;
    }

    void ends() override {
        if (yielding_) {
            connection_->yieldRoom(call_.id, false);
            yielding_ = false;
        }
        if (wait_) {
            waits_.end(*wait_);
            wait_.reset();
        }
        displaced_.reset();
    }

  private:
    const std::shared_ptr<platform::LocalIPCConnection> connection_;
    platform::IPCIncomingCall& call_;
    platform::PromptWaits& waits_;
    const std::function<platform::OwnerPromptQueue::Party()> party_;
    const std::shared_ptr<platform::IPCCancellation> left_;
    const std::uint64_t locksBefore_;
    bool unrun_ = false;
    bool yielding_ = false;
    Clock::time_point began_{};
    std::shared_ptr<platform::IPCCancellation> displaced_;
    std::optional<std::uint64_t> wait_;
};

// Whether `error` is how the request's own passphrase prompt ended (a passphrase that was not
// accepted, a prompt that could not be shown): the owner was at that prompt a moment ago, so
// no notice holds the request after it; the requester is told why.
bool endedAtItsPrompt(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const QuorvaneError& refusal) {
        return refusal.endedAtItsPrompt();
    } catch (...) {
    }
    return false;
}

// Whether the owner's answer to a prompt went on with the request.
bool wentOn(BrokerCallback callback, const platform::IPCCallResult& result) {
    if (!result.replied()) {
        return false;
    }
    switch (callback) {
        case BrokerCallback::presentApproval:
            return result.value.is_boolean() && result.value.get<bool>();
        case BrokerCallback::presentPairing:
            return result.body.has_value();
        case BrokerCallback::presentOwnerAuthentication:
            return result.value.is_string() &&
                   OwnerAuthenticationWire::outcomeFromWord(
                       result.value.get_ref<const std::string&>()) ==
                       platform::OwnerPrompt::Outcome::entered;
        case BrokerCallback::presentNotice:
        case BrokerCallback::presentWaiting:
        case BrokerCallback::raisePrompt:
            break;
    }
    return false;
}

// What a prompt asks for, as the service knows it from the callback it sends.
platform::PromptKind promptKind(BrokerCallback callback) {
    switch (callback) {
        case BrokerCallback::presentApproval:
            return platform::PromptKind::approval;
        case BrokerCallback::presentPairing:
            return platform::PromptKind::pairing;
        case BrokerCallback::presentOwnerAuthentication:
            return platform::PromptKind::passphrase;
        case BrokerCallback::presentNotice:
            return platform::PromptKind::notice;
        case BrokerCallback::presentWaiting:
        case BrokerCallback::raisePrompt:
            break;
    }
    return platform::PromptKind::prompt;
}

// Whether the answer was the owner's approval of the request (or its pairing), which then
// keeps the next turn for its own next prompt, its passphrase: what follows an approval is
// that request's own.
bool keepsTurn(BrokerCallback callback, const platform::IPCCallResult& result) {
    return (callback == BrokerCallback::presentApproval ||
            callback == BrokerCallback::presentPairing) &&
           wentOn(callback, result);
}

// Nothing reached the owner: no turn came in time, or the caller could not take the prompt.
bool nobodyAsked(const platform::IPCCallResult& result) {
    return result.outcome == platform::IPCCallResult::Outcome::refused ||
           result.outcome == platform::IPCCallResult::Outcome::notSent;
}

// How the service lists a callback for the owner's window: as what it asks `peer`'s caller
// (process `process`) to show, about `subject`; a notice under the code its approval showed,
// in the owner's list as on screen. The window's request to bring it forward goes to that
// caller, sent and never waited for.
platform::PromptListing listingOf(BrokerCallback callback, std::string subject,
                                  const std::string& code, pid_t process,
                                  const std::weak_ptr<platform::LocalIPCConnection>& peer) {
    platform::PromptListing listing;
    listing.kind = promptKind(callback);
    listing.subject = std::move(subject);
    listing.requestCode = code;
    listing.process = process;
    listing.raise = [peer](std::uint64_t turn) {
        if (auto open = peer.lock()) {
            (void)open->post(selectorName(BrokerCallback::raisePrompt), json{{"turn", turn}});
        }
    };
    return listing;
}

// What a callback that has no turn (any more) answers, as `went` says how it went: one that
// was on screen and gave way to others' turns could not have its own again, and nobody
// answered it, never the owner's no, unless its caller stopped waiting for it meanwhile
// (`callEnded`); one never shown asked nobody (too many of its connection's requests waited
// already, its time ran out first, the call's own where `ownTimeRanOut`, or the call or the
// service ended first).
platform::IPCCallResult withoutATurn(BrokerSession::Course& went, bool leaving, bool callEnded,
                                     bool ownTimeRanOut) {
    platform::IPCCallResult ended;
    if (went.shown && !leaving) {
        ended.outcome = callEnded ? platform::IPCCallResult::Outcome::cancelled
                                  : platform::IPCCallResult::Outcome::timedOut;
        went.waitingAgain = !callEnded;
        return ended;
    }
    went.ownTime = ownTimeRanOut;
    ended.outcome = platform::IPCCallResult::Outcome::refused;
    return ended;
}

platform::IPCAnswer reply(BrokerWireStatus status, std::optional<std::string> body = {}) {
    return platform::IPCAnswer{rawValue(status), std::move(body)};
}

platform::IPCAnswer refusal(BrokerWireStatus status, std::string message) {
    return reply(status, BrokerWire::encode(BrokerFailureWire{std::move(message)}));
}

std::optional<std::int32_t> int32(const json& value) {
    if (!value.is_number_integer()) {
        return std::nullopt;
    }
    const auto number = value.get<std::int64_t>();
    if (number < INT32_MIN || number > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(number);
}

}  // namespace

BrokerSession::BrokerSession(std::weak_ptr<platform::LocalIPCConnection> connection,
                             ServiceParts parts, platform::PeerCredentials peer,
                             std::shared_ptr<platform::IPCCancellation> left)
    : connection_(std::move(connection)),
      parts_(std::move(parts)),
      peer_(peer),
      left_(std::move(left)) {}

platform::IPCAnswer BrokerSession::answer(platform::IPCIncomingCall& call) {
    if (call.method == negotiateSelectorName) {
        return negotiate(call.value);
    }
    auto selector = brokerSelectorFromSelectorName(call.method);
    if (!selector) {
        return refusal(BrokerWireStatus::incompatibleProtocol, std::string(unknownCallMessage));
    }
    std::optional<BrokerConnectionRole> role;
    std::shared_ptr<QuorvaneBroker> broker;
    {
        std::lock_guard guard(mutex_);
        role = role_;
        broker = broker_;
    }
    if (!role || !broker) {
        return refusal(BrokerWireStatus::policyDenied, std::string(notNegotiatedMessage));
    }
    if (!admits(*selector, *role)) {
        return refusal(BrokerWireStatus::policyDenied,
                       std::string(agentRefusalPrefix) + rawValue(*selector) + ".");
    }
    const auto connection = connection_.lock();
    Answering current(*this, call, *parts_.prompts, connection.get(), peer_.pid);
    CallLockWaits lockWaits(connection, call, *parts_.lockWaits, [this] { return party(); },
                            left_);
    const platform::files::WatchingLockWaits watching(lockWaits);
    try {
        if (*selector == BrokerSelector::accountCall) {
            return accountCall(call, *broker);
        }
        return reply(BrokerWireStatus::success, perform(*selector, call, *broker, *role));
    } catch (...) {
        if (withdrawnAsLeft) {
            // The caller's answer could not come: whatever the call made of that, it is
            // refused as what it was, not as the owner's no.
            return refusal(BrokerWireStatus::failed,
                           std::string(BrokerContract::serviceLeftMessage));
        }
        const auto error = std::current_exception();
        // A data directory the service holds open is named as the owner knows it.
        const std::string message =
            platform::ServiceIdentity::described(BrokerErrorWire::message(error));
        if (current.approved && !endedAtItsPrompt(error)) {
            // The owner approved it: the owner hears that it did not run, not the agent alone.
            current.handedOn = tellOwner(*current.approved, message, call.id);
        }
        return refusal(BrokerErrorWire::status(error), message);
    }
}

platform::IPCAnswer BrokerSession::negotiate(const json& announced) {
    std::optional<std::int32_t> version;
    std::optional<BrokerConnectionRole> role;
    if (announced.is_array() && announced.size() == 2) {
        version = int32(announced[0]);
        if (auto raw = int32(announced[1])) {
            role = brokerConnectionRoleFromRawValue(*raw);
        }
    }
    if (version != BrokerContract::protocolVersion || !role) {
        return reply(BrokerWireStatus::incompatibleProtocol);
    }
    std::lock_guard guard(mutex_);
    if (role_) {
        // A connection keeps the role it announced first: a second negotiation, for
        // whichever role, is a contract this connection does not offer.
        return reply(BrokerWireStatus::incompatibleProtocol);
    }
    role_ = role;
    if (role == BrokerConnectionRole::desktop) {
        claimDesktop();
    }
    broker_ = composeBroker(
        parts_, [this](const ApprovalDetails& details) { return approve(details); },
        [this](const PairingSheetDetails& details) { return pairingSheet(details); });
    // Which build this is, and where this service keeps the owner's document as it is
    // now (the held directory followed wherever it went since), so a client of another
    // build, or one that keeps its own document elsewhere, can tell before anything is
    // done.
    const std::filesystem::path metadata = parts_.composition->metadata()->directory();
    json answered{
        {std::string(BrokerContract::metadataDirectoryField),
         platform::ServiceIdentity::described(metadata.string())},
        {std::string(BrokerContract::metadataDirectorySetByField), parts_.metadataDirectorySetBy}};
    if (!parts_.serviceBuild.empty()) {
        answered[std::string(BrokerContract::serviceBuildField)] = parts_.serviceBuild;
    }
    struct stat data {};
    if (::stat(metadata.parent_path().c_str(), &data) == 0 && S_ISDIR(data.st_mode)) {
        answered[std::string(BrokerContract::dataDirectoryField)] = {
            {std::string(BrokerContract::deviceField), static_cast<std::uint64_t>(data.st_dev)},
            {std::string(BrokerContract::inodeField), static_cast<std::uint64_t>(data.st_ino)}};
    }
    return reply(BrokerWireStatus::success, answered.dump());
}

platform::OwnerPromptQueue::Party BrokerSession::party() {
    const auto connection = connection_.lock();
    if (!connection || connection->peerEnded()) {
        // Not the process that connected, whatever it presents: one of those nobody knows.
        return {};
    }
    return parts_.standing->partyOf(peer_.pid);
}

platform::PromptStanding::Claimant BrokerSession::claimant() const {
    // A claim holds while this connection is open and the process that made it runs.
    return {connection_.lock().get(), peer_.pid,
            [weak = connection_] {
                const auto open = weak.lock();
                return open && open->isOpen() && !open->peerEnded();
            }};
}

void BrokerSession::claimDesktop() {
    if (!connection_.expired()) {
        parts_.standing->desktop(claimant());
    }
}

void BrokerSession::claimClient(const QuorvaneBroker& broker) {
    if (connection_.expired()) {
        return;
    }
    const ClientIdentity client = broker.presentedClient();
    if (client.isEnrolled() && client.id()) {
        parts_.standing->presented(claimant(), client.id()->toString(), client.name().value_or(""));
    } else {
        parts_.standing->presented(claimant(), {}, {});
    }
}

platform::IPCCallResult BrokerSession::callBack(BrokerCallback callback, std::string_view document,
                                                std::string subject, std::uint64_t request,
                                                const std::string& code, Course* course) {
    Course unread;
    Course& went = course != nullptr ? *course : unread;
    went = Course{};
    auto connection = connection_.lock();
    if (!connection) {
        return platform::IPCCallResult{};
    }
    const platform::IPCIncomingCall* call = answering;
    // A prompt ends before its caller stops waiting for the call, so that the caller hears
    // that nobody answered it: within the service's own bound, and by the time the caller
    // said its prompts have (which can only shorten it).
    auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(BrokerContract::promptTimeout);
    bool ownTime = false;
    if (call != nullptr && call->answerBy && *call->answerBy < deadline) {
        deadline = *call->answerBy;
        ownTime = true;
    }
    // The prompt on screen hears, on behalf of the same call, how many wait behind it; and
    // the window's request to bring it forward goes to this caller on this connection.
    // Both are sent, never waited for: a caller that does not answer holds up nothing.
    const std::weak_ptr<platform::LocalIPCConnection> peer = connection;
    auto tell = [peer, call](std::uint64_t turn, std::size_t waiting) {
        if (auto open = peer.lock()) {
            (void)open->post(selectorName(BrokerCallback::presentWaiting),
                             json{{"turn", turn}, {"waiting", waiting}}, call);
        }
    };
    const platform::PromptListing listing =
        listingOf(callback, std::move(subject), code, peer_.pid, peer);
    const auto cancellation = call != nullptr ? call->cancellation : nullptr;
    for (;;) {
        // Who asks is the service's to say, asked again before each turn: the caller may
        // have been identified meanwhile, or its process ended.
        const platform::OwnerPromptQueue::Asker asker{connection.get(),
                                                      call != nullptr ? call->id : request,
                                                      connection->peerProcess(), party()};
        // Ends the question: the service leaves, or the turn lapses while the prompt waits
        // for its answer (another process waited too long behind it).
        const auto ends = std::make_shared<platform::IPCCancellation>();
        if (left_) {
            left_->onCancel([weak = std::weak_ptr<platform::IPCCancellation>(ends)] {
                if (auto ending = weak.lock()) {
                    ending->cancel();
                }
            });
        }
        const auto lapsed = std::make_shared<std::atomic<bool>>(false);
        // Who asks may change while the request waits (the window claims its place again
        // over a new connection, or whoever stood there ends): the request then waits again
        // in its new place, which a look of the wait notices.
        const auto moved = std::make_shared<std::atomic<bool>>(false);
        // The wait holds a worker of the service's pool: the waits are bounded, and those
        // of whoever waits most give way to one who waits less. While it only waits, the
        // connection may give its room to a newcomer.
        const auto displaced = std::make_shared<platform::IPCCancellation>();
        const auto wait = parts_.promptWaits->admit(asker.party, asker.process, displaced);
        std::optional<platform::OwnerPromptQueue::Turn> turn;
        if (wait) {
            if (call != nullptr) {
                // Before a call's first prompt, its approval, nothing of it has run: the
                // broker asks the owner before it acts. Closed for room, it is told so.
                const bool unrun = !callerAsked && (callback == BrokerCallback::presentApproval ||
                                                    callback == BrokerCallback::presentPairing);
                connection->yieldRoom(call->id, true, unrun);
            }
            turn = parts_.prompts->take(
                asker, tell,
                [this, cancellation, displaced, left = left_, moved, asked = asker.party] {
                    if ((cancellation && cancellation->cancelled()) || displaced->cancelled() ||
                        (left && left->cancelled())) {
                        return true;
                    }
                    if (!(party() == asked)) {
                        moved->store(true);
                        return true;
                    }
                    return false;
                },
                deadline,
                [lapsed, weak = std::weak_ptr<platform::IPCCancellation>(ends)](std::uint64_t) {
                    lapsed->store(true);
                    if (auto ending = weak.lock()) {
                        ending->cancel();
                    }
                },
                listing);
            parts_.promptWaits->end(*wait);
            if (call != nullptr) {
                connection->yieldRoom(call->id, false);
            }
        }
        if (turn && displaced->cancelled()) {
            // Given as it gave way: it goes to the next at once.
            turn.reset();
        }
        if (turn && Clock::now() >= deadline) {
            // Given as its time ran out: there is none left to show it in.
            turn->end();
            turn.reset();
        }
        if (!turn && moved->load() && !displaced->cancelled() &&
            !(cancellation && cancellation->cancelled()) && !(left_ && left_->cancelled()) &&
            Clock::now() < deadline) {
            continue;
        }
        if (!turn) {
            const bool leaving = left_ && left_->cancelled();
            if (leaving) {
                withdrawnAsLeft = true;
            }
            return withoutATurn(went, leaving, cancellation && cancellation->cancelled(),
                                ownTime && Clock::now() >= deadline);
        }
        json value = json::object();
        platform::PromptTurn shown = turn->prompt();
        if (!code.empty()) {
            shown.requestCode = code;
        }
        platform::encodePromptTurn(shown, value);
        shownCode = shown.requestCode;
        callerAsked = true;
        went.shown = true;
        auto result = connection->call(selectorName(callback), value,
                                       platform::asBytes(document), deadline, answering, ends);
        const bool left = left_ && left_->cancelled();
        if (!result.replied() && lapsed->load() && !left) {
            // Its prompt went with its turn: the request asks again on its next one.
            continue;
        }
        if (!result.replied() && left) {
            withdrawnAsLeft = true;
        }
        if (result.replied()) {
            // The caller answered the service's own prompt: the owner's answer.
            turn->end(keepsTurn(callback, result));
        } else {
            turn->end();
        }
        return result;
    }
}

bool BrokerSession::tellOwner(const ApprovalDetails& approved, const std::string& sentence,
                              std::uint64_t request) {
    std::string document;
    try {
        document = BrokerWire::encode(ApprovalNoticeWire{ApprovalWire(approved), sentence});
    } catch (...) {
        return false;
    }
    std::string code = approved.requestCode.value_or(std::string());
    auto self = weak_from_this().lock();
    if (!self) {
        (void)callBack(BrokerCallback::presentNotice, document, approved.operation, request, code);
        return false;
    }
    // The caller is refused as soon as this returns, whatever the owner does with the notice.
    try {
        const void* key = connection_.lock().get();
        std::thread([self, document = std::move(document), subject = approved.operation, request,
                     code = std::move(code), key] {
            (void)self->callBack(BrokerCallback::presentNotice, document, subject, request, code);
            // Whatever turn the call kept goes to whoever waits.
            self->parts_.prompts->forget({key, request, 0, {}});
        }).detach();
        return true;
    } catch (...) {
        // No thread to ask on: the owner is not told, and the caller still hears at once.
        return false;
    }
}

bool BrokerSession::approve(const ApprovalDetails& details) {
    std::string document;
    try {
        document = BrokerWire::encode(ApprovalWire(details));
    } catch (...) {
        return false;
    }
    Course course;
    auto result =
        callBack(BrokerCallback::presentApproval, document, details.operation, 0, {}, &course);
    if (nobodyAsked(result)) {
        // No prompt was shown: the request is refused as not asked, never as the owner's no;
        // and where the call's own time was too short for one, as that.
        throw course.ownTime ? OwnerApproval::notAskedInItsOwnTimeError()
                             : OwnerApproval::notAskedError();
    }
    const bool approved = wentOn(BrokerCallback::presentApproval, result);
    if (!approved && !withdrawnAsLeft &&
        (result.outcome == platform::IPCCallResult::Outcome::connectionLost ||
         result.outcome == platform::IPCCallResult::Outcome::cancelled)) {
        // The caller hung up, or gave up on its call, while the prompt was up: nobody
        // answered, and nobody is left to hear it; never the owner's no.
        if (approvedByOwner != nullptr) {
            approvedByOwner->reset();
        }
        throw OwnerApproval::callerLeftError();
    }
    if (!approved &&
        (result.outcome == platform::IPCCallResult::Outcome::timedOut ||
         (result.replied() && result.body && !result.body->sensitive() &&
          UnansweredPromptWire::says(platform::bodyText(result.body))))) {
        // The prompt was shown and nobody answered it before its time ran out, on screen or
        // waiting for its turn again after giving way: not the owner's no.
        if (approvedByOwner != nullptr) {
            approvedByOwner->reset();
        }
        throw OwnerApproval::notAnsweredError(course.waitingAgain);
    }
    if (approvedByOwner != nullptr) {
        *approvedByOwner = approved ? std::optional<ApprovalDetails>(details) : std::nullopt;
        if (approved && !shownCode.empty()) {
            // What the owner approved under: a notice that it did not run names it so.
            (*approvedByOwner)->requestCode = shownCode;
        }
    }
    return approved;
}

std::optional<PairingSheetReply> BrokerSession::pairingSheet(const PairingSheetDetails& details) {
    try {
        auto result = callBack(BrokerCallback::presentPairing, BrokerWire::encode(details));
        if (!result.replied() || !result.body) {
            return std::nullopt;
        }
        return BrokerWire::decode<PairingSheetReply>(platform::bodyText(result.body));
    } catch (...) {
        return std::nullopt;
    }
}

platform::OwnerPrompt::Answer BrokerSession::askOwner(const std::string& reason) {
    using Outcome = platform::OwnerPrompt::Outcome;
    platform::OwnerPrompt::Answer answer;
    platform::IPCCallResult result;
    Course course;
    try {
        // The passphrase that goes on with an approval is listed under its operation.
        std::string subject;
        if (approvedByOwner != nullptr && *approvedByOwner) {
            subject = (*approvedByOwner)->operation;
        }
        // The token of the caller's own action goes back only on the caller's own call, and
        // only where the broker set it for a prompt that tells nothing but that action.
        result = callBack(BrokerCallback::presentOwnerAuthentication,
                          BrokerWire::encode(OwnerAuthenticationWire{
                              reason, platform::PromptForOwnerAction::current()}),
                          std::move(subject), 0, {}, &course);
    } catch (...) {
        return answer;  // unavailable
    }
    if (!wentOn(BrokerCallback::presentOwnerAuthentication, result) &&
        approvedByOwner != nullptr) {
        // The owner did not go on with the approval: what follows is the owner's own no.
        approvedByOwner->reset();
    }
    switch (result.outcome) {
        case platform::IPCCallResult::Outcome::replied:
            break;
        case platform::IPCCallResult::Outcome::notSent:
        case platform::IPCCallResult::Outcome::refused:
            // Nobody was asked.
            return answer;
        case platform::IPCCallResult::Outcome::timedOut:
            // The prompt was shown and nobody answered it before the call's time ran out, on
            // screen or waiting for its turn again after giving way: no one said no.
            answer.outcome = course.waitingAgain ? Outcome::timedOutAfterGivingWay
                                                 : Outcome::timedOut;
            return answer;
        case platform::IPCCallResult::Outcome::connectionLost:
        case platform::IPCCallResult::Outcome::cancelled:
            // The caller hung up, or gave up on its call, while the prompt was up: nobody
            // answered, and nobody is left to hear it; never the owner's cancel. A question
            // withdrawn because the service leaves is refused as that where the call ends.
            answer.outcome = withdrawnAsLeft ? Outcome::cancelled : Outcome::callerLeft;
            return answer;
        default:
            // Nobody answered, which is no passphrase.
            answer.outcome = Outcome::cancelled;
            return answer;
    }
    // The document beside "cancelled" is read only when it is no passphrase.
    const auto outcome =
        result.value.is_string()
            ? OwnerAuthenticationWire::outcomeOf(
                  result.value.get_ref<const std::string&>(),
                  result.body && !result.body->sensitive() ? platform::bodyText(result.body)
                                                           : std::nullopt)
            : std::nullopt;

    if (outcome == Outcome::entered && result.body) {
        answer.outcome = Outcome::entered;
        // From the received secure buffer into the keyring's; the frame's is wiped as the
        // result goes.
        answer.passphrase = platform::SecureBytes(result.body->view());
    } else if (outcome == Outcome::cancelled || outcome == Outcome::timedOut) {
        answer.outcome = *outcome;
    }
    return answer;
}

// --- CallerOwnerPrompt -----------------------------------------------------------------------

bool CallerOwnerPrompt::isAvailable() const {
    if (answeringSession == nullptr) {
        return false;
    }
    auto connection = answeringSession->connection_.lock();
    return connection && connection->isOpen();
}

platform::OwnerPrompt::Answer CallerOwnerPrompt::askPassphrase(const std::string& reason) {
    if (answeringSession == nullptr) {
        return Answer{};
    }
    return answeringSession->askOwner(reason);
}

}  // namespace quorvane
