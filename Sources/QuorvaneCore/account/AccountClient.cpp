/*
 * Keeps this device's account records in a secure store, by default the system Keychain, and
 * decides whether a process reaches them directly or through a forward. The identity, session and
 * pending link are written as JSON documents by encoded(), stored under the names accountName
 * gives, and read back by load() under the client's mutex. A missing record comes back as nullopt,
 * while a damaged one or a failed Keychain call throws AccountClientError, so callers can tell
 * absence from failure. DeviceAccount::forOrigin hands out the account; a forward has to be
 * installed through forwardSystem before the first such call.
 */
#include "QuorvaneCore/account/AccountClient.hpp"

#include <mutex>
#include <utility>

#include "QuorvaneCore/account/AccountJSON.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/HostName.hpp"
#include "QuorvanePlatform/SystemLog.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

namespace {

using accountjson::ScrubbedJSON;
using platform::KeychainStatus;
namespace crypto = platform::crypto;

// Counted in graphemes by normalizedName, so the stored name can take more than 96 bytes.
constexpr std::size_t deviceNameLength = 96;
constexpr std::string_view defaultDeviceName = "This computer";

// Picks the sentence shown to the owner. The refusal matters for unexpectedLinkReturn alone; other
// cases ignore it.
std::string describe(AccountClientError::Case errorCase,
                     std::optional<DeviceLinkReturn::Refusal> refusal) {
    using Case = AccountClientError::Case;
    switch (errorCase) {
        case Case::rateLimited:
            return "Too many sign-in attempts from this computer. Wait a few minutes, then try again.";
        case Case::unexpectedLinkReturn:
            // A return error made without a refusal reads as malformed, the answer that claims
            // least about what arrived.
            switch (refusal.value_or(DeviceLinkReturn::Refusal::malformed)) {
                case DeviceLinkReturn::Refusal::malformed:
                    return "That link was not a Quorvane sign-in return.";
                case DeviceLinkReturn::Refusal::unknownAuthorization:
                    return "That sign-in belongs to a different request. Nothing was linked.";
                case DeviceLinkReturn::Refusal::noPendingLink:
                    return "This computer is not waiting to be linked. Nothing was linked.";
            }
            // Reached when the refusal holds a value outside the enum; the text then comes from
            // the last return of the function.
            break;
        case Case::accountStorageUnavailable:
            return "Quorvane could not access this computer\u2019s account storage. Check the "
                   "app\u2019s signing and Keychain access, then try again.";
        case Case::accountNotLinked:
            return "This computer is not linked to an account.";
        case Case::authorizationPending:
            return "Waiting for account confirmation.";
        case Case::authorizationExpired:
            return "The linking code expired. Start a new link.";
        case Case::authorizationRevoked:
            return "This device session is no longer active.";
        case Case::serviceUnavailable:
            return "Account service is not configured or is unavailable.";
        case Case::networkUnavailable:
            return "Could not reach the account service.";
        case Case::invalidResponse:
            return "The account service returned an invalid response.";
        case Case::cancelled:
            return "Account linking was cancelled.";
        case Case::authorizationConsumed:
            return "That sign-in was already completed. Start a new one.";
    }
    return "The account service returned an invalid response.";
}

// Sorts the account's error cases into the broader kinds that OwnerFacingError knows. It runs
// while the base class is being built, so it works from the case passed in and not from case_,
// which has no value yet.
OwnerFacingError::Kind clientErrorKind(AccountClientError::Case errorCase) {
    using Case = AccountClientError::Case;
    using Kind = OwnerFacingError::Kind;
    switch (errorCase) {
        case Case::unexpectedLinkReturn:
            return Kind::invalidInput;
        case Case::accountStorageUnavailable:
            return Kind::storage;
        case Case::accountNotLinked:
            return Kind::policyDenied;
        case Case::authorizationPending:
        case Case::authorizationExpired:
        case Case::authorizationRevoked:
        case Case::authorizationConsumed:
            return Kind::authenticationFailed;
        default:
            break;
    }
    // Rate limiting, an unavailable service or network, an invalid response and a cancellation
    // arrive here through the default. exchangeFailureKind decides for them, and
    // providerResultInvalid stands in where it gives no kind.
    return account_detail::exchangeFailureKind(errorCase).value_or(Kind::providerResultInvalid);
}

// The one exit for a stored record that cannot be read. Being noreturn, it lets the readers below
// dereference a value right after their check.
[[noreturn]] void refuseRecord() {
    throw AccountClientError::invalidResponse();
}

// --- Record members --------------------------------------------------------------
// A record member is read as the platform's default decoder reads it: a required member
// must be present with its type; an optional one may be absent or null.

const nlohmann::json* clientMember(const nlohmann::json& object, std::string_view key) {
    // The pointer goes into the object itself, so it is good only while that object lives and is
    // unchanged. Null means the key is absent; a JSON null comes back as a real pointer, which is
    // why optionalText tests for both.
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Returns a reference into the parsed document, not a copy, so the caller's document has to
// outlive its use. An empty string counts as present and passes.
const std::string& clientRequiredText(const nlohmann::json& object, std::string_view key) {
    const auto* value = clientMember(object, key);
    if (value == nullptr || !value->is_string()) {
        refuseRecord();
    }
    return value->get_ref<const std::string&>();
}

// A member that is present with another type, such as a number, refuses the whole record; it is
// not treated as absent.
std::optional<std::string> optionalText(const nlohmann::json& object, std::string_view key) {
    const auto* value = clientMember(object, key);
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        refuseRecord();
    }
    return value->get<std::string>();
}

double requiredDouble(const nlohmann::json& object, std::string_view key) {
    const auto* value = clientMember(object, key);
    // Integers count as numbers too, so a member written as 5 reads as 5.0. A number inside quotes
    // is refused.
    if (value == nullptr || !value->is_number()) {
        refuseRecord();
    }
    return value->get<double>();
}

// Dates are stored as seconds from the reference date that accountjson uses, and referenceSeconds
// is the writing side. A number that fromReferenceSeconds cannot turn into a date refuses the
// record.
Date requiredDate(const nlohmann::json& object, std::string_view key) {
    auto date = accountjson::fromReferenceSeconds(requiredDouble(object, key));
    if (!date) {
        refuseRecord();
    }
    return *date;
}

SecretText requiredSecret(const nlohmann::json& object, std::string_view key) {
    return SecretText(clientRequiredText(object, key));
}

// Leaves an empty optional out of the document instead of writing null. optionalText reads an
// absent member as nullopt, so the value survives a round trip.
void putOptional(nlohmann::json& object, const char* key, const std::optional<std::string>& value) {
    if (value) {
        object[key] = *value;
    }
}

// Parses a stored document and insists on an object at the top: an array or a bare string is
// refused like broken JSON. The lookups by key that follow depend on this check.
ScrubbedJSON recordObject(platform::ByteView bytes) {
    auto parsed = accountjson::parse(bytes);
    if (!parsed || !(*parsed)->is_object()) {
        refuseRecord();
    }
    return std::move(*parsed);
}

}  // namespace

