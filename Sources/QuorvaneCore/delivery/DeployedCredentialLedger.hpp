#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/metadata/Models.hpp"

// The deployed-credential ledger: the document's value-free record of which credential
// version was delivered where, one row per environment and destination.
namespace quorvane {

// The advisory summary of some ledger rows at one moment. Live rows are the delivered
// and verify-failed ones.
struct DeliveryHealth {
    std::int64_t total = 0;
    std::int64_t delivered = 0;
    std::int64_t verifyFailed = 0;
    std::int64_t superseded = 0;
    std::int64_t revoked = 0;
    // Delivered rows that were never seen in a listing.
    std::int64_t neverVerified = 0;
    // Delivered rows last seen more than a day before.
    std::int64_t staleVerification = 0;
    // Live rows whose stated expiry lies within two weeks.
    std::int64_t expiringSoon = 0;
    // Live rows whose stated expiry has passed.
    std::int64_t expired = 0;
    // The latest verification among live rows.
    std::optional<Date> lastVerifiedAt;
    // The earliest verification, only when every live row has one.
    std::optional<Date> oldestVerifiedAt;
    std::vector<std::string> warnings;
    // Information for the owner, never a gate for an action.
    bool isAdvisory = true;

    std::int64_t live() const noexcept { return delivered + verifyFailed; }

    // Every count, the warnings and isAdvisory always; a date only when present. Reading
    // requires all but the dates and keeps isAdvisory as received.
    nlohmann::json toJSON() const;
    static DeliveryHealth fromJSON(const nlohmann::json& object);

    friend bool operator==(const DeliveryHealth&, const DeliveryHealth&) = default;
};

// Static rules over the document's `deployedCredentials`. Changes run inside the
// metadata store's update.
struct DeployedCredentialLedger {
    DeployedCredentialLedger() = delete;

    // A verification older than this is stale.
    static constexpr std::chrono::seconds verificationFreshness{86400};
    // A stated expiry this close counts as expiring soon.
    static constexpr std::chrono::seconds expiryWarningWindow{1209600};
    static constexpr std::size_t maximumRecordsPerEnvironment = 200;
    static constexpr std::size_t maximumRecords = 2000;

    // Why `record` refuses a row: the limits are full of rows that may not be forgotten.
    static constexpr std::string_view environmentFullRefusal =
        "This environment already records 200 deliveries that are still live or part of a "
        "rotation in progress, and Quorvane will not forget one of them to make room for "
        "another. Revoke the credentials this environment no longer uses, or finish its "
        "rotations, then deliver again.";
    static constexpr std::string_view ledgerFullRefusal =
        "The ledger already records 2000 deliveries that are still live, part of a rotation in "
        "progress or unreadable by this version of Quorvane, and Quorvane will not forget one "
        "of them to make room for another. Revoke the credentials that are no longer used, or "
        "finish the rotations in progress, then deliver again.";

    // --- Identity ---

    // The row id of a destination in an environment: the same in every process.
    static UUID rowID(const UUID& environmentID, const DeliveryDestination& destination);
    // 32 lower-case hexadecimal digits naming an item and its credential version, never
    // anything derived from the value.
    static std::string fingerprint(const UUID& vaultItemID,
                                   const std::optional<UUID>& credentialVersion);
    static std::string fingerprint(const VaultItem& item);
    static bool isCanonicalFingerprint(std::string_view text) noexcept;
    // A provider resource identifier trimmed of white space, or absent when it is empty,
    // longer than 128 bytes or holds a character outside A-Z a-z 0-9 . _ : / @ -.
    static std::optional<std::string> identifier(const std::optional<std::string>& text);
    // The same for a principal, which may also hold spaces, parentheses and apostrophes.
    static std::optional<std::string> principal(std::string_view text);

    // --- Orders ---

    // Environment id text, store, entry name, then target (none first).
    static bool displayOrder(const DeployedCredential& a, const DeployedCredential& b);
    // Newest delivery first, then the smaller id text.
    static bool recencyOrder(const DeployedCredential& a, const DeployedCredential& b);

    // --- Changes ---

    // Stores a row in place of any row with its id (an unreadable stored row of that id
    // included), then normalizes, and returns the readable row it replaced. Throws
    // QuorvaneError::policyDenied, changing nothing, when the row would add a row beyond a
    // limit that only rows which may not be forgotten fill.
    static std::optional<DeployedCredential> record(DeployedCredential row,
                                                    QuorvaneMetadata& document);
    // The sentence `record` would refuse a delivery to this destination with, or absent;
    // asked before anything is written to the provider.
    static std::optional<std::string> recordRefusal(const UUID& environmentID,
                                                    const DeliveryDestination& destination,
                                                    const QuorvaneMetadata& document);
    // A live row becomes delivered (seen, stamped `at`) or verify-failed.
    static void applyVerification(const UUID& rowID, bool present, Date at,
                                  QuorvaneMetadata& document);
    // A live row becomes superseded by the given rotation.
    static void markSuperseded(const UUID& rowID, const UUID& rotationID, Date at,
                               QuorvaneMetadata& document);
    // Every row of the item not yet revoked becomes revoked; returns how many changed.
    static std::size_t markRevoked(const UUID& sourceVaultItemID, Date at,
                                   QuorvaneMetadata& document);
    // Repairs, deduplicates, bounds and orders the ledger. The limits are met by
    // dropping superseded and revoked rows, oldest first; a live row, a row that a rotation
    // in progress works through and an unreadable stored row are never dropped for room.
    static void normalize(QuorvaneMetadata& document);

    // --- Reading ---

    // Rows of one environment, or of one source item, of every status in stored order.
    static std::vector<DeployedCredential> entriesInEnvironment(const QuorvaneMetadata& document,
                                                                const UUID& environmentID);
    static std::vector<DeployedCredential> entriesOfSourceItem(const QuorvaneMetadata& document,
                                                               const UUID& sourceVaultItemID);
    // Stored rows this build could not read and keeps unchanged.
    static std::size_t unreadableRowCount(const QuorvaneMetadata& document) noexcept;

    static DeliveryHealth health(const std::vector<DeployedCredential>& rows, Date at);
    static DeliveryHealth health(const QuorvaneMetadata& document, const UUID& environmentID,
                                 Date at);
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::DeployedCredential> {
    std::size_t operator()(const quorvane::DeployedCredential& row) const noexcept;
};

template <>
struct std::hash<quorvane::DeliveryHealth> {
    std::size_t operator()(const quorvane::DeliveryHealth& health) const noexcept;
};
