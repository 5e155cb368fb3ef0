#pragma once

#include <QtCore/QObject>

#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/remote/RemoteSASWordlist.hpp"
#include "QuorvaneCore/remote/RemoteSignedRecords.hpp"
#include "QuorvanePresentation/content/remote/RemotePairingContent.hpp"

namespace quorvane {

// One pairing ceremony: the code the phone scans, the six words both devices show once the
// phone answered, and the owner's verdict. It writes no pin record.
class RemotePairingCeremonyModel : public QObject {
    Q_OBJECT

  public:
    using Step = RemotePairingStep;

    RemotePairingCeremonyModel(RemotePairingPayload payload,
                               std::optional<RemoteSASInputs> sasInputs,
                               std::optional<RemoteSASWordlist> wordlist,
                               QObject* parent = nullptr);

    const UUID& id() const { return id_; }
    Step step() const { return step_; }
    const std::vector<std::string>& words() const { return words_; }
    const std::optional<std::string>& message() const { return message_; }
    const RemotePairingPayload& payload() const { return payload_; }
    const std::optional<RemoteSASInputs>& sasInputs() const { return sasInputs_; }

    std::int64_t secondsRemaining(Date at) const;
    bool isFresh(Date at) const;
    // Without a word list no words are ever shown; the owner is told not to confirm.
    void phoneResponded(const RemoteSASInputs& inputs);
    // The owner said the words differ: the ceremony ends, and says that nothing was paired.
    void decline();
    // The sheet's two verdict buttons.
    void setStep(Step step);
    void setMessage(std::optional<std::string> message);

  Q_SIGNALS:
    void changed();

  private:
    UUID id_;
    Step step_ = Step::showQR;
    std::vector<std::string> words_;
    std::optional<std::string> message_;
    RemotePairingPayload payload_;
    std::optional<RemoteSASInputs> sasInputs_;
    std::optional<RemoteSASWordlist> wordlist_;
};

}  // namespace quorvane
