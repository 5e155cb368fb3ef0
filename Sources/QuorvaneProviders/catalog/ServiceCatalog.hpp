#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvaneCore/secrets/CredentialClass.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvaneProviders/http/URL.hpp"

namespace quorvane {

// ---------------------------------------------------------------------------
// The service catalog's values
// ---------------------------------------------------------------------------
//
// Every outside service the program knows, with the categories, use cases and industries
// the services pages browse by. All of it is data compiled into the program: built once,
// never read from anywhere, never changed. The records are plain values compared and
// hashed over all of their fields; each has a JSON object form keyed by its field names
// (optional fields left out when empty, every other key required), and each enumeration a
// JSON string form, its raw value. Reading an unknown raw value, a missing required key or
// a value of the wrong type throws DecodingError.

// --- Enumerations ------------------------------------------------------------

// The category a service is listed under. "backend-cloud", "cloud-secrets"; the others
// are their case names. Its display texts are those of the CatalogCategory row of the same
// id. Raw values are matched exactly: letter case and separators count.
enum class CatalogCategoryID {
    build,
    ai,
    code,
    backend,
    backendCloud,
    cloudSecrets,
    deploy,
    secure,
    connect,
    observe,
    monetize,
};
inline constexpr std::array<CatalogCategoryID, 11> allCatalogCategoryIDs = {
    CatalogCategoryID::build,   CatalogCategoryID::ai,           CatalogCategoryID::code,
    CatalogCategoryID::backend, CatalogCategoryID::backendCloud, CatalogCategoryID::cloudSecrets,
    CatalogCategoryID::deploy,  CatalogCategoryID::secure,       CatalogCategoryID::connect,
    CatalogCategoryID::observe, CatalogCategoryID::monetize};
const std::string& rawValue(CatalogCategoryID category) noexcept;
std::optional<CatalogCategoryID> catalogCategoryIDFromRawValue(std::string_view text) noexcept;
// A category's identity is its raw value.
inline const std::string& id(CatalogCategoryID category) noexcept {
    return rawValue(category);
}

// Whether a service can be connected: "available", "coming-soon", "requested".
enum class CatalogAvailability { available, comingSoon, requested };
inline constexpr std::array<CatalogAvailability, 3> allCatalogAvailabilities = {
    CatalogAvailability::available, CatalogAvailability::comingSoon,
    CatalogAvailability::requested};
const std::string& rawValue(CatalogAvailability availability) noexcept;
std::optional<CatalogAvailability> catalogAvailabilityFromRawValue(std::string_view text) noexcept;
// "Available", "Coming soon", "Requested".
const std::string& label(CatalogAvailability availability) noexcept;
// Only an available service offers the connect panel.
constexpr bool offersConnect(CatalogAvailability availability) noexcept {
    return availability == CatalogAvailability::available;
}

// A browsing tag of services and use cases. The raw value is also the display text
// ("AI & LLM"); there is no separate label.
enum class DiscoveryTag {
    backendAndCloud,
    frontendAndDeployment,
    payments,
    aiAndLLM,
    email,
    authenticationAndSecurity,
    storageAndMedia,
    automationAndWorkflows,
    analyticsAndTelemetry,
    projectManagement,
    smsAndVoice,
    designAndUIComponents,
};
inline constexpr std::array<DiscoveryTag, 12> allDiscoveryTags = {
    DiscoveryTag::backendAndCloud,
    DiscoveryTag::frontendAndDeployment,
    DiscoveryTag::payments,
    DiscoveryTag::aiAndLLM,
    DiscoveryTag::email,
    DiscoveryTag::authenticationAndSecurity,
    DiscoveryTag::storageAndMedia,
    DiscoveryTag::automationAndWorkflows,
    DiscoveryTag::analyticsAndTelemetry,
    DiscoveryTag::projectManagement,
    DiscoveryTag::smsAndVoice,
    DiscoveryTag::designAndUIComponents};
const std::string& rawValue(DiscoveryTag tag) noexcept;
std::optional<DiscoveryTag> discoveryTagFromRawValue(std::string_view text) noexcept;

// The colour family of a category, use case or industry; raw values are the case names.
enum class CatalogAccent { violet, cyan, blue, amber, lime, rose, mint, slate };
inline constexpr std::array<CatalogAccent, 8> allCatalogAccents = {
    CatalogAccent::violet, CatalogAccent::cyan, CatalogAccent::blue, CatalogAccent::amber,
    CatalogAccent::lime,   CatalogAccent::rose, CatalogAccent::mint, CatalogAccent::slate};
const std::string& rawValue(CatalogAccent accent) noexcept;
std::optional<CatalogAccent> catalogAccentFromRawValue(std::string_view text) noexcept;

// One of the four things the program can do for a service's credentials; raw values are
// the case names. Labels "Secrets", "Rotate", "Billing", "Usage".
enum class CapabilityTrack { secrets, rotation, billing, usage };
inline constexpr std::array<CapabilityTrack, 4> allCapabilityTracks = {
    CapabilityTrack::secrets, CapabilityTrack::rotation, CapabilityTrack::billing,
    CapabilityTrack::usage};
const std::string& rawValue(CapabilityTrack track) noexcept;
std::optional<CapabilityTrack> capabilityTrackFromRawValue(std::string_view text) noexcept;
const std::string& label(CapabilityTrack track) noexcept;

// How far a capability track is supported for a service; raw values are the case names,
// labels the capitalised names.
enum class CapabilityStatus { available, guided, external, planned };
inline constexpr std::array<CapabilityStatus, 4> allCapabilityStatuses = {
    CapabilityStatus::available, CapabilityStatus::guided, CapabilityStatus::external,
    CapabilityStatus::planned};
const std::string& rawValue(CapabilityStatus status) noexcept;
std::optional<CapabilityStatus> capabilityStatusFromRawValue(std::string_view text) noexcept;
const std::string& label(CapabilityStatus status) noexcept;

// Whether a provider's API hands a stored secret's value back to an authorised caller:
// "yes", "metadata-only", "one-time", "mixed".
enum class SecretValueRetrievability { yes, metadataOnly, oneTime, mixed };
const std::string& rawValue(SecretValueRetrievability retrievability) noexcept;
std::optional<SecretValueRetrievability> secretValueRetrievabilityFromRawValue(
    std::string_view text) noexcept;
const std::string& label(SecretValueRetrievability retrievability) noexcept;

// The trust class a catalog operation row shows: "ordinary", "billing",
// "production-affecting", "admin"; labels "Ordinary", "Billing data",
// "Production-affecting", "Admin".
enum class CatalogTrustClass { ordinary, billing, productionAffecting, admin };
inline constexpr std::array<CatalogTrustClass, 4> allCatalogTrustClasses = {
    CatalogTrustClass::ordinary, CatalogTrustClass::billing, CatalogTrustClass::productionAffecting,
    CatalogTrustClass::admin};
const std::string& rawValue(CatalogTrustClass trust) noexcept;
std::optional<CatalogTrustClass> catalogTrustClassFromRawValue(std::string_view text) noexcept;
const std::string& label(CatalogTrustClass trust) noexcept;
// Every class but ordinary is marked with a chip.
constexpr bool showsChip(CatalogTrustClass trust) noexcept {
    return trust != CatalogTrustClass::ordinary;
}
// An admin operation is never allowed by a toggle and always takes its own approval.
constexpr bool isAutoAllowable(CatalogTrustClass trust) noexcept {
    return trust != CatalogTrustClass::admin;
}

void to_json(nlohmann::json& json, CatalogCategoryID value);
void from_json(const nlohmann::json& json, CatalogCategoryID& value);
void to_json(nlohmann::json& json, CatalogAvailability value);
void from_json(const nlohmann::json& json, CatalogAvailability& value);
void to_json(nlohmann::json& json, DiscoveryTag value);
void from_json(const nlohmann::json& json, DiscoveryTag& value);
void to_json(nlohmann::json& json, CatalogAccent value);
void from_json(const nlohmann::json& json, CatalogAccent& value);
void to_json(nlohmann::json& json, CapabilityTrack value);
void from_json(const nlohmann::json& json, CapabilityTrack& value);
void to_json(nlohmann::json& json, CapabilityStatus value);
void from_json(const nlohmann::json& json, CapabilityStatus& value);
void to_json(nlohmann::json& json, SecretValueRetrievability value);
void from_json(const nlohmann::json& json, SecretValueRetrievability& value);
void to_json(nlohmann::json& json, CatalogTrustClass value);
void from_json(const nlohmann::json& json, CatalogTrustClass& value);

// The URL of an address written into the catalog's data. The data is fixed, so an
// address that does not parse is a fault of the build: it throws std::logic_error when
// the table holding it is first built.
URL catalogURL(std::string_view literal);

// --- Records ------------------------------------------------------------------

// One numbered instruction of a service's connection guide. Identity: the text.
struct CatalogConnectionStep {
    std::string text;
    std::optional<URL> url;

