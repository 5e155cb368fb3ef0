/*
 * Checks how a 32-byte digest becomes six words through 11-bit indices, which message a broken
 * word list is refused with, and where the list is read from at run time. The tests share the
 * repository's own list, loaded once by shipped(), and copy it before damaging it. Damaged lists
 * go to the constructor, which applies the list rules, while raw text goes to parse, which
 * compares the SHA-256 before those rules. The run-time source test depends on its order of steps,
 * because a file written halfway through changes what the bundle resolves to.
 */
#include "QuorvaneCore/remote/RemoteSASWordlist.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "QuorvaneCore/remote/RemoteSignedRecords.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace sas_wordlist_tests {

using List = RemoteSASWordlist;
using platform::Bytes;
using Case = List::RuntimeSource::Case;

const std::vector<std::string>& shipped() {
    // Loaded on the first call and then kept, so callers get a reference to one shared list. If
    // the load throws, the static stays uninitialised and the next call tries again.
    static const auto words = List::load(List::repositoryFileURL()).words();
    return words;
}

std::string description(const std::vector<std::string>& words) {
    // Calling the constructor directly runs the rules without the SHA-256 pin. Through parse, an
    // altered list would stop at the pin and its rule would not be reached.
    return testing::errorOf([&] { List{words}; }).errorDescription();
}

