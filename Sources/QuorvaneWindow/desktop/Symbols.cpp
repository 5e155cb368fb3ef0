/*
 * Maps symbol names to code points of the icon font through a constant table. Both lookups share
 * one binary search, which relies on the table being in order; that order is checked while
 * compiling, so a misplaced or repeated name stops the build. A name the table lacks yields a
 * fallback glyph, and callers that need to notice this can ask whether the name is known. Nothing
 * here changes after compilation, so lookups need no lock.
 */
#include "QuorvaneWindow/desktop/Symbols.hpp"

#include <algorithm>
#include <array>

namespace quorvane::desktop {

namespace {

// Sorted by name, so a lookup is a binary search. Where the icon font has no exact
// counterpart the nearest glyph of the same meaning stands in (a badge drops its badge,
// a filled variant shares the outlined glyph when the font has only one).
constexpr auto entries = std::to_array<SymbolGlyph>({
    {"archivebox", U'\uF187'},
    {"arrow.clockwise", U'\uF01E'},
    {"arrow.down.circle.fill", U'\uF01A'},
    {"arrow.left", U'\uF060'},
    {"arrow.left.arrow.right", U'\uF0EC'},
    {"arrow.right", U'\uF061'},
    {"arrow.right.circle", U'\uF18E'},
    {"arrow.right.square", U'\uF14D'},
    {"arrow.triangle.2.circlepath", U'\uF021'},
    {"arrow.up.right", U'\uF08E'},
    {"arrow.up.right.square", U'\uF14C'},
    {"arrow.uturn.backward", U'\uF0E2'},
    {"bell", U'\uF0F3'},
    {"bolt.fill", U'\uF0E7'},
    {"bolt.horizontal", U'\uF0E7'},
    {"bolt.horizontal.circle.fill", U'\uF0E7'},
    {"book", U'\uF02D'},
    {"bubble.left.and.bubble.right", U'\uF086'},
    {"building.2", U'\uF1AD'},
    {"building.columns.fill", U'\uF19C'},
    {"cart", U'\uF07A'},
    {"cart.fill", U'\uF07A'},
    {"chart.bar", U'\uF080'},
    {"checklist", U'\uF0AE'},
    {"checkmark", U'\uF00C'},
    {"checkmark.circle", U'\uF05D'},
    {"checkmark.circle.fill", U'\uF058'},
    {"checkmark.seal", U'\uF0A3'},
    {"checkmark.seal.fill", U'\uF0A3'},
    {"checkmark.shield", U'\uF132'},
    {"chevron.down", U'\uF078'},
    {"chevron.left", U'\uF053'},
    {"chevron.left.forwardslash.chevron.right", U'\uF121'},
    {"chevron.right", U'\uF054'},
    {"circle", U'\uF10C'},
    {"circle.dotted", U'\uF1DB'},
    {"circle.fill", U'\uF111'},
    {"clock", U'\uF017'},
    {"clock.arrow.circlepath", U'\uF1DA'},
    {"clock.badge.exclamationmark", U'\uF017'},
    {"clock.fill", U'\uF017'},
    {"cloud", U'\uF0C2'},
    {"cloud.fill", U'\uF0C2'},
    {"creditcard", U'\uF09D'},
    {"creditcard.fill", U'\uF09D'},
    {"cube", U'\uF1B2'},
    {"cylinder.split.1x2", U'\uF1C0'},
    {"cylinder.split.1x2.fill", U'\uF1C0'},
    {"desktopcomputer", U'\uF108'},
    {"doc.fill", U'\uF15B'},
    {"doc.on.clipboard", U'\uF0EA'},
    {"doc.text.fill", U'\uF15C'},
    {"dollarsign.circle", U'\uF155'},
    {"ellipsis", U'\uF141'},
    {"envelope", U'\uF003'},
    {"envelope.fill", U'\uF0E0'},
    {"exclamationmark.circle.fill", U'\uF06A'},
    {"exclamationmark.octagon.fill", U'\uF06A'},
    {"exclamationmark.shield.fill", U'\uF132'},
    {"exclamationmark.triangle", U'\uF071'},
    {"exclamationmark.triangle.fill", U'\uF071'},
    {"eye", U'\uF06E'},
    {"eye.slash", U'\uF070'},
    {"eye.slash.fill", U'\uF070'},
    {"film.fill", U'\uF008'},
    {"folder", U'\uF114'},
    {"folder.badge.plus", U'\uF07B'},
    {"folder.fill", U'\uF07B'},
    {"gearshape", U'\uF013'},
    {"gift", U'\uF06B'},
    {"globe", U'\uF0AC'},
    {"graduationcap.fill", U'\uF19D'},
    {"hand.raised", U'\uF256'},
    {"hand.raised.fill", U'\uF256'},
    {"hand.tap.fill", U'\uF25A'},
    {"heart.text.square.fill", U'\uF21E'},
    {"house", U'\uF015'},
    {"info.circle", U'\uF05A'},
    {"key", U'\uF084'},
    {"key.fill", U'\uF084'},
    {"key.horizontal", U'\uF084'},
    {"key.horizontal.fill", U'\uF084'},
    {"key.slash", U'\uF084'},
    {"keyboard", U'\uF11C'},
    {"laptopcomputer", U'\uF109'},
    {"largecircle.fill.circle", U'\uF192'},
    {"lifepreserver", U'\uF1CD'},
    {"line.3.horizontal", U'\uF0C9'},
    {"link", U'\uF0C1'},
    {"link.badge.plus", U'\uF0C1'},
    {"list.bullet", U'\uF0CA'},
    {"lock", U'\uF023'},
    {"lock.fill", U'\uF023'},
    {"lock.shield", U'\uF132'},
    {"lock.shield.fill", U'\uF132'},
    {"lock.square", U'\uF023'},
    {"lock.square.stack", U'\uF023'},
    {"magnifyingglass", U'\uF002'},
    {"mappin.and.ellipse", U'\uF041'},
    {"paintpalette", U'\uF1FC'},
    {"paperplane", U'\uF1D9'},
    {"paperplane.fill", U'\uF1D8'},
    {"person", U'\uF2C0'},
    {"person.2", U'\uF0C0'},
    {"person.2.fill", U'\uF0C0'},
    {"person.3", U'\uF0C0'},
    {"person.badge.key", U'\uF2C2'},
    {"person.badge.key.fill", U'\uF2C2'},
    {"person.crop.circle", U'\uF2BE'},
    {"person.crop.circle.badge.checkmark", U'\uF2BD'},
    {"person.text.rectangle", U'\uF2BB'},
    {"photo.fill", U'\uF03E'},
    {"photo.on.rectangle.angled", U'\uF03E'},
    {"pin", U'\uF08D'},
    {"plus", U'\uF067'},
    {"plus.circle", U'\uF055'},
    {"point.3.connected.trianglepath.dotted", U'\uF0E8'},
    {"puzzlepiece.extension", U'\uF12E'},
    {"questionmark.circle", U'\uF29C'},
    {"questionmark.circle.fill", U'\uF059'},
    {"questionmark.square.dashed", U'\uF096'},
    {"rectangle.portrait.and.arrow.right", U'\uF08B'},
    {"server.rack", U'\uF233'},
    {"shield", U'\uF132'},
    {"shield.lefthalf.filled", U'\uF132'},
    {"shippingbox", U'\uF187'},
    {"shippingbox.fill", U'\uF187'},
    {"slider.horizontal.3", U'\uF1DE'},
    {"sparkles", U'\uF0D0'},
    {"square.and.arrow.down", U'\uF019'},
    {"square.and.arrow.up", U'\uF045'},
    {"square.and.pencil", U'\uF044'},
    {"square.grid.2x2", U'\uF009'},
    {"square.grid.2x2.fill", U'\uF009'},
    {"square.stack.3d.up", U'\uF1B3'},
    {"square.stack.3d.up.fill", U'\uF1B3'},
    {"terminal", U'\uF120'},
    {"terminal.fill", U'\uF120'},
    {"trash", U'\uF1F8'},
    {"tray", U'\uF01C'},
    {"waveform.path.ecg", U'\uF21E'},
    {"wrench.and.screwdriver", U'\uF0AD'},
    {"xmark", U'\uF00D'},
    {"xmark.circle", U'\uF05C'},
    {"xmark.circle.fill", U'\uF057'},
    {"xmark.octagon.fill", U'\uF057'},
    {"xmark.seal", U'\uF05C'},
});

// Comparing neighbours is enough, because the ordering is transitive. The test is strictly "less
// than", so two equal names fail as well as two in the wrong order. Counting starts at 1 so that
// each entry has one before it.
constexpr bool sortedAndUnique() {
    for (std::size_t index = 1; index < entries.size(); ++index) {
        if (!(entries[index - 1].name < entries[index].name)) {
            return false;
        }
    }
    return true;
}
// Names are ordered by character code, where a dot comes before digits and digits before letters:
// "key.slash" precedes "keyboard", and "person.3" precedes "person.badge.key". A shorter name
// precedes its extensions, so a new "bell.fill" would go between "bell" and "bolt.fill".
static_assert(sortedAndUnique(), "the symbol table must stay sorted by name, one entry a name");

// Returns a pointer into the table, valid for the whole run, or null when the name is not listed.
// Names must match exactly, including case: "Bell" does not find "bell".
const SymbolGlyph* find(std::string_view name) noexcept {
    // lower_bound gives the first entry that is not less than the wanted name, after about eight
    // comparisons for a table of this size. Its comparison must order names just as the
    // compile-time check does, or entries would be missed.
    const auto* found = std::lower_bound(
        entries.begin(), entries.end(), name,
        [](const SymbolGlyph& entry, std::string_view wanted) { return entry.name < wanted; });
    // The entry found may only be the next one in order: "cloud.rain" lands on "creditcard", so
    // the names are compared before it is returned. The end test comes first, because a name such
    // as "zebra" lands past the last entry, where there is nothing to read.
    return found != entries.end() && found->name == name ? found : nullptr;
}

}  // namespace

// An unknown name is not reported in any way; the caller just receives the fallback glyph to draw.
char32_t Symbols::glyph(std::string_view name) noexcept {
    const auto* entry = find(name);
    return entry != nullptr ? entry->glyph : fallbackGlyph;
}

// Asks the table itself instead of comparing glyph() with the fallback, which could not tell an
// unknown name from a listed one that uses the same code point.
bool Symbols::known(std::string_view name) noexcept {
    return find(name) != nullptr;
}

// The span views the constant table without copying it, in name order, and stays valid for the
// whole run. Code points are not unique: "bolt.fill" and "bolt.horizontal" share U+F0E7, so a
// glyph cannot be traced back to one name.
std::span<const SymbolGlyph> Symbols::table() noexcept {
    return entries;
}

}  // namespace quorvane::desktop
