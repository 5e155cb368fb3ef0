#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane::platform {

// A hardware key store's refusal (no store, a blob it cannot use). Its text never holds
// key bytes.
class SecureEnclaveError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A P-256 key-agreement key whose private half stays inside a hardware key store.
class EnclaveKeyAgreementKey {
  public:
    virtual ~EnclaveKeyAgreementKey() = default;
    // The public point, 0x04 ‖ X ‖ Y.
    virtual Bytes publicKeyX963() const = 0;
    // The opaque blob only the store that made the key can turn back into it; not the
    // private key.
    virtual Bytes dataRepresentation() const = 0;
    // ECDH: the 32-byte X coordinate of the shared point; absent for a peer key that is
    // not a valid uncompressed point.
    virtual std::optional<SecureBytes> sharedSecret(ByteView peerPublicKey) const = 0;
};

// How a key is protected: usable only while the session is unlocked, on this device only,
// and only for private-key operations.
struct EnclaveAccessControl {
    bool whenUnlockedThisDeviceOnly = true;
    bool privateKeyUsage = true;
};

// The hardware key store that keeps the machine's key-agreement key. This Linux build has
// none and no software stand-in: system() answers unavailable and refuses every key, so
// what needs such a key says so instead of keeping one in software.
class SecureEnclave {
  public:
    virtual ~SecureEnclave() = default;

    virtual bool isAvailable() const = 0;
    // Throws SecureEnclaveError.
    virtual std::shared_ptr<EnclaveKeyAgreementKey> createKeyAgreementKey(
        const EnclaveAccessControl& accessControl) = 0;
    // Throws SecureEnclaveError for a blob the store cannot use.
    virtual std::shared_ptr<EnclaveKeyAgreementKey> keyAgreementKey(ByteView dataRepresentation) = 0;

    static std::shared_ptr<SecureEnclave> system();
};

}  // namespace quorvane::platform
