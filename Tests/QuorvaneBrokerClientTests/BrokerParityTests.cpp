// One table of agent and desktop verbs, run in the same order against a broker composed
// in this process and against the real broker service through the client, each over its
// own copy of the same world: every answer, every error and every prompt the owner sees
// must be the same, up to what the contract itself maps (an error that crosses as
// `failed` arrives as a transport error with the same message).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneBrokerClient/XPCBrokerClient.hpp"
#include "QuorvaneBrokerContract/BrokerWireRecords.hpp"
#include "QuorvaneCore/agents/AgentPairing.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/broker/StatusReport.hpp"
#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/metadata/ActionRecords.hpp"
#include "QuorvaneCore/provisioning/ProviderResourceRevocation.hpp"
#include "QuorvaneCore/remote/RemoteDecisionProjections.hpp"
#include "QuorvaneCoreTests/remote/RemoteDecisionFixture.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "ServiceWorld.hpp"

namespace quorvane::servicetest {
namespace broker_parity_tests {

using nlohmann::json;

// An identifier the world does not hold.
UUID unknown(int n) {
    // The table uses 1 to 11, so unknown(3) is fixedID(903). Identifiers a world really holds must
    // stay clear of that range, or a verb meant to fail would find something.
    return brokertest::fixedID(900 + n);
}

// A delivery of a vault item the world does not hold.
CredentialDeliveryRequest deliveryOfAnUnknownItem(const brokertest::BrokerWorld& world) {
    // Project, environment and binding are the world's own, so the vault item is the one part of
    // the request that cannot be found.
    CredentialDeliveryRequest request;
    request.projectID = world.projectID;
    request.environmentID = world.environmentID;
    request.bindingID = world.bindingID;
    request.sourceVaultItemID = unknown(3);
    request.destinationName = "API_TOKEN";
    return request;
}

// Turns an error into a value like any other answer, so the test compares errors and results in
// one way and a failure on one side only shows up as a difference.
json described(const QuorvaneError& error) {
    return {{"error", static_cast<int>(error.kind())}, {"message", error.errorDescription()}};
}

// One verb of the table: what it asks of a broker, and whether the owner approves it.
struct Verb {
    std::string name;
    // Given to both owners before the verb runs. It matters only for verbs that prompt; for the
    // others the value has no effect on the outcome.
    bool approves;
    // Takes the facade, so that one lambda drives both the broker in this process and the client.
    // The world passed along is the one that broker runs on.
    std::function<json(DesktopBrokerFacade&, const brokertest::BrokerWorld&)> run;
    // Keys whose values differ between two worlds by nature (fresh identifiers, dates).
    std::set<std::string> volatileKeys = {};
};

// Goes through the wire encoding and back to a JSON value, so answers are compared by what the
// contract carries and not by the order of their keys.
template <typename T>
json asJSON(const T& value) {
    return json::parse(BrokerWire::encode(value));
}

// Drops the keys at every depth and leaves the rest. With "id" dropped,
// {"id":1,"list":[{"id":2,"n":3}]} becomes {"list":[{"n":3}]}. A key that is absent is no error,
// so a key present on one side only also goes unnoticed: list no more keys than needed.
json withoutKeys(json value, const std::set<std::string>& keys) {
    if (value.is_object()) {
        for (const auto& key : keys) {
            value.erase(key);
        }
        for (auto& [key, member] : value.items()) {
            member = withoutKeys(member, keys);
        }
    } else if (value.is_array()) {
        for (auto& member : value) {
            member = withoutKeys(member, keys);
        }
    }
    return value;
}

// Passphrase reasons with each credential's fingerprint line left without its value.
std::vector<std::string> withoutFingerprints(std::vector<std::string> reasons) {
    static const std::string line = "\nFingerprint: ";
    for (std::string& reason : reasons) {
        const std::size_t at = reason.find(line);
        if (at != std::string::npos) {
            // The search starts one past the match because the label itself begins with a newline.
            // For "Run\nFingerprint: ab12\nEnd" the match is at 3 and the next newline at 21, so
            // 21 - 3 - 14 = 4 characters go and the label stays. When the fingerprint is the last
            // line, everything after the label is erased.
            const std::size_t end = reason.find('\n', at + 1);
            reason.erase(at + line.size(), end == std::string::npos ? end : end - at - line.size());
        }
    }
    return reasons;
}

std::vector<Verb> verbs() {
    using W = const brokertest::BrokerWorld&;
    // Order matters, since the verbs act on one world that keeps its state: the execute with the
    // owner saying no and the second listing run after the grant that includes production has been
    // asked for. A verb put in between can change what later ones answer and how many passphrase
    // prompts the test counts at the end.
    return {
        {"identify without a credential", true,
         [](DesktopBrokerFacade& b, W) { return asJSON(b.identify(std::nullopt)); }},
        {"identify with an unknown credential", true,
         [](DesktopBrokerFacade& b, W) {
             // Each side generates its own credential, so the two ask with different values. The
             // answers can match only if nothing in them depends on the credential.
             return asJSON(b.identify(ClientCredential::generate()));
         }},
        {"status concealed", true,
         [](DesktopBrokerFacade& b, W) { return asJSON(b.status(false)); }},
        {"status approved", true, [](DesktopBrokerFacade& b, W) { return asJSON(b.status(true)); }},
        {"status denied", false, [](DesktopBrokerFacade& b, W) { return asJSON(b.status(true)); }},
        {"execute approved", true,
         [](DesktopBrokerFacade& b, W w) { return asJSON(b.execute(w.request())); }},
        {"execute denied", false,
         [](DesktopBrokerFacade& b, W w) { return asJSON(b.execute(w.request())); }},
        {"execute through an unknown binding", true,
         [](DesktopBrokerFacade& b, W w) {
             auto request = w.request();
             // Everything else stays a request the world can serve, so the unknown binding is the
             // only reason for a different answer.
             request.bindingID = unknown(1);
             return asJSON(b.execute(request));
         }},
        {"execute an operation the binding does not allow", true,
         [](DesktopBrokerFacade& b, W w) {
             return asJSON(b.execute(w.request(Operation::githubListRepositories)));
         }},
        {"provision an unknown capability", true,
         [](DesktopBrokerFacade& b, W w) {
             return asJSON(b.provision(ProvisioningRequest{w.projectID, w.environmentID, "github",
                                                           "teleport", std::nullopt}));
         }},
        {"list grants", true, [](DesktopBrokerFacade& b, W) { return asJSON(b.listGrants()); }},
        {"a grant that leaves production out", true,
         [](DesktopBrokerFacade& b, W w) {
             GrantRequest request;
             request.scope = GrantScope::projects({w.projectID});
             // This request and the next one name the same project and environment. Only
             // includeProduction differs, which is left at its default here.
             request.environmentIDs = {w.environmentID};
             return asJSON(b.createGrant(request));
         }},
        {"a grant that includes production",
         true,
         [](DesktopBrokerFacade& b, W w) {
             GrantRequest request;
             request.scope = GrantScope::projects({w.projectID});
             request.environmentIDs = {w.environmentID};
             request.includeProduction = true;
             return asJSON(b.createGrant(request));
         },
         {"id", "createdAt", "expiresAt", "remainingSeconds", "digest"}},
        {"execute after the grant, the owner saying no", false,
         [](DesktopBrokerFacade& b, W w) { return asJSON(b.execute(w.request())); }},
        {"list the grant",
         true,
         [](DesktopBrokerFacade& b, W) { return asJSON(b.listGrants()); },
         {"id", "createdAt", "expiresAt", "remainingSeconds"}},
        {"lock grant secrets", true,
         [](DesktopBrokerFacade& b, W) { return json(b.lockGrantSecrets()); }},
        {"revoke an unknown grant", true,
         [](DesktopBrokerFacade& b, W) { return asJSON(b.revokeGrant(unknown(2))); }},
        {"recover receipts", true,
         [](DesktopBrokerFacade& b, W) {
             return asJSON(RecoveryWire(b.recoverDurableReceipts()));
         }},
        {"pair without an agent origin", true,
         [](DesktopBrokerFacade& b, W) { return asJSON(b.pair(AgentPairingRequest{false})); }},
        {"deliver for an agent from an unknown item", true,
         [](DesktopBrokerFacade& b, W w) {
             return asJSON(b.deliverForAgent(deliveryOfAnUnknownItem(w)));
         }},
        {"deliver for the owner from an unknown item", true,
         [](DesktopBrokerFacade& b, W w) {
             return asJSON(b.deliverCredential(deliveryOfAnUnknownItem(w)));
         }},
        {"verify an unknown environment's deliveries", true,
         [](DesktopBrokerFacade& b, W) { return asJSON(b.verifyDeployedCredentials(unknown(4))); }},
        {"plan a rotation between unknown items", true,
         [](DesktopBrokerFacade& b, W) {
             return asJSON(b.planRotation(CredentialRotationRequest{unknown(5), unknown(6)}));
         }},
        {"run an unknown rotation", true,
         [](DesktopBrokerFacade& b, W) { return asJSON(b.runRotation(unknown(7))); }},
        {"revoke an unknown rotation's old credential", true,
         [](DesktopBrokerFacade& b, W) { return asJSON(b.revokeRotatedCredential(unknown(7))); }},
        {"complete an unknown rotation", true,
         [](DesktopBrokerFacade& b, W) { return asJSON(b.completeRotation(unknown(7))); }},
        {"cancel an unknown rotation", true,
         [](DesktopBrokerFacade& b, W) { return asJSON(b.cancelRotation(unknown(7))); }},
        {"select for an unknown provisioning", true,
         [](DesktopBrokerFacade& b, W w) {
             // The item does exist in the world, which leaves the provisioning as the unknown
             // part.
             return asJSON(b.resolveProvisioningSelection(unknown(8), w.itemID));
         }},
        {"authorise creation for an unknown provisioning", true,
         [](DesktopBrokerFacade& b, W) {
             return asJSON(b.resolveProvisioningCreation(
                 unknown(8), CloudflareTokenTarget{std::string(32, 'a'), std::nullopt}, "Label"));
         }},
        {"deny an unknown provisioning", true,
         [](DesktopBrokerFacade& b, W) {
             b.denyProvisioning(unknown(8));
             // The call returns nothing, so a fixed word marks that it came back. If one side
             // throws, its error object is compared with this word and the test fails.
             return json("denied");
         }},
        {"revoke an unknown provider resource", true,
         [](DesktopBrokerFacade& b, W) { return asJSON(b.revokeProviderResource(unknown(9))); }},
        {"revoke an unknown agent", true,
         [](DesktopBrokerFacade& b, W) { return asJSON(b.revokeAgent(unknown(10))); }},
    };
}

// The desktop's remote-approval verbs as both sides offer them; the ended grants of an
// unpair are the texts the service writes.
struct RemoteSide {
    std::function<std::vector<RemotePairedDevice>()> listPairedDevices;
    // Text on both sides, because the broker in this process and the client do not return the same
    // type for the ended grants.
    std::function<std::vector<std::string>(const std::string&)> unpairDevice;
    std::function<RemoteDecisionOutcomeProjection(const std::string&)> applyRemoteDecision;
    std::function<RemoteArmingDisclosureProjection(const UUID&)> remoteArmingDisclosure;
    std::function<GrantSummary(const UUID&)> armRemoteGrant;
    std::function<RemoteMirroringSetting()> remoteMirroringSetting;
    std::function<RemoteMirroringSetting(const std::string&)> acknowledgeRemoteMirroringConsent;
    std::function<RemoteMirroringSetting(RemoteMirrorEligibility::Position)> moveRemoteMirroring;

