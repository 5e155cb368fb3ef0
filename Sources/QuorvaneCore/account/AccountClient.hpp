#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/account/AccountAPITokens.hpp"
#include "QuorvaneCore/account/AccountJSON.hpp"
#include "QuorvaneCore/account/AccountReads.hpp"
#include "QuorvaneCore/account/DeviceAccount.hpp"
#include "QuorvaneCore/account/DeviceConnectionReport.hpp"
#include "QuorvaneCore/account/DeviceLinkReturn.hpp"
#include "QuorvaneCore/broker/ProviderExecutor.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/OwnerFacingError.hpp"
#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvaneCore/remote/RemoteApprovalTransport.hpp"
#include "QuorvaneCore/secrets/SecretText.hpp"
#include "QuorvaneCore/vaultsync/VaultSyncTransport.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Cancellation.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/HTTPClient.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/URLComponents.hpp"

namespace quorvane {

namespace platform {
class BundleSettings;
}

// ---------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------

// The error of the device link, the device session and the request layer. Each case
// reads as one fixed sentence for the owner; the payloads (the service's retry delay,
// the refusal of a return URL) are for callers and never change the sentence, which is
// the owner sentence. Two errors are equal when case and payload are.
class AccountClientError : public OwnerFacingError {
  public:
    enum class Case {
        rateLimited,
        unexpectedLinkReturn,
        accountStorageUnavailable,
        accountNotLinked,
        authorizationPending,
        authorizationExpired,
        authorizationRevoked,
        serviceUnavailable,
        networkUnavailable,
        invalidResponse,
        cancelled,
        authorizationConsumed,
    };

    static AccountClientError rateLimited(std::optional<double> retryAfterSeconds);
    static AccountClientError unexpectedLinkReturn(DeviceLinkReturn::Refusal refusal);
    static AccountClientError accountStorageUnavailable() {
        return AccountClientError(Case::accountStorageUnavailable);
    }
    static AccountClientError accountNotLinked() {
        return AccountClientError(Case::accountNotLinked);
    }
    static AccountClientError authorizationPending() {
        return AccountClientError(Case::authorizationPending);
    }
    static AccountClientError authorizationExpired() {
        return AccountClientError(Case::authorizationExpired);
    }
    static AccountClientError authorizationRevoked() {
        return AccountClientError(Case::authorizationRevoked);
    }
    static AccountClientError serviceUnavailable() {
        return AccountClientError(Case::serviceUnavailable);
    }
    static AccountClientError networkUnavailable() {
        return AccountClientError(Case::networkUnavailable);
    }
    static AccountClientError invalidResponse() {
        return AccountClientError(Case::invalidResponse);
    }
    static AccountClientError cancelled() { return AccountClientError(Case::cancelled); }
    static AccountClientError authorizationConsumed() {
        return AccountClientError(Case::authorizationConsumed);
    }

    Case errorCase() const noexcept { return case_; }
    // The service's delay of rateLimited, when it named one.
    std::optional<double> retryAfterSeconds() const noexcept { return retryAfterSeconds_; }
    // The refusal of unexpectedLinkReturn.
    std::optional<DeviceLinkReturn::Refusal> refusal() const noexcept { return refusal_; }

    // The sentence of the case, the whole story: no reason, suggestion or anchor beside it.
    const std::string& errorDescription() const noexcept { return ownerSentence(); }

    friend bool operator==(const AccountClientError& a, const AccountClientError& b) noexcept {
        return a.case_ == b.case_ && a.retryAfterSeconds_ == b.retryAfterSeconds_ &&
               a.refusal_ == b.refusal_;
    }

  private:
    explicit AccountClientError(Case errorCase,
                                std::optional<double> retryAfterSeconds = std::nullopt,
                                std::optional<DeviceLinkReturn::Refusal> refusal = std::nullopt);

    Case case_;
    std::optional<double> retryAfterSeconds_;
    std::optional<DeviceLinkReturn::Refusal> refusal_;
};

// ---------------------------------------------------------------------------
// The transport seam
// ---------------------------------------------------------------------------

// One finished request to the account service. Header values and the body live in
// zeroing memory: they carry the session token, its proof and the link secrets.
struct AccountHTTPRequest {
    std::string url;  // absolute
    std::string method;
    platform::HTTPSRequestHeaders headers;
    std::optional<platform::SecureBytes> body;
    std::chrono::milliseconds timeout{60000};
    // A request that names its own reply cap (the vault relay's): its exchange lasts up
    // to `timeout` in place of the transport's 15 s / 20 s, and its reply may be this long
    // instead of 65,536 bytes. The transport then reads at most one byte past the cap and
    // returns what it read, so the caller can tell a reply that was over it.
    std::optional<std::size_t> maximumReplyBytes;
};

// One reply as received: its status and body (at most 65,536 bytes from the production
// transport, or one byte past a request's own cap), the body in zeroing memory since replies carry session tokens and token
// values.
struct AccountHTTPResponse {
    int statusCode = 0;
    platform::SecureBytes body;

