// The provider pictures the resource folders ship: the marks with their manifest,
// provenance and safety, and the covers, distinct, decodable and one for every catalog
// provider. A build without a marks folder shows every provider's text tile: each counts
// as recorded missing for the build's own reason, and that is not a failure.
#include <QImage>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "QuorvaneWindow/kit/ProviderMarkAssets.hpp"
#include "QuorvaneWindow/kit/ProviderPagePresentation.hpp"
#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

namespace quorvane {

namespace {

constexpr std::string_view markSuite = "provider marks";
constexpr std::string_view coverSuite = "provider covers";

void markCheck(bool holds, std::string_view message) { AppSelfTests::check(holds, markSuite, message); }

void coverCheck(bool holds, std::string_view message) { AppSelfTests::check(holds, coverSuite, message); }

std::string markText(const QString& text) { return text.toLower().toStdString(); }

}  // namespace

std::int64_t ProviderMarkContracts::run() {
    const std::int64_t before = AppSelfTests::checks;
    const ServiceCatalog& catalog = ServiceCatalog::current();
    const auto providers = static_cast<std::int64_t>(catalog.providers.size());
    kit::ProviderMarkCatalogue& marks = kit::ProviderMarkAssets::shared();
    markCheck(providers > 0, "the catalog has no provider to draw a mark for");
    markCheck(!kit::ProviderMarkCatalogue::redistributors().isEmpty(),
              "no redistributor is named, so a mark's provenance goes unchecked");

    std::int64_t files = 0;
    std::int64_t aliases = 0;
    std::int64_t covered = 0;
    std::int64_t missing = 0;
    if (!marks.directory()) {
        // Nothing ships: every provider draws its short name, for the build's reason.
        markCheck(kit::ProviderMarkCatalogue::validate(std::nullopt, catalog).has_value(),
                  "a build without a marks folder passes the mark set's rules");
        bool noneDrawn = true;
        for (const CatalogProvider& provider : catalog.providers) {
            noneDrawn = noneDrawn && !marks.entry(QString::fromStdString(provider.id));
        }
        markCheck(noneDrawn, "a provider draws a mark although no marks folder ships");
        missing = providers;
        markCheck(!std::string_view(kit::ProviderMarkAssets::unshippedReason).empty() &&
                      covered + missing == providers,
                  "the providers without a mark are not all recorded missing with a reason");
    } else {
        const std::optional<QString> broken = kit::ProviderMarkCatalogue::validate(marks.directory(), catalog);
        markCheck(!broken, "the shipped marks break a rule: " + markText(broken.value_or(QString())));
        const auto& manifest = marks.manifest();
        AppSelfTests::require(manifest.has_value(), markSuite, "the marks manifest does not decode");
        files = static_cast<std::int64_t>(manifest->marks.size());
        aliases = static_cast<std::int64_t>(manifest->aliases.size());
        missing = static_cast<std::int64_t>(manifest->missing.size());
        bool decoded = true;
        for (const kit::ProviderMarkEntry& entry : manifest->marks) {
            decoded = decoded && marks.mark(entry.id).has_value();
        }
        markCheck(decoded, "a shipped mark file does not decode");
        for (const CatalogProvider& provider : catalog.providers) {
            covered += marks.entry(QString::fromStdString(provider.id)) ? 1 : 0;
        }
        markCheck(covered + missing == providers,
                  "the providers with a mark and those recorded missing are not the catalog");
    }
    std::printf("  D63 provider marks \u2014 %lld official files, %lld aliases, %lld of %lld providers covered, "
                "%lld recorded as missing, every file decoded and provenance-checked: %lld checks\n",
                static_cast<long long>(files), static_cast<long long>(aliases), static_cast<long long>(covered),
                static_cast<long long>(providers), static_cast<long long>(missing),
                static_cast<long long>(AppSelfTests::checks - before));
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
        const QImage image = covers.image(QString::fromStdString(provider.id));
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
