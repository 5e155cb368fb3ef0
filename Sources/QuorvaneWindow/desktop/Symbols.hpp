#pragma once

#include <span>
#include <string_view>

namespace quorvane::desktop {

// The window names its symbols as the views do ("key.fill", "chevron.right"); they are
// drawn as glyphs of the Font Awesome 4 icon font that Debian packages. Tinting is the
// text colour, so a symbol is text in the symbol font.
struct SymbolGlyph {
    std::string_view name;
    char32_t glyph;
};

struct Symbols {
    Symbols() = delete;

    // The icon font's family, as the font database names it.
    static constexpr std::string_view fontFamily = "FontAwesome";
    // Drawn for a name the table does not hold: a circled question mark, which reads as
    // "something belongs here" without pretending to be any particular symbol.
    static constexpr char32_t fallbackGlyph = U'\uF29C';

    // The glyph for `name`, or the fallback glyph.
    static char32_t glyph(std::string_view name) noexcept;
    // Whether the table holds `name`.
    static bool known(std::string_view name) noexcept;
    // Every entry, sorted by name.
    static std::span<const SymbolGlyph> table() noexcept;
};

}  // namespace quorvane::desktop
