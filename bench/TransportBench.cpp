#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvaneProviders/http/FixedHTTPRequest.hpp"
#include "QuorvaneProviders/transport/URLSessionFixedTransport.hpp"
#include "Support/TLSTestServer.hpp"
#include "Support/TemporaryDirectory.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const std::string host = "api.openai.com";
const std::string credential = "sk-bench-0123456789abcdef0123456789abcdef";
const std::string systemTrustStore = "/etc/ssl/certs/ca-certificates.crt";

// The curl command doing the same GET: one connection to the same server under the same
// host name, trusting the same file, with the same header lines (no Accept, no
// User-Agent). --connect-to is the command's form of the transport's connection
// override, so both send the same request bytes.
std::vector<std::string> curlArguments(std::uint16_t port, const std::filesystem::path& caFile) {
    return {"curl",
            "-q",
            "--silent",
            "--show-error",
            "--output",
            "/dev/null",
            "--http1.1",
            "--proto",
            "=https",
            "--noproxy",
            "*",
            "--connect-to",
            host + ":443:127.0.0.1:" + std::to_string(port),
            "--cacert",
            caFile.string(),
            "--header",
            "Accept:",
            "--user-agent",
            "",
            "--header",
            "Authorization: Bearer " + credential,
            "https://" + host + "/v1/models"};
}

// Runs the command with posix_spawn, no shell and only PATH in its environment; true
// when it exits with 0.
bool runCurl(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::string path = "PATH=/usr/bin:/bin";
    char* envp[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "curl", &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return false;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// One GET of the models list through the transport against the local TLS server, and
// beside it the curl command doing the same request in the same iteration. The
// benchmark's time is the transport's; vsCurl is the transport's mean time over the
// command's. Argument 0 trusts only the test authority; argument 1 trusts a file the
// size of the system's trust store (the system's certificates and the test authority),
// as a production send loads, for both.
void BM_TransportGetBesideCurl(benchmark::State& state) {
    quorvane::testing::TestCertificateAuthority authority;
    quorvane::testing::TLSTestServer server(authority, {host});
    quorvane::testing::TemporaryDirectory directory;
    std::filesystem::path caFile = authority.certificateFile();
    if (state.range(0) == 1) {
        caFile = directory / "trust-store.pem";
        std::ifstream system(systemTrustStore, std::ios::binary);
        if (!system) {
            state.SkipWithError("the system trust store is not readable");
            return;
        }
        std::ofstream combined(caFile, std::ios::binary);
        combined << system.rdbuf() << authority.certificatePEM();
    }

    quorvane::FixedTransportConfiguration configuration;
    configuration.connectionOverrides = {{host, "127.0.0.1", server.port()}};
    configuration.certificateAuthorityFile = caFile;
    quorvane::URLSessionFixedTransport transport(configuration);
    const quorvane::FixedHTTPRequest request(
        quorvane::Provider::openAI, quorvane::ProviderRoute::openAIListModels(),
        *quorvane::URL::parse("https://" + host + "/v1/models"), quorvane::HTTPMethod::get,
        quorvane::VaultSecret(quorvane::platform::asBytes(credential)), std::nullopt, std::nullopt,
        std::nullopt);
    const auto command = curlArguments(server.port(), caFile);

    // Both once before timing, so neither pays for first loads.
    if (transport.send(request).status != 200 || !runCurl(command)) {
        state.SkipWithError("the first GET failed");
        return;
    }
    const std::size_t first = server.requests().size();
    if (first != 2 || server.requests()[0] != server.requests()[1]) {
        state.SkipWithError("the transport and curl did not send the same request");
        return;
    }

    double transportTotal = 0;
    double curlTotal = 0;
    for (auto _ : state) {
        const auto started = Clock::now();
        const auto response = transport.send(request);
        const auto sent = Clock::now();
        benchmark::DoNotOptimize(response.status);
        if (!runCurl(command)) {
            state.SkipWithError("curl failed");
            return;
        }
        const auto curled = Clock::now();
        state.SetIterationTime(seconds(sent - started));
        transportTotal += seconds(sent - started);
        curlTotal += seconds(curled - sent);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["transportMs"] = transportTotal / iterations * 1e3;
    state.counters["curlMs"] = curlTotal / iterations * 1e3;
    state.counters["vsCurl"] = curlTotal > 0 ? transportTotal / curlTotal : 0;
}
BENCHMARK(BM_TransportGetBesideCurl)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace
