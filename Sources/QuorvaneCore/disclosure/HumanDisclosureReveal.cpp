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
    // Unrecorded, the value is never shown: the handle and the value go with this call. The
    // line says what was shown and the most it can stay; once the window closes it says
    // how long it really stayed.
    const std::string shown = shownName(disclosed.item.label, disclosed.field.key);
    const UUID event = write(disclosed.item.id, destination, disclosed.correlationID,
                             disclosed.digest, destination.successDecision(),
                             revealedReceipt(destination, shown, revealWindow_, false, {}));
    handle->setReceipt({event, shown});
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
