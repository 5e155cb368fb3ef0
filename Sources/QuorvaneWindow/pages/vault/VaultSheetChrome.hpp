#pragma once

#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "QuorvaneWindow/kit/DesignSystem.hpp"

class QAbstractButton;
class QColor;
class QFont;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

// What the vault page's small sheets share: the dark column they are laid out in, the
// header row with its title and its one way out, the labelled field rows, and a button
// look that shows when the button is disabled (the kit's buttons draw none of their own).
namespace quorvane::pages::vault_sheets {

// The column the sheets are laid out in.
using kit::sheetColumn;
// The height the sheet needs at its fixed width, for the host's card.
int sheetHeight(QWidget* sheet);
// The size a sheet `width` wide is shown at: laid out first, then as tall as sheetHeight.
QSize fittedSize(QWidget* sheet, int width);

// The title (a heading), a flexible space, and a secondary button that runs `action`;
// the title is named "title" and the button `buttonID`.
QHBoxLayout* headerRow(QWidget* sheet, const QString& title, const QString& buttonTitle,
                       const QString& buttonID, std::function<void()> action);

QLabel* wrappedText(const QString& text, const QFont& font, const QColor& colour,
                    QWidget* parent);
// A label on the leading side and its control taking the rest of the row; the label is
// the control's buddy. Rows stacked together give their labels one `labelWidth`, so their
// controls line up; 0 leaves the label its own width.
QHBoxLayout* labelledRow(const QString& label, QWidget* control, QWidget* parent,
                         int labelWidth = 0);
// The width that holds the widest of `labels` as labelledRow draws them.
int labelWidth(std::initializer_list<QString> labels);
// The pickers on these sheets are as tall as the kit's buttons.
inline constexpr int pickerHeight = 36;

}  // namespace quorvane::pages::vault_sheets
