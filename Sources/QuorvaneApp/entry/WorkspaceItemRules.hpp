#pragma once

#include <functional>
#include <optional>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvanePlatform/Bytes.hpp"

namespace quorvane {

// The providers' rules the window's workspace model applies to what the owner saves. The
// model may not reach the providers' code itself, so the program entry hands it these.
struct WorkspaceItemRules {
    WorkspaceItemRules() = delete;

    // The refusal of a pasted value that has the documented shape of another credential
    // kind of its provider, or none; what the model's setCredentialShapeCheck takes.
    static std::function<std::optional<QuorvaneError>(const std::optional<Provider>&,
                                                      platform::ByteView)>
    credentialShape();
};

}  // namespace quorvane
