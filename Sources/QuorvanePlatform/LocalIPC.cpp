#include "QuorvanePlatform/LocalIPC.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <list>
#include <utility>

#include "QuorvanePlatform/JSON.hpp"

namespace quorvane::platform {

namespace {

using SteadyClock = std::chrono::steady_clock;
using nlohmann::json;

constexpr std::uint32_t noBody = 0xFFFF'FFFFu;
constexpr std::size_t prefixBytes = 8;
// Refusals (a few dozen bytes each) waiting for a peer that does not read them, beyond
// which the peer loses the connection. A peer that reads never comes near it: they leave
// as fast as they are queued.
constexpr std::size_t queuedRefusalLimit = 256;

// --- Peer credentials ---------------------------------------------------------------------

std::mutex& readerMutex() {
    static std::mutex mutex;
    return mutex;
}

PeerCredentialsReader& replacedReader() {
    static PeerCredentialsReader reader;
    return reader;
}

std::optional<PeerCredentials> kernelPeerCredentials(int socket) {
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials) {
        return std::nullopt;
    }
    return PeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}

// The kernel's handle of the process that connected `socket` (-1 when none can be had);
// `ended` says that process had ended already. Always the kernel's answer, whoever reads
// the credentials: only the kernel knows the process behind a connection.
int connectingProcess(int socket, bool& ended) {
#ifndef SO_PEERPIDFD
    constexpr int SO_PEERPIDFD = 77;
#endif
    ended = false;
    int handle = -1;
    socklen_t length = sizeof handle;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERPIDFD, &handle, &length) == 0 &&
        length == sizeof handle && handle >= 0) {
        ::fcntl(handle, F_SETFD, FD_CLOEXEC);
        return handle;
    }
    if (errno == ESRCH) {
        ended = true;
        return -1;
    }
    // A kernel without it: the process by its number, as soon as it is accepted. Only a
    // process that ended at once and whose number another took meanwhile is misread, as
    // that other one.
    const auto kernel = kernelPeerCredentials(socket);
    if (!kernel || kernel->pid <= 0) {
        return -1;
    }
    handle = static_cast<int>(::syscall(SYS_pidfd_open, kernel->pid, 0));
    if (handle < 0 && errno == ESRCH) {
        ended = true;
    }
    if (handle >= 0) {
        ::fcntl(handle, F_SETFD, FD_CLOEXEC);
    }
    return handle;
}

// The owner a listener serves is its real user: a service installed set-user-ID runs as
// its account while it binds its socket, and its real user stays the one who started it.
bool isServedUser(const std::optional<PeerCredentials>& peer) {
    return peer && peer->uid == ::getuid();
}

// --- Sockets --------------------------------------------------------------------------------

// The socket `name` in the directory open as `directory`, reached through that descriptor
// so that the path resolves to the directory that was checked, whatever has been renamed
// along its path since.
std::optional<sockaddr_un> addressIn(int directory, const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/proc/self/fd/" + std::to_string(directory) + "/" + name;
    if (path.size() >= sizeof address.sun_path) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

bool isSingleComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

void setSendTimeout(int socket, std::chrono::milliseconds timeout) {
    timeval value{};
    value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    (void)::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

// Milliseconds for poll(), rounded up so that a wait never ends before its deadline.
int pollTimeout(SteadyClock::duration left) {
    if (left <= SteadyClock::duration::zero()) {
        return 0;
    }
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return milliseconds > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                          : static_cast<int>(milliseconds);
}

// Reads `size` bytes unless the deadline passes first. The socket stays blocking for its
// writer: each read here asks not to wait, and the waiting is poll's, bounded.
bool readBefore(int socket, std::uint8_t* data, std::size_t size,
                SteadyClock::time_point deadline) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::recv(socket, data + done, size - done, MSG_DONTWAIT);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
            continue;
        }
        if (got == 0) {
            return false;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
        const auto left = deadline - SteadyClock::now();
        if (left <= SteadyClock::duration::zero()) {
            return false;
        }
        pollfd watched{socket, POLLIN, 0};
        if (::poll(&watched, 1, pollTimeout(left)) < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

void putBigEndian(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

std::uint32_t bigEndian(const std::uint8_t* in) {
    return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) |
           (std::uint32_t{in[2]} << 8) | std::uint32_t{in[3]};
}

std::optional<std::uint64_t> identifierOf(const json& header) {
    auto found = header.find("id");
    if (found == header.end() || !found->is_number_unsigned()) {
        return std::nullopt;
    }
    return found->get<std::uint64_t>();
}

}  // namespace

IPCBody::IPCBody(std::size_t size, bool sensitive) : size_(size), sensitive_(sensitive) {
    if (sensitive_) {
        secure_ = SecureBytes(size);
    } else {
        plain_.resize(size);
    }
}

IPCBody::~IPCBody() {
    wipe(plain_);
}

IPCBody::IPCBody(IPCBody&& other) noexcept
    : secure_(std::move(other.secure_)),
      plain_(std::move(other.plain_)),
      size_(other.size_),
      sensitive_(other.sensitive_) {
    other.size_ = 0;
}

IPCBody& IPCBody::operator=(IPCBody&& other) noexcept {
    if (this != &other) {
        wipe(plain_);
        secure_ = std::move(other.secure_);
        plain_ = std::move(other.plain_);
        size_ = other.size_;
        sensitive_ = other.sensitive_;
        other.size_ = 0;
    }
    return *this;
}

std::optional<std::string_view> bodyText(const std::optional<IPCBody>& body) noexcept {
    if (!body) {
        return std::nullopt;
    }
    const ByteView bytes = body->view();
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// --- RuntimeDirectory -------------------------------------------------------------------------

ServiceLocation RuntimeDirectory::locate(const Environment& environment,
                                         const BundleSettings& bundle, uid_t user,
                                         const std::optional<ServiceAccount::Identity>& account) {
    auto ofAccount = [&] {
        return ServiceLocation{ServiceAccount::runtimeDirectory(user), account->uid, true};
    };
    if (bundle.isProductionChannel()) {
        if (!account) {
            throw LocalIPCError(LocalIPCError::Reason::failed,
                                std::string(noAccountMessage) + " " +
                                    std::string(ServiceAccount::installInstruction));
        }
        return ofAccount();
    }
    // Where the account exists, its service is the one, whatever a variable says: a
    // client started with another directory would hand the owner's passphrase to
    // whatever listens there. Root alone may move it (tests and development run their own
    // services as root): root's processes open the account's files and attach to its
    // processes anyway, so for root no boundary holds that a variable could move.
    if (account && user != 0) {
        return ofAccount();
    }
    auto moved = environment.find(std::string(overrideEnvironmentKey));
    if (moved != environment.end() && !moved->second.empty()) {
        std::filesystem::path path(moved->second);
        return ServiceLocation{path.is_absolute() ? path : std::filesystem::current_path() / path,
                               user, false};
    }
    if (account) {
        return ofAccount();
    }
    auto runtime = environment.find("XDG_RUNTIME_DIR");
    if (runtime != environment.end() && !runtime->second.empty() &&
        runtime->second.front() == '/') {
        return ServiceLocation{std::filesystem::path(runtime->second) / std::string(directoryName),
                               user, false};
    }
    throw LocalIPCError(LocalIPCError::Reason::failed, std::string(noRuntimeDirectoryMessage));
}

ServiceLocation RuntimeDirectory::locateForProcess() {
    Environment environment;
    for (const char* key : {overrideEnvironmentKey.data(), "XDG_RUNTIME_DIR"}) {
        if (const char* value = std::getenv(key)) {
            environment.emplace(key, value);
        }
    }
    return locate(environment, BundleSettings::main(), ::getuid(), ServiceAccount::lookup());
}

files::Directory RuntimeDirectory::openForClient(const ServiceLocation& location) {
    if (!location.accountOwned) {
        return open(location.directory, location.serviceUser);
    }
    try {
        return openAccountDirectory(location.directory, location.serviceUser, false, 0755);
    } catch (const FileError& error) {
        if (error.isNotFound()) {
            throw LocalIPCError(LocalIPCError::Reason::noService, "No service listens there.");
        }
        throw LocalIPCError(
            LocalIPCError::Reason::peerRefused,
            "Quorvane did not use the broker service's directory " + location.directory.string() +
                ": it is not a directory of the quorvane account that only the account can "
                "write to, so another program could stand in for the service. Nothing was sent "
                "to it. (" +
                std::string(error.what()) + ")");
    }
}

files::Directory RuntimeDirectory::open(const std::filesystem::path& path,
                                        std::optional<uid_t> owner) {
    return files::Directory::openPrivate(path, true, files::Directory::Demands{owner, true, std::nullopt});
}

// --- Peer credentials ---------------------------------------------------------------------------

std::optional<PeerCredentials> peerCredentials(int socket) {
    PeerCredentialsReader reader;
    {
        std::lock_guard guard(readerMutex());
        reader = replacedReader();
    }
    return reader ? reader(socket) : kernelPeerCredentials(socket);
}

bool setPeerCredentialsReaderForTesting(PeerCredentialsReader reader) {
    if (BundleSettings::main().isProductionChannel()) {
        return false;
    }
    std::lock_guard guard(readerMutex());
    replacedReader() = std::move(reader);
    return true;
}

// --- WorkerPool -------------------------------------------------------------------------------

struct WorkerPool::State {
    std::size_t threadLimit = 1;
    std::size_t queueLimit = 0;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    std::vector<std::thread> threads;
    std::size_t idle = 0;
    bool stopping = false;
};

WorkerPool::WorkerPool(std::size_t threads, std::size_t queueLimit)
    : state_(std::make_shared<State>()) {
    state_->threadLimit = threads == 0 ? 1 : threads;
    state_->queueLimit = queueLimit;
}

WorkerPool::~WorkerPool() {
    std::vector<std::thread> threads;
    std::deque<std::function<void()>> dropped;
    bool onOwnThread = false;
    {
        std::lock_guard guard(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->queue);
        threads.swap(state_->threads);
        for (auto& thread : threads) {
            onOwnThread = onOwnThread || thread.get_id() == std::this_thread::get_id();
        }
    }
    state_->wake.notify_all();
    for (auto& thread : threads) {
        if (onOwnThread) {
            // Joining from a worker could wait on a task that waits on this one.
            thread.detach();
        } else {
            thread.join();
        }
    }
}

bool WorkerPool::submit(std::function<void()> task) {
    {
        std::lock_guard guard(state_->mutex);
        if (state_->stopping || state_->queue.size() >= state_->queueLimit) {
            return false;
        }
        state_->queue.push_back(std::move(task));
        if (state_->idle < state_->queue.size() && state_->threads.size() < state_->threadLimit) {
            state_->threads.emplace_back([state = state_] { work(state); });
        }
    }
    state_->wake.notify_one();
    return true;
}

void WorkerPool::work(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        ++state->idle;
        state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
        --state->idle;
        if (state->stopping) {
            return;
        }
        auto task = std::move(state->queue.front());
        state->queue.pop_front();
        lock.unlock();
        task();
        // The task's captures go before the state is locked again: they may hold the
        // last owner of the pool, whose end takes that lock.
        task = nullptr;
        lock.lock();
    }
}

// --- IPCCancellation ----------------------------------------------------------------------------

bool IPCCancellation::cancelled() const {
    std::lock_guard guard(mutex_);
    return cancelled_;
}

void IPCCancellation::onCancel(std::function<void()> action) {
    {
        std::lock_guard guard(mutex_);
        if (!cancelled_) {
            actions_.push_back(std::move(action));
            return;
        }
    }
    action();
}

void IPCCancellation::cancel() {
    std::vector<std::function<void()>> actions;
    {
        std::lock_guard guard(mutex_);
        if (cancelled_) {
            return;
        }
        cancelled_ = true;
        actions.swap(actions_);
    }
    changed_.notify_all();
    for (auto& action : actions) {
        action();
    }
}

bool IPCCancellation::waitUntil(SteadyClock::time_point deadline) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [this] { return cancelled_; });
}

