#include "QuorvaneCore/disclosure/HumanDisclosure.hpp"

#include <memory>
#include <string>
#include <utility>

#include "QuorvaneCore/disclosure/DisclosureTimer.hpp"

namespace quorvane {

std::shared_ptr<RevealHandle> HumanDisclosureService::reveal(const UUID& itemID,
                                                             const std::optional<UUID>& fieldID) {
    constexpr HumanDisclosureDestination destination = HumanDisclosureDestination::onScreen;
    Disclosed disclosed = disclose(itemID, fieldID, destination);
    auto handle = std::make_shared<RevealHandle>(disclosed.item.id, disclosed.item.label,
                                                 disclosed.field.key, std::move(disclosed.secret),
                                                 disclosed.at, revealWindow_, now_);
    // Unrecorded, the value is never shown: the handle and the value go with this call.
    write(disclosed.item.id, destination, disclosed.correlationID, disclosed.digest,
          destination.successDecision(),
          "Revealed on screen for " + std::to_string(wholeSeconds(revealWindow_)) +
              " seconds. The value was not returned to any client and was zeroed when the "
              "window closed.");
    if (schedulesTimers_) {
        // Held only weakly: a handle the application has let go is not kept alive.
        DisclosureTimer::shared().schedule(disclosureDuration(revealWindow_),
                                           [weak = std::weak_ptr<RevealHandle>(handle)] {
                                               if (auto live = weak.lock()) {
                                                   live->dismiss();
                                               }
                                           });
    }
    return handle;
}

}  // namespace quorvane
