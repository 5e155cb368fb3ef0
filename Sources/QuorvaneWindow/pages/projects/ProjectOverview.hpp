#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "QuorvaneWindow/pages/projects/MCPSetupCard.hpp"
#include "QuorvaneWindow/pages/projects/ProjectsPageParts.hpp"
#include "QuorvaneWindow/pages/projects/RuntimeDeliverySection.hpp"
#include "QuorvanePresentation/content/projects/ProjectOverviewContent.hpp"

class QTimer;
class QVBoxLayout;

namespace quorvane::pages {


// One project's dashboard: metric tiles, one card per environment, the open provisioning
// requests, the auto-allow grants, the connect tasks of a template-made project, the
// bindings, each environment's runtime delivery, the MCP setup card and the removal of the
// project. It keeps only its sheets, its confirmations and a one-second clock; everything
// else is drawn from the model, and every change is a model operation or a window command.
class ProjectOverview : public QWidget {
    Q_OBJECT

  public:
    struct Inputs {
        ProjectSummary summary;
        WorkspaceModel* model = nullptr;
        desktop::NotificationBus* bus = nullptr;
        SheetHost* sheets = nullptr;
        const ProjectsPageParts* parts = nullptr;
        bool compact = false;
        std::function<void()> addEnvironment;
        std::function<void()> buildBinding;
        // The overview's clock; absent: the system's.
        std::function<platform::Date()> now;
    };

    explicit ProjectOverview(Inputs inputs, QWidget* parent = nullptr);
    ~ProjectOverview() override;

    // Another project, or a new snapshot or width: drawn again, the private state kept.
    void update(const ProjectSummary& summary, bool compact);
    // One tick of the clock: the time moves on and what depends on it is drawn again.
    void tick();

    const ProjectOverviewContent& content() const { return content_; }
    platform::Date tickTime() const { return tick_; }
    QTimer* clock() const { return clock_; }

    // The private state, as the rows and sheets set it.
    const std::optional<GrantSummary>& revoking() const { return revoking_; }

    void askToRevoke(const GrantSummary& grant);
    void askToDeny(const ProvisioningRequestCard& card);
    void askToRevokeResource(const ProvisionedResourceRow& row);
    void resolve(const ProvisioningRequestCard& card);
    void startGrant();
    void startProvisioning();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void render();
    void renderProvisioning();
    void followRotationSeed();
    QWidget* environments(const ProjectDashboardProjection& dashboard);
    QWidget* provisioningSection(const ProjectDashboardProjection& dashboard);
    QWidget* grants(const ProjectDashboardProjection& dashboard);
    QWidget* bindings();
    QWidget* runtimeDelivery(const Project& project);
    QWidget* removal(const Project& project);
    SheetHost::Token presentPart(
        const std::function<SheetHost::Token(std::function<void()>)>& present,
        std::function<void()> clear);
    void hostDismissed(SheetHost::Token token);

    Inputs inputs_;
    WorkspaceModel& model_;
    ProjectOverviewContent content_;
    platform::Date tick_;
    QTimer* clock_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QPointer<QWidget> provisioningHolder_;
    QVBoxLayout* provisioningRows_ = nullptr;
    // The words the provisioning section shows while nothing waits, where it shows them.
    std::optional<std::string_view> provisioningIdle_;
    QPointer<MCPSetupCard> mcp_;
    std::map<UUID, QPointer<EnvironmentRuntimeDeliverySection>> runtime_;

    bool granting_ = false;
    bool provisioning_ = false;
    std::optional<GrantSummary> revoking_;
    std::optional<ProvisioningRequestCard> resolving_;
    std::optional<ProvisioningRequestCard> denying_;
    std::optional<ProvisionedResourceRow> revokingResource_;
    // The presentations the overview made, with what each clears when it closes.
    std::map<SheetHost::Token, std::function<void()>> shown_;
    std::optional<UUID> rotationShownFor_;
};

}  // namespace quorvane::pages
