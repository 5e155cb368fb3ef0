/*
 * Turns one project or one folder tree of the metadata document into a plain structure of names,
 * kinds and sensitivities, and converts that structure to and from JSON. Identifiers are left
 * behind, so a structure can be rebuilt under new ones. Duplicating a folder goes through such a
 * structure: the tree is read first, then recreated beside its source through VaultOrganization.
 * Duplicating a project works on the document's rows directly. Both duplications throw when the
 * source is gone, while the two lookups return an empty optional.
 */
#include "QuorvaneCore/metadata/NavigationStructure.hpp"

#include <functional>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/vault/VaultOrganization.hpp"
#include "QuorvanePlatform/JSON.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace navigation_structure {

using Tree = NavigationStructure::Folder;

// The first match wins. The pointer refers into document.folders, so it must not be used after
// that vector grows or is replaced.
const quorvane::Folder* folderWithID(const QuorvaneMetadata& document, const UUID& id) {
    for (const quorvane::Folder& folder : document.folders) {
        if (folder.id == id) {
            return &folder;
        }
    }
    return nullptr;
}

// The tree of `folder`, whose ancestors on this path are `path`; `root` fixes the vault.
Tree treeOf(const quorvane::Folder& folder, const quorvane::Folder& root,
            std::unordered_set<UUID> path, const QuorvaneMetadata& document) {
    // The path is taken by value, so each branch has its own set and siblings never see one
    // another. Its size is the level of this folder, with the root at 1.
    path.insert(folder.id);
    Tree tree{folder.name, {}};
    // Ends the descent on deep trees: with a maximum of 3, a folder on level 3 is still returned,
    // but without children.
    if (path.size() >= NavigationStructure::maximumFolderLevels) {
        return tree;
    }
    for (const quorvane::Folder& child : document.folders) {
        // The path check breaks parent cycles. If A and B name each other as parent, a tree
        // started at A holds B, and B's search then skips A. A child row that carries another
        // vault's identifier is skipped as well.
        if (child.parentID == folder.id && child.vaultID == root.vaultID &&
            !path.contains(child.id)) {
            tree.children.push_back(treeOf(child, root, path, document));
        }
    }
    return tree;
}

// Works from the top down, because each new identifier is the parent handed to the next level. An
// exception from createFolder leaves the folders made so far in the document, so the caller passes
// one it can discard.
void recreate(const std::vector<Tree>& children, const UUID& vaultID, const UUID& parentID,
              QuorvaneMetadata& document) {
    for (const Tree& child : children) {
        const UUID made = UUID::random();
        VaultOrganization::createFolder(vaultID, parentID, child.name, made, document);
        recreate(child.children, vaultID, made, document);
    }
}

// The result refers into the object and is valid only as long as that object is. A missing key is
// an error here, never a default.
const nlohmann::json& member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) {
        throw DecodingError("expected an object");
    }
    const auto found = object.find(key);
    if (found == object.end()) {
        throw DecodingError("missing key " + std::string(key));
    }
    return *found;
}

std::string textMember(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json& value = member(object, key);
    if (!value.is_string()) {
        throw DecodingError("expected a string", std::string(key));
    }
    return value.get<std::string>();
}

// Reads strictly: the first element that fails ends the whole read, and no shortened list is
// returned.
template <class Element, class Read>
std::vector<Element> arrayMember(const nlohmann::json& object, std::string_view key, Read read) {
    const nlohmann::json& value = member(object, key);
    if (!value.is_array()) {
        throw DecodingError("expected an array", std::string(key));
    }
    std::vector<Element> elements;
    for (std::size_t index = 0; index < value.size(); ++index) {
        try {
            elements.push_back(read(value[index]));
        } catch (const DecodingError& error) {
            // Every enclosing array adds its own step while the error travels outwards, so a bad
            // name in a nested folder passes through a step such as children[2] and then
            // folders[0].
            throw error.inside(std::string(key) + "[" + std::to_string(index) + "]");
        }
    }
    return elements;
}

// Calls itself through arrayMember for the children, so a leaf folder still needs a children
// array, even an empty one.
Tree folderFromJSON(const nlohmann::json& object) {
    return Tree{textMember(object, "name"), arrayMember<Tree>(object, "children", folderFromJSON)};
}

nlohmann::json folderToJSON(const Tree& folder) {
    nlohmann::json children = nlohmann::json::array();
    for (const Tree& child : folder.children) {
        children.push_back(folderToJSON(child));
    }
    // A braced list whose entries are all pairs starting with a string becomes a JSON object, not
    // an array.
    return {{"name", folder.name}, {"children", std::move(children)}};
}

}  // namespace navigation_structure

// Environments keep their document order and folders stays empty.
std::optional<NavigationStructure> NavigationStructure::project(const UUID& projectID,
                                                                const QuorvaneMetadata& document) {
    for (const Project& project : document.projects) {
        if (project.id != projectID) {
            continue;
        }
        NavigationStructure structure;
        structure.name = project.name;
        for (const quorvane::Environment& environment : document.environments) {
            if (environment.projectID == projectID) {
                structure.environments.push_back({environment.name, rawValue(environment.kind),
                                                  rawValue(environment.sensitivity)});
            }
        }
        return structure;
    }
    return std::nullopt;
}

std::optional<NavigationStructure> NavigationStructure::folder(const UUID& folderID,
                                                               const QuorvaneMetadata& document) {
    const quorvane::Folder* root = navigation_structure::folderWithID(document, folderID);
    if (root == nullptr) {
        return std::nullopt;
    }
    NavigationStructure structure;
    structure.name = root->name;
    // The folder is its own root, which confines the tree to its vault, and the path starts empty.
    // The list therefore holds exactly one entry, which duplicateFolder relies on.
    structure.folders.push_back(navigation_structure::treeOf(*root, *root, {}, document));
    return structure;
}

