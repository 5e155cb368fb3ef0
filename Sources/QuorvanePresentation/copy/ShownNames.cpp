/*
 * Turns names that come from outside into bounded text for drawing, with one function that does
 * the bounding and the others passing their strings through it.
 */
#include "QuorvanePresentation/copy/ShownNames.hpp"

#include "QuorvaneCore/grants/Grant.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

std::string shownName(std::string_view outside, std::size_t longest) {
    return platform::text::boundedRun(outside, longest);
}

std::optional<std::string> shownName(const std::optional<std::string>& outside,
                                     std::size_t longest) {
    if (!outside) {
        return std::nullopt;
    }
    return shownName(*outside, longest);
}

// Overwrites the names in place, so pass a copy made for display, never the summary that is stored
// or compared.
void showNames(GrantSummary& summary) {
    summary.scopeLabel = shownName(summary.scopeLabel);
    summary.clientName = shownName(summary.clientName);
    for (std::string& name : summary.projectNames) {
        name = shownName(name);
    }
    for (std::string& label : summary.environmentLabels) {
        label = shownName(label);
    }
}

}  // namespace quorvane
