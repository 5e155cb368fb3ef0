#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// How much of an outside name (a project's, an environment's, a connection's or a vault
// item's, a client's, a login a provider chose, a resource's id) a row, a title, a chip or
// a picker shows. One-line places elide what their width cannot hold; the cap keeps a name
// padded to thousands of characters from asking a layout for their width, and is long
// enough that an honest name loses nothing.
inline constexpr std::size_t longestShownName = 120;
// How much of an outside name a chip shows: a chip tags a row and stays short.
inline constexpr std::size_t longestShownChip = 40;
// How much of an outside sentence (a receipt's result, a reason) a line shows: a line
// elides or wraps it, and the whole of it stays readable in its tooltip.
inline constexpr std::size_t longestShownLine = 400;

// An outside name as the window shows it among its own words: one bounded run, so runs of
// white space and blank letters read as one space, bidi controls turn nothing around, and
// a name longer than `longest` ends in "…". Only what is drawn: what is stored, compared
// or written keeps the name as it is.
std::string shownName(std::string_view outside, std::size_t longest = longestShownName);
inline std::string shownName(const std::string& outside, std::size_t longest = longestShownName) {
    return shownName(std::string_view(outside), longest);
}
inline std::string shownName(const char* outside, std::size_t longest = longestShownName) {
    return shownName(std::string_view(outside), longest);
}
std::optional<std::string> shownName(const std::optional<std::string>& outside,
                                     std::size_t longest = longestShownName);

// A grant's summary with every name in it as `shownName` gives it: the scope, the client,
// the projects and the environments.
struct GrantSummary;
void showNames(GrantSummary& summary);

}  // namespace quorvane
