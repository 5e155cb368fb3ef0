/*
 * Keeps the owner's mirroring setting and the consent statement in step with where the setting
 * lives: a local store, read and saved directly, or a broker called through the background runner.
 * A position request first passes the consent check; if consent is needed, the position waits
 * until acceptConsent() applies it or decline() drops it. Each new setting goes through publish(),
 * and broker failures end in a message. With neither store nor broker, operations that would need
 * one change no setting but still run their callback.
 */
#include "QuorvaneWindow/workspace/RemoteMirroringModel.hpp"

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvanePresentation/content/remote/RemoteMirroringContent.hpp"

namespace quorvane {

RemoteMirroringModel::RemoteMirroringModel(std::shared_ptr<RemoteApprovalBroker> broker,
                                           RemoteApprovalEnvironment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)), broker_(std::move(broker)) {}

// The stored setting is read during construction without a notification, since nothing can be
// connected to the signal yet. The broker constructor reads nothing, so there the setting stays at
// its default until reload() runs.
RemoteMirroringModel::RemoteMirroringModel(std::shared_ptr<RemoteMirroringSettingStore> store,
                                           RemoteApprovalEnvironment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)), store_(std::move(store)) {
    if (store_) {
        setting_ = store_->load();
    }
}

std::string RemoteMirroringModel::stateSentence() const {
    return RemoteMirroringContent::stateSentenceFor(setting_);
}

// State is changed before this is called, so a slot that reads the model sees the new values.
void RemoteMirroringModel::notify(Aspects aspects) {
    changes_.add(this, aspects, [this](Aspects changes) { Q_EMIT changed(changes); });
}

// It leaves message_ alone, so an error shown by fail() is still there after the reload that
// follows it succeeds.
void RemoteMirroringModel::publish(RemoteMirroringSetting setting) {
    setting_ = std::move(setting);
    notify(SettingAspect);
}

void RemoteMirroringModel::attach(std::shared_ptr<RemoteApprovalBroker> broker,
                                  std::function<void()> done) {
    // The first source wins: a model that already has a store or a broker ignores a later one, and
    // a null broker is ignored too. The callback runs in each case, so a caller waiting on it is
    // not left hanging.
    if (store_ || broker_ || !broker) {
        RemoteApprovalEnvironment::finish(done);
        return;
    }
    broker_ = std::move(broker);
    reload(std::move(done));
}

void RemoteMirroringModel::reload(std::function<void()> done) {
    if (store_) {
        publish(store_->load());
        RemoteApprovalEnvironment::finish(done);
        return;
    }
    if (!broker_) {
        RemoteApprovalEnvironment::finish(done);
        return;
    }
    // The work captures its own shared pointer to the broker, which keeps the broker alive for as
    // long as the call runs.
    environment_.runner().run(
        this, [broker = broker_] { return broker->remoteMirroringSetting(); },
        [this, done](RemoteMirroringSetting setting) {
            publish(std::move(setting));
            RemoteApprovalEnvironment::finish(done);
        },
        [this, done](std::exception_ptr error) {
            // setting_ is not touched here, so the last setting read stays on show beside the
            // error.
            message_ = RemoteApprovalEnvironment::publicError(error);
            messageIsError_ = true;
            notify(MessageAspect);
            RemoteApprovalEnvironment::finish(done);
        });
}

// The reload reports its own failure instead of coming back here, so a broker that keeps failing
// causes one extra read and not a loop.
void RemoteMirroringModel::fail(const std::exception_ptr& error, std::function<void()> done) {
    message_ = RemoteApprovalEnvironment::publicError(error);
    messageIsError_ = true;
    notify(MessageAspect);
    reload(std::move(done));
}

