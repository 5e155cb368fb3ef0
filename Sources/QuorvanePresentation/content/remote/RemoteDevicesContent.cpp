/*
 * Builds the words and rows of the paired phones card and of the unpair confirmation from a read
 * state or a single paired device. RemoteDevicesCardContent::of turns the read state into either
 * one row per phone or a single title and message, and takes each row's detail line from
 * RemoteDevicesCopy. The confirmation takes its paragraph from the same copy struct, so both word
 * grant counts alike. Nothing here keeps state or changes a pairing record.
 */
#include "QuorvanePresentation/content/remote/RemoteDevicesContent.hpp"

#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"

namespace quorvane {

namespace {

// Adds a plain "s" for any count but 1, so 0 gives "0 live grants" and 1 gives "1 live grant". It
// suits only nouns that form their plural that way.
std::string plural(std::int64_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace

// Joins the parts with a middle dot and leaves out those with nothing to tell. Two live grants,
// one pending and generation 2 give "paired <date> · 2 live grants · 1 waiting for you · re-paired
// (generation 2)". The live count stays even at 0.
std::string RemoteDevicesCopy::rowDetail(const RemotePairedDevice& device,
                                         const PromptDateStyle& dates) {
    std::string detail = "paired " + dates.mediumDateShortTime(device.pairedAt);
    detail += " \u00b7 " + plural(device.liveGrantCount, "live grant");
    if (device.pendingArmCount > 0) {
        detail += " \u00b7 " + std::to_string(device.pendingArmCount) + " waiting for you";
    }
    // The card's of() adds its longer explanation from generation 2 on, which is this same
    // boundary, so the two conditions have to change together.
    if (device.pinGeneration > 1) {
        detail += " \u00b7 re-paired (generation " + std::to_string(device.pinGeneration) + ")";
    }
    return detail;
}

std::string RemoteDevicesCopy::unpairConfirmation(const RemotePairedDevice& device) {
    const std::int64_t live = device.liveGrantCount;
    std::string text = "Unpairing " + shownName(device.deviceName) +
                       " ends every grant it created. There " + (live == 1 ? "is" : "are") + " " +
                       plural(live, "live grant") + " from this phone right now.";
    // Pending grants are worded as part of the live count, not as an addition to it: live 3 and
    // pending 1 read "There are 3 live grants" and then "1 of them is still waiting".
    if (device.pendingArmCount >= 1) {
        text += " " + std::to_string(device.pendingArmCount) + " of them " +
                (device.pendingArmCount == 1 ? "is" : "are") +
                " still waiting for you to confirm on this computer.";
    }
    text += " This cannot be undone: pairing the phone again does not bring the grants back, and "
            "it will have to be paired from the beginning.";
    return text;
}

// Noun and verb change together: 1 gives "1 live grant was ended for good." and 2 gives "2 live
// grants were ended for good.", while zero says that there was nothing to end.
std::string RemoteDevicesCopy::endedSentence(std::int64_t count) {
    if (count == 0) {
        return "It had no live grants, so none were ended.";
    }
    return std::to_string(count) + " live grant" + (count == 1 ? " was" : "s were") +
           " ended for good.";
}

std::string RemoteDevicesCopy::unpairedMessage(const std::string& deviceName,
                                               std::int64_t endedCount) {
    return deviceName + " was unpaired. " + endedSentence(endedCount) +
           " Re-pairing does not bring them back.";
}

AccountRouteGap RemoteDevicesCopy::noBrokerGap() {
    return AccountRouteGap{"the Quorvane broker",
                           "Paired phones are not readable from this build yet",
                           "this process could not reach its credential broker, which is where "
                           "the pairing records live"};
}

RemoteDevicesCardContent RemoteDevicesCardContent::of(const RemoteDevicesState& devices,
                                                      const PromptDateStyle& dates,
                                                      bool pairingOffered, bool phonesPossible) {
    using Case = RemoteDevicesState::Case;
    RemoteDevicesCardContent content;
    content.helpText = phonesPossible ? help : heldHelp;
    // Sets only the title and message, so a branch that calls this ends with no rows and the
    // default padding.
    auto empty = [&](std::string title, std::string message) {
        content.empty = EmptyState{std::move(title), std::move(message)};
    };
    // There is no default label, so a compiler that checks enum switches can point here when a
    // read state is added. A state without a branch would leave the card with neither rows nor an
    // empty state.
    switch (devices.kind()) {
    case Case::value:
        if (devices.value()->empty()) {
            empty("No phone is paired with this computer.",
                  pairingOffered
                      ? "Until one is, every approval happens here. Pairing is mutual: the phone "
                        "scans a code from this screen and you compare six words on both devices."
                      : "Every approval happens here, on this computer.");
            break;
        }
        content.padded = false;
        for (const RemotePairedDevice& device : *devices.value()) {
            // Declared inside the loop, so the re-pairing text of one phone cannot carry over to
            // the next row.
            std::optional<std::string> detail;
            if (device.pinGeneration >= 2) {
                detail = "This phone has been paired with this computer before. Grants from the "
                         "earlier pairing were ended when it was re-paired and did not come "
                         "back.";
            }
            content.rows.push_back(
                Row{SettingsFact(device.phoneDeviceID, shownName(device.deviceName),
                                 RemoteDevicesCopy::rowDetail(device, dates),
                                 "This pairing carries no detail.", false, std::move(detail)),
                    device.phoneDeviceID});
        }
        break;
    case Case::unavailable:
        empty("Paired phones are not readable here", devices.sentence().value_or(""));
        break;
    // These four outcomes share a title and differ only in the state's own sentence; without one,
    // the message is left blank.
    case Case::sessionEnded:
    case Case::routeRefused:
    case Case::accountDeletionPending:
    case Case::failed:
        empty("Paired phones could not be read", devices.sentence().value_or(""));
        break;
    case Case::loading:
        empty("Reading this computer's pairing records\u2026",
              std::string(PlatformWording::text(
                  "Paired phones card",
                  "The pairing records live with the broker, beside the Keychain. Nothing is "
                  "being asked of your account.")));
        break;
    case Case::signedOut:
        empty("This computer is not linked to an account",
              "Pairing a phone needs an account, because the phone finds this computer through it. "
              "Link this computer under Security.");
        break;
    }
    // Has to follow the switch, because it depends on the rows. With phonesPossible false, two
    // recorded phones keep the card shown, while a loading, failed or empty read hides it.
    content.shown = phonesPossible || !content.rows.empty();
    return content;
}

RemoteUnpairConfirmationContent RemoteUnpairConfirmationContent::of(
    const RemotePairedDevice& device) {
    RemoteUnpairConfirmationContent content;
    content.title = "Unpair " + shownName(device.deviceName) + "?";
    content.text = RemoteDevicesCopy::unpairConfirmation(device);
    // Uses the same live count as the paragraph, so button and text agree: 0 gives "Unpair and end
    // 0 grants" and 1 gives "Unpair and end 1 grant".
    content.confirmTitle = "Unpair and end " + std::to_string(device.liveGrantCount) + " grant" +
                           (device.liveGrantCount == 1 ? "" : "s");
    return content;
}

}  // namespace quorvane
