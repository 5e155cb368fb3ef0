#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneCore/agents/AgentBindings.hpp"
#include "QuorvaneCore/agents/AgentOrigin.hpp"
#include "QuorvaneCore/agents/AgentPairing.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/broker/Broker.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/grants/GrantSigning.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvanePlatform/ProcessInfo.hpp"

namespace quorvane {
namespace broker_pairing_tests {

using namespace std::chrono_literals;
using brokertest::BrokerWorld;
using quorvane::testing::errorOf;
using Kind = QuorvaneError::Kind;

// The suggested name "agent — shop" in the expectations comes from the last components of these
// two paths, and the owner prompts and audit rows quote both in full. Changing either path means
// changing those texts as well.
const std::string agentPath = "/usr/local/bin/agent";
const std::string shopFolder = "/srv/shop";
// Compared word for word both with the sheet's details and with the tail of the agent.pair audit
// rows, so a change of wording has to reach both places.
const std::string fileLocationSentence =
    "Identified by its file location only: any program that runs as that file in that folder "
    "is the same agent.";
const std::string notIdentifiedSentence =
    "Not identified. It is served anonymously, with every action approved here, and it cannot "
    "be paired.";

// The owner's operating-system authentication: answers or refuses as told and keeps
// every prompt with the context it handed out.
class ScriptedOwner final : public OwnerAuthenticating {
  public:
    // The context is shared with the authentication handed to the broker, so a test can look here
    // after the call and see whether the broker invalidated it.
    struct Prompt {
        std::string reason;
        std::set<std::string> unlocking;
        std::shared_ptr<platform::AuthenticationContext> context;
    };

    explicit ScriptedOwner(std::shared_ptr<platform::ManualClock> clock)
        : clock_(std::move(clock)) {}

    using OwnerAuthenticating::authenticateOwner;
    // A configured failure is thrown before anything is recorded, so a refused authentication
    // leaves no prompt behind. Otherwise one context object goes both into the record and into the
    // returned authentication, and the time comes from the manual clock.
    OwnerAuthentication authenticateOwner(const std::string& reason,
                                          const std::set<std::string>& unlocking) override {
        std::lock_guard guard(mutex_);
        if (failure) {
            throw *failure;
        }
        auto context = std::make_shared<platform::AuthenticationContext>();
        prompts_.push_back({reason, unlocking, context});
        return OwnerAuthentication(UUID::random(), clock_->now(), unlocking,
                                   std::make_shared<const OwnerAuthenticationContext>(context));
    }

    // Returns a copy taken under the lock, so the caller can keep or index it while another thread
    // prompts.
    std::vector<Prompt> prompts() const {
        std::lock_guard guard(mutex_);
        return prompts_;
    }

    // While set, each authentication throws a copy of this error. Set it before the call that
    // should prompt, because the assignment itself takes no lock.
    std::optional<QuorvaneError> failure;

  private:
    std::shared_ptr<platform::ManualClock> clock_;
    mutable std::mutex mutex_;
    std::vector<Prompt> prompts_;
};

// In-memory bindings whose three calls can each be told to fail.
class ScriptedBindings final : public AgentBindingStoring {
  public:
    // The count goes up before the failure is considered, so a lookup that throws is counted too.
    // A test can therefore show that a path did not consult the bindings at all by comparing the
    // count before and after.
    std::optional<UUID> clientID(const std::string& digest) override {
        ++lookups;
        if (failLookup) {
            throw QuorvaneError::storage("The keychain could not be read.");
        }
        return rows.clientID(digest);
    }
    // A told failure throws before the rows are touched, so a refused bind leaves the stored
    // bindings as they were.
    void bind(const std::string& digest, const UUID& clientID) override {
        if (failBind) {
            throw QuorvaneError::storage("The keychain could not be written.");
        }
        rows.bind(digest, clientID);
    }
    // Throws ahead of the removal, so a failed unbind leaves the pairing in place, which the
    // revocation cases check by reading the rows directly.
    void unbind(const std::string& digest) override {
        if (failUnbind) {
            throw QuorvaneError::storage("The pairing could not be removed from the keychain.");
        }
        rows.unbind(digest);
    }

    // Tests arrange and inspect bindings through this member directly. That route passes by the
    // scripted failures and does not raise the lookup count.
    InMemoryAgentBindings rows;
    std::atomic<int> lookups = 0;
    std::atomic<bool> failLookup = false;
    std::atomic<bool> failBind = false;
    std::atomic<bool> failUnbind = false;
};

// A signer over a fixed key that can refuse to sign revoked copies of chosen grants and
// refuse to raise its watermark.
class ScriptedSigner final : public GrantSigning {
  public:
    // Refuses only a grant that already carries a revocation date and whose id was chosen. The
    // same grant can still be signed when it is created, so a test can build its scene first and
    // have just the later signing of the revoked copy fail.
    std::string mac(const Grant& grant) const override {
        if (grant.revokedAt && refusedRevocations.count(grant.id) > 0) {
            throw QuorvaneError::storage("The grant signing key could not be read.");
        }
        return signer_.mac(grant);
    }
    std::optional<std::int64_t> revocationWatermark() const override {
        return signer_.revocationWatermark();
    }
    // The refusal comes before the inner signer is called, so the watermark keeps its earlier
    // value and a test can compare it with the one read beforehand.
    void raiseRevocationWatermark(std::int64_t target) const override {
        if (failRaise) {
            throw QuorvaneError::storage("The revocation anchor could not be written.");
        }
        signer_.raiseRevocationWatermark(target);
    }
    std::optional<RevokedGrants> revokedGrants() const override { return signer_.revokedGrants(); }
    void changeRevokedGrants(const RevokedGrantsChange& change) const override {
        signer_.changeRevokedGrants(change);
    }

    // Ids of grants whose revoked copies cannot be signed. An empty set, the default, refuses
    // nothing.
    std::set<UUID> refusedRevocations;
    std::atomic<bool> failRaise = false;

  private:
    // The key is fixed, so a grant's mac depends on the grant alone and not on the run or on a
    // real key store.
    GrantSigner signer_{platform::asBytes(std::string(32, 'k'))};
};

// The broker world with a scripted owner, bindings, signer and person at the pairing
// sheet, who by default types the code last handed out and the name given here.
struct PairingWorld : BrokerWorld {
    // Built from the base world's clock, which exists by now because a base is constructed before
    // the members of the derived type. Prompts are thus dated by the same clock the tests advance.
    std::shared_ptr<ScriptedOwner> owner = std::make_shared<ScriptedOwner>(clock);
    std::shared_ptr<ScriptedBindings> bindings = std::make_shared<ScriptedBindings>();
    std::shared_ptr<ScriptedSigner> signer = std::make_shared<ScriptedSigner>();
    // Read when the compose hook fills in the collaborators, so it has to be cleared before the
    // broker is made. Clearing it later does not take the sheet away from an existing broker.
    bool withSheet = true;
    // Overwritten by each call of issue. A test that wants a wrong or outdated code sets it after
    // issuing.
    std::string typedCode;
    std::string typedName = "Shop agent";
    // Reads the typed code and name when the sheet is shown, not when the world is built, so both
    // can change between confirmations. Returning no reply stands for dismissing the sheet. The
    // lambda holds this world's address, so the world has to stay where it was built.
    std::function<std::optional<PairingSheetReply>(const PairingSheetDetails&)> person =
        [this](const PairingSheetDetails&) {
            return std::optional(PairingSheetReply{typedCode, typedName});
        };

