/*
 * Decides whether a stored verification still entitles a connection to run an operation, and keeps
 * a connection's region and tenant within what its provider documents. A request passes through
 * verificationCountsUntil, which checks state and contract revision, then covers for the
 * operation, then countsUntil for credential and time. Reconnecting validates region and tenant
 * and discards the old evidence, while records read from JSON keep whatever text they held until
 * the normalize passes clear refused values. Cleared regions are also noted in one process-wide,
 * mutex-guarded diagnostics object, which writes out only the first note. The lookup tables are
 * function-local statics, built on first use and then shared by reference.
 */
#include "QuorvaneCore/metadata/Connections.hpp"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/vocabulary/OperationTaxonomy.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;
using namespace recordjson;

// The texts stand in the enumerators' declared order and are also the stored JSON form, so
// renaming one makes records written with the old text unreadable.
const EnumTexts<ScopeStatus, 3>& scopeStatusTexts() {
    static const EnumTexts<ScopeStatus, 3> table{{"unknown", "capabilityOnly", "known"}};
    return table;
}

// Same arrangement as the scope status table: the order follows the enum, and a new state needs
// its text here and the array size raised.
const EnumTexts<ConnectionState, 3>& connectionStateTexts() {
    static const EnumTexts<ConnectionState, 3> table{{"unverified", "verified", "failed"}};
    return table;
}

// Whether an operation's fixed class is a read, as the operation taxonomy says.
const ConnectionVerification::ReadKindTest& taxonomyReadKind() {
    // Kept as one static std::function so that callers can hold a reference to it and no wrapper
    // is built per check.
    static const ConnectionVerification::ReadKindTest isReadKind = [](Operation candidate) {
        return candidate.taxonomy().kind == OperationKind::read;
    };
    return isReadKind;
}

}  // namespace

const std::string& rawValue(ScopeStatus status) noexcept {
    return scopeStatusTexts().text(status);
}

std::optional<ScopeStatus> scopeStatusFromRawValue(std::string_view text) noexcept {
    return scopeStatusTexts().parse(text);
}

const std::string& rawValue(ConnectionState state) noexcept {
    return connectionStateTexts().text(state);
}

void to_json(nlohmann::json& json, ScopeStatus value) {
    json = rawValue(value);
}

void from_json(const nlohmann::json& json, ScopeStatus& value) {
    value = readEnum(json, "", scopeStatusTexts());
}

void to_json(nlohmann::json& json, ConnectionState value) {
    json = rawValue(value);
}

void from_json(const nlohmann::json& json, ConnectionState& value) {
    value = readEnum(json, "", connectionStateTexts());
}

// --- Connection verification -----------------------------------------------

