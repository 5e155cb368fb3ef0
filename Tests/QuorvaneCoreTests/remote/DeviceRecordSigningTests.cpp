/*
 * Checks that a keyed code on pairing and revocation rows decides which of them the broker acts
 * on. A signer codes a row and later verifies it; withhold takes the rows that fail out of a
 * document, restore puts them back, and changed wraps both around an edit and codes what the edit
 * wrote. The first tests alter one field at a time, the middle ones run whole documents through
 * that cycle, and the last ones keep the key in a keychain in a temporary directory. Rows that do
 * not verify are set aside, not deleted, so the stored document loses nothing.
 */
#include "QuorvaneCore/remote/DeviceRecordSigning.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/remote/RemoteDeviceKeyThumbprint.hpp"
#include "QuorvaneCore/remote/RemoteDevicePairingPolicy.hpp"
#include "QuorvaneCoreTests/remote/RemoteDecisionFixture.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace device_record_signing_tests {

using namespace std::chrono_literals;
using quorvane::testing::errorOf;
using quorvane::testing::TemporaryDirectory;
using LaunchDecision = KeychainAccessGroup::LaunchDecision;
using Policy = RemoteDevicePairingPolicy;
using platform::KeychainAccess;
using platform::KeychainStatus;
namespace fixture = remote_decision_fixture;

// Two fixed keys of 32 bytes keep these tests independent of the keychain. What one codes must
// fail under the other.
const DeviceRecordSigner signer(platform::asBytes("the broker's own record key, 32b"));
const DeviceRecordSigner otherKey(platform::asBytes("a key of another computer, 32 b."));
const std::string macID = "0F0F0F0F-0000-4000-8000-0000000000AA";

// Takes the pin by value, so the caller's copy keeps its missing code. Any field set after this
// call makes the code stale, which the tests use to stand for an edit in the file.
DevicePairingRecord coded(DevicePairingRecord pin, const DeviceRecordSigning& by = signer) {
    pin.mac = by.mac(pin);
    return pin;
}

DeviceRevocationRecord coded(DeviceRevocationRecord revocation,
                             const DeviceRecordSigning& by = signer) {
    revocation.mac = by.mac(revocation);
    return revocation;
}

// The row comes back without a code and not cleared; pass it through coded to have it verify.
DeviceRevocationRecord revocationOf(const std::string& phoneID, const std::string& byPhone,
                                    std::int64_t serial) {
    return {"acct-7f3a", phoneID, fixture::t0 - 1h, byPhone, serial,
            RemoteRevocationReason::lost, fixture::t0 - 30min, std::nullopt};
}

