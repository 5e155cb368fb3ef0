/*
 * Turns catalog rows into the recipes their covers are drawn from. coverRecipes walks the catalog
 * and calls coverRecipe for each row, which hashes the row's id once and takes the hue offset,
 * composition, motif and seed from that single 32-bit value. The category supplies the base hue
 * and the motif list, so a new id or category changes a cover, while moving a row within the
 * catalog does not.
 */
#include "QuorvanePresentation/content/services/ProviderCoverRecipe.hpp"

#include <cmath>

namespace quorvane {

namespace cover_recipe {

// FNV-1a: stable across builds and platforms, unlike std::hash.
std::uint32_t digest(std::string_view text) {
    // The arithmetic relies on unsigned 32-bit wraparound. Changing a constant or swapping the two
    // steps in the loop gives ids new digests, and with them new recipes.
    std::uint32_t value = 2166136261u;
    for (const char c : text) {
        // Where plain char is signed, a byte of 0x80 or above would sign-extend without the cast
        // and flip the upper 24 bits as well, so a non-ASCII id would hash differently between
        // platforms.
        value ^= static_cast<unsigned char>(c);
        value *= 16777619u;
    }
    return value;
}

// Base hues in degrees. They run from 32 to 325, so coverRecipe's offset of up to 24 either way
// lands between 8 and 349.
double accentHue(CatalogAccent accent) {
    switch (accent) {
        case CatalogAccent::violet:
            return 255;
        case CatalogAccent::cyan:
            return 187;
        case CatalogAccent::blue:
            return 222;
        case CatalogAccent::amber:
            return 32;
        case CatalogAccent::lime:
            return 104;
        case CatalogAccent::rose:
            return 325;
        case CatalogAccent::mint:
            return 158;
        case CatalogAccent::slate:
            return 208;
    }
    return 255;
}

CatalogAccent categoryAccent(CatalogCategoryID id, const ServiceCatalog& catalog) {
    for (const auto& category : catalog.categories) {
        if (category.id == id)
            return category.accent;
    }
    // The secret managers' destination is not among the browsing categories.
    return CatalogAccent::violet;
}

}  // namespace cover_recipe

// The lists are built once and live until the program ends, so the returned reference stays valid.
// coverRecipe takes a remainder by the list's size, so no list may be empty, and reordering or
// extending one changes which motif existing ids get.
const std::vector<std::string_view>& coverMotifs(CatalogCategoryID category) {
    static const std::vector<std::string_view> build{"wrench.and.screwdriver", "cube",
                                                     "square.stack.3d.up"};
    static const std::vector<std::string_view> ai{"sparkles", "bubble.left.and.bubble.right",
                                                  "point.3.connected.trianglepath.dotted"};
    static const std::vector<std::string_view> code{"chevron.left.forwardslash.chevron.right",
                                                    "terminal", "doc.text.fill"};
    static const std::vector<std::string_view> backend{"server.rack", "cylinder.split.1x2",
                                                       "square.stack.3d.up.fill"};
    static const std::vector<std::string_view> backendCloud{"cloud.fill", "server.rack", "globe"};
    static const std::vector<std::string_view> cloudSecrets{"key.fill", "lock.shield",
                                                            "lock.square.stack"};
    static const std::vector<std::string_view> deploy{"paperplane.fill", "shippingbox.fill",
                                                      "globe"};
    static const std::vector<std::string_view> secure{"lock.shield.fill", "checkmark.shield",
                                                      "person.badge.key"};
    static const std::vector<std::string_view> connect{"link", "envelope.fill",
                                                       "point.3.connected.trianglepath.dotted"};
    static const std::vector<std::string_view> observe{"chart.bar", "waveform.path.ecg", "eye"};
    static const std::vector<std::string_view> monetize{"creditcard.fill", "dollarsign.circle",
                                                        "cart.fill"};
    switch (category) {
        case CatalogCategoryID::build:
            return build;
        case CatalogCategoryID::ai:
            return ai;
        case CatalogCategoryID::code:
            return code;
        case CatalogCategoryID::backend:
            return backend;
        case CatalogCategoryID::backendCloud:
            return backendCloud;
        case CatalogCategoryID::cloudSecrets:
            return cloudSecrets;
        case CatalogCategoryID::deploy:
            return deploy;
        case CatalogCategoryID::secure:
            return secure;
        case CatalogCategoryID::connect:
            return connect;
        case CatalogCategoryID::observe:
            return observe;
        case CatalogCategoryID::monetize:
            return monetize;
    }
    return build;
}

ProviderCoverRecipe coverRecipe(const CatalogProvider& provider, const ServiceCatalog& catalog) {
    // Worked example: a digest of 131840 leaves 30 modulo 49, an offset of +6; shifted right by 8
    // it is 515, composition 3; shifted right by 16 it is 2, the third motif.
    const std::uint32_t digest = cover_recipe::digest(provider.id);
    ProviderCoverRecipe recipe;
    recipe.id = provider.id;
    recipe.name = provider.name;
    recipe.file = provider.id + ".png";
    // A secret manager takes its motif from the cloudSecrets list whatever its category, but its
    // hue below still comes from provider.category.
    const auto& motifs =
        coverMotifs(provider.isSecretManager ? CatalogCategoryID::cloudSecrets : provider.category);
    recipe.motif = std::string(motifs[(digest >> 16) % motifs.size()]);
    // Within 24 degrees of the category's accent, so a category's covers read as a family.
    const double offset = static_cast<double>(digest % 49) - 24.0;
    // fmod keeps the sign of its first argument, so the added 360 keeps the result from going
    // negative should an accent below 24 be added. With rose and the largest offset, 325 + 24 +
    // 360 = 709 comes back as 349.
    recipe.hue = std::fmod(
        cover_recipe::accentHue(cover_recipe::categoryAccent(provider.category, catalog)) + offset +
            360.0,
        360.0);
    recipe.composition =
        static_cast<std::int64_t>((digest >> 8) % ProviderCoverRecipe::compositionCount);
    recipe.seed = digest;
    return recipe;
}

std::vector<ProviderCoverRecipe> coverRecipes(const ServiceCatalog& catalog) {
    std::vector<ProviderCoverRecipe> recipes;
    recipes.reserve(catalog.providers.size());
    for (const auto& provider : catalog.providers)
        recipes.push_back(coverRecipe(provider, catalog));
    return recipes;
}

}  // namespace quorvane
