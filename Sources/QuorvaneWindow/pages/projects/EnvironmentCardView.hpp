#pragma once

#include <QWidget>
#include <functional>

#include "QuorvaneWindow/pages/projects/ProjectsPageParts.hpp"
#include "QuorvanePresentation/content/projects/ProjectOverviewContent.hpp"

namespace quorvane::pages {

// One environment of the project overview: its kind and sensitivity, then either the
// unused note or its metrics, bound connections, allowed operations (those no grant can
// cover marked), resources, deployed credentials, runtime-source authorizations, waiting
// invocations, grants and recent receipts. It changes nothing itself: revoking a grant or
// a resource goes to the overview's confirmations.
class EnvironmentCardView : public QWidget {
    Q_OBJECT

  public:
    struct Inputs {
        EnvironmentDashboardCard card;
        WorkspaceModel* model = nullptr;
        platform::Date now;
        bool compact = false;
        std::function<void(const GrantSummary&)> revoke;
        std::function<void(const ProvisionedResourceRow&)> revokeResource;
        const ProjectsPageParts* parts = nullptr;
        SheetHost* sheets = nullptr;
    };

    explicit EnvironmentCardView(Inputs inputs, QWidget* parent = nullptr);

    const EnvironmentCardContent& content() const { return content_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    EnvironmentCardContent content_;
    bool production_ = false;
};

}  // namespace quorvane::pages
