/*
 * Shows the global search palette and the grant creation sheet over a page, in several starting
 * states. palette() and grantSheet() each pass presented() a function that makes the sheet;
 * presented() builds the page and the sheet host first, then calls that function with the page, so
 * the sheet's model can take the page as its owner.
 */
#include <QCoreApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <chrono>
#include <memory>
#include <string>

#include "Gallery/Gallery.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/pages/grants/GrantCreationSheet.hpp"
#include "QuorvaneWindow/pages/search/V1GlobalSearch.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "Support/FixtureWriter.hpp"

namespace quorvane::gallery {

namespace gallery_palette {

WorkspaceModel* workspaceModel(QWidget* owner) {
    return fixtureModel(owner);
}

// A sheet over a page of the window, as the sheet host shows it.
QWidget* presented(const QString& note, const std::function<QWidget*(QWidget* page)>& make,
                   QSize size) {
    QWidget* page = canvas();
    page->layout()->addWidget(caption(note));
    static_cast<QVBoxLayout*>(page->layout())->addStretch();
    auto* host = new SheetHost(page);
    host->setParent(page);
    QWidget* sheet = make(page);
    host->present(sheet, size);
    return page;
}

// The lambda keeps only the query pointer. That holds because presented() calls it before
// returning and the callers pass string literals.
QWidget* palette(const char* query, const QString& note) {
    return presented(
        note,
        [query](QWidget* page) {
            pages::GlobalSearchPaletteInputs inputs;
            inputs.model = workspaceModel(page);
            inputs.catalog = &ServiceCatalog::current();
            inputs.initialQuery = query;
            // Closing does nothing here, since the picture has no window flow to return to.
            inputs.onClose = [] {};
            return new pages::V1GlobalSearch(std::move(inputs));
        },
        pages::V1GlobalSearch::sheetSize());
}

// The seed decides what the sheet starts with. It is copied into the lambda, and each call makes a
// fresh fixture model for its own page.
QWidget* grantSheet(GrantCreationContent::Seed seed, const QString& note) {
    return presented(
        note,
        [seed](QWidget* page) {
            return new pages::GrantCreationSheet(*workspaceModel(page), seed, [] {});
        },
        pages::GrantCreationSheet::sheetSize());
}

}  // namespace gallery_palette

std::vector<GalleryEntry> paletteGalleryEntries() {
    using gallery_palette::grantSheet;
    using gallery_palette::palette;
    // Index 0 among the fixture's projects is the one the caption calls Website; the two must stay
    // in step.
    const UUID website =
        testing::FixtureWriter::id(testing::FixtureWriter::Kind::project, 0);
    return {
        {"search-palette-empty-query",
         [] { return palette("", QStringLiteral("Search palette, no query: items, projects, services")); },
         QSize(900, 760)},
        {"search-palette-query",
         [] { return palette("work", QStringLiteral("Search palette, query \u201Cwork\u201D")); },
         QSize(900, 760)},
        {"search-palette-no-match",
         [] { return palette("   zz", QStringLiteral("Search palette, nothing matches")); },
         QSize(900, 760)},
        {"grant-sheet-any-client",
         [] {
             return grantSheet(GrantCreationContent::Seed::anyEnrolledClient(),
                               QStringLiteral("Grant sheet, seeded with the first active client"));
         },
         QSize(900, 760)},
        {"grant-sheet-project",
         [website] {
             return grantSheet(GrantCreationContent::Seed::project(website),
                               QStringLiteral("Grant sheet, seeded with the project Website"));
         },
         QSize(900, 760)},
    };
}

}  // namespace quorvane::gallery
