/*
 * Turns lists of words and of processes into one line of text. processesByProgram gathers ids
 * under their program's name, then has joinedCounted shorten each group separately, so `most`
 * limits a group and not the whole text.
 */
#include "QuorvanePresentation/projections/ProcessNames.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace quorvane {

std::string joinedCounted(const std::vector<std::string>& words, std::size_t most) {
    std::vector<std::string> shown = words;
    if (shown.size() > most) {
        // The "more" entry takes the last of the `most` places, so it stands for at least two
        // words: 5 words with `most` 3 give "a, b and 3 more". `most` must be at least 1, as the
        // unsigned `most - 1` wraps at 0.
        const std::size_t more = shown.size() - (most - 1);
        shown.resize(most - 1);
        shown.push_back(std::to_string(more) + " more");
    }
    std::string text;
    for (std::size_t index = 0; index < shown.size(); ++index) {
        if (index > 0) {
            text += index + 1 == shown.size() ? " and " : ", ";
        }
        text += shown[index];
    }
    return text;
}

std::string processesByProgram(
    const std::vector<const platform::StandingProcess*>& processes,
    const std::function<std::string(const platform::StandingProcess&)>& program, std::size_t most) {
    // A vector keeps programs in order of first appearance.
    std::vector<std::pair<std::string, std::vector<std::string>>> programs;
    for (const platform::StandingProcess* process : processes) {
        const std::string name = program(*process);
        auto found = std::find_if(programs.begin(), programs.end(),
                                  [&](const auto& entry) { return entry.first == name; });
        if (found == programs.end()) {
            programs.emplace_back(name, std::vector<std::string>{});
            // emplace_back may reallocate, which invalidates `found`.
            found = std::prev(programs.end());
        }
        found->second.push_back(std::to_string(process->process));
    }
    // Counts processes across all groups; an empty list gives "processes ".
    std::string text = processes.size() == 1 ? "process " : "processes ";
    for (std::size_t index = 0; index < programs.size(); ++index) {
        if (index > 0) {
            text += "; ";
        }
        text += joinedCounted(programs[index].second, most);
        if (!programs[index].first.empty()) {
            text += " (" + programs[index].first + ")";
        }
    }
    return text;
}

}  // namespace quorvane