    PairingWorld() {
        compose = [this](QuorvaneBroker::Collaborators& parts) {
            parts.authenticator = owner;
            parts.agentBindings = bindings;
            parts.grantSigner = signer;
            if (withSheet) {
                parts.pairingSheet = [this](const PairingSheetDetails& details) {
                    {
                        // The lock covers only the recording and is released before the person
                        // answers. An answer may block for a long time, as in the test of two
                        // confirmations, and the recorded sheets stay readable meanwhile.
                        std::lock_guard guard(sheetMutex_);
                        sheets_.push_back(details);
                    }
                    // Looks up the current person at each sheet, so replacing that function takes
                    // effect on a broker that already exists.
                    return person(details);
                };
            }
        };
    }

    std::vector<PairingSheetDetails> sheets() const {
        std::lock_guard guard(sheetMutex_);
        return sheets_;
    }

    // The audit rows of one verb, as (decision, result).
    std::vector<std::pair<AuditDecision, std::string>> rows(const std::string& operation) const {
        // Keeps the order in which the audit trail recorded the events, which lets callers compare
        // whole sequences and cut off the rows written before a certain step.
        std::vector<std::pair<AuditDecision, std::string>> found;
        for (const auto& event : audit->events()) {
            if (event.operation == operation) {
                // Identification, pairing and revocation concern an agent and not a resource, so a
                // row read here that names a project, environment, connection or deciding device
                // fails the test that asked for it.
                EXPECT_FALSE(event.projectID || event.environmentID || event.connectionID ||
                             event.decidingDeviceID || event.decidingDeviceName);
                found.emplace_back(event.decision, event.result);
            }
        }
        return found;
    }

    // Hands out a code and remembers it for the person at the sheet.
    AgentPairingOutcome issue(QuorvaneBroker& broker) {
        // The argument is the confirm flag: false asks for a code, true opens the sheet. If no
        // code comes back the typed code becomes empty, so a stale code from an earlier issue is
        // not typed by accident.
        AgentPairingOutcome outcome = broker.pair({false});
        typedCode = outcome.code.value_or("");
        return outcome;
    }

    // Identifies, issues, confirms: the paired client's row.
    EnrolledClient pairAgent(QuorvaneBroker& broker, const AgentConnectionOrigin& origin) {
        // Needs the default person, or one that types the right code, and an owner that answers.
        // It leaves the broker presenting the new client, because pairing updates the live
        // connection.
        broker.identify(origin, std::nullopt);
        issue(broker);
        const AgentPairingOutcome outcome = broker.pair({true});
        EXPECT_EQ(outcome.status, AgentPairingOutcome::Status::paired);
        // Finds the row by display name and returns the first match, so the name has to be unique
        // in the stored document. The outcome's name is used because the stored one may be cleaned
        // or shortened from what was typed.
        for (const auto& client : store->load().enrolledClients) {
            if (client.displayName == outcome.clientName) {
                return client;
            }
        }
        // A missing row is a non-fatal failure with an empty client returned, so the calling test
        // goes on and its later expectations will probably fail too. Read this message first.
        ADD_FAILURE() << "no client row for the pairing";
        return {};
    }

