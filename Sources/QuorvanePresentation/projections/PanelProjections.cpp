/*
 * Turns catalog rows, connection states and errors into the labels, hints, input fields and
 * operation rows of the provider cards and the connect panel. Much of it rests on credentialKind,
 * which reads a kind out of the provider's auth mode wording and so decides the card's button, the
 * fields and whether a panel exists. ProviderOperationProjection::rows feeds both the panel and
 * the sets of allowed operations. ConnectPanelPhase and ConnectPanelErrors word the running flow
 * and its failures. ProviderShortForm measures catalog text against bounds, and ProviderSurface
 * gathers the strings of one view.
 */
#include "QuorvanePresentation/projections/PanelProjections.hpp"

#include <algorithm>
#include <functional>
#include <utility>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordHash.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

namespace quorvane {

namespace {

using Kind = ProviderCredentialKind;
using Role = ProviderCredentialField::Role;

bool contains(std::string_view text, std::string_view piece) {
    return text.find(piece) != std::string_view::npos;
}

std::string lowered(std::string_view text) {
    return platform::text::lowercased(text);
}

// The first " and " in any letter case. Only ASCII letters are compared, so a byte
// offset found here is one of the text itself.
std::size_t findAndIgnoringCase(std::string_view text) {
    constexpr std::string_view needle = " and ";
    if (text.size() < needle.size()) {
        return std::string_view::npos;
    }
    // Returns the offset of the space before the word, so "Key ID AND Secret" gives 6. The spaces
    // belong to the needle, which keeps the "and" inside a word such as "Brand" from matching.
    for (std::size_t start = 0; start + needle.size() <= text.size(); ++start) {
        if (platform::text::equalsIgnoringASCIICase(text.substr(start, needle.size()), needle)) {
            return start;
        }
    }
    return std::string_view::npos;
}

}  // namespace

// --- Credential kinds ---------------------------------------------------------

const std::string& rawValue(ProviderCredentialKind kind) noexcept {
    // Indexed by the enumerator's number, so the strings must stand in the enum's order and a new
    // kind needs its string at the matching place. The array is static, which keeps the returned
    // reference valid after the call.
    static const std::array<std::string, 6> values = {"oauth",
                                                      "token",
                                                      "key-pair",
                                                      "sid-and-token",
                                                      "client-id-and-secret",
                                                      "service-account-file"};
    return values[static_cast<std::size_t>(kind)];
}

// The inverse of rawValue, found by comparing the text of each listed kind. The match is exact, so
// "OAuth" gives an empty optional where "oauth" gives a kind.
std::optional<ProviderCredentialKind> providerCredentialKindFromRawValue(
    std::string_view text) noexcept {
    for (Kind kind : allProviderCredentialKinds) {
        if (rawValue(kind) == text) {
            return kind;
        }
    }
    return std::nullopt;
}

// This wording and panelVerb part only for OAuth, "Sign in" here and "Connect" there; the other
// kinds read "Enable" in both.
const std::string& ctaTitle(ProviderCredentialKind kind) noexcept {
    static const std::string signIn = "Sign in";
    static const std::string enable = "Enable";
    return kind == Kind::oauth ? signIn : enable;
}

// ConnectPanelContent::make puts the provider's name after this verb, so it has to read as the
// start of a title, as in "Connect GitHub" or "Enable GitHub".
const std::string& panelVerb(ProviderCredentialKind kind) noexcept {
    static const std::string connect = "Connect";
    static const std::string enable = "Enable";
    return kind == Kind::oauth ? connect : enable;
}

std::optional<ProviderCredentialKind> credentialKindOfMode(std::string_view mode) {
    // The order decides: "sid" inside any word wins, "token" wins over "oauth", and
    // "service account" is tested before the bare "key" a JSON key file mentions.
    struct Rule {
        std::string_view piece;
        Kind kind;
    };
    static constexpr std::array<Rule, 11> rules = {{
        {"sid", Kind::sidAndToken},
        {"client id", Kind::clientIDAndSecret},
        {"client credentials", Kind::clientIDAndSecret},
        {"client secret", Kind::clientIDAndSecret},
        {"access key", Kind::keyPair},
        {"key pair", Kind::keyPair},
        {"keypair", Kind::keyPair},
        {"token", Kind::token},
        {"oauth", Kind::oauth},
        {"service account", Kind::serviceAccountFile},
        {"key", Kind::token},
    }};
    // The pieces in the table are lower case, so the mode is lowered once before the search. "API
    // key" passes the first ten rules and becomes a token by the last one, while "Access key and
    // secret" stops at "access key" and becomes a key pair.
    const std::string text = lowered(mode);
    for (const Rule& rule : rules) {
        if (contains(text, rule.piece)) {
            return rule.kind;
        }
    }
    return std::nullopt;
}

// The first mode that any rule recognises decides, so the order of the provider's list matters. A
// mode no rule knows is skipped: "Basic" followed by "OAuth" gives OAuth, and a list without a
// known mode gives nothing.
std::optional<ProviderCredentialKind> deriveCredentialKind(
    const std::vector<std::string>& authModes) {
    for (const std::string& mode : authModes) {
        if (std::optional<Kind> kind = credentialKindOfMode(mode)) {
            return kind;
        }
    }
    return std::nullopt;
}

// --- Credential fields ----------------------------------------------------------

const std::string& rawValue(ProviderCredentialField::Role role) noexcept {
    static const std::array<std::string, 3> values = {"identifier", "secret", "file"};
    return values[static_cast<std::size_t>(role)];
}

// Mixes the key, the label and the role, so an equality used beside this hash must not call two
// fields equal when they differ in one of these three.
std::size_t hashValue(const ProviderCredentialField& field) noexcept {
    std::size_t seed = std::hash<std::string>{}(field.key);
    const auto mix = [&seed](std::size_t value) { recordjson::hashCombine(seed, value); };
    mix(std::hash<std::string>{}(field.label));
    mix(static_cast<std::size_t>(field.role));
    return seed;
}

// A slash takes precedence over the word "and": "SID / Key and token" gives "SID" and "Key and
// token". Text with neither comes back as a single part, exactly as it was passed and without
// trimming.
std::vector<std::string> ProviderCredentialField::splitCompositeLabel(std::string_view text) {
    std::vector<std::string> parts;
    if (contains(text, "/")) {
        std::size_t start = 0;
        // The condition allows start to equal the size, so text ending in a slash takes one more
        // turn, adds nothing and leaves by the break. Pieces of no length are skipped, so
        // "ID//Token" gives two parts and "/" gives none.
        while (start <= text.size()) {
            const std::size_t slash = text.find('/', start);
            const std::size_t end = slash == std::string_view::npos ? text.size() : slash;
            if (end > start) {
                parts.push_back(platform::text::trimmedWhiteSpace(text.substr(start, end - start)));
            }
            if (slash == std::string_view::npos) {
                break;
            }
            start = slash + 1;
        }
        return parts;
    }
    const std::size_t match = findAndIgnoringCase(text);
    if (match == std::string_view::npos) {
        parts.emplace_back(text);
        return parts;
    }
    // Only the first match splits, and the 5 is the length of " and " with its spaces. In "Key ID
    // and Secret" the match is at 6, so the parts are the first six characters and the text from
    // offset 11.
    parts.push_back(platform::text::trimmedWhiteSpace(text.substr(0, match)));
    parts.push_back(platform::text::trimmedWhiteSpace(text.substr(match + 5)));
    return parts;
}

std::vector<ProviderCredentialField> ProviderCredentialField::fields(
    ProviderCredentialKind kind, const std::vector<std::string>& authModes) {
    // The provider's own wording labels the inputs: its first mode of this kind, or its
    // first mode of any kind when it names none of this one.
    std::optional<std::string> mode;
    for (const std::string& candidate : authModes) {
        // A mode no rule recognises yields an empty optional, which equals no kind, so it can only
        // be picked by the fallback below.
        if (credentialKindOfMode(candidate) == kind) {
            mode = candidate;
            break;
        }
    }
    // This serves the kind that credentialKind assumes for a compiled adapter: with the single
    // mode "Bearer" the kind is a token that no mode names, and the input is still labelled
    // "Bearer".
    if (!mode && !authModes.empty()) {
        mode = authModes.front();
    }

    switch (kind) {
        // OAuth has no typed input. The empty list is a complete answer here, not a sign that the
        // kind is unknown.
        case Kind::oauth:
            return {};
        case Kind::token:
            return {{"token", mode.value_or("API token"), Role::secret}};
        case Kind::keyPair: {
            // The wording follows the mode: "Access key" labels the inputs "Access key ID" and
            // "Secret access key", while "Key pair" labels them "Key ID" and "Key secret". The
            // field keys stay the same in both cases.
            const bool accessKey = mode && contains(lowered(*mode), "access key");
            return {{"key-id", accessKey ? "Access key ID" : "Key ID", Role::identifier},
                    {"key-secret", accessKey ? "Secret access key" : "Key secret", Role::secret}};
        }
        case Kind::sidAndToken: {
            const std::vector<std::string> parts =
                splitCompositeLabel(mode.value_or("Account SID and Auth token"));
            // The split may give fewer than two parts, so each label has its own default. "Account
            // SID / Auth token" fills both, "Account SID" alone leaves the second as "Auth token",
            // and parts after the second are ignored.
            return {{"sid", parts.empty() ? "Account SID" : parts[0], Role::identifier},
                    {"token", parts.size() >= 2 ? parts[1] : "Auth token", Role::secret}};
        }
        case Kind::clientIDAndSecret:
            return {{"client-id", "Client ID", Role::identifier},
                    {"client-secret", "Client secret", Role::secret}};
        case Kind::serviceAccountFile:
            return {{"service-account", mode.value_or("Service account JSON"), Role::file}};
    }
    return {};
}

// --- Card call to action ----------------------------------------------------------

const std::string& rawValue(ProviderCardCTA cta) noexcept {
    // This table, the titles and the hints below are indexed by the same enum, so a new call to
    // action needs a string at the same place in all three. An array whose size grows without a
    // new string holds an empty one at its end.
    static const std::array<std::string, 4> values = {"signIn", "enable", "comingSoon",
                                                      "connected"};
    return values[static_cast<std::size_t>(cta)];
}

const std::string& title(ProviderCardCTA cta) noexcept {
    static const std::array<std::string, 4> values = {"Sign in", "Enable", "Coming soon",
                                                      "Connected \u2713"};
    return values[static_cast<std::size_t>(cta)];
}

const std::string& accessibilityHint(ProviderCardCTA cta) noexcept {
    static const std::array<std::string, 4> values = {
        "Opens the connection panel, which hands off to the provider's authorization page",
        "Opens the connection panel, where the credential and the allowed operations are "
        "configured",
        "No adapter has shipped for this service, so there is nothing to connect",
        "Opens this connection's page"};
    return values[static_cast<std::size_t>(cta)];
}

// --- Credential page --------------------------------------------------------------

std::string ProviderCredentialPage::title(std::string_view providerName) const {
    std::string text = isRevocation ? "Revoke at " : "Manage credentials at ";
    text += providerName;
    text += " \u2197";
    return text;
}

// --- What a catalog row gives -----------------------------------------------------

std::optional<ProviderCredentialKind> credentialKind(const CatalogProvider& provider) {
    // The provider's wording comes first, and the adapter matters only when no mode is recognised.
    // An empty result has wide effect: credentialFields gives no fields, ConnectPanelContent::make
    // gives no panel, and cardCTA says "Coming soon" unless the provider is connected.
    if (std::optional<Kind> kind = deriveCredentialKind(provider.authModes)) {
        return kind;
    }
    // A compiled adapter always takes at least one secret, even when the catalog does
    // not say which.
    if (provider.implemented) {
        return Kind::token;
    }
    return std::nullopt;
}

std::vector<ProviderCredentialField> credentialFields(const CatalogProvider& provider) {
    const std::optional<Kind> kind = credentialKind(provider);
    if (!kind) {
        return {};
    }
    return ProviderCredentialField::fields(*kind, provider.authModes);
}

ProviderCardStanding cardStanding(const CatalogProvider& provider,
                                  ProviderCardConnection connection) {
    ProviderCardStanding standing;
    // A failed connection still counts as a connection, so its call to action stays the connected
    // one and only the title and hint are replaced below. That way a card in trouble leads to the
    // connection's page and not back to the connection panel.
    standing.cta = cardCTA(provider, connection != ProviderCardConnection::none);
    standing.failed = connection == ProviderCardConnection::failed;
    standing.ctaTitle = standing.failed ? "Needs attention" : title(standing.cta);
    standing.ctaHint = standing.failed ? "Opens this connection's page, where it can be verified "
                                         "again or its credential replaced"
                                       : accessibilityHint(standing.cta);
    // With no connection neither branch runs, and the status and its label keep the defaults of
    // ProviderCardStanding. The label says the same as the visible status without the middle dot.
    if (connection == ProviderCardConnection::connected) {
        standing.status = ProviderSurfaceProjection::statusLine(provider, true);
        standing.statusLabel = "Available and connected";
    } else if (standing.failed) {
        standing.status = "Available \u00b7 Verification failed";
        standing.statusLabel = "Available, connected, verification failed";
    }
    return standing;
}

ProviderCardCTA cardCTA(const CatalogProvider& provider, bool isConnected) {
    // An existing connection is tested before availability, so a provider that is no longer marked
    // available keeps its connected card. Availability alone does not open the panel either:
    // without a credential kind there would be nothing to ask for, and the card reads "Coming
    // soon".
    if (isConnected) {
        return ProviderCardCTA::connected;
    }
    if (provider.availability != CatalogAvailability::available) {
        return ProviderCardCTA::comingSoon;
    }
    const std::optional<Kind> kind = credentialKind(provider);
    if (!kind) {
        return ProviderCardCTA::comingSoon;
    }
    return *kind == Kind::oauth ? ProviderCardCTA::signIn : ProviderCardCTA::enable;
}

std::optional<ProviderCredentialPage> credentialPage(const CatalogProvider& provider) {
    // An absent research record and one without docs are treated alike, so the reference taken
    // below is always to a list with at least one page.
    if (!provider.research || provider.research->docs.empty()) {
        return std::nullopt;
    }
    const std::vector<CatalogDoc>& docs = provider.research->docs;
    // A page about revoking beats one about creating: the link is what the owner follows
    // to take a credential out of use.
    for (const CatalogDoc& doc : docs) {
        const std::string label = lowered(doc.label);
        // "revok" catches revoke, revoked and revoking, while "revocation" is spelled with a c and
        // needs its own test. This pass goes through the docs before the next one starts, so a
        // revocation page listed last still beats a token page listed first.
        if (contains(label, "revok") || contains(label, "revocation")) {
            return ProviderCredentialPage{doc, true};
        }
    }
    static constexpr std::array<std::string_view, 6> credentialWords = {
        "api key", "api keys", "auth token", "access token", "token", "credential"};
    // The outer loop runs over the docs, so the first matching page in stored order wins,
    // whichever word it matched. The order of the words has no effect on the result.
    for (const CatalogDoc& doc : docs) {
        const std::string label = lowered(doc.label);
        for (std::string_view word : credentialWords) {
            if (contains(label, word)) {
                return ProviderCredentialPage{doc, false};
            }
        }
    }
    return std::nullopt;
}

// --- Operation rows ---------------------------------------------------------------

std::optional<std::string> ConnectorOperationRow::lockReason() const {
    if (!isLocked) {
        return std::nullopt;
    }
    return "Admin operations are never allowed by a toggle. Each one takes its own approval "
           "on this computer.";
}

std::size_t hashValue(const ConnectorOperationRow& row) noexcept {
    // Starts from the operation and mixes in the other fields one by one. An absent resource mixes
    // in a fixed number, so it still takes its turn in the sequence. A field added to the row
    // needs its own line here if rows that differ only in it should hash apart.
    std::size_t seed = std::hash<Operation>{}(row.operation);
    const auto mix = [&seed](std::size_t value) { recordjson::hashCombine(seed, value); };
    mix(std::hash<std::string>{}(row.verbLabel));
    mix(std::hash<std::string>{}(row.detail));
    mix(row.resource ? std::hash<std::string>{}(*row.resource) : 0x51ed27u);
    mix(static_cast<std::size_t>(row.isMutation));
    mix(static_cast<std::size_t>(row.trustClass));
    mix(static_cast<std::size_t>(row.defaultAllowed));
    mix(static_cast<std::size_t>(row.isLocked));
    return seed;
}

namespace ProviderOperationProjection {

namespace {

struct FixedTexts {
    Operation operation;
    std::string_view verbLabel;
    std::string_view detail;
};

// Worded here rather than in the catalog because what they promise (no prompt sent,
// an exact destination required) must not drift with a catalog edit.
constexpr std::array<FixedTexts, 3> fixedTexts = {{
    {Operation::openAIListModels, "List available models",
     "Lists up to 25 model IDs the account can see. Sends no prompt and reads no data."},
    {Operation::cloudflareVerifyToken, "Verify token",
     "Reports whether the saved API token is active, disabled or expired."},
    {Operation::cloudflareWorkerSecretPut, "Deliver Worker secret",
     "Writes a secret to one named Worker script and deploys a new version. Higher exposure: "
     "it needs an exact destination and an explicitly approved source item."},
}};

// The pointer leads into a constant table that lives as long as the program, so callers may keep
// it. Null means the operation has no fixed wording, which is the usual case.
const FixedTexts* fixedTextsOf(Operation operation) {
    for (const FixedTexts& texts : fixedTexts) {
        if (texts.operation == operation) {
            return &texts;
        }
    }
    return nullptr;
}

// An unknown provider and a known provider without details for the operation both come back empty,
// so callers need a single fallback for the two cases.
std::optional<CatalogOperation> entryOf(Operation operation, const ServiceCatalog& catalog) {
    const std::optional<CatalogProvider> provider =
        catalog.provider(operation.provider().rawValue());
    if (!provider) {
        return std::nullopt;
    }
    return provider->detail(operation);
}

bool isRead(Operation operation) {
    return operation.taxonomy().kind == OperationKind::read;
}

// Without a catalog entry the operation's fixed class decides: anything but a read
// changes something at the provider.
bool fallbackIsMutation(Operation operation) {
    return !isRead(operation);
}

// Only a read may be described as harmless; without a catalog entry anything else is
// said to change the provider, as it is treated.
std::string fallbackDetail(Operation operation) {
    return isRead(operation) ? std::string("A read-only provider metadata operation.")
                             : std::string("An operation that changes something at the provider.");
}

// Used when the catalog has no entry. The Worker secret write is named first, so it counts as
// production affecting whatever its taxonomy says. A read is ordinary without a look at its
// taxonomy trust; the remaining operations are matched to a catalog class by the raw text of their
// trust.
CatalogTrustClass fallbackTrustClass(Operation operation) {
    if (operation == Operation::cloudflareWorkerSecretPut) {
        return CatalogTrustClass::productionAffecting;
    }
    if (isRead(operation)) {
        return CatalogTrustClass::ordinary;
    }
    return catalogTrustClassFromRawValue(rawValue(operation.taxonomy().trust))
        .value_or(CatalogTrustClass::ordinary);
}

}  // namespace

// Tries the fixed text, then the catalog, and last the operation's raw value, so the result is a
// name even for an operation the catalog does not describe. The detail function takes the same
// steps but ends in a general sentence.
std::string verbLabel(Operation operation, const ServiceCatalog& catalog) {
    if (const FixedTexts* texts = fixedTextsOf(operation)) {
        return std::string(texts->verbLabel);
    }
    if (std::optional<CatalogOperation> entry = entryOf(operation, catalog)) {
        return entry->verbLabel;
    }
    return operation.rawValue();
}

std::string verbLabel(Operation operation) {
    return verbLabel(operation, ServiceCatalog::current());
}

std::string detail(Operation operation, const ServiceCatalog& catalog) {
    if (const FixedTexts* texts = fixedTextsOf(operation)) {
        return std::string(texts->detail);
    }
    if (std::optional<CatalogOperation> entry = entryOf(operation, catalog)) {
        return entry->detail;
    }
    return fallbackDetail(operation);
}

std::string detail(Operation operation) {
    return detail(operation, ServiceCatalog::current());
}

// No fixed text takes part here: the catalog's class stands when there is an entry, and the
// fallback applies only without one. The mutation test below works in the same way.
CatalogTrustClass trustClass(Operation operation, const ServiceCatalog& catalog) {
    if (std::optional<CatalogOperation> entry = entryOf(operation, catalog)) {
        return entry->trustClass;
    }
    return fallbackTrustClass(operation);
}

CatalogTrustClass trustClass(Operation operation) {
    return trustClass(operation, ServiceCatalog::current());
}

bool isMutation(Operation operation, const ServiceCatalog& catalog) {
    if (std::optional<CatalogOperation> entry = entryOf(operation, catalog)) {
        return entry->isMutation;
    }
    return fallbackIsMutation(operation);
}

bool isMutation(Operation operation) {
    return isMutation(operation, ServiceCatalog::current());
}

// Builds one row per operation in the order the provider lists them. ConnectPanelContent::make
// shows these rows, and defaultAllowed and allowedOperations filter the same rows, so a change to
// locking or defaults here reaches the panel and both sets together.
std::vector<ConnectorOperationRow> rows(const CatalogProvider& provider) {
    std::vector<ConnectorOperationRow> result;
    for (Operation operation : provider.operations()) {
        ConnectorOperationRow row;
        row.operation = operation;
        if (std::optional<CatalogOperation> entry = provider.detail(operation)) {
            row.verbLabel = entry->verbLabel;
            row.detail = entry->detail;
            row.resource = entry->resource;
            row.isMutation = entry->isMutation;
            row.trustClass = entry->trustClass;
        } else {
            // The resource is left unset in this branch, since only a catalog entry names one.
            const FixedTexts* texts = fixedTextsOf(operation);
            row.verbLabel = texts ? std::string(texts->verbLabel) : operation.rawValue();
            row.detail = texts ? std::string(texts->detail) : fallbackDetail(operation);
            row.isMutation = fallbackIsMutation(operation);
            row.trustClass = fallbackTrustClass(operation);
        }
        // This has to follow both branches, because each of them sets the trust class that it
        // reads, and it has to precede the default, which depends on the lock.
        row.isLocked = row.trustClass == CatalogTrustClass::admin;
        // Whatever the catalog says, nothing that changes the provider and nothing admin
        // starts allowed: the owner switches each one on deliberately.
        const bool mayStartOn = !row.isMutation && !row.isLocked;
        const std::optional<CatalogOperation> entry = provider.detail(operation);
        // An entry can only hold an operation back, never push one past mayStartOn. A read that
        // the catalog marks as off starts off, a read without an entry starts on if its class is
        // not admin, and a change stays off even when its entry says it is enabled.
        row.defaultAllowed = mayStartOn && (!entry || entry->defaultEnabled);
        result.push_back(std::move(row));
    }
    return result;
}

std::set<Operation> defaultAllowed(const CatalogProvider& provider) {
    std::set<Operation> result;
    for (const ConnectorOperationRow& row : rows(provider)) {
        if (row.defaultAllowed) {
            result.insert(row.operation);
        }
    }
    return result;
}

// Keeps a toggle only if the provider has a row for the operation and the row is not locked. If
// the caller passes one read, one admin operation and one operation of another provider, only the
// read comes back. This is where the promise in lockReason is kept, whatever set arrives.
std::set<Operation> allowedOperations(const CatalogProvider& provider,
                                      const std::set<Operation>& toggledOn) {
    std::set<Operation> result;
    for (const ConnectorOperationRow& row : rows(provider)) {
        if (!row.isLocked && toggledOn.contains(row.operation)) {
            result.insert(row.operation);
        }
    }
    return result;
}

std::vector<Operation> unexercisedReads(Provider provider, const std::set<Operation>& attestedBy) {
    std::vector<Operation> result;
    for (Operation operation : Operation::allCases()) {
        // Four conditions must hold together: the operation belongs to this provider, it is a
        // read, it does not act on a resource, and nothing in the passed set has attested it yet.
        if (operation.provider() == provider && isRead(operation) &&
            !operation.isResourceOperation() && !attestedBy.contains(operation)) {
            result.push_back(operation);
        }
    }
    // Ordering by raw value makes the list independent of the order in which Operation declares
    // its cases.
    std::stable_sort(result.begin(), result.end(), [](Operation left, Operation right) {
        return left.rawValue() < right.rawValue();
    });
    return result;
}

std::optional<Operation> verificationProbe(Provider provider, const ServiceCatalog& catalog) {
    return catalog.verificationProbe(provider);
}

std::optional<Operation> verificationProbe(Provider provider) {
    return verificationProbe(provider, ServiceCatalog::current());
}

}  // namespace ProviderOperationProjection

}  // namespace quorvane

