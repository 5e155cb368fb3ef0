#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/provisioning/ProvisioningRecords.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePresentation/navigation/AppMode.hpp"
#include "QuorvanePresentation/development/DevelopmentRoutes.hpp"
#include "QuorvanePresentation/navigation/ShellPresentation.hpp"
#include "QuorvanePresentation/projections/ProvisioningProjections.hpp"

namespace quorvane {

ShellPage pageOf(AppMode mode) noexcept;
// The mode a page belongs to; none for home and agents.
std::optional<AppMode> modeOf(ShellPage page) noexcept;

// What the main window keeps between runs, and how it reads it back.
namespace WindowDefaults {
inline constexpr std::string_view modeKey = "quorvane.mode";
inline constexpr std::string_view modeDefault = "Projects";
inline constexpr std::string_view pageDefault = "home";
inline constexpr std::string_view presentationDefault = "a";
// "Vault" and "Services" name their modes; any other text is the projects mode.
AppMode storedMode(std::string_view stored) noexcept;
}  // namespace WindowDefaults

// The window's mode and pages from what is stored and what the launch asked for. A launch
// that names a mode overrides the stored mode and page until the owner first moves.
struct WindowRoute {
    std::string storedMode{WindowDefaults::modeDefault};
    std::string storedPage{WindowDefaults::pageDefault};
    std::string storedPresentation{WindowDefaults::presentationDefault};
    std::optional<AppMode> routedMode;

    AppMode mode() const noexcept;
    ShellPage page() const noexcept;
    // The stacked sidebar ("b") shows the page; the mode switcher shows its mode's page.
    ShellPage presentedPage() const noexcept;
};

// The mode a launch route names: the trimmed text must be a mode's exact raw value.
std::optional<AppMode> routedModeFrom(const std::optional<std::string>& route) noexcept;

// The provisioning step a launch route asks to open; none for a text that names no step.
std::optional<PendingProvisioning::Step> provisioningStepFrom(std::string_view route) noexcept;

// The request a provisioning launch route opens among the open `cards`, in their order: the
// first at `step` whose connection still exists and whose project and environment are not
// shown as removed ("(" first).
std::optional<ProvisioningRequestCard> routedProvisioningCard(
    const std::vector<ProvisioningRequestCard>& cards, PendingProvisioning::Step step);

// The sidebar states a quiet capture launch sets up for design review of the sidebar.
enum class SidebarReviewFixture {
    rootCollapsed,
    parentCollapsed,
    projectsSuccess,
    crossTabSuccess,
    vaultSuccess,
    dropBefore,
    dropInside,
};

namespace SidebarReview {
inline constexpr std::string_view variable = "QUORVANE_SIDEBAR_REVIEW";
inline constexpr std::string_view projectsNotice = "Created synthetic project with 1 environment.";
inline constexpr std::string_view vaultNotice = "Moved the synthetic folder.";
// "root-collapsed", "parent-collapsed", "projects-success", "cross-tab-success",
// "vault-success", "drop-before", "drop-inside".
std::string_view rawValue(SidebarReviewFixture fixture) noexcept;
// The fixture a launch names exactly, only in a quiet capture launch, which the production
// channel never is; settings that name no channel count as production.
std::optional<SidebarReviewFixture> resolve(const LaunchEnvironment& environment,
                                            const platform::BundleSettings& bundle);
}  // namespace SidebarReview

// The page views the window's detail area can show.
enum class DetailPage { home, agents, vault, projects, services };
inline constexpr std::array<DetailPage, 5> allDetailPages = {
    DetailPage::home, DetailPage::agents, DetailPage::vault, DetailPage::projects,
    DetailPage::services};

// The page the detail area shows: the stacked sidebar shows the home and agents pages
// when they are current; otherwise, and always with the tabbed sidebar, the page of the
// mode.
DetailPage detailPage(ShellPresentation presentation, ShellPage page, AppMode mode) noexcept;
// The same from what is stored and routed.
DetailPage detailPage(const WindowRoute& route) noexcept;

}  // namespace quorvane
