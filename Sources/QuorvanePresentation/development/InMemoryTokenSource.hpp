#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvanePresentation/account/AccountAPITokens.hpp"

// The account's tokens as development builds and the self-checks show them: a source held
// in memory and one that refuses everything. Nothing here reaches a service.
namespace quorvane {

// The fixture token value's secret half: the first 43 characters of the placeholder
// token text written twice. The fixtures' values are their prefix, "_" and this half.
struct FixtureTokenValue {
    FixtureTokenValue() = delete;
    static const std::string& secretHalf();
};

// A development account held in memory, for the fixture routes and the self-checks. Its
// tokens are listed newest first; a new token is "Ab" and a six-digit counter, created at
// the fixture instant plus the counter in seconds, and its one-time value is the record
// prefix, "_" and FixtureTokenValue::secretHalf().
class InMemoryTokenSource final : public AccountTokenSource {
  public:
    static constexpr std::string_view placeholderValue =
        "qrn_fixture_development-placeholder-value-not-a-token";
    // The fixtures' fixed instant, 1,757,600,000 s after 1970.
    static Date fixtureDate();

    // empty: no tokens; standard: three rows, one revoked, none made before two-factor;
    // predating: two rows made before two-factor (one still active, so refused) beside an
    // unmarked one, two-factor enabled at the fixture date; lineage: one token minted by
    // another beside one that was not.
    enum class Seed { empty, standard, predating, lineage };

    explicit InMemoryTokenSource(Seed seed = Seed::empty,
                                 std::optional<Date> mfaEnabledAt = std::nullopt);
    explicit InMemoryTokenSource(AccountTokenListing listing) : listing_(std::move(listing)) {}
    APITokenResult<AccountTokenListing> list() override;
    APITokenResult<IssuedToken> create(const APITokenDraft& draft) override;
    // Revokes the token and the active tokens it created.
    APITokenResult<RevokedTokenOutcome> revoke(const std::string& id) override;
    // The value of the last token issued; absent before the first.
    std::shared_ptr<OneTimeSecret> lastIssuedValue();

  private:
    std::mutex mutex_;
    AccountTokenListing listing_;
    int issued_ = 0;
    std::shared_ptr<OneTimeSecret> lastIssued_;
};

// A source that answers every call with one failure.
class RefusingTokenSource final : public AccountTokenSource {
  public:
    explicit RefusingTokenSource(APITokenFailure failure) : failure_(std::move(failure)) {}
    APITokenResult<AccountTokenListing> list() override { return failure_; }
    APITokenResult<IssuedToken> create(const APITokenDraft&) override { return failure_; }
    APITokenResult<RevokedTokenOutcome> revoke(const std::string&) override { return failure_; }
    const APITokenFailure& failure() const noexcept { return failure_; }

  private:
    APITokenFailure failure_;
};

}  // namespace quorvane
