/*
 * Gives providers and operations their fixed texts and reads them back. Two constant tables hold
 * the rows; on first use they are copied into one shared vocabulary, with arrays indexed by case
 * number and maps keyed by text. Writing a value goes through the arrays, and parsing goes through
 * the maps by exact match. The JSON overloads and the record readers add a type check and an error
 * for unknown names on top of that lookup.
 */
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"

#include <array>
#include <iterator>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvanePlatform/QuickJSON.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;
using namespace recordjson;

}  // namespace

namespace {

struct ProviderRow {
    Provider provider;
    const char* slug;
    const char* title;
};

struct OperationRow {
    Operation operation;
    const char* wireName;
    // Stated for each operation and not taken from the wire name's prefix; provider() returns this
    // column.
    Provider provider;
};

// Rows must follow the declaration order of Provider, because lookups use the case's number as the
// index. The slug is what JSON records contain, so changing one makes records with the old text
// unreadable. The title is never parsed here.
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

// Rows follow the declaration order of Operation and are not grouped by provider:
// vercelListProjects is row 9, while vercelProjectCreate is row 54. A new row belongs at the place
// where its case is declared.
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

// The arrays take their size from their contents, so these catch a missing or extra row at compile
// time. They do not notice rows in the wrong order; the assertions in the constructor below look
// for that.
static_assert(std::size(kProviderRows) == Provider::caseCount);
static_assert(std::size(kOperationRows) == Operation::caseCount);

// Holds std::string copies of the table texts, because rawValue() and title() return references to
// std::string. The object must stay where it was built: the map keys are views into its own
// arrays, and the maps of a copy would still point at the texts of the first object.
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
            // Checked in builds with assertions enabled. If two rows were swapped, an operation
            // would be written under the other one's wire name and read back as that other
            // operation.
            assert(static_cast<std::size_t>(row.operation.value()) == i);
            wireNames[i] = row.wireName;
            operations[i] = row.operation;
        }
        // Runs after the arrays are filled, because each key is a view of the stored string;
        // assigning a slug later could leave its key pointing at old text. emplace() keeps the
        // first entry on a duplicate, so two equal slugs would both parse to the earlier provider.
        for (std::size_t i = 0; i < Provider::caseCount; ++i) {
            providerBySlug.emplace(slugs[i], providers[i]);
        }
        for (std::size_t i = 0; i < Operation::caseCount; ++i) {
            operationByWireName.emplace(wireNames[i], operations[i]);
        }
    }
};

// Builds the object on first use, so a call made during static initialisation of another source
// file finds it ready. Later calls return the same object, which keeps the references and views
// handed out valid.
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

// The match is exact and case-sensitive: "github" is found, while the title "GitHub" gives
// nullopt. The map is keyed by string_view, so a lookup copies no string.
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
    // Reads the constant row directly, so this works without building the vocabulary.
    return kOperationRows[static_cast<std::size_t>(value_)].provider;
}

bool Operation::isResourceOperation() const noexcept {
    switch (value_) {
        // These two are declared near the start, at 2 and 3, outside the range tested below, so
        // they have to be named.
        case githubActionsSecretNameList:
        case githubActionsSecretPut:
            return true;
        default:
            // Relies on the declaration order: the range runs from case 48 to case 61, both ends
            // included. vercelDomainList (59) is inside, vercelListProjects (9) is not. A case
            // declared between the ends becomes a resource operation without a change here; one
            // added after vercelDomainRemove does not.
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
    // Tested first because get_ref() throws the library's own exception for a value of another
    // type. This way both a wrong type and an unknown slug end in a DecodingError, and provider
    // stays unchanged in either case.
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

// The library would write the bare enum as a number. Wrapping it in Provider gives the slug, so
// both forms produce the same JSON.
void to_json(nlohmann::json& json, Provider::Value provider) {
    to_json(json, Provider(provider));
}

void from_json(const nlohmann::json& json, Provider::Value& provider) {
    // The temporary selects the overload that takes a Provider and makes the checks. The caller's
    // variable is set after that call returns, so an exception leaves it as it was.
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

namespace recordjson {

namespace {

// Shared by the readers for both JSON representations. An empty optional means the value was not a
// string, and it ends in the same error as an unknown slug. No return follows fail(), so that
// function must not come back.
Provider readProviderOf(std::optional<std::string_view> text, std::string_view key) {
    if (text) {
        if (auto provider = Provider::from(*text)) {
            return *provider;
        }
    }
    fail("The key " + quoted(key) + " must name a provider this build knows by its slug.");
}

}  // namespace

Provider readProvider(const json& value, std::string_view key) {
    // The view refers to the string inside value and is used during this call alone, so no text is
    // copied.
    return readProviderOf(value.is_string()
                              ? std::optional(std::string_view(value.get_ref<const std::string&>()))
                              : std::nullopt,
                          key);
}

Provider readProvider(const platform::QuickJSONValue& value, std::string_view key) {
    return readProviderOf(value.is_string() ? std::optional(value.text()) : std::nullopt, key);
}

Operation readOperation(const json& value, std::string_view key) {
    if (value.is_string()) {
        if (auto operation = Operation::from(value.get_ref<const std::string&>())) {
            return *operation;
        }
    }
    // Reached for a wrong type as well as an unknown name. The message carries the key, which the
    // from_json overloads cannot give because they do not receive one.
    fail("The key " + quoted(key) + " must name an operation this build knows by its wire name.");
}

// An empty list gives an empty set. Repeats merge without an error: two entries "vercel.env.list"
// give one element. The result follows the ordering of Operation, so the input order is lost, and
// one bad entry fails the whole read.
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

json operationSetJSON(const std::set<Operation>& operations) {
    // Starts as an explicit array because a default json value is null: an empty set would
    // otherwise be written as null, which readOperationSet() refuses.
    json array = json::array();
    for (auto operation : operations) {
        array.push_back(operation.rawValue());
    }
    return array;
}

}  // namespace recordjson

}  // namespace quorvane
