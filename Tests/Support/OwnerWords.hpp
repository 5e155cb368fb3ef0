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

// The owner approves in a prompt of its own on this computer's screen, not in a sheet of
// the window: "approval sheet" is the design's word for it.
inline constexpr std::array<std::string_view, 19> forbiddenOwnerWords = {
    "Mac",          "Macs",          "macOS",         "pasteboard",   "Pasteboard",
    "v1",           "v2",            "V1",            "V2",           "this build renders",
    "Touch ID",     "this laptop",   "this version",  "This version", "pixel ramp",
    "control plane", "Control plane", "approval sheet", "approval sheets"};
// A size in the design's points: a number, a space and "points" or "pt".
inline constexpr std::array<std::string_view, 4> forbiddenUnits = {"points", "point", "pt", "pts"};
// What a build with no account service has none of: a sign-in, a sign-out, an account of
// the owner's with Quorvane, linked computers or a phone paired through the account, nor
// the servers and the phone maker's notifications that would carry approvals to it.
inline constexpr std::array<std::string_view, 17> accountServiceWords = {
    "Log out",      "Sign out",     "Continue with Google", "Continue with email",
    "your account", "Your account", "Pair a phone",         "until paired",
    "linked computers", "Quorvane's servers", "its servers", "Apple",
    "iPhone",       "push notification", "push notifications", "When I'm away",
    "one-time ceremony"};
// The developer's names for what the owner is to be told in words, and what this Linux
// program has none of: a signed app bundle, the development build's screenshot routes. An
// owner reads none of them, in either build (agents' tool descriptions keep theirs).
// The foot of the sidebar is the "rail's footer" only in the code.
inline constexpr std::array<std::string_view, 9> codeNameWords = {
    "signed app",       "screenshot route",  "screenshot routes",  "native approval",
    "notarized",        "no-secret-to-process", "profile-authorized", "stdio",
    "rail's footer"};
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

// Every word of `words` (a table or a list of strings) that stands alone somewhere in
// `text`, in the list's order.
template <class Words>
std::vector<std::string> wordsIn(std::string_view text, const Words& words) {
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

// Every developer's name of `codeNameWords` in `text`, and every identifier of `identifiers`
// (a tool's, an operation's or a capability's name, as the code writes it) that stands
// alone in it: "quorvane_provision", "cloudflare.workers.deploy", "client.identify".
inline std::vector<std::string> codeNamesIn(std::string_view text,
                                            const std::vector<std::string>& identifiers) {
    std::vector<std::string> found = wordsIn(text, codeNameWords);
    for (std::string& identifier : wordsIn(text, identifiers)) {
        found.push_back(std::move(identifier));
    }
    return found;
}

// --- Reference codes -------------------------------------------------------------------
// The developer's reference codes for an item of work, a finding or a decision: capitals,
// a dash and a number ("BL-069", "O-10", "DB17-H1"), and a decision's "D" and number ("D6",
// "decision D6"). A person reads nothing in them. Standards, algorithms and products are
// written the same way and are words: "SHA-256", "AES-256-GCM", "P-256", "UTF-8",
// "ISO-8601", "RFC-9180", "GPT-4", and Cloudflare's "D1" database; those stand here by
// their capitals. An identifier, a path, a version or a UUID holds such a shape inside a
// longer word ("E1F2A3B4-C5D6-4E7F", "quorvane.D6", "/v1/BL-1") and is left alone.
inline constexpr std::array<std::string_view, 26> referenceCodeLookAlikes = {
    "SHA", "AES", "UTF",  "ISO", "IEC",  "IEEE", "ECMA", "ANSI", "RFC",
    "P",   "RSA", "HMAC", "FNV", "CRC",  "MD",   "ES",   "RS",   "HS",
    "PS",  "EC",  "GPT",  "TLS", "HTTP", "X",    "DES",  "PKCS"};
inline constexpr std::array<std::string_view, 1> decisionCodeLookAlikes = {"D1"};

namespace owner_words_detail {

inline bool isCapital(char c) {
    return c >= 'A' && c <= 'Z';
}
inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// `part` is 1 to 4 capitals and then at most 3 digits; `capitals` gets the capitals.
inline bool isCodeHead(std::string_view part, std::string_view& capitals) {
    std::size_t at = 0;
    while (at < part.size() && isCapital(part[at])) {
        ++at;
    }
    capitals = part.substr(0, at);
    std::size_t digits = 0;
    while (at + digits < part.size() && isDigit(part[at + digits])) {
        ++digits;
    }
    return !capitals.empty() && capitals.size() <= 4 && digits <= 3 && at + digits == part.size();
}

// `part` is at most 2 capitals and then 1 to 4 digits.
inline bool isCodeNumber(std::string_view part) {
    std::size_t at = 0;
    while (at < part.size() && at < 2 && isCapital(part[at])) {
        ++at;
    }
    const std::size_t digits = part.size() - at;
    if (digits == 0 || digits > 4) {
        return false;
    }
    for (std::size_t i = at; i < part.size(); ++i) {
        if (!isDigit(part[i])) {
            return false;
        }
    }
    return true;
}

template <std::size_t N>
bool listed(std::string_view word, const std::array<std::string_view, N>& list) {
    for (const std::string_view entry : list) {
        if (entry == word) {
            return true;
        }
    }
    return false;
}

// Whether the word before `at` in `text` is "decision", in any case.
inline bool afterDecision(std::string_view text, std::size_t at) {
    constexpr std::string_view word = "decision ";
    if (at < word.size()) {
        return false;
    }
    const std::string_view before = text.substr(at - word.size(), word.size());
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = before[i];
        const char lower = isCapital(c) ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != word[i]) {
            return false;
        }
    }
    return at == word.size() || !isWordJoiner(text[at - word.size() - 1]);
}

