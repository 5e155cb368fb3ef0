#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvaneWindow/desktop/OtherWindows.hpp"

class QLabel;
class QPushButton;

namespace quorvane {

class PassphraseField;
class PromptDialog;

// The owner's first passphrase: the keychain seals every protected item to a key that
// only the owner's passphrase unwraps, so before the first protected save the window asks
// for a new one, typed twice, in fields that keep it only in secure memory.
//
// The dialog checks what the keyring would refuse (too short, too long, the two fields
// different) before it hands anything on; the save runs where the caller puts it, and a
// save that fails leaves the dialog open with the reason.
class OwnerPassphraseDialog {
  public:
    static constexpr std::string_view heading = "Choose a Quorvane passphrase";
    static constexpr std::string_view informativeText =
        "Quorvane seals the credentials you keep with a passphrase only you know, and asks "
        "for it before it shows or hands one out. Type it twice. Nobody can recover it for "
        "you, so keep it somewhere safe.";
    static constexpr std::string_view firstFieldLabel = "New passphrase:";
    static constexpr std::string_view secondFieldLabel = "Type it again:";
    static constexpr std::string_view laterButton = "Not Now";
    static constexpr std::string_view setButton = "Set Passphrase";
    static constexpr std::string_view mismatchMessage =
        "The two passphrases differ. Type the same passphrase in both fields.";
    static constexpr std::string_view saveFailedMessage =
        "The passphrase could not be saved in the Quorvane keychain. Nothing was changed.";

    // Called once per accepted entry with the passphrase; `answered` takes the reason a
    // save failed (absent: saved), on the GUI thread.
    using Save = std::function<void(platform::SecureBytes passphrase,
                                    std::function<void(std::optional<std::string> failure)> answered)>;

    // The dialog, not shown yet; it deletes itself once it ends, saved or not.
    static PromptDialog* make(Save save);
    // Shows `make`'s dialog modal over the application, with the keyboard in the first
    // field.
    static PromptDialog* open(Save save);
    // Shows `make`'s dialog modal over the application below `prompt`, another program's
    // dialog that is up, leaving the keyboard where it is: the first field has it once the
    // owner moves to the dialog.
    static PromptDialog* openBelow(Save save, const desktop::OtherWindows::Prompt& prompt);

    // The sentence that refuses the two entries, or none when they may be saved.
    static std::optional<std::string> refusal(platform::ByteView first, bool firstTooLong,
                                              platform::ByteView second, bool secondTooLong);
};

}  // namespace quorvane