// --- PromptWithdrawal ---------------------------------------------------------------------------

void PromptWithdrawal::onWithdrawn(std::function<void()> action) const {
    if (cancellation_) {
        cancellation_->onCancel(std::move(action));
    }
}

bool PromptWithdrawal::waitUntil(SteadyClock::time_point deadline) const {
    if (!cancellation_) {
        std::this_thread::sleep_until(deadline);
        return false;
    }
    return cancellation_->waitUntil(deadline);
}

// --- LocalIPCConnection ------------------------------------------------------------------------

// The prefix and header of a frame, as they go on the wire. Named rather than anonymous:
// a member of the connection's outgoing frames has this type, and a type of no linkage
// there would differ between the files a unity build compiles together.
namespace local_ipc_frames {
struct FrameStart {
    std::array<std::uint8_t, prefixBytes> prefix{};
    std::string header;
};
}  // namespace local_ipc_frames
using local_ipc_frames::FrameStart;

namespace {

FrameStart frameStart(const json& header, std::optional<ByteView> body) {
    FrameStart start{{}, jsonCompactSorted(header)};
    putBigEndian(start.prefix.data(), static_cast<std::uint32_t>(start.header.size()));
    putBigEndian(start.prefix.data() + 4,
                 body ? static_cast<std::uint32_t>(body->size()) : noBody);
    return start;
}

}  // namespace

// A call of this end waiting for its reply.
struct LocalIPCConnection::Pending {
    std::condition_variable changed;
    bool replied = false;
    bool refused = false;
    // The other end ran the call, and its answer was too large to send.
    bool tooLarge = false;
    bool lost = false;
    bool cancelled = false;
    json value;
    std::optional<IPCBody> body;
};

// A call of the other end being answered here. It counts against the limit of incoming
// calls until its reply is written, so a peer that does not read its replies gets
// refusals rather than a growing queue.
struct LocalIPCConnection::Running {
    std::shared_ptr<IPCCancellation> cancellation;
    // The call of this end it was made on behalf of.
    std::optional<std::uint64_t> parent;
    // It only waits, and ending it does nothing but end the wait (yieldRoom()); nothing
    // of it has run.
    bool yieldsRoom = false;
    bool unrun = false;
    // The writer is writing its answer: the caller may have read it whole, and sent its
    // next call, before the writer is back to take this out.
    bool answering = false;
};

// A frame handed to the connection's writer. A call's body stays in its caller's memory,
// which the caller keeps until the writer is done with it; an answer's body moves here.
struct LocalIPCConnection::Outgoing {
    enum class State { queued, writing, done };

    FrameStart start;
    std::optional<ByteView> body;
    std::optional<std::string> ownedBody;
    std::optional<SecureBytes> ownedSensitiveBody;
    // The call of this end the frame carries; told when the writer is done with it.
    std::shared_ptr<Pending> pending;
    // The incoming call the frame answers, and whether it answers with a refusal.
    std::optional<std::uint64_t> answers;
    bool refusal = false;
    // A call nobody waits for (post()).
    bool posted = false;
    // The last frame of a connection that gives its room (giveRoom()): it ends once this
    // is written.
    bool closes = false;
    State state = State::queued;
    // Every byte of it was written.
    bool complete = false;
};