const std::string& ConnectionVerification::contractRevision(Provider provider) noexcept {
    // Indexed by the provider's enum value, so those values must run from 0 to caseCount - 1.
    // Changing a provider's text makes verificationCountsUntil refuse evidence stamped with the
    // former one, so its connections need verifying again.
    static const std::array<std::string, Provider::caseCount> revisions = [] {
        std::array<std::string, Provider::caseCount> table;
        const std::pair<Provider, const char*> rows[] = {
            {Provider::github, "github.user-rate-limit-repos.v2"},
            {Provider::openAI, "openai.models.v1"},
            {Provider::cloudflare, "cloudflare.token-verify.v1"},
            {Provider::anthropic, "anthropic.models.v1"},
            {Provider::googleGemini, "google-gemini.models.v1"},
            {Provider::vercel, "vercel.user-projects.v1"},
            {Provider::netlify, "netlify.user-sites.v1"},
            {Provider::supabase, "supabase.organizations-projects.v1"},
            {Provider::neon, "neon.user-projects.v1"},
            {Provider::resend, "resend.domains.v1"},
            {Provider::stripe, "stripe.balance.v1"},
            {Provider::sentry, "sentry.organizations.v1"},
            {Provider::railway, "railway.me-projects.v1"},
            {Provider::render, "render.owners-services-projects.v2"},
            {Provider::clerk, "clerk.instance-domains.v1"},
            {Provider::posthog, "posthog.organizations.v1"},
            {Provider::slack, "slack.team-info.v1"},
            {Provider::discord, "discord.user-guilds.v1"},
            {Provider::sendGrid, "sendgrid.scopes.v1"},
            {Provider::twilio, "twilio.accounts.v1"},
            {Provider::mailgun, "mailgun.domains.v1"},
            {Provider::postmark, "postmark.server.v1"},
            {Provider::xai, "xai.api-key-models.v1"},
            {Provider::mistral, "mistral.models.v1"},
            {Provider::deepSeek, "deepseek.models.v1"},
            {Provider::cohere, "cohere.models.v1"},
            {Provider::digitalOcean, "digitalocean.account-projects.v1"},
            {Provider::apify, "apify.user-actors.v1"},
            {Provider::gitlab, "gitlab.user-groups.v1"},
            {Provider::make, "make.organizations.v1"},
            {Provider::paddle, "paddle.event-types-products.v1"},
            {Provider::segment, "segment.workspace.v1"},
            {Provider::workos, "workos.organizations.v1"},
            {Provider::bitbucket, "bitbucket.workspaces.v1"},
            {Provider::lemonSqueezy, "lemon-squeezy.stores.v1"},
            {Provider::planetScale, "planetscale.organizations.v1"},
            {Provider::glide, "glide.tables.v2"},
            {Provider::hostingerHorizons, "hostinger-horizons.websites.v1"},
            {Provider::v0, "v0.user-scopes.v1"},
            {Provider::doppler, "doppler.me-projects.v3"},
            {Provider::aws, "aws.sts-get-caller-identity.2011-06-15"},
            {Provider::azure, "azure.graph-organization.v1.0"},
            {Provider::googleCloud, "google-cloud.cloudresourcemanager-projects.v1"},
        };
        // Fails the build when a provider is added without a row. It compares counts only, so each
        // provider must have exactly one row: a repeated one would leave another provider's
        // revision empty.
        static_assert(std::size(rows) == Provider::caseCount);
        for (const auto& [provider, revision] : rows) {
            table[static_cast<std::size_t>(provider.value())] = revision;
        }
        return table;
    }();
    return revisions[static_cast<std::size_t>(provider.value())];
}

// Tries the cheapest and strongest grounds first: an explicit listing, then the current contract
// revision, then inference from a listed read. Only the last needs `isReadKind`, so an empty
// function is acceptable and simply rules inference out. Time and credential are not looked at
// here; countsUntil does that.
bool ConnectionVerification::covers(Operation operation, Provider provider,
                                    const ReadKindTest& isReadKind) const {
    const bool belongs = operation.provider() == provider;
    if (capabilities.count(operation) == 1) {
        return true;
    }
    if (belongs && providerContractRevision == contractRevision(provider)) {
        return true;
    }
    // Without a kind lookup only listing and the current revision can cover an operation.
    if (!belongs || !isReadKind) {
        return false;
    }
    // A plain read is one that is not a resource operation. It has to be listed itself, because it
    // could have been tested directly. Under an older revision with one read of this provider
    // listed, a write or a resource read is covered, but a different plain read is not.
    const bool plainRead = isReadKind(operation) && !operation.isResourceOperation();
    if (plainRead) {
        return false;
    }
    // One listed read of the same provider is enough; reads listed for other providers do not
    // count.
    for (auto capability : capabilities) {
        if (capability.provider() == provider && isReadKind(capability)) {
            return true;
        }
    }
    return false;
}

