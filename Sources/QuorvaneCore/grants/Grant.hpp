#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/grants/GrantSigning.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

// The records that carry an auto-allow grant from the owner's request to the approval
// prompt and the owner's lists, and the grant rules over the metadata document. The
// stored Grant row itself is part of the document (Models.hpp).
namespace quorvane {

// What the owner asks for when creating a grant.
struct GrantRequest {
    GrantScope scope;
    std::set<UUID> environmentIDs;
    GrantDuration duration;
    // Permits production environments to be covered; without it preparation refuses one.
    bool includeProduction = false;
    // Provider-changing operations the owner explicitly wants covered. Reads are covered
    // through the bindings and are never named here.
    std::set<Operation> includedMutations;

    // Every key required.
    nlohmann::json toJSON() const;
    static GrantRequest fromJSON(const nlohmann::json& object);

    friend bool operator==(const GrantRequest&, const GrantRequest&) = default;
};

// What the owner's approval prompt shows for a grant about to be created.
struct GrantDisclosure {
    static constexpr std::string_view autoAllowSentence =
        "Matching actions will run without a prompt until this grant expires.";
    static constexpr std::string_view productionWarning =
        "WARNING: this grant includes a production environment. Production actions will run "
        "without a prompt.";
    static constexpr std::string_view verificationCeilingSentence =
        "A covered action also needs this connection's verification, and while this grant runs "
        "that verification stays current for the whole duration above \u2014 so the duration is "
        "what you get, not a ceiling you have to keep topping up. Outside this grant, "
        "verification counts as current for 15 minutes. Quorvane still never re-verifies on its "
        "own, and rotating the credential, changing the binding, or revoking the grant ends it "
        "immediately.";

    std::string scopeLabel;
    std::string durationLabel;
    Date expiresAt;
    std::vector<std::string> environmentLabels;
    std::vector<std::string> operationLabels;
    bool includesProduction = false;
    std::vector<std::string> productionEnvironmentLabels;
    std::vector<std::string> mutationLabels;
    std::vector<std::string> mutationResourceKinds;
    // The covering digest the owner approves.
    std::string digest;

    nlohmann::json toJSON() const;
    static GrantDisclosure fromJSON(const nlohmann::json& object);

    friend bool operator==(const GrantDisclosure&, const GrantDisclosure&) = default;
};

// A prepared grant awaiting the owner's approval and commit; only ever in memory.
struct GrantDraft {
    GrantScope scope;
    std::set<UUID> environmentIDs;
    std::vector<GrantBinding> bindings;
    bool includesProduction = false;
    GrantDuration duration;
    std::string digest;
    GrantDisclosure disclosure;
    std::optional<std::string> decidingDeviceID;
};

// One grant as the owner's views and the broker's callers see it: labels, dates and two
// judgements made at listing time. Holds no code and no digest.
struct GrantSummary {
    UUID id;
    std::string scopeLabel;
    std::optional<std::string> clientName;
    std::vector<std::string> projectNames;
    std::vector<std::string> environmentLabels;
    std::vector<std::string> operations;
    bool includesProduction = false;
    Date createdAt;
    Date expiresAt;
    std::optional<Date> revokedAt;
    // Verified and usable now.
    bool isActive = false;
    std::int64_t remainingSeconds = 0;
    // The grant's code verified when the row was made.
    bool isVerified = false;
    // A grant over projects covers every enrolled agent, those enrolled or paired later
    // included: the names of the active ones when the row was made. Absent for a grant of
    // one agent, which its scope names.
    std::optional<std::vector<std::string>> projectAgents;

    // "Revoked", "Not honoured", "Expired", or the time left as "1d 1h left", "1h 1m left"
    // or "10m left".
    std::string remainingLabel() const;

    nlohmann::json toJSON() const;
    static GrantSummary fromJSON(const nlohmann::json& object);

    friend bool operator==(const GrantSummary&, const GrantSummary&) = default;
};

// The answer of one authorization: the covering grant, or none; and, when the revocation
// watermark could not be read, why (then no grant applies until it can be read again).
struct GrantAuthorization {
    std::optional<Grant> grant;
    std::optional<QuorvaneError> watermarkFailure;
};

// The grant rules over the metadata document: authorization, preparation, commit,
// revocation and the owner's lists. Nothing here keeps state; the operations that change
// the document run inside one metadata store update.
struct GrantPolicy {
    GrantPolicy() = delete;