  private:
    mutable std::mutex sheetMutex_;
    std::vector<PairingSheetDetails> sheets_;
};

// An origin without a host process, which the broker treats as still running. The folder is part
// of the identity: the same path in two folders gives two agents with different digests.
AgentConnectionOrigin agentIn(const std::optional<std::string>& folder,
                              const std::string& path = agentPath) {
    return {AgentOrigin(AgentClient::unsigned_(path), folder), std::nullopt};
}

// Identified by its code signature instead of its path, so the expected identification strength
// differs from that of agentIn.
AgentConnectionOrigin signedAgentIn(const std::string& folder) {
    return {AgentOrigin(AgentClient::signed_("ABCDE12345", "com.example.agent"), folder),
            std::nullopt};
}

// Makes a paired client's row without running the pairing. Nothing is stored or bound here: the
// caller adds the row to the document and, if the origin should lead to it, binds the digest as
// well. Leaving out one of the two is how several cases are built.
EnrolledClient pairedRow(const std::string& name, const AgentOrigin& origin) {
    EnrolledClient client;
    client.id = UUID::random();
    client.displayName = name;
    client.credentialHash = ClientEnrollment::hash("pairing:" + origin.digest());
    client.createdAt = brokertest::fixedTime(-3600);
    client.kind = EnrolledClientKind::pairedInstance;
    client.identificationStrength = origin.strength();
    // Has to be the digest of the very origin the test later identifies with, since that digest is
    // the link between binding, row and connection.
    client.pairingDigest = origin.digest();
    return client;
}

// --- Identification by origin ------------------------------------------------------------

TEST(AgentIdentificationTest, ABoundActivePairedOriginWinsElseTheCredentialDecides) {
    // Each case starts from a good setup, a paired row bound to the origin next to a legacy client
    // with a credential, and spoils one thing. The expectation tells whether the broker accepts
    // the binding, falls back to the credential or identifies nobody.
    struct Case {
        std::string name;
        bool signedHost = false;
        // Changes the paired row or the binding before the identification.
        std::function<void(PairingWorld&, EnrolledClient& paired, const UUID& legacyID)> arrange;
        bool presentLegacyCredential = true;
        // Who is identified: the paired row, the legacy client, or an unenrolled reason.
        enum class Expect { paired, legacy, unenrolled } expect = Expect::paired;
        // Compared only when nobody is expected to be identified.
        UnenrolledReason reason = UnenrolledReason::unknown;
        // Whether a "client.identify" row is written.
        bool audited = false;
        bool unreadableDocument = false;
    };
    auto noChange = [](PairingWorld&, EnrolledClient&, const UUID&) {};
    const std::vector<Case> cases = {
        {"bound paired origin over another client's credential", false, noChange},
        {"bound paired origin without any credential", false, noChange, false},
        {"code-signed bound origin", true, noChange, false},
        {"revoked paired client", false,
         [](PairingWorld&, EnrolledClient& paired, const UUID&) {
             // A revoked row does not win even though its binding is still present, and the
             // presented credential then decides.
             paired.status = EnrolledClientStatus::revoked;
             paired.revokedAt = brokertest::fixedTime(-60);
         },
         true, Case::Expect::legacy},
        {"active row carrying a revocation date", false,
         [](PairingWorld&, EnrolledClient& paired, const UUID&) {
             // The status stays active here. The revocation date alone is enough to disqualify the
             // row.
             paired.revokedAt = brokertest::fixedTime(-60);
         },
         true, Case::Expect::legacy},
        {"row without a kind", false,
         [](PairingWorld&, EnrolledClient& paired, const UUID&) { paired.kind.reset(); }, true,
         Case::Expect::legacy},
        {"binding to a legacy client", false,
         [](PairingWorld& world, EnrolledClient& paired, const UUID& legacyID) {
             // The old binding is removed first, so the digest leads to the legacy client alone.
             // That client is active but not a paired instance, so the binding must not identify
             // it, and with no credential presented the answer is notPresented.
             world.bindings->rows.unbind(*paired.pairingDigest);
             world.bindings->rows.bind(*paired.pairingDigest, legacyID);
         },
         false, Case::Expect::unenrolled, UnenrolledReason::notPresented},
        {"binding to a deleted client", false,
         [](PairingWorld& world, EnrolledClient& paired, const UUID&) {
             world.bindings->rows.unbind(*paired.pairingDigest);
             // A fresh random id matches no row in the document, which is what a binding left
             // behind by a deleted client looks like.
             world.bindings->rows.bind(*paired.pairingDigest, UUID::random());
         },
         true, Case::Expect::legacy},
        {"display name of control characters and blanks only", false,
         [](PairingWorld&, EnrolledClient& paired, const UUID&) {
             // Unlike the other spoiled rows this one does not fall back: the legacy credential is
             // presented and still nobody is identified. A name made of control characters and
             // blanks leaves nothing to call the client by.
             paired.displayName = "\x01\t \n\x7f ";
         },
         true, Case::Expect::unenrolled, UnenrolledReason::unknown},
        {"binding store that throws", false,
         [](PairingWorld& world, EnrolledClient&, const UUID&) {
             // A store that cannot be read counts like a missing binding, so the credential is
             // still considered and the error does not reach the caller.
             world.bindings->failLookup = true;
         },
         true, Case::Expect::legacy},
        {"unreadable document", false, noChange, true, Case::Expect::unenrolled,
         UnenrolledReason::unknown, true, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        PairingWorld world;
        const AgentConnectionOrigin origin =
            test.signedHost ? signedAgentIn(shopFolder) : agentIn(shopFolder);
        EnrolledClient paired = pairedRow("Shop agent", origin.origin);
        // Returns both the new row and its credential, and the text of that credential is needed
        // below to present it as a client would.
        auto legacy = world.store->updateResult([](QuorvaneMetadata& document) {
            return ClientEnrollment::enroll("Old CLI", std::nullopt, std::nullopt,
                                            brokertest::fixedTime(-7200),
                                            EnrolledClientKind::legacyBearer, document);
        });
        // Bound before the case is arranged, because some cases replace this binding. The row
        // itself is stored only after arranging, so that changes made to the local copy reach the
        // document.
        world.bindings->rows.bind(origin.origin.digest(), paired.id);
        test.arrange(world, paired, legacy.client.id);
        world.store->update(
            [&](QuorvaneMetadata& document) { document.enrolledClients.push_back(paired); });
        if (test.unreadableDocument) {
            // Comes after the updates, which need a document they can read, and before the broker
            // is made.
            platform::files::atomicReplace(world.temp.path() / "metadata.json",
                                           platform::asBytes("{not json"));
        }
        auto broker = world.broker();

        std::optional<ClientCredential> presenting;
        if (test.presentLegacyCredential) {
            presenting = ClientCredential::from(legacy.credential.text());
        }
        const ClientIdentity identity = broker->identify(origin, presenting);

        ClientIdentity expected;
        switch (test.expect) {
            case Case::Expect::paired:
                expected = ClientIdentity::enrolled(
                    paired.id, "Shop agent", 1,
                    test.signedHost ? AgentIdentificationStrength::codeSignature
                                    : AgentIdentificationStrength::fileLocation);
                break;
            case Case::Expect::legacy:
                expected = ClientIdentity::enrolled(legacy.client.id, "Old CLI", 1);
                break;
            case Case::Expect::unenrolled:
                expected = ClientIdentity::unenrolled(test.reason);
                break;
        }
        EXPECT_EQ(identity, expected);
        // The returned identity and the one the broker keeps for the connection have to agree, and
        // the origin is recorded even when nobody was identified.
        EXPECT_EQ(broker->presentedClient(), expected);
        EXPECT_EQ(broker->connectionOrigin(), origin);
        // Of these cases only the unreadable document leaves an audit row. A spoiled binding or an
        // ordinary fallback is silent.
        EXPECT_EQ(world.rows("client.identify").size(), test.audited ? 1u : 0u);
        // The binding is only read, whatever it led to.
        EXPECT_TRUE(world.bindings->rows.clientID(origin.origin.digest()).has_value());
    }
}

// Separates two ways of not knowing the origin. No origin at all erases the recorded one, while an
// explicitly unknown origin is recorded as such. Neither may look into the bindings, so an earlier
// pairing cannot carry over to a connection whose origin is not known.
TEST(AgentIdentificationTest, AnAbsentOriginErasesTheRecordedOneAndAnUnknownOneSkipsTheBindings) {
    PairingWorld world;
    auto broker = world.broker();
    const EnrolledClient client = world.pairAgent(*broker, agentIn(shopFolder));
    ASSERT_TRUE(broker->connectionOrigin().has_value());

    // Taken after the pairing, whose own identification has already counted, so the comparison
    // below covers just the two calls in between.
    const int lookups = world.bindings->lookups;
    EXPECT_EQ(broker->identify(std::nullopt, std::nullopt),
              ClientIdentity::unenrolled(UnenrolledReason::notPresented));
    EXPECT_FALSE(broker->connectionOrigin().has_value());

    EXPECT_EQ(broker->identify(AgentConnectionOrigin::unknown(), std::nullopt),
              ClientIdentity::unenrolled(UnenrolledReason::notPresented));
    EXPECT_EQ(broker->connectionOrigin(), AgentConnectionOrigin::unknown());
    EXPECT_EQ(world.bindings->lookups, lookups);

    // A second broker over the same bindings finds the pairing by origin alone.
    auto other = world.broker();
    EXPECT_EQ(other->identify(agentIn(shopFolder), std::nullopt),
              ClientIdentity::enrolled(client.id, "Shop agent", 1,
                                       AgentIdentificationStrength::fileLocation));
    // The same program in another folder is another agent.
    EXPECT_EQ(other->identify(agentIn("/srv/blog"), std::nullopt),
              ClientIdentity::unenrolled(UnenrolledReason::notPresented));
}

// A pid can be reused, so the start time has to match as well. The test process itself serves as
// the recorded host, as it is certain to be running during the test.
TEST(AgentHostInstanceTest, RunningOnlyWhileTheRecordedProcessIsTheOneWithThatPid) {
    const auto self = platform::readProcess(::getpid());
    ASSERT_TRUE(self.has_value());
    // Splits one count of microseconds into whole seconds and the rest: 1700000000123456 becomes
    // 1700000000 seconds and 123456 microseconds. Both parts are compared, so the cases below
    // change them one at a time.
    const auto micros = static_cast<std::uint64_t>(self->startTimeMicroseconds);
    const HostInstance running{static_cast<std::int32_t>(::getpid()), micros / 1'000'000,
                               micros % 1'000'000};
    struct Case {
        std::string name;
        std::optional<AgentConnectionOrigin> origin;
        bool expected;
    };
    auto withHost = [](HostInstance host) {
        AgentConnectionOrigin origin = agentIn(shopFolder);
        origin.host = host;
        return std::optional(origin);
    };
    HostInstance laterMicros = running;
    laterMicros.startMicroseconds += 1;
    HostInstance earlierSecond = running;
    earlierSecond.startSeconds -= 1;
    HostInstance noSuchPid = running;
    // The largest value the field can hold, far above the pids that systems hand out, so no
    // process is expected to have it.
    noSuchPid.pid = std::numeric_limits<std::int32_t>::max();
    HostInstance negativePid = running;
    negativePid.pid = -1;
    // Without an origin or without a host there is nothing to disprove, so the answer is true.
    // Once a host is recorded, any mismatch gives false.
    const std::vector<Case> cases = {
        {"no origin recorded", std::nullopt, true},
        {"origin without a host", agentIn(shopFolder), true},
        {"the same process", withHost(running), true},
        {"start differs in its microseconds", withHost(laterMicros), false},
        {"start differs in its seconds", withHost(earlierSecond), false},
        {"no process with that pid", withHost(noSuchPid), false},
        {"negative pid", withHost(negativePid), false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        PairingWorld world;
        auto broker = world.broker();
        // The first case skips identification altogether, which leaves the broker with no recorded
        // origin.
        if (test.origin) {
            broker->identify(test.origin, std::nullopt);
        }
        EXPECT_EQ(broker->hostInstanceStillRunning(), test.expected);
    }
}

// --- Pairing ---------------------------------------------------------------------------------

TEST(AgentPairingTest, IssueThenConfirmPairsBindsAndNamesTheAgent) {
    PairingWorld world;
    auto broker = world.broker();
    const AgentConnectionOrigin origin = agentIn(shopFolder);
    broker->identify(origin, std::nullopt);

    const AgentPairingOutcome issued = world.issue(*broker);
    EXPECT_EQ(issued.status, AgentPairingOutcome::Status::codeIssued);
    ASSERT_TRUE(issued.code.has_value());
    // Two groups of four characters joined by a dash, so 4 + 1 + 4 = 9 and the dash sits at index
    // 4.
    EXPECT_EQ(issued.code->size(), 9u);
    EXPECT_EQ((*issued.code)[4], '-');
    // A code lives 600 seconds from the moment it is issued, and the clock has not moved yet.
    EXPECT_EQ(issued.expiresAt, brokertest::fixedTime(600));
    EXPECT_FALSE(issued.clientName || issued.identification);
    EXPECT_EQ(issued.nextStep, AgentPairingOutcome::codeIssuedNextStep);
    EXPECT_TRUE(broker->hasPendingPairing());

    // The cleaning drops the tab and the newline and trims the blanks at the ends. The tab does
    // not become a blank, which is why the two words run together as "Shopagent".
    world.typedName = "  Shop\tagent \n";
    const AgentPairingOutcome paired = broker->pair({true});

    const std::vector<PairingSheetDetails> sheets = world.sheets();
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0], (PairingSheetDetails{agentPath, shopFolder, fileLocationSentence,
                                              "agent \u2014 shop", 5, brokertest::fixedTime(600)}));

    const auto prompts = world.owner->prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].reason,
              "Pair /usr/local/bin/agent in /srv/shop with Quorvane as \u201CShopagent\u201D");
    // Pairing asks the owner only for consent and names nothing to unlock. The context is also
    // invalidated once the pairing is done, so it cannot serve a later action.
    EXPECT_TRUE(prompts[0].unlocking.empty());
    EXPECT_TRUE(prompts[0].context->isInvalidated());

