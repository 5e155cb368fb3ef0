#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "QuorvaneWindow/desktop/Defaults.hpp"
#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/kit/V1PageHeader.hpp"
#include "QuorvaneWindow/workspace/ServicesNavigation.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvanePresentation/content/home/HomeContent.hpp"
#include "QuorvanePresentation/navigation/SettingsSections.hpp"
#include "QuorvanePresentation/navigation/ShellPresentation.hpp"

namespace quorvane::kit {
class LandingCanvas;
class V1GradientCard;
}  // namespace quorvane::kit

namespace quorvane::pages {

// The main window's home page: featured services in the spotlight pager beside the pinned
// projects or secrets, four quick actions (the last switches stealth mode) and the catalog's
// use cases or industries as gradient cards. It writes nothing of the document: it
// navigates, posts the window's notifications, or switches stealth through the window.
class HomeLandingView : public QWidget {
    Q_OBJECT

  public:
    using PinnedTab = HomeContent::PinnedTab;
    using BrowseTab = HomeContent::BrowseTab;

    struct Inputs {
        WorkspaceModel* model = nullptr;
        ServicesNavigation* nav = nullptr;
        std::function<void(ShellPage)> openPage;
        std::function<void(SettingsSection)> openSettings;
        // Accepted; no control here calls it.
        std::function<void()> openActivity;
        // Where "quorvane.stealth" is read; the window's stealth mode writes it.
        desktop::Defaults* defaults = nullptr;
        // Stores and applies the switch (and locks the cached grant secrets when on).
        std::function<void(bool on)> setStealth;
        // Re-applies the stored choice to the windows each time the page is shown.
        std::function<void(bool on)> applyStealth;
        // Absent: the window's bus.
        desktop::NotificationBus* bus = nullptr;
        std::optional<kit::CompactNavigationToggle> navigationToggle;
    };

    explicit HomeLandingView(Inputs inputs, QWidget* parent = nullptr);

    bool isCompact() const;
    bool stealth() const;
    PinnedTab pinnedTab() const { return pinnedTab_; }
    void setPinnedTab(PinnedTab tab);
    void setBrowseTab(BrowseTab tab);
    QString query() const { return query_; }
    kit::V1CommandHeader* header() const { return header_; }
    kit::LandingCanvas* canvas() const { return canvas_; }
    void setNavigationToggle(std::optional<kit::CompactNavigationToggle> toggle);

    // Switches stealth mode: the opposite of the stored value.
    void toggleStealth();
    // Builds every row again from the snapshot now.
    void rebuild();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QWidget* featuredRow(qreal height);
    QWidget* pinnedPanel(qreal height);
    QWidget* pinnedList();
    QWidget* quickActions(qreal height);
    QWidget* browseRail(qreal height);
    void open(ShellPage page);
    desktop::NotificationBus& bus() const;

    Inputs inputs_;
    PinnedTab pinnedTab_ = PinnedTab::projects;
    BrowseTab browseTab_ = BrowseTab::useCases;
    QString query_;
    std::optional<bool> compactShown_;
    kit::V1CommandHeader* header_ = nullptr;
    kit::LandingCanvas* canvas_ = nullptr;
};

}  // namespace quorvane::pages
