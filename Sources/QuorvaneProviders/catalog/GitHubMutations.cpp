/*
 * Supplies two Actions secrets rows, a listing and a delivery, as one list built on the first call
 * and shared by reference. Their flags come from the taxonomy through classified, so neither row
 * says here whether it changes anything.
 */
#include "QuorvaneProviders/routes/GitHubMutations.hpp"

#include <vector>

#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

namespace quorvane {

// The rows the GitHub catalog entry appends after its own.
const std::vector<CatalogOperation>& GitHubMutations::catalogOperations() {
    // The order of the pushes is the order of the rows. CatalogProvider::detail returns the first
    // row it finds for an operation, so a second row for the same one would stay unread there.
    static const std::vector<CatalogOperation> rows = [] {
        using enum Operation::Value;
        std::vector<CatalogOperation> built;
        built.push_back(CatalogOperation::classified(
            githubActionsSecretNameList, "List Actions secrets", "Actions secrets",
            "Lists the names of the Actions secrets on the bound repository and when each was last "
            "changed. GitHub never returns a value on this route and Quorvane never asks for "
            "one."));
        built.push_back(CatalogOperation::classified(
            githubActionsSecretPut, "Deliver an Actions secret", "Actions secrets",
            "Writes one vault value into the bound repository's Actions secrets, creating or "
            "replacing it by name. It is sealed on this computer to the repository's public key before "
            "it is sent, GitHub never returns it, and every delivery is approved on this computer."));
        return built;
    }();
    return rows;
}

}  // namespace quorvane
