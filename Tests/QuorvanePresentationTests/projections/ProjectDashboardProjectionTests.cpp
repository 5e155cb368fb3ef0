/*
 * Checks how stored metadata and open invocations become the project dashboard, its environment
 * cards, the activity lists and the receipt lines. Small builders make rows with predictable ids
 * and times around a fixed clock, Fixture assembles two projects from them, and a test edits that
 * document before building a projection and comparing the result. Most expectations go by
 * position, so the sorting of cards, receipts, grants and tiles is part of what is tested, as are
 * the counts that must stay right when the lines shown are cut short.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

namespace quorvane {
namespace project_dashboard_tests {

using namespace std::chrono_literals;
using platform::Date;
using platform::UUID;

// Puts the kind in the first byte and the number in the last, with 0x40 and 0x80 in bytes 6 and 8
// as the version 4 and variant bits of a UUID. Ids of different kinds therefore never collide:
// item(1) and binding(1) differ in their first byte. The grant tests also use kind 11, for the id
// in a client scope.
UUID uuid(std::uint8_t kind, std::uint8_t n) {
    return UUID(UUID::ByteArray{kind, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, n});
}

const Date t0 = Date{} + 1'700'000'000s;
// Must stay below t0, since objects at namespace scope are initialized in the order they are
// defined in a source file. It lies an hour after t0, so a grant ending at t0 + 5400s has half an
// hour left, while one ending at now - 1s has just expired.
const Date now = t0 + 3600s;

// Ids by kind: 1 project, 2 environment, 3 connection, 4 item, 5 binding, 6 audit, 7
// invocation, 8 grant, 9 runtime authorization, 10 provisioned resource.
UUID project(std::uint8_t n) {
    return uuid(1, n);
}
UUID environment(std::uint8_t n) {
    return uuid(2, n);
}
UUID connection(std::uint8_t n) {
    return uuid(3, n);
}
UUID item(std::uint8_t n) {
    return uuid(4, n);
}
UUID binding(std::uint8_t n) {
    return uuid(5, n);
}

Environment environmentRow(std::uint8_t n, const UUID& projectID, std::string name,
                           EnvironmentSensitivity sensitivity = EnvironmentSensitivity::development,
                           EnvironmentKind kind = EnvironmentKind::cloud) {
    Environment row;
    row.id = environment(n);
    row.projectID = projectID;
    row.name = std::move(name);
    row.kind = kind;
    // The optional is spelled out because a bare string literal and std::nullopt have no common
    // type for the conditional. A cloud row gets no root at all, which is different from an empty
    // one.
    row.rootPath =
        kind == EnvironmentKind::local ? std::optional<std::string>("/srv/app") : std::nullopt;
    row.sensitivity = sensitivity;
    row.createdAt = t0;
    return row;
}

// The vault item takes the connection's number, so connection 1 points at item 1, the one item
// Fixture stores. Items 2 and 3 are ids without a row there.
Connection connectionRow(std::uint8_t n, Provider provider, std::string label) {
    Connection row;
    row.id = connection(n);
    row.provider = provider;
    row.label = std::move(label);
    row.vaultItemID = item(n);
    return row;
}

// Taking a std::set discards the order written at the call, so an expected order of operations in
// a test cannot come from the braces here.
Binding bindingRow(std::uint8_t n, const UUID& projectID, const UUID& environmentID,
                   const UUID& connectionID, std::set<Operation> operations) {
    Binding row;
    row.id = binding(n);
    row.projectID = projectID;
    row.environmentID = environmentID;
    row.connectionID = connectionID;
    row.allowedOperations = std::move(operations);
    return row;
}

// The two scopes are independent, and the tests use all four combinations: both, project alone,
// environment alone and neither. The decision is an outcome, so a row counts as a finished request
// unless a test overwrites it.
AuditEvent event(std::uint8_t n, Date at, std::optional<UUID> projectID,
                 std::optional<UUID> environmentID) {
    AuditEvent row;
    row.id = uuid(6, n);
    row.at = at;
    row.projectID = projectID;
    row.environmentID = environmentID;
    row.operation = "github.list_repositories";
    row.decision = AuditDecision::executed;
    row.result = "Listed 3 repositories.";
    return row;
}

// The decisions are the invocation's whole history, and that list settles whether it still waits:
// pending or approved leaves it open, executed or denied closes it.
ReceiptInvocation invocation(std::uint8_t n, std::optional<UUID> projectID,
                             std::optional<UUID> environmentID,
                             std::vector<AuditDecision> decisions = {AuditDecision::pending}) {
    return {uuid(7, n), projectID, environmentID, "github.rate_limit", std::move(decisions)};
}

// A grant that is well formed, signed and usable at `now`, over the given environments.
Grant grant(std::uint8_t n, GrantScope scope, const std::vector<UUID>& environments,
            Date expiresAt = t0 + 86400s) {
    Grant row;
    row.id = uuid(8, n);
    row.scope = std::move(scope);
    // Numbers start above 100 to keep clear of the fixture's bindings 1 to 4. Grant 7 over two
    // environments gets bindings 107 and 108.
    std::uint8_t bindingNumber = 100 + n;
    for (const UUID& id : environments) {
        row.environmentIDs.insert(id);
        // The project is always 1, even when the environment belongs to project 2. A client grant
        // over Preview therefore carries a binding naming Website and must still not reach it, so
        // reach cannot be read from this field.
        row.bindings.push_back(
            {uuid(5, bindingNumber++), project(1), id, {Operation::githubListRepositories}});
    }
    row.createdAt = t0;
    row.duration = GrantDuration::oneDay;
    row.expiresAt = t0 + 86400s;
    row.policyRevision = std::string(Grant::currentPolicyRevision);
    // Filler characters, not codes computed from the row. Grants carrying them count as active
    // below, and a test spoils one by shortening the digest or resetting the mac.
    row.digest = std::string(64, 'f');
    row.mac = std::string(64, 'a');
    // Another expiry keeps the grant's own limits only when its duration agrees, so a
    // test that moves the expiry moves the creation with it.
    row.createdAt += expiresAt - row.expiresAt;
    // Has to come after the shift of the creation time, which reads the old expiry. For t0 + 7200s
    // the creation moves back by 79200s, so the two times stay 86400s apart; with the lines
    // swapped the shift would be zero.
    row.expiresAt = expiresAt;
    return row;
}

// Project "Website" (1) with "Staging" (2) and "production" (3, sensitivity development),
// and a second project "Other" (2) with environment "Preview" (4).
struct Fixture {
    QuorvaneMetadata document;

    Fixture() {
        document.projects = {{project(1), "Website", std::string("~/code/website"), t0},
                             {project(2), "Other", std::nullopt, t0}};
        // Listed out of any sorted order on purpose of comparison: the dashboard must show
        // "production" before "Staging", which holds only when case is ignored, because a capital
        // S comes before a small p in byte order.
        document.environments = {
            environmentRow(3, project(1), "production"),
            environmentRow(2, project(1), "Staging", EnvironmentSensitivity::staging,
                           EnvironmentKind::local),
            environmentRow(4, project(2), "Preview")};
        // By label "acme team" precedes "octo-org", the reverse of their connection and binding
        // numbers, so a card list left in document order would be noticed.
        document.connections = {connectionRow(1, Provider::github, "octo-org"),
                                connectionRow(2, Provider::vercel, "acme team"),
                                connectionRow(3, Provider::netlify, "sites")};
        // The only vault row, which gives item 1 a name. Any other item id stands for an item that
        // cannot be found, and the cards then need their fallback wording.
        VaultItem token;
        token.id = item(1);
        token.label = "GitHub token";
        document.vaultItems = {token};
        document.bindings = {
            bindingRow(1, project(1), environment(2), connection(1),
                       {Operation::githubRateLimit, Operation::githubListRepositories}),
            bindingRow(2, project(1), environment(2), connection(2), {Operation::vercelEnvCreate}),
            // Its connection was removed: no card, its operations still count.
            bindingRow(3, project(1), environment(3), uuid(3, 99),
                       {Operation::cloudflareVerifyToken}),
            bindingRow(4, project(1), environment(3), connection(3), {Operation::githubRateLimit})};
    }

    // Reads the document as it is at the time of the call, so a test must finish its edits first
    // and call again after further ones.
    ProjectDashboardProjection dashboard(
        std::vector<ReceiptInvocation> invocations = {},
        std::int64_t limit = ProjectDashboardProjection::defaultRecentReceiptLimit) const {
        auto projection =
            ProjectDashboardProjection::make(project(1), document, invocations, now, limit);
        // A non-fatal check, because GoogleTest's ASSERT macros need a function returning void.
        // The default projection on the next line gives the caller a value even when the check
        // fails.
        EXPECT_TRUE(projection.has_value());
        return projection.value_or(ProjectDashboardProjection{});
    }
};

// Keeps order and duplicates, so comparing the result tests sorting and merging along with the
// names.
std::vector<std::string> wireNames(const std::vector<Operation>& operations) {
    std::vector<std::string> names;
    for (Operation operation : operations) {
        names.push_back(operation.rawValue());
    }
    return names;
}

// Folds each tile into one string such as "Bindings=3", so a single comparison covers which tiles
// appear, their order, singular or plural wording and the number. The detail text is left out and
// is checked separately.
std::vector<std::string> labels(const std::vector<DashboardMetric>& metrics) {
    std::vector<std::string> result;
    for (const DashboardMetric& metric : metrics) {
        result.push_back(metric.label + "=" + std::to_string(metric.value));
    }
    return result;
}

TEST(ReceiptLines, EventAndPendingForms) {
    const AuditEvent recorded = event(1, t0, project(1), std::nullopt);
    const ReceiptLine line(recorded);
    // Comparing whole lines covers every field taking part in equality at once, where the pending
    // form below is checked field by field.
    EXPECT_EQ(line, ReceiptLine(recorded.id, t0, "github.list_repositories",
                                AuditDecision::executed, "Listed 3 repositories."));

    const ReceiptInvocation open =
        invocation(2, project(1), std::nullopt, {AuditDecision::pending, AuditDecision::approved});
    const ReceiptLine pending = ReceiptLine::pending(open);
    EXPECT_EQ(pending.id, open.correlationID);
    // A waiting line has no time, unlike one made from an audit event. Code that sorts or prints
    // lines has to allow for the empty value.
    EXPECT_FALSE(pending.at.has_value());
    EXPECT_EQ(pending.operation, "github.rate_limit");
    // Pending whatever the invocation's last open decision was.
    EXPECT_EQ(pending.decision, AuditDecision::pending);
    EXPECT_EQ(pending.result, "Waiting for your decision in the approval prompt.");
}

TEST(DashboardCards, ConnectionStatusAndRuntimeKinds) {
    BoundConnectionCard card;
    card.provider = Provider::github;
    EXPECT_EQ(card.providerTitle(), "GitHub");
    const std::vector<std::pair<ConnectionState, std::string>> states = {
        {ConnectionState::unverified, "Not verified yet"},
        {ConnectionState::verified, "Verified"},
        {ConnectionState::failed, "Verification failed"}};
    for (const auto& [state, label] : states) {
        card.state = state;
        EXPECT_EQ(card.statusLabel(), label);
    }
    using Kind = RuntimeAuthorizationCard::Kind;
    EXPECT_EQ(RuntimeAuthorizationCard::kindFromRawValue("localRun"), Kind::localRun);
    EXPECT_EQ(RuntimeAuthorizationCard::kindFromRawValue("workerSource"), Kind::workerSource);
    // Parsing is exact: the empty string, a different case and a trailing space each give no kind
    // instead of a nearest match.
    for (const char* text : {"", "localrun", "LocalRun", "workerSource "}) {
        EXPECT_FALSE(RuntimeAuthorizationCard::kindFromRawValue(text).has_value()) << text;
    }
    EXPECT_EQ(RuntimeAuthorizationCard::rawValue(Kind::workerSource), "workerSource");
}

TEST(DashboardCards, EnvironmentCardTextsTilesAndUse) {
    // The empty braces leave the card's lists empty and the last argument is a receipt count of
    // zero, so each test below starts from a card with nothing bound or recorded.
    const auto card = [](EnvironmentKind kind, std::optional<std::string> root,
                         EnvironmentSensitivity sensitivity, bool isProduction) {
        return EnvironmentDashboardCard(environment(1), project(1), "Staging", kind,
                                        std::move(root), sensitivity, isProduction, {}, {}, {}, {},
                                        {}, {}, {}, 0);
    };
    // A root passed for a cloud environment is dropped by the card, so a leftover path in the
    // metadata cannot show up there.
    EXPECT_FALSE(card(EnvironmentKind::cloud, "/srv", EnvironmentSensitivity::staging, false)
                     .localRoot.has_value());
    // An empty root on a local environment is kept as an empty string and not turned into an
    // absent one.
    EXPECT_EQ(card(EnvironmentKind::local, "", EnvironmentSensitivity::staging, false).localRoot,
              std::optional<std::string>(""));

    // Staging sensitivity together with the production flag: the flag wins in both the label and
    // the detail, so callers cannot rely on the sensitivity alone.
    const EnvironmentDashboardCard production =
        card(EnvironmentKind::cloud, std::nullopt, EnvironmentSensitivity::staging, true);
    EXPECT_EQ(production.sensitivityLabel(), "Production");
    EXPECT_EQ(production.sensitivityDetail(),
              "Production. Runtime delivery carries a separate warning here, and an auto-allow "
              "grant never covers this environment unless you include it explicitly.");
    const EnvironmentDashboardCard staging =
        card(EnvironmentKind::local, "/srv/app", EnvironmentSensitivity::staging, false);
    EXPECT_EQ(staging.sensitivityLabel(), "Staging");
    EXPECT_EQ(staging.sensitivityDetail(),
              "Staging. Not production: no separate production warning, and no production "
              "inclusion is required on a grant that covers this environment.");
    EXPECT_EQ(staging.kindLabel(), "Local");
    EXPECT_EQ(staging.kindDetail(),
              EnvironmentKindCopy::detail(EnvironmentKind::local, std::string("/srv/app"), 0));

    // Nothing bound or recorded: no tiles, unused.
    EXPECT_TRUE(staging.metrics().empty());
    EXPECT_TRUE(staging.isUnused());

    // Two connections of one provider list it once; tiles in their fixed order.
    EnvironmentDashboardCard busy = staging;
    BoundConnectionCard github;
    github.provider = Provider::github;
    BoundConnectionCard anthropic;
    anthropic.provider = Provider::anthropic;
    // GitHub appears twice so that the provider list and the bindings tile part ways: two distinct
    // providers, but three bindings.
    busy.connections = {github, anthropic, github};
    busy.allowedOperations = {Operation::githubRateLimit};
    busy.receiptCount = 5;
    ProvisionedResource resource;
    // A revoked resource gives the card a row without giving it a tile, which is why "Provisioned"
    // is missing from the tiles expected below.
    resource.revokedAt = t0;
    busy.provisionedResources = {ProvisionedResourceRow(resource, std::nullopt)};
    EXPECT_EQ(busy.providers(), (std::vector<Provider>{Provider::anthropic, Provider::github}));
    // The operation tile is singular for a count of one, while the others are plural. The recent
    // receipts list is empty here, so the 5 comes from the receipt count.
    EXPECT_EQ(labels(busy.metrics()),
              (std::vector<std::string>{"Bindings=3", "Operation=1", "Receipts=5"}));
    EXPECT_EQ(busy.metrics()[2].detail, "Locally recorded decisions naming this environment");

    // Only revoked resources: no "Provisioned" tile, yet not unused; receipts cut to none by
    // the caller's limit still count.
    EnvironmentDashboardCard revokedOnly = staging;
    revokedOnly.provisionedResources = busy.provisionedResources;
    EXPECT_TRUE(revokedOnly.metrics().empty());
    EXPECT_FALSE(revokedOnly.isUnused());
    // Only the count is set, with no receipt lines. Deciding use by the lines would call this
    // environment unused.
    EnvironmentDashboardCard counted = staging;
    counted.receiptCount = 5;
    EXPECT_EQ(labels(counted.metrics()), (std::vector<std::string>{"Receipts=5"}));
    EXPECT_FALSE(counted.isUnused());
}

TEST(ProjectDashboard, AbsentForUnknownProject) {
    Fixture f;
    // An unknown project gives an empty optional and not an empty dashboard, so a caller can tell
    // a removed project from one without content.
    EXPECT_FALSE(ProjectDashboardProjection::make(uuid(1, 77), f.document, {}, now).has_value());
}

TEST(ProjectDashboard, EnvironmentCardsConnectionsAndOperations) {
    Fixture f;
    const ProjectDashboardProjection projection = f.dashboard();
    EXPECT_EQ(projection.name, "Website");
    EXPECT_EQ(projection.folder, std::optional<std::string>("~/code/website"));
    // Fatal on purpose of order: the references below index into the vector, which must hold two
    // cards first. Preview belongs to the other project and is not among them.
    ASSERT_EQ(projection.environments.size(), 2u);
    const EnvironmentDashboardCard& production = projection.environments[0];
    const EnvironmentDashboardCard& staging = projection.environments[1];
    EXPECT_EQ(production.name, "production");
    EXPECT_EQ(staging.name, "Staging");
    // Named "production": treated as production whatever its sensitivity says.
    EXPECT_TRUE(production.isProduction);
    EXPECT_EQ(production.sensitivityLabel(), "Production");
    EXPECT_EQ(staging.localRoot, std::optional<std::string>("/srv/app"));

    ASSERT_EQ(staging.connections.size(), 2u);
    EXPECT_EQ(staging.connections[0].label, "acme team");
    EXPECT_EQ(staging.connections[1].label, "octo-org");
    // The card's id is that of the binding, not of the connection, so one connection bound twice
    // would still give two distinct cards.
    EXPECT_EQ(staging.connections[1].id, binding(1));
    EXPECT_EQ(wireNames(staging.connections[1].allowedOperations),
              (std::vector<std::string>{"github.list_repositories", "github.rate_limit"}));
    // The environment's list is the union over its bindings, sorted by wire name: two operations
    // from binding 1 and one from binding 2.
    EXPECT_EQ(wireNames(staging.allowedOperations),
              (std::vector<std::string>{"github.list_repositories", "github.rate_limit",
                                        "vercel.env.create"}));
    // The binding whose connection is gone gives no card but keeps its operation.
    ASSERT_EQ(production.connections.size(), 1u);
    EXPECT_EQ(wireNames(production.allowedOperations),
              (std::vector<std::string>{"cloudflare.verify_token", "github.rate_limit"}));

    // Providers are gathered over all environments and come only from bindings that have a card,
    // so Cloudflare is absent although one of its operations is allowed.
    EXPECT_EQ(projection.providers(),
              (std::vector<Provider>{Provider::github, Provider::netlify, Provider::vercel}));
    // Three bindings and not four, since the one without a connection has no card: two on Staging
    // and one on production. Tiles for receipts, waiting lines and grants stay away while their
    // counts are zero.
    EXPECT_EQ(labels(projection.metrics()),
              (std::vector<std::string>{"Environments=2", "Bindings=3", "Production=1"}));
}

TEST(ProjectDashboard, EnvironmentsDifferingInCaseOrderByIdentifier) {
    Fixture f;
    // Names equal but for case tie in the sort, so the id must break the tie. The rows are stored
    // with 9 before 5, which means document order would give the wrong result.
    f.document.environments = {environmentRow(9, project(1), "staging"),
                               environmentRow(5, project(1), "Staging")};
    const ProjectDashboardProjection projection = f.dashboard();
    ASSERT_EQ(projection.environments.size(), 2u);
    EXPECT_EQ(projection.environments[0].id, environment(5));
    EXPECT_EQ(projection.environments[1].id, environment(9));
}

TEST(ProjectDashboard, RuntimeCardsLocalRunsFirstThenWorkerSources) {
    Fixture f;
    // Stored with OPENAI_API_KEY first, while the card sorts local runs by name. Item 50 has no
    // vault row, so its card speaks of "a protected item" and not of a label.
    f.document.runtimeInjectionAuthorizations = {
        {uuid(9, 1), item(1), project(1), environment(2), "OPENAI_API_KEY", t0},
        {uuid(9, 2), uuid(4, 50), project(1), environment(2), "DATABASE_URL", t0}};
    f.document.runtimeSourceAuthorizations = {
        // Through the Vercel binding of Staging.
        {uuid(9, 0), item(1), binding(2), project(1), environment(2)},
        // Names production, but its binding lies in Staging: listed on both cards.
        {uuid(9, 3), uuid(4, 51), binding(1), project(1), environment(3)},
        // Through the binding whose connection is gone, and through Netlify.
        {uuid(9, 4), item(1), binding(3), project(1), environment(3)},
        {uuid(9, 5), item(1), binding(4), project(1), environment(3)}};
    const ProjectDashboardProjection projection = f.dashboard();
    const EnvironmentDashboardCard& staging = projection.environments[1];
    std::vector<std::string> titles;
    for (const RuntimeAuthorizationCard& card : staging.runtimeAuthorizations) {
        titles.push_back(card.title);
    }
    // Local runs come first even though the source with id number 0 is lower than both. The last
    // title is the fallback for item 51, whose binding lies in Staging although the row itself
    // names production.
    EXPECT_EQ(titles, (std::vector<std::string>{"DATABASE_URL", "OPENAI_API_KEY", "GitHub token",
                                                "Unknown source item"}));
    EXPECT_EQ(staging.runtimeAuthorizations[0].kind, RuntimeAuthorizationCard::Kind::localRun);
    EXPECT_EQ(staging.runtimeAuthorizations[0].detail,
              "quorvane --run may deliver a protected item into a child process under this "
              "name.");
    EXPECT_EQ(staging.runtimeAuthorizations[1].detail,
              "quorvane --run may deliver GitHub token into a child process under this name.");
    EXPECT_EQ(staging.runtimeAuthorizations[2].kind, RuntimeAuthorizationCard::Kind::workerSource);
    EXPECT_EQ(staging.runtimeAuthorizations[2].detail,
              "Approved as a source value for one environment variable deployment in this "
              "environment.");
    // The wording follows the provider behind the binding: binding 1 is GitHub, hence an Actions
    // secret, while binding 2 above is Vercel, hence an environment variable.
    EXPECT_EQ(staging.runtimeAuthorizations[3].detail,
              "Approved as a source value for one Actions secret deployment in this "
              "environment.");

    const EnvironmentDashboardCard& production = projection.environments[0];
    ASSERT_EQ(production.runtimeAuthorizations.size(), 3u);
    // This card's title is the unknown-item fallback, yet it comes before two cards titled "GitHub
    // token", so worker sources are not sorted by title as local runs are.
    EXPECT_EQ(production.runtimeAuthorizations[0].id, uuid(9, 3));
    const std::string generic =
        "Approved as a source value for one deployment into the provider's own secret store in "
        "this environment.";
    EXPECT_EQ(production.runtimeAuthorizations[1].detail, generic);
    EXPECT_EQ(production.runtimeAuthorizations[2].detail, generic);

    // A binding counts every source naming it, whatever the environment.
    EXPECT_EQ(staging.connections[1].runtimeSourceCount, 1);
    EXPECT_EQ(staging.connections[0].runtimeSourceCount, 1);
    // Sums the cards, not the stored rows: four on Staging plus three on production make 7,
    // although there are only six authorizations, because the one with number 3 is shown on both.
    EXPECT_EQ(labels(projection.metrics())[3], "Runtime=7");
}

TEST(ProjectDashboard, ReceiptsLimitsAndPending) {
    Fixture f;
    for (std::uint8_t n = 1; n <= 6; ++n) {
        f.document.audit.push_back(
            event(n, t0 + std::chrono::seconds(n), project(1), environment(2)));
    }
    // The project alone, another project's environment, and one without any scope.
    f.document.audit.push_back(event(7, t0 + 100s, project(1), std::nullopt));
    f.document.audit.push_back(event(8, t0 + 200s, project(2), environment(4)));
    f.document.audit.push_back(event(9, t0 + 300s, std::nullopt, std::nullopt));
    // These rows name an environment of the project but no project, and are older than all the
    // others. They belong to the project through the environment alone.
    for (std::uint8_t n = 10; n <= 12; ++n) {
        f.document.audit.push_back(
            event(n, t0 - std::chrono::seconds(n), std::nullopt, environment(3)));
    }
    // Number 3 is closed by its executed step and number 4 lies in the other project, leaving 1, 2
    // and 5. An approved invocation still counts as waiting because it has no outcome yet.
    const std::vector<ReceiptInvocation> invocations = {
        invocation(1, project(1), std::nullopt), invocation(2, std::nullopt, environment(2)),
        invocation(3, project(1), environment(2),
                   {AuditDecision::pending, AuditDecision::approved, AuditDecision::executed}),
        invocation(4, project(2), environment(4)),
        invocation(5, project(1), environment(2), {AuditDecision::approved})};

    const ProjectDashboardProjection projection = f.dashboard(invocations);
    const EnvironmentDashboardCard& staging = projection.environments[1];
    // The count covers all six events, while the list below stops at the default limit of four and
    // shows numbers 6 down to 3.
    EXPECT_EQ(staging.receiptCount, 6);
    ASSERT_EQ(staging.recentReceipts.size(), 4u);
    EXPECT_EQ(staging.recentReceipts[0].id, uuid(6, 6));
    EXPECT_EQ(staging.recentReceipts[3].id, uuid(6, 3));
    ASSERT_EQ(staging.pendingApprovals.size(), 2u);
    EXPECT_EQ(staging.pendingApprovals[0].id, uuid(7, 2));
    EXPECT_EQ(staging.pendingApprovals[1].id, uuid(7, 5));

    // Up to twice the limit, newest first; the project-only event is among them.
    ASSERT_EQ(projection.recentReceipts.size(), 8u);
    // Ten events qualify for the project, numbers 1 to 7 and 10 to 12, and twice the limit of four
    // keeps eight. The project-only event leads because its time, t0 + 100s, is the latest of
    // them.
    EXPECT_EQ(projection.recentReceipts[0].id, uuid(6, 7));
    EXPECT_EQ(projection.recentReceipts[1].id, uuid(6, 6));
    std::vector<UUID> pending;
    for (const ReceiptLine& line : projection.pendingApprovals) {
        pending.push_back(line.id);
    }
    EXPECT_EQ(pending, (std::vector<UUID>{uuid(7, 1), uuid(7, 2), uuid(7, 5)}));
    // The receipts tile counts events naming an environment of the project only.
    EXPECT_EQ(labels(projection.metrics()),
              (std::vector<std::string>{"Environments=2", "Bindings=3", "Production=1",
                                        "Receipts=9", "Pending=3"}));
    EXPECT_EQ(projection.metrics()[4].detail, "Invocations waiting on your decision");

    // Zero and a negative limit both mean no lines, so the doubled limit must not turn into a
    // large or invalid length. The counts are taken before the cut and stay the same.
    for (const std::int64_t limit : {0, -3}) {
        const ProjectDashboardProjection none = f.dashboard(invocations, limit);
        EXPECT_TRUE(none.recentReceipts.empty());
        EXPECT_TRUE(none.environments[1].recentReceipts.empty());
        EXPECT_EQ(none.environments[1].receiptCount, 6);
        EXPECT_EQ(labels(none.metrics())[3], "Receipts=9");
    }
}

// Two local runs, each its pending step and its outcome, and two executes, each its outcome
// alone, are four requests on the project's figures, its environment's card and the projects
// page; a run still waiting is the waiting line's, not a receipt yet.
TEST(ProjectDashboard, RunsAndExecutesCountAsOneRequestEach) {
    Fixture f;
    std::uint8_t n = 0;
    // Overwrites the builder's operation and decision so one helper can add both the step a run
    // begins with and its outcome. The captures are by reference, so each call changes the fixture
    // that later projections read.
    const auto add = [&](std::string operation, AuditDecision decision) {
        AuditEvent row = event(++n, t0 + std::chrono::seconds(n), project(1), environment(2));
        row.operation = std::move(operation);
        row.decision = decision;
        f.document.audit.push_back(row);
    };
    // Adds six audit rows that must count as four requests: each pending step of a run is absorbed
    // by the delivery that follows it, and each execute stands by itself.
    for (int twice = 0; twice < 2; ++twice) {
        add("runtime.env.deliver", AuditDecision::pending);
        add("runtime.env.deliver", AuditDecision::runtimeDelivered);
        add("github.list_repositories", AuditDecision::executed);
    }
    // Collects the same figure from three places: the environment's card, the project summary on
    // the landing page, and the sum over that summary's environments. Equal numbers show that they
    // fold steps and outcomes alike.
    const auto receiptsOf = [&](const std::vector<ReceiptInvocation>& invocations) {
        const ProjectDashboardProjection dashboard = f.dashboard(invocations);
        const ProjectsLandingProjection landing(f.document, invocations);
        const auto summary = landing.project(project(1));
        EXPECT_TRUE(summary.has_value());
        std::int64_t environmentCount = 0;
        for (const EnvironmentSummary& shown : summary->environments) {
            environmentCount += shown.receiptCount;
        }
        return std::vector<std::int64_t>{dashboard.environments[1].receiptCount,
                                          summary->receiptCount, environmentCount};
    };
    EXPECT_EQ(receiptsOf({}), (std::vector<std::int64_t>{4, 4, 4}));
    EXPECT_EQ(labels(f.dashboard({}).metrics())[3], "Receipts=4");
    // The card's recent lines are the four outcomes, none the step a run began with.
    std::vector<AuditDecision> recent;
    const ProjectDashboardProjection done = f.dashboard({});
    for (const ReceiptLine& line : done.environments[1].recentReceipts) {
        recent.push_back(line.decision);
    }
    // Newest first, with the pending steps left out. Had they stayed in, the limit of four would
    // have pushed out the oldest outcome.
    EXPECT_EQ(recent, (std::vector<AuditDecision>{
                          AuditDecision::executed, AuditDecision::runtimeDelivered,
                          AuditDecision::executed, AuditDecision::runtimeDelivered}));

    // A third run asks the owner: its step waits in the receipt log, and shows as waiting.
    add("runtime.env.deliver", AuditDecision::pending);
    // The random correlation id matches no id in the audit, so the projection cannot depend on it
    // to recognise the third run's step as the one still waiting.
    const std::vector<ReceiptInvocation> waiting = {
        {UUID::random(), project(1), environment(2), "runtime.env.deliver",
         {AuditDecision::pending}}};
    EXPECT_EQ(receiptsOf(waiting), (std::vector<std::int64_t>{4, 4, 4}));
    EXPECT_EQ(f.dashboard(waiting).environments[1].pendingApprovals.size(), 1u);
    // Ended without a word (its process gone, the log closed it), it is a request that never
    // finished, and says so.
    EXPECT_EQ(receiptsOf({}), (std::vector<std::int64_t>{5, 5, 5}));
    EXPECT_EQ(f.dashboard({}).environments[1].recentReceipts.front().statusTitle(),
              ReceiptLine::neverFinishedTitle);
}

TEST(ProjectDashboard, GrantsReachingProjectAndCards) {
    Fixture f;
    Grant revoked = grant(4, GrantScope::projects({project(1)}), {environment(2)});
    revoked.revokedAt = t0 + 60s;
    Grant unsigned_ = grant(5, GrantScope::projects({project(1)}), {environment(2)});
    // Removing the code, shortening the digest, revoking and expiring are each tried on a grant
    // that is otherwise good for Staging, so each reason on its own must keep it out.
    unsigned_.mac.reset();
    Grant malformed = grant(6, GrantScope::projects({project(1)}), {environment(2)});
    malformed.digest = "short";
    f.document.grants = {
        // A client grant over Staging reaches the project and that card.
        grant(1, GrantScope::client(uuid(11, 1)), {environment(2)}, t0 + 7200s),
        // Scoped to the project but over another project's environment: project only.
        grant(2, GrantScope::projects({project(1)}), {environment(4)}, t0 + 5400s),
        // Neither.
        grant(3, GrantScope::client(uuid(11, 1)), {environment(4)}), revoked, unsigned_, malformed,
        grant(7, GrantScope::client(uuid(11, 2)), {environment(2), environment(3)}, now - 1s)};

    const ProjectDashboardProjection projection = f.dashboard();
    std::vector<UUID> reaching;
    for (const GrantSummary& summary : projection.activeGrants) {
        reaching.push_back(summary.id);
    }
    // Sorted by soonest expiry: grant 2 ends at t0 + 5400s and grant 1 at t0 + 7200s, the opposite
    // of their stored order.
    EXPECT_EQ(reaching, (std::vector<UUID>{uuid(8, 2), uuid(8, 1)}));
    ASSERT_EQ(projection.environments[1].activeGrants.size(), 1u);
    EXPECT_EQ(projection.environments[1].activeGrants[0].id, uuid(8, 1));
    // Grant 7 is the only one covering production, and it expired a second before now.
    EXPECT_TRUE(projection.environments[0].activeGrants.empty());
    EXPECT_EQ(labels(projection.metrics()).back(), "Active grants=2");

    // The caller's verdict decides which codes count.
    const auto refused = ProjectDashboardProjection::make(
        project(1), f.document, {}, now, 4, [](const Grant& candidate) {
            // The predicate still asks for a code and then turns down grant 1 as well. The limit
            // of 4 is written out only because the predicate is the argument after it.
            return grantCarriesCode(candidate) && candidate.id != uuid(8, 1);
        });
    ASSERT_TRUE(refused.has_value());
    ASSERT_EQ(refused->activeGrants.size(), 1u);
    EXPECT_EQ(refused->activeGrants[0].id, uuid(8, 2));
    // Grant 1 was the only grant on the Staging card, so a refusal has to reach the environment
    // cards as well as the project's own list.
    EXPECT_TRUE(refused->environments[1].activeGrants.empty());
}

TEST(ProjectDashboard, ProvisionedResourcesOfThisProjectNewestFirst) {
    Fixture f;
    const auto resource = [](std::uint8_t n, const UUID& projectID, Date createdAt,
                             const UUID& holder) {
        ProvisionedResource row;
        row.id = uuid(10, n);
        row.projectID = projectID;
        row.environmentID = environment(2);
        row.vaultItemID = holder;
        row.createdAt = createdAt;
        return row;
    };
    // The third row names Staging but belongs to project 2, and must be left out although its
    // environment matches and it is the newest. The second is held by an item without a vault row.
    f.document.provisionedResources = {resource(1, project(1), t0, item(1)),
                                       resource(2, project(1), t0 + 10s, uuid(4, 60)),
                                       resource(3, project(2), t0 + 20s, item(1))};
    const ProjectDashboardProjection projection = f.dashboard();
    const auto& rows = projection.environments[1].provisionedResources;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, uuid(10, 2));
    // The row carries the holder's label when the vault item is found and an empty optional when
    // it is not; a missing holder does not drop the resource.
    EXPECT_EQ(rows[0], ProvisionedResourceRow(f.document.provisionedResources[1], std::nullopt));
    EXPECT_EQ(rows[1], ProvisionedResourceRow(f.document.provisionedResources[0],
                                              std::string("GitHub token")));
    EXPECT_EQ(labels(projection.environments[1].metrics()).back(), "Provisioned=2");
}

TEST(ProjectDashboard, ProjectWithoutEnvironments) {
    Fixture f;
    f.document.projects.push_back({uuid(1, 3), "Empty", std::nullopt, t0});
    // One row of each kind belongs to the new project by its own id, and one belongs to Staging.
    // With no environments to match, only the project id may bring anything in.
    f.document.audit = {event(1, t0, uuid(1, 3), std::nullopt),
                        event(2, t0, std::nullopt, environment(2))};
    f.document.grants = {grant(1, GrantScope::projects({uuid(1, 3)}), {environment(4)}),
                         grant(2, GrantScope::client(uuid(11, 1)), {environment(2)})};
    const auto projection = ProjectDashboardProjection::make(
        uuid(1, 3), f.document,
        {invocation(1, uuid(1, 3), std::nullopt), invocation(2, std::nullopt, environment(2))},
        now);
    ASSERT_TRUE(projection.has_value());
    EXPECT_TRUE(projection->environments.empty());
    ASSERT_EQ(projection->recentReceipts.size(), 1u);
    EXPECT_EQ(projection->recentReceipts[0].id, uuid(6, 1));
    ASSERT_EQ(projection->pendingApprovals.size(), 1u);
    ASSERT_EQ(projection->activeGrants.size(), 1u);
    EXPECT_EQ(projection->activeGrants[0].id, uuid(8, 1));
    // One receipt is listed but has no tile, because the tile counts only events that name an
    // environment of the project. Zero environments and bindings give no tiles either.
    EXPECT_EQ(labels(projection->metrics()),
              (std::vector<std::string>{"Pending=1", "Active grant=1"}));
    EXPECT_TRUE(projection->providers().empty());
}

// An empty document is valid input and gives empty lists, with each of the three counts at zero.
TEST(Activity, EmptyDocument) {
    const ActivityProjection projection(QuorvaneMetadata{}, {}, now);
    EXPECT_TRUE(projection.receipts.empty());
    EXPECT_TRUE(projection.pendingApprovals.empty());
    EXPECT_TRUE(projection.activeGrants.empty());
    EXPECT_TRUE(projection.endedGrants.empty());
    EXPECT_TRUE(projection.openProvisioningRequests.empty());
    EXPECT_EQ(projection.pendingCount() + projection.activeGrantCount() +
                  projection.openProvisioningCount(),
              0u);
}

TEST(Activity, ReceiptsNewestFirstAndPendingKeptInOrder) {
    QuorvaneMetadata document;
    document.audit = {
        event(1, t0, std::nullopt, std::nullopt), event(2, t0 + 5s, std::nullopt, std::nullopt),
        event(3, t0, std::nullopt, std::nullopt), event(4, t0 + 9s, std::nullopt, std::nullopt)};
    // The second and third invocations are closed by a denied and an executed step. In the third
    // the executed step comes before a later pending one, so a terminal decision closes an
    // invocation wherever it stands in the history.
    const ActivityProjection projection(
        document,
        {invocation(3, std::nullopt, std::nullopt, {AuditDecision::approved}),
         invocation(1, std::nullopt, std::nullopt, {AuditDecision::pending, AuditDecision::denied}),
         invocation(2, std::nullopt, std::nullopt,
                    {AuditDecision::executed, AuditDecision::pending}),
         invocation(4, std::nullopt, std::nullopt,
                    {AuditDecision::pending, AuditDecision::approved})},
        now);
    std::vector<UUID> receipts;
    for (const ReceiptLine& line : projection.receipts) {
        receipts.push_back(line.id);
        EXPECT_TRUE(line.at.has_value());
    }
    // Equal times keep their document order.
    EXPECT_EQ(receipts, (std::vector<UUID>{uuid(6, 4), uuid(6, 2), uuid(6, 1), uuid(6, 3)}));
    ASSERT_EQ(projection.pendingCount(), 2u);
    EXPECT_EQ(projection.pendingApprovals[0].id, uuid(7, 3));
    EXPECT_EQ(projection.pendingApprovals[1].id, uuid(7, 4));
    EXPECT_EQ(projection.pendingApprovals[0].decision, AuditDecision::pending);
    EXPECT_EQ(projection.pendingApprovals[0].result,
              "Waiting for your decision in the approval prompt.");
}

// What waits on the owner is counted from the lines the Activity sheet shows: an
// invocation the receipt log still lists but that has a terminal decision is not waiting.
TEST(Activity, TheWaitingCountIsTheSheetsOwnList) {
    const std::vector<ReceiptInvocation> invocations = {
        invocation(1, std::nullopt, std::nullopt, {AuditDecision::pending, AuditDecision::executed}),
        invocation(2, std::nullopt, std::nullopt, {AuditDecision::pending, AuditDecision::denied}),
        invocation(3, std::nullopt, std::nullopt, {AuditDecision::pending})};
    const ActivityProjection projection(QuorvaneMetadata{}, invocations, now);
    // Works from the invocations alone, without the document or the time, and must return the same
    // lines in the same order as the projection, so a count shown elsewhere cannot drift from the
    // list.
    const std::vector<ReceiptLine> waiting = waitingLines(invocations);
    EXPECT_EQ(waiting, projection.pendingApprovals);
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].id, uuid(7, 3));
    EXPECT_TRUE(waitingLines({invocations[0], invocations[1]}).empty());
}

TEST(Activity, GrantsSplitIntoActiveAndEnded) {
    QuorvaneMetadata document;
    Grant revoked = grant(3, GrantScope::client(uuid(11, 1)), {environment(2)}, t0 + 9000s);
    revoked.revokedAt = t0 + 60s;
    Grant unsigned_ = grant(4, GrantScope::client(uuid(11, 1)), {environment(2)}, t0 + 9500s);
    unsigned_.mac.reset();
    Grant unarmed = grant(5, GrantScope::client(uuid(11, 1)), {environment(2)}, t0 + 9200s);
    // Naming a deciding device is the only change to an otherwise usable grant, and it is enough
    // to move this one to the ended list.
    unarmed.decidingDeviceID = "phone-1";
    Grant refused = grant(7, GrantScope::client(uuid(11, 1)), {environment(2)}, t0 + 9300s);
    document.grants = {
        grant(1, GrantScope::client(uuid(11, 1)), {environment(2)}, t0 + 7200s),
        grant(2, GrantScope::client(uuid(11, 1)), {environment(2)}, t0 + 5400s), revoked, unsigned_,
        unarmed, grant(6, GrantScope::client(uuid(11, 1)), {environment(2)}, now - 1s), refused,
        // Expires with grant 2: the document order decides.
        grant(8, GrantScope::client(uuid(11, 1)), {environment(2)}, t0 + 5400s)};
    // The predicate refuses grant 7 by id, while grant 4 has no code to begin with. Both have time
    // left, so expiry alone does not decide which list a grant goes to.
    const ActivityProjection projection(document, {}, now, [](const Grant& candidate) {
        return grantCarriesCode(candidate) && candidate.id != uuid(8, 7);
    });
    const auto ids = [](const std::vector<GrantSummary>& summaries) {
        std::vector<UUID> result;
        for (const GrantSummary& summary : summaries) {
            result.push_back(summary.id);
        }
        return result;
    };
    // Soonest expiry first: grants 2 and 8 share t0 + 5400s and grant 1 follows at t0 + 7200s. The
    // tie needs a stable order for 2 to stay ahead of 8.
    EXPECT_EQ(ids(projection.activeGrants),
              (std::vector<UUID>{uuid(8, 2), uuid(8, 8), uuid(8, 1)}));
    EXPECT_EQ(projection.activeGrantCount(), 3u);
    // A grant the verdict refuses lists as ended, however unexpired.
    EXPECT_EQ(ids(projection.endedGrants),
              (std::vector<UUID>{uuid(8, 4), uuid(8, 7), uuid(8, 5), uuid(8, 3), uuid(8, 6)}));
}

}  // namespace project_dashboard_tests
}  // namespace quorvane
