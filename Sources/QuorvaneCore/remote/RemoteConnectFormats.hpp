#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {

struct RemoteConnectContext;
struct DevicePairingRecord;

// The body of a connect request's creation.
struct RemoteConnectRequestCreation {
    std::string id;
    std::string provider;
    std::string capability;
    std::string connectionLabel;
    std::string summaryCiphertext;
    std::string recipientDeviceId;
    std::string recipientThumbprint;
    std::int64_t byteLength = 0;

    nlohmann::json toJSON() const;
    // Throws DecodingError.
    static RemoteConnectRequestCreation fromJSON(const nlohmann::json& value);
    friend bool operator==(const RemoteConnectRequestCreation&,
                           const RemoteConnectRequestCreation&) = default;
};

// The phone's sealed credential as the account service hands it over, once.
struct RemoteConsumedEnvelope {
    static constexpr std::size_t maximumResponseBytes = 16384;

    std::string ciphertext;
    std::string senderDeviceId;
    std::string recipientKexThumbprint;
    std::string connectSignature;
    std::int64_t issuedAt = 0;

    nlohmann::json toJSON() const;
    static RemoteConsumedEnvelope fromJSON(const nlohmann::json& value);
    friend bool operator==(const RemoteConsumedEnvelope&, const RemoteConsumedEnvelope&) = default;
};

// How a connect ended, as reported to the account service.
struct RemoteConnectResult {
    static constexpr std::size_t maximumPrincipalHintCharacters = 96;

    bool verified = false;
    std::optional<std::string> principalHint;
    std::optional<std::int64_t> verifiedAt;
    std::optional<std::string> resultCode;

    // An absent optional is left out.
    nlohmann::json toJSON() const;
    static RemoteConnectResult fromJSON(const nlohmann::json& value);
    friend bool operator==(const RemoteConnectResult&, const RemoteConnectResult&) = default;
};

// What this build knows about connecting one provider from a phone.
struct RemoteConnectContract {
    static constexpr std::string_view verifyCapability = "credential:verify";

    std::string providerSlug;
    std::string fieldSchemaId;
    std::vector<std::string> fieldNames;
    std::map<std::string, std::string> capabilities;

    // Every provider slug (exact) has one; any other text none.
    static std::optional<RemoteConnectContract> compiled(std::string_view providerSlug);
    bool permits(std::string_view capability) const;
    std::optional<std::string> wording(std::string_view capability) const;
    // The names of the capabilities, ascending.
    std::vector<std::string> compiledCapabilities() const;

    friend bool operator==(const RemoteConnectContract&, const RemoteConnectContract&) = default;
};

// The credential plaintext a phone seals: a JSON header, then name/value records.
struct RemoteConnectPlaintext {
    RemoteConnectPlaintext() = delete;

    struct Header {
        std::string fieldSchemaId;
        std::string providerSlug;
        std::string capability;
        friend bool operator==(const Header&, const Header&) = default;
    };

    struct Parsed {
        Header header;
        std::vector<std::string> fieldNames;
        std::map<std::string, VaultSecret> values;

        std::optional<VaultSecret> secret(std::string_view name) const;
    };

    // Throws QuorvaneError::invalidInput for a header, name or value past its limit.
    static platform::SecureBytes encode(
        const Header& header,
        const std::vector<std::pair<std::string, platform::ByteView>>& fields);
    // Throws QuorvaneError::invalidInput with the sealed-credential sentence for anything
    // malformed; nothing read before the fault is kept.
    static Parsed parse(platform::ByteView plaintext);
};

struct RemoteConnectContextVerification {
    RemoteConnectContextVerification() = delete;
    // A raw 64-byte P-256 signature by the pinned phone's approval key over the connect
    // context's preimage. Never throws.
    static bool verify(platform::ByteView signature, const RemoteConnectContext& context,
                       const DevicePairingRecord& pin) noexcept;
};

// Why a remote connect was refused.
enum class RemoteConnectFailure {
    envelopeInvalid,
    connectSignatureInvalid,
    unknownField,
    schemaMismatch,
    capabilityNotCompiled,
    verificationFailed,
    envelopeConsumed,
    approvalExpired,
    presenceUnavailable,
    credentialTooLarge,
    storageFailed,
    pairingRevoked,
};
inline constexpr std::array<RemoteConnectFailure, 12> allRemoteConnectFailures = {
    RemoteConnectFailure::envelopeInvalid,       RemoteConnectFailure::connectSignatureInvalid,
    RemoteConnectFailure::unknownField,          RemoteConnectFailure::schemaMismatch,
    RemoteConnectFailure::capabilityNotCompiled, RemoteConnectFailure::verificationFailed,
    RemoteConnectFailure::envelopeConsumed,      RemoteConnectFailure::approvalExpired,
    RemoteConnectFailure::presenceUnavailable,   RemoteConnectFailure::credentialTooLarge,
    RemoteConnectFailure::storageFailed,         RemoteConnectFailure::pairingRevoked};

const std::string& rawValue(RemoteConnectFailure failure);
std::optional<RemoteConnectFailure> remoteConnectFailure(std::string_view raw);
// Absent for the two decided on this machine alone.
std::optional<std::string> wireResultCode(RemoteConnectFailure failure);
const std::string& ownerSentence(RemoteConnectFailure failure);
bool isLocalOnly(RemoteConnectFailure failure);
// What an agent is told of any refused connect.
inline constexpr std::string_view remoteConnectAgentFacingOutcome = "approval_denied";

}  // namespace quorvane
