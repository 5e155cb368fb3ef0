#pragma once

#include <cstdint>
#include <string>


namespace quorvane {

// One metric tile. Its label is also its identity in lists.
struct DashboardMetric {
    std::string label;
    std::int64_t value = 0;
    std::string detail;

    friend bool operator==(const DashboardMetric&, const DashboardMetric&) = default;
};

}  // namespace quorvane
