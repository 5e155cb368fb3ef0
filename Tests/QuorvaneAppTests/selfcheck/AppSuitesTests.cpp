#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <cstdio>
#include <thread>

#include "QuorvaneApp/desktop/MainThread.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/selfcheck/SelfTestOutput.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace quorvane {
namespace app_suites_tests {

// Runs one suite from a zero count and answers how many checks it made.
std::int64_t checksOf(const std::function<void()>& suite) {
    AppSelfTests::checks = 0;
    try {
        suite();
    } catch (const AppSelfTests::Failure& failure) {
        ADD_FAILURE() << failure.description();
    }
    return AppSelfTests::checks;
}

TEST(AppSuites, AFailureCountsItsCheckAndNamesSuiteAndMessage) {
    AppSelfTests::checks = 0;
    AppSelfTests::check(true, "suite", "holds");
    try {
        AppSelfTests::check(false, "one-time token value", "the value was spent twice");
        FAIL() << "a failing check did not throw";
    } catch (const AppSelfTests::Failure& failure) {
        EXPECT_EQ(failure.suite(), "one-time token value");
        EXPECT_EQ(failure.message(), "the value was spent twice");
        EXPECT_EQ(failure.description(), "one-time token value: the value was spent twice");
        EXPECT_STREQ(failure.what(), "one-time token value: the value was spent twice");
    }
    EXPECT_EQ(AppSelfTests::checks, 2);
    EXPECT_THROW(AppSelfTests::require(false, "suite", "missing"), AppSelfTests::Failure);
    EXPECT_EQ(AppSelfTests::checks, 2) << "a guard is not a check";
}

// The shell's suites pass over the program's own rules with the totals their checks add up
// to.
TEST(AppSuites, ShellSettingsAndProviderSuitesPassWithTheirTotals) {
    EXPECT_EQ(checksOf(AppSelfTests::sidebarOrderContracts), 8);
    EXPECT_EQ(checksOf(AppSelfTests::navigationStructureContracts), 19);
    EXPECT_EQ(checksOf(AppSelfTests::quietCaptureContracts), 20);
    EXPECT_EQ(checksOf(AppSelfTests::sectionRouterContracts), 133);
    // This build's catalog: the count follows its rows, adapters, providers and verbs.
    EXPECT_EQ(checksOf(AppSelfTests::providerCopyProvenance), 930);
}

// The account suites run the real models over in-memory sources on the main thread's
// event loop, as the self-test mode does.
TEST(AppSuites, AccountSuitesPassWithTheirTotals) {
    approvaltest::offscreenApplication();
    EXPECT_EQ(checksOf(AppSelfTests::accountRowSourceContracts), 38);
    EXPECT_EQ(checksOf(AppSelfTests::rowPatternContracts), 34);
    EXPECT_EQ(checksOf(AppSelfTests::settingsSecurityCopyContracts), 6);
    // Seven scopes, two checks each, where the token contract's table has six.
    EXPECT_EQ(checksOf(AppSelfTests::apiTokenContractTypes), 45);
    EXPECT_EQ(checksOf(AppSelfTests::apiTokenFailureRules), 24);
    // Seventeen fixture routes: tokens-cap is one more "every other" route.
    EXPECT_EQ(checksOf(AppSelfTests::apiTokenSourceContracts), 64);
    const std::int64_t oneTime = checksOf(AppSelfTests::oneTimeValueContracts);
    // 25 checks and two byte scans of each of the 42 rendered strings.
    EXPECT_EQ(oneTime, 25 + 2 * 42);
}

// The account row suite builds the production account client and its keychain store only
// to read a fresh model's phase: with the keychain where no directory can ever be made (a
// path beneath a plain file), it still passes and leaves nothing behind.
TEST(AppSuites, TheAccountRowSuiteTouchesNoKeychain) {
    approvaltest::offscreenApplication();
    testing::TemporaryDirectory scratch;
    const std::filesystem::path blocker = scratch / "not-a-directory";
    std::ofstream(blocker) << "x";
    const std::filesystem::path keychain = blocker / "keychain";
    const char* before = std::getenv("QUORVANE_KEYCHAIN_DIRECTORY");
    const std::string saved = before != nullptr ? before : "";
    ::setenv("QUORVANE_KEYCHAIN_DIRECTORY", keychain.c_str(), 1);
    EXPECT_EQ(checksOf(AppSelfTests::accountRowSourceContracts), 38);
    if (before != nullptr) {
        ::setenv("QUORVANE_KEYCHAIN_DIRECTORY", saved.c_str(), 1);
    } else {
        ::unsetenv("QUORVANE_KEYCHAIN_DIRECTORY");
    }
    std::error_code error;
    EXPECT_FALSE(std::filesystem::exists(keychain, error));
}

// The chrome's suites answer the checks they made, print the rail footer's line and
// nothing else.
TEST(AppSuites, TheChromeSuitesCountTenAndTwentyTwo) {
    ::testing::internal::CaptureStdout();
    AppSelfTests::checks = 0;
    EXPECT_EQ(RailFooterContracts::run(), 10);
    EXPECT_EQ(ShellPresentationContracts::run(), 22);
    EXPECT_EQ(AppSelfTests::checks, 32);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "  D60 rail footer \u2014 the seven rows, Log out last, the extension honest, the "
              "sections real, What's new current: 10 checks\n");
}

