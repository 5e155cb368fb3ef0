#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <chrono>
#include <memory>

#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"

namespace quorvane {

// An asynchronous suite never blocks the main thread: it serves the event loop, which
// delivers the model's continuation, until the operation says it is done.
void AppSelfTests::awaitDone(const std::function<void(std::function<void()>)>& start,
                             std::string_view suite, std::string_view what) {
    auto done = std::make_shared<bool>(false);
    start([done] { *done = true; });
    const auto deadline = std::chrono::steady_clock::now() + operationDeadline;
    while (!*done) {
        if (std::chrono::steady_clock::now() >= deadline) {
            throw Failure(std::string(suite), std::string(what) + " did not finish in time");
        }
        serveFor(std::chrono::milliseconds(10));
    }
}

void AppSelfTests::serveFor(std::chrono::milliseconds interval) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(interval.count()), &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace quorvane
