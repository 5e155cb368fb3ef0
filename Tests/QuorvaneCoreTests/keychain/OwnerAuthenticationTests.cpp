/*
 * Checks the record that proves an owner authenticated: which accounts and times it covers, what
 * its copies share, and how an authenticator produces it from a keyring and a prompt. The first
 * tests build records directly, with times passed in, so no owner is asked. The fixture's tests
 * put a keyring over a scripted prompt and a manual clock; there a passphrase has to be set and an
 * answer queued before a call can succeed. Accounts and time belong to the record, while the
 * authentication context sits behind a carrier that copies share.
 */
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace owner_authentication_tests {

using namespace std::chrono_literals;
using platform::asBytes;
using platform::Date;
using quorvane::testing::TemporaryDirectory;

const std::string passphrase = "correct horse battery staple";
const std::string cannotAuthenticate =
    "This computer cannot authenticate the owner, so auto-allow grants are unavailable.";

using quorvane::testing::errorOf;

// Each call makes a new context that no owner has evaluated. Shared pointers compare by address,
// so equality in these tests means the same object, not a similar one.
std::shared_ptr<const OwnerAuthenticationContext> newCarrier() {
    return std::make_shared<const OwnerAuthenticationContext>(
        std::make_shared<platform::AuthenticationContext>());
}

TEST(OwnerAuthenticationTest, ValidOnlyWithCarrierForListedAccountsWithinSixtySeconds) {
    const Date at = Date{} + 1000h;
    auto carrier = newCarrier();
    struct Row {
        bool withCarrier;
        const char* account;
        std::chrono::nanoseconds age;
        bool valid;
    };
    // The window is closed at both ends: ages 0 s and 60 s pass, while one nanosecond outside
    // either end fails. That rules out rounding in the check, since 60 s + 1 ns cut to whole
    // seconds would be 60 and pass, and -1 ns would become 0. A missing carrier refuses even a
    // listed account at age zero.
    const std::vector<Row> rows = {
        {true, "a", 0s, true},       {true, "a", 30s, true},        {true, "a", 60s, true},
        {true, "a", 60001ms, false}, {true, "a", 60s + 1ns, false}, {true, "a", -1ms, false},
        {true, "a", -1ns, false},    {true, "b", 10s, true},        {true, "c", 10s, false},
        {true, "", 10s, false},      {false, "a", 0s, false},       {false, "a", 30s, false},
    };
    for (const auto& row : rows) {
        OwnerAuthentication authentication(platform::UUID::random(), at, {"a", "b"},
                                           row.withCarrier ? carrier : nullptr);
        Date now = at + row.age;
        EXPECT_EQ(authentication.isValid(row.account, now), row.valid)
            << row.account << " after " << row.age.count() << " ns";
        // The context is handed out under the same rule as isValid: a valid row returns the very
        // object the carrier holds, any other row null.
        auto context = authentication.keychainContext(row.account, now);
        EXPECT_EQ(context, row.valid ? carrier->context() : nullptr);
    }
    EXPECT_EQ(OwnerAuthentication::lifetime, 60s);
    EXPECT_EQ(OwnerAuthentication::keychainReuseDuration, 60s);
}

TEST(OwnerAuthenticationTest, UnboundCoversNothingEvenWithACarrier) {
    const Date at = Date{} + 1000h;
    auto carrier = newCarrier();
    auto first = OwnerAuthentication::unbound(at, carrier);
    auto second = OwnerAuthentication::unbound(at);
    EXPECT_NE(first.id(), second.id());
    EXPECT_EQ(first.authenticatedAt(), at);
    EXPECT_TRUE(first.accounts().empty());
    EXPECT_EQ(first.carrier(), carrier);
    EXPECT_FALSE(second.carrier());
    // Age zero and a present carrier are the most favourable case, so the empty account list alone
    // explains the refusal. The empty string is not a wildcard either.
    for (const auto* account : {"", "a", "account-1"}) {
        EXPECT_FALSE(first.isValid(account, at));
        EXPECT_FALSE(first.keychainContext(account, at));
    }
}

TEST(OwnerAuthenticationTest, InvalidateEndsTheSharedContextButChangesNoField) {
    const Date at = Date{} + 1000h;
    auto carrier = newCarrier();
    OwnerAuthentication original(platform::UUID::random(), at, {"a"}, carrier);
    OwnerAuthentication copy = original;
    EXPECT_EQ(copy.carrier(), original.carrier()) << "copies share one carrier";

    // Ending the copy's context reaches the original, because both point at one carrier. isValid
    // does not consult the context, so a true answer from it does not show that the context is
    // still live.
    copy.invalidate();
    EXPECT_TRUE(carrier->context()->isInvalidated());
    EXPECT_TRUE(original.isValid("a", at + 1s)) << "the record answers by account and time alone";
    EXPECT_EQ(original.authenticatedAt(), at);

    // A record without a carrier has no context to end, and invalidating it must still be
    // harmless.
    OwnerAuthentication bare(platform::UUID::random(), at, {"a"}, nullptr);
    EXPECT_NO_THROW(bare.invalidate());
}

class LocalOwnerAuthenticationTest : public ::testing::Test {
  protected:
    // The keyring and the authenticator read the same manual clock, so tests can compare recorded
    // times exactly, without a tolerance.
    LocalOwnerAuthenticationTest()
        : clock(std::make_shared<platform::ManualClock>(Date{} + 500000h)),
          prompt(std::make_shared<platform::ScriptedOwnerPrompt>()),
          keyring(std::make_shared<platform::OwnerKeyring>(
              temp.path(), prompt, platform::PasswordHashLimits::minimum(), clock)),
          authenticator(keyring, clock) {}

    // ASSERT_EQ returns only from this helper, so a failure here is recorded but the calling test
    // still runs on.
    void setPassphrase() {
        ASSERT_EQ(keyring->setPassphrase(asBytes(passphrase)), platform::KeychainStatus::success);
    }

    // Members are built in this order and destroyed in reverse. The keyring needs the directory,
    // prompt and clock, and the authenticator needs the keyring and clock, so moving one above
    // something it uses would read an unbuilt member.
    TemporaryDirectory temp;
    std::shared_ptr<platform::ManualClock> clock;
    std::shared_ptr<platform::ScriptedOwnerPrompt> prompt;
    std::shared_ptr<platform::OwnerKeyring> keyring;
    LocalOwnerAuthentication authenticator;
};

TEST_F(LocalOwnerAuthenticationTest, SuccessCarriesTheEvaluatedContextForTheAskedAccounts) {
    setPassphrase();
    // The second round asks for no accounts: authentication still succeeds and carries an
    // evaluated context, but the record then covers nothing.
    for (const std::set<std::string>& unlocking :
         {std::set<std::string>{"account-1", "account-2"}, std::set<std::string>{}}) {
        prompt->enqueuePassphrase(passphrase);
        auto authentication = authenticator.authenticateOwner("Approve the deploy.", unlocking);
        EXPECT_EQ(authentication.accounts(), unlocking);
        EXPECT_EQ(authentication.authenticatedAt(), clock->now());
        ASSERT_TRUE(authentication.carrier());
        const auto& context = authentication.carrier()->context();
        EXPECT_EQ(context->accounts(), unlocking);
        EXPECT_EQ(context->evaluatedAt(), std::optional<Date>(clock->now()));
        EXPECT_EQ(context->reuseDuration(), 60s) << "the two-argument call uses 60 seconds";
        EXPECT_FALSE(context->isInvalidated());
        for (const auto& account : unlocking) {
            EXPECT_TRUE(authentication.isValid(account, clock->now()));
        }
    }
    EXPECT_EQ(prompt->reasonsShown(),
              (std::deque<std::string>{"Approve the deploy.", "Approve the deploy."}));
}

TEST_F(LocalOwnerAuthenticationTest, ReuseDurationIsClampedToThePlatformMaximum) {
    setPassphrase();
    struct Row {
        double requested;
        double expected;
    };
    // Requests are held between 0 and 300 seconds, with fractions kept, so 12.5 stays 12.5 and
    // 300.5 becomes 300. NaN compares false with both bounds and would slip through a plain
    // comparison clamp, so it needs its own path to 0; infinity simply meets the upper bound.
    const std::vector<Row> rows = {
        {0, 0},
        {12.5, 12.5},
        {60, 60},
        {300, 300},
        {300.5, 300},
        {100000, 300},
        {-5, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 300},
    };
    for (const auto& row : rows) {
        prompt->enqueuePassphrase(passphrase);
        auto authentication = authenticator.authenticateOwner(
            "reason", {"a"}, std::chrono::duration<double>(row.requested));
        EXPECT_EQ(authentication.carrier()->context()->reuseDuration().count(), row.expected)
            << row.requested;
    }
    // The clock stands still through the loop, so earlier contexts with up to 300 seconds of reuse
    // are still fresh, yet no call borrows from them.
    EXPECT_EQ(prompt->promptCount(), rows.size()) << "every call asks the owner";
}

// A prompt that takes its time, as an owner typing does.
class SlowPrompt final : public platform::OwnerPrompt {
  public:
    SlowPrompt(std::shared_ptr<platform::ManualClock> clock, std::chrono::nanoseconds delay)
        : clock_(std::move(clock)), delay_(delay) {}
    bool isAvailable() const override { return true; }
    // Moves the clock before answering, so the time differs between the start of the call and its
    // success.
    Answer askPassphrase(const std::string&) override {
        clock_->advance(delay_);
        Answer answer;
        answer.outcome = Outcome::entered;
        answer.passphrase = platform::SecureBytes(asBytes(passphrase));
        return answer;
    }

  private:
    std::shared_ptr<platform::ManualClock> clock_;
    std::chrono::nanoseconds delay_;
};

TEST_F(LocalOwnerAuthenticationTest, AuthenticatedAtIsTheTimeOfSuccessNotOfTheCall) {
    setPassphrase();
    // The authenticator was built earlier but holds this same keyring, so the replacement prompt
    // takes effect for it.
    keyring->setPrompt(std::make_shared<SlowPrompt>(clock, 7s));
    const Date called = clock->now();
    auto authentication = authenticator.authenticateOwner("reason", {"a"});
    EXPECT_EQ(authentication.authenticatedAt(), called + 7s);
}

TEST_F(LocalOwnerAuthenticationTest, WithoutAWayToAuthenticateThePolicyIsDeniedWithoutPrompt) {
    // No passphrase set yet.
    EXPECT_EQ(errorOf([&] { authenticator.authenticateOwner("reason", {"a"}); }),
              QuorvaneError::policyDenied(cannotAuthenticate));
    // A passphrase but no way to reach the owner.
    setPassphrase();
    prompt->setAvailable(false);
    // The overload with a reuse duration is refused in the same way; asking for no reuse does not
    // change the outcome.
    EXPECT_EQ(errorOf([&] { authenticator.authenticateOwner("reason", {"a"}, 0s); }),
              QuorvaneError::policyDenied(cannotAuthenticate));
    EXPECT_EQ(prompt->promptCount(), 0u);
}

// Every failed evaluation is a refusal, and each says how it ended: a cancel is the owner's
// no, a mistyped passphrase is one that was not accepted.
TEST_F(LocalOwnerAuthenticationTest, AnyFailedEvaluationIsApprovalDeniedToldAsItEnded) {
    setPassphrase();
    prompt->enqueueCancel();
    EXPECT_EQ(errorOf([&] { authenticator.authenticateOwner("reason", {"a"}); }),
              QuorvaneError::approvalDenied());
    prompt->enqueuePassphrase("not the passphrase");
    const QuorvaneError mistyped = errorOf([&] { authenticator.authenticateOwner("reason", {"a"}); });
    // Both refusals share one kind, so code that branches on the kind treats them alike; the
    // ending is what changes the text shown to the owner.
    EXPECT_EQ(mistyped, QuorvaneError::approvalDenied(QuorvaneError::Ending::passphraseNotAccepted));
    EXPECT_EQ(mistyped.kind(), QuorvaneError::Kind::approvalDenied);
    EXPECT_EQ(mistyped.errorDescription(), "The passphrase was not accepted.");
    EXPECT_EQ(QuorvaneError::approvalDenied().errorDescription(), "The action was not approved.");
}

TEST_F(LocalOwnerAuthenticationTest, CallsAreIndependent) {
    setPassphrase();
    prompt->enqueuePassphrase(passphrase);
    auto first = authenticator.authenticateOwner("one", {"a"});
    prompt->enqueuePassphrase(passphrase);
    auto second = authenticator.authenticateOwner("two", {"a"});
    EXPECT_NE(first.id(), second.id());
    // Unlike copies of one record, two calls for the same account get separate contexts, which is
    // why invalidating the first below leaves the second usable.
    EXPECT_NE(first.carrier()->context(), second.carrier()->context());

    // A failed call leaves earlier proofs as they were.
    prompt->enqueueCancel();
    EXPECT_THROW(authenticator.authenticateOwner("three", {"a"}), QuorvaneError);
    first.invalidate();
    EXPECT_TRUE(first.carrier()->context()->isInvalidated());
    EXPECT_FALSE(second.carrier()->context()->isInvalidated());
}

// An authenticator that provides only the first requirement.
class FirstRequirementOnly final : public OwnerAuthenticating {
  public:
    using OwnerAuthenticating::authenticateOwner;
    // Overriding one overload hides the others of that name, so the using declaration keeps the
    // three-argument form callable on this class.
    OwnerAuthentication authenticateOwner(const std::string& reason,
                                          const std::set<std::string>& unlocking) override {
        reasons.push_back(reason);
        return OwnerAuthentication(platform::UUID::random(), Date{} + 1h, unlocking, nullptr);
    }
    std::vector<std::string> reasons;
};

TEST(OwnerAuthenticatingTest, TheReuseVariantDefaultsToTheFirstRequirement) {
    FirstRequirementOnly only;
    OwnerAuthenticating& authenticator = only;
    // The base class forwards to the override once for each duration and drops the duration
    // itself, so even 1e9 seconds is neither clamped nor refused here.
    for (double reuse : {0.0, 60.0, 1e9}) {
        auto authentication = authenticator.authenticateOwner("why", {"x", "y"},
                                                              std::chrono::duration<double>(reuse));
        EXPECT_EQ(authentication.accounts(), (std::set<std::string>{"x", "y"}));
    }
    EXPECT_EQ(only.reasons, (std::vector<std::string>{"why", "why", "why"}));
}

}  // namespace owner_authentication_tests
}  // namespace quorvane
