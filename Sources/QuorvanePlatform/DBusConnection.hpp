#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <optional>
#include <string>

namespace quorvane::platform {

enum class DBusKind { system, user };

// A client connection to the bus at `address` when one is given (a test's own bus), else
// to the system bus or this login's user bus, on which every method call gives up after
// `callTimeoutMicroseconds`. Null when the bus cannot be reached: the readers of logind
// then answer that they could not tell, which is never an error of theirs. The caller
// closes it with sd_bus_flush_close_unref, on the thread that opened it.
sd_bus* openDBusConnection(const std::optional<std::string>& address, DBusKind kind,
                           std::uint64_t callTimeoutMicroseconds);

}  // namespace quorvane::platform
