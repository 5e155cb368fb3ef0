#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/JSONLibrary.hpp"
#include "QuorvanePlatform/PromptTurn.hpp"
#include "QuorvanePlatform/ServiceAccount.hpp"

// Calls between two processes of the same user over a Unix-domain stream socket: the
// stand-in for a connection to a named system service. Either end may call the other on
// the same connection (a service calls back its caller while it answers one of its
// calls), calls and replies are matched by identifier, and a caller that gives up tells
// the other end, which withdraws what it was doing for that call.
//
// Who may connect: a listener serves only peers whose SO_PEERCRED user is its own real
// user (the owner it serves), and a client sends nothing until SO_PEERCRED shows the
// listener runs as the user the location names: the broker service's system account, whose
// socket directory no process of the owner can write, or (a development build without the
// account, and tests) the owner. Processes that hold credentials are not dumpable, and a
// peer's /proc entries are no proof of what it runs; no check here pretends otherwise.
//
// A frame is an eight-byte prefix (the header's length and the body's length, both
// 32-bit big-endian; a body length of 0xFFFFFFFF means no body), the header (a JSON
// object) and the body (the document the call carries, passed through as bytes). Both
// lengths are checked against the connection's limits before anything after the prefix
// is read; a peer that breaks the format loses the connection.
//
// A stalled peer holds nothing but its own connection. Each connection reads on a thread
// of its own and writes on another: a frame must arrive whole within a deadline once its
// first byte came, a worker hands its answer to the connection's writer and returns at
// once, so a peer that stops reading stalls only the replies it is owed. A listener
// admits a bounded number of connections, fewer from any one process (every connection
// whose process has ended counting with the others as one), and when it is full makes room
// by closing a connection that is not being used (see LocalIPCListener).
namespace quorvane::platform {

// --- Where the sockets live ---------------------------------------------------------------

// Where a service's sockets are, and whom the service behind them must run as.
struct ServiceLocation {
    std::filesystem::path directory;
    // The user the directory belongs to and the listening service runs as.
    uid_t serviceUser = 0;
    // The system account's socket directory: a client never makes or repairs it, and
    // others may search it (the socket in it is open to all; the service serves its
    // owner alone).
    bool accountOwned = false;
};

struct RuntimeDirectory {
    RuntimeDirectory() = delete;

    using Environment = std::map<std::string, std::string>;

    // Moves the directory, for tests, in every build but a production one.
    static constexpr std::string_view overrideEnvironmentKey = "QUORVANE_RUNTIME_DIRECTORY";
    static constexpr std::string_view directoryName = "quorvane";

    static constexpr std::string_view noAccountMessage =
        "This Quorvane build keeps the broker under its own system account, and this machine "
        "has no quorvane account.";
    static constexpr std::string_view noRuntimeDirectoryMessage =
        "Quorvane found no private runtime directory for the broker service: XDG_RUNTIME_DIR "
        "is not set to an absolute path, and a shared temporary directory is never used.";

    // Where the service of `user` listens. A production build: the account's socket
    // directory for that user, from the user database and the fixed layout alone (no
    // variable moves it); without the account it throws LocalIPCError(failed) with
    // noAccountMessage and how to install. Any other build: the account's directory
    // when the account exists (for root, the override first when set); else the
    // override when set (a service of the user's own); else $XDG_RUNTIME_DIR/quorvane (a
    // service of the user's own) when XDG_RUNTIME_DIR is absolute; else it throws with
    // noRuntimeDirectoryMessage.
    static ServiceLocation locate(const Environment& environment, const BundleSettings& bundle,
                                  uid_t user,
                                  const std::optional<ServiceAccount::Identity>& account);
    // The same for this process's environment, bundle, real user and the account as the
    // user database has it.
    static ServiceLocation locateForProcess();

    // Opens the location's directory as a client does, to find the service's sockets: the
    // account's directory must be there already (LocalIPCError noService otherwise, which
    // starting the service mends), belong to the account and be writable by nobody else
    // (LocalIPCError peerRefused with a sentence otherwise); a user's own directory is
    // opened as open() opens it.
    static files::Directory openForClient(const ServiceLocation& location);