    const std::string& id() const noexcept { return text; }

    nlohmann::json toJSON() const;
    static CatalogConnectionStep fromJSON(const nlohmann::json& object);
    friend bool operator==(const CatalogConnectionStep&, const CatalogConnectionStep&) = default;
};

// How the catalog presents one provider operation. Identity: the operation's wire name.
struct CatalogOperation {
    Operation operation;
    // A short verb phrase ("Confirm the identity").
    std::string verbLabel;
    // What the one request sends and reads.
    std::string detail;
    // The noun of what it acts on ("Account").
    std::string resource;
    bool isMutation = false;
    CatalogTrustClass trustClass = CatalogTrustClass::ordinary;
    // Whether the operation starts allowed when the owner connects the service.
    bool defaultEnabled = false;

    const std::string& id() const noexcept { return operation.rawValue(); }

    // A row whose flags follow the operation's fixed class: a read is no mutation and
    // starts allowed, anything else is a mutation the owner allows deliberately; the trust
    // class is the one whose raw value is the operation's trust word, ordinary when none is.
    static CatalogOperation classified(Operation operation, std::string verbLabel,
                                       std::string resource, std::string detail);

    nlohmann::json toJSON() const;
    static CatalogOperation fromJSON(const nlohmann::json& object);
    friend bool operator==(const CatalogOperation&, const CatalogOperation&) = default;
};

// One verb chip of a service: a symbol image name and the chip's text. Identity: the
// label.
struct CatalogCapabilityVerb {
    std::string symbol;
    std::string label;

