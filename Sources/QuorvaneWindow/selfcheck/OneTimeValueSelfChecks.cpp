// The one-time display of a newly issued API token: its value is spent exactly once and
// only as concealed text, under a 45-second clipboard lease that clears the clipboard only
// when nothing else wrote to it since; a second copy or spend writes nothing; neither the
// value nor its secret half occurs in any string the token section and the account cards
// render; and dismissing the sheet spends a value that was never copied. No real
// clipboard is touched: every lease here writes to a double.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneApp/selfcheck/AppSelfTests.hpp"
#include "QuorvaneWindow/selfcheck/SelfCheckText.hpp"
#include "QuorvaneWindow/workspace/AccountAPITokens.hpp"
#include "QuorvaneCore/account/AccountAPITokens.hpp"
#include "QuorvaneCore/disclosure/ClipboardLease.hpp"
#include "QuorvaneCore/disclosure/ConcealedPasteboard.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/LocalDates.hpp"
#include "QuorvanePresentation/account/AccountAPITokens.hpp"
#include "QuorvanePresentation/development/InMemoryTokenSource.hpp"
#include "QuorvanePresentation/development/InMemoryAccountReads.hpp"
#include "QuorvanePresentation/content/settings/APITokenSheetsContent.hpp"
#include "QuorvanePresentation/projections/AccountReadCopy.hpp"

namespace quorvane {

namespace {

// A token is created through the model, and the handle it issues is spent through a clipboard
// lease into a fake that keeps what it was given. That kept value is then searched for in the
// rendered strings, so the copy has to come before the scan. The model, the local issued token and
// the lease all work on one shared handle, which is how a spend made by one is seen by the others.
// The lease is settled only after the scan, and separate fakes and models cover a foreign
// clipboard write and a dismissal.
constexpr std::string_view valueSuite = "one-time token value";

// The suite's clipboard: counts changes, clears and writes, and keeps the last value.
class FakePasteboard final : public ConcealedPasteboard {
  public:
    // Rises on each write and each clear. A test can also raise it by hand to stand for a write by
    // some other program.
    std::int64_t count = 0;
    std::int64_t cleared = 0;
    std::int64_t writes = 0;
    bool lastWrittenConcealed = false;
    // Empty until the first write, and not reset by clear(), so the value can still be examined
    // after the lease has ended.
    std::optional<VaultSecret> lastWritten;

