#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneApp/entry/CommandLineSession.hpp"
#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvaneAppTests/AccessibleDesktop.hpp"
#include "QuorvaneAppTests/InstalledProgram.hpp"
#include "QuorvaneAppTests/OwnersValue.hpp"
#include "QuorvaneAppTests/PrintedCommandLines.hpp"
#include "QuorvaneAppTests/VirtualDisplay.hpp"
#include "QuorvaneAppTests/WindowManager.hpp"
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/runtime/RuntimeRunArguments.hpp"
#include "QuorvaneCoreTests/broker/ReceiptStoreTestSupport.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"
#include "QuorvanePresentation/content/runtime/RuntimeDeliveryContent.hpp"
#include "QuorvanePresentation/projections/ActivityProjection.hpp"
#include "QuorvanePresentation/projections/ProjectsLandingProjection.hpp"
#include "Support/MetadataDocumentBuilder.hpp"

// `quorvane --run` as its owner meets it: the real program started with a command line,
// its grammar and exit statuses, and, on a virtual display, the approval and passphrase
// dialogs answered from the keyboard before the command starts with the stored value.
namespace quorvane {
namespace run_mode_tests {

using apptest::InstalledProgram;
using apptest::Person;
using apptest::ProgramRun;
using apptest::VirtualDisplay;
using json = nlohmann::json;

const std::string kPassphrase = "correct horse battery staple";
const std::string kCredential = "sk_live_canaryCANARY0123456789abcdefCANARY";
const std::string kAccount = "quorvane.item.stripe";
const std::string kProject = "00000000-0000-4000-8000-000000000001";
const std::string kEnvironment = "00000000-0000-4000-8000-000000000002";
const std::string kItem = "00000000-0000-4000-8000-000000000004";
const std::string kUsage = std::string(RuntimeRunArguments::usage) + "\n";
const std::string kNoDisplay = std::string(CommandLineSession::noDisplayLine) + "\n";
// The approval dialog's title, which is its heading, and the passphrase dialog's.
constexpr const char* kApprovalTitle = "Approve Quorvane action\\?";
constexpr const char* kPassphraseTitle = "Quorvane passphrase";
// What the owner is told when a run the owner approved stops short of its command.
constexpr const char* kNoticeTitle = "The request you approved did not go through";

json settings() {
    json made = InstalledProgram::builtSettings();
    made["QuorvaneBrokerTransport"] = "in-process";
    return made;
}

std::vector<std::string> runLine(const std::vector<std::string>& command,
                                 const std::string& variable = "STRIPE_KEY=" + kItem) {
    std::vector<std::string> line = {"quorvane",   "--run", "--project", kProject, "--environment",
                                     kEnvironment, "--env", variable,    "--"};
    line.insert(line.end(), command.begin(), command.end());
    return line;
}

// The value in the keychain behind the owner's passphrase, and the project environment
// whose STRIPE_KEY may carry it.
void seed(const InstalledProgram& installed) {
    apptest::saveOwnersValue(installed, kPassphrase, kAccount, kCredential);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    const Date now = platform::SystemClock::shared().now();
    MetadataStore(installed.metadata(), 30).update([&](QuorvaneMetadata& document) {
        const UUID project = *UUID::parse(kProject);
        const UUID environment = *UUID::parse(kEnvironment);
        const UUID item = *UUID::parse(kItem);
        quorvane::testing::MetadataDocumentBuilder()
            .project(project, "Website", now)
            .environment(environment, project, "Staging", EnvironmentSensitivity::staging, now)
            .item(quorvane::testing::MetadataDocumentBuilder::credentialItem(
                item, "Stripe live key", std::nullopt, kAccount,
                *UUID::parse("00000000-0000-4000-8000-000000000006"), now))
            .appendTo(document);

        document.runtimeInjectionAuthorizations.push_back(
            {*UUID::parse("00000000-0000-4000-8000-000000000007"), item, project, environment,
             "STRIPE_KEY", now});
    });
}

std::vector<std::vector<AuditDecision>> decisionsOf(const InstalledProgram& installed) {
    std::vector<std::vector<AuditDecision>> decisions;
    for (const auto& invocation : ReceiptStore(installed.metadata(), {}, false).invocations()) {
        EXPECT_EQ(invocation.operation, "runtime.env.deliver");
        decisions.push_back(invocation.decisions);
    }
    return decisions;
}

// Every file the program wrote, and what it wrote to standard error, holds no form of the
// value; what the command itself printed is the command's business and is left out.
void expectNoValueWritten(const InstalledProgram& installed) {
    const auto bytes = platform::asBytes(kCredential);
    const std::vector<std::string> forms = {kCredential, platform::crypto::hex(bytes),
                                            platform::crypto::base64Encode(bytes),
                                            kCredential.substr(8, 20)};
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(installed.root())) {
        // The installed program and its settings are the test's, not written by the run.
        if (!entry.is_regular_file() ||
            entry.path().parent_path() == installed.program().parent_path() ||
            entry.path().filename().string().rfind("stdout-", 0) == 0) {
            continue;
        }
        ++files;
        const std::string text = apptest::readText(entry.path());
        for (const auto& form : forms) {
            EXPECT_EQ(text.find(form), std::string::npos) << entry.path() << " holds the value";
        }
    }
    EXPECT_GE(files, 4u) << "the document, the receipt log, the keychain and standard error";
}

// --- Without a display -------------------------------------------------------------------------

struct Expectation {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string output;
    std::string errors;
};

TEST(RunModeProgram, HelpUsageParseErrorsAndFailuresEndWithTheirStatuses) {
    const auto usageAfter = [](const std::string& message) {
        return "quorvane: " + message + "\n\n" + kUsage;
    };
    const Expectation cases[] = {
        {"help", {"quorvane", "--run", "--help"}, 0, kUsage, ""},
        {"short help among other options",
         {"quorvane", "--project", "x", "--run", "-h", "--", "tool"},
         0,
         kUsage,
         ""},
        // After the separator a help token is the command's own.
        {"help after the separator",
         {"quorvane", "--run", "--", "tool", "--help"},
         64,
         "",
         usageAfter("--project <uuid> is required.")},
        {"a plain word",
         {"quorvane", "--run", "node"},
         64,
         "",
         usageAfter("Unknown option node. See quorvane --run --help.")},
        {"no separator",
         {"quorvane", "--run", "--project", kProject, "--environment", kEnvironment},
         64,
         "",
         usageAfter("Put -- before the command to run.")},
        {"a control character", runLine({"tool", "a\tb"}), 64, "",
         usageAfter("A command argument contains a control character.")},
        {"a field that is not one", runLine({"tool"}, "A=" + kItem + ":token"), 64, "",
         usageAfter("--env A names the field token, which is not one field of a composite "
                    "credential. Use one of: document, field5, field6, field7, identifier, "
                    "secret.")},
        // Well formed, but nothing in this installation matches: the delivery refuses.
        {"an unknown project", runLine({"env"}), 70, "",
         kNoDisplay +
             "quorvane: That project and environment are not a valid pair in this Quorvane.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledProgram installed(settings());
        std::vector<std::string> arguments = c.arguments;
        arguments[0] = installed.program().string();
        ProgramRun run(installed.program(), arguments, installed.environment(), installed.root());
        EXPECT_EQ(run.finish(), c.status) << run.errors();
        EXPECT_EQ(run.output(), c.output);
        EXPECT_EQ(run.errors(), c.errors);
    }
}

// What the program prints for a person to type runs as printed: every usage line's first
// word, typed into a shell that finds the installed program on its search path as an owner's
// does, is this program, and each "quorvane --run --help" the texts point to shows the
// launcher's usage.
TEST(RunModeProgram, EveryUsageLineNamesTheProgramAsItIsTyped) {
    InstalledProgram installed(settings());
    const std::vector<std::string> typing =
        installed.environment({{"PATH", installed.program().parent_path().string() + ":/usr/bin:/bin"}});
    const auto typed = [&](const std::string& line) {
        ProgramRun run("/bin/sh", {"/bin/sh", "-c", line}, typing, installed.root());
        const int status = run.finish();
        return std::make_tuple(status, run.output(), run.errors());
    };
    struct Printed {
        const char* name;
        std::string line;
        // Standard output or standard error.
        bool onOutput;
    };
    const Printed printed[] = {
        {"the program's usage", "quorvane --help", true},
        {"the launcher's usage", "quorvane --run --help", true},
        {"the launcher's refusal of a plain word", "quorvane --run node", false},
    };
    for (const Printed& p : printed) {
        SCOPED_TRACE(p.name);
        const auto [status, output, errors] = typed(p.line);
        const std::string text = p.onOutput ? output : errors;
        ASSERT_FALSE(text.empty()) << status << errors;
        std::istringstream lines(text);
        std::size_t commandLines = 0;
        for (std::string line; std::getline(lines, line);) {
            // A usage line: after "Usage:" or an indent, a word and then its options.
            std::string words = line.starts_with("Usage: ") ? line.substr(7) : line;
            words.erase(0, words.find_first_not_of(' '));
            const std::size_t space = words.find(' ');
            if (words == line || space == std::string::npos ||
                !std::isalpha(static_cast<unsigned char>(words.front())) ||
                (words[space + 1] != '-' && words[space + 1] != '[')) {
                continue;
            }
            ++commandLines;
            const std::string program = words.substr(0, space);
            SCOPED_TRACE(line);
            EXPECT_EQ(program, "quorvane");
            const auto [versionStatus, version, versionErrors] = typed(program + " --version");
            EXPECT_EQ(versionStatus, 0) << versionErrors;
            EXPECT_EQ(version.rfind("quorvane ", 0), 0u) << version;
        }
        EXPECT_GE(commandLines, 1u) << text;
        // Where a text sends the reader to the launcher's help, that line runs as written.
        for (std::size_t at = text.find("--run --help"); at != std::string::npos;
             at = text.find("--run --help", at + 1)) {
            const std::size_t start = text.rfind("quorvane ", at);
            ASSERT_NE(start, std::string::npos) << text;
            const std::string pointer = text.substr(start, at + 12 - start);
            SCOPED_TRACE(pointer);
            const auto [helpStatus, help, helpErrors] = typed(pointer);
            EXPECT_EQ(helpStatus, 0) << helpErrors;
            EXPECT_EQ(help, kUsage);
        }
    }
}

// Nobody can be asked without a display: the approval is answered no, which the receipt
// log records, and nothing starts.
TEST(RunModeProgram, WithoutADisplayTheDeliveryIsDeniedAndNothingStarts) {
    InstalledProgram installed(settings());
    seed(installed);
    const auto marker = installed.root() / "started";
    ProgramRun run(installed.program(), runLine({"/usr/bin/touch", marker.string()}),
                   installed.environment(), installed.root());
    EXPECT_EQ(run.finish(), 70);
    EXPECT_EQ(run.errors(), kNoDisplay + "quorvane: The action was not approved.\n");
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(decisionsOf(installed), (std::vector<std::vector<AuditDecision>>{
                                          {AuditDecision::pending, AuditDecision::runtimeDenied}}));
    expectNoValueWritten(installed);
}

// What a crashed run left pending is closed once before the delivery, which then goes its
// own way (here: a project this installation does not know).
TEST(RunModeProgram, TheRunModeRecoversTheReceiptLogBeforeItsDelivery) {
    InstalledProgram installed(settings());
    auto pending = quorvane::testing::receiptOf(AuditDecision::pending, UUID::random());
    pending.writer = quorvane::testing::departedWriter();
    quorvane::testing::appendText(installed.metadata() / "receipts.jsonl",
                                  pending.encodedLine() + "\n");
    std::vector<std::string> arguments = runLine({"env"});
    arguments[0] = installed.program().string();
    ProgramRun run(installed.program(), arguments, installed.environment(), installed.root());
    EXPECT_EQ(run.finish(), 70) << run.errors();
    const auto invocations = ReceiptStore(installed.metadata(), {}, false).invocations();
    ASSERT_EQ(invocations.size(), 1u);
    EXPECT_EQ(invocations[0].decisions,
              (std::vector<AuditDecision>{AuditDecision::pending, AuditDecision::resultUnknown}));
}

// The recovery never stops the delivery: a declared broker service that is missing, or one
// that never answers, only means no recovery, and the delivery goes on to its own answer.
TEST(RunModeProgram, ABrokerServiceThatCannotBeHadOnlySkipsTheRecovery) {
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present ? "a service that never listens" : "no service");
        json declared = settings();
        declared["QuorvaneBrokerTransport"] = "xpc";
        InstalledProgram installed(declared);
        if (present) {
            const auto fake = installed.program().parent_path() / "quorvane-broker-service";
            apptest::writeText(fake, "#!/bin/sh\nexit 0\n");
            ::chmod(fake.c_str(), 0700);
        }
        std::vector<std::string> arguments = runLine({"env"});
        arguments[0] = installed.program().string();
        ProgramRun run(installed.program(), arguments, installed.environment(), installed.root());
        EXPECT_EQ(run.finish(), 70);
        EXPECT_EQ(run.errors(), kNoDisplay +
                                    "quorvane: That project and environment are not a "
                                    "valid pair in this Quorvane.\n");
    }
}

