#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/remote/RemoteSignedRecords.hpp"

namespace quorvane {

struct QuorvaneMetadata;

// The one place where a grant offer made to a phone becomes the concrete coverage it
// stands for, written as a canonical field list and its digest. The digest travels to
// the phone inside the summary and is recomputed from the live document at commit, so a
// grant never covers more than the phone was shown. Pure: holds nothing, changes nothing.
struct RemoteOfferedCoverage {
    RemoteOfferedCoverage() = delete;

    static constexpr std::string_view domainTag = "quorvane.remote.offeredcoverage.v1";
    static constexpr std::string_view noUsableScopeMessage =
        "A grant offer must name at least one usable scope.";

    // What a pending request offered the phone, typed.
    struct Offer {
        std::set<RemoteDecisionScope> scopes;
        // Offered for the phone's choice; they take no part in the coverage.
        std::set<RemoteDecisionDuration> durations;
        std::set<UUID> projectIDs;
        std::set<UUID> environmentIDs;
        bool production = false;
        std::set<Operation> mutations;
        std::optional<UUID> agentClientID;

        // Projects (with at least one project) win over a client scope (with a client
        // id); `once` alone has no grant scope.
        std::optional<GrantScope> widestScope() const;

        friend bool operator==(const Offer&, const Offer&) = default;
    };

    // The canonical coverage: ids lower-case and sorted, operations sorted.
    struct Identity {
        struct BindingOperations {
            std::string bindingID;
            std::vector<std::string> operations;

            BindingOperations(std::string_view bindingID, std::vector<std::string> operations);

            friend bool operator==(const BindingOperations&, const BindingOperations&) = default;
        };

        std::vector<std::string> bindingIDs;
        std::vector<std::string> environmentIDs;
        std::vector<BindingOperations> operations;
        std::vector<std::string> mutations;
        bool production = false;

        Identity(std::vector<std::string> bindingIDs, std::vector<std::string> environmentIDs,
                 std::vector<BindingOperations> operations, std::vector<std::string> mutations,
                 bool production);

        friend bool operator==(const Identity&, const Identity&) = default;
    };

    // The request the offer stands for, with a one-day duration (the coverage does not
    // depend on it). Throws invalidInput when no scope is usable.
    static GrantRequest offerRequest(const Offer& offer);
    // That request prepared against the live document, with no deciding device; the
    // preparation's errors pass unchanged.
    static GrantDraft coverage(const Offer& offer, const QuorvaneMetadata& document, Date now);
    static Identity identity(const GrantDraft& draft, const std::set<Operation>& offeredMutations);
    static std::vector<std::string> fields(const Identity& identity);
    static std::vector<std::string> fields(const GrantDraft& draft,
                                           const std::set<Operation>& offeredMutations);
    static std::string digest(const Identity& identity);
    static std::string digest(const GrantDraft& draft, const std::set<Operation>& offeredMutations);
    static std::string digest(const Offer& offer, const QuorvaneMetadata& document, Date now);

    // The offered environments a phone's choice reaches: existing ones, inside the chosen
    // projects for a projects scope, and not production unless production was included.
    static std::set<UUID> narrowed(const std::set<UUID>& offeredEnvironmentIDs,
                                   RemoteDecisionScope scopeKind,
                                   const std::set<UUID>& scopeProjectIDs, bool includeProduction,
                                   const QuorvaneMetadata& document);
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::RemoteOfferedCoverage::Offer> {
    std::size_t operator()(const quorvane::RemoteOfferedCoverage::Offer& offer) const noexcept;
};

template <>
struct std::hash<quorvane::RemoteOfferedCoverage::Identity> {
    std::size_t operator()(
        const quorvane::RemoteOfferedCoverage::Identity& identity) const noexcept;
};
