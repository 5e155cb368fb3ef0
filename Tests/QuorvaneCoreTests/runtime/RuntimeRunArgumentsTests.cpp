#include "QuorvaneCore/runtime/RuntimeRunArguments.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCoreTests/ErrorCapture.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {
namespace runtime_run_arguments_tests {

using Arguments = std::vector<std::string>;

const std::string kProject = "11111111-1111-4111-8111-111111111111";
const std::string kEnvironment = "22222222-2222-4222-8222-222222222222";
const std::string kItem = "33333333-3333-4333-8333-333333333333";

// A complete command line with `variables` and `command`, each --env value given whole.
Arguments line(const std::vector<std::string>& variables, const Arguments& command = {"tool"}) {
    Arguments arguments = {"--run", "--project", kProject, "--environment", kEnvironment};
    for (const auto& variable : variables) {
        arguments.push_back("--env");
        arguments.push_back(variable);
    }
    arguments.push_back("--");
    arguments.insert(arguments.end(), command.begin(), command.end());
    return arguments;
}

std::string messageOf(const Arguments& arguments) {
    const auto error = testing::errorOf([&] { RuntimeRunArguments::parse(arguments); });
    EXPECT_EQ(error.kind(), QuorvaneError::Kind::invalidInput);
    return error.errorDescription();
}

TEST(RuntimeRunArgumentsTest, TheUsageIsFourteenLinesWithItsBlankLinesAndContinuations) {
    const std::string usage(RuntimeRunArguments::usage);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(usage.substr(start, end - start));
    }
    lines.push_back(usage.substr(start));
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[0], "quorvane --run: deliver approved credentials to one local command.");
    for (const std::size_t blank : {1u, 5u, 9u}) {
        EXPECT_EQ(lines[blank], "") << blank;
    }
    EXPECT_EQ(lines[2], "  quorvane --run --project <uuid> --environment <uuid> \\");
    EXPECT_EQ(lines[3], "           --env NAME=<vault-item-uuid>[:<field>] [--env ...] \\");
    EXPECT_EQ(lines[4], "           -- <command> [args...]");
    EXPECT_EQ(lines[13], "which, and an item that holds one value takes no field at all.");
    EXPECT_NE(lines[10].find("fields \u2014 an"), std::string::npos);
    EXPECT_EQ(lines[11].rfind("secret, say \u2014 is", 0), 0u);
    EXPECT_NE(usage.back(), '\n');
}

TEST(RuntimeRunArgumentsTest, ARequestKeepsItsVariablesInOrderAndItsCommandUnchanged) {
    const auto request = RuntimeRunArguments::parse(
        {"--run", "--env", "API_KEY=" + kItem, "--project", kProject, "--run", "--environment",
         kEnvironment, "--env", "Sid=" + kItem + ":identifier", "--env",
         "sid=" + kItem + ":field6", "--", "node", "--env", "--", "-h", "--run"});
    EXPECT_EQ(request.projectID.toString(), "11111111-1111-4111-8111-111111111111");
    EXPECT_EQ(request.environmentID.toString(), "22222222-2222-4222-8222-222222222222");
    const auto item = *UUID::parse(kItem);
    EXPECT_EQ(request.variables,
              (std::vector<RuntimeRunRequest::Variable>{
                  {"API_KEY", item, std::nullopt},
                  {"Sid", item, CompositeCredentialField::identifier},
                  {"sid", item, CompositeCredentialField::privateKey}}));
    EXPECT_EQ(request.command, (Arguments{"node", "--env", "--", "-h", "--run"}));

    // Either letter case of a UUID, the standard form only.
    const auto upper = RuntimeRunArguments::parse(line({"A=" + std::string("3333AAAA-3333-4333-8333-33333333333F")}));
    EXPECT_EQ(upper.variables[0].vaultItemID, *UUID::parse("3333aaaa-3333-4333-8333-33333333333f"));
    // The limits themselves are accepted.
    EXPECT_NO_THROW(RuntimeRunArguments::parse(line({"A=" + kItem}, Arguments(64, "x"))));
    EXPECT_NO_THROW(RuntimeRunArguments::parse(line({"A=" + kItem}, {std::string(4096, 'x')})));
    EXPECT_NO_THROW(RuntimeRunArguments::parse(
        line({"A=" + kItem}, {std::string(4094, 'x') + "\u00e9"})));  // 4096 bytes
    EXPECT_NO_THROW(RuntimeRunArguments::parse(line({std::string(128, 'N') + "=" + kItem})));
    std::vector<std::string> many;
    for (int i = 0; i < 32; ++i) {
        many.push_back("V" + std::to_string(i) + "=" + kItem);
    }
    EXPECT_EQ(RuntimeRunArguments::parse(line(many)).variables.size(), 32u);
    EXPECT_EQ(RuntimeRunArguments::parse(line({"A=" + kItem}, {"tool", ""})).command,
              (Arguments{"tool", ""}));
}

