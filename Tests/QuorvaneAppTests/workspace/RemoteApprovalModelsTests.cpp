/*
 * Checks the models behind the remote approval screens: mirroring consent, paired devices, arming,
 * the production banner and the pairing ceremony. Those that talk to a broker get one in memory
 * that logs its calls, so the tests can assert which calls were made and in what order, along with
 * the state that results. Their asynchronous operations end in a callback, which Fixture::run
 * waits for; the banner and ceremony models are called directly and answer at once. Time comes
 * from a manual clock starting at t0 or is passed as an argument, which keeps expiries and
 * formatted dates fixed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "QuorvaneWindow/selfcheck/RemoteApprovalFixtures.hpp"
#include "QuorvaneWindow/workspace/ProductionBannerModel.hpp"
#include "QuorvaneWindow/workspace/RemoteArmingModel.hpp"
#include "QuorvaneWindow/workspace/RemoteDevicesModel.hpp"
#include "QuorvaneWindow/workspace/RemoteMirroringModel.hpp"
#include "QuorvaneWindow/workspace/RemotePairingCeremonyModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "Support/FixedIDs.hpp"
#include "Support/TestRemoteApprovalBroker.hpp"

namespace quorvane {
namespace remote_models_tests {

using namespace std::chrono_literals;
using approvaltest::offscreenApplication;
using testing::fixedID;
using testing::TestRemoteApprovalBroker;
using Op = RemoteApprovalBroker::Call;
using Position = RemoteMirrorEligibility::Position;

// January 15, 2027, 8:00 in the morning UTC. The pairing payload below uses the same number of
// seconds, so its age at t0 is zero.
const Date t0 = Date{} + 1'800'000'000s;

// Declared first in each test, so it outlives the models made after it, whose environment points
// at its clock.
struct Fixture {
    Fixture() { offscreenApplication(); }
    platform::ManualClock clock{t0};
    std::shared_ptr<TestRemoteApprovalBroker> broker = std::make_shared<TestRemoteApprovalBroker>();
    RemoteApprovalEnvironment environment() {
        RemoteApprovalEnvironment e;
        e.clock = &clock;
        // A fixed locale and time zone, because messages with dates are compared word for word.
        e.dates = {"en_US", "UTC"};
        // The capture helpers work outside the production channel; one test switches this on to
        // see them do nothing.
        e.productionChannel = false;
        return e;
    }
    // Runs one model operation to its end.
    template <class Start>
    void run(Start start) {
        // As the assertion returns from run() alone, an operation that does not finish is recorded
        // as a failure and the test goes on.
        bool done = false;
        start([&done] { done = true; });
        ASSERT_TRUE(apptest::waitUntil([&] { return done; }));
    }
};

// Every phone has the same name, so tests tell them apart by id. The live count defaults to none.
RemotePairedDevice phone(std::string id, std::int64_t live = 0) {
    return {std::move(id), "Ada's phone", t0, 1, live, 0};
}

TEST(RemoteApprovalBroker, SeamTextsAndTimeouts) {
    // The ids go in as 2 then 1 and must come out in that order: the texts are not sorted.
    EXPECT_EQ(RemoteApprovalBroker::grantIDTexts({fixedID(2), fixedID(1)}),
              (std::vector<std::string>{"00000000-0000-4000-8000-000000000002",
                                        "00000000-0000-4000-8000-000000000001"}));
    // The ids above have no letters, so this one shows the case rule: lower-case input comes out
    // in upper case.
    EXPECT_EQ(RemoteApprovalBroker::grantIDTexts({*UUID::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")}),
              std::vector<std::string>{"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"});
    EXPECT_TRUE(RemoteApprovalBroker::grantIDTexts({}).empty());
    // These four are not expected to wait for a person, hence the short limit compared with the
    // calls below.
    for (Op op : {Op::pairedDevices, Op::armingPrompt, Op::applyDecision,
                  Op::remoteMirroringSetting}) {
        EXPECT_EQ(RemoteApprovalBroker::callTimeout(op), 10s);
    }
    // The calls during which the broker may ask for the owner's passphrase.
    for (Op op : {Op::arm, Op::unpair, Op::acknowledgeRemoteMirroringConsent,
                  Op::moveRemoteMirroring}) {
        EXPECT_EQ(RemoteApprovalBroker::callTimeout(op), 600s);
    }
}

// The mirroring calls a model makes, as the in-memory broker logs them.
using Calls = std::vector<std::string>;
const std::string firstPhone(RemoteApprovalFixture::firstPhoneID);

TEST(RemoteMirroringModel, ConsentFlowOverABroker) {
    Fixture f;
    auto broker = InMemoryRemoteApprovalBroker::withFixturePhones();
    RemoteMirroringModel model(broker, f.environment());
    // A new setting already has whenAway chosen, but without consent its effective position is
    // off. The next test shows the choice taking effect once consent is given.
    EXPECT_TRUE(model.setting().needsConsentScreen());
    EXPECT_EQ(model.setting().effectivePosition(), Position::off);

    // Without consent the request is parked: the position becomes pending, the screen opens and
    // the operation ends without a call to the broker.
    f.run([&](auto done) { model.requestPosition(Position::always, std::nullopt, done); });
    EXPECT_TRUE(model.isPresentingConsent());
    EXPECT_EQ(model.pendingPosition(), Position::always);
    EXPECT_TRUE(broker->mirroringCalls().empty());

    // Moves the clock off t0 so that lastDeclinedAt() shows the time of the decline and not of the
    // start.
    f.clock.advance(5s);
    model.decline();
    EXPECT_FALSE(model.isPresentingConsent());
    EXPECT_EQ(model.pendingPosition(), std::nullopt);
    EXPECT_EQ(model.lastDeclinedAt(), t0 + 5s);
    EXPECT_EQ(model.setting().effectivePosition(), Position::off);
    EXPECT_TRUE(broker->mirroringCalls().empty());

    f.run([&](auto done) { model.requestPosition(Position::always, std::nullopt, done); });
    // Accepting records the consent first, for the named phone, and then moves to the pending
    // position, so the two calls are checked in that order.
    f.run([&](auto done) { model.acceptConsent(firstPhone, done); });
    EXPECT_EQ(broker->mirroringCalls(), (Calls{"acknowledge:" + firstPhone, "move:always"}));
    EXPECT_EQ(model.setting().effectivePosition(), Position::always);
    // Compares whole settings, so the model's copy cannot drift from the broker's in a field the
    // other checks leave out.
    EXPECT_EQ(model.setting(), broker->mirroringSetting());
    EXPECT_FALSE(model.message());

    // Consent on record: positions move directly, and the consent stays through "off".
    f.run([&](auto done) { model.requestPosition(Position::off, std::nullopt, done); });
    EXPECT_FALSE(model.isPresentingConsent());
    EXPECT_EQ(model.setting().effectivePosition(), Position::off);
    EXPECT_FALSE(model.setting().needsConsentScreen());
    EXPECT_EQ(broker->mirroringCalls().back(), "move:off");
}

TEST(RemoteMirroringModel, AcceptingAtTheChosenPositionOnlyAcknowledges) {
    Fixture f;
    auto broker = InMemoryRemoteApprovalBroker::withFixturePhones();
    RemoteMirroringModel model(broker, f.environment());
    // whenAway is already the chosen position, so accepting needs the acknowledgement and no move
    // after it.
    f.run([&](auto done) { model.requestPosition(Position::whenAway, std::nullopt, done); });
    f.run([&](auto done) { model.acceptConsent(firstPhone, done); });
    EXPECT_EQ(broker->mirroringCalls(), (Calls{"acknowledge:" + firstPhone}));
    EXPECT_EQ(model.setting().effectivePosition(), Position::whenAway);
}

TEST(RemoteMirroringModel, FailuresKeepTheSettingAndAFailedMoveReloads) {
    Fixture f;
    f.broker->setDevices({phone("P1")});
    // The failure is set for the move alone; the acknowledgement before it still succeeds.
    f.broker->fail(Op::moveRemoteMirroring, QuorvaneError::transport("The broker did not answer."));
    RemoteMirroringModel model(f.broker, f.environment());
    f.run([&](auto done) { model.requestPosition(Position::always, std::nullopt, done); });
    f.run([&](auto done) { model.acceptConsent("P1", done); });
    // The consent was recorded though the move failed: the model reads it back.
    EXPECT_EQ(f.broker->calls(),
              (std::vector<Op>{Op::acknowledgeRemoteMirroringConsent, Op::moveRemoteMirroring,
                               Op::remoteMirroringSetting}));
    EXPECT_FALSE(model.setting().needsConsentScreen());
    // The requested "always" was lost with the move, but the recorded consent now lets the default
    // choice, whenAway, take effect, so the result is neither "always" nor "off".
    EXPECT_EQ(model.setting().effectivePosition(), Position::whenAway);
    EXPECT_EQ(model.message(), "The broker did not answer.");
    EXPECT_TRUE(model.messageIsError());

    auto failing = std::make_shared<TestRemoteApprovalBroker>();
    failing->failEverything(QuorvaneError::transport("The broker did not answer."));
    // The typed null pointer selects the constructor that takes a broker over the one that takes a
    // store.
    RemoteMirroringModel unattached(std::shared_ptr<RemoteApprovalBroker>(), f.environment());
    const auto before = unattached.setting();
    // Attaching reads the setting straight away. When that read fails the model keeps the setting
    // it had and shows the error.
    f.run([&](auto done) { unattached.attach(failing, done); });
    EXPECT_EQ(failing->calls(), (std::vector<Op>{Op::remoteMirroringSetting}));
    EXPECT_EQ(unattached.setting(), before);
    EXPECT_TRUE(unattached.messageIsError());
    f.run([&](auto done) { unattached.attach(f.broker, done); });
    EXPECT_EQ(failing->calls().size(), 1u);
    // An acknowledgement naming no paired phone is refused and reported.
    f.run([&](auto done) { unattached.acceptConsent("unpaired", done); });
    EXPECT_EQ(unattached.message(), "The broker did not answer.");
}

TEST(RemoteMirroringModel, StoreFlowAndCaptures) {
    Fixture f;
    auto store = std::make_shared<InMemoryRemoteMirroringStore>();
    RemoteMirroringModel model(store, f.environment());
    f.run([&](auto done) { model.requestPosition(Position::always, std::nullopt, done); });
    // Asking for a position writes no consent to the store; accepting does.
    EXPECT_TRUE(store->setting.needsConsentScreen());
    f.run([&](auto done) { model.acceptConsent("P1", done); });
    EXPECT_EQ(store->setting, model.setting());
    EXPECT_EQ(model.setting().effectivePosition(), Position::always);
    // Going to off and back shows that the consent outlasts "off": the second request for "always"
    // opens no screen.
    f.run([&](auto done) { model.requestPosition(Position::off, std::nullopt, done); });
    f.run([&](auto done) { model.requestPosition(Position::always, std::nullopt, done); });
    EXPECT_FALSE(model.isPresentingConsent());
    EXPECT_EQ(store->setting, model.setting());
    // A model over a store takes no broker, and reads none.
    auto broker = InMemoryRemoteApprovalBroker::withFixturePhones();
    // The callback still runs although the broker is turned away, so a caller waiting for attach()
    // is not left hanging.
    f.run([&](auto done) { model.attach(broker, done); });
    EXPECT_TRUE(broker->mirroringCalls().empty());
    EXPECT_FALSE(model.hasBroker());

    auto fresh = std::make_shared<InMemoryRemoteMirroringStore>();
    RemoteMirroringModel capture(fresh, f.environment());
    // Writes a consent under the placeholder id checked below, without a screen or a paired phone;
    // the default choice then takes effect.
    capture.acknowledgeForCapture();
    EXPECT_EQ(capture.setting().effectivePosition(), Position::whenAway);
    EXPECT_EQ(fresh->setting.consent->phoneDeviceID, "capture-fixture");
    auto production = f.environment();
    // On the production channel both capture helpers do nothing: the store gets no consent and the
    // screen stays closed.
    production.productionChannel = true;
    auto untouched = std::make_shared<InMemoryRemoteMirroringStore>();
    RemoteMirroringModel shipped(untouched, production);
    shipped.acknowledgeForCapture();
    shipped.presentConsentForCapture();
    EXPECT_TRUE(untouched->setting.needsConsentScreen());
    EXPECT_FALSE(shipped.isPresentingConsent());
}

TEST(RemoteDevicesModel, ReadsUnpairsAndReportsWhatEnded) {
    Fixture f;
    RemoteDevicesModel none(nullptr, false, f.environment());
    // Having no broker is a state of its own, unavailable, which names the missing route; a broker
    // that fails gives failed, as the end of this test shows.
    f.run([&](auto done) { none.load(done); });
    ASSERT_EQ(none.devices().kind(), RemoteDevicesState::Case::unavailable);
    EXPECT_EQ(none.devices().gap()->route, "the Quorvane broker");

    f.broker->setDevices({phone("P1", 2), phone("P2")});
    // Two ended grants for P1 lead to "2 live grants were ended" below; P2 has none and gets the
    // other wording.
    f.broker->setEndedGrants("P1", {fixedID(1), fixedID(2)});
    RemoteDevicesModel model(nullptr, false, f.environment());
    // Attaching loads the list by itself, which accounts for the single pairedDevices call checked
    // below.
    f.run([&](auto done) { model.attach(f.broker, done); });
    ASSERT_TRUE(model.devices().value());
    EXPECT_EQ(model.devices().value()->size(), 2u);
    EXPECT_EQ(model.firstPhoneDeviceID(), "P1");

    f.run([&](auto done) { model.confirmUnpair(done); });  // nothing pending
    EXPECT_EQ(f.broker->calls(), (std::vector<Op>{Op::pairedDevices}));

    // Unpairing takes two steps: a device is marked, then confirmed. Success clears the mark and
    // reads the list again, so P2 alone remains.
    model.setPendingUnpair(model.devices().value()->front());
    f.run([&](auto done) { model.confirmUnpair(done); });
    EXPECT_EQ(model.message(), "Ada's phone was unpaired. 2 live grants were ended for good. "
                               "Re-pairing does not bring them back.");
    EXPECT_FALSE(model.messageIsError());
    EXPECT_FALSE(model.isWorking());
    EXPECT_FALSE(model.pendingUnpair());
    ASSERT_EQ(model.devices().value()->size(), 1u);
    EXPECT_EQ(model.devices().value()->front().phoneDeviceID, "P2");

    // With no grants to end the message says so in words instead of reporting a count of zero.
    model.setPendingUnpair(model.devices().value()->front());
    f.run([&](auto done) { model.confirmUnpair(done); });
    EXPECT_EQ(model.message(), "Ada's phone was unpaired. It had no live grants, so none were "
                               "ended. Re-pairing does not bring them back.");

    // A phone the broker no longer knows: its refusal, and the list is not read again.
    model.setPendingUnpair(phone("P9"));
    // Taken just before the refusal, so the one call added is the attempt to unpair; a second
    // would mean that the list had been read again.
    const auto reads = f.broker->calls().size();
    f.run([&](auto done) { model.confirmUnpair(done); });
    EXPECT_EQ(model.message(), "That device is not paired with this Mac.");
    EXPECT_TRUE(model.messageIsError());
    EXPECT_EQ(f.broker->calls().size(), reads + 1);

    // With the second argument true, attach() finishes without reading from the broker, so the
    // list stays at loading.
    RemoteDevicesModel fixture(f.broker, true, f.environment());
    f.run([&](auto done) { fixture.attach(std::make_shared<TestRemoteApprovalBroker>(), done); });
    EXPECT_EQ(fixture.devices().kind(), RemoteDevicesState::Case::loading);

    auto failing = std::make_shared<TestRemoteApprovalBroker>();
    failing->failEverything(QuorvaneError::transport("The broker did not answer."));
    RemoteDevicesModel failed(failing, false, f.environment());
    f.run([&](auto done) { failed.load(done); });
    // A failed load puts the broker's text into the state itself.
    EXPECT_EQ(failed.devices(), RemoteDevicesState::failed("The broker did not answer."));
}

// The id 7 has to match the grant the tests present; asking for 9 at the end of the arming test
// gives an error and no prompt.
RemoteArmingDisclosureProjection disclosure() {
    RemoteArmingDisclosureProjection d;
    d.grantID = fixedID(7);
    d.scopeLabel = "Website";
    d.expiresAt = t0 + 24h;
    d.decidingDeviceName = "Ada's phone";
    return d;
}

TEST(RemoteArmingModel, PresentDeclineArmAndApply) {
    Fixture f;
    // Without a broker, presenting and applying still finish, but leave neither a prompt nor a
    // message.
    RemoteArmingModel without(nullptr, f.environment());
    f.run([&](auto done) { without.present(fixedID(7), done); });
    f.run([&](auto done) { without.applyDecision("pending", done); });
    EXPECT_FALSE(without.prompt());
    EXPECT_FALSE(without.message());

    f.broker->setDisclosure(disclosure());
    GrantSummary armed;
    armed.id = fixedID(7);
    armed.scopeLabel = "Website";
    armed.expiresAt = t0 + 24h;
    RemoteArmingModel model(f.broker, f.environment());
    f.run([&](auto done) { model.arm(done); });  // no prompt: nothing
    EXPECT_TRUE(f.broker->calls().empty());
    f.run([&](auto done) { model.present(fixedID(7), done); });
    ASSERT_TRUE(model.prompt());
    // Declining is local to the model: afterwards the log still holds just the armingPrompt call.
    model.decline();
    EXPECT_FALSE(model.prompt());
    EXPECT_EQ(model.message(),
              "Nothing was armed. The grant still authorizes nothing until you confirm it here.");
    EXPECT_EQ(f.broker->calls(), (std::vector<Op>{Op::armingPrompt}));

    f.run([&](auto done) { model.present(fixedID(7), done); });
    // When the approval is denied the prompt stays up, so the owner can try again without
    // presenting the grant anew, and isWorking() is back to false.
    f.broker->fail(Op::arm, QuorvaneError::approvalDenied());
    f.run([&](auto done) { model.arm(done); });
    EXPECT_TRUE(model.prompt());
    EXPECT_TRUE(model.messageIsError());
    EXPECT_FALSE(model.isWorking());

    // A second broker, on which no failure has been set, for the path where arming succeeds.
    auto working = std::make_shared<TestRemoteApprovalBroker>();
    working->setDisclosure(disclosure());
    working->setArmed(armed);
    RemoteArmingModel arming(working, f.environment());
    f.run([&](auto done) { arming.present(fixedID(7), done); });
    f.run([&](auto done) { arming.arm(done); });
    EXPECT_FALSE(arming.prompt());
    // t0 plus 24 hours in the fixture's locale and zone. The character before AM is a narrow
    // no-break space, so an ordinary space would not match.
    EXPECT_EQ(arming.message(), "Website is armed. It expires Jan 16, 2027, 8:00\u202fAM.");
    EXPECT_FALSE(arming.messageIsError());

    // No outcome has been set on this broker yet, so it refuses and lastOutcome() stays empty.
    f.run([&](auto done) { arming.applyDecision("pending", done); });
    EXPECT_EQ(arming.message(), "Remote approvals are not configured on this Mac.");
    EXPECT_FALSE(arming.lastOutcome());
    working->setOutcome(RemoteDecisionOutcomeProjection::noDecisionYet());
    f.run([&](auto done) { arming.applyDecision("pending", done); });
    EXPECT_EQ(arming.lastOutcome(), RemoteDecisionOutcomeProjection::noDecisionYet());
    // Takes the outcome away again: the next call fails, and the model keeps the last outcome it
    // received.
    working->setOutcome(std::nullopt);
    f.run([&](auto done) { arming.applyDecision("pending", done); });
    EXPECT_EQ(arming.lastOutcome(), RemoteDecisionOutcomeProjection::noDecisionYet());

    f.run([&](auto done) { arming.present(fixedID(9), done); });
    EXPECT_FALSE(arming.prompt());
    EXPECT_TRUE(arming.messageIsError());
}

TEST(ProductionBannerModel, DismissedBannersComeBackWhenCleared) {
    Fixture f;
    // Banners are worked out from the document and the time passed in on each call; what the model
    // itself remembers is which ones were dismissed.
    QuorvaneMetadata doc;
    Grant g;
    g.id = fixedID(1);
    // A production grant with a deciding device that has not expired at t0: this is the case that
    // yields one banner.
    g.includesProduction = true;
    g.decidingDeviceID = "P1";
    g.createdAt = t0;
    g.expiresAt = t0 + 24h;
    doc.grants = {g};
    ProductionBannerModel model;
    EXPECT_EQ(model.banners(doc, t0).size(), 1u);
    model.dismiss(fixedID(1));
    EXPECT_TRUE(model.banners(doc, t0).empty());
    model.clearDismissed();
    EXPECT_EQ(model.banners(doc, t0).size(), 1u);
    // The dismissal has already been cleared, so the empty result comes from the revocation alone.
    doc.grants[0].revokedAt = t0;
    EXPECT_TRUE(model.banners(doc, t0).empty());
}

TEST(RemotePairingCeremonyModel, WordsOnlyWithAWordList) {
    Fixture f;
    RemotePairingPayload payload;
    payload.createdAt = 1'800'000'000;
    RemoteSASInputs inputs;
    inputs.nonce = "nonce";
    RemotePairingCeremonyModel without(payload, std::nullopt, std::nullopt);
    // The inputs are kept even though no words can be made from them. The step stays at the QR
    // code and the message gives the reason.
    without.phoneResponded(inputs);
    EXPECT_EQ(without.step(), RemotePairingStep::showQR);
    EXPECT_TRUE(without.words().empty());
    EXPECT_EQ(without.message(), RemotePairingContent::noWordlistMessage);
    EXPECT_TRUE(without.sasInputs());
    // The payload lives for 120 seconds from createdAt, all of which remain at t0. One second past
    // the end, at 121, it is no longer fresh.
    EXPECT_EQ(without.secondsRemaining(t0), 120);
    EXPECT_FALSE(without.isFresh(t0 + 121s));

    // Read from a file in the repository, which must be available where the tests run, since the
    // rest of this test needs its words.
    const std::optional<RemoteSASWordlist> wordlist =
        RemoteSASWordlist::load(RemoteSASWordlist::repositoryFileURL());
    RemotePairingCeremonyModel with(payload, std::nullopt, wordlist);
    // Both ceremonies share one payload, so the id belongs to the ceremony and is not derived from
    // the payload.
    EXPECT_NE(with.id(), without.id());
    with.phoneResponded(inputs);
    EXPECT_EQ(with.step(), RemotePairingStep::compareWords);
    // Computed from the same list and inputs as the model's words, so the test checks that the
    // model passes both on unchanged, not the wording itself.
    const auto expected = wordlist->words(inputs);
    EXPECT_EQ(with.words(), std::vector<std::string>(expected.begin(), expected.end()));
}

}  // namespace remote_models_tests
}  // namespace quorvane
