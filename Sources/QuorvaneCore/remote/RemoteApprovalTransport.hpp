#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/remote/RemoteConnectFormats.hpp"
#include "QuorvaneCore/remote/RemoteEnvelope.hpp"
#include "QuorvaneCore/remote/RemoteMirrorEligibility.hpp"
#include "QuorvaneCore/remote/RemotePendingPublication.hpp"
#include "QuorvaneCore/remote/RemoteSignedRecords.hpp"
#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {

// One pending request as it is mirrored to the owner's phones: the header the account
// service may read and one sealed summary per phone, in ascending order of phone.
struct RemotePublicationEnvelope {
    struct Summary {
        std::string recipientDeviceId;
        std::string recipientThumbprint;
        std::string ciphertext;  // base64url without padding
        std::int64_t byteLength = 0;
        std::int64_t sealedAt = 0;

        explicit Summary(const RemoteSealedSummary& sealed);
        Summary(std::string recipientDeviceId, std::string recipientThumbprint,
                std::string ciphertext, std::int64_t byteLength, std::int64_t sealedAt);
        nlohmann::json toJSON() const;
        static Summary fromJSON(const nlohmann::json& value);
        friend bool operator==(const Summary&, const Summary&) = default;
    };

    std::string pendingId;
    RemoteRoutingHeader header;
    std::vector<Summary> summaries;

    // Sorts the sealed summaries by phone (stably).
    RemotePublicationEnvelope(std::string pendingId, RemoteRoutingHeader header,
                              std::vector<RemoteSealedSummary> sealed);
    RemotePublicationEnvelope(std::string pendingId, RemoteRoutingHeader header,
                              std::vector<Summary> summaries);

    nlohmann::json toJSON() const;
    static RemotePublicationEnvelope fromJSON(const nlohmann::json& value);
    friend bool operator==(const RemotePublicationEnvelope&, const RemotePublicationEnvelope&) = default;
};

// A phone's signed answer as the account service serves it, read strictly.
struct RemoteSignedDecision : RemoteDecisionAnswer {
    static constexpr std::size_t maximumEncodedBytes = 2048;

    std::string signature;

    // The size cap, then an object, then unknown keys named in ascending order
    // (QuorvaneError::invalidInput); then the fields (DecodingError).
    static RemoteSignedDecision decode(platform::ByteView body);
    // The 64 raw signature bytes, r then s; absent otherwise.
    std::optional<platform::Bytes> signatureBytes() const;
    RemoteDecisionPayload payload(std::string accountSubject, std::string macDeviceId,
                                  std::string summaryDigest, std::string approvalRequestDigest) const;
    // Absent optionals left out.
    nlohmann::json toJSON() const;

    friend bool operator==(const RemoteSignedDecision&, const RemoteSignedDecision&) = default;
};

// The outcome of one attempt to publish a pending request.
struct RemotePublishOutcome {
    enum class Case { notMirrored, transportUnavailable, sealingUnavailable, published };
    Case kind = Case::published;
    std::optional<RemoteMirrorEligibility::Refusal> refusal;  // notMirrored
    std::string message;  // transportUnavailable, sealingUnavailable

    static RemotePublishOutcome notMirrored(RemoteMirrorEligibility::Refusal refusal) {
        return {Case::notMirrored, refusal, {}};
    }
    static RemotePublishOutcome transportUnavailable(std::string message) {
        return {Case::transportUnavailable, std::nullopt, std::move(message)};
    }
    static RemotePublishOutcome sealingUnavailable(std::string message) {
        return {Case::sealingUnavailable, std::nullopt, std::move(message)};
    }
    static RemotePublishOutcome published() { return {}; }
    friend bool operator==(const RemotePublishOutcome&, const RemotePublishOutcome&) = default;
};

// Publishing, republishing, withdrawing and polling pending requests at the account
// service. Calls block and throw the transport's errors.
class RemoteApprovalTransport {
  public:
    virtual ~RemoteApprovalTransport() = default;
    virtual void publishPending(const RemotePublicationEnvelope& envelope) = 0;
    virtual void republishPendings(const std::vector<RemotePublicationEnvelope>& envelopes) = 0;
    virtual void cancelPending(const std::string& pendingId, RemoteCancelReason reason) = 0;
    virtual std::optional<RemoteSignedDecision> fetchDecision(const std::string& pendingId) = 0;
};

// The account-service routes of a remote connect.
class RemoteConnectTransport {
  public:
    virtual ~RemoteConnectTransport() = default;
    // The created request's identifier.
    virtual std::string createConnectRequest(const RemoteConnectRequestCreation& creation) = 0;
    // Absent when the service no longer holds an envelope for the request.
    virtual std::optional<RemoteConsumedEnvelope> consumeEnvelope(
        const std::string& connectRequestID) = 0;
    virtual void reportConnectResult(const std::string& connectRequestID,
                                     const RemoteConnectResult& result) = 0;
};

}  // namespace quorvane