    const std::string& id() const noexcept { return label; }

    nlohmann::json toJSON() const;
    static CatalogCapabilityVerb fromJSON(const nlohmann::json& object);
    friend bool operator==(const CatalogCapabilityVerb&, const CatalogCapabilityVerb&) = default;
};

// The status of one capability track for a service, with an optional short text of what
// it covers. No identity.
struct CatalogCapability {
    CapabilityTrack track = CapabilityTrack::secrets;
    CapabilityStatus status = CapabilityStatus::planned;
    std::optional<std::string> label;

    nlohmann::json toJSON() const;
    static CatalogCapability fromJSON(const nlohmann::json& object);
    friend bool operator==(const CatalogCapability&, const CatalogCapability&) = default;
};

// A link to a provider's documentation. Identity: the URL's text.
struct CatalogDoc {
    std::string label;
    URL url;

    const std::string& id() const noexcept { return url.absoluteString(); }

    nlohmann::json toJSON() const;
    static CatalogDoc fromJSON(const nlohmann::json& object);
    friend bool operator==(const CatalogDoc&, const CatalogDoc&) = default;
};

// One documented region of a regional service. Identity: `id`, as a connection records
// it and as the adapter's region routes are keyed.
struct ProviderRegion {
    std::string id;
    std::string label;
    std::string apiHost;
    URL docs;

    nlohmann::json toJSON() const;
    static ProviderRegion fromJSON(const nlohmann::json& object);
    friend bool operator==(const ProviderRegion&, const ProviderRegion&) = default;
};

// What was established about one service or API area of a provider. No identity.
struct ResearchManifest {
    // The provider's service or API area ("Secret Manager").
    std::string service;
    // The provider objects or data it covers.
    std::string resource;
    // The first slice of support built or planned on it.
    std::string firstSlice;
    SecretValueRetrievability valueRetrievable = SecretValueRetrievability::mixed;
    std::vector<CatalogDoc> docs;
    // Findings, one per entry.
    std::vector<std::string> notes;

    nlohmann::json toJSON() const;
    static ResearchManifest fromJSON(const nlohmann::json& object);
    friend bool operator==(const ResearchManifest&, const ResearchManifest&) = default;
};

// A connection through a provider application registered for Quorvane, in place of a
// credential the owner creates. No identity.
struct CatalogManagedApp {
    // Whether that application is registered yet: "pending", "registered".
    enum class Availability { pending, registered };

