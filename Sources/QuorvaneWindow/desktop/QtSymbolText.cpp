/*
 * Converts a symbol's single code point to a QString, which is UTF-16 inside.
 */
#include "QuorvaneWindow/desktop/SymbolText.hpp"

#include "QuorvaneWindow/desktop/Symbols.hpp"

namespace quorvane::desktop {

QString symbolText(std::string_view name) {
    const char32_t glyph = Symbols::glyph(name);
    return QString::fromUcs4(&glyph, 1);
}

}  // namespace quorvane::desktop
