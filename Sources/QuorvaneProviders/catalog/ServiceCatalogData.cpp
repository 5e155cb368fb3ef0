/*
 * Holds the fixed tables behind the service catalog and assembles its provider rows from donor
 * entries, adapter entries and a roadmap of requested services. Adapter entries are reached
 * through lists of function pointers, copied out by entriesOf(), and replace donor entries with
 * the same id in supportFrom(). researchFrom() then lays their research over the donors' research,
 * and rowsFrom() turns entries and unclaimed roadmap rows into one list sorted by name. Each step
 * takes the result of the one before, so the order is fixed. support() and research() keep their
 * results in function-local statics, while assembledProviders() runs the same steps on fresh
 * inputs.
 */
#include "QuorvaneProviders/catalog/ServiceCatalogData.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <unordered_set>
#include <utility>

#include "QuorvanePlatform/Text.hpp"
#include "QuorvaneProviders/adapters/AWS.hpp"
#include "QuorvaneProviders/adapters/Anthropic.hpp"
#include "QuorvaneProviders/adapters/Apify.hpp"
#include "QuorvaneProviders/adapters/Azure.hpp"
#include "QuorvaneProviders/adapters/Bitbucket.hpp"
#include "QuorvaneProviders/adapters/Clerk.hpp"
#include "QuorvaneProviders/adapters/Cohere.hpp"
#include "QuorvaneProviders/adapters/DeepSeek.hpp"
#include "QuorvaneProviders/adapters/DigitalOcean.hpp"
#include "QuorvaneProviders/adapters/Doppler.hpp"
#include "QuorvaneProviders/adapters/GitHub.hpp"
#include "QuorvaneProviders/adapters/GitLab.hpp"
#include "QuorvaneProviders/adapters/GoogleCloud.hpp"
#include "QuorvaneProviders/adapters/GoogleGemini.hpp"
#include "QuorvaneProviders/adapters/LemonSqueezy.hpp"
#include "QuorvaneProviders/adapters/Make.hpp"
#include "QuorvaneProviders/adapters/Mistral.hpp"
#include "QuorvaneProviders/adapters/Netlify.hpp"
#include "QuorvaneProviders/adapters/Paddle.hpp"
#include "QuorvaneProviders/adapters/PostHog.hpp"
#include "QuorvaneProviders/adapters/Railway.hpp"
#include "QuorvaneProviders/adapters/Render.hpp"
#include "QuorvaneProviders/adapters/Segment.hpp"
#include "QuorvaneProviders/adapters/Sentry.hpp"
#include "QuorvaneProviders/adapters/Stripe.hpp"
#include "QuorvaneProviders/adapters/V0.hpp"
#include "QuorvaneProviders/adapters/Vercel.hpp"
#include "QuorvaneProviders/adapters/WorkOS.hpp"
#include "QuorvaneProviders/adapters/Discord.hpp"
#include "QuorvaneProviders/adapters/Glide.hpp"
#include "QuorvaneProviders/adapters/HostingerHorizons.hpp"
#include "QuorvaneProviders/adapters/Mailgun.hpp"
#include "QuorvaneProviders/adapters/Neon.hpp"
#include "QuorvaneProviders/adapters/PlanetScale.hpp"
#include "QuorvaneProviders/adapters/Postmark.hpp"
#include "QuorvaneProviders/adapters/Resend.hpp"
#include "QuorvaneProviders/adapters/SendGrid.hpp"
#include "QuorvaneProviders/adapters/Slack.hpp"
#include "QuorvaneProviders/adapters/Supabase.hpp"
#include "QuorvaneProviders/adapters/Twilio.hpp"
#include "QuorvaneProviders/adapters/XAI.hpp"

