#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvanePresentation/navigation/SettingsSections.hpp"

namespace quorvane {

// The `--self-test` runner: the application's built-in self-check suites, run once each in
// one fixed order on the main thread, every check counted in one counter. The first
// failing check ends the run with one line on standard error; a run in which every suite
// returns ends with the pass line and the count on standard output.
//
// A suite is a function that runs on the main thread and throws at its first failing
// check; one that waits for asynchronous work spins the main thread's event loop until
// the work reports done, within its own deadline, and never blocks the thread.
struct AppSelfTests {
    AppSelfTests() = delete;

    // What every failing check throws: the suite's name and what did not hold.
    class Failure : public std::exception {
      public:
        Failure(std::string suite, std::string message);

        const std::string& suite() const noexcept { return suite_; }
        const std::string& message() const noexcept { return message_; }
        // The suite, ": ", then the message.
        const std::string& description() const noexcept { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

      private:
        std::string suite_;
        std::string message_;
        std::string description_;
    };

    // The checks made in this process's run, reset when a run starts. Touched only on the
    // main thread.
    static std::int64_t checks;

    // One check: counts it, then throws Failure(suite, message) when `condition` is false.
    static void check(bool condition, std::string_view suite, std::string_view message);

    // The check function the sidebar regression suite is handed.
    using Check = std::function<void(bool condition, const std::string& message)>;
    using Suite = std::function<void()>;
    // The canvas height the landing layout gives a window of this height.
    using CanvasHeight = std::function<double(double windowHeight)>;

    // The suites in the runner's order, and what its own landing-layout step reads.
    struct Steps {
        // The first of all suites, handed the runner's check function.
        std::function<void(const Check&)> sidebarRegressions;
        // The suites after it, up to the sign-in suite, in order.
        std::vector<Suite> beforeLandingCanvas;
        // Read by the runner's own canvas-height step, which runs right after them.
        CanvasHeight landingCanvasHeight;
        // The landing-layout suites and the rest, in order.
        std::vector<Suite> afterLandingCanvas;
    };

    // Where the runner's jobs run: the main thread's loop in the program.
    using Executor = std::function<void(std::function<void()>)>;

    struct Output {
        std::FILE* standardOutput;
        std::FILE* standardError;
    };

    static constexpr std::string_view sidebarSuite = "Sidebar and landing regressions";
    static constexpr std::string_view runLoopSuite = "Headless run loop";
    static constexpr std::string_view runLoopMessage =
        "Headless main actor must run on the AppKit main thread";
    static constexpr std::string_view landingSuite = "landing layout (D48)";
    static constexpr std::string_view failurePrefix = "Quorvane app self-tests FAILED \u2014 ";
    // Followed by the count and " checks".
    static constexpr std::string_view passText =
        "Quorvane app self-tests passed: the quiet-capture gate, settings section router and "
        "deep links, provider detail copy provenance, row patterns and the "
        "honest-empty-state rule, the sign-out confirmation naming exactly what sign-out "
        "does rather than the account-side revoke it cannot promise, every account row's "
        "source and its state transitions, API token contract types, the 401-versus-403 "
        "rule, the live list/issue/revoke path through the fake account seam, the value "
        "spent exactly once and byte-scanned out of every rendered string, credential "
        "rotation state transitions, the Resources module's ordering, empty-state precedence "
        "and offer rules, the rotation stepper's states and the environment card's headline, "
        "template resolution to availability chips and create-from-template's records, the "
        "nine account reads and their refusal states, two-factor read from GET "
        "/api/mfa/status with no step-up the computer cannot have, the token_predates_mfa refusal "
        "kept apart from a revocation and an expiry, the pending-deletion card read from its "
        "own route and saying suspended rather than revoked, one explanation for "
        "account_deletion_pending on every read and every token operation that never signs "
        "this computer out, token lineage and what a revoke took, the three mint-and-revoke "
        "refusals each in the control plane's own words, a withheld backup-code count "
        "rendered as withheld rather than as zero, the remote-approval views' consent copy, "
        "gate, refusal sentences, full arming disclosure and unpair confirmation, D44's "
        "region picker and its four provisioned-resource states, D47's sign-in gate walked "
        "over every phase and every error a signed-out app can be in, the "
        "`quorvane://link/<id>` return accepted only for the authorization this app minted "
        "and refused with a value-free receipt otherwise, the sign-in URL's two query items "
        "on the pinned origin, the seven screen states and the enrolment offer that is asked "
        "once and blocks nothing, D48's landing layout \u2014 the content starting at the "
        "window's content edge rather than one title bar below it, every landing tab "
        "composing to no more than the window's content height at both the preferred and the "
        "minimum size, the spotlight row fitting the canvas width at both with the card it "
        "cannot show a page away rather than off the edge, and the fit algorithm's own "
        "promises (never overflow, never below a row's minimum, never stretch past its "
        "ideal, drop only from the end) over a swept range of canvas heights \u2014 ";


