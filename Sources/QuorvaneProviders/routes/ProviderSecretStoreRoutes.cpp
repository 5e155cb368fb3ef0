/*
 * Tests route URLs against a constant table of provider secret stores and returns the matches as
 * data. `reaches` compares one URL with one family row by host prefix and lower-cased path
 * segments; the read-route query applies it across the whole route table, and the provider query
 * reduces that answer to a set. A second, wider query searches paths for secret-like nouns and
 * drops the route keys recorded as exceptions. A match throws nothing here, so what a non-empty
 * answer means is up to the caller. The tables are function-local statics, built on first call and
 * constant afterwards.
 */
#include "QuorvaneProviders/routes/ProviderSecretStoreRoutes.hpp"

#include <algorithm>

namespace quorvane {

namespace {

// URLs are ASCII (the parser admits nothing else), so ASCII lower-casing is exact.
std::string lowercasedName(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](char c) {
        // The sum is computed as int, hence the cast back; a byte outside A to Z passes unchanged
        // and no locale is consulted.
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return result;
}

// The URL's path split at "/", empty pieces dropped, each piece lower-cased.
std::vector<std::string> components(const URL& url) {
    std::vector<std::string> segments;
    std::string_view path = url.path();
    std::size_t start = 0;
    // The bound includes path.size() because a trailing slash leaves start there; that last turn
    // finds no slash, adds nothing and ends the loop. "/v3//Configs/" gives "v3" and "configs".
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) {
            segments.push_back(lowercasedName(path.substr(start, end - start)));
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return segments;
}

// The provider must match first, since a word such as "secrets" marks a store for some providers
// only. A row with a host prefix needs that prefix and, if it also has a path component, the
// segment too; a row without a prefix is decided by the segment alone.
bool reaches(const URL& url, Provider provider, const SecretStoreFamily& family) {
    if (family.provider != provider) {
        return false;
    }
    std::vector<std::string> segments = components(url);
    // Whole segments are compared, so a row for "env" does not match "envs" or "env-vars". No
    // segment is ever empty, which means a row with an empty component must carry a host prefix to
    // match anything.
    const bool segmentMatches =
        std::find(segments.begin(), segments.end(), family.pathComponent) != segments.end();
    if (family.hostPrefix) {
        if (!url.host() || !url.host()->starts_with(*family.hostPrefix)) {
            return false;
        }
        return family.pathComponent.empty() || segmentMatches;
    }
    return segmentMatches;
}

}  // namespace

// Path components must be written in lower case, because URL segments are lower-cased before the
// comparison. Row order is visible to callers: `familyReached` answers with the first match, so a
// googleCloud URL on a "secretmanager." host with a "secrets" segment is named "Secret Manager",
// while the route query lists it under both rows.
const std::vector<SecretStoreFamily>& ProviderSecretStoreRoutes::families() {
    static const std::vector<SecretStoreFamily> rows = {
        {Provider::doppler, "Configs and the secrets beneath them", std::nullopt, "configs",
         "Doppler's secrets list reference: every secret route, the download route included, "
         "lives under /v3/configs."},
        {Provider::doppler, "Environments", std::nullopt, "environments",
         "Doppler's environments list reference: an environment is the container a config's "
         "secrets resolve in."},
        {Provider::aws, "Secrets Manager", "secretsmanager.", "",
         "The AWS Secrets Manager API reference: its own service host, not a path under STS."},
        {Provider::aws, "Systems Manager Parameter Store", "ssm.", "",
         "The AWS Systems Manager API reference: SecureString parameters are a secret store by "
         "any reading."},
        {Provider::azure, "Key Vault secrets", std::nullopt, "secrets",
         "The Azure Key Vault secrets REST reference: every Key Vault secret route is "
         "/secrets/{name} on a per-vault host."},
        {Provider::azure, "Key Vault, by host", "vault.", "",
         "A Key Vault is its own per-vault host, neither of the two hosts the tenant connection "
         "compiles."},
        {Provider::googleCloud, "Secret Manager", "secretmanager.", "",
         "The Google Cloud Secret Manager REST reference: its own service host, neither of the "
         "two hosts the project connection compiles."},
        {Provider::googleCloud, "Secret versions", std::nullopt, "secrets",
         "The Secret Manager version access reference: every value-bearing route is "
         "/secrets/{id}/versions/{v}:access."},
        {Provider::gitlab, "CI/CD variables", std::nullopt, "variables",
         "GitLab's project and group variable lists return each variable's value, a masked "
         "variable included."},
        {Provider::render, "Environment variables and secret files", std::nullopt, "env-vars",
         "Render returns environment variables and secret files in plaintext on read."},
        {Provider::render, "Secret files", std::nullopt, "secret-files",
         "Render's secret files are the same reply family as its env-vars."},
        {Provider::digitalOcean, "App Platform environment", std::nullopt, "envs",
         "DigitalOcean's App Platform store returns secret values encrypted."},
        {Provider::supabase, "Edge Function secrets", std::nullopt, "secrets",
         "A Supabase project holds Edge Function secrets."},
        {Provider::vercel, "Project environment variables", std::nullopt, "env",
         "A Vercel project's environment variables, per deploy target."},
    };
    return rows;
}

const std::set<std::string>& ProviderSecretStoreRoutes::deliveryFamilies() {
    static const std::set<std::string> families = {"cloudflare:secrets", "vercel:env"};
    return families;
}

// These providers have no row in `families()`, so an empty answer from the family queries says
// nothing about whether their variables are read.
const std::set<Provider>& ProviderSecretStoreRoutes::notSeparableByURL() {
    static const std::set<Provider> providers = {Provider::railway};
    return providers;
}

// Searched as substrings of a lower-cased path, so entries must be lower case, and "secret" also
// finds "secrets".
const std::vector<std::string>& ProviderSecretStoreRoutes::secretNouns() {
    static const std::vector<std::string> nouns = {"secret",   "vault",    "credential",
                                                   "password", "keyvault", "keystore"};
    return nouns;
}

// Looked up by the exact text `routeKey` makes, so an entry stops applying once its route's path
// changes in any character, a version segment included. The mapped text is the recorded reason and
// takes no part in the look-up.
const std::map<std::string, std::string>& ProviderSecretStoreRoutes::namedNounExceptions() {
    static const std::map<std::string, std::string> exceptions = {
        {"xai:/v1/api-key",
         "xAI's key metadata route: it reads the key the connection authenticated with, its "
         "documented reply carries only a masked fragment of that key (redacted_api_key) and "
         "no value, and it reaches no store of other secrets."},
    };
    return exceptions;
}

// The path keeps its letter case here, unlike in the noun search, and the host is left out: two
// routes of one provider with the same path on different hosts share a key.
std::string ProviderSecretStoreRoutes::routeKey(Provider provider, const URL& url) {
    return provider.rawValue() + ":" + url.path();
}

std::vector<ProviderSecretStoreRoutes::StoreRoute> ProviderSecretStoreRoutes::secretStoreReadRoutes(
    const ProviderRouteTable& table) {
    std::vector<StoreRoute> found;
    for (TableRoute route : ProviderRouteTableProbe::allCompiledRoutes(table)) {
        // The pointer cannot be null: allCompiledRoutes yields keys that have a spec in this same
        // table.
        const ProviderRouteSpec& spec = *table.spec(route);
        for (const SecretStoreFamily& family : families()) {
            if (reaches(spec.url, spec.provider, family)) {
                found.push_back({spec.provider, spec.url.absoluteString(), family.name});
            }
        }
    }
    return found;
}

std::set<Provider> ProviderSecretStoreRoutes::providersReachingASecretStore(
    const ProviderRouteTable& table) {
    std::set<Provider> providers;
    for (const StoreRoute& route : secretStoreReadRoutes(table)) {
        providers.insert(route.provider);
    }
    return providers;
}

// The 14 rows reduce to nine providers, as doppler, aws, azure, googleCloud and render have two
// rows each.
std::set<Provider> ProviderSecretStoreRoutes::providersWithADeclaredFamily() {
    std::set<Provider> providers;
    for (const SecretStoreFamily& family : families()) {
        providers.insert(family.provider);
    }
    return providers;
}

std::optional<std::string> ProviderSecretStoreRoutes::familyReached(const URL& url,
                                                                    Provider provider) {
    for (const SecretStoreFamily& family : families()) {
        if (reaches(url, provider, family)) {
            return family.name;
        }
    }
    return std::nullopt;
}

std::vector<std::string> ProviderSecretStoreRoutes::unexplainedSecretNamingReadRoutes(
    const ProviderRouteTable& table) {
    std::vector<std::string> keys;
    for (TableRoute route : ProviderRouteTableProbe::allCompiledRoutes(table)) {
        const ProviderRouteSpec& spec = *table.spec(route);
        std::string path = lowercasedName(spec.url.path());
        // Wider than the segment test in `reaches`: a noun counts anywhere in the path, even
        // inside a longer word. The host is not searched.
        const bool namesANoun =
            std::any_of(secretNouns().begin(), secretNouns().end(),
                        [&](const std::string& noun) { return path.find(noun) != std::string::npos; });
        if (!namesANoun) {
            continue;
        }
        std::string key = routeKey(spec.provider, spec.url);
        if (!namedNounExceptions().contains(key)) {
            keys.push_back(std::move(key));
        }
    }
    return keys;
}

}  // namespace quorvane
