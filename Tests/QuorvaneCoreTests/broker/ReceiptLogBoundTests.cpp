// The receipt log read within its bound: huge, sparse, torn and planted logs, each
// recovered in a child process whose memory is measured, as a service meets them at start.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/broker/AuditStore.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvaneCoreTests/broker/ReceiptStoreTestSupport.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "Support/MemoryGroup.hpp"
#include "Support/PlantedReceiptLog.hpp"
#include "Support/ProcessorTime.hpp"
#include "Support/TemporaryDirectory.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define RECEIPT_BOUND_TESTS_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RECEIPT_BOUND_TESTS_UNDER_ASAN 1
#endif
#endif

namespace quorvane {
namespace receipt_log_bound_tests {

using namespace std::chrono_literals;
using testing::fileText;
using testing::receiptOf;
using testing::MemoryGroup;
using testing::plantReceiptLog;
using testing::PlantedReceipts;
using testing::TemporaryDirectory;

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
// What one recovery may add to the process's memory, whatever the file.
constexpr std::uint64_t memoryCap = 256 * MiB;
// What the quarantine file may grow by in one repair: an excerpt and its line.
constexpr std::uint64_t quarantineCap = 128 * 1024;

std::uint64_t statusKilobytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::stoull(line.substr(prefix.size()));
        }
    }
    return 0;
}

// What a child process found, and how much memory its work took on top of what it began
// with.
struct ChildReport {
    std::string text;
    std::uint64_t peakGrowthBytes = 0;
    std::chrono::milliseconds took{0};
    bool finished = false;
};

// Runs `work` in a forked child and answers the text it returns. A sanitizer's shadow
// memory makes an address-space limit meaningless (it reserves terabytes), so the child
// resets its high-water mark of resident memory and reports how far it rose; without the
// sanitizer the child also runs under an address-space limit of what it had plus the cap,
// so an unbounded read fails outright.
ChildReport inChild(const std::function<std::string()>& work, const MemoryGroup* group = nullptr,
                    std::chrono::seconds wait = 60s) {
    int channel[2];
    if (::pipe(channel) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (group != nullptr && !group->enter()) {
            ::_exit(3);
        }
        std::string text;
        std::uint64_t growth = 0;
        {
            std::ofstream("/proc/self/clear_refs") << "5";
            const std::uint64_t before = statusKilobytes("VmRSS");
#ifndef RECEIPT_BOUND_TESTS_UNDER_ASAN
            const rlim_t cap = statusKilobytes("VmSize") * 1024 + memoryCap;
            const rlimit limit{cap, cap};
            ::setrlimit(RLIMIT_AS, &limit);
#endif
            try {
                text = work();
            } catch (const QuorvaneError& error) {
                text = "refused " + error.errorDescription();
            } catch (const std::exception& error) {
                text = std::string("failed ") + error.what();
            }
            const std::uint64_t peak = statusKilobytes("VmHWM");
            growth = peak > before ? (peak - before) * 1024 : 0;
        }
        const std::string message = std::to_string(growth) + "\n" + text;
        std::size_t done = 0;
        while (done < message.size()) {
            const ssize_t n = ::write(channel[1], message.data() + done, message.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    ChildReport report;
    std::string received;
    char buffer[4096];
    for (;;) {
        const auto left = wait - (std::chrono::steady_clock::now() - started);
        pollfd waiting{channel[0], POLLIN, 0};
        const int ready = ::poll(
            &waiting, 1,
            static_cast<int>(std::max<std::int64_t>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count())));
        if (ready <= 0) {
            ::kill(child, SIGKILL);
            break;
        }
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n <= 0) {
            report.finished = true;
            break;
        }
        received.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    report.took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    report.finished = report.finished && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const auto newline = received.find('\n');
    if (newline != std::string::npos) {
        report.peakGrowthBytes = std::stoull(received.substr(0, newline));
        report.text = received.substr(newline + 1);
    }
    return report;
}

// Complete receipt lines of finished actions, as a log of an earlier build holds them.
std::string goodLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += receiptOf(AuditDecision::executed, UUID::random()).encodedLine() + "\n";
    }
    return text;
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// `prefix`, then zeros up to `size` bytes that take no room on disk, the last byte a line
// feed when asked.
void writeSparse(const std::filesystem::path& path, const std::string& prefix, std::uint64_t size,
                 bool finalLineFeed) {
    writeFile(path, prefix);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    if (finalLineFeed) {
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "\n", 1, static_cast<off_t>(size - 1)), 1);
        ::close(fd);
    }
}

