#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/ISODate.hpp"

namespace quorvane::testing {

// A receipt with the seven required fields and nothing else, made now (recovery
// judges an open action by its age too).
inline DurableReceipt receiptOf(AuditDecision decision, const UUID& correlation,
                                std::string operation = "github.rate_limit") {
    DurableReceipt receipt;
    receipt.eventID = UUID::random();
    receipt.correlationID = correlation;
    receipt.at = platform::SystemClock::shared().now();
    receipt.operation = std::move(operation);
    receipt.requestDigest = "digest-of-" + receipt.operation;
    receipt.decision = decision;
    receipt.result = "Result of " + platform::formatISO8601(receipt.at) + ".";
    return receipt;
}

// This process under a start time it never had: a pid whose process is gone and was
// handed on, as recovery sees it.
inline ReceiptWriter departedWriter() {
    auto self = ReceiptWriter::current().value();
    self.startTimeMicroseconds -= 3'600'000'000;
    return self;
}

inline std::string fileText(const std::filesystem::path& path) {
    return platform::toString(platform::files::readFile(path));
}

// The log's lines, without their line feeds; a last piece without one is included.
inline std::vector<std::string> linesOf(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    if (!platform::files::exists(path)) {
        return lines;
    }
    std::string text = fileText(path);
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

inline std::vector<DurableReceipt> receiptsOf(const std::filesystem::path& path) {
    std::vector<DurableReceipt> receipts;
    for (const auto& line : linesOf(path)) {
        if (auto receipt = DurableReceipt::decodeLine(line)) {
            receipts.push_back(std::move(*receipt));
        }
    }
    return receipts;
}

inline void appendText(const std::filesystem::path& path, const std::string& text) {
    auto directory = path.parent_path();
    platform::files::createDirectories(directory, 0700);
    platform::files::appendDurably(path, platform::asBytes(text));
}

inline mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

}  // namespace quorvane::testing
