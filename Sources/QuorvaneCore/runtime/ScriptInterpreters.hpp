#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvane {

// The few interpreters whose command lines a runtime delivery reads, to find the file an
// interpreter will run and pin it down beside the interpreter itself. The list is short on
// purpose, and each interpreter's options are read conservatively: an option that is not
// known here, or that might take the next word as its value, makes the script
// unidentified rather than guessed at. A command word names an interpreter by its last
// path component (links kept, so "python3" stays "python3" whatever it links to):
//
//   shell   sh, dash, bash, zsh
//   python  python, python3, and python3 followed by a version such as "python3.11"
//   perl    perl
//   ruby    ruby
//   node    node
struct ScriptInterpreters {
    ScriptInterpreters() = delete;

    enum class Family { shell, python, perl, ruby, node };

    // The family a command word's last path component names, if any.
    static std::optional<Family> family(std::string_view commandName);

    // Which argument names the script file: its index, or, when no argument can be said
    // to be the script, the reason as the approval shows it (inline code, a module, the
    // standard input, an option not read here).
    static std::variant<std::size_t, std::string> scriptArgument(
        Family family, const std::vector<std::string>& arguments);

    // Whether the interpreter reads a script named /dev/fd/N through that descriptor's
    // very file: a shell and Python open the path, which on Linux reopens the file the
    // descriptor holds, whatever is at the original path by then; Perl reads from the
    // descriptor itself. Node resolves the path to the file's real path and opens that
    // by name, so a descriptor would pin nothing, and Ruby's handling of it was never
    // checked here: their scripts are handed over by their paths and identified once
    // more right before the start.
    static bool readsThroughDescriptor(Family family);
};

// The first line of a "#!" file, read as the kernel reads it: after "#!" and any blanks
// the interpreter runs up to the next blank or tab; whatever follows, blanks around it
// trimmed, is one argument. The kernel reads at most the first 256 bytes.
struct InterpreterLine {
    static constexpr std::size_t readBytes = 256;

    // As written on the line; a relative one is taken from the working directory.
    std::string interpreter;
    std::optional<std::string> argument;

    // The line of a file starting with `head` (its first bytes), or why no interpreter can
    // be taken from it: a line longer than the kernel reads, or one naming nothing.
    // `head` must start with "#!".
    static std::variant<InterpreterLine, std::string> parse(std::span<const std::uint8_t> head);
};

}  // namespace quorvane
