#include "QuorvaneCore/broker/VerificationReason.hpp"

namespace quorvane {

std::string connectionVerificationReasonStart(Provider provider) {
    return "Verify the " + provider.title() + " connection";
}

std::string connectionVerificationReason(const Connection& connection) {
    const std::string start = connectionVerificationReasonStart(connection.provider);
    if (connection.label.empty() || connection.label == connection.provider.title()) {
        return start;
    }
    return start + " \u201C" + connection.label + "\u201D";
}

}  // namespace quorvane
