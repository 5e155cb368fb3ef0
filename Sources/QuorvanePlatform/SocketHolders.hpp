#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

// Who is at the other end of a local socket, and who holds a listening one now. The kernel
// names the process that listened (SO_PEERCRED) as it was when it listened: that process may
// have handed the socket to another and ended since, and its id may name another process by
// now. So the process that listened is believed only while that very process runs (told by a
// descriptor of it, or where the kernel gives none, by a start before the socket was made),
// and the holder is looked for among this user's processes by the socket's own inode in
// their descriptors. A process that hides what it runs (undumpable, as Quorvane's own are)
// lets no other process of its user read its descriptors: what cannot be read is never
// taken for proof either way.
namespace quorvane::platform {

// The process at the other end of a connected socket, as the kernel recorded it.
struct SocketPeer {
    pid_t process = 0;
    uid_t user = 0;
    // Its start time in clock ticks since boot, read as the peer was read (startTicks); 0
    // when it does not run.
    std::uint64_t started = 0;
    // The process the kernel recorded still runs, that very one: its id names no other yet.
    bool runs = false;
};

// The peer of `socket`, connected to the socket bound at `boundAt` (whose making, where the
// kernel gives no descriptor of the peer, tells a process started since from the one that
// listened); none when the kernel says nothing of it.
std::optional<SocketPeer> socketPeer(int socket, const std::filesystem::path& boundAt);

// The process of this user's that holds the socket listening at `path` now.
struct SocketHolding {
    // Something listens there.
    bool listened = false;
    // The process that holds it, as far as this process can tell; 0 where none can be told
    // (the one that listened ended, and no process this one may look into holds it).
    pid_t process = 0;
    // Its start time as ProcessSnapshot gives it (microseconds since the epoch), and in
    // clock ticks since boot.
    std::int64_t startTimeMicroseconds = 0;
    std::uint64_t startTicks = 0;
    // The sockets that listened at the path (their inodes), the file the path named, and
    // whether the holder's own descriptors were read naming one: what a later look compares
    // (stillHeld).
    std::vector<std::uint64_t> sockets;
    std::uint64_t fileDevice = 0;
    std::uint64_t fileInode = 0;
    bool holderRead = false;
    // The holder's descriptor that named the socket, where they were read; -1 otherwise.
    int holderDescriptor = -1;

    friend bool operator==(const SocketHolding&, const SocketHolding&) = default;
};

// Who holds the socket listening at `path` now, `peer` being what a connection to it found
// (none: nobody answered). The process that listened counts while it runs and holds it, or
// holds what cannot be read while nobody readable holds it; otherwise the one process of
// this user's whose descriptors name the socket. Reads /proc; never throws.
SocketHolding holderOfListeningSocket(const std::filesystem::path& path,
                                      const std::optional<SocketPeer>& peer) noexcept;

// Whether what a look found (`holding`, from holderOfListeningSocket at `path`) still holds as
// far as a look at the holder alone can tell, reading no other process: the path names the
// same file, the holder is the same process and runs, and its descriptors still name one of
// the sockets (where they cannot be read, the same sockets listen at that file). False where
// any of that changed, so that the holder is looked for again; a hand-on between processes
// whose descriptors cannot be read shows only to a whole look.
// With `handle` (holderHandle), the holder is known to run by it, without reading /proc.
bool stillHeld(const std::filesystem::path& path, const SocketHolding& holding,
               int handle = -1) noexcept;
// A handle of the process `holding` names (a pidfd), opened before its start time is checked,
// by which that very process is told to run however often it is asked; -1 where none can be
// opened (it ended, or the kernel gives none). The caller closes it.
int holderHandle(const SocketHolding& holding) noexcept;

// The writer of what a connected socket receives, as the kernel tells it: a socket that asked
// before it connected (askForWriters, SO_PASSCRED) is told with each message which process
// sent it, whatever process listened. A process can name no other as the sender.
bool askForWriters(int socket) noexcept;
// Receives into `buffer` as recv does; `writer` becomes the process that sent what came (0
// where the kernel told none).
ssize_t receiveFromWriter(int socket, char* buffer, std::size_t size, pid_t& writer) noexcept;

// The inodes of the sockets listening at the file `path` names now (a socket may still
// listen, bound at a path another socket's file has taken since: that one is not among
// them), in increasing order; none where nothing listens there.
std::vector<std::uint64_t> listeningSocketInodes(const std::filesystem::path& path) noexcept;

// The processes of this user whose descriptors name any of `inodes`, and those of this user
// whose descriptors could not be read (they hide what they run), each in increasing order.
struct SocketDescriptors {
    std::vector<pid_t> holding;
    std::vector<pid_t> unreadable;
};
SocketDescriptors processesHolding(const std::vector<std::uint64_t>& inodes) noexcept;

}  // namespace quorvane::platform
