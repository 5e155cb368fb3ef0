#include "QuorvaneCore/disclosure/HumanDisclosure.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "QuorvaneCore/disclosure/DisclosureTimer.hpp"

namespace quorvane {

namespace {

constexpr const char* notPlacedReceipt =
    "The value could not be placed on the clipboard; nothing was copied.";
constexpr const char* clearedReceipt =
    "The copy could not be recorded, so the clipboard was cleared immediately. Nothing was left "
    "on the clipboard by Quorvane.";
constexpr const char* leftAloneReceipt =
    "The copy could not be recorded. Another application had already written to the clipboard, "
    "so Quorvane left it alone rather than destroying a value it does not own.";

// This system's clipboard has no concealed type that every reader honours: the value is
// marked so that clipboard managers skip it, which a manager may ignore, and the
// sentence says so rather than promise concealment.
std::string copiedReceipt(double leaseDuration) {
    return "Copied to the clipboard under a " + std::to_string(wholeSeconds(leaseDuration)) +
           "-second lease, marked so that clipboard managers that honour the mark do not keep "
           "it. The clipboard is cleared at expiry only if nothing else has written to it.";
}

}  // namespace

std::shared_ptr<ClipboardLease> HumanDisclosureService::copy(const UUID& itemID,
                                                             const std::optional<UUID>& fieldID) {
    constexpr HumanDisclosureDestination destination = HumanDisclosureDestination::clipboard;
    Disclosed disclosed = disclose(itemID, fieldID, destination);
    const auto& item = disclosed.item;

    std::int64_t changeCountAtWrite = 0;
    {
        // The read value lives only until the clipboard has its own copy.
        const VaultSecret value = std::move(disclosed.secret);
        try {
            changeCountAtWrite = pasteboard_->writeConcealed(value);
        } catch (...) {
            writeRefusal(item.id, destination, disclosed.correlationID, disclosed.digest,
                         notPlacedReceipt);
            throw;
        }
    }

    auto lease = std::make_shared<ClipboardLease>(
        item.id, item.label, pasteboard_, changeCountAtWrite, disclosed.at, leaseDuration_, now_);
    ClipboardOwnership::shared().add(lease->ownership(), pasteboard_, changeCountAtWrite);
    if (schedulesTimers_) {
        // Holds the lease until it has settled it, so the clipboard is cleared even when
        // nobody follows the lease.
        DisclosureTimer::shared().schedule(disclosureDuration(leaseDuration_),
                                           [lease] { lease->settle(); });
    }

    try {
        write(item.id, destination, disclosed.correlationID, disclosed.digest,
              destination.successDecision(), copiedReceipt(leaseDuration_));
    } catch (...) {
        // An unrecorded copy does not stay on the clipboard, unless what is there now is
        // no longer ours to remove.
        const auto outcome = lease->clearNow();
        writeRefusal(item.id, destination, disclosed.correlationID, disclosed.digest,
                     outcome == ClipboardLeaseOutcome::cleared ? clearedReceipt : leftAloneReceipt);
        throw;
    }
    return lease;
}

}  // namespace quorvane
