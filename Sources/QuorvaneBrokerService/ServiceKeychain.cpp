#include "QuorvaneBrokerService/ServiceKeychain.hpp"

#include "QuorvaneCore/agents/AgentBindings.hpp"
#include "QuorvaneCore/grants/GrantSigning.hpp"
#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/remote/DeviceRecordSigning.hpp"

namespace quorvane {

bool isBrokerOnlyItem(const platform::KeychainItemKey& key) {
    if (key.accessGroup && key.accessGroup->ends_with(KeychainAccessGroup::brokerOnlySuffix)) {
        return true;
    }
    if (key.service != KeychainVault::service) {
        return false;
    }
    return key.account == KeychainGrantSigningKey::account ||
           key.account == KeychainGrantSigningKey::watermarkAccount ||
           key.account == KeychainDeviceRecordKey::account ||
           key.account == KeychainDeviceRecordKey::migrationAccount ||
           key.account.starts_with(KeychainAgentBindings::accountPrefix);
}

platform::KeychainEndpoint::Options serviceKeychainOptions() {
    platform::KeychainEndpoint::Options options;
    options.refused = isBrokerOnlyItem;
    return options;
}

}  // namespace quorvane
