#include "QuorvaneBrokerService/CallerStanding.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Who the service counts as the window and as each enrolled agent, from what its callers'
// connections claimed: each place one process's at a time, the first of those that claim it
// while it runs, every other process with the callers nobody enrolled, and the window told
// who claims a place beside it.
namespace quorvane {
namespace caller_standing_tests {

using Party = platform::OwnerPromptQueue::Party;
using platform::StandingProcess;
using Place = StandingProcess::Place;

// A connection of one of the test's processes, open until it is closed.
struct Connection {
    pid_t process = 0;
    std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>>(true);
};

// One thing a connection does: negotiate the desktop role, read what waits, present an
// enrolled client's credential (or none), end, or have its process end.
struct Step {
    enum class Does { desktop, follows, presents, closes, ends } does;
    int connection = 0;
    std::string client = {};
};

struct Case {
    const char* what;
    // The process of each connection, by index.
    std::vector<pid_t> processes;
    std::vector<Step> steps;
    std::map<pid_t, Party> parties;
    // What the reader is told of who stands beside it.
    pid_t reader = 0;
    std::vector<StandingProcess> beside = {};
};

using Does = Step::Does;

StandingProcess named(pid_t process, Place place, bool stands, std::string client = {}) {
    return {process, "program-" + std::to_string(process), place,
            client.empty() ? std::string() : "name of " + client, stands};
}

TEST(CallerStanding, EachPlaceIsTheFirstLiveClaimantsAndTheWindowNamesWhoClaimsOneBesideIt) {
    const std::vector<Case> cases = {
        {"a desktop connection alone, as a command-line run keeps, is no window",
         {100},
         {{Does::desktop, 0}},
         {{100, Party{}}},
         100},
        {"reading what waits alone, as any process may, is no window",
         {100},
         {{Does::follows, 0}},
         {{100, Party{}}},
         100},
        {"the window keeps a desktop connection and reads what waits",
         {100, 100},
         {{Does::desktop, 0}, {Does::follows, 1}},
         {{100, Party::window()}},
         100},
        {"a second process that does the same stands with those nobody enrolled, named",
         {100, 100, 200, 200},
         {{Does::desktop, 0}, {Does::follows, 1}, {Does::desktop, 2}, {Does::follows, 3}},
         {{100, Party::window()}, {200, Party{}}},
         100,
         {named(200, Place::window, false)}},
        {"to the second, the first stands in the window's place",
         {100, 100, 200, 200},
         {{Does::desktop, 0}, {Does::follows, 1}, {Does::desktop, 2}, {Does::follows, 3}},
         {{100, Party::window()}, {200, Party{}}},
         200,
         {named(100, Place::window, true)}},
        {"the claim complete first decides, not the first desktop connection",
         {100, 100, 200, 200},
         {{Does::desktop, 0}, {Does::desktop, 2}, {Does::follows, 3}, {Does::follows, 1}},
         {{100, Party{}}, {200, Party::window()}},
         100,
         {named(200, Place::window, true)}},
        {"a desktop connection kept idle from before the window follows later and waits",
         {300, 100, 100, 300},
         {{Does::desktop, 0}, {Does::desktop, 1}, {Does::follows, 2}, {Does::follows, 3}},
         {{100, Party::window()}, {300, Party{}}},
         100,
         {named(300, Place::window, false)}},
        {"a command-line run that came first takes no place and is not named",
         {300, 100, 100},
         {{Does::desktop, 0}, {Does::desktop, 1}, {Does::follows, 2}},
         {{100, Party::window()}, {300, Party{}}},
         100},
        {"once the first process ends, one alone that claimed beside it stands in its place",
         {100, 100, 200, 200},
         {{Does::desktop, 0}, {Does::follows, 1}, {Does::desktop, 2}, {Does::follows, 3},
          {Does::ends, 0}},
         {{100, Party{}}, {200, Party::window()}},
         200},
        {"a later claim waits beside the one that stands for want of another, as the window "
         "that stands once the one ahead of it ended keeps its place",
         {100, 100, 200, 200, 300, 300},
         {{Does::desktop, 0}, {Does::follows, 1}, {Does::desktop, 2}, {Does::follows, 3},
          {Does::ends, 0}, {Does::desktop, 4}, {Does::follows, 5}},
         {{100, Party{}}, {200, Party::window()}, {300, Party{}}},
         300,
         {named(200, Place::window, true)}},
        {"and once that one ends, the later claim stands in its turn",
         {100, 100, 200, 200, 300, 300},
         {{Does::desktop, 0}, {Does::follows, 1}, {Does::desktop, 2}, {Does::follows, 3},
          {Does::ends, 0}, {Does::desktop, 4}, {Does::follows, 5}, {Does::ends, 2}},
         {{200, Party{}}, {300, Party::window()}},
         300},
        {"one set aside stays aside however it claims again, over new connections",
         {100, 100, 200, 200, 200, 200, 300, 300},
         {{Does::desktop, 0}, {Does::follows, 1}, {Does::desktop, 2}, {Does::follows, 3},
          {Does::ends, 0}, {Does::closes, 2}, {Does::closes, 3}, {Does::desktop, 4},
          {Does::follows, 5}, {Does::desktop, 6}, {Does::follows, 7}},
         {{100, Party{}}, {200, Party::window()}, {300, Party{}}},
         300,
         {named(200, Place::window, true)}},
        {"two that claimed beside it stay beside it, and nobody stands",
         {100, 100, 200, 200, 300, 300},
         {{Does::desktop, 0}, {Does::follows, 1}, {Does::desktop, 2}, {Does::follows, 3},
          {Does::desktop, 4}, {Does::follows, 5}, {Does::ends, 0}},
         {{100, Party{}}, {200, Party{}}, {300, Party{}}},
         200,
         {named(300, Place::window, false)}},
        {"the window opened again then stands ahead of those that claimed beside the one before",
         {100, 100, 200, 200, 300, 300, 400, 400},
         {{Does::desktop, 0}, {Does::follows, 1}, {Does::desktop, 2}, {Does::follows, 3},
          {Does::desktop, 4}, {Does::follows, 5}, {Does::ends, 0}, {Does::desktop, 6},
          {Does::follows, 7}},
         {{100, Party{}}, {200, Party{}}, {300, Party{}}, {400, Party::window()}},
         400,
         {named(200, Place::window, false), named(300, Place::window, false)}},
        {"a process that claims the place while nobody stands there takes it",
         {100, 100, 200, 200, 300, 300},
         {{Does::desktop, 0}, {Does::follows, 1}, {Does::ends, 0}, {Does::desktop, 2},
          {Does::follows, 3}, {Does::desktop, 4}, {Does::follows, 5}},
         {{200, Party::window()}, {300, Party{}}},
         300,
         {named(200, Place::window, true)}},
        {"a window that stops reading gives the place up until it reads again",
         {100, 100, 200, 200, 100},
         {{Does::desktop, 0}, {Does::follows, 1}, {Does::desktop, 2}, {Does::follows, 3},
          {Does::closes, 1}, {Does::follows, 4}},
         {{100, Party::window()}, {200, Party{}}},
         100,
         {named(200, Place::window, false)}},
        {"the first to present an enrolled agent's credential stands as that agent",
         {100, 100, 400, 500, 600},
         {{Does::desktop, 0}, {Does::follows, 1}, {Does::presents, 2, "agent-x"},
          {Does::presents, 3, "agent-x"}, {Does::presents, 4, "agent-y"}},
         {{400, Party::enrolled("agent-x")}, {500, Party{}}, {600, Party::enrolled("agent-y")}},
         100,
         {named(400, Place::client, true, "agent-x"), named(500, Place::client, false, "agent-x")}},
        {"what waits beside an agent is told to the window alone",
         {100, 400, 500},
         {{Does::desktop, 0}, {Does::presents, 1, "agent-x"}, {Does::presents, 2, "agent-x"}},
         {{400, Party::enrolled("agent-x")}, {500, Party{}}},
         400},
        {"an agent whose first process closed its connection goes to the next",
         {100, 100, 400, 500},
         {{Does::desktop, 0}, {Does::follows, 1}, {Does::presents, 2, "agent-x"},
          {Does::presents, 3, "agent-x"}, {Does::closes, 2}},
         {{400, Party{}}, {500, Party::enrolled("agent-x")}},
         100},
        {"a connection that presents another credential, or none, claims that one alone",
         {400, 500, 500},
         {{Does::presents, 0, "agent-x"}, {Does::presents, 1, "agent-x"},
          {Does::presents, 0, "agent-y"}, {Does::presents, 2, "agent-x"}, {Does::presents, 0}},
         {{400, Party{}}, {500, Party::enrolled("agent-x")}},
         0},
        {"the window that presents a credential too stands as the window",
         {100, 100, 100},
         {{Does::desktop, 0}, {Does::follows, 1}, {Does::presents, 2, "agent-x"}},
         {{100, Party::window()}},
         100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallerStanding standing(
            [](pid_t process) { return "program-" + std::to_string(process); });
        std::vector<Connection> connections;
        for (pid_t process : c.processes) {
            connections.push_back(Connection{process});
        }
        const auto claimant = [&](int index) {
            const Connection& connection = connections[static_cast<std::size_t>(index)];
            return platform::PromptStanding::Claimant{
                &connection, connection.process,
                [open = connection.open] { return open->load(); }};
        };
        for (const Step& step : c.steps) {
            const std::uint64_t before = standing.changes();
            switch (step.does) {
                case Does::desktop:
                    standing.desktop(claimant(step.connection));
                    break;
                case Does::follows:
                    standing.follows(claimant(step.connection));
                    break;
                case Does::presents:
                    standing.presented(claimant(step.connection), step.client,
                                       step.client.empty() ? "" : "name of " + step.client);
                    break;
                case Does::closes:
                    connections[static_cast<std::size_t>(step.connection)].open->store(false);
                    standing.forget(&connections[static_cast<std::size_t>(step.connection)]);
                    break;
                case Does::ends:
                    // Its process ended, its connections still open: nothing is forgotten.
                    for (Connection& connection : connections) {
                        if (connection.process ==
                            connections[static_cast<std::size_t>(step.connection)].process) {
                            connection.open->store(false);
                        }
                    }
                    continue;
            }
            EXPECT_GT(standing.changes(), before) << "a reader waiting for a change would miss it";
        }
        for (const auto& [process, party] : c.parties) {
            EXPECT_EQ(standing.partyOf(process), party) << "process " << process;
        }
        EXPECT_EQ(standing.beside(c.reader), c.beside);
    }
}

// A process is named by its program as the system read it once, when it first claimed a
// place, however often it claims again.
// What any process is told of those beside the window: the running processes other than the
// one standing whose claim of its place is complete, in the order they claimed it, with their
// start times; one that only keeps a desktop connection, or has ended, is not among them.
TEST(CallerStanding, BesideTheWindowAreTheOthersWhoseClaimIsCompleteAndWhoRun) {
    // Real processes, whose start times the kernel gives: this one, its parent, and a child.
    const pid_t window = ::getppid();
    const pid_t second = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    const auto started = [](pid_t process) { return CallerStanding::startTicks(process).value_or(0); };
    ASSERT_NE(started(window), 0u);
    CallerStanding standing([](pid_t process) { return std::to_string(process); });
    std::vector<Connection> connections = {{window}, {window}, {child}, {child}, {second}, {second}};
    const auto claimant = [&](int index) {
        const Connection& connection = connections[static_cast<std::size_t>(index)];
        return platform::PromptStanding::Claimant{&connection, connection.process,
                                                  [open = connection.open] { return open->load(); }};
    };
    standing.desktop(claimant(0));
    standing.follows(claimant(1));
    EXPECT_TRUE(standing.besideTheWindow().empty());
    standing.desktop(claimant(4));
    EXPECT_TRUE(standing.besideTheWindow().empty()) << "a desktop connection alone is named";
    standing.desktop(claimant(2));
    standing.follows(claimant(3));
    standing.follows(claimant(5));
    using Window = platform::PromptStanding::Window;
    EXPECT_EQ(standing.standingWindow().process, window);
    const auto beside = standing.besideTheWindow();
    ASSERT_EQ(beside.size(), 2u);
    EXPECT_EQ(beside[0].process, child);
    EXPECT_EQ(beside[0].started, started(child));
    EXPECT_EQ(beside[1].process, second);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const std::vector<Window> left = standing.besideTheWindow();
    ASSERT_EQ(left.size(), 1u) << "a process that ended is named";
    EXPECT_EQ(left[0].process, second);
}

TEST(CallerStanding, AProcessIsNamedOnceAsItWasWhenItFirstClaimed) {
    std::map<pid_t, int> reads;
    CallerStanding standing([&](pid_t process) {
        ++reads[process];
        return "program-" + std::to_string(process);
    });
    auto open = std::make_shared<std::atomic<bool>>(true);
    const auto live = [open] { return open->load(); };
    int window = 0;
    int reading = 0;
    int other = 0;
    int otherReading = 0;
    standing.desktop({&window, 100, live});
    standing.follows({&reading, 100, live});
    standing.follows({&reading, 100, live});
    standing.desktop({&other, 200, live});
    standing.follows({&otherReading, 200, live});
    EXPECT_EQ(reads[100], 1);
    EXPECT_EQ(reads[200], 1);
    const std::vector<StandingProcess> beside = {{200, "program-200", Place::window, "", false}};
    EXPECT_EQ(standing.beside(100), beside);
    EXPECT_EQ(standing.partyOf(0), Party{});
}

// The process that stood as the window is kept in the service's book, by its pid and the start
// time the kernel gives it; a service that starts again gives the place back to it, ahead of
// any claim made since, while it runs, and to nobody else meanwhile. A record of another
// process (the pid reused, or a process that ended) counts for nothing, and what the service
// writes as it leaves stays as it was.
TEST(CallerStanding, ThePlaceIsKeptForTheProcessThatStoodWhileItRuns) {
    const pid_t self = ::getpid();
    const auto ticks = CallerStanding::startTicks(self);
    ASSERT_TRUE(ticks);
    // A child that ends: its pid names no running process.
    const pid_t ended = ::fork();
    if (ended == 0) {
        ::_exit(0);
    }
    ASSERT_GT(ended, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(ended, &status, 0), ended);
    EXPECT_FALSE(CallerStanding::startTicks(ended));

    struct Case {
        const char* what;
        std::string kept;
        // Who stands once another process (200) claimed first and this one claimed after.
        bool selfStands;
        // Who stands before this process claims again.
        bool nobodyBefore;
    };
    const std::vector<Case> cases = {
        {"kept for this process", std::to_string(self) + " " + std::to_string(*ticks), true,
         true},
        {"the same pid, started at another time", std::to_string(self) + " " +
                                                      std::to_string(*ticks + 1),
         false, false},
        {"a process that ended", std::to_string(ended) + " " + std::to_string(*ticks), false,
         false},
        {"nothing kept", "", false, false},
        {"what is not a record", "a window, honestly", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> written;
        CallerStanding standing([](pid_t process) { return "program-" + std::to_string(process); },
                                {[&] { return c.kept; },
                                 [&](const std::string& text) { written.push_back(text); }, {}, {}});
        auto open = std::make_shared<std::atomic<bool>>(true);
        const auto live = [open] { return open->load(); };
        int other = 0;
        int otherReading = 0;
        int window = 0;
        int reading = 0;
        standing.desktop({&other, 200, live});
        standing.follows({&otherReading, 200, live});
        EXPECT_EQ(standing.partyOf(200), c.nobodyBefore ? Party{} : Party::window());
        standing.desktop({&window, self, live});
        standing.follows({&reading, self, live});
        EXPECT_EQ(standing.partyOf(self), c.selfStands ? Party::window() : Party{});
        EXPECT_EQ(standing.partyOf(200), c.selfStands ? Party{} : Party::window());
        EXPECT_TRUE(standing.windowContested());
        // Only a running process with a start time is written: 200 is none of this test's.
        EXPECT_TRUE(written.empty()) << written.front();
    }

    // What is written: the process that stands by a claim of its own, by its pid and start
    // time, and apart, those that wait beside the place, until the service leaves.
    std::vector<std::string> written;
    std::vector<std::string> aside;
    CallerStanding standing({}, {[] { return std::string(); },
                                 [&](const std::string& text) { written.push_back(text); },
                                 [] { return std::string(); },
                                 [&](const std::string& text) { aside.push_back(text); }});
    auto open = std::make_shared<std::atomic<bool>>(true);
    const auto live = [open] { return open->load(); };
    int window = 0;
    int reading = 0;
    standing.desktop({&window, self, live});
    EXPECT_TRUE(written.empty()) << "a desktop connection alone is no window";
    standing.follows({&reading, self, live});
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], std::to_string(self) + " " + std::to_string(*ticks) + "\n");
    EXPECT_FALSE(standing.windowContested());
    EXPECT_TRUE(aside.empty()) << aside.front();
    // Another running process claims after it: it waits beside the place, and is kept there.
    // Once this one's connections go it stands for want of another, and is not written as
    // the one that stood: a service that starts again does not give it the place.
    const pid_t another = ::fork();
    if (another == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(another, 0);
    const auto anotherTicks = CallerStanding::startTicks(another);
    ASSERT_TRUE(anotherTicks);
    const std::string anotherLine = std::to_string(another) + " " + std::to_string(*anotherTicks) + "\n";
    int anotherWindow = 0;
    int anotherReading = 0;
    standing.desktop({&anotherWindow, another, live});
    standing.follows({&anotherReading, another, live});
    EXPECT_TRUE(standing.windowContested());
    EXPECT_EQ(written.size(), 1u);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0], anotherLine);
    standing.forget(&reading);
    EXPECT_EQ(standing.partyOf(another), Party::window());
    EXPECT_EQ(written.size(), 1u) << written.back();
    // However often it claims again, over connections of its own that are new, it stands
    // only for want of another.
    standing.forget(&anotherWindow);
    standing.forget(&anotherReading);
    standing.desktop({&anotherWindow, another, live});
    standing.follows({&anotherReading, another, live});
    EXPECT_EQ(standing.partyOf(another), Party::window());
    EXPECT_EQ(written.size(), 1u) << written.back();
    // Its desktop connection kept, this process reads again over a new connection: its
    // claim was complete first, and it stands again.
    standing.follows({&reading, self, live});
    EXPECT_EQ(standing.partyOf(self), Party::window());
    EXPECT_EQ(standing.partyOf(another), Party{});
    EXPECT_EQ(written.size(), 1u);
    EXPECT_EQ(aside.size(), 1u) << "written again with nothing changed";
    standing.leaving();
    standing.forget(&reading);
    standing.forget(&window);
    EXPECT_EQ(standing.partyOf(another), Party::window());
    EXPECT_EQ(written.size(), 1u) << "written as the service left";

