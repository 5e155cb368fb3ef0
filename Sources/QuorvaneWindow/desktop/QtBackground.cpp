#include "QuorvaneWindow/desktop/Background.hpp"

#include <QRunnable>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace quorvane::desktop {

Background::Background(int threads) : relay_(std::make_unique<QObject>()) {
    pool_.setMaxThreadCount(std::clamp(threads, 1, 8));
    // Idle threads end after a while, so a quiet window holds none.
    pool_.setExpiryTimeout(30'000);
}

Background::~Background() {
    pool_.waitForDone();
}

Background& Background::shared() {
    // At least three: the first load's step waits, holding its thread, while the metadata
    // read-ahead decodes the document, and on two processors the steps that follow the first
    // frame (the receipts, the passphrase check that raises its dialog) would otherwise queue
    // behind a single thread for as long, the dialog then arriving after the loaded page.
    static Background runner(std::clamp(QThread::idealThreadCount(), 3, 4));
    return runner;
}

int Background::threadCount() const {
    return pool_.maxThreadCount();
}

void Background::waitForIdle() {
    pool_.waitForDone();
}

void Background::start(std::function<void()> work) {
    pool_.start(std::move(work));
}

void Background::post(std::function<void()> continuation) {
    // The relay outlives every pool thread (the destructor waits for them first), so it
    // is still there while a step posts; a call queued on it dies with it.
    QMetaObject::invokeMethod(relay_.get(), std::move(continuation), Qt::QueuedConnection);
}

void Background::reportUnhandled(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "quorvane: a background step failed: %s\n", failure.what());
    } catch (...) {
        std::fprintf(stderr, "quorvane: a background step failed\n");
    }
}

}  // namespace quorvane::desktop