// Each way a row can come to differ from the one the broker coded, the code left as it
// was: none may vouch for a phone.
TEST(DeviceRecordSigning, APinIsTrustedOnlyWithItsOwnCode) {
    const fixture::Phone phone{"8A8A8A8A-0000-4000-8000-000000000001"};
    const fixture::Phone attacker{"8A8A8A8A-0000-4000-8000-0000000000EE"};
    const DevicePairingRecord pin = coded(phone.pin);
    // Without this, the cases below could pass because nothing verifies at all.
    ASSERT_TRUE(signer.verifies(pin));
    ASSERT_TRUE(pin.isWellFormed());

    // Each case pairs a label for the failure message with one alteration, applied to a fresh copy
    // of the coded pin.
    const std::vector<std::pair<std::string, std::function<void(DevicePairingRecord&)>>> cases = {
        {"no code", [](DevicePairingRecord& r) { r.mac.reset(); }},
        {"an empty code", [](DevicePairingRecord& r) { r.mac = ""; }},
        {"a code cut short", [](DevicePairingRecord& r) { r.mac = r.mac->substr(0, 63); }},
        {"the code in capitals",
         [](DevicePairingRecord& r) {
             // The code is compared as exact text, so the same digits in capitals do not count.
             // The cast to unsigned char is needed because toupper is undefined for negative
             // values.
             for (auto& c : *r.mac) {
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             }
         }},
        {"a code under another key",
         [](DevicePairingRecord& r) { r.mac = otherKey.mac(r); }},
        {"another phone id",
         [](DevicePairingRecord& r) { r.phoneDeviceID = "8A8A8A8A-0000-4000-8000-000000000002"; }},
        {"another name", [](DevicePairingRecord& r) { r.deviceName = "Bo's phone"; }},
        {"the approval key and thumbprint of another phone",
         [&](DevicePairingRecord& r) {
             // Key and thumbprint move together, so they still match each other and a check of
             // form has nothing to object to. Just the code can tell that the pair belongs to
             // another phone. The four cases that follow do the same for the other roles.
             r.apvPublicKey = attacker.pin.apvPublicKey;
             r.apvThumbprint = attacker.pin.apvThumbprint;
         }},
        {"the signing key and thumbprint of another phone",
         [&](DevicePairingRecord& r) {
             r.sigPublicKey = attacker.pin.sigPublicKey;
             r.sigThumbprint = attacker.pin.sigThumbprint;
         }},
        {"the signing-write key and thumbprint of another phone",
         [&](DevicePairingRecord& r) {
             r.sigwPublicKey = attacker.pin.sigwPublicKey;
             r.sigwThumbprint = attacker.pin.sigwThumbprint;
         }},
        {"the summary key and thumbprint of another phone",
         [&](DevicePairingRecord& r) {
             r.sumPublicKey = attacker.pin.sumPublicKey;
             r.sumThumbprint = attacker.pin.sumThumbprint;
         }},
        {"the sensitive summary key and thumbprint of another phone",
         [&](DevicePairingRecord& r) {
             r.sum2PublicKey = attacker.pin.sum2PublicKey;
             r.sum2Thumbprint = attacker.pin.sum2Thumbprint;
         }},
        {"a thumbprint alone", [&](DevicePairingRecord& r) { r.sumThumbprint = attacker.pin.sumThumbprint; }},
        {"another pairing time", [](DevicePairingRecord& r) { r.pairedAt += 1s; }},
        {"a higher generation", [](DevicePairingRecord& r) { r.pinGeneration += 1; }},
    };
    for (const auto& [name, alter] : cases) {
        DevicePairingRecord changed = pin;
        alter(changed);
        EXPECT_FALSE(signer.verifies(changed)) << name;
    }
    // A code covers whole seconds, the form the document stores dates in.
    DevicePairingRecord sameSecond = pin;
    // Adding 300 milliseconds stays within the same second and leaves the code valid, while the
    // whole second added in the cases above breaks it. Were fractions covered, a row would stop
    // verifying once stored and read back.
    sameSecond.pairedAt += 300ms;
    EXPECT_TRUE(signer.verifies(sameSecond));
}

TEST(DeviceRecordSigning, ARevocationIsTrustedOnlyWithItsOwnCode) {
    const DeviceRevocationRecord revocation =
        coded(revocationOf("8A8A8A8A-0000-4000-8000-000000000001",
                           "8A8A8A8A-0000-4000-8000-000000000002", 3));
    ASSERT_TRUE(signer.verifies(revocation));
    // The clearance is covered like any other field: were it not, setting clearedAt in the file
    // would be enough to end a revocation.
    const std::vector<std::pair<std::string, std::function<void(DeviceRevocationRecord&)>>> cases = {
        {"no code", [](DeviceRevocationRecord& r) { r.mac.reset(); }},
        {"a code under another key", [](DeviceRevocationRecord& r) { r.mac = otherKey.mac(r); }},
        {"a pin's code of the same key",
         [](DeviceRevocationRecord& r) {
             // The right key is not sufficient: a code made for a pin does not pass on a
             // revocation, even when both concern the same phone.
             r.mac = signer.mac(fixture::Phone(r.revokedDeviceID).pin);
         }},
        {"a clearance added", [](DeviceRevocationRecord& r) { r.clearedAt = fixture::t0; }},
        {"another revoked phone",
         [](DeviceRevocationRecord& r) { r.revokedDeviceID = "8A8A8A8A-0000-4000-8000-000000000009"; }},
        {"another revoking phone",
         [](DeviceRevocationRecord& r) { r.revokingDeviceID = "8A8A8A8A-0000-4000-8000-000000000009"; }},
        {"another serial", [](DeviceRevocationRecord& r) { r.serial = 4; }},
        {"another account", [](DeviceRevocationRecord& r) { r.accountSubject = "acct-other"; }},
        {"another reason", [](DeviceRevocationRecord& r) { r.reason = RemoteRevocationReason::owner; }},
        {"another revocation time", [](DeviceRevocationRecord& r) { r.revokedAt -= 1s; }},
        {"another verification time", [](DeviceRevocationRecord& r) { r.verifiedAt -= 1s; }},
    };
    for (const auto& [name, alter] : cases) {
        DeviceRevocationRecord changed = revocation;
        alter(changed);
        EXPECT_FALSE(signer.verifies(changed)) << name;
    }
}

