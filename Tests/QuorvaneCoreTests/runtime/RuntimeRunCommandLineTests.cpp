#include "QuorvaneCore/runtime/RuntimeRunCommandLine.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/Bindings.hpp"
#include "QuorvaneCore/runtime/RuntimeRunArguments.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace runtime_run_command_line_tests {

using Words = std::vector<std::string>;

const UUID kProject = *UUID::parse("a1b2c3d4-0000-4000-8000-00000000000a");
const UUID kEnvironment = *UUID::parse("E1E2E3E4-1111-4111-8111-11111111111E");

RuntimeInjectionAuthorization authorization(std::string name, std::string_view item) {
    RuntimeInjectionAuthorization made;
    made.id = UUID::random();
    made.vaultItemID = *UUID::parse(item);
    made.projectID = kProject;
    made.environmentID = kEnvironment;
    made.variableName = std::move(name);
    return made;
}

const std::string kItemA = "0000000A-AAAA-4AAA-8AAA-AAAAAAAAAAAA";
const std::string kItemB = "0000000B-BBBB-4BBB-8BBB-BBBBBBBBBBBB";
const std::string kItemC = "0000000C-CCCC-4CCC-8CCC-CCCCCCCCCCCC";

TEST(RuntimeRunCommandLineTest, VariablesAreOrderedByNameAndEqualNamesKeepTheirOrder) {
    const auto arguments = RuntimeRunCommandLine::arguments(
        kProject, kEnvironment,
        {authorization("DB_URL", kItemA), authorization("api_key", kItemB),
         authorization("API_KEY", kItemC), authorization("Z_TOKEN", kItemA),
         authorization("DB_URL", kItemB)},
        {"deploy", "--env", "x"});
    EXPECT_EQ(arguments,
              (Words{"--run", "--project", "A1B2C3D4-0000-4000-8000-00000000000A", "--environment",
                     "E1E2E3E4-1111-4111-8111-11111111111E", "--env", "API_KEY=" + kItemC, "--env",
                     "DB_URL=" + kItemA, "--env", "DB_URL=" + kItemB, "--env", "Z_TOKEN=" + kItemA,
                     "--env", "api_key=" + kItemB, "--", "deploy", "--env", "x"}));
}

TEST(RuntimeRunCommandLineTest, OneAuthorisationGivesNineArgumentsAndFiveLines) {
    const std::vector authorizations = {authorization("DATABASE_URL", kItemA)};
    EXPECT_EQ(
        RuntimeRunCommandLine::arguments(kProject, kEnvironment, authorizations,
                                         {"<your command>"}),
        (Words{"--run", "--project", kProject.toString(), "--environment", kEnvironment.toString(),
               "--env", "DATABASE_URL=" + kItemA, "--", "<your command>"}));
    EXPECT_EQ(RuntimeRunCommandLine::display("/opt/quorvane/bin/quorvane", kProject, kEnvironment,
                                             authorizations, {"<your command>"}),
              "/opt/quorvane/bin/quorvane --run \\\n"
              "  --project A1B2C3D4-0000-4000-8000-00000000000A \\\n"
              "  --environment E1E2E3E4-1111-4111-8111-11111111111E \\\n"
              "  --env DATABASE_URL=" +
                  kItemA +
                  " \\\n"
                  "  -- '<your command>'");
}

TEST(RuntimeRunCommandLineTest, TheDisplayQuotesOnlyWhatTheShellWouldReadOtherwise) {
    struct Case {
        std::string executable;
        std::vector<RuntimeInjectionAuthorization> authorizations;
        Words command;
        std::string display;
    };
    const std::string project = "  --project A1B2C3D4-0000-4000-8000-00000000000A \\\n";
    const std::string environment = "  --environment E1E2E3E4-1111-4111-8111-11111111111E";
    const Case cases[] = {
        // No authorisation: four lines, no --env line.
        {"quorvane", {}, {"env"}, "quorvane --run \\\n" + project + environment + " \\\n  -- env"},
        // No command at all: the last line is the separator and one blank.
        {"quorvane", {}, {}, "quorvane --run \\\n" + project + environment + " \\\n  -- "},
        {"/home/o/My Apps/quorvane",
         {authorization("B", kItemB), authorization("A", kItemA)},
         {"O'Neil", "", "--env", "a b", "x=1,y:2@h/p%+.-"},
         "'/home/o/My Apps/quorvane' --run \\\n" + project + environment +
             " \\\n  --env A=" + kItemA + " \\\n  --env B=" + kItemB +
             " \\\n  -- 'O'\\''Neil' '' --env 'a b' x=1,y:2@h/p%+.-"},
        {"/usr/bin/quorvane",
         {},
         {"$HOME", "`id`", "*", "caf\u00E9", "tab\there", "line\nbreak", "back\\slash"},
         "/usr/bin/quorvane --run \\\n" + project + environment +
             " \\\n  -- '$HOME' '`id`' '*' 'caf\u00E9' 'tab\there' 'line\nbreak' "
             "'back\\slash'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        EXPECT_EQ(RuntimeRunCommandLine::display(c.executable, kProject, kEnvironment,
                                                 c.authorizations, c.command),
                  c.display);
    }
    EXPECT_EQ(RuntimeRunCommandLine::shellQuoted("O'Neil"), "'O'\\''Neil'");
    EXPECT_EQ(RuntimeRunCommandLine::shellQuoted(""), "''");
    EXPECT_EQ(RuntimeRunCommandLine::shellQuoted("'"), "''\\'''");
}

