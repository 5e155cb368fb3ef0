/*
 * Builds the `--run` command line for one project environment, as an argument list and as shell
 * text. The text is laid out from the very list that the first form returns, so both carry the
 * same words in the same order. Whatever comes from the caller goes through the quoting step
 * before it reaches the text.
 */
#include "QuorvaneCore/runtime/RuntimeRunCommandLine.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>

#include "QuorvaneCore/metadata/Bindings.hpp"

namespace quorvane {

namespace {

// Characters the shell would act on, such as blanks, $, * and ~, are absent here, and so are
// non-ASCII bytes; one of them puts the whole token in quotes.
bool isBareCharacter(char character) {
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
           (character >= '0' && character <= '9') ||
           std::string_view("_@%+=:,./-").find(character) != std::string_view::npos;
}

bool isValueFlag(std::string_view argument) {
    return argument == "--project" || argument == "--environment" || argument == "--env";
}

}  // namespace

std::vector<std::string> RuntimeRunCommandLine::arguments(
    const UUID& projectID, const UUID& environmentID,
    const std::vector<RuntimeInjectionAuthorization>& authorizations,
    const std::vector<std::string>& command) {
    std::vector<std::string> arguments = {"--run", "--project", projectID.toString(),
                                          "--environment", environmentID.toString()};
    // Sorts references, so the caller's vector keeps its order and no authorisation is copied.
    std::vector<std::reference_wrapper<const RuntimeInjectionAuthorization>> ordered(
        authorizations.begin(), authorizations.end());
    // std::string compares as unsigned bytes, which for UTF-8 is code-point order.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& left, const auto& right) {
        return left.get().variableName < right.get().variableName;
    });
    for (const auto& authorization : ordered) {
        arguments.push_back("--env");
        arguments.push_back(authorization.get().variableName + "=" +
                            authorization.get().vaultItemID.toString());
    }
    // The parser stops reading options here, so a command word such as "--env" stays part of the
    // command.
    arguments.push_back("--");
    arguments.insert(arguments.end(), command.begin(), command.end());
    return arguments;
}

std::string RuntimeRunCommandLine::shellQuoted(std::string_view token) {
    // all_of is true for an empty range, so the empty token needs its own test: it must become ''
    // or the shell would drop the word.
    if (!token.empty() && std::all_of(token.begin(), token.end(), isBareCharacter)) {
        return std::string(token);
    }
    std::string quoted = "'";
    for (const char character : token) {
        // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
        // added and the quoting reopened: it's becomes 'it'\''s'.
        if (character == '\'') {
            quoted += "'\\''";
        } else {
            quoted += character;
        }
    }
    quoted += "'";
    return quoted;
}

std::string RuntimeRunCommandLine::display(
    std::string_view executable, const UUID& projectID, const UUID& environmentID,
    const std::vector<RuntimeInjectionAuthorization>& authorizations,
    const std::vector<std::string>& command) {
    const auto words = arguments(projectID, environmentID, authorizations, command);
    std::vector<std::string> lines;
    std::string current = shellQuoted(executable);
    for (std::size_t index = 0; index < words.size(); ++index) {
        const auto& word = words[index];
        if (word == "--run") {
            current += " --run";
        } else if (isValueFlag(word)) {
            lines.push_back(std::move(current));
            current = "  " + word + " ";
            if (index + 1 < words.size()) {
                // Stepping over the value here keeps it from being examined as a flag on the next
                // turn.
                current += shellQuoted(words[++index]);
            }
        } else if (word == "--") {
            lines.push_back(std::move(current));
            // Nothing after the separator is a flag, even a word that reads like one.
            current = "  -- ";
            // The line already ends in a blank, so the first word gets none: npm and run give "
            // -- npm run".
            for (std::size_t rest = index + 1; rest < words.size(); ++rest) {
                current += (rest == index + 1 ? "" : " ") + shellQuoted(words[rest]);
            }
            // The inner loop has used up the remaining words; going on would add them a second
            // time.
            break;
        } else {
            current += " " + shellQuoted(word);
        }
    }
    lines.push_back(std::move(current));
    std::string text;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        text += lines[index];
        // The shell removes a backslash with its newline and reads one command. After the last
        // line it would wait for more input.
        if (index + 1 < lines.size()) {
            text += " \\\n";
        }
    }
    return text;
}

}  // namespace quorvane
