#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/OwnerFacingError.hpp"
#include "QuorvaneCore/vault/VaultRecordEnvelope.hpp"
#include "QuorvaneCore/vaultstore/VaultCipherStore.hpp"
#include "QuorvaneCore/vaultsync/VaultStateFile.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

// --- Vault names ---------------------------------------------------------------------

// A vault's name refused. Its description is its owner sentence.
class VaultDisplayNameError : public OwnerFacingError {
  public:
    enum class Case { notTheVaultRecord, nameTooLong };

    static VaultDisplayNameError notTheVaultRecord(VaultRecordKind kind);
    static VaultDisplayNameError nameTooLong(std::int64_t characters, std::int64_t cap);

    Case errorCase() const noexcept { return case_; }
    // The kind offered, of notTheVaultRecord.
    VaultRecordKind kind() const noexcept { return kind_; }
    std::int64_t characters() const noexcept { return characters_; }
    std::int64_t cap() const noexcept { return cap_; }
    const std::string& errorDescription() const noexcept { return ownerSentence(); }

    friend bool operator==(const VaultDisplayNameError& a,
                           const VaultDisplayNameError& b) noexcept {
        return a.case_ == b.case_ && a.kind_ == b.kind_ && a.characters_ == b.characters_ &&
               a.cap_ == b.cap_;
    }

  private:
    VaultDisplayNameError(Case errorCase, std::string sentence, VaultRecordKind kind,
                          std::int64_t characters, std::int64_t cap);

    Case case_;
    VaultRecordKind kind_;
    std::int64_t characters_;
    std::int64_t cap_;
};

// The vault name the owner last opened, already rendered. Made from the vault's own
// record, so the name always comes from that record's label.
struct VaultLastOpenedName {
    std::string rendered;

    // Throws VaultDisplayNameError::notTheVaultRecord for any other record.
    static VaultLastOpenedName fromOpenedVaultRecord(const VaultRecordSubject& subject,
                                                     std::string_view label);

    friend bool operator==(const VaultLastOpenedName&, const VaultLastOpenedName&) = default;
};

// A vault's name as it may stand inside a sentence.
struct VaultDisplayName {
    VaultDisplayName() = delete;

    static constexpr std::size_t maximumRenderedCharacters = 64;
    static constexpr std::string_view truncationMark = "\u2026";

    // Runs of white space, line breaks, control, format, private-use and surrogate
    // characters become one space, leading and trailing ones go, and a name longer than
    // 64 characters keeps its first 64 followed by the truncation mark.
    static std::string renderAsData(std::string_view name);
    // Throws nameTooLong when the name has more than 64 characters or renders ending in
    // the truncation mark (a name that ends in one itself, or one that rendering splits
    // into more characters).
    static void requireWritableName(std::string_view name);
    // Eight lower-case hexadecimal digits: the start of SHA-256 over the account subject
    // followed by the vault UUID in lower case.
    static std::string shortID(std::string_view accountSubject, const platform::UUID& vaultID);
    // The last-opened name when it is not empty, else "the vault " and the short
    // identifier.
    static std::string resolve(const std::optional<VaultLastOpenedName>& lastOpenedName,
                               const platform::UUID& vaultID, std::string_view accountSubject);
};

// --- Notices -------------------------------------------------------------------------

// The sentences about a relayed change this computer did not apply.
struct VaultRefusalNotice {
    VaultRefusalNotice() = delete;

    static constexpr std::string_view unnamedVaultSubject = "This vault";

    // Why a head is refused or held; coded as its case name.
    struct Reason {
        enum Value : std::uint8_t {
            boundOne,
            boundTwo,
            maximumSealedRecordBytes,
            namedAndNotServed,
            pagesIncomplete,
            pagesInProgress,
            vaultRecordOverItsCap
        };
        static constexpr std::size_t caseCount = 7;

        constexpr Reason() noexcept = default;
        constexpr Reason(Value value) noexcept : value_(value) {}
        constexpr operator Value() const noexcept { return value_; }

        const std::string& rawValue() const noexcept;
        // Exactly the case names, letter case included.
        static std::optional<Reason> from(std::string_view rawValue) noexcept;
        static const std::array<Reason, caseCount>& allCases() noexcept;

      private:
        Value value_ = boundOne;
    };

    static std::string cause(Reason reason);
    static std::string headRefused(std::string_view vaultDisplayName, Reason reason);
    static std::string headRefused(Reason reason);
    static std::string vaultRecordOverItsCap(std::string_view vaultDisplayName);
};

// JSON: the case name; anything else throws DecodingError.
void to_json(nlohmann::json& json, VaultRefusalNotice::Reason reason);
void from_json(const nlohmann::json& json, VaultRefusalNotice::Reason& reason);

