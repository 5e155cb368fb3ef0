#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/metadata/Models.hpp"

// The sheet in which the owner creates one binding: one environment of one project may use
// one connection for an exact set of fixed operations, optionally with the one Worker it
// may write secrets to and one vault item agents may ask to deliver. The sheet keeps only
// the owner's choices; every list, notice, enabling rule and sentence is worked out here
// afresh from the current document, so a reload while the sheet is open shows at once.
namespace quorvane::BindingBuilderContent {

inline constexpr int sheetWidth = 620;
inline constexpr int sheetHeight = 640;

inline constexpr std::string_view title = "New binding";
inline constexpr std::string_view cancel = "Cancel";
inline constexpr std::string_view create = "Create binding";
inline constexpr std::string_view blockedSymbol = "link.badge.plus";
inline constexpr std::string_view noConnectionTitle = "No service is connected";
inline constexpr std::string_view noConnectionMessage =
    "A binding names one connection. Connect GitHub, OpenAI or Cloudflare from Services, then "
    "come back.";
inline constexpr std::string_view scopeHeader = "Scope";
inline constexpr std::string_view projectLabel = "Project";
inline constexpr std::string_view environmentLabel = "Environment";
inline constexpr std::string_view environmentPickerName = "Environment this binding applies to";
inline constexpr std::string_view connectionLabel = "Connection";
inline constexpr std::string_view connectionPickerName = "Connection this binding allows";
inline constexpr std::string_view noticeSymbol = "exclamationmark.triangle.fill";
inline constexpr std::string_view operationsHeader = "Allowed operations";
inline constexpr std::string_view chooseConnectionFirst = "Choose a connection first.";
inline constexpr std::string_view workerHeader = "Worker secret destination";
inline constexpr std::string_view workerNotice =
    "Worker secret delivery creates or replaces a secret and deploys a new Worker version "
    "immediately. It is the one state-changing operation Quorvane ships.";
inline constexpr std::string_view accountLabel = "Account ID";
inline constexpr std::string_view accountPlaceholder = "Cloudflare account ID";
inline constexpr std::string_view accountFieldName = "Cloudflare account identifier";
inline constexpr std::string_view accountHint =
    "A Cloudflare account id is 32 lowercase hexadecimal characters, exactly as the dashboard "
    "shows it.";
inline constexpr std::string_view scriptLabel = "Script";
inline constexpr std::string_view scriptPlaceholder = "Existing Worker script name";
inline constexpr std::string_view scriptFieldName = "Existing Worker script name";
inline constexpr std::string_view classLabel = "Destination";
inline constexpr std::string_view classPickerName = "Destination class";
inline constexpr std::string_view agentSourceHeader = "Source an agent may deliver";
inline constexpr std::string_view agentSourceExplanation =
    "Optional. An agent asking to deliver from this binding may name only vault items you "
    "allow; you still approve every delivery on this computer. You can deliver any item yourself "
    "from the environment card, and allow more items later on this connection's Operations "
    "tab.";
inline constexpr std::string_view sourceItemLabel = "Source item";
inline constexpr std::string_view sourcePickerName = "Source an agent may deliver";
inline constexpr std::string_view sourcePickerHint =
    "A vault item an agent may ask to deliver from this binding. It cannot be the connection's "
    "own credential.";
inline constexpr std::string_view noSourceYet = "None yet";
inline constexpr std::string_view noCandidate =
    "No other vault item holds a value yet. Add one in Vault; you can allow it for agents later "
    "on this connection's Operations tab.";
inline constexpr std::string_view effectHeader = "What this binding will allow";
inline constexpr std::string_view effectFollowUp =
    "Every one of those still raises a native approval and a macOS user-presence prompt at the "
    "moment it runs. A binding is permission to ask, not a standing grant.";
inline constexpr std::string_view effectMissing =
    "Choose an environment, a connection and at least one operation. The exact effect is "
    "stated here before you create anything.";

// The owner's choices, alive while the sheet is open. No operation is preselected, save
// the set the owner chose on the connect panel for a connection that has no binding yet:
// that panel promises it becomes the first binding's allowed operations.
struct State {
    std::optional<UUID> environmentID;
    std::optional<UUID> connectionID;
    std::set<Operation> operations;
    std::string workerAccountID;
    std::string workerScript;
    CloudflareDestinationClass destinationClass = CloudflareDestinationClass::development;
    std::optional<UUID> runtimeSourceID;
    // A binding handed to the model and not yet answered.
    bool creating = false;
};

enum class Body { noEnvironment, noConnection, form };

// One entry of a picker.
struct Choice {
    UUID id;
    std::string title;
    friend bool operator==(const Choice&, const Choice&) = default;
};

// One toggle of the operation list.
struct OperationRow {
    Operation operation;
    std::string label;
    std::string detail;
    bool on = false;
    // The Worker secret write reads in the warning colour.
    bool warns = false;
    friend bool operator==(const OperationRow&, const OperationRow&) = default;
};

// What the sheet shows for its state over the document.
struct View {
    Body body = Body::form;
    std::string helpMessage;
    std::string blockedTitle;
    std::string blockedMessage;
    std::string projectName;
    std::vector<Choice> environments;
    std::vector<Choice> connections;
    std::optional<std::string> productionNotice;
    std::optional<std::string> verificationNotice;
    std::vector<OperationRow> operations;
    bool showsWorkerDestination = false;
    std::optional<std::string> workerAccountHint;
    bool showsAgentSource = false;
    // Empty: the no-candidate text stands in place of the picker.
    std::vector<Choice> sourceCandidates;
    std::string effect;
    std::optional<std::string> effectFollowUp;
    bool canCreate = false;
};

// What `create` hands to the model's bind.
struct Request {
    Project project;
    Environment environment;
    Connection connection;
    std::set<Operation> operations;
    std::optional<CloudflareWorkerDestination> destination;
    std::optional<UUID> runtimeSourceItemID;
    // The result line posted once the binding is stored.
    std::string notice;
};

std::vector<Environment> environments(const QuorvaneMetadata& document, const Project& project);
// The connect panel's set for a connection, while it seeds its first binding; none for a
// connection that has a binding or no set.
using Seeded = std::function<std::optional<std::set<Operation>>(const UUID& connectionID)>;
// The sheet comes on screen: the environment asked for when the project has it (else the
// first) and the first connection, with that connection's seeded set ticked, if any.
void open(State& state, const QuorvaneMetadata& document, const Project& project,
          const Seeded& seeded = {}, std::optional<UUID> environmentID = std::nullopt);
// Any change of connection, the one made on opening included, clears the ticks and the
// runtime source, then ticks the seed given; a change of environment resets nothing.
void chooseConnection(State& state, std::optional<UUID> connectionID,
                      std::optional<std::set<Operation>> seed = std::nullopt);
// Unticking the last delivering operation clears the runtime source.
void toggle(State& state, Operation operation, bool on);

std::optional<std::string> workerAccountHint(std::string_view typed);
bool canCreate(const State& state, const QuorvaneMetadata& document, const Project& project);
View build(const State& state, const QuorvaneMetadata& document, const Project& project);
// Absent while the environment or the connection is missing.
std::optional<Request> request(const State& state, const QuorvaneMetadata& document,
                               const Project& project);

}  // namespace quorvane::BindingBuilderContent
