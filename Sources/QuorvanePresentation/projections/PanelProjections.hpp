#pragma once

#include <array>
#include <cstddef>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

namespace quorvane {

// What the connect panel and the provider pages show of a catalog row: the credential
// form it takes, the inputs for that form, the card's call to action, the credential
// page to link to, and one toggle row per operation. The catalog describes how a
// service authenticates only in free text, so the form is read from that text. Every
// function is pure: no input or output, no state, nothing thrown.

// --- Credential kinds ---------------------------------------------------------

// The closed set of credential forms the panel can collect. Raw values "oauth", "token",
// "key-pair", "sid-and-token", "client-id-and-secret", "service-account-file".
enum class ProviderCredentialKind {
    oauth,
    token,
    keyPair,
    sidAndToken,
    clientIDAndSecret,
    serviceAccountFile,
};
inline constexpr std::array<ProviderCredentialKind, 6> allProviderCredentialKinds = {
    ProviderCredentialKind::oauth,
    ProviderCredentialKind::token,
    ProviderCredentialKind::keyPair,
    ProviderCredentialKind::sidAndToken,
    ProviderCredentialKind::clientIDAndSecret,
    ProviderCredentialKind::serviceAccountFile};
const std::string& rawValue(ProviderCredentialKind kind) noexcept;
std::optional<ProviderCredentialKind> providerCredentialKindFromRawValue(
    std::string_view text) noexcept;
// The button title of a card for the kind: "Sign in" for oauth, "Enable" otherwise.
const std::string& ctaTitle(ProviderCredentialKind kind) noexcept;
// The first word of the connect panel's title: "Connect" for oauth, "Enable" otherwise.
const std::string& panelVerb(ProviderCredentialKind kind) noexcept;

// The kind one auth-mode text names, by plain substrings of its lower-cased text tested
// in a fixed order ("OAuth token" is a token, "OAuth 2.0" is oauth); none when no
// substring occurs.
std::optional<ProviderCredentialKind> credentialKindOfMode(std::string_view mode);
// The first kind any mode of the list names, in order.
std::optional<ProviderCredentialKind> deriveCredentialKind(
    const std::vector<std::string>& authModes);

// --- Credential fields ----------------------------------------------------------

// One input of the connect panel. Identity: `key`.
struct ProviderCredentialField {
    // identifier: a non-secret identifier (account SID, key ID); secret: the secret
    // part; file: a file chosen from disk. Raw values are the case names.
    enum class Role { identifier, secret, file };

    std::string key;
    std::string label;
    Role role = Role::secret;

    const std::string& id() const noexcept { return key; }

    // The inputs for `kind`, labelled from the provider's own wording where it has one:
    // the first mode of that kind, else the first mode.
    static std::vector<ProviderCredentialField> fields(ProviderCredentialKind kind,
                                                       const std::vector<std::string>& authModes);
    // A mode naming two inputs, split at every "/" (empty pieces dropped) or else at
    // the first " and " in any letter case; each piece trimmed of white space (line
    // breaks stay). A text with neither is its only part, untrimmed.
    static std::vector<std::string> splitCompositeLabel(std::string_view text);

    friend bool operator==(const ProviderCredentialField&,
                           const ProviderCredentialField&) = default;
};
const std::string& rawValue(ProviderCredentialField::Role role) noexcept;
std::size_t hashValue(const ProviderCredentialField& field) noexcept;

// --- Card call to action ----------------------------------------------------------

enum class ProviderCardCTA { signIn, enable, comingSoon, connected };
inline constexpr std::array<ProviderCardCTA, 4> allProviderCardCTAs = {
    ProviderCardCTA::signIn, ProviderCardCTA::enable, ProviderCardCTA::comingSoon,
    ProviderCardCTA::connected};
// The case names.
const std::string& rawValue(ProviderCardCTA cta) noexcept;
// "Sign in", "Enable", "Coming soon", "Connected ✓".
const std::string& title(ProviderCardCTA cta) noexcept;
// Every card but a coming-soon one can be pressed.
constexpr bool isEnabled(ProviderCardCTA cta) noexcept {
    return cta != ProviderCardCTA::comingSoon;
}
// Sign in and Enable open the connect panel; Connected opens the connection's page.
constexpr bool opensPanel(ProviderCardCTA cta) noexcept {
    return cta == ProviderCardCTA::signIn || cta == ProviderCardCTA::enable;
}
const std::string& accessibilityHint(ProviderCardCTA cta) noexcept;

// --- Credential page --------------------------------------------------------------

// The provider documentation page the connected view links to for revoking a credential
// or, without one, for creating and managing credentials.
struct ProviderCredentialPage {
    CatalogDoc doc;
    bool isRevocation = false;