    const auto clients = world.store->load().enrolledClients;
    ASSERT_EQ(clients.size(), 1u);
    const EnrolledClient& client = clients[0];
    EXPECT_EQ(client.displayName, "Shopagent");
    EXPECT_EQ(client.kind, EnrolledClientKind::pairedInstance);
    EXPECT_EQ(client.pairingDigest, origin.origin.digest());
    EXPECT_EQ(client.createdAt, brokertest::fixedTime());
    // Row and binding have to point at each other: the row carries the origin's digest and the
    // binding store leads from that digest to the row's id.
    EXPECT_EQ(world.bindings->rows.clientID(origin.origin.digest()), client.id);

    EXPECT_EQ(paired,
              AgentPairingOutcome::paired("Shopagent", AgentIdentificationStrength::fileLocation));
    EXPECT_EQ(paired.nextStep, AgentPairingOutcome::pairedNextStep);
    // The connection becomes the paired client at once, without being identified again.
    EXPECT_EQ(broker->presentedClient(),
              ClientIdentity::enrolled(client.id, "Shopagent", 1,
                                       AgentIdentificationStrength::fileLocation));
    EXPECT_FALSE(broker->hasPendingPairing());

    using Row = std::pair<AuditDecision, std::string>;
    // Issuing writes the pending row and confirming writes the approved one. The second quotes the
    // cleaned name, not the typed one.
    EXPECT_EQ(world.rows("agent.pair"), (std::vector<Row>{
                                            {AuditDecision::pending,
                                             "A pairing was requested by /usr/local/bin/agent in "
                                             "/srv/shop. " +
                                                 fileLocationSentence},
                                            {AuditDecision::approved,
                                             "Paired \"Shopagent\" \u2014 /usr/local/bin/agent in "
                                             "/srv/shop. " +
                                                 fileLocationSentence},
                                        }));

    // Paired now: both calls are refused with the agent's name.
    for (const bool confirm : {false, true}) {
        const QuorvaneError refusal = errorOf([&] { broker->pair({confirm}); });
        EXPECT_EQ(refusal.kind(), Kind::policyDenied);
        EXPECT_EQ(refusal.errorDescription(),
                  "This agent is already paired as Shopagent. Revoke it in the Quorvane app to "
                  "pair it again.");
    }
}

// A connection that was never identified and one with an unknown origin get the same refusal, for
// issuing and for confirming alike. Nothing may become pending and no audit row may appear, so the
// check has to come before either step.
TEST(AgentPairingTest, AnUnidentifiedConnectionIsRefusedBeforeAnythingElse) {
    for (const bool recordUnknown : {false, true}) {
        PairingWorld world;
        auto broker = world.broker();
        if (recordUnknown) {
            broker->identify(AgentConnectionOrigin::unknown(), std::nullopt);
        }
        for (const bool confirm : {false, true}) {
            const QuorvaneError refusal = errorOf([&] { broker->pair({confirm}); });
            EXPECT_EQ(refusal.kind(), Kind::policyDenied);
            EXPECT_EQ(refusal.errorDescription(), notIdentifiedSentence);
        }
        EXPECT_FALSE(broker->hasPendingPairing());
        EXPECT_TRUE(world.audit->events().empty());
    }
}

