/*
 * Derives what the rotation sheet shows from the rotation record in the document. The record is
 * found by ID and joined with the issuer from RotationMachine into a RotationProjection, which
 * build turns into rows, texts and button flags. The projection function returns that same
 * projection on its own, and providerPage takes one to work out the issuer's page and notice. An
 * unknown ID yields an absent projection or a View still marked missing.
 */
#include "QuorvanePresentation/content/delivery/RotationSheetContent.hpp"

#include "QuorvaneCore/delivery/CredentialRotation.hpp"
#include "QuorvaneProviders/catalog/ServiceCatalog.hpp"

namespace quorvane::RotationSheetContent {

namespace rotation_sheet_detail {

// The pointer refers into document.rotations, so it must not outlive the document or a change to
// that vector. Null means no rotation has the ID, and both callers test for it before use.
const CredentialRotation* record(const QuorvaneMetadata& document, const UUID& rotationID) {
    for (const CredentialRotation& rotation : document.rotations) {
        if (rotation.id == rotationID) {
            return &rotation;
        }
    }
    return nullptr;
}

// Sets only the symbol and tone; the caller fills the rest of the row. Failed shares the tail
// after the switch, so an unexpected state reads as danger and not as progress.
void stepLook(RotationStepState state, StepRow& row) {
    switch (state) {
    case RotationStepState::pending:
        row.symbol = "circle";
        row.tone = Tone::muted;
        return;
    case RotationStepState::delivered:
        row.symbol = "arrow.down.circle.fill";
        row.tone = Tone::warning;
        return;
    case RotationStepState::verified:
        row.symbol = "checkmark.circle.fill";
        row.tone = Tone::success;
        return;
    case RotationStepState::failed:
        break;
    }
    row.symbol = "exclamationmark.circle.fill";
    row.tone = Tone::danger;
}

// Completed counts as well, so the provider block stays on the sheet after the rotation is
// finished.
bool pastRevocation(RotationState state) {
    return state == RotationState::oldRevokedLocally || state == RotationState::completed;
}

}  // namespace rotation_sheet_detail

using namespace rotation_sheet_detail;

std::optional<RotationProjection> projection(const QuorvaneMetadata& document,
                                             const UUID& rotationID) {
    const CredentialRotation* rotation = record(document, rotationID);
    if (rotation == nullptr) {
        return std::nullopt;
    }
    return RotationProjection(*rotation, RotationMachine::issuer(*rotation, document));
}

std::string approvalsNote(std::size_t steps) {
    return "Each destination raises its own approval prompt naming its own destination. This is " +
           std::to_string(steps) + (steps == 1 ? " approval" : " approvals") +
           ", not one: you are agreeing to write a secret into a named destination, and that is "
           "a different question for each. You can quit between two of them \u2014 the rotation "
           "is written down after every step and resumes exactly where it stopped.";
}

View build(const QuorvaneMetadata& document, const UUID& rotationID, bool working) {
    View view;
    const CredentialRotation* rotation = record(document, rotationID);
    if (rotation == nullptr) {
        // The default View has isMissing set and its other fields empty or off, apart from
        // brokerButtonsEnabled.
        return view;
    }
    const RotationProjection card(*rotation, RotationMachine::issuer(*rotation, document));
    view.isMissing = false;
    view.title = card.title;
    view.stateLabel = card.stateLabel;
    view.chipSucceeds = !card.isOpen;
    view.progress = card.progress;
    const std::size_t count = card.steps.size();
    for (std::size_t index = 0; index < count; ++index) {
        const auto& step = card.steps[index];
        StepRow row;
        row.id = step.id;
        row.title = step.title;
        row.stateLabel = step.stateLabel;
        row.failure = step.failure;
        stepLook(step.state, row);
        // The divider belongs to the row below it, so the first row has none and three rows get
        // two.
        row.hasDivider = index > 0;
        // The index is zero-based and the spoken number is not: index 1 of three steps reads "Step
        // 2 of 3: ", then the title and state.
        row.accessibleName = "Step " + std::to_string(index + 1) + " of " +
                             std::to_string(count) + ": " + step.title + ", " + step.stateLabel;
        view.steps.push_back(std::move(row));
    }
    if (card.nextStepTitle) {
        view.nextLine = "Next: " + *card.nextStepTitle + ".";
    }
    view.showsRevoke = card.mayRevokeOldCredential;
    // The reason is copied only while revoking is not allowed, so the button and the explanation
    // of its absence never show together.
    if (!card.mayRevokeOldCredential) {
        view.blockedReason = card.blockedReason;
    }
    view.showsProviderBlock = pastRevocation(rotation->state);
    view.providerExplanation = card.providerRevocationExplanation;
    view.providerPrompt = card.providerRevocationPrompt;
    // Rests on the same condition as providerPage, which returns a page only when there is an
    // issuer; without one the prompt stays plain text.
    view.promptIsButton = card.revocationIssuer.has_value();
    // Completing needs the old credential revoked locally and the rotation still open. A closed
    // one keeps the provider block but loses this button.
    view.showsComplete = view.showsProviderBlock && card.isOpen;
    // The count takes in each step of the card whatever its state, so three steps with one
    // verified still read "3 approvals".
    view.approvalsNote = approvalsNote(count);
    view.showsDeliver = card.nextStepTitle.has_value();
    // Cancel goes away as soon as revoking is allowed, so the sheet never offers both.
    view.showsCancel = card.isOpen && !card.mayRevokeOldCredential;
    view.deliverTitle = std::string(working ? delivering : deliverNext);
    // The working flag changes only the deliver wording and whether the buttons respond; which
    // buttons appear follows from the record alone.
    view.brokerButtonsEnabled = !working;
    return view;
}

// Opens nothing itself and only returns the address and the notice. A page without a url is still
// a result, so callers must check the url separately from the optional page.
std::optional<ProviderPage> providerPage(const RotationProjection& projection,
                                         const ServiceCatalog& catalog) {
    if (!projection.revocationIssuer) {
        return std::nullopt;
    }
    const Provider issuer = *projection.revocationIssuer;
    const auto row = catalog.provider(issuer.rawValue());
    // Testing row first guards the access to its URL. An issuer the catalog doesn't list and one
    // listed without a token page both fall through to the notice built from the prompt.
    if (row && row->tokenSourceURL) {
        return ProviderPage{row->tokenSourceURL->absoluteString(),
                            "Opened " + issuer.title() +
                                "'s credential page. Quorvane has not revoked the old "
                                "credential there and will not on this path."};
    }
    return ProviderPage{std::nullopt,
                        projection.providerRevocationPrompt +
                            " \u2014 Quorvane has not revoked it there and will not on this path."};
}

}  // namespace quorvane::RotationSheetContent