std::string prefixOf(const std::filesystem::path& path, std::size_t length) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(length, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(length));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::uint64_t sizeOrZero(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)
               ? static_cast<std::uint64_t>(info.st_size)
               : 0;
}

// The preparation as the service runs it, the listing as the window reads it, and one
// more receipt as the next action records it.
std::string recoverListAndAppend(const std::filesystem::path& directory) {
    ReceiptStore service(directory);
    const ReceiptRecovery recovery = service.recover();
    ReceiptStore window(directory, {}, /*recoversDanglingInvocations=*/false);
    const auto listed = window.invocations();
    service.append(receiptOf(AuditDecision::executed, UUID::random()));
    std::ostringstream out;
    out << "records=" << recovery.records << " quarantined=" << recovery.quarantinedTailBytes
        << " malformed=" << recovery.malformedLines << " listed=" << listed.size();
    return out.str();
}

std::string recovered(std::int64_t records, std::uint64_t quarantined, std::int64_t malformed) {
    std::ostringstream out;
    out << "records=" << records << " quarantined=" << quarantined << " malformed=" << malformed
        << " listed=" << records;
    return out.str();
}

struct BoundCase {
    std::string name;
    // Lays the log out; answers the good receipts' lines it holds at its start.
    std::function<std::string(const std::filesystem::path& directory)> plant;
    // What recovery answers: a recovered line, or words the refusal holds.
    std::string expected;
    std::vector<std::string> refusalWords;
};

