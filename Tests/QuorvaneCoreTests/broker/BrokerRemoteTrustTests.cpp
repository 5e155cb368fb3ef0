/*
 * Exercises which phone records the broker believes and which changes need the owner's proof. A
 * pin counts as a paired phone when its code verifies under the device record signer; the others
 * stay in the document but are neither listed nor sent requests, and the owner is told of them
 * once through the audit trail. TamperedWorld and ProofWorld prepare documents for these two
 * concerns, and compose swaps in other stores or signers before a broker is built. The proof tests
 * make the authenticator refuse first, check that nothing changed, and in most cases then repeat
 * the call with the proof given. Reads through world.store show what was really written, apart
 * from what the broker answers.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/remote/DeviceRecordSigning.hpp"
#include "QuorvaneCore/remote/RemoteDeviceKeyThumbprint.hpp"
#include "QuorvaneCore/remote/RemoteDevicePairingPolicy.hpp"
#include "QuorvaneCore/remote/RemoteRoster.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvaneCoreTests/broker/RemoteCoordinatorDouble.hpp"
#include "QuorvaneCoreTests/remote/RemoteDecisionFixture.hpp"
#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane::brokertest {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::errorOf;
using Position = RemoteMirrorEligibility::Position;
namespace fixture = remote_decision_fixture;

const std::string adaID = "AAAAAAAA-0000-4000-8000-000000000001";
// Also serves further down as the ID of a revoked phone and of a row that appears after migration.
const std::string plantedID = "BBBBBBBB-0000-4000-8000-000000000001";
const std::string renamedID = "CCCCCCCC-0000-4000-8000-000000000001";

// Keeps the broker's order, so comparing the result with a list checks the order as well as the
// membership.
std::vector<std::string> listed(QuorvaneBroker& broker) {
    std::vector<std::string> ids;
    for (const auto& device : broker.listPairedDevices()) {
        ids.push_back(device.phoneDeviceID);
    }
    return ids;
}

// A phone paired here, one whose pin was written into the file by something else, and one
// renamed in the file after this broker coded it.
struct TamperedWorld : BrokerWorld {
    fixture::Phone ada{adaID, "Ada's phone"};
    fixture::Phone planted{plantedID, "Planted phone"};
    fixture::Phone renamed{renamedID, "Cy's phone"};
    // Declared after renamed because members are initialised in order of declaration and this one
    // copies its pin.
    DevicePairingRecord renamedPin = trusted(renamed.pin);

    TamperedWorld() {
        // The name is changed after the pin was coded, so the code still covers the old name and
        // no longer verifies.
        renamedPin.deviceName = "Your bank";
        changeWorld([&](QuorvaneMetadata& document) {
            // Only the first pin is stored with a valid code: planted.pin goes in without one, and
            // renamedPin carries one that no longer fits.
            document.devicePairings = {trusted(ada.pin), planted.pin, renamedPin};
        });
    }
};

TEST(BrokerRemoteTrust, PinsTheBrokerDidNotCodeAreNotPairedPhonesAndTheOwnerIsToldOnce) {
    TamperedWorld world;
    // Read before any broker exists, so the comparison further down can show that setting pins
    // aside rewrote none of them.
    const QuorvaneMetadata stored = world.store->load();
    auto broker = world.broker();
    EXPECT_EQ(listed(*broker), std::vector<std::string>{adaID});
    // One notice for each pin set aside, in the order the document holds them. The notice for the
    // renamed pin quotes the name now in the file, "Your bank", not the one it was paired under.
    const Trail told = {
        {AuditDecision::blocked, DeviceRecordTrust::untrustedPinNotice(world.planted.pin)},
        {AuditDecision::blocked, DeviceRecordTrust::untrustedPinNotice(world.renamedPin)}};
    EXPECT_EQ(auditTrail(world, "remote.device.untrusted"), told);
    EXPECT_EQ(told[1].second,
              "The record of a paired phone (Your bank) was not written by Quorvane on this "
              "computer, so it is not trusted: that phone answers no request and is sent none. "
              "Pair it again if it is yours.");
    // Not again, by this broker or another of the process; and nothing was deleted.
    EXPECT_EQ(listed(*broker), std::vector<std::string>{adaID});
    // world.broker() builds another broker here, which must stay silent too: having told the owner
    // is not remembered by a single broker alone.
    EXPECT_EQ(listed(*world.broker()), std::vector<std::string>{adaID});
    EXPECT_EQ(auditTrail(world, "remote.device.untrusted"), told);
    EXPECT_EQ(world.store->load().devicePairings, stored.devicePairings);

    // Nor are they sent a request or asked for a credential.
    auto coordinator = std::make_shared<ScriptedCoordinator>();
    // Publishing needs a consent, and this world starts without the setting. It is dated a minute
    // before the fixed time.
    world.changeWorld([&](QuorvaneMetadata& document) {
        document.remoteMirroringSetting =
            document.remoteMirroringSetting.acknowledged(fixedTime(-60), adaID);
    });
    broker->configureRemoteApprovals(coordinator);
    ASSERT_EQ(broker->publishRemoteApproval(fixture::actionRequest(), std::nullopt),
              RemotePublishOutcome::published());
    ASSERT_EQ(coordinator->published.size(), 1u);
    // Three pins are in the document, but there is one recipient and one summary, so the two
    // others take no part in the publication.
    EXPECT_EQ(coordinator->published[0].second.recipients, std::vector<std::string>{adaID});
    EXPECT_EQ(coordinator->published[0].first.summaries.size(), 1u);
}

// Five phones this broker coded, one paired before the others: the four paired last are
// the paired phones, and the owner is told once of the one set aside, which stays in the
// document for when there is room again.
TEST(BrokerRemoteTrust, PastFourPhonesTheOldestIsSetAsideAndTheOwnerIsToldOnce) {
    BrokerWorld world;
    std::vector<fixture::Phone> phones;
    // The digit completes the first group of the ID, giving five distinct phones, DDDDDDD1 to
    // DDDDDDD5, named Phone 1 to Phone 5.
    for (int n = 1; n <= 5; ++n) {
        phones.emplace_back("DDDDDDD" + std::to_string(n) + "-0000-4000-8000-000000000001",
                            "Phone " + std::to_string(n));
    }
    // Index 2 is Phone 3. Making a phone in the middle the oldest shows that the choice goes by
    // pairing time: dropping the first or the last row would leave the wrong four.
    phones[2].pin.pairedAt -= 24h;
    world.changeWorld([&](QuorvaneMetadata& document) {
        for (const auto& phone : phones) {
            // Each pin is coded only now, after the pairing time was moved, so the code covers the
            // changed time and the pin is set aside for its age alone.
            document.devicePairings.push_back(world.trusted(phone.pin));
        }
    });
    auto broker = world.broker();
    const std::vector<std::string> four = {phones[0].deviceID, phones[1].deviceID,
                                           phones[3].deviceID, phones[4].deviceID};
    EXPECT_EQ(listed(*broker), four);
    const Trail told = {{AuditDecision::blocked, DeviceRecordTrust::pinBeyondLimitNotice(phones[2].pin)}};
    EXPECT_EQ(auditTrail(world, "remote.device.beyondLimit"), told);
    EXPECT_EQ(told[0].second,
              "The record of a paired phone (Phone 3) was set aside: this computer uses at most 4 "
              "paired phones, the ones paired last, so that phone answers no request and is sent "
              "none. Unpair one of the others to use it again.");
    EXPECT_EQ(listed(*world.broker()), four);
    EXPECT_EQ(auditTrail(world, "remote.device.beyondLimit"), told) << "not again";
    // The fifth pin is kept in a list of its own, separate from the paired phones, which is what
    // lets it be used again once another is unpaired.
    const auto stored = world.store->load();
    ASSERT_EQ(stored.devicePairingsBeyondLimit.size(), 1u);
    EXPECT_EQ(stored.devicePairingsBeyondLimit[0].phoneDeviceID, phones[2].deviceID);
}

TEST(BrokerRemoteTrust, TheActivityTrailRemembersWhatTheOwnerWasToldAcrossRuns) {
    TamperedWorld world;
    // The document's own trail, and a new signer with the same key for every broker, as
    // each run of the service has.
    world.compose = [&](QuorvaneBroker::Collaborators& parts) {
        // Without a separate audit collaborator the events go to the document's own trail, which
        // is what count() reads.
        parts.audit = nullptr;
        // The key has to be the one this world's pins were coded with. Under another key Ada's pin
        // would fail as well, and the list would be empty.
        parts.deviceRecordSigner =
            std::make_shared<DeviceRecordSigner>(platform::asBytes("device-record-key-of-this-world!"));
    };
    auto count = [&] {
        // Loads the document on each call, so the count reflects what the latest broker wrote.
        const auto audit = world.store->load().audit;
        return std::count_if(audit.begin(), audit.end(), [](const AuditEvent& event) {
            return event.operation == "remote.device.untrusted";
        });
    };
    EXPECT_EQ(listed(*world.broker()), std::vector<std::string>{adaID});
    // One event for the planted pin and one for the renamed pin. The second broker has a new
    // signer and still adds none, so the stored trail itself must be what stops a repeat.
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(listed(*world.broker()), std::vector<std::string>{adaID});
    EXPECT_EQ(count(), 2);
}

// A signer whose migration record is not yet written, or cannot be read.
class MigratingSigner final : public DeviceRecordSigning {
  public:
    // Passes the work to a real signer, as the members below do. The one behaviour added is that
    // migrationRecorded() can be made to fail.
    std::string code(const std::vector<std::string>& fields) const override {
        return signer.code(fields);
    }
    bool migrationRecorded() const override {
        // Throws before the real signer is asked, so a caller learns that the answer is unknown,
        // which differs from hearing that no migration was recorded.
        if (unreadable) {
            throw QuorvaneError::storage("The keychain could not be read.");
        }
        return signer.migrationRecorded();
    }
    void recordMigration() const override { signer.recordMigration(); }
    std::optional<EndedPhones> endedPhones() const override { return signer.endedPhones(); }
    void changeEndedPhones(const EndedPhonesChange& change) const override {
        signer.changeEndedPhones(change);
    }

    // The second argument starts the signer with no migration on record, which the test needs for
    // the first coding of old rows to happen.
    DeviceRecordSigner signer{platform::asBytes("a key never migrated before"), false};
    // Switched by the test while brokers hold the same signer, so it takes effect at their next
    // question.
    bool unreadable = false;
};

TEST(BrokerRemoteTrust, RowsKeptFromBeforeCodesAreCodedOnceAndNoneAfter) {
    BrokerWorld world;
    auto signer = std::make_shared<MigratingSigner>();
    world.compose = [&](QuorvaneBroker::Collaborators& parts) { parts.deviceRecordSigner = signer; };
    const fixture::Phone ada{adaID};
    const DeviceRevocationRecord revocation{
        "acct", plantedID, fixedTime(-60), adaID, 1, RemoteRevocationReason::lost, fixedTime(-30),
        fixedTime(-10)};
    world.changeWorld([&](QuorvaneMetadata& document) {
        // Both rows are stored without a code, as rows from before codes would be.
        document.devicePairings = {ada.pin};
        document.deviceRevocations = {revocation};
    });
    const QuorvaneMetadata before = world.store->load();

    // While the record cannot be read nothing is coded, and so nothing is trusted.
    signer->unreadable = true;
    // An unknown migration state does not surface as an error here. The list is simply empty, and
    // the document keeps its uncoded rows for a later attempt.
    EXPECT_TRUE(world.broker()->listPairedDevices().empty());
    EXPECT_EQ(world.store->load().devicePairings, before.devicePairings);
    EXPECT_EQ(world.store->load().deviceRevocations, before.deviceRevocations);

    // Once the record can be read, the next broker codes the rows already present, lists the phone
    // and records the migration. That record is what closes the door to later rows.
    signer->unreadable = false;
    EXPECT_EQ(listed(*world.broker()), std::vector<std::string>{adaID});
    EXPECT_TRUE(signer->migrationRecorded());
    const auto migrated = world.store->load();
    // Pins and revocations are both coded in the one migration. A revocation left out would stay
    // without a code, since later rows are not given one.
    EXPECT_TRUE(signer->verifies(migrated.devicePairings.at(0)));
    EXPECT_TRUE(signer->verifies(migrated.deviceRevocations.at(0)));
    // Its clearance was on record before codes were: it still stands.
    EXPECT_FALSE(migrated.deviceRevocations[0].isActive());

    // A row without a code that appears afterwards is never trusted.
    const fixture::Phone later{plantedID, "Later phone"};
    world.changeWorld([&](QuorvaneMetadata& document) { document.devicePairings.push_back(later.pin); });
    EXPECT_EQ(listed(*world.broker()), std::vector<std::string>{adaID});
    // The later row keeps its missing code. If it were coded on sight, adding a row to the file
    // would be enough to make a paired phone.
    EXPECT_FALSE(world.store->load().devicePairings.at(1).mac.has_value());
}

// --- The verbs that lower protection ----------------------------------------------------------

// A phone paired here with a live grant it made, and the owner's mirroring choice "when away".
struct ProofWorld : BrokerWorld {
    // The one paired phone, which is also the phone that approved the grant below, so unpairing it
    // has a grant to end.
    fixture::Phone ada{adaID, "Ada's phone"};

    ProofWorld() {
        changeWorld([&](QuorvaneMetadata& document) {
            document.devicePairings = {trusted(ada.pin)};
            // With a consent on record the chosen position takes effect, so widening it really
            // does lower protection.
            document.remoteMirroringSetting =
                document.remoteMirroringSetting.acknowledged(fixedTime(-60), adaID);
            Grant g;
            g.id = fixedID(101);
            g.scope = GrantScope::projects({projectID});
            g.environmentIDs = {environmentID};
            g.bindings = {{bindingID, projectID, environmentID, {Operation::githubRateLimit}}};
            g.createdAt = fixedTime(-60);
            g.duration = GrantDuration::oneDay;
            // Lies after the fixed time, which keeps the grant live. armedAt is left unset, as the
            // arming test relies on.
            g.expiresAt = fixedTime(86400);
            g.policyRevision = std::string(Grant::currentPolicyRevision);
            g.digest = std::string(64, 'c');
            // Links the grant to the phone. Through this ID, unpairing finds the grants to end and
            // returns their IDs.
            g.decidingDeviceID = adaID;
            // Computed last, once the other fields are set, because a field changed after coding
            // would leave a code that no longer fits.
            g.mac = signer->mac(g);
            document.grants = {g};
        });
    }
};

// Each way the owner can fail to give the proof.
const std::vector<std::pair<std::string, QuorvaneError>> refusals = {
    {"the owner cancels", QuorvaneError::approvalDenied()},
    {"nobody can be asked",
     QuorvaneError::policyDenied(LocalOwnerAuthentication::cannotAuthenticateMessage)},
};

TEST(BrokerRemoteTrust, UnpairingNeedsTheOwnersProofAndChangesNothingWithout) {
    for (const auto& [name, refusal] : refusals) {
        SCOPED_TRACE(name);
        ProofWorld world;
        const QuorvaneMetadata before = world.store->load();
        world.authenticator->failWith(refusal);
        auto broker = world.broker();
        EXPECT_EQ(errorOf([&] { broker->unpairDevice(adaID); }), refusal);
        // Compares the whole document, so the pin, the grant and the mirroring setting must all be
        // as they were.
        EXPECT_EQ(world.store->load(), before);
        // The watermark is kept by the signer, outside the document, so the comparison above would
        // not notice it moving. It must not advance before the proof is given.
        EXPECT_EQ(world.signer->revocationWatermark().value_or(0), 0);
        EXPECT_TRUE(world.audit->events().empty());
        // The owner was asked exactly once and the refusal was final: there is no second prompt.
        ASSERT_EQ(world.authenticator->requests().size(), 1u);
        EXPECT_EQ(world.authenticator->requests()[0].reason,
                  "Unpair \"Ada's phone\" from this computer and end every grant it approved");
        EXPECT_TRUE(world.authenticator->requests()[0].accounts.empty()) << "it unlocks nothing";
    }
    ProofWorld world;
    auto broker = world.broker();
    // Returns the IDs of the grants ended, here the one Ada's phone approved in ProofWorld.
    EXPECT_EQ(broker->unpairDevice(adaID), std::vector<UUID>{fixedID(101)});
    EXPECT_TRUE(world.store->load().devicePairings.empty());
    ASSERT_EQ(world.authenticator->contexts().size(), 1u);
    EXPECT_TRUE(world.authenticator->contexts()[0]->isInvalidated()) << "the proof is spent";
    // A pin no code vouches for goes the same way: removing it trusts nothing.
    const fixture::Phone planted{plantedID};
    world.changeWorld([&](QuorvaneMetadata& document) { document.devicePairings = {planted.pin}; });
    // The planted phone approved no grant, so nothing is returned, but its row is still removed.
    EXPECT_TRUE(broker->unpairDevice(plantedID).empty());
    EXPECT_TRUE(world.store->load().devicePairings.empty());
    // Two prompts in all, so removing a pin without a valid code needs the proof just as removing
    // a coded one does.
    EXPECT_EQ(world.authenticator->requests().size(), 2u);
}

TEST(BrokerRemoteTrust, MirroringMoreOftenNeedsTheOwnersProofMirroringLessDoesNot) {
    struct Case {
        Position from;
        Position to;
        bool asks;
    };
    // Proof is asked when the target is wider than the start, in the order off, whenAway, always.
    // Off to whenAway asks, always to whenAway does not, and staying at always does not either.
    const Case cases[] = {
        {Position::whenAway, Position::always, true}, {Position::off, Position::always, true},
        {Position::off, Position::whenAway, true},    {Position::always, Position::whenAway, false},
        {Position::always, Position::off, false},     {Position::whenAway, Position::off, false},
        {Position::always, Position::always, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(RemoteMirrorEligibility::rawValue(each.from) + " to " +
                     RemoteMirrorEligibility::rawValue(each.to));
        ProofWorld world;
        world.changeWorld([&](QuorvaneMetadata& document) {
            // Written straight into the document, so the starting position itself causes no prompt
            // and no audit event.
            document.remoteMirroringSetting.chosenPosition = each.from;
        });
        const QuorvaneMetadata before = world.store->load();
        // Left in place for the cases that should not ask: they have to succeed while any prompt
        // would be denied.
        world.authenticator->failWith(QuorvaneError::approvalDenied());
        auto broker = world.broker();
        if (each.asks) {
            EXPECT_EQ(errorOf([&] { broker->moveRemoteMirroring(each.to); }),
                      QuorvaneError::approvalDenied());
            EXPECT_EQ(world.store->load(), before);
            EXPECT_TRUE(world.audit->events().empty());
            // Clears the refusal, so the same move can be made again with the proof given.
            world.authenticator->failWith(std::nullopt);
        }
        EXPECT_EQ(broker->moveRemoteMirroring(each.to).chosenPosition, each.to);
        EXPECT_EQ(world.store->load().remoteMirroringSetting.chosenPosition, each.to);
        // A widening move counts 2 prompts, the refused one and the accepted one. The other moves
        // count 0.
        EXPECT_EQ(world.authenticator->requests().size(), each.asks ? 2u : 0u);
    }
}

// A store whose reads answer an older mirroring choice than its document holds.
class StaleSettingStore final : public MetadataStore {
  public:
    using MetadataStore::MetadataStore;
    // Changes what a read returns and leaves the file alone, which imitates a choice that changed
    // between the read that decides whether to ask and the write.
    QuorvaneMetadata load() override {
        QuorvaneMetadata document = MetadataStore::load();
        document.remoteMirroringSetting.chosenPosition = Position::always;
        return document;
    }
};

TEST(BrokerRemoteTrust, AMoveThatWidensMirroringOnlyOnceTheCallRanIsRefused) {
    ProofWorld world;
    world.changeWorld([](QuorvaneMetadata& document) {
        document.remoteMirroringSetting.chosenPosition = Position::off;
    });
    auto stale = std::make_shared<StaleSettingStore>(world.temp.path());
    // The broker gets the stale store, while world.store stays an ordinary one, so the last check
    // below reads the position really on file.
    world.compose = [&](QuorvaneBroker::Collaborators& parts) { parts.metadata = stale; };
    // Read as "always", "when away" asks nothing; the document says "off", so it would widen.
    EXPECT_EQ(errorOf([&] { world.broker()->moveRemoteMirroring(Position::whenAway); }),
              QuorvaneError::approvalDenied());
    EXPECT_TRUE(world.authenticator->requests().empty());
    EXPECT_EQ(world.store->load().remoteMirroringSetting.chosenPosition, Position::off);
}

TEST(BrokerRemoteTrust, ArmingAPhonesGrantNeedsTheOwnersProof) {
    for (const auto& [name, refusal] : refusals) {
        SCOPED_TRACE(name);
        ProofWorld world;
        world.authenticator->failWith(refusal);
        auto broker = world.broker();
        // Names the unarmed grant that ProofWorld stores. A refusal must leave armedAt unset and
        // write no audit event.
        EXPECT_EQ(errorOf([&] { broker->armRemoteGrant(fixedID(101)); }), refusal);
        EXPECT_FALSE(world.store->load().grants.front().armedAt.has_value());
        EXPECT_TRUE(world.audit->events().empty());
    }
}

// The pairing ceremony with a phone the account's roster lists: the code this computer
// showed, the words both screens showed, and the roster's record of the phone's keys.
struct Ceremony {
    fixture::Phone phone{"DDDDDDDD-0000-4000-8000-000000000001", "Dee's phone"};
    RemotePairingPayload payload{"pairing", "0F0F0F0F-0000-4000-8000-0000000000AA", "acct", "S",
                                 "K", "nonce", 0};
    RemoteSASInputs confirmed;
    RemoteRoster roster;

    explicit Ceremony(Date now) {
        // The payload's time comes from the caller's clock, in whole seconds. Left at the 0 given
        // above, it would lie far in the past and count as stale.
        payload.createdAt =
            std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
        const auto& pin = phone.pin;
        // Repeats the payload's nonce, S and K, followed by the thumbprints of the phone's five
        // keys, so the code shown, the words confirmed and the roster all describe the same phone.
        confirmed = {"nonce",           "S",           "K",
                     pin.sigThumbprint, pin.sigwThumbprint, pin.apvThumbprint,
                     pin.sumThumbprint, pin.sum2Thumbprint};
        RemoteRosterDevice device;
        device.id = phone.deviceID;
        device.name = pin.deviceName;
        device.kind = "phone";
        device.status = "active";
        // The order must follow remotePhoneRoles, because the loop pairs key i with role i. The
        // array holds five entries, so the roles may not outnumber them.
        const platform::Bytes* keys[] = {&pin.sigPublicKey, &pin.sigwPublicKey, &pin.apvPublicKey,
                                         &pin.sumPublicKey, &pin.sum2PublicKey};
        for (std::size_t i = 0; i < remotePhoneRoles.size(); ++i) {
            const platform::ByteView point(*keys[i]);
            // An uncompressed point is one leading byte, then 32 bytes of X and 32 of Y. The
            // slices therefore start at 1 and 33, and each is base64url coded as a JWK coordinate.
            RemoteRosterJWK jwk{"EC", "P-256",
                                platform::crypto::base64URLEncode(point.subspan(1, 32)),
                                platform::crypto::base64URLEncode(point.subspan(33, 32))};
            // The thumbprint comes back as an optional and is dereferenced unchecked, so the
            // fixture's keys must be well formed.
            device.keys.push_back({remotePhoneRoles[i], jwk, *RemoteDeviceKeyThumbprint::p256(point)});
        }
        roster.devices = {device};
    }
};

TEST(BrokerRemoteTrust, PairingAPhoneNeedsTheOwnersProofAndWritesACodedPin) {
    for (const auto& [name, refusal] : refusals) {
        SCOPED_TRACE(name);
        ProofWorld world;
        const Ceremony ceremony(world.clock->now());
        const QuorvaneMetadata before = world.store->load();
        world.authenticator->failWith(refusal);
        auto broker = world.broker();
        EXPECT_EQ(errorOf([&] {
                      broker->pairDevice(ceremony.phone.deviceID, ceremony.confirmed,
                                         ceremony.payload, ceremony.roster);
                  }),
                  refusal);
        // No pin was written, and ProofWorld's existing pin and grant are untouched by the refused
        // attempt.
        EXPECT_EQ(world.store->load(), before);
        ASSERT_EQ(world.authenticator->requests().size(), 1u);
        EXPECT_EQ(world.authenticator->requests()[0].reason,
                  "Pair \"Dee's phone\" with this computer, so it can approve requests");
    }

    ProofWorld world;
    const Ceremony ceremony(world.clock->now());
    auto broker = world.broker();
    const DevicePairingRecord pinned = broker->pairDevice(
        ceremony.phone.deviceID, ceremony.confirmed, ceremony.payload, ceremony.roster);
    // The returned record already carries a code that verifies, so the new phone counts as paired
    // at once. The listing below confirms it.
    EXPECT_TRUE(world.deviceSigner->verifies(pinned));
    EXPECT_EQ(pinned.apvPublicKey, ceremony.phone.pin.apvPublicKey);
    // Earliest paired first: the ceremony's phone was paired at the world's clock.
    EXPECT_EQ(listed(*broker), (std::vector<std::string>{ceremony.phone.deviceID, adaID}));
    EXPECT_EQ(auditTrail(world, "remote.device.pair"),
              (Trail{{AuditDecision::approved, "Paired \"Dee's phone\" with this computer."}}));
    EXPECT_TRUE(world.authenticator->contexts().back()->isInvalidated());

    // The pairing rules refuse before the owner is asked anything.
    RemotePairingPayload stale = ceremony.payload;
    // An hour older than the payload that was just accepted, with nothing else changed, so age
    // alone causes the refusal.
    stale.createdAt -= 3600;
    EXPECT_EQ(errorOf([&] {
                  broker->pairDevice(ceremony.phone.deviceID, ceremony.confirmed, stale,
                                     ceremony.roster);
              }),
              QuorvaneError::policyDenied(PairingRefusal::staleQRPayload().description()));
    // The single prompt is the one from the successful pairing above. The stale attempt added
    // none.
    EXPECT_EQ(world.authenticator->requests().size(), 1u);
}

}  // namespace
}  // namespace quorvane::brokertest
