#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneProviders/http/HTTPMethod.hpp"
#include "QuorvaneProviders/http/MutationRoute.hpp"
#include "QuorvaneProviders/http/TableRoute.hpp"

namespace quorvane {

// The one fixed operation a provider request performs. The seven cases before `table`
// are hard-wired OpenAI and Cloudflare routes; `table` and `tenantTable` name a route of
// a provider manifest; `mutation` names a write route with the method of this call.
// Built only through the makers below, each carrying exactly its own values.
class ProviderRoute {
  public:
    // In declaration order; `number` is the position (0 to 9).
    enum class Case : std::uint8_t {
        openAIListModels,
        cloudflareVerifyToken,
        cloudflareWorkerSecretPut,
        cloudflareWorkerSecretList,
        cloudflarePermissionGroups,
        cloudflareTokenCreate,
        cloudflareTokenRevoke,
        table,
        tenantTable,
        mutation,
    };

    static ProviderRoute openAIListModels();
    static ProviderRoute cloudflareVerifyToken();
    static ProviderRoute cloudflareWorkerSecretPut(std::string accountID, std::string scriptName);
    static ProviderRoute cloudflareWorkerSecretList(std::string accountID, std::string scriptName);
    static ProviderRoute cloudflarePermissionGroups();
    static ProviderRoute cloudflareTokenCreate();
    static ProviderRoute cloudflareTokenRevoke(std::string tokenID);
    static ProviderRoute table(TableRoute route);
    static ProviderRoute tenantTable(TableRoute route, std::string tenantID);
    static ProviderRoute mutation(MutationRoute route, HTTPMethod method);

    Case kind() const noexcept { return case_; }
    std::size_t number() const noexcept { return static_cast<std::size_t>(case_); }
    // The provider of a hard-wired case: openAI for openAIListModels, cloudflare for the
    // other six. Absent for the table and mutation cases, whose provider is their
    // route description's.
    std::optional<Provider> hardWiredProvider() const noexcept;

    // The associated values; empty texts and absent values for the cases without them.
    // Worker secret put and list:
    const std::string& accountID() const noexcept { return first_; }
    const std::string& scriptName() const noexcept { return second_; }
    // Token revocation:
    const std::string& tokenID() const noexcept { return first_; }
    // tenantTable:
    const std::string& tenantID() const noexcept { return first_; }
    // table and tenantTable:
    const std::optional<TableRoute>& tableRoute() const noexcept { return table_; }
    // mutation:
    const std::optional<MutationRoute>& mutationRoute() const noexcept { return mutation_; }
    const std::optional<HTTPMethod>& mutationMethod() const noexcept { return method_; }

    friend bool operator==(const ProviderRoute&, const ProviderRoute&) = default;

    // The case's number, then the associated values in order.
    std::size_t hashValue() const noexcept;

  private:
    explicit ProviderRoute(Case kind) : case_(kind) {}

    Case case_;
    std::string first_;
    std::string second_;
    std::optional<TableRoute> table_;
    std::optional<MutationRoute> mutation_;
    std::optional<HTTPMethod> method_;
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::ProviderRoute> {
    std::size_t operator()(const quorvane::ProviderRoute& route) const noexcept {
        return route.hashValue();
    }
};
