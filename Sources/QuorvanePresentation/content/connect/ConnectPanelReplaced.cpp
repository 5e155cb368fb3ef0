#include "QuorvanePresentation/content/connect/ConnectPanelController.hpp"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"
#include "QuorvanePlatform/RemoteKeychain.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"
#include "QuorvanePresentation/projections/PanelProjections.hpp"

// What a replacement, or a move to another region, replaces: fixed as the panel opens, by the
// document then and the broker service's records as the service tells them then, and what
// the deletion after it may remove of it. And where trying again cannot help, the way on, and
// what the panel says where another program removed the connection meanwhile.
namespace quorvane {

void ConnectPanelController::fixReplaced() {
    const bool replaces = request_.purpose.kind == ConnectPanelPurpose::Kind::replaceCredential ||
                          request_.purpose.kind == ConnectPanelPurpose::Kind::reconnectRegion;
    replaced_.reset();
    readingRecords_ = false;
    const std::uint64_t asked = ++recordsAsked_;
    if (!replaces || !request_.purpose.connectionID) {
        return;
    }
    // The document as the owner opened the panel over it, and the service's records as the
    // service tells them now: a list the window read earlier (or never, while the document
    // said nothing was verified) does not decide what is replaced and deleted.
    const UUID id = *request_.purpose.connectionID;
    const bool regionMove = request_.purpose.kind == ConnectPanelPurpose::Kind::reconnectRegion;
    auto opened = std::make_shared<const QuorvaneMetadata>(model_.state());
    const auto fix = [this, id, regionMove,
                      opened](const std::optional<std::vector<RecordedVerification>>& records) {
        replaced_ = replacement::ReplacedCredential::fixed(id, *opened, records);
        if (replaced_) {
            replaced_->regionMove = regionMove;
        }
    };
    // Until the service answers, the panel holds what the document named, as a replacement
    // the broker recorded nothing for, and nothing can start.
    fix(std::nullopt);
    readingRecords_ = true;
    std::weak_ptr<ConnectPanelController> weak = weak_from_this();
    model_.readRecordedVerifications(
        [weak, asked, fix](std::optional<std::vector<RecordedVerification>> records,
                           std::exception_ptr) {
            auto self = weak.lock();
            if (!self || self->recordsAsked_ != asked) {
                return;
            }
            fix(records);
            self->readingRecords_ = false;
            self->notify();
        });
}

namespace connect_panel_replaced {

// The replaced value as the owner is told it: by the keychain's name, as the broker service
// told it with its record of the connection `recordedFor`, saying so where the value was
// saved before Quorvane named its values, and by that record where the service told no name.
std::string replacedValueWords(const ValueNaming& naming, const std::string& recordedFor) {
    switch (naming.kind) {
        case ValueNaming::Kind::named:
            return "\u201C" + shownName(naming.as.itemName) + "\u201D, the token you replaced";
        case ValueNaming::Kind::unnamed:
            return "the token you replaced, saved before Quorvane named its values";
        case ValueNaming::Kind::unknown:
            break;
    }
    return "the token Quorvane verified for \u201C" + shownName(recordedFor) +
           "\u201D, which you replaced";
}

}  // namespace connect_panel_replaced

std::string ConnectPanelController::replacedDeletionPrompt(const ValueNaming& naming,
                                                           const std::string& recordedFor) {
    return "Delete " + connect_panel_replaced::replacedValueWords(naming, recordedFor) + "?";
}

std::string ConnectPanelController::keptNamesPrompt(const std::string& connectionLabel) {
    return "Read the names of the credentials \u201C" + shownName(connectionLabel) +
           "\u201D pointed at, which Quorvane keeps?";
}

std::string ConnectPanelController::savePrompt() const {
    const bool replaces = request_.purpose.kind == ConnectPanelPurpose::Kind::replaceCredential ||
                          request_.purpose.kind == ConnectPanelPurpose::Kind::reconnectRegion;
    // Only a value the broker recorded for the connection goes after the new one verified;
    // with none, the save's own words say all it does. One the keychain names as another
    // item is asked for on its own.
    if (!replaces || !replaced_ || !replaced_->recorded ||
        (replaced_->naming.kind == ValueNaming::Kind::named &&
         replaced_->naming.as.itemID != replaced_->vaultItemID)) {
        return {};
    }
    return ownerPromptLines(
        {std::string(platform::RemoteKeychain::addReason),
         "Once the new token is verified, Quorvane deletes " +
             connect_panel_replaced::replacedValueWords(replaced_->naming, replaced_->recordedAs) +
             "."});
}

std::optional<std::string> ConnectPanelController::replacedNameNote() const {
    if (!replaced_ || !replaced_->recorded || !replaced_->item ||
        replaced_->naming.kind != ValueNaming::Kind::named ||
        replaced_->naming.as.itemName == replaced_->item->label) {
        return std::nullopt;
    }
    return "Replaces \u201C" + shownName(replaced_->naming.as.itemName) +
           "\u201D, which the vault lists as \u201C" + shownName(replaced_->item->label) +
           "\u201D.";
}

ConnectPanelModel::OwnValues ConnectPanelController::replacedValues(const VaultItem& previous,
                                                                    bool namedBySave) const {
    ConnectPanelModel::OwnValues own;
    own.asKnown = previous;
    own.whose = std::string(replacedWhose);
    if (!replaced_ || !replaced_->recorded || replaced_->vaultItemID != previous.id) {
        // The broker recorded nothing for the connection when the panel opened, or recorded
        // its id under another name: nothing says the value under the row was the
        // connection's, so none goes. Reading the keychain's names of what stays changes
        // nothing and tells nothing but what the flow read when it began, so the passphrase
        // typed for the action answers it.
        const std::string label = replaced_ ? replaced_->connectionLabel : connectionLabel();
        own.unrecordedFor = label;
        if (replaced_ && replaced_->recordedUnder) {
            own.recordedUnder = replaced_->recordedUnder;
            own.recordedUnderAccount = replaced_->recordedUnderAccount;
        }
        own.prompt = keptNamesPrompt(label);
        own.stepOfTheAction = true;
        return own;
    }
    const ValueNaming& naming = replaced_->naming;
    own.prompt = replacedDeletionPrompt(naming, replaced_->recordedAs);
    own.deletedAs = "the token you replaced";
    if (naming.kind != ValueNaming::Kind::unknown) {
        own.namings[replaced_->keychainAccount] = naming;
    }
    // The broker verified the connection with this value, through this item: its own, with a
    // name or without one. The passphrase the owner typed for the action answers its deletion
    // only where the save's prompt it was typed into named the value, and the keychain names
    // it as nothing else; any other deletion asks in words that name it.
    own.unnamedOwn.insert(replaced_->keychainAccount);
    own.stepOfTheAction =
        namedBySave && previous.keychainAccount == replaced_->keychainAccount &&
        (naming.kind != ValueNaming::Kind::named || naming.as.itemID == previous.id);
    return own;
}

ConnectPanelController::WayOn ConnectPanelController::wayOn() const {
    if (phase_.phase != Phase::Case::failed || !phase_.failure) {
        return WayOn::tryAgain;
    }
    const std::string_view said = phase_.failure->message;
    // The connection points at another credential than the one the panel opened for: only
    // Point it back on its page, after closing the panel, leads on. A connection that is
    // gone leaves nothing to try again with.
    if (replacement::ReplacedCredential::refusedAsPointedElsewhere(said) ||
        phase_.failure->connectionRemoved) {
        return WayOn::close;
    }
    // A chosen value that nothing ties to its item is refused again whenever it is chosen.
    if (source_ == ConnectPanelCredentialSource::savedItem &&
        said.find(WrittenConnection::unnamedMark) != std::string_view::npos) {
        return WayOn::pasteNewToken;
    }
    return WayOn::tryAgain;
}

bool ConnectPanelController::removedMeanwhile(std::string_view said) const {
    const bool replaces = request_.purpose.kind == ConnectPanelPurpose::Kind::replaceCredential ||
                          request_.purpose.kind == ConnectPanelPurpose::Kind::reconnectRegion;
    // What the panel fixed as it opened says the connection was there then; the refusal, or
    // the document as the undo of the attempt left it, that it is gone.
    if (!replaces || !replaced_ || !request_.purpose.connectionID) {
        return false;
    }
    return replacement::ReplacedCredential::refusedAsRemoved(said) ||
           connectionWithID(*request_.purpose.connectionID) == nullptr;
}

std::string ConnectPanelController::failureTitle(const ConnectPanelFailure& failure) const {
    if (failure.connectionRemoved) {
        return "Another program removed this connection";
    }
    if (isReplacement() && failure.condition == ConnectPanelErrorCondition::unknown) {
        return "The " + request_.provider.name + " credential was not replaced";
    }
    return ConnectPanelErrors::standard(failure.condition, request_.provider, std::nullopt,
                                        failure.message)
        .title;
}

std::string ConnectPanelController::removedBody() const {
    const std::string label = replaced_ ? replaced_->connectionLabel : connectionLabel();
    const bool regionMove = request_.purpose.kind == ConnectPanelPurpose::Kind::reconnectRegion;
    return "Another program removed \u201C" + shownName(label) +
           "\u201D from Quorvane while this panel was open, so there is nothing to " +
           (regionMove ? "move to another region." : "replace.");
}

ConnectPanelFailureNotes ConnectPanelController::removedNotes(
    const ConnectPanelFailure& failure) const {
    // The replaced credential goes only after a replacement verified, which this one never
    // did; what the attempt saved goes as the panel closes, the only way on.
    ConnectPanelFailureNotes notes;
    notes.connection = "Quorvane did not delete the credential the connection had.";
    notes.keychain = failure.keychainItemCreated
                         ? "Closing this panel deletes the credential this attempt saved."
                         : "Nothing was saved.";
    return notes;
}

}  // namespace quorvane
