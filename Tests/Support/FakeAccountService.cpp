/*
 * Plays the account service and its vault relay in memory, behind a server on 127.0.0.1. A raw
 * request goes through answer(), which parses it, may park it for a test, checks its device
 * session, takes a scripted reply or works one out from the stored state, and logs the request.
 * Sessions, authorizations, scripts, the log and the vaults share mutex_: answer() holds it while
 * the route handlers run, so the handlers take no lock, and the calls a test makes take it
 * briefly. A usual run starts an authorization, approves it, exchanges it for a session token,
 * then signs later calls with the key given at the start.
 */
#include "Support/FakeAccountService.hpp"

namespace quorvane::testing {

// AccountServiceRequest

std::optional<std::string> AccountServiceRequest::header(std::string_view name) const {
    // Names match in any letter case, and the first field wins when a name was sent twice.
    for (const auto& [key, value] : headers) {
        if (tls_detail::equalsIgnoringCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

// Keeps the order, spelling and repeats of the request as it came, so a test can check exactly
// what was sent.
std::vector<std::string> AccountServiceRequest::headerNames() const {
    std::vector<std::string> names;
    for (const auto& entry : headers) {
        names.push_back(entry.first);
    }
    return names;
}

// A body that does not parse gives a JSON null instead of an error, so a caller that needs an
// object has to test for one.
nlohmann::json AccountServiceRequest::json() const {
    auto parsed = platform::parseJSON(body);
    return parsed ? *parsed : nlohmann::json();
}

// FakeAccountService

FakeAccountService::FakeAccountService(std::shared_ptr<const platform::Clock> clock)
    : clock_(clock ? std::move(clock)
                   : std::shared_ptr<const platform::Clock>(&platform::SystemClock::shared(),
                                                            [](const platform::Clock*) {})),
      server_(authority_, {std::string(host)}) {
    // The handler captures this, so the object has to stay where it was built while the server
    // runs. When no clock was given, clock_ points at the shared system clock with a deleter that
    // does nothing, because that clock is not owned here.
    server_.setHandler([this](const std::string& raw) { return answer(raw); });
}

// A request parked in answer() waits with no time limit, so it is let go before the members it
// uses are torn down.
FakeAccountService::~FakeAccountService() {
    release();
}

// These settings only name the origin. A client also needs configuration(), which leads the host
// name to the local port.
platform::BundleSettings FakeAccountService::namingSettings() {
    return platform::BundleSettings::fromJSON(
        {{"QuorvaneBuildChannel", "development-signed"},
         {std::string(DeviceAccountClient::originSettingKey), std::string(origin)}});
}

// The client goes on using the service's host name while the override sends the connection to the
// loopback port the server was given. The certificate file belongs to the same authority the
// server was built with, so the server's certificate can be checked against it.
AccountTransportConfiguration FakeAccountService::configuration() const {
    AccountTransportConfiguration configuration;
    configuration.connectionOverrides.push_back({std::string(host), "127.0.0.1", server_.port()});
    configuration.certificateAuthorityFile = authority_.certificateFile();
    return configuration;
}
std::shared_ptr<URLSessionAccountTransport> FakeAccountService::transport() const {
    return std::make_shared<URLSessionAccountTransport>(configuration());
}

// Replies queue up per method and path and each is used once, in order. With two replies scripted
// for a route, the third call gets the service's own answer. The path is matched without its
// query, and a call refused for its session uses up no reply.
void FakeAccountService::script(std::string method, std::string path, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    scripts_[{std::move(method), std::move(path)}].push_back(std::move(reply));
}

// Arms one hold, replacing one not yet taken. Call it before the request is sent, then
// waitUntilHeld(), then release(). Both flags are cleared so that an earlier round neither reports
// this request as held nor lets it through.
void FakeAccountService::holdNext(std::string method, std::string path) {
    std::lock_guard lock(mutex_);
    hold_ = {std::move(method), std::move(path)};
    holding_ = false;
    released_ = false;
}
// Testing the flag covers a request that was parked before this call began. False means the time
// ran out. The flag stays set after release() until the next holdNext().
bool FakeAccountService::waitUntilHeld(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return heldChanged_.wait_for(lock, timeout, [&] { return holding_; });
}
void FakeAccountService::release() {
    {
        // The flag changes under the lock so that a waiter between testing it and going to sleep
        // cannot miss the wake-up. It stays set until the next holdNext(), so a release() that
        // comes before the request lets that request pass straight through.
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    heldChanged_.notify_all();
}

// Lets the next exchange of this authorization succeed. An unknown id throws std::out_of_range,
// and with no email the exchange reply carries no account.
void FakeAccountService::approve(const std::string& requestID, std::optional<std::string> email) {
    std::lock_guard lock(mutex_);
    auto& authorization = authorizations_.at(requestID);
    authorization.approved = true;
    authorization.email = std::move(email);
}
// The lock is taken twice in turn, never nested: latestRequestID() lets go of it before approve()
// takes it. With no authorization started there is nothing to approve, and approve() throws.
void FakeAccountService::approveLatest(std::optional<std::string> email) {
    approve(latestRequestID(), std::move(email));
}
std::string FakeAccountService::latestRequestID() const {
    std::lock_guard lock(mutex_);
    return latest_;
}
// Returns a snapshot, so changes made by later requests show only in a new call.
FakeAccountService::Authorization FakeAccountService::authorization(
    const std::string& requestID) const {
    std::lock_guard lock(mutex_);
    return authorizations_.at(requestID);
}

// Counts expired sessions too, because expiry is tested when a token is used and does not remove
// the entry.
std::size_t FakeAccountService::liveSessionCount() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}
// Later calls with an old token get invalid_device_session. Authorizations are left as they are,
// so a consumed one cannot be exchanged again and a new one has to be started.
void FakeAccountService::revokeAllSessions() {
    std::lock_guard lock(mutex_);
    sessions_.clear();
}

// Requests stand in the order they were answered, not the order they arrived: a parked request is
// missing until it has been released and answered.
std::vector<AccountServiceRequest> FakeAccountService::requests() const {
    std::lock_guard lock(mutex_);
    return received_;
}
std::vector<AccountServiceRequest> FakeAccountService::requests(std::string_view method,
                                                                std::string_view path) const {
    std::vector<AccountServiceRequest> matching;
    // The loop runs over a copy of the log, so moving entries out of it leaves the log whole and
    // needs no lock here.
    for (auto& request : requests()) {
        if (request.method == method && request.path == path) {
            matching.push_back(std::move(request));
        }
    }
    return matching;
}
// Holds just the calls that failed the session check. A scripted error or a 404 from a route does
// not count as a refusal.
std::vector<AccountServiceRequest> FakeAccountService::refusedRequests() const {
    std::vector<AccountServiceRequest> refused;
    for (auto& request : requests()) {
        if (request.refusal) {
            refused.push_back(std::move(request));
        }
    }
    return refused;
}

ScriptedReply FakeAccountService::json(int status, const nlohmann::json& body) {
    return ScriptedReply::http(status, {{"Content-Type", "application/json"}}, body.dump());
}
ScriptedReply FakeAccountService::text(int status, std::string body, std::string contentType) {
    return ScriptedReply::http(status, {{"Content-Type", std::move(contentType)}}, std::move(body));
}

// Splits at the first blank line. Without one, the whole text is taken as the head and the body is
// empty.
AccountServiceRequest FakeAccountService::parse(const std::string& raw) {
    AccountServiceRequest request;
    const auto headEnd = raw.find("\r\n\r\n");
    const std::string head = raw.substr(0, headEnd);
    request.body = headEnd == std::string::npos ? std::string() : raw.substr(headEnd + 4);
    std::size_t start = 0;
    bool first = true;
    while (start < head.size()) {
        auto end = head.find("\r\n", start);
        if (end == std::string::npos) {
            end = head.size();
        }
        const std::string line = head.substr(start, end - start);
        start = end + 2;
        if (first) {
            first = false;
            // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 10 - 3 -
            // 1 = 6 characters "/a?b=1", which gives the path "/a" and the query "b=1". Without a
            // question mark the query stays unset, which differs from an empty one.
            const auto space = line.find(' ');
            const auto second = line.find(' ', space + 1);
            request.method = line.substr(0, space);
            const std::string target = line.substr(space + 1, second - space - 1);
            const auto question = target.find('?');
            request.path = target.substr(0, question);
            if (question != std::string::npos) {
                request.query = target.substr(question + 1);
            }
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string value = line.substr(colon + 1);
        // Only spaces in front of the value are dropped; spaces at its end are kept.
        while (!value.empty() && value.front() == ' ') {
            value.erase(value.begin());
        }
        request.headers.emplace_back(line.substr(0, colon), value);
    }
    return request;
}

// Reads one part of a proof as JSON. Text that is not base64url and bytes that are not JSON both
// give nullopt, so the caller needs one test for the two.
std::optional<nlohmann::json> FakeAccountService::segment(std::string_view text) {
    auto bytes = platform::crypto::base64URLDecode(text);
    if (!bytes) {
        return std::nullopt;
    }
    return platform::parseJSON(platform::toString(*bytes));
}

// Gives nullopt when the call may go on, or else a pair: the error code sent to the client and the
// reason kept in the log. The caller holds mutex_. The checks run from the token to the proof's
// form, its signature and its claims, and the first that fails decides the answer.
std::optional<std::pair<std::string, std::string>> FakeAccountService::checkSession(
    const AccountServiceRequest& request) {
    using Refusal = std::pair<std::string, std::string>;
    const auto authorization = request.header("Authorization");
    if (!authorization || !authorization->starts_with("Device ")) {
        return Refusal{"device_authentication_required", "no device authorization"};
    }
    // Seven is the length of "Device " with its space, so "Device abc" gives "abc".
    const std::string token = authorization->substr(7);
    const auto found = sessions_.find(token);
    // A session is already expired at the exact moment of expiresAt. Time comes from clock_, so a
    // test that passes its own clock decides when that is.
    if (found == sessions_.end() || found->second.expiresAt <= clock_->now()) {
        return Refusal{"invalid_device_session", "unknown or expired session"};
    }
    const auto proof = request.header("DPoP");
    if (!proof) {
        return Refusal{"invalid_dpop_proof", "no proof"};
    }
    const auto firstDot = proof->find('.');
    const auto secondDot = proof->find('.', firstDot + 1);
    // The proof must have exactly two dots: "a.b" fails for want of a second one, and "a.b.c.d"
    // fails on the third.
    if (firstDot == std::string::npos || secondDot == std::string::npos ||
        proof->find('.', secondDot + 1) != std::string::npos) {
        return Refusal{"invalid_dpop_proof", "not three segments"};
    }
    const auto header = segment(std::string_view(*proof).substr(0, firstDot));
    const auto claims =
        segment(std::string_view(*proof).substr(firstDot + 1, secondDot - firstDot - 1));
    const auto signature =
        platform::crypto::base64URLDecode(std::string_view(*proof).substr(secondDot + 1));
    if (!header || !claims || !signature || !header->is_object() || !claims->is_object()) {
        return Refusal{"invalid_dpop_proof", "segments do not decode"};
    }
    // The exact sizes refuse extra fields: the header may hold only typ, alg and jwk, and the key
    // only kty, crv and x.
    if (header->value("typ", "") != "dpop+jwt" || header->value("alg", "") != "EdDSA" ||
        header->size() != 3 || !(*header)["jwk"].is_object() || (*header)["jwk"].size() != 3 ||
        (*header)["jwk"].value("kty", "") != "OKP" ||
        (*header)["jwk"].value("crv", "") != "Ed25519" || !(*header)["jwk"]["x"].is_string()) {
        return Refusal{"invalid_dpop_proof", "header is not an Ed25519 DPoP header"};
    }
    const std::string x = (*header)["jwk"]["x"];
    const auto publicKey = platform::crypto::base64URLDecode(x);
    // The signature covers the first two segments and the dot between them as they were sent, so
    // the text is cut from the proof and not encoded again. For "a.b.c" that is "a.b".
    const std::string signedPart = proof->substr(0, secondDot);
    if (!publicKey ||
        !platform::crypto::ed25519Verify(*publicKey, platform::asBytes(signedPart), *signature)) {
        return Refusal{"invalid_dpop_proof", "signature does not verify"};
    }
    // A good signature only shows that the sender holds the key named in the proof. This test ties
    // that key to the token, comparing the base64url text given when the authorization was
    // started.
    if (x != found->second.publicKey) {
        return Refusal{"dpop_key_mismatch", "proof key is not the session's key"};
    }
    if (claims->size() != 5 || !(*claims)["iat"].is_number_integer() ||
        !(*claims)["jti"].is_string() || !(*claims)["htm"].is_string() ||
        !(*claims)["htu"].is_string() || !(*claims)["ath"].is_string()) {
        return Refusal{"invalid_dpop_proof", "claims are not jti, htm, htu, iat, ath"};
    }
    if ((*claims)["htm"] != request.method) {
        return Refusal{"invalid_dpop_proof", "htm is not the method"};
    }
    // The path was parsed without its query, so a proof whose htu includes the query is refused.
    if ((*claims)["htu"] != std::string(origin) + request.path) {
        return Refusal{"invalid_dpop_proof", "htu is not the URL"};
    }
    // The hash is taken over the bare token, without the "Device " in front of it.
    if ((*claims)["ath"] != platform::crypto::base64URLEncode(platform::crypto::sha256(token))) {
        return Refusal{"invalid_dpop_proof", "ath is not the token's hash"};
    }
    const auto issuedAt = std::chrono::seconds((*claims)["iat"].get<std::int64_t>());
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(clock_->now().time_since_epoch());
    // Whole seconds are compared, and a difference of 300 either way still passes while 301 is
    // refused.
    if (issuedAt - now > std::chrono::seconds(300) || now - issuedAt > std::chrono::seconds(300)) {
        return Refusal{"invalid_dpop_proof", "iat is not now"};
    }
    // This comes last because it changes state: a proof refused by an earlier check does not use
    // up its jti. The set is shared by all sessions, so a jti used with one token is refused with
    // another.
    if (!jtis_.insert((*claims)["jti"].get<std::string>()).second) {
        return Refusal{"dpop_replay_detected", "jti seen before"};
    }
    return std::nullopt;
}

std::string FakeAccountService::newToken() {
    return platform::crypto::base64URLEncode(platform::crypto::randomBytes(32, "test token"));
}

// Binds a fresh token to the key that must sign its proofs. The caller holds mutex_.
std::string FakeAccountService::issueSession(const std::string& publicKey) {
    std::string token = newToken();
    sessions_[token] = {publicKey, clock_->now() + sessionLifetime};
    return token;
}

// Reads the clock afresh, so the time told to the client can differ slightly from the one
// issueSession() stored.
std::string FakeAccountService::expiryText(std::chrono::seconds lifetime) const {
    return platform::formatISO8601(clock_->now() + lifetime);
}

// Stores what the client sent, so that exchange() can compare the secrets later and a test can
// look at the rest through authorization().
ScriptedReply FakeAccountService::startAuthorization(const AccountServiceRequest& request) {
    const auto body = request.json();
    Authorization authorization;
    authorization.requestID = platform::UUID::random().lowercased();
    // The 32 characters leave out I, O, 0 and 1, which are easily mixed up. As 256 is a multiple
    // of 32, the remainder favours no character: a byte of 37 gives index 5, "F". The dash before
    // the fifth character makes codes like "ABCD-EFGH".
    static constexpr std::string_view alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    const auto random = platform::crypto::randomBytes(8, "test code");
    for (std::size_t index = 0; index < 8; ++index) {
        if (index == 4) {
            authorization.userCode.push_back('-');
        }
        authorization.userCode.push_back(alphabet[random[index] % alphabet.size()]);
    }
    authorization.installationID = body.value("installationId", "");
    authorization.deviceName = body.value("deviceName", "");
    // The key is kept as its x text, the form checkSession() compares with the key in a proof.
    authorization.publicKey =
        body.contains("devicePublicJwk") ? body["devicePublicJwk"].value("x", "") : std::string();
    authorization.pollingSecret = body.value("pollingSecret", "");
    authorization.pkceVerifier = body.value("pkceVerifier", "");
    latest_ = authorization.requestID;
    authorizations_[authorization.requestID] = authorization;
    // The expiry and the interval are only told to the client; exchange() looks at neither, so a
    // test may poll as fast as it likes.
    return json(201, {{"authorization",
                       {{"requestId", authorization.requestID},
                        {"userCode", authorization.userCode},
                        {"verificationUri", std::string(origin) + "/app/link"},
                        {"expiresAt", expiryText(authorizationLifetime)},
                        {"intervalSeconds", 5}}}});
}

// Turns an approved authorization into a session, once. A client that polls sees 428 until the
// approval, then 200 with the token, then 400 authorization_consumed. An unknown id and a wrong
// secret get the same answer, so the reply does not tell which it was.
ScriptedReply FakeAccountService::exchange(const AccountServiceRequest& request) {
    const auto body = request.json();
    const auto found = authorizations_.find(body.value("requestId", ""));
    if (found == authorizations_.end()) {
        return json(400, {{"error", "authorization_revoked"}});
    }
    auto& authorization = found->second;
    if (body.value("pollingSecret", "") != authorization.pollingSecret ||
        body.value("pkceVerifier", "") != authorization.pkceVerifier) {
        return json(400, {{"error", "authorization_revoked"}});
    }
    // Noted once the secrets match but before the state is looked at, so proofs sent with early or
    // repeated polls are kept as well.
    if (body.contains("returnProof")) {
        authorization.returnProofs.push_back(body.value("returnProof", ""));
    }
    // Approval stays set after use, so this has to be tested before it; otherwise a second
    // exchange would issue another session.
    if (authorization.consumed) {
        return json(400, {{"error", "authorization_consumed"}});
    }
    if (!authorization.approved) {
        return ScriptedReply::http(428);
    }
    authorization.consumed = true;
    DevicePublicJWK jwk;
    jwk.x = authorization.publicKey;
    // The fingerprint is worked out by the client's own function from the key sent at the start,
    // so it agrees with what the client finds for that key. The device id is new for each
    // exchange.
    nlohmann::json reply = {
        {"device",
         {{"id", platform::UUID::random().lowercased()},
          {"fingerprint", DeviceAccountClient::deviceFingerprint(jwk)}}},
        {"session",
         {{"token", issueSession(authorization.publicKey)},
          {"expiresAt", expiryText(sessionLifetime)}}},
    };
    if (authorization.email) {
        reply["account"] = {{"email", *authorization.email}};
    }
    return json(200, reply);
}

// Works out the reply when no script has one. For session calls checkSession() has already passed
// under the same lock, which the token lookups below rely on.
ScriptedReply FakeAccountService::ownAnswer(const AccountServiceRequest& request) {
    const std::string route = request.method + " " + request.path;
    if (route == "POST /api/device-authorizations") {
        return startAuthorization(request);
    }
    if (route == "POST /api/device-authorizations/exchange") {
        return exchange(request);
    }
    const std::string token = request.header("Authorization").value_or("       ").substr(7);
    if (route == "POST /api/device-sessions/refresh") {
        // The key is copied out before its session is erased. The old token stops working at once,
        // and the new one is bound to the same key.
        const std::string key = sessions_.at(token).publicKey;
        sessions_.erase(token);
        return json(200,
                    {{"session",
                      {{"token", issueSession(key)}, {"expiresAt", expiryText(sessionLifetime)}}}});
    }
    if (route == "POST /api/device-sessions/unlink") {
        sessions_.erase(token);
        return json(200, {{"revoked", true}});
    }
    if (route == "PUT /api/device-connections") {
        return ScriptedReply::http(204);
    }
    if (request.path.starts_with("/api/vaults/")) {
        return relayAnswer(request);
    }
    // The remote-approval relay: accepted, with nothing waiting (no decision yet, no
    // envelope held); a connect request is created under the id it was sent with.
    if (route == "POST /api/approvals") {
        return json(201, nlohmann::json::object());
    }
    if (route == "POST /api/approvals/republish") {
        return json(200, nlohmann::json::object());
    }
    // The length test demands an id between the two parts. "/api/approvals/cancel" starts with the
    // prefix and ends with "/cancel" by sharing a slash, but its 21 characters are not more than
    // 15 + 7, so it does not match.
    const auto under = [&](std::string_view method, std::string_view prefix, std::string_view suffix) {
        return request.method == method && request.path.starts_with(prefix) &&
               request.path.ends_with(suffix) && request.path.size() > prefix.size() + suffix.size();
    };
    if (under("POST", "/api/approvals/", "/cancel")) {
        return json(200, nlohmann::json::object());
    }
    if (under("GET", "/api/approvals/", "/decision")) {
        return ScriptedReply::http(204);
    }
    if (route == "POST /api/connect-requests") {
        // value() throws on anything but an object, and an unreadable body comes back as null, so
        // the type is tested first and the id falls back to empty.
        const auto body = request.json();
        return json(201, {{"id", body.is_object() ? body.value("id", "") : ""}});
    }
    if (under("POST", "/api/connect-requests/", "/envelope/consume")) {
        return json(404, {{"error", "not_found"}});
    }
    if (under("POST", "/api/connect-requests/", "/result")) {
        return json(200, nlohmann::json::object());
    }
    return json(404, {{"error", "not_found"}});
}

// The prefix also covers the exchange route, which has to work before the client has a session.
// Paths outside /api/ need none either.
bool FakeAccountService::isSessionCall(const AccountServiceRequest& request) {
    // The device authorizations and the partner catalog are public.
    return request.path.starts_with("/api/") &&
           !request.path.starts_with("/api/device-authorizations") && request.path != "/api/perks";
}

ScriptedReply FakeAccountService::answer(const std::string& raw) {
    // Parsing touches no shared state, so it is done before the lock is taken.
    AccountServiceRequest request = parse(raw);
    std::unique_lock lock(mutex_);
    // The hold comes before the session check, so what a test does while the request is parked,
    // such as revokeAllSessions(), still decides its answer. The hold is cleared first so that
    // just one request parks, and the wait gives up mutex_ meanwhile, without which release()
    // could not get in.
    if (hold_ && hold_->first == request.method && hold_->second == request.path) {
        hold_.reset();
        holding_ = true;
        heldChanged_.notify_all();
        heldChanged_.wait(lock, [&] { return released_; });
    }
    std::optional<ScriptedReply> reply;
    if (isSessionCall(request)) {
        if (auto refusal = checkSession(request)) {
            request.refusal = refusal->second;
            reply = json(401, {{"error", refusal->first}});
        }
    }
    if (!reply) {
        // Scripts are looked at only when the session check has not already answered, so a
        // scripted reply cannot hide a bad proof.
        auto scripted = scripts_.find({request.method, request.path});
        if (scripted != scripts_.end() && !scripted->second.empty()) {
            reply = std::move(scripted->second.front());
            scripted->second.pop_front();
        } else {
            reply = ownAnswer(request);
        }
    }
    // Logged before the reply goes out, so a test that has its reply will find the request in the
    // log. Refused requests are logged too, with their reason.
    received_.push_back(std::move(request));
    return std::move(*reply);
}

// --- The vault relay -----------------------------------------------------------------

namespace {

// Values are kept as sent, with no percent-decoding. A repeated name keeps its last value, and an
// item without "=" is dropped: "after=w1&flag&generation=2" gives after and generation only.
std::map<std::string, std::string> queryItems(const std::optional<std::string>& query) {
    std::map<std::string, std::string> items;
    if (!query) {
        return items;
    }
    std::size_t start = 0;
    while (start <= query->size()) {
        auto end = query->find('&', start);
        if (end == std::string::npos) {
            end = query->size();
        }
        const std::string item = query->substr(start, end - start);
        const auto equals = item.find('=');
        if (equals != std::string::npos) {
            items[item.substr(0, equals)] = item.substr(equals + 1);
        }
        start = end + 1;
    }
    return items;
}

// Turns base64url text into the standard alphabet and pads it to a multiple of four before
// decoding: "-_8" becomes "+/8=", which is 2 bytes. Text that does not decode counts as 0.
std::size_t decodedLength(const std::string& text) {
    std::string standard = text;
    for (char& c : standard) {
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    }
    while (standard.size() % 4 != 0) {
        standard.push_back('=');
    }
    const auto bytes = platform::crypto::base64Decode(standard);
    return bytes ? bytes->size() : 0;
}

}  // namespace

// Hashes one line for the tag, one for the count and six for each record, with no newline at the
// end, so one record makes 8 lines. The order of the records and of the four number fields is part
// of the result, and a record that lacks a field throws.
std::string FakeAccountService::servedBytesDigest(const nlohmann::json& records) {
    std::string text = "quorvane.vault.served.v1\n" + std::to_string(records.size());
    for (const auto& record : records) {
        text += "\n" + record.at("wireId").get<std::string>();
        for (const char* key : {"recordKind", "keyGeneration", "revision", "byteLength"}) {
            text += "\n" + std::to_string(record.at(key).get<std::int64_t>());
        }
        text += "\n" + record.at("ciphertext").get<std::string>();
    }
    return platform::crypto::sha256Hex(std::string_view(text));
}

// Looks the vault up without creating it, and gives an empty one when nothing has been stored. The
// result is a copy.
FakeAccountService::RelayVault FakeAccountService::relayVault(const platform::UUID& vaultID) const {
    std::lock_guard lock(mutex_);
    const auto found = relay_.find(vaultID.lowercased());
    return found == relay_.end() ? RelayVault{} : found->second;
}

// Stores the record just as given, replacing one with the same wire id. Unlike a PUT of the head
// it works out no byteLength or etag, so the caller has to supply the fields that the reading
// routes use.
void FakeAccountService::relayRecord(const platform::UUID& vaultID, nlohmann::json servedRecord) {
    std::lock_guard lock(mutex_);
    // Copied out first, because the record is moved from in the next statement.
    const std::string wireID = servedRecord.at("wireId").get<std::string>();
    relay_[vaultID.lowercased()].records[wireID] = std::move(servedRecord);
}

// Needs at least 1: with 0 the first page would be empty yet marked incomplete, and a reader
// following nextAfter would get no further.
void FakeAccountService::setRelayPageSize(std::size_t records) {
    std::lock_guard lock(mutex_);
    relayPageSize_ = records;
}

// Only records count towards the bytes; wraps and blobs do not. The limits are reported to the
// client, and no route here applies them.
nlohmann::json FakeAccountService::relayFacts(const RelayVault& vault) const {
    std::int64_t bytes = 0;
    for (const auto& [wireID, record] : vault.records) {
        bytes += record.at("byteLength").get<std::int64_t>();
    }
    return {{"recordCount", vault.records.size()},
            {"byteCount", bytes},
            {"limits", {{"maxRecords", 50'521}, {"maxBytes", 2'147'483'648LL}}}};
}

ScriptedReply FakeAccountService::relayAnswer(const AccountServiceRequest& request) {
    constexpr std::string_view prefix = "/api/vaults/";
    const std::string rest = request.path.substr(prefix.size());
    // "/api/vaults/v1/records/by-wire-id" splits into the vault "v1" and the suffix
    // "records/by-wire-id". A path with nothing after the id has no slash to find and gets 404.
    const auto slash = rest.find('/');
    if (slash == std::string::npos) {
        return json(404, {{"error", "not_found"}});
    }
    // The first call for a vault creates it empty, so reading an unknown one gives a null head and
    // not a 404. The id is used as it stands in the path, while relayVault() looks for the
    // lowercase form.
    RelayVault& vault = relay_[rest.substr(0, slash)];
    const std::string suffix = rest.substr(slash + 1);
    const std::string route = request.method + " " + suffix;
    const auto query = queryItems(request.query);
    using nlohmann::json;

    if (route == "PUT head") {
        const json body = request.json();
        json head = body.at("head");
        head["writerDeviceId"] = "";
        // relayClock_ is a counter and not a time. Stepping it for each stamp keeps the stamps
        // distinct and rising, whatever clock the test uses.
        head["storedAt"] = ++relayClock_;
        std::int64_t bytes = 0;
        for (const auto& record : body.at("records")) {
            json served = record;
            served["byteLength"] = decodedLength(record.at("ciphertext").get<std::string>());
            // The etag changes with each store, even when the same record is sent again. Records
            // not named in the body stay in the vault.
            served["etag"] = "e" + std::to_string(++relayClock_);
            bytes += served["byteLength"].get<std::int64_t>();
            vault.records[record.at("wireId").get<std::string>()] = std::move(served);
        }
        for (const auto& wrap : body.at("wraps")) {
            json kept = wrap;
            // These wraps take their generation from the head they came with. They are added to
            // those held, with no search for an earlier wrap for the same device.
            kept["keyGeneration"] = head.at("keyGeneration");
            kept["byteLength"] = wrap.at("ciphertext").get<std::string>().size();
            kept["wrappedAt"] = ++relayClock_;
            vault.wraps.push_back(std::move(kept));
        }
        // Sending the same head again does not lengthen the chain, though it still replaces the
        // stored head with its newer stamp. Only the latest head is compared, so digests a, b, a
        // make three entries.
        if (!vault.head || vault.head->at("digest") != head.at("digest")) {
            vault.chain.push_back(head);
        }
        vault.head = head;
        // The class name is needed here because plain json means nlohmann::json inside this
        // function.
        return FakeAccountService::json(
            200, {{"transfer",
                   {{"recordCount", body.at("records").size()},
                    {"byteCount", bytes},
                    {"wrapCount", body.at("wraps").size()}}},
                  {"vault", relayFacts(vault)}});
    }
    if (route == "GET head") {
        return FakeAccountService::json(200, {{"head", vault.head ? *vault.head : json(nullptr)},
                                              {"acknowledgements", vault.acks},
                                              {"vault", relayFacts(vault)},
                                              {"exchangedAt", ++relayClock_}});
    }
    if (route == "GET heads") {
        const std::string from = query.count("from") ? query.at("from") : std::string();
        json heads = json::array();
        bool after = false;
        // The flag is raised after the push, so the head named by `from` is itself left out: with
        // d1, d2, d3 and from=d2 the reply holds d3. A digest that is not in the chain gives an
        // empty list.
        for (const auto& head : vault.chain) {
            if (after) {
                heads.push_back(head);
            }
            after = after || head.at("digest") == from;
        }
        json current = nullptr;
        if (vault.head) {
            current = {{"keyGeneration", vault.head->at("keyGeneration")},
                       {"headSeq", vault.head->at("headSeq")},
                       {"digest", vault.head->at("digest")}};
        }
        return FakeAccountService::json(
            200, {{"from", from}, {"heads", heads}, {"truncated", false}, {"gap", false},
                  {"currentHead", current}});
    }
    if (route == "GET records") {
        json records = json::array();
        bool complete = true;
        std::string last;
        // Paging relies on wire id order, since `after` skips each id up to and including the one
        // given. With pages of 2 and w1, w2, w3, the first reply holds w1 and w2 with nextAfter
        // w2, and the second holds w3 and is complete.
        for (const auto& [wireID, record] : vault.records) {
            if ((query.count("after") && wireID <= query.at("after")) ||
                (query.count("generation") &&
                 std::to_string(record.at("keyGeneration").get<std::int64_t>()) !=
                     query.at("generation"))) {
                continue;
            }
            // Tested only once a further matching record turns up, so a page that is exactly full
            // with nothing behind it is still complete.
            if (records.size() == relayPageSize_) {
                complete = false;
                break;
            }
            records.push_back(record);
            last = wireID;
        }
        // The count and the digest cover this page alone, while the vault facts cover all its
        // records.
        json answer = {{"records", records},
                       {"servedRecordCount", records.size()},
                       {"servedBytesDigest", servedBytesDigest(records)},
                       {"complete", complete},
                       {"vault", relayFacts(vault)}};
        if (query.count("generation")) {
            answer["keyGeneration"] = std::stoll(query.at("generation"));
        }
        if (!complete) {
            answer["nextAfter"] = last;
        }
        return FakeAccountService::json(200, answer);
    }
    if (route == "POST records/by-wire-id") {
        const json body = request.json();
        json records = json::array();
        json missing = json::array();
        // Records come back in the order asked for, and ids not held are listed as missing instead
        // of failing the call. The generation is echoed and does not filter.
        for (const auto& id : body.at("wireIds")) {
            const auto found = vault.records.find(id.get<std::string>());
            if (found == vault.records.end()) {
                missing.push_back(id);
            } else {
                records.push_back(found->second);
            }
        }
        return FakeAccountService::json(
            200, {{"keyGeneration", body.at("keyGeneration")}, {"records", records},
                  {"missing", missing}, {"deferred", json::array()},
                  {"servedRecordCount", records.size()},
                  {"servedBytesDigest", servedBytesDigest(records)}});
    }
    if (route == "GET wraps") {
        json wraps = json::array();
        // Each filter applies only if the query names it, so with neither all wraps are returned.
        for (const auto& wrap : vault.wraps) {
            if ((query.count("recipientDeviceId") &&
                 wrap.at("recipientDeviceId") != query.at("recipientDeviceId")) ||
                (query.count("generation") &&
                 std::to_string(wrap.at("keyGeneration").get<std::int64_t>()) !=
                     query.at("generation"))) {
                continue;
            }
            wraps.push_back(wrap);
        }
        return FakeAccountService::json(200, {{"wraps", wraps}});
    }
    if (route == "PUT wraps") {
        const json body = request.json();
        for (const auto& wrap : body.at("wraps")) {
            json kept = wrap;
            // Here the generation comes from the body, so wraps can be added without sending a new
            // head.
            kept["keyGeneration"] = body.at("keyGeneration");
            kept["byteLength"] = wrap.at("ciphertext").get<std::string>().size();
            kept["wrappedAt"] = ++relayClock_;
            vault.wraps.push_back(std::move(kept));
        }
        return FakeAccountService::json(200, {{"stored", body.at("wraps").size()}});
    }
    if (route == "DELETE wraps") {
        const json body = request.json();
        const auto before = vault.wraps.size();
        // Without a keyGeneration in the body, the device loses its wraps of all generations. The
        // count taken beforehand gives the number deleted: 5 before and 3 after makes 2.
        std::erase_if(vault.wraps, [&](const json& wrap) {
            return wrap.at("recipientDeviceId") == body.at("recipientDeviceId") &&
                   (!body.contains("keyGeneration") ||
                    wrap.at("keyGeneration") == body.at("keyGeneration"));
        });
        return FakeAccountService::json(200, {{"deleted", before - vault.wraps.size()}});
    }
    if (route == "GET acks") {
        return FakeAccountService::json(200, {{"acknowledgements", vault.acks}});
    }
    if (route == "PUT acks") {
        json ack = request.json();
        // Each acknowledgement is stored under this one device id, whoever sent it, and is added
        // after the earlier ones.
        ack["deviceId"] = "this-mac";
        vault.acks.push_back(std::move(ack));
        return FakeAccountService::json(200, json::object());
    }
    if (suffix.starts_with("blobs/")) {
        // Six is the length of "blobs/". The body is stored as raw bytes and comes back unchanged
        // from a GET.
        const std::string wireID = suffix.substr(6);
        if (request.method == "PUT") {
            vault.blobs[wireID] = request.body;
            return FakeAccountService::json(200, {{"byteLength", request.body.size()}});
        }
        const auto found = vault.blobs.find(wireID);
        if (found == vault.blobs.end()) {
            return FakeAccountService::json(404, {{"error", "blob_not_found"}});
        }
        if (request.method == "GET") {
            return ScriptedReply::http(200, {{"Content-Type", "application/octet-stream"}},
                                       found->second);
        }
        // Any method other than PUT and GET reaches this point and removes the blob. A second
        // removal finds nothing and gets the 404 above.
        vault.blobs.erase(found);
        return FakeAccountService::json(200, json::object());
    }
    if (suffix == "recovery-envelope") {
        if (request.method == "PUT") {
            const json body = request.json();
            // A vault holds one envelope, so a new one replaces the last.
            vault.recoveryEnvelope = {
                {"keyGeneration", body.at("keyGeneration")},
                {"envelope", body.at("envelope")},
                {"byteLength", decodedLength(body.at("envelope").get<std::string>())},
                {"createdAt", ++relayClock_}};
            return FakeAccountService::json(200, json::object());
        }
        // Handled before the test for a missing envelope, so deleting when none is held gives 200
        // with a count of 0 and not a 404.
        if (request.method == "DELETE") {
            const bool held = vault.recoveryEnvelope.has_value();
            vault.recoveryEnvelope.reset();
            return FakeAccountService::json(200, {{"deleted", held ? 1 : 0}});
        }
        if (!vault.recoveryEnvelope) {
            return FakeAccountService::json(404, {{"error", "recovery_envelope_not_found"}});
        }
        return FakeAccountService::json(200, *vault.recoveryEnvelope);
    }
    return FakeAccountService::json(404, {{"error", "not_found"}});
}

}  // namespace quorvane::testing
