#pragma once

#include <string>

namespace quorvane {

struct ApprovalDetails;
struct ProviderResourceCreationDisclosure;
struct ProviderResourceRevocationDisclosure;

// The words of the owner's prompts for creating a provider resource (a scoped token
// minted from a policy template) and for revoking one. Every field taken from the details
// or the disclosure is shown on one line, its control characters and line breaks made
// blanks, whoever calls these. Pure; no state.
struct ProviderResourceApprovalSheet {
    ProviderResourceApprovalSheet() = delete;

    static std::string creationTitle(const ProviderResourceCreationDisclosure& disclosure);
    static std::string creationBody(const ApprovalDetails& details,
                                    const ProviderResourceCreationDisclosure& disclosure);
    // The revocation prompt's heading is the native approval's own.
    static std::string revocationBody(const ApprovalDetails& details,
                                      const ProviderResourceRevocationDisclosure& disclosure);
};

}  // namespace quorvane
