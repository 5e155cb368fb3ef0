/*
 * Provides the fakes that tests place around a real broker, and BrokerWorld, which wires them
 * together. A world stores one credential and seeds linked records for it; broker() then records
 * the matching verifications and passes the same fakes to the broker, so a test can script them
 * beforehand and inspect them afterwards. The vault, executor and authenticator note a call before
 * they play a scripted failure, and run their hooks outside their lock; the audit and receipt
 * fakes leave a refused append out of their lists. Further helpers build rows, expected prompt
 * texts, trails and searches for leaked credentials.
 */
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"

#include <cctype>
#include <cstdio>

#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "Support/FixedIDs.hpp"
#include "Support/MetadataDocumentBuilder.hpp"
#include "Support/RecordedVerifications.hpp"

namespace quorvane::brokertest {

using quorvane::testing::MetadataDocumentBuilder;

UUID fixedID(int n) {
    return testing::fixedID(n);
}

// Offsets in seconds from one fixed instant, so negative values lie in the past: fixedTime(-60) is
// 11:59:00 on that day. The literal is well formed, so the parsed optional is dereferenced without
// a check.
Date fixedTime(std::int64_t seconds) {
    return *platform::parseISO8601("2026-09-10T12:00:00Z") + std::chrono::seconds(seconds);
}

// MemoryVault

MemoryVault::MemoryVault() = default;
MemoryVault::~MemoryVault() = default;

// The attempt is logged even when it fails, and a failed save leaves any earlier value in place.
void MemoryVault::save(platform::ByteView value, const std::string& account) {
    std::lock_guard guard(mutex_);
    saves_.push_back(account);
    if (saveFailure_) {
        throw *saveFailure_;
    }
    values_[account] = platform::toString(value);
}

// The same as a read that brings no authentication.
VaultSecret MemoryVault::read(const std::string& account, const std::string& prompt) {
    return read(account, prompt, std::nullopt);
}

// Works on a snapshot: the log entry, hook, failure and value are all taken under one lock, then
// acted on after it is released. The order of effects is hook, scripted failure, missing item,
// value.
VaultSecret MemoryVault::read(const std::string& account, const std::string& prompt,
                              const std::optional<OwnerAuthentication>& authentication) {
    std::function<void()> hook;
    std::optional<QuorvaneError> failure;
    std::optional<std::string> value;
    {
        std::lock_guard guard(mutex_);
        // Logged at the start, so a read that goes on to throw still appears in reads(). The entry
        // keeps apart whether an authentication was passed and whether it was valid for this
        // account.
        reads_.push_back({account, prompt,
                          authentication && authentication->isValid(
                                                account, platform::SystemClock::shared().now()),
                          authentication.has_value(), platform::PromptForOwnerAction::current()});
        hook = onRead;
        failure = failure_;
        if (auto found = values_.find(account); found != values_.end()) {
            value = found->second;
        }
    }
    // Runs without the lock, so the hook may call the vault again. Failure and value are already
    // copied, so a value it saves or a failure it sets applies from the next read, not this one.
    if (hook) {
        hook();
    }
    // A scripted failure wins over a missing item.
    if (failure) {
        throw *failure;
    }
    if (!value) {
        throw QuorvaneError::destinationNotFound();
    }
    return VaultSecret(platform::asBytes(*value));
}

// The attempt is logged first. A scripted failure keeps the value, and deleting an account that is
// not stored changes nothing.
void MemoryVault::delete_(const std::string& account) {
    std::lock_guard guard(mutex_);
    deletes_.push_back(account);
    if (auto failure = deleteFailures_.find(account); failure != deleteFailures_.end()) {
        throw failure->second;
    }
    values_.erase(account);
}

// All stored accounts share the one time given by storedTime; an account without a value has none.
std::optional<Date> MemoryVault::storedAt(const std::string& account) {
    std::lock_guard guard(mutex_);
    if (values_.find(account) == values_.end()) {
        return std::nullopt;
    }
    return storedTime();
}

// Returns a copy made under the lock, as the other list accessors do, so a test can walk it while
// calls are still being added.
std::vector<std::string> MemoryVault::saves() const {
    std::lock_guard guard(mutex_);
    return saves_;
}

std::vector<std::string> MemoryVault::deletes() const {
    std::lock_guard guard(mutex_);
    return deletes_;
}

// Looks at the stored value without logging a read, running the hook or meeting a scripted
// failure.
std::optional<std::string> MemoryVault::value(const std::string& account) const {
    std::lock_guard guard(mutex_);
    if (auto found = values_.find(account); found != values_.end()) {
        return found->second;
    }
    return std::nullopt;
}

// Stays in force for all later saves until it is called again; nullopt clears it.
void MemoryVault::failSavesWith(std::optional<QuorvaneError> failure) {
    std::lock_guard guard(mutex_);
    saveFailure_ = std::move(failure);
}

// Affects this account only, and a second call for it replaces the earlier failure.
void MemoryVault::failDeleteOf(const std::string& account, QuorvaneError failure) {
    std::lock_guard guard(mutex_);
    deleteFailures_.insert_or_assign(account, std::move(failure));
}

std::vector<MemoryVault::Read> MemoryVault::reads() const {
    std::lock_guard guard(mutex_);
    return reads_;
}

// Applies to reads of any account, from the next read on, until it is replaced or cleared with
// nullopt.
void MemoryVault::failWith(std::optional<QuorvaneError> failure) {
    std::lock_guard guard(mutex_);
    failure_ = std::move(failure);
}

// ScriptedExecutor

ScriptedExecutor::ScriptedExecutor() = default;
ScriptedExecutor::~ScriptedExecutor() = default;

// Passes on a default context, so this call also shows up in contexts().
ActionResult ScriptedExecutor::execute(Operation operation, const VaultSecret& credential) {
    ProviderConnectionContext context;
    return execute(operation, context, credential);
}

// The context is logged before the script runs, so a call whose script throws is still counted.
// The script is copied and run outside the lock, which lets it use the executor's accessors.
ActionResult ScriptedExecutor::execute(Operation operation,
                                       const ProviderConnectionContext& context,
                                       const VaultSecret& credential) {
    Script run;
    {
        std::lock_guard guard(mutex_);
        contexts_.push_back(context);
        run = script;
    }
    // With no script set, the same successful result is returned whatever the operation.
    if (!run) {
        return ActionResult{"Rate limit read.", {{"remaining", "4999"}}};
    }
    return run(operation, context, credential);
}

// Keeps the IDs in order of arrival, so a test can compare their number with the calls made.
void ScriptedExecutor::actionSettled(const UUID& actionID) {
    std::lock_guard guard(mutex_);
    settled_.push_back(actionID);
}

std::vector<ProviderConnectionContext> ScriptedExecutor::contexts() const {
    std::lock_guard guard(mutex_);
    return contexts_;
}

std::vector<UUID> ScriptedExecutor::settled() const {
    std::lock_guard guard(mutex_);
    return settled_;
}

// RecordingAudit

RecordingAudit::RecordingAudit() = default;
RecordingAudit::~RecordingAudit() = default;

// When failing is set, the event is dropped and the caller gets a storage error; events() holds
// only what was accepted.
void RecordingAudit::append(const AuditEvent& event) {
    std::lock_guard guard(mutex_);
    if (failing) {
        throw QuorvaneError::storage("Could not save local metadata: the disk is full.");
    }
    events_.push_back(event);
}

std::vector<AuditEvent> RecordingAudit::events() const {
    std::lock_guard guard(mutex_);
    return events_;
}

// RecordingReceipts

RecordingReceipts::RecordingReceipts() = default;
RecordingReceipts::~RecordingReceipts() = default;

// The predicate sees the receipt before it is stored, and a refused one does not reach lines(). It
// is called with the lock held, so it should decide from the receipt alone and not call back into
// this object.
void RecordingReceipts::append(const DurableReceipt& receipt) {
    std::lock_guard guard(mutex_);
    if (failWhen && failWhen(receipt)) {
        throw QuorvaneError::storage("Could not append a durable receipt.");
    }
    lines_.push_back(receipt);
}

// Receipts live only in memory here, so the answer is an empty recovery.
ReceiptRecovery RecordingReceipts::recover() {
    return ReceiptRecovery{};
}

std::vector<DurableReceipt> RecordingReceipts::lines() const {
    std::lock_guard guard(mutex_);
    return lines_;
}

// ScriptedAuthenticator

ScriptedAuthenticator::ScriptedAuthenticator(std::shared_ptr<platform::ManualClock> clock)
    : clock_(std::move(clock)) {}
ScriptedAuthenticator::~ScriptedAuthenticator() = default;

// Logs the request, runs the hook, then fails or succeeds. The clock is read only at the end, so a
// hook that advances it also moves the time of the authentication returned.
OwnerAuthentication ScriptedAuthenticator::authenticateOwner(
    const std::string& reason, const std::set<std::string>& unlocking) {
    std::function<void()> hook;
    std::optional<QuorvaneError> failure;
    {
        std::lock_guard guard(mutex_);
        requests_.push_back({reason, unlocking});
        hook = onAuthenticate;
        failure = failure_;
    }
    if (hook) {
        hook();
    }
    // Throws before a context is made, so contexts() lists successful authentications while
    // requests() lists all attempts.
    if (failure) {
        throw *failure;
    }
    // The same context object is kept in contexts_ and given to the returned authentication, so a
    // test can observe what later happens to it.
    auto context = std::make_shared<platform::AuthenticationContext>();
    {
        std::lock_guard guard(mutex_);
        contexts_.push_back(context);
    }
    // The requested accounts are passed on unchanged as those unlocked, and the random ID keeps
    // two authentications distinct.
    return OwnerAuthentication(UUID::random(), clock_->now(), unlocking,
                               std::make_shared<const OwnerAuthenticationContext>(context));
}

std::vector<ScriptedAuthenticator::Request> ScriptedAuthenticator::requests() const {
    std::lock_guard guard(mutex_);
    return requests_;
}

std::vector<std::shared_ptr<platform::AuthenticationContext>> ScriptedAuthenticator::contexts()
    const {
    std::lock_guard guard(mutex_);
    return contexts_;
}

// Stays in force until replaced or cleared with nullopt.
void ScriptedAuthenticator::failWith(std::optional<QuorvaneError> failure) {
    std::lock_guard guard(mutex_);
    failure_ = std::move(failure);
}

// ScriptedSigner

ScriptedSigner::ScriptedSigner()
    : signer_(platform::asBytes("broker tests' grant signing key, 32+ bytes long")) {}
ScriptedSigner::~ScriptedSigner() = default;

// Not scriptable: it comes straight from the wrapped signer, which has a fixed key, so the failure
// flags do not affect it.
std::string ScriptedSigner::mac(const Grant& grant) const {
    return signer_.mac(grant);
}

// failReading covers the watermark only; reading the revoked grants has a flag of its own.
std::optional<std::int64_t> ScriptedSigner::revocationWatermark() const {
    if (failReading) {
        throw QuorvaneError::storage("The revocation anchor could not be read.");
    }
    return signer_.revocationWatermark();
}

// Throws before the wrapped signer is reached, so the old watermark stays.
void ScriptedSigner::raiseRevocationWatermark(std::int64_t target) const {
    if (failRaising) {
        throw QuorvaneError::storage("The revocation anchor could not be written.");
    }
    signer_.raiseRevocationWatermark(target);
}

std::optional<RevokedGrants> ScriptedSigner::revokedGrants() const {
    if (failRecordReading) {
        throw QuorvaneError::storage("The record of revoked grants could not be read (-36).");
    }
    return signer_.revokedGrants();
}

// Either flag stops the change: a record that cannot be read cannot be changed either. Nothing has
// been altered when this throws.
void ScriptedSigner::changeRevokedGrants(const RevokedGrantsChange& change) const {
    if (failRecording || failRecordReading) {
        throw QuorvaneError::storage("Could not record the revoked grants (-36).");
    }
    signer_.changeRevokedGrants(change);
}

// ScriptedCollaborators

ScriptedCollaborators::ScriptedCollaborators() = default;
ScriptedCollaborators::~ScriptedCollaborators() = default;

// Takes the receipts' decisions in the order written; auditDecisions does the same for the audit
// events, and the two can differ in length.
std::vector<AuditDecision> ScriptedCollaborators::decisions() const {
    std::vector<AuditDecision> decisions;
    for (const auto& line : receipts->lines()) {
        decisions.push_back(line.decision);
    }
    return decisions;
}

std::vector<AuditDecision> ScriptedCollaborators::auditDecisions() const {
    std::vector<AuditDecision> decisions;
    for (const auto& event : audit->events()) {
        decisions.push_back(event.decision);
    }
    return decisions;
}

// Rows

Project projectNamed(const UUID& id, std::string name) {
    // Dated 86400 seconds, one day, before the fixed time, as are the environment rows.
    return MetadataDocumentBuilder::projectRow(id, std::move(name), fixedTime(-86400));
}

Environment environmentNamed(const UUID& id, const UUID& projectID, std::string name,
                             EnvironmentSensitivity sensitivity) {
    return MetadataDocumentBuilder::environmentRow(id, projectID, std::move(name), sensitivity,
                                                   fixedTime(-86400));
}

// Copies the version and account from the item and derives the contract revision from the
// connection's provider, so the verification matches exactly these two records. Pass the pair that
// belongs together.
ConnectionVerification gitHubVerification(const Connection& connection, const VaultItem& item,
                                          Date at) {
    ConnectionVerification verification;
    // The item must have a credential version; the optional is not checked.
    verification.credentialVersion = *item.credentialVersion;
    verification.keychainAccount = item.keychainAccount;
    verification.providerContractRevision =
        ConnectionVerification::contractRevision(connection.provider);
    verification.verifiedAt = at;
    verification.principalID = "4242";
    verification.principalLabel = "road-user";
    verification.scopeStatus = ScopeStatus::known;
    // Covers the rate limit operation only; a test that needs more has to add it.
    verification.capabilities = {Operation::githubRateLimit};
    return verification;
}

VaultItem credentialItem(const UUID& id, std::string label, std::optional<Provider> provider,
                         const std::string& account, const UUID& version, Date createdAt) {
    return MetadataDocumentBuilder::credentialItem(id, std::move(label), provider, account, version,
                                                   createdAt);
}

// BrokerWorld

BrokerWorld::BrokerWorld() {
    // Goes through the ordinary save, so saves() already has one entry when a test begins. The
    // account is the one the seeded item names.
    vault->save(platform::asBytes(credential), account);
    store->update([&](QuorvaneMetadata& document) { seed(document); });
}

BrokerWorld::~BrokerWorld() = default;

// Builds one chain of records: the binding joins project, environment and connection, and the
// connection points to the vault item. The IDs come from the world, so request() and the tests can
// refer to the same records.
void BrokerWorld::seed(QuorvaneMetadata& document) const {
    Connection connection;
    connection.id = connectionID;
    connection.provider = Provider::github;
    connection.label = "octo-org";
    connection.vaultItemID = itemID;
    connection.state = ConnectionState::verified;
    connection.lastVerifiedAt = fixedTime(-60);
    ConnectionVerification verification;
    // Version and account must equal those of the item added below, or the verification would
    // describe a different credential.
    verification.credentialVersion = credentialVersion;
    verification.keychainAccount = account;
    verification.providerContractRevision =
        ConnectionVerification::contractRevision(Provider::github);
    verification.verifiedAt = fixedTime(-60);
    verification.principalLabel = "octocat";
    verification.scopeStatus = ScopeStatus::known;
    verification.capabilities = {Operation::githubRateLimit};
    connection.verification = verification;

    Binding binding;
    binding.id = bindingID;
    binding.projectID = projectID;
    binding.environmentID = environmentID;
    binding.connectionID = connectionID;
    // The only operation allowed; a request for another needs a change to this binding first.
    binding.allowedOperations = {Operation::githubRateLimit};

    MetadataDocumentBuilder()
        .project(projectID, "Website", fixedTime(-86400))
        .environment(environmentID, projectID, "Production", EnvironmentSensitivity::production,
                     fixedTime(-86400))
        .item(credentialItem(itemID, "GitHub token", Provider::github, account, credentialVersion))
        .connection(std::move(connection))
        .binding(std::move(binding))
        .appendTo(document);
}

// Does nothing when the vault holds no value for the item. It looks with value(), so the lookup
// does not show up among the reads a test counts.
void BrokerWorld::recordVerification(const Connection& connection, const VaultItem& item) {
    if (const auto value = vault->value(item.keychainAccount)) {
        quorvane::testing::recordVerification(*verified, connection, item, *value);
    }
}

// The expected prompt lines for an account as this world has recorded it at the moment of the
// call.
std::string BrokerWorld::credentialLines(const std::string& account,
                                         const std::string& provider) const {
    return recordedCredentialLines(verified->record(account), provider);
}

// Spells out the text a prompt should carry, from the record alone. With login "a" and ID "7" the
// account line reads "Account: GitHub · a (id 7)"; with the ID alone it reads "Account: GitHub ·
// 7". A record that is present must have at least one entry in verifiedFor, because the last one
// is taken without a check.
std::string recordedCredentialLines(const std::optional<VerifiedCredential>& record,
                                    const std::string& provider) {
    // Without a record there is just this one line, with no credential or fingerprint line after
    // it.
    if (!record) {
        return "Account: " + provider + " \u00B7 not verified by Quorvane";
    }
    std::string line = "Account: " + provider + " \u00B7 " +
                       record->accountLogin.value_or(record->accountID.value_or(""));
    // The ID is added only beside a login; without one it already stands in the login's place.
    if (record->accountLogin && record->accountID) {
        line += " (id " + *record->accountID + ")";
    }
    // The latest connection it was verified for names it.
    const CredentialVerifiedFor& use = record->verifiedFor.back();
    // Cut by position: for "2026-09-10T11:59:00Z", the ten characters from 0 give the date and the
    // five from 11 give 11:59, so seconds are dropped.
    const std::string iso = platform::formatISO8601(use.verifiedAt);
    return line + "\nCredential: \u201C" + use.connectionLabel + "\u201D \u00B7 verified " +
           iso.substr(0, 10) + " " + iso.substr(11, 5) + " UTC\nFingerprint: " +
           record->shownFingerprint();
}

// Records verifications for the seeded connections, then assembles the broker from the world's own
// fakes. The world must outlive the broker, because the approval callback keeps a pointer to it.
std::unique_ptr<QuorvaneBroker> BrokerWorld::broker() {
    std::optional<QuorvaneMetadata> seeded;
    if (recordsSeededVerifications) {
        try {
            // Tests may break the document on purpose. Swallowing the failure here lets the broker
            // still be built, so the error shows up in the call under test.
            seeded.emplace(store->load());
        } catch (const std::exception&) {
            // A world whose document does not read has nothing verified to record.
        }
    }
    if (seeded) {
        const QuorvaneMetadata& document = *seeded;
        for (const Connection& connection : document.connections) {
            const VaultItem* item = firstWithID(document.vaultItems, connection.vaultItemID);
            // Skips connections whose item is absent, and those already recorded, so a second
            // broker() call or a record the test made itself is left alone.
            if (item != nullptr && !verified->connection(connection.id)) {
                recordVerification(connection, *item);
            }
        }
    }
    QuorvaneBroker::Collaborators parts;
    parts.verifiedCredentials = verified;
    parts.metadata = store;
    parts.vault = vault;
    parts.executor = executor;
    parts.receipts = receipts;
    parts.audit = audit;
    // Copies the clock pointer into the function, so time moved by the test is seen by the broker
    // at its next look.
    parts.now = [clock = clock] { return clock->now(); };
    parts.grantCache = cache;
    parts.authenticator = authenticator;
    parts.grantSigner = signer;
    parts.deviceRecordSigner = deviceSigner;
    // Notes the details before answering, so a prompt that is refused or throws still counts as
    // shown. The answer is copied and run after the lock is released, which lets it change the
    // world, for example by editing the store.
    parts.approve = [this](const ApprovalDetails& details) {
        std::function<bool(const ApprovalDetails&)> reply;
        {
            std::lock_guard guard(approvalMutex);
            approvals.push_back(details);
            reply = answer;
        }
        return reply(details);
    };
    // Runs last, when all parts are filled in, so a test can replace any of them.
    if (compose) {
        compose(parts);
    }
    return std::make_unique<QuorvaneBroker>(std::move(parts));
}

// Works on a copy and returns it signed. Finish the other fields first, since the MAC is computed
// from the record as passed in. The signer is the one the broker receives.
DevicePairingRecord BrokerWorld::trusted(DevicePairingRecord pin) const {
    pin.mac = deviceSigner->mac(pin);
    return pin;
}

DeviceRevocationRecord BrokerWorld::trusted(DeviceRevocationRecord revocation) const {
    revocation.mac = deviceSigner->mac(revocation);
    return revocation;
}

// Signs in place all pairings and revocations the document holds now; rows added later need a call
// of their own.
void BrokerWorld::trustAll(QuorvaneMetadata& document) const {
    for (auto& pin : document.devicePairings) {
        pin = trusted(std::move(pin));
    }
    for (auto& revocation : document.deviceRevocations) {
        revocation = trusted(std::move(revocation));
    }
}

// Names the seeded records and sets no resource arguments; a test that needs them adds them to the
// result.
ActionRequest BrokerWorld::request(Operation operation) const {
    ActionRequest action;
    action.projectID = projectID;
    action.environmentID = environmentID;
    action.bindingID = bindingID;
    action.operation = operation;
    return action;
}

void BrokerWorld::changeWorld(const std::function<void(QuorvaneMetadata&)>& change) {
    store->update(change);
}

// Trails and helpers

Trail receiptTrail(const BrokerWorld& world) {
    // Pairs of decision and text in the order written, ready to compare with an expected list.
    Trail trail;
    for (const auto& line : world.receipts->lines()) {
        trail.emplace_back(line.decision, line.result);
    }
    return trail;
}

// Keeps only events whose operation matches exactly, so events of other operations during setup do
// not disturb the comparison.
Trail auditTrail(const BrokerWorld& world, const std::string& operation) {
    Trail trail;
    for (const auto& event : world.audit->events()) {
        if (event.operation == operation) {
            trail.emplace_back(event.decision, event.result);
        }
    }
    return trail;
}

// An enrolled agent needs two matching halves: the client row in the document and the binding from
// the origin's digest to the client ID. Both are made here from the same origin and ID.
void enrollPairedAgent(BrokerWorld& world, const UUID& clientID, const AgentOrigin& origin,
                       InMemoryAgentBindings& agents) {
    world.store->update([&](QuorvaneMetadata& document) {
        EnrolledClient client;
        client.id = clientID;
        client.displayName = "Site agent";
        client.credentialHash = ClientEnrollment::hash("pairing:" + origin.digest());
        client.createdAt = fixedTime(-3600);
        client.kind = EnrolledClientKind::pairedInstance;
        client.identificationStrength = origin.strength();
        client.pairingDigest = origin.digest();
        document.enrolledClients.push_back(client);
    });
    // Comes after the store update, so no binding is left behind if that update throws.
    agents.bind(origin.digest(), clientID);
}

// Creates a one-day grant limited to this client and the seeded environment.
GrantSummary grantForClient(BrokerWorld& world, QuorvaneBroker& broker, const UUID& clientID) {
    GrantRequest request;
    request.scope = GrantScope::client(clientID);
    request.environmentIDs = {world.environmentID};
    request.duration = GrantDuration::oneDay;
    // Needed because the seeded environment is a production one.
    request.includeProduction = true;
    GrantSummary grant = broker.createGrant(request);
    // Drops the prompts raised while creating the grant, so a test counts only those that follow.
    // Receipts and audit events are kept.
    world.approvals.clear();
    return grant;
}

// Lists the spellings in which a leaked credential could appear: plain, hex in both cases, two
// base64 alphabets, and a slice of 20 characters starting at index 4. The canary must be longer
// than four characters: a shorter one makes substr throw, and exactly four gives an empty slice,
// which is found in any text.
std::vector<std::string> canaryForms(const std::string& canary) {
    const auto bytes = platform::asBytes(canary);
    std::string upperHex = platform::crypto::hex(bytes);
    for (auto& c : upperHex) {
        // toupper is undefined for negative values, so the character goes through unsigned char
        // first.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return {canary, platform::crypto::hex(bytes), upperHex, platform::crypto::base64Encode(bytes),
            platform::crypto::base64URLEncode(bytes),
            // A recognisable part alone is a leak too.
            canary.substr(4, 20)};
}

// Checks all forms of the default canary without stopping at the first hit. The failure message
// names the place and does not print the text searched.
void expectNoCanary(const std::string& where, const std::string& text) {
    for (const auto& form : canaryForms()) {
        EXPECT_EQ(text.find(form), std::string::npos) << where << " holds the credential";
    }
}

}  // namespace quorvane::brokertest
