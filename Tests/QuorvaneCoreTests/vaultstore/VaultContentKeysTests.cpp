/*
 * Exercises key refusals, owner checks, fold markers and the metadata plane against scripted
 * prompts, a manual clock and temporary directories. A metadata write goes from the owner's
 * approval to the key custody and then to sealing, while a list render goes through a fold, with
 * an optional bridge and projection source, and ends as a surface state. Marker files on disk
 * decide whether a vault's list is blocked, and a kept projection decides whether the owner is
 * asked again. The tests read the recorded reasons as a log, so a count that grows by one means
 * one more owner check.
 */
#include "QuorvaneCore/vaultstore/VaultContentKeys.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvaneCoreTests/vaultstore/VaultStoreTestSupport.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace vault_content_keys_tests {

using platform::Bytes;
using platform::UUID;
using quorvane::testing::errorOf;
using quorvane::testing::TemporaryDirectory;
using vaultstoretest::bytesOf;
using vaultstoretest::fixedID;
using vaultstoretest::ManualMonotonicClock;
using vaultstoretest::ScriptedPresence;
using vaultstoretest::writeText;

// A std::string copy, so it can be measured and passed on like the other messages. The catch
// clause in the owner check test reuses the name and hides this one inside its block.
const std::string refusal(SliceBPendingKeyCustody::refusal);

// --- Key custody and the owner check ----------------------------------------------

TEST(SliceBPendingKeyCustodyTest, RefusesEveryKeyWithTheOneSentence) {
    // The expectations below compare with the constant itself and would follow a change of its
    // wording, so the length is what pins the sentence here.
    ASSERT_EQ(refusal.size(), 164u);
    SliceBPendingKeyCustody custody;
    // Built with nothing behind it, the presence still counts as valid, which lets the last line
    // of the test notice if a refused call had invalidated it.
    EvaluatedPresence presence(nullptr);
    const auto expected = QuorvaneError::storage(refusal);
    EXPECT_EQ(errorOf([&] { custody.itemKey({"acct", std::nullopt}, presence); }), expected);
    EXPECT_EQ(errorOf([&] { custody.keychainValue({"acct"}, presence); }), expected);
    EXPECT_EQ(errorOf([&] { custody.vaultContentKey({fixedID(1)}, presence); }), expected);
    EXPECT_TRUE(presence.isValid()) << "the custody invalidates nothing";
}

TEST(VaultKeyRoleTest, RawValuesAreTheCaseNames) {
    std::vector<std::string> names;
    // Each role must survive the trip to its raw value and back, and the collected names also pin
    // the order in which the roles are listed.
    for (auto role : VaultKeyRole::allCases()) {
        names.push_back(role.rawValue());
        EXPECT_EQ(VaultKeyRole::from(role.rawValue()), role);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"contentKey", "identityKey", "itemKey",
                                               "recoveryRecipient"}));
    // Lookup is case-sensitive: a capital first letter yields no role instead of a close match.
    EXPECT_FALSE(VaultKeyRole::from("ContentKey"));
}

class LocalAuthenticationPresenceTest : public ::testing::Test {
  protected:
    // Members are built in the order written. The keyring needs the directory and the prompt, and
    // the presence needs the keyring, so moving one above what it uses would hand over something
    // not yet constructed.
    TemporaryDirectory temp;
    std::shared_ptr<platform::ScriptedOwnerPrompt> prompt =
        std::make_shared<platform::ScriptedOwnerPrompt>();
    std::shared_ptr<platform::OwnerKeyring> keyring = std::make_shared<platform::OwnerKeyring>(
        temp.path(), prompt, platform::PasswordHashLimits::minimum());
    LocalAuthenticationPresence presence{keyring};
    const std::string passphrase = "correct horse battery";
};

