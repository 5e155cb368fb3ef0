#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/ReceiptRecovery.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/provisioning/ProvisioningCapability.hpp"
#include "QuorvaneCore/provisioning/ProvisioningOutcome.hpp"
#include "QuorvaneCore/secrets/SecretText.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"

// The records that exist only to carry a verb's argument or reply across the broker's
// boundary. Each is an immutable value written under the codec's conventions (BrokerWire);
// reading checks only what the field types demand, and ignores keys it does not know.
namespace quorvane {

// The top-level keys a request record may carry and must carry, for the service's strict
// reading of requests.
struct BrokerWireKeys {
    std::set<std::string> allowed;
    std::set<std::string> required;
};

// The approval callback's payload: the owner's approval details in their wire form.
class ApprovalWire {
  public:
    static constexpr std::string_view runtimeInjectionRefusal =
        "A runtime delivery's approval names the exact command, its variables and the request "
        "digest, and only the process that runs the command shows it: it cannot be sent to "
        "another process's approval prompt.";

    // The details as they cross, every field and disclosure with them. Details that carry
    // a runtime-injection block have no wire form: leaving the block out would show the
    // owner a prompt without the command it approves, so they throw
    // QuorvaneError::unsupported(runtimeInjectionRefusal) and nothing is sent.
    explicit ApprovalWire(const ApprovalDetails& details);

    // The details rebuilt: an absent client reads as unenrolled, not presented.
    ApprovalDetails details() const;

    // The six texts always; "client", "credentialEvidence" and the disclosure only when present.
    nlohmann::json toJSON() const;
    // The six texts are required. A document with more than one disclosure does not
    // read: the owner is shown one disclosure at a time, never a choice among several.
    static ApprovalWire fromJSON(const nlohmann::json& object);

    friend bool operator==(const ApprovalWire&, const ApprovalWire&) = default;

  private:
    ApprovalWire() = default;

    std::string project_;
    std::string environment_;
    std::string provider_;
    std::string connection_;
    std::string operation_;
    std::string reason_;
    std::optional<ClientIdentity> client_;
    std::optional<ApprovalCredential> credential_;
    ApprovalDetails::Disclosure disclosure_;
};

// The document a prompt's answer carries beside its no (an approval's false, a passphrase's
// "cancelled") when nobody answered it before its time ran out: {"timedOut":true}. A build
// that knows no such document reads the no alone, as it always did.
struct UnansweredPromptWire {
    static std::string document();
    // Whether `document` is that one. Anything else, or anything longer than such a document
    // could be, is not read at all.
    static bool says(std::optional<std::string_view> document) noexcept;
};

// The owner-authentication callback's payload: the reason the passphrase prompt shows.
// The answer is a word in the reply, one per outcome of the prompt; with "entered" the
// passphrase itself is the reply's document, its raw bytes marked sensitive and never
// JSON, so that either end holds it only in secure memory.
struct OwnerAuthenticationWire {
    std::string reason;
    // The token of the caller's owner action, given only when the prompt tells nothing but
    // what that action wrote (platform::PromptForOwnerAction).
    std::optional<std::string> action = std::nullopt;

    nlohmann::json toJSON() const;
    // "reason" is required; "action" is read when present.
    static OwnerAuthenticationWire fromJSON(const nlohmann::json& object);

    // "entered", "cancelled" and "unavailable"; a prompt nobody answered in time is
    // "cancelled" too, told apart by the document beside the word (outcomeDocument), so a
    // build that knows no such document reads it as the cancel it always did.
    static const std::string& outcomeWord(platform::OwnerPrompt::Outcome outcome) noexcept;
    // Absent for any other word.
    static std::optional<platform::OwnerPrompt::Outcome> outcomeFromWord(
        std::string_view word) noexcept;
    // The reply's document beside the word: UnansweredPromptWire's for a prompt nobody
    // answered in time, none for every other outcome ("entered" carries the passphrase).
    static std::optional<std::string> outcomeDocument(platform::OwnerPrompt::Outcome outcome);
    // The outcome a reply's word and document stand for: the word's own, but timedOut for
    // "cancelled" beside a document that says so. A document that is not that one, or is
    // longer than any such document, leaves the word's own outcome.
    static std::optional<platform::OwnerPrompt::Outcome> outcomeOf(
        std::string_view word, std::optional<std::string_view> document) noexcept;

    friend bool operator==(const OwnerAuthenticationWire&,
                           const OwnerAuthenticationWire&) = default;
};

// What the service tells the owner of a request the owner approved that then did not run:
// the details the owner approved and the broker's sentence for why. Shown by the caller on
// the owner's turn, it is answered once the owner has read it.
struct ApprovalNoticeWire {
    ApprovalWire approval;
    std::string sentence;

    // {"approval": <the approval's document>, "sentence": <text>}, both required.
    nlohmann::json toJSON() const;
    static ApprovalNoticeWire fromJSON(const nlohmann::json& object);

    friend bool operator==(const ApprovalNoticeWire&, const ApprovalNoticeWire&) = default;
};

// The identification argument: the client credential the calling process presents. It
// is a secret, so its document is composed and read in secure memory: the credential
// never becomes an ordinary string on either side.
struct ClientAuthenticationWire {
    std::optional<ClientCredential> credential;

