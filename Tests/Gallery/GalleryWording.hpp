#pragma once

#include <string>

class QWidget;

namespace quorvane::gallery {

// What is wrong with the words of the drawn entry `entry`: every text on it or any widget
// inside it (shown, hinted, told to a screen reader, offered in a picker) that says a macOS
// word, a developer's version or notation or a variable's name, a name the code gives what
// the owner is to read in words (a tool, an operation, a capability, a signed app), or,
// unless the entry draws what only an account service or a development route shows, offers
// or speaks of what only an account service gives; empty when it says none.
std::string wordingFaultOf(const QWidget& root, const std::string& entry);

}  // namespace quorvane::gallery
