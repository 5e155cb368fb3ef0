#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvanePlatform/QuickJSON.hpp"

namespace quorvane {

// ---------------------------------------------------------------------------
// Provider and operation vocabulary
// ---------------------------------------------------------------------------

// The outside services whose credentials the vault holds. The slug (`rawValue`) is the
// one text form written anywhere; it is matched exactly, never trimmed or case-folded.
struct Provider {
    enum Value : std::uint8_t {
        github,
        openAI,
        cloudflare,
        anthropic,
        googleGemini,
        vercel,
        netlify,
        supabase,
        neon,
        resend,
        stripe,
        sentry,
        railway,
        render,
        clerk,
        posthog,
        slack,
        discord,
        sendGrid,
        twilio,
        mailgun,
        postmark,
        xai,
        mistral,
        deepSeek,
        cohere,
        digitalOcean,
        apify,
        gitlab,
        make,
        paddle,
        segment,
        workos,
        bitbucket,
        lemonSqueezy,
        planetScale,
        glide,
        hostingerHorizons,
        v0,
        doppler,
        aws,
        azure,
        googleCloud,
    };
    static constexpr std::size_t caseCount = 43;

    constexpr Provider() noexcept = default;
    constexpr Provider(Value value) noexcept : value_(value) {}
    constexpr operator Value() const noexcept { return value_; }
    constexpr Value value() const noexcept { return value_; }

    // The slug, as "google-gemini".
    const std::string& rawValue() const noexcept;
    // The identity wherever providers are listed or keyed: the slug.
    const std::string& id() const noexcept { return rawValue(); }
    // The display title, as "Google Gemini".
    const std::string& title() const noexcept;

    // Exact, case-sensitive match against the 43 slugs.
    static std::optional<Provider> from(std::string_view rawValue) noexcept;
    // Every provider in declaration order.
    static const std::array<Provider, caseCount>& allCases() noexcept;

  private:
    Value value_ = github;
};

// Defined with the operation taxonomy (OperationTaxonomy.hpp).
struct OperationTaxonomy;
enum class ApprovalRequirement : std::uint8_t;

// The provider operations an agent can ask for; each belongs to exactly one provider.
// The wire name (`rawValue`) is the provider slug, a dot and the action.
struct Operation {
    enum Value : std::uint8_t {
        githubRateLimit,
        githubListRepositories,
        githubActionsSecretNameList,
        githubActionsSecretPut,
        openAIListModels,
        cloudflareVerifyToken,
        cloudflareWorkerSecretPut,
        anthropicListModels,
        geminiListModels,
        vercelListProjects,
        netlifyListSites,
        supabaseListProjects,
        neonListProjects,
        resendListDomains,
        stripeRetrieveBalance,
        sentryListOrganizations,
        railwayListProjects,
        renderListServices,
        renderListProjects,
        clerkListDomains,
        posthogListOrganizations,
        slackTeamInfo,
        discordListGuilds,
        sendGridListScopes,
        twilioListAccounts,
        mailgunListDomains,
        postmarkGetServer,
        xaiListModels,
        mistralListModels,
        deepSeekListModels,
        cohereListModels,
        digitalOceanListProjects,
        apifyListActors,
        gitlabListGroups,
        makeListOrganizations,
        paddleListProducts,
        segmentGetWorkspace,
        workosListOrganizations,
        bitbucketListWorkspaces,
        lemonSqueezyListStores,
        planetScaleListOrganizations,
        glideListTables,
        hostingerHorizonsListWebsites,
        v0ListScopes,
        dopplerListProjects,
        awsGetCallerIdentity,
        azureGetOrganization,
        googleCloudListProjects,
        cloudflareDNSRecordList,
        cloudflareDNSRecordCreate,
        cloudflareDNSRecordUpdate,
        cloudflareDNSRecordDelete,
        cloudflareWorkerScriptList,
        cloudflareWorkerSecretNameList,
        vercelProjectCreate,
        vercelEnvList,
        vercelEnvCreate,
        vercelEnvUpdate,
        vercelEnvDelete,
        vercelDomainList,
        vercelDomainAdd,
        vercelDomainRemove,
    };
    static constexpr std::size_t caseCount = 62;