TEST(ReceiptLogBound, EachLogIsRecoveredOrRefusedWithinSecondsAndTheBoundKeepingEveryGoodReceipt) {
    const std::string three = goodLines(3);
    const std::string torn = receiptOf(AuditDecision::executed, UUID::random()).encodedLine();
    const std::vector<std::string> overBound = {"\"receipts.jsonl\"", "holds",
                                                "more than the 268435456",
                                                "Move it out of its folder"};
    auto sparse = [&](std::string prefix, std::uint64_t size, bool lineFeed) {
        return [=](const std::filesystem::path& directory) {
            writeSparse(directory / "receipts.jsonl", prefix, size, lineFeed);
            return prefix;
        };
    };
    const std::vector<BoundCase> cases = {
        {"64 MiB of zeros, no line feed", sparse("", 64 * MiB, false),
         recovered(0, 64 * MiB, 0), {}},
        {"64 MiB of zeros ending in a line feed", sparse("", 64 * MiB, true),
         recovered(0, 0, 1), {}},
        {"good receipts, then zeros to 64 MiB, no line feed", sparse(three, 64 * MiB, false),
         recovered(3, 64 * MiB - three.size(), 0), {}},
        {"1 GiB of zeros, no line feed", sparse("", GiB, false), "", overBound},
        {"1 GiB of zeros ending in a line feed", sparse("", GiB, true), "", overBound},
        {"good receipts, then zeros to 1 GiB", sparse(three, GiB, false), "", overBound},
        {"4 GiB of zeros, no line feed", sparse("", 4 * GiB, false), "", overBound},
        {"4 GiB of zeros ending in a line feed", sparse(three, 4 * GiB, true), "", overBound},
        {"a torn tail after good receipts",
         [&](const std::filesystem::path& directory) {
             writeFile(directory / "receipts.jsonl", three + torn.substr(0, 90));
             return three;
         },
         recovered(3, 90, 0), {}},
        {"a named pipe",
         [](const std::filesystem::path& directory) {
             EXPECT_EQ(::mkfifo((directory / "receipts.jsonl").c_str(), 0600), 0);
             return std::string();
         },
         "", {"\"receipts.jsonl\" is a named pipe", "move it out of its folder"}},
        {"a directory",
         [](const std::filesystem::path& directory) {
             std::filesystem::create_directory(directory / "receipts.jsonl");
             return std::string();
         },
         "", {"\"receipts.jsonl\" is a directory"}},
        {"a link to a log elsewhere",
         [&](const std::filesystem::path& directory) {
             writeFile(directory / "elsewhere.jsonl", three);
             std::filesystem::create_symlink(directory / "elsewhere.jsonl",
                                             directory / "receipts.jsonl");
             return std::string();
         },
         "", {"\"receipts.jsonl\" is a symbolic link"}},
        {"a socket",
         [](const std::filesystem::path& directory) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string path = (directory / "receipts.jsonl").string();
             path.copy(address.sun_path, sizeof address.sun_path - 1);
             EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
             return std::string();
         },
         "", {"\"receipts.jsonl\" is a socket"}},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory temporary;
        const std::filesystem::path log = temporary / "receipts.jsonl";
        const std::string good = c.plant(temporary.path());
        const std::uint64_t sizeBefore = sizeOrZero(log);

        const ChildReport report = inChild([&] { return recoverListAndAppend(temporary.path()); });
        std::cout << "[          ] " << c.name << ": " << report.took.count() << " ms, peak +"
                  << report.peakGrowthBytes / 1024 << " KiB" << std::endl;
        ASSERT_TRUE(report.finished) << report.text;
        EXPECT_LT(report.took, 5s);
        EXPECT_LT(report.peakGrowthBytes, memoryCap);
        EXPECT_LE(sizeOrZero(temporary / "receipts.quarantine.jsonl"), quarantineCap);

        if (c.refusalWords.empty()) {
            // Recovered: the good receipts lead the log, the appended one follows them.
            EXPECT_EQ(report.text, c.expected);
            EXPECT_EQ(prefixOf(log, good.size()), good);
            EXPECT_GT(sizeOrZero(log), good.size());
            continue;
        }
        EXPECT_EQ(report.text.rfind("refused ", 0), 0u) << report.text;
        for (const std::string& words : c.refusalWords) {
            EXPECT_NE(report.text.find(words), std::string::npos) << report.text;
        }
        if (sizeBefore > 0) {
            // Refused before a byte was read or written: the log is as it was.
            EXPECT_NE(report.text.find(std::to_string(sizeBefore)), std::string::npos)
                << report.text;
            EXPECT_EQ(sizeOrZero(log), sizeBefore);
            EXPECT_EQ(prefixOf(log, good.size()), good);
        }
        EXPECT_FALSE(std::filesystem::exists(temporary / "receipts.quarantine.jsonl"));
    }
}

