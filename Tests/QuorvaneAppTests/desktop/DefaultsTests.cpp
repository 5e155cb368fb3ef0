#include "QuorvaneWindow/desktop/Defaults.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvanePlatform/UserDefaults.hpp"
#include "Support/FileReplacements.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane::desktop {
namespace defaults_tests {

using approvaltest::offscreenApplication;

QStringList keysOf(const QSignalSpy& spy) {
    QStringList keys;
    for (const auto& arguments : spy) {
        keys << arguments.at(0).toString();
    }
    return keys;
}

TEST(Defaults, WritesThroughToTheFileAndAnnouncesEachChange) {
    offscreenApplication();
    testing::TemporaryDirectory home;
    const auto directory = home.path() / "quorvane";
    Defaults defaults(directory);
    QSignalSpy changed(&defaults, &Defaults::changed);

    EXPECT_FALSE(defaults.boolean("showsWelcome", false));
    defaults.set("showsWelcome", true);
    defaults.set("showsWelcome", true);  // the same value: no write, no announcement
    defaults.set("sidebarWidth", 240);
    defaults.set("lastVault", "Personal");
    defaults.remove("sidebarWidth");
    defaults.remove("neverSet");

    EXPECT_EQ(keysOf(changed),
              (QStringList{"showsWelcome", "sidebarWidth", "lastVault", "sidebarWidth"}));
    EXPECT_TRUE(defaults.boolean("showsWelcome", false));
    EXPECT_EQ(defaults.integer("sidebarWidth", 200), 200);

    // A new adapter (the next start) and the platform file itself read the same values.
    Defaults reopened(directory);
    EXPECT_TRUE(reopened.boolean("showsWelcome", false));
    EXPECT_EQ(reopened.string("lastVault", ""), "Personal");
    EXPECT_FALSE(reopened.value("sidebarWidth").has_value());
    EXPECT_EQ(platform::UserDefaults(directory).string("lastVault"), "Personal");
}

// Several keys set together reach the file in one write and are announced once all of them
// hold their new values; the keys that already held theirs are neither written nor heard.
TEST(Defaults, KeysSetTogetherAreWrittenOnceAndAnnouncedWhenAllHoldTheirValues) {
    offscreenApplication();
    testing::TemporaryDirectory home;
    Defaults defaults(home.path());
    defaults.set(platform::UserDefaults::Values{{"a", 1}, {"same", 1}});
    std::vector<std::pair<QString, std::pair<std::int64_t, std::int64_t>>> heard;
    QObject::connect(&defaults, &Defaults::changed, [&](const QString& key) {
        heard.push_back({key, {defaults.integer("a", 0), defaults.integer("b", 0)}});
    });
    testing::CountedReplacements replaced(home.path());

    defaults.set(platform::UserDefaults::Values{{"a", 2}, {"b", 3}, {"same", 1}});
    EXPECT_EQ(replaced.count(), 1);
    EXPECT_EQ(heard, (std::vector<std::pair<QString, std::pair<std::int64_t, std::int64_t>>>{
                         {"a", {2, 3}}, {"b", {2, 3}}}));
    EXPECT_EQ(platform::UserDefaults(home.path()).integer("b"), 3);

    heard.clear();
    defaults.set(platform::UserDefaults::Values{{"a", 2}, {"b", 3}});
    EXPECT_EQ(replaced.count(), 1);
    EXPECT_TRUE(heard.empty());

    // A refused value keeps every key of the write as it was.
    EXPECT_THROW(defaults.set(platform::UserDefaults::Values{{"a", 4}, {"name", "\xff"}}),
                 std::invalid_argument);
    EXPECT_EQ(defaults.integer("a", 0), 2);
    EXPECT_FALSE(defaults.value("name").has_value());
    EXPECT_TRUE(heard.empty());
}

// A write made in the background is announced and read at once, by every Defaults of the
// process over the file, is never overtaken by a later write, and is in the file by the
// time its Defaults ends: a program that ends right after loses nothing.
TEST(Defaults, AWriteInTheBackgroundIsSeenAtOnceAndInTheFileWhenTheDefaultsEnd) {
    offscreenApplication();
    testing::TemporaryDirectory home;
    {
        Defaults defaults(home.path());
        QSignalSpy changed(&defaults, &Defaults::changed);
        defaults.setInBackground(
            platform::UserDefaults::Values{{"mode", "Vault"}, {"page", "vault"}});
        EXPECT_EQ(keysOf(changed), (QStringList{"mode", "page"}));
        EXPECT_EQ(defaults.string("page", ""), "vault");
        const Defaults other(home.path());
        EXPECT_EQ(other.string("page", ""), "vault");

        defaults.setInBackground(platform::UserDefaults::Values{{"page", "home"}});
        Defaults later(home.path());
        later.set("page", "agents");
        EXPECT_EQ(platform::UserDefaults(home.path()).string("page"), "agents");
        EXPECT_EQ(platform::UserDefaults(home.path()).string("mode"), "Vault");

        defaults.setInBackground(platform::UserDefaults::Values{{"page", "projects"}});
    }
    EXPECT_EQ(platform::UserDefaults(home.path()).string("page"), "projects");

    // A write the file refuses throws nowhere: the run keeps the value, the file holds none.
    const auto blocked = home.path() / "blocked";
    std::ofstream(blocked) << "not a directory";
    Defaults refused(blocked);
    refused.setInBackground(platform::UserDefaults::Values{{"page", "vault"}});
    refused.flush();
    EXPECT_EQ(refused.string("page", ""), "vault");
    EXPECT_TRUE(std::filesystem::is_regular_file(blocked));
}

TEST(Defaults, AValueOfAnotherTypeReadsAsTheFallback) {
    offscreenApplication();
    testing::TemporaryDirectory home;
    Defaults defaults(home.path());
    defaults.set("flag", "yes");
    defaults.set("count", 2.5);
    defaults.set("huge", nlohmann::json(18446744073709551615ULL));

    EXPECT_TRUE(defaults.boolean("flag", true));
    EXPECT_FALSE(defaults.boolean("flag", false));
    EXPECT_EQ(defaults.integer("count", -1), -1);
    EXPECT_EQ(defaults.integer("huge", -1), -1);
    EXPECT_EQ(defaults.string("count", "none"), "none");
}

TEST(Defaults, ReloadSeesAnotherProcessesWritesAndAnnouncesOnlyWhatChanged) {
    offscreenApplication();
    testing::TemporaryDirectory home;
    Defaults defaults(home.path());
    defaults.set("a", 1);
    defaults.set("b", 2);
    QSignalSpy changed(&defaults, &Defaults::changed);

    platform::UserDefaults other(home.path());
    other.set("a", 10);
    other.set("b", 2);
    // Until reloaded, the cache answers.
    EXPECT_EQ(defaults.integer("a", 0), 1);

    defaults.reload();
    EXPECT_EQ(keysOf(changed), QStringList{"a"});
    EXPECT_EQ(defaults.integer("a", 0), 10);
}

TEST(Defaults, AWriteTheFileRefusesThrowsAndChangesNothing) {
    offscreenApplication();
    testing::TemporaryDirectory home;
    // The defaults directory's place is taken by a file, so nothing can be written.
    const auto blocked = home.path() / "quorvane";
    std::ofstream(blocked) << "not a directory";
    Defaults defaults(blocked);
    QSignalSpy changed(&defaults, &Defaults::changed);

    EXPECT_ANY_THROW(defaults.set("showsWelcome", true));
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_FALSE(defaults.value("showsWelcome").has_value());

    // Text that is not UTF-8 is refused by the platform before anything is written.
    testing::TemporaryDirectory other;
    Defaults valid(other.path());
    EXPECT_THROW(valid.set("name", std::string("\xff\xfe")), std::invalid_argument);
    EXPECT_FALSE(valid.value("name").has_value());
    EXPECT_FALSE(std::filesystem::exists(other.path() / "defaults.json"));
}

}  // namespace defaults_tests
}  // namespace quorvane::desktop
