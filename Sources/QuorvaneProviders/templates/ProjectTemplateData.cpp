/*
 * Builds the seven compiled project templates from tables of literals and hands them out as shared
 * constants. One build function per template passes a Header, slots made by slot() from Offer
 * rows, an environment list and checklist rows to compiledTemplate(), which assembles a
 * ProjectTemplate and adds what the templates have in common. The tables hold views over literals;
 * slot(), checklistRow() and compiledTemplate() turn them into owned strings. Roles and provider
 * ids tie the parts together as plain text, so a renamed role must change in the slot, its
 * checklist rows and the starter instruction. The TemplateData accessors build on first use.
 */
#include "QuorvaneProviders/templates/ProjectTemplateData.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quorvane {

namespace project_template_data_detail {

// One scale's monthly amount in cents, with the qualifier the cost text carries (none when
// the note is empty).
struct Figure {
    // Whole cents rather than a fraction of a dollar, so sums stay exact: {2000} is 20.00 a month
    // and {115} is 1.15. Zero is a real amount and not a gap. For a usage-priced offer such as {0,
    // "plus model usage"} it says that the fixed part is nothing.
    std::int64_t cents = 0;
    // A price that follows use has no fixed monthly amount, so it is put into words here beside
    // the cents. The view owns nothing: the text must live until figure() has copied it, which the
    // string literals in the tables do.
    std::string_view note = {};
};

// One provider of a slot as the tables give it: why it is there, what it costs and the
// words that stand for the slot in the starter instruction when it is chosen.
struct Offer {
    // The tables set these fields with designated initializers, and C++ requires those in
    // declaration order. Moving a field here therefore means moving it in each offer below, or the
    // file no longer compiles. The same id also keys the three maps of the slot and is repeated in
    // forProvider() rows.
    std::string_view provider;
    // The tables name an axis in each offer, as a bare enumerator made visible by the builders'
    // using enum. The default would quietly label an offer as operability if a new row left the
    // line out, so a missing axis is not caught by the compiler.
    TemplateAxis axis = TemplateAxis::operability;
    // The three amounts are full monthly totals for their scale and not steps to be added up.
    // Vercel's 0, 2000, 2000 means that growth costs 20.00 like launch, not 40.00 on top of it.
    Figure hobby;
    Figure launch;
    Figure growth;
    // Written as a noun phrase without a capitalised article or a closing full stop, because it
    // lands in the middle of a sentence. "Build a web app with {Source}, {Hosting}" becomes "Build
    // a web app with a GitHub repository, Vercel hosting" for the first choices.
    std::string_view phrase;
    // Belongs to the provider within this slot and not to the provider in general: github has a
    // different rationale in the launch, ai and internal tables, each arguing from what that
    // template needs.
    std::string_view rationale;
};

// The card and instruction fields of a template; what every compiled template shares is
// filled in by compiledTemplate().
struct Header {
    // Besides naming the template, the id is the input to ProjectTemplate::evidencePath(), so
    // changing it also changes the evidence file recorded for the template.
    std::string_view id;
    std::string_view title;
    std::string_view description;
    std::string_view symbol;
    // Takes two colour tokens in the tables. It has no default member initializer, and the order
    // of the two tokens is kept as written.
    TemplateGradient gradient;
    // Often the same text as the id, but not by rule: "messaging" has the use case "messages" and
    // "monitor" has "protect". One must not be filled in from the other.
    std::string_view useCaseID;
    // Names in braces are slot roles, spelled as in the matching slot() call, spaces and capitals
    // included: {Vector store} goes with slot("Vector store", ...). Each slot of a template has
    // its placeholder here, so adding, renaming or dropping a slot means editing this sentence
    // too. compiledTemplate() copies the text as it stands and does no replacing.
    std::string_view starterInstruction;
};

// Stamped on each template by compiledTemplate(). One number covers the whole set, so raising it
// for a change in one table raises it for the other six as well.
constexpr std::int64_t compiledVersion = 3;
// A single stamp for the figures of all seven templates. Moving it after checking one provider's
// price would also restate the date for the prices that were not looked at, so it goes with a
// check of the whole set.
constexpr std::string_view pricesCheckedOn = "2026-09-11";

// Turns a table figure into the owning form that a slot stores. slot() calls it three times per
// offer, once for each scale, and the amount passes through unchanged: there is no rounding,
// conversion or range check.
TemplateCostFigure figure(const Figure& given) {
    TemplateCostFigure built;
    built.cents = given.cents;
    // An empty note is not copied, which leaves the built figure's note as its default. {2000}
    // thus yields an amount without a qualifier, while {3000, "plus usage"} yields both, and a
    // reader of the template can tell the two apart.
    if (!given.note.empty()) {
        built.note = std::string(given.note);
    }
    return built;
}

// A slot whose providers are the offers in order: the first is the first choice, the rest
// the alternatives, so each map is keyed by exactly the slot's providers.
TemplateSlot slot(std::string_view role, std::initializer_list<Offer> offers) {
    TemplateSlot built;
    built.role = std::string(role);
    // Tracks position rather than testing whether firstChoice is empty, so the choice depends on
    // the order of the offers alone. With an empty offer list the loop never runs, and the slot
    // comes back with its role and nothing else set.
    bool first = true;
    for (const Offer& offer : offers) {
        // One owned copy of the id serves the provider list and the three maps. It is const and
        // copied each time, never moved, because later statements in the same pass still read it.
        const std::string provider(offer.provider);
        // Reordering offers in a table changes the default stack. In the launch template's Hosting
        // slot, vercel is written first and becomes firstChoice, and alternatives then holds
        // netlify and cloudflare in that order. Putting cloudflare first would lower the first
        // choices' launch cost by 1500 cents.
        if (first) {
            built.firstChoice = provider;
            first = false;
        } else {
            built.alternatives.push_back(provider);
        }
        // emplace keeps the entry already stored under a key. A provider id written twice in one
        // slot would appear twice among the choices, yet the maps would hold the rationale, costs
        // and phrase of its first row, so an id must be unique within its slot.
        built.rationales.emplace(provider,
                                 TemplateRationale{offer.axis, std::string(offer.rationale)});
        // The positions matter here, since the contribution is filled without field names: hobby,
        // launch, growth. For neon in the launch template this gives 0 without a note, 0 "plus
        // database usage", and 0 with the note on Scale rates.
        built.costContributions.emplace(
            provider, TemplateCostContribution{figure(offer.hobby), figure(offer.launch),
                                               figure(offer.growth)});
        // Keyed by provider because the wording changes with the choice: in the storage template
        // the Database slot reads differently for neon, with a branch per environment, than for
        // supabase, with a project per environment.
        built.instructionPhrases.emplace(provider, std::string(offer.phrase));
    }
    return built;
}

// The one place where a checklist row is put together; the three helpers below and
// compiledTemplate() go through it. The two optionals set how far a row reaches: neither for the
// whole stack, a role alone for a slot whatever its provider, both for one provider in one slot. A
// provider without a role is never passed here, and since nothing checks for it, a new caller has
// to keep to that. enforced stays false unless asked for.
TemplateChecklistItem checklistRow(std::optional<std::string> slotRole,
                                   std::optional<std::string> provider, std::string_view text,
                                   bool enforced = false) {
    TemplateChecklistItem row;
    // Both optionals arrive by value, so they can be moved into the row. The text comes as a view
    // and has to be copied.
    row.slot = std::move(slotRole);
    row.providerID = std::move(provider);
    row.text = std::string(text);
    row.enforcedByQuorvane = enforced;
    return row;
}

// For advice that holds whichever providers are picked. Each of the seven tables ends with one
// such row, on budget alerts in six of them and on key rotation in the payments template.
TemplateChecklistItem stackWide(std::string_view text) {
    return checklistRow(std::nullopt, std::nullopt, text);
}

// For advice that survives a change of provider. The ai template uses it to keep the model key on
// the server, which applies to openai, anthropic and google-gemini alike, and the messaging
// template uses it for the SPF, DKIM and DMARC records of the sending domain.
TemplateChecklistItem forSlot(std::string_view role, std::string_view text) {
    return checklistRow(std::string(role), std::nullopt, text);
}

// Takes the role as well as the provider because one provider can fill two slots of a template. In
// the launch template supabase serves both Database and Auth, with separate rows for each. Both
// strings must match the table's spelling; a typo compiles and leaves a row that belongs to no
// offer.
TemplateChecklistItem forProvider(std::string_view role, std::string_view provider,
                                  std::string_view text) {
    return checklistRow(std::string(role), std::string(provider), text);
}

// Used by the launch, ai, storage and payments templates, whose instructions or checklists speak
// of a dev environment beside prod. Local has its own kind, apart from the two cloud ones, which
// is the distinction the separate-credential row of each checklist draws. The order in the vector
// is the order written here.
std::vector<TemplateEnvironment> localDevProd() {
    return {TemplateEnvironment{"Local", TemplateEnvironment::Kind::local},
            TemplateEnvironment{"Dev", TemplateEnvironment::Kind::cloud},
            TemplateEnvironment{"Prod", TemplateEnvironment::Kind::cloud}};
}

// Used by the internal, messaging and monitor templates, which have a single cloud environment.
// Checklist rows that refer to a cloud Dev environment do not belong in a template using this
// list, which is why the internal template leaves out vercelTargetMapping although it offers
// Vercel.
std::vector<TemplateEnvironment> localProd() {
    return {TemplateEnvironment{"Local", TemplateEnvironment::Kind::local},
            TemplateEnvironment{"Prod", TemplateEnvironment::Kind::cloud}};
}

// Every checklist opens with these two stack-wide rows; the second is the one thing in
// each checklist the program itself enforces. This build keeps credentials in its own
// encrypted local keychain rather than the system's, so the row says so.
constexpr std::string_view separateEnvironmentCredentials =
    "A local environment's credential is never the same record as a cloud environment's; "
    "each environment gets its own.";
constexpr std::string_view credentialsStayLocal =
    "Every credential stays in this computer's encrypted local keychain and reaches a provider "
    "only through an approved, receipted operation.";

// Brings the parts of one template together and adds what the tables leave out: the two opening
// checklist rows, the price date, the version, the evidence path and the sponsored flag. Nothing
// is validated here. Whether roles, provider ids and placeholders agree depends on the tables
// alone, so a mismatch passes through into the finished template.
ProjectTemplate compiledTemplate(const Header& header, std::vector<TemplateSlot> slots,
                                 std::vector<TemplateEnvironment> environments,
                                 std::initializer_list<TemplateChecklistItem> rows) {
    ProjectTemplate built;
    built.id = std::string(header.id);
    built.title = std::string(header.title);
    built.description = std::string(header.description);
    built.symbol = std::string(header.symbol);
    built.gradient = header.gradient;
    built.useCaseID = std::string(header.useCaseID);
    // The builders pass temporaries for the slots and environments, so moving them on avoids
    // copying the maps and strings inside. Slot order stays that of the table.
    built.slots = std::move(slots);
    built.environments = std::move(environments);
    built.starterInstructionTemplate = std::string(header.starterInstruction);
    // Placed ahead of the table's rows, so these two are at positions 0 and 1 in each template. A
    // builder should not list them again.
    built.checklist.push_back(stackWide(separateEnvironmentCredentials));
    // Goes to checklistRow() directly, since stackWide() has no way to pass the flag. No other
    // call in this file sets it, so the rows from the tables remain advice for the user to carry
    // out.
    built.checklist.push_back(checklistRow(std::nullopt, std::nullopt, credentialsStayLocal,
                                           /*enforced=*/true));
    // The elements of an initializer_list are const, so these rows are copied, not moved. They
    // keep their written order after the two shared ones: the launch template passes 21 rows and
    // ends up with 23.
    built.checklist.insert(built.checklist.end(), rows.begin(), rows.end());
    built.costCheckedOn = std::string(pricesCheckedOn);
    built.version = compiledVersion;
    // Reads built.id and not the header, so it must stay below the assignment of the id. Moved
    // above it, the path would be made from a default id.
    built.evidenceFile = ProjectTemplate::evidencePath(built.id);
    // Set for the whole set at once; the tables have no field with which a single template could
    // say otherwise.
    built.sponsored = false;
    return built;
}

// Checklist texts that several templates repeat word for word, as the launch template
// first gives them.
constexpr std::string_view vercelTokenReach =
    "Create the token on a team that holds only this project, or accept that it reaches every "
    "project in its scope: Vercel scopes a token to an account or to one team and publishes "
    "nothing narrower. Never share the token.";
// Attached to Vercel in the launch, ai and payments templates, the ones that combine Vercel with a
// cloud Dev environment. The mapping needs saying because the names mislead: Dev goes to the
// preview target, while Vercel's own development target is meant for a local .env file.
constexpr std::string_view vercelTargetMapping =
    "Map the cloud Dev environment to Vercel's preview target and Prod to production. Vercel's "
    "development target writes values into a local .env file and cannot hold a Sensitive variable.";
// Goes with supabase wherever it holds the data: the Database slot of four templates and the
// Vector store slot of the ai template. It concerns the token for the connection, which is a
// different credential from the secret key that the application's backend uses.
constexpr std::string_view supabaseAccountToken =
    "The token this connection asks for is a Supabase personal access token and carries the "
    "privileges of your whole account; the narrower organizations:read and projects:read scopes "
    "exist only on Supabase's OAuth2 route. Keep it in the vault, one per person, and revoke it "
    "when the work is done.";
// Follows supabaseAccountToken directly in each of the five templates that use it. The first text
// says how much the token can do, and this one gives the remedy, so the two should be added or
// removed together.
constexpr std::string_view supabaseSoleOrganisation =
    "Connect with a Supabase account that belongs to no other organisation: the personal access "
    "token reaches every organisation the account belongs to, and Supabase publishes no narrower "
    "boundary on this route.";
// The counterpart of the two texts above for a sign-in slot, used in the launch and internal
// templates. It repeats the advice on organisations in its own words because a checklist row is
// tied to one slot, and the Auth rows have to make sense without the Database rows beside them.
constexpr std::string_view supabaseAuthAccountScoping =
    "Sign-in lives in the same Supabase project as the database, so the same account scoping "
    "applies: connect from a Supabase account that belongs to no other organisation, since the "
    "personal access token reaches every organisation the account belongs to.";
// Shared by the launch, payments and messaging templates. The check needs the raw body: parsing
// the JSON and writing it out again can change spacing or key order, and the signature over the
// bytes would then no longer match.
constexpr std::string_view resendWebhookSignature =
    "Verify the signature on every delivery webhook before acting on it: check the svix-id, "
    "svix-timestamp and svix-signature headers against the raw body with the signing secret.";
// Used in the same three templates as the webhook text. It is there because their other Resend
// rows tell the user to restrict the application's key to a domain, and such a key would fail for
// the connection, which has to read domains. Without this row a user would likely try one key for
// both.
constexpr std::string_view resendOwnConnectionKey =
    "Quorvane's own Resend connection needs a full_access key, because Resend's sending_access "
    "level cannot read domains. Give the application a separate key restricted to the sending "
    "domain: the two are different keys.";

// "launch"
ProjectTemplate buildLaunchAWebApp() {
    using enum TemplateAxis;
    // Five slots, with supabase filling both Database and Auth. Its cost is entered under Database
    // and the Auth figures are 0, so adding up the slots does not count the project twice: the
    // first choices come to 2000 + 2500 = 4500 cents at launch and 2000 + 3000 + 2000 = 7000 at
    // growth, plus usage. Taking cloudflare for Hosting brings launch down to 500 + 2500 = 3000.
    // The Auth phrase says "that same project", so {Auth} has to come after {Database} in the
    // instruction.
    return compiledTemplate(
        Header{.id = "launch",
               .title = "Launch a web app",
               .description =
                   "Source, hosting, database and auth, and transactional email, ready to map.",
               .symbol = "globe",
               .gradient = {TemplateGradientToken::categoryViolet, TemplateGradientToken::accent},
               .useCaseID = "launch",
               .starterInstruction = "Build a web app with {Source}, {Hosting}, {Database}, "
                                     "{Auth}, and {Email}. Create the local, dev and prod "
                                     "environments first and keep a separate credential for each."},
        {
            slot("Source",
                 {
                     {.provider = "github",
                      .axis = securityPosture,
                      .hobby = {0},
                      .launch = {0},
                      .growth = {0},
                      .phrase = "a GitHub repository",
                      .rationale = "Fine-grained personal access tokens scope to named "
                                   "repositories with per-permission grants, and push protection "
                                   "blocks a pushed secret before it lands."},
                 }),
            slot("Hosting",
                 {
                     {.provider = "vercel",
                      .axis = operability,
                      .hobby = {0},
                      .launch = {2000},
                      .growth = {2000},
                      .phrase = "Vercel hosting",
                      .rationale = "Per-environment variables for production, preview and "
                                   "development, and Sensitive environment variables whose values "
                                   "cannot be read back after they are written."},
                     {.provider = "netlify",
                      .axis = operability,
                      .hobby = {0},
                      .launch = {2000},
                      .growth = {2000},
                      .phrase = "Netlify hosting",
                      .rationale =
                          "Per-context variables \u2014 production, deploy preview, branch deploy "
                          "and dev \u2014 so a preview build never reads a production value; every "
                          "value is readable back by any authorized token."},
                     {.provider = "cloudflare",
                      .axis = cost,
                      .hobby = {0},
                      .launch = {500},
                      .growth = {500},
                      .phrase = "Cloudflare Workers hosting",
                      .rationale =
                          "The Workers free tier covers a hobby project outright, and an API token "
                          "scopes to one account resource and permission group with a TTL."},
                 }),
            slot("Database",
                 {
                     {.provider = "supabase",
                      .axis = efficiency,
                      .hobby = {0},
                      .launch = {2500},
                      .growth = {3000, "plus usage"},
                      .phrase = "a Supabase project for Postgres",
                      .rationale = "One project gives Postgres, storage and pgvector beside the "
                                   "auth this stack also needs, so the launch stack needs three "
                                   "connections rather than four."},
                     {.provider = "neon",
                      .axis = operability,
                      .hobby = {0},
                      .launch = {0, "plus database usage"},
                      .growth = {0, "plus database usage at Neon's Scale rates"},
                      .phrase = "a Neon Postgres project, one branch per environment",
                      .rationale = "Database branching gives a real per-environment copy, and a "
                                   "project-scoped API key plus per-role passwords make rotation a "
                                   "local change rather than an outage."},
                 }),
            slot(
                "Auth",
                {
                    {.provider = "supabase",
                     .axis = efficiency,
                     .hobby = {0},
                     .launch = {0},
                     .growth = {0},
                     .phrase = "Supabase Auth for sign-in in that same project",
                     .rationale = "Sign-in lives in the project the database slot already creates, "
                                  "so the per-user rule and the session are in one "
                                  "row-level-security model, with one credential per environment."},
                }),
            slot("Email",
                 {
                     {.provider = "resend",
                      .axis = efficiency,
                      .hobby = {0},
                      .launch = {0},
                      .growth = {2000},
                      .phrase = "Resend for transactional email",
                      .rationale = "Domain verification and a per-domain API key in minutes, and "
                                   "the key value is never readable again after it is created."},
                 }),
        },
        localDevProd(),
        {
            forProvider("Source", "github",
                        "Use a fine-grained personal access token limited to this repository, with "
                        "an expiry, not a classic token."),
            forProvider("Hosting", "vercel", vercelTokenReach),
            forProvider("Hosting", "vercel",
                        "Mark every secret project environment variable Sensitive so its value "
                        "cannot be read back, and keep preview and production variables separate."),
            forProvider("Hosting", "vercel", vercelTargetMapping),
            forProvider(
                "Hosting", "netlify",
                "Netlify hands an environment variable's value back to any authorized token, "
                "through the UI, the CLI, the API and a .env export. Treat a Netlify token as "
                "equal to every value it can read, and give each site its own."),
            forProvider(
                "Hosting", "netlify",
                "Use per-context variables \u2014 production, deploy-preview, branch-deploy and "
                "dev \u2014 so a preview build never reads a production value."),
            forProvider("Hosting", "cloudflare",
                        "Scope the API token to the one account resource and permission group it "
                        "needs, give it a TTL and, where the servers are fixed, client IP "
                        "filtering. Copy the value once: it is shown only at creation."),
            forProvider("Hosting", "cloudflare",
                        "Keep secrets as per-environment Worker secrets rather than plain-text "
                        "variable bindings, and use a separate token for each environment."),
            forProvider("Database", "supabase", supabaseAccountToken),
            forProvider("Database", "supabase", supabaseSoleOrganisation),
            forProvider("Database", "supabase",
                        "Enable row level security on every table in an exposed schema before the "
                        "first public deploy."),
            forProvider("Database", "supabase",
                        "The secret (service_role) key is server-side only: never in the browser, "
                        "never in a client bundle. It bypasses row level security."),
            forProvider(
                "Database", "neon",
                "Use a project-scoped API key in the application and give each environment its own "
                "branch and its own database role. The key Quorvane's own connection needs is the "
                "account-level personal key, so keep the two separate."),
            forProvider("Database", "neon",
                        "Rotate by resetting that environment's role password rather than by "
                        "sharing one connection string, and copy a new key once: Neon shows the "
                        "token only at creation."),
            forProvider(
                "Auth", "supabase",
                "Sign-in is the project's own: write the per-user and per-team rule as a row level "
                "security policy against the signed-in user before the first row of real data."),
            forProvider("Auth", "supabase",
                        "Use a separate secret key for each backend component, so one leak rotates "
                        "one component rather than the whole project."),
            forProvider("Auth", "supabase", supabaseAuthAccountScoping),
            forProvider("Email", "resend",
                        "Verify the sending domain with SPF and DKIM and restrict the API key to "
                        "that domain."),
            forProvider("Email", "resend", resendWebhookSignature),
            forProvider("Email", "resend", resendOwnConnectionKey),
            stackWide("Set a budget alert on the hosting and database accounts before the first "
                      "public launch."),
        });
}

// "ai"
ProjectTemplate buildBuildWithAI() {
    using enum TemplateAxis;
    // The model providers have no fixed price, so their cents are 0 and the notes carry the cost.
    // At hobby scale openai and anthropic have a note, as they bill from the first call, while
    // google-gemini has none because of its free tier. The first choices add up to 2500 + 2000 =
    // 4500 cents at launch and 3000 + 2000 = 5000 at growth, with model usage on top. The Vector
    // store roles reuse database providers, so their phrases mention pgvector, which the launch
    // table's phrases do not.
    return compiledTemplate(
        Header{
            .id = "ai",
            .title = "Build with AI",
            .description = "Model access, a vector store, and the source and hosting around them.",
            .symbol = "sparkles",
            .gradient = {TemplateGradientToken::categoryCyan, TemplateGradientToken::categoryBlue},
            .useCaseID = "ai",
            .starterInstruction = "Build an AI application with {Models}, {Vector store}, "
                                  "{Source}, and {Hosting}. Use a separate model key per "
                                  "environment so one can be revoked without stopping the others."},
        {
            slot("Models",
                 {
                     {.provider = "openai",
                      .axis = battleTested,
                      .hobby = {0, "plus model usage from the first call"},
                      .launch = {0, "plus model usage"},
                      .growth = {0, "plus model usage"},
                      .phrase = "an OpenAI API key for models",
                      .rationale = "A generally available, versioned HTTP API with a public status "
                                   "page and the widest SDK and agent-tool coverage of the three."},
                     {.provider = "anthropic",
                      .axis = securityPosture,
                      .hobby = {0, "plus model usage from the first call"},
                      .launch = {0, "plus model usage"},
                      .growth = {0, "plus model usage"},
                      .phrase = "an Anthropic API key for models",
                      .rationale = "One key per workspace and per environment, and the value is "
                                   "shown once and never returned by the API again."},
                     {.provider = "google-gemini",
                      .axis = cost,
                      .hobby = {0},
                      .launch = {0, "plus model usage beyond the free tier"},
                      .growth = {0, "plus model usage beyond the free tier"},
                      .phrase = "a Google Gemini API key for models",
                      .rationale = "The only candidate here with a published free tier \u2014 and "
                                   "the same page says content is used to improve the vendor's "
                                   "products, which is what that tier costs."},
                 }),
            slot("Vector store",
                 {
                     {.provider = "supabase",
                      .axis = efficiency,
                      .hobby = {0},
                      .launch = {2500},
                      .growth = {3000},
                      .phrase = "a Supabase project with pgvector as the vector store",
                      .rationale = "pgvector inside the same Postgres project that already holds "
                                   "the application's rows, so embeddings need no second datastore "
                                   "and no second credential."},
                     {.provider = "neon",
                      .axis = operability,
                      .hobby = {0},
                      .launch = {0, "plus database usage"},
                      .growth = {0, "plus database usage"},
                      .phrase = "a Neon Postgres project with pgvector as the vector store",
                      .rationale = "A branch per environment gives the embeddings their own copy "
                                   "of the data, and the application's key is project-scoped."},
                 }),
            slot("Source",
                 {
                     {.provider = "github",
                      .axis = securityPosture,
                      .hobby = {0},
                      .launch = {0},
                      .growth = {0},
                      .phrase = "a GitHub repository",
                      .rationale = "Push protection matters more here than anywhere: model keys "
                                   "are the credential most often pasted into a prompt file."},
                 }),
            slot("Hosting",
                 {
                     {.provider = "vercel",
                      .axis = operability,
                      .hobby = {0},
                      .launch = {2000},
                      .growth = {2000},
                      .phrase = "Vercel hosting",
                      .rationale = "Sensitive environment variables keep a model key out of build "
                                   "logs and out of any later read."},
                 }),
        },
        localDevProd(),
        {
            forProvider("Models", "openai",
                        "Create one project-scoped API key per environment and set a monthly usage "
                        "limit on the project."),
            forProvider("Models", "openai",
                        "OpenAI publishes no free or trial tier, so usage is billed from the first "
                        "call: set the project's spend limit before the first request, not after "
                        "the first bill."),
            forProvider("Models", "anthropic",
                        "Create one API key per workspace and per environment, and save it into "
                        "the vault at the moment you create it: the value is shown once and the "
                        "API never returns it again."),
            forProvider("Models", "anthropic",
                        "There is no free API tier here either: set the workspace's spend limit "
                        "before the first call."),
            forProvider("Models", "google-gemini",
                        "A Gemini API key's value stays readable in AI Studio, so the dashboard is "
                        "itself a place the key can leak. Rotate the key after any screen share, "
                        "and never leave the console open on a shared machine."),
            forProvider("Models", "google-gemini",
                        "The free tier's own page says content is used to improve Google's "
                        "products. Use a paid project for anything private, and never send "
                        "customer data on the free tier."),
            forSlot("Models",
                    "The model key is server-side only: a browser or mobile client must call your "
                    "own endpoint, never the model API directly."),
            forProvider("Vector store", "supabase",
                        "Enable row level security on the embeddings table; an agent's retrieval "
                        "path must not be able to read another tenant's rows."),
            forProvider("Vector store", "supabase", supabaseAccountToken),
            forProvider("Vector store", "supabase", supabaseSoleOrganisation),
            forProvider("Vector store", "neon",
                        "Use a project-scoped API key for the application and give the embeddings "
                        "their own branch. The key Quorvane's own connection needs is the "
                        "account-level personal key, so keep the two separate."),
            forProvider("Source", "github",
                        "Turn on push protection so a pasted model key cannot be committed."),
            forProvider("Hosting", "vercel",
                        "Mark the model key Sensitive so it is redacted from build logs and cannot "
                        "be read back."),
            forProvider("Hosting", "vercel", vercelTokenReach),
            forProvider("Hosting", "vercel", vercelTargetMapping),
            stackWide("Set a budget alert on the model account: usage-priced model APIs have no "
                      "free tier to fall back on."),
        });
}

// "storage"
ProjectTemplate buildSetUpDataStorage() {
    using enum TemplateAxis;
    // Here neon is written first and supabase second, the reverse of the launch template, because
    // the instruction asks for a database role per environment and neon offers a branch for each.
    // The first choices cost 0 + 500 = 500 cents at launch, plus usage. With supabase that is 2500
    // + 500 = 3000, and with mongodb-atlas 5694 + 500 = 6194. The rationale and checklist for
    // mongodb-atlas both say that this build has no adapter for it, so if one is added, both texts
    // must change.
    return compiledTemplate(
        Header{
            .id = "storage",
            .title = "Set up data storage",
            .description = "A database plus file and cache resources, scoped per environment.",
            .symbol = "cylinder.split.1x2",
            .gradient = {TemplateGradientToken::categoryBlue,
                         TemplateGradientToken::environmentDev},
            .useCaseID = "storage",
            .starterInstruction = "Set up data storage with {Database} and {Files and cache}. Give "
                                  "each environment its own database role and its own API token."},
        {
            slot("Database",
                 {
                     {.provider = "neon",
                      .axis = operability,
                      .hobby = {0},
                      .launch = {0, "plus usage"},
                      .growth = {0, "plus usage at Neon's Scale rates"},
                      .phrase = "a Neon Postgres project, one branch per environment",
                      .rationale = "Database branching gives a real per-environment copy, and a "
                                   "project-scoped API key plus per-role passwords make rotation a "
                                   "local change rather than an outage."},
                     {.provider = "supabase",
                      .axis = efficiency,
                      .hobby = {0},
                      .launch = {2500},
                      .growth = {3000, "plus usage"},
                      .phrase = "one Supabase project per environment \u2014 a project here has no "
                                "per-environment branch, so dev and prod get their own",
                      .rationale = "Postgres, auth and storage in one project \u2014 at the cost "
                                   "of a per-environment branch, so dev and prod need projects of "
                                   "their own here."},
                     {.provider = "mongodb-atlas",
                      .axis = operability,
                      .hobby = {0},
                      .launch = {5694},
                      .growth = {5694, "plus cluster usage"},
                      .phrase = "one MongoDB Atlas project per environment, each with its own "
                                "database users and IP access list",
                      .rationale = "A project per environment with its own database users and its "
                                   "own IP access list \u2014 and no compiled adapter in this "
                                   "build, so nothing in this slot is verified by Quorvane."},
                 }),
            slot("Files and cache",
                 {
                     {.provider = "cloudflare",
                      .axis = cost,
                      .hobby = {0},
                      .launch = {500},
                      .growth = {500},
                      .phrase = "Cloudflare R2 for files and KV for cache",
                      .rationale = "R2 charges no egress at all, which is the line item that turns "
                                   "a media-heavy hobby project into a surprise bill on every "
                                   "other object store."},
                 }),
        },
        localDevProd(),
        {
            forProvider("Database", "neon",
                        "Use a project-scoped API key in the application, and copy the value once: "
                        "it is shown only at creation. Neon documents a project-scoped key as "
                        "unable to read any other project or perform organization-level actions, "
                        "which is exactly the narrowing you want here."),
            forProvider("Database", "neon",
                        "Quorvane's own Neon connection reads the account and its projects, which "
                        "a project-scoped key cannot do. Give the connection a personal, "
                        "account-level key, held in the vault and never placed in the application: "
                        "it is broader than the application's key and must be a different key."),
            forProvider("Database", "neon",
                        "One branch and one database role per environment; rotate by resetting "
                        "that role's password, never by sharing one connection string."),
            forProvider("Database", "supabase",
                        "A Supabase project has no per-environment branch: give dev and prod their "
                        "own projects rather than one project and one shared credential."),
            forProvider("Database", "supabase",
                        "Enable row level security on every table in an exposed schema, and keep "
                        "the secret key server-side: it bypasses row level security."),
            forProvider("Database", "supabase", supabaseAccountToken),
            forProvider("Database", "supabase", supabaseSoleOrganisation),
            forProvider("Database", "mongodb-atlas",
                        "Keep each environment in its own Atlas project with its own database "
                        "users and its own IP access list, and give the Administration API key the "
                        "narrowest project role that works."),
            forProvider("Database", "mongodb-atlas",
                        "Atlas cannot be connected from this build, so nothing in this slot is "
                        "verified by Quorvane: its credentials stay in the vault as manual items "
                        "until an adapter exists."),
            forProvider("Files and cache", "cloudflare",
                        "Scope the API token to the exact account resource and permission group it "
                        "needs, with a TTL and, where the servers are fixed, client IP filtering."),
            forProvider("Files and cache", "cloudflare",
                        "Keep buckets private and serve objects through signed URLs or a Worker, "
                        "never by making a bucket public."),
            stackWide("Set a budget alert: both slots are usage-priced, so cost follows traffic "
                      "rather than a plan."),
        });
}

// "internal"
ProjectTemplate buildShipAnInternalTool() {
    using enum TemplateAxis;
    // Each slot has a single offer, so the alternatives lists are empty and the stack is fixed:
    // 2000 + 2500 = 4500 cents at launch and 2000 + 3000 = 5000 at growth. As in the launch
    // template, supabase fills two slots and its price is entered under Database alone. With no
    // cloud Dev environment, the Vercel rows are about protecting previews and keeping values
    // apart, not about mapping targets. The placeholder {Auth and team access} repeats the whole
    // role, not a short form of it.
    return compiledTemplate(
        Header{.id = "internal",
               .title = "Ship an internal tool",
               .description =
                   "Source, team auth, hosting and a database for something only your org uses.",
               .symbol = "person.2",
               .gradient = {TemplateGradientToken::categoryAmber,
                            TemplateGradientToken::statusWarning},
               .useCaseID = "internal",
               .starterInstruction =
                   "Build an internal tool with {Source}, {Auth and team access}, {Hosting} and "
                   "{Database}. Restrict sign-in to your organization's domain and put preview "
                   "deployments behind the same sign-in as production."},
        {
            slot("Source",
                 {
                     {.provider = "github",
                      .axis = securityPosture,
                      .hobby = {0},
                      .launch = {0},
                      .growth = {0},
                      .phrase = "a GitHub repository",
                      .rationale = "Organization owners can require approval for any fine-grained "
                                   "token that reaches organization resources, which is the "
                                   "control an internal tool needs."},
                 }),
            slot("Auth and team access",
                 {
                     {.provider = "supabase",
                      .axis = securityPosture,
                      .hobby = {0},
                      .launch = {0},
                      .growth = {0},
                      .phrase = "Supabase for sign-in and team access",
                      .rationale =
                          "Sign-in lives in the project this stack already creates, so the "
                          "per-team rule and the session are in one row-level-security model "
                          "\u2014 one provider, one bill and one credential instead of two."},
                 }),
            slot("Hosting",
                 {
                     {.provider = "vercel",
                      .axis = operability,
                      .hobby = {0},
                      .launch = {2000},
                      .growth = {2000},
                      .phrase = "Vercel hosting",
                      .rationale =
                          "Preview deployments can be put behind the same organization sign-in as "
                          "production, so an internal tool is never briefly public."},
                 }),
            slot("Database",
                 {
                     {.provider = "supabase",
                      .axis = efficiency,
                      .hobby = {0},
                      .launch = {2500},
                      .growth = {3000},
                      .phrase = "a Supabase database",
                      .rationale = "Row level security expressed against the signed-in user is the "
                                   "shortest path to per-team data rules in an internal tool."},
                 }),
        },
        localProd(),
        {
            forProvider("Source", "github",
                        "Require organization approval for fine-grained tokens that reach "
                        "organization repositories."),
            forProvider(
                "Auth and team access", "supabase",
                "Sign-in is the project's own: write the per-team rule as a row level security "
                "policy against the signed-in user before the first row of real data."),
            forProvider("Auth and team access", "supabase",
                        "Use a separate secret key for each backend component, so one leak rotates "
                        "one component rather than the project, and keep every secret key "
                        "server-side: it bypasses row level security."),
            forProvider("Auth and team access", "supabase", supabaseAuthAccountScoping),
            forProvider("Hosting", "vercel",
                        "Enable deployment protection on preview deployments so an internal tool "
                        "is not reachable by URL alone."),
            forProvider("Hosting", "vercel", vercelTokenReach),
            forProvider("Hosting", "vercel",
                        "Mark the sign-in and database keys Sensitive so they cannot be read back, "
                        "and keep the preview and production values separate."),
            forProvider("Database", "supabase",
                        "Enable row level security and write the per-team policy before the first "
                        "row of real data."),
            forProvider("Database", "supabase", supabaseAccountToken),
            forProvider("Database", "supabase", supabaseSoleOrganisation),
            stackWide("Set a budget alert on the hosting and database accounts; an internal tool's "
                      "cost moves with monthly active users, not with traffic."),
        });
}

// "payments"
ProjectTemplate buildTakePayments() {
    using enum TemplateAxis;
    // The name {Receipts email} is split over two adjacent literals that the compiler joins, so
    // the space before the break is part of the role and must stay. Card fees depend on the amount
    // charged and are given in the notes: at 2.9% + $0.30, a $100 charge costs 2.90 + 0.30 =
    // $3.20. The fixed part of the stack is 2000 + 2500 = 4500 cents at launch and 2000 + 3000 +
    // 2000 = 7000 at growth. Three environments are needed, since the instruction puts sandbox
    // keys in local and dev.
    return compiledTemplate(
        Header{
            .id = "payments",
            .title = "Take payments",
            .description =
                "Payments with test and live separated, plus hosting, a database and receipts.",
            .symbol = "cart",
            .gradient = {TemplateGradientToken::categoryLime, TemplateGradientToken::statusSuccess},
            .useCaseID = "payments",
            .starterInstruction =
                "Build a paid product with {Payments}, {Hosting}, {Database}, and {Receipts "
                "email}. Use sandbox keys in local and dev and live keys only in prod, and verify "
                "every payment webhook signature before acting on it."},
        {
            slot("Payments",
                 {
                     {.provider = "stripe",
                      .axis = securityPosture,
                      .hobby = {0},
                      .launch = {0, "plus 2.9% + $0.30 per successful US card charge"},
                      .growth = {0,
                                 "plus 2.9% + $0.30 per successful US card charge, and 0.7% of "
                                 "billing volume where subscriptions are billed by the processor"},
                      .phrase = "Stripe for payments",
                      .rationale =
                          "PCI Service Provider Level 1, restricted API keys with per-resource "
                          "permissions, access policies that pin a key to known servers, signed "
                          "webhooks, and rotation with a documented overlap window."},
                 }),
            slot("Hosting",
                 {
                     {.provider = "vercel",
                      .axis = operability,
                      .hobby = {0},
                      .launch = {2000},
                      .growth = {2000},
                      .phrase = "Vercel hosting",
                      .rationale = "Separate preview and production environment variables keep the "
                                   "test key and the live key from ever meeting."},
                 }),
            slot(
                "Database",
                {
                    {.provider = "supabase",
                     .axis = efficiency,
                     .hobby = {0},
                     .launch = {2500},
                     .growth = {3000},
                     .phrase = "a Supabase database for orders",
                     .rationale = "Order and subscription rows next to the application's auth, "
                                  "with row level security so a customer can only read their own."},
                }),
            slot("Receipts email",
                 {
                     {.provider = "resend",
                      .axis = efficiency,
                      .hobby = {0},
                      .launch = {0},
                      .growth = {2000},
                      .phrase = "Resend for receipts",
                      .rationale =
                          "A verified domain and one restricted key is the whole setup for receipt "
                          "mail, and signed webhooks report every delivery failure."},
                 }),
        },
        localDevProd(),
        {
            forProvider("Payments", "stripe",
                        "Use a restricted key with only the permissions this integration needs, "
                        "not an unrestricted secret key."),
            forProvider("Payments", "stripe",
                        "Sandbox keys in local and dev, live keys only in prod; the two modes' "
                        "objects are not interchangeable."),
            forProvider("Payments", "stripe",
                        "Verify the webhook signature on every event before acting on it, and "
                        "store the signing secret as a secret, not as config."),
            forProvider("Payments", "stripe",
                        "Attach an access policy to every live-mode key so it can only be used "
                        "from your known servers."),
            forProvider("Payments", "stripe",
                        "Stripe has no API route for creating or revoking a key, so rotation is a "
                        "dashboard act: plan it, and use the documented seven-day overlap rather "
                        "than revoking first."),
            forProvider("Hosting", "vercel",
                        "Mark the payment keys Sensitive and keep the preview and production "
                        "values separate."),
            forProvider("Hosting", "vercel", vercelTokenReach),
            forProvider("Hosting", "vercel", vercelTargetMapping),
            forProvider("Database", "supabase",
                        "Enable row level security on order and subscription tables; never trust a "
                        "client-supplied amount."),
            forProvider("Database", "supabase", supabaseAccountToken),
            forProvider("Database", "supabase", supabaseSoleOrganisation),
            forProvider("Receipts email", "resend",
                        "Restrict the sending key to the verified receipts domain."),
            forProvider("Receipts email", "resend", resendWebhookSignature),
            forProvider("Receipts email", "resend", resendOwnConnectionKey),
            stackWide("Rotate by creating the new key, delivering it to every environment that "
                      "uses it, verifying each, and only then expiring the old one."),
        });
}

// "messaging"
ProjectTemplate buildSendEmailAndMessages() {
    using enum TemplateAxis;
    // Figures belong to a template and not to a provider: resend costs 0 at launch scale in the
    // launch and payments tables but 2000 here, where email is the main load. The first choices
    // make 2000 + 115 = 2115 cents at launch and 9000 + 115 = 9115 at growth. sendgrid is the one
    // offer in these tables with a hobby amount above zero, 1995, and its note says when that
    // starts. The id and the use case differ here, "messaging" against "messages".
    return compiledTemplate(
        Header{.id = "messaging",
               .title = "Send email and messages",
               .description = "Delivery keys organised before anything is wired to a provider.",
               .symbol = "envelope",
               .gradient = {TemplateGradientToken::categoryRose,
                            TemplateGradientToken::environmentProd},
               .useCaseID = "messages",
               .starterInstruction =
                   "Wire product messaging with {Email}, {SMS}, and {Chat}. Verify the sending "
                   "domain first, keep a separate test account or subaccount for non-production "
                   "traffic, and validate every inbound webhook signature."},
        {
            slot("Email",
                 {
                     {.provider = "resend",
                      .axis = efficiency,
                      .hobby = {0},
                      .launch = {2000},
                      .growth = {9000},
                      .phrase = "Resend for email",
                      .rationale = "Domain verification, a per-domain key whose value is never "
                                   "readable again, and signed webhooks, in one short setup."},
                     {.provider = "sendgrid",
                      .axis = battleTested,
                      .hobby = {1995,
                                "once the 60-day trial ends; this provider publishes no free tier"},
                      .launch = {1995},
                      .growth = {8995},
                      .phrase = "SendGrid for email",
                      .rationale =
                          "Restricted Access keys carry only the permissions a project needs, and "
                          "every key can still call the scopes route, so the narrow one connects."},
                     {.provider = "postmark",
                      .axis = operability,
                      .hobby = {0},
                      .launch = {1500},
                      .growth = {1500, "plus $1.80 per extra 1,000 emails"},
                      .phrase = "Postmark for email, one server per environment",
                      .rationale = "A server per environment, each with its own server token, "
                                   "bounds what a leaked token reveals to one environment."},
                 }),
            slot("SMS",
                 {
                     {.provider = "twilio",
                      .axis = battleTested,
                      .hobby = {0},
                      .launch = {115, "plus $0.0083 per US SMS"},
                      .growth = {115, "plus SMS usage"},
                      .phrase = "Twilio for SMS",
                      .rationale = "The longest-running programmable messaging API with published "
                                   "per-country pricing, subaccounts for separation, and signed "
                                   "webhook requests."},
                 }),
            slot("Chat",
                 {
                     {.provider = "slack",
                      .axis = operability,
                      .hobby = {0},
                      .launch = {0},
                      .growth = {0, "plus per-user chat seats"},
                      .phrase = "a Slack app for internal alerts",
                      .rationale =
                          "A bot token carries exactly the scopes the app was granted, and a "
                          "workspace owner can revoke an install without touching the code."},
                 }),
        },
        localProd(),
        {
            forSlot("Email",
                    "Publish SPF and DKIM for the sending domain and add a DMARC policy before the "
                    "first campaign."),
            forProvider("Email", "resend",
                        "Give the key sending access to one domain; keep a full-access key out of "
                        "the application entirely."),
            forProvider("Email", "resend", resendOwnConnectionKey),
            forProvider("Email", "resend", resendWebhookSignature),
            forProvider("Email", "sendgrid",
                        "Use a Restricted Access key carrying only the permissions this project "
                        "needs, not a Full Access key: every key can call GET /v3/scopes, so the "
                        "narrow one still connects."),
            forProvider("Email", "sendgrid",
                        "SendGrid's free offer is a 60-day trial of 100 emails a day, not a free "
                        "tier: plan for a paid plan before the trial ends."),
            forProvider("Email", "postmark",
                        "Give each environment its own Postmark server and its own server token: a "
                        "server token can list every API token on its own server, so one server "
                        "per environment bounds what a leaked token reveals."),
            forProvider("Email", "postmark",
                        "Never put the account token in the application; it can create and delete "
                        "servers, and a server-create response carries the new server's tokens."),
            forProvider("SMS", "twilio",
                        "Use an API key, or a subaccount, rather than the primary account's auth "
                        "token in application code."),
            forProvider("SMS", "twilio",
                        "Validate the X-Twilio-Signature header on every inbound webhook with the "
                        "vendor's own library."),
            forProvider("SMS", "twilio",
                        "Quorvane's own Twilio connection needs the Account SID and Auth Token or "
                        "a Main API key, because Standard and Restricted keys cannot reach the "
                        "Accounts endpoint. That is broader than the application should hold: the "
                        "two must be different credentials."),
            forProvider("Chat", "slack",
                        "Request only the bot scopes the app uses, and keep the signing secret "
                        "separate from the bot token."),
            stackWide("Set a budget alert: SMS is priced per message and per number, so a loop "
                      "costs money rather than quota."),
        });
}

// "monitor"
ProjectTemplate buildMonitorAndProtect() {
    using enum TemplateAxis;
    // One offer per slot, adding up to 2600 + 500 = 3100 cents at launch and 8000 + 500 = 8500 at
    // growth, with analytics usage above the free tier on top. cloudflare stands for protection in
    // front of the origin here, not for hosting or storage as in the launch and storage templates,
    // so its token advice names a zone instead of an account resource. The use case is "protect"
    // while the id is "monitor". With 7 rows of its own, the checklist is the shortest, 9 in
    // total.
    return compiledTemplate(
        Header{.id = "monitor",
               .title = "Monitor and protect",
               .description = "Errors, product analytics and edge protection in one scoped stack.",
               .symbol = "shield.lefthalf.filled",
               .gradient = {TemplateGradientToken::categoryViolet,
                            TemplateGradientToken::categoryRose},
               .useCaseID = "protect",
               .starterInstruction =
                   "Add observability and protection with {Errors}, {Analytics}, and {Edge}. Turn "
                   "on data scrubbing before the first release and keep the client-side keys "
                   "separate from the server-side tokens."},
        {
            slot("Errors",
                 {
                     {.provider = "sentry",
                      .axis = securityPosture,
                      .hobby = {0},
                      .launch = {2600},
                      .growth = {8000},
                      .phrase = "Sentry for errors",
                      .rationale =
                          "Server-side data scrubbing is on by default and removes values whose "
                          "key looks like a password or a secret before the event is stored."},
                 }),
            slot("Analytics",
                 {
                     {.provider = "posthog",
                      .axis = cost,
                      .hobby = {0},
                      .launch = {0},
                      .growth = {0, "plus analytics usage above the free tier"},
                      .phrase = "PostHog for product analytics",
                      .rationale = "A free tier of a million events a month, and a choice of US or "
                                   "EU hosting at the same price."},
                 }),
            slot(
                "Edge",
                {
                    {.provider = "cloudflare",
                     .axis = operability,
                     .hobby = {0},
                     .launch = {500},
                     .growth = {500},
                     .phrase = "Cloudflare in front of the origin",
                     .rationale = "Rate limiting, bot protection and WAF rules sit in front of the "
                                  "origin, and an API token can be scoped to one zone with a TTL."},
                }),
        },
        localProd(),
        {
            forProvider("Errors", "sentry",
                        "Leave server-side data scrubbing on and add your own denylist for any "
                        "field the defaults would miss."),
            forProvider("Errors", "sentry",
                        "The client DSN is public by design; an organization auth token is not, "
                        "and belongs in the vault rather than in the app."),
            forProvider("Analytics", "posthog",
                        "Use a project key scoped to one project for ingestion, and keep personal "
                        "API keys out of application code."),
            forProvider("Analytics", "posthog",
                        "Choose the data region deliberately; a project cannot be moved between "
                        "the US and EU clouds afterwards."),
            forProvider("Edge", "cloudflare",
                        "Scope the API token to the one zone and permission group it needs, with a "
                        "TTL, and copy the value once."),
            forProvider(
                "Edge", "cloudflare",
                "Turn on rate limiting for the authentication and payment routes before launch."),
            stackWide("Set a budget alert on the error and analytics accounts: both slots are "
                      "usage-priced, and the analytics per-event price beyond the free tier is not "
                      "published."),
        });
}

}  // namespace project_template_data_detail