TEST(ReceiptLogBound, ALongTailKeepsAnExcerptAndARepairInterruptedBeforeTheCutWritesItOnce) {
    TemporaryDirectory temporary;
    const std::filesystem::path log = temporary / "receipts.jsonl";
    const std::string three = goodLines(3);
    const std::uint64_t size = 16 * MiB;
    writeSparse(log, three, size, false);
    EXPECT_EQ(ReceiptStore(temporary.path()).recover().quarantinedTailBytes,
              static_cast<std::int64_t>(size - three.size()));
    EXPECT_EQ(fileText(log), three);
    const std::string quarantined = fileText(temporary / "receipts.quarantine.jsonl");
    auto line = nlohmann::json::parse(quarantined);
    EXPECT_EQ(line["reason"], "truncated_tail");
    EXPECT_EQ(line["byteCount"], 64 * 1024);
    EXPECT_EQ(line["removedByteCount"], size - three.size());
    EXPECT_EQ(platform::crypto::base64Decode(line["base64"].get<std::string>())->size(),
              64u * 1024u);

    // As a service killed between the quarantine and the cut leaves it: the tail is in
    // the log still, its line already in the quarantine file.
    writeSparse(log, three, size, false);
    EXPECT_EQ(ReceiptStore(temporary.path()).recover().quarantinedTailBytes,
              static_cast<std::int64_t>(size - three.size()));
    EXPECT_EQ(fileText(log), three);
    EXPECT_EQ(fileText(temporary / "receipts.quarantine.jsonl"), quarantined);

    // A tail of its own after that is written in its turn.
    writeFile(log, three + "{\"at\":");
    EXPECT_EQ(ReceiptStore(temporary.path()).recover().quarantinedTailBytes, 6);
    EXPECT_EQ(testing::linesOf(temporary / "receipts.quarantine.jsonl").size(), 2u);
}

TEST(ReceiptLogBound, AnAppendNeverTakesTheLogPastItsBound) {
    TemporaryDirectory temporary;
    const std::filesystem::path log = temporary / "receipts.jsonl";
    ReceiptStore store(temporary.path());
    store.recover();
    // A log that grew to its bound while the store ran, ending in a complete line.
    writeSparse(log, goodLines(2), ReceiptLogScanner::largestLogBytes, true);
    const auto refusal = testing::optionalErrorOf(
        [&] { store.append(receiptOf(AuditDecision::executed, UUID::random())); });
    ASSERT_TRUE(refusal.has_value());
    // Told as full, with the size the file has rather than what it would have had.
    EXPECT_NE(refusal->errorDescription().find(
                  "\"receipts.jsonl\" is full: it holds " +
                  std::to_string(ReceiptLogScanner::largestLogBytes) + " of the "),
              std::string::npos)
        << refusal->errorDescription();
    EXPECT_EQ(sizeOrZero(log), ReceiptLogScanner::largestLogBytes);
}


// --- Logs that fill the bound with receipts ----------------------------------------------

// The limit the service runs under in the owner's memory cgroup.
constexpr std::uint64_t serviceMemoryLimit = 512 * MiB;
// What recovery, a listing and an append may add to a process's memory, whatever the log.
constexpr std::uint64_t receiptMemoryFigure = 64 * MiB;

// What a start and the window's listing cost is judged against what the same work costs this
// machine at the time, in processor time (which a busy machine, or one held to a share of its
// cores, leaves as it is, where it stretches the wall time many times over): a cost within
// this many times what the same work costs on the log it is measured against. How fast the
// program reads a log is the benchmarks' (bench/ReceiptScanBench.cpp).
constexpr double costRoom = 3.0;

// The cost of the work a child reported as `key`, in milliseconds of processor time.
double costOf(const std::map<std::string, std::string>& found, const std::string& key) {
    const auto value = found.find(key);
    return value == found.end() ? 0 : std::stod(value->second);
}

// Whether the log's first `length` bytes are those of `original`.
bool beginsWith(const std::filesystem::path& log, const std::filesystem::path& original,
                std::uint64_t length) {
    std::ifstream a(log, std::ios::binary);
    std::ifstream b(original, std::ios::binary);
    std::string left(4 * MiB, '\0');
    std::string right(4 * MiB, '\0');
    while (length > 0) {
        const auto wanted =
            static_cast<std::streamsize>(std::min<std::uint64_t>(left.size(), length));
        a.read(left.data(), wanted);
        b.read(right.data(), wanted);
        if (a.gcount() != wanted || b.gcount() != wanted ||
            std::memcmp(left.data(), right.data(), static_cast<std::size_t>(wanted)) != 0) {
            return false;
        }
        length -= static_cast<std::uint64_t>(wanted);
    }
    return true;
}

