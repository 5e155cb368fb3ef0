#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/agents/AgentOrigin.hpp"
#include "QuorvaneCore/secrets/SecretText.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

using UUID = platform::UUID;
using Date = platform::Date;

struct QuorvaneMetadata;

// ---------------------------------------------------------------------------
// Client credentials
// ---------------------------------------------------------------------------

// The bearer credential of a legacy enrolled client: "kqc1_" and the unpadded base64url
// form of 32 random bytes. Its text is handed to the owner once; the document keeps
// only its hash. The text lives only in a SecretText, so a credential is move-only and
// wiped when it goes. Every text form of a credential is redacted.
class ClientCredential {
  public:
    static constexpr std::string_view prefix = "kqc1_";
    static constexpr std::size_t secretByteCount = 32;
    static constexpr std::size_t encodedLength = 43;
    static constexpr std::size_t textLength = prefix.size() + encodedLength;
    static constexpr std::size_t maximumAcceptedBytes = 256;
    static constexpr std::string_view redactedDescription = "ClientCredential(redacted)";
    static constexpr std::string_view randomFailureMessage =
        "Quorvane could not obtain secure random bytes for a client credential.";

    // A new credential from the kernel's random source; the process stops if there is
    // none.
    static ClientCredential generate();
    // The credential a text spells, or absent when it is not exactly a well-formed one.
    // Nothing is trimmed or case-folded. The text is copied into secure memory; the
    // caller's own copy is the caller's to wipe.
    static std::optional<ClientCredential> from(std::string_view text);

    ClientCredential(const ClientCredential&) = delete;
    ClientCredential& operator=(const ClientCredential&) = delete;
    ClientCredential(ClientCredential&&) noexcept = default;
    ClientCredential& operator=(ClientCredential&&) noexcept = default;
    ~ClientCredential() = default;

    // A view into the secure buffer, valid while the credential lives and is not moved
    // from: for the immediate hash, comparison or write, never to keep.
    std::string_view text() const noexcept { return text_.view(); }
    // What an agent-side process presents to the broker: the text itself.
    std::string_view wireValue() const noexcept { return text_.view(); }
    // ClientEnrollment::hash of the text.
    std::string storedHash() const;

    std::string description() const { return std::string(redactedDescription); }
    std::string debugDescription() const { return std::string(redactedDescription); }

    // Compares every byte, whatever the first difference.
    friend bool operator==(const ClientCredential& a, const ClientCredential& b);
    friend std::ostream& operator<<(std::ostream& stream, const ClientCredential&) {
        return stream << redactedDescription;
    }

  private:
    explicit ClientCredential(SecretText text) : text_(std::move(text)) {}

    SecretText text_;
};

// ---------------------------------------------------------------------------
// Enrolled clients
// ---------------------------------------------------------------------------

enum class EnrolledClientStatus { active, revoked };
enum class EnrolledClientKind { legacyBearer, pairedInstance };

const std::string& rawValue(EnrolledClientStatus status) noexcept;
const std::string& rawValue(EnrolledClientKind kind) noexcept;

// Why a caller counts as unenrolled; the raw value is the case name.
enum class UnenrolledReason { notPresented, malformed, unknown, rotated, revoked };

const std::string& rawValue(UnenrolledReason reason) noexcept;
std::optional<UnenrolledReason> unenrolledReasonFromRawValue(std::string_view) noexcept;

// One enrolled agent client of the metadata document. Only a hash of its credential is
// stored; a paired instance's hash is of "pairing:" and its origin digest, which no
// presented credential can produce.
struct EnrolledClient {
    UUID id;
    std::string displayName;
    std::optional<std::string> installPathHint;
    std::optional<std::string> hostLabel;
    std::string credentialHash;
    Date createdAt;
    EnrolledClientStatus status = EnrolledClientStatus::active;
    std::optional<Date> revokedAt;
    std::optional<Date> rotatedAt;
    // Absent reads like a legacy bearer client.
    std::optional<EnrolledClientKind> kind;
    // Absent counts as 1.
    std::optional<std::int64_t> credentialGeneration;
    std::optional<AgentIdentificationStrength> identificationStrength;
    std::optional<std::string> pairingDigest;

    // Active status and no revocation date.
    bool isActive() const noexcept;
    // Only a paired instance may carry grants, whatever its status.
    bool isGrantEligible() const noexcept;
    std::int64_t generation() const noexcept;

