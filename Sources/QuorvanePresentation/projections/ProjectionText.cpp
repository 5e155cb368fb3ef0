/*
 * Gives the plural heading for a list of resources of one kind, mapping both project kinds to a
 * single heading so that their lists read alike.
 */
#include "QuorvanePresentation/projections/ProjectionText.hpp"

namespace quorvane {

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
        // A kind without a case above still gets a heading, its own label unchanged, so a plural
        // needs its own case.
        default:
            return quorvane::label(kind);
    }
}

}  // namespace quorvane
