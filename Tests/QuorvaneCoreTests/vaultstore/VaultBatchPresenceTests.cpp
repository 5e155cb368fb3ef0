#include "QuorvaneCore/vaultstore/VaultBatchPresence.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/vaultstore/VaultStoreTestSupport.hpp"

namespace quorvane {
namespace vault_batch_presence_tests {

using platform::UUID;
using vaultstoretest::bytesOf;
using vaultstoretest::fixedID;
using vaultstoretest::ManualMonotonicClock;
using vaultstoretest::ScriptedPresence;
using Refusal = BatchPresenceRefusal;

using quorvane::testing::optionalErrorOf;
using quorvane::testing::thrownBy;

// Hands out one byte per kind of key and records the presence it was shown.
class RecordingCustody final : public VaultKeyCustody {
  public:
    VaultSecret itemKey(const ValueSubject&, const EvaluatedPresence& presence) override {
        return answer(presence, 1);
    }
    VaultSecret keychainValue(const KeychainSubject&, const EvaluatedPresence& presence) override {
        return answer(presence, 2);
    }
    VaultSecret vaultContentKey(const VaultSubject&, const EvaluatedPresence& presence) override {
        return answer(presence, 3);
    }
    std::vector<const EvaluatedPresence*> shown;
    bool refuse = false;

