/*
 * Answers where the window stands by rebuilding the route from the stored defaults on each
 * question, with a mode named at launch laid over it. A move runs in one order: drop the notice of
 * the page being left, tell the model its new active page, forget the launch mode, store the
 * route, then emit changed once. Sheets, the sidebar and the launch's provisioning request live
 * only in memory, and most of their setters stay silent when nothing differs.
 */
#include "QuorvaneWindow/shell/WindowState.hpp"

#include <utility>

#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvaneWindow/kit/QtText.hpp"

namespace quorvane::shell {

WindowState::WindowState(desktop::Defaults& defaults, WorkspaceModel& model,
                         ServicesNavigation& nav, desktop::NotificationBus& bus,
                         const DevelopmentRoutes& routes, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      model_(model),
      nav_(nav),
      bus_(bus),
      routedMode_(routedModeFrom(routes.mode())),
      showActivity_(routes.opensActivity()),
      showGlobalSearch_(routes.opensSearch()),
      routedProvisioning_(routes.provisioningStep()) {
    const auto settings = routes.settingsSection();
    showSettings_ = settings.has_value();
    // A name that matches no section still opens the settings, at the first section.
    settingsSection_ = SettingsRoute::section(settings).value_or(SettingsSection{});
    // Another writer of the defaults reaches the views through here, for the three route keys
    // alone. The window's own moves mute this handler with writingRoute_ and emit changed
    // themselves.
    connect(&defaults_, &desktop::Defaults::changed, this, [this](const QString& key) {
        const std::string changedKey = utf8(key);
        if (!writingRoute_ &&
            (changedKey == WindowDefaultKeys::mode || changedKey == WindowDefaultKeys::page ||
             changedKey == WindowDefaultKeys::presentation)) {
            Q_EMIT changed();
        }
    });
}

// Nothing is cached, so two calls in a row can differ if the defaults changed between them. Code
// that needs several answers about one moment should take them from one route.
WindowRoute WindowState::route() const {
    WindowRoute route;
    route.storedMode = defaults_.string(WindowDefaultKeys::mode, WindowDefaults::modeDefault);
    route.storedPage = defaults_.string(WindowDefaultKeys::page, WindowDefaults::pageDefault);
    route.storedPresentation =
        defaults_.string(WindowDefaultKeys::presentation, WindowDefaults::presentationDefault);
    route.routedMode = routedMode_;
    return route;
}

AppMode WindowState::mode() const {
    return route().mode();
}
ShellPage WindowState::page() const {
    return route().page();
}
ShellPage WindowState::presentedPage() const {
    return route().presentedPage();
}
DetailPage WindowState::detailPage() const {
    // The qualification is needed: inside the class the plain name finds this member, which takes
    // no argument, and hides the free function.
    return quorvane::detailPage(route());
}

// Has to run before setActivePage, because it takes the model's active page as the one being left.
// With projects shown and a notice that belongs to the vault, moving to home leaves that notice in
// place.
void WindowState::leaveShownPage(ShellPage next) {
    const ShellPage shown = model_.activePage();
    if (shown != next && model_.status(shown)) {
        model_.dismissStatusNotice();
    }
}

void WindowState::select(AppMode mode) {
    const ShellPage page = pageOf(mode);
    leaveShownPage(page);
    model_.setActivePage(page);
    // From here the stored mode decides again; left set, the launch's mode would still be laid
    // over the route after the move.
    routedMode_.reset();
    writeRoute(mode, page);
    showCompactSidebar_ = false;
    Q_EMIT changed();
}

void WindowState::writeRoute(std::optional<AppMode> mode, ShellPage page) {
    // The move is announced once, when both keys hold it: an announcement for each key
    // would have every view follow a page without its mode (a page built, the sidebar
    // rebuilt, then both again) before the move is whole.
    struct Writing {
        bool& flag;
        // Keeping the earlier value lets a write nested in another restore true rather than unmute
        // the outer one, and the destructor restores it on an exception too.
        bool before;
        explicit Writing(bool& writing) : flag(writing), before(writing) { flag = true; }
        ~Writing() { flag = before; }
    } writing(writingRoute_);
    // Both keys in one write, made in the background: the file is replaced once per move,
    // and the click that moves never waits for the disk.
    platform::UserDefaults::Values route{
        {std::string(WindowDefaultKeys::page), std::string(rawValue(page))}};
    // Without a mode the write carries the page key alone, and the stored mode keeps its value.
    if (mode) {
        route.emplace(std::string(WindowDefaultKeys::mode), std::string(rawValue(*mode)));
    }
    defaults_.setInBackground(route);
}

void WindowState::selectPage(ShellPage page) {
    leaveShownPage(page);
    model_.setActivePage(page);
    routedMode_.reset();
    // Home and agents keep the last mode, so the mode switcher still shows it.
    writeRoute(modeOf(page), page);
    showCompactSidebar_ = false;
    Q_EMIT changed();
}

void WindowState::openLanding(ShellPage page) {
    // Only what was set is cleared: each clearing is announced to every view of the vault,
    // the page being left among them, which would draw itself again for nothing.
    if (model_.vaultScope()) {
        model_.setVaultScope(std::nullopt);
    }
    if (model_.selectedVaultItemID()) {
        model_.setSelectedVaultItemID(std::nullopt);
    }
    // Cleared directly rather than through setSidebarQuery, so the changed that selectPage emits
    // at the end covers it and views are not told twice.
    sidebarQuery_.clear();
    nav_.go(ServicesDestination::landing());
    // Posted ahead of selectPage, so the model's active page and the stored route still name the
    // page being left at this point.
    bus_.post(openLandingNotification, std::string(rawValue(page)));
    selectPage(page);
}

void WindowState::setShowCompactSidebar(bool shown) {
    setFlag(showCompactSidebar_, shown);
}

void WindowState::setSidebarQuery(std::string query) {
    if (query != sidebarQuery_) {
        sidebarQuery_ = std::move(query);
        Q_EMIT changed();
    }
}

void WindowState::setCollapsedPages(std::set<ShellPage> pages) {
    if (pages != collapsedPages_) {
        collapsedPages_ = std::move(pages);
        Q_EMIT changed();
    }
}

// Emits even when the settings are already open at this section, unlike the setters that go
// through setFlag.
void WindowState::openSettings(SettingsSection section) {
    settingsSection_ = section;
    showSettings_ = true;
    Q_EMIT changed();
}

// The flag is one of this object's own members, passed by reference. Setting the value it already
// holds emits nothing, so a slot of changed may set it again without looping.
void WindowState::setFlag(bool& flag, bool value) {
    if (flag != value) {
        flag = value;
        Q_EMIT changed();
    }
}

void WindowState::applyProvisioningRoute() {
    applyProvisioningRoute(platform::SystemClock::shared().now());
}

// The request stays pending when its step is not recognised or no open request qualifies yet, so a
// later call tries again with the model's state of that time.
void WindowState::applyProvisioningRoute(Date now) {
    if (!routedProvisioning_) {
        return;
    }
    const auto step = provisioningStepFrom(*routedProvisioning_);
    if (!step) {
        return;
    }
    const ProvisioningProjection projection(model_.state(), now);
    auto card = routedProvisioningCard(projection.open, *step);
    if (!card) {
        return;
    }
    // Used up by the first match; otherwise the next poll tick would open the card again after the
    // owner closed it.
    routedProvisioning_.reset();
    provisioningRequest_ = std::move(card);
    Q_EMIT changed();
}

void WindowState::clearProvisioningRequest() {
    if (provisioningRequest_) {
        provisioningRequest_.reset();
        Q_EMIT changed();
    }
}

void WindowState::applySidebarReviewFixture() {
    applySidebarReviewFixture(SidebarReview::resolve(MetadataStore::processEnvironment(),
                                                     platform::BundleSettings::main()));
}

void WindowState::applySidebarReviewFixture(std::optional<SidebarReviewFixture> fixture) {
    if (!fixture) {
        return;
    }
    switch (*fixture) {
        case SidebarReviewFixture::rootCollapsed: {
            auto vaults = model_.collapsedVaults();
            vaults.insert(model_.state().activeVaultID);
            model_.setCollapsedVaults(std::move(vaults));
            break;
        }
        case SidebarReviewFixture::parentCollapsed: {
            // Works on a copy because setCollapsedPages compares with the member: inserting in
            // place would make both sets equal and the change would go unannounced.
            auto pages = collapsedPages_;
            pages.insert(page());
            setCollapsedPages(std::move(pages));
            break;
        }
        case SidebarReviewFixture::projectsSuccess:
        case SidebarReviewFixture::crossTabSuccess:
            // Sets the active page directly, past leaveShownPage and writeRoute, so the notice
            // survives the return and the stored route is untouched. With home presented, the
            // model goes to projects, takes the notice there and returns to home, where the notice
            // still belongs to projects.
            model_.setActivePage(ShellPage::projects);
            model_.presentNotice(ShellPage::projects, std::string(SidebarReview::projectsNotice));
            model_.setActivePage(presentedPage());
            break;
        case SidebarReviewFixture::vaultSuccess:
            model_.presentNotice(model_.activePage(), std::string(SidebarReview::vaultNotice));
            break;
        case SidebarReviewFixture::dropBefore:
        case SidebarReviewFixture::dropInside:
            break;
    }
}

}  // namespace quorvane::shell
