#pragma once

#include <string>
#include <string_view>

#include "QuorvaneCore/foundation/OwnerFacingError.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/grants/GrantSigning.hpp"
#include "QuorvaneCore/remote/RemoteDecisionVerification.hpp"
#include "QuorvaneCore/remote/RemoteOfferedCoverage.hpp"

namespace quorvane {

struct QuorvaneMetadata;

// Turns an accepted phone decision into a stored auto-allow grant, after checking that
// the coverage the request offered is still exactly what the phone was shown. The grant
// names the phone and is stored unarmed: it covers nothing until the owner arms it on
// this machine. Runs inside the metadata store's update.
struct RemoteGrantCommit {
    RemoteGrantCommit() = delete;

    static constexpr std::string_view missingCoverageDigestMessage =
        "The retained field list carries no offered-coverage digest.";
    static constexpr std::string_view coverageUnresolvedMessage =
        "The coverage this request offered no longer resolves.";
    static constexpr std::string_view coverageChangedMessage =
        "The coverage this request offered changed between publication and commit.";
    static constexpr std::string_view allowOnceMessage = "An allow-once decision creates no grant.";
    static constexpr std::string_view noDurationMessage =
        "A grant-creating decision carried no duration.";
    static constexpr std::string_view unknownMutationMessage =
        "A decision named a mutation this build does not compile.";
    static constexpr std::string_view noProjectsMessage =
        "A project-scoped decision named no projects.";
    static constexpr std::string_view noClientMessage =
        "A client-scoped decision named no enrolled client.";
    static constexpr std::string_view notUnarmedMessage =
        "A remotely created grant did not commit unarmed.";

    // A decision the commit refuses; every one carries digestMismatch.
    class Refusal final : public OwnerFacingError {
      public:
        explicit Refusal(std::string_view message,
                         RemoteRefusalReason reason = RemoteRefusalReason::digestMismatch);

        RemoteRefusalReason reason() const noexcept { return reason_; }
        const std::string& message() const noexcept { return ownerSentence(); }

        friend bool operator==(const Refusal& a, const Refusal& b) {
            return a.reason_ == b.reason_ && a.message() == b.message();
        }

      private:
        RemoteRefusalReason reason_;
    };

    // The stored grant. Throws Refusal, QuorvaneError (preparation, validity, the grant
    // limit) or the signer's error; on any of them the document gains no grant.
    static Grant commit(const RemoteAcceptedDecision& decision,
                        const RemoteOfferedCoverage::Offer& offer, Date now,
                        QuorvaneMetadata& document, const GrantSigning& signer);
    // The grant request the phone's choice stands for, over the narrowed environments.
    static GrantRequest request(const RemoteAcceptedDecision& decision);
};

}  // namespace quorvane
