/*
 * Keeps one account's token listing in memory and answers list, create and revoke from it. A seed
 * builds the starting rows with ages counted back from a fixed instant, so the same seed gives the
 * same rows on any day. Creating appends to the stored listing and remembers the one-time value,
 * listing sorts a copy, and revoking marks rows in place without removing them. One mutex covers
 * the listing, the issue counter and the last value.
 */
#include "QuorvanePresentation/development/InMemoryTokenSource.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

const std::string& FixtureTokenValue::secretHalf() {
    // The placeholder is 53 characters long, so the cut falls inside its first copy; the second
    // copy keeps 43 characters available should the text shrink to as few as 22.
    static const std::string half =
        (std::string(InMemoryTokenSource::placeholderValue) +
         std::string(InMemoryTokenSource::placeholderValue))
            .substr(0, 43);
    return half;
}

Date InMemoryTokenSource::fixtureDate() {
    return Date(std::chrono::seconds(1'757'600'000));
}

namespace {

AccountAPIToken seededToken(std::string id, std::string name, std::int64_t ageDays,
                            APITokenStatus status) {
    AccountAPIToken token;
    token.id = std::move(id);
    token.name = std::move(name);
    token.prefix = "qzr_" + token.id;
    token.scopes = {APITokenScope::accountRead, APITokenScope::devicesRead};
    // An age of 90 days becomes 2,160 hours before the fixture instant.
    token.createdAt = InMemoryTokenSource::fixtureDate() - std::chrono::hours(24 * ageDays);
    token.createdBy = "web";
    token.status = status;
    if (status == APITokenStatus::revoked) {
        token.revokedAt = InMemoryTokenSource::fixtureDate();
    }
    return token;
}

AccountTokenListing seeded(InMemoryTokenSource::Seed seed) {
    using Seed = InMemoryTokenSource::Seed;
    AccountTokenListing listing;
    switch (seed) {
        case Seed::empty:
            break;
        case Seed::standard:
            listing.tokens = {seededToken("Std00001", "Release script", 3, APITokenStatus::active),
                              seededToken("Std00002", "Nightly export", 20, APITokenStatus::active),
                              seededToken("Std00003", "Old laptop", 90, APITokenStatus::revoked)};
            break;
        case Seed::predating: {
            // The predatesMfa marks are set by hand, not worked out from dates, so they have to
            // agree with mfaEnabledAt below: 30 days back lies between the unmarked row of 2 days
            // and the marked rows of 120 and 200.
            AccountAPIToken refused = seededToken("Pre00001", "Old deploy", 120, APITokenStatus::active);
            refused.predatesMfa = true;
            AccountAPIToken revoked =
                seededToken("Pre00002", "Retired script", 200, APITokenStatus::revoked);
            revoked.predatesMfa = true;
            listing.tokens = {seededToken("Pre00003", "Release script", 2, APITokenStatus::active),
                              refused, revoked};
            listing.mfaEnabledAt = InMemoryTokenSource::fixtureDate() - std::chrono::hours(24 * 30);
            break;
        }
        case Seed::lineage: {
            AccountAPIToken parent = seededToken("Lin00001", "CI deploy", 10, APITokenStatus::active);
            parent.scopes = {APITokenScope::accountRead, APITokenScope::tokensManage};
            AccountAPIToken minted = seededToken("Lin00002", "Nightly build", 4, APITokenStatus::active);
            minted.createdBy = "desktop";
            // revoke() matches on this id: revoking Lin00001 also revokes Lin00002 and leaves
            // Lin00003 active.
            minted.parentTokenId = parent.id;
            listing.tokens = {minted, parent,
                              seededToken("Lin00003", "Release script", 30, APITokenStatus::active)};
            break;
        }
    }
    return listing;
}

}  // namespace

InMemoryTokenSource::InMemoryTokenSource(Seed seed, std::optional<Date> mfaEnabledAt)
    : listing_(seeded(seed)) {
    // An absent date keeps the one the seed set; it does not clear it.
    if (mfaEnabledAt) {
        listing_.mfaEnabledAt = mfaEnabledAt;
    }
}

APITokenResult<AccountTokenListing> InMemoryTokenSource::list() {
    std::lock_guard guard(mutex_);
    AccountTokenListing listing = listing_;
    // Rows with equal createdAt keep their stored order, which the sort of a copy leaves
    // untouched.
    std::stable_sort(listing.tokens.begin(), listing.tokens.end(),
                     [](const AccountAPIToken& a, const AccountAPIToken& b) {
                         return a.createdAt > b.createdAt;
                     });
    return listing;
}

APITokenResult<IssuedToken> InMemoryTokenSource::create(const APITokenDraft& draft) {
    // Checked before the counter moves, so a refused draft uses up no id.
    if (auto sentence = draft.validate()) {
        return APITokenFailure::invalid(std::move(*sentence));
    }
    std::lock_guard guard(mutex_);
    ++issued_;
    std::string counter = std::to_string(issued_);
    // Issue 7 gives "000007" and the id "Ab000007"; a number of more than six digits goes in
    // whole.
    if (counter.size() < 6) {
        counter.insert(0, 6 - counter.size(), '0');
    }
    AccountAPIToken token;
    token.id = "Ab" + counter;
    token.name = platform::text::trimmed(draft.name);
    token.prefix = "qzr_" + token.id;
    token.scopes = draft.orderedScopes();
    token.createdAt = fixtureDate() + std::chrono::seconds(issued_);
    if (auto days = draft.expiry.days()) {
        // Expiry counts from the fixture instant rather than from createdAt, so two drafts with
        // the same number of days expire at the same moment.
        token.expiresAt = fixtureDate() + std::chrono::hours(24 * *days);
    }
    token.createdBy = "desktop";
    token.status = APITokenStatus::active;
    listing_.tokens.push_back(token);
    // The caller and lastIssuedValue() share this one object; the next create() replaces the
    // pointer here and leaves earlier holders with theirs.
    lastIssued_ =
        std::make_shared<InMemoryOneTimeSecret>(token.prefix + "_" + FixtureTokenValue::secretHalf());
    return IssuedToken{token, lastIssued_};
}

std::shared_ptr<OneTimeSecret> InMemoryTokenSource::lastIssuedValue() {
    std::lock_guard guard(mutex_);
    return lastIssued_;
}

APITokenResult<RevokedTokenOutcome> InMemoryTokenSource::revoke(const std::string& id) {
    std::lock_guard guard(mutex_);
    const auto found = std::find_if(listing_.tokens.begin(), listing_.tokens.end(),
                                    [&](const AccountAPIToken& token) { return token.id == id; });
    // Revoking the same id twice gets the same not-found failure as an unknown id, and the first
    // revokedAt stays.
    if (found == listing_.tokens.end() || found->status == APITokenStatus::revoked) {
        return APITokenFailure::failed(
            APITokenError(APITokenError::Case::tokenNotFound).errorDescription());
    }
    // Wall clock, unlike the seeded dates; read once so that the token and those revoked with it
    // carry the same time.
    const Date now = std::chrono::system_clock::now();
    found->status = APITokenStatus::revoked;
    found->revokedAt = now;
    RevokedTokenOutcome outcome{id, {}};
    for (AccountAPIToken& token : listing_.tokens) {
        if (token.parentTokenId == id && token.status == APITokenStatus::active) {
            token.status = APITokenStatus::revoked;
            token.revokedAt = now;
            outcome.alsoRevoked.push_back({token.id, token.name});
        }
    }
    return outcome;
}

}  // namespace quorvane
