#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/pages/activity/ActivityView.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/support/Views.hpp"
#include "QuorvaneCore/broker/AuditStore.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/grants/GrantRecords.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::pages {
namespace activity_view_tests {

using approvaltest::offscreenApplication;

const Date now = Date{} + std::chrono::hours(24 * 365 * 56);

// A receipt line as the audit list records it.
AuditEvent recorded(std::string operation, AuditDecision decision, std::string result,
                    Date at = now) {
    AuditEvent event;
    event.id = UUID::random();
    event.at = at;
    event.operation = std::move(operation);
    event.decision = decision;
    event.result = std::move(result);
    return event;
}

GrantSummary grant(bool verified, bool active, bool production = false) {
    GrantSummary summary;
    summary.id = UUID::random();
    summary.scopeLabel = "Shop";
    summary.clientName = "Claude";
    summary.environmentLabels = {"staging", "prod"};
    summary.operations = {"github.read", "github.write"};
    summary.includesProduction = production;
    summary.createdAt = now - std::chrono::hours(1);
    summary.expiresAt = now + std::chrono::hours(2);
    summary.isActive = active;
    summary.isVerified = verified;
    summary.remainingSeconds = active ? 7200 : 0;
    return summary;
}

TEST(ReceiptCopy, GivesEveryDecisionItsTitleSymbolAndTint) {
    using Tint = ReceiptCopy::Tint;
    struct Row {
        AuditDecision decision;
        std::string_view title;
        std::string_view symbol;
        Tint tint;
    };
    const std::vector<Row> table{
        {AuditDecision::pending, "Waiting", "clock", Tint::warning},
        {AuditDecision::approved, "Approved", "clock", Tint::warning},
        {AuditDecision::denied, "Denied", "xmark.circle", Tint::danger},
        {AuditDecision::blocked, "Blocked", "xmark.circle", Tint::danger},
        {AuditDecision::executed, "Executed", "checkmark.circle", Tint::accent},
        {AuditDecision::failed, "Failed", "exclamationmark.triangle", Tint::danger},
        {AuditDecision::resultUnknown, "Result unknown", "questionmark.circle", Tint::warning},
        {AuditDecision::runtimeDelivered, "Delivered to a local process", "arrow.right.square",
         Tint::warning},
        {AuditDecision::runtimeDenied, "Local delivery denied", "xmark.circle", Tint::danger},
        {AuditDecision::humanRevealed, "Revealed to you", "eye", Tint::accent},
        {AuditDecision::humanCopied, "Copied to your clipboard", "doc.on.clipboard", Tint::accent},
        {AuditDecision::humanDenied, "Disclosure denied", "xmark.circle", Tint::danger},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(std::string(row.title));
        EXPECT_EQ(ReceiptCopy::title(row.decision), row.title);
        EXPECT_EQ(ReceiptCopy::symbol(row.decision), row.symbol);
        EXPECT_EQ(ReceiptCopy::tint(row.decision), row.tint);
    }
    EXPECT_EQ(ReceiptCopy::colour(Tint::warning), kit::V::warning);
    EXPECT_EQ(ReceiptCopy::colour(Tint::danger), kit::V::danger);
    EXPECT_EQ(ReceiptCopy::colour(Tint::accent), QColor(kit::V::accent));
}

TEST(ReceiptRow, NamesItsPartsAndShowsATimeOnlyWhenTheLineHasOne) {
    offscreenApplication();
    ReceiptLine waiting(UUID::random(), std::nullopt, "github.read", AuditDecision::pending,
                        "Waiting for your decision in the approval prompt.");
    EXPECT_EQ(ReceiptRow::accessibility(waiting),
              QStringLiteral("Github read, Waiting, Waiting for your decision in the approval "
                             "prompt."));
    ReceiptRow untimed(waiting, false);
    EXPECT_EQ(untimed.timeLabel(), nullptr);
    EXPECT_EQ(untimed.accessibleName(), ReceiptRow::accessibility(waiting));

    ReceiptLine done(UUID::random(), now, "github.read", AuditDecision::executed, "200 OK");
    ReceiptRow timed(done, false);
    ASSERT_NE(timed.timeLabel(), nullptr);
    EXPECT_FALSE(timed.timeLabel()->text().isEmpty());
    EXPECT_EQ(ReceiptRow::accessibility(done),
              QStringLiteral("Github read, Executed, 200 OK, ") + ReceiptRow::moment(now));
}

// A run's recorded pending line (a disclosure "awaiting owner authentication", a delivery
// "pending") is the step the run began with; the run's outcome is a line of its own. It
// read "Waiting" under a clock for good, after the run had finished or failed. Only a line
// that still waits, an open request with no time, reads "Waiting".
TEST(ReceiptRow, OnlyALineThatStillWaitsReadsWaiting) {
    offscreenApplication();
    using Tint = ReceiptCopy::Tint;
    const AuditEvent started =
        recorded("vault.human.reveal", AuditDecision::pending,
                 "Reveal on screen awaiting owner authentication for Deploy key (token).");
    AuditEvent revealed = started;
    revealed.id = UUID::random();
    revealed.decision = AuditDecision::humanRevealed;
    revealed.result = "Revealed on screen.";
    struct Case {
        const char* name;
        ReceiptLine line;
        std::string_view title;
        std::string_view symbol;
        Tint tint;
    };
    const std::vector<Case> cases{
        {"an open request", ReceiptLine(UUID::random(), std::nullopt, "github.read",
                                        AuditDecision::pending,
                                        std::string(ReceiptLine::waitingResult)),
         "Waiting", "clock", Tint::warning},
        {"a run's first step", ReceiptLine(started), ReceiptCopy::requestedTitle,
         "arrow.right.circle", Tint::accent},
        {"the run's outcome", ReceiptLine(revealed), "Revealed to you", "eye", Tint::accent},
        // A delivery whose outcome never came (its process was killed under an earlier
        // build, which wrote no words of the prompt it waited at): nobody knows what it did,
        // so it is never marked as a request that went through.
        {"a run that never finished",
         ReceiptLine(recorded("runtime.env.deliver", AuditDecision::pending,
                              "Runtime delivery awaiting approval; request RQK-9ND.")),
         ReceiptLine::neverFinishedTitle, "questionmark.circle", Tint::warning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReceiptCopy::title(c.line), c.title);
        EXPECT_EQ(ReceiptCopy::symbol(c.line), c.symbol);
        EXPECT_EQ(ReceiptCopy::tint(c.line), c.tint);
        ReceiptRow row(c.line, false);
        auto* chip = row.findChild<kit::Chip*>(QStringLiteral("decision"));
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(chip->text(), qText(c.title));
        EXPECT_TRUE(row.accessibleName().contains(qText(c.title)));
    }
}

TEST(ReceiptRow, ACompactRowKeepsOneLineWhereAFullRowGrowsToThree) {
    offscreenApplication();
    std::string result;
    for (int i = 0; i < 60; ++i) {
        result += "word ";
    }
    ReceiptLine line(UUID::random(), now, "github.read", AuditDecision::failed, result);
    ReceiptRow compact(line, true);
    ReceiptRow full(line, false);
    compact.show();
    full.show();
    const int oneLine = compact.resultLabel()->fontMetrics().lineSpacing();
    EXPECT_EQ(compact.resultLabel()->maximumHeight(), oneLine);
    EXPECT_FALSE(compact.resultLabel()->wordWrap());
    EXPECT_TRUE(full.resultLabel()->wordWrap());
    EXPECT_EQ(full.resultLabel()->maximumHeight(), 3 * oneLine);
    ASSERT_TRUE(full.hasHeightForWidth());
    // The full row takes its three lines at this width; the compact one stays one line tall.
    const int compactHeight =
        compact.hasHeightForWidth() ? compact.heightForWidth(360) : compact.sizeHint().height();
    EXPECT_GE(full.heightForWidth(360), compactHeight + 2 * oneLine);

    // Cut at the row's edge, the one line ends in an ellipsis and fits; the whole result
    // stays the tooltip's and the row's accessible name's.
    compact.resize(360, compact.height());
    QCoreApplication::processEvents();
    const QLabel* shown = compact.resultLabel();
    EXPECT_TRUE(shown->text().endsWith(QChar(0x2026))) << shown->text().toStdString();
    EXPECT_LE(shown->fontMetrics().horizontalAdvance(shown->text()), shown->width());
    // The tooltip holds the result as one run: its last blank goes.
    EXPECT_EQ(apptest::shownToolTip(shown), QString::fromStdString(result).trimmed());
    EXPECT_TRUE(compact.accessibleName().contains(QString::fromStdString(result)));
    // Wide enough again, the row shows it whole.
    ReceiptLine brief(UUID::random(), now, "github.read", AuditDecision::executed, "200 OK");
    ReceiptRow roomy(brief, true);
    roomy.resize(360, roomy.sizeHint().height());
    roomy.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(roomy.resultLabel()->text(), QStringLiteral("200 OK"));
}

// A receipt names the operation by the catalog's title, as the rest of the window does;
// a name no operation of this build has is shown as it was recorded.
TEST(ReceiptRow, NamesAKnownOperationByItsCatalogTitle) {
    offscreenApplication();
    struct Case {
        const char* recorded;
        const char* shown;
    };
    for (const Case& c : {Case{"github.rate_limit", "Rate limit check"},
                          Case{"github.list_repositories",
                               "List repositories"},
                          // A name no table knows reads as words.
                          Case{"github.createIssue", "Github createIssue"}}) {
        ReceiptLine line(UUID::random(), now, c.recorded, AuditDecision::executed, "ok");
        ReceiptRow row(line, true);
        auto* operation = row.findChild<QLabel*>(QStringLiteral("operation"));
        ASSERT_NE(operation, nullptr);
        EXPECT_EQ(operation->text(), QString::fromUtf8(c.shown)) << c.recorded;
        EXPECT_TRUE(row.accessibleName().startsWith(QString::fromUtf8(c.shown) + QStringLiteral(", ")))
            << c.recorded;
    }
}

TEST(GrantRow, ChoosesTheRemainingChipAndWritesItsLines) {
    offscreenApplication();
    // Not verified wins over active.
    GrantRow::RemainingChip unverified = GrantRow::remainingChip(grant(false, true));
    EXPECT_EQ(unverified.tint, kit::V::warning);
    EXPECT_EQ(unverified.symbol, std::optional<std::string_view>("exclamationmark.triangle"));
    GrantRow::RemainingChip running = GrantRow::remainingChip(grant(true, true));
    EXPECT_EQ(running.tint, QColor(kit::V::accent));
    EXPECT_EQ(running.symbol, std::optional<std::string_view>("clock"));
    GrantRow::RemainingChip ended = GrantRow::remainingChip(grant(true, false));
    EXPECT_EQ(ended.tint, kit::V::neutral);
    EXPECT_EQ(ended.symbol, std::nullopt);

    GrantSummary bare = grant(true, true, true);
    EXPECT_EQ(GrantRow::environmentsLine(bare), QStringLiteral("Environments: staging, prod"));
    // A name no table knows reads as words.
    EXPECT_EQ(GrantRow::operationsLine(bare), QStringLiteral("Operations: Github read, Github write"));
    // An operation of this build is named by its catalog title, as the receipts name it.
    GrantSummary known = bare;
    known.operations = {"github.rate_limit", "github.write"};
    EXPECT_EQ(GrantRow::operationsLine(known),
              QStringLiteral("Operations: Rate limit check, Github write"));
    bare.environmentLabels.clear();
    bare.operations.clear();
    EXPECT_EQ(GrantRow::environmentsLine(bare), QStringLiteral("Environments: (none)"));
    EXPECT_EQ(GrantRow::operationsLine(bare), QStringLiteral("Operations: (none)"));
    EXPECT_EQ(GrantRow::datesLine(bare), QStringLiteral("Created ") + ReceiptRow::moment(bare.createdAt) +
                                             QStringLiteral(" · expires ") +
                                             ReceiptRow::moment(bare.expiresAt));
    EXPECT_EQ(GrantRow::accessibility(bare),
              QStringLiteral("Shop, ") + QString::fromStdString(bare.remainingLabel()) +
                  QStringLiteral(", includes production"));
}

// A grant over projects covers every enrolled agent: its row names them, those enrolled or
// paired later included; a grant of one agent names it in its scope and needs no such line.
TEST(GrantRow, AProjectGrantsRowNamesTheAgentsItCovers) {
    offscreenApplication();
    GrantSummary projects = grant(true, true);
    projects.projectAgents = std::vector<std::string>{"Beta", "alpha"};
    GrantRow row(projects, {});
    auto* agents = row.findChild<QLabel*>(QStringLiteral("agents"));
    ASSERT_NE(agents, nullptr);
    EXPECT_EQ(agents->text(),
              QStringLiteral("Agents covered: \u201CBeta\u201D, \u201Calpha\u201D, and every agent "
                             "enrolled or paired later."));
    EXPECT_EQ(agents->textFormat(), Qt::PlainText);
    GrantRow single(grant(true, true), {});
    EXPECT_EQ(single.findChild<QLabel*>(QStringLiteral("agents")), nullptr);
}

TEST(GrantRow, OffersRevokeOnlyWithAnActionAndTheRowAsksNothing) {
    offscreenApplication();
    GrantRow quiet(grant(true, false), {});
    EXPECT_EQ(quiet.revokeButton(), nullptr);

    int revoked = 0;
    GrantRow row(grant(true, true, true), [&] { ++revoked; });
    row.resize(600, 140);
    row.show();
    ASSERT_NE(row.revokeButton(), nullptr);
    EXPECT_EQ(row.revokeButton()->accessibleName(), QStringLiteral("Revoke the grant for Shop"));
    EXPECT_EQ(row.revokeButton()->accessibleDescription(),
              QStringLiteral("Asks for confirmation. Every matching action asks you again afterwards."));
    EXPECT_NE(apptest::findId(&row, QStringLiteral("production")), nullptr);
    apptest::click(row.revokeButton());
    EXPECT_EQ(revoked, 1);
}

// A sheet over a model loaded from `document`, shown, with ticks and reads counted.
struct SheetFixture {
    ::quorvane::testing::TemporaryDirectory directory;
    desktop::Background background{1};
    std::shared_ptr<MetadataStore> store;
    std::unique_ptr<WorkspaceModel> model;
    int dismissed = 0;
    int refreshes = 0;
    Date clock = now;
    std::unique_ptr<ActivitySheet> sheet;

