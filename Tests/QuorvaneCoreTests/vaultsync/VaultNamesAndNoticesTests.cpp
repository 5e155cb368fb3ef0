/*
 * Pins the text a user sees about a vault: how its name is rendered, what stands in when there is
 * none, which names may be written, and the sentences for refused changes and unreadable records.
 * A name passes through rendering, which replaces characters that could disturb the surrounding
 * text and cuts it at 64 characters, before it is placed in a sentence. Notices are chosen by a
 * reason code or by a count and compared whole where possible, so any change of wording shows up
 * here.
 */
#include "QuorvaneCore/vaultsync/VaultFoldFailureStore.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {
namespace vault_names_notices_tests {

using platform::UUID;
using quorvane::testing::thrownBy;
using Reason = VaultRefusalNotice::Reason;

// --- Names ----------------------------------------------------------------------------

TEST(VaultDisplayNameTest, RendersNamesAsInertText) {
    // The longest name that is shown uncut. With three more letters the first 64 are kept and an
    // ellipsis is added, so a cut name has 65 characters.
    const std::string letters64(64, 'n');
    // Control characters, a direction override, a joiner and a private-use character each become a
    // space. A run of them gives a single space, and spaces at either end are dropped, so a name
    // of nothing but white space renders as empty. Ordinary accented letters pass unchanged.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {" \t\n\u2028", ""},
        {"  Work  ", "Work"},
        {"a\t\nb", "a b"},
        {"a\u202Eb", "a b"},
        {"a\u200Db", "a b"},
        {"a\uE000b", "a b"},
        {letters64, letters64},
        {letters64 + "xyz", letters64 + "\u2026"},
        {"caf\u00E9", "caf\u00E9"},
    };
    for (const auto& [name, rendered] : cases) {
        EXPECT_EQ(VaultDisplayName::renderAsData(name), rendered) << name;
    }
    // The literal pins the short id, which would otherwise change without notice in the names
    // users see for unnamed vaults.
    EXPECT_EQ(VaultDisplayName::shortID("abc", UUID()), "31de2013");
    const UUID vault = *UUID::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(VaultDisplayName::shortID("abc", vault).size(), 8u);
    // A missing name and an empty one lead to the same fallback, built from the short id. A
    // sentence therefore never has a blank where the vault's name belongs.
    EXPECT_EQ(VaultDisplayName::resolve(std::nullopt, UUID(), "abc"), "the vault 31de2013");
    EXPECT_EQ(VaultDisplayName::resolve(VaultLastOpenedName{""}, UUID(), "abc"),
              "the vault 31de2013");
    EXPECT_EQ(VaultDisplayName::resolve(VaultLastOpenedName{"Home"}, UUID(), "abc"), "Home");
    EXPECT_EQ(VaultDisplayNameError::nameTooLong(65, 64).errorDescription(),
              "A vault's name is at most 64 characters.");
}

// The id is the first 8 hex digits of a SHA-256 over the given string followed directly by the
// vault in lower case. Hashing the upper-case form would give the same vault a different id.
TEST(VaultDisplayNameTest, ShortIDHashesTheLowerCaseVault) {
    const UUID vault = *UUID::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(VaultDisplayName::shortID("abc", vault),
              VaultDisplayName::shortID("abc", *UUID::parse("6f9619ff-8b86-d011-b42d-00c04fc964ff")));
    EXPECT_EQ(VaultDisplayName::shortID("abc", vault),
              platform::crypto::sha256Hex(std::string_view("abc6f9619ff-8b86-d011-b42d-00c04fc964ff"))
                  .substr(0, 8));
}

