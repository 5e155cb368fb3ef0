#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePresentation/account/SignInGate.hpp"

namespace quorvane {

// A sign-in back end that replays fixed outcomes, so a development build can open the gate
// in any of its phases without an account service.
class SignInFixtureSource final : public SignInAccountSource {
  public:
    // The link page the sample challenge points at when the build names no account
    // service.
    static constexpr std::string_view fixtureOrigin = "https://account.quorvane.test";

    bool linked = false;
    std::optional<AccountLinkChallenge> challenge;
    std::optional<AccountClientError> failure;
    bool secondFactor = false;
    bool waitsForever = false;

    // The sample challenge on `origin`'s link page.
    static AccountLinkChallenge sampleChallenge(std::string_view origin);

    // The origin the sample challenge uses (the build's, else the fixture one).
    std::string origin = std::string(fixtureOrigin);

    bool isLinked() override { return linked; }
    AccountLinkChallenge startLink(SignInMethod method) override;
    // Without a failure and when it waits forever, sleeps an hour on the boot clock; the
    // calling task's cancellation ends the sleep with a cancellation.
    void waitForLink() override;
    void acceptLinkReturn(const std::string& url) override;
    void cancelLink() override {}
    bool secondFactorEnabled() override;

  private:
    AccountLinkChallenge currentChallenge() const;
};

// The development routes of the gate, named by QUORVANE_OPEN_SIGNIN.
enum class SignInFixtureRoute {
    signedOut,
    checking,
    waiting,
    refused,
    expired,
    offline,
    rateLimited,
    offer,
    signedIn,
};

std::span<const SignInFixtureRoute> allSignInFixtureRoutes() noexcept;
std::string_view rawValue(SignInFixtureRoute route) noexcept;

struct SignInFixtures {
    static constexpr std::string_view environmentVariable = "QUORVANE_OPEN_SIGNIN";

    // None in a production build (a bundle without a channel is one), for an absent,
    // empty or unknown text; otherwise the route the trimmed, lower-cased text names.
    static std::optional<SignInFixtureRoute> resolve(const std::optional<std::string>& raw,
                                                     const platform::BundleSettings& settings);
    // The route this process's environment and bundle settings name.
    static std::optional<SignInFixtureRoute> current();

    // The route's source; its sample challenge on `origin`.
    static std::shared_ptr<SignInFixtureSource> source(SignInFixtureRoute route,
                                                       std::string_view origin);

    // What applying the route does beyond the first check.
    enum class Step { nothing, check, checkThenSignIn, forgetOfferSkipThenCheck };
    static Step steps(SignInFixtureRoute route) noexcept;
};

}  // namespace quorvane
