/*
 * Checks the wording and state shown when requests are approved from a paired phone: refusals,
 * decision outcomes, the list of phones, mirroring, arming, production banners and pairing. The
 * tests build projections, grants or a small document by hand, pass them to copy types that make
 * sentences or content types that add symbols, tones and enabled flags, and compare the results.
 * Times are passed in as values derived from one fixed instant and formatted with a fixed locale
 * and zone, so the clock plays no part. Much of the wording is compared exactly, so a change of
 * copy has to be made here too.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePresentation/content/remote/ProductionBannerContent.hpp"
#include "QuorvanePresentation/content/remote/RemoteArmingContent.hpp"
#include "QuorvanePresentation/content/remote/RemoteDecisionOutcomeContent.hpp"
#include "QuorvanePresentation/content/remote/RemoteDevicesContent.hpp"
#include "QuorvanePresentation/content/remote/RemoteMirroringContent.hpp"
#include "QuorvanePresentation/content/remote/RemotePairingContent.hpp"
#include "Support/FixedIDs.hpp"
#include "Support/MetadataDocumentBuilder.hpp"

namespace quorvane {
namespace remote_content_tests {

using namespace std::chrono_literals;
using testing::fixedID;
using Kind = RemoteDecisionOutcomeProjection::Kind;

// Starting on a full hour keeps offsets easy to follow: t0 + 2h is shown as 10:00 AM, and a day
// earlier as Jan 14 at the same time.
const Date t0 = Date{} + 1'800'000'000s;  // 2027-01-15 08:00 UTC
// Locale and zone both shape the expected text. Formatted times have a narrow no-break space,
// U+202F, before AM, which looks like a plain space but does not compare equal to one.
const PromptDateStyle dates{"en_US", "UTC"};
// Codes that must have a sentence of their own. A code added here is also held to the rules of the
// loop below: distinct, free of the raw code, and saying that nothing was approved.
const std::vector<std::string> refusalCodes{
    "unknown_pending",    "deciding_device_unrecognised", "roster_unavailable",
    "decision_replayed",  "presence_unavailable",         "coverage_empty",
    "request_changed",    "digest_mismatch",              "decision_stale"};

// A code without a sentence, the empty one included, gets one shared fallback. The fallback obeys
// the same rules as the named sentences: it does not repeat the code and still says that nothing
// was approved.
TEST(RemoteRefusalCopy, EverySentenceIsItsOwnAndSaysNothingWasApproved) {
    std::set<std::string> seen;
    const std::string unnamed = RemoteRefusalCopy::sentence("some_future_reason");
    EXPECT_EQ(unnamed, RemoteRefusalCopy::sentence(""));
    EXPECT_EQ(unnamed.find("some_future_reason"), std::string::npos);
    for (const auto& code : refusalCodes) {
        const std::string sentence = RemoteRefusalCopy::sentence(code);
        SCOPED_TRACE(code);
        // insert reports false when the sentence is already in the set, so two codes sharing one
        // text fail here.
        EXPECT_TRUE(seen.insert(sentence).second);
        EXPECT_NE(sentence, unnamed);
        EXPECT_EQ(sentence.find(code), std::string::npos);
        // The first letter is left off so that the search matches both "Nothing" at the start of a
        // sentence and "nothing" inside one.
        EXPECT_NE(sentence.find("othing was approved"), std::string::npos);
    }
    EXPECT_NE(unnamed.find("othing was approved"), std::string::npos);
    const std::string empty = RemoteRefusalCopy::sentence("coverage_empty");
    EXPECT_NE(empty.find("don't cover anything"), std::string::npos);
    // Empty coverage is an ordinary outcome, so its sentence must not hint at interference with
    // the request.
    for (const char* word : {"tamper", "forged", "altered", "attack", "mismatch"}) {
        EXPECT_EQ(empty.find(word), std::string::npos) << word;
    }
    // What the phone was told is looked up separately from why this computer refused.
    // unknown_pending has a refusal sentence but nothing to report here, so a caller has to handle
    // a missing value.
    EXPECT_EQ(RemoteRefusalCopy::wireSentence(std::nullopt), std::nullopt);
    EXPECT_EQ(RemoteRefusalCopy::wireSentence("unknown_pending"), std::nullopt);
    EXPECT_EQ(RemoteRefusalCopy::wireSentence("agent_abandoned"),
              "Your phone was told the agent had stopped waiting.");
}

// A refusal's body is put together from up to three parts: the check, the sentence for the reason
// and what the phone was told. The other kinds are checked through a table of headlines.
TEST(RemoteDecisionOutcomeCopy, HeadlinesBodiesAndTheRefusalBody) {
    RemoteDecisionOutcomeProjection refused;
    refused.kind = Kind::refused;
    refused.refusedAtCheck = "4";
    refused.refusalReason = "request_changed";
    // This is a separate field from refusalReason, even though both hold the same code here. It
    // supplies the last part of the body, "Your phone was told the request had changed."
    refused.wireCancelReason = "request_changed";
    refused.decidingDeviceName = "Ada's phone";
    RemoteDecisionOutcomeCopy copy(refused);
    EXPECT_EQ(copy.headline, "Refused on this computer");
    EXPECT_EQ(copy.body, "Check 4. " + RemoteRefusalCopy::sentence("request_changed") +
                             " Your phone was told the request had changed.");
    EXPECT_TRUE(copy.isRefusal);

    // With no check, reason or wire reason set, the body shrinks to the fallback sentence alone,
    // with no "Check" prefix and nothing after it.
    RemoteDecisionOutcomeProjection bare;
    bare.kind = Kind::refused;
    EXPECT_EQ(RemoteDecisionOutcomeCopy(bare).body, RemoteRefusalCopy::sentence(""));

    struct Case {
        Kind kind;
        std::optional<std::string> name, id;
        std::string headline;
    };
    // The headline prefers the phone's name, then its id, and drops the "on ..." part when it has
    // neither, as the first three rows show. An undecided request says "your phone" even though a
    // name and an id are supplied.
    const std::vector<Case> cases{
        {Kind::allowedOnce, "Ada's phone", "P1", "Approved on Ada's phone"},
        {Kind::allowedOnce, std::nullopt, std::nullopt, "Approved"},
        {Kind::grantedPendingArm, std::nullopt, "P1", "Approved on P1 \u2014 waiting for you here"},
        {Kind::denied, "Ada's phone", std::nullopt, "Declined on Ada's phone"},
        {Kind::noDecisionYet, "Ada's phone", "P1", "Still waiting for your phone"},
    };
    for (const auto& c : cases) {
        RemoteDecisionOutcomeProjection outcome;
        outcome.kind = c.kind;
        outcome.decidingDeviceName = c.name;
        outcome.decidingDeviceID = c.id;
        // The production flag is set for the declined case alone, so the chip is expected there
        // and must be absent from the other kinds.
        outcome.coveredProduction = c.kind == Kind::denied;
        RemoteDecisionOutcomeCopy made(outcome);
        EXPECT_EQ(made.headline, c.headline);
        EXPECT_FALSE(made.isRefusal);
        EXPECT_EQ(made.showsProductionChip, c.kind == Kind::denied);
    }
    // A grant from the phone still has to be confirmed on this computer, so the body must say that
    // it has no force yet, even without a device name.
    RemoteDecisionOutcomeProjection granted;
    granted.kind = Kind::grantedPendingArm;
    EXPECT_NE(RemoteDecisionOutcomeCopy(granted).body.find("authorizes nothing yet"),
              std::string::npos);
    EXPECT_NE(RemoteDecisionOutcomeCopy(RemoteDecisionOutcomeProjection::noDecisionYet())
                  .body.find("Nothing has been answered yet"),
              std::string::npos);
}

// One outcome object is changed step by step, so fields set earlier carry over into later steps;
// the order of the assignments matters.
TEST(RemoteDecisionOutcomeContent, SymbolsTonesAndTheCheckLine) {
    RemoteDecisionOutcomeProjection outcome;
    outcome.kind = Kind::allowedOnce;
    const auto allowed = RemoteDecisionOutcomeContent::of(outcome);
    outcome.kind = Kind::grantedPendingArm;
    const auto granted = RemoteDecisionOutcomeContent::of(outcome);
    // An approval that still waits to be armed shares symbol and tone with a completed one, which
    // leaves the text as what tells them apart.
    EXPECT_EQ(allowed.symbol, granted.symbol);
    EXPECT_EQ(allowed.tone, RemoteOutcomeTone::success);
    EXPECT_EQ(granted.tone, RemoteOutcomeTone::success);
    EXPECT_FALSE(granted.checkLine);
    EXPECT_EQ(granted.accessibilityLabel, granted.headline + ". " + granted.body);

    outcome.kind = Kind::refused;
    outcome.refusalReason = "decision_stale";
    // A reason code alone gives no check line; the line needs the name of the check that refused.
    EXPECT_FALSE(RemoteDecisionOutcomeContent::of(outcome).checkLine);
    // The check is text, not a number, so a name such as "9a" has to come through unchanged.
    outcome.refusedAtCheck = "9a";
    auto refused = RemoteDecisionOutcomeContent::of(outcome);
    EXPECT_EQ(refused.symbol, "exclamationmark.triangle.fill");
    EXPECT_EQ(refused.checkLine, "Refused at check 9a \u00b7 decision_stale");
    // The spoken form replaces the middle dot with words, since the dot means little when read
    // aloud.
    EXPECT_EQ(refused.checkLineAccessibility, "Refused at check 9a, reason code decision_stale");
    // Without a reason the line remains and says so, as "no reason code" on screen and "reason
    // code none" when spoken.
    outcome.refusalReason.reset();
    refused = RemoteDecisionOutcomeContent::of(outcome);
    EXPECT_EQ(refused.checkLine, "Refused at check 9a \u00b7 no reason code");
    EXPECT_EQ(refused.checkLineAccessibility, "Refused at check 9a, reason code none");
}

// Takes live grants, grants waiting for confirmation, then generation, while the device itself is
// filled with generation first. phone(1, 0, 2) is therefore a phone with one live grant, none
// waiting, paired for the second time. All three are integers, so a swap would compile.
RemotePairedDevice phone(std::int64_t live, std::int64_t pending, std::int64_t generation) {
    return {"PHONE-ID-1", "Ada's phone", t0, generation, live, pending};
}

// Follows the counts through the sentences: singular and plural forms, clauses that vanish at
// zero, and the device id, which must stay out of the row detail.
TEST(RemoteDevicesCopy, RowDetailConfirmationAndEndedSentences) {
    // Nothing waits and the generation is 1, so both of those clauses are left out and the detail
    // ends after the live grants.
    EXPECT_EQ(RemoteDevicesCopy::rowDetail(phone(1, 0, 1), dates),
              "paired Jan 15, 2027, 8:00\u202fAM \u00b7 1 live grant");
    // Zero live grants are still stated, unlike a zero count of waiting ones, and generation 2
    // adds the re-paired clause at the end.
    const std::string repaired = RemoteDevicesCopy::rowDetail(phone(0, 2, 2), dates);
    EXPECT_NE(repaired.find("0 live grants \u00b7 2 waiting for you"), std::string::npos);
    EXPECT_TRUE(repaired.ends_with(" \u00b7 re-paired (generation 2)"));
    EXPECT_EQ(repaired.find("PHONE-ID-1"), std::string::npos);

    // Waiting grants are counted as part of the live ones, hence "1 of them": phone(1, 1, 1) has
    // one live grant, and that same grant is waiting.
    EXPECT_EQ(RemoteDevicesCopy::unpairConfirmation(phone(1, 1, 1)),
              "Unpairing Ada's phone ends every grant it created. There is 1 live grant from this "
              "phone right now. 1 of them is still waiting for you to confirm on this computer. This "
              "cannot be undone: pairing the phone again does not bring the grants back, and it "
              "will have to be paired from the beginning.");
    // With nothing waiting, the middle sentence disappears and "This cannot" follows the live
    // count directly; a gap or a doubled space there would fail the match.
    EXPECT_TRUE(RemoteDevicesCopy::unpairConfirmation(phone(0, 0, 1))
                    .starts_with("Unpairing Ada's phone ends every grant it created. There are 0 "
                                 "live grants from this phone right now. This cannot"));
    EXPECT_NE(RemoteDevicesCopy::unpairConfirmation(phone(3, 2, 1)).find("2 of them are still"),
              std::string::npos);

    // Zero has its own sentence instead of "0 live grants were ended", one uses the singular and
    // larger counts the plural.
    EXPECT_EQ(RemoteDevicesCopy::endedSentence(0), "It had no live grants, so none were ended.");
    EXPECT_EQ(RemoteDevicesCopy::endedSentence(1), "1 live grant was ended for good.");
    EXPECT_EQ(RemoteDevicesCopy::unpairedMessage("Ada's phone", 2),
              "Ada's phone was unpaired. 2 live grants were ended for good. Re-pairing does not "
              "bring them back.");
}

// A list with phones fills the rows, while the other states show a title and message in their
// place. The padded flag separates the two layouts.
TEST(RemoteDevicesCardContent, EveryStateAndTheRows) {
    // The second phone is written out field by field, so its numbers follow the device's own
    // order: generation 2, no live grants, none waiting.
    const auto loaded = RemoteDevicesCardContent::of(
        RemoteDevicesState::of({phone(1, 0, 1), {"PHONE-ID-2", "Work phone", t0, 2, 0, 0}}), dates);
    EXPECT_FALSE(loaded.padded);
    ASSERT_EQ(loaded.rows.size(), 2u);
    EXPECT_EQ(loaded.rows[0].fact.label, "Ada's phone");
    EXPECT_EQ(loaded.rows[0].fact.detail, std::nullopt);
    EXPECT_EQ(loaded.rows[1].fact.id, "PHONE-ID-2");
    ASSERT_TRUE(loaded.rows[1].fact.detail);
    for (const auto& row : loaded.rows) {
        // The id identifies a row, as fact.id shows, but it must not be read out to the user.
        EXPECT_EQ(row.fact.accessibilityText().find(row.phoneDeviceID), std::string::npos);
    }

    // An empty message in this table means that the message is not compared. It does not say that
    // the card shows no message: the empty list does have one, which the next test checks.
    struct Case {
        RemoteDevicesState state;
        std::string title;
        std::string message;
    };
    const std::vector<Case> cases{
        {RemoteDevicesState::of({}), "No phone is paired with this computer.", ""},
        {RemoteDevicesState::unavailable(RemoteDevicesCopy::noBrokerGap()),
         "Paired phones are not readable here", RemoteDevicesCopy::noBrokerGap().sentence()},
        {RemoteDevicesState::failed("The broker stopped."), "Paired phones could not be read",
         "The broker stopped."},
        {RemoteDevicesState::sessionEnded("Signed out."), "Paired phones could not be read",
         "Signed out."},
        {RemoteDevicesState::loading(), "Reading this computer's pairing records\u2026",
         "The pairing records live with the broker, beside the encrypted local keychain. Nothing "
         "is being asked of your account."},
        {RemoteDevicesState::signedOut(), "This computer is not linked to an account", ""},
    };
    for (const auto& c : cases) {
        const auto content = RemoteDevicesCardContent::of(c.state, dates);
        SCOPED_TRACE(c.title);
        EXPECT_TRUE(content.padded);
        ASSERT_TRUE(content.empty);
        EXPECT_EQ(content.empty->title, c.title);
        if (!c.message.empty()) {
            EXPECT_EQ(content.empty->message, c.message);
        }
    }
    EXPECT_NE(RemoteDevicesCopy::noBrokerGap().sentence().find("credential broker"),
              std::string::npos);

    // The button states the number of grants that will end, so the cost is visible at the moment
    // of confirming. One is singular; zero and three are plural.
    EXPECT_EQ(RemoteUnpairConfirmationContent::of(phone(1, 0, 1)).confirmTitle,
              "Unpair and end 1 grant");
    EXPECT_EQ(RemoteUnpairConfirmationContent::of(phone(0, 0, 1)).confirmTitle,
              "Unpair and end 0 grants");
    EXPECT_EQ(RemoteUnpairConfirmationContent::of(phone(3, 0, 1)).confirmTitle,
              "Unpair and end 3 grants");
    EXPECT_EQ(RemoteUnpairConfirmationContent::of(phone(3, 0, 1)).title, "Unpair Ada's phone?");
}

// An empty list describes the pairing ceremony only where the card offers to start one.
TEST(RemoteDevicesCardContent, AnEmptyListDescribesPairingOnlyWhereItIsOffered) {
    // The third argument says whether the card offers pairing. The title stays the same either
    // way, but the message may mention scanning a code and comparing words just where a button can
    // start that.
    const auto offered = RemoteDevicesCardContent::of(RemoteDevicesState::of({}), dates, true);
    ASSERT_TRUE(offered.empty);
    EXPECT_EQ(offered.empty->message,
              "Until one is, every approval happens here. Pairing is mutual: the phone scans a "
              "code from this screen and you compare six words on both devices.");
    const auto withheld = RemoteDevicesCardContent::of(RemoteDevicesState::of({}), dates, false);
    ASSERT_TRUE(withheld.empty);
    EXPECT_EQ(withheld.empty->title, "No phone is paired with this computer.");
    EXPECT_EQ(withheld.empty->message, "Every approval happens here, on this computer.");
    // A list with phones, or one that could not be read, says the same either way.
    const auto failed = RemoteDevicesState::failed("The broker stopped.");
    EXPECT_EQ(RemoteDevicesCardContent::of(failed, dates, false).empty,
              RemoteDevicesCardContent::of(failed, dates, true).empty);
}

// Where no phone can approve for this computer, the card stands only over phones already
// recorded, and then says nothing of pairing: an empty, unreadable or loading list would
// describe a ceremony this computer cannot hold.
TEST(RemoteDevicesCardContent, WhereNoPhoneCanApproveOnlyRecordedPhonesAreShown) {
    // The fourth argument says whether a phone can approve for this computer. The inner pair of
    // calls differs in that argument alone, so it decides whether these four states are shown.
    for (const RemoteDevicesState& state :
         {RemoteDevicesState::of({}), RemoteDevicesState::loading(),
          RemoteDevicesState::unavailable(RemoteDevicesCopy::noBrokerGap()),
          RemoteDevicesState::failed("The broker stopped.")}) {
        const auto content = RemoteDevicesCardContent::of(state, dates, false, false);
        EXPECT_FALSE(content.shown);
        EXPECT_TRUE(RemoteDevicesCardContent::of(state, dates, false, true).shown);
    }
    // A recorded phone keeps the card visible even here, since it still has to be possible to see
    // and unpair it. The help text is swapped for one without the words checked below.
    const auto held =
        RemoteDevicesCardContent::of(RemoteDevicesState::of({phone(1, 0, 1)}), dates, false, false);
    EXPECT_TRUE(held.shown);
    EXPECT_EQ(held.helpText, RemoteDevicesCardContent::heldHelp);
    for (const char* word : {"Pairing is", "ceremony", "When I'm away"}) {
        EXPECT_EQ(held.helpText.find(word), std::string::npos) << word;
    }
    // Leaving out the optional arguments gives the ordinary help, so existing two-argument calls
    // are not affected by the held wording.
    EXPECT_EQ(RemoteDevicesCardContent::of(RemoteDevicesState::of({}), dates).helpText,
              RemoteDevicesCardContent::help);
}

// The chosen position and the one in force are two things: without consent the setting counts as
// off, whatever was chosen. The rows stand in the order off, when away, always.
TEST(RemoteMirroringContent, RowsSentencesAndTheConsentSheet) {
    using P = RemoteMirrorEligibility::Position;
    RemoteMirroringSetting fresh;
    // "Always" is chosen before any consent is recorded, so the first row, off, is the one
    // selected and a warning explains why.
    fresh.chosenPosition = P::always;
    const auto off = RemoteMirroringContent::of(fresh);
    ASSERT_EQ(off.rows.size(), 3u);
    EXPECT_TRUE(off.rows[0].selected);
    EXPECT_FALSE(off.rows[2].selected);
    EXPECT_TRUE(off.showsNoConsentWarning);
    EXPECT_TRUE(off.stateSentence.starts_with("Off. Nothing is sent"));
    EXPECT_EQ(off.rows[1].focusID, "settings.mirroring.when_away");
    EXPECT_EQ(off.rows[1].accessibilityLabel,
              "When I'm away, Requests are sent to your phone only when this computer is locked, "
              "asleep or idle.");

    // Consent brings the earlier choice into force without choosing again: the third row is now
    // selected and the warning is gone. The new setting is the returned value, so a caller has to
    // keep it.
    const auto consented = fresh.acknowledged(t0, "PHONE-ID-1");
    const auto always = RemoteMirroringContent::of(consented);
    EXPECT_FALSE(always.showsNoConsentWarning);
    EXPECT_TRUE(always.rows[2].selected);
    EXPECT_TRUE(always.stateSentence.starts_with("Every request that can be approved"));
    // Off by choice after consent reads differently from off for lack of consent, which begins
    // with "Off. Nothing is sent".
    EXPECT_EQ(RemoteMirroringContent::stateSentenceFor(consented.movedTo(P::off)),
              "Nothing is ever sent. Approvals happen on this computer only.");

    // Consent is given for a particular phone. With no device id the sheet cannot be accepted, and
    // it has to give a reason for the disabled button.
    const auto sheet = RemoteMirroringConsentContent::of(std::string("PHONE-ID-1"));
    EXPECT_EQ(sheet.paragraphs.size(), 5u);
    EXPECT_TRUE(sheet.acceptEnabled);
    EXPECT_EQ(sheet.acceptTitle, "Turn on approvals on my phone");
    const auto unpaired = RemoteMirroringConsentContent::of(std::nullopt);
    EXPECT_FALSE(unpaired.acceptEnabled);
    EXPECT_TRUE(unpaired.acceptUnavailableReason);
}

// The environment labels are the same for both values of the flag, Production included, so
// differences between the two disclosures come from the flag and not from the label text. Fields
// not set here stay empty and exercise the "none" and "nothing" wording.
RemoteArmingDisclosureProjection disclosure(bool production) {
    RemoteArmingDisclosureProjection d;
    d.grantID = fixedID(7);
    d.scopeLabel = "Website";
    d.durationLabel = "1 day";
    d.expiresAt = t0;
    d.environmentLabels = {"Website / Staging", "Website / Production"};
    d.includesProduction = production;
    d.decidingDeviceName = "Ada's phone";
    d.promptReason = "Start the approval you made on Ada's phone: Website, 1 day.";
    return d;
}

// An empty list must still have its row with an explicit word, so that the person arming the grant
// can tell "nothing" from a detail that was left out.
TEST(RemoteArmingCopy, RowsKeepEveryEntryAndNameEmptyLists) {
    const auto seven = RemoteArmingCopy::rows(disclosure(false), dates);
    ASSERT_EQ(seven.size(), 7u);
    EXPECT_EQ(seven[3].value, "Website / Staging, Website / Production");
    EXPECT_EQ(seven[4].value, "none");
    EXPECT_EQ(seven[5], (RemoteArmingCopy::Row{"Changes a resource", "nothing"}));
    EXPECT_EQ(seven[6], (RemoteArmingCopy::Row{"Decided on", "Ada's phone"}));
    const auto eight = RemoteArmingCopy::rows(disclosure(true), dates);
    ASSERT_EQ(eight.size(), 8u);
    // The production row exists because the flag is set, and says "none named" because the helper
    // fills in no production labels. It takes index 6, where "Decided on" stands in the seven-row
    // list.
    EXPECT_EQ(eight[6], (RemoteArmingCopy::Row{"Production", "none named"}));
    EXPECT_EQ(eight[2].value, "Jan 15, 2027, 8:00\u202fAM");

    // The second argument marks a confirmation in progress, which changes the title and disables
    // the button so that the same grant is not confirmed twice.
    auto prompt = RemoteArmingPromptContent::of(disclosure(true), true, dates);
    EXPECT_EQ(prompt.confirmTitle, "Confirming\u2026");
    EXPECT_FALSE(prompt.confirmEnabled);
    EXPECT_TRUE(prompt.showsProductionChip);
    // Return declines, so a key pressed out of habit does not arm a grant that covers production.
    EXPECT_TRUE(prompt.returnDeclines);
    prompt = RemoteArmingPromptContent::of(disclosure(false), false, dates);
    EXPECT_EQ(prompt.confirmTitle, "Confirm and arm");
    EXPECT_FALSE(prompt.showsProductionChip);

    GrantSummary summary;
    summary.scopeLabel = "Website";
    summary.expiresAt = t0;
    EXPECT_EQ(RemoteArmingCopy::armedMessage(summary, dates),
              "Website is armed. It expires Jan 15, 2027, 8:00\u202fAM.");
    Grant grant;
    // 86400 seconds are one day, which moves the expected text from Jan 15 to Jan 14 with the time
    // unchanged.
    grant.expiresAt = t0 - 86400s;
    EXPECT_EQ(RemotePendingArmRowContent::of(grant, dates).detail,
              "Your phone approved it. It authorizes nothing until you confirm it on this computer, and "
              "it expires Jan 14, 2027, 8:00\u202fAM whether you do or not.");
}

// A grant decided on a phone that covers production, neither revoked nor ended. Ids are offset by
// 100, so phoneGrant(2, ...) is fixedID(102) and cannot collide with the project and environment
// ids used in its scope.
Grant phoneGrant(int n, Date expiresAt) {
    Grant g;
    g.id = fixedID(100 + n);
    g.scope = GrantScope::projects({fixedID(1)});
    g.environmentIDs = {fixedID(2)};
    g.includesProduction = true;
    g.createdAt = t0;
    g.duration = GrantDuration::oneDay;
    g.expiresAt = expiresAt;
    g.decidingDeviceID = "PHONE-ID-1";
    return g;
}

// Seven grants go in and three banners come out, soonest expiry first. The other four drop out for
// one reason apiece: expiry, revocation, the device switch or having no deciding device.
TEST(ProductionBannerCopy, LiveBannersInExpiryOrderAndTheirSentences) {
    QuorvaneMetadata doc = testing::MetadataDocumentBuilder()
                               .project(fixedID(1), "Website")
                               .environment(fixedID(2), fixedID(1), "Production",
                                            EnvironmentSensitivity::production)
                               .build();
    // This grant and the next two expire at t0 + 3h, between the two and five hours of the kept
    // ones, and after the time of the check. Expiry therefore cannot be what removes them, and one
    // that slipped through would show up in the middle of the list.
    auto revoked = phoneGrant(3, t0 + 3h);
    revoked.revokedAt = t0;
    auto ended = phoneGrant(4, t0 + 3h);
    ended.deviceKillSwitch = t0;
    auto local = phoneGrant(5, t0 + 3h);
    local.decidingDeviceID.reset();
    // At t0 + 1h, grant 7 with its 30 minutes is over. Grant 2 leads with two hours; 1 and 6 tie
    // at five hours and keep the order in which they are listed.
    doc.grants = {phoneGrant(1, t0 + 5h), phoneGrant(2, t0 + 2h), revoked, ended, local,
                  phoneGrant(6, t0 + 5h), phoneGrant(7, t0 + 30min)};
    const Date now = t0 + 1h;
    auto banners = ProductionBannerCopy::banners(doc, {}, now);
    std::vector<UUID> ids;
    for (const auto& b : banners) {
        ids.push_back(b.grantID);
    }
    // The expired one (7), the revoked, the device-ended and the local grant get none.
    EXPECT_EQ(ids, (std::vector<UUID>{fixedID(102), fixedID(101), fixedID(106)}));
    // The second argument holds grant ids to leave out: with 101 in it, three banners become two.
    EXPECT_EQ(ProductionBannerCopy::banners(doc, {fixedID(101)}, now).size(), 2u);

    auto banner = banners.front();
    // The first banner belongs to grant 102. The helper gives the grant a device id but no name,
    // so the sentence falls back to the id.
    EXPECT_EQ(ProductionBannerCopy::sentence(banner, dates),
              "PHONE-ID-1 approved production access to Website / Production. It is not armed yet "
              "and authorizes nothing until you confirm it here.");
    // Changes a copy of the banner to reach the other wording. Armed, it states the expiry, t0 +
    // 2h or 10:00 AM; with the labels cleared, it speaks of "a production environment" instead of
    // leaving a gap.
    banner.isArmed = true;
    banner.environmentLabels.clear();
    EXPECT_EQ(ProductionBannerCopy::sentence(banner, dates),
              "PHONE-ID-1 approved production access to a production environment. It is armed and "
              "in force until Jan 15, 2027, 10:00\u202fAM.");
    EXPECT_TRUE(ProductionBannerCopy::accessibilityLabel(banner, dates)
                    .starts_with("Production access was approved from a phone. PHONE-ID-1"));
}

// Covers the lifetime of a pairing code and the fixed texts around it, including which steps count
// as finished and have an outcome to show.
TEST(RemotePairingContent, WindowDiagnosticAndTexts) {
    RemotePairingPayload payload;
    // The payload stores whole seconds as an integer, while the checks take a Date; both name the
    // same instant, so the offsets in the table are the age of the code.
    payload.createdAt = 1'800'000'000;
    const Date created = Date{} + 1'800'000'000s;
    struct Case {
        Date at;
        std::int64_t remaining;
        bool fresh;
    };
    // The code lasts 120 seconds, measured in whole seconds. An age of 120.9 counts as 120 and is
    // still fresh, while 121 is not. Remaining time stops at 0 and is 0 on both sides of that
    // limit, so it cannot stand in for isFresh. One second before creation gives 121 remaining and
    // is not fresh, which rejects a code dated in the future.
    for (const auto& c : std::vector<Case>{{created, 120, true},
                                           {created + 120s, 0, true},
                                           {created + 120s + 900ms, 0, true},
                                           {created + 121s, 0, false},
                                           {created - 1s, 121, false}}) {
        EXPECT_EQ(RemotePairingWindow::secondsRemaining(payload, c.at), c.remaining);
        EXPECT_EQ(RemotePairingWindow::isFresh(payload, c.at), c.fresh);
    }
    // Zero, one and several have separate wording, so neither "0 readings" nor "1 readings"
    // appears.
    EXPECT_EQ(RemotePresenceDiagnostic{0}.value(), "Every reading so far has been conclusive");
    EXPECT_EQ(RemotePresenceDiagnostic{1}.value(), "1 reading could not be resolved");
    EXPECT_EQ(RemotePresenceDiagnostic{7}.value(), "7 readings could not be resolved");

    EXPECT_TRUE(RemotePairingContent::qrAccessibilityLabel().ends_with("120 seconds."));
    // The message gives the length of a payload too large to draw, not its content, and states
    // that nothing was paired.
    EXPECT_EQ(RemotePairingContent::undrawableCode(std::string(5000, 'A')).message,
              "The pairing payload is 5000 characters and this computer could not render it. Nothing "
              "was paired.");
    EXPECT_EQ(RemotePairingContent::wordsAccessibilityLabel({"a", "b", "c"}),
              "Six words to compare: a, b, c");
    const auto facts = RemotePairingContent::facts();
    ASSERT_EQ(facts.size(), 2u);
    EXPECT_EQ(facts[0].value, "120 seconds from when it was shown");
    EXPECT_EQ(facts[0].detail->find("draws a new one"), std::string::npos);
    EXPECT_EQ(RemotePairingContent::matchMessage().find("Touch ID"), std::string::npos);
    EXPECT_EQ(RemotePairingContent::outcome(RemotePairingStep::confirmed)->title,
              "The words matched");
    EXPECT_EQ(RemotePairingContent::outcome(RemotePairingStep::confirmed)->message.find("Touch ID"),
              std::string::npos);
    EXPECT_EQ(RemotePairingContent::outcome(RemotePairingStep::declined)->title,
              "Nothing was paired");
    // Showing the code is a step still under way, so it has no outcome. Callers must test for a
    // value before reading title or message, which the checks above can skip for confirmed and
    // declined.
    EXPECT_FALSE(RemotePairingContent::outcome(RemotePairingStep::showQR));
    // Declining is the step that warns; showing the code stays neutral because nothing has gone
    // wrong yet.
    EXPECT_EQ(RemotePairingContent::messageTone(RemotePairingStep::declined),
              SettingsNoteTone::warning);
    EXPECT_EQ(RemotePairingContent::messageTone(RemotePairingStep::showQR),
              SettingsNoteTone::neutral);
}

}  // namespace remote_content_tests
}  // namespace quorvane
