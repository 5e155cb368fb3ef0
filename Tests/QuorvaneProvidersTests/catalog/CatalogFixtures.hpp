/*
 * Builds the sample catalog records that the catalog tests compare, spoil and query, and gives
 * them a way into two tables of CatalogData. fullRow() takes its research from manifest(), while
 * row() and supportEntry() set the fields their callers name and leave the rest at their defaults.
 * The functions return fresh values, so a test can change its record without touching another's.
 * The texts and list positions in fullRow() are repeated as literals in the record and row tests,
 * so a change here has to be carried over there.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"

namespace quorvane {

// The private tables, read as the assembly reads them.
struct CatalogDataInspection {
    static const std::vector<CatalogData::SupportEntry>& donors() {
        return CatalogData::donorSupport();
    }
    static const CatalogData::ResearchByID& donorResearch() { return CatalogData::donorResearch(); }
};

}  // namespace quorvane

namespace quorvane::catalogfixtures {

// A research manifest with every list filled.
inline ResearchManifest manifest(std::string service = "Sample Secrets") {
    // The braces fill the manifest by position: service, resource, first slice, retrievability,
    // docs, notes. If two neighbouring text fields of ResearchManifest were swapped, this would
    // still compile and put the texts in the wrong places.
    return {std::move(service),
            "Secrets and versions",
            "Read secret names",
            SecretValueRetrievability::metadataOnly,
            {{"API reference", catalogURL("https://docs.example.com/api")},
             {"Keys", catalogURL("https://docs.example.com/keys")}},
            {"Values are never returned.", "Names are listed in pages of 100."}};
}

// A row with every optional field set and every list non-empty.
inline CatalogProvider fullRow() {
    CatalogProvider row;
    row.id = "sample-cloud";
    row.name = "Sample Cloud";
    row.shortName = "SC";
    row.summary = "A sample deployment platform.";
    row.category = CatalogCategoryID::deploy;
    row.serviceType = "Deployment and hosting";
    row.availability = CatalogAvailability::available;
    row.implemented = Provider::vercel;
    row.authModes = {"API token", "OAuth"};
    // One capability has a label and the other has none, so a round trip of this row covers both
    // forms. The connection steps below do the same with their URL.
    row.capabilities = {{CapabilityTrack::secrets, CapabilityStatus::available, "Env vars"},
                        {CapabilityTrack::rotation, CapabilityStatus::planned, std::nullopt}};
    row.research = manifest();
    row.tags = {DiscoveryTag::frontendAndDeployment, DiscoveryTag::backendAndCloud};
    row.isSecretManager = true;
    row.connectionSteps = {{"Open the token page.", catalogURL("https://example.com/tokens")},
                           {"Paste the token.", std::nullopt}};
    row.providerCallout = "Scope the token to one team.";
    row.minimumPermission = "Read access to projects.";
    // Tests reach these by position: index 0 is a read that is enabled by default, index 1 a
    // production-affecting change that is not.
    row.operationDetails = {
        {Operation::vercelListProjects, "List projects", "Reads up to 25 projects.", "Projects",
         false, CatalogTrustClass::ordinary, true},
        {Operation::vercelDomainRemove, "Remove a domain", "Removes one domain after a preview.",
         "Domains", true, CatalogTrustClass::productionAffecting, false}};
    row.rateLimitNote = "100 requests a minute.";
    row.tokenLifetimeNote = "Tokens last until revoked.";
    row.regions = {{"eu", "Europe", "api.eu.example.com", catalogURL("https://example.com/eu")}};
    row.custodyKind = CompositeCredentialKind::clientIDAndSecret;
    // A class that carries a grant is used here because its JSON is a nested object, which a class
    // without a payload would not exercise.
    row.credentialClass = CredentialClass::tokenExchange(TokenExchangeGrant::clientCredentials);
    row.managedApp =
        CatalogManagedApp{CredentialSubjectType::user,
                          {"repo", "read:org"},
                          std::string(CatalogManagedApp::workerHandlesTheExchangeDisclosure),
                          CatalogManagedApp::Availability::registered};
    row.valueLine = "Which projects your token can see.";
    row.capabilityVerbs = {{"list.bullet", "List projects"}, {"link", "Bind it to an environment"}};
    row.accessChip = "Team token";
    row.tokenSource = "Create a token in the account settings.";
    row.tokenSourceURL = catalogURL("https://example.com/account/tokens");
    return row;
}

// A bare row for queries: what the tests name, the rest empty.
inline CatalogProvider row(std::string id, std::string name,
                           CatalogAvailability availability = CatalogAvailability::available,
                           CatalogCategoryID category = CatalogCategoryID::deploy) {
    CatalogProvider made;
    made.id = std::move(id);
    made.name = std::move(name);
    made.shortName = "XX";
    made.summary = "Summary";
    made.category = category;
    made.serviceType = "Service";
    made.availability = availability;
    // The tags are taken from made.id because id was moved from above and its content is no longer
    // specified. For the connect category the id decides the tag, so reading the moved string
    // could give the wrong one.
    made.tags = ServiceCatalog::tags(category, made.id);
    return made;
}

// A support entry for the assembly: an adapter's when it names a provider.
inline CatalogData::SupportEntry supportEntry(
    std::string id, std::string name, std::optional<Provider> implemented,
    bool isSecretManager = false, CatalogCategoryID category = CatalogCategoryID::secure) {
    CatalogData::SupportEntry entry;
    entry.id = std::move(id);
    entry.name = std::move(name);
    entry.shortName = "XX";
    // Built from entry.name for the same reason: name has been moved from. "Doppler" gives
    // "Doppler summary".
    entry.summary = entry.name + " summary";
    entry.category = category;
    entry.serviceType = "Service";
    entry.implemented = implemented;
    entry.isSecretManager = isSecretManager;
    return entry;
}

}  // namespace quorvane::catalogfixtures
