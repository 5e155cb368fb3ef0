#include "QuorvaneCore/metadata/Models.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <limits>
#include <unordered_map>

#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvaneCore/delivery/DeployedCredentialLedger.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

const char* fixedDescription(QuorvaneError::Kind kind) {
    using Kind = QuorvaneError::Kind;
    switch (kind) {
        case Kind::approvalDenied:
            return "The action was not approved.";
        case Kind::authenticationFailed:
            return "Provider authentication failed.";
        case Kind::permissionMissing:
            return "The provider token does not have the required permission.";
        case Kind::destinationNotFound:
            return "The bound provider destination was not found.";
        case Kind::rateLimited:
            return "The provider rate limited this request.";
        case Kind::upstreamUnavailable:
            return "The provider is temporarily unavailable.";
        case Kind::providerResultInvalid:
            return "The provider returned an unexpected result.";
        case Kind::resultUnknown:
            return "The provider result is unknown. Do not retry automatically.";
        default:
            return "";
    }
}

}  // namespace

QuorvaneError::QuorvaneError(Kind kind) : kind_(kind), message_(fixedDescription(kind)) {}

std::optional<std::string> QuorvaneError::credentialKindCode() const {
    if (kind_ != Kind::credentialKindRefused) {
        return std::nullopt;
    }
    return code_;
}

// --- Provider and operation vocabulary -------------------------------------

namespace {

struct ProviderRow {
    Provider provider;
    const char* slug;
    const char* title;
};

struct OperationRow {
    Operation operation;
    const char* wireName;
    Provider provider;
};

const ProviderRow kProviderRows[] = {
    {Provider::github, "github", "GitHub"},
    {Provider::openAI, "openai", "OpenAI"},
    {Provider::cloudflare, "cloudflare", "Cloudflare"},
    {Provider::anthropic, "anthropic", "Anthropic"},
    {Provider::googleGemini, "google-gemini", "Google Gemini"},
    {Provider::vercel, "vercel", "Vercel"},
    {Provider::netlify, "netlify", "Netlify"},
    {Provider::supabase, "supabase", "Supabase"},
    {Provider::neon, "neon", "Neon"},
    {Provider::resend, "resend", "Resend"},
    {Provider::stripe, "stripe", "Stripe"},
    {Provider::sentry, "sentry", "Sentry"},
    {Provider::railway, "railway", "Railway"},
    {Provider::render, "render", "Render"},
    {Provider::clerk, "clerk", "Clerk"},
    {Provider::posthog, "posthog", "PostHog"},
    {Provider::slack, "slack", "Slack"},
    {Provider::discord, "discord", "Discord"},
    {Provider::sendGrid, "sendgrid", "SendGrid"},
    {Provider::twilio, "twilio", "Twilio"},
    {Provider::mailgun, "mailgun", "Mailgun"},
    {Provider::postmark, "postmark", "Postmark"},
    {Provider::xai, "xai", "xAI"},
    {Provider::mistral, "mistral", "Mistral AI"},
    {Provider::deepSeek, "deepseek", "DeepSeek"},
    {Provider::cohere, "cohere", "Cohere"},
    {Provider::digitalOcean, "digitalocean", "DigitalOcean"},
    {Provider::apify, "apify", "Apify"},
    {Provider::gitlab, "gitlab", "GitLab"},
    {Provider::make, "make", "Make"},
    {Provider::paddle, "paddle", "Paddle"},
    {Provider::segment, "segment", "Segment"},
    {Provider::workos, "workos", "WorkOS"},
    {Provider::bitbucket, "bitbucket", "Bitbucket"},
    {Provider::lemonSqueezy, "lemon-squeezy", "Lemon Squeezy"},
    {Provider::planetScale, "planetscale", "PlanetScale"},
    {Provider::glide, "glide", "Glide"},
    {Provider::hostingerHorizons, "hostinger-horizons", "Hostinger Horizons"},
    {Provider::v0, "v0", "v0"},
    {Provider::doppler, "doppler", "Doppler"},
    {Provider::aws, "aws", "Amazon Web Services"},
    {Provider::azure, "azure", "Microsoft Azure"},
    {Provider::googleCloud, "google-cloud", "Google Cloud"},
};

const OperationRow kOperationRows[] = {
    {Operation::githubRateLimit, "github.rate_limit", Provider::github},
    {Operation::githubListRepositories, "github.list_repositories", Provider::github},
    {Operation::githubActionsSecretNameList, "github.actions.secret.list", Provider::github},
    {Operation::githubActionsSecretPut, "github.actions.secret.put", Provider::github},
    {Operation::openAIListModels, "openai.list_models", Provider::openAI},
    {Operation::cloudflareVerifyToken, "cloudflare.verify_token", Provider::cloudflare},
    {Operation::cloudflareWorkerSecretPut, "cloudflare.worker.secret.put", Provider::cloudflare},
    {Operation::anthropicListModels, "anthropic.list_models", Provider::anthropic},
    {Operation::geminiListModels, "google-gemini.list_models", Provider::googleGemini},
    {Operation::vercelListProjects, "vercel.list_projects", Provider::vercel},
    {Operation::netlifyListSites, "netlify.list_sites", Provider::netlify},
    {Operation::supabaseListProjects, "supabase.list_projects", Provider::supabase},
    {Operation::neonListProjects, "neon.list_projects", Provider::neon},
    {Operation::resendListDomains, "resend.list_domains", Provider::resend},
    {Operation::stripeRetrieveBalance, "stripe.retrieve_balance", Provider::stripe},
    {Operation::sentryListOrganizations, "sentry.list_organizations", Provider::sentry},
    {Operation::railwayListProjects, "railway.list_projects", Provider::railway},
    {Operation::renderListServices, "render.list_services", Provider::render},
    {Operation::renderListProjects, "render.list_projects", Provider::render},
    {Operation::clerkListDomains, "clerk.list_domains", Provider::clerk},
    {Operation::posthogListOrganizations, "posthog.list_organizations", Provider::posthog},
    {Operation::slackTeamInfo, "slack.team_info", Provider::slack},
    {Operation::discordListGuilds, "discord.list_guilds", Provider::discord},
    {Operation::sendGridListScopes, "sendgrid.list_scopes", Provider::sendGrid},
    {Operation::twilioListAccounts, "twilio.list_accounts", Provider::twilio},
    {Operation::mailgunListDomains, "mailgun.list_domains", Provider::mailgun},
    {Operation::postmarkGetServer, "postmark.get_server", Provider::postmark},
    {Operation::xaiListModels, "xai.list_models", Provider::xai},
    {Operation::mistralListModels, "mistral.list_models", Provider::mistral},
    {Operation::deepSeekListModels, "deepseek.list_models", Provider::deepSeek},
    {Operation::cohereListModels, "cohere.list_models", Provider::cohere},
    {Operation::digitalOceanListProjects, "digitalocean.list_projects", Provider::digitalOcean},
    {Operation::apifyListActors, "apify.list_actors", Provider::apify},
    {Operation::gitlabListGroups, "gitlab.list_groups", Provider::gitlab},
    {Operation::makeListOrganizations, "make.list_organizations", Provider::make},
    {Operation::paddleListProducts, "paddle.list_products", Provider::paddle},
    {Operation::segmentGetWorkspace, "segment.get_workspace", Provider::segment},
    {Operation::workosListOrganizations, "workos.list_organizations", Provider::workos},
    {Operation::bitbucketListWorkspaces, "bitbucket.list_workspaces", Provider::bitbucket},
    {Operation::lemonSqueezyListStores, "lemon-squeezy.list_stores", Provider::lemonSqueezy},
    {Operation::planetScaleListOrganizations, "planetscale.list_organizations",
     Provider::planetScale},
    {Operation::glideListTables, "glide.list_tables", Provider::glide},
    {Operation::hostingerHorizonsListWebsites, "hostinger-horizons.list_websites",
     Provider::hostingerHorizons},
    {Operation::v0ListScopes, "v0.list_scopes", Provider::v0},
    {Operation::dopplerListProjects, "doppler.list_projects", Provider::doppler},
    {Operation::awsGetCallerIdentity, "aws.get_caller_identity", Provider::aws},
    {Operation::azureGetOrganization, "azure.get_organization", Provider::azure},
    {Operation::googleCloudListProjects, "google-cloud.list_projects", Provider::googleCloud},
    {Operation::cloudflareDNSRecordList, "cloudflare.dns_record.list", Provider::cloudflare},
    {Operation::cloudflareDNSRecordCreate, "cloudflare.dns_record.create", Provider::cloudflare},
    {Operation::cloudflareDNSRecordUpdate, "cloudflare.dns_record.update", Provider::cloudflare},
    {Operation::cloudflareDNSRecordDelete, "cloudflare.dns_record.delete", Provider::cloudflare},
    {Operation::cloudflareWorkerScriptList, "cloudflare.worker.script.list", Provider::cloudflare},
    {Operation::cloudflareWorkerSecretNameList, "cloudflare.worker.secret.list",
     Provider::cloudflare},
    {Operation::vercelProjectCreate, "vercel.project.create", Provider::vercel},
    {Operation::vercelEnvList, "vercel.env.list", Provider::vercel},
    {Operation::vercelEnvCreate, "vercel.env.create", Provider::vercel},
    {Operation::vercelEnvUpdate, "vercel.env.update", Provider::vercel},
    {Operation::vercelEnvDelete, "vercel.env.delete", Provider::vercel},
    {Operation::vercelDomainList, "vercel.domain.list", Provider::vercel},
    {Operation::vercelDomainAdd, "vercel.domain.add", Provider::vercel},
    {Operation::vercelDomainRemove, "vercel.domain.remove", Provider::vercel},
};

static_assert(std::size(kProviderRows) == Provider::caseCount);
static_assert(std::size(kOperationRows) == Operation::caseCount);

struct VocabularyTexts {
    std::array<std::string, Provider::caseCount> slugs;
    std::array<std::string, Provider::caseCount> titles;
    std::array<std::string, Operation::caseCount> wireNames;
    std::array<Provider, Provider::caseCount> providers;
    std::array<Operation, Operation::caseCount> operations;
    std::unordered_map<std::string_view, Provider> providerBySlug;
    std::unordered_map<std::string_view, Operation> operationByWireName;

    VocabularyTexts() {
        for (std::size_t i = 0; i < Provider::caseCount; ++i) {
            const auto& row = kProviderRows[i];
            // The rows are in declaration order; the texts are indexed by case.
            assert(static_cast<std::size_t>(row.provider.value()) == i);
            slugs[i] = row.slug;
            titles[i] = row.title;
            providers[i] = row.provider;
        }
        for (std::size_t i = 0; i < Operation::caseCount; ++i) {
            const auto& row = kOperationRows[i];
            assert(static_cast<std::size_t>(row.operation.value()) == i);
            wireNames[i] = row.wireName;
            operations[i] = row.operation;
        }
        for (std::size_t i = 0; i < Provider::caseCount; ++i) {
            providerBySlug.emplace(slugs[i], providers[i]);
        }
        for (std::size_t i = 0; i < Operation::caseCount; ++i) {
            operationByWireName.emplace(wireNames[i], operations[i]);
        }
    }
};

const VocabularyTexts& vocabulary() {
    static const VocabularyTexts texts;
    return texts;
}

}  // namespace

const std::string& Provider::rawValue() const noexcept {
    return vocabulary().slugs[static_cast<std::size_t>(value_)];
}

const std::string& Provider::title() const noexcept {
    return vocabulary().titles[static_cast<std::size_t>(value_)];
}

std::optional<Provider> Provider::from(std::string_view rawValue) noexcept {
    const auto& map = vocabulary().providerBySlug;
    auto found = map.find(rawValue);
    if (found == map.end()) {
        return std::nullopt;
    }
    return found->second;
}

const std::array<Provider, Provider::caseCount>& Provider::allCases() noexcept {
    return vocabulary().providers;
}

const std::string& Operation::rawValue() const noexcept {
    return vocabulary().wireNames[static_cast<std::size_t>(value_)];
}

Provider Operation::provider() const noexcept {
    return kOperationRows[static_cast<std::size_t>(value_)].provider;
}

bool Operation::isResourceOperation() const noexcept {
    switch (value_) {
        case githubActionsSecretNameList:
        case githubActionsSecretPut:
            return true;
        default:
            return value_ >= cloudflareDNSRecordList && value_ <= vercelDomainRemove;
    }
}

std::optional<Operation> Operation::from(std::string_view rawValue) noexcept {
    const auto& map = vocabulary().operationByWireName;
    auto found = map.find(rawValue);
    if (found == map.end()) {
        return std::nullopt;
    }
    return found->second;
}

const std::array<Operation, Operation::caseCount>& Operation::allCases() noexcept {
    return vocabulary().operations;
}

void to_json(nlohmann::json& json, Provider provider) {
    json = provider.rawValue();
}