// --- On a display, with the owner answering -----------------------------------------------------

class RunModeEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(apptest::kXvfb)) {
            GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it): the dialogs of "
                            "this test need a virtual display.";
        }
        ASSERT_TRUE(std::filesystem::exists(apptest::kXdotool))
            << "xdotool is not installed (scripts/setup installs it)";
        display_ = std::make_unique<VirtualDisplay>();
        ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
        seed(installed_);
    }

    std::unique_ptr<ProgramRun> start(const std::vector<std::string>& command) {
        std::vector<std::string> arguments = runLine(command);
        arguments[0] = installed_.program().string();
        return std::make_unique<ProgramRun>(installed_.program(), arguments,
                                            installed_.environment(apptest::displayWithoutBus(display_->name())),
                                            installed_.root());
    }

    // The owner approves with Return (the default button), then types the passphrase.
    void approveAndAuthenticate(const ProgramRun& run) {
        Person person(display_->name());
        ASSERT_TRUE(person.answer(kApprovalTitle, "", "alt+a")) << run.errors();
        ASSERT_TRUE(person.answer(kPassphraseTitle, kPassphrase, "Return")) << run.errors();
    }

    InstalledProgram installed_{settings()};
    std::unique_ptr<VirtualDisplay> display_;
};

// The child is the system's env, which prints exactly the environment it was given.
TEST_F(RunModeEndToEnd, AnApprovedDeliveryStartsTheCommandWithTheValueAndNothingElseAdded) {
    auto run = start({"env"});
    approveAndAuthenticate(*run);
    ASSERT_EQ(run->finish(), 0) << run->errors();
    std::set<std::string> lines;
    std::istringstream output(run->output());
    for (std::string line; std::getline(output, line);) {
        lines.insert(line);
    }
    // Of the program's own environment only the ordinary names the child may inherit.
    EXPECT_EQ(lines, (std::set<std::string>{"HOME=" + (installed_.root() / "home").string(),
                                            "LANG=C.UTF-8", "PATH=/usr/bin:/bin",
                                            "STRIPE_KEY=" + kCredential}));
    EXPECT_EQ(run->errors(), "");
    EXPECT_EQ(decisionsOf(installed_),
              (std::vector<std::vector<AuditDecision>>{
                  {AuditDecision::pending, AuditDecision::approved, AuditDecision::approved,
                   AuditDecision::runtimeDelivered}}));
    const auto audit = MetadataStore(installed_.metadata(), 30).load().audit;
    ASSERT_EQ(audit.size(), 2u);
    EXPECT_EQ(audit[1].result,
              "Delivered 1 variable (STRIPE_KEY) to " +
                  std::filesystem::canonical("/usr/bin/env").string() +
                  "; the child exited with status 0.");
    expectNoValueWritten(installed_);
}

