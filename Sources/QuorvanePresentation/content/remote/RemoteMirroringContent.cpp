/*
 * Turns the mirroring setting into a card of selectable positions with a state sentence, and the
 * shared consent wording into a statement with two buttons. The selected row follows the setting's
 * effective position, and so does the sentence once consent is no longer needed. The consent
 * statement is built separately and varies only with whether a phone is named.
 */
#include "QuorvanePresentation/content/remote/RemoteMirroringContent.hpp"

namespace quorvane {

std::string RemoteMirroringContent::stateSentenceFor(const RemoteMirroringSetting& setting) {
    using Position = RemoteMirrorEligibility::Position;
    // Asked before the position, because without consent nothing is sent whatever is selected; a
    // position's sentence would otherwise hide that.
    if (setting.needsConsentScreen()) {
        return "Off. Nothing is sent to any phone until you have read what would be sent and "
               "turned this on.";
    }
    switch (setting.effectivePosition()) {
    case Position::off:
        return "Nothing is ever sent. Approvals happen on this computer only.";
    case Position::whenAway:
        return "Requests are sent to your phone only when this computer is locked, asleep or idle.";
    case Position::always:
        break;
    }
    return "Every request that can be approved remotely is sent to your phone, even while you "
           "are using this computer.";
}

RemoteMirroringContent RemoteMirroringContent::of(const RemoteMirroringSetting& setting) {
    RemoteMirroringContent content;
    const auto effective = setting.effectivePosition();
    for (auto position : RemoteMirrorEligibility::allPositions) {
        const auto label = RemoteMirroringConsent::label(position);
        // The values follow PositionRow's field order. Swapping two of its string fields would
        // still compile and mix up the texts.
        PositionRow row{position,
                        label.title,
                        label.detail,
                        position == effective,
                        "settings.mirroring." + RemoteMirrorEligibility::rawValue(position),
                        label.title + ", " + label.detail};
        content.rows.push_back(std::move(row));
    }
    content.stateSentence = stateSentenceFor(setting);
    content.showsNoConsentWarning = setting.needsConsentScreen();
    return content;
}

RemoteMirroringConsentContent RemoteMirroringConsentContent::of(
    const std::optional<std::string>& phoneDeviceID) {
    RemoteMirroringConsentContent content;
    content.title = std::string(RemoteMirroringConsent::consentTitle);
    const auto& body = RemoteMirroringConsent::consentBody();
    content.paragraphs.assign(body.begin(), body.end());
    content.declineTitle = std::string(RemoteMirroringConsent::consentDeclineLabel);
    content.acceptTitle = std::string(RemoteMirroringConsent::consentAcceptLabel);
    // Only the presence of an id counts, and the text never shows it. Flag and reason are set
    // together, so a held-back accept has its explanation.
    if (!phoneDeviceID) {
        content.acceptEnabled = false;
        content.acceptUnavailableReason = RemoteMirroringContent::noPhoneReason;
    }
    return content;
}

}  // namespace quorvane
