#pragma once

#include <functional>
#include <memory>

#include "QuorvaneApp/entry/BrokerComposition.hpp"
#include "QuorvaneCore/broker/BrokerFacade.hpp"

namespace quorvane {

// The broker of the window's workspace model, composed by the one placement rule with the
// desktop role and the window's approval prompts: a prompt is posted to the GUI thread, at
// most four wait behind the one shown, and a further request is denied unprompted. Each
// call composes anew (the model keeps only a composed broker); a declared service that is
// missing is thrown as the refusal it is, so the next operation tries again.
struct WorkspaceBroker {
    WorkspaceBroker() = delete;

    using Compose = std::function<BrokerComposition::Outcome(BrokerComposition::Request)>;

    // What the model's services take as their broker composer. `compose` defaults to the
    // running program's placement.
    static std::function<std::shared_ptr<BrokerFacade>()> composer(bool displayAvailable,
                                                                   Compose compose = {});
};

}  // namespace quorvane
