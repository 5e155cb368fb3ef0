/*
 * Tells whether a grant has a stored code, and sorts a caller's grant summaries by expiry in
 * place.
 */
#include "QuorvanePresentation/projections/GrantVerdict.hpp"

#include <algorithm>

namespace quorvane {

bool grantCarriesCode(const Grant& grant) {
    return grant.mac.has_value();
}

void sortSoonestExpiryFirst(std::vector<GrantSummary>& grants) {
    std::stable_sort(
        grants.begin(), grants.end(),
        [](const GrantSummary& a, const GrantSummary& b) { return a.expiresAt < b.expiresAt; });
}

}  // namespace quorvane
