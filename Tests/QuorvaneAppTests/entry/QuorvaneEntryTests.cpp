#include "QuorvaneApp/entry/QuorvaneEntry.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneApp/entry/BrokerComposition.hpp"
#include "QuorvaneApp/entry/CommandLineSession.hpp"
#include "QuorvaneApp/entry/WindowModule.hpp"
#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"
#include "QuorvaneApp/selfcheck/SignedXPCParityProof.hpp"
#include "QuorvaneAppTests/InstalledProgram.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvaneCore/runtime/RuntimeRunArguments.hpp"
#include "QuorvaneCoreTests/broker/ReceiptStoreTestSupport.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"

namespace quorvane {
namespace quorvane_entry_tests {

using apptest::InstalledProgram;
using apptest::ProgramRun;
using json = nlohmann::json;
using Mode = QuorvaneEntry::Mode;

// --- Mode choice --------------------------------------------------------------------------

TEST(QuorvaneEntryModes, TheFirstTokenInTheirOrderBeforeTheFirstSeparatorDecides) {
    struct Case {
        std::vector<std::string> arguments;
        Mode mode;
    };
    const Case cases[] = {
        {{"quorvane"}, Mode::desktop},
        {{"quorvane", "--help"}, Mode::help},
        {{"quorvane", "-h", "--version"}, Mode::help},
        {{"quorvane", "--version"}, Mode::version},
        {{"quorvane", "--run", "--help"}, Mode::run},
        // Help and the version answer only a command line that names no mode.
        {{"quorvane", "--mcp", "--help"}, Mode::mcp},
        {{"quorvane", "--version", "--self-test"}, Mode::selfTest},
        {{"quorvane", "--help", "--", "--mcp"}, Mode::help},
        {{"quorvane", "--mcp"}, Mode::mcp},
        {{"quorvane", "--run", "--mcp"}, Mode::mcp},
        {{"quorvane", "--mcp", "--xpc-parity-proof"}, Mode::parityProof},
        {{"quorvane", "--run", "--mcp", "--self-test"}, Mode::selfTest},
        {{"quorvane", "--xpc-parity-proof", "--self-test"}, Mode::selfTest},
        {{"quorvane", "--run", "--project", "p", "--", "tool", "--mcp"}, Mode::run},
        {{"quorvane", "--", "--mcp"}, Mode::desktop},
        {{"quorvane", "--run", "--", "--", "--self-test"}, Mode::run},
        // Whole elements only: no prefix, no value appended.
        {{"quorvane", "--mcp=1", "--mcpx", "-mcp", "--MCP", "--self-test "}, Mode::desktop},
        // The program path is one of the elements.
        {{"--mcp"}, Mode::mcp},
        {{}, Mode::desktop},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& word : c.arguments) {
            shown += "[" + word + "]";
        }
        EXPECT_EQ(QuorvaneEntry::chooseMode(c.arguments), c.mode) << shown;
    }
}

// Every ordering of every set of the four tokens, with the separator at every place among
// them and the command line's own words beside them: the first token in their order that
// stands before the separator decides, wherever it stands.
TEST(QuorvaneEntryModes, EveryOrderingOfTheTokensIsDecidedByTheirOrderAlone) {
    const std::vector<std::pair<std::string, Mode>> tokens = {{"--self-test", Mode::selfTest},
                                                              {"--xpc-parity-proof", Mode::parityProof},
                                                              {"--mcp", Mode::mcp},
                                                              {"--run", Mode::run}};
    int orderings = 0;
    for (unsigned subset = 1; subset < (1u << tokens.size()); ++subset) {
        std::vector<std::size_t> chosen;
        for (std::size_t index = 0; index < tokens.size(); ++index) {
            if ((subset & (1u << index)) != 0) {
                chosen.push_back(index);
            }
        }
        do {
            for (std::size_t separator = 0; separator <= chosen.size(); ++separator) {
                for (const char* beside : {"", "--help", "--version", "--verbose"}) {
                    std::vector<std::string> arguments = {"quorvane"};
                    if (*beside != '\0') {
                        arguments.emplace_back(beside);
                    }
                    std::optional<std::size_t> first;
                    for (std::size_t at = 0; at < chosen.size(); ++at) {
                        if (at == separator) {
                            arguments.emplace_back("--");
                        }
                        arguments.push_back(tokens[chosen[at]].first);
                        if (at < separator) {
                            first = std::min(first.value_or(chosen[at]), chosen[at]);
                        }
                    }
                    Mode expected = Mode::desktop;
                    if (first) {
                        expected = tokens[*first].second;
                    } else if (std::string_view(beside) == "--help") {
                        expected = Mode::help;
                    } else if (std::string_view(beside) == "--version") {
                        expected = Mode::version;
                    }
                    std::string shown;
                    for (const auto& word : arguments) {
                        shown += "[" + word + "]";
                    }
                    EXPECT_EQ(QuorvaneEntry::chooseMode(arguments), expected) << shown;
                }
            }
            ++orderings;
        } while (std::next_permutation(chosen.begin(), chosen.end()));
    }
    EXPECT_EQ(orderings, 4 + 12 + 24 + 24) << "every ordering of every set was tried";
}

TEST(QuorvaneEntryModes, TheMissingServiceMessageIsTheFixedSentence) {
    EXPECT_EQ(BrokerComposition::missingServiceMessage.size(), 206u);
    EXPECT_EQ(QuorvaneEntry::identityPrefix, "Quorvane MCP identity \u2014 ");
}

// The command-line modes' prompts speak of a sign-in only where the build has an account
// service to sign in to: a build that names none (or names something that is not an https
// origin) leads its prompts with nothing.
TEST(QuorvaneEntryModes, PromptsSaySignedOutOnlyWhereAnAccountServiceIsNamed) {
    struct Case {
        const char* name;
        nlohmann::json bundle;
        bool notice;
    };
    for (const Case& c : std::vector<Case>{
             {"no origin", nlohmann::json::object(), false},
             {"empty origin", {{"QuorvaneAccountServiceOrigin", ""}}, false},
             {"not an origin", {{"QuorvaneAccountServiceOrigin", "http://accounts.example"}}, false},
             {"an https origin",
              {{"QuorvaneAccountServiceOrigin", "https://accounts.example"}},
              true}}) {
        const auto notice =
            QuorvaneEntry::signedOutNotice(platform::BundleSettings::fromJSON(c.bundle));
        EXPECT_EQ(notice.has_value(), c.notice) << c.name;
        if (notice) {
            EXPECT_EQ(*notice, "This computer is signed out of Quorvane.") << c.name;
        }
    }
}

// --- The real executable ---------------------------------------------------------------------

json settingsWith(const std::map<std::string, json>& changes,
                  const std::vector<std::string>& removed = {}) {
    json settings = InstalledProgram::builtSettings();
    settings["QuorvaneBrokerTransport"] = "in-process";
    for (const auto& [key, value] : changes) {
        settings[key] = value;
    }
    for (const auto& key : removed) {
        settings.erase(key);
    }
    return settings;
}

const json kEntitled = {{"flags", 2},
                        {"certificates", json::array()},
                        {"entitlements", {{"keychain-access-groups", {"QUORVANE01.x"}}}}};

const std::string kNoDisplay = std::string(CommandLineSession::noDisplayLine) + "\n";
const std::string kNoCredential =
    "Quorvane MCP: no client credential was set; this client is unenrolled and gets per-action "
    "approval only.\n";
const std::string kUnenrolled = "Quorvane MCP identity \u2014 Client: unenrolled\n";
// A service of the owner's own user, as every test installation starts it, is said so.
const std::string kSelfTestsWithoutModule =
    WindowModule::unusableLine("{module}",
                               "{module}: cannot open shared object file: No such file or directory",
                               WindowModule::selfTestConsequence) +
    "\n";
const std::string kUnprotected = "quorvane: unprotected: the broker runs as your own user\n";

struct Expectation {
    const char* name;
    json settings;
    std::vector<std::string> arguments;
    int status;
    std::string errors;
    std::map<std::string, std::string> environment = {};
    // What the program sees as its own path; the installed path when absent.
    std::optional<std::string> programPath = std::nullopt;
    bool closedOutput = false;
    // Installed without the window module: "{module}" in `errors` stands for its path.
    bool withoutWindowModule = false;
};

// `text` with the installation's window module named where "{module}" stands.
std::string namingModule(std::string text, const InstalledProgram& installed) {
    const std::string placeholder = "{module}";
    const std::string module = installed.windowModule().string();
    for (auto at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + module.size())) {
        text.replace(at, placeholder.size(), module);
    }
    return text;
}

