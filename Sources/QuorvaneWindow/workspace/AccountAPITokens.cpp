/*
 * Puts a newly issued token's value on the clipboard for a limited time, and lists, creates and
 * revokes the account's tokens. The lease spends its secret once, remembers the clipboard's change
 * count from that write, and uses a timer to clear the clipboard at expiry only if the count is
 * still the same. The model sends each request to its token source through the background runner,
 * stores the result as listing, draft error, issued token or message, and reloads the listing
 * after a successful create or revoke. Both report what changed as aspect flags through their
 * `changed` signal, and both call `done` once an operation has settled, including when it is
 * refused at once.
 */
#include "QuorvaneWindow/workspace/AccountAPITokens.hpp"

#include <QtCore/QMetaObject>

#include <algorithm>
#include <cmath>
#include <utility>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "QuorvanePresentation/development/DevelopmentRoutes.hpp"

namespace quorvane {

namespace account_api_tokens_model_detail {

// Whole seconds from `now` to `end`, rounded up; zero or negative once `end` has passed.
int secondsLeftRoundedUp(platform::MonotonicTime now, platform::MonotonicTime end) {
    // Rounding up keeps the display at 1 until the end is really reached: 0.2 seconds left gives
    // 1, exactly 0 gives 0, and 1.5 seconds past the end gives -1. A result below 1 therefore
    // means that `end` has arrived.
    const double seconds = std::chrono::duration<double>(end - now).count();
    return static_cast<int>(std::ceil(seconds));
}

}  // namespace account_api_tokens_model_detail

namespace lease_detail = account_api_tokens_model_detail;

// --- The one-time value lease ----------------------------------------------------------

std::string OneTimeValueLease::copiedMessage() {
    return std::string(PlatformWording::text(
               "Issued token sheet", "Copied as concealed text. The clipboard is cleared in ")) +
           std::to_string(leaseSeconds) + " seconds, unless something else writes to it first.";
}

// A null pasteboard selects the system one, so `pasteboard_` is set for the whole life of the
// lease. The random `ownership_` id is the key under which this lease registers its write in
// ClipboardOwnership and later removes it.
OneTimeValueLease::OneTimeValueLease(std::shared_ptr<ConcealedPasteboard> pasteboard,
                                     AccountTokensEnvironment environment, QObject* parent)
    : QObject(parent),
      pasteboard_(pasteboard ? std::move(pasteboard)
                             : std::make_shared<SystemConcealedPasteboard>()),
      environment_(environment),
      ownership_(UUID::random()) {
    ticker_.setInterval(static_cast<int>(tickInterval.count()));
    connect(&ticker_, &QTimer::timeout, this, &OneTimeValueLease::tick);
}

// The countdown dies with the lease; the registration stays for the quit-time settling.
OneTimeValueLease::~OneTimeValueLease() = default;

// The environment's pointers are optional overrides, and null means the process-wide instance.
// They are not owned here, so an override must outlive the lease. The clock below follows the same
// rule.
desktop::Background& OneTimeValueLease::background() const {
    return environment_.background != nullptr ? *environment_.background
                                              : desktop::Background::shared();
}

const platform::Clock& OneTimeValueLease::clock() const {
    return environment_.clock != nullptr ? *environment_.clock : platform::SystemClock::shared();
}

void OneTimeValueLease::notify(Aspects aspects) {
    changes_.add(this, aspects, [this](Aspects changes) { Q_EMIT changed(changes); });
}

// Spends the secret at most once per lease. A second call, or one with a null value, changes
// nothing and just calls `done`. The flag is not taken back if the write fails, so another attempt
// needs a new lease.
void OneTimeValueLease::copy(std::shared_ptr<OneTimeSecret> value, std::function<void()> done) {
    // Set before the spend so that overlapping requests cannot both reach the secret.
    if (hasSpent_ || !value) {
        if (done) {
            done();
        }
        return;
    }
    hasSpent_ = true;
    notify(SpentAspect);
    // The background work captures the pasteboard, the value and the ownership id by copy and
    // never touches `this`, so it can finish its write and registration even if the lease is
    // destroyed meanwhile.
    auto pasteboard = pasteboard_;
    background().run(
        this,
        [value, pasteboard, ownership = ownership_] {
            // Registered as soon as it is written, so that a lease closed while the write
            // ran still leaves the value for the quit-time settling to clear.
            const std::int64_t count = value->spend(*pasteboard);
            ClipboardOwnership::shared().add(ownership, pasteboard, count);
            return count;
        },
        [this, done](std::int64_t count) {
            // This count identifies our write: as long as the pasteboard still reports it, the
            // clipboard holds our value. endNow() and tick() both compare against it before they
            // act.
            changeCountAtWrite_ = count;
            outcome_ = ClipboardLeaseOutcome::pending;
            // The time runs from the moment the finished write is reported, not from the request,
            // so a slow clipboard does not shorten the lease. The monotonic clock keeps changes to
            // the system time from moving the end.
            expiresAt_ = clock().monotonicNow() + std::chrono::seconds(leaseSeconds);
            remainingSeconds_ = leaseSeconds;
            showsCountdown_ = true;
            message_ = copiedMessage();
            notify(CountdownAspect | OutcomeAspect | MessageAspect);
            startTicker();
            if (done) {
                done();
            }
        },
        [this, done](std::exception_ptr error) {
            bool consumed = false;
            // An exception_ptr can be inspected only by rethrowing it. A token error saying that
            // the value was already consumed gets its own message; any other exception falls
            // through to the general one, and the catch-all keeps it from leaving this callback.
            try {
                std::rethrow_exception(error);
            } catch (const APITokenError& tokenError) {
                consumed = tokenError.errorCase() == APITokenError::Case::valueAlreadyConsumed;
            } catch (...) {
            }
            message_ = std::string(consumed ? alreadyCopiedMessage : notPlacedMessage);
            notify(MessageAspect);
            if (done) {
                done();
            }
        });
}

// Stopping first makes a restart begin a full interval. With `ticking` off in the environment the
// timer stays idle, and time passes for the lease only when tick() is called directly.
void OneTimeValueLease::startTicker() {
    ticker_.stop();
    if (environment_.ticking) {
        ticker_.start();
    }
}

// Settles the lease before or at its expiry and returns how it ended. Calling it again is
// harmless: once the outcome is no longer pending, the stored outcome is returned and the
// clipboard is not touched.
ClipboardLeaseOutcome OneTimeValueLease::endNow() {
    if (!isPending() || !changeCountAtWrite_) {
        // Nothing more to settle; a lingering countdown still runs out on its own.
        if (!lingerEndsAt_) {
            ticker_.stop();
        }
        return outcome_;
    }
    // The clipboard is cleared only while it still holds our write. If the count was 41 after the
    // write and is 42 now, something else has written since, so the content stays and the outcome
    // is superseded.
    if (pasteboard_->changeCount() == *changeCountAtWrite_) {
        (void)pasteboard_->clear();
        outcome_ = ClipboardLeaseOutcome::cleared;
    } else {
        outcome_ = ClipboardLeaseOutcome::superseded;
    }
    // The lease is settled, so its registration goes too; otherwise the settling at quit would
    // handle the same write again.
    ClipboardOwnership::shared().remove(ownership_);
    remainingSeconds_ = 0;
    // The countdown stays visible at zero for a short while after the end. The ticker is restarted
    // because a later tick() has to notice the end of this period and hide it.
    lingerEndsAt_ = clock().monotonicNow() + lingerAfterEnd;
    notify(CountdownAspect | OutcomeAspect);
    startTicker();
    return outcome_;
}

// Chooses the closing message from the outcome endNow() returned. Only the endings found by tick()
// come through here; a direct endNow() leaves `message_` as it was.
void OneTimeValueLease::expire(ClipboardLeaseOutcome outcome) {
    message_ = std::string(outcome == ClipboardLeaseOutcome::cleared ? expiredClearedMessage
                                                                     : expiredLeftAloneMessage);
    notify(MessageAspect);
}

// Runs the lease through its phases on each timer beat: nothing before a successful write, then
// the countdown, then the linger period, after which the timer stops.
void OneTimeValueLease::tick() {
    if (!expiresAt_) {
        return;
    }
    // One reading of the time serves the whole beat, so the linger check and the countdown cannot
    // disagree about it.
    const platform::MonotonicTime now = clock().monotonicNow();
    if (!isPending()) {
        if (lingerEndsAt_ && now >= *lingerEndsAt_) {
            lingerEndsAt_.reset();
            ticker_.stop();
            if (showsCountdown_) {
                showsCountdown_ = false;
                notify(CountdownAspect);
            }
        }
        return;
    }
    // Another writer has replaced the value: nothing is left to clear, so the lease ends
    // at once rather than counting down over someone else's clipboard.
    if (pasteboard_->changeCount() != *changeCountAtWrite_) {
        expire(endNow());
        return;
    }
    const int left = lease_detail::secondsLeftRoundedUp(now, *expiresAt_);
    const int shown = std::max(0, left);
    // Notifying only when the whole second changes spares listeners the beats in between, whatever
    // the tick interval is.
    if (shown != remainingSeconds_) {
        remainingSeconds_ = shown;
        notify(CountdownAspect);
    }
    // Comes after the display update, so a zero is stored before the lease ends. With 0.4 seconds
    // left `left` is 1 and the lease goes on; at exactly the expiry it is 0 and the lease ends.
    if (left < 1) {
        expire(endNow());
    }
}

// --- The API tokens model ----------------------------------------------------------------

APITokensModel::APITokensModel(std::shared_ptr<AccountTokenSource> source,
                               AccountTokensEnvironment environment, QObject* parent)
    : APITokensModel(std::move(source), false, environment, parent) {}

// The flag records whether the source is a fixture. It does not change how requests are sent; it
// decides whether captureRoute() may answer at all.
APITokensModel::APITokensModel(std::shared_ptr<AccountTokenSource> source, bool usesFixtureSource,
                               AccountTokensEnvironment environment, QObject* parent)
    : QObject(parent),
      source_(std::move(source)),
      usesFixtureSource_(usesFixtureSource),
      environment_(environment) {}

APITokensModel::~APITokensModel() = default;

// Chooses the token source. A fixture is used only when one is given and the settings are not
// those of the production channel; on that channel a given fixture is ignored.
std::unique_ptr<APITokensModel> APITokensModel::make(std::optional<AccountFixtureRoute> fixture,
                                                     AccountTokensEnvironment environment,
                                                     const platform::BundleSettings& settings) {
    if (settings.isProductionChannel() || !fixture) {
        // The process's account on the service the settings name, or on none: a build
        // without one answers every token call as an unavailable service and sends nothing.
        auto client = DeviceAccount::forOrigin(
            DeviceAccountClient::namedOrigin(settings).value_or(std::string()));
        return std::make_unique<APITokensModel>(
            std::make_shared<DeviceSessionTokenSource>(std::move(client)), environment);
    }
    std::shared_ptr<AccountTokenSource> source = AccountFixtures::tokenSource(*fixture);
    return std::unique_ptr<APITokensModel>(
        new APITokensModel(std::move(source), true, environment, nullptr));
}

desktop::Background& APITokensModel::background() const {
    return environment_.background != nullptr ? *environment_.background
                                              : desktop::Background::shared();
}

void APITokensModel::notify(Aspects aspects) {
    changes_.add(this, aspects, [this](Aspects changes) { Q_EMIT changed(changes); });
}

void APITokensModel::setDraft(APITokenDraft draft) {
    draft_ = std::move(draft);
    notify(DraftAspect);
}

void APITokensModel::setPendingRevoke(std::optional<AccountAPIToken> token) {
    pendingRevoke_ = std::move(token);
    notify(PendingRevokeAspect);
}

// Replaces the listing with the loading state at once, then with the result. `listingFailure_` is
// left alone until the result arrives, so during a reload it still tells how the previous load
// failed.
void APITokensModel::load(std::function<void()> done) {
    listing_ = Listing::loading();
    notify(ListingAspect);
    auto source = source_;
    background().run(
        this, [source] { return source->list(); },
        [this, done](APITokenResult<AccountTokenListing> result) {
            if (auto* listing = std::get_if<AccountTokenListing>(&result)) {
                listing_ = Listing::of(std::move(*listing));
                listingFailure_.reset();
            } else {
                const APITokenFailure& failure = std::get<APITokenFailure>(result);
                listing_ = state(failure);
                listingFailure_ = failure;
            }
            notify(ListingAspect);
            if (done) {
                done();
            }
        });
}

// Validates the draft, sends it, and on success reloads the listing. Assigning the validation
// result first also clears an error left from an earlier attempt. A draft that fails validation is
// never sent.
void APITokensModel::create(std::function<void()> done) {
    draftError_ = draft_.validate();
    notify(DraftErrorAspect);
    if (draftError_) {
        if (done) {
            done();
        }
        return;
    }
    isCreating_ = true;
    notify(CreatingAspect);
    auto source = source_;
    // The draft is copied into the request, so edits made while it runs do not alter what is sent.
    background().run(
        this, [source, draft = draft_] { return source->create(draft); },
        [this, done](APITokenResult<IssuedToken> result) {
            if (auto* failure = std::get_if<APITokenFailure>(&result)) {
                draftError_ = failure->message();
                isCreating_ = false;
                notify(DraftErrorAspect | CreatingAspect);
                if (done) {
                    done();
                }
                return;
            }
            // The issued token is published before the reload, so its one-time value can be shown
            // without waiting for the listing, and it remains even if that reload fails.
            issued_ = std::move(std::get<IssuedToken>(result));
            draft_ = APITokenDraft::defaultDraft();
            notify(IssuedAspect | DraftAspect);
            // `isCreating_` stays true until the reload has ended, whether it succeeded or not, so
            // the creation counts as finished only when the listing has been refreshed.
            load([this, done] {
                isCreating_ = false;
                notify(CreatingAspect);
                if (done) {
                    done();
                }
            });
        });
}

// Revokes one token and reports the result in `message_`. The pending confirmation is dropped only
// if it is for this token, so a confirmation for another one stays open.
void APITokensModel::confirmRevoke(const AccountAPIToken& token, std::function<void()> done) {
    if (pendingRevoke_ && pendingRevoke_->id == token.id) {
        pendingRevoke_.reset();
        notify(PendingRevokeAspect);
    }
    // The set holds the ids whose revocation is under way. An insert that adds nothing means a
    // request for this id is already running, so the second call ends here without sending
    // another.
    if (!revoking_.insert(token.id).second) {
        if (done) {
            done();
        }
        return;
    }
    auto source = source_;
    background().run(
        this, [source, id = token.id] { return source->revoke(id); },
        [this, token, done](APITokenResult<RevokedTokenOutcome> result) {
            // Removed on success and failure alike, so a failed revocation can be tried again.
            revoking_.erase(token.id);
            if (auto* outcome = std::get_if<RevokedTokenOutcome>(&result)) {
                message_ = revocationMessage(token, outcome->alsoRevoked);
                messageIsError_ = false;
                notify(MessageAspect);
                load(done);
                return;
            }
            const APITokenFailure& failure = std::get<APITokenFailure>(result);
            message_ = failure.message();
            messageIsError_ = true;
            notify(MessageAspect);
            using C = APITokenFailure::Case;
            // These failures concern the account or its session and not just this token, so the
            // listing is loaded again to bring it up to date. After other failures the present
            // listing is kept and `done` is called directly.
            switch (failure.kind()) {
                case C::sessionEnded:
                case C::routeRefused:
                case C::accountDeletionPending:
                case C::notLinked:
                    load(done);
                    return;
                default:
                    break;
            }
            if (done) {
                done();
            }
        });
}

void APITokensModel::dismissIssued() {
    // The token is taken out before listeners are told, so they already find none when `changed`
    // reaches them. The secret itself is discarded afterwards, from the local copy.
    std::optional<IssuedToken> taken = std::exchange(issued_, std::nullopt);
    notify(IssuedAspect);
    if (taken && taken->value) {
        // The values hold their lock only to take or forget the secret, never while
        // writing it, so this never waits on a clipboard.
        taken->value->discard();
    }
}

void APITokensModel::noteThisMacLinkedAt(std::optional<Date> linkedAt) {
    if (linkedAt == thisMacLinkedAt_) {
        return;
    }
    thisMacLinkedAt_ = linkedAt;
    notify(LinkedAtAspect);
}

// Gives no route unless the source is a fixture, which keeps both capture methods below from
// creating or revoking tokens on a real account. The environment's function, when set, takes the
// place of the process's routes.
std::optional<std::string> APITokensModel::captureRoute() const {
    if (!usesFixtureSource_) {
        return std::nullopt;
    }
    return environment_.tokenSheetCapture ? environment_.tokenSheetCapture()
                                          : DevelopmentRoutes::process().tokenSheetCapture();
}

void APITokensModel::captureIssuedSheetIfRequested(std::function<void()> done) {
    // An empty route compares unequal to the text, so it ends here as well. An issued token that
    // is already present also stops it, which keeps repeated calls from creating more.
    if (captureRoute() != "issued" || issued_) {
        if (done) {
            done();
        }
        return;
    }
    APITokenDraft draft;
    draft.name = "Release script";
    draft.scopes = {APITokenScope::accountRead, APITokenScope::devicesRead};
    draft.expiry = APITokenExpiry::days90;
    setDraft(std::move(draft));
    create(std::move(done));
}

// Revokes the first active token that has created another one, so that the resulting message can
// name a token revoked with it. An existing message stops it, so it does not run again after its
// own revocation has reported. It needs a loaded listing.
void APITokensModel::captureRevokeConfirmationIfRequested(std::function<void()> done) {
    const AccountTokenListing* listing = listing_.value();
    std::optional<AccountAPIToken> parent;
    if (captureRoute() == "revoked" && !message_ && listing != nullptr) {
        for (const AccountAPIToken& token : listing->tokens) {
            // With active token A and token B whose parent is A, A qualifies and B does not. The
            // first match in listing order is taken.
            const bool created = std::any_of(
                listing->tokens.begin(), listing->tokens.end(),
                [&](const AccountAPIToken& other) { return other.parentTokenId == token.id; });
            if (token.status == APITokenStatus::active && created) {
                parent = token;
                break;
            }
        }
    }
    if (!parent) {
        if (done) {
            done();
        }
        return;
    }
    // The token is set as pending first and then confirmed, so the capture goes through the same
    // two steps as a confirmed revocation.
    setPendingRevoke(parent);
    confirmRevoke(*parent, std::move(done));
}

// Returns the sentence that explains why no token can be created now, or nothing when creation is
// open. The order counts: the device link check comes first and wins even over a listing that
// loaded well.
std::optional<std::string> APITokensModel::createUnavailableReason() const {
    const AccountTokenListing* value = listing_.value();
    if (auto refusal = deviceLinkRefusesMinting(
            thisMacLinkedAt_, value != nullptr ? value->mfaEnabledAt : std::nullopt)) {
        return refusal;
    }
    // A listing refused for this reason does not block creation, although state() files it as
    // failed. Without this check the switch below would return the failure's sentence.
    if (listingFailure_ && listingFailure_->kind() == APITokenFailure::Case::predatesMfa) {
        return std::nullopt;
    }
    using C = Listing::Case;
    switch (listing_.kind()) {
        case C::value:
            return std::nullopt;
        case C::loading:
            return std::string(loadingReason);
        case C::signedOut:
            return std::string(APITokenFailure::notLinkedSentence);
        case C::unavailable:
        case C::sessionEnded:
        case C::routeRefused:
        case C::accountDeletionPending:
        case C::failed:
            break;
    }
    return listing_.sentence();
}

// Turns a failed request into the state of the listing. Four kinds have a state of their own; the
// others share the failed state and differ only in their message. The cases are written out
// without a default, so a new kind has to be placed here deliberately.
APITokensModel::Listing APITokensModel::state(const APITokenFailure& failure) {
    using C = APITokenFailure::Case;
    switch (failure.kind()) {
        case C::sessionEnded:
            return Listing::sessionEnded(failure.message());
        case C::routeRefused:
            return Listing::routeRefused(failure.message());
        case C::accountDeletionPending:
            return Listing::accountDeletionPending(failure.message());
        case C::notLinked:
            return Listing::signedOut();
        case C::predatesMfa:
        case C::deviceLinkPredatesMfa:
        case C::scopeNotMintable:
        case C::notIssuedByCaller:
        case C::invalid:
        case C::failed:
            break;
    }
    return Listing::failed(failure.message());
}

std::optional<std::string> APITokensModel::deviceLinkRefusesMinting(
    std::optional<Date> linkedAt, std::optional<Date> mfaEnabledAt) {
    // Both times must be known, and the link must be strictly older. A link made on day 3 with MFA
    // enabled on day 5 is refused; one made at the same moment or later is not.
    if (linkedAt && mfaEnabledAt && *linkedAt < *mfaEnabledAt) {
        return std::string(MfaRefusalCopy::deviceLinkPredatesMfa);
    }
    return std::nullopt;
}

// Builds the success message, with a second sentence only if other tokens were revoked too. For
// two tokens named A and B it adds "2 tokens it had created were revoked with it: A, B."; for one
// it uses "token" and "was".
std::string APITokensModel::revocationMessage(const AccountAPIToken& token,
                                              const std::vector<RevokedTokenSummary>& alsoRevoked) {
    std::string text = token.name + " was revoked. It stops working on the next request.";
    const std::size_t count = alsoRevoked.size();
    if (count == 0) {
        return text;
    }
    const bool one = count == 1;
    text += " " + std::to_string(count) + " token" + (one ? "" : "s") + " it had created " +
            (one ? "was" : "were") + " revoked with it: ";
    for (std::size_t index = 0; index < count; ++index) {
        text += (index == 0 ? "" : ", ") + alsoRevoked[index].name;
    }
    text += ".";
    return text;
}

}  // namespace quorvane