namespace quorvane {

// --- Connect panel content ----------------------------------------------------------

namespace {

std::string valueSemanticsOf(SecretValueRetrievability retrievability) {
    switch (retrievability) {
        case SecretValueRetrievability::yes:
            return "Value readable by authorized callers";
        case SecretValueRetrievability::metadataOnly:
            return "Metadata only; value never returned";
        case SecretValueRetrievability::oneTime:
            return "Shown once by the provider";
        case SecretValueRetrievability::mixed:
            return "Mixed by endpoint";
    }
    // The switch has no default label, so a compiler that warns about unhandled enumerators can
    // point here when one is added. This line covers a value outside the enum and gives the same
    // text as the mixed case.
    return "Mixed by endpoint";
}

constexpr std::string_view connectPanelView = "Connect panel";

}  // namespace

std::optional<ConnectPanelContent> ConnectPanelContent::make(const CatalogProvider& provider) {
    // Without a credential kind there is no title verb and no field to show, so the result is
    // empty and the caller has to handle a provider without a panel, as
    // ProviderSurfaceProjection::connectPanel does.
    const std::optional<ProviderCredentialKind> kind = credentialKind(provider);
    if (!kind) {
        return std::nullopt;
    }
    ConnectPanelContent content;
    content.provider = provider;
    content.kind = *kind;
    content.title = panelVerb(*kind) + " " + provider.name;
    content.subtitle = "Once connected, you can bind this connection to project environments.";
    content.connectionSteps = provider.connectionSteps;
    content.providerCallout = provider.providerCallout;
    content.minimumPermission = provider.minimumPermission;
    // Docs and value semantics come only from research; without it both keep their defaults, while
    // the rest of the panel is still filled.
    if (provider.research) {
        content.docs = provider.research->docs;
        content.valueSemantics = valueSemanticsOf(provider.research->valueRetrievable);
    }
    content.fields = ProviderCredentialField::fields(*kind, provider.authModes);
    content.operations = ProviderOperationProjection::rows(provider);
    content.rateLimitNote = provider.rateLimitNote;
    content.tokenLifetimeNote = provider.tokenLifetimeNote;
    return content;
}

const std::set<std::string>& ConnectPanelContent::oauthCapableProviders() {
    // The set is empty, so supportsOAuth is false for each provider, oauthUnavailableMessage gives
    // its sentence and reassuranceRows leaves out the browser row. Adding a provider's id here
    // switches all three at once, so the sign-in it promises has to work by then.
    static const std::set<std::string> none;
    return none;
}

bool ConnectPanelContent::supportsOAuth() const {
    return oauthCapableProviders().contains(provider.id);
}

std::optional<std::string> ConnectPanelContent::oauthUnavailableMessage() const {
    if (supportsOAuth()) {
        return std::nullopt;
    }
    return "OAuth for " + provider.name + " is not available in this version.";
}

std::vector<ConnectPanelReassurance> ConnectPanelContent::reassuranceRows() const {
    std::vector<ConnectPanelReassurance> rows;
    // Promising a browser hand-off the panel does not make would tell the owner to
    // expect a page that never opens.
    if (supportsOAuth()) {
        rows.push_back(
            {"arrow.up.right.square", "You're connecting to " + provider.name,
             "Continuing opens " + provider.name + "'s own authorization page in your browser."});
    }
    // This row and the next one are added for each provider, so the list holds two rows without
    // OAuth and three with it, the browser row first.
    rows.push_back({"lock.shield", "Private and secure",
                    std::string(PlatformWording::text(
                        connectPanelView,
                        "The credential stays on this Mac in the Data Protection Keychain, and "
                        "Quorvane uses it only for the operations you allow."))});
    rows.push_back({"hand.raised", "You're in control",
                    "You can revoke this connection at any time from its Connection tab, and at " +
                        provider.name + "."});
    return rows;
}

// --- The running flow ------------------------------------------------------------------

std::optional<ConnectPanelStep> connectPanelStepFromRawValue(int value) noexcept {
    // Goes through the known steps, so a number that belongs to none of them gives an empty
    // optional. Casting the number directly would produce a step that the rows cannot show.
    for (ConnectPanelStep step : allConnectPanelSteps) {
        if (rawValue(step) == value) {
            return step;
        }
    }
    return std::nullopt;
}

const std::string& rawValue(ConnectPanelStepState state) noexcept {
    static const std::array<std::string, 4> values = {"pending", "running", "done", "failed"};
    return values[static_cast<std::size_t>(state)];
}

const std::string& rawValue(ConnectPanelErrorCondition condition) noexcept {
    // Indexed by the condition's number, so the strings keep the enum's order, read across each
    // line and then down.
    static const std::array<std::string, 7> values = {
        "rejectedCredential",     "insufficientPermission", "rateLimited", "unavailable",
        "blockedByNetworkPolicy", "invalidInput",           "unknown"};
    return values[static_cast<std::size_t>(condition)];
}

bool ConnectPanelPhase::isRunning() const noexcept {
    return phase == Case::savingCredential || phase == Case::creatingConnection ||
           phase == Case::verifying;
}

bool ConnectPanelPhase::keepsEnteredFields() const noexcept {
    return phase == Case::failed;
}

bool ConnectPanelPhase::cancelDeletesKeychainItem() const noexcept {
    // Reports true only after a failure that left an item behind. A cancel while the flow runs, or
    // after it has verified, reports false, and so does a failed phase that carries no failure
    // details.
    return phase == Case::failed && failure && failure->keychainItemCreated;
}

bool ConnectPanelPhase::showsProgressRows() const noexcept {
    // The rows appear once saving begins and stay through success and failure, the phases in which
    // state() can give something other than pending.
    return phase != Case::idle && phase != Case::waitingForProvider;
}

ConnectPanelStepState ConnectPanelPhase::state(ConnectPanelStep step) const noexcept {
    using State = ConnectPanelStepState;
    // The step running now: those before it are done, those after it pending.
    const auto around = [step](ConnectPanelStep current, State atCurrent) {
        // The raw values are compared as positions, so they must rise in the order the steps run.
        // While the connection is being created, saving is done, creating is running and verifying
        // is pending.
        if (rawValue(step) < rawValue(current)) {
            return State::done;
        }
        return rawValue(step) == rawValue(current) ? atCurrent : State::pending;
    };
    switch (phase) {
        case Case::idle:
        case Case::waitingForProvider:
            return State::pending;
        case Case::savingCredential:
            return around(ConnectPanelStep::saveCredential, State::running);
        case Case::creatingConnection:
            return around(ConnectPanelStep::createConnection, State::running);
        case Case::verifying:
            return around(ConnectPanelStep::verify, State::running);
        case Case::verified:
            return State::done;
        case Case::failed:
            // Uses the same rule with "failed" in place of "running": if verifying failed, the two
            // earlier steps stay done. Without failure details the save step is shown as the one
            // that failed, so the rows never lack a failed step in this phase.
            return around(failure ? failure->failedStep : ConnectPanelStep::saveCredential,
                          State::failed);
    }
    return State::pending;
}

// --- Errors ----------------------------------------------------------------------------

const std::string& rawValue(ConnectPanelErrorAction action) noexcept {
    static const std::array<std::string, 4> values = {"editFields", "openDocs", "retry", "report"};
    return values[static_cast<std::size_t>(action)];
}

const std::string& title(ConnectPanelErrorAction action) noexcept {
    static const std::array<std::string, 4> values = {"Edit fields", "Open docs", "Retry",
                                                      "Report this"};
    return values[static_cast<std::size_t>(action)];
}

namespace ConnectPanelErrors {

ConnectPanelErrorCondition condition(const std::exception& error) {
    using C = ConnectPanelErrorCondition;
    using K = QuorvaneError::Kind;
    const auto* ours = dynamic_cast<const QuorvaneError*>(&error);
    // An exception that is not a QuorvaneError carries no kind to sort by. It becomes unknown, and
    // standard() then shows its message as the body.
    if (!ours) {
        return C::unknown;
    }
    switch (ours->kind()) {
        case K::invalidInput:
        case K::credentialKindRefused:
            return C::invalidInput;
        // These kinds have no condition of their own. As unknown they keep the error's sentence,
        // which the unknown case of standard() uses for its body.
        case K::policyDenied:
        case K::unsupported:
        case K::storage:
        case K::approvalDenied:
            return C::unknown;
        case K::transport:
            // A transport error is told apart by its text, and the spent limit is tested first.
            // Both tests depend on wording produced elsewhere: if the sentence about the approved
            // operation template changes, the error reads as unavailable, with "Retry" offered in
            // place of "Report this".
            if (ProviderStatus::tellsSpentLimit(ours->errorDescription())) {
                // The service's connection carries a refusal as its sentence alone.
                return C::rateLimited;
            }
            return contains(ours->errorDescription(),
                            "does not match an approved operation template")
                       ? C::blockedByNetworkPolicy
                       : C::unavailable;
        case K::authenticationFailed:
            return C::rejectedCredential;
        case K::permissionMissing:
            return C::insufficientPermission;
        case K::rateLimited:
            return C::rateLimited;
        case K::destinationNotFound:
        case K::upstreamUnavailable:
        case K::providerResultInvalid:
        case K::resultUnknown:
            return C::unavailable;
    }
    return C::unknown;
}

ConnectPanelStandardError standard(ConnectPanelErrorCondition condition,
                                   const CatalogProvider& provider,
                                   const std::optional<std::string>& retryAfter,
                                   const std::optional<std::string>& fallbackMessage) {
    using C = ConnectPanelErrorCondition;
    using A = ConnectPanelErrorAction;
    const std::string& name = provider.name;
    ConnectPanelStandardError error;
    error.condition = condition;
    // Only the rate limit, invalid input and unknown cases look at the fallback message. The
    // others use fixed sentences, so an error's own words do not appear for them.
    switch (condition) {
        case C::rejectedCredential:
            error.title = name + " rejected the credential";
            error.body = "Check that the token was copied completely and has not been revoked.";
            error.actions = {A::editFields};
            break;
        case C::insufficientPermission: {
            // A known minimum permission goes into both title and body. With "Zone Read" the title
            // is "The credential lacks Zone Read"; without one both sentences use general wording
            // that still reads as a whole.
            const std::optional<std::string>& minimum = provider.minimumPermission;
            error.title =
                "The credential lacks " + minimum.value_or("the permission this operation needs");
            error.body = name + " accepted the credential but refused the request. " +
                         (minimum ? "The narrowest credential that works is: " + *minimum + "."
                                  : std::string("Check the provider's permissions page for the "
                                                "narrowest credential that works."));
            // The docs action is offered only when there is at least one page to open. It comes
            // first, before editing the fields.
            const bool hasDocs = provider.research && !provider.research->docs.empty();
            error.actions = hasDocs ? std::vector<A>{A::openDocs, A::editFields}
                                    : std::vector<A>{A::editFields};
            break;
        }
        case C::rateLimited: {
            error.title = name + " is rate limiting requests";
            // At most two sentences are collected. A spent-limit message replaces the retry time,
            // since it already says until when, and the provider's own note follows either one.
            // With a retry time of "30 seconds" and no note the body is "Retry after 30 seconds."
            std::vector<std::string> sentences;
            if (fallbackMessage && ProviderStatus::tellsSpentLimit(*fallbackMessage)) {
                // The provider said until when: "GitHub's rate limit for this token is spent
                // until 20:41. Nothing was changed."
                sentences.push_back(*fallbackMessage);
            } else if (retryAfter) {
                sentences.push_back("Retry after " + *retryAfter + ".");
            }
            if (provider.rateLimitNote) {
                sentences.push_back(*provider.rateLimitNote);
            }
            error.body = platform::text::joined(sentences, " ");
            // Reached when there is no spent-limit message, no retry time and no note, so the body
            // is never blank.
            if (error.body.empty()) {
                error.body = "Wait a moment and try again.";
            }
            error.actions = {A::retry};
            break;
        }
        case C::unavailable:
            error.title = name + " did not respond";
            error.body = "Nothing was saved beyond this computer. Try again in a minute.";
            error.actions = {A::retry};
            break;
        case C::blockedByNetworkPolicy:
            error.title = "Blocked by Quorvane's network policy";
            error.body =
                "Quorvane refused to contact a host that is not in its compiled allowlist. This "
                "is never expected in production \u2014 please report it.";
            error.actions = {A::report};
            break;
        case C::invalidInput:
            error.title = "Check the details you entered";
            error.body = fallbackMessage.value_or(
                "One of the fields is empty or is not in the shape this provider documents.");
            error.actions = {A::editFields};
            break;
        case C::unknown:
            error.title = name + " was not connected";
            error.body = fallbackMessage.value_or("Nothing was saved beyond this computer.");
            error.actions = {A::retry, A::editFields};
            break;
    }
    return error;
}

ConnectPanelStandardError standard(const std::exception& error, const CatalogProvider& provider,
                                   const std::optional<std::string>& retryAfter) {
    const auto* ours = dynamic_cast<const QuorvaneError*>(&error);
    // A foreign exception gives its what() text. A fallback is always passed on from here, so the
    // default sentences for invalid input and unknown errors serve only direct callers of the
    // other overload.
    std::string fallback = ours ? ours->errorDescription() : std::string(error.what());
    return standard(condition(error), provider, retryAfter, std::move(fallback));
}

}  // namespace ConnectPanelErrors

}  // namespace quorvane

