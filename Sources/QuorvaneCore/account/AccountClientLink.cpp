/*
 * Links this device to an account: startLink asks the server for a user code and builds the web
 * pages for it, pollLink exchanges the stored secrets for a result, and finishLink stores the
 * identity and session. The stored pending link ties these steps together, carrying the request
 * ID, secrets, expiry and earliest next poll from one call to the next. mutex_ covers each load,
 * check and save but is not held while a request is on the network, so exchange replies are
 * matched to the stored request ID before they change anything. Methods holding mutex_ call others
 * that lock it again, so it must allow re-locking by the same thread.
 */
#include <algorithm>
#include <string>
#include <utility>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/account/AccountJSON.hpp"
#include "QuorvanePlatform/Cancellation.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Regex.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

using platform::URLComponents;
using platform::URLQueryItem;

// Checks length and characters only: 36 hex digits or hyphens, with the hyphens allowed anywhere.
constexpr std::string_view identifierPattern = "^[0-9a-fA-F-]{36}$";
// The alphabet leaves out I, O, 0 and 1. It is repeated in isUserCodeCharacter, so both must
// change together, or a code accepted from the server would be refused when its page is built.
constexpr std::string_view userCodePattern =
    "^[ABCDEFGHJKLMNPQRSTUVWXYZ23456789]{4}-[ABCDEFGHJKLMNPQRSTUVWXYZ23456789]{4}$";
constexpr std::string_view fingerprintPattern = "^[A-Z0-9_-]{8,64}$";
constexpr std::string_view sessionTokenPattern = "^[A-Za-z0-9_-]{43,128}$";
constexpr std::size_t pollingSecretBytes = 32;
// 48 random bytes become 64 base64url characters, inside the 43 to 128 that PKCE allows for a
// verifier.
constexpr std::size_t pkceVerifierBytes = 48;
constexpr double shortestInterval = 5;
constexpr double longestInterval = 60;
// Seconds added to the link's own interval when a 429 reply names no interval.
constexpr double slowDownAllowance = 5;
constexpr std::size_t longestEmail = 254;

bool isUserCodeCharacter(char c) {
    return std::string_view("ABCDEFGHJKLMNPQRSTUVWXYZ23456789").find(c) != std::string_view::npos;
}

// "XXXX-XXXX" over the code alphabet.
bool isUserCode(std::string_view code) {
    return code.size() == 9 && code[4] == '-' &&
           std::all_of(code.begin(), code.begin() + 4, isUserCodeCharacter) &&
           std::all_of(code.begin() + 5, code.end(), isUserCodeCharacter);
}

SecretText randomSecret(std::size_t byteCount) {
    platform::SecureBytes bytes(byteCount);
    // Without random bytes no secret can be made, so the link attempt stops here rather than going
    // on with an unfilled buffer.
    if (!platform::crypto::tryRandomBytes(bytes.mutableView())) {
        throw AccountClientError::serviceUnavailable();
    }
    SecretText text;
    text.appendBase64URL(bytes.view());
    return text;
}

// The page on the origin's host at "/app/link" with exactly `items`, read back to be
// sure it says what was meant.
std::string linkPage(const std::string& host, const std::vector<URLQueryItem>& items) {
    URLComponents built;
    built.scheme = "https";
    built.host = host;
    built.percentEncodedPath = std::string(DeviceAccountClient::linkPath);
    built.setQueryItems(items);
    const std::string text = built.string();
    const auto readBack = URLComponents::parse(text);
    // Comparing the parsed pieces catches a host or value that would shift the meaning of the URL
    // once written out, for example by adding a user, port or fragment. Query items must match in
    // order as well as content.
    if (!readBack || readBack->scheme != "https" || readBack->host != host ||
        readBack->path() !=
            std::optional<std::string>(std::string(DeviceAccountClient::linkPath)) ||
        readBack->fragment || readBack->user || readBack->password || readBack->port ||
        readBack->queryItems() != std::optional<std::vector<URLQueryItem>>(items)) {
        throw AccountClientError::invalidResponse();
    }
    return text;
}