void from_json(const nlohmann::json& json, Provider& provider) {
    if (!json.is_string()) {
        throw DecodingError("A provider must be written as its slug text.");
    }
    auto parsed = Provider::from(json.get_ref<const std::string&>());
    if (!parsed) {
        throw DecodingError("A stored provider is not one this build knows.");
    }
    provider = *parsed;
}

void to_json(nlohmann::json& json, Operation operation) {
    json = operation.rawValue();
}

void to_json(nlohmann::json& json, Provider::Value provider) {
    to_json(json, Provider(provider));
}

void from_json(const nlohmann::json& json, Provider::Value& provider) {
    Provider parsed;
    from_json(json, parsed);
    provider = parsed.value();
}

void to_json(nlohmann::json& json, Operation::Value operation) {
    to_json(json, Operation(operation));
}

void from_json(const nlohmann::json& json, Operation::Value& operation) {
    Operation parsed;
    from_json(json, parsed);
    operation = parsed.value();
}

void from_json(const nlohmann::json& json, Operation& operation) {
    if (!json.is_string()) {
        throw DecodingError("An operation must be written as its wire name text.");
    }
    auto parsed = Operation::from(json.get_ref<const std::string&>());
    if (!parsed) {
        throw DecodingError("A stored operation is not one this build knows.");
    }
    operation = *parsed;
}

// --- Decoding errors -------------------------------------------------------

DecodingError::DecodingError(std::string detail, std::string path)
    : std::runtime_error([&] {
          if (path.empty()) {
              return detail;
          }
          std::string text = detail;
          if (!text.empty() && text.back() == '.') {
              text.pop_back();
          }
          return text + " (at " + path + ").";
      }()),
      detail_(std::move(detail)),
      path_(std::move(path)) {}

DecodingError DecodingError::inside(std::string_view segment) const {
    std::string path(segment);
    if (!path_.empty()) {
        if (path_.front() != '[') {
            path += '.';
        }
        path += path_;
    }
    return DecodingError(detail_, std::move(path));
}

namespace {

using json = nlohmann::json;
namespace text = platform::text;

using recordjson::fail;
using recordjson::quoted;
using recordjson::readBool;
using recordjson::readDate;
using recordjson::readInteger;
using recordjson::readText;
using recordjson::readUUID;
using recordjson::within;
// Reads one JSON object of a record.
using ObjectReader = recordjson::ObjectFields;

std::string indexed(std::string_view key, std::size_t index) {
    return std::string(key) + "[" + std::to_string(index) + "]";
}

// --- Scalar readers. Each names the key it reads, never the value. ---

Provider readProvider(const json& value, std::string_view key) {
    if (value.is_string()) {
        if (auto provider = Provider::from(value.get_ref<const std::string&>())) {
            return *provider;
        }
    }
    fail("The key " + quoted(key) + " must name a provider this build knows by its slug.");
}

Operation readOperation(const json& value, std::string_view key) {
    if (value.is_string()) {
        if (auto operation = Operation::from(value.get_ref<const std::string&>())) {
            return *operation;
        }
    }
    fail("The key " + quoted(key) + " must name an operation this build knows by its wire name.");
}

// A list of rows, each read by `readRow`; missing or null is empty, anything but an
// array fails, and so does any row.
template <typename Row, typename ReadRow>
std::vector<Row> readStrictList(const json* value, std::string_view key, ReadRow&& readRow) {
    std::vector<Row> rows;
    if (value == nullptr) {
        return rows;
    }
    if (!value->is_array()) {
        fail("The key " + quoted(key) + " must hold a list.");
    }
    rows.reserve(value->size());
    for (std::size_t i = 0; i < value->size(); ++i) {
        rows.push_back(within(indexed(key, i), [&] { return readRow((*value)[i]); }));
    }
    return rows;
}

json rawRow(const json& row) {
    if (!row.is_object()) {
        fail("A row must be a JSON object.");
    }
    return row;
}

RawRows readStrictRawRows(const json* value, std::string_view key) {
    return readStrictList<json>(value, key, rawRow);
}

// Rows that cannot be read are dropped; a value that is no list reads as no rows.
RawRows readLenientRawRows(const json* value) {
    RawRows rows;
    if (value == nullptr || !value->is_array()) {
        return rows;
    }
    for (const auto& row : *value) {
        if (row.is_object()) {
            rows.push_back(row);
        }
    }
    return rows;
}

std::set<std::string> readTextSet(const json* value, std::string_view key) {
    std::set<std::string> set;
    if (value == nullptr) {
        return set;
    }
    if (!value->is_array()) {
        fail("The key " + quoted(key) + " must hold a list of texts.");
    }
    for (std::size_t i = 0; i < value->size(); ++i) {
        set.insert(within(indexed(key, i), [&] { return readText((*value)[i], key); }));
    }
    return set;
}

std::set<Operation> readOperationSet(const json& value, std::string_view key) {
    if (!value.is_array()) {
        fail("The key " + quoted(key) + " must hold a list of operation wire names.");
    }
    std::set<Operation> set;
    for (std::size_t i = 0; i < value.size(); ++i) {
        set.insert(within(indexed(key, i), [&] { return readOperation(value[i], key); }));
    }
    return set;
}

// --- Writers. ---

json uuidJSON(const UUID& id) {
    return id.toString();
}
json dateJSON(Date date) {
    return platform::formatISO8601(date);
}

template <typename T, typename Convert>
void putOptional(json& object, const char* key, const std::optional<T>& value, Convert&& convert) {
    if (value) {
        object[key] = convert(*value);
    }
}

void putOptionalText(json& object, const char* key, const std::optional<std::string>& value) {
    if (value) {
        object[key] = *value;
    }
}

json operationSetJSON(const std::set<Operation>& operations) {
    json array = json::array();
    for (auto operation : operations) {
        array.push_back(operation.rawValue());
    }
    return array;
}

template <typename Row>
json rowsJSON(const std::vector<Row>& rows) {
    json array = json::array();
    for (const auto& row : rows) {
        array.push_back(row.toJSON());
    }
    return array;
}

json rawRowsJSON(const RawRows& rows) {
    json array = json::array();
    for (const auto& row : rows) {
        array.push_back(row);
    }
    return array;
}

// --- Small enumerations: text tables indexed by case. ---

using recordjson::EnumTexts;

const EnumTexts<EnvironmentKind, 2>& environmentKindTexts() {
    static const EnumTexts<EnvironmentKind, 2> table{{"local", "cloud"}};
    return table;
}

const EnumTexts<EnvironmentSensitivity, 3>& environmentSensitivityTexts() {
    static const EnumTexts<EnvironmentSensitivity, 3> table{
        {"development", "staging", "production"}};
    return table;
}

const EnumTexts<ScopeStatus, 3>& scopeStatusTexts() {
    static const EnumTexts<ScopeStatus, 3> table{{"unknown", "capabilityOnly", "known"}};
    return table;
}

const EnumTexts<ConnectionState, 3>& connectionStateTexts() {
    static const EnumTexts<ConnectionState, 3> table{{"unverified", "verified", "failed"}};
    return table;
}

const EnumTexts<ProviderResourceScopeKind, 6>& providerResourceScopeKindTexts() {
    static const EnumTexts<ProviderResourceScopeKind, 6> table{
        {"cloudflare.zone", "cloudflare.account", "cloudflare.worker_script", "vercel.project",
         "vercel.account", "github.repository"}};
    return table;
}

const EnumTexts<CloudflareDeploymentMode, 1>& cloudflareDeploymentModeTexts() {
    static const EnumTexts<CloudflareDeploymentMode, 1> table{{"immediateScriptUpdate"}};
    return table;
}

const EnumTexts<CloudflareDestinationClass, 4>& cloudflareDestinationClassTexts() {
    static const EnumTexts<CloudflareDestinationClass, 4> table{
        {"development", "staging", "production", "unknown"}};
    return table;
}

const EnumTexts<AuditDecision, 12>& auditDecisionTexts() {
    static const EnumTexts<AuditDecision, 12> table{
        {"pending", "approved", "denied", "blocked", "executed", "failed", "resultUnknown",
         "runtimeDelivered", "runtimeDenied", "humanRevealed", "humanCopied", "humanDenied"}};
    return table;
}

template <typename E, std::size_t N>
E readEnum(const json& value, std::string_view key, const EnumTexts<E, N>& table) {
    if (value.is_string()) {
        if (auto parsed = table.parse(value.get_ref<const std::string&>())) {
            return *parsed;
        }
    }
    if (key.empty()) {
        fail("A stored choice is not one this build knows.");
    }
    fail("The key " + quoted(key) + " holds a value this build does not know.");
}

using recordjson::hashCombine;

}  // namespace

const std::string& rawValue(EnvironmentKind kind) noexcept {
    return environmentKindTexts().text(kind);
}
std::optional<EnvironmentKind> environmentKindFromRawValue(std::string_view text) noexcept {
    return environmentKindTexts().parse(text);
}
const std::string& rawValue(EnvironmentSensitivity sensitivity) noexcept {
    return environmentSensitivityTexts().text(sensitivity);
}
std::optional<EnvironmentSensitivity> environmentSensitivityFromRawValue(
    std::string_view text) noexcept {
    return environmentSensitivityTexts().parse(text);
}
const std::string& rawValue(ScopeStatus status) noexcept {
    return scopeStatusTexts().text(status);
}
std::optional<ScopeStatus> scopeStatusFromRawValue(std::string_view text) noexcept {
    return scopeStatusTexts().parse(text);
}
const std::string& rawValue(ConnectionState state) noexcept {
    return connectionStateTexts().text(state);
}
std::optional<ConnectionState> connectionStateFromRawValue(std::string_view text) noexcept {
    return connectionStateTexts().parse(text);
}
const std::string& rawValue(ProviderResourceScopeKind kind) noexcept {
    return providerResourceScopeKindTexts().text(kind);
}
std::optional<ProviderResourceScopeKind> providerResourceScopeKindFromRawValue(
    std::string_view text) noexcept {
    return providerResourceScopeKindTexts().parse(text);
}
const std::string& rawValue(CloudflareDeploymentMode mode) noexcept {
    return cloudflareDeploymentModeTexts().text(mode);
}
std::optional<CloudflareDeploymentMode> cloudflareDeploymentModeFromRawValue(
    std::string_view text) noexcept {
    return cloudflareDeploymentModeTexts().parse(text);
}
const std::string& rawValue(CloudflareDestinationClass destinationClass) noexcept {
    return cloudflareDestinationClassTexts().text(destinationClass);
}
std::optional<CloudflareDestinationClass> cloudflareDestinationClassFromRawValue(
    std::string_view text) noexcept {
    return cloudflareDestinationClassTexts().parse(text);
}
const std::string& rawValue(AuditDecision decision) noexcept {
    return auditDecisionTexts().text(decision);
}
std::optional<AuditDecision> auditDecisionFromRawValue(std::string_view text) noexcept {
    return auditDecisionTexts().parse(text);
}
bool isTerminal(AuditDecision decision) noexcept {
    return decision != AuditDecision::pending && decision != AuditDecision::approved;
}

void to_json(nlohmann::json& json, EnvironmentKind value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, EnvironmentKind& value) {
    value = readEnum(json, "", environmentKindTexts());
}
void to_json(nlohmann::json& json, EnvironmentSensitivity value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, EnvironmentSensitivity& value) {
    value = readEnum(json, "", environmentSensitivityTexts());
}
void to_json(nlohmann::json& json, ScopeStatus value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, ScopeStatus& value) {
    value = readEnum(json, "", scopeStatusTexts());
}
void to_json(nlohmann::json& json, ConnectionState value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, ConnectionState& value) {
    value = readEnum(json, "", connectionStateTexts());
}
void to_json(nlohmann::json& json, ProviderResourceScopeKind value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, ProviderResourceScopeKind& value) {
    value = readEnum(json, "", providerResourceScopeKindTexts());
}
void to_json(nlohmann::json& json, CloudflareDeploymentMode value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, CloudflareDeploymentMode& value) {
    value = readEnum(json, "", cloudflareDeploymentModeTexts());
}
void to_json(nlohmann::json& json, CloudflareDestinationClass value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, CloudflareDestinationClass& value) {
    value = readEnum(json, "", cloudflareDestinationClassTexts());
}
void to_json(nlohmann::json& json, AuditDecision value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, AuditDecision& value) {
    value = readEnum(json, "", auditDecisionTexts());
}

// --- Projects and environments ---------------------------------------------

json Project::toJSON() const {
    json object = {{"id", uuidJSON(id)}, {"name", name}, {"createdAt", dateJSON(createdAt)}};
    putOptionalText(object, "folder", folder);
    return object;
}

Project Project::fromJSON(const json& object) {
    ObjectReader reader(object, "A project");
    Project project;
    project.id = reader.uuid("id");
    project.name = reader.text("name");
    project.folder = reader.optionalText("folder");
    project.createdAt = reader.date("createdAt");
    return project;
}

