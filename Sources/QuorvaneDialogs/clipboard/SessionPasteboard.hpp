#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "QuorvaneCore/disclosure/ConcealedPasteboard.hpp"

class QClipboard;
class QGuiApplication;
class QMimeData;

namespace quorvane {

// The desktop session's clipboard through Qt's, for the concealed copies of the core.
//
// Qt's clipboard belongs to the application's main thread, so a call from any other
// thread waits while the main thread makes it; the main thread must therefore never
// wait for a thread that is copying. Once the application is gone the clipboard takes
// no text and clearing does nothing.
//
// The change count moves with every write and clear made here and with every change
// made by anyone else. A value this process placed counts as still there only while the
// clipboard still shows the very data object it was placed with (and, where the session
// reports ownership, while it still reports this process as the owner): a signal about
// the clipboard that arrives late for one of its own writes never counts as another
// application's change, so a lease never leaves its own value behind on such a signal.
class SessionPasteboard final : public Pasteboard {
  public:
    // Over the application's clipboard; made on the main thread.
    explicit SessionPasteboard(QGuiApplication& application);
    SessionPasteboard(const SessionPasteboard&) = delete;
    SessionPasteboard& operator=(const SessionPasteboard&) = delete;

    std::int64_t changeCount() const override;
    void clearContents() override;
    bool setText(std::string_view text, std::span<const PasteboardMarker> markers) override;

    // A session pasteboard for the core's general clipboard (DialogModule installs it),
    // and `beforeQuit` run when the application is about to quit: there the caller clears
    // every value the process still owns that nothing else has replaced, so no clipboard
    // manager is handed one as the process ends, and takes the general clipboard back
    // out. The dialog module links none of the core's code, so both are the caller's.
    static std::shared_ptr<SessionPasteboard> install(QGuiApplication& application,
                                                      std::function<void()> beforeQuit);

  private:
    // Shared with the clipboard's signal, which may outlive the pasteboard.
    struct State {
        QClipboard* clipboard = nullptr;
        std::atomic<std::int64_t> count{0};
        // Main thread only: the data object placed by the last write here, while the
        // clipboard still shows it; whether the session reported this process as its
        // owner right after that write; and whether a write or clear of this process is
        // under way.
        const QMimeData* placed = nullptr;
        bool ownershipReported = false;
        bool writing = false;

        // On the main thread: notices that the clipboard no longer shows the value
        // placed here.
        void noticeChange();
    };

    // Runs `work` on the main thread and waits for it; false when the application is
    // gone, in which case `work` did not run.
    template <class Work>
    bool onMainThread(Work&& work) const;

    // Lives on the main thread as a child of the application, which deletes it.
    QPointer<QObject> context_;
    std::shared_ptr<State> state_;
};

}  // namespace quorvane