std::string wordsOf(const std::function<void()>& step) {
    try {
        step();
        return "ok";
    } catch (const QuorvaneError& error) {
        return error.errorDescription().find(" is full: it holds ") != std::string::npos
                   ? "full"
                   : "refused " + error.errorDescription();
    }
}

long long millisecondsSince(std::chrono::steady_clock::time_point started) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 started)
        .count();
}

// The processor time this process spent since it had spent `started` seconds of it, in
// milliseconds: what the reading cost, which another process on the same cores, or a
// machine held to a share of its time, leaves as it is.
long long processorMillisecondsSince(double started) {
    return static_cast<long long>((testing::processorSeconds() - started) * 1000);
}

// The service's start as its broker makes it: the recovery, and the audit rows it writes
// to the owner's document.
std::string recoveredByTheBroker(const std::filesystem::path& directory,
                                 brokertest::BrokerWorld& world) {
    QuorvaneBroker::Collaborators parts;
    auto metadata = std::make_shared<MetadataStore>(directory);
    parts.metadata = metadata;
    parts.vault = world.vault;
    parts.executor = world.executor;
    parts.receipts = std::make_shared<ReceiptStore>(directory);
    parts.audit = std::make_shared<MetadataAuditStore>(metadata);
    QuorvaneBroker broker(std::move(parts));
    const auto started = std::chrono::steady_clock::now();
    const double used = testing::processorSeconds();
    const ReceiptRecovery recovery = broker.recoverDurableReceipts();
    std::ostringstream out;
    out << "records=" << recovery.records << " malformed=" << recovery.malformedLines
        << " closed=" << recovery.pendingClosedAsUnknown.size()
        << " left=" << recovery.pendingLeftOpen << " firstAnswerMs=" << millisecondsSince(started)
        << " firstAnswerProcessorMs=" << processorMillisecondsSince(used);
    return out.str();
}

// The service's start as its store makes it, the window's first Activity read, and the
// next action's check and outcome.
std::string recoveredListedAndAppended(const std::filesystem::path& directory) {
    std::ostringstream out;
    auto started = std::chrono::steady_clock::now();
    double used = testing::processorSeconds();
    ReceiptStore service(directory);
    const ReceiptRecovery recovery = service.recover();
    out << "records=" << recovery.records << " malformed=" << recovery.malformedLines
        << " closed=" << recovery.pendingClosedAsUnknown.size()
        << " left=" << recovery.pendingLeftOpen << " firstAnswerMs=" << millisecondsSince(started)
        << " firstAnswerProcessorMs=" << processorMillisecondsSince(used);
    started = std::chrono::steady_clock::now();
    used = testing::processorSeconds();
    ReceiptStore window(directory, {}, /*recoversDanglingInvocations=*/false);
    const auto listed = window.invocations();
    out << " listingMs=" << millisecondsSince(started)
        << " listingProcessorMs=" << processorMillisecondsSince(used) << " listed=" << listed.size();
    out << " room=" << wordsOf([&] { service.requireRoomForAnAction(); });
    out << " append=" << wordsOf([&] {
        service.append(receiptOf(AuditDecision::executed, UUID::random()));
    });
    return out.str();
}

// The `name=value` fields of a child's report.
std::map<std::string, std::string> fieldsOf(const std::string& text) {
    std::istringstream fields(text);
    std::map<std::string, std::string> found;
    for (std::string field; fields >> field;) {
        const auto equals = field.find('=');
        if (equals != std::string::npos) {
            found[field.substr(0, equals)] = field.substr(equals + 1);
        }
    }
    return found;
}

struct FullCase {
    std::string name;
    // Of the receipts of distinct actions, pending or each closed, as many as fill `size`.
    bool closed;
    std::uint64_t size;
    // Topped up to 50 bytes short of `size` by one more outcome.
    bool topUp;
    bool throughTheBroker;
    // What the start closes of the actions left open.
    std::int64_t closedAtStart;
    // Whether an action still finds room, and whether the append of an outcome does.
    std::string room;
    std::string append;
};

