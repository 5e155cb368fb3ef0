#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "QuorvaneWindow/kit/SheetHost.hpp"
#include "QuorvaneWindow/kit/V1Chrome.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvanePresentation/content/provisioning/ResourcesModuleViewContent.hpp"
#include "QuorvanePresentation/development/DevelopmentRoutes.hpp"

class QLabel;
class QTimer;
class QVBoxLayout;

// What the owner's connected providers say already exists: the module with one block per
// connection, the rows of those blocks, the resources block of an environment's card and
// the sheet that binds a listed resource as the scope of an existing binding. Nothing here
// polls a provider: a connection is refreshed only when the owner presses its Refresh.
namespace quorvane {
class WorkspaceModel;
}

namespace quorvane::kit {
class StyledButton;
}

namespace quorvane::pages {

// The two things the module asks of the workspace: refresh one connection, and bind one
// cached resource in one environment (answered on the GUI thread with whether it was
// bound).
struct ResourceActions {
    std::function<void(const UUID& connectionID, bool force)> refresh;
    std::function<void(const UUID& resourceID, const UUID& environmentID,
                       std::function<void(bool)> done)>
        bind;

    // The workspace model's operations; a call after the model is gone answers false.
    static ResourceActions of(WorkspaceModel& model);
};

// One cached resource: its name, kind, where it lives, its value-free attributes, whether
// it is stale and where it is bound, and "Bind to environment…" when the host gives a bind
// action and the resource can be bound, or the reason it cannot.
class ResourceRowView : public QWidget {
    Q_OBJECT
  public:
    using Bind = std::function<void(const ResourceModuleRow&)>;

    ResourceRowView(const ResourceModuleRow& row, bool compact, Bind bind,
                    QWidget* parent = nullptr);
    const ResourceRowContent& content() const { return content_; }

  private:
    ResourceRowContent content_;
};

// The "RESOURCES" block of one environment's card: the cached resources listed for it,
// then the resources this program created for it, each revocable while it is live.
class EnvironmentResourcesSection : public QWidget {
    Q_OBJECT
  public:
    using Revoke = std::function<void(const ProvisionedResourceRow&)>;

    EnvironmentResourcesSection(const EnvironmentResourcesProjection& projection, bool compact,
                                Revoke revokeResource, QWidget* parent = nullptr);
    const EnvironmentResourcesContent& content() const { return content_; }

  private:
    EnvironmentResourcesContent content_;
};

// "Bind to environment": the environments that already have a binding for the resource's
// connection, none chosen, and Bind, which hands the pair to the workspace and closes
// whatever the answer. The sheet shows no result of its own.
class BindResourceSheet : public V1ModalShell {
    Q_OBJECT
  public:
    BindResourceSheet(WorkspaceModel& model, ResourceActions actions, ResourceModuleRow row,
                      std::function<void()> onClose, QWidget* parent = nullptr);
    // The height the sheet needs at its width.
    int neededHeight() const;

    // Shows the sheet on `host`; Escape closes it. `closed` runs whenever the sheet goes,
    // by its own buttons or by the host.
    static SheetHost::Token present(SheetHost& host, WorkspaceModel& model,
                                    ResourceActions actions, ResourceModuleRow row,
                                    std::function<void()> closed);

    const BindResourceContent& content() const { return content_; }
    const ResourceModuleRow& row() const { return row_; }
    void select(const UUID& environmentID);
    // The Bind button's action; does nothing while it is disabled.
    void bind();
    void close();

  private:
    BindResourceSheet(WorkspaceModel& model, ResourceActions actions, ResourceModuleRow row,
                      std::function<void()> onClose, QWidget* content, QWidget* footer,
                      QWidget* parent);
    void apply();

    QPointer<WorkspaceModel> model_;
    ResourceActions actions_;
    ResourceModuleRow row_;
    std::function<void()> onClose_;
    std::optional<UUID> selected_;
    bool working_ = false;
    BindResourceContent content_;
    QVBoxLayout* choicesSlot_ = nullptr;
    QPointer<QWidget> choices_;
    std::vector<BindResourceContent::Choice> shownChoices_;
    std::optional<std::string> shownNoCandidates_;
    bool choicesBuilt_ = false;
    QWidget* sheetContent_ = nullptr;
    QWidget* sheetFooter_ = nullptr;
    kit::StyledButton* button_ = nullptr;
};

// The resources module: the header rail with help, the scope picker and the filter field;
// the metric tiles; one block per connection; and the bind sheet for the row whose bind
// was pressed. A once-a-second tick recomputes what the cached document says for the new
// time, so cooldowns and staleness follow the clock.
class ResourcesModuleView : public QWidget {
    Q_OBJECT
  public:
    struct Inputs {
        std::optional<Provider> provider;
        std::optional<UUID> project;
        std::optional<UUID> environment;
        bool compact = false;
        // Where the bind sheet is shown; none shows no sheet.
        SheetHost* host = nullptr;
        // The model's operations when absent.
        std::optional<ResourceActions> actions;
        // The process's routes when absent.
        std::optional<DevelopmentRoutes> routes;
        // The system clock when absent.
        std::function<Date()> clock;
    };

    ResourcesModuleView(WorkspaceModel& model, Inputs inputs, QWidget* parent = nullptr);

    const ResourcesModuleContent& content() const { return content_; }
    bool allProviders() const { return allProviders_; }
    void setAllProviders(bool all);
    void setQuery(const QString& query);
    // What the timer does each second.
    void tick(Date now);
    // The row whose bind sheet is open.
    const std::optional<ResourceModuleRow>& binding() const { return binding_; }
    void openBind(const ResourceModuleRow& row);
    QLineEdit* filterField() const { return filter_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void apply();
    ResourcesModuleProjection projection() const;

    QPointer<WorkspaceModel> model_;
    Inputs inputs_;
    ResourceActions actions_;
    std::string query_;
    std::optional<ResourceModuleRow> binding_;
    SheetHost::Token bindToken_ = 0;
    bool allProviders_ = false;
    std::optional<std::string> routedBind_;
    Date tick_;
    QTimer* clock_ = nullptr;
    ResourcesModuleContent content_;
    QLineEdit* filter_ = nullptr;
    QWidget* filterBox_ = nullptr;
    QLabel* empty_ = nullptr;
    QVBoxLayout* metricsSlot_ = nullptr;
    QPointer<QWidget> metrics_;
    std::vector<DashboardMetric> shownMetrics_;
    int shownColumns_ = 0;
    QVBoxLayout* sections_ = nullptr;
    struct SectionWidget {
        ResourceSectionContent content;
        QPointer<QWidget> widget;
    };
    std::vector<SectionWidget> shownSections_;
};

}  // namespace quorvane::pages
