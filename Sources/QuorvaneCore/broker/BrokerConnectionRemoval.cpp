#include "QuorvaneCore/broker/Broker.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {

namespace broker_connection_removal {

constexpr const char* stillThere =
    "The connection is still in Quorvane, so what Quorvane verified of it is kept. Remove it "
    "in Quorvane's window first.";

constexpr const char* forgetOperation = "connection.forget";

}  // namespace broker_connection_removal

void QuorvaneBroker::forgetConnection(const UUID& connectionID) {
    forgetConnection(connectionID, "this program");
}

void QuorvaneBroker::forgetConnection(const UUID& connectionID, const std::string& caller) {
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
    if (!verifiedCredentials_->forgetConnection(connectionID, accounts, currentTime())) {
        return;
    }
    // The owner reads in the activity list that Quorvane forgot it, and at whose word: the
    // prompt of a row written back later says only that a connection was removed.
    std::string named = "a connection";
    try {
        for (const RemovedConnection& removed : verifiedCredentials_->removedConnections()) {
            if (removed.connectionID == connectionID) {
                named = "the connection " + quotedName(removed.connectionLabel);
            }
        }
    } catch (...) {
    }
    appendEvent(verbEvent(broker_connection_removal::forgetOperation, std::nullopt, std::nullopt,
                          connectionID, AuditDecision::executed,
                          "Asked by " + caller + ", Quorvane forgot what it had verified of " +
                              named + ", and no longer keeps a record of it."));
}

}  // namespace quorvane
