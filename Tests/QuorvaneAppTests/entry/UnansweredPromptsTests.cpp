#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneAppTests/WindowAtHand.hpp"
#include "QuorvaneAppTests/entry/SeparatedInstallation.hpp"
#include "QuorvaneAppTests/entry/SeparatedWindow.hpp"
#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvaneCore/broker/DurableReceipt.hpp"
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePlatform/LocalDates.hpp"
#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"
#include "QuorvanePresentation/projections/ReceiptLine.hpp"

// Prompts nobody answers, against the installed service with the window and the real prompts
// on a display of 1024 x 640 under openbox, every program of the owner's given one shorter
// limit for the calls that wait for the owner (the service keeps its own and goes by what
// each call says its prompts have): an agent's execute and its status read whose approval is
// left alone, a verification's passphrase prompt left alone in the window, and a run's
// delivery of its credential whose approval, or once approved whose passphrase prompt, is left
// alone. Each caller hears that nobody answered, the records and the Activity
// sheet say so and never that the owner said no, and GitHub's stand-in hears nothing. Then an
// approved read that GitHub refuses for its spent rate limit: the agent hears it while the
// owner's notice of it is still up, and the notice shows the approval's request code.
namespace quorvane {
namespace service_account_tests {
namespace unanswered_prompts_tests {

constexpr const char* kApprovalTitle = "Approve Quorvane action\\?";
constexpr const char* kPassphraseTitle = "Quorvane passphrase";
constexpr const char* kNotAnswered =
    "Nobody answered Quorvane's approval prompt in time. Nothing was done.";
constexpr const char* kPassphraseNotAnswered =
    "Nobody answered Quorvane's passphrase prompt in time. Nothing was sent.";
const std::string kRequestCode = "Request code: ";
// The limit of a call that waits for the owner in the owner's programs here; its prompts
// end five seconds before it.
constexpr int kLimitSeconds = 30;

json statusWithBindings() {
    return {{"jsonrpc", "2.0"},
            {"id", 1},
            {"method", "tools/call"},
            {"params", {{"name", "quorvane_status"}, {"arguments", {{"include_bindings", true}}}}}};
}

std::string replyText(const json& answered) {
    return answered.at("result").at("content").at(0).at("text").get<std::string>();
}

class UnansweredPrompts : public SeparatedWindowTest {
  protected:
    explicit UnansweredPrompts(std::string shots = "unanswered-prompts",
                               int limitSeconds = kLimitSeconds)
        : SeparatedWindowTest(std::move(shots)), limitSeconds_(limitSeconds) {
        screen_ = "1024x640x24";
        managed_ = true;
        windowEnvironment_ = limit();
        // GitHub as the stand-in plays it, with the token's rate limit spent while `spent`.
        provider_ = [spent = spent_](const std::string& request) {
            if (*spent && request.rfind("GET /rate_limit ", 0) == 0) {
                return testing::ScriptedReply::http(403,
                                                    {{"Content-Type", "application/json"},
                                                     {"X-RateLimit-Remaining", "0"},
                                                     {"X-RateLimit-Reset", "1767225600"}},
                                                    R"({"message":"API rate limit exceeded"})");
            }
            return gitHubReplying("octo-user", 4242)(request);
        };
    }

    std::map<std::string, std::string> limit() const {
        return {{std::string(BrokerContract::executionLimitEnvironmentKey),
                 std::to_string(limitSeconds_)}};
    }

