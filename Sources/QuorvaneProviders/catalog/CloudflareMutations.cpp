/*
 * Builds the eight operation rows shown for Cloudflare on the first call and hands out the same
 * list by reference afterwards. Seven rows go through CatalogOperation::classified, which takes
 * the mutation flag, trust class and default from the operation's taxonomy; the token verification
 * states those three itself. ServiceCatalog::verificationProbe consults the mutation flag of a
 * provider's rows, so the flags here help decide which operation can serve as the probe.
 */
#include "QuorvaneProviders/routes/CloudflareMutations.hpp"

#include <vector>

#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

namespace quorvane {

// Cloudflare has no adapter, so its catalog entry takes these rows.
const std::vector<CatalogOperation>& CloudflareMutations::catalogOperations() {
    // The lambda runs inside the static's initialisation, which C++ performs once even when
    // several threads arrive together. The vector is const from then on, so a caller may keep the
    // reference.
    static const std::vector<CatalogOperation> rows = [] {
        using enum Operation::Value;
        std::vector<CatalogOperation> built;
        // classified takes the resource before the detail, while the record stores the detail
        // first. Both are strings, so swapping them still compiles and shows each text in the
        // wrong place.
        built.push_back(
            CatalogOperation::classified(cloudflareDNSRecordList, "List DNS records", "DNS records",
                                         "Lists up to 25 DNS records on the bound zone with their "
                                         "type, name and content. Nothing is changed."));
        built.push_back(CatalogOperation::classified(
            cloudflareDNSRecordCreate, "Create a DNS record", "DNS records",
            "Creates one record on the bound zone from typed fields. A record added at a name that "
            "already resolves changes or load-balances live traffic, so this always asks; "
            "repeating it would make a second record, so it carries an idempotency key."));
        built.push_back(CatalogOperation::classified(
            cloudflareDNSRecordUpdate, "Update a DNS record", "DNS records",
            "Overwrites one existing record, named by its exact id. Changing a record that already "
            "resolves moves live traffic, so this always asks."));
        built.push_back(CatalogOperation::classified(
            cloudflareDNSRecordDelete, "Delete a DNS record", "DNS records",
            "Removes one record, named by its exact id, after a preview and an explicit "
            "confirmation. Not reversible from Quorvane."));
        built.push_back(CatalogOperation::classified(
            cloudflareWorkerScriptList, "List Worker scripts", "Worker scripts",
            "Lists up to 25 Worker script names on the bound account. Script source, bindings and "
            "secrets are never read."));
        built.push_back(CatalogOperation::classified(
            cloudflareWorkerSecretNameList, "List Worker secret names", "Worker secrets",
            "Lists the secret names set on the bound Worker. Cloudflare does not return a value on "
            "this route and Quorvane never asks for one."));
        built.push_back(CatalogOperation::classified(
            cloudflareWorkerSecretPut, "Deliver a Worker secret", "Worker secrets",
            "Writes a vault item's value into one named Worker secret. Cloudflare creates and "
            "deploys a new Worker version immediately, so this always asks and names the account, "
            "the script and the variable."));
        // The verification's row is fixed: it changes nothing and starts allowed.
        built.push_back({cloudflareVerifyToken, "Verify the token",
                         "Confirms the saved API token is accepted and active. No account-owner or "
                         "complete-policy claim is made.",
                         "Account", false, CatalogTrustClass::ordinary, true});
        return built;
    }();
    return rows;
}

}  // namespace quorvane
