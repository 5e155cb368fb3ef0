#pragma once

#include <sys/types.h>

#include <QWidget>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QuorvanePresentation/projections/WindowPlaceNotice.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"

class QAbstractButton;

namespace quorvane::kit {
class CutWordsLabel;
}

namespace quorvane::shell {

// Above the page the owner is on, whatever page it is: while another process stands in
// this window's place or claims it, or this window stands aside for another window of the
// owner's, who they are and what it means for the owner's requests (WindowPlaceNotice), and
// a button that ends them. It reads each process the service names from the system itself
// (the executable the kernel names for it, its command line and start time), once, as it is
// first named; the button ends only a process that is still the one it read: it asks each to
// end, makes any that still runs a few seconds later end, off the GUI thread, and then says
// which ended and how to end one that did not. Where the one named may be a Quorvane window
// of the owner's, a second button brings that window forward. With nobody else in the
// place, while this window's own request waits behind the prompt on screen, it says so and
// its second button brings that prompt to the front. Hidden, and taking no room, otherwise.
class WindowPlaceBanner : public QWidget {
    Q_OBJECT

  public:
    explicit WindowPlaceBanner(WorkspaceModel& model, QWidget* parent = nullptr);

    const std::optional<WindowPlaceNotice>& notice() const { return notice_; }
    QAbstractButton* endButton() const { return end_; }
    // Brings forward the window of the process named, or the prompt this window's request
    // waits behind.
    QAbstractButton* showButton() const { return show_; }
    // What the banner says of its last press: which processes ended and which did not, or
    // that a window did not come forward. Said for `saidFor` at least, with nothing else named
    // too (the banner then holds that alone), and on for as long as the banner names one it
    // was about.
    const std::string& said() const { return said_; }
    static constexpr std::chrono::milliseconds saidFor{10'000};
    // How long a process asked to end is given before it is made to, and how long the banner
    // waits for it then.
    static constexpr std::chrono::milliseconds endGrace{3'000};
    static constexpr std::chrono::milliseconds afterKill{2'000};
    // The executable this window runs: the installed quorvane.
    static std::string installedExecutable();

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // Where the processes named differ, the line of each offer: its End and its Show, named
    // "end-<pid>" and "show-<pid>" after the first process it ends; empty otherwise.
    QWidget* offers() const { return offers_; }

  private:
    void refresh();
    // Rebuilds the offers' lines where they changed.
    void offer(const std::vector<WindowPlaceNotice::Offer>& offers);
    void endThem(const std::vector<pid_t>& which);
    void showIt(pid_t window);
    void say(std::string sentence, std::vector<pid_t> about);
    // Looks again once what was said has been said for its time.
    void lookAgainWhenSaid();

    struct Read {
        NamedProcess named;
        std::int64_t started = 0;
    };

    WorkspaceModel& model_;
    kit::CutWordsLabel* title_;
    kit::CutWordsLabel* detail_;
    kit::CutWordsLabel* outcome_;
    QAbstractButton* end_;
    QAbstractButton* show_;
    QWidget* offers_;
    std::vector<WindowPlaceNotice::Offer> offered_;
    std::optional<WindowPlaceNotice> notice_;
    std::map<pid_t, Read> read_;
    // The processes of a press still being ended: the button does nothing more meanwhile.
    bool ending_ = false;
    // The height its words needed at the width it last had.
    int hinted_ = -1;
    std::string said_;
    std::vector<pid_t> saidOf_;
    std::chrono::steady_clock::time_point saidUntil_{};
};

}  // namespace quorvane::shell
