/*
 * Pins down how NavigationStructure exports projects and folder trees as plain names, decodes that
 * form again, and duplicates projects and folders inside a metadata document. Most tests start
 * from a fresh document() and add the folders they need, so they share no mutable state. Exports
 * read a const document and return an optional, while duplicates change the document in place and
 * throw when refused. Duplicates are often checked by exporting source and copy and comparing the
 * results, since an export carries no ids. Refusals go through one helper that also proves the
 * document did not change.
 */
#include "QuorvaneCore/metadata/NavigationStructure.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/vault/VaultOrganization.hpp"
#include "QuorvaneCoreTests/vault/VaultTestSupport.hpp"

namespace quorvane {
namespace navigation_structure_tests {

using vaulttest::at;
using vaulttest::folder;
using vaulttest::id;
using vaulttest::vault;
using Tree = NavigationStructure::Folder;

// The tests keep id ranges apart: vaults from 1, projects from 10, environments from 20, folders
// from 100. id(99) is never stored, so it serves as the missing id throughout.
const UUID kHome = id(1);
const UUID kWork = id(2);
const UUID kWebsite = id(10);
const UUID kOther = id(11);

// Two vaults and two projects, with no folders. Website has a folder name and its Local
// environment a root path, so tests can check that exports and copies drop both.
QuorvaneMetadata document() {
    QuorvaneMetadata document;
    document.vaults = {vault(kHome, "Home"), vault(kWork, "Work")};
    document.activeVaultID = kHome;
    document.projects = {Project{kWebsite, "Website", "Clients", at(100)},
                         Project{kOther, "Other", std::nullopt, at(100)}};
    // Other's environment sits between Website's two, so picking by project has to skip index 1
    // and keep the order of indices 0 and 2. Reordering these breaks the index-based checks in the
    // duplication test.
    document.environments = {
        Environment(id(20), kWebsite, "Local", EnvironmentKind::local, "/home/owner/site",
                    EnvironmentSensitivity::development, at(100)),
        Environment(id(21), kOther, "Elsewhere", EnvironmentKind::cloud, std::nullopt,
                    EnvironmentSensitivity::staging, at(100)),
        Environment(id(22), kWebsite, "Production", EnvironmentKind::cloud, std::nullopt,
                    EnvironmentSensitivity::production, at(100)),
    };
    return document;
}

// A chain of `levels` folders, ids first, first + 1, ..., the first under `parent`.
UUID addChain(QuorvaneMetadata& document, const UUID& vaultID, std::optional<UUID> parent,
              int first, int levels) {
    // The by-value parent doubles as the cursor: each new folder becomes the parent of the next.
    // With no parent given, levels must be at least 1, because the return dereferences it. A call
    // with first 100 and 3 levels returns id(102).
    for (int k = 0; k < levels; ++k) {
        document.folders.push_back(
            folder(id(first + k), vaultID, parent, "Level " + std::to_string(k + 1)));
        parent = id(first + k);
    }
    return *parent;
}

// Counts the longest path in folders, giving 0 for an empty list. A holding only B yields 1 + (1 +
// 0) = 2. The recursion has no guard of its own and relies on the exported tree being finite.
std::size_t levels(const std::vector<Tree>& trees) {
    std::size_t deepest = 0;
    for (const Tree& tree : trees) {
        deepest = std::max(deepest, 1 + levels(tree.children));
    }
    return deepest;
}

// The body must act on the same object that is passed as changed, which is why callers capture it
// by reference. Only a QuorvaneError counts as a refusal; another exception type passes through
// and fails the test.
template <class Body>
void expectRefusalLeavesDocument(QuorvaneMetadata& changed, Body&& body, std::string_view message) {
    // The snapshot has to be taken before the body runs, or a partial change would be compared
    // with itself.
    const QuorvaneMetadata before = changed;
    try {
        body();
        // This failure is non-fatal, so the comparisons below still run and also report what an
        // unexpected success changed.
        ADD_FAILURE() << "expected the refusal \"" << message << "\"";
    } catch (const QuorvaneError& error) {
        EXPECT_EQ(error.errorDescription(), message);
    }
    EXPECT_TRUE(changed == before) << message;
    // Comparing the JSON as well covers the serialized form, not just what operator== looks at.
    EXPECT_EQ(changed.toJSON(), before.toJSON()) << message;
}

TEST(NavigationStructure, CopyNamesSkipEveryNameTakenIgnoringCase) {
    struct Case {
        std::string name;
        std::vector<std::string> used;
        std::string expected;
    };
    // Long names are cut to 70 characters before the suffix is added, so 100 x's become 70 x's
    // plus " copy", 75 in all.
    const std::string hundred(100, 'x');
    // The cut must count an "e" and its combining accent as one character. Counting scalars would
    // keep only 35 pairs, and cutting by bytes could split one.
    std::string accented;  // 100 characters of two scalars each
    for (int k = 0; k < 100; ++k) {
        accented += "e\u0301";
    }
    std::string accented70;
    for (int k = 0; k < 70; ++k) {
        accented70 += "e\u0301";
    }
    // The number is the first free one, not one past the highest: with "copy", "COPY 2" and "copy
    // 4" taken, the result is 3. A name that already ends in " copy" is treated like any other and
    // gains a second suffix.
    const std::vector<Case> cases = {
        {"Alpha", {"Alpha"}, "Alpha copy"},
        {"Alpha", {"Alpha", "Alpha copy"}, "Alpha copy 2"},
        {"Alpha", {"Alpha", "alpha COPY"}, "Alpha copy 2"},
        {"Alpha", {"Alpha copy", "ALPHA COPY 2", "Alpha copy 4"}, "Alpha copy 3"},
        {"Alpha copy", {"Alpha copy"}, "Alpha copy copy"},
        {hundred, {hundred}, std::string(70, 'x') + " copy"},
        {accented, {}, accented70 + " copy"},
        // Case is ignored, accents are not.
        {"Caf\u00e9", {"CAFE COPY"}, "Caf\u00e9 copy"},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(NavigationStructure::copyName(entry.name, entry.used), entry.expected)
            << entry.name;
    }
}

TEST(NavigationStructure, AProjectExportsItsEnvironmentsNamesKindsAndSensitivitiesOnly) {
    const QuorvaneMetadata source = document();
    const auto structure = NavigationStructure::project(kWebsite, source);
    ASSERT_TRUE(structure.has_value());
    EXPECT_EQ(structure->format, "quorvane-structure-v1");
    EXPECT_EQ(structure->name, "Website");
    EXPECT_EQ(structure->environments,
              (std::vector<NavigationStructure::Environment>{
                  {"Local", "local", "development"}, {"Production", "cloud", "production"}}));
    EXPECT_TRUE(structure->folders.empty());
    // An unknown id gives an empty optional here, whereas duplicating an unknown project throws.
    EXPECT_FALSE(NavigationStructure::project(id(99), source).has_value());

    const std::string text = structure->encoded();
    // Sorted keys, pretty-printed: the top level and each environment in key order.
    EXPECT_LT(text.find("\"environments\""), text.find("\"folders\""));
    EXPECT_LT(text.find("\"folders\""), text.find("\"format\""));
    // The value is part of the search because "name" also occurs inside each environment, earlier
    // in the text. The pattern also depends on the space that pretty-printing puts after the
    // colon.
    EXPECT_LT(text.find("\"format\""), text.find("\"name\": \"Website\""));
    EXPECT_LT(text.find("\"kind\""), text.find("\"name\": \"Local\""));
    EXPECT_LT(text.find("\"name\": \"Local\""), text.find("\"sensitivity\""));
    EXPECT_NE(text.find('\n'), std::string::npos);
    // Nothing but names crosses: no identifier, path, folder name or date.
    for (const std::string& absent :
         {id(10).toString(), id(20).toString(), std::string("/home/owner"), std::string("Clients"),
          std::string("1970")}) {
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    }
    // Parsed objects iterate in sorted key order whatever the text order was, so this part proves
    // which keys exist; the find comparisons above cover their order in the text.
    const nlohmann::json json = nlohmann::json::parse(text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) {
        keys.push_back(key);
        EXPECT_TRUE(value.is_string() || value.is_array()) << key;
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"environments", "folders", "format", "name"}));

