#pragma once

#include <QColor>
#include <QWidget>

#include "QuorvanePresentation/projections/ReceiptLine.hpp"

namespace quorvane::kit {

// The colour of a receipt line's tint, the same wherever a receipt shows.
QColor receiptColour(ReceiptLine::Tint tint);

// The mark a receipt line shows beside its title (ReceiptLine::mark), drawn in its tint.
QWidget* receiptMark(const ReceiptLine& line, int pixelSize, QWidget* parent = nullptr);

}  // namespace quorvane::kit