// Logs of well-formed receipts up to the log's bound, each met by a start of the service
// in a child under the service's memory limit (a memory cgroup of its own where the system
// lets root make one): the memory they add within its figure, no receipt lost, the log within
// its bound, and a full log told as full. A start reads the whole log once, so each mebibyte
// costs it what one cost the start on the smallest log, 16 MiB of pending receipts, which
// each walk of cases begins with; the window's Activity read takes only the log's end, so it
// costs what it cost on the smallest log whatever the log's length (a start takes some twenty
// times the listing's time of the largest log). Two walks of cases, each a test of its own:
// one such walk takes minutes on a slow machine.
void recoverEachLog(const std::vector<FullCase>& cases) {
    const std::uint64_t bound = ReceiptLogScanner::largestLogBytes;
    // The largest log of each kind the cases read, written once; each case takes its first
    // lines.
    TemporaryDirectory originals;
    const std::filesystem::path pending = originals / "pending.jsonl";
    const std::filesystem::path closed = originals / "closed.jsonl";
    const PlantedReceipts pendingLines = plantReceiptLog(pending, bound - 1024, false);
    const bool anyClosed =
        std::any_of(cases.begin(), cases.end(), [](const FullCase& c) { return c.closed; });
    const PlantedReceipts closedLines =
        anyClosed ? plantReceiptLog(closed, bound - 2 * MiB, true) : PlantedReceipts{};
    const std::uint64_t pendingLine = sizeOrZero(pending) / static_cast<std::uint64_t>(pendingLines.lines);
    const std::uint64_t closedPair =
        anyClosed ? 2 * sizeOrZero(closed) / static_cast<std::uint64_t>(closedLines.lines) : 0;
    // The vault and the provider of the service's broker, made before any child starts.
    brokertest::BrokerWorld world;
    // What the smallest log's start cost for each mebibyte, and its listing.
    double startPerMebibyte = 0;
    double listing = 0;
    ASSERT_FALSE(cases.empty());
    ASSERT_EQ(cases.front().size, 16 * MiB);
    for (const FullCase& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory temporary;
        const std::filesystem::path log = temporary / "receipts.jsonl";
        const std::filesystem::path& original = c.closed ? closed : pending;
        const std::uint64_t unit = c.closed ? closedPair : pendingLine;
        const std::uint64_t whole = std::min(c.size, sizeOrZero(original)) / unit * unit;
        std::filesystem::copy_file(original, log);
        ASSERT_EQ(::truncate(log.c_str(), static_cast<off_t>(whole)), 0);
        std::int64_t lines = static_cast<std::int64_t>(whole / unit) * (c.closed ? 2 : 1);
        const std::int64_t open = c.closed ? 0 : lines;
        if (c.topUp) {
            testing::topUpReceiptLog(log, c.size);
            ++lines;
        }
        const std::uint64_t sizeBefore = sizeOrZero(log);
        MemoryGroup group(serviceMemoryLimit);

        const ChildReport report = inChild(
            [&] {
                return c.throughTheBroker ? recoveredByTheBroker(temporary.path(), world)
                                          : recoveredListedAndAppended(temporary.path());
            },
            group.available() ? &group : nullptr, 180s);
        std::cout << "[          ] " << c.name << " (" << lines << " lines): " << report.took.count()
                  << " ms, peak +" << report.peakGrowthBytes / 1024 << " KiB"
                  << (group.available() ? ", the memory group's peak " +
                                              std::to_string(group.peakBytes() / MiB) + " MiB of " +
                                              std::to_string(serviceMemoryLimit / MiB)
                                        : std::string(", no memory group here"))
                  << ": " << report.text << std::endl;
        ASSERT_TRUE(report.finished) << report.text;
        if (group.available()) {
            EXPECT_EQ(group.killedForMemory(), 0u);
        }
        EXPECT_LT(report.peakGrowthBytes, receiptMemoryFigure);
        std::map<std::string, std::string> found = fieldsOf(report.text);
        EXPECT_EQ(found["records"], std::to_string(lines));
        EXPECT_EQ(found["malformed"], "0");
        EXPECT_EQ(found["closed"], std::to_string(c.closedAtStart));
        EXPECT_EQ(found["left"], std::to_string(open - c.closedAtStart));
        const double mebibytes = static_cast<double>(sizeBefore) / MiB;
        const double perMebibyte = costOf(found, "firstAnswerProcessorMs") / mebibytes;
        if (&c == &cases.front()) {
            startPerMebibyte = perMebibyte;
            listing = costOf(found, "listingProcessorMs");
            ASSERT_GT(startPerMebibyte, 0) << report.text;
            ASSERT_GT(listing, 0) << report.text;
        }
        EXPECT_LT(perMebibyte, costRoom * startPerMebibyte) << report.text;
        if (c.throughTheBroker) {
            // One row for each action closed, and one that says how many are left, in one
            // save of the owner's document.
            const auto audit = MetadataStore(temporary.path()).load().audit;
            ASSERT_EQ(audit.size(), 101u);
            EXPECT_EQ(audit.front().decision, AuditDecision::resultUnknown);
            EXPECT_EQ(audit.back().operation, "receipts.recover");
            EXPECT_EQ(audit.back().result,
                      "The receipt log holds " + std::to_string(open - 100) +
                          " more pending actions that Quorvane did not close at this start: it "
                          "closes up to 100 at each start, the newest first, once the process "
                          "that ran them has ended. Their results are unknown; do not retry "
                          "them automatically.");
        } else {
            EXPECT_LT(costOf(found, "listingProcessorMs"), costRoom * listing) << report.text;
            EXPECT_EQ(found["room"], c.room) << report.text;
            EXPECT_EQ(found["append"], c.append) << report.text;
        }

        // No receipt lost, the log within its bound, and grown only by what the start and
        // the append wrote.
        const std::uint64_t sizeAfter = sizeOrZero(log);
        EXPECT_LE(sizeAfter, bound);
        EXPECT_LE(sizeAfter, std::max(sizeBefore, bound - ReceiptStore::terminalReserveBytes) + 1024);
        EXPECT_TRUE(beginsWith(log, original, whole));
        EXPECT_FALSE(std::filesystem::exists(temporary / "receipts.quarantine.jsonl"));
    }
}