    // A project without environments still writes both arrays.
    QuorvaneMetadata bare = source;
    bare.projects.push_back(Project{id(12), "Bare", std::nullopt, at(0)});
    const nlohmann::json empty = NavigationStructure::project(id(12), bare)->toJSON();
    EXPECT_EQ(empty["environments"], nlohmann::json::array());
    EXPECT_EQ(empty["folders"], nlohmann::json::array());
}

TEST(NavigationStructure, AFolderTreeKeepsItsVaultStopsAtEightLevelsAndNeverLoops) {
    QuorvaneMetadata source = document();
    // Stores ids 100 to 109, two levels more than an export keeps.
    const UUID tenth = addChain(source, kHome, std::nullopt, 100, 10);
    source.folders.push_back(folder(id(200), kWork, id(100), "Elsewhere"));  // another vault
    source.folders.push_back(folder(id(201), kHome, id(100), "Sibling"));
    (void)tenth;

    const auto structure = NavigationStructure::folder(id(100), source);
    ASSERT_TRUE(structure.has_value());
    EXPECT_TRUE(structure->environments.empty());
    // The chosen folder is itself the single root of the list, so its name appears both on the
    // structure and on that root.
    ASSERT_EQ(structure->folders.size(), 1u);
    EXPECT_EQ(structure->name, "Level 1");
    EXPECT_EQ(structure->folders.front().name, structure->name);
    // Levels 9 and 10 are dropped without an error; the export still succeeds.
    EXPECT_EQ(levels(structure->folders), 8u);
    std::vector<std::string> top;
    for (const Tree& child : structure->folders.front().children) {
        top.push_back(child.name);
    }
    // Elsewhere names id(100) as its parent but belongs to the other vault, so it is absent from
    // the children.
    EXPECT_EQ(top, (std::vector<std::string>{"Level 2", "Sibling"}));

    // A stored cycle (a parent chain that comes back round) ends instead of looping.
    QuorvaneMetadata cyclic = document();
    // Each folder is the other's parent. Starting at A, the walk reaches B and must not enter A
    // again, hence 2 levels. If only the depth limit stopped it, the result would be 8.
    cyclic.folders.push_back(folder(id(300), kHome, id(301), "A"));
    cyclic.folders.push_back(folder(id(301), kHome, id(300), "B"));
    const auto loop = NavigationStructure::folder(id(300), cyclic);
    ASSERT_TRUE(loop.has_value());
    EXPECT_EQ(levels(loop->folders), 2u);
    EXPECT_FALSE(NavigationStructure::folder(id(99), cyclic).has_value());
}

