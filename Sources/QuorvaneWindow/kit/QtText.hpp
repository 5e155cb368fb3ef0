#pragma once

// The window's edge between the UTF-8 text of the modules below (std::string) and Qt's
// (QString): qText(utf8) and utf8(qt). The dialogs, which lie below the window, hold the one
// definition; every view of the window converts through it and through nothing else.
#include "QuorvaneDialogs/text/QtText.hpp"
