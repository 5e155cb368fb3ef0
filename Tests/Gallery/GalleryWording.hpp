#pragma once

#include <string>

class QWidget;

namespace quorvane::gallery {

// What is wrong with the words of a drawn entry: the first text on it or any widget inside
// it (shown, hinted, told to a screen reader) that says a macOS word, a developer's version
// or a variable's name; empty when it says none.
std::string wordingFaultOf(const QWidget& root);

}  // namespace quorvane::gallery