    constexpr Operation() noexcept = default;
    constexpr Operation(Value value) noexcept : value_(value) {}
    constexpr operator Value() const noexcept { return value_; }
    constexpr Value value() const noexcept { return value_; }

    // The wire name, as "github.actions.secret.list".
    const std::string& rawValue() const noexcept;
    // The owning provider: always the one whose slug precedes the first dot.
    Provider provider() const noexcept;
    // Every operation is treated as sensitive.
    constexpr bool isSensitive() const noexcept { return true; }
    // The two GitHub secret operations and the Cloudflare and Vercel resource operations
    // from the DNS record list through the domain removal.
    bool isResourceOperation() const noexcept;
    // Whether a standing auto-allow grant may cover the operation. This is the approval
    // rule's answer for the operation's fixed class, so it is defined beside that rule
    // and its class table rather than here.
    bool isAutoAllowable() const noexcept;
    // The operation's fixed class and what follows from it; defined with the class table
    // (include "QuorvaneCore/OperationTaxonomy.hpp" to call them).
    const OperationTaxonomy& taxonomy() const noexcept;
    ApprovalRequirement approvalRequirement() const noexcept;
    // Every operation but a delivery, which goes through the delivery verbs.
    bool isAgentReachable() const noexcept;
    bool isDelivery() const noexcept;
    bool isRemotelyApprovable() const noexcept;
    // "List", "Create", "Update", "Delete" or "Deliver", by kind.
    const std::string& verbLabel() const noexcept;

    // Exact, case-sensitive match against the 62 wire names.
    static std::optional<Operation> from(std::string_view rawValue) noexcept;
    // Every operation in declaration order.
    static const std::array<Operation, caseCount>& allCases() noexcept;

  private:
    Value value_ = githubRateLimit;
};

// Free-function spellings, matching the other enumerations of the model.
inline const std::string& rawValue(Provider provider) noexcept {
    return provider.rawValue();
}
inline const std::string& rawValue(Operation operation) noexcept {
    return operation.rawValue();
}

// JSON: one string, the slug or wire name. Reading any other value throws DecodingError.
void to_json(nlohmann::json& json, Provider provider);
void from_json(const nlohmann::json& json, Provider& provider);
void to_json(nlohmann::json& json, Operation operation);
void from_json(const nlohmann::json& json, Operation& operation);
// The bare case names convert the same way, so `json(Provider::github)` is "github", not
// a number.
void to_json(nlohmann::json& json, Provider::Value provider);
void from_json(const nlohmann::json& json, Provider::Value& provider);
void to_json(nlohmann::json& json, Operation::Value operation);
void from_json(const nlohmann::json& json, Operation::Value& operation);

// Readers and writers of the vocabulary inside records: the key is named in a refusal,
// never the value.
namespace recordjson {
Provider readProvider(const nlohmann::json& value, std::string_view key);
Provider readProvider(const platform::QuickJSONValue& value, std::string_view key);
Operation readOperation(const nlohmann::json& value, std::string_view key);
// A list of wire names read as a set; anything but a list of known names fails.
std::set<Operation> readOperationSet(const nlohmann::json& value, std::string_view key);
// The wire names in the set's order.
nlohmann::json operationSetJSON(const std::set<Operation>& operations);
}  // namespace recordjson

}  // namespace quorvane

template <>
struct std::hash<quorvane::Provider> {
    std::size_t operator()(quorvane::Provider provider) const noexcept {
        return std::hash<int>{}(static_cast<int>(provider.value()));
    }
};

template <>
struct std::hash<quorvane::Operation> {
    std::size_t operator()(quorvane::Operation operation) const noexcept {
        return std::hash<int>{}(static_cast<int>(operation.value()));
    }
};