namespace quorvane {

// --- Categories, use cases and industries ------------------------------------------

const std::vector<CatalogCategory>& CatalogData::categories() {
    // The lambda runs once, on the first call, and the language makes concurrent first callers
    // wait for it. Later calls return the same vector, so references into it stay valid until
    // static destruction at exit. The lambda also confines the two using enum declarations, whose
    // short names would otherwise spread through the function.
    static const std::vector<CatalogCategory> rows = [] {
        using enum CatalogCategoryID;
        using enum CatalogAccent;
        // The name build is already an enumerator in this scope, so the list cannot be called
        // that.
        std::vector<CatalogCategory> built;
        // The braces fill CatalogCategory by position. Several neighbouring members are strings,
        // so two swapped values would still compile and simply show up in the wrong place. Rows
        // keep the order they are pushed in, as nothing here sorts them.
        built.push_back(
            {build,
             "Build",
             "App Builders",
             "Prompt-to-app and vibe-coding platforms for creating products quickly.",
             "square.grid.2x2.fill",
             violet,
             {"App builders", "Design systems", "Frontend"},
             {"Prototype a product", "Connect a design system", "Ship a generated app"}});
        built.push_back(
            {ai,
             "AI",
             "AI Model APIs",
             "Model APIs for agents, codegen, chat, embeddings, image generation, and evals.",
             "sparkles",
             cyan,
             {"Models", "Embeddings", "Image generation", "Evaluation"},
             {"Add a model provider", "Scope an agent key", "Prepare an evaluation stack"}});
        built.push_back(
            {code,
             "Code",
             "Code & Dev Platforms",
             "Source control, CI/CD, coding assistants, and developer workspace connections.",
             "chevron.left.forwardslash.chevron.right",
             blue,
             {"Source control", "CI/CD", "Coding tools", "Workspaces"},
             {"Connect a repository", "Secure CI variables", "Set up a coding tool"}});
        // The label "Backend & Cloud" in this row's first list also appears under backendCloud and
        // deploy. Such labels therefore do not identify a category; the enumerator at the head of
        // the row does.
        built.push_back({backend,
                         "Backend",
                         "Backend & Data",
                         "Databases, backend platforms, service-role keys, and admin tokens.",
                         "cylinder.split.1x2.fill",
                         blue,
                         {"Backend & Cloud", "Storage & Media", "Databases"},
                         {"Set up a backend", "Map database access", "Separate service roles"}});
        // This row uses the same text for its second and third values, where the other categories
        // give a short word and a longer title.
        built.push_back(
            {backendCloud,
             "Backend & Cloud",
             "Backend & Cloud",
             "Cloud infrastructure and compute accounts that hold production credentials.",
             "cloud.fill",
             cyan,
             {"Backend & Cloud", "Storage & Media", "Secret stores"},
             {"Connect a cloud vault", "Link an environment", "Review provider readiness"}});
        built.push_back({deploy,
                         "Deploy",
                         "Deploy & Cloud",
                         "Hosting, deploy hooks, and environment sync for shipped applications.",
                         "paperplane.fill",
                         mint,
                         {"Frontend & Deployment", "Backend & Cloud", "Hosting"},
                         {"Connect a host", "Map deploy environments", "Prepare production sync"}});
        built.push_back(
            {secure,
             "Secure",
             "Auth & Secrets",
             "Auth, identity, OAuth apps, machine credentials, and secret-management services.",
             "lock.shield.fill",
             mint,
             {"Authentication & Security", "Identity", "Secret stores"},
             {"Harden sign-in", "Scope machine access", "Review secret storage"}});
        built.push_back(
            {connect,
             "Connect",
             "Messaging & Automation",
             "Messaging, collaboration, automation, orchestration, and workflow connectors.",
             "envelope.fill",
             amber,
             {"Email", "SMS & Voice", "Automation & Workflows"},
             {"Send a product message", "Add workflow automation", "Scope delivery keys"}});
        built.push_back(
            {observe,
             "Observe",
             "Analytics & Data",
             "Analytics, data warehouses, monitoring, observability, and BI access.",
             "waveform.path.ecg",
             rose,
             {"Analytics & Telemetry", "Monitoring", "Data platforms"},
             {"Add product analytics", "Connect monitoring", "Secure a data pipeline"}});
        // This is the tenth and last category. The roadmap files its rows under these same ten
        // enumerators, so a new category used there needs a row here as well if it is to have a
        // title and symbol.
        built.push_back(
            {monetize,
             "Monetize",
             "Payments & Billing",
             "Payment processors, billing platforms, commerce keys, and webhook secrets.",
             "creditcard.fill",
             lime,
             {"Payments", "Billing", "Commerce"},
             {"Launch a payment flow", "Separate test and live", "Secure webhook secrets"}});
        return built;
    }();
    return rows;
}

// Built once on first use, like categories(). The rows are keyed by a string id, but their subject
// lists hold DiscoveryTag values, so a misspelt tag fails to compile while a misspelt id does not.
const std::vector<CatalogUseCase>& CatalogData::useCases() {
    static const std::vector<CatalogUseCase> rows = [] {
        using enum DiscoveryTag;
        using enum CatalogAccent;
        std::vector<CatalogUseCase> built;
        built.push_back({"launch",
                         "Launch a web app",
                         "Plan local, staging, and production secrets.",
                         "paperplane.fill",
                         violet,
                         {frontendAndDeployment, backendAndCloud, authenticationAndSecurity},
                         {"Start with a web project", "Add a cloud environment",
                          "Prepare a production launch"}});
        built.push_back(
            {"ai",
             "Build with AI",
             "Choose model and coding-tool credentials.",
             "sparkles",
             cyan,
             {aiAndLLM, analyticsAndTelemetry, automationAndWorkflows},
             {"Choose a model API", "Connect a coding agent", "Add an evaluation loop"}});
        built.push_back({"storage",
                         "Set up data storage",
                         "Keep data-service access scoped by environment.",
                         "cylinder.split.1x2.fill",
                         blue,
                         {backendAndCloud, storageAndMedia, authenticationAndSecurity},
                         {"Create an application store", "Map environment access",
                          "Protect administrative keys"}});
        // This row carries four tags where the other use cases carry three, so code reading the
        // list must go by its size and not assume a fixed length.
        built.push_back({"internal",
                         "Ship an internal tool",
                         "Keep source, auth and hosting scoped to your own team.",
                         "person.2.fill",
                         mint,
                         {frontendAndDeployment, backendAndCloud, authenticationAndSecurity,
                          automationAndWorkflows},
                         {"Restrict access to your team", "Add organization sign-in",
                          "Connect an internal database"}});
        built.push_back(
            {"messages",
             "Send email and messages",
             "Organize delivery keys before connecting.",
             "envelope.fill",
             amber,
             {email, smsAndVoice, automationAndWorkflows},
             {"Send transactional email", "Add product messaging", "Automate delivery events"}});
        built.push_back(
            {"payments",
             "Take payments",
             "Separate test and live payment credentials.",
             "creditcard.fill",
             lime,
             {payments, analyticsAndTelemetry, authenticationAndSecurity},
             {"Launch a payment flow", "Add billing events", "Protect live credentials"}});
        // The same tag may serve several use cases: authenticationAndSecurity is also listed under
        // launch, storage, internal and payments. A lookup by tag can therefore give more than one
        // row.
        built.push_back({"protect",
                         "Monitor and protect",
                         "Review security and observability needs.",
                         "shield.lefthalf.filled",
                         rose,
                         {authenticationAndSecurity, analyticsAndTelemetry, backendAndCloud},
                         {"Harden application access", "Add monitoring", "Review secret storage"}});
        return built;
    }();
    return rows;
}

// Unlike the use cases, an industry lists its subjects as plain display strings. The compiler does
// not check them against DiscoveryTag or against the labels in categories(), so spelling has to be
// kept consistent by hand.
const std::vector<CatalogIndustry>& CatalogData::industries() {
    static const std::vector<CatalogIndustry> rows = [] {
        using enum CatalogAccent;
        std::vector<CatalogIndustry> built;
        built.push_back(
            {"saas",
             "SaaS",
             "shippingbox.fill",
             violet,
             {"Authentication & Security", "Payments", "Frontend & Deployment",
              "Analytics & Telemetry"},
             {"Launch a SaaS product", "Add subscription billing", "Prepare production access"}});
        built.push_back({"e-commerce",
                         "E-commerce",
                         "cart.fill",
                         amber,
                         {"Payments", "Email", "Analytics & Telemetry", "Automation & Workflows"},
                         {"Open a storefront", "Automate order messages", "Measure conversion"}});
        // The labels here are partly specific to this row. "Analytics" and the "Analytics &
        // Telemetry" of the SaaS row are different values to an exact string comparison.
        built.push_back(
            {"fintech",
             "Fintech",
             "building.columns.fill",
             cyan,
             {"Payments", "Identity & KYC", "Fraud & risk", "Compliance", "Analytics"},
             {"Launch a payments flow", "Add KYC onboarding", "Prepare for compliance"}});
        // The id is a lower-case, hyphenated form without the slash and spaces of the display
        // name, so the name can be reworded while the id stays the same.
        built.push_back(
            {"healthcare-wellness",
             "Healthcare / Wellness",
             "heart.text.square.fill",
             mint,
             {"Authentication & Security", "Storage & Media", "Email", "Backend & Cloud"},
             {"Protect patient access", "Secure application data", "Prepare care messaging"}});
        built.push_back(
            {"media-creator",
             "Media / Creator",
             "film.fill",
             rose,
             {"Storage & Media", "Payments", "Analytics & Telemetry", "AI & LLM"},
             {"Launch a media library", "Add creator payments", "Measure audience growth"}});
        built.push_back(
            {"education",
             "Education",
             "graduationcap.fill",
             lime,
             {"Authentication & Security", "AI & LLM", "Project Management", "Storage & Media"},
             {"Launch a learning app", "Add AI assistance", "Protect learner access"}});
        return built;
    }();
    return rows;
}

// --- The adapters' entries ------------------------------------------------------------
//
// Each adapter contributes its `catalogEntry` to one list below, in the list's fixed
// member order (the comment above each list). A list names its members' entries rather
// than holding them, so that the catalog's own assembly copies each entry once, into the
// rows it keeps, and builds none of the lists the tables below offer.

namespace {

using EntryOf = const CatalogData::SupportEntry& (*)();

// Anthropic, Google Gemini, Vercel, Netlify, Supabase, Neon, Resend, Stripe, Sentry.
constexpr std::array<EntryOf, 9> wave1Entries = {
    &AnthropicAdapter::catalogEntry, &GoogleGeminiAdapter::catalogEntry,
    &VercelAdapter::catalogEntry,    &NetlifyAdapter::catalogEntry,
    &SupabaseAdapter::catalogEntry,  &NeonAdapter::catalogEntry,
    &ResendAdapter::catalogEntry,    &StripeAdapter::catalogEntry,
    &SentryAdapter::catalogEntry,
};

// Railway, Render, Clerk, PostHog, Slack, Discord, SendGrid, Twilio, Mailgun, Postmark, xAI,
// Mistral, DeepSeek, Cohere, DigitalOcean.
constexpr std::array<EntryOf, 15> wave2Entries = {
    &RailwayAdapter::catalogEntry,      &RenderAdapter::catalogEntry,
    &ClerkAdapter::catalogEntry,        &PostHogAdapter::catalogEntry,
    &SlackAdapter::catalogEntry,        &DiscordAdapter::catalogEntry,
    &SendGridAdapter::catalogEntry,     &TwilioAdapter::catalogEntry,
    &MailgunAdapter::catalogEntry,      &PostmarkAdapter::catalogEntry,
    &XAIAdapter::catalogEntry,          &MistralAdapter::catalogEntry,
    &DeepSeekAdapter::catalogEntry,     &CohereAdapter::catalogEntry,
    &DigitalOceanAdapter::catalogEntry,
};

// Apify, GitLab.
constexpr std::array<EntryOf, 2> wave3Entries = {
    &ApifyAdapter::catalogEntry,
    &GitLabAdapter::catalogEntry,
};

// Make, Paddle, Segment, WorkOS.
constexpr std::array<EntryOf, 4> wave4Entries = {
    &MakeAdapter::catalogEntry,
    &PaddleAdapter::catalogEntry,
    &SegmentAdapter::catalogEntry,
    &WorkOSAdapter::catalogEntry,
};

// Bitbucket, Lemon Squeezy, PlanetScale.
constexpr std::array<EntryOf, 3> wave5Entries = {
    &BitbucketAdapter::catalogEntry,
    &LemonSqueezyAdapter::catalogEntry,
    &PlanetScaleAdapter::catalogEntry,
};

// Glide, Hostinger Horizons, v0, Doppler.
constexpr std::array<EntryOf, 4> bl116Entries = {
    &GlideAdapter::catalogEntry,
    &HostingerHorizonsAdapter::catalogEntry,
    &V0Adapter::catalogEntry,
    &DopplerAdapter::catalogEntry,
};

// AWS, Azure, Google Cloud.
constexpr std::array<EntryOf, 3> bl117Entries = {
    &AWSAdapter::catalogEntry,
    &AzureAdapter::catalogEntry,
    &GoogleCloudAdapter::catalogEntry,
};

// GitHub.
constexpr std::array<EntryOf, 1> bl128Entries = {
    &GitHubAdapter::catalogEntry,
};

// The eight lists, in the runbook's order.
constexpr std::array<std::span<const EntryOf>, 8> runbookLists = {
    std::span<const EntryOf>(wave1Entries), std::span<const EntryOf>(wave2Entries),
    std::span<const EntryOf>(wave3Entries), std::span<const EntryOf>(wave4Entries),
    std::span<const EntryOf>(wave5Entries), std::span<const EntryOf>(bl116Entries),
    std::span<const EntryOf>(bl117Entries), std::span<const EntryOf>(bl128Entries),
};

// Calls the functions in list order, then in member order within each list, and copies what each
// returns. The result owns its entries and does not depend on the spans passed in. Nothing is
// sorted or checked for duplicate ids at this stage; empty lists simply add nothing.
std::vector<CatalogData::SupportEntry> entriesOf(std::span<const std::span<const EntryOf>> lists) {
    std::vector<CatalogData::SupportEntry> entries;
    for (const std::span<const EntryOf> list : lists) {
        for (const EntryOf entry : list) {
            // Every slot must hold a real function. If an array above were declared larger than
            // its initializer list, the spare slots would be null pointers and this call would be
            // undefined behaviour. Declaring it too small is caught at compile time.
            entries.push_back(entry());
        }
    }
    return entries;
}

// Serves the accessors that need a single list. The element type of the array passed in selects
// the overload: an array of functions comes here, an array of spans goes to the one above.
std::vector<CatalogData::SupportEntry> entriesOf(std::span<const EntryOf> list) {
    // Treats the parameter as an array of one span by taking its address with a count of 1. That
    // pointer is good only until this function returns, which is enough because the other overload
    // has copied the entries by then.
    return entriesOf(std::span<const std::span<const EntryOf>>(&list, 1));
}

}  // namespace

// The first call copies the nine entries and later calls return that same vector. Being a
// function-local static, it is built when first needed, so it does not depend on the order in
// which other source files initialize their globals.
const std::vector<CatalogData::SupportEntry>& CatalogData::wave1Support() {
    static const std::vector<SupportEntry> entries = entriesOf(wave1Entries);
    return entries;
}

// Holds separate copies from those in runbookSupport(), so an entry's address in one list never
// matches its address in the other. Compare entries by id instead.
const std::vector<CatalogData::SupportEntry>& CatalogData::wave2Support() {
    static const std::vector<SupportEntry> entries = entriesOf(wave2Entries);
    return entries;
}

const std::vector<CatalogData::SupportEntry>& CatalogData::wave3Support() {
    static const std::vector<SupportEntry> entries = entriesOf(wave3Entries);
    return entries;
}

const std::vector<CatalogData::SupportEntry>& CatalogData::wave4Support() {
    static const std::vector<SupportEntry> entries = entriesOf(wave4Entries);
    return entries;
}

// The order is that of wave5Entries, which a change to that array alters here and in
// runbookSupport() together.
const std::vector<CatalogData::SupportEntry>& CatalogData::wave5Support() {
    static const std::vector<SupportEntry> entries = entriesOf(wave5Entries);
    return entries;
}

const std::vector<CatalogData::SupportEntry>& CatalogData::bl116Support() {
    static const std::vector<SupportEntry> entries = entriesOf(bl116Entries);
    return entries;
}

const std::vector<CatalogData::SupportEntry>& CatalogData::bl117Support() {
    static const std::vector<SupportEntry> entries = entriesOf(bl117Entries);
    return entries;
}

// A list of one entry still comes back as a vector, so callers can treat it like the longer lists.
const std::vector<CatalogData::SupportEntry>& CatalogData::bl128Support() {
    static const std::vector<SupportEntry> entries = entriesOf(bl128Entries);
    return entries;
}

// Joins all eight lists into 9 + 15 + 2 + 4 + 3 + 4 + 3 + 1 = 41 entries. It reads the function
// lists directly and does not call the accessors above, so using it does not build their vectors.
// An adapter added to one of the arrays appears here without further work, but a whole new array
// must also be added to runbookLists.
const std::vector<CatalogData::SupportEntry>& CatalogData::runbookSupport() {
    static const std::vector<SupportEntry> entries = entriesOf(runbookLists);
    return entries;
}

// --- Assembly -------------------------------------------------------------------------

std::vector<CatalogData::SupportEntry> CatalogData::supportFrom(
    const std::vector<SupportEntry>& donors, const std::vector<SupportEntry>& runbook) {
    // Collects the ids that adapters claim, so that each donor can be tested with one lookup. An
    // adapter entry replaces the donor entry as a whole; their fields are not blended.
    std::unordered_set<std::string> adapterIDs;
    for (const SupportEntry& entry : runbook) {
        adapterIDs.insert(entry.id);
    }
    std::vector<SupportEntry> joined;
    // Keeps donors whose id no adapter claims, in their original order. With donors a, b and
    // runbook b, c, only a is copied here, and the result becomes a, then the runbook's b and c.
    // Ids are compared exactly, so a difference in letter case would leave both entries in.
    std::copy_if(donors.begin(), donors.end(), std::back_inserter(joined),
                 [&](const SupportEntry& donor) { return !adapterIDs.contains(donor.id); });
    // The runbook goes in unfiltered, so an id repeated inside it would stay repeated. The same is
    // true of an unclaimed id repeated among the donors.
    joined.insert(joined.end(), runbook.begin(), runbook.end());
    return joined;
}

// Expects the list that supportFrom() returned. A donor entry that an adapter replaced is no
// longer in it, so research attached to that dropped entry has no effect here, while research
// filed under the same id in donorResearch still does.
CatalogData::ResearchByID CatalogData::researchFrom(const ResearchByID& donorResearch,
                                                    const std::vector<SupportEntry>& support) {
    // Works on a copy, which leaves the caller's donor map unchanged.
    ResearchByID merged = donorResearch;
    for (const SupportEntry& entry : support) {
        // An entry without research does not erase anything: the donor manifest under its id, if
        // there is one, stays in force.
        if (entry.research) {
            // insert_or_assign overwrites an existing manifest, where a plain insert would keep
            // the donor's. If two entries share an id and both carry research, the later one wins.
            merged.insert_or_assign(entry.id, *entry.research);
        }
    }
    return merged;
}

namespace {

// Looks up without inserting, and an unknown id gives an empty optional instead of an error. The
// manifest is copied, so a row can outlive the map it came from. assembledProviders() relies on
// this, as its map is destroyed on return.
std::optional<ResearchManifest> researchUnder(const CatalogData::ResearchByID& research,
                                              const std::string& id) {
    auto found = research.find(id);
    return found == research.end() ? std::nullopt : std::optional(found->second);
}

// Starts from the entry's own values and then replaces three of them: availability, research and
// tags. Whatever the entry carried in those members does not reach the row directly.
CatalogProvider rowFromEntry(const CatalogData::SupportEntry& entry,
                             const CatalogData::ResearchByID& research) {
    CatalogProvider row = entry;
    row.availability =
        entry.implemented ? CatalogAvailability::available : CatalogAvailability::comingSoon;
    // Reads the merged map and not entry.research, because the map also covers entries whose
    // manifest comes only from the donor research.
    row.research = researchUnder(research, entry.id);
    // Tags are worked out from category and id by the same function that rowFromRoadmap() uses, so
    // both kinds of row are tagged by one rule.
    row.tags = ServiceCatalog::tags(entry.category, entry.id);
    return row;
}

// Builds a full row from the few values a roadmap line holds. For "openai" this gives the name
// "OpenAI", the short name "AI", and "AI model provider" as both summary and service type, with
// the availability set to requested.
CatalogProvider rowFromRoadmap(const CatalogData::RoadmapRow& listed,
                               const CatalogData::ResearchByID& research) {
    CatalogProvider row;
    // The roadmap holds string views, so each text is copied into a string the row owns. The id
    // must be set before the research lookup below, which reads it back from the row.
    row.id = std::string(listed.id);
    row.name = std::string(listed.name);
    row.shortName = std::string(listed.shortName);
    row.summary = std::string(listed.serviceType);
    row.category = listed.category;
    row.serviceType = std::string(listed.serviceType);
    // requested is given to roadmap rows only. Rows made from support entries are either available
    // or comingSoon, so the three values also tell where a row came from.
    row.availability = CatalogAvailability::requested;
    // A requested service can still show research, since the donor map may hold a manifest for an
    // id that has no support entry.
    row.research = researchUnder(research, row.id);
    row.tags = ServiceCatalog::tags(listed.category, listed.id);
    // The roadmap says nothing about credentials, so every row of this kind gets the same single,
    // fixed token description.
    row.custodyKind = CompositeCredentialKind::singleToken;
    row.credentialClass = CredentialClass::fixedToken();
    return row;
}

}  // namespace

// Support entries are taken first so that they claim their ids, and roadmap rows fill in only what
// is left. Reversing the two loops would let a requested row stand in for an implemented service.
std::vector<CatalogProvider> CatalogData::rowsFrom(const std::vector<SupportEntry>& support,
                                                   const ResearchByID& research,
                                                   std::span<const RoadmapRow> roadmap) {
    std::vector<CatalogProvider> rows;
    // An upper bound, reached only when no roadmap id is skipped. It avoids moving the rows again
    // while the list grows.
    rows.reserve(support.size() + roadmap.size());
    std::unordered_set<std::string> seen;
    for (const SupportEntry& entry : support) {
        // The result of this insert is ignored on purpose of the loop's rule: support entries are
        // all added, even if two share an id. Only the roadmap loop below filters.
        seen.insert(entry.id);
        rows.push_back(rowFromEntry(entry, research));
    }
    for (const RoadmapRow& listed : roadmap) {
        // The second member of the result is true only when the id was new, so one call both tests
        // and records it. If support holds "github", the roadmap's "github" line is skipped; a
        // repeated roadmap id would likewise be used only once. Matching is exact, including
        // letter case.
        if (seen.insert(std::string(listed.id)).second) {
            rows.push_back(rowFromRoadmap(listed, research));
        }
    }
    // Sorting comes last because it mixes the two sources. A stable sort keeps names that compare
    // equal in insertion order, so a support row stays ahead of a roadmap row of the same name and
    // the output is the same on every run.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const CatalogProvider& a, const CatalogProvider& b) {
                         return platform::text::compareIgnoringCase(a.name, b.name) < 0;
                     });
    return rows;
}

