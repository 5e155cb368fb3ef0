#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/remote/RemoteMirrorEligibility.hpp"

namespace quorvane {

// The owner's acknowledgement of what mirroring sends, and the words every screen shows
// about it.
struct RemoteMirroringConsent {
    static constexpr std::string_view currentRevision = "quorvane.mirroring.consent.v1";

    static constexpr std::string_view switchTitle = "Approve on my phone";
    static constexpr std::string_view consentTitle = "What your phone will receive";
    static constexpr std::string_view consentAcceptLabel = "Turn on approvals on my phone";
    static constexpr std::string_view consentDeclineLabel = "Not now";
    static constexpr std::string_view authenticationReason =
        "Confirm you have read what Quorvane sends to its servers and to Apple when a request "
        "waits for your phone.";
    static const std::array<std::string, 5>& consentBody();

    struct Label {
        std::string title;
        std::string detail;
        friend bool operator==(const Label&, const Label&) = default;
    };
    static Label label(RemoteMirrorEligibility::Position position);

    std::string revision;
    Date acknowledgedAt;
    std::string phoneDeviceID;

    bool isCurrent() const { return revision == currentRevision; }

    nlohmann::json toJSON() const;
    // Throws DecodingError when a key is missing or mistyped.
    static RemoteMirroringConsent fromJSON(const nlohmann::json& value);

    friend bool operator==(const RemoteMirroringConsent&, const RemoteMirroringConsent&) = default;
};

// The chosen position takes effect only while a consent of the current revision is on
// record; until then mirroring is off.
struct RemoteMirroringSetting {
    RemoteMirrorEligibility::Position chosenPosition = RemoteMirrorEligibility::Position::whenAway;
    std::optional<RemoteMirroringConsent> consent;

    RemoteMirrorEligibility::Position effectivePosition() const;
    bool needsConsentScreen() const;
    // A current consent; an "off" choice is lifted to "when away".
    RemoteMirroringSetting acknowledged(Date at, std::string phoneDeviceID) const;
    RemoteMirroringSetting movedTo(RemoteMirrorEligibility::Position position) const;
    // Whether choosing `position` would send requests to the phone in more situations than
    // the chosen position does: off, then when away, then always.
    bool widenedBy(RemoteMirrorEligibility::Position position) const;

    // No "consent" key while there is none.
    nlohmann::json toJSON() const;
    // Strict: throws DecodingError.
    static RemoteMirroringSetting fromJSON(const nlohmann::json& value);
    // The document's reading: anything that does not decode is the default setting.
    static RemoteMirroringSetting leniently(const nlohmann::json* value);

    friend bool operator==(const RemoteMirroringSetting&, const RemoteMirroringSetting&) = default;
};

}  // namespace quorvane