    std::vector<std::string> sessionEnvironment(std::map<std::string, std::string> extra = {}) {
        extra["DISPLAY"] = display_->name();
        extra["DBUS_SESSION_BUS_ADDRESS"] = bus_->address();
        extra["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
        for (const auto& [key, value] : limit()) {
            extra[key] = value;
        }
        return environment(std::move(extra));
    }

    std::unique_ptr<ProgramHost> agent(const std::string& name) {
        auto host = std::make_unique<ProgramHost>(
            "/usr/bin/setpriv", user_->command({program().string(), "--mcp"}), sessionEnvironment(),
            root_ / "marks" / ("agent-" + name + "-stderr"));
        const json initialized = host->initialize();
        EXPECT_TRUE(initialized.contains("result")) << initialized.dump() << host->errors();
        return host;
    }

    // The rows the owner's document gained since it held `before`, each as recorded.
    std::vector<std::string> recordedSince(std::size_t before) {
        const auto document = MetadataStore(metadata(), 30).load();
        std::vector<std::string> rows;
        for (std::size_t index = before; index < document.audit.size(); ++index) {
            rows.push_back(document.audit[index].operation + ": " +
                           rawValue(document.audit[index].decision) + ", " +
                           document.audit[index].result);
        }
        return rows;
    }
    std::size_t recordedRows() { return MetadataStore(metadata(), 30).load().audit.size(); }

    // The records since `before` say nobody answered in time, none that the owner said no.
    // A verb that records no refusal of its own (the status read) records nothing at all.
    void expectRecordedAsNotAnswered(std::size_t before, const std::string& what,
                                     bool records = true) {
        const auto rows = recordedSince(before);
        bool told = false;
        for (const auto& row : rows) {
            std::cerr << what << " recorded: " << row << "\n";
            EXPECT_EQ(row.find("Human denied"), std::string::npos) << row;
            told = told || row.find("not answered in time") != std::string::npos;
        }
        EXPECT_EQ(told, records) << what << ": " << rows.size() << " rows";
    }

    // An agent's call whose approval prompt shows and is left alone: its reply.
    std::string leftAlone(const std::string& name, const json& call, bool records = true) {
        const std::size_t heard = server().requests().size();
        const std::size_t before = recordedRows();
        auto host = agent(name);
        host->send(call);
        Person person(display_->name());
        EXPECT_TRUE(person.soonShown(kApprovalTitle, std::chrono::seconds(30))) << host->errors();
        shoot(name + "-approval-1024x640");
        const auto started = std::chrono::steady_clock::now();
        const json answered = host->receive(std::chrono::seconds(3 * kLimitSeconds));
        const auto took = std::chrono::steady_clock::now() - started;
        std::string text;
        EXPECT_TRUE(answered.is_object()) << host->errors();
        if (answered.is_object()) {
            EXPECT_EQ(answered.at("result").at("isError"), true) << answered.dump();
            text = replyText(answered);
        }
        EXPECT_LT(took, std::chrono::seconds(kLimitSeconds)) << "the agent waited past its limit";
        EXPECT_TRUE(apptest::WindowAtHand::waitUntil([&] { return !person.shows(kApprovalTitle); },
                                                     std::chrono::seconds(10)))
            << "the prompt stayed up";
        EXPECT_EQ(host->finish(), 0) << host->errors();
        EXPECT_EQ(server().requests().size(), heard) << "a request nobody approved sent something";
        expectRecordedAsNotAnswered(before, name, records);
        std::cerr << name << ": the agent heard \"" << text << "\" after "
                  << std::chrono::duration_cast<std::chrono::seconds>(took).count() << " s\n";
        return text;
    }

    // Opens the Activity sheet from the sidebar's count once it counts every row the owner's
    // document lists now; false when it never did.
    bool openActivity() {
        std::string count;
        EXPECT_TRUE(waitUntil([&] {
            const std::size_t listed =
                listedReceipts(MetadataStore(metadata(), 30).load().audit, {}).size();
            count = "Activity, " + std::to_string(listed) + (listed == 1 ? " event" : " events");
            return shows("push button", count);
        })) << count << "\n" << desktop_->describe();
        if (!shows("push button", count)) {
            return false;
        }
        clickOn("push button", count);
        return true;
    }

    // The Activity sheet, opened from the sidebar's count: the newest row of `operation`.
    std::string activityRow(const std::string& operation) {
        if (!openActivity()) {
            return {};
        }
        const auto row =
            desktop_->findStarting("panel", operation + ", ", std::chrono::seconds(20));
        EXPECT_TRUE(row) << desktop_->describe();
        shoot("activity-" + operation + "-1024x640");
        clickOn("push button", "Close");
        return row ? row->name : std::string();
    }

    std::shared_ptr<std::atomic<bool>> spent_ = std::make_shared<std::atomic<bool>>(false);
    const int limitSeconds_;
};

TEST_F(UnansweredPrompts, EveryCallerHearsNobodyAnsweredAndTheNoticeOfAFailureWaitsForNoOne) {
    install(settings());
    seed();
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    try {
        // An agent's execute.
        const std::string executed = leftAlone("execute", seededRateLimitCall());
        EXPECT_NE(executed.find(kNotAnswered), std::string::npos) << executed;
        const std::string row = activityRow("Rate limit check");
        EXPECT_NE(row.find("not answered in time"), std::string::npos) << row;
        EXPECT_EQ(row.find("Human denied"), std::string::npos) << row;

        // An agent's status read with its bindings.
        const std::string status = leftAlone("status", statusWithBindings(), false);
        EXPECT_NE(status.find(kNotAnswered), std::string::npos) << status;

        // A run's delivery of its credential, asked in the run's own process: its approval
        // left alone, then its approval given and its passphrase prompt left alone.
        struct Delivery {
            const char* name;
            bool approves;
            const char* told;
        };
        for (const Delivery& delivery : {Delivery{"run", false, kNotAnswered},
                                         Delivery{"run-passphrase", true, kPassphraseNotAnswered}}) {
            SCOPED_TRACE(delivery.name);
            const std::size_t heard = server().requests().size();
            const std::size_t before = recordedRows();
            ProgramRun run(
                "/usr/bin/setpriv",
                user_->command({program().string(), "--run", "--project", fixedID(1).toString(),
                                "--environment", fixedID(2).toString(), "--env",
                                "GITHUB_TOKEN=" + fixedID(4).toString(), "--", "/usr/bin/env"}),
                sessionEnvironment(), root_ / "marks");
            Person person(display_->name());
            EXPECT_TRUE(person.soonShown(kApprovalTitle, std::chrono::seconds(30))) << run.errors();
            if (delivery.approves) {
                EXPECT_TRUE(person.answer(kApprovalTitle, "", "alt+a")) << run.errors();
                EXPECT_TRUE(person.soonShown(kPassphraseTitle)) << run.errors();
                EXPECT_TRUE(desktop_->findStarting("label", "Deliver 1 credential",
                                                   std::chrono::seconds(10)))
                    << desktop_->describe();
                shoot(std::string(delivery.name) + "-1024x640");
            }
            const auto started = std::chrono::steady_clock::now();
            EXPECT_NE(run.finish(), 0);
            const auto took = std::chrono::steady_clock::now() - started;
            EXPECT_LT(took, std::chrono::seconds(kLimitSeconds)) << "the run waited past its limit";
            EXPECT_NE(run.errors().find(delivery.told), std::string::npos) << run.errors();
            EXPECT_EQ(run.output().find(kCredential), std::string::npos);
            EXPECT_TRUE(apptest::WindowAtHand::waitUntil(
                [&] { return !person.shows(kApprovalTitle) && !person.shows(kPassphraseTitle); },
                std::chrono::seconds(10)))
                << "a prompt stayed up";
            EXPECT_EQ(server().requests().size(), heard);
            expectRecordedAsNotAnswered(before, delivery.name);
            const std::string row = activityRow("Local runtime delivery");
            EXPECT_NE(row.find("not answered in time"), std::string::npos) << row;
            EXPECT_EQ(row.find("Human denied"), std::string::npos) << row;
        }

        // The window's verification, its passphrase prompt left alone.
        {
            const std::size_t heard = server().requests().size();
            clickOn("push button", "Services mode");
            findGitHubInTheCatalogue();
            ASSERT_TRUE(waitUntil([&] {
                return startingWith("label", "octo-org \u00B7 verified ").has_value();
            })) << desktop_->describe();
            clickOn("push button", "Verify again");
            reach("label", "Verify the GitHub connection \u201Cocto-org\u201D");
            shoot("verification-passphrase-1024x640");
            const std::string box = std::string(kPassphraseNotAnswered)
                                        .substr(0, std::string(kPassphraseNotAnswered).size() - 1) +
                                    ", and this verification left octo-org as it was.";
            const auto told = desktop_->find("label", box, std::chrono::seconds(3 * kLimitSeconds));
            EXPECT_TRUE(told) << desktop_->describe();
            shoot("verification-box-1024x640");
            if (told) {
                clickOn("push button", "OK");
            }
            EXPECT_EQ(server().requests().size(), heard) << "an unanswered verification sent";
        }

        // An approved read GitHub refuses for its spent rate limit: the agent hears it while
        // the notice is still up, under the approval's code.
        {
            *spent_ = true;
            auto host = agent("spent");
            host->send(seededRateLimitCall());
            Person person(display_->name());
            ASSERT_TRUE(person.soonShown(kApprovalTitle, std::chrono::seconds(30)))
                << host->errors();
            const auto approvalCode =
                desktop_->findStarting("label", kRequestCode, std::chrono::seconds(20));
            ASSERT_TRUE(approvalCode) << desktop_->describe();
            ASSERT_TRUE(person.answer(kApprovalTitle, "", "alt+a")) << host->errors();
            ASSERT_TRUE(person.soonShown(kPassphraseTitle)) << host->errors();
            ASSERT_TRUE(person.answer(kPassphraseTitle, kPassphrase, "Return")) << host->errors();
            const json answered = host->receive(std::chrono::seconds(kLimitSeconds));
            ASSERT_TRUE(answered.is_object()) << host->errors();
            const std::string refused = replyText(answered);
            EXPECT_NE(refused.find("rate limit"), std::string::npos) << refused;
            // The owner has not closed the notice: it is up, with the approval's code.
            const auto heading = desktop_->find("label", std::string(ApprovalTexts::noticeHeading),
                                                std::chrono::seconds(20));
            EXPECT_TRUE(heading) << desktop_->describe();
            const auto noticeCode =
                desktop_->findStarting("label", kRequestCode, apptest::WindowAtHand::lookLimit);
            ASSERT_TRUE(noticeCode) << desktop_->describe();
            EXPECT_EQ(noticeCode->name, approvalCode->name);
            shoot("notice-after-the-agent-heard-1024x640");
            // The window lists the notice under that code too, while it is up (for the
            // prompts' time, shorter here): the row of what waits in the sidebar of Projects
            // mode, and the notice's row in the Activity sheet's list.
            const std::string code = approvalCode->name.substr(kRequestCode.size());
            clickOn("push button", "Projects mode");
            std::optional<Accessible> pending;
            EXPECT_TRUE(waitUntil([&] {
                pending = startingWith("push button", "Waiting for you, ");
                return pending.has_value();
            })) << desktop_->describe();
            if (pending) {
                EXPECT_EQ(pending->name,
                          "Waiting for you, 1 request, A notice awaits you, request code " + code);
                clickOn("push button", pending->name);
                const auto row = desktop_->findStarting(
                    "panel", "Rate limit check, Approved, but it did not go through",
                    std::chrono::seconds(20));
                EXPECT_TRUE(row) << desktop_->describe();
                bool listed = false;
                for (const Accessible& item : row ? desktop_->onScreen() : std::vector<Accessible>{}) {
                    listed = listed || (item.role == "label" && item.name == approvalCode->name &&
                                        item.x >= row->x && item.y >= row->y &&
                                        item.x + item.width <= row->x + row->width &&
                                        item.y + item.height <= row->y + row->height);
                }
                EXPECT_TRUE(listed) << "the notice's row does not show " << approvalCode->name
                                    << "\n" << desktop_->describe();
                shoot("notice-listed-under-the-approvals-code-1024x640");
                clickOn("push button", "Close");
            }
            std::cerr << "spent: the agent heard \"" << refused << "\" with the notice up; the "
                      << "approval's " << approvalCode->name << ", the notice's "
                      << noticeCode->name << "\n";
            if (heading) {
                const auto ok = desktop_->find("push button", std::string(ApprovalTexts::okButton),
                                               std::chrono::seconds(10));
                EXPECT_TRUE(ok) << "the notice went before the owner closed it\n"
                                << desktop_->describe();
                if (ok) {
                    hands_->click(*ok);
                }
            }
            EXPECT_EQ(host->finish(), 0) << host->errors();
            *spent_ = false;
        }
    } catch (const std::runtime_error& stopped) {
        shoot("stopped");
        FAIL() << stopped.what();
    }
}

// Runs of the owner's ended at their own prompts, against the installed service with the
// window open: one killed (SIGKILL) while its approval is on screen, one asked to end
// (SIGTERM) there, and one killed while its passphrase prompt is on screen. Each prompt goes
// with its run, nothing reaches the command, and the Activity sheet reads each as its caller
// having stopped waiting at once; then another run starts, and the receipt log has no line
// that calls any of them a result that is unknown.
class StoppedRuns : public UnansweredPrompts {
  protected:
    StoppedRuns() : UnansweredPrompts("stopped-runs") {}

