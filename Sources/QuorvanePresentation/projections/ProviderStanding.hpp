#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/metadata/Connections.hpp"
#include "QuorvanePresentation/projections/ConnectionAgentUse.hpp"

namespace quorvane {

// How the owner's connections to one provider stand, in one short state, as the reminders
// read each of them: a place that shows one state for a provider (the spotlight's pill, the
// search palette's row) shows this, so that it never says "Connected" of a connection the
// reminders say needs attention, nor of a provider one of whose connections does.
struct ProviderStanding {
    enum class Tone { success, warning, danger };

    // "Connected", "Needs attention", "Unverified", or where only some of them stand in the
    // owner's way, how many: "1 of 2 needs attention".
    std::string text;
    // The state of the worst of them alone, for a place too small for the count ("Needs
    // attention" where one of two does); its help then says how many.
    std::string worst;
    // The worst of them.
    Tone tone = Tone::success;
    // What stands of each: one connection's verification sentence, or for several how many
    // need attention where only some do, then each connection's name and its sentence.
    std::string help;
    // Agents can use every one of them now, as far as is known.
    bool usable = true;

    friend bool operator==(const ProviderStanding&, const ProviderStanding&) = default;

    // What agents can do with a connection now (ConnectionAgentUse); absent where the
    // broker's records are not known, and then each connection's own state decides.
    using AgentUseOf = std::function<ConnectionAgentUse(const Connection&)>;

    // Of `connections`, all of one provider; none without connections.
    static std::optional<ProviderStanding> of(const std::vector<const Connection*>& connections,
                                              const AgentUseOf& agentUse = {});
};

}  // namespace quorvane
