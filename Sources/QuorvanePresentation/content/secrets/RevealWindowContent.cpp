/*
 * Composes the labels, countdown, notes and size line of the reveal windows from plain arguments.
 * The caller supplies the time and says whether captures are excluded, so equal arguments give the
 * same countdown, and the notes follow that flag.
 */
#include "QuorvanePresentation/content/secrets/RevealWindowContent.hpp"

#include <chrono>
#include <string>

#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"

namespace quorvane {

std::string RevealWindowContent::valueLabel(std::string_view itemLabel, std::string_view fieldKey) {
    std::string label = shownName(itemLabel);
    if (!fieldKey.empty()) {
        label += " \u2014 ";
        label += shownName(fieldKey);
    }
    return label;
}

std::string RevealWindowContent::attachmentLabel(std::string_view itemLabel,
                                                 std::string_view fileName) {
    return shownName(itemLabel) + " \u2014 " + shownName(fileName);
}

std::string RevealWindowContent::countdown(Date now, Date expiresAt) {
    // The moment of expiry itself already counts as hidden. Past this test the time left is
    // positive, which the rounding below relies on.
    if (expiresAt <= now) {
        return std::string(hiddenText);
    }
    // The ceiling of the seconds left, in whole nanoseconds so no rounding of a double
    // turns 20 seconds exactly into 21.
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(expiresAt - now);
    const std::int64_t nanos = left.count();
    // Adding one less than a second before the whole-number division rounds up: 19.2 seconds gives
    // 20, and exactly 20 stays 20.
    const std::int64_t seconds = (nanos + 999'999'999) / 1'000'000'000;
    return "Hides in " + std::to_string(seconds) + "s";
}

std::int64_t RevealWindowContent::kilobytes(std::int64_t byteCount) {
    // Rounds down from 1024 on: 2047 bytes give 1 and 2048 give 2.
    return byteCount > 1023 ? byteCount / 1024 : 1;
}

std::string RevealWindowContent::roleName(VaultAttachmentRole role) {
    switch (role) {
        case VaultAttachmentRole::image:
            return "Image";
        case VaultAttachmentRole::certificate:
            return "Certificate";
        case VaultAttachmentRole::document:
            return "Document";
        case VaultAttachmentRole::keyMaterial:
            // Key material leaves the switch for the shared return, which also answers for a value
            // outside the enumeration.
            break;
    }
    return "Key file";
}

std::string RevealWindowContent::attachmentDetail(VaultAttachmentRole role,
                                                  std::string_view mediaType,
                                                  std::int64_t byteCount) {
    return roleName(role) + " \u00B7 " + std::string(mediaType) + " \u00B7 " +
           std::to_string(kilobytes(byteCount)) + " KB";
}

std::string RevealWindowContent::valueNote(bool captureExclusion) {
    if (captureExclusion) {
        return std::string(valueNoteExcluded);
    }
    // Here the excluded text serves as the key by which the wording table is asked for this
    // window's note.
    return std::string(PlatformWording::text(wordingPlace, valueNoteExcluded));
}

std::string RevealWindowContent::attachmentNote(bool hasImage, bool captureExclusion) {
    // Tested first, because without an image the note is the same whether or not captures are
    // excluded.
    if (!hasImage) {
        return std::string(PlatformWording::text(wordingPlace, undrawableNoteOriginal));
    }
    if (captureExclusion) {
        return std::string(imageNoteExcluded);
    }
    return std::string(PlatformWording::text(wordingPlace, imageNoteExcluded));
}

std::string RevealWindowContent::imageFormat(std::string_view mediaType) {
    // The comparison is exact, so a type in other letter case or with a parameter after it gives
    // the empty name.
    if (mediaType == "image/png") {
        return "PNG";
    }
    if (mediaType == "image/jpeg") {
        return "JPEG";
    }
    return {};
}

}  // namespace quorvane
