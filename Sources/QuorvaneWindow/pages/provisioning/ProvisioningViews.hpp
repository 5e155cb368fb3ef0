#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/pages/provisioning/common/ProvisioningSheet.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvanePresentation/content/provisioning/ProvisioningViewsContent.hpp"
#include "QuorvanePresentation/projections/ProvisioningProjections.hpp"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

// Where the owner answers an agent's open provisioning request: the panel that lists the
// requests with their Deny and answer buttons, and the sheets that answer one request by
// choosing an offered vault item or by authorising a new scoped token. The views draw the
// card the host built and hand each decision to the answers they were given; none of them
// reads a secret or writes a record.
namespace quorvane {
class WorkspaceModel;
}

namespace quorvane::pages {

// One label and value line: the label in a column `labelWidth` points wide, so the values
// of a panel line up, and the value wrapping beside it, selectable; read as one element.
class LabeledProvisioningRow : public QWidget {
    Q_OBJECT
  public:
    LabeledProvisioningRow(const std::string& label, const std::string& value, double labelWidth,
                           QWidget* parent = nullptr);
    QLabel* valueLabel() const { return value_; }

  private:
    QLabel* value_;
};

// One open request: its facts, its remaining time, Deny and, when the host offers one, the
// answer button. `resolve` may be empty.
class ProvisioningRequestRow : public QWidget {
    Q_OBJECT
  public:
    ProvisioningRequestRow(const ProvisioningRequestCard& card, std::function<void()> resolve,
                           std::function<void()> deny, QWidget* parent = nullptr);
    const ProvisioningRowContent& content() const { return content_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ProvisioningRowContent content_;
};

// The panel of open requests: "Provisioning" with the count waiting, the explanation and
// one row per card in the given order. The host is asked for an answer only for a card
// that can be resolved; Deny always goes to `deny`.
class ProvisioningSection : public QWidget {
    Q_OBJECT
  public:
    using Resolve = std::function<std::function<void()>(const ProvisioningRequestCard&)>;
    using Deny = std::function<void(const ProvisioningRequestCard&)>;

    ProvisioningSection(std::vector<ProvisioningRequestCard> cards, Resolve resolve, Deny deny,
                        QWidget* parent = nullptr);

    // The panel as a host that may not include this page builds it.
    static QWidget* make(std::vector<ProvisioningRequestCard> cards, Resolve resolve, Deny deny,
                         QWidget* parent);

    const ProvisioningSectionContent& content() const { return content_; }

  private:
    ProvisioningSectionContent content_;
};

// "Choose a resource": the offered vault items as radio cards, the first one selected, and
// "Select…", which hands the chosen item to `answers.select`; closes on success.
class ProvisioningSelectionSheet : public ProvisioningAnswerSheet {
    Q_OBJECT
  public:
    static constexpr int width = 620;
    static constexpr int height = 660;

    ProvisioningSelectionSheet(ProvisioningAnswers answers, ProvisioningRequestCard card,
                               std::function<void()> dismiss, QWidget* parent = nullptr);

    const ProvisioningSelectionContent& content() const { return content_; }
    const std::optional<UUID>& selected() const { return selected_; }
    bool isSubmitting() const { return submitting_; }
    void select(const UUID& id);
    // The main button's action; does nothing while it is disabled.
    void submit() override;

  private:
    void apply();

    std::optional<UUID> selected_;
    bool submitting_ = false;
    ProvisioningSelectionContent content_;
    kit::PrimaryButton* button_ = nullptr;
    struct ChoiceWidgets {
        UUID id;
        QWidget* card = nullptr;
        QLabel* mark = nullptr;
    };
    std::vector<ChoiceWidgets> choices_;
};

// "Authorize a new <provider> API token": what was asked, the template's exact policy, the
// account (and zone) and vault label to type, and what happens to the value. "Create…"
// stays disabled while a refusal shows; Deny answers the agent at once.
class ProvisioningCreationSheet : public ProvisioningAnswerSheet {
    Q_OBJECT
  public:
    static constexpr int width = 640;
    static constexpr int height = 700;

