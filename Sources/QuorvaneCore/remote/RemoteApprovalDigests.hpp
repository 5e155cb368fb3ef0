#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {

struct RemotePairingPayload;
struct RemoteSASInputs;
struct RemoteRevocationStatement;
struct RemoteSummaryEnvelopeInfo;
struct RemoteConnectEnvelopeInfo;
struct RemoteConnectContext;
struct RemoteDecisionPayload;
struct RemoteApprovalSummary;

using RemoteFieldList = std::vector<std::string>;

// The field lists a paired phone and this machine build independently from the same
// values: a domain tag, the decimal count of what follows, then the fields. One byte of
// difference fails every digest, signature and envelope built on them, so every
// rendering rule lives here and nowhere else.
struct RemoteApprovalDigests {
    RemoteApprovalDigests() = delete;

    static constexpr std::string_view pairingDomainTag = "quorvane.device.pairing.v3";
    static constexpr std::string_view sasDomainTag = "quorvane.device.pairing.sas.v3";
    static constexpr std::string_view revocationDomainTag = "quorvane.device.revocation.v1";
    static constexpr std::string_view summaryEnvelopeDomainTag =
        "quorvane.remote.summary.envelope.v1";
    static constexpr std::string_view connectEnvelopeDomainTag = "quorvane.connect.envelope.v1";
    static constexpr std::string_view connectContextDomainTag = "quorvane.connect.context.v2";
    static constexpr std::string_view decisionDomainTag = "quorvane.remote.decision.v4";
    static constexpr std::string_view hpkeSuiteLabel = "P256-SHA256-AES256GCM";

    // The tag, the decimal count of the fields, then the fields unchanged.
    static RemoteFieldList sealed(std::string_view tag, const RemoteFieldList& fields);
    // A UUID text in lower case; any other text unchanged.
    static std::string canonicalIdentifier(std::string_view text);
    // Each canonicalised, then sorted ascending by scalar value after NFC; duplicates kept.
    static RemoteFieldList canonicalIdentifiers(const RemoteFieldList& texts);
    // Sorted ascending by scalar value after NFC, texts otherwise unchanged.
    static RemoteFieldList sortedTexts(RemoteFieldList texts);
    // Element 1 is exactly the decimal count of the elements after it.
    static bool countPrefixIsWellFormed(const RemoteFieldList& list);

    // "27:quorvane.remote.decision.v4", the framing every decision preimage opens with.
    static const platform::Bytes& decisionPreimagePrefix();
    static bool hasDecisionDomainPrefix(platform::ByteView bytes);

    // Per-record lists and preimages (RemoteSignedRecords.cpp).
    static RemoteFieldList pairingPayloadFields(const RemotePairingPayload& payload);
    static RemoteFieldList sasFields(const RemoteSASInputs& inputs);
    static RemoteFieldList revocationFields(const RemoteRevocationStatement& statement);
    static platform::Bytes revocationPreimage(const RemoteRevocationStatement& statement);
    static RemoteFieldList summaryEnvelopeInfoFields(const RemoteSummaryEnvelopeInfo& info);
    static RemoteFieldList connectEnvelopeInfoFields(const RemoteConnectEnvelopeInfo& info);
    static RemoteFieldList connectContextFields(const RemoteConnectContext& context);
    static platform::Bytes connectContextPreimage(const RemoteConnectContext& context);
    static RemoteFieldList decisionFields(const RemoteDecisionPayload& payload);
    static platform::Bytes decisionPreimage(const RemoteDecisionPayload& payload);

    // The summary's lists and digests (RemoteApprovalSummary.cpp).
    static constexpr std::string_view summaryDomainTag = "quorvane.remote.summary.v4";
    static constexpr std::string_view requestDomainTag = "quorvane.remote.request.v4";
    static RemoteFieldList summaryFields(const RemoteApprovalSummary& summary);
    static RemoteFieldList classSectionFields(const RemoteApprovalSummary& summary);
    static std::string summaryDigest(const RemoteApprovalSummary& summary);
    static RemoteFieldList approvalRequestFields(const RemoteApprovalSummary& summary,
                                                 std::string_view summaryDigest);
    static std::string approvalRequestDigest(const RemoteApprovalSummary& summary,
                                             std::string_view summaryDigest);
    // (summary digest, approval-request digest)
    static std::pair<std::string, std::string> digests(const RemoteApprovalSummary& summary);
    // The shape of a summary list: labels, markers and counts where summaryFields puts
    // them; values are never examined.
    static bool summaryFieldListIsWellFormed(const RemoteFieldList& list);
};

// Base64url without padding, and a lenient reader that also takes the standard
// alphabet and correct padding, as phones may send either.
struct RemoteBase64URL {
    RemoteBase64URL() = delete;

    static std::string encode(platform::ByteView bytes);
    static std::optional<platform::Bytes> decode(std::string_view text);
};

}  // namespace quorvane
