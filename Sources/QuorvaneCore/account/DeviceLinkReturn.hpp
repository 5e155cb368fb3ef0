#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "QuorvaneCore/foundation/CoreTypes.hpp"

// The device-link return address and the sign-in gate's vocabulary. When the owner
// approves a link in the browser, the account web page sends the browser back to this
// Mac with "quorvane://link/<request id>", optionally followed by "?proof=<proof>". The
// window that starts a link adds a state of its own to the address it gives the service
// ("?state=<state>"), which comes back beside the proof, so the window can tell its own
// returns from those another local program opens. The functions here build that address,
// recognise it when the system delivers a URL, and resolve it against the link the Mac is
// waiting for. Addresses are carried as their absolute text. All of it is pure and may be
// called from any thread.
namespace quorvane {

struct DeviceLinkReturn {
    DeviceLinkReturn() = delete;

    static constexpr std::string_view scheme = "quorvane";
    static constexpr std::string_view host = "link";

    // The shortest and longest proof a return may carry; every character of one is an
    // ASCII letter, a digit, "-" or "_".
    static constexpr std::size_t minimumProofLength = 43;
    static constexpr std::size_t maximumProofLength = 128;
    // A state has the same form as a proof.
    static constexpr std::size_t minimumStateLength = minimumProofLength;
    static constexpr std::size_t maximumStateLength = maximumProofLength;

    // What a well-formed return carries.
    struct Accepted {
        // A canonical identifier (isCanonicalUUID).
        std::string authorizationID;
        std::optional<std::string> proof;
        // The state the window that started the link put in its return address.
        std::optional<std::string> state;

        friend bool operator==(const Accepted&, const Accepted&) = default;
    };

    // Why a delivered address was not taken as the pending link's return. Raw values
    // are the case names.
    enum class Refusal {
        // Not a link return of the accepted form.
        malformed,
        // A well-formed return for another link request than the pending one.
        unknownAuthorization,
        // A well-formed return while no link is pending.
        noPendingLink,
    };
    static constexpr std::array<Refusal, 3> allRefusals = {
        Refusal::malformed, Refusal::unknownAuthorization, Refusal::noPendingLink};

    using Resolution = std::variant<Accepted, Refusal>;

    // The return address of an identifier, without a proof; absent when the identifier
    // is not canonical or the address would not read back as exactly that identifier.
    static std::optional<std::string> url(std::string_view authorizationID);
    // The same address carrying `state` ("?state=<state>"); absent as above or when the
    // state is not of the state's form.
    static std::optional<std::string> url(std::string_view authorizationID,
                                          std::string_view state);
    // What a return address carries, or absent: the scheme "quorvane" and the host
    // "link" in any case; no user, password, port or fragment (an empty "#" counts); the
    // path "/" and a canonical identifier, nothing after it; no query, or a query of
    // "proof=" followed by a proof of 43 to 128 base64url characters, "state=" followed by
    // a state of the same form, or both joined by "&" in either order, each at most once
    // and nothing else (an empty "?" is a query and fails).
    static std::optional<Accepted> accepted(std::string_view url);
    // The identifier of `accepted`.
    static std::optional<std::string> authorizationID(std::string_view url);
    // Checks, in order: well-formed, a link pending, the same identifier as text (case
    // included). Never throws.
    static Resolution resolve(std::string_view url,
                              const std::optional<std::string>& pendingRequestID);

    // The canonical-identifier rule, the same one the provider-connect return applies.
    static bool isCanonicalUUID(std::string_view text) noexcept {
        return isCanonicalUUIDText(text);
    }
};

const std::string& rawValue(DeviceLinkReturn::Refusal refusal) noexcept;
// Exact raw values only; any other text gives no refusal.
std::optional<DeviceLinkReturn::Refusal> deviceLinkRefusalFromRawValue(
    std::string_view text) noexcept;

// The state of the sign-in gate the application's window shows until this computer is linked.
// Equal when the case and every associated value are equal.
struct SignInPhase {
    // A link is pending; the owner is to approve it in the browser before `expiresAt`.
    struct WaitingForBrowser {
        std::string deviceName;
        Date expiresAt;
        friend bool operator==(const WaitingForBrowser&, const WaitingForBrowser&) = default;
    };
    // The last attempt was refused; `reason` is the sentence shown.
    struct Refused {
        std::string reason;
        friend bool operator==(const Refused&, const Refused&) = default;
    };
    // The service asked this computer to wait.
    struct RateLimited {
        std::optional<double> retryAfterSeconds;
        friend bool operator==(const RateLimited&, const RateLimited&) = default;
    };
    // The link state is being checked.
    struct Checking {
        friend bool operator==(const Checking&, const Checking&) = default;
    };
    // This Mac is not linked.
    struct SignedOut {
        friend bool operator==(const SignedOut&, const SignedOut&) = default;
    };
    // The pending link expired.
    struct Expired {
        friend bool operator==(const Expired&, const Expired&) = default;
    };
    // The account service could not be reached or is unavailable.
    struct Offline {
        friend bool operator==(const Offline&, const Offline&) = default;
    };
    // This Mac is linked.
    struct SignedIn {
        friend bool operator==(const SignedIn&, const SignedIn&) = default;
    };

    // The alternatives in case order.
    using State = std::variant<WaitingForBrowser, Refused, RateLimited, Checking, SignedOut,
                               Expired, Offline, SignedIn>;

    State state = Checking{};

    static SignInPhase waitingForBrowser(std::string deviceName, Date expiresAt) {
        return {WaitingForBrowser{std::move(deviceName), expiresAt}};
    }
    static SignInPhase refused(std::string reason) { return {Refused{std::move(reason)}}; }
    static SignInPhase rateLimited(std::optional<double> retryAfterSeconds) {
        return {RateLimited{retryAfterSeconds}};
    }
    static SignInPhase checking() { return {Checking{}}; }
    static SignInPhase signedOut() { return {SignedOut{}}; }
    static SignInPhase expired() { return {Expired{}}; }
    static SignInPhase offline() { return {Offline{}}; }
    static SignInPhase signedIn() { return {SignedIn{}}; }

    // The window shows the workspace instead of the sign-in screen exactly when signed in.
    bool showsWorkspace() const noexcept { return std::holds_alternative<SignedIn>(state); }

    friend bool operator==(const SignInPhase&, const SignInPhase&) = default;
};

}  // namespace quorvane