    // "Revoke at " or "Manage credentials at ", the name, a space and "↗".
    std::string title(std::string_view providerName) const;

    friend bool operator==(const ProviderCredentialPage&, const ProviderCredentialPage&) = default;
};

// --- What a catalog row gives -----------------------------------------------------

// The kind of the row's auth modes; without one, token for a row with a compiled
// adapter and none for a row without.
std::optional<ProviderCredentialKind> credentialKind(const CatalogProvider& provider);
// The inputs of the row's kind; none without a kind.
std::vector<ProviderCredentialField> credentialFields(const CatalogProvider& provider);
// Connected first, then coming soon for a row that is not available or has no kind,
// then Sign in for oauth and Enable otherwise.
ProviderCardCTA cardCTA(const CatalogProvider& provider, bool isConnected);

// What a catalogue card knows of the owner's connections to its provider: none, at least
// one, or at least one whose last verification failed.
enum class ProviderCardConnection { none, connected, failed };
// The words of a card's call to action and meta row for that. A failed verification reads
// as failed: "Needs attention" and "Available · Verification failed", drawn in the danger
// colour, where a connected card says "Connected ✓" and "Available · Connected" in green.
// The call to action is the connected one either way: it opens the connection's page,
// where it can be verified again or its credential replaced.
struct ProviderCardStanding {
    ProviderCardCTA cta = ProviderCardCTA::comingSoon;
    bool failed = false;
    std::string ctaTitle;
    std::string ctaHint;
    // The meta row's words and what a screen reader says for them; none for a card with no
    // connection, where the availability dot shows.
    std::optional<std::string> status;
    std::optional<std::string> statusLabel;

    friend bool operator==(const ProviderCardStanding&, const ProviderCardStanding&) = default;
};
ProviderCardStanding cardStanding(const CatalogProvider& provider,
                                  ProviderCardConnection connection);
// The first research doc about revocation, else the first about keys, tokens or
// credentials; none otherwise.
std::optional<ProviderCredentialPage> credentialPage(const CatalogProvider& provider);

// --- Operation rows ---------------------------------------------------------------

// One toggle of a connection's allowed operations. Identity: the operation's wire name.
struct ConnectorOperationRow {
    Operation operation;
    // The row's title, a short verb phrase.
    std::string verbLabel;
    // One sentence on what the operation sends and reads.
    std::string detail;
    // What it acts on, from the catalog; none when the catalog has no entry for it.
    std::optional<std::string> resource;
    // It changes something at the provider.
    bool isMutation = false;
    CatalogTrustClass trustClass = CatalogTrustClass::ordinary;
    // Switched on when a connection is first made.
    bool defaultAllowed = false;
    // No toggle can ever switch it on: every admin operation takes its own approval.
    bool isLocked = false;

    const std::string& id() const noexcept { return operation.rawValue(); }
    bool showsTrustChip() const noexcept { return showsChip(trustClass); }
    // Why the toggle is locked; none when it is not.
    std::optional<std::string> lockReason() const;