// The template suite over the compiled templates and this build's catalog: 27, 99, 30, 72
// and 170 checks, 398 in all.
TEST(AppSuites, TheTemplateSuiteCountsItsChecks) {
    approvaltest::offscreenApplication();
    EXPECT_EQ(checksOf(TemplateViewContracts::tokenMapping), 27);
    EXPECT_EQ(checksOf(TemplateViewContracts::resolutionToChips), 99);
    EXPECT_EQ(checksOf(TemplateViewContracts::createFromTemplate), 30);
    EXPECT_EQ(checksOf(TemplateViewContracts::railAndGrid), 72);
    EXPECT_EQ(checksOf(TemplateViewContracts::sponsorshipAndSelection), 170);
}

// The sign-in suite drives the gate's model over the development source. Its offer step
// keeps its skip in a scratch store: the owner's defaults, here a scratch configuration
// directory, are never written.
TEST(AppSuites, TheSignInSuiteCountsItsChecks) {
    approvaltest::offscreenApplication();
    testing::TemporaryDirectory configuration;
    const char* before = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = before != nullptr ? before : "";
    ::setenv("XDG_CONFIG_HOME", configuration.path().c_str(), 1);
    EXPECT_EQ(checksOf(SignInContracts::theRouteWalk), 34);
    EXPECT_EQ(checksOf(SignInContracts::theReturnURL), 42);
    EXPECT_EQ(checksOf(SignInContracts::theSignInURL), 19);
    EXPECT_EQ(checksOf(SignInContracts::theEnrolmentOffer), 8);
    EXPECT_EQ(checksOf(SignInContracts::theFixtureRouteIsDevelopmentOnly), 35);
    EXPECT_EQ(checksOf(SignInContracts::theCopy), 27);
    // The whole suite, with the state machine's 35.
    EXPECT_EQ(checksOf(SignInContracts::run), 200);
    EXPECT_FALSE(std::filesystem::exists(configuration / "quorvane"));
    if (before != nullptr) {
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

// The sidebar suite, with the check the runner hands it: 95 checks, its project creation
// over a real store in a scratch directory it removes.
TEST(AppSuites, TheSidebarSuiteCountsItsChecks) {
    approvaltest::offscreenApplication();
    EXPECT_EQ(checksOf([] { SidebarRegressionContracts::run(AppSelfTests::sidebarCheck()); }), 95);
    // Its scratch directory is "quorvane-sidebar-" and a UUID.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
        const std::string name = entry.path().filename().string();
        const bool scratch = name.rfind("quorvane-sidebar-", 0) == 0 &&
                             name.size() == std::string_view("quorvane-sidebar-").size() + 36;
        EXPECT_FALSE(scratch) << entry.path();
    }
}

// A failing check of the sidebar suite names the suite and the suite's own reason.
TEST(AppSuites, TheSidebarCheckFailsWithItsSuite) {
    AppSelfTests::checks = 0;
    try {
        AppSelfTests::sidebarCheck()(false, "reorder cue ambiguous");
        FAIL() << "a failing sidebar check did not throw";
    } catch (const AppSelfTests::Failure& failure) {
        EXPECT_EQ(failure.description(), "Sidebar and landing regressions: reorder cue ambiguous");
    }
    EXPECT_EQ(AppSelfTests::checks, 1);
}

// The runner over the suites this build has, as the program runs it: from a worker while
// the main thread serves its loop. Every suite passes; the rail footer's line comes before
// the pass text and the count.
TEST(AppSuites, TheRunnerPassesOverTheBuiltSuites) {
    approvaltest::offscreenApplication();
    testing::TemporaryDirectory configuration;
    ::setenv("XDG_CONFIG_HOME", configuration.path().c_str(), 1);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ::testing::internal::CaptureStdout();
    int status = -1;
    MainThread::open();
    std::thread worker([&] {
        status = AppSelfTests::run(AppSelfTests::builtSteps(), MainThread::post, {out, err});
        MainThread::post([] { MainThread::stop(); });
    });
    MainThread::serve();
    worker.join();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(selftest::contents(err), "");
    EXPECT_EQ(status, 0);
    // The runner's own two and eight, then the suites': sidebar 95, shell 8, 19 and 20,
    // router 133, provider copy 930, account rows 38, 34 and 6, tokens 45, 24 and 64, the
    // one-time value 109, templates 398, sign-in 200, rail footer 10, shell presentation 22.
    const std::int64_t total = 2 + 8 + 95 + 8 + 19 + 20 + 133 + 930 + 38 + 34 + 6 + 45 + 24 + 64 +
                               109 + 398 + 200 + 10 + 22;
    EXPECT_EQ(selftest::contents(out), std::string(AppSelfTests::passText) + std::to_string(total) + " checks\n");
    EXPECT_EQ(printed.find("  D60 rail footer"), 0u) << printed;
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace app_suites_tests
}  // namespace quorvane
