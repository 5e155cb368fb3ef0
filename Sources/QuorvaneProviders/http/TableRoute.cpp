/*
 * Maps route keys to their names and back through one table, and uses those names as the keys'
 * JSON form. A key's numeric value is its index in the table, so the table must keep the order of
 * the enum. Both JSON functions go through the same table, so a key that is written out reads back
 * as the same key.
 */
#include "QuorvaneProviders/http/TableRoute.hpp"

#include <array>
#include <string>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"

namespace quorvane {

namespace {

// Indexed by the case: each key's raw value is its case name.
const std::array<std::string, TableRoute::caseCount> kRawValues = {
    "anthropicListModels",
    "geminiListModels",
    "vercelUser",
    "vercelListProjects",
    "netlifyUser",
    "netlifyListSites",
    "supabaseListOrganizations",
    "supabaseListProjects",
    "neonUser",
    "neonListProjects",
    "resendListDomains",
    "stripeRetrieveBalance",
    "sentryListOrganizations",
    "railwayMe",
    "railwayListProjects",
    "renderListOwners",
    "renderListServices",
    "renderListProjects",
    "clerkInstance",
    "clerkListDomains",
    "posthogListOrganizations",
    "slackTeamInfo",
    "discordCurrentUser",
    "discordListGuilds",
    "sendGridListScopes",
    "twilioListAccounts",
    "mailgunListDomains",
    "postmarkServer",
    "posthogListOrganizationsEU",
    "mailgunListDomainsEU",
    "sendGridListScopesEU",
    "xaiAPIKey",
    "xaiListModels",
    "mistralListModels",
    "deepSeekListModels",
    "cohereListModels",
    "digitalOceanAccount",
    "digitalOceanListProjects",
    "apifyUserMe",
    "apifyListActors",
    "gitlabCurrentUser",
    "gitlabListGroups",
    "makeListOrganizationsEU1",
    "makeListOrganizationsEU2",
    "makeListOrganizationsUS1",
    "makeListOrganizationsUS2",
    "makeListOrganizationsEU1Celonis",
    "makeListOrganizationsUS1Celonis",
    "paddleListEventTypes",
    "paddleListProducts",
    "segmentGetWorkspace",
    "segmentGetWorkspaceEU",
    "workosListOrganizations",
    "bitbucketListWorkspaces",
    "lemonSqueezyListStores",
    "planetScaleListOrganizations",
    "glideListTables",
    "hostingerHorizonsListWebsites",
    "v0ListScopes",
    "dopplerMe",
    "dopplerListProjects",
    "awsGetCallerIdentity",
    "azureToken",
    "azureOrganization",
    "googleCloudToken",
    "googleCloudProjects",
    "githubUser",
    "githubRateLimit",
    "githubListRepositories",
};

// Builds each key from its index, which relies on the enum's values running from 0 to caseCount -
// 1 without gaps.
std::array<TableRoute, TableRoute::caseCount> makeAllCases() {
    std::array<TableRoute, TableRoute::caseCount> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        cases[i] = TableRoute(static_cast<TableRoute::Value>(i));
    }
    return cases;
}

}  // namespace

// Returns a reference into the table, with no copy. The table's size is fixed at caseCount, so one
// name too many fails to compile, while one too few leaves an empty string at the end.
const std::string& TableRoute::rawValue() const noexcept {
    return kRawValues[static_cast<std::size_t>(value_)];
}

// Compares whole names in table order, case-sensitively: "geminiListModels" matches at index 1,
// while "GeminiListModels" runs through the table and comes back absent.
std::optional<TableRoute> TableRoute::from(std::string_view rawValue) noexcept {
    for (std::size_t i = 0; i < kRawValues.size(); ++i) {
        if (kRawValues[i] == rawValue) {
            return TableRoute(static_cast<Value>(i));
        }
    }
    return std::nullopt;
}

const std::array<TableRoute, TableRoute::caseCount>& TableRoute::allCases() noexcept {
    // Built on the first call; the language makes that initialisation happen once even when
    // several threads arrive together.
    static const std::array<TableRoute, caseCount> cases = makeAllCases();
    return cases;
}

void to_json(nlohmann::json& json, TableRoute route) {
    json = route.rawValue();
}

void from_json(const nlohmann::json& json, TableRoute& route) {
    // Checked before get_ref, which would otherwise throw the JSON library's own type error
    // instead of a DecodingError.
    if (!json.is_string()) {
        throw DecodingError("a route key must be a string");
    }
    std::optional<TableRoute> parsed = TableRoute::from(json.get_ref<const std::string&>());
    // An unknown name is an error, not a default key, so a misspelt route cannot turn into another
    // one.
    if (!parsed) {
        throw DecodingError("the text names no route key");
    }
    // Assigned only after both checks pass, so a failed decode leaves the caller's route as it
    // was.
    route = *parsed;
}

}  // namespace quorvane