// A trusted phone A, a revoked phone E whose revocation someone cleared in the file, an
// unsigned pin B and a pin C renamed after it was coded.
struct TrustWorld {
    fixture::Phone a{"AAAAAAAA-0000-4000-8000-000000000001", "Ada's phone"};
    fixture::Phone b{"BBBBBBBB-0000-4000-8000-000000000001", "Planted phone"};
    fixture::Phone c{"CCCCCCCC-0000-4000-8000-000000000001", "Cy's phone"};
    fixture::Phone e{"EEEEEEEE-0000-4000-8000-000000000001", "Eve's phone"};
    QuorvaneMetadata document;
    // The revocation exactly as the document holds it, kept for comparison after rows have been
    // withheld and put back.
    DeviceRevocationRecord cleared;

    TrustWorld() {
        // Coded first and renamed after, so the code is present but belongs to the old name.
        DevicePairingRecord renamed = coded(c.pin);
        renamed.deviceName = "Your bank";
        // The code is taken while the row is still uncleared and therefore covers a revocation in
        // force, not the clearance set on the next line.
        cleared = coded(revocationOf(e.deviceID, a.deviceID, 1));
        cleared.clearedAt = fixture::t0;
        document.devicePairings = {coded(a.pin), b.pin, renamed, coded(e.pin)};
        document.deviceRevocations = {cleared};
        // Puts the rows in their settled order, by phone id: A, B, C, E. Later tests take C from
        // index 2 and expect restore to give back exactly this document.
        RemoteDeviceRecords::normalize(document);
    }
};

TEST(DeviceRecordTrust, OnlyCodedPinsAndClearancesAreActedOn) {
    TrustWorld world;
    const QuorvaneMetadata stored = world.document;
    // As stored, the cleared phone would be served and the planted one paired.
    ASSERT_TRUE(Policy::isServedAndPaired(world.e.deviceID, stored));
    ASSERT_TRUE(Policy::isServedAndPaired(world.b.deviceID, stored));

    QuorvaneMetadata trusted = world.document;
    // Edits the document in place and returns what it took out; restore needs that result to
    // rebuild the stored form.
    const auto withheld = DeviceRecordTrust::withhold(trusted, signer);
    std::vector<std::string> kept;
    for (const auto& pin : trusted.devicePairings) {
        kept.push_back(pin.phoneDeviceID);
    }
    // E stays because its pin is coded. What keeps E from being served is its revocation, not the
    // loss of its pin.
    EXPECT_EQ(kept, (std::vector<std::string>{world.a.deviceID, world.e.deviceID}));
    for (const auto* phone : {&world.b, &world.c}) {
        EXPECT_FALSE(Policy::pairing(phone->deviceID, trusted)) << phone->deviceID;
        EXPECT_FALSE(Policy::isServedAndPaired(phone->deviceID, trusted)) << phone->deviceID;
    }
    EXPECT_TRUE(Policy::isServedAndPaired(world.a.deviceID, trusted));
    // The clearance nobody coded does not serve the revoked phone again.
    EXPECT_FALSE(Policy::isServedAndPaired(world.e.deviceID, trusted));
    ASSERT_EQ(withheld.pins.size(), 2u);
    EXPECT_EQ(withheld.pins[0].deviceName, "Planted phone");
    EXPECT_EQ(withheld.pins[1].deviceName, "Your bank");
    // The row is kept here with its clearance, as stored, so that restore can write it back
    // unaltered.
    EXPECT_EQ(withheld.revocations, std::vector<DeviceRevocationRecord>{world.cleared});

    // Nothing set aside is lost: put back after no change, the document is as stored.
    DeviceRecordTrust::restore(trusted, withheld, signer);
    EXPECT_EQ(trusted, stored);

    // Under another key nothing is trusted, and every revocation still revokes.
    QuorvaneMetadata foreign = world.document;
    // Pins and revocations fail in opposite directions: a pin that does not verify is removed,
    // while a revocation that does not verify stays and is treated as active. Either way a failed
    // check never opens access.
    const auto all = DeviceRecordTrust::withhold(foreign, otherKey);
    EXPECT_TRUE(foreign.devicePairings.empty());
    EXPECT_EQ(all.pins.size(), 4u);
    EXPECT_EQ(foreign.deviceRevocations.size(), 1u);
    EXPECT_TRUE(foreign.deviceRevocations[0].isActive());
}

