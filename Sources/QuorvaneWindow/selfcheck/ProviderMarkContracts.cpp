// The provider pictures the resource folders ship: the marks with their manifest,
// provenance and safety, and the covers, distinct, decodable and one for every catalog
// provider. This build ships no marks folder (it holds no licence to the providers'
// logos), so the mark set's rules, which refuse a build without one, have nothing to
// judge: the suite says so and checks what every page draws instead, each provider's
// short-name tile.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "QuorvaneWindow/kit/ProviderMarkAssets.hpp"
#include "QuorvaneWindow/kit/ProviderPagePresentation.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"
#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

namespace quorvane {

namespace {

constexpr std::string_view markSuite = "provider marks";
constexpr std::string_view coverSuite = "provider covers";

void markCheck(bool holds, std::string_view message) { AppSelfTests::check(holds, markSuite, message); }

void coverCheck(bool holds, std::string_view message) { AppSelfTests::check(holds, coverSuite, message); }

std::string markText(const QString& text) {
    return utf8(text.toLower());
}

// The side of the tile the pages' lists draw.
constexpr int tileSide = 40;

// Two or three capitals and digits, as the catalog promises and a tile has room for.
bool isShortName(const std::string& name) {
    return name.size() >= 2 && name.size() <= 3 &&
           std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// The tile as a page paints it, on a transparent square.
QImage tile(const QString& id, const QString& shortName, kit::ProviderMarkCatalogue& marks) {
    QImage image(tileSide, tileSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    kit::ProviderMark::paintTile(painter, QRectF(0, 0, tileSide, tileSide), id, shortName, marks);
    painter.end();
    return image;
}

// With no marks folder, what every page draws instead: no picture, and the provider's
// short name, of the shape the catalog promises, painted on its tile. Each rule is one
// check over the whole catalog, naming the first provider that breaks it.
void shortNameTiles(const ServiceCatalog& catalog, kit::ProviderMarkCatalogue& marks) {
    std::optional<std::string> drawsPicture;
    std::optional<std::string> badName;
    std::optional<std::string> blankTile;
    for (const CatalogProvider& provider : catalog.providers) {
        const QString id = qText(provider.id);
        if (!drawsPicture && kit::ProviderMark(provider, tileSide).showsPicture()) {
            drawsPicture = provider.id;
        }
        if (!badName && !isShortName(provider.shortName)) {
            badName = provider.id + " (\"" + provider.shortName + "\")";
        }
        if (!blankTile &&
            tile(id, qText(provider.shortName), marks) == tile(id, QString(), marks)) {
            blankTile = provider.id;
        }
    }
    markCheck(!drawsPicture, "a provider draws a mark although no marks folder ships: " +
                                 drawsPicture.value_or(""));
    markCheck(!badName, "a provider's tile name is not two or three capitals and digits: " +
                            badName.value_or(""));
    markCheck(!blankTile, "a provider's tile does not draw its short name: " + blankTile.value_or(""));
}

}  // namespace

std::int64_t ProviderMarkContracts::run() {
    const std::int64_t before = AppSelfTests::checks;
    const ServiceCatalog& catalog = ServiceCatalog::current();
    const auto providers = static_cast<std::int64_t>(catalog.providers.size());
    kit::ProviderMarkCatalogue& marks = kit::ProviderMarkAssets::shared();
    markCheck(providers > 0, "the catalog has no provider to draw a mark for");
    markCheck(!kit::ProviderMarkCatalogue::redistributors().isEmpty(),
              "no redistributor is named, so a mark's provenance goes unchecked");

    if (!marks.directory()) {
        shortNameTiles(catalog, marks);
        std::printf("  D63 provider marks \u2014 none ship: %s Every one of the %lld providers "
                    "draws its short-name tile instead: %lld checks\n",
                    kit::ProviderMarkAssets::unshippedReason, static_cast<long long>(providers),
                    static_cast<long long>(AppSelfTests::checks - before));
    } else {
        const std::optional<QString> broken = kit::ProviderMarkCatalogue::validate(marks.directory(), catalog);
        markCheck(!broken, "the shipped marks break a rule: " + markText(broken.value_or(QString())));
        const auto& manifest = marks.manifest();
        AppSelfTests::require(manifest.has_value(), markSuite, "the marks manifest does not decode");
        const auto files = static_cast<std::int64_t>(manifest->marks.size());
        const auto aliases = static_cast<std::int64_t>(manifest->aliases.size());
        const auto missing = static_cast<std::int64_t>(manifest->missing.size());
        bool decoded = true;
        for (const kit::ProviderMarkEntry& entry : manifest->marks) {
            decoded = decoded && marks.mark(entry.id).has_value();
        }
        markCheck(decoded, "a shipped mark file does not decode");
        std::int64_t covered = 0;
        for (const CatalogProvider& provider : catalog.providers) {
            covered += marks.entry(qText(provider.id)) ? 1 : 0;
        }
        markCheck(covered + missing == providers,
                  "the providers with a mark and those recorded missing are not the catalog");
        std::printf("  D63 provider marks \u2014 %lld official files, %lld aliases, %lld of %lld providers "
                    "covered, %lld recorded as missing, every file decoded and provenance-checked: "
                    "%lld checks\n",
                    static_cast<long long>(files), static_cast<long long>(aliases),
                    static_cast<long long>(covered), static_cast<long long>(providers),
                    static_cast<long long>(missing),
                    static_cast<long long>(AppSelfTests::checks - before));
    }
    std::fflush(stdout);
    ProviderCoverContracts::run();
    return AppSelfTests::checks - before;
}

std::int64_t ProviderCoverContracts::run() {
    const std::int64_t before = AppSelfTests::checks;
    const ServiceCatalog& catalog = ServiceCatalog::current();
    kit::ProviderCoverCatalogue& covers = kit::ProviderCoverAssets::shared();
    coverCheck(covers.directory().has_value(), "no covers folder ships with this build");
    const std::optional<QString> broken = kit::ProviderCoverCatalogue::validate(covers.directory(), catalog);
    coverCheck(!broken, "the shipped covers break a rule: " + markText(broken.value_or(QString())));
    const auto& manifest = covers.manifest();
    AppSelfTests::require(manifest.has_value(), coverSuite, "the covers manifest does not decode");
    const auto count = static_cast<std::int64_t>(manifest->covers.size());
    coverCheck(count == static_cast<std::int64_t>(catalog.providers.size()),
               "the covers are not exactly one for each catalog provider");
    std::set<QString> files;
    for (const kit::ProviderCoverEntry& entry : manifest->covers) {
        files.insert(entry.file);
    }
    coverCheck(static_cast<std::int64_t>(files.size()) == count, "two covers share a file");
    bool drawn = true;
    for (const CatalogProvider& provider : catalog.providers) {
        const QImage image = covers.image(qText(provider.id));
        drawn = drawn && image.width() == kit::ProviderCoverAssets::width &&
                image.height() == kit::ProviderCoverAssets::height;
    }
    coverCheck(drawn, "a catalog provider's page would draw no cover");
    std::printf("  Provider covers \u2014 %lld distinct, decodable illustrations, complete catalog coverage\n",
                static_cast<long long>(count));
    std::fflush(stdout);
    return AppSelfTests::checks - before;
}

}  // namespace quorvane
