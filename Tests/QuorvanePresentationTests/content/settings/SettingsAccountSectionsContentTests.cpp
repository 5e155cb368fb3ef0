/*
 * Checks the words, tones and row actions that the settings sections produce, by passing
 * hand-built records to static content functions and comparing what comes back. Small builders
 * make the link states and tokens, and one fixed locale and time zone goes to the calls that print
 * dates, so the expected strings can be written out in full. Most results are lists of rows, which
 * the tests look up by row id or, where order matters, by index. Many cases come in pairs that
 * differ in one field, so a failing expectation points at the rule that field drives. The tests
 * share only constants and builders, and none relies on another having run first.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QuorvanePlatform/ISODate.hpp"
#include "QuorvanePresentation/content/settings/APITokensSectionContent.hpp"
#include "QuorvanePresentation/content/settings/ClientEnrollmentSettingsContent.hpp"
#include "QuorvanePresentation/content/settings/SettingsAccountSectionsContent.hpp"
#include "QuorvanePresentation/content/settings/SettingsUserSectionsContent.hpp"
#include "QuorvanePresentation/projections/ActivityProjection.hpp"

namespace quorvane {
namespace settings_account_content_tests {

// Dereferences the parse result without testing it, so the argument has to be a well-formed ISO
// 8601 literal.
Date at(const char* iso) { return *platform::parseISO8601(iso); }
// Pins the language and the zone, so the expected dates don't depend on the settings of the
// machine running the tests.
const AccountTextSetting utc{"en_US", "UTC"};
// How 2026-09-10T14:00:00Z prints under the utc setting: 14:00 becomes 2:00 PM. The character
// before PM is U+202F, a narrow no-break space; an ordinary space there would make each comparison
// with this string fail.
const std::string stamp = "Sep 10, 2026, 2:00\u202FPM";

// Builds a link in the linked phase. The same fingerprint goes into the summary and onto the link
// itself, so the two always agree in these tests. The email may be blank or absent, which lets a
// test ask what a linked computer shows without one.
SettingsAccountLink linked(std::optional<std::string> email = "owner@example.com",
                           std::string fingerprint = "a1b2c3d4e5f60718") {
    SettingsAccountLink link;
    link.phase = SettingsAccountLink::Phase::linked;
    // The email is moved because it isn't needed again, while the fingerprint is copied because it
    // is still assigned to the link below.
    link.summary = LinkedAccountSummary{std::move(email), "Studio workstation", fingerprint};
    link.isLinked = true;
    link.fingerprint = fingerprint;
    return link;
}

// Sets the phase alone and leaves the other fields at their defaults, so there is no summary,
// email or fingerprint for a section to read.
SettingsAccountLink signedOut() {
    SettingsAccountLink link;
    link.phase = SettingsAccountLink::Phase::signedOut;
    return link;
}

// Returns a pointer into the caller's vector, valid only while that vector lives and isn't
// resized. If two rows had the same id the first would win. The tests dereference the result
// directly, so the id they ask for must be in the list; nullptr means it isn't.
const SettingsFactItem* find(const std::vector<SettingsFactItem>& items, const std::string& id) {
    for (const auto& item : items) {
        if (item.fact.id == id) {
            return &item;
        }
    }
    return nullptr;
}

// --- Security ------------------------------------------------------------------------------

TEST(SecuritySectionContentTest, TheSessionAndSignInFactsFollowTheLink) {
    // An email of three spaces stands for one that was never sent: the rows below must show their
    // sentence for a missing email, not a blank value.
    auto content = SecuritySectionContent::make(linked("   "), 1, std::nullopt, false);
    EXPECT_EQ(content.session, SecuritySectionContent::Session::linked);
    EXPECT_TRUE(content.showsRelink);
    EXPECT_EQ(find(content.sessionFacts, "email")->fact.shownText(),
              "This computer is linked, but the account has not sent a display email.");
    EXPECT_TRUE(find(content.sessionFacts, "fingerprint")->fact.mono);
    EXPECT_EQ(find(content.signIn, "email-edit")->fact.shownText(), "No email is recorded on this computer.");
    // The mask is eight bullets, although the link passed in carries no password from which a
    // length could be taken.
    EXPECT_EQ(find(content.signIn, "password")->fact.value, "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
    EXPECT_TRUE(find(content.signIn, "password")->action.has_value());
    EXPECT_EQ(find(content.custody, "grants")->fact.value, "1 grant recorded");

    // The last argument decides the tone of the message: true here gives a warning, and false with
    // the message "ok" further down gives a neutral note.
    content = SecuritySectionContent::make(signedOut(), 2, std::string("Signed out."), true);
    EXPECT_EQ(content.session, SecuritySectionContent::Session::signedOut);
    EXPECT_FALSE(content.showsRelink);
    EXPECT_TRUE(content.sessionFacts.empty());
    EXPECT_EQ(find(content.signIn, "password")->fact.shownText(), "This computer is not linked to an account.");
    // Signing out takes the action off the password row but leaves the one on the email row, so
    // the two can't share a single linked check.
    EXPECT_FALSE(find(content.signIn, "password")->action.has_value());
    EXPECT_TRUE(find(content.signIn, "email-edit")->action.has_value());
    EXPECT_EQ(find(content.custody, "grants")->fact.value, "2 grants recorded");
    ASSERT_TRUE(content.message.has_value());
    EXPECT_EQ(content.message->tone, SettingsNoteTone::warning);
    // Zero grants gives no value at all, not "0 grants recorded"; one reads as a singular and two
    // as a plural.
    EXPECT_EQ(SecuritySectionContent::grantsValue(0), std::nullopt);
    EXPECT_EQ(SecuritySectionContent::make(signedOut(), 0, std::string("ok"), false).message->tone,
              SettingsNoteTone::neutral);
}

// --- Connections and advanced --------------------------------------------------------------

TEST(ConnectionsSectionContentTest, EachLocalConnectionReadsItsStateAndVerification) {
    Connection never;
    never.id = UUID::random();
    never.state = ConnectionState::unverified;
    EXPECT_EQ(ConnectionsSectionContent::line(never, utc), "unverified \u00B7 never verified");
    // Copied from the unverified connection, so only the state and the verification details differ
    // between the two lines compared.
    Connection seen = never;
    seen.state = ConnectionState::verified;
    // The optional has to hold a value before its principalLabel can be set on the next line.
    seen.verification = ConnectionVerification{};
    seen.verification->principalLabel = "octocat";
    seen.lastVerifiedAt = at("2026-09-10T14:00:00Z");
    // "verified" appears twice for separate reasons: the first is the connection's state, the
    // second introduces the time taken from lastVerifiedAt.
    EXPECT_EQ(ConnectionsSectionContent::line(seen, utc),
              "verified \u00B7 octocat \u00B7 verified " + stamp);
    AccountConnectionDevice device;
    device.deviceId = "dev1";
    device.deviceName = "Studio workstation";
    device.connections = {AccountConnection{"github", std::nullopt, std::nullopt, std::nullopt,
                                            std::nullopt}};
    const auto reported = ConnectionsSectionContent::reported(device, utc);
    ASSERT_EQ(reported.size(), 1u);
    // The row id joins the device id and the connection's name, dev1 and github, so the same
    // service reported by two devices gets two distinct ids.
    EXPECT_EQ(reported[0].fact.id, "dev1.github");
    EXPECT_EQ(reported[0].fact.label, "github");
}

TEST(AdvancedSectionContentTest, ADeletionRequestShowsItsFactsAndTheRightNotes) {
    // The receipt id is two spaces, which must read as no receipt at all.
    AccountDeletionRequest request{"pending", "  ", at("2026-09-01T00:00:00Z"),
                                   at("2026-09-04T00:00:00Z"), at("2026-09-05T00:00:00Z"), false};
    const auto facts = AdvancedSectionContent::deletion(request, utc);
    EXPECT_EQ(find(facts, "deletion-receipt")->fact.shownText(), "This request carries no receipt id.");
    auto notes = AdvancedSectionContent::deletionNotes(request);
    ASSERT_EQ(notes.size(), 1u);
    // Calling rfind with position 0 can match only at the start of the string, so a result of 0
    // means the note begins with these words. The rest of the sentence is free to change.
    EXPECT_EQ(notes[0].text.rfind("Cancelling is done in the web dashboard", 0), 0u);
    // This is the only field changed between the two calls, so it alone takes the notes from one
    // to three and puts a warning first.
    request.credentialsSuspended = true;
    notes = AdvancedSectionContent::deletionNotes(request);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].tone, SettingsNoteTone::warning);
    EXPECT_EQ(notes[1].tone, SettingsNoteTone::neutral);

    // Both events have the same kind, so the kind alone couldn't tell their rows apart. The
    // position in the list is put in front, giving 0.token.created and 1.token.created.
    const auto events = AdvancedSectionContent::activity(
        {{"token.created", at("2026-09-01T00:00:00Z"), std::nullopt},
         {"token.created", at("2026-09-02T00:00:00Z"), std::nullopt}},
        utc);
    EXPECT_EQ(events[0].fact.id, "0.token.created");
    EXPECT_EQ(events[1].fact.id, "1.token.created");

    // What this computer keeps, and where: the folder, never a version of its layout.
    auto local = AdvancedSectionContent::localRecords(QuorvaneMetadata{}, "/home/o/.local/share/quorvane");
    EXPECT_EQ(find(local, "projects")->fact.shownText(), "No project exists yet.");
    EXPECT_EQ(find(local, "bindings")->fact.value, std::nullopt);
    EXPECT_EQ(find(local, "schema")->fact.label, "Kept in");
    EXPECT_EQ(find(local, "schema")->fact.value, "/home/o/.local/share/quorvane");
    for (const SettingsFactItem& item : local) {
        // Searches the text shown in each row, and the next line does the same for the detail,
        // with an absent detail treated as empty. The row id is printed on failure because the
        // loop gives no other sign of which row broke the rule.
        EXPECT_EQ(item.fact.shownText().find("Version"), std::string::npos) << item.fact.id;
        EXPECT_EQ(item.fact.detail.value_or("").find("schema"), std::string::npos) << item.fact.id;
    }
    // An empty path means the folder couldn't be found, and the row says so in a sentence instead
    // of showing an empty value.
    local = AdvancedSectionContent::localRecords(QuorvaneMetadata{}, "");
    EXPECT_EQ(find(local, "schema")->fact.shownText(), "The folder could not be resolved.");
}

// --- Devices -------------------------------------------------------------------------------

TEST(DevicesSectionContentTest, ThisMacRowFollowsTheLinkPhase) {
    auto row = DevicesSectionContent::thisMac(linked());
    EXPECT_EQ(row.fact.label, "Studio workstation");
    EXPECT_EQ(row.fact.value, "Linked \u00B7 key a1b2c3d4e5f60718");
    EXPECT_TRUE(row.fact.detail.has_value());
    // With no fingerprint the value ends right after "key", with no trailing space left from the
    // join.
    row = DevicesSectionContent::thisMac(linked("a@b.c", ""));
    EXPECT_EQ(row.fact.value, "Linked \u00B7 key");
    row = DevicesSectionContent::thisMac(signedOut());
    EXPECT_EQ(row.fact.label, "This computer");
    EXPECT_EQ(row.fact.shownText(), "Not linked to a Quorvane account. Link it under Security.");
    EXPECT_EQ(row.fact.detail, std::nullopt);
    // In the failed phase the row repeats the link's own failedSentence word for word, so whoever
    // sets that phase must supply text fit to be read by the owner.
    SettingsAccountLink failed;
    failed.phase = SettingsAccountLink::Phase::failed;
    failed.failedSentence = "The keychain could not be read.";
    EXPECT_EQ(DevicesSectionContent::thisMac(failed).fact.shownText(), "The keychain could not be read.");
    // A link built with defaults counts as still being read, not as signed out, so a page drawn
    // before the state arrives doesn't claim that the computer is unlinked.
    EXPECT_EQ(DevicesSectionContent::thisMac(SettingsAccountLink{}).fact.shownText(),
              "Reading this computer's link state from the encrypted local keychain\u2026");
}

TEST(DevicesSectionContentTest, LinkedMacsMarkOnlyAnExactFingerprintAndNoteMorePages) {
    AccountDeviceListing listing;
    // The two fingerprints differ only in letter case. The comparison is exact, so with
    // a1b2c3d4e5f60718 as this computer's own, d2 is marked and d1 is not.
    listing.devices = {{"d1", "Studio workstation", "A1B2C3D4E5F60718", "active", at("2026-01-01T00:00:00Z"), std::nullopt},
                       {"d2", "Laptop", "a1b2c3d4e5f60718", "active", at("2026-01-01T00:00:00Z"), std::nullopt}};
    const auto rows = DevicesSectionContent::linkedMacs(listing, std::string("a1b2c3d4e5f60718"), utc);
    EXPECT_EQ(rows[0].fact.detail, std::nullopt);
    EXPECT_EQ(rows[1].fact.detail, "This computer.");
    EXPECT_EQ(DevicesSectionContent::pagingNote(listing), std::nullopt);
    // A cursor means that the listing is one page of several, so the note must warn that the rows
    // shown aren't the whole list.
    listing.nextCursor = "page2";
    ASSERT_TRUE(DevicesSectionContent::pagingNote(listing).has_value());
    EXPECT_EQ(DevicesSectionContent::pagingNote(listing)->tone, SettingsNoteTone::warning);
}

TEST(DevicesSectionContentTest, ClientLinesAndTheMessagePrecedence) {
    EnrolledClient client;
    client.id = UUID::random();
    client.createdAt = at("2026-09-10T14:00:00Z");
    // No host label has been set, so the line starts straight at "enrolled" with no separator
    // before it.
    EXPECT_EQ(DevicesSectionContent::clientLine(client, utc), "enrolled " + stamp);
    // A label that is present but empty isn't the same as an absent one: it still counts as a part
    // of the line, so the separator stays and the value begins with the middle dot.
    client.hostLabel = "";
    const auto facts = DevicesSectionContent::enrolledClients({client}, utc);
    EXPECT_EQ(facts[0].fact.value, "\u00B7 enrolled " + stamp);
    client.hostLabel = "Codex";
    client.revokedAt = at("2026-09-11T00:00:00Z");
    EXPECT_EQ(DevicesSectionContent::clientLine(client, utc),
              "Codex \u00B7 enrolled " + stamp + " \u00B7 revoked");
    // Two messages compete here. The first wins and brings its own flag, so the tone is a warning
    // even though the second message's flag is false. The second is used only when the first is
    // absent, and with neither there is no note.
    const auto both = DevicesSectionContent::message("phones", true, "mirror", false);
    EXPECT_EQ(both->text, "phones");
    EXPECT_EQ(both->tone, SettingsNoteTone::warning);
    EXPECT_EQ(DevicesSectionContent::message(std::nullopt, false, "mirror", false)->text, "mirror");
    EXPECT_EQ(DevicesSectionContent::message(std::nullopt, false, std::nullopt, false), std::nullopt);
}

// --- Profile, perks and support ------------------------------------------------------------

TEST(ProfileSectionContentTest, TheAccountEmailNotesADifferenceFromTheRecordedOne) {
    const AccountProfile profile{"acct", std::string("owner@example.com"), at("2026-02-03T10:00:00Z")};
    auto facts = ProfileSectionContent::account(profile, linked("owner@example.com"), utc);
    EXPECT_EQ(find(facts, "account-email")->fact.detail, std::nullopt);
    EXPECT_EQ(find(facts, "account-created")->fact.value, "Created Feb 3, 2026");
    // One leading space is enough to count as a different email, because the addresses are
    // compared as they stand, without trimming.
    facts = ProfileSectionContent::account(profile, linked(" owner@example.com"), utc);
    EXPECT_TRUE(find(facts, "account-email")->fact.detail.has_value());
    // A link with no recorded email also gets the note; only an exact match leaves the detail
    // empty.
    facts = ProfileSectionContent::account(profile, SettingsAccountLink{}, utc);
    EXPECT_TRUE(find(facts, "account-email")->fact.detail.has_value());

    const auto details = ProfileSectionContent::details(signedOut());
    EXPECT_EQ(find(details, "email")->fact.shownText(), "This computer is not linked to an account.");
    EXPECT_EQ(find(details, "device-name")->fact.shownText(), "This computer has not been named.");
    EXPECT_EQ(ProfileSectionContent::linkCard(signedOut()),
              ProfileSectionContent::LinkCard::signedOut);
    EXPECT_EQ(ProfileSectionContent::linkCard(linked()), ProfileSectionContent::LinkCard::none);
    // The list searched here is a temporary. It lives until the end of the full expression, which
    // is long enough for the pointer from find to be read inside the same expectation.
    EXPECT_EQ(find(ProfileSectionContent::details(linked(std::nullopt)), "email")->fact.shownText(),
              "Your account has not sent a display email to this computer.");
}

TEST(PerksSectionContentTest, OffersClaimDirectlyOnlyWithAnAcceptedCode) {
    PartnerOffer offer;
    offer.id = "o1";
    offer.partner = "acme";
    offer.title = "3 months free";
    // The host in this template, acme.example.com, is what the accessible name says will open, so
    // a listener learns the destination before leaving the program.
    offer.claimURLTemplate = "https://acme.example.com/claim?ref={ref}";
    // QRV4ABCD is taken as a valid referral code, so the card claims directly. The code "lower"
    // further down is not, and the card then has no claim URL and sends the owner to the web
    // instead.
    auto card = PerksSectionContent::offer(offer, std::string("QRV4ABCD"));
    EXPECT_EQ(card.monogram, "A");
    EXPECT_EQ(card.claimTitle, "Claim \u2197");
    EXPECT_EQ(card.claimAccessibleName,
              "Claim the acme partner offer. Opens acme.example.com in your browser.");
    EXPECT_EQ(card.accessibleName, "Partner offer from acme. 3 months free.");
    card = PerksSectionContent::offer(offer, std::string("lower"));
    EXPECT_EQ(card.claimTitle, "Claim on the web \u2197");
    EXPECT_EQ(card.claimURL, std::nullopt);
    // An empty partner name must give an empty monogram, since there is no first letter to
    // capitalise as there is with acme and A.
    offer.partner = "";
    EXPECT_EQ(PerksSectionContent::offer(offer, std::nullopt).monogram, "");

    using Perks = AccountReadState<std::vector<PartnerOffer>>;
    EXPECT_EQ(PerksSectionContent::perksEmpty(Perks::of({}))->title, "No partner offers yet.");
    // Null means there are offers to draw. A loaded but empty list, a failed read and a signed-out
    // state each get placeholder text instead, so an empty list is never confused with a failure.
    EXPECT_EQ(PerksSectionContent::perksEmpty(Perks::of({offer})), std::nullopt);
    EXPECT_EQ(PerksSectionContent::perksEmpty(Perks::failed("down"))->title,
              "Partner offers could not be loaded");
    EXPECT_EQ(PerksSectionContent::perksEmpty(Perks::signedOut())->message,
              "The partner catalog could not be read from this computer.");
    AccountReferralSummary summary;
    summary.link = "   ";
    EXPECT_EQ(PerksSectionContent::referral(summary, utc)[0].fact.shownText(),
              "Your account has no referral link.");
}

TEST(SupportSectionContentTest, TheVersionReadsWhatTheBundleDeclares) {
    EXPECT_EQ(SupportSectionContent::version("0.1.0", "010"), "0.1.0 (010)");
    EXPECT_EQ(SupportSectionContent::version("0.1.0", std::nullopt), "0.1.0");
    // A build number without a version isn't shown by itself: the 010 is dropped and the line
    // calls this a development build.
    EXPECT_EQ(SupportSectionContent::version(std::nullopt, "010"),
              "Development build (no bundle version)");
    // The version is a single space, present but blank, and must read as not recorded. The last
    // argument is the number of waiting requests.
    auto facts = SupportSectionContent::build(std::string(" "), std::nullopt, std::nullopt, 1);
    EXPECT_EQ(find(facts, "version")->fact.shownText(), "No version is recorded.");
    // The kind of build and what waits, in an owner's words: no channel's name, no
    // "invocations". A build that declares no channel is a release, as the program takes it.
    EXPECT_EQ(find(facts, "channel")->fact.label, "Kind of build");
    EXPECT_EQ(find(facts, "channel")->fact.value, "Release");
    EXPECT_EQ(find(facts, "receipts")->fact.label, "Waiting for you");
    EXPECT_EQ(find(facts, "receipts")->fact.value, "1 request");
    facts = SupportSectionContent::build(std::nullopt, std::nullopt, std::string("development-signed"), 2);
    EXPECT_EQ(find(facts, "channel")->fact.value, "Development build");
    EXPECT_EQ(find(facts, "receipts")->fact.value, "2 requests");
    facts = SupportSectionContent::build(std::nullopt, std::nullopt, std::string("production-signed"), 0);
    EXPECT_EQ(find(facts, "channel")->fact.value, "Release");
    // Zero has a sentence of its own rather than "0 requests".
    EXPECT_EQ(find(facts, "receipts")->fact.shownText(), "Nothing is waiting on a human right now.");
}

// --- API tokens ----------------------------------------------------------------------------

AccountAPIToken token(std::string id, APITokenStatus status, bool predates = false) {
    AccountAPIToken made;
    made.id = std::move(id);
    made.name = "Release script";
    made.prefix = "kqt_7fA2";
    made.createdAt = at("2026-09-10T08:00:00Z");
    made.createdBy = "desktop";
    made.status = status;
    made.predatesMfa = predates;
    return made;
}

TEST(APITokensSectionContentTest, EveryListingStateHasItsWordsAndItsWayOn) {
    using Listing = APITokensSectionContent::Listing;
    // One case of the table below: a listing state and an optional failure go in, and the expected
    // title and action id come out. A null action means that the state offers no button.
    struct Row {
        Listing listing;
        std::optional<APITokenFailure> failure;
        std::string title;
        std::optional<std::string> action;
    };
    // Two rows hold a failed listing. The typed failure passed beside it separates them:
    // predatesMfa leads to making a new token, while a failure without one just offers to try
    // again.
    const std::vector<Row> rows = {
        {Listing::of({}), std::nullopt, "No API tokens yet.", std::nullopt},
        {Listing::sessionEnded("This computer was signed out. Link it again under Security."),
         std::nullopt, "This computer was signed out", "open-security"},
        {Listing::routeRefused("no"), std::nullopt, "This route does not accept this computer's session",
         "open-web"},
        {Listing::accountDeletionPending("pending"), std::nullopt,
         "This account has a pending deletion request", "open-web"},
        {Listing::failed("old"), APITokenFailure(APITokenFailure::Case::predatesMfa, "old"),
         "This credential predates two-factor", "new-token"},
        {Listing::failed("down"), std::nullopt, "Your tokens could not be read", "try-again"},
        {Listing::loading(), std::nullopt, "Loading your tokens\u2026", std::nullopt},
        {Listing::signedOut(), std::nullopt, "Not linked", "open-security"},
        {Listing::unavailable(AccountRouteGap{"GET /api/tokens", "Tokens", std::nullopt}),
         std::nullopt, "Manage tokens on the web for now", "open-web"},
    };
    for (const Row& row : rows) {
        const auto empty = APITokensSectionContent::empty(row.listing, row.failure);
        // Stops the test before the dereferences below if a state has no placeholder. The title
        // names the table row that failed.
        ASSERT_TRUE(empty.has_value()) << row.title;
        EXPECT_EQ(empty->title, row.title);
        // Reduces the action to an optional id, so a single comparison covers both the states with
        // a button and those without one.
        EXPECT_EQ(empty->action ? std::optional<std::string>(empty->action->id) : std::nullopt,
                  row.action)
            << row.title;
        EXPECT_TRUE(APITokensSectionContent::padded(row.listing));
    }
    AccountTokenListing one;
    one.tokens = {token("t1", APITokenStatus::active)};
    // Once a token is listed, the placeholder and the padding go together: this returns null and
    // padded returns false, the reverse of the states in the table.
    EXPECT_EQ(APITokensSectionContent::empty(Listing::of(one), std::nullopt), std::nullopt);
    EXPECT_FALSE(APITokensSectionContent::padded(Listing::of(one)));
}

TEST(APITokensSectionContentTest, TokenRowsCarryLineageTwoFactorAndTheRightAction) {
    AccountTokenListing listing;
    auto child = token("t2", APITokenStatus::active, true);
    // The detail names the parent by its id, as kqt_t1, and not by the parent's prefix kqt_7fA2.
    child.parentTokenId = "t1";
    // The order matters, because the rows are checked by index: active, active but older than
    // two-factor, revoked, expired.
    listing.tokens = {token("t1", APITokenStatus::active), child,
                      token("t3", APITokenStatus::revoked, true),
                      token("t4", APITokenStatus::expired)};
    const auto rows = APITokensSectionContent::tokens(listing, "en_US", "UTC");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].action->id, "revoke");
    EXPECT_EQ(rows[0].action->kind, SettingsRowActionKind::destructive);
    // An active token that predates two-factor offers a replacement where a plain active one
    // offers to be revoked.
    EXPECT_EQ(rows[1].action->id, "new-token");
    EXPECT_NE(rows[1].fact.detail->find("Created by token kqt_t1, not by you directly."),
              std::string::npos);
    EXPECT_NE(rows[1].fact.detail->find("This token was created before two-factor was enabled"),
              std::string::npos);
    // This token also has the two-factor flag set, but it is revoked, so it gets neither the
    // action nor the advice. Status is what decides first.
    EXPECT_FALSE(rows[2].action.has_value());
    EXPECT_EQ(rows[2].fact.detail->find("two-factor"), std::string::npos);
    EXPECT_FALSE(rows[3].action.has_value());

    // The dialog uses both labels of the token: the button carries its name, Release script, and
    // the message its prefix, kqt_7fA2.
    const auto dialog = APITokensSectionContent::revokeDialog(listing.tokens[0]);
    EXPECT_EQ(dialog.title, "Revoke this token?");
    EXPECT_EQ(dialog.confirm, "Revoke Release script");
    EXPECT_EQ(dialog.cancel, "Keep it");
    EXPECT_EQ(dialog.message,
              "kqt_7fA2 stops working on its next request. Anything using it will start failing. "
              "This cannot be undone; issue a new token instead.");
    // The command holds a shortened placeholder in place of a token, and the path is appended
    // straight to the address given, which here has no trailing slash.
    EXPECT_EQ(APITokensSectionContent::usage("https://account.example.com"),
              "curl -H \"Authorization: Bearer kqt_\u2026\" https://account.example.com/api/account");
    EXPECT_EQ(APITokensSectionContent::scopes().size(), 7u);
}

// --- Enrolled clients ----------------------------------------------------------------------

TEST(ClientEnrollmentSettingsContentTest, DetailLinesHostsAndTheEnrolRule) {
    EnrolledClient client;
    client.id = UUID::random();
    client.displayName = "Laptop";
    client.hostLabel = "Codex";
    client.createdAt = at("2026-09-10T14:00:00Z");
    client.identificationStrength = AgentIdentificationStrength::fileLocation;
    // Set to the same moment as createdAt, so one expected stamp serves both dates in the line
    // below.
    client.rotatedAt = at("2026-09-10T14:00:00Z");
    client.status = EnrolledClientStatus::active;
    // The parts come in a fixed order: host, enrolment, how the client is identified, then the
    // rotation.
    EXPECT_EQ(ClientEnrollmentSettingsContent::detail(client, utc),
              "Codex \u00B7 Enrolled " + stamp +
                  " \u00B7 Identified by its file location only: any program that runs as that "
                  "file in that folder is the same agent. \u00B7 rotated " + stamp);
    const auto row = ClientEnrollmentSettingsContent::row(client, true, utc);
    EXPECT_TRUE(row.showsPaused);
    EXPECT_TRUE(row.showsRotate);
    EXPECT_FALSE(row.showsGrant);
    EXPECT_EQ(ClientEnrollmentSettingsContent::host(client), MCPInstallSnippet::Host::codex);
    client.hostLabel = "Cursor";
    EXPECT_EQ(ClientEnrollmentSettingsContent::host(client), MCPInstallSnippet::Host::cursor);
    // A label that matches no known host falls back to claudeCode, and so does a missing one, so
    // there is always a snippet to offer.
    client.hostLabel = "Emacs";
    EXPECT_EQ(ClientEnrollmentSettingsContent::host(client), MCPInstallSnippet::Host::claudeCode);
    client.hostLabel.reset();
    EXPECT_EQ(ClientEnrollmentSettingsContent::host(client), MCPInstallSnippet::Host::claudeCode);
    client.status = EnrolledClientStatus::revoked;
    // The arguments are the same as for the earlier row; only the status has changed, and that
    // alone removes the rotate control.
    const auto gone = ClientEnrollmentSettingsContent::row(client, true, utc);
    EXPECT_FALSE(gone.active);
    EXPECT_FALSE(gone.showsRotate);
    // Spaces, newlines and tabs alone don't make a name, while padding around real text doesn't
    // block enrolment.
    EXPECT_FALSE(ClientEnrollmentSettingsContent::enrollEnabled(" \n\t "));
    EXPECT_TRUE(ClientEnrollmentSettingsContent::enrollEnabled(" api "));
}

// A name longer than a client's name is kept says, before and after it is enrolled, that it
// is cut and what it is kept as; one kept whole says nothing.
TEST(ClientEnrollmentSettingsContentTest, ANameLongerThanItIsKeptSaysItIsCut) {
    const std::string typed =
        "Claude Code on the build machine in the basement, running the nightly API jobs!";
    // Guards the example itself: 79 plain ASCII characters is well past the limit of 64, so the
    // note has something to cut. The 64th character falls inside "nightly", which is why the
    // quoted name ends in "ni".
    ASSERT_EQ(typed.size(), 79u);
    EXPECT_EQ(ClientEnrollmentSettingsContent::nameCutNote(typed),
              "A client's name is kept to its first 64 characters, so this one is enrolled as "
              "\u201CClaude Code on the build machine in the basement, running the ni\u201D.");
    // Exactly 64 characters fits, so the note starts at 65 and not at the limit.
    EXPECT_EQ(ClientEnrollmentSettingsContent::nameCutNote(typed.substr(0, 64)), std::nullopt);
    EXPECT_EQ(ClientEnrollmentSettingsContent::nameCutNote(""), std::nullopt);
}

// A revocation asks first and says what it does, as the token page's does; the revoked
// clients the list keeps are counted on the button that folds them.
TEST(ClientEnrollmentSettingsContentTest, RevokingAsksAndRevokedClientsAreCountedApart) {
    const auto dialog = ClientEnrollmentSettingsContent::revokeDialog("Laptop");
    EXPECT_EQ(dialog.title, "Revoke this client?");
    EXPECT_EQ(dialog.confirm, "Revoke Laptop");
    EXPECT_EQ(dialog.cancel, "Keep it");
    EXPECT_EQ(dialog.message.rfind("Laptop stops being named on approvals at once", 0), 0u);
    EXPECT_NE(dialog.message.find("cannot be undone"), std::string::npos);
    // The flag says whether the revoked clients are showing now, and the label offers the
    // opposite. The count appears only when offering to show them, though the hide label still
    // follows singular and plural.
    EXPECT_EQ(ClientEnrollmentSettingsContent::revokedToggle(1, false), "Show 1 revoked client");
    EXPECT_EQ(ClientEnrollmentSettingsContent::revokedToggle(3, false), "Show 3 revoked clients");
    EXPECT_EQ(ClientEnrollmentSettingsContent::revokedToggle(1, true), "Hide the revoked client");
    EXPECT_EQ(ClientEnrollmentSettingsContent::revokedToggle(2, true), "Hide the revoked clients");
}

// Settings › Support counts what waits on the owner from the Activity sheet's own lines.
TEST(SupportSectionContentTest, OpenInvocationsCountOnlyWhatStillWaits) {
    // The invocation was pending and was then executed. Its earlier pending decision must not keep
    // it in the count, so the list of waiting lines is empty and the row shows its sentence for
    // zero.
    const std::vector<ReceiptInvocation> invocations = {
        {UUID::random(), std::nullopt, std::nullopt, "github.rate_limit",
         {AuditDecision::pending, AuditDecision::executed}}};
    const auto facts = SupportSectionContent::build(std::nullopt, std::nullopt, std::nullopt,
                                                    waitingLines(invocations).size());
    EXPECT_EQ(find(facts, "receipts")->fact.shownText(), "Nothing is waiting on a human right now.");
}

}  // namespace settings_account_content_tests
}  // namespace quorvane
