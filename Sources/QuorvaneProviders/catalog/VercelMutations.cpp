/*
 * Describes eight Vercel operations on projects, environment variables and domains as catalog
 * rows, as data only: nothing here sends a request. The table is built on the first call and the
 * same vector is handed out by reference afterwards, so callers share one immutable copy.
 */
#include "QuorvaneProviders/routes/VercelMutations.hpp"

#include <vector>

#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

namespace quorvane {

// The rows the Vercel catalog entry appends to its own.
const std::vector<CatalogOperation>& VercelMutations::catalogOperations() {
    // The initialiser lambda runs once even when several threads make the first call together; if
    // it throws, the static stays unset and the next call builds again. The reference returned
    // below stays valid until static destruction at program exit.
    static const std::vector<CatalogOperation> rows = [] {
        using enum Operation::Value;
        std::vector<CatalogOperation> built;
        // Rows keep the order of these calls. No trust level is passed as an argument: what the
        // text says about trust is plain prose that nothing here checks, so it has to be edited by
        // hand when an operation's treatment changes.
        built.push_back(CatalogOperation::classified(
            vercelProjectCreate, "Create a project", "Projects",
            "Creates one empty Vercel project. Nothing is deployed to it, so this is ordinary "
            "trust; the recorded CRUD matrix classes project delete production-affecting, and this "
            "slice does not implement delete."));
        // The promise that values are dropped is kept by the transport, not by this row, so a
        // change there must be reflected in this wording.
        built.push_back(CatalogOperation::classified(
            vercelEnvList, "List environment variable names", "Environment variables",
            "Lists variable names, types and targets. Vercel returns values on this route — "
            "Quorvane drops every value-bearing field inside the transport and never sends "
            "?decrypt=true — so this list is treated as sensitive even though no value reaches "
            "you."));
        built.push_back(CatalogOperation::classified(
            vercelEnvCreate, "Create an environment variable", "Environment variables",
            "Writes a named vault item's value into one variable on one target. The value is read "
            "from the Keychain on this computer and never travels through MCP. Production-affecting: it "
            "changes what the next build runs with."));
        built.push_back(CatalogOperation::classified(
            vercelEnvUpdate, "Update an environment variable", "Environment variables",
            "Replaces one existing variable's value, named by its exact id, from a named vault "
            "item. Production-affecting."));
        built.push_back(CatalogOperation::classified(
            vercelEnvDelete, "Delete an environment variable", "Environment variables",
            "Removes one variable, named by its exact id, after a preview and an explicit "
            "confirmation. The next build will not have it."));
        built.push_back(
            CatalogOperation::classified(vercelDomainList, "List project domains", "Domains",
                                         "Lists the domains attached to the bound project and "
                                         "whether Vercel reports each as verified."));
        built.push_back(CatalogOperation::classified(
            vercelDomainAdd, "Add a domain", "Domains",
            "Attaches one hostname to the bound project. Once verified it routes the project's "
            "production deployment, so this always asks."));
        built.push_back(CatalogOperation::classified(
            vercelDomainRemove, "Remove a domain", "Domains",
            "Detaches one hostname, named exactly, after a preview and an explicit confirmation. "
            "Traffic to that hostname stops reaching this project."));
        return built;
    }();
    return rows;
}

}  // namespace quorvane