// Loading keeps the four rows paired last, coded or not; the broker chooses its four
// among the coded ones alone, so a newer row nobody coded takes no phone's place.
TEST(DeviceRecordTrust, TheFourPhonesAreChosenAmongTheTrustedPinsAlone) {
    std::vector<DevicePairingRecord> pins;
    for (int n = 1; n <= 4; ++n) {
        pins.push_back(coded(fixture::Phone("8B8B8B8" + std::to_string(n) + "-0000-4000-8000-000000000001").pin));
    }
    fixture::Phone planted{"8B8B8B89-0000-4000-8000-000000000001", "Planted phone"};
    // An hour newer than the rest, so loading by pairing time gives this uncoded row a place.
    planted.pin.pairedAt += 1h;
    fixture::Phone fifth{"8B8B8B85-0000-4000-8000-000000000001", "Fifth phone"};
    // An hour older than the rest but coded: a trusted phone for which there is no room.
    fifth.pin.pairedAt -= 1h;
    pins.push_back(planted.pin);
    pins.push_back(coded(fifth.pin));
    QuorvaneMetadata stored;
    stored.devicePairings = pins;
    // The trip through JSON applies the limit as a real load would. Six rows go in, the planted
    // one among the four, so two coded pins end up beyond the limit.
    stored = QuorvaneMetadata::fromJSON(stored.toJSON());
    ASSERT_EQ(stored.devicePairingsBeyondLimit.size(), 2u) << "loading knows no codes";

    QuorvaneMetadata trusted = stored;
    const auto withheld = DeviceRecordTrust::withhold(trusted, signer);
    // The choice is made anew from all six rows: without the planted one, the four coded phones of
    // equal age fill the places, including the one that loading had pushed aside.
    EXPECT_EQ(trusted.devicePairings,
              (std::vector<DevicePairingRecord>{pins[0], pins[1], pins[2], pins[3]}));
    EXPECT_TRUE(trusted.devicePairingsBeyondLimit.empty());
    EXPECT_EQ(withheld.pins, std::vector<DevicePairingRecord>{planted.pin});
    // Two separate lists tell the reasons apart: pins holds rows that failed the check,
    // beyondLimit holds a coded row that found no room.
    EXPECT_EQ(withheld.beyondLimit, std::vector<DevicePairingRecord>{coded(fifth.pin)});
    DeviceRecordTrust::restore(trusted, withheld, signer);
    EXPECT_EQ(trusted, stored) << "put back after no change, as stored";
}