// Where the broker is the service, the service alone opens the keychain's files: the
// program, given a keychain directory of its own that is empty, still delivers the value,
// which it read over the service's keychain endpoint after asking the owner itself.
TEST_F(RunModeEndToEnd, ThroughTheBrokerServiceTheValueComesFromTheServicesKeychain) {
    json declared = settings();
    declared["QuorvaneBrokerTransport"] = "xpc";
    InstalledProgram installed(declared, true);
    seed(installed);
    const auto service = installed.program().parent_path() / "quorvane-broker-service";
    ProgramRun serving(service, {service.string()}, installed.environment(), installed.root());
    const auto socket = installed.runtime() / "quorvane" /
                        BrokerContract::serviceNames(installed.metadata()).keychainSocket;
    for (int wait = 0; wait < 1000 && !std::filesystem::exists(socket); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(std::filesystem::exists(socket)) << serving.errors();

    const auto elsewhere = installed.root() / "not-the-keychain";
    std::filesystem::create_directories(elsewhere);
    std::vector<std::string> arguments = runLine({"env"});
    arguments[0] = installed.program().string();
    ProgramRun run(installed.program(), arguments,
                   installed.environment({{"DISPLAY", display_->name()},
                                          {"DBUS_SESSION_BUS_ADDRESS", apptest::kNoSessionBus},
                                          {"QUORVANE_KEYCHAIN_DIRECTORY", elsewhere.string()}}),
                   installed.root());
    approveAndAuthenticate(run);
    ASSERT_EQ(run.finish(), 0) << run.errors();
    EXPECT_NE(run.output().find("STRIPE_KEY=" + kCredential + "\n"), std::string::npos);
    // A test installation's service runs as the test's own user, and says so.
    EXPECT_EQ(run.errors(), "quorvane: unprotected: the broker runs as your own user\n");
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << "the program made no keychain of its own";
    EXPECT_EQ(decisionsOf(installed),
              (std::vector<std::vector<AuditDecision>>{
                  {AuditDecision::pending, AuditDecision::approved, AuditDecision::approved,
                   AuditDecision::runtimeDelivered}}));
    ::kill(serving.pid(), SIGTERM);
    serving.finish();
}

TEST_F(RunModeEndToEnd, TheProgramEndsWithTheCommandsOwnStatus) {
    struct Case {
        std::vector<std::string> command;
        int status;
    };
    const Case cases[] = {
        {{"/bin/sh", "-c", "exit 3"}, 3},
        {{"/bin/sh", "-c", "kill -9 $$"}, 137},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.back());
        auto run = start(c.command);
        approveAndAuthenticate(*run);
        EXPECT_EQ(run->finish(), c.status) << run->errors();
        EXPECT_EQ(run->errors(), "");
    }
}

