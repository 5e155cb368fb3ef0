#pragma once

#include <QString>

#include <cstddef>
#include <string_view>

class QDialog;
class QLabel;
class QPoint;
class QWidget;

// The one way the window puts text into a sink that could read it as rich text: a tooltip,
// a what's-this, a label given a format other than plain. Outside text (a name an agent may
// write in the metadata document, a label a provider chose) is shown there exactly as
// written, one bounded run, never as markup: "<b>" stays two brackets and a letter, "<img>"
// loads nothing and no colour hides it. Only this program's own fixed words may carry the
// inline emphasis a text asks for, through `setOwnMarkdown`. scripts/check-rich-text holds
// the window and the dialogs to it.
namespace quorvane::kit {

// How much of an outside text a tooltip shows.
inline constexpr std::size_t longestTip = 400;

// `text` as a rich text that shows exactly `text`, made one bounded run first: what a
// sink that guesses the format is given.
QString plainRichText(const QString& text, std::size_t longest = longestTip);
QString plainRichText(std::string_view utf8, std::size_t longest = longestTip);

// The widget's tooltip, plain; an empty text takes the tooltip away. Setting the tooltip
// it already has changes nothing, so a view may set it on every paint.
void setPlainToolTip(QWidget* widget, const QString& text);
void setPlainToolTip(QWidget* widget, std::string_view utf8);
// Shows `text` as a plain tooltip at `at`, as QToolTip::showText does.
void showPlainToolTip(const QPoint& at, const QString& text, QWidget* widget);

// An outside text the window draws itself (a row's name): one bounded run, its bidi
// controls gone, so it reads in the order it is written.
QString oneRun(const QString& outside, std::size_t longest = longestTip);
// An outside name where a row, a title, a chip or a picker shows it: one bounded run of
// at most the shown name's length (QuorvanePresentation/copy/ShownNames.hpp).
QString shownName(std::string_view utf8);
QString shownName(const QString& outside);

// An alert with a warning icon, `text` over `informative` and one accepting button,
// every text of it plain: the informative text may carry an error's outside words.
QDialog* plainAlert(const QString& text, const QString& informative, const QString& button);

// This program's own words with inline emphasis, written as Markdown: a fixed sentence, or
// one composed from this program's own vocabulary alone. Never outside text: a name, a
// label or an agent's words go into a plain label instead.
void setOwnMarkdown(QLabel* label, std::string_view ownWords);

}  // namespace quorvane::kit
