#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"

namespace quorvane {

// The setup work a project created from a template still has open: connect the provider
// chosen for a slot, or apply a row of the template's secure-by-default checklist. Kept
// beside the metadata document, not in it.
struct ProjectConnectTask {
    enum class Kind {
        slot,
        checklist,
    };

    UUID id;
    UUID projectID;
    std::string templateID;
    std::int64_t templateVersion = 0;
    Kind kind = Kind::slot;
    // A slot task's role, or the slot a checklist row names.
    std::optional<std::string> role;
    // Only a slot task names a provider.
    std::optional<std::string> providerID;
    std::string text;
    // A checklist row the system enforces itself: a statement, not a step for the owner.
    bool enforcedByQuorvane = false;
    // Every task of one project creation carries the same instant.
    Date createdAt{};
    // When the owner ticked a checklist row off; slot tasks never carry it.
    std::optional<Date> completedAt;

    friend bool operator==(const ProjectConnectTask&, const ProjectConnectTask&) = default;
};

std::string_view rawValue(ProjectConnectTask::Kind kind);
std::optional<ProjectConnectTask::Kind> projectConnectTaskKind(std::string_view rawValue);

// The task file's own JSON text of one task, and the task one element of the file holds:
// absent for anything that is not a whole task (a missing or mistyped key, an unknown
// kind, an identifier that is not a UUID, a time that is not a number).
std::string projectConnectTaskJSON(const ProjectConnectTask& task);
std::optional<ProjectConnectTask> projectConnectTask(std::string_view json);

// The one reader and writer of "template-tasks.json" in the metadata directory: a compact
// JSON array of tasks, oldest first, with times as seconds since 1 January 2001 UTC. The
// file keeps the newest 500 tasks. Every change is a read-modify-write under the lock file
// beside it, and the file is replaced atomically, so two writers (the workspace model and
// template creation, in one process or two) never lose each other's tasks.
class ProjectTemplateTaskStore {
  public:
    static constexpr std::size_t maximumTasks = 500;
    static constexpr std::string_view fileName = "template-tasks.json";
    static constexpr std::string_view lockFileName = "template-tasks.json.lock";

    explicit ProjectTemplateTaskStore(std::filesystem::path url) : url_(std::move(url)) {}
    // The store of the metadata directory; the directory is never created here.
    static ProjectTemplateTaskStore inDirectory(const std::filesystem::path& metadataDirectory);

    const std::filesystem::path& url() const { return url_; }

    // The tasks that decode, in file order, the newest 500 when the file holds more. A
    // missing, unreadable or malformed file gives none; a bad element is skipped.
    std::vector<ProjectConnectTask> load() const;
    // Replaces the file with the newest 500 of `tasks`. A failure leaves the old file and is
    // not reported: the tasks are a convenience, never a record anything depends on.
    void save(const std::vector<ProjectConnectTask>& tasks) const;

    // Loads, lets `change` edit the list, and saves it when `change` returns true, all under
    // the lock. Returns the list as changed (also when saving failed), or absent when
    // `change` declined.
    std::optional<std::vector<ProjectConnectTask>> update(
        const std::function<bool(std::vector<ProjectConnectTask>&)>& change) const;

    // Appends the tasks of a new project after the stored ones and rewrites the file, also
    // when there are none (a missing file becomes "[]"). Returns the list as it now reads.
    std::vector<ProjectConnectTask> record(const std::vector<ProjectConnectTask>& newTasks) const;
    // Ticks (`done`) or unticks the first checklist task with this id. A slot task or an id
    // that is not stored changes nothing and writes nothing: absent. Otherwise the changed
    // list, which is what the owner sees even when the write failed.
    std::optional<std::vector<ProjectConnectTask>> setDone(const UUID& taskID, bool done,
                                                           Date now) const;
    // As setDone, for a caller that must not show a tick the file lacks: a lock or write
    // that failed throws its error, and the file stays as it was.
    std::optional<std::vector<ProjectConnectTask>> setDoneOrThrow(const UUID& taskID, bool done,
                                                                  Date now) const;

  private:
    std::filesystem::path lockPath() const;
    std::filesystem::path url_;
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::ProjectConnectTask> {
    std::size_t operator()(const quorvane::ProjectConnectTask& task) const noexcept;
};