    // Opens the directory, creating it (0700) when it is missing. Refuses (FileError) a
    // symbolic link, a directory of another user than `owner` and a mode other than
    // exactly 0700; never loosens or repairs anything.
    static files::Directory open(const std::filesystem::path& path,
                                 std::optional<uid_t> owner = std::nullopt);
};

// --- Peer checks -------------------------------------------------------------------------------

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

// What the kernel says about the other end of a connected socket (SO_PEERCRED); absent
// when it cannot say.
std::optional<PeerCredentials> peerCredentials(int socket);

// Replaces how peer credentials are read, process-wide, so that tests can play a peer
// of another user; an empty function restores the kernel's answer. Refused (false, and
// nothing changes) in a production build.
using PeerCredentialsReader = std::function<std::optional<PeerCredentials>(int socket)>;
bool setPeerCredentialsReaderForTesting(PeerCredentialsReader reader);

// Why a connection could not be made. Nothing was sent on it.
class LocalIPCError : public std::runtime_error {
  public:
    enum class Reason {
        // No socket of that name, or nobody listens on it.
        noService,
        // The other end runs as another user.
        peerRefused,
        // The service turned the connection away unread; the message is its sentence.
        refused,
        // Any other failure of the system.
        failed,
    };
    LocalIPCError(Reason reason, std::string message)
        : std::runtime_error(std::move(message)), reason_(reason) {}
    Reason reason() const noexcept { return reason_; }

  private:
    Reason reason_;
};

// --- Pools and cancellation ---------------------------------------------------------------------

// Runs tasks on at most `threads` threads, started as work arrives, with at most
// `queueLimit` tasks waiting. Destruction drops the tasks still waiting and joins the
// threads once their current task ends; when it happens on one of the pool's own threads
// (a task let go of the last owner of the pool) the threads are left to end by
// themselves instead.
class WorkerPool {
  public:
    WorkerPool(std::size_t threads, std::size_t queueLimit);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // False, and the task is dropped, when the queue is full or the pool is ending.
    bool submit(std::function<void()> task);

