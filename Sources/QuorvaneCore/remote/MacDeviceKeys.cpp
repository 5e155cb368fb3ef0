/*
 * Creates, reloads and deletes the device's key-agreement key, and builds the pairing payload that
 * names it by thumbprint. The keychain holds only an opaque reference; the hardware key store
 * turns that reference back into a usable key. kexKey loads a stored reference first and creates a
 * key only when none is found, reporting the outcome as a status, whereas loadedKexPrivateKey and
 * deleteKexKey throw. These three resolve the access group the same way, so they address the same
 * keychain item.
 */
#include "QuorvaneCore/remote/MacDeviceKeys.hpp"

#include <exception>
#include <utility>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/remote/RemoteApprovalDigests.hpp"
#include "QuorvaneCore/remote/RemoteDeviceKeyThumbprint.hpp"
#include "QuorvanePlatform/Crypto.hpp"

namespace quorvane {

namespace mac_device_keys_detail {

// Adapts a keychain to the reference store interface. Reading and removing use just the item key
// derived from the attributes; adding also passes their access setting. Statuses go back
// unchanged, since the callers treat itemNotFound differently from other failures.
class KeychainReferenceStore final : public MacKexReferenceStore {
  public:
    explicit KeychainReferenceStore(std::shared_ptr<platform::Keychain> keychain)
        : keychain_(std::move(keychain)) {}

    platform::KeychainResult<platform::SecureBytes> copyMatching(const KeychainAttributes& query) override {
        return keychain_->read(query.itemKey());
    }
    platform::KeychainStatus add(const KeychainAttributes& attributes, platform::ByteView value) override {
        return keychain_->add(attributes.itemKey(), value, attributes.access(), "device key-agreement key");
    }
    platform::KeychainStatus remove(const KeychainAttributes& query) override {
        return keychain_->remove(query.itemKey());
    }