std::string shippedText() {
    const auto bytes = platform::files::readFile(List::repositoryFileURL());
    return std::string(bytes.begin(), bytes.end());
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(RemoteSASWordlist, WorkedIndices) {
    struct Row {
        std::vector<std::uint8_t> prefix;
        std::array<std::size_t, 6> indices;
    };
    // Six groups of 11 bits, highest bit first, take the first 66 bits of the digest. 0x80 sets
    // the top bit of the first group, giving 1024. 0x01 0x23 begins 00000001 001, which is 9, and
    // the next eleven bits, 00011 010001, are 209. Nine bytes hold 72 bits, so the last six bits
    // of the ninth do not count.
    const std::vector<Row> rows = {
        {{}, {0, 0, 0, 0, 0, 0}},
        {{0x80}, {1024, 0, 0, 0, 0, 0}},
        {{0xff, 0xe0}, {2047, 0, 0, 0, 0, 0}},
        {{0x00, 0x20, 0x04, 0x00, 0x80, 0x10, 0x02, 0x00, 0x40}, {1, 1, 1, 1, 1, 1}},
        {{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23}, {9, 209, 719, 154, 1510, 1980}},
        {std::vector<std::uint8_t>(9, 0xff), {2047, 2047, 2047, 2047, 2047, 2047}},
    };
    for (const auto& row : rows) {
        // The zero fill matters: a prefix shorter than nine bytes leaves the later groups at index
        // 0.
        Bytes digest(32, 0);
        std::copy(row.prefix.begin(), row.prefix.end(), digest.begin());
        EXPECT_EQ(List::indices(digest), row.indices);
    }
    const List list(shipped());
    // Index 0 is the first word and 2047 the last, so these two digests touch both ends of the
    // list.
    EXPECT_EQ(list.words(Bytes(32, 0))[0], "abandon");
    EXPECT_EQ(list.words(Bytes(32, 0xff))[5], "zoo");
    const RemoteSASInputs inputs{"n", "a", "b", "c", "d", "e", "f", "g"};
    auto changed = inputs;
    changed.phoneSumThumbprint = "F";
    EXPECT_EQ(list.words(inputs), list.words(inputs));
    EXPECT_NE(list.words(inputs), list.words(changed));
}

TEST(RemoteSASWordlist, ListRulesAndPin) {
    const auto& words = shipped();
    EXPECT_EQ(words.size(), 2048u);
    EXPECT_EQ(platform::crypto::sha256Hex(platform::files::readFile(List::repositoryFileURL())),
              List::sha256);

    EXPECT_EQ(description({words.begin(), words.end() - 1}),
              "The SAS word list must hold exactly 2048 words; this one holds 2047.");
    // The count stays at 2048 and the equal neighbours are reported as a repeat, not as an
    // ordering fault.
    auto repeated = words;
    repeated[1] = repeated[0];
    EXPECT_EQ(description(repeated), "The SAS word list repeats a word.");
    auto unsorted = words;
    std::swap(unsorted[5], unsorted[6]);
    EXPECT_EQ(description(unsorted), "The SAS word list is not in sorted order.");
    // "aaaa" sorts before "abandon", so each stands in for the first word.
    for (const std::string& bad : std::vector<std::string>{"Aaaa", "\xc3\xa0" "a", "a1", "a-b", "", "aaaaaaaaa"}) {
        // Replacing one end word keeps both the count and the order, so the letter rule is what
        // fails. The nine-letter entry is plain lower case yet gets the same message, so that rule
        // also limits length.
        auto list = words;
        // Non-ASCII sorts after "zoo", so it stands in for the last word.
        (static_cast<unsigned char>(bad.empty() ? 0 : bad[0]) >= 0x80 ? list.back() : list[0]) = bad;
        EXPECT_EQ(description(list),
                  "The SAS word list carries a word that is not lower-case ASCII letters.")
            << bad;
    }
    auto prefixed = words;
    prefixed[0] = "abcd";
    prefixed[1] = "abcdef";  // sorted, distinct, only the prefix clashes
    std::sort(prefixed.begin(), prefixed.end());
    prefixed.erase(std::unique(prefixed.begin(), prefixed.end()), prefixed.end());
    // Runs only if removing duplicates shortened the list; the count has to be 2048 or the count
    // rule would answer first.
    while (prefixed.size() < 2048) {
        prefixed.push_back("zzz" + std::string(1, static_cast<char>('a' + prefixed.size() % 26)));
    }
    EXPECT_EQ(description(prefixed), "The SAS word list is not four-character prefix-unique.");

    // The pin comes first: a CRLF copy is refused before any rule.
    std::string crlf;
    for (const auto& word : words) {
        crlf += word + "\r\n";
    }
    const auto pinned = testing::errorOf([&] { List::parse(bytesOf(crlf)); }).errorDescription();
    // rfind with position 0 can match only at the start, so this is a prefix test and the message
    // may go on after the pinned hash.
    EXPECT_EQ(pinned.rfind("The SAS word list's SHA-256 is " + platform::crypto::sha256Hex(bytesOf(crlf)) +
                               "; this build pins " + std::string(List::sha256) + ".",
                           0),
              0u)
        << pinned;
    EXPECT_EQ(List::parse(bytesOf(shippedText())).words(), words);
}

TEST(RemoteSASWordlist, FinalLineFeeds) {
    // Only one final line feed is dropped; the rules see the rest (the pin is checked on
    // parse only, so the split is checked through the same rule the parse ends in).
    std::string text = shippedText();
    ASSERT_EQ(text.back(), '\n');
    std::vector<std::string> pieces;
    std::string twice = text + "\n";
    std::size_t start = 0;
    for (std::size_t end; (end = twice.find('\n', start)) != std::string::npos; start = end + 1) {
        pieces.push_back(twice.substr(start, end - start));
    }
    // The text already ended in a line feed, so splitting the doubled one gives 2048 words, an
    // empty piece between the two feeds and an empty tail. Dropping the tail, as for one final
    // feed, leaves 2049. The count rule answers before the letter rule sees the empty piece.
    pieces.push_back(twice.substr(start));
    pieces.pop_back();
    EXPECT_EQ(description(pieces), "The SAS word list must hold exactly 2048 words; this one holds 2049.");
    EXPECT_EQ(testing::errorOf([&] { List::parse(bytesOf(twice)); }).kind(), QuorvaneError::Kind::storage);
}

TEST(RemoteSASWordlist, RuntimeSources) {
    testing::TemporaryDirectory installed;
    const RemoteSASBundle app{installed.path()};
    const RemoteSASBundle buildTree = RemoteSASBundle::main();
    EXPECT_TRUE(List::isBundledApp(app));
    EXPECT_FALSE(List::isBundledApp(buildTree));

    const List::Environment pointing{{"QUORVANE_SAS_WORDLIST", "  /tmp/elsewhere.txt\t"}};
    // The installed directory holds no list yet. A bundle ignores the environment variable, so it
    // resolves to nothing instead of following the path.
    EXPECT_EQ(List::resolveRuntimeSource(app, pointing).kind, Case::none);
    EXPECT_FALSE(List::loadForRuntime(app, pointing));
    // Outside a bundle the variable is followed, with the surrounding spaces and tab trimmed.
    // Resolving does not need the file to exist; loading it does.
    EXPECT_EQ(List::resolveRuntimeSource(buildTree, pointing),
              (List::RuntimeSource{Case::repositoryFile, "/tmp/elsewhere.txt"}));
    EXPECT_FALSE(List::loadForRuntime(buildTree, pointing));
    // A value that is blank after trimming counts as unset and falls back to the repository file.
    const List::Environment spaces{{"QUORVANE_SAS_WORDLIST", "   "}};
    EXPECT_EQ(List::resolveRuntimeSource(buildTree, spaces),
              (List::RuntimeSource{Case::repositoryFile, List::repositoryFileURL()}));
    ASSERT_TRUE(List::loadForRuntime(buildTree, spaces));
    EXPECT_TRUE(List::repositoryFileURL().string().ends_with("contracts/remote-approvals/sas-wordlist.txt"));

    {
        // Binary mode keeps the line feeds byte for byte; a translated copy would no longer match
        // the pinned SHA-256.
        std::ofstream copy(installed.path() / "sas-wordlist.txt", std::ios::binary);
        copy << shippedText();
    }
    // The same call gave none before the copy was written, so the checks on the empty directory
    // have to come first.
    EXPECT_EQ(List::resolveRuntimeSource(app, pointing),
              (List::RuntimeSource{Case::bundleResource, installed.path() / "sas-wordlist.txt"}));
    EXPECT_TRUE(List::loadForRuntime(app, {}));
    EXPECT_EQ(testing::errorOf([] { List::load("/nonexistent/sas.txt"); }).errorDescription(),
              "The SAS word list is not at /nonexistent/sas.txt.");
}

}  // namespace sas_wordlist_tests
}  // namespace quorvane
