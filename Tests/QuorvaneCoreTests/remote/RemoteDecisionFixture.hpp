#pragma once

// A small world for the phone-decision tests: two projects, a staging and a production
// environment in the first and one environment in the second, a Vercel connection with
// one binding per environment, an enrolled paired agent, and a phone double holding the
// five P-256 keys of its pin, which signs decisions with its approval key.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/grants/GrantSigning.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/remote/DevicePairingRecords.hpp"
#include "QuorvaneCore/remote/RemoteApprovalDigests.hpp"
#include "QuorvaneCore/remote/RemoteSignedRecords.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "Support/FixedIDs.hpp"

namespace quorvane::remote_decision_fixture {

using namespace std::chrono_literals;

inline const Date t0 = Date{} + 1'800'000'000s;

inline std::int64_t seconds(Date date) {
    return std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
}

inline UUID id(int n) {
    return testing::fixedID(n);
}

struct World {
    UUID projectA = id(1);
    UUID projectB = id(2);
    UUID staging = id(3);
    UUID production = id(4);
    UUID other = id(5);
    UUID stagingBinding = id(6);
    UUID productionBinding = id(7);
    UUID otherBinding = id(8);
    UUID connection = id(9);
    UUID item = id(10);
    UUID client = id(12);
    std::array<std::uint8_t, 32> key{};
    GrantSigner signer{key};
    QuorvaneMetadata document;

    World() {
        document.projects = {{projectA, "Site", std::nullopt, {}}, {projectB, "Docs", std::nullopt, {}}};
        document.environments = {
            Environment(staging, projectA, "Staging", EnvironmentKind::cloud, std::nullopt,
                        EnvironmentSensitivity::development, {}),
            Environment(production, projectA, "Production", EnvironmentKind::cloud,
                        std::nullopt, EnvironmentSensitivity::production, {}),
            Environment(other, projectB, "Preview", EnvironmentKind::cloud, std::nullopt,
                        EnvironmentSensitivity::staging, {})};
        VaultItem vaultItem;
        vaultItem.id = item;
        vaultItem.label = "Vercel token";
        vaultItem.keychainAccount = "account-V";
        vaultItem.credentialVersion = id(11);
        document.vaultItems = {vaultItem};
        Connection row;
        row.id = connection;
        row.provider = Provider::vercel;
        row.label = "Vercel";
        row.vaultItemID = item;
        row.state = ConnectionState::verified;
        document.connections = {row};
        const std::set<Operation> operations = {Operation::vercelListProjects,
                                                Operation::vercelEnvList,
                                                Operation::vercelProjectCreate};
        document.bindings = {binding(stagingBinding, projectA, staging, operations),
                             binding(productionBinding, projectA, production, operations),
                             binding(otherBinding, projectB, other, operations)};
        EnrolledClient agent;
        agent.id = client;
        agent.displayName = "Agent";
        agent.credentialHash = std::string(64, 'c');
        agent.createdAt = t0 - 24h;
        agent.kind = EnrolledClientKind::pairedInstance;
        agent.credentialGeneration = 1;
        agent.identificationStrength = AgentIdentificationStrength::codeSignature;
        agent.pairingDigest = std::string(64, 'd');
        document.enrolledClients = {agent};
    }

    Binding binding(UUID bindingID, UUID projectID, UUID environmentID,
                    std::set<Operation> operations) const {
        Binding row;
        row.id = bindingID;
        row.projectID = projectID;
        row.environmentID = environmentID;
        row.connectionID = connection;
        row.allowedOperations = std::move(operations);
        return row;
    }
};

// A paired phone: five fresh P-256 keys, pinned under `deviceID`.
struct Phone {
    std::string deviceID;
    std::vector<platform::crypto::P256PrivateKey> keys;
    DevicePairingRecord pin;

    explicit Phone(std::string deviceID, std::string name = "Ada's phone",
                   std::int64_t generation = 1)
        : deviceID(std::move(deviceID)) {
        std::vector<platform::Bytes> publicKeys;
        for (int i = 0; i < 5; ++i) {
            keys.push_back(platform::crypto::p256Generate());
            publicKeys.push_back(platform::crypto::p256PublicKey(keys.back()));
        }
        pin = DevicePairingRecord::make(this->deviceID, std::move(name), publicKeys[0],
                                        publicKeys[1], publicKeys[2], publicKeys[3],
                                        publicKeys[4], t0 - 48h, generation);
    }

    const platform::crypto::P256PrivateKey& apvKey() const { return keys[2]; }

    // The raw r ‖ s signature of the decision preimage, in base64url.
    std::string sign(const RemoteDecisionPayload& payload) const {
        return RemoteBase64URL::encode(platform::crypto::p256Sign(
            apvKey(), CanonicalDigest::encode(RemoteApprovalDigests::decisionFields(payload))));
    }
};

}  // namespace quorvane::remote_decision_fixture
