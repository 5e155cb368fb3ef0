#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "QuorvaneCore/delivery/DeliveryRecords.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/secrets/CompositeCredential.hpp"

namespace quorvane {

struct QuorvaneMetadata;
struct VaultItem;

// Which deliveries into a provider's secret store an environment offers, worked out from
// the document alone: a binding of the environment that names its container at the
// provider, on a connection of the store's provider, and allows every write the store
// needs. The deliver sheet and the environment's delivery section take their options
// from here, so both show the same destinations in the same order. The broker checks the
// request again when the delivery is made.
struct DeliveryDestinations {
    DeliveryDestinations() = delete;

    // One delivery the environment offers; its binding is its identity.
    struct Option {
        UUID bindingID;
        UUID projectID;
        UUID environmentID;
        SecretStore store;
        // The owner's words for the container (Worker script, Vercel project, repository).
        std::string scopeLabel;
        std::string connectionLabel;
        // The vault items whose value may be delivered through it, in document order.
        std::vector<UUID> sourceItemIDs;

        // "Environment variable on checkout-web": the store's label, " on ", the scope.
        std::string title() const;

        friend bool operator==(const Option&, const Option&) = default;
    };

    // The environment's options ordered by title (scalar by scalar under canonical
    // equivalence, case-sensitive); equal titles keep their bindings' document order.
    static std::vector<Option> available(const QuorvaneMetadata& document,
                                         const UUID& environmentID);
    // The fields of which exactly one must be chosen to deliver the item: those of its
    // provider's multi-field credential kind, in their order; none when the value is
    // delivered whole (no provider, one the catalog does not list, a single token).
    static std::vector<CompositeCredentialField> deliverableFields(const VaultItem& item);
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::DeliveryDestinations::Option> {
    std::size_t operator()(const quorvane::DeliveryDestinations::Option& option) const noexcept;
};