    explicit SheetFixture(const std::function<void(QuorvaneMetadata&)>& document = {}) {
        offscreenApplication();
        store = std::make_shared<MetadataStore>(directory / "metadata");
        if (document) {
            store->update([&](QuorvaneMetadata& metadata) { document(metadata); });
        }
        WorkspaceServices services;
        services.background = &background;
        model = std::make_unique<WorkspaceModel>(store, false, services);
        bool loaded = false;
        model->refresh([&] { loaded = true; });
        EXPECT_TRUE(apptest::waitUntil([&] { return loaded; }));
        ActivitySheetSlots slots;
        slots.now = [this] { return clock; };
        slots.refresh = [this](WorkspaceModel&) { ++refreshes; };
        sheet = std::make_unique<ActivitySheet>(*model, [this] { ++dismissed; }, slots);
        sheet->resize(ActivitySheet::idealWidth, ActivitySheet::idealHeight);
        sheet->show();
    }

    QLabel* label(const char* id) const {
        return qobject_cast<QLabel*>(apptest::findId(sheet.get(), QString::fromLatin1(id)));
    }
    QAbstractButton* button(const char* id) const {
        return qobject_cast<QAbstractButton*>(apptest::findId(sheet.get(), QString::fromLatin1(id)));
    }
};

EnrolledClient client(std::string name, bool active) {
    EnrolledClient row;
    row.id = UUID::random();
    row.displayName = std::move(name);
    row.createdAt = now - std::chrono::hours(48);
    row.status = active ? EnrolledClientStatus::active : EnrolledClientStatus::revoked;
    if (!active) {
        row.revokedAt = now - std::chrono::hours(1);
    }
    return row;
}

TEST(ActivitySheet, AnEmptyDocumentShowsTheEmptyGrantAndReceiptSections) {
    SheetFixture fixture;
    EXPECT_EQ(apptest::findId(fixture.sheet.get(), QStringLiteral("provisioning-section")), nullptr);
    ASSERT_NE(fixture.label("no-grant"), nullptr);
    EXPECT_EQ(fixture.label("no-grant")->text(),
              QStringLiteral("No grant has been created. Every action asks you, every time."));
    ASSERT_NE(fixture.label("receipt-count"), nullptr);
    EXPECT_EQ(fixture.label("receipt-count")->text(), QStringLiteral("0"));
    QWidget* empty = apptest::findId(fixture.sheet.get(), QStringLiteral("receipts-empty"));
    ASSERT_NE(empty, nullptr);
    const auto texts = empty->findChildren<QLabel*>();
    QStringList shown;
    for (QLabel* text : texts) {
        shown << text->text();
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("No activity yet")));
    // It says what it records, and what it does not: a request the verification's 15 minutes
    // refuse, and a status request, leave no receipt.
    EXPECT_TRUE(shown.contains(QStringLiteral(
        "Each request to act with a credential, and what you decided, is recorded here on this "
        "computer. Some are refused before they reach you and leave no record: one whose "
        "connection was not verified in the last 15 minutes, for example. A request to read "
        "your projects and bindings is asked of you but leaves no record.")));
    // No active client: a grant cannot be made.
    ASSERT_NE(fixture.button("grant-auto-allow"), nullptr);
    EXPECT_FALSE(fixture.button("grant-auto-allow")->isEnabled());
}

