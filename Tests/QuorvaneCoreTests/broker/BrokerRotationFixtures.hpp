#pragma once

// The delivery world with a source delivered twice and a new item to rotate it to.

#include <memory>

#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCoreTests/broker/BrokerDeliveryFixtures.hpp"

namespace quorvane::brokertest {

// The old source delivered to the Vercel project's production target and to the
// repository; a new item whose value waits in the keychain.
struct RotationWorld : DeliveryWorld {
    static constexpr const char* newAccount = "quorvane.item.stripe.next";
    static constexpr const char* newValue = "sk_live_NEXTCANARY9876543210fedcba";
    UUID newID = fixedID(52);
    UUID newVersion = fixedID(53);
    std::unique_ptr<QuorvaneBroker> subject;

    RotationWorld() {
        vault->save(platform::asBytes(newValue), newAccount);
        changeWorld([&](QuorvaneMetadata& d) {
            d.vaultItems.push_back(credentialItem(newID, "Stripe live key (next)", Provider::stripe,
                                                  newAccount, newVersion));
        });
        subject = broker();
        subject->deliverCredential(vercelRequest());
        subject->deliverCredential(githubRequest());
        approvals.clear();
        audit = std::make_shared<RecordingAudit>();
        receipts = std::make_shared<RecordingReceipts>();
        subject = broker();
    }

    CredentialRotationRequest request() const {
        return {sourceID, newID, RotationValueOrigin::pasted};
    }
    CredentialRotation stored(const UUID& id) const {
        const QuorvaneMetadata document = store->load();
        return *firstWithID(document.rotations, id);
    }
    // Every step of the rotation verified, as a finished run leaves it.
    void verifyAll(const UUID& id) {
        changeWorld([&](QuorvaneMetadata& d) {
            auto& rotation = *firstWithID(d.rotations, id);
            for (auto& step : rotation.steps) {
                RotationMachine::countAttempt(rotation, step.id);
                RotationMachine::markDelivered(rotation, step.id, fixedTime(5));
                RotationMachine::markVerified(rotation, step.id, fixedTime(5));
            }
        });
    }
};

}  // namespace quorvane::brokertest
