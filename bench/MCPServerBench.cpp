#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneMCPTests/MCPTestHost.hpp"

// The MCP server as an agent host meets it: a separate program (the scripted-broker
// server) on two pipes. Every figure is one whole exchange seen from the host: the
// request written, the answer line read. Each benchmark reports the median and the 99th
// percentile of its iterations; the last one reports the server's peak resident set.
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using quorvane::testing::ChildMCPHost;

const json initializeParams = {{"protocolVersion", "2025-06-18"},
                               {"capabilities", json::object()},
                               {"clientInfo", {{"name", "bench"}, {"version", "1"}}}};

std::string request(int id, const std::string& method, const json& params) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump();
}

class Samples {
  public:
    void add(Clock::duration elapsed) {
        nanoseconds_.push_back(
            std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
    }
    void report(benchmark::State& state) {
        if (nanoseconds_.empty()) {
            return;
        }
        std::sort(nanoseconds_.begin(), nanoseconds_.end());
        const auto at = [&](double fraction) {
            const auto index = static_cast<std::size_t>(fraction * (nanoseconds_.size() - 1));
            return static_cast<double>(nanoseconds_[index]) / 1000.0;
        };
        state.counters["median_us"] = at(0.5);
        state.counters["p99_us"] = at(0.99);
    }

  private:
    std::vector<std::int64_t> nanoseconds_;
};

// A connected session, initialised, for the per-call figures.
struct Session {
    ChildMCPHost host{QUORVANE_BENCH_MCP_SERVER};

    Session() {
        host.sendLine(request(0, "initialize", initializeParams));
        host.readLine();
        host.sendLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    }

    // One request and its answer line; false when none came.
    bool exchange(const std::string& line, Samples& samples) {
        const auto started = Clock::now();
        host.sendLine(line);
        const bool answered = host.readLine().has_value();
        samples.add(Clock::now() - started);
        return answered;
    }
};

void BM_MCPStartUpToInitializeAnswer(benchmark::State& state) {
    Samples samples;
    const std::string line = request(0, "initialize", initializeParams);
    for (auto _ : state) {
        const auto started = Clock::now();
        ChildMCPHost host(QUORVANE_BENCH_MCP_SERVER);
        host.sendLine(line);
        if (!host.readLine()) {
            state.SkipWithError("no initialize answer");
            break;
        }
        const auto elapsed = Clock::now() - started;
        samples.add(elapsed);
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        host.closeInput();
        host.exitStatus();
    }
    samples.report(state);
}
BENCHMARK(BM_MCPStartUpToInitializeAnswer)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

void BM_MCPToolsList(benchmark::State& state) {
    Session session;
    Samples samples;
    const std::string line = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    for (auto _ : state) {
        if (!session.exchange(line, samples)) {
            state.SkipWithError("no tools/list answer");
            break;
        }
    }
    samples.report(state);
}
BENCHMARK(BM_MCPToolsList)->Iterations(5000)->Unit(benchmark::kMicrosecond);

// The scripted broker answers at once with the full fixture status, so this is the
// server's own cost of a call: admission, the argument checks, the worker hand-off, both
// encodings of the record and the answer line.
void BM_MCPStatusCall(benchmark::State& state) {
    Session session;
    Samples samples;
    const std::string line =
        request(2, "tools/call",
                {{"name", "quorvane_status"}, {"arguments", {{"include_bindings", true}}}});
    for (auto _ : state) {
        if (!session.exchange(line, samples)) {
            state.SkipWithError("no tools/call answer");
            break;
        }
    }
    samples.report(state);
}
BENCHMARK(BM_MCPStatusCall)->Iterations(5000)->Unit(benchmark::kMicrosecond);

// A session of a thousand lists and a thousand status calls, eight of them at once at a
// time, then the peak resident set of the server process.
void BM_MCPServerPeakResidentSet(benchmark::State& state) {
    long peakKilobytes = 0;
    for (auto _ : state) {
        Session session;
        const std::string list = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
        const std::string status =
            request(2, "tools/call",
                    {{"name", "quorvane_status"}, {"arguments", {{"include_bindings", true}}}});
        for (int round = 0; round < 125; ++round) {
            for (int call = 0; call < 8; ++call) {
                session.host.sendLine(status);
                session.host.sendLine(list);
            }
            for (int answer = 0; answer < 16; ++answer) {
                session.host.readLine();
            }
        }
        session.host.closeInput();
        peakKilobytes = session.host.peakResidentKilobytes();
    }
    state.counters["peak_rss_kib"] = static_cast<double>(peakKilobytes);
}
BENCHMARK(BM_MCPServerPeakResidentSet)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
