#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneAppTests/entry/SeparatedInstallation.hpp"
#include "QuorvaneAppTests/entry/SeparatedWindow.hpp"
#include "QuorvaneBrokerContract/BrokerContract.hpp"
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"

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
    UnansweredPrompts() : SeparatedWindowTest("unanswered-prompts") {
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

    static std::map<std::string, std::string> limit() {
        return {{std::string(BrokerContract::executionLimitEnvironmentKey),
                 std::to_string(kLimitSeconds)}};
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

    // The Activity sheet, opened from the sidebar's count: the newest row of `operation`.
    std::string activityRow(const std::string& operation) {
        std::optional<Accessible> count;
        EXPECT_TRUE(waitUntil([&] {
            count = startingWith("push button", "Activity, ");
            return count.has_value();
        })) << desktop_->describe();
        if (!count) {
            return {};
        }
        clickOn("push button", count->name);
        const auto row =
            desktop_->findStarting("panel", operation + ", ", std::chrono::seconds(20));
        EXPECT_TRUE(row) << desktop_->describe();
        shoot("activity-" + operation + "-1024x640");
        clickOn("push button", "Close");
        return row ? row->name : std::string();
    }

    std::shared_ptr<std::atomic<bool>> spent_ = std::make_shared<std::atomic<bool>>(false);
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
                desktop_->findStarting("label", kRequestCode, std::chrono::seconds(10));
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

}  // namespace unanswered_prompts_tests
}  // namespace service_account_tests
}  // namespace quorvane
