#include "QuorvaneCore/remote/RemoteApprovalBroker.hpp"


namespace quorvane {

std::chrono::seconds RemoteApprovalBroker::callTimeout(Call call) {
    return call == Call::arm ? std::chrono::seconds(600) : std::chrono::seconds(10);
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
