#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/remote/RemoteMirroringSetting.hpp"

namespace quorvane {

// The "Approve on my phone" card and its consent statement.
struct RemoteMirroringContent {
    static constexpr const char* help =
        "When this is on, a request that needs your approval can be sent to your phone instead "
        "of waiting at this computer. What is sent is a summary \u2014 never a value, and never "
        "anything from your vault.";
    static constexpr const char* noConsentWarning =
        "Nothing has been acknowledged on this computer yet, so this is off whatever is selected "
        "above. Choosing a position raises the statement first.";
    static constexpr const char* serversNote =
        "Quorvane's servers are not told what position this switch is in; they only ever see a "
        "request arrive, or not.";
    // Why accepting is held back while no phone is paired: the broker refuses an
    // acknowledgement that names no paired phone.
    static constexpr const char* noPhoneReason =
        "No phone is paired with this computer, and the acknowledgement names the phone it is "
        "for, so there is nothing to acknowledge.";

    struct PositionRow {
        RemoteMirrorEligibility::Position position;
        std::string title;
        std::string detail;
        bool selected = false;
        // "settings.mirroring.<raw value>"
        std::string focusID;
        // "<title>, <detail>"
        std::string accessibilityLabel;
    };

    std::vector<PositionRow> rows;
    std::string stateSentence;
    bool showsNoConsentWarning = false;

    static std::string stateSentenceFor(const RemoteMirroringSetting& setting);
    static RemoteMirroringContent of(const RemoteMirroringSetting& setting);
};

struct RemoteMirroringConsentContent {
    static constexpr int width = 640;
    static constexpr int height = 620;

    std::string title;
    std::vector<std::string> paragraphs;
    std::string declineTitle;
    std::string acceptTitle;
    bool acceptEnabled = true;
    // Shown beside a held-back accept.
    std::optional<std::string> acceptUnavailableReason;

    // `phoneDeviceID` is the phone the acknowledgement would name; none: no phone is paired.
    static RemoteMirroringConsentContent of(const std::optional<std::string>& phoneDeviceID);
};

}  // namespace quorvane
