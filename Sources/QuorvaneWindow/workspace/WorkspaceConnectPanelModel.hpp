#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvanePresentation/content/connect/ConnectPanelController.hpp"

namespace quorvane {

class WorkspaceModel;

// The connect panel's operations on the window's workspace model: what the panel's flows
// write, verify and delete goes through the model, and the steps of the panel's owner
// action go under its token (`action`), each only where the prompt the owner answers names
// what the action saved or replaced as the broker recorded it.
class WorkspaceConnectPanelModel final : public ConnectPanelModel {
  public:
    explicit WorkspaceConnectPanelModel(WorkspaceModel& model) : model_(model) {}

    // The token of the panel's owner action under way; empty, or unset, when none is.
    std::function<std::string()> action;

    const QuorvaneMetadata& state() const override;
    std::optional<std::vector<RecordedVerification>> recordedVerifications() const override;
    void readRecordedVerifications(Outcome<std::vector<RecordedVerification>> done) override;
    void saveProtectedItem(const std::string& label, Provider provider,
                           platform::SecureBytes secret, const std::string& prompt,
                           Outcome<VaultItem> done) override;
    void createConnection(Provider provider, const VaultItem& item, const std::string& label,
                          const std::optional<std::string>& region,
                          Outcome<Connection> done) override;
    void reconnectConnection(const Connection& connection, const std::optional<std::string>& region,
                             const VaultItem& item,
                             const std::optional<replacement::ReplacedCredential>& replaced,
                             Outcome<Connection> done) override;
    void beginCredentialRotation(const UUID& connectionID, const VaultItem& item,
                                 const std::optional<replacement::ReplacedCredential>& replaced,
                                 Outcome<replacement::CredentialRotation> done) override;
    void verifyConnection(const WrittenConnection& written,
                          std::function<void(std::exception_ptr)> done) override;
    void rollBackCredentialRotation(const replacement::CredentialRotation& rotation,
                                    std::function<void()> done) override;
    void deleteOwnVaultItem(const OwnValues& own, Told done) override;
    void discardFailedConnectAttempt(const std::optional<UUID>& connectionID,
                                     const std::optional<VaultItem>& saved,
                                     const std::string& prompt, const std::string& whose,
                                     std::function<void()> done) override;
    void takeBackRefusedRows(const std::optional<UUID>& connectionID,
                             const std::optional<UUID>& vaultItemID,
                             std::function<void()> done) override;
    void restoreSavedItemRow(const VaultItem& asSaved, Outcome<VaultItem> done) override;
    void setSeededAllowedOperations(const UUID& connectionID,
                                    std::set<Operation> operations) override;

  private:
    std::string token() const { return action ? action() : std::string(); }

    WorkspaceModel& model_;
};

}  // namespace quorvane