// "BL-069", "O-10", "DB17-H1": a head of capitals (and digits), one dash and a number;
// a standard's capitals before a bare number ("SHA-256") are a word.
inline bool isDashCode(std::string_view word) {
    const std::size_t dash = word.find('-');
    if (dash == std::string_view::npos || word.find('-', dash + 1) != std::string_view::npos) {
        return false;
    }
    const std::string_view head = word.substr(0, dash);
    std::string_view capitals;
    if (!isCodeHead(head, capitals) || !isCodeNumber(word.substr(dash + 1))) {
        return false;
    }
    return capitals.size() != head.size() || !listed(capitals, referenceCodeLookAlikes);
}

// "D6", "D49": a decision's letter and number; Cloudflare's "D1" only after "decision".
inline bool isDecisionCode(std::string_view word, bool afterTheWordDecision) {
    if (word.size() < 2 || word.size() > 4 || word[0] != 'D') {
        return false;
    }
    for (const char c : word.substr(1)) {
        if (!isDigit(c)) {
            return false;
        }
    }
    return afterTheWordDecision || !listed(word, decisionCodeLookAlikes);
}

}  // namespace owner_words_detail

// Every reference code `text` holds, in the order they stand.
inline std::vector<std::string> referenceCodesIn(std::string_view text) {
    using namespace owner_words_detail;
    std::vector<std::string> found;
    std::size_t at = 0;
    while (at < text.size()) {
        if (!isWordJoiner(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && isWordJoiner(text[end])) {
            ++end;
        }
        std::string_view word = text.substr(at, end - at);
        // A sentence's full stops after a word still end it.
        while (!word.empty() && word.back() == '.') {
            word.remove_suffix(1);
        }
        // A dot, a slash or an underscore inside makes it a path, an id or a version.
        if (word.find_first_of("./_") == std::string_view::npos &&
            (isDashCode(word) || isDecisionCode(word, afterDecision(text, at)))) {
            found.emplace_back(word);
        }
        at = end;
    }
    return found;
}

}  // namespace quorvane::testing
