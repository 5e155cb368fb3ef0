#include "QuorvaneWindow/workspace/AccountAPITokens.hpp"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvanePlatform/ISODate.hpp"

namespace quorvane {
namespace account_api_tokens_model_tests {

using approvaltest::offscreenApplication;
using approvaltest::serveUntil;
using namespace std::chrono_literals;
using Listing = APITokensModel::Listing;

Date at(const char* text) {
    return *platform::parseISO8601(text);
}

AccountAPIToken token(std::string id, std::string name) {
    AccountAPIToken token;
    token.id = std::move(id);
    token.name = std::move(name);
    token.prefix = "qrn_" + token.id;
    token.scopes = {APITokenScope::accountRead};
    token.createdAt = at("2026-09-10T08:00:00Z");
    token.createdBy = "desktop";
    token.status = APITokenStatus::active;
    return token;
}

// A clipboard in memory whose change count moves with every write and clear, by this
// process or, through writeFromElsewhere, by another application.
class CountingPasteboard final : public ConcealedPasteboard {
  public:
    std::int64_t changeCount() const override { return count; }
    std::int64_t writeConcealed(const VaultSecret&) override {
        ++writes;
        return ++count;
    }
    std::int64_t clear() override {
        ++clears;
        return ++count;
    }
    void writeFromElsewhere() { ++count; }

    std::atomic<std::int64_t> count = 10;
    std::atomic<int> writes = 0;
    std::atomic<int> clears = 0;
};

// Answers each call with the next scripted answer and records what was asked.
class ScriptedTokenSource final : public AccountTokenSource {
  public:
    APITokenResult<AccountTokenListing> list() override {
        std::lock_guard guard(mutex);
        ++lists;
        if (listAnswers.empty()) {
            return AccountTokenListing{};
        }
        auto answer = listAnswers.front();
        listAnswers.pop_front();
        return answer;
    }
    APITokenResult<IssuedToken> create(const APITokenDraft& draft) override {
        std::lock_guard guard(mutex);
        created.push_back(draft);
        if (createFailure) {
            return *createFailure;
        }
        return IssuedToken{token("new00001", draft.name),
                           std::make_shared<InMemoryOneTimeSecret>("qrn_new00001_value")};
    }
    APITokenResult<RevokedTokenOutcome> revoke(const std::string& id) override {
        std::lock_guard guard(mutex);
        revoked.push_back(id);
        if (revokeFailure) {
            return *revokeFailure;
        }
        return RevokedTokenOutcome{id, alsoRevoked};
    }

    std::mutex mutex;
    std::deque<APITokenResult<AccountTokenListing>> listAnswers;
    std::optional<APITokenFailure> createFailure;
    std::optional<APITokenFailure> revokeFailure;
    std::vector<RevokedTokenSummary> alsoRevoked;
    int lists = 0;
    std::vector<APITokenDraft> created;
    std::vector<std::string> revoked;
};

class AccountTokensTest : public ::testing::Test {
  protected:
    AccountTokensTest() { offscreenApplication(); }
    ~AccountTokensTest() override { settle(); }

    AccountTokensEnvironment environment() { return {&runner, &clock, false, {}}; }

    // Runs `operation` with a completion and serves the event loop until it has run.
    static void await(const std::function<void(std::function<void()>)>& operation) {
        bool finished = false;
        operation([&] { finished = true; });
        ASSERT_TRUE(serveUntil([&] { return finished; }));
    }

    void settle() {
        runner.waitForIdle();
        for (int turn = 0; turn < 5; ++turn) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }

    desktop::Background runner{2};
    platform::ManualClock clock{at("2026-09-10T08:00:00Z")};
};

// --- Lease ---------------------------------------------------------------------------------

class OneTimeValueLeaseTest : public AccountTokensTest {
  protected:
    void copied(OneTimeValueLease& lease, std::shared_ptr<OneTimeSecret> value) {
        await([&](auto done) { lease.copy(std::move(value), done); });
    }

