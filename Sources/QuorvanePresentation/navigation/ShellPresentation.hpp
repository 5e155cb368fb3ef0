#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// The main window's pages, in their fixed order: the order of every list of pages and of
// the stacked sidebar.
enum class ShellPage { home, services, projects, vault, agents };

inline constexpr std::array<ShellPage, 5> allShellPages = {
    ShellPage::home, ShellPage::services, ShellPage::projects, ShellPage::vault, ShellPage::agents};

std::string_view rawValue(ShellPage page) noexcept;
// Exact, case-sensitive match: "Home" names no page.
std::optional<ShellPage> shellPageFromRawValue(std::string_view text) noexcept;

// The pages on either side of the selected one, each side in page order.
struct ShellPageStack {
    std::vector<ShellPage> above;
    ShellPage selected = ShellPage::home;
    std::vector<ShellPage> below;

    friend bool operator==(const ShellPageStack&, const ShellPageStack&) = default;
};

ShellPageStack shellPageStack(ShellPage selected);

// The two ways the sidebar is drawn: tabbed (the default) or stacked around the page shown.
enum class ShellPresentation { a, b };

inline constexpr std::array<ShellPresentation, 2> allShellPresentations = {ShellPresentation::a,
                                                                           ShellPresentation::b};

std::string_view rawValue(ShellPresentation presentation) noexcept;
std::optional<ShellPresentation> shellPresentationFromRawValue(std::string_view text) noexcept;

// Where the window keeps its choices in the user defaults, and how it reads them back.
namespace ShellDefaults {

inline constexpr std::string_view presentationKey = "quorvane.presentation";
inline constexpr std::string_view pageKey = "quorvane.page";

// Anything but "b" is the tabbed sidebar.
ShellPresentation presentation(const std::optional<std::string>& stored);
// A text that names no page is the home page.
ShellPage page(const std::optional<std::string>& stored);

}  // namespace ShellDefaults

// A result line that belongs to the page whose operation raised it.
struct PageStatusNotice {
    ShellPage page = ShellPage::home;
    std::string message;

    // The message when shown on its own page, nothing on any other.
    std::optional<std::string> messageOn(ShellPage shown) const;

    friend bool operator==(const PageStatusNotice&, const PageStatusNotice&) = default;
};

}  // namespace quorvane
