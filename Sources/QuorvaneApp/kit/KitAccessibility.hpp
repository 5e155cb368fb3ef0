#pragma once

#include <QWidget>

// How the kit's widgets appear to screen readers beyond a name and a hint: headings carry
// the heading role, decorative symbols and purely visual strips are hidden, and a combined
// element is read as one, its children unreachable. A widget is marked before it is first
// queried; the kit's factory, installed on first use, builds its interface from the mark.
namespace quorvane::kit::accessibility {

enum class Mark {
    Hidden,   // not read at all
    Heading,  // a heading, read by its text
    Element,  // one element under its own name; its children are not reachable
};

void mark(QWidget* widget, Mark how);

}  // namespace quorvane::kit::accessibility
