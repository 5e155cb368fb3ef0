/*
 * Passes the secret sheet's reads and requests straight to the workspace model and turns the
 * model's change notices into its own signal. The state is not cached here, so a reader has to ask
 * for it again after each signal. Once the model is destroyed the guarded pointer reads null: the
 * state then comes back as a default one and the requests do nothing.
 */
#include "QuorvaneWindow/workspace/SecretDisclosureSource.hpp"

#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"

namespace quorvane {

WorkspaceDisclosureSource::WorkspaceDisclosureSource(WorkspaceModel& model, QObject* parent)
    : SecretDisclosureSource(parent), model_(&model) {
    // Notices about other aspects are dropped, and one that carries both of these still gives a
    // single signal.
    connect(&model, &WorkspaceModel::changed, this, [this](WorkspaceModel::Aspects aspects) {
        if (aspects & (WorkspaceModel::ClipboardAspect | WorkspaceModel::DisclosureAspect)) {
            Q_EMIT disclosureChanged();
        }
    });
}

SecretDisclosureState WorkspaceDisclosureSource::disclosureState() const {
    SecretDisclosureState state;
    if (!model_) {
        return state;
    }
    state.inFlight = model_->disclosureInFlight();
    // Without a lease the state keeps its default there, while inFlight is reported either way.
    if (const auto& lease = model_->clipboardLease()) {
        state.lease = SecretDisclosureState::Lease{lease->itemID, lease->remainingSeconds,
                                                   lease->outcome};
    }
    return state;
}

void WorkspaceDisclosureSource::reveal(const UUID& itemID, const std::optional<UUID>& fieldID) {
    if (model_) {
        model_->reveal(itemID, fieldID);
    }
}

void WorkspaceDisclosureSource::copyToClipboard(const UUID& itemID,
                                                const std::optional<UUID>& fieldID,
                                                const std::string& label) {
    if (model_) {
        model_->copyToClipboard(itemID, fieldID, label);
    }
}

void WorkspaceDisclosureSource::revealAttachment(const UUID& itemID,
                                                 const std::string& attachmentID) {
    if (model_) {
        model_->revealAttachment(itemID, attachmentID);
    }
}

}  // namespace quorvane
