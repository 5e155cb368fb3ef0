#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Names from outside (a project's, an environment's, a connection's, a client's, anything
// the metadata document holds, which any process of the owner's user may write) as the
// owner's prompts show them among their own words, and the words those prompts are made of.
namespace quorvane {

// A word of a text; [begin, end) are its bytes.
struct TextWord {
    std::size_t begin = 0;
    std::size_t end = 0;

    friend bool operator==(const TextWord&, const TextWord&) = default;
};

// The words of `text` that read as one of `wanted` (words in lower case), whatever their
// letter case, the compatibility forms and small capitals they are written in, the
// look-alike letters that draw them, the marks on their letters and what draws nothing
// inside them: "PAIRED", "p\u00E1ired", "pai\u200Dred", "p\u0430ired" with a Cyrillic
// \u0430, "\uFF50\uFF41\uFF49\uFF52\uFF45\uFF44" in fullwidth letters, "\u24DF\u24D0\u24D8\u24E1
// \u24D4\u24D3" in circled ones and "\u1D18\u1D00\u026A\u0280\u1D07\u1D05" in small capitals read
// as "paired", and so do words parted only by punctuation that parts no word ("pai\u00B7red"
// with a middle dot). A word is its letters whole: "repaired" holds no "paired"; each found
// takes in the marks on its last letter.
std::vector<TextWord> wordsReadingAs(std::string_view text,
                                     std::span<const std::string_view> wanted);

// An outside name as a prompt shows it among its own words: one bounded run of at most
// `longest` characters (platform::text::boundedRun) in which nothing reads as the prompt's:
// as in a quotation within a quotation, each double quotation mark, and each mark drawn
// like one, is its single counterpart (“ becomes ‘, ” becomes ’, " becomes '), a run of
// quotation marks is one and none carries a mark above it, so the name can never close the
// quotation marks a prompt puts around it; and a row title of the prompts (promptRowTitles)
// followed by a colon loses the colon ("Credential: fingerprint" reads "Credential
// fingerprint"), its words read as wordsReadingAs reads them and whatever blanks, hyphens
// and dashes stand between them ("Request-code:" loses it too). Any punctuation, symbol or
// modifier outside ASCII after a title stands as its colon, whatever it looks like
// ("Fingerprint\u2982", "Fingerprint\uA4FD", "Fingerprint\u0903"), but for a dash, a quotation
// mark ("Project\u2019s") and a picture drawn as an emoji. Only what is shown: what is
// stored, compared or written keeps the name as it is.
std::string distinctName(std::string_view name, std::size_t longest);

// Whether a reader of the prompts could take one name for the other: their letters and
// digits read alike as wordsReadingAs reads words (letter case, look-alike letters, accents
// and what draws nothing aside), whatever parts their words. Any run of characters that are
// neither letters nor digits is one separator, and two names that differ only in their
// separators read alike: "road-org", "road_org", "road.org", "road/org", "roadorg",
// "Road Org" and "r\u043Ead\u2011org" alike; "road-ops", "prod2" beside "prod" and "GitHub 2"
// beside "GitHub" not. A letter drawn as nothing but a line ("\u3161", "\u01C0", "\u04CF")
// reads as the letter or as what parts words, so "road\u3161org" reads as "road-org" and
// "road\u01C0org" as both "road-org" and "roadlorg", but for one among the letters of its
// own word (the palochka in "\u04C0\u0430", the Hangul vowel in "\u314B\u3161"); so does
// a letter whose look is a line or what parts words (a slash, a dot, a plus, "!", a dash,
// two bars) where it stands between letters of one script and belongs to no word around
// it, being of another script ("road\u0627org" with an Arabic alef, "road\u4E00org",
// "road\u30CEorg", the ideograph one between kana or Hangul, an "l" or "I" of ASCII in
// "\u9879\u76EEl\u6D4B\u8BD5", "road\u0627\u0627org" drawn as "road||org") or a letter no
// language's words are written with among letters that are ("road\u01C3org"); kana between
// Han letters is of their words ("\u5C71\u30CE\u5185" and "\u5C71\u5185" are two names);
// letters drawn as blanks ("\u3164") part words as blanks do. Letters of two scripts drawn
// alike read alike ("\u30AB\u30FC\u30C8" and "\u529B\u30FC\u30C8"). The vowel signs and
// spacing marks of a script's words, and the modifier letters they are written with (the
// long-vowel mark after kana, or after a letter drawn as kana), are part of the word, and
// so is the ideograph one beside Han letters or at a name's end: "\u30D3\u30FC\u30EB" and
// "\u30D3\u30EB", "\u4E00\u90CE" and "\u90CE", "team\u4E00" and "team",
// "\u0930\u093E\u092E" and "\u0930\u092E" are two names each, while a dash drawn as the
// long-vowel mark after kana reads as either. A picture drawn as an emoji counts beside
// letters as a letter does ("ci-\U0001F680" and "ci-" are two names), but for one drawn as
// a sign that parts words ("\u2796").
// Names of no letter or digit read alike when their characters do, and a name whose only
// letters are lines reads by them as letters.
bool namesReadAlike(std::string_view first, std::string_view second);

}  // namespace quorvane