    std::shared_ptr<CountingPasteboard> pasteboard = std::make_shared<CountingPasteboard>();
    std::shared_ptr<OneTimeSecret> value =
        std::make_shared<InMemoryOneTimeSecret>("qrn_Ab3_x-9Z_value");
};

TEST_F(OneTimeValueLeaseTest, AnUntouchedClipboardIsClearedOnceAtFortyFiveSeconds) {
    OneTimeValueLease lease(pasteboard, environment());
    EXPECT_EQ(lease.endNow(), ClipboardLeaseOutcome::pending);
    EXPECT_FALSE(lease.hasSpent());
    EXPECT_EQ(pasteboard->clears, 0);

    const std::size_t registered = ClipboardOwnership::shared().count();
    copied(lease, value);
    EXPECT_EQ(pasteboard->writes, 1);
    EXPECT_EQ(lease.remainingSeconds(), 45);
    EXPECT_TRUE(lease.isLeaseActive());
    EXPECT_TRUE(lease.showsCountdown());
    // No concealed clipboard type exists here; the text says what the copy really is.
    EXPECT_EQ(lease.message(),
              "Copied and marked as a password manager's, so clipboard managers do not keep it. "
              "The clipboard is cleared in 45 seconds, unless something else writes to it first.");
    EXPECT_EQ(ClipboardOwnership::shared().count(), registered + 1);

    clock.advance(500ms);
    lease.tick();
    EXPECT_EQ(lease.remainingSeconds(), 45);  // rounded up
    clock.advance(44s);
    lease.tick();
    EXPECT_EQ(lease.remainingSeconds(), 1);
    EXPECT_EQ(pasteboard->clears, 0);
    clock.advance(500ms);
    lease.tick();
    EXPECT_EQ(lease.outcome(), ClipboardLeaseOutcome::cleared);
    EXPECT_EQ(lease.remainingSeconds(), 0);
    EXPECT_EQ(lease.message(), std::string(OneTimeValueLease::expiredClearedMessage));
    EXPECT_EQ(pasteboard->clears, 1);
    EXPECT_EQ(ClipboardOwnership::shared().count(), registered);

    // Ended leases never clear twice, however they are asked.
    EXPECT_EQ(lease.endNow(), ClipboardLeaseOutcome::cleared);
    clock.advance(10s);
    lease.tick();
    EXPECT_EQ(pasteboard->clears, 1);

    // A second copy writes nothing more.
    copied(lease, std::make_shared<InMemoryOneTimeSecret>("qrn_other_value"));
    EXPECT_EQ(pasteboard->writes, 1);
    EXPECT_EQ(lease.outcome(), ClipboardLeaseOutcome::cleared);
}

TEST_F(OneTimeValueLeaseTest, AnOutsideWriteSupersedesAndTheCountdownLingersAtZero) {
    OneTimeValueLease lease(pasteboard, environment());
    copied(lease, value);
    clock.advance(10s);
    pasteboard->writeFromElsewhere();
    lease.tick();
    EXPECT_EQ(lease.outcome(), ClipboardLeaseOutcome::superseded);
    EXPECT_EQ(pasteboard->clears, 0);
    EXPECT_EQ(lease.message(), std::string(OneTimeValueLease::expiredLeftAloneMessage));

    // Shown at 0 for a second and a half, then gone.
    EXPECT_EQ(lease.remainingSeconds(), 0);
    EXPECT_TRUE(lease.showsCountdown());
    clock.advance(1s);
    lease.tick();
    EXPECT_TRUE(lease.showsCountdown());
    EXPECT_EQ(lease.remainingSeconds(), 0);
    clock.advance(500ms);
    lease.tick();
    EXPECT_FALSE(lease.showsCountdown());
    EXPECT_EQ(pasteboard->clears, 0);
}

TEST_F(OneTimeValueLeaseTest, ASpentValueIsNeverCopiedAgain) {
    value->discard();
    OneTimeValueLease lease(pasteboard, environment());
    copied(lease, value);
    EXPECT_TRUE(lease.hasSpent());
    EXPECT_EQ(pasteboard->writes, 0);
    EXPECT_EQ(lease.message(), std::string(OneTimeValueLease::alreadyCopiedMessage));
    EXPECT_FALSE(lease.isLeaseActive());
    EXPECT_EQ(lease.endNow(), ClipboardLeaseOutcome::pending);

    // Two requests at once reach the value once.
    OneTimeValueLease second(pasteboard, environment());
    auto fresh = std::make_shared<InMemoryOneTimeSecret>("qrn_fresh_value");
    bool first = false;
    bool again = false;
    second.copy(fresh, [&] { first = true; });
    second.copy(fresh, [&] { again = true; });
    ASSERT_TRUE(serveUntil([&] { return first && again; }));
    EXPECT_EQ(pasteboard->writes, 1);
    EXPECT_EQ(second.message(), OneTimeValueLease::copiedMessage());
    EXPECT_EQ(second.endNow(), ClipboardLeaseOutcome::cleared);
}

TEST_F(OneTimeValueLeaseTest, ALeaseDestroyedWhileLiveLeavesItsValueForTheQuitTimeSettling) {
    const std::size_t registered = ClipboardOwnership::shared().count();
    {
        OneTimeValueLease lease(pasteboard, environment());
        copied(lease, value);
    }
    EXPECT_EQ(ClipboardOwnership::shared().count(), registered + 1);
    EXPECT_EQ(pasteboard->clears, 0);
    EXPECT_GE(ClipboardOwnership::shared().settleAll(), 1u);
    EXPECT_EQ(pasteboard->clears, 1);
}

// --- Model ---------------------------------------------------------------------------------

class APITokensModelTest : public AccountTokensTest {
  protected:
    std::unique_ptr<APITokensModel> model() {
        return std::make_unique<APITokensModel>(source, environment());
    }