TEST_F(LocalAuthenticationPresenceTest, AsksTheOwnerEveryTimeAndHidesTheReasonOfAFailure) {
    // No passphrase yet: nobody can be asked.
    EXPECT_THROW(presence.evaluate("Show?"), BatchPresenceRefusal);
    // With no passphrase set, the refusal comes without a prompt being shown at all.
    EXPECT_EQ(prompt->promptCount(), 0u);
    ASSERT_EQ(keyring->setPassphrase(platform::asBytes(passphrase)),
              platform::KeychainStatus::success);

    // One answer is queued per round and used by that round's check. Two rounds giving two prompts
    // shows that the second check did not rest on the first.
    for (int round = 0; round < 2; ++round) {
        prompt->enqueuePassphrase(passphrase);
        auto evaluated = presence.evaluate("Show and update the names?");
        ASSERT_TRUE(evaluated);
        EXPECT_TRUE(evaluated->isValid());
        evaluated->invalidate();
        EXPECT_FALSE(evaluated->isValid());
    }
    EXPECT_EQ(prompt->promptCount(), 2u) << "an earlier unlock never stands in";
    EXPECT_EQ(prompt->reasonsShown().back(), "Show and update the names?");

    // A cancelled prompt and a wrong passphrase must end in the same exception with the same
    // sentence, so a caller cannot tell which of the two happened.
    prompt->enqueueCancel();
    prompt->enqueuePassphrase("wrong passphrase!");
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            presence.evaluate("Show?");
            ADD_FAILURE() << "the check passed";
        } catch (const BatchPresenceRefusal& refusal) {
            EXPECT_EQ(refusal.errorDescription(), "Quorvane could not confirm it is you.");
        }
    }
}

// --- Fold markers on disk --------------------------------------------------------

void writeMarkers(const BrokerContainer& container, const UUID& vault,
                  const std::vector<VaultFoldMarker>& markers) {
    // The file is named after the lowercased vault ID and holds the whole list, so a later call
    // for the same vault replaces what the earlier one wrote instead of adding to it.
    writeText(
        container.directory(VaultContainerPath::foldFailures) / (vault.lowercased() + ".json"),
        platform::jsonCompactSorted(nlohmann::json(markers)));
}

TEST(VaultFoldFailureStoreTest, ReadsTheVaultsMarkersAndToleratesDamage) {
    TemporaryDirectory temp;
    BrokerContainer container(temp.path());
    VaultFoldFailureStore store(container);
    const UUID vault = fixedID(1);
    EXPECT_FALSE(store.isFoldedSynchronously(vault));

    const VaultFoldMarker item{vault, std::string(32, 'a'), 3, VaultRecordKind::item};
    const VaultFoldMarker folder{vault, std::string(32, 'b'), 4, VaultRecordKind::folder};
    // The same marker twice reads back as one, so a repeated entry on disk does not count double.
    writeMarkers(container, vault, {item, item});
    EXPECT_EQ(store.markersSynchronously(vault), std::vector<VaultFoldMarker>{item});
    // An item marker does not make the vault count as folded. The list written next adds a folder
    // marker, and that one does.
    EXPECT_FALSE(store.isFoldedSynchronously(vault));
    writeMarkers(container, vault, {item, folder});
    EXPECT_TRUE(store.isFoldedSynchronously(vault));
    EXPECT_EQ(nlohmann::json(folder)["vaultID"], vault.toString());

    const auto file = store.root() / (vault.lowercased() + ".json");
    // Four kinds of damage: text that is no JSON, an object where a list belongs, a vault ID that
    // does not parse, and a missing vault ID. Each reads as no markers instead of throwing. The
    // last two carry the kind "vault", which blocks a list when the marker is readable, so the
    // false below shows the entry was dropped.
    for (const std::string damaged :
         {"not json", "{}", R"([{"vaultID":"x","wireID":"w","revision":1,"recordKind":"vault"}])",
          R"([{"wireID":"w","revision":1,"recordKind":"vault"}])"}) {
        writeText(file, damaged);
        EXPECT_TRUE(store.markersSynchronously(vault).empty()) << damaged;
        EXPECT_FALSE(store.isFoldedSynchronously(vault));
    }
}

// --- Metadata plane ------------------------------------------------------------------

