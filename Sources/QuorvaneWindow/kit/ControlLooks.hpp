#pragma once

class QAbstractButton;
class QComboBox;

// Looks the sheets give to plain Qt controls so they sit in the dark design whatever the
// desktop's theme.
namespace quorvane::kit {

// A menu picker in the dark palette, 32 points tall at least, in the body font.
void darkPicker(QComboBox* picker);
// Enables or disables `button`, dimming it while disabled: the kit's buttons draw no
// disabled look of their own.
void setButtonEnabled(QAbstractButton* button, bool enabled);

}  // namespace quorvane::kit