TEST(VaultDisplayNameTest, WritableNames) {
    const std::string letters64(64, 'n');
    // Empty is writable, and 64 letters is the last length that fits. An ellipsis is allowed
    // except at the end.
    for (const std::string& name : {std::string(), letters64, std::string("Work"),
                                    std::string("\u2026 at the start")}) {
        EXPECT_NO_THROW(VaultDisplayName::requireWritableName(name)) << name;
    }
    // The limit applies to more than the length as typed. The second name has only 10 characters
    // but ends in the ellipsis that rendering puts on a name it has cut. The third counts as 64
    // characters, yet rendering splits its emoji into two with a space between, giving 63 + 3 =
    // 66, so it would not be shown whole.
    const std::vector<std::pair<std::string, std::int64_t>> refused = {
        {letters64 + "n", 65},
        {"123456789\u2026", 10},
        // A joiner inside one emoji becomes a space: two characters where there was one.
        {std::string(63, 'n') + "\U0001F469\u200D\U0001F4BB", 64},
    };
    for (const auto& [offered, characters] : refused) {
        // An ordinary reference for the lambda to capture, since C++17 does not allow a structured
        // binding to be captured.
        const std::string& name = offered;
        const auto error =
            thrownBy<VaultDisplayNameError>([&] { VaultDisplayName::requireWritableName(name); });
        // The count reported is that of the name as offered, not as rendered, so the refusal can
        // say 10 or 64 although the limit is 64.
        EXPECT_EQ(error, VaultDisplayNameError::nameTooLong(characters, 64)) << name;
        EXPECT_EQ(error.errorDescription(), "A vault's name is at most 64 characters.");
    }
}

// Only a record of the vault kind may supply the name. A folder's label is refused even though it
// is a readable string, and the label accepted is rendered first, so " Home\t" is kept as "Home".
TEST(VaultDisplayNameTest, LastOpenedNameComesOnlyFromTheVaultRecord) {
    const UUID vault = *UUID::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(VaultLastOpenedName::fromOpenedVaultRecord(VaultRecordSubject::vault(vault), " Home\t"),
              VaultLastOpenedName{"Home"});
    const auto error = thrownBy<VaultDisplayNameError>([&] {
        VaultLastOpenedName::fromOpenedVaultRecord({VaultRecordKind::folder, "f"}, "Home");
    });
    EXPECT_EQ(error, VaultDisplayNameError::notTheVaultRecord(VaultRecordKind::folder));
    EXPECT_EQ(error.errorDescription(),
              "A vault's name comes from its own record's label field; a folder record cannot "
              "supply one.");
    EXPECT_EQ(VaultDisplayNameError::notTheVaultRecord(VaultRecordKind::item).errorDescription(),
              "A vault's name comes from its own record's label field; a item record cannot "
              "supply one.");
}

// --- Refusal notices ---------------------------------------------------------------

TEST(VaultRefusalNoticeTest, ReasonsAreCodedByCaseName) {
    // The raw values are the codes by which a reason is named and found again, so this list fixes
    // their spelling as well as the order of the cases. Renaming a case would leave a code
    // recorded under the old name without a reason.
    std::vector<std::string> names;
    for (auto reason : Reason::allCases()) {
        names.push_back(reason.rawValue());
        EXPECT_EQ(Reason::from(reason.rawValue()), reason);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"boundOne", "boundTwo", "maximumSealedRecordBytes",
                                               "namedAndNotServed", "pagesIncomplete",
                                               "pagesInProgress", "vaultRecordOverItsCap"}));
    EXPECT_EQ(Reason::from("boundOne"), Reason(Reason::boundOne));
    // The lookup is exact: a different case of one letter, or an empty code, gives no reason
    // rather than a near match.
    EXPECT_FALSE(Reason::from("BoundOne"));
    EXPECT_FALSE(Reason::from(""));
}

