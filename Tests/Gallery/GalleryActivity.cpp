/*
 * Builds the gallery's entries for receipt and grant rows, the activity sheet and the agents page.
 * The row entries fill a canvas with hand-made receipts and grants, dated from one reading of the
 * clock per page. The sheet and page entries make a holder widget that owns both a workspace model
 * and the view over it, so deleting the holder frees them all. Most models come from the tests'
 * fixtures; the agents' first run opens a metadata store in a temporary directory instead.
 */
#include <QCoreApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <chrono>
#include <exception>
#include <memory>
#include <string>

#include "Gallery/Gallery.hpp"
#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/pages/activity/ActivityView.hpp"
#include "QuorvaneWindow/pages/activity/AgentsLandingView.hpp"
#include "QuorvaneWindow/window/RemoteApprovalHosts.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/runtime/RuntimeDelivery.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "Support/FixtureWriter.hpp"

namespace quorvane::gallery {

namespace gallery_activity {

// Names no scenario, so it gets the default one, the workspace fixture; an entry that needs
// another calls fixtureModel itself.
WorkspaceModel* workspaceModel(QObject* owner) {
    return fixtureModel(owner);
}

// The three flags are independent, and the fields that depend on each other are kept in step here
// by hand. For example, (false, false, true) gives a verified grant for "Shop" with no environment
// labels that ended five minutes ago and has 0 seconds remaining.
GrantSummary sampleGrant(bool production, bool active, bool verified) {
    // Read once, so created, expiry and remaining time agree: an active grant began 2 hours ago
    // and ends in 5, a span of 7 hours.
    const Date now = platform::SystemClock::shared().now();
    GrantSummary grant;
    grant.id = UUID::random();
    grant.scopeLabel = production ? "Shop · all environments" : "Shop";
    grant.clientName = "Claude Code";
    // Both branches need the same type, so the empty list is spelled out as a vector.
    grant.environmentLabels = production ? std::vector<std::string>{"staging", "production"}
                                         : std::vector<std::string>{};
    grant.operations = {"github.rate_limit", "github.actions.secret.put"};
    grant.includesProduction = production;
    grant.createdAt = now - std::chrono::hours(2);
    grant.expiresAt = active ? now + std::chrono::hours(5) : now - std::chrono::minutes(5);
    grant.isActive = active;
    grant.isVerified = verified;
    // Must match the expiry above: 5 hours are 18000 seconds. Change one and the other has to
    // follow.
    grant.remainingSeconds = active ? 5 * 3600 : 0;
    return grant;
}

// The rows of a start that closed a hundred interrupted actions and left the rest, and of a
// request the full log refused.
QWidget* recoveryRows() {
    QWidget* page = canvas();
    // canvas makes a QVBoxLayout; the cast is needed because addStretch is not part of QLayout.
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    const Date now = platform::SystemClock::shared().now();
    layout->addWidget(caption(QStringLiteral(
        "Receipt rows of a start on a log of many interrupted actions, and of a request the "
        "full log refused")));
    // The sentences on this page are written out here rather than taken from the program's
    // constants, so a change of its wording does not reach these rows until they are edited too.
    layout->addWidget(new pages::ReceiptRow(
        ReceiptLine(UUID::random(), now, "receipts.recover", AuditDecision::resultUnknown,
                    "The receipt log holds 284863 more pending actions that Quorvane did not "
                    "close at this start: it closes up to 100 at each start, the newest first, "
                    "once the process that ran them has ended. Their results are unknown; do "
                    "not retry them automatically."),
        false, page));
    // The same decision as the row above, but for a single action, so the summary and an ordinary
    // interrupted receipt can be compared.
    layout->addWidget(new pages::ReceiptRow(
        ReceiptLine(UUID::random(), now, "github.rate_limit", AuditDecision::resultUnknown,
                    "Quorvane restarted while this action was pending. The result is unknown; "
                    "do not retry automatically."),
        false, page));
    // The numbers must fit each other: 268435456 less 268435406 leaves 50 bytes, which the
    // sentence calls too few for a record.
    layout->addWidget(new pages::ReceiptRow(
        ReceiptLine(UUID::random(), now, "github.rate_limit", AuditDecision::blocked,
                    "The durable receipt log \"receipts.jsonl\" is full: it holds 268435406 of "
                    "the 268435456 bytes it may hold, too few to record this request. Move the "
                    "log out of its folder to keep its receipts; Quorvane then begins a new one."),
        false, page));
    // Keeps the rows at their own heights at the top, however tall the entry is.
    layout->addStretch(1);
    return page;
}

}  // namespace gallery_activity

// The activity sheet over the workspace fixture with a route's phone section.
QWidget* remoteFixtureSheet(RemoteFixtureRoute route) {
    // The holder is made first because it is the owner of the model and the parent of the sheet.
    // The sheet takes the model by reference, so the model has to last as long as the sheet is in
    // use.
    auto* holder = new QWidget;
    WorkspaceModel* model = gallery_activity::workspaceModel(holder);
    auto* layout = new QVBoxLayout(holder);
    // Without margins the sheet fills the holder, so the entry's size is exactly the sheet's ideal
    // size.
    layout->setContentsMargins(0, 0, 0, 0);
    pages::ActivitySheetSlots slots;
    // A fixed locale and time zone, so dates are written alike whatever the machine is set to.
    slots.dates = {"en_US", "UTC"};
    // A route without a fixture leaves both slots at their defaults, and the sheet is still built.
    if (const auto fixture = window::ActivityRemoteFixture::of(route)) {
        slots.remoteCapture = fixture->capture;
        slots.remoteBroker = fixture->broker;
    }
    layout->addWidget(new pages::ActivitySheet(*model, [] {}, slots, holder));
    return holder;
}

// Each entry holds a function that captures nothing and makes its widgets anew on each call, so
// entries do not share a model. Only the temporary directories of the two agents' pages are kept
// between calls.
std::vector<GalleryEntry> activityGalleryEntries() {
    using namespace gallery_activity;
    return {
        {"activity-rows",
         [] {
             QWidget* page = canvas();
             auto* layout = static_cast<QVBoxLayout*>(page->layout());
             const Date now = platform::SystemClock::shared().now();
             layout->addWidget(caption(QStringLiteral(
                 "Receipt rows (full, full without time, compact, a refused credential, a "
                 "revocation, compact) and grant rows (production with Revoke, unverified, ended)")));
             // The flag after the receipt chooses the form, as the caption tells: false for the
             // full row, true for the compact one. The long text here shows how a full row copes
             // with more than one line.
             layout->addWidget(new pages::ReceiptRow(
                 ReceiptLine(UUID::random(), now, "github.actions.secret.put",
                             AuditDecision::executed,
                             "Wrote DEPLOY_TOKEN to acme/shop. The response was cut to its first "
                             "lines, as every receipt keeps only a bounded result that never "
                             "carries a credential value or the body of a request."),
                 false, page));
             // No time is given, for the row that has none to show. The result is the class's own
             // waiting text, so this row follows the program if that wording changes.
             layout->addWidget(new pages::ReceiptRow(
                 ReceiptLine(UUID::random(), std::nullopt, "cloudflare.worker.secret.put",
                             AuditDecision::pending, std::string(ReceiptLine::waitingResult)),
                 false, page));
             // A run's recorded first step, which its outcome line follows.
             layout->addWidget(new pages::ReceiptRow(
                 ReceiptLine(UUID::random(), now, "vault.human.reveal", AuditDecision::pending,
                             "Reveal on screen awaiting owner authentication for Deploy key "
                             "(token)."),
                 true, page));
             // A credential the broker did not accept, the connection going on without it, and
             // the owner's own revocation of a client: neither reads as a request stopped.
             layout->addWidget(new pages::ReceiptRow(
                 ReceiptLine(UUID::random(), now, "client.identify", AuditDecision::blocked,
                             "A revoked client credential was presented. The connection "
                             "continues as unenrolled."),
                 false, page));
             layout->addWidget(new pages::ReceiptRow(
                 ReceiptLine(UUID::random(), now, "agent.revoke", AuditDecision::blocked,
                             "Revoked \"Laptop agent\". No other agent was touched."),
                 true, page));
             // A long sentence in the compact form, to set against the long one in the full form
             // at the top.
             layout->addWidget(new pages::ReceiptRow(
                 ReceiptLine(UUID::random(), now, "vault.reveal", AuditDecision::humanDenied,
                             "The owner refused the disclosure at the prompt, so nothing was "
                             "shown and nothing was copied anywhere at all."),
                 true, page));
             // The first flag makes it a production grant, with both environment labels and the
             // wider scope label.
             layout->addWidget(new pages::GrantRow(sampleGrant(true, true, true), [] {}, page));
             // Still active, but not verified: the last flag is the only thing that sets it apart
             // from an ordinary active grant for "Shop".
             layout->addWidget(new pages::GrantRow(sampleGrant(false, true, false), [] {}, page));
             // An ended grant gets {} in place of a callback, while the two above get one that
             // does nothing when called.
             layout->addWidget(new pages::GrantRow(sampleGrant(false, false, true), {}, page));
             layout->addStretch(1);
             return page;
         },
         QSize(720, 860)},
        // What a start that met a log of many interrupted actions writes, and a request the
        // full log refused before anyone was asked, at the window's smallest size too.
        {"activity-rows-recovery", [] { return recoveryRows(); }, QSize(720, 480)},
        {"activity-rows-recovery-1024x640", [] { return recoveryRows(); }, QSize(1024, 640)},
        // Prompts nobody answered before their time ran out: a run's passphrase, an agent's
        // approval on screen and one that gave way to others' and waited; a caller that
        // stopped waiting and a request never asked. None is told as the owner's no.
        {"activity-rows-unanswered",
         [] {
             QWidget* page = canvas();
             auto* layout = static_cast<QVBoxLayout*>(page->layout());
             const Date now = platform::SystemClock::shared().now();
             layout->addWidget(caption(QStringLiteral(
                 "Receipt rows of prompts nobody answered in time (a run's passphrase, an "
                 "agent's approval on screen and after giving way), of a caller that stopped "
                 "waiting, of a request never asked and of a run that never finished")));
             // unlockEnding takes an exception pointer, so the denial is wrapped without being
             // thrown. The row then shows the words the program itself makes for an unlock that
             // ran out of time, not a copy of them.
             layout->addWidget(new pages::ReceiptRow(
                 ReceiptLine(UUID::random(), now, std::string(RuntimeDeliveryService::operation),
                             AuditDecision::runtimeDenied,
                             OwnerAuthenticating::unlockEnding(
                                 std::make_exception_ptr(QuorvaneError::approvalDenied(
                                     QuorvaneError::Ending::notAnsweredInTime)),
                                 "nothing was delivered.")),
                 false, page));
             // Here the decision is named by hand and only the text comes from OwnerApproval; the
             // loop below takes both from it.
             layout->addWidget(new pages::ReceiptRow(
                 ReceiptLine(UUID::random(), now, "github.rate_limit", AuditDecision::denied,
                             std::string(OwnerApproval::notAnsweredRecord)),
                 false, page));
             // Decision and text come from the same OwnerApproval, so they cannot drift apart. The
             // owner's-denial sentence is handed to recorded() for each of these outcomes, so the
             // snapshot would show it if it were used for one that is not a denial.
             for (const OwnerApproval::Outcome outcome :
                  {OwnerApproval::Outcome::notAnsweredAfterGivingWay,
                   OwnerApproval::Outcome::callerLeft, OwnerApproval::Outcome::notAsked}) {
                 const OwnerApproval asked(outcome);
                 layout->addWidget(new pages::ReceiptRow(
                     ReceiptLine(UUID::random(), now, "github.rate_limit", asked.decision(),
                                 asked.recorded("Human denied approval.")),
                     false, page));
             }
             // A run whose process was killed at its approval under an earlier build, which
             // wrote no words of the prompt it waited at.
             layout->addWidget(new pages::ReceiptRow(
                 ReceiptLine(UUID::random(), now, std::string(RuntimeDeliveryService::operation),
                             AuditDecision::pending,
                             "Runtime delivery awaiting approval; request RQK-9ND (digest "
                             "ce1938b244f61ab1)."),
                 false, page));
             layout->addStretch(1);
             return page;
         },
         QSize(1024, 640)},
        {"activity-sheet",
         [] {
             auto* holder = new QWidget;
             WorkspaceModel* model = workspaceModel(holder);
             auto* layout = new QVBoxLayout(holder);
             layout->setContentsMargins(0, 0, 0, 0);
             // The slots are left at their defaults: no phone section is passed in, and no locale
             // or time zone is set as it is for the phone entries.
             auto* sheet = new pages::ActivitySheet(*model, [] {}, {}, holder);
             layout->addWidget(sheet);
             return holder;
         },
         QSize(pages::ActivitySheet::idealWidth, pages::ActivitySheet::idealHeight)},
        // A first run: no client is enrolled, so nothing can be granted auto-allow yet.
        {"activity-sheet-no-client",
         [] {
             auto* holder = new QWidget;
             // Asks for the fresh scenario directly, since workspaceModel would give the filled
             // workspace.
             WorkspaceModel* model = fixtureModel(holder, testing::FixtureWriter::Scenario::fresh);
             auto* layout = new QVBoxLayout(holder);
             layout->setContentsMargins(0, 0, 0, 0);
             layout->addWidget(new pages::ActivitySheet(*model, [] {}, {}, holder));
             return holder;
         },
         QSize(pages::ActivitySheet::idealWidth, pages::ActivitySheet::idealHeight)},
        // The phone section under the development routes, as the window fills it.
        {"activity-remote-decisions",
         [] { return remoteFixtureSheet(RemoteFixtureRoute::decisions); },
         QSize(pages::ActivitySheet::idealWidth, pages::ActivitySheet::idealHeight)},
        {"activity-remote-banner",
         [] { return remoteFixtureSheet(RemoteFixtureRoute::banner); },
         QSize(pages::ActivitySheet::idealWidth, pages::ActivitySheet::idealHeight)},
        {"activity-remote-arming",
         [] { return remoteFixtureSheet(RemoteFixtureRoute::arming); },
         QSize(pages::ActivitySheet::idealWidth, pages::ActivitySheet::idealHeight)},
        {"activity-decline-confirmation",
         [] {
             auto* holder = new QWidget;
             WorkspaceModel* model = workspaceModel(holder);
             auto* layout = new QVBoxLayout(holder);
             layout->setContentsMargins(0, 0, 0, 0);
             auto* sheet = new pages::ActivitySheet(*model, [] {}, {}, holder);
             layout->addWidget(sheet);
             // Only the id and the two names are filled in. The id is random, so the card stands
             // for no request in the fixture.
             ProvisioningRequestCard card;
             card.id = UUID::random();
             card.projectName = "Shop";
             card.environmentName = "production";
             // Opens the question from code, as no one clicks in a snapshot; the sheet has to
             // exist and sit in its holder first.
             sheet->askToDeny(card);
             return holder;
         },
         QSize(pages::ActivitySheet::idealWidth, pages::ActivitySheet::idealHeight)},
        {"agents-page",
         [] {
             // Static, because a QTemporaryDir removes its directory when it is destroyed, and the
             // defaults' file path lies in it while the page is shown.
             static QTemporaryDir directory;
             auto* holder = new QWidget;
             WorkspaceModel* model = workspaceModel(holder);
             auto* defaults = new desktop::Defaults(
                 directory.filePath(QStringLiteral("defaults-agents")).toStdString(), holder);
             auto* layout = new QVBoxLayout(holder);
             layout->setContentsMargins(0, 0, 0, 0);
             // The inputs carry plain pointers to the model and the defaults; the holder owns
             // both, so they last while the page is in it. They are filled before the move below,
             // after which this object is not used again.
             pages::AgentsLandingView::Inputs inputs;
             inputs.model = model;
             inputs.defaults = defaults;
             inputs.openSettings = [](SettingsSection) {};
             inputs.openActivity = [] {};
             layout->addWidget(new pages::AgentsLandingView(std::move(inputs), holder));
             return holder;
         },
         QSize(1100, 760)},
        {"agents-page-first-run",
         [] {
             // A directory apart from the other agents' page, as each function has its own static.
             // It is made once per program, so building this entry again would open the same
             // paths.
             static QTemporaryDir directory;
             auto* holder = new QWidget;
             // The store is pointed at a path where nothing has been written by this code, in
             // place of a fixture, which is what makes this a first run. It is shared, so it can
             // outlive this function through the model.
             auto store = std::make_shared<MetadataStore>(
                 directory.filePath(QStringLiteral("metadata")).toStdString());
             auto* model = new WorkspaceModel(store, false, {}, holder);
             auto* defaults = new desktop::Defaults(
                 directory.filePath(QStringLiteral("defaults")).toStdString(), holder);
             auto* layout = new QVBoxLayout(holder);
             layout->setContentsMargins(0, 0, 0, 0);
             pages::AgentsLandingView::Inputs inputs;
             inputs.model = model;
             inputs.defaults = defaults;
             inputs.openSettings = [](SettingsSection) {};
             inputs.openActivity = [] {};
             layout->addWidget(new pages::AgentsLandingView(std::move(inputs), holder));
             return holder;
         },
         QSize(1100, 760)},
    };
}

}  // namespace quorvane::gallery
