#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

// What a provider's cover illustration is drawn from: our own abstract artwork, never the
// provider's logo. Each catalog row gets a hue near its category's accent, one of a few
// compositions and a motif symbol of its category, all derived from the row's id, so the
// set is the same on every build and every provider's picture is its own. The build's
// cover generator draws from these and writes them into the cover manifest.
namespace quorvane {

struct ProviderCoverRecipe {
    std::string id;
    std::string name;
    // The picture's file name inside the covers folder.
    std::string file;
    // A symbol name of the window's symbol table, the illustration's subject.
    std::string motif;
    // Degrees on the colour wheel, in [0, 360).
    double hue = 0;
    // Which arrangement the picture uses, in [0, compositionCount).
    std::int64_t composition = 0;
    // Scatters the picture's small details, so two rows that share a hue, a composition
    // and a motif still draw different pictures.
    std::uint32_t seed = 0;

    static constexpr std::int64_t compositionCount = 4;
    static constexpr int width = 640;
    static constexpr int height = 400;
    static constexpr std::string_view provenance =
        "Abstract illustrations drawn by Quorvane's cover generator from each provider's "
        "hue, composition and motif; no provider artwork or logo is used.";
    static constexpr std::int64_t revision = 1;

    friend bool operator==(const ProviderCoverRecipe&, const ProviderCoverRecipe&) = default;
};

// The recipe of one row, with the catalog whose categories give the accent.
ProviderCoverRecipe coverRecipe(const CatalogProvider& provider, const ServiceCatalog& catalog);
// One recipe per row of the catalog, in catalog order.
std::vector<ProviderCoverRecipe> coverRecipes(const ServiceCatalog& catalog);
// The motifs a category's covers choose from.
const std::vector<std::string_view>& coverMotifs(CatalogCategoryID category);

}  // namespace quorvane
