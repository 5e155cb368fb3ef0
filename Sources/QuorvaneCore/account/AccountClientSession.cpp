#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/account/AccountJSON.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePlatform/Regex.hpp"

namespace quorvane {

namespace {

constexpr std::size_t longestReplyText = 4096;
constexpr std::string_view sessionReplyTokenPattern = "^[A-Za-z0-9_-]{43,128}$";

// Each pattern is compiled once; the account client uses a handful.
bool matchesWhole(std::string_view pattern, std::string_view text) {
    static std::mutex mutex;
    static std::map<std::string, platform::Regex, std::less<>> compiled;
    std::optional<platform::Regex> regex;
    {
        std::lock_guard guard(mutex);
        auto found = compiled.find(pattern);
        if (found == compiled.end()) {
            auto made = platform::Regex::compile(pattern);
            if (!made) {
                return false;
            }
            found = compiled.emplace(std::string(pattern), std::move(*made)).first;
        }
        regex = found->second;
    }
    return regex->matchesWhole(text);
}

std::optional<accountjson::ScrubbedJSON> topLevelObject(platform::ByteView body) {
    auto parsed = accountjson::parse(body);
    if (!parsed || !(*parsed)->is_object()) {
        return std::nullopt;
    }
    return parsed;
}

}  // namespace

// --- Reply readers ----------------------------------------------------------------------

accountjson::ScrubbedJSON DeviceAccountClient::object(platform::ByteView body,
                                                      std::string_view key) {
    auto parsed = accountjson::parse(body);
    if (!parsed) {
        throw DecodingError("The reply is not JSON.");
    }
    if (!(*parsed)->is_object()) {
        throw AccountClientError::invalidResponse();
    }
    auto found = (*parsed)->find(key);
    if (found == (*parsed)->end() || !found->is_object()) {
        throw AccountClientError::invalidResponse();
    }
    // Moved out whole; what stays behind is wiped with the rest of the reply.
    return accountjson::ScrubbedJSON(std::move(*found));
}

const std::string& DeviceAccountClient::requiredString(const nlohmann::json& object,
                                                       std::string_view key,
                                                       std::optional<std::string_view> pattern) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        throw AccountClientError::invalidResponse();
    }
    const auto& text = found->get_ref<const std::string&>();
    if (text.empty() || text.size() > longestReplyText ||
        (pattern && !matchesWhole(*pattern, text))) {
        throw AccountClientError::invalidResponse();
    }
    return text;
}

double DeviceAccountClient::requiredNumber(const nlohmann::json& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_number()) {
        throw AccountClientError::invalidResponse();
    }
    return found->get<double>();
}

