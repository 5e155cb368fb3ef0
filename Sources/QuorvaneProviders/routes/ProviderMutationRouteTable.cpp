/*
 * Turns a resource operation into an HTTP request's fixed parts in two steps. route() checks the
 * scope and picks a route and one method; spec() then turns that route into a full URL, the
 * methods it admits, its headers and the source of its credential. The two fail differently:
 * route() throws, while spec() returns nothing. The base functions feed both the URLs and the host
 * set, so the two name the same providers.
 */
#include "QuorvaneProviders/routes/ProviderMutationRouteTable.hpp"

#include <string_view>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/vocabulary/ResourceFieldRules.hpp"
#include "QuorvaneProviders/routes/ProviderAPIHosts.hpp"

namespace quorvane {

namespace {

// The API version is part of this base because every Cloudflare row shares it; the Vercel rows
// each carry their own, as it differs between v9, v10 and v11.
std::string cloudflareBase() {
    return "https://" + ProviderAPIHosts::cloudflare() + "/client/v4";
}
std::string vercelBase() {
    return "https://" + ProviderAPIHosts::vercel();
}
std::string githubBase() {
    return "https://" + ProviderAPIHosts::github();
}

// Holds what all rows have in common, the bearer header and the stored token field, so a row
// states only its provider, URL, methods and extra headers. The headers are taken by value, which
// gives each spec its own copy of the shared GitHub map. A URL that does not parse yields no spec.
std::optional<MutationRouteSpec> row(Provider provider, const std::string& url,
                                     std::set<HTTPMethod> methods,
                                     std::map<std::string, std::string> staticHeaders = {}) {
    std::optional<URL> parsed = URL::parse(url);
    if (!parsed) {
        return std::nullopt;
    }
    return MutationRouteSpec{provider,
                             std::move(*parsed),
                             std::move(methods),
                             ProviderCredentialHeader::bearer(),
                             std::move(staticHeaders),
                             CredentialSource::storedField(CompositeCredentialField::token)};
}

std::string field(const std::optional<std::string>& value) {
    return value.value_or(std::string());
}

}  // namespace

std::optional<MutationRouteSpec> ProviderMutationRouteTable::spec(const MutationRoute& route) {
    // Has to stand before the switch, since the rows join identifiers into the URL without
    // escaping them.
    if (!route.hasCanonicalIdentifiers()) {
        return std::nullopt;
    }
    using Case = MutationRoute::Case;
    using M = HTTPMethod;
    // Identifiers are read by position, the container before the object: for a DNS record id(0) is
    // the zone and id(1) the record. A row that asks for a position the route does not have makes
    // at() throw std::out_of_range, so a row and its route must agree on the count.
    std::vector<std::string_view> ids = route.identifiers();
    auto id = [&](std::size_t index) { return std::string(ids.at(index)); };
    switch (route.kind()) {
        // Listing and creating share this URL and differ only in method; changing or deleting one
        // record needs the longer URL of the next case.
        case Case::cloudflareDNSRecords:
            return row(Provider::cloudflare, cloudflareBase() + "/zones/" + id(0) + "/dns_records",
                       {M::get, M::post});
        case Case::cloudflareDNSRecord:
            return row(Provider::cloudflare,
                       cloudflareBase() + "/zones/" + id(0) + "/dns_records/" + id(1),
                       {M::put, M::delete_});
        case Case::cloudflareWorkerScripts:
            return row(Provider::cloudflare,
                       cloudflareBase() + "/accounts/" + id(0) + "/workers/scripts", {M::get});
        case Case::cloudflareWorkerSecretNames:
            return row(Provider::cloudflare,
                       cloudflareBase() + "/accounts/" + id(0) + "/workers/scripts/" + id(1) +
                           "/secrets",
                       {M::get});
        case Case::vercelProjects:
            return row(Provider::vercel, vercelBase() + "/v11/projects", {M::post});
        case Case::vercelProjectEnvironment:
            return row(Provider::vercel, vercelBase() + "/v10/projects/" + id(0) + "/env",
                       {M::get, M::post});
        case Case::vercelProjectEnvironmentVariable:
            return row(Provider::vercel, vercelBase() + "/v9/projects/" + id(0) + "/env/" + id(1),
                       {M::patch, M::delete_});
        case Case::vercelProjectDomains:
            return row(Provider::vercel, vercelBase() + "/v9/projects/" + id(0) + "/domains",
                       {M::get, M::post});
        case Case::vercelProjectDomain:
            return row(Provider::vercel,
                       vercelBase() + "/v9/projects/" + id(0) + "/domains/" + id(1), {M::delete_});
        // One identifier fills both the owner and the name segment of GitHub's path, so it
        // contains the slash between them.
        case Case::githubActionsSecrets:
            return row(Provider::github, githubBase() + "/repos/" + id(0) + "/actions/secrets",
                       {M::get}, githubHeaders());
        case Case::githubActionsPublicKey:
            return row(Provider::github,
                       githubBase() + "/repos/" + id(0) + "/actions/secrets/public-key", {M::get},
                       githubHeaders());
        // GET is admitted here as well, although route() pairs this route with PUT alone.
        case Case::githubActionsSecret:
            return row(Provider::github,
                       githubBase() + "/repos/" + id(0) + "/actions/secrets/" + id(1),
                       {M::get, M::put}, githubHeaders());
    }
    // The switch has no default, so a route kind without a row falls through to here and gets no
    // spec.
    return std::nullopt;
}

// The scope is judged before the operation is looked up. An operation without a route is therefore
// reported as unsupported only when the scope fits it; with a scope of the wrong kind it is denied
// by policy instead.
std::pair<MutationRoute, HTTPMethod> ProviderMutationRouteTable::route(
    Operation operation, const ProviderResourceScope& scope,
    const ResourceMutationArguments& arguments) {
    const std::string& wireName = operation.rawValue();
    if (!scope.isWellFormed() || !ProviderResourceScope::kinds(operation).contains(scope.kind)) {
        throw QuorvaneError::policyDenied("The bound resource scope does not fit " + wireName + ".");
    }
    // Runs only in the cases that call it, so lists and creates neither need a resource id nor
    // look at one that was passed. The operation goes into the check because it is the operation
    // that decides which form of id is canonical.
    auto resourceID = [&]() -> std::string {
        if (!arguments.resourceID ||
            !ResourceFieldRules::isCanonicalResourceID(*arguments.resourceID, operation)) {
            throw QuorvaneError::invalidInput(wireName + " requires the exact resource id.");
        }
        return *arguments.resourceID;
    };
    using M = HTTPMethod;
    switch (operation) {
        case Operation::githubActionsSecretNameList:
            return {MutationRoute::githubActionsSecrets(field(scope.repository)), M::get};
        // The object's name comes from the argument fields here, not from the resource id, and a
        // missing name becomes the empty text instead of an error at this point.
        case Operation::githubActionsSecretPut: {
            auto name = arguments.fields.find(ResourceFieldKey::name);
            return {MutationRoute::githubActionsSecret(
                        field(scope.repository),
                        name == arguments.fields.end() ? std::string() : name->second),
                    M::put};
        }
        case Operation::cloudflareDNSRecordList:
            return {MutationRoute::cloudflareDNSRecords(field(scope.zoneID)), M::get};
        case Operation::cloudflareDNSRecordCreate:
            return {MutationRoute::cloudflareDNSRecords(field(scope.zoneID)), M::post};
        case Operation::cloudflareDNSRecordUpdate:
            return {MutationRoute::cloudflareDNSRecord(field(scope.zoneID), resourceID()), M::put};
        case Operation::cloudflareDNSRecordDelete:
            return {MutationRoute::cloudflareDNSRecord(field(scope.zoneID), resourceID()),
                    M::delete_};
        case Operation::cloudflareWorkerScriptList:
            return {MutationRoute::cloudflareWorkerScripts(field(scope.accountID)), M::get};
        case Operation::cloudflareWorkerSecretNameList:
            return {MutationRoute::cloudflareWorkerSecretNames(field(scope.accountID),
                                                               field(scope.scriptName)),
                    M::get};
        // Nothing of the scope enters this route, yet the scope still had to pass the check above.
        case Operation::vercelProjectCreate:
            return {MutationRoute::vercelProjects(), M::post};
        case Operation::vercelEnvList:
            return {MutationRoute::vercelProjectEnvironment(field(scope.projectID)), M::get};
        case Operation::vercelEnvCreate:
            return {MutationRoute::vercelProjectEnvironment(field(scope.projectID)), M::post};
        case Operation::vercelEnvUpdate:
            return {MutationRoute::vercelProjectEnvironmentVariable(field(scope.projectID),
                                                                    resourceID()),
                    M::patch};
        case Operation::vercelEnvDelete:
            return {MutationRoute::vercelProjectEnvironmentVariable(field(scope.projectID),
                                                                    resourceID()),
                    M::delete_};
        case Operation::vercelDomainList:
            return {MutationRoute::vercelProjectDomains(field(scope.projectID)), M::get};
        case Operation::vercelDomainAdd:
            return {MutationRoute::vercelProjectDomains(field(scope.projectID)), M::post};
        case Operation::vercelDomainRemove:
            return {MutationRoute::vercelProjectDomain(field(scope.projectID), resourceID()),
                    M::delete_};
        default:
            break;
    }
    // A new operation needs a case above and, if its route is new, a row in spec(); until then it
    // ends here.
    throw QuorvaneError::unsupported(wireName + " has no compiled resource route.");
}

// Takes the hosts from the same base functions that spec() builds its URLs on, so a changed base
// needs no second edit here. The set is filled once, on the first call, and later calls return
// that same set.
const std::set<std::string>& ProviderMutationRouteTable::hosts() {
    static const std::set<std::string> hosts = [] {
        std::set<std::string> found;
        for (const std::string& base : {cloudflareBase(), vercelBase(), githubBase()}) {
            std::optional<URL> url = URL::parse(base);
            // A base that does not parse or has no host is left out without an error, so the set
            // can hold fewer than three hosts.
            if (url && url->host() && !url->host()->empty()) {
                found.insert(*url->host());
            }
        }
        return found;
    }();
    return hosts;
}

const std::map<std::string, std::string>& ProviderMutationRouteTable::githubHeaders() {
    static const std::map<std::string, std::string> headers = {
        {"Accept", "application/vnd.github+json"},
        {"X-GitHub-Api-Version", "2026-03-10"},
    };
    return headers;
}

}  // namespace quorvane
