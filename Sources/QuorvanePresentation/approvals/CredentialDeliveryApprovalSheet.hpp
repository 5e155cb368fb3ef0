#pragma once

#include <string>

#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"

namespace quorvane {

struct ApprovalDetails;
struct CredentialDeliveryDisclosure;
struct DeployedVerificationDisclosure;

// The words of the owner's prompts for writing a credential into a provider's secret
// store and for listing the entry names deployed at a destination. Every field taken from
// the details or the disclosure is one bounded run, whoever calls these. Pure; no state.
struct CredentialDeliveryApprovalSheet {
    CredentialDeliveryApprovalSheet() = delete;

    static std::string title(const CredentialDeliveryDisclosure& disclosure);
    // `action` names the delivery's operation as the owner reads it.
    static PromptContent body(const ApprovalDetails& details,
                              const CredentialDeliveryDisclosure& disclosure,
                              const PromptDateStyle& dates, const std::string& action);
    // The check prompt's heading is the native approval's own.
    static PromptContent verificationBody(const ApprovalDetails& details,
                                          const DeployedVerificationDisclosure& disclosure,
                                          const PromptDateStyle& dates, const std::string& action);
};

}  // namespace quorvane
