#include <string>
#include <vector>

#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/provisioning/ProviderResourceRevocation.hpp"

// The small values the views hold while a sheet or a countdown is open, and the texts the
// model shares with them.

namespace quorvane {

std::vector<WorkspaceModel::DraftField> WorkspaceModel::DraftField::templateFields(
    const VaultItemType& type) {
    std::vector<DraftField> fields;
    for (const auto& field : type.fieldTemplate()) {
        fields.push_back(DraftField{UUID::random(), field.key, field.isSecret, field.isMultiline,
                                    std::string()});
    }
    return fields;
}

std::string WorkspaceModel::revocationStatusMessage(const std::string& label, bool revoked) {
    const std::string outcome = revoked ? "Cloudflare confirmed the revocation of " + label + "."
                                        : "Cloudflare did not confirm the revocation of " + label +
                                              ". Check the Cloudflare dashboard.";
    return outcome + " " + std::string(ProviderResourceRevocationDisclosure::effectSentence);
}

}  // namespace quorvane