    // {} without a credential, else {"credential":"<text>"}.
    SecretText encode() const;
    // The codec's empty and size refusals first. The credential is lifted out of a secure
    // working copy and only the redacted copy is parsed; a value that is not a well-formed
    // client credential, or a second "credential" anywhere in the document, does not
    // read (DecodingError). Null or a missing key is no credential.
    static ClientAuthenticationWire decode(platform::ByteView text);
};

// The reply of receipt recovery: its counts. The invocations themselves do not cross.
class RecoveryWire {
  public:
    explicit RecoveryWire(const ReceiptRecovery& recovery);

    // The three counts; the list of invocations closed as unknown stays empty whatever
    // count the wire carried.
    ReceiptRecovery recovery() const;

    std::int64_t records() const noexcept { return records_; }
    std::int64_t quarantinedTailBytes() const noexcept { return quarantinedTailBytes_; }
    std::int64_t malformedLines() const noexcept { return malformedLines_; }
    std::int64_t pendingClosedAsUnknown() const noexcept { return pendingClosedAsUnknown_; }

    // All four keys required.
    nlohmann::json toJSON() const;
    static RecoveryWire fromJSON(const nlohmann::json& object);

    friend bool operator==(const RecoveryWire&, const RecoveryWire&) = default;

  private:
    RecoveryWire() = default;

    std::int64_t records_ = 0;
    std::int64_t quarantinedTailBytes_ = 0;
    std::int64_t malformedLines_ = 0;
    std::int64_t pendingClosedAsUnknown_ = 0;
};

// One identifier: a grant's, or the one a desktop verb takes. Both shapes are this one.
struct IdentifierWire {
    UUID id;

    nlohmann::json toJSON() const;
    static IdentifierWire fromJSON(const nlohmann::json& object);
    static const BrokerWireKeys& keys();

    friend bool operator==(const IdentifierWire&, const IdentifierWire&) = default;
};
using GrantIdentifierWire = IdentifierWire;
using DesktopIdentifierWire = IdentifierWire;

struct InventoryRefreshRequestWire {
    UUID connectionID;
    bool force = false;

    nlohmann::json toJSON() const;
    static InventoryRefreshRequestWire fromJSON(const nlohmann::json& object);
    static const BrokerWireKeys& keys();

    friend bool operator==(const InventoryRefreshRequestWire&,
                           const InventoryRefreshRequestWire&) = default;
};

struct InventoryBindRequestWire {
    UUID resourceID;
    UUID environmentID;

    nlohmann::json toJSON() const;
    static InventoryBindRequestWire fromJSON(const nlohmann::json& object);
    static const BrokerWireKeys& keys();

    friend bool operator==(const InventoryBindRequestWire&,
                           const InventoryBindRequestWire&) = default;
};

struct ProvisioningSelectionWire {
    UUID provisioningID;
    UUID vaultItemID;

    nlohmann::json toJSON() const;
    static ProvisioningSelectionWire fromJSON(const nlohmann::json& object);
    static const BrokerWireKeys& keys();

    friend bool operator==(const ProvisioningSelectionWire&,
                           const ProvisioningSelectionWire&) = default;
};

struct ProvisioningCreationWire {
    UUID provisioningID;
    // Carried as it is: none of the target's own checks run here.
    CloudflareTokenTarget target;
    // Handed unchanged to the broker's creation verb.
    std::string label;

    nlohmann::json toJSON() const;
    static ProvisioningCreationWire fromJSON(const nlohmann::json& object);
    static const BrokerWireKeys& keys();

    friend bool operator==(const ProvisioningCreationWire&,
                           const ProvisioningCreationWire&) = default;
};

// The wire form of a provisioning call.
class ProvisioningRequestWire {
  public:
    static constexpr std::string_view invalidCodesMessage =
        "Provider and capability must be short lowercase identifiers.";

    // All five fields.
    explicit ProvisioningRequestWire(const ProvisioningRequest& request);

    // The request rebuilt without any check.
    ProvisioningRequest request() const;
    // The request rebuilt after checking that provider and capability are each 1 to 64
    // bytes of a-z, 0-9, "_", "." and "-"; invalidInput with invalidCodesMessage
    // otherwise. The texts are never trimmed or folded.
    ProvisioningRequest validatedRequest() const;

    // "provisioningID" only when present.
    nlohmann::json toJSON() const;
    static ProvisioningRequestWire fromJSON(const nlohmann::json& object);
    static const BrokerWireKeys& keys();

    friend bool operator==(const ProvisioningRequestWire&,
                           const ProvisioningRequestWire&) = default;

  private:
    ProvisioningRequestWire() = default;

    ProvisioningRequest request_;
};

// The metadata plane's open request: the vault identifiers and their display names. The
// two lists' lengths are not compared here.
struct VaultOpenPlaneRequestWire {
    std::vector<UUID> vaultIDs;
    std::vector<std::string> displayNames;

    nlohmann::json toJSON() const;
    static VaultOpenPlaneRequestWire fromJSON(const nlohmann::json& object);

    friend bool operator==(const VaultOpenPlaneRequestWire&,
                           const VaultOpenPlaneRequestWire&) = default;
};

// A one-flag acknowledgement.
struct VaultAcknowledgementWire {
    bool entered = false;

    nlohmann::json toJSON() const;
    static VaultAcknowledgementWire fromJSON(const nlohmann::json& object);

    friend bool operator==(const VaultAcknowledgementWire&,
                           const VaultAcknowledgementWire&) = default;
};

}  // namespace quorvane
