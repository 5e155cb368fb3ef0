#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/agents/AgentOrigin.hpp"
#include "QuorvaneCore/agents/PairingCode.hpp"
#include "QuorvanePlatform/Clock.hpp"

namespace quorvane {

// The records that carry the pairing of an agent across the system's boundaries. JSON
// keys equal the field names; dates are ISO 8601 in UTC; an absent optional is left
// out. Decoding fails on a missing required key or a value of the wrong type and
// ignores keys it does not know; a failure throws DecodingError.

// What the agent asks: without confirmation a code, with it the pairing sheet.
struct AgentPairingRequest {
    bool confirm = false;

    nlohmann::json toJSON() const;
    static AgentPairingRequest fromJSON(const nlohmann::json& object);

    friend bool operator==(const AgentPairingRequest&, const AgentPairingRequest&) = default;
};

// What the broker answers, with the one sentence that tells the agent what to do next.
struct AgentPairingOutcome {
    enum class Status { codeIssued, paired };

    // The owner confirms with the Quorvane passphrase: this system has no fingerprint
    // prompt, and the agent must not tell the person to expect one.
    static constexpr std::string_view codeIssuedNextStep =
        "Show this code to the person at the computer, exactly as written, and ask them to type it "
        "on the Quorvane pairing sheet. Then call quorvane_pair again with confirm set to true; "
        "the sheet opens on the computer, they type the code, name this agent and confirm with the "
        "Quorvane passphrase. The code expires in ten minutes and allows five wrong entries.";
    static constexpr std::string_view pairedNextStep =
        "This agent is paired and named on every approval. It has no standing permission: the "
        "owner can now grant it auto-allow for chosen environments in the Quorvane app, and "
        "each such grant takes its own approval and the Quorvane passphrase.";

    Status status = Status::codeIssued;
    // codeIssued only: the code's display form and when it stops being accepted.
    std::optional<std::string> code;
    std::optional<platform::Date> expiresAt;
    // paired only: the client's name and the identification sentence of its origin.
    std::optional<std::string> clientName;
    std::optional<std::string> identification;
    std::string nextStep;

    // The answer that hands out a pending pairing's code.
    static AgentPairingOutcome codeIssued(const PendingPairing& pending);
    // The answer of a completed pairing.
    static AgentPairingOutcome paired(std::string clientName,
                                      AgentIdentificationStrength identification);
    static std::string_view nextStepFor(Status status) noexcept;

    nlohmann::json toJSON() const;
    static AgentPairingOutcome fromJSON(const nlohmann::json& object);

    friend bool operator==(const AgentPairingOutcome&, const AgentPairingOutcome&) = default;
};

// "code_issued" and "paired".
const std::string& rawValue(AgentPairingOutcome::Status status) noexcept;
std::optional<AgentPairingOutcome::Status> agentPairingStatusFromRawValue(
    std::string_view text) noexcept;
// As the raw value; decoding any other value throws DecodingError.
void to_json(nlohmann::json& json, AgentPairingOutcome::Status status);
void from_json(const nlohmann::json& json, AgentPairingOutcome::Status& status);

// What the owner's pairing sheet shows.
struct PairingSheetDetails {
    std::string clientLine;
    std::string folderLine;
    std::string identification;
    std::string suggestedName;
    // 5 for a fresh code, never below 1 while a sheet is shown.
    std::int64_t attemptsRemaining = 0;
    platform::Date expiresAt;

    // The sheet for a pending pairing.
    static PairingSheetDetails forPending(const PendingPairing& pending);

    nlohmann::json toJSON() const;
    static PairingSheetDetails fromJSON(const nlohmann::json& object);

    friend bool operator==(const PairingSheetDetails&, const PairingSheetDetails&) = default;
};

// What the sheet answers: the code as typed, unnormalised, and the name as given,
// uncleaned. No reply at all means the person cancelled.
struct PairingSheetReply {
    std::string typedCode;
    std::string name;

    nlohmann::json toJSON() const;
    static PairingSheetReply fromJSON(const nlohmann::json& object);

    friend bool operator==(const PairingSheetReply&, const PairingSheetReply&) = default;
};

// Text forms for diagnostics and test output; codes, typed or issued, show redacted.
std::ostream& operator<<(std::ostream& stream, const AgentPairingRequest& request);
std::ostream& operator<<(std::ostream& stream, const AgentPairingOutcome& outcome);
std::ostream& operator<<(std::ostream& stream, const PairingSheetDetails& details);
std::ostream& operator<<(std::ostream& stream, const PairingSheetReply& reply);

}  // namespace quorvane

template <>
struct std::hash<quorvane::AgentPairingRequest> {
    std::size_t operator()(const quorvane::AgentPairingRequest& request) const noexcept;
};

template <>
struct std::hash<quorvane::AgentPairingOutcome> {
    std::size_t operator()(const quorvane::AgentPairingOutcome& outcome) const noexcept;
};

template <>
struct std::hash<quorvane::PairingSheetDetails> {
    std::size_t operator()(const quorvane::PairingSheetDetails& details) const noexcept;
};

template <>
struct std::hash<quorvane::PairingSheetReply> {
    std::size_t operator()(const quorvane::PairingSheetReply& reply) const noexcept;
};