// Checks that the evidence belongs to this credential, then works out the deadline. Times in
// seconds, verified at 1000: the window ends at 1900. A `freshUntil` of 2500 moves it to 2500,
// while one of 1500 leaves it at 1900. Each mismatch gives none rather than an error.
std::optional<Date> ConnectionVerification::countsUntil(const VaultItem& item, Provider provider,
                                                        Date at,
                                                        std::optional<Date> freshUntil) const {
    // Evidence dated in the future counts for nothing.
    if (at < verifiedAt) {
        return std::nullopt;
    }
    // An item with no provider, or below with no credential version, never matches, so missing
    // data refuses instead of passing.
    if (!item.provider || *item.provider != provider) {
        return std::nullopt;
    }
    // Giving the item a new credential version ends the evidence at once, even inside its 900
    // seconds.
    if (!item.credentialVersion || *item.credentialVersion != credentialVersion) {
        return std::nullopt;
    }
    if (item.keychainAccount != keychainAccount) {
        return std::nullopt;
    }
    // Compares against max minus maxAge before adding, because a `verifiedAt` close to the largest
    // Date would overflow in the sum. Such a date saturates at Date::max().
    const Date expiry =
        verifiedAt > Date::max() - maxAge ? Date::max() : verifiedAt + Date::duration(maxAge);
    const Date deadline = freshUntil && *freshUntil > expiry ? *freshUntil : expiry;
    // The window's end is inclusive: with a deadline of 1900, asking at 1900 still counts and 1901
    // does not.
    if (at > deadline) {
        return std::nullopt;
    }
    if (providerExpiresAt) {
        // The provider's expiry is exclusive, unlike the window's end. With an expiry of 1700 and
        // a deadline of 1900, asking at 1699 returns 1700 and asking at 1700 returns none. It also
        // caps a later `freshUntil`.
        if (!(*providerExpiresAt > at)) {
            return std::nullopt;
        }
        return *providerExpiresAt < deadline ? *providerExpiresAt : deadline;
    }
    return deadline;
}

bool ConnectionVerification::permits(Operation operation, const VaultItem& item, Provider provider,
                                     Date at, std::optional<Date> freshUntil,
                                     const ReadKindTest& isReadKind) const {
    // Does not look at the connection's state or insist on the current contract revision, so
    // evidence of an older revision can pass here through its capabilities.
    // verificationCountsUntil is the stricter test.
    return covers(operation, provider, isReadKind) &&
           countsUntil(item, provider, at, freshUntil).has_value();
}

// The same test with the fixed classes of the operation taxonomy.
bool ConnectionVerification::permits(Operation operation, const VaultItem& item, Provider provider,
                                     Date at, std::optional<Date> freshUntil) const {
    return permits(operation, item, provider, at, freshUntil, taxonomyReadKind());
}

std::optional<Date> Connection::verificationCountsUntil(const VaultItem& item, Date at,
                                                        std::optional<Date> freshUntil,
                                                        std::optional<Operation> operation) const {
    // State and evidence are separate fields, so both are tested: evidence left on a connection
    // marked failed does not count.
    if (state != ConnectionState::verified || !verification ||
        verification->providerContractRevision !=
            ConnectionVerification::contractRevision(provider)) {
        return std::nullopt;
    }
    // The current revision is already established, so covers accepts any operation of this
    // provider here. What it can still refuse is an operation of another provider that the
    // evidence does not list.
    if (operation && !verification->covers(*operation, provider, taxonomyReadKind())) {
        return std::nullopt;
    }
    return verification->countsUntil(item, provider, at, freshUntil);
}

Connection Connection::withVerificationTimes(Date verifiedAt,
                                             std::optional<Date> providerExpiresAt) const {
    // Works on a copy, leaving this connection untouched. Both times are replaced together, so
    // passing no expiry removes a stored one. `lastVerifiedAt` and the state stay as they were,
    // and a connection without evidence comes back unchanged.
    Connection timed = *this;
    if (timed.verification) {
        timed.verification->verifiedAt = verifiedAt;
        timed.verification->providerExpiresAt = providerExpiresAt;
    }
    return timed;
}

json ConnectionVerification::toJSON() const {
    json object = {{"credentialVersion", uuidJSON(credentialVersion)},
                   {"keychainAccount", keychainAccount},
                   {"providerContractRevision", providerContractRevision},
                   {"verifiedAt", dateJSON(verifiedAt)},
                   {"scopeStatus", rawValue(scopeStatus)},
                   {"capabilities", operationSetJSON(capabilities)}};
    putOptional(object, "providerExpiresAt", providerExpiresAt, dateJSON);
    putOptionalText(object, "principalID", principalID);
    putOptionalText(object, "principalLabel", principalLabel);
    return object;
}