  private:
    VaultSecret answer(const EvaluatedPresence& presence, std::uint8_t byte) {
        shown.push_back(&presence);
        if (refuse) {
            throw QuorvaneError::storage("refused");
        }
        return VaultSecret(platform::Bytes{byte});
    }
};

struct PresenceWorld {
    std::shared_ptr<ScriptedPresence> owner = std::make_shared<ScriptedPresence>();
    std::shared_ptr<RecordingCustody> custody = std::make_shared<RecordingCustody>();
    std::shared_ptr<ManualMonotonicClock> clock = std::make_shared<ManualMonotonicClock>(500);
    VaultBatchPresence presence{owner, custody, clock};
};

const VaultSubject vaultA{fixedID(1)};
const VaultSubject vaultB{fixedID(2)};
const ValueSubject valueA{"3F2504E0-4F89-11D3-9A0C-0305E82C3301", fixedID(7)};

TEST(BatchFlowTest, SentencesNamesAndKinds) {
    struct Case {
        BatchFlow flow;
        std::int64_t count;
        std::string sentence;
    };
    const std::vector<Case> cases = {
        {BatchFlow::metadataPlane({"A", "B"}), 2,
         "Show and update the names and structure of A and B on this computer?"},
        {BatchFlow::metadataPlane({}), 0,
         "Show and update the names and structure of  on this computer?"},
        {BatchFlow::pair("Phone"), 3, "Share 3 credentials with Phone?"},
        {BatchFlow::rekey("Work"), -2, "Re-key -2 credentials in Work?"},
        {BatchFlow::recoveryKit("Home"), 4, "Make a recovery kit covering 4 credentials in Home?"},
        {BatchFlow::export_("/tmp/out dir/v.json"), 1,
         "Export 1 credentials to /tmp/out dir/v.json?"},
        {BatchFlow::transcode(7), 99, "Re-seal 7 queued changes?"},
        {BatchFlow::migrationChunk(1, 50, 120, "Work"), 5,
         "Migrate items 1\u201350 of 120 in Work?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.flow.reason(c.count), c.sentence);
    }
    EXPECT_EQ(BatchFlow::allFlowNames(),
              (std::vector<std::string>{"pair", "rekey", "recoveryKit", "export", "migrationChunk",
                                        "transcode", "metadataPlane"}));
    EXPECT_EQ(BatchFlow::export_("/x").name(), "export");
    EXPECT_EQ(BatchFlow::migrationChunk(1, 2, 3, "v").admissibleKinds(),
              std::set{PresenceSubject::Kind::keychain});
    EXPECT_EQ(BatchFlow::metadataPlane({}).admissibleKinds(),
              std::set{PresenceSubject::Kind::vault});
    EXPECT_EQ(BatchFlow::pair("p").admissibleKinds(), std::set{PresenceSubject::Kind::value});

    EXPECT_EQ(PresenceSubject::kindFrom("keychain"), PresenceSubject::Kind::keychain);
    EXPECT_FALSE(PresenceSubject::kindFrom("Vault"));
    EXPECT_EQ(valueA.recordSubject().recordID,
              "3f2504e0-4f89-11d3-9a0c-0305e82c3301|" + fixedID(7).lowercased());
    EXPECT_EQ((ValueSubject{"ACCT", std::nullopt}).recordSubject().recordID, "acct|none");
}

TEST(VaultBatchPresenceTest, OneOwnerCheckOpensExactlyTheApprovedKeysUntilTheBodyEnds) {
    PresenceWorld world;
    BatchToken kept{};
    const int result = world.presence.withBatchPresence(
        {PresenceSubject::vault(vaultA), PresenceSubject::vault(vaultB)},
        BatchFlow::metadataPlane({"A", "B"}), [&](const BatchToken& token) {
            kept = token;
            EXPECT_EQ(bytesOf(world.presence.openVaultContentKey(token, vaultA)),
                      platform::Bytes{3});
            EXPECT_EQ(bytesOf(world.presence.openVaultContentKey(token, vaultB)),
                      platform::Bytes{3});
            EXPECT_EQ(
                thrownBy<Refusal>([&] { world.presence.openVaultContentKey(token, {fixedID(3)}); }),
                Refusal::subjectNotInSet());
            EXPECT_EQ(thrownBy<Refusal>([&] {
                          world.presence.openItemKey(token, valueA);
                      }).errorDescription(),
                      "A value subject cannot be opened inside the metadataPlane flow.");
            EXPECT_EQ(thrownBy<Refusal>(
                          [&] { world.presence.openVaultContentKey({UUID::random()}, vaultA); }),
                      Refusal::notInThisFlow());
            return 42;
        });
    EXPECT_EQ(result, 42);
    EXPECT_EQ(world.owner->reasons(),
              std::vector<std::string>{
                  "Show and update the names and structure of A and B on this computer?"});
    ASSERT_EQ(world.owner->handedOut().size(), 1u);
    EXPECT_FALSE(world.owner->handedOut()[0]->isValid()) << "the ended flow's presence";
    EXPECT_EQ(world.custody->shown,
              (std::vector<const EvaluatedPresence*>{world.owner->handedOut()[0].get(),
                                                     world.owner->handedOut()[0].get()}));

    const auto after = thrownBy<Refusal>([&] { world.presence.openVaultContentKey(kept, vaultA); });
    EXPECT_EQ(after, Refusal::notInThisFlow());
    EXPECT_EQ(after.errorDescription(), "That authorization is not this flow's.");
}

TEST(VaultBatchPresenceTest, RefusalsBeforeTheOwnerIsAsked) {
    PresenceWorld world;
    bool ran = false;
    const auto refusal = thrownBy<Refusal>([&] {
        world.presence.withBatchPresence({PresenceSubject::value(valueA)},
                                         BatchFlow::metadataPlane({"A"}),
                                         [&](const BatchToken&) { ran = true; });
    });
    EXPECT_EQ(refusal, Refusal::subjectKindNotAdmissibleForFlow("metadataPlane", "value"));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(world.owner->reasons().empty());

    world.owner->refuseNext();
    EXPECT_EQ(thrownBy<Refusal>([&] {
                  world.presence.withBatchPresence({PresenceSubject::vault(vaultA)},
                                                   BatchFlow::metadataPlane({"A"}),
                                                   [&](const BatchToken&) { ran = true; });
              }).errorDescription(),
              "Quorvane could not confirm it is you.");
    EXPECT_FALSE(ran);
}

TEST(VaultBatchPresenceTest, AnEmptySetStillAsksOnceAndOpensNothing) {
    PresenceWorld world;
    world.presence.withBatchPresence(
        {}, BatchFlow::metadataPlane({}), [&](const BatchToken& token) {
            EXPECT_EQ(thrownBy<Refusal>([&] { world.presence.openVaultContentKey(token, vaultA); }),
                      Refusal::subjectNotInSet());
            EXPECT_EQ(
                thrownBy<Refusal>([&] { world.presence.readKeychainAccount(token, {"acct"}); }),
                Refusal::subjectKindNotAdmissibleForFlow("metadataPlane", "keychain"));
        });
    EXPECT_EQ(world.owner->reasons(),
              std::vector<std::string>{"Show and update the names and structure of  on this computer?"});
}

TEST(VaultBatchPresenceTest, TheCeilingPassesAtTheDeadlineAndRefusesAfterIt) {
    PresenceWorld world;
    world.presence.withBatchPresence(
        {PresenceSubject::vault(vaultA)}, BatchFlow::metadataPlane({"A"}),
        [&](const BatchToken& token) {
            world.clock->advance(30);
            EXPECT_NO_THROW(world.presence.openVaultContentKey(token, vaultA));
            world.clock->advance(0.001);
            const auto expired =
                thrownBy<Refusal>([&] { world.presence.openVaultContentKey(token, vaultA); });
            EXPECT_EQ(expired, Refusal::ceilingExpired(30));
            EXPECT_EQ(expired.after(), 30);
            EXPECT_EQ(expired.errorDescription(),
                      "The unlock has expired. Quorvane will ask again to continue.");
            world.clock->set(std::nan(""));
            EXPECT_EQ(thrownBy<Refusal>([&] { world.presence.openVaultContentKey(token, vaultA); }),
                      Refusal::ceilingExpired(30));
        });
}

TEST(VaultBatchPresenceTest, ASecondFlowWhileOneIsLiveIsRefusedAndTakesNothingOver) {
    PresenceWorld world;
    world.presence.withBatchPresence(
        {PresenceSubject::vault(vaultA)}, BatchFlow::metadataPlane({"A"}),
        [&](const BatchToken& outer) {
            EXPECT_EQ(thrownBy<Refusal>([&] {
                          world.presence.withBatchPresence({PresenceSubject::vault(vaultB)},
                                                           BatchFlow::metadataPlane({"B"}),
                                                           [](const BatchToken&) {});
                      }),
                      Refusal::flowAlreadyLive());
            EXPECT_EQ(world.owner->reasons().size(), 1u) << "the nested flow asked nobody";
            EXPECT_NO_THROW(world.presence.openVaultContentKey(outer, vaultA))
                << "the outer flow keeps its approval";
            EXPECT_TRUE(world.owner->handedOut()[0]->isValid());
        });
    EXPECT_FALSE(world.owner->handedOut()[0]->isValid());

    // A flow that starts on another thread while this one's owner is being asked: the
    // one that reaches the live slot second gives its approval back at once.
    PresenceWorld race;
    std::promise<void> secondIsLive;
    std::promise<void> firstIsDone;
    race.owner->onEvaluate = [&](const std::string& reason) {
        if (reason.find(" A ") != std::string::npos) {
            secondIsLive.get_future().wait();
        }
    };
    std::optional<Refusal> firstOutcome;
    std::thread first([&] {
        firstOutcome = optionalErrorOf<Refusal>([&] {
            race.presence.withBatchPresence({PresenceSubject::vault(vaultA)},
                                            BatchFlow::metadataPlane({"A"}),
                                            [](const BatchToken&) {});
        });
        firstIsDone.set_value();
    });
    while (race.owner->reasons().empty()) {
        std::this_thread::yield();
    }
    race.presence.withBatchPresence(
        {PresenceSubject::vault(vaultB)}, BatchFlow::metadataPlane({"B"}),
        [&](const BatchToken& token) {
            secondIsLive.set_value();
            firstIsDone.get_future().wait();
            EXPECT_NO_THROW(race.presence.openVaultContentKey(token, vaultB));
        });
    first.join();
    EXPECT_EQ(firstOutcome, Refusal::flowAlreadyLive());
    ASSERT_EQ(race.owner->handedOut().size(), 2u);
    for (const auto& handed : race.owner->handedOut()) {
        EXPECT_FALSE(handed->isValid());
    }
}

TEST(VaultBatchPresenceTest, TheBodysErrorEndsTheFlowAndPassesThrough) {
    PresenceWorld world;
    BatchToken kept{};
    EXPECT_THROW(world.presence.withBatchPresence({PresenceSubject::vault(vaultA)},
                                                  BatchFlow::metadataPlane({"A"}),
                                                  [&](const BatchToken& token) -> int {
                                                      kept = token;
                                                      throw std::runtime_error("body");
                                                  }),
                 std::runtime_error);
    EXPECT_FALSE(world.owner->handedOut()[0]->isValid());
    EXPECT_EQ(thrownBy<Refusal>([&] { world.presence.openVaultContentKey(kept, vaultA); }),
              Refusal::notInThisFlow());

    // The custody's refusal passes unchanged and the flow stays live until its body ends.
    world.custody->refuse = true;
    world.presence.withBatchPresence(
        {PresenceSubject::vault(vaultA)}, BatchFlow::metadataPlane({"A"}),
        [&](const BatchToken& token) {
            EXPECT_THROW(world.presence.openVaultContentKey(token, vaultA), QuorvaneError);
            EXPECT_THROW(world.presence.openVaultContentKey(token, vaultA), QuorvaneError);
        });
}

TEST(VaultBatchPresenceTest, ChunkedFlowsAskOncePerChunk) {
    PresenceWorld world;
    const std::vector<int> elements = {1, 2, 3, 4, 5};
    auto subjectOf = [](int n) { return PresenceSubject::value({"acct", fixedID(n)}); };
    auto run = [&](std::int64_t chunkSize, const std::vector<int>& input) {
        return world.presence.withChunkedBatchPresence(
            input, BatchFlow::pair("Phone"), chunkSize, subjectOf,
            [&](const BatchToken& token, const int& element) {
                world.presence.openItemKey(token, {"acct", fixedID(element)});
                return element * 10;
            });
    };
    EXPECT_EQ(run(2, elements), (std::vector<int>{10, 20, 30, 40, 50}));
    EXPECT_EQ(world.owner->reasons(),
              (std::vector<std::string>{"Share 2 credentials with Phone?",
                                        "Share 2 credentials with Phone?",
                                        "Share 1 credentials with Phone?"}));
    for (std::int64_t size : {0, -3, 1}) {
        const auto before = world.owner->reasons().size();
        EXPECT_EQ(run(size, elements).size(), 5u);
        EXPECT_EQ(world.owner->reasons().size() - before, 5u) << size;
    }
    const auto before = world.owner->reasons().size();
    EXPECT_TRUE(run(2, {}).empty());
    EXPECT_EQ(world.owner->reasons().size(), before);

    // A refusal in the second chunk throws away the first chunk's results.
    std::vector<int> seen;
    world.owner->onEvaluate = [&](const std::string&) {
        if (world.owner->reasons().size() == before + 1) {
            world.owner->refuseNext();
        }
    };
    EXPECT_EQ(thrownBy<Refusal>([&] {
                  world.presence.withChunkedBatchPresence(
                      elements, BatchFlow::pair("Phone"), 2, subjectOf,
                      [&](const BatchToken&, const int& element) {
                          seen.push_back(element);
                          return element;
                      });
              }),
              Refusal::presenceDenied());
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(VaultBatchPresenceTest, ASingleKeyOutsideAFlowInvalidatesItsPresence) {
    PresenceWorld world;
    EXPECT_EQ(bytesOf(world.presence.openItemKeyOnce(valueA, "Reveal the key?")),
              platform::Bytes{1});
    world.custody->refuse = true;
    EXPECT_THROW(world.presence.openItemKeyOnce(valueA, "Reveal the key?"), QuorvaneError);
    ASSERT_EQ(world.owner->handedOut().size(), 2u);
    EXPECT_FALSE(world.owner->handedOut()[0]->isValid());
    EXPECT_FALSE(world.owner->handedOut()[1]->isValid());
    world.owner->refuseNext();
    EXPECT_EQ(thrownBy<Refusal>([&] { world.presence.openItemKeyOnce(valueA, "Reveal?"); }),
              Refusal::presenceDenied());
    EXPECT_EQ(world.owner->reasons().back(), "Reveal?");
}

TEST(EvaluatedPresenceTest, InvalidatingEndsTheContextOnce) {
    auto context = std::make_shared<platform::AuthenticationContext>();
    EvaluatedPresence presence(context);
    EXPECT_TRUE(presence.isValid());
    presence.invalidate();
    EXPECT_FALSE(presence.isValid());
    EXPECT_TRUE(context->isInvalidated());
    EXPECT_NO_THROW(presence.invalidate());

    EvaluatedPresence bare(nullptr);
    bare.invalidate();
    EXPECT_FALSE(bare.isValid());
}

}  // namespace vault_batch_presence_tests
}  // namespace quorvane
