/*
 * Discloses vault values to the owner, as a reveal, an attachment preview or a timed clipboard
 * copy, one at a time. The item in flight is the shared gate: a start is refused while it is set,
 * and finishDisclosure clears it after the closing refreshes. Service calls run on the background
 * runner and their handlers come back to the model. A reveal frees the gate once its window is
 * presented and records its end later, while a copy holds the gate until its lease has been
 * followed to the end.
 */
#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <utility>

#include "QuorvaneWindow/desktop/Background.hpp"
#include "QuorvaneWindow/workspace/RevealPresenter.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/disclosure/HumanDisclosure.hpp"
#include "QuorvaneCore/disclosure/RevealHandle.hpp"

namespace quorvane {

void WorkspaceModel::setDisclosureService(std::shared_ptr<HumanDisclosure> values,
                                          std::shared_ptr<AttachmentDisclosure> attachments) {
    // Services set here take precedence: the start methods fall back to disclosure_ only where the
    // matching pointer is null.
    disclosureValues_ = std::move(values);
    disclosureAttachments_ = std::move(attachments);
}

void WorkspaceModel::setRevealPresenter(std::shared_ptr<RevealPresenter> presenter) {
    revealPresenter_ = std::move(presenter);
}

void WorkspaceModel::setDisclosureTimer(DisclosureTimer timer) {
    disclosureTimer_ = std::move(timer);
}

void WorkspaceModel::afterDelay(std::chrono::milliseconds delay, std::function<void()> then) {
    if (disclosureTimer_) {
        // An injected timer knows nothing of the model's lifetime, so the callback checks a
        // guarded pointer and does nothing once the model is gone.
        QPointer<WorkspaceModel> model(this);
        disclosureTimer_(delay, [model, then = std::move(then)] {
            if (model) {
                then();
            }
        });
        return;
    }
    // Passing the model as context object gives the same protection here: Qt drops the call if the
    // model is destroyed first.
    QTimer::singleShot(delay, this, std::move(then));
}

void WorkspaceModel::finishDisclosure(bool reloadsSnapshot) {
    // Given as the last callback of the refresh chain, so the item stays in flight, and new
    // disclosures stay refused, until the refreshed activity is in.
    auto clear = [this] { setDisclosureInFlight(std::nullopt); };
    if (reloadsSnapshot) {
        refresh([this, clear] { refreshActivity(clear); });
    } else {
        refreshActivity(clear);
    }
}

// Claims the gate for one item and returns the service to use. Null for a busy gate means the
// caller must stop without touching it; a caller that gets a service must end in finishDisclosure
// or failDisclosure, or no later disclosure can start.
std::shared_ptr<HumanDisclosure> WorkspaceModel::startValueDisclosure(const UUID& itemID) {
    if (disclosureInFlight()) {
        return nullptr;
    }
    setDisclosureInFlight(itemID);
    if (!disclosureValues_) {
        // Called for its effect on disclosure_, which is read right after; the result is kept for
        // later disclosures.
        disclosure();
        disclosureValues_ = disclosure_;
    }
    return disclosureValues_;
}

// Sets the message before the refreshes start, then frees the gate the same way as a success.
void WorkspaceModel::failDisclosure(const std::exception_ptr& error, bool reloadsSnapshot) {
    setErrorMessage(publicSentence(error));
    finishDisclosure(reloadsSnapshot);
}

void WorkspaceModel::reveal(const UUID& itemID, const std::optional<UUID>& fieldID) {
    auto service = startValueDisclosure(itemID);
    if (!service) {
        return;
    }
    background().run(
        this, [service, itemID, fieldID] { return service->reveal(itemID, fieldID); },
        [this](std::shared_ptr<RevealHandle> handle) {
            // Must come before the presenter call, which moves the handle away; it also registers
            // the end callback before the value is shown.
            followReveal(*handle, false);
            if (revealPresenter_) {
                revealPresenter_->present(std::move(handle));
            }
            finishDisclosure(true);
        },
        [this](std::exception_ptr error) { failDisclosure(error, true); });
}

void WorkspaceModel::revealAttachment(const UUID& itemID, const std::string& attachmentID) {
    if (disclosureInFlight()) {
        return;
    }
    // The same claim as in startValueDisclosure, written out because attachments use their own
    // service pointer.
    setDisclosureInFlight(itemID);
    if (!disclosureAttachments_) {
        disclosure();
        disclosureAttachments_ = disclosure_;
    }
    auto service = disclosureAttachments_;
    background().run(
        this,
        [service, itemID, attachmentID] { return service->revealAttachment(itemID, attachmentID); },
        [this](std::shared_ptr<AttachmentRevealHandle> handle) {
            followReveal(*handle, true);
            if (revealPresenter_) {
                revealPresenter_->presentAttachment(std::move(handle));
            }
            // A preview changes nothing the pages show but the activity.
            finishDisclosure(false);
        },
        [this](std::exception_ptr error) { failDisclosure(error, false); });
}

void WorkspaceModel::followReveal(SingleRendering& handle, bool attachment) {
    // Without a receipt there is nothing to tie an end record to, so no callback is registered.
    const std::optional<SingleRendering::Receipt> receipt = handle.receipt();
    if (!receipt) {
        return;
    }
    std::shared_ptr<HumanDisclosure> values = disclosureValues_;
    std::shared_ptr<AttachmentDisclosure> attachments = disclosureAttachments_;
    // The value goes on the GUI thread when the window closes, or on the disclosure timer's
    // thread when its time is up: the record is written from the GUI thread either way, on
    // the background runner, and only while the model still stands.
    QPointer<WorkspaceModel> model(this);
    handle.whenEnded([model, receipt = *receipt, attachment, values,
                      attachments](std::optional<double> seconds) {
        // Posted to the application object's thread, so the code below runs from its event loop
        // whichever thread ended the reveal. The model is checked inside the posted call because
        // it may go between the posting and the run.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [model, receipt, attachment, values, attachments, seconds] {
                if (!model) {
                    return;
                }
                model->background().run(
                    model.data(),
                    [receipt, attachment, values, attachments, seconds] {
                        // The flag picks one service, so a reveal is never recorded as an
                        // attachment or the reverse. The services are captured themselves, which
                        // keeps this background work off the model.
                        if (attachment && attachments) {
                            attachments->recordAttachmentShown(receipt, seconds);
                        } else if (!attachment && values) {
                            values->recordRevealEnded(receipt, seconds);
                        }
                    },
                    [model] { model->refresh(); }, [](std::exception_ptr) {});
            },
            Qt::QueuedConnection);
    });
}