    platform::ByteView bodyBytes() const noexcept { return body.view(); }
    // A reply with a copy of `bytes` as its body.
    static AccountHTTPResponse of(int statusCode, platform::ByteView bytes);
};

// Sends one request and returns its reply whatever the status; throws
// AccountClientError (cancelled, networkUnavailable, invalidResponse). May be called from
// several threads at once.
class AccountHTTPTransport {
  public:
    virtual ~AccountHTTPTransport() = default;
    virtual AccountHTTPResponse send(const AccountHTTPRequest& request) = 0;
};

// Where the account transport connects and whom it trusts. The production value
// connects to the host a request names, trusts the system's authorities and waits 15
// seconds without progress and 20 seconds in all. Any other value (a connection override
// to a local server, a test authority, shorter time-outs) exists for tests and
// development builds, and a production build refuses it.
struct AccountTransportConfiguration : platform::HTTPSConnection {
    static AccountTransportConfiguration production() { return {}; }
    bool isProduction() const { return *this == production(); }

    // Throws QuorvaneError.invalidInput for a value that cannot be honoured (time-outs
    // that are not positive, an override that does not name a host, an address and a
    // port, an empty authority path); then, when `settings` are a production build's and
    // this is not the production value, QuorvaneError.unsupported with productionRefusal.
    void requireHonouredBy(const platform::BundleSettings& settings) const;

    static constexpr std::string_view productionRefusal =
        "Account service connection overrides, test certificate authorities and shortened "
        "time-outs are not available in a production build.";

    friend bool operator==(const AccountTransportConfiguration&,
                           const AccountTransportConfiguration&) = default;
};

// The production transport. Each send is one exchange on a fresh connection that keeps
// nothing (no cookie, cached reply, credential or connection) and follows no redirect:
// a 3xx reply, its body included, is returned as the reply. The request's own time-out
// gives way to 15 seconds without progress and 20 seconds in all. A body past 65,536
// bytes, or a reply that is not HTTP, is invalidResponse (a request that names its own
// reply cap keeps its time-out and gets up to one byte past that cap instead); the calling task's
// cancellation (platform::CancellationScope) is cancelled; every other failure of the
// exchange is networkUnavailable.
class URLSessionAccountTransport final : public AccountHTTPTransport {
  public:
    static constexpr std::size_t maxBodyBytes = 65536;

    URLSessionAccountTransport();
    // A test or development configuration; a production build (by the program's bundle
    // settings, or `settings`) refuses anything but the production one.
    explicit URLSessionAccountTransport(AccountTransportConfiguration configuration);
    URLSessionAccountTransport(AccountTransportConfiguration configuration,
                               const platform::BundleSettings& settings);

    AccountHTTPResponse send(const AccountHTTPRequest& request) override;

    const AccountTransportConfiguration& configuration() const noexcept { return configuration_; }

  private:
    AccountTransportConfiguration configuration_;
};

// ---------------------------------------------------------------------------
// Secret storage
// ---------------------------------------------------------------------------

// Small secret blobs by account name. Every call is synchronous and throws
// AccountClientError (or QuorvaneError for a refused access group).
class AccountSecureStore {
  public:
    virtual ~AccountSecureStore() = default;
    // The stored bytes, or absent when nothing is stored under the name.
    virtual std::optional<platform::SecureBytes> data(const std::string& account) = 0;
    // Stores the bytes, replacing what was there.
    virtual void save(platform::ByteView bytes, const std::string& account) = 0;
    // Removes the item; removing an absent item succeeds.
    virtual void remove(const std::string& account) = 0;
};

// The account client's items in the platform keychain: generic passwords under one
// service, readable without the owner's presence while the session is unlocked and
// never leaving this device (files of mode 0600 in the user's own keychain directory).
// They are the broker's: where the broker runs in the broker service, the service
// refuses every call for one from any other process, which reaches the account through
// the broker's account call (BrokeredDeviceAccount) instead.
// Before each call the access-group decision is applied: a pinned group goes into the
// query, a refusal throws QuorvaneError.storage with its message and touches nothing,
// and the implicit group (fallback or developer override) writes its note once per
// process. A failed keychain call writes "Quorvane account storage <operation> failed
// (OSStatus <status>)" to the system log and throws accountStorageUnavailable. Holds no
// state of its own; usable from any thread.
class AccountKeychainStore final : public AccountSecureStore {
  public:
    static constexpr std::string_view service =
        "com.quorvane.brightloam20260910.desktop-account.v1";

