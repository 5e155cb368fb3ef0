// The seven account reads over the in-memory account: every read resolves to a state, a
// refusal is never drawn as an empty account, the model reads each one only when a card
// asks and only once, the copy says what a record carries and nothing more, and the
// two-factor rows, the predating-token refusal, the pending deletion, token lineage and
// the mint refusals read in the service's own words. Nothing here calls the account
// service.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"
#include "QuorvaneWindow/selfcheck/SelfCheckText.hpp"
#include "QuorvaneWindow/workspace/AccountSettingsModel.hpp"
#include "QuorvaneCore/account/AccountAPITokens.hpp"
#include "QuorvaneCore/account/AccountReads.hpp"
#include "QuorvanePresentation/account/AccountAPITokens.hpp"
#include "QuorvanePresentation/development/InMemoryTokenSource.hpp"
#include "QuorvanePresentation/development/AccountFixtureRoute.hpp"
#include "QuorvanePresentation/account/AccountReadState.hpp"
#include "QuorvanePresentation/development/InMemoryAccountReads.hpp"
#include "QuorvanePresentation/projections/AccountReadCopy.hpp"

namespace quorvane {

namespace {

using namespace selfcheck_text;

// Runs in a fixed sequence in which later steps lean on earlier ones: raw reads are turned into
// states first, then the settings model is driven through its loads, then the copy built from
// fixture records is compared word for word. The model part depends on the main loop being served
// between asking for a read and looking at its state. The token part lists an in-memory source
// and, for lineage, revokes a token found in that listing.
constexpr std::string_view liveReadSuite = "the seven account reads";

// The message is the text reported when the condition is false, so callers phrase it as the
// defect, not as the expectation.
void liveReadCheck(bool holds, std::string_view message) {
    AppSelfTests::check(holds, liveReadSuite, message);
}

// Passes the raw result through the same conversion the later checks use, then looks only at the
// resulting case. A result that converts to a refusal, to signed out or to loading gives false.
template <class T>
bool resolvesToValue(AccountReadResult<T> result) {
    return AccountReadState<T>::from(std::move(result)).kind() == AccountReadState<T>::Case::value;
}

// Serves the main thread's loop until `ready` holds, within the suite's deadline.
void awaitRead(const std::function<bool()>& ready, std::string_view what) {
    // The steady clock is used because a change of the wall clock during the wait cannot shorten
    // or stretch the deadline.
    const auto deadline = std::chrono::steady_clock::now() + AppSelfTests::operationDeadline;
    // The condition is tested before the deadline, so a read that has already finished returns at
    // once without serving the loop.
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // Throwing, where the other steps report a failed check, keeps the caller from going
            // on to inspect a read that never finished.
            throw AppSelfTests::Failure(std::string(liveReadSuite), std::string(what) + " did not finish in time");
        }
        // Serving in slices of 10 ms lets work queued on the loop run between tests of the
        // condition. A wait that fails overruns the deadline by about one slice.
        AppSelfTests::serveFor(std::chrono::milliseconds(10));
    }
}

// Loading is also the state of a record that no card has asked for yet, so this tells "not read so
// far" as well as "on its way".
template <class T>
bool isLoading(const AccountReadState<T>& state) {
    return state.kind() == AccountReadState<T>::Case::loading;
}

// Builds the message as the create route would give it, whichever error is passed in. The listing
// route is exercised separately where the case of the failure matters.
std::string tokenMessage(APITokenError::Case errorCase) {
    return APITokenFailure::from(APITokenError(errorCase), APITokenFailure::createRoute).message();
}

}  // namespace

