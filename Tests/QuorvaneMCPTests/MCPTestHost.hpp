#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/broker/BrokerFacade.hpp"
#include "QuorvaneMCP/QuorvaneMCPServer.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane::testing {

// The agent host's side of one MCP connection: writes lines to the server's input and
// reads whole lines from its output, each read bounded in time.
class MCPHost {
  public:
    MCPHost(const MCPHost&) = delete;
    MCPHost& operator=(const MCPHost&) = delete;
    virtual ~MCPHost() {
        closeInput();
        if (output_ >= 0) {
            ::close(output_);
        }
    }

    void sendLine(const std::string& line) { sendBytes(line + "\n"); }
    void send(const nlohmann::json& message) { sendLine(message.dump()); }
    void sendBytes(const std::string& bytes) {
        const char* data = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            const ssize_t written = ::write(input_, data, left);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                throw std::runtime_error("the server's input is closed");
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    }

    // The next whole line, without its line feed; absent after `limit` or at the end.
    std::optional<std::string> readLine(
        std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const std::size_t end = buffered_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffered_.substr(0, end);
                buffered_.erase(0, end + 1);
                return line;
            }
            if (ended_) {
                return std::nullopt;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            pollfd ready = {output_, POLLIN, 0};
            const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
            if (polled < 0 && errno == EINTR) {
                continue;
            }
            if (polled <= 0) {
                return std::nullopt;
            }
            char chunk[65536];
            const ssize_t count = ::read(output_, chunk, sizeof chunk);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                ended_ = true;
            } else {
                buffered_.append(chunk, static_cast<std::size_t>(count));
            }
        }
    }

    // The next message; a JSON null when none came or the line is not JSON.
    nlohmann::json receive(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto line = readLine(limit);
        if (!line) {
            return nullptr;
        }
        return platform::parseJSON(*line).value_or(nullptr);
    }

    // Sends one request and reads the next message.
    nlohmann::json call(const nlohmann::json& id, const std::string& method,
                        const nlohmann::json& params = nlohmann::json::object()) {
        send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
        return receive();
    }

    nlohmann::json initialize(const std::string& version = "2025-06-18") {
        nlohmann::json answer = call(0, "initialize",
                                     {{"protocolVersion", version},
                                      {"capabilities", nlohmann::json::object()},
                                      {"clientInfo", {{"name", "test-host"}, {"version", "1.0"}}}});
        send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
        return answer;
    }

    nlohmann::json callTool(const nlohmann::json& id, const std::string& name,
                            const std::optional<nlohmann::json>& arguments = std::nullopt) {
        nlohmann::json params = {{"name", name}};
        if (arguments) {
            params["arguments"] = *arguments;
        }
        return call(id, "tools/call", params);
    }

    // True when the server closes its output within `limit` with nothing more written.
    bool outputEnds(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return !readLine(limit) && ended_;
    }

    void closeInput() {
        if (input_ >= 0) {
            ::close(input_);
            input_ = -1;
        }
    }

  protected:
    MCPHost() = default;

    // Two pipes: [0] the server reads its input from, [1] the server writes its output to.
    struct Ends {
        int serverInput = -1;
        int serverOutput = -1;
    };
    Ends openPipes() {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        input_ = in[1];
        output_ = out[0];
        return {in[0], out[1]};
    }

  private:
    int input_ = -1;
    int output_ = -1;
    std::string buffered_;
    bool ended_ = false;
};

// The server of this process on its own thread, served over two pipes.
class InProcessMCPHost final : public MCPHost {
  public:
    explicit InProcessMCPHost(std::shared_ptr<BrokerFacade> broker) : server_(std::move(broker)) {
        const Ends ends = openPipes();
        thread_ = std::thread([this, ends] {
            server_.serve(ends.serverInput, ends.serverOutput);
            ::close(ends.serverInput);
            ::close(ends.serverOutput);
        });
    }
    ~InProcessMCPHost() override {
        closeInput();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

  private:
    QuorvaneMCPServer server_;
    std::thread thread_;
};

// A server program started as an agent host starts one: a child process whose standard
// input and output are the two pipes.
class ChildMCPHost final : public MCPHost {
  public:
    explicit ChildMCPHost(const std::string& program, std::vector<std::string> arguments = {}) {
        const Ends ends = openPipes();
        std::vector<std::string> words = {program};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        child_ = ::fork();
        if (child_ < 0) {
            throw std::runtime_error("fork failed");
        }
        if (child_ == 0) {
            if (::dup2(ends.serverInput, STDIN_FILENO) < 0 ||
                ::dup2(ends.serverOutput, STDOUT_FILENO) < 0) {
                ::_exit(126);
            }
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(ends.serverInput);
        ::close(ends.serverOutput);
    }
    ~ChildMCPHost() override {
        closeInput();
        exitStatus();
    }

    // The child's exit status once it has ended; -1 when it ended by a signal.
    int exitStatus() {
        if (child_ > 0) {
            int status = 0;
            rusage usage = {};
            if (::wait4(child_, &status, 0, &usage) == child_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                peakResidentKilobytes_ = usage.ru_maxrss;
            }
            child_ = -1;
        }
        return status_;
    }
    // The child's peak resident set once it has ended.
    long peakResidentKilobytes() {
        exitStatus();
        return peakResidentKilobytes_;
    }

  private:
    pid_t child_ = -1;
    int status_ = -1;
    long peakResidentKilobytes_ = 0;
};

}  // namespace quorvane::testing
