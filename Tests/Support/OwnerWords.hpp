#pragma once

// What no text an owner or an agent reads on this Linux program may say: the macOS words,
// the developer's versions of the design and of the program, the developer's notation
// (sizes in points, a "pixel ramp", the "control plane") and the names of the variables a
// development launch honours; and, on a computer with no account service, what only an
// account service gives. Each word counts whole: a letter, digit, underscore, dot, slash or dash beside it
// makes it part of something else, so "Machine", a stored id such as
// "quorvane.vault.head.v2" or a provider's path such as "/v1/models" are not caught.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::testing {

inline constexpr std::array<std::string_view, 17> forbiddenOwnerWords = {
    "Mac",          "Macs",          "macOS",         "pasteboard",   "Pasteboard",
    "v1",           "v2",            "V1",            "V2",           "this build renders",
    "Touch ID",     "this laptop",   "this version",  "This version", "pixel ramp",
    "control plane", "Control plane"};
// A size in the design's points: a number, a space and "points" or "pt".
inline constexpr std::array<std::string_view, 4> forbiddenUnits = {"points", "point", "pt", "pts"};
// What a build with no account service has none of: a sign-in, a sign-out, an account of
// the owner's with Quorvane, linked computers or a phone paired through the account, nor
// the servers and the phone maker's notifications that would carry approvals to it.
inline constexpr std::array<std::string_view, 15> accountServiceWords = {
    "Log out",      "Sign out",     "Continue with Google", "Continue with email",
    "your account", "Your account", "Pair a phone",         "until paired",
    "linked computers", "Quorvane's servers", "its servers", "Apple",
    "iPhone",       "push notification", "push notifications"};
// A variable name is this prefix and capitals, digits or underscores after it.
inline constexpr std::array<std::string_view, 2> forbiddenVariablePrefixes = {"QUORVANE_", "XDG_"};

inline bool isWordJoiner(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '/' || c == '-';
}

// Whether `word` stands alone in `text` at `at`: a sentence's full stop after it still ends it.
inline bool standsAlone(std::string_view text, std::size_t at, std::size_t length) {
    const bool before = at == 0 || !isWordJoiner(text[at - 1]);
    const std::size_t end = at + length;
    const bool after = end == text.size() || !isWordJoiner(text[end]) ||
                       (text[end] == '.' && (end + 1 == text.size() || text[end + 1] == ' ' ||
                                             text[end + 1] == '\n' || text[end + 1] == '"'));
    return before && after;
}

// Every word of `words` that stands alone somewhere in `text`, in the list's order.
template <std::size_t N>
std::vector<std::string> wordsIn(std::string_view text, const std::array<std::string_view, N>& words) {
    std::vector<std::string> found;
    for (const std::string_view word : words) {
        for (std::size_t at = text.find(word); at != std::string_view::npos;
             at = text.find(word, at + 1)) {
            if (standsAlone(text, at, word.size())) {
                found.emplace_back(word);
                break;
            }
        }
    }
    return found;
}

// Every forbidden word, size in points or variable name `text` holds, in the order the
// tables list them.
inline std::vector<std::string> forbiddenWordsIn(std::string_view text) {
    std::vector<std::string> found = wordsIn(text, forbiddenOwnerWords);
    for (const std::string_view unit : forbiddenUnits) {
        bool seen = false;
        for (std::size_t at = text.find(unit); at != std::string_view::npos && !seen;
             at = text.find(unit, at + 1)) {
            // "640 points", "12 pt": a digit and one space before the unit.
            seen = standsAlone(text, at, unit.size()) && at >= 2 && text[at - 1] == ' ' &&
                   text[at - 2] >= '0' && text[at - 2] <= '9';
        }
        if (seen) {
            found.emplace_back(unit);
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

// What `text` offers or says that only an account service gives, in the table's order.
inline std::vector<std::string> accountServiceWordsIn(std::string_view text) {
    return wordsIn(text, accountServiceWords);
}

}  // namespace quorvane::testing
