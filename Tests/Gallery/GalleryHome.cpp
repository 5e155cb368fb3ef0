/*
 * Builds the home landing page for two gallery entries, one plain and one compact with stealth on.
 * Both show the workspace scenario and differ in window size, stealth value and defaults file.
 */
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "Gallery/Gallery.hpp"
#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/pages/home/HomeLandingView.hpp"
#include "QuorvaneWindow/workspace/ServicesNavigation.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"

namespace quorvane::gallery {

namespace gallery_home {

QWidget* home(bool stealth, const char* defaults) {
    static QTemporaryDir directory;
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    pages::HomeLandingView::Inputs inputs;
    // The holder is passed as owner of the model, the navigation and the defaults, so they live as
    // long as the page that uses them.
    inputs.model = fixtureModel(holder, testing::FixtureWriter::Scenario::workspace);
    inputs.nav = new ServicesNavigation({}, ServiceCatalog::current(), holder);
    // The directory is shared by both entries, so each needs its own file name; otherwise the
    // stealth value of one would reach the other.
    inputs.defaults = new desktop::Defaults(
        directory.filePath(QString::fromLatin1(defaults)).toStdString(), holder);
    inputs.defaults->set("quorvane.stealth", stealth);
    inputs.openPage = [](ShellPage) {};
    inputs.openSettings = [](SettingsSection) {};
    layout->addWidget(new pages::HomeLandingView(std::move(inputs), holder));
    return holder;
}

}  // namespace gallery_home

std::vector<GalleryEntry> homeGalleryEntries() {
    using namespace gallery_home;
    return {
        {"home-page", [] { return home(false, "defaults-home"); }, QSize(1240, 800)},
        {"home-page-compact-stealth", [] { return home(true, "defaults-home-stealth"); },
         QSize(840, 760)},
    };
}

}  // namespace quorvane::gallery
