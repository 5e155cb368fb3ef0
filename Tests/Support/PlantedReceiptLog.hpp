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

}  // namespace quorvane::testing