    CredentialSubjectType subject = CredentialSubjectType::app;
    std::vector<std::string> scopes;
    // What the owner is told about who handles the token during the exchange.
    std::string disclosure;
    Availability availability = Availability::pending;

    // The disclosure of an application whose authorization exchange Quorvane's web
    // service completes.
    static constexpr std::string_view workerHandlesTheExchangeDisclosure =
        "Quorvane's web service completes the authorization exchange for you and keeps "
        "nothing afterwards, but it does handle the token at the moment of the exchange. "
        "Choose your own app instead to keep the token entirely on this Mac.";

    nlohmann::json toJSON() const;
    static CatalogManagedApp fromJSON(const nlohmann::json& object);
    friend bool operator==(const CatalogManagedApp&, const CatalogManagedApp&) = default;
};
inline constexpr std::array<CatalogManagedApp::Availability, 2> allCatalogManagedAppAvailabilities =
    {CatalogManagedApp::Availability::pending, CatalogManagedApp::Availability::registered};
const std::string& rawValue(CatalogManagedApp::Availability availability) noexcept;
std::optional<CatalogManagedApp::Availability> catalogManagedAppAvailabilityFromRawValue(
    std::string_view text) noexcept;
void to_json(nlohmann::json& json, CatalogManagedApp::Availability value);
void from_json(const nlohmann::json& json, CatalogManagedApp::Availability& value);

// One category of the catalog. Identity: `id`.
struct CatalogCategory {
    CatalogCategoryID id = CatalogCategoryID::build;
    std::string label;
    std::string title;
    std::string summary;
    std::string symbol;
    CatalogAccent accent = CatalogAccent::violet;
    // Filter chip texts offered inside the category; no query reads them.
    std::vector<std::string> filters;
    std::vector<std::string> starterPaths;

    nlohmann::json toJSON() const;
    static CatalogCategory fromJSON(const nlohmann::json& object);
    friend bool operator==(const CatalogCategory&, const CatalogCategory&) = default;
};

// One use case by which services are suggested: those sharing a tag with it. Identity:
// `id`.
struct CatalogUseCase {
    std::string id;
    std::string title;
    std::string detail;
    std::string symbol;
    CatalogAccent accent = CatalogAccent::violet;
    std::vector<DiscoveryTag> tags;
    std::vector<std::string> starterPaths;

    nlohmann::json toJSON() const;
    static CatalogUseCase fromJSON(const nlohmann::json& object);
    friend bool operator==(const CatalogUseCase&, const CatalogUseCase&) = default;
};

// One industry by which services are suggested. Identity: `id`.
struct CatalogIndustry {
    std::string id;
    std::string title;
    std::string symbol;
    CatalogAccent accent = CatalogAccent::violet;
    std::vector<std::string> filters;
    std::vector<std::string> starterPaths;

    nlohmann::json toJSON() const;
    static CatalogIndustry fromJSON(const nlohmann::json& object);
    friend bool operator==(const CatalogIndustry&, const CatalogIndustry&) = default;
};

// One catalog row: one service. Identity: `id`, a lower-case slug unique in the catalog
// (compared exactly, never folded).
struct CatalogProvider {
    std::string id;
    // The display name; the catalog is sorted by it.
    std::string name;
    // A mark of two or three capitals and digits ("AWS", "V0"); never a key.
    std::string shortName;
    std::string summary;
    CatalogCategoryID category = CatalogCategoryID::build;
    // The kind of service ("Cloud infrastructure and compute").
    std::string serviceType;
    CatalogAvailability availability = CatalogAvailability::requested;
    // The provider whose adapter connects the service.
    std::optional<Provider> implemented;
    // The credential forms the service accepts, as display texts.
    std::vector<std::string> authModes;
    std::vector<CatalogCapability> capabilities;
    std::optional<ResearchManifest> research;
    std::vector<DiscoveryTag> tags;
    // The service is itself a store for secrets.
    bool isSecretManager = false;
    std::vector<CatalogConnectionStep> connectionSteps;
    std::optional<std::string> providerCallout;
    std::optional<std::string> minimumPermission;
    std::vector<CatalogOperation> operationDetails;
    std::optional<std::string> rateLimitNote;
    std::optional<std::string> tokenLifetimeNote;
    std::vector<ProviderRegion> regions;
    CompositeCredentialKind custodyKind = CompositeCredentialKind::singleToken;
    CredentialClass credentialClass = CredentialClass::fixedToken();
    std::optional<CatalogManagedApp> managedApp;
    // What a connection gives the owner, in one line.
    std::optional<std::string> valueLine;
    std::vector<CatalogCapabilityVerb> capabilityVerbs;
    // The access the credential needs, as a short chip.
    std::optional<std::string> accessChip;
    // Where the owner creates the credential, in one line, and the page itself.
    std::optional<std::string> tokenSource;
    std::optional<URL> tokenSourceURL;

