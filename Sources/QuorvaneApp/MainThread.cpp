/*
 * Reaches the main thread through Qt's application object: its thread is the one compared against,
 * and its event queue carries the posted jobs, even those posted from the main thread itself.
 */
#include "QuorvaneApp/MainThread.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace quorvane {

bool MainThread::isCurrent() {
    QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

void MainThread::post(std::function<void()> job) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(application, std::move(job), Qt::QueuedConnection);
}

}  // namespace quorvane