LocalIPCConnection::LocalIPCConnection(int socket, PeerCredentials peer, Limits limits,
                                       std::shared_ptr<WorkerPool> pool)
    : socket_(socket),
      peer_(peer),
      limits_(limits),
      pool_(std::move(pool)),
      lastActivity_(SteadyClock::now()),
      lastUse_(lastActivity_) {
    setSendTimeout(socket_, limits_.sendTimeout);
}

LocalIPCConnection::~LocalIPCConnection() {
    shutDown();
    ::close(socket_);
    if (peerProcess_ >= 0) {
        ::close(peerProcess_);
    }
}

void LocalIPCConnection::watchPeerProcess() {
    bool ended = false;
    const int handle = connectingProcess(socket_, ended);
    std::lock_guard guard(mutex_);
    if (peerProcess_ >= 0) {
        ::close(peerProcess_);
    }
    peerProcess_ = handle;
    peerEndedAtAccept_ = ended;
}

bool LocalIPCConnection::peerEnded() const {
    int handle = -1;
    {
        std::lock_guard guard(mutex_);
        if (peerEndedAtAccept_) {
            return true;
        }
        handle = peerProcess_;
    }
    if (handle < 0) {
        return false;
    }
    // The handle reads as ready once its process has ended, reaped or not. It is closed
    // only with the connection, which whoever asks holds.
    pollfd watched{handle, POLLIN, 0};
    return ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLIN | POLLHUP)) != 0;
}

std::int64_t LocalIPCConnection::peerProcess() const {
    return peerEnded() ? endedPeers : static_cast<std::int64_t>(peer_.pid);
}

SteadyClock::time_point LocalIPCConnection::lastUse() const {
    std::lock_guard guard(mutex_);
    return lastUse_;
}

