#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/desktop/UrlOpener.hpp"
#include "QuorvaneWindow/kit/V1PageHeader.hpp"
#include "QuorvaneWindow/pages/services/ProviderDetailView.hpp"
#include "QuorvaneWindow/workspace/ServicesNavigation.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvanePresentation/content/services/ServicesLandingContent.hpp"
#include "QuorvanePresentation/development/DevelopmentRoutes.hpp"

class QScrollArea;
class QVBoxLayout;
class QVariantAnimation;

namespace quorvane::kit {
class LandingCanvas;
class V1CommandHeader;
class V1SpotlightPager;
}  // namespace quorvane::kit

namespace quorvane::pages {


// Builds the connect panel for a request; its size hint's width is the width it takes
// along the page's trailing edge.
using ConnectPanelFactory = std::function<QWidget*(const ConnectPanelRequest&, WorkspaceModel&,
                                                   WindowSize shellSize, ConnectPanelCallbacks)>;

// The services mode's page: the landing canvas (reminders and spotlight, quick actions,
// use cases), a destination's or a search's results, or one provider's page, under the
// command header; the connect panel slides in over its trailing edge while the
// navigation holds a request, and the page beneath takes no input meanwhile.
class ServicesLandingView : public QWidget {
    Q_OBJECT

  public:
    static constexpr std::string_view checklistDismissedKey = "quorvane.services.checklistDismissed";
    static constexpr int panelMilliseconds = 180;

    struct Inputs {
        WorkspaceModel* model = nullptr;
        ServicesNavigation* nav = nullptr;
        desktop::Defaults* defaults = nullptr;
        desktop::NotificationBus* bus = nullptr;
        desktop::UrlOpener* opener = nullptr;
        WindowSize shellSize;
        std::function<void()> onOpenAccount;
        // Where "Request a service" sends the owner; without a page the page offers no
        // request.
        std::optional<std::string> accountPage = programAccountPage();
        std::optional<kit::CompactNavigationToggle> navigationToggle;
        // The process's routes when absent.
        std::optional<DevelopmentRoutes> routes;
        // The connect panel; without it a request shows nothing.
        ConnectPanelFactory connectPanel;
        // The connected page's resources module and deployed credentials.
        std::function<QWidget*(WorkspaceModel&, Provider)> resources;
        std::function<QWidget*(WorkspaceModel&, const UUID&)> deliveries;
        // The system clock when absent; the provider pages it opens read the same.
        std::function<Date()> now;
    };

    explicit ServicesLandingView(Inputs inputs, QWidget* parent = nullptr);

    // The card actions, as the grid and the spotlight run them.
    void activateCTA(const CatalogProvider& provider);
    void openOverview(const CatalogProvider& provider);
    const Connection* connection(const CatalogProvider& provider) const;
    void closeConnectPanel();
    void applyRegionReconnectRoute();
    void continueServiceSetup();

    bool isLanding() const;
    bool checklistDismissed() const;
    // Whether agents can use a connection now, as the model says at this page's time.
    ServicesLandingContent::AgentUseOf agentUseOf() const;
    void setChecklistDismissed(bool dismissed);
    void setShellSize(WindowSize size);
    void setNavigationToggle(std::optional<kit::CompactNavigationToggle> toggle);

    kit::V1CommandHeader* header() const { return header_; }
    QWidget* page() const { return column_; }
    QWidget* panel() const { return panel_; }
    ProviderDetailView* detailView() const { return detail_; }
    kit::LandingCanvas* canvas() const { return canvas_; }
    // The card that holds keyboard focus, by provider id.
    const std::optional<std::string>& focusedCTA() const { return focusedCTA_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    ServicesLandingContent::NavigationState navigationState() const;
    void navigationChanged(ServicesNavigation::Aspects aspects);
    void refreshHeader();
    // `opened`: the navigation opened a page (a connection named with it is shown, on the page
    // already up too); otherwise the model changed, and the page keeps the owner's pick.
    void refreshBody(bool opened = false);
    void refreshPanel();
    void placePanel();
    QWidget* results();
    QWidget* buildLanding();
    QWidget* spotlightRow(qreal height);
    QWidget* remindersRail(qreal height);
    // What the reminders card draws of the verification of the connection it names: whether
    // one runs (its button is disabled meanwhile), and what its Verify waits for (a process
    // in the window's place), in the banner's words; empty while it waits for nothing or is
    // not verifying.
    struct RemindersVerification {
        bool running = false;
        std::string waits;
        friend bool operator==(const RemindersVerification&,
                               const RemindersVerification&) = default;
    };
    RemindersVerification remindersVerification() const;
    QWidget* quickActions(qreal height);
    QWidget* useCasesRail(qreal height);
    void openAccountPage();
    void focusCard(const std::string& id);

    Inputs inputs_;
    DevelopmentRoutes routes_;
    QWidget* column_ = nullptr;
    QVBoxLayout* columnLayout_ = nullptr;
    kit::V1CommandHeader* header_ = nullptr;
    std::optional<ServicesLandingContent::CommandHeader> headerState_;
    QWidget* body_ = nullptr;
    QWidget* landing_ = nullptr;
    kit::LandingCanvas* canvas_ = nullptr;
    ProviderDetailView* detail_ = nullptr;
    std::optional<std::string> detailID_;
    QWidget* panel_ = nullptr;
    std::optional<UUID> panelRequest_;
    QVariantAnimation* slide_ = nullptr;
    std::optional<std::string> focusedCTA_;
    bool triedRoute_ = false;
    // The spotlight shown now: a row built again in its place (the workspace changed)
    // opens on the page this one shows, so the card under the pointer stays.
    QPointer<kit::V1SpotlightPager> spotlight_;
    // What the reminders card shown draws of its verification.
    RemindersVerification shownReminders_;
};

}  // namespace quorvane::pages
