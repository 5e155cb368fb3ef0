#include "QuorvaneApp/entry/StopsAtThePrompts.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "QuorvanePlatform/LocalIPC.hpp"

namespace quorvane {

namespace {

// The ways a run's caller stops it: asked to end, its terminal closed, Ctrl-C.
constexpr int stopSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Where the handler tells the watcher of a signal; -1 while no run watches.
std::atomic<int> signalPipe{-1};

void noteStop(int signal) {
    const int saved = errno;
    const int fd = signalPipe.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

void setDisposition(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = handler == SIG_DFL ? 0 : SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

// Ends the process as the signal would have, had nothing caught it.
[[noreturn]] void endBy(int signal) {
    std::fflush(nullptr);
    setDisposition(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    // A signal the process may not be ended by still ends it.
    std::_Exit(128 + signal);
}

// A passphrase prompt that a stop at the prompts withdraws, answering as one whose caller
// stopped waiting.
class WithdrawnOnStop final : public platform::OwnerPrompt {
  public:
    WithdrawnOnStop(StopsAtThePrompts& stops, std::shared_ptr<platform::OwnerPrompt> inner)
        : stops_(stops), inner_(std::move(inner)) {}

    bool isAvailable() const override { return inner_ != nullptr && inner_->isAvailable(); }

    Answer askPassphrase(const std::string& reason) override {
        Answer left;
        left.outcome = Outcome::callerLeft;
        if (stops_.stopped() != 0) {
            return left;
        }
        auto cancellation = std::make_shared<platform::IPCCancellation>();
        stops_.onStop([cancellation] { cancellation->cancel(); });
        Answer answer =
            inner_->askPassphraseUntilWithdrawn(reason, platform::PromptWithdrawal(cancellation));
        // The prompts end with whatever answered them; a stop that came first, however
        // the prompt answered, is the caller's going.
        if (!stops_.end()) {
            return left;
        }
        return answer;
    }

  private:
    StopsAtThePrompts& stops_;
    std::shared_ptr<platform::OwnerPrompt> inner_;
};

}  // namespace

StopsAtThePrompts::StopsAtThePrompts() {
    if (::pipe2(pipe_, O_CLOEXEC) != 0) {
        pipe_[0] = pipe_[1] = -1;
        return;
    }
    signalPipe.store(pipe_[1]);
    watcher_ = std::thread([this] { watch(); });
    for (const int signal : stopSignals) {
        struct sigaction current {};
        // What the caller chose to ignore stays ignored.
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            continue;
        }
        setDisposition(signal, noteStop);
    }
}

StopsAtThePrompts::~StopsAtThePrompts() {
    if (pipe_[1] < 0) {
        return;
    }
    for (const int signal : stopSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == noteStop) {
            setDisposition(signal, SIG_DFL);
        }
    }
    signalPipe.store(-1);
    // A zero byte ends the watcher.
    const unsigned char end = 0;
    while (::write(pipe_[1], &end, 1) < 0 && errno == EINTR) {
    }
    watcher_.join();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void StopsAtThePrompts::watch() {
    for (;;) {
        unsigned char byte = 0;
        const ssize_t got = ::read(pipe_[0], &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || byte == 0) {
            return;
        }
        const int signal = byte;
        std::vector<std::function<void()>> withdrawals;
        {
            std::lock_guard guard(mutex_);
            if (!atThePrompts_) {
                endBy(signal);
            }
            if (stopped_ != 0) {
                continue;
            }
            stopped_ = signal;
            withdrawals = std::move(withdrawals_);
            withdrawals_.clear();
        }
        for (const auto& withdraw : withdrawals) {
            withdraw();
        }
    }
}

void StopsAtThePrompts::begin() {
    std::lock_guard guard(mutex_);
    atThePrompts_ = true;
}

bool StopsAtThePrompts::end() {
    std::lock_guard guard(mutex_);
    if (stopped_ != 0) {
        return false;
    }
    atThePrompts_ = false;
    withdrawals_.clear();
    return true;
}

int StopsAtThePrompts::stopped() const {
    std::lock_guard guard(mutex_);
    return stopped_;
}

void StopsAtThePrompts::onStop(std::function<void()> withdraw) {
    {
        std::lock_guard guard(mutex_);
        if (stopped_ == 0) {
            withdrawals_.push_back(std::move(withdraw));
            return;
        }
    }
    withdraw();
}

void StopsAtThePrompts::endAsStopped() const {
    if (const int signal = stopped()) {
        endBy(signal);
    }
}

std::shared_ptr<platform::OwnerPrompt> StopsAtThePrompts::withdrawing(
    std::shared_ptr<platform::OwnerPrompt> inner) {
    return std::make_shared<WithdrawnOnStop>(*this, std::move(inner));
}

}  // namespace quorvane
