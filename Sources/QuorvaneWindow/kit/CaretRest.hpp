#pragma once

#include <QBasicTimer>
#include <QObject>
#include <chrono>

class QApplication;

namespace quorvane::kit {

// The text caret blinks while the person is at the keyboard or the pointer and rests,
// drawn steadily, once no input has come for a while, as the desktop's own
// text fields stop blinking after a while (`restAfter`); before the first input it rests too, so a
// window left open, or just opened, draws nothing at all. Qt's text fields follow the
// application's flash time as it changes, and so do the window's own secret fields.
// Where the desktop asks for no blinking, nothing changes. Main thread only.
class CaretRest : public QObject {
  public:
    static constexpr std::chrono::milliseconds restAfterDefault{10'000};

    // Rests the caret now and watches `application`'s input for as long as it lives.
    explicit CaretRest(QApplication& application,
                       std::chrono::milliseconds restAfter = restAfterDefault);
    ~CaretRest() override;
    CaretRest(const CaretRest&) = delete;
    CaretRest& operator=(const CaretRest&) = delete;

    bool resting() const { return resting_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    void rest();
    void wake();

    int restAfterMilliseconds_;
    int desktopFlashTime_ = 0;
    bool resting_ = false;
    QBasicTimer restTimer_;
};

}  // namespace quorvane::kit
