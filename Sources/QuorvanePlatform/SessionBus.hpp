#pragma once

// The bus connection the session's signals and presence readings share: one way to open
// it. Internal to the platform layer.

#include <systemd/sd-bus.h>

#include <cstdint>
#include <optional>
#include <string>

namespace quorvane::platform::session_bus {

// A client connection to the bus at `address` (a test's), else to the system bus, or,
// with `system` false, to the user's session bus; its method calls give up after
// `callTimeoutMicroseconds`. Null when no connection can be had. The caller unrefs it.
sd_bus* open(const std::optional<std::string>& address, bool system,
             std::uint64_t callTimeoutMicroseconds);

}  // namespace quorvane::platform::session_bus