// Lists the ids of donors that are marked as secret managers although the adapter entry replacing
// them is not. A donor without an adapter, or one that was never marked, is left out. It only
// reports and changes neither list.
std::vector<std::string> CatalogData::secretManagerFlagsCleared(
    const std::vector<SupportEntry>& donors, const std::vector<SupportEntry>& runbook) {
    // The first runbook entry under an id is the one that counts.
    std::unordered_map<std::string, const SupportEntry*> adapters;
    for (const SupportEntry& entry : runbook) {
        // Stores pointers into the runbook vector, which is valid because the caller's vector
        // outlives this call and is not modified during it. try_emplace leaves an existing key
        // alone, whereas assignment through operator[] would let the last entry win.
        adapters.try_emplace(entry.id, &entry);
    }
    std::vector<std::string> cleared;
    for (const SupportEntry& donor : donors) {
        auto adapter = adapters.find(donor.id);
        // The end() check has to come before the dereference, and the short-circuiting &&
        // guarantees that.
        if (donor.isSecretManager && adapter != adapters.end() &&
            !adapter->second->isSecretManager) {
            cleared.push_back(donor.id);
        }
    }
    // Makes the result independent of donor order. This is plain string ordering, with upper-case
    // ASCII letters before lower-case ones, unlike the case-insensitive order of rowsFrom().
    std::sort(cleared.begin(), cleared.end());
    return cleared;
}

