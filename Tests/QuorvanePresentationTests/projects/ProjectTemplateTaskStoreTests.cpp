#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePresentation/projects/ProjectTemplateTasks.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace project_template_task_store_tests {

using testing::TemporaryDirectory;
using Kind = ProjectConnectTask::Kind;
using namespace std::chrono_literals;

// 2026-12-17 18:00:00 UTC, on the system clock.
const Date kNoon = Date(std::chrono::seconds(1'797'530'400));

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void writeAll(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

ProjectConnectTask checklistTask(int n, Date createdAt = kNoon) {
    ProjectConnectTask task;
    task.id = UUID::random();
    task.projectID = UUID::random();
    task.templateID = "launch";
    task.templateVersion = 3;
    task.kind = Kind::checklist;
    task.role = "Hosting";
    task.text = "Row " + std::to_string(n);
    task.createdAt = createdAt;
    return task;
}

ProjectConnectTask slotTask() {
    ProjectConnectTask task = checklistTask(0);
    task.kind = Kind::slot;
    task.providerID = "vercel";
    task.text = "Connect vercel";
    return task;
}

// One element of the file as its writer would put it, with one key replaced or removed.
std::string element(const std::string& key = "", const nlohmann::json& value = nullptr,
                    bool remove = false) {
    nlohmann::json object = {{"id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
                             {"projectID", "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0"},
                             {"templateID", "launch"},
                             {"templateVersion", 2},
                             {"kind", "checklist"},
                             {"text", "Turn on deployment protection"},
                             {"enforcedByQuorvane", false},
                             {"createdAt", 819'000'000.25}};
    if (!key.empty()) {
        if (remove) {
            object.erase(key);
        } else {
            object[key] = value;
        }
    }
    return object.dump();
}

class ProjectTemplateTaskStoreTest : public ::testing::Test {
  protected:
    TemporaryDirectory directory;
    ProjectTemplateTaskStore store = ProjectTemplateTaskStore::inDirectory(directory.path());
};

TEST_F(ProjectTemplateTaskStoreTest, AFileThatIsMissingOrNotAnArrayHoldsNoTasks) {
    EXPECT_EQ(store.url(), directory.path() / "template-tasks.json");
    EXPECT_TRUE(store.load().empty()) << "no file";
    for (const char* text : {"[]", "", "not json", "{\"tasks\":[]}", "[1,2", "\"[]\"", "null"}) {
        writeAll(store.url(), text);
        EXPECT_TRUE(store.load().empty()) << text;
    }
}

TEST_F(ProjectTemplateTaskStoreTest, ReadsEachElementOnItsOwnAndDropsTheBadOnes) {
    struct Case {
        const char* why;
        std::string element;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"the writer's own form", element(), true},
        {"lower-case identifiers", element("id", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), true},
        {"role null", element("role", nullptr), true},
        {"an unknown key", element("colour", "blue"), true},
        {"a whole number of seconds", element("createdAt", 819'000'000), true},
        {"a version written as a whole decimal", element("templateVersion", 2.0), true},
        {"not an object", "[]", false},
        {"an unknown kind", element("kind", "reminder"), false},
        {"a kind in capitals", element("kind", "Checklist"), false},
        {"a UUID with braces", element("id", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}"), false},
        {"an ISO-8601 createdAt", element("createdAt", "2026-12-17T18:00:00Z"), false},
        {"a missing createdAt", element("createdAt", nullptr, true), false},
        {"a null text", element("text", nullptr), false},
        {"a version with a fraction", element("templateVersion", 2.5), false},
        {"a version as text", element("templateVersion", "2"), false},
        {"enforcement as a number", element("enforcedByQuorvane", 0), false},
        {"a role that is a number", element("role", 7), false},
        {"a completedAt that is text", element("completedAt", "yesterday"), false},
        {"a time beyond any date", element("createdAt", 1e300), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        writeAll(store.url(), "[" + c.element + "," + element("kind", "slot") + "]");
        const std::vector<ProjectConnectTask> tasks = store.load();
        ASSERT_EQ(tasks.size(), c.kept ? 2u : 1u);
        EXPECT_EQ(tasks.back().kind, Kind::slot) << "the good element after it survives";
    }
    writeAll(store.url(), "[" + element() + "]");
    const ProjectConnectTask task = store.load().at(0);
    EXPECT_EQ(task.id.toString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(task.templateVersion, 2);
    EXPECT_EQ(task.role, std::nullopt);
    EXPECT_EQ(task.completedAt, std::nullopt);
    EXPECT_EQ(task.createdAt, Date(std::chrono::seconds(978'307'200 + 819'000'000) + 250ms));
}

TEST_F(ProjectTemplateTaskStoreTest, ASavedTaskReadsBackEqualToTheNanosecond) {
    ProjectConnectTask ticked = checklistTask(1, kNoon + 123'456'789ns);
    ticked.completedAt = kNoon + 1h + 1ns;
    ticked.templateVersion = -9'000'000'000'000'000'000;
    ticked.text = "Quotes \" and \\ and a line\nbreak, \u00E9 and \U0001F512";
    ProjectConnectTask early = slotTask();
    early.role.reset();
    early.createdAt = Date(std::chrono::seconds(978'307'200) - 1500ms);  // before 2001
    ProjectConnectTask epoch = checklistTask(2, Date(std::chrono::seconds(978'307'200)));
    epoch.enforcedByQuorvane = true;
    const std::vector<ProjectConnectTask> tasks = {ticked, early, epoch};
    store.save(tasks);
    EXPECT_EQ(store.load(), tasks);

    const std::string text = readAll(store.url());
    EXPECT_EQ(text.find_first_of(" \n"), text.find(" \\\""))
        << "compact: the only space is inside a text";
    EXPECT_EQ(text.find("null"), std::string::npos) << "absent keys are left out";
    const nlohmann::json written = nlohmann::json::parse(text);
    EXPECT_EQ(written[0]["id"], ticked.id.toString()) << "upper-case identifiers";
    EXPECT_FALSE(written[1].contains("role"));
    EXPECT_FALSE(written[1].contains("completedAt"));
    EXPECT_DOUBLE_EQ(written[0]["createdAt"].get<double>(), 819'223'200.123456789);
    EXPECT_DOUBLE_EQ(written[1]["createdAt"].get<double>(), -1.5);
    EXPECT_EQ(written[2]["createdAt"], 0.0);
    EXPECT_EQ(written[2]["enforcedByQuorvane"], true);
    EXPECT_EQ(written[0]["text"], ticked.text);

    const std::unordered_set<ProjectConnectTask> distinct(tasks.begin(), tasks.end());
    EXPECT_EQ(distinct.size(), 3u);
    ProjectConnectTask changed = ticked;
    changed.completedAt = *ticked.completedAt + 1ns;
    EXPECT_NE(changed, ticked);
    EXPECT_EQ(distinct.count(changed), 0u);
}

TEST_F(ProjectTemplateTaskStoreTest, KeepsTheNewestFiveHundredOnSaveAndOnLoad) {
    std::vector<ProjectConnectTask> tasks;
    for (int i = 0; i < 600; ++i) {
        tasks.push_back(checklistTask(i));
    }
    store.save(tasks);
    const std::vector<ProjectConnectTask> saved(tasks.end() - 500, tasks.end());
    EXPECT_EQ(store.load(), saved);
    EXPECT_EQ(nlohmann::json::parse(readAll(store.url())).size(), 500u);

    // A file that grew past the limit elsewhere loses its oldest tasks, never its newest.
    std::string text = "[";
    for (int i = 0; i < 501; ++i) {
        text += (i ? "," : "") + projectConnectTaskJSON(tasks[static_cast<std::size_t>(i)]);
    }
    writeAll(store.url(), text + "]");
    EXPECT_EQ(store.load(),
              std::vector<ProjectConnectTask>(tasks.begin() + 1, tasks.begin() + 501));
}

TEST_F(ProjectTemplateTaskStoreTest, RecordingAppendsAndAlwaysWritesTheFile) {
    EXPECT_TRUE(store.record({}).empty());
    EXPECT_EQ(readAll(store.url()), "[]");
    const std::vector<ProjectConnectTask> first = {slotTask(), checklistTask(1)};
    const std::vector<ProjectConnectTask> second = {checklistTask(2)};
    EXPECT_EQ(store.record(first), first);
    EXPECT_EQ(store.record(second),
              (std::vector<ProjectConnectTask>{first[0], first[1], second[0]}));
}

TEST_F(ProjectTemplateTaskStoreTest, TickingChangesOnlyChecklistTasksAndWritesOnlyThen) {
    const ProjectConnectTask slot = slotTask();
    const ProjectConnectTask row = checklistTask(1);
    store.save({slot, row});
    // An unknown key that any rewrite would drop shows whether the file was written.
    const std::string untouched = "[" + projectConnectTaskJSON(slot) + "," +
                                  projectConnectTaskJSON(row).insert(1, "\"note\":1,") + "]";
    writeAll(store.url(), untouched);
    for (const UUID& id : {slot.id, UUID::random()}) {
        EXPECT_EQ(store.setDone(id, true, kNoon + 1h), std::nullopt);
        EXPECT_EQ(readAll(store.url()), untouched);
    }

    const auto ticked = store.setDone(row.id, true, kNoon + 1h + 5ns);
    ASSERT_TRUE(ticked.has_value());
    EXPECT_EQ(ticked->at(1).completedAt, kNoon + 1h + 5ns);
    EXPECT_EQ(store.load(), *ticked);
    EXPECT_TRUE(nlohmann::json::parse(readAll(store.url()))[1].contains("completedAt"));

    const auto unticked = store.setDone(row.id, false, kNoon + 2h);
    ASSERT_TRUE(unticked.has_value());
    EXPECT_EQ(unticked->at(1), row);
    EXPECT_FALSE(nlohmann::json::parse(readAll(store.url()))[1].contains("completedAt"));
}

TEST_F(ProjectTemplateTaskStoreTest, AFailedWriteKeepsTheOldFileAndCreatesNoDirectory) {
    const ProjectTemplateTaskStore nowhere =
        ProjectTemplateTaskStore::inDirectory(directory.path() / "missing");
    EXPECT_NO_THROW(nowhere.save({checklistTask(1)}));
    EXPECT_FALSE(std::filesystem::exists(directory.path() / "missing"));
    const ProjectConnectTask row = checklistTask(1);
    const auto shown = nowhere.record({row});
    EXPECT_TRUE(shown.empty()) << "the reload shows the old, empty list";

    store.save({row});
    const std::string before = readAll(store.url());
    for (platform::files::ReplaceStep failing :
         {platform::files::ReplaceStep::write, platform::files::ReplaceStep::rename}) {
        platform::files::setReplaceFaultHook(
            [failing](platform::files::ReplaceStep step) { return step != failing; });
        const auto ticked = store.setDone(row.id, true, kNoon);
        store.save({});
        platform::files::setReplaceFaultHook(nullptr);
        ASSERT_TRUE(ticked.has_value()) << "the owner still sees the tick";
        EXPECT_TRUE(ticked->at(0).completedAt.has_value());
        EXPECT_EQ(readAll(store.url()), before);
    }
    EXPECT_EQ(store.load(), std::vector<ProjectConnectTask>{row});
}

TEST_F(ProjectTemplateTaskStoreTest, TwoProcessesTickingTasksAtOnceLoseNone) {
    constexpr int kProcesses = 3;
    constexpr int kTasksEach = 25;
    std::vector<ProjectConnectTask> tasks;
    for (int i = 0; i < kProcesses * kTasksEach; ++i) {
        tasks.push_back(checklistTask(i));
    }
    store.save(tasks);
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(start[1]);
            char go = 0;
            // Every writer starts when the parent closes the pipe, so their turns interleave.
            (void)!::read(start[0], &go, 1);
            for (int i = 0; i < kTasksEach; ++i) {
                const auto& task = tasks[static_cast<std::size_t>(p + kProcesses * i)];
                if (!store.setDone(task.id, true, kNoon + std::chrono::seconds(i))) {
                    ::_exit(2);
                }
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::vector<ProjectConnectTask> loaded = store.load();
    ASSERT_EQ(loaded.size(), tasks.size());
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        EXPECT_EQ(loaded[i].id, tasks[i].id);
        EXPECT_TRUE(loaded[i].completedAt.has_value()) << "task " << i << " lost its tick";
    }
}

}  // namespace project_template_task_store_tests
}  // namespace quorvane
