#pragma once

#include <sys/types.h>

#include <cstdint>

#include "QuorvanePresentation/projections/WindowPlaceNotice.hpp"

namespace quorvane {

// A process the service names, as this window reads it from the system now: the executable
// the kernel names for it, its command line, and where the executable cannot be read,
// whether the kernel says it runs all the same (it hides what it runs, as Quorvane's own
// processes do). `started`, when given, gets its start time (0 when it could not be read).
NamedProcess readNamedProcess(pid_t process, std::int64_t* started = nullptr);

}  // namespace quorvane
