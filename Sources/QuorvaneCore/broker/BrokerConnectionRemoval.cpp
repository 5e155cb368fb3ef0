#include "QuorvaneCore/broker/Broker.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {

namespace broker_connection_removal {

constexpr const char* stillThere =
    "The connection is still in Quorvane, so what Quorvane verified of it is kept. Remove it "
    "in Quorvane's window first.";

}  // namespace broker_connection_removal

void QuorvaneBroker::forgetConnection(const UUID& connectionID) {
    // Any process that speaks as the window may ask, so only a connection the document no
    // longer has is forgotten: forgetting a connection's record only ever makes a later
    // verification of that id tell more (that it is new to Quorvane), never less.
    const QuorvaneMetadata document = metadata_->load();
    const bool present =
        std::any_of(document.connections.begin(), document.connections.end(),
                    [&](const Connection& connection) { return connection.id == connectionID; });
    if (present) {
        throw QuorvaneError::policyDenied(broker_connection_removal::stillThere);
    }
    // The credentials' records that could name it: those of every item the document has,
    // where a row written back would reach them, beside the one its own record names.
    std::vector<std::string> accounts;
    for (const VaultItem& item : document.vaultItems) {
        if (std::find(accounts.begin(), accounts.end(), item.keychainAccount) == accounts.end()) {
            accounts.push_back(item.keychainAccount);
        }
    }
    verifiedCredentials_->forgetConnection(connectionID, accounts, currentTime());
}

}  // namespace quorvane
