#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvanePresentation/navigation/SettingsSections.hpp"

namespace quorvane {

// The application's built-in self-checks (`--self-test`): the shared check counter, the
// one failure every suite throws, and the suites themselves. Each suite builds its own
// fixtures and doubles in memory and never touches user defaults, files, the keychain or
// the network. A check is counted as soon as its condition is evaluated, whether it holds
// or not, so a failing run still says how far it got; a guard that only obtains a value
// the later checks need throws without being counted. Everything here runs on the main
// thread.
struct AppSelfTests {
    AppSelfTests() = delete;

    // What did not hold, and in which suite. Its description is "<suite>: <message>".
    class Failure : public std::exception {
      public:
        Failure(std::string suite, std::string message);
        const std::string& suite() const noexcept { return suite_; }
        const std::string& message() const noexcept { return message_; }
        const std::string& description() const noexcept { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

      private:
        std::string suite_;
        std::string message_;
        std::string description_;
    };

    // The checks performed in this process.
    static std::int64_t checks;

    // Counts one check; throws a Failure of `suite` when it does not hold.
    static void expect(bool holds, std::string_view suite, std::string_view message);
    // A counted check that cannot fail: the place a suite's total keeps for it.
    static void countHolding() { ++checks; }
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

    // The check the sidebar suite is handed: counts, and fails with its suite's name.
    using SidebarCheck = std::function<void(bool, std::string_view)>;
    static SidebarCheck sidebarCheck();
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
    using Check = AppSelfTests::SidebarCheck;
    // Thrown when the code under check answers in a shape that makes the later checks
    // meaningless; it carries no text of its own.
    struct ContractFailure : std::exception {
        const char* what() const noexcept override;
    };
    static void run(const Check& check);
};

}  // namespace quorvane
