/*
 * Builds the gallery pictures of the vault dashboard, its view-all page, the import or export
 * chooser and the first-run card. The dashboard pictures share a helper that takes a function
 * making the model, so the same page can stand over a busy workspace or a fresh one. The busy
 * workspace is written to disk once and then reopened by a new model for each picture, which is
 * loaded by serving events before the dashboard is built over it.
 */
#include <QCoreApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <chrono>
#include <memory>
#include <string>

#include "Gallery/Gallery.hpp"
#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/pages/vault/V1VaultDashboard.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "Support/EventWait.hpp"

namespace quorvane::gallery {

namespace gallery_vault_dashboard {

// The workspace fixture with what the dashboard lists: two certificates running out (one
// already ended) and an unfinished deletion.
WorkspaceModel* attentionModel(QObject* owner) {
    // The directory and the path outlive the call, since later models read the same file. A
    // non-empty path means the fixture is already written, which keeps the certificates and the
    // reservation from being added twice.
    static QTemporaryDir directory;
    static std::string path;
    const Date now = platform::SystemClock::shared().now();
    if (path.empty()) {
        path = directory.filePath(QStringLiteral("metadata-dashboard")).toStdString();
        testing::FixtureWriter::write(testing::FixtureWriter::Scenario::workspace, path, now);
        MetadataStore(path).update([&](QuorvaneMetadata& document) {
            int added = 0;
            for (VaultItem& item : document.vaultItems) {
                // Two items at most get a certificate. The first ends 216 hours from now, nine
                // days ahead; the second ended 48 hours ago. The dates count from the current
                // time, so the pictures keep showing one ending soon and one ended.
                if (added == 2) {
                    break;
                }
                CertificateSummary summary;
                summary.notAfter = now + std::chrono::hours(added == 0 ? 24 * 9 : -24 * 2);
                // The repeated letter differs between the two, so the attachments do not share
                // this value.
                item.attachments.emplace_back(std::string(64, added == 0 ? 'a' : 'b'), item.vaultID,
                                              "application/x-pem-file", "server.pem", 1200,
                                              VaultAttachmentRole::certificate, summary, now);
                ++added;
            }
            // The item stays in the document while a reservation names it, which is how a deletion
            // that was begun but not finished looks. The check comes first because back() needs a
            // non-empty list.
            if (!document.vaultItems.empty()) {
                VaultItemDeletionReservation reservation;
                reservation.id = UUID::random();
                reservation.vaultItemID = document.vaultItems.back().id;
                reservation.reservedAt = now;
                document.vaultItemDeletionReservations.push_back(reservation);
            }
        });
    }
    auto* model = new WorkspaceModel(std::make_shared<MetadataStore>(path), false, {}, owner);
    bool loaded = false;
    model->refresh([&loaded] { loaded = true; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Serves events until the refresh reports back, for ten seconds at most, so the dashboard is
    // built over loaded data and not over an empty state.
    while (!loaded && std::chrono::steady_clock::now() < deadline) {
        quorvane::testing::serveEventsOnce();
    }
    return model;
}

// The model is made inside, because its owner is the holder created here. Each picture should pass
// a defaults name of its own: the directory is shared, and a repeated name would bring back what
// an earlier dashboard stored.
QWidget* dashboard(WorkspaceModel* (*makeModel)(QObject*), bool compact, const char* defaults) {
    static QTemporaryDir directory;
    QWidget* holder = canvas();
    auto* layout = static_cast<QVBoxLayout*>(holder->layout());
    // The landing canvas keeps its own margin, as it does in the window.
    layout->setContentsMargins(0, 0, 0, 0);
    pages::V1VaultDashboard::Inputs inputs;
    inputs.model = makeModel(holder);
    inputs.defaults = new desktop::Defaults(
        directory.filePath(QString::fromLatin1(defaults)).toStdString(), holder);
    inputs.bus = new desktop::NotificationBus(holder);
    inputs.compact = compact;
    inputs.onAddSecret = [] {};
    inputs.onImportOrExport = [] {};
    inputs.onNewCollection = [] {};
    inputs.onReviewReminder = [](const VaultDashboardContent::ModuleRow&, bool) {};
    layout->addWidget(new pages::V1VaultDashboard(std::move(inputs), holder));
    return holder;
}

// Gives the fixture model the one-argument shape that the dashboard helper takes as a function
// pointer.
WorkspaceModel* freshModel(QObject* owner) {
    return fixtureModel(owner, testing::FixtureWriter::Scenario::fresh);
}

}  // namespace gallery_vault_dashboard

std::vector<GalleryEntry> vaultDashboardGalleryEntries() {
    using namespace gallery_vault_dashboard;
    return {
        {"vault-dashboard",
         [] { return dashboard(attentionModel, false, "defaults-dashboard"); }, QSize(1180, 760)},
        {"vault-dashboard-first-run",
         [] { return dashboard(freshModel, true, "defaults-first-run"); }, QSize(800, 600)},
        {"vault-dashboard-view-all",
         [] {
             QWidget* holder = dashboard(attentionModel, false, "defaults-view-all");
             // The helper returns the holder, so the page is looked up among its children. The
             // view is then filled from the page's own activity rows, which keeps it in line with
             // the dashboard behind it.
             auto* page = holder->findChild<pages::V1VaultDashboard*>();
             page->showViewAll(VaultDashboardContent::activityModule(page->activityRows()));
             return holder;
         },
         QSize(1180, 760)},
        {"vault-import-export-chooser",
         [] {
             QWidget* page = canvas();
             auto* layout = static_cast<QVBoxLayout*>(page->layout());
             layout->addWidget(caption(QStringLiteral(
                 "The import or export chooser: import enabled, export disabled with its reason")));
             layout->addWidget(new pages::V1ImportExportChooser([] {}, [] {}, page), 0,
                               Qt::AlignLeft);
             layout->addStretch(1);
             return page;
         },
         QSize(560, 360)},
        {"vault-first-run-card",
         [] {
             QWidget* page = canvas();
             auto* layout = static_cast<QVBoxLayout*>(page->layout());
             layout->addWidget(caption(QStringLiteral("The first-run card, wide and narrow")));
             layout->addWidget(new pages::V1FirstRunCard([] {}, [] {}, page));
             auto* narrow = new pages::V1FirstRunCard([] {}, [] {}, page);
             // A box layout sizes an aligned item's height for its own width: fix both.
             narrow->setFixedSize(380, narrow->heightForWidth(380));
             // The alignment keeps the narrow card at the left edge instead of centring it in the
             // wider column.
             layout->addWidget(narrow, 0, Qt::AlignLeft);
             layout->addStretch(1);
             return page;
         },
         QSize(900, 560)},
    };
}

}  // namespace quorvane::gallery