// Hands out one fixed content key per vault.
class FixedKeyCustody final : public VaultKeyCustody {
  public:
    // Metadata work has no use for item keys or keychain values, so a call to either ends in a
    // recognisable error and not in a usable key.
    VaultSecret itemKey(const ValueSubject&, const EvaluatedPresence&) override {
        throw QuorvaneError::storage("no item keys");
    }
    VaultSecret keychainValue(const KeychainSubject&, const EvaluatedPresence&) override {
        throw QuorvaneError::storage("no keychain values");
    }
    VaultSecret vaultContentKey(const VaultSubject& subject, const EvaluatedPresence&) override {
        return VaultSecret(keyOf(subject.vaultID));
    }
    // Repeats the last byte of the vault ID 32 times, so two vaults get different keys only if
    // that byte differs. Being static, it lets a test seal or open a record without going through
    // the custody.
    static Bytes keyOf(const UUID& vault) { return Bytes(32, vault.bytes()[15]); }
};

class VaultMetadataPlaneTest : public ::testing::Test {
  protected:
    // The initialisers read owner, clock, container and foldFailures, so these must stay declared
    // above presence and plane; members are built in declaration order, whatever order is written
    // here. The custody is a parameter so that a derived fixture can swap it and keep the rest.
    explicit VaultMetadataPlaneTest(
        std::shared_ptr<VaultKeyCustody> custody = std::make_shared<FixedKeyCustody>())
        : presence(std::make_shared<VaultBatchPresence>(owner, std::move(custody), clock)),
          plane(account, presence, std::make_shared<VaultCipherStore>(container), nullptr,
                foldFailures) {}

    // Seals under the same key that the fixed custody hands out for this vault, which is why the
    // plane's opener can later open the result.
    VaultSealedRecord sealFor(const UUID& vault, const VaultRecordSubject& subject,
                              const std::string& text) {
        return VaultRecordEnvelope::seal(VaultSecret(platform::asBytes(text)),
                                         VaultSecret(FixedKeyCustody::keyOf(vault)), account, vault,
                                         subject, 1, 1, std::string(32, 'c'));
    }

    const std::string account = "acct_7Qm2";
    const UUID vault = fixedID(1);
    const UUID other = fixedID(2);
    TemporaryDirectory temp;
    BrokerContainer container{temp.path()};
    std::shared_ptr<ScriptedPresence> owner = std::make_shared<ScriptedPresence>();
    std::shared_ptr<ManualMonotonicClock> clock = std::make_shared<ManualMonotonicClock>();
    std::shared_ptr<VaultFoldFailureStore> foldFailures =
        std::make_shared<VaultFoldFailureStore>(container);
    std::shared_ptr<VaultBatchPresence> presence;
    VaultMetadataPlane plane;
};

TEST_F(VaultMetadataPlaneTest, WriteMetadataRefusesWhatIsNoNameOrStructureBeforeAsking) {
    const VaultSecret plaintext(platform::asBytes("{}"));
    const VaultSecret identity(Bytes(32, 9));
    const std::string minted = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
    struct Case {
        VaultRecordSubject subject;
        std::string message;
    };
    // The two value subjects give two messages: the one with a UUID-shaped text is turned down as
    // no metadata, the plain "acct" as not minted. The blob and the tomb get the metadata message
    // although their texts are not UUID-shaped either.
    const std::vector<Case> cases = {
        {VaultRecordSubject::value(minted, fixedID(5)),
         std::string(VaultMetadataPlane::notMetadataMessage)},
        {VaultRecordSubject::value("acct", std::nullopt),
         std::string(VaultMetadataPlane::notMintedMessage)},
        {VaultRecordSubject::blob("attachment"),
         std::string(VaultMetadataPlane::notMetadataMessage)},
        {{VaultRecordKind::tomb, "gone"}, std::string(VaultMetadataPlane::notMetadataMessage)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf([&] {
                      plane.writeMetadata(vault, "Home", c.subject, plaintext, 1, 1, identity);
                  }),
                  QuorvaneError::invalidInput(c.message))
            << c.subject.recordID;
    }
    try {
        // One character over the limit of 64. The next test writes a name of exactly 64, so the
        // limit itself is allowed.
        plane.writeMetadata(vault, std::string(65, 'n'), VaultRecordSubject::vault(vault),
                            plaintext, 1, 1, identity);
        ADD_FAILURE() << "a 65-character name was written";
    } catch (const VaultDisplayNameError& error) {
        EXPECT_EQ(error, VaultDisplayNameError::nameTooLong(65, 64));
    }
    try {
        plane.writeMetadata(vault, "Cut\u2026", VaultRecordSubject::vault(vault), plaintext, 1, 1,
                            identity);
        ADD_FAILURE() << "a name ending in the truncation mark was written";
    } catch (const VaultDisplayNameError& error) {
        // The mark counts as one character although it takes three bytes in UTF-8, so the result
        // is 4 and not 6.
        EXPECT_EQ(error.characters(), 4);
    }
    // One check for all the calls above: every refusal must come before the owner is asked, so
    // that nobody approves a write that cannot happen.
    EXPECT_TRUE(owner->reasons().empty());
}