namespace quorvane {

// --- Short form and surfaces ---------------------------------------------------------

namespace {

// The scalars of UTF-8 text, an ill-formed sequence read as U+FFFD one byte at a time.
std::vector<char32_t> scalarsOf(std::string_view text) {
    std::vector<char32_t> scalars;
    std::size_t index = 0;
    while (index < text.size()) {
        const auto lead = static_cast<unsigned char>(text[index]);
        // The high bits of the lead byte give the length of the sequence. A continuation byte in
        // lead position, or a lead that fits no pattern, gets 0 and is handled as ill-formed
        // below.
        std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
        char32_t scalar = length == 1   ? lead
                          : length == 2 ? (lead & 0x1Fu)
                          : length == 3 ? (lead & 0x0Fu)
                                        : (lead & 0x07u);
        // The length is checked against the end of the text before any further byte is read, so a
        // sequence cut off at the end does not read past it. The loop stops at the first byte that
        // is not a continuation byte.
        bool wellFormed = length != 0 && index + length <= text.size();
        for (std::size_t next = 1; wellFormed && next < length; ++next) {
            const auto byte = static_cast<unsigned char>(text[index + next]);
            wellFormed = (byte & 0xC0u) == 0x80u;
            // Each continuation byte adds six bits. For the bytes C3 A9 the lead leaves 03, and 03
            // shifted by six with 29 added gives E9, the letter é.
            scalar = (scalar << 6) | (byte & 0x3Fu);
        }
        if (!wellFormed) {
            // Moving on by a single byte lets the next turn start on whatever broke the sequence:
            // C3 followed by 41 gives U+FFFD and then "A", so the valid letter is kept.
            scalars.push_back(U'\uFFFD');
            ++index;
            continue;
        }
        scalars.push_back(scalar);
        index += length;
    }
    return scalars;
}

std::size_t wordCount(std::string_view line) {
    std::size_t words = 0;
    bool inWord = false;
    for (char32_t scalar : scalarsOf(line)) {
        // Unicode white space: the separators, the tab to the carriage return and NEL.
        const bool space = platform::text::isTrimmable(scalar);
        // A word is counted where it starts, at the first scalar that follows white space or opens
        // the line. Runs of spaces therefore count once, "Read  logs" gives 2, and an empty line
        // gives 0.
        if (!space && !inWord) {
            ++words;
        }
        inWord = !space;
    }
    return words;
}

std::string inQuotes(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

}  // namespace

std::vector<std::string> ProviderShortForm::violations(const std::vector<std::string>& lines,
                                                       const Bound& bound, std::string_view field) {
    std::vector<std::string> messages;
    const std::string name(field);
    const auto count = static_cast<long long>(lines.size());
    // Both ends of the bound are allowed. The lines are still examined one by one after a wrong
    // count, so a single call reports everything that is off.
    if (count < bound.minLines || count > bound.maxLines) {
        messages.push_back(name + " has " + platform::text::counted(count, "line") + "; the bound is " +
                           std::to_string(bound.minLines) + " to " +
                           std::to_string(bound.maxLines));
    }
    for (const std::string& line : lines) {
        // A blank line gets this one message, and the continue leaves out the length checks, which
        // have nothing to measure.
        if (platform::text::trimmed(line).empty()) {
            messages.push_back(name + " has an empty line");
            continue;
        }
        if (contains(line, "\n")) {
            messages.push_back(name + " line contains a line break: " + inQuotes(line));
        }
        const std::size_t words = wordCount(line);
        // Words and characters are checked separately, so one long line can give two messages. The
        // casts expect bounds that are not negative, since a negative one would turn into a huge
        // limit. A count equal to the bound passes.
        if (words > static_cast<std::size_t>(bound.maxWordsPerLine)) {
            messages.push_back(name + " line is " + std::to_string(words) + " words, over the " +
                               std::to_string(bound.maxWordsPerLine) +
                               "-word bound: " + inQuotes(line));
        }
        const std::size_t characters = platform::text::graphemeCount(line);
        if (characters > static_cast<std::size_t>(bound.maxCharactersPerLine)) {
            messages.push_back(
                name + " line is " + std::to_string(characters) + " characters, over the " +
                std::to_string(bound.maxCharactersPerLine) + "-character bound: " + inQuotes(line));
        }
    }
    return messages;
}

std::vector<std::string> ProviderShortForm::violations(const CatalogProvider& provider) {
    const std::string& id = provider.id;
    const bool hasValueLine = provider.valueLine.has_value();
    const bool hasVerbs = !provider.capabilityVerbs.empty();
    const bool hasChip = provider.accessChip.has_value();
    const bool hasSource = provider.tokenSource.has_value();
    const bool hasURL = provider.tokenSourceURL.has_value();
    // Each flag adds 0 or 1, so the sum runs from 0 for no short form to 5 for a complete one.
    const int present = hasValueLine + hasVerbs + hasChip + hasSource + hasURL;
    std::vector<std::string> messages;
    // A provider without an adapter may have no short form at all, which gives no message, but a
    // partial one is reported once. With all five parts present it goes on to the same checks as a
    // provider that has an adapter.
    if (!provider.implemented && present < 5) {
        if (present > 0) {
            messages.push_back(id + " carries a partial D49 short form with no compiled adapter");
        }
        return messages;
    }
    // Without a value line only the missing parts are listed and the bounds are not checked. The
    // return also protects the code below, which reads the value line without testing it again.
    if (!hasValueLine) {
        messages.push_back(id + " has no valueLine");
        if (!hasVerbs) {
            messages.push_back(id + " has no capabilityVerbs");
        }
        if (!hasChip) {
            messages.push_back(id + " has no accessChip");
        }
        if (!hasSource) {
            messages.push_back(id + " has no tokenSource");
        }
        if (!hasURL) {
            messages.push_back(id + " has no tokenSourceURL");
        }
        return messages;
    }
    const auto append = [&messages](std::vector<std::string> more) {
        messages.insert(messages.end(), std::make_move_iterator(more.begin()),
                        std::make_move_iterator(more.end()));
    };
    append(violations({*provider.valueLine}, Bounds::valueLine, id + " valueLine"));
    std::vector<std::string> labels;
    // The labels are copied out because the bounds check takes a list of strings and counts each
    // verb as one line. A provider without verbs has no message of its own here; its empty list is
    // judged by the line count alone.
    for (const CatalogCapabilityVerb& verb : provider.capabilityVerbs) {
        labels.push_back(verb.label);
    }
    append(violations(labels, Bounds::capabilityVerbs, id + " capabilityVerbs"));
    for (const CatalogCapabilityVerb& verb : provider.capabilityVerbs) {
        // A symbol made only of white space counts as missing. The label is named in the message
        // because several verbs of one provider can fail this check.
        if (platform::text::trimmedWhiteSpace(verb.symbol).empty()) {
            messages.push_back(id + " capability verb " + inQuotes(verb.label) + " has no icon");
        }
    }
    if (hasChip) {
        append(violations({*provider.accessChip}, Bounds::accessChip, id + " accessChip"));
    } else {
        messages.push_back(id + " has no accessChip");
    }
    if (hasSource) {
        append(violations({*provider.tokenSource}, Bounds::tokenSource, id + " tokenSource"));
    } else {
        messages.push_back(id + " has no tokenSource");
    }
    if (!hasURL) {
        // The scheme is read only in the other branch, where the URL is known to be present.
        messages.push_back(id + " has no tokenSourceURL, so its token sentence links nowhere");
    } else if (provider.tokenSourceURL->scheme() != "https") {
        messages.push_back(id + " tokenSourceURL is not HTTPS");
    }
    return messages;
}

std::vector<std::string> ProviderShortForm::longFormText(const CatalogProvider& provider) {
    std::vector<std::string> texts;
    // A summary that merely repeats the service type is left out, because primary() shows the
    // service type itself when there is no value line, so that text is not long form only.
    if (provider.summary != provider.serviceType) {
        texts.push_back(provider.summary);
    }
    // The list holds pointers to the optionals, so no text is copied until a note is known to be
    // present. The first star reaches the optional and the second its string.
    for (const std::optional<std::string>* note :
         {&provider.providerCallout, &provider.minimumPermission, &provider.rateLimitNote,
          &provider.tokenLifetimeNote}) {
        if (*note) {
            texts.push_back(**note);
        }
    }
    for (const CatalogConnectionStep& step : provider.connectionSteps) {
        texts.push_back(step.text);
    }
    for (const CatalogOperation& operation : provider.operationDetails) {
        texts.push_back(operation.detail);
    }
    if (provider.research) {
        texts.insert(texts.end(), provider.research->notes.begin(), provider.research->notes.end());
    }
    // Empty texts go last, in one place, so the steps above can add what the catalog holds without
    // a test each. An empty string left in would be found inside any other text by a substring
    // search.
    std::erase_if(texts, [](const std::string& text) { return text.empty(); });
    return texts;
}

ProviderSurface::ProviderSurface(std::string name, std::vector<std::string> strings)
    : name(std::move(name)), strings(std::move(strings)) {
    // The parameter has the member's name and has already been moved from, so this-> is needed to
    // reach the member. Dropping empty strings here is what lets the functions below add an absent
    // chip or token source as "".
    std::erase_if(this->strings, [](const std::string& text) { return text.empty(); });
}

namespace ProviderSurfaceProjection {

namespace {

// The value line stands in front and the service type takes its place when there is none. The
// reference points into the provider or its value line, so it must not outlive the provider.
const std::string& primary(const CatalogProvider& provider) {
    return provider.valueLine ? *provider.valueLine : provider.serviceType;
}

void appendVerbs(std::vector<std::string>& strings, const CatalogProvider& provider) {
    for (const CatalogCapabilityVerb& verb : provider.capabilityVerbs) {
        strings.push_back(verb.label);
    }
}

void appendRegions(std::vector<std::string>& strings, const CatalogProvider& provider) {
    for (const ProviderRegion& region : provider.regions) {
        strings.push_back(region.label);
    }
}

}  // namespace

std::string category(const CatalogProvider& provider) {
    // The label comes from the current catalog, even if the provider was taken from another one. A
    // category the catalog does not list is shown by its raw value, so the string is still there.
    for (const CatalogCategory& entry : ServiceCatalog::current().categories) {
        if (entry.id == provider.category) {
            return entry.label;
        }
    }
    return rawValue(provider.category);
}

std::string statusLine(const CatalogProvider& provider, bool isConnected) {
    // A connection is tested first, as in cardCTA, so the line and the button agree on a connected
    // provider even when its availability has changed.
    if (isConnected) {
        return "Available \u00b7 Connected";
    }
    return provider.availability == CatalogAvailability::available ? "Available" : "Coming soon";
}

ProviderSurface spotlight(const CatalogProvider& provider, bool isConnected) {
    return {"spotlight",
            {provider.name, provider.shortName, primary(provider),
             isConnected ? "Manage" : "Connect", "View details"}};
}

ProviderSurface card(const CatalogProvider& provider, bool isConnected) {
    std::vector<std::string> strings = {provider.name, category(provider), primary(provider),
                                        statusLine(provider, isConnected),
                                        title(cardCTA(provider, isConnected))};
    if (provider.isSecretManager) {
        strings.push_back("Vault source");
    }
    return {"card", std::move(strings)};
}

ProviderSurface detail(const CatalogProvider& provider) {
    std::vector<std::string> strings = {provider.name, category(provider), primary(provider)};
    appendVerbs(strings, provider);
    strings.push_back(provider.accessChip.value_or(""));
    appendRegions(strings, provider);
    // The flag is fixed to false, so this surface shows the button as it reads before connecting:
    // "Sign in", "Enable" or "Coming soon".
    strings.push_back(title(cardCTA(provider, false)));
    return {"detail", std::move(strings)};
}

ProviderSurface connectPanel(const CatalogProvider& provider) {
    const std::optional<ConnectPanelContent> content = ConnectPanelContent::make(provider);
    // A provider without a credential kind has no panel content. The surface then holds only the
    // name, so callers get a surface for any provider.
    if (!content) {
        return {"connect panel", {provider.name}};
    }
    std::vector<std::string> strings = {content->title, primary(provider)};
    for (const ProviderCredentialField& field : content->fields) {
        strings.push_back(field.label);
    }
    strings.push_back(provider.accessChip.value_or(""));
    strings.push_back(provider.tokenSource.value_or(""));
    appendRegions(strings, provider);
    for (const ConnectorOperationRow& row : content->operations) {
        strings.push_back(row.verbLabel);
    }
    // A second pass puts the trust labels after the operation names. Each row that is not ordinary
    // adds its label, so two admin operations add the same label twice.
    for (const ConnectorOperationRow& row : content->operations) {
        if (row.trustClass != CatalogTrustClass::ordinary) {
            strings.push_back(label(row.trustClass));
        }
    }
    return {"connect panel", std::move(strings)};
}

ProviderSurface connected(const CatalogProvider& provider, std::string_view statusLabel,
                          std::string_view lastVerified) {
    // The status and the time are worded by the caller and taken as they are. An empty one is
    // dropped by the ProviderSurface constructor.
    std::vector<std::string> strings = {provider.name, std::string(statusLabel),
                                        std::string(lastVerified)};
    appendVerbs(strings, provider);
    strings.push_back(provider.accessChip.value_or(""));
    appendRegions(strings, provider);
    return {"connected view", std::move(strings)};
}

std::vector<ProviderSurface> defaultSurfaces(const CatalogProvider& provider) {
    // Spotlight and card appear in both states because their text depends on the connection. The
    // connected view gets sample wording for its status and time, so the list is the same for the
    // same provider and catalog, whatever connections exist.
    return {spotlight(provider, false),
            spotlight(provider, true),
            card(provider, false),
            card(provider, true),
            detail(provider),
            connectPanel(provider),
            connected(provider, "Verified", "verified 2 hours ago")};
}

}  // namespace ProviderSurfaceProjection

}  // namespace quorvane