void expectRun(const Expectation& expected) {
    SCOPED_TRACE(expected.name);
    InstalledProgram installed(expected.settings);
    std::string errors = expected.errors;
    if (expected.withoutWindowModule) {
        std::filesystem::remove(installed.windowModule());
        errors = namingModule(errors, installed);
    }
    std::vector<std::string> arguments = expected.arguments;
    arguments.insert(arguments.begin(),
                     expected.programPath.value_or(installed.program().string()));
    ProgramRun run(installed.program(), arguments, installed.environment(expected.environment),
                   installed.root(), expected.closedOutput);
    EXPECT_EQ(run.finish(), expected.status) << run.errors();
    EXPECT_EQ(run.errors(), errors);
    EXPECT_EQ(run.output(), "");
}

TEST(QuorvaneEntryProgram, TheKeychainDecisionStopsTheLaunchBeforeAnyMode) {
    const std::string refused = std::string(KeychainAccessGroup::refusalMessage) + "\n";
    const std::string malformed = std::string(KeychainAccessGroup::malformedRefusalMessage) + "\n";
    const json unnamed =
        settingsWith({{"QuorvaneSigningInformation", kEntitled}}, {"QuorvaneKeychainAccessGroup"});
    const json badGroup = settingsWith({{"QuorvaneKeychainAccessGroup", "not a group"}});
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {}, {"--help"}, {"--self-test"}, {"--mcp"}, {"--run", "--", "x"}}) {
        expectRun({"entitled without a group", unnamed, arguments, 78, refused});
        expectRun({"malformed group", badGroup, arguments, 78, malformed});
    }
}