    std::unique_ptr<ProgramRun> startRun(const std::filesystem::path& marker) {
        return startRunOf({"/usr/bin/touch", marker.string()});
    }
    // The run of `command` with the project's token as GITHUB_TOKEN, as the project's card
    // prints it.
    std::unique_ptr<ProgramRun> startRunOf(const std::vector<std::string>& command) {
        std::vector<std::string> line = {program().string(), "--run", "--project",
                                         fixedID(1).toString(), "--environment",
                                         fixedID(2).toString(), "--env",
                                         "GITHUB_TOKEN=" + fixedID(4).toString(), "--"};
        line.insert(line.end(), command.begin(), command.end());
        return std::make_unique<ProgramRun>("/usr/bin/setpriv", user_->command(line),
                                            sessionEnvironment(), root_ / "marks");
    }

    // The Activity sheet, opened from the sidebar's count: its newest row of a run, once it
    // reads "Local runtime delivery, `reads`…" (or its time is up).
    std::string newestRunRow(const std::string& reads) {
        if (!openActivity()) {
            return {};
        }
        const std::string start = "Local runtime delivery, " + reads;
        std::string row;
        EXPECT_TRUE(waitUntil(
            [&] {
                const auto newest = startingWith("panel", "Local runtime delivery, ");
                row = newest ? newest->name : std::string();
                return row.rfind(start, 0) == 0;
            },
            std::chrono::seconds(20)))
            << row << "\n" << desktop_->describe();
        shoot("activity-" + std::to_string(++sheets_) + "-1024x640");
        clickOn("push button", "Close");
        return row;
    }
    int sheets_ = 0;

