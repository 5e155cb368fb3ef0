/*
 * Wires a batch presence, a metadata plane and, on request, a custody composition to one shared
 * owner, clock and container, so a test steers them all from one object. A test writes a vault's
 * items into a map, and the plane reads them back through an installed projection source. Heads
 * are signed by the same signer the composition's verifier is taken from.
 */
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QuorvaneCore/vaultstore/VaultContentKeys.hpp"
#include "QuorvaneCore/vaultsync/VaultCustody.hpp"
#include "QuorvaneCore/vaultsync/VaultFoldFailureStore.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvaneCoreTests/vaultstore/VaultStoreTestSupport.hpp"
#include "QuorvaneCoreTests/vaultsync/VaultHeadTestSupport.hpp"
#include "Support/TemporaryDirectory.hpp"

// A broker with a vault custody of its own over a temporary container: a key custody
// that opens keys (or the one given), a scripted owner, a manual clock, a sequencer's
// signer and its verifier, and a plane whose vault lists the test writes.
namespace quorvane::vaultcustodytest {

// Hands out one fixed content key per vault.
class OpeningKeyCustody final : public VaultKeyCustody {
  public:
    VaultSecret itemKey(const ValueSubject&, const EvaluatedPresence&) override {
        throw QuorvaneError::storage("no item keys");
    }
    VaultSecret keychainValue(const KeychainSubject&, const EvaluatedPresence&) override {
        throw QuorvaneError::storage("no keychain values");
    }
    VaultSecret vaultContentKey(const VaultSubject& subject, const EvaluatedPresence&) override {
        // The key is the last byte of the vault id repeated 32 times: an id ending in 05 gets 32
        // bytes of 05. Two vaults whose ids end in the same byte therefore share a key, so a test
        // that needs different keys must pick ids that differ there.
        return VaultSecret(platform::Bytes(32, subject.vaultID.bytes()[15]));
    }
};

struct CustodyWorld {
    explicit CustodyWorld(std::shared_ptr<VaultKeyCustody> keys = std::make_shared<OpeningKeyCustody>())
        : batch(std::make_shared<VaultBatchPresence>(owner, std::move(keys), clock)),
          plane(std::make_shared<VaultMetadataPlane>(
              account, batch, std::make_shared<VaultCipherStore>(container), nullptr,
              std::make_shared<VaultFoldFailureStore>(container))) {
        // The source captures this, so the world must stay at its address while the plane can
        // still call it. It reads the map afresh on each call, and operator[] turns a vault that
        // was never listed into an empty list, not an error.
        plane->installProjectionSource([this](const platform::UUID& vaultID) {
            VaultListProjection projection{vaultID, "Home", {}, {}, 0, 0};
            for (const auto& id : items[vaultID]) {
                projection.items.push_back({id, "Item " + id.toString().substr(0, 4), "login",
                                            std::nullopt, 1, {}, {}});
            }
            return projection;
        });
    }

    std::shared_ptr<VaultCustodyComposition> composition() {
        // Each call builds a new composition over the same container, plane, owner and clock and
        // drops the world's hold on the earlier one, so a second call can pick up what the first
        // left in the container.
        custody = std::make_shared<VaultCustodyComposition>(
            account, container, plane, verifier, VaultSecret(platform::Bytes(32, 9)), owner, clock);
        return custody;
    }

    // A head of generation 1 naming the pairs, after `previous` (genesis by default).
    SignedVaultHead head(std::int64_t seq, const std::vector<VaultHeadWriter::LivePair>& pairs,
                         std::vector<VaultHeadAck> acks = {},
                         std::string previous = VaultHead::genesisPreviousDigest(),
                         const platform::UUID& vaultID = vaultsynctest::vaultNumber(1)) const {
        VaultHead head = vaultsynctest::headAt(vaultID, 1, seq, std::move(previous));
        head.digest = VaultHeadWriter::liveSetDigest(pairs);
        head.acks = std::move(acks);
        // Time follows the sequence: seq 5 is written at 1'700'000'005. Signing comes last, once
        // digest, acks and time are set, so the signed head carries them.
        head.writtenAt = 1'700'000'000 + seq;
        return vaultsynctest::signHead(head, sequencer, account);
    }

    static VaultSealedRecord record(const std::string& wireID, std::int64_t revision,
                                    std::int64_t keyGeneration = 1) {
        // The payload is 64 copies of the revision's low byte, so revision 3 gives 64 bytes of 3,
        // while revisions 1 and 257 give equal payloads.
        return VaultSealedRecord{wireID, revision, keyGeneration,
                                 platform::Bytes(64, static_cast<unsigned char>(revision))};
    }

    // The items the plane's list shows for the vault when it next folds.
    void listItems(const platform::UUID& vaultID, std::vector<platform::UUID> ids) {
        items[vaultID] = std::move(ids);
    }

    // Members are built in this order, whatever the initializer list says: batch needs owner and
    // clock, and plane needs account, batch and container, so those must stay declared above them.
    const std::string account = "acct_custody";
    brokertest::BrokerWorld world;
    quorvane::testing::TemporaryDirectory temp;
    BrokerContainer container{temp.path() / "broker"};
    std::shared_ptr<vaultstoretest::ManualMonotonicClock> clock =
        std::make_shared<vaultstoretest::ManualMonotonicClock>();
    std::shared_ptr<vaultstoretest::ScriptedPresence> owner =
        std::make_shared<vaultstoretest::ScriptedPresence>();
    VaultHeadSigSigner sequencer = vaultsynctest::signerFromSeed(7, "sequencer");
    std::shared_ptr<const VaultHeadVerifying> verifier =
        std::make_shared<VaultHeadSigVerifier>(sequencer.verifier());
    std::shared_ptr<VaultBatchPresence> batch;
    std::shared_ptr<VaultMetadataPlane> plane;
    std::map<platform::UUID, std::vector<platform::UUID>> items;
    std::shared_ptr<VaultCustodyComposition> custody;
};

}  // namespace quorvane::vaultcustodytest
