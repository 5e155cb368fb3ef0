#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLayout;
class QWidget;

// What the delivery sheets and sections share: text conversion, wrapped plain labels, the
// dark look of their pickers, and a primary button that shows when it is disabled (the
// kit's buttons draw no disabled look of their own).
namespace quorvane::pages::delivery_parts {

// The text as this Linux build words it, for a text `where` lists among its changes.
QString platformText(std::string_view where, std::string_view original);

// A plain label that wraps, as tall as its lines at the width it is given.
QLabel* wrapped(const QString& text, const QFont& font, const QColor& colour,
                QWidget* parent = nullptr);
// The system font at `pixels`, regular unless given a weight.
QFont systemFont(int pixels, QFont::Weight weight = QFont::Normal);

// Deletes every item of `layout`, its widgets and nested layouts with it.
void clear(QLayout* layout);

// Replaces a picker's entries when they changed, keeping `selected` shown; it tells no one,
// so a refresh never reads as the owner's choice.
void fillChoices(QComboBox* picker, const std::vector<QString>& titles, int selected);

}  // namespace quorvane::pages::delivery_parts
