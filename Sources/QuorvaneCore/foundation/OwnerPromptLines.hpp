#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvanePlatform/Clock.hpp"

namespace quorvane {

// The reason a passphrase prompt shows, written one fact a line with the action first, as
// the prompt shows it: one row a line. Each line is made one bounded run, its own line
// breaks blanks, so a name in it (a project's, a label an agent wrote, a command's path)
// can never open a row of its own; empty lines are left out. `more` follows `lines`.
std::string ownerPromptLines(std::initializer_list<std::string> lines,
                             const std::vector<std::string>& more = {});

// A moment as every owner prompt writes it, the approval's rows and the passphrase's lines
// alike, whatever process or locale writes it: "2026-05-01 10:00 UTC".
std::string ownerPromptMoment(platform::Date at);

// A name of the owner's or an agent's within such a line: in quotation marks, as
// distinctName shows it, so it reads as a name, never closes its quotation marks early and
// never reads as the prompt's own words.
std::string quotedName(std::string_view name);

}  // namespace quorvane
