/*
 * Builds provider routes as a case plus the values that case needs, then derives the fixed
 * provider and the hash from the case. Each maker starts from a route holding only its case and
 * fills in its own values, leaving the rest empty or absent. The hash reads those values back
 * without checking that they are there, so it depends on the makers having set them.
 */
#include "QuorvaneProviders/http/ProviderRoute.hpp"

#include <utility>

#include "QuorvaneCore/foundation/RecordHash.hpp"

namespace quorvane {

ProviderRoute ProviderRoute::openAIListModels() {
    return ProviderRoute(Case::openAIListModels);
}
ProviderRoute ProviderRoute::cloudflareVerifyToken() {
    return ProviderRoute(Case::cloudflareVerifyToken);
}
ProviderRoute ProviderRoute::cloudflareWorkerSecretPut(std::string accountID,
                                                       std::string scriptName) {
    ProviderRoute route(Case::cloudflareWorkerSecretPut);
    // The two text slots are shared between cases: the first holds an account here, a token
    // identifier for a revocation and a tenant for tenantTable, so its meaning always comes from
    // the case.
    route.first_ = std::move(accountID);
    route.second_ = std::move(scriptName);
    return route;
}
ProviderRoute ProviderRoute::cloudflareWorkerSecretList(std::string accountID,
                                                        std::string scriptName) {
    ProviderRoute route(Case::cloudflareWorkerSecretList);
    route.first_ = std::move(accountID);
    route.second_ = std::move(scriptName);
    return route;
}
ProviderRoute ProviderRoute::cloudflarePermissionGroups() {
    return ProviderRoute(Case::cloudflarePermissionGroups);
}
ProviderRoute ProviderRoute::cloudflareTokenCreate() {
    return ProviderRoute(Case::cloudflareTokenCreate);
}
ProviderRoute ProviderRoute::cloudflareTokenRevoke(std::string tokenID) {
    ProviderRoute route(Case::cloudflareTokenRevoke);
    route.first_ = std::move(tokenID);
    return route;
}
ProviderRoute ProviderRoute::table(TableRoute key) {
    ProviderRoute route(Case::table);
    // Must be set for this case, since hashValue dereferences it without a test.
    route.table_ = key;
    return route;
}
ProviderRoute ProviderRoute::tenantTable(TableRoute key, std::string tenantID) {
    ProviderRoute route(Case::tenantTable);
    route.table_ = key;
    route.first_ = std::move(tenantID);
    return route;
}
ProviderRoute ProviderRoute::mutation(MutationRoute write, HTTPMethod method) {
    ProviderRoute route(Case::mutation);
    route.mutation_ = std::move(write);
    // The write route itself has no method, so it is kept beside it: the same write route with PUT
    // and with DELETE makes two unequal provider routes.
    route.method_ = method;
    return route;
}

std::optional<Provider> ProviderRoute::hardWiredProvider() const noexcept {
    switch (case_) {
        case Case::openAIListModels:
            return Provider::openAI;
        case Case::cloudflareVerifyToken:
        case Case::cloudflareWorkerSecretPut:
        case Case::cloudflareWorkerSecretList:
        case Case::cloudflarePermissionGroups:
        case Case::cloudflareTokenCreate:
        case Case::cloudflareTokenRevoke:
            return Provider::cloudflare;
        case Case::table:
        case Case::tenantTable:
        case Case::mutation:
            // The case alone does not settle the provider here, so a caller must handle the absent
            // value.
            return std::nullopt;
    }
    return std::nullopt;
}

std::size_t ProviderRoute::hashValue() const noexcept {
    std::size_t seed = std::hash<std::size_t>{}(number());
    switch (case_) {
        case Case::cloudflareWorkerSecretPut:
        case Case::cloudflareWorkerSecretList:
            recordjson::hashCombine(seed, std::hash<std::string>{}(first_));
            recordjson::hashCombine(seed, std::hash<std::string>{}(second_));
            break;
        case Case::cloudflareTokenRevoke:
            recordjson::hashCombine(seed, std::hash<std::string>{}(first_));
            break;
        case Case::table:
            // Dereferencing is sound because both table makers set the key. It is hashed by its
            // name, not its position.
            recordjson::hashCombine(seed, std::hash<std::string>{}(table_->rawValue()));
            break;
        case Case::tenantTable:
            recordjson::hashCombine(seed, std::hash<std::string>{}(table_->rawValue()));
            recordjson::hashCombine(seed, std::hash<std::string>{}(first_));
            break;
        case Case::mutation:
            recordjson::hashCombine(seed, mutation_->hashValue());
            // The method is mixed in as its token, so a read and a write of the same object
            // normally hash apart.
            recordjson::hashCombine(seed, std::hash<std::string>{}(rawValue(*method_)));
            break;
        // The four cases without values hash by their number alone. A new case that carries values
        // would also land here unless it gets its own branch: equal routes would still hash alike,
        // but all routes of that case would collide.
        default:
            break;
    }
    return seed;
}

}  // namespace quorvane
