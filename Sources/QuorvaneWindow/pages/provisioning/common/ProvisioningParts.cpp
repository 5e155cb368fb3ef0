/*
 * Turns provisioning content into ready-made kit widgets: a chip takes its colour from the named
 * tint and carries a symbol only when the content has one.
 */
#include "QuorvaneWindow/pages/provisioning/common/ProvisioningParts.hpp"

#include <QLabel>
#include <optional>

#include "QuorvaneWindow/desktop/Fonts.hpp"
#include "QuorvaneWindow/desktop/SymbolText.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"

namespace quorvane::pages::provisioning_parts {

QColor tint(const std::string& name) {
    if (name == "danger") {
        return kit::V::danger;
    }
    if (name == "warning") {
        return kit::V::warning;
    }
    if (name == "accent") {
        return kit::V::accent;
    }
    return kit::V::neutral;
}

QLabel* label(const QString& text, const QFont& font, const QColor& colour, bool wraps) {
    // Made without a parent, so the caller must place it in a layout or otherwise take ownership.
    auto* line = new QLabel(text);
    // Set before anything is shown, so text that looks like markup appears as typed instead of
    // being detected as rich text.
    line->setTextFormat(Qt::PlainText);
    line->setFont(font);
    kit::setTextColour(line, colour);
    line->setWordWrap(wraps);
    return line;
}

kit::Chip* chip(const ProvisioningChip& shown) {
    std::optional<kit::Chip::Symbol> symbol;
    if (!shown.symbol.empty()) {
        symbol = kit::Chip::Symbol{desktop::symbolText(shown.symbol),
                                   QString::fromLatin1(desktop::Fonts::symbolFamily)};
    }
    return new kit::Chip(qText(shown.text), tint(shown.tint), symbol);
}

}  // namespace quorvane::pages::provisioning_parts