TEST(VaultRefusalNoticeTest, Sentences) {
    // Builds the sentence that several reasons share, with the name and the cause as its only
    // variable parts.
    const auto refused = [](std::string name, std::string cause) {
        return name + " can't be updated on this computer. A change relayed for this vault " + cause +
               ", so nothing in this vault has changed here and nothing has been sent from "
               "here. Your other devices are unaffected. This clears when a change this computer can "
               "accept arrives.";
    };
    // Different reasons lead to one cause: two size limits both read as too large, and two kinds
    // of missing data both read as incomplete. The user is told what happened, while the code
    // keeps the finer distinction.
    const std::string larger = "was larger than this computer will accept";
    const std::string incomplete = "arrived incomplete";
    EXPECT_EQ(VaultRefusalNotice::headRefused("Home", Reason::boundOne), refused("Home", larger));
    EXPECT_EQ(VaultRefusalNotice::headRefused("Home", Reason::maximumSealedRecordBytes),
              refused("Home", larger));
    EXPECT_EQ(VaultRefusalNotice::headRefused("Home", Reason::namedAndNotServed),
              refused("Home", incomplete));
    EXPECT_EQ(VaultRefusalNotice::headRefused("the vault 31de2013", Reason::pagesIncomplete),
              refused("the vault 31de2013", incomplete));
    // Searching backwards from position 0 can only match at the start, so this tests the opening
    // words alone. Without a name the sentence begins "This vault".
    EXPECT_EQ(VaultRefusalNotice::headRefused(Reason::pagesInProgress).rfind(
                  "This vault can't be updated on this computer. A change relayed for this vault is "
                  "still arriving, so",
                  0),
              0u);
    EXPECT_EQ(VaultRefusalNotice::cause(Reason::vaultRecordOverItsCap), larger);
    // A full vault has its own notice below, but the short cause for the same reason is still the
    // general one about size.
    EXPECT_EQ(VaultRefusalNotice::cause(Reason::boundTwo), larger);

    const auto full = VaultRefusalNotice::headRefused("Home", Reason::boundTwo);
    // The whole text is not repeated here, so its length in characters guards the parts that the
    // next line does not look at. Counting graphemes makes the dash one character, where its UTF-8
    // form has three bytes.
    EXPECT_EQ(platform::text::graphemeCount(full), 420u);
    EXPECT_NE(full.find("This vault is full \u2014 50,000 items"), std::string::npos);
    // This notice ignores the name, so two vaults give identical text.
    EXPECT_EQ(VaultRefusalNotice::headRefused("Work", Reason::boundTwo), full);

    const std::string overCap =
        "Home can't take any more records on this computer. This vault holds as many records as one "
        "vault can, so the change you just made was not saved and nothing already in this vault "
        "has changed. To keep working, export this vault and start a new one.";
    // Unlike the other refusals, this one is about a change made on this computer, so it speaks of
    // the change not being saved and of what to do next. It can be reached directly or through the
    // reason, and both must give the same sentence.
    EXPECT_EQ(VaultRefusalNotice::vaultRecordOverItsCap("Home"), overCap);
    EXPECT_EQ(VaultRefusalNotice::headRefused("Home", Reason::vaultRecordOverItsCap), overCap);
}

// --- Fold notices -------------------------------------------------------------------

TEST(VaultFoldFailureNoticeTest, Sentences) {
    // Close to the refusal sentence, but the cause is a record that could not be read, and it
    // clears when a readable copy arrives and not merely an acceptable change.
    EXPECT_EQ(VaultFoldFailureNotice::text("Home"),
              "Home can't be updated on this computer. A change relayed for this vault arrived as a "
              "record this computer could not read, so nothing in this vault has changed here and "
              "nothing has been sent from here. Your other devices are unaffected. This clears "
              "when a readable copy arrives.");
    // Only a count of exactly 1 takes the singular; 0 is plural.
    EXPECT_EQ(VaultFoldFailureNotice::recordsWaiting(1, false),
              "1 record is waiting for a readable copy.");
    EXPECT_EQ(VaultFoldFailureNotice::recordsWaiting(0, false),
              "0 records are waiting for a readable copy.");
    // The flag adds a second sentence saying that the rest of the vault is current. It may be set
    // only when that is true, since the count alone does not show it.
    EXPECT_EQ(VaultFoldFailureNotice::recordsWaiting(3, true),
              "3 records are waiting for a readable copy. Everything else in this vault is up to "
              "date.");
}

}  // namespace vault_names_notices_tests
}  // namespace quorvane