    // Binds any broker type that offers these verbs, so the two need no common base for them. The
    // functions hold a reference to b, which has to outlive the RemoteSide.
    template <typename B>
    static RemoteSide of(B& b) {
        // The lambdas fill the members by position, so their order has to follow the declarations
        // above.
        return {[&b] { return b.listPairedDevices(); },
                [&b](const std::string& id) {
                    std::vector<std::string> texts;
                    for (const auto& ended : b.unpairDevice(id)) {
                        // The branch is picked at compile time, because a UUID cannot be pushed
                        // into a vector of strings and the other branch must not be compiled for
                        // it. After this both sides give plain text that compares directly.
                        if constexpr (std::is_same_v<std::decay_t<decltype(ended)>, UUID>) {
                            texts.push_back(ended.toString());
                        } else {
                            texts.push_back(ended);
                        }
                    }
                    return texts;
                },
                [&b](const std::string& id) { return b.applyRemoteDecision(id); },
                [&b](const UUID& id) { return b.remoteArmingDisclosure(id); },
                [&b](const UUID& id) { return b.armRemoteGrant(id); },
                [&b] { return b.remoteMirroringSetting(); },
                [&b](const std::string& id) { return b.acknowledgeRemoteMirroringConsent(id); },
                [&b](RemoteMirrorEligibility::Position p) { return b.moveRemoteMirroring(p); }};
    }
};

// Has no approval flag: the owners keep the answer that the last verb of the first table set,
// which is yes.
struct RemoteVerb {
    std::string name;
    std::function<json(RemoteSide&)> run;
    std::set<std::string> volatileKeys = {};
};

// The test pairs a phone under this identifier in both worlds, and the verbs below name it again.
// They must agree, or acknowledging and unpairing would refer to a phone that is not there.
const std::string pairedPhone = "AAAAAAAA-0000-4000-8000-000000000001";

std::vector<RemoteVerb> remoteVerbs() {
    using P = RemoteMirrorEligibility::Position;
    // Runs as one story on the paired phone: the setting is moved before any consent, then consent
    // is given and the setting moved again, and the phone is unpaired last so that the final
    // listing shows what is left. Moving the unpairing up would change what the verbs after it
    // find.
    return {
        {"list the paired phones", [](RemoteSide& b) { return asJSON(b.listPairedDevices()); }},
        {"read the mirroring setting",
         [](RemoteSide& b) { return asJSON(b.remoteMirroringSetting()); }},
        {"move before any consent",
         [](RemoteSide& b) { return asJSON(b.moveRemoteMirroring(P::always)); }},
        {"acknowledge beside no phone",
         [](RemoteSide& b) { return asJSON(b.acknowledgeRemoteMirroringConsent("unpaired")); }},
        {"acknowledge beside the phone",
         [](RemoteSide& b) { return asJSON(b.acknowledgeRemoteMirroringConsent(pairedPhone)); },
         {"acknowledgedAt"}},
        {"move to when away",
         [](RemoteSide& b) { return asJSON(b.moveRemoteMirroring(P::whenAway)); },
         {"acknowledgedAt"}},
        {"apply a decision with no coordinator",
         [](RemoteSide& b) { return asJSON(b.applyRemoteDecision("5E5E5E5E-0000-4000-8000-000000000001")); }},
        {"the arming prompt of an unknown grant",
         [](RemoteSide& b) { return asJSON(b.remoteArmingDisclosure(unknown(11))); }},
        {"arm an unknown grant", [](RemoteSide& b) { return asJSON(b.armRemoteGrant(unknown(11))); }},
        {"unpair a phone that is not paired",
         [](RemoteSide& b) { return json(b.unpairDevice("BBBBBBBB-0000-4000-8000-000000000001")); }},
        {"unpair the phone", [](RemoteSide& b) { return json(b.unpairDevice(pairedPhone)); }},
        {"list the phones after", [](RemoteSide& b) { return asJSON(b.listPairedDevices()); }},
    };
}

// The owner of one side: answers as the verb says and keeps what each prompt showed.
struct PromptLog {
    // Guards the list of prompts, since the client's callback may run on another thread than the
    // test that collects them.
    std::mutex mutex;
    bool approves = true;
    std::vector<json> shown;