// These three outcomes are final for a request, so pollLink drops the stored link on them. Any
// other error leaves it stored, and a later poll can try again.
bool endsLink(const AccountClientError& error) {
    using Case = AccountClientError::Case;
    return error.errorCase() == Case::authorizationExpired ||
           error.errorCase() == Case::authorizationRevoked ||
           error.errorCase() == Case::authorizationConsumed;
}

// Keeps fractions of a second: 7.5 becomes 7,500,000,000 ns.
std::chrono::nanoseconds secondsDuration(double seconds) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(seconds));
}

}  // namespace

// --- Web pages ------------------------------------------------------------------------------

std::string DeviceAccountClient::approvalURL(std::string_view origin, std::string_view userCode) {
    const auto parts = URLComponents::parse(origin);
    if (!parts || !parts->host || parts->scheme != "https" || !isUserCode(userCode)) {
        throw AccountClientError::invalidResponse();
    }
    // Only the host is taken from the origin; scheme and path are set by linkPage.
    return linkPage(*parts->host, {{"code", std::string(userCode)}});
}

std::string DeviceAccountClient::signInURL(std::string_view origin, std::string_view userCode,
                                           std::string_view returnTarget,
                                           std::optional<SignInMethod> method) {
    // Going through approvalURL applies its checks on origin and code here too, and the host is
    // then read from the result.
    const auto approval = URLComponents::parse(approvalURL(origin, userCode));
    if (!approval || !approval->host || !DeviceLinkReturn::accepted(returnTarget)) {
        throw AccountClientError::invalidResponse();
    }
    std::vector<URLQueryItem> items = {{"code", std::string(userCode)},
                                       {"next", std::string(returnTarget)}};
    if (method) {
        items.push_back({"method", rawValue(*method)});
    }
    return linkPage(*approval->host, items);
}

// Accepts the server's verification address only as https, on the same host as origin_, at
// linkPath and with no query or fragment. The text is returned unchanged, so what is shown to the
// user is what the server sent.
std::string DeviceAccountClient::safeVerificationURL(std::string_view text) const {
    const auto parts = URLComponents::parse(text);
    const auto base = URLComponents::parse(origin_);
    if (!parts || !base || parts->scheme != "https" || parts->host != base->host ||
        parts->path() != std::optional<std::string>(std::string(linkPath)) ||
        parts->percentEncodedQuery || parts->fragment) {
        throw AccountClientError::invalidResponse();
    }
    return std::string(text);
}

std::optional<std::string> DeviceAccountClient::displayEmail(const nlohmann::json* value) {
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    static const auto pattern = platform::Regex::compile(R"(^[^@\s]{1,64}@[^@\s.]+(\.[^@\s.]+)+$)");
    std::string trimmed = platform::text::trimmed(value->get_ref<const std::string&>());
    if (trimmed.size() > longestEmail || !pattern || !pattern->matchesWhole(trimmed)) {
        return std::nullopt;
    }
    return trimmed;
}

// --- Starting ---------------------------------------------------------------------------------

AccountLinkChallenge DeviceAccountClient::reusedChallenge(const PendingLink& pending) const {
    const std::string approval = approvalURL(origin_, pending.userCode);
    const auto returnTarget = DeviceLinkReturn::url(pending.requestID);
    if (!returnTarget) {
        throw AccountClientError::invalidResponse();
    }
    const auto method =
        pending.method ? signInMethodFromRawValue(*pending.method) : std::optional<SignInMethod>();
    return {pending.userCode,
            approval,
            pending.verificationURL,
            pending.expiresAt,
            pending.interval,
            pending.deviceName,
            pending.requestID,
            *returnTarget,
            signInURL(origin_, pending.userCode, *returnTarget, method)};
}

