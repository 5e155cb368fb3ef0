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
#include "QuorvanePlatform/ProcessInfo.hpp"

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
    invocations[found->second].decisions.push_back(receipt.decision);
    if (isTerminal(receipt.decision)) {
        terminalCorrelations.insert(correlation);
        lastPendingReceipts.erase(correlation);
        lastOpenReceipts.erase(correlation);
        return;
    }
    if (terminalCorrelations.contains(correlation)) {
        return;
    }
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

// --- Scanner -------------------------------------------------------------------

void ReceiptLogScanner::reset() {
    ledger_ = ReceiptLedger{};
    tail_.reset();
    identity_.reset();
    offset_ = 0;
    lastReadFrom_ = 0;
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
    if (!goesOn) {
        reset();
        identity_ = identity;
    }
    lastReadFrom_ = offset_;
    tail_.reset();

    // One line at a time; a line inside one piece is decoded where it lies, one that
    // crosses pieces is gathered first, and one beyond the limit is only counted.
    std::string buffer(readChunkBytes, '\0');
    std::string gathered;
    bool overlong = false;
    auto takeLine = [&](std::string_view line) {
        if (overlong) {
            ledger_.addMalformed();
        } else if (!line.empty()) {
            if (auto receipt = DurableReceipt::decodeLine(line)) {
                ledger_.add(std::move(*receipt));
            } else {
                ledger_.addMalformed();
            }
        }
        overlong = false;
    };
    auto gather = [&](std::string_view piece) {
        if (overlong) {
            return;
        }
        if (gathered.size() + piece.size() > maximumLineBytes) {
            overlong = true;
            gathered.clear();
            gathered.shrink_to_fit();
            return;
        }
        gathered.append(piece);
    };

    std::uint64_t position = offset_;
    try {
        while (position < size) {
            std::size_t got = 0;
            const auto wanted =
                static_cast<std::size_t>(std::min<std::uint64_t>(readChunkBytes, size - position));
            if (!readAt(file.get(), buffer.data(), wanted, position, got)) {
                throw QuorvaneError::storage(unreadableLog);
            }
            if (got == 0) {
                break;
            }
            std::string_view piece(buffer.data(), got);
            std::size_t start = 0;
            while (start < piece.size()) {
                const void* feed = std::memchr(piece.data() + start, '\n', piece.size() - start);
                if (feed == nullptr) {
                    gather(piece.substr(start));
                    break;
                }
                const auto end =
                    static_cast<std::size_t>(static_cast<const char*>(feed) - piece.data());
                if (gathered.empty() && !overlong) {
                    takeLine(piece.substr(start, end - start));
                } else {
                    gather(piece.substr(start, end - start));
                    takeLine(gathered);
                    gathered.clear();
                }
                start = end + 1;
                offset_ = position + start;
            }
            position += got;
        }
        if (!overlong && !gathered.empty()) {
            tail_ = DurableReceipt::decodeLine(gathered);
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
        } else {
            listed.push_back(ReceiptInvocation{tail_->correlationID,
                                               tail_->projectID,
                                               tail_->environmentID,
                                               tail_->operation,
                                               {tail_->decision}});
        }
    }
    return listed;
}

}  // namespace quorvane
