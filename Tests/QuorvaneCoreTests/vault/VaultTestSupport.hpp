#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane::vaulttest {

using Kind = QuorvaneError::Kind;

// A fixed moment at whole seconds, so documents compare equal after a save.
inline Date at(int seconds = 0) {
    return Date{} + std::chrono::hours(24 * 365 * 56) + std::chrono::seconds(seconds);
}

// Identifiers that read well in failures: id(1) is 00000000-0000-4000-8000-000000000001.
inline UUID id(int n) {
    UUID::ByteArray bytes{};
    bytes[6] = 0x40;
    bytes[8] = 0x80;
    bytes[12] = static_cast<std::uint8_t>((n >> 24) & 0xFF);
    bytes[13] = static_cast<std::uint8_t>((n >> 16) & 0xFF);
    bytes[14] = static_cast<std::uint8_t>((n >> 8) & 0xFF);
    bytes[15] = static_cast<std::uint8_t>(n & 0xFF);
    return UUID(bytes);
}

inline Vault vault(const UUID& vaultID, std::string name, bool archived = false,
                   const VaultKind& kind = VaultKind::local()) {
    return Vault(vaultID, std::move(name), kind, at(),
                 archived ? std::optional<Date>(at(60)) : std::nullopt);
}

inline Folder folder(const UUID& folderID, const UUID& vaultID, std::optional<UUID> parentID,
                     std::string name, std::int64_t sortOrder = 0) {
    return Folder(folderID, vaultID, parentID, std::move(name), sortOrder);
}

inline VaultItem item(const UUID& itemID, const UUID& vaultID,
                      std::optional<UUID> folderID = std::nullopt) {
    return VaultItem(itemID, "Item", std::nullopt, "account-" + itemID.toString(), std::nullopt,
                     vaultID, folderID, "apiKey", std::nullopt, {}, at());
}

// An empty document value (no repair applied) for operations to work on.
inline QuorvaneMetadata document() {
    QuorvaneMetadata document;
    return document;
}

// Runs `body`, which must refuse with `kind` and exactly `message`, and checks that the
// document it worked on is exactly as it was.
template <typename Body>
void expectRefusal(const QuorvaneMetadata& document, Body&& body, Kind kind,
                   std::string_view message) {
    const QuorvaneMetadata before = document;
    try {
        body();
        ADD_FAILURE() << "expected the refusal \"" << message << "\"";
    } catch (const QuorvaneError& error) {
        EXPECT_EQ(error.kind(), kind) << message;
        EXPECT_EQ(error.errorDescription(), message);
    }
    EXPECT_TRUE(document == before) << "a refused operation changed the document: " << message;
}

}  // namespace quorvane::vaulttest