TEST(ActivitySheet, GrantCreationNeedsAnActiveClient) {
    SheetFixture revokedOnly([](QuorvaneMetadata& document) {
        document.enrolledClients = {client("old", false)};
    });
    EXPECT_FALSE(revokedOnly.button("grant-auto-allow")->isEnabled());

    SheetFixture active([](QuorvaneMetadata& document) {
        document.enrolledClients = {client("old", false), client("Claude", true)};
    });
    QAbstractButton* create = active.button("grant-auto-allow");
    ASSERT_TRUE(create->isEnabled());
    apptest::click(create);
    EXPECT_TRUE(active.sheet->showsGrant());
    EXPECT_TRUE(active.sheet->children().isPresenting());
    // Closing the child sheet by its own button clears the state.
    apptest::click(apptest::findId(active.sheet->children().currentSheet(), QStringLiteral("done")));
    EXPECT_FALSE(active.sheet->showsGrant());
    EXPECT_FALSE(active.sheet->children().isPresenting());
}

// With no active client "Grant auto-allow…" is dimmed as the project page's is and says
// why in the project page's words, in its hint and in a line under the header; an active
// client brings the button back to full strength and the line goes.
TEST(ActivitySheet, WithNoActiveClientGrantAutoAllowIsDimmedAndSaysWhy) {
    struct Case {
        const char* name;
        std::vector<EnrolledClient> clients;
        bool offered;
    };
    const std::vector<Case> cases = {
        {"no client", {}, false},
        {"a revoked client", {client("old", false)}, false},
        {"an active client", {client("old", false), client("Claude", true)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SheetFixture fixture([&](QuorvaneMetadata& document) { document.enrolledClients = c.clients; });
        QAbstractButton* create = fixture.button("grant-auto-allow");
        ASSERT_NE(create, nullptr);
        EXPECT_EQ(create->isEnabled(), c.offered);
        auto* dim = qobject_cast<QGraphicsOpacityEffect*>(create->graphicsEffect());
        ASSERT_NE(dim, nullptr);
        EXPECT_DOUBLE_EQ(dim->opacity(), c.offered ? 1.0 : 0.45);
        QLabel* why = fixture.label("grant-no-client");
        if (c.offered) {
            EXPECT_EQ(create->accessibleDescription(),
                      QStringLiteral("Opens the grant sheet. A grant requires an enrolled, active client."));
            EXPECT_EQ(why, nullptr);
            continue;
        }
        EXPECT_EQ(create->accessibleDescription(),
                  QStringLiteral("Enroll an MCP client first \u2014 a grant is scoped to an enrolled client"));
        ASSERT_NE(why, nullptr);
        EXPECT_TRUE(why->isVisibleTo(fixture.sheet.get()));
        EXPECT_EQ(why->text(), QStringLiteral("No MCP client is enrolled and active, so there is nothing "
                                              "to grant to. Settings \u203a Enrolled clients issues one."));
        // A click on the dimmed button opens nothing.
        apptest::click(create);
        EXPECT_FALSE(fixture.sheet->showsGrant());
        EXPECT_FALSE(fixture.sheet->children().isPresenting());
    }
}

TEST(ActivitySheet, GrantsTheBrokerHasNotVerifiedAreListedWithoutRevoke) {
    const EnrolledClient owner = client("Claude", true);
    SheetFixture fixture([&](QuorvaneMetadata& document) {
        document.enrolledClients = {owner};
        for (int hours : {5, -5}) {
            Grant row;
            row.id = UUID::random();
            row.scope = GrantScope::client(owner.id);
            row.createdAt = now - std::chrono::hours(10);
            row.expiresAt = now + std::chrono::hours(hours);
            row.policyRevision = std::string(Grant::currentPolicyRevision);
            row.digest = std::string(64, 'a');
            document.grants.push_back(row);
        }
    });
    QWidget* section = apptest::findId(fixture.sheet.get(), QStringLiteral("grant-section"));
    ASSERT_NE(section, nullptr);
    const auto rows = section->findChildren<GrantRow*>();
    // No verification read yet: neither grant counts as running, so none can be revoked.
    ASSERT_EQ(rows.size(), 2);
    for (GrantRow* row : rows) {
        EXPECT_EQ(row->revokeButton(), nullptr);
    }
    EXPECT_EQ(fixture.label("no-grant"), nullptr);

    // A tick that changes nothing the rows draw keeps them, so a press is never lost to a
    // rebuild between it and its release.
    fixture.clock = now + std::chrono::seconds(1);
    fixture.sheet->tick();
    EXPECT_EQ(apptest::findId(fixture.sheet.get(), QStringLiteral("grant-section")), section);
    // A grant gone from the document is gone from the sheet.
    fixture.store->update([](QuorvaneMetadata& document) { document.grants.pop_back(); });
    fixture.model->refresh();
    ASSERT_TRUE(apptest::waitUntil([&] {
        QWidget* now = apptest::findId(fixture.sheet.get(), QStringLiteral("grant-section"));
        return now && now->findChildren<GrantRow*>().size() == 1;
    }));
}

TEST(ActivitySheet, ListsEveryReceiptNewestFirstBuildingOnlyTheRowsOnScreen) {
    constexpr int receipts = 300;
    const auto event = [](int i) {
        return recorded("github.read", AuditDecision::executed, "ok " + std::to_string(i),
                        now - std::chrono::minutes(i * 7 % 30 + i));
    };
    SheetFixture fixture([&](QuorvaneMetadata& document) {
        for (int i = 0; i < receipts; ++i) {
            AuditEvent::append(document.audit, event(i));
        }
    });
    const ActivityProjection projection(fixture.model->state(), {}, now);
    ASSERT_EQ(projection.receipts.size(), static_cast<std::size_t>(receipts));
    EXPECT_EQ(fixture.label("receipt-count")->text(), QString::number(receipts));
    for (std::size_t i = 1; i < projection.receipts.size(); ++i) {
        EXPECT_GE(*projection.receipts[i - 1].at, *projection.receipts[i].at);
    }
    auto* list = fixture.sheet->findChild<ReceiptList*>(QStringLiteral("receipt-list"));
    ASSERT_NE(list, nullptr);
    // Every receipt is listed, in the projection's order, and the list is as tall as all.
    EXPECT_EQ(list->lines(), projection.receipts);
    EXPECT_EQ(list->height(), receipts * (list->rowHeight() + ReceiptList::spacing) -
                                  ReceiptList::spacing);
    // Each built row shows its line in its place; only the rows near what is on screen
    // exist, the first ones at the top of the sheet. A screen reader reads them, and Tab
    // reaches them, in the order they show.
    const auto checkBuilt = [&] {
        std::vector<ReceiptRow*> read;
        for (QObject* child : list->children()) {
            if (auto* row = qobject_cast<ReceiptRow*>(child); row != nullptr && row->isVisible()) {
                read.push_back(row);
            }
        }
        EXPECT_EQ(read, list->builtRows());
        std::vector<ReceiptRow*> tabbed;
        QWidget* reached = read.empty() ? nullptr : read.front();
        for (int step = 0; reached != nullptr && tabbed.size() < read.size() && step < 10000;
             ++step, reached = reached->nextInFocusChain()) {
            if (auto* row = qobject_cast<ReceiptRow*>(reached); row != nullptr && row->isVisible()) {
                tabbed.push_back(row);
            }
        }
        EXPECT_EQ(tabbed, read);
        for (ReceiptRow* row : list->builtRows()) {
            const auto at = std::find(list->lines().begin(), list->lines().end(), row->line());
            ASSERT_NE(at, list->lines().end());
            const int index = static_cast<int>(at - list->lines().begin());
            EXPECT_EQ(row->objectName(),
                      QStringLiteral("receipt-") + QString::fromStdString(at->id.toString()));
            EXPECT_EQ(row->geometry(),
                      QRect(0, index * (list->rowHeight() + ReceiptList::spacing), list->width(),
                            list->rowHeight()));
        }
    };
    checkBuilt();
    ASSERT_FALSE(list->builtRows().empty());
    EXPECT_LT(list->builtRows().size(), 40u);
    EXPECT_EQ(list->builtRows().front()->line(), projection.receipts.front());
    EXPECT_EQ(list->row(projection.receipts.back().id), nullptr);
    auto* scroll = fixture.sheet->findChild<QScrollArea*>(QStringLiteral("activity-scroll"));
    ASSERT_NE(scroll, nullptr);
    // Scrolled to the end: the last rows are built and the first ones gone.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    ASSERT_NE(list->row(projection.receipts.back().id), nullptr);
    EXPECT_EQ(list->row(projection.receipts.front().id), nullptr);
    EXPECT_LT(list->builtRows().size(), 40u);
    checkBuilt();

    // A new receipt keeps the rows of the lines still listed.
    scroll->verticalScrollBar()->setValue(0);
    ReceiptRow* kept = list->row(projection.receipts.front().id);
    ASSERT_NE(kept, nullptr);
    AuditEvent newest = event(0);
    newest.at = now + std::chrono::minutes(1);
    fixture.store->update([&](QuorvaneMetadata& document) { AuditEvent::append(document.audit, newest); });
    bool loaded = false;
    fixture.model->refresh([&] { loaded = true; });
    ASSERT_TRUE(apptest::waitUntil([&] { return loaded; }));
    fixture.sheet->tick();
    ASSERT_EQ(fixture.sheet->findChild<ReceiptList*>(QStringLiteral("receipt-list")), list);
    EXPECT_EQ(list->lines().front().id, newest.id);
    EXPECT_EQ(fixture.label("receipt-count")->text(), QString::number(list->lines().size()));
    EXPECT_EQ(list->row(projection.receipts.front().id), kept);
    checkBuilt();
}

// The broker service runs as another process and records each execute in the document's
// audit list and in the receipt log. The open sheet follows both through its own reads,
// with no focus change of the window, names the operation as the catalog does and opens
// a receipt's detail.
TEST(ActivitySheet, FollowsWhatAnotherProcessRecordsAndOpensAReceipt) {
    SheetFixture fixture;
    ActivitySheetSlots slots;
    slots.now = [&fixture] { return fixture.clock; };
    ActivitySheet sheet(*fixture.model, [] {}, slots);
    sheet.resize(ActivitySheet::idealWidth, ActivitySheet::idealHeight);
    sheet.show();
    const auto count = [&] {
        auto* label = qobject_cast<QLabel*>(apptest::findId(&sheet, QStringLiteral("receipt-count")));
        return label != nullptr ? label->text() : QString();
    };
    ASSERT_TRUE(apptest::waitUntil([&] { return fixture.model->hasLoaded(); }));
    EXPECT_EQ(count(), QStringLiteral("0"));

    // An invocation the other process opened in the receipt log is read, and is no prompt
    // waiting for the owner: only the owner's queue of prompts says what waits.
    ReceiptStore log(fixture.directory / "metadata", ReceiptStoreFaults{},
                     /*recoversDanglingInvocations=*/false);
    DurableReceipt opened;
    opened.eventID = UUID::random();
    opened.correlationID = UUID::random();
    opened.at = now;
    opened.operation = "github.rate_limit";
    opened.requestDigest = "digest";
    opened.decision = AuditDecision::pending;
    opened.result = "Waiting for the owner";
    log.append(opened);
    sheet.tick();
    ASSERT_TRUE(apptest::waitUntil([&] { return fixture.model->openInvocations().size() == 1; }));
    QApplication::processEvents();
    EXPECT_EQ(apptest::findId(&sheet, QStringLiteral("activity-waiting-section")), nullptr);

    // The execute is recorded in the audit list by a store of its own.
    const AuditEvent event =
        recorded("github.rate_limit", AuditDecision::executed, "200, 4998 requests left");
    MetadataAuditStore(std::make_shared<MetadataStore>(fixture.directory / "metadata")).append(event);
    sheet.tick();
    ASSERT_TRUE(apptest::waitUntil([&] { return count() == QStringLiteral("1"); }));
    EXPECT_EQ(fixture.model->state().audit.size(), 1u);

    auto* row = sheet.findChild<ReceiptRow*>(QStringLiteral("receipt-") +
                                             QString::fromStdString(event.id.toString()));
    ASSERT_NE(row, nullptr);
    auto* operation = row->findChild<QLabel*>(QStringLiteral("operation"));
    ASSERT_NE(operation, nullptr);
    EXPECT_EQ(operation->text(), QStringLiteral("Rate limit check"));
    EXPECT_TRUE(row->accessibleName().startsWith(QStringLiteral("Rate limit check, Executed")));
    EXPECT_EQ(row->focusPolicy(), Qt::StrongFocus);

    apptest::click(row);
    QWidget* detail = sheet.children().currentSheet();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->objectName(), QStringLiteral("receipt-detail"));
    auto* result = detail->findChild<QLabel*>(QStringLiteral("result"));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->text(), QStringLiteral("200, 4998 requests left"));
    auto* raw = detail->findChild<QLabel*>(QStringLiteral("operation"));
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->text(), QStringLiteral("github.rate_limit"));
    apptest::click(detail->findChild<QAbstractButton*>(QStringLiteral("done")));
    EXPECT_FALSE(sheet.children().isPresenting());
}

