/*
 * Turns an environment's kind and sensitivity into labels and sentences, and reads a sensitivity
 * back out of a typed name. The functions share no state; the longer sensitivity text reuses the
 * short label for an environment that is not production.
 */
#include "QuorvanePresentation/projections/EnvironmentCopy.hpp"

#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

std::string EnvironmentKindCopy::label(EnvironmentKind kind) {
    return kind == EnvironmentKind::local ? "Local" : "Cloud";
}

std::string EnvironmentKindCopy::detail(EnvironmentKind kind,
                                        const std::optional<std::string>& localRoot,
                                        std::int64_t connectionCount) {
    if (kind == EnvironmentKind::cloud) {
        if (connectionCount == 0) {
            return "A cloud environment: a mapping of provider connections and the resources "
                   "bound to them. Nothing is bound here yet.";
        }
        // Zero has already returned, so 1 reads "1 bound connection" and 3 reads "3 bound
        // connections".
        return "A cloud environment: " + std::to_string(connectionCount) + " bound " +
               (connectionCount == 1 ? "connection" : "connections") +
               " and the resources they reach.";
    }
    // An empty path counts as an absent one, so the sentence below always has a path to name.
    if (!localRoot || localRoot->empty()) {
        return "A local project folder. No folder is recorded.";
    }
    return "Local project folder: " + *localRoot +
           ". Quorvane stores this path as metadata and never runs it.";
}

std::string EnvironmentSensitivityCopy::label(EnvironmentSensitivity sensitivity) {
    switch (sensitivity) {
        case EnvironmentSensitivity::development:
            return "Development";
        case EnvironmentSensitivity::staging:
            return "Staging";
        case EnvironmentSensitivity::production:
            break;
    }
    return "Production";
}

EnvironmentSensitivity EnvironmentSensitivityCopy::named(std::string_view name) {
    // The whole name must match: " Staging " gives staging, while "staging-eu" falls through to
    // development.
    const std::string said = platform::text::lowercased(platform::text::trimmed(name));
    if (said == "production") {
        return EnvironmentSensitivity::production;
    }
    return said == "staging" ? EnvironmentSensitivity::staging : EnvironmentSensitivity::development;
}

std::string EnvironmentSensitivityCopy::detail(EnvironmentSensitivity sensitivity,
                                               bool isProduction) {
    // The flag decides before the tier does: when it is true even a staging environment gets the
    // production wording, and when it is false the text opens with the tier's own label.
    if (isProduction) {
        return "Production. Runtime delivery carries a separate warning here, and an auto-allow "
               "grant never covers this environment unless you include it explicitly.";
    }
    return label(sensitivity) +
           ". Not production: no separate production warning, and no production inclusion is "
           "required on a grant that covers this environment.";
}

}  // namespace quorvane
