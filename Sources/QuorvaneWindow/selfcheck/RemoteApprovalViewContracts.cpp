// The phone-approval views and models over the fixture world: the views render the core's
// own texts and rules and never restate them, every model reaches the broker only through
// its seam and in a fixed order, and a broker that fails or is missing shows as a refusal
// with a sentence, never as an empty list. Everything runs on in-memory stores and brokers;
// the one file read is the committed pairing word list, and nothing is written anywhere.
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneApp/desktop/MainThread.hpp"
#include "QuorvaneWindow/pages/remote/RemotePairingCeremonySheet.hpp"
#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"
#include "QuorvaneWindow/selfcheck/RemoteApprovalFixtures.hpp"
#include "QuorvaneWindow/selfcheck/SelfCheckText.hpp"
#include "QuorvaneWindow/workspace/ProductionBannerModel.hpp"
#include "QuorvaneWindow/workspace/RemoteApprovalEnvironment.hpp"
#include "QuorvaneWindow/workspace/RemoteArmingModel.hpp"
#include "QuorvaneWindow/workspace/RemoteDevicesModel.hpp"
#include "QuorvaneWindow/workspace/RemoteMirroringModel.hpp"
#include "QuorvaneWindow/workspace/RemotePairingCeremonyModel.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/remote/RemoteDecisionVerification.hpp"
#include "QuorvaneCore/remote/RemoteMirrorEligibility.hpp"
#include "QuorvaneCore/remote/RemoteMirroringSetting.hpp"
#include "QuorvaneCore/remote/RemoteSASWordlist.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePresentation/content/remote/ProductionBannerContent.hpp"
#include "QuorvanePresentation/content/remote/RemoteArmingContent.hpp"
#include "QuorvanePresentation/content/remote/RemoteDecisionOutcomeContent.hpp"
#include "QuorvanePresentation/content/remote/RemoteDevicesContent.hpp"
#include "QuorvanePresentation/projections/ReceiptLine.hpp"
#include "QuorvanePresentation/content/remote/RemotePairingContent.hpp"
#include "QuorvanePresentation/content/settings/SettingsWorkspaceSectionsContent.hpp"