TEST(RuntimeRunArgumentsTest, EveryRefusalHasItsOwnMessageAndTheFirstProblemWins) {
    const std::string fieldList = "Use one of: document, field5, field6, field7, identifier, secret.";
    std::vector<std::string> forty;
    for (int i = 0; i < 40; ++i) {
        forty.push_back("V" + std::to_string(i) + "=" + kItem);
    }
    std::vector<std::string> fortyWithOneBad = forty;
    fortyWithOneBad[20] = "V20";
    std::vector<std::string> thirtyThree(forty.begin(), forty.begin() + 33);
    struct Case {
        Arguments arguments;
        std::string message;
    };
    const Case cases[] = {
        {{}, "--project <uuid> is required."},
        {{"--run"}, "--project <uuid> is required."},
        {{"--run", "--run", "--environment", kEnvironment, "--", "x"},
         "--project <uuid> is required."},
        {{"--project", kProject}, "--environment <uuid> is required."},
        {{"--project", kProject, "--environment", kEnvironment}, "Put -- before the command to run."},
        {{"--project", kProject, "--environment", kEnvironment, "--"},
         "A command to run is required after --."},
        {{"--project"}, "--project requires a value."},
        {{"--environment"}, "--environment requires a value."},
        {{"--project", "--env", "A=" + kItem}, "--project requires a UUID."},
        {{"--environment", "{" + kEnvironment + "}"}, "--environment requires a UUID."},
        {{"--project", kProject, "--project", kProject}, "--project may be given only once."},
        {{"--environment", kEnvironment, "--environment", kProject},
         "--environment may be given only once."},
        {{"--env"}, "--env requires NAME=<vault-item-uuid>."},
        {{"--env", "NAME"}, "--env expects NAME=<vault-item-uuid>[:<field>]."},
        {{"--env", "=" + kItem}, std::string(RuntimeRunArguments::variableNameMessage)},
        {{"--env", "1A=" + kItem}, std::string(RuntimeRunArguments::variableNameMessage)},
        {{"--env", "A-B=" + kItem}, std::string(RuntimeRunArguments::variableNameMessage)},
        {{"--env", "A\n=" + kItem}, std::string(RuntimeRunArguments::variableNameMessage)},
        {{"--env", std::string(129, 'N') + "=" + kItem},
         std::string(RuntimeRunArguments::variableNameMessage)},
        {{"--env", "A=" + kItem + ":token"},
         "--env A names the field token, which is not one field of a composite credential. " +
             fieldList},
        {{"--env", "A=" + kItem + ":"},
         "--env A names the field , which is not one field of a composite credential. " +
             fieldList},
        {{"--env", "A=" + kItem + ":secret:x"},
         "--env A names the field secret:x, which is not one field of a composite credential. " +
             fieldList},
        {{"--env", "A=" + kItem + ":Secret"},
         "--env A names the field Secret, which is not one field of a composite credential. " +
             fieldList},
        {{"--env", "A=" + kItem + "=x"}, "--env A requires a vault item UUID."},
        {{"--env", "A=not-a-uuid:secret"}, "--env A requires a vault item UUID."},
        {{"node", "--", "x"}, "Unknown option node. See quorvane --run --help."},
        {{"--project=" + kProject}, "Unknown option --project=" + kProject +
                                        ". See quorvane --run --help."},
        // The walk runs first: a malformed option is reported before a missing project.
        {{"--env", "bad", "--"}, "--env expects NAME=<vault-item-uuid>[:<field>]."},
        {line({"A=" + kItem}, Arguments(65, "x")),
         "A runtime delivery command may have at most 64 arguments."},
        {line({"A=" + kItem}, {std::string(4097, 'x')}),
         "A command argument is too long or contains a null byte."},
        {line({"A=" + kItem}, {std::string(4095, 'x') + "\u00e9"}),
         "A command argument is too long or contains a null byte."},
        {line({"A=" + kItem}, {"a", std::string("b\0c", 3)}),
         "A command argument is too long or contains a null byte."},
        {line({"A=" + kItem}, {"a\tb"}), "A command argument contains a control character."},
        {line({"A=" + kItem}, {"a\nb"}), "A command argument contains a control character."},
        {line({"A=" + kItem}, {"x", "\u202Egnp.exe"}),
         "A command argument contains a control character."},
        {line({"A=" + kItem}, {"\u200Bx"}), "A command argument contains a control character."},
        {line({"A=" + kItem}, {"\xC2\x85"}), "A command argument contains a control character."},
        {line({"A=" + kItem}, {"\xFF"}), "A command argument is not valid UTF-8."},
        // The command's checks come before the variables' counts.
        {line({}, {"a\tb"}), "A command argument contains a control character."},
        {line({}), "At least one --env NAME=<vault-item-uuid> is required."},
        {line(thirtyThree), "A runtime delivery may carry at most 32 variables."},
        // Counts are tested after the whole walk, so the malformed one among 40 is first.
        {line(fortyWithOneBad), "--env expects NAME=<vault-item-uuid>[:<field>]."},
        {line({"A=" + kItem, "A=11111111-1111-4111-8111-111111111111"}),
         "Each environment variable name may be given only once."},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& word : c.arguments) {
            shown += "[" + word.substr(0, 40) + "]";
        }
        EXPECT_EQ(messageOf(c.arguments), c.message) << shown;
    }
    // Only the unknown-option message points to the help.
    for (const auto& c : cases) {
        if (c.message.rfind("Unknown option ", 0) != 0) {
            EXPECT_EQ(c.message.find("--help"), std::string::npos) << c.message;
        }
    }
}

TEST(RuntimeRunArgumentsTest, VariableNamesFollowOneRule) {
    for (const std::string& good :
         std::vector<std::string>{"A", "_", "a_1", "PATH", "HOME", std::string(128, 'z')}) {
        EXPECT_NO_THROW(RuntimeRunArguments::validate(good)) << good;
    }
    for (const std::string& bad : std::vector<std::string>{"", "1", "A B", "A.B", "A-B", "A\n",
                                                           "\u00c4", std::string(129, 'z')}) {
        const auto error = testing::errorOf([&] { RuntimeRunArguments::validate(bad); });
        EXPECT_EQ(error.errorDescription(), RuntimeRunArguments::variableNameMessage) << bad;
    }
}

}  // namespace runtime_run_arguments_tests
}  // namespace quorvane