TEST(DeviceRecordTrust, AChangeCodesWhatItWroteAndKeepsTheRestAsStored) {
    TrustWorld world;
    fixture::Phone f{"FFFFFFFF-0000-4000-8000-000000000001", "Fay's phone"};
    // Copied before the change, because the change rewrites the document and may move its rows.
    const auto renamedC = world.document.devicePairings[2];
    // The owner pairs a new phone and, anew, the phone whose pin was planted.
    const std::size_t pinned = DeviceRecordTrust::changed(
        world.document, signer, [&](QuorvaneMetadata& trusted) {
            EXPECT_EQ(trusted.devicePairings.size(), 2u) << "the change sees trusted pins only";
            for (const auto* phone : {&f, &world.b}) {
                const auto& k = phone->pin;
                Policy::pin(phone->deviceID, k.deviceName, k.sigPublicKey, k.sigwPublicKey,
                            k.apvPublicKey, k.sumPublicKey, k.sum2PublicKey, macID,
                            fixture::t0, trusted);
            }
            return trusted.devicePairings.size();
        });
    EXPECT_EQ(pinned, 4u);
    // Five rows: four load, the fifth waits beside them, none is lost.
    ASSERT_EQ(world.document.devicePairings.size(), 4u);
    // Both lists are joined because the test does not depend on which of the five rows has to
    // wait.
    auto pins = world.document.devicePairings;
    pins.insert(pins.end(), world.document.devicePairingsBeyondLimit.begin(),
                world.document.devicePairingsBeyondLimit.end());
    ASSERT_EQ(pins.size(), 5u);
    for (const auto& pin : pins) {
        // Four rows verify: A and E still do, F and B were coded as the change wrote them. C must
        // keep failing, since coding it here would vouch for a name the owner never gave.
        EXPECT_EQ(signer.verifies(pin), pin.phoneDeviceID != world.c.deviceID) << pin.phoneDeviceID;
    }
    // The planted row gave way to the owner's pairing; the renamed one is kept as stored.
    EXPECT_EQ(Policy::pairing(world.b.deviceID, world.document)->pinGeneration, 1);
    EXPECT_EQ(*Policy::pairing(world.c.deviceID, world.document), renamedC);
    // The change did not touch this revocation, so it is stored as before with its stale code.
    // Coding it in passing would have turned the uncoded clearance into a valid one.
    EXPECT_EQ(world.document.deviceRevocations, std::vector<DeviceRevocationRecord>{world.cleared});

    // A revocation the change writes is coded; one it rewrites is coded as rewritten.
    DeviceRecordTrust::changed(world.document, signer, [&](QuorvaneMetadata& trusted) {
        trusted.deviceRevocations.push_back(revocationOf(f.deviceID, world.a.deviceID, 2));
        Policy::clearRevocations(world.e.deviceID, fixture::t0 + 1h, trusted);
    });
    ASSERT_EQ(world.document.deviceRevocations.size(), 2u);
    for (const auto& revocation : world.document.deviceRevocations) {
        EXPECT_TRUE(signer.verifies(revocation)) << revocation.id();
    }
    // Index 0 is E's row, as both have the same signer and serial 1 sorts before 2. The date is
    // the one from this change, not the one written into the file.
    EXPECT_EQ(world.document.deviceRevocations[0].clearedAt, fixture::t0 + 1h);
}

TEST(DeviceRecordTrust, TheMigrationCodesOnlyRowsWithoutACode) {
    TrustWorld world;
    const fixture::Phone old{"DDDDDDDD-0000-4000-8000-000000000001", "Old phone"};
    world.document.devicePairings.push_back(old.pin);
    world.document.deviceRevocations.push_back(
        revocationOf(old.deviceID, world.a.deviceID, 2));
    RemoteDeviceRecords::normalize(world.document);
    // The planted pin and the old phone's rows carry no code; the renamed pin and the
    // cleared revocation carry one that does not verify, which no migration vouches for.
    EXPECT_EQ(DeviceRecordTrust::codeUncoded(world.document, signer), 3u);
    QuorvaneMetadata trusted = world.document;
    const auto withheld = DeviceRecordTrust::withhold(trusted, signer);
    // B is no longer withheld, since it now has a code. C had one already and is left with it, so
    // it still fails.
    ASSERT_EQ(withheld.pins.size(), 1u);
    EXPECT_EQ(withheld.pins[0].phoneDeviceID, world.c.deviceID);
    EXPECT_EQ(withheld.revocations, std::vector<DeviceRevocationRecord>{world.cleared});
    EXPECT_TRUE(Policy::pairing(old.deviceID, trusted));
    // A second run finds no row without a code, not even C's, and changes nothing.
    EXPECT_EQ(DeviceRecordTrust::codeUncoded(world.document, signer), 0u);
}