    // One key per field; absent optionals are left out. Reading is strict: a missing
    // required key, a value of the wrong type or an unknown raw value throws
    // DecodingError.
    nlohmann::json toJSON() const;
    static EnrolledClient fromJSON(const nlohmann::json& object);

    friend bool operator==(const EnrolledClient&, const EnrolledClient&);
};

// Takes the client credential out of the environment of the MCP server process.
struct ClientCredentialTransport {
    ClientCredentialTransport() = delete;

    static constexpr std::string_view environmentKey = "QUORVANE_CLIENT_CREDENTIAL";

    // Exactly one of the two is present.
    struct Result {
        std::optional<ClientCredential> credential;
        std::optional<UnenrolledReason> reason;

        // The one line for standard error; it never holds the credential.
        std::string diagnostic() const;
    };

    // What the MCP server calls once, at its start: reads this one variable and nothing
    // else of the environment, copies its value into secure memory, overwrites the value's
    // bytes in the process's environment block and removes the variable. A value longer
    // than 256 bytes or not well formed is dropped (and wiped all the same) and reported
    // as malformed.
    static Result takeFromProcessEnvironment();
    // The same decision over a map the caller already holds; with `unset`, the process's
    // own variable is wiped and removed as above, whether or not it was set.
    static Result takeFromEnvironment(const std::map<std::string, std::string>& environment,
                                      bool unset);
};

// ---------------------------------------------------------------------------
// Client identity
// ---------------------------------------------------------------------------

// Who is asking. An enrolled identity has an id and a non-empty sanitized name and no
// reason; an unenrolled one has a reason and nothing else. Every constructor and the
// decoder keep that.
class ClientIdentity {
  public:
    enum class State { enrolled, unenrolled };

    static ClientIdentity unenrolled(UnenrolledReason reason);
    // Sanitizes the name; a name that sanitizes to nothing gives unenrolled(unknown).
    static ClientIdentity enrolled(
        const UUID& id, std::string_view name, std::optional<std::int64_t> generation,
        std::optional<AgentIdentificationStrength> identification = std::nullopt);

    State state() const noexcept { return state_; }
    const std::optional<UUID>& id() const noexcept { return id_; }
    const std::optional<std::string>& name() const noexcept { return name_; }
    const std::optional<UnenrolledReason>& reason() const noexcept { return reason_; }
    const std::optional<std::int64_t>& generation() const noexcept { return generation_; }
    const std::optional<AgentIdentificationStrength>& identification() const noexcept {
        return identification_;
    }

    bool isEnrolled() const noexcept;
    // The line naming the caller at the head of every approval sheet.
    std::string approvalLine() const;

    // "state" always, the other keys only when present.
    nlohmann::json toJSON() const;
    // Restores the invariants rather than trusting the sender; a malformed value throws
    // DecodingError.
    static ClientIdentity fromJSON(const nlohmann::json& object);

    friend bool operator==(const ClientIdentity&, const ClientIdentity&) = default;

    // Unenrolled because nothing was presented: who a new connection is at first.
    ClientIdentity() = default;

  private:
    State state_ = State::unenrolled;
    std::optional<UUID> id_;
    std::optional<std::string> name_;
    std::optional<UnenrolledReason> reason_ = UnenrolledReason::notPresented;
    std::optional<std::int64_t> generation_;
    std::optional<AgentIdentificationStrength> identification_;
};

const std::string& rawValue(ClientIdentity::State state) noexcept;

// ---------------------------------------------------------------------------
// Client enrollment
// ---------------------------------------------------------------------------

// The rules over the document's enrolled clients. Operations that change the document
// run inside one metadata update; when they throw, the document is as it was.
struct ClientEnrollment {
    ClientEnrollment() = delete;

    static constexpr std::size_t maximumDisplayNameLength = 64;
    static constexpr std::size_t maximumInstallPathHintLength = 512;
    // Active clients at most; revoked rows stay in the document but hold no slot.
    static constexpr std::size_t maximumEnrolledClients = 64;

    static constexpr std::string_view legacyBearerGrantSentence =
        "Auto-allow is paused for this client: its enrollment credential is one another process "
        "on this computer could replay, so no standing grant may rest on it. Every action asks "
        "until the client is paired.";

