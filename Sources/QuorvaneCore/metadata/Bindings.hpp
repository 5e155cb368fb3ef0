#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"

namespace quorvane {

enum class CloudflareDeploymentMode { immediateScriptUpdate };
const std::string& rawValue(CloudflareDeploymentMode mode) noexcept;

enum class CloudflareDestinationClass { development, staging, production, unknown };
const std::string& rawValue(CloudflareDestinationClass destinationClass) noexcept;
std::optional<CloudflareDestinationClass> cloudflareDestinationClassFromRawValue(
    std::string_view text) noexcept;
// The order in which the owner's window offers them.
inline constexpr std::array<CloudflareDestinationClass, 4> allCloudflareDestinationClasses = {
    CloudflareDestinationClass::development, CloudflareDestinationClass::staging,
    CloudflareDestinationClass::production, CloudflareDestinationClass::unknown};

// Where a Worker secret delivery writes.
struct CloudflareWorkerDestination {
    std::string accountID;
    std::string scriptName;
    CloudflareDeploymentMode deploymentMode = CloudflareDeploymentMode::immediateScriptUpdate;
    CloudflareDestinationClass destinationClass = CloudflareDestinationClass::unknown;

    nlohmann::json toJSON() const;
    static CloudflareWorkerDestination fromJSON(const nlohmann::json& object);

    friend bool operator==(const CloudflareWorkerDestination&,
                           const CloudflareWorkerDestination&) = default;
};

// The owner's permission for one environment to run a fixed set of operations through
// one connection.
struct Binding {
    UUID id;
    UUID projectID;
    UUID environmentID;
    UUID connectionID;
    std::set<Operation> allowedOperations;
    std::optional<CloudflareWorkerDestination> cloudflareWorkerDestination;
    std::optional<ProviderResourceScope> resourceScope;

    nlohmann::json toJSON() const;
    static Binding fromJSON(const nlohmann::json& object);

    friend bool operator==(const Binding&, const Binding&);
};

// JSON: the raw value, exactly; any other value throws DecodingError.
void to_json(nlohmann::json& json, CloudflareDeploymentMode value);
void from_json(const nlohmann::json& json, CloudflareDeploymentMode& value);
void to_json(nlohmann::json& json, CloudflareDestinationClass value);
void from_json(const nlohmann::json& json, CloudflareDestinationClass& value);

// ---------------------------------------------------------------------------
// Runtime authorizations
// ---------------------------------------------------------------------------

// Allows one vault item to be the source value delivered through one binding.
struct RuntimeSourceAuthorization {
    UUID id;
    UUID sourceVaultItemID;
    UUID bindingID;
    UUID projectID;
    UUID environmentID;

    nlohmann::json toJSON() const;
    static RuntimeSourceAuthorization fromJSON(const nlohmann::json& object);

    friend bool operator==(const RuntimeSourceAuthorization&, const RuntimeSourceAuthorization&);
};

// Allows the runtime-delivery command to place one vault item's value in one variable
// of one environment. Variable names compare exactly.
struct RuntimeInjectionAuthorization {
    UUID id;
    UUID vaultItemID;
    UUID projectID;
    UUID environmentID;
    std::string variableName;
    Date createdAt;

    nlohmann::json toJSON() const;
    static RuntimeInjectionAuthorization fromJSON(const nlohmann::json& object);

    friend bool operator==(const RuntimeInjectionAuthorization&, const RuntimeInjectionAuthorization&);
};

}  // namespace quorvane
