#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The words of the vault's import sheet: its commit button, its two branches' fixed texts,
// the value-free preview and image list as a screen reader hears them, and the sentences
// the sheet leaves on the page once an import ends. Pure functions of counts and names;
// nothing here ever sees a value or an image's bytes.
namespace quorvane::ImportSheetContent {

enum class Branch { csv, images };

inline constexpr std::string_view title = "Migrate your data";
inline constexpr std::string_view csvSegment = "CSV rows";
inline constexpr std::string_view imagesSegment = "Images";
inline constexpr std::string_view branchLabel = "What to import";
inline constexpr std::string_view formatLabel = "CSV format";
inline constexpr std::string_view chooseFile = "Choose file\u2026";
inline constexpr std::string_view chooseFileHint =
    "Reads and previews the file. Nothing is saved until you confirm";
inline constexpr std::string_view chooseFileMessage =
    "Choose the CSV to preview. Nothing is saved until you confirm.";
inline constexpr std::string_view unreadableFile =
    "That file could not be read. Nothing was imported.";
inline constexpr std::string_view footer =
    "No value and no image is displayed, logged or written to a file by this import.";
inline constexpr std::string_view chooseImages = "Choose images\u2026";
inline constexpr std::string_view chooseImagesHint =
    "Reads and checks each file. Nothing is saved until you confirm";
inline constexpr std::string_view chooseImagesMessage =
    "Choose the images to seal. Nothing is saved until you confirm.";
inline constexpr std::string_view clearImages = "Clear";
inline constexpr std::string_view clearImagesLabel = "Remove every chosen image";

// An image list holds at most this many entries; a pick stops adding at it.
inline constexpr std::size_t maximumImages = 1000;

// "Import", or "Import 3 items" / "Import 1 image" for what is waiting.
std::string commitTitle(Branch branch, std::size_t imageCount,
                        std::optional<std::size_t> planRows);
// The images branch commits with one image or more, the CSV branch with any plan.
bool canCommit(Branch branch, std::size_t imageCount, bool hasPlan);

// A destination's breadcrumb as one text: the names joined by " / ".
std::string place(const std::vector<std::string>& breadcrumb);

// --- CSV rows ------------------------------------------------------------------------

std::string csvIntro(std::string_view place);
// The parser's bounds, as the owner reads them.
std::string csvLimits(std::size_t maximumBytes, std::size_t maximumRows,
                      std::size_t maximumColumns, std::size_t maximumFieldBytes);
std::string previewLabel(std::size_t rows);
std::string previewRowLabel(std::int64_t line, std::string_view label, std::string_view kind,
                            std::string_view detail);
// The page's notice after every row was saved.
std::string importedMessage(std::int64_t saved, std::string_view place);

// --- Images --------------------------------------------------------------------------

std::string imageIntro(std::string_view place);
std::string imageLimits(std::int64_t maximumBytes);
// Whole kilobytes, rounded down, never below 1.
std::int64_t kilobytes(std::int64_t bytes);
std::string sizeText(std::int64_t bytes);
std::string imageRowLabel(std::string_view fileName, std::string_view mediaType,
                          std::int64_t bytes);
std::string imageListLabel(std::size_t count);
// One refused file of a pick.
std::string notAnImage(std::string_view fileName);
std::string unreadableImage(std::string_view fileName, std::string_view publicError);
// The failure line of a pick with refused files, or none when every file was added.
std::optional<std::string> problemsSummary(const std::vector<std::string>& problems);
// The page's error when one image could not be sealed after `savedBefore` were.
std::string sealFailure(std::string_view fileName, std::string_view publicError,
                        std::int64_t savedBefore);
// The page's notice once `count` images were sealed.
std::string sealedMessage(std::int64_t count, std::string_view place);

}  // namespace quorvane::ImportSheetContent