void AccountLiveReadContracts::run() {
    // Every read resolves, on a full account and on an empty one.
    InMemoryAccountReads reads;
    liveReadCheck(resolvesToValue(reads.profile()) && resolvesToValue(reads.mfaStatus()) &&
                      resolvesToValue(reads.deletionRequest()) && resolvesToValue(reads.devices()) &&
                      resolvesToValue(reads.connections()) && resolvesToValue(reads.referrals()) &&
                      resolvesToValue(reads.activity()),
                  "an account read of the in-memory account does not resolve to a value");
    InMemoryAccountReads empty;
    // Same source with one flag switched, so the two reads below must still succeed and differ
    // only in having nothing in them.
    empty.isEmpty = true;
    const auto devices = AccountReadState<AccountDeviceListing>::from(empty.devices());
    const auto activity = AccountReadState<std::vector<AccountActivityEvent>>::from(empty.activity());
    // The value pointer is null for a state without a value, so it is tested before the
    // dereference. An empty list passes here, while a refusal fails on the null pointer.
    liveReadCheck(devices.value() != nullptr && devices.value()->devices.empty() && activity.value() != nullptr &&
                      activity.value()->empty(),
                  "an empty account's reads are not empty values");

    // A refusal keeps its words and is never a value, so it is never drawn as empty.
    using State = AccountReadState<AccountDeviceListing>;
    // Pairs a failure with the state case it must become. The predating-token failure has no case
    // of its own at this level and lands in failed beside the general one, so only its sentence
    // tells the two apart.
    const std::vector<std::pair<AccountReadFailure, State::Case>> refusals = {
        {AccountReadFailure::sessionEnded("ended"), State::Case::sessionEnded},
        {AccountReadFailure::routeRefused("refused"), State::Case::routeRefused},
        {AccountReadFailure::accountDeletionPending("pending"), State::Case::accountDeletionPending},
        {AccountReadFailure::predatesMfa("predates"), State::Case::failed},
        {AccountReadFailure::failed("failed"), State::Case::failed},
    };
    for (const auto& [failure, expected] : refusals) {
        const State state = State::from(failure);
        // Four conditions hold together: the right case, reported as a refusal, no value to draw,
        // and a sentence that is not empty. With a null value a view has nothing it could mistake
        // for an empty device list.
        liveReadCheck(state.kind() == expected && state.isRefusal() && state.value() == nullptr &&
                          state.sentence() && !state.sentence()->empty(),
                      "a refused read is drawn as a value or loses its words");
    }
    // Having no link is an ordinary condition and not a refusal, so although it arrives as a
    // failure it must leave the refusal group.
    const State signedOut = State::from(AccountReadFailure::notLinked());
    liveReadCheck(signedOut.kind() == State::Case::signedOut && !signedOut.isRefusal(),
                  "a mac without a session reads as a refusal instead of signed out");

    // The model reads each one only when a card asks for it, and once.
    auto model = AccountSettingsModel::make(AccountFixtureRoute::tokens);
    liveReadCheck(model->usesFixtureReads() && isLoading(model->profile()) && isLoading(model->devices()) &&
                      isLoading(model->mfa()) && isLoading(model->deletionRequest()),
                  "the account model read something before a card asked");
    model->loadProfile();
    // The load returns before its result is in, so the profile is looked at only after its state
    // has left loading.
    awaitRead([&] { return !isLoading(model->profile()); }, "the profile read");
    // Serves the loop a little longer after the profile has arrived. Another read started by
    // mistake gets time to land and would then show up as a state that is no longer loading.
    AppSelfTests::serveFor(std::chrono::milliseconds(20));
    liveReadCheck(model->profile().value() != nullptr && isLoading(model->devices()) &&
                      isLoading(model->connections()) && isLoading(model->activity()) &&
                      isLoading(model->referrals()),
                  "reading the profile read another account record too");
    // Held as a copy and not a reference, because the comparison after the second load would
    // otherwise compare the state with itself.
    const AccountReadState<AccountProfile> first = model->profile();
    model->loadProfile();
    AppSelfTests::serveFor(std::chrono::milliseconds(20));
    // Equal state alone would not reveal a read still under way, so the model must also report
    // that it is not working.
    liveReadCheck(model->profile() == first && !model->isWorking(), "a second ask of the profile read it again");

    // The copy renders what the record carries and nothing more.
    const AccountConnectionListing connections = InMemoryAccountReads::connectionRecords();
    // Takes the last connection of the first Mac. This relies on the fixture having at least one
    // Mac with at least one connection, since front and back are undefined on an empty vector, and
    // on the listing staying alive as long as the reference.
    const AccountConnection& bare = connections.devices.front().connections.back();
    const std::string bareLine = AccountReadCopy::connectionLine(bare);
    // With label and principal absent, the line is the provider, one separator and the words for a
    // missing check. A missing part must leave no stray separator behind.
    liveReadCheck(bareLine == bare.provider + std::string(AccountReadCopy::separator) + "never verified",
                  "a connection without label, principal or check reads as \"" + lower(bareLine) + "\"");
    liveReadCheck(AccountReadCopy::connectionTotal(connections) == "2 connections across 1 Mac",
                  "the connection total is not the service's total over its macs");
    const AccountReferralSummary referral = InMemoryAccountReads::referralRecord();
    liveReadCheck(AccountReadCopy::referralCreditLine(referral) == AccountReadCopy::creditsNotEnabled &&
                      AccountReadCopy::referralCounts(referral) ==
                          "2 signed up \u00b7 1 subscribed \u00b7 0 credited",
                  "the referral card invents credits that are switched off");

    // The two-factor rows.
    AccountMfaStatus mfa = InMemoryAccountReads::mfaDisabledRecord();
    liveReadCheck(AccountReadCopy::mfaValue(mfa) == std::optional<std::string>("Off") &&
                      !AccountReadCopy::backupCodesLine(mfa),
                  "two-factor switched off does not read off, or shows backup codes");
    // Only the switch is changed and the backup-code count stays as the record gave it, which
    // gives the case of two-factor on with the count withheld.
    mfa.enabled = true;
    const std::optional<std::string> withheld = AccountReadCopy::backupCodesLine(mfa);
    // The digit 0 is ruled out because a withheld count shown as zero would tell the owner that
    // the codes are used up.
    liveReadCheck(withheld && contains(*withheld, "not shown to a linked Mac") && !contains(*withheld, "0"),
                  "a withheld backup-code count reads as a number");
    // A count that is present and zero is a different answer from a withheld one: the first says
    // no codes are left, the second says the number is not shown.
    mfa.backupCodesRemaining = 0;
    liveReadCheck(AccountReadCopy::backupCodesLine(mfa) ==
                      std::optional<std::string>("no backup codes left \u2014 regenerate them on the web"),
                  "no backup codes left is not said plainly");
    // A default-built status must give no value at all, unlike the earlier record that reads
    // "Off". No value means no row, while "Off" is a row.
    AccountMfaStatus notReady;
    liveReadCheck(!AccountReadCopy::mfaValue(notReady), "a deployment without two-factor shows a two-factor row");

    // The predating-token refusal stays apart from a revocation and an expiry.
    liveReadCheck(tokenMessage(APITokenError::Case::tokenPredatesMfa) == MfaRefusalCopy::tokenPredatesMfa &&
                      APITokenFailure::from(APITokenError(APITokenError::Case::tokenPredatesMfa),
                                            APITokenFailure::listRoute)
                              .kind() == APITokenFailure::Case::predatesMfa,
                  "the predating-token refusal is not its own case in its own words");
    InMemoryTokenSource predating(InMemoryTokenSource::Seed::predating);
    const auto predatingListing = predating.list();
    // The listing result is a variant, and get_if gives null when it holds something other than a
    // listing. The pointer refers into the named variable, which therefore has to outlive it.
    const auto* listing = std::get_if<AccountTokenListing>(&predatingListing);
    // The two groups differ in size: two tokens predate two-factor, but only one of them counts as
    // refused. Treating them as the same group would break this check.
    liveReadCheck(listing != nullptr && listing->predatingTokens().size() == 2 &&
                      api_token_lines::refusedForMfa(*listing).size() == 1 && api_token_lines::predatesMfaSummary(*listing).has_value(),
                  "the tokens made before two-factor are not the refused ones the summary names");

    // The pending-deletion card and the suspension it means.
    const AccountDeletionRequest request{"pending", "rcpt_fixture", InMemoryTokenSource::fixtureDate(),
                                         InMemoryTokenSource::fixtureDate(), InMemoryTokenSource::fixtureDate(),
                                         true};
    liveReadCheck(AccountReadCopy::deletionStatusLine(request) == "Pending \u00b7 credentials suspended, not revoked",
                  "a pending deletion does not say the credentials are suspended rather than revoked");
    liveReadCheck(tokenMessage(APITokenError::Case::accountDeletionPending) == AccountRefusalCopy::accountDeletionPending,
                  "a token operation on a suspended account does not explain the pending deletion");

    // Token lineage: revoking a token takes the tokens it minted with it.
    InMemoryTokenSource lineage(InMemoryTokenSource::Seed::lineage);
    const auto lineageListing = lineage.list();
    const auto* family = std::get_if<AccountTokenListing>(&lineageListing);
    // Stays empty both when the listing was refused and when no token names a parent, so the
    // single requirement after the loop covers both.
    std::optional<std::string> parentID;
    if (family != nullptr) {
        for (const AccountAPIToken& token : family->tokens) {
            if (token.parentTokenId) {
                // Takes the parent's id and not the minted token's own, because the cascade runs
                // from parent to child. With several minted tokens the last one listed decides.
                parentID = token.parentTokenId;
            }
        }
    }
    // Has to come before the revoke, since reading an empty optional there would be undefined.
    AppSelfTests::require(parentID.has_value(), liveReadSuite, "the lineage fixture has no minted token");
    const auto revoked = lineage.revoke(*parentID);
    const auto* outcome = std::get_if<RevokedTokenOutcome>(&revoked);
    // The revoked token is reported in the id and its minted token in the separate list, so one
    // parent with one child gives a list of size 1, not 2.
    liveReadCheck(outcome != nullptr && outcome->id == *parentID && outcome->alsoRevoked.size() == 1,
                  "revoking a token did not report the token it minted as revoked with it");

    // The mint refusals, each in the control plane's own words.
    liveReadCheck(tokenMessage(APITokenError::Case::deviceLinkPredatesMfa) == MfaRefusalCopy::deviceLinkPredatesMfa,
                  "a mac linked before two-factor is refused a token in other words");
    liveReadCheck(tokenMessage(APITokenError::Case::scopeNotMintableFromThisMac) ==
                      AccountRefusalCopy::scopeNotMintableFromThisMac,
                  "a scope this mac may not mint is refused in other words");
    liveReadCheck(tokenMessage(APITokenError::Case::tokenNotIssuedByCaller) == AccountRefusalCopy::tokenNotIssuedByCaller,
                  "revoking a token another credential minted is refused in other words");
}

}  // namespace quorvane