    // The window sizes of the landing layout's checks, in their order.
    struct WindowSize {
        std::string_view name;
        double width;
        double height;
    };
    static constexpr WindowSize preferredWindow{"preferred", 1200, 800};
    static constexpr WindowSize minimumWindow{"minimum", 640, 600};
    // What the canvas leaves of the window's height: the header band and the canvas's
    // padding above and below.
    static constexpr double headerBand = 76;
    static constexpr double canvasPadding = 40;

    // The run: resets the counter, checks on `mainActor` that it is the main thread,
    // before and after one yield to its loop, then runs the steps one after another and
    // writes the pass line or the failure line to `output`. Answers 0 (every suite
    // passed) or 1; never throws. Called from another thread than the one `mainActor`
    // runs jobs on, which must serve its loop meanwhile; the call waits for the run.
    static int run(const Steps& steps, const Executor& mainActor, Output output);
    // The same, writing to the process's standard output and error.
    static int run(const Steps& steps, const Executor& mainActor);

    // --- The suites ---------------------------------------------------------------

    // The suites this build has, in the runner's order: the sidebar regressions first;
    // the shell, settings, account, token, rotation, resources, delivery, template,
    // account-read, remote-approval, region and sign-in suites before the landing canvas;
    // the landing layout, the rail footer, the shell presentation and the provider pictures
    // after it.
    static Steps builtSteps();

    // Not counted: throws a Failure of `suite` when the value a later check needs is missing.
    static void require(bool holds, std::string_view suite, std::string_view message);

    // How long an asynchronous suite waits for one model operation.
    static constexpr std::chrono::seconds operationDeadline{30};
    // Starts an operation that calls its completion on the main thread, and serves the
    // main thread's event loop until it has; throws a Failure of `suite` naming `what`
    // when it does not finish within operationDeadline.
    static void awaitDone(const std::function<void(std::function<void()>)>& start,
                          std::string_view suite, std::string_view what);
    // Serves the main thread's event loop for `interval`.
    static void serveFor(std::chrono::milliseconds interval);

    // Shell and navigation.
    static void sidebarOrderContracts();
    static void navigationStructureContracts();
    static void quietCaptureContracts();
    // The settings catalog, its routes and deep links.
    static void sectionRouterContracts();
    // Provider pages' wording against the catalog.
    static void providerCopyProvenance();
    // Account rows, the row patterns and the sign-out wording.
    // Where an Account or User section's rows get their data: "local", "device" (this
    // Mac's device session) or "public"; and the routes it still cannot read.
    struct AccountRowSource {
        SettingsSection section;
        std::string kind;
        std::vector<std::string> gaps;
    };
    static const std::vector<AccountRowSource>& accountRowSources();
    static void accountRowSourceContracts();
    static void rowPatternContracts();
    static void settingsSecurityCopyContracts();
    // The API-token contract, its refusals and its model.
    static void apiTokenContractTypes();
    static void apiTokenFailureRules();
    static void apiTokenSourceContracts();
    // The one-time value of a newly issued token.
    static void oneTimeValueContracts();

