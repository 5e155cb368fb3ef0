/*
 * Produces the wording for importing protected items from rows of a file or from images, and
 * decides when the import may start. The functions keep no state: counts, limits and error texts
 * come from the caller, and the output of place is meant for the sentences that name where items
 * go. Several fixed passages pass through detail::wording, while names and numbers are joined on
 * outside it.
 */
#include "QuorvanePresentation/content/vault/ImportSheetContent.hpp"

#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"

namespace quorvane::ImportSheetContent {

namespace import_sheet_content_detail {

using platform::text::counted;

// Callers hand over only fixed passages, never a place name or a count, so the text being looked
// up is the same on every call.
std::string wording(std::string_view original) {
    return std::string(PlatformWording::text("Import sheet", original));
}

}  // namespace import_sheet_content_detail

namespace detail = import_sheet_content_detail;

std::string commitTitle(Branch branch, std::size_t imageCount,
                        std::optional<std::size_t> planRows) {
    if (branch == Branch::images) {
        return imageCount == 0
                   ? "Import"
                   : "Import " + detail::counted(static_cast<std::int64_t>(imageCount), "image");
    }
    // A missing plan gives the bare word, but a plan with zero rows still shows its count, unlike
    // zero images above.
    return planRows ? "Import " + detail::counted(static_cast<std::int64_t>(*planRows), "item")
                    : "Import";
}

bool canCommit(Branch branch, std::size_t imageCount, bool hasPlan) {
    // Each branch looks only at its own input: images already chosen do not enable the other
    // branch, and a plan does not enable images.
    return branch == Branch::images ? imageCount > 0 : hasPlan;
}

std::string place(const std::vector<std::string>& breadcrumb) {
    std::string joined;
    for (const auto& name : breadcrumb) {
        // Tests the text built so far and not the position, so no separator leads the result:
        // "Work" and "Keys" give "Work / Keys", and an empty breadcrumb gives an empty string.
        if (!joined.empty()) {
            joined += " / ";
        }
        joined += name;
    }
    return joined;
}

std::string csvIntro(std::string_view place) {
    return "Each row becomes one protected item in " + std::string(place) +
           detail::wording(
               ": its value goes straight into a Keychain record that requires user presence, "
               "under a fresh opaque account. The preview below never shows a value, and "
               "Quorvane keeps no copy of the file.");
}

std::string csvLimits(std::size_t maximumBytes, std::size_t maximumRows,
                      std::size_t maximumColumns, std::size_t maximumFieldBytes) {
    // Integer division shows whole KiB, so a limit reads exactly when it is a multiple of 1024:
    // 262144 bytes becomes 256 KiB.
    return "At most " + std::to_string(maximumBytes / 1024) + " KiB, " +
           std::to_string(maximumRows) + " rows, " + std::to_string(maximumColumns) +
           " columns and " + std::to_string(maximumFieldBytes / 1024) +
           " KiB per field. A file outside those bounds is refused whole; nothing is "
           "part-imported.";
}

std::string previewLabel(std::size_t rows) {
    return "Import preview, " + std::to_string(rows) + " rows, no value shown";
}

// Takes no parameter for the stored value, which keeps the spoken row in line with the promise in
// previewLabel.
std::string previewRowLabel(std::int64_t line, std::string_view label, std::string_view kind,
                            std::string_view detail) {
    return "Line " + std::to_string(line) + ", " + std::string(label) + ", " +
           std::string(kind) + ". " + std::string(detail);
}

std::string importedMessage(std::int64_t saved, std::string_view place) {
    return "Imported " + detail::counted(saved, "protected item") + " into " +
           std::string(place) +
           detail::wording(
               ". Each value is a separate user-presence Keychain record; no plaintext was "
               "kept.");
}

std::string imageIntro(std::string_view place) {
    return "Each image becomes one protected item in " + std::string(place) +
           detail::wording(
               ". The file is sealed with AES-256-GCM under a key this vault keeps in a "
               "Keychain record that requires user presence, and is shown again only after "
               "you authenticate, in a window screen capture cannot read.");
}

std::string imageLimits(std::int64_t maximumBytes) {
    // Whole MiB, rounded down: 26214400 bytes reads as 25 MiB.
    return "PNG, JPEG and HEIC, up to " + std::to_string(maximumBytes / (1024 * 1024)) +
           " MiB each, decided by the file's leading bytes rather than its name. A file "
           "Quorvane does not recognise is refused before anything is written.";
}

std::int64_t kilobytes(std::int64_t bytes) {
    // Rounds down but never below 1, so a tiny file does not read as zero: 500 and 2047 bytes both
    // give 1, and 2048 gives 2. The template argument is spelled out because the literal 1 is an
    // int and may not match the type of bytes. sizeText and imageRowLabel both use this, so the
    // seen and spoken sizes agree.
    return std::max<std::int64_t>(1, bytes / 1024);
}

std::string sizeText(std::int64_t bytes) {
    return std::to_string(kilobytes(bytes)) + " KB";
}

std::string imageRowLabel(std::string_view fileName, std::string_view mediaType,
                          std::int64_t bytes) {
    return std::string(fileName) + ", " + std::string(mediaType) + ", " +
           std::to_string(kilobytes(bytes)) + " kilobytes, not yet sealed";
}

std::string imageListLabel(std::size_t count) {
    return detail::counted(static_cast<std::int64_t>(count), "image") +
           " chosen, none sealed yet";
}

std::string notAnImage(std::string_view fileName) {
    return std::string(fileName) + " is not an image";
}

std::string unreadableImage(std::string_view fileName, std::string_view publicError) {
    return std::string(fileName) + ": " + std::string(publicError);
}

std::optional<std::string> problemsSummary(const std::vector<std::string>& problems) {
    // No problems means no message at all, so the caller can test the optional and need not check
    // for empty text.
    if (problems.empty()) {
        return std::nullopt;
    }
    std::string joined;
    for (const auto& problem : problems) {
        if (!joined.empty()) {
            joined += "; ";
        }
        joined += problem;
    }
    // The ending carries both the plural and the verb: "1 file was not added", "3 files were not
    // added".
    return std::to_string(problems.size()) + " file" + (problems.size() == 1 ? " was" : "s were") +
           " not added: " + joined + " Nothing was written.";
}

std::string sealFailure(std::string_view fileName, std::string_view publicError,
                        std::int64_t savedBefore) {
    // Images are reported one by one, so a failure partway leaves the earlier ones saved, and the
    // count tells the user how many. The error text is followed by just a space, so it has to
    // bring its own full stop.
    return std::string(fileName) + " could not be sealed: " + std::string(publicError) + " " +
           detail::counted(savedBefore, "image") + " before it were saved and were left in place.";
}

std::string sealedMessage(std::int64_t count, std::string_view place) {
    return "Sealed " + detail::counted(count, "image") + " into " + std::string(place) +
           ". Each one is encrypted with this vault's content key; no copy was kept in plain "
           "form.";
}

}  // namespace quorvane::ImportSheetContent
