#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "QuorvanePlatform/WaitingPrompts.hpp"

// How the window's words name several processes of the owner's at once: by their ids, those
// of one program together, so that a crowd of one program reads as one group.
namespace quorvane {

// "a, b and c"; past `most`, the first `most - 1` of them and how many more.
std::string joinedCounted(const std::vector<std::string>& words, std::size_t most);

// "process 4242 (python3)", "processes 4242, 4243 and 28 more (python3); 4300 (bash)": the
// processes by their ids, grouped by what `program` names each (no parentheses where it
// names nothing), at most `most` ids a group.
std::string processesByProgram(
    const std::vector<const platform::StandingProcess*>& processes,
    const std::function<std::string(const platform::StandingProcess&)>& program, std::size_t most);

}  // namespace quorvane
