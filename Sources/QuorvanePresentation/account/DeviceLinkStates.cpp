/*
 * Gives each device link a random state, recognises that state when the link returns, and proves
 * possession of it without showing it. Minting writes the state into the return target and the
 * sign-in page, then records it as live under a mutex with its request and expiry. Taking removes
 * the matching live entry and keeps a digest of an accepted one, so a repeat can be told from a
 * stranger. Answers are keyed digests over the live states, which another process checks against
 * the one it computed itself.
 */
#include "QuorvanePresentation/account/DeviceLinkStates.hpp"

#include <algorithm>
#include <utility>

#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/URLComponents.hpp"

namespace quorvane {

namespace device_link_states {

namespace crypto = platform::crypto;

// What an answer is computed over besides the challenge and the process: a label of its
// own, so the state keys nothing else.
constexpr std::string_view answerLabel = "quorvane desktop-links answer v1";
// Enough to tell a repeated return from a foreign one for the sign-ins of one window.
constexpr std::size_t rememberedUses = 16;
constexpr std::string_view nextItem = "next";

// The list of used states holds these digests rather than the states, so recognising a repeat
// needs no copy of the secret text.
platform::Bytes digestOf(std::string_view state) {
    const auto digest = crypto::sha256(state);
    return platform::Bytes(digest.begin(), digest.end());
}

std::optional<std::string> randomText(std::size_t byteCount) {
    platform::SecureBytes bytes(byteCount);
    if (!crypto::tryRandomBytes(bytes.mutableView())) {
        return std::nullopt;
    }
    return crypto::base64URLEncode(bytes.view());
}

// The sign-in page of `challenge` with its "next" item, which must be the challenge's
// plain return target and appear once, replaced by `target`; none otherwise.
std::optional<std::string> pageWithTarget(const AccountLinkChallenge& challenge,
                                          const std::string& target) {
    auto page = platform::URLComponents::parse(challenge.signInURL);
    if (!page) {
        return std::nullopt;
    }
    auto items = page->queryItems();
    if (!items) {
        return std::nullopt;
    }
    // Every item of that name is rewritten here, duplicates included. The check below then counts
    // them: a page with no such item or with two is refused, because exactly one is required.
    for (auto& item : *items) {
        if (item.name == nextItem) {
            item.value = target;
        }
    }
    page->setQueryItems(*items);
    std::string text = page->string();
    if (!DeviceLinkStates::isStatedPage(text, challenge)) {
        return std::nullopt;
    }
    return text;
}

}  // namespace device_link_states

DeviceLinkStates::DeviceLinkStates(std::shared_ptr<const platform::Clock> clock)
    : clock_(std::move(clock)) {}

platform::MonotonicTime DeviceLinkStates::now() const {
    return clock_ ? clock_->monotonicNow() : platform::SystemClock::shared().monotonicNow();
}

// The expiry instant itself already counts as expired: an entry lives only while the time is
// strictly before its limit. The caller must hold the mutex.
void DeviceLinkStates::dropExpired(platform::MonotonicTime at) {
    std::erase_if(live_, [at](const Live& live) { return !(at < live.until); });
}

std::optional<AccountLinkChallenge> DeviceLinkStates::mint(const AccountLinkChallenge& challenge) {
    using namespace device_link_states;
    auto drawn = randomText(stateBytes);
    if (!drawn) {
        return std::nullopt;
    }
    SecretText state(*drawn);
    // Overwrites the plain copy, which has to wait until the secret has been built from it; done
    // earlier, the state would be all zeros.
    std::fill(drawn->begin(), drawn->end(), '\0');
    const auto target = DeviceLinkReturn::url(challenge.requestID, state.view());
    if (!target) {
        return std::nullopt;
    }
    auto page = pageWithTarget(challenge, *target);
    if (!page) {
        return std::nullopt;
    }
    AccountLinkChallenge shown = challenge;
    shown.returnTarget = *target;
    shown.signInURL = std::move(*page);

    // The lock is taken only once the page is ready, so a failed mint leaves the live list as it
    // was. Expired entries go before the limit is applied. With four states still live, a fifth
    // mint pushes out the one at the front, the oldest.
    std::lock_guard guard(mutex_);
    const auto at = now();
    dropExpired(at);
    live_.push_back(Live{std::move(state), challenge.requestID, at + lifetime});
    while (live_.size() > maximumLive) {
        live_.pop_front();
    }
    return shown;
}

bool DeviceLinkStates::isStatedPage(std::string_view page, const AccountLinkChallenge& plain) {
    const auto stated = platform::URLComponents::parse(page);
    const auto original = platform::URLComponents::parse(plain.signInURL);
    if (!stated || !original || stated->scheme != original->scheme ||
        stated->host != original->host || stated->port != original->port ||
        stated->user != original->user || stated->password != original->password ||
        stated->path() != original->path() || stated->fragment != original->fragment) {
        return false;
    }
    // Items are compared by position, so reordering counts as a change. Equal sizes are required
    // first, which keeps the index valid in both lists.
    const auto items = stated->queryItems();
    const auto originalItems = original->queryItems();
    if (!items || !originalItems || items->size() != originalItems->size()) {
        return false;
    }
    int targets = 0;
    for (std::size_t index = 0; index < items->size(); ++index) {
        const auto& item = (*items)[index];
        const auto& was = (*originalItems)[index];
        if (item.name != device_link_states::nextItem) {
            if (item != was) {
                return false;
            }
            continue;
        }
        if (was.name != item.name || was.value != std::optional<std::string>(plain.returnTarget) ||
            !item.value) {
            return false;
        }
        // Besides parsing, the address is rebuilt from the request and the state and must equal
        // the item exactly, so another spelling of the same return is refused.
        const auto value = DeviceLinkReturn::accepted(*item.value);
        if (!value || !value->state || value->proof || value->authorizationID != plain.requestID ||
            DeviceLinkReturn::url(plain.requestID, *value->state) != item.value) {
            return false;
        }
        ++targets;
    }
    return targets == 1;
}

DeviceLinkStates::Verdict DeviceLinkStates::take(const DeviceLinkReturn::Accepted& value) {
    using namespace device_link_states;
    if (!value.state) {
        return Verdict::missing;
    }
    std::lock_guard guard(mutex_);
    const auto at = now();
    const auto found = std::find_if(live_.begin(), live_.end(), [&](const Live& live) {
        return live.state.matches(*value.state);
    });
    if (found != live_.end()) {
        // Judged before the erase, which invalidates the iterator. Expired entries are not dropped
        // beforehand, so a late return still finds its entry, removes it and gets the unknown
        // verdict.
        const bool fits = found->requestID == value.authorizationID && at < found->until;
        live_.erase(found);
        if (!fits) {
            return Verdict::unknown;
        }
        // Only an accepted state is remembered. One that came back for the wrong request is erased
        // without a digest, so presenting it again, even for the right request, gives unknown and
        // not used.
        used_.push_back(digestOf(*value.state));
        // After a seventeenth accepted state the oldest digest is gone, and a repeat of that state
        // reads as unknown.
        while (used_.size() > rememberedUses) {
            used_.pop_front();
        }
        return Verdict::accepted;
    }
    const auto digest = digestOf(*value.state);
    const bool seen = std::any_of(used_.begin(), used_.end(), [&](const platform::Bytes& used) {
        return platform::crypto::constantTimeEqual(used, digest);
    });
    return seen ? Verdict::used : Verdict::unknown;
}

// The digests of used states stay, so a state already taken is still reported as used afterwards.
void DeviceLinkStates::retireAll() {
    std::lock_guard guard(mutex_);
    live_.clear();
}

// Expired entries may still sit in the list, since only minting clears them out; they are skipped
// in the count and left in place.
std::size_t DeviceLinkStates::liveCount() const {
    std::lock_guard guard(mutex_);
    const auto at = now();
    return static_cast<std::size_t>(std::count_if(
        live_.begin(), live_.end(), [at](const Live& live) { return at < live.until; }));
}

std::string DeviceLinkStates::answer(std::string_view state, std::string_view challenge,
                                     std::int64_t listener) {
    // The three parts are separated by line breaks, and the process number comes last in decimal:
    // for 512 the message ends in a line break and "512". The state is the key and never part of
    // the message.
    std::string message(device_link_states::answerLabel);
    message.push_back('\n');
    message.append(challenge);
    message.push_back('\n');
    message.append(std::to_string(listener));
    const auto digest = platform::crypto::hmacSHA256(platform::asBytes(state),
                                                     platform::asBytes(message));
    return platform::crypto::base64URLEncode(digest);
}

std::string DeviceLinkStates::answers(std::string_view challenge, std::int64_t listener) const {
    if (!isChallenge(challenge)) {
        return {};
    }
    // Answers follow minting order. Four of them take 4 * 43 characters plus 3 spaces, 175 in all,
    // which fits the bound of 176 that `holds` applies.
    std::lock_guard guard(mutex_);
    const auto at = now();
    std::string line;
    for (const Live& live : live_) {
        if (!(at < live.until)) {
            continue;
        }
        if (!line.empty()) {
            line.push_back(' ');
        }
        line += live.state.withText(
            [&](std::string_view state) { return answer(state, challenge, listener); });
    }
    return line;
}

bool DeviceLinkStates::holds(std::string_view line, std::string_view expected) {
    if (line.size() > maximumAnswersLength || expected.size() != answerLength) {
        return false;
    }
    // The comparison stands left of the "or" below, so it still runs after a match; with the
    // operands swapped, later pieces would be skipped.
    bool found = false;
    while (!line.empty()) {
        const std::size_t end = line.find(' ');
        const std::string_view piece = line.substr(0, end);
        // Every piece is compared, so the time does not tell which one fitted.
        found = platform::crypto::constantTimeEqual(platform::asBytes(piece),
                                                    platform::asBytes(expected)) ||
                found;
        // The last piece has no space after it. Without this exit, adding one to `npos` would wrap
        // to zero, nothing would be removed and the loop would never end.
        if (end == std::string_view::npos) {
            break;
        }
        line.remove_prefix(end + 1);
    }
    return found;
}

// Nothing is stored here: the caller has to keep the challenge to compute the answer it expects.
std::optional<std::string> DeviceLinkStates::freshChallenge() {
    return device_link_states::randomText(challengeBytes);
}

bool DeviceLinkStates::isChallenge(std::string_view text) {
    // What freshChallenge draws: 32 bytes in strict base64url.
    return text.size() == challengeLength && platform::crypto::base64URLDecode(text).has_value();
}

}  // namespace quorvane