// A receipt log the window cannot read (past its bound, or something else planted under its
// name) is said at the head of the receipts, naming the file, what is wrong and where it is,
// within a few seconds whatever its size; once the owner moves it aside the line goes.
TEST(ActivitySheet, SaysWhatIsWrongWithTheReceiptLogUntilItIsMended) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> plant;
        std::vector<QString> said;
    };
    const std::vector<Case> cases = {
        {"a 1 GiB sparse log",
         [](const std::filesystem::path& log) {
             std::ofstream(log).close();
             std::filesystem::resize_file(log, std::uintmax_t{1} << 30);
         },
         {QStringLiteral("\"receipts.jsonl\" holds 1073741824 bytes"),
          QStringLiteral("Move it out of its folder to keep its receipts")}},
        {"a named pipe",
         [](const std::filesystem::path& log) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); },
         {QStringLiteral("\"receipts.jsonl\" is a named pipe")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SheetFixture fixture;
        const std::filesystem::path log = fixture.directory / "metadata" / "receipts.jsonl";
        c.plant(log);
        ActivitySheetSlots slots;
        slots.now = [&fixture] { return fixture.clock; };
        ActivitySheet sheet(*fixture.model, [] {}, slots);
        sheet.resize(1024, 640);
        sheet.show();
        const auto problem = [&]() -> QLabel* {
            return qobject_cast<QLabel*>(apptest::findId(&sheet, QStringLiteral("receipt-log-problem")));
        };
        const auto began = std::chrono::steady_clock::now();
        ASSERT_TRUE(apptest::waitUntil([&] { return problem() != nullptr; }));
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
        QApplication::processEvents();
        ASSERT_NE(problem(), nullptr);
        for (const QString& words : c.said) {
            EXPECT_TRUE(problem()->text().contains(words)) << problem()->text().toStdString();
        }
        EXPECT_TRUE(problem()->text().contains(
            QString::fromStdString((fixture.directory / "metadata").string())))
            << problem()->text().toStdString();
        EXPECT_TRUE(problem()->isVisible());
        if (const char* shots = std::getenv("QUORVANE_SCREENSHOTS")) {
            sheet.grab().save(QString::fromLatin1(shots) + "/receipt-log-problem-" +
                              QString::number(&c - cases.data()) + ".png");
        }

        std::filesystem::rename(log, fixture.directory / "receipts-aside.jsonl");
        sheet.tick();
        ASSERT_TRUE(apptest::waitUntil([&] { return problem() == nullptr; }));
        EXPECT_TRUE(fixture.model->receiptLogProblem().empty());
    }
}

