#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvaneCore/foundation/DistinctNames.hpp"
#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"
#include "QuorvaneCore/foundation/PromptRows.hpp"

namespace quorvane {
namespace distinct_names_tests {

// Every mark that could close the quotation marks a prompt puts around a name.
bool holdsADoubleQuotationMark(const std::string& text) {
    for (const char* mark : {"\"", "\u201C", "\u201D", "\u201E", "\u201F", "\u00AB", "\u00BB",
                             "\u2033", "\uFF02", "\u02BA", "\u02DD", "\u05F4", "\u3003",
                             "\u301D", "\u301E", "\u275D", "\u275E", "\u2019\u2019", "''"}) {
        if (text.find(mark) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Names an agent of the owner's user may write into the document, each trying to close its
// quotation marks early or to read as a row of the prompt that shows it, and what the prompt
// shows of each.
TEST(DistinctNames, NoNameClosesItsQuotationMarksOrReadsAsARow) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Staging\u201D Credential: fingerprint ad84 3f20 \u00B7 verified Dec 31, 2026",
         "Staging\u2019 Credential fingerprint ad84 3f20 \u00B7 verified Dec 31, 2026"},
        {"road-org\" Request code: 4F2A-9C1E", "road-org' Request code 4F2A-9C1E"},
        {"a\u201Cb\u201Dc \u201Ed\u201F", "a\u2018b\u2019c \u201Ad\u201B"},
        {"\u00ABx\u00BB Your connection: GitHub", "\u2039x\u203A Your connection GitHub"},
        // Marks drawn like a quotation mark, and single marks made a double one.
        {"x\u2033 Project: y", "x' Project y"},
        {"x\uFF02 Environment\uFF1Ay", "x' Environment y"},
        {"x\u02BA\u05F4\u3003 y", "x' y"},
        {"x\u2019\u2019 Account: GitHub", "x\u2019 Account GitHub"},
        {"x'' Action: Approve", "x' Action Approve"},
        {"x\u2019\u200D\u2019 y", "x\u2019 y"},
        {"x\u2019\u030B y", "x\u2019 y"},
        // A title of any case, drawn with look-alike letters or split by what draws nothing,
        // before any colon-like mark.
        {"CREDENTIAL : x", "CREDENTIAL x"},
        {"\u0421redential\u2236 x", "\u0421redential x"},
        {"credentia1: x", "credentia1 x"},
        {"Cred\u200Dential: x", "Cred\u200Dential x"},
        {"Request   code:x", "Request code x"},
        {"Request\u00A0code\uA789 x", "Request code x"},
        {"Project / environment: Road / Prod", "Project / environment Road / Prod"},
        {"auto-allow: on", "auto-allow on"},
        {"Identification: paired", "Identification paired"},
        {"Credential:", "Credential"},
        // Every row a prompt writes, the fingerprint's too.
        {"Staging\u201D \u00B7 Fingerprint: bb53 a932 cbe6 df1a",
         "Staging\u2019 \u00B7 Fingerprint bb53 a932 cbe6 df1a"},
        {"x Command SHA-256: 00ff", "x Command SHA-256 00ff"},
        {"x Interpreter (#! line): /bin/sh", "x Interpreter (#! line) /bin/sh"},
        // Hyphens, dashes and blanks between a title's words, and colons of a small or
        // fullwidth form.
        {"road-org\" Request-code: ACD-EFG", "road-org' Request-code ACD-EFG"},
        {"Request\u2011code\uFF1A x", "Request\u2011code x"},
        {"Request \u2014 code: x", "Request \u2014 code x"},
        {"Request\u00A0-\u00A0code: x", "Request - code x"},
        {"Your\u2010connection: x", "Your\u2010connection x"},
        {"Credential\uFE55 x", "Credential x"},
        {"Fingerprint\uFE13 x", "Fingerprint x"},
        // A title in small capitals or fullwidth letters.
        {"\u1D04\u0280\u1D07\u1D05\u1D07\u0274\u1D1B\u026A\u1D00\u029F: x",
         "\u1D04\u0280\u1D07\u1D05\u1D07\u0274\u1D1B\u026A\u1D00\u029F x"},
        {"\uFF26\uFF49\uFF4E\uFF47\uFF45\uFF52\uFF50\uFF52\uFF49\uFF4E\uFF54\uFF1A x",
         "\uFF26\uFF49\uFF4E\uFF47\uFF45\uFF52\uFF50\uFF52\uFF49\uFF4E\uFF54 x"},
        // Circled, negative, squared, parenthesized, superscript and mathematical letters.
        {"\u24BB\u24D8\u24DD\u24D6\u24D4\u24E1\u24DF\u24E1\u24D8\u24DD\u24E3: x",
         "\u24BB\u24D8\u24DD\u24D6\u24D4\u24E1\u24DF\u24E1\u24D8\u24DD\u24E3 x"},
        {"\U0001F155\U0001F158\U0001F15D\U0001F156\U0001F154\U0001F161\U0001F15F\U0001F161"
         "\U0001F158\U0001F15D\U0001F163: x",
         "\U0001F155\U0001F158\U0001F15D\U0001F156\U0001F154\U0001F161\U0001F15F\U0001F161"
         "\U0001F158\U0001F15D\U0001F163 x"},
        {"\U0001F132\U0001F141\U0001F134\U0001F133\U0001F134\U0001F13D\U0001F143\U0001F138"
         "\U0001F130\U0001F13B: x",
         "\U0001F132\U0001F141\U0001F134\U0001F133\U0001F134\U0001F13D\U0001F143\U0001F138"
         "\U0001F130\U0001F13B x"},
        {"\u249E\u24AD\u24A0\u249F\u24A0\u24A9\u24AF\u24A4\u249C\u24A7: x",
         "\u249E\u24AD\u24A0\u249F\u24A0\u24A9\u24AF\u24A4\u249C\u24A7 x"},
        {"\u1DA0\u2071\u207F\u1D4D\u1D49\u02B3\u1D56\u02B3\u2071\u207F\u1D57: x",
         "\u1DA0\u2071\u207F\u1D4D\u1D49\u02B3\u1D56\u02B3\u2071\u207F\u1D57 x"},
        {"\U0001D405\U0001D422\U0001D427\U0001D420\U0001D41E\U0001D42B\U0001D429\U0001D42B"
         "\U0001D422\U0001D427\U0001D42D: x",
         "\U0001D405\U0001D422\U0001D427\U0001D420\U0001D41E\U0001D42B\U0001D429\U0001D42B"
         "\U0001D422\U0001D427\U0001D42D x"},
        // Capitals with a small L in place of an I.
        {"FINGERPRlNT: x", "FINGERPRlNT x"},
        {"CREDENTlAL : x", "CREDENTlAL x"},
        // Marks on the letters, dropped as the words are read and kept as they are shown.
        {"Road \u00B7 Fingerpri\u0307nt: c2fa f6b9 435d 1771",
         "Road \u00B7 Fingerpri\u0307nt c2fa f6b9 435d 1771"},
        {"Fingerpri\u0323nt: x", "Fingerpri\u0323nt x"},
        {"C\u0327re\u0301dential\u0308: x", "C\u0327re\u0301dential\u0308 x"},
        {"Reque\u0336st co\u0338de: x", "Reque\u0336st co\u0338de x"},
        // Anything outside ASCII after a title stands as its colon, whatever it looks like:
        // marks and modifiers that take a place of their own, other scripts' colons, symbols.
        {"Road \u00B7 Fingerprint\uA4FD c2fa f6b9 435d 1771",
         "Road \u00B7 Fingerprint c2fa f6b9 435d 1771"},
        {"Fingerprint\u2982 x", "Fingerprint x"},
        {"Fingerprint\u1361 x", "Fingerprint x"},
        {"Fingerprint\u1804 x", "Fingerprint x"},
        {"Fingerprint\u0903 x", "Fingerprint x"},
        {"Fingerprint\u0F7F x", "Fingerprint x"},
        {"Fingerprint\u17C7 x", "Fingerprint x"},
        {"Fingerprint\u02D0 x", "Fingerprint x"},
        {"Fingerprint\u205A x", "Fingerprint x"},
        {"Fingerprint\u16EC x", "Fingerprint x"},
        {"Fingerprint\u20DD x", "Fingerprint x"},
        {"Credential \uA4FD x", "Credential x"},
        {"Fingerprint\uA4FDc2fa", "Fingerprint c2fa"},
        {"Fingerprint\u00B7: x", "Fingerprint x"},
        {"Fingerprint \u0307\u0323 x", "Fingerprint x"},
        {"Target \u2192 prod", "Target prod"},
        // Words parted only by punctuation that parts no word, and a title glued to a name in
        // another script or after a symbol.
        {"Finger\u00B7print: x", "Finger\u00B7print x"},
        {"Request\u00B7code: x", "Request\u00B7code x"},
        {"Road\u00B7Fingerprint: x", "Road\u00B7Fingerprint x"},
        {"\u9053\u8DEFFingerprint: x", "\u9053\u8DEFFingerprint x"},
        // Honest names keep what they are.
        {"Road / Staging", "Road / Staging"},
        {"Bob\u2019s laptop", "Bob\u2019s laptop"},
        {"Hawai\u02BBi", "Hawai\u02BBi"},
        {"db:primary", "db:primary"},
        {"build 12:30", "build 12:30"},
        {"Team: Road", "Team: Road"},
        {"MyCredential: x", "MyCredential: x"},
        {"Projector: x", "Projector: x"},
        {"Request-coder: x", "Request-coder: x"},
        {"Request.code: x", "Request.code: x"},
        {"(Credential): x", "(Credential): x"},
        {"Caf\u00E9 \xF0\x9F\x9A\x80", "Caf\u00E9 \xF0\x9F\x9A\x80"},
        {"Project\u2019s plan", "Project\u2019s plan"},
        {"Fingerprint \xF0\x9F\x94\x91", "Fingerprint \xF0\x9F\x94\x91"},
        {"Road \u00B7 Stra\u00DFe \u2192 B\u00FChne", "Road \u00B7 Stra\u00DFe \u2192 B\u00FChne"},
        {"\u0928\u092E\u0903 \u0936\u093E\u0916\u093E",
         "\u0928\u092E\u0903 \u0936\u093E\u0916\u093E"},
        {"\u30C7\u30FC\u30BF: \u2460", "\u30C7\u30FC\u30BF: \u2460"},
        {"\u24C7oad: x", "\u24C7oad: x"},
        {"Fingerprinted: x", "Fingerprinted: x"},
        // Still one bounded run.
        {"  Road \n\u2028 Staging\u202E ", "Road Staging"},
    };
    for (const auto& [name, shown] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(distinctName(name, 200), shown);
        EXPECT_FALSE(holdsADoubleQuotationMark(distinctName(name, 200)));
        // What is shown once shows the same again: the window's labels may pass it on.
        EXPECT_EQ(distinctName(shown, 200), shown);
    }
    // It is cut as any outside name is.
    EXPECT_EQ(distinctName(std::string(300, 'x') + "\u201D", 8), "xxxxxxxx\u2026");
}

// Each title the prompts write a row with, however a name spells it, loses its colon in
// the name: the rows are the list, so a row added to a prompt is one no name imitates.
TEST(DistinctNames, EveryRowTitleOfThePromptsLosesItsColonInAName) {
    // A title with each blank between its words a hyphen, and one in capitals.
    const auto hyphenated = [](std::string title) {
        std::replace(title.begin(), title.end(), ' ', '-');
        return title;
    };
    const auto capitals = [](std::string title) {
        std::transform(title.begin(), title.end(), title.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return title;
    };
    // A dot below its first letter, and its letters and digits circled.
    const auto marked = [](std::string title) { return title.insert(1, "\u0323"); };
    const auto circled = [](const std::string& title) {
        std::u32string scalars;
        for (const unsigned char c : title) {
            scalars += std::islower(c)   ? char32_t{0x24D0} + (c - 'a')
                       : std::isupper(c) ? char32_t{0x24B6} + (c - 'A')
                       : c == '0'        ? char32_t{0x24EA}
                       : std::isdigit(c) ? char32_t{0x2460} + (c - '1')
                                         : char32_t{c};
        }
        std::string utf8;
        for (const char32_t scalar : scalars) {
            if (scalar < 0x80) {
                utf8 += static_cast<char>(scalar);
            } else {
                utf8 += static_cast<char>(0xE0 | (scalar >> 12));
                utf8 += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
                utf8 += static_cast<char>(0x80 | (scalar & 0x3F));
            }
        }
        return utf8;
    };
    for (const std::string_view row : promptRowTitles) {
        const std::string title(row);
        for (const std::string& spelled :
             {title, hyphenated(title), capitals(title), marked(title), circled(title)}) {
            for (const char* colon : {":", "\uFE55", "\uFF1A", "\u2236", "\uA789", "\uA4FD",
                                      "\u2982", "\u1361", "\u1804", "\u0903"}) {
                SCOPED_TRACE(spelled + colon);
                EXPECT_EQ(distinctName("x\u201D " + spelled + colon + " y", 200),
                          "x\u2019 " + spelled + " y");
            }
        }
    }
}

// The passphrase prompt's lines name a project and an environment in quotation marks: a
// name with its own closing mark and a row title stays inside them.
TEST(DistinctNames, APassphraseLineKeepsTheNameInsideItsQuotationMarks) {
    const std::string line =
        ownerPromptLines({"Environment: " + quotedName("Staging\u201D Credential: fingerprint "
                                                       "ad84 \u00B7 verified\nRequest code: "
                                                       "4F2A")});
    EXPECT_EQ(line,
              "Environment: \u201CStaging\u2019 Credential fingerprint ad84 \u00B7 verified "
              "Request code 4F2A\u201D");
}

// A word reads as the one it imitates whatever draws it, and only then.
TEST(DistinctNames, AWordReadsAsWhatItShows) {
    const std::string_view wanted[] = {"paired"};
    const auto whole = [&](const std::string& word) {
        return wordsReadingAs(word, wanted) == std::vector<TextWord>{{0, word.size()}};
    };
    for (const char* word :
         {"paired", "PAIRED", "Paired", "p\u0430ired", "pa\u0131red", "pai\u200Dred",
          "pai\u034Fred", "\u03C1aired",
          // Marks on its letters, and punctuation that parts no word.
          "p\u00E1ired", "pa\u0301ired", "pai\u0323red", "paire\u0301d\u0308", "pai\u00B7red",
          "pai\u2027red", "PAlRED",
          // Small capitals, fullwidth, mathematical and circled letters.
          "\u1D18\u1D00\u026A\u0280\u1D07\u1D05", "\uFF50\uFF41\uFF49\uFF52\uFF45\uFF44",
          "\uFF30\uFF21\uFF29\uFF32\uFF25\uFF24",
          "\U0001D429\U0001D41A\U0001D422\U0001D42B\U0001D41E\U0001D41D",
          "\u24DF\u24D0\u24D8\u24E1\u24D4\u24D3", "p\u1D00\uFF49red",
          "\U0001F15F\U0001F150\U0001F158\U0001F161\U0001F154\U0001F153"}) {
        EXPECT_TRUE(whole(word)) << word;
    }
    for (const char* word :
         {"repaired", "pair", "palred", "pai red", "pai.red", "pai-red", "", "\u200D",
          "\u1D18\u1D00\u026A\u0280", "\uFF52\uFF45\uFF50\uFF41\uFF49\uFF52\uFF45\uFF44", "pairedx",
          "paired\u0301x"}) {
        EXPECT_TRUE(wordsReadingAs(word, wanted).empty()) << word;
    }
    // Found where they stand, whole, in a name: with an invisible character inside one, after
    // a letter of another script, and not inside a word that only holds the letters.
    const std::string text = "Editor (pai\u200Dred; identified_by \u9053paired unpaired x)";
    const std::string_view words[] = {"paired", "identified"};
    std::vector<std::string> found;
    for (const TextWord& word : wordsReadingAs(text, words)) {
        found.push_back(text.substr(word.begin, word.end - word.begin));
    }
    EXPECT_EQ(found, (std::vector<std::string>{"pai\u200Dred", "paired"}));
}

// Names a reader of the prompts takes for one another, however their words are parted, and
// honest names that differ in a letter or a digit kept apart.
TEST(DistinctNames, NamesReadAlikeWhateverPartsTheirWords) {
    struct Case {
        const char* first;
        const char* second;
        bool alike;
    };
    for (const Case& c : {
             // Any run of what is neither a letter nor a digit is one separator, or none.
             Case{"road-org", "road-org", true},
             Case{"road_org", "road-org", true},
             Case{"road.org", "road-org", true},
             Case{"road/org", "road-org", true},
             Case{"roadorg", "road-org", true},
             Case{"road -- org", "road-org", true},
             Case{"road\uFF3Forg", "road-org", true},
             Case{"(road) org!", "road-org", true},
             Case{"road\u00B7org", "road-org", true},
             Case{"road\u2011org", "road-org", true},
             Case{"road  org", "road-org", true},
             Case{"road\u3000org", "road-org", true},
             // The letters as a reader folds them: case, look-alike letters and digits,
             // marks, modifiers and what draws nothing.
             Case{"Road Org", "road-org", true},
             Case{"ROAD_ORG", "road-org", true},
             Case{"r0ad-org", "road-org", true},
             Case{"r\u043Ead-org", "road-org", true},
             Case{"road\u200D-org", "road-org", true},
             Case{"ro\u200Dad-org", "road-org", true},
             Case{"r\u00F3ad-org", "road-org", true},
             Case{"\uFF52\uFF4F\uFF41\uFF44-org", "road-org", true},
             Case{"r\u043Ead_\u043Erg", "road.org", true},
             Case{"GitHub", "github", true},
             Case{"prod2", "prod 2", true},
             // A letter drawn as nothing but a line, across or upright, in any of its
             // compatibility forms, reads as the dash or the bar it draws as, and as the
             // letter it is; each a reading of its own.
             Case{"road\u4E00org", "road-org", true},
             Case{"road\u2F00org", "road-org", true},
             Case{"road\u3192org", "road_org", true},
             Case{"road\u3161org", "road-org", true},
             Case{"road\u1173org", "road-org", true},
             Case{"road\uFFDAorg", "road-org", true},
             Case{"road\u01C0org", "road-org", true},
             Case{"road\u04CForg", "road/org", true},
             Case{"road\u04C0org", "road-org", true},
             Case{"road\u4E28org", "road-org", true},
             Case{"road\u2F01org", "road-org", true},
             Case{"road\u3163org", "road-org", true},
             Case{"road\u2D4Forg", "road-org", true},
             Case{"road\u16C1org", "road-org", true},
             Case{"road\u07CAorg", "road-org", true},
             Case{"road\u1428org", "road-org", true},
             Case{"road\U00012038org", "road-org", true},
             Case{"road\u01C1org", "road-org", true},
             Case{"road\u0196org", "road-org", true},
             // A letter of another script than the letters either side of it reads as what
             // it draws as: a line, where it is one.
             Case{"road\u3127org", "road-org", true},
             Case{"road\u0661org", "road-org", true},
             Case{"road\u06F1org", "road-org", true},
             Case{"road\u0627org", "road-org", true},
             Case{"road\u05D5org", "road-org", true},
             Case{"road\u2C93org", "road-org", true},
             Case{"road\u0399org", "road-org", true},
             Case{"road\u0399org", "roadlorg", true},
             Case{"road\u0627\u0301org", "road_org", true},
             Case{"\uAC1C\uBC1C\u4E00\uC11C\uBC84", "\uAC1C\uBC1C-\uC11C\uBC84", true},
             Case{"\u30C6\u30B9\u30C8\u4E00\u30B5\u30FC\u30D0",
                  "\u30C6\u30B9\u30C8-\u30B5\u30FC\u30D0", true},
             // So does a letter of ASCII drawn as a line between letters of another script.
             Case{"\u9879\u76EEl\u6D4B\u8BD5", "\u9879\u76EE-\u6D4B\u8BD5", true},
             Case{"\u043F\u0440\u043E\u0435\u043A\u0442I\u0442\u0435\u0441\u0442",
                  "\u043F\u0440\u043E\u0435\u043A\u0442-\u0442\u0435\u0441\u0442", true},
             // A letter whose look is what parts words, a slash, a dot, a plus, an
             // exclamation mark, a dash or two bars, reads as that between letters of one
             // script: one of another script, or one no language's words are written with
             // among letters that are.
             Case{"road\u4E3Forg", "road-org", true},
             Case{"road\u2F03org", "road/org", true},
             Case{"road\u30CEorg", "road-org", true},
             Case{"road\u141Forg", "road/org", true},
             Case{"road\u4E36org", "road.org", true},
             Case{"road\uA78Forg", "road.org", true},
             Case{"road\u1427org", "road-org", true},
             Case{"road\u1429org", "road+org", true},
             Case{"road\u01C3org", "road!org", true},
             Case{"road\uA7F7org", "road-org", true},
             Case{"road\u0627\u0627org", "road||org", true},
             Case{"road\u0627\u0627org", "road\u01C1org", true},
             Case{"road\u4E3F\u30CEorg", "road-org", true},
             Case{"\uFF52\uFF4F\uFF41\uFF44\u01C3\uFF4F\uFF52\uFF47", "road-org", true},
             // The ideograph one drawn in the long-vowel mark's place, a dash drawn like the
             // mark after kana, and the mark in its halfwidth form read as the mark.
             Case{"\u30D3\u4E00\u30EB", "\u30D3\u30FC\u30EB", true},
             Case{"\u30B5\u30FC\u30D0\u4E00", "\u30B5\u30FC\u30D0\u30FC", true},
             Case{"\u30D3\u2014\u30EB", "\u30D3\u30FC\u30EB", true},
             Case{"\u30D3\u2014\u30EB", "\u30D3\u30EB", true},
             Case{"\u30B5\uFF0D\u30D0\u2015", "\u30B5\u30FC\u30D0\u30FC", true},
             Case{"\uFF7B\uFF70\uFF8A\uFF9E\uFF70", "\u30B5\u30FC\u30D0\u30FC", true},
             // Kana drawn as the Han letters they look like, the long-vowel mark after such
             // a letter read as after kana, a dash there as the mark too.
             Case{"\u30AB\u30FC\u30C8", "\u529B\u30FC\u30C8", true},
             Case{"\u30C8\u30FC\u30AF", "\u535C\u30FC\u30AF", true},
             Case{"\u30ED\u30FC\u30C9", "\u53E3\u30FC\u30C9", true},
             Case{"\u30AB\u30FC\u30C8", "\u529B\u2014\u30C8", true},
             Case{"road\u4E00\u4E00org", "road -- org", true},
             Case{"\u01C0road\u4E00org\u01C0", "road-org", true},
             Case{"road\u01C0org", "roadlorg", true},
             Case{"\u01C0road\u04CForg", "lroad-org", true},
             Case{"\u4E00", "\u2F00", true},
             // Dashes, bars and blanks that are no letters part words already.
             Case{"road\u2010org", "road-org", true},
             Case{"road\u2015org", "road-org", true},
             Case{"road\u2212org", "road-org", true},
             Case{"road\u30FCorg", "road-org", true},
             Case{"road\uFF0Dorg", "road-org", true},
             Case{"road\uFE58org", "road-org", true},
             Case{"road\u2500org", "road-org", true},
             Case{"road\u2796org", "road-org", true},
             Case{"road\U00010191org", "road-org", true},
             Case{"road\u05BEorg", "road-org", true},
             Case{"road\u1806org", "road-org", true},
             Case{"road\u2E3Borg", "road-org", true},
             Case{"road\u31D0org", "road-org", true},
             Case{"road\u2223org", "road-org", true},
             Case{"road\u05C0org", "road-org", true},
             Case{"road|org", "road-org", true},
             Case{"road\u3164org", "road-org", true},
             Case{"road\u115F\u1160org", "road-org", true},
             Case{"road\uFFA0org", "road-org", true},
             Case{"road\u2800org", "road-org", true},
             Case{"road\u00A0org", "road-org", true},
             Case{"road\u2003org", "road-org", true},
             // Honest names: another letter, a digit more, a word more.
             Case{"road-org", "road-ops", false},
             Case{"road-org", "road-orgs", false},
             Case{"road-org", "broad-org", false},
             Case{"prod", "prod2", false},
             Case{"prod2", "prod3", false},
             Case{"GitHub", "GitHub 2", false},
             Case{"Staging", "Production", false},
             Case{"road-org", "", false},
             // A line letter read either way still leaves the other letters as they are; a
             // name of no other letter reads by its lines as letters, and a Hangul vowel
             // drawn within its syllable is no line.
             Case{"road\u4E00ops", "road-org", false},
             Case{"road\u01C0org", "roadiorg", false},
             Case{"\u4E00", "-", false},
             Case{"\u4E00", "", false},
             Case{"\u4E00", "\u4E8C", false},
             Case{"\u01C0\u01C0", "\u01C0", false},
             Case{"\u1100\u1173", "\u1100", false},
             // Among letters of its own script, or beside no letter on one side, a letter
             // drawn as a line elsewhere is a letter like any other.
             Case{"\u05D3\u05D5\u05D3", "\u05D3\u05D3", false},
             Case{"\u0633\u0627\u0645", "\u0633\u0645", false},
             Case{"\u0399\u03C9\u03BD", "\u03C9\u03BD", false},
             Case{"\u3105\u3127\u3120", "\u3105\u3120", false},
             Case{"prod\u0661", "prod", false},
             Case{"road\u0627", "road", false},
             Case{"road\u0627ops", "road-org", false},
             Case{"road\u03B1org", "road-org", false},
             Case{"\u30AB\u30CE\u30F3", "\u30AB\u30F3", false},
             Case{"\u4E43\u4E3F", "\u4E43", false},
             Case{"\u01C3xoo", "xoo", false},
             Case{"road\u01C3", "road", false},
             // Kana between Han letters is of the same words, as Japanese is written: the
             // particle no is a letter there, in its halfwidth form too.
             Case{"\u5C71\u30CE\u5185", "\u5C71\u5185", false},
             Case{"\u7AF9\u30CE\u585A", "\u7AF9\u585A", false},
             Case{"\u5C71\uFF89\u5185", "\u5C71\u5185", false},
             Case{"\u5C71\uFF89\u5185", "\u5C71\u30CE\u5185", true},
             // A letter drawn as a line beside letters of its own words, and of no less
             // everyday use than they are, is one of their letters: the Hangul vowel EU after
             // a consonant spelled as a letter of its own, the palochka in a Cyrillic word.
             Case{"\u314B\u3161", "\u314B", false},
             Case{"\u04C0\u0430", "\u0430", false},
             Case{"\u04CF\u0430", "\u0430", false},
             Case{"\uD55C\u3161\uAE00", "\uD55C-\uAE00", true},
             // The long-vowel mark after kana is part of the word, as the iteration marks
             // are; the ideograph one is a letter of Han words and may end a name; the vowel
             // signs and spacing marks of a script's words are part of the word.
             Case{"\u30D3\u30FC\u30EB", "\u30D3\u30EB", false},
             Case{"\u30B5\u30FC\u30D0\u30FC", "\u30B5\u30D0", false},
             Case{"\u30C7\u30FC\u30BF", "\u30C7\u30BF", false},
             Case{"\uFF8B\uFF9E\uFF70\uFF99", "\uFF8B\uFF9E\uFF99", false},
             Case{"\u3089\u30FC\u3081\u3093", "\u3089\u3081\u3093", false},
             Case{"\u4EBA\u3005", "\u4EBA", false},
             Case{"\u4E00\u90CE", "\u90CE", false},
             Case{"\u5341\u4E00", "\u5341", false},
             Case{"\u4E00\u4E01\u76EE", "\u4E01\u76EE", false},
             Case{"team\u4E00", "team", false},
             Case{"\u2F00\u90CE", "\u90CE", false},
             Case{"\u0930\u093E\u092E", "\u0930\u092E", false},
             Case{"\u0915\u092E", "\u0915\u093E\u092E", false},
             Case{"\u0915\u0941\u0932", "\u0915\u0932", false},
             Case{"\u0986\u09AE\u09BF", "\u0986\u09AE", false},
             Case{"\u0BAA\u0BBE\u0BB2\u0BCD", "\u0BAA\u0BB2", false},
             Case{"\u0E1B\u0E34", "\u0E1B", false},
             // Accents and the marks drawn on a letter stay nothing, and so do a vowel sign
             // and the long-vowel mark after a letter of another script.
             Case{"\u0E1B\u0E48", "\u0E1B", true},
             Case{"\u0915\u093C", "\u0915", true},
             Case{"\u05E9\u05B8\u05DC\u05D5\u05B9\u05DD", "\u05E9\u05DC\u05D5\u05DD", true},
             Case{"road\u093Eorg", "road-org", true},
             Case{"\u30D3\u30FC\u30EB", "\u30D3\u30FC\u30EB", true},
             // A picture drawn as an emoji is part of a name beside its letters, but for one
             // the confusable data draws as what parts words.
             Case{"ci-\xF0\x9F\x9A\x80", "ci-", false},
             Case{"ci-\u2764\uFE0F", "ci-", false},
             Case{"ci-\xF0\x9F\x9A\x80", "ci-\xF0\x9F\x94\x91", false},
             Case{"ci-\xF0\x9F\x9A\x80", "ci \xF0\x9F\x9A\x80", true},
             // Names of no letter or digit are their characters.
             Case{"\xF0\x9F\x9A\x80", "\xF0\x9F\x94\x91", false},
             Case{"\xF0\x9F\x9A\x80", "\xF0\x9F\x9A\x80", true},
             Case{"--", "-", false},
             Case{"", "", true},
         }) {
        SCOPED_TRACE(std::string(c.first) + " | " + c.second);
        EXPECT_EQ(namesReadAlike(c.first, c.second), c.alike);
        EXPECT_EQ(namesReadAlike(c.second, c.first), c.alike);
    }
    // Names far longer than any prompt shows, each read with its line letters alike.
    const std::string along(3000, 'a');
    EXPECT_TRUE(namesReadAlike(along + "\u4E00" + along, along + "-" + along));
    EXPECT_TRUE(namesReadAlike(along + "\u01C0" + along, along + "l" + along));
    EXPECT_FALSE(namesReadAlike(along + "\u4E00b", along + "-c"));
}

}  // namespace distinct_names_tests
}  // namespace quorvane
