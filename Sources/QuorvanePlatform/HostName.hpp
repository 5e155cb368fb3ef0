#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::platform {

// The name the owner gave this machine, as the desktop shows it: the PRETTY_HOSTNAME of
// /etc/machine-info when it is set and not empty, else the kernel's host name. Absent
// when neither gives a name. Reads the file on every call; never throws.
std::optional<std::string> localizedHostName();

// The PRETTY_HOSTNAME value of machine-info text (environment-style assignments, one a
// line, values plain or in single or double quotes, backslash escapes in double
// quotes); absent when the text names none or an empty one.
std::optional<std::string> prettyHostName(std::string_view machineInfo);

}  // namespace quorvane::platform
