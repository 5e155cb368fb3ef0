/*
 * Drives TerminalOwnerPrompt through a real pseudo-terminal and checks the outcome, the returned
 * passphrase and the text shown. For each case the prompt runs on its own thread against the
 * follower path, while the test thread waits for the question on the leader side, types the keys
 * and joins before it looks at the answer. A last test gives the prompt a path that is no terminal
 * and expects it to report itself unavailable.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"

namespace quorvane::platform {
namespace owner_prompt_tests {

// A pseudo-terminal pair: the prompt talks to the follower side as it would to
// the controlling terminal, the test types and reads on the leader side.
class PseudoTerminal {
  public:
    PseudoTerminal() {
        leader_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        // The follower cannot be opened until it is granted and unlocked. On failure the leader is
        // closed and reset to -1, so usable() turns false and the destructor does not close the
        // descriptor again.
        if (leader_ >= 0 && (::grantpt(leader_) != 0 || ::unlockpt(leader_) != 0)) {
            ::close(leader_);
            leader_ = -1;
        }
        if (leader_ >= 0) {
            follower_ = ::ptsname(leader_);
        }
    }
    ~PseudoTerminal() {
        if (leader_ >= 0) {
            ::close(leader_);
        }
    }
    bool usable() const { return leader_ >= 0; }
    const std::string& follower() const { return follower_; }

    // Reads what the prompt wrote until `expected` shows or `limit` passes.
    std::string readUntil(const std::string& expected, std::chrono::milliseconds limit) {
        // Output gathers in output_ across calls and the whole of it is searched, so text that has
        // already arrived ends the wait at once. On timeout the caller gets whatever came, and
        // must search it again.
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (output_.find(expected) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd ready{leader_, POLLIN, 0};
            // Waiting in slices of 20 ms lets the loop recheck the deadline even when the prompt
            // writes nothing.
            if (::poll(&ready, 1, 20) == 1 && (ready.revents & POLLIN)) {
                char buffer[4096];
                ssize_t got = ::read(leader_, buffer, sizeof buffer);
                if (got > 0) {
                    output_.append(buffer, static_cast<std::size_t>(got));
                }
            }
        }
        return output_;
    }
    void type(const std::string& keys) { ASSERT_TRUE(files::writeAll(leader_, asBytes(keys))); }

  private:
    int leader_ = -1;
    std::string follower_;
    std::string output_;
};

TEST(TerminalOwnerPromptTest, APassphraseLongerThanThePromptTakesIsRefusedNeverCut) {
    constexpr std::size_t longest = TerminalOwnerPrompt::longestPassphrase;
    struct Case {
        const char* name;
        std::string typed;
        OwnerPrompt::Outcome outcome;
        std::string passphrase;
        bool saysTooLong;
    };
    // Both \r and \n end an entry. In the erase case, longest + 5 bytes less 10 erasures would
    // count as longest - 5, within the limit, yet the entry must still be refused.
    const Case cases[] = {
        {"short", "correct horse\r", OwnerPrompt::Outcome::entered, "correct horse", false},
        {"exactly the longest", std::string(longest, 'a') + "\n", OwnerPrompt::Outcome::entered,
         std::string(longest, 'a'), false},
        {"one byte longer", std::string(longest + 1, 'b') + "\n", OwnerPrompt::Outcome::cancelled,
         "", true},
        // Bytes that did not fit are gone, so erasing afterwards cannot make it whole.
        {"longer, then erased back under the limit",
         std::string(longest + 5, 'c') + std::string(10, '\x7f') + "\n",
         OwnerPrompt::Outcome::cancelled, "", true},
        {"escape", "abc\x1b", OwnerPrompt::Outcome::cancelled, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PseudoTerminal terminal;
        if (!terminal.usable()) {
            GTEST_SKIP() << "no pseudo-terminal can be opened here";
        }
        TerminalOwnerPrompt prompt(terminal.follower());
        EXPECT_TRUE(prompt.isAvailable());
        OwnerPrompt::Answer answer;
        // askPassphrase waits for keys, so it needs its own thread. That thread writes answer by
        // reference, and only the join below makes reading it here free of a race.
        std::thread asking([&] { answer = prompt.askPassphrase("Unlock the test item."); });
        // Typed only once the question shows: what came before it is discarded.
        std::string shown = terminal.readUntil("Quorvane passphrase: ", std::chrono::seconds(10));
        EXPECT_NE(shown.find("Unlock the test item."), std::string::npos);
        terminal.type(c.typed);
        asking.join();
        EXPECT_EQ(answer.outcome, c.outcome);
        EXPECT_EQ(toString(answer.passphrase.view()), c.passphrase);
        // A message that is due ends the wait as soon as it shows; where none is due, the full 100
        // ms pass.
        std::string after =
            terminal.readUntil(std::string(TerminalOwnerPrompt::tooLongMessage),
                               std::chrono::milliseconds(c.saysTooLong ? 5000 : 100));
        EXPECT_EQ(after.find(TerminalOwnerPrompt::tooLongMessage) != std::string::npos,
                  c.saysTooLong);
        EXPECT_EQ(after.find("correct horse"), std::string::npos) << "nothing typed is echoed";
        EXPECT_EQ(after.find("aaaa"), std::string::npos);
    }
}

TEST(TerminalOwnerPromptTest, IsUnavailableWithoutATerminal) {
    TerminalOwnerPrompt prompt("/nonexistent/tty");
    EXPECT_FALSE(prompt.isAvailable());
    EXPECT_EQ(prompt.askPassphrase("r").outcome, OwnerPrompt::Outcome::unavailable);
}

}  // namespace owner_prompt_tests
}  // namespace quorvane::platform