    // The Activity sheet, opened from the sidebar's count: a row of a run that reads
    // "Local runtime delivery, `reads`…", wherever it stands (or none once its time is up).
    std::string runRowReading(const std::string& reads, const std::string& shot) {
        if (!openActivity()) {
            return {};
        }
        const std::string start = "Local runtime delivery, " + reads;
        std::optional<Accessible> row;
        EXPECT_TRUE(waitUntil([&] { return (row = startingWith("panel", start)).has_value(); },
                              std::chrono::seconds(20)))
            << start << "\n" << desktop_->describe();
        shoot(shot);
        clickOn("push button", "Close");
        return row ? row->name : std::string();
    }

    // The receipt log's lines of each request, in order, as "decision: result".
    std::map<UUID, std::vector<std::string>> logged() {
        std::map<UUID, std::vector<std::string>> lines;
        std::ifstream log(metadata() / std::string(ReceiptStore::logFileName));
        for (std::string line; std::getline(log, line);) {
            if (const auto receipt = DurableReceipt::decodeLine(line)) {
                lines[receipt->correlationID].push_back(std::string(rawValue(receipt->decision)) +
                                                        ": " + receipt->result);
            }
        }
        return lines;
    }
};

TEST_F(StoppedRuns, ARunEndedAtItsOwnPromptReadsAsItsCallerHavingStoppedWaitingAndNeverAsUnknown) {
    install(settings());
    seed();
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    using D = AuditDecision;
    const std::string left = std::string(ReceiptLine::callerLeftTitle);
    struct Stop {
        const char* name;
        int signal;
        bool atThePassphrase;
    };
    const Stop stops[] = {
        {"killed at its approval", SIGKILL, false},
        {"asked to end at its approval", SIGTERM, false},
        {"killed at its passphrase prompt", SIGKILL, true},
    };
    try {
        const std::size_t heard = server().requests().size();
        const auto marker = root_ / "marks" / "started";
        for (const Stop& stop : stops) {
            SCOPED_TRACE(stop.name);
            const auto run = startRun(marker);
            Person person(display_->name());
            ASSERT_TRUE(person.soonShown(kApprovalTitle, std::chrono::seconds(30))) << run->errors();
            const auto code = desktop_->findStarting("label", kRequestCode, std::chrono::seconds(20));
            ASSERT_TRUE(code) << desktop_->describe();
            if (stop.atThePassphrase) {
                ASSERT_TRUE(person.answer(kApprovalTitle, "", "alt+a")) << run->errors();
                ASSERT_TRUE(person.soonShown(kPassphraseTitle)) << run->errors();
            }
            ASSERT_EQ(::kill(run->pid(), stop.signal), 0);
            EXPECT_EQ(run->finish(std::chrono::seconds(20)), -1) << run->errors();
            EXPECT_TRUE(apptest::WindowAtHand::waitUntil(
                [&] { return !person.shows(kApprovalTitle) && !person.shows(kPassphraseTitle); },
                std::chrono::seconds(10)))
                << "a prompt stayed up";
            // At once, before any start has closed it: a killed run by its first step, under
            // the code its approval showed, as its process is gone at its prompt; one asked to
            // end by the ending it wrote itself.
            const std::string reads =
                left + ", " +
                (stop.signal == SIGKILL
                     ? "Runtime delivery awaiting approval; request " +
                           code->name.substr(kRequestCode.size()) + " "
                     : std::string(OwnerApproval::callerLeftRecord));
            std::cerr << stop.name << ": " << newestRunRow(reads) << "\n";
        }
        EXPECT_FALSE(std::filesystem::exists(marker));
        EXPECT_EQ(server().requests().size(), heard);

        // Another run starts, and is denied: its start closes what the killed runs left open.
        const auto next = startRun(marker);
        Person person(display_->name());
        ASSERT_TRUE(person.soonShown(kApprovalTitle, std::chrono::seconds(30))) << next->errors();
        ASSERT_TRUE(person.answer(kApprovalTitle, "", "alt+d")) << next->errors();
        EXPECT_EQ(next->finish(), 70) << next->errors();

        const auto lines = logged();
        ASSERT_EQ(lines.size(), std::size(stops) + 1);
        std::size_t closedAsLeft = 0;
        for (const auto& [request, its] : lines) {
            std::string all;
            for (const std::string& line : its) {
                all += line + "\n";
                EXPECT_EQ(line.find("result is unknown"), std::string::npos) << line;
            }
            std::cerr << "logged: " << all;
            ASSERT_FALSE(its.empty());
            EXPECT_EQ(its.back().rfind("runtimeDenied: ", 0), 0u) << all;
            closedAsLeft += its.back().find("The caller stopped waiting before Quorvane's ") !=
                                    std::string::npos
                                ? 1
                                : 0;
        }
        EXPECT_EQ(closedAsLeft, std::size(stops));
        // The sheet still reads each so, now by the outcome the start recorded.
        const auto audit = MetadataStore(metadata(), 30).load().audit;
        std::size_t rows = 0;
        for (const AuditEvent* event : listedReceipts(audit, {})) {
            if (event->operation == "runtime.env.deliver" &&
                ReceiptLine(*event).statusTitle() == left) {
                ++rows;
            }
        }
        EXPECT_EQ(rows, std::size(stops));
        newestRunRow(std::string(ReceiptLine::decisionTitle(D::runtimeDenied)) + ", ");
    } catch (const std::runtime_error& stopped) {
        shoot("stopped");
        FAIL() << stopped.what();
    }
}

// A run the owner approved, killed (SIGKILL) while its command runs, against the installed
// service with the window open: the Activity sheet reads it at once as approved and never
// finished, under the code its approval showed. Then another run starts, which closes it: its
// line still reads as approved, dated at the owner's approval, under its code, and nothing says
// Quorvane restarted, as nothing did.
TEST_F(StoppedRuns, ARunKilledWhileItsCommandRunsStillReadsAsApprovedAtItsTimeWithItsCode) {
    install(settings());
    seed();
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    const auto commandPid = root_ / "marks" / "command-pid";
    // The command outlives the run it was started by: it is ended with the test, whatever
    // becomes of it.
    struct EndsTheCommand {
        std::filesystem::path pidFile;
        ~EndsTheCommand() {
            const std::string text = apptest::readText(pidFile);
            const int process = std::atoi(text.c_str());
            if (process > 1) {
                ::kill(process, SIGKILL);
            }
        }
    } endsTheCommand{commandPid};
    try {
        const std::size_t heard = server().requests().size();
        // It writes its process id and sleeps until it is ended.
        const auto run = startRunOf(
            {"/bin/sh", "-c", "echo $$ > \"$0\".part && mv \"$0\".part \"$0\" && exec sleep 600",
             commandPid.string()});
        Person person(display_->name());
        ASSERT_TRUE(person.soonShown(kApprovalTitle, std::chrono::seconds(30))) << run->errors();
        const auto code = desktop_->findStarting("label", kRequestCode, std::chrono::seconds(20));
        const std::string digestTitle = "Request digest: ";
        const auto digest = desktop_->findStarting("label", digestTitle, std::chrono::seconds(20));
        ASSERT_TRUE(code && digest) << desktop_->describe();
        const std::string named = "request " + code->name.substr(kRequestCode.size()) +
                                  " (digest " + digest->name.substr(digestTitle.size(), 16) + ")";
        ASSERT_TRUE(person.answer(kApprovalTitle, "", "alt+a")) << run->errors();
        ASSERT_TRUE(person.soonShown(kPassphraseTitle)) << run->errors();
        ASSERT_TRUE(person.answer(kPassphraseTitle, kPassphrase, "Return")) << run->errors();
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(commandPid); },
                              std::chrono::seconds(60)))
            << "the command never started: " << run->errors();

