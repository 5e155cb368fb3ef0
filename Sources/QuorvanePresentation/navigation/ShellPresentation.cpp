/*
 * Turns the shell's page and sidebar choices into stored words and back, and supplies defaults
 * when a stored word is absent or unknown. A page is read back by searching allShellPages through
 * rawValue, so its word is spelled in one place here, while the two sidebar words are matched
 * directly. A status message is tied to its page by plain comparison.
 */
#include "QuorvanePresentation/navigation/ShellPresentation.hpp"

#include <algorithm>

namespace quorvane {

std::string_view rawValue(ShellPage page) noexcept {
    switch (page) {
        case ShellPage::home:
            return "home";
        case ShellPage::services:
            return "services";
        case ShellPage::projects:
            return "projects";
        case ShellPage::vault:
            return "vault";
        case ShellPage::agents:
            break;
    }
    return "agents";
}

std::optional<ShellPage> shellPageFromRawValue(std::string_view text) noexcept {
    for (ShellPage page : allShellPages) {
        if (rawValue(page) == text) {
            return page;
        }
    }
    return std::nullopt;
}

ShellPageStack shellPageStack(ShellPage selected) {
    // `selected` has to be in allShellPages, because std::next(at) below relies on `at` naming an
    // element. For projects, home and services go above, and vault and agents go below.
    const auto at = std::find(allShellPages.begin(), allShellPages.end(), selected);
    return ShellPageStack{
        {allShellPages.begin(), at}, selected, {std::next(at), allShellPages.end()}};
}

std::string_view rawValue(ShellPresentation presentation) noexcept {
    return presentation == ShellPresentation::b ? "b" : "a";
}

std::optional<ShellPresentation> shellPresentationFromRawValue(std::string_view text) noexcept {
    if (text == "a") {
        return ShellPresentation::a;
    }
    if (text == "b") {
        return ShellPresentation::b;
    }
    return std::nullopt;
}

namespace ShellDefaults {

ShellPresentation presentation(const std::optional<std::string>& stored) {
    // An empty optional never equals "b", so a missing value needs no test of its own.
    return stored == "b" ? ShellPresentation::b : ShellPresentation::a;
}

ShellPage page(const std::optional<std::string>& stored) {
    if (!stored) {
        return ShellPage::home;
    }
    return shellPageFromRawValue(*stored).value_or(ShellPage::home);
}

}  // namespace ShellDefaults

std::optional<std::string> PageStatusNotice::messageOn(ShellPage shown) const {
    if (shown != page) {
        return std::nullopt;
    }
    return message;
}

}  // namespace quorvane
