#pragma once

#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/KeychainEndpoint.hpp"

namespace quorvane {

// Whether an item is one only the service's own brokers read or write: the grant signing
// key, the revocation watermark, the paired phones' record key and its migration record,
// the agents' pairing bindings, every item of the account client (its device key, session
// and pending link) and this machine's key-agreement key. Under a pinned group the
// broker's own keys and bindings live in the broker-only group (the custody group +
// ".broker"); under the implicit group they share the one group with the custody items,
// and are known by their accounts under the vault's service. The account's items and the
// key-agreement key are known by their services in any group. Either way every spelling
// is named, so none reaches such an item from another process.
bool isBrokerOnlyItem(const platform::KeychainItemKey& key);

// How the service serves its keychain to the other processes of its user: never an item
// isBrokerOnlyItem names.
platform::KeychainEndpoint::Options serviceKeychainOptions();

}  // namespace quorvane