    // How long an ended grant stays stored after its expiry, while there is room for it.
    static constexpr std::chrono::seconds retentionAfterExpiry{2592000};

    static constexpr std::string_view scopeMessage =
        "A grant needs either one enrolled client or at least one project.";
    static constexpr std::string_view grantLimitMessage =
        "This Quorvane install already holds the maximum number of grants. Revoke one first.";
    static constexpr std::string_view clientMessage =
        "Auto-allow for an agent requires an enrolled, active client.";
    static constexpr std::string_view missingEnvironmentMessage =
        "A selected environment no longer exists.";
    static constexpr std::string_view environmentOutsideProjectsMessage =
        "A selected environment is not in the selected projects.";
    static constexpr std::string_view noBindingsMessage =
        "The selected environments have no bindings that can be auto-allowed.";
    static constexpr std::string_view invalidGrantMessage =
        "Quorvane refused to store a grant it could not validate.";
    static constexpr std::string_view unknownGrantMessage = "That grant no longer exists.";
    static constexpr std::string_view clientNotEnrolledMessage =
        "The client this grant names is no longer enrolled.";
    static constexpr std::string_view recordChangedMessage =
        "A record this grant covers has changed or no longer exists.";
    // The broker's refusals around a grant: the covering grant changed between its checks
    // of one action, or the approved draft no longer matches when it is committed.
    static constexpr std::string_view noLongerCoversMessage =
        "The auto-allow grant no longer covers this action.";
    static constexpr std::string_view changedBeforeCreationMessage =
        "The records this grant would cover changed before it was created.";

    // The grant that lets this action run without a prompt, or none (then the owner is
    // asked). Nothing when the document is older than the last revocation, the caller is
    // not an enrolled paired instance, the operation may not be covered by a grant or is a
    // delete; otherwise the first of the first 32 stored grants that is usable, matches
    // the action, still has its covering digest and verifies. Never throws.
    static std::optional<Grant> authorizingGrant(const ActionRequest& request,
                                                 const ClientIdentity& presented,
                                                 const QuorvaneMetadata& document, Date now,
                                                 const GrantSigning& signer);
    // The same decision, also naming a revocation watermark that could not be read, so
    // the caller reports it. Never throws.
    static GrantAuthorization authorize(const ActionRequest& request,
                                        const ClientIdentity& presented,
                                        const QuorvaneMetadata& document, Date now,
                                        const GrantSigning& signer);

    // Whether a stored grant still takes one of the maximumGrants places at `now`: not
    // revoked, not expired, not ended by its phone's kill switch and well formed. Only
    // such grants count against the limit; every other row can never cover anything
    // again and gives up its place when a new grant needs it.
    static bool holdsPlace(const Grant& grant, Date now);

    // Validates a request against the document and the limits and computes exactly what
    // the grant will cover, its covering digest and its disclosure. Changes nothing. The
    // grant limit counts the grants that hold a place (holdsPlace), the same ones commit
    // cannot free. Throws QuorvaneError (invalidInput or policyDenied) with a sentence
    // for the owner.
    static GrantDraft prepare(const GrantRequest& request, const QuorvaneMetadata& document,
                              Date now,
                              const std::optional<std::string>& decidingDeviceID = std::nullopt);
    // Stores a signed grant built from the draft. Rows ended more than 30 days ago are
    // removed first; when the grants would still be at the limit, rows that no longer
    // hold a place (revoked, expired, ended) make room, first stored first. Throws
    // policyDenied when the grant is not well formed or every place holds a live grant,
    // and passes on signer errors. The signer's watermark is recorded first when the
    // document never needed one; a document that needs one the signer lacks gets no
    // grant (GrantSigning::anchorRevocationWatermark).
    static Grant commit(const GrantDraft& draft, Date now, QuorvaneMetadata& document,
                        const GrantSigning& signer);
    // The grant a draft makes at `now`, signed but not stored: armed at once unless a
    // phone decided it. Throws policyDenied when it is not well formed; records the
    // signer's watermark in the document first, as commit does.
    static Grant signedGrant(const GrantDraft& draft, Date now, QuorvaneMetadata& document,
                             const GrantSigning& signer);
    // Makes room in `grants` for one more, as commit does before it stores: drops the rows
    // ended more than 30 days ago, then at the limit the rows that hold no place, first
    // stored first. Throws policyDenied when every place still holds a live grant.
    static void makeRoom(std::vector<Grant>& grants, Date now);
    // Marks the grant revoked (keeping the first time), signs it again and raises the
    // document's revocation generation. The caller raises the signer's watermark once the
    // document is saved. Throws invalidInput for an unknown id; passes on signer errors.
    static Grant revoke(const UUID& grantID, Date now, QuorvaneMetadata& document,
                        const GrantSigning& signer);

