#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "QuorvaneCore/broker/BrokerFacade.hpp"
#include "QuorvaneCore/vaultstore/VaultAttachmentStore.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/workspace/Removals.hpp"
#include "QuorvaneWindow/workspace/VaultItemDeletion.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"

namespace quorvane {

void WorkspaceModel::requestRemove(const Project& project) {
    // A refused request keeps whatever was pending.
    const Removals::Request request = Removals::request(project, state());
    if (request.pending) {
        setPendingRemoval(request.pending);
    } else {
        setErrorMessage(request.refusal);
    }
}

void WorkspaceModel::requestRemove(const Environment& environment) {
    // A refused request keeps whatever was pending.
    const Removals::Request request = Removals::request(environment, state());
    if (request.pending) {
        setPendingRemoval(request.pending);
    } else {
        setErrorMessage(request.refusal);
    }
}

void WorkspaceModel::requestRemove(const Connection& connection) {
    // A refused request keeps whatever was pending.
    const Removals::Request request = Removals::request(connection, state());
    if (request.pending) {
        setPendingRemoval(request.pending);
    } else {
        setErrorMessage(request.refusal);
    }
}

void WorkspaceModel::requestRemove(const Binding& binding) {
    // A refused request keeps whatever was pending.
    const Removals::Request request = Removals::request(binding, state());
    if (request.pending) {
        setPendingRemoval(request.pending);
    } else {
        setErrorMessage(request.refusal);
    }
}

void WorkspaceModel::requestRemove(const VaultItem& item) {
    // A refused request keeps whatever was pending.
    const Removals::Request request = Removals::request(item, state());
    if (request.pending) {
        setPendingRemoval(request.pending);
    } else {
        setErrorMessage(request.refusal);
    }
}

void WorkspaceModel::confirmPendingRemoval() {
    if (!pendingRemoval()) {
        return;
    }
    // Cleared before any work, so a second press finds nothing to confirm.
    const PendingRemoval removal = *pendingRemoval();
    setPendingRemoval(std::nullopt);

    if (removal.kind == PendingRemoval::Kind::vaultItem) {
        auto store = this->store();
        auto vault = this->vault();
        // What the broker's records say a connection reaches: such a value stays, through
        // whatever row.
        readRecordedVerificationsNow([this, store, vault,
                                      removal](VaultItemDeletion::Records recorded) {
            background().run(
                this,
                [store, vault, removal, recorded] {
                    std::unique_ptr<VaultAttachmentStore> attachments;
                    VaultItemDeletion deletion(
                        *store, *vault,
                        [&](const UUID& vaultID, const std::set<std::string>& referenced) {
                            if (!attachments) {
                                attachments = std::make_unique<VaultAttachmentStore>(
                                    store->directory(), vault);
                            }
                            attachments->removeUnreferenced(vaultID, referenced, {},
                                                            platform::SystemClock::shared().now());
                        });
                    return deletion.afterConfirmation(removal.targetID, removal.snapshot, recorded);
                },
                [this](std::optional<std::string> failure) {
                    // What the deletion kept or why it stopped is told over the document as it
                    // left it, never over the reservation it held meanwhile.
                    refresh([this, failure] {
                        if (failure) {
                            setErrorMessage(failure);
                        }
                    });
                },
                [this](std::exception_ptr error) {
                    setErrorMessage(ownSentence(error));
                    refresh();
                });
        });
        return;
    }

    const bool reportsConnections = removal.kind == PendingRemoval::Kind::connection;
    edit(
        [removal](QuorvaneMetadata& document) {
            Removals::confirm(removal, document);
            return std::optional<std::string>();
        },
        [this, reportsConnections, removed = removal.targetID](std::optional<std::string>) {
            // A removal shows only as the refreshed state; no notice is set.
            if (reportsConnections) {
                reportConnectionMetadata();
                forgetRemovedConnection(removed);
            }
        });
}

void WorkspaceModel::forgetRemovedConnection(const UUID& connectionID) {
    // What the owner removed stays removed: the service forgets what it verified of the
    // connection, so a row an agent writes back under the same id is told as new to
    // Quorvane, beside the removed one it reads like. A service that does not answer keeps
    // its records; the removal itself stands either way.
    withDesktopBroker(
        [connectionID](DesktopBrokerFacade& broker) { broker.forgetConnection(connectionID); },
        [](std::exception_ptr) {});
}

}  // namespace quorvane
