#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuorvaneWindow/window/DesktopApplication.hpp"
#include "QuorvaneAppTests/DisplayDamage.hpp"
#include "QuorvaneAppTests/InstalledProgram.hpp"
#include "QuorvaneAppTests/Spawn.hpp"
#include "QuorvaneAppTests/VirtualDisplay.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "Support/FixtureWriter.hpp"

// A window left open costs its owner nothing: with a connection that asks for attention
// on screen, the real program's window, once its own motion (the pulse, the typing texts,
// the paging spotlight, each bounded) has come to rest, draws nothing more, through the
// polls of the receipt log too. What it draws is seen from outside, as the display's damage,
// and the window says itself when it is at rest, so a busy machine changes nothing; how
// much processor time it spends at rest is the idle window benchmark's to measure.
namespace quorvane {
namespace idle_window_tests {

using apptest::DamageProbe;
using apptest::InstalledProgram;
using apptest::ProgramRun;
using apptest::VirtualDisplay;

TEST(IdleWindow, AWindowShowingAFailedConnectionComesToRestAndDrawsNothingInEachMode) {
    if (!std::filesystem::exists(apptest::kXvfb)) {
        GTEST_SKIP() << "Xvfb is needed (scripts/setup installs it)";
    }
    // Longer than the window's poll of the receipt log, so a poll falls within it.
    constexpr auto watched = std::chrono::seconds(7);
    const std::string prefix(DesktopSession::reportPrefix);
    for (const char* mode : {"Vault", "Projects", "Services"}) {
        SCOPED_TRACE(mode);
        VirtualDisplay display(std::string(), "1440x900x24");
        ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
        // Watching before the program starts, so its window is watched from its creation.
        DamageProbe probe(display.name());
        ASSERT_TRUE(probe.ready()) << "the display has no DAMAGE extension";
        nlohmann::json settings = InstalledProgram::builtSettings();
        settings["QuorvaneBrokerTransport"] = "in-process";
        InstalledProgram installed(settings);
        testing::FixtureWriter::write(testing::FixtureWriter::Scenario::attention,
                                      installed.metadata(), platform::SystemClock::shared().now());
        std::map<std::string, std::string> session = apptest::displayWithoutBus(display.name());
        session["QT_QPA_PLATFORM"] = "xcb";
        session[std::string(DesktopSession::reportVariable)] = "1";
        session["QUORVANE_OPEN_MODE"] = mode;
        ProgramRun run(installed.program(), {installed.program().string()},
                       installed.environment(session), installed.root());
        ASSERT_TRUE(run.waitForErrors(prefix + "showing the main content\n",
                                      std::chrono::seconds(60)))
            << run.errors();
        // The motion is bounded, so the window comes to rest by itself.
        ASSERT_TRUE(run.waitForErrors(prefix + "at rest\n", std::chrono::seconds(120)))
            << run.errors();
        // What it drew before it came to rest is let go, its windows watched from here on.
        // Only the program draws on this display, so whatever is drawn now is its own.
        bool mapped = false;
        const auto seenMapped = [&](const DamageProbe::Seen& seen) {
            mapped = mapped || seen.kind == DamageProbe::Seen::Kind::mapped;
        };
        probe.drain(seenMapped);
        probe.roundTrip();
        probe.drain(seenMapped);
        ASSERT_TRUE(mapped) << "the window never mapped\n" << run.errors();
        // When each drawing was seen, by the monotonic clock the window reports in.
        std::vector<std::chrono::steady_clock::time_point> drawings;
        const auto until = std::chrono::steady_clock::now() + watched;
        while (std::chrono::steady_clock::now() < until) {
            pollfd ready{probe.descriptor(), POLLIN, 0};
            ::poll(&ready, 1, 100);
            probe.drain([&](const DamageProbe::Seen& seen) {
                if (seen.kind == DamageProbe::Seen::Kind::damaged) {
                    drawings.push_back(std::chrono::steady_clock::now());
                }
            });
        }
        // The one thing the window draws at rest by itself: the pages' relative times ("3
        // minutes ago"), which it reads again at the moments they change. A drawing within
        // a moment after one of those is theirs; any other is a drawing for nothing.
        const std::string said = run.errors();
        const std::string told = prefix + std::string(DesktopSession::timeWordsReport);
        std::vector<std::chrono::steady_clock::time_point> reread;
        for (std::size_t at = said.find(told); at != std::string::npos;
             at = said.find(told, at + told.size())) {
            reread.emplace_back(std::chrono::milliseconds(
                std::strtoll(said.c_str() + at + told.size(), nullptr, 10)));
        }
        int forNothing = 0;
        for (const auto& drawing : drawings) {
            const bool theTimes = std::any_of(reread.begin(), reread.end(), [&](const auto& time) {
                return drawing + std::chrono::milliseconds(200) >= time &&
                       drawing <= time + std::chrono::milliseconds(1500);
            });
            forNothing += theTimes ? 0 : 1;
        }
        EXPECT_EQ(forNothing, 0) << "drawings on the display at rest\n" << said;
        if (!drawings.empty()) {
            std::cerr << mode << ": " << drawings.size() - forNothing
                      << " drawings at rest followed the pages reading their times again\n";
        }
        ::kill(run.pid(), SIGTERM);
        EXPECT_EQ(run.finish(std::chrono::seconds(30)), 0) << run.errors();
    }
}

}  // namespace idle_window_tests
}  // namespace quorvane
