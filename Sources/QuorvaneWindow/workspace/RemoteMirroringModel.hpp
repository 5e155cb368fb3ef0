#pragma once

#include <QtCore/QFlags>
#include <QtCore/QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuorvaneWindow/workspace/CoalescedChanges.hpp"
#include "QuorvaneWindow/workspace/RemoteApprovalEnvironment.hpp"
#include "QuorvaneCore/remote/RemoteApprovalBroker.hpp"
#include "QuorvaneCore/remote/RemoteMirroringSetting.hpp"
#include "QuorvaneCore/remote/RemoteMirroringSettingStore.hpp"

namespace quorvane {

class InMemoryRemoteMirroringStore final : public RemoteMirroringSettingStore {
  public:
    explicit InMemoryRemoteMirroringStore(RemoteMirroringSetting setting = {})
        : setting(std::move(setting)) {}
    RemoteMirroringSetting load() override { return setting; }
    void save(const RemoteMirroringSetting& saved) override { setting = saved; }

    RemoteMirroringSetting setting;
};

// The state behind the "Approve on my phone" switch: the owner's setting, read and moved
// through the broker (or a local store), and the consent statement that must be accepted
// before any position takes effect. What is in force is the setting's own rule.
//
// Confined to the GUI thread; broker calls run on the background runner and the state
// changes only in their continuations. A model has a store, a broker or neither.
class RemoteMirroringModel : public QObject {
    Q_OBJECT

  public:
    enum Aspect : unsigned {
        SettingAspect = 1u << 0,
        ConsentAspect = 1u << 1,
        MessageAspect = 1u << 2,
    };
    Q_DECLARE_FLAGS(Aspects, Aspect)

    using Position = RemoteMirrorEligibility::Position;

    explicit RemoteMirroringModel(std::shared_ptr<RemoteApprovalBroker> broker,
                                  RemoteApprovalEnvironment environment = {},
                                  QObject* parent = nullptr);
    RemoteMirroringModel(std::shared_ptr<RemoteMirroringSettingStore> store,
                         RemoteApprovalEnvironment environment, QObject* parent = nullptr);

    const RemoteMirroringSetting& setting() const { return setting_; }
    bool isPresentingConsent() const { return isPresentingConsent_; }
    const std::optional<Date>& lastDeclinedAt() const { return lastDeclinedAt_; }
    const std::optional<std::string>& message() const { return message_; }
    bool messageIsError() const { return messageIsError_; }
    const std::optional<Position>& pendingPosition() const { return pendingPosition_; }
    bool hasBroker() const { return broker_ != nullptr; }
    std::string stateSentence() const;

    // Each `done` runs once the operation has ended, its reload included.
    void attach(std::shared_ptr<RemoteApprovalBroker> broker, std::function<void()> done = {});
    void reload(std::function<void()> done = {});
    void requestPosition(Position position, const std::optional<std::string>& phoneDeviceID = {},
                         std::function<void()> done = {});
    void acceptConsent(const std::string& phoneDeviceID, std::function<void()> done = {});
    void decline();
    // For development captures; nothing in a production build.
    void presentConsentForCapture();
    void acknowledgeForCapture();

  Q_SIGNALS:
    void changed(RemoteMirroringModel::Aspects aspects);

  private:
    void publish(RemoteMirroringSetting setting);
    void move(Position position, std::function<void()> done);
    // Reports the failure, then reads the setting again: a failed move after a recorded
    // consent must not keep showing the setting from before it.
    void fail(const std::exception_ptr& error, std::function<void()> done);
    void notify(Aspects aspects);

    RemoteApprovalEnvironment environment_;
    RemoteMirroringSetting setting_;
    bool isPresentingConsent_ = false;
    std::optional<Date> lastDeclinedAt_;
    std::optional<std::string> message_;
    bool messageIsError_ = false;
    std::shared_ptr<RemoteMirroringSettingStore> store_;
    std::shared_ptr<RemoteApprovalBroker> broker_;
    std::optional<Position> pendingPosition_;
    CoalescedChanges<Aspects> changes_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(RemoteMirroringModel::Aspects)

}  // namespace quorvane