// --- AccountClientError ------------------------------------------------------------

AccountClientError::AccountClientError(Case errorCase, std::optional<double> retryAfterSeconds,
                                       std::optional<DeviceLinkReturn::Refusal> refusal)
    : OwnerFacingError(clientErrorKind(errorCase), describe(errorCase, refusal)),
      case_(errorCase),
      retryAfterSeconds_(retryAfterSeconds),
      refusal_(refusal) {}

// The delay travels as a value beside the error and is not part of its message, which speaks of a
// few minutes whatever the number is.
AccountClientError AccountClientError::rateLimited(std::optional<double> retryAfterSeconds) {
    return AccountClientError(Case::rateLimited, retryAfterSeconds);
}

AccountClientError AccountClientError::unexpectedLinkReturn(DeviceLinkReturn::Refusal refusal) {
    return AccountClientError(Case::unexpectedLinkReturn, std::nullopt, refusal);
}

// Copies the bytes into memory the response owns, so the caller's buffer may go away afterwards.
AccountHTTPResponse AccountHTTPResponse::of(int statusCode, platform::ByteView bytes) {
    return {statusCode, platform::SecureBytes(bytes)};
}

// --- AccountKeychainStore ---------------------------------------------------------

AccountKeychainStore::AccountKeychainStore()
    : AccountKeychainStore(KeychainAccessGroup::current()) {}

