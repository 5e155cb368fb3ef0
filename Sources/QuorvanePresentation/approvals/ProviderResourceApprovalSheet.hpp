#pragma once

#include <string>

#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"

namespace quorvane {

struct ApprovalDetails;
struct ProviderResourceCreationDisclosure;
struct ProviderResourceRevocationDisclosure;

// The words of the owner's prompts for creating a provider resource (a scoped token
// minted from a policy template) and for revoking one. Every field taken from the details
// or the disclosure is one bounded run, whoever calls these. Pure; no state.
struct ProviderResourceApprovalSheet {
    ProviderResourceApprovalSheet() = delete;

    static std::string creationTitle(const ProviderResourceCreationDisclosure& disclosure);
    static PromptContent creationBody(const ApprovalDetails& details,
                                      const ProviderResourceCreationDisclosure& disclosure,
                                      const PromptDateStyle& dates = {});
    // The revocation prompt's heading is the native approval's own.
    static PromptContent revocationBody(const ApprovalDetails& details,
                                        const ProviderResourceRevocationDisclosure& disclosure,
                                        const PromptDateStyle& dates = {});
};

}  // namespace quorvane
