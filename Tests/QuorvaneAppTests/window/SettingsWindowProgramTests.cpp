#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneWindow/window/DesktopApplication.hpp"
#include "QuorvaneAppTests/InstalledProgram.hpp"

// The settings window in the real program: opened by the launch switch on the section it
// names, and switched by a settings link a later launch hands to the running window.
namespace quorvane {
namespace settings_window_program_tests {

using apptest::InstalledProgram;
using apptest::ProgramRun;

const std::string prefix(DesktopSession::reportPrefix);

TEST(SettingsWindowProgram, TheLaunchSwitchOpensItAndAHandedOverLinkSwitchesItsPage) {
    nlohmann::json settings = InstalledProgram::builtSettings();
    settings["QuorvaneBrokerTransport"] = "in-process";
    InstalledProgram installed(settings);
    const std::vector<std::string> environment = installed.environment(
        {{"QT_QPA_PLATFORM", "offscreen"},
         {std::string(DesktopSession::reportVariable), "1"},
         {"QUORVANE_OPEN_SETTINGS", "  MCP setup  "}});
    ProgramRun run(installed.program(), {installed.program().string()}, environment,
                   installed.root());
    ASSERT_TRUE(run.waitForErrors(prefix + "settings shows mcp\n", std::chrono::seconds(90)))
        << run.errors();

    ProgramRun second(installed.program(),
                      {installed.program().string(), "quorvane://settings/tokens"}, environment,
                      installed.root());
    EXPECT_EQ(second.finish(std::chrono::seconds(30)), 0);
    EXPECT_TRUE(run.waitForErrors(prefix + "settings shows tokens\n", std::chrono::seconds(30)))
        << run.errors();

    ::kill(run.pid(), SIGTERM);
    EXPECT_EQ(run.finish(std::chrono::seconds(30)), 0) << run.errors();
}

}  // namespace settings_window_program_tests
}  // namespace quorvane