TEST_F(RunModeEndToEnd, ADenialStartsNothing) {
    const auto marker = installed_.root() / "started";
    auto run = start({"/usr/bin/touch", marker.string()});
    Person person(display_->name());
    ASSERT_TRUE(person.answer(kApprovalTitle, "", "Escape")) << run->errors();
    EXPECT_EQ(run->finish(), 70);
    EXPECT_EQ(run->errors(), "quorvane: The action was not approved.\n");
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(decisionsOf(installed_),
              (std::vector<std::vector<AuditDecision>>{
                  {AuditDecision::pending, AuditDecision::runtimeDenied}}));
}

// Approved, then ended at the passphrase prompt: cancelled, or with a passphrase that is not
// the one. Each prints its own ending (a mistyped passphrase never as the owner's no),
// starts nothing, records it in Quorvane's words, and returns as soon as it has printed,
// with no notice to close.
TEST_F(RunModeEndToEnd, EachEndingAtThePassphraseIsPrintedAsItselfAndReturnsAtOnce) {
    struct Case {
        const char* name;
        std::string typed;
        std::string keys;
        std::string line;
        std::string recorded;
    };
    const Case cases[] = {
        {"cancelled", "", "Escape", "quorvane: The action was not approved.\n",
         "Quorvane's passphrase prompt was cancelled; nothing was delivered."},
        {"mistyped", "not the passphrase", "Return", "quorvane: The passphrase was not accepted.\n",
         "Quorvane's passphrase was not accepted; nothing was delivered."},
    };
    std::size_t runs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto marker = installed_.root() / "started";
        auto run = start({"/usr/bin/touch", marker.string()});
        Person person(display_->name());
        ASSERT_TRUE(person.answer(kApprovalTitle, "", "alt+a")) << run->errors();
        ASSERT_TRUE(person.answer(kPassphraseTitle, c.typed, c.keys)) << run->errors();
        const auto answered = std::chrono::steady_clock::now();
        // Nobody answers anything more: the run ends by itself.
        EXPECT_EQ(run->finish(), 70);
        EXPECT_LT(std::chrono::steady_clock::now() - answered, std::chrono::seconds(10))
            << "the run was held after it printed its ending";
        EXPECT_EQ(run->errors(), c.line);
        EXPECT_FALSE(person.shows(kNoticeTitle));
        EXPECT_FALSE(std::filesystem::exists(marker));
        ++runs;
        const auto audit = MetadataStore(installed_.metadata(), 30).load().audit;
        ASSERT_EQ(audit.size(), 2 * runs);
        EXPECT_EQ(audit.back().decision, AuditDecision::runtimeDenied);
        EXPECT_EQ(audit.back().result, c.recorded);
    }
}