TEST(DeviceRecordTrust, TheCodeTravelsWithTheRowAndLeavesItsOtherFieldsAsTheyWere) {
    const DevicePairingRecord pin = coded(fixture::Phone("8A8A8A8A-0000-4000-8000-000000000001").pin);
    const auto json = pin.toJSON();
    EXPECT_EQ(json.at("mac"), *pin.mac);
    auto uncoded = pin;
    uncoded.mac.reset();
    auto written = json;
    // Removing this one entry must give exactly the form of an uncoded row, so the code adds a
    // field and alters no other.
    written.erase("mac");
    EXPECT_EQ(written, uncoded.toJSON()) << "a row without a code is written as before";
    EXPECT_EQ(DevicePairingRecord::fromJSON(json), pin);
    EXPECT_EQ(DevicePairingRecord::fromJSON(uncoded.toJSON()), uncoded);

    auto revocation = coded(revocationOf("8A8A8A8A-0000-4000-8000-000000000001",
                                         "8A8A8A8A-0000-4000-8000-000000000002", 1));
    EXPECT_EQ(DeviceRevocationRecord::fromJSON(revocation.toJSON()), revocation);
}

TEST(DeviceRecordSigning, TheOwnerIsToldOfANoticeOnce) {
    const DeviceRecordSigner fresh(platform::asBytes("key"));
    EXPECT_TRUE(fresh.firstNotice("one"));
    EXPECT_FALSE(fresh.firstNotice("one"));
    EXPECT_FALSE(DeviceRecordSigner(fresh).firstNotice("one")) << "copies share what was told";
    EXPECT_TRUE(fresh.firstNotice("two"));
    // A document rewritten over and over does not grow the memory without bound.
    for (std::size_t i = 0; i < DeviceRecordSigning::maximumNotices; ++i) {
        fresh.firstNotice("churn " + std::to_string(i));
    }
    EXPECT_TRUE(fresh.firstNotice("one"));
}

// --- The keychain's key ----------------------------------------------------------------------

const std::string group = "ABCDE12345.com.example.vault";
const std::string service(KeychainVault::service);

// Gives the tests a keychain of their own and a way to open it repeatedly through new key objects.
class KeychainDeviceRecordKeyTest : public ::testing::Test {
  protected:
    // Makes a new object at each call over the same keychain. What a second one knows must
    // therefore have come from the keychain, not from memory kept in the first.
    KeychainDeviceRecordKey key(LaunchDecision decision = LaunchDecision::pinned(group)) const {
        return KeychainDeviceRecordKey(service, std::move(decision), keychain);
    }
    // Spells out the group with its .broker suffix by hand, so the tests look where the item
    // should be without asking the class under test.
    platform::KeychainItemKey item(std::string_view account) const {
        return {group + ".broker", service, std::string(account)};
    }
    bool holds(std::string_view account) const { return keychain->read(item(account)).ok(); }

    // Must be declared before the keychain: members are initialised in order, and the keychain
    // takes its path from this directory.
    TemporaryDirectory temp;
    std::shared_ptr<platform::Keychain> keychain =
        std::make_shared<platform::Keychain>(temp.path(), nullptr);
};

