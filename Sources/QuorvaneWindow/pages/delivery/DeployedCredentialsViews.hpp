#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePresentation/content/delivery/DeliverCredentialContent.hpp"
#include "QuorvanePresentation/content/delivery/DeliverySectionsContent.hpp"
#include "QuorvanePresentation/content/delivery/PlanRotationContent.hpp"
#include "QuorvanePresentation/content/delivery/RotationSheetContent.hpp"
#include "QuorvanePresentation/projections/DeliveryLedgerProjections.hpp"

class QAbstractButton;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace quorvane::desktop {
class UrlOpener;
}
namespace quorvane::kit {
class V1Switcher;
}

// The views of credentials delivered into providers' own secret stores: the sheet that
// delivers one vault value, the row of one deployed credential, the environment card's
// section and the connection page's section that list them, and the two sheets that plan
// and walk a rotation with overlap. None writes the document: deliveries, checks and
// rotation steps go through the workspace model to the broker.
namespace quorvane::pages {

// The process's launch requests for the delivery sheets: each opens at most once per
// process, in the first section that can honour it.
struct DeliveryCaptureRoute {
    DeliveryCaptureRoute() = delete;
    static bool deliveryConsumed;
    static bool rotationConsumed;
};

// Delivers one vault value into one named entry of a provider secret store of one
// environment. Success closes it; a failure leaves it open with every choice kept.
class DeliverCredentialSheet : public QWidget {
    Q_OBJECT

  public:
    DeliverCredentialSheet(WorkspaceModel& model, Project project, UUID environmentID,
                           std::function<void()> onClose, std::string initialName = {},
                           QWidget* parent = nullptr);

    // `closed` runs once the sheet this call showed is closed. A delivery that succeeds
    // after the owner closed this sheet never closes a sheet presented since.
    static SheetHost::Token present(SheetHost& host, WorkspaceModel& model, Project project,
                                    UUID environmentID, std::function<void()> closed = {},
                                    std::string initialName = {});

    const DeliverCredentialContent::State& state() const { return state_; }
    DeliverCredentialContent::View view() const;
    void deliver();
    void cancel();

    QComboBox* destinationPicker() const { return destinations_; }
    QComboBox* sourcePicker() const { return sources_; }
    QLineEdit* nameField() const { return name_; }
    QAbstractButton* deliverButton() const { return deliver_; }
    QWidget* targetBlock() const { return targetBlock_; }
    kit::V1Switcher* targetPicker() const { return targetPicker_; }

  private:
    void refresh();

    WorkspaceModel& model_;
    Project project_;
    UUID environmentID_;
    std::function<void()> onClose_;
    DeliverCredentialContent::State state_;
    QWidget* form_ = nullptr;
    QLabel* noOption_ = nullptr;
    QComboBox* destinations_ = nullptr;
    QComboBox* sources_ = nullptr;
    QLabel* noSource_ = nullptr;
    QWidget* fieldBlock_ = nullptr;
    QVBoxLayout* fieldHolder_ = nullptr;
    kit::V1Switcher* fieldPicker_ = nullptr;
    std::vector<CompositeCredentialField> shownFields_;
    QLineEdit* name_ = nullptr;
    QWidget* targetBlock_ = nullptr;
    kit::V1Switcher* targetPicker_ = nullptr;
    QVBoxLayout* explanations_ = nullptr;
    QAbstractButton* deliver_ = nullptr;
    std::vector<UUID> optionIDs_;
    std::vector<UUID> sourceIDs_;
};

// One credential delivered into a provider's secret store.
class DeployedCredentialRowView : public QWidget {
    Q_OBJECT

  public:
    DeployedCredentialRowView(DeployedCredentialRow row, bool compact,
                              std::function<void()> rotate, QWidget* parent = nullptr);
    const DeployedCredentialRow& row() const { return row_; }
    // Null unless the row offers rotation.
    QAbstractButton* rotateButton() const { return rotate_; }
    // Takes `row`'s words in place when it differs from the row shown only in its times
    // ("Verified 2 min ago", "Expires in 3 h" and the warning that names one); false, and
    // nothing changed, when it differs in anything else.
    bool retell(const DeployedCredentialRow& row);

  private:
    DeployedCredentialRow row_;
    QAbstractButton* rotate_ = nullptr;
    std::vector<QLabel*> meta_;
    QLabel* warning_ = nullptr;
};

// The environment card's list of deployed credentials with its actions: deliver, verify,
// the open rotation's sheet and the start of a rotation of one credential.
class EnvironmentDeliverySection : public QWidget {
    Q_OBJECT

  public:
    // The sheets show on `sheets`. The section follows the model: when the document is
    // reloaded it shows the environment's card afresh, read at the clock's time.
    EnvironmentDeliverySection(EnvironmentDeliveryProjection projection, WorkspaceModel& model,
                               Project project, bool compact, bool routedDelivery,
                               bool routedRotation, SheetHost& sheets, QWidget* parent = nullptr);

    void setClock(std::function<platform::Date()> now) { now_ = std::move(now); }
    const EnvironmentDeliveryProjection& projection() const { return projection_; }
    void setProjection(EnvironmentDeliveryProjection projection);
    // Seeds the planning sheet with the row's credential.
    void rotate(const DeployedCredentialRow& row);
    void openDeliverSheet();
    void openRotationSheet(const RotationProjection& rotation);

