/*
 * Runs vault item deletions on the background runner and brings the answer back to the model. Both
 * methods copy the store and vault handles first, leave the decision on what goes to
 * VaultItemDeletion, and send success and failure through one finish callback, which hands the
 * caller's callback to refreshReportingConnections. Deleting a connection's own values also needs
 * the broker's recorded verifications, so that work starts only from inside their read.
 */
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/workspace/VaultItemDeletion.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"

namespace quorvane {

void WorkspaceModel::deleteUnreferencedVaultItem(const UUID& itemID, const std::string& missing,
                                                 const std::string& inUse,
                                                 std::function<void()> done) {
    auto store = this->store();
    auto vault = this->vault();
    // Takes the result and the error alike: an empty optional leaves the error message alone, a
    // sentence is shown. A thrown error arrives as its own sentence.
    auto finish = [this, done](std::optional<std::string> failure) {
        if (failure) {
            setErrorMessage(std::move(failure));
        }
        // The account service hears of the changed connection list on every path.
        refreshReportingConnections(done);
    };
    background().run(
        this,
        [store, vault, itemID, missing, inUse] {
            return VaultItemDeletion(*store, *vault).unreferenced(itemID, missing, inUse);
        },
        finish, [finish](std::exception_ptr error) { finish(ownSentence(error)); });
}

void WorkspaceModel::deleteOwnVaultItem(const replacement::OwnValues& own,
                                        const std::string& action,
                                        std::function<void(replacement::DeletionTold)> done) {
    auto store = this->store();
    auto vault = this->vault();
    auto finish = [this, done](replacement::DeletionTold told) {
        // The account service hears of the changed connection list on every path.
        refreshReportingConnections([done, told = std::move(told)] {
            if (done) {
                done(told);
            }
        });
    };
    // What the broker's records say a connection reaches stays, whatever the rows say.
    // Unanswered, nothing goes.
    readRecordedVerificationsNow([this, store, vault, own, action,
                                  finish](VaultItemDeletion::Records recorded) {
        background().run(
            this,
            [store, vault, own, recorded, action] {
                // Declared outside the if so that it lives until the lambda returns and spans the
                // whole ownValues call; an empty action creates none.
                std::optional<platform::PromptForOwnerAction> step;
                if (!action.empty()) {
                    step.emplace(action);
                }
                const VaultItemDeletion::OwnDeletion outcome =
                    VaultItemDeletion(*store, *vault).ownValues(own, recorded);
                replacement::DeletionTold told{outcome.gone, outcome.kept};
                // A failure is told as one more kept entry, beside what did go: one kept entry and
                // a failure make two.
                if (outcome.failure) {
                    told.kept.push_back(*outcome.failure);
                }
                return told;
            },
            finish,
            [finish](std::exception_ptr error) {
                // A thrown error takes the same shape: nothing gone, and its sentence as the
                // single kept entry.
                finish(replacement::DeletionTold{{}, {ownSentence(error)}});
            });
    });
}

}  // namespace quorvane