// The sentences about a vault whose arriving records did not open.
struct VaultFoldFailureNotice {
    VaultFoldFailureNotice() = delete;

    static std::string text(std::string_view vaultDisplayName);
    static std::string recordsWaiting(std::int64_t count, bool hasOtherLiveRecords);
};

// --- Fold markers --------------------------------------------------------------------

// One arriving revision that did not open.
struct VaultFoldMarker {
    platform::UUID vaultID;
    std::string wireID;
    std::int64_t revision = 0;
    VaultRecordKind recordKind;

    // A vault or folder record that did not open blocks its whole vault; anything else
    // is a record waiting for a readable copy.
    bool blocksVault() const noexcept {
        return recordKind == VaultRecordKind::vault || recordKind == VaultRecordKind::folder;
    }

    friend bool operator==(const VaultFoldMarker&, const VaultFoldMarker&) = default;
};

// JSON: "vaultID" (upper-case UUID text), "wireID", "revision", "recordKind", all
// required; anything else throws DecodingError.
void to_json(nlohmann::json& json, const VaultFoldMarker& marker);
void from_json(const nlohmann::json& json, VaultFoldMarker& marker);

// The fold-failure markers: one JSON array per vault in the container's "foldFailures"
// directory (a VaultStateFile), sorted by wire identifier, at most one marker per record;
// a vault without markers has no file. A file that cannot be read, is damaged, does not
// decode, or holds a marker of another vault or of no well-formed wire identifier reads
// as no markers (its loss shows a notice less, it grants nothing), never as other
// markers; one that is there and does not decode is set aside before a change replaces
// it.
//
// Changes run one at a time on one store. The synchronous readers read the file afresh
// on the caller's thread without waiting for a change in progress, so a caller that must
// answer at once can consult them; a file is only ever replaced whole.
class VaultFoldFailureStore {
  public:
    static constexpr std::string_view createFileMessage = "Could not create a fold marker.";

    explicit VaultFoldFailureStore(BrokerContainer container);
    VaultFoldFailureStore(const VaultFoldFailureStore&) = delete;
    VaultFoldFailureStore& operator=(const VaultFoldFailureStore&) = delete;

    const BrokerContainer& container() const noexcept { return container_; }
    std::filesystem::path root() const;
    std::filesystem::path file(const platform::UUID& vaultID) const;

    // The vault's distinct markers; none when the file is missing, unreadable or does
    // not decode.
    std::vector<VaultFoldMarker> markers(const platform::UUID& vaultID);
    // Whether a marker of a vault or folder record blocks the vault.
    bool isFolded(const platform::UUID& vaultID);
    // The markers that do not block the vault.
    std::int64_t recordsWaitingForAReadableCopy(const platform::UUID& vaultID);
    // Replaces any marker of the same record; the file is not written again when the
    // record is marked so already.
    void record(const VaultFoldMarker& marker);
    void clear(const platform::UUID& vaultID, std::string_view wireID);

    std::vector<VaultFoldMarker> markersSynchronously(const platform::UUID& vaultID) const;
    bool isFoldedSynchronously(const platform::UUID& vaultID) const;

  private:
    struct Read {
        std::vector<VaultFoldMarker> markers;
        bool undecodable = false;
    };
    Read read(const platform::UUID& vaultID) const;
    void save(std::vector<VaultFoldMarker> markers, const platform::UUID& vaultID,
              bool setAsideFirst);

    BrokerContainer container_;
    vault_sync_detail::VaultStateFile file_;
    std::mutex mutex_;
};

// A record whose copy on this computer read as damaged when a fold met it: the arriving
// revision was taken in its place, promoted when it opened, else kept with its marker.
struct VaultDamagedCopy {
    VaultFoldMarker arriving;
    bool promoted = false;

    friend bool operator==(const VaultDamagedCopy&, const VaultDamagedCopy&) = default;
};

// What folding a vault's arriving records did.
struct VaultFoldOutcome {
    std::vector<std::string> promoted;
    std::vector<std::string> discarded;
    std::vector<std::string> retainedUnopenable;
    std::vector<VaultFoldMarker> blockingMarkers;
    std::vector<VaultFoldMarker> recordsWaiting;
    // Promoted records whose old fold marker could not be removed: they stay promoted
    // (promotion is the commit point) and the caller may clear the marker again.
    std::vector<std::string> markerClearsFailed;
    // The records whose own copy was damaged, in the order folded; each is also in
    // `promoted` or `retainedUnopenable`, never in `discarded`.
    std::vector<VaultDamagedCopy> damagedCopiesReplaced;

    bool failed() const noexcept { return !blockingMarkers.empty(); }

    friend bool operator==(const VaultFoldOutcome&, const VaultFoldOutcome&) = default;
};

}  // namespace quorvane
