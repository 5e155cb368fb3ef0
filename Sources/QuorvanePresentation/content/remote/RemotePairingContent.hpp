#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/remote/RemoteSignedRecords.hpp"
#include "QuorvanePresentation/content/settings/SettingsRowContent.hpp"

namespace quorvane {

enum class RemotePairingStep { showQR, compareWords, confirmed, declined };

// The pairing code's validity window: 120 seconds from its createdAt, read in whole seconds.
struct RemotePairingWindow {
    RemotePairingWindow() = delete;
    static std::int64_t secondsRemaining(const RemotePairingPayload& payload, Date at);
    static bool isFresh(const RemotePairingPayload& payload, Date at);
};

// The presence row's line: how many presence readings were left unresolved.
struct RemotePresenceDiagnostic {
    std::uint64_t unresolvedReadings = 0;
    std::string value() const;
};

// The pairing ceremony sheet.
struct RemotePairingContent {
    static constexpr const char* title = "Pair a phone";
    static constexpr int width = 620;
    static constexpr int height = 660;
    static constexpr int qrSide = 220;
    static constexpr double qrScale = 8;
    static constexpr const char* noWordlistMessage =
        "This build could not read the shared word list, so the six words cannot be shown. Do "
        "not confirm.";
    static constexpr const char* scanPrompt = "Open Quorvane on your phone and scan this code.";
    static constexpr const char* comparePrompt =
        "Compare these six words with the six on your phone.";
    static constexpr const char* compareNote =
        "If even one word differs, the phone that scanned the code is not the one you are "
        "looking at. Do not confirm \u2014 close this and start again.";
    static constexpr const char* mismatchTitle = "They do not match";
    static constexpr const char* matchTitle = "They match \u2014 pair this phone";
    static constexpr const char* mismatchMessage =
        "Nothing was paired. If the words did not match, the phone that scanned the code was not "
        "the one you meant \u2014 start again and watch the screen while you scan.";
    static constexpr const char* closeTitle = "Close";

    static std::string matchMessage();
    // "A QR code this computer is displaying for pairing. … valid for 120 seconds."
    static std::string qrAccessibilityLabel();
    struct EmptyState {
        std::string title;
        std::string message;
    };
    static EmptyState undrawableCode(const std::string& qrText);
    static std::vector<SettingsFact> facts();
    // "Six words to compare: a, b, …"
    static std::string wordsAccessibilityLabel(const std::vector<std::string>& words);
    // The empty state of the last step; none before it.
    static std::optional<EmptyState> outcome(RemotePairingStep step);
    // The message note is a warning only once the words were said not to match.
    static SettingsNoteTone messageTone(RemotePairingStep step);
};

}  // namespace quorvane