    bool answer(const ApprovalDetails& details) {
        std::lock_guard guard(mutex);
        // Recorded before the answer is given, so a prompt the owner refuses is compared as well.
        // The wire form lets the test drop single keys before comparing.
        shown.push_back(ApprovalWire(details).toJSON());
        return approves;
    }
    std::vector<json> take() {
        std::lock_guard guard(mutex);
        // Empties the log while handing it over, so each verb is compared on its own prompts and
        // nothing carries over to the next.
        return std::exchange(shown, {});
    }
};

TEST(BrokerParityTest, TheServiceAnswersAsTheBrokerInThisProcess) {
    // Both worlds verified at one moment, to the second the records keep: the prompts name
    // the credential with its verification's time.
    const Date verifiedAt = std::chrono::floor<std::chrono::seconds>(
        platform::SystemClock::shared().now() - std::chrono::seconds(60));
    // Both worlds get the same moment. With two separate readings of the clock, the prompts that
    // name it could differ though the brokers behaved alike.
    ServiceWorld local(verifiedAt);
    // Declared before the broker whose callback refers to it, so it is destroyed after that
    // broker. The remote owner and the client below follow the same order.
    PromptLog localOwner;
    const ServiceParts parts = ServiceParts::make(local.settings(), &scriptedServiceSupport());
    // In this process the owner types at this process's own prompt.
    auto localKeyboard = std::make_shared<OwnerAtTheKeyboard>();
    // Set before the broker is composed and before any verb runs, so the local passphrase prompts
    // end up in a list the test can read.
    parts.keyring->setPrompt(localKeyboard);
    auto inProcess = composeBroker(
        parts, [&](const ApprovalDetails& details) { return localOwner.answer(details); }, {});

    ServiceWorld remote(verifiedAt);
    // The service has to be running before the client connects to its endpoint and negotiates,
    // which in turn comes before the first verb.
    remote.start();
    PromptLog remoteOwner;
    auto remoteKeyboard = std::make_shared<OwnerAtTheKeyboard>();
    XPCBrokerClient client(
        remote.endpoint(), BrokerConnectionRole::desktop,
        [&](const ApprovalDetails& details, const PromptWithdrawal&) {
            return remoteOwner.answer(details);
        },
        {}, remoteKeyboard);
    client.negotiate();

    for (const auto& verb : verbs()) {
        // Both owners change together, before either side runs, so a difference in the results
        // cannot come from a difference in the answers.
        localOwner.approves = remoteOwner.approves = verb.approves;
        json expected;
        try {
            // The broker in this process runs first and its outcome is the expected one. Each side
            // gets its own world's fixture, so the identifiers in a request belong to the world
            // that is asked.
            expected = verb.run(*inProcess, local.fixture());
        } catch (const QuorvaneError& error) {
            // What the contract makes of the same error on its way across.
            const auto thrown = std::make_exception_ptr(error);
            expected = described(BrokerErrorWire::error(BrokerErrorWire::status(thrown),
                                                        BrokerErrorWire::message(thrown)));
        }
        json answered;
        try {
            answered = verb.run(client, remote.fixture());
        } catch (const QuorvaneError& error) {
            // This error has already crossed the contract, so it is described as it stands; only
            // the local one is put through the mapping above.
            answered = described(error);
        }
        EXPECT_EQ(withoutKeys(answered, verb.volatileKeys),
                  withoutKeys(expected, verb.volatileKeys))
            << verb.name;
        // A credential's fingerprint is a code under a key of each world's own keychain.
        std::set<std::string> promptKeys = verb.volatileKeys;
        // Left out of the prompts only. A fingerprint that differed in an answer would still fail
        // the comparison above.
        promptKeys.insert("fingerprint");
        EXPECT_EQ(withoutKeys(remoteOwner.take(), promptKeys),
                  withoutKeys(localOwner.take(), promptKeys))
            << verb.name << ": the prompts differ";
        // The keyboards are not emptied between verbs, so each comparison covers all the reasons
        // so far. Once the lists differ, the later verbs fail too: the first one named is where it
        // began.
        EXPECT_EQ(withoutFingerprints(remoteKeyboard->reasons()),
                  withoutFingerprints(localKeyboard->reasons()))
            << verb.name << ": the passphrase prompts differ";
    }
    // Both the action and the grant that includes production asked for the passphrase.
    EXPECT_EQ(localKeyboard->reasons().size(), 2u);

    // The same phone, paired in both worlds.
    const remote_decision_fixture::Phone phone{pairedPhone};
    for (const ServiceWorld* world : {&local, &remote}) {
        // Written straight into each world's store after the first table is done, so that table
        // runs before this phone is added. Both get the same pin, which lets the listings be
        // compared with no key left out.
        MetadataStore(world->metadataDirectory()).update([&](QuorvaneMetadata& document) {
            document.devicePairings.push_back(phone.pin);
        });
    }
    // Both hold references to the broker and the client used above, so the remote verbs act on the
    // state the first table left behind.
    RemoteSide localRemote = RemoteSide::of(*inProcess);
    RemoteSide serviceRemote = RemoteSide::of(client);
    for (const auto& verb : remoteVerbs()) {
        json expected;
        try {
            expected = verb.run(localRemote);
        } catch (const QuorvaneError& error) {
            const auto thrown = std::make_exception_ptr(error);
            // The local error takes the same way through the contract as in the first loop, or an
            // error the contract changes on its way across would look like a difference.
            expected = described(BrokerErrorWire::error(BrokerErrorWire::status(thrown),
                                                        BrokerErrorWire::message(thrown)));
        }
        json answered;
        try {
            answered = verb.run(serviceRemote);
        } catch (const QuorvaneError& error) {
            answered = described(error);
        }
        EXPECT_EQ(withoutKeys(answered, verb.volatileKeys), withoutKeys(expected, verb.volatileKeys))
            << verb.name;
        // These lists still begin with the two reasons of the first table, which is why the total
        // below is 5 and not 3.
        EXPECT_EQ(withoutFingerprints(remoteKeyboard->reasons()),
                  withoutFingerprints(localKeyboard->reasons()))
            << verb.name << ": the passphrase prompts differ";
    }
    // The move to "always", the acknowledgement and the unpairing asked for the passphrase;
    // nothing else of the remote verbs did.
    EXPECT_EQ(localKeyboard->reasons().size(), 5u);
    EXPECT_EQ(remote.providerCalls(), local.providerCalls());
    // Exactly one call reached the provider in each world, which fits the one approved execute of
    // the world's own request. An execute that the owner refused, also the one after the grant, or
    // that named an unknown binding or an operation not allowed, must add none.
    EXPECT_EQ(local.providerCalls(), std::vector<std::string>{"github.rate_limit"});
}

}  // namespace broker_parity_tests
}  // namespace quorvane::servicetest
