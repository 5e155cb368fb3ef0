#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/vault/VaultItemTypes.hpp"

// The words and sizes of the windows that show one revealed value or one opened sealed
// attachment, and of the alert shown when a reveal is refused. Pure functions: the window
// layer takes every text from here, so each can be checked without a display.
namespace quorvane {

struct RevealWindowContent {
    static constexpr std::string_view valueTitle = "Revealed value";
    static constexpr std::string_view attachmentTitle = "Sealed attachment";
    static constexpr std::string_view hiddenText = "Hidden.";
    static constexpr std::string_view failureMessage = "Quorvane could not reveal that value.";
    static constexpr std::string_view failureButton = "OK";
    // What assistive technology is told of the value view instead of the value.
    static constexpr std::string_view valueAccessibilityLabel =
        "Revealed secret, shown on screen only. Use Copy to move it; it is not read aloud or "
        "exposed to assistive technology.";

    // The design's notes, for a window system that keeps such a window out of captures.
    static constexpr std::string_view valueNoteExcluded =
        "This value is shown once and is erased from memory when the timer runs out. "
        "Screenshots and screen recordings of this window are black.";
    static constexpr std::string_view imageNoteExcluded =
        "This attachment is shown once and is erased from memory when the timer runs out. "
        "Screenshots and screen recordings of this window are black.";
    static constexpr std::string_view undrawableNoteOriginal =
        "This file is sealed and was opened, but macOS cannot draw it. Quorvane does not show "
        "a key or certificate file as text. It was erased from memory when this window closed.";
    // Where the wording table keeps this window's rows.
    static constexpr std::string_view wordingPlace = "Reveal window";

    // Value windows: the content rectangle the window starts from and the value's width.
    static constexpr int valueWindowWidth = 420;
    static constexpr int valueWindowHeight = 220;
    static constexpr int valueTextWidth = 440;
    // Attachment windows: 560 wide, taller when there is an image to draw.
    static constexpr int attachmentWindowWidth = 560;
    static constexpr int attachmentImageHeight = 520;
    static constexpr int attachmentPlainHeight = 240;
    // How often the window looks at its handle and its clock.
    static constexpr int countdownMilliseconds = 250;

    // The first line of a value window: the item's label, and " — " and the field's key
    // when the key is not empty.
    static std::string valueLabel(std::string_view itemLabel, std::string_view fieldKey);
    // The first line of an attachment window: the label, " — " and the file name, always.
    static std::string attachmentLabel(std::string_view itemLabel, std::string_view fileName);

    // "Hides in 20s" while time is left (the seconds raised to the next whole number),
    // "Hidden." once none is.
    static std::string countdown(Date now, Date expiresAt);

    // The size a sealed file's line gives: whole kibibytes, 1 for anything below 1024
    // bytes, an empty file included.
    static std::int64_t kilobytes(std::int64_t byteCount);
    // "Image", "Certificate", "Document" or "Key file".
    static std::string roleName(VaultAttachmentRole role);
    // "Image · image/png · 12 KB".
    static std::string attachmentDetail(VaultAttachmentRole role, std::string_view mediaType,
                                        std::int64_t byteCount);

    // The note under the value. `captureExclusion` says whether the window system keeps
    // this window out of screenshots; where it does not, the note says so instead.
    static std::string valueNote(bool captureExclusion);
    // The note of an attachment window, with or without a drawn image.
    static std::string attachmentNote(bool hasImage, bool captureExclusion);
    static int attachmentWindowHeight(bool hasImage) {
        return hasImage ? attachmentImageHeight : attachmentPlainHeight;
    }

    // The Qt image format name that decodes the declared media type, or empty when the
    // type is not an image format this build draws (HEIC, PDF, PEM, DER and anything
    // unknown): bytes are never handed to a decoder their declared type does not name.
    static std::string imageFormat(std::string_view mediaType);
};

}  // namespace quorvane