    std::shared_ptr<ScriptedTokenSource> source = std::make_shared<ScriptedTokenSource>();
};

TEST_F(APITokensModelTest, ListingFailuresBecomeTheirStates) {
    auto tokens = model();
    EXPECT_EQ(tokens->listing(), Listing::loading());
    EXPECT_EQ(tokens->createUnavailableReason(), "Loading your tokens\u2026");

    const APITokenFailure sessionEnded = APITokenFailure::from(
        APITokenError(APITokenError::Case::sessionRejected), APITokenFailure::listRoute);
    const APITokenFailure routeRefused = APITokenFailure::from(
        APITokenError(APITokenError::Case::deviceSessionNotAccepted), APITokenFailure::listRoute);
    const APITokenFailure predates = APITokenFailure::from(
        APITokenError(APITokenError::Case::tokenPredatesMfa), APITokenFailure::listRoute);
    const struct {
        APITokenFailure failure;
        Listing state;
        std::optional<std::string> reason;
    } rows[] = {
        {sessionEnded, Listing::sessionEnded(sessionEnded.message()), sessionEnded.message()},
        {routeRefused, Listing::routeRefused(routeRefused.message()), routeRefused.message()},
        {APITokenFailure::notLinked(), Listing::signedOut(),
         std::string(APITokenFailure::notLinkedSentence)},
        // A new token is the remedy for a refused old one.
        {predates, Listing::failed(predates.message()), std::nullopt},
    };
    for (const auto& row : rows) {
        source->listAnswers.push_back(row.failure);
        await([&](auto done) { tokens->load(done); });
        EXPECT_EQ(tokens->listing(), row.state);
        EXPECT_EQ(tokens->listingFailure(), row.failure);
        EXPECT_EQ(tokens->createUnavailableReason(), row.reason);
    }
    EXPECT_TRUE(routeRefused.message().starts_with("GET /api/tokens does not accept"));

    AccountTokenListing listing;
    listing.mfaEnabledAt = at("2026-09-01T00:00:00Z");
    source->listAnswers.push_back(listing);
    await([&](auto done) { tokens->load(done); });
    EXPECT_EQ(tokens->listingFailure(), std::nullopt);
    EXPECT_EQ(tokens->createUnavailableReason(), std::nullopt);
    tokens->noteThisMacLinkedAt(at("2026-08-01T00:00:00Z"));
    EXPECT_EQ(tokens->createUnavailableReason(),
              std::string(MfaRefusalCopy::deviceLinkPredatesMfa));
    tokens->noteThisMacLinkedAt(at("2026-09-01T00:00:00Z"));
    EXPECT_EQ(tokens->createUnavailableReason(), std::nullopt);
}

TEST_F(APITokensModelTest, CreatingValidatesIssuesAndRereads) {
    auto tokens = model();
    await([&](auto done) { tokens->create(done); });
    EXPECT_EQ(tokens->draftError(), "Give the token a name so you can recognise it later.");
    EXPECT_FALSE(tokens->isCreating());
    EXPECT_TRUE(source->created.empty());

    APITokenDraft draft = APITokenDraft::defaultDraft();
    draft.name = std::string(65, 'n');
    tokens->setDraft(draft);
    await([&](auto done) { tokens->create(done); });
    EXPECT_EQ(tokens->draftError(), "A token name is at most 64 characters.");
    draft.name = "-----BEGIN RSA PRIVATE KEY-----";
    tokens->setDraft(draft);
    await([&](auto done) { tokens->create(done); });
    EXPECT_EQ(tokens->draftError(),
              "That looks like a credential rather than a name. Name the token after what will "
              "use it.");
    EXPECT_TRUE(source->created.empty());

    source->createFailure =
        APITokenFailure::from(APITokenError(APITokenError::Case::scopeNotMintableFromThisMac),
                              APITokenFailure::createRoute);
    draft.name = "Release script";
    tokens->setDraft(draft);
    await([&](auto done) { tokens->create(done); });
    EXPECT_EQ(tokens->draftError(), source->createFailure->message());
    EXPECT_EQ(tokens->draft(), draft);
    EXPECT_FALSE(tokens->issued());
    EXPECT_EQ(source->lists, 0);

    source->createFailure.reset();
    bool sawCreating = false;
    bool finished = false;
    tokens->create([&] { finished = true; });
    sawCreating = tokens->isCreating();
    ASSERT_TRUE(serveUntil([&] { return finished; }));
    EXPECT_TRUE(sawCreating);
    EXPECT_FALSE(tokens->isCreating());
    ASSERT_TRUE(tokens->issued());
    EXPECT_EQ(tokens->issued()->token.name, "Release script");
    EXPECT_EQ(tokens->draft(), APITokenDraft::defaultDraft());
    EXPECT_EQ(source->lists, 1);

    auto value = tokens->issued()->value;
    tokens->dismissIssued();
    EXPECT_FALSE(tokens->issued());
    EXPECT_FALSE(value->isLive());
    CountingPasteboard pasteboard;
    EXPECT_THROW(value->spend(pasteboard), APITokenError);
}

TEST_F(APITokensModelTest, ARevocationConfirmedAfterTheDialogClosedStillHappens) {
    auto tokens = model();
    const AccountAPIToken parent = token("parent01", "Deploy bot");
    source->alsoRevoked = {{"child001", "A"}, {"child002", "B"}};

    // The confirmation's own dismissal clears the pending token before its action runs.
    tokens->setPendingRevoke(parent);
    tokens->setPendingRevoke(std::nullopt);
    await([&](auto done) { tokens->confirmRevoke(parent, done); });
    EXPECT_EQ(source->revoked, std::vector<std::string>{"parent01"});
    EXPECT_EQ(tokens->message(),
              "Deploy bot was revoked. It stops working on the next request. 2 tokens it had "
              "created were revoked with it: A, B.");
    EXPECT_FALSE(tokens->messageIsError());
    EXPECT_EQ(source->lists, 1);

    // Confirmed twice while the first is under way: asked once.
    bool first = false;
    bool second = false;
    tokens->setPendingRevoke(parent);
    tokens->confirmRevoke(parent, [&] { first = true; });
    EXPECT_FALSE(tokens->pendingRevoke());
    tokens->confirmRevoke(parent, [&] { second = true; });
    ASSERT_TRUE(serveUntil([&] { return first && second; }));
    EXPECT_EQ(source->revoked.size(), 2u);

    EXPECT_EQ(APITokensModel::revocationMessage(parent, {{"child001", "A"}}),
              "Deploy bot was revoked. It stops working on the next request. 1 token it had "
              "created was revoked with it: A.");
}

TEST_F(APITokensModelTest, OnlyARefusalOfTheSessionOrAccountRereadsAfterAFailedRevocation) {
    auto tokens = model();
    const AccountAPIToken target = token("target01", "Deploy bot");
    source->revokeFailure = APITokenFailure::from(
        APITokenError(APITokenError::Case::tokenNotIssuedByCaller), APITokenFailure::revokeRoute);
    await([&](auto done) { tokens->confirmRevoke(target, done); });
    EXPECT_EQ(tokens->message(), std::string(AccountRefusalCopy::tokenNotIssuedByCaller));
    EXPECT_TRUE(tokens->messageIsError());
    EXPECT_EQ(source->lists, 0);

    source->revokeFailure = APITokenFailure::from(
        APITokenError(APITokenError::Case::sessionRejected), APITokenFailure::revokeRoute);
    source->listAnswers.push_back(*source->revokeFailure);
    await([&](auto done) { tokens->confirmRevoke(target, done); });
    EXPECT_EQ(source->lists, 1);
    EXPECT_EQ(tokens->listing().kind(), Listing::Case::sessionEnded);
}

TEST_F(APITokensModelTest, AnUnchangedLinkDateNotifiesNothing) {
    auto tokens = model();
    std::vector<APITokensModel::Aspects> seen;
    QObject::connect(tokens.get(), &APITokensModel::changed,
                     [&](APITokensModel::Aspects aspects) { seen.push_back(aspects); });
    tokens->noteThisMacLinkedAt(std::nullopt);
    settle();
    EXPECT_TRUE(seen.empty());
    tokens->noteThisMacLinkedAt(at("2026-08-01T00:00:00Z"));
    tokens->noteThisMacLinkedAt(at("2026-08-01T00:00:00Z"));
    settle();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], APITokensModel::LinkedAtAspect);
}

