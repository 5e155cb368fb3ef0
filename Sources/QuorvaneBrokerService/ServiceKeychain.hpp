#pragma once

#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/KeychainEndpoint.hpp"

namespace quorvane {

// Whether an item is one only the service's own brokers read or write: the grant signing
// key, the revocation watermark, the paired phones' record key and its migration record,
// and the agents' pairing bindings. Under a pinned group
// they live in the broker-only group (the custody group + ".broker"); under the implicit
// group they share the one group with the custody items, and are known by their
// accounts under the vault's service. Either way they are named in both forms, so no
// spelling of one reaches it from another process.
bool isBrokerOnlyItem(const platform::KeychainItemKey& key);

// How the service serves its keychain to the other processes of its user: never an item
// isBrokerOnlyItem names.
platform::KeychainEndpoint::Options serviceKeychainOptions();

}  // namespace quorvane
