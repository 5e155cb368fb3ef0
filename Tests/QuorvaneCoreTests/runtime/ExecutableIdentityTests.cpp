/*
 * Checks how a command word becomes a file and how that file, its script and its "#!" interpreter
 * are recorded, so that a later change to any of them shows. The tests write small programs into a
 * temporary directory, capture an identity, alter something and compare. The flat list from
 * canonicalFields is checked by its length and labels as well, since each outcome (none,
 * identified, unidentified) has its own shape. Much rests on how files are written here: replacing
 * a file gives it a new inode, while writing through a stream keeps the old one.
 */
#include "QuorvaneCore/runtime/ExecutableIdentity.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace executable_identity_tests {

using std::filesystem::path;

// The replacement is renamed over the path, so rewriting a file with the same text still gives it
// a new inode. The mode is set afterwards by chmod, which the umask does not touch.
void writeFile(const path& file, const std::string& text, mode_t mode = 0700) {
    std::filesystem::create_directories(file.parent_path());
    platform::files::atomicReplace(file, platform::asBytes(text));
    ::chmod(file.c_str(), mode);
}

// Sets the file's modification time to `seconds` and `nanoseconds` past 1970.
void setModified(const path& file, time_t seconds, long nanoseconds) {
    // The first entry is the access time, left as it is by UTIME_OMIT; the second is the
    // modification time, the only one these tests compare.
    const timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// The directory has to be declared before the three paths, which are built from it as members are
// initialised in order.
struct Tools {
    quorvane::testing::TemporaryDirectory temp;
    path early = temp / "early";
    path late = temp / "late";
    path work = temp / "work";

    Tools() {
        // "tool" in the early directory is a directory, so the late one's file wins; "plain"
        // in the early directory cannot be executed.
        std::filesystem::create_directories(early / "tool");
        writeFile(early / "plain", "#!/bin/sh\n", 0600);
        writeFile(late / "plain", "#!/bin/sh\n");
        writeFile(late / "tool", "#!/bin/sh\n");
        // Present and executable in both directories, so only the order of the search path decides
        // which one is found.
        writeFile(early / "both", "#!/bin/sh\n");
        writeFile(late / "both", "#!/bin/sh\n");
        // Neither "local" lies on the search path; they can be reached only by a word with a
        // slash.
        writeFile(work / "bin" / "local", "#!/bin/sh\n");
        writeFile(work / "local", "#!/bin/sh\n");
    }
};

TEST(ExecutableResolutionTest, ACommandWordIsAPathOrIsSearchedForOnThePath) {
    Tools tools;
    // The doubled and the trailing colon make empty entries, and the search has to get past the
    // first of them to reach the late directory.
    const std::string search = tools.early.string() + "::" + tools.late.string() + ":";
    struct Case {
        std::string word;
        std::map<std::string, std::string> environment;
        std::optional<path> found;
    };
    // Paths compare element by element, so "./bin/local" and "bin/../local" must come back with
    // their dots already resolved. "./tool" finds nothing although the late directory has a
    // "tool", because its slash rules the search out.
    const Case cases[] = {
        {"tool", {{"PATH", search}}, tools.late / "tool"},
        {"plain", {{"PATH", search}}, tools.late / "plain"},
        {"both", {{"PATH", search}}, tools.early / "both"},
        // A word with a slash is resolved against the working directory, never searched.
        {"./bin/local", {{"PATH", search}}, tools.work / "bin" / "local"},
        {"bin/../local", {}, tools.work / "local"},
        {(tools.late / "tool").string(), {}, tools.late / "tool"},
        {"./tool", {{"PATH", search}}, std::nullopt},
        // Without PATH the default list is searched; an empty PATH searches nothing.
        {"sh", {}, path("/usr/bin/sh")},
        {"sh", {{"PATH", ""}}, std::nullopt},
        {"local", {{"PATH", ""}}, std::nullopt},
        {"", {{"PATH", search}}, std::nullopt},
        {"absent", {{"PATH", search}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        if (c.found) {
            // The default list is the system's own, so this row is skipped where there is no
            // /usr/bin/sh to find.
            if (c.word == "sh" && !std::filesystem::exists("/usr/bin/sh")) {
                continue;
            }
            EXPECT_EQ(ExecutableIdentity::resolve(c.word, tools.work, c.environment), *c.found);
        } else {
            const auto error = quorvane::testing::errorOf(
                [&] { ExecutableIdentity::resolve(c.word, tools.work, c.environment); });
            EXPECT_EQ(error.kind(), QuorvaneError::Kind::invalidInput);
            // The word is put into the message as given, so the empty word yields "No executable
            // command was found for .".
            EXPECT_EQ(error.errorDescription(),
                      "No executable command was found for " + c.word + ".");
        }
    }
    // A link is returned as the link; only the identity resolves it.
    std::filesystem::create_symlink(tools.late / "tool", tools.early / "linked");
    EXPECT_EQ(ExecutableIdentity::resolve("linked", tools.work, {{"PATH", search}}),
              tools.early / "linked");
    // The expected path is not canonicalised here, so this relies on the temporary directory's own
    // path holding no links.
    EXPECT_EQ(ExecutableIdentity::File::capture(tools.early / "linked").realPath,
              (tools.late / "tool").string());
}

TEST(ExecutableIdentityTest, AFileIsIdentifiedByWhereItIsWhichFileItIsAndWhatItHolds) {
    quorvane::testing::TemporaryDirectory temp;
    const path empty = temp / "empty";
    writeFile(empty, "");
    setModified(empty, 1'700'000'000, 123'456'789);
    // Captured through a path with a "." in it, to show that realPath is the resolved path and not
    // the one passed in.
    const auto identity = ExecutableIdentity::File::capture(temp / "." / "empty");
    struct stat info {};
    ASSERT_EQ(::stat(empty.c_str(), &info), 0);
    EXPECT_EQ(identity.realPath, std::filesystem::canonical(empty).string());
    EXPECT_EQ(identity.device, static_cast<std::uint64_t>(info.st_dev));
    EXPECT_EQ(identity.inode, static_cast<std::uint64_t>(info.st_ino));
    EXPECT_EQ(identity.size, 0u);
    // Seconds and nanoseconds are joined in one signed 64-bit count: 1,700,000,000 times
    // 1,000,000,000, plus 123,456,789.
    EXPECT_EQ(identity.modifiedNanoseconds, 1'700'000'000'123'456'789LL);
    // The digest of no bytes at all: an empty file is hashed like any other, not left without a
    // digest.
    EXPECT_EQ(identity.sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // Six fields in a fixed order, numbers in decimal. Every identified file adds these six, which
    // explains the list lengths checked in the tests below.
    EXPECT_EQ(identity.canonicalFields(),
              (std::vector<std::string>{identity.realPath, std::to_string(info.st_dev),
                                        std::to_string(info.st_ino), "0", "1700000000123456789",
                                        identity.sha256}));

    // Before 1970 the time is negative.
    setModified(empty, -2, 500'000'000);
    // The nanoseconds count forward even from a negative second: -2 s plus 0.5 s is -1.5 s.
    EXPECT_EQ(ExecutableIdentity::File::capture(empty).modifiedNanoseconds, -1'500'000'000LL);
}

TEST(ExecutableIdentityTest, OnlyTheFirstSixtyFourMebibytesAreHashedAndTheSizeIsWhole) {
    quorvane::testing::TemporaryDirectory temp;
    const std::size_t limit = ExecutableIdentity::maximumHashedBytes;
    // The second file is the first plus four bytes, so the two agree over the whole hashed part.
    std::string bytes(limit, 'a');
    writeFile(temp / "exact", bytes);
    bytes += "tail";
    writeFile(temp / "larger", bytes);
    const auto exact = ExecutableIdentity::File::capture(temp / "exact");
    const auto larger = ExecutableIdentity::File::capture(temp / "larger");
    EXPECT_EQ(exact.sha256, larger.sha256);
    EXPECT_EQ(exact.sha256, platform::crypto::sha256Hex(std::string_view(bytes).substr(0, limit)));
    // The size covers the unhashed tail too, so these two files still have different identities
    // despite their equal digests.
    EXPECT_EQ(larger.size, limit + 4);

    // A change past the hashed part that keeps size and time goes unseen.
    struct stat before {};
    ::stat((temp / "larger").c_str(), &before);
    {
        // Opened for reading and writing, the file is changed in place: it is not truncated and
        // keeps its inode, which writeFile would have replaced.
        std::fstream file(temp / "larger", std::ios::in | std::ios::out | std::ios::binary);
        // The position is the first byte past the hashed part, and four bytes are written over
        // four, so the size stays the same.
        file.seekp(static_cast<std::streamoff>(limit));
        file.write("TAIL", 4);
    }
    // This has to wait until the stream is closed by the block above, since its last flush would
    // set a new modification time.
    setModified(temp / "larger", before.st_mtim.tv_sec, before.st_mtim.tv_nsec);
    EXPECT_EQ(ExecutableIdentity::File::capture(temp / "larger"), larger);
}

TEST(ExecutableIdentityTest, EveryChangeThatMattersChangesTheIdentity) {
    quorvane::testing::TemporaryDirectory temp;
    const path program = temp / "program";
    const path script = temp / "script.sh";
    // No "#!" line, so no interpreter takes part: the program and its script only.
    writeFile(program, "a program\n");
    // The script needs no execute permission: it is read by the program, not started itself.
    writeFile(script, "echo one\n", 0600);
    // Fixed times let a later step put back exactly the same time after it has rewritten a file.
    setModified(program, 1'700'000'000, 0);
    setModified(script, 1'700'000'000, 0);
    const auto original = ExecutableIdentity::capture(program, {"script.sh"}, temp.path());
    ASSERT_TRUE(original.script);
    // Seven fields come before the script's part; its label and the six fields of the file bring
    // them to 14.
    EXPECT_EQ(original.canonicalFields().size(), 14u);

    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    // The changes run in this order on the same two files, each starting from what the one before
    // it left.
    const Change changes[] = {
        {"the program's time only", [&] { setModified(program, 1'700'000'000, 1); }},
        {"an identical copy of the program (a new inode)",
         [&] {
             writeFile(program, "a program\n");
             setModified(program, 1'700'000'000, 0);
         }},
        {"the script's contents, same size and time",
         [&] {
             std::fstream file(script, std::ios::in | std::ios::out | std::ios::binary);
             // Both texts are nine bytes and are written in place, so size and inode stay, and
             // with the time put back only the digest can tell them apart.
             file.write("echo two\n", 9);
             // Closed before the time is set, or the buffered write would reach the file
             // afterwards and move the time again.
             file.close();
             setModified(script, 1'700'000'000, 0);
         }},
        {"the script's size", [&] {
             // The temporary stream is destroyed at the end of the statement, so the five added
             // bytes (9 becomes 14) are on disk before the next capture.
             std::ofstream(script, std::ios::app) << "more\n";
         }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        // Taken anew in each round, so a change is compared with the state just before it and not
        // with the first one.
        const auto before = ExecutableIdentity::capture(program, {"script.sh"}, temp.path());
        change.apply();
        EXPECT_NE(ExecutableIdentity::capture(program, {"script.sh"}, temp.path()), before);
    }
}

TEST(ExecutableIdentityTest, TheScriptRuleIdentifiesAnExistingFileNamedByTheFirstArgument) {
    quorvane::testing::TemporaryDirectory temp;
    const path program = temp / "program";
    writeFile(program, "a program\n");
    writeFile(temp / "work" / "job.py", "print(1)\n", 0600);
    std::filesystem::create_directories(temp / "work" / "folder");
    const path work = temp / "work";
    struct Case {
        std::vector<std::string> arguments;
        std::optional<path> script;
    };
    // "program" is no known interpreter, so only the first argument is looked at and no option is
    // understood: after "-c", "" or "x" the job.py that follows is ignored. "./sub/../job.py" is
    // found although there is no "sub", so the dots are resolved in the text of the path before
    // the file system is asked.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"job.py"}, work / "job.py"},
        {{"./sub/../job.py", "x"}, work / "job.py"},
        {{(work / "job.py").string()}, work / "job.py"},
        {{"-c", "job.py"}, std::nullopt},
        {{"", "job.py"}, std::nullopt},
        {{"folder"}, std::nullopt},
        {{"absent.py"}, std::nullopt},
        {{"x", "job.py"}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto identity = ExecutableIdentity::capture(program, c.arguments, work);
        EXPECT_EQ(identity.script.has_value(), c.script.has_value())
            << (c.arguments.empty() ? "(none)" : c.arguments.front());
        if (identity.script && c.script) {
            EXPECT_EQ(identity.script->realPath, c.script->string());
        }
        if (!identity.script) {
            EXPECT_EQ(identity.canonicalFields().size(), 9u);
            // For such a program a missing file or a folder simply means no script; unlike with a
            // known interpreter, no reason is recorded.
            EXPECT_EQ(identity.canonicalFields().back(), "none");
        }
    }
}

// A known interpreter's script is the argument its options leave; what cannot be said to
// be one file (inline code, a module, the standard input, an option not read, a file that
// is not there or cannot be read) is recorded as unidentified, with the reason.
TEST(ExecutableIdentityTest, AKnownInterpretersScriptIsTheArgumentItsOptionsLeave) {
    quorvane::testing::TemporaryDirectory temp;
    const path work = temp / "work";
    for (const char* name : {"job.sh", "job.py", "job.pl", "job.rb", "job.js"}) {
        writeFile(work / name, "exit 0\n", 0600);
    }
    writeFile(work / "locked.sh", "exit 0\n", 0000);
    std::filesystem::create_directories(work / "folder");
    // Each link points to the other, so opening either fails in the system itself. The first one
    // is made while its target does not exist yet, which a symbolic link allows.
    std::filesystem::create_symlink(work / "loop-a", work / "loop-b");
    std::filesystem::create_symlink(work / "loop-b", work / "loop-a");
    const std::string inlineC = "the code is given inline with -c, among the arguments";
    const std::string standardInput = "the interpreter reads its code from standard input";
    // The option is named without its value or the letters joined to it: "-oe" is reported as
    // "-o".
    const auto unclear = [](const std::string& option) {
        return "Quorvane does not read the option " + option +
               ", so which argument is the script cannot be told";
    };
    struct Case {
        std::string interpreter;
        std::vector<std::string> arguments;
        // The script's file name, or the reason it is unidentified.
        std::string script;
        bool identified = true;
    };
    // The rows cover options with a separate value ("-W ignore"), a joined one ("-Wignore") and
    // letters run together ("-eu"). Once the script is found the rest belongs to it, so the "-c"
    // after job.py changes nothing. An option that is not known makes the script unidentified even
    // where a real file follows, as with "--inspect job.js", because that file might be the
    // option's value.
    const Case cases[] = {
        {"sh", {"job.sh"}, "job.sh"},
        {"dash", {"-eu", "./job.sh", "job.py"}, "job.sh"},
        {"bash", {"-e", "-o", "pipefail", "+x", "--norc", "job.sh"}, "job.sh"},
        {"bash", {"--", "job.sh"}, "job.sh"},
        {"python3", {"-u", "job.py"}, "job.py"},
        {"python3", {"-W", "ignore", "-X", "dev", "job.py", "-c"}, "job.py"},
        {"python3.11", {"-Wignore", "-uB", "job.py"}, "job.py"},
        {"perl", {"-w", "-Ilib", "-I", "more", "-MStrict", "job.pl"}, "job.pl"},
        {"ruby", {"-w", "-r", "json", "job.rb"}, "job.rb"},
        {"node", {"--max-old-space-size=64", "--no-warnings", "-r", "dotenv", "job.js"}, "job.js"},
        {"bash", {"-c", "echo"}, inlineC, false},
        {"sh", {"-ec", "echo job.sh"}, inlineC, false},
        {"python3", {"-uc", "print(1)"}, inlineC, false},
        {"python3", {"-m", "http.server"},
         "the code is a module named with -m, looked up when the interpreter starts", false},
        {"perl", {"-e", "print 1", "job.pl"},
         "the code is given inline with -e, among the arguments", false},
        {"node", {"--eval=1"}, "the code is given inline with --eval, among the arguments", false},
        {"sh", {}, standardInput, false},
        {"sh", {"-s", "job.sh"}, standardInput, false},
        {"python3", {"-"}, standardInput, false},
        {"bash", {"--rcfile", "x", "job.sh"}, unclear("--rcfile"), false},
        {"bash", {"-oe", "pipefail", "job.sh"}, unclear("-o"), false},
        {"python3", {"-Q", "job.py"}, unclear("-Q"), false},
        {"ruby", {"-C", "folder", "job.rb"}, unclear("-C"), false},
        {"node", {"--inspect", "job.js"}, unclear("--inspect"), false},
        {"sh", {"missing.sh"}, "missing.sh does not exist", false},
        {"sh", {"folder"}, "folder is a directory", false},
        {"sh", {"/dev/null"}, "/dev/null is not a regular file", false},
        {"sh", {"loop-a"}, "loop-a cannot be read (Too many levels of symbolic links)", false},
        {"sh", {""}, "the script argument is empty", false},
        {"sh", {"locked.sh"}, "locked.sh cannot be read (Permission denied)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interpreter + " " + platform::text::joined(c.arguments, " "));
        // This compares the expected reason, which begins with the file's name, and so picks out
        // only the row that relies on permissions.
        if (c.script.starts_with("locked.sh") && ::geteuid() == 0) {
            continue;  // Nothing is unreadable to the superuser.
        }
        // Only the name counts: the program is no real interpreter and has no "#!" line.
        const path program = temp / "bin" / c.interpreter;
        writeFile(program, "an interpreter\n");
        const auto identity = ExecutableIdentity::capture(program, c.arguments, work);
        EXPECT_FALSE(identity.interpreter || identity.unidentifiedInterpreter);
        if (c.identified) {
            // Asserted, not merely expected, because the next line reads through the optional.
            ASSERT_TRUE(identity.script);
            EXPECT_EQ(identity.script->realPath, (work / c.script).string());
            EXPECT_FALSE(identity.unidentifiedScript);
            EXPECT_EQ(identity.canonicalFields().size(), 14u);
        } else {
            EXPECT_FALSE(identity.script);
            // An empty optional never equals a string, so this also checks that a reason was
            // recorded at all.
            EXPECT_EQ(identity.unidentifiedScript, c.script);
            const auto fields = identity.canonicalFields();
            // Seven fields, then the label, the word "unidentified" and the reason. The length is
            // asserted first because the next line steps seven places into the list.
            ASSERT_EQ(fields.size(), 10u);
            EXPECT_EQ(std::vector<std::string>(fields.begin() + 7, fields.end()),
                      (std::vector<std::string>{"script", "unidentified", c.script}));
        }
    }
}

// A "#!" program's interpreter is the file its first line names, read as the kernel reads
// the line, or the file env finds for "#!/usr/bin/env NAME"; one that cannot be found is
// recorded as unidentified.
TEST(ExecutableIdentityTest, AHashBangProgramsInterpreterIsIdentifiedToo) {
    quorvane::testing::TemporaryDirectory temp;
    const path work = temp / "work";
    const path tools = temp / "tools";
    writeFile(tools / "runner", "a runner\n");
    writeFile(work / "local-runner", "a local runner\n");
    std::filesystem::create_directories(work);
    // The search path holds only the tools directory, so env can find "runner" but not "absent",
    // whatever is installed on the machine.
    const std::map<std::string, std::string> environment = {{"PATH", tools.string()}};
    // Captured from the running system, since /bin/sh may be a link to a different shell on each.
    const auto shell = ExecutableIdentity::File::capture("/bin/sh");
    const auto runner = ExecutableIdentity::File::capture(tools / "runner");
    // The words are kept as the line writes them, while the interpreter is the resolved file; for
    // a line run through env, the words leave env out.
    struct Case {
        std::string line;
        std::optional<ExecutableIdentity::File> interpreter;
        std::vector<std::string> words;
        std::string unidentified;
    };
    // Blanks before the interpreter and before its argument are skipped, but the rest is one
    // single word: "  -e -u \r" becomes "-e -u \r", with the inner space and the carriage return
    // kept. A line that ends with the file instead of a newline is still read. "./local-runner" is
    // looked up in the working directory.
    const Case cases[] = {
        {"#!/bin/sh\n", shell, {"/bin/sh"}, ""},
        {"#! \t/bin/sh  -e -u \r\n", shell, {"/bin/sh", "-e -u \r"}, ""},
        {"#!/bin/sh", shell, {"/bin/sh"}, ""},
        {"#!/usr/bin/env runner\n", runner, {"runner"}, ""},
        {"#!./local-runner\n", ExecutableIdentity::File::capture(work / "local-runner"),
         {"./local-runner"}, ""},
        {"#!/usr/bin/env -S runner -x\n", std::nullopt, {},
         "its #! line runs env with \u201C-S runner -x\u201D, which Quorvane does not read"},
        {"#!/usr/bin/env absent\n", std::nullopt, {}, "env finds no absent on the search path"},
        {"#!/no/such/interpreter\n", std::nullopt, {}, "/no/such/interpreter does not exist"},
        {"#!/dev/null\n", std::nullopt, {}, "/dev/null is not a regular file"},
        {"#!  \n", std::nullopt, {}, "its #! line names no interpreter"},
        {"#!/bin/" + std::string(300, 'x'), std::nullopt, {},
         "its #! line is longer than the system reads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        const path program = work / "program";
        writeFile(program, c.line);
        // Used here in place of capture because its result carries the interpreter's words beside
        // the identity.
        const auto pinned = ExecutableIdentity::pin(program, {}, work, environment);
        EXPECT_EQ(pinned.identity.interpreter, c.interpreter);
        EXPECT_EQ(pinned.interpreterWords, c.words);
        const auto fields = pinned.identity.canonicalFields();
        if (c.interpreter) {
            EXPECT_FALSE(pinned.identity.unidentifiedInterpreter);
            // Nine fields for a program without a script, then the label and the six fields of the
            // interpreter's file.
            ASSERT_EQ(fields.size(), 16u);
            EXPECT_EQ(fields[9], "interpreter");
            EXPECT_EQ(fields[10], c.interpreter->realPath);
        } else {
            EXPECT_EQ(pinned.identity.unidentifiedInterpreter, c.unidentified);
            // Nine fields, then three: the label, the word "unidentified" and the reason.
            ASSERT_EQ(fields.size(), 12u);
            EXPECT_EQ(std::vector<std::string>(fields.begin() + 9, fields.end()),
                      (std::vector<std::string>{"interpreter", "unidentified", c.unidentified}));
        }
    }
    // A program without the line has no interpreter at all, identified or not.
    writeFile(work / "program", "#?/bin/sh\n");
    const auto plain = ExecutableIdentity::capture(work / "program", {}, work, environment);
    EXPECT_FALSE(plain.interpreter || plain.unidentifiedInterpreter);
    // Unlike a missing script, which is written as "none", a missing interpreter adds nothing to
    // the list.
    EXPECT_EQ(plain.canonicalFields().size(), 9u);
}

TEST(ExecutableIdentityTest, WhatIsNoRegularFileIsRefusedByItsResolvedPath) {
    quorvane::testing::TemporaryDirectory temp;
    const path program = temp / "program";
    writeFile(program, "#!/bin/sh\n");
    // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a
    // capture that did so before checking the file's type would hang the test.
    ASSERT_EQ(::mkfifo((temp / "pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink(temp / "missing", temp / "dangling");
    // The messages name the resolved path, so the expected ones are built from the canonical
    // directory.
    const std::string root = std::filesystem::canonical(temp.path()).string();
    struct Case {
        std::function<void()> capture;
        std::string message;
    };
    // The device row differs from the interpreter test above, where "sh" with /dev/null only
    // records the script as unidentified: for a program that is no known interpreter, the capture
    // throws.
    const Case cases[] = {
        {[&] { ExecutableIdentity::capture(temp / "missing", {}, temp.path()); },
         "The command to run is not a regular file: " + root + "/missing"},
        {[&] { ExecutableIdentity::capture(temp.path(), {}, temp.path()); },
         "The command to run is not a regular file: " + root},
        {[&] { ExecutableIdentity::capture(temp / "pipe", {}, temp.path()); },
         "The command to run is not a regular file: " + root + "/pipe"},
        // A device named as the script fails the whole capture.
        {[&] { ExecutableIdentity::capture(program, {"/dev/null"}, temp.path()); },
         "The command to run is not a regular file: /dev/null"},
    };
    for (const auto& c : cases) {
        const auto error = quorvane::testing::errorOf(c.capture);
        EXPECT_EQ(error.kind(), QuorvaneError::Kind::invalidInput);
        EXPECT_EQ(error.errorDescription(), c.message);
    }
    // A link to nothing is no regular file either.
    const auto dangling = quorvane::testing::errorOf(
        [&] { ExecutableIdentity::capture(temp / "dangling", {}, temp.path()); });
    // A search that may match only at position 0 is a test of the prefix, so the check leaves open
    // whether the message names the link or its target.
    EXPECT_EQ(dangling.errorDescription().rfind("The command to run is not a regular file: " + root,
                                                0),
              0u);
    // A file that is there but cannot be read keeps the system's reason.
    writeFile(temp / "unreadable", "#!/bin/sh\n", 0100);
    // Mode 0100 allows running but not reading. The superuser can read it all the same, so the
    // check is left out there.
    if (::geteuid() != 0) {
        EXPECT_THROW(ExecutableIdentity::File::capture(temp / "unreadable"), platform::FileError);
    }
}

TEST(ExecutableIdentityTest, AnOpenedFileIsTheOneReadWhateverIsRenamedOverItsPath) {
    quorvane::testing::TemporaryDirectory temp;
    const path program = temp / "program";
    writeFile(program, "#!/bin/sh\nexit 1\n");
    // The result keeps the file open, and the checks below depend on that: an inode that is still
    // open is not freed, so the replacement cannot be given the same number.
    const auto opened = ExecutableIdentity::open(program);
    EXPECT_TRUE(opened.steady);
    writeFile(program, "#!/bin/sh\nexit 2\n");
    EXPECT_NE(ExecutableIdentity::File::capture(program), opened.identity);
    struct stat info {};
    // Asks the open descriptor and not the path, which by now leads to the replacement.
    ASSERT_EQ(::fstat(opened.file.descriptor(), &info), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(info.st_ino), opened.identity.inode);
    // The path is the name the file had when it was opened; it is not updated when another file
    // takes that name.
    EXPECT_EQ(opened.file.path().string(), opened.identity.realPath);
}

}  // namespace executable_identity_tests
}  // namespace quorvane