TEST(AgentPairingTest, ConfirmationRefusalsLeaveThePendingPairingAsTheyShould) {
    using Row = std::pair<AuditDecision, std::string>;
    auto nothing = [](PairingWorld&) {};
    auto nothingAfter = [](PairingWorld&, QuorvaneBroker&) {};
    const std::string expired =
        "The pairing code expired. Call quorvane_pair without confirm to get a new one.";
    const std::string authenticationFailed =
        "Owner authentication failed or was cancelled; nothing was paired.";
    // Apart from the message, each case fixes three side effects of a refusal: whether the code
    // can still be used, whether the person saw a sheet, and which audit rows were added. Together
    // they show how far the confirmation got before it stopped.
    struct Case {
        std::string name;
        bool issue;
        // Before the broker is made, and after the code was issued.
        std::function<void(PairingWorld&)> before;
        // Runs between issuing and confirming, for changes that concern an existing request, such
        // as the passing of time or a new origin.
        std::function<void(PairingWorld&, QuorvaneBroker&)> afterIssue;
        Kind kind;
        std::string message;
        bool pendingAfter;
        bool sheetShown;
        // The agent.pair rows the confirmation writes.
        std::vector<Row> audit;
    };
    const std::vector<Case> cases = {
        {"nothing pending",
         false,
         nothing,
         nothingAfter,
         Kind::invalidInput,
         "No pairing is pending on this connection. Call quorvane_pair without confirm first to "
         "get a code.",
         false,
         false,
         {}},
        {"same program in another folder",
         true,
         nothing,
         [](PairingWorld&, QuorvaneBroker& broker) {
             // The pending request belongs to the origin that asked for it. Once the connection is
             // another agent the request is discarded before a sheet is shown.
             broker.identify(agentIn("/srv/other"), std::nullopt);
         },
         Kind::policyDenied,
         "The pairing request no longer matches this connection.",
         false,
         false,
         {}},
        {"confirmed exactly when the code expires",
         true,
         nothing,
         [](PairingWorld& world, QuorvaneBroker&) { world.clock->advance(600s); },
         Kind::policyDenied,
         expired,
         false,
         false,
         {{AuditDecision::blocked, "The pairing code expired before it was typed."}}},
        {"no pairing sheet",
         true,
         [](PairingWorld& world) { world.withSheet = false; },
         nothingAfter,
         Kind::unsupported,
         "This Quorvane composition cannot present a pairing sheet.",
         true,
         false,
         {}},
        {"sheet dismissed",
         true,
         [](PairingWorld& world) {
             // Dismissing the sheet ends the request, so the same code cannot be tried again. The
             // caller gets the general refusal while the audit row tells what happened.
             world.person = [](const PairingSheetDetails&) {
                 return std::optional<PairingSheetReply>();
             };
         },
         nothingAfter,
         Kind::approvalDenied,
         "The action was not approved.",
         false,
         true,
         {{AuditDecision::denied, "The pairing sheet was dismissed; nothing was paired."}}},
        {"wrong code typed after the lifetime ran out",
         true,
         [](PairingWorld& world) {
             world.person = [&world](const PairingSheetDetails&) {
                 // The clock moves while the sheet is open, so expiry has to be checked again
                 // after the reply. It also takes precedence over the code check: the typed code
                 // is wrong, yet the answer is expiry and no attempt is recorded.
                 world.clock->advance(600s);
                 return std::optional(PairingSheetReply{"BBBB-BBBB", "Shop agent"});
             };
         },
         nothingAfter,
         Kind::policyDenied,
         expired,
         false,
         true,
         {}},
        {"right code typed after the lifetime ran out",
         true,
         [](PairingWorld& world) {
             world.person = [&world](const PairingSheetDetails&) {
                 // Even the right code comes too late, one second after the end of the 600-second
                 // lifetime.
                 world.clock->advance(601s);
                 return std::optional(PairingSheetReply{world.typedCode, "Shop agent"});
             };
         },
         nothingAfter,
         Kind::policyDenied,
         expired,
         false,
         true,
         {}},
        {"owner authentication cancelled",
         true,
         [](PairingWorld& world) { world.owner->failure = QuorvaneError::approvalDenied(); },
         nothingAfter,
         Kind::approvalDenied,
         "The action was not approved.",
         false,
         true,
         {{AuditDecision::denied, authenticationFailed}}},
        {"this machine cannot authenticate its owner",
         true,
         [](PairingWorld& world) {
             // The caller receives the owner authentication's own error with its kind, whereas the
             // audit row is the same general sentence as for a cancelled prompt. Both end the
             // request.
             world.owner->failure =
                 QuorvaneError::policyDenied(LocalOwnerAuthentication::cannotAuthenticateMessage);
         },
         nothingAfter,
         Kind::policyDenied,
         LocalOwnerAuthentication::cannotAuthenticateMessage,
         false,
         true,
         {{AuditDecision::denied, authenticationFailed}}},
        {"the origin is already paired in the document",
         true,
         [](PairingWorld& world) {
             // Only the document knows this pairing, as nothing is bound, so the identification
             // finds nobody and a code can be issued. The conflict shows up after the sheet, and
             // the request stays pending.
             world.store->update([](QuorvaneMetadata& document) {
                 document.enrolledClients.push_back(
                     pairedRow("Earlier pairing", agentIn(shopFolder).origin));
             });
         },
         nothingAfter,
         Kind::policyDenied,
         "This agent is already paired. Revoke it in the Quorvane app to pair it again.",
         true,
         true,
         {}},
        {"the binding store already holds the origin",
         true,
         [](PairingWorld& world) {
             // Here the store holds the digest but its id has no row. The refusal comes at the
             // binding step, late enough that a client row already written has to be taken back,
             // and the request is used up.
             world.bindings->rows.bind(agentIn(shopFolder).origin.digest(), UUID::random());
         },
         nothingAfter,
         Kind::policyDenied,
         "This agent is already paired.",
         false,
         true,
         {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        PairingWorld world;
        test.before(world);
        auto broker = world.broker();
        broker->identify(agentIn(shopFolder), std::nullopt);
        if (test.issue) {
            world.issue(*broker);
        }
        test.afterIssue(world, *broker);
        // Both counts are taken after the case has prepared its state, so the issued code's row
        // and any client a case added are not blamed on the confirmation.
        const std::size_t rowsBefore = world.rows("agent.pair").size();
        const std::size_t clientsBefore = world.store->load().enrolledClients.size();

        const QuorvaneError refusal = errorOf([&] { broker->pair({true}); });
        EXPECT_EQ(refusal.kind(), test.kind);
        EXPECT_EQ(refusal.errorDescription(), test.message);
        EXPECT_EQ(broker->hasPendingPairing(), test.pendingAfter);
        EXPECT_EQ(world.sheets().size(), test.sheetShown ? 1u : 0u);
        // Nothing was enrolled, and a client row made before a refused binding is gone.
        EXPECT_EQ(world.store->load().enrolledClients.size(), clientsBefore);
        EXPECT_EQ(broker->presentedClient(),
                  ClientIdentity::unenrolled(UnenrolledReason::notPresented));
        const auto rows = world.rows("agent.pair");
        // Looks only at rows added since the earlier count, so each case lists just what the
        // confirmation itself wrote.
        EXPECT_EQ(
            std::vector<Row>(rows.begin() + static_cast<std::ptrdiff_t>(rowsBefore), rows.end()),
            test.audit);
    }
}

// A code of the alphabet that is not `code`: its first letter changed.
std::string otherCode(std::string code) {
    // A first letter B becomes C and any other becomes B: "BCDF-GHJK" gives "CCDF-GHJK". The
    // result always differs from the input, and the length and the dash stay. The code must not be
    // empty.
    code[0] = code[0] == 'B' ? 'C' : 'B';
    return code;
}

// Matches the wording of the refusals and audit rows, for example "4 attempts" and "1 attempt".
std::string attemptsLeft(int n) {
    return std::to_string(n) + (n == 1 ? " attempt" : " attempts");
}

// Four wrong codes are common to both runs, and the fifth try is either right or wrong. This pins
// down the limit from both sides: a fifth try is still allowed, and a fifth failure ends the
// request.
TEST(AgentPairingTest, WrongCodesCountDownOnTheSheetAndTheFifthEndsTheRequest) {
    using Row = std::pair<AuditDecision, std::string>;
    for (const bool fifthRight : {false, true}) {
        SCOPED_TRACE(fifthRight ? "right code after four wrong ones" : "five wrong codes");
        PairingWorld world;
        auto broker = world.broker();
        broker->identify(agentIn(shopFolder), std::nullopt);
        world.issue(*broker);
        const std::string right = world.typedCode;
        world.typedCode = otherCode(right);
        std::vector<Row> expectedRows;
        // The value is what remains after the failure: the first wrong code leaves 4 of 5, the
        // fourth leaves 1.
        for (int left = 4; left >= 1; --left) {
            const QuorvaneError refusal = errorOf([&] { broker->pair({true}); });
            EXPECT_EQ(refusal.kind(), Kind::policyDenied);
            EXPECT_EQ(refusal.errorDescription(),
                      "The code did not match. " + attemptsLeft(left) +
                          " left; call quorvane_pair with confirm true to try again.");
            EXPECT_TRUE(broker->hasPendingPairing());
            expectedRows.emplace_back(AuditDecision::denied, "The typed code did not match; " +
                                                                 attemptsLeft(left) + " left.");
        }
        if (fifthRight) {
            world.typedCode = right;
            EXPECT_EQ(broker->pair({true}).status, AgentPairingOutcome::Status::paired);
        } else {
            const QuorvaneError refusal = errorOf([&] { broker->pair({true}); });
            EXPECT_EQ(refusal.kind(), Kind::policyDenied);
            EXPECT_EQ(refusal.errorDescription(),
                      "The code did not match five times. The pairing request is over; call "
                      "quorvane_pair without confirm to start again.");
            EXPECT_FALSE(broker->hasPendingPairing());
            expectedRows.emplace_back(AuditDecision::blocked,
                                      "Five wrong codes; the pairing request was discarded.");
            // With the request discarded the next confirmation finds nothing pending. It is
            // refused before a sheet appears, so the list of sheets below still has five entries.
            EXPECT_EQ(errorOf([&] { broker->pair({true}); }).kind(), Kind::invalidInput);
        }
        std::vector<std::int64_t> remaining;
        for (const auto& sheet : world.sheets()) {
            remaining.push_back(sheet.attemptsRemaining);
        }
        // A sheet shows the tries left including the present one, so these numbers run one ahead
        // of those in the refusals: the sheet showing 5 is followed by "4 attempts left".
        EXPECT_EQ(remaining, (std::vector<std::int64_t>{5, 4, 3, 2, 1}));
        auto rows = world.rows("agent.pair");
        ASSERT_GE(rows.size(), 1u);
        rows.erase(rows.begin());  // The issued code's row.
        // The successful run ends with an approved row. It is taken off so that one comparison
        // with the wrong attempts serves both runs.
        if (fifthRight) {
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(rows.back().first, AuditDecision::approved);
            rows.pop_back();
        }
        EXPECT_EQ(rows, expectedRows);
    }
}

TEST(AgentPairingTest, ANewCodeReplacesTheEarlierOne) {
    PairingWorld world;
    auto broker = world.broker();
    broker->identify(agentIn(shopFolder), std::nullopt);
    const std::string first = world.issue(*broker).code.value_or("");
    world.clock->advance(60s);
    const AgentPairingOutcome second = world.issue(*broker);
    // The lifetime starts anew with each code: issued at 60 seconds, it ends at 60 + 600 = 660.
    EXPECT_EQ(second.expiresAt, brokertest::fixedTime(660));
    // Codes are random and could coincide. The first would then be the right answer for the second
    // request and the test would prove nothing, so it is skipped.
    if (first == world.typedCode) {
        GTEST_SKIP() << "two fresh codes happened to be equal";
    }
    // The replaced code counts as an ordinary wrong one and uses up an attempt of the new request,
    // leaving 4 of 5.
    world.typedCode = first;
    const QuorvaneError refusal = errorOf([&] { broker->pair({true}); });
    EXPECT_EQ(refusal.errorDescription(),
              "The code did not match. 4 attempts left; call quorvane_pair with confirm true to "
              "try again.");
    world.typedCode = *second.code;
    EXPECT_EQ(broker->pair({true}).status, AgentPairingOutcome::Status::paired);
    EXPECT_EQ(world.sheets().back().expiresAt, brokertest::fixedTime(660));
}

TEST(AgentPairingTest, TheNameIsCleanedFallsBackToTheSuggestionAndIsCutTo64Characters) {
    // Each of these characters takes two bytes in UTF-8, so 70 of them are 140 bytes and the 64
    // kept are 128. A limit counted in bytes would keep only 32, which the last case would reveal.
    std::string accented;
    for (int i = 0; i < 70; ++i) {
        accented += "\xC3\xA9";  // U+00E9
    }
    std::string accented64;
    for (int i = 0; i < 64; ++i) {
        accented64 += "\xC3\xA9";
    }
    struct Case {
        std::string typed;
        std::string stored;
    };
    const std::vector<Case> cases = {
        {"", "agent \u2014 shop"},
        {" \t\n", "agent \u2014 shop"},
        {std::string(70, 'x'), std::string(64, 'x')},
        {accented, accented64},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.stored);
        PairingWorld world;
        world.typedName = test.typed;
        auto broker = world.broker();
        const EnrolledClient client = world.pairAgent(*broker, agentIn(shopFolder));
        EXPECT_EQ(client.displayName, test.stored);
        ASSERT_EQ(world.owner->prompts().size(), 1u);
        // The owner has to consent to the name that is really stored, so the prompt shows the
        // cleaned and shortened one.
        EXPECT_EQ(
            world.owner->prompts()[0].reason,
            "Pair /usr/local/bin/agent in /srv/shop with Quorvane as \u201C" + test.stored +
                "\u201D");
        EXPECT_EQ(broker->presentedClient().name(), test.stored);
    }
}

TEST(AgentPairingTest, ANameThatCleansToNothingKeepsTheCodeForAnotherTry) {
    PairingWorld world;
    auto broker = world.broker();
    // Its suggestion is a blank: the last path component of "/opt/ ", without a folder.
    const AgentConnectionOrigin origin = agentIn(std::nullopt, "/opt/ ");
    broker->identify(origin, std::nullopt);
    world.issue(*broker);
    // The typed name cleans to nothing and so does the suggestion it would fall back to, which
    // leaves no usable name. This is refused before the owner is asked.
    world.typedName = "\x01 \t\n";
    const QuorvaneError refusal = errorOf([&] { broker->pair({true}); });
    EXPECT_EQ(refusal.kind(), Kind::invalidInput);
    EXPECT_EQ(refusal.errorDescription(), "A paired agent needs a name.");
    EXPECT_TRUE(broker->hasPendingPairing());
    EXPECT_TRUE(world.owner->prompts().empty());

    world.typedName = "Tool";
    const AgentPairingOutcome outcome = broker->pair({true});
    EXPECT_EQ(outcome.clientName, "Tool");
    ASSERT_EQ(world.sheets().size(), 2u);
    // The first try had the right code and failed only for its name, so it did not use up an
    // attempt.
    EXPECT_EQ(world.sheets()[1].attemptsRemaining, 5);
    // The blank at the end of the path does not reach the prompt, and a missing folder is put into
    // words.
    EXPECT_EQ(world.owner->prompts()[0].reason,
              "Pair /opt/ in an unknown folder with Quorvane as \u201CTool\u201D");
}

// The trail refuses each write from the start, yet issuing, dismissing and pairing answer as
// usual. The last expectation confirms that the trail really kept nothing.
TEST(AgentPairingTest, AFailingAuditTrailChangesNoAnswer) {
    PairingWorld world;
    world.audit->failing = true;
    auto broker = world.broker();
    broker->identify(agentIn(shopFolder), std::nullopt);
    EXPECT_EQ(world.issue(*broker).status, AgentPairingOutcome::Status::codeIssued);
    // Kept so that the default answer can be put back after the dismissal, which ends the first
    // request and makes a second code necessary.
    auto person = world.person;
    world.person = [](const PairingSheetDetails&) { return std::optional<PairingSheetReply>(); };
    EXPECT_EQ(errorOf([&] { broker->pair({true}); }), QuorvaneError::approvalDenied());
    EXPECT_FALSE(broker->hasPendingPairing());

    world.person = person;
    world.issue(*broker);
    EXPECT_EQ(broker->pair({true}).status, AgentPairingOutcome::Status::paired);
    EXPECT_TRUE(world.audit->events().empty());
}

// Two threads confirm on one broker. The first is held inside the open sheet by a pair of
// promises, so the second call surely arrives while the sheet is up, without relying on sleeps.
TEST(AgentPairingTest, ASecondConfirmationWhileTheSheetIsOpenIsRefused) {
    PairingWorld world;
    auto broker = world.broker();
    broker->identify(agentIn(shopFolder), std::nullopt);
    world.issue(*broker);

    std::promise<void> opened;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> sheetsShown = 0;
    world.person = [&](const PairingSheetDetails&) -> std::optional<PairingSheetReply> {
        // Only the first sheet waits for the test; any further one is dismissed at once.
        if (sheetsShown++ > 0) {
            return std::nullopt;
        }
        opened.set_value();
        released.wait();
        return PairingSheetReply{world.typedCode, "Shop agent"};
    };
    std::future<AgentPairingOutcome> first =
        std::async(std::launch::async, [&] { return broker->pair({true}); });
    // The wait is bounded so that a sheet which never opens fails the test instead of hanging it.
    // The result is only noted here: a fatal assertion now would leave the test while the first
    // call might still be waiting, and the future's destructor would then block for good.
    const bool sheetOpened = opened.get_future().wait_for(30s) == std::future_status::ready;

    std::optional<QuorvaneError> refusal;
    if (sheetOpened) {
        auto second = std::async(std::launch::async, [&] {
            try {
                broker->pair({true});
            } catch (const QuorvaneError& error) {
                return std::optional(error);
            }
            return std::optional<QuorvaneError>();
        });
        refusal = second.get();
    }
    // The second call touched nothing the open sheet relies on.
    const bool pendingWhileOpen = broker->hasPendingPairing();
    // Lets the first sheet answer whatever happened before. The assertions follow only after the
    // first call has finished.
    release.set_value();
    const AgentPairingOutcome outcome = first.get();

    ASSERT_TRUE(sheetOpened);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->kind(), Kind::policyDenied);
    EXPECT_EQ(refusal->errorDescription(),
              "A pairing sheet is already open on the computer. Finish or dismiss it first.");
    EXPECT_TRUE(pendingWhileOpen);
    EXPECT_EQ(world.sheets().size(), 1u);
    EXPECT_EQ(outcome.status, AgentPairingOutcome::Status::paired);
    EXPECT_EQ(world.store->load().enrolledClients.size(), 1u);
    EXPECT_EQ(world.owner->prompts().size(), 1u);
}

