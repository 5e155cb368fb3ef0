/*
 * Checks the functions that turn vault metadata into the rows, texts and measures of the vault
 * dashboard. The issue tests build a document from items, attachments and deletion reservations,
 * wrap it in a VaultLandingProjection and pass it to issueRows with a clock and a date formatter.
 * The formatter prints seconds from a fixed `now`, so a row's text shows exactly which date was
 * used. Activity rows are read from the document itself, and the remaining tests cover the stored
 * dismissals, the checklist, the card measures and the wording.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePresentation/content/vault/VaultDashboardContent.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "QuorvanePresentation/projections/ReceiptLine.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

namespace quorvane {
namespace vault_dashboard_content_tests {

namespace content = VaultDashboardContent;
using std::chrono::seconds;

// The exact calendar day does not matter, as every date in the tests is set and read relative to
// this one.
const Date now = Date{} + std::chrono::hours(24 * 365 * 56);
// The parser returns an optional that is dereferenced while the program starts, before any test
// runs, so the literal must stay a well-formed UUID.
const UUID otherVault = *UUID::parse("0000000A-0000-4000-8000-00000000000A");

// Dates read as seconds from `now`, so a row's detail shows which moment it took.
std::string offset(Date date) {
    // The difference is signed: five seconds ago reads as -5 and `now` itself as 0.
    return std::to_string(std::chrono::duration_cast<seconds>(date - now).count());
}

// The fill character repeated 64 times identifies the attachment and comes back in the row id, so
// certificates in one document need different characters. Without an end date the attachment gets
// no summary at all, not a summary with an empty date.
VaultItemAttachment certificate(char fill, std::optional<Date> notAfter) {
    std::optional<CertificateSummary> summary;
    if (notAfter) {
        summary = CertificateSummary{};
        summary->notAfter = notAfter;
    }
    return VaultItemAttachment(std::string(64, fill), Vault::defaultID, "application/x-pem-file",
                               "cert.pem", 100, VaultAttachmentRole::certificate, summary, now);
}

// The id is random, so a test keeps the item it made and compares rows with that item's id.
VaultItem item(const std::string& label, std::vector<VaultItemAttachment> attachments = {},
               UUID vault = Vault::defaultID) {
    VaultItem row;
    row.id = UUID::random();
    row.label = label;
    row.vaultID = vault;
    row.attachments = std::move(attachments);
    row.createdAt = now;
    return row;
}

// Both vaults are local and are present in each document, so a test can place an item outside the
// default vault without further setup.
QuorvaneMetadata documentWith(std::vector<VaultItem> items) {
    QuorvaneMetadata document;
    document.vaults = {Vault::personal(now), Vault(otherVault, "Work", VaultKind::local(), now)};
    document.vaultItems = std::move(items);
    return document;
}

// The reservation refers to the item only by id and the item stays in the document. That is the
// state of a deletion begun but not finished.
void reserveDeletion(QuorvaneMetadata& document, const UUID& itemID) {
    VaultItemDeletionReservation reservation;
    reservation.id = UUID::random();
    reservation.vaultItemID = itemID;
    reservation.reservedAt = now;
    document.vaultItemDeletionReservations.push_back(reservation);
}

// Uses a clock that stands still and passes no connections, so the rows come from certificates and
// reservations alone. Tests that need connections or a moving clock call issueRows themselves.
std::vector<content::ModuleRow> issuesOf(const QuorvaneMetadata& document) {
    return content::issueRows(VaultLandingProjection(document), [] { return now; }, offset);
}

// The window is 30 days of 86,400 s, or 2,592,000 s, with the limit included. It is open towards
// the past: a certificate that ended a year ago is still listed.
TEST(VaultDashboardContent, CertificatesAreListedUpToThirtyDaysAheadAndOnceEnded) {
    struct Case {
        const char* name;
        std::optional<Date> notAfter;
        std::optional<std::string> detail;  // none: not listed
    };
    // The wording turns just after the end. At the very moment of ending the row still says
    // "expires 0", and one second later it says "expired -1".
    const std::vector<Case> cases{
        {"exactly 2,592,000 s ahead", now + seconds(2'592'000),
         "Certificate expires 2592000"},
        {"one second later", now + seconds(2'592'001), std::nullopt},
        {"a day ahead", now + seconds(86'400), "Certificate expires 86400"},
        {"ending this very moment", now, "Certificate expires 0"},
        {"ended a second ago", now - seconds(1), "Certificate expired -1"},
        {"ended a year ago", now - seconds(31'536'000), "Certificate expired -31536000"},
        {"no end of validity", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VaultItem row = item("TLS", {certificate('a', c.notAfter)});
        const std::vector<content::ModuleRow> rows = issuesOf(documentWith({row}));
        if (!c.detail) {
            EXPECT_TRUE(rows.empty());
            continue;
        }
        // Must be an ASSERT, since the lines below index the first row.
        ASSERT_EQ(rows.size(), 1u);
        // The row id comes from the attachment, but the target is the item that holds it. Two
        // certificates of one item therefore give two distinct rows leading to the same place.
        EXPECT_EQ(rows[0].id, "cert-" + std::string(64, 'a'));
        EXPECT_EQ(rows[0].title, "TLS");
        EXPECT_EQ(rows[0].detail, *c.detail);
        EXPECT_EQ(rows[0].targetID, row.id);
        EXPECT_EQ(rows[0].actionTitle, "Replace");
    }
}

TEST(VaultDashboardContent, AnItemGivesItsCertificatesThenItsDeletionInProjectionOrder) {
    // An attachment that is no certificate, and a certificate without a summary, add nothing.
    VaultItemAttachment image(std::string(64, 'f'), Vault::defaultID, "image/png", "a.png", 10,
                              VaultAttachmentRole::image, std::nullopt, now);
    VaultItem beta = item("beta", {certificate('b', now + seconds(10)), image,
                                   certificate('c', std::nullopt), certificate('d', now - seconds(5))});
    VaultItem alpha = item("Alpha", {}, otherVault);
    VaultItem quiet = item("calm", {certificate('e', now + seconds(40'000'000))});
    // The document order is beta, calm, Alpha, unlike the expected row order, so the sorting by
    // label has to show. The item "calm" gives no row, as its certificate ends 40,000,000 s ahead,
    // well past the 2,592,000 s window.
    QuorvaneMetadata document = documentWith({beta, quiet, alpha});
    // Beta is reserved before Alpha, yet Alpha's deletion row comes first: the rows follow the
    // items and not the order of the reservations.
    reserveDeletion(document, beta.id);
    reserveDeletion(document, alpha.id);

    const std::vector<content::ModuleRow> rows = issuesOf(document);
    ASSERT_EQ(rows.size(), 4u);
    // "Alpha" sorts before "beta" case-insensitively, whatever vault holds it.
    EXPECT_EQ(rows[0].id, "del-" + alpha.id.toString());
    EXPECT_EQ(rows[0].detail, "Deletion reserved and unfinished");
    EXPECT_EQ(rows[0].actionTitle, "Review");
    EXPECT_EQ(rows[0].targetID, alpha.id);
    EXPECT_EQ(rows[1].id, "cert-" + std::string(64, 'b'));
    // Certificates keep the order of the attachments within their item. The ended 'd' stays behind
    // 'b', which has ten seconds left, so rows are not sorted by urgency.
    EXPECT_EQ(rows[2].id, "cert-" + std::string(64, 'd'));
    EXPECT_EQ(rows[2].detail, "Certificate expired -5");
    EXPECT_EQ(rows[3].id, "del-" + beta.id.toString());
    // Skips the four characters of "del-", whose own letters d and e would otherwise be found by
    // the search.
    EXPECT_EQ(rows[3].id.substr(4).find_first_of("abcdef"), std::string::npos);  // the upper-case form

    // The clock is read for every certificate: one crossing the line between two reads is
    // judged by the later moment.
    Date clock = now;
    VaultItem edge = item("edge", {certificate('1', now + seconds(2'592'001)),
                                   certificate('2', now + seconds(2'592'001))});
    // Each read returns the current value and then moves the clock on by one second. The first
    // certificate is judged at `now`, 2,592,001 s ahead, and is left out. The second is judged a
    // second later, 2,592,000 s ahead, and is listed. Reading the clock once for both would list
    // neither.
    const auto timed = content::issueRows(
        VaultLandingProjection(documentWith({edge})),
        [&clock] { return std::exchange(clock, clock + seconds(1)); }, offset);
    ASSERT_EQ(timed.size(), 1u);
    EXPECT_EQ(timed[0].id, "cert-" + std::string(64, '2'));
}

// A provider key that its provider ends soon needs the owner as much as a certificate
// does: each connection over an item whose credential ends within thirty days, or has
// ended, is a row between the item's certificates and its deletion.
TEST(VaultDashboardContent, ACredentialItsProviderEndsSoonNeedsAttention) {
    // A verification is attached only when an end is given, so "Unverified" below has no
    // verification record at all, not one without a date.
    const auto connection = [](const VaultItem& over, const char* label, std::optional<Date> ends) {
        Connection made;
        made.id = UUID::random();
        made.provider = Provider::github;
        made.label = label;
        made.vaultItemID = over.id;
        if (ends) {
            ConnectionVerification verification;
            verification.verifiedAt = now;
            verification.providerExpiresAt = ends;
            made.verification = verification;
        }
        return made;
    };
    VaultItem key = item("Deploy key", {certificate('a', now + seconds(60))});
    VaultItem calm = item("Calm key", {});
    QuorvaneMetadata document = documentWith({key, calm});
    reserveDeletion(document, key.id);
    const std::vector<Connection> connections{
        connection(key, "Shop", now + seconds(259'200)),         // three days ahead
        connection(key, "Docs", now - seconds(172'800)),         // ended two days ago
        connection(calm, "Far", now + seconds(2'592'001)),       // past the thirty days
        connection(calm, "Unverified", std::nullopt),            // no end known
    };
    // Four rows are expected: the certificate, two connections in the order they were passed, and
    // the deletion. Far misses the window by one second and Unverified has no date to judge.
    const auto rows = content::issueRows(VaultLandingProjection(document), [] { return now; },
                                         offset, connections);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].id, "cert-" + std::string(64, 'a'));
    // The id comes from the connection, while the title and the target come from the item. The
    // connection's label follows the dot, which tells apart several credentials over one item.
    EXPECT_EQ(rows[1].id, "cred-" + connections[0].id.toString());
    EXPECT_EQ(rows[1].title, "Deploy key");
    EXPECT_EQ(rows[1].detail, "Credential expires 259200 \u00B7 Shop");
    EXPECT_EQ(rows[1].targetID, key.id);
    EXPECT_EQ(rows[1].actionTitle, "Replace");
    EXPECT_EQ(rows[2].detail, "Credential expired -172800 \u00B7 Docs");
    EXPECT_EQ(rows[3].id, "del-" + key.id.toString());
    // Without the connections, only what the items hold.
    EXPECT_EQ(issuesOf(document).size(), 2u);
}

// A credential its provider refused at the last verification needs the owner: each failed
// connection over an item is a row after the item's ending credentials and before its
// deletion; a verified or unverified one is none, and a failed one over no listed item too.
TEST(VaultDashboardContent, ACredentialThatFailedVerificationNeedsAttention) {
    struct Case {
        ConnectionState state;
        bool listed;
    };
    // None of these connections has a verification record, so no expiry row can appear and the
    // state alone decides whether a row is listed.
    for (const Case& c : std::vector<Case>{{ConnectionState::failed, true},
                                           {ConnectionState::verified, false},
                                           {ConnectionState::unverified, false}}) {
        VaultItem key = item("GitHub credential");
        Connection connection;
        connection.id = UUID::random();
        connection.provider = Provider::github;
        connection.label = "GitHub";
        connection.vaultItemID = key.id;
        connection.state = c.state;
        const auto rows = content::issueRows(VaultLandingProjection(documentWith({key})),
                                             [] { return now; }, offset, {connection});
        // Stops before the first row is read if the count is wrong, and prints the state that
        // caused it.
        ASSERT_EQ(rows.size(), c.listed ? 1u : 0u) << rawValue(c.state);
        if (c.listed) {
            // Compares the whole row at once. The action is "Review" here, where an ending
            // credential says "Replace".
            EXPECT_EQ(rows[0],
                      (content::ModuleRow{"verify-" + connection.id.toString(), "GitHub credential",
                                          "Verification failed \u00B7 GitHub", key.id, "Review"}));
        }
    }

    VaultItem key = item("Deploy key");
    QuorvaneMetadata document = documentWith({key});
    reserveDeletion(document, key.id);
    // All three connections are failed. They differ in what else holds: the first also has a
    // credential about to end, the second has nothing more, and the third points to an item
    // outside the document.
    std::vector<Connection> connections(3);
    for (std::size_t n = 0; n < connections.size(); ++n) {
        connections[n].id = UUID::random();
        connections[n].provider = Provider::github;
        connections[n].state = ConnectionState::failed;
        connections[n].vaultItemID = key.id;
    }
    connections[0].label = "Shop";
    ConnectionVerification verification;
    verification.verifiedAt = now;
    verification.providerExpiresAt = now + seconds(60);
    connections[0].verification = verification;
    connections[1].label = "Docs";
    connections[2].label = "Elsewhere";
    connections[2].vaultItemID = UUID::random();  // an item the vault does not list
    const auto rows = content::issueRows(
        VaultLandingProjection(document), [] { return now; }, offset, connections);
    std::vector<std::string> details;
    for (const content::ModuleRow& row : rows) {
        details.push_back(row.detail);
    }
    // Shop gives two rows, one for its end in 60 s and one for the failure, so one reason does not
    // hide the other. Docs gives one row, Elsewhere none, and the item's deletion closes the list.
    EXPECT_EQ(details, (std::vector<std::string>{
                           "Credential expires 60 \u00B7 Shop", "Verification failed \u00B7 Shop",
                           "Verification failed \u00B7 Docs", "Deletion reserved and unfinished"}));
}

// The reminders and the panel show cut-down views of one row list, while the module behind "view
// all" keeps the full list. Its count must therefore be 5 even though 3 or 4 are on screen.
TEST(VaultDashboardContent, FiveIssuesShowThreeRemindersFourPanelRowsAndCountFive) {
    std::vector<VaultItem> items;
    for (int index = 0; index < 5; ++index) {
        // Counting up from 'a' gives each certificate its own identifier, and with it a distinct
        // row id.
        items.push_back(item("item " + std::to_string(index),
                             {certificate(static_cast<char>('a' + index), now + seconds(60))}));
    }
    const std::vector<content::ModuleRow> rows = issuesOf(documentWith(items));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(content::leading(rows, content::remindersShown).size(), 3u);
    EXPECT_EQ(content::leading(rows, content::issuesPanelShown).size(), 4u);
    // The cut keeps the front of the list in its order, so the fourth panel row is the fourth
    // issue.
    EXPECT_EQ(content::leading(rows, content::issuesPanelShown)[3], rows[3]);
    // A limit above the number of rows returns all of them and reads nothing past the end.
    EXPECT_EQ(content::leading(rows, 9).size(), 5u);
    const content::ViewAllModule module = content::issuesModule(rows);
    EXPECT_EQ(module.id, "issues");
    EXPECT_EQ(module.title, "Issues / reminders");
    EXPECT_EQ(module.rows.size(), 5u);
}

// The events are stored oldest first and shown newest first, so the order has to be reversed
// without also reversing events of the same moment.
TEST(VaultDashboardContent, ActivityKeepsTheTwentyNewestEventsWithTiesInDocumentOrder) {
    QuorvaneMetadata document = documentWith({});
    for (int index = 0; index < 25; ++index) {
        AuditEvent event;
        event.id = UUID::random();
        // Events 10 and 11 share a moment; the rest are a minute apart, oldest first.
        const int minute = index == 11 ? 10 : index;
        event.at = now + std::chrono::minutes(minute);
        event.operation = "op." + std::to_string(index);
        document.audit.push_back(event);
    }
    const std::vector<content::ModuleRow> rows = content::activityRows(document, {}, offset);
    ASSERT_EQ(rows.size(), 20u);
    // A name no table knows reads as words.
    EXPECT_EQ(rows[0].title, "Op 24");
    // Event 24 lies 24 minutes after `now`, or 1,440 s. Its decision was not set, and the default
    // reads as "Requested".
    EXPECT_EQ(rows[0].detail, "Requested \u00B7 1440");
    EXPECT_EQ(rows[0].id, "audit-" + document.audit[24].id.toString());
    // An activity row points to no item, unlike an issue row.
    EXPECT_EQ(rows[0].targetID, std::nullopt);
    EXPECT_EQ(rows[0].actionTitle, "Review");
    // op.12 is the newest of the rest; the tie keeps op.10 before op.11.
    EXPECT_EQ(rows[12].title, "Op 12");
    EXPECT_EQ(rows[13].title, "Op 10");
    EXPECT_EQ(rows[14].title, "Op 11");
    // Row 12 is event 12, rows 13 and 14 are the tie of 10 and 11, and rows 15 to 19 are events 9
    // down to 5. Events 0 to 4 are the ones cut off by the limit of 20.
    EXPECT_EQ(rows[19].title, "Op 5");
    EXPECT_EQ(content::leading(rows, content::activityPanelShown).size(), 5u);
    EXPECT_TRUE(content::activityRows(documentWith({}), {}, offset).empty());
    EXPECT_EQ(content::activityModule(rows).title, "General activity");

    // An operation of this build is named by its catalog title, as everywhere else.
    document.audit.back().operation = "github.rate_limit";
    // The renamed event is the newest, so it is the first row. The catalog title replaces the
    // wording that would otherwise be made from the operation's name.
    EXPECT_EQ(content::activityRows(document, {}, offset)[0].title, "Rate limit check");
}

// Three checks of one operation are told apart by what each came to, the failed one among
// them, as the Activity sheet's rows say it.
TEST(VaultDashboardContent, EachActivityRowSaysWhatItCameTo) {
    QuorvaneMetadata document = documentWith({});
    const std::vector<std::pair<AuditDecision, std::string>> outcomes = {
        {AuditDecision::executed, "Executed"},
        {AuditDecision::failed, "Failed"},
        {AuditDecision::denied, "Denied"},
        {AuditDecision::blocked, "Blocked"},
        {AuditDecision::resultUnknown, "Result unknown"},
        {AuditDecision::humanRevealed, "Revealed to you"},
    };
    // Each event is a minute older than the one before, so the newest-first order gives back the
    // order of the outcomes and one index serves both lists.
    for (std::size_t index = 0; index < outcomes.size(); ++index) {
        AuditEvent event;
        event.id = UUID::random();
        event.at = now - std::chrono::minutes(static_cast<int>(index));
        event.operation = "github.rate_limit";
        event.decision = outcomes[index].first;
        document.audit.push_back(event);
    }
    // An hour back puts this event behind the others, which reach back five minutes at most, so it
    // can be read as the last row.
    AuditEvent refused;
    refused.id = UUID::random();
    refused.at = now - std::chrono::hours(1);
    refused.operation = std::string(ReceiptLine::clientIdentification);
    refused.decision = AuditDecision::blocked;
    document.audit.push_back(refused);
    const std::vector<content::ModuleRow> rows = content::activityRows(document, {}, offset);
    ASSERT_EQ(rows.size(), outcomes.size() + 1);
    for (std::size_t index = 0; index < outcomes.size(); ++index) {
        EXPECT_EQ(rows[index].title, "Rate limit check");
        // A reverse search limited to position 0 matches only at the start, so this checks the
        // prefix and leaves the time after the dot open.
        EXPECT_EQ(rows[index].detail.rfind(outcomes[index].second + " \u00B7 ", 0), 0u)
            << rows[index].detail;
    }
    // The decision is the same blocked as in the fourth outcome, but for the client identification
    // operation it reads "Credential refused" instead of "Blocked".
    EXPECT_EQ(rows.back().detail.rfind("Credential refused \u00B7 ", 0), 0u) << rows.back().detail;
}

// Reading accepts ids in any order with empty entries between them; writing puts the text back
// into the sorted form without gaps.
TEST(VaultDashboardContent, DismissalsAreSortedUpperCaseIdsJoinedByCommas) {
    const std::string a = "11111111-1111-4111-8111-111111111111";
    const std::string b = "22222222-2222-4222-8222-222222222222";
    // Parsed from lower-case letters, while the stored text must hold them in upper case. The
    // other two ids contain digits only and could not show the difference.
    const UUID c = *UUID::parse("33333333-aaaa-4333-8333-333333333333");
    const std::string cText = "33333333-AAAA-4333-8333-333333333333";
    // Out of order and with an empty entry on purpose, so that both the tolerant reading and the
    // tidying on writing are exercised.
    const std::string stored = b + ",," + a;
    EXPECT_TRUE(content::isDismissed(stored, *UUID::parse(a)));
    EXPECT_TRUE(content::isDismissed(stored, *UUID::parse(b)));
    EXPECT_FALSE(content::isDismissed(stored, c));

    // Adding the third id also repairs the rest: b,,a becomes a,b,c, sorted and without the gap.
    const std::string three = content::withDismissal(stored, c, true);
    EXPECT_EQ(three, a + "," + b + "," + cText);
    EXPECT_TRUE(content::isDismissed(three, c));
    EXPECT_EQ(content::withDismissal(three, c, true), three);  // no duplicates

    // With false as the last argument the id is taken out, and the separators close up so that no
    // comma is left over.
    std::string emptied = content::withDismissal(three, *UUID::parse(a), false);
    EXPECT_EQ(emptied, b + "," + cText);
    emptied = content::withDismissal(emptied, *UUID::parse(b), false);
    emptied = content::withDismissal(emptied, c, false);
    EXPECT_EQ(emptied, "");
    EXPECT_EQ(content::withDismissal("", c, false), "");
    EXPECT_FALSE(content::isDismissed("", Vault::defaultID));
    // A lone comma holds nothing but empty entries, and these match no id.
    EXPECT_FALSE(content::isDismissed(",", Vault::defaultID));
}

// The first step follows the loaded flag alone. The second asks whether the active vault holds an
// item, so it can remain the next step in a workspace that has items elsewhere.
TEST(VaultDashboardContent, ChecklistStepsSayCompletedOnlyWhenDone) {
    struct Case {
        const char* name;
        bool loaded;
        std::vector<VaultItem> items;
        std::string readyStatus;
        std::string firstStatus;
    };
    // The third case separates the active vault from the whole document: its only item lies in the
    // other vault, and the first-secret step must stay open.
    const std::vector<Case> cases{
        {"before the workspace loads", false, {}, "Loading\u2026", "Next step"},
        {"an empty active vault", true, {}, "Completed", "Next step"},
        {"items only in another vault", true, {item("elsewhere", {}, otherVault)}, "Completed",
         "Next step"},
        {"an item in the active vault", true, {item("mine")}, "Completed", "Completed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QuorvaneMetadata document = documentWith(c.items);
        const auto steps =
            content::checklistSteps(c.loaded, VaultLandingProjection(document), Vault::defaultID);
        ASSERT_EQ(steps.size(), 2u);
        EXPECT_EQ(steps[0].id, "ready");
        EXPECT_EQ(steps[0].title, "Vault ready");
        EXPECT_EQ(steps[0].status, c.readyStatus);
        EXPECT_EQ(steps[0].done, c.loaded);
        EXPECT_EQ(steps[1].id, "first");
        EXPECT_EQ(steps[1].title, "Add your first secret");
        EXPECT_EQ(steps[1].status, c.firstStatus);
        EXPECT_EQ(steps[1].done, c.firstStatus == "Completed");
        // The checklist is complete only when both steps are done, and the loaded flag stands for
        // the first of them.
        EXPECT_EQ(content::allDone(steps), c.loaded && steps[1].done);
    }
}

// The body is the card height less 36: 108 gives 72 and 152 gives 116. The spacing is chosen from
// the body and not from the card, being 8 below a body of 108 and 20 from 108 upwards.
TEST(VaultDashboardContent, CardHeightsSpacingsAndWhereTheSettingsOpen) {
    EXPECT_EQ(content::bodyHeight(108), 72);
    EXPECT_EQ(content::quickActionSpacing(content::bodyHeight(108)), 8);
    EXPECT_EQ(content::bodyHeight(152), 116);
    EXPECT_EQ(content::quickActionSpacing(content::bodyHeight(152)), 20);
    EXPECT_EQ(content::quickActionSpacing(108), 20);
    EXPECT_EQ(content::quickActionSpacing(107.9), 8);
    // Subtracting 36 from 35 would give -1; the height stops at 0 instead.
    EXPECT_EQ(content::bodyHeight(35), 0);

    EXPECT_EQ(content::agentInstructionSection(), SettingsSection::mcp);
    EXPECT_EQ(content::linkAccountSection(), SettingsSection::security);
    // The settings route named "account" must lead to the same section as the link, so that both
    // entrances open one place.
    EXPECT_EQ(content::linkAccountSection(), SettingsRoute::section(std::string_view("account")));

    // The title and the detail are joined with a full stop and a space, which makes the label two
    // sentences when read aloud.
    EXPECT_EQ(content::chooserRowLabel(content::importRowTitle, content::importRowDetail),
              "Import secrets. Bring in a CSV, a browser export, or images.");
    EXPECT_EQ(content::pinnedEmptyMessage(content::PinnedTab::collections),
              "No pinned collections. Quorvane keeps no pins, so this stays empty.");
}

// The texts are checked by phrases that must or must not occur, which leaves the rest of the
// wording free to change. The opening words are fixed in both.
TEST(VaultDashboardContent, TheWelcomeAndTheExportReasonSayWhatThisBuildDoes) {
    const std::string body = content::welcomeBody();
    EXPECT_EQ(body.find("macOS"), std::string::npos);
    EXPECT_EQ(body.find("no passphrase"), std::string::npos);
    EXPECT_NE(body.find("Quorvane passphrase"), std::string::npos);
    EXPECT_EQ(body.rfind("Nothing has been created on this computer yet.", 0), 0u);
    const std::string reason = content::exportRowDetail();
    EXPECT_EQ(reason.find("OS prompt"), std::string::npos);
    EXPECT_EQ(reason.rfind("Not available:", 0), 0u);
    int listed = 0;
    // Both texts must also stand in the wording table, word for word. The two differ from each
    // other, so with one entry for each the count comes to exactly 2.
    for (const PlatformWordingEntry& entry : PlatformWording::all()) {
        if (entry.text == body || entry.text == reason) {
            ++listed;
        }
    }
    EXPECT_EQ(listed, 2);
}

}  // namespace vault_dashboard_content_tests
}  // namespace quorvane
