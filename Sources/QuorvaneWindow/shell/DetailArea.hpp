#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>

#include "QuorvaneWindow/desktop/NotificationBus.hpp"
#include "QuorvaneWindow/kit/V1PageHeader.hpp"
#include "QuorvaneWindow/shell/WindowState.hpp"
#include "QuorvaneWindow/workspace/ServicesNavigation.hpp"
#include "QuorvaneWindow/workspace/WorkspaceModel.hpp"
#include "QuorvanePresentation/development/DevelopmentRoutes.hpp"
#include "QuorvanePresentation/navigation/WindowRouting.hpp"

namespace quorvane::shell {

inline const QString connectProviderNotification =
    QStringLiteral("quorvane.services.connectProvider");
inline const QString openSettingsNotification = QStringLiteral("quorvane.openSettings");

// What a page of the detail area is built with: the window's models, the window's size,
// the navigation button its header shows while the window is narrow, and the ways a page
// moves the window.
struct DetailContext {
    WorkspaceModel* model = nullptr;
    ServicesNavigation* nav = nullptr;
    // The window's bus, on which a page posts and hears the window's commands.
    desktop::NotificationBus* bus = nullptr;
    bool compact = false;
    WindowSize shellSize;
    std::optional<kit::CompactNavigationToggle> navigationToggle;
    // Opens a page at its landing.
    std::function<void(ShellPage)> openPage;
    std::function<void(SettingsSection)> openSettings;
    std::function<void()> openActivity;
    // Opens the settings without choosing a section.
    std::function<void()> openAccount;
};

// A page as its slot built it, and how it takes a later size or navigation button (empty:
// it takes none).
struct DetailPageView {
    QWidget* widget = nullptr;
    std::function<void(const DetailContext&)> update;
};
using DetailPageFactory = std::function<DetailPageView(const DetailContext&)>;

// A page `view` that takes the navigation button of each later context, while it lives.
template <class View>
DetailPageView navigablePage(View* view) {
    QPointer<View> guarded(view);
    DetailPageView built;
    built.widget = view;
    built.update = [guarded](const DetailContext& later) {
        if (guarded) {
            guarded->setNavigationToggle(later.navigationToggle);
        }
    };
    return built;
}

// The window's detail area: the one page view that the sidebar presentation, the page and
// the mode choose. Each page kind is a slot filled by a factory; a slot left empty shows a
// bare page with its header, so the window can be driven before every page exists.
//
// Switching to another page builds it anew, so the leaving page's search text, tabs and
// focus go with it; a change of size or of the compact sidebar reaches the page shown
// through its update instead, keeping its state.
//
// While it is visible the area follows the mode commands ("quorvane.selectMode" with an
// AppMode), the requests to connect a provider ("quorvane.services.connectProvider" with
// a CatalogProvider) and to open the settings ("quorvane.openSettings"); a post with
// another object is ignored.
class DetailArea : public QWidget {
    Q_OBJECT

  public:
    // Fills the page slots of a new area.
    using PageSlots = std::function<void(DetailArea& area)>;

    // The slots `fill` sets are in place before the first page is built, so the page shown
    // first is built once rather than after the bare page of an empty slot.
    DetailArea(WindowState& window, WorkspaceModel& model, ServicesNavigation& nav,
               desktop::NotificationBus& bus, QWidget* parent = nullptr,
               const PageSlots& fill = {});

    void setFactory(DetailPage page, DetailPageFactory factory);

    // The window's content size; below the compact width the pages get a navigation
    // button.
    void setShellSize(WindowSize size);

    QWidget* pageWidget() const { return view_.widget; }
    QWidget* placeBanner() const { return banner_; }
    const DetailContext& context() const { return context_; }

    // The bare page an empty slot shows.
    static DetailPageView placeholder(DetailPage page, const DetailContext& context);

  Q_SIGNALS:
    // A page was built (a switch, or a new factory for the page shown).
    void pageBuilt(DetailPage page);

  private:
    void windowChanged();
    void refreshContext();
    void build();

    WindowState& window_;
    WorkspaceModel& model_;
    ServicesNavigation& nav_;
    std::map<DetailPage, DetailPageFactory> factories_;
    DetailContext context_;
    DetailPage shown_ = DetailPage::projects;
    DetailPageView view_;
    // Who stands in this window's place or claims it, above every page.
    QWidget* banner_ = nullptr;
    // While the constructor fills the slots: the first build comes after.
    bool filling_ = false;
};

}  // namespace quorvane::shell
