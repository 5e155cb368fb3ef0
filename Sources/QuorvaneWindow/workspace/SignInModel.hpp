#pragma once

#include <QtCore/QObject>
#include <QtCore/QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/account/DeviceLinkReturn.hpp"
#include "QuorvanePlatform/Cancellation.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePresentation/account/DeviceLinkStates.hpp"
#include "QuorvanePresentation/development/SignInFixtures.hpp"
#include "QuorvanePresentation/account/SignInGate.hpp"

namespace quorvane {

class AuditPersisting;

namespace desktop {
class Background;
class Defaults;
}  // namespace desktop

// What the sign-in model runs on. Absent runner is the window's shared one; absent
// defaults keep the second-factor choice for this model only; absent clock is the system's.
struct SignInEnvironment {
    desktop::Background* background = nullptr;
    desktop::Defaults* defaults = nullptr;
    std::shared_ptr<const platform::Clock> clock;
    // The account service's origin, where the second-factor page lives.
    std::string origin;
    // The states of the links this window starts, shared with the listener that answers
    // a second launch's challenge; absent: the model keeps its own.
    std::shared_ptr<DeviceLinkStates> linkStates;
};

// The state machine behind the sign-in gate: is this machine linked to an account, and if
// not, the browser sign-in that links it. Each link it starts carries a state of its own
// in its return address; a return reaches the account source only with a state minted
// here and not used yet. Refused link returns are named in `detail` and written to the
// audit trail at most once a minute per kind.
//
// Confined to the GUI thread. Every step of the source runs on the background runner and
// the model changes only in the continuations, so between two suspensions nothing else
// of it runs. At most one sign-in task runs; the accept and cancel tasks run beside it.
class SignInModel : public QObject {
    Q_OBJECT

  public:
    using OpenURL = std::function<bool(const std::string& url)>;

    // An absent opener asks the desktop's browser; an absent audit only remembers.
    SignInModel(std::shared_ptr<SignInAccountSource> source, OpenURL openURL = {},
                std::shared_ptr<AuditPersisting> audit = nullptr,
                SignInEnvironment environment = {}, QObject* parent = nullptr);
    ~SignInModel() override;

    const SignInPhase& phase() const noexcept { return phase_; }
    const std::optional<std::string>& detail() const noexcept { return detail_; }
    bool showsSecondFactorOffer() const noexcept { return showsSecondFactorOffer_; }
    const std::optional<AccountLinkChallenge>& challenge() const noexcept { return challenge_; }
    bool isSigningIn() const noexcept { return linkTask_.has_value(); }

    // Reads the link state; `done` runs once the phase is set (and the offer, when linked,
    // decided).
    void check(std::function<void()> done = {});
    void signIn(SignInMethod method);
    void cancel();
    void retry();
    void acceptReturn(const std::string& url);
    void reopenBrowser();
    void returnToSignIn();
    void skipSecondFactorOffer();
    void openSecondFactorEnrolment();
    void offerSecondFactorIfNeeded(std::function<void()> done = {});
    // Drives the model into a development route's phase.
    void apply(SignInFixtureRoute route, std::function<void()> done = {});

  Q_SIGNALS:
    // Any of phase, detail or the offer flag was assigned.
    void changed();

  private:
    struct Task {
        int id = 0;
        platform::CancellationToken token;
    };

    desktop::Background& background() const;
    bool offerSkipped() const;
    void markOfferSkipped();
    void setPhase(SignInPhase phase);
    void setDetail(std::optional<std::string> detail);
    void setShowsOffer(bool shows);
    void cancelLinkTask();
    void finishLinkTask(int id);
    void waitForLink(int id);
    void linkFailed(int id, const std::exception_ptr& error);
    void recordRefusal(DeviceLinkReturn::Refusal refusal);
    // What a refused return does: a linked machine only records it; otherwise the
    // sentence is shown, in the waiting phase beside the wait, else as the refusal.
    void refuseReturn(DeviceLinkReturn::Refusal refusal, const std::string& sentence);
    Date now() const;

    std::shared_ptr<SignInAccountSource> source_;
    OpenURL openURL_;
    std::shared_ptr<AuditPersisting> audit_;
    SignInEnvironment environment_;
    std::shared_ptr<DeviceLinkStates> states_;

    SignInPhase phase_;
    std::optional<std::string> detail_;
    bool showsSecondFactorOffer_ = false;

    std::optional<Task> linkTask_;
    int nextTaskID_ = 0;
    struct RecordedRefusal {
        DeviceLinkReturn::Refusal refusal;
        Date at;
    };
    std::optional<RecordedRefusal> lastRecordedRefusal_;
    std::optional<AccountLinkChallenge> challenge_;
    bool offerSkippedHere_ = false;
};

}  // namespace quorvane
