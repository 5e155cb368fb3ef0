#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "QuorvaneCore/broker/DurableReceipt.hpp"
#include "QuorvanePlatform/Clock.hpp"

namespace quorvane::testing {

// Hex digits of `value`, `width` of them, in upper case as the log writes identifiers.
inline std::string upperHex(std::uint64_t value, int width) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text(static_cast<std::size_t>(width), '0');
    for (int at = width - 1; at >= 0 && value != 0; --at, value >>= 4) {
        text[static_cast<std::size_t>(at)] = digits[value & 15];
    }
    return text;
}

// Appends one outcome of an action of its own whose text takes the log to 50 bytes short of
// `size`, less than any receipt takes.
inline void topUpReceiptLog(const std::filesystem::path& log, std::uint64_t size) {
    DurableReceipt last;
    last.eventID = UUID::random();
    last.correlationID = UUID::random();
    last.at = platform::SystemClock::shared().now();
    last.operation = "github.rate_limit";
    last.requestDigest = std::string(64, 'a');
    last.decision = AuditDecision::executed;
    const std::uint64_t bare = last.encodedLine().size() + 1;
    const std::uint64_t written = std::filesystem::file_size(log);
    last.result = std::string(size - 50 - written - bare, 'x');
    std::ofstream(log, std::ios::binary | std::ios::app) << last.encodedLine() + "\n";
}

struct PlantedReceipts {
    std::int64_t lines = 0;
    // Actions without an outcome.
    std::int64_t open = 0;
};

// Writes receipts as an earlier build left them until the log holds as near `size` bytes as
// whole lines come: pending receipts of distinct actions, a day old and without a writer, or,
// when `closed`, each followed by its action's outcome. With `topUp`, one outcome of an
// action of its own ends the log 50 bytes short of `size`, less than any receipt takes.
inline PlantedReceipts plantReceiptLog(const std::filesystem::path& log, std::uint64_t size,
                                       bool closed, bool topUp = false) {
    DurableReceipt model;
    model.eventID = UUID::random();
    model.correlationID = UUID::random();
    model.operation = "github.rate_limit";
    model.decision = AuditDecision::pending;
    model.at = platform::SystemClock::shared().now() - std::chrono::hours(24);
    model.projectID = UUID::random();
    model.environmentID = UUID::random();
    model.bindingID = UUID::random();
    model.requestDigest = std::string(64, 'a');
    model.result = "Approved read operation pending.";
    const std::string pending = model.encodedLine() + "\n";
    model.decision = AuditDecision::executed;
    model.result = "Read the rate limit.";
    const std::string outcome = model.encodedLine() + "\n";
    const std::string correlation = "\"correlationID\":\"";
    const std::string event = "\"eventID\":\"";
    const std::string run = upperHex(static_cast<std::uint64_t>(::getpid()), 8);
    // Each line's two identifiers: the action's and its own, numbered.
    auto stamped = [&](const std::string& line, std::uint64_t action, std::uint64_t own) {
        std::string text = line;
        text.replace(text.find(correlation) + correlation.size(), 36,
                     run + "-0000-4000-8000-" + upperHex(action, 12));
        text.replace(text.find(event) + event.size(), 36, run + "-1111-4000-8000-" + upperHex(own, 12));
        return text;
    };
    std::ofstream out(log, std::ios::binary | std::ios::trunc);
    std::string piece;
    std::uint64_t written = 0;
    PlantedReceipts planted;
    const std::uint64_t until = topUp ? size - 1024 : size;
    for (std::uint64_t action = 0;; ++action) {
        const std::uint64_t needs = pending.size() + (closed ? outcome.size() : 0);
        if (written + needs > until) {
            break;
        }
        piece += stamped(pending, action, 2 * action);
        if (closed) {
            piece += stamped(outcome, action, 2 * action + 1);
        }
        written += needs;
        planted.lines += closed ? 2 : 1;
        planted.open += closed ? 0 : 1;
        if (piece.size() > (std::size_t{4} << 20)) {
            out << piece;
            piece.clear();
        }
    }
    out << piece;
    out.close();
    if (topUp) {
        topUpReceiptLog(log, size);
        ++planted.lines;
    }
    return planted;
}

// Lines a reader finds slowest, each within the line bound: small objects each holding a
// negative zero (which the quick reader reads otherwise, so hands to the whole one, which
// reads objects slowest), arrays nested as deep as the readers take and then deeper, strings
// of escapes ending in a lone surrogate, and lines of a megabyte of empty objects ending in a
// negative zero, none of them a receipt; and pending receipts padded to a megabyte with empty
// objects, which the quick reader takes.
enum class SlowLines { negativeZeros, deepNesting, longEscapes, megabyteLines, megabyteReceipts };