  private:
    // Shared with the threads, so that a thread outlives the pool safely.
    struct State;
    static void work(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

// Set once, when whoever waits for something should stop waiting. Thread-safe.
class IPCCancellation {
  public:
    bool cancelled() const;
    // Runs `action` once, when cancelled, on the cancelling thread; at once when it is
    // already cancelled. Actions must be short and must not call back into it.
    void onCancel(std::function<void()> action);
    void cancel();
    // True when cancelled before `deadline`.
    bool waitUntil(std::chrono::steady_clock::time_point deadline) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool cancelled_ = false;
    std::vector<std::function<void()>> actions_;
};

// Tells a prompt that whoever asked no longer waits for its answer: the call it was shown
// for ended (its time limit passed, its client let go, the connection ended). A prompt
// that sees it closes; whatever it answers afterwards is dropped. It also carries the turn
// the owner's queue of prompts gave the prompt when the service that asks gave one.
class PromptWithdrawal {
  public:
    // Never withdrawn.
    PromptWithdrawal() = default;
    explicit PromptWithdrawal(std::shared_ptr<IPCCancellation> cancellation,
                              PromptTurn turn = {})
        : cancellation_(std::move(cancellation)), turn_(std::move(turn)) {}

    // Not given where the asker gave none: the prompt then takes one itself.
    const PromptTurn& turn() const noexcept { return turn_; }

    bool withdrawn() const { return cancellation_ && cancellation_->cancelled(); }
    // Runs `action` once when the prompt is withdrawn (at once when it already is), on the
    // withdrawing thread.
    void onWithdrawn(std::function<void()> action) const;
    // True when withdrawn before `deadline`.
    bool waitUntil(std::chrono::steady_clock::time_point deadline) const;

  private:
    std::shared_ptr<IPCCancellation> cancellation_;
    PromptTurn turn_;
};

// --- Messages --------------------------------------------------------------------------------

// A document as it was received. The sender marks a document that carries a secret, and
// only that one is read into secure memory: a secure buffer costs a mapping and a lock of
// its own, far more than the rest of a call. Every body is wiped when it goes.
class IPCBody {
  public:
    IPCBody(std::size_t size, bool sensitive);
    ~IPCBody();
    IPCBody(IPCBody&& other) noexcept;
    IPCBody& operator=(IPCBody&& other) noexcept;
    IPCBody(const IPCBody&) = delete;
    IPCBody& operator=(const IPCBody&) = delete;

    std::uint8_t* data() noexcept { return sensitive_ ? secure_.data() : plain_.data(); }
    std::size_t size() const noexcept { return size_; }
    ByteView view() const noexcept { return {sensitive_ ? secure_.data() : plain_.data(), size_}; }
    bool sensitive() const noexcept { return sensitive_; }

  private:
    SecureBytes secure_;
    Bytes plain_;
    std::size_t size_ = 0;
    bool sensitive_ = false;
};

// A call the other end made on this connection.
struct IPCIncomingCall {
    // The other end's number for the call, higher for each call it makes on the connection
    // after it: calls read at once run on threads of their own and may be answered in
    // any order, and this is the order they were made in.
    std::uint64_t id = 0;
    std::string method;
    // The small value the header carries; null when none.
    nlohmann::json value;
    // The document; absent when the call carries none.
    std::optional<IPCBody> body;
    // Cancelled when the caller gives up on the call or the connection ends.
    std::shared_ptr<IPCCancellation> cancellation;
    // By when whatever this end asks the caller on the call's behalf is to be answered, as
    // the caller said (it gives up on the call itself somewhat later); absent when it said
    // nothing. Only ever a bound on this end's own limits: it shortens a wait, never
    // lengthens one.
    std::optional<std::chrono::steady_clock::time_point> answerBy;
};

// A body's bytes as text to read, valid while the body lives; absent without a body.
std::optional<std::string_view> bodyText(const std::optional<IPCBody>& body) noexcept;

// The answer a handler gives to an incoming call.
struct IPCAnswer {
    nlohmann::json value;
    std::optional<std::string> body;
    // A document that carries a secret, sent in place of `body`: written from secure
    // memory, marked so that the other end reads it into secure memory, and wiped with
    // the answer.
    std::optional<SecureBytes> sensitiveBody = std::nullopt;
};

// What a call of this end got.
struct IPCCallResult {
    enum class Outcome {
        replied,
        // Nothing of the call reached the other end: the connection was closed, or it
        // broke before the whole frame was written.
        notSent,
        // The other end received the call but had no room to run it; it did not run.
        refused,
        // The other end ran the call, and its answer was larger than a frame may carry, so
        // it never came: whatever the call did is done.
        answerTooLarge,
        timedOut,
        // The connection ended after the call was sent and before its reply.
        connectionLost,
        // The parent call or the given cancellation ended it first.
        cancelled,
    };

    Outcome outcome = Outcome::notSent;
    nlohmann::json value;
    std::optional<IPCBody> body;

    bool replied() const noexcept { return outcome == Outcome::replied; }
};

// --- Connections ---------------------------------------------------------------------------

// How a full listener sees a connection it may close to make room (LocalIPCListener).
enum class RoomUse {
    // Never served, nothing in flight: a peer that connected and stalled.
    neverServed,
    // Served, nothing in flight.
    idle,
    // Nothing in flight but calls that only wait for something this end gives in turn.
    waits,
    // A call of either end runs or is on its way: closing it would lose that call.
    busy,
};

// One end of a connection. Made by connect() or by a listener, then started once its
// handler is set. Every member may be called from any thread. The connection ends when
// either end closes it, the socket breaks or the peer breaks the frame format; then
// every call waiting on it ends (connectionLost), every incoming call is cancelled and
// the close handler runs once.
class LocalIPCConnection : public std::enable_shared_from_this<LocalIPCConnection> {
  public:
    struct Limits {
        std::size_t maximumHeaderBytes = 4096;
        // The largest document one frame may carry, either way.
        std::size_t maximumBodyBytes = 262'144;
        // Incoming calls running at once, each until its answer is written (the one being
        // written counts no more: its caller may have it already); the next is refused
        // until one ends.
        std::size_t maximumIncomingCalls = 16;
        // How long writing one frame may block before the connection counts as broken.
        std::chrono::milliseconds sendTimeout{30'000};
        // How long a frame may take to arrive whole once its first byte came; the
        // connection ends when it takes longer. Zero: no deadline.
        std::chrono::milliseconds frameDeadline{5'000};
        // How long a connection that has not yet completed a call, either way, may go
        // with nothing in flight and no frame before it is closed. A connection that has
        // completed one is never closed for idleness: its client keeps it for its whole
        // life and does not reconnect. Zero: never.
        std::chrono::milliseconds idleLimit{30'000};
        // For a listener: connections open at once, and from any one process. The key
        // is the peer's process (SO_PEERCRED), not its user, since every peer that is
        // admitted at all runs as the same user; the connections of processes that have
        // ended count as one process's.
        std::size_t maximumConnections = 64;
        std::size_t maximumConnectionsPerProcess = 8;
        // For a listener: how long a connection never served may go before it counts as
        // a peer that connected and stalled, the first to give way to a newcomer. One just
        // admitted may not have been read yet: it gives way only as one that idles.
        std::chrono::milliseconds stalledAfter{2'000};
    };
    // Runs on a worker of the connection's pool and answers the call; must not throw.
    // Its answer is dropped when the call was cancelled meanwhile.
    using Handler = std::function<IPCAnswer(IPCIncomingCall& call)>;

    // Connects to the socket `name` in an opened runtime directory, through that
    // directory's descriptor. Checks that the entry is a socket (no link is followed)
    // and that the listener runs as this user before anything is sent. Throws
    // LocalIPCError.
    // `serviceUser` is whom the listener must run as (this process's effective user when
    // absent); another answers peerRefused with a sentence for the owner.
    static std::shared_ptr<LocalIPCConnection> connect(const files::Directory& directory,
                                                       const std::string& name,
                                                       const Limits& limits,
                                                       std::shared_ptr<WorkerPool> pool,
                                                       std::optional<uid_t> serviceUser =
                                                           std::nullopt);

    ~LocalIPCConnection();
    LocalIPCConnection(const LocalIPCConnection&) = delete;
    LocalIPCConnection& operator=(const LocalIPCConnection&) = delete;

    // Starts reading. `handler` answers the other end's calls; `onClose` runs once when
    // the connection ends, on whichever thread ends it.
    void start(Handler handler, std::function<void()> onClose = {});

    // Calls `method` on the other end and waits for the first of its reply, the
    // deadline, the end of the connection, the cancellation of `parent` (an incoming
    // call this call is made on behalf of) and `cancellation`. A call that ends without
    // its reply tells the other end, which cancels its side of it; a reply that comes
    // later is dropped. The body is written from the caller's memory, not copied; a
    // `sensitive` one is read into secure memory at the other end. `answerBy` tells the
    // other end by when what it asks this end for the call must be answered (its
    // IPCIncomingCall::answerBy).
    IPCCallResult call(
        std::string_view method, const nlohmann::json& value, std::optional<ByteView> body,
        std::chrono::steady_clock::time_point deadline, const IPCIncomingCall* parent = nullptr,
        const std::shared_ptr<IPCCancellation>& cancellation = nullptr, bool sensitive = false,
        std::optional<std::chrono::steady_clock::time_point> answerBy = std::nullopt);

    // Sends a call and does not wait for its answer, which is dropped when it comes: for
    // what the other end is only told. False, and nothing is sent, once the connection has
    // ended or while mostPosted of them wait to be written already (a peer that does not
    // read is not sent more).
    bool post(std::string_view method, const nlohmann::json& value,
              const IPCIncomingCall* parent = nullptr);
    static constexpr std::size_t mostPosted = 8;

    // Ends the connection; harmless when it has ended.
    void close();
    // False once the connection ended, and once the other end said it ends (a service
    // that leaves): no new call is sent on it then, while calls already sent still get
    // their replies.
    bool isOpen() const;
    // The end of a service that leaves: tells the other end it ends, runs no further call
    // of the other end (each is refused unrun, so its caller may send it to the service
    // that follows), and ends the connection once every call it runs is answered and the
    // other end has said it sends nothing more. Its own calls go on meanwhile. A peer that
    // never says so keeps it open until it is closed.
    void drain();
    // While the other end's call `call` runs, it only waits for something this end gives
    // in turn (`yields` true), and ending the connection would do nothing but end that
    // wait: a full listener may then close this connection to make room (see
    // LocalIPCListener). `unrun`: nothing of the call has run yet, nor runs once its wait
    // ends with the connection, so a listener that closes the connection answers it as
    // refused first, which its caller may send again. False again once it stops waiting.
    void yieldRoom(std::uint64_t call, bool yields, bool unrun = false);
    // Why the other end turned this connection away (Reason::refused, with its sentence),
    // once the connection has ended; absent while it is open and when it ended otherwise.
    // Waits for the connection's reading to end, so a refusal already received counts.
    std::optional<LocalIPCError> refusal() const;
    // The other end as the kernel saw it when the connection was made.
    const PeerCredentials& peer() const noexcept { return peer_; }
    // Whether the process that made the connection (the one peer() names) has ended since.
    // Known for a connection a listener accepted, which watches that process from then on
    // (through the kernel's handle of it, never by its number); false for any other.
    bool peerEnded() const;
    // The process the limits count this connection against: peer().pid while that process
    // runs, endedPeers once it has ended. Connections opened by processes that then ended
    // (children that connected and exited, leaving the connection to another) count as one
    // process together, however many there are.
    std::int64_t peerProcess() const;
    static constexpr std::int64_t endedPeers = 0;

  private:
    friend class LocalIPCListener;

    struct Pending;
    struct Running;
    struct Outgoing;

    LocalIPCConnection(int socket, PeerCredentials peer, Limits limits,
                       std::shared_ptr<WorkerPool> pool);

    void read();
    bool awaitFrame();
    void write();
    bool send(const Outgoing& frame);
    // Hands a frame to the writer; false when the connection has ended.
    bool enqueueLocked(std::shared_ptr<Outgoing> frame);
    bool inFlightLocked() const;
    // Ends a draining connection that has nothing left to answer.
    void closeIfDrained();
    // How a full listener may close it to make room.
    RoomUse roomUse() const;
    // A full listener closes it for a newcomer: each call that waits here before anything
    // of it ran (yieldRoom() with `unrun`) is answered as refused, the answer telling the
    // other end that the connection ends, and the connection ends once that is written.
    void giveRoom();
    // When the other end last used it: its last call or reply, or when it connected.
    std::chrono::steady_clock::time_point lastUse() const;
    // A listener's connection begins to watch the process that made it.
    void watchPeerProcess();
    // Sends a listener's refusal without waiting and ends the connection.
    void refuse(std::string_view sentence);
    void receiveReply(const nlohmann::json& header, std::optional<IPCBody> body);
    void receiveCall(const nlohmann::json& header, std::optional<IPCBody> body);
    void receiveCancel(const nlohmann::json& header);
    void run(std::uint64_t id, std::shared_ptr<IPCIncomingCall> call);
    void endNested(std::uint64_t parent);
    void shutDown();

    const int socket_;
    const PeerCredentials peer_;
    const Limits limits_;
    const std::shared_ptr<WorkerPool> pool_;

    mutable std::mutex mutex_;
    // Tells the writer of a frame to write or of the connection's end.
    std::condition_variable writable_;
    // Tells whoever waits for the reader that it ended.
    mutable std::condition_variable readerEnded_;
    bool open_ = true;
    bool started_ = false;
    bool reading_ = false;
    std::thread::id reader_;
    // Set once a call completed either way: the idle limit no longer applies.
    bool served_ = false;
    // This end leaves (drain()); the other end said it sends nothing more; the other end
    // said it leaves.
    bool draining_ = false;
    bool peerSendsNoMore_ = false;
    bool peerEnding_ = false;
    // It ends to make room once the refusals queued for its waiting calls are written:
    // nothing else is sent or run on it meanwhile.
    bool givingRoom_ = false;
    std::chrono::steady_clock::time_point lastActivity_;
    std::chrono::steady_clock::time_point lastUse_;
    // The kernel's handle of the process that made the connection (-1: none), and whether
    // that process had ended already when the connection was accepted.
    int peerProcess_ = -1;
    bool peerEndedAtAccept_ = false;
    std::deque<std::shared_ptr<Outgoing>> outgoing_;
    std::size_t queuedRefusals_ = 0;
    std::size_t queuedPosts_ = 0;
    std::optional<std::string> refusal_;
    // The listener's count of this connection, given back when the connection ends.
    std::shared_ptr<void> admission_;
    Handler handler_;
    std::function<void()> onClose_;
    std::uint64_t nextID_ = 1;
    std::unordered_map<std::uint64_t, std::shared_ptr<Pending>> pending_;
    std::unordered_map<std::uint64_t, std::shared_ptr<Running>> running_;
};

// A socket bound and listening under its name in a runtime directory, not yet accepting.
// The kernel answers SO_PEERCRED with the identity of the process when it began
// listening, so a service binds while it holds the identity its clients check, and takes
// up another before it accepts. Destroyed unused, it removes its name. Move-only.
class LocalIPCBoundSocket {
  public:
    LocalIPCBoundSocket(LocalIPCBoundSocket&& other) noexcept;
    LocalIPCBoundSocket& operator=(LocalIPCBoundSocket&&) = delete;
    LocalIPCBoundSocket(const LocalIPCBoundSocket&) = delete;
    LocalIPCBoundSocket& operator=(const LocalIPCBoundSocket&) = delete;
    ~LocalIPCBoundSocket();

  private:
    friend class LocalIPCListener;
    LocalIPCBoundSocket() = default;
    int directory_ = -1;
    int socket_ = -1;
    std::string name_;
};

// Listens on the socket `name` in an opened runtime directory and hands every accepted
// connection whose peer runs as this user to `accept`, not yet started; others are
// closed at once, before anything is read or written. A stale socket of that name is
// replaced: the caller holds whatever lock makes it the only listener.
//
// The limits' connection caps hold, every connection whose process has ended counting as
// one process (LocalIPCConnection::peerProcess). When the service is full, a connection is
// closed to make room (roomFrom()): the oldest that was never served and has nothing in
// flight; failing that, one that idles; failing that, one that only waits in turn
// (yieldRoom()); and those the service spares (`spared`: the owner's window) only after
// every other. Within each, the connection held longest without use of the process that
// holds the most: a connection kept open and unused gives way to a newcomer rather than
// keeping it out, and processes that each open their most cannot keep every other out. A
// call that waits before anything of it ran is answered as refused as its connection goes
// (LocalIPCConnection::giveRoom), so its caller knows it never ran. A connection whose call
// runs is never closed for room. A connection whose process holds its cap already, or that
// finds every connection in use, gets one frame with the sentence below (the client's
// refusal()) and is closed, nothing read from it.
class LocalIPCListener {
  public:
    using Accept = std::function<void(std::shared_ptr<LocalIPCConnection>)>;
    // Whether a connection is to be closed for room only once no other can go; asked, of
    // the connections admitted, while the listener is full.
    using Spared = std::function<bool(const LocalIPCConnection&)>;

    static std::unique_ptr<LocalIPCListener> listen(const files::Directory& directory,
                                                    const std::string& name,
                                                    LocalIPCConnection::Limits limits,
                                                    std::shared_ptr<WorkerPool> pool,
                                                    Accept accept, Spared spared = {});
    // Binds the socket `name` and listens on it (a stale socket of that name is replaced),
    // for listen() to accept on later. Throws LocalIPCError.
    static LocalIPCBoundSocket bind(const files::Directory& directory, const std::string& name);
    static std::unique_ptr<LocalIPCListener> listen(LocalIPCBoundSocket bound,
                                                    LocalIPCConnection::Limits limits,
                                                    std::shared_ptr<WorkerPool> pool,
                                                    Accept accept, Spared spared = {});

    // One admitted connection as making room looks at it.
    struct RoomCandidate {
        RoomUse use = RoomUse::idle;
        bool spared = false;
        // Its process, as the limits count it.
        std::int64_t process = 0;
        std::chrono::steady_clock::time_point lastUse{};
    };
    // Of the connections admitted, oldest first: the index of the one to close for a
    // newcomer, as above; none when every one is busy.
    static std::optional<std::size_t> roomFrom(const std::vector<RoomCandidate>& open);
    // Stops accepting and removes the socket; connections already made go on.
    ~LocalIPCListener();
    LocalIPCListener(const LocalIPCListener&) = delete;
    LocalIPCListener& operator=(const LocalIPCListener&) = delete;

    // Removes the socket's name, so no new client finds it, then stops accepting.
    void stop();

    static constexpr std::string_view processLimitSentence =
        "Quorvane refused this connection: the process already holds the most connections "
        "one process may open.";
    static constexpr std::string_view serviceFullSentence =
        "Quorvane refused this connection: the service already holds as many connections "
        "as it serves at once.";

  private:
    struct Admissions;

    LocalIPCListener(int directory, std::string name, int socket, LocalIPCConnection::Limits limits,
                     std::shared_ptr<WorkerPool> pool, Accept accept, Spared spared);
    void acceptLoop();
    // The sentence a new connection is refused with, if any; else counts it, after
    // closing one to make room when there is none.
    std::optional<std::string_view> admit(const std::shared_ptr<LocalIPCConnection>& connection);

    const int directory_;
    const std::string name_;
    const int socket_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    const LocalIPCConnection::Limits limits_;
    const std::shared_ptr<WorkerPool> pool_;
    const Accept accept_;
    const Spared spared_;
    const std::shared_ptr<Admissions> admissions_;
    std::thread thread_;
    std::atomic<bool> stopped_{false};
};

// A listening socket without a thread of its own, for a caller whose event loop watches
// its descriptor (a window's, which has one already): small exchanges such as the deep
// links a later launch hands over. Its name in the runtime directory is open to this user
// alone (0600), its descriptor is non-blocking and close-on-exec, and it accepts only
// peers whose SO_PEERCRED user is this process's real user.
class LocalStreamListener {
  public:
    enum class Outcome {
        listening,        // this process now listens under the name
        anotherListener,  // a process answers on the socket of that name already
        failed,           // no socket could be made there
    };
    struct Started {
        Outcome outcome = Outcome::failed;
        std::unique_ptr<LocalStreamListener> listener;  // when listening
    };

    // Listens on the socket `name` in an opened runtime directory. A socket of that name
    // that answers belongs to another listener and is left alone; one nothing answers on
    // was left behind and is replaced; any other entry of that name is refused.
    static Started listen(const files::Directory& directory, const std::string& name,
                          int backlog);
    // Removes its name where the name still leads to this socket, so no new client finds it,
    // and closes. A name that another process has bound since is that one's, and stays.
    ~LocalStreamListener();

    // What its name in the directory leads to now: this socket, nothing (someone removed
    // it), or another file (another process's socket, or one it left behind).
    enum class Named { itself, nothing, another };
    Named named() const;
    LocalStreamListener(const LocalStreamListener&) = delete;
    LocalStreamListener& operator=(const LocalStreamListener&) = delete;

    // Readable when a connection waits.
    int descriptor() const { return socket_; }
    // The socket's path, to show or to connect to; not for finding the directory again.
    const std::filesystem::path& path() const { return path_; }
    // The next waiting connection of this user, non-blocking and close-on-exec, owned by
    // the caller; -1 once none waits. A peer of another user is closed before anything
    // is read from it or written to it.
    int acceptOwn();

  private:
    LocalStreamListener(int directory, std::string name, int socket, std::filesystem::path path,
                        dev_t device, ino_t inode);
    const int directory_;
    const std::string name_;
    const int socket_;
    const std::filesystem::path path_;
    // The file its bind made.
    const dev_t device_;
    const ino_t inode_;
};

}  // namespace quorvane::platform
