#include "QuorvaneProviders/routes/ProviderAdapterManifest.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvanePlatform/LocalDates.hpp"

namespace quorvane {

namespace {

// What a provider's documentation says its replies tell of a spent limit.
struct RateLimitSignal {
    // A 403 reads as the limit when the remaining count is 0 or its message says so.
    bool forbiddenMayBeLimit = false;
    // The reset header's epoch seconds are the limit's end.
    bool sendsReset = false;
    // The retry-after header's seconds are the wait.
    bool sendsRetryAfter = false;
};

std::optional<RateLimitSignal> signalOf(Provider provider) {
    switch (provider.value()) {
        case Provider::github:
            return RateLimitSignal{true, true, true};
        case Provider::doppler:
        case Provider::digitalOcean:
            return RateLimitSignal{false, true, true};
        case Provider::azure:
            return RateLimitSignal{false, false, true};
        default:
            return std::nullopt;
    }
}

// A header's whole number, or nothing when it is not one.
std::optional<std::int64_t> wholeNumber(const std::optional<std::string>& value) {
    if (!value) {
        return std::nullopt;
    }
    std::string_view text = *value;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || number < 0) {
        return std::nullopt;
    }
    return number;
}

// GitHub's refusals of a spent limit say so in their message: "API rate limit exceeded for
// user ID 1." and "You have exceeded a secondary rate limit."; the head of the body is
// enough to tell.
bool saysRateLimit(const platform::Bytes& body) {
    constexpr std::size_t looked = 4096;
    std::string head(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(
                                                      std::min(body.size(), looked)));
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return head.find("rate limit") != std::string::npos;
}

// The reset as the owner reads it: the time on this computer's clock, rounded up to the
// minute so it never names a moment before the reset, with the date before it when the
// reset falls on another day than the reply.
std::string resetText(platform::Date at, platform::Date received) {
    using namespace std::chrono;
    const auto minute = ceil<minutes>(at.time_since_epoch());
    const platform::Date shown{duration_cast<platform::Date::duration>(minute)};
    const auto day = [](platform::Date date) {
        return platform::localMomentWithPattern(date, "yyyyMMdd", "en_GB");
    };
    if (day(shown) == day(received)) {
        return platform::localMomentWithPattern(shown, "HH:mm", "en_GB");
    }
    return platform::localMomentWithPattern(shown, "d MMM 'at' HH:mm", "en_GB");
}

}  // namespace

std::optional<platform::Date> ProviderStatus::rateLimitResetsAt(Provider provider,
                                                               const FixedHTTPResponse& reply) {
    const std::optional<RateLimitSignal> signal = signalOf(provider);
    if (!signal || reply.rateLimit.receivedAt == platform::Date{}) {
        return std::nullopt;
    }
    using std::chrono::seconds;
    // The provider's numbers are compared in seconds before they become a time: a reset or
    // a wait past a week is no limit the owner waits out, and one that large would not fit
    // a time of this computer's clock.
    constexpr std::int64_t longestWait = 7 * 24 * 60 * 60;
    const std::int64_t received =
        std::chrono::duration_cast<seconds>(reply.rateLimit.receivedAt.time_since_epoch()).count();
    // A reset not after the reply is a clock the owner cannot act on.
    if (signal->sendsReset) {
        if (const auto epoch = wholeNumber(reply.rateLimit.reset);
            epoch && *epoch > received && *epoch - received <= longestWait) {
            return platform::Date{std::chrono::duration_cast<platform::Date::duration>(
                seconds(*epoch))};
        }
    }
    if (signal->sendsRetryAfter) {
        if (const auto wait = wholeNumber(reply.rateLimit.retryAfter);
            wait && *wait > 0 && *wait <= longestWait) {
            return reply.rateLimit.receivedAt + seconds(*wait);
        }
    }
    return std::nullopt;
}

namespace {

constexpr std::string_view spentWords = "'s rate limit for this token is spent";

}  // namespace

bool ProviderStatus::tellsSpentLimit(std::string_view sentence) noexcept {
    return sentence.find(spentWords) != std::string_view::npos;
}

QuorvaneError ProviderStatus::replyError(Provider provider, const FixedHTTPResponse& reply) {
    const std::optional<RateLimitSignal> signal = signalOf(provider);
    if (!signal || (reply.status != 403 && reply.status != 429)) {
        return standardError(reply.status);
    }
    const bool spent = wholeNumber(reply.rateLimit.remaining) == std::optional<std::int64_t>(0);
    if (reply.status == 403 &&
        !(signal->forbiddenMayBeLimit && (spent || saysRateLimit(reply.body)))) {
        return standardError(reply.status);
    }
    const std::optional<platform::Date> reset = rateLimitResetsAt(provider, reply);
    if (reply.status == 429 && !reset && !spent) {
        // A bare 429 tells nothing more than the standard sentence does.
        return standardError(reply.status);
    }
    std::string sentence = provider.title() + std::string(spentWords);
    if (reset) {
        sentence += " until " + resetText(*reset, reply.rateLimit.receivedAt);
    }
    return QuorvaneError::rateLimited(sentence + ". Nothing was changed.");
}

QuorvaneError ProviderStatus::standardError(int status) {
    switch (status) {
        case 401:
            return QuorvaneError::authenticationFailed();
        case 403:
            return QuorvaneError::permissionMissing();
        case 404:
            return QuorvaneError::destinationNotFound();
        case 429:
            return QuorvaneError::rateLimited();
        default:
            break;
    }
    if (status >= 500 && status <= 599) {
        return QuorvaneError::upstreamUnavailable();
    }
    return QuorvaneError::providerResultInvalid();
}

QuorvaneError ProviderAdapterManifest::error(int status) const {
    if (auto found = statusOverrides.find(status); found != statusOverrides.end()) {
        return found->second;
    }
    return ProviderStatus::standardError(status);
}

QuorvaneError ProviderAdapterManifest::error(const FixedHTTPResponse& reply) const {
    if (auto found = statusOverrides.find(reply.status); found != statusOverrides.end()) {
        return found->second;
    }
    return ProviderStatus::replyError(provider, reply);
}

std::set<Operation> ProviderAdapterManifest::verifyAttests() const {
    std::set<Operation> attested;
    for (const auto& [operation, spec] : operations) {
        if (spec.route == verifyRoute) {
            attested.insert(operation);
        }
    }
    return attested;
}

std::set<Operation> ProviderAdapterManifest::verifyAttests(const FixedHTTPResponse& reply,
                                                           const VaultSecret& credential) const {
    std::set<Operation> attested;
    for (Operation operation : verifyAttests()) {
        const ProviderOperationSpec& spec = operations.at(operation);
        if (!spec.project) {
            continue;
        }
        try {
            (void)spec.project(reply.body, credential);
            attested.insert(operation);
        } catch (...) {
            // A projection that refuses the reply only means the operation is not attested.
        }
    }
    return attested;
}

}  // namespace quorvane