TEST(NavigationStructure, DuplicatingAProjectCopiesItsEnvironmentsUnderCopyNames) {
    QuorvaneMetadata changed = document();
    const QuorvaneMetadata before = changed;
    const UUID first = NavigationStructure::duplicateProject(kWebsite, changed, at(500));
    // The second call sees the first copy already stored, so "Website copy" is taken and the next
    // name is "Website copy 2".
    const UUID second = NavigationStructure::duplicateProject(kWebsite, changed, at(600));

    ASSERT_EQ(changed.projects.size(), 4u);
    EXPECT_EQ(changed.projects[0], before.projects[0]);
    EXPECT_EQ(changed.projects[2].id, first);
    EXPECT_EQ(changed.projects[2].name, "Website copy");
    EXPECT_EQ(changed.projects[3].id, second);
    EXPECT_EQ(changed.projects[3].name, "Website copy 2");
    // The source is filed under "Clients", but its copy starts without a folder.
    EXPECT_FALSE(changed.projects[2].folder.has_value());
    EXPECT_EQ(changed.projects[2].createdAt, at(500));

    // The source's environments stay first and unchanged; each copy's follow in order.
    ASSERT_EQ(changed.environments.size(), 7u);
    for (std::size_t k = 0; k < before.environments.size(); ++k) {
        EXPECT_EQ(changed.environments[k], before.environments[k]);
    }
    // Indices 3 and 4 are the first copy's environments. These pointers stay valid only while the
    // vector does not grow, so they are used before the next duplicate call.
    const std::vector<const Environment*> copies = {&changed.environments[3],
                                                    &changed.environments[4]};
    // Index 1 is skipped because it belongs to the other project.
    const Environment* sources[] = {&before.environments[0], &before.environments[2]};
    for (std::size_t k = 0; k < copies.size(); ++k) {
        EXPECT_EQ(copies[k]->projectID, first);
        EXPECT_NE(copies[k]->id, sources[k]->id);
        EXPECT_EQ(copies[k]->name, sources[k]->name);
        EXPECT_EQ(copies[k]->kind, sources[k]->kind);
        EXPECT_EQ(copies[k]->sensitivity, sources[k]->sensitivity);
        // Local has a root path in the source, so this shows that the path is dropped and not
        // merely absent.
        EXPECT_FALSE(copies[k]->rootPath.has_value());
        EXPECT_EQ(copies[k]->createdAt, at(500));
    }
    EXPECT_EQ(changed.environments[5].projectID, second);

    expectRefusalLeavesDocument(
        changed, [&] { NavigationStructure::duplicateProject(id(99), changed, at(700)); },
        "The project no longer exists.");
}