AccountKeychainStore::AccountKeychainStore(KeychainAccessGroup::LaunchDecision accessGroupDecision)
    : AccountKeychainStore(std::move(accessGroupDecision), platform::Keychain::system()) {}

// The other constructors end here. A null keychain, note or log is replaced by the system's one,
// so later calls use the members without checking. The note is held as a plain pointer and is not
// owned: one passed in has to outlive the store.
AccountKeychainStore::AccountKeychainStore(KeychainAccessGroup::LaunchDecision accessGroupDecision,
                                           std::shared_ptr<platform::Keychain> keychain,
                                           FallbackNote* note, LogSink log)
    : accessGroupDecision_(std::move(accessGroupDecision)),
      keychain_(keychain ? std::move(keychain) : platform::Keychain::system()),
      note_(note != nullptr ? note : &KeychainAccessGroup::fallbackNote()),
      log_(log ? std::move(log) : LogSink(platform::writeSystemLog)) {}

// Worked out anew for each store operation from the decision fixed at construction. The note is
// passed along so that resolvedForCustody can use it if it falls back.
std::optional<std::string> AccountKeychainStore::accessGroup() const {
    return KeychainAccessGroup::resolvedForCustody(accessGroupDecision_, *note_);
}

// Logs the operation and the numeric status, then throws. The account name and the record's bytes
// stay out of the log line. Callers rely on this not returning: data() would otherwise dereference
// an empty value.
void AccountKeychainStore::fail(std::string_view operation, KeychainStatus status) const {
    std::string line = "Quorvane account storage ";
    line += operation;
    line += " failed (OSStatus ";
    line += std::to_string(platform::statusCode(status));
    line += ")";
    log_(line);
    throw AccountClientError::accountStorageUnavailable();
}

std::optional<platform::SecureBytes> AccountKeychainStore::data(const std::string& account) {
    const auto group = accessGroup();
    const auto query =
        KeychainAccessGroup::sessionReadAttributes(std::string(service), account, group);
    auto result = keychain_->read(query.itemKey());
    // Absence is an ordinary answer, for instance before the first link, and must not be turned
    // into an error: loadOrCreateIdentity makes a new identity on exactly this result.
    if (result.status == KeychainStatus::itemNotFound) {
        return std::nullopt;
    }
    // A read that reports success but brings no value fails as well, so the caller is not told
    // that the item is missing.
    if (!result.ok() || !result.value) {
        fail("read", result.status);
    }
    return std::move(*result.value);
}

// Tries an update first and adds the item only when the update finds none. Any other update status
// throws before the add, so a locked or refused Keychain does not lead to a second attempt under
// new attributes.
void AccountKeychainStore::save(platform::ByteView bytes, const std::string& account) {
    const auto group = accessGroup();
    const auto query = KeychainAccessGroup::baseAttributes(std::string(service), account, group);
    const auto updated = keychain_->update(query.itemKey(), bytes);
    if (updated == KeychainStatus::success) {
        return;
    }
    if (updated != KeychainStatus::itemNotFound) {
        fail("update", updated);
    }
    // Only a new item gets the accessibility; an update keeps the item's own.
    const auto attributes =
        KeychainAccessGroup::sessionAddAttributes(std::string(service), account, group);
    const auto added = keychain_->add(attributes.itemKey(), bytes, attributes.access());
    if (added != KeychainStatus::success) {
        fail("add", added);
    }
}

// Removing an item that is not there counts as done, so a sign-out or cancel can be repeated
// without an error.
void AccountKeychainStore::remove(const std::string& account) {
    const auto group = accessGroup();
    const auto query = KeychainAccessGroup::baseAttributes(std::string(service), account, group);
    const auto status = keychain_->remove(query.itemKey());
    if (status != KeychainStatus::success && status != KeychainStatus::itemNotFound) {
        fail("remove", status);
    }
}

// --- Records -------------------------------------------------------------------------

