/*
 * Supplies the texts of the pairing sheet and the arithmetic of the code's validity window.
 * RemotePairingWindow compares a payload's createdAt with a given time, and the sheet's texts
 * quote the same validitySeconds constant, so countdown and wording stay in step. The pairing step
 * decides the closing message and its tone. All of it is computed from the arguments, and nothing
 * here advances the ceremony.
 */
#include "QuorvanePresentation/content/remote/RemotePairingContent.hpp"

#include <chrono>

#include "QuorvanePresentation/copy/PlatformWording.hpp"

namespace quorvane {

namespace {

// Rounds down, so 10.9 seconds counts as 10. Both window methods go through this, which keeps them
// on the same whole second as they compare with createdAt.
std::int64_t wholeSeconds(Date at) {
    return std::chrono::floor<std::chrono::seconds>(at.time_since_epoch()).count();
}

}  // namespace

std::int64_t RemotePairingWindow::secondsRemaining(const RemotePairingPayload& payload, Date at) {
    // With a window of 120 and createdAt 1000, time 1030 leaves 120 - 30 = 90. Time 1150 would
    // give -30 and is reported as 0.
    const std::int64_t left =
        RemotePairingPayload::validitySeconds - (wholeSeconds(at) - payload.createdAt);
    return left < 0 ? 0 : left;
}

bool RemotePairingWindow::isFresh(const RemotePairingPayload& payload, Date at) {
    const std::int64_t now = wholeSeconds(at);
    // Both ends of the window count. With createdAt 1000 and a window of 120, times 1000 to 1120
    // are fresh, so at 1120 the code still passes although secondsRemaining is already 0. A time
    // before createdAt is not fresh.
    return now >= payload.createdAt && now - payload.createdAt <= RemotePairingPayload::validitySeconds;
}

std::string RemotePresenceDiagnostic::value() const {
    if (unresolvedReadings == 0) {
        return "Every reading so far has been conclusive";
    }
    return std::to_string(unresolvedReadings) + " reading" + (unresolvedReadings == 1 ? "" : "s") +
           " could not be resolved";
}

std::string RemotePairingContent::matchMessage() {
    // Passes through PlatformWording under the same "Pairing ceremony" name as the confirmed text
    // in outcome(), since both sentences name the Mac and Touch ID.
    return std::string(PlatformWording::text(
        "Pairing ceremony",
        "In a real pairing this is where this Mac takes Touch ID and writes its pin record. This "
        "build shows the ceremony and writes nothing."));
}

std::string RemotePairingContent::qrAccessibilityLabel() {
    return "A QR code this computer is displaying for pairing. It carries this computer's pairing "
           "identifier, its two key thumbprints and a one-time number, and is valid for " +
           std::to_string(RemotePairingPayload::validitySeconds) + " seconds.";
}

// Reports only the length of the payload text, never the text itself.
RemotePairingContent::EmptyState RemotePairingContent::undrawableCode(const std::string& qrText) {
    return {"The code could not be drawn",
            "The pairing payload is " + std::to_string(qrText.size()) +
                " characters and this computer could not render it. Nothing was paired."};
}

std::vector<SettingsFact> RemotePairingContent::facts() {
    return {
        SettingsFact("valid", "Valid for",
                     std::to_string(RemotePairingPayload::validitySeconds) +
                         " seconds from when it was shown",
                     "This code has expired.", false,
                     // The sheet never redraws the code, so the owner is told how to get a
                     // new one rather than promised one.
                     std::string("A pairing code is single use. An expired one is refused rather "
                                 "than extended; close this and start again for a new one.")),
        SettingsFact("carries", "What the code carries",
                     std::string("This computer's pairing id, its device id, your account, two key "
                                 "thumbprints and a one-time number"),
                     "Nothing.", false,
                     std::string("It carries no credential, nothing from your vault, and no "
                                 "signature: substitution is caught by the six words on the next "
                                 "screen, not by this code.")),
    };
}

std::string RemotePairingContent::wordsAccessibilityLabel(const std::vector<std::string>& words) {
    std::string label = "Six words to compare: ";
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The separator goes before every word but the first, so the label has no trailing comma.
        // The number of words is not checked here: an empty list leaves just the prefix.
        label += (i ? ", " : "") + words[i];
    }
    return label;
}

std::optional<RemotePairingContent::EmptyState> RemotePairingContent::outcome(
    RemotePairingStep step) {
    switch (step) {
    case RemotePairingStep::confirmed:
        return EmptyState{"The words matched",
                          std::string(PlatformWording::text(
                              "Pairing ceremony",
                              "In a real pairing this Mac now takes Touch ID and writes its pin "
                              "record, and the phone writes its own."))};
    case RemotePairingStep::declined:
        return EmptyState{"Nothing was paired",
                          "Start again when you are looking at both screens at once."};
    // The sheet is still in progress at these two steps, so they fall through to the empty result.
    case RemotePairingStep::showQR:
    case RemotePairingStep::compareWords:
        break;
    }
    return std::nullopt;
}

SettingsNoteTone RemotePairingContent::messageTone(RemotePairingStep step) {
    return step == RemotePairingStep::declined ? SettingsNoteTone::warning
                                               : SettingsNoteTone::neutral;
}

}  // namespace quorvane