// --- Revocation ------------------------------------------------------------------------------

// A paired agent with two live grants and one revoked earlier, a projects grant beside
// them, and a secret cached under each live grant; the newest client grant is armed.
struct RevocationScene {
    // Building the scene pairs the agent on the given broker, so afterwards the broker presents
    // this client and carries the newest grant's arming.
    EnrolledClient client;
    std::vector<UUID> liveGrants;
    UUID earlierGrant;
    Date earlierRevokedAt;
    UUID projectsGrant;

    // The same name is used for storing a secret and for asking whether it is still cached, so the
    // two cannot drift apart.
    static std::string account(const UUID& grantID) {
        return "quorvane.item." + grantID.toString();
    }

    RevocationScene(PairingWorld& world, QuorvaneBroker& broker) {
        client = world.pairAgent(broker, agentIn(shopFolder));
        GrantRequest projects;
        projects.scope = GrantScope::projects({world.projectID});
        projects.environmentIDs = {world.environmentID};
        projects.includeProduction = true;
        projectsGrant = broker.createGrant(projects).id;
        // Copies the environment and production settings of the projects grant and changes only
        // the scope, so the scope is what separates the grants that a revocation ends from the one
        // it spares.
        GrantRequest mine = projects;
        mine.scope = GrantScope::client(client.id);
        earlierGrant = broker.createGrant(mine).id;
        // Gives the early revocation a date of its own. The tests advance the clock again before
        // revoking the agent where they need to tell the two dates apart.
        world.clock->advance(10s);
        earlierRevokedAt = world.clock->now();
        broker.revokeGrant(earlierGrant);
        // Elements of a braced list are evaluated from left to right, so the second entry is the
        // newest grant and the one the broker is armed with.
        liveGrants = {broker.createGrant(mine).id, broker.createGrant(mine).id};
        // The secrets expire an hour from now, well beyond the 30 seconds a test lets pass, so one
        // that disappears was forgotten and did not simply expire.
        for (const UUID& grantID : {projectsGrant, liveGrants[0], liveGrants[1]}) {
            GrantSecretKey key;
            key.account = account(grantID);
            key.grantID = grantID;
            world.cache->store(VaultSecret(platform::asBytes("cached-" + grantID.toString())), key,
                               world.clock->now() + 1h, world.clock->now());
        }
    }
};

