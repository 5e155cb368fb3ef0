#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/provisioning/ProvisioningOutcome.hpp"

// How one provisioning call is answered: the provider and capability checks, the policy's
// decision or the pending row the call names, and the outcome with its next step. The
// broker runs `answer` inside one locked update of the document (it purges and may open a
// row) and records the audit event of a `connectionRequired` answer itself.
namespace quorvane {

// The cached provider resources that already match a request: provider, the
// capability's inventory scope kinds, project, environment, document, current time and
// the largest number wanted.
using ProvisioningInventoryLookup = std::function<std::vector<ProvisioningInventoryMatch>(
    Provider provider, const std::set<ProviderResourceScopeKind>& scopeKinds, const UUID& projectID,
    const UUID& environmentID, const QuorvaneMetadata& document, Date now, std::size_t limit)>;

// What the answers need from the rest of the broker. The two redactions are required: an
// error's text or a stored failure message reaches an agent only through them.
struct ProvisioningAnswerServices {
    // The public text of a refusal.
    std::function<std::string(const std::exception& error)> publicError;
    // A stored failure message, shortened and scrubbed of secret-shaped text.
    std::function<std::string(std::string_view message)> safeError;
    // Absent until the resource inventory is composed in: then no match is ever offered.
    ProvisioningInventoryLookup inventoryMatches;
};

struct ProvisioningConversation {
    ProvisioningConversation() = delete;

    // At most this many cached matches are offered with a creation.
    static constexpr std::size_t inventoryMatchLimit = 5;

    // The answer to a call whose provider or capability provisioning does not support;
    // absent when both are supported. Reads nothing, so a caller can answer such a call
    // before it touches the document.
    static std::optional<ProvisioningOutcome> unsupported(const ProvisioningRequest& request);

    // Answers one call on `document` at `now`. Unsupported providers and capabilities
    // are answered before anything else is read; then finished pending rows are purged;
    // a first call is decided and may open a pending row; a later call is answered for
    // the row it names.
    static ProvisioningOutcome answer(const ProvisioningRequest& request,
                                      QuorvaneMetadata& document, Date now,
                                      const ProvisioningAnswerServices& services);

    // The answer for a pending row by its state at `now`.
    static ProvisioningOutcome outcome(const PendingProvisioning& row,
                                       const QuorvaneMetadata& document, Date now,
                                       const ProvisioningAnswerServices& services);
};

}  // namespace quorvane