platform::SecureBytes DeviceIdentity::encoded() const {
    // Starts as an empty object that is filled member by member. The names written here are the
    // format of records already stored on a device: decoded() refuses a record that lacks a
    // required one, so renaming a member makes existing identities unreadable.
    ScrubbedJSON object(nlohmann::json::object());
    (*object)["installationID"] = installationID;
    (*object)["deviceName"] = deviceName;
    (*object)["privateKey"] = crypto::base64Encode(privateKey.view());
    (*object)["publicJWK"] = {{"kty", publicJWK.kty}, {"crv", publicJWK.crv}, {"x", publicJWK.x}};
    // These four may be unset. Left out here, they decode as nullopt.
    putOptional(*object, "deviceID", deviceID);
    putOptional(*object, "deviceFingerprint", deviceFingerprint);
    putOptional(*object, "accountSubject", accountSubject);
    putOptional(*object, "accountEmail", accountEmail);
    return accountjson::write(*object);
}

// Rebuilds the identity or throws; a half-read one does not get out, because the local is returned
// only after the last member has been read.
DeviceIdentity DeviceIdentity::decoded(platform::ByteView bytes) {
    auto object = recordObject(bytes);
    DeviceIdentity identity;
    identity.installationID = clientRequiredText(*object, "installationID");
    identity.deviceName = clientRequiredText(*object, "deviceName");
    auto key = crypto::base64Decode(clientRequiredText(*object, "privateKey"));
    if (!key) {
        refuseRecord();
    }
    identity.privateKey = platform::SecureBytes(*key);
    // The SecureBytes above holds its own copy, so the plain decoded buffer is wiped here. The
    // order matters: wiping first would copy zeros into the identity.
    platform::wipe(*key);
    const auto* jwk = clientMember(*object, "publicJWK");
    if (jwk == nullptr || !jwk->is_object()) {
        refuseRecord();
    }
    // The key type and curve are taken as stored and not compared with the expected ones.
    // deviceFingerprint and remoteApprovalSigIdentity write fixed values for both and use x alone.
    identity.publicJWK = {clientRequiredText(*jwk, "kty"), clientRequiredText(*jwk, "crv"),
                          clientRequiredText(*jwk, "x")};
    identity.deviceID = optionalText(*object, "deviceID");
    identity.deviceFingerprint = optionalText(*object, "deviceFingerprint");
    identity.accountSubject = optionalText(*object, "accountSubject");
    identity.accountEmail = optionalText(*object, "accountEmail");
    return identity;
}

platform::SecureBytes SessionCredential::encoded() const {
    ScrubbedJSON object(nlohmann::json::object());
    (*object)["token"] = std::string(token.view());
    (*object)["expiresAt"] = accountjson::referenceSeconds(expiresAt);
    return accountjson::write(*object);
}

// Checks the form, not the time: an expired session decodes like a current one, so comparing
// expiresAt with a clock is up to the caller.
SessionCredential SessionCredential::decoded(platform::ByteView bytes) {
    auto object = recordObject(bytes);
    return {requiredSecret(*object, "token"), requiredDate(*object, "expiresAt")};
}

// Holds what is needed to go on polling after a restart: the request, both secrets, the pace and
// the time of the next poll. Changing the pace or the next poll time in memory has no lasting
// effect until the record is saved again.
platform::SecureBytes PendingLink::encoded() const {
    ScrubbedJSON object(nlohmann::json::object());
    (*object)["requestID"] = requestID;
    (*object)["pollingSecret"] = std::string(pollingSecret.view());
    (*object)["pkceVerifier"] = std::string(pkceVerifier.view());
    (*object)["expiresAt"] = accountjson::referenceSeconds(expiresAt);
    (*object)["interval"] = interval;
    (*object)["nextPollAt"] = accountjson::referenceSeconds(nextPollAt);
    (*object)["deviceName"] = deviceName;
    (*object)["userCode"] = userCode;
    (*object)["verificationURL"] = verificationURL;
    putOptional(*object, "returnProof", returnProof);
    putOptional(*object, "method", method);
    return accountjson::write(*object);
}