// Writes the display text as a script and has /bin/sh run it against a program that
// prints each argument it receives followed by a NUL byte.
class ShellReading : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(program.parent_path());
        std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done\n";
        ::chmod(program.c_str(), 0700);
    }

    Words argumentsTheShellPasses(const std::string& displayText) {
        const auto script = temp.path() / "line.sh";
        std::ofstream(script) << displayText << "\n";
        const std::string shell = "/bin/sh '" + script.string() + "'";
        FILE* pipe = ::popen(shell.c_str(), "r");
        EXPECT_NE(pipe, nullptr);
        if (pipe == nullptr) {
            return {};
        }
        std::string output;
        char buffer[4096];
        for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            output.append(buffer, read);
        }
        EXPECT_EQ(::pclose(pipe), 0);
        Words words;
        for (std::size_t start = 0, end; (end = output.find('\0', start)) != std::string::npos;
             start = end + 1) {
            words.push_back(output.substr(start, end - start));
        }
        return words;
    }

    quorvane::testing::TemporaryDirectory temp;
    // A folder name with a blank and a quote, as an application folder may have.
    std::filesystem::path program = temp.path() / "Owner's Apps" / "quorvane";
};

TEST_F(ShellReading, TheShellAndTheRunGrammarBothReadTheDisplayBackToTheArguments) {
    const std::vector authorizations = {authorization("TOKEN", kItemB),
                                        authorization("API_KEY", kItemA),
                                        authorization("_private", kItemC)};
    const Words awkward[] = {
        {"<your command>"},
        {"O'Neil"},
        {"", "''", "'"},
        {"a b", "  leading", "trailing  "},
        {"\"double\"", "back\\slash", "\\", "end\\"},
        {"$HOME", "${PATH}", "$(id)", "`id`", "$'x'"},
        {"*", "?", "[a-z]", "~", "~/x", "{a,b}", "#comment"},
        {";", "&&", "||", "|", "&", ">out", "<in", "2>&1"},
        {"--", "--env", "A=B", "--run", "-n", "-e"},
        {"caf\u00E9", "\u2014", "\U0001F511"},
        {"!", "!!", "^", "%", "=x", ":", ","},
        {"sh", "-c", "echo \"$0\" '$1'; exit 3", "x'y\"z"},
        // The shell reads these back too; the reader refuses them with its own message.
        {"line\nbreak"},
        {"tab\there", "\r", "ends with newline\n"},
    };
    for (const auto& command : awkward) {
        const auto arguments =
            RuntimeRunCommandLine::arguments(kProject, kEnvironment, authorizations, command);
        const auto display = RuntimeRunCommandLine::display(program.string(), kProject,
                                                            kEnvironment, authorizations, command);
        SCOPED_TRACE(display);
        EXPECT_EQ(argumentsTheShellPasses(display), arguments);

        if (std::any_of(command.begin(), command.end(), [](const std::string& word) {
                return std::any_of(word.begin(), word.end(),
                                   [](unsigned char c) { return c < 0x20 || c == 0x7F; });
            })) {
            EXPECT_EQ(quorvane::testing::errorOf([&] {
                          RuntimeRunArguments::parse(arguments);
                      }).errorDescription(),
                      "A command argument contains a control character.");
            continue;
        }
        const auto request = RuntimeRunArguments::parse(arguments);
        EXPECT_EQ(request.projectID, kProject);
        EXPECT_EQ(request.environmentID, kEnvironment);
        EXPECT_EQ(request.command, command);
        ASSERT_EQ(request.variables.size(), 3u);
        const std::pair<std::string, std::string> expected[] = {
            {"API_KEY", kItemA}, {"TOKEN", kItemB}, {"_private", kItemC}};
        for (std::size_t index = 0; index < 3; ++index) {
            EXPECT_EQ(request.variables[index].name, expected[index].first);
            EXPECT_EQ(request.variables[index].vaultItemID.toString(), expected[index].second);
            EXPECT_FALSE(request.variables[index].sourceField);
        }
    }
}

}  // namespace runtime_run_command_line_tests
}  // namespace quorvane
