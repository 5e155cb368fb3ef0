/*
 * Maps a receipt line's tint to a theme colour and builds the line's mark in that colour, so marks
 * and other users of the mapping agree.
 */
#include "QuorvaneWindow/kit/ReceiptMarks.hpp"

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/LandingChrome.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"

namespace quorvane::kit {

QColor receiptColour(ReceiptLine::Tint tint) {
    switch (tint) {
        case ReceiptLine::Tint::danger:
            return V::danger;
        case ReceiptLine::Tint::accent:
            return V::accent;
        case ReceiptLine::Tint::warning:
            break;
    }
    // The warning tint ends here, as would a value outside the three cases.
    return V::warning;
}

QWidget* receiptMark(const ReceiptLine& line, int pixelSize, QWidget* parent) {
    const ReceiptLine::Mark mark = line.mark();
    return symbolView(qText(mark.symbol), pixelSize, QFont::Normal, receiptColour(mark.tint), parent);
}

}  // namespace quorvane::kit
