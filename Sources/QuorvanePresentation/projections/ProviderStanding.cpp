/*
 * Ranks each connection on its own, then folds the ranks into one standing: the highest rank sets
 * the tone and the short text, and the number of ranks above zero decides whether a count is
 * shown.
 */
#include "QuorvanePresentation/projections/ProviderStanding.hpp"

#include <algorithm>
#include <cstddef>

#include "QuorvanePresentation/copy/ConnectionCopy.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"

namespace quorvane {

namespace provider_standing {

// One connection's state, ranked from usable to the worst.
struct Single {
    // 0 is usable, 1 unverified, 2 verified but held up in agent use, 3 failed. Each rank has one
    // text and one tone, so it does not matter which of several equal ranks is picked as the
    // worst.
    int rank = 0;
    const char* text = "Connected";
    ProviderStanding::Tone tone = ProviderStanding::Tone::success;
    std::string help;
};

Single single(const Connection& connection, const ProviderStanding::AgentUseOf& agentUse) {
    Single made;
    made.help = ConnectionCopy::verification(connection);
    switch (connection.state) {
        case ConnectionState::verified:
            // Agent use is asked only of a verified connection, and only when a function was
            // given, since calling an empty std::function throws. Its state then replaces the
            // verification sentence as the help.
            if (agentUse) {
                const ConnectionAgentUse use = agentUse(connection);
                if (use.needsAttention()) {
                    made = {2, "Needs attention", ProviderStanding::Tone::warning, use.state()};
                }
            }
            break;
        case ConnectionState::unverified:
            made.rank = 1;
            made.text = "Unverified";
            made.tone = ProviderStanding::Tone::warning;
            break;
        case ConnectionState::failed:
            made.rank = 3;
            made.text = "Needs attention";
            made.tone = ProviderStanding::Tone::danger;
            break;
    }
    return made;
}

}  // namespace provider_standing

std::optional<ProviderStanding> ProviderStanding::of(
    const std::vector<const Connection*>& connections, const AgentUseOf& agentUse) {
    std::vector<provider_standing::Single> each;
    for (const Connection* connection : connections) {
        each.push_back(provider_standing::single(*connection, agentUse));
    }
    // Must come before the search for the worst, which would otherwise dereference the end of an
    // empty list.
    if (each.empty()) {
        return std::nullopt;
    }
    const auto worst = std::max_element(
        each.begin(), each.end(), [](const auto& a, const auto& b) { return a.rank < b.rank; });
    ProviderStanding standing;
    standing.tone = worst->tone;
    standing.usable = worst->rank == 0;
    const auto held = static_cast<std::size_t>(
        std::count_if(each.begin(), each.end(), [](const auto& one) { return one.rank > 0; }));
    standing.worst = worst->text;
    // One unverified and one failed connection are both held, so the text is "Needs attention"
    // without a count; one connected and one failed give "1 of 2 needs attention".
    if (held == 0 || held == each.size()) {
        // All alike in whether they can be used: the worst of them says it for all.
        standing.text = worst->text;
    } else {
        standing.text = std::to_string(held) + " of " + std::to_string(each.size()) +
                        (held == 1 ? " needs attention" : " need attention");
        standing.help = standing.text + ".";
    }
    if (each.size() == 1) {
        standing.help = each.front().help;
        return standing;
    }
    // Entries of each were added in the order of connections, so one index serves both. The help
    // is empty at the start unless a count was written above, hence the check before the space.
    for (std::size_t index = 0; index < each.size(); ++index) {
        if (!standing.help.empty()) {
            standing.help += " ";
        }
        standing.help += shownName(connections[index]->label) + " \u2014 " + each[index].help + ".";
    }
    return standing;
}

}  // namespace quorvane
