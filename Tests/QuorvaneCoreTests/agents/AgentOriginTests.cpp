/*
 * Checks how an agent's client and folder are validated, named, digested and read from running
 * processes. The value tests build an AgentOrigin directly and look at what its constructor keeps
 * and what it derives. The reader tests run AgentOriginReader over scripted process and signature
 * sources, which replay set answers and record what was asked, so a host can end between two reads
 * and the order of reads can be checked. The reader starts at a peer's pid, goes to its parent,
 * the host, and describes the host. The last tests fork real children and use the system's own
 * process data.
 */
#include "QuorvaneCore/agents/AgentOrigin.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CanonicalDigest.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/ProcessInfo.hpp"

namespace quorvane {
namespace agent_origin_tests {

using Kind = AgentClient::Kind;
using Strength = AgentIdentificationStrength;

// First of the canonical fields that the digest covers, so another text here would change each
// expected digest below.
const std::string kTag = "quorvane.agent.origin.v1";

// Processes played from a script: each status read of a pid takes the next answer of
// its queue (the last one repeats), so a host can end or be replaced between reads.
class ScriptedProcesses final : public AgentProcessSource {
  public:
    // An empty queue answers like a pid that isn't in the map. A nullopt inside the queue is one
    // scripted answer instead: the process is gone at that read but was there before.
    struct Process {
        std::deque<std::optional<AgentProcessStatus>> statuses;
        std::optional<std::string> directory;
        std::optional<std::string> executable;
    };

    std::map<std::int32_t, Process> processes;
    // Shared by the three methods and not cleared between reads, so a test that compares the whole
    // list must read just once before it looks.
    std::vector<std::string> calls;

    // Assigns the whole entry, so a second add for the same pid drops a partly used queue. With
    // one status in the queue, each read gets the same answer.
    void add(std::int32_t pid, std::int32_t parent, std::uint64_t seconds, std::uint64_t micros,
             std::optional<std::string> directory, std::optional<std::string> executable) {
        processes[pid] = {{AgentProcessStatus{parent, seconds, micros}},
                          std::move(directory),
                          std::move(executable)};
    }