  private:
    std::shared_ptr<platform::Keychain> keychain_;
};

std::string statusText(platform::KeychainStatus status) {
    return std::to_string(platform::statusCode(status));
}

// Both new and reloaded keys are named through this one path, from the public key alone, so the
// same key yields the same thumbprint on each run.
std::string thumbprintOf(const platform::EnclaveKeyAgreementKey& key) {
    return RemoteDeviceKeyThumbprint::thumbprint(RemoteP256KeyAgreementPublicKey{key.publicKeyX963()});
}

// Never returns null: a missing key is thrown as a SecureEnclaveError and caught by the handler
// below, so it reaches the caller as the same storage error as a refusal by the key store.
std::shared_ptr<platform::EnclaveKeyAgreementKey> rebuild(platform::SecureEnclave& enclave,
                                                          platform::ByteView blob) {
    try {
        auto key = enclave.keyAgreementKey(blob);
        if (!key) {
            throw platform::SecureEnclaveError("The hardware key store returned no key.");
        }
        return key;
    } catch (const platform::SecureEnclaveError& error) {
        throw QuorvaneError::storage(error.what());
    }
}

}  // namespace mac_device_keys_detail

namespace mdk = mac_device_keys_detail;

std::shared_ptr<MacKexReferenceStore> MacKexReferenceStore::over(
    std::shared_ptr<platform::Keychain> keychain) {
    return std::make_shared<mdk::KeychainReferenceStore>(std::move(keychain));
}

MacDeviceKeyRoles::Services MacDeviceKeyRoles::Services::system() {
    return {MacKexReferenceStore::over(platform::Keychain::system()),
            platform::SecureEnclave::system()};
}

std::optional<std::string> MacDeviceKeyRoles::KexKeyStatus::thumbprint() const {
    if (kind != Case::present) {
        return std::nullopt;
    }
    return thumbprintText;
}

std::string MacDeviceKeyRoles::KexKeyStatus::description() const {
    switch (kind) {
        case Case::present:
            return std::string("kex: ") + (createdOnThisRun ? "created and persisted" : "loaded") +
                   " in the hardware key store, thumbprint " + thumbprintText;
        case Case::unsignedBuild:
            return "kex: not created \u2014 " + reason;
        case Case::failed:
            return "kex: failed \u2014 " + reason;
        // Leaves the switch for the return after it, which also gives the function a result on
        // every path.
        case Case::noSecureEnclave:
            break;
    }
    return "kex: no hardware key store on this computer \u2014 there is no software fallback, and "
           "remote connect cannot run here";
}

std::optional<platform::Bytes> MacDeviceKeyRoles::loadKexBlob(
    const std::optional<std::string>& accessGroup, MacKexReferenceStore& store) {
    auto found = store.copyMatching(KeychainAccessGroup::sessionReadAttributes(
        std::string(kexService), std::string(kexAccount), accessGroup));
    // Only this status means that no key exists yet, and kexKey answers it by creating one. Any
    // other failure has to throw, or an unreadable keychain would be taken for an empty one. A
    // success without a value throws as well.
    if (found.status == platform::KeychainStatus::itemNotFound) {
        return std::nullopt;
    }
    if (found.status != platform::KeychainStatus::success || !found.value) {
        throw QuorvaneError::storage("Could not read the device key-agreement key reference (" +
                                     mdk::statusText(found.status) + ").");
    }
    // Copies the bytes out, because the buffer in found is destroyed on return.
    return platform::Bytes(found.value->data(), found.value->data() + found.value->size());
}

void MacDeviceKeyRoles::saveKexBlob(platform::ByteView blob,
                                    const std::optional<std::string>& accessGroup,
                                    MacKexReferenceStore& store) {
    const auto status = store.add(KeychainAccessGroup::sessionAddAttributes(
                                      std::string(kexService), std::string(kexAccount), accessGroup),
                                  blob);
    // An existing item counts as a failure too, so a reference stored by another process between
    // the load and this add is not overwritten. This run reports the failure, and a later one
    // finds the stored reference.
    if (status != platform::KeychainStatus::success) {
        throw QuorvaneError::storage("Could not store the device key-agreement key reference (" +
                                     mdk::statusText(status) + ").");
    }
}

MacDeviceKeyRoles::KexKeyStatus MacDeviceKeyRoles::kexKey(
    const KeychainAccessGroup::SigningPosture& posture,
    const KeychainAccessGroup::LaunchDecision& decision, bool enclaveIsAvailable) {
    // Tested here as well so that the system services are not built when there is no hardware key
    // store.
    if (!enclaveIsAvailable) {
        return KexKeyStatus::noSecureEnclave();
    }
    return kexKey(posture, decision, enclaveIsAvailable, Services::system());
}

// Checks run from cheapest to most lasting: hardware, signing posture, stored reference, then
// creation. Failures thrown inside the try block become a failed status, as an exception leaving a
// noexcept function would end the process. Both pointers in services must be set once the first
// two checks pass, since a null dereference is not something the handlers can catch.
MacDeviceKeyRoles::KexKeyStatus MacDeviceKeyRoles::kexKey(
    const KeychainAccessGroup::SigningPosture& posture,
    const KeychainAccessGroup::LaunchDecision& decision, bool enclaveIsAvailable,
    const Services& services) noexcept {
    if (!enclaveIsAvailable) {
        return KexKeyStatus::noSecureEnclave();
    }
    // Either the entitlement or distribution signing is enough to go on; a build with neither
    // stops before it touches the keychain.
    if (!posture.carriesKeychainAccessGroupsEntitlement && !posture.isDistributionSigned) {
        return KexKeyStatus::unsignedBuild(std::string(unsignedSkipReason));
    }
    try {
        const auto group = KeychainAccessGroup::resolvedForBrokerOnly(decision);
        // A stored reference that cannot be rebuilt ends in failed, not in a new key, so the
        // device's thumbprint does not change behind the phones paired with it.
        if (auto blob = loadKexBlob(group, *services.keychain)) {
            const auto key = mdk::rebuild(*services.enclave, *blob);
            return KexKeyStatus::present(mdk::thumbprintOf(*key), false);
        }
        std::shared_ptr<platform::EnclaveKeyAgreementKey> created;
        // Translated here so that a failed creation arrives at the QuorvaneError handler, as a
        // failed rebuild does.
        try {
            created = services.enclave->createKeyAgreementKey(kexAccessControl());
        } catch (const platform::SecureEnclaveError& error) {
            throw QuorvaneError::storage(error.what());
        }
        if (!created) {
            throw QuorvaneError::storage("The hardware key store returned no key.");
        }
        // A key whose reference cannot be stored is dropped here, never published.
        saveKexBlob(created->dataRepresentation(), group, *services.keychain);
        // Reached only after the save succeeded, so a thumbprint reported as created belongs to a
        // key whose reference was stored.
        return KexKeyStatus::present(mdk::thumbprintOf(*created), true);
    } catch (const QuorvaneError& error) {
        return KexKeyStatus::failed(error.errorDescription());
    } catch (const std::exception& error) {
        return KexKeyStatus::failed(error.what());
    } catch (...) {
        return KexKeyStatus::failed("unknown error");
    }
}

// Never creates a key and does not look at the signing posture. Null means that nothing is stored;
// a stored reference that cannot be read or rebuilt throws instead.
std::shared_ptr<platform::EnclaveKeyAgreementKey> MacDeviceKeyRoles::loadedKexPrivateKey(
    const KeychainAccessGroup::LaunchDecision& decision, const Services& services) {
    const auto group = KeychainAccessGroup::resolvedForBrokerOnly(decision);
    auto blob = loadKexBlob(group, *services.keychain);
    if (!blob) {
        return nullptr;
    }
    return mdk::rebuild(*services.enclave, *blob);
}

void MacDeviceKeyRoles::deleteKexKey(const KeychainAccessGroup::LaunchDecision& decision,
                                     const Services& services) {
    const auto group = KeychainAccessGroup::resolvedForBrokerOnly(decision);
    const auto status = services.keychain->remove(KeychainAccessGroup::baseAttributes(
        std::string(kexService), std::string(kexAccount), group));
    // Deleting an absent reference counts as success, so the call can be repeated. After a
    // deletion, the next kexKey finds nothing and creates a key with a new thumbprint.
    if (status != platform::KeychainStatus::success &&
        status != platform::KeychainStatus::itemNotFound) {
        throw QuorvaneError::storage("Could not delete the device key-agreement key reference (" +
                                     mdk::statusText(status) + ").");
    }
}

platform::EnclaveAccessControl MacDeviceKeyRoles::kexAccessControl() {
    return platform::EnclaveAccessControl{};
}

platform::Bytes MacDeviceKeyRoles::freshPairingNonce() {
    platform::Bytes nonce(RemotePairingPayload::nonceBytes);
    // The buffer is returned only when the draw succeeded, so a failed random source cannot lead
    // to a predictable nonce.
    if (!platform::crypto::tryRandomBytes(nonce)) {
        throw QuorvaneError::storage(std::string(nonceMessage));
    }
    return nonce;
}

// Checks the nonce length and the form of both thumbprints before building anything; the
// identifiers and createdAt are taken as given.
RemotePairingPayload MacDeviceKeyRoles::pairingPayload(std::string pairingId,
                                                       std::string macDeviceId,
                                                       std::string accountSubject,
                                                       std::string_view sigThumbprint,
                                                       std::string_view kexThumbprint,
                                                       platform::ByteView nonce,
                                                       std::int64_t createdAt) {
    if (nonce.size() != static_cast<std::size_t>(RemotePairingPayload::nonceBytes)) {
        throw QuorvaneError::invalidInput("A pairing nonce is " +
                                          std::to_string(RemotePairingPayload::nonceBytes) +
                                          " random bytes.");
    }
    if (!RemoteDeviceKeyThumbprint::isWellFormed(sigThumbprint) ||
        !RemoteDeviceKeyThumbprint::isWellFormed(kexThumbprint)) {
        throw QuorvaneError::invalidInput("A pairing payload carries two RFC 7638 thumbprints.");
    }
    // The fields are filled by position and most are strings, so two swapped arguments would still
    // compile. The nonce is carried as base64url text, and the thumbprints are copied out of their
    // views so the payload owns them.
    return {std::move(pairingId), std::move(macDeviceId),     std::move(accountSubject),
            std::string(sigThumbprint), std::string(kexThumbprint), RemoteBase64URL::encode(nonce),
            createdAt};
}

}  // namespace quorvane