TEST(NavigationStructure, DuplicatingAFolderRecreatesItsTreeBesideIt) {
    QuorvaneMetadata changed = document();
    changed.folders = {
        folder(id(100), kHome, std::nullopt, "Bills"),
        folder(id(101), kHome, id(100), "2025"),
        folder(id(102), kHome, id(101), "Receipts"),
        folder(id(103), kHome, id(100), "Taxes"),
        folder(id(104), kWork, id(100), "Foreign"),  // another vault: left out
        // Names that only clash at the top level of the same vault count.
        folder(id(110), kHome, std::nullopt, "bills COPY"),
        folder(id(111), kWork, std::nullopt, "Bills copy 2"),
        folder(id(112), kHome, id(103), "Bills copy 2"),
    };
    // "bills COPY" takes the first candidate regardless of case. The two folders named "Bills copy
    // 2" lie in another vault and under Taxes, so neither blocks that name.
    const UUID copy = NavigationStructure::duplicateFolder(id(100), changed);

    const auto made = NavigationStructure::folder(copy, changed);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->name, "Bills copy 2");
    const auto original = NavigationStructure::folder(id(100), changed);
    // Comparing exported children matches names and nesting at all levels, while the stored
    // folders differ in their ids.
    EXPECT_EQ(made->folders.front().children, original->folders.front().children);
    // Eight folders were stored before, so index 8 is the first one appended: the copy's root
    // comes before its subfolders.
    const Folder& root = changed.folders[8];
    EXPECT_EQ(root.id, copy);
    EXPECT_EQ(root.vaultID, kHome);
    EXPECT_FALSE(root.parentID.has_value());
    // Only the copy and its four subfolders were added.
    EXPECT_EQ(changed.folders.size(), 8u + 5u);
}