TEST_F(APITokensModelTest, CaptureHooksActOnlyOverAFixtureWhenTheRouteAsks) {
    std::string route = "issued";
    AccountTokensEnvironment routed = environment();
    routed.tokenSheetCapture = [&] { return std::optional<std::string>(route); };

    APITokensModel live(source, routed);
    await([&](auto done) { live.captureIssuedSheetIfRequested(done); });
    route = "revoked";
    await([&](auto done) { live.load(done); });
    await([&](auto done) { live.captureRevokeConfirmationIfRequested(done); });
    EXPECT_TRUE(source->created.empty());
    EXPECT_TRUE(source->revoked.empty());
    EXPECT_FALSE(live.issued());

    const auto development =
        platform::BundleSettings::fromJSON({{"QuorvaneBuildChannel", "development-signed"}});
    auto fixture = APITokensModel::make(AccountFixtureRoute::tokensLineage, routed, development);
    ASSERT_TRUE(fixture->usesFixtureSource());
    route = "issued";
    await([&](auto done) { fixture->load(done); });
    await([&](auto done) { fixture->captureIssuedSheetIfRequested(done); });
    ASSERT_TRUE(fixture->issued());
    EXPECT_EQ(fixture->issued()->token.name, "Release script");
    EXPECT_EQ(fixture->issued()->token.scopes,
              (std::vector<APITokenScope>{APITokenScope::accountRead, APITokenScope::devicesRead}));

    route = "revoked";
    await([&](auto done) { fixture->captureRevokeConfirmationIfRequested(done); });
    // The lineage fixture's one minted token goes with the token that minted it.
    EXPECT_EQ(fixture->message(),
              "CI deploy was revoked. It stops working on the next request. 1 token it had "
              "created was revoked with it: Nightly build.");
    // Once a status line shows, the hook does nothing more.
    await([&](auto done) { fixture->captureRevokeConfirmationIfRequested(done); });
    EXPECT_FALSE(fixture->messageIsError());
}

}  // namespace account_api_tokens_model_tests
}  // namespace quorvane