namespace quorvane {

namespace {

using namespace selfcheck_text;
using Self = RemoteApprovalViewContracts;
using Position = RemoteMirrorEligibility::Position;

// A message is built before the call whether or not the check holds, so an expression inside it
// must be valid in both cases. That is why messages here print counts and lists and don't
// dereference a value that may be absent.
void viewCheck(bool holds, std::string_view message) {
    AppSelfTests::check(holds, Self::suite, message);
}

// Used where the lines after it depend on the condition, for instance in front of a dereference of
// an optional or of a list's first element. Conditions that later lines can live without go
// through viewCheck.
void viewGuard(bool holds, std::string_view message) {
    AppSelfTests::require(holds, Self::suite, message);
}

// The explicit std::string is needed because a string literal and a string_view can't be joined
// with plus.
std::string inQuotes(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// Spaces and tabs only: a paragraph of line breaks is not blank by this rule.
bool isBlankParagraph(std::string_view text) {
    // An empty text has no such character either, so it counts as blank: both "" and " \t " give
    // true, while "a" gives false.
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

// The clock every model that takes one gets here: always the fixture instant.
const platform::Clock& fixtureClock() {
    // The clock is a function-local static because its address is handed out through
    // fixtureEnvironment(): a model may keep that pointer for its whole life. No test here
    // advances it, so sharing one clock can't let one test disturb another.
    static const platform::ManualClock clock(RemoteApprovalFixture::instant());
    return clock;
}

RemoteApprovalEnvironment fixtureEnvironment() {
    RemoteApprovalEnvironment environment;
    // The environment holds a plain pointer and does not own the clock. The static behind
    // fixtureClock() outlives every environment made here.
    environment.clock = &fixtureClock();
    return environment;
}

// Runs one model operation to its end, serving the main thread's loop meanwhile.
void awaitModel(const std::function<void(std::function<void()>)>& operation,
                std::string_view what) {
    // The operation receives a completion callback and has to call it for the wait to end. Callers
    // pass lambdas that capture local models by reference, which works because those models stay
    // in scope until this returns.
    AppSelfTests::awaitDone(operation, Self::suite, what);
}

// The broker double logs this id as "acknowledge:fixture-phone", and the expected call lists in
// the broker test spell that text out. Changing the id means changing those lists too.
constexpr std::string_view consentPhone = "fixture-phone";

// The command that runs this source tree's build from the command line, named where the
// word list must come from the repository copy.
constexpr std::string_view buildTreeCommand = "build/bin/quorvane";

// The committed word list, found from this file's own place in the source tree:
// <root>/Sources/QuorvaneWindow/selfcheck/<this file>.
std::filesystem::path committedWordlist() {
    // The path is the one the compiler was given. If that was relative, the result is relative too
    // and resolves against the working directory of the process.
    std::filesystem::path root(__FILE__);
    // The four steps strip the file name, then selfcheck, then QuorvaneWindow, then Sources, which
    // leaves the root. Moving this file to another depth means changing the count, or the list is
    // looked for in the wrong directory.
    for (int component = 0; component < 4; ++component) {
        root = root.parent_path();
    }
    return root / std::string(RemoteSASWordlist::repositoryRelativePath);
}

// True both for a broker that failed and for one that is missing; the last test tells those two
// apart by the state's kind and gap.
bool isRefusalState(const RemoteDevicesState& state) {
    return state.isRefusal();
}

}  // namespace

void RemoteApprovalViewContracts::run() {
    // Checked before anything else because the model operations are waited for by serving the main
    // thread's loop, which has to be done from that thread.
    viewGuard(MainThread::isCurrent(),
              "the remote-approval views' suite is not on the main thread");
    // The order of the calls carries no state: each test builds its own models, stores and
    // brokers, and what they share is the constant fixture values and a clock that stands still.
    consentCopyIsTheCoresAndIsWholeInOrder();
    theGateIsTheCoresAndIsNotRestated();
    theCapturesSwitchStaysInMemory();
    theSwitchRoutesThroughTheBrokerNotAStore();
    positionsRenderTheCoresTable();
    everyRefusalCodeHasItsOwnOwnerSentence();
    coverageEmptyNeverReadsAsTampering();
    outcomeCopyNamesTheDecidingDeviceFromThePair();
    armingPromptRendersTheWholeDisclosure();
    armingPromptDefaultsToDecline();
    unpairConfirmationStatesTheLiveGrantCount();
    deviceRowNeverCarriesAThumbprint();
    productionBannerComesFromTheProjection();
    try_pairingCeremonyIsTheProtocolsOwnPayload();
    presenceDiagnosticDistinguishesZeroFromNeverRead();
    theSeamsFivePathsBehave();
}

// Reports through viewCheck and returns nothing. The wording arrives as plain arguments, so the
// rules below apply to whatever statement the caller hands in and don't depend on where it is
// stored.
void RemoteApprovalViewContracts::consentStatementHolds(const std::vector<std::string>& paragraphs,
                                                        std::string_view switchTitle,
                                                        std::string_view declineLabel) {
    viewCheck(
        paragraphs.size() == 5,
        "the consent statement is " + std::to_string(paragraphs.size()) + " paragraphs, not five");
    // Stays true for an empty list, so this flag alone would accept a statement with no
    // paragraphs; the count check above covers that case.
    bool noneBlank = true;
    std::string joined;
    for (const std::string& paragraph : paragraphs) {
        noneBlank = noneBlank && !isBlankParagraph(paragraph);
        // The separator is skipped while the text is still empty, so the joined text doesn't start
        // with a space. Joining lets the phrases below sit in whichever paragraph the statement
        // puts them.
        joined += (joined.empty() ? "" : " ") + paragraph;
    }
    viewCheck(noneBlank, "a consent paragraph is empty");
    viewCheck(contains(joined, "Quorvane's servers"),
              "the consent statement does not name the control plane");
    viewCheck(contains(joined, "Apple"),
              "the consent statement does not name Apple, which receives the push and the timing");
    viewCheck(contains(joined, "never contains a credential"),
              "the consent statement does not say what is never sent");
    // Compared for exact equality, unlike the body, where a phrase is enough: any change to the
    // title's wording or case fails here.
    viewCheck(switchTitle == "Approve on my phone", "the switch title is not D38's");
    viewCheck(!declineLabel.empty(), "decline has no label, so it is not a real option");
}

// Hands the core's own constants to the shared rules. The paragraphs are copied into a vector by
// iterators, so the core's container type doesn't matter here.
void RemoteApprovalViewContracts::consentCopyIsTheCoresAndIsWholeInOrder() {
    const auto& body = RemoteMirroringConsent::consentBody();
    consentStatementHolds(std::vector<std::string>(body.begin(), body.end()),
                          RemoteMirroringConsent::switchTitle,
                          RemoteMirroringConsent::consentDeclineLabel);
}

// Walks one switch through its whole life on a recording store: fresh, asked, declined, asked
// again, accepted, turned off. The steps share one model, so each check depends on the state the
// steps before it left behind.
void RemoteApprovalViewContracts::theGateIsTheCoresAndIsNotRestated() {
    auto store = std::make_shared<RecordingMirroringStore>(RemoteMirroringSetting{});
    // The cast changes the pointer's type and shares ownership. The model and this test therefore
    // hold the same store, and the writes counted at the end are the model's own.
    RemoteMirroringModel model(std::static_pointer_cast<RemoteMirroringSettingStore>(store),
                               fixtureEnvironment());

    viewCheck(model.setting().needsConsentScreen(), "a fresh computer does not need the consent screen");
    viewCheck(model.setting().effectivePosition() == Position::off,
              "a fresh computer's effective position is not off");

    // With no acknowledgement on record, the request must raise the statement and change nothing
    // else: "always" is wanted, but the effective position is still off until the statement is
    // accepted.
    awaitModel([&](auto done) { model.requestPosition(Position::always, std::nullopt, done); },
               "choosing a position");
    viewCheck(model.isPresentingConsent(),
              "choosing a position with no acknowledgement did not raise the statement");
    viewCheck(model.setting().effectivePosition() == Position::off,
              "choosing a position with no acknowledgement changed what is in force");

    model.decline();
    viewCheck(!model.isPresentingConsent(), "declining left the statement up");
    // Declining must leave no trace in the setting. If it recorded an acknowledgement, the next
    // request would take effect without the statement being shown.
    viewCheck(model.setting().needsConsentScreen(), "declining recorded an acknowledgement");
    viewCheck(model.setting().effectivePosition() == Position::off, "declining left mirroring on");

    // Declining ended the first request, so the position has to be asked for again. The acceptance
    // that follows passes a phone id and no position, so the model itself must remember that
    // "always" raised the statement.
    awaitModel([&](auto done) { model.requestPosition(Position::always, std::nullopt, done); },
               "choosing a position again");
    awaitModel([&](auto done) { model.acceptConsent(std::string(consentPhone), done); },
               "accepting the statement");
    viewCheck(!model.setting().needsConsentScreen(), "accepting did not record an acknowledgement");
    viewCheck(model.setting().effectivePosition() == Position::always,
              "accepting did not apply the position that raised the screen");

    awaitModel([&](auto done) { model.requestPosition(Position::off, std::nullopt, done); },
               "turning the switch off");
    // Off is the effective position both here and on a fresh computer. The two are told apart by
    // needsConsentScreen(): false here because the acknowledgement survives, true on a fresh
    // computer. Losing it would bring the statement up again at the next move.
    viewCheck(model.setting().effectivePosition() == Position::off,
              "turning the switch off did not turn it off");
    viewCheck(!model.setting().needsConsentScreen(),
              "turning the switch off threw away the acknowledgement");
    viewCheck(model.stateSentence() == "Nothing is ever sent. Approvals happen on this computer only.",
              "the sentence under the switch is not the core's for the position in force");
    // The sequence should leave two saves, one for the acceptance and one for the move to off.
    // Raising the statement twice and declining it once must add none, so a count above two points
    // to a write in one of those steps.
    viewCheck(store->saved.size() == 2, "the switch wrote " + std::to_string(store->saved.size()) +
                                            " times; accepting and moving are the only two writes");
    // The emptiness test has to come first, since back() on an empty vector is undefined. A failed
    // count above does not rule that case out here.
    viewCheck(!store->saved.empty() && store->saved.back() == model.setting(),
              "what the switch last wrote is not what it is showing");
    viewCheck(store->setting == model.setting(),
              "the store and the switch disagree about the position in force");
}

// The capture route needs the switch past its statement without anyone answering it. This checks
// that one call takes a fresh setting to an acknowledged one, on a store that lives in memory.
void RemoteApprovalViewContracts::theCapturesSwitchStaysInMemory() {
    auto store = std::make_shared<InMemoryRemoteMirroringStore>(RemoteMirroringSetting{});
    RemoteMirroringModel model(std::static_pointer_cast<RemoteMirroringSettingStore>(store),
                               fixtureEnvironment());
    viewCheck(model.setting().needsConsentScreen(),
              "a fresh capture already needs no consent screen");
    // Called directly and without a completion callback, so its effect must be in place when it
    // returns; the checks below read the setting at once.
    model.acknowledgeForCapture();
    viewCheck(!model.setting().needsConsentScreen(),
              "the capture drive did not record an acknowledgement");
    // No position was requested here, so what comes into force is the setting's default, "when
    // away". The consent tests land on "always" because they ask for it.
    viewCheck(model.setting().effectivePosition() == Position::whenAway,
              "the capture drive did not land on \u00a73.7's default");
}

// Follows the same path as the store test, but over a broker that logs its mirroring calls.
// Comparing the whole log after each step fixes which calls are made, how often and in what order.
void RemoteApprovalViewContracts::theSwitchRoutesThroughTheBrokerNotAStore() {
    auto broker = InMemoryRemoteApprovalBroker::withFixturePhones();
    // Built on a null broker so that the state before any read can be looked at. The model must
    // report the default setting then and must not need a broker until one is attached.
    RemoteMirroringModel model{std::shared_ptr<RemoteApprovalBroker>()};
    viewCheck(model.setting() == RemoteMirroringSetting{},
              "a freshly constructed model already has a position, before it has read anything");

    awaitModel([&](auto done) { model.attach(broker, done); }, "attaching the broker");
    viewCheck(model.setting().needsConsentScreen(), "a fresh broker's setting needs consent");
    // The log must hold exactly one "read". A second read, or an acknowledgement or a move made
    // while attaching, would make the lists differ.
    viewCheck(
        broker->mirroringCalls() == std::vector<std::string>{"read"},
        "attaching did not read the broker exactly once, read " + listed(broker->mirroringCalls()));

    awaitModel([&](auto done) { model.requestPosition(Position::always, std::nullopt, done); },
               "choosing a position");
    viewCheck(model.isPresentingConsent(),
              "choosing a position with no acknowledgement did not raise the statement");
    // The log is unchanged from before the request: raising the statement is the model's own
    // affair, and a request nobody has accepted must not reach the broker.
    viewCheck(broker->mirroringCalls() == std::vector<std::string>{"read"},
              "raising the statement reached the broker");

    awaitModel([&](auto done) { model.acceptConsent(std::string(consentPhone), done); },
               "accepting the statement");
    viewCheck(!model.setting().needsConsentScreen(),
              "accepting through the broker did not record an acknowledgement");
    viewCheck(model.setting().effectivePosition() == Position::always,
              "accepting did not apply the position that raised the statement");
    // The acknowledgement has to come before the move. The move puts mirroring in force, and the
    // consent it rests on must already be on record at that point. The comparison is ordered, so
    // the two calls swapped would fail.
    const std::vector<std::string> accepted{"read", "acknowledge:fixture-phone", "move:always"};
    viewCheck(broker->mirroringCalls() == accepted, "accepting called " +
                                                        listed(broker->mirroringCalls()) +
                                                        ", not read-then-acknowledge-then-move");

    awaitModel([&](auto done) { model.requestPosition(Position::off, std::nullopt, done); },
               "turning the switch off");
    viewCheck(model.setting().effectivePosition() == Position::off,
              "turning the switch off through the broker did not turn it off");
    // Turning off adds a single "move:off". It needs no second acknowledgement, because the one
    // recorded earlier still stands, and no fresh read.
    const std::vector<std::string> turnedOff{"read", "acknowledge:fixture-phone", "move:always",
                                             "move:off"};
    viewCheck(broker->mirroringCalls() == turnedOff,
              "turning the switch off called " + listed(broker->mirroringCalls()));

    // A second model is used so that the failed read starts from a clean state and can't be
    // confused with the message or setting left by the working broker.
    RemoteMirroringModel refused{std::shared_ptr<RemoteApprovalBroker>()};
    awaitModel(
        [&](auto done) {
            refused.attach(
                std::make_shared<RefusingRemoteApprovalBroker>("the broker is unavailable"), done);
        },
        "attaching a refusing broker");
    // The message is optional, so it is tested before it is dereferenced. The text must contain
    // "unavailable", which is part of the sentence the refusing broker was given.
    viewCheck(refused.message() && contains(*refused.message(), "unavailable"),
              "a refusing broker's read did not surface a message");
    viewCheck(refused.messageIsError(), "a refusing broker's read was not reported as an error");
}

void RemoteApprovalViewContracts::positionsRenderTheCoresTable() {
    // Runs over the core's own list of positions, so a position added there has its title and
    // detail checked here without an edit. The fixed count below then fails until someone has
    // looked at the new one.
    for (Position position : RemoteMirrorEligibility::allPositions) {
        const auto label = RemoteMirroringConsent::label(position);
        viewCheck(!label.title.empty() && !label.detail.empty(),
                  "position " + RemoteMirrorEligibility::rawValue(position) +
                      " has no label or no sentence");
    }
    viewCheck(RemoteMirrorEligibility::allPositions.size() == 3, "there are not three positions");
    viewCheck(contains(RemoteMirroringConsent::label(Position::off).detail, "Nothing is ever sent"),
              "the Off position does not say nothing is ever sent");
}

// Runs over the core's list of reasons, so a new reason needs a distinct sentence of its own that
// says nothing was approved and does not show the raw code.
void RemoteApprovalViewContracts::everyRefusalCodeHasItsOwnOwnerSentence() {
    std::set<std::string> seen;
    for (RemoteRefusalReason reason : RemoteRefusalReason::allCases()) {
        const std::string& code = reason.rawValue();
        const std::string sentence = RemoteRefusalCopy::sentence(code);
        viewCheck(!contains(sentence, code), code + "'s owner sentence prints the code");
        // Both capitalizations are accepted so that the phrase can open a sentence or stand inside
        // one.
        viewCheck(contains(sentence, "Nothing was approved") ||
                      contains(sentence, "nothing was approved"),
                  code + "'s sentence never says that nothing was approved");
        // insert() reports false in its second member when the same text is already in the set. Of
        // two codes with one sentence, the later one is therefore the one named in the message.
        viewCheck(seen.insert(sentence).second, code + " shares its sentence with another code");
        // The way back from raw text to reason must lead to the same sentence, since a code may
        // arrive as a string. The parsed value is optional and is tested before use.
        const auto parsed = RemoteRefusalReason::from(code);
        viewCheck(parsed && RemoteRefusalCopy::sentence(parsed->rawValue()) == sentence,
                  "looking " + code + " up by raw value gives a different sentence");
    }
    // Stands for a code this build has no name for. The fallback must admit that it is unknown
    // without echoing the raw text to the owner.
    const std::string unknown = RemoteRefusalCopy::sentence("some_future_reason");
    viewCheck(!contains(unknown, "some_future_reason"), "an unknown code is printed on screen");
    viewCheck(contains(unknown, "does not have a name for"),
              "an unknown code does not say it is unknown");
}

// An empty coverage means the owner's choices and the request don't overlap, which is an ordinary
// mistake. The wording has to say that and must not suggest that somebody interfered with the
// request.
void RemoteApprovalViewContracts::coverageEmptyNeverReadsAsTampering() {
    const std::string sentence = RemoteRefusalCopy::sentence("coverage_empty");
    viewCheck(contains(sentence, "don't cover anything in this request"),
              "coverage_empty does not read as the protocol requires");
    // Lowered first so that a capitalized "Tampering" is caught as well. Words added to the list
    // below must therefore be in lower case, or they can never match.
    const std::string lowered = lower(sentence);
    for (std::string_view word : {"tamper", "forged", "altered", "attack", "mismatch"}) {
        viewCheck(!contains(lowered, word), "coverage_empty's sentence contains " + inQuotes(word));
    }
    // The same reason is then checked on the full card, which adds which check refused the
    // decision and what the phone was told to the sentence tested above.
    const RemoteDecisionOutcomeCopy copy(RemoteApprovalFixture::refusedCoverageEmpty());
    viewCheck(copy.isRefusal, "a refused outcome is not reported as a refusal");
    viewCheck(contains(copy.body, "Check 9b"),
              "the refusal does not name the check it happened at");
    viewCheck(contains(copy.body, "don't cover anything"),
              "the refusal card does not carry the coverage sentence");
    viewCheck(contains(copy.body, "request had changed"),
              "the refusal card does not say what the phone was told");
}

void RemoteApprovalViewContracts::outcomeCopyNamesTheDecidingDeviceFromThePair() {
    const RemoteDecisionOutcomeCopy remote(RemoteApprovalFixture::allowedOnce());
    viewCheck(contains(remote.headline, "Tovi's iPhone"),
              "a remote decision does not name the phone that made it");
    // Only the kind is filled in, so no deciding device is set on this projection. The kind is the
    // same as the fixture's remote one, so the headlines can differ through the device and not
    // through the outcome.
    RemoteDecisionOutcomeProjection localOutcome;
    localOutcome.kind = RemoteDecisionOutcomeProjection::Kind::allowedOnce;
    const RemoteDecisionOutcomeCopy local(localOutcome);
    viewCheck(!contains(local.headline, "on "), "a local decision claims a deciding device");
    const RemoteDecisionOutcomeCopy pending(RemoteApprovalFixture::grantedPendingArm());
    // The two fixtures cover both sides of the chip: the pending grant reaches production and
    // shows it, the single allowance does not and must leave it out.
    viewCheck(pending.showsProductionChip,
              "a production-covering decision does not carry the production chip");
    viewCheck(!remote.showsProductionChip,
              "a decision that covered no production carries the production chip");
    viewCheck(contains(pending.body, "authorizes nothing"),
              "a pendingArm outcome does not say it authorizes nothing");
    const RemoteDecisionOutcomeCopy waiting(RemoteApprovalFixture::noDecisionYet());
    // Waiting is neither an approval nor a refusal. Showing it as a refusal would tell the owner
    // that something was decided when the phone has not answered yet.
    viewCheck(!waiting.isRefusal, "waiting is reported as a refusal");
    viewCheck(contains(waiting.body, "Nothing has been answered"),
              "waiting does not say nothing has been answered");
}

// Checks the rows against the projection they are made from: each label it carries must turn up
// somewhere, because the owner arms the grant on the strength of what is shown.
void RemoteApprovalViewContracts::armingPromptRendersTheWholeDisclosure() {
    const RemoteArmingDisclosureProjection& prompt = RemoteApprovalFixture::armingPrompt();
    const auto rows = RemoteArmingCopy::rows(prompt);
    std::string rendered;
    for (const auto& row : rows) {
        // The values are joined into one text so that a label can be found in whichever row holds
        // it. The " | " between them keeps the end of one value from running into the start of the
        // next.
        rendered += (rendered.empty() ? "" : " | ") + row.value;
    }
    viewCheck(contains(rendered, prompt.scopeLabel), "the prompt does not render the scope");
    viewCheck(contains(rendered, prompt.durationLabel), "the prompt does not render the duration");
    for (const auto& label : prompt.environmentLabels) {
        viewCheck(contains(rendered, label), "the prompt drops environment " + inQuotes(label));
    }
    // Each operation by the words the window names it by.
    for (const auto& label : prompt.operationLabels) {
        // The rows show an operation's title and not its identifier, so the label goes through the
        // same translation before the search. Looking for the raw identifier would test for text
        // that isn't meant to be there.
        viewCheck(contains(rendered, ReceiptLine::operationTitle(label)),
                  "the prompt drops operation " + inQuotes(label));
    }
    for (const auto& label : prompt.mutationLabels) {
        viewCheck(contains(rendered, label), "the prompt drops mutation " + inQuotes(label));
    }
    for (const auto& label : prompt.productionEnvironmentLabels) {
        viewCheck(contains(rendered, label),
                  "the prompt drops production environment " + inQuotes(label));
    }
    viewCheck(contains(rendered, prompt.decidingDeviceName),
              "the prompt does not name the deciding device");
    // Returns an iterator into the list it is given, or its end when no row has that exact label.
    // The list must outlive the result, which is why both row vectors are named locals.
    auto labelled = [](const std::vector<RemoteArmingCopy::Row>& list, std::string_view label) {
        return std::find_if(list.begin(), list.end(),
                            [&](const auto& row) { return row.label == label; });
    };
    viewCheck(labelled(rows, "Production") != rows.end(),
              "a production-covering prompt has no production row");

    // A copy, because the fixture prompt is a shared constant. It is cut down to one preview
    // environment, one listing operation, no mutation and no production.
    RemoteArmingDisclosureProjection reduced = prompt;
    reduced.environmentLabels = {"checkout-web / Preview"};
    reduced.operationLabels = {"vercel.list_projects"};
    reduced.mutationLabels = {};
    reduced.includesProduction = false;
    reduced.productionEnvironmentLabels = {};
    reduced.defaultsToDecline = true;
    const auto reducedRows = RemoteArmingCopy::rows(reduced);
    viewCheck(labelled(reducedRows, "Production") == reducedRows.end(),
              "a prompt that covers no production still shows a production row");
    // An absent fact is shown in two ways. The production row disappears when no production is
    // covered, while the row for changes stays and says "nothing", so that a harmless grant states
    // it outright. The end test must come before the dereference.
    const auto changes = labelled(reducedRows, "Changes a resource");
    viewCheck(changes != reducedRows.end() && changes->value == "nothing",
              "a grant that changes nothing does not say so");
}

void RemoteApprovalViewContracts::armingPromptDefaultsToDecline() {
    viewCheck(RemoteApprovalFixture::armingPrompt().defaultsToDecline,
              "the fixture prompt does not default to decline, so the view's branch is untested");
    // The values are matched to the fields by position, so a field added or moved in the
    // projection means going through this list again. The false belongs to a prompt without
    // production; the closing true is the default to decline read below.
    const RemoteArmingDisclosureProjection placeholder{
        UUID::random(), "s", "d", fixtureClock().now(), {}, {}, {}, false, {}, "n", "r", true};
    viewCheck(placeholder.defaultsToDecline, "a prompt built to default to decline does not");
}

void RemoteApprovalViewContracts::unpairConfirmationStatesTheLiveGrantCount() {
    const RemotePairedDevice& first = RemoteApprovalFixture::phones().at(0);
    const RemotePairedDevice& second = RemoteApprovalFixture::phones().at(1);
    const std::string confirmation = RemoteDevicesCopy::unpairConfirmation(first);
    // The phrase stops before the plural ending, so it fits one grant as well as several. The
    // first fixture phone has 2 live grants, so the text looked for is "2 live grant", which "2
    // live grants" contains.
    viewCheck(contains(confirmation, std::to_string(first.liveGrantCount) + " live grant"),
              "the confirmation does not state the live grant count");
    viewCheck(contains(confirmation, std::to_string(first.pendingArmCount)),
              "the confirmation does not state how many are waiting to be armed");
    viewCheck(contains(confirmation, "cannot be undone"),
              "the confirmation does not say the unpair is irreversible");
    viewCheck(contains(confirmation, "does not bring the grants back"),
              "the confirmation does not say re-pairing restores nothing");
    // The second phone has nothing live, and the zero must still be written out: leaving the count
    // away would not tell the owner whether anything is about to end.
    viewCheck(contains(RemoteDevicesCopy::unpairConfirmation(second), "0 live grants"),
              "a phone with no live grants does not state the zero it is ending");
    // Zero, one and three cover the three forms of the sentence: none, the singular "was ended"
    // and the plural "were ended".
    viewCheck(contains(RemoteDevicesCopy::endedSentence(0), "none were ended"),
              "ending nothing does not say so");
    viewCheck(contains(RemoteDevicesCopy::endedSentence(1), "1 live grant was ended"),
              "ending one grant reads wrongly");
    viewCheck(contains(RemoteDevicesCopy::endedSentence(3), "3 live grants were ended"),
              "ending three grants reads wrongly");
}

void RemoteApprovalViewContracts::deviceRowNeverCarriesAThumbprint() {
    // Matches 24 or more characters in a row from the letters, digits, hyphen and underscore of
    // URL-safe base64. A space breaks the run, so ordinary words don't match, but the fixture
    // device ids, at 36 characters with hyphens, would. It is static so that it is compiled once.
    static const std::regex thumbprintShaped("[A-Za-z0-9_-]{24,}");
    for (const RemotePairedDevice& phone : RemoteApprovalFixture::phones()) {
        const std::string row = RemoteDevicesCopy::rowDetail(phone);
        viewCheck(contains(row, "live grant"),
                  "the row does not say how many live grants the phone has");
        viewCheck(!contains(row, phone.phoneDeviceID), "the row prints the phone's device id");
        viewCheck(!std::regex_search(row, thumbprintShaped),
                  "the row carries something shaped like a key thumbprint");
    }
    // The second phone is the one that was paired again, so its row has to state generation 2,
    // which tells the owner that the pinned keys are not the first ones.
    viewCheck(contains(RemoteDevicesCopy::rowDetail(RemoteApprovalFixture::phones().at(1)),
                       "generation 2"),
              "a re-paired phone does not say its pin generation");
}

void RemoteApprovalViewContracts::productionBannerComesFromTheProjection() {
    const auto unarmed = RemoteApprovalFixture::productionBanner(false);
    // A guard and not a check, because the lines below dereference the banner.
    viewGuard(unarmed.has_value(),
              "the projection produced no banner for a production-covering remote grant");
    viewCheck(unarmed->decidingDeviceName == "Tovi's iPhone",
              "the banner does not name the phone from the pairing record");
    viewCheck(unarmed->environmentLabels == std::vector<std::string>{"checkout-web / Production"},
              "the banner does not list the production environment");
    // Makes sure the fixture is in the state the sentence check needs. With an armed banner, the
    // "authorizes nothing" wording below would not be what is tested.
    viewCheck(!unarmed->isArmed,
              "the fixture banner is armed, so the not-yet-armed sentence is untested");
    const std::string unarmedSentence = ProductionBannerCopy::sentence(*unarmed);
    viewCheck(contains(unarmedSentence, "Tovi's iPhone"),
              "the banner sentence does not name the phone");
    viewCheck(contains(unarmedSentence, "authorizes nothing"),
              "an unarmed banner does not say it authorizes nothing");

    // The same document with the grant armed at T + 100. The sentence must switch from saying that
    // the grant authorizes nothing to saying until when it is in force.
    const auto armed = RemoteApprovalFixture::productionBanner(true);
    viewGuard(armed.has_value(), "the projection produced no banner for an armed grant");
    viewCheck(armed->isArmed, "an armed grant's banner says it is not armed");
    viewCheck(contains(ProductionBannerCopy::sentence(*armed), "in force until"),
              "an armed banner does not say until when");

    QuorvaneMetadata local = RemoteApprovalFixture::bannerState(false);
    // A reference into local.grants, so it is good only until that vector is replaced further
    // down. Everything needed from it is copied into the new grant before then.
    const Grant& remote = local.grants.front();
    // Starts from an empty grant and takes over scope, environments, bindings, dates and digest,
    // but nothing that says a phone decided it. Copying the whole grant would carry that over too,
    // and the test would no longer show that the banner depends on it.
    Grant madeHere;
    madeHere.id = remote.id;
    madeHere.scope = remote.scope;
    madeHere.environmentIDs = remote.environmentIDs;
    madeHere.bindings = remote.bindings;
    madeHere.includesProduction = true;
    madeHere.createdAt = remote.createdAt;
    madeHere.duration = remote.duration;
    madeHere.expiresAt = remote.expiresAt;
    madeHere.policyRevision = std::string(Grant::currentPolicyRevision);
    madeHere.digest = remote.digest;
    // Replaces the remote grant, so from here on the reference taken above must not be used. The
    // project, environment and pairing record stay in the document, which leaves the grant itself
    // as the difference.
    local.grants = {madeHere};
    viewCheck(!GrantPolicy::productionBanner(local.grants.front(), local),
              "a locally decided production grant raises the remote banner");

    // The banners shown are those of grants still in force at the suite's fixed instant.
    const Date now = fixtureClock().now();
    // One model is kept across the three lookups because it is what remembers a dismissal. The
    // document is built anew each time, with a random binding id, and the dismissal still has to
    // hold, since it goes by the grant's id.
    ProductionBannerModel model;
    const auto shown = model.banners(RemoteApprovalFixture::bannerState(false), now);
    viewCheck(shown.size() == 1, "the banner is not shown");
    // front() on an empty list is undefined, and the check above doesn't vouch for the list. With
    // nothing dismissed, the later checks run all the same.
    if (!shown.empty()) {
        model.dismiss(shown.front().grantID);
    }
    viewCheck(model.banners(RemoteApprovalFixture::bannerState(false), now).empty(),
              "dismissing did not hide the banner");
    // A dismissal lasts until it is cleared, not for the life of the grant: the banner for a grant
    // still in force has to return.
    model.clearDismissed();
    viewCheck(model.banners(RemoteApprovalFixture::bannerState(false), now).size() == 1,
              "the banner did not come back at the next unlock");
}

// Runs the ceremony twice, first with no word list and then with the committed one. In between it
// settles which file the app's loader picks, since the words can be compared with the phone's only
// if both sides use the same list.
void RemoteApprovalViewContracts::try_pairingCeremonyIsTheProtocolsOwnPayload() {
    const RemotePairingPayload& payload = RemoteApprovalFixture::pairingPayload();
    const RemoteSASInputs& inputs = RemoteApprovalFixture::sasInputs();
    RemotePairingCeremonyModel withoutList(payload, std::nullopt, std::nullopt);
    const std::string qrText = withoutList.payload().qrText();
    viewCheck(qrText == payload.qrText(),
              "the ceremony screen does not draw the payload's own QR text");
    viewCheck(!qrText.empty(), "the QR text is empty");
    // An optional result: a text that can't be turned into an image gives no value, and the check
    // fails on that without touching the picture.
    viewCheck(pages::RemotePairingQR::image(qrText, 8).has_value(), "the QR could not be rendered");

    const Date created = RemoteApprovalFixture::instant();
    const Date later = RemoteApprovalFixture::instant(200);
    // The code is created at T and is good for 120 seconds, so at T all 120 remain. At T + 200 it
    // is 80 seconds past its end, and the answer must be 0, not -80.
    viewCheck(withoutList.secondsRemaining(created) == 120,
              "a freshly issued code does not report its full validity");
    viewCheck(withoutList.secondsRemaining(later) == 0, "an expired code reports time left");
    viewCheck(!withoutList.isFresh(later), "an expired code reports itself fresh");

    withoutList.phoneResponded(inputs);
    // Without a list there is nothing trustworthy to compare, so the model must show no words at
    // all and tell the owner not to confirm. A partial or made-up set could be confirmed by
    // mistake.
    viewCheck(withoutList.words().empty(), "six words were shown with no word list loaded");
    viewCheck(withoutList.message() && contains(*withoutList.message(), "Do not confirm"),
              "a missing word list does not tell the owner not to confirm");

    const std::filesystem::path committed = committedWordlist();
    std::optional<RemoteSASWordlist> list;
    try {
        // The loader reports failure by throwing. Catching it here turns the failure into an empty
        // optional, so that the guard below can name the path.
        list = RemoteSASWordlist::load(committed);
    } catch (const std::exception&) {
        // The load's own words are not the point: the suite names the file it could not read.
        list.reset();
    }
    viewGuard(list.has_value(),
              "the committed SAS word list could not be loaded from " + committed.string());

    const RemoteSASBundle bundle = RemoteSASBundle::main();
    // The variable is passed in as a map, so the process's real environment is neither read for it
    // nor changed. It points at the committed file, and the loader must come back with that same
    // list.
    const auto pointed = RemoteSASWordlist::loadForRuntime(
        bundle, {{std::string(RemoteSASWordlist::environmentKey), committed.string()}});
    viewCheck(pointed && pointed->words() == list->words(),
              "the app's own loader does not read the committed list when it is pointed at it");

    // A build tree reads the repository copy; an installed program reads the copy installed
    // beside it, whose bytes are pinned to the same list.
    const auto bundled = bundle.resource("sas-wordlist", "txt");
    // An empty map stands for the variable not being set, whatever the shell that started the
    // suite has exported.
    const auto unset = RemoteSASWordlist::loadForRuntime(bundle, {});
    viewCheck(unset && unset->words() == list->words(),
              bundled
                  ? std::string("the app's loader did not read the list installed beside it with "
                                "nothing set")
                  : "under " + std::string(buildTreeCommand) +
                        " the app's loader did not resolve the committed repository copy with "
                        "nothing set");
    using Source = RemoteSASWordlist::RuntimeSource;
    // Depends on how the program was started: the bundle's own resource wins when there is one,
    // otherwise the repository file is expected.
    const Source expected =
        bundled ? Source{Source::Case::bundleResource, *bundled}
                : Source{Source::Case::repositoryFile, RemoteSASWordlist::repositoryFileURL()};
    // The source is compared as well as the words. Both copies hold the same list, so equal words
    // alone could not show that the loader took it from the right place.
    viewCheck(RemoteSASWordlist::resolveRuntimeSource(bundle, {}) == expected,
              bundled
                  ? std::string("the app's loader resolved something other than the list "
                                "installed beside it")
                  : "the app's loader resolved something other than the repository copy under " +
                        std::string(buildTreeCommand));

    // The list is passed as a copy and not moved, because the core's words are worked out from it
    // again below for comparison.
    RemotePairingCeremonyModel withList(payload, std::nullopt, *list);
    withList.phoneResponded(inputs);
    viewCheck(withList.words().size() == 6, "the ceremony does not show six words");
    const auto coreWords = list->words(inputs);
    // The core's result is copied into a vector so that the two can be compared. Order counts: the
    // same six words in another sequence would fail, as they would for an owner reading them out.
    viewCheck(withList.words() == std::vector<std::string>(coreWords.begin(), coreWords.end()),
              "the ceremony's words are not the core's words for these inputs");
    viewCheck(withList.step() == RemotePairingStep::compareWords,
              "the ceremony did not move to the comparison step");
    // Declining at the comparison step must end the ceremony and say that nothing was paired, even
    // though the phone's answer has already come in.
    withList.decline();
    viewCheck(withList.step() == RemotePairingStep::declined, "declining did not end the ceremony");
    viewCheck(withList.message() && contains(*withList.message(), "Nothing was paired"),
              "declining does not say nothing was paired");
}

void RemoteApprovalViewContracts::presenceDiagnosticDistinguishesZeroFromNeverRead() {
    // The notes are the ones the presence row of the Vaults section shows.
    auto presenceNote = [](std::uint64_t unresolved) {
        // Starts from a default build and an empty document, with the reading count as the one
        // thing set, so a difference between two notes can come only from that count. A missing
        // detail becomes an empty text, which fails the search below and doesn't throw.
        VaultsSectionContent::Build build;
        build.unresolvedPresenceReadings = unresolved;
        return VaultsSectionContent::make(QuorvaneMetadata{}, build)
            .presence.fact.detail.value_or(std::string());
    };
    // A count of zero has to be stated as a result. If it looked like a diagnostic that had never
    // been read, the owner could not tell a clean run from no run.
    viewCheck(contains(RemotePresenceDiagnostic{0}.value(), "conclusive"),
              "zero unresolved readings does not read as a clean run");
    viewCheck(contains(presenceNote(0), "never an input to an authorization check"),
              "the presence row does not say presence is never an authorization input");
    viewCheck(contains(RemotePresenceDiagnostic{7}.value(), "7 readings"),
              "the count is not on screen");
    viewCheck(
        contains(presenceNote(7), "would look exactly like an owner who is always at their computer"),
        "the presence row does not say why the number is shown");
    // One is checked next to seven because the noun changes: "1 reading" against "7 readings".
    viewCheck(contains(RemotePresenceDiagnostic{1}.value(), "1 reading could not"),
              "one unresolved reading reads wrongly");
}

// Drives the devices and arming models over one shared broker and then repeats the read with a
// refusing broker and with none. The steps build on each other, since the unpair changes the
// broker's list of phones.
void RemoteApprovalViewContracts::theSeamsFivePathsBehave() {
    auto broker = InMemoryRemoteApprovalBroker::withFixturePhones();

    // Phones and unpair.
    RemoteDevicesModel devices(broker, true, fixtureEnvironment());
    awaitModel([&](auto done) { devices.load(done); }, "reading the paired phones");
    // A pointer into the model's state, null when there is no list to show. The name hides the
    // helper of the same name that the mirroring test calls, so that helper can't be used in this
    // function.
    const auto* listed = devices.devices().value();
    viewCheck(listed && listed->size() == 2, "the fixture does not list two phones");
    viewGuard(listed && !listed->empty(), "the fixture lists no phone to unpair");
    // A copy and not a reference, because confirming the unpair changes the model's list, while
    // the count shown beforehand is still needed afterwards to compare with what was ended.
    const RemotePairedDevice phone = listed->front();
    // The phone has to be set first: confirmUnpair() takes no phone and acts on the pending one.
    devices.setPendingUnpair(phone);
    viewCheck(contains(RemoteDevicesCopy::unpairConfirmation(phone),
                       std::to_string(phone.liveGrantCount) + " live grant"),
              "the confirmation does not state the count it is about to end");
    awaitModel([&](auto done) { devices.confirmUnpair(done); }, "unpairing the first phone");
    // The size is unsigned and the phone's count is not, so it is converted before the comparison.
    // The broker double makes one ended id per live grant, so the first fixture phone should give
    // 2.
    const auto ended = static_cast<std::int64_t>(broker->lastUnpairEndedGrants().size());
    viewCheck(ended == phone.liveGrantCount,
              "the unpair ended " + std::to_string(ended) + " grants, not the " +
                  std::to_string(phone.liveGrantCount) + " the confirmation named");
    // Asked for again and not reused from above, because the earlier pointer belongs to the list
    // as it was before the unpair. One of the two phones should be left.
    const auto* left = devices.devices().value();
    viewCheck(left && left->size() == 1, "the unpaired phone is still listed");
    viewCheck(devices.message() && contains(*devices.message(), "for good"),
              "the result does not say the grants are gone for good");

    // Arming, declined.
    RemoteArmingModel arming(broker, fixtureEnvironment());
    awaitModel([&](auto done) { arming.present(RemoteApprovalFixture::grantID(), done); },
               "composing the arming prompt");
    viewCheck(arming.prompt() == RemoteApprovalFixture::armingPrompt(),
              "the arming prompt was not composed");
    // Takes the prompt down without arming. The message matters because the grant still exists
    // after declining, and the owner has to know that it has no force.
    arming.decline();
    viewCheck(!arming.prompt(), "declining left the prompt up");
    viewCheck(arming.message() && contains(*arming.message(), "authorizes nothing"),
              "declining does not say the grant still authorizes nothing");

    // Arming, confirmed.
    awaitModel([&](auto done) { arming.present(RemoteApprovalFixture::grantID(), done); },
               "composing the arming prompt again");
    // arm() takes no grant id and works on the prompt being shown, which is why the prompt had to
    // be composed again after the decline.
    awaitModel([&](auto done) { arming.arm(done); }, "arming the grant");
    viewCheck(!arming.prompt(), "arming left the prompt up");
    viewCheck(arming.message() && contains(*arming.message(), "is armed"),
              "arming does not report that it armed");

    // A phone's decision.
    awaitModel([&](auto done) { arming.applyDecision("pending-fixture", done); },
               "applying a phone's decision");
    // The broker double was built with the granted-pending-arm outcome, so that is what must come
    // back. The outcome is optional and is tested before its kind is read.
    viewCheck(arming.lastOutcome() && arming.lastOutcome()->kind ==
                                          RemoteDecisionOutcomeProjection::Kind::grantedPendingArm,
              "applying a decision did not report the outcome");

    // A broker that refuses.
    RemoteDevicesModel refusing(std::make_shared<RefusingRemoteApprovalBroker>("unavailable"), true,
                                fixtureEnvironment());
    awaitModel([&](auto done) { refusing.load(done); }, "reading from a refusing broker");
    // A failed read and a phone list that is empty look alike if both end up as "no phones". The
    // state must say that the read was refused.
    viewCheck(isRefusalState(refusing.devices()),
              "a broker failure renders as an absence rather than a refusal");
    // Null means that there is no list at all, which is different from a pointer to an empty one.
    viewCheck(refusing.devices().value() == nullptr, "a broker failure produced a value");

    // No broker at all.
    RemoteDevicesModel missing(nullptr, false, fixtureEnvironment());
    // Even with no broker to ask, load() has to call its completion, or this wait would not end.
    awaitModel([&](auto done) { missing.load(done); }, "reading without a broker");
    viewCheck(isRefusalState(missing.devices()), "an unreachable broker renders as an absence");
    const AccountRouteGap* gap = missing.devices().gap();
    // Both parts are needed: the kind separates a missing broker from one that answered with a
    // failure, and the gap is dereferenced on the next line.
    viewGuard(missing.devices().kind() == RemoteDevicesState::Case::unavailable && gap != nullptr,
              "an unreachable broker is not the named gap");
    viewCheck(contains(gap->sentence(), "credential broker"), "the gap does not name the broker");
}

}  // namespace quorvane
