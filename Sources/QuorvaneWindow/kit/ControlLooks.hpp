#pragma once

#include <QPalette>

class QComboBox;
class QScrollBar;
class QWidget;

// Looks the sheets give to plain Qt controls so they sit in the dark design whatever the
// desktop's theme. Every dark palette of a control is made here.
namespace quorvane::kit {

// The dark palette of a plain control: the surface behind it, its texts in the text colour
// and a selection in the accent. The roles not named stay as `palette` has them.
QPalette darkControlPalette(QPalette palette);
// A control (a picker, a spin box, a check box) in the dark palette.
void darkControl(QWidget* control);
// An editor in the dark palette, its placeholder muted.
void darkEditor(QWidget* editor);
// A menu picker in the dark palette with muted texts while disabled, `minimumHeight` tall at
// least, in the body font.
void darkPicker(QComboBox* picker, int minimumHeight = 32);
// The palette of a field that draws its own box: no ground of its own, its placeholder
// muted, its selection on the accent's wash.
QPalette clearFieldPalette(QPalette palette);
// Gives a sheet's scroll bar the dark palette and a thin thumb, whatever the desktop's theme.
void darkScrollBar(QScrollBar* bar);
// Enables or disables `button`, dimming it while disabled: the kit's buttons draw no
// disabled look of their own.
void setButtonEnabled(QWidget* button, bool enabled);

}  // namespace quorvane::kit
