/*
 * Checks how the Mac's key-agreement key is created, found again, deleted and reported, and which
 * identities and values may go into a pairing payload. Fixture joins a Keychain in a temporary
 * directory to SoftwareEnclave through Roles::Services, so a key's reference travels from the
 * enclave into the keychain and back. ScriptedStore takes the keychain's place where a test needs
 * a particular status code. In KexKeyStates the order of steps matters, because each one works on
 * what the last left in the keychain.
 */
#include "QuorvaneCore/remote/MacDeviceKeys.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/remote/RemoteDeviceKeyThumbprint.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace mac_device_keys_tests {

namespace crypto = platform::crypto;
using Roles = MacDeviceKeyRoles;
using Status = Roles::KexKeyStatus;
using LaunchDecision = KeychainAccessGroup::LaunchDecision;
using Posture = KeychainAccessGroup::SigningPosture;
using platform::Bytes;
using platform::KeychainStatus;

// A software stand-in for the hardware key store: the "blob" is the scalar behind a
// marker, and a blob without the marker is one the store cannot use.
class SoftwareEnclave final : public platform::SecureEnclave {
  public:
    struct Key final : platform::EnclaveKeyAgreementKey {
        crypto::P256PrivateKey secret;
        explicit Key(crypto::P256PrivateKey k) : secret(std::move(k)) {}
        Bytes publicKeyX963() const override { return crypto::p256PublicKey(secret); }
        Bytes dataRepresentation() const override {
            // Made at its size and filled in place: GCC 12 takes the growth of a two-byte
            // vector for a copy past its end.
            Bytes blob(2 + secret.scalar.size());
            // The two marker bytes and the 32-byte scalar make up the 34 bytes that
            // keyAgreementKey checks for. If the two sides disagree, stored keys no longer load.
            blob[0] = 'S';
            blob[1] = 'E';
            std::copy_n(secret.scalar.data(), secret.scalar.size(), blob.begin() + 2);
            return blob;
        }
        std::optional<platform::SecureBytes> sharedSecret(platform::ByteView peer) const override {
            return crypto::p256SharedSecret(secret, peer);
        }
    };
    // Counts new keys only. Loading from a blob leaves it alone, which is how the tests tell a
    // reused key from a fresh one.
    int created = 0;
    bool isAvailable() const override { return true; }
    std::shared_ptr<platform::EnclaveKeyAgreementKey> createKeyAgreementKey(
        const platform::EnclaveAccessControl& control) override {
        EXPECT_TRUE(control.whenUnlockedThisDeviceOnly && control.privateKeyUsage);
        ++created;
        return std::make_shared<Key>(crypto::p256Generate());
    }
    std::shared_ptr<platform::EnclaveKeyAgreementKey> keyAgreementKey(platform::ByteView blob) override {
        // The length is tested first, so the two index reads stay in range for an empty or
        // one-byte blob. An unusable blob is signalled by throwing, not by a null key.
        if (blob.size() != 34 || blob[0] != 'S' || blob[1] != 'E') {
            throw platform::SecureEnclaveError("The hardware key store cannot use this key reference.");
        }
        return std::make_shared<Key>(*crypto::p256FromScalar(blob.subspan(2)));
    }
};

// Answers every look-up with one scripted status and no data.
class ScriptedStore final : public MacKexReferenceStore {
  public:
    KeychainStatus copyStatus = KeychainStatus::success;
    KeychainStatus removeStatus = KeychainStatus::success;
    platform::KeychainResult<platform::SecureBytes> copyMatching(const KeychainAttributes&) override {
        return {copyStatus, std::nullopt};
    }
    KeychainStatus add(const KeychainAttributes&, platform::ByteView) override {
        // Storing never succeeds here, so a look-up that answers itemNotFound leads on to a store
        // error.
        return KeychainStatus::duplicateItem;
    }
    KeychainStatus remove(const KeychainAttributes&) override { return removeStatus; }
};

