#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/workspace/VaultItemDeletion.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"

namespace quorvane {

void WorkspaceModel::deleteUnreferencedVaultItem(const UUID& itemID, const std::string& missing,
                                                 const std::string& inUse,
                                                 std::function<void()> done) {
    auto store = this->store();
    auto vault = this->vault();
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

}  // namespace quorvane
