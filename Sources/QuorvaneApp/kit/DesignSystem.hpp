#pragma once

#include "QuorvaneApp/kit/V1Theme.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

// The older token set many pages still draw with. Its colours are the current set's values
// under their older names, so the two can never drift apart.
namespace quorvane::kit::V {

// The accent colour, which is also the mapping of a catalog accent to its colour:
// `V::accent` is the colour, `V::accent(CatalogAccent::mint)` the accent's colour.
struct AccentToken : QColor {
    constexpr explicit AccentToken(QColor colour) : QColor(colour) {}
    QColor operator()(CatalogAccent accent) const;
};

inline constexpr QColor base = V1::bg;
inline constexpr QColor panel = V1::surfaceRaised;
inline constexpr QColor raised = V1::surfaceHover;
inline constexpr QColor hairline = V1::border;
inline constexpr QColor hairlineStrong = V1::borderStrong;
inline constexpr QColor text = V1::text;
inline constexpr QColor secondaryText = V1::textSecondary;
inline constexpr AccentToken accent{V1::accent};
inline constexpr QColor warning = V1::warning;
inline constexpr QColor danger = V1::danger;
inline constexpr QColor neutral = V1::textSecondary;

// Fonts: the system font at a fixed size in points and a weight.
inline constexpr FontToken screenTitle{20, V1::Weight::bold};
inline constexpr FontToken sectionTitle{15, V1::Weight::semibold};
inline constexpr FontToken cardTitle{15, V1::Weight::semibold};
inline constexpr FontToken body{13, QFont::Normal};
inline constexpr FontToken meta{12, QFont::Normal};
inline constexpr FontToken micro{11, V1::Weight::semibold};

} // namespace quorvane::kit::V