AccountLinkChallenge DeviceAccountClient::startLink(const std::optional<std::string>& deviceName,
                                                    std::optional<SignInMethod> method) {
    requireSupportedOrigin();
    const DeviceIdentity identity = loadOrCreateIdentity(deviceName);
    {
        // The lock ends with this block so that the request below does not hold up other calls on
        // the client.
        std::lock_guard guard(mutex_);
        std::optional<PendingLink> pending;
        try {
            pending = loadPendingLink();
        } catch (...) {
            // An unreadable pending link is replaced by the new one.
        }
        // A link expiring exactly now counts as expired and is replaced.
        if (pending && pending->expiresAt > now()) {
            return reusedChallenge(*pending);
        }
    }

    PendingLink link;
    // Both secrets are sent now and saved with the link, because pollLink has to present the same
    // pair at the exchange.
    link.pollingSecret = randomSecret(pollingSecretBytes);
    link.pkceVerifier = randomSecret(pkceVerifierBytes);
    accountjson::ScrubbedJSON body(nlohmann::json{
        {"installationId", identity.installationID},
        {"deviceName", identity.deviceName},
        {"devicePublicJwk", {{"kty", "OKP"}, {"crv", "Ed25519"}, {"x", identity.publicJWK.x}}},
        {"pollingSecret", std::string(link.pollingSecret.view())},
        {"pkceVerifier", std::string(link.pkceVerifier.view())},
    });
    const AccountHTTPResponse reply = sendJSON("/api/device-authorizations", *body);
    if (reply.statusCode != 201) {
        throw map(reply);
    }

    // Every field is checked before anything is saved, so a bad reply leaves the stored state as
    // it was.
    const auto authorization = object(reply.bodyBytes(), "authorization");
    link.requestID = requiredString(*authorization, "requestId", identifierPattern);
    link.userCode = requiredString(*authorization, "userCode", userCodePattern);
    link.verificationURL = safeVerificationURL(requiredString(*authorization, "verificationUri"));
    const std::string approval = approvalURL(origin_, link.userCode);
    link.expiresAt = replyDate(requiredString(*authorization, "expiresAt"));
    link.interval = requiredNumber(*authorization, "intervalSeconds");
    // The negated comparisons also refuse NaN, which would slip past a plain "less than" test.
    // Intervals of 5 and 60 pass; 4 and 61 do not.
    if (!(link.expiresAt > now()) || !(link.interval >= shortestInterval) ||
        !(link.interval <= longestInterval)) {
        throw AccountClientError::invalidResponse();
    }
    const auto returnTarget = DeviceLinkReturn::url(link.requestID);
    if (!returnTarget) {
        throw AccountClientError::invalidResponse();
    }
    const std::string signIn = signInURL(origin_, link.userCode, *returnTarget, method);

    link.deviceName = identity.deviceName;
    if (method) {
        link.method = rawValue(*method);
    }
    std::lock_guard guard(mutex_);
    // The first exchange may run at once.
    link.nextPollAt = now();
    save(link);
    return {link.userCode,   approval,       link.verificationURL, link.expiresAt, link.interval,
            link.deviceName, link.requestID, *returnTarget,        signIn};
}

// --- Reading the state --------------------------------------------------------------------------

std::optional<std::string> DeviceAccountClient::pendingLinkRequestID() {
    std::lock_guard guard(mutex_);
    auto pending = loadPendingLink();
    // An expired link is reported as absent but stays stored; pollLink is what removes it.
    if (!pending || !(pending->expiresAt > now())) {
        return std::nullopt;
    }
    return pending->requestID;
}

// Removing the stored link also settles an exchange already under way: when its reply arrives,
// schedulePending and finishLink no longer find the request ID and throw cancelled.
void DeviceAccountClient::cancelLink() {
    remove(Key::pendingLink);
}

bool DeviceAccountClient::isLinked() {
    std::lock_guard guard(mutex_);
    const auto identity = loadIdentity();
    // An identity exists from the first startLink on, so its presence proves nothing. The device
    // ID and fingerprint are filled in by finishLink.
    if (!identity || !identity->deviceID || !identity->deviceFingerprint) {
        return false;
    }
    const auto session = loadSession();
    return session && session->expiresAt > now();
}

std::optional<LinkedAccountSummary> DeviceAccountClient::linkedAccount() {
    // Held across both reads, so the identity returned is the one isLinked has just judged.
    std::lock_guard guard(mutex_);
    if (!isLinked()) {
        return std::nullopt;
    }
    const auto identity = loadIdentity();
    if (!identity || !identity->deviceFingerprint) {
        return std::nullopt;
    }
    return LinkedAccountSummary{identity->accountEmail, identity->deviceName,
                                *identity->deviceFingerprint};
}