    // Every operation of the implemented provider, in the operations' declaration order;
    // empty without one. It does not depend on `operationDetails`.
    std::vector<Operation> operations() const;
    // The first row of `operationDetails` describing `operation`.
    std::optional<CatalogOperation> detail(Operation operation) const;
    // `valueLine`, or the service type without one.
    const std::string& signalValueLine() const noexcept;

    // Free-text search: the query, trimmed of white space and line breaks and lower-cased
    // (full Unicode mapping), occurs as one contiguous piece, under canonical equivalence,
    // in the lower-cased join with single spaces of the name, summary, service type,
    // availability label, value line, verb labels, tags and auth modes. A blank query
    // matches every row.
    bool matches(std::string_view query) const;
    // The row shares a tag with the use case.
    bool matches(const CatalogUseCase& useCase) const;
    // The industry's id is among ServiceCatalog::industriesFor(*this).
    bool matches(const CatalogIndustry& industry) const;

    nlohmann::json toJSON() const;
    static CatalogProvider fromJSON(const nlohmann::json& object);
    friend bool operator==(const CatalogProvider&, const CatalogProvider&) = default;
};

// ---------------------------------------------------------------------------
// The catalog and its queries
// ---------------------------------------------------------------------------

// The catalog rows in catalog order (by name) with the three browsing tables, and the
// queries over them. Queries read the value they are asked on, walk the rows in order and
// keep that order; list results are copies. Nothing fails: what selects nothing gives an
// empty list or a count of 0.
//
// Where a query's name would be that of a field, it carries its preposition:
// `providersIn(category)`, `providersFor(useCase or industry)`, `industriesFor(row)`.
struct ServiceCatalog {
    std::vector<CatalogProvider> providers;
    // No row for cloudSecrets: the secret managers have their own destination.
    std::vector<CatalogCategory> categories;
    std::vector<CatalogUseCase> useCases;
    std::vector<CatalogIndustry> industries;

    // The program's one catalog, from CatalogData's tables; built once on first use
    // (safely under concurrent first use) and unchanged afterwards.
    static const ServiceCatalog& current();

    // Read-only facts published with the catalog; nothing in the program reads them.
    static constexpr int revision = 1;
    static constexpr std::string_view sourceNote =
        "Compiled from the earlier provider support tables, research manifests and "
        "roadmap list.";
    // The ids of CatalogData::runbookSupport(), in its order.
    static const std::vector<std::string>& runbookOnboarded();
    // The runbook's providers whose token actions are still to come.
    static const std::vector<std::string>& tokenActionsPending();
    // CatalogData::secretManagerFlagsClearedByAnAdapter(), worked out on each call.
    static std::vector<std::string> secretManagerFlagsClearedByAnAdapter();

    // The featured rows, in this order, when they are available.
    static constexpr std::array<std::string_view, 3> spotlightIDs = {"github", "cloudflare",
                                                                     "openai"};

    // The row whose id is exactly `id`.
    std::optional<CatalogProvider> provider(std::string_view id) const;
    std::vector<CatalogProvider> providersIn(CatalogCategoryID category) const;
    std::vector<CatalogProvider> providersFor(const CatalogUseCase& useCase) const;
    std::vector<CatalogProvider> providersFor(const CatalogIndustry& industry) const;
    std::size_t count(CatalogCategoryID category) const;
    std::size_t count(const CatalogUseCase& useCase) const;
    std::size_t count(const CatalogIndustry& industry) const;
    std::size_t count(CatalogAvailability availability) const;
    std::vector<CatalogProvider> availableProviders() const;
    // The rows flagged as secret managers, whatever their category.
    std::vector<CatalogProvider> secretManagers() const;
    // The destination that presents the secret managers: a cloudSecrets category that is
    // not among `categories`. Every call gives an equal value.
    static CatalogCategory secretManagerDestination();