    friend bool operator==(const ConnectorOperationRow&, const ConnectorOperationRow&) = default;
};
std::size_t hashValue(const ConnectorOperationRow& row) noexcept;

// What the views need to show and edit a connection's allowed operations. The functions
// that take no catalog read ServiceCatalog::current(); the others read the one given.
// Where the catalog has no entry for an operation, only a read counts as harmless: any
// other kind is a mutation, never on by default and never a verification probe.
namespace ProviderOperationProjection {

// Three operations carry fixed texts, whatever the catalog says; the others take their
// catalog entry's, or the wire name and a read-only sentence without one.
std::string verbLabel(Operation operation);
std::string verbLabel(Operation operation, const ServiceCatalog& catalog);
std::string detail(Operation operation);
std::string detail(Operation operation, const ServiceCatalog& catalog);
CatalogTrustClass trustClass(Operation operation);
CatalogTrustClass trustClass(Operation operation, const ServiceCatalog& catalog);
bool isMutation(Operation operation);
bool isMutation(Operation operation, const ServiceCatalog& catalog);

// One row per operation of the row's compiled adapter, in declaration order, from the
// row's own entries. No mutation and no admin operation is ever on by default.
std::vector<ConnectorOperationRow> rows(const CatalogProvider& provider);
// The operations of the rows that are on by default.
std::set<Operation> defaultAllowed(const CatalogProvider& provider);
// The toggled-on operations that belong to the row's unlocked rows: another provider's
// operations and admin operations are dropped even when their toggle is on.
std::set<Operation> allowedOperations(const CatalogProvider& provider,
                                      const std::set<Operation>& toggledOn);
// The provider's plain reads (no delivery or resource operation) a verification has not
// attested, ascending by wire name.
std::vector<Operation> unexercisedReads(Provider provider, const std::set<Operation>& attestedBy);
// The provider's first operation, in declaration order, that changes nothing; none when
// every one of them is a mutation.
std::optional<Operation> verificationProbe(Provider provider);
std::optional<Operation> verificationProbe(Provider provider, const ServiceCatalog& catalog);

}  // namespace ProviderOperationProjection

}  // namespace quorvane

namespace quorvane {

// --- Connect panel content ----------------------------------------------------------

// One reassurance row of the connect panel: a symbol name, a title and a detail.
struct ConnectPanelReassurance {
    std::string symbol;
    std::string title;
    std::string detail;

    friend bool operator==(const ConnectPanelReassurance&,
                           const ConnectPanelReassurance&) = default;
};

// Everything the connect panel shows for one catalog row before anything runs.
struct ConnectPanelContent {
    CatalogProvider provider;
    ProviderCredentialKind kind = ProviderCredentialKind::token;
    // The kind's panel verb and the provider's name: "Connect Acme", "Enable Acme".
    std::string title;
    std::string subtitle;
    std::vector<CatalogConnectionStep> connectionSteps;
    std::optional<std::string> providerCallout;
    std::optional<std::string> minimumPermission;
    std::vector<CatalogDoc> docs;
    std::vector<ProviderCredentialField> fields;
    std::vector<ConnectorOperationRow> operations;
    std::optional<std::string> rateLimitNote;
    std::optional<std::string> tokenLifetimeNote;
    // Whether the provider ever hands the secret value back; none without research.
    std::optional<std::string> valueSemantics;

    // None for a row without a credential kind: it cannot be connected.
    static std::optional<ConnectPanelContent> make(const CatalogProvider& provider);

    // The catalog ids whose panel offers browser authorization. No provider offers it
    // in this build.
    static const std::set<std::string>& oauthCapableProviders();

    // Where the credential stays and who is in control, and, only when the panel
    // really hands off to the provider's authorization page, a row saying so.
    std::vector<ConnectPanelReassurance> reassuranceRows() const;
    bool supportsOAuth() const;
    // None when browser authorization is offered, else why not.
    std::optional<std::string> oauthUnavailableMessage() const;