namespace {

class SystemFileSystemProbe final : public FileSystemProbe {
  public:
    Entry entry(const std::string& path) const override {
        std::error_code error;
        auto status = std::filesystem::status(path, error);
        if (error || !std::filesystem::exists(status)) {
            return Entry::missing;
        }
        return std::filesystem::is_directory(status) ? Entry::directory : Entry::file;
    }

    std::optional<std::string> homeDirectory(std::string_view user) const override {
        if (user.empty()) {
            if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
                return std::string(home);
            }
        }
        long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
        passwd entry{};
        passwd* result = nullptr;
        for (;;) {
            int status = user.empty() ? ::getpwuid_r(::getuid(), &entry, buffer.data(),
                                                     buffer.size(), &result)
                                      : ::getpwnam_r(std::string(user).c_str(), &entry,
                                                     buffer.data(), buffer.size(), &result);
            if (status == ERANGE && buffer.size() < (1u << 20)) {
                buffer.resize(buffer.size() * 2);
                continue;
            }
            if (status != 0 || result == nullptr || result->pw_dir == nullptr) {
                return std::nullopt;
            }
            return std::string(result->pw_dir);
        }
    }
};

// Removes empty and "." components and resolves ".." against the component before it;
// ".." at the root stays at the root.
std::string standardizedAbsolutePath(std::string_view path) {
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        std::string_view component = path.substr(start, end - start);
        if (component == "..") {
            if (!components.empty()) {
                components.pop_back();
            }
        } else if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        start = end + 1;
    }
    std::string result;
    for (auto component : components) {
        result += '/';
        result += component;
    }
    return result.empty() ? "/" : result;
}

}  // namespace

const FileSystemProbe& FileSystemProbe::real() {
    static const SystemFileSystemProbe probe;
    return probe;
}

std::string EnvironmentRoot::validated(std::string_view path, const FileSystemProbe& probe) {
    std::string candidate = text::trimmed(path);
    if (candidate.empty()) {
        throw QuorvaneError::invalidInput("A local environment needs a folder.");
    }
    if (candidate.size() > maximumLength) {
        throw QuorvaneError::invalidInput("That folder path is too long.");
    }
    if (text::containsControl(candidate) || text::containsLineBreak(candidate)) {
        throw QuorvaneError::invalidInput("A folder path cannot contain control characters.");
    }
    // A path that is not valid UTF-8 cannot be stored in the document, so it is refused
    // here rather than accepted and lost at the next save.
    if (!text::isValidUTF8(candidate)) {
        throw QuorvaneError::invalidInput("That folder path could not be resolved.");
    }
    if (candidate.front() == '~') {
        std::size_t slash = candidate.find('/');
        std::string_view user = std::string_view(candidate).substr(
            1, (slash == std::string::npos ? candidate.size() : slash) - 1);
        if (auto home = probe.homeDirectory(user)) {
            candidate = *home + (slash == std::string::npos ? "" : candidate.substr(slash));
        }
    }
    if (candidate.empty() || candidate.front() != '/') {
        throw QuorvaneError::invalidInput("Choose a folder by its full path.");
    }
    std::string standardized = standardizedAbsolutePath(candidate);
    if (standardized.size() > maximumLength) {
        throw QuorvaneError::invalidInput("That folder path could not be resolved.");
    }
    switch (probe.entry(standardized)) {
        case FileSystemProbe::Entry::missing:
            throw QuorvaneError::invalidInput("That folder does not exist on this Mac.");
        case FileSystemProbe::Entry::file:
            throw QuorvaneError::invalidInput("That path is a file. Choose a folder.");
        case FileSystemProbe::Entry::directory:
            break;
    }
    return standardized;
}

Environment::Environment(UUID id, UUID projectID, std::string name, EnvironmentKind kind,
                         std::optional<std::string> rootPath, EnvironmentSensitivity sensitivity,
                         Date createdAt)
    : id(id),
      projectID(projectID),
      name(std::move(name)),
      kind(kind),
      rootPath(kind == EnvironmentKind::local ? std::move(rootPath) : std::nullopt),
      sensitivity(sensitivity),
      createdAt(createdAt) {}

Environment Environment::local(UUID id, UUID projectID, std::string name, std::string_view root,
                               EnvironmentSensitivity sensitivity, Date createdAt,
                               const FileSystemProbe& probe) {
    return Environment(id, projectID, std::move(name), EnvironmentKind::local,
                       EnvironmentRoot::validated(root, probe), sensitivity, createdAt);
}

std::optional<std::string> Environment::localRoot() const {
    return kind == EnvironmentKind::local ? rootPath : std::nullopt;
}

bool Environment::isProduction() const {
    return sensitivity == EnvironmentSensitivity::production ||
           text::lowercased(text::trimmed(name)) == "production";
}

json Environment::toJSON() const {
    json object = {{"id", uuidJSON(id)},
                   {"projectID", uuidJSON(projectID)},
                   {"name", name},
                   {"kind", rawValue(kind)},
                   {"sensitivity", rawValue(sensitivity)},
                   {"createdAt", dateJSON(createdAt)}};
    // A cloud environment never carries a root, whatever was assigned to it.
    if (kind == EnvironmentKind::local) {
        putOptionalText(object, "rootPath", rootPath);
    }
    return object;
}

Environment Environment::fromJSON(const json& object) {
    ObjectReader reader(object, "An environment");
    UUID id = reader.uuid("id");
    UUID projectID = reader.uuid("projectID");
    std::string name = reader.text("name");
    Date createdAt = reader.date("createdAt");

    auto sensitivity = EnvironmentSensitivity::development;
    if (const json* value = reader.find("sensitivity")) {
        const std::string stored = readText(*value, "sensitivity");
        if (stored == "development" || stored == "standard") {
            sensitivity = EnvironmentSensitivity::development;
        } else if (stored == "staging") {
            sensitivity = EnvironmentSensitivity::staging;
        } else {
            // Anything unrecognised is treated as the most careful class.
            sensitivity = EnvironmentSensitivity::production;
        }
    }

    bool storedLocal = false;
    if (const json* value = reader.find("kind")) {
        storedLocal = readText(*value, "kind") == "local";
    }

    std::optional<std::string> root;
    if (auto stored = reader.optionalText("rootPath")) {
        root = text::trimmed(*stored);
    }

    if (storedLocal && root && !root->empty()) {
        return Environment(id, projectID, std::move(name), EnvironmentKind::local, std::move(root),
                           sensitivity, createdAt);
    }
    return Environment(id, projectID, std::move(name), EnvironmentKind::cloud, std::nullopt,
                       sensitivity, createdAt);
}

// --- Vault item records ----------------------------------------------------

VaultItem::VaultItem(UUID id, std::string label, std::optional<Provider> provider,
                     std::string keychainAccount, std::optional<UUID> credentialVersion,
                     UUID vaultID, std::optional<UUID> folderID, std::string storedType,
                     std::optional<std::vector<VaultItemField>> fields,
                     std::vector<VaultItemAttachment> attachments, Date createdAt)
    : id(id),
      label(std::move(label)),
      provider(provider),
      keychainAccount(std::move(keychainAccount)),
      credentialVersion(credentialVersion),
      vaultID(vaultID),
      folderID(folderID),
      storedType(std::move(storedType)),
      attachments(std::move(attachments)),
      createdAt(createdAt) {
    if (fields) {
        this->fields = std::move(*fields);
    } else {
        this->fields = {
            defaultField(this->id, this->storedType, this->keychainAccount, credentialVersion)};
    }
}

VaultItemField VaultItem::defaultField(const UUID& id, std::string_view storedType,
                                       const std::string& keychainAccount,
                                       const std::optional<UUID>& credentialVersion) {
    std::string key = "Value";
    if (storedType == "apiKey") {
        key = "API Key";
    } else if (storedType == "password") {
        key = "Password";
    } else if (storedType == "secureNote") {
        key = "Note";
    } else if (storedType == "sshKey") {
        key = "Private Key";
    }
    return VaultItemField::secret(id, std::move(key), keychainAccount, credentialVersion);
}

std::vector<VaultItemField> VaultItem::secretFields() const {
    std::vector<VaultItemField> result;
    for (const auto& field : fields) {
        if (field.isSecret && field.keychainAccount) {
            result.push_back(field);
        }
    }
    return result;
}

std::optional<VaultItemField> VaultItem::primaryField() const {
    for (const auto& field : fields) {
        if (field.isSecret && field.keychainAccount == keychainAccount) {
            return field;
        }
    }
    return std::nullopt;
}

json VaultItem::toJSON() const {
    json object = {{"id", uuidJSON(id)},
                   {"label", label},
                   {"keychainAccount", keychainAccount},
                   {"vaultID", uuidJSON(vaultID)},
                   {"createdAt", dateJSON(createdAt)},
                   {"type", storedType},
                   {"fields", rowsJSON(fields)},
                   {"attachments", rowsJSON(attachments)}};
    putOptional(object, "provider", provider, [](Provider p) { return p.rawValue(); });
    putOptional(object, "credentialVersion", credentialVersion, uuidJSON);
    putOptional(object, "folderID", folderID, uuidJSON);
    return object;
}

VaultItem VaultItem::fromJSON(const json& object) {
    ObjectReader reader(object, "A vault item");
    UUID id = reader.uuid("id");
    std::string label = reader.text("label");
    std::string keychainAccount = reader.text("keychainAccount");
    Date createdAt = reader.date("createdAt");
    std::optional<Provider> provider;
    if (const json* value = reader.find("provider")) {
        provider = readProvider(*value, "provider");
    }
    auto credentialVersion = reader.optionalUUID("credentialVersion");
    auto folderID = reader.optionalUUID("folderID");
    UUID vaultID = reader.optionalUUID("vaultID").value_or(QuorvaneMetadata::defaultVaultID);
    std::string storedType = reader.optionalText("type").value_or("apiKey");
    auto attachments = readStrictList<VaultItemAttachment>(
        reader.find("attachments"), "attachments", VaultItemAttachment::fromJSON);
    std::optional<std::vector<VaultItemField>> fields;
    if (const json* value = reader.find("fields")) {
        fields = readStrictList<VaultItemField>(value, "fields", VaultItemField::fromJSON);
    }
    return VaultItem(id, std::move(label), provider, std::move(keychainAccount), credentialVersion,
                     vaultID, folderID, std::move(storedType), std::move(fields),
                     std::move(attachments), createdAt);
}

json VaultItemDeletionReservation::toJSON() const {
    json object = {{"id", uuidJSON(id)},
                   {"vaultItemID", uuidJSON(vaultItemID)},
                   {"keychainAccount", keychainAccount},
                   {"reservedAt", dateJSON(reservedAt)}};
    putOptional(object, "credentialVersion", credentialVersion, uuidJSON);
    return object;
}

VaultItemDeletionReservation VaultItemDeletionReservation::fromJSON(const json& object) {
    ObjectReader reader(object, "A vault item deletion reservation");
    VaultItemDeletionReservation reservation;
    reservation.id = reader.uuid("id");
    reservation.vaultItemID = reader.uuid("vaultItemID");
    reservation.keychainAccount = reader.text("keychainAccount");
    reservation.credentialVersion = reader.optionalUUID("credentialVersion");
    reservation.reservedAt = reader.date("reservedAt");
    return reservation;
}

// --- Connection verification -----------------------------------------------

const std::string& ConnectionVerification::contractRevision(Provider provider) noexcept {
    static const std::array<std::string, Provider::caseCount> revisions = [] {
        std::array<std::string, Provider::caseCount> table;
        const std::pair<Provider, const char*> rows[] = {
            {Provider::github, "github.user-rate-limit-repos.v2"},
            {Provider::openAI, "openai.models.v1"},
            {Provider::cloudflare, "cloudflare.token-verify.v1"},
            {Provider::anthropic, "anthropic.models.v1"},
            {Provider::googleGemini, "google-gemini.models.v1"},
            {Provider::vercel, "vercel.user-projects.v1"},
            {Provider::netlify, "netlify.user-sites.v1"},
            {Provider::supabase, "supabase.organizations-projects.v1"},
            {Provider::neon, "neon.user-projects.v1"},
            {Provider::resend, "resend.domains.v1"},
            {Provider::stripe, "stripe.balance.v1"},
            {Provider::sentry, "sentry.organizations.v1"},
            {Provider::railway, "railway.me-projects.v1"},
            {Provider::render, "render.owners-services-projects.v2"},
            {Provider::clerk, "clerk.instance-domains.v1"},
            {Provider::posthog, "posthog.organizations.v1"},
            {Provider::slack, "slack.team-info.v1"},
            {Provider::discord, "discord.user-guilds.v1"},
            {Provider::sendGrid, "sendgrid.scopes.v1"},
            {Provider::twilio, "twilio.accounts.v1"},
            {Provider::mailgun, "mailgun.domains.v1"},
            {Provider::postmark, "postmark.server.v1"},
            {Provider::xai, "xai.api-key-models.v1"},
            {Provider::mistral, "mistral.models.v1"},
            {Provider::deepSeek, "deepseek.models.v1"},
            {Provider::cohere, "cohere.models.v1"},
            {Provider::digitalOcean, "digitalocean.account-projects.v1"},
            {Provider::apify, "apify.user-actors.v1"},
            {Provider::gitlab, "gitlab.user-groups.v1"},
            {Provider::make, "make.organizations.v1"},
            {Provider::paddle, "paddle.event-types-products.v1"},
            {Provider::segment, "segment.workspace.v1"},
            {Provider::workos, "workos.organizations.v1"},
            {Provider::bitbucket, "bitbucket.workspaces.v1"},
            {Provider::lemonSqueezy, "lemon-squeezy.stores.v1"},
            {Provider::planetScale, "planetscale.organizations.v1"},
            {Provider::glide, "glide.tables.v2"},
            {Provider::hostingerHorizons, "hostinger-horizons.websites.v1"},
            {Provider::v0, "v0.user-scopes.v1"},
            {Provider::doppler, "doppler.me-projects.v3"},
            {Provider::aws, "aws.sts-get-caller-identity.2011-06-15"},
            {Provider::azure, "azure.graph-organization.v1.0"},
            {Provider::googleCloud, "google-cloud.cloudresourcemanager-projects.v1"},
        };
        static_assert(std::size(rows) == Provider::caseCount);
        for (const auto& [provider, revision] : rows) {
            table[static_cast<std::size_t>(provider.value())] = revision;
        }
        return table;
    }();
    return revisions[static_cast<std::size_t>(provider.value())];
}