    // The rows matching `query` (CatalogProvider::matches), available first, then coming
    // soon, then requested, each group by name (compareIgnoringCase); rows neither key
    // separates keep catalog order.
    std::vector<CatalogProvider> search(std::string_view query) const;
    // The first `limit` of the available featured rows, in featured order.
    std::vector<CatalogProvider> spotlight(std::size_t limit) const;

    // The operation a connection's verification reads: the provider's first operation, in
    // the vocabulary's order, that changes nothing by this catalog's entry or, without one,
    // because it is a read. Absent when every operation changes something.
    std::optional<Operation> verificationProbe(Provider provider) const;

    // The discovery tags of a row from its category and, for connect only, its id.
    static std::vector<DiscoveryTag> tags(CatalogCategoryID category, std::string_view id);
    // The industry ids of a row, from its tags and id: "saas" first, then those whose
    // test passes, in the industry table's order.
    static std::vector<std::string> industriesFor(const CatalogProvider& row);
};

// Hashes over all fields, in declaration order, for the std::hash specialisations below.
std::size_t hashValue(const CatalogConnectionStep& value) noexcept;
std::size_t hashValue(const CatalogOperation& value) noexcept;
std::size_t hashValue(const CatalogCapabilityVerb& value) noexcept;
std::size_t hashValue(const CatalogCapability& value) noexcept;
std::size_t hashValue(const CatalogDoc& value) noexcept;
std::size_t hashValue(const ProviderRegion& value) noexcept;
std::size_t hashValue(const ResearchManifest& value) noexcept;
std::size_t hashValue(const CatalogManagedApp& value) noexcept;
std::size_t hashValue(const CatalogCategory& value) noexcept;
std::size_t hashValue(const CatalogUseCase& value) noexcept;
std::size_t hashValue(const CatalogIndustry& value) noexcept;
std::size_t hashValue(const CatalogProvider& value) noexcept;

}  // namespace quorvane

template <>
struct std::hash<quorvane::CatalogConnectionStep> {
    std::size_t operator()(const quorvane::CatalogConnectionStep& value) const noexcept {
        return quorvane::hashValue(value);
    }
};

template <>
struct std::hash<quorvane::CatalogOperation> {
    std::size_t operator()(const quorvane::CatalogOperation& value) const noexcept {
        return quorvane::hashValue(value);
    }
};

template <>
struct std::hash<quorvane::CatalogCapabilityVerb> {
    std::size_t operator()(const quorvane::CatalogCapabilityVerb& value) const noexcept {
        return quorvane::hashValue(value);
    }
};

template <>
struct std::hash<quorvane::CatalogCapability> {
    std::size_t operator()(const quorvane::CatalogCapability& value) const noexcept {
        return quorvane::hashValue(value);
    }
};

template <>
struct std::hash<quorvane::CatalogDoc> {
    std::size_t operator()(const quorvane::CatalogDoc& value) const noexcept {
        return quorvane::hashValue(value);
    }
};

template <>
struct std::hash<quorvane::ProviderRegion> {
    std::size_t operator()(const quorvane::ProviderRegion& value) const noexcept {
        return quorvane::hashValue(value);
    }
};

template <>
struct std::hash<quorvane::ResearchManifest> {
    std::size_t operator()(const quorvane::ResearchManifest& value) const noexcept {
        return quorvane::hashValue(value);
    }
};

template <>
struct std::hash<quorvane::CatalogManagedApp> {
    std::size_t operator()(const quorvane::CatalogManagedApp& value) const noexcept {
        return quorvane::hashValue(value);
    }
};

template <>
struct std::hash<quorvane::CatalogCategory> {
    std::size_t operator()(const quorvane::CatalogCategory& value) const noexcept {
        return quorvane::hashValue(value);
    }
};

template <>
struct std::hash<quorvane::CatalogUseCase> {
    std::size_t operator()(const quorvane::CatalogUseCase& value) const noexcept {
        return quorvane::hashValue(value);
    }
};

template <>
struct std::hash<quorvane::CatalogIndustry> {
    std::size_t operator()(const quorvane::CatalogIndustry& value) const noexcept {
        return quorvane::hashValue(value);
    }
};

template <>
struct std::hash<quorvane::CatalogProvider> {
    std::size_t operator()(const quorvane::CatalogProvider& value) const noexcept {
        return quorvane::hashValue(value);
    }
};