    friend bool operator==(const ConnectPanelContent&, const ConnectPanelContent&) = default;
};

// --- The running flow ------------------------------------------------------------------

// The three steps a connect attempt runs, in order (raw values 0, 1, 2).
enum class ConnectPanelStep { saveCredential = 0, createConnection = 1, verify = 2 };
inline constexpr std::array<ConnectPanelStep, 3> allConnectPanelSteps = {
    ConnectPanelStep::saveCredential, ConnectPanelStep::createConnection, ConnectPanelStep::verify};
constexpr int rawValue(ConnectPanelStep step) noexcept {
    return static_cast<int>(step);
}
std::optional<ConnectPanelStep> connectPanelStepFromRawValue(int value) noexcept;

enum class ConnectPanelStepState { pending, running, done, failed };
// The case names.
const std::string& rawValue(ConnectPanelStepState state) noexcept;

// Why an attempt stopped and what it had already left behind.
enum class ConnectPanelErrorCondition {
    rejectedCredential,
    insufficientPermission,
    rateLimited,
    unavailable,
    blockedByNetworkPolicy,
    invalidInput,
    unknown,
};
inline constexpr std::array<ConnectPanelErrorCondition, 7> allConnectPanelErrorConditions = {
    ConnectPanelErrorCondition::rejectedCredential,
    ConnectPanelErrorCondition::insufficientPermission,
    ConnectPanelErrorCondition::rateLimited,
    ConnectPanelErrorCondition::unavailable,
    ConnectPanelErrorCondition::blockedByNetworkPolicy,
    ConnectPanelErrorCondition::invalidInput,
    ConnectPanelErrorCondition::unknown};
// The case names.
const std::string& rawValue(ConnectPanelErrorCondition condition) noexcept;

struct ConnectPanelFailure {
    // The error's own text.
    std::string message;
    ConnectPanelErrorCondition condition = ConnectPanelErrorCondition::unknown;
    ConnectPanelStep failedStep = ConnectPanelStep::saveCredential;
    bool connectionCreated = false;
    bool keychainItemCreated = false;
    // A replacement's or a move's connection that another program removed meanwhile: no
    // attempt can go on with it.
    bool connectionRemoved = false;

    friend bool operator==(const ConnectPanelFailure&, const ConnectPanelFailure&) = default;
};

// Where the panel's flow stands. A plain value the flow replaces as it goes.
struct ConnectPanelPhase {
    enum class Case {
        idle,
        waitingForProvider,
        savingCredential,
        creatingConnection,
        verifying,
        verified,
        failed,
    };

    Case phase = Case::idle;
    // With verified: the identity the verification reported, if any.
    std::optional<std::string> principal;
    // With failed: where and how the attempt stopped.
    std::optional<ConnectPanelFailure> failure;

    static ConnectPanelPhase idle() { return {}; }
    static ConnectPanelPhase waitingForProvider() { return {Case::waitingForProvider, {}, {}}; }
    static ConnectPanelPhase savingCredential() { return {Case::savingCredential, {}, {}}; }
    static ConnectPanelPhase creatingConnection() { return {Case::creatingConnection, {}, {}}; }
    static ConnectPanelPhase verifying() { return {Case::verifying, {}, {}}; }
    static ConnectPanelPhase verified(std::optional<std::string> principal) {
        return {Case::verified, std::move(principal), {}};
    }
    static ConnectPanelPhase failed(ConnectPanelFailure failure) {
        return {Case::failed, {}, std::move(failure)};
    }

    // Only while one of the three steps runs.
    bool isRunning() const noexcept;
    // A failed attempt keeps what the owner typed.
    bool keepsEnteredFields() const noexcept;
    // Cancelling deletes the keychain item only when this failed attempt saved one.
    bool cancelDeletesKeychainItem() const noexcept;
    bool showsProgressRows() const noexcept;
    ConnectPanelStepState state(ConnectPanelStep step) const noexcept;

    friend bool operator==(const ConnectPanelPhase&, const ConnectPanelPhase&) = default;
};

// --- Errors ----------------------------------------------------------------------------

enum class ConnectPanelErrorAction { editFields, openDocs, retry, report };
// The case names.
const std::string& rawValue(ConnectPanelErrorAction action) noexcept;
// "Edit fields", "Open docs", "Retry", "Report this".
const std::string& title(ConnectPanelErrorAction action) noexcept;

struct ConnectPanelStandardError {
    ConnectPanelErrorCondition condition = ConnectPanelErrorCondition::unknown;
    std::string title;
    std::string body;
    // In button order.
    std::vector<ConnectPanelErrorAction> actions;

