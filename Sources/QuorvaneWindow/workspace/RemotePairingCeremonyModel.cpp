/*
 * Holds one ceremony's step, words and message, and emits changed() after each change so that a
 * view can read the new state. The phone's answer turns into words and moves the ceremony to
 * comparison; the owner's verdict then arrives through decline() or setStep().
 */
#include "QuorvaneWindow/workspace/RemotePairingCeremonyModel.hpp"

namespace quorvane {

RemotePairingCeremonyModel::RemotePairingCeremonyModel(RemotePairingPayload payload,
                                                       std::optional<RemoteSASInputs> sasInputs,
                                                       std::optional<RemoteSASWordlist> wordlist,
                                                       QObject* parent)
    : QObject(parent),
      id_(UUID::random()),
      payload_(std::move(payload)),
      sasInputs_(std::move(sasInputs)),
      wordlist_(std::move(wordlist)) {}

// The caller supplies the time, so the model keeps no timer and a countdown must ask again to
// advance.
std::int64_t RemotePairingCeremonyModel::secondsRemaining(Date at) const {
    return RemotePairingWindow::secondsRemaining(payload_, at);
}

bool RemotePairingCeremonyModel::isFresh(Date at) const {
    return RemotePairingWindow::isFresh(payload_, at);
}

void RemotePairingCeremonyModel::phoneResponded(const RemoteSASInputs& inputs) {
    sasInputs_ = inputs;
    // The inputs are kept but the step does not move to comparison, so the owner sees only the
    // message.
    if (!wordlist_) {
        message_ = RemotePairingContent::noWordlistMessage;
        Q_EMIT changed();
        return;
    }
    const auto words = wordlist_->words(inputs);
    words_.assign(words.begin(), words.end());
    step_ = Step::compareWords;
    Q_EMIT changed();
}

void RemotePairingCeremonyModel::decline() {
    step_ = Step::declined;
    message_ = RemotePairingContent::mismatchMessage;
    Q_EMIT changed();
}

// Takes any step as given and emits even when it is unchanged; the order of steps is up to the
// caller.
void RemotePairingCeremonyModel::setStep(Step step) {
    step_ = step;
    Q_EMIT changed();
}

void RemotePairingCeremonyModel::setMessage(std::optional<std::string> message) {
    message_ = std::move(message);
    Q_EMIT changed();
}

}  // namespace quorvane
