#include "QuorvaneCore/broker/VerificationReason.hpp"

#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"

namespace quorvane {

std::string connectionVerificationReasonStart(Provider provider) {
    return "Verify the " + provider.title() + " connection";
}

std::string connectionVerificationReason(const Connection& connection) {
    const std::string start = connectionVerificationReasonStart(connection.provider);
    if (connection.label.empty() || connection.label == connection.provider.title()) {
        return start;
    }
    return start + " " + quotedName(connection.label);
}

}  // namespace quorvane
