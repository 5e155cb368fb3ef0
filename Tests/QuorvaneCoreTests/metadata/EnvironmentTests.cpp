/*
 * Checks how projects and environments are read from JSON, built in code and validated when their
 * root is a local folder. Reading is lenient in places, so the tables pair stored values with what
 * they turn into, and results are often written and read again to show that they are stable.
 * Folder rules go through EnvironmentRoot::validated, which asks a FileSystemProbe what lies at a
 * path. FakeProbe answers from a fixed list, and the last test repeats the main cases on a real
 * temporary directory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/Projects.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace environment_tests {

using nlohmann::json;

// Both identifiers hold digits and no letters, so writing them in upper case leaves them unchanged
// and whole rows can be compared after a round trip.
const char* kID = "11111111-1111-4111-8111-111111111111";
const char* kProjectID = "22222222-2222-4222-8222-222222222222";

// A file system of listed paths, with fixed home directories.
class FakeProbe : public FileSystemProbe {
  public:
    std::map<std::string, Entry> entries;
    // Records each path looked up, so a test can see which form of the path reached the file
    // system. It is mutable because entry() is const.
    mutable std::vector<std::string> asked;

    Entry entry(const std::string& path) const override {
        asked.push_back(path);
        auto found = entries.find(path);
        // A path that is not listed is missing, so a test registers just the folders and files it
        // needs.
        return found == entries.end() ? Entry::missing : found->second;
    }
    std::optional<std::string> homeDirectory(std::string_view user) const override {
        // An empty user stands for a bare "~". Users other than alice have no home directory here,
        // which is how the "~nobody" case arises.
        if (user.empty()) {
            return "/home/owner";
        }
        if (user == "alice") {
            return "/home/alice";
        }
        return std::nullopt;
    }
};

// The smallest row that reads. Kind, root and sensitivity are left out, and the tests add the ones
// they are about.
json environmentRow() {
    return {{"id", kID},
            {"projectID", kProjectID},
            {"name", "Staging"},
            {"createdAt", "2026-09-10T08:30:00Z"}};
}

// Turns the outcome into text so that a table can hold it: the error's message, or "(accepted)"
// when nothing is thrown. Each rejection must also be of the invalidInput kind.
std::string validationMessage(std::string_view path, const FileSystemProbe& probe) {
    try {
        EnvironmentRoot::validated(path, probe);
    } catch (const QuorvaneError& error) {
        EXPECT_EQ(error.kind(), QuorvaneError::Kind::invalidInput);
        return error.errorDescription();
    }
    return "(accepted)";
}

TEST(EnvironmentTests, ProjectRoundTripsAndNeedsItsKeys) {
    json row = {{"id", kID}, {"name", "Site"}, {"createdAt", "2026-09-10T08:30:00Z"}};
    Project project = Project::fromJSON(row);
    EXPECT_FALSE(project.folder.has_value());
    EXPECT_EQ(project.toJSON(), row);
    row["folder"] = "/work/site";
    EXPECT_EQ(Project::fromJSON(row).toJSON(), row);
    // The folder is not in this list because it is optional, as the first row shows.
    for (const char* key : {"id", "name", "createdAt"}) {
        json missing = row;
        missing.erase(key);
        EXPECT_THROW(Project::fromJSON(missing), DecodingError) << key;
    }
    json fraction = row;
    // Dates are read in whole seconds; a fraction is an error and is not rounded.
    fraction["createdAt"] = "2026-09-10T08:30:00.5Z";
    EXPECT_THROW(Project::fromJSON(fraction), DecodingError);
    json lowerCaseID = row;
    // Identifiers are read in either letter case and written in upper case.
    lowerCaseID["id"] = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
    EXPECT_EQ(Project::fromJSON(lowerCaseID).toJSON()["id"],
              "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
}

TEST(EnvironmentTests, SensitivityIsReadLeniently) {
    struct Case {
        json stored;
        EnvironmentSensitivity expected;
    };
    // Missing and the older text "standard" read as development. Other text that is not an exact
    // match reads as production: "Staging" with a capital does not become staging.
    const Case cases[] = {
        {nullptr, EnvironmentSensitivity::development},
        {"development", EnvironmentSensitivity::development},
        {"standard", EnvironmentSensitivity::development},
        {"staging", EnvironmentSensitivity::staging},
        {"production", EnvironmentSensitivity::production},
        {"Production", EnvironmentSensitivity::production},
        {"prod", EnvironmentSensitivity::production},
        {"Staging", EnvironmentSensitivity::production},
        {"", EnvironmentSensitivity::production},
    };
    for (const auto& c : cases) {
        json row = environmentRow();
        // A null in the table means that the key is left out. A key stored with a null value is
        // checked after the loop.
        if (!c.stored.is_null()) {
            row["sensitivity"] = c.stored;
        }
        EXPECT_EQ(Environment::fromJSON(row).sensitivity, c.expected) << c.stored.dump();
    }
    json nullValue = environmentRow();
    nullValue["sensitivity"] = nullptr;
    EXPECT_EQ(Environment::fromJSON(nullValue).sensitivity, EnvironmentSensitivity::development);
    json wrongType = environmentRow();
    // Leniency covers unknown text, not other types: a number is an error.
    wrongType["sensitivity"] = 2;
    EXPECT_THROW(Environment::fromJSON(wrongType), DecodingError);

    // Two names for one value, so "standard" is written back as "development".
    EXPECT_EQ(EnvironmentSensitivity::standard, EnvironmentSensitivity::development);
    EXPECT_EQ(rawValue(EnvironmentSensitivity::standard), "development");
    EXPECT_EQ(allEnvironmentSensitivities.size(), 3u);
    // The strict lookup does not know "standard"; the mapping belongs to reading an environment.
    EXPECT_FALSE(environmentSensitivityFromRawValue("standard").has_value());
    EXPECT_EQ(environmentKindFromRawValue("local"), EnvironmentKind::local);
    EXPECT_FALSE(environmentKindFromRawValue("Local").has_value());
}

TEST(EnvironmentTests, KindAndRootAreReadTogether) {
    struct Case {
        json kind;
        json root;
        EnvironmentKind expectedKind;
        std::optional<std::string> expectedRoot;
    };
    // A root survives only with the exact kind "local", and a local kind only with a root that is
    // not blank. Every other pairing reads as a cloud environment without a root. In the first row
    // the spaces and the line break around the root are trimmed.
    const Case cases[] = {
        {"local", "  /work/site \n", EnvironmentKind::local, "/work/site"},
        {"local", nullptr, EnvironmentKind::cloud, std::nullopt},
        {"local", " \t ", EnvironmentKind::cloud, std::nullopt},
        {"LOCAL", "/work/site", EnvironmentKind::cloud, std::nullopt},
        {"cloud", "/work/site", EnvironmentKind::cloud, std::nullopt},
        {nullptr, "/work/site", EnvironmentKind::cloud, std::nullopt},
    };
    for (const auto& c : cases) {
        json row = environmentRow();
        if (!c.kind.is_null()) {
            row["kind"] = c.kind;
        }
        if (!c.root.is_null()) {
            row["rootPath"] = c.root;
        }
        Environment environment = Environment::fromJSON(row);
        EXPECT_EQ(environment.kind, c.expectedKind) << row.dump();
        EXPECT_EQ(environment.rootPath, c.expectedRoot) << row.dump();
        EXPECT_EQ(environment.localRoot(), c.expectedRoot) << row.dump();
        json written = environment.toJSON();
        EXPECT_EQ(written.contains("rootPath"), c.expectedRoot.has_value());
        // Kind and root already agree after the first read, so a second read changes nothing.
        EXPECT_EQ(Environment::fromJSON(written), environment);
    }
    json wrongType = environmentRow();
    // Unknown text such as "LOCAL" falls back to cloud, but a value that is not text is an error.
    wrongType["kind"] = true;
    EXPECT_THROW(Environment::fromJSON(wrongType), DecodingError);
}

TEST(EnvironmentTests, ConstructionKeepsTheCloudInvariant) {
    auto id = *UUID::parse(kID);
    auto project = *UUID::parse(kProjectID);
    // The constructor drops the root given to a cloud environment.
    Environment cloud(id, project, "Web", EnvironmentKind::cloud, "/tmp",
                      EnvironmentSensitivity::development, Date{});
    EXPECT_FALSE(cloud.rootPath.has_value());
    // A local environment without a root can be built, but it does not survive storage: no root is
    // written, so it reads back as cloud.
    Environment local(id, project, "Web", EnvironmentKind::local, std::nullopt,
                      EnvironmentSensitivity::development, Date{});
    json written = local.toJSON();
    EXPECT_FALSE(written.contains("rootPath"));
    EXPECT_EQ(Environment::fromJSON(written).kind, EnvironmentKind::cloud);
    // Construction keeps a local root unchanged: no trimming, no validation.
    Environment untrimmed(id, project, "Web", EnvironmentKind::local, " x ",
                          EnvironmentSensitivity::staging, Date{});
    EXPECT_EQ(untrimmed.rootPath, " x ");
    // A root assigned to a cloud environment afterwards is still never written.
    cloud.rootPath = "/tmp";
    EXPECT_FALSE(cloud.toJSON().contains("rootPath"));
}

TEST(EnvironmentTests, ProductionByNameOrSensitivity) {
    struct Case {
        const char* name;
        EnvironmentSensitivity sensitivity;
        bool expected;
    };
    // The name counts when all of it is "production", ignoring letter case and surrounding white
    // space, including the Unicode line separator and the no-break space. "production-eu" and
    // "prod" do not count. Either the name or the sensitivity is enough.
    const Case cases[] = {
        {" PrOdUcTiOn\n", EnvironmentSensitivity::development, true},
        {"production", EnvironmentSensitivity::staging, true},
        {"\u2028production\u00A0", EnvironmentSensitivity::development, true},
        {"production-eu", EnvironmentSensitivity::development, false},
        {"prod", EnvironmentSensitivity::development, false},
        {"Web", EnvironmentSensitivity::production, true},
    };
    for (const auto& c : cases) {
        Environment environment;
        environment.name = c.name;
        environment.sensitivity = c.sensitivity;
        EXPECT_EQ(environment.isProduction(), c.expected) << c.name;
    }
}

TEST(EnvironmentTests, RootValidationMessagesInOrder) {
    FakeProbe probe;
    probe.entries["/work/site"] = FileSystemProbe::Entry::directory;
    probe.entries["/work/file.txt"] = FileSystemProbe::Entry::file;

    struct Case {
        std::string path;
        std::string expected;
    };
    // The rows follow the order of the checks, and a path that breaks several rules gets the
    // message of the first. The last row passes: trimming the ends, dropping empty and "." parts
    // and letting ".." cancel "x" gives /work/site. "x" is not listed in the probe, so ".." is
    // resolved in the text, without looking the folder up.
    const Case cases[] = {
        {"", "A local environment needs a folder."},
        {"   \n", "A local environment needs a folder."},
        {"/" + std::string(1024, 'a'), "That folder path is too long."},
        // Length is checked before control characters and the full-path rule.
        {"relative\tpath" + std::string(1100, 'a'), "That folder path is too long."},
        {"/work/si\tte", "A folder path cannot contain control characters."},
        {"/work/si\nte", "A folder path cannot contain control characters."},
        {"/work/si\u2029te", "A folder path cannot contain control characters."},
        {"/work/si\u200Bte", "A folder path cannot contain control characters."},
        {"work/site", "Choose a folder by its full path."},
        {"./site", "Choose a folder by its full path."},
        {"~nobody/site", "Choose a folder by its full path."},
        {"/work/missing", "That folder does not exist on this computer."},
        {"/work/file.txt", "That path is a file. Choose a folder."},
        {"/work/si\xFFte", "That folder path could not be resolved."},
        {"  /work//./x/../site/  ", "(accepted)"},
    };
    for (const auto& c : cases) {
        // The failure message is cut to 40 bytes because some rows are over a thousand long.
        EXPECT_EQ(validationMessage(c.path, probe), c.expected) << c.path.substr(0, 40);
    }
    EXPECT_EQ(EnvironmentRoot::validated("/work//./x/../site/", probe), "/work/site");
    // The probe was asked about the normalized path, the same one that is returned, so the folder
    // checked is the folder stored.
    EXPECT_EQ(probe.asked.back(), "/work/site");
}

TEST(EnvironmentTests, RootLengthLimitCountsBytes) {
    FakeProbe probe;
    // One slash and 1023 letters make 1024 bytes, the longest path allowed. The message about a
    // missing folder shows that it got past the length check.
    std::string exact = "/" + std::string(1023, 'a');
    EXPECT_EQ(validationMessage(exact, probe), "That folder does not exist on this computer.");
    // 1024 bytes though fewer characters: "é" takes two bytes.
    std::string accented = "/" + std::string(1021, 'a') + "\u00E9";
    // Confirms the sum 1 + 1021 + 2, so that one more letter below makes 1025 bytes and crosses
    // the limit.
    ASSERT_EQ(accented.size(), 1024u);
    EXPECT_EQ(validationMessage(accented, probe), "That folder does not exist on this computer.");
    EXPECT_EQ(validationMessage(accented + "a", probe), "That folder path is too long.");
}

TEST(EnvironmentTests, TildeExpandsToHomeDirectories) {
    // The expanded paths must be registered, because a folder has to exist after the tilde is
    // replaced.
    FakeProbe probe;
    probe.entries["/home/owner/site"] = FileSystemProbe::Entry::directory;
    probe.entries["/home/owner"] = FileSystemProbe::Entry::directory;
    probe.entries["/home/alice/site"] = FileSystemProbe::Entry::directory;
    probe.entries["/"] = FileSystemProbe::Entry::directory;
    EXPECT_EQ(EnvironmentRoot::validated("~/site", probe), "/home/owner/site");
    EXPECT_EQ(EnvironmentRoot::validated("~", probe), "/home/owner");
    EXPECT_EQ(EnvironmentRoot::validated("~alice/site/", probe), "/home/alice/site");
    // Two-dot components above the root stay at the root.
    EXPECT_EQ(EnvironmentRoot::validated("/../..", probe), "/");
}

TEST(EnvironmentTests, LocalEnvironmentWithTheRealFileSystem) {
    testing::TemporaryDirectory directory;
    auto folder = directory / "site";
    std::filesystem::create_directory(folder);
    auto file = directory / "notes.txt";
    { std::ofstream(file) << "x"; }
    const auto& probe = FileSystemProbe::real();
    auto environment =
        Environment::local(*UUID::parse(kID), *UUID::parse(kProjectID), "Web",
                           folder.string() + "/./", EnvironmentSensitivity::staging, Date{}, probe);
    EXPECT_EQ(environment.kind, EnvironmentKind::local);
    EXPECT_EQ(environment.rootPath, folder.string());
    EXPECT_EQ(validationMessage(file.string(), probe), "That path is a file. Choose a folder.");
    EXPECT_EQ(validationMessage((directory / "gone").string(), probe),
              "That folder does not exist on this computer.");
    // The factory validates its root and throws on an empty one, unlike the constructor, which
    // accepts a local environment without a root.
    EXPECT_THROW(Environment::local(*UUID::parse(kID), *UUID::parse(kProjectID), "Web", "",
                                    EnvironmentSensitivity::staging, Date{}, probe),
                 QuorvaneError);
}

}  // namespace environment_tests
}  // namespace quorvane
