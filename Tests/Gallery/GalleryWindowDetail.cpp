#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <memory>

#include "Gallery/Gallery.hpp"
#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/shell/DetailArea.hpp"
#include "QuorvaneWindow/shell/WindowState.hpp"
#include "QuorvaneWindow/workspace/ServicesNavigation.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"

namespace quorvane::gallery {

namespace gallery_window_detail {

// The detail area of a window on a fresh workspace, `width` points wide, its defaults in
// a directory of their own that lives as long as the snapshot program.
QWidget* detailArea(double width, const QString& note) {
    static QTemporaryDir directory;
    auto* root = canvas(16);
    auto* defaults =
        new desktop::Defaults(directory.filePath(QStringLiteral("defaults")).toStdString(), root);
    auto store = std::make_shared<MetadataStore>(
        directory.filePath(QStringLiteral("metadata")).toStdString());
    auto* model = new WorkspaceModel(store, false, {}, root);
    auto* nav = new ServicesNavigation(ServicesLaunchRoute{}, ServiceCatalog::current(), root);
    auto* bus = new desktop::NotificationBus(root);
    const DevelopmentRoutes routes([] { return LaunchEnvironment{}; },
                                   platform::BundleSettings::empty());
    auto* state = new shell::WindowState(*defaults, *model, *nav, *bus, routes, root);
    auto* area = new shell::DetailArea(*state, *model, *nav, *bus, root);
    area->setShellSize({width, 800});
    root->layout()->addWidget(caption(note));
    root->layout()->addWidget(area);
    return root;
}

}  // namespace gallery_window_detail

std::vector<GalleryEntry> windowDetailGalleryEntries() {
    using gallery_window_detail::detailArea;
    return {
        {"window-detail-regular",
         [] {
             return detailArea(
                 1200, QStringLiteral(
                           "Detail area, 1200 wide, empty projects slot: no navigation button"));
         },
         QSize(1000, 240)},
        {"window-detail-compact",
         [] {
             return detailArea(
                 859,
                 QStringLiteral("Detail area, 859 wide, empty projects slot: navigation button"));
         },
         QSize(700, 240)},
    };
}

}  // namespace quorvane::gallery
