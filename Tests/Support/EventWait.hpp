#pragma once

// One turn of a test's wait on the event loop. Processing events with a time limit returns
// at once when nothing is pending, so a wait made of such turns asked again and again and
// held a processor for as long as it waited: the gallery spent most of its time there, and
// on two cores the programs a test waited for got less of the processor. A turn here serves
// what is pending and, where nothing is, sleeps until the next event or `most` has passed,
// so a condition that no event announces (another thread's flag) is still seen promptly.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>

namespace quorvane::testing {

inline void serveEventsOnce(std::chrono::milliseconds most = std::chrono::milliseconds(5)) {
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(most);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace quorvane::testing
