#pragma once

#include <QPointer>

#include "QuorvaneWindow/kit/DesignSystem.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvanePresentation/content/services/ProviderBindingForm.hpp"

class QAbstractButton;
class QComboBox;

namespace quorvane::pages {

// "Bind a capability": the form that names a project, an environment, a connection and the
// operations an agent may ask for, with a Worker destination and a delivery source where
// those apply, and the provider's existing bindings below it. The form keeps its choices
// while the model publishes new documents; it is drawn again from them each time.
class ProviderBindingSection : public kit::Panel {
  public:
    ProviderBindingSection(const CatalogProvider& provider, Provider implemented,
                           WorkspaceModel& model, QWidget* parent = nullptr);

    const ProviderBindingForm& form() const { return form_; }
    // The form's state as the pickers would set it, for the page's seeds and tests.
    void setProject(const std::optional<UUID>& id);
    void setEnvironment(const std::optional<UUID>& id);
    void setConnection(const std::optional<UUID>& id);
    void setOperation(Operation operation, bool on);
    void setCloudflareAccountID(const std::string& text);
    void setCloudflareWorker(const std::string& text);
    void setCloudflareClass(CloudflareDestinationClass destinationClass);
    void setRuntimeSource(const std::optional<UUID>& id);
    // Checks the form and asks the model for the binding; a refusal goes to the model's
    // error line.
    void create();
    QAbstractButton* createButton() const { return create_; }
    // Draws the form again from the model and the choices.
    void rebuild();

  private:
    CatalogProvider provider_;
    Provider implemented_;
    QPointer<WorkspaceModel> model_;
    ProviderBindingForm form_;
    QWidget* body_ = nullptr;
    QAbstractButton* create_ = nullptr;
};

}  // namespace quorvane::pages
