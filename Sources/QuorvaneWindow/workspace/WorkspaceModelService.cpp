#include <QtCore/QMetaObject>

#include <string>

#include "QuorvanePlatform/ServiceAnswers.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"

namespace quorvane {

std::string WorkspaceModel::serviceSilenceSentence(
    const platform::ServiceAnswers::Silence& silence) {
    std::string process = "process " + std::to_string(silence.service);
    if (!silence.name.empty()) {
        // The name is the system's, of a program the owner did not necessarily start: shown
        // plain and short.
        process += " (" + silence.name.substr(0, 64) + ")";
    }
    if (!silence.stopped) {
        // It runs, as the system says, yet leaves the window's call unanswered: it may be
        // stopped in a way the system does not tell, or busy.
        return "Quorvane's service does not answer: its " + process + " has not answered for " +
               std::to_string(silence.unanswered.count()) +
               " seconds. It may have been stopped or be busy; what you asked for waits until "
               "it answers.";
    }
    return "Quorvane's service does not answer: its " + process +
           " has been stopped. What you asked for waits until that process is continued.";
}

void WorkspaceModel::watchServiceAnswers() {
    // Heard on the watch's thread, applied on this one; the watch ends with the model.
    serviceAnswersWatch_ = platform::ServiceAnswers::shared().watch([this] {
        QMetaObject::invokeMethod(this, [this] { showServiceAnswers(); }, Qt::QueuedConnection);
    });
    showServiceAnswers();
}

void WorkspaceModel::showServiceAnswers() {
    const auto silence = platform::ServiceAnswers::shared().silence();
    if (silence) {
        const std::string sentence = serviceSilenceSentence(*silence);
        if (errorMessage_ != sentence) {
            serviceSilence_ = sentence;
            setErrorMessage(sentence);
        }
        return;
    }
    // Answering again: the alert goes, unless something else was said since.
    if (serviceSilence_ && errorMessage_ == serviceSilence_) {
        setErrorMessage(std::nullopt);
    }
    serviceSilence_.reset();
}

}  // namespace quorvane
