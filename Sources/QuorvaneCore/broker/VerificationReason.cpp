#include "QuorvaneCore/broker/VerificationReason.hpp"

#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"

namespace quorvane {

std::string connectionVerificationReasonStart(Provider provider) {
    return "Verify the " + provider.title() + " connection";
}

std::string connectionVerificationReason(const Connection& connection) {
    const std::string start = connectionVerificationReasonStart(connection.provider);
    // A connection named as its provider is named all the same: beside another one of
    // the provider's ("GitHub 2"), the provider's name alone would not tell which it is.
    if (connection.label.empty()) {
        return start;
    }
    return start + " " + quotedName(connection.label);
}

}  // namespace quorvane
