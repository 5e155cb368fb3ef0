#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/metadata/Models.hpp"

namespace quorvane {

// The names-only shape of a project (its environments) or of a vault folder (its
// subfolders), so an owner can reuse that shape without any secret, connection, binding,
// grant, vault item, identifier, date or local path travelling with it. It is written as
// the file format "quorvane-structure-v1" and used to duplicate a project or a folder in
// place under a fresh copy name.
struct NavigationStructure {
    static constexpr std::string_view formatName = "quorvane-structure-v1";
    // A folder's tree holds the folder and at most 7 levels below it.
    static constexpr std::size_t maximumFolderLevels = 8;
    // How much of a name a copy name keeps before " copy".
    static constexpr std::size_t copyNameBaseLength = 70;

    struct Environment {
        std::string name;
        // "local" or "cloud".
        std::string kind;
        // "development", "staging" or "production".
        std::string sensitivity;

        friend bool operator==(const Environment&, const Environment&) = default;
    };

    struct Folder {
        std::string name;
        std::vector<Folder> children;

        friend bool operator==(const Folder&, const Folder&) = default;
    };

    // Always formatName; never taken from input.
    std::string format = std::string(formatName);
    std::string name;
    // A project's environments in document order; empty for a folder.
    std::vector<Environment> environments;
    // For a folder, exactly the folder itself with its subtree; empty for a project.
    std::vector<Folder> folders;

    friend bool operator==(const NavigationStructure&, const NavigationStructure&) = default;

    // None when no project or folder has the identifier. A folder's tree keeps only
    // subfolders of the folder's own vault, never visits a folder twice on one path (a
    // stored cycle cannot loop) and stops at maximumFolderLevels.
    static std::optional<NavigationStructure> project(const UUID& projectID,
                                                      const QuorvaneMetadata& document);
    static std::optional<NavigationStructure> folder(const UUID& folderID,
                                                     const QuorvaneMetadata& document);

    // Appends a copy of the project, under a copy name among all projects' names, with
    // copies of its environments: new identifiers, created `now`, no sidebar folder and no
    // local root path. Nothing else refers to the copy. Returns the copy's identifier.
    // Throws QuorvaneError "The project no longer exists." and changes nothing.
    static UUID duplicateProject(const UUID& projectID, QuorvaneMetadata& document, Date now);
    // Adds a copy of the folder beside it, under a copy name among its siblings' names, and
    // recreates its tree beneath the copy with the children's own names. Either the whole
    // copy is made or, when any folder of it is refused (the folder's error is thrown, or
    // "The folder no longer exists."), the document is left exactly as it was. Returns the
    // copy's identifier.
    static UUID duplicateFolder(const UUID& folderID, QuorvaneMetadata& document);

    // The first copyNameBaseLength characters of `name` followed by " copy", then " 2",
    // " 3" ... until no name in `used` equals it ignoring case.
    static std::string copyName(std::string_view name, const std::vector<std::string>& used);

    // The JSON object with the keys environments, folders, format and name; only texts
    // and arrays.
    nlohmann::json toJSON() const;
    // The file's text: pretty-printed with sorted keys.
    std::string encoded() const;
    // Requires "name", "environments" and "folders" (and their members' keys); ignores
    // "format" and any other key. Throws DecodingError.
    static NavigationStructure fromJSON(const nlohmann::json& object);
};

}  // namespace quorvane
