#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "QuorvaneAppTests/AccessibleDesktop.hpp"
#include "QuorvaneAppTests/VirtualDisplay.hpp"
#include "QuorvaneAppTests/entry/SeparatedInstallation.hpp"
#include "Support/SystemTools.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace {

// Whatever the fixtures run as root is found by its path: a program of the same name put
// first in the PATH the tests were started with (where any program of the developer's user
// could have put it) is never run.
class PlantedTools : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"userdel", "useradd", "setpriv", "timeout", "xdotool", "Xvfb",
                                 "dbus-daemon", "sh", "env"}) {
            const auto tool = planted() / name;
            std::ofstream(tool) << "#!/bin/sh\necho " << name << " >> '" << marks().string()
                                << "'\nexit 1\n";
            ::chmod(tool.c_str(), 0755);
        }
        const char* path = std::getenv("PATH");
        saved_ = path != nullptr ? std::optional<std::string>(path) : std::nullopt;
        ::setenv("PATH", (planted().string() + ":" + saved_.value_or("/usr/bin:/bin")).c_str(), 1);
    }
    void TearDown() override {
        if (saved_) {
            ::setenv("PATH", saved_->c_str(), 1);
        } else {
            ::unsetenv("PATH");
        }
    }

    std::filesystem::path planted() const { return directory_.path(); }
    std::filesystem::path marks() const { return marks_.path() / "ran"; }
    // The planted tools that ran, one name a line.
    std::string ran() const { return apptest::readText(marks()); }

    testing::TemporaryDirectory directory_;
    testing::TemporaryDirectory marks_;
    std::optional<std::string> saved_;
};

TEST_F(PlantedTools, TheFixturesRunTheSystemsOwnToolsOnAFixedEnvironment) {
    // The runner itself: a tool named without its path is refused, and the one it runs
    // sees the fixed search path rather than the caller's.
    EXPECT_THROW(testing::runTool("userdel", {}), std::invalid_argument);
    const auto shown = testing::runTool("/bin/sh", {"-c", "echo \"$PATH\"; userdel --help"});
    EXPECT_EQ(shown.output.substr(0, shown.output.find('\n')), testing::kFixedToolPath);

    if (::geteuid() == 0) {
        // The user database's tools, as the separation tests make and remove their user.
        const service_account_tests::ThrowawayUser user(planted() / "home");
        EXPECT_TRUE(user.made());
    }
    if (std::filesystem::exists(apptest::kXvfb) && std::filesystem::exists(apptest::kXdotool)) {
        // The display and the hands on it.
        const apptest::VirtualDisplay display;
        ASSERT_FALSE(display.name().empty());
        apptest::Hands(display.name()).key("Escape");
        apptest::Hands(display.name()).type("x");
    }
    EXPECT_EQ(ran(), "");
}

}  // namespace
}  // namespace quorvane