    std::int64_t changeCount() const override { return count; }
    // Returns the count as it stands after this write, the number against which a later change can
    // be noticed.
    std::int64_t writeConcealed(const VaultSecret& value) override {
        ++count;
        ++writes;
        lastWrittenConcealed = true;
        lastWritten = value;
        return count;
    }
    // A clear is itself a change, so the count moves on here too.
    std::int64_t clear() override {
        ++cleared;
        ++count;
        return count;
    }
};

// The start function is handed a done callback and must pass it to the asynchronous call. The
// checks that follow read the results of that call, so it has to have finished by then.
void awaitValue(const std::function<void(std::function<void()>)>& start, std::string_view what) {
    AppSelfTests::awaitDone(start, valueSuite, what);
}

// Takes the handle by shared pointer, so the same one can be offered twice to test a repeated
// copy.
void copyOnce(OneTimeValueLease& lease, const std::shared_ptr<OneTimeSecret>& value) {
    awaitValue([&](std::function<void()> done) { lease.copy(value, std::move(done)); },
               "copying the value");
}

bool leaseRunning(const OneTimeValueLease& lease) { return lease.isLeaseActive(); }

std::string statusWord(APITokenStatus status) { return status.rawValue(); }

// Everything the token section and the account cards put on screen.
std::vector<std::string> renderedStrings(const APITokensModel& model, const IssuedToken& issued,
                                         const OneTimeValueLease& lease) {
    std::vector<std::string> strings;
    // Absent text adds no entry, so it cannot pad the number of strings the caller counts.
    const auto add = [&](const std::optional<std::string>& text) {
        if (text) {
            strings.push_back(*text);
        }
    };
    // A null listing contributes nothing, which is why the caller loads the tokens before
    // collecting strings. A listed token gives six strings and one more for each scope, so one
    // with two scopes gives eight.
    if (const AccountTokenListing* listing = model.listing().value()) {
        for (const AccountAPIToken& token : listing->tokens) {
            strings.insert(strings.end(), {token.id, token.name, token.prefix, api_token_lines::fact(token),
                                           token.createdBy, statusWord(token.status)});
            for (const APITokenScope scope : token.scopes) {
                strings.push_back(scope.rawValue());
            }
        }
    }
    // Only the token's public fields and its masked form are taken. The handle in issued.value is
    // left alone, since its contents are what must not show up here.
    strings.insert(strings.end(), {issued.token.id, issued.token.name, issued.token.prefix,
                                   api_token_lines::fact(issued.token),
                                   IssuedTokenSheetContent::mask(issued.token.prefix)});
    add(model.createUnavailableReason());
    add(model.draftError());
    add(model.message());
    add(lease.message());

    InMemoryAccountReads reads;
    reads.isEmpty = false;
    reads.mfa = InMemoryAccountReads::mfaDisabledRecord();
    reads.deletion = std::nullopt;
    reads.linkedAfterMfa = false;
    const AccountProfile profile = InMemoryAccountReads::profileRecord();
    strings.insert(strings.end(),
                   {profile.id, profile.email.value_or(""),
                    "Created " + platform::localMomentWithPattern(profile.createdAt, "MMM d, y")});
    for (const AccountDevice& device : InMemoryAccountReads::deviceRecords().devices) {
        strings.insert(strings.end(), {device.id, device.name, device.fingerprint,
                                       AccountReadCopy::deviceLine(device)});
    }
    const AccountConnectionListing connections = InMemoryAccountReads::connectionRecords();
    strings.push_back(AccountReadCopy::connectionTotal(connections));
    for (const AccountConnectionDevice& device : connections.devices) {
        strings.insert(strings.end(), {device.deviceId, device.deviceName});
        for (const AccountConnection& connection : device.connections) {
            strings.push_back(AccountReadCopy::connectionLine(connection));
        }
    }
    const AccountReferralSummary referral = InMemoryAccountReads::referralRecord();
    strings.insert(strings.end(), {referral.code, referral.link, AccountReadCopy::referralCounts(referral),
                                   AccountReadCopy::referralCreditLine(referral)});
    for (const AccountActivityEvent& event : InMemoryAccountReads::activityRecords()) {
        strings.insert(strings.end(),
                       {AccountReadCopy::activityTitle(event), AccountReadCopy::activityLine(event)});
    }
    return strings;
}

}  // namespace

void AppSelfTests::oneTimeValueContracts() {
    APITokensModel model(std::make_shared<InMemoryTokenSource>(InMemoryTokenSource::Seed::empty));
    model.setDraft(APITokenDraft{"Release script",
                                 {APITokenScope::accountRead, APITokenScope::devicesRead},
                                 APITokenExpiry::days90});
    awaitValue([&](std::function<void()> done) { model.create(std::move(done)); }, "creating a token");
    // The next line dereferences the optional, so a missing value is handled with require instead
    // of an ordinary check.
    require(model.issued().has_value(), valueSuite, "create returned no value");
    // The copy shares its handle with the model, so a spend through the lease shows up in
    // issued.value as well.
    const IssuedToken issued = *model.issued();
    check(issued.value->isLive(), valueSuite, "a fresh handle is already spent");

    // The leases count down on a clock of the suite's own that never moves, so nothing
    // here waits out the 45 seconds and the countdown cannot move between the checks.
    const platform::ManualClock clock;
    AccountTokensEnvironment still;
    // Only the address is stored, so the clock must outlive the environment and the leases;
    // declaring it first ensures that.
    still.clock = &clock;
    still.ticking = false;
    auto fake = std::make_shared<FakePasteboard>();
    OneTimeValueLease lease(fake, still);
    check(!leaseRunning(lease), valueSuite, "a fresh lease is already running");
    check(!lease.hasSpent(), valueSuite, "a fresh lease has already spent");
    copyOnce(lease, issued.value);
    check(leaseRunning(lease), valueSuite, "copying did not start the lease");
    check(lease.hasSpent(), valueSuite, "copying did not mark the handle spent");
    check(fake->lastWrittenConcealed, valueSuite, "the value was not written as concealed text");
    check(fake->writes == 1, valueSuite, "the value was written to the clipboard more than once");
    // The full period is still left because the clock has not moved since the copy.
    check(lease.remainingSeconds() == OneTimeValueLease::leaseSeconds, valueSuite,
           "the lease is not BL-062's " + std::to_string(OneTimeValueLease::leaseSeconds) +
               "-second window");
    check(IssuedTokenSheetContent::copyLabel(true, false, 0, OneTimeValueLease::leaseSeconds) ==
               "Copied, " + std::to_string(OneTimeValueLease::leaseSeconds) + " s lease",
           valueSuite, "the copied label is not the contract's");
    check(!issued.value->isLive(), valueSuite, "the handle survived being spent");

    // The handle is already spent, so this copy must finish without reaching the clipboard and the
    // tally stays at 1.
    copyOnce(lease, issued.value);
    check(fake->writes == 1, valueSuite, "a second copy wrote to the clipboard again");
    // Spending directly on the fake goes around the lease and tests the handle's own refusal. Only
    // an APITokenError with the valueAlreadyConsumed case counts: another exception, or none at
    // all, leaves the flag false and fails the check.
    bool refusedAsConsumed = false;
    try {
        issued.value->spend(*fake);
    } catch (const APITokenError& error) {
        refusedAsConsumed = error.errorCase() == APITokenError::Case::valueAlreadyConsumed;
    } catch (const std::exception&) {
    }
    check(refusedAsConsumed, valueSuite, "the handle allowed a second spend");
    check(fake->writes == 1, valueSuite, "a refused spend still wrote to the clipboard");
    require(fake->lastWritten.has_value(), valueSuite, "the clipboard recorded no write");
    // This refers to the value inside the fake, so nothing may write to that fake while it is in
    // use. The clear made later by the lease does not disturb it.
    const VaultSecret& written = *fake->lastWritten;

    const std::string& half = FixtureTokenValue::secretHalf();
    // Wrapping the half as a secret of its own lets the same occurs() search catch a leak of that
    // part alone, which a search for the whole value would miss.
    const VaultSecret secretHalf(platform::asBytes(half));
    awaitValue([&](std::function<void()> done) { model.load(std::move(done)); }, "loading the tokens");

    const std::vector<std::string> strings = renderedStrings(model, issued, lease);
    // With few or no strings the scan below would pass without proving anything, so a minimum
    // number is required first.
    check(strings.size() >= 41, valueSuite, "the byte scan had almost nothing to scan");
    for (const std::string& text : strings) {
        check(!written.occurs(text), valueSuite, "the token value appeared in a rendered string");
        check(!secretHalf.occurs(text), valueSuite,
               "the token's secret half appeared in a rendered string");
    }
    // The value is put together again from its prefix, the token's id and the secret half, and
    // both searches must find their target in it. Without this, a search that never matched would
    // make the scan above look successful.
    const std::string rebuilt = "qzr_" + issued.token.id + "_" + half;
    check(written.occurs(rebuilt), valueSuite,
           "the byte scan cannot find the value even when it is present");
    check(secretHalf.occurs(rebuilt), valueSuite,
           "the secret-half scan cannot find the half even when it is present");

    // The count is still 1, as the copy left it, so the lease must see its own value there and
    // clear it.
    check(lease.endNow() == ClipboardLeaseOutcome::cleared, valueSuite,
           "ending an untouched lease did not clear the clipboard");
    check(fake->cleared == 1, valueSuite, "the clipboard was not cleared exactly once");
    // The first clear raised the count from 1 to 2, so a fresh comparison would now look like
    // someone else's write. The lease must repeat its settled outcome instead, without a second
    // clear.
    check(lease.endNow() == ClipboardLeaseOutcome::cleared, valueSuite, "the outcome is not terminal");
    check(fake->cleared == 1, valueSuite, "settling twice cleared twice");

    // A fake of its own keeps the first lease's tallies out of this case.
    auto other = std::make_shared<FakePasteboard>();
    OneTimeValueLease second(other, still);
    copyOnce(second, std::make_shared<InMemoryOneTimeSecret>("qzr_Ab000009_" + half));
    // Raising the count from 1 to 2 without a write through the lease imitates another program
    // using the clipboard. The lease must then leave the contents alone, so no clear is recorded.
    ++other->count;
    check(second.endNow() == ClipboardLeaseOutcome::superseded, valueSuite,
           "a superseded lease was not detected");
    check(other->cleared == 0, valueSuite, "a superseded lease destroyed someone else's clipboard");

    APITokensModel dismissing(
        std::make_shared<InMemoryTokenSource>(InMemoryTokenSource::Seed::empty));
    dismissing.setDraft(
        APITokenDraft{"Never copied", {APITokenScope::accountRead}, APITokenExpiry::never});
    awaitValue([&](std::function<void()> done) { dismissing.create(std::move(done)); },
               "creating a token");
    require(dismissing.issued().has_value(), valueSuite, "create returned no value");
    // Holding a share of the handle keeps it alive after the model lets go of it, so its state can
    // still be asked for.
    const std::shared_ptr<OneTimeSecret> unspent = dismissing.issued()->value;
    check(unspent->isLive(), valueSuite, "the second handle was born spent");
    // No lease ever sees this handle, so dismissal alone has to spend it as well as empty
    // issued().
    dismissing.dismissIssued();
    check(!dismissing.issued().has_value(), valueSuite, "dismissing did not clear the sheet");
    check(!unspent->isLive(), valueSuite, "dismissing left the value unspent");
}

}  // namespace quorvane