// Members are initialised in the order they stand: the keychain needs the path from temp, and
// services needs both keychain and enclave. Services shares the enclave pointer, so
// enclave->created also counts keys made through it.
struct Fixture {
    testing::TemporaryDirectory temp;
    std::shared_ptr<platform::Keychain> keychain =
        std::make_shared<platform::Keychain>(temp.path(), nullptr);
    std::shared_ptr<SoftwareEnclave> enclave = std::make_shared<SoftwareEnclave>();
    Roles::Services services{MacKexReferenceStore::over(keychain), enclave};
    LaunchDecision decision = LaunchDecision::pinned("ABCDE12345.com.quorvane.shared");
    const Posture signedPosture{true, true};

    // Reads decision and services at the time of the call, so a test can change either one between
    // calls.
    Status kex(Posture posture = {true, true}, bool available = true) {
        return Roles::kexKey(posture, decision, available, services);
    }
    // Names the entry directly, in the pinned group with ".broker" added, so tests can inspect or
    // plant a reference without going through Roles.
    platform::KeychainItemKey item() const {
        return {"ABCDE12345.com.quorvane.shared.broker", std::string(Roles::kexService),
                std::string(Roles::kexAccount)};
    }
};

TEST(MacDeviceKeys, KexKeyStates) {
    Fixture f;
    // Both obstacles apply to this call, and the missing hardware is the one reported, ahead of
    // the unsigned build.
    EXPECT_EQ(f.kex({false, false}, false), Status::noSecureEnclave());
    EXPECT_EQ(f.kex({false, false}), Status::unsignedBuild(std::string(Roles::unsignedSkipReason)));
    EXPECT_EQ(f.enclave->created, 0);

    // One true posture flag is enough: the first alone creates the key here, and the second alone
    // finds it again below.
    const auto first = f.kex({true, false});
    ASSERT_EQ(first.kind, Status::Case::present);
    EXPECT_TRUE(first.createdOnThisRun);
    EXPECT_TRUE(RemoteDeviceKeyThumbprint::isWellFormed(*first.thumbprint()));
    EXPECT_EQ(first.description(), "kex: created and persisted in the hardware key store, thumbprint " +
                                       *first.thumbprint());
    // Kept in the broker-only group.
    EXPECT_TRUE(f.keychain->read(f.item()).ok());
    const auto second = f.kex({false, true});
    EXPECT_EQ(second, Status::present(*first.thumbprint(), false));
    EXPECT_EQ(f.enclave->created, 1);
    auto loaded = Roles::loadedKexPrivateKey(f.decision, f.services);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*RemoteDeviceKeyThumbprint::p256(loaded->publicKeyX963()), *first.thumbprint());

    // Deleting twice succeeds; the next call makes a new key.
    Roles::deleteKexKey(f.decision, f.services);
    Roles::deleteKexKey(f.decision, f.services);
    EXPECT_FALSE(Roles::loadedKexPrivateKey(f.decision, f.services));
    const auto third = f.kex();
    EXPECT_TRUE(third.createdOnThisRun);
    EXPECT_NE(third.thumbprint(), first.thumbprint());

    // An unusable reference stays failed and is left in place.
    Roles::deleteKexKey(f.decision, f.services);
    // Three bytes fail the enclave's 34-byte check, so it throws and kexKey turns that into a
    // failed status. The count of 2 below comes from the first and third calls; the bad reference
    // was not replaced by a new key.
    ASSERT_EQ(f.keychain->add(f.item(), Bytes{1, 2, 3}, platform::KeychainAccess::afterFirstUnlock),
              KeychainStatus::success);
    const auto unusable = f.kex();
    EXPECT_EQ(unusable.kind, Status::Case::failed);
    EXPECT_FALSE(unusable.thumbprint());
    EXPECT_TRUE(f.keychain->read(f.item()).ok());
    EXPECT_EQ(f.enclave->created, 2);

    // A refusing launch decision.
    f.decision = LaunchDecision::refuse("Refused for this test.");
    // kexKey hands the refusal back as a status, while deleteKexKey throws it with the same text.
    EXPECT_EQ(f.kex(), Status::failed("Refused for this test."));
    EXPECT_EQ(testing::errorOf([&] { Roles::deleteKexKey(f.decision, f.services); }).errorDescription(),
              "Refused for this test.");
}