TEST_F(VaultMetadataPlaneTest, WriteMetadataSealsInsideOneFlowOverTheVault) {
    const VaultSecret plaintext(platform::asBytes(R"({"label":"Home"})"));
    const VaultSecret identity(Bytes(32, 9));
    const auto subject = VaultRecordSubject::vault(vault);
    const std::string name(64, 'n');
    const auto sealed = plane.writeMetadata(vault, name, subject, plaintext, 3, 2, identity);
    EXPECT_EQ(owner->reasons(), std::vector<std::string>{"Show and update the names and structure "
                                                         "of " +
                                                         name + " on this computer?"});
    // The wire ID follows from the identity key and the subject alone, so the test can work it out
    // again without the plane.
    EXPECT_EQ(sealed.wireID, VaultWireID::compute(identity, subject));
    EXPECT_EQ(sealed.revision, 3);
    EXPECT_EQ(sealed.keyGeneration, 2);
    // Opening with the vault's key, account, vault and subject proves that the record was sealed
    // for exactly these.
    const auto opened = VaultRecordEnvelope::open(
        sealed, VaultSecret(FixedKeyCustody::keyOf(vault)), account, vault, subject);
    EXPECT_EQ(bytesOf(opened), bytesOf(plaintext));
    // The approval ends with the write; the presence that was handed out cannot serve a later
    // call.
    EXPECT_FALSE(owner->handedOut().back()->isValid());
}

class RefusingPlaneTest : public VaultMetadataPlaneTest {
  protected:
    RefusingPlaneTest() : VaultMetadataPlaneTest(std::make_shared<SliceBPendingKeyCustody>()) {}
};

TEST_F(RefusingPlaneTest, ThisSystemsCustodyRefusesAfterTheOwnerApproved) {
    // The recorded reason below shows the order: the owner is asked first, and the custody's error
    // then reaches the caller unchanged.
    EXPECT_EQ(errorOf([&] {
                  plane.writeMetadata(vault, "Home", VaultRecordSubject::folder(other),
                                      VaultSecret(platform::asBytes("{}")), 1, 1,
                                      VaultSecret(Bytes(32, 1)));
              }),
              QuorvaneError::storage(refusal));
    EXPECT_EQ(
        owner->reasons(),
        std::vector<std::string>{"Show and update the names and structure of Home on this computer?"});
    EXPECT_EQ(errorOf([&] { plane.renderList(vault, std::nullopt); }),
              QuorvaneError::storage(refusal));
    // A refused fold must leave no projection behind, or the next render would answer from a list
    // that was never built.
    EXPECT_FALSE(plane.hasProjection(vault));
}