// Returns a reference into the document, so the caller has to keep the document in a variable of
// its own. Passing the result of a load directly would leave the reference dangling. An unknown id
// throws and fails the test.
const Grant& grantWithID(const QuorvaneMetadata& document, const UUID& id) {
    for (const auto& grant : document.grants) {
        if (grant.id == id) {
            return grant;
        }
    }
    throw std::runtime_error("no such grant");
}

TEST(AgentRevocationTest, RevokingAPairedAgentEndsItsGrantsForgetsItsSecretsAndUnbindsIt) {
    PairingWorld world;
    auto broker = world.broker();
    const RevocationScene scene(world, *broker);
    ASSERT_EQ(broker->armingGrantID(), scene.liveGrants[1]);
    // The latest prompt belongs to the newest grant, so its context is the one that arms the
    // broker. It is fetched before the revocation in order to see it invalidated afterwards.
    const auto armingContext = world.owner->prompts().back().context;
    const std::int64_t generationBefore = world.store->load().revocationGeneration;
    world.clock->advance(30s);
    const Date revokedAt = world.clock->now();

    const EnrolledClient row = broker->revokeAgent(scene.client.id);
    EXPECT_EQ(row.id, scene.client.id);
    EXPECT_EQ(row.status, EnrolledClientStatus::revoked);
    EXPECT_EQ(row.revokedAt, revokedAt);

    const QuorvaneMetadata document = world.store->load();
    EXPECT_EQ(document.enrolledClients.at(0), row);
    // One step for the client and one for each of the two live grants, 1 + 2 = 3. The grant
    // revoked earlier adds nothing and keeps its first date.
    EXPECT_EQ(document.revocationGeneration, generationBefore + 3);
    EXPECT_EQ(world.signer->revocationWatermark(), document.revocationGeneration);
    for (const UUID& id : scene.liveGrants) {
        const Grant& grant = grantWithID(document, id);
        EXPECT_EQ(grant.revokedAt, revokedAt);
        // The revocation date changes what is signed, so the revoked copy needs a new signature.
        // That it verifies shows the grant was signed again after the date was set.
        EXPECT_TRUE(world.signer->verifies(grant));
        EXPECT_FALSE(world.cache->holdsAccount(RevocationScene::account(id)));
    }
    EXPECT_EQ(grantWithID(document, scene.earlierGrant).revokedAt, scene.earlierRevokedAt);
    EXPECT_FALSE(grantWithID(document, scene.projectsGrant).revokedAt);
    // The projects grant is not keyed on the client, so both the grant and its cached secret have
    // to survive.
    EXPECT_TRUE(world.cache->holdsAccount(RevocationScene::account(scene.projectsGrant)));

    EXPECT_FALSE(broker->carriesArmingPresence());
    EXPECT_FALSE(broker->armingGrantID());
    EXPECT_TRUE(armingContext->isInvalidated());
    EXPECT_FALSE(world.bindings->rows.clientID(*scene.client.pairingDigest));
    EXPECT_EQ(broker->presentedClient(), ClientIdentity::unenrolled(UnenrolledReason::revoked));
    EXPECT_EQ(world.rows("agent.revoke"), (std::vector<std::pair<AuditDecision, std::string>>{
                                              {AuditDecision::blocked,
                                               "Revoked \"Shop agent\" and ended 2 grants keyed on "
                                               "it. No other agent was touched."}}));

    // The same host is now known only by what it presents.
    EXPECT_EQ(broker->identify(agentIn(shopFolder), std::nullopt),
              ClientIdentity::unenrolled(UnenrolledReason::notPresented));
}

