#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/OwnerFacingError.hpp"
#include "QuorvaneCore/vault/VaultRecordBudget.hpp"
#include "QuorvaneCore/vault/VaultRecordEnvelope.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

// A membership entry the format refuses. The description is a sentence for the owner;
// an unminted account is never shown. The owner sentence is the same, except that it
// leaves out the text malformedWireID quotes.
class MembershipError : public OwnerFacingError {
  public:
    enum class Case {
        unlistableKind,
        malformedWireID,
        entryTooLarge,
        unmintedAccount,
        malformedEncoding
    };

    static MembershipError unlistableKind(VaultRecordKind kind);
    static MembershipError malformedWireID(std::string text);
    static MembershipError entryTooLarge(std::int64_t bytes);
    static MembershipError unmintedAccount(std::string account);
    static MembershipError malformedEncoding(std::string message);

    Case errorCase() const noexcept { return case_; }
    // The kind of unlistableKind.
    VaultRecordKind kind() const noexcept { return kind_; }
    // The size of entryTooLarge.
    std::int64_t bytes() const noexcept { return bytes_; }
    // The identifier, account or message of the other cases.
    const std::string& text() const noexcept { return text_; }

    const std::string& errorDescription() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const MembershipError& a, const MembershipError& b) noexcept {
        return a.case_ == b.case_ && a.kind_ == b.kind_ && a.bytes_ == b.bytes_ &&
               a.text_ == b.text_;
    }

  private:
    MembershipError(Case errorCase, VaultRecordKind kind, std::int64_t bytes, std::string text);

    Case case_;
    VaultRecordKind kind_;
    std::int64_t bytes_;
    std::string text_;
    std::string description_;
};

// Which wire identifiers belong to a vault and which logical record each names. Carried
// inside the vault's own record; encoded as one compact JSON object with sorted keys,
// wire identifier to subject, without wrapper or version.
struct VaultMembership {
    using MembershipError = quorvane::MembershipError;
    using Entries = std::map<std::string, VaultRecordSubject, std::less<>>;

    // The longest record identifier an entry may carry: a minted account, the bar and
    // a version.
    static constexpr std::size_t recordIDFieldBytes = 73;
    static constexpr std::size_t maximumEntryBytes = 160;
    static constexpr std::size_t headerBytes = 2;
    static constexpr std::size_t maximumIndexEntriesPerPage = 96;
    static constexpr std::size_t maximumEncodedBytes = 8'083'362;
    static constexpr std::size_t maximumFixedFieldBytes = 16'384;
    static constexpr std::size_t maximumVaultRecordBytes = 8'099'746;
    static constexpr std::size_t sizeClassCap = 8'388'608;
    // Every kind but the deletion marker, in declaration order.
    static constexpr std::array<VaultRecordKind, 5> listedKinds{
        VaultRecordKind::vault, VaultRecordKind::folder, VaultRecordKind::item,
        VaultRecordKind::value, VaultRecordKind::blob};

    Entries entries;

    VaultMembership() = default;
    // Takes the entries as they are, without checks.
    explicit VaultMembership(Entries entries) : entries(std::move(entries)) {}

    std::size_t count() const noexcept { return entries.size(); }

    // Adds the subject under the wire identifier the identity key gives it.
    void add(const VaultRecordSubject& subject, const VaultSecret& identityKey);
    // Admits one entry, replacing any entry under the same identifier; a refusal leaves
    // the membership unchanged.
    void add(const VaultRecordSubject& subject, const std::string& wireID);

    // The encoded size of one entry inside a larger object: its one-entry encoding less
    // the braces, plus a separating comma.
    static std::size_t entryBytes(std::string_view wireID, const VaultRecordSubject& subject);

    platform::Bytes encode() const;
    // Every entry is admitted again, so a decoded membership obeys the same rules.
    static VaultMembership decode(platform::ByteView bytes);

    // Exactly 36 bytes of canonical UUID text, in either case.
    static bool isMintedAccount(std::string_view account) noexcept;

    friend bool operator==(const VaultMembership&, const VaultMembership&) = default;
};

static_assert(VaultMembership::maximumEncodedBytes ==
              VaultMembership::headerBytes +
                  static_cast<std::size_t>(VaultRecordBudget::maximumLiveRecordsPerVault) *
                      VaultMembership::maximumEntryBytes);
static_assert(VaultMembership::maximumVaultRecordBytes ==
              VaultMembership::maximumEncodedBytes + VaultMembership::maximumFixedFieldBytes);
static_assert(VaultMembership::sizeClassCap ==
              VaultRecordSizeClass(VaultRecordSizeClass::vault).largestBucket());
static_assert(VaultMembership::maximumVaultRecordBytes + 4 <= VaultMembership::sizeClassCap);

// Embedded form: {"entries": {...}}. Reading admits every entry and throws
// MembershipError like decode.
void to_json(nlohmann::json& json, const VaultMembership& membership);
void from_json(const nlohmann::json& json, VaultMembership& membership);

// The membership of one open vault plus the vault record itself: turns a wire
// identifier met in a head or relay page back into a subject. Rebuilt whenever the
// vault is opened and never written down.
struct VaultWireIndex {
    using Subjects = std::map<std::string, VaultRecordSubject, std::less<>>;

    Subjects subjects;

    VaultWireIndex() = default;
    explicit VaultWireIndex(Subjects subjects) : subjects(std::move(subjects)) {}

    std::size_t count() const noexcept { return subjects.size(); }

    static VaultWireIndex resolving(const VaultMembership& membership,
                                    const platform::UUID& vaultID, const VaultSecret& identityKey);
    // Sets the subject for the identifier, replacing any earlier one; no checks.
    void record(const VaultRecordSubject& subject, const std::string& wireID);
    std::optional<VaultRecordSubject> subject(std::string_view wireID) const;

    friend bool operator==(const VaultWireIndex&, const VaultWireIndex&) = default;
};

// {"subjects": {...}}, read without checks beyond the subjects' own.
void to_json(nlohmann::json& json, const VaultWireIndex& index);
void from_json(const nlohmann::json& json, VaultWireIndex& index);

}  // namespace quorvane