TEST_F(VaultMetadataPlaneTest, RenderListFoldsOnceThenAnswersFromItsProjection) {
    // Neither an item nor a blob marker blocks the list. The two are only counted, and that count
    // is the final 2 in the expected projection.
    writeMarkers(container, vault,
                 {{vault, std::string(32, 'a'), 1, VaultRecordKind::item},
                  {vault, std::string(32, 'b'), 1, VaultRecordKind::blob}});
    const auto first = plane.renderList(vault, VaultLastOpenedName{"Home"});
    EXPECT_EQ(first, VaultSurfaceState::current(VaultListProjection{vault, "Home", {}, {}, 0, 2}));
    EXPECT_EQ(owner->reasons().size(), 1u);
    EXPECT_EQ(plane.renderList(vault, VaultLastOpenedName{"Home"}), first);
    EXPECT_EQ(owner->reasons().size(), 1u) << "nothing waited, so nobody was asked";

    // Without its projection the vault has to be folded again, which costs a second owner check.
    // No last opened name is given this time, so the list falls back to the short ID.
    plane.dropProjection(vault);
    EXPECT_FALSE(plane.hasProjection(vault));
    const auto unnamed = plane.renderList(vault, std::nullopt);
    ASSERT_TRUE(unnamed.projection);
    EXPECT_EQ(unnamed.projection->vaultName,
              "the vault " + VaultDisplayName::shortID(account, vault));
    EXPECT_EQ(owner->reasons().size(), 2u);

    // Two markers are waiting. Against a total of 2 nothing else is left to mention, while a total
    // of 3 leaves one readable record and adds the second sentence. A vault without markers gets
    // no notice.
    EXPECT_EQ(plane.recordsWaitingNotice(vault, 2), "2 records are waiting for a readable copy.");
    EXPECT_EQ(plane.recordsWaitingNotice(vault, 3),
              "2 records are waiting for a readable copy. Everything else in this vault is up to "
              "date.");
    EXPECT_FALSE(plane.recordsWaitingNotice(other, 3));
}

TEST_F(VaultMetadataPlaneTest, ABlockedVaultShowsTheNoticeWithoutAskingUntilARetryIsArmed) {
    plane.renderList(vault, VaultLastOpenedName{"Home"});
    // Taken before the marker is written, so the blocked state can be compared with the last good
    // list.
    const auto projection = *plane.renderList(vault, VaultLastOpenedName{"Home"}).projection;
    writeMarkers(container, vault, {{vault, std::string(32, 'a'), 2, VaultRecordKind::folder}});
    const auto notice = VaultFoldFailureNotice::text("Home");

    EXPECT_EQ(plane.renderList(vault, VaultLastOpenedName{"Home"}),
              VaultSurfaceState::foldFailed(notice, projection));
    // The marker belongs to one vault, so the other still renders as current.
    EXPECT_EQ(plane.renderList(other, VaultLastOpenedName{"Home"}).kind,
              VaultSurfaceState::Kind::current);
    writeMarkers(container, other, {{other, std::string(32, 'a'), 2, VaultRecordKind::vault}});
    // With its projection dropped, a blocked vault has no older list to show, and the state
    // carries the notice alone.
    plane.dropProjection(other);
    EXPECT_EQ(plane.renderList(other, VaultLastOpenedName{"Work"}),
              VaultSurfaceState::foldFailed(VaultFoldFailureNotice::text("Work"), std::nullopt));

    plane.noteApplied(vault, {});
    EXPECT_EQ(plane.waitingCount(vault), 0);
    // Earlier renders already asked the owner, so the checks below compare with this count and not
    // with fixed numbers.
    const auto asked = owner->reasons().size();
    plane.renderList(vault, VaultLastOpenedName{"Home"});
    EXPECT_EQ(owner->reasons().size(), asked) << "an empty list arms no retry";

    plane.noteApplied(vault, {{std::string(32, 'a'), VaultRecordSubject::folder(other)}});
    EXPECT_EQ(plane.waitingCount(vault), 1);
    EXPECT_EQ(plane.renderList(vault, VaultLastOpenedName{"Home"}),
              VaultSurfaceState::foldFailed(notice, projection))
        << "the retry folds, and the marker still blocks";
    EXPECT_EQ(owner->reasons().size(), asked + 1);
    // The retry is used up even though the marker file still blocks the vault, so another render
    // does not ask again by itself.
    EXPECT_EQ(plane.waitingCount(vault), 0);
}

