#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/kit/V1PageHeader.hpp"
#include "QuorvaneWindow/workspace/ServicesNavigation.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvanePresentation/development/DevelopmentRoutes.hpp"
#include "QuorvanePresentation/navigation/SettingsSections.hpp"
#include "QuorvanePresentation/navigation/WindowRouting.hpp"
#include "QuorvanePresentation/projections/ProvisioningProjections.hpp"

namespace quorvane::shell {

// The keys the main window keeps in the owner's defaults.
namespace WindowDefaultKeys {
inline constexpr std::string_view mode = WindowDefaults::modeKey;
inline constexpr std::string_view page = ShellDefaults::pageKey;
inline constexpr std::string_view presentation = ShellDefaults::presentationKey;
}  // namespace WindowDefaultKeys

// Narrower than the kit's navigation width, the sidebar leaves the row and opens over a
// scrim instead; at that width and above it is docked.
constexpr bool isCompactWidth(double width) noexcept {
    return width < kit::compactNavigationWidth;
}

inline const QString openLandingNotification = QStringLiteral("quorvane.openLanding");
inline const QString selectModeNotification = QStringLiteral("quorvane.selectMode");

// What the main window remembers and how it moves between its modes and pages. The mode
// and page are read from the defaults every time, so another window or the command line
// changing them is seen at once; the launch routes are read once, when the window is made.
//
// Every move goes through select, selectPage or openLanding, which write the stored mode
// and page and the workspace model's active page together. A mode named by the launch
// (QUORVANE_OPEN_MODE) is shown without writing anything, until the first move.
//
// Confined to the GUI thread, as the models it moves are.
class WindowState : public QObject {
    Q_OBJECT

  public:
    // Over the window's defaults, models and bus; the launch routes are read from `routes`
    // now. None of them is owned; each must outlive the state.
    WindowState(desktop::Defaults& defaults, WorkspaceModel& model, ServicesNavigation& nav,
                desktop::NotificationBus& bus, const DevelopmentRoutes& routes,
                QObject* parent = nullptr);

    AppMode mode() const;
    ShellPage page() const;
    ShellPage presentedPage() const;
    // The page view the detail area shows now.
    DetailPage detailPage() const;
    std::optional<AppMode> routedMode() const { return routedMode_; }

    // Both move the window to a page. A confirmation the page being left showed goes with
    // it, as the page's own state does: it was read there, and it would otherwise greet the
    // owner on every later visit for the rest of the session. A confirmation that belongs to
    // another page stays until the owner has been there.
    void select(AppMode mode);
    void selectPage(ShellPage page);
    // Opens a page at its landing: the vault scope, the selected vault item and the sidebar
    // search are cleared, the services area goes back to its landing, and the pages that
    // listen for "quorvane.openLanding" hear the page's raw value.
    void openLanding(ShellPage page);

    // The sidebar overlay of the compact layout.
    bool showCompactSidebar() const { return showCompactSidebar_; }
    void setShowCompactSidebar(bool shown);
    void toggleCompactSidebar() { setShowCompactSidebar(!showCompactSidebar_); }

    const std::string& sidebarQuery() const { return sidebarQuery_; }
    void setSidebarQuery(std::string query);

    const std::set<ShellPage>& collapsedPages() const { return collapsedPages_; }
    void setCollapsedPages(std::set<ShellPage> pages);

    // The window's sheets as the launch asked for them; the sheets clear their flag when
    // they close.
    bool showSettings() const { return showSettings_; }
    SettingsSection settingsSection() const { return settingsSection_; }
    void openSettings(SettingsSection section);
    // Opens the settings at whatever section they last showed.
    void presentSettings() { setFlag(showSettings_, true); }
    void closeSettings() { setFlag(showSettings_, false); }
    bool showActivity() const { return showActivity_; }
    void setShowActivity(bool shown) { setFlag(showActivity_, shown); }
    bool showGlobalSearch() const { return showGlobalSearch_; }
    void setShowGlobalSearch(bool shown) { setFlag(showGlobalSearch_, shown); }
    // The profile menu's two sheets.
    bool showWhatsNew() const { return showWhatsNew_; }
    void setShowWhatsNew(bool shown) { setFlag(showWhatsNew_, shown); }
    bool showShortcuts() const { return showShortcuts_; }
    void setShowShortcuts(bool shown) { setFlag(showShortcuts_, shown); }

    // The provisioning request the launch asked to open, once one qualifies; pending until
    // then. Each call (one a poll tick) looks at the model's open requests again.
    void applyProvisioningRoute();
    void applyProvisioningRoute(Date now);
    const std::optional<std::string>& routedProvisioning() const { return routedProvisioning_; }
    const std::optional<ProvisioningRequestCard>& provisioningRequest() const {
        return provisioningRequest_;
    }
    void clearProvisioningRequest();

    // Sets up the sidebar state a review launch names (nothing for none): a collapsed
    // active vault or current page, or a result line on the projects or current page.
    void applySidebarReviewFixture(std::optional<SidebarReviewFixture> fixture);
    // The fixture this process's environment and bundle name.
    void applySidebarReviewFixture();

  Q_SIGNALS:
    // Any of the above changed (the stored mode and page included).
    void changed();

  private:
    // Stores the page and, when given, the mode of a move, announcing neither key.
    void writeRoute(std::optional<AppMode> mode, ShellPage page);
    WindowRoute route() const;
    // Drops the status notice when it belongs to the page shown now and `next` is another.
    void leaveShownPage(ShellPage next);
    void setFlag(bool& flag, bool value);

    desktop::Defaults& defaults_;
    WorkspaceModel& model_;
    ServicesNavigation& nav_;
    desktop::NotificationBus& bus_;
    std::optional<AppMode> routedMode_;
    // While a move writes its mode and page: their echoes are not announced.
    bool writingRoute_ = false;
    bool showCompactSidebar_ = false;
    std::string sidebarQuery_;
    std::set<ShellPage> collapsedPages_;
    bool showSettings_ = false;
    SettingsSection settingsSection_;
    bool showActivity_ = false;
    bool showGlobalSearch_ = false;
    bool showWhatsNew_ = false;
    bool showShortcuts_ = false;
    std::optional<std::string> routedProvisioning_;
    std::optional<ProvisioningRequestCard> provisioningRequest_;
};

}  // namespace quorvane::shell