const FullCase smallestLog = {"16 MiB of pending receipts", false, 16 * MiB, false, false, 100,
                              "ok", "ok"};

TEST(ReceiptLogBound, LogsOfPendingReceiptsUpToTheBoundAreRecoveredAndListedInBoundedMemoryAndTime) {
    const std::uint64_t bound = ReceiptLogScanner::largestLogBytes;
    recoverEachLog({
        smallestLog,
        {"128 MiB of pending receipts", false, 128 * MiB, false, false, 100, "ok", "ok"},
        {"128 MiB of pending receipts, met by the service's broker", false, 128 * MiB, false,
         true, 100, "", ""},
        {"256 MiB of pending receipts", false, bound - 2 * MiB, false, false, 100, "ok", "ok"},
    });
}

TEST(ReceiptLogBound, AFullLogAndOneOfClosedReceiptsAreRecoveredAndListedInBoundedMemoryAndTime) {
    const std::uint64_t bound = ReceiptLogScanner::largestLogBytes;
    recoverEachLog({
        smallestLog,
        // Within a line of the bound: no room to close anything, nor for the next action.
        {"a full log", false, bound, true, false, 0, "full", "full"},
        {"256 MiB of closed receipts", true, bound - 2 * MiB, false, false, 0, "ok", "ok"},
    });
}

// --- Lines that only the whole JSON reader decides ---------------------------------------