    QAbstractButton* deliverButton() const { return deliver_; }
    // Null while the environment has nothing live to check.
    QAbstractButton* verifyButton() const { return verify_; }
    QAbstractButton* openRotationButton() const { return openRotation_; }
    bool isShowingRotation() const { return rotationToken_ != 0; }
    std::vector<DeployedCredentialRowView*> rows() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void rebuild();
    void honourRoutes();
    // The card at the clock's time, its rows' time words changed in place where only they
    // changed, else drawn again.
    void retellTimes();

    EnvironmentDeliveryProjection projection_;
    WorkspaceModel& model_;
    Project project_;
    bool compact_;
    bool routedDelivery_;
    bool routedRotation_;
    SheetHost& sheets_;
    std::function<platform::Date()> now_;
    bool verifying_ = false;
    SheetHost::Token deliveryToken_ = 0;
    SheetHost::Token rotationToken_ = 0;
    QVBoxLayout* body_ = nullptr;
    QAbstractButton* deliver_ = nullptr;
    QAbstractButton* verify_ = nullptr;
    QAbstractButton* openRotation_ = nullptr;
};

// The connection page's read-only list of what was delivered through the connection.
class ConnectionDeliverySection : public QWidget {
    Q_OBJECT

  public:
    ConnectionDeliverySection(ConnectionDeliveryProjection projection, bool compact,
                              QWidget* parent = nullptr);
    void setProjection(ConnectionDeliveryProjection projection);
    // The tab at a later time: its rows' time words changed in place where only they
    // changed, else drawn again.
    void retellTimes(ConnectionDeliveryProjection projection);
    std::vector<DeployedCredentialRowView*> rows() const;
    // The texts shown under the header, top to bottom, rows left out.
    QStringList texts() const;

  private:
    void rebuild();

    ConnectionDeliveryProjection projection_;
    bool compact_;
    QVBoxLayout* body_ = nullptr;
};

// Walks one rotation with overlap: each of its four broker buttons runs one verb through
// the model, which reloads; the sheet redraws from the reloaded record.
class RotationSheet : public QWidget {
    Q_OBJECT

  public:
    // `opener` opens the issuer's credential page; the desktop's when none is given.
    RotationSheet(WorkspaceModel& model, UUID rotationID, std::function<void()> onClose,
                  desktop::UrlOpener* opener = nullptr, QWidget* parent = nullptr);
    static SheetHost::Token present(SheetHost& host, WorkspaceModel& model, UUID rotationID,
                                    std::function<void()> closed = {},
                                    desktop::UrlOpener* opener = nullptr);

    bool isWorking() const { return working_; }
    RotationSheetContent::View view() const;
    void act(RotationSheetContent::Verb verb);
    void openProviderRevocation();
    void close();

    // Null while not shown.
    QAbstractButton* button(RotationSheetContent::Verb verb) const;
    QAbstractButton* providerButton() const { return provider_; }
    QAbstractButton* closeButton() const { return close_; }
    // The step rows' accessible names, in order.
    QStringList stepNames() const;
    QStringList texts() const;

  private:
    void rebuild();

    WorkspaceModel& model_;
    UUID rotationID_;
    std::function<void()> onClose_;
    desktop::UrlOpener* opener_;
    bool working_ = false;
    QVBoxLayout* content_ = nullptr;
    QHBoxLayout* footer_ = nullptr;
    QAbstractButton* deliver_ = nullptr;
    QAbstractButton* revoke_ = nullptr;
    QAbstractButton* complete_ = nullptr;
    QAbstractButton* cancel_ = nullptr;
    QAbstractButton* provider_ = nullptr;
    QAbstractButton* close_ = nullptr;
};

// Plans a rotation of one delivered credential and closes when the planning call returns,
// planned or refused alike; the model puts the outcome on the page.
class PlanRotationSheet : public QWidget {
    Q_OBJECT

  public:
    PlanRotationSheet(WorkspaceModel& model, WorkspaceModel::RotationSeed seed,
                      std::function<void()> onClose, QWidget* parent = nullptr);
    // Shows the sheet for the model's seed; closing it clears the seed unless a newer
    // seed has been set meanwhile, and a late planning answer never closes a newer sheet.
    static SheetHost::Token present(SheetHost& host, WorkspaceModel& model,
                                    WorkspaceModel::RotationSeed seed);

    const PlanRotationContent::State& state() const { return state_; }
    PlanRotationContent::View view() const;
    void plan();
    void cancel();

    QComboBox* candidatePicker() const { return candidates_; }
    kit::V1Switcher* originPicker() const { return origin_; }
    QAbstractButton* planButton() const { return plan_; }
    QStringList destinationTexts() const;
    QLabel* noDestinationWarning() const { return noDestination_; }

  private:
    void refresh();

    WorkspaceModel& model_;
    WorkspaceModel::RotationSeed seed_;
    std::function<void()> onClose_;
    PlanRotationContent::State state_;
    QVBoxLayout* destinations_ = nullptr;
    QLabel* noDestination_ = nullptr;
    QWidget* pickers_ = nullptr;
    QComboBox* candidates_ = nullptr;
    kit::V1Switcher* origin_ = nullptr;
    QLabel* noCandidate_ = nullptr;
    QAbstractButton* plan_ = nullptr;
    std::vector<UUID> candidateIDs_;
};

}  // namespace quorvane::pages
