/*
 * Backs SecureEnclave::system() with one stateless object whose key methods throw without looking
 * at their arguments, so a caller gets an exception, never a null key.
 */
#include "QuorvanePlatform/SecureEnclave.hpp"

namespace quorvane::platform {

namespace secure_enclave_detail {

class Absent final : public SecureEnclave {
  public:
    bool isAvailable() const override { return false; }
    std::shared_ptr<EnclaveKeyAgreementKey> createKeyAgreementKey(const EnclaveAccessControl&) override {
        throw SecureEnclaveError("This machine has no hardware key store.");
    }
    std::shared_ptr<EnclaveKeyAgreementKey> keyAgreementKey(ByteView) override {
        throw SecureEnclaveError("This machine has no hardware key store.");
    }
};

}  // namespace secure_enclave_detail

std::shared_ptr<SecureEnclave> SecureEnclave::system() {
    // Built once, on the first call, even when threads race; every caller then shares ownership of
    // that object.
    static const auto absent = std::make_shared<secure_enclave_detail::Absent>();
    return absent;
}

}  // namespace quorvane::platform
