#pragma once

#include <string>

namespace quorvane {

struct ApprovalDetails;
struct CredentialDeliveryDisclosure;
struct DeployedVerificationDisclosure;

// The words of the owner's prompts for writing a credential into a provider's secret
// store and for listing the entry names deployed at a destination. Every field taken from
// the details or the disclosure is shown on one line, its control characters and line
// breaks made blanks, whoever calls these. Pure; no state.
struct CredentialDeliveryApprovalSheet {
    CredentialDeliveryApprovalSheet() = delete;

    static std::string title(const CredentialDeliveryDisclosure& disclosure);
    static std::string body(const ApprovalDetails& details,
                            const CredentialDeliveryDisclosure& disclosure);
    // The check prompt's heading is the native approval's own.
    static std::string verificationBody(const ApprovalDetails& details,
                                        const DeployedVerificationDisclosure& disclosure);
};

}  // namespace quorvane