TEST(ActivitySheet, ReadsTheActivityOnOpenAndOncePerTickWithTheTickAsNow) {
    SheetFixture fixture;
    EXPECT_EQ(fixture.refreshes, 1);
    EXPECT_TRUE(fixture.sheet->clock().isActive());
    EXPECT_EQ(fixture.sheet->clock().interval(), 1000);
    fixture.clock = now + std::chrono::seconds(1);
    fixture.sheet->tick();
    fixture.clock = now + std::chrono::seconds(2);
    fixture.sheet->tick();
    EXPECT_EQ(fixture.refreshes, 3);
    EXPECT_EQ(fixture.sheet->now(), now + std::chrono::seconds(2));
    fixture.sheet->hide();
    EXPECT_FALSE(fixture.sheet->clock().isActive());
}

TEST(ActivitySheet, CloseAndEscapeDismiss) {
    SheetFixture fixture;
    apptest::click(fixture.button("close"));
    EXPECT_EQ(fixture.dismissed, 1);
    apptest::press(fixture.sheet.get(), Qt::Key_Escape);
    EXPECT_EQ(fixture.dismissed, 2);
}

TEST(ActivitySheet, ShowsTheNoticeOfAnyPageAndDismissingItClearsIt) {
    SheetFixture fixture;
    EXPECT_EQ(apptest::findId(fixture.sheet.get(), QStringLiteral("success-banner")), nullptr);
    fixture.model->presentNotice(ShellPage::projects, "Saved the project.");
    ASSERT_TRUE(apptest::waitUntil([&] {
        return apptest::findId(fixture.sheet.get(), QStringLiteral("success-banner")) != nullptr;
    }));
    auto* banner = static_cast<kit::SuccessBanner*>(
        apptest::findId(fixture.sheet.get(), QStringLiteral("success-banner")));
    apptest::click(banner->dismissButton());
    EXPECT_EQ(fixture.model->statusMessage(), std::nullopt);
    EXPECT_TRUE(apptest::waitUntil([&] {
        return apptest::findId(fixture.sheet.get(), QStringLiteral("success-banner")) == nullptr;
    }));
}