    using LogSink = std::function<void(std::string_view line)>;

    // The process's launch decision and keychain.
    AccountKeychainStore();
    explicit AccountKeychainStore(KeychainAccessGroup::LaunchDecision accessGroupDecision);
    // A given keychain; `note` (default: the process's) receives the implicit-group note
    // and `log` (default: the system log) the failure lines.
    AccountKeychainStore(KeychainAccessGroup::LaunchDecision accessGroupDecision,
                         std::shared_ptr<platform::Keychain> keychain, FallbackNote* note = nullptr,
                         LogSink log = {});

    const KeychainAccessGroup::LaunchDecision& accessGroupDecision() const noexcept {
        return accessGroupDecision_;
    }
    // The group every query names, absent for the implicit one; throws on a refusal.
    std::optional<std::string> accessGroup() const;

    std::optional<platform::SecureBytes> data(const std::string& account) override;
    void save(platform::ByteView bytes, const std::string& account) override;
    void remove(const std::string& account) override;

  private:
    [[noreturn]] void fail(std::string_view operation, platform::KeychainStatus status) const;

    KeychainAccessGroup::LaunchDecision accessGroupDecision_;
    std::shared_ptr<platform::Keychain> keychain_;
    FallbackNote* note_;
    LogSink log_;
};

// ---------------------------------------------------------------------------
// The three records
// ---------------------------------------------------------------------------
// Each is one JSON object in its keychain item, written as the platform's default
// encoder writes: a date is a number of seconds since 2001-01-01T00:00:00Z, bytes are
// standard base64 with padding, an absent optional member is left out (and read back
// from an absent or null member). decoded() throws invalidResponse for bytes that are
// not the record. Secret members stay in zeroing buffers, and the JSON texts that carry
// them are wiped once read or written.

// The device's public key as a JSON Web Key.
struct DevicePublicJWK {
    std::string kty = "OKP";
    std::string crv = "Ed25519";
    std::string x;  // base64url of the 32-byte raw public key

    friend bool operator==(const DevicePublicJWK&, const DevicePublicJWK&) = default;
};

// "device-identity": this machine's signing key and what the service said of it.
struct DeviceIdentity {
    std::string installationID;  // "mac-" and a random lower-case UUID
    std::string deviceName;
    platform::SecureBytes privateKey;  // the 32-byte Ed25519 seed
    DevicePublicJWK publicJWK;
    std::optional<std::string> deviceID;
    std::optional<std::string> deviceFingerprint;
    std::optional<std::string> accountSubject;
    std::optional<std::string> accountEmail;

    platform::SecureBytes encoded() const;
    static DeviceIdentity decoded(platform::ByteView bytes);
};

// "device-session": the bearer token of the linked device, live while expiresAt is
// later than the client's clock.
struct SessionCredential {
    SecretText token;
    Date expiresAt{};

    platform::SecureBytes encoded() const;
    static SessionCredential decoded(platform::ByteView bytes);
};

// "pending-link": a device link started and not yet finished.
struct PendingLink {
    std::string requestID;
    SecretText pollingSecret;
    SecretText pkceVerifier;
    Date expiresAt{};
    double interval = 0;  // seconds, 5 to 60
    Date nextPollAt{};
    std::string deviceName;
    std::string userCode;
    std::string verificationURL;
    std::optional<std::string> returnProof;
    std::optional<std::string> method;

    platform::SecureBytes encoded() const;
    static PendingLink decoded(platform::ByteView bytes);
};

// ---------------------------------------------------------------------------
// Values of the link and the session
// ---------------------------------------------------------------------------

// How the browser sign-in starts.
enum class SignInMethod { google, email };
const std::string& rawValue(SignInMethod method) noexcept;
std::optional<SignInMethod> signInMethodFromRawValue(std::string_view text) noexcept;

// What a started link shows the owner. URLs are absolute texts.
struct AccountLinkChallenge {
    std::string userCode;
    std::string approvalURL;
    std::string verificationURL;
    Date expiresAt{};
    double pollingInterval = 0;
    std::string deviceName;
    std::string requestID;
    std::string returnTarget;
    std::string signInURL;

    friend bool operator==(const AccountLinkChallenge&, const AccountLinkChallenge&) = default;
};

// One poll's outcome: not linked yet (poll again at or after nextPollAt), or linked.
struct AccountLinkPoll {
    enum class Case { pending, linked };
    Case kind = Case::linked;
    Date nextPollAt{};  // pending only

