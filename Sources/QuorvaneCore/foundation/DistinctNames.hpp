#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Names from outside (a project's, an environment's, a connection's, a client's, anything
// the metadata document holds, which any process of the owner's user may write) as the
// owner's prompts show them among their own words, and the words those prompts are made of.
namespace quorvane {

// One word of a text: a run of letters, marks, digits and connector punctuation, with the
// invisible characters inside it (a zero-width joiner between two letters draws nothing);
// [begin, end) are its bytes.
struct TextWord {
    std::size_t begin = 0;
    std::size_t end = 0;
};
std::vector<TextWord> textWords(std::string_view text);

// Whether `word` reads as `wanted` (a word in lower case), whatever its letter case, the
// invisible characters inside it, the compatibility forms and small capitals it is written
// in and the look-alike letters that draw it: "PAIRED", "pai\u200Dred", "pаired" with a
// Cyrillic а, "credentia1", "\uFF50\uFF41\uFF49\uFF52\uFF45\uFF44" in fullwidth letters
// and "\u1D18\u1D00\u026A\u0280\u1D07\u1D05" in small capitals read as the words they
// imitate.
bool readsAs(std::string_view word, std::string_view wanted);

// An outside name as a prompt shows it among its own words: one bounded run of at most
// `longest` characters (platform::text::boundedRun) in which nothing reads as the prompt's:
// as in a quotation within a quotation, each double quotation mark, and each mark drawn
// like one, is its single counterpart (“ becomes ‘, ” becomes ’, " becomes '), a run of
// quotation marks is one and none carries a mark above it, so the name can never close the
// quotation marks a prompt puts around it; and a row title of the prompts (promptRowTitles)
// followed by a colon of any look loses the colon ("Credential: fingerprint" reads
// "Credential fingerprint"), its words read as readsAs reads them and whatever blanks,
// hyphens and dashes stand between them ("Request-code:" loses it too). Only what is
// shown: what is stored, compared or written keeps the name as it is.
std::string distinctName(std::string_view name, std::size_t longest);

}  // namespace quorvane