std::optional<std::string> DeviceAccountClient::errorCode(platform::ByteView body) {
    const auto object = topLevelObject(body);
    if (!object) {
        return std::nullopt;
    }
    auto found = (*object)->find("error");
    if (found == (*object)->end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

std::optional<double> DeviceAccountClient::retryAfterSeconds(platform::ByteView body) {
    const auto object = topLevelObject(body);
    if (!object) {
        return std::nullopt;
    }
    auto found = (*object)->find("retryAfterSeconds");
    if (found == (*object)->end() || !found->is_number()) {
        return std::nullopt;
    }
    return found->get<double>();
}

bool DeviceAccountClient::isVerifiedUnlinkResponse(platform::ByteView body) {
    const auto object = topLevelObject(body);
    if (!object || (*object)->size() != 1) {
        return false;
    }
    auto found = (*object)->find("revoked");
    return found != (*object)->end() && found->is_boolean() && found->get<bool>();
}

Date DeviceAccountClient::replyDate(std::string_view text) {
    auto date = platform::parseInternetDateTime(text);
    if (!date) {
        throw AccountClientError::invalidResponse();
    }
    return *date;
}

bool DeviceAccountClient::isSessionEndingCode(std::string_view code) noexcept {
    return code == "invalid_device_session" || code == "device_authentication_required" ||
           code == "dpop_key_mismatch" || code == "invalid_dpop_proof" ||
           code == "dpop_replay_detected";
}

// --- The error model ----------------------------------------------------------------------

AccountClientError DeviceAccountClient::map(const AccountHTTPResponse& reply) {
    const auto code = errorCode(reply.bodyBytes());
    if (code) {
        if (*code == "authorization_pending") {
            return AccountClientError::authorizationPending();
        }
        if (*code == "authorization_expired") {
            return AccountClientError::authorizationExpired();
        }
        if (*code == "authorization_consumed") {
            return AccountClientError::authorizationConsumed();
        }
        if (*code == "authorization_revoked" || *code == "invalid_device_session" ||
            *code == "device_authentication_required" || *code == "dpop_key_mismatch") {
            return AccountClientError::authorizationRevoked();
        }
        if (*code == "integration_not_configured" || *code == "authorization_unavailable") {
            return AccountClientError::serviceUnavailable();
        }
        if (*code == "slow_down" || *code == "rate_limited") {
            return AccountClientError::rateLimited(retryAfterSeconds(reply.bodyBytes()));
        }
    }
    return reply.statusCode >= 500 ? AccountClientError::serviceUnavailable()
                                   : AccountClientError::invalidResponse();
}

// --- The session ----------------------------------------------------------------------------

SessionCredential DeviceAccountClient::requireSession() {
    std::lock_guard guard(mutex_);
    auto session = loadSession();
    if (!session || session->expiresAt <= now()) {
        throw AccountClientError::accountNotLinked();
    }
    return std::move(*session);
}

void DeviceAccountClient::handleAuthenticationFailure(const AccountHTTPResponse& reply) {
    if (reply.statusCode != 401) {
        return;
    }
    const auto code = errorCode(reply.bodyBytes());
    if (code && isSessionEndingCode(*code)) {
        remove(Key::deviceSession);
    }
}

void DeviceAccountClient::refreshSession() {
    requireSupportedOrigin();
    const SessionCredential sent = requireSession();
    const std::string url = endpoint("/api/device-sessions/refresh");
    const AccountHTTPResponse reply = sendAuthenticated(url, "POST", sent, std::nullopt);
    if (reply.statusCode != 200) {
        handleAuthenticationFailure(reply);
        throw map(reply);
    }
    const auto session = object(reply.bodyBytes(), "session");
    SessionCredential renewed{
        SecretText(requiredString(*session, "token", sessionReplyTokenPattern)),
        replyDate(requiredString(*session, "expiresAt")),
    };
    std::lock_guard guard(mutex_);
    if (renewed.expiresAt <= now()) {
        throw AccountClientError::invalidResponse();
    }
    // The reply stands only for the session it refreshed. When that is gone (signed out,
    // forgotten, or replaced by a new link while the reply was on its way) the new
    // session is dropped, so a late reply never signs this machine back in.
    const auto stored = loadSession();
    if (!stored || !stored->token.matches(sent.token.view())) {
        throw AccountClientError::accountNotLinked();
    }
    save(renewed);
}

AccountSignOutOutcome DeviceAccountClient::signOut() {
    std::optional<SessionCredential> session;
    try {
        session = loadSession();
    } catch (...) {
        // An unreadable session counts as none: the records go all the same.
    }
    AccountSignOutOutcome outcome = AccountSignOutOutcome::localOnly;
    if (session && session->expiresAt > now()) {
        try {
            const std::string url = endpoint("/api/device-sessions/unlink");
            const AccountHTTPResponse reply =
                sendAuthenticated(url, "POST", *session, std::nullopt);
            if (reply.statusCode == 200 && isVerifiedUnlinkResponse(reply.bodyBytes())) {
                outcome = AccountSignOutOutcome::serverRevoked;
            }
        } catch (...) {
            // Offline, refused or cancelled: this machine's records go all the same.
        }
    }
    std::lock_guard guard(mutex_);
    remove(Key::deviceIdentity);
    remove(Key::deviceSession);
    remove(Key::pendingLink);
    return outcome;
}

}  // namespace quorvane