    static AccountLinkPoll pending(Date nextPollAt) { return {Case::pending, nextPollAt}; }
    static AccountLinkPoll linked() { return {}; }

    friend bool operator==(const AccountLinkPoll& a, const AccountLinkPoll& b) {
        return a.kind == b.kind && (a.kind == Case::linked || a.nextPollAt == b.nextPollAt);
    }
};

// What the account views show of the linked machine.
struct LinkedAccountSummary {
    std::optional<std::string> email;
    std::string deviceName;
    std::string deviceFingerprint;

    friend bool operator==(const LinkedAccountSummary&, const LinkedAccountSummary&) = default;
};

// serverRevoked: the service confirmed it revoked the session; localOnly: only this
// machine's records were removed.
enum class AccountSignOutOutcome { serverRevoked, localOnly };

// This machine's signing identity for remote approvals.
struct MacSigIdentity {
    std::optional<std::string> deviceID;
    std::string deviceName;
    std::optional<std::string> accountSubject;
    std::string sigThumbprint;  // RFC 7638 thumbprint of the device key, base64url

    // Enough to pair a phone: a device id and an account subject (present, even when
    // empty) and a signing thumbprint of the right form.
    bool canPair() const;

    friend bool operator==(const MacSigIdentity&, const MacSigIdentity&) = default;
};

// ---------------------------------------------------------------------------
// The client
// ---------------------------------------------------------------------------

// The one client of the account service. It holds the service's origin, a secret store,
// a transport and a clock; everything it remembers between launches is in the store's
// three records, read afresh by every operation, so two clients over one store (the
// application and a command-line mode) see each other's changes.
//
// An actor: one mutex guards each synchronous step (the record reads and writes of one
// operation between its requests) and is never held while a request is on the network,
// so other calls go on meanwhile. Asynchronous verbs block the calling thread; they
// stop early when the calling thread's task is cancelled (platform::CancellationScope),
// with `cancelled`. No secret (private key, session token, link secret, token value)
// appears in any error or log line.
class DeviceAccountClient final : public DeviceAccount,
                                  public VaultSyncTransport,
                                  public RemoteApprovalTransport,
                                  public RemoteConnectTransport {
  public:
    // The records' account names.
    enum class Key { deviceIdentity, deviceSession, pendingLink };
    static std::string_view accountName(Key key) noexcept;

    // The bundle setting that names the account service's origin. A build that names none
    // has no account service at all: nothing in it holds an account origin, builds a URL
    // on an account host or sends a request to one.
    static constexpr std::string_view originSettingKey = "QuorvaneAccountServiceOrigin";
    static constexpr std::string_view linkPath = "/app/link";

    // The origin a bundle names: its setting when that is an https URL of scheme and host
    // only (no port, user, path, query or fragment); absent when the setting is missing,
    // empty or not one, so that the window knows whether the build has an account service.
    static std::optional<std::string> namedOrigin(const platform::BundleSettings& settings);
    // The origin the program's bundle names (read once), empty when it names none: a client
    // on it then answers every call that would reach the service as serviceUnavailable,
    // sending nothing. The window's and the broker's own clients use this one.
    static const std::string& serviceOrigin();
    // The account page ("/account") and the device-link page ("/app/link") on the origin
    // the program's bundle names, or on the one `settings` name; absent without one.
    static const std::optional<std::string>& accountURL();
    static const std::optional<std::string>& linkURL();
    static std::optional<std::string> accountURL(const platform::BundleSettings& settings);
    static std::optional<std::string> linkURL(const platform::BundleSettings& settings);

    // Nothing is read or checked here. An absent store, transport or clock is the
    // production one: an AccountKeychainStore with the process's launch decision, a
    // URLSessionAccountTransport and the system's clock. The client reaches only the
    // service the program's bundle names: `origin` must be https on that service's host
    // (a port of its own allowed, as a local test server needs), and where the bundle
    // names none every call that would reach a service is serviceUnavailable.
    DeviceAccountClient(std::string origin, std::shared_ptr<AccountSecureStore> store = nullptr,
                        std::shared_ptr<AccountHTTPTransport> transport = nullptr,
                        std::shared_ptr<const platform::Clock> clock = nullptr);
    // The same, reaching only the service `settings` name instead of the program's own.
    DeviceAccountClient(const platform::BundleSettings& settings, std::string origin,
                        std::shared_ptr<AccountSecureStore> store = nullptr,
                        std::shared_ptr<AccountHTTPTransport> transport = nullptr,
                        std::shared_ptr<const platform::Clock> clock = nullptr);

    const std::string& origin() const noexcept override { return origin_; }
    AccountSecureStore& store() const noexcept { return *store_; }
    AccountHTTPTransport& transport() const noexcept { return *transport_; }
    Date now() const { return clock_->now(); }

    // --- The device link -------------------------------------------------------

    // Creates the device identity when there is none (the name is used only then; none
    // takes the host's name), reuses a live pending link unchanged, or asks the service
    // for a new authorization and stores it as the pending link.
    AccountLinkChallenge startLink(const std::optional<std::string>& deviceName = std::nullopt,
                                   std::optional<SignInMethod> method = std::nullopt) override;
    // The request id of a pending link that has not expired.
    std::optional<std::string> pendingLinkRequestID() override;
    // Takes the browser's return URL for the pending link (keeping its proof) and
    // exchanges at once. Refusals are unexpectedLinkReturn and change nothing.
    AccountLinkPoll acceptLinkReturn(std::string_view url) override;
    // One exchange when it is due; before nextPollAt it sends nothing.
    AccountLinkPoll pollLink() override;
    // Polls at the service's pace until linked; every error ends the wait. Sleeps on the
    // boot clock between polls and ends at once, with `cancelled`, when the calling
    // task's token is cancelled.
    void waitForLink() override;
    // Forgets the pending link; nothing is sent. A link success that arrives for it
    // afterwards is discarded.
    void cancelLink() override;
    // Whether the identity is complete and the session live.
    bool isLinked() override;
    std::optional<LinkedAccountSummary> linkedAccount() override;

    // The approval page for a user code on the origin's host (no port, no path).
    static std::string approvalURL(std::string_view origin, std::string_view userCode);
    // The approval page with the return target and, when given, the sign-in method.
    static std::string signInURL(std::string_view origin, std::string_view userCode,
                                 std::string_view returnTarget, std::optional<SignInMethod> method);
    // The e-mail address to keep from a reply value: a trimmed text of at most 254 bytes
    // that looks like an address, else absent.
    static std::optional<std::string> displayEmail(const nlohmann::json* value);

    // --- The session -----------------------------------------------------------

    // Removes every record, after asking the service to revoke a live session.
    AccountSignOutOutcome signOut() override;
    // Replaces the live session by a new one from the service. A reply that arrives
    // after the session it refreshed was signed out or replaced is discarded
    // (accountNotLinked), so a late reply never signs the machine back in.
    void refreshSession();

    // --- The connection report -------------------------------------------------

    // Sends the first 64 reports as the whole list of this machine; without a live
    // session it sends nothing and succeeds, and with one but without an account service
    // it sends nothing and answers serviceUnavailable. 2xx up to 204 and 404 are success.
    void reportConnections(const std::vector<DeviceConnectionReport>& reports) override;

    // --- API tokens ----------------------------------------------------------------
    // Each fails with an APITokenError; requests are checked before anything is sent.

    // A new token. Its value is taken out of the reply before anything parses it and
    // handed over inside a OneTimeTokenValue; it is never stored. A minted token whose
    // reply this computer refuses is revoked at once (best effort) and named in the error.
    IssuedAPIToken issueAPIToken(std::string_view name, std::vector<APITokenScope> scopes,
                                 APITokenExpiry expiry) override;
    APITokenListing listAPITokens() override;
    RevokedAPIToken revokeAPIToken(std::string_view id) override;

    // --- Account reads ----------------------------------------------------------------
    // Each is one GET that accepts status 200 only and fails with an AccountReadError
    // (or the error of forgetting a session the service ended).

    AccountProfile fetchAccount() override;
    AccountDeviceListing listDevices() override;
    AccountConnectionListing listAccountConnections() override;
    AccountReferralSummary fetchReferrals() override;
    std::vector<AccountActivityEvent> listActivity() override;
    AccountMfaStatus fetchMfaStatus() override;
    // Absent when the account has no pending deletion request.
    std::optional<AccountDeletionRequest> fetchDeletionRequest() override;

    // --- The replies behind the reads ---------------------------------------------------
    // What the broker hands on to a window that asks: the body of a route's 200 reply as
    // received, which the window reads with the same strict readers. Each fails as its
    // verb does; the reading of the body is the caller's.

    enum class ReadRoute {
        account,
        devices,
        connections,
        referrals,
        activity,
        mfaStatus,
        deletionRequest
    };
    platform::SecureBytes readReply(ReadRoute route);
    platform::SecureBytes tokenListingReply();
    // For the id revokeAPIToken checks, unchanged.
    platform::SecureBytes tokenRevocationReply(std::string_view id);

    // --- The request layer (also used by the remote approval transport and the
    // vault relay) ---------------------------------------------------------------

    // A session-authenticated request whose reply is returned when its status is in
    // `accepting`; otherwise the session-ending rule and then map() decide the error.
    AccountHTTPResponse deviceRouteRequest(std::string_view path, std::string_view method,
                                           std::optional<platform::ByteView> body,
                                           const std::set<int>& accepting);

    // This machine's signing identity for remote approvals.
    MacSigIdentity remoteApprovalSigIdentity();

    // --- Remote approvals and remote connect (DeviceRemoteRoutes.cpp) --------------------
    // Bodies are compact JSON with sorted keys and "/" unescaped; an identifier in a path
    // must be a UUID and goes in lower case. Argument faults are invalidResponse, before
    // anything is sent.

    void publishPending(const RemotePublicationEnvelope& envelope) override;
    // Nothing for none; at most 8 in one request.
    void republishPendings(const std::vector<RemotePublicationEnvelope>& envelopes) override;
    // 409 and 410 count as done.
    void cancelPending(const std::string& pendingId, RemoteCancelReason reason) override;
    // None for 204.
    std::optional<RemoteSignedDecision> fetchDecision(const std::string& pendingId) override;
    // The creation's own id, once the reply names the same UUID.
    std::string createConnectRequest(const RemoteConnectRequestCreation& creation) override;
    // None for 404 and 410.
    std::optional<RemoteConsumedEnvelope> consumeEnvelope(const std::string& connectRequestID) override;
    void reportConnectResult(const std::string& connectRequestID,
                             const RemoteConnectResult& result) override;

    // Throws serviceUnavailable, before anything is read or sent, when the client has no
    // origin or its bundle names no account service; then invalidResponse unless the
    // origin is https on the named service's host with an empty path, no query and no
    // fragment (the port is not examined).
    void requireSupportedOrigin() const;
    // The absolute URL of a path under "/api/" on the origin (its port kept).
    std::string endpoint(std::string_view path) const;
    // The same with up to four query items (names of letters, values of lower-case
    // letters, digits and "-"), read back to be sure; the origin's port is kept, as
    // endpoint keeps it, so calls on one origin all go to one port.
    std::string queriedEndpoint(std::string_view path,
                                const std::vector<platform::URLQueryItem>& query) const;
    // The proof of possession (a DPoP JWT signed with the device key) for one request.
    SecretText dpop(std::string_view url, std::string_view method, std::string_view token);
    // The URL's text without query and fragment.
    static std::string htu(std::string_view url);
    // An unauthenticated POST of a JSON object; the reply whatever its status.
    AccountHTTPResponse sendJSON(std::string_view path, const nlohmann::json& body);

    // The stored live session; accountNotLinked when there is none or it has lapsed.
    SessionCredential requireSession();
    // The five error codes of a 401 that end this machine's session.
    static bool isSessionEndingCode(std::string_view code) noexcept;
    // Forgets the stored session when the reply is a 401 naming a session-ending code.
    void handleAuthenticationFailure(const AccountHTTPResponse& reply);
    // The error an error reply stands for. Never fails.
    static AccountClientError map(const AccountHTTPResponse& reply);

    // --- Reply readers -----------------------------------------------------------
    // Bodies are parsed with the platform reader; a body that does not parse throws
    // DecodingError (the reader's own error, not an AccountClientError).

    // The member `key` of the top-level object, which must be an object; its strings
    // are wiped when it goes.
    static accountjson::ScrubbedJSON object(platform::ByteView body, std::string_view key);
    // The member as a non-empty text of at most 4,096 bytes that `pattern` (a regular
    // expression) matches whole.
    static const std::string& requiredString(const nlohmann::json& object, std::string_view key,
                                             std::optional<std::string_view> pattern = {});
    // The member as a JSON number (not a boolean).
    static double requiredNumber(const nlohmann::json& object, std::string_view key);
    static std::optional<std::string> errorCode(platform::ByteView body);
    static std::optional<double> retryAfterSeconds(platform::ByteView body);
    // True only for exactly {"revoked": true}.
    static bool isVerifiedUnlinkResponse(platform::ByteView body);
    // A reply's ISO 8601 date-time, with fractional seconds or without.
    static Date replyDate(std::string_view text);

    // --- The vault relay -------------------------------------------------------------
    // Each is one relay call (a push one per page) through the relay frame: arguments
    // are checked before anything is read or sent, every failure is a VaultSyncRefusal,
    // and an error that is not the account client's passes through unchanged.

    VaultSyncPushOutcome pushHead(const platform::UUID& vaultID, const VaultSyncServedHead& head,
                                  const std::vector<VaultSyncRecordEnvelope>& records,
                                  const std::vector<VaultSyncWrapEnvelope>& wraps) override;
    VaultSyncHeadFacts fetchHead(const platform::UUID& vaultID) override;
    VaultSyncChainPage walkHeads(const platform::UUID& vaultID, const std::string& from) override;
    VaultSyncRecordPage pageRecords(const platform::UUID& vaultID,
                                    std::optional<std::int64_t> generation,
                                    const std::optional<std::string>& after) override;
    VaultSyncNamedRecords fetchRecords(const platform::UUID& vaultID, std::int64_t generation,
                                       const std::vector<std::string>& wireIDs) override;
    std::vector<VaultSyncServedWrap> fetchWraps(const platform::UUID& vaultID,
                                                const std::optional<std::string>& recipientDeviceID,
                                                std::optional<std::int64_t> generation) override;
    std::int64_t putWraps(const platform::UUID& vaultID, std::int64_t generation,
                          const std::vector<VaultSyncWrapEnvelope>& wraps) override;
    std::int64_t deleteWraps(const platform::UUID& vaultID, const std::string& recipientDeviceID,
                             std::optional<std::int64_t> generation) override;
    std::vector<VaultSyncAcknowledgement> fetchAcks(const platform::UUID& vaultID) override;
    void putAck(const platform::UUID& vaultID, const VaultHeadAck& ack,
                platform::ByteView signature) override;
    std::int64_t putBlob(const platform::UUID& vaultID, const std::string& wireID,
                         std::int64_t generation, platform::ByteView bytes) override;
    platform::Bytes fetchBlob(const platform::UUID& vaultID, const std::string& wireID,
                              std::int64_t generation) override;
    void deleteBlob(const platform::UUID& vaultID, const std::string& wireID,
                    std::int64_t generation) override;
    void putRecoveryEnvelope(const platform::UUID& vaultID, std::int64_t generation,
                             platform::ByteView envelope) override;
    VaultSyncRecoveryEnvelope fetchRecoveryEnvelope(
        const platform::UUID& vaultID, std::optional<std::int64_t> generation) override;
    std::int64_t deleteRecoveryEnvelope(const platform::UUID& vaultID) override;

    // The relay's readers of one answer member (absent when the member is missing).
    // The served records, bounded by bound 1 as the relay states their lengths.
    static std::vector<VaultSyncServedRecord> servedRecords(const nlohmann::json* member);
    static VaultSyncVaultFacts vaultFacts(const nlohmann::json* member);
    static std::optional<VaultSyncChainPage::Coordinates> coordinates(const nlohmann::json* member);
    // The answer's "servedBytesDigest", when it is the digest of `records` exactly.
    static std::string crossCheckedServedDigest(const nlohmann::json& answer,
                                                const std::vector<VaultSyncServedRecord>& records);
    static const std::string& vaultDigest(const std::string& text);
    // "/api/vaults/<lower-case vault>/<suffix>".
    static std::string vaultPath(const platform::UUID& vaultID, std::string_view suffix);

    // --- Identity ------------------------------------------------------------------

    // The stored identity, or a new one (saved before it is returned).
    DeviceIdentity loadOrCreateIdentity(const std::optional<std::string>& deviceName);
    // Trimmed, "This computer" when empty, at most 96 user-perceived characters; without a
    // name the host's name (`hostName`) is taken.
    static std::string normalizedName(const std::optional<std::string>& name,
                                      const std::optional<std::string>& hostName);
    // The first 16 characters, upper-cased, of base64url(SHA-256) of the key's JWK text
    // {"kty":"OKP","crv":"Ed25519","x":...}.
    static std::string deviceFingerprint(const DevicePublicJWK& jwk);
    // Standard base64 with "+" → "-", "/" → "_" and no "=".
    static std::string base64URL(platform::ByteView bytes);

    // --- Records ---------------------------------------------------------------------
    std::optional<DeviceIdentity> loadIdentity();
    std::optional<SessionCredential> loadSession();
    std::optional<PendingLink> loadPendingLink();
    void save(const DeviceIdentity& identity);
    void save(const SessionCredential& session);
    void save(const PendingLink& pending);
    void remove(Key key);

  private:
    template <class Record>
    std::optional<Record> load(Key key);

    AccountLinkChallenge reusedChallenge(const PendingLink& pending) const;
    std::string safeVerificationURL(std::string_view text) const;
    // Whether the stored pending link is still the one of `requestID`.
    bool isStoredPendingLink(const std::string& requestID);
    AccountLinkPoll schedulePending(PendingLink& pending, double seconds);
    // The reply's "intervalSeconds" when it is a number.
    static std::optional<double> retryDelay(const AccountHTTPResponse& reply);
    AccountLinkPoll finishLink(const AccountHTTPResponse& reply, const PendingLink& sent, Date now);
    // What the token verbs and the reads share, in their own families of errors (Error is
    // APITokenError or AccountReadError): the calling task must not be cancelled; any
    // failure to find a live session is notLinked; a request's sending failures are
    // cancelled, networkUnavailable or, for anything else, invalidResponse.
    template <class Error>
    static void refuseIfCancelled();
    // requireSupportedOrigin in the family's own cases: serviceUnavailable, or
    // invalidResponse for an origin the client may not reach. The token verbs and the
    // reads check their request and the session first, so that a machine that is not
    // linked reads as not linked whether or not the build has a service; nothing is sent
    // either way.
    template <class Error>
    void requireServiceOr() const;
    template <class Error>
    SessionCredential sessionOr();
    template <class Error>
    AccountHTTPResponse sendOr(std::string_view path, std::string_view method,
                               const SessionCredential& session,
                               std::optional<platform::ByteView> body);

    enum class TokenRoute { issue, list, revoke };
    // The error of a refused token reply; throws only what forgetting the session throws.
    APITokenError tokenFailure(const AccountHTTPResponse& reply, TokenRoute route);
    // The body of a 200 reply to a read route.
    platform::SecureBytes accountRead(std::string_view path);
    // The error of a read reply other than 200; throws only what forgetting the session
    // throws.
    AccountReadError accountReadFailure(const AccountHTTPResponse& reply);

    // Sends a session-authenticated request (the token's Authorization and DPoP headers,
    // the body with its content type when given).
    AccountHTTPResponse sendAuthenticated(std::string_view url, std::string_view method,
                                          const SessionCredential& session,
                                          std::optional<platform::ByteView> body);

    // One relay call as a route describes it.
    struct RelayRoute {
        RelayRoute(const platform::UUID& vaultID, std::string suffix, std::string method)
            : vaultID(vaultID), suffix(std::move(suffix)), method(std::move(method)) {}

        platform::UUID vaultID;
        std::string suffix;
        std::string method;
        std::vector<platform::URLQueryItem> query;
        std::optional<platform::Bytes> body;
        std::string contentType;
        std::set<int> success{200};
        bool mayRefetchHead = true;
    };
    // The frame up to the accepted answer: session, endpoint, proof, send, the
    // authentication hook, the status range, the answer cap and the route's statuses.
    AccountHTTPResponse relayExchange(const RelayRoute& route);
    // The same, read as a JSON object.
    accountjson::ScrubbedJSON relayObject(const RelayRoute& route);
    // The refusal of an answer the frame did not accept; never throws.
    VaultSyncRefusal vaultRefusal(const AccountHTTPResponse& reply, const platform::UUID& vaultID,
                                  bool mayRefetchHead);

    std::string origin_;
    // The host of the account service the client's bundle names; absent when it names none.
    std::optional<std::string> serviceHost_;
    std::shared_ptr<AccountSecureStore> store_;
    std::shared_ptr<AccountHTTPTransport> transport_;
    std::shared_ptr<const platform::Clock> clock_;
    // Held for the short synchronous steps only, never across a send.
    std::recursive_mutex mutex_;
};

template <class Error>
void DeviceAccountClient::refuseIfCancelled() {
    if (platform::CancellationToken::currentIsCancelled()) {
        throw Error(Error::Case::cancelled);
    }
}

template <class Error>
void DeviceAccountClient::requireServiceOr() const {
    try {
        requireSupportedOrigin();
    } catch (const AccountClientError& error) {
        throw Error(error.errorCase() == AccountClientError::Case::serviceUnavailable
                        ? Error::Case::serviceUnavailable
                        : Error::Case::invalidResponse);
    }
}

template <class Error>
SessionCredential DeviceAccountClient::sessionOr() {
    try {
        return requireSession();
    } catch (...) {
        throw Error(Error::Case::notLinked);
    }
}

template <class Error>
AccountHTTPResponse DeviceAccountClient::sendOr(std::string_view path, std::string_view method,
                                                const SessionCredential& session,
                                                std::optional<platform::ByteView> body) {
    try {
        return sendAuthenticated(endpoint(path), method, session, body);
    } catch (const AccountClientError& error) {
        if (error.errorCase() == AccountClientError::Case::cancelled) {
            throw Error(Error::Case::cancelled);
        }
        if (error.errorCase() == AccountClientError::Case::networkUnavailable) {
            throw Error(Error::Case::networkUnavailable);
        }
        throw Error(Error::Case::invalidResponse);
    } catch (const platform::CancellationError&) {
        throw Error(Error::Case::cancelled);
    } catch (const std::exception&) {
        throw Error(Error::Case::invalidResponse);
    }
}

}  // namespace quorvane
