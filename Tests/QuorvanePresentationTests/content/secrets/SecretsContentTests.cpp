/*
 * Checks what a stored secret's detail view, its reveal window and its certificate expiry chip say
 * and allow. Most detail tests start from the row built by itemRow, change their own copy, and
 * turn it into content with SecretDetailContent::of, passing a disclosure state and a fixed time.
 * That fixed time also feeds the countdown and the chip, so results do not depend on the clock.
 * Where a text differs by platform, the tests check both the wording shown and that the original
 * has a replacement in PlatformWording.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "QuorvanePresentation/content/secrets/CertificateExpiryChipContent.hpp"
#include "QuorvanePresentation/content/secrets/RevealWindowContent.hpp"
#include "QuorvanePresentation/content/secrets/SecretDetailContent.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"

namespace quorvane {
namespace secrets_content_tests {

using namespace std::chrono_literals;

// This is 08:00 UTC on Jan 15, 2027. The dates expected further down, Jan 13 and Feb 15, are
// counted from it, so moving it means changing them too.
const Date now = Date(std::chrono::seconds(1'800'000'000));

// Builds a repeatable id: the same n gives the same UUID and a different n a different one. 0x40
// and 0x80 sit in the bytes that hold the version and variant, so the value has the form of a
// version 4 UUID.
UUID uuid(std::uint8_t n) {
    return UUID(UUID::ByteArray{0x30, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, n});
}

TEST(RevealWindowContent, LabelsJoinTheFieldKeyOnlyWhenThereIsOne) {
    EXPECT_EQ(RevealWindowContent::valueLabel("Stripe", "Secret Key"), "Stripe \u2014 Secret Key");
    EXPECT_EQ(RevealWindowContent::valueLabel("Stripe", ""), "Stripe");
    // Unlike valueLabel, attachmentLabel joins its parts even when the name is empty, so the dash
    // and its trailing space remain.
    EXPECT_EQ(RevealWindowContent::attachmentLabel("Passport", ""), "Passport \u2014 ");
    EXPECT_EQ(RevealWindowContent::attachmentLabel("Passport", "scan.png"),
              "Passport \u2014 scan.png");
}

TEST(RevealWindowContent, TheCountdownRaisesToTheNextSecondAndEndsHidden) {
    struct Case {
        Date::duration left;
        std::string text;
    };
    // A started second counts as a full one: 19.001 s left reads 20s, and a single nanosecond
    // still reads 1s. "Hides in 0s" therefore never appears among these cases; at exactly zero,
    // and after it, the text becomes "Hidden."
    const std::vector<Case> cases = {
        {20s, "Hides in 20s"},
        {std::chrono::milliseconds(19'001), "Hides in 20s"},
        {std::chrono::milliseconds(300), "Hides in 1s"},
        {std::chrono::nanoseconds(1), "Hides in 1s"},
        {0s, "Hidden."},
        {-5s, "Hidden."},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(RevealWindowContent::countdown(now, now + entry.left), entry.text);
    }
}

TEST(RevealWindowContent, SizesAreWholeKilobytesWithOneAsTheLeast) {
    struct Case {
        std::int64_t bytes;
        std::int64_t kilobytes;
    };
    // Zero bytes also give 1, so the least size covers an empty file. Above that the division by
    // 1024 drops the remainder: 12,500 / 1024 is about 12.2 and gives 12.
    for (const Case entry : std::vector<Case>{
             {0, 1}, {1, 1}, {1023, 1}, {1024, 1}, {2047, 1}, {2048, 2}, {12'500, 12}}) {
        EXPECT_EQ(RevealWindowContent::kilobytes(entry.bytes), entry.kilobytes) << entry.bytes;
    }
    EXPECT_EQ(RevealWindowContent::attachmentDetail(VaultAttachmentRole::image, "image/png", 12'500),
              "Image \u00B7 image/png \u00B7 12 KB");
    EXPECT_EQ(RevealWindowContent::attachmentDetail(VaultAttachmentRole::keyMaterial,
                                                    "application/x-pem-file", 3'000),
              "Key file \u00B7 application/x-pem-file \u00B7 2 KB");
    EXPECT_EQ(RevealWindowContent::roleName(VaultAttachmentRole::certificate), "Certificate");
    EXPECT_EQ(RevealWindowContent::roleName(VaultAttachmentRole::document), "Document");
}

TEST(RevealWindowContent, OnlyDeclaredPngAndJpegReachADecoder) {
    EXPECT_EQ(RevealWindowContent::imageFormat("image/png"), "PNG");
    EXPECT_EQ(RevealWindowContent::imageFormat("image/jpeg"), "JPEG");
    // An empty result means no image format. The match is exact and case-sensitive, so "image/PNG"
    // is refused although "image/png" is accepted, and other image types such as HEIC and SVG get
    // no format either.
    for (const char* type : {"image/heic", "application/pdf", "application/x-pem-file",
                             "application/pkix-cert", "image/PNG", "", "image/svg+xml"}) {
        EXPECT_EQ(RevealWindowContent::imageFormat(type), "") << type;
    }
    EXPECT_EQ(RevealWindowContent::attachmentWindowHeight(true), 520);
    EXPECT_EQ(RevealWindowContent::attachmentWindowHeight(false), 240);
}

TEST(RevealWindowContent, NotesClaimBlackCapturesOnlyWhereTheWindowSystemExcludesThem) {
    // The last argument of both note functions says whether the window system excludes the window
    // from captures. The first argument of attachmentNote says whether the file can be drawn.
    const std::string value = RevealWindowContent::valueNote(false);
    const std::string image = RevealWindowContent::attachmentNote(true, false);
    const std::string undrawable = RevealWindowContent::attachmentNote(false, false);
    // Without exclusion no note may promise black captures or name macOS, whichever kind of
    // content the window shows.
    for (const std::string& note : {value, image, undrawable}) {
        EXPECT_EQ(note.find("are black"), std::string::npos) << note;
        EXPECT_EQ(note.find("macOS"), std::string::npos) << note;
    }
    EXPECT_NE(value.find("Capture exclusion is not available here"), std::string::npos);
    EXPECT_NE(image.find("Capture exclusion is not available here"), std::string::npos);
    // This note is compared whole because, unlike the two above, it carries no sentence about
    // capture exclusion to search for.
    EXPECT_EQ(undrawable,
              "This file is sealed and was opened, but Quorvane cannot draw it. Quorvane does not "
              "show a key or certificate file as text. It was erased from memory when this window "
              "closed.");
    // With exclusion present the notes are exactly the constants that the last test looks up as
    // originals in the wording table.
    EXPECT_EQ(RevealWindowContent::valueNote(true), RevealWindowContent::valueNoteExcluded);
    EXPECT_EQ(RevealWindowContent::attachmentNote(true, true),
              RevealWindowContent::imageNoteExcluded);
}

TEST(CertificateExpiryChipContent, WholeDaysDecideTheStateTextTintAndLabel) {
    using Tint = CertificateExpiryChipContent::Tint;
    struct Case {
        // Time from now to the certificate's end; negative means it has passed, and nullopt means
        // no end date is known.
        std::optional<Date::duration> untilEnd;
        std::string text;
        std::string symbol;
        Tint tint;
        std::string label;
    };
    const auto day = 24h;
    // Part days are dropped, and the sign is judged apart from the day count: one hour past the
    // end is zero whole days yet reads "Expired today", while 25 hours past gives "1 day ago" in
    // the singular. The exact end moment still counts as "Expires today". The warning tint holds
    // through 30 days and 23 hours; at 31 days the wording turns to "Valid for" with the accent
    // tint.
    const std::vector<Case> cases = {
        {std::nullopt, "Expiry unknown", "questionmark.circle", Tint::neutral,
         "Certificate expiry unknown"},
        {0s, "Expires today", "clock.fill", Tint::warning, "Certificate expires today"},
        {23h, "Expires today", "clock.fill", Tint::warning, "Certificate expires today"},
        {-1h, "Expired today", "exclamationmark.triangle.fill", Tint::danger,
         "Certificate expired today"},
        {-day - 1h, "Expired 1 day ago", "exclamationmark.triangle.fill", Tint::danger,
         "Certificate expired 1 day ago"},
        {3 * day, "Expires in 3 days", "clock.fill", Tint::warning,
         "Certificate expires in 3 days"},
        {30 * day + 23h, "Expires in 30 days", "clock.fill", Tint::warning,
         "Certificate expires in 30 days"},
        {31 * day, "Valid for 31 days", "checkmark.seal.fill", Tint::accent,
         "Certificate valid for 31 days"},
    };
    for (const Case& entry : cases) {
        CertificateSummary summary;
        summary.subject = "CN=api.example.com";
        // The start lies 400 days back, so every case describes a certificate that has already
        // begun.
        summary.notBefore = now - 400 * day;
        // For nullopt notAfter is left unset, which is what leads to "Expiry unknown".
        if (entry.untilEnd) {
            summary.notAfter = now + *entry.untilEnd;
        }
        const CertificateExpiryChipContent chip = CertificateExpiryChipContent::of(summary, now);
        EXPECT_EQ(chip.text, entry.text);
        EXPECT_EQ(chip.symbol, entry.symbol) << entry.text;
        EXPECT_EQ(chip.tint, entry.tint) << entry.text;
        EXPECT_EQ(chip.accessibilityLabel, entry.label);
    }
}

// Builds a new row on every call, so a test may change its copy without affecting the others. The
// four fields pair each kind, secret and plain, with and without a stored string. Tests rely on
// their order by index and on the counts they give, so adding or moving a field changes several
// expectations.
VaultItemRow itemRow() {
    VaultItemRow row;
    row.id = uuid(1);
    row.setLabel("Stripe");
    row.type = VaultItemType::apiKey;
    row.setLocationPath({"Personal", "Payments"});
    row.createdAt = now - 48h;
    row.bindingCount = 2;
    row.setFields({
        VaultItemField::secret(uuid(2), "Secret Key", std::string("quorvane.item.1")),
        VaultItemField::secret(uuid(3), "Webhook Secret", std::nullopt),
        VaultItemField::plain(uuid(4), "Account", std::string("acct_123")),
        VaultItemField::plain(uuid(5), "Notes", std::nullopt),
    });
    return row;
}

TEST(SecretDetailContent, FieldsShowOnlyMasksAndOnlyStoredSecretsGetButtons) {
    const SecretDetailContent content = SecretDetailContent::of(itemRow(), {}, now);
    EXPECT_EQ(content.title, "Stripe");
    EXPECT_EQ(content.typeSymbol, "key.fill");
    EXPECT_EQ(content.subtitle, "API Key \u00B7 Personal / Payments");
    ASSERT_EQ(content.fields.size(), 4u);
    const auto& stored = content.fields[0];
    // The bullet takes several bytes in UTF-8, so the expected mask is built by appending strings,
    // not by repeating one char. Twelve is a fixed length: the string held by this field has 15
    // characters, so the mask does not follow it.
    std::string bullets;
    for (int i = 0; i < 12; ++i) {
        bullets += "\u2022";
    }
    EXPECT_EQ(stored.masked, bullets);
    EXPECT_TRUE(stored.hasButtons);
    EXPECT_EQ(stored.maximumLines, 1);
    EXPECT_EQ(stored.accessibilityLabel, "Secret Key, value concealed");
    EXPECT_EQ(stored.revealAccessibilityLabel, "Reveal Secret Key of Stripe");
    EXPECT_EQ(stored.copyAccessibilityLabel, "Copy Secret Key of Stripe");
    EXPECT_EQ(stored.copyLabel, "Stripe \u2014 Secret Key");
    // A secret with nothing stored shows a dash in place of bullets and has nothing to reveal or
    // copy. Its spoken label is the same as for a stored one.
    const auto& unstored = content.fields[1];
    EXPECT_EQ(unstored.masked, "\u2014");
    EXPECT_FALSE(unstored.hasValue);
    EXPECT_FALSE(unstored.hasButtons);
    EXPECT_EQ(unstored.accessibilityLabel, "Webhook Secret, value concealed");
    // Plain values are shown as they are, on up to four lines, and get no buttons. An empty one
    // shows the same dash as an unstored secret, but its spoken label says "empty".
    EXPECT_EQ(content.fields[2].masked, "acct_123");
    EXPECT_FALSE(content.fields[2].hasButtons);
    EXPECT_EQ(content.fields[2].maximumLines, 4);
    EXPECT_EQ(content.fields[2].accessibilityLabel, "Account, acct_123");
    EXPECT_EQ(content.fields[3].masked, "\u2014");
    EXPECT_EQ(content.fields[3].accessibilityLabel, "Notes, empty");
    EXPECT_FALSE(content.certificate);
    EXPECT_TRUE(content.attachments.empty());
}

TEST(SecretDetailContent, PropertiesCountKeychainRecordsAndNameTheProvider) {
    // Only 1 takes the singular, so zero reads "0 Keychain records".
    EXPECT_EQ(SecretDetailContent::keychainRecords(0), "0 Keychain records");
    EXPECT_EQ(SecretDetailContent::keychainRecords(1), "1 Keychain record");
    EXPECT_EQ(SecretDetailContent::keychainRecords(2), "2 Keychain records");
    const SecretDetailContent content = SecretDetailContent::of(itemRow(), {}, now);
    using Row = SecretDetailContent::DetailRow;
    // The row has two secret fields but only one with a stored string, hence 1 record. "Added" is
    // the fixed time less 48 hours, Jan 15 back to Jan 13. The order of the rows is part of the
    // comparison.
    EXPECT_EQ(content.properties,
              (std::vector<Row>{{"Filed in", "Personal / Payments"},
                                {"Provider", "Generic"},
                                {"Protected fields", "1 Keychain record"},
                                {"Bindings", "2"},
                                {"Added", "Jan 13, 2027"}}));
    VaultItemRow unsupported = itemRow();
    // A type built from an unknown string must still give usable content: a fallback symbol and a
    // subtitle that says it is not supported.
    unsupported.type = VaultItemType("passkey");
    const SecretDetailContent newer = SecretDetailContent::of(unsupported, {}, now);
    EXPECT_EQ(newer.typeSymbol, "questionmark.square.dashed");
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // location after it open.
    EXPECT_EQ(newer.subtitle.rfind("Not supported by this version \u00B7 ", 0), 0u);
}

TEST(SecretDetailContent, TheCopyTitleFollowsOnlyThisItemsLease) {
    using Outcome = ClipboardLeaseOutcome;
    struct Case {
        UUID leaseItem;
        std::int64_t seconds;
        Outcome outcome;
        std::string title;
    };
    // The item is compared first: a lease on uuid(9) leaves the button of uuid(1) at "Copy". After
    // that the outcome outranks the time left, so a superseded lease with 12 seconds remaining
    // reads "Replaced". The seconds matter only while pending, where zero reads "Clearing" because
    // no final outcome has arrived yet.
    const std::vector<Case> cases = {
        {uuid(1), 45, Outcome::pending, "Clears in 45s"},
        {uuid(1), 1, Outcome::pending, "Clears in 1s"},
        {uuid(1), 0, Outcome::pending, "Clearing\u2026"},
        {uuid(1), 0, Outcome::cleared, "Cleared"},
        {uuid(1), 12, Outcome::superseded, "Replaced"},
        {uuid(9), 45, Outcome::pending, "Copy"},
    };
    for (const Case& entry : cases) {
        SecretDisclosureState state;
        state.lease = SecretDisclosureState::Lease{entry.leaseItem, entry.seconds, entry.outcome};
        EXPECT_EQ(SecretDetailContent::copyTitleFor(uuid(1), state), entry.title);
    }
    // A default state holds no lease, which gives the same title as a lease on another item.
    EXPECT_EQ(SecretDetailContent::copyTitleFor(uuid(1), {}), "Copy");
}

TEST(SecretDetailContent, AnyDisclosureInFlightOrAPendingDeletionDisablesEveryControl) {
    const SecretDetailContent idle = SecretDetailContent::of(itemRow(), {}, now);
    EXPECT_TRUE(idle.disclosureEnabled);
    EXPECT_EQ(idle.revealHint,
              "Asks for your Quorvane passphrase, then shows this field once for 20 seconds; "
              "capture exclusion is not available here, so a screenshot can show it");
    EXPECT_NE(idle.copyHint.find("45 seconds"), std::string::npos);
    EXPECT_NE(idle.showHint.find("20 seconds"), std::string::npos);

    SecretDisclosureState other;
    // This id matches neither the row nor its fields, which use 1 to 5, so a disclosure started
    // elsewhere disables the controls here as well.
    other.inFlight = uuid(77);
    const SecretDetailContent busy = SecretDetailContent::of(itemRow(), other, now);
    EXPECT_FALSE(busy.disclosureEnabled);
    // While busy, the three hints give way to one shared reason, so every disabled control
    // explains itself in the same words.
    for (const std::string& hint : {busy.revealHint, busy.copyHint, busy.showHint}) {
        EXPECT_EQ(hint, "Another disclosure is waiting for your Quorvane passphrase.");
    }

    VaultItemRow reserved = itemRow();
    reserved.deletionPending = true;
    // Both reasons to disable apply here, since the state still has a disclosure in flight. The
    // deletion text must win over the waiting text.
    const SecretDetailContent deleting = SecretDetailContent::of(reserved, other, now);
    EXPECT_FALSE(deleting.disclosureEnabled);
    EXPECT_TRUE(deleting.deletionPending);
    EXPECT_EQ(deleting.revealHint,
              "A protected deletion is reserved for this item, so Quorvane will not disclose it.");
}

TEST(SecretDetailContent, CertificatesAndAttachmentsShowOnlyTheirDescriptions) {
    VaultItemRow row = itemRow();
    row.type = VaultItemType::certificate;
    // With no fields left, what the content shows must come from the attachments.
    row.setFields({});
    CertificateSummary summary;
    summary.subject = "CN=api.example.com";
    summary.issuer = "CN=Example CA";
    summary.notAfter = now + 24h * 31;
    // The summary travels with the first attachment, and the certificate section is filled from
    // it. The sizes straddle a step: 2047 bytes give 1 KB and 2048 give 2 KB.
    row.setAttachments({
        VaultItemAttachment(std::string(64, 'a'), uuid(8), "application/x-pem-file", "api.pem",
                            2047, VaultAttachmentRole::certificate, summary, now),
        VaultItemAttachment(std::string(64, 'b'), uuid(8), "image/png", "scan.png", 2048,
                            VaultAttachmentRole::image, std::nullopt, now),
    });
    const SecretDetailContent content = SecretDetailContent::of(row, {}, now);
    // The certificate is optional and is dereferenced just below, so the test has to stop here if
    // it is missing.
    ASSERT_TRUE(content.certificate);
    EXPECT_EQ(content.certificate->chip.text, "Valid for 31 days");
    using Row = SecretDetailContent::DetailRow;
    // Without a start or a serial those rows are left out.
    EXPECT_EQ(content.certificate->rows,
              (std::vector<Row>{{"Subject", "CN=api.example.com"},
                                {"Issuer", "CN=Example CA"},
                                {"Valid until", "Feb 15, 2027"}}));
    ASSERT_EQ(content.attachments.size(), 2u);
    EXPECT_EQ(content.attachments[0].detail,
              "Certificate \u00B7 application/x-pem-file \u00B7 1 KB");
    // The image role changes the button and the hidden line to speak of an image; the certificate
    // file gets the general wording.
    EXPECT_EQ(content.attachments[0].buttonTitle, "Show file");
    EXPECT_EQ(content.attachments[0].hiddenLine, "Sealed until you show it.");
    EXPECT_EQ(content.attachments[0].accessibilityLabel, "api.pem, Certificate, sealed and hidden");
    EXPECT_EQ(content.attachments[1].detail, "Image \u00B7 image/png \u00B7 2 KB");
    EXPECT_EQ(content.attachments[1].buttonTitle, "Show image");
    EXPECT_EQ(content.attachments[1].buttonAccessibilityLabel, "Show scan.png");
    EXPECT_EQ(content.attachments[1].hiddenLine, "Image hidden until you show it.");
    EXPECT_EQ(content.attachmentsNote.find("screen capture cannot read"), std::string::npos);
    EXPECT_TRUE(content.fields.empty());
}

TEST(SecretDetailContent, EveryChangedTextIsARowOfTheWordingTable) {
    // Each original is looked up together with its class's wordingPlace, and the answer must
    // differ from it. An original that comes back unchanged fails, so its replacement cannot be
    // dropped unnoticed.
    for (std::string_view original :
         {SecretDetailContent::attachmentsNoteOriginal, SecretDetailContent::busyHintOriginal,
          SecretDetailContent::revealHintOriginal, SecretDetailContent::copyHintOriginal,
          SecretDetailContent::showHintOriginal}) {
        EXPECT_NE(PlatformWording::text(SecretDetailContent::wordingPlace, original), original);
    }
    // valueNoteExcluded and imageNoteExcluded serve twice: as lookup originals here and as the
    // notes shown where captures are excluded.
    for (std::string_view original :
         {RevealWindowContent::valueNoteExcluded, RevealWindowContent::imageNoteExcluded,
          RevealWindowContent::undrawableNoteOriginal}) {
        EXPECT_NE(PlatformWording::text(RevealWindowContent::wordingPlace, original), original);
    }
}

}  // namespace secrets_content_tests
}  // namespace quorvane