// A notice raised on a page before the sheet opened stays that page's: the sheet opens
// without it, and shows the next one raised while it is open.
TEST(ActivitySheet, ANoticeRaisedBeforeItOpensStaysOnItsPage) {
    SheetFixture fixture;
    fixture.model->presentNotice(ShellPage::projects, "Created a binding in Website / Staging.");
    ASSERT_TRUE(apptest::waitUntil([&] {
        return apptest::findId(fixture.sheet.get(), QStringLiteral("success-banner")) != nullptr;
    }));
    fixture.sheet.reset();
    ActivitySheet reopened(*fixture.model, [] {});
    reopened.resize(ActivitySheet::idealWidth, ActivitySheet::idealHeight);
    reopened.show();
    apptest::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(apptest::findId(&reopened, QStringLiteral("success-banner")), nullptr);
    EXPECT_EQ(fixture.model->statusMessage(), "Created a binding in Website / Staging.");

    fixture.model->presentNotice(ShellPage::projects, "Revoked the auto-allow grant.");
    ASSERT_TRUE(apptest::waitUntil(
        [&] { return apptest::findId(&reopened, QStringLiteral("success-banner")) != nullptr; }));
}

TEST(ActivitySheet, ConfirmationsCarryTheirMessagesAndCloseAtOnce) {
    SheetFixture fixture;
    ProvisioningRequestCard card;
    card.id = UUID::random();
    card.projectName = "Shop";
    card.environmentName = "staging";
    const QString expectedDecline =
        QString::fromStdString(card.stepTitle()) +
        QStringLiteral("\nShop / staging\n\nThe agent is told the owner declined and not to retry "
                       "automatically. Nothing is created, no binding changes, and no credential "
                       "is touched.");
    EXPECT_EQ(ActivitySheet::declineMessage(card), expectedDecline);

    // Cancel calls nothing and clears the card.
    fixture.sheet->askToDeny(card);
    ASSERT_TRUE(fixture.sheet->denying().has_value());
    QWidget* dialog = fixture.sheet->children().currentSheet();
    ASSERT_NE(dialog, nullptr);
    auto* message = qobject_cast<QLabel*>(
        apptest::findId(dialog, QStringLiteral("decline-confirmation.message")));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), expectedDecline);
    apptest::click(apptest::findId(dialog, QStringLiteral("decline-confirmation.cancel")));
    EXPECT_FALSE(fixture.sheet->denying().has_value());
    EXPECT_FALSE(fixture.sheet->children().isPresenting());

    // Deny closes the dialog at once; the outcome arrives later through the model.
    fixture.sheet->askToDeny(card);
    apptest::click(apptest::findId(fixture.sheet->children().currentSheet(),
                                   QStringLiteral("decline-confirmation.deny")));
    EXPECT_FALSE(fixture.sheet->denying().has_value());
    EXPECT_FALSE(fixture.sheet->children().isPresenting());

    const GrantSummary running = grant(true, true);
    EXPECT_EQ(ActivitySheet::revokeMessage(running),
              QStringLiteral("Shop\nEnvironments: staging, prod\n\nEvery matching action asks you "
                             "again from the moment you revoke, and any secret this grant had "
                             "cached is dropped. Revoking removes no binding, no connection and no "
                             "protected value."));
    fixture.sheet->askToRevoke(running);
    ASSERT_TRUE(fixture.sheet->revoking().has_value());
    // Escape on the dialog is its Cancel.
    apptest::press(fixture.sheet->children().currentSheet(), Qt::Key_Escape);
    EXPECT_FALSE(fixture.sheet->revoking().has_value());
    EXPECT_FALSE(fixture.sheet->children().isPresenting());
    EXPECT_EQ(fixture.dismissed, 0);
}

}  // namespace activity_view_tests
}  // namespace quorvane::pages
