#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <cstdio>
#include <thread>

#include "QuorvaneApp/desktop/MainThread.hpp"
#include "QuorvaneAppTests/OffscreenApplication.hpp"
#include "QuorvaneAppTests/selfcheck/SelfTestOutput.hpp"
#include "QuorvaneCore/remote/RemoteMirroringSetting.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"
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
    EXPECT_EQ(checksOf(AppSelfTests::sidebarOrderContracts), 7);
    EXPECT_EQ(checksOf(AppSelfTests::navigationStructureContracts), 19);
    EXPECT_EQ(checksOf(AppSelfTests::quietCaptureContracts), 19);
    EXPECT_EQ(checksOf(AppSelfTests::sectionRouterContracts), 133);
    // This build's catalog: the count follows its rows, adapters, providers and verbs.
    EXPECT_EQ(checksOf(AppSelfTests::providerCopyProvenance), 842);
}

// The account suites run the real models over in-memory sources on the main thread's
// event loop, as the self-test mode does.
TEST(AppSuites, AccountSuitesPassWithTheirTotals) {
    approvaltest::offscreenApplication();
    EXPECT_EQ(checksOf(AppSelfTests::accountRowSourceContracts), 34);
    EXPECT_EQ(checksOf(AppSelfTests::rowPatternContracts), 33);
    EXPECT_EQ(checksOf(AppSelfTests::settingsSecurityCopyContracts), 5);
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
    EXPECT_EQ(checksOf(AppSelfTests::accountRowSourceContracts), 34);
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

// An environment variable set for a test's time, and put back as it was once the test is
// done, whatever it asserted.
class VariableFor {
  public:
    VariableFor(const char* name, const std::string& value) : name_(name) {
        const char* before = std::getenv(name);
        if (before != nullptr) {
            before_ = before;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~VariableFor() {
        if (before_) {
            ::setenv(name_, before_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    VariableFor(const VariableFor&) = delete;
    VariableFor& operator=(const VariableFor&) = delete;

  private:
    const char* name_;
    std::optional<std::string> before_;
};

// The sign-in suite drives the gate's model over the development source. Its offer step
// keeps its skip in a scratch store: the owner's defaults, here a scratch configuration
// directory, are never written.
TEST(AppSuites, TheSignInSuiteCountsItsChecks) {
    approvaltest::offscreenApplication();
    testing::TemporaryDirectory configuration;
    const VariableFor home("XDG_CONFIG_HOME", configuration.path().string());
    EXPECT_EQ(checksOf(SignInContracts::theRouteWalk), 34);
    EXPECT_EQ(checksOf(SignInContracts::theReturnURL), 42);
    EXPECT_EQ(checksOf(SignInContracts::theSignInURL), 19);
    EXPECT_EQ(checksOf(SignInContracts::theEnrolmentOffer), 8);
    EXPECT_EQ(checksOf(SignInContracts::theFixtureRouteIsDevelopmentOnly), 35);
    EXPECT_EQ(checksOf(SignInContracts::theCopy), 27);
    // The whole suite, with the state machine's 35.
    EXPECT_EQ(checksOf(SignInContracts::run), 200);
    EXPECT_FALSE(std::filesystem::exists(configuration / "quorvane"));
}

// The sidebar suite, with the check the runner hands it: 95 checks, its project creation
// over a real store in a scratch directory it removes. The suite makes its directory in the
// temporary directory, here one of this test's own: in the shared one, the same suite run at
// once by another test process (another shard, another checkout's tests) leaves its own
// scratch there for a moment.
TEST(AppSuites, TheSidebarSuiteCountsItsChecks) {
    approvaltest::offscreenApplication();
    testing::TemporaryDirectory temporary;
    const VariableFor ownTemporary("TMPDIR", temporary.path().string());
    EXPECT_EQ(std::filesystem::temp_directory_path(), temporary.path());
    EXPECT_EQ(checksOf([] { SidebarRegressionContracts::run(AppSelfTests::sidebarCheck()); }), 95);
    // Its scratch directory is "quorvane-sidebar-" and a UUID.
    for (const auto& entry : std::filesystem::directory_iterator(temporary.path())) {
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

// Replacing a connection's credential over in-memory documents: the switch, the rollback
// and five refusals that leave every byte as it was, then the connect panel's replacement
// on the main thread's loop.
TEST(AppSuites, TheCredentialRotationSuiteCountsItsChecks) {
    approvaltest::offscreenApplication();
    EXPECT_EQ(checksOf(CredentialRotationContracts::run), 29);
}

// The resources module over a cached inventory built in memory.
TEST(AppSuites, TheInventorySuiteCountsItsChecks) {
    EXPECT_EQ(checksOf(InventoryViewContracts::ordering), 4);
    EXPECT_EQ(checksOf(InventoryViewContracts::emptyStatePrecedence), 7);
    EXPECT_EQ(checksOf(InventoryViewContracts::offers), 5);
    EXPECT_EQ(checksOf(InventoryViewContracts::paletteSource), 6);
}

// The delivery views; the field picker's checks follow this build's catalog, four for
// each of the 42 providers a value may be delivered from and one over them all.
TEST(AppSuites, TheDeliverySuiteCountsItsChecks) {
    EXPECT_EQ(checksOf(DeliveryViewContracts::rotationStepperStates), 13);
    EXPECT_EQ(checksOf(DeliveryViewContracts::headlineDegradations), 7);
    EXPECT_EQ(checksOf(DeliveryViewContracts::statusChips), 6);
    EXPECT_EQ(checksOf(DeliveryViewContracts::offerRule), 5);
    EXPECT_EQ(checksOf(DeliveryViewContracts::theFieldPickerIsOfferedExactlyWhereTheBrokerRequiresOne), 169);
}

// Regions and the provisioned token's states; the table check follows this build's
// catalog, two for each of its five regional providers and one over the others.
TEST(AppSuites, TheRegionSuiteCountsItsChecks) {
    EXPECT_EQ(checksOf(ConnectionRegionViewContracts::theTwoTablesAgree), 11);
    EXPECT_EQ(checksOf(ConnectionRegionViewContracts::thePickerIsOfferedOnlyWhereThereIsAChoice), 5);
    EXPECT_EQ(checksOf(ConnectionRegionViewContracts::whatGoesOnTheRecord), 5);
    EXPECT_EQ(checksOf(ConnectionRegionViewContracts::whatIsRendered), 5);
    EXPECT_EQ(checksOf(ConnectionRegionViewContracts::theReconnectSentence), 4);
    EXPECT_EQ(checksOf(ConnectionRegionViewContracts::theFourthProvisionedState), 6);
    EXPECT_EQ(checksOf(ConnectionRegionViewContracts::theRevocationStatusMessageReadsTheConstant), 3);
}

// The landing layout over the five landing pages at the two window sizes: two checks a
// page and size and one more a page at the preferred size; four card counts at each size
// for the spotlight; two a page for the fit's sweep.
TEST(AppSuites, TheLandingLayoutSuiteCountsItsChecks) {
    ASSERT_EQ(LandingLayoutContracts::sizes.size(), 2u);
    EXPECT_EQ(LandingLayoutContracts::sizes[0].name, "preferred");
    EXPECT_EQ(LandingLayoutContracts::sizes[1].width, 640);
    EXPECT_EQ(LandingLayoutContracts::sizes[1].height, 600);
    EXPECT_EQ(checksOf(LandingLayoutContracts::everyLandingFitsTheWindow), 25);
    EXPECT_EQ(checksOf(LandingLayoutContracts::theSpotlightRowFitsTheWidth), 27);
    EXPECT_EQ(checksOf(LandingLayoutContracts::fitAlgorithm), 11);
    EXPECT_EQ(checksOf(LandingLayoutContracts::probeGate), 4);
}

// The provider pictures: no marks ship, so the marks suite says why and checks the
// short-name tiles every page draws instead; the covers cover the catalog. Each suite
// prints its own line.
TEST(AppSuites, TheProviderPictureSuitesPrintTheirLines) {
    approvaltest::offscreenApplication();
    ::testing::internal::CaptureStdout();
    AppSelfTests::checks = 0;
    std::int64_t made = -1;
    try {
        made = ProviderMarkContracts::run();
    } catch (const AppSelfTests::Failure& failure) {
        ADD_FAILURE() << failure.description();
    }
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(made, 10);
    EXPECT_EQ(AppSelfTests::checks, 10);
    const std::string providers = std::to_string(ServiceCatalog::current().providers.size());
    EXPECT_EQ(printed, "  D63 provider marks \u2014 none ship: This build ships no provider mark "
                       "files: it holds no licence to the providers' logos. Every one of the " +
                           providers + " providers draws its short-name tile instead: 5 checks\n"
                           "  Provider covers \u2014 " +
                           providers + " distinct, decodable illustrations, complete catalog coverage\n");
}

// The account reads over the in-memory account and a fixture model on the main thread's
// loop.
TEST(AppSuites, TheAccountLiveReadSuiteCountsItsChecks) {
    approvaltest::offscreenApplication();
    EXPECT_EQ(checksOf(AccountLiveReadContracts::run), 26);
}

// The remote-approval views' suite over the fixture world: its sixteen checks, counted as
// the runner counts them. It runs on in-memory stores and brokers, so the owner's
// configuration, data and metadata directories (scratch ones here) stay empty.
TEST(AppSuites, TheRemoteApprovalViewSuiteCountsItsChecks) {
    approvaltest::offscreenApplication();
    testing::TemporaryDirectory scratch;
    const std::vector<std::string> variables = {"XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                                "XDG_STATE_HOME", "QUORVANE_METADATA_DIRECTORY"};
    std::vector<std::optional<std::string>> saved;
    for (const auto& name : variables) {
        const char* value = std::getenv(name.c_str());
        saved.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        std::filesystem::create_directory(scratch / name);
        ::setenv(name.c_str(), (scratch / name).c_str(), 1);
    }
    using Suite = RemoteApprovalViewContracts;
    const std::vector<std::pair<std::function<void()>, std::int64_t>> checks = {
        {Suite::consentCopyIsTheCoresAndIsWholeInOrder, 7},
        {Suite::theGateIsTheCoresAndIsNotRestated, 15},
        {Suite::theCapturesSwitchStaysInMemory, 3},
        {Suite::theSwitchRoutesThroughTheBrokerNotAStore, 12},
        {Suite::positionsRenderTheCoresTable, 5},
        {Suite::everyRefusalCodeHasItsOwnOwnerSentence, 38},
        {Suite::coverageEmptyNeverReadsAsTampering, 10},
        {Suite::outcomeCopyNamesTheDecidingDeviceFromThePair, 7},
        {Suite::armingPromptRendersTheWholeDisclosure, 13},
        {Suite::armingPromptDefaultsToDecline, 2},
        {Suite::unpairConfirmationStatesTheLiveGrantCount, 8},
        {Suite::deviceRowNeverCarriesAThumbprint, 7},
        {Suite::productionBannerComesFromTheProjection, 11},
        {Suite::try_pairingCeremonyIsTheProtocolsOwnPayload, 16},
        {Suite::presenceDiagnosticDistinguishesZeroFromNeverRead, 5},
        {Suite::theSeamsFivePathsBehave, 15},
    };
    for (std::size_t k = 0; k < checks.size(); ++k) {
        EXPECT_EQ(checksOf(checks[k].first), checks[k].second) << "check " << k + 1;
    }
    EXPECT_EQ(checksOf(Suite::run), 174);
    for (std::size_t k = 0; k < variables.size(); ++k) {
        EXPECT_TRUE(std::filesystem::is_empty(scratch / variables[k])) << variables[k];
        if (saved[k]) {
            ::setenv(variables[k].c_str(), saved[k]->c_str(), 1);
        } else {
            ::unsetenv(variables[k].c_str());
        }
    }
}

// A statement that is not the core's fails at its first wrong expectation, counted, with the
// suite's name and the fixed words; a blank paragraph counts once for the whole list.
TEST(AppSuites, TheRemoteApprovalConsentCheckNamesWhatIsWrong) {
    const auto& core = RemoteMirroringConsent::consentBody();
    const std::vector<std::string> body(core.begin(), core.end());
    struct Case {
        std::vector<std::string> paragraphs;
        std::string switchTitle;
        std::string declineLabel;
        std::int64_t counted;
        std::string message;
    };
    std::vector<std::string> blank = body;
    blank[2] = " \t ";
    blank[4] = "";
    std::vector<std::string> noApple = body;
    noApple[3] = "A push service receives a notification for each request.";
    const std::vector<Case> cases = {
        {{body.begin(), body.begin() + 4}, "Approve on my phone", "Not now", 1,
         "the consent statement is 4 paragraphs, not five"},
        {blank, "Approve on my phone", "Not now", 2, "a consent paragraph is empty"},
        {noApple, "Approve on my phone", "Not now", 4,
         "the consent statement does not name Apple, which receives the push and the timing"},
        {body, "Approve on phone", "Not now", 6, "the switch title is not D38's"},
        {body, "Approve on my phone", "", 7, "decline has no label, so it is not a real option"},
    };
    for (const auto& c : cases) {
        AppSelfTests::checks = 0;
        try {
            RemoteApprovalViewContracts::consentStatementHolds(c.paragraphs, c.switchTitle,
                                                               c.declineLabel);
            ADD_FAILURE() << "no failure for " << c.message;
        } catch (const AppSelfTests::Failure& failure) {
            EXPECT_EQ(failure.description(), "BL-099 remote-approval views: " + c.message);
        }
        EXPECT_EQ(AppSelfTests::checks, c.counted) << c.message;
    }
    EXPECT_EQ(checksOf([&] {
                  RemoteApprovalViewContracts::consentStatementHolds(body, "Approve on my phone",
                                                                     "Not now");
              }),
              7);
}

// The runner over the suites this build has, as the program runs it: from a worker while
// the main thread serves its loop. Every suite passes; the rail footer's line, then the
// provider marks' and covers' lines come before the pass text and the count.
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
    // The runner's own two and two, then the suites': sidebar 95, shell 7, 19 and 19,
    // router 133, provider copy 842, account rows 34, 33 and 5, tokens 45, 24 and 64, the
    // one-time value 109, credential rotation 29, resources 22, delivery 200, templates
    // 398, account reads 26, remote-approval views 174, regions 39, sign-in 200, landing
    // layout 67, rail footer 10, shell presentation 22, provider marks and covers 10.
    const std::int64_t total = 2 + 2 + 95 + 7 + 19 + 19 + 133 + 842 + 34 + 33 + 5 + 45 + 24 + 64 +
                               109 + 29 + 22 + 200 + 398 + 26 + 174 + 39 + 200 + 67 + 10 + 22 + 10;
    EXPECT_EQ(selftest::contents(out), std::string(AppSelfTests::passText) + std::to_string(total) + " checks\n");
    EXPECT_EQ(printed.find("  D60 rail footer"), 0u) << printed;
    const std::size_t marks = printed.find("\n  D63 provider marks \u2014 ");
    EXPECT_NE(marks, std::string::npos) << printed;
    EXPECT_NE(printed.find("\n  Provider covers \u2014 ", marks), std::string::npos) << printed;
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace app_suites_tests
}  // namespace quorvane
