/*
 * Builds small in-memory records and checks the exact text, tints, flags and button states that
 * the provisioning views derive from them. Most tests follow one path: a helper makes a request
 * card, a resource row or a metadata document, a test changes a field or two, and a static
 * function such as of() turns the result into content to compare. The owner-started sheet has one
 * more stage, where initial() gives an input, applyDefaults() fills it in place from the document,
 * and of() or request() then reads it. The fixed dates and IDs are shared constants, while cards,
 * rows and documents are built afresh in each test, so the tests do not depend on their order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/provisioning/ProvisioningCapability.hpp"
#include "QuorvanePlatform/LocalDates.hpp"
#include "QuorvanePresentation/content/provisioning/ProvisioningViewsContent.hpp"

namespace quorvane {
namespace provisioning_views_content_tests {

using Step = PendingProvisioning::Step;

// Dates are offsets in seconds from one fixed instant, so no test reads the clock. For example,
// at(-55) and at(845) lie 900 seconds apart, which is the 15-minute lifetime the section text
// promises.
Date at(std::int64_t seconds) { return Date{} + std::chrono::seconds{1'800'000'000 + seconds}; }
// The parse result is dereferenced without a check, so pass only a well-formed UUID literal.
UUID uuid(const char* text) { return *UUID::parse(text); }

// The two IDs differ in their last digit alone. Tests tell the offered items apart by them, so
// they must stay distinct.
const UUID itemA = uuid("40000000-0000-4000-8000-00000000000A");
const UUID itemB = uuid("40000000-0000-4000-8000-00000000000B");
// Exactly 32 lowercase hexadecimal characters, the shape the account check accepts. The refusal
// table makes its bad accounts by changing the length, the case or one character of this form.
const std::string account(32, 'a');
const std::string zone = "0123456789abcdef0123456789abcdef";

// A resolvable request of "Shop / Staging" over the connection "Cloudflare ops", verified
// as "ops@example.com", with 845 seconds left and two offered items.
ProvisioningRequestCard card(Step step,
                             ProvisioningCapability capability = ProvisioningCapability::cloudflareDNSEdit) {
    ProvisioningRequestCard made;
    made.id = uuid("A0000000-0000-4000-8000-000000000001");
    made.projectName = "Shop";
    made.environmentName = "Staging";
    made.capability = capability;
    // The step decides the symbol, the step chip and the answer button of a row, so callers have
    // to name it, while the capability has a default.
    made.step = step;
    made.connectionLabel = "Cloudflare ops";
    made.verifiedPrincipal = "ops@example.com";
    made.requestedAt = at(-55);
    made.expiresAt = at(845);
    // Written by hand and not computed from expiresAt, so a test that changes one must decide
    // about the other. The row's countdown follows this number: 845 is 14 * 60 + 5, shown as "14m
    // 05s".
    made.remainingSeconds = 845;
    // Order matters, because the default selection is the first entry. The last value in each
    // entry drives the chip for items created here, so one item has it and the other does not.
    made.choices = {
        {itemA, "Token A", "Already authorized as a runtime source in this environment.", false},
        {itemB, "Token B", "Created here by Quorvane.", true},
    };
    // Nothing here works this flag out from the names or the connection. A test that removes one
    // of those must also clear the flag itself when it wants a request that can only be denied.
    made.resolvable = true;
    return made;
}

// Takes the card by value, so the caller's own card stays resolvable. The refusal table relies on
// this to use dns and gone side by side.
ProvisioningRequestCard unresolvable(ProvisioningRequestCard made) {
    made.resolvable = false;
    return made;
}

// Shared by the row and the creation sheet, which must give the same sentence. Comparing it with
// an optional string compares the text, and an absent reason would not match.
const char* const unavailable =
    "The project, environment or connection this request named is no longer available, so it "
    "can only be denied. The agent is told to start over.";

// --- Panel and rows --------------------------------------------------------------------

TEST(ProvisioningSectionContent, CountsEveryCardWithOneFormAndExplainsTheLifetime) {
    // Zero, one and a two-digit count cover the places where a singular form or a special empty
    // text could slip in.
    EXPECT_EQ(ProvisioningSectionContent::of(0).count, "0 waiting");
    EXPECT_EQ(ProvisioningSectionContent::of(1).count, "1 waiting");
    EXPECT_EQ(ProvisioningSectionContent::of(12).count, "12 waiting");
    // Read from the content for zero requests, so the explanation has to be there even when
    // nothing is waiting.
    EXPECT_EQ(ProvisioningSectionContent::of(0).explanation,
              "An MCP client asked Quorvane to give a project environment a provider capability, "
              "and the answer needs you. A request expires 15 minutes after it is made; an "
              "expired one is never acted on and the agent is told to start over.");
}

TEST(ProvisioningRowContent, SelectionRowSaysWhatWasAskedAndOffersItsAnswer) {
    // The second argument says whether the caller offers an answer. It is true here and false for
    // the denied row in the next test, and hasAnswer matches it in both.
    const ProvisioningRowContent row = ProvisioningRowContent::of(card(Step::resourceSelection), true);
    EXPECT_EQ(row.symbol, "square.stack.3d.up");
    EXPECT_EQ(row.title, "Shop / Staging");
    // The seconds are padded to two digits: 845 leaves 5 after 14 full minutes and reads "05s".
    EXPECT_EQ(row.remaining, (ProvisioningChip{"Expires in 14m 05s", "warning", "clock"}));
    // The whole list is compared, so an extra chip fails as well. A non-production card has the
    // provider first and the step last, with no production chip.
    EXPECT_EQ(row.chips, (std::vector<ProvisioningChip>{{"Cloudflare", "neutral", ""},
                                                        {"Selection", "neutral", ""}}));
    EXPECT_EQ(row.stepTitle, "Pick an existing Cloudflare resource");
    EXPECT_EQ(row.capabilityLine, "Capability: Edit DNS records");
    EXPECT_EQ(row.connectionLine, "Connection: Cloudflare ops \u00B7 verified as ops@example.com");
    // The expected text is built with the same platform date functions because its form depends on
    // the time zone and locale of the machine. A literal here would pass on some machines and fail
    // on others.
    EXPECT_EQ(row.timeLine,
              "Requested " + platform::localMediumDateShortTime(at(-55)) + " \u00B7 expires " +
                  platform::localMoment(at(845), platform::LocalDatePart::shortTimeOnly));
    EXPECT_FALSE(row.unavailableReason);
    EXPECT_TRUE(row.hasAnswer);
    EXPECT_EQ(row.answerTitle, "Choose a resource\u2026");
    EXPECT_EQ(row.answerHint, "Opens the picker of existing resources for this environment");
    // Spoken labels join the two names with a space, while the visible title keeps the slash.
    EXPECT_EQ(row.denyAccessibilityLabel, "Deny the provisioning request for Shop Staging");
    EXPECT_EQ(row.accessibilityLabel,
              "Pick an existing Cloudflare resource for Shop Staging, Expires in 14m 05s");
    EXPECT_FALSE(row.productionBorder);
}

TEST(ProvisioningRowContent, CreationProductionAndMissingRecordsChangeTheRow) {
    ProvisioningRequestCard production =
        card(Step::creationAuthorization, ProvisioningCapability::cloudflareWorkersDeploy);
    // Production is a flag of its own. The environment is still named "Staging" here, so the chip
    // and border below come from the flag and not from the name.
    production.isProduction = true;
    production.verifiedPrincipal.reset();
    // Zero is the edge of the countdown and must give "Expiring now", not "0m 00s". expiresAt is
    // still 845 seconds ahead, which shows that the text follows remainingSeconds.
    production.remainingSeconds = 0;
    const ProvisioningRowContent row = ProvisioningRowContent::of(production, true);
    EXPECT_EQ(row.symbol, "key.horizontal");
    // The production chip goes in front of the others and the step chip stays last, so these
    // checks use the two ends of the list and need no index.
    EXPECT_EQ(row.chips.front(),
              (ProvisioningChip{"Production", "danger", "exclamationmark.triangle.fill"}));
    EXPECT_EQ(row.chips.back().text, "Creation");
    EXPECT_TRUE(row.productionBorder);
    EXPECT_EQ(row.remaining.text, "Expiring now");
    // Without a verified principal the separator dot goes too, so the line does not end in a
    // dangling " · ".
    EXPECT_EQ(row.connectionLine, "Connection: Cloudflare ops");
    EXPECT_EQ(row.capabilityLine,
              "Capability: Deploy Workers scripts");
    EXPECT_EQ(row.answerTitle, "Review and authorize\u2026");
    EXPECT_EQ(row.answerHint,
              "Opens the sheet naming the account, the policy template and what will be created");

    ProvisioningRequestCard gone = unresolvable(card(Step::resourceSelection));
    // Removing the label removes the whole connection line, even though the card still has a
    // verified principal. The selection sheet differs: it keeps its provider line and puts a
    // placeholder in it.
    gone.connectionLabel.reset();
    const ProvisioningRowContent denied = ProvisioningRowContent::of(gone, false);
    EXPECT_FALSE(denied.connectionLine);
    EXPECT_EQ(denied.unavailableReason, unavailable);
    EXPECT_FALSE(denied.hasAnswer);
}

// --- Selection sheet -------------------------------------------------------------------

TEST(ProvisioningSelectionContent, OpensOnTheFirstItemAndSelectsWhileResolvable) {
    const ProvisioningRequestCard request = card(Step::resourceSelection);
    // The sheet does not choose for itself inside of(). The caller asks for the default, keeps it
    // as its own state and passes it back in, so a later choice can take its place.
    const std::optional<UUID> first = ProvisioningSelectionContent::defaultSelection(request);
    EXPECT_EQ(first, itemA);

    // The last argument says that the owner is already being asked. It is false here, so the
    // button depends on the request and the selection.
    const ProvisioningSelectionContent content =
        ProvisioningSelectionContent::of(request, first, false);
    EXPECT_EQ(content.request,
              (std::vector<ProvisioningLine>{
                  {"Project / environment", "Shop / Staging"},
                  {"Provider", "Cloudflare \u00B7 Cloudflare ops"},
                  {"Verified as", "ops@example.com"},
                  {"Capability", "Edit DNS records"}}));
    EXPECT_FALSE(content.showsProductionNote);
    EXPECT_EQ(content.choiceCount, "2");
    // ASSERT and not EXPECT, since the lines below index the list and must not run if it is
    // shorter.
    ASSERT_EQ(content.choices.size(), 2u);
    EXPECT_TRUE(content.choices[0].selected);
    EXPECT_FALSE(content.choices[0].showsCreatedChip);
    EXPECT_FALSE(content.choices[1].selected);
    // The chip follows the item's own flag and not the selection: Token B has it while Token A is
    // the selected one.
    EXPECT_TRUE(content.choices[1].showsCreatedChip);
    // Title and detail are joined with a full stop so that they are read as two sentences.
    EXPECT_EQ(content.choices[1].accessibilityLabel, "Token B. Created here by Quorvane.");
    EXPECT_EQ(content.operationsLine, "Operations the binding will allow: Verify token.");
    // Compared with the card's own text, so this line checks that the sheet passes it on and
    // leaves the wording to the card.
    EXPECT_EQ(content.stepDetail, request.stepDetail());
    EXPECT_EQ(content.buttonTitle, "Select\u2026");
    EXPECT_TRUE(content.buttonEnabled);

    // The same resolvable card with another offered item selected. The waiting flag alone turns
    // the button off and changes its title, while the selection stays visible.
    const ProvisioningSelectionContent waiting =
        ProvisioningSelectionContent::of(request, itemB, true);
    EXPECT_EQ(waiting.buttonTitle, "Waiting for you\u2026");
    EXPECT_FALSE(waiting.buttonEnabled);
    EXPECT_TRUE(waiting.choices[1].selected);
}

TEST(ProvisioningSelectionContent, KeepsSelectOffWithoutAChoiceOrAResolvableRequest) {
    // The card is still resolvable, so the missing choice is the one thing that can hold the
    // button off here.
    ProvisioningRequestCard empty = card(Step::resourceSelection);
    empty.choices.clear();
    EXPECT_FALSE(ProvisioningSelectionContent::defaultSelection(empty));
    const ProvisioningSelectionContent none = ProvisioningSelectionContent::of(empty, {}, false);
    EXPECT_EQ(none.choiceCount, "0");
    EXPECT_FALSE(none.buttonEnabled);
    // An id that is not among the offered items selects nothing.
    EXPECT_FALSE(
        ProvisioningSelectionContent::of(card(Step::resourceSelection), uuid("50000000-0000-4000-8000-000000000001"), false)
            .buttonEnabled);

    // With the principal gone its line is left out, which takes the four request lines down to
    // three. A missing connection keeps its line and shows a placeholder, so the provider stays at
    // index 1.
    ProvisioningRequestCard noConnection = card(Step::resourceSelection);
    noConnection.connectionLabel.reset();
    noConnection.verifiedPrincipal.reset();
    noConnection.resolvable = false;
    const ProvisioningSelectionContent offline =
        ProvisioningSelectionContent::of(noConnection, itemA, false);
    EXPECT_EQ(offline.request.at(1),
              (ProvisioningLine{"Provider", "Cloudflare \u00B7 (connection unavailable)"}));
    EXPECT_EQ(offline.request.size(), 3u);  // no "Verified as"
    EXPECT_FALSE(offline.buttonEnabled);

    // One removed name at a time, so each is tried while the other is intact. The pair is printed
    // on failure to show which one went wrong.
    for (const auto& [project, environment] :
         {std::pair{"(removed project)", "Staging"}, std::pair{"Shop", "(removed environment)"}}) {
        ProvisioningRequestCard removed = card(Step::resourceSelection);
        removed.projectName = project;
        removed.environmentName = environment;
        // Cleared along with the placeholder name, as the two go together for a removed record.
        // The bracketed card below keeps the flag set and stays selectable.
        removed.resolvable = false;
        EXPECT_FALSE(ProvisioningSelectionContent::of(removed, itemA, false).buttonEnabled)
            << project << " / " << environment;
    }

    // A name of the owner's own that happens to open with a bracket is not a removed record.
    ProvisioningRequestCard bracketed = card(Step::resourceSelection);
    bracketed.projectName = "(Beta) Shop";
    EXPECT_TRUE(ProvisioningSelectionContent::of(bracketed, itemA, false).buttonEnabled);

    ProvisioningRequestCard production = card(Step::resourceSelection);
    production.isProduction = true;
    // The note is there with the button still on offer: production adds a warning to the sheet and
    // no refusal in this content.
    EXPECT_TRUE(ProvisioningSelectionContent::of(production, itemA, false).showsProductionNote);
}

// --- Creation sheet --------------------------------------------------------------------

TEST(ProvisioningCreationContent, RefusesEachBadInputWithItsOwnSentence) {
    const std::string accountMessage =
        "A Cloudflare account ID must be 32 lowercase hexadecimal characters.";
    const std::string zoneMessage =
        "The Zone DNS Edit for one zone template needs a zone ID of 32 lowercase hexadecimal "
        "characters.";
    // These cards are held by reference in the table below, so many rows share them without a
    // copy. dns needs a zone and workers does not, which is what the zone rows depend on.
    const ProvisioningRequestCard dns = card(Step::creationAuthorization);
    const ProvisioningRequestCard workers =
        card(Step::creationAuthorization, ProvisioningCapability::cloudflareWorkersDeploy);
    const ProvisioningRequestCard gone = unresolvable(dns);
    // Rows differ from a good input in one place where they can, so that a refusal has one cause.
    // "bad account hides zone" has two on purpose: account "x" and an empty zone give the account
    // sentence, which fixes the order of those checks. The lengths 31 and 33 stand on either side
    // of the required 32.
    const struct Case {
        const char* name;
        const ProvisioningRequestCard& request;
        // The braces in the rows read, in order, account ID, zone ID, label and the waiting flag.
        // The flag is false throughout the table, so it cannot be what turns a button off.
        ProvisioningCreationContent::Input input;
        // An empty value means that the input is accepted. The loop also takes the expected button
        // state from it.
        std::optional<std::string> refusal;
    } cases[] = {
        {"fresh", workers, {"", "", "Shop Staging", false}, accountMessage},
        {"upper case", workers, {std::string(32, 'A'), "", "Label", false}, accountMessage},
        {"31", workers, {std::string(31, 'a'), "", "Label", false}, accountMessage},
        {"33", workers, {std::string(33, 'a'), "", "Label", false}, accountMessage},
        {"not hex", workers, {std::string(31, 'a') + "g", "", "Label", false}, accountMessage},
        {"trimmed", workers, {"  " + account + "\n", "", "Label", false}, std::nullopt},
        {"zone ignored", workers, {account, "not a zone", "Label", false}, std::nullopt},
        {"no zone", dns, {account, "", "Label", false}, zoneMessage},
        {"bad account hides zone", dns, {"x", "", "Label", false}, accountMessage},
        {"zone", dns, {account, " " + zone + " ", "Label", false}, std::nullopt},
        {"empty label", dns, {account, zone, "", false}, "A label is required for the new vault item."},
        {"long label", dns, {account, zone, std::string(81, 'x'), false},
         "That label is too long; use at most 80 characters."},
        // 27 euro signs are 27 characters but 81 bytes.
        {"long in bytes", dns, {account, zone, [] {
             std::string euros;
             // Appended in a loop because std::string(27, c) repeats a single char, and one euro
             // sign takes three bytes in UTF-8. The 81 bytes are one over the limit of 80, so the
             // limit counts bytes although its message speaks of characters.
             for (int i = 0; i < 27; ++i) {
                 euros += "\u20AC";
             }
             return euros;
         }(), false},
         "That label is too long; use at most 80 characters."},
        {"tab", dns, {account, zone, "a\tb", false},
         "A label cannot contain control characters or line breaks."},
        {"line break", dns, {account, zone, "a\nb", false},
         "A label cannot contain control characters or line breaks."},
        {"gone", gone, {account, zone, "Label", false}, unavailable},
    };
    for (const Case& c : cases) {
        const ProvisioningCreationContent content = ProvisioningCreationContent::of(c.request, c.input);
        EXPECT_EQ(content.refusal, c.refusal) << c.name;
        // Refusal and button must agree in both directions: a refused input with a live button
        // fails here, and so does an accepted input with a dead one.
        EXPECT_EQ(content.buttonEnabled, !c.refusal.has_value()) << c.name;
    }

    // What is sent: trimmed, and a zone only for a zone template.
    const CloudflareTokenTarget accountOnly = ProvisioningCreationContent::target(
        workers, {"  " + account + "\n", "not a zone", "Label", false});
    EXPECT_EQ(accountOnly.accountID, account);
    EXPECT_FALSE(accountOnly.zoneID);
    // The label is empty here, which the sheet would refuse, yet the target is still built.
    // Whoever sends it must check the refusal first and not rely on target() for that.
    EXPECT_EQ(ProvisioningCreationContent::target(dns, {account, " " + zone + " ", "", false}).zoneID,
              zone);
    // Account and zone are empty, so the label is trimmed without regard to them.
    EXPECT_EQ(ProvisioningCreationContent::validatedLabel({"", "", "  Label ", false}), "Label");
}

TEST(ProvisioningCreationContent, DescribesThePolicyTheTokenNameAndTheButton) {
    ProvisioningRequestCard dns = card(Step::creationAuthorization);
    // This sheet keeps the principal line and says that the provider did not disclose it, where
    // the selection sheet leaves the line out.
    dns.verifiedPrincipal.reset();
    dns.isProduction = true;
    // The empty label means this input is refused, but the descriptive parts are filled in all the
    // same. The owner can read what will be created before the form is complete.
    const ProvisioningCreationContent content =
        ProvisioningCreationContent::of(dns, {account, zone, "", false});
    EXPECT_EQ(content.title, "Authorize a new Cloudflare API token");
    // An optional text, present because the card is marked as production. The Workers card further
    // down is not, and has none.
    EXPECT_EQ(content.productionWarning,
              "This is a PRODUCTION environment. The token created here will be able to change "
              "production resources.");
    EXPECT_EQ(content.request,
              (std::vector<ProvisioningLine>{
                  {"Provider", "Cloudflare"},
                  {"Connection", "Cloudflare ops"},
                  {"Verified principal", "Not disclosed by the provider"},
                  {"Project / environment", "Shop / Staging"},
                  {"Capability", "Edit DNS records"}}));
    EXPECT_EQ(content.policy,
              (std::vector<ProvisioningLine>{
                  {"Template", "Zone DNS Edit for one zone"},
                  {"Permission group", "DNS Write or Zone DNS Edit or DNS Records Write"},
                  {"Scoped to", "One zone in one Cloudflare account"}}));
    EXPECT_TRUE(content.showsZoneField);
    EXPECT_EQ(content.narrowerUse,
              "What Quorvane itself may then do with this token for an agent is narrower still: "
              "Verify token. Delivering a Worker secret is never included here; you add that "
              "destination yourself, in the app.");
    // An empty label names the token after the word "token".
    EXPECT_EQ(content.tokenNameLine,
              "Cloudflare will record the token as \"Quorvane: token\", so you can recognize it "
              "in their dashboard.");
    // The slash and the exclamation mark are dropped and the spaces are left as they were. "Shop /
    // DNS!" therefore becomes "Shop  DNS" with two spaces, which is what the expected text
    // contains.
    EXPECT_EQ(ProvisioningCreationContent::of(dns, {account, zone, "Shop / DNS!", false}).tokenNameLine,
              "Cloudflare will record the token as \"Quorvane: Shop  DNS\", so you can recognize "
              "it in their dashboard.");

    // All three inputs are good, so the true at the end is what disables the button and changes
    // its title.
    const ProvisioningCreationContent workers = ProvisioningCreationContent::of(
        card(Step::creationAuthorization, ProvisioningCapability::cloudflareWorkersDeploy),
        {account, "", "Label", true});
    EXPECT_FALSE(workers.showsZoneField);
    EXPECT_FALSE(workers.productionWarning);
    // The scope is the last policy line. It names one account here, against one zone in one
    // account for the DNS template.
    EXPECT_EQ(workers.policy.back().value, "One Cloudflare account");
    EXPECT_EQ(workers.buttonTitle, "Waiting for you\u2026");
    EXPECT_FALSE(workers.buttonEnabled);
    EXPECT_EQ(ProvisioningCreationContent::of(dns, {account, zone, "Label", false}).buttonTitle,
              "Create\u2026");
}

TEST(ProvisioningCreationContent, SeedsTheLabelAndFallsBackWhenTheCandidateIsRefused) {
    // The seed joins project, environment and capability title with spaces, which gives 29
    // characters here, well inside the limit of 80.
    EXPECT_EQ(ProvisioningCreationContent::seededLabel(card(Step::creationAuthorization)),
              "Shop Staging Edit DNS records");
    ProvisioningRequestCard longNames = card(Step::creationAuthorization);
    // The candidate is now 70 + 8 + 17 = 95 characters: the project name, " Staging" and " Edit
    // DNS records". That is over 80, so the seed falls back to the environment name and the word
    // "token".
    longNames.projectName = std::string(70, 'p');
    EXPECT_EQ(ProvisioningCreationContent::seededLabel(longNames), "Staging token");
    // The fallback is not checked again: the refusal says what is wrong with it.
    longNames.environmentName = std::string(80, 'e');
    // Eighty characters plus " token" make 86, so even the fallback is too long. It is returned as
    // it is, and the sheet refuses it like a label typed by hand.
    const std::string fallback = ProvisioningCreationContent::seededLabel(longNames);
    EXPECT_EQ(fallback, std::string(80, 'e') + " token");
    EXPECT_EQ(ProvisioningCreationContent::of(longNames, {account, zone, fallback, false}).refusal,
              "That label is too long; use at most 80 characters.");
}

TEST(ProvisioningCreationContent, SaysWhatThisBuildDoesWithTheValueAndTheOwnerCheck) {
    // An input with nothing typed in is enough, because the custody text and the footer have to be
    // readable before the form is filled.
    const ProvisioningCreationContent content =
        ProvisioningCreationContent::of(card(Step::creationAuthorization), {});
    EXPECT_EQ(content.custody,
              "The new token's value is shown to Cloudflare once and written straight into the "
              "encrypted local keychain as a protected vault item. Quorvane never returns it to "
              "the MCP client, never writes it to a receipt, and never puts it in a log.");
    EXPECT_EQ(content.footerNote,
              "Next: Quorvane shows the creation approval prompt with the request digest, then "
              "asks for your Quorvane passphrase. Both are required, and refusing either creates "
              "nothing.");
}

// --- Provisioned resource row ------------------------------------------------------------

ProvisionedResourceRow created(std::optional<std::int64_t> revoked, std::optional<std::int64_t> failed,
                               std::optional<std::int64_t> swept) {
    // No state is stored in the row. It follows from which dates are present: none is live, a
    // failure alone is a failed revocation, and a revocation counts as finished on this computer
    // only with a sweep date as well.
    ProvisionedResourceRow row;
    row.id = uuid("C0000000-0000-4000-8000-000000000001");
    row.label = "Shop Workers token";
    row.providerResourceID = "tok123";
    row.templateDisplayName = "Workers Scripts Edit for one account";
    row.templateEffect = "Can upload and delete Workers scripts in one account.";
    row.createdAt = at(-3600);
    // Tests whether an offset was given, not its value, so an offset of 0 would still set the
    // date.
    if (revoked) {
        row.revokedAt = at(*revoked);
    }
    if (failed) {
        row.revocationFailedAt = at(*failed);
    }
    if (swept) {
        row.valueSweptAt = at(*swept);
    }
    return row;
}

TEST(ProvisionedResourceRowContent, TheFourStatesPickIconTintStatusNoteAndRevoke) {
    struct Case {
        const char* name;
        ProvisionedResourceRow row;
        const char* symbol;
        const char* tint;
        // A prefix is enough, which keeps the table free of whatever follows it. "Revoked " also
        // fits the start of the last row's status, so it is the tint and the note that tell those
        // two states apart.
        const char* statusStart;
        std::optional<std::string> note;
        // Expected even where there is no note: the tint is "secondary" by default and turns to
        // "warning" only for the value left behind.
        const char* noteTint;
    };
    // The last row has a failed attempt at -60 and a revocation at -30. The later success wins, so
    // the row is not "danger"; its "warning" comes from the missing sweep date.
    const std::vector<Case> cases{
        {"live", created(std::nullopt, std::nullopt, std::nullopt), "key.horizontal.fill",
         "accent", "Live", std::nullopt, "secondary"},
        {"revocation failed", created(std::nullopt, -60, std::nullopt), "key.horizontal.fill",
         "danger", "Revocation failed \u2014 may still be live", std::nullopt, "secondary"},
        {"revoked and swept", created(-30, std::nullopt, -29), "key.slash", "neutral", "Revoked ",
         std::string("Its protected value was deleted from this computer."), "secondary"},
        {"revoked, value left", created(-30, -60, std::nullopt), "key.slash", "warning",
         "Revoked \u2014 the local value could not be deleted",
         std::string("The token is revoked at the provider, but its protected value could not "
                     "be deleted from this computer. Delete the protected vault item to remove it."),
         "warning"},
    };
    for (const Case& c : cases) {
        // The section offers Revoke exactly while the row can be revoked.
        const auto content = ProvisionedResourceRowContent::of(c.row, c.row.canRevoke());
        EXPECT_EQ(content.symbol, c.symbol) << c.name;
        EXPECT_EQ(content.tint, c.tint) << c.name;
        // rfind with position 0 can match only at the very start, so a result of 0 means "starts
        // with" and a prefix found further on does not count.
        EXPECT_EQ(content.status.rfind(c.statusStart, 0), 0u) << c.name << ": " << content.status;
        EXPECT_EQ(content.custodyNote, c.note) << c.name;
        EXPECT_EQ(content.custodyTint, c.noteTint) << c.name;
        // The content was built with canRevoke() and is checked against isLive(), so the two have
        // to agree in all four states, including the failed revocation that may still be live.
        EXPECT_EQ(content.showsRevoke, c.row.isLive()) << c.name;
        // The status is taken from the content itself, so the expected sentence need not know the
        // part of it that the table leaves open. The order is label, status, detail and then the
        // note, if there is one.
        std::string spoken = c.row.label + ", " + content.status + ". " + content.detail;
        if (c.note) {
            spoken += " " + *c.note;
        }
        EXPECT_EQ(content.accessibilityLabel, spoken) << c.name;
        // The word "upload" occurs in the row's templateEffect, so this shows that the effect text
        // is kept out of the spoken label.
        EXPECT_EQ(content.accessibilityLabel.find("upload"), std::string::npos) << c.name;
    }
}

TEST(ProvisionedResourceRowContent, RevokeNamesTheRowAndAsksForThePassphrase) {
    const auto content =
        ProvisionedResourceRowContent::of(created(std::nullopt, std::nullopt, std::nullopt), true);
    EXPECT_EQ(content.revokeAccessibilityLabel, "Revoke Shop Workers token");
    EXPECT_EQ(content.revokeHint,
              "Asks for confirmation, then for your approval and your Quorvane passphrase.");
    // The same live row with the flag off. The dates alone do not bring up Revoke: the caller must
    // offer it, and without the button its hint is empty too.
    const auto withheld =
        ProvisionedResourceRowContent::of(created(std::nullopt, std::nullopt, std::nullopt), false);
    EXPECT_FALSE(withheld.showsRevoke);
    EXPECT_EQ(withheld.revokeHint, "");
}

// --- Owner-started provisioning sheet -------------------------------------------------

struct ProvisionDocument {
    QuorvaneMetadata document;
    // Just an ID. No project record is put in the document, so the tests that use this fixture
    // rely on the environments and connections alone.
    UUID project = uuid("B0000000-0000-4000-8000-000000000001");

    // The owner has connected Cloudflare, the provider provisioning reaches.
    explicit ProvisionDocument(std::vector<Provider> connected = {Provider::cloudflare}) {
        for (const Provider provider : connected) {
            Connection connection;
            // Random, because no test compares connection IDs. Environment IDs are compared and
            // are therefore fixed.
            connection.id = UUID::random();
            connection.provider = provider;
            connection.label = provider.title();
            document.connections.push_back(connection);
        }
    }

    // n becomes the last digit of the environment's UUID, so it must be a single digit and differ
    // for each environment in one document. The returned ID lets a test name the environment
    // later.
    UUID add(int n, std::string name, EnvironmentKind kind,
             EnvironmentSensitivity sensitivity = EnvironmentSensitivity::development,
             std::optional<UUID> owner = std::nullopt) {
        Environment environment;
        environment.id = uuid(("B1000000-0000-4000-8000-00000000000" + std::to_string(n)).c_str());
        // Without an owner the environment belongs to the fixture's project. Passing another ID
        // makes one that the sheet must filter out.
        environment.projectID = owner.value_or(project);
        environment.name = std::move(name);
        environment.kind = kind;
        environment.sensitivity = sensitivity;
        document.environments.push_back(environment);
        return environment.id;
    }
};

TEST(ProvisionRequestContent, OnlyLocalEnvironmentsLeaveNothingToProvision) {
    ProvisionDocument world;
    world.add(1, "laptop", EnvironmentKind::local);
    // A cloud environment, so it would be offered if the project were not checked. Together with
    // the local one it shows that both conditions are needed.
    world.add(2, "cloud of another project", EnvironmentKind::cloud,
              EnvironmentSensitivity::development, uuid("B0000000-0000-4000-8000-000000000002"));
    ProvisionRequestContent::Input input = ProvisionRequestContent::initial();
    ProvisionRequestContent::applyDefaults(input, world.document, world.project);
    // Defaults find nothing to choose and leave the environment empty. That empty value is also
    // why request() returns nothing at the end of the test.
    EXPECT_EQ(input.environmentID, std::nullopt);
    const auto content = ProvisionRequestContent::of(input, world.document, world.project);
    EXPECT_FALSE(content.hasEnvironments);
    EXPECT_TRUE(content.environmentChoices.empty());
    EXPECT_FALSE(content.buttonEnabled);
    EXPECT_EQ(ProvisionRequestContent::noCloudEnvironment,
              "This project has no cloud environment. Provisioning maps a provider resource to "
              "one cloud environment, so add one first.");
    EXPECT_EQ(ProvisionRequestContent::request(input, world.project), std::nullopt);
}

TEST(ProvisionRequestContent, ListsCloudEnvironmentsByNameAndChoosesTheFirst) {
    ProvisionDocument world;
    // Added before "Prod" on purpose: in the order of insertion "staging" would be listed and
    // chosen first.
    world.add(1, "staging", EnvironmentKind::cloud);
    const UUID prod = world.add(2, "Prod", EnvironmentKind::cloud);
    world.add(3, "laptop", EnvironmentKind::local);
    ProvisionRequestContent::Input input = ProvisionRequestContent::initial();
    EXPECT_EQ(input.provider, Provider::cloudflare);
    // Changes the input in place, filling in the environment and the capability. It has to run
    // before of(), which reads the choices from the input.
    ProvisionRequestContent::applyDefaults(input, world.document, world.project);
    EXPECT_EQ(input.environmentID, prod);
    EXPECT_EQ(input.capability, ProvisioningCapability::cloudflareWorkersDeploy);

    const auto content = ProvisionRequestContent::of(input, world.document, world.project);
    ASSERT_EQ(content.environmentChoices.size(), 2u);
    EXPECT_EQ(content.environmentChoices[0].title, "Prod");
    EXPECT_EQ(content.environmentChoices[1].title, "staging");
    // An index into the sorted choices and not an ID. It points at "Prod" although that was the
    // second environment added.
    EXPECT_EQ(content.chosenEnvironment, 0u);
    EXPECT_FALSE(content.showsProductionWarning);
    EXPECT_EQ(ProvisionRequestContent::providers(), std::vector<Provider>{Provider::cloudflare});
    ASSERT_EQ(content.capabilityChoices.size(), 2u);
    EXPECT_EQ(content.capabilityChoices[0].title,
              "Deploy Workers scripts");
    EXPECT_EQ(content.capabilityChoices[1].title, "Edit DNS records");
    EXPECT_EQ(content.chosenCapability, 0u);
    ASSERT_TRUE(content.creation);
    // The expected name is read from the capability's own policy template, so the sheet and the
    // template cannot drift apart without a failure here.
    EXPECT_EQ(content.creation->templateName,
              ProvisioningCapability(ProvisioningCapability::cloudflareWorkersDeploy)
                  .policyTemplate()
                  .displayName);
    EXPECT_EQ(content.buttonTitle, "Provision");
    EXPECT_TRUE(content.buttonEnabled);
}

TEST(ProvisionRequestContent, ProductionEnvironmentsAreMarkedAndWarnWhileChosen) {
    ProvisionDocument world;
    // Its sensitivity is the default, development, so the name alone marks it as production, and
    // it does so in spite of the spaces around it. "prod" below is not enough for that.
    const UUID byName = world.add(1, " Production ", EnvironmentKind::cloud);
    // The opposite case: the name says nothing and the sensitivity marks it.
    const UUID bySensitivity =
        world.add(2, "live", EnvironmentKind::cloud, EnvironmentSensitivity::production);
    const UUID plain = world.add(3, "prod", EnvironmentKind::cloud);
    ProvisionRequestContent::Input input = ProvisionRequestContent::initial();
    ProvisionRequestContent::applyDefaults(input, world.document, world.project);
    auto content = ProvisionRequestContent::of(input, world.document, world.project);
    std::vector<std::string> titles;
    for (const auto& choice : content.environmentChoices) {
        titles.push_back(choice.title);
    }
    // Titles are trimmed before the suffix is added. The order is not that of the trimmed names
    // with case ignored, which would be live, prod, Production.
    EXPECT_EQ(titles, (std::vector<std::string>{"Production \u2014 production",
                                                "live \u2014 production", "prod"}));
    EXPECT_EQ(input.environmentID, byName);
    EXPECT_TRUE(content.showsProductionWarning);

    // Shown again, the sheet keeps what the owner chose.
    input.environmentID = bySensitivity;
    // A second call must not go back to the first environment in the list. It fills in what is
    // empty and leaves an existing choice alone.
    ProvisionRequestContent::applyDefaults(input, world.document, world.project);
    EXPECT_EQ(input.environmentID, bySensitivity);
    EXPECT_TRUE(ProvisionRequestContent::of(input, world.document, world.project)
                    .showsProductionWarning);
    input.environmentID = plain;
    EXPECT_FALSE(ProvisionRequestContent::of(input, world.document, world.project)
                     .showsProductionWarning);
    // An environment removed meanwhile shows no warning, yet Provision stays as it was: the
    // broker refuses what is no longer there.
    input.environmentID = uuid("B1000000-0000-4000-8000-000000000009");
    content = ProvisionRequestContent::of(input, world.document, world.project);
    EXPECT_FALSE(content.showsProductionWarning);
    EXPECT_EQ(content.chosenEnvironment, std::nullopt);
    EXPECT_TRUE(content.buttonEnabled);
}

TEST(ProvisionRequestContent, TheRequestTheButtonAndAProviderWithoutCapabilities) {
    ProvisionDocument world;
    const UUID staging = world.add(1, "staging", EnvironmentKind::cloud);
    ProvisionRequestContent::Input input = ProvisionRequestContent::initial();
    ProvisionRequestContent::applyDefaults(input, world.document, world.project);
    // Set after the defaults, which had chosen the Workers capability, so the request below has to
    // carry the changed value.
    input.capability = ProvisioningCapability::cloudflareDNSEdit;
    const auto request = ProvisionRequestContent::request(input, world.project);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->projectID, world.project);
    EXPECT_EQ(request->environmentID, staging);
    // The request carries provider and capability as text identifiers, not as the enum values held
    // by the input or the titles shown on the sheet.
    EXPECT_EQ(request->provider, "cloudflare");
    EXPECT_EQ(request->capability, "cloudflare.dns.edit");
    EXPECT_EQ(request->provisioningID, std::nullopt);

    // Nothing else in the input has changed, so the flag alone accounts for the new title and the
    // disabled button.
    input.submitting = true;
    auto content = ProvisionRequestContent::of(input, world.document, world.project);
    EXPECT_EQ(content.buttonTitle, "Asking\u2026");
    EXPECT_FALSE(content.buttonEnabled);

    input.submitting = false;
    // Changing the provider must replace the capability too, or a Cloudflare capability would stay
    // chosen under GitHub. GitHub offers none here, so the capability becomes empty and the
    // creation details go with it.
    ProvisionRequestContent::chooseProvider(input, Provider::github);
    EXPECT_EQ(input.capability, std::nullopt);
    content = ProvisionRequestContent::of(input, world.document, world.project);
    EXPECT_TRUE(content.capabilityChoices.empty());
    EXPECT_FALSE(content.creation);
    EXPECT_FALSE(content.buttonEnabled);
    // Going back chooses the provider's first capability again. The DNS choice made earlier is not
    // remembered.
    ProvisionRequestContent::chooseProvider(input, Provider::cloudflare);
    EXPECT_EQ(input.capability, ProvisioningCapability::cloudflareWorkersDeploy);
}

// A provider the owner has not connected is no request to send: with only GitHub connected
// the sheet says what to connect first and does not offer Provision.
TEST(ProvisionRequestContent, AProviderWithoutAConnectionSaysToConnectItFirst) {
    ProvisionDocument world({Provider::github});
    // With an environment in place and a capability chosen by default, the missing connection is
    // what keeps the button off.
    world.add(1, "staging", EnvironmentKind::cloud);
    ProvisionRequestContent::Input input = ProvisionRequestContent::initial();
    ProvisionRequestContent::applyDefaults(input, world.document, world.project);
    auto content = ProvisionRequestContent::of(input, world.document, world.project);
    // The defaults do not switch to the provider that is connected. Cloudflare stays chosen and
    // the sheet explains what is needed.
    EXPECT_EQ(input.provider, Provider::cloudflare);
    EXPECT_EQ(content.noConnection,
              "No Cloudflare connection is set up yet, and Quorvane finds or creates Cloudflare "
              "resources through one. Connect Cloudflare on the Services page first.");
    EXPECT_FALSE(content.buttonEnabled);

    ProvisionDocument connected;
    connected.add(1, "staging", EnvironmentKind::cloud);
    // Started again from initial(), so the environment and capability come from the second
    // document and are not left over from the first.
    input = ProvisionRequestContent::initial();
    ProvisionRequestContent::applyDefaults(input, connected.document, connected.project);
    content = ProvisionRequestContent::of(input, connected.document, connected.project);
    EXPECT_EQ(content.noConnection, std::nullopt);
    EXPECT_TRUE(content.buttonEnabled);
}

TEST(ProvisionRequestContent, TheOutcomePanelAndTheNotice) {
    ProvisionDocument world;
    world.add(1, "staging", EnvironmentKind::cloud);
    ProvisionRequestContent::Input input = ProvisionRequestContent::initial();
    ProvisionRequestContent::applyDefaults(input, world.document, world.project);

    ProvisioningOutcome bound;
    bound.status = ProvisioningStatus::bound;
    bound.nextStep = "Call quorvane_execute.";
    // Raw operation identifiers, which the outcome panel lists as they are, joined by commas. The
    // selection sheet shows a readable title such as "Verify token" instead.
    bound.operations = {"cloudflare.token.verify", "cloudflare.zone.list"};
    // The outcome travels in the input like any other sheet state, so the panel appears on the
    // next call to of().
    input.outcome = bound;
    // The content is a temporary, and auto takes the outcome out of it by value, so the result can
    // still be used after this statement.
    auto outcome = ProvisionRequestContent::of(input, world.document, world.project).outcome;
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, "bound");
    EXPECT_EQ(outcome->statusTint, "accent");
    EXPECT_EQ(outcome->operationsLine,
              "Operations allowed: cloudflare.token.verify, cloudflare.zone.list");
    EXPECT_FALSE(outcome->showsWaiting);
    // The capability title is put in lower case as a whole, so "DNS" becomes "dns", while the
    // provider keeps its capital. The notice then adds the status and the next step, and needs
    // neither the input nor the document.
    EXPECT_EQ(ProvisionRequestContent::notice(ProvisioningCapability::cloudflareDNSEdit,
                                              Provider::cloudflare, bound),
              "Provisioning edit dns records for Cloudflare: bound. Call quorvane_execute.");

    // No operations are set, and the panel must then leave the line out rather than show
    // "Operations allowed:" with nothing after it.
    ProvisioningOutcome waiting;
    waiting.status = ProvisioningStatus::creationAuthorizationRequired;
    waiting.nextStep = "Wait for the owner.";
    waiting.provisioningID = uuid("D0000000-0000-4000-8000-000000000001");
    input.outcome = waiting;
    outcome = ProvisionRequestContent::of(input, world.document, world.project).outcome;
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, "creation_authorization_required");
    EXPECT_EQ(outcome->statusTint, "warning");
    EXPECT_EQ(outcome->operationsLine, std::nullopt);
    // The counterpart of the bound case above, where the work is done and no waiting is shown. The
    // tint moves with it, from "accent" to "warning".
    EXPECT_TRUE(outcome->showsWaiting);
    EXPECT_EQ(ProvisionRequestContent::notice(ProvisioningCapability::cloudflareWorkersDeploy,
                                              Provider::cloudflare, waiting),
              "Provisioning deploy workers scripts for Cloudflare: "
              "creation_authorization_required. Wait for the owner.");
}

}  // namespace provisioning_views_content_tests
}  // namespace quorvane
