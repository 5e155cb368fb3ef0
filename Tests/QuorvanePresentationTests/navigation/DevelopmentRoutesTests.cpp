/*
 * Checks how the launch environment and the build channel together decide which development
 * routes, quiet capture mode, window sizes and quiet report lines apply. The route tests build a
 * Launch, change its environment map, and ask the DevelopmentRoutes made from it for answers, so
 * the map and its read counter are shared between the test and the routes object. Channel settings
 * come from one small helper, and settings that name no channel stand beside the production ones
 * wherever a refusal is expected. The geometry, report and raw value tests call their functions
 * directly with hand-made values and need no Launch.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuorvanePresentation/development/DevelopmentRoutes.hpp"

namespace quorvane {
namespace development_routes_tests {

using platform::BundleSettings;

// Settings that hold the build channel and no other key, so a difference between two runs of a
// test can come only from the channel name.
BundleSettings channel(std::string name) {
    return BundleSettings::fromJSON({{"QuorvaneBuildChannel", std::move(name)}});
}

// Routes over an environment the test changes between reads, counting the reads.
struct Launch {
    // Routes read this map through a captured pointer, so a change made after routes() returned is
    // still seen by them.
    LaunchEnvironment environment;
    // Goes up by one each time a routes object asks for the environment. It is never reset by
    // itself: a test that expects no reads sets it to 0 first.
    int reads = 0;

    // The returned object keeps a pointer to this Launch, so the Launch must outlive it and stay
    // where it is. Without an argument the build counts as a development one, which honours the
    // fixture routes too.
    DevelopmentRoutes routes(BundleSettings bundle = channel("development-signed")) {
        return DevelopmentRoutes(
            [this] {
                // The count rises before the map is handed out by value, so each read gets its own
                // snapshot and is counted even when the variable it looks for is not set.
                ++reads;
                return environment;
            },
            std::move(bundle));
    }
};

TEST(DevelopmentRoutes, FlagsTextsAndWordsReadAsTheirRulesSay) {
    struct Case {
        std::string variable;
        std::optional<std::string> value;
        // Takes the routes object as an argument because a new one is made for each row.
        std::function<std::string(const DevelopmentRoutes&)> read;
        std::string expected;
    };
    // Takes a pointer to a member function, so a row names the route it means and the call waits
    // until the row's environment is in place.
    auto flag = [](bool (DevelopmentRoutes::*route)() const) {
        return [route](const DevelopmentRoutes& r) { return (r.*route)() ? "on" : "off"; };
    };
    auto text = [](std::optional<std::string> (DevelopmentRoutes::*route)() const) {
        return [route](const DevelopmentRoutes& r) { return (r.*route)().value_or("<none>"); };
    };
    // Goes through the state's raw value, which shows how a short form is resolved: the variable
    // set to "1" comes back as "enable".
    auto connect = [](const DevelopmentRoutes& r) {
        auto state = r.panelCapture();
        return state ? std::string(rawValue(*state)) : "<none>";
    };
    // Account words are trimmed as well as lower-cased: " Tokens-Cap " reads as tokens-cap, while
    // the near miss "token" gives nothing.
    auto account = [](const DevelopmentRoutes& r) {
        auto route = r.accountFixture();
        return route ? std::string(AccountFixtures::rawValue(*route)) : "<none>";
    };
    // Trimmed and lower-cased like the account words, so " Pairing-QR" reads as pairing-qr. The
    // word must match whole: "device" is not taken for devices.
    auto remote = [](const DevelopmentRoutes& r) {
        auto route = r.remoteFixture();
        return route ? std::string(rawValue(*route)) : "<none>";
    };
    // The rows pin how strict each route is. A newline is neither trimmed from a text, so
    // "Vault\n" keeps it, nor forgiven in a flag, so "1\n" is off. The token sheet and the sample
    // offer fold letter case but refuse outer spaces, so "Issued" is read and "issued " is not.
    const std::vector<Case> cases = {
        // A flag is exactly "1".
        {"QUORVANE_OPEN_ACTIVITY", "1", flag(&DevelopmentRoutes::opensActivity), "on"},
        {"QUORVANE_OPEN_ACTIVITY", " 1", flag(&DevelopmentRoutes::opensActivity), "off"},
        {"QUORVANE_OPEN_ACTIVITY", "true", flag(&DevelopmentRoutes::opensActivity), "off"},
        {"QUORVANE_OPEN_ACTIVITY", std::nullopt, flag(&DevelopmentRoutes::opensActivity), "off"},
        {"QUORVANE_OPEN_MAPPING", "1", flag(&DevelopmentRoutes::opensEnvMapping), "on"},
        {"QUORVANE_OPEN_ROTATION", "1\n", flag(&DevelopmentRoutes::opensRotation), "off"},
        // The search palette opens for any text; "1" opens it with no query.
        {"QUORVANE_OPEN_SEARCH", "1", flag(&DevelopmentRoutes::opensSearch), "on"},
        {"QUORVANE_OPEN_SEARCH", "1", text(&DevelopmentRoutes::searchQuery), "<none>"},
        {"QUORVANE_OPEN_SEARCH", "  stripe\t", text(&DevelopmentRoutes::searchQuery), "stripe"},
        {"QUORVANE_OPEN_SEARCH", " \t ", flag(&DevelopmentRoutes::opensSearch), "off"},
        // Texts lose spaces and tabs at both ends and nothing else.
        {"QUORVANE_OPEN_PROJECT", "  My App ", text(&DevelopmentRoutes::projectName), "My App"},
        {"QUORVANE_OPEN_PROJECT", "", text(&DevelopmentRoutes::projectName), "<none>"},
        {"QUORVANE_OPEN_MODE", "Vault\n", text(&DevelopmentRoutes::mode), "Vault\n"},
        {"QUORVANE_OPEN_SETTINGS", " tokens ", text(&DevelopmentRoutes::settingsSection), "tokens"},
        {"QUORVANE_OPEN_PROVISIONING", " Review ", text(&DevelopmentRoutes::provisioningStep),
         "review"},
        {"QUORVANE_OPEN_RESOURCES", "ALL", text(&DevelopmentRoutes::resourcesScope), "all"},
        {"QUORVANE_OPEN_TAB", "Resources", text(&DevelopmentRoutes::connectedTab), "Resources"},
        // The import branch takes two exact words.
        {"QUORVANE_OPEN_IMPORT", "1", text(&DevelopmentRoutes::importBranch), "csv"},
        {"QUORVANE_OPEN_IMPORT", "images", text(&DevelopmentRoutes::importBranch), "images"},
        {"QUORVANE_OPEN_IMPORT", "IMAGES", text(&DevelopmentRoutes::importBranch), "<none>"},
        {"QUORVANE_OPEN_IMPORT", " 1", text(&DevelopmentRoutes::importBranch), "<none>"},
        // Fixture words: lower-cased; the connect panel's are not trimmed.
        {"QUORVANE_OPEN_CONNECT", "1", connect, "enable"},
        {"QUORVANE_OPEN_CONNECT", "ENABLE-FILLED", connect, "enable-filled"},
        {"QUORVANE_OPEN_CONNECT", " enable", connect, "<none>"},
        {"QUORVANE_OPEN_CONNECT", "open", connect, "<none>"},
        {"QUORVANE_OPEN_ACCOUNT", " Tokens-Cap ", account, "tokens-cap"},
        {"QUORVANE_OPEN_ACCOUNT", "tokens-lineage", account, "tokens-lineage"},
        {"QUORVANE_OPEN_ACCOUNT", "token", account, "<none>"},
        {"QUORVANE_OPEN_REMOTE", " Pairing-QR", remote, "pairing-qr"},
        {"QUORVANE_OPEN_REMOTE", "device", remote, "<none>"},
        {"QUORVANE_OPEN_TOKENS", "Issued", text(&DevelopmentRoutes::tokenSheetCapture), "issued"},
        {"QUORVANE_OPEN_TOKENS", "issued ", text(&DevelopmentRoutes::tokenSheetCapture), "<none>"},
        {"QUORVANE_OPEN_PERKS", "SAMPLE", flag(&DevelopmentRoutes::showsSampleOffer), "on"},
        {"QUORVANE_OPEN_PERKS", " sample", flag(&DevelopmentRoutes::showsSampleOffer), "off"},
    };
    for (const Case& c : cases) {
        // A new Launch for each row keeps a variable set by one row from reaching the next.
        Launch launch;
        // A row without a value leaves the variable out altogether, which is a different input
        // from a variable set to empty text.
        if (c.value) {
            launch.environment[c.variable] = *c.value;
        }
        // A variable whose name only begins with the route's name is another variable.
        launch.environment[c.variable + "_X"] = "1";
        // The routes object is a temporary that points into launch. Both live until the comparison
        // is done, and the reader hands back a string of its own.
        EXPECT_EQ(c.read(launch.routes()), c.expected)
            << c.variable << "=" << c.value.value_or("<unset>");
    }
}

// The split comes first and the trimming after it, on both halves: " role = id=x " gives "role"
// and "id=x", so a value may itself contain an equals sign.
TEST(DevelopmentRoutes, TemplateChoiceSplitsAtTheFirstEqualsSign) {
    using Choice = DevelopmentRoutes::TemplateChoice;
    // Both halves must have text left after trimming. "db= " fails because its value is only a
    // space, "=neon" because its key is empty, and "db neon" because it has no equals sign at all.
    const std::vector<std::pair<std::string, std::optional<Choice>>> cases = {
        {" role = id=x ", Choice{"role", "id=x"}},
        {"database=supabase", Choice{"database", "supabase"}},
        {"\tdb\t=\tneon\t", Choice{"db", "neon"}},
        {"=neon", std::nullopt},
        {"db= ", std::nullopt},
        {"db neon", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        Launch launch;
        launch.environment["QUORVANE_OPEN_TEMPLATE_CHOICE"] = value;
        EXPECT_EQ(launch.routes().templateChoice(), expected) << value;
    }
}

// One routes object is kept through three changes of the environment, so an answer remembered from
// an earlier call would show up as a wrong provider.
TEST(DevelopmentRoutes, EveryReadSeesTheEnvironmentAsItIsNow) {
    Launch launch;
    // Made while the map is still empty. The later values can be seen only if the object goes back
    // to the map on each call.
    const DevelopmentRoutes routes = launch.routes();
    EXPECT_EQ(routes.providerID(), std::nullopt);
    launch.environment["QUORVANE_OPEN_PROVIDER"] = " stripe ";
    EXPECT_EQ(routes.providerID(), "stripe");
    launch.environment["QUORVANE_OPEN_PROVIDER"] = "github";
    EXPECT_EQ(routes.providerID(), "github");
    // One read for each of the three calls, including the first, which found nothing.
    EXPECT_EQ(launch.reads, 3);
}

// The refusal has to come before the environment is looked at: the answers must be empty and the
// read counter must stay at 0 as well.
TEST(DevelopmentRoutes, ProductionIgnoresTheFixtureRoutesWithoutReadingThem) {
    Launch launch;
    // Each variable holds a value that its route accepts in a development build, so an empty
    // answer further down is due to the channel and not to a bad value. The last four are
    // navigation routes, which production keeps.
    launch.environment = {
        {"QUORVANE_OPEN_TOKENS", "new"},        {"QUORVANE_OPEN_PERKS", "sample"},
        {"QUORVANE_OPEN_REMOTE", "devices"},    {"QUORVANE_OPEN_CONNECT", "1"},
        {"QUORVANE_OPEN_ACCOUNT", "tokens"},    {"QUORVANE_OPEN_DELIVERY", "1"},
        {"QUORVANE_OPEN_SETTINGS_ANCHOR", "a"}, {"QUORVANE_OPEN_RECONNECT", "1"},
        {"QUORVANE_OPEN_SETTINGS", "tokens"},   {"QUORVANE_OPEN_MODE", "Vault"},
        {"QUORVANE_OPEN_FOLDER", "Work"},       {"QUORVANE_OPEN_SEARCH", "key"},
    };
    // True only when all eight fixture routes answer nothing. The chain stops at the first one
    // that answers, so a false result proves that at least one route is live, not that all of them
    // are.
    auto inert = [](const DevelopmentRoutes& routes) {
        return !routes.tokenSheetCapture() && !routes.showsSampleOffer() &&
               !routes.remoteFixture() && !routes.panelCapture() && !routes.accountFixture() &&
               !routes.opensDelivery() && !routes.settingsAnchor() &&
               !routes.opensRegionReconnect();
    };
    // A development build honours all eight.
    const DevelopmentRoutes development = launch.routes();
    // These checks keep the production half honest: were one of the variables misspelled, its
    // route would be silent in both builds and the test below would pass without proving anything.
    EXPECT_EQ(development.tokenSheetCapture(), "new");
    EXPECT_TRUE(development.showsSampleOffer());
    EXPECT_EQ(development.remoteFixture(), RemoteFixtureRoute::devices);
    // The "1" in the connect variable selects the empty enable state, whose raw value is "enable".
    EXPECT_EQ(development.panelCapture(), PanelCaptureState::enableEmpty);
    EXPECT_EQ(development.accountFixture(), AccountFixtureRoute::tokens);
    EXPECT_TRUE(development.opensDelivery());
    EXPECT_EQ(development.settingsAnchor(), "a");
    EXPECT_TRUE(development.opensRegionReconnect());

    // Production, named or by settings that name no channel, answers none for each.
    for (const BundleSettings& bundle : {channel("production-signed"), BundleSettings::empty()}) {
        // The same Launch serves both rounds, so production sees exactly the environment that the
        // development build has just honoured.
        const DevelopmentRoutes production = launch.routes(bundle);
        // The development checks, and the navigation reads of the round before, have already
        // raised the counter, so it starts again from 0 here.
        launch.reads = 0;
        EXPECT_TRUE(inert(production));
        EXPECT_EQ(launch.reads, 0);
        // The navigation routes still apply.
        EXPECT_EQ(production.settingsSection(), "tokens");
        // Navigation values keep their letter case in production too: the mode comes back as
        // "Vault", not "vault".
        EXPECT_EQ(production.mode(), "Vault");
        EXPECT_EQ(production.vaultFolderName(), "Work");
        EXPECT_EQ(production.searchQuery(), "key");
    }
    // Channels other than production count as development here, whatever they are called. One live
    // fixture route is enough for this check, and the token sheet is the first one asked.
    for (const std::string other : {"development-signed", "unsigned", "ad-hoc"}) {
        EXPECT_FALSE(inert(launch.routes(channel(other)))) << other;
    }
}

// The page file stands in for the browser only outside production.
TEST(DevelopmentRoutes, TheSignInPageFileIsAnAbsolutePathOutsideProduction) {
    // Production is tested with a path that the development build has just accepted, so only the
    // channel can explain the missing answer.
    Launch launch;
    const std::string variable(DevelopmentRoutes::signInPageFileVariable);
    launch.environment = {{variable, "/tmp/quorvane-page"}};
    EXPECT_EQ(launch.routes().signInPageFile(),
              std::optional<std::filesystem::path>("/tmp/quorvane-page"));
    for (const BundleSettings& bundle : {channel("production-signed"), BundleSettings::empty()}) {
        // The accepted read above, and nothing else, has raised the counter so far. Setting it to
        // 0 makes the check below cover this one call.
        launch.reads = 0;
        EXPECT_EQ(launch.routes(bundle).signInPageFile(), std::nullopt);
        EXPECT_EQ(launch.reads, 0);
    }
    // An empty value and a relative path are refused alike, so a caller gets either an absolute
    // path or nothing, and never a path that depends on the working directory.
    for (const char* value : {"", "relative/page"}) {
        launch.environment = {{variable, value}};
        EXPECT_EQ(launch.routes().signInPageFile(), std::nullopt) << value;
    }
    launch.environment.clear();
    EXPECT_EQ(launch.routes().signInPageFile(), std::nullopt);
}

// Unlike the route flags, this switch drops newlines and carriage returns around the value, so
// "\t1\r\n" turns it on. What remains must be exactly "1": "11" and "true" do not count.
TEST(QuietCaptureMode, OnlyAOneOutsideProductionTurnsItOn) {
    const std::vector<std::pair<std::optional<std::string>, bool>> values = {
        {" 1 \n", true}, {"1", true},   {"\t1\r\n", true}, {"true", false},
        {"yes", false},  {"11", false}, {"", false},       {std::nullopt, false},
    };
    for (const auto& [value, expected] : values) {
        // The longer name is set to "1" in every round, also when the real variable is missing, so
        // a match on the beginning of the name would turn the mode on and fail the unset row.
        LaunchEnvironment environment{{"QUORVANE_CAPTURE_QUIETER", "1"}};
        if (value) {
            environment["QUORVANE_CAPTURE_QUIET"] = *value;
        }
        const std::string shown = value.value_or("<unset>");
        for (const std::string name : {"development-signed", "unsigned", "ad-hoc"}) {
            EXPECT_EQ(QuietCaptureMode::isEnabled(environment, channel(name)), expected)
                << shown << " in " << name;
        }
        // Checked for every value in the table, "1" included: in production, or with settings that
        // name no channel, no value turns the mode on.
        EXPECT_FALSE(QuietCaptureMode::isEnabled(environment, channel("production-signed")));
        EXPECT_FALSE(QuietCaptureMode::isEnabled(environment, BundleSettings::empty()));
        // Over a bare channel name a missing one is not production.
        EXPECT_EQ(QuietCaptureMode::isEnabled(environment, std::optional<std::string>()), expected);
        // The overload that takes a bare channel name still refuses production by name. It differs
        // from the settings overload only in how it treats a missing channel.
        EXPECT_FALSE(QuietCaptureMode::isEnabled(environment,
                                                 std::optional<std::string>("production-signed")));
    }
}

// Both bounds belong to the range and fractions are kept: 200x20000 and 1200.5x800.25 pass, while
// 199x900 and 1440x20001 fail on one side each, which is enough to refuse the whole value.
TEST(MainWindowGeometry, AForcedSizeIsTwoSidesFromTwoHundredToTwentyThousand) {
    // Outer spaces and tabs are dropped but inner ones are not, so "1440 x 900" is refused.
    // "infx900" needs its own row because common number parsers accept "inf" as a number.
    const std::vector<std::pair<std::string, std::optional<WindowSize>>> cases = {
        {"1440X900", WindowSize{1440, 900}},
        {"1440x900", WindowSize{1440, 900}},
        {" 1280x720\t", WindowSize{1280, 720}},
        {"200x20000", WindowSize{200, 20000}},
        {"1200.5x800.25", WindowSize{1200.5, 800.25}},
        {"199x900", std::nullopt},
        {"1440x20001", std::nullopt},
        {"1440 x 900", std::nullopt},
        {"1440x900x2", std::nullopt},
        {"x900", std::nullopt},
        {"1440x", std::nullopt},
        {"1440", std::nullopt},
        {"wide x tall", std::nullopt},
        {"infx900", std::nullopt},
        {"  ", std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(MainWindowGeometry::overrideSize({{"QUORVANE_WINDOW_SIZE", value}}), expected)
            << value;
    }
    // An unset variable gives the same answer as an unusable one, so callers have a single case to
    // handle.
    EXPECT_EQ(MainWindowGeometry::overrideSize({}), std::nullopt);
}

// The answer is a size and whether to centre the window, or nothing when the window can stay as it
// was made. A forced size is looked at first, and the size the window already has matters only
// without one.
TEST(MainWindowGeometry, TheFirstPlacementCentresAForcedSizeOrOneFittedToTheScreen) {
    using Placement = MainWindowGeometry::FirstPlacement;
    const LaunchEnvironment forced{{"QUORVANE_WINDOW_SIZE", "1440X900"}};
    const LaunchEnvironment none;
    EXPECT_EQ(MainWindowGeometry::firstPlacement(forced, {800, 700}),
              (Placement{{1440, 900}, true}));
    // A window below the minimum changes nothing about a forced size: 1440 by 900, centred, as for
    // the larger window above.
    EXPECT_EQ(MainWindowGeometry::firstPlacement(forced, {300, 200}),
              (Placement{{1440, 900}, true}));
    // Smaller than 640 by 600 either way: the preferred size, in place.
    EXPECT_EQ(MainWindowGeometry::firstPlacement(none, {639, 900}),
              (Placement{{1200, 800}, false}));
    // One short side is enough. 900 is wide enough, but 599 is one below the least height, so the
    // whole size is replaced and not just the height.
    EXPECT_EQ(MainWindowGeometry::firstPlacement(none, {900, 599}),
              (Placement{{1200, 800}, false}));
    // A forced size out of range counts as none. 199 is under 200, so the 300 by 300 window is
    // judged by the ordinary rule and gets the preferred size without centring.
    EXPECT_EQ(MainWindowGeometry::firstPlacement({{"QUORVANE_WINDOW_SIZE", "199x900"}}, {300, 300}),
              (Placement{{1200, 800}, false}));
    // Exactly 640 by 600 is large enough, so the limits themselves belong to the accepted range
    // and the window is left alone.
    EXPECT_EQ(MainWindowGeometry::firstPlacement(none, {640, 600}), std::nullopt);

    // On a screen whose free area is smaller, the first size shrinks to it, never under
    // 640 by 600, and is centred in it; a forced size stays as asked.
    const struct {
        // The size the window has when the placement is asked for.
        WindowSize made;
        // The free area of the screen. For a 640 by 480 window in 1366 by 705, the preferred width
        // of 1200 fits and the height drops from 800 to 705. In 800 by 560 the height would drop
        // to 560 but is held at 600, so the window is taller than the room.
        WindowSize room;
        std::optional<Placement> expected;
    } screens[] = {
        {{640, 480}, {1440, 870}, Placement{{1200, 800}, false}},
        {{640, 480}, {1200, 800}, Placement{{1200, 800}, false}},
        {{640, 480}, {1024, 640}, Placement{{1024, 640}, true}},
        {{640, 480}, {1366, 705}, Placement{{1200, 705}, true}},
        {{640, 480}, {1024, 612}, Placement{{1024, 612}, true}},
        {{640, 480}, {800, 560}, Placement{{800, 600}, true}},
        {{640, 480}, {500, 400}, Placement{{640, 600}, true}},
        {{1300, 700}, {1024, 640}, Placement{{1024, 640}, true}},
        {{900, 620}, {1024, 640}, std::nullopt},
    };
    // The last two rows start from windows above the minimum. 1300 by 700 is still cut to 1024 by
    // 640 because it does not fit, while 900 by 620 fits and is left alone.
    for (const auto& screen : screens) {
        EXPECT_EQ(MainWindowGeometry::firstPlacement(none, screen.made, screen.room), screen.expected)
            << screen.room.width << "x" << screen.room.height;
    }
    // Neither side of 1440 by 900 fits into 1024 by 640, yet the forced size is returned
    // unchanged, so captures get the same size on any screen.
    EXPECT_EQ(MainWindowGeometry::firstPlacement(forced, {640, 480}, WindowSize{1024, 640}),
              (Placement{{1440, 900}, true}));
}

// The two windows set opposite halves of the flags, so each flag is printed once as true and once
// as false. Two flags swapped in the line would therefore show.
TEST(QuietReport, LinesNameTheWindowsStateInAFixedOrder) {
    EXPECT_EQ(QuietReport::line(std::nullopt), "quorvane-quiet: no window yet\n");
    QuietReport::WindowState window;
    window.accessoryPolicy = true;
    window.windowNumber = 4711;
    window.everBecameKey = true;
    window.isVisible = true;
    // A level below zero must keep its sign in the line.
    window.level = -1;
    window.occluded = true;
    EXPECT_EQ(QuietReport::line(window),
              "quorvane-quiet: policy=accessory appActive=false windowNumber=4711 "
              "isKeyWindow=false everBecameKey=true isMainWindow=false isVisible=true level=-1 "
              "occluded=true hidesOnDeactivate=false\n");
    // Leaves the number and the level untouched, which also pins their defaults of 0 in the
    // printed line.
    QuietReport::WindowState regular;
    regular.appActive = true;
    regular.isKeyWindow = true;
    regular.isMainWindow = true;
    regular.hidesOnDeactivate = true;
    EXPECT_EQ(QuietReport::line(regular),
              "quorvane-quiet: policy=regular appActive=true windowNumber=0 isKeyWindow=true "
              "everBecameKey=false isMainWindow=true isVisible=false level=0 occluded=false "
              "hidesOnDeactivate=true\n");
}

// Lines about a missing window use up the same allowance as full ones. Ticks 1 to 4 have no window
// and ticks 5 to 12 report it, which makes four short lines and eight full ones. Ticks 13 to 20
// write nothing.
TEST(QuietReport, AWindowThatOpensLateGetsFullLinesAfterTheEarlyOnesTwelveInAll) {
    QuietReport::WindowState window;
    window.isVisible = true;
    const std::string full = QuietReport::line(window);
    // Carries the count from tick to tick, so one object must serve the whole run.
    QuietReport::Ticks ticks;
    std::vector<std::string> written;
    // One tick every half second; the window exists from 2.5 seconds on.
    for (int tick = 1; tick <= 20; ++tick) {
        // Tick 5 falls at 2.5 seconds, the first moment at which the window is passed in.
        const auto shown = tick >= 5 ? std::optional(window) : std::nullopt;
        if (auto line = ticks.tick(shown)) {
            written.push_back(*line);
        }
    }
    std::vector<std::string> expected(4, "quorvane-quiet: no window yet\n");
    // Growing the vector fills only the new places, so the four early lines stay in front and full
    // lines make up the rest.
    expected.resize(QuietReport::reportCount, full);
    EXPECT_EQ(written, expected);
    EXPECT_TRUE(ticks.finished());
    // Ties the interval to the count: the reports span six seconds, and changing one without the
    // other fails here.
    EXPECT_EQ(QuietReport::intervalMilliseconds * QuietReport::reportCount, 6000);
}

// Walks the lists of all states and routes, so a value added to a list is covered without a change
// here, provided both directions of its conversion know it.
TEST(DevelopmentFixtures, RawValuesRoundTripAndNothingElseNamesAState) {
    for (PanelCaptureState state : allPanelCaptureStates) {
        EXPECT_EQ(panelCaptureStateFromRawValue(rawValue(state)), state);
        // The states that force the sign-in body are recognised by their raw value, so a new state
        // whose name begins with "signin" must be one of them.
        EXPECT_EQ(forcesSignInBody(state), rawValue(state).starts_with("signin"));
    }
    for (AccountFixtureRoute route : AccountFixtures::allRoutes()) {
        EXPECT_EQ(AccountFixtures::route(AccountFixtures::rawValue(route)), route);
    }
    for (RemoteFixtureRoute route : allRemoteFixtureRoutes) {
        EXPECT_EQ(remoteFixtureRouteFromRawValue(rawValue(route)), route);
    }
    // These conversions neither fold letter case nor trim. That is done by the routes before they
    // convert, which is why "ENABLE-FILLED" works as a variable but "Enable" fails here.
    EXPECT_EQ(panelCaptureStateFromRawValue("Enable"), std::nullopt);
    EXPECT_EQ(AccountFixtures::route("tokens "), std::nullopt);
    EXPECT_EQ(remoteFixtureRouteFromRawValue(""), std::nullopt);
    // A round trip would succeed with any consistent spelling, so two of the longer names are also
    // compared with their literal text.
    EXPECT_EQ(AccountFixtures::rawValue(AccountFixtureRoute::tokensRefusedPredatesMfa),
              "tokens-refused-predates-mfa");
    EXPECT_EQ(rawValue(RemoteFixtureRoute::devicesUnavailable), "devices-unavailable");
}

}  // namespace development_routes_tests
}  // namespace quorvane
