#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/metadata/ActionRecords.hpp"
#include "QuorvaneCore/metadata/Projects.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"

namespace quorvane {

// One listed provider object, reduced to value-free text.
struct ResourceOperationItem {
    // The provider's identifier of the object.
    std::string id;
    // A human name, when the provider has one distinct from the id.
    std::optional<std::string> label;
    // Further value-free properties, such as a DNS record's type.
    std::map<std::string, std::string> attributes;

    // Keys "id", "label" (left out when absent), "attributes" (an object of texts).
    nlohmann::json toJSON() const;
    static ResourceOperationItem fromJSON(const nlohmann::json& object);

    friend bool operator==(const ResourceOperationItem&, const ResourceOperationItem&) = default;
};

// The answer to a delete asked without confirmation: what a confirmed delete would
// remove, and what the agent repeats to confirm.
struct ResourceDeletePreview {
    // The exact id a confirmed delete would remove.
    std::string resourceID;
    ResourceKind resourceKind;
    // One sentence naming the object, its scope, the project and the environment.
    std::string summary;
    // The exact resource id, repeated by the agent with the confirmation flag.
    std::string confirmationToken;

    // Keys "resourceID", "resourceKind", "summary", "confirmationToken"; all required.
    nlohmann::json toJSON() const;
    static ResourceDeletePreview fromJSON(const nlohmann::json& object);

    friend bool operator==(const ResourceDeletePreview&, const ResourceDeletePreview&) = default;
};

// A value-free account of what a resource operation did or found at the provider. No
// field ever holds a secret value; a refused or failed operation ends in an error
// instead of a result.
struct ResourceOperationResult {
    // The audit detail of a delete preview.
    static constexpr std::string_view deletePreviewAuditDetail =
        "Delete preview only; nothing was removed and no provider request was sent.";

    // The operation's wire name.
    std::string operation;
    OperationKind kind;
    ResourceKind resourceKind;
    // The exact id of the object acted on, when there is one.
    std::optional<std::string> resourceID;
    // One sentence saying what happened, or for a preview what did not.
    std::string effect;
    // For a list: how many objects the provider reported, which may exceed the items.
    std::optional<std::int64_t> count;
    // The listed objects in the provider's order; empty for anything but a list.
    std::vector<ResourceOperationItem> items;
    // Only on the answer to a delete without confirmation.
    std::optional<ResourceDeletePreview> preview;

    // What the execute verb returns to the agent: the effect as summary, and fields
    // "kind", "resource", "effect", then "resource_id" and "count" when present, "ids"
    // and "labels" for a list with items, and "preview" with "confirmation_required" on
    // a preview. Item attributes never reach it.
    ActionResult actionResult() const;

    // A delete whose arguments do not confirm it is answered with a preview, without any
    // approval, owner authentication or provider request.
    static bool isDeletePreviewRequest(Operation operation,
                                       const ResourceMutationArguments& arguments);
    // The preview answer for a delete resolved to `scope` in `project` / `environment`.
    // Throws QuorvaneError::invalidInput "A delete requires the exact resource id." when
    // the arguments carry no id.
    static ResourceOperationResult deletePreview(Operation operation,
                                                 const ResourceMutationArguments& arguments,
                                                 const ProviderResourceScope& scope,
                                                 const Project& project,
                                                 const Environment& environment);

    // Keys "operation", "kind", "resourceKind", "resourceID", "effect", "count", "items",
    // "preview"; "resourceID", "count" and "preview" are left out when absent, every
    // other key is required.
    nlohmann::json toJSON() const;
    static ResourceOperationResult fromJSON(const nlohmann::json& object);

    friend bool operator==(const ResourceOperationResult&,
                           const ResourceOperationResult&) = default;
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::ResourceOperationItem> {
    std::size_t operator()(const quorvane::ResourceOperationItem& item) const noexcept;
};

template <>
struct std::hash<quorvane::ResourceDeletePreview> {
    std::size_t operator()(const quorvane::ResourceDeletePreview& preview) const noexcept;
};

template <>
struct std::hash<quorvane::ResourceOperationResult> {
    std::size_t operator()(const quorvane::ResourceOperationResult& result) const noexcept;
};