inline const char* nameOf(SlowLines shape) {
    switch (shape) {
        case SlowLines::negativeZeros:
            return "negative zeros";
        case SlowLines::deepNesting:
            return "deep nesting";
        case SlowLines::longEscapes:
            return "long escapes";
        case SlowLines::megabyteLines:
            return "1 MB lines";
        case SlowLines::megabyteReceipts:
            return "1 MB receipts";
    }
    return "";
}

// One line of `shape`, without its line feed. It begins as a receipt does; of the first four
// shapes it reads as JSON only where the shape lets it (a negative zero's does), never as a
// receipt (it has no decision).
inline std::string slowLine(SlowLines shape) {
    const std::string head =
        "{\"at\":\"2026-09-10T14:03:00Z\",\"correlationID\":\"" + std::string(36, 'A') +
        "\",\"eventID\":\"" + std::string(36, 'B') + "\",\"pad\":";
    std::string line = head;
    switch (shape) {
        case SlowLines::negativeZeros:
            line += "[";
            while (line.size() < 64 * 1024) {
                line += "{\"n\":-0},";
            }
            line += "-0]}";
            break;
        case SlowLines::deepNesting:
            line += "[";
            while (line.size() < 64 * 1024) {
                line += std::string(510, '[') + std::string(510, ']') + ",";
            }
            line += std::string(600, '[') + std::string(600, ']') + "]}";
            break;
        case SlowLines::longEscapes:
            line += "\"";
            while (line.size() < 64 * 1024) {
                line += "\\u00e9\\n\\u20ac";
            }
            line += "\\ud800\"}";
            break;
        case SlowLines::megabyteLines:
            line += "[";
            while (line.size() < (std::size_t{1} << 20) - 64) {
                line += "{},";
            }
            line += "-0]}";
            break;
        case SlowLines::megabyteReceipts: {
            DurableReceipt receipt;
            receipt.eventID = UUID::random();
            receipt.correlationID = UUID::random();
            receipt.at = platform::SystemClock::shared().now() - std::chrono::hours(24);
            receipt.operation = "github.rate_limit";
            receipt.requestDigest = std::string(64, 'a');
            receipt.decision = AuditDecision::pending;
            receipt.result = "Approved read operation pending.";
            line = receipt.encodedLine();
            line.pop_back();
            line += ",\"zpad\":[";
            while (line.size() < (std::size_t{1} << 20) - 64) {
                line += "{},";
            }
            line += "{}]}";
            break;
        }
    }
    return line;
}

// About `size` bytes of `shape`'s lines, with a pending receipt of an action of its own, a
// day old and without a writer, after every `every`th of them: answers how many of each.
struct PlantedSlowLines {
    std::int64_t slow = 0;
    std::int64_t receipts = 0;
};
inline PlantedSlowLines plantSlowLines(const std::filesystem::path& log, SlowLines shape,
                                       std::uint64_t size, int every = 1) {
    std::string slow = slowLine(shape) + "\n";
    // A padded receipt's action is its own.
    const std::string correlation = "\"correlationID\":\"";
    const auto action = slow.find(correlation);
    DurableReceipt model;
    model.eventID = UUID::random();
    model.operation = "github.rate_limit";
    model.decision = AuditDecision::pending;
    model.at = platform::SystemClock::shared().now() - std::chrono::hours(24);
    model.requestDigest = std::string(64, 'a');
    model.result = "Approved read operation pending.";
    std::ofstream out(log, std::ios::binary | std::ios::trunc);
    PlantedSlowLines planted;
    std::uint64_t written = 0;
    std::string piece;
    while (written + slow.size() <= size) {
        if (shape == SlowLines::megabyteReceipts) {
            slow.replace(action + correlation.size(), 36, UUID::random().toString());
        }
        piece += slow;
        written += slow.size();
        if (++planted.slow % every == 0) {
            model.correlationID = UUID::random();
            const std::string receipt = model.encodedLine() + "\n";
            piece += receipt;
            written += receipt.size();
            ++planted.receipts;
        }
        if (piece.size() > (std::size_t{4} << 20)) {
            out << piece;
            piece.clear();
        }
    }
    out << piece;
    return planted;
}

}  // namespace quorvane::testing
