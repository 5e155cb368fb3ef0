#pragma once

#include <memory>

#include "QuorvaneCore/broker/ProviderExecutor.hpp"

namespace quorvane {

// The window's own provider engine, used only to verify the owner's connections: the
// production transport (responses bounded at 512 KiB) and a token-exchange cache of its
// own, so nothing it exchanges is shared with the broker's engine. The program entry
// hands it to the workspace model's services, since only the entry composes providers.
struct WorkspaceVerifier {
    WorkspaceVerifier() = delete;

    // A new engine on each call.
    static std::shared_ptr<ConnectionVerifier> make();
};

}  // namespace quorvane
