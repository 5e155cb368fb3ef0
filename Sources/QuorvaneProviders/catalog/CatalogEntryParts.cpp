/*
 * Small builders that turn literal-friendly arguments into the value objects of a catalog entry:
 * capability rows, document links, connection steps, operations and text lists. Views passed in
 * are copied into owned strings where text is stored, and addresses go through catalogURL. The
 * builders share no state, so call order doesn't matter.
 */
#include "QuorvaneProviders/catalog/CatalogEntryParts.hpp"

#include <array>

namespace quorvane {

std::vector<CatalogCapability> CatalogEntryParts::tracks(Cell secrets, Cell rotation, Cell billing,
                                                         Cell usage) {
    std::vector<CatalogCapability> capabilities;
    // This array fixes the output order, and a track is listed whatever its status.
    const std::array<std::pair<CapabilityTrack, Cell>, 4> cells = {{
        {CapabilityTrack::secrets, secrets},
        {CapabilityTrack::rotation, rotation},
        {CapabilityTrack::billing, billing},
        {CapabilityTrack::usage, usage},
    }};
    for (const auto& [track, cell] : cells) {
        // An empty label becomes nullopt, so consumers see a missing label rather than a blank
        // one.
        capabilities.push_back(
            {track, cell.status,
             cell.label.empty() ? std::nullopt : std::optional(std::string(cell.label))});
    }
    return capabilities;
}

std::vector<CatalogCapability> CatalogEntryParts::adapterTracks(std::string_view rotation,
                                                                std::string_view billing,
                                                                std::string_view usage) {
    using enum CapabilityStatus;
    // Callers choose only three labels; statuses are fixed. For example, ("A", "", "C") gives
    // guided "Local custody", guided "A", external without a label, and available "C".
    return tracks({guided, "Local custody"}, {guided, rotation}, {external, billing},
                  {available, usage});
}

CatalogDoc CatalogEntryParts::doc(std::string label, std::string_view address) {
    return {std::move(label), catalogURL(address)};
}

std::vector<CatalogDoc> CatalogEntryParts::docs(
    std::initializer_list<std::pair<std::string_view, std::string_view>> labelsAndAddresses) {
    std::vector<CatalogDoc> built;
    built.reserve(labelsAndAddresses.size());
    for (const auto& [label, address] : labelsAndAddresses) {
        built.push_back(doc(std::string(label), address));
    }
    return built;
}

CatalogConnectionStep CatalogEntryParts::step(std::string text,
                                              std::optional<std::string_view> address) {
    // Only nullopt means no link; an empty address still reaches catalogURL.
    return {std::move(text), address ? std::optional(catalogURL(*address)) : std::nullopt};
}

CatalogOperation CatalogEntryParts::read(Operation operation, std::string verbLabel,
                                         std::string resource, std::string detail,
                                         CatalogTrustClass trustClass) {
    // Initializers are positional: detail precedes resource here, the reverse of the parameter
    // order. Both are strings, so swapping them would still compile.
    return {
        operation, std::move(verbLabel), std::move(detail), std::move(resource), false, trustClass,
        true};
}

std::vector<std::string> CatalogEntryParts::texts(std::initializer_list<std::string_view> texts) {
    // The range constructor converts each view explicitly, keeping order and duplicates.
    return std::vector<std::string>(texts.begin(), texts.end());
}

}  // namespace quorvane
