#include "QuorvaneProviders/routes/CloudflareMutations.hpp"

#include <string>
#include <utility>
#include <vector>

#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

namespace quorvane {

namespace {

// The catalog's trust class of the same raw text as the operation's own class.
CatalogTrustClass catalogTrust(OperationTrustClass trust) {
    return catalogTrustClassFromRawValue(rawValue(trust)).value_or(CatalogTrustClass::ordinary);
}

// A row whose flags follow the operation's fixed class: a read changes nothing and starts
// allowed; anything else is a mutation the owner allows deliberately.
CatalogOperation classifiedRow(Operation operation, std::string verbLabel, std::string detail,
                               std::string resource) {
    const OperationTaxonomy& taxonomy = operation.taxonomy();
    const bool isRead = taxonomy.kind == OperationKind::read;
    return {operation,
            std::move(verbLabel),
            std::move(detail),
            std::move(resource),
            !isRead,
            catalogTrust(taxonomy.trust),
            isRead};
}

}  // namespace

const std::vector<CatalogOperation>& CloudflareMutations::catalogOperations() {
    static const std::vector<CatalogOperation> rows = [] {
        using enum Operation::Value;
        std::vector<CatalogOperation> built;
        built.push_back(classifiedRow(
            cloudflareDNSRecordList, "List DNS records",
            "Reads up to 25 DNS records of the bound zone and changes nothing.", "DNS records"));
        built.push_back(classifiedRow(
            cloudflareDNSRecordCreate, "Create a DNS record",
            "Adds one DNS record to the bound zone, always after your approval, with an "
            "idempotency key so that a repeated request cannot add it twice.",
            "DNS records"));
        built.push_back(classifiedRow(
            cloudflareDNSRecordUpdate, "Update a DNS record",
            "Changes one existing DNS record of the bound zone, named by its exact id, always "
            "after your approval.",
            "DNS records"));
        built.push_back(classifiedRow(
            cloudflareDNSRecordDelete, "Delete a DNS record",
            "Removes one DNS record of the bound zone only after a preview of it and your "
            "explicit confirmation, and always asks.",
            "DNS records"));
        built.push_back(
            classifiedRow(cloudflareWorkerScriptList, "List Worker scripts",
                          "Reads up to 25 Worker scripts of the bound account and changes nothing.",
                          "Worker scripts"));
        built.push_back(
            classifiedRow(cloudflareWorkerSecretNameList, "List Worker secret names",
                          "Lists the names of a Worker script's secrets; no value is ever read.",
                          "Worker secrets"));
        built.push_back(classifiedRow(
            cloudflareWorkerSecretPut, "Deliver a Worker secret",
            "Writes one named secret of the bound Worker script from your vault, always after "
            "your approval.",
            "Worker secrets"));
        // The verification's row is fixed: it changes nothing and starts allowed.
        built.push_back({cloudflareVerifyToken, "Verify the token",
                         "Confirms that Cloudflare accepts the token and that it is active.",
                         "Account", false, CatalogTrustClass::ordinary, true});
        return built;
    }();
    return rows;
}

}  // namespace quorvane
