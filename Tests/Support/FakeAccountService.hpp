#pragma once

// A fake of the account service on the local TLS test server, under the service's real
// host name: tests point the client's transport at it through a connection override and
// the test authority, exactly as a development build may.
//
//   quorvane::testing::FakeAccountService service(clock);
//   auto client = std::make_shared<DeviceAccountClient>(
//       FakeAccountService::namingSettings(), std::string(FakeAccountService::origin), store,
//       service.transport(), clock);
//
// It answers the real routes as the service would: a device link starts with a fresh
// authorization and exchanges once the test approves it (428 before), sessions refresh
// and unlink, connection reports are taken. Every session call must carry
// "Authorization: Device <token>" for a token it issued and a DPoP proof that it checks
// in full: the header and claims, the Ed25519 signature with the proof's key, that key
// being the one the session was issued to, the method, the URL, the token's hash, the
// time and a fresh jti. A proof that fails is answered with a 401 naming the service's
// error code, and the reason is kept on the request for the test to see.
//
// Replies scripted for a route (script()) are used in order before the service's own
// answer, after the proof check. Unknown routes answer 404.
//
// Under "/api/vaults/<vault>/" it is an in-memory vault relay: a pushed head becomes the
// vault's current head and joins its chain, pushed records and wraps are kept, and the
// sixteen routes answer from that state (record pages of relayPageSize records, walked by
// wire id, with their served-bytes digests; named records; wraps; acknowledgements;
// blobs; the recovery envelope), with the relay's codes for what it does not hold. The device authorizations and
// the partner catalog (GET /api/perks) are public: they are answered without a session.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/UUID.hpp"
#include "Support/TLSTestServer.hpp"

namespace quorvane::testing {

// One request as the fake received it.
struct AccountServiceRequest {
    std::string method;
    std::string path;
    std::optional<std::string> query;
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
    std::string body;
    // Set for session calls: why the proof or the session was refused, if it was.
    std::optional<std::string> refusal;

    std::optional<std::string> header(std::string_view name) const;
    std::vector<std::string> headerNames() const;
    nlohmann::json json() const;
};

class FakeAccountService {
  public:
    static constexpr std::string_view host = "account.quorvane.com";
    static constexpr std::string_view origin = "https://account.quorvane.com";

    // One started authorization.
    struct Authorization {
        std::string requestID;
        std::string userCode;
        std::string installationID;
        std::string deviceName;
        std::string publicKey;  // the jwk's x
        std::string pollingSecret;
        std::string pkceVerifier;
        bool approved = false;
        std::optional<std::string> email;
        std::vector<std::string> returnProofs;
        bool consumed = false;
    };

    explicit FakeAccountService(std::shared_ptr<const platform::Clock> clock = nullptr);

    // Development bundle settings that name this service as the build's account service,
    // which a client must be pinned to before it reaches it: the test build names none.
    static platform::BundleSettings namingSettings();

    ~FakeAccountService();
    FakeAccountService(const FakeAccountService&) = delete;
    FakeAccountService& operator=(const FakeAccountService&) = delete;

    AccountTransportConfiguration configuration() const;
    std::shared_ptr<URLSessionAccountTransport> transport() const;

    TLSTestServer& server() { return server_; }
    const TestCertificateAuthority& authority() const { return authority_; }

    // A reply for the next request to `method` `path` (the path without its query).
    void script(std::string method, std::string path, ScriptedReply reply);

    // The next request to `method` `path` waits in the service, after it is read and
    // before it is answered, until release(): a reply that is late on purpose.
    void holdNext(std::string method, std::string path);
    // Whether the held request has arrived (false after `timeout`).
    bool waitUntilHeld(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    void release();

    // The owner approves the authorization in the browser.
    void approve(const std::string& requestID,
                 std::optional<std::string> email = std::string("owner@example.com"));
    // Approves whatever authorization was started last.
    void approveLatest(std::optional<std::string> email = std::string("owner@example.com"));
    std::string latestRequestID() const;
    Authorization authorization(const std::string& requestID) const;

    // Sessions issued so far and not revoked.
    std::size_t liveSessionCount() const;
    // Ends every session at the service, as a revocation from another device would.
    void revokeAllSessions();

    std::vector<AccountServiceRequest> requests() const;
    std::vector<AccountServiceRequest> requests(std::string_view method,
                                                std::string_view path) const;
    // Session calls whose proof or session was refused.
    std::vector<AccountServiceRequest> refusedRequests() const;

    static ScriptedReply json(int status, const nlohmann::json& body);
    static ScriptedReply text(int status, std::string body,
                              std::string contentType = "application/json");

    // One vault's relay state, as the routes left it.
    struct RelayVault {
        std::optional<nlohmann::json> head;
        std::vector<nlohmann::json> chain;
        std::map<std::string, nlohmann::json> records;  // by wire id
        std::vector<nlohmann::json> wraps;
        std::vector<nlohmann::json> acks;
        std::map<std::string, std::string> blobs;  // by wire id
        std::optional<nlohmann::json> recoveryEnvelope;
    };
    RelayVault relayVault(const platform::UUID& vaultID) const;
    // Seeds a vault's records as the relay would serve them.
    void relayRecord(const platform::UUID& vaultID, nlohmann::json servedRecord);
    void setRelayPageSize(std::size_t records);
    // The digest a serve states of its records, computed here from the texts it serves.
    static std::string servedBytesDigest(const nlohmann::json& records);

    // How long the service's sessions and authorizations live.
    static constexpr std::chrono::seconds sessionLifetime{3600};
    static constexpr std::chrono::seconds authorizationLifetime{600};

  private:
    struct Session {
        std::string publicKey;
        platform::Date expiresAt;
    };

    static AccountServiceRequest parse(const std::string& raw);
    static std::optional<nlohmann::json> segment(std::string_view text);
    // Why the session call's credentials do not hold, or absent when they do; the
    // service's error code for each.
    std::optional<std::pair<std::string, std::string>> checkSession(
        const AccountServiceRequest& request);
    std::string newToken();
    std::string issueSession(const std::string& publicKey);
    std::string expiryText(std::chrono::seconds lifetime) const;
    ScriptedReply startAuthorization(const AccountServiceRequest& request);
    ScriptedReply exchange(const AccountServiceRequest& request);
    ScriptedReply ownAnswer(const AccountServiceRequest& request);
    ScriptedReply relayAnswer(const AccountServiceRequest& request);
    nlohmann::json relayFacts(const RelayVault& vault) const;
    static bool isSessionCall(const AccountServiceRequest& request);
    ScriptedReply answer(const std::string& raw);

    std::shared_ptr<const platform::Clock> clock_;
    TestCertificateAuthority authority_;

    mutable std::mutex mutex_;
    std::condition_variable heldChanged_;
    std::optional<std::pair<std::string, std::string>> hold_;
    bool holding_ = false;
    bool released_ = false;
    std::map<std::pair<std::string, std::string>, std::deque<ScriptedReply>> scripts_;
    std::map<std::string, Authorization> authorizations_;
    std::string latest_;
    std::map<std::string, Session> sessions_;
    std::set<std::string> jtis_;
    std::vector<AccountServiceRequest> received_;
    std::map<std::string, RelayVault> relay_;
    std::size_t relayPageSize_ = 1024;
    std::int64_t relayClock_ = 1'000;
    // Last, so that it stops (and its thread ends) before anything its handler uses goes.
    TLSTestServer server_;
};

}  // namespace quorvane::testing
