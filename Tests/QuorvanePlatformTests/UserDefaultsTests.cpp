/*
 * Checks a key-value store kept as one JSON object in a file. Each fixture test starts from a
 * fresh temporary root in which the store's directory does not exist yet. Many write through one
 * instance and then look through another or at the raw bytes, so a value held only in the writer's
 * memory would not pass. The rest cover file modes, damaged files, refused text, batches,
 * concurrent writers and the choice of default directory, which depends on environment variables
 * that are process-wide and therefore restored.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/UserDefaults.hpp"
#include "Support/FileReplacements.hpp"

namespace quorvane::platform {
namespace user_defaults_tests {

namespace fs = std::filesystem;
using nlohmann::json;

class UserDefaultsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quorvane-defaults-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs a writable buffer, and pattern then holds
        // the real name.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // Neither level is created here, so a first write has to make both.
        directory_ = root_ / "config" / "quorvane";
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        fs::remove_all(root_, ignored);
    }

    // A file that cannot be opened reads as "", the same as an empty one.
    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static void write(const fs::path& file, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is on file before
        // the next read.
        std::ofstream(file, std::ios::binary) << text;
    }
    fs::path file() const { return directory_ / "defaults.json"; }

    fs::path root_;
    fs::path directory_;
};

TEST_F(UserDefaultsTest, StoresTypedValuesAcrossInstances) {
    UserDefaults defaults(directory_);
    EXPECT_FALSE(defaults.value("missing"));
    EXPECT_FALSE(fs::exists(directory_));  // reads create nothing

    defaults.set("name", "Quorvane");
    defaults.set("enabled", true);
    defaults.set("count", 42);
    defaults.set("negative", -7);
    defaults.set("list", json::array({1, "two"}));

    UserDefaults other(directory_);
    EXPECT_EQ(other.string("name"), "Quorvane");
    EXPECT_EQ(other.boolean("enabled"), true);
    EXPECT_EQ(other.integer("count"), 42);
    EXPECT_EQ(other.integer("negative"), -7);
    EXPECT_EQ(other.value("list"), json::array({1, "two"}));

    // A value of another type does not read as the asked-for type.
    EXPECT_FALSE(other.string("count"));
    EXPECT_FALSE(other.boolean("name"));
    // A stored true must not pass for 1.
    EXPECT_FALSE(other.integer("enabled"));
    defaults.set("fraction", 1.5);
    // UINT64_MAX does not fit a signed 64-bit integer, so it has to read as absent instead of
    // wrapping to -1. Likewise 1.5 must not be cut to 1.
    defaults.set("huge", UINT64_MAX);
    EXPECT_FALSE(other.integer("fraction"));
    EXPECT_FALSE(other.integer("huge"));

    // The second instance was made before this write and must still see 43, so values loaded once
    // at construction would fail here.
    defaults.set("count", 43);
    EXPECT_EQ(other.integer("count"), 43);
    defaults.remove("count");
    EXPECT_FALSE(other.value("count"));
    defaults.remove("count");  // removing twice is harmless
    EXPECT_EQ(other.string("name"), "Quorvane");

    // Left are name, enabled, negative, list, fraction and huge; count was removed.
    EXPECT_EQ(json::parse(read(file())).size(), 6u);
}

TEST_F(UserDefaultsTest, KeepsDirectoryAndFilePrivate) {
    UserDefaults defaults(directory_);
    defaults.set("k", 1);
    EXPECT_EQ(files::fileMode(directory_), 0700u);
    EXPECT_EQ(files::fileMode(file()), 0600u);
    EXPECT_EQ(files::fileMode(directory_ / "defaults.lock"), 0600u);

    ::chmod(file().c_str(), 0644);
    ::chmod(directory_.c_str(), 0755);
    // An ordinary write tightens modes loosened from outside: the directory goes from 0755 back to
    // 0700, the file from 0644 to 0600.
    defaults.set("k", 2);
    EXPECT_EQ(files::fileMode(directory_), 0700u);
    EXPECT_EQ(files::fileMode(file()), 0600u);
}

TEST_F(UserDefaultsTest, CorruptFileReadsAsEmptyAndIsSetAsideOnWrite) {
    fs::create_directories(directory_);
    // The text breaks off inside "true", so it is not valid JSON.
    const std::string corrupt = "{\"k\": tru";
    write(file(), corrupt);
    UserDefaults defaults(directory_);
    EXPECT_FALSE(defaults.value("k"));
    // Removing a key that is not there writes nothing, so the file stays as it was.
    defaults.remove("k");
    EXPECT_EQ(read(file()), corrupt);

    // The write starts from an empty object, after the damaged bytes have been moved unchanged to
    // a file beside it.
    defaults.set("fresh", "value");
    EXPECT_EQ(defaults.string("fresh"), "value");
    EXPECT_EQ(read(directory_ / "defaults.json.corrupt"), corrupt);

    // A second corrupt file does not replace the first one set aside.
    const std::string notAnObject = "[1, 2, 3]";
    // This is valid JSON, but an array has no keys, so it is treated as corrupt as well. It also
    // overwrites the file that held "fresh", which is why that key is gone below.
    write(file(), notAnObject);
    EXPECT_FALSE(defaults.value("fresh"));
    defaults.set("again", true);
    EXPECT_EQ(read(directory_ / "defaults.json.corrupt"), corrupt);
    // The plain name is taken by the first corrupt file, so the next gets the suffix .1.
    EXPECT_EQ(read(directory_ / "defaults.json.corrupt.1"), notAnObject);
    EXPECT_EQ(defaults.boolean("again"), true);
    EXPECT_FALSE(defaults.value("fresh"));
}

TEST_F(UserDefaultsTest, UnreadableFileIsNotOverwritten) {
    fs::create_directories(directory_ / "defaults.json");  // a directory where the file goes
    UserDefaults defaults(directory_);
    EXPECT_FALSE(defaults.value("k"));
    // Unlike damaged content, something that cannot be read as a file is not set aside: the read
    // gives nothing, but the write throws and leaves it in place.
    EXPECT_THROW(defaults.set("k", 1), FileError);
    EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(UserDefaultsTest, InvalidTextIsRefusedBeforeAnythingChanges) {
    UserDefaults defaults(directory_);
    defaults.set("k", "v");
    const std::string before = read(file());
    // The byte FF never occurs in UTF-8, and C3 opens a two-byte sequence that is cut short here.
    // The first tests a value, the second a key.
    EXPECT_THROW(defaults.set("k", "\xFF"), std::invalid_argument);
    EXPECT_THROW(defaults.set("\xC3", 1), std::invalid_argument);
    EXPECT_EQ(read(file()), before);
}

TEST_F(UserDefaultsTest, SeveralKeysReachTheFileInOneReplacement) {
    UserDefaults defaults(directory_);
    defaults.set("kept", "before");
    defaults.set("changed", 1);
    // Created after the two preparing writes, so that only the batch is counted.
    testing::CountedReplacements replaced(directory_);

    // The batch is merged into what is stored: "changed" goes from 1 to 2, and "kept", which it
    // does not name, survives.
    defaults.set(UserDefaults::Values{{"changed", 2}, {"added", "new"}});
    EXPECT_EQ(replaced.count(), 1);
    const UserDefaults reader(directory_);
    EXPECT_EQ(reader.integer("changed"), 2);
    EXPECT_EQ(reader.string("added"), "new");
    EXPECT_EQ(reader.string("kept"), "before");

    // None writes nothing; one refused value keeps the others out of the file too.
    defaults.set(UserDefaults::Values{});
    const std::string before = read(file());
    // "valid" could be stored by itself, but a batch goes in whole or not at all.
    EXPECT_THROW(defaults.set(UserDefaults::Values{{"valid", 1}, {"invalid", "\xFF"}}),
                 std::invalid_argument);
    EXPECT_EQ(read(file()), before);
    // Still 1: neither the empty batch nor the refused one replaced the file.
    EXPECT_EQ(replaced.count(), 1);
}

TEST_F(UserDefaultsTest, ConcurrentWritersKeepEveryKey) {
    constexpr int threads = 4;
    constexpr int keysPerThread = 25;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // Each thread has its own instance, so a lock inside one object could not protect the
            // shared file. If two writers read the same old content, the later replacement would
            // drop the other's key; all 4 * 25 = 100 must survive.
            UserDefaults defaults(directory_);
            for (int i = 0; i < keysPerThread; ++i) {
                defaults.set("key-" + std::to_string(t) + "-" + std::to_string(i), i);
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    UserDefaults defaults(directory_);
    for (int t = 0; t < threads; ++t) {
        for (int i = 0; i < keysPerThread; ++i) {
            EXPECT_EQ(defaults.integer("key-" + std::to_string(t) + "-" + std::to_string(i)), i);
        }
    }
}

// Restores an environment variable when the test ends.
class ScopedEnvironment {
  public:
    // Only the pointer to the name is kept, so the name must outlive this object; the callers pass
    // literals. A null value unsets the variable, which differs from setting it to "".
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copied into a string, because changing the variable may invalidate what getenv
            // returned.
            old_ = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        // Without an old value the variable did not exist, so it is removed again rather than left
        // empty.
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(UserDefaultsTest, DefaultDirectoryFollowsTheBaseDirectoryRules) {
    const std::string home = (root_ / "home").string();
    // Lives for the whole test, while each block below sets and restores its own XDG_CONFIG_HOME.
    ScopedEnvironment homeVariable("HOME", home.c_str());
    {
        const std::string config = (root_ / "xdg").string();
        ScopedEnvironment xdg("XDG_CONFIG_HOME", config.c_str());
        EXPECT_EQ(UserDefaults::defaultDirectory(), root_ / "xdg" / "quorvane");
    }
    {
        ScopedEnvironment xdg("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(UserDefaults::defaultDirectory(), root_ / "home" / ".config" / "quorvane");
    }
    {
        // A relative path is ignored as if the variable were unset, so the result does not depend
        // on the working directory.
        ScopedEnvironment xdg("XDG_CONFIG_HOME", "relative/path");
        EXPECT_EQ(UserDefaults::defaultDirectory(), root_ / "home" / ".config" / "quorvane");
    }
    {
        // Set but empty also falls back to .config under HOME.
        ScopedEnvironment xdg("XDG_CONFIG_HOME", "");
        EXPECT_EQ(UserDefaults::defaultDirectory(), root_ / "home" / ".config" / "quorvane");
    }
}

}  // namespace user_defaults_tests
}  // namespace quorvane::platform
