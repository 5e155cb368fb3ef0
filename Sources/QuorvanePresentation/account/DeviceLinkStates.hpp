#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/account/DeviceLinkReturn.hpp"
#include "QuorvaneCore/secrets/SecretText.hpp"
#include "QuorvanePlatform/Clock.hpp"

namespace quorvane {

// The states this window put in the return addresses of the device links it started.
// Any program of the owner's can open a quorvane://link address, and the link's request
// identifier travels through the browser; only the window that started the link knows
// the random state it added. So a return is taken only when it carries a state minted
// here, for its own request, not yet used and not yet expired, and each state is taken
// once.
//
// A second launch that holds a return hands it only to a listener that proves it holds
// the return's state: it sends a random challenge, and the window answers with a keyed
// digest of that challenge under each state it holds (`answers`), bound to the window's
// own process, so that an answer relayed from the real window through another listener
// does not fit.
//
// The states are kept in zeroing memory and compared in constant time. Safe to use from
// any thread.
class DeviceLinkStates {
  public:
    // 32 random bytes, 43 base64url characters.
    static constexpr std::size_t stateBytes = 32;
    // A window holds the states of its last few sign-ins at most; the oldest goes first.
    static constexpr std::size_t maximumLive = 4;
    static constexpr std::chrono::minutes lifetime{30};
    // A hand-over challenge: 32 random bytes, 43 base64url characters.
    static constexpr std::size_t challengeBytes = 32;
    static constexpr std::size_t challengeLength = 43;
    // One answer is 43 characters; the answers are joined by single spaces.
    static constexpr std::size_t answerLength = 43;
    static constexpr std::size_t maximumAnswersLength = maximumLive * (answerLength + 1);

    enum class Verdict {
        accepted,  // minted here for this request, live and unused: now used up
        missing,   // the return carries no state
        unknown,   // not minted here, expired, retired, or minted for another request
        used,      // minted here and already taken once
    };

    // Absent clock: the system's.
    explicit DeviceLinkStates(std::shared_ptr<const platform::Clock> clock = nullptr);
    DeviceLinkStates(const DeviceLinkStates&) = delete;
    DeviceLinkStates& operator=(const DeviceLinkStates&) = delete;

    // Mints a state for the link of `challenge` and gives the challenge as the window
    // shows and opens it: its return target carries the state, and so does the return
    // target inside its sign-in page (the page's "next" item, the only thing changed).
    // None when the random source fails or the page does not carry the return target.
    std::optional<AccountLinkChallenge> mint(const AccountLinkChallenge& challenge);

    // Whether `page` is the sign-in page of `plain` with the return target in its "next"
    // item carrying a state, as `mint` makes it: every other part and item unchanged.
    static bool isStatedPage(std::string_view page, const AccountLinkChallenge& plain);

    // Takes the state of a well-formed return. A state that matches is used up whatever
    // the verdict, so it is never tried twice.
    Verdict take(const DeviceLinkReturn::Accepted& value);

    // Forgets every live state: the sign-in they belong to was cancelled or is over.
    void retireAll();
    std::size_t liveCount() const;

    // The answer to `challenge` of a listener that holds `state` and runs as process
    // `listener`: HMAC-SHA-256 keyed with the state over a fixed label, the challenge and
    // the process, in base64url. The window answers with its own process; a launch
    // checks against the process the kernel names for the socket it reached.
    static std::string answer(std::string_view state, std::string_view challenge,
                              std::int64_t listener);
    // The window's answers to `challenge`: one per live state, joined by spaces; empty
    // when the challenge is not 43 base64url characters or no state is live.
    std::string answers(std::string_view challenge, std::int64_t listener) const;
    // Whether `line` (a listener's answers) holds the answer `expected`, compared in
    // constant time; a line over the bound holds none.
    static bool holds(std::string_view line, std::string_view expected);
    // A fresh challenge; none when the random source fails.
    static std::optional<std::string> freshChallenge();
    static bool isChallenge(std::string_view text);

  private:
    struct Live {
        SecretText state;
        std::string requestID;
        platform::MonotonicTime until;
    };

    platform::MonotonicTime now() const;
    void dropExpired(platform::MonotonicTime at);

    std::shared_ptr<const platform::Clock> clock_;
    mutable std::mutex mutex_;
    std::deque<Live> live_;
    // Digests of the states taken, so a second use is named as such.
    std::deque<platform::Bytes> used_;
};

}  // namespace quorvane
