/*
 * Picks how long a broker call may wait and renders ended grants as texts for the views; neither
 * helper touches broker state.
 */
#include "QuorvaneCore/remote/RemoteApprovalBroker.hpp"

namespace quorvane {

std::chrono::seconds RemoteApprovalBroker::callTimeout(Call call) {
    switch (call) {
        // Each of these may wait for the owner's authentication.
        case Call::arm:
        case Call::unpair:
        case Call::acknowledgeRemoteMirroringConsent:
        case Call::moveRemoteMirroring:
            return std::chrono::seconds(600);
        // An enumerator added to Call lands here and gets ten seconds unless it is also listed
        // above.
        default:
            return std::chrono::seconds(10);
    }
}

std::vector<std::string> RemoteApprovalBroker::grantIDTexts(const std::vector<UUID>& grantIDs) {
    std::vector<std::string> texts;
    texts.reserve(grantIDs.size());
    for (const UUID& id : grantIDs) {
        texts.push_back(id.toString());
    }
    return texts;
}

}  // namespace quorvane