// Stopped while one of its own prompts is on screen (asked to end, its terminal closed,
// Ctrl-C): the prompt goes, the run records that its caller stopped waiting there, says so,
// starts nothing, and ends by that signal, as it would have without its prompts.
TEST_F(RunModeEndToEnd, AStopAtItsOwnPromptsIsRecordedAsItsCallerGoingAndEndsTheRun) {
    using D = AuditDecision;
    struct Case {
        const char* name;
        int signal;
        bool atThePassphrase;
    };
    const Case cases[] = {
        {"asked to end at its approval", SIGTERM, false},
        {"its terminal closed at its approval", SIGHUP, false},
        {"asked to end at its passphrase prompt", SIGTERM, true},
        {"Ctrl-C at its passphrase prompt", SIGINT, true},
    };
    std::vector<std::vector<AuditDecision>> expected;
    std::size_t runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto marker = installed_.root() / "started";
        auto run = start({"/usr/bin/touch", marker.string()});
        Person person(display_->name());
        ASSERT_TRUE(person.soonShown(kApprovalTitle)) << run->errors();
        if (c.atThePassphrase) {
            ASSERT_TRUE(person.answer(kApprovalTitle, "", "alt+a")) << run->errors();
            ASSERT_TRUE(person.soonShown(kPassphraseTitle)) << run->errors();
        }
        ASSERT_EQ(::kill(run->pid(), c.signal), 0);
        const auto stopped = std::chrono::steady_clock::now();
        EXPECT_EQ(run->finish(std::chrono::seconds(20)), -1) << "not ended by its signal";
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(10));
        EXPECT_FALSE(person.shows(c.atThePassphrase ? kPassphraseTitle : kApprovalTitle));
        EXPECT_FALSE(person.shows(kNoticeTitle));
        EXPECT_FALSE(std::filesystem::exists(marker));
        EXPECT_EQ(run->errors(),
                  c.atThePassphrase
                      ? "quorvane: The request ended before Quorvane's passphrase prompt was "
                        "answered. Nothing was sent.\n"
                      : "quorvane: " + std::string(OwnerApproval::callerLeftMessage) + "\n");
        ++runs;
        const auto audit = MetadataStore(installed_.metadata(), 30).load().audit;
        ASSERT_EQ(audit.size(), 2 * runs);
        EXPECT_EQ(audit.back().decision, D::runtimeDenied);
        EXPECT_EQ(audit.back().result,
                  c.atThePassphrase
                      ? std::string(OwnerAuthenticating::passphraseCallerLeftRecord) +
                            "; nothing was delivered."
                      : std::string(OwnerApproval::callerLeftRecord));
        expected.push_back(c.atThePassphrase
                               ? std::vector<AuditDecision>{D::pending, D::approved,
                                                            D::runtimeDenied}
                               : std::vector<AuditDecision>{D::pending, D::runtimeDenied});
        EXPECT_EQ(decisionsOf(installed_), expected);
    }
}