// Donors come first and the runbook second. Both parameters have the same type, so swapping them
// would compile and let donor entries displace the adapters'.
const std::vector<CatalogData::SupportEntry>& CatalogData::support() {
    static const std::vector<SupportEntry> entries = supportFrom(donorSupport(), runbookSupport());
    return entries;
}

// The first call also triggers support(). The dependency must stay one-way: if support() ever
// called back into research() during this initialization, re-entering the static's initializer
// would be undefined behaviour.
const CatalogData::ResearchByID& CatalogData::research() {
    static const ResearchByID manifests = researchFrom(donorResearch(), support());
    return manifests;
}

// Keeps no list of its own and returns the rows held by the current ServiceCatalog, so the
// reference is good for as long as that object is.
const std::vector<CatalogProvider>& CatalogData::providers() {
    return ServiceCatalog::current().providers;
}

// Returns a new vector on each call and does not go through support(), research() or
// runbookSupport(), so it does not fill their statics.
std::vector<CatalogProvider> CatalogData::assembledProviders() {
    // The steps of support(), research() and providers() over inputs made for this
    // assembly alone, each let go once the next step has what it needs.
    const std::vector<SupportEntry> support =
        supportFrom(madeDonorSupport(), entriesOf(runbookLists));
    // Here support means the local vector above, which hides the member function of that name. The
    // same holds for research in the next statement.
    const ResearchByID research = researchFrom(madeDonorResearch(), support);
    // The rows own copies of everything they need, so the two locals can be destroyed when this
    // returns. roadmap() is a view of static data and needs no such care.
    return rowsFrom(support, research, roadmap());
}

