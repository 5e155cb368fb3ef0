#include "QuorvaneCore/runtime/ScriptInterpreters.hpp"

#include <algorithm>

namespace quorvane {

namespace {

using Outcome = std::variant<std::size_t, std::string>;

std::string inlineCode(std::string_view option) {
    return "the code is given inline with " + std::string(option) + ", among the arguments";
}

std::string unclear(std::string_view option) {
    return "Quorvane does not read the option " + std::string(option) +
           ", so which argument is the script cannot be told";
}

const std::string kStandardInput = "the interpreter reads its code from standard input";

bool contains(std::string_view set, char letter) {
    return set.find(letter) != std::string_view::npos;
}

// What one word of a cluster of single-letter options means to the interpreter.
enum class Letter {
    flag,             // stands alone
    valueInRest,      // the rest of the word is its value, or the next word when nothing is left
    valueOnlyInRest,  // the rest of the word, possibly empty, is its value
    valueInNext,      // the next word is its value; it must end its word
    inlineCode,
    module,
    standardInput,
    unknown,
};

// Reads the options in front of the script, word by word, with `letter` saying what each
// letter of a "-xyz" cluster is. "--" ends the options; a lone "-" is the standard input.
// `longOption` answers for a word starting with "--": the number of further words it
// takes (0 or 1), or absent for one that is not read here; `inlineLong` names the long
// options whose value is code.
template <class LetterRule, class LongRule>
Outcome readOptions(const std::vector<std::string>& arguments, LetterRule letter,
                    LongRule longOption, std::initializer_list<std::string_view> inlineLong = {}) {
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& word = arguments[index];
        if (word == "--") {
            return index + 1 < arguments.size() ? Outcome(index + 1) : Outcome(kStandardInput);
        }
        if (word == "-") {
            return kStandardInput;
        }
        if (word.empty() || word.front() != '-') {
            return index;
        }
        if (word.starts_with("--")) {
            const std::string_view name = std::string_view(word).substr(0, word.find('='));
            if (std::find(inlineLong.begin(), inlineLong.end(), name) != inlineLong.end()) {
                return inlineCode(name);
            }
            const std::optional<int> takes = longOption(word);
            if (!takes) {
                return unclear(word);
            }
            index += static_cast<std::size_t>(*takes);
            if (index >= arguments.size()) {
                return unclear(word);
            }
            continue;
        }
        for (std::size_t at = 1; at < word.size(); ++at) {
            const std::string option = std::string("-") + word[at];
            switch (letter(word[at])) {
                case Letter::flag:
                    continue;
                case Letter::inlineCode:
                    return inlineCode(option);
                case Letter::module:
                    return "the code is a module named with " + option +
                           ", looked up when the interpreter starts";
                case Letter::standardInput:
                    return kStandardInput;
                case Letter::unknown:
                    return unclear(option);
                case Letter::valueInRest:
                    if (at + 1 == word.size()) {
                        if (++index >= arguments.size()) {
                            return unclear(option);
                        }
                    }
                    at = word.size();
                    break;
                case Letter::valueOnlyInRest:
                    at = word.size();
                    break;
                case Letter::valueInNext:
                    if (at + 1 != word.size() || ++index >= arguments.size()) {
                        return unclear(option);
                    }
                    break;
            }
        }
    }
    return kStandardInput;
}

std::optional<int> noLongOptions(const std::string&) {
    return std::nullopt;
}

Outcome shellScript(const std::vector<std::string>& arguments) {
    // "+x" turns an option off and reads as "-x" does.
    std::vector<std::string> words = arguments;
    for (auto& word : words) {
        if (word.size() > 1 && word.front() == '+') {
            word.front() = '-';
        }
        if (word == "-") {
            // A lone "-" ends a shell's options rather than naming its input.
            word = "--";
        }
    }
    return readOptions(
        words,
        [](char letter) {
            if (letter == 'c') {
                return Letter::inlineCode;
            }
            if (letter == 's') {
                return Letter::standardInput;
            }
            // -o name, and bash's -O name, take the next word.
            if (letter == 'o' || letter == 'O') {
                return Letter::valueInNext;
            }
            return contains("abefhmnpuvxBCEHPl", letter) ? Letter::flag : Letter::unknown;
        },
        [](const std::string& word) -> std::optional<int> {
            if (word == "--norc" || word == "--noprofile" || word == "--posix") {
                return 0;
            }
            return std::nullopt;
        });
}

Outcome pythonScript(const std::vector<std::string>& arguments) {
    return readOptions(
        arguments,
        [](char letter) {
            switch (letter) {
                case 'c':
                    return Letter::inlineCode;
                case 'm':
                    return Letter::module;
                case 'W':
                case 'X':
                    return Letter::valueInRest;
                default:
                    return contains("bBdEiIOPqRsSuvx", letter) ? Letter::flag : Letter::unknown;
            }
        },
        noLongOptions);
}

Outcome perlScript(const std::vector<std::string>& arguments) {
    return readOptions(
        arguments,
        [](char letter) {
            switch (letter) {
                case 'e':
                case 'E':
                    return Letter::inlineCode;
                case 'I':
                    return Letter::valueInRest;
                // A module to load first (-MName), a line ending (-l, -0 with digits), the
                // in-place suffix (-i.bak), a split pattern (-F): each only in the rest.
                case 'M':
                case 'm':
                case 'l':
                case '0':
                case 'i':
                case 'F':
                    return Letter::valueOnlyInRest;
                default:
                    // -S looks the script up on the path, -x and -d change what runs:
                    // none of them is read.
                    return contains("acnpstTUwWX", letter) ? Letter::flag : Letter::unknown;
            }
        },
        noLongOptions);
}

Outcome rubyScript(const std::vector<std::string>& arguments) {
    return readOptions(
        arguments,
        [](char letter) {
            switch (letter) {
                case 'e':
                    return Letter::inlineCode;
                case 'r':
                case 'I':
                case 'E':
                    return Letter::valueInRest;
                case 'W':
                    return Letter::valueOnlyInRest;
                default:
                    // -C and -x change the directory the script is looked for in, and -S
                    // searches the path for it: none of them is read.
                    return contains("acdlnpsvwU", letter) ? Letter::flag : Letter::unknown;
            }
        },
        noLongOptions);
}

Outcome nodeScript(const std::vector<std::string>& arguments) {
    return readOptions(
        arguments,
        [](char letter) {
            switch (letter) {
                case 'e':
                case 'p':
                    return Letter::inlineCode;
                case 'r':
                    return Letter::valueInRest;
                case 'c':
                    return Letter::flag;
                default:
                    return Letter::unknown;
            }
        },
        [](const std::string& word) -> std::optional<int> {
            // An option written with its value ("--max-old-space-size=4096") is one word.
            if (word.find('=') != std::string::npos) {
                return 0;
            }
            if (word == "--require") {
                return 1;
            }
            static constexpr std::string_view flags[] = {
                "--check",          "--enable-source-maps", "--no-deprecation",
                "--no-warnings",    "--throw-deprecation",  "--trace-deprecation",
                "--trace-warnings", "--trace-uncaught",     "--preserve-symlinks",
            };
            if (std::find(std::begin(flags), std::end(flags), word) != std::end(flags)) {
                return 0;
            }
            return std::nullopt;
        },
        {"--eval", "--print"});
}

}  // namespace