    std::optional<AgentProcessStatus> status(std::int32_t pid) override {
        calls.push_back("status " + std::to_string(pid));
        auto found = processes.find(pid);
        if (found == processes.end() || found->second.statuses.empty()) {
            return std::nullopt;
        }
        auto& queue = found->second.statuses;
        // Copied before the pop, because pop_front destroys the element. With {A, nullopt} the
        // first read returns A and shortens the queue; the second and later reads return nullopt.
        auto answer = queue.front();
        if (queue.size() > 1) {
            queue.pop_front();
        }
        return answer;
    }
    // Leaves the status queue alone, so a directory or executable is still answered for a process
    // whose next status says it has ended. Only the status reads can reveal that to the reader.
    std::optional<std::string> currentDirectory(std::int32_t pid) override {
        calls.push_back("cwd " + std::to_string(pid));
        auto found = processes.find(pid);
        return found == processes.end() ? std::nullopt : found->second.directory;
    }
    std::optional<std::string> executablePath(std::int32_t pid) override {
        calls.push_back("exe " + std::to_string(pid));
        auto found = processes.find(pid);
        return found == processes.end() ? std::nullopt : found->second.executable;
    }
};

// Ignores the pid and gives the same answer until a test sets another. By default there is no
// answer, which makes the reader fall back to the host's path.
class ScriptedSignatures final : public CodeSignatureSource {
  public:
    std::optional<CodeSigningInformation> answer;
    int asked = 0;
    std::optional<CodeSigningInformation> signingInformation(std::int32_t) override {
        ++asked;
        return answer;
    }
};

// The texts still go through AgentOrigin's own rules, so a bad path or folder passed here is
// downgraded like any other.
AgentOrigin unsignedOrigin(std::string path, std::optional<std::string> folder) {
    return AgentOrigin(AgentClient::unsigned_(std::move(path)), std::move(folder));
}

// --- Validation -----------------------------------------------------------------------

TEST(AgentOriginTest, InvariantsDowngradeWholeTexts) {
    // The longest texts that are kept: 255 bytes for an identifier and 1 + 1023 = 1024 bytes for a
    // path. The cases add one byte to each to cross the limit.
    const std::string identifier255(255, 'a');
    const std::string path1024 = "/" + std::string(1023, 'p');
    struct Case {
        const char* name;
        AgentClient client;
        Kind expected;
    };
    // Each case holds the client as given and the kind expected after AgentOrigin has applied its
    // rules. The rows for nine and eleven characters pin the team to exactly ten.
    const Case cases[] = {
        {"signed", AgentClient::signed_("ABCDE12345", "com.example.editor"), Kind::signed_},
        {"team lower case", AgentClient::signed_("abcde12345", "com.example.editor"),
         Kind::unknown},
        {"team of nine", AgentClient::signed_("ABCDE1234", "com.example.editor"), Kind::unknown},
        {"team of eleven", AgentClient::signed_("ABCDE123456", "com.example.editor"),
         Kind::unknown},
        {"identifier 255 bytes", AgentClient::signed_("ABCDE12345", identifier255), Kind::signed_},
        {"identifier 256 bytes", AgentClient::signed_("ABCDE12345", identifier255 + "a"),
         Kind::unknown},
        // Bytes are counted, not characters: "\xC3\xA9" is one letter in two bytes.
        {"identifier 255 bytes ending in a two-byte letter",
         AgentClient::signed_("ABCDE12345", std::string(253, 'a') + "\xC3\xA9"), Kind::signed_},
        {"identifier 256 bytes ending in a two-byte letter",
         AgentClient::signed_("ABCDE12345", std::string(254, 'a') + "\xC3\xA9"), Kind::unknown},
        {"identifier empty", AgentClient::signed_("ABCDE12345", ""), Kind::unknown},
        {"identifier with tab", AgentClient::signed_("ABCDE12345", "com.example\teditor"),
         Kind::unknown},
        {"identifier with line feed", AgentClient::signed_("ABCDE12345", "com.example\neditor"),
         Kind::unknown},
        {"identifier with zero-width space (Cf)",
         AgentClient::signed_("ABCDE12345", "com.example\xE2\x80\x8B"), Kind::unknown},
        {"path", AgentClient::unsigned_("/usr/local/bin/tool"), Kind::unsigned_},
        {"path 1024 bytes", AgentClient::unsigned_(path1024), Kind::unsigned_},
        {"path 1025 bytes", AgentClient::unsigned_(path1024 + "p"), Kind::unknown},
        {"path relative", AgentClient::unsigned_("usr/local/bin/tool"), Kind::unknown},
        {"path empty", AgentClient::unsigned_(""), Kind::unknown},
        {"path with U+2028", AgentClient::unsigned_("/usr/bin/\xE2\x80\xA8tool"), Kind::unknown},
        {"path ill-formed UTF-8", AgentClient::unsigned_("/usr/bin/\xFFtool"), Kind::unknown},
        {"unknown", AgentClient::unknown(), Kind::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AgentOrigin origin(c.client, "/Users/ana/shop");
        EXPECT_EQ(origin.client().kind(), c.expected);
        // A text that breaks a rule is not shortened or cleaned: the whole client equals
        // unknown(), so nothing of the bad text is left in it. A client that passes is kept
        // unchanged.
        if (c.expected == Kind::unknown) {
            EXPECT_EQ(origin.client(), AgentClient::unknown());
        } else {
            EXPECT_EQ(origin.client(), c.client);
        }
        // The folder is judged apart from the client and survives even when the client is
        // downgraded.
        EXPECT_EQ(origin.folder(), std::optional<std::string>("/Users/ana/shop"));
    }
}

TEST(AgentOriginTest, FoldersThatBreakTheRulesBecomeAbsent) {
    const std::string folder1024 = "/" + std::string(1023, 'f');
    // The flag says whether the folder is kept. The limit is the same 1024 bytes as for paths: a
    // slash and 1023 letters pass, one more letter does not.
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"/Users/ana/shop", true},
        {"/", true},
        {folder1024, true},
        {folder1024 + "f", false},
        {"Users/ana/shop", false},
        {"", false},
        {"/Users/ana/\xE2\x80\xA8shop", false},
        {"/Users/ana/sh\top", false},
        {std::nullopt, false},
    };
    for (const auto& [folder, kept] : cases) {
        SCOPED_TRACE(folder.value_or("(absent)"));
        auto origin = unsignedOrigin("/usr/local/bin/tool", folder);
        EXPECT_EQ(origin.folder().has_value(), kept);
        // Index 5 is the folder's value in the canonical fields, and an absent folder is written
        // as "none". No real folder can be mistaken for that word, since a folder must start with
        // a slash. The optional is dereferenced only in rows that are kept, so the nullopt row
        // doesn't reach it.
        EXPECT_EQ(origin.canonicalFields()[5], kept ? *folder : "none");
    }
}

// --- Strength ----------------------------------------------------------------------------

TEST(AgentOriginTest, StrengthsRawValuesAndSentences) {
    struct Row {
        Strength strength;
        const char* raw;
        const char* sentence;
    };
    const Row rows[] = {
        {Strength::codeSignature, "code-signature", "Identified by its code signature."},
        {Strength::fileLocation, "file-location",
         "Identified by its file location only: any program that runs as that file in that "
         "folder is the same agent."},
        {Strength::none, "none",
         "Not identified. It is served anonymously, with every action approved here, and it "
         "cannot be paired."},
    };
    // Each raw value must survive both ways, through the plain functions and through JSON. Stored
    // or sent data depends on these exact spellings, which differ from the enumerator names.
    for (const auto& row : rows) {
        EXPECT_EQ(rawValue(row.strength), row.raw);
        EXPECT_EQ(sentence(row.strength), row.sentence);
        EXPECT_EQ(agentIdentificationStrengthFromRawValue(row.raw), row.strength);
        EXPECT_EQ(nlohmann::json(row.strength), row.raw);
        EXPECT_EQ(nlohmann::json(row.raw).get<Strength>(), row.strength);
    }
    // Raw values match exactly: an enumerator name, other capitals, an empty text and a trailing
    // space all fail. The plain function returns nothing for them, while JSON decoding throws.
    for (const char* bad : {"codeSignature", "Code-Signature", "", "none "}) {
        EXPECT_FALSE(agentIdentificationStrengthFromRawValue(bad)) << bad;
        EXPECT_THROW(nlohmann::json(bad).get<Strength>(), DecodingError) << bad;
    }
    // A number is refused as well, so an enumerator's position can't stand in for its name.
    EXPECT_THROW(nlohmann::json(2).get<Strength>(), DecodingError);

    // The strength follows from the client's kind alone; these origins have no folder. Only the
    // unknown client gives none, and it is the one that cannot pair.
    EXPECT_EQ(AgentOrigin(AgentClient::signed_("ABCDE12345", "x"), std::nullopt).strength(),
              Strength::codeSignature);
    EXPECT_EQ(unsignedOrigin("/bin/tool", std::nullopt).strength(), Strength::fileLocation);
    const AgentOrigin unknown(AgentClient::unknown(), std::nullopt);
    EXPECT_EQ(unknown.strength(), Strength::none);
    EXPECT_FALSE(unknown.canPair());
    EXPECT_TRUE(unsignedOrigin("/bin/tool", std::nullopt).canPair());
}

// --- Canonical fields and digest ----------------------------------------------------------

TEST(AgentOriginTest, CanonicalFieldsAndDigestVectors) {
    struct Case {
        const char* name;
        AgentOrigin origin;
        std::vector<std::string> fields;
        const char* digest;
    };
    // The list keeps six places whatever is missing. A signed client fills the third with its team
    // and the fourth with its identifier; an unsigned one has "none" for the team and its path in
    // the fourth.
    const Case cases[] = {
        {"unknown without folder",
         AgentOrigin(AgentClient::unknown(), std::nullopt),
         {kTag, "unknown", "none", "none", "folder", "none"},
         "e8fd7a35c74fdd060749f933a12d07ba89b40e7497ac2cd5f1a2949553932c2f"},
        {"signed in a folder",
         AgentOrigin(AgentClient::signed_("ABCDE12345", "com.anthropic.claude-code"),
                     "/Users/ana/shop"),
         {kTag, "signed", "ABCDE12345", "com.anthropic.claude-code", "folder", "/Users/ana/shop"},
         "388611c83f2e3142e3766bd0292e7c692bcf49f922bbc1f4fa8e8eb4c986822a"},
        {"unsigned in a folder",
         unsignedOrigin("/usr/local/bin/tool", "/Users/ana/shop"),
         {kTag, "unsigned", "none", "/usr/local/bin/tool", "folder", "/Users/ana/shop"},
         "3766733a704487b8c6636e1bbcaab196cd52ae1c4e5ef04aaf2bfc78c209f9f9"},
        {"unsigned without folder",
         unsignedOrigin("/usr/local/bin/tool", std::nullopt),
         {kTag, "unsigned", "none", "/usr/local/bin/tool", "folder", "none"},
         "4961007bdf713b5ed8230f6e180ec6f3261e5103541ffef62929a6f24ba130dd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.origin.canonicalFields(), c.fields);
        // The literal digest is needed beside the next check: if CanonicalDigest itself changed
        // its encoding, both sides of the next line would change together and still agree.
        EXPECT_EQ(c.origin.digest(), c.digest);
        EXPECT_EQ(c.origin.digest(), CanonicalDigest::hex(c.fields));
    }
}

TEST(AgentOriginTest, DigestFollowsTheFolderAndTextsAsGiven) {
    const auto shop = unsignedOrigin("/usr/local/bin/tool", "/Users/ana/shop");
    const auto blog = unsignedOrigin("/usr/local/bin/tool", "/Users/ana/blog");
    // The same program in two folders gives two origins, and so two digests.
    EXPECT_NE(shop.digest(), blog.digest());
    EXPECT_NE(shop, blog);
    // No case folding.
    EXPECT_NE(shop.digest(), unsignedOrigin("/usr/local/bin/Tool", "/Users/ana/shop").digest());
    // The same host restarted is the same origin; the host instance is no part of it.
    const AgentConnectionOrigin first{shop, HostInstance{100, 1, 2}};
    // The two connections share an origin but differ in pid and start time, so their digests match
    // while the connections themselves compare unequal.
    const AgentConnectionOrigin second{shop, HostInstance{200, 3, 4}};
    EXPECT_EQ(first.origin.digest(), second.origin.digest());
    EXPECT_NE(first, second);
    // The second origin is built afresh, so the hash must come from the content. Equal origins
    // with different hashes would be lost in an unordered container.
    EXPECT_EQ(std::hash<AgentOrigin>{}(shop),
              std::hash<AgentOrigin>{}(unsignedOrigin("/usr/local/bin/tool", "/Users/ana/shop")));
}

// --- Display texts -------------------------------------------------------------------------

TEST(AgentOriginTest, DisplayTexts) {
    // Passed to folderLine explicitly, so the expected texts don't depend on the HOME of the
    // machine that runs the test.
    const std::string home = "/Users/ana";
    struct Case {
        const char* name;
        AgentOrigin origin;
        const char* suggested;
        const char* clientLine;
        const char* folderLine;
    };
    // A signed host that isn't in the list of known ones is named by the last non-empty part of
    // its identifier: "com.example." gives "example", and "..." has no such part and stays whole.
    // A path gives its last component. The folder's last component follows after an em dash, and
    // "/" has none, so the dash is left out too. Home is shortened only at a component boundary:
    // "/Users/ana/shop" becomes "~/shop", but "/Users/anabel" stays as it is.
    const Case cases[] = {
        {"known host",
         AgentOrigin(AgentClient::signed_("ABCDE12345", "com.anthropic.claude-code"),
                     "/Users/ana/shop"),
         "Claude Code \xE2\x80\x94 shop", "Claude Code (team ABCDE12345)", "~/shop"},
        {"other signed host",
         AgentOrigin(AgentClient::signed_("ABCDE12345", "com.example.editor"), "/Users/ana/shop"),
         "editor \xE2\x80\x94 shop", "com.example.editor (team ABCDE12345)", "~/shop"},
        {"identifier of dots only", AgentOrigin(AgentClient::signed_("ABCDE12345", "..."), "/"),
         "...", "... (team ABCDE12345)", "/"},
        {"identifier with trailing dot",
         AgentOrigin(AgentClient::signed_("ABCDE12345", "com.example."), std::nullopt), "example",
         "com.example. (team ABCDE12345)", "an unknown folder"},
        {"unsigned tool", unsignedOrigin("/usr/local/bin/tool", "/Users/ana/shop"),
         "tool \xE2\x80\x94 shop", "/usr/local/bin/tool", "~/shop"},
        {"folder is home", unsignedOrigin("/usr/local/bin/tool", "/Users/ana"),
         "tool \xE2\x80\x94 ana", "/usr/local/bin/tool", "~"},
        {"folder with trailing slash", unsignedOrigin("/usr/local/bin/tool", "/srv/site/"),
         "tool \xE2\x80\x94 site", "/usr/local/bin/tool", "/srv/site/"},
        {"sibling of home", unsignedOrigin("/usr/local/bin/tool", "/Users/anabel"),
         "tool \xE2\x80\x94 anabel", "/usr/local/bin/tool", "/Users/anabel"},
        {"root folder", unsignedOrigin("/usr/local/bin/tool", "/"), "tool", "/usr/local/bin/tool",
         "/"},
        {"unknown", AgentOrigin(AgentClient::unknown(), std::nullopt), "Agent",
         "An unidentified program", "an unknown folder"},
        {"unknown in a folder", AgentOrigin(AgentClient::unknown(), "/Users/ana/shop/web"),
         "Agent \xE2\x80\x94 web", "An unidentified program", "~/shop/web"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.origin.suggestedName(), c.suggested);
        EXPECT_EQ(c.origin.clientLine(), c.clientLine);
        EXPECT_EQ(c.origin.folderLine(home), c.folderLine);
    }
}

TEST(AgentOriginTest, KnownHostsAreNamedButGrantedNothing) {
    const std::pair<const char*, const char*> known[] = {
        {"com.anthropic.claudefordesktop", "Claude"},
        {"com.anthropic.claude-code", "Claude Code"},
        {"claude", "Claude Code"},
        {"com.todesktop.230313mzl4w4u92", "Cursor"},
        {"com.microsoft.VSCode", "Visual Studio Code"},
        {"com.exafunction.windsurf", "Windsurf"},
        {"dev.zed.Zed", "Zed"},
    };
    // One made-up team serves all rows, so the friendly name depends on the identifier alone. The
    // client line therefore still shows the team beside it, and the strength is that of any signed
    // client.
    for (const auto& [identifier, name] : known) {
        AgentOrigin origin(AgentClient::signed_("ZZZZZ99999", identifier), std::nullopt);
        EXPECT_EQ(origin.suggestedName(), name);
        EXPECT_EQ(origin.clientLine(), std::string(name) + " (team ZZZZZ99999)");
        EXPECT_EQ(origin.strength(), Strength::codeSignature);
    }
    // Matched exactly, case included.
    AgentOrigin other(AgentClient::signed_("ZZZZZ99999", "com.microsoft.vscode"), std::nullopt);
    // With other capitals the lookup misses, and the name falls back to the last part of the
    // identifier.
    EXPECT_EQ(other.suggestedName(), "vscode");
}

TEST(AgentOriginTest, FolderLineUsesTheProcessHome) {
    const char* saved = std::getenv("HOME");
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    const std::string previous = saved ? saved : "";
    ::setenv("HOME", "/home/ana/", 1);
    // HOME ends in a slash here, and it must still match both a folder below it and the home
    // folder itself, which is given without the slash.
    EXPECT_EQ(unsignedOrigin("/bin/tool", "/home/ana/shop").folderLine(), "~/shop");
    EXPECT_EQ(unsignedOrigin("/bin/tool", "/home/ana").folderLine(), "~");
    // A HOME that was not set is removed again, not left as an empty text. The checks above are
    // EXPECTs, which carry on after a failure, so the restore still runs.
    if (saved) {
        ::setenv("HOME", previous.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

// --- Reading a connection's origin -------------------------------------------------------------

class AgentOriginReaderTest : public ::testing::Test {
  protected:
    static constexpr std::int32_t peer = 4000;
    static constexpr std::int32_t host = 3000;

    // The peer starts 100 seconds after the host, as a child must start after its parent. Its
    // folder and executable differ from the host's, so a reader that described the peer instead of
    // the host would fail the tests.
    AgentOriginReaderTest() {
        processes.add(peer, host, 1'700'000'100, 500, "/", "/usr/bin/quorvane");
        processes.add(host, 2000, 1'700'000'000, 250, "/home/ana/shop", "/usr/bin/editor");
    }

    // The scripted sources live as long as the test, so a second read in one test goes on with the
    // queues and counters the first one left.
    AgentConnectionOrigin read(std::int32_t pid = peer) {
        return AgentOriginReader::read(pid, processes, signatures);
    }

    ScriptedProcesses processes;
    ScriptedSignatures signatures;
};

TEST_F(AgentOriginReaderTest, UnsignedHostByItsFileLocation) {
    const auto origin = read();
    EXPECT_EQ(origin.origin, unsignedOrigin("/usr/bin/editor", "/home/ana/shop"));
    // An ASSERT, since the next line dereferences the host.
    ASSERT_TRUE(origin.host);
    EXPECT_EQ(*origin.host, (HostInstance{host, 1'700'000'000, 250}));
    EXPECT_EQ(origin.origin.strength(), Strength::fileLocation);
    // The reads come in the order the checks need: the host's status last.
    const std::vector<std::string> calls = {"status 4000", "status 3000", "cwd 3000", "exe 3000",
                                            "status 3000"};
    // Of the peer only the status is read, to find its parent. The host's status is read before
    // and after its folder and path: if the pid passed to another process in between, the start
    // times differ and the mixed answers can be thrown away.
    EXPECT_EQ(processes.calls, calls);
    EXPECT_EQ(signatures.asked, 1);
}

TEST_F(AgentOriginReaderTest, PeersWithoutAHostAreUnknownWithoutAnyCall) {
    // These pids can't be a peer with a host, and they are turned away before either source is
    // asked.
    for (std::int32_t pid : {0, 1, -1, -4000}) {
        EXPECT_EQ(read(pid), AgentConnectionOrigin::unknown()) << pid;
    }
    EXPECT_TRUE(processes.calls.empty());
    EXPECT_EQ(signatures.asked, 0);

    // A process whose parent has ended can be handed to pid 1, so a parent of 1 says nothing about
    // who started the peer. A parent of 0 is treated the same, and so is a peer that is gone by
    // the time it is read.
    processes.add(peer, 1, 1'700'000'100, 500, "/", "/usr/bin/quorvane");
    EXPECT_EQ(read(), AgentConnectionOrigin::unknown());
    processes.add(peer, 0, 1'700'000'100, 500, "/", "/usr/bin/quorvane");
    EXPECT_EQ(read(), AgentConnectionOrigin::unknown());
    processes.processes.erase(peer);
    EXPECT_EQ(read(), AgentConnectionOrigin::unknown());
}

TEST_F(AgentOriginReaderTest, APeerOlderThanItsParentHasLostItsHost) {
    struct Case {
        const char* name;
        std::uint64_t seconds;
        std::uint64_t micros;
        bool identified;
    };
    // The peer started at 1'700'000'100.000500.
    const Case cases[] = {
        {"parent earlier", 1'700'000'000, 999'999, true},
        {"same instant", 1'700'000'100, 500, true},
        {"same second, more microseconds", 1'700'000'100, 501, false},
        {"later second", 1'700'000'101, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        processes.add(host, 2000, c.seconds, c.micros, "/home/ana/shop", "/usr/bin/editor");
        const auto origin = read();
        EXPECT_EQ(origin.host.has_value(), c.identified);
        EXPECT_EQ(origin.origin.client().kind(), c.identified ? Kind::unsigned_ : Kind::unknown);
    }
}

TEST_F(AgentOriginReaderTest, AHostThatEndsOrIsReplacedWhileReadIsUnknown) {
    // Each read takes two answers from this queue, one before and one after the folder and path.
    // It is assigned anew before each read, because the last one has used it up to its final
    // answer.
    auto& statuses = processes.processes[host].statuses;
    statuses = {AgentProcessStatus{2000, 1'700'000'000, 250}, std::nullopt};
    EXPECT_EQ(read(), AgentConnectionOrigin::unknown());

    // The pid now names a process started a microsecond later.
    statuses = {AgentProcessStatus{2000, 1'700'000'000, 250},
                AgentProcessStatus{2000, 1'700'000'000, 251}};
    EXPECT_EQ(read(), AgentConnectionOrigin::unknown());

    // Only the seconds differ here and only the microseconds above, so both parts of the start
    // time must be compared.
    statuses = {AgentProcessStatus{2000, 1'700'000'000, 250},
                AgentProcessStatus{2000, 1'700'000'001, 250}};
    EXPECT_EQ(read(), AgentConnectionOrigin::unknown());

    // Here the host is gone already at its first status read.
    processes.processes[host].statuses = {std::nullopt};
    EXPECT_EQ(read(), AgentConnectionOrigin::unknown());
}

TEST_F(AgentOriginReaderTest, SignaturesDecideBetweenSignedAndFileLocation) {
    struct Case {
        const char* name;
        std::optional<CodeSigningInformation> information;
        AgentClient expected;
    };
    const AgentClient byPath = AgentClient::unsigned_("/usr/bin/editor");
    // The ad hoc case turns on the bit 0x2, not on the whole value: 0x10002 contains it and falls
    // back to the path, 0x10000 does not and stays signed. Missing flags don't count as ad hoc.
    // Without a team or without an identifier the signature isn't used at all.
    const Case cases[] = {
        {"valid", CodeSigningInformation{0x10000, "ABCDE12345", "com.example.editor"},
         AgentClient::signed_("ABCDE12345", "com.example.editor")},
        {"valid without flags", CodeSigningInformation{std::nullopt, "ABCDE12345", "com.x"},
         AgentClient::signed_("ABCDE12345", "com.x")},
        {"ad hoc", CodeSigningInformation{0x2, "ABCDE12345", "com.example.editor"}, byPath},
        {"ad hoc among other flags", CodeSigningInformation{0x10002, "ABCDE12345", "com.x"},
         byPath},
        {"no team", CodeSigningInformation{0, std::nullopt, "com.example.editor"}, byPath},
        {"no identifier", CodeSigningInformation{0, "ABCDE12345", std::nullopt}, byPath},
        {"missing or invalid", std::nullopt, byPath},
        // A signature whose texts break the rules makes the client unknown, not unsigned.
        {"lower-case team", CodeSigningInformation{0, "abcde12345", "com.example.editor"},
         AgentClient::unknown()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        signatures.answer = c.information;
        const auto origin = read();
        EXPECT_EQ(origin.origin.client(), c.expected);
        // The host instance is recorded in each case, even when the client is unknown, because it
        // rests on the process's pid and start time and not on its signature.
        EXPECT_TRUE(origin.host);
    }
}

TEST_F(AgentOriginReaderTest, PathsAndFoldersAsTheSystemGivesThem) {
    // No executable path: the host is known but not identified.
    processes.processes[host].executable = std::nullopt;
    auto origin = read();
    EXPECT_EQ(origin.origin.client(), AgentClient::unknown());
    EXPECT_TRUE(origin.host);
    EXPECT_FALSE(origin.origin.canPair());

    // Empty texts count as absent; bytes after a NUL are not part of the text.
    processes.processes[host].executable = std::string("/usr/bin/editor\0junk", 20);
    // The executable above needs its explicit length: 15 bytes of path, the NUL and 4 bytes of
    // "junk" make 20. Built without a length, the string would end at the NUL and the case would
    // test nothing.
    processes.processes[host].directory = "";
    origin = read();
    EXPECT_EQ(origin.origin, unsignedOrigin("/usr/bin/editor", std::nullopt));

    // Ill-formed bytes read as U+FFFD.
    processes.processes[host].executable = "/usr/bin/ed\xFFitor";
    processes.processes[host].directory = "/home/\xC3";
    origin = read();
    // The reader replaces bad bytes before it builds the origin, so the path is kept. The same
    // bytes given straight to AgentOrigin make the client unknown. The lone \xC3 starts a two-byte
    // letter that never ends and becomes one U+FFFD.
    EXPECT_EQ(origin.origin, unsignedOrigin("/usr/bin/ed\xEF\xBF\xBDitor", "/home/\xEF\xBF\xBD"));

    // A relative working directory is dropped, the client stays.
    processes.processes[host].executable = "/usr/bin/editor";
    processes.processes[host].directory = "home/ana";
    origin = read();
    EXPECT_EQ(origin.origin, unsignedOrigin("/usr/bin/editor", std::nullopt));
}

TEST_F(AgentOriginReaderTest, IsRunningComparesTheWholeStartTime) {
    const HostInstance instance{host, 1'700'000'000, 250};
    // The pid alone isn't enough, since the system reuses pids: one microsecond or one second of
    // difference means another process.
    EXPECT_TRUE(AgentOriginReader::isRunning(instance, processes));
    EXPECT_FALSE(AgentOriginReader::isRunning({host, 1'700'000'000, 251}, processes));
    EXPECT_FALSE(AgentOriginReader::isRunning({host, 1'700'000'001, 250}, processes));
    processes.processes.erase(host);
    EXPECT_FALSE(AgentOriginReader::isRunning(instance, processes));
}

// --- The real system ---------------------------------------------------------------------------

// Over a child of this process, whose host this process is: this process's own host, ctest
// when the test command runs it, moves its working directory to each test's as it starts
// it, so two reads of it, microseconds apart, may find two folders.
TEST(AgentOriginSystemTest, ReadsAChildAsThePeerOfThisProcess) {
    // The pipe keeps the child alive while it is being read: its read blocks until no write end is
    // open any more.
    int held[2];
    ASSERT_EQ(::pipe(held), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Lives until this process closes its end.
        ::close(held[1]);
        // The child had to close its own copy of the write end first, or its read would wait for
        // itself and the waitpid below would hang. Nothing is ever written, so the read returns at
        // end of file and its result doesn't matter. Leaving by _exit keeps the child from running
        // the test program's exit handlers.
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(held[0], &byte, 1);
        ::_exit(0);
    }
    ::close(held[0]);
    // The expected values come from this process reading itself. Both reads are done before the
    // pipe is closed, while the child still exists.
    const auto self = platform::readProcess(::getpid());
    const auto origin = AgentOriginReader::read(child);
    ::close(held[1]);
    int ignored = 0;
    // The child is released and reaped before the results are asserted, so a failed ASSERT further
    // down leaves no child behind.
    ASSERT_EQ(::waitpid(child, &ignored, 0), child);
    ASSERT_TRUE(self);
    ASSERT_TRUE(origin.host);
    EXPECT_EQ(origin.host->pid, ::getpid());
    EXPECT_TRUE(AgentOriginReader::isRunning(*origin.host));
    EXPECT_EQ(origin.origin.client().kind(), Kind::unsigned_);
    EXPECT_EQ(origin.origin.client().path(), self->executablePath);
    ASSERT_FALSE(self->workingDirectory.empty());
    EXPECT_EQ(origin.origin.folder(), self->workingDirectory);

    HostInstance later = *origin.host;
    // Changes only the microseconds and wraps, so that 999'999 becomes 0 and the value stays
    // within its range.
    later.startMicroseconds = (later.startMicroseconds + 1) % 1'000'000;
    EXPECT_FALSE(AgentOriginReader::isRunning(later));
}

TEST(AgentOriginSystemTest, AnEndedHostIsNotRunning) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(0);
    }
    // Read while the child lives (or is a zombie), then reap it.
    const auto status = SystemAgentProcesses::shared().status(child);
    int ignored = 0;
    // Must come before isRunning: a zombie keeps its pid until it is reaped and could still be
    // found. Afterwards the pid is free, and a new process that took it would have another start
    // time.
    ASSERT_EQ(::waitpid(child, &ignored, 0), child);
    ASSERT_TRUE(status);
    const HostInstance instance{child, status->startSeconds, status->startMicroseconds};
    EXPECT_FALSE(AgentOriginReader::isRunning(instance));
}

}  // namespace agent_origin_tests
}  // namespace quorvane
