#include "QuorvaneCore/broker/ReceiptRecovery.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/ProcessInfo.hpp"
#include "QuorvanePlatform/QuickJSON.hpp"

namespace quorvane {

namespace {

// A literal, so its text ends in a null byte.
constexpr const char* unreadableLog = receiptLogUnreadable.data();

// How much of the log one read takes in.
constexpr std::size_t readChunkBytes = 256 * 1024;
// How many bytes before the read position must still be as they were read for the
// next refresh to go on from there.
constexpr std::size_t anchorBytes = 64;

// Reads up to `count` bytes at `position`; false on a read error.
bool readAt(int fd, char* into, std::size_t count, std::uint64_t position, std::size_t& got) {
    for (;;) {
        const ssize_t n = ::pread(fd, into, count, static_cast<off_t>(position));
        if (n >= 0) {
            got = static_cast<std::size_t>(n);
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

// Exactly `count` bytes at `position`, or absent when they cannot all be read.
std::optional<std::string> readExactly(int fd, std::size_t count, std::uint64_t position) {
    std::string bytes(count, '\0');
    std::size_t done = 0;
    while (done < count) {
        std::size_t got = 0;
        if (!readAt(fd, bytes.data() + done, count - done, position + done, got) || got == 0) {
            return std::nullopt;
        }
        done += got;
    }
    return bytes;
}

// What a read of lines found past the last line feed.
struct LinesRead {
    // Just after the last line feed read; `from` when there is none.
    std::uint64_t end = 0;
    // The bytes after it, unless there were more than a line may hold.
    std::string tail;
};

// Calls `line(text, at, followedByRoom)` for each non-empty line of the log at `fd` between
// `from` and `size` that ends in a line feed and is no longer than a line may be, and
// `overlong()` for each longer one, which is never held in memory. A line within one read
// piece is handed over where it lies, jsonReadingRoom readable bytes after it; one that
// crosses pieces is gathered first. Throws QuorvaneError.storage when a read fails.
template <class Line, class Overlong>
LinesRead forEachLine(int fd, std::uint64_t from, std::uint64_t size, Line&& line,
                      Overlong&& overlong) {
    std::string buffer(readChunkBytes + platform::jsonReadingRoom, '\0');
    std::string gathered;
    bool tooLong = false;
    LinesRead read{from, {}};
    auto take = [&](std::string_view text, std::uint64_t at, bool room) {
        if (tooLong) {
            overlong();
        } else if (!text.empty()) {
            line(text, at, room);
        }
        tooLong = false;
    };
    auto gather = [&](std::string_view piece) {
        if (tooLong) {
            return;
        }
        if (gathered.size() + piece.size() > ReceiptLogScanner::maximumLineBytes) {
            tooLong = true;
            gathered.clear();
            gathered.shrink_to_fit();
            return;
        }
        gathered.append(piece);
    };
    std::uint64_t position = from;
    // Where the line being gathered began.
    std::uint64_t began = from;
    while (position < size) {
        std::size_t got = 0;
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(readChunkBytes, size - position));
        if (!readAt(fd, buffer.data(), wanted, position, got)) {
            throw QuorvaneError::storage(unreadableLog);
        }
        if (got == 0) {
            break;
        }
        const std::string_view piece(buffer.data(), got);
        std::size_t start = 0;
        while (start < piece.size()) {
            const void* feed = std::memchr(piece.data() + start, '\n', piece.size() - start);
            if (feed == nullptr) {
                if (gathered.empty() && !tooLong) {
                    began = position + start;
                }
                gather(piece.substr(start));
                break;
            }
            const auto end = static_cast<std::size_t>(static_cast<const char*>(feed) - piece.data());
            if (gathered.empty() && !tooLong) {
                take(piece.substr(start, end - start), position + start, true);
            } else {
                gather(piece.substr(start, end - start));
                take(gathered, began, false);
                gathered.clear();
            }
            start = end + 1;
            read.end = position + start;
        }
        position += got;
    }
    if (!tooLong) {
        read.tail = std::move(gathered);
    }
    return read;
}

// Where the first line that begins at or after `from` begins: just after the line feed
// before it. `size` when no line begins there.
std::uint64_t firstLineWithin(int fd, std::uint64_t from, std::uint64_t size) {
    if (from == 0) {
        return 0;
    }
    std::string piece(64 * 1024, '\0');
    std::uint64_t position = from - 1;
    while (position < size) {
        std::size_t got = 0;
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - position));
        if (!readAt(fd, piece.data(), wanted, position, got)) {
            throw QuorvaneError::storage(unreadableLog);
        }
        if (got == 0) {
            break;
        }
        if (const void* feed = std::memchr(piece.data(), '\n', got)) {
            return position + static_cast<std::uint64_t>(static_cast<const char*>(feed) -
                                                         piece.data()) + 1;
        }
        position += got;
    }
    return size;
}

}  // namespace

// --- The log's files -------------------------------------------------------------

int openReceiptFile(const std::filesystem::path& file, int flags, mode_t mode,
                    std::string_view failure) {
    try {
        return platform::files::openRegularFile(file, flags, mode, "Opening");
    } catch (const platform::FileError& error) {
        if (error.isNotFound()) {
            errno = ENOENT;
            return -1;
        }
        const std::string name = "\"" + file.filename().string() + "\"";
        if (error.code() == EINVAL || error.code() == ELOOP) {
            const std::string kind = platform::files::describeIrregularFile(file).value_or(
                error.code() == ELOOP ? "a symbolic link" : "not a regular file");
            throw QuorvaneError::storage(std::string(failure) + " " + name + " is " + kind +
                                         ", not a regular file; move it out of its folder and "
                                         "Quorvane begins a new one.");
        }
        throw QuorvaneError::storage(std::string(failure) + " " + error.what() + ".");
    }
}

void requireReceiptLogWithinBound(const std::filesystem::path& log, std::uint64_t size) {
    if (size <= ReceiptLogScanner::largestLogBytes) {
        return;
    }
    throw QuorvaneError::storage(
        "The durable receipt log \"" + log.filename().string() + "\" holds " +
        std::to_string(size) + " bytes, more than the " +
        std::to_string(ReceiptLogScanner::largestLogBytes) +
        " it may hold, so Quorvane cannot tell what it recorded. Move it out of its folder to "
        "keep its receipts; Quorvane then begins a new log.");
}

void requireReceiptLogRoom(const std::filesystem::path& log, std::uint64_t size,
                           std::uint64_t adding, std::uint64_t keepingFree) {
    const std::uint64_t bound = ReceiptLogScanner::largestLogBytes;
    if (size + adding + keepingFree <= bound) {
        return;
    }
    throw QuorvaneError::storage(
        "The durable receipt log \"" + log.filename().string() + "\" is full: it holds " +
        std::to_string(size) + " of the " + std::to_string(bound) +
        " bytes it may hold, too few to record this request. Move the log out of its folder to "
        "keep its receipts; Quorvane then begins a new one.");
}

// --- Invocations ---------------------------------------------------------------

std::optional<AuditDecision> ReceiptInvocation::terminal() const {
    for (auto decision = decisions.rbegin(); decision != decisions.rend(); ++decision) {
        if (isTerminal(*decision)) {
            return *decision;
        }
    }
    return std::nullopt;
}

bool ReceiptInvocation::isUnknown() const {
    const auto last = terminal();
    return !last || *last == AuditDecision::resultUnknown;
}

bool receiptWriterIsRunning(const ReceiptWriter& writer) {
    if (writer.processID <= 0 || writer.processID > std::numeric_limits<pid_t>::max()) {
        return false;
    }
    const auto process = platform::readProcess(static_cast<pid_t>(writer.processID));
    // One that has ended writes nothing more, whether or not it has been reaped yet.
    if (!process || process->ended) {
        return false;
    }
    const auto tolerance =
        std::chrono::duration_cast<std::chrono::microseconds>(receiptWriterStartTolerance).count();
    const std::int64_t difference = process->startTimeMicroseconds - writer.startTimeMicroseconds;
    return difference >= -tolerance && difference <= tolerance;
}

// --- Ledger --------------------------------------------------------------------

void ReceiptLedger::add(DurableReceipt receipt) {
    ++records;
    const UUID correlation = receipt.correlationID;
    auto [found, inserted] = positions_.try_emplace(correlation, invocations.size());
    if (inserted) {
        invocations.push_back(ReceiptInvocation{
            correlation, receipt.projectID, receipt.environmentID, receipt.operation, {}});
    }
    ReceiptInvocation& invocation = invocations[found->second];
    invocation.decisions.push_back(receipt.decision);
    if (isTerminal(receipt.decision)) {
        invocation.waitingAt.reset();
        terminalCorrelations.insert(correlation);
        lastPendingReceipts.erase(correlation);
        lastOpenReceipts.erase(correlation);
        return;
    }
    if (terminalCorrelations.contains(correlation)) {
        return;
    }
    invocation.waitingAt = WaitingForTheOwner::of(receipt.result);
    lastOpenReceipts[correlation] = OpenMark{receipt.at, receipt.writer};
    if (receipt.decision == AuditDecision::pending) {
        lastPendingReceipts.insert_or_assign(correlation, std::move(receipt));
    }
}

std::optional<std::size_t> ReceiptLedger::position(const UUID& correlationID) const {
    auto found = positions_.find(correlationID);
    if (found == positions_.end()) {
        return std::nullopt;
    }
    return found->second;
}

// --- Survey --------------------------------------------------------------------

void ReceiptLogSurvey::read(int fd, std::uint64_t size) {
    lines_.clear();
    terminal_.clear();
    open_.clear();
    records_ = 0;
    malformed_ = 0;
    // No receipt's line is shorter than some 200 bytes: room for all of them, of which only
    // what is written is ever touched, so the list never moves while it grows.
    lines_.reserve(static_cast<std::size_t>(size / 192) + 16);
    platform::QuickJSONReader reader;
    WholeReadingBudget budget(ReceiptLogScanner::wholeReadingBytes);
    forEachLine(
        fd, 0, size,
        [&](std::string_view text, std::uint64_t at, bool room) {
            const auto receipt = DurableReceipt::summarizeLine(text, reader, room, &budget);
            if (!receipt) {
                ++malformed_;
                return;
            }
            ++records_;
            const auto decision = static_cast<std::uint32_t>(
                std::find(allAuditDecisions.begin(), allAuditDecisions.end(), receipt->decision) -
                allAuditDecisions.begin());
            Line line;
            line.correlationID = receipt->correlationID;
            line.offset = static_cast<std::uint32_t>(at);
            line.length = static_cast<std::uint32_t>(text.size());
            line.decision = decision;
            lines_.push_back(line);
        },
        [&] { ++malformed_; });
    // Grouped by action, each action's lines in log order.
    std::sort(lines_.begin(), lines_.end(), [](const Line& a, const Line& b) {
        return a.correlationID != b.correlationID ? a.correlationID < b.correlationID
                                                  : a.offset < b.offset;
    });
    for (std::size_t first = 0; first < lines_.size();) {
        std::size_t end = first;
        bool terminal = false;
        while (end < lines_.size() && lines_[end].correlationID == lines_[first].correlationID) {
            terminal = terminal || isTerminal(lines_[end].auditDecision());
            ++end;
        }
        if (terminal) {
            terminal_.push_back(lines_[first].correlationID);
        } else {
            open_.push_back(Action{static_cast<std::uint32_t>(first),
                                   static_cast<std::uint32_t>(end)});
        }
        first = end;
    }
    terminal_.shrink_to_fit();
    std::sort(open_.begin(), open_.end(), [&](const Action& a, const Action& b) {
        return lines_[a.end - 1].offset > lines_[b.end - 1].offset;
    });
}

// --- Scanner -------------------------------------------------------------------

void ReceiptLogScanner::reset() {
    ledger_ = ReceiptLedger{};
    tail_.reset();
    identity_.reset();
    offset_ = 0;
    lastReadFrom_ = 0;
    startedAt_ = 0;
    anchor_.clear();
}

void ReceiptLogScanner::refresh(const std::filesystem::path& log) {
    // Opened without waiting and only as a regular file: a named pipe planted under the
    // log's name must not stall the reader.
    int opened = -1;
    try {
        opened = openReceiptFile(log, O_RDONLY, 0, unreadableLog);
    } catch (...) {
        reset();
        throw;
    }
    platform::files::ScopedDescriptor file(opened);
    if (file.get() < 0) {
        reset();
        return;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        reset();
        throw QuorvaneError::storage(unreadableLog);
    }
    try {
        requireReceiptLogWithinBound(log, static_cast<std::uint64_t>(info.st_size));
    } catch (...) {
        reset();
        throw;
    }
    const Identity identity{static_cast<std::uint64_t>(info.st_dev),
                            static_cast<std::uint64_t>(info.st_ino)};
    const auto size = static_cast<std::uint64_t>(info.st_size);
    bool goesOn = identity_ && *identity_ == identity && size >= offset_;
    if (goesOn && !anchor_.empty()) {
        auto held = readExactly(file.get(), anchor_.size(), offset_ - anchor_.size());
        goesOn = held && *held == anchor_;
    }
    // A reader of the log's end that has taken in twice what it reads starts again from
    // the end, so what it holds stays bounded however long the log grows while it reads.
    if (goesOn && readsTheLast_ && offset_ - startedAt_ > 2 * *readsTheLast_) {
        goesOn = false;
    }
    if (!goesOn) {
        reset();
        identity_ = identity;
        if (readsTheLast_ && size > *readsTheLast_) {
            try {
                offset_ = firstLineWithin(file.get(), size - *readsTheLast_, size);
            } catch (...) {
                reset();
                throw;
            }
        }
        startedAt_ = offset_;
    }
    lastReadFrom_ = offset_;
    tail_.reset();

    platform::QuickJSONReader reader;
    WholeReadingBudget budget(wholeReadingBytes);
    try {
        const LinesRead read = forEachLine(
            file.get(), offset_, size,
            [&](std::string_view line, std::uint64_t, bool room) {
                if (auto receipt = DurableReceipt::decodeLine(line, reader, room, &budget)) {
                    ledger_.add(std::move(*receipt));
                } else {
                    ledger_.addMalformed();
                }
            },
            [&] { ledger_.addMalformed(); });
        offset_ = read.end;
        if (!read.tail.empty()) {
            tail_ = DurableReceipt::decodeLine(read.tail);
        }
        anchor_.clear();
        if (offset_ > 0) {
            const auto length =
                static_cast<std::size_t>(std::min<std::uint64_t>(anchorBytes, offset_));
            auto held = readExactly(file.get(), length, offset_ - length);
            if (!held) {
                throw QuorvaneError::storage(unreadableLog);
            }
            anchor_ = std::move(*held);
        }
    } catch (...) {
        reset();
        throw;
    }
}

std::vector<ReceiptInvocation> ReceiptLogScanner::invocations() const {
    std::vector<ReceiptInvocation> listed = ledger_.invocations;
    if (tail_) {
        if (auto at = ledger_.position(tail_->correlationID)) {
            listed[*at].decisions.push_back(tail_->decision);
            if (isTerminal(tail_->decision)) {
                listed[*at].waitingAt.reset();
            } else if (!listed[*at].terminal()) {
                listed[*at].waitingAt = WaitingForTheOwner::of(tail_->result);
            }
        } else {
            listed.push_back(ReceiptInvocation{tail_->correlationID,
                                               tail_->projectID,
                                               tail_->environmentID,
                                               tail_->operation,
                                               {tail_->decision}});
            if (!isTerminal(tail_->decision)) {
                listed.back().waitingAt = WaitingForTheOwner::of(tail_->result);
            }
        }
    }
    return listed;
}

}  // namespace quorvane