    // A service that starts again keeps beside the place those the one before kept there,
    // while each is the process it kept: the other process, claiming first, stands only for
    // want of another and is not written as the one that stood; with this one kept as the
    // one that stood, it waits beside the place, and this one stands once it claims again.
    struct Restart {
        const char* what;
        std::string aside;
        bool selfKept;
        bool anotherWritten;
    };
    const std::vector<Restart> restarts = {
        {"kept aside", anotherLine, false, false},
        {"a record of another process", std::to_string(another) + " " +
                                            std::to_string(*anotherTicks + 1) + "\n",
         false, true},
        {"kept aside, and this one kept as the one that stood", anotherLine, true, false},
    };
    for (const Restart& restart : restarts) {
        SCOPED_TRACE(restart.what);
        std::vector<std::string> again;
        const std::string keptSelf =
            restart.selfKept ? std::to_string(self) + " " + std::to_string(*ticks) : std::string();
        CallerStanding restarted({}, {[&] { return keptSelf; },
                                      [&](const std::string& text) { again.push_back(text); },
                                      [&] { return "not a record\n" + restart.aside; }, {}});
        int otherWindow = 0;
        int otherReading = 0;
        int selfWindow = 0;
        int selfReading = 0;
        restarted.desktop({&otherWindow, another, live});
        restarted.follows({&otherReading, another, live});
        EXPECT_EQ(restarted.partyOf(another), restart.selfKept ? Party{} : Party::window());
        EXPECT_EQ(again.size(), restart.anotherWritten ? 1u : 0u);
        restarted.desktop({&selfWindow, self, live});
        restarted.follows({&selfReading, self, live});
        EXPECT_EQ(restarted.partyOf(self), restart.selfKept ? Party::window() : Party{});
        EXPECT_EQ(restarted.partyOf(another), restart.selfKept ? Party{} : Party::window());
    }
    ::kill(another, SIGKILL);
    ASSERT_EQ(::waitpid(another, &status, 0), another);
}

}  // namespace caller_standing_tests
}  // namespace quorvane
