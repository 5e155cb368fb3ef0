#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/metadata/ActionRecords.hpp"
#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvaneCore/metadata/Projects.hpp"
#include "QuorvaneCore/vault/VaultItem.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"

namespace quorvane {

// Everything the owner's approval sheet says about one resource operation: the object,
// what exactly will happen, the system's promise, the warnings that apply and the digest
// that binds the approval to this one request. Composed once per approval request from
// the operation's class, the bound scope, the agent's arguments and the environment;
// never holds a secret value.
struct ResourceOperationDisclosure {
    static constexpr std::string_view safetySentence =
        "Approved on this Mac and receipted. The provider credential stays in the Keychain and "
        "is never returned to the agent.";
    static constexpr std::string_view deleteSafetySentence =
        "Approved on this computer and receipted. Deleting is not reversible from Quorvane; the "
        "exact resource id above is what will be removed.";
    static constexpr std::string_view productionSentence =
        "WARNING: this environment is production. This change takes effect on live traffic.";
    static constexpr std::string_view vercelValueSentence =
        "Vercel returns environment-variable values on this route. Quorvane drops every "
        "value-bearing field inside the transport, so no value reaches this sheet, the "
        "result, the receipt or the agent.";
    static constexpr std::string_view localIdempotencySentence =
        "Repeating this would create a second object. Quorvane refuses a second dispatch "
        "under the same idempotency key; the provider does not de-duplicate on this route.";

    // Which object: the resource kind and the bound scope.
    std::string resourceLine;
    // What will happen, with the exact id and the typed fields.
    std::string actionLine;
    std::string safetyLine;
    OperationTrustClass trustClass;
    OperationKind kind;
    ResourceKind resourceKind;
    std::optional<std::string> resourceID;
    std::string scopeLabel;
    // Present in a production environment.
    std::optional<std::string> productionWarning;
    // Present where the provider's reply on this route carries values.
    std::optional<std::string> valueDisclosure;
    // Present where a repeat would create a second object.
    std::optional<std::string> idempotencyNote;
    std::string requestDigest;

    // How the action line carries what the agent sent (field values, the resource id).
    enum class AgentText {
        // As sent.
        asSent,
        // Each value through `sheetQuoted`, and "unknown" for an id the line needs but the
        // arguments lack: the form of the owner's approval sheet, where an agent must not
        // be able to make its values read as a sentence of the sheet.
        quoted,
    };

    // The disclosure of `operation` with `arguments` under `scope` in `environment`.
    static ResourceOperationDisclosure compose(Operation operation,
                                               const ResourceMutationArguments& arguments,
                                               const Environment& environment,
                                               const ProviderResourceScope& scope,
                                               std::string requestDigest,
                                               AgentText agentText = AgentText::asSent);

    // An agent-supplied text as the sheet shows it: in double quotes, a backslash or a
    // double quote inside escaped with a backslash, and every control, bidirectional
    // formatting or line-break character (and every ill-formed byte) shown as U+FFFD.
    static std::string sheetQuoted(std::string_view text);

    // Keyed by the field names; "resourceID", "productionWarning", "valueDisclosure" and
    // "idempotencyNote" are left out when absent, the other eight are required.
    nlohmann::json toJSON() const;
    static ResourceOperationDisclosure fromJSON(const nlohmann::json& object);

    friend bool operator==(const ResourceOperationDisclosure&,
                           const ResourceOperationDisclosure&) = default;
};

// The digest that binds an approval to one resource request: computed before the owner
// is asked and again before the request leaves the machine, which refuses it when the
// two differ. It covers the request, the managing credential and its verification, the
// environment's production flag, the bound scope and every argument.
struct ResourceRequestDigest {
    ResourceRequestDigest() = delete;

    static constexpr std::string_view domainTag = "quorvane.resource.request.digest";

    // The texts in order: the tag; the request's project, environment and binding ids;
    // the connection's id; the vault item's id, keychain account and credential version
    // (or "none"); the verification's contract revision (or "none"), verifiedAt in
    // seconds since 1970 (0 without a verification) and principal id (or "unknown"); the
    // operation's wire name; "production" and the environment's flag; "source" and three
    // times "none"; then the scope's and the arguments' canonical fields. Identifiers in
    // upper-case UUID text; no count of fields.
    static std::vector<std::string> fields(const ActionRequest& request,
                                           const Environment& environment,
                                           const Connection& connection, const VaultItem& vaultItem,
                                           const ProviderResourceScope& scope,
                                           const ResourceMutationArguments& arguments);
    // CanonicalDigest::hex of `fields`.
    static std::string hex(const ActionRequest& request, const Environment& environment,
                           const Connection& connection, const VaultItem& vaultItem,
                           const ProviderResourceScope& scope,
                           const ResourceMutationArguments& arguments);
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::ResourceOperationDisclosure> {
    std::size_t operator()(const quorvane::ResourceOperationDisclosure& disclosure) const noexcept;
};
