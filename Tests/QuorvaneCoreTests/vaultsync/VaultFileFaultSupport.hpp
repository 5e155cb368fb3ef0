#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::vaultsynctest {

// How hard the kill tests of the vault files press: this many writers a file kind, each
// killed after a pause drawn from a fixed seed, so a failing run can be run again as it
// was. Enough for kills to land in every step of a write (the temporary created, written,
// flushed, renamed) many times over, while the whole binary stays quick under the address
// sanitizer on two cores.
constexpr int killedWritersPerFile = 100;
constexpr std::uint32_t killSeed = 20'240'611;
constexpr std::chrono::microseconds longestPauseBeforeKill{12'000};

// Above this many bits (or bytes, for cuts) a file's damage is a deterministic sample:
// all of its first line, then spread evenly over the rest.
constexpr std::size_t damagesPerFile = 6'000;

// Runs `writeForever` in `rounds` forked children, one after another. Each child calls
// `ready` once it is writing; the parent then waits a pause drawn from `seed` (up to
// `longest`), kills it with SIGKILL and calls `afterKill` with the round. A child that
// stops on its own fails the test.
inline void killWritersAtRandom(int rounds, std::uint32_t seed, std::chrono::microseconds longest,
                                const std::function<void(const std::function<void()>& ready)>& writeForever,
                                const std::function<void(int round)>& afterKill) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::int64_t> pause(0, longest.count());
    for (int round = 0; round < rounds; ++round) {
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe[0]);
            const auto ready = [&] {
                const char byte = 1;
                (void)!::write(pipe[1], &byte, 1);
            };
            try {
                writeForever(ready);
            } catch (...) {
            }
            ::_exit(3);
        }
        ::close(pipe[1]);
        char byte = 0;
        const ssize_t got = ::read(pipe[0], &byte, 1);
        ::close(pipe[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_EQ(got, 1) << "round " << round << ": the writer never started";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "round " << round << ": the writer stopped on its own";
        afterKill(round);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

// One damaged copy of a file and what was done to it.
struct Damage {
    std::string bytes;
    std::string what;
};

// The positions 0 to `count` - 1 a sweep visits: every one up to `head`, then evenly
// spread (an odd step, so a step of whole bytes never hits one bit of each alone), at
// most about damagesPerFile in all.
inline std::vector<std::size_t> sweptPositions(std::size_t count, std::size_t head) {
    std::vector<std::size_t> positions;
    const std::size_t budget = damagesPerFile > head ? damagesPerFile - head : 1;
    const std::size_t step = count <= damagesPerFile ? 1 : ((count - head) / budget + 1) | 1;
    for (std::size_t at = 0; at < count; at += at < head ? 1 : step) {
        positions.push_back(at);
    }
    return positions;
}

// Every one-bit flip of `original` and every shorter length (a deterministic sample of
// each for a large file, its first line always whole), each handed to `check` in turn.
inline void forEachDamage(const std::string& original, const std::function<void(const Damage&)>& check) {
    const auto newline = original.find('\n');
    const std::size_t line = newline == std::string::npos ? 0 : newline + 1;
    for (const std::size_t bit : sweptPositions(original.size() * 8, line * 8)) {
        Damage damage{original, "bit " + std::to_string(bit) + " flipped"};
        damage.bytes[bit / 8] = static_cast<char>(damage.bytes[bit / 8] ^ (1 << (bit % 8)));
        check(damage);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
    for (const std::size_t length : sweptPositions(original.size(), line)) {
        check({original.substr(0, length), "cut to " + std::to_string(length) + " bytes"});
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

// Puts a damaged copy in place of `path`. The old file is unlinked first: ext4 writes a
// file truncated and rewritten out to the disk as it is closed, which over thousands of
// damages made the sweeps wait on the disk rather than on the readers under test.
inline void putDamaged(const std::filesystem::path& path, const std::string& bytes) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    std::ofstream(path, std::ios::binary) << bytes;
}

// The names in `directory` that end in ".tmp".
inline std::vector<std::string> temporariesIn(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const auto name = entry.path().filename().string();
        if (name.ends_with(".tmp")) {
            names.push_back(name);
        }
    }
    return names;
}

}  // namespace quorvane::vaultsynctest