// --- Exchanging -------------------------------------------------------------------------------

bool DeviceAccountClient::isStoredPendingLink(const std::string& requestID) {
    std::lock_guard guard(mutex_);
    const auto stored = loadPendingLink();
    return stored && stored->requestID == requestID;
}

AccountLinkPoll DeviceAccountClient::schedulePending(PendingLink& pending, double seconds) {
    std::lock_guard guard(mutex_);
    // A link cancelled (or replaced, or signed out) while the exchange was on its way
    // stays gone: the reply speaks for a request this machine no longer waits on.
    if (!isStoredPendingLink(pending.requestID)) {
        throw AccountClientError::cancelled();
    }
    // Counted from the arrival of the reply, not from the start of the poll, so a slow request
    // does not shorten the wait.
    pending.nextPollAt =
        now() + std::chrono::duration_cast<Date::duration>(secondsDuration(seconds));
    save(pending);
    return AccountLinkPoll::pending(pending.nextPollAt);
}

// Turns a successful exchange into a linked device. All checks come before the first save, so a
// refused reply changes nothing. The parameter now hides the member function of that name and
// holds the time pollLink read before sending.
AccountLinkPoll DeviceAccountClient::finishLink(const AccountHTTPResponse& reply,
                                                const PendingLink& sent, Date now) {
    const auto device = object(reply.bodyBytes(), "device");
    const auto session = object(reply.bodyBytes(), "session");
    const std::string deviceID = requiredString(*device, "id", identifierPattern);
    const std::string fingerprint = requiredString(*device, "fingerprint", fingerprintPattern);
    SessionCredential credential{
        SecretText(requiredString(*session, "token", sessionTokenPattern)),
        replyDate(requiredString(*session, "expiresAt")),
    };
    if (!(credential.expiresAt > now)) {
        throw AccountClientError::invalidResponse();
    }

    std::lock_guard guard(mutex_);
    auto identity = loadIdentity();
    if (!identity) {
        throw AccountClientError::accountNotLinked();
    }
    // The fingerprint is recomputed from this device's own public key, so a reply issued for
    // another key is refused even when its format is right.
    if (fingerprint != deviceFingerprint(identity->publicJWK)) {
        throw AccountClientError::invalidResponse();
    }
    // A success for a link that was cancelled, replaced or signed out while the
    // exchange was on its way is dropped: it must not sign this machine in.
    if (!isStoredPendingLink(sent.requestID)) {
        throw AccountClientError::cancelled();
    }
    std::optional<std::string> email;
    if (auto parsed = accountjson::parse(reply.bodyBytes()); parsed && (*parsed)->is_object()) {
        auto account = (*parsed)->find("account");
        if (account != (*parsed)->end() && account->is_object()) {
            auto address = account->find("email");
            email = displayEmail(address == account->end() ? nullptr : &*address);
        }
    }
    identity->deviceID = deviceID;
    identity->deviceFingerprint = fingerprint;
    // No subject is read from this reply, and one kept from an earlier link could belong to a
    // different account than the new email.
    identity->accountSubject.reset();
    identity->accountEmail = std::move(email);
    save(*identity);
    save(credential);
    // Removed last, so that if either save throws, the pending link is still stored.
    remove(Key::pendingLink);
    return AccountLinkPoll::linked();
}