// The dialogs are a module beside the program, loaded for the first prompt: without it,
// or with one that cannot be loaded, the one line says why and the approval is answered
// no, as without a display.
TEST_F(RunModeEndToEnd, ADialogModuleThatIsMissingOrBrokenDeniesWithOneLine) {
    const std::string denied = "quorvane: The action was not approved.\n";
    const std::string unusable = "Quorvane: the dialog module " +
                                 installed_.dialogModule().string() + " could not be loaded (";
    const std::string answeredNo =
        "), so every approval and pairing prompt of this run is answered no.\n";
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present ? "not a module" : "missing");
        std::filesystem::remove(installed_.dialogModule());
        if (present) {
            apptest::writeText(installed_.dialogModule(), "not a shared object\n");
        }
        const auto marker = installed_.root() / "started";
        auto run = start({"/usr/bin/touch", marker.string()});
        EXPECT_EQ(run->finish(), 70);
        const std::string errors = run->errors();
        if (present) {
            // The loader's own words stand between the two parts.
            EXPECT_EQ(errors.rfind(unusable, 0), 0u) << errors;
            EXPECT_NE(errors.find(answeredNo + denied), std::string::npos) << errors;
        } else {
            EXPECT_EQ(errors, unusable + "it is not installed" + answeredNo + denied);
        }
        EXPECT_FALSE(std::filesystem::exists(marker));
    }
}