TEST(QuorvaneEntryProgram, ModesGatesStatusesAndTheirLines) {
    const json development = settingsWith({});
    const json production = settingsWith({{"QuorvaneBuildChannel", "production-signed"}});
    const json otherChannel = settingsWith({{"QuorvaneBuildChannel", "beta"}});
    const json noChannel = settingsWith({}, {"QuorvaneBuildChannel"});
    const json serviceDeclared = settingsWith({{"QuorvaneBrokerTransport", "xpc"}});
    // The window needs a display; none is named here.
    const std::string desktop = std::string(WindowModule::noDisplayLine) + "\n";
    const std::string selfTestRefused = std::string(QuorvaneEntry::selfTestRefusal) + "\n";
    const std::string parityRefused = std::string(QuorvaneEntry::parityProofRefusal) + "\n";
    const std::string missing =
        "Quorvane MCP failed: " + std::string(BrokerComposition::missingServiceMessage) + "\n";
    const Expectation cases[] = {
        {"no arguments", development, {}, WindowModule::unavailableStatus, desktop},
        {"no mode token", development, {"file"}, QuorvaneEntry::usageStatus,
         "quorvane: unexpected argument 'file'\n\n" + QuorvaneEntry::usage(true)},
        {"mcp", development, {"--mcp"}, 0, kNoDisplay + kNoCredential + kUnenrolled},
        {"mcp as the program path",
         development,
         {},
         0,
         kNoDisplay + kNoCredential + kUnenrolled,
         {},
         "--mcp"},
        // The run mode: its grammar refuses a command line without a project.
        {"run with mcp after the separator",
         development,
         {"--run", "--", "tool", "--mcp"},
         64,
         "quorvane: --project <uuid> is required.\n\n" + std::string(RuntimeRunArguments::usage) +
             "\n"},
        // The self-checks run in the window's module (the whole run has a test of its
        // own): without one installed, the mode says so.
        {"self-test before every other token",
         development,
         {"--mcp", "--self-test"},
         WindowModule::unavailableStatus,
         kSelfTestsWithoutModule,
         {},
         std::nullopt,
         false,
         true},
        {"self-test in production", production, {"--self-test"}, 64, selfTestRefused},
        // A build that declares no channel counts as production.
        {"self-test without a channel", noChannel, {"--self-test"}, 64, selfTestRefused},
        {"self-test in another channel",
         otherChannel,
         {"--self-test"},
         WindowModule::unavailableStatus,
         kSelfTestsWithoutModule,
         {},
         std::nullopt,
         false,
         true},
        // The proof's own gate: this metadata directory is not an isolated fixture.
        {"parity proof in development",
         development,
         {"--xpc-parity-proof"},
         64,
         std::string(SignedXPCParityProof::refusalLine) + "\n"},
        {"parity proof in production", production, {"--xpc-parity-proof"}, 64, parityRefused},
        {"parity proof without a channel", noChannel, {"--xpc-parity-proof"}, 64, parityRefused},
        {"parity proof in another channel",
         otherChannel,
         {"--xpc-parity-proof"},
         64,
         parityRefused},
        // A declared service that is missing is a failed start, never a broker here.
        {"mcp with the declared service missing",
         serviceDeclared,
         {"--mcp"},
         70,
         kNoDisplay + missing},
        {"desktop with the declared service missing", serviceDeclared, {},
         WindowModule::unavailableStatus, desktop},
        {"malformed credential",
         development,
         {"--mcp"},
         0,
         kNoDisplay +
             "Quorvane MCP: the value in QUORVANE_CLIENT_CREDENTIAL is not a Quorvane client "
             "credential; it was ignored and this client is unenrolled.\n" +
             kUnenrolled,
         {{"QUORVANE_CLIENT_CREDENTIAL", "not-a-credential"}}},
        {"unknown credential",
         development,
         {"--mcp"},
         0,
         kNoDisplay + "Quorvane MCP: a client credential was presented.\n" + kUnenrolled,
         {{"QUORVANE_CLIENT_CREDENTIAL", "kqc1_" + std::string(43, 'A')}}},
        // A server that cannot be set up is a failed start.
        {"mcp without standard output",
         development,
         {"--mcp"},
         70,
         kNoDisplay + kNoCredential + kUnenrolled +
             "Quorvane MCP failed: Standard output cannot carry the MCP connection.\n",
         {},
         std::nullopt,
         true},
        // No display reachable: the one line says why, and the mode goes on.
        {"unreachable display",
         development,
         {"--mcp"},
         0,
         std::string(CommandLineSession::unreachableDisplayLine) + "\n" + kNoCredential +
             kUnenrolled,
         apptest::displayWithoutBus(":9997")},
    };
    for (const auto& expectation : cases) {
        expectRun(expectation);
    }
}

