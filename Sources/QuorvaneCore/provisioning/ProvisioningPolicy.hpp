#pragma once

#include <optional>
#include <vector>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/provisioning/ProvisioningOutcome.hpp"

// Where a provisioning request starts, what a pending request offers, and the pruning of
// finished pending requests. Pure functions over the document; only `purge` changes it.
namespace quorvane {

struct ProvisioningPolicy {
    ProvisioningPolicy() = delete;

    // The refusal of a project and environment that do not fit together.
    static constexpr std::string_view invalidEnvironmentMessage =
        "That project and environment do not exist, or the environment is not in that "
        "project.";
    // How long an answered request stays readable after its expiry.
    static constexpr std::chrono::seconds answeredRetention{900};

    class Decision {
      public:
        enum class Kind {
            // A binding already covers the capability for the environment.
            bound,
            // The provider has no usable connection.
            connectionRequired,
            // The owner is to pick one of the listed vault items.
            resourceSelection,
            // The owner is to authorise a new scoped token through the connection.
            creationAuthorization,
        };

        static Decision bound(Binding binding);
        static Decision connectionRequired(Provider provider);
        // `vaultItemIDs` is never empty and holds no identifier twice.
        static Decision resourceSelection(UUID connectionID, std::vector<UUID> vaultItemIDs);
        static Decision creationAuthorization(UUID connectionID);

        Kind kind() const noexcept { return kind_; }
        // Present for `bound`.
        const std::optional<Binding>& binding() const noexcept { return binding_; }
        // Present for `connectionRequired`.
        const std::optional<Provider>& provider() const noexcept { return provider_; }
        // Present for `resourceSelection` and `creationAuthorization`.
        const std::optional<UUID>& connectionID() const noexcept { return connectionID_; }
        // Empty unless `resourceSelection`.
        const std::vector<UUID>& vaultItemIDs() const noexcept { return vaultItemIDs_; }

        friend bool operator==(const Decision&, const Decision&) = default;

      private:
        explicit Decision(Kind kind) : kind_(kind) {}

        Kind kind_;
        std::optional<Binding> binding_;
        std::optional<Provider> provider_;
        std::optional<UUID> connectionID_;
        std::vector<UUID> vaultItemIDs_;
    };

    // A connection of `provider` that can carry a binding now: verified, its vault item
    // present, of the same provider and not being deleted, and its verification present
    // and not expired at the provider.
    static bool isUsable(const Connection& connection, Provider provider,
                         const QuorvaneMetadata& document, Date now);

    // In order: the project and environment must fit (else QuorvaneError::invalidInput
    // with `invalidEnvironmentMessage`), a usable connection must exist, a covering binding
    // on one ends it, then the vault items the environment may use are offered, or a
    // creation is asked for.
    static Decision decide(const UUID& projectID, const UUID& environmentID, Provider provider,
                           ProvisioningCapability capability, const QuorvaneMetadata& document,
                           Date now);

    // The request's offered items that still exist, in stored order, with their current
    // labels.
    static std::vector<ProvisioningResourceChoice> choices(const PendingProvisioning& pending,
                                                           const QuorvaneMetadata& document);

    // Drops unanswered rows once they expire and answered rows once they are
    // `answeredRetention` past their expiry; the others keep their order. Idempotent.
    static void purge(QuorvaneMetadata& document, Date now);
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::ProvisioningPolicy::Decision> {
    std::size_t operator()(const quorvane::ProvisioningPolicy::Decision& decision) const noexcept;
};
