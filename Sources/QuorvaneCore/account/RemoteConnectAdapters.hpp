/*
 * Two adapters let the remote connect consumer verify a connection and report it through
 * interfaces of its own, while the work is done by a shared verifier and a shared reporting
 * client.
 */
#pragma once

#include <memory>

#include "QuorvaneCore/account/DeviceConnectionReport.hpp"
#include "QuorvaneCore/broker/ProviderExecutor.hpp"
#include "QuorvaneCore/remote/RemoteConnectConsumer.hpp"

namespace quorvane {

// The provider verifier as the remote connect consumer calls it.
class ProviderRemoteConnectVerifier final : public RemoteConnectVerifier {
  public:
    explicit ProviderRemoteConnectVerifier(std::shared_ptr<ConnectionVerifier> verifier)
        : verifier_(std::move(verifier)) {}
    ConnectionVerification verify(const Connection& connection, const VaultItem& item,
                                  const VaultSecret& credential) override;

  private:
    // Dereferenced without a null check, so the constructor must be given a verifier.
    std::shared_ptr<ConnectionVerifier> verifier_;
};

// This machine's connection reports, sent after a remote connect verified one.
class DeviceRemoteConnectReporter final : public RemoteConnectReporting {
  public:
    explicit DeviceRemoteConnectReporter(std::shared_ptr<DeviceConnectionReporting> client)
        : client_(std::move(client)) {}
    void reportVerifiedConnection(const QuorvaneMetadata& document, const Connection& connection,
                                  const ConnectionVerification& evidence) override;

  private:
    // Must not be null either. Unlike DeviceConnectionMetadataReporter, which never throws, this
    // path lets the client's errors through.
    std::shared_ptr<DeviceConnectionReporting> client_;
};

}  // namespace quorvane
