#include "QuorvanePlatform/SystemLog.hpp"

#include <syslog.h>

#include <string>

namespace quorvane::platform {

void writeSystemLog(std::string_view message) noexcept {
    try {
        const std::string line(message);
        ::syslog(LOG_USER | LOG_ERR, "%s", line.c_str());
    } catch (...) {
        // Out of memory: the line is lost, nothing else is.
    }
}

}  // namespace quorvane::platform
