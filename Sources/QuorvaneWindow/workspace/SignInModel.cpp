/*
 * Runs the sign-in gate: it asks the account source whether this machine is linked, starts a
 * browser link, and settles the phase when either the wait or a returned link succeeds. Blocking
 * calls go to the background runner, and their callbacks change the phase and detail that the
 * window reads after `changed`. One link task exists at a time, and its id tells a callback
 * whether its attempt is still the current one. Minted link states are shared between the start of
 * a link and the check of its return, and are retired when an attempt ends in success,
 * cancellation or a restart.
 */
#include "QuorvaneWindow/workspace/SignInModel.hpp"

#include <chrono>
#include <utility>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/desktop/UrlOpener.hpp"
#include "QuorvaneCore/broker/AuditStore.hpp"
#include "QuorvanePlatform/URLComponents.hpp"
#include "QuorvanePresentation/navigation/SettingsSections.hpp"

namespace quorvane {

namespace sign_in_model {

bool openInBrowser(const std::string& url) {
    return desktop::UrlOpener::shared().open(QUrl(QString::fromStdString(url)));
}

}  // namespace sign_in_model

// The environment parameter is moved from, so the link states are built from the member, which
// therefore has to be declared before them. An empty openURL falls back to the desktop browser.
SignInModel::SignInModel(std::shared_ptr<SignInAccountSource> source, OpenURL openURL,
                         std::shared_ptr<AuditPersisting> audit, SignInEnvironment environment,
                         QObject* parent)
    : QObject(parent),
      source_(std::move(source)),
      openURL_(openURL ? std::move(openURL) : OpenURL(&sign_in_model::openInBrowser)),
      audit_(std::move(audit)),
      environment_(std::move(environment)),
      states_(environment_.linkStates
                  ? environment_.linkStates
                  : std::make_shared<DeviceLinkStates>(environment_.clock)) {}

SignInModel::~SignInModel() {
    // A wait in flight holds a pool thread; the cancellation ends it.
    cancelLinkTask();
}

desktop::Background& SignInModel::background() const {
    return environment_.background ? *environment_.background : desktop::Background::shared();
}

Date SignInModel::now() const {
    return environment_.clock ? environment_.clock->now() : platform::SystemClock::shared().now();
}

bool SignInModel::offerSkipped() const {
    if (environment_.defaults) {
        return environment_.defaults->boolean(SignInRules::secondFactorOfferSkippedKey, false);
    }
    return offerSkippedHere_;
}

void SignInModel::markOfferSkipped() {
    offerSkippedHere_ = true;
    if (environment_.defaults) {
        try {
            environment_.defaults->set(SignInRules::secondFactorOfferSkippedKey, true);
        } catch (...) {
            // The offer still hides for this window; a refused write only means it may be
            // offered again after a restart.
        }
    }
}

// Emits even when the phase is the same. Callers that also change the detail or challenge assign
// those first, so that one signal covers them all.
void SignInModel::setPhase(SignInPhase phase) {
    phase_ = std::move(phase);
    Q_EMIT changed();
}

void SignInModel::setDetail(std::optional<std::string> detail) {
    detail_ = std::move(detail);
    Q_EMIT changed();
}

void SignInModel::setShowsOffer(bool shows) {
    showsSecondFactorOffer_ = shows;
    Q_EMIT changed();
}

// Dropping the task as well as cancelling its token makes callbacks still on their way fail their
// id check, even if the work had already succeeded.
void SignInModel::cancelLinkTask() {
    if (linkTask_) {
        linkTask_->token.cancel();
        linkTask_.reset();
    }
}

// Clears the task only for the attempt that owns it. If attempt 1 was cancelled and attempt 2 has
// started, a late finish of 1 leaves 2 running.
void SignInModel::finishLinkTask(int id) {
    if (linkTask_ && linkTask_->id == id) {
        linkTask_.reset();
    }
}

// When the machine is linked, `done` waits for the second-factor question too; otherwise it runs
// as soon as the phase is set. A failed check counts as signed out, with the reason in the detail.
void SignInModel::check(std::function<void()> done) {
    auto source = source_;
    background().run(
        this, [source] { return source->isLinked(); },
        [this, done](bool linked) {
            setPhase(linked ? SignInPhase::signedIn() : SignInPhase::signedOut());
            if (phase_.showsWorkspace()) {
                offerSecondFactorIfNeeded(done);
            } else if (done) {
                done();
            }
        },
        [this, done](std::exception_ptr error) {
            detail_ = SignInRules::displaySentence(error);
            setPhase(SignInPhase::signedOut());
            if (done) {
                done();
            }
        });
}

void SignInModel::signIn(SignInMethod method) {
    // A second request while a link is being started or awaited is ignored, so two attempts cannot
    // compete for the same task.
    if (linkTask_) {
        return;
    }
    detail_.reset();
    lastRecordedRefusal_.reset();
    Q_EMIT changed();
    const int id = ++nextTaskID_;
    linkTask_ = Task{id, platform::CancellationToken()};
    const auto token = linkTask_->token;
    auto source = source_;
    background().run(
        this,
        [source, token, method] {
            // The scope makes the token current on the thread doing the work, so cancelling the
            // task can reach the call inside.
            platform::CancellationScope scope(token);
            return source->startLink(method);
        },
        [this, id](AccountLinkChallenge started) {
            // The attempt may have been cancelled or replaced while the source was working, and
            // its challenge must then not be shown.
            if (!linkTask_ || linkTask_->id != id) {
                return;
            }
            // The page the browser opens sends the owner back with this window's state.
            auto shown = states_->mint(started);
            // No challenge comes back when a state could not be added to it; the browser is then
            // not opened, since its return could not be matched.
            if (!shown) {
                detail_.reset();
                setPhase(SignInPhase::refused(std::string(SignInRules::unstartedLink)));
                finishLinkTask(id);
                return;
            }
            const AccountLinkChallenge& challenge = *shown;
            challenge_ = challenge;
            setPhase(SignInPhase::waitingForBrowser(challenge.deviceName, challenge.expiresAt));
            // The waiting phase is already set here, so a refused browser replaces it. The
            // challenge and its state are kept, which lets reopenBrowser try the same page again.
            if (!openURL_(challenge.signInURL)) {
                setPhase(SignInPhase::refused(std::string(SignInRules::browserRefused)));
                finishLinkTask(id);
                return;
            }
            waitForLink(id);
        },
        [this, id](std::exception_ptr error) { linkFailed(id, error); });
}

// Needs a current link task, whose token is read without a check.
void SignInModel::waitForLink(int id) {
    const auto token = linkTask_->token;
    auto source = source_;
    background().run(
        this,
        [source, token] {
            platform::CancellationScope scope(token);
            source->waitForLink();
            // A wait that returned after its task was cancelled counts as cancelled.
            platform::CancellationToken::checkCurrent();
        },
        [this, id] {
            // A return handled by acceptReturn may have signed in already and cancelled this task;
            // the result is then dropped, so the offer is not asked for twice.
            if (!linkTask_ || linkTask_->id != id) {
                return;
            }
            finishLinkTask(id);
            // Retiring the states makes a link return that arrives after this one count as no
            // longer valid.
            states_->retireAll();
            setPhase(SignInPhase::signedIn());
            offerSecondFactorIfNeeded();
        },
        [this, id](std::exception_ptr error) { linkFailed(id, error); });
}

void SignInModel::linkFailed(int id, const std::exception_ptr& error) {
    // Both answers have to be taken before finishLinkTask, which may clear the task they are read
    // from.
    const bool current = linkTask_ && linkTask_->id == id;
    const bool cancelled = !current || linkTask_->token.isCancelled();
    finishLinkTask(id);
    if (cancelled || SignInRules::isCancellation(error)) {
        // Whoever cancelled the task has set, or is about to set, the phase it wants.
        if (caseOf(phase_) == SignInPhaseCase::waitingForBrowser && current) {
            // Reached when the attempt is still the current one but ended in a cancellation, for
            // instance one raised by the source. Nobody else would move the gate out of waiting.
            setPhase(SignInPhase::signedOut());
        }
        return;
    }
    detail_ = SignInRules::displaySentence(error);
    setPhase(SignInRules::failurePhase(error));
}

// The task ends at once, but the signed-out phase is set only after the source has answered. A
// failing cancelLink settles the gate in the same way. Forgetting the last refusal lets the next
// one be recorded without delay.
void SignInModel::cancel() {
    cancelLinkTask();
    states_->retireAll();
    lastRecordedRefusal_.reset();
    auto source = source_;
    const auto settle = [this] {
        challenge_.reset();
        detail_.reset();
        setPhase(SignInPhase::signedOut());
    };
    background().run(
        this, [source] { source->cancelLink(); }, settle,
        [settle](std::exception_ptr) { settle(); });
}

// Starts over with Google, whichever method was used before. The old states are retired first, so
// a browser page left open from the earlier attempt cannot complete the new one.
void SignInModel::retry() {
    states_->retireAll();
    challenge_.reset();
    detail_.reset();
    setPhase(SignInPhase::signedOut());
    signIn(SignInMethod::google);
}

void SignInModel::acceptReturn(const std::string& url) {
    using Refusal = DeviceLinkReturn::Refusal;
    // Any local program can open a link return, so none reaches the account source
    // unless it carries a state this window minted and has not used.
    const auto value = DeviceLinkReturn::accepted(url);
    if (!value) {
        refuseReturn(Refusal::malformed, SignInRules::displaySentence(std::make_exception_ptr(
                                             AccountClientError::unexpectedLinkReturn(
                                                 Refusal::malformed))));
        return;
    }
    // Taking a state uses it up, so opening the same link twice gives accepted and then used. A
    // used state is recorded under the same reason as an unknown one but shows its own sentence.
    switch (states_->take(*value)) {
        case DeviceLinkStates::Verdict::accepted:
            break;
        case DeviceLinkStates::Verdict::used:
            refuseReturn(Refusal::unknownAuthorization, std::string(SignInRules::usedReturn));
            return;
        case DeviceLinkStates::Verdict::missing:
        case DeviceLinkStates::Verdict::unknown:
            refuseReturn(Refusal::unknownAuthorization,
                         SignInRules::displaySentence(std::make_exception_ptr(
                             AccountClientError::unexpectedLinkReturn(
                                 Refusal::unknownAuthorization))));
            return;
    }
    auto source = source_;
    // The source gets the full address as it arrived, not the value parsed from it.
    background().run(
        this, [source, url] { source->acceptLinkReturn(url); },
        [this] {
            // Ends the wait that is usually still running for this link; its own completion then
            // finds no task and does nothing.
            cancelLinkTask();
            states_->retireAll();
            setPhase(SignInPhase::signedIn());
            offerSecondFactorIfNeeded();
        },
        [this](std::exception_ptr error) {
            // A pending answer is not a failure: the phase stays, and a wait in progress goes on.
            if (SignInRules::isPending(error)) {
                return;
            }
            if (const auto refusal = SignInRules::refusal(error)) {
                refuseReturn(*refusal, SignInRules::displaySentence(error));
                return;
            }
            detail_ = SignInRules::displaySentence(error);
            setPhase(SignInRules::failurePhase(error));
        });
}

void SignInModel::refuseReturn(DeviceLinkReturn::Refusal refusal, const std::string& sentence) {
    if (phase_.showsWorkspace()) {
        // A return this machine did not start never costs a linked machine its
        // workspace: any local program can open such a link. It is recorded and nothing
        // else changes.
        recordRefusal(refusal);
        return;
    }
    detail_ = sentence;
    recordRefusal(refusal);
    // A stray link must not end an attempt that is still waiting, so only the detail changes. In
    // the other phases the refusal becomes the phase itself.
    if (caseOf(phase_) == SignInPhaseCase::waitingForBrowser) {
        Q_EMIT changed();
    } else {
        setPhase(SignInPhase::refused(sentence));
    }
}

// Limits how often a repeated refusal is logged. Only the last recorded one is remembered:
// malformed, malformed, unknownAuthorization, malformed in quick succession gives three entries,
// since the second is dropped and the fourth differs from the third. The time kept is that of the
// last entry, not of the last refusal, so a steady stream still leaves one entry per window.
void SignInModel::recordRefusal(DeviceLinkReturn::Refusal refusal) {
    const Date at = now();
    if (lastRecordedRefusal_ && lastRecordedRefusal_->refusal == refusal &&
        at - lastRecordedRefusal_->at <
            std::chrono::duration<double>(SignInRules::refusalWindowSeconds)) {
        return;
    }
    lastRecordedRefusal_ = RecordedRefusal{refusal, at};
    if (!audit_) {
        return;
    }
    // The job holds the audit store and a finished event, not the model, so it uses nothing of
    // this object while it runs.
    auto audit = audit_;
    const AuditEvent event = SignInRules::refusalEvent(refusal, at);
    // A refused append changes nothing of the gate.
    background().run(
        nullptr, [audit, event] { audit->append(event); }, [] {}, [](std::exception_ptr) {});
}

// Opens the page of the existing challenge again without minting a new state. A refusal here
// changes only the detail, not the phase.
void SignInModel::reopenBrowser() {
    if (!challenge_) {
        return;
    }
    if (!openURL_(challenge_->signInURL)) {
        setDetail(std::string(SignInRules::browserRefused));
    }
}

// Unlike cancel, this settles at once and does not tell the account source. The offer is hidden
// too, so it does not reappear with the next sign-in before the source has been asked.
void SignInModel::returnToSignIn() {
    cancelLinkTask();
    states_->retireAll();
    challenge_.reset();
    detail_.reset();
    showsSecondFactorOffer_ = false;
    setPhase(SignInPhase::signedOut());
}

// Calls `done` on each path, whether the offer is shown, skipped or could not be decided. If the
// source fails, the offer stays as it was.
void SignInModel::offerSecondFactorIfNeeded(std::function<void()> done) {
    if (!phase_.showsWorkspace() || offerSkipped()) {
        if (done) {
            done();
        }
        return;
    }
    auto source = source_;
    background().run(
        this, [source] { return source->secondFactorEnabled(); },
        [this, done](bool enabled) {
            // The owner may have left the workspace while the source was answering, and the offer
            // belongs only there.
            if (phase_.showsWorkspace()) {
                setShowsOffer(!enabled);
            }
            if (done) {
                done();
            }
        },
        [done](std::exception_ptr) {
            if (done) {
                done();
            }
        });
}

void SignInModel::skipSecondFactorOffer() {
    markOfferSkipped();
    setShowsOffer(false);
}

void SignInModel::openSecondFactorEnrolment() {
    if (const auto origin = platform::URLComponents::parse(environment_.origin)) {
        if (const auto page = SettingsRoute::webURL(SettingsSection::security, *origin)) {
            (void)openURL_(page->string());
        }
    }
    // Going to enrol counts as having dealt with the offer, even if no page could be built or
    // opened.
    markOfferSkipped();
    setShowsOffer(false);
}

void SignInModel::apply(SignInFixtureRoute route, std::function<void()> done) {
    switch (SignInFixtures::steps(route)) {
        case SignInFixtures::Step::nothing:
            if (done) {
                done();
            }
            return;
        case SignInFixtures::Step::forgetOfferSkipThenCheck:
            // Both the flag in memory and the stored one are cleared, so the check that follows
            // can make the offer again. A failed removal does not stop that check.
            offerSkippedHere_ = false;
            if (environment_.defaults) {
                try {
                    environment_.defaults->remove(SignInRules::secondFactorOfferSkippedKey);
                } catch (...) {
                }
            }
            check(std::move(done));
            return;
        case SignInFixtures::Step::check:
            check(std::move(done));
            return;
        case SignInFixtures::Step::checkThenSignIn:
            // Sign-in starts only after the check has settled, because a later check result would
            // overwrite the phase of the new attempt.
            check([this, done] {
                signIn(SignInMethod::google);
                if (done) {
                    done();
                }
            });
            return;
    }
}

}  // namespace quorvane
