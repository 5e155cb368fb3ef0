#include "Gallery/GallerySpotlight.hpp"

#include <QPalette>
#include <QShowEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <chrono>
#include <optional>
#include <vector>

#include "QuorvaneWindow/desktop/ReduceMotion.hpp"
#include "QuorvaneWindow/kit/V1SpotlightCard.hpp"
#include "QuorvaneWindow/kit/V1Theme.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePresentation/content/services/SpotlightCardContent.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"
#include "Support/FixtureWriter.hpp"

namespace quorvane::gallery {

namespace gallery_spotlight {

// The workspace fixture's connections, written once into a directory of the gallery's own.
const std::vector<Connection>& workspaceConnections() {
    static const std::vector<Connection> connections = [] {
        QTemporaryDir directory;
        const std::filesystem::path path = directory.path().toStdString();
        testing::FixtureWriter::write(testing::FixtureWriter::Scenario::workspace, path,
                                      Date(std::chrono::seconds(1'800'000'000)));
        return MetadataStore(path).load().connections;
    }();
    return connections;
}

// The catalog's featured rows and what their cards say over the fixture.
std::vector<kit::SpotlightFeature> features() {
    std::vector<kit::SpotlightFeature> featured;
    for (const CatalogProvider& provider : ServiceCatalog::current().spotlight(2)) {
        featured.push_back(
            {provider, spotlightCardContent(provider, workspaceConnections(), {})});
    }
    return featured;
}

// The page background the rows stand on. While it lives, the typed texts show whole, as a
// still picture should, unless it is asked to catch the motion.
class Stage : public QWidget {
  public:
    explicit Stage(bool still) {
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, kit::V1::bg);
        setPalette(palette);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(16);
        desktop::ReduceMotion::pin(still);
    }
    // The gallery draws every other picture at rest.
    ~Stage() override { desktop::ReduceMotion::pin(true); }

    void add(QWidget* widget) { static_cast<QVBoxLayout*>(layout())->addWidget(widget); }
    void addStretch() { static_cast<QVBoxLayout*>(layout())->addStretch(1); }
};

QWidget* card(int index, double width) {
    auto* stage = new Stage(true);
    const std::vector<kit::SpotlightFeature> featured = features();
    if (static_cast<std::size_t>(index) < featured.size()) {
        const kit::SpotlightFeature& feature = featured[static_cast<std::size_t>(index)];
        auto* shown = new kit::V1SpotlightCard(
            feature.provider, feature.content, kit::spotlightTone(index), width, [] {}, [] {});
        shown->setFixedSize(static_cast<int>(width), 200);
        stage->add(shown);
    }
    stage->addStretch();
    return stage;
}

QWidget* row(double height, bool still) {
    auto* stage = new Stage(still);
    stage->add(new kit::V1SpotlightRow(
        features(), height, [](const CatalogProvider&) {}, [](const CatalogProvider&) {}));
    stage->addStretch();
    return stage;
}

// The second page, just after the owner moved to it: the sweep held halfway through its
// run and the new card typing its texts in.
class Sweeping : public Stage {
  public:
    Sweeping() : Stage(false) {
        pager_ = new kit::V1SpotlightRow(
            features(), 228, [](const CatalogProvider&) {}, [](const CatalogProvider&) {});
        add(pager_);
        addStretch();
    }

  protected:
    void showEvent(QShowEvent* event) override {
        Stage::showEvent(event);
        QTimer::singleShot(0, pager_, [pager = pager_] {
            pager->nextButton()->click();
            pager->sweep().pause();
            pager->sweep().setCurrentTime(kit::V1SpotlightPager::sweepMilliseconds / 2);
        });
    }

  private:
    kit::V1SpotlightPager* pager_;
};

}  // namespace gallery_spotlight

std::vector<GalleryEntry> spotlightGalleryEntries() {
    using namespace gallery_spotlight;
    return {
        {"spotlight-card-wide", [] { return card(0, 560); }, QSize(608, 248)},
        {"spotlight-card-narrow", [] { return card(1, 440); }, QSize(488, 248)},
        {"spotlight-pager-one-page", [] { return row(200, true); }, QSize(948, 248)},
        {"spotlight-pager-two-pages", [] { return row(228, true); }, QSize(748, 276)},
        {"spotlight-pager-sweep", [] { return new Sweeping; }, QSize(748, 276)},
    };
}

}  // namespace quorvane::gallery
