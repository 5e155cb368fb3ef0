#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/account/DeviceLinkReturn.hpp"
#include "QuorvaneCore/metadata/AuditEvent.hpp"

namespace quorvane {

// The case of a gate phase, in the order of its alternatives.
enum class SignInPhaseCase {
    waitingForBrowser,
    refused,
    rateLimited,
    checking,
    signedOut,
    expired,
    offline,
    signedIn,
};
inline SignInPhaseCase caseOf(const SignInPhase& phase) noexcept {
    return static_cast<SignInPhaseCase>(phase.state.index());
}

// The back end of every step of the sign-in. Each call blocks its caller (the window
// runs them off the GUI thread) and may throw; a long wait ends early, with a
// cancellation, once the calling task's token is cancelled.
class SignInAccountSource {
  public:
    virtual ~SignInAccountSource() = default;
    virtual bool isLinked() = 0;
    virtual AccountLinkChallenge startLink(SignInMethod method) = 0;
    virtual void waitForLink() = 0;
    virtual void acceptLinkReturn(const std::string& url) = 0;
    virtual void cancelLink() = 0;
    virtual bool secondFactorEnabled() = 0;
};

// The production source: each step is one call of the account client, its errors passed
// through unchanged.
class LiveSignInSource final : public SignInAccountSource {
  public:
    explicit LiveSignInSource(std::shared_ptr<DeviceAccount> client)
        : client_(std::move(client)) {}

    bool isLinked() override { return client_->isLinked(); }
    AccountLinkChallenge startLink(SignInMethod method) override {
        return client_->startLink(std::nullopt, method);
    }
    void waitForLink() override { client_->waitForLink(); }
    void acceptLinkReturn(const std::string& url) override { client_->acceptLinkReturn(url); }
    void cancelLink() override { client_->cancelLink(); }
    bool secondFactorEnabled() override { return client_->fetchMfaStatus().enabled; }

    const std::shared_ptr<DeviceAccount>& client() const noexcept { return client_; }

  private:
    std::shared_ptr<DeviceAccount> client_;
};

// The rules of the gate that hold no state.
struct SignInRules {
    static constexpr std::string_view secondFactorOfferSkippedKey =
        "quorvane.signIn.secondFactorOfferSkipped";
    static constexpr std::string_view refusalOperation = "account.signIn.linkReturn";
    // The same refusal is written once within this many seconds.
    static constexpr double refusalWindowSeconds = 60;
    static constexpr std::string_view browserRefused =
        "Your browser could not be opened. Copy the link and open it yourself.";
    static constexpr std::string_view revokedReason =
        "The sign-in was refused. Nothing was linked.";
    // A return whose state this window already took once.
    static constexpr std::string_view usedReturn =
        "That sign-in link was already used. Start the sign-in again if this computer is "
        "not linked yet.";
    // The window could not add a state of its own to the link it was starting.
    static constexpr std::string_view unstartedLink =
        "Quorvane could not start the sign-in. Try again.";

    // The owner's sentence of a failure: an account error's own sentence, scrubbed; any
    // other error's public sentence.
    static std::string displaySentence(const std::exception_ptr& error);
    // The phase a failure leads to; never signedIn.
    static SignInPhase failurePhase(const std::exception_ptr& error);
    // The refusal an error carries, when it is a refused link return.
    static std::optional<DeviceLinkReturn::Refusal> refusal(const std::exception_ptr& error);
    // Whether the error is a pending authorization (the wait goes on).
    static bool isPending(const std::exception_ptr& error);
    // Whether the error is the calling task's cancellation.
    static bool isCancellation(const std::exception_ptr& error);
    // The audit row of a refused return; the return URL never goes in it.
    static AuditEvent refusalEvent(DeviceLinkReturn::Refusal refusal, Date now);
};

// The texts of the sign-in screen and the second-factor offer.
struct SignInCopy {
    static constexpr std::string_view wordmark = "Quorvane";
    static constexpr std::string_view footer =
        "Signing in and out never touches your vault, your projects or your provider keys on "
        "this Mac.";
    static constexpr std::string_view checking = "Checking this Mac…";
    static constexpr std::string_view continueWithGoogle = "Continue with Google";
    static constexpr std::string_view continueWithEmail = "Continue with email";
    static constexpr std::string_view openPageAgain = "Open the page again";
    static constexpr std::string_view cancel = "Cancel";
    static constexpr std::string_view tryAgain = "Try again";
    static constexpr std::string_view offerTitle = "Add a second factor?";
    static constexpr std::string_view offerBody =
        "Two-factor protects your account in a browser: your plan, your billing and the list "
        "of Macs you have linked. This Mac is never asked for a code — it proves itself with a "
        "key it holds.";
    static constexpr std::string_view offerNotNow = "Not now";
    static constexpr std::string_view offerTurnOn = "Turn on two-factor ↗";

    static std::string title(const SignInPhase& phase);
    static std::string message(const SignInPhase& phase);
    // "Waiting for <device> to be approved…"
    static std::string waitingLine(std::string_view deviceName);
    // "This sign-in expires <time>." with the time already formatted.
    static std::string expiryLine(std::string_view shortTime);
    // Whether the detail line shows in this phase (checking, signedOut, waiting).
    static bool showsDetail(const SignInPhase& phase);
    // The rate-limit sentence for an optional wait in seconds.
    static std::string rateLimitedBody(std::optional<double> retryAfterSeconds);
};

}  // namespace quorvane
