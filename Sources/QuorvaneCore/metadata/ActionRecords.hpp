#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceMutationArguments.hpp"

namespace quorvane {

// ---------------------------------------------------------------------------
// Action request, provider receipt and action result
// ---------------------------------------------------------------------------

// What an agent asks for: one operation through one binding of one project environment.
struct ActionRequest {
    UUID projectID;
    UUID environmentID;
    UUID bindingID;
    Operation operation;
    // The arguments of a provider resource operation; absent for every other operation.
    std::optional<ResourceMutationArguments> resourceMutation;

    nlohmann::json toJSON() const;
    static ActionRequest fromJSON(const nlohmann::json& object);

    friend bool operator==(const ActionRequest&, const ActionRequest&) = default;
};

// A provider's acknowledgement of a runtime write of one secret variable into a
// provider-hosted script.
struct ProviderReceipt {
    std::string provider;
    std::string accountID;
    std::string scriptName;
    std::string variableName;
    std::string bindingType;
    std::string status;
    bool valueVerified = false;

    nlohmann::json toJSON() const;
    static ProviderReceipt fromJSON(const nlohmann::json& object);

    friend bool operator==(const ProviderReceipt&, const ProviderReceipt&) = default;
};

// What an agent gets back: a summary and value-free details.
struct ActionResult {
    std::string summary;
    std::map<std::string, std::string> fields;

    nlohmann::json toJSON() const;
    static ActionResult fromJSON(const nlohmann::json& object);

    friend bool operator==(const ActionResult&, const ActionResult&) = default;
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::ActionRequest> {
    std::size_t operator()(const quorvane::ActionRequest& request) const noexcept;
};

template <>
struct std::hash<quorvane::ProviderReceipt> {
    std::size_t operator()(const quorvane::ProviderReceipt& receipt) const noexcept;
};

template <>
struct std::hash<quorvane::ActionResult> {
    std::size_t operator()(const quorvane::ActionResult& result) const noexcept;
};