TEST_F(VaultMetadataPlaneTest, TheFoldBridgeOpensWaitingRecordsUnderTheVaultsKey) {
    const auto good = VaultRecordSubject::item(fixedID(10));
    const auto sealed = sealFor(vault, good, "item plaintext");
    std::vector<std::vector<VaultMetadataPlane::WaitingRecord>> calls;
    std::vector<std::string> opened;
    // The bridge reads both flags by reference, so the test can steer it from one fold to the
    // next. The lambdas also hold references to other locals, so the plane must not fold again
    // once this body has ended.
    bool failFold = true;
    bool block = false;
    plane.installFoldBridge([&](const UUID& vaultID,
                                const std::vector<VaultMetadataPlane::WaitingRecord>& pending,
                                const VaultMetadataPlane::Opener& open) {
        EXPECT_EQ(vaultID, vault);
        calls.push_back(pending);
        opened.push_back(platform::toString(bytesOf(open(sealed, good))));
        try {
            // The subject is bound into the seal: the right key with another item's subject fails
            // authentication, and the error names the record and its revision.
            open(sealed, VaultRecordSubject::item(fixedID(11)));
            ADD_FAILURE() << "a record opened under another subject";
        } catch (const VaultRecordError& error) {
            EXPECT_EQ(error,
                      VaultRecordError::authenticationFailed(sealed.wireID, sealed.revision));
        }
        // Thrown after both opens, so the failed fold still leaves an entry in calls and in
        // opened.
        if (failFold) {
            throw QuorvaneError::storage("bridge");
        }
        VaultFoldOutcome outcome;
        if (block) {
            outcome.blockingMarkers.push_back({vault, sealed.wireID, 1, VaultRecordKind::folder});
        }
        return outcome;
    });
    // The source supplies 99 as its last number, but the final state holds 0, since the plane puts
    // its own count of markers there. The name and the 7 come through as given.
    plane.installProjectionSource([&](const UUID& vaultID) {
        return VaultListProjection{vaultID, "from the source", {}, {}, 7, 99};
    });
    plane.noteApplied(vault, {{sealed.wireID, good}});

    EXPECT_EQ(errorOf([&] { plane.renderList(vault, VaultLastOpenedName{"Home"}); }),
              QuorvaneError::storage("bridge"));
    EXPECT_EQ(plane.waitingCount(vault), 1) << "a failed fold changes nothing";
    EXPECT_FALSE(plane.hasProjection(vault));

    failFold = false;
    block = true;
    // This fold succeeds but reports a blocking marker: the waiting record is used up, yet no
    // projection is stored.
    plane.openMetadataPlane({vault}, {"Home"});
    EXPECT_EQ(plane.waitingCount(vault), 0);
    EXPECT_FALSE(plane.hasProjection(vault)) << "blocking markers keep the projection as it was";

    block = false;
    // With no projection kept, the render has to fold a third time, now with nothing waiting.
    const auto state = plane.renderList(vault, VaultLastOpenedName{"Home"});
    EXPECT_EQ(state, VaultSurfaceState::current(
                         VaultListProjection{vault, "from the source", {}, {}, 7, 0}));
    // The three calls are the fold that threw, the blocked one and the clean one. The first still
    // saw the waiting record, and the third got an empty list.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], (std::vector<VaultMetadataPlane::WaitingRecord>{{sealed.wireID, good}}));
    EXPECT_TRUE(calls[2].empty());
    EXPECT_EQ(opened, std::vector<std::string>(3, "item plaintext"));
}

TEST_F(VaultMetadataPlaneTest, OneFlowFoldsEveryVaultInOrder) {
    // Two vaults but one name: the missing second name counts as empty, and the question to the
    // owner mentions Home only.
    plane.openMetadataPlane({vault, other}, {"Home"});
    EXPECT_EQ(
        owner->reasons(),
        std::vector<std::string>{"Show and update the names and structure of Home on this computer?"});
    // The name passed here does not replace the one in the stored projection, so "Work" has no
    // effect and no new check is needed.
    EXPECT_EQ(plane.renderList(other, VaultLastOpenedName{"Work"}).projection->vaultName, "")
        << "the second vault was folded with the empty name";
    EXPECT_EQ(owner->reasons().size(), 1u);
}

}  // namespace vault_content_keys_tests
}  // namespace quorvane
