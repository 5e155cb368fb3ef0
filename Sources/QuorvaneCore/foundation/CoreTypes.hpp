#pragma once

#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/UUID.hpp"

namespace quorvane {

// The identifier and time types every record of the core uses.
using UUID = platform::UUID;
using Date = platform::Date;

}  // namespace quorvane
