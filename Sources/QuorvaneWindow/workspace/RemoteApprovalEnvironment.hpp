#pragma once

#include <exception>
#include <functional>
#include <string>
#include <optional>

#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePresentation/approvals/PromptDates.hpp"

namespace quorvane {

namespace desktop {
class Background;
}

// What the phone-approval models run on: the window's background runner for broker calls,
// the clock, the owner's date style and the build channel. Absent members are the window's
// shared runner, the system clock and the main bundle's channel.
struct RemoteApprovalEnvironment {
    desktop::Background* background = nullptr;
    const platform::Clock* clock = nullptr;
    PromptDateStyle dates;
    std::optional<bool> productionChannel;

    desktop::Background& runner() const;
    Date now() const;
    bool isProductionChannel() const;
    // The sentence the owner reads for a failed broker call.
    static std::string publicError(const std::exception_ptr& error);
    // Runs an operation's completion, when it has one.
    static void finish(const std::function<void()>& done) {
        if (done) {
            done();
        }
    }
};

}  // namespace quorvane
