#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <optional>
#include <string>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvanePresentation/content/secrets/SecretDetailContent.hpp"

// What the secret detail sheet reads and calls: the disclosure under way and the clipboard
// countdown, and the three disclosure operations. The workspace model is the real one; the
// sheet's tests give a fake, so each state can be set without an owner prompt.
namespace quorvane {

class WorkspaceModel;

class SecretDisclosureSource : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    virtual SecretDisclosureState disclosureState() const = 0;
    virtual void reveal(const UUID& itemID, const std::optional<UUID>& fieldID) = 0;
    virtual void copyToClipboard(const UUID& itemID, const std::optional<UUID>& fieldID,
                                 const std::string& label) = 0;
    virtual void revealAttachment(const UUID& itemID, const std::string& attachmentID) = 0;

  Q_SIGNALS:
    // The disclosure under way or the clipboard countdown changed.
    void disclosureChanged();
};

// The workspace model as a disclosure source: its state, its operations, and its changes
// of the disclosure and clipboard aspects.
class WorkspaceDisclosureSource final : public SecretDisclosureSource {
    Q_OBJECT
  public:
    explicit WorkspaceDisclosureSource(WorkspaceModel& model, QObject* parent = nullptr);

    SecretDisclosureState disclosureState() const override;
    void reveal(const UUID& itemID, const std::optional<UUID>& fieldID) override;
    void copyToClipboard(const UUID& itemID, const std::optional<UUID>& fieldID,
                         const std::string& label) override;
    void revealAttachment(const UUID& itemID, const std::string& attachmentID) override;

  private:
    QPointer<WorkspaceModel> model_;
};

}  // namespace quorvane