// Compares against the raw donor list because support() has already replaced every donor that has
// an adapter, which would leave no difference to find.
std::vector<std::string> CatalogData::secretManagerFlagsClearedByAnAdapter() {
    return secretManagerFlagsCleared(donorSupport(), runbookSupport());
}

// --- Roadmap --------------------------------------------------------------------------

std::span<const CatalogData::RoadmapRow> CatalogData::roadmap() {
    using enum CatalogCategoryID;
    // These labels become both the summary and the service type of a row built from the roadmap,
    // so rewording one changes two visible texts for every line that uses it. They are static
    // constexpr because the array below is a compile-time constant that refers to them.
    static constexpr std::string_view model = "AI model provider";
    // A label does not follow from the category alone. The code category is split between this
    // label and sourceControl, and connect between messaging, orchestration and extraction, so
    // each line names both.
    static constexpr std::string_view assistant = "AI coding assistant";
    static constexpr std::string_view sourceControl = "Source control and developer platform";
    static constexpr std::string_view appBuilder = "App builder and vibe-coding platform";
    static constexpr std::string_view backendService = "Backend and database service";
    // Used with the deploy category, while cloud goes with backendCloud. One vendor can therefore
    // appear under both, as "aws-amplify" and "aws" do, because each id is a separate service.
    static constexpr std::string_view hosting = "Deployment and hosting";
    static constexpr std::string_view cloud = "Cloud infrastructure and compute";
    static constexpr std::string_view identity = "Auth and identity";
    static constexpr std::string_view messaging = "Messaging and collaboration";
    static constexpr std::string_view orchestration = "Automation and orchestration";
    // Used by Apify alone; the other automation services share orchestration.
    static constexpr std::string_view extraction = "Automation and data extraction";
    static constexpr std::string_view analytics = "Data and analytics";
    // The array size below must match the number of lines. Too many lines fail to compile, but too
    // large a size would add blank rows with an empty id. Ids are the key and must be unique,
    // while short names may repeat: MongoDB Atlas and Mailgun are both "MG". A line can stay when
    // its service gains a support entry, since rowsFrom() then skips it, and line order matters
    // only between equal names.
    static constexpr std::string_view billing = "Payments and billing";
    // clang-format off
    static constexpr std::array<RoadmapRow, 81> rows = {{
        {"openai", "OpenAI", "AI", ai, model},
        {"anthropic", "Anthropic", "AN", ai, model},
        {"google-gemini", "Google Gemini", "GE", ai, model},
        {"mistral", "Mistral AI", "MI", ai, model},
        {"xai", "xAI", "XA", ai, model},
        {"cohere", "Cohere", "CO", ai, model},
        {"aws-bedrock", "AWS Bedrock", "BR", ai, model},
        {"deepseek", "DeepSeek", "DS", ai, model},
        {"cursor", "Cursor", "CU", code, assistant},
        {"windsurf", "Windsurf", "WS", code, assistant},
        {"github-copilot", "GitHub Copilot", "CP", code, assistant},
        {"claude-code", "Claude Code", "CC", code, assistant},
        {"gemini-code-assist", "Gemini Code Assist", "GC", code, assistant},
        {"jetbrains-ai", "JetBrains AI", "JB", code, assistant},
        {"github", "GitHub", "GH", code, sourceControl},
        {"bitbucket", "Bitbucket", "BB", code, sourceControl},
        {"azure-devops", "Azure DevOps", "AD", code, sourceControl},
        {"lovable", "Lovable", "LV", build, appBuilder},
        {"replit", "Replit", "RP", build, appBuilder},
        {"bolt", "Bolt", "BT", build, appBuilder},
        {"v0", "v0", "V0", build, appBuilder},
        {"base44", "Base44", "B4", build, appBuilder},
        {"emergent", "Emergent", "EM", build, appBuilder},
        {"hostinger-horizons", "Hostinger Horizons", "HH", build, appBuilder},
        {"bubble", "Bubble", "BU", build, appBuilder},
        {"glide", "Glide", "GL", build, appBuilder},
        {"framer", "Framer", "FR", build, appBuilder},
        {"supabase", "Supabase", "SB", backend, backendService},
        {"firebase", "Firebase", "FB", backend, backendService},
        {"appwrite", "Appwrite", "AW", backend, backendService},
        {"xano", "Xano", "XN", backend, backendService},
        {"neon", "Neon", "NE", backend, backendService},
        {"planetscale", "PlanetScale", "PS", backend, backendService},
        {"mongodb-atlas", "MongoDB Atlas", "MG", backend, backendService},
        {"convex", "Convex", "CX", backend, backendService},
        {"netlify", "Netlify", "NF", deploy, hosting},
        {"railway", "Railway", "RW", deploy, hosting},
        {"render", "Render", "RN", deploy, hosting},
        // The host's brand name, which is also its web domain.
        {"fly-io", "Fly.io", "FL", deploy, hosting},
        {"digitalocean", "DigitalOcean", "DO", deploy, hosting},
        {"aws-amplify", "AWS Amplify", "AM", deploy, hosting},
        {"aws", "Amazon Web Services", "AWS", backendCloud, cloud},
        {"google-cloud", "Google Cloud", "GCP", backendCloud, cloud},
        {"azure", "Microsoft Azure", "AZ", backendCloud, cloud},
        {"oci", "Oracle Cloud Infrastructure", "OCI", backendCloud, cloud},
        {"auth0", "Auth0", "A0", secure, identity},
        {"clerk", "Clerk", "CK", secure, identity},
        {"workos", "WorkOS", "WO", secure, identity},
        {"firebase-auth", "Firebase Auth", "FA", secure, identity},
        {"supabase-auth", "Supabase Auth", "SA", secure, identity},
        {"cognito", "Amazon Cognito", "CG", secure, identity},
        {"okta", "Okta", "OK", secure, identity},
        {"slack", "Slack", "SL", connect, messaging},
        {"discord", "Discord", "DC", connect, messaging},
        {"telegram", "Telegram", "TG", connect, messaging},
        {"twilio", "Twilio", "TW", connect, messaging},
        {"sendgrid", "SendGrid", "SG", connect, messaging},
        {"resend", "Resend", "RS", connect, messaging},
        {"mailgun", "Mailgun", "MG", connect, messaging},
        {"postmark", "Postmark", "PM", connect, messaging},
        {"zapier", "Zapier", "ZP", connect, orchestration},
        {"make", "Make", "MK", connect, orchestration},
        {"n8n", "n8n", "N8", connect, orchestration},
        {"apify", "Apify", "AP", connect, extraction},
        {"pipedream", "Pipedream", "PD", connect, orchestration},
        {"temporal", "Temporal", "TP", connect, orchestration},
        {"aws-step-functions", "AWS Step Functions", "SF", connect, orchestration},
        {"posthog", "PostHog", "PH", observe, analytics},
        {"mixpanel", "Mixpanel", "MP", observe, analytics},
        {"amplitude", "Amplitude", "AP", observe, analytics},
        {"segment", "Segment", "SE", observe, analytics},
        {"ga4", "Google Analytics 4", "GA", observe, analytics},
        {"bigquery", "BigQuery", "BQ", observe, analytics},
        {"snowflake", "Snowflake", "SN", observe, analytics},
        {"metabase", "Metabase", "MB", observe, analytics},
        {"sentry", "Sentry", "ST", observe, analytics},
        {"stripe", "Stripe", "ST", monetize, billing},
        {"paddle", "Paddle", "PD", monetize, billing},
        {"lemon-squeezy", "Lemon Squeezy", "LS", monetize, billing},
        {"chargebee", "Chargebee", "CB", monetize, billing},
        {"paypal", "PayPal", "PP", monetize, billing},
    }};
    // clang-format on
    return rows;
}

}  // namespace quorvane
