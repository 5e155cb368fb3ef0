/*
 * Turns a catalog accent into a theme colour through a switch that names its accents one by one.
 */
#include "QuorvaneApp/kit/DesignSystem.hpp"

namespace quorvane::kit {

QColor V::AccentToken::operator()(CatalogAccent accent) const {
    switch (accent) {
    case CatalogAccent::violet:
        return V1::Category::violet;
    case CatalogAccent::cyan:
        return V1::Category::cyan;
    case CatalogAccent::blue:
        return V1::Category::blue;
    case CatalogAccent::amber:
        return V1::Category::amber;
    case CatalogAccent::lime:
        return V1::Category::lime;
    case CatalogAccent::rose:
        return V1::Category::rose;
    case CatalogAccent::mint:
        // Mint has no colour of its own and shares cyan's.
        return V1::Category::cyan;
    case CatalogAccent::slate:
        return V1::textSecondary;
    }
    // Reached only by a value outside the named cases, such as a number cast to the enum; it is
    // drawn like slate.
    return V1::textSecondary;
}

} // namespace quorvane::kit
