#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>

#include "QuorvaneWindow/kit/KeyboardFocusButton.hpp"
#include "QuorvanePresentation/projections/PanelProjections.hpp"

class QLabel;

// The switch that allows one provider operation, and the row around it. The connect panel
// and the connected provider page both show an operation this way, so an owner sees one
// control for one decision wherever it is made.
namespace quorvane::kit {

// A small on/off switch: a capsule with a round knob, the accent fill while on. It is a
// checkable button, so the keyboard's space bar and assistive technology treat it as a
// check box; a disabled switch still shows its value, dimmed.
class V1Switch : public KeyboardFocusButton<QAbstractButton> {
  public:
    explicit V1Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int trackWidth = 32;
    static constexpr int trackHeight = 18;

  protected:
    void paintEvent(QPaintEvent* event) override;

};

// One operation: its verb label with the help button or the detail line, the trust and
// change chips, the lock line of an operation no switch may allow, and its switch. The
// row keeps no value: turning the switch calls `setOn`, and the caller draws the row again
// from what it stored.
class V1OperationToggleRow : public QWidget {
  public:
    V1OperationToggleRow(const ConnectorOperationRow& row, bool isOn, bool isEditable,
                         bool showsDetail, std::function<void(bool)> setOn,
                         QWidget* parent = nullptr);
    V1Switch* toggle() const { return toggle_; }
    // The detail line under the label (only with `showsDetail`), and the lock line.
    QLabel* detailLine() const { return detail_; }
    QLabel* lockLine() const { return lock_; }

  private:
    V1Switch* toggle_;
    QLabel* detail_ = nullptr;
    QLabel* lock_ = nullptr;
};

}  // namespace quorvane::kit
