#pragma once

#include <string_view>

namespace quorvane::platform {

// Writes one line to the system log (syslog, facility user, level error), where the
// journal keeps it. Callers pass fixed texts and numbers only, never a secret or
// anything read from outside. Never throws.
void writeSystemLog(std::string_view message) noexcept;

}  // namespace quorvane::platform
