#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/remote/RemoteDecisionProjections.hpp"
#include "QuorvanePresentation/account/AccountReadState.hpp"
#include "QuorvanePresentation/approvals/PromptDates.hpp"
#include "QuorvanePresentation/content/settings/SettingsRowContent.hpp"

namespace quorvane {

using RemoteDevicesState = AccountReadState<std::vector<RemotePairedDevice>>;

// The words of the paired phones: a row's detail, the unpair confirmation and its result.
// Built from names, dates and counts only, never from a device identifier or a thumbprint.
struct RemoteDevicesCopy {
    RemoteDevicesCopy() = delete;

    static std::string rowDetail(const RemotePairedDevice& device,
                                 const PromptDateStyle& dates = {});
    static std::string unpairConfirmation(const RemotePairedDevice& device);
    static std::string endedSentence(std::int64_t count);
    // "<name> was unpaired. <ended sentence> Re-pairing does not bring them back."
    static std::string unpairedMessage(const std::string& deviceName, std::int64_t endedCount);
    // Where the pairing records are when this process has no broker.
    static AccountRouteGap noBrokerGap();
};

// The paired phones card.
struct RemoteDevicesCardContent {
    static constexpr const char* title = "Phones that can approve for you";
    static constexpr const char* help =
        "A paired phone can answer an approval this computer would otherwise ask you for in person. "
        "Pairing is a one-time ceremony you do at both devices.";
    // Where no phone can be paired or reached, of the phones still recorded from before.
    static constexpr const char* heldHelp =
        "Phones this computer still holds a record of. None of them can answer an approval "
        "here; unpairing one ends the grants it created.";
    static constexpr const char* pairTitle = "Pair a phone";
    static constexpr const char* unpairTitle = "Unpair";

    struct EmptyState {
        std::string title;
        std::string message;
        friend bool operator==(const EmptyState&, const EmptyState&) = default;
    };
    // A row per phone, in the list's order; its fact id is the phone's device id, which
    // no text of the row shows.
    struct Row {
        SettingsFact fact;
        std::string phoneDeviceID;
    };

    bool padded = true;
    // Where no phone can be paired, the card stands only over phones already recorded: an
    // empty or unreadable list would describe a pairing this computer cannot make.
    bool shown = true;
    std::string helpText;
    std::optional<EmptyState> empty;
    std::vector<Row> rows;

    // `pairingOffered`: whether the card offers "Pair a phone"; where it does not, no
    // empty list describes a pairing the page cannot start. `phonesPossible`: whether a
    // phone can approve for this computer at all (an account service, or a development route
    // standing in for one).
    static RemoteDevicesCardContent of(const RemoteDevicesState& devices,
                                       const PromptDateStyle& dates = {},
                                       bool pairingOffered = true, bool phonesPossible = true);
};

// The unpair confirmation.
struct RemoteUnpairConfirmationContent {
    static constexpr int width = 560;
    static constexpr const char* note =
        "What stays: this computer's vault, its projects, its connections and every receipt. What "
        "ends: the grants this phone created, for good.";
    static constexpr const char* cancelTitle = "Keep it paired";
    static constexpr const char* confirmHint =
        "Irreversible. Re-pairing does not bring the grants back.";

    std::string title;
    std::string text;
    std::string confirmTitle;

    static RemoteUnpairConfirmationContent of(const RemotePairedDevice& device);
};

}  // namespace quorvane
