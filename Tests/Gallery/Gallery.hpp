#pragma once

// The components laid out one per entry, for the snapshot test to draw on a real display.
// Test-only: the gallery is never built into the program. An entry is a name (the PNG's
// file name, so letters, digits and dashes) and a function that builds its widget; the
// snapshot program owns and shows what it returns, at the widget's size hint unless the
// entry gives a size.

#include <QSize>
#include <functional>
#include <string>
#include <vector>

#include "Support/FixtureWriter.hpp"

class QLabel;
class QObject;
class QString;
class QWidget;

namespace quorvane {
class SheetHost;
class WorkspaceModel;
}

namespace quorvane::gallery {

struct GalleryEntry {
    std::string name;
    std::function<QWidget*()> build;
    // Empty: the widget's size hint.
    QSize size;
};

// The window's background and type under an entry's widgets: a column `margin` points in.
QWidget* canvas(int margin = 24);
// A small muted line saying what the widget under it shows.
QLabel* caption(const QString& text);
// A page of the window with its sheet host (set in `host`), as the window shows a sheet.
QWidget* pageBelowSheet(SheetHost** host);
// A fresh workspace model owned by `owner` over one of the tests' fixtures, loaded before it
// is returned. Each fixture is written once for the snapshot program, dated now; every call
// makes a model of its own, so one entry's changes stay out of another's.
WorkspaceModel* fixtureModel(QObject* owner,
                             testing::FixtureWriter::Scenario scenario =
                                 testing::FixtureWriter::Scenario::workspace);

// The vault page's name, deletion and edit sheets over the workspace fixture
// (GalleryVaultSheets.cpp).
std::vector<GalleryEntry> vaultSheetsGalleryEntries();
// Every entry, in the order the snapshots are taken.
std::vector<GalleryEntry> galleryEntries();
// The provider marks, covers and cards (GalleryMarks.cpp).
std::vector<GalleryEntry> marksGalleryEntries();

// The landing pages' chrome: page header, dashboard panels, quick actions, checklist hero.
std::vector<GalleryEntry> kitChromeEntries();

// The rail footer, its profile menu and the sign-out confirmation (GalleryShell.cpp).
std::vector<GalleryEntry> shellGalleryEntries();
// The type picker and the typed add sheet (GalleryAddSecret.cpp).
std::vector<GalleryEntry> addSecretGalleryEntries();
// The main window's detail area, wide and narrow (GalleryWindowDetail.cpp).
std::vector<GalleryEntry> windowDetailGalleryEntries();
// The main window's content, wide and narrow with the sidebar overlay open
// (GalleryContentView.cpp).
std::vector<GalleryEntry> contentViewGalleryEntries();
// The main window's sidebar in both layouts over the workspace fixture (GallerySidebar.cpp).
std::vector<GalleryEntry> sidebarGalleryEntries();
// The sidebar's vault tree over the workspace fixture (GalleryVaultTree.cpp).
std::vector<GalleryEntry> vaultTreeGalleryEntries();
// The sidebar's services and projects sections in both layouts (GallerySidebarLists.cpp).
std::vector<GalleryEntry> sidebarListsGalleryEntries();
// The window's first-passphrase dialog (GalleryWindow.cpp).
std::vector<GalleryEntry> windowGalleryEntries();
// The settings window and its sections over the workspace fixture (GallerySettings.cpp).
std::vector<GalleryEntry> settingsGalleryEntries();
// The settings row kit, the account read card and the token sheets (GalleryTokens.cpp).
std::vector<GalleryEntry> tokensGalleryEntries();
// The vault's import sheet, the runtime-delivery cards and the issued snippet sheet
// (GalleryImport.cpp).
std::vector<GalleryEntry> importGalleryEntries();
// The binding builder, the deliver and rotation sheets and the environment's deployed
// credentials over the workspace fixture (GalleryDelivery.cpp).
std::vector<GalleryEntry> deliveryGalleryEntries();
// The provider connect panel over a services page (GalleryConnectPanel.cpp).
std::vector<GalleryEntry> connectPanelGalleryEntries();
// The provisioning requests panel and its two resolution sheets (GalleryProvisioning.cpp).
std::vector<GalleryEntry> provisioningGalleryEntries();
// The resources module, its bind sheet, an environment's resources block and the
// owner-started provisioning sheet (GalleryResources.cpp).
std::vector<GalleryEntry> resourcesGalleryEntries();
// The search palette and the grant creation sheet over the workspace fixture
// (GalleryPalette.cpp).
std::vector<GalleryEntry> paletteGalleryEntries();
// The whole vault page, wide and compact, on the dashboard and on a folder
// (GalleryVaultPage.cpp).
std::vector<GalleryEntry> vaultPageGalleryEntries();
// The projects page browsing and an overview over the workspace fixture
// (GalleryProjectsPage.cpp).
std::vector<GalleryEntry> projectsPageGalleryEntries();
// The services page's landing, a connected page's operations tab and a coming-soon
// service's page (GalleryServicesPage.cpp).
std::vector<GalleryEntry> servicesPageGalleryEntries();
// The vault dashboard, its view-all sheet, the import or export chooser and the first-run
// card (GalleryVaultDashboard.cpp).
std::vector<GalleryEntry> vaultDashboardGalleryEntries();

// The activity sheet, its receipt and grant rows, and the agents page (GalleryActivity.cpp).
std::vector<GalleryEntry> activityGalleryEntries();
std::vector<GalleryEntry> remoteGalleryEntries();
// The vault page's canvas for a folder, wide and compact (GalleryVaultCanvas.cpp).
std::vector<GalleryEntry> vaultCanvasGalleryEntries();
// The projects dashboard, the template sheets, the connect-tasks panel and the mapping
// sheet (GalleryTemplates.cpp).
std::vector<GalleryEntry> templatesGalleryEntries();
// The home page, wide and compact with stealth on (GalleryHome.cpp).
std::vector<GalleryEntry> homeGalleryEntries();
}  // namespace quorvane::gallery
