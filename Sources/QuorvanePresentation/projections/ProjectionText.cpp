#include "QuorvanePresentation/projections/ProjectionText.hpp"

namespace quorvane {

std::string counted(std::int64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string counted(std::int64_t count, std::string_view noun) {
    std::string text = std::to_string(count) + " " + std::string(noun);
    if (count != 1) {
        text += "s";
    }
    return text;
}

std::string pluralKindHeading(ResourceKind kind) {
    switch (kind) {
        case ResourceKind::dnsRecord:
            return "DNS records";
        case ResourceKind::workerScript:
            return "Worker scripts";
        case ResourceKind::workerSecret:
            return "Worker secrets";
        case ResourceKind::deploymentProject:
        case ResourceKind::environmentProject:
            return "Projects";
        case ResourceKind::environmentVariable:
            return "Environment variables";
        case ResourceKind::domain:
            return "Domains";
        default:
            return quorvane::label(kind);
    }
}

}  // namespace quorvane
