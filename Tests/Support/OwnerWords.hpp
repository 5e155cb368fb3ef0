#pragma once

// What no text an owner or an agent reads on this Linux program may say: the macOS words,
// the developer's versions of the design and the names of the variables a development launch
// honours. Each word counts whole: a letter, digit, underscore, dot, slash or dash beside it
// makes it part of something else, so "Machine", a stored id such as
// "quorvane.vault.head.v2" or a provider's path such as "/v1/models" are not caught.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::testing {

inline constexpr std::array<std::string_view, 11> forbiddenOwnerWords = {
    "Mac",  "Macs", "macOS", "pasteboard", "Pasteboard", "v1", "v2", "V1", "V2",
    "this build renders", "Touch ID"};
// A variable name is this prefix and capitals, digits or underscores after it.
inline constexpr std::array<std::string_view, 2> forbiddenVariablePrefixes = {"QUORVANE_", "XDG_"};

inline bool isWordJoiner(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '/' || c == '-';
}

// Every forbidden word or variable name `text` holds, in the order the table lists them.
inline std::vector<std::string> forbiddenWordsIn(std::string_view text) {
    std::vector<std::string> found;
    const auto standsAlone = [&](std::size_t at, std::size_t length) {
        const bool before = at == 0 || !isWordJoiner(text[at - 1]);
        const std::size_t end = at + length;
        // A sentence's full stop after the word still ends it.
        const bool after = end == text.size() || !isWordJoiner(text[end]) ||
                           (text[end] == '.' && (end + 1 == text.size() || text[end + 1] == ' ' ||
                                                 text[end + 1] == '\n' || text[end + 1] == '"'));
        return before && after;
    };
    for (const std::string_view word : forbiddenOwnerWords) {
        for (std::size_t at = text.find(word); at != std::string_view::npos;
             at = text.find(word, at + 1)) {
            if (standsAlone(at, word.size())) {
                found.emplace_back(word);
                break;
            }
        }
    }
    for (const std::string_view prefix : forbiddenVariablePrefixes) {
        for (std::size_t at = text.find(prefix); at != std::string_view::npos;
             at = text.find(prefix, at + 1)) {
            std::size_t end = at + prefix.size();
            while (end < text.size() && ((text[end] >= 'A' && text[end] <= 'Z') ||
                                         (text[end] >= '0' && text[end] <= '9') || text[end] == '_' ||
                                         text[end] == '*')) {
                ++end;
            }
            if (end > at + prefix.size() && (at == 0 || !isWordJoiner(text[at - 1]))) {
                found.emplace_back(text.substr(at, end - at));
                break;
            }
        }
    }
    // Markdown's code quotes are the developer's notation; the labels show plain text.
    if (text.find('`') != std::string_view::npos) {
        found.emplace_back("`");
    }
    return found;
}

}  // namespace quorvane::testing