// Makes at most one exchange and reports linked or pending; final refusals and other failures are
// thrown. Calling too early is harmless: before nextPollAt it returns the stored time and sends
// nothing.
AccountLinkPoll DeviceAccountClient::pollLink() {
    platform::CancellationToken::checkCurrent();
    requireSupportedOrigin();
    std::optional<PendingLink> pending;
    Date current;
    {
        std::lock_guard guard(mutex_);
        pending = loadPendingLink();
        if (!pending) {
            throw AccountClientError::accountNotLinked();
        }
        current = now();
        // Expiry is tested before the wait, so a link that has run out is removed at once instead
        // of being reported as pending.
        if (!(current < pending->expiresAt)) {
            remove(Key::pendingLink);
            throw AccountClientError::authorizationExpired();
        }
        if (current < pending->nextPollAt) {
            return AccountLinkPoll::pending(pending->nextPollAt);
        }
    }

    accountjson::ScrubbedJSON body(nlohmann::json{
        {"requestId", pending->requestID},
        {"pollingSecret", std::string(pending->pollingSecret.view())},
        {"pkceVerifier", std::string(pending->pkceVerifier.view())},
    });
    // Present only after acceptLinkReturn has stored a proof from the return URL.
    if (pending->returnProof) {
        (*body)["returnProof"] = *pending->returnProof;
    }
    const AccountHTTPResponse reply = sendJSON("/api/device-authorizations/exchange", *body);
    switch (reply.statusCode) {
        case 200:
            return finishLink(reply, *pending, current);
        case 428:
            return schedulePending(*pending, pending->interval);
        case 429: {
            // With an interval of 5 and no number in the reply the wait is 10 seconds. A reply
            // asking for 2 is raised to 5 by the floor below.
            const double delay = retryDelay(reply).value_or(pending->interval + slowDownAllowance);
            return schedulePending(*pending, std::max(delay, shortestInterval));
        }
        default: {
            const AccountClientError error = map(reply);
            if (endsLink(error)) {
                std::lock_guard guard(mutex_);
                // Only the link this reply is about; one started since stays.
                if (isStoredPendingLink(pending->requestID)) {
                    remove(Key::pendingLink);
                }
            }
            throw error;
        }
    }
}

// Reads the wait the server asks for. A body that is not a JSON object, or has no numeric
// intervalSeconds, gives nullopt so the caller can use its own delay. The number is passed on
// unchecked, and the caller applies the minimum.
std::optional<double> DeviceAccountClient::retryDelay(const AccountHTTPResponse& reply) {
    const auto parsed = accountjson::parse(reply.bodyBytes());
    if (!parsed || !(*parsed)->is_object()) {
        return std::nullopt;
    }
    auto found = (*parsed)->find("intervalSeconds");
    if (found == (*parsed)->end() || !found->is_number()) {
        return std::nullopt;
    }
    return found->get<double>();
}

// Repeats pollLink until it reports linked, sleeping until each nextPollAt. Errors from pollLink
// end the loop and reach the caller, and cancellation is noticed both before a poll and during the
// sleep.
void DeviceAccount::pollUntilLinked(const platform::Clock& clock) {
    for (;;) {
        platform::CancellationToken::checkCurrent();
        const AccountLinkPoll result = pollLink();
        if (result.kind == AccountLinkPoll::Case::linked) {
            return;
        }
        // A nextPollAt already 3 seconds past would give minus 3 seconds; clamping to zero polls
        // again at once.
        const auto wait = std::max(Date::duration::zero(), result.nextPollAt - clock.now());
        if (!platform::CancellationToken::sleepForCurrent(wait)) {
            throw platform::CancellationError();
        }
    }
}

void DeviceAccountClient::waitForLink() {
    pollUntilLinked(*clock_);
}

// Handles the return from the browser: the URL must name the pending request, and then one
// exchange runs immediately. Expiry is left to pollLink.
AccountLinkPoll DeviceAccountClient::acceptLinkReturn(std::string_view url) {
    requireSupportedOrigin();
    {
        // This block must close before pollLink runs, or the outer lock would stay held during its
        // network request.
        std::lock_guard guard(mutex_);
        auto pending = loadPendingLink();
        if (!pending) {
            throw AccountClientError::unexpectedLinkReturn(
                DeviceLinkReturn::Refusal::noPendingLink);
        }
        const auto accepted = DeviceLinkReturn::accepted(url);
        if (!accepted) {
            throw AccountClientError::unexpectedLinkReturn(DeviceLinkReturn::Refusal::malformed);
        }
        if (accepted->authorizationID != pending->requestID) {
            throw AccountClientError::unexpectedLinkReturn(
                DeviceLinkReturn::Refusal::unknownAuthorization);
        }
        // A return without a proof keeps one stored earlier.
        if (accepted->proof) {
            pending->returnProof = accepted->proof;
        }
        // Clears any remaining wait. With 4 seconds still to go, pollLink would otherwise return
        // pending without asking the server.
        pending->nextPollAt = now();
        save(*pending);
    }
    return pollLink();
}

}  // namespace quorvane