bool ConnectionVerification::permits(Operation operation, const VaultItem& item, Provider provider,
                                     Date at, std::optional<Date> freshUntil,
                                     const ReadKindTest& isReadKind) const {
    const bool belongs = operation.provider() == provider;
    bool covered = capabilities.count(operation) == 1;
    if (!covered && belongs && providerContractRevision == contractRevision(provider)) {
        covered = true;
    }
    // Without a kind lookup only listing and the current revision can cover an operation.
    if (!covered && belongs && isReadKind) {
        const bool plainRead = isReadKind(operation) && !operation.isResourceOperation();
        if (!plainRead) {
            for (auto capability : capabilities) {
                if (capability.provider() == provider && isReadKind(capability)) {
                    covered = true;
                    break;
                }
            }
        }
    }
    if (!covered) {
        return false;
    }
    // Evidence dated in the future permits nothing.
    if (at < verifiedAt) {
        return false;
    }
    if (!item.provider || *item.provider != provider) {
        return false;
    }
    if (!item.credentialVersion || *item.credentialVersion != credentialVersion) {
        return false;
    }
    if (item.keychainAccount != keychainAccount) {
        return false;
    }
    const Date expiry =
        verifiedAt > Date::max() - maxAge ? Date::max() : verifiedAt + Date::duration(maxAge);
    const Date deadline = freshUntil && *freshUntil > expiry ? *freshUntil : expiry;
    if (at > deadline) {
        return false;
    }
    if (providerExpiresAt && !(*providerExpiresAt > at)) {
        return false;
    }
    return true;
}

json ConnectionVerification::toJSON() const {
    json object = {{"credentialVersion", uuidJSON(credentialVersion)},
                   {"keychainAccount", keychainAccount},
                   {"providerContractRevision", providerContractRevision},
                   {"verifiedAt", dateJSON(verifiedAt)},
                   {"scopeStatus", rawValue(scopeStatus)},
                   {"capabilities", operationSetJSON(capabilities)}};
    putOptional(object, "providerExpiresAt", providerExpiresAt, dateJSON);
    putOptionalText(object, "principalID", principalID);
    putOptionalText(object, "principalLabel", principalLabel);
    return object;
}

ConnectionVerification ConnectionVerification::fromJSON(const json& object) {
    ObjectReader reader(object, "A connection verification");
    ConnectionVerification verification;
    verification.credentialVersion = reader.uuid("credentialVersion");
    verification.keychainAccount = reader.text("keychainAccount");
    verification.providerContractRevision = reader.text("providerContractRevision");
    verification.verifiedAt = reader.date("verifiedAt");
    verification.providerExpiresAt = reader.optionalDate("providerExpiresAt");
    verification.principalID = reader.optionalText("principalID");
    verification.principalLabel = reader.optionalText("principalLabel");
    verification.scopeStatus =
        readEnum(reader.require("scopeStatus"), "scopeStatus", scopeStatusTexts());
    verification.capabilities = readOperationSet(reader.require("capabilities"), "capabilities");
    return verification;
}

// --- Connections, regions and tenants ---------------------------------------

void Connection::reconnect(std::optional<std::string> newRegion,
                           std::optional<std::string> newTenant, UUID newVaultItemID) {
    region = ProviderRegionDirectory::validated(newRegion, provider);
    tenant = ProviderTenantDirectory::validated(newTenant, provider);
    vaultItemID = newVaultItemID;
    state = ConnectionState::unverified;
    lastVerifiedAt.reset();
    verification.reset();
}

json Connection::toJSON() const {
    json object = {{"id", uuidJSON(id)},
                   {"provider", provider.rawValue()},
                   {"label", label},
                   {"vaultItemID", uuidJSON(vaultItemID)},
                   {"state", rawValue(state)}};
    putOptional(object, "lastVerifiedAt", lastVerifiedAt, dateJSON);
    putOptional(object, "verification", verification,
                [](const ConnectionVerification& v) { return v.toJSON(); });
    putOptionalText(object, "region", region);
    putOptionalText(object, "tenant", tenant);
    return object;
}

Connection Connection::fromJSON(const json& object) {
    ObjectReader reader(object, "A connection");
    Connection connection;
    connection.id = reader.uuid("id");
    connection.provider = readProvider(reader.require("provider"), "provider");
    connection.label = reader.text("label");
    connection.vaultItemID = reader.uuid("vaultItemID");
    connection.state = readEnum(reader.require("state"), "state", connectionStateTexts());
    connection.lastVerifiedAt = reader.optionalDate("lastVerifiedAt");
    if (const json* value = reader.find("verification")) {
        connection.verification =
            within("verification", [&] { return ConnectionVerification::fromJSON(*value); });
    }
    connection.region = reader.optionalText("region");
    connection.tenant = reader.optionalText("tenant");
    return connection;
}