        ASSERT_EQ(::kill(run->pid(), SIGKILL), 0);
        EXPECT_EQ(run->finish(std::chrono::seconds(20)), -1) << run->errors();
        const std::string approved = std::string(ReceiptLine::approvedNeverFinishedResult) + "; " +
                                     named + ".";
        // At once, before any start has closed it: by its first step, approved, never finished.
        const std::string before = runRowReading(
            std::string(ReceiptLine::neverFinishedTitle) + ", " + approved + ", ",
            "killed-while-its-command-runs-1024x640");
        std::cerr << "killed while its command ran: " << before << "\n";

        // Another run starts, and is denied: its start closes the one killed.
        const auto next = startRunOf({"/usr/bin/true"});
        ASSERT_TRUE(person.soonShown(kApprovalTitle, std::chrono::seconds(30))) << next->errors();
        ASSERT_TRUE(person.answer(kApprovalTitle, "", "alt+d")) << next->errors();
        EXPECT_EQ(next->finish(), 70) << next->errors();

        // The log closed it as a result that is unknown, after the owner's approval.
        std::optional<DurableReceipt> approval;
        UUID request;
        {
            std::ifstream log(metadata() / std::string(ReceiptStore::logFileName));
            std::vector<DurableReceipt> receipts;
            for (std::string line; std::getline(log, line);) {
                if (auto receipt = DurableReceipt::decodeLine(line)) {
                    receipts.push_back(*receipt);
                }
            }
            ASSERT_FALSE(receipts.empty());
            request = receipts.front().correlationID;
            std::vector<AuditDecision> decisions;
            for (const DurableReceipt& receipt : receipts) {
                if (receipt.correlationID == request) {
                    decisions.push_back(receipt.decision);
                    if (receipt.decision == AuditDecision::approved && !approval) {
                        approval = receipt;
                    }
                }
            }
            EXPECT_EQ(decisions, (std::vector<AuditDecision>{
                                     AuditDecision::pending, AuditDecision::approved,
                                     AuditDecision::approved, AuditDecision::resultUnknown}));
            ASSERT_TRUE(approval);
        }
        // The owner's activity: its one outcome, at the approval, naming its request.
        const auto audit = MetadataStore(metadata(), 30).load().audit;
        std::vector<const AuditEvent*> outcomes;
        for (const AuditEvent& event : audit) {
            if (event.correlationID == request && event.decision != AuditDecision::pending) {
                outcomes.push_back(&event);
            }
        }
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes.front()->decision, AuditDecision::resultUnknown);
        EXPECT_EQ(outcomes.front()->result, approved);
        EXPECT_EQ(outcomes.front()->at, approval->at);
        for (const AuditEvent& event : audit) {
            EXPECT_EQ(event.result.find("restarted"), std::string::npos) << event.result;
        }
        // The sheet: still approved, under its code, dated when the owner approved it.
        const std::string after = runRowReading(
            std::string(ReceiptLine::decisionTitle(AuditDecision::resultUnknown)) + ", " +
                approved + ", " +
                platform::localMoment(approval->at, platform::LocalDatePart::mediumDateAndShortTime),
            "killed-while-its-command-runs-after-the-next-run-1024x640");
        std::cerr << "after the next run: " << after << "\n";
        EXPECT_EQ(server().requests().size(), heard) << "the command is not the provider's";
    } catch (const std::runtime_error& stopped) {
        shoot("stopped");
        FAIL() << stopped.what();
    }
}

