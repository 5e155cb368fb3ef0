#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvanePresentation/account/AccountAPITokens.hpp"
#include "QuorvanePresentation/account/AccountLiveReads.hpp"

namespace quorvane {

// The development account fixtures: canned accounts a development build shows in place of
// the live account service, so every account card can be opened and photographed without
// one. Named by kebab-case raw values; a production build never takes one.
enum class AccountFixtureRoute {
    tokens,
    tokensEmpty,
    tokensCap,
    tokensRouteRefused,
    tokensSessionEnded,
    signedOut,
    mfaEnabled,
    mfaDisabled,
    mfaNotReady,
    mfaPreLink,
    tokensPredateMfa,
    tokensRefusedPredatesMfa,
    deletionPending,
    deletionSuspended,
    tokensLineage,
    tokensMintRefusedPreLink,
    mfaCodesWithheld,
};

namespace AccountFixtures {

std::span<const AccountFixtureRoute> allRoutes();
std::string_view rawValue(AccountFixtureRoute route);
// The route of exactly that raw value.
std::optional<AccountFixtureRoute> route(std::string_view rawValue);

// The link a fixture model shows: absent for signed-out, otherwise the fixture Mac
// ("Studio Mac", fingerprint "a1b2c3d4e5f60718") on a reserved example domain.
std::optional<LinkedAccountSummary> link(AccountFixtureRoute route);

// The route's reads, answered from memory at once: the signed-out route fails every read as
// not linked, the session-ended route as a refused session, the suspended account its reads
// as a pending deletion; the others answer the fixture account with the route's two-factor
// and deletion facts.
std::shared_ptr<AccountReadsSource> reads(AccountFixtureRoute route);

// The route's token source: the refusing routes answer every token call with their
// refusal (signed out, ended session, refused route, a credential made before two-factor,
// a suspended account); the others are an account held in memory, empty, predating
// two-factor, with a minted token, or the standard three rows (two-factor enabled at the
// fixture instant for the pre-link mint refusal).
std::shared_ptr<AccountTokenSource> tokenSource(AccountFixtureRoute route);

}  // namespace AccountFixtures

}  // namespace quorvane
