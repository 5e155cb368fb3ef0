#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePresentation/content/services/ProviderDetailContent.hpp"

// What the page of a connected provider says: its tabs, the connection it shows, the
// summary card's chips, lines and label, and the words of the documentation, operations,
// projects, activity and connection tabs. Pure functions of the catalog row, the metadata
// document, the connection and `now`.
namespace quorvane::ConnectedProviderContent {

using Tint = ProviderDetailContent::Tint;
using Chip = ProviderDetailContent::Chip;

enum class Tab { documentation, operations, projects, resources, activity, connection };
inline constexpr std::array<Tab, 6> allTabs = {Tab::documentation, Tab::operations, Tab::projects,
                                                Tab::resources,     Tab::activity,   Tab::connection};
// The title, which is also the raw value.
const std::string& title(Tab tab) noexcept;
std::string symbol(Tab tab);
// Exactly one of the six titles; none for anything else.
std::optional<Tab> tabFromRawValue(std::string_view text) noexcept;
// The development route's tab (already trimmed), else documentation.
Tab initialTab(const std::optional<std::string>& route);

// The picked connection while the provider still has it, else the first.
std::optional<Connection> shownConnection(const std::vector<Connection>& connections,
                                          const std::optional<UUID>& selected);

// --- Summary card --------------------------------------------------------------------

Chip stateChip(ConnectionState state);
// The same for a connection as the broker takes it: a verified one that agents' requests
// cannot use for want of a record, or for pointing elsewhere, or since its time is over,
// says so rather than "Verified".
Chip stateChip(const Connection& connection, const ConnectionAgentUse& use);
// "<label> · never verified", "<label> · verified <relative time>", or, after a check that
// failed, "<label> · last verified <relative time>; the latest check failed". With `use`, the
// time is the one the broker recorded, never the document's, which an agent can write: a
// verified connection only older records of the broker name says it needs one more
// verification, one it never saw that it was never verified, and one whose records the
// broker has not told yet gives no time.
std::string connectedRelative(const Connection& connection, Date now,
                              const ConnectionAgentUse* use = nullptr);
// What the owner is told when "Verify again" fails: the failure's own sentence, then what
// was kept, the last successful verification among it when the broker's record of the
// connection gives one (`recordedAt`, ConnectionAgentUse::verifiedAt), and that requests
// through the connection are refused until a verification passes.
std::string verificationFailure(const std::string& sentence, const Connection& connection,
                                Date now, std::optional<Date> recordedAt);
// What the owner is told when a verification of `connection` did not pass, `connection` as
// the attempt left it: only the provider's refusal of the credential marks it failed, and
// then verificationFailure says what that kept and stops; any other ending (`notApproved`:
// the owner cancelled or the passphrase was not accepted) changed nothing, which it says
// after the failure's own sentence, and one not approved sent nothing either.
std::string verificationEnded(const std::string& sentence, bool notApproved,
                              const Connection& connection, Date now,
                              std::optional<Date> recordedAt);
// The provider's reads the last verification did not prove.
std::vector<Operation> unexercisedReads(const CatalogProvider& provider,
                                        const Connection& connection);
struct NotProvedChip {
    std::string text;
    std::string help;
    std::string accessibleName;
};
std::optional<NotProvedChip> notProvedChip(const CatalogProvider& provider,
                                           const Connection& connection);
// No binding of any project names the connection.
bool isUnbound(const QuorvaneMetadata& state, const Connection& connection);
inline constexpr std::string_view unboundNote = "Not bound to an environment yet";
inline constexpr std::string_view unboundHelp =
    "Nothing can use this connection until it is bound to a project environment \u2014 browse "
    "what's there and bind a row, or bind it from a project.";
std::string cardLabel(const CatalogProvider& provider, const Connection& connection,
                      const ConnectionAgentUse* use = nullptr);
std::string neverDoesLine(const CatalogProvider& provider);

// --- Operations tab --------------------------------------------------------------------

std::vector<Binding> connectionBindings(const QuorvaneMetadata& state, const UUID& connectionID);
// The binding the policy switches change: the picked one while the connection has it,
// else its first.
std::optional<Binding> selectedBinding(const std::vector<Binding>& bindings,
                                       const std::optional<UUID>& picked);
// "These switches change the policy on <scope>."
std::string policyLine(const Binding& binding, const QuorvaneMetadata& state);
bool deliveryAllowed(const Binding& binding);
std::vector<VaultItem> allowedSources(const QuorvaneMetadata& state, const Binding& binding);
std::vector<VaultItem> sourceCandidates(const QuorvaneMetadata& state, const Binding& binding,
                                        const std::optional<Connection>& connection);
// The attested operations by their titles, ascending.
std::vector<std::string> attestedChips(const ConnectionVerification& verification);
// "<operation's title> — not yet exercised", in the projection's order.
std::vector<std::string> unexercisedChips(const CatalogProvider& provider,
                                          const ConnectionVerification& verification);
std::optional<std::string> tokenKindChip(const CatalogProvider& provider);
// Where the verified kind comes from; Doppler's sentence, none for every other provider.
std::optional<std::string> tokenKindNote(const CatalogProvider& provider);
std::string scopeStatusLine(const ConnectionVerification& verification);

// --- Projects and activity tabs ------------------------------------------------------

// "Destination: account <id> · script <name> · <class>" for a Worker destination.
std::optional<std::string> destinationLine(const Binding& binding);
bool isProduction(const QuorvaneMetadata& state, const Binding& binding);
// The connection's events, the last appended first.
std::vector<AuditEvent> events(const QuorvaneMetadata& state, const UUID& connectionID);
std::string eventLine(const AuditEvent& event);
std::string eventDate(const AuditEvent& event);
std::string noBindingsText();
std::string noActivityText();

// --- Connection tab -------------------------------------------------------------------

std::string principalLine(const CatalogProvider& provider, const Connection& connection);
std::string credentialKindLine(const CatalogProvider& provider);
struct Row {
    std::string label;
    std::string value;
    friend bool operator==(const Row&, const Row&) = default;
};
// The connection panel's rows; with `agentRequests` (ConnectionAgentUse::sentence), an
// "Agent requests" row after "State"; with `use`, the last verification and the state as the
// broker recorded and takes them.
std::vector<Row> connectionRows(const CatalogProvider& provider, const Connection& connection,
                                const QuorvaneMetadata& state,
                                const std::optional<std::string>& agentRequests = std::nullopt,
                                const ConnectionAgentUse* use = nullptr);
std::string revocationNote(const CatalogProvider& provider);
std::optional<std::string> regionWarning(const CatalogProvider& provider);
std::string reverifyNote();
// "Disconnecting removes this local connection record, …".
std::string effectSentence(std::size_t bindings, std::size_t sources,
                           const std::optional<std::string>& itemLabel);
std::string revocationWarning(const CatalogProvider& provider);
std::size_t sourceCount(const QuorvaneMetadata& state, const std::vector<Binding>& bindings);
// The typed text, without its surrounding spaces and tabs, is the label under canonical
// equivalence, letter case counting.
bool confirms(std::string_view typed, std::string_view label);
// The date in the locale's abbreviated date and short time.
std::string shortDateTime(Date date);

}  // namespace quorvane::ConnectedProviderContent
