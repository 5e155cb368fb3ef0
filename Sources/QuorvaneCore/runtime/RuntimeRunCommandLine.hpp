#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"

namespace quorvane {

struct RuntimeInjectionAuthorization;

// The `--run` command line the owner copies to start a local command with the variables
// authorised for one project environment: what the program receives after its own path,
// and the same as text a shell reads back to exactly those arguments. It carries only
// identifiers and variable names, never a value: the mode checks every variable against
// the stored authorisations again and asks the owner before it starts anything. Written
// as given, without RuntimeRunArguments' bounds; stateless.
struct RuntimeRunCommandLine {
    RuntimeRunCommandLine() = delete;

    // "--run", the project and environment, one "--env NAME=<item uuid>" per authorisation
    // ordered by name (code points, stable for equal names), "--", then `command` as it is.
    // Only the name and vault item of each authorisation are read.
    static std::vector<std::string> arguments(
        const UUID& projectID, const UUID& environmentID,
        const std::vector<RuntimeInjectionAuthorization>& authorizations,
        const std::vector<std::string>& command);

    // The executable and the arguments in shell syntax: the executable and "--run" on the
    // first line, each value flag with its value on a line of its own, and "--" with the
    // command on the last, indented by two blanks; every line but the last ends in " \".
    static std::string display(std::string_view executable, const UUID& projectID,
                               const UUID& environmentID,
                               const std::vector<RuntimeInjectionAuthorization>& authorizations,
                               const std::vector<std::string>& command);

    // One token for a POSIX shell: bare when it is made only of letters, digits and
    // _ @ % + = : , . / -, otherwise in single quotes, each quote inside written '\''.
    static std::string shellQuoted(std::string_view token);
};

}  // namespace quorvane
