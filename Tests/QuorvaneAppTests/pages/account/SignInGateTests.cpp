/*
 * Checks how the sign-in model and the window root move between phases, and what they show, open,
 * audit and ask of the account source on the way. In the main fixture a scripted source, a
 * hand-moved clock and a recording audit stand around the model. A test sets the answers, triggers
 * a step that runs on the background runner, and serves the event loop until the expected phase or
 * count appears. Where nothing more may happen, it serves the loop a little longer and checks
 * again. Further tests run the root without a service, over a fake service with the live source,
 * and over the development routes.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/pages/account/SignInScreen.hpp"
#include "QuorvaneWindow/pages/account/WindowRoot.hpp"
#include "QuorvaneWindow/workspace/SignInModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneCore/broker/AuditStore.hpp"
#include "QuorvaneCoreTests/account/AccountTestSupport.hpp"
#include "QuorvanePlatform/Cancellation.hpp"
#include "QuorvanePresentation/account/DeviceLinkStates.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace sign_in_gate_app_tests {

using approvaltest::offscreenApplication;
using approvaltest::serveUntil;
using Case = SignInPhaseCase;

// Well formed, but it names another request and carries no state, so it is refused as
// unknownAuthorization and not as malformed.
const std::string foreignReturn = "quorvane://link/00000000-0000-4000-8000-000000000000";
const std::string differentRequest =
    "That sign-in belongs to a different request. Nothing was linked.";

// A back end whose every answer the test sets; the wait blocks until released or cancelled.
class ScriptedSource final : public SignInAccountSource {
  public:
    // Counts the call before it can fail. The failure takes precedence over linked, so a source
    // that is linked but can't be read still throws.
    bool isLinked() override {
        ++checks;
        if (linkCheckFails) {
            throw AccountClientError::accountStorageUnavailable();
        }
        return linked;
    }
    AccountLinkChallenge startLink(SignInMethod method) override {
        ++starts;
        // Recorded before a possible failure, so a test can see the method of a start that was
        // refused.
        lastMethod = method;
        // The failure stays set after it is thrown; a test that wants the next start to succeed
        // must reset it first.
        if (startFailure) {
            throw *startFailure;
        }
        return SignInFixtureSource::sampleChallenge("https://account.quorvane.com");
    }
    void waitForLink() override {
        // Looks at released about every 5 milliseconds. The sleep returns false once the running
        // step is cancelled, which is the other way out of this loop. With released already set
        // the loop is skipped and the wait ends at once.
        while (!released) {
            if (!platform::CancellationToken::sleepForCurrent(std::chrono::milliseconds(5))) {
                throw AccountClientError::cancelled();
            }
        }
        // Looked at only after the release, so a failure set beforehand stays hidden while the
        // wait is blocked.
        if (waitFailure) {
            throw *waitFailure;
        }
    }
    // Doesn't set released. When this returns without throwing, the model signs in on the strength
    // of the return itself, though waitForLink is still blocked. The count is taken first, so a
    // count of 0 proves that no return got this far.
    void acceptLinkReturn(const std::string& url) override {
        ++accepts;
        const auto accepted = DeviceLinkReturn::accepted(url);
        if (!accepted) {
            throw AccountClientError::unexpectedLinkReturn(DeviceLinkReturn::Refusal::malformed);
        }
        // The sample's request identifier doesn't depend on the origin it is made for, so any
        // origin will do here.
        if (accepted->authorizationID !=
            SignInFixtureSource::sampleChallenge("https://x.test").requestID) {
            throw AccountClientError::unexpectedLinkReturn(
                DeviceLinkReturn::Refusal::unknownAuthorization);
        }
    }
    // Counts only and leaves the wait alone; a blocked wait ends through its own cancellation
    // token.
    void cancelLink() override { ++cancels; }
    bool secondFactorEnabled() override {
        // Lets tests prove that the account was not asked at all, not merely that no offer
        // appeared.
        ++secondFactorReads;
        if (secondFactorFails) {
            throw AccountClientError::networkUnavailable();
        }
        return secondFactor;
    }

    // Atomic because the test thread sets these while steps on the runner read them.
    std::atomic<bool> linked = false;
    std::atomic<bool> linkCheckFails = false;
    // Plain optionals, unlike the flags around them: set or reset them only while no step that
    // reads them is running.
    std::optional<AccountClientError> startFailure;
    std::optional<AccountClientError> waitFailure;
    std::atomic<bool> released = false;
    std::atomic<bool> secondFactor = true;
    std::atomic<bool> secondFactorFails = false;
    std::atomic<int> checks = 0, starts = 0, cancels = 0, secondFactorReads = 0, accepts = 0;
    std::optional<SignInMethod> lastMethod;
};

class RecordingAudit final : public AuditPersisting {
  public:
    // Rows arrive from the background, so the list is guarded by the mutex.
    void append(const AuditEvent& event) override {
        std::lock_guard guard(mutex);
        events.push_back(event);
    }
    std::size_t count() {
        // Tests wait on this locked count. Reading events directly skips the lock, so it belongs
        // after the expected rows have landed.
        std::lock_guard guard(mutex);
        return events.size();
    }
    std::mutex mutex;
    std::vector<AuditEvent> events;
};

class SignInGateTest : public ::testing::Test {
  protected:
    SignInGateTest() { offscreenApplication(); }
    ~SignInGateTest() override {
        // The model goes first, because a wait that is still blocked ends through the model's
        // destruction. Waiting for the runner before that could hang on a test that finishes in
        // the middle of a sign-in.
        model.reset();
        runner.waitForIdle();
    }

    SignInModel& make(SignInModel::OpenURL open = {}) {
        if (!open) {
            // Records the page and reads browserOpens at the time of the call, so a test may
            // change the answer after the model is made.
            open = [this](const std::string& url) {
                opened.push_back(url);
                return browserOpens;
            };
        }
        // Replaces an earlier model but keeps the source, audit and defaults. A test can thus
        // start again from the first phase while counts and stored choices carry over.
        model = std::make_unique<SignInModel>(source, std::move(open), audit, environment());
        return *model;
    }

    SignInEnvironment environment() {
        SignInEnvironment made;
        // The runner and defaults are passed as plain pointers and belong to the fixture, which
        // outlives the model.
        made.background = &runner;
        made.defaults = &defaults;
        made.clock = clock;
        made.origin = "https://account.quorvane.com";
        // Read when the model is made, so a test that wants to look into the states must set its
        // own before calling make().
        made.linkStates = linkStates;
        return made;
    }

    // On a timeout the assertion leaves only this helper, not the test. The calling test goes on,
    // which is why some tests assert again before they use a pointer or an index.
    static void until(const std::function<bool()>& done) { ASSERT_TRUE(serveUntil(done)); }
    // Lets started steps that end on their own land.
    void settle() {
        // The condition is never true, so the event loop is served for the full 60 milliseconds
        // and the timeout is the expected end.
        serveUntil([] { return false; }, std::chrono::milliseconds(60));
    }

    void checked() {
        bool done = false;
        // Waits for the callback and not for a phase, since a repeated check can end in the phase
        // it began with.
        model->check([&] { done = true; });
        until([&] { return done; });
    }
    void waiting() {
        // Expects released to be false: otherwise the wait could end before the browser phase is
        // seen.
        model->signIn(SignInMethod::google);
        until([&] { return caseOf(model->phase()) == Case::waitingForBrowser; });
    }

    // Declared before defaults, which is built on its path.
    testing::TemporaryDirectory temp;
    desktop::Background runner{2};
    desktop::Defaults defaults{temp.path()};
    // Stands still until a test advances it, so refusals made in a row all fall in the same
    // minute.
    std::shared_ptr<platform::ManualClock> clock =
        std::make_shared<platform::ManualClock>(Date{} + std::chrono::seconds(1789000000));
    std::shared_ptr<ScriptedSource> source = std::make_shared<ScriptedSource>();
    std::shared_ptr<RecordingAudit> audit = std::make_shared<RecordingAudit>();
    std::vector<std::string> opened;
    bool browserOpens = true;
    // Absent: the model's own.
    std::shared_ptr<DeviceLinkStates> linkStates;
    std::unique_ptr<SignInModel> model;
};

TEST_F(SignInGateTest, TheCheckSetsThePhaseFromTheLinkState) {
    struct Row {
        bool linked;
        bool fails;
        Case phase;
        std::optional<std::string> detail;
    };
    // In the last row the source is linked but can't be read: the failure decides, and the phase
    // is signed out with a detail.
    const std::vector<Row> rows{
        {false, false, Case::signedOut, std::nullopt},
        {true, false, Case::signedIn, std::nullopt},
        {true, true, Case::signedOut,
         "Quorvane could not access this computer’s account storage. Check the app’s signing and "
         "Keychain access, then try again."},
    };
    for (const auto& row : rows) {
        source->linked = row.linked;
        source->linkCheckFails = row.fails;
        make();
        // A new model is in the checking phase before check() is called, so it claims neither
        // signed in nor signed out too early.
        EXPECT_EQ(caseOf(model->phase()), Case::checking);
        checked();
        EXPECT_EQ(caseOf(model->phase()), row.phase);
        EXPECT_EQ(model->detail(), row.detail);
    }
}

TEST_F(SignInGateTest, SigningInOpensTheChallengePageAndWaitsOnce) {
    make();
    checked();
    model->signIn(SignInMethod::email);
    // Called before the event loop has run, while the first start is still under way. It must be
    // ignored, so the source sees one start and the method stays email.
    model->signIn(SignInMethod::google);
    until([&] { return caseOf(model->phase()) == Case::waitingForBrowser; });
    // Gives a wrongly started second sign-in time to reach the source before the starts are
    // counted.
    settle();
    EXPECT_EQ(source->starts, 1);
    EXPECT_EQ(source->lastMethod, SignInMethod::email);
    const auto sample = SignInFixtureSource::sampleChallenge("https://account.quorvane.com");
    // The source's page, its return target carrying this window's state.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(DeviceLinkStates::isStatedPage(opened[0], sample)) << opened[0];
    ASSERT_TRUE(model->challenge());
    // The challenge holds the page with the state added, the same one that was opened, so a link
    // copied from it leads to the same return.
    EXPECT_EQ(model->challenge()->signInURL, opened[0]);
    const auto target = DeviceLinkReturn::accepted(model->challenge()->returnTarget);
    ASSERT_TRUE(target && target->state);
    EXPECT_EQ(target->state->size(), 43u);
    EXPECT_EQ(model->phase(), SignInPhase::waitingForBrowser(sample.deviceName, sample.expiresAt));

    // The wait ends without a failure, and that alone signs in; no return link is needed.
    source->released = true;
    until([&] { return caseOf(model->phase()) == Case::signedIn; });
    EXPECT_FALSE(model->isSigningIn());
}

TEST_F(SignInGateTest, ABrowserThatWillNotOpenRefusesAndKeepsTheChallenge) {
    browserOpens = false;
    make();
    checked();
    model->signIn(SignInMethod::google);
    until([&] { return caseOf(model->phase()) == Case::refused; });
    EXPECT_EQ(model->phase(),
              SignInPhase::refused(
                  "Your browser could not be opened. Copy the link and open it yourself."));
    // The message asks the user to copy the link, so the challenge has to survive the refusal.
    EXPECT_TRUE(model->challenge());
    EXPECT_FALSE(model->isSigningIn());
}

TEST_F(SignInGateTest, CancelEndsSignedOutAndTellsTheSource) {
    make();
    checked();
    waiting();
    model->cancel();
    // The call to the source and the change of phase need not land together, so both are awaited.
    until([&] { return source->cancels == 1 && caseOf(model->phase()) == Case::signedOut; });
    // The cancelled wait still ends by throwing. Its late result must not replace the signed-out
    // phase or leave a detail behind.
    settle();
    EXPECT_EQ(caseOf(model->phase()), Case::signedOut);
    EXPECT_FALSE(model->detail());
    EXPECT_FALSE(model->challenge());
}

TEST_F(SignInGateTest, FailuresOfStartingOrWaitingShowTheirPhase) {
    // The 3540 must come through to the phase unchanged.
    source->startFailure = AccountClientError::rateLimited(3540);
    make();
    checked();
    model->signIn(SignInMethod::google);
    until([&] { return caseOf(model->phase()) == Case::rateLimited; });
    EXPECT_EQ(model->phase(), SignInPhase::rateLimited(3540));

    source->startFailure.reset();
    // With the failure set and the wait released in advance, the retried sign-in gets past its
    // start and fails as soon as it waits.
    source->waitFailure = AccountClientError::authorizationExpired();
    source->released = true;
    model->retry();
    until([&] { return caseOf(model->phase()) == Case::expired; });
    // retry() takes no method; it repeats the one from the sign-in that failed.
    EXPECT_EQ(source->lastMethod, SignInMethod::google);
}

TEST_F(SignInGateTest, RefusedReturnsAreNamedAndAuditedOncePerMinute) {
    make();
    checked();
    waiting();
    // The return of the sign-in in flight is not refused and writes nothing.
    for (int i = 0; i < 20; ++i) {
        model->acceptReturn(foreignReturn);
    }
    until([&] { return model->detail() == differentRequest; });
    settle();
    EXPECT_EQ(caseOf(model->phase()), Case::waitingForBrowser);
    // Twenty equal refusals within one minute leave a single row.
    ASSERT_EQ(audit->count(), 1u);
    EXPECT_EQ(audit->events[0].decision, AuditDecision::denied);
    EXPECT_EQ(audit->events[0].result,
              "Refused a sign-in return this computer did not start: unknownAuthorization.");
    // The row names the kind of refusal but must not carry the link itself.
    EXPECT_EQ(audit->events[0].result.find("quorvane://"), std::string::npos);

    // Another kind is written at once; the same kind again after the minute.
    model->acceptReturn("quorvane://link/not-a-uuid");
    until([&] { return audit->count() == 2; });
    // Exactly 60 seconds is enough for the same kind to be written again.
    clock->advance(std::chrono::seconds(60));
    model->acceptReturn(foreignReturn);
    until([&] { return audit->count() == 3; });

    // A new sign-in forgets the last refusal.
    model->cancel();
    until([&] { return caseOf(model->phase()) == Case::signedOut; });
    waiting();
    model->acceptReturn(foreignReturn);
    // The clock has not moved since the third row, so the fourth is due to the new sign-in and not
    // to the passing of time.
    until([&] { return audit->count() == 4; });
}

TEST_F(SignInGateTest, ARefusedReturnSignedOutRefusesButSignedInKeepsTheWorkspace) {
    make();
    checked();
    // No sign-in is under way and none is complete, so the refusal becomes the phase. During a
    // wait it would only fill the detail.
    model->acceptReturn(foreignReturn);
    until([&] { return caseOf(model->phase()) == Case::refused; });
    EXPECT_EQ(model->phase(), SignInPhase::refused(differentRequest));
    // The refusal's row is written in the background: it lands before the count below is
    // taken, or that count would take it for the next refusal's.
    until([&] { return audit->count() == 1; });

    source->linked = true;
    // A second check on the same model takes it out of the refused phase, now that the source is
    // linked.
    checked();
    ASSERT_EQ(caseOf(model->phase()), Case::signedIn);
    // Past the minute, so that the same refusal is written again.
    clock->advance(std::chrono::seconds(60));
    const std::size_t before = audit->count();
    model->acceptReturn(foreignReturn);
    until([&] { return audit->count() == before + 1; });
    // The row is there, but a wrong change of phase could still follow; this leaves it time to
    // show.
    settle();
    EXPECT_EQ(caseOf(model->phase()), Case::signedIn);

    // The return of the request in flight signs in without an audit row.
    model->returnToSignIn();
    waiting();
    ASSERT_TRUE(model->challenge());
    // The return target carries the state but no proof, and is accepted. The source's wait is
    // never released in this test, so it is the return that signs in.
    model->acceptReturn(model->challenge()->returnTarget);
    until([&] { return caseOf(model->phase()) == Case::signedIn; });
    settle();
    // Still the one row of the refusal above: the accepted return added none.
    EXPECT_EQ(audit->count(), before + 1);
    EXPECT_FALSE(model->isSigningIn());
}

// Any local program can open a return, and the request identifier travels through the
// browser: only a return with the state this window minted reaches the source, and once.
TEST_F(SignInGateTest, OnlyAReturnWithTheStateThisWindowMintedReachesTheSourceAndOnlyOnce) {
    const std::string proof = "PrOoF-from-the-account-service_0123456789ab";
    const std::string own = "quorvane://link/3f2b4c16-9d2e-4a71-8b0c-6f5e4d3c2b1a";
    // Shared with the model so that the test can count live states. It uses the fixture's clock
    // and must be set before make().
    linkStates = std::make_shared<DeviceLinkStates>(clock);
    make();
    checked();
    waiting();
    // The states the hand-over answers with are the model's.
    EXPECT_EQ(linkStates->liveCount(), 1u);
    ASSERT_TRUE(model->challenge());
    // The return target already has its state in the query, so the proof is joined with an
    // ampersand.
    const std::string minted = model->challenge()->returnTarget + "&proof=" + proof;
    // Three ways to lack the minted state: a proof without a state, neither of them, and a state
    // that was never minted.
    for (const std::string& refused :
         {own + "?proof=" + proof, own,
          own + "?state=NoT-minted-by-this-window_0123456789abcdefg&proof=" + proof}) {
        model->acceptReturn(refused);
        // Checked without serving the event loop: the refusal is decided at once, before the
        // source is involved.
        EXPECT_EQ(model->detail(), differentRequest) << refused;
        EXPECT_EQ(caseOf(model->phase()), Case::waitingForBrowser) << refused;
    }
    settle();
    EXPECT_EQ(source->accepts, 0);
    // The refused returns did not use up the state, so the genuine return still works afterwards.
    EXPECT_EQ(linkStates->liveCount(), 1u);

    model->acceptReturn(minted);
    until([&] { return caseOf(model->phase()) == Case::signedIn; });
    EXPECT_EQ(source->accepts, 1);
    // The sign-in is over: no state of it answers a launch any more.
    EXPECT_EQ(linkStates->liveCount(), 0u);

    // The same return again, signed out: named as used, and the source never sees it.
    model->returnToSignIn();
    model->acceptReturn(minted);
    // A used state is told apart from an unknown one and gets a message of its own.
    EXPECT_EQ(model->phase(), SignInPhase::refused(std::string(SignInRules::usedReturn)));
    // A cancelled sign-in's state is no state of this window's any more.
    waiting();
    // Copied before the cancel, which clears the challenge.
    const std::string cancelled = model->challenge()->returnTarget + "&proof=" + proof;
    model->cancel();
    until([&] { return caseOf(model->phase()) == Case::signedOut; });
    model->acceptReturn(cancelled);
    // A cancelled state is forgotten and not marked as used, so it is refused like a stranger's.
    EXPECT_EQ(model->phase(), SignInPhase::refused(differentRequest));
    settle();
    EXPECT_EQ(source->accepts, 1);
}

TEST_F(SignInGateTest, TheSecondFactorOfferFollowsTheAccountAndTheOwnersChoice) {
    source->linked = true;
    struct Row {
        bool secondFactor;
        bool fails;
        bool offers;
    };
    // The offer needs a successful answer that the second factor is off. In the second row it is
    // off but the read fails, and no offer is made.
    for (const Row row :
         {Row{true, false, false}, Row{false, true, false}, Row{false, false, true}}) {
        source->secondFactor = row.secondFactor;
        source->secondFactorFails = row.fails;
        make();
        checked();
        EXPECT_EQ(caseOf(model->phase()), Case::signedIn);
        // Read straight after the check: the second factor has been asked for by the time the
        // check reports that it is done.
        EXPECT_EQ(model->showsSecondFactorOffer(), row.offers);
    }
    // The model of the last row is still in place, and it is the one that shows the offer.
    model->openSecondFactorEnrolment();
    EXPECT_FALSE(model->showsSecondFactorOffer());
    EXPECT_EQ(opened.back(), "https://account.quorvane.com/app/security");
    // Opening the enrolment page counts as answering the offer, and the choice is stored so that
    // it lasts beyond this model.
    EXPECT_TRUE(defaults.boolean(SignInRules::secondFactorOfferSkippedKey, false));
    const int reads = source->secondFactorReads;
    checked();
    EXPECT_FALSE(model->showsSecondFactorOffer());
    // With the choice stored the account isn't asked again, so the count stays the same.
    EXPECT_EQ(source->secondFactorReads, reads);

    // Signed out, the offer is never evaluated.
    source->linked = false;
    // Without this the stored choice alone would prevent the read, and the test would say nothing
    // about being signed out.
    defaults.remove(SignInRules::secondFactorOfferSkippedKey);
    make();
    checked();
    EXPECT_EQ(source->secondFactorReads, reads);
}

// The window root over a model the test drives.

QWidget* contentMaker(QWidget* parent) {
    // The parent owns the widget, so it needs no deletion here.
    auto* content = new QWidget(parent);
    content->setObjectName("test.content");
    return content;
}

QString labelText(QWidget* root, const char* name) {
    auto* label = root->findChild<QLabel*>(name);
    // A missing label, a hidden one and one without text all give an empty string. Visibility
    // includes the ancestors, so the root must be shown first.
    return label && label->isVisible() ? label->text() : QString();
}

TEST_F(SignInGateTest, TheRootShowsTheScreenUntilSignedInAndFollowsTheNotifications) {
    // Declared before the root so that it outlives it.
    desktop::NotificationBus bus;
    // Turns the second factor off, without which no offer would appear after signing in.
    source->secondFactor = false;
    WindowRoot root(std::make_unique<SignInModel>(
                        source,
                        [this](const std::string& url) {
                            opened.push_back(url);
                            return true;
                        },
                        audit, environment()),
                    std::nullopt, &contentMaker, &bus);
    root.resize(1200, 800);
    root.show();
    // The test calls no check: the root starts it by itself.
    until([&] { return caseOf(root.model()->phase()) == Case::signedOut; });
    EXPECT_FALSE(root.content());
    EXPECT_TRUE(root.signInScreen()->isVisible());
    EXPECT_EQ(labelText(&root, "signIn.title"), "Sign in to Quorvane");

    // The widgets are found by object name, so renaming one in the screen breaks these tests.
    QTest::mouseClick(root.findChild<QWidget*>("signIn.google"), Qt::LeftButton);
    until([&] { return caseOf(root.model()->phase()) == Case::waitingForBrowser; });
    EXPECT_EQ(labelText(&root, "signIn.waiting"), "Waiting for Tovi's MacBook Pro to be approved…");

    bus.post(WindowRoot::linkReturnNotification, QUrl(QString::fromStdString(foreignReturn)));
    until([&] {
        return labelText(&root, "signIn.detail") == QString::fromStdString(differentRequest);
    });
    // Objects of another type are ignored.
    bus.post(WindowRoot::linkReturnNotification, foreignReturn);

    ASSERT_TRUE(root.model()->challenge());
    // The genuine return travels the same way as the foreign one, as a QUrl on the bus.
    bus.post(WindowRoot::linkReturnNotification,
             QUrl(QString::fromStdString(root.model()->challenge()->returnTarget)));
    // The offer depends on a further answer from the source, so it is awaited along with the
    // content.
    until([&] { return root.content() != nullptr && root.secondFactorOffer() != nullptr; });
    EXPECT_TRUE(root.content()->isVisible());
    EXPECT_TRUE(root.secondFactorOffer()->isVisible());
    // The offer sits flush with the lower edge: bottom() is the last row inside, 799 for a height
    // of 800.
    EXPECT_EQ(root.secondFactorOffer()->geometry().bottom(), root.height() - 1);

    QTest::mouseClick(root.findChild<QWidget*>("signIn.offer.notNow"), Qt::LeftButton);
    EXPECT_FALSE(root.secondFactorOffer()->isVisible());
    EXPECT_TRUE(defaults.boolean(SignInRules::secondFactorOfferSkippedKey, false));

    bus.post(WindowRoot::signedOutNotification);
    // Checked without serving the event loop: the root drops the content while the notification is
    // being posted.
    EXPECT_FALSE(root.content());
    EXPECT_TRUE(root.signInScreen()->isVisible());
    EXPECT_TRUE(root.findChild<QWidget*>("signIn.google")->isVisible());
    EXPECT_TRUE(labelText(&root, "signIn.detail").isEmpty());
}

// A transport that fails the test on any request.
class ForbiddenTransport final : public AccountHTTPTransport {
  public:
    AccountHTTPResponse send(const AccountHTTPRequest& request) override {
        // Marks the test as failed but doesn't stop it; the throw below then gives the caller an
        // ordinary error to handle.
        ADD_FAILURE() << "a request left the process: " << request.method << " " << request.url;
        throw AccountClientError::networkUnavailable();
    }
};

TEST(SignInGateWithoutService, NoNamedOriginPassesTheGateWithNoRequest) {
    offscreenApplication();
    const auto settings = platform::BundleSettings::fromJSON(
        {{"QuorvaneBuildChannel", "development-signed"}, {"QuorvaneAccountServiceOrigin", ""}});
    EXPECT_EQ(DeviceAccountClient::namedOrigin(settings), std::nullopt);
    auto gate = WindowRoot::productionGate(settings, std::nullopt, nullptr);
    // No model means nothing to sign in to, so the root goes straight to its content and builds no
    // sign-in screen.
    EXPECT_FALSE(gate.model);
    WindowRoot root(std::move(gate.model), gate.route, &contentMaker);
    root.show();
    ASSERT_TRUE(root.content());
    EXPECT_TRUE(root.content()->isVisible());
    EXPECT_FALSE(root.signInScreen());

    // The account client of such a build answers every call as unavailable, sending
    // nothing.
    testing::TemporaryDirectory temp;
    auto keychain = std::make_shared<platform::Keychain>(temp.path() / "keychain", nullptr);
    auto store = std::make_shared<AccountKeychainStore>(
        KeychainAccessGroup::LaunchDecision::pinned(testing::accountTestGroup), keychain);
    DeviceAccountClient client(std::string(), store, std::make_shared<ForbiddenTransport>());
    // The try block below would pass silently if nothing were thrown, so the throw itself is
    // asserted here and its value there.
    EXPECT_THROW(client.startLink(), AccountClientError);
    try {
        client.startLink();
    } catch (const AccountClientError& error) {
        EXPECT_EQ(error, AccountClientError::serviceUnavailable());
    }
    EXPECT_FALSE(client.isLinked());
    // Signing out still succeeds, with the outcome that it took effect on this computer only.
    EXPECT_EQ(client.signOut(), AccountSignOutOutcome::localOnly);
}

class SignInGateOverService : public testing::AccountClientFixture {
  protected:
    SignInGateOverService() { offscreenApplication(); }
    // The root is gone by now, as it lives in an inner block of the test. Waiting here lets the
    // last steps end before the base fixture's members are destroyed.
    ~SignInGateOverService() override { runner.waitForIdle(); }
    desktop::Background runner{2};
};

TEST_F(SignInGateOverService, ANamedOriginHoldsTheGateUntilTheServiceLinksThisMachine) {
    std::vector<std::string> opened;
    SignInEnvironment environment;
    environment.background = &runner;
    environment.origin = std::string(testing::FakeAccountService::origin);
    desktop::NotificationBus bus;
    {
        // The wait sleeps the service's polling interval between polls, in real time.
        const auto& live = client;
        WindowRoot root(std::make_unique<SignInModel>(
                            std::make_shared<LiveSignInSource>(live),
                            [&](const std::string& url) {
                                opened.push_back(url);
                                return true;
                            },
                            nullptr, environment),
                        std::nullopt, &contentMaker, &bus);
        root.resize(1200, 800);
        root.show();
        ASSERT_TRUE(serveUntil([&] { return caseOf(root.model()->phase()) == Case::signedOut; }));
        EXPECT_FALSE(root.content());

        QTest::mouseClick(root.findChild<QWidget*>("signIn.google"), Qt::LeftButton);
        // On a timeout the message of the current phase is printed, which tells why no page was
        // opened.
        ASSERT_TRUE(serveUntil([&] { return !opened.empty(); }))
            << SignInCopy::message(root.model()->phase());
        EXPECT_TRUE(opened[0].starts_with(std::string(testing::FakeAccountService::origin) +
                                          "/app/link?code="));
        // Approved before the clock moves, so that the poll released by the move can already find
        // the link.
        service.approveLatest();
        // The next poll falls due; the wait's next exchange finds the link approved. A poll
        // that was on its way as the link was approved sets its next one from the clock as
        // it is when its answer comes, after the move: the clock goes on moving, as time
        // does, until a poll finds the link.
        clock->advance(std::chrono::seconds(6));
        auto moved = std::chrono::steady_clock::now();
        ASSERT_TRUE(serveUntil(
            [&] {
                if (root.content() != nullptr) {
                    return true;
                }
                // Moves the manual clock on by 6 seconds for each real second that passes without
                // content.
                if (std::chrono::steady_clock::now() - moved > std::chrono::seconds(1)) {
                    clock->advance(std::chrono::seconds(6));
                    moved = std::chrono::steady_clock::now();
                }
                return false;
            },
            std::chrono::seconds(30)));
        EXPECT_TRUE(root.content()->isVisible());
        // The link is also known to the client itself, not just to the window.
        EXPECT_TRUE(live->isLinked());
    }
}

}  // namespace sign_in_gate_app_tests
}  // namespace quorvane

namespace quorvane {
namespace sign_in_gate_app_tests {

TEST_F(SignInGateTest, EachDevelopmentRouteSettlesInItsPhaseWithoutAnAccountService) {
    struct Row {
        SignInFixtureRoute route;
        Case settled;
        bool offers;
    };
    // The phase in which each route comes to rest. Content is expected for the two that end signed
    // in, and the offer for just one of them.
    const std::vector<Row> rows{
        {SignInFixtureRoute::signedOut, Case::signedOut, false},
        {SignInFixtureRoute::checking, Case::checking, false},
        {SignInFixtureRoute::waiting, Case::waitingForBrowser, false},
        {SignInFixtureRoute::refused, Case::refused, false},
        {SignInFixtureRoute::expired, Case::expired, false},
        {SignInFixtureRoute::offline, Case::offline, false},
        {SignInFixtureRoute::rateLimited, Case::rateLimited, false},
        {SignInFixtureRoute::offer, Case::signedIn, true},
        {SignInFixtureRoute::signedIn, Case::signedIn, false},
    };
    // The offer route shows the offer even after it was skipped.
    defaults.set(SignInRules::secondFactorOfferSkippedKey, true);
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(rawValue(row.route)));
        // Pages opened by an earlier route would spoil the count taken for the waiting route.
        opened.clear();
        // The route is given both to the source and to the root, and no button is clicked: the
        // root brings itself to the phase.
        WindowRoot root(std::make_unique<SignInModel>(
                            SignInFixtures::source(row.route, SignInFixtureSource::fixtureOrigin),
                            [this](const std::string& url) {
                                opened.push_back(url);
                                return true;
                            },
                            nullptr, environment()),
                        row.route, &contentMaker);
        root.show();
        until([&] { return caseOf(root.model()->phase()) == row.settled; });
        if (row.route == SignInFixtureRoute::offer) {
            // The phase is reached before the offer is decided, so the offer has its own wait.
            until([&] { return root.model()->showsSecondFactorOffer(); });
        }
        // For the checking route the wait above ends at once, as a model begins in that phase.
        // Serving the loop and comparing again shows that the phase holds.
        settle();
        EXPECT_EQ(caseOf(root.model()->phase()), row.settled);
        EXPECT_EQ(root.content() != nullptr, row.settled == Case::signedIn);
        EXPECT_EQ(root.model()->showsSecondFactorOffer(), row.offers);
        if (row.route == SignInFixtureRoute::rateLimited) {
            EXPECT_EQ(labelText(&root, "signIn.message"),
                      "Too many sign-in attempts from this computer. Try again in about 59 minutes.");
        }
        if (row.route == SignInFixtureRoute::refused) {
            EXPECT_EQ(labelText(&root, "signIn.message"),
                      "The sign-in was refused. Nothing was linked.");
            // The refusal is told in the message alone; the detail stays empty or hidden.
            EXPECT_TRUE(labelText(&root, "signIn.detail").isEmpty());
        }
        if (row.route == SignInFixtureRoute::waiting) {
            // The sample page is handed to the opener like a real one, with this window's
            // state in its return target.
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_TRUE(DeviceLinkStates::isStatedPage(
                opened[0], SignInFixtureSource::sampleChallenge(SignInFixtureSource::fixtureOrigin)))
                << opened[0];
            EXPECT_EQ(labelText(&root, "signIn.waiting"),
                      "Waiting for Tovi's MacBook Pro to be approved…");
        }
    }
}

}  // namespace sign_in_gate_app_tests
}  // namespace quorvane