    // Whether a grant's code is trusted; called once per grant.
    using Verdict = std::function<bool(const Grant&)>;
    // One row per stored grant, active rows first, later expiry first, otherwise in
    // stored order.
    static std::vector<GrantSummary> summaries(const QuorvaneMetadata& document, Date now,
                                               const Verdict& verify);
    static std::vector<GrantSummary> activeSummaries(const QuorvaneMetadata& document, Date now,
                                                     const Verdict& verify);
    // "Projects: A, B", "Selected projects", or "This agent: " and the client name (or
    // "unknown client").
    static std::string scopeLabel(const GrantScope& scope,
                                  const std::optional<std::string>& clientName,
                                  const QuorvaneMetadata& document);
    // The project's name (or "Unknown project"), " / " and the environment's name.
    static std::string label(const Environment& environment, const QuorvaneMetadata& document);

    // --- Grants a paired phone created (GrantArming.cpp) ---------------------------------
    static constexpr std::string_view unrecordedGrantMessage =
        "That grant is not one this computer recorded, so it cannot be armed.";
    static constexpr std::string_view madeHereMessage =
        "That grant was created on this computer and is already armed.";
    static constexpr std::string_view endedByDeviceMessage =
        "That grant ended when its device was unpaired or revoked, and arming cannot bring it "
        "back.";
    static constexpr std::string_view revokedGrantMessage = "That grant was revoked.";

    // The warning shown for a phone-created grant that covers production; built on demand.
    struct ProductionBanner {
        UUID grantID;
        std::vector<std::string> environmentLabels;
        Date expiresAt;
        std::string decidingDeviceName;
        bool isArmed = false;

        friend bool operator==(const ProductionBanner&, const ProductionBanner&) = default;
    };

    // What arming an existing grant would start, told before the owner confirms. Never
    // fails: environments and clients that no longer resolve are skipped or unnamed.
    static GrantDisclosure armingDisclosure(const Grant& grant, const QuorvaneMetadata& document);
    // Arms a phone-created grant (keeping an earlier armedAt) and signs it again. Throws
    // QuorvaneError; the document may already hold the new time then, so it is not saved.
    static Grant arm(const UUID& grantID, Date now, QuorvaneMetadata& document,
                     const GrantSigning& signer);
    // Ends every grant the phone decided that is not ended yet, in document order, and
    // signs each again (leaving it without a code when signing fails). Never throws.
    static std::vector<UUID> stampDeviceKillSwitch(std::string_view deviceID, Date now,
                                                   QuorvaneMetadata& document,
                                                   const GrantSigning& signer) noexcept;
    // None for a grant made here or one without production.
    static std::optional<ProductionBanner> productionBanner(const Grant& grant,
                                                            const QuorvaneMetadata& document);
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::Grant> {
    std::size_t operator()(const quorvane::Grant& grant) const noexcept;
};

template <>
struct std::hash<quorvane::GrantSummary> {
    std::size_t operator()(const quorvane::GrantSummary& summary) const noexcept;
};

template <>
struct std::hash<quorvane::GrantScope> {
    std::size_t operator()(const quorvane::GrantScope& scope) const noexcept;
};

template <>
struct std::hash<quorvane::GrantBinding> {
    std::size_t operator()(const quorvane::GrantBinding& binding) const noexcept;
};

template <>
struct std::hash<quorvane::GrantRequest> {
    std::size_t operator()(const quorvane::GrantRequest& request) const noexcept;
};

template <>
struct std::hash<quorvane::GrantDisclosure> {
    std::size_t operator()(const quorvane::GrantDisclosure& disclosure) const noexcept;
};
