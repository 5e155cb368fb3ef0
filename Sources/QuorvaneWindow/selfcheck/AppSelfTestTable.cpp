// The runner's step table over the suites this build has, in the runner's fixed order.
// `--self-test` stays refused until every suite of the order is in it: a run that skipped
// one would print the pass line for checks it never made.
#include "QuorvaneWindow/kit/LandingLayout.hpp"
#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"

namespace quorvane {

// Fills one Steps value with the suites to run and hands it back; no check runs here, since the
// table stores functions and lambdas to be called later. The sidebar step has a slot of its own
// because it is handed the runner's Check, while the two lists hold entries called without
// arguments. The lists stand on either side of the landing canvas height, so a suite's list and
// its place in that list both count for the order.
AppSelfTests::Steps AppSelfTests::builtSteps() {
    Steps steps;
    // The lambda passes on the Check it receives when it is called, so this suite reports through
    // the callback the runner gives it.
    steps.sidebarRegressions = [](const Check& check) { SidebarRegressionContracts::run(check); };
    steps.beforeLandingCanvas = {
        sidebarOrderContracts,
        navigationStructureContracts,
        quietCaptureContracts,
        sectionRouterContracts,
        providerCopyProvenance,
        accountRowSourceContracts,
        rowPatternContracts,
        settingsSecurityCopyContracts,
        apiTokenContractTypes,
        apiTokenFailureRules,
        apiTokenSourceContracts,
        oneTimeValueContracts,
        CredentialRotationContracts::run,
        InventoryViewContracts::ordering,
        InventoryViewContracts::emptyStatePrecedence,
        InventoryViewContracts::offers,
        InventoryViewContracts::paletteSource,
        DeliveryViewContracts::rotationStepperStates,
        DeliveryViewContracts::headlineDegradations,
        DeliveryViewContracts::statusChips,
        DeliveryViewContracts::offerRule,
        DeliveryViewContracts::theFieldPickerIsOfferedExactlyWhereTheBrokerRequiresOne,
        TemplateViewContracts::tokenMapping,
        TemplateViewContracts::resolutionToChips,
        TemplateViewContracts::createFromTemplate,
        TemplateViewContracts::railAndGrid,
        TemplateViewContracts::sponsorshipAndSelection,
        AccountLiveReadContracts::run,
        RemoteApprovalViewContracts::run,
        ConnectionRegionViewContracts::theTwoTablesAgree,
        ConnectionRegionViewContracts::thePickerIsOfferedOnlyWhereThereIsAChoice,
        ConnectionRegionViewContracts::whatGoesOnTheRecord,
        ConnectionRegionViewContracts::whatIsRendered,
        ConnectionRegionViewContracts::theReconnectSentence,
        ConnectionRegionViewContracts::theFourthProvisionedState,
        ConnectionRegionViewContracts::theRevocationStatusMessageReadsTheConstant,
        SignInContracts::run,
    };
    // Taken from the layout kit instead of being repeated as a number, so a change to the landing
    // canvas reaches this step without an edit here.
    steps.landingCanvasHeight = kit::LandingLayout::canvasHeight;
    // Plain functions and captureless lambdas can stand side by side here because each is called
    // with no argument.
    steps.afterLandingCanvas = {
        LandingLayoutContracts::everyLandingFitsTheWindow,
        LandingLayoutContracts::theSpotlightRowFitsTheWidth,
        LandingLayoutContracts::fitAlgorithm,
        LandingLayoutContracts::probeGate,
        [] { RailFooterContracts::run(); },
        [] { ShellPresentationContracts::run(); },
        [] { ProviderMarkContracts::run(); },
    };
    return steps;
}

}  // namespace quorvane