    static constexpr std::string_view enrolledNameMissingMessage =
        "An enrolled client needs a display name.";
    static constexpr std::string_view pairedNameMissingMessage = "A paired agent needs a name.";
    static constexpr std::string_view identificationWordsMessage =
        "A client's name cannot say how Quorvane identifies it; every approval says that itself, "
        "on a line of its own. Choose a name without \"paired\" or \"identified\".";
    static constexpr std::string_view limitReachedMessage =
        "This Quorvane install already has the maximum number of enrolled clients. Revoke one "
        "first.";
    static constexpr std::string_view alreadyPairedMessage =
        "This agent is already paired. Revoke it in the Quorvane app to pair it again.";
    static constexpr std::string_view clientMissingMessage =
        "That enrolled client no longer exists.";
    static constexpr std::string_view revokedRotationMessage =
        "A revoked client cannot be rotated. Enroll it again instead.";
    static constexpr std::string_view pairedRotationMessage =
        "A paired agent has no credential to rotate. Revoke it and pair it again instead.";

    // The answer of enroll and rotate: the stored row and the one copy of the credential
    // whose hash it holds.
    struct Issue {
        EnrolledClient client;
        ClientCredential credential;
    };

    // SHA-256 of the text's bytes as 64 lower-case hexadecimal digits.
    static std::string hash(std::string_view text);

    // Every character that draws nothing removed first (controls, format characters, the
    // other default-ignorable ones), then the broker's words for how a client is identified
    // ("paired", "identified", "identification", whatever their case and whatever look-alike
    // letters draw them) taken out with the brackets they leave empty, trimmed, at most 64
    // characters; absent when nothing is left. A name is the owner's label, and the
    // metadata document that holds it is anyone's to edit: it never reads as the
    // identification the prompts state, however its letters are drawn or split.
    static std::optional<std::string> sanitizedDisplayName(std::string_view name);
    // Whether sanitizedDisplayName keeps less of `name` than is left of it sanitized: more
    // than 64 characters were left, and the name is kept as its first 64.
    static bool displayNameIsCut(std::string_view name);
    // The name of an enrolled client as the prompts and the grant sheets show it: its
    // display name sanitized as above and then as distinctName shows a name among a
    // prompt's words, or "unnamed client" when nothing of it is left. Only what is shown.
    static constexpr std::string_view unnamedClient = "unnamed client";
    static std::string shownDisplayName(std::string_view displayName);
    // Whether a typed name carries those words; enrolment and pairing refuse such a name.
    static bool carriesIdentificationWords(std::string_view name);
    // The same with 512 characters; absent for an absent hint.
    static std::optional<std::string> sanitizedInstallPathHint(
        const std::optional<std::string>& hint);

    static Issue enroll(std::string_view displayName,
                        const std::optional<std::string>& installPathHint,
                        const std::optional<std::string>& hostLabel, Date now,
                        EnrolledClientKind kind, QuorvaneMetadata& document);
    static EnrolledClient enrollPaired(std::string_view displayName, const AgentOrigin& origin,
                                       Date now, QuorvaneMetadata& document);
    // Refuses a revoked client and a paired instance, which is known by its origin and
    // must never hold a bearer credential.
    static Issue rotate(const UUID& id, Date now, QuorvaneMetadata& document);
    static EnrolledClient revoke(const UUID& id, Date now, QuorvaneMetadata& document);

    // The identity a presented credential stands for. Paired instances are never matched
    // by a credential. Never fails.
    static ClientIdentity resolve(const std::optional<ClientCredential>& credential,
                                  const QuorvaneMetadata& document);
    static ClientIdentity resolve(const ClientCredential& credential,
                                  const QuorvaneMetadata& document);
    // The identity refreshed against the document: revoked, rotated and renamed clients
    // show at once. Never fails.
    static ClientIdentity current(const ClientIdentity& identity, const QuorvaneMetadata& document);

    // How many clients hold a slot under maximumEnrolledClients.
    static std::size_t activeClientCount(const QuorvaneMetadata& document);
};

}  // namespace quorvane

// Over every field, in declaration order, as equality compares them.
template <>
struct std::hash<quorvane::EnrolledClient> {
    std::size_t operator()(const quorvane::EnrolledClient& client) const noexcept;
};

template <>
struct std::hash<quorvane::ClientIdentity> {
    std::size_t operator()(const quorvane::ClientIdentity& identity) const noexcept;
};
