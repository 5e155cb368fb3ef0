/*
 * Turns stored settings, launch routes and environment values into typed modes, pages and steps,
 * and from those picks the view the window shows. WindowRoute::mode and page settle first whether
 * the routed or the stored choice counts; presentedPage and detailPage build on their answers.
 * Text that names nothing known yields a default where the window must show something, and no
 * value where a launch merely asked. Nothing here keeps state.
 */
#include "QuorvanePresentation/navigation/WindowRouting.hpp"

namespace quorvane {

namespace window_routing {

// The result is a view into `text`, so it is valid only while the caller's characters live. For "
// Vault\n" the first kept index is 1 and the last is 5, giving length 5 - 1 + 1 = 5.
std::string_view trimmed(std::string_view text) noexcept {
    constexpr std::string_view space = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(space);
    // Blank text must leave here: substr from npos would throw, and in a noexcept function that
    // ends the program.
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace window_routing

ShellPage pageOf(AppMode mode) noexcept {
    switch (mode) {
        case AppMode::vault:
            return ShellPage::vault;
        case AppMode::projects:
            return ShellPage::projects;
        case AppMode::services:
            break;
    }
    return ShellPage::services;
}

std::optional<AppMode> modeOf(ShellPage page) noexcept {
    switch (page) {
        case ShellPage::vault:
            return AppMode::vault;
        case ShellPage::projects:
            return AppMode::projects;
        case ShellPage::services:
            return AppMode::services;
        // These pages have no mode, so modeOf undoes pageOf for each mode, but pageOf cannot lead
        // back to home or agents.
        case ShellPage::home:
        case ShellPage::agents:
            break;
    }
    return std::nullopt;
}

// The match is exact, so "vault" in lower case reads as projects.
AppMode WindowDefaults::storedMode(std::string_view stored) noexcept {
    if (stored == rawValue(AppMode::vault)) {
        return AppMode::vault;
    }
    if (stored == rawValue(AppMode::services)) {
        return AppMode::services;
    }
    return AppMode::projects;
}

AppMode WindowRoute::mode() const noexcept {
    return routedMode ? *routedMode : WindowDefaults::storedMode(storedMode);
}

ShellPage WindowRoute::page() const noexcept {
    // With a routed mode the stored page is not read: a route to vault with "home" stored gives
    // the vault page.
    if (routedMode) {
        return pageOf(*routedMode);
    }
    return ShellDefaults::page(storedPage);
}

ShellPage WindowRoute::presentedPage() const noexcept {
    if (storedPresentation == rawValue(ShellPresentation::b)) {
        return page();
    }
    return pageOf(mode());
}

std::optional<AppMode> routedModeFrom(const std::optional<std::string>& route) noexcept {
    if (!route) {
        return std::nullopt;
    }
    // The trimmed view borrows from `route`, which outlives the call that reads it.
    return appModeFromRawValue(window_routing::trimmed(*route));
}

// Unlike routedModeFrom, this does not trim: " select" names no step.
std::optional<PendingProvisioning::Step> provisioningStepFrom(std::string_view route) noexcept {
    if (route == "selection" || route == "select" || route == "resource_selection") {
        return PendingProvisioning::Step::resourceSelection;
    }
    if (route == "creation" || route == "create" || route == "creation_authorization") {
        return PendingProvisioning::Step::creationAuthorization;
    }
    return std::nullopt;
}

std::optional<ProvisioningRequestCard> routedProvisioningCard(
    const std::vector<ProvisioningRequestCard>& cards, PendingProvisioning::Step step) {
    for (const auto& card : cards) {
        if (card.step == step && card.connectionLabel && !card.projectName.starts_with('(') &&
            !card.environmentName.starts_with('(')) {
            // The card is copied out, so the result does not depend on `cards` afterwards.
            return card;
        }
    }
    return std::nullopt;
}

std::string_view SidebarReview::rawValue(SidebarReviewFixture fixture) noexcept {
    switch (fixture) {
        case SidebarReviewFixture::rootCollapsed:
            return "root-collapsed";
        case SidebarReviewFixture::parentCollapsed:
            return "parent-collapsed";
        case SidebarReviewFixture::projectsSuccess:
            return "projects-success";
        case SidebarReviewFixture::crossTabSuccess:
            return "cross-tab-success";
        case SidebarReviewFixture::vaultSuccess:
            return "vault-success";
        case SidebarReviewFixture::dropBefore:
            return "drop-before";
        case SidebarReviewFixture::dropInside:
            break;
    }
    return "drop-inside";
}

std::optional<SidebarReviewFixture> SidebarReview::resolve(const LaunchEnvironment& environment,
                                                           const platform::BundleSettings& bundle) {
    // Checked before the variable is read, so an ordinary launch gets no fixture whatever the
    // variable holds.
    if (!QuietCaptureMode::isEnabled(environment, bundle)) {
        return std::nullopt;
    }
    const auto named = environment.find(std::string(variable));
    if (named == environment.end()) {
        return std::nullopt;
    }
    // This list is kept by hand. A new fixture needs an entry here and a case in rawValue, or its
    // name will not resolve.
    for (const SidebarReviewFixture fixture :
         {SidebarReviewFixture::rootCollapsed, SidebarReviewFixture::parentCollapsed,
          SidebarReviewFixture::projectsSuccess, SidebarReviewFixture::crossTabSuccess,
          SidebarReviewFixture::vaultSuccess, SidebarReviewFixture::dropBefore,
          SidebarReviewFixture::dropInside}) {
        if (named->second == rawValue(fixture)) {
            return fixture;
        }
    }
    return std::nullopt;
}

DetailPage detailPage(ShellPresentation presentation, ShellPage page, AppMode mode) noexcept {
    if (presentation == ShellPresentation::b) {
        if (page == ShellPage::home) {
            return DetailPage::home;
        }
        if (page == ShellPage::agents) {
            return DetailPage::agents;
        }
    }
    // Here `page` no longer matters and the mode alone decides: presentation a with page agents
    // and mode vault shows vault.
    switch (mode) {
        case AppMode::vault:
            return DetailPage::vault;
        case AppMode::projects:
            return DetailPage::projects;
        case AppMode::services:
            break;
    }
    return DetailPage::services;
}

// A routed mode makes page() a mode's page, so such a launch opens that mode's view even when
// "agents" is stored under presentation b.
DetailPage detailPage(const WindowRoute& route) noexcept {
    return detailPage(ShellDefaults::presentation(route.storedPresentation), route.page(),
                      route.mode());
}

}  // namespace quorvane