// Shows that a revocation does not stop at its first failure. The document, cache, arming and
// presented identity are settled in all three cases, and the error still reaches the caller.
TEST(AgentRevocationTest, WhatThisProcessHoldsIsForgottenEvenWhenALaterStepFails) {
    struct Case {
        std::string name;
        std::function<void(PairingWorld&)> fail;
        std::string message;
        bool bindingRemoved;
        bool watermarkRaised;
    };
    // The first case still removes the binding although the watermark failed. In the third both
    // steps fail and the watermark's error is the one reported.
    const std::vector<Case> cases = {
        {"the watermark cannot be raised",
         [](PairingWorld& world) { world.signer->failRaise = true; },
         "The revocation anchor could not be written.", true, false},
        {"the binding cannot be removed",
         [](PairingWorld& world) { world.bindings->failUnbind = true; },
         "The pairing could not be removed from the keychain.", false, true},
        {"both fail",
         [](PairingWorld& world) {
             world.signer->failRaise = true;
             world.bindings->failUnbind = true;
         },
         "The revocation anchor could not be written.", false, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        PairingWorld world;
        auto broker = world.broker();
        const RevocationScene scene(world, *broker);
        const auto armingContext = world.owner->prompts().back().context;
        const std::optional<std::int64_t> watermarkBefore = world.signer->revocationWatermark();
        // Switched on only after the scene is built, because the scene itself revokes a grant and
        // is meant to succeed.
        test.fail(world);

        const QuorvaneError failure = errorOf([&] { broker->revokeAgent(scene.client.id); });
        EXPECT_EQ(failure.kind(), Kind::storage);
        EXPECT_EQ(failure.errorDescription(), test.message);

        const QuorvaneMetadata document = world.store->load();
        EXPECT_EQ(document.enrolledClients.at(0).status, EnrolledClientStatus::revoked);
        for (const UUID& id : scene.liveGrants) {
            EXPECT_TRUE(grantWithID(document, id).revokedAt.has_value());
            EXPECT_FALSE(world.cache->holdsAccount(RevocationScene::account(id)));
        }
        EXPECT_FALSE(broker->carriesArmingPresence());
        EXPECT_TRUE(armingContext->isInvalidated());
        EXPECT_EQ(broker->presentedClient(), ClientIdentity::unenrolled(UnenrolledReason::revoked));
        EXPECT_EQ(world.bindings->rows.clientID(*scene.client.pairingDigest).has_value(),
                  !test.bindingRemoved);
        // A raised watermark equals the document's generation. After a refused raise it must be
        // exactly what it was before, while the document's own generation has already moved on.
        EXPECT_EQ(world.signer->revocationWatermark(),
                  test.watermarkRaised ? document.revocationGeneration : watermarkBefore);
        EXPECT_EQ(world.rows("agent.revoke").size(), 1u);
    }
}

TEST(AgentRevocationTest, AGrantThatCannotBeSignedAgainStaysRevokedUncountedAndForgotten) {
    PairingWorld world;
    auto broker = world.broker();
    const RevocationScene scene(world, *broker);
    // Affects the first live grant only, so the second shows that one refused signature does not
    // hold up the other.
    world.signer->refusedRevocations = {scene.liveGrants[0]};
    const std::int64_t generationBefore = world.store->load().revocationGeneration;

    broker->revokeAgent(scene.client.id);

    const QuorvaneMetadata document = world.store->load();
    const Grant& unsigned_ = grantWithID(document, scene.liveGrants[0]);
    EXPECT_TRUE(unsigned_.revokedAt.has_value());
    // The revocation date is stored although no signature covers it. The grant then fails
    // verification and also counts as revoked, so neither reading leaves it usable.
    EXPECT_FALSE(world.signer->verifies(unsigned_));
    EXPECT_TRUE(world.signer->verifies(grantWithID(document, scene.liveGrants[1])));
    // One step for the client and one for the grant that could be signed, 1 + 1 = 2. The audit
    // sentence below counts the same way and says "1 grant".
    EXPECT_EQ(document.revocationGeneration, generationBefore + 2);
    EXPECT_FALSE(world.cache->holdsAccount(RevocationScene::account(scene.liveGrants[0])));
    EXPECT_EQ(world.rows("agent.revoke").at(0).second,
              "Revoked \"Shop agent\" and ended 1 grant keyed on it. No other agent was touched.");
}

TEST(AgentRevocationTest, AClientWithoutGrantsAnotherClientAndAnUnknownIdentifier) {
    PairingWorld world;
    auto broker = world.broker();
    const EnrolledClient shop = world.pairAgent(*broker, agentIn(shopFolder));
    // Made by hand and not paired through the broker, so the broker goes on presenting the shop
    // agent while this other one is revoked.
    const EnrolledClient blog = pairedRow("Blog agent", agentIn("/srv/blog").origin);
    world.store->update(
        [&](QuorvaneMetadata& document) { document.enrolledClients.push_back(blog); });
    world.bindings->rows.bind(*blog.pairingDigest, blog.id);
    GrantRequest projects;
    projects.scope = GrantScope::projects({world.projectID});
    projects.environmentIDs = {world.environmentID};
    projects.includeProduction = true;
    const UUID armed = broker->createGrant(projects).id;
    const ClientIdentity presented = broker->presentedClient();
    const std::int64_t generationBefore = world.store->load().revocationGeneration;

    const Date firstRevocation = world.clock->now();
    EXPECT_EQ(broker->revokeAgent(blog.id).revokedAt, firstRevocation);
    // A client without grants moves the generation by one, for the client itself.
    EXPECT_EQ(world.store->load().revocationGeneration, generationBefore + 1);
    EXPECT_FALSE(world.bindings->rows.clientID(*blog.pairingDigest));
    EXPECT_TRUE(world.bindings->rows.clientID(*shop.pairingDigest));
    // Another agent's identity and a grant that is not the revoked client's stay.
    EXPECT_EQ(broker->presentedClient(), presented);
    EXPECT_EQ(broker->armingGrantID(), armed);
    EXPECT_TRUE(broker->carriesArmingPresence());

    // Revoking it again keeps the first date.
    world.clock->advance(1h);
    // A repeated revocation is accepted and still raises the generation, but the date stays that
    // of the first, although the clock is an hour further on.
    EXPECT_EQ(broker->revokeAgent(blog.id).revokedAt, firstRevocation);
    EXPECT_EQ(world.store->load().revocationGeneration, generationBefore + 2);

    const QuorvaneError unknown = errorOf([&] { broker->revokeAgent(UUID::random()); });
    EXPECT_EQ(unknown.kind(), Kind::invalidInput);
    EXPECT_EQ(unknown.errorDescription(), "That enrolled client no longer exists.");
    // An unknown id is refused without any change to the generation, and the list below shows that
    // it adds no audit row.
    EXPECT_EQ(world.store->load().revocationGeneration, generationBefore + 2);

    // With no grants ended, the sentence leaves out the part about grants instead of reporting
    // zero. Both revocations write it in the same words.
    const std::string revoked = "Revoked \"Blog agent\". No other agent was touched.";
    EXPECT_EQ(world.rows("agent.revoke"),
              (std::vector<std::pair<AuditDecision, std::string>>{
                  {AuditDecision::blocked, revoked}, {AuditDecision::blocked, revoked}}));
}

}  // namespace broker_pairing_tests
}  // namespace quorvane
