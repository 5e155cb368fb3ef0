#pragma once

#include <QAbstractButton>
#include <QWidget>

// How the kit's widgets appear to screen readers beyond a name and a hint: headings carry
// the heading role, decorative symbols and purely visual strips are hidden, and a combined
// element is read as one, its children unreachable. A widget is marked before it is first
// queried; the kit's factory, installed on first use, builds its interface from the mark.
namespace quorvane::kit::accessibility {

enum class Mark {
    Hidden,     // not read at all
    Heading,    // a heading, read by its text
    Element,    // one element under its own name; its children are not reachable
    Container,  // a named group whose children stay reachable one by one
};

void mark(QWidget* widget, Mark how);

// One choice of a switcher: read as a button under its own name, carrying the selected
// state while `selected` holds and never otherwise. A choice that is also a title reads
// as a heading while selected. Marking again updates the state and tells assistive
// technology it changed.
enum class ChoiceTitle { no, whenSelected };
void markChoice(QAbstractButton* button, bool selected, ChoiceTitle title = ChoiceTitle::no);

}  // namespace quorvane::kit::accessibility
