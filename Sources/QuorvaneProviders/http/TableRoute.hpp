#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quorvane {

// The key of one table-driven provider route: one fixed HTTPS request of a provider
// manifest. Regional variants and token endpoints are keys of their own. The raw value
// is the case name, matched exactly.
struct TableRoute {
    enum Value : std::uint8_t {
        anthropicListModels,
        geminiListModels,
        vercelUser,
        vercelListProjects,
        netlifyUser,
        netlifyListSites,
        supabaseListOrganizations,
        supabaseListProjects,
        neonUser,
        neonListProjects,
        resendListDomains,
        stripeRetrieveBalance,
        sentryListOrganizations,
        railwayMe,
        railwayListProjects,
        renderListOwners,
        renderListServices,
        renderListProjects,
        clerkInstance,
        clerkListDomains,
        posthogListOrganizations,
        slackTeamInfo,
        discordCurrentUser,
        discordListGuilds,
        sendGridListScopes,
        twilioListAccounts,
        mailgunListDomains,
        postmarkServer,
        posthogListOrganizationsEU,
        mailgunListDomainsEU,
        sendGridListScopesEU,
        xaiAPIKey,
        xaiListModels,
        mistralListModels,
        deepSeekListModels,
        cohereListModels,
        digitalOceanAccount,
        digitalOceanListProjects,
        apifyUserMe,
        apifyListActors,
        gitlabCurrentUser,
        gitlabListGroups,
        makeListOrganizationsEU1,
        makeListOrganizationsEU2,
        makeListOrganizationsUS1,
        makeListOrganizationsUS2,
        makeListOrganizationsEU1Celonis,
        makeListOrganizationsUS1Celonis,
        paddleListEventTypes,
        paddleListProducts,
        segmentGetWorkspace,
        segmentGetWorkspaceEU,
        workosListOrganizations,
        bitbucketListWorkspaces,
        lemonSqueezyListStores,
        planetScaleListOrganizations,
        glideListTables,
        hostingerHorizonsListWebsites,
        v0ListScopes,
        dopplerMe,
        dopplerListProjects,
        awsGetCallerIdentity,
        azureToken,
        azureOrganization,
        googleCloudToken,
        googleCloudProjects,
        githubUser,
        githubRateLimit,
        githubListRepositories,
    };
    static constexpr std::size_t caseCount = 69;

    constexpr TableRoute() noexcept = default;
    constexpr TableRoute(Value value) noexcept : value_(value) {}
    constexpr operator Value() const noexcept { return value_; }
    constexpr Value value() const noexcept { return value_; }

    // The case name, as "anthropicListModels".
    const std::string& rawValue() const noexcept;
    // Exact, case-sensitive match against the 69 keys.
    static std::optional<TableRoute> from(std::string_view rawValue) noexcept;
    // Every key in declaration order; the route lists of the route table follow it.
    static const std::array<TableRoute, caseCount>& allCases() noexcept;

  private:
    Value value_ = anthropicListModels;
};

inline const std::string& rawValue(TableRoute route) noexcept {
    return route.rawValue();
}

// JSON: the raw value as a string. Reading any other value throws DecodingError.
void to_json(nlohmann::json& json, TableRoute route);
void from_json(const nlohmann::json& json, TableRoute& route);

}  // namespace quorvane

template <>
struct std::hash<quorvane::TableRoute> {
    std::size_t operator()(quorvane::TableRoute route) const noexcept {
        return std::hash<int>{}(static_cast<int>(route.value()));
    }
};