    ProvisioningCreationSheet(ProvisioningAnswers answers, ProvisioningRequestCard card,
                              std::function<void()> dismiss, QWidget* parent = nullptr);

    const ProvisioningCreationContent& content() const { return content_; }
    const ProvisioningCreationContent::Input& input() const { return input_; }
    bool isSubmitting() const { return input_.submitting; }
    // The authorise button's action; does nothing while a refusal shows.
    void submit() override;
    void deny();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* buildHeader();
    QWidget* buildColumns();
    QHBoxLayout* buildFooter();
    void seed();
    void apply();

    ProvisioningCreationContent::Input input_;
    ProvisioningCreationContent content_;
    QLineEdit* account_ = nullptr;
    QLineEdit* zone_ = nullptr;
    QLineEdit* label_ = nullptr;
    QLabel* tokenName_ = nullptr;
    QVBoxLayout* refusalSlot_ = nullptr;
    QPointer<QWidget> refusal_;
    std::optional<std::string> shownRefusal_;
    kit::PrimaryButton* button_ = nullptr;
};

// The one sheet every presenter shows for a request: the creation sheet for a request in
// the creation step, the selection sheet otherwise.
struct ProvisioningResolutionSheet {
    ProvisioningResolutionSheet() = delete;

    static QWidget* make(ProvisioningAnswers answers, const ProvisioningRequestCard& card,
                         std::function<void()> dismiss);
    // Over the workspace model's operations.
    static QWidget* make(WorkspaceModel& model, const ProvisioningRequestCard& card,
                         std::function<void()> dismiss);
    // The card size the sheet asks for.
    static QSize size(const ProvisioningRequestCard& card);
};

// One resource this program created for an environment: its status icon and chip, what it
// is, what its template allows, whether its value is still here, and "Revoke" when the
// host allows revoking it. Pressing Revoke calls `revoke` and nothing else: the
// confirmation and the approvals are the host's flow.
class ProvisionedResourceRowView : public QWidget {
    Q_OBJECT
  public:
    ProvisionedResourceRowView(const ProvisionedResourceRow& row, std::function<void()> revoke,
                               QWidget* parent = nullptr);
    const ProvisionedResourceRowContent& content() const { return content_; }

  private:
    ProvisionedResourceRowContent content_;
};

// "Provision a resource": the owner picks one cloud environment of the project, a provider
// and a capability, and Provision sends one request to the broker, whose answer stays in
// the sheet. The sheet never closes itself; only Close and Escape call `dismiss`, and a
// request in flight still reaches the model after it closed.
class ProvisionRequestSheet : public ProvisioningSheet {
    Q_OBJECT
  public:
    static constexpr int width = 580;
    static constexpr int height = 560;

    ProvisionRequestSheet(WorkspaceModel& model, const UUID& projectID,
                          std::function<void()> dismiss, QWidget* parent = nullptr);

    const ProvisionRequestContent& content() const { return content_; }
    const ProvisionRequestContent::Input& input() const { return input_; }
    // The pickers' actions, by position in their lists.
    void chooseEnvironment(std::size_t index);
    void chooseProvider(std::size_t index);
    void chooseCapability(std::size_t index);
    // The Provision button's action; does nothing while it is disabled.
    void submit() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void apply();

    QPointer<WorkspaceModel> model_;
    UUID projectID_;
    ProvisionRequestContent::Input input_;
    ProvisionRequestContent content_;
    QWidget* missing_ = nullptr;
    QWidget* form_ = nullptr;
    QComboBox* environmentPicker_ = nullptr;
    QComboBox* providerPicker_ = nullptr;
    QComboBox* capabilityPicker_ = nullptr;
    QLabel* productionWarning_ = nullptr;
    QLabel* noConnection_ = nullptr;
    QVBoxLayout* creationSlot_ = nullptr;
    QPointer<QWidget> creation_;
    std::optional<ProvisionRequestContent::Creation> shownCreation_;
    QVBoxLayout* outcomeSlot_ = nullptr;
    QPointer<QWidget> outcome_;
    std::optional<ProvisionRequestContent::Outcome> shownOutcome_;
    kit::PrimaryButton* button_ = nullptr;
};

}  // namespace quorvane::pages
