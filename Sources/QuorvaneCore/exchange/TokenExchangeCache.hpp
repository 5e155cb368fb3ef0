#pragma once

#include <array>
#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"

// The access tokens obtained by token exchanges, each kept only for the approved action
// that caused its exchange: the provider calls of one action share one exchange, and no
// token outlives its action by more than a short, fixed time. In memory only; a new
// process starts empty.
namespace quorvane {

// Which connection's credential was exchanged, for which approved action.
struct ExchangedTokenKey {
    UUID connectionID;
    UUID approvedActionID;

    friend bool operator==(const ExchangedTokenKey&, const ExchangedTokenKey&) = default;
    friend auto operator<=>(const ExchangedTokenKey&, const ExchangedTokenKey&) = default;
};

// Why tokens are dropped. It changes nothing of what is dropped and is recorded nowhere.
enum class ExchangedTokenDropReason {
    screenLock,
    sleep,
    signOut,
    revoke,
    reconnect,
    brokerRestart,
    ownerAuthenticationInvalidated,
};

inline constexpr std::array<ExchangedTokenDropReason, 7> allExchangedTokenDropReasons = {
    ExchangedTokenDropReason::screenLock,
    ExchangedTokenDropReason::sleep,
    ExchangedTokenDropReason::signOut,
    ExchangedTokenDropReason::revoke,
    ExchangedTokenDropReason::reconnect,
    ExchangedTokenDropReason::brokerRestart,
    ExchangedTokenDropReason::ownerAuthenticationInvalidated,
};

// The case name.
const std::string& rawValue(ExchangedTokenDropReason reason) noexcept;
std::optional<ExchangedTokenDropReason> exchangedTokenDropReasonFromRawValue(
    std::string_view text) noexcept;

// At most 32 tokens, each with a hard expiry fixed when it is stored and an idle expiry
// renewed each time it is served; an entry is live while the time is before both. Safe
// to call from any thread: one mutex serialises the operations, each of which is short
// and never waits on anything else while holding it. Expired entries leave only when an
// operation touches them; there is no timer.
class TokenExchangeCache final {
  public:
    // No entry lives longer than this after it was stored.
    static constexpr std::chrono::seconds absoluteCeiling{120};
    // An entry dies this long after it was stored or last served.
    static constexpr std::chrono::seconds graceAfterLastRequest{30};
    // The cache never holds more entries after a store.
    static constexpr std::size_t maximumEntries = 32;

    TokenExchangeCache() = default;
    TokenExchangeCache(const TokenExchangeCache&) = delete;
    TokenExchangeCache& operator=(const TokenExchangeCache&) = delete;

    // Removes every entry that is not live at `now`; answers how many.
    std::size_t sweep(Date now);
    // The token of a live entry, whose idle expiry moves to `now` + 30 s; absent when
    // there is none (an expired entry met here is removed). The token is shared, not
    // copied, and stays readable to the caller after the entry goes.
    std::optional<VaultSecret> token(const ExchangedTokenKey& key, Date now);
    // Keeps a freshly exchanged token until the earliest of `now` + the provider's
    // lifetime, `now` + 120 s and the standing grant's expiry (absent when a prompt
    // approved the action), replacing any entry of the key. Expired entries are swept
    // first; then, while 32 or more remain, the one with the earliest hard expiry goes.
    void store(VaultSecret token, const ExchangedTokenKey& key, std::int64_t providerExpiresIn,
               std::optional<Date> grantExpiry, Date now);
    // Removes every entry, live or not; answers how many there were.
    std::size_t dropAll(ExchangedTokenDropReason reason);
    // Removes every entry of the connection; answers how many.
    std::size_t drop(const UUID& connectionID, ExchangedTokenDropReason reason);
    // Removes every entry of the approved action; answers how many.
    std::size_t dropAction(const UUID& approvedActionID);
    // How many entries are live at `now`; removes nothing.
    std::size_t liveCount(Date now) const;

  private:
    struct Entry {
        VaultSecret token;
        Date hardExpiry;
        Date graceExpiry;

        bool isLive(Date now) const noexcept { return now < hardExpiry && now < graceExpiry; }
    };

    using Entries = std::map<ExchangedTokenKey, Entry>;

    // Moves the entries that match out of the map into `removed`, whose tokens are then
    // released (and wiped, when no one else holds them) after the mutex is let go.
    template <class Matches>
    static std::size_t extract(Entries& entries, Entries& removed, Matches matches);

    mutable std::mutex mutex_;
    // Ordered by key, so eviction among equal hard expiries is the same on every run.
    Entries entries_;
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::ExchangedTokenKey> {
    std::size_t operator()(const quorvane::ExchangedTokenKey& key) const noexcept;
};
