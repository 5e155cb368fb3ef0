#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace quorvane {

// The reason a passphrase prompt shows, written one fact a line with the action first, as
// the prompt shows it: one row a line. Each line is made one bounded run, its own line
// breaks blanks, so a name in it (a project's, a label an agent wrote, a command's path)
// can never open a row of its own; empty lines are left out. `more` follows `lines`.
std::string ownerPromptLines(std::initializer_list<std::string> lines,
                             const std::vector<std::string>& more = {});

}  // namespace quorvane
