/*
 * Loads paired phones from a broker into devices_, which passes through a loading state to a list
 * or a failure, and unpairs a phone after confirmation. The broker is given at construction or
 * attached once later; without one, a load ends as unavailable. Unpairing takes two steps:
 * setPendingUnpair names the device, then confirmUnpair consumes it, calls the broker and reloads
 * before the work counts as finished.
 */
#include "QuorvaneWindow/workspace/RemoteDevicesModel.hpp"

#include "QuorvaneWindow/desktop/Background.hpp"

namespace quorvane {

RemoteDevicesModel::RemoteDevicesModel(std::shared_ptr<RemoteApprovalBroker> broker,
                                       bool usesFixture, RemoteApprovalEnvironment environment,
                                       QObject* parent)
    : QObject(parent),
      environment_(std::move(environment)),
      fixed_(std::move(broker)),
      usesFixture_(usesFixture) {}

// Returned as a shared pointer so that a background job keeps the broker alive by itself; the
// constructor's broker takes precedence.
std::shared_ptr<RemoteApprovalBroker> RemoteDevicesModel::brokerShared() const {
    return fixed_ ? fixed_ : attached_;
}

RemoteApprovalBroker* RemoteDevicesModel::broker() const { return brokerShared().get(); }

std::optional<std::string> RemoteDevicesModel::firstPhoneDeviceID() const {
    // No list and an empty list both give nullopt, so front() is not called on an empty vector.
    if (const auto* list = devices_.value(); list != nullptr && !list->empty()) {
        return list->front().phoneDeviceID;
    }
    return std::nullopt;
}

void RemoteDevicesModel::notify(Aspects aspects) {
    changes_.add(this, aspects, [this](Aspects changes) { Q_EMIT changed(changes); });
}

void RemoteDevicesModel::setPendingUnpair(std::optional<RemotePairedDevice> device) {
    pendingUnpair_ = std::move(device);
    notify(PendingAspect);
}

void RemoteDevicesModel::setMessage(std::optional<std::string> message, bool isError) {
    message_ = std::move(message);
    messageIsError_ = isError;
    notify(MessageAspect);
}

void RemoteDevicesModel::attach(std::shared_ptr<RemoteApprovalBroker> broker,
                                std::function<void()> done) {
    // The first broker wins: with a fixture, a broker already present or a null argument, nothing
    // is replaced or loaded.
    if (usesFixture_ || this->broker() != nullptr || !broker) {
        RemoteApprovalEnvironment::finish(done);
        return;
    }
    attached_ = std::move(broker);
    load(std::move(done));
}

void RemoteDevicesModel::load(std::function<void()> done) {
    auto broker = brokerShared();
    // Each load takes the next number, and its reply counts only while that number is the latest.
    // If reads 4 and 5 overlap and 4 answers last, 4 no longer equals 5 and its list or error is
    // dropped.
    const std::uint64_t sequence = ++readSequence_;
    if (!broker) {
        devices_ = RemoteDevicesState::unavailable(RemoteDevicesCopy::noBrokerGap());
        notify(DevicesAspect);
        RemoteApprovalEnvironment::finish(done);
        return;
    }
    devices_ = RemoteDevicesState::loading();
    notify(DevicesAspect);
    environment_.runner().run(
        this, [broker] { return broker->pairedDevices(); },
        [this, sequence, done](std::vector<RemotePairedDevice> list) {
            if (sequence == readSequence_) {
                devices_ = RemoteDevicesState::of(std::move(list));
                notify(DevicesAspect);
            }
            // Runs for a superseded read as well, so its caller is not left waiting.
            RemoteApprovalEnvironment::finish(done);
        },
        [this, sequence, done](std::exception_ptr error) {
            if (sequence == readSequence_) {
                devices_ = RemoteDevicesState::failed(RemoteApprovalEnvironment::publicError(error));
                notify(DevicesAspect);
            }
            RemoteApprovalEnvironment::finish(done);
        });
}

void RemoteDevicesModel::confirmUnpair(std::function<void()> done) {
    auto broker = brokerShared();
    if (!pendingUnpair_ || !broker) {
        RemoteApprovalEnvironment::finish(done);
        return;
    }
    // Cleared before the call, so a second confirmation meanwhile finds nothing pending.
    const RemotePairedDevice device = *std::exchange(pendingUnpair_, std::nullopt);
    isWorking_ = true;
    notify(PendingAspect | WorkingAspect);
    environment_.runner().run(
        this, [broker, id = device.phoneDeviceID] { return broker->unpair(id); },
        [this, name = device.deviceName, done](std::vector<std::string> ended) {
            message_ = RemoteDevicesCopy::unpairedMessage(name,
                                                          static_cast<std::int64_t>(ended.size()));
            messageIsError_ = false;
            notify(MessageAspect);
            // isWorking_ stays true until the reload ends, whether or not it succeeds. A failed
            // reload shows in devices_ and leaves the unpaired message standing.
            load([this, done] {
                isWorking_ = false;
                notify(WorkingAspect);
                RemoteApprovalEnvironment::finish(done);
            });
        },
        [this, done](std::exception_ptr error) {
            message_ = RemoteApprovalEnvironment::publicError(error);
            messageIsError_ = true;
            // There is no reload here, so the list stays as it was. The pending device is not
            // restored; another attempt must name it again.
            isWorking_ = false;
            notify(MessageAspect | WorkingAspect);
            RemoteApprovalEnvironment::finish(done);
        });
}

}  // namespace quorvane
