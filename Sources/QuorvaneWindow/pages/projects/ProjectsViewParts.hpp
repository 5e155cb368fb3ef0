#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <filesystem>

#include "QuorvaneWindow/desktop/FilePanel.hpp"

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvanePresentation/content/projects/ProjectOverviewContent.hpp"

class QAbstractButton;
class QHBoxLayout;
class QLayout;
class QLineEdit;
class QLabel;
class QVBoxLayout;

// What the projects pages' views share: text conversion, the state tints, wrapping texts,
// chips with symbols, and the confirmation card the overview shows for its three
// destructive actions.
namespace quorvane::pages::projects_views {

QColor colour(ContentTint tint);

// A plain label that wraps over as many lines as it needs.
QLabel* wrapped(const QString& text, const QFont& font, const QColor& colour,
                QWidget* parent = nullptr);
// The caption size (the 10-point system font), optionally semibold.
QFont caption(bool semibold = false);
kit::Chip* chip(const QString& text, const QColor& tint,
                const std::optional<std::string>& symbol = std::nullopt, QWidget* parent = nullptr);
// Removes and deletes every item of `layout`.
void clear(QVBoxLayout* layout);

// The form sheets' dark column, and the height a sheet needs at its width plus `room` for
// rows that appear later.
using kit::sheetColumn;
int sheetHeight(QWidget* sheet, int room);
// The title (a heading), a flexible space and "Cancel".
QHBoxLayout* header(QWidget* sheet, const QString& title, std::function<void()> cancel);
QLineEdit* field(QWidget* sheet, const QString& id, std::string_view placeholder,
                 const QString& accessible);
// A form row: its label above its control.
QWidget* labelled(QWidget* sheet, const QString& label, QLayout* control);
// A form row of one control across the row.
QWidget* labelled(QWidget* sheet, const QString& label, QWidget* control);
// One folder through the panel given (null: the window's), with the prompt "Choose".
std::optional<std::filesystem::path> chooseDirectory(desktop::FilePanel* panel, QWidget* parent);

// Presents a form sheet `width` wide: `make` builds it around the action that takes this
// presentation down, Escape runs `escape` and Return runs `enter` on it while it is shown.
template <class Sheet>
SheetHost::Token presentForm(SheetHost& host, int width, int room,
                             const std::function<Sheet*(std::function<void()> close)>& make,
                             void (Sheet::*escape)(), void (Sheet::*enter)()) {
    auto token = SheetHost::pendingToken();
    Sheet* sheet = make(host.dismissal(token));
    sheet->adjustSize();
    return host.presentSheet(sheet, QSize(width, sheetHeight(sheet, room)), escape, enter, token);
}

// A confirmation over the host: the title, the message, "Cancel" and the destructive
// button. Either button clears first (`clear`), takes the card down, and only the
// destructive one then acts. Escape cancels. Answers the presentation's token.
SheetHost::Token confirm(SheetHost& host, const QString& id, const QString& title,
                         const QString& message, const QString& destructive,
                         std::function<void()> act, std::function<void()> clear);

}  // namespace quorvane::pages::projects_views
