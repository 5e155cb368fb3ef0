/*
 * Checks the wording and small rules used when adding a secret: the cards that pick a type, the
 * sheet that takes a label and fields, and the well that lists files. The tests pass plain values
 * to static functions and share no state, so they can run in any order. Some rules meet across
 * tests: a blank label blocks a save until a picked file supplies one, and the cap of 8 files
 * shows both in a refusal text and in whether another file is offered.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvanePresentation/content/secrets/SecretTypeContent.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"

namespace quorvane {
namespace secret_type_content_tests {

// The six cards in order, each read as "Add a " and its title with the fixed article,
// hinted by its description.
TEST(SecretTypePickerContent, CardsFollowTheTypesWithAFixedArticle) {
    const std::vector<SecretTypeCard> cards = SecretTypePickerContent::cards();
    // ASSERT ends the test on a mismatch where EXPECT would carry on. The loop indexes titles and
    // symbols by card position, so a seventh card would read past their six entries.
    ASSERT_EQ(cards.size(), 6u);
    const std::vector<std::string> titles{"API Key",     "Password",    "Secure Note",
                                          "SSH Key",     "Certificate", "Custom"};
    const std::vector<std::string> symbols{"key.fill",      "person.badge.key.fill",
                                           "doc.text.fill", "terminal.fill",
                                           "checkmark.seal.fill", "slider.horizontal.3"};
    for (std::size_t index = 0; index < cards.size(); ++index) {
        EXPECT_EQ(cards[index].title, titles[index]);
        EXPECT_EQ(cards[index].symbol, symbols[index]);
        EXPECT_EQ(cards[index].accessibilityLabel, "Add a " + titles[index]);
        EXPECT_EQ(cards[index].accessibilityHint, cards[index].description);
    }
    // The loop joins its expected label from parts; this literal pins the finished text, with "a"
    // kept even before a vowel.
    EXPECT_EQ(cards[0].accessibilityLabel, "Add a API Key");
    EXPECT_EQ(cards[3].description, "A private key, its public half and an optional passphrase.");
    EXPECT_EQ(SecretTypePickerContent::columns(true), 2);
    EXPECT_EQ(SecretTypePickerContent::columns(false), 3);
}

// The texts that promise the system keychain, user presence or capture exclusion say what
// this build does, and each is listed beside its original.
TEST(SecretTypeContent, KeychainAndPresenceTextsSayWhatThisBuildDoes) {
    // The braced list holds its four strings for the whole loop, so the reference stays valid on
    // every pass.
    for (const std::string& text :
         {SecretTypePickerContent::helpMessage(), TypedAddSecretContent::fieldsHelpMessage(),
          TypedAddSecretContent::fieldsNote(), TypedAddSecretContent::secretToggleHint()}) {
        EXPECT_EQ(text.find("Keychain record"), std::string::npos) << text;
        EXPECT_EQ(text.find("presence"), std::string::npos) << text;
        EXPECT_EQ(text.find("screen capture cannot read"), std::string::npos) << text;
        bool listed = false;
        // The whole text must equal a table entry, so a text edited on one side alone fails here
        // even if it avoids the three phrases above.
        for (const PlatformWordingEntry& entry : PlatformWording::all()) {
            listed = listed || entry.text == text;
        }
        EXPECT_TRUE(listed) << text;
    }
    EXPECT_NE(SecretTypePickerContent::helpMessage().find("capture exclusion is not available"),
              std::string::npos);
}

// Save needs a name, no save running, something to save, and a value in every named
// secret field; blanks count as a value, a blank name takes a field out.
TEST(TypedAddSecretContent, CanSaveFollowsItsRulesInOrder) {
    // The facts are the field's name, whether it is secret, and whether its value is empty. This
    // one is plain and empty, which must not block a save.
    const DraftFieldFacts service{"Service", false, true};
    const DraftFieldFacts apiKeyEmpty{"API Key", true, true};
    const DraftFieldFacts apiKeyFilled{"API Key", true, false};
    const DraftFieldFacts secretFilled{"Secret", true, false};
    // Two spaces count as no name. If this field were not left out, its empty secret value would
    // block the save.
    const DraftFieldFacts unnamedSecret{"  ", true, true};
    struct Case {
        std::string label;
        bool busy;
        std::vector<DraftFieldFacts> fields;
        std::size_t attachments;
        bool expected;
    };
    // With "Stripe" and not busy, apiKeyEmpty blocks the save although secretFilled has a value,
    // while filling it lets the save through. The unnamed secret is ignored beside a filled key,
    // but alone it leaves nothing to save, the same as an empty list. One attachment is enough
    // without any field.
    const std::vector<Case> cases{
        {"", false, {service, apiKeyFilled}, 0, false},
        {"   \n", false, {service, apiKeyFilled}, 0, false},
        {"Stripe", true, {service, apiKeyFilled}, 0, false},
        {"Stripe", false, {service, apiKeyEmpty, secretFilled}, 0, false},
        {"Stripe", false, {service, apiKeyFilled, secretFilled}, 0, true},
        {"Stripe", false, {unnamedSecret, apiKeyFilled}, 0, true},
        {"Stripe", false, {unnamedSecret}, 0, false},
        {"Stripe", false, {}, 0, false},
        {"Cert", false, {}, 1, true},
        {" Stripe ", false, {service}, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TypedAddSecretContent::canSave(c.label, c.busy, c.fields, c.attachments),
                  c.expected)
            << "label '" << c.label << "', " << c.fields.size() << " fields";
    }
    // The result holds positions in the list passed in, not in the filtered one: dropping the
    // unnamed field at 1 leaves 0 and 2. The empty API key stays, since only the name decides.
    EXPECT_EQ(TypedAddSecretContent::namedFields({service, unnamedSecret, apiKeyEmpty}),
              (std::vector<std::size_t>{0, 2}));
}

TEST(TypedAddSecretContent, LinesTheSheetComposes) {
    const std::string path = TypedAddSecretContent::destinationPath({"Personal", "Work", "Keys"});
    EXPECT_EQ(path, "Personal / Work / Keys");
    // filedIn takes the path already joined, so destinationPath has to run first.
    EXPECT_EQ(TypedAddSecretContent::filedIn(path), "Filed in Personal / Work / Keys");
    EXPECT_EQ(TypedAddSecretContent::filedInAccessibility("Personal / Unfiled"),
              "This item will be filed in Personal / Unfiled");
    // The article is fixed here too, as on the picker cards.
    EXPECT_EQ(TypedAddSecretContent::savedNotice("Stripe", VaultItemType::apiKey, "Personal"),
              "Saved Stripe as a API Key in Personal.");
    EXPECT_EQ(TypedAddSecretContent::failure("A label is required."),
              "A label is required. Any secret field was cleared; enter it again.");
    EXPECT_EQ(TypedAddSecretContent::typeCardAccessibility(VaultItemType::sshKey), "SSH Key type");
    EXPECT_EQ(TypedAddSecretContent::valueAccessibility("Password"), "Password value");
    EXPECT_EQ(TypedAddSecretContent::secretToggleAccessibility("Token"), "Mark Token as secret");
    // An empty name would leave a gap in the spoken sentence, so "this field" takes its place,
    // here and in the remove label.
    EXPECT_EQ(TypedAddSecretContent::secretToggleAccessibility(""), "Mark this field as secret");
    EXPECT_EQ(TypedAddSecretContent::removeFieldAccessibility(""), "Remove this field");
    EXPECT_EQ(TypedAddSecretContent::removeFieldAccessibility("URL"), "Remove URL");
    EXPECT_FALSE(TypedAddSecretContent::showsFieldList(VaultItemType::certificate));
    EXPECT_TRUE(TypedAddSecretContent::showsFieldList(VaultItemType::custom));
}

// Sizes in whole kibibytes rounded down, with 1 for anything under 1024 bytes, and no
// digit grouping.
TEST(FileWellContent, RowCaptionsAndSizes) {
    struct Case {
        std::uint64_t bytes;
        std::uint64_t kilobytes;
    };
    // The pairs sit on both sides of each step: 1023 is raised to 1, 2047 is still 1, and 2048 is
    // the first to give 2. 3000 / 1024 is about 2.9 and gives 2, so nothing rounds up.
    for (const Case& c : {Case{100, 1}, Case{1023, 1}, Case{1024, 1}, Case{2047, 1},
                          Case{2048, 2}, Case{3000, 2}, Case{1048576, 1024}}) {
        EXPECT_EQ(FileWellContent::kilobytes(c.bytes), c.kilobytes) << c.bytes;
    }
    // 12700 / 1024 is about 12.4, shown as 12 KB.
    EXPECT_EQ(FileWellContent::rowCaption(VaultAttachmentRole::image, "image/png", 12700),
              "Image \u00B7 image/png \u00B7 12 KB");
    EXPECT_EQ(FileWellContent::rowCaption(VaultAttachmentRole::keyMaterial,
                                          "application/x-pem-file", 1048576),
              "Key file \u00B7 application/x-pem-file \u00B7 1024 KB");
    EXPECT_EQ(FileWellContent::caption(), "PNG, JPEG, HEIC, PDF, PEM or DER \u00B7 up to 10 MiB");
    EXPECT_EQ(FileWellContent::limitRefusal(), "An item may hold at most 8 attachments.");
    EXPECT_EQ(FileWellContent::removeAccessibility("report.pdf"), "Remove report.pdf");
}

// The well shows for a certificate or while files are listed, words itself by type, and
// offers another file only up to the cap.
TEST(FileWellContent, WhenTheWellShowsAndWhatItSays) {
    // Either condition is enough: a certificate shows the well with no files, and an API key shows
    // it from the first file on.
    EXPECT_TRUE(FileWellContent::shows(VaultItemType::certificate, 0));
    EXPECT_FALSE(FileWellContent::shows(VaultItemType::apiKey, 0));
    EXPECT_TRUE(FileWellContent::shows(VaultItemType::apiKey, 1));
    EXPECT_EQ(FileWellContent::header(VaultItemType::certificate), "Certificate file");
    EXPECT_EQ(FileWellContent::header(VaultItemType::custom), "Files");
    EXPECT_EQ(FileWellContent::emptyLine(VaultItemType::certificate), "Choose a certificate");
    EXPECT_EQ(FileWellContent::emptyLine(VaultItemType::password), "Choose a screenshot or file");
    // The argument is the number of files already held. Seven leave room for an eighth; at eight
    // the offer stops, matching the cap in limitRefusal.
    EXPECT_TRUE(FileWellContent::showsAddAnother(7));
    EXPECT_FALSE(FileWellContent::showsAddAnother(8));
    // A label of spaces and newlines counts as empty, as it does in canSave, so the file name
    // replaces it. A label with real text is kept.
    EXPECT_EQ(FileWellContent::labelAfterPick("", "report.pdf"), "report.pdf");
    EXPECT_EQ(FileWellContent::labelAfterPick("  \n", "report.pdf"), "report.pdf");
    EXPECT_EQ(FileWellContent::labelAfterPick("Taxes", "report.pdf"), "Taxes");
}

}  // namespace secret_type_content_tests
}  // namespace quorvane