// Reads the same keys that toJSON writes. The expiry and the two principal fields may be absent;
// the others are required. The revision is kept as stored, without comparing it to the current
// one, so older evidence still loads and is judged when used.
ConnectionVerification ConnectionVerification::fromJSON(const json& object) {
    ObjectReader reader(object, "A connection verification");
    ConnectionVerification verification;
    verification.credentialVersion = reader.uuid("credentialVersion");
    verification.keychainAccount = reader.text("keychainAccount");
    verification.providerContractRevision = reader.text("providerContractRevision");
    verification.verifiedAt = reader.date("verifiedAt");
    verification.providerExpiresAt = reader.optionalDate("providerExpiresAt");
    verification.principalID = reader.optionalText("principalID");
    verification.principalLabel = reader.optionalText("principalLabel");
    verification.scopeStatus =
        readEnum(reader.require("scopeStatus"), "scopeStatus", scopeStatusTexts());
    verification.capabilities = readOperationSet(reader.require("capabilities"), "capabilities");
    return verification;
}

// --- Connections, regions and tenants ---------------------------------------

std::optional<std::string> Connection::requestIdentifiers() const {
    std::vector<std::string> parts;
    // A stored region is shown as it stands; the directory is consulted only when there is none.
    // For posthog, "eu" gives "region eu" and no region gives "primary region". A provider with no
    // documented regions and no tenant adds nothing.
    if (region) {
        parts.push_back("region " + *region);
    } else if (!ProviderRegionDirectory::documentedIDs(provider).empty()) {
        parts.emplace_back("primary region");
    }
    if (tenant) {
        parts.push_back("tenant " + *tenant);
    }
    if (parts.empty()) {
        return std::nullopt;
    }
    std::string text = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) {
        text += ", " + parts[i];
    }
    return text;
}

std::string providerAndConnection(std::string_view provider, std::string_view connection) {
    namespace text = platform::text;
    // Trimming and lower-casing serve the comparison only; the result keeps the texts as passed.
    // "GitHub" with " github " gives "GitHub".
    if (text::lowercased(text::trimmed(provider)) == text::lowercased(text::trimmed(connection))) {
        return std::string(provider);
    }
    return std::string(provider) + " \u00B7 " + std::string(connection);
}

std::string Connection::approvalLabel() const {
    if (auto identifiers = requestIdentifiers()) {
        return label + " (" + *identifiers + ")";
    }
    return label;
}

void Connection::reconnect(std::optional<std::string> newRegion,
                           std::optional<std::string> newTenant, UUID newVaultItemID) {
    // Both validations run before the credential, state and evidence are touched, so a refusal
    // leaves those three as they were.
    region = ProviderRegionDirectory::validated(newRegion, provider);
    tenant = ProviderTenantDirectory::validated(newTenant, provider);
    vaultItemID = newVaultItemID;
    // The old evidence describes the former credential and destination, so state, time and
    // evidence are cleared together, even when the same vault item is passed again. The id,
    // provider and label are kept.
    state = ConnectionState::unverified;
    lastVerifiedAt.reset();
    verification.reset();
}

json Connection::toJSON() const {
    json object = {{"id", uuidJSON(id)},
                   {"provider", provider.rawValue()},
                   {"label", label},
                   {"vaultItemID", uuidJSON(vaultItemID)},
                   {"state", rawValue(state)}};
    putOptional(object, "lastVerifiedAt", lastVerifiedAt, dateJSON);
    putOptional(object, "verification", verification,
                [](const ConnectionVerification& v) { return v.toJSON(); });
    putOptionalText(object, "region", region);
    putOptionalText(object, "tenant", tenant);
    return object;
}

Connection Connection::fromJSON(const json& object) {
    ObjectReader reader(object, "A connection");
    Connection connection;
    connection.id = reader.uuid("id");
    connection.provider = readProvider(reader.require("provider"), "provider");
    connection.label = reader.text("label");
    connection.vaultItemID = reader.uuid("vaultItemID");
    connection.state = readEnum(reader.require("state"), "state", connectionStateTexts());
    connection.lastVerifiedAt = reader.optionalDate("lastVerifiedAt");
    if (const json* value = reader.find("verification")) {
        connection.verification =
            within("verification", [&] { return ConnectionVerification::fromJSON(*value); });
    }
    // Region and tenant are read without checking them against the directories, so an undocumented
    // value does not stop the record from loading. The normalize functions below clear such
    // values.
    connection.region = reader.optionalText("region");
    connection.tenant = reader.optionalText("tenant");
    return connection;
}