std::string NavigationStructure::copyName(std::string_view name,
                                          const std::vector<std::string>& used) {
    // The cut counts graphemes, so no visible character is split. It applies before the ending is
    // added, so the result can be longer than copyNameBaseLength.
    const std::string base = platform::text::graphemePrefix(name, copyNameBaseLength) + " copy";
    auto taken = [&](const std::string& candidate) {
        for (const std::string& other : used) {
            if (platform::text::equalsIgnoringCase(other, candidate)) {
                return true;
            }
        }
        return false;
    };
    std::string candidate = base;
    // Numbering starts at 2 and ignores case: for "Work" with "work copy" in use, "Work copy" is
    // taken and "Work copy 2" is returned. The loop ends because the used list is finite and each
    // candidate is new.
    for (int suffix = 2; taken(candidate); ++suffix) {
        candidate = base + " " + std::to_string(suffix);
    }
    return candidate;
}

UUID NavigationStructure::duplicateProject(const UUID& projectID, QuorvaneMetadata& document,
                                           Date now) {
    const Project* source = nullptr;
    std::vector<std::string> used;
    // Runs to the end even after the match, because copyName needs the name of every project.
    for (const Project& project : document.projects) {
        used.push_back(project.name);
        if (source == nullptr && project.id == projectID) {
            source = &project;
        }
    }
    if (source == nullptr) {
        throw QuorvaneError::invalidInput("The project no longer exists.");
    }
    Project copy;
    copy.id = UUID::random();
    copy.name = copyName(source->name, used);
    copy.createdAt = now;
    // Collected apart from the document, since appending to document.environments while iterating
    // over it would invalidate the loop.
    std::vector<quorvane::Environment> environments;
    for (const quorvane::Environment& environment : document.environments) {
        if (environment.projectID == projectID) {
            environments.emplace_back(UUID::random(), copy.id, environment.name, environment.kind,
                                      std::nullopt, environment.sensitivity, now);
        }
    }
    // Read before the copy is moved from. The source pointer must not be used after the push_back
    // below, which may reallocate the projects.
    const UUID made = copy.id;
    document.projects.push_back(std::move(copy));
    document.environments.insert(document.environments.end(),
                                 std::make_move_iterator(environments.begin()),
                                 std::make_move_iterator(environments.end()));
    return made;
}

UUID NavigationStructure::duplicateFolder(const UUID& folderID, QuorvaneMetadata& document) {
    const quorvane::Folder* source = navigation_structure::folderWithID(document, folderID);
    // A snapshot taken before anything is created, so the new folders can't become part of the
    // tree being copied.
    const std::optional<NavigationStructure> structure = folder(folderID, document);
    if (source == nullptr || !structure || structure->folders.empty()) {
        throw QuorvaneError::invalidInput("The folder no longer exists.");
    }
    std::vector<std::string> used;
    for (const quorvane::Folder& other : document.folders) {
        // Names compete only among siblings in the same vault. The source is one of them, so its
        // own name counts as used.
        if (other.parentID == source->parentID && other.vaultID == source->vaultID) {
            used.push_back(other.name);
        }
    }
    const UUID vaultID = source->vaultID;
    const std::optional<UUID> parentID = source->parentID;
    // The copy is built on a working document and replaces the owner's only when every
    // folder of it was accepted, so a refusal half-way leaves no partial copy behind.
    QuorvaneMetadata working = document;
    const UUID made = UUID::random();
    // Only the top folder is renamed. Its descendants keep their names, because they go under a
    // new parent.
    VaultOrganization::createFolder(vaultID, parentID, copyName(structure->name, used), made,
                                    working);
    navigation_structure::recreate(structure->folders.front().children, vaultID, made, working);
    document = std::move(working);
    return made;
}

// Both lists are written even when empty, because fromJSON rejects an object that lacks either.
nlohmann::json NavigationStructure::toJSON() const {
    nlohmann::json environmentList = nlohmann::json::array();
    for (const Environment& environment : environments) {
        environmentList.push_back({{"name", environment.name},
                                   {"kind", environment.kind},
                                   {"sensitivity", environment.sensitivity}});
    }
    nlohmann::json folderList = nlohmann::json::array();
    for (const Folder& entry : folders) {
        folderList.push_back(navigation_structure::folderToJSON(entry));
    }
    return {{"format", format},
            {"name", name},
            {"environments", std::move(environmentList)},
            {"folders", std::move(folderList)}};
}

std::string NavigationStructure::encoded() const {
    return platform::jsonPrettySorted(toJSON());
}

NavigationStructure NavigationStructure::fromJSON(const nlohmann::json& object) {
    NavigationStructure structure;
    structure.name = navigation_structure::textMember(object, "name");
    // Inside this class, Environment and Folder mean the nested types, not the document's rows.
    // Kind and sensitivity are accepted as any string and are not checked against known values
    // here.
    structure.environments = navigation_structure::arrayMember<Environment>(
        object, "environments", [](const nlohmann::json& entry) {
            return Environment{navigation_structure::textMember(entry, "name"),
                               navigation_structure::textMember(entry, "kind"),
                               navigation_structure::textMember(entry, "sensitivity")};
        });
    structure.folders = navigation_structure::arrayMember<Folder>(
        object, "folders", navigation_structure::folderFromJSON);
    return structure;
}

}  // namespace quorvane