// Dereferences the broker without a check, so callers must have made sure there is one.
void RemoteMirroringModel::move(Position position, std::function<void()> done) {
    environment_.runner().run(
        this, [broker = broker_, position] { return broker->moveRemoteMirroring(position); },
        [this, done](RemoteMirroringSetting setting) {
            publish(std::move(setting));
            RemoteApprovalEnvironment::finish(done);
        },
        [this, done](std::exception_ptr error) { fail(error, done); });
}

void RemoteMirroringModel::requestPosition(Position position, const std::optional<std::string>&,
                                           std::function<void()> done) {
    // Nothing is saved or sent yet; the position is only remembered, and a second request made
    // meanwhile replaces it. The callback runs now, so it marks the end of the request, not the
    // owner's answer.
    if (setting_.needsConsentScreen()) {
        pendingPosition_ = position;
        isPresentingConsent_ = true;
        notify(ConsentAspect);
        RemoteApprovalEnvironment::finish(done);
        return;
    }
    if (store_) {
        // The consent stays on record whatever the position, off included.
        RemoteMirroringSetting moved = setting_;
        moved.chosenPosition = position;
        publish(moved);
        store_->save(moved);
        RemoteApprovalEnvironment::finish(done);
        return;
    }
    if (!broker_) {
        RemoteApprovalEnvironment::finish(done);
        return;
    }
    move(position, std::move(done));
}

void RemoteMirroringModel::acceptConsent(const std::string& phoneDeviceID,
                                         std::function<void()> done) {
    // The statement closes at once, before anything can fail.
    const std::optional<Position> pending = std::exchange(pendingPosition_, std::nullopt);
    // The pending position was taken out above, so accepting again cannot apply it twice.
    isPresentingConsent_ = false;
    notify(ConsentAspect);
    if (store_) {
        RemoteMirroringSetting acknowledged =
            setting_.acknowledged(environment_.now(), phoneDeviceID);
        // With no pending position, as after presentConsentForCapture(), the acknowledged setting
        // keeps the position it came with.
        if (pending) {
            acknowledged.chosenPosition = *pending;
        }
        publish(acknowledged);
        store_->save(acknowledged);
        RemoteApprovalEnvironment::finish(done);
        return;
    }
    if (!broker_) {
        RemoteApprovalEnvironment::finish(done);
        return;
    }
    environment_.runner().run(
        this,
        [broker = broker_, phoneDeviceID] {
            return broker->acknowledgeRemoteMirroringConsent(phoneDeviceID);
        },
        [this, pending, done](RemoteMirroringSetting acknowledged) {
            // The broker records consent and position in separate calls, so a second call is
            // needed only when the position differs. The acknowledged setting is not published
            // before that move; if the move fails, the reload in fail() picks up the recorded
            // consent.
            if (!pending || *pending == acknowledged.chosenPosition) {
                publish(std::move(acknowledged));
                RemoteApprovalEnvironment::finish(done);
                return;
            }
            move(*pending, done);
        },
        [this, done](std::exception_ptr error) { fail(error, done); });
}

// Forgets the waiting position and notes the time. The setting itself is neither changed nor
// saved.
void RemoteMirroringModel::decline() {
    pendingPosition_.reset();
    isPresentingConsent_ = false;
    lastDeclinedAt_ = environment_.now();
    notify(ConsentAspect);
}

void RemoteMirroringModel::presentConsentForCapture() {
    if (environment_.isProductionChannel()) {
        return;
    }
    isPresentingConsent_ = true;
    notify(ConsentAspect);
}

void RemoteMirroringModel::acknowledgeForCapture() {
    if (environment_.isProductionChannel() || !store_ || !setting_.needsConsentScreen()) {
        return;
    }
    RemoteMirroringSetting acknowledged = setting_.acknowledged(environment_.now(), "capture-fixture");
    // Puts back the position the setting had, so the capture changes the consent and not the
    // choice.
    acknowledged.chosenPosition = setting_.chosenPosition;
    publish(acknowledged);
    store_->save(acknowledged);
}

}  // namespace quorvane
