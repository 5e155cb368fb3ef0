#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace quorvane::desktop {

// Runs the window's blocking steps (store updates under the file lock, keychain reads,
// broker verbs, provider calls) on a small pool and continues with each result on the
// GUI thread, so a model's state only ever changes there.
//
// A continuation belongs to a receiver, the object that asked for the step: once the
// receiver is destroyed, nothing of its continuation runs, even when the step ends
// afterwards. The receiver's liveness is judged on the GUI thread, where the receiver
// lives and dies, so the check and the call cannot race its destruction.
//
// A step runs to its end even when its receiver is gone by then (a write the owner asked
// for still happens); only what would have touched the receiver is dropped. Without a
// receiver (nullptr) nothing continues at all.
//
// A step that throws continues with `failed` (when given) on the GUI thread, under the
// same rule; without one, the failure is reported on standard error and dropped, since
// an exception cannot cross back into the event loop.
class Background {
  public:
    // A pool of `threads` (held to 1..8). Continuations are delivered on the thread
    // that made the runner, which is the GUI thread for every runner of the window.
    explicit Background(int threads);
    // Waits for the steps already running; continuations not yet delivered are dropped.
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // The window's runner: 3 to 4 threads, as the machine allows. Made on first use,
    // which must be on the GUI thread.
    static Background& shared();

    int threadCount() const;
    // Waits until no step runs; for tests and for the end of the program.
    void waitForIdle();

    template <class Step, class Continuation>
    void run(QObject* receiver, Step step, Continuation then,
             std::function<void(std::exception_ptr)> failed = {}) {
        using Result = std::invoke_result_t<Step&>;
        QPointer<QObject> guard(receiver);
        auto deliver = [this](std::function<void()> continuation) {
            post(std::move(continuation));
        };
        start([guard, step = std::move(step), then = std::move(then), failed = std::move(failed),
               deliver]() mutable {
            std::function<void()> continuation;
            try {
                if constexpr (std::is_void_v<Result>) {
                    step();
                    continuation = [guard, then = std::move(then)]() mutable {
                        if (guard) {
                            then();
                        }
                    };
                } else {
                    // Shared so that the continuation stays copyable for the event loop
                    // while the result itself (which may hold a secret type) is moved once.
                    auto result = std::make_shared<Result>(step());
                    continuation = [guard, then = std::move(then), result]() mutable {
                        if (guard) {
                            then(std::move(*result));
                        }
                    };
                }
            } catch (...) {
                continuation = [guard, failed = std::move(failed),
                                error = std::current_exception()]() {
                    if (!guard) {
                        return;
                    }
                    if (failed) {
                        failed(error);
                    } else {
                        reportUnhandled(error);
                    }
                };
            }
            deliver(std::move(continuation));
        });
    }

  private:
    void start(std::function<void()> work);
    // From a pool thread: queues `continuation` on the GUI thread.
    void post(std::function<void()> continuation);
    static void reportUnhandled(std::exception_ptr error);

    QThreadPool pool_;
    // Lives on the GUI thread; continuations are queued calls on it, so they are dropped
    // with it when the runner ends.
    std::unique_ptr<QObject> relay_;
};

}  // namespace quorvane::desktop
