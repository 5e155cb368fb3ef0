#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/secrets/CompositeCredential.hpp"

namespace quorvane {

// One `quorvane --run` request: which project environment, which vault values under
// which variable names, and the command to start with them.
struct RuntimeRunRequest {
    // One value to deliver: the variable the child receives it in and where it comes from.
    struct Variable {
        // Satisfies RuntimeRunArguments::validate.
        std::string name;
        UUID vaultItemID;
        // The one field of a multi-field credential; absent means the item's single value.
        // Never `token` when it comes from the parser.
        std::optional<CompositeCredentialField> sourceField;

        friend bool operator==(const Variable&, const Variable&) = default;
    };

    UUID projectID;
    UUID environmentID;
    // In the order the options were given.
    std::vector<Variable> variables;
    // Every token after the first "--", unchanged: the command word, then its arguments.
    std::vector<std::string> command;

    friend bool operator==(const RuntimeRunRequest&, const RuntimeRunRequest&) = default;
};

// The command-line grammar of `--run`. It checks form only: whether the variables are
// authorised, and everything after, is the runtime delivery's business. Stateless.
struct RuntimeRunArguments {
    RuntimeRunArguments() = delete;

    static constexpr std::size_t maximumCommandTokens = 64;
    static constexpr std::size_t maximumTokenBytes = 4096;
    static constexpr std::size_t maximumVariables = 32;
    static constexpr std::size_t maximumNameBytes = 128;

    static constexpr std::string_view usage =
        "quorvane --run: deliver approved credentials to one local command.\n"
        "\n"
        "  quorvane --run --project <uuid> --environment <uuid> \\\n"
        "           --env NAME=<vault-item-uuid>[:<field>] [--env ...] \\\n"
        "           -- <command> [args...]\n"
        "\n"
        "Each variable must already be authorized for that exact project, environment\n"
        "and variable name in Quorvane. The command receives the real credential\n"
        "values in its environment. Nothing is printed, logged, or written to disk.\n"
        "\n"
        "A vault item that holds several named fields \u2014 an account identifier and a\n"
        "secret, say \u2014 is delivered one field at a time: name it after a colon, as\n"
        "NAME=<uuid>:secret. One variable carries one field, the approval prompt says\n"
        "which, and an item that holds one value takes no field at all.";

    static constexpr std::string_view variableNameMessage =
        "An environment variable name must match [A-Za-z_][A-Za-z0-9_]* and be at most 128 "
        "bytes.";

    // `arguments` are all the process's arguments after its own path, the "--run" that
    // chose the mode included. Throws QuorvaneError::invalidInput with the first problem
    // found.
    static RuntimeRunRequest parse(const std::vector<std::string>& arguments);

    // The one rule for environment variable names: an ASCII letter or underscore, then
    // ASCII letters, digits and underscores, at most 128 bytes. Throws
    // QuorvaneError::invalidInput with variableNameMessage.
    static void validate(std::string_view variableName);

  private:
    static RuntimeRunRequest::Variable parseVariable(std::string_view value);
};

}  // namespace quorvane