    // The check the runner hands the sidebar suite: counts, and fails with that suite's name.
    static Check sidebarCheck();
};

// The profile menu at the foot of the sidebar, What's new and the shortcuts sheet. Prints
// its own line on success and answers the checks it made. Defined beside the rail footer.
struct RailFooterContracts {
    RailFooterContracts() = delete;
    static std::int64_t run();
};

// The two sidebar presentations, the five pages and the page stacks. Answers the checks it
// made.
struct ShellPresentationContracts {
    ShellPresentationContracts() = delete;
    static std::int64_t run();
};

// Replacing the credential behind a connection and undoing it, over in-memory documents.
struct CredentialRotationContracts {
    CredentialRotationContracts() = delete;
    static void run();
};

// The resources module: its sections, empty states, bind offers and the palette's inventory.
struct InventoryViewContracts {
    InventoryViewContracts() = delete;
    static void ordering();
    static void emptyStatePrecedence();
    static void offers();
    static void paletteSource();
};

// The delivery views: the rotation stepper, the environment card's headline, the deployed
// status chips, the destinations offered and the composite credential's field picker.
struct DeliveryViewContracts {
    DeliveryViewContracts() = delete;
    static void rotationStepperStates();
    static void headlineDegradations();
    static void statusChips();
    static void offerRule();
    static void theFieldPickerIsOfferedExactlyWhereTheBrokerRequiresOne();
};

// Provider regions from the catalog to the connection record and the page, and the
// provisioned-resource states and status texts that sit beside them.
struct ConnectionRegionViewContracts {
    ConnectionRegionViewContracts() = delete;
    static void theTwoTablesAgree();
    static void thePickerIsOfferedOnlyWhereThereIsAChoice();
    static void whatGoesOnTheRecord();
    static void whatIsRendered();
    static void theReconnectSentence();
    static void theFourthProvisionedState();
    static void theRevocationStatusMessageReadsTheConstant();
};

// The landing pages' layout at the two window sizes, the spotlight row, the fit algorithm
// and the development-only layout probe.
struct LandingLayoutContracts {
    LandingLayoutContracts() = delete;
    static constexpr std::array<AppSelfTests::WindowSize, 2> sizes{AppSelfTests::preferredWindow,
                                                                   AppSelfTests::minimumWindow};
    static void everyLandingFitsTheWindow();
    static void theSpotlightRowFitsTheWidth();
    static void fitAlgorithm();
    static void probeGate();
};

// The provider mark files this build ships, with their manifest and provenance; where none
// ship, as in this build, the short-name tiles every page draws instead. Prints its own
// line, then runs the cover suite, and answers the checks both made.
struct ProviderMarkContracts {
    ProviderMarkContracts() = delete;
    static std::int64_t run();
};

// The provider cover illustrations: distinct, decodable, one for every catalog provider.
// Prints its own line and answers the checks it made.
struct ProviderCoverContracts {
    ProviderCoverContracts() = delete;
    static std::int64_t run();
};

// The account reads over the in-memory fixture: states, refusals, copy and cards.
struct AccountLiveReadContracts {
    AccountLiveReadContracts() = delete;
    static void run();
};

// The phone-approval views and models over the in-memory broker and stores: the consent
// statement and the mirroring gate, the switch's broker calls, the refusal and outcome
// copy, the arming disclosure, the paired phones, the production banner, the pairing
// ceremony, the presence row and the five broker seams. Runs on the main thread and
// serves its event loop while a model works.
struct RemoteApprovalViewContracts {
    RemoteApprovalViewContracts() = delete;
    static constexpr std::string_view suite = "BL-099 remote-approval views";
    static void run();
    static void consentCopyIsTheCoresAndIsWholeInOrder();
    static void theGateIsTheCoresAndIsNotRestated();
    static void theCapturesSwitchStaysInMemory();
    static void theSwitchRoutesThroughTheBrokerNotAStore();
    static void positionsRenderTheCoresTable();
    static void everyRefusalCodeHasItsOwnOwnerSentence();
    static void coverageEmptyNeverReadsAsTampering();
    static void outcomeCopyNamesTheDecidingDeviceFromThePair();
    static void armingPromptRendersTheWholeDisclosure();
    static void armingPromptDefaultsToDecline();
    static void unpairConfirmationStatesTheLiveGrantCount();
    static void deviceRowNeverCarriesAThumbprint();
    static void productionBannerComesFromTheProjection();
    static void try_pairingCeremonyIsTheProtocolsOwnPayload();
    static void presenceDiagnosticDistinguishesZeroFromNeverRead();
    static void theSeamsFivePathsBehave();

    // The first check's expectations over a statement, a switch title and a decline label.
    static void consentStatementHolds(const std::vector<std::string>& paragraphs,
                                      std::string_view switchTitle, std::string_view declineLabel);
};

// The project templates as the rail, the grid, the cards and the start-from-template sheet
// show them, and what creating a project from one records.
struct TemplateViewContracts {
    TemplateViewContracts() = delete;
    static void tokenMapping();
    static void resolutionToChips();
    static void createFromTemplate();
    static void railAndGrid();
    static void sponsorshipAndSelection();
};

// The sign-in gate: the phases, the return URLs, the sign-in URL, the state machine, the
// second-factor offer, the development routes and the texts. Runs on the main thread and
// serves its event loop while the model works.
struct SignInContracts {
    SignInContracts() = delete;
    static void run();
    static void theRouteWalk();
    static void theReturnURL();
    static void theSignInURL();
    static void theStateMachine();
    static void theEnrolmentOffer();
    static void theFixtureRouteIsDevelopmentOnly();
    static void theCopy();
};

// The sidebar and its landing routes. Every check goes through the check it is handed.
struct SidebarRegressionContracts {
    SidebarRegressionContracts() = delete;
    using Check = AppSelfTests::Check;
    // Thrown when the code under check answers in a shape that makes the later checks
    // meaningless; it carries no text of its own.
    struct ContractFailure : std::exception {
        const char* what() const noexcept override;
    };
    static void run(const Check& check);
};

}  // namespace quorvane
