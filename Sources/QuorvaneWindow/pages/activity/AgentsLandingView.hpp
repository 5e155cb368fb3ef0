#pragma once

#include <QString>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/kit/V1PageHeader.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvaneCore/agents/ClientEnrollment.hpp"
#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePresentation/navigation/SettingsSections.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

namespace quorvane::kit {
class LandingCanvas;
class V1CommandHeader;
}  // namespace quorvane::kit

namespace quorvane::pages {

// The main window's agents page: how to give an agent access, the paired agents, grants
// about to run out, the latest agent activity and the running grants, with shortcuts into
// the settings and the activity sheet. It only reads: its one write is whether the owner
// put the getting-started card away.
class AgentsLandingView : public QWidget {
    Q_OBJECT

  public:
    static constexpr std::string_view checklistDismissedKey = "quorvane.agents.checklistDismissed";
    static constexpr std::int64_t expiringWithinSeconds = 86'400;
    static constexpr std::size_t pairedRowLimit = 3;
    static constexpr std::size_t activityLineLimit = 3;

    struct Inputs {
        WorkspaceModel* model = nullptr;
        desktop::Defaults* defaults = nullptr;
        std::function<void(SettingsSection)> openSettings;
        std::function<void()> openActivity;
        // The window's navigation button while it is narrow.
        std::optional<kit::CompactNavigationToggle> navigationToggle;
        // What "now" is when the page renders; absent: the system clock.
        std::function<platform::Date()> now;
    };

    explicit AgentsLandingView(Inputs inputs, QWidget* parent = nullptr);

    // The active clients in document order, sorted stably by name in code-point order.
    static std::vector<EnrolledClient> pairedAgents(const QuorvaneMetadata& state);
    // The active grants expiring at or before a day from `now`, in projection order.
    static std::vector<GrantSummary> expiringGrants(const ActivityProjection& projection,
                                                    platform::Date now);
    // "1 grant expires within a day.", "<n> grants expire within a day."
    static QString expiringSentence(std::size_t count);
    // The waiting invocations, then the agent and project events newest first, one for each
    // request (listedReceipts over the receipt log's `invocations`); at most three.
    static std::vector<ReceiptLine> activityLines(const QuorvaneMetadata& state,
                                                  const std::vector<ReceiptInvocation>& invocations,
                                                  const ActivityProjection& projection);
    // The decision's stored name with its first letter raised and the others lowered; for a
    // line whose prompt nobody answered, what it came to (ReceiptLine::unansweredTitle),
    // never a no.
    static QString decisionLabel(AuditDecision decision);
    static QString decisionLabel(const ReceiptLine& line);
    // The operation with every "." read as a space.
    static QString operationLabel(const std::string& operation);
    static QString grantDetail(const GrantSummary& grant);
    static QString grantAccessibility(const GrantSummary& grant);

    bool checklistDismissed() const;
    kit::V1CommandHeader* header() const { return header_; }
    kit::LandingCanvas* canvas() const { return canvas_; }
    QString query() const { return query_; }

    // The window's size or navigation button changed.
    void setNavigationToggle(std::optional<kit::CompactNavigationToggle> toggle);
    // Builds every row again from the model's snapshot now.
    void rebuild();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QWidget* overview(qreal height);
    QWidget* quickActions(qreal height);
    QWidget* activityPanels();
    QWidget* agentActivity(const ActivityProjection& projection);
    QWidget* grants(const ActivityProjection& projection);
    QWidget* reminders(qreal cardHeight, const ActivityProjection& projection);
    QWidget* pairedPanel();
    void setChecklistDismissed(bool dismissed);
    ActivityProjection projection() const;

    Inputs inputs_;
    kit::V1CommandHeader* header_ = nullptr;
    kit::LandingCanvas* canvas_ = nullptr;
    QString query_;
};

}  // namespace quorvane::pages