std::shared_ptr<LocalIPCConnection> LocalIPCConnection::connect(const files::Directory& directory,
                                                                const std::string& name,
                                                                const Limits& limits,
                                                                std::shared_ptr<WorkerPool> pool,
                                                                std::optional<uid_t> serviceUser) {
    if (!isSingleComponent(name)) {
        throw LocalIPCError(LocalIPCError::Reason::failed, "The socket name is not one entry.");
    }
    struct stat info {};
    if (::fstatat(directory.descriptor(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            throw LocalIPCError(LocalIPCError::Reason::noService, "No service listens there.");
        }
        throw LocalIPCError(LocalIPCError::Reason::failed, "The socket could not be inspected: " +
                                                               std::string(std::strerror(errno)));
    }
    if (!S_ISSOCK(info.st_mode)) {
        throw LocalIPCError(LocalIPCError::Reason::failed, "The entry is not a socket.");
    }
    auto address = addressIn(directory.descriptor(), name);
    if (!address) {
        throw LocalIPCError(LocalIPCError::Reason::failed, "The socket path is too long.");
    }
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        throw LocalIPCError(LocalIPCError::Reason::failed,
                            "No socket: " + std::string(std::strerror(errno)));
    }
    int result = 0;
    do {
        result = ::connect(socket, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(socket);
        throw LocalIPCError(error == ECONNREFUSED || error == ENOENT
                                ? LocalIPCError::Reason::noService
                                : LocalIPCError::Reason::failed,
                            "Connecting failed: " + std::string(std::strerror(error)));
    }
    auto peer = peerCredentials(socket);
    const uid_t expected = serviceUser.value_or(::geteuid());
    if (!peer || peer->uid != expected) {
        ::close(socket);
        throw LocalIPCError(
            LocalIPCError::Reason::peerRefused,
            "Quorvane did not use the service listening at " +
                (directory.path() / name).string() + ": it runs as uid " +
                (peer ? std::to_string(peer->uid) : std::string("unknown")) + ", not uid " +
                std::to_string(expected) +
                " as it must, so another program may be standing in for it. Nothing was sent "
                "to it.");
    }
    return std::shared_ptr<LocalIPCConnection>(
        new LocalIPCConnection(socket, *peer, limits, std::move(pool)));
}

void LocalIPCConnection::start(Handler handler, std::function<void()> onClose) {
    {
        std::lock_guard guard(mutex_);
        if (started_) {
            return;
        }
        started_ = true;
        handler_ = std::move(handler);
        onClose_ = std::move(onClose);
        if (!open_) {
            return;
        }
        reading_ = true;
        lastActivity_ = SteadyClock::now();
    }
    // Each thread keeps the connection alive until the connection ends.
    std::thread reader([self = shared_from_this()] { self->read(); });
    {
        std::lock_guard guard(mutex_);
        reader_ = reader.get_id();
    }
    reader.detach();
    std::thread([self = shared_from_this()] { self->write(); }).detach();
}

bool LocalIPCConnection::isOpen() const {
    std::lock_guard guard(mutex_);
    return open_ && !peerEnding_;
}

void LocalIPCConnection::drain() {
    {
        std::lock_guard guard(mutex_);
        if (!open_ || draining_) {
            return;
        }
        draining_ = true;
        // Told first, so the other end sends nothing after what it sent already.
        auto ending = std::make_shared<Outgoing>();
        ending->start = frameStart({{"kind", "ending"}, {"id", 0}}, std::nullopt);
        enqueueLocked(std::move(ending));
    }
    closeIfDrained();
}

void LocalIPCConnection::closeIfDrained() {
    {
        std::lock_guard guard(mutex_);
        if (!open_ || !draining_ || !peerSendsNoMore_ || !running_.empty() || !outgoing_.empty()) {
            return;
        }
    }
    close();
}

std::optional<LocalIPCError> LocalIPCConnection::refusal() const {
    std::unique_lock lock(mutex_);
    if (open_) {
        return std::nullopt;
    }
    if (reader_ != std::this_thread::get_id()) {
        readerEnded_.wait(lock, [this] { return !reading_; });
    }
    if (!refusal_) {
        return std::nullopt;
    }
    return LocalIPCError(LocalIPCError::Reason::refused, *refusal_);
}

void LocalIPCConnection::close() {
    ::shutdown(socket_, SHUT_RDWR);
    shutDown();
}

void LocalIPCConnection::shutDown() {
    std::vector<std::shared_ptr<IPCCancellation>> cancellations;
    std::function<void()> onClose;
    Handler handler;
    std::shared_ptr<void> admission;
    {
        std::lock_guard guard(mutex_);
        if (!open_) {
            return;
        }
        open_ = false;
        for (auto& [id, pending] : pending_) {
            pending->lost = true;
            pending->changed.notify_all();
        }
        for (auto& [id, running] : running_) {
            cancellations.push_back(running->cancellation);
        }
        onClose = std::move(onClose_);
        // The handler may hold whoever holds this connection; it goes with the connection's
        // end rather than with the connection, so no cycle outlives it.
        handler = std::move(handler_);
        admission = std::move(admission_);
    }
    writable_.notify_all();
    ::shutdown(socket_, SHUT_RDWR);
    // The listener counts the connection no more.
    admission.reset();
    for (auto& cancellation : cancellations) {
        cancellation->cancel();
    }
    if (onClose) {
        onClose();
    }
}

bool LocalIPCConnection::inFlightLocked() const {
    return !pending_.empty() || !running_.empty() || !outgoing_.empty();
}

RoomUse LocalIPCConnection::roomUse() const {
    std::lock_guard guard(mutex_);
    if (!open_ || givingRoom_ || !pending_.empty() || !outgoing_.empty()) {
        return RoomUse::busy;
    }
    if (running_.empty()) {
        return served_ ? RoomUse::idle : RoomUse::neverServed;
    }
    return std::all_of(running_.begin(), running_.end(),
                       [](const auto& entry) { return entry.second->yieldsRoom; })
               ? RoomUse::waits
               : RoomUse::busy;
}

void LocalIPCConnection::yieldRoom(std::uint64_t call, bool yields, bool unrun) {
    std::lock_guard guard(mutex_);
    if (auto found = running_.find(call); found != running_.end()) {
        found->second->yieldsRoom = yields;
        found->second->unrun = yields && unrun;
    }
}

void LocalIPCConnection::giveRoom() {
    std::vector<std::shared_ptr<IPCCancellation>> cancellations;
    std::shared_ptr<void> admission;
    {
        std::lock_guard guard(mutex_);
        if (!open_ || givingRoom_) {
            return;
        }
        // Decided under the lock that a call's wait takes it out of yielding: a call still
        // waiting here has sent nothing of its own since, and once the connection gives its
        // room nothing more is sent or run on it, so what it is told stays true.
        std::deque<std::shared_ptr<Outgoing>> refusals;
        for (const auto& [id, running] : running_) {
            cancellations.push_back(running->cancellation);
            if (running->yieldsRoom && running->unrun) {
                auto frame = std::make_shared<Outgoing>();
                frame->start = frameStart(
                    {{"kind", "reply"}, {"id", id}, {"refused", true}, {"closing", true}},
                    std::nullopt);
                frame->refusal = true;
                frame->answers = id;
                refusals.push_back(std::move(frame));
            }
        }
        if (!refusals.empty()) {
            givingRoom_ = true;
            refusals.back()->closes = true;
            // Before whatever else waits to be written, which the end drops.
            queuedRefusals_ += refusals.size();
            outgoing_.insert(outgoing_.begin(), refusals.begin(), refusals.end());
            writable_.notify_one();
            // The listener counts the newcomer in its place at once; this one ends as
            // soon as its refusals are written, or its writer gives up on a peer that does
            // not read.
            admission = std::move(admission_);
        }
    }
    if (!admission) {
        close();
        return;
    }
    admission.reset();
    // Its waits end now and give their places to others.
    for (auto& cancellation : cancellations) {
        cancellation->cancel();
    }
}

bool LocalIPCConnection::enqueueLocked(std::shared_ptr<Outgoing> frame) {
    if (!open_ || givingRoom_) {
        return false;
    }
    outgoing_.push_back(std::move(frame));
    writable_.notify_one();
    return true;
}

void LocalIPCConnection::refuse(std::string_view sentence) {
    const json header = {{"kind", "refused"}, {"id", 0}, {"message", sentence}};
    const FrameStart start = frameStart(header, std::nullopt);
    std::array<iovec, 2> pieces = {
        iovec{const_cast<std::uint8_t*>(start.prefix.data()), start.prefix.size()},
        iovec{const_cast<char*>(start.header.data()), start.header.size()},
    };
    msghdr message{};
    message.msg_iov = pieces.data();
    message.msg_iovlen = pieces.size();
    // A fresh connection's buffer takes a short frame whole; if it does not, the peer
    // finds the connection closed all the same, and the listener never waits for it.
    [[maybe_unused]] const ssize_t sent =
        ::sendmsg(socket_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    close();
}

bool LocalIPCConnection::send(const Outgoing& frame) {
    std::array<iovec, 3> pieces = {
        iovec{const_cast<std::uint8_t*>(frame.start.prefix.data()), frame.start.prefix.size()},
        iovec{const_cast<char*>(frame.start.header.data()), frame.start.header.size()},
        iovec{frame.body ? const_cast<std::uint8_t*>(frame.body->data()) : nullptr,
              frame.body ? frame.body->size() : 0},
    };
    std::size_t first = 0;
    while (first < pieces.size()) {
        if (pieces[first].iov_len == 0) {
            ++first;
            continue;
        }
        msghdr message{};
        message.msg_iov = pieces.data() + first;
        message.msg_iovlen = pieces.size() - first;
        // Blocks for at most the send timeout without progress (SO_SNDTIMEO), and only
        // this connection's writer.
        const ssize_t sent = ::sendmsg(socket_, &message, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        auto left = static_cast<std::size_t>(sent);
        while (first < pieces.size() && left >= pieces[first].iov_len) {
            left -= pieces[first].iov_len;
            ++first;
        }
        if (first < pieces.size()) {
            pieces[first].iov_base = static_cast<std::uint8_t*>(pieces[first].iov_base) + left;
            pieces[first].iov_len -= left;
        }
    }
    return true;
}

void LocalIPCConnection::write() {
    std::unique_lock lock(mutex_);
    for (;;) {
        writable_.wait(lock, [this] { return !open_ || !outgoing_.empty(); });
        if (!open_) {
            break;
        }
        std::shared_ptr<Outgoing> frame = std::move(outgoing_.front());
        outgoing_.pop_front();
        frame->state = Outgoing::State::writing;
        if (frame->answers) {
            if (auto found = running_.find(*frame->answers); found != running_.end()) {
                found->second->answering = true;
            }
        }
        lock.unlock();
        const bool written = send(*frame);
        lock.lock();
        frame->state = Outgoing::State::done;
        frame->complete = written;
        lastActivity_ = SteadyClock::now();
        if (frame->refusal) {
            --queuedRefusals_;
        }
        if (frame->posted) {
            --queuedPosts_;
        }
        if (frame->answers) {
            running_.erase(*frame->answers);
            served_ = served_ || (written && !frame->refusal);
        }
        const bool drained = draining_ && peerSendsNoMore_ && running_.empty() && outgoing_.empty();
        if (frame->pending) {
            frame->pending->changed.notify_all();
        }
        if (!written || drained || frame->closes) {
            // Broken, or the last answer of a connection that ends as its service leaves.
            lock.unlock();
            frame.reset();
            close();
            lock.lock();
            break;
        }
        // An answer's body is wiped and freed without the lock held.
        lock.unlock();
        frame.reset();
        lock.lock();
    }
    // What was still waiting will never be written; its callers see the connection's end.
    std::deque<std::shared_ptr<Outgoing>> dropped;
    dropped.swap(outgoing_);
    for (auto& frame : dropped) {
        frame->state = Outgoing::State::done;
        if (frame->pending) {
            frame->pending->changed.notify_all();
        }
    }
    queuedRefusals_ = 0;
    queuedPosts_ = 0;
    lock.unlock();
}

bool LocalIPCConnection::awaitFrame() {
    for (;;) {
        int timeout = -1;
        {
            // An ended connection is still read to its end: a refusal may wait there.
            std::lock_guard guard(mutex_);
            if (limits_.idleLimit.count() > 0 && !served_) {
                if (inFlightLocked()) {
                    // Looked at again once the limit could have run out after the call.
                    timeout = pollTimeout(limits_.idleLimit);
                } else {
                    const auto left = lastActivity_ + limits_.idleLimit - SteadyClock::now();
                    if (left <= SteadyClock::duration::zero()) {
                        return false;  // idle, never served: the connection goes
                    }
                    timeout = pollTimeout(left);
                }
            }
        }
        pollfd watched{socket_, POLLIN, 0};
        const int ready = ::poll(&watched, 1, timeout);
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

void LocalIPCConnection::read() {
    for (;;) {
        if (!awaitFrame()) {
            break;
        }
        // From its first byte on, the whole frame must come before the deadline: a peer
        // that sends part of one and stops loses the connection.
        const auto deadline = limits_.frameDeadline.count() > 0
                                  ? SteadyClock::now() + limits_.frameDeadline
                                  : SteadyClock::time_point::max();
        std::array<std::uint8_t, prefixBytes> prefix{};
        if (!readBefore(socket_, prefix.data(), prefix.size(), deadline)) {
            break;
        }
        const std::uint32_t headerBytes = bigEndian(prefix.data());
        const std::uint32_t bodyBytes = bigEndian(prefix.data() + 4);
        // Both lengths are judged before a byte after the prefix is read.
        if (headerBytes == 0 || headerBytes > limits_.maximumHeaderBytes ||
            (bodyBytes != noBody && bodyBytes > limits_.maximumBodyBytes)) {
            break;
        }
        std::string headerText(headerBytes, '\0');
        if (!readBefore(socket_, reinterpret_cast<std::uint8_t*>(headerText.data()),
                        headerText.size(), deadline)) {
            break;
        }
        auto header = parseJSON(headerText);
        if (!header || !header->is_object() || !identifierOf(*header)) {
            break;
        }
        std::optional<IPCBody> body;
        if (bodyBytes != noBody) {
            auto sensitive = header->find("sensitive");
            body.emplace(bodyBytes, sensitive != header->end() && sensitive->is_boolean() &&
                                        sensitive->get<bool>());
            if (bodyBytes > 0 && !readBefore(socket_, body->data(), body->size(), deadline)) {
                break;
            }
        }
        auto kind = header->find("kind");
        if (kind == header->end() || !kind->is_string()) {
            break;
        }
        const auto& name = kind->get_ref<const std::string&>();
        {
            std::lock_guard guard(mutex_);
            lastActivity_ = SteadyClock::now();
            if (name == "call" || name == "reply") {
                lastUse_ = lastActivity_;
            }
            // Once the connection ended, only the other end's refusal still counts.
            if (!open_ && name != "refused") {
                break;
            }
        }
        if (name == "reply") {
            receiveReply(*header, std::move(body));
        } else if (name == "call") {
            auto method = header->find("method");
            if (method == header->end() || !method->is_string()) {
                break;
            }
            receiveCall(*header, std::move(body));
        } else if (name == "cancel") {
            receiveCancel(*header);
        } else if (name == "ending") {
            // The service leaves: nothing more is sent on this connection, and the service
            // hears so after everything already on its way, in order; what is pending
            // still gets its reply.
            std::lock_guard guard(mutex_);
            if (!peerEnding_) {
                peerEnding_ = true;
                auto ended = std::make_shared<Outgoing>();
                ended->start = frameStart({{"kind", "ended"}, {"id", 0}}, std::nullopt);
                enqueueLocked(std::move(ended));
            }
        } else if (name == "ended") {
            {
                std::lock_guard guard(mutex_);
                peerSendsNoMore_ = draining_;
            }
            closeIfDrained();
        } else if (name == "refused") {
            // The listener turned this connection away before reading anything on it.
            auto message = header->find("message");
            std::lock_guard guard(mutex_);
            refusal_ = message != header->end() && message->is_string()
                           ? message->get<std::string>()
                           : std::string("Quorvane refused this connection.");
            break;
        } else {
            break;
        }
    }
    shutDown();
    {
        std::lock_guard guard(mutex_);
        reading_ = false;
    }
    readerEnded_.notify_all();
}

void LocalIPCConnection::receiveReply(const json& header, std::optional<IPCBody> body) {
    const std::uint64_t id = *identifierOf(header);
    std::lock_guard guard(mutex_);
    auto found = pending_.find(id);
    if (found == pending_.end()) {
        // The caller gave up on it already; the late reply is dropped (and its body wiped).
        return;
    }
    auto& pending = *found->second;
    if (header.value("closing", false)) {
        // The other end closes the connection to make room: nothing more is sent on it,
        // and the refused call goes, unrun, to the next connection.
        peerEnding_ = true;
    }
    if (header.value("refused", false)) {
        pending.refused = true;
    } else if (header.value("tooLarge", false)) {
        pending.tooLarge = true;
    } else {
        pending.replied = true;
        pending.value = header.contains("value") ? header["value"] : json();
        pending.body = std::move(body);
        served_ = true;
    }
    pending.changed.notify_all();
}

void LocalIPCConnection::receiveCall(const json& header, std::optional<IPCBody> body) {
    const std::uint64_t id = *identifierOf(header);
    auto call = std::make_shared<IPCIncomingCall>();
    call->id = id;
    call->method = header["method"].get<std::string>();
    call->value = header.contains("value") ? header["value"] : json();
    call->body = std::move(body);
    call->cancellation = std::make_shared<IPCCancellation>();
    if (auto within = header.find("answerWithin");
        within != header.end() && within->is_number_unsigned()) {
        // Bounded, so that no figure overflows the clock: a day is longer than any call.
        constexpr std::uint64_t longest = 24ULL * 3600 * 1000;
        call->answerBy = SteadyClock::now() +
                         std::chrono::milliseconds(std::min(within->get<std::uint64_t>(), longest));
    }

    auto running = std::make_shared<Running>();
    running->cancellation = call->cancellation;
    if (auto parent = header.find("parent");
        parent != header.end() && parent->is_number_unsigned()) {
        running->parent = parent->get<std::uint64_t>();
    }
    bool room = false;
    bool duplicate = false;
    {
        std::lock_guard guard(mutex_);
        duplicate = running_.contains(id);
        // A connection that ends as its service leaves runs nothing new: the call is
        // refused unrun, and its caller may send it to the service that follows.
        // A call whose answer is being written counts no more: a caller that keeps within
        // the limit sends its next call as soon as it has read that answer, which may be
        // before the writer is back to take the call out.
        const auto counted = std::count_if(running_.begin(), running_.end(), [](const auto& entry) {
            return !entry.second->answering;
        });
        room = !duplicate && !draining_ && !givingRoom_ &&
               static_cast<std::size_t>(counted) < limits_.maximumIncomingCalls;
        if (room) {
            running_.emplace(id, running);
        }
    }
    if (duplicate) {
        close();
        return;
    }
    auto refuse = [&] {
        auto frame = std::make_shared<Outgoing>();
        frame->start = frameStart({{"kind", "reply"}, {"id", id}, {"refused", true}}, std::nullopt);
        frame->refusal = true;
        bool overflowing = false;
        {
            std::lock_guard guard(mutex_);
            // Refusals wait only while the peer does not read: one that keeps calling
            // regardless is not listening, and its refusals must not grow without end.
            overflowing = queuedRefusals_ >= queuedRefusalLimit;
            if (!overflowing && enqueueLocked(frame)) {
                ++queuedRefusals_;
            }
        }
        if (overflowing) {
            close();
        }
    };
    if (!room) {
        refuse();
        return;
    }
    auto self = shared_from_this();
    if (!pool_->submit([self, id, call] { self->run(id, call); })) {
        {
            std::lock_guard guard(mutex_);
            running_.erase(id);
        }
        refuse();
    }
}

void LocalIPCConnection::run(std::uint64_t id, std::shared_ptr<IPCIncomingCall> call) {
    Handler handler;
    {
        std::lock_guard guard(mutex_);
        handler = handler_;
    }
    IPCAnswer answer;
    if (handler && !call->cancellation->cancelled()) {
        try {
            answer = handler(*call);
        } catch (...) {
            answer = IPCAnswer{};
        }
    }
    handler = nullptr;
    json header = {{"kind", "reply"}, {"id", id}};
    if (!answer.value.is_null()) {
        header["value"] = answer.value;
    }
    auto frame = std::make_shared<Outgoing>();
    frame->answers = id;
    if (answer.sensitiveBody) {
        frame->ownedSensitiveBody = std::move(answer.sensitiveBody);
        frame->body = frame->ownedSensitiveBody->view();
        header["sensitive"] = true;
    } else if (answer.body) {
        frame->ownedBody = std::move(answer.body);
        frame->body = asBytes(*frame->ownedBody);
    }
    if (frame->body && frame->body->size() > limits_.maximumBodyBytes) {
        // The other end would refuse the frame and the connection with it. The call ran,
        // so it is never answered as refused (which its caller may send again as unrun):
        // the caller hears that it ran and its answer could not come.
        header.erase("value");
        header.erase("sensitive");
        header["tooLarge"] = true;
        frame->body.reset();
        frame->refusal = true;
    }
    frame->start = frameStart(header, frame->body);
    {
        std::lock_guard guard(mutex_);
        lastActivity_ = SteadyClock::now();
        const bool answerable = open_ && !givingRoom_ && !call->cancellation->cancelled();
        if (answerable) {
            if (frame->refusal) {
                ++queuedRefusals_;
            }
            // The writer sends it; the worker is free at once, whether the peer reads or
            // not.
            enqueueLocked(std::move(frame));
            return;
        }
        running_.erase(id);
    }
    // Nothing more to answer may be what a leaving service's connection waited for.
    closeIfDrained();
}

void LocalIPCConnection::receiveCancel(const json& header) {
    const std::uint64_t id = *identifierOf(header);
    std::shared_ptr<IPCCancellation> cancellation;
    {
        std::lock_guard guard(mutex_);
        if (auto found = running_.find(id); found != running_.end()) {
            cancellation = found->second->cancellation;
        }
    }
    if (cancellation) {
        cancellation->cancel();
    }
}

void LocalIPCConnection::endNested(std::uint64_t parent) {
    std::vector<std::shared_ptr<IPCCancellation>> cancellations;
    {
        std::lock_guard guard(mutex_);
        for (auto& [id, running] : running_) {
            if (running->parent == parent) {
                cancellations.push_back(running->cancellation);
            }
        }
    }
    for (auto& cancellation : cancellations) {
        cancellation->cancel();
    }
}

bool LocalIPCConnection::post(std::string_view method, const json& value,
                              const IPCIncomingCall* parent) {
    std::lock_guard guard(mutex_);
    if (!open_ || peerEnding_ || queuedPosts_ >= mostPosted) {
        return false;
    }
    json header = {{"kind", "call"}, {"id", nextID_++}, {"method", method}};
    if (!value.is_null()) {
        header["value"] = value;
    }
    if (parent) {
        header["parent"] = parent->id;
    }
    auto frame = std::make_shared<Outgoing>();
    frame->start = frameStart(header, std::nullopt);
    frame->posted = true;
    // Its reply finds no call waiting for it and is dropped.
    if (!enqueueLocked(std::move(frame))) {
        return false;
    }
    ++queuedPosts_;
    return true;
}

IPCCallResult LocalIPCConnection::call(std::string_view method, const json& value,
                                       std::optional<ByteView> body,
                                       SteadyClock::time_point deadline,
                                       const IPCIncomingCall* parent,
                                       const std::shared_ptr<IPCCancellation>& cancellation,
                                       bool sensitive,
                                       std::optional<SteadyClock::time_point> answerBy) {
    IPCCallResult result;
    if (body && body->size() > limits_.maximumBodyBytes) {
        return result;  // notSent: the other end would refuse the frame.
    }
    auto pending = std::make_shared<Pending>();
    std::uint64_t id = 0;
    {
        std::lock_guard guard(mutex_);
        if (!open_ || peerEnding_ || SteadyClock::now() >= deadline) {
            return result;
        }
        id = nextID_++;
        pending_.emplace(id, pending);
    }
    std::weak_ptr<LocalIPCConnection> weakSelf = weak_from_this();
    std::weak_ptr<Pending> weakPending = pending;
    auto wakeCancelled = [weakSelf, weakPending] {
        auto self = weakSelf.lock();
        auto waiting = weakPending.lock();
        if (!self || !waiting) {
            return;
        }
        std::lock_guard guard(self->mutex_);
        waiting->cancelled = true;
        waiting->changed.notify_all();
    };
    if (parent && parent->cancellation) {
        parent->cancellation->onCancel(wakeCancelled);
    }
    if (cancellation) {
        cancellation->onCancel(wakeCancelled);
    }

    json header = {{"kind", "call"}, {"id", id}, {"method", method}};
    if (!value.is_null()) {
        header["value"] = value;
    }
    if (parent) {
        header["parent"] = parent->id;
    }
    if (sensitive && body) {
        header["sensitive"] = true;
    }
    if (answerBy) {
        // As time left, which both ends count alike whenever the frame is read.
        header["answerWithin"] = static_cast<std::uint64_t>(std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(*answerBy - SteadyClock::now())
                   .count()));
    }
    auto frame = std::make_shared<Outgoing>();
    frame->start = frameStart(header, body);
    frame->body = body;
    frame->pending = pending;

    {
        std::unique_lock lock(mutex_);
        if (!enqueueLocked(frame)) {
            pending_.erase(id);
            return result;  // notSent: the connection ended meanwhile.
        }
        pending->changed.wait_until(lock, deadline, [&] {
            return pending->replied || pending->refused || pending->tooLarge || pending->lost ||
                   pending->cancelled;
        });
        pending_.erase(id);
        lastActivity_ = SteadyClock::now();
        // The frame points into the caller's memory: the writer must be done with it
        // before this returns. One still queued is withdrawn unwritten; one half written
        // cannot be finished without that memory, so a call that ends without its reply
        // ends the connection with it (the peer that holds it up is not reading anyway).
        if (frame->state == Outgoing::State::queued) {
            std::erase(outgoing_, frame);
            frame->state = Outgoing::State::done;
        } else if (frame->state == Outgoing::State::writing) {
            if (!pending->replied && !pending->refused && !pending->tooLarge) {
                lock.unlock();
                close();
                lock.lock();
            }
            pending->changed.wait(lock, [&] { return frame->state == Outgoing::State::done; });
        }
        if (pending->replied) {
            result.outcome = IPCCallResult::Outcome::replied;
            result.value = std::move(pending->value);
            result.body = std::move(pending->body);
        } else if (pending->refused) {
            result.outcome = IPCCallResult::Outcome::refused;
        } else if (pending->tooLarge) {
            result.outcome = IPCCallResult::Outcome::answerTooLarge;
        } else if (!frame->complete) {
            // Nothing the other end could run reached it.
            result.outcome = pending->cancelled ? IPCCallResult::Outcome::cancelled
                                                : IPCCallResult::Outcome::notSent;
        } else if (pending->lost) {
            result.outcome = IPCCallResult::Outcome::connectionLost;
        } else {
            result.outcome = pending->cancelled ? IPCCallResult::Outcome::cancelled
                                                : IPCCallResult::Outcome::timedOut;
            if (open_) {
                auto cancel = std::make_shared<Outgoing>();
                cancel->start = frameStart({{"kind", "cancel"}, {"id", id}}, std::nullopt);
                enqueueLocked(std::move(cancel));
            }
        }
    }
    // Whatever the other end asked of this one for the call is withdrawn with it.
    endNested(id);
    return result;
}

// --- LocalIPCListener -------------------------------------------------------------------------

// The connections a listener counts, oldest first. A connection takes itself off when it
// ends, through the ticket it holds.
struct LocalIPCListener::Admissions {
    struct Entry {
        std::weak_ptr<LocalIPCConnection> connection;
    };

    std::mutex mutex;
    std::list<Entry> entries;
};

namespace {

// Held by an admitted connection until it ends.
struct AdmissionTicket {
    std::function<void()> release;
    AdmissionTicket() = default;
    AdmissionTicket(const AdmissionTicket&) = delete;
    AdmissionTicket& operator=(const AdmissionTicket&) = delete;
    ~AdmissionTicket() {
        if (release) {
            release();
        }
    }
};

}  // namespace

LocalIPCListener::LocalIPCListener(int directory, std::string name, int socket,
                                   LocalIPCConnection::Limits limits,
                                   std::shared_ptr<WorkerPool> pool, Accept accept,
                                   Spared spared)
    : directory_(directory),
      name_(std::move(name)),
      socket_(socket),
      limits_(limits),
      pool_(std::move(pool)),
      accept_(std::move(accept)),
      spared_(std::move(spared)),
      admissions_(std::make_shared<Admissions>()) {}

LocalIPCBoundSocket::LocalIPCBoundSocket(LocalIPCBoundSocket&& other) noexcept
    : directory_(other.directory_), socket_(other.socket_), name_(std::move(other.name_)) {
    other.directory_ = -1;
    other.socket_ = -1;
}

LocalIPCBoundSocket::~LocalIPCBoundSocket() {
    if (socket_ >= 0) {
        // Never listened on: its name goes with it, so no client finds a dead socket.
        AccountFileScope asAccount;
        (void)::unlinkat(directory_, name_.c_str(), 0);
        ::close(socket_);
    }
    if (directory_ >= 0) {
        ::close(directory_);
    }
}

LocalIPCBoundSocket LocalIPCListener::bind(const files::Directory& directory,
                                           const std::string& name) {
    auto failed = [](const std::string& what) {
        return LocalIPCError(LocalIPCError::Reason::failed,
                             what + ": " + std::string(std::strerror(errno)));
    };
    if (!isSingleComponent(name)) {
        throw LocalIPCError(LocalIPCError::Reason::failed, "The socket name is not one entry.");
    }
    const int directoryFD = ::fcntl(directory.descriptor(), F_DUPFD_CLOEXEC, 0);
    if (directoryFD < 0) {
        throw failed("Holding the runtime directory");
    }
    files::ScopedDescriptor heldDirectory(directoryFD);
    struct stat info {};
    if (::fstatat(directoryFD, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            throw LocalIPCError(LocalIPCError::Reason::failed,
                                "An entry that is not a socket holds the socket's name.");
        }
        if (::unlinkat(directoryFD, name.c_str(), 0) != 0) {
            throw failed("Removing the stale socket");
        }
    }
    auto address = addressIn(directoryFD, name);
    if (!address) {
        throw LocalIPCError(LocalIPCError::Reason::failed, "The socket path is too long.");
    }
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        throw failed("Making the socket");
    }
    files::ScopedDescriptor heldSocket(socket);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        throw failed("Binding the socket");
    }
    // Anyone who can reach the directory may connect: a directory of the owner's own
    // (0700) admits the owner alone, and the service account's socket directory is
    // searchable by all; the peer check then decides who is served.
    if (::fchmodat(directoryFD, name.c_str(), 0666, 0) != 0) {
        const int error = errno;
        (void)::unlinkat(directoryFD, name.c_str(), 0);
        errno = error;
        throw failed("Opening the socket to its clients");
    }
    // The kernel records the listening process's identity here, and clients check it.
    if (::listen(socket, 64) != 0) {
        const int error = errno;
        (void)::unlinkat(directoryFD, name.c_str(), 0);
        errno = error;
        throw failed("Listening on the socket");
    }
    LocalIPCBoundSocket bound;
    bound.directory_ = ::fcntl(directoryFD, F_DUPFD_CLOEXEC, 0);
    bound.socket_ = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    bound.name_ = name;
    if (bound.directory_ < 0 || bound.socket_ < 0) {
        throw failed("Holding the socket");
    }
    return bound;
}

std::unique_ptr<LocalIPCListener> LocalIPCListener::listen(const files::Directory& directory,
                                                           const std::string& name,
                                                           LocalIPCConnection::Limits limits,
                                                           std::shared_ptr<WorkerPool> pool,
                                                           Accept accept, Spared spared) {
    return listen(bind(directory, name), limits, std::move(pool), std::move(accept),
                  std::move(spared));
}

std::unique_ptr<LocalIPCListener> LocalIPCListener::listen(LocalIPCBoundSocket bound,
                                                           LocalIPCConnection::Limits limits,
                                                           std::shared_ptr<WorkerPool> pool,
                                                           Accept accept, Spared spared) {
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        throw LocalIPCError(LocalIPCError::Reason::failed,
                            "Making the listener's wake-up pipe: " +
                                std::string(std::strerror(errno)));
    }
    std::unique_ptr<LocalIPCListener> listener(
        new LocalIPCListener(bound.directory_, std::move(bound.name_), bound.socket_, limits,
                             std::move(pool), std::move(accept), std::move(spared)));
    // The listener owns both descriptors now.
    bound.directory_ = -1;
    bound.socket_ = -1;
    listener->wakeRead_ = wake[0];
    listener->wakeWrite_ = wake[1];
    listener->thread_ = std::thread([raw = listener.get()] { raw->acceptLoop(); });
    return listener;
}

LocalIPCListener::~LocalIPCListener() {
    stop();
    if (thread_.joinable()) {
        thread_.join();
    }
    ::close(wakeRead_);
    ::close(wakeWrite_);
    ::close(socket_);
    ::close(directory_);
}

void LocalIPCListener::stop() {
    if (stopped_.exchange(true)) {
        return;
    }
    {
        // A service under its own account keeps its socket in the account's directory.
        AccountFileScope asAccount;
        (void)::unlinkat(directory_, name_.c_str(), 0);
    }
    const char byte = 1;
    // A write that fails on a full pipe leaves a wake-up byte there already.
    [[maybe_unused]] const auto woken = ::write(wakeWrite_, &byte, 1);
}

void LocalIPCListener::acceptLoop() {
    while (!stopped_.load()) {
        std::array<pollfd, 2> watched = {pollfd{socket_, POLLIN, 0}, pollfd{wakeRead_, POLLIN, 0}};
        const int ready = ::poll(watched.data(), watched.size(), -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (watched[1].revents != 0 || stopped_.load()) {
            return;
        }
        if ((watched[0].revents & POLLIN) == 0) {
            continue;
        }
        const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        auto peer = peerCredentials(client);
        if (!isServedUser(peer)) {
            // Nothing is read from or written to a peer of another user.
            ::close(client);
            continue;
        }
        auto connection = std::shared_ptr<LocalIPCConnection>(
            new LocalIPCConnection(client, *peer, limits_, pool_));
        connection->watchPeerProcess();
        if (auto sentence = admit(connection)) {
            connection->refuse(*sentence);
            continue;
        }
        accept_(std::move(connection));
    }
}

std::optional<std::size_t> LocalIPCListener::roomFrom(const std::vector<RoomCandidate>& open) {
    // First the oldest connection never served with nothing in flight: a peer that
    // connected and stalled, not one being answered.
    for (std::size_t index = 0; index < open.size(); ++index) {
        if (open[index].use == RoomUse::neverServed && !open[index].spared) {
            return index;
        }
    }
    // Then one that idles, then one that only waits in turn, then one the service spares:
    // work under way, and the owner's window, give way only when nothing else can. Within
    // each, of the process that holds the most, the one held longest without use: a
    // connection kept open unused gives way to a newcomer, and a few processes that each
    // open their most and wait cannot keep every other process out; a process that holds
    // one or two loses its own only when no process holds more.
    const auto rank = [](const RoomCandidate& candidate) {
        return (candidate.spared ? 2 : 0) + (candidate.use == RoomUse::waits ? 1 : 0);
    };
    std::map<std::int64_t, std::size_t> held;
    for (const RoomCandidate& candidate : open) {
        ++held[candidate.process];
    }
    std::optional<std::size_t> chosen;
    for (std::size_t index = 0; index < open.size(); ++index) {
        const RoomCandidate& candidate = open[index];
        if (candidate.use == RoomUse::busy) {
            continue;
        }
        if (!chosen) {
            chosen = index;
            continue;
        }
        const RoomCandidate& best = open[*chosen];
        const int ranked = rank(candidate);
        const int bestRanked = rank(best);
        const std::size_t holds = held[candidate.process];
        const std::size_t bestHolds = held[best.process];
        if (ranked < bestRanked ||
            (ranked == bestRanked &&
             (holds > bestHolds || (holds == bestHolds && candidate.lastUse < best.lastUse)))) {
            chosen = index;
        }
    }
    return chosen;
}

std::optional<std::string_view> LocalIPCListener::admit(
    const std::shared_ptr<LocalIPCConnection>& connection) {
    const std::int64_t process = connection->peerProcess();
    // Connections looked at here are released only after the lock: the last owner of one
    // ends it, and its end takes the lock to give its place back.
    std::vector<std::pair<std::shared_ptr<LocalIPCConnection>, std::int64_t>> open;
    std::shared_ptr<LocalIPCConnection> evicted;
    auto ticket = std::make_shared<AdmissionTicket>();
    {
        std::lock_guard guard(admissions_->mutex);
        std::size_t fromProcess = 0;
        for (const auto& entry : admissions_->entries) {
            if (auto candidate = entry.connection.lock()) {
                // Asked now: a process may have ended since its connection came.
                const std::int64_t of = candidate->peerProcess();
                fromProcess += of == process ? 1 : 0;
                open.emplace_back(std::move(candidate), of);
            }
        }
        if (fromProcess >= limits_.maximumConnectionsPerProcess) {
            return processLimitSentence;
        }
        if (admissions_->entries.size() >= limits_.maximumConnections) {
            std::vector<RoomCandidate> candidates;
            candidates.reserve(open.size());
            const auto now = SteadyClock::now();
            for (const auto& [candidate, of] : open) {
                RoomUse use = candidate->roomUse();
                // Never served yet, its use is when it was admitted.
                if (use == RoomUse::neverServed && now - candidate->lastUse() < limits_.stalledAfter) {
                    use = RoomUse::idle;
                }
                candidates.push_back(
                    RoomCandidate{use, spared_ && spared_(*candidate), of, candidate->lastUse()});
            }
            const auto room = roomFrom(candidates);
            if (!room) {
                return serviceFullSentence;
            }
            evicted = open[*room].first;
        }
        auto entry = admissions_->entries.insert(admissions_->entries.end(),
                                                 Admissions::Entry{connection});
        ticket->release = [admissions = admissions_, entry] {
            std::lock_guard guard(admissions->mutex);
            admissions->entries.erase(entry);
        };
    }
    if (evicted) {
        evicted->giveRoom();
    }
    std::lock_guard guard(connection->mutex_);
    connection->admission_ = std::move(ticket);
    return std::nullopt;
}

// --- LocalStreamListener -------------------------------------------------------------------

namespace {

enum class Probe { answers, stale, absent, failed };

// Whether a listener answers on the socket `name`, without waiting: a connection the
// kernel takes or holds back for a full backlog both mean someone listens.
Probe probeSocket(int directory, const std::string& name, const sockaddr_un& address) {
    struct stat info {};
    if (::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? Probe::absent : Probe::failed;
    }
    if (!S_ISSOCK(info.st_mode)) {
        return Probe::failed;
    }
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) {
        return Probe::failed;
    }
    files::ScopedDescriptor held(probe);
    if (::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
        errno == EAGAIN || errno == EINPROGRESS) {
        return Probe::answers;
    }
    return errno == ECONNREFUSED ? Probe::stale : errno == ENOENT ? Probe::absent : Probe::failed;
}

}  // namespace

LocalStreamListener::LocalStreamListener(int directory, std::string name, int socket,
                                         std::filesystem::path path, dev_t device, ino_t inode)
    : directory_(directory),
      name_(std::move(name)),
      socket_(socket),
      path_(std::move(path)),
      device_(device),
      inode_(inode) {}

LocalStreamListener::~LocalStreamListener() {
    if (named() == Named::itself) {
        (void)::unlinkat(directory_, name_.c_str(), 0);
    }
    ::close(socket_);
    ::close(directory_);
}

LocalStreamListener::Named LocalStreamListener::named() const {
    struct stat info {};
    if (::fstatat(directory_, name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? Named::nothing : Named::another;
    }
    return info.st_dev == device_ && info.st_ino == inode_ ? Named::itself : Named::another;
}

LocalStreamListener::Started LocalStreamListener::listen(const files::Directory& directory,
                                                         const std::string& name, int backlog) {
    Started started;
    const auto address = addressIn(directory.descriptor(), name);
    if (!isSingleComponent(name) || !address) {
        return started;
    }
    // Twice at most: a listener that bound the name between the probe and the bind is
    // found by the second probe.
    for (int attempt = 0; attempt < 2; ++attempt) {
        switch (probeSocket(directory.descriptor(), name, *address)) {
            case Probe::answers:
                started.outcome = Outcome::anotherListener;
                return started;
            case Probe::failed:
                return started;
            case Probe::stale:
                // Left behind by a listener that ended without removing it.
                if (::unlinkat(directory.descriptor(), name.c_str(), 0) != 0 && errno != ENOENT) {
                    return started;
                }
                break;
            case Probe::absent:
                break;
        }
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (socket < 0) {
            return started;
        }
        files::ScopedDescriptor heldSocket(socket);
        if (::bind(socket, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
            if (errno == EADDRINUSE) {
                continue;
            }
            return started;
        }
        // The directory admits this user alone already; the socket says so as well. The file
        // the bind made is the one its name leads to until another takes the name.
        struct stat bound {};
        if (::fchmodat(directory.descriptor(), name.c_str(), 0600, 0) != 0 ||
            ::fstatat(directory.descriptor(), name.c_str(), &bound, AT_SYMLINK_NOFOLLOW) != 0 ||
            ::listen(socket, backlog) != 0) {
            (void)::unlinkat(directory.descriptor(), name.c_str(), 0);
            return started;
        }
        const int heldDirectory = ::fcntl(directory.descriptor(), F_DUPFD_CLOEXEC, 0);
        const int listening = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
        if (heldDirectory < 0 || listening < 0) {
            (void)::unlinkat(directory.descriptor(), name.c_str(), 0);
            if (heldDirectory >= 0) {
                ::close(heldDirectory);
            }
            if (listening >= 0) {
                ::close(listening);
            }
            return started;
        }
        started.outcome = Outcome::listening;
        started.listener.reset(new LocalStreamListener(heldDirectory, name, listening,
                                                       directory.path() / name, bound.st_dev,
                                                       bound.st_ino));
        return started;
    }
    return started;
}

int LocalStreamListener::acceptOwn() {
    while (true) {
        const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return -1;
        }
        if (isServedUser(peerCredentials(client))) {
            return client;
        }
        ::close(client);
    }
}

}  // namespace quorvane::platform