namespace {

// A provider without a row keeps an empty list, which the callers read as having no choice of
// region. The first ID in a row is the primary one, so reordering a row changes what primaryID
// returns.
const std::array<std::vector<std::string>, Provider::caseCount>& regionTable() {
    static const std::array<std::vector<std::string>, Provider::caseCount> table = [] {
        std::array<std::vector<std::string>, Provider::caseCount> rows;
        auto put = [&](Provider provider, std::vector<std::string> ids) {
            rows[static_cast<std::size_t>(provider.value())] = std::move(ids);
        };
        put(Provider::posthog, {"us", "eu"});
        put(Provider::sendGrid, {"global", "eu"});
        put(Provider::mailgun, {"us", "eu"});
        put(Provider::make, {"eu1", "eu2", "us1", "us2", "eu1-celonis", "us1-celonis"});
        put(Provider::segment, {"us", "eu"});
        return rows;
    }();
    return table;
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

const std::vector<std::string>& ProviderRegionDirectory::documentedIDs(Provider provider) noexcept {
    return regionTable()[static_cast<std::size_t>(provider.value())];
}

std::optional<std::string> ProviderRegionDirectory::primaryID(Provider provider) {
    const auto& ids = documentedIDs(provider);
    // Needed because calling front() on an empty vector is undefined.
    if (ids.empty()) {
        return std::nullopt;
    }
    return ids.front();
}

bool ProviderRegionDirectory::isDocumented(std::string_view regionID, Provider provider) noexcept {
    const auto& ids = documentedIDs(provider);
    return std::find(ids.begin(), ids.end(), regionID) != ids.end();
}

std::optional<std::string> ProviderRegionDirectory::validated(
    const std::optional<std::string>& regionID, Provider provider) {
    // For a provider with no documented regions any present ID is refused, and only an absent one
    // passes.
    if (regionID && !isDocumented(*regionID, provider)) {
        throw QuorvaneError::invalidInput("That region is not documented for this provider.");
    }
    return regionID;
}

std::optional<std::string> ProviderRegionDirectory::repaired(
    const std::optional<std::string>& regionID, Provider provider) {
    if (regionID && !isDocumented(*regionID, provider)) {
        return std::nullopt;
    }
    return regionID;
}

// Adding a provider here is what lets it hold a tenant: validated, repaired and the tenant
// normalize pass all depend on this set.
const std::set<Provider>& ProviderTenantDirectory::tenantedProviders() noexcept {
    static const std::set<Provider> providers = {Provider::azure};
    return providers;
}

bool ProviderTenantDirectory::isTenanted(Provider provider) noexcept {
    return tenantedProviders().count(provider) == 1;
}

bool ProviderTenantDirectory::isDocumented(std::string_view tenant) noexcept {
    // The whole-text match of guidPattern, written out.
    if (tenant.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < tenant.size(); ++i) {
        // Each hyphen follows a finished group: 8 digits fill places 0 to 7, so the first is at 8,
        // and the groups of four put the next ones at 13, 18 and 23.
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenPlace ? tenant[i] != '-' : !isHexDigit(tenant[i])) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> ProviderTenantDirectory::validated(
    const std::optional<std::string>& tenant, Provider provider) {
    // An absent tenant passes for every provider, a tenanted one included, so callers cannot take
    // success to mean that a tenant is set.
    if (!tenant) {
        return std::nullopt;
    }
    if (!isTenanted(provider)) {
        throw QuorvaneError::invalidInput("That provider does not take a tenant.");
    }
    if (!isDocumented(*tenant)) {
        throw QuorvaneError::invalidInput(
            "A tenant ID must be a GUID, in the 8-4-4-4-12 form Microsoft documents.");
    }
    return tenant;
}

std::optional<std::string> ProviderTenantDirectory::repaired(
    const std::optional<std::string>& tenant, Provider provider) {
    // Takes the opposite course to validated: a tenant on an untenanted provider, or one that is
    // not a GUID, becomes absent without an exception.
    if (tenant && isTenanted(provider) && isDocumented(*tenant)) {
        return tenant;
    }
    return std::nullopt;
}

namespace {

void writeConnectionNoteToStandardError(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

RegionRepairDiagnostics::RegionRepairDiagnostics() : sink_(writeConnectionNoteToStandardError) {}

std::vector<std::string> RegionRepairDiagnostics::recorded() const {
    // The copy is made under the lock, so the caller's list is unaffected by later notes.
    std::lock_guard lock(mutex_);
    return repairs_;
}

std::size_t RegionRepairDiagnostics::count() const {
    std::lock_guard lock(mutex_);
    return repairs_.size();
}

void RegionRepairDiagnostics::reset() {
    std::lock_guard lock(mutex_);
    repairs_.clear();
    // Clearing the flag lets the next note reach the sink again. The sink itself is kept.
    emitted_ = false;
}

RegionRepairDiagnostics::Sink RegionRepairDiagnostics::setSink(Sink sink) {
    std::lock_guard lock(mutex_);
    Sink previous = std::move(sink_);
    // An empty sink restores standard error, so `sink_` always holds something callable. Replacing
    // the sink does not rearm the first-message flag; only reset does.
    sink_ = sink ? std::move(sink) : Sink(writeConnectionNoteToStandardError);
    return previous;
}

std::string RegionRepairDiagnostics::sanitized(const std::optional<std::string>& region) {
    if (!region) {
        return "an absent region";
    }
    // Only a short text of lower-case letters, digits and hyphens is echoed; anything
    // else could carry line breaks or pasted material into the report.
    bool plain = !region->empty() && region->size() <= 32;
    // One unsuitable character settles the result for the whole text. "eu-1" is echoed in quotes,
    // while "EU" becomes the general wording because of its upper-case letters.
    for (char c : *region) {
        plain = plain && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
    }
    return plain ? "\"" + *region + "\"" : "that region id";
}

void RegionRepairDiagnostics::note(Provider provider, const std::optional<std::string>& refused) {
    std::string message =
        "Quorvane repaired a connection's region to the provider's primary region: " +
        provider.rawValue() + " does not document " + sanitized(refused) + ".";
    bool wasEmitted = false;
    Sink sink;
    {
        std::lock_guard lock(mutex_);
        // Once 16 messages are held, further ones are dropped and count() stays at 16, so it is
        // not the total number of repairs.
        if (repairs_.size() < maximumRetained) {
            repairs_.push_back(message);
        }
        // Reading and setting the flag under one lock lets just one of several concurrent callers
        // see itself as first.
        wasEmitted = emitted_;
        emitted_ = true;
        if (!wasEmitted) {
            sink = sink_;
        }
    }
    // The sink is copied above and called after the lock is released. std::mutex is not recursive,
    // so a sink that called recorded() or reset() from inside the lock would deadlock.
    if (!wasEmitted && sink) {
        sink(message + "\n");
    }
}

RegionRepairDiagnostics& ConnectionRegions::diagnostics() {
    static RegionRepairDiagnostics shared;
    return shared;
}

void ConnectionRegions::normalize(QuorvaneMetadata& document) {
    for (auto& connection : document.connections) {
        // Makes the same test as ProviderRegionDirectory::repaired, but in place, because the
        // refused text is still needed for the note. An absent region is already valid and is not
        // noted.
        if (connection.region &&
            !ProviderRegionDirectory::isDocumented(*connection.region, connection.provider)) {
            std::optional<std::string> refused = std::move(connection.region);
            // Moving from an optional leaves it engaged with a moved-from string, so without this
            // reset the connection would still appear to have a region.
            connection.region.reset();
            diagnostics().note(connection.provider, refused);
        }
    }
}

void ConnectionTenants::normalize(QuorvaneMetadata& document) {
    for (auto& connection : document.connections) {
        // Tenants are cleared without a note, unlike regions. State and evidence are left alone in
        // both passes.
        if (connection.tenant) {
            connection.tenant =
                ProviderTenantDirectory::repaired(connection.tenant, connection.provider);
        }
    }
}

// Defined here so that the field-by-field comparison is generated once rather than in
// every file that includes the header.
bool operator==(const Connection&, const Connection&) = default;

}  // namespace quorvane
