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
    for (const std::string_view row : promptRowTitles) {
        const std::string title(row);
        for (const std::string& spelled : {title, hyphenated(title), capitals(title)}) {
            for (const char* colon : {":", "\uFE55", "\uFF1A", "\u2236", "\uA789"}) {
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
    for (const char* word :
         {"paired", "PAIRED", "Paired", "p\u0430ired", "pa\u0131red", "pai\u200Dred",
          "pai\u034Fred", "\u03C1aired",
          // Small capitals, fullwidth, mathematical and circled letters.
          "\u1D18\u1D00\u026A\u0280\u1D07\u1D05", "\uFF50\uFF41\uFF49\uFF52\uFF45\uFF44",
          "\uFF30\uFF21\uFF29\uFF32\uFF25\uFF24",
          "\U0001D429\U0001D41A\U0001D422\U0001D42B\U0001D41E\U0001D41D",
          "\u24DF\u24D0\u24D8\u24E1\u24D4\u24D3", "p\u1D00\uFF49red"}) {
        EXPECT_TRUE(readsAs(word, "paired")) << word;
    }
    for (const char* word :
         {"repaired", "pair", "palred", "pai red", "", "\u200D", "\u1D18\u1D00\u026A\u0280",
          "\uFF52\uFF45\uFF50\uFF41\uFF49\uFF52\uFF45\uFF44"}) {
        EXPECT_FALSE(readsAs(word, "paired")) << word;
    }
    const std::string text = "Editor (pai\u200Dred; identified_by x)";
    std::vector<std::string> words;
    for (const TextWord& word : textWords(text)) {
        words.push_back(text.substr(word.begin, word.end - word.begin));
    }
    EXPECT_EQ(words, (std::vector<std::string>{"Editor", "pai\u200Dred", "identified_by", "x"}));
}

}  // namespace distinct_names_tests
}  // namespace quorvane
