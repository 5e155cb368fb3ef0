/*
 * Pins the exact words and display choices behind the settings facts, the account read card and
 * the API token sheets. Each test passes plain values to a content type and compares the strings,
 * flags or optional values that come back, so no window or network is involved. Many tests are
 * tables: a local row type pairs an input with its expected result, and a loop streams the input
 * or title so that a failing row can be told apart. The token tests start from one shared fixture
 * and change their own copy of it. Wording is compared character for character, so a copy change
 * has to be made here as well.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePresentation/content/settings/APITokenSheetsContent.hpp"
#include "QuorvanePresentation/content/settings/AccountReadCardContent.hpp"
#include "QuorvanePresentation/content/settings/SettingsRowContent.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"

namespace quorvane {
namespace settings_content_tests {

using Action = AccountReadCardContent::Action;
using Body = AccountReadCardContent::Body;
using EmptyState = AccountReadCardContent::EmptyState;
using Reads = AccountReadState<std::vector<std::string>>;

// --- Facts, actions and the field limit ----------------------------------------------------

TEST(SettingsFactTest, BlankValuesBecomeTheReasonAndOthersAreTrimmedOnlyAtTheEnds) {
    // One input and what the fact should keep of it. An empty stored value means the input counted
    // as missing, which covers both an absent value and one made only of spaces, tabs or newlines.
    struct Row {
        std::optional<std::string> given;
        std::optional<std::string> stored;
    };
    const std::vector<Row> rows = {
        {"   ", std::nullopt},     {"\n", std::nullopt},          {"\t", std::nullopt},
        {"", std::nullopt},        {std::nullopt, std::nullopt},  {"  a@b.c  ", "a@b.c"},
        {"\n two  words \t", "two  words"},
    };
    // Only the ends are trimmed: "\n two  words \t" keeps the double space in its middle. The
    // spoken text is the label, a comma, then the kept value or the reason, so a blank email reads
    // "Email, No address yet."
    for (const Row& row : rows) {
        const SettingsFact fact("email", "Email", row.given, "No address yet.");
        EXPECT_EQ(fact.value, row.stored) << row.given.value_or("(none)");
        EXPECT_EQ(fact.emptyReason, "No address yet.");
        EXPECT_EQ(fact.accessibilityText(),
                  "Email, " + row.stored.value_or("No address yet."));
    }
}

// The value and the detail are treated differently. " kqt_ab " loses its outer spaces while " not
// secret " keeps them, which is why the expected text has two spaces after the second comma and
// one at its end.
TEST(SettingsFactTest, ADetailIsReadLastAndKeptAsGiven) {
    const SettingsFact fact("prefix", "Prefix", " kqt_ab ", "None.", true, " not secret ");
    EXPECT_EQ(fact.accessibilityText(), "Prefix, kqt_ab,  not secret ");
    // A missing value does not drop the detail: the reason takes the value's place and the detail
    // still follows it.
    const SettingsFact absent("prefix", "Prefix", std::nullopt, "None.", true, "Detail.");
    EXPECT_EQ(absent.shownText(), "None.");
    EXPECT_EQ(absent.accessibilityText(), "Prefix, None., Detail.");
}

TEST(SettingsRowActionTextTest, UnavailableNamesTheReasonAndButtonsCarryTheirRow) {
    EXPECT_EQ(SettingsRowActionText::unavailable("Revoke", "This computer cannot revoke itself."),
              "Revoke is unavailable. This computer cannot revoke itself.");
    // Two rows can both show a button titled "Revoke". The row's name is part of the spoken text
    // so that the two can be told apart without seeing them.
    EXPECT_NE(SettingsRowActionText::available("Revoke", "Release script"),
              SettingsRowActionText::available("Revoke", "Deploy bot"));
    EXPECT_EQ(SettingsRowActionText::available("Revoke", "Deploy bot"), "Revoke, Deploy bot");
}

TEST(SettingsFieldLimitTest, CountsAndCutsUserPerceivedCharacters) {
    // Expected results for one text against a limit of 10. An empty cut means the text already
    // fits and the caller has nothing to replace, which differs from being cut to an empty string.
    struct Row {
        std::string text;
        std::size_t remaining;
        bool warns;
        std::optional<std::string> cut;
    };
    const std::string thumbs = "\U0001F44D\U0001F3FD";  // one character of two scalars
    // Nine letters leave 1 and give no warning; the tenth leaves 0 and warns. The emoji with its
    // skin tone counts once, so with "bcdefghij" it makes 1 + 9 = 10 and is not cut, although that
    // is 11 scalars and 17 UTF-8 bytes. Adding "k" makes 11, and the cut drops the "k" without
    // splitting the emoji.
    const std::vector<Row> rows = {
        {"abcdefghi", 1, false, std::nullopt},
        {"abcdefghij", 0, true, std::nullopt},
        {"abcdefghijklmnopqrstuvwxy", 0, true, "abcdefghij"},
        {thumbs + "bcdefghij", 0, true, std::nullopt},
        {thumbs + "bcdefghijk", 0, true, thumbs + "bcdefghij"},
        {"", 10, false, std::nullopt},
    };
    for (const Row& row : rows) {
        const auto counter = SettingsFieldLimit::counter(row.text, 10, "Name");
        EXPECT_EQ(counter.remaining, row.remaining) << row.text;
        EXPECT_EQ(counter.warns, row.warns) << row.text;
        EXPECT_EQ(SettingsFieldLimit::cut(row.text, 10), row.cut) << row.text;
    }
    // With 25 letters against 10 the counter stops at 0. The remainder is compared as an unsigned
    // size, where 10 - 25 would wrap to a huge number instead of going negative.
    const auto full = SettingsFieldLimit::counter("abcdefghijklmnopqrstuvwxy", 10, "Name");
    EXPECT_EQ(full.text, "0 characters remaining");
    EXPECT_EQ(full.accessibilityText, "0 characters remaining in Name");
}

// --- The account read card ------------------------------------------------------------------

TEST(AccountReadCardContentTest, AnEmptyValueShowsTheEmptyStateOnlyWhenItHasATitle) {
    // A successful read of an empty list, as distinct from a read that failed or has not finished.
    // The title alone decides what it shows: with one, the empty state replaces the rows; without
    // one, the rows are still rendered and the message goes unused.
    const Reads empty = Reads::of({});
    EXPECT_EQ(AccountReadCardContent::body(empty, std::string("No devices"), "Link one."),
              (Body{false, EmptyState{"No devices", "Link one.", Action::none}}));
    EXPECT_EQ(AccountReadCardContent::body(empty, std::nullopt, "Link one."), (Body{true, {}}));
    const Reads some = Reads::of({"a"});
    EXPECT_EQ(AccountReadCardContent::body(some, std::string("No devices"), "Link one."),
              (Body{true, {}}));
    EXPECT_EQ(AccountReadCardContent::body(some, std::nullopt, "Link one."), (Body{true, {}}));
    // A value that is no collection is never empty by default; a caller's test decides.
    const auto number = AccountReadState<int>::of(0);
    // Zero is a real value here, so the rows are rendered even though a title was given. The next
    // check passes a test that treats 0 as empty, and the same value then gives up its rows.
    EXPECT_TRUE(AccountReadCardContent::body(number, std::string("None"), "m").rendersRows);
    EXPECT_FALSE(AccountReadCardContent::body<int>(number, std::string("None"), "m",
                                                   [](const int& v) { return v == 0; })
                     .rendersRows);
}

TEST(AccountReadCardContentTest, EveryOtherStateNamesWhatHappenedAndTheWayOn) {
    // The middle text opens the expected sentence, "Your perks: this build cannot read it." The
    // route "GET /api/x" does not appear in the wording that is shown.
    const AccountRouteGap gap{"GET /api/x", "Your perks", std::nullopt};
    struct Row {
        Reads state;
        EmptyState shown;
    };
    // The action follows from what the user can do next. An ended session or an unlinked computer
    // leads to Security, a refused route or a pending deletion leads to the web, and a gap, a
    // failure or a read in progress offers no button.
    const std::vector<Row> rows = {
        {Reads::unavailable(gap),
         {"This is not readable from here",
          "Your perks: this build cannot read it. Manage it on the web for now.", Action::none}},
        {Reads::sessionEnded("Signed out."),
         {"This computer was signed out", "Signed out.", Action::openSecurity}},
        {Reads::routeRefused("Refused."),
         {"That route does not accept this computer's session", "Refused.", Action::openOnWeb}},
        {Reads::accountDeletionPending("Deleting."),
         {"This account has a pending deletion request", "Deleting.", Action::openOnWeb}},
        {Reads::failed("Broken."), {"This could not be read", "Broken.", Action::none}},
        {Reads::loading(),
         {"Reading this from your account\u2026",
          "This computer is asking your account service, proving who it is with its own device "
          "key. Nothing is being sent.",
          Action::none}},
        {Reads::signedOut(),
         {"This computer is not linked to an account",
          "There is nothing to read until it is. Link it under Security; your local vault "
          "stays separate either way.",
          Action::openSecurity}},
    };
    for (const Row& row : rows) {
        // "Ignored" is passed as both the empty title and the empty message, so a state that
        // wrongly fell back to the caller's wording would show up in the comparison.
        EXPECT_EQ(AccountReadCardContent::body(row.state, std::string("Ignored"), "Ignored"),
                  (Body{false, row.shown}))
            << row.shown.title;
    }
    EXPECT_EQ(AccountReadCardContent::actionTitle(Action::openSecurity), "Open Security");
    EXPECT_EQ(AccountReadCardContent::actionTitle(Action::openOnWeb), "Open on the web \u2197");
}

// --- The token sheets -----------------------------------------------------------------------

AccountAPIToken issuedToken() {
    // A complete active token with fixed dates, so that formatted text does not depend on the
    // clock. Expiry is 90 days after creation. The tests below compare its name, prefix, scopes
    // and expiry word for word, so changing a field here changes their expected strings.
    AccountAPIToken token;
    token.id = "tok1";
    token.name = "Release script";
    token.prefix = "kqt_7fA2";
    token.scopes = {APITokenScope::accountRead, APITokenScope::tokensManage};
    // The parse result is dereferenced without a check, so both date literals must stay valid ISO
    // 8601 text.
    token.createdAt = *platform::parseISO8601("2026-09-10T08:00:00Z");
    token.expiresAt = *platform::parseISO8601("2026-12-09T08:00:00Z");
    token.createdBy = "desktop";
    token.status = APITokenStatus::active;
    return token;
}

// Order is part of the contract: the scope rows are compared as a whole list and then picked by
// position, where index 4 is "billing:read". A new scope placed before it would shift that check.
TEST(NewTokenSheetContentTest, ScopesAndExpiriesInDeclarationOrderWithTheirRoutes) {
    const auto rows = NewTokenSheetContent::scopeRows();
    std::vector<std::string> raw;
    for (const auto& row : rows) {
        raw.push_back(row.rawValue);
    }
    EXPECT_EQ(raw, (std::vector<std::string>{"account:read", "devices:read", "devices:revoke",
                                             "connections:read", "billing:read", "requests:write",
                                             "tokens:manage"}));
    EXPECT_EQ(rows.front().accessibilityLabel,
              "account:read. Read account facts \u2014 email, plan, created date, activity. "
              "Grants GET /api/account, GET /api/activity, GET /api/referrals/me.");
    EXPECT_EQ(rows[4].accessibilityLabel,
              "billing:read. Read plan state and invoice summaries. Grants GET /api/entitlement, "
              "GET /api/billing/invoices.");
    std::vector<std::string> titles;
    for (const auto& option : NewTokenSheetContent::expiryOptions()) {
        titles.push_back(option.title);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"30 days", "90 days", "365 days", "No expiry"}));
    EXPECT_EQ(NewTokenSheetContent::createTitle(false), "Create token");
    EXPECT_EQ(NewTokenSheetContent::createTitle(true), "Creating\u2026");
    EXPECT_EQ(NewTokenSheetContent::storageWarning(),
              "The value is shown once, here, and never again \u2014 Quorvane stores only its "
              "SHA-256. It is never written to this computer's encrypted local keychain, metadata, "
              "receipts or logs.");
}

TEST(IssuedTokenSheetContentTest, TheMaskIsThePrefixAndFortyThreeBulletsWhateverTheValue) {
    // A bullet takes three bytes in UTF-8, so the run is built by appending strings; a repeated
    // single char could not hold one.
    std::string bullets;
    for (int i = 0; i < 43; ++i) {
        bullets += "\u2022";
    }
    EXPECT_EQ(IssuedTokenSheetContent::mask("kqt_7fA2"), "kqt_7fA2_" + bullets);
    // An empty prefix still gets the underscore and the same number of bullets, so the mask's
    // length varies only with the prefix.
    EXPECT_EQ(IssuedTokenSheetContent::mask(""), "_" + bullets);
    EXPECT_EQ(IssuedTokenSheetContent::onlyTimeWarning(issuedToken()),
              "This is the only time Release script can be copied. Quorvane stores the SHA-256 "
              "of the value and its kqt_7fA2 prefix, so it cannot be shown again, re-derived or "
              "recovered.");
    EXPECT_EQ(IssuedTokenSheetContent::neverDrawnNote(45),
              "The value is never drawn on screen. Copy puts it straight on the clipboard, "
              "marked as a password manager's, under a 45-second lease, without it ever existing "
              "as readable text in this app.");
}

TEST(IssuedTokenSheetContentTest, CopyLabelFollowsTheLease) {
    // The arguments are whether the value was copied, whether the countdown is running, the
    // seconds left and the lease length. Copied with 37 seconds left shows both numbers, "45 s
    // lease" and "37s"; once the countdown stops, the label stays "Copied" and drops the second
    // number.
    EXPECT_EQ(IssuedTokenSheetContent::copyLabel(false, false, 0, 45), "Copy");
    EXPECT_EQ(IssuedTokenSheetContent::copyLabel(true, true, 37, 45),
              "Copied, 45 s lease \u00B7 37s");
    EXPECT_EQ(IssuedTokenSheetContent::copyLabel(true, false, 0, 45), "Copied, 45 s lease");
    EXPECT_EQ(IssuedTokenSheetContent::copyAccessibilityLabel(false, 45),
              "Copy the token value to the clipboard under a 45-second lease. It can be copied "
              "once.");
    EXPECT_EQ(IssuedTokenSheetContent::copyAccessibilityLabel(true, 45),
              "Copied, 45 s lease. The value has been spent and cannot be copied again.");
}

TEST(IssuedTokenSheetContentTest, FactsSayWhyAnExpiryOrScopeIsMissing) {
    AccountAPIToken token = issuedToken();
    auto facts = IssuedTokenSheetContent::facts(token, "en_US", "UTC");
    // Stops the test here if the count is wrong, because the lines below index the list directly.
    ASSERT_EQ(facts.size(), 3u);
    EXPECT_EQ(facts[0].accessibilityText(), "Scopes, account:read, tokens:manage");
    EXPECT_TRUE(facts[0].mono);
    // The space before "AM" is U+202F, a narrow no-break space, as ICU's US English time format
    // writes it. An ordinary space typed here would look the same and fail.
    EXPECT_EQ(facts[1].accessibilityText(), "Expiry, Dec 9, 2026, 8:00\u202FAM");
    EXPECT_EQ(facts[2].accessibilityText(),
              "Prefix, kqt_7fA2, The prefix is not secret; it is what a scanner and this list "
              "match on.");
    // Each field goes missing in its own way: an empty list, an unset date and a prefix of blanks.
    // The rows stay in place and give a reason instead of a value, and for the expiry that reason
    // is itself the answer: the token works until it is revoked.
    token.scopes.clear();
    token.expiresAt.reset();
    token.prefix = "  ";
    facts = IssuedTokenSheetContent::facts(token, "en_US", "UTC");
    EXPECT_EQ(facts[0].shownText(), "This token has no scopes.");
    EXPECT_EQ(facts[1].shownText(), "No expiry \u2014 it works until you revoke it.");
    EXPECT_EQ(facts[2].shownText(), "This token has no prefix.");
}

}  // namespace settings_content_tests
}  // namespace quorvane