// Two mode tokens on one command line, in either order, in a build of every kind of
// channel: the first in the tokens' own order decides, and whatever else stands there is
// the mode's to ignore. A mode is never refused with the usage: the self-checks' gates
// answer with their own sentences, and the MCP server starts.
TEST(QuorvaneEntryProgram, TwoModeTokensStartTheFirstInTheirOrderInEveryChannel) {
    struct Channel {
        const char* name;
        json settings;
        // Whether the self-checks and the parity proof pass their channel gates.
        bool selfTests;
        bool parityProof;
    };
    const std::vector<Channel> channels = {
        {"development-signed", settingsWith({{"QuorvaneBuildChannel", "development-signed"}}), true,
         true},
        {"production-signed", settingsWith({{"QuorvaneBuildChannel", "production-signed"}}), false,
         false},
        // A build that declares no channel counts as a production one.
        {"no channel", settingsWith({}, {"QuorvaneBuildChannel"}), false, false},
        {"another channel", settingsWith({{"QuorvaneBuildChannel", "beta"}}), true, false},
    };
    enum class Starts { mcp, selfTest, parityProof };
    const std::vector<std::pair<std::vector<std::string>, Starts>> orderings = {
        {{"--mcp", "--run"}, Starts::mcp},
        {{"--run", "--mcp"}, Starts::mcp},
        {{"--mcp", "--", "--run"}, Starts::mcp},
        {{"--self-test", "--mcp"}, Starts::selfTest},
        {{"--mcp", "--self-test"}, Starts::selfTest},
        {{"--self-test", "--run"}, Starts::selfTest},
        {{"--run", "--self-test"}, Starts::selfTest},
        {{"--self-test", "--xpc-parity-proof"}, Starts::selfTest},
        {{"--xpc-parity-proof", "--self-test"}, Starts::selfTest},
        {{"--xpc-parity-proof", "--mcp"}, Starts::parityProof},
        {{"--mcp", "--xpc-parity-proof"}, Starts::parityProof},
        {{"--xpc-parity-proof", "--run"}, Starts::parityProof},
        {{"--run", "--xpc-parity-proof"}, Starts::parityProof},
    };
    const std::string mcp = kNoDisplay + kNoCredential + kUnenrolled;
    for (const auto& channel : channels) {
        SCOPED_TRACE(channel.name);
        // Without the window's module the self-checks that pass their gate end at once,
        // saying so; the parity proof that passes its gate meets its own fixture gate.
        InstalledProgram installed(channel.settings);
        std::filesystem::remove(installed.windowModule());
        const std::string withoutModule = namingModule(kSelfTestsWithoutModule, installed);
        // The runs of one channel go at once: most of each is the process's start.
        std::vector<std::unique_ptr<ProgramRun>> runs;
        for (const auto& [arguments, starts] : orderings) {
            std::vector<std::string> argv = {installed.program().string()};
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            runs.push_back(std::make_unique<ProgramRun>(installed.program(), argv,
                                                        installed.environment(), installed.root()));
        }
        for (std::size_t index = 0; index < orderings.size(); ++index) {
            const auto& [arguments, starts] = orderings[index];
            std::string shown;
            for (const auto& word : arguments) {
                shown += " " + word;
            }
            SCOPED_TRACE("quorvane" + shown);
            int status = 0;
            std::string errors;
            switch (starts) {
                case Starts::mcp:
                    status = 0;
                    errors = mcp;
                    break;
                case Starts::selfTest:
                    status = channel.selfTests ? WindowModule::unavailableStatus
                                               : QuorvaneEntry::unavailableInChannelStatus;
                    errors = channel.selfTests ? withoutModule
                                               : std::string(QuorvaneEntry::selfTestRefusal) + "\n";
                    break;
                case Starts::parityProof:
                    status = QuorvaneEntry::unavailableInChannelStatus;
                    errors = std::string(channel.parityProof ? SignedXPCParityProof::refusalLine
                                                             : QuorvaneEntry::parityProofRefusal) +
                             "\n";
                    break;
            }
            EXPECT_EQ(runs[index]->finish(), status) << runs[index]->errors();
            EXPECT_EQ(runs[index]->errors(), errors);
            EXPECT_EQ(runs[index]->output(), "");
        }
    }
}