// A display that answers but that the dialogs cannot open after all (here: a platform
// Qt does not have, so only its offscreen stand-in opens) is found at the first prompt:
// the one line says so there, and the approval is answered no.
TEST_F(RunModeEndToEnd, ADisplayTheDialogsCannotOpenIsSaidAtTheFirstPrompt) {
    const auto marker = installed_.root() / "started";
    std::vector<std::string> arguments = runLine({"/usr/bin/touch", marker.string()});
    arguments[0] = installed_.program().string();
    ProgramRun run(installed_.program(), arguments,
                   installed_.environment(
                       {{"DISPLAY", display_->name()},
                        {"DBUS_SESSION_BUS_ADDRESS", apptest::kNoSessionBus},
                        {"QT_QPA_PLATFORM", "no-such-platform"}}),
                   installed_.root());
    EXPECT_EQ(run.finish(), 70);
    EXPECT_EQ(run.errors(), std::string(CommandLineSession::unreachableDisplayLine) + "\n" +
                                "quorvane: The action was not approved.\n");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// The program file is replaced by another while the owner looks at a dialog: the change
// is seen before anything is unlocked (approval dialog) or before the start (passphrase
// dialog), and neither program runs.
TEST_F(RunModeEndToEnd, ReplacingTheProgramBetweenApprovalAndStartIsDetected) {
    const auto marker = installed_.root() / "started";
    const auto tool = installed_.root() / "tool";
    const std::string original = "#!/bin/sh\necho original > '" + marker.string() + "'\n";
    const std::string replacement = "#!/bin/sh\necho replaced > '" + marker.string() + "'\n";
    using D = AuditDecision;
    struct Case {
        const char* during;
        const char* receipt;
        // The approval's line, the passphrase's where it was accepted, and the refusal.
        std::vector<AuditDecision> decisions;
    };
    const Case cases[] = {
        {kApprovalTitle,
         "The approved runtime delivery changed before the credentials were unlocked.",
         {D::pending, D::approved, D::blocked}},
        {kPassphraseTitle,
         "Runtime authorization changed or expired after Quorvane's passphrase was accepted.",
         {D::pending, D::approved, D::approved, D::blocked}},
    };
    std::size_t runs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.during);
        apptest::writeText(tool, original);
        ::chmod(tool.c_str(), 0700);
        auto run = start({tool.string()});
        Person person(display_->name());
        const auto replace = [&] {
            apptest::writeText(tool, replacement);
            ::chmod(tool.c_str(), 0700);
        };
        if (c.during == std::string(kApprovalTitle)) {
            ASSERT_TRUE(person.answer(kApprovalTitle, "", "")) << run->errors();
            replace();
            ASSERT_TRUE(person.answer(kApprovalTitle, "", "alt+a")) << run->errors();
        } else {
            ASSERT_TRUE(person.answer(kApprovalTitle, "", "alt+a")) << run->errors();
            ASSERT_TRUE(person.answer(kPassphraseTitle, "", "")) << run->errors();
            replace();
            ASSERT_TRUE(person.answer(kPassphraseTitle, kPassphrase, "Return")) << run->errors();
        }
        // The owner approved it, so the owner hears that it did not run.
        ASSERT_TRUE(person.answer(kNoticeTitle, "", "alt+o")) << run->errors();
        EXPECT_EQ(run->finish(), 70);
        EXPECT_EQ(run->errors(),
                  "quorvane: The approved runtime delivery changed before execution.\n");
        EXPECT_FALSE(std::filesystem::exists(marker));
        const auto invocations = ReceiptStore(installed_.metadata(), {}, false).invocations();
        ASSERT_EQ(invocations.size(), ++runs);
        EXPECT_EQ(invocations.back().decisions, c.decisions);
    }
    const auto audit = MetadataStore(installed_.metadata(), 30).load().audit;
    ASSERT_EQ(audit.size(), 4u);
    EXPECT_EQ(audit[1].result, cases[0].receipt);
    EXPECT_EQ(audit[3].result, cases[1].receipt);
    expectNoValueWritten(installed_);
}

// A script run by an interpreter: approved, it runs as it was approved; edited while the
// owner looks at the approval dialog, it is refused and nothing runs.
TEST_F(RunModeEndToEnd, AScriptRunsAsApprovedAndAnEditedOneIsRefused) {
    const auto marker = installed_.root() / "started";
    const auto script = installed_.root() / "job.sh";
    apptest::writeText(script, "echo approved > '" + marker.string() + "'\n");
    {
        SCOPED_TRACE("approved as it is");
        auto run = start({"/bin/sh", script.string()});
        approveAndAuthenticate(*run);
        EXPECT_EQ(run->finish(), 0) << run->errors();
        EXPECT_EQ(apptest::readText(marker), "approved\n");
    }
    std::filesystem::remove(marker);
    {
        SCOPED_TRACE("edited during the approval");
        auto run = start({"/bin/sh", script.string()});
        Person person(display_->name());
        ASSERT_TRUE(person.answer(kApprovalTitle, "", "")) << run->errors();
        apptest::writeText(script, "echo edited > '" + marker.string() + "'\n");
        ASSERT_TRUE(person.answer(kApprovalTitle, "", "alt+a")) << run->errors();
        ASSERT_TRUE(person.answer(kNoticeTitle, "", "alt+o")) << run->errors();
        EXPECT_EQ(run->finish(), 70);
        EXPECT_EQ(run->errors(),
                  "quorvane: The approved runtime delivery changed before execution.\n");
        EXPECT_FALSE(std::filesystem::exists(marker));
    }
    EXPECT_EQ(decisionsOf(installed_),
              (std::vector<std::vector<AuditDecision>>{
                  {AuditDecision::pending, AuditDecision::approved, AuditDecision::approved,
                   AuditDecision::runtimeDelivered},
                  {AuditDecision::pending, AuditDecision::approved, AuditDecision::blocked}}));
}

// --- The line the window prints, pasted ----------------------------------------------------------

// The line a project environment's card prints, filled in as its note says and pasted into a
// shell, on the screens a newcomer has with a window manager: the shell hands the launcher the
// command's words, the owner approves and types the passphrase, and the command runs with
// exactly those words and ends with its own status. Each run reads as one request in the
// window's lists once it is done.
class PrintedRunLine : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(apptest::kXvfb) || !apptest::windowManagerInstalled()) {
            GTEST_SKIP() << "Xvfb and openbox are needed (scripts/setup installs them)";
        }
        ASSERT_TRUE(std::filesystem::exists(apptest::kXdotool))
            << "xdotool is not installed (scripts/setup installs it)";
        display_ = std::make_unique<VirtualDisplay>(std::string(), GetParam());
        ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
        manager_ = std::make_unique<apptest::WindowManager>(display_->name());
        ASSERT_TRUE(manager_->running()) << "openbox did not take the display";
        seed(installed_);
    }
    void TearDown() override {
        manager_.reset();
        display_.reset();
    }

    std::string size() const { return GetParam().substr(0, GetParam().rfind('x')); }

    InstalledProgram installed_{settings()};
    std::unique_ptr<VirtualDisplay> display_;
    std::unique_ptr<apptest::WindowManager> manager_;
};

