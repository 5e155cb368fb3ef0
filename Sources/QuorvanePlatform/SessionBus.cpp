/*
 * Opens sd-bus connections, either set up step by step for a given address or through the
 * library's own system and user openers.
 */
#include "QuorvanePlatform/SessionBus.hpp"

namespace quorvane::platform::session_bus {

sd_bus* open(const std::optional<std::string>& address, bool system,
             std::uint64_t callTimeoutMicroseconds) {
    sd_bus* bus = nullptr;
    int result = 0;
    if (address) {
        result = sd_bus_new(&bus);
        if (result >= 0) {
            result = sd_bus_set_address(bus, address->c_str());
        }
        if (result >= 0) {
            // Makes sd-bus register with the bus daemon on connecting, so it must precede the
            // start.
            result = sd_bus_set_bus_client(bus, 1);
        }
        if (result >= 0) {
            result = sd_bus_start(bus);
        }
    } else {
        result = system ? sd_bus_open_system(&bus) : sd_bus_open_user(&bus);
    }
    if (result < 0) {
        // A failed step can leave a connection allocated; a null one is accepted too.
        sd_bus_flush_close_unref(bus);
        return nullptr;
    }
    (void)sd_bus_set_method_call_timeout(bus, callTimeoutMicroseconds);
    return bus;
}

}  // namespace quorvane::platform::session_bus