TEST(QuorvaneEntryProgram, AMissingServiceLeavesNoTraceOfABrokerInThisProcess) {
    InstalledProgram installed(settingsWith({{"QuorvaneBrokerTransport", "xpc"}}));
    ProgramRun run(installed.program(), {installed.program().string(), "--mcp"},
                   installed.environment(), installed.root());
    EXPECT_EQ(run.finish(), 70);
    // An in-process broker's first step, the receipt recovery, would have written here.
    EXPECT_TRUE(std::filesystem::is_empty(installed.metadata()));
}

TEST(QuorvaneEntryProgram, AServiceThatCannotBeReachedIsAFailedStart) {
    // A service executable that never listens: the client starts it, and the negotiation
    // gets no answer.
    InstalledProgram installed(settingsWith({{"QuorvaneBrokerTransport", "xpc"}}));
    const auto fake = installed.program().parent_path() / "quorvane-broker-service";
    apptest::writeText(fake, "#!/bin/sh\nexit 0\n");
    ::chmod(fake.c_str(), 0700);
    ProgramRun run(installed.program(), {installed.program().string(), "--mcp"},
                   installed.environment(), installed.root());
    EXPECT_EQ(run.finish(), 70);
    EXPECT_EQ(run.errors(), kNoDisplay +
                                "Quorvane MCP failed: The Quorvane credential broker service is "
                                "unavailable.\n");
}

