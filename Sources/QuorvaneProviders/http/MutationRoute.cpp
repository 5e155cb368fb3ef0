/*
 * Builds write routes as a case plus up to two identifier texts, and answers questions about them
 * by switching on the case. The makers store the texts unchecked, so a route can exist with
 * malformed identifiers until hasCanonicalIdentifiers is asked. What a text means depends on the
 * case: the first may be a zone, an account, a project or a repository. The count kept by
 * identifierCount decides which texts are listed and hashed.
 */
#include "QuorvaneProviders/http/MutationRoute.hpp"

#include <utility>

#include "QuorvaneCore/foundation/RecordHash.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneCore/vocabulary/ResourceFieldRules.hpp"
#include "QuorvaneCore/vocabulary/ResourceKinds.hpp"

namespace quorvane {

MutationRoute MutationRoute::cloudflareDNSRecords(std::string zoneID) {
    // The unused second text stays empty. Equality compares both texts whatever the case, so a
    // leftover value here would make two routes with the same identifiers unequal.
    return {Case::cloudflareDNSRecords, std::move(zoneID), {}};
}
MutationRoute MutationRoute::cloudflareDNSRecord(std::string zoneID, std::string recordID) {
    return {Case::cloudflareDNSRecord, std::move(zoneID), std::move(recordID)};
}
MutationRoute MutationRoute::cloudflareWorkerScripts(std::string accountID) {
    return {Case::cloudflareWorkerScripts, std::move(accountID), {}};
}
MutationRoute MutationRoute::cloudflareWorkerSecretNames(std::string accountID,
                                                         std::string scriptName) {
    return {Case::cloudflareWorkerSecretNames, std::move(accountID), std::move(scriptName)};
}
MutationRoute MutationRoute::vercelProjects() {
    // Carries no identifiers, so any two routes of this case are equal.
    return {Case::vercelProjects, {}, {}};
}
MutationRoute MutationRoute::vercelProjectEnvironment(std::string projectID) {
    return {Case::vercelProjectEnvironment, std::move(projectID), {}};
}
MutationRoute MutationRoute::vercelProjectEnvironmentVariable(std::string projectID,
                                                              std::string variableID) {
    return {Case::vercelProjectEnvironmentVariable, std::move(projectID), std::move(variableID)};
}
MutationRoute MutationRoute::vercelProjectDomains(std::string projectID) {
    return {Case::vercelProjectDomains, std::move(projectID), {}};
}
MutationRoute MutationRoute::vercelProjectDomain(std::string projectID, std::string domain) {
    return {Case::vercelProjectDomain, std::move(projectID), std::move(domain)};
}
MutationRoute MutationRoute::githubActionsSecrets(std::string repository) {
    return {Case::githubActionsSecrets, std::move(repository), {}};
}
MutationRoute MutationRoute::githubActionsPublicKey(std::string repository) {
    return {Case::githubActionsPublicKey, std::move(repository), {}};
}
MutationRoute MutationRoute::githubActionsSecret(std::string repository, std::string name) {
    return {Case::githubActionsSecret, std::move(repository), std::move(name)};
}

// Both identifiers and hashValue take their count from here. Too low a count for a case would drop
// a text from the list and from the hash, and too high a count would list an empty one.
std::size_t MutationRoute::identifierCount() const noexcept {
    switch (case_) {
        case Case::vercelProjects:
            return 0;
        case Case::cloudflareDNSRecords:
        case Case::cloudflareWorkerScripts:
        case Case::vercelProjectEnvironment:
        case Case::vercelProjectDomains:
        case Case::githubActionsSecrets:
        case Case::githubActionsPublicKey:
            return 1;
        case Case::cloudflareDNSRecord:
        case Case::cloudflareWorkerSecretNames:
        case Case::vercelProjectEnvironmentVariable:
        case Case::vercelProjectDomain:
        case Case::githubActionsSecret:
            return 2;
    }
    // Reached only when the value matches no case above; it then counts as carrying nothing.
    return 0;
}

std::vector<std::string_view> MutationRoute::identifiers() const {
    std::vector<std::string_view> texts;
    // The count comes from the case and not from the texts, so an empty identifier is still
    // listed: githubActionsSecret made with "" and "A" gives two entries, the first empty.
    std::size_t count = identifierCount();
    if (count >= 1) {
        // A view into this route's own string, not a copy, so assigning to the route also
        // invalidates it.
        texts.emplace_back(first_);
    }
    if (count >= 2) {
        texts.emplace_back(second_);
    }
    return texts;
}

bool MutationRoute::hasCanonicalIdentifiers() const {
    using Scope = ProviderResourceScope;
    switch (case_) {
        case Case::cloudflareDNSRecords:
        case Case::cloudflareWorkerScripts:
            return Scope::isCanonicalCloudflareID(first_);
        case Case::cloudflareDNSRecord:
            return Scope::isCanonicalCloudflareID(first_) && Scope::isCanonicalCloudflareID(second_);
        case Case::cloudflareWorkerSecretNames:
            return Scope::isCanonicalCloudflareID(first_) && Scope::isCanonicalScriptName(second_);
        case Case::vercelProjects:
            // With no identifiers there is nothing that could be malformed.
            return true;
        case Case::vercelProjectEnvironment:
        case Case::vercelProjectDomains:
            return Scope::isCanonicalVercelProjectID(first_);
        case Case::vercelProjectEnvironmentVariable:
            // The route does not know the method of the call, so the variable is held to the
            // delete operation's form even when the call is not a delete.
            return Scope::isCanonicalVercelProjectID(first_) &&
                   ResourceFieldRules::isCanonicalResourceID(second_, Operation::vercelEnvDelete);
        case Case::vercelProjectDomain:
            // As with the variable, one operation's form, here the removal's, judges the domain
            // for every use of this route.
            return Scope::isCanonicalVercelProjectID(first_) &&
                   ResourceFieldRules::isCanonicalResourceID(second_, Operation::vercelDomainRemove);
        case Case::githubActionsSecrets:
        case Case::githubActionsPublicKey:
            return Scope::isCanonicalGitHubRepository(first_);
        case Case::githubActionsSecret:
            return Scope::isCanonicalGitHubRepository(first_) &&
                   ResourceFieldRules::isCanonicalGitHubSecretName(second_);
    }
    // A value that matches no case is refused, not accepted.
    return false;
}

// Mixes in only values that equality also compares, so equal routes hash alike. The case number
// goes first because routes of different cases can carry the same text: one account identifier
// under cloudflareWorkerScripts starts from 2, under cloudflareWorkerSecretNames from 3.
std::size_t MutationRoute::hashValue() const noexcept {
    std::size_t seed = std::hash<std::size_t>{}(number());
    std::size_t count = identifierCount();
    if (count >= 1) {
        recordjson::hashCombine(seed, std::hash<std::string>{}(first_));
    }
    if (count >= 2) {
        recordjson::hashCombine(seed, std::hash<std::string>{}(second_));
    }
    return seed;
}

}  // namespace quorvane