    friend bool operator==(const ConnectPanelStandardError&,
                           const ConnectPanelStandardError&) = default;
};

namespace ConnectPanelErrors {

inline constexpr std::string_view noBindingsYet =
    "Bind this connection to an environment to use it.";
inline constexpr std::string_view noActivityYet =
    "Nothing has been requested through this connection yet.";

// Any error but the core's is unknown; a transport error naming an operation template
// the network policy refused is that policy's, any other transport error unavailable.
ConnectPanelErrorCondition condition(const std::exception& error);
// The title, body and buttons of a condition. The retry-after text is used only when
// rate limited, the fallback message only for invalid input and unknown errors.
ConnectPanelStandardError standard(ConnectPanelErrorCondition condition,
                                   const CatalogProvider& provider,
                                   const std::optional<std::string>& retryAfter,
                                   const std::optional<std::string>& fallbackMessage);
// The same for an error, its own sentence as the fallback message.
ConnectPanelStandardError standard(const std::exception& error, const CatalogProvider& provider,
                                   const std::optional<std::string>& retryAfter);

}  // namespace ConnectPanelErrors

}  // namespace quorvane

namespace quorvane {

// --- Short form and surfaces ---------------------------------------------------------

// The bounds of the catalog's short provider texts, which sit on cards, chips and
// one-line sentences, and a checker that words every breach of them. Only the catalog's
// own checks call it.
namespace ProviderShortForm {

struct Bound {
    int minLines = 0;
    int maxLines = 0;
    int maxWordsPerLine = 0;
    int maxCharactersPerLine = 0;

    friend bool operator==(const Bound&, const Bound&) = default;
};

namespace Bounds {
inline constexpr Bound valueLine{1, 1, 9, 64};
inline constexpr Bound capabilityVerbs{3, 5, 5, 32};
inline constexpr Bound accessChip{1, 1, 6, 44};
inline constexpr Bound tokenSource{1, 1, 16, 104};
}  // namespace Bounds

// The breaches of one field's lines, each as a sentence naming `field`. Words are runs
// of anything but white space; characters are user-perceived ones.
std::vector<std::string> violations(const std::vector<std::string>& lines, const Bound& bound,
                                    std::string_view field);
// The breaches of a provider's whole short form.
std::vector<std::string> violations(const CatalogProvider& provider);
// The provider's long texts, empty ones left out.
std::vector<std::string> longFormText(const CatalogProvider& provider);

}  // namespace ProviderShortForm

// The texts one place shows of a provider, in display order; empty texts are dropped.
struct ProviderSurface {
    std::string name;
    std::vector<std::string> strings;

    ProviderSurface(std::string name, std::vector<std::string> strings);

    friend bool operator==(const ProviderSurface&, const ProviderSurface&) = default;
};

namespace ProviderSurfaceProjection {

ProviderSurface spotlight(const CatalogProvider& provider, bool isConnected);
ProviderSurface card(const CatalogProvider& provider, bool isConnected);
ProviderSurface detail(const CatalogProvider& provider);
ProviderSurface connectPanel(const CatalogProvider& provider);
ProviderSurface connected(const CatalogProvider& provider, std::string_view statusLabel,
                          std::string_view lastVerified);
// Spotlight and card each not connected then connected, the page, the panel and the
// connected view.
std::vector<ProviderSurface> defaultSurfaces(const CatalogProvider& provider);
// The label of the provider's category in the compiled catalog, else its raw value.
std::string category(const CatalogProvider& provider);
// "Available · Connected", "Coming soon" or "Available".
std::string statusLine(const CatalogProvider& provider, bool isConnected);

}  // namespace ProviderSurfaceProjection

}  // namespace quorvane

template <>
struct std::hash<quorvane::ConnectorOperationRow> {
    std::size_t operator()(const quorvane::ConnectorOperationRow& value) const noexcept {
        return quorvane::hashValue(value);
    }
};

template <>
struct std::hash<quorvane::ProviderCredentialField> {
    std::size_t operator()(const quorvane::ProviderCredentialField& value) const noexcept {
        return quorvane::hashValue(value);
    }
};