// The command line answers as a command-line tool does where it names no mode: help and
// the version on standard output with status 0, and an argument the window does not take
// refused with the usage and 64, before anything starts (no window, no broker).
TEST(QuorvaneEntryProgram, HelpVersionAndUnknownArgumentsAnswerAsACommandDoes) {
    InstalledProgram installed(settingsWith({}));
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string output;
        std::string errors;
    };
    const std::string usage = QuorvaneEntry::usage(true);
    const std::vector<Case> cases = {
        {{"--help"}, 0, usage, ""},
        {{"-h"}, 0, usage, ""},
        {{"--version"}, 0, "quorvane 0.1.0\n", ""},
        {{"--bogus"}, 64, "", "quorvane: unrecognized option '--bogus'\n\n" + usage},
        {{"quorvane://settings", "extra"}, 64, "", "quorvane: unexpected argument 'extra'\n\n" + usage},
        // What follows the separator names no mode, so the separator is the desktop's.
        {{"--", "--mcp"}, 64, "", "quorvane: unrecognized option '--'\n\n" + usage},
        {{"--verbose", "--", "--run"}, 64, "", "quorvane: unrecognized option '--verbose'\n\n" + usage},
        {{"--help", "--", "--mcp"}, 0, usage, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {installed.program().string()};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(argv.back());
        ProgramRun run(installed.program(), argv, installed.environment(), installed.root());
        EXPECT_EQ(run.finish(), c.status);
        EXPECT_EQ(run.output(), c.output);
        EXPECT_EQ(run.errors(), c.errors);
    }
    EXPECT_NE(usage.find("--mcp"), std::string::npos);
    // What a start does with the window open, as the owner who starts it again would ask.
    EXPECT_NE(usage.find("While it is open already, a start brings\nthat window forward instead"),
              std::string::npos)
        << usage;
    EXPECT_EQ(QuorvaneEntry::usage(false).find("--self-test"), std::string::npos)
        << "a production build offers no development mode";
}

TEST(QuorvaneEntryProgram, TheBrokerServiceIsStartedAndServesTheMode) {
    InstalledProgram installed(settingsWith({{"QuorvaneBrokerTransport", "xpc"}}), true);
    // The service the client starts leaves a second after its last connection.
    apptest::writeText(installed.root() / "script.json", R"({"idleSeconds": 1})");
    const auto environment = installed.environment(
        {{"QUORVANE_BROKER_SERVICE_TEST_SCRIPT", (installed.root() / "script.json").string()}});
    ProgramRun run(installed.program(), {installed.program().string(), "--mcp"}, environment,
                   installed.root());
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(run.errors(), kNoDisplay + kUnprotected + kNoCredential + kUnenrolled);
}

// Every start that reaches a broker closes, once, what a crashed run left pending.
TEST(QuorvaneEntryProgram, TheLaunchAndTheMCPModeRecoverTheReceiptLog) {
    for (const auto& arguments : std::vector<std::vector<std::string>>{{}, {"--mcp"}}) {
        SCOPED_TRACE(arguments.empty() ? "desktop" : "mcp");
        InstalledProgram installed(settingsWith({}));
        const UUID action = UUID::random();
        auto pending = quorvane::testing::receiptOf(AuditDecision::pending, action);
        pending.writer = quorvane::testing::departedWriter();
        quorvane::testing::appendText(installed.metadata() / "receipts.jsonl",
                                      pending.encodedLine() + "\n");
        std::vector<std::string> argv = {installed.program().string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // The window keeps running once its launch work is done; it is asked to quit as
        // the session would ask it.
        const bool window = arguments.empty();
        ProgramRun run(installed.program(), argv,
                       installed.environment(window ? std::map<std::string, std::string>{
                                                          {"QT_QPA_PLATFORM", "offscreen"}}
                                                    : std::map<std::string, std::string>{}),
                       installed.root());
        if (window) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (ReceiptStore(installed.metadata(), {}, false).invocations().empty() ||
                   ReceiptStore(installed.metadata(), {}, false)
                           .invocations()[0]
                           .decisions.size() < 2) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << run.errors();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            ::kill(run.pid(), SIGTERM);
        }
        EXPECT_EQ(run.finish(), 0) << run.errors();
        const auto invocations = ReceiptStore(installed.metadata(), {}, false).invocations();
        ASSERT_EQ(invocations.size(), 1u);
        EXPECT_EQ(
            invocations[0].decisions,
            (std::vector<AuditDecision>{AuditDecision::pending, AuditDecision::resultUnknown}));
    }
}