TEST_F(KeychainDeviceRecordKeyTest, TheKeyIsMadeOnceInTheBrokerGroupAndSharedByEveryInstance) {
    const auto first = key();
    EXPECT_FALSE(holds(KeychainDeviceRecordKey::account)) << "construction touches nothing";
    // The first code asked for is what creates the key, as the checks before and after this line
    // show.
    const DevicePairingRecord pin = coded(fixture::Phone("8A8A8A8A-0000-4000-8000-000000000001").pin, first);
    ASSERT_TRUE(holds(KeychainDeviceRecordKey::account));
    const auto stored = keychain->read(item(KeychainDeviceRecordKey::account));
    EXPECT_EQ(stored.value->size(), KeychainDeviceRecordKey::keyByteCount);
    EXPECT_TRUE(key().verifies(pin)) << "a second instance reads the same key";
    // The stored bytes are the signing key itself: a plain signer built from them accepts the pin
    // without any further derivation.
    EXPECT_TRUE(DeviceRecordSigner(stored.value->view()).verifies(pin));
    EXPECT_EQ(keychain->attributes(item(KeychainDeviceRecordKey::account)).value->access,
              KeychainAccess::afterFirstUnlock)
        << "no owner prompt";

    TemporaryDirectory elsewhere;
    const KeychainDeviceRecordKey another(
        service, LaunchDecision::pinned(group),
        std::make_shared<platform::Keychain>(elsewhere.path(), nullptr));
    EXPECT_FALSE(another.verifies(pin)) << "another keychain makes another key";
}

TEST_F(KeychainDeviceRecordKeyTest, TheMigrationIsRecordedOnceForEveryInstance) {
    const auto first = key();
    EXPECT_FALSE(first.migrationRecorded());
    // Asking whether the migration was recorded must not record it.
    EXPECT_FALSE(holds(KeychainDeviceRecordKey::migrationAccount));
    first.recordMigration();
    // Recording it again is allowed and changes nothing.
    first.recordMigration();
    EXPECT_TRUE(first.migrationRecorded());
    EXPECT_TRUE(key().migrationRecorded()) << "read afresh by a new instance";
    EXPECT_TRUE(holds(KeychainDeviceRecordKey::migrationAccount));
}

TEST_F(KeychainDeviceRecordKeyTest, UnreadableRecordsAreErrorsNeverAbsence) {
    // A migration record that does not open must not read as "never migrated", which
    // would code whatever the document holds now.
    ASSERT_EQ(keychain->add(item(KeychainDeviceRecordKey::migrationAccount),
                            std::vector<std::uint8_t>{1}, KeychainAccess::afterFirstUnlock),
              KeychainStatus::success);
    // Spoils the stored item while leaving it in place. Files directly in the root and the lock
    // file are passed over, so the keychain can still be opened and the failure comes from the
    // item.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.path())) {
        if (entry.is_regular_file() && entry.path().parent_path() != temp.path() &&
            entry.path().filename() != "keychain.lock") {
            std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << "not an item";
        }
    }
    // A new object is used so that the answer is read from the spoiled file.
    EXPECT_EQ(errorOf([&] { key().migrationRecorded(); }).kind(), QuorvaneError::Kind::storage);

    // One byte too few and one too many. Each length gets its own directory, so the second add
    // does not meet the item left by the first.
    for (std::size_t length : {31u, 33u}) {
        TemporaryDirectory root;
        auto other = std::make_shared<platform::Keychain>(root.path(), nullptr);
        ASSERT_EQ(other->add(item(KeychainDeviceRecordKey::account),
                             std::vector<std::uint8_t>(length, 7), KeychainAccess::afterFirstUnlock),
                  KeychainStatus::success);
        const KeychainDeviceRecordKey broken(service, LaunchDecision::pinned(group), other);
        auto pin = fixture::Phone("8A8A8A8A-0000-4000-8000-000000000001").pin;
        // Coding cannot go on without a usable key and reports an error, so no row is written with
        // a code from a wrong key.
        EXPECT_EQ(errorOf([&] { broken.mac(pin); }),
                  QuorvaneError::storage(std::string(KeychainDeviceRecordKey::keyLengthMessage)))
            << length;
        // A code of the full 64 characters, so the row is not turned down merely for lacking one.
        // Verifying answers false here where coding throws: with a broken key no pin is trusted.
        pin.mac = std::string(64, '0');
        EXPECT_FALSE(broken.verifies(pin)) << length;
    }
}

}  // namespace device_record_signing_tests
}  // namespace quorvane
