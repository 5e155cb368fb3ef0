#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"
#include "QuorvaneCore/broker/Broker.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvaneCore/agents/AgentBindings.hpp"
#include "QuorvaneCore/broker/AuditStore.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/grants/GrantRecords.hpp"
#include "QuorvaneCore/grants/GrantSigning.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {

namespace {

constexpr std::string_view pairOperation = "agent.pair";
constexpr std::string_view revokeAgentOperation = "agent.revoke";

constexpr std::string_view noPendingPairingMessage =
    "No pairing is pending on this connection. Call quorvane_pair without confirm first to get "
    "a code.";
constexpr std::string_view originChangedMessage =
    "The pairing request no longer matches this connection.";
constexpr std::string_view codeExpiredMessage =
    "The pairing code expired. Call quorvane_pair without confirm to get a new one.";
constexpr std::string_view noPairingSheetMessage =
    "This Quorvane composition cannot present a pairing sheet.";
constexpr std::string_view attemptsUsedUpMessage =
    "The code did not match five times. The pairing request is over; call quorvane_pair "
    "without confirm to start again.";
// One sheet at a time: a second confirmation would check its code against a pending
// pairing that the open sheet is about to write back or clear, and could pair twice.
constexpr std::string_view sheetAlreadyOpenMessage =
    "A pairing sheet is already open on the computer. Finish or dismiss it first.";
constexpr std::string_view revocationCounterMessage =
    "The document's revocation counter cannot go higher, so nothing was revoked.";

constexpr std::string_view expiredBeforeTypedResult =
    "The pairing code expired before it was typed.";
constexpr std::string_view sheetDismissedResult =
    "The pairing sheet was dismissed; nothing was paired.";
constexpr std::string_view attemptsUsedUpResult =
    "Five wrong codes; the pairing request was discarded.";
constexpr std::string_view authenticationFailedResult =
    "Owner authentication failed or was cancelled; nothing was paired.";

// "1 attempt" or "N attempts".
std::string attemptsText(int remaining) {
    return std::to_string(remaining) + (remaining == 1 ? " attempt" : " attempts");
}

AuditEvent agentEvent(std::string_view operation, AuditDecision decision, std::string result) {
    return newAuditEvent(std::string(operation), decision, std::move(result));
}

// Runs `action` when the scope ends, however it ends.
template <class Action>
class ScopeExit {
  public:
    explicit ScopeExit(Action action) : action_(std::move(action)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() { action_(); }

  private:
    Action action_;
};

}  // namespace

// --- Identification by origin -------------------------------------------------------------

ClientIdentity QuorvaneBroker::identify(const std::optional<AgentConnectionOrigin>& origin,
                                        const std::optional<ClientCredential>& presenting) {
    // Recorded first, so the connection's origin stands whatever the lookups below meet.
    {
        std::lock_guard guard(mutex_);
        connectionOrigin_ = origin;
    }
    if (origin && origin->origin.canPair()) {
        std::optional<UUID> boundID;
        try {
            boundID = agentBindings_->clientID(origin->origin.digest());
        } catch (...) {
            // A binding store that cannot answer is no binding: the credential decides.
        }
        std::optional<QuorvaneMetadata> document;
        if (boundID) {
            try {
                document = metadata_->load();
            } catch (...) {
                // Unreadable: identified by the credential instead.
            }
        }
        if (document) {
            const auto& clients = document->enrolledClients;
            const auto bound =
                std::find_if(clients.begin(), clients.end(),
                             [&](const EnrolledClient& client) { return client.id == *boundID; });
            // Only an active paired instance is found by where it runs; a revoked,
            // deleted or legacy client behind a leftover binding is not.
            if (bound != clients.end() && bound->isActive() &&
                bound->kind == EnrolledClientKind::pairedInstance) {
                ClientIdentity identity = ClientIdentity::enrolled(
                    bound->id, bound->displayName, bound->generation(), origin->origin.strength());
                std::lock_guard guard(mutex_);
                presentedClient_ = identity;
                return identity;
            }
        }
    }
    return identify(presenting);
}

bool QuorvaneBroker::hostInstanceStillRunning() const {
    std::optional<HostInstance> host;
    {
        std::lock_guard guard(mutex_);
        if (connectionOrigin_) {
            host = connectionOrigin_->host;
        }
    }
    if (!host) {
        return true;  // No process to watch.
    }
    // The recorded instance came from the origin reader, which takes the start time from
    // /proc: boot time in whole seconds plus the start offset in clock ticks, turned into
    // seconds and microseconds by one fixed calculation. The same process therefore reads
    // back exactly the same two numbers, and the comparison is for equality of both. Their
    // resolution is one clock tick (10 ms at the usual 100 Hz): two processes under one
    // pid that started within one tick cannot be told apart, which would need the pid
    // space to wrap around within that tick. A wall clock stepped since the recording
    // moves the kernel's boot time and makes a running host read as a different one; that
    // errs on the side of asking the owner again.
    return AgentOriginReader::isRunning(*host);
}

// --- Pairing ---------------------------------------------------------------------------------

AgentPairingOutcome QuorvaneBroker::pair(const AgentPairingRequest& request) {
    std::optional<AgentConnectionOrigin> connection;
    ClientIdentity presented;
    {
        std::lock_guard guard(mutex_);
        connection = connectionOrigin_;
        presented = presentedClient_;
    }
    if (!connection || !connection->origin.canPair()) {
        throw QuorvaneError::policyDenied(sentence(AgentIdentificationStrength::none));
    }
    // Only an identity found by origin or set by a pairing carries an identification.
    if (presented.isEnrolled() && presented.identification()) {
        throw QuorvaneError::policyDenied("This agent is already paired as " +
                                          presented.name().value_or("") +
                                          ". Revoke it in the Quorvane app to pair it again.");
    }
    const Date now = currentTime();
    if (!request.confirm) {
        return issuePairingCode(connection->origin, now);
    }
    return confirmPairing(connection->origin, now);
}

AgentPairingOutcome QuorvaneBroker::issuePairingCode(const AgentOrigin& origin, Date now) {
    PendingPairing pending(origin, PairingCode::generate(), now);
    AgentPairingOutcome outcome = AgentPairingOutcome::codeIssued(pending);
    {
        std::lock_guard guard(mutex_);
        // One pending pairing per broker: a new code replaces any earlier one.
        pendingPairing_ = std::move(pending);
    }
    appendEvent(agentEvent(pairOperation, AuditDecision::pending,
                           "A pairing was requested by " + origin.clientLine() + " in " +
                               origin.folderLine() + ". " + sentence(origin.strength())));
    return outcome;
}

AgentPairingOutcome QuorvaneBroker::confirmPairing(const AgentOrigin& origin, Date now) {
    std::optional<PendingPairing> pending;
    bool expired = false;
    {
        std::lock_guard guard(mutex_);
        if (pairingSheetOpen_) {
            throw QuorvaneError::policyDenied(std::string(sheetAlreadyOpenMessage));
        }
        if (!pendingPairing_) {
            throw QuorvaneError::invalidInput(std::string(noPendingPairingMessage));
        }
        if (pendingPairing_->origin() != origin) {
            pendingPairing_.reset();
            throw QuorvaneError::policyDenied(std::string(originChangedMessage));
        }
        if (pendingPairing_->isExpired(now)) {
            pendingPairing_.reset();
            expired = true;
        } else if (!pairingSheet_) {
            throw QuorvaneError::unsupported(std::string(noPairingSheetMessage));
        } else {
            // Worked on as a copy while the sheet is open; written back or cleared after.
            pending = *pendingPairing_;
            pairingSheetOpen_ = true;
        }
    }
    if (expired) {
        appendEvent(agentEvent(pairOperation, AuditDecision::blocked,
                               std::string(expiredBeforeTypedResult)));
        throw QuorvaneError::policyDenied(std::string(codeExpiredMessage));
    }
    // The slot stays taken until this confirmation has finished, through the owner's
    // authentication and the enrollment, so no second sheet can pair the same agent.
    const ScopeExit sheetClosed([this] {
        std::lock_guard guard(mutex_);
        pairingSheetOpen_ = false;
    });
    auto clearPending = [this] {
        std::lock_guard guard(mutex_);
        pendingPairing_.reset();
    };

    const std::optional<PairingSheetReply> reply =
        pairingSheet_(PairingSheetDetails::forPending(*pending));
    if (!reply) {
        clearPending();
        appendEvent(
            agentEvent(pairOperation, AuditDecision::denied, std::string(sheetDismissedResult)));
        throw QuorvaneError::approvalDenied();
    }

    const PendingPairing::Check check = pending->check(reply->typedCode, currentTime());
    switch (check.kind) {
        case PendingPairing::Check::Kind::expired:
            clearPending();
            throw QuorvaneError::policyDenied(std::string(codeExpiredMessage));
        case PendingPairing::Check::Kind::exhausted:
            clearPending();
            appendEvent(agentEvent(pairOperation, AuditDecision::blocked,
                                   std::string(attemptsUsedUpResult)));
            throw QuorvaneError::policyDenied(std::string(attemptsUsedUpMessage));
        case PendingPairing::Check::Kind::wrong: {
            {
                std::lock_guard guard(mutex_);
                pendingPairing_ = *pending;  // The wrong attempt counts.
            }
            const std::string left = attemptsText(check.remaining);
            appendEvent(agentEvent(pairOperation, AuditDecision::denied,
                                   "The typed code did not match; " + left + " left."));
            throw QuorvaneError::policyDenied("The code did not match. " + left +
                                              " left; call quorvane_pair with confirm true to "
                                              "try again.");
        }
        case PendingPairing::Check::Kind::matched:
            break;
    }

    // A name that cleans to nothing leaves the pending pairing as it is, so the same code
    // can be confirmed again with a usable name.
    std::optional<std::string> name = ClientEnrollment::sanitizedDisplayName(reply->name);
    if (!name) {
        name = ClientEnrollment::sanitizedDisplayName(origin.suggestedName());
    }
    if (!name) {
        throw QuorvaneError::invalidInput(std::string(ClientEnrollment::pairedNameMissingMessage));
    }

    std::optional<OwnerAuthentication> authentication;
    try {
        authentication = authenticator_->authenticateOwner(
            ownerPromptLines({"Pair " + origin.clientLine() + " in " + origin.folderLine() +
                              " with Quorvane as " + quotedName(*name)}),
            {});
    } catch (...) {
        clearPending();
        appendEvent(agentEvent(pairOperation, AuditDecision::denied,
                               std::string(authenticationFailedResult)));
        throw;
    }
    // The owner's proof is for this pairing only and unlocks nothing later.
    authentication->invalidate();

    const EnrolledClient client = metadata_->updateResult([&](QuorvaneMetadata& document) {
        return ClientEnrollment::enrollPaired(*name, origin, currentTime(), document);
    });

    try {
        agentBindings_->bind(origin.digest(), client.id);
    } catch (...) {
        // A client row that no binding leads to would only take a slot.
        try {
            metadata_->update([&](QuorvaneMetadata& document) {
                std::erase_if(document.enrolledClients,
                              [&](const EnrolledClient& row) { return row.id == client.id; });
            });
        } catch (...) {
            // The binding's refusal is what the agent needs to hear.
        }
        clearPending();
        throw;
    }

    const ClientIdentity identity = ClientIdentity::enrolled(
        client.id, client.displayName, client.generation(), origin.strength());
    {
        std::lock_guard guard(mutex_);
        pendingPairing_.reset();
        presentedClient_ = identity;
    }
    appendEvent(agentEvent(pairOperation, AuditDecision::approved,
                           "Paired \"" + client.displayName + "\" \u2014 " + origin.clientLine() +
                               " in " + origin.folderLine() + ". " + sentence(origin.strength())));
    return AgentPairingOutcome::paired(client.displayName, origin.strength());
}

// --- Revocation ------------------------------------------------------------------------------

EnrolledClient QuorvaneBroker::revokeAgent(const UUID& clientID) {
    struct Revocation {
        EnrolledClient client;
        // Ended and signed again: these count, and the audit row names their number.
        std::vector<UUID> endedGrants;
        // Every grant given a revocation date here, signed or not.
        std::vector<UUID> stoppedGrants;
        std::int64_t generation = 0;
    };
    std::exception_ptr recordFailure;
    Revocation revocation = metadata_->updateResult([&](QuorvaneMetadata& document) {
        const Date now = currentTime();
        std::vector<Grant> live;
        std::copy_if(document.grants.begin(), document.grants.end(), std::back_inserter(live),
                     [&](const Grant& grant) {
                         return grant.scope.clientID == clientID && !grant.revokedAt;
                     });
        Revocation result{ClientEnrollment::revoke(clientID, now, document), {}, {}, 0};
        // One step per live grant and one for the revocation itself; refused before any
        // change when the counter cannot take them (the closure's throw saves nothing).
        if (document.revocationGeneration >
            std::numeric_limits<std::int64_t>::max() - static_cast<std::int64_t>(live.size()) - 1) {
            throw QuorvaneError::storage(std::string(revocationCounterMessage));
        }
        // The broker's own record first, as for a single grant's revocation.
        recordFailure = recordEndedGrants(live, document, now);
        for (Grant& grant : document.grants) {
            if (grant.scope.clientID != clientID || grant.revokedAt) {
                continue;
            }
            grant.revokedAt = now;
            result.stoppedGrants.push_back(grant.id);
            try {
                grant.mac = grantSigner_->mac(grant);
            } catch (...) {
                // Keeps its old code, which no longer matches, so it verifies nowhere.
                continue;
            }
            document.revocationGeneration += 1;
            result.endedGrants.push_back(grant.id);
        }
        document.revocationGeneration += 1;
        result.generation = document.revocationGeneration;
        return result;
    });
    const EnrolledClient& client = revocation.client;

    // What this process holds for the client goes first, before the steps that can fail:
    // a watermark or binding store that refuses must not leave secrets read under its
    // grants in memory, nor a presence that could arm one of them.
    for (const UUID& grantID : revocation.stoppedGrants) {
        grantCache_->invalidate(grantID);
    }
    std::optional<OwnerAuthentication> dropped;
    {
        std::lock_guard guard(mutex_);
        if (armingGrantID_ &&
            std::find(revocation.stoppedGrants.begin(), revocation.stoppedGrants.end(),
                      *armingGrantID_) != revocation.stoppedGrants.end()) {
            dropped = std::move(armingAuthentication_);
            armingAuthentication_.reset();
            armingGrantID_.reset();
        }
        if (presentedClient_.id() == client.id) {
            presentedClient_ = ClientIdentity::unenrolled(UnenrolledReason::revoked);
        }
    }
    if (dropped) {
        dropped->invalidate();
    }

    // The document already holds the revocation, so each further step is tried and the
    // first failure reported: a binding left to a revoked client would only keep the
    // agent from pairing again.
    std::exception_ptr failure = recordFailure;
    try {
        grantSigner_->raiseRevocationWatermark(revocation.generation);
    } catch (...) {
        if (!failure) {
            failure = std::current_exception();
        }
    }
    if (client.pairingDigest) {
        try {
            agentBindings_->unbind(*client.pairingDigest);
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }

    std::string result = "Revoked \"" + client.displayName + "\"";
    if (const std::size_t ended = revocation.endedGrants.size(); ended > 0) {
        result += " and ended " + std::to_string(ended) + (ended == 1 ? " grant" : " grants") +
                  " keyed on it";
    }
    result += ". No other agent was touched.";
    appendEvent(agentEvent(revokeAgentOperation, AuditDecision::blocked, std::move(result)));

    if (failure) {
        std::rethrow_exception(failure);
    }
    return client;
}

}  // namespace quorvane
