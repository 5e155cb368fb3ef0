#include "QuorvaneBrokerService/ServiceKeychain.hpp"

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/agents/AgentBindings.hpp"
#include "QuorvaneCore/grants/GrantSigning.hpp"
#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/keychain/VerifiedCredentials.hpp"
#include "QuorvaneCore/remote/DeviceRecordSigning.hpp"
#include "QuorvaneCore/remote/MacDeviceKeys.hpp"

namespace quorvane {

bool isBrokerOnlyItem(const platform::KeychainItemKey& key) {
    if (key.accessGroup && key.accessGroup->ends_with(KeychainAccessGroup::brokerOnlySuffix)) {
        return true;
    }
    // The account's session, device key and pending link, and the phone approvals'
    // key-agreement key, whatever group they were written in: only the brokers use them,
    // and every other process reaches the account through the broker's account call.
    if (key.service == AccountKeychainStore::service ||
        key.service == MacDeviceKeyRoles::kexService) {
        return true;
    }
    if (key.service != KeychainVault::service) {
        return false;
    }
    return key.account == KeychainGrantSigningKey::account ||
           key.account == KeychainGrantSigningKey::watermarkAccount ||
           key.account == KeychainGrantSigningKey::revokedGrantsAccount ||
           key.account == KeychainDeviceRecordKey::account ||
           key.account == KeychainDeviceRecordKey::migrationAccount ||
           key.account == KeychainDeviceRecordKey::endedPhonesAccount ||
           key.account == KeychainVerifiedCredentials::keyAccount ||
           key.account == KeychainVerifiedCredentials::connectionListAccount ||
           key.account.starts_with(KeychainVerifiedCredentials::recordPrefix) ||
           key.account.starts_with(KeychainVerifiedCredentials::connectionPrefix) ||
           key.account.starts_with(KeychainAgentBindings::accountPrefix);
}

platform::KeychainEndpoint::Options serviceKeychainOptions() {
    platform::KeychainEndpoint::Options options;
    options.refused = isBrokerOnlyItem;
    return options;
}

}  // namespace quorvane
