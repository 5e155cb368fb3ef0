#pragma once

#include <cstdio>

#include "QuorvanePlatform/UUID.hpp"

namespace quorvane::testing {

// The n-th of a family of readable identifiers, so a fixture's rows can be named by number
// and a failure message says which row it was.
inline platform::UUID fixedID(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *platform::UUID::parse(text);
}

}  // namespace quorvane::testing
