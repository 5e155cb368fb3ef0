#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvaneCore/remote/RemoteSignedRecords.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/SecureEnclave.hpp"

namespace quorvane {

// The three keychain calls the key-agreement key reference needs, answered with the
// keychain's own statuses.
class MacKexReferenceStore {
  public:
    virtual ~MacKexReferenceStore() = default;
    virtual platform::KeychainResult<platform::SecureBytes> copyMatching(
        const KeychainAttributes& query) = 0;
    // duplicateItem when the item exists.
    virtual platform::KeychainStatus add(const KeychainAttributes& attributes,
                                         platform::ByteView value) = 0;
    // itemNotFound when there is none.
    virtual platform::KeychainStatus remove(const KeychainAttributes& query) = 0;

    static std::shared_ptr<MacKexReferenceStore> over(std::shared_ptr<platform::Keychain> keychain);
};

// This machine's key-agreement key: a P-256 key held in the hardware key store, whose
// opaque reference is kept in the broker-only keychain group. There is no software
// fallback: without a hardware key store no key exists and remote connect cannot run.
struct MacDeviceKeyRoles {
    MacDeviceKeyRoles() = delete;

    static constexpr std::string_view kexService = "com.quorvane.brightloam20260910.devicekey.kex.v1";
    static constexpr std::string_view kexAccount = "mac-kex-p256";
    static constexpr std::string_view unsignedSkipReason =
        "this build is neither signed nor entitled to name its keychain access group, so it "
        "cannot keep a key reference in the broker's keychain group at all. Persisting and "
        "reloading a hardware-held key is a signed-build gate; nothing here fakes one.";
    static constexpr std::string_view accessControlMessage =
        "Could not create the hardware key store's access control for the device "
        "key-agreement key.";
    static constexpr std::string_view nonceMessage =
        "Could not draw a pairing nonce from the system random source.";

    struct KexKeyStatus {
        enum class Case { present, unsignedBuild, failed, noSecureEnclave };
        Case kind = Case::noSecureEnclave;
        std::string thumbprintText;  // present
        bool createdOnThisRun = false;  // present
        std::string reason;  // unsignedBuild, failed

        static KexKeyStatus present(std::string thumbprint, bool createdOnThisRun) {
            return {Case::present, std::move(thumbprint), createdOnThisRun, {}};
        }
        static KexKeyStatus unsignedBuild(std::string reason) {
            return {Case::unsignedBuild, {}, false, std::move(reason)};
        }
        static KexKeyStatus failed(std::string reason) {
            return {Case::failed, {}, false, std::move(reason)};
        }
        static KexKeyStatus noSecureEnclave() { return {}; }

        std::optional<std::string> thumbprint() const;
        std::string description() const;
        friend bool operator==(const KexKeyStatus&, const KexKeyStatus&) = default;
    };

    // Where the key and its reference live; the defaults are the process's keychain and
    // the platform's hardware key store (none on this build).
    struct Services {
        std::shared_ptr<MacKexReferenceStore> keychain;
        std::shared_ptr<platform::SecureEnclave> enclave;
        static Services system();
    };

    // Never throws.
    static KexKeyStatus kexKey(const KeychainAccessGroup::SigningPosture& posture,
                               const KeychainAccessGroup::LaunchDecision& decision,
                               bool enclaveIsAvailable);
    static KexKeyStatus kexKey(const KeychainAccessGroup::SigningPosture& posture,
                               const KeychainAccessGroup::LaunchDecision& decision,
                               bool enclaveIsAvailable, const Services& services) noexcept;
    // Absent when no reference is stored; throws QuorvaneError.
    static std::shared_ptr<platform::EnclaveKeyAgreementKey> loadedKexPrivateKey(
        const KeychainAccessGroup::LaunchDecision& decision,
        const Services& services = Services::system());
    static void deleteKexKey(const KeychainAccessGroup::LaunchDecision& decision,
                             const Services& services = Services::system());
    static platform::EnclaveAccessControl kexAccessControl();
    static platform::Bytes freshPairingNonce();
    static RemotePairingPayload pairingPayload(std::string pairingId, std::string macDeviceId,
                                               std::string accountSubject,
                                               std::string_view sigThumbprint,
                                               std::string_view kexThumbprint,
                                               platform::ByteView nonce, std::int64_t createdAt);

    static std::optional<platform::Bytes> loadKexBlob(const std::optional<std::string>& accessGroup,
                                                      MacKexReferenceStore& store);
    static void saveKexBlob(platform::ByteView blob, const std::optional<std::string>& accessGroup,
                            MacKexReferenceStore& store);
};

}  // namespace quorvane