// The prompts of five requests queued together and all left alone: a run's delivery whose
// approval the owner gives and whose passphrase prompt then waits, an agent's execute, another
// agent's status read, a second run and a third agent's execute. Each prompt takes its turn on
// screen, gives way to the next after its 30 s, and waits for its turn again, until its time
// runs out: on screen, or in line behind the others (the delivery's passphrase prompt among
// them). Every caller hears that nobody answered its prompt in time, every record and the
// Activity sheet say so, none says it was not asked, cancelled or not approved, and GitHub's
// stand-in hears nothing. The one limit is long enough for each of the five to have had a
// turn before its time runs out.
class QueuedPrompts : public UnansweredPrompts {
  protected:
    static constexpr int kQueuedLimitSeconds = 150;
    QueuedPrompts() : UnansweredPrompts("queued-prompts", kQueuedLimitSeconds) {}

    ProgramRun* startRun() {
        runs_.push_back(std::make_unique<ProgramRun>(
            "/usr/bin/setpriv",
            user_->command({program().string(), "--run", "--project", fixedID(1).toString(),
                            "--environment", fixedID(2).toString(), "--env",
                            "GITHUB_TOKEN=" + fixedID(4).toString(), "--", "/usr/bin/env"}),
            sessionEnvironment(), root_ / "marks"));
        return runs_.back().get();
    }