void WorkspaceModel::copyToClipboard(const UUID& itemID, const std::string& label) {
    copyToClipboard(itemID, std::nullopt, label);
}

void WorkspaceModel::copyToClipboard(const UUID& itemID, const std::optional<UUID>& fieldID,
                                     const std::string& label) {
    auto service = startValueDisclosure(itemID);
    if (!service) {
        return;
    }
    background().run(
        this, [service, itemID, fieldID] { return service->copy(itemID, fieldID); },
        [this, itemID, label](std::shared_ptr<ClipboardLease> lease) {
            // The first state of the row, set before followLease runs, because followLease stops
            // at once when no row for this item is shown.
            ClipboardLeaseDisplay display;
            display.itemID = itemID;
            display.label = label;
            display.remainingSeconds = lease->remainingSeconds();
            display.outcome = lease->state();
            setClipboardLease(display);
            // The item stays in flight for the whole countdown, so no other disclosure
            // starts while the clipboard holds this one.
            followLease(std::move(lease), itemID, [this] { finishDisclosure(true); });
        },
        [this](std::exception_ptr error) { failDisclosure(error, true); });
}

// One poll of the countdown: it updates the row, then either ends or schedules itself again. Each
// way out of the loop calls finished, which frees the gate.
void WorkspaceModel::followLease(std::shared_ptr<ClipboardLease> lease, UUID itemID,
                                 std::function<void()> finished) {
    // Read once, so the row and the end test below work from the same values.
    const std::int64_t remaining = lease->remainingSeconds();
    const ClipboardLeaseOutcome outcome = lease->state();
    // The row can be cleared or taken by another item between polls; then there is nothing left to
    // update, and the loop ends without the linger.
    if (!clipboardLease() || clipboardLease()->itemID != itemID) {
        finished();
        return;
    }
    ClipboardLeaseDisplay display = *clipboardLease();
    display.remainingSeconds = remaining;
    display.outcome = outcome;
    // Skips setting an equal row: two polls that both read 12 seconds and pending set it once.
    if (display != *clipboardLease()) {
        setClipboardLease(display);
    }
    // Either sign ends the countdown: a settled outcome with 8 seconds left, or a pending one with
    // 0 left.
    if (outcome != ClipboardLeaseOutcome::pending || remaining <= 0) {
        // The final outcome stays on screen a moment before the row forgets it.
        afterDelay(leaseLinger, [this, itemID, finished] {
            // Checked again after the wait, so that a row which now belongs to another item is not
            // cleared.
            if (clipboardLease() && clipboardLease()->itemID == itemID) {
                setClipboardLease(std::nullopt);
            }
            finished();
        });
        return;
    }
    // The captured pointer keeps the lease alive between polls.
    afterDelay(leasePollInterval,
               [this, lease, itemID, finished] { followLease(lease, itemID, finished); });
}

}  // namespace quorvane