TEST(NavigationStructure, AFolderCopyIsMadeWholeOrNotAtAll) {
    // A chain of 10: the copy of the top level keeps 8 of them.
    QuorvaneMetadata chain = document();
    addChain(chain, kHome, std::nullopt, 100, 10);
    const UUID copy = NavigationStructure::duplicateFolder(id(100), chain);
    EXPECT_EQ(levels(NavigationStructure::folder(copy, chain)->folders), 8u);
    EXPECT_EQ(chain.folders.size(), 10u + 8u);

    // Three levels down, a copy of the same depth of tree would pass the nesting limit
    // part-way: nothing of it is left behind.
    QuorvaneMetadata deep = document();
    // The third folder is at level 3, so the copy of id(200) would start at level 4. Its first
    // five levels fit, down to level 8, and the sixth would be level 9.
    const UUID third = addChain(deep, kHome, std::nullopt, 100, 3);
    addChain(deep, kHome, third, 200, 6);
    expectRefusalLeavesDocument(
        deep, [&] { NavigationStructure::duplicateFolder(id(200), deep); },
        "Folders may be nested at most 8 levels deep.");

    // A child whose name cannot be made again (a control character) refuses the copy too.
    QuorvaneMetadata odd = document();
    // Pushing straight into the list stores the tab without any name check, so the name is refused
    // only when the copy recreates it.
    odd.folders = {folder(id(100), kHome, std::nullopt, "Top"),
                   folder(id(101), kHome, id(100), "Fine"),
                   folder(id(102), kHome, id(100), "Bad\tname")};
    EXPECT_THROW(NavigationStructure::duplicateFolder(id(100), odd), QuorvaneError);
    // Neither the copied root nor "Fine" may remain after the refusal.
    EXPECT_EQ(odd.folders.size(), 3u);

    expectRefusalLeavesDocument(
        odd, [&] { NavigationStructure::duplicateFolder(id(99), odd); },
        "The folder no longer exists.");
}

TEST(NavigationStructure, DecodingIgnoresTheFormatButRequiresEveryList) {
    const NavigationStructure written = *NavigationStructure::project(kWebsite, document());
    EXPECT_EQ(NavigationStructure::fromJSON(nlohmann::json::parse(written.encoded())), written);

    nlohmann::json other = written.toJSON();
    other["format"] = "something-else";
    other["extra"] = 1;
    // The decoded format is the fixed constant, not the input's value. That is why the result
    // still equals the written structure once the key is gone, with the extra key ignored.
    EXPECT_EQ(NavigationStructure::fromJSON(other).format, "quorvane-structure-v1");
    other.erase("format");
    EXPECT_EQ(NavigationStructure::fromJSON(other), written);

    // A braced list of string-keyed pairs becomes an object, and the additional braces around it
    // make a one-element array. Empty lists are spelled json::array() because empty braces would
    // not produce one.
    const nlohmann::json folders = {
        {"name", "Top"},
        {"environments", nlohmann::json::array()},
        {"folders",
         {{{"name", "Top"},
           {"children", {{{"name", "Child"}, {"children", nlohmann::json::array()}}}}}}}};
    EXPECT_EQ(NavigationStructure::fromJSON(folders).folders.front().children.front().name,
              "Child");

    struct Broken {
        std::string why;
        std::function<void(nlohmann::json&)> spoil;
    };
    const std::vector<Broken> broken = {
        {"no folders", [](nlohmann::json& json) { json.erase("folders"); }},
        {"no environments", [](nlohmann::json& json) { json.erase("environments"); }},
        {"no name", [](nlohmann::json& json) { json.erase("name"); }},
        {"a number for a name", [](nlohmann::json& json) { json["name"] = 3; }},
        {"an environment without a kind",
         [](nlohmann::json& json) { json["environments"][0].erase("kind"); }},
        {"a folder without children",
         [](nlohmann::json& json) { json["folders"][0].erase("children"); }},
    };
    for (const Broken& entry : broken) {
        // Each case spoils its own copy, so exactly one defect is present at a time.
        nlohmann::json json = folders;
        // The base has no environments, so real ones go in first; the missing-kind case needs an
        // element at index 0. Doing this after spoil would restore the list that "no environments"
        // removes.
        json["environments"] = written.toJSON()["environments"];
        entry.spoil(json);
        EXPECT_THROW(NavigationStructure::fromJSON(json), DecodingError) << entry.why;
    }
}

}  // namespace navigation_structure_tests
}  // namespace quorvane