namespace {

const std::array<std::vector<std::string>, Provider::caseCount>& regionTable() {
    static const std::array<std::vector<std::string>, Provider::caseCount> table = [] {
        std::array<std::vector<std::string>, Provider::caseCount> rows;
        auto put = [&](Provider provider, std::vector<std::string> ids) {
            rows[static_cast<std::size_t>(provider.value())] = std::move(ids);
        };
        put(Provider::posthog, {"us", "eu"});
        put(Provider::sendGrid, {"global", "eu"});
        put(Provider::mailgun, {"us", "eu"});
        put(Provider::make, {"eu1", "eu2", "us1", "us2", "eu1-celonis", "us1-celonis"});
        put(Provider::segment, {"us", "eu"});
        return rows;
    }();
    return table;
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

const std::vector<std::string>& ProviderRegionDirectory::documentedIDs(Provider provider) noexcept {
    return regionTable()[static_cast<std::size_t>(provider.value())];
}

std::optional<std::string> ProviderRegionDirectory::primaryID(Provider provider) {
    const auto& ids = documentedIDs(provider);
    if (ids.empty()) {
        return std::nullopt;
    }
    return ids.front();
}

bool ProviderRegionDirectory::isDocumented(std::string_view regionID, Provider provider) noexcept {
    const auto& ids = documentedIDs(provider);
    return std::find(ids.begin(), ids.end(), regionID) != ids.end();
}

std::optional<std::string> ProviderRegionDirectory::validated(
    const std::optional<std::string>& regionID, Provider provider) {
    if (regionID && !isDocumented(*regionID, provider)) {
        throw QuorvaneError::invalidInput("That region is not documented for this provider.");
    }
    return regionID;
}

std::optional<std::string> ProviderRegionDirectory::repaired(
    const std::optional<std::string>& regionID, Provider provider) {
    if (regionID && !isDocumented(*regionID, provider)) {
        return std::nullopt;
    }
    return regionID;
}

const std::set<Provider>& ProviderTenantDirectory::tenantedProviders() noexcept {
    static const std::set<Provider> providers = {Provider::azure};
    return providers;
}

bool ProviderTenantDirectory::isTenanted(Provider provider) noexcept {
    return tenantedProviders().count(provider) == 1;
}

bool ProviderTenantDirectory::isDocumented(std::string_view tenant) noexcept {
    // The whole-text match of guidPattern, written out.
    if (tenant.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < tenant.size(); ++i) {
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenPlace ? tenant[i] != '-' : !isHexDigit(tenant[i])) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> ProviderTenantDirectory::validated(
    const std::optional<std::string>& tenant, Provider provider) {
    if (!tenant) {
        return std::nullopt;
    }
    if (!isTenanted(provider)) {
        throw QuorvaneError::invalidInput("That provider does not take a tenant.");
    }
    if (!isDocumented(*tenant)) {
        throw QuorvaneError::invalidInput(
            "A tenant ID must be a GUID, in the 8-4-4-4-12 form Microsoft documents.");
    }
    return tenant;
}

std::optional<std::string> ProviderTenantDirectory::repaired(
    const std::optional<std::string>& tenant, Provider provider) {
    if (tenant && isTenanted(provider) && isDocumented(*tenant)) {
        return tenant;
    }
    return std::nullopt;
}

namespace {

void writeToStandardError(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

RegionRepairDiagnostics::RegionRepairDiagnostics() : sink_(writeToStandardError) {}

std::vector<std::string> RegionRepairDiagnostics::recorded() const {
    std::lock_guard lock(mutex_);
    return repairs_;
}

std::size_t RegionRepairDiagnostics::count() const {
    std::lock_guard lock(mutex_);
    return repairs_.size();
}

void RegionRepairDiagnostics::reset() {
    std::lock_guard lock(mutex_);
    repairs_.clear();
    emitted_ = false;
}

RegionRepairDiagnostics::Sink RegionRepairDiagnostics::setSink(Sink sink) {
    std::lock_guard lock(mutex_);
    Sink previous = std::move(sink_);
    sink_ = sink ? std::move(sink) : Sink(writeToStandardError);
    return previous;
}

std::string RegionRepairDiagnostics::sanitized(const std::optional<std::string>& region) {
    if (!region) {
        return "an absent region";
    }
    // Only a short text of lower-case letters, digits and hyphens is echoed; anything
    // else could carry line breaks or pasted material into the report.
    bool plain = !region->empty() && region->size() <= 32;
    for (char c : *region) {
        plain = plain && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
    }
    return plain ? "\"" + *region + "\"" : "that region id";
}

void RegionRepairDiagnostics::note(Provider provider, const std::optional<std::string>& refused) {
    std::string message =
        "Quorvane repaired a connection's region to the provider's primary region: " +
        provider.rawValue() + " does not document " + sanitized(refused) + ".";
    bool wasEmitted = false;
    Sink sink;
    {
        std::lock_guard lock(mutex_);
        if (repairs_.size() < maximumRetained) {
            repairs_.push_back(message);
        }
        wasEmitted = emitted_;
        emitted_ = true;
        if (!wasEmitted) {
            sink = sink_;
        }
    }
    if (!wasEmitted && sink) {
        sink(message + "\n");
    }
}

RegionRepairDiagnostics& ConnectionRegions::diagnostics() {
    static RegionRepairDiagnostics shared;
    return shared;
}

void ConnectionRegions::normalize(QuorvaneMetadata& document) {
    for (auto& connection : document.connections) {
        if (connection.region &&
            !ProviderRegionDirectory::isDocumented(*connection.region, connection.provider)) {
            std::optional<std::string> refused = std::move(connection.region);
            connection.region.reset();
            diagnostics().note(connection.provider, refused);
        }
    }
}

void ConnectionTenants::normalize(QuorvaneMetadata& document) {
    for (auto& connection : document.connections) {
        if (connection.tenant) {
            connection.tenant =
                ProviderTenantDirectory::repaired(connection.tenant, connection.provider);
        }
    }
}

// --- Resource scopes, bindings and worker destinations ----------------------

json ProviderResourceScope::toJSON() const {
    json object = {{"kind", rawValue(kind)}, {"label", label}};
    putOptionalText(object, "accountID", accountID);
    putOptionalText(object, "zoneID", zoneID);
    putOptionalText(object, "scriptName", scriptName);
    putOptionalText(object, "projectID", projectID);
    putOptionalText(object, "repository", repository);
    return object;
}

ProviderResourceScope ProviderResourceScope::fromJSON(const json& object) {
    ObjectReader reader(object, "A resource scope");
    ProviderResourceScope scope;
    scope.kind = readEnum(reader.require("kind"), "kind", providerResourceScopeKindTexts());
    scope.accountID = reader.optionalText("accountID");
    scope.zoneID = reader.optionalText("zoneID");
    scope.scriptName = reader.optionalText("scriptName");
    scope.projectID = reader.optionalText("projectID");
    scope.repository = reader.optionalText("repository");
    scope.label = reader.text("label");
    return scope;
}

json CloudflareWorkerDestination::toJSON() const {
    return {{"accountID", accountID},
            {"scriptName", scriptName},
            {"deploymentMode", rawValue(deploymentMode)},
            {"destinationClass", rawValue(destinationClass)}};
}

CloudflareWorkerDestination CloudflareWorkerDestination::fromJSON(const json& object) {
    ObjectReader reader(object, "A Worker destination");
    CloudflareWorkerDestination destination;
    destination.accountID = reader.text("accountID");
    destination.scriptName = reader.text("scriptName");
    destination.deploymentMode = readEnum(reader.require("deploymentMode"), "deploymentMode",
                                          cloudflareDeploymentModeTexts());
    destination.destinationClass = readEnum(reader.require("destinationClass"), "destinationClass",
                                            cloudflareDestinationClassTexts());
    return destination;
}

json Binding::toJSON() const {
    json object = {{"id", uuidJSON(id)},
                   {"projectID", uuidJSON(projectID)},
                   {"environmentID", uuidJSON(environmentID)},
                   {"connectionID", uuidJSON(connectionID)},
                   {"allowedOperations", operationSetJSON(allowedOperations)}};
    putOptional(object, "cloudflareWorkerDestination", cloudflareWorkerDestination,
                [](const CloudflareWorkerDestination& d) { return d.toJSON(); });
    putOptional(object, "resourceScope", resourceScope,
                [](const ProviderResourceScope& s) { return s.toJSON(); });
    return object;
}

Binding Binding::fromJSON(const json& object) {
    ObjectReader reader(object, "A binding");
    Binding binding;
    binding.id = reader.uuid("id");
    binding.projectID = reader.uuid("projectID");
    binding.environmentID = reader.uuid("environmentID");
    binding.connectionID = reader.uuid("connectionID");
    binding.allowedOperations =
        readOperationSet(reader.require("allowedOperations"), "allowedOperations");
    if (const json* value = reader.find("cloudflareWorkerDestination")) {
        binding.cloudflareWorkerDestination = within("cloudflareWorkerDestination", [&] {
            return CloudflareWorkerDestination::fromJSON(*value);
        });
    }
    if (const json* value = reader.find("resourceScope")) {
        binding.resourceScope =
            within("resourceScope", [&] { return ProviderResourceScope::fromJSON(*value); });
    }
    return binding;
}

// --- Runtime authorizations --------------------------------------------------

json RuntimeSourceAuthorization::toJSON() const {
    return {{"id", uuidJSON(id)},
            {"sourceVaultItemID", uuidJSON(sourceVaultItemID)},
            {"bindingID", uuidJSON(bindingID)},
            {"projectID", uuidJSON(projectID)},
            {"environmentID", uuidJSON(environmentID)}};
}

RuntimeSourceAuthorization RuntimeSourceAuthorization::fromJSON(const json& object) {
    ObjectReader reader(object, "A runtime source authorization");
    RuntimeSourceAuthorization row;
    row.id = reader.uuid("id");
    row.sourceVaultItemID = reader.uuid("sourceVaultItemID");
    row.bindingID = reader.uuid("bindingID");
    row.projectID = reader.uuid("projectID");
    row.environmentID = reader.uuid("environmentID");
    return row;
}

json RuntimeInjectionAuthorization::toJSON() const {
    return {{"id", uuidJSON(id)},
            {"vaultItemID", uuidJSON(vaultItemID)},
            {"projectID", uuidJSON(projectID)},
            {"environmentID", uuidJSON(environmentID)},
            {"variableName", variableName},
            {"createdAt", dateJSON(createdAt)}};
}

RuntimeInjectionAuthorization RuntimeInjectionAuthorization::fromJSON(const json& object) {
    ObjectReader reader(object, "A runtime injection authorization");
    RuntimeInjectionAuthorization row;
    row.id = reader.uuid("id");
    row.vaultItemID = reader.uuid("vaultItemID");
    row.projectID = reader.uuid("projectID");
    row.environmentID = reader.uuid("environmentID");
    row.variableName = reader.text("variableName");
    row.createdAt = reader.date("createdAt");
    return row;
}

// --- Audit events ------------------------------------------------------------

void AuditEvent::append(std::vector<AuditEvent>& audit, AuditEvent event) {
    audit.push_back(std::move(event));
    if (audit.size() > maximumRows) {
        audit.erase(audit.begin(),
                    audit.begin() + static_cast<std::ptrdiff_t>(audit.size() - maximumRows));
    }
}

json AuditEvent::toJSON() const {
    json object = {{"id", uuidJSON(id)},
                   {"at", dateJSON(at)},
                   {"operation", operation},
                   {"decision", rawValue(decision)},
                   {"result", result}};
    putOptional(object, "projectID", projectID, uuidJSON);
    putOptional(object, "environmentID", environmentID, uuidJSON);
    putOptional(object, "connectionID", connectionID, uuidJSON);
    putOptionalText(object, "decidingDeviceID", decidingDeviceID);
    putOptionalText(object, "decidingDeviceName", decidingDeviceName);
    return object;
}

AuditEvent AuditEvent::fromJSON(const json& object) {
    ObjectReader reader(object, "An audit event");
    AuditEvent event;
    event.id = reader.uuid("id");
    event.at = reader.date("at");
    event.projectID = reader.optionalUUID("projectID");
    event.environmentID = reader.optionalUUID("environmentID");
    event.connectionID = reader.optionalUUID("connectionID");
    event.operation = reader.text("operation");
    event.decision = readEnum(reader.require("decision"), "decision", auditDecisionTexts());
    event.result = reader.text("result");
    event.decidingDeviceID = reader.optionalText("decidingDeviceID");
    event.decidingDeviceName = reader.optionalText("decidingDeviceName");
    return event;
}

// --- Action request, provider receipt and action result ----------------------

json ActionRequest::toJSON() const {
    json object = {{"projectID", uuidJSON(projectID)},
                   {"environmentID", uuidJSON(environmentID)},
                   {"bindingID", uuidJSON(bindingID)},
                   {"operation", operation.rawValue()}};
    if (resourceMutation) {
        object["resourceMutation"] = resourceMutation->toJSON();
    }
    return object;
}

ActionRequest ActionRequest::fromJSON(const json& object) {
    ObjectReader reader(object, "An action request");
    ActionRequest request;
    request.projectID = reader.uuid("projectID");
    request.environmentID = reader.uuid("environmentID");
    request.bindingID = reader.uuid("bindingID");
    request.operation = readOperation(reader.require("operation"), "operation");
    if (const json* value = reader.find("resourceMutation")) {
        request.resourceMutation =
            within("resourceMutation", [&] { return ResourceMutationArguments::fromJSON(*value); });
    }
    return request;
}

json ProviderReceipt::toJSON() const {
    return {{"provider", provider},          {"accountID", accountID},
            {"scriptName", scriptName},      {"variableName", variableName},
            {"bindingType", bindingType},    {"status", status},
            {"valueVerified", valueVerified}};
}

ProviderReceipt ProviderReceipt::fromJSON(const json& object) {
    ObjectReader reader(object, "A provider receipt");
    ProviderReceipt receipt;
    receipt.provider = reader.text("provider");
    receipt.accountID = reader.text("accountID");
    receipt.scriptName = reader.text("scriptName");
    receipt.variableName = reader.text("variableName");
    receipt.bindingType = reader.text("bindingType");
    receipt.status = reader.text("status");
    receipt.valueVerified = reader.boolean("valueVerified");
    return receipt;
}

json ActionResult::toJSON() const {
    json details = json::object();
    for (const auto& [key, value] : fields) {
        details[key] = value;
    }
    return {{"summary", summary}, {"fields", details}};
}

ActionResult ActionResult::fromJSON(const json& object) {
    ObjectReader reader(object, "An action result");
    ActionResult result;
    result.summary = reader.text("summary");
    const json& details = reader.require("fields");
    if (!details.is_object()) {
        fail("The key \"fields\" must hold a JSON object of texts.");
    }
    for (const auto& [key, value] : details.items()) {
        result.fields.emplace(key, within("fields", [&] { return readText(value, key); }));
    }
    return result;
}

// --- Grant rows ----------------------------------------------------------------

namespace {

const EnumTexts<GrantDuration::Value, GrantDuration::caseCount>& grantDurationTexts() {
    static const EnumTexts<GrantDuration::Value, GrantDuration::caseCount> table{
        {"oneDay", "twoDays", "sevenDays"}};
    return table;
}

const EnumTexts<GrantScope::Kind, 2>& grantScopeKindTexts() {
    static const EnumTexts<GrantScope::Kind, 2> table{{"client", "projects"}};
    return table;
}

std::set<UUID> readUUIDSet(const json& value, std::string_view key) {
    if (!value.is_array()) {
        fail("The key " + quoted(key) + " must hold a list of identifiers.");
    }
    std::set<UUID> set;
    for (std::size_t i = 0; i < value.size(); ++i) {
        set.insert(within(indexed(key, i), [&] { return readUUID(value[i], key); }));
    }
    return set;
}

json uuidSetJSON(const std::set<UUID>& ids) {
    json array = json::array();
    for (const auto& id : ids) {
        array.push_back(uuidJSON(id));
    }
    return array;
}

}  // namespace

const std::string& GrantDuration::rawValue() const noexcept {
    return grantDurationTexts().text(value_);
}

std::optional<GrantDuration> GrantDuration::from(std::string_view rawValue) noexcept {
    if (auto value = grantDurationTexts().parse(rawValue)) {
        return GrantDuration(*value);
    }
    return std::nullopt;
}

const std::array<GrantDuration, GrantDuration::caseCount>& GrantDuration::allCases() noexcept {
    static constexpr std::array<GrantDuration, caseCount> cases = {oneDay, twoDays, sevenDays};
    return cases;
}

const std::string& rawValue(GrantScope::Kind kind) noexcept {
    return grantScopeKindTexts().text(kind);
}

std::optional<GrantScope::Kind> grantScopeKindFromRawValue(std::string_view text) noexcept {
    return grantScopeKindTexts().parse(text);
}

json GrantScope::toJSON() const {
    json object = {{"kind", rawValue(kind)}, {"projectIDs", uuidSetJSON(projectIDs)}};
    putOptional(object, "clientID", clientID, uuidJSON);
    return object;
}

GrantScope GrantScope::fromJSON(const json& object) {
    ObjectReader reader(object, "A grant scope");
    GrantScope scope;
    scope.kind = readEnum(reader.require("kind"), "kind", grantScopeKindTexts());
    scope.clientID = reader.optionalUUID("clientID");
    scope.projectIDs = readUUIDSet(reader.require("projectIDs"), "projectIDs");
    return scope;
}

json GrantBinding::toJSON() const {
    return {{"bindingID", uuidJSON(bindingID)},
            {"projectID", uuidJSON(projectID)},
            {"environmentID", uuidJSON(environmentID)},
            {"allowedOperations", operationSetJSON(allowedOperations)}};
}

GrantBinding GrantBinding::fromJSON(const json& object) {
    ObjectReader reader(object, "A grant binding");
    GrantBinding binding;
    binding.bindingID = reader.uuid("bindingID");
    binding.projectID = reader.uuid("projectID");
    binding.environmentID = reader.uuid("environmentID");
    binding.allowedOperations =
        readOperationSet(reader.require("allowedOperations"), "allowedOperations");
    return binding;
}

json Grant::toJSON() const {
    json object = {{"id", uuidJSON(id)},
                   {"scope", scope.toJSON()},
                   {"environmentIDs", uuidSetJSON(environmentIDs)},
                   {"bindings", rowsJSON(bindings)},
                   {"includesProduction", includesProduction},
                   {"createdAt", dateJSON(createdAt)},
                   {"duration", duration.rawValue()},
                   {"expiresAt", dateJSON(expiresAt)},
                   {"policyRevision", policyRevision},
                   {"digest", digest}};
    putOptional(object, "revokedAt", revokedAt, dateJSON);
    putOptionalText(object, "decidingDeviceID", decidingDeviceID);
    putOptional(object, "armedAt", armedAt, dateJSON);
    putOptional(object, "deviceKillSwitch", deviceKillSwitch, dateJSON);
    putOptionalText(object, "mac", mac);
    return object;
}

Grant Grant::fromJSON(const json& object) {
    ObjectReader reader(object, "A grant");
    Grant grant;
    grant.id = reader.uuid("id");
    grant.scope = within("scope", [&] { return GrantScope::fromJSON(reader.require("scope")); });
    grant.environmentIDs = readUUIDSet(reader.require("environmentIDs"), "environmentIDs");
    grant.bindings = readStrictList<GrantBinding>(&reader.require("bindings"), "bindings",
                                                  GrantBinding::fromJSON);
    grant.includesProduction = reader.boolean("includesProduction");
    grant.createdAt = reader.date("createdAt");
    grant.duration = readEnum(reader.require("duration"), "duration", grantDurationTexts());
    grant.expiresAt = reader.date("expiresAt");
    grant.revokedAt = reader.optionalDate("revokedAt");
    grant.policyRevision = reader.text("policyRevision");
    grant.digest = reader.text("digest");
    grant.decidingDeviceID = reader.optionalText("decidingDeviceID");
    grant.armedAt = reader.optionalDate("armedAt");
    grant.deviceKillSwitch = reader.optionalDate("deviceKillSwitch");
    grant.mac = reader.optionalText("mac");
    return grant;
}

// --- Delivery ledger and rotation rows -----------------------------------------

namespace {

const EnumTexts<SecretStore::Value, 3>& secretStoreTexts() {
    static const EnumTexts<SecretStore::Value, 3> table{
        {"cloudflare.worker_secret", "vercel.environment_variable", "github.actions_secret"}};
    return table;
}

const EnumTexts<DeliveryTarget, 3>& deliveryTargetTexts() {
    static const EnumTexts<DeliveryTarget, 3> table{{"production", "preview", "development"}};
    return table;
}

const EnumTexts<DeployedCredentialStatus, 4>& deployedCredentialStatusTexts() {
    static const EnumTexts<DeployedCredentialStatus, 4> table{
        {"delivered", "verify-failed", "superseded", "revoked"}};
    return table;
}

const EnumTexts<DeliveryDoor, 2>& deliveryDoorTexts() {
    static const EnumTexts<DeliveryDoor, 2> table{{"owner", "agent"}};
    return table;
}

const EnumTexts<RotationValueOrigin, 2>& rotationValueOriginTexts() {
    static const EnumTexts<RotationValueOrigin, 2> table{{"pasted", "provisioned"}};
    return table;
}

const EnumTexts<RotationState, 6>& rotationStateTexts() {
    static const EnumTexts<RotationState, 6> table{
        {"preparing", "delivering", "delivered", "old-revoked-locally", "completed", "cancelled"}};
    return table;
}

const EnumTexts<RotationStepState, 4>& rotationStepStateTexts() {
    static const EnumTexts<RotationStepState, 4> table{
        {"pending", "delivered", "verified", "failed"}};
    return table;
}

CompositeCredentialField readCompositeField(const json& value, std::string_view key) {
    if (value.is_number_unsigned() || value.is_number_integer()) {
        std::int64_t number = readInteger(value, key);
        if (number >= 0 && number <= 255) {
            if (auto field = compositeCredentialField(static_cast<std::uint8_t>(number))) {
                return *field;
            }
        }
    }
    fail("The key " + quoted(key) + " must hold a credential field number from 1 to 7.");
}

std::optional<CompositeCredentialField> optionalCompositeField(const ObjectReader& reader,
                                                               std::string_view key) {
    const json* value = reader.find(key);
    return value ? std::optional(readCompositeField(*value, key)) : std::nullopt;
}

void putOptionalDate(json& object, const char* key, const std::optional<Date>& date) {
    if (date) {
        object[key] = dateJSON(*date);
    }
}

void putOptionalUUID(json& object, const char* key, const std::optional<UUID>& id) {
    if (id) {
        object[key] = uuidJSON(*id);
    }
}

// The ledger is read row by row. A row this build cannot read is kept exactly as it was
// stored and written back unchanged: it may be the only record that a credential is
// deployed somewhere. A value that is no list reads as an empty ledger.
void readDeployedCredentialRows(const json* value, QuorvaneMetadata& document) {
    if (value == nullptr || !value->is_array()) {
        return;
    }
    for (const auto& element : *value) {
        try {
            document.deployedCredentials.push_back(DeployedCredential::fromJSON(element));
        } catch (const DecodingError&) {
            document.unreadableDeployedCredentials.push_back(element);
        } catch (const nlohmann::json::exception&) {
            document.unreadableDeployedCredentials.push_back(element);
        }
    }
}

// Rotations are read row by row; a rotation that cannot be read is dropped alone, and a
// value that is no list reads as no rotations.
std::vector<CredentialRotation> readRotationRows(const json* value) {
    std::vector<CredentialRotation> rotations;
    if (value == nullptr || !value->is_array()) {
        return rotations;
    }
    for (const auto& element : *value) {
        try {
            rotations.push_back(CredentialRotation::fromJSON(element));
        } catch (const DecodingError&) {
        } catch (const nlohmann::json::exception&) {
        }
    }
    return rotations;
}

json deployedCredentialRowsJSON(const QuorvaneMetadata& document) {
    json array = rowsJSON(document.deployedCredentials);
    for (const auto& row : document.unreadableDeployedCredentials) {
        array.push_back(row);
    }
    return array;
}

}  // namespace

const std::string& SecretStore::rawValue() const noexcept {
    return secretStoreTexts().text(value_);
}
std::optional<SecretStore> SecretStore::from(std::string_view rawValue) noexcept {
    if (auto value = secretStoreTexts().parse(rawValue)) {
        return SecretStore(*value);
    }
    return std::nullopt;
}
const std::array<SecretStore, SecretStore::caseCount>& SecretStore::allCases() noexcept {
    static const std::array<SecretStore, caseCount> cases = {
        cloudflareWorkerSecret, vercelEnvironmentVariable, githubActionsSecret};
    return cases;
}

const std::string& rawValue(DeliveryTarget target) noexcept {
    return deliveryTargetTexts().text(target);
}
std::optional<DeliveryTarget> deliveryTargetFromRawValue(std::string_view text) noexcept {
    return deliveryTargetTexts().parse(text);
}
const std::string& rawValue(DeployedCredentialStatus status) noexcept {
    return deployedCredentialStatusTexts().text(status);
}
std::optional<DeployedCredentialStatus> deployedCredentialStatusFromRawValue(
    std::string_view text) noexcept {
    return deployedCredentialStatusTexts().parse(text);
}
const std::string& rawValue(DeliveryDoor door) noexcept {
    return deliveryDoorTexts().text(door);
}
std::optional<DeliveryDoor> deliveryDoorFromRawValue(std::string_view text) noexcept {
    return deliveryDoorTexts().parse(text);
}
const std::string& rawValue(RotationValueOrigin origin) noexcept {
    return rotationValueOriginTexts().text(origin);
}
std::optional<RotationValueOrigin> rotationValueOriginFromRawValue(std::string_view text) noexcept {
    return rotationValueOriginTexts().parse(text);
}
const std::string& rawValue(RotationState state) noexcept {
    return rotationStateTexts().text(state);
}
std::optional<RotationState> rotationStateFromRawValue(std::string_view text) noexcept {
    return rotationStateTexts().parse(text);
}
const std::string& rawValue(RotationStepState state) noexcept {
    return rotationStepStateTexts().text(state);
}
std::optional<RotationStepState> rotationStepStateFromRawValue(std::string_view text) noexcept {
    return rotationStepStateTexts().parse(text);
}

void to_json(nlohmann::json& json, SecretStore value) {
    json = value.rawValue();
}
void from_json(const nlohmann::json& json, SecretStore& value) {
    value = readEnum(json, "", secretStoreTexts());
}
void to_json(nlohmann::json& json, DeliveryTarget value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, DeliveryTarget& value) {
    value = readEnum(json, "", deliveryTargetTexts());
}
void to_json(nlohmann::json& json, DeployedCredentialStatus value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, DeployedCredentialStatus& value) {
    value = readEnum(json, "", deployedCredentialStatusTexts());
}
void to_json(nlohmann::json& json, DeliveryDoor value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, DeliveryDoor& value) {
    value = readEnum(json, "", deliveryDoorTexts());
}
void to_json(nlohmann::json& json, RotationValueOrigin value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, RotationValueOrigin& value) {
    value = readEnum(json, "", rotationValueOriginTexts());
}
void to_json(nlohmann::json& json, RotationState value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, RotationState& value) {
    value = readEnum(json, "", rotationStateTexts());
}
void to_json(nlohmann::json& json, RotationStepState value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, RotationStepState& value) {
    value = readEnum(json, "", rotationStepStateTexts());
}

json DeliveryDestination::toJSON() const {
    json object = {{"store", store.rawValue()},
                   {"name", name},
                   {"scopeID", scopeID},
                   {"scopeLabel", scopeLabel}};
    if (target) {
        object["target"] = rawValue(*target);
    }
    return object;
}

DeliveryDestination DeliveryDestination::fromJSON(const json& object) {
    ObjectReader reader(object, "A delivery destination");
    DeliveryDestination destination;
    destination.store = readEnum(reader.require("store"), "store", secretStoreTexts());
    destination.name = reader.text("name");
    if (const json* value = reader.find("target")) {
        destination.target = readEnum(*value, "target", deliveryTargetTexts());
    }
    destination.scopeID = reader.text("scopeID");
    destination.scopeLabel = reader.text("scopeLabel");
    return destination;
}

json DeployedCredential::toJSON() const {
    json object = {{"id", uuidJSON(id)},
                   {"projectID", uuidJSON(projectID)},
                   {"environmentID", uuidJSON(environmentID)},
                   {"bindingID", uuidJSON(bindingID)},
                   {"connectionID", uuidJSON(connectionID)},
                   {"sourceVaultItemID", uuidJSON(sourceVaultItemID)},
                   {"fingerprint", fingerprint},
                   {"provider", provider.rawValue()},
                   {"destination", destination.toJSON()},
                   {"operation", operation},
                   {"deliveredAt", dateJSON(deliveredAt)},
                   {"status", rawValue(status)}};
    if (sourceField) {
        object["sourceField"] = storedValue(*sourceField);
    }
    putOptionalText(object, "principal", principal);
    putOptionalText(object, "providerResourceID", providerResourceID);
    putOptionalDate(object, "lastVerifiedAt", lastVerifiedAt);
    putOptionalDate(object, "expiresAt", expiresAt);
    putOptionalDate(object, "supersededAt", supersededAt);
    putOptionalDate(object, "revokedAt", revokedAt);
    putOptionalUUID(object, "rotationID", rotationID);
    if (requestedBy) {
        object["requestedBy"] = rawValue(*requestedBy);
    }
    putOptionalUUID(object, "requestingClientID", requestingClientID);
    return object;
}

DeployedCredential DeployedCredential::fromJSON(const json& object) {
    ObjectReader reader(object, "A deployed credential");
    DeployedCredential row;
    row.id = reader.uuid("id");
    row.projectID = reader.uuid("projectID");
    row.environmentID = reader.uuid("environmentID");
    row.bindingID = reader.uuid("bindingID");
    row.connectionID = reader.uuid("connectionID");
    row.sourceVaultItemID = reader.uuid("sourceVaultItemID");
    row.sourceField = optionalCompositeField(reader, "sourceField");
    row.fingerprint = reader.text("fingerprint");
    row.provider = readProvider(reader.require("provider"), "provider");
    row.principal = reader.optionalText("principal");
    row.destination = within("destination", [&] {
        return DeliveryDestination::fromJSON(reader.require("destination"));
    });
    row.operation = reader.text("operation");
    row.providerResourceID = reader.optionalText("providerResourceID");
    row.deliveredAt = reader.date("deliveredAt");
    row.lastVerifiedAt = reader.optionalDate("lastVerifiedAt");
    row.expiresAt = reader.optionalDate("expiresAt");
    row.status = readEnum(reader.require("status"), "status", deployedCredentialStatusTexts());
    row.supersededAt = reader.optionalDate("supersededAt");
    row.revokedAt = reader.optionalDate("revokedAt");
    row.rotationID = reader.optionalUUID("rotationID");
    if (const json* value = reader.find("requestedBy")) {
        row.requestedBy = readEnum(*value, "requestedBy", deliveryDoorTexts());
    }
    row.requestingClientID = reader.optionalUUID("requestingClientID");
    return row;
}

json RotationStep::toJSON() const {
    json object = {{"id", uuidJSON(id)},
                   {"ledgerRowID", uuidJSON(ledgerRowID)},
                   {"projectID", uuidJSON(projectID)},
                   {"environmentID", uuidJSON(environmentID)},
                   {"environmentName", environmentName},
                   {"bindingID", uuidJSON(bindingID)},
                   {"destination", destination.toJSON()},
                   {"state", rawValue(state)},
                   {"attempts", attempts}};
    if (sourceField) {
        object["sourceField"] = storedValue(*sourceField);
    }
    putOptionalDate(object, "deliveredAt", deliveredAt);
    putOptionalDate(object, "verifiedAt", verifiedAt);
    putOptionalText(object, "failure", failure);
    return object;
}

RotationStep RotationStep::fromJSON(const json& object) {
    ObjectReader reader(object, "A rotation step");
    RotationStep step;
    step.id = reader.uuid("id");
    step.ledgerRowID = reader.uuid("ledgerRowID");
    step.projectID = reader.uuid("projectID");
    step.environmentID = reader.uuid("environmentID");
    step.environmentName = reader.text("environmentName");
    step.bindingID = reader.uuid("bindingID");
    step.destination = within("destination", [&] {
        return DeliveryDestination::fromJSON(reader.require("destination"));
    });
    step.sourceField = optionalCompositeField(reader, "sourceField");
    step.state = readEnum(reader.require("state"), "state", rotationStepStateTexts());
    step.deliveredAt = reader.optionalDate("deliveredAt");
    step.verifiedAt = reader.optionalDate("verifiedAt");
    step.failure = reader.optionalText("failure");
    step.attempts = readInteger(reader.require("attempts"), "attempts");
    return step;
}

json CredentialRotation::toJSON() const {
    json object = {{"id", uuidJSON(id)},
                   {"oldVaultItemID", uuidJSON(oldVaultItemID)},
                   {"oldFingerprint", oldFingerprint},
                   {"newVaultItemID", uuidJSON(newVaultItemID)},
                   {"newFingerprint", newFingerprint},
                   {"origin", rawValue(origin)},
                   {"provider", provider.rawValue()},
                   {"label", label},
                   {"startedAt", dateJSON(startedAt)},
                   {"steps", rowsJSON(steps)},
                   {"state", rawValue(state)}};
    putOptionalDate(object, "oldRevokedAt", oldRevokedAt);
    putOptionalDate(object, "completedAt", completedAt);
    putOptionalDate(object, "cancelledAt", cancelledAt);
    putOptionalText(object, "lastFailure", lastFailure);
    return object;
}

CredentialRotation CredentialRotation::fromJSON(const json& object) {
    ObjectReader reader(object, "A credential rotation");
    CredentialRotation rotation;
    rotation.id = reader.uuid("id");
    rotation.oldVaultItemID = reader.uuid("oldVaultItemID");
    rotation.oldFingerprint = reader.text("oldFingerprint");
    rotation.newVaultItemID = reader.uuid("newVaultItemID");
    rotation.newFingerprint = reader.text("newFingerprint");
    rotation.origin = readEnum(reader.require("origin"), "origin", rotationValueOriginTexts());
    rotation.provider = readProvider(reader.require("provider"), "provider");
    rotation.label = reader.text("label");
    rotation.startedAt = reader.date("startedAt");
    const json& steps = reader.require("steps");
    if (!steps.is_array()) {
        fail("The key \"steps\" must hold a list.");
    }
    rotation.steps = readStrictList<RotationStep>(&steps, "steps", RotationStep::fromJSON);
    rotation.state = readEnum(reader.require("state"), "state", rotationStateTexts());
    rotation.oldRevokedAt = reader.optionalDate("oldRevokedAt");
    rotation.completedAt = reader.optionalDate("completedAt");
    rotation.cancelledAt = reader.optionalDate("cancelledAt");
    rotation.lastFailure = reader.optionalText("lastFailure");
    return rotation;
}

// --- Provisioning rows ---------------------------------------------------------

namespace {

ProvisioningCapability readCapability(const json& value, std::string_view key) {
    if (value.is_string()) {
        if (auto capability = ProvisioningCapability::from(value.get_ref<const std::string&>())) {
            return *capability;
        }
    }
    fail("The key " + quoted(key) + " must name a provisioning capability by its wire name.");
}

ProviderResourceKind readResourceKind(const json& value, std::string_view key) {
    if (value.is_string()) {
        if (auto kind = ProviderResourceKind::from(value.get_ref<const std::string&>())) {
            return *kind;
        }
    }
    fail("The key " + quoted(key) + " must name a provider resource kind by its wire name.");
}

PendingProvisioning::Step readStep(const json& value, std::string_view key) {
    if (value.is_string()) {
        if (auto step = pendingProvisioningStepFromRawValue(value.get_ref<const std::string&>())) {
            return *step;
        }
    }
    fail("The key " + quoted(key) + " must name a provisioning step.");
}

std::vector<UUID> readUUIDList(const json& value, std::string_view key) {
    if (!value.is_array()) {
        fail("The key " + quoted(key) + " must hold a list of identifiers.");
    }
    std::vector<UUID> ids;
    ids.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        ids.push_back(within(indexed(key, i), [&] { return readUUID(value[i], key); }));
    }
    return ids;
}

}  // namespace

const std::string& rawValue(PendingProvisioning::Step step) noexcept {
    static const std::string selection = "resourceSelection";
    static const std::string creation = "creationAuthorization";
    return step == PendingProvisioning::Step::resourceSelection ? selection : creation;
}

std::optional<PendingProvisioning::Step> pendingProvisioningStepFromRawValue(
    std::string_view text) noexcept {
    if (text == "resourceSelection") {
        return PendingProvisioning::Step::resourceSelection;
    }
    if (text == "creationAuthorization") {
        return PendingProvisioning::Step::creationAuthorization;
    }
    return std::nullopt;
}

json ProvisionedResource::toJSON() const {
    json object = {
        {"id", uuidJSON(id)},
        {"provider", provider.rawValue()},
        {"kind", kind.rawValue()},
        {"providerResourceID", providerResourceID},
        {"vaultItemID", uuidJSON(vaultItemID)},
        {"connectionID", uuidJSON(connectionID)},
        {"projectID", uuidJSON(projectID)},
        {"environmentID", uuidJSON(environmentID)},
        {"bindingID", uuidJSON(bindingID)},
        {"capability", capability.rawValue()},
        {"templateID", templateID},
        {"createdAt", dateJSON(createdAt)},
    };
    putOptionalDate(object, "expiresAt", expiresAt);
    putOptionalDate(object, "revokedAt", revokedAt);
    putOptionalDate(object, "revocationFailedAt", revocationFailedAt);
    putOptionalDate(object, "valueSweptAt", valueSweptAt);
    return object;
}

ProvisionedResource ProvisionedResource::fromJSON(const json& object) {
    ObjectReader reader(object, "A provisioned resource");
    ProvisionedResource row;
    row.id = reader.uuid("id");
    row.provider = readProvider(reader.require("provider"), "provider");
    row.kind = readResourceKind(reader.require("kind"), "kind");
    row.providerResourceID = reader.text("providerResourceID");
    row.vaultItemID = reader.uuid("vaultItemID");
    row.connectionID = reader.uuid("connectionID");
    row.projectID = reader.uuid("projectID");
    row.environmentID = reader.uuid("environmentID");
    row.bindingID = reader.uuid("bindingID");
    row.capability = readCapability(reader.require("capability"), "capability");
    row.templateID = reader.text("templateID");
    row.createdAt = reader.date("createdAt");
    row.expiresAt = reader.optionalDate("expiresAt");
    row.revokedAt = reader.optionalDate("revokedAt");
    row.revocationFailedAt = reader.optionalDate("revocationFailedAt");
    row.valueSweptAt = reader.optionalDate("valueSweptAt");
    return row;
}

PendingProvisioning::Resolution PendingProvisioning::Resolution::bound(UUID bindingID) {
    Resolution resolution;
    resolution.kind_ = Kind::bound;
    resolution.bindingID_ = bindingID;
    return resolution;
}

PendingProvisioning::Resolution PendingProvisioning::Resolution::denied() {
    return Resolution();
}

PendingProvisioning::Resolution PendingProvisioning::Resolution::failed(std::string message) {
    Resolution resolution;
    resolution.kind_ = Kind::failed;
    resolution.message_ = std::move(message);
    return resolution;
}

json PendingProvisioning::Resolution::toJSON() const {
    switch (kind_) {
        case Kind::bound:
            return {{"bound", {{"bindingID", uuidJSON(*bindingID_)}}}};
        case Kind::failed:
            return {{"failed", {{"message", *message_}}}};
        case Kind::denied:
            break;
    }
    return {{"denied", json::object()}};
}

PendingProvisioning::Resolution PendingProvisioning::Resolution::fromJSON(const json& object) {
    if (!object.is_object()) {
        fail("A provisioning resolution must be a JSON object.");
    }
    const char* const names[] = {"bound", "denied", "failed"};
    int present = 0;
    for (const char* name : names) {
        present += object.contains(name) ? 1 : 0;
    }
    if (present != 1) {
        fail(
            "A provisioning resolution must hold exactly one of \"bound\", \"denied\" and "
            "\"failed\".");
    }
    if (object.contains("bound")) {
        return within("bound", [&] {
            ObjectReader reader(object["bound"], "A bound resolution");
            return bound(reader.uuid("bindingID"));
        });
    }
    if (object.contains("failed")) {
        return within("failed", [&] {
            ObjectReader reader(object["failed"], "A failed resolution");
            return failed(reader.text("message"));
        });
    }
    return within("denied", [&] {
        ObjectReader reader(object["denied"], "A denied resolution");
        return denied();
    });
}

PendingProvisioning::PendingProvisioning(UUID id, UUID projectID, UUID environmentID,
                                         Provider provider, ProvisioningCapability capability,
                                         UUID connectionID, Step step,
                                         std::vector<UUID> choiceVaultItemIDs, Date createdAt,
                                         std::optional<Date> expiresAt,
                                         std::optional<Resolution> resolution)
    : id(id),
      projectID(projectID),
      environmentID(environmentID),
      provider(provider),
      capability(capability),
      connectionID(connectionID),
      step(step),
      choiceVaultItemIDs(std::move(choiceVaultItemIDs)),
      createdAt(createdAt),
      expiresAt(expiresAt.value_or(createdAt + lifetime)),
      resolution(std::move(resolution)) {}

json PendingProvisioning::toJSON() const {
    json choices = json::array();
    for (const auto& choice : choiceVaultItemIDs) {
        choices.push_back(uuidJSON(choice));
    }
    json object = {
        {"id", uuidJSON(id)},
        {"projectID", uuidJSON(projectID)},
        {"environmentID", uuidJSON(environmentID)},
        {"provider", provider.rawValue()},
        {"capability", capability.rawValue()},
        {"connectionID", uuidJSON(connectionID)},
        {"step", rawValue(step)},
        {"choiceVaultItemIDs", choices},
        {"createdAt", dateJSON(createdAt)},
        {"expiresAt", dateJSON(expiresAt)},
    };
    if (resolution) {
        object["resolution"] = resolution->toJSON();
    }
    return object;
}

PendingProvisioning PendingProvisioning::fromJSON(const json& object) {
    ObjectReader reader(object, "A pending provisioning");
    PendingProvisioning row;
    row.id = reader.uuid("id");
    row.projectID = reader.uuid("projectID");
    row.environmentID = reader.uuid("environmentID");
    row.provider = readProvider(reader.require("provider"), "provider");
    row.capability = readCapability(reader.require("capability"), "capability");
    row.connectionID = reader.uuid("connectionID");
    row.step = readStep(reader.require("step"), "step");
    row.choiceVaultItemIDs =
        readUUIDList(reader.require("choiceVaultItemIDs"), "choiceVaultItemIDs");
    row.createdAt = reader.date("createdAt");
    row.expiresAt = reader.date("expiresAt");
    if (const json* value = reader.find("resolution")) {
        row.resolution = within("resolution", [&] { return Resolution::fromJSON(*value); });
    }
    return row;
}

// --- Vaults and folders in the document ----------------------------------------

std::vector<Vault> QuorvaneMetadata::orderedVaults() const {
    return VaultOrganization::orderedVaults(*this);
}

std::optional<Vault> QuorvaneMetadata::activeVault() const {
    for (const auto& vault : vaults) {
        if (vault.id == activeVaultID) {
            return vault;
        }
    }
    return std::nullopt;
}

// --- Resource mutation key rows ----------------------------------------------

json ResourceMutationKey::toJSON() const {
    json object = {{"id", uuidJSON(id)},
                   {"key", key},
                   {"bindingID", uuidJSON(bindingID)},
                   {"operation", operation},
                   {"requestDigest", requestDigest},
                   {"at", dateJSON(at)},
                   {"effect", effect}};
    putOptionalText(object, "resourceID", resourceID);
    return object;
}

ResourceMutationKey ResourceMutationKey::fromJSON(const json& object) {
    ObjectReader reader(object, "A resource mutation key");
    ResourceMutationKey row;
    row.id = reader.uuid("id");
    row.key = reader.text("key");
    row.bindingID = reader.uuid("bindingID");
    row.operation = reader.text("operation");
    row.requestDigest = reader.text("requestDigest");
    row.at = reader.date("at");
    row.resourceID = reader.optionalText("resourceID");
    row.effect = reader.text("effect");
    return row;
}

// --- Metadata document --------------------------------------------------------

namespace {

// The load-time repairs, in their fixed order. Repairs whose rules belong to other parts
// of the system are hooks here that each of those parts fills; until then they leave the
// document as it is.

// Vaults and folders: the default vault, names, nesting and item filing. The document
// keeps times at whole seconds, so a default vault made now is stamped at whole seconds
// too and compares equal to itself once saved and read again.
void repairVaultOrganization(QuorvaneMetadata& document, Date now) {
    VaultOrganization::normalize(document, std::chrono::floor<std::chrono::seconds>(now));
}
void repairConnectionRegions(QuorvaneMetadata& document, Date) {
    ConnectionRegions::normalize(document);
}
void repairConnectionTenants(QuorvaneMetadata& document, Date) {
    ConnectionTenants::normalize(document);
}
// The cached provider resources and their refresh runs.
void repairResourceInventory(QuorvaneMetadata&, Date) {}
// The ledger of credentials delivered into providers' secret stores.
void repairDeployedCredentialLedger(QuorvaneMetadata& document, Date) {
    DeployedCredentialLedger::normalize(document);
}
// Rotations with overlap and their steps.
void repairCredentialRotations(QuorvaneMetadata& document, Date) {
    CredentialRotationStore::normalize(document);
}
// Paired phones, and revocations folded into the ever-revoked sets and watermarks.
void repairRemoteDeviceRecords(QuorvaneMetadata&, Date) {}

struct RepairStep {
    void (*apply)(QuorvaneMetadata&, Date);
    // Runs only on a document read from JSON, never on a fresh or assembled one.
    bool onlyWhenRead;
};

constexpr RepairStep kLoadTimeRepairs[] = {
    {repairVaultOrganization, false},        {repairConnectionRegions, false},
    {repairConnectionTenants, false},        {repairResourceInventory, false},
    {repairDeployedCredentialLedger, false}, {repairCredentialRotations, false},
    {repairRemoteDeviceRecords, true},
};

void applyLoadTimeRepairs(QuorvaneMetadata& document, Date now, bool readFromJSON) {
    for (const auto& step : kLoadTimeRepairs) {
        if (readFromJSON || !step.onlyWhenRead) {
            step.apply(document, now);
        }
    }
}

bool isReadableMirroringSetting(const json& value) {
    if (!value.is_object()) {
        return false;
    }
    auto position = value.find("chosenPosition");
    if (position == value.end() || !position->is_string()) {
        return false;
    }
    const auto& text = position->get_ref<const std::string&>();
    if (text != "off" && text != "whenAway" && text != "always") {
        return false;
    }
    auto consent = value.find("consent");
    return consent == value.end() || consent->is_null() || consent->is_object();
}

QuorvaneMetadata readDocument(const json& object) {
    ObjectReader reader(object, "The metadata document");
    QuorvaneMetadata document;

    document.schemaVersion = 1;
    if (const json* value = reader.find("schemaVersion")) {
        std::int64_t version = readInteger(*value, "schemaVersion");
        if (version < std::numeric_limits<int>::min() ||
            version > std::numeric_limits<int>::max()) {
            fail("The key \"schemaVersion\" holds a version out of range.");
        }
        document.schemaVersion = static_cast<int>(version);
    }
    if (const json* value = reader.find("minimumAppBuild")) {
        document.minimumAppBuild = readInteger(*value, "minimumAppBuild");
    }
    document.projects =
        readStrictList<Project>(reader.find("projects"), "projects", Project::fromJSON);
    document.environments = readStrictList<Environment>(reader.find("environments"), "environments",
                                                        Environment::fromJSON);
    document.vaults = readStrictList<Vault>(reader.find("vaults"), "vaults",
                                            [](const json& row) { return Vault::fromJSON(row); });
    document.folders = readStrictList<Folder>(reader.find("folders"), "folders", Folder::fromJSON);
    if (const json* value = reader.find("activeVaultID")) {
        document.activeVaultID = readUUID(*value, "activeVaultID");
    }
    document.vaultItems =
        readStrictList<VaultItem>(reader.find("vaultItems"), "vaultItems", VaultItem::fromJSON);
    document.connections =
        readStrictList<Connection>(reader.find("connections"), "connections", Connection::fromJSON);
    document.bindings =
        readStrictList<Binding>(reader.find("bindings"), "bindings", Binding::fromJSON);
    if (document.schemaVersion >= QuorvaneMetadata::runtimeSourceAuthorizationsSince) {
        document.runtimeSourceAuthorizations = readStrictList<RuntimeSourceAuthorization>(
            reader.find("runtimeSourceAuthorizations"), "runtimeSourceAuthorizations",
            RuntimeSourceAuthorization::fromJSON);
    }
    document.runtimeInjectionAuthorizations = readStrictList<RuntimeInjectionAuthorization>(
        reader.find("runtimeInjectionAuthorizations"), "runtimeInjectionAuthorizations",
        RuntimeInjectionAuthorization::fromJSON);
    document.enrolledClients = readStrictList<EnrolledClient>(
        reader.find("enrolledClients"), "enrolledClients", EnrolledClient::fromJSON);
    document.grants = readStrictList<Grant>(reader.find("grants"), "grants", Grant::fromJSON);
    document.vaultItemDeletionReservations = readStrictList<VaultItemDeletionReservation>(
        reader.find("vaultItemDeletionReservations"), "vaultItemDeletionReservations",
        VaultItemDeletionReservation::fromJSON);
    document.provisionedResources = readStrictList<ProvisionedResource>(
        reader.find("provisionedResources"), "provisionedResources", ProvisionedResource::fromJSON);
    document.pendingProvisionings = readStrictList<PendingProvisioning>(
        reader.find("pendingProvisionings"), "pendingProvisionings", PendingProvisioning::fromJSON);
    document.resourceMutationKeys = readStrictList<ResourceMutationKey>(
        reader.find("resourceMutationKeys"), "resourceMutationKeys", ResourceMutationKey::fromJSON);
    document.resources = readLenientRawRows(reader.find("resources"));
    document.inventoryRefreshes = readLenientRawRows(reader.find("inventoryRefreshes"));
    readDeployedCredentialRows(reader.find("deployedCredentials"), document);
    document.rotations = readRotationRows(reader.find("rotations"));
    document.devicePairings = readStrictRawRows(reader.find("devicePairings"), "devicePairings");
    document.deviceRevocations =
        readStrictRawRows(reader.find("deviceRevocations"), "deviceRevocations");
    document.everRevokedDeviceIDs =
        readTextSet(reader.find("everRevokedDeviceIDs"), "everRevokedDeviceIDs");
    document.everRevokedKeyThumbprints =
        readTextSet(reader.find("everRevokedKeyThumbprints"), "everRevokedKeyThumbprints");
    if (const json* value = reader.find("revocationSerialWatermarks")) {
        if (!value->is_object()) {
            fail("The key \"revocationSerialWatermarks\" must hold a JSON object of numbers.");
        }
        for (const auto& [key, serial] : value->items()) {
            document.revocationSerialWatermarks[key] =
                within("revocationSerialWatermarks", [&] { return readInteger(serial, "serial"); });
        }
    }
    document.remoteDecisionReplays =
        readStrictRawRows(reader.find("remoteDecisionReplays"), "remoteDecisionReplays");
    if (const json* value = reader.find("remoteMirroringSetting");
        value != nullptr && isReadableMirroringSetting(*value)) {
        document.remoteMirroringSetting = *value;
    }
    if (const json* value = reader.find("revocationGeneration")) {
        document.revocationGeneration = readInteger(*value, "revocationGeneration");
    }
    document.audit =
        readStrictList<AuditEvent>(reader.find("audit"), "audit", AuditEvent::fromJSON);
    return document;
}

}  // namespace

json QuorvaneMetadata::defaultRemoteMirroringSetting() {
    return {{"chosenPosition", "whenAway"}};
}

QuorvaneMetadata QuorvaneMetadata::fresh() {
    return fresh(std::chrono::system_clock::now());
}

QuorvaneMetadata QuorvaneMetadata::fresh(Date now) {
    return withRepairs(QuorvaneMetadata{}, now);
}

QuorvaneMetadata QuorvaneMetadata::withRepairs(QuorvaneMetadata document) {
    return withRepairs(std::move(document), std::chrono::system_clock::now());
}

QuorvaneMetadata QuorvaneMetadata::withRepairs(QuorvaneMetadata document, Date now) {
    applyLoadTimeRepairs(document, now, false);
    return document;
}

QuorvaneMetadata QuorvaneMetadata::fromJSON(const json& object) {
    return fromJSON(object, std::chrono::system_clock::now());
}

QuorvaneMetadata QuorvaneMetadata::fromJSON(const json& object, Date now) {
    QuorvaneMetadata document;
    try {
        document = readDocument(object);
    } catch (const DecodingError&) {
        throw;
    } catch (const nlohmann::json::exception&) {
        // The readers check every type first; this only guards against a gap there.
        throw DecodingError("The metadata document holds a value of an unexpected kind.");
    }
    applyLoadTimeRepairs(document, now, true);
    return document;
}

json QuorvaneMetadata::toJSON() const {
    json object = json::object();
    object["schemaVersion"] = schemaVersion;
    if (minimumAppBuild) {
        object["minimumAppBuild"] = *minimumAppBuild;
    }
    object["projects"] = rowsJSON(projects);
    object["environments"] = rowsJSON(environments);
    object["vaults"] = rowsJSON(vaults);
    object["folders"] = rowsJSON(folders);
    object["activeVaultID"] = uuidJSON(activeVaultID);
    object["vaultItems"] = rowsJSON(vaultItems);
    object["connections"] = rowsJSON(connections);
    object["bindings"] = rowsJSON(bindings);
    object["runtimeSourceAuthorizations"] = rowsJSON(runtimeSourceAuthorizations);
    object["runtimeInjectionAuthorizations"] = rowsJSON(runtimeInjectionAuthorizations);
    object["enrolledClients"] = rowsJSON(enrolledClients);
    object["grants"] = rowsJSON(grants);
    object["vaultItemDeletionReservations"] = rowsJSON(vaultItemDeletionReservations);
    object["provisionedResources"] = rowsJSON(provisionedResources);
    object["pendingProvisionings"] = rowsJSON(pendingProvisionings);
    object["resourceMutationKeys"] = rowsJSON(resourceMutationKeys);
    object["resources"] = rawRowsJSON(resources);
    object["inventoryRefreshes"] = rawRowsJSON(inventoryRefreshes);
    object["deployedCredentials"] = deployedCredentialRowsJSON(*this);
    object["rotations"] = rowsJSON(rotations);
    object["devicePairings"] = rawRowsJSON(devicePairings);
    object["deviceRevocations"] = rawRowsJSON(deviceRevocations);
    object["everRevokedDeviceIDs"] = json(everRevokedDeviceIDs);
    object["everRevokedKeyThumbprints"] = json(everRevokedKeyThumbprints);
    json watermarks = json::object();
    for (const auto& [device, serial] : revocationSerialWatermarks) {
        watermarks[device] = serial;
    }
    object["revocationSerialWatermarks"] = watermarks;
    object["remoteDecisionReplays"] = rawRowsJSON(remoteDecisionReplays);
    object["remoteMirroringSetting"] = remoteMirroringSetting;
    object["revocationGeneration"] = revocationGeneration;
    object["audit"] = rowsJSON(audit);
    return object;
}

}  // namespace quorvane

std::size_t std::hash<quorvane::ProviderResourceScope>::operator()(
    const quorvane::ProviderResourceScope& scope) const noexcept {
    std::size_t seed = std::hash<int>{}(static_cast<int>(scope.kind));
    auto mix = [&](const std::optional<std::string>& text) {
        quorvane::hashCombine(seed, text ? std::hash<std::string>{}(*text) + 1 : 0);
    };
    mix(scope.accountID);
    mix(scope.zoneID);
    mix(scope.scriptName);
    mix(scope.projectID);
    mix(scope.repository);
    quorvane::hashCombine(seed, std::hash<std::string>{}(scope.label));
    return seed;
}

std::size_t std::hash<quorvane::ActionRequest>::operator()(
    const quorvane::ActionRequest& request) const noexcept {
    std::size_t seed = std::hash<quorvane::UUID>{}(request.projectID);
    quorvane::hashCombine(seed, std::hash<quorvane::UUID>{}(request.environmentID));
    quorvane::hashCombine(seed, std::hash<quorvane::UUID>{}(request.bindingID));
    quorvane::hashCombine(seed, std::hash<quorvane::Operation>{}(request.operation));
    quorvane::hashCombine(
        seed, request.resourceMutation
                  ? std::hash<quorvane::ResourceMutationArguments>{}(*request.resourceMutation) + 1
                  : 0);
    return seed;
}

std::size_t std::hash<quorvane::ProviderReceipt>::operator()(
    const quorvane::ProviderReceipt& receipt) const noexcept {
    std::size_t seed = 0;
    for (const std::string* text : {&receipt.provider, &receipt.accountID, &receipt.scriptName,
                                    &receipt.variableName, &receipt.bindingType, &receipt.status}) {
        quorvane::hashCombine(seed, std::hash<std::string>{}(*text));
    }
    quorvane::hashCombine(seed, std::hash<bool>{}(receipt.valueVerified));
    return seed;
}

std::size_t std::hash<quorvane::ActionResult>::operator()(
    const quorvane::ActionResult& result) const noexcept {
    // The map is ordered by key, so equal maps hash alike however they were filled.
    std::size_t seed = std::hash<std::string>{}(result.summary);
    for (const auto& [key, value] : result.fields) {
        quorvane::hashCombine(seed, std::hash<std::string>{}(key));
        quorvane::hashCombine(seed, std::hash<std::string>{}(value));
    }
    return seed;
}
