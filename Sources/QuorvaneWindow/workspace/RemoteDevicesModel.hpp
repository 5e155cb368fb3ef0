#pragma once

#include <QtCore/QFlags>
#include <QtCore/QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuorvaneWindow/workspace/CoalescedChanges.hpp"
#include "QuorvaneWindow/workspace/RemoteApprovalEnvironment.hpp"
#include "QuorvaneCore/remote/RemoteApprovalBroker.hpp"
#include "QuorvanePresentation/content/remote/RemoteDevicesContent.hpp"

namespace quorvane {

// The state behind the paired phones card: the phones paired with this computer, the one whose
// unpair waits for the owner's confirmation, the unpair itself and its result.
//
// Confined to the GUI thread; broker calls run on the background runner and the state
// changes only in their continuations.
class RemoteDevicesModel : public QObject {
    Q_OBJECT

  public:
    enum Aspect : unsigned {
        DevicesAspect = 1u << 0,
        PendingAspect = 1u << 1,
        MessageAspect = 1u << 2,
        WorkingAspect = 1u << 3,
    };
    Q_DECLARE_FLAGS(Aspects, Aspect)

    explicit RemoteDevicesModel(std::shared_ptr<RemoteApprovalBroker> broker = nullptr,
                                bool usesFixture = false,
                                RemoteApprovalEnvironment environment = {},
                                QObject* parent = nullptr);

    const RemoteDevicesState& devices() const { return devices_; }
    const std::optional<RemotePairedDevice>& pendingUnpair() const { return pendingUnpair_; }
    const std::optional<std::string>& message() const { return message_; }
    bool messageIsError() const { return messageIsError_; }
    bool isWorking() const { return isWorking_; }
    bool usesFixture() const { return usesFixture_; }
    // Whether the model holds a broker, the one it was built with or one attached since.
    bool hasBroker() const { return broker() != nullptr; }
    const RemoteApprovalEnvironment& environment() const { return environment_; }
    // The first paired phone, which an acknowledgement of mirroring names; none while the
    // list is not read or empty.
    std::optional<std::string> firstPhoneDeviceID() const;

    // The card's unpair action and the confirmation's cancel set and clear it.
    void setPendingUnpair(std::optional<RemotePairedDevice> device);
    // The devices page says why a pairing cannot start here.
    void setMessage(std::optional<std::string> message, bool isError);

    // Each `done` runs once the operation has ended.
    void attach(std::shared_ptr<RemoteApprovalBroker> broker, std::function<void()> done = {});
    void load(std::function<void()> done = {});
    void confirmUnpair(std::function<void()> done = {});

  Q_SIGNALS:
    void changed(RemoteDevicesModel::Aspects aspects);

  private:
    RemoteApprovalBroker* broker() const;
    std::shared_ptr<RemoteApprovalBroker> brokerShared() const;
    void notify(Aspects aspects);

    RemoteApprovalEnvironment environment_;
    RemoteDevicesState devices_ = RemoteDevicesState::loading();
    std::optional<RemotePairedDevice> pendingUnpair_;
    std::optional<std::string> message_;
    bool messageIsError_ = false;
    bool isWorking_ = false;
    std::shared_ptr<RemoteApprovalBroker> fixed_;
    bool usesFixture_ = false;
    std::shared_ptr<RemoteApprovalBroker> attached_;
    // An older read never overwrites a newer one.
    std::uint64_t readSequence_ = 0;
    CoalescedChanges<Aspects> changes_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(RemoteDevicesModel::Aspects)

}  // namespace quorvane