PendingLink PendingLink::decoded(platform::ByteView bytes) {
    auto object = recordObject(bytes);
    PendingLink pending;
    pending.requestID = clientRequiredText(*object, "requestID");
    pending.pollingSecret = requiredSecret(*object, "pollingSecret");
    pending.pkceVerifier = requiredSecret(*object, "pkceVerifier");
    pending.expiresAt = requiredDate(*object, "expiresAt");
    pending.interval = requiredDouble(*object, "interval");
    pending.nextPollAt = requiredDate(*object, "nextPollAt");
    pending.deviceName = clientRequiredText(*object, "deviceName");
    pending.userCode = clientRequiredText(*object, "userCode");
    pending.verificationURL = clientRequiredText(*object, "verificationURL");
    // A URL member must hold a URL.
    if (!platform::URLComponents::parse(pending.verificationURL)) {
        refuseRecord();
    }
    pending.returnProof = optionalText(*object, "returnProof");
    // Kept as plain text here. A method name that signInMethodFromRawValue does not know still
    // decodes.
    pending.method = optionalText(*object, "method");
    return pending;
}

// --- Values ----------------------------------------------------------------------------

const std::string& rawValue(SignInMethod method) noexcept {
    // Static strings, because the function returns a reference that has to stay valid after the
    // call.
    static const std::string google = "google";
    static const std::string email = "email";
    return method == SignInMethod::google ? google : email;
}

// The match is exact and case-sensitive: "google" is known, "Google" gives nullopt.
std::optional<SignInMethod> signInMethodFromRawValue(std::string_view text) noexcept {
    if (text == "google") {
        return SignInMethod::google;
    }
    if (text == "email") {
        return SignInMethod::email;
    }
    return std::nullopt;
}

// --- The client: statics and construction ------------------------------------------------

std::string_view DeviceAccountClient::accountName(Key key) noexcept {
    // These names are the account attributes of the stored items. Changing one makes the existing
    // item look absent, and for the identity that means a new key is generated.
    switch (key) {
        case Key::deviceIdentity:
            return "device-identity";
        case Key::deviceSession:
            return "device-session";
        case Key::pendingLink:
            return "pending-link";
    }
    return "device-identity";
}

// Accepts the declared origin only as a bare https scheme and host. A port, user, query, fragment
// or path refuses it, and even a trailing slash counts, since it makes the path "/". That lets
// accountURL append "/account" to the text directly without producing a double slash.
std::optional<std::string> DeviceAccountClient::namedOrigin(
    const platform::BundleSettings& settings) {
    const auto declared = settings.string(originSettingKey);
    if (declared) {
        const auto parts = platform::URLComponents::parse(*declared);
        if (parts && parts->scheme == "https" && parts->host && !parts->host->empty() &&
            !parts->port && !parts->user && parts->percentEncodedPath.empty() &&
            !parts->percentEncodedQuery && !parts->fragment) {
            return *declared;
        }
    }
    return std::nullopt;
}

// Worked out once, at the first call, and kept for the life of the process. With no usable origin
// in the settings it is the empty string, which callers have to treat as no service.
const std::string& DeviceAccountClient::serviceOrigin() {
    static const std::string text =
        namedOrigin(platform::BundleSettings::main()).value_or(std::string());
    return text;
}

std::optional<std::string> DeviceAccountClient::accountURL(
    const platform::BundleSettings& settings) {
    const auto origin = namedOrigin(settings);
    return origin ? std::optional<std::string>(*origin + "/account") : std::nullopt;
}

std::optional<std::string> DeviceAccountClient::linkURL(const platform::BundleSettings& settings) {
    const auto origin = namedOrigin(settings);
    return origin ? std::optional<std::string>(*origin + std::string(linkPath)) : std::nullopt;
}

const std::optional<std::string>& DeviceAccountClient::accountURL() {
    static const std::optional<std::string> text = accountURL(platform::BundleSettings::main());
    return text;
}

const std::optional<std::string>& DeviceAccountClient::linkURL() {
    static const std::optional<std::string> text = linkURL(platform::BundleSettings::main());
    return text;
}

DeviceAccountClient::DeviceAccountClient(std::string origin,
                                         std::shared_ptr<AccountSecureStore> store,
                                         std::shared_ptr<AccountHTTPTransport> transport,
                                         std::shared_ptr<const platform::Clock> clock)
    : DeviceAccountClient(platform::BundleSettings::main(), std::move(origin), std::move(store),
                          std::move(transport), std::move(clock)) {}