// The credential is read once and then gone from the process: from its variables and
// from the block the kernel shows as its environment.
TEST(QuorvaneEntryProgram, TheClientCredentialLeavesTheProcessEnvironment) {
    InstalledProgram installed(settingsWith({}));
    const std::string credential = "kqc1_" + std::string(43, 'Q');
    ProgramRun run(installed.program(), {installed.program().string(), "--mcp"},
                   installed.environment({{"QUORVANE_CLIENT_CREDENTIAL", credential}}),
                   installed.root());
    ASSERT_TRUE(run.waitForErrors("Quorvane MCP identity")) << run.errors();
    std::ifstream environ("/proc/" + std::to_string(run.pid()) + "/environ");
    const std::string block((std::istreambuf_iterator<char>(environ)),
                            std::istreambuf_iterator<char>());
    const bool readable = environ.good() || !block.empty();
    EXPECT_EQ(run.finish(), 0);
    if (!readable) {
        GTEST_SKIP() << "another process's environment is not readable here (the program is "
                        "not dumpable and this test lacks the privilege to read it anyway)";
    }
    EXPECT_NE(block.find("QUORVANE_METADATA_DIRECTORY="), std::string::npos);
    EXPECT_EQ(block.find(credential), std::string::npos);
    EXPECT_EQ(block.find(credential.substr(5, 16)), std::string::npos);
}

// The whole self-check run, as a developer starts it from the build: every suite of this
// build over the real views and models, offscreen, with nothing of the owner's touched.
TEST(QuorvaneEntryProgram, TheSelfTestRunsEverySuiteAndPasses) {
    InstalledProgram installed(settingsWith({}));
    // The build's own executable, so the resources it finds beside itself are the build's.
    const std::filesystem::path program = QUORVANE_EXECUTABLE;
    ProgramRun run(program, {program.string(), "--self-test"},
                   installed.environment({{"QT_QPA_PLATFORM", "xcb"},
                                          {"DISPLAY", ":9997"},
                                          {"DBUS_SESSION_BUS_ADDRESS", apptest::kNoSessionBus}}),
                   installed.root());
    EXPECT_EQ(run.finish(std::chrono::minutes(5)), 0) << run.errors();
    EXPECT_EQ(run.errors(), "");
    const std::string printed = run.output();
    // The rail footer's line, then the marks' and the covers', then the pass text with the
    // run's total.
    const std::vector<std::string> leads = {"  D60 rail footer \u2014 ", "  D63 provider marks \u2014 ",
                                            "  Provider covers \u2014 "};
    std::size_t at = 0;
    for (const auto& lead : leads) {
        ASSERT_EQ(printed.compare(at, lead.size(), lead), 0) << printed;
        at = printed.find('\n', at);
        ASSERT_NE(at, std::string::npos) << printed;
        ++at;
    }
    const std::string pass(AppSelfTests::passText);
    ASSERT_EQ(printed.compare(at, pass.size(), pass), 0) << printed;
    const std::string tail = printed.substr(at + pass.size());
    ASSERT_GE(tail.size(), std::string(" checks\n").size() + 4) << tail;
    EXPECT_EQ(tail.substr(tail.size() - 8), " checks\n");
    const std::string total = tail.substr(0, tail.size() - 8);
    EXPECT_EQ(total.find_first_not_of("0123456789"), std::string::npos) << total;
    EXPECT_GT(std::stoll(total), 2000);
    // Nothing was written to the owner's places the run was given.
    for (const auto& place : {installed.metadata(), installed.keychain(), installed.root() / "config",
                              installed.root() / "data"}) {
        EXPECT_TRUE(std::filesystem::is_empty(place)) << place;
    }
}

}  // namespace quorvane_entry_tests
}  // namespace quorvane
