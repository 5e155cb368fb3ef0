/*
 * Checks the texts and button states of the import sheet, which has a CSV branch and an image
 * branch. The functions take plain counts, names and byte sizes, so no file is opened or imported
 * here. Messages from notAnImage and unreadableImage feed problemsSummary, and the string from
 * place has the form that the outcome messages expect.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QuorvanePresentation/content/vault/ImportSheetContent.hpp"

namespace quorvane {
namespace import_sheet_content_tests {

namespace content = ImportSheetContent;
using content::Branch;

// Each branch looks only at its own input: csv with 4 images and 1 row offers 1 item, and images
// with 3 rows but no image stays disabled.
TEST(ImportSheetContent, TheCommitButtonCountsWhatWaitsWithoutGrouping) {
    struct Case {
        Branch branch;
        std::size_t images;
        // nullopt means there is no plan yet, which is different from a plan with 0 rows.
        std::optional<std::size_t> rows;
        std::string title;
        bool enabled;
    };
    const std::vector<Case> cases{
        {Branch::csv, 0, std::nullopt, "Import", false},
        {Branch::csv, 4, 1, "Import 1 item", true},
        {Branch::csv, 0, 3, "Import 3 items", true},
        {Branch::csv, 0, 1000, "Import 1000 items", true},
        // A plan is committable whatever its row count.
        {Branch::csv, 0, 0, "Import 0 items", true},
        {Branch::images, 0, 3, "Import", false},
        {Branch::images, 1, std::nullopt, "Import 1 image", true},
        {Branch::images, 3, std::nullopt, "Import 3 images", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(content::commitTitle(c.branch, c.images, c.rows), c.title);
        // canCommit is told only whether a plan exists, so has_value() is passed instead of the
        // count; testing for a non-zero count would disable the 0-row case.
        EXPECT_EQ(content::canCommit(c.branch, c.images, c.rows.has_value()), c.enabled);
    }
}

// Bytes are divided by 1024 and rounded down, then raised to at least 1: 500 gives 0 and shows 1,
// 2047 gives 1, and 3000 gives 2.
TEST(ImportSheetContent, ImageSizesAreWholeKilobytesOfAtLeastOne) {
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {1, "1 KB"}, {500, "1 KB"}, {2047, "1 KB"}, {2048, "2 KB"}, {3000, "2 KB"},
        {10'485'760, "10240 KB"}};
    for (const auto& [bytes, shown] : cases) {
        EXPECT_EQ(content::sizeText(bytes), shown) << bytes;
    }
    // 12,288 / 1024 is 12. The unit is spelled out here, unlike the "KB" of sizeText.
    EXPECT_EQ(content::imageRowLabel("a.png", "image/png", 12'288),
              "a.png, image/png, 12 kilobytes, not yet sealed");
    EXPECT_EQ(content::imageListLabel(1), "1 image chosen, none sealed yet");
    EXPECT_EQ(content::imageListLabel(3), "3 images chosen, none sealed yet");
}

TEST(ImportSheetContent, APicksProblemsAreSummedUpOnceWithNoStopBeforeTheLastSentence) {
    // An empty list yields nullopt, so a pick without problems has no summary to show.
    EXPECT_EQ(content::problemsSummary({}), std::nullopt);
    EXPECT_EQ(content::problemsSummary({content::notAnImage("x.pdf")}),
              "1 file was not added: x.pdf is not an image Nothing was written.");
    // Problems are joined with "; " and otherwise left as they are, so a reason that ends in a
    // full stop keeps it before the separator.
    EXPECT_EQ(content::problemsSummary({content::unreadableImage("a.png", "That file could not "
                                                                          "be read."),
                                        content::unreadableImage("b.png", "That file is empty, "
                                                                          "so there is nothing "
                                                                          "to attach.")}),
              "2 files were not added: a.png: That file could not be read.; b.png: That file "
              "is empty, so there is nothing to attach. Nothing was written.");
}

TEST(ImportSheetContent, TheOutcomesNameThePlaceAndTheCounts) {
    // Names run from the vault inwards and are joined with " / "; a single name gets no separator.
    EXPECT_EQ(content::place({"Personal", "Receipts"}), "Personal / Receipts");
    EXPECT_EQ(content::place({"Personal"}), "Personal");
    EXPECT_EQ(content::sealedMessage(3, "Personal / Receipts"),
              "Sealed 3 images into Personal / Receipts. Each one is encrypted with this vault's "
              "content key; no copy was kept in plain form.");
    EXPECT_EQ(content::sealedMessage(1, "Work"),
              "Sealed 1 image into Work. Each one is encrypted with this vault's content key; no "
              "copy was kept in plain form.");
    // The last argument counts the images saved before the one that failed. They are kept, and a
    // count of 0 is still stated.
    EXPECT_EQ(content::sealFailure("b.png", "That folder is no longer in this vault.", 1),
              "b.png could not be sealed: That folder is no longer in this vault. 1 image before "
              "it were saved and were left in place.");
    EXPECT_EQ(content::sealFailure("a.png", "Declined.", 0),
              "a.png could not be sealed: Declined. 0 images before it were saved and were left "
              "in place.");
    EXPECT_EQ(content::importedMessage(1, "Personal"),
              "Imported 1 protected item into Personal. Each value is a separate "
              "passphrase-protected record in the encrypted local keychain; no plaintext was "
              "kept.");
    // The first 41 characters reach just past "Personal", which is enough to check the plural; the
    // rest of the sentence is covered by the case above.
    EXPECT_EQ(content::importedMessage(2, "Personal / Work").substr(0, 41),
              "Imported 2 protected items into Personal ");
}

TEST(ImportSheetContent, TheFixedTextsSayWhatThisBuildReallyDoes) {
    // Limits arrive in bytes and are shown in KiB: 524,288 / 1024 is 512 and 65,536 / 1024 is 64.
    EXPECT_EQ(content::csvLimits(524'288, 1000, 64, 65'536),
              "At most 512 KiB, 1000 rows, 64 columns and 64 KiB per field. A file outside those "
              "bounds is refused whole; nothing is part-imported.");
    // 10,485,760 / 1,048,576 is 10, so image limits are shown in MiB.
    EXPECT_EQ(content::imageLimits(10'485'760).substr(0, 37), "PNG, JPEG and HEIC, up to 10 MiB each");
    const std::string csv = content::csvIntro("Personal");
    EXPECT_EQ(csv.substr(0, 48), "Each row becomes one protected item in Personal:");
    // npos means the phrase is absent: the text must not mention a user presence check. The image
    // text below must likewise make no claim about screen capture, and must say that exclusion is
    // not available.
    EXPECT_EQ(csv.find("user presence"), std::string::npos);
    const std::string images = content::imageIntro("Personal / Receipts");
    EXPECT_EQ(images.find("screen capture cannot read"), std::string::npos);
    EXPECT_NE(images.find("Capture exclusion is not available here"), std::string::npos);
    EXPECT_EQ(content::previewLabel(3), "Import preview, 3 rows, no value shown");
    // The last argument is printed as given, so the caller has to pass the hidden-value wording
    // and not the value.
    EXPECT_EQ(content::previewRowLabel(2, "GitHub", "apiKey", "Value hidden"),
              "Line 2, GitHub, apiKey. Value hidden");
}

}  // namespace import_sheet_content_tests
}  // namespace quorvane