TEST_P(PrintedRunLine, FilledInAsItsNoteSaysItRunsTheCommandWithItsWordsAndStatus) {
    const QuorvaneMetadata document = MetadataStore(installed_.metadata(), 30).load();
    const RuntimeDeliveryContent card = RuntimeDeliveryContent::of(
        document.projects.front(), document.environments.front(), document,
        installed_.program().string());
    ASSERT_TRUE(card.canCopy);
    ASSERT_EQ(card.commandNote, RuntimeDeliveryContent::replaceNote);
    const std::string home = (installed_.root() / "home").string();
    struct Case {
        std::string typed;
        int status;
        std::string output;
    };
    // The commands are those of the printed lines' table, each with what its child prints:
    // its environment, the values named, or its arguments one by one in brackets.
    const Case cases[] = {
        {"printenv", 0, ""},
        {"printenv STRIPE_KEY HOME", 0, kCredential + "\n" + home + "\n"},
        {"printf '[%s]' 'my notes.txt' next", 0, "[my notes.txt][next]"},
        {"sh -c 'exit 3'", 3, ""},
    };
    const auto shots = std::filesystem::path(QUORVANE_BUILD_DIRECTORY) / "window-on-display";
    std::filesystem::create_directories(shots);
    std::size_t runs = 0;
    for (const Case& c : cases) {
        const std::string pasted = apptest::filledIn(card.command, c.typed);
        SCOPED_TRACE(pasted);
        ProgramRun run("/bin/sh", {"/bin/sh", "-c", pasted},
                       installed_.environment(apptest::displayWithoutBus(display_->name())),
                       installed_.root());
        Person person(display_->name());
        ASSERT_TRUE(person.answer(kApprovalTitle, "", "")) << run.errors();
        EXPECT_TRUE(apptest::screenshot(
            display_->name(),
            shots / ("run-approval-" + size() + "-" + std::to_string(runs + 1) + ".png")));
        ASSERT_TRUE(person.answer(kApprovalTitle, "", "alt+a")) << run.errors();
        ASSERT_TRUE(person.answer(kPassphraseTitle, "", "")) << run.errors();
        EXPECT_TRUE(apptest::screenshot(
            display_->name(),
            shots / ("run-passphrase-" + size() + "-" + std::to_string(runs + 1) + ".png")));
        ASSERT_TRUE(person.answer(kPassphraseTitle, kPassphrase, "Return")) << run.errors();
        ASSERT_EQ(run.finish(), c.status) << run.errors();
        ++runs;
        if (c.typed == "printenv") {
            EXPECT_NE(("\n" + run.output()).find("\nSTRIPE_KEY=" + kCredential + "\n"),
                      std::string::npos)
                << run.output();
        } else {
            EXPECT_EQ(run.output(), c.output);
        }
        EXPECT_EQ(run.errors(), "");
    }
    expectNoValueWritten(installed_);

    // Each run, its pending step and its outcome, is one request where the window lists and
    // counts them.
    const QuorvaneMetadata after = MetadataStore(installed_.metadata(), 30).load();
    const auto invocations = ReceiptStore(installed_.metadata(), {}, false).invocations();
    EXPECT_EQ(after.audit.size(), 2 * runs);
    const ActivityProjection activity(after, invocations, platform::SystemClock::shared().now());
    ASSERT_EQ(activity.receipts.size(), runs);
    for (const ReceiptLine& line : activity.receipts) {
        EXPECT_EQ(line.statusTitle(), ReceiptLine::decisionTitle(AuditDecision::runtimeDelivered))
            << line.result;
    }
    EXPECT_TRUE(activity.pendingApprovals.empty());
    const ProjectsLandingProjection landing(after, invocations);
    ASSERT_EQ(landing.projects().size(), 1u);
    EXPECT_EQ(landing.projects().front().receiptCount, static_cast<std::int64_t>(runs));
}

INSTANTIATE_TEST_SUITE_P(Screens, PrintedRunLine,
                         ::testing::Values("1024x640x24", "1440x900x24"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param.substr(0, info.param.rfind('x'));
                         });

}  // namespace run_mode_tests
}  // namespace quorvane
