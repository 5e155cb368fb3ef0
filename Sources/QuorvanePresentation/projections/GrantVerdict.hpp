#pragma once

#include <vector>

#include "QuorvaneCore/grants/Grant.hpp"

namespace quorvane {

// Whether a grant's code is trusted. The dashboards take it from their caller, which
// holds the verified list; `grantCarriesCode` only checks that a code is stored.
using GrantVerdict = GrantPolicy::Verdict;
bool grantCarriesCode(const Grant& grant);

// Soonest expiry first; grants that end together keep their order.
void sortSoonestExpiryFirst(std::vector<GrantSummary>& grants);

}  // namespace quorvane