    // The request codes the prompts on screen show now.
    std::set<std::string> codesOnScreen() const {
        std::set<std::string> codes;
        for (const Accessible& item : desktop_->onScreen()) {
            if (item.role == "label" && item.name.rfind(kRequestCode, 0) == 0) {
                codes.insert(item.name.substr(kRequestCode.size()));
            }
        }
        return codes;
    }

    std::vector<std::unique_ptr<ProgramRun>> runs_;
};

TEST_F(QueuedPrompts, EveryPromptLeftAloneInTheQueueReadsAsNobodyAnswered) {
    install(settings());
    seed();
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    try {
        const std::size_t heard = server().requests().size();
        const std::size_t before = recordedRows();
        Person person(display_->name());
        std::set<std::string> codes;

        // The delivery's approval is given; its passphrase prompt goes on with the same code.
        ProgramRun& delivery = *startRun();
        ASSERT_TRUE(person.soonShown(kApprovalTitle, std::chrono::seconds(60))) << delivery.errors();
        ASSERT_TRUE(waitUntil([&] { return !codesOnScreen().empty(); }, std::chrono::seconds(20)))
            << desktop_->describe();
        const std::set<std::string> deliveryCode = codesOnScreen();
        ASSERT_TRUE(person.answer(kApprovalTitle, "", "alt+a")) << delivery.errors();
        ASSERT_TRUE(person.soonShown(kPassphraseTitle)) << delivery.errors();
        EXPECT_TRUE(waitUntil([&] { return codesOnScreen() == deliveryCode; },
                              std::chrono::seconds(20)))
            << desktop_->describe();
        codes.insert(deliveryCode.begin(), deliveryCode.end());
        shoot("01-the-deliverys-passphrase-1024x640");

        // Four more callers queue behind it. Each caller, from the moment it asked: an
        // agent until it answers, a run until it says why it ended.
        struct Caller {
            std::string name;
            ProgramHost* agent = nullptr;
            ProgramRun* run = nullptr;
            std::chrono::steady_clock::time_point asked;
            std::optional<std::chrono::steady_clock::time_point> heardAt;
            std::string heard;
        };
        std::vector<Caller> callers;
        const auto asking = [&](std::string name, ProgramHost* host, ProgramRun* run) {
            Caller caller;
            caller.name = std::move(name);
            caller.agent = host;
            caller.run = run;
            caller.asked = std::chrono::steady_clock::now();
            callers.push_back(std::move(caller));
        };
        asking("delivery", nullptr, &delivery);
        auto execute = agent("queued-execute");
        execute->send(seededRateLimitCall());
        asking("execute", execute.get(), nullptr);
        auto status = agent("queued-status");
        status->send(statusWithBindings());
        asking("status read", status.get(), nullptr);
        asking("second run", nullptr, startRun());
        auto third = agent("queued-third");
        third->send(seededRateLimitCall());
        asking("third agent's execute", third.get(), nullptr);

        // Nobody touches anything. Each caller is told in turn; meanwhile the prompts on
        // screen are read for the codes they show.
        const auto everyoneHeard = [&] {
            return std::all_of(callers.begin(), callers.end(),
                               [](const Caller& each) { return each.heardAt.has_value(); });
        };
        const auto deadline = callers.back().asked + std::chrono::seconds(kQueuedLimitSeconds + 60);
        while (std::chrono::steady_clock::now() < deadline && !everyoneHeard()) {
            const auto shown = codesOnScreen();
            codes.insert(shown.begin(), shown.end());
            for (Caller& each : callers) {
                if (each.heardAt) {
                    continue;
                }
                if (each.agent != nullptr) {
                    if (const json answered = each.agent->receive(std::chrono::milliseconds(200));
                        answered.is_object()) {
                        each.heard = replyText(answered);
                        each.heardAt = std::chrono::steady_clock::now();
                    }
                } else if (const std::string errors = each.run->errors();
                           errors.find("quorvane: ") != std::string::npos) {
                    each.heard = errors;
                    each.heardAt = std::chrono::steady_clock::now();
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        shoot("02-after-every-caller-heard-1024x640");
        ASSERT_TRUE(everyoneHeard()) << execute->errors() << status->errors() << third->errors();
        for (const Caller& each : callers) {
            SCOPED_TRACE(each.name);
            if (each.agent != nullptr) {
                EXPECT_EQ(each.agent->finish(), 0) << each.agent->errors();
            } else {
                EXPECT_NE(each.run->finish(), 0) << each.run->errors();
            }
            const double took = std::chrono::duration<double>(*each.heardAt - each.asked).count();
            EXPECT_LT(took, kQueuedLimitSeconds) << "it waited past its limit";
            // Every caller heard that nobody answered, and nothing else.
            EXPECT_NE(each.heard.find("Nobody answered Quorvane's "), std::string::npos)
                << each.heard;
            for (const char* never : {"not asked", "cancelled", "not approved", "Not asked"}) {
                EXPECT_EQ(each.heard.find(never), std::string::npos) << each.heard;
            }
            std::cerr << "queued prompts: the " << each.name << " heard after " << took
                      << " s \"" << each.heard << "\"\n";
        }

        // Every prompt was on screen at least once, each request under one code whatever
        // turns it gave way to: five requests' codes.
        EXPECT_EQ(codes.size(), 5u) << "codes seen on screen: " << codes.size();
        EXPECT_NE(delivery.errors().find("Nobody answered Quorvane's passphrase prompt in time"),
                  std::string::npos)
            << delivery.errors();
        EXPECT_EQ(delivery.output().find(kCredential), std::string::npos);
        EXPECT_EQ(callers[3].run->output().find(kCredential), std::string::npos);

        // The records say so too: each execute's and each run's, not the status read's.
        std::size_t notAnswered = 0;
        for (const std::string& row : recordedSince(before)) {
            std::cerr << "queued prompts recorded: " << row << "\n";
            for (const char* never : {"Human denied", "Not asked", "cancelled", "not approved"}) {
                EXPECT_EQ(row.find(never), std::string::npos) << row;
            }
            notAnswered += row.find("not answered in time") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(notAnswered, 4u);
        EXPECT_EQ(server().requests().size(), heard) << "a request nobody approved sent something";

        // The Activity sheet labels them as nobody's answer.
        for (const std::string operation : {"Rate limit check", "Local runtime delivery"}) {
            const std::string row = activityRow(operation);
            EXPECT_EQ(row.rfind(operation + ", " + std::string(ReceiptLine::notAnsweredTitle) + ", ", 0),
                      0u)
                << row;
        }
        std::cerr << "queued prompts: " << codes.size() << " requests' prompts were on screen\n";
    } catch (const std::runtime_error& stopped) {
        shoot("stopped");
        FAIL() << stopped.what();
    }
}

}  // namespace unanswered_prompts_tests
}  // namespace service_account_tests
}  // namespace quorvane