TEST(MacDeviceKeys, KeychainStatusesAndProductionSeam) {
    Fixture f;
    auto scripted = std::make_shared<ScriptedStore>();
    f.services.keychain = scripted;
    // Success without data counts as a failed read, hence the status code 0 in the message.
    EXPECT_EQ(f.kex(), Status::failed("Could not read the device key-agreement key reference (0)."));
    scripted->copyStatus = KeychainStatus::itemNotFound;
    // itemNotFound makes kexKey create a key and try to store it; add then answers duplicateItem,
    // which is -25299.
    EXPECT_EQ(f.kex(), Status::failed("Could not store the device key-agreement key reference (-25299)."));
    scripted->removeStatus = KeychainStatus::itemNotFound;
    // An entry that is already gone counts as deleted, whereas the io status below makes the same
    // call throw.
    EXPECT_NO_THROW(Roles::deleteKexKey(f.decision, f.services));
    scripted->removeStatus = KeychainStatus::io;
    EXPECT_EQ(testing::errorOf([&] { Roles::deleteKexKey(f.decision, f.services); }).errorDescription(),
              "Could not delete the device key-agreement key reference (-36).");

    for (const auto& status : {Status::unsignedBuild("r"), Status::failed("r"), Status::noSecureEnclave()}) {
        EXPECT_FALSE(status.thumbprint());
    }
    EXPECT_EQ(Status::failed("r").description(), "kex: failed \u2014 r");

    // This build's own key store has none to offer.
    const auto system = platform::SecureEnclave::system();
    EXPECT_FALSE(system->isAvailable());
    EXPECT_EQ(Roles::kexKey({true, true}, f.decision, system->isAvailable()), Status::noSecureEnclave());
    EXPECT_THROW(system->createKeyAgreementKey({}), platform::SecureEnclaveError);
}

TEST(MacDeviceKeys, PairingIdentityAndPayload) {
    const std::string good(43, 'A');
    const auto identity = [&](std::optional<std::string> id, std::optional<std::string> subject,
                              std::string thumbprint) {
        return MacSigIdentity{std::move(id), "Mac", std::move(subject), std::move(thumbprint)};
    };
    // Only presence matters for the id: an empty one can pair, an absent one cannot.
    EXPECT_TRUE(identity("", "sub", good).canPair());
    EXPECT_FALSE(identity(std::nullopt, "sub", good).canPair());
    EXPECT_FALSE(identity("id", std::nullopt, good).canPair());
    // The last value has the right length, 42 + 1 = 43, and fails because "=" is not in the
    // base64url alphabet.
    for (const std::string& bad : {std::string(42, 'A'), std::string(44, 'A'), std::string(42, 'A') + "="}) {
        EXPECT_FALSE(identity("id", "sub", bad).canPair()) << bad;
    }

    const auto nonce = Roles::freshPairingNonce();
    EXPECT_EQ(nonce.size(), 32u);
    const auto build = [&](Bytes n, std::string sig, std::string kex) {
        return [=] { Roles::pairingPayload("p", "m", "s", sig, kex, n, 5); };
    };
    // The signing thumbprint is bad as well, yet the message is about the nonce, so the nonce
    // length is checked first.
    for (std::size_t size : {31u, 33u}) {
        EXPECT_EQ(testing::errorOf(build(Bytes(size, 1), "bad", good)).errorDescription(),
                  "A pairing nonce is 32 random bytes.");
    }
    EXPECT_EQ(testing::errorOf(build(nonce, good, "bad")).errorDescription(),
              "A pairing payload carries two RFC 7638 thumbprints.");
    EXPECT_EQ(testing::errorOf(build(nonce, good + "=", good)).kind(), QuorvaneError::Kind::invalidInput);
    // Three 0xFB bytes split into the six-bit values 62, 63, 47 and 59, which is "+/v7" in
    // standard base64 and "-_v7" in the URL form. Without padding, 32 bytes take 43 characters.
    const Bytes awkward(32, 0xFB);  // every base64 "+" and "/" position
    const auto payload = Roles::pairingPayload("p", "m", "s", good, good, awkward, 5);
    EXPECT_EQ(payload.nonce.size(), 43u);
    EXPECT_EQ(payload.nonce.find_first_of("+/="), std::string::npos);
    EXPECT_EQ(payload.createdAt, 5);
    EXPECT_EQ(payload.macKexThumbprint, good);
}

}  // namespace mac_device_keys_tests
}  // namespace quorvane
