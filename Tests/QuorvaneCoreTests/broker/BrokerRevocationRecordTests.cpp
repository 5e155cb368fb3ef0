/*
 * Checks that a grant or a phone the owner has ended stays ended when the metadata file goes back
 * to an earlier state. A test ends something through the broker or the device trust, rewrites the
 * file directly through the world's store, then asks again. The restored rows still carry valid
 * codes, so the refusal has to come from a record of ended grants and phones reached through the
 * signers, outside the file. Other tests make a save, a record write or a record read fail, or
 * begin with no record, which is then filled from the document's revocations.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QuorvaneCore/agents/AgentBindings.hpp"
#include "QuorvaneCore/agents/AgentOrigin.hpp"
#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/grants/GrantSigning.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/remote/DeviceRecordSigning.hpp"
#include "QuorvaneCore/remote/RemoteDevicePairingPolicy.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvaneCoreTests/remote/RemoteDecisionFixture.hpp"

namespace quorvane::brokertest {
namespace revocation_record_tests {

using namespace std::chrono_literals;
using quorvane::testing::errorOf;
namespace fixture = remote_decision_fixture;

const std::string phoneID = "8A8A8A8A-0000-4000-8000-000000000001";

// A store whose next save fails after the change ran, as a full disk would.
class FailingStore final : public MetadataStore {
  public:
    using MetadataStore::MetadataStore;
    // The caller's change is wrapped, so the throw comes from inside the base class's update,
    // after the change has edited the document but before that update can finish. The caller sees
    // a storage error and the file keeps its earlier content.
    QuorvaneMetadata update(const std::function<void(QuorvaneMetadata&)>& change) override {
        return MetadataStore::update([&](QuorvaneMetadata& document) {
            change(document);
            // The exchange clears the flag as it reads it, so one armed failure spoils one save
            // and a retry goes through.
            if (failNextSave.exchange(false)) {
                throw QuorvaneError::storage("Could not save the metadata file (-36).");
            }
        });
    }
    std::atomic<bool> failNextSave = false;
};

// A paired agent with a one-day grant the owner made for it; the document as it stood then
// is kept, as anything of the owner's user could keep a copy of the file.
struct RevokingWorld : BrokerWorld {
    UUID clientID = fixedID(40);
    AgentConnectionOrigin origin{
        AgentOrigin(AgentClient::signed_("ABCDE12345", "com.example.agent"), "/home/owner/site"),
        std::nullopt};
    std::shared_ptr<InMemoryAgentBindings> bindings = std::make_shared<InMemoryAgentBindings>();
    // Opened on the world's temporary path and handed to the broker in place of `store`. Tests
    // read and rewrite the file through `store`, which leaves an armed failure waiting for the
    // broker's own save.
    std::shared_ptr<FailingStore> failing = std::make_shared<FailingStore>(temp.path());
    std::unique_ptr<QuorvaneBroker> subject;
    GrantSummary grant;
    QuorvaneMetadata kept;

    // The order matters: the agent is enrolled and `compose` set before the broker is built, and
    // `kept` is loaded after the grant is made, so that the copy holds the grant while it is still
    // live.
    explicit RevokingWorld(std::shared_ptr<const GrantSigning> signing = nullptr) {
        enrollPairedAgent(*this, clientID, origin.origin, *bindings);
        compose = [this, signing](QuorvaneBroker::Collaborators& parts) {
            parts.metadata = failing;
            parts.agentBindings = bindings;
            // With no signer given, the broker keeps the one BrokerWorld supplies, which tests
            // reach as `signer`.
            if (signing) {
                parts.grantSigner = signing;
            }
        };
        subject = broker();
        EXPECT_TRUE(subject->identify(origin, std::nullopt).isEnrolled());
        grant = grantForClient(*this, *subject, clientID);
        kept = store->load();
    }

    // The kept copy written back over the file, its revocation counter raised to the
    // current one so that the watermark alone finds nothing wrong.
    void putBackKeptCopy() {
        store->update([&](QuorvaneMetadata& document) {
            // The counter is read before the assignment overwrites it. After one revocation the
            // signer's watermark is 1; the older counter inside `kept` would be caught by the
            // watermark check, and the test would no longer reach the record of ended grants.
            const auto generation = document.revocationGeneration;
            document = kept;
            document.revocationGeneration = generation;
        });
    }

    // Whether the agent's action the grant covers goes to the owner's approval sheet.
    bool actionAsksTheOwner() {
        // Clearing first means the answer reflects this one request. The result of execute() is
        // ignored: an approval having been asked for shows that no grant covered the action.
        approvals.clear();
        subject->execute(request());
        return !approvals.empty();
    }

    GrantSummary row() {
        for (auto& summary : subject->listGrants()) {
            if (summary.id == grant.id) {
                return summary;
            }
        }
        // ADD_FAILURE marks the test failed without stopping it, and the empty summary gives the
        // caller something to go on with.
        ADD_FAILURE() << "the grant is not listed";
        return {};
    }
};

// Each way the owner ends the grant, with either signer the broker runs with.
struct Ending {
    const char* name;
    std::function<void(RevokingWorld&)> end;
};
// The second ending binds the agent again after revoking it, so a missing binding cannot be what
// stops the grant afterwards.
const std::vector<Ending> endings = {
    {"revoking the grant", [](RevokingWorld& w) { w.subject->revokeGrant(w.grant.id); }},
    {"revoking the agent",
     [](RevokingWorld& w) {
         w.subject->revokeAgent(w.clientID);
         // As if the agent's binding had come back with the file: only the record is left.
         w.bindings->bind(w.origin.origin.digest(), w.clientID);
     }},
};

TEST(BrokerRevocationRecord, AKeptDocumentWrittenBackWithItsCounterRaisedLeavesTheGrantEnded) {
    // Two signers times two endings make four passes, each with a fresh world. An ASSERT that
    // fails leaves the whole test function, so the remaining passes are then skipped.
    for (const bool inKeychain : {false, true}) {
        for (const auto& ending : endings) {
            SCOPED_TRACE(std::string(ending.name) + (inKeychain ? ", keychain" : ", memory"));
            KeychainSigning signing;
            RevokingWorld world(inKeychain ? signing.signer : nullptr);
            ASSERT_FALSE(world.actionAsksTheOwner()) << "the grant runs the action at first";

            ending.end(world);
            world.putBackKeptCopy();
            const QuorvaneMetadata restored = world.store->load();
            ASSERT_FALSE(restored.grants.at(0).revokedAt) << "the file says the grant is live";
            // The cast gives both arms of the conditional the common type GrantSigning, so the
            // reference binds to whichever signer this pass's broker uses.
            const GrantSigning& signer =
                inKeychain ? static_cast<const GrantSigning&>(*signing.signer) : *world.signer;
            EXPECT_TRUE(signer.isCurrent(restored)) << "the watermark alone is satisfied";
            EXPECT_TRUE(signer.codeVerifies(restored.grants.at(0)));

            // The agent identifies itself again before the request, since one of the endings
            // revoked the agent itself.
            world.subject->identify(world.origin, std::nullopt);
            const GrantSummary row = world.row();
            // The label is "Not honoured" rather than "Revoked" because the restored row has no
            // revokedAt; the row is refused although the document gives no reason for it.
            EXPECT_FALSE(row.isVerified);
            EXPECT_FALSE(row.isActive);
            EXPECT_EQ(row.remainingLabel(), "Not honoured");
            EXPECT_TRUE(world.actionAsksTheOwner());
        }
    }
}

TEST(BrokerRevocationRecord, ARevocationWhoseSaveFailsStillEndsTheGrant) {
    RevokingWorld world;
    // Armed after the world is built, so the saves that enrol the agent and make the grant are not
    // the ones that fail.
    world.failing->failNextSave = true;
    EXPECT_EQ(errorOf([&] { world.subject->revokeGrant(world.grant.id); }),
              QuorvaneError::storage("Could not save the metadata file (-36)."));
    // The file still shows a live grant, so the two checks that follow can pass only if the ending
    // was recorded before the save was tried.
    ASSERT_FALSE(world.store->load().grants.at(0).revokedAt) << "the document was not saved";
    EXPECT_FALSE(world.row().isVerified);
    EXPECT_TRUE(world.actionAsksTheOwner());
    // The owner revokes again, and this time the document says so too.
    EXPECT_TRUE(world.subject->revokeGrant(world.grant.id).revokedAt);
    EXPECT_EQ(world.row().remainingLabel(), "Revoked");
}

TEST(BrokerRevocationRecord, ARecordThatCannotBeWrittenLeavesTheRevocationInTheDocument) {
    RevokingWorld world;
    // The reverse of a failed save: here the record cannot be written while the document can. The
    // error still reaches the owner, yet the revocation must be in the file and the watermark
    // raised.
    world.signer->failRecording = true;
    EXPECT_EQ(errorOf([&] { world.subject->revokeGrant(world.grant.id); }),
              QuorvaneError::storage("Could not record the revoked grants (-36)."));
    EXPECT_TRUE(world.store->load().grants.at(0).revokedAt);
    EXPECT_EQ(world.signer->revocationWatermark(), 1) << "the watermark rose all the same";
    EXPECT_EQ(world.row().remainingLabel(), "Revoked");

    // A record that cannot be read honours no grant, and the owner is told why.
    world.signer->failRecording = false;
    world.signer->failRecordReading = true;
    // The policy is asked directly so that the reason can be seen. This grant is already revoked
    // in the document, so an empty answer alone would prove little; watermarkFailure ties the
    // refusal to the unreadable record.
    const GrantAuthorization answer = GrantPolicy::authorize(
        world.request(), world.subject->presentedClient(), world.store->load(), fixedTime(),
        *world.signer);
    EXPECT_FALSE(answer.grant);
    EXPECT_EQ(answer.watermarkFailure,
              QuorvaneError::storage("The record of revoked grants could not be read (-36)."));
}

// An installation from before the record: its keychain holds no record, its document the
// revocations made then. They go into the record on the first start, before a kept copy
// can be written back.
TEST(BrokerRevocationRecord, TheFirstStartRecordsWhatTheDocumentRevoked) {
    KeychainSigning signing;
    RevokingWorld world(signing.signer);
    world.subject->revokeGrant(world.grant.id);
    const platform::KeychainItemKey record{
        std::string(KeychainSigning::group) + ".broker", std::string(KeychainVault::service),
        std::string(KeychainGrantSigningKey::revokedGrantsAccount)};
    // Success here also proves that the key above names the item the signer wrote when the grant
    // was revoked. A wrong group, service or account would leave the record in place.
    ASSERT_EQ(signing.keychain->remove(record), platform::KeychainStatus::success);
    // An empty optional means no record exists at all, which differs from a record with no entries
    // and is the state a first start has to fill.
    ASSERT_FALSE(signing.signer->revokedGrants());

    // A second broker over the same store and signer stands for the first start. The record must
    // be filled by the time its grants have been listed.
    auto started = world.broker();
    EXPECT_EQ(started->listGrants().at(0).remainingLabel(), "Revoked");
    const auto filled = signing.signer->revokedGrants();
    ASSERT_TRUE(filled);
    EXPECT_TRUE(filled->entries.contains(world.grant.id));

    // Filling has to come before this step: once the kept copy is back, the document no longer
    // says the grant was revoked, and there would be nothing left to learn it from.
    world.putBackKeptCopy();
    EXPECT_FALSE(world.row().isVerified);
    EXPECT_TRUE(world.actionAsksTheOwner());
}

// A paired phone and a grant it approved, armed here.
struct PhoneWorld : BrokerWorld {
    fixture::Phone phone{phoneID};
    Grant remote;

    // Builds the approved grant by hand instead of through a request. The offsets put creation
    // (-60) before arming (-30), both before the fixed time, and expiry (86400) after it, so the
    // grant is live and armed.
    PhoneWorld() {
        remote.id = fixedID(101);
        remote.scope = GrantScope::projects({projectID});
        remote.environmentIDs = {environmentID};
        remote.bindings = {{bindingID, projectID, environmentID, {Operation::githubRateLimit}}};
        remote.createdAt = fixedTime(-60);
        remote.duration = GrantDuration::oneDay;
        remote.expiresAt = fixedTime(86400);
        remote.policyRevision = std::string(Grant::currentPolicyRevision);
        remote.digest = std::string(64, 'c');
        remote.decidingDeviceID = phoneID;
        remote.armedAt = fixedTime(-30);
        // Computed last, over the finished grant. Changing a field the code covers after this line
        // would leave the grant unverifiable.
        remote.mac = signer->mac(remote);
        changeWorld([&](QuorvaneMetadata& document) {
            document.devicePairings.push_back(trusted(phone.pin));
            document.grants.push_back(remote);
        });
    }

    std::vector<std::string> listed(QuorvaneBroker& broker) {
        std::vector<std::string> ids;
        for (const auto& device : broker.listPairedDevices()) {
            ids.push_back(device.phoneDeviceID);
        }
        return ids;
    }
};

TEST(BrokerRevocationRecord, AnUnpairedPhonesKeptPinPutBackIsNotTrusted) {
    PhoneWorld world;
    // Taken while the phone is still paired, so it holds both the pin and the grant that unpairing
    // ends.
    const QuorvaneMetadata kept = world.store->load();
    auto broker = world.broker();
    ASSERT_EQ(world.listed(*broker), std::vector<std::string>{phoneID});
    world.clock->advance(1min);
    // Unpairing returns the ids of the grants it ended along with the phone, here the one grant
    // the phone approved.
    EXPECT_EQ(broker->unpairDevice(phoneID), std::vector<UUID>{world.remote.id});

    world.changeWorld([&](QuorvaneMetadata& document) {
        const auto generation = document.revocationGeneration;
        document = kept;
        document.revocationGeneration = generation;
    });
    EXPECT_TRUE(world.listed(*broker).empty());
    // Comparing the whole trail also checks that one notice was written and no more.
    EXPECT_EQ(auditTrail(world, "remote.device.untrusted"),
              (Trail{{AuditDecision::blocked, DeviceRecordTrust::endedPinNotice(world.phone.pin)}}));
    EXPECT_EQ(DeviceRecordTrust::endedPinNotice(world.phone.pin),
              "The record of a paired phone (Ada's phone) is from before that phone was unpaired "
              "from this computer, so it is not trusted: that phone answers no request and is sent "
              "none. Pair it again if it is yours.");
    // Nor does the grant it approved run again, though its kept row verifies by its code.
    const auto rows = broker->listGrants();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].isVerified);
    EXPECT_EQ(errorOf([&] { broker->armRemoteGrant(world.remote.id); }).kind(),
              QuorvaneError::Kind::policyDenied);

    // Paired again later, the phone is trusted through its new pin.
    world.clock->advance(1min);
    DevicePairingRecord again = world.phone.pin;
    again.pairedAt = world.phone.pin.pairedAt + 1min;
    // Replaces the list, so the kept pin is gone. The new pin is a copy that differs in pairedAt
    // and is signed afresh, which makes the pairing time what separates a trusted pin from an
    // ended one.
    world.changeWorld([&](QuorvaneMetadata& document) { document.devicePairings = {world.trusted(again)}; });
    EXPECT_EQ(world.listed(*broker), std::vector<std::string>{phoneID});
}

TEST(BrokerRevocationRecord, ADeletedRevocationRowStillRevokesThePhone) {
    PhoneWorld world;
    const DeviceRevocationRecord revocation{"acct", phoneID, fixedTime(-20), "5E5E5E5E-0000-4000-8000-000000000001",
                                            1, RemoteRevocationReason::lost, fixedTime(-10), std::nullopt};
    // Written as the broker writes every phone row: inside its trust, before the save.
    world.store->update([&](QuorvaneMetadata& document) {
        // Going through changed() enters the revocation in the signer's record as well as in the
        // document. The plain clear() further down skips that step, so the record then knows of a
        // revocation the file lacks.
        DeviceRecordTrust::changed(document, *world.deviceSigner, [&](QuorvaneMetadata& trusted) {
            trusted.deviceRevocations.push_back(revocation);
        });
    });
    world.changeWorld([&](QuorvaneMetadata& document) { document.deviceRevocations.clear(); });

    QuorvaneMetadata trusted = world.store->load();
    // withhold() edits the loaded copy, not the file: it puts the missing revocation back into
    // `trusted`, and the pairing policy then refuses the phone on that copy.
    const auto withheld = DeviceRecordTrust::withhold(trusted, *world.deviceSigner);
    ASSERT_EQ(withheld.reinstated.size(), 1u);
    EXPECT_FALSE(RemoteDevicePairingPolicy::isServedAndPaired(phoneID, trusted));
    auto broker = world.broker();
    EXPECT_EQ(world.listed(*broker), std::vector<std::string>{phoneID}) << "its pin stays";
    EXPECT_EQ(auditTrail(world, "remote.device.untrusted"),
              (Trail{{AuditDecision::blocked, DeviceRecordTrust::lostRevocationNotice("Ada's phone")}}));

    // The next change the broker saves puts the row back into the file.
    world.store->update([&](QuorvaneMetadata& document) {
        // The edit is empty on purpose: the row must return through changed() itself, not through
        // anything the caller adds.
        DeviceRecordTrust::changed(document, *world.deviceSigner, [](QuorvaneMetadata&) {});
    });
    const auto stored = world.store->load().deviceRevocations;
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id(), revocation.id());
    EXPECT_TRUE(world.deviceSigner->verifies(stored[0]));
}

TEST(BrokerRevocationRecord, UnreadablePhoneRecordTrustsNoPinAndSaysWhy) {
    struct Unreadable final : DeviceRecordSigning {
        // Codes are still computed through `inner`, so reading the record is the one thing that
        // fails here.
        std::string code(const std::vector<std::string>& fields) const override {
            return inner.code(fields);
        }
        bool migrationRecorded() const override { return true; }
        void recordMigration() const override {}
        std::optional<EndedPhones> endedPhones() const override {
            throw QuorvaneError::storage("The record of unpaired and revoked phones could not be read (-36).");
        }
        // Reads first and so throws the same error: a record that cannot be read cannot be changed
        // either.
        void changeEndedPhones(const EndedPhonesChange&) const override { endedPhones(); }
        DeviceRecordSigner inner{platform::asBytes("device-record-key-of-this-world!")};
    };
    PhoneWorld world;
    world.compose = [](QuorvaneBroker::Collaborators& parts) {
        parts.deviceRecordSigner = std::make_shared<Unreadable>();
    };
    auto broker = world.broker();
    EXPECT_TRUE(world.listed(*broker).empty());
    EXPECT_EQ(auditTrail(world, "remote.device.untrusted"),
              (Trail{{AuditDecision::blocked, std::string(DeviceRecordTrust::unreadableRecordNotice)}}));
    EXPECT_EQ(world.store->load().devicePairings.size(), 1u) << "nothing is deleted";
}

// An installation from before the record: the revocations its document holds go into the
// record on the first read, so deleting one afterwards revokes nothing less.
TEST(BrokerRevocationRecord, TheFirstStartRecordsThePhonesTheDocumentRevoked) {
    PhoneWorld world;
    KeychainSigning keys;
    auto signer = std::make_shared<KeychainDeviceRecordKey>(
        std::string(KeychainVault::service),
        KeychainAccessGroup::LaunchDecision::pinned(KeychainSigning::group), keys.keychain);
    // Marks the migration as done beforehand, so what is tested is the filling of the record of
    // ended phones and not the signing of old rows.
    signer->recordMigration();
    DeviceRevocationRecord revocation{"acct", phoneID, fixedTime(-20),
                                      "5E5E5E5E-0000-4000-8000-000000000001", 1,
                                      RemoteRevocationReason::lost, fixedTime(-10), std::nullopt};
    // This test's signer has its own key, so the revocation and the pin are both signed with it;
    // codes from the world's default signer would not verify.
    revocation.mac = signer->mac(revocation);
    world.changeWorld([&](QuorvaneMetadata& document) {
        DevicePairingRecord pin = world.phone.pin;
        pin.mac = signer->mac(pin);
        document.devicePairings = {pin};
        document.deviceRevocations = {revocation};
    });
    world.compose = [&](QuorvaneBroker::Collaborators& parts) { parts.deviceRecordSigner = signer; };
    ASSERT_FALSE(signer->endedPhones());

    auto broker = world.broker();
    EXPECT_EQ(world.listed(*broker), std::vector<std::string>{phoneID});
    // Listing the devices was enough to fill the record. The comparison below covers the whole
    // revocation, its code included.
    const auto filled = signer->endedPhones();
    ASSERT_TRUE(filled);
    ASSERT_EQ(filled->revocations.size(), 1u);
    EXPECT_EQ(filled->revocations[0], revocation);

    world.changeWorld([&](QuorvaneMetadata& document) { document.deviceRevocations.clear(); });
    QuorvaneMetadata trusted = world.store->load();
    // The return value is not needed: what counts is that the deleted revocation is back in
    // `trusted`, so the phone is not served.
    DeviceRecordTrust::withhold(trusted, *signer);
    EXPECT_FALSE(RemoteDevicePairingPolicy::isServedAndPaired(phoneID, trusted));
}

}  // namespace revocation_record_tests
}  // namespace quorvane::brokertest
