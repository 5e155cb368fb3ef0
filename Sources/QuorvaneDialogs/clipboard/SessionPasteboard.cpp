/*
 * Puts text on the system clipboard and keeps a change count that also covers changes made by
 * others. Clipboard work is sent to the application's thread through onMainThread, and the shared
 * State is captured by value so queued work and the signal handler do not depend on the
 * SessionPasteboard object. placed remembers the data last written, and noticeChange compares it
 * with the clipboard to detect a replacement.
 */
#include "QuorvaneDialogs/clipboard/SessionPasteboard.hpp"

#include <QByteArray>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMimeData>
#include <QString>
#include <QThread>

#include <utility>

namespace quorvane {

SessionPasteboard::SessionPasteboard(QGuiApplication& application)
    : context_(new QObject(&application)), state_(std::make_shared<State>()) {
    state_->clipboard = QGuiApplication::clipboard();
    QObject::connect(state_->clipboard, &QClipboard::dataChanged, context_, [state = state_] {
        // The methods that write count their own change, so a signal raised during the write must
        // not count it again.
        if (state->writing) {
            return;
        }
        // A signal can also arrive late for our own write; noticeChange counts only if the data is
        // no longer ours.
        if (state->placed != nullptr) {
            state->noticeChange();
        } else {
            ++state->count;
        }
    });
}

template <class Work>
bool SessionPasteboard::onMainThread(Work&& work) const {
    QObject* context = context_.data();
    if (context == nullptr || QCoreApplication::closingDown()) {
        return false;
    }
    // A blocking queued call to the current thread would deadlock, so the work runs directly.
    if (QThread::currentThread() == context->thread()) {
        work();
        return true;
    }
    // Waits until the work has run, so a caller must not hold a lock the main thread needs.
    return QMetaObject::invokeMethod(context, std::forward<Work>(work),
                                     Qt::BlockingQueuedConnection);
}

void SessionPasteboard::State::noticeChange() {
    if (placed == nullptr) {
        return;
    }
    // Ownership counts as evidence only if the clipboard reported it right after the write;
    // otherwise the pointer comparison decides alone.
    const bool stillPlaced = clipboard->mimeData(QClipboard::Clipboard) == placed &&
                             (!ownershipReported || clipboard->ownsClipboard());
    if (!stillPlaced) {
        // Forgetting the data makes one replacement count once, however often this is called.
        placed = nullptr;
        ++count;
    }
}

std::int64_t SessionPasteboard::changeCount() const {
    // Checks the clipboard first, so a replacement is counted even without a signal. If the work
    // cannot run, the last count is returned.
    onMainThread([state = state_] { state->noticeChange(); });
    return state_->count.load();
}

void SessionPasteboard::clearContents() {
    onMainThread([state = state_] {
        state->noticeChange();
        state->writing = true;
        state->clipboard->clear(QClipboard::Clipboard);
        state->writing = false;
        state->placed = nullptr;
        ++state->count;
    });
}

bool SessionPasteboard::setText(std::string_view text, std::span<const PasteboardMarker> markers) {
    bool placed = false;
    onMainThread([&, state = state_] {
        // Counts an earlier foreign change before ours hides it.
        state->noticeChange();
        auto* data = new QMimeData();
        // The clipboard keeps its own copy of the text from here on, as any clipboard
        // does; this process cannot wipe it.
        data->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        for (const auto& marker : markers) {
            data->setData(
                QString::fromUtf8(marker.type.data(), static_cast<qsizetype>(marker.type.size())),
                QByteArray(marker.data.data(), static_cast<qsizetype>(marker.data.size())));
        }
        state->writing = true;
        // The clipboard takes ownership of data, which must not be deleted here.
        state->clipboard->setMimeData(data, QClipboard::Clipboard);
        state->writing = false;
        ++state->count;
        // Reads the clipboard back, as the write reports no result; placed stays false if this
        // fails or the work never ran.
        if (state->clipboard->mimeData(QClipboard::Clipboard) == data) {
            state->placed = data;
            state->ownershipReported = state->clipboard->ownsClipboard();
            placed = true;
        } else {
            state->placed = nullptr;
        }
    });
    return placed;
}

std::shared_ptr<SessionPasteboard> SessionPasteboard::install(QGuiApplication& application,
                                                              std::function<void()> beforeQuit) {
    auto pasteboard = std::make_shared<SessionPasteboard>(application);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &application,
                     [beforeQuit = std::move(beforeQuit)] {
                         // Calling an empty std::function would throw.
                         if (beforeQuit) {
                             beforeQuit();
                         }
                     });
    return pasteboard;
}

}  // namespace quorvane