// 64 MiB of each shape of line a reader finds slowest (Support/PlantedReceiptLog.hpp), a
// pending receipt of an action of its own after every tenth, each met by a start of the
// service in a child under the service's memory limit: every receipt is read (the padded ones
// too) and the lines that are none counted, the actions left open are closed or left as at
// any start, and the window's listing and the next action's outcome go on. The start costs
// about what a start on 64 MiB of ordinary receipts costs (what it reads whole is budgeted),
// and the listing no more than that start: within `costRoom` times it, where reading every
// such line whole cost five to eight times it.
TEST(ReceiptLogBound, SixtyFourMebibytesOfEachSlowLineCostAStartItsBudgetAndNoReceipt) {
    using testing::SlowLines;
    // This machine's speed at a start on as many bytes of ordinary receipts, measured as the
    // starts below are.
    double ordinary = 0;
    {
        TemporaryDirectory temporary;
        plantReceiptLog(temporary / "receipts.jsonl", 64 * MiB, false);
        MemoryGroup group(serviceMemoryLimit);
        const ChildReport report =
            inChild([&] { return recoveredListedAndAppended(temporary.path()); },
                    group.available() ? &group : nullptr, 180s);
        std::cout << "[          ] 64 MiB of ordinary receipts: " << report.took.count()
                  << " ms: " << report.text << std::endl;
        ASSERT_TRUE(report.finished) << report.text;
        ordinary = costOf(fieldsOf(report.text), "firstAnswerProcessorMs");
        ASSERT_GT(ordinary, 0) << report.text;
    }
    for (const SlowLines shape : {SlowLines::negativeZeros, SlowLines::deepNesting,
                                  SlowLines::longEscapes, SlowLines::megabyteLines,
                                  SlowLines::megabyteReceipts}) {
        SCOPED_TRACE(testing::nameOf(shape));
        TemporaryDirectory temporary;
        const testing::PlantedSlowLines planted =
            testing::plantSlowLines(temporary / "receipts.jsonl", shape, 64 * MiB, 10);
        const bool padded = shape == SlowLines::megabyteReceipts;
        const std::int64_t receipts = planted.receipts + (padded ? planted.slow : 0);
        MemoryGroup group(serviceMemoryLimit);
        const ChildReport report =
            inChild([&] { return recoveredListedAndAppended(temporary.path()); },
                    group.available() ? &group : nullptr, 180s);
        std::cout << "[          ] " << testing::nameOf(shape) << " (" << planted.slow
                  << " lines, " << receipts << " receipts): " << report.took.count()
                  << " ms, peak +" << report.peakGrowthBytes / 1024 << " KiB: " << report.text
                  << std::endl;
        ASSERT_TRUE(report.finished) << report.text;
        if (group.available()) {
            EXPECT_EQ(group.killedForMemory(), 0u);
        }
#ifndef RECEIPT_BOUND_TESTS_UNDER_ASAN
        // The sanitizer keeps what is freed aside for a while, so only here is the peak what
        // the reading holds.
        EXPECT_LT(report.peakGrowthBytes, receiptMemoryFigure);
#endif
        std::map<std::string, std::string> found = fieldsOf(report.text);
        EXPECT_EQ(found["records"], std::to_string(receipts));
        EXPECT_EQ(found["malformed"], std::to_string(padded ? 0 : planted.slow));
        EXPECT_EQ(found["closed"], std::to_string(std::min<std::int64_t>(100, receipts)));
        EXPECT_EQ(found["left"], std::to_string(std::max<std::int64_t>(0, receipts - 100)));
        EXPECT_LT(costOf(found, "firstAnswerProcessorMs"), costRoom * ordinary) << report.text;
        EXPECT_LT(costOf(found, "listingProcessorMs"), costRoom * ordinary) << report.text;
        EXPECT_EQ(found["room"], "ok");
        EXPECT_EQ(found["append"], "ok");
    }
}

}  // namespace receipt_log_bound_tests
}  // namespace quorvane
