/*
 * Works out what a connected provider's page shows: its tabs, state chips, verification sentences,
 * bindings, runtime sources, activity and connection details. The functions are free of shared
 * mutable state; each reads the metadata document, the catalog entry or a connection and returns
 * finished words or copied records. Several also take an optional ConnectionAgentUse: when it is
 * given, its record decides what is said about verification, and when it is null the connection's
 * own fields do. The lookups by ID cope with records that are gone, by falling back to the first
 * entry, skipping the entry or returning nothing.
 */
#include "QuorvanePresentation/content/services/ConnectedProviderContent.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvanePlatform/LocalDates.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/content/services/ProviderBindingForm.hpp"
#include "QuorvanePresentation/copy/ConnectionCopy.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"
#include "QuorvanePresentation/projections/PanelProjections.hpp"
#include "QuorvanePresentation/projections/ProviderRegionChoice.hpp"
#include "QuorvanePresentation/projections/ReceiptLine.hpp"
#include "QuorvaneProviders/routes/ProviderCredentialShape.hpp"

namespace quorvane::ConnectedProviderContent {

namespace connected_provider_content {

// title() indexes this array by the tab's numeric value, so the order must match the Tab
// enumerators. The static array lives as long as the program, which lets title() return a
// reference into it.
const std::array<std::string, 6>& titles() {
    static const std::array<std::string, 6> names = {"Documentation", "Operations", "Projects",
                                                     "Resources",     "Activity",   "Connection"};
    return names;
}

// Returns a pointer into state.vaultItems, or null when no item has the ID. The pointer is good
// only while that vector is left unchanged.
const VaultItem* itemByID(const QuorvaneMetadata& state, const UUID& id) {
    for (const VaultItem& item : state.vaultItems) {
        if (item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

std::string plural(std::size_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// A failure's own sentence with what follows it to come: ended with a full stop and a space.
std::string followedOn(const std::string& sentence) {
    // "Timed out" becomes "Timed out. " and "Timed out." gains only the space. An empty sentence
    // stays empty, so the text that follows does not begin with a stray space.
    std::string told = sentence;
    if (!told.empty() && told.back() != '.') {
        told += '.';
    }
    return told.empty() ? told : told + " ";
}

}  // namespace connected_provider_content

using connected_provider_content::itemByID;

const std::string& title(Tab tab) noexcept {
    return connected_provider_content::titles()[static_cast<std::size_t>(tab)];
}

std::string symbol(Tab tab) {
    switch (tab) {
        case Tab::documentation:
            return "book";
        case Tab::operations:
            return "checkmark.seal";
        case Tab::projects:
            return "folder";
        case Tab::resources:
            return "square.stack.3d.up";
        case Tab::activity:
            return "clock";
        case Tab::connection:
            break;
    }
    return "link";
}

// The match is exact, including case, and is made against the visible titles: "Operations" is
// found, "operations" is not. Rewording a title therefore also changes which route text is
// accepted.
std::optional<Tab> tabFromRawValue(std::string_view text) noexcept {
    for (const Tab tab : allTabs) {
        if (title(tab) == text) {
            return tab;
        }
    }
    return std::nullopt;
}

// A missing route and one that names no tab both open the documentation tab.
Tab initialTab(const std::optional<std::string>& route) {
    if (route) {
        if (const std::optional<Tab> tab = tabFromRawValue(*route)) {
            return *tab;
        }
    }
    return Tab::documentation;
}

std::optional<Connection> shownConnection(const std::vector<Connection>& connections,
                                          const std::optional<UUID>& selected) {
    // A selected ID that is no longer in the list, as after a removal, falls through to the first
    // connection. The result is empty only when the list is.
    if (selected) {
        for (const Connection& connection : connections) {
            if (connection.id == *selected) {
                return connection;
            }
        }
    }
    if (connections.empty()) {
        return std::nullopt;
    }
    return connections.front();
}

Chip stateChip(ConnectionState state) {
    switch (state) {
        case ConnectionState::unverified:
            return {"Verification required", Tint::warning, "questionmark.circle.fill"};
        case ConnectionState::verified:
            return {"Verified", Tint::accent, "checkmark.seal.fill"};
        case ConnectionState::failed:
            break;
    }
    return {"Needs attention", Tint::danger, "xmark.octagon.fill"};
}

// The agent-use record can only lower a verified chip to a warning. It is not consulted for an
// unverified or failed connection, whose own state is already the stronger message.
Chip stateChip(const Connection& connection, const ConnectionAgentUse& use) {
    if (connection.state != ConnectionState::verified || use.showsVerified()) {
        return stateChip(connection.state);
    }
    return {use.state(), Tint::warning, "exclamationmark.triangle.fill"};
}

std::string connectedRelative(const Connection& connection, Date now, const ConnectionAgentUse* use) {
    // The broker's record gives the time where the window has it; the document's own is the
    // time only where no record was asked for.
    std::optional<Date> verifiedAt = use != nullptr ? use->verifiedAt : connection.lastVerifiedAt;
    // These two standings are settled before any time is considered, because a verified state in
    // the document does not by itself show that the broker has a record of it.
    if (use != nullptr && connection.state == ConnectionState::verified) {
        if (use->standing == ConnectionAgentUse::Standing::unrecorded) {
            return shownName(connection.label) + " \u00B7 needs one more verification";
        }
        if (use->standing == ConnectionAgentUse::Standing::unseen) {
            return shownName(connection.label) + " \u00B7 never verified";
        }
    }
    if (use != nullptr && !use->recordsTold) {
        // Nothing said of when, until the broker has said what it recorded.
        return shownName(connection.label) +
               (connection.state == ConnectionState::failed ? " \u00B7 the latest check failed"
                : connection.state == ConnectionState::verified ? " \u00B7 verified"
                                                                : " \u00B7 not verified");
    }
    // Where a record was asked for and holds no time, the connection's own lastVerifiedAt is
    // deliberately not used instead, so the line does not quote a time the broker did not give.
    if (!verifiedAt) {
        return shownName(connection.label) + " \u00B7 never verified";
    }
    const std::string when = platform::localRelativeTime(*verifiedAt, now);
    // A failed check keeps the time of the last success beside it, so the owner sees both that it
    // once worked and that it does not now.
    if (connection.state == ConnectionState::failed) {
        return shownName(connection.label) + " \u00B7 last verified " + when +
               "; the latest check failed";
    }
    return shownName(connection.label) + " \u00B7 verified " + when;
}

// Joins three parts: the failure itself, what was kept, and what agents will meet meanwhile. The
// time of the last success is mentioned only when recordedAt is given, since without it the text
// would promise a record it cannot date.
std::string verificationFailure(const std::string& sentence, const Connection& connection,
                                Date now, std::optional<Date> recordedAt) {
    std::string told = connected_provider_content::followedOn(sentence);
    if (recordedAt) {
        told += "Nothing was removed: the credential, its bindings and the record of its last "
                "successful verification, " +
                platform::localRelativeTime(*recordedAt, now) + ", are kept.";
    } else {
        told += "Nothing was removed: the credential and its bindings are kept.";
    }
    return told + " Until a verification passes again, agents' requests through " +
           shownName(connection.label) + " are refused.";
}

std::string verificationEnded(const std::string& sentence, bool notApproved,
                              const Connection& connection, Date now,
                              std::optional<Date> recordedAt) {
    // Only a failed state reached by an approved check gets the failure text. A connection that
    // had failed earlier and whose new check was not approved takes the path below, because this
    // attempt changed nothing.
    if (connection.state == ConnectionState::failed && !notApproved) {
        return verificationFailure(sentence, connection, now, recordedAt);
    }
    // A provider's refusal that says nothing was changed ("GitHub's rate limit … is spent
    // until 20:41. Nothing was changed.") is followed by what stands instead, which says it
    // of this connection.
    constexpr std::string_view unchanged = " Nothing was changed.";
    // So is a refusal that says nothing was sent (a passphrase prompt nobody answered in
    // time), which the sentence after it says again of this verification.
    constexpr std::string_view unsent = " Nothing was sent.";
    std::string told = sentence;
    // The order matters when approval was not given: "Late. Nothing was sent. Nothing was
    // changed." loses both endings and leaves "Late.", since the second becomes the ending only
    // after the first is cut. With approval, the same ending is merely tested twice, and "Nothing
    // was sent." is left in place.
    for (const std::string_view said : {unchanged, notApproved ? unsent : unchanged}) {
        // Both endings begin with a space, so cutting one leaves the full stop of the sentence
        // before it. The strict size test keeps a text that consists of the ending alone from
        // being cut to nothing.
        if (told.size() > said.size() && told.ends_with(said)) {
            told.resize(told.size() - said.size());
        }
    }
    return connected_provider_content::followedOn(told) +
           (notApproved ? "Nothing was sent, and this verification left "
                        : "This verification left ") +
           shownName(connection.label) + " as it was.";
}

std::vector<Operation> unexercisedReads(const CatalogProvider& provider,
                                        const Connection& connection) {
    // Without a verification there is no capability list to compare with, and a provider that is
    // not implemented has no reads to compare. Both give an empty list, which notProvedChip turns
    // into no chip at all.
    if (!connection.verification || !provider.implemented) {
        return {};
    }
    return ProviderOperationProjection::unexercisedReads(*provider.implemented,
                                                         connection.verification->capabilities);
}

std::optional<NotProvedChip> notProvedChip(const CatalogProvider& provider,
                                           const Connection& connection) {
    const std::vector<Operation> reads = unexercisedReads(provider, connection);
    if (reads.empty()) {
        return std::nullopt;
    }
    // The operations are put in a set because operationLabels takes one. The labels therefore
    // follow the set's order, not that of the reads.
    std::set<Operation> set(reads.begin(), reads.end());
    const std::string labels = ProviderBindingForm::operationLabels(set);
    return NotProvedChip{std::to_string(reads.size()) + " not yet proved",
                         "Not yet proved by a verification: " + labels + ".",
                         "Not yet proved by a verification: " + labels};
}

// An empty binding list makes this true, as none_of holds for an empty range.
bool isUnbound(const QuorvaneMetadata& state, const Connection& connection) {
    return std::none_of(state.bindings.begin(), state.bindings.end(),
                        [&](const Binding& binding) { return binding.connectionID == connection.id; });
}

std::string cardLabel(const CatalogProvider& provider, const Connection& connection,
                      const ConnectionAgentUse* use) {
    // The region part brings its own leading space, so leaving it out does not double the space
    // before the verification text. With a region the middle reads "Verified. Region EU. " and
    // without one "Verified. ".
    const std::optional<std::string> region =
        ProviderRegionChoice::label(connection.region, provider);
    return provider.name + " connection " + shownName(connection.label) + ". " +
           (use != nullptr ? stateChip(connection, *use) : stateChip(connection.state)).text + "." +
           (region ? " Region " + *region + "." : std::string()) + " " +
           ConnectionCopy::verification(connection);
}

std::string neverDoesLine(const CatalogProvider& provider) {
    std::string line =
        "Quorvane never returns this credential through MCP, a receipt, a log or a URL, and "
        "never reads a value the adapter's fixed operations do not name.";
    // With no research on the provider, the line stops at what the app itself does and claims
    // nothing about the provider.
    if (!provider.research) {
        return line;
    }
    switch (provider.research->valueRetrievable) {
        case SecretValueRetrievability::metadataOnly:
            return line + " " + provider.name +
                   " never returns the value itself, only metadata about it.";
        case SecretValueRetrievability::oneTime:
            return line + " " + provider.name +
                   " shows this value once, so Quorvane cannot re-read it from the provider "
                   "either \u2014 replacing it means creating a new one there.";
        case SecretValueRetrievability::yes:
        // A provider with mixed answers is worded like one that does return values, so the line
        // never understates what can be read back.
        case SecretValueRetrievability::mixed:
            break;
    }
    return line + " " + provider.name +
           " can return stored values to an authorized caller, so reading one is treated as a "
           "reveal with its own approval, never as a metadata read.";
}

// Keeps the document's order, and that order decides which binding selectedBinding falls back to.
// The result holds copies, so changing them does not change the document.
std::vector<Binding> connectionBindings(const QuorvaneMetadata& state, const UUID& connectionID) {
    std::vector<Binding> bindings;
    for (const Binding& binding : state.bindings) {
        if (binding.connectionID == connectionID) {
            bindings.push_back(binding);
        }
    }
    return bindings;
}

std::optional<Binding> selectedBinding(const std::vector<Binding>& bindings,
                                       const std::optional<UUID>& picked) {
    // Follows the same rule as shownConnection: a picked binding that has gone gives way to the
    // first one, and only an empty list gives nothing.
    if (picked) {
        for (const Binding& binding : bindings) {
            if (binding.id == *picked) {
                return binding;
            }
        }
    }
    if (bindings.empty()) {
        return std::nullopt;
    }
    return bindings.front();
}

std::string policyLine(const Binding& binding, const QuorvaneMetadata& state) {
    return "These switches change the policy on " + ProviderBindingForm::scopeLabel(binding, state) +
           ".";
}

bool deliveryAllowed(const Binding& binding) {
    // One operation of the deliver kind is enough, and a binding that allows no operations gives
    // false.
    return std::any_of(binding.allowedOperations.begin(), binding.allowedOperations.end(),
                       [](Operation operation) {
                           return operation.taxonomy().kind == OperationKind::deliver;
                       });
}

std::vector<VaultItem> allowedSources(const QuorvaneMetadata& state, const Binding& binding) {
    std::vector<VaultItem> items;
    for (const RuntimeSourceAuthorization& authorization : AgentSources::allowed(binding.id, state)) {
        // An authorization can outlast the item it names. Such an entry is skipped here, so this
        // list may be shorter than the number of authorizations.
        if (const VaultItem* item = itemByID(state, authorization.sourceVaultItemID)) {
            items.push_back(*item);
        }
    }
    return items;
}

std::vector<VaultItem> sourceCandidates(const QuorvaneMetadata& state, const Binding& binding,
                                        const std::optional<Connection>& connection) {
    // Gathered before the items are walked, so each item needs one set lookup instead of a pass
    // over the authorizations.
    std::set<UUID> allowed;
    for (const RuntimeSourceAuthorization& authorization : AgentSources::allowed(binding.id, state)) {
        allowed.insert(authorization.sourceVaultItemID);
    }
    std::vector<VaultItem> items;
    for (const VaultItem& item : state.vaultItems) {
        // An item is offered only if it has a protected value to deliver, is not the credential of
        // this very connection, and is not already allowed. Without a connection the second test
        // is dropped, and the other two still hold.
        if (item.hasProtectedValue() && (!connection || item.id != connection->vaultItemID) &&
            !allowed.contains(item.id)) {
            items.push_back(item);
        }
    }
    return items;
}

std::vector<std::string> attestedChips(const ConnectionVerification& verification) {
    std::vector<std::string> names;
    for (const Operation operation : verification.capabilities) {
        names.push_back(ProviderOperationProjection::verbLabel(operation));
    }
    // Sorted by the shown words, so the chips read alphabetically however the capabilities are
    // stored.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> unexercisedChips(const CatalogProvider& provider,
                                          const ConnectionVerification& verification) {
    std::vector<std::string> chips;
    if (!provider.implemented) {
        return chips;
    }
    // Unlike attestedChips, these keep the order the projection gives and are not sorted.
    for (const Operation operation : ProviderOperationProjection::unexercisedReads(
             *provider.implemented, verification.capabilities)) {
        chips.push_back(ProviderOperationProjection::verbLabel(operation) +
                        " \u2014 not yet exercised");
    }
    return chips;
}

std::optional<std::string> tokenKindChip(const CatalogProvider& provider) {
    if (!provider.implemented) {
        return std::nullopt;
    }
    // An implemented provider may still have no label for its token kind. It gets no chip, just as
    // an unimplemented one does.
    if (const std::optional<std::string> kind =
            ProviderVerifiedCredentialKind::label(*provider.implemented)) {
        return "Token kind: " + *kind;
    }
    return std::nullopt;
}

std::optional<std::string> tokenKindNote(const CatalogProvider& provider) {
    if (!provider.implemented) {
        return std::nullopt;
    }
    return ProviderVerifiedCredentialKind::provenance(*provider.implemented);
}

std::string scopeStatusLine(const ConnectionVerification& verification) {
    return "Scope status: " + rawValue(verification.scopeStatus);
}

std::optional<std::string> destinationLine(const Binding& binding) {
    if (!binding.cloudflareWorkerDestination) {
        return std::nullopt;
    }
    const CloudflareWorkerDestination& destination = *binding.cloudflareWorkerDestination;
    return "Destination: account " + destination.accountID + " \u00B7 script " +
           destination.scriptName + " \u00B7 " + rawValue(destination.destinationClass);
}

// The binding stores only an environment ID, so the answer comes from looking that environment up.
// An ID that is not found gives false.
bool isProduction(const QuorvaneMetadata& state, const Binding& binding) {
    for (const Environment& environment : state.environments) {
        if (environment.id == binding.environmentID) {
            return environment.isProduction();
        }
    }
    return false;
}

std::vector<AuditEvent> events(const QuorvaneMetadata& state, const UUID& connectionID) {
    std::vector<AuditEvent> listed;
    // Walks the audit from its end, so the entry added last is listed first. Events that carry no
    // connection ID belong to no connection and are left out.
    for (auto event = state.audit.rbegin(); event != state.audit.rend(); ++event) {
        if (event->connectionID && *event->connectionID == connectionID) {
            listed.push_back(*event);
        }
    }
    return listed;
}

std::string eventLine(const AuditEvent& event) {
    // A refusal nobody answered is never read as the owner's no: it says what it came to, in
    // the lower case of the stored names beside it.
    if (const auto unanswered = ReceiptLine::unansweredTitle(event.decision, event.result)) {
        std::string said(*unanswered);
        // Shifts one ASCII capital to lower case: 'N' is 78, and 78 - 65 + 97 gives 110, which is
        // 'n'. The title must therefore be non-empty and begin with A to Z; the rest of it is
        // untouched.
        said.front() = static_cast<char>(said.front() - 'A' + 'a');
        return said + " \u00B7 " + event.result;
    }
    return rawValue(event.decision) + " \u00B7 " + event.result;
}

std::string eventDate(const AuditEvent& event) {
    return platform::localMomentWithPattern(event.at, "MMM d, y");
}

std::string noBindingsText() {
    return std::string(ConnectPanelErrors::noBindingsYet) +
           " No agent can request anything through it until you do.";
}

std::string noActivityText() {
    return std::string(ConnectPanelErrors::noActivityYet) +
           " What an agent asks for through it, and what you decide, is recorded here.";
}

std::string principalLine(const CatalogProvider& provider, const Connection& connection) {
    // The choices run from most to least readable: the principal's label, then its ID, then a
    // sentence that the provider gives neither. A connection with no verification is answered
    // first, so that sentence is not used for a check that has not happened.
    if (!connection.verification) {
        return "Not verified yet";
    }
    if (connection.verification->principalLabel) {
        return shownName(*connection.verification->principalLabel);
    }
    if (connection.verification->principalID) {
        return shownName(*connection.verification->principalID);
    }
    return provider.name + " documents no account identifier for this check";
}

std::string credentialKindLine(const CatalogProvider& provider) {
    const std::optional<ProviderCredentialKind> kind = credentialKind(provider);
    if (!kind) {
        return "Not recorded";
    }
    switch (*kind) {
        case ProviderCredentialKind::oauth:
            return "Browser authorization";
        case ProviderCredentialKind::token:
            // The catalog's first authentication mode is preferred, as it carries the provider's
            // own term. The generic words serve only when the catalog lists no mode, and the test
            // also keeps front() off an empty list.
            return provider.authModes.empty() ? "API token" : provider.authModes.front();
        case ProviderCredentialKind::keyPair:
            return "Key pair";
        case ProviderCredentialKind::sidAndToken:
            return provider.authModes.empty() ? "Account identifier and token"
                                              : provider.authModes.front();
        case ProviderCredentialKind::clientIDAndSecret:
            return "Client ID and secret";
        case ProviderCredentialKind::serviceAccountFile:
            break;
    }
    return "Service account file";
}

std::string shortDateTime(Date date) {
    return platform::localMoment(date, platform::LocalDatePart::mediumDateAndShortTime);
}

// Builds the rows in display order. The principal, credential, item, time, state and binding rows
// are always present, while the region, agent request and verification rows appear only when there
// is something to put in them.
std::vector<Row> connectionRows(const CatalogProvider& provider, const Connection& connection,
                                const QuorvaneMetadata& state,
                                const std::optional<std::string>& agentRequests,
                                const ConnectionAgentUse* use) {
    std::vector<Row> rows{{"Principal", principalLine(provider, connection)},
                          {"Credential kind", credentialKindLine(provider)}};
    if (const std::optional<std::string> host =
            ProviderRegionChoice::hostLine(connection.region, provider)) {
        rows.push_back({"Region", *host});
    }
    const VaultItem* item = itemByID(state, connection.vaultItemID);
    // The keychain's name beside the row's where they differ: the row's is any program's to
    // write, and what a replacement deletes goes by the keychain's.
    std::string itemLine = item ? shownName(item->label) : std::string("Missing");
    // The note needs an item, a record and a name the keychain gave. The raw names are compared,
    // and shownName is applied only for display, so two names that differ are still told apart if
    // they happen to be shown alike.
    if (item && use != nullptr && use->valueName && *use->valueName != item->label) {
        itemLine += " (the keychain names it \u201C" + shownName(*use->valueName) + "\u201D)";
    }
    rows.push_back({"Protected item", itemLine});
    rows.push_back({"Credential saved", item ? shortDateTime(item->createdAt) : std::string("Unknown")});
    // As the line above says it: the broker's record where the window has asked for it.
    std::string lastVerified;
    // The order of these tests sets what is said. A recorded time wins, then the fact that the
    // broker has not answered yet, and only after that may the absence of a time be read as
    // meaning something.
    if (use == nullptr) {
        lastVerified = connection.lastVerifiedAt ? shortDateTime(*connection.lastVerifiedAt)
                                                 : std::string("Never");
    } else if (use->verifiedAt) {
        lastVerified = shortDateTime(*use->verifiedAt);
    } else if (!use->recordsTold) {
        lastVerified = "Not told yet";
    } else if (use->standing == ConnectionAgentUse::Standing::unseen ||
               !connection.lastVerifiedAt) {
        // Both sources must leave room for this word: either the broker's standing is unseen, or
        // the document has no time of its own.
        lastVerified = "Never";
    } else {
        // The document has a time here but the broker, having answered, gives none, so neither
        // "Never" nor the document's time would be right.
        lastVerified = "No record of it";
    }
    rows.push_back({"Last verified", lastVerified});
    // Takes its words from the same chip functions as cardLabel, so the row and the card's label
    // name the state alike for the same record.
    rows.push_back({"State", (use != nullptr ? stateChip(connection, *use)
                                             : stateChip(connection.state)).text});
    if (agentRequests) {
        rows.push_back({"Agent requests", *agentRequests});
    }
    // Both rows come from the verification, so they are absent until there is one. An expiry the
    // provider did not give is stated as "Not reported" and not hidden.
    if (connection.verification) {
        rows.push_back({"Scope status", rawValue(connection.verification->scopeStatus)});
        rows.push_back({"Provider expiry", connection.verification->providerExpiresAt
                                               ? shortDateTime(*connection.verification->providerExpiresAt)
                                               : std::string("Not reported")});
    }
    rows.push_back(
        {"Bindings", std::to_string(connectionBindings(state, connection.id).size())});
    return rows;
}

std::string revocationNote(const CatalogProvider& provider) {
    const std::optional<ProviderCredentialPage> page = credentialPage(provider);
    // Having a credential page is not enough: it must be marked as a revocation page. Otherwise
    // the second text applies, the same as for a provider with no page.
    if (page && page->isRevocation) {
        return "Revoking at " + provider.name +
               " is the only thing that makes this credential stop working. Quorvane cannot do "
               "it for you.";
    }
    return "Quorvane records no revocation page for " + provider.name + ". Revoke the credential in " +
           provider.name + "'s own dashboard; nothing here can make it stop working.";
}

std::optional<std::string> regionWarning(const CatalogProvider& provider) {
    // With one region or none there is nothing to change to, so no warning is given.
    if (provider.regions.size() < 2) {
        return std::nullopt;
    }
    return "Changing the region needs the credential issued for that region \u2014 a " +
           provider.name +
           " credential for one region is not accepted by the other, and the two accounts "
           "cannot see each other. The connection stays unverified until the new credential is "
           "checked against the new host.";
}

std::string reverifyNote() {
    return std::string(PlatformWording::text(
        "Connected provider page",
        "Re-verification reads the protected item, which asks macOS for your presence."));
}

std::string effectSentence(std::size_t bindings, std::size_t sources,
                           const std::optional<std::string>& itemLabel) {
    using connected_provider_content::plural;
    // With 1 binding and 2 sources this reads "1 binding and 2 runtime source authorizations."; a
    // count of 0 takes the plural.
    std::string sentence = "Disconnecting removes this local connection record, " +
                           plural(bindings, "binding") + " and " +
                           plural(sources, "runtime source authorization") + ".";
    // The sentence about the protected value needs its label. Without one it is left out, so the
    // text promises nothing about an item it cannot name.
    if (itemLabel) {
        sentence += " The protected value \"" + *itemLabel + "\" " +
                    std::string(PlatformWording::text("Connected provider page",
                                                      "stays in your Keychain and can be reused."));
    }
    return sentence;
}

std::string revocationWarning(const CatalogProvider& provider) {
    return "Quorvane does not revoke this credential at " + provider.name +
           ". No shipped adapter has a revocation API, so nothing here can claim the token "
           "stopped working \u2014 revoke it in " +
           provider.name + " if that is what you want.";
}

std::size_t sourceCount(const QuorvaneMetadata& state, const std::vector<Binding>& bindings) {
    // Collecting the binding IDs in a set means each authorization is counted once, even if a
    // binding were passed twice. An empty binding list gives 0.
    std::set<UUID> ids;
    for (const Binding& binding : bindings) {
        ids.insert(binding.id);
    }
    return static_cast<std::size_t>(
        std::count_if(state.runtimeSourceAuthorizations.begin(), state.runtimeSourceAuthorizations.end(),
                      [&](const RuntimeSourceAuthorization& a) { return ids.contains(a.bindingID); }));
}

bool confirms(std::string_view typed, std::string_view label) {
    // Only the typed text is trimmed; the label is compared as given. Canonical equivalence lets
    // an accented letter typed as one code point match the same letter stored as a base and a
    // combining mark, which a byte comparison would refuse.
    return platform::text::canonicallyEquivalent(platform::text::trimmedWhiteSpace(typed), label);
}

}  // namespace quorvane::ConnectedProviderContent