// A null store, transport or clock is replaced by the real one. The system clock is a shared
// object this client does not own, so its pointer gets a deleter that does nothing; an ordinary
// one would destroy the shared clock along with the client.
DeviceAccountClient::DeviceAccountClient(const platform::BundleSettings& settings,
                                         std::string origin,
                                         std::shared_ptr<AccountSecureStore> store,
                                         std::shared_ptr<AccountHTTPTransport> transport,
                                         std::shared_ptr<const platform::Clock> clock)
    : origin_(std::move(origin)),
      store_(store ? std::move(store) : std::make_shared<AccountKeychainStore>()),
      transport_(transport ? std::move(transport) : std::make_shared<URLSessionAccountTransport>()),
      clock_(clock ? std::move(clock)
                   : std::shared_ptr<const platform::Clock>(&platform::SystemClock::shared(),
                                                            [](const platform::Clock*) {})) {
    // The host comes from the settings, not from the origin passed in, so the two can differ.
    // Dereferencing the parse is sound because namedOrigin has just parsed the same text and found
    // a host in it.
    if (const auto named = namedOrigin(settings)) {
        serviceHost_ = platform::URLComponents::parse(*named)->host;
    }
}

// --- Records of the client ---------------------------------------------------------------

template <class Record>
std::optional<Record> DeviceAccountClient::load(Key key) {
    // Held through the read and the decoding, so a save or remove on another thread through this
    // client cannot fall in between.
    std::lock_guard guard(mutex_);
    auto bytes = store_->data(std::string(accountName(key)));
    if (!bytes) {
        return std::nullopt;
    }
    return Record::decoded(bytes->view());
}

std::optional<DeviceIdentity> DeviceAccountClient::loadIdentity() {
    return load<DeviceIdentity>(Key::deviceIdentity);
}

std::optional<SessionCredential> DeviceAccountClient::loadSession() {
    return load<SessionCredential>(Key::deviceSession);
}

std::optional<PendingLink> DeviceAccountClient::loadPendingLink() {
    return load<PendingLink>(Key::pendingLink);
}

void DeviceAccountClient::save(const DeviceIdentity& identity) {
    std::lock_guard guard(mutex_);
    // The encoded bytes are a temporary that lives until the end of this statement, which is long
    // enough for the view passed to the store. Storing the view for later would leave it dangling.
    store_->save(identity.encoded().view(), std::string(accountName(Key::deviceIdentity)));
}

void DeviceAccountClient::save(const SessionCredential& session) {
    std::lock_guard guard(mutex_);
    store_->save(session.encoded().view(), std::string(accountName(Key::deviceSession)));
}

void DeviceAccountClient::save(const PendingLink& pending) {
    std::lock_guard guard(mutex_);
    store_->save(pending.encoded().view(), std::string(accountName(Key::pendingLink)));
}

void DeviceAccountClient::remove(Key key) {
    std::lock_guard guard(mutex_);
    store_->remove(std::string(accountName(key)));
}

// --- Identity ------------------------------------------------------------------------------

std::string DeviceAccountClient::base64URL(platform::ByteView bytes) {
    return crypto::base64URLEncode(bytes);
}

// A given name wins over the host name even when it is blank: "   " trims to nothing and becomes
// the default name, not the host's. A name of 100 letters is cut to its first 96.
std::string DeviceAccountClient::normalizedName(const std::optional<std::string>& name,
                                                const std::optional<std::string>& hostName) {
    const std::string chosen = name ? *name : hostName.value_or(std::string(defaultDeviceName));
    std::string trimmed = platform::text::trimmed(chosen);
    if (trimmed.empty()) {
        return std::string(defaultDeviceName);
    }
    return platform::text::graphemePrefix(trimmed, deviceNameLength);
}

