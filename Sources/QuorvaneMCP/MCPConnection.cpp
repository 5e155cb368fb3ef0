#include "QuorvaneMCP/MCPConnection.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {

namespace {

using json = nlohmann::json;

// Writes all of `bytes`, retrying after signals; false when the descriptor refuses.
bool writeAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Diagnostics go to standard error, never to the protocol stream.
void diagnose(std::string_view sentence) {
    std::string line = "Quorvane MCP: ";
    line += sentence;
    line += '\n';
    writeAll(STDERR_FILENO, line);
}

// Every answer is written with invalid UTF-8 replaced, so no record can make a line that
// is not text.
std::string text(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string resultText(const json& id, const json& result) {
    return text(json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

std::string errorText(const json& id, int code, std::string_view message) {
    return text(
        json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

bool isValidID(const json& id) {
    return id.is_string() || id.is_number();
}

bool isBlank(std::string_view line) {
    return std::all_of(line.begin(), line.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// A fixed set of worker threads, started as calls arrive. Admission bounds the calls in
// progress, so a worker is free for every admitted call but for the moment another
// finishes writing its answer.
class CallPool {
  public:
    explicit CallPool(std::size_t maximum) : maximum_(std::max<std::size_t>(maximum, 1)) {}
    CallPool(const CallPool&) = delete;
    CallPool& operator=(const CallPool&) = delete;
    ~CallPool() { drain(); }

    // Throws only when no worker runs and none can be started; the job is then not
    // taken. A worker that cannot be added leaves the job to the ones already running.
    void submit(std::function<void()> job) {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
        if (jobs_.size() > idle_ && threads_.size() < maximum_) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                if (threads_.empty()) {
                    jobs_.pop_back();
                    throw;
                }
            }
        }
        ready_.notify_one();
    }

    // Runs every job already submitted, then ends the workers.
    void drain() {
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
            threads.swap(threads_);
        }
        ready_.notify_all();
        for (auto& thread : threads) {
            thread.join();
        }
    }

  private:
    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ++idle_;
            ready_.wait(lock, [this] { return !jobs_.empty() || closing_; });
            --idle_;
            if (jobs_.empty()) {
                return;
            }
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    const std::size_t maximum_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::size_t idle_ = 0;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

// Where the answer of one message goes: straight to the output, or into its batch.
// Called exactly once per message that expects an answer; absent means none is sent.
using Deliver = std::function<void(std::optional<std::string>)>;

class LineConnection {
  public:
    LineConnection(int input, int output, const MCPService& service)
        : input_(input),
          output_(output),
          service_(service),
          pool_(service.maximumConcurrentCalls) {}

    void serve() {
        std::string line;
        bool oversize = false;
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            const ssize_t count = ::read(input_, buffer.data(), buffer.size());
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // A host may hand over a non-blocking pipe.
                pollfd readable = {input_, POLLIN, 0};
                ::poll(&readable, 1, -1);
                continue;
            }
            if (count < 0) {
                diagnose("standard input could not be read; the connection ends.");
                break;
            }
            if (count == 0) {
                break;
            }
            std::string_view chunk(buffer.data(), static_cast<std::size_t>(count));
            while (!chunk.empty()) {
                const std::size_t end = chunk.find('\n');
                const std::string_view piece = chunk.substr(0, end);
                if (!oversize) {
                    if (line.size() + piece.size() > MCPConnection::maximumMessageBytes) {
                        oversize = true;
                        std::string().swap(line);
                    } else {
                        line.append(piece);
                    }
                }
                if (end == std::string_view::npos) {
                    break;
                }
                finishLine(line, oversize);
                line.clear();
                oversize = false;
                chunk.remove_prefix(end + 1);
            }
        }
        // A last message without its line feed is still a message.
        if (!line.empty() || oversize) {
            finishLine(line, oversize);
        }
        pool_.drain();
    }

  private:
    void write(const std::string& message) {
        std::lock_guard<std::mutex> lock(writeLock_);
        if (outputBroken_) {
            return;
        }
        std::string line = message;
        line += '\n';
        if (!writeAll(output_, line)) {
            outputBroken_ = true;
            diagnose("standard output was closed; answers are no longer written.");
        }
    }

    void finishLine(const std::string& line, bool oversize) {
        if (oversize) {
            write(errorText(nullptr, MCPConnection::invalidRequest,
                            "Invalid Request: a message is at most " +
                                std::to_string(MCPConnection::maximumMessageBytes) +
                                " bytes on one line."));
            return;
        }
        if (isBlank(line)) {
            return;
        }
        const std::optional<json> message = platform::parseJSON(line);
        if (!message) {
            write(errorText(nullptr, MCPConnection::parseError,
                            "Parse error: a line must hold one JSON value in UTF-8."));
            return;
        }
        if (message->is_array()) {
            handleBatch(*message);
            return;
        }
        Deliver deliver = [this](std::optional<std::string> answer) {
            if (answer) {
                write(*answer);
            }
        };
        if (auto answer = handle(*message, deliver)) {
            write(*answer);
        }
    }

    // The answers of a batch go out together, once the last of its calls has answered.
    void handleBatch(const json& batch) {
        if (batch.empty()) {
            write(errorText(nullptr, MCPConnection::invalidRequest,
                            "Invalid Request: a batch holds at least one message."));
            return;
        }
        struct Collected {
            std::mutex mutex;
            std::vector<std::string> answers;
            std::size_t pending = 1;
        };
        auto collected = std::make_shared<Collected>();
        auto finish = [this, collected](std::optional<std::string> answer) {
            std::string line;
            {
                std::lock_guard<std::mutex> lock(collected->mutex);
                if (answer) {
                    collected->answers.push_back(std::move(*answer));
                }
                if (--collected->pending > 0 || collected->answers.empty()) {
                    return;
                }
                line = "[";
                for (std::size_t i = 0; i < collected->answers.size(); ++i) {
                    line += (i > 0 ? "," : "");
                    line += collected->answers[i];
                }
                line += "]";
            }
            write(line);
        };
        for (const json& message : batch) {
            {
                std::lock_guard<std::mutex> lock(collected->mutex);
                ++collected->pending;
            }
            // An immediate answer, or none, settles the message now; a call settles later.
            bool deferred = false;
            auto answer = handle(message, finish, &deferred);
            if (!deferred) {
                finish(std::move(answer));
            }
        }
        finish(std::nullopt);
    }

    // The answer of one message when it is known at once. A tool call that is admitted
    // answers later through `deliver` and sets `deferred`.
    std::optional<std::string> handle(const json& message, const Deliver& deliver,
                                      bool* deferred = nullptr) {
        if (!message.is_object()) {
            return errorText(nullptr, MCPConnection::invalidRequest,
                             "Invalid Request: a message is a JSON-RPC 2.0 object.");
        }
        const auto idMember = message.find("id");
        const bool hasID = idMember != message.end();
        const json id = hasID && isValidID(*idMember) ? *idMember : json(nullptr);
        const auto method = message.find("method");
        if (method == message.end()) {
            // The host answering a request of ours; this server sends none, so there is
            // nothing to match it with.
            if (hasID && (message.contains("result") || message.contains("error"))) {
                return std::nullopt;
            }
            return errorText(id, MCPConnection::invalidRequest,
                             "Invalid Request: a request names its method.");
        }
        const auto version = message.find("jsonrpc");
        if (version == message.end() || *version != "2.0" || !method->is_string() ||
            (hasID && !isValidID(*idMember))) {
            return errorText(id, MCPConnection::invalidRequest,
                             "Invalid Request: not a JSON-RPC 2.0 request.");
        }
        const auto params = message.find("params");
        if (params != message.end() && !params->is_object() && !params->is_array()) {
            return errorText(id, MCPConnection::invalidRequest,
                             "Invalid Request: params must be an object.");
        }
        const std::string& name = method->get_ref<const std::string&>();
        static const json noParams = json::object();
        const json& parameters = params != message.end() ? *params : noParams;
        if (!hasID) {
            notify(name, parameters);
            return std::nullopt;
        }
        return request(id, name, parameters, deliver, deferred);
    }

    void notify(const std::string& name, const json& parameters) {
        if (name == "notifications/cancelled" && parameters.is_object()) {
            const auto requestID = parameters.find("requestId");
            if (requestID != parameters.end() && isValidID(*requestID)) {
                cancel(*requestID);
            }
        }
        // notifications/initialized needs nothing: requests are served from the
        // initialize answer on. Notifications this server does not know are ignored.
    }

    std::optional<std::string> request(const json& id, const std::string& name,
                                       const json& parameters, const Deliver& deliver,
                                       bool* deferred) {
        if (name == "ping") {
            return resultText(id, json::object());
        }
        if (name == "initialize") {
            return initialize(id, parameters);
        }
        if (name != "tools/list" && name != "tools/call") {
            return errorText(id, MCPConnection::methodNotFound, "Method not found.");
        }
        if (!initialized_) {
            return errorText(id, MCPConnection::invalidRequest,
                             "Invalid Request: the server is not initialized; send initialize "
                             "first.");
        }
        if (name == "tools/list") {
            // The paging cursor is ignored: the whole table fits one answer.
            return "{\"id\":" + text(id) +
                   ",\"jsonrpc\":\"2.0\",\"result\":" + service_.toolsListResult + "}";
        }
        return callTool(id, parameters, deliver, deferred);
    }

    std::string initialize(const json& id, const json& parameters) {
        if (initialized_) {
            return errorText(id, MCPConnection::invalidRequest,
                             "Invalid Request: the connection is already initialized.");
        }
        const auto requested =
            parameters.is_object() ? parameters.find("protocolVersion") : parameters.end();
        if (!parameters.is_object() || requested == parameters.end() || !requested->is_string()) {
            return errorText(id, MCPConnection::invalidParams,
                             "Invalid params: initialize names the client's protocolVersion.");
        }
        json result = {{"protocolVersion",
                        MCPConnection::negotiatedVersion(requested->get_ref<const std::string&>())},
                       {"capabilities", service_.capabilities},
                       {"serverInfo", service_.serverInfo},
                       {"instructions", service_.instructions}};
        initialized_ = true;
        return resultText(id, result);
    }

    std::optional<std::string> callTool(const json& id, const json& parameters,
                                        const Deliver& deliver, bool* deferred) {
        const auto name = parameters.is_object() ? parameters.find("name") : parameters.end();
        if (!parameters.is_object() || name == parameters.end() || !name->is_string()) {
            return errorText(id, MCPConnection::invalidParams,
                             "Invalid params: tools/call names the tool.");
        }
        json arguments = json::object();
        if (const auto given = parameters.find("arguments");
            given != parameters.end() && !given->is_null()) {
            if (!given->is_object()) {
                return errorText(id, MCPConnection::invalidParams,
                                 "Invalid params: a tool's arguments are an object.");
            }
            arguments = *given;
        }
        if (auto refusal = service_.admitToolCall()) {
            return resultText(id, *refusal);
        }
        auto cancelled = track(id);
        if (deferred != nullptr) {
            *deferred = true;
        }
        auto job = [this, id, tool = name->get<std::string>(), arguments = std::move(arguments),
                    cancelled, deliver] {
            std::optional<std::string> answer;
            try {
                answer = resultText(id, service_.serveToolCall(tool, arguments));
            } catch (...) {
                answer = errorText(id, MCPConnection::internalError,
                                   "Internal error: the call could not be answered.");
            }
            untrack(id, cancelled);
            // The host gave up on a cancelled call and expects no answer to it.
            deliver(cancelled->load() ? std::nullopt : std::move(answer));
        };
        try {
            pool_.submit(job);
        } catch (const std::system_error&) {
            // No thread at all can be started: the call is served here, late but whole,
            // so its slot is given back.
            job();
        }
        return std::nullopt;
    }

    using Flag = std::shared_ptr<std::atomic<bool>>;

    Flag track(const json& id) {
        auto flag = std::make_shared<std::atomic<bool>>(false);
        std::lock_guard<std::mutex> lock(callsLock_);
        calls_.emplace(text(id), flag);
        return flag;
    }

    void untrack(const json& id, const Flag& flag) {
        std::lock_guard<std::mutex> lock(callsLock_);
        auto [first, last] = calls_.equal_range(text(id));
        for (auto it = first; it != last; ++it) {
            if (it->second == flag) {
                calls_.erase(it);
                return;
            }
        }
    }

    // The broker cannot be interrupted, so a cancelled call runs on, keeps its slot
    // until it ends, and is not answered.
    void cancel(const json& id) {
        std::lock_guard<std::mutex> lock(callsLock_);
        auto [first, last] = calls_.equal_range(text(id));
        for (auto it = first; it != last; ++it) {
            it->second->store(true);
        }
    }

    const int input_;
    const int output_;
    const MCPService& service_;
    std::atomic<bool> initialized_{false};
    std::mutex writeLock_;
    bool outputBroken_ = false;
    std::mutex callsLock_;
    std::multimap<std::string, Flag> calls_;
    // Last: its workers use everything above, so it is drained before they go.
    CallPool pool_;
};

}  // namespace

std::string_view MCPConnection::negotiatedVersion(std::string_view requested) noexcept {
    for (std::string_view version : supportedProtocolVersions) {
        if (version == requested) {
            return version;
        }
    }
    return supportedProtocolVersions.front();
}

void serveMCPConnection(int input, int output, const MCPService& service) {
    LineConnection(input, output, service).serve();
}

}  // namespace quorvane