std::optional<ScriptInterpreters::Family> ScriptInterpreters::family(std::string_view name) {
    if (name == "sh" || name == "dash" || name == "bash" || name == "zsh") {
        return Family::shell;
    }
    if (name == "python" || name == "python3") {
        return Family::python;
    }
    if (name.starts_with("python3.") && name.size() > 8 &&
        std::all_of(name.begin() + 8, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return Family::python;
    }
    if (name == "perl") {
        return Family::perl;
    }
    if (name == "ruby") {
        return Family::ruby;
    }
    if (name == "node") {
        return Family::node;
    }
    return std::nullopt;
}

std::variant<std::size_t, std::string> ScriptInterpreters::scriptArgument(
    Family family, const std::vector<std::string>& arguments) {
    switch (family) {
        case Family::shell:
            return shellScript(arguments);
        case Family::python:
            return pythonScript(arguments);
        case Family::perl:
            return perlScript(arguments);
        case Family::ruby:
            return rubyScript(arguments);
        case Family::node:
            return nodeScript(arguments);
    }
    return kStandardInput;
}

bool ScriptInterpreters::readsThroughDescriptor(Family family) {
    return family == Family::shell || family == Family::python || family == Family::perl;
}

std::variant<InterpreterLine, std::string> InterpreterLine::parse(
    std::span<const std::uint8_t> head) {
    const std::string_view text(reinterpret_cast<const char*>(head.data()),
                                std::min(head.size(), readBytes));
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos && head.size() >= readBytes) {
        return std::string("its #! line is longer than the system reads");
    }
    std::string_view line = text.substr(2, end == std::string_view::npos ? text.npos : end - 2);
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!line.empty() && blank(line.front())) {
        line.remove_prefix(1);
    }
    while (!line.empty() && blank(line.back())) {
        line.remove_suffix(1);
    }
    if (line.empty()) {
        return std::string("its #! line names no interpreter");
    }
    const std::size_t split = std::min(line.find(' '), line.find('\t'));
    InterpreterLine parsed;
    parsed.interpreter = std::string(line.substr(0, split));
    if (split != std::string_view::npos) {
        std::string_view rest = line.substr(split);
        while (!rest.empty() && blank(rest.front())) {
            rest.remove_prefix(1);
        }
        parsed.argument = std::string(rest);
    }
    return parsed;
}

}  // namespace quorvane
