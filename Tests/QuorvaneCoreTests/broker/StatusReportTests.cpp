/*
 * Pins what a status request reveals, first as a pure projection and then through the broker.
 * QuorvaneStatus::of turns a metadata document into rows and a message, toJSON writes them, and
 * fromJSON reads them back; most of these tests start from the one document built by fullDocument
 * and compare exact text. The broker tests then call status(bool) on a BrokerWorld and look at the
 * prompts, the audit events, the receipts and the stored document afterwards. Without bindings
 * requested, the broker returns a fixed concealed answer; with them, it loads the document, asks
 * the owner, and answers from what it loaded.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/broker/StatusReport.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "Support/MetadataDocumentBuilder.hpp"

namespace quorvane {
namespace status_report_tests {

using brokertest::BrokerWorld;
using brokertest::fixedID;
using brokertest::fixedTime;
using json = nlohmann::json;
using quorvane::testing::errorOf;
using quorvane::testing::MetadataDocumentBuilder;

// The guidance texts, spelled out as agents read them.
const std::string noBindingsPiece =
    "No bindings yet. Create a project and environment, save a provider credential in Vault, "
    "connect and Verify it in Services, then bind an operation. Initial providers are GitHub, "
    "OpenAI, and Cloudflare; request other providers on the website Account page. Only opaque "
    "IDs and labels are returned. Credentials are never returned.";
// Opens the message when the answer has at least one binding row; otherwise noBindingsPiece, which
// ends with these same sentences, takes its place.
const std::string opaquePiece =
    "Only opaque IDs and labels are returned. Credentials are never returned.";
// The leading space joins this to whichever opening piece comes before it, as in liveOf. It
// applies when the ledger has no rows whatever, not when none of them is live.
const std::string nothingDelivered =
    " Nothing has been delivered into a provider secret store yet.";
// Takes the counts as text. Live means delivered or verify-failed, so one row of each of the four
// statuses gives liveOf("2", "4").
std::string liveOf(const std::string& live, const std::string& all) {
    return " " + live + " of " + all +
           " recorded deployments are live. To deliver a credential, use quorvane_deliver: the "
           "owner approves it on this computer, the destination is checked before and after the "
           "write, and the delivery is recorded here with your name. Verifying what is deployed "
           "and rotating with overlap are done by the owner in the Quorvane app; there is no tool "
           "for them here. Credential values never leave this computer, and once delivered the "
           "environment keeps running with Quorvane quit.";
}
// The whole message of an answer given without approval; neither opening piece is added to it.
const std::string concealed =
    "Metadata is concealed until the human approves quorvane_status(include_bindings: true).";

// Text form of a fixture identifier, so expected JSON and fixture rows can be matched by the same
// small number.
std::string id(int n) {
    return fixedID(n).toString();
}

// The item number need not exist in the document; nothing here checks the link.
Connection connection(int n, Provider provider, std::string label, int item) {
    Connection row;
    row.id = fixedID(n);
    row.provider = provider;
    row.label = std::move(label);
    row.vaultItemID = fixedID(item);
    return row;
}

// The account is stored so that a later test can prove it never reaches the answer.
VaultItem item(int n, std::string label, std::string account) {
    VaultItem row;
    row.id = fixedID(n);
    row.label = std::move(label);
    row.keychainAccount = std::move(account);
    return row;
}

// Places the row in project 1 whatever the arguments. Environment and connection are bare numbers,
// which lets a caller point a binding at a row that isn't there.
Binding binding(int n, int environment, int connection, std::set<Operation> operations) {
    Binding row;
    row.id = fixedID(n);
    row.projectID = fixedID(1);
    row.environmentID = fixedID(environment);
    row.connectionID = fixedID(connection);
    row.allowedOperations = std::move(operations);
    return row;
}

// The list is positional: own id, item, binding, project (always 1), environment. Swapping two
// arguments would still compile, since they are all plain numbers.
RuntimeSourceAuthorization source(int n, int item, int binding, int environment) {
    return {fixedID(n), fixedID(item), fixedID(binding), fixedID(1), fixedID(environment)};
}

// Builds a ledger row whose binding, connection and rotation ids are n + 1, n + 2 and n + 3, so
// callers must space n by at least four to keep ids distinct. Principal, scope identifier,
// operation and resource id get recognizable texts that the answer must leave out.
DeployedCredential deployment(int n, SecretStore store, std::string name, std::string scopeLabel,
                              int item, DeployedCredentialStatus status) {
    DeployedCredential row;
    row.id = fixedID(n);
    row.projectID = fixedID(1);
    row.environmentID = fixedID(2);
    row.bindingID = fixedID(n + 1);
    row.connectionID = fixedID(n + 2);
    row.sourceVaultItemID = fixedID(item);
    row.fingerprint = "fedcba9876543210fedcba9876543210";
    row.provider = store.provider();
    row.principal = "octocat-principal";
    // No target by default; a caller that wants one sets it afterwards, and otherwise the answer
    // has no "target" key.
    row.destination = {store, std::move(name), std::nullopt, "scope-identifier-77",
                       std::move(scopeLabel)};
    row.operation = "ledger-operation-name";
    row.providerResourceID = "provider-resource-88";
    // Times are offsets in seconds from 2026-09-10T12:00:00Z, so -3600 appears in the answer as
    // 11:00:00Z.
    row.deliveredAt = fixedTime(-3600);
    row.status = status;
    // Set whatever the status, so that even a delivered row holds 11:30:00Z and the answer can be
    // shown to omit it.
    row.supersededAt = fixedTime(-1800);
    row.rotationID = fixedID(n + 3);
    return row;
}

// A setup with every kind of row and every dangling reference the answer forgives.
QuorvaneMetadata fullDocument() {
    // The operations are deliberately not in alphabetical order here; the answer lists them as
    // github.actions.secret.list, github.rate_limit, vercel.env.create.
    Binding repository =
        binding(5, 2, 3,
                {Operation::githubRateLimit, Operation::githubActionsSecretNameList,
                 Operation::vercelEnvCreate});
    // Only kind, repository and label are filled in, so the scope is written with exactly those
    // three keys.
    ProviderResourceScope scope;
    scope.kind = ProviderResourceScopeKind::githubRepository;
    scope.repository = "octo-org/site";
    scope.label = "octo-org/site";
    repository.resourceScope = scope;
    Binding worker = binding(15, 2, 13, {Operation::cloudflareWorkerSecretPut});
    // The answer carries the account, script name and destination class, but not the deployment
    // mode.
    worker.cloudflareWorkerDestination = CloudflareWorkerDestination{
        "0123456789abcdef0123456789abcdef", "api-worker",
        CloudflareDeploymentMode::immediateScriptUpdate, CloudflareDestinationClass::production};

    // Three oddities are built in. Environment 12 names project 99, which doesn't exist, yet is
    // still listed. Connection 13 appears twice, and the first label, edge-account, is the one
    // shown. Binding 25 names the absent connection 97 and is dropped from the answer.
    QuorvaneMetadata document =
        MetadataDocumentBuilder()
            .project(fixedID(1), "Website")
            .environment(fixedID(2), fixedID(1), "Production")
            .environment(fixedID(12), fixedID(99), "Orphan")
            .item(item(4, "GitHub token", "quorvane.item.github-account"))
            .item(item(14, "Worker signing secret", "quorvane.item.worker-account"))
            .connection(connection(3, Provider::github, "octo-org", 4))
            .connection(connection(13, Provider::cloudflare, "edge-account", 14))
            .connection(connection(13, Provider::cloudflare, "shadowed-duplicate", 14))
            .binding(repository)
            .binding(worker)
            .binding(binding(25, 2, 97, {Operation::githubRateLimit}))
            .build();

    // Only the first row shows up as a runtime source of binding 15. A source has to match the
    // binding's environment as well as its id, and its vault item must still exist to supply the
    // label.
    document.runtimeSourceAuthorizations = {
        source(30, 14, 15, 2),
        // Right binding, another environment.
        source(31, 4, 15, 12),
        // The item is gone.
        source(32, 98, 15, 2),
    };

    // Row 60 carries the optional fields that the answer can show, and its ids run from 60 to 63.
    DeployedCredential everything =
        deployment(60, SecretStore::vercelEnvironmentVariable, "DATABASE_URL", "site (Vercel)", 4,
                   DeployedCredentialStatus::verifyFailed);
    everything.destination.target = DeliveryTarget::production;
    everything.sourceField = CompositeCredentialField::token;
    everything.lastVerifiedAt = fixedTime(-60);
    // Thirty days of 86400 seconds after the base time, which the answer writes as
    // 2026-10-10T12:00:00Z.
    everything.expiresAt = fixedTime(30 * 86400);
    everything.requestedBy = DeliveryDoor::agent;
    everything.requestingClientID = fixedID(40);
    // Sets no requester, yet the answer says "owner" for it, the same text as the next row, which
    // names the owner explicitly.
    DeployedCredential bare = deployment(70, SecretStore::cloudflareWorkerSecret, "API_KEY",
                                         "api-worker", 14, DeployedCredentialStatus::delivered);
    DeployedCredential superseded =
        deployment(80, SecretStore::githubActionsSecret, "DEPLOY_TOKEN", "octo-org/site", 4,
                   DeployedCredentialStatus::superseded);
    superseded.requestedBy = DeliveryDoor::owner;
    DeployedCredential revoked = deployment(90, SecretStore::githubActionsSecret, "OLD_TOKEN",
                                            "octo-org/site", 4, DeployedCredentialStatus::revoked);
    // Appears nowhere in the answer, where 11:50:00Z would betray it; the status text alone tells
    // that the row was revoked.
    revoked.revokedAt = fixedTime(-600);
    // The answer keeps this order, so tests can address the rows by index: 0 is the full one and 1
    // the bare one.
    document.deployedCredentials = {everything, bare, superseded, revoked};
    return document;
}

// Spells out the expected text by hand instead of building it with the JSON library, so a changed
// key or value can't slip into both sides. Keys run alphabetically because nlohmann::json keeps
// objects sorted by default. Absent optionals have no key at all, while an empty runtimeSources
// list is still written.
std::string fullAnswerJSON() {
    // Shared start of the two GitHub ledger rows. It ends inside an open string, so the text that
    // follows must begin with the destination name.
    const std::string github = R"("deliveredAt":"2026-09-10T11:00:00Z","destinationName":")";
    // One piece below uses the raw string delimiter j because the label "site (Vercel)" is
    // followed by a quote, and that pair of characters would end an ordinary R"( literal early.
    return R"({"bindings":[)"
           R"({"connection":"octo-org","environmentID":")" +
           id(2) + R"(","id":")" + id(5) +
           R"(","operations":["github.actions.secret.list","github.rate_limit","vercel.env.create"],)"
           R"("projectID":")" +
           id(1) +
           R"(","provider":"github",)"
           R"("resourceScope":{"kind":"github.repository","label":"octo-org/site","repository":"octo-org/site"},)"
           R"("runtimeSources":[]},)"
           R"({"connection":"edge-account","environmentID":")" +
           id(2) + R"(","id":")" + id(15) +
           R"(","operations":["cloudflare.worker.secret.put"],"projectID":")" + id(1) +
           R"(","provider":"cloudflare","runtimeSources":[{"id":")" + id(14) +
           R"(","label":"Worker signing secret"}],)"
           R"("workerDestination":{"accountID":"0123456789abcdef0123456789abcdef","destinationClass":"production","scriptName":"api-worker"}}],)"
           R"("deployments":[)"
           R"({"deliveredAt":"2026-09-10T11:00:00Z","destinationName":"DATABASE_URL","environmentID":")" +
           id(2) +
           R"(","expiresAt":"2026-10-10T12:00:00Z","fingerprint":"fedcba9876543210fedcba9876543210",)"
           R"("lastVerifiedAt":"2026-09-10T11:59:00Z","projectID":")" +
           id(1) + R"(","provider":"vercel","requestedBy":"agent","requestingClientID":")" +
           id(40) +
           R"j(","scopeLabel":"site (Vercel)","sourceField":"token","sourceVaultItemID":")j" +
           id(4) +
           R"(","status":"verify-failed","store":"vercel.environment_variable","target":"production"},)"
           R"({"deliveredAt":"2026-09-10T11:00:00Z","destinationName":"API_KEY","environmentID":")" +
           id(2) + R"(","fingerprint":"fedcba9876543210fedcba9876543210","projectID":")" + id(1) +
           R"(","provider":"cloudflare","requestedBy":"owner","scopeLabel":"api-worker","sourceVaultItemID":")" +
           id(14) +
           R"(","status":"delivered","store":"cloudflare.worker_secret"},)"
           "{" +
           github + R"(DEPLOY_TOKEN","environmentID":")" + id(2) +
           R"(","fingerprint":"fedcba9876543210fedcba9876543210","projectID":")" + id(1) +
           R"(","provider":"github","requestedBy":"owner","scopeLabel":"octo-org/site","sourceVaultItemID":")" +
           id(4) +
           R"(","status":"superseded","store":"github.actions_secret"},)"
           "{" +
           github + R"(OLD_TOKEN","environmentID":")" + id(2) +
           R"(","fingerprint":"fedcba9876543210fedcba9876543210","projectID":")" + id(1) +
           R"(","provider":"github","requestedBy":"owner","scopeLabel":"octo-org/site","sourceVaultItemID":")" +
           id(4) +
           R"(","status":"revoked","store":"github.actions_secret"}],)"
           R"("environments":[{"id":")" +
           id(2) + R"(","name":"Production","projectID":")" + id(1) + R"("},{"id":")" + id(12) +
           R"(","name":"Orphan","projectID":")" + id(99) +
           R"("}],)"
           R"("message":")" +
           opaquePiece + liveOf("2", "4") +
           R"(",)"
           R"("projects":[{"id":")" +
           id(1) + R"(","name":"Website"}]})";
}

TEST(StatusReportTest, AnswerOfAFullSetupReadsByteForByte) {
    // dump() without an indent writes no whitespace, so the comparison covers key order, omitted
    // keys and the message in one go.
    EXPECT_EQ(QuorvaneStatus::of(fullDocument()).toJSON().dump(), fullAnswerJSON());
}

// Fills all the identifiers at once, more than one kind of scope would need, and gives each a
// different value so that two swapped keys would show.
TEST(StatusReportTest, ResourceScopeKeepsEachStoredIdentifierUnderItsOwnKey) {
    QuorvaneMetadata document = fullDocument();
    ProviderResourceScope scope;
    scope.kind = ProviderResourceScopeKind::cloudflareZone;
    scope.accountID = "account-1";
    scope.zoneID = "zone-2";
    scope.scriptName = "script-3";
    scope.projectID = "project-4";
    scope.repository = "owner/repo-5";
    scope.label = "example.com";
    // Replaces the scope of the first binding, which is also the first row of the answer.
    document.bindings[0].resourceScope = scope;
    EXPECT_EQ(QuorvaneStatus::of(document).bindings[0].resourceScope->toJSON().dump(),
              R"({"accountID":"account-1","kind":"cloudflare.zone","label":"example.com",)"
              R"("projectID":"project-4","repository":"owner/repo-5","scriptName":"script-3",)"
              R"("zoneID":"zone-2"})");
}

// Searches the whole serialized text instead of single keys, so a value that leaks under an
// unexpected key or inside the message is caught as well.
TEST(StatusReportTest, AnswerCarriesNoSecretAccountOrHiddenLedgerField) {
    const std::string text = QuorvaneStatus::of(fullDocument()).toJSON().dump();
    // Covers keychain accounts, connection ids, the shadowed label, a deployment's own, binding,
    // connection and rotation ids, ledger-only texts, superseded and revoked times, and the
    // references that were dropped. Vault item ids such as id(4) are not listed, because the
    // answer shows them as sourceVaultItemID.
    const std::vector<std::string> hidden = {"quorvane.item.github-account",
                                             "quorvane.item.worker-account",
                                             id(3),
                                             id(13),
                                             "shadowed-duplicate",
                                             id(97),
                                             id(60),
                                             id(61),
                                             id(62),
                                             id(63),
                                             "octocat-principal",
                                             "scope-identifier-77",
                                             "ledger-operation-name",
                                             "provider-resource-88",
                                             "2026-09-10T11:30:00Z",
                                             "2026-09-10T11:50:00Z",
                                             "immediateScriptUpdate",
                                             "deploymentMode",
                                             id(31),
                                             id(98)};
    for (const auto& value : hidden) {
        EXPECT_EQ(text.find(value), std::string::npos) << value;
    }
}

TEST(StatusReportTest, AnswerReadsBackToTheSameBytes) {
    const json written = QuorvaneStatus::of(fullDocument()).toJSON();
    // Compares bytes after a second write, so a field that fromJSON failed to read would be
    // missing from the left side.
    EXPECT_EQ(QuorvaneStatus::fromJSON(written).toJSON().dump(), written.dump());
}

// The message has two independent halves: the opening depends on whether there are binding rows,
// the rest on the ledger. The cases mix them, including ledger rows with no bindings left.
TEST(StatusReportTest, MessageNamesBindingsAndLiveDeploymentCounts) {
    using Status = DeployedCredentialStatus;
    struct Case {
        const char* name;
        bool withBinding;
        std::vector<Status> statuses;
        std::string message;
    };
    // For the four statuses, delivered and verifyFailed count as live while superseded and revoked
    // count only towards the total, hence 2 of 4. A ledger holding just a superseded row reads "0
    // of 1", not the text for an empty ledger.
    const std::vector<Case> cases = {
        {"empty setup", false, {}, noBindingsPiece + nothingDelivered},
        {"bindings, nothing delivered", true, {}, opaquePiece + nothingDelivered},
        {"every status",
         true,
         {Status::delivered, Status::verifyFailed, Status::superseded, Status::revoked},
         opaquePiece + liveOf("2", "4")},
        {"rows left after the bindings went",
         false,
         {Status::revoked, Status::delivered},
         noBindingsPiece + liveOf("1", "2")},
        {"one live row of one", true, {Status::delivered}, opaquePiece + liveOf("1", "1")},
        {"nothing live", true, {Status::superseded}, opaquePiece + liveOf("0", "1")},
    };
    for (const auto& c : cases) {
        QuorvaneMetadata document;
        // Present in each case, because a binding without its connection would be dropped and the
        // message would then speak of no bindings.
        document.connections = {connection(3, Provider::github, "octo-org", 4)};
        if (c.withBinding) {
            document.bindings = {binding(5, 2, 3, {Operation::githubRateLimit})};
        }
        // Raised by ten before each use, giving 110, 120 and so on, which leaves room for the
        // three ids that deployment() derives from n.
        int n = 100;
        for (auto status : c.statuses) {
            document.deployedCredentials.push_back(deployment(
                n += 10, SecretStore::githubActionsSecret, "TOKEN", "octo-org/site", 4, status));
        }
        const QuorvaneStatus answer = QuorvaneStatus::of(document);
        EXPECT_EQ(answer.message, c.message) << c.name;
        // Rows that aren't live are still listed; being live affects only the count in the
        // message.
        EXPECT_EQ(answer.deployments.size(), c.statuses.size()) << c.name;
    }
}

// The message follows the rows that are answered, not those stored: one binding is in the
// document, but its connection 97 is not, so the text is the one for a setup without bindings.
TEST(StatusReportTest, BindingWhoseOnlyConnectionIsGoneLeavesNoRowAndNoNote) {
    QuorvaneMetadata document = fullDocument();
    document.bindings = {binding(25, 2, 97, {Operation::githubRateLimit})};
    // Emptied so that the second half of the message falls back to the nothing-delivered text.
    document.deployedCredentials.clear();
    const QuorvaneStatus answer = QuorvaneStatus::of(document);
    EXPECT_TRUE(answer.bindings.empty());
    EXPECT_EQ(answer.message, noBindingsPiece + nothingDelivered);
}

TEST(StatusReportTest, ConcealedAnswerHasNoRowsAndItsSentence) {
    // The lists are written as empty arrays, not left out, so the concealed answer has the same
    // five keys as a full one.
    EXPECT_EQ(QuorvaneStatus::concealed().toJSON().dump(),
              R"({"bindings":[],"deployments":[],"environments":[],"message":")" + concealed +
                  R"(","projects":[]})");
}

TEST(StatusReportTest, ReadingTakesMissingOrNullOptionalsAsAbsent) {
    // Takes the bare row, which has none of the four optionals checked below. Two are then set to
    // null and two stay missing, so both forms of absence are read in one pass.
    json row = QuorvaneStatus::of(fullDocument()).toJSON()["deployments"][1];
    row["target"] = nullptr;
    row["lastVerifiedAt"] = nullptr;
    const DeploymentStatus read = DeploymentStatus::fromJSON(row);
    EXPECT_FALSE(read.target);
    EXPECT_FALSE(read.sourceField);
    EXPECT_FALSE(read.lastVerifiedAt);
    EXPECT_FALSE(read.requestingClientID);
    // Writing drops the nulls again, so the result equals the row that never had them.
    EXPECT_EQ(read.toJSON().dump(),
              QuorvaneStatus::of(fullDocument()).deployments[1].toJSON().dump());

    // The GitHub binding has a scope but no worker destination. Reading null for one optional
    // object must not lose the other.
    json binding = QuorvaneStatus::of(fullDocument()).toJSON()["bindings"][0];
    binding["workerDestination"] = nullptr;
    EXPECT_FALSE(BindingStatus::fromJSON(binding).workerDestination);
    EXPECT_TRUE(BindingStatus::fromJSON(binding).resourceScope);
}

// Any one broken required key makes the whole read throw; no partial answer comes back. The damage
// is done at several depths, from the top-level message down to a label inside a runtime source.
TEST(StatusReportTest, ReadingRefusesAMissingOrMistypedRequiredKey) {
    const json answer = QuorvaneStatus::of(fullDocument()).toJSON();
    struct Case {
        const char* name;
        // Edits the JSON in place, so it must be given a copy.
        std::function<void(json&)> damage;
    };
    // The indexes matter: binding 0 is the one with a resource scope, and binding 1 the one with a
    // runtime source and a worker destination. Those two objects are optional as a whole, but once
    // present they need their own required keys.
    const std::vector<Case> cases = {
        {"message missing", [](json& a) { a.erase("message"); }},
        {"message a number", [](json& a) { a["message"] = 7; }},
        {"projects missing", [](json& a) { a.erase("projects"); }},
        {"deployments null", [](json& a) { a["deployments"] = nullptr; }},
        {"fingerprint missing", [](json& a) { a["deployments"][0].erase("fingerprint"); }},
        {"deliveredAt not a date",
         [](json& a) { a["deployments"][0]["deliveredAt"] = "yesterday"; }},
        {"requestedBy missing", [](json& a) { a["deployments"][0].erase("requestedBy"); }},
        {"operations missing", [](json& a) { a["bindings"][0].erase("operations"); }},
        {"runtime sources missing", [](json& a) { a["bindings"][1].erase("runtimeSources"); }},
        {"runtime source label missing",
         [](json& a) { a["bindings"][1]["runtimeSources"][0].erase("label"); }},
        {"scope label missing", [](json& a) { a["bindings"][0]["resourceScope"].erase("label"); }},
        {"script name missing",
         [](json& a) { a["bindings"][1]["workerDestination"].erase("scriptName"); }},
        {"environment project not an id",
         [](json& a) { a["environments"][0]["projectID"] = "P1"; }},
        {"project id missing", [](json& a) { a["projects"][0].erase("id"); }},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps the damage from adding up, so a throw can be put down
        // to the one named change.
        json damaged = answer;
        c.damage(damaged);
        EXPECT_THROW(QuorvaneStatus::fromJSON(damaged), DecodingError) << c.name;
    }
}

// Status and store are kept as strings when read, so values this code doesn't know pass through
// unchanged instead of raising DecodingError, unlike a malformed date or id.
TEST(StatusReportTest, EnumerationTextsReadAsPlainText) {
    json row = QuorvaneStatus::of(fullDocument()).toJSON()["deployments"][0];
    row["status"] = "quarantined";
    row["store"] = "someday.secret_store";
    const DeploymentStatus read = DeploymentStatus::fromJSON(row);
    EXPECT_EQ(read.status, "quarantined");
    EXPECT_EQ(read.store, "someday.secret_store");
}

// --- The verb -------------------------------------------------------------------------------

// In words: no tool's name, and no provider's kind of destination.
const std::string statusReason =
    "An MCP client asked to see your projects, environments and bindings, the sources and "
    "destinations you approved for them, and which credentials Quorvane has delivered into each "
    "environment's provider secret stores: where each one went, and when it was delivered and "
    "last verified. No credential value is returned. The agent can ask to deliver a credential, "
    "which you approve here each time; it cannot verify or rotate one.";

// The false path must touch neither the store nor the owner. The broken file proves the first,
// since the same bytes make status(true) fail in the next test.
TEST(BrokerStatusTest, WithoutBindingsAnswersAtOnceWithoutReadingOrAsking) {
    BrokerWorld world;
    // A document no store could read: the answer must not need it.
    std::ofstream(world.store->fileURL(), std::ios::trunc) << "{ not json";
    auto broker = world.broker();
    const QuorvaneStatus answer = broker->status(false);
    EXPECT_EQ(answer.toJSON().dump(), QuorvaneStatus::concealed().toJSON().dump());
    EXPECT_EQ(answer.message, concealed);
    EXPECT_TRUE(world.approvals.empty());
    EXPECT_TRUE(world.audit->events().empty());
}

// Loading comes before asking, so the owner is never prompted for an answer that couldn't be
// given.
TEST(BrokerStatusTest, UnreadableDocumentEndsTheVerbBeforeAnyPrompt) {
    BrokerWorld world;
    std::ofstream(world.store->fileURL(), std::ios::trunc) << "{ not json";
    auto broker = world.broker();
    const QuorvaneError error = errorOf([&] { broker->status(true); });
    EXPECT_EQ(error.kind(), QuorvaneError::Kind::storage);
    // rfind with position 0 can match only at the start, which makes this a prefix check; the text
    // after the prefix is left open.
    EXPECT_EQ(error.errorDescription().rfind("Could not read local metadata: ", 0), 0u);
    EXPECT_TRUE(world.approvals.empty());
}

// An approval covers a single call. The second request must prompt again with equal details, even
// though nothing changed in between.
TEST(BrokerStatusTest, OwnerSeesWhatIsExposedAndEveryRequestAsksAgain) {
    BrokerWorld world;
    auto broker = world.broker();
    // Loaded before the first call, as the reference for the client shown, the answer given and
    // the unchanged store at the end.
    const QuorvaneMetadata before = world.store->load();
    const QuorvaneStatus first = broker->status(true);
    const QuorvaneStatus second = broker->status(true);

    ASSERT_EQ(world.approvals.size(), 2u);
    const ApprovalDetails& details = world.approvals[0];
    // The request belongs to no single project or credential, so these fields carry fixed phrases
    // instead of names from the document.
    EXPECT_EQ(details.project, "Local metadata");
    EXPECT_EQ(details.environment, "No environment");
    EXPECT_EQ(details.provider, "Quorvane");
    EXPECT_EQ(details.connection, "No credential");
    EXPECT_EQ(details.operation, "Expose binding metadata");
    EXPECT_EQ(details.reason, statusReason);
    // This prompt relies on its reason text alone and attaches no disclosure, such as one for
    // runtime injection.
    EXPECT_FALSE(details.hasDisclosure());
    // The client shown to the owner is the presented one resolved against the loaded metadata.
    EXPECT_EQ(details.client, ClientEnrollment::current(broker->presentedClient(), before));
    EXPECT_EQ(world.approvals[1], details);

    EXPECT_EQ(first.toJSON().dump(), QuorvaneStatus::of(before).toJSON().dump());
    EXPECT_EQ(second.toJSON().dump(), first.toJSON().dump());
    // Stops here if the count is wrong, because the next line indexes the first row.
    ASSERT_EQ(first.bindings.size(), 1u);
    EXPECT_EQ(first.bindings[0].connection, "octo-org");
    EXPECT_EQ(first.message, opaquePiece + nothingDelivered);
    // Exposing metadata records nothing and changes nothing.
    EXPECT_TRUE(world.audit->events().empty());
    EXPECT_TRUE(world.receipts->lines().empty());
    EXPECT_EQ(world.store->load(), before);
}

// A refusal surfaces as an error, not as the concealed answer, so a caller can tell it from
// status(false).
TEST(BrokerStatusTest, RefusalReturnsNothingButTheDenial) {
    BrokerWorld world;
    world.answer = [](const ApprovalDetails&) { return false; };
    auto broker = world.broker();
    const QuorvaneMetadata before = world.store->load();
    const QuorvaneError error = errorOf([&] { broker->status(true); });
    EXPECT_EQ(error.kind(), QuorvaneError::Kind::approvalDenied);
    EXPECT_EQ(error.errorDescription(), "The action was not approved.");
    // The prompt did take place once; the denial came from the owner's reply and not from an
    // earlier failure.
    EXPECT_EQ(world.approvals.size(), 1u);
    EXPECT_TRUE(world.audit->events().empty());
    EXPECT_TRUE(world.receipts->lines().empty());
    EXPECT_EQ(world.store->load(), before);
}

TEST(BrokerStatusTest, AnswerDescribesTheDocumentAsItWasWhenTheOwnerWasAsked) {
    BrokerWorld world;
    // Runs while the broker waits for the reply, so the store changes between loading and
    // answering. It then approves, which lets the call go on to build its answer.
    world.answer = [&](const ApprovalDetails&) {
        world.store->update([](QuorvaneMetadata& document) {
            document.projects[0].name = "Renamed while asking";
            document.bindings.clear();
        });
        return true;
    };
    auto broker = world.broker();
    const QuorvaneStatus answer = broker->status(true);
    ASSERT_EQ(answer.projects.size(), 1u);
    // The old name and the binding cleared meanwhile are both still there, so the document isn't
    // loaded again after approval. What the caller gets is the state from when the question was
    // put.
    EXPECT_EQ(answer.projects[0].name, "Website");
    EXPECT_EQ(answer.bindings.size(), 1u);
    // Confirms that the rename really reached the store; without this, the checks above would also
    // pass if the update had done nothing.
    EXPECT_EQ(world.store->load().projects[0].name, "Renamed while asking");
}

}  // namespace status_report_tests
}  // namespace quorvane
