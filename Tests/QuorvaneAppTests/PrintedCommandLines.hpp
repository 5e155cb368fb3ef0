#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QuorvaneApp/entry/QuorvaneEntry.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/runtime/RuntimeRunArguments.hpp"
#include "Support/SystemTools.hpp"

// A command line the window prints, read as the owner who pastes it into a terminal has
// it read: by a POSIX shell into words, then by the launcher's own parsers.
namespace quorvane::apptest {

// The words a shell makes of `line` as a command's arguments (the program's path first),
// or none when the shell refuses the line. The line is read as the arguments of printf,
// so whatever it asks of the shell beyond words (a redirection, a second command) changes
// what comes out or fails, as it would change what a paste runs.
inline std::optional<std::vector<std::string>> shellWords(const std::string& line) {
    const testing::ToolRun run = testing::runTool("/bin/sh", {"-c", "printf '%s\\0' " + line});
    if (!run.succeeded()) {
        return std::nullopt;
    }
    std::vector<std::string> words;
    std::string::size_type from = 0;
    for (auto end = run.output.find('\0'); end != std::string::npos;
         end = run.output.find('\0', from)) {
        words.push_back(run.output.substr(from, end - from));
        from = end + 1;
    }
    return words;
}

// `line` with its placeholder replaced by `command`, as the note under a `--run` line tells
// the owner to: the command's words as typed in a terminal, in place of "<your command>".
inline std::string filledIn(const std::string& line, const std::string& command) {
    static const std::string placeholder = "<your command>";
    const auto at = line.rfind(placeholder);
    if (at == std::string::npos) {
        ADD_FAILURE() << "the line has no placeholder:\n" << line;
        return line;
    }
    return line.substr(0, at) + command + line.substr(at + placeholder.size());
}

// The commands an owner writes in its place, and the words each is: one word, a command
// with arguments, and one with an argument quoted as the note says.
struct FilledCommand {
    std::string typed;
    std::vector<std::string> words;
};
inline const std::vector<FilledCommand>& filledCommands() {
    static const std::vector<FilledCommand> commands = {
        {"printenv", {"printenv"}},
        {"printenv STRIPE_KEY HOME", {"printenv", "STRIPE_KEY", "HOME"}},
        {"printf '[%s]' 'my notes.txt' next", {"printf", "[%s]", "my notes.txt", "next"}},
        {"sh -c 'exit 3'", {"sh", "-c", "exit 3"}},
    };
    return commands;
}

// What the launcher makes of the words: the mode it starts and, for `--run`, the request
// its parser reads or the sentence it refuses them with.
struct LauncherReading {
    QuorvaneEntry::Mode mode = QuorvaneEntry::Mode::desktop;
    std::optional<RuntimeRunRequest> run;
    std::string refusal;
};
inline LauncherReading launcherReads(const std::vector<std::string>& words) {
    LauncherReading reading;
    reading.mode = QuorvaneEntry::chooseMode(words);
    if (reading.mode == QuorvaneEntry::Mode::run && !words.empty()) {
        try {
            reading.run = RuntimeRunArguments::parse({words.begin() + 1, words.end()});
        } catch (const QuorvaneError& error) {
            reading.refusal = error.errorDescription();
        }
    }
    return reading;
}

}  // namespace quorvane::apptest