// A short form of the public key: the first 16 characters of the base64url SHA-256 digest, in
// capitals. Digits, "-" and "_" stay as they are. The member order differs from the one in
// remoteApprovalSigIdentity, so the two digests of one key do not match and cannot stand in for
// each other.
std::string DeviceAccountClient::deviceFingerprint(const DevicePublicJWK& jwk) {
    // The key's text is fixed whatever the record holds beside `x`, which goes in as
    // stored.
    const std::string text = R"({"kty":"OKP","crv":"Ed25519","x":")" + jwk.x + R"("})";
    std::string fingerprint = base64URL(crypto::sha256(text)).substr(0, 16);
    for (char& c : fingerprint) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return fingerprint;
}

// Returns the stored identity if there is one, and then deviceName is ignored. A damaged record
// throws from loadIdentity instead of being replaced, so the existing key is not overwritten.
DeviceIdentity DeviceAccountClient::loadOrCreateIdentity(
    const std::optional<std::string>& deviceName) {
    // Covers both the look-up and the save, so that two threads cannot each create a key.
    // loadIdentity and save lock the same mutex again on this thread, so mutex_ has to be of a
    // recursive type.
    std::lock_guard guard(mutex_);
    if (auto stored = loadIdentity()) {
        return std::move(*stored);
    }
    auto key = crypto::ed25519Generate();
    DeviceIdentity identity;
    identity.installationID = "mac-" + platform::UUID::random().lowercased();
    identity.deviceName =
        normalizedName(deviceName, deviceName ? std::nullopt : platform::localizedHostName());
    identity.privateKey = std::move(key.seed);
    identity.publicJWK.x = base64URL(key.publicKey);
    // Saved before it is returned: if the store fails, this throws and the caller does not go on
    // with a key that would be lost.
    save(identity);
    return identity;
}

// Reads the identity without creating one. The test is for an identity record, not for a session,
// and the device ID and account subject are passed on even when they are unset.
MacSigIdentity DeviceAccountClient::remoteApprovalSigIdentity() {
    auto identity = loadIdentity();
    if (!identity) {
        throw AccountClientError::accountNotLinked();
    }
    // Decoding and encoding again brings x to the one spelling base64URL writes, so a differently
    // written but equal key gives the same thumbprint.
    const auto key = crypto::base64URLDecodeLenient(identity->publicJWK.x);
    if (!key) {
        throw AccountClientError::invalidResponse();
    }
    // The canonical key text of RFC 7638: required members in lexicographic order, no
    // white space. Its digest is the thumbprint the paired devices compute.
    const std::string canonical =
        R"({"crv":"Ed25519","kty":"OKP","x":")" + base64URL(*key) + R"("})";
    return {identity->deviceID, identity->deviceName, identity->accountSubject,
            base64URL(crypto::sha256(canonical))};
}

namespace device_account_detail {

// One per process. The mutex guards both members, which are read and changed together so that the
// choice of forward and its finality cannot drift apart.
struct ProcessAccount {
    std::mutex mutex;
    DeviceAccount::Forward forward;
    // Set by the first forOrigin(): the decision is made by then.
    bool decided = false;
};

ProcessAccount& processAccount() {
    // Built at the first use, which C++ makes thread-safe, so it works even when called while
    // other static objects are being set up.
    static ProcessAccount state;
    return state;
}

}  // namespace device_account_detail

// --- Where this process's account is ----------------------------------------------------

std::shared_ptr<DeviceAccount> DeviceAccount::forOrigin(const std::string& origin) {
    // The forward is copied under the lock and called after it is released. The mutex is not
    // recursive, so a forward that itself called forOrigin would deadlock if the lock were still
    // held.
    Forward forward;
    {
        auto& state = device_account_detail::processAccount();
        std::lock_guard guard(state.mutex);
        state.decided = true;
        forward = state.forward;
    }
    if (forward) {
        return forward(origin);
    }
    return std::make_shared<DeviceAccountClient>(origin);
}

// Installs the forward and returns true at most once per process. It returns false after an
// earlier success or after the first forOrigin, so accounts already handed out and later ones go
// the same way. An empty forward is also refused, but leaves the decision open for a later call.
bool DeviceAccount::forwardSystem(Forward forward) {
    auto& state = device_account_detail::processAccount();
    std::lock_guard guard(state.mutex);
    if (state.decided || !forward) {
        return false;
    }
    state.forward = std::move(forward);
    state.decided = true;
    return true;
}

}  // namespace quorvane