// This accessor and the six after it share one pattern. The template is built on the first call
// and kept for the rest of the program, so the returned reference can be held without copying, and
// callers read one common object that they cannot change.
const ProjectTemplate& TemplateData::launchAWebApp() {
    // C++ runs the initializer of a local static once, even when several threads arrive together;
    // the others wait for it. If the builder throws, for instance when memory runs out, nothing is
    // kept and the next call tries again.
    static const ProjectTemplate value = project_template_data_detail::buildLaunchAWebApp();
    return value;
}

// Calling this builds the ai template alone. The seven statics do not depend on each other, so the
// accessors can be called in any order.
const ProjectTemplate& TemplateData::buildWithAI() {
    static const ProjectTemplate value = project_template_data_detail::buildBuildWithAI();
    return value;
}

const ProjectTemplate& TemplateData::setUpDataStorage() {
    static const ProjectTemplate value = project_template_data_detail::buildSetUpDataStorage();
    return value;
}

const ProjectTemplate& TemplateData::shipAnInternalTool() {
    static const ProjectTemplate value = project_template_data_detail::buildShipAnInternalTool();
    return value;
}

const ProjectTemplate& TemplateData::takePayments() {
    static const ProjectTemplate value = project_template_data_detail::buildTakePayments();
    return value;
}

const ProjectTemplate& TemplateData::sendEmailAndMessages() {
    static const ProjectTemplate value = project_template_data_detail::buildSendEmailAndMessages();
    return value;
}

const ProjectTemplate& TemplateData::monitorAndProtect() {
    static const ProjectTemplate value = project_template_data_detail::buildMonitorAndProtect();
    return value;
}

// Collects the seven templates in a fixed order: launch, ai, storage, internal, payments,
// messaging, monitor. The first call also builds those that have not been asked for yet. A new
// template needs its builder, its accessor and an entry in this list; without the entry it would
// still compile, but code that walks the list would not see it.
const std::vector<ProjectTemplate>& TemplateData::compiled() {
    // The vector holds copies, not references, so an element here is a different object from the
    // one its accessor returns. Match templates by id and not by address: &compiled()[0] is never
    // equal to &launchAWebApp(), although both have the id "launch".
    static const std::vector<ProjectTemplate> value{
        launchAWebApp(), buildWithAI(),          setUpDataStorage(), shipAnInternalTool(),
        takePayments(),  sendEmailAndMessages(), monitorAndProtect()};
    return value;
}

}  // namespace quorvane
