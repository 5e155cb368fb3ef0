/*
 * Forwards the remote connect flow's two calls to the provider verifier and to the account
 * service's reporting client, adding no state or error handling.
 */
#include "QuorvaneCore/account/RemoteConnectAdapters.hpp"

#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {

ConnectionVerification ProviderRemoteConnectVerifier::verify(const Connection& connection,
                                                             const VaultItem& item,
                                                             const VaultSecret& credential) {
    return verifier_->verify(connection, item, credential);
}

void DeviceRemoteConnectReporter::reportVerifiedConnection(const QuorvaneMetadata& document,
                                                           const Connection& connection,
                                                           const ConnectionVerification& evidence) {
    // The client receives the complete list, because sending replaces what the service held; an
    // exception from it reaches the caller.
    client_->reportConnections(DeviceConnectionReport::reports(document, connection, evidence));
}

}  // namespace quorvane
