#pragma once

#include <QString>

#include <string_view>

namespace quorvane::desktop {

// The symbol named `name` as text to draw in Fonts::symbols (the fallback glyph for a
// name the table does not hold).
QString symbolText(std::string_view name);

}  // namespace quorvane::desktop
