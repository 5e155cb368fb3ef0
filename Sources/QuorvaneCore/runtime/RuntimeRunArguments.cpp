/*
 * Turns the `--run` arguments into a RuntimeRunRequest, or throws invalidInput with the first
 * problem met. A single pass from left to right collects the options up to the first "--" and
 * takes everything after it as the command. Missing parts, limits and duplicate names are checked
 * only after that pass, so a malformed option is reported before an absent one. Nothing is kept
 * between calls, and no vault or metadata is consulted.
 */
#include "QuorvaneCore/runtime/RuntimeRunArguments.hpp"

#include <algorithm>
#include <set>

#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

[[noreturn]] void refuseRunArguments(std::string message) {
    throw QuorvaneError::invalidInput(std::move(message));
}

// The ranges are written out because isalpha depends on the locale and must not be given a
// negative char. A byte of a multi-byte UTF-8 character matches none of them.
bool isNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isNameCharacter(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9');
}

// The wire names a variable may name, sorted: every field but the single-token one.
std::string fieldChoices() {
    std::vector<std::string> names;
    for (const auto field : allCompositeCredentialFields) {
        // parseVariable refuses this field, so the message must not offer it as a choice.
        if (field != CompositeCredentialField::token) {
            names.push_back(wireName(field));
        }
    }
    std::sort(names.begin(), names.end());
    return platform::text::joined(names, ", ");
}

// The first problem of one command token, or nothing.
std::optional<std::string> commandTokenProblem(const std::string& token) {
    // The limit counts bytes, not characters: 4096 pass, 4097 do not. A null byte would end the
    // argument early wherever the system takes it as a C string.
    if (token.size() > RuntimeRunArguments::maximumTokenBytes ||
        token.find('\0') != std::string::npos) {
        return "A command argument is too long or contains a null byte.";
    }
    // The command is shown to the owner and handed to the system exactly as typed, so a
    // token that is not text cannot be shown faithfully: it is refused rather than altered.
    if (!platform::text::isValidUTF8(token)) {
        return "A command argument is not valid UTF-8.";
    }
    if (platform::text::containsControl(token)) {
        return "A command argument contains a control character.";
    }
    return std::nullopt;
}

}  // namespace

void RuntimeRunArguments::validate(std::string_view variableName) {
    // The empty test has to come first, since front() on an empty view is undefined.
    if (variableName.empty() || variableName.size() > maximumNameBytes ||
        !isNameStart(variableName.front()) ||
        !std::all_of(variableName.begin(), variableName.end(), isNameCharacter)) {
        refuseRunArguments(std::string(variableNameMessage));
    }
}

RuntimeRunRequest::Variable RuntimeRunArguments::parseVariable(std::string_view value) {
    // Splits at the first '='. With "DB_PASS=<uuid>:secret" the name is DB_PASS and the rest is
    // cut again at its first colon, giving the UUID text and the field "secret".
    const auto equals = value.find('=');
    if (equals == std::string_view::npos) {
        refuseRunArguments("--env expects NAME=<vault-item-uuid>[:<field>].");
    }
    const std::string name(value.substr(0, equals));
    // Checked before anything else is parsed, so the later messages that quote the name only ever
    // quote a valid one.
    validate(name);
    const std::string_view rest = value.substr(equals + 1);
    std::string_view uuidText = rest;
    std::optional<CompositeCredentialField> field;
    if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
        uuidText = rest.substr(0, colon);
        const std::string_view fieldText = rest.substr(colon + 1);
        field = compositeCredentialFieldNamed(fieldText);
        // An item's single value is asked for by leaving the field out, so naming `token` is
        // refused like an unknown field.
        if (!field || *field == CompositeCredentialField::token) {
            refuseRunArguments("--env " + name + " names the field " + std::string(fieldText) +
                   ", which is not one field of a composite credential. Use one of: " +
                   fieldChoices() + ".");
        }
    }
    const auto item = UUID::parse(uuidText);
    if (!item) {
        refuseRunArguments("--env " + name + " requires a vault item UUID.");
    }
    return {name, *item, field};
}

RuntimeRunRequest RuntimeRunArguments::parse(const std::vector<std::string>& arguments) {
    std::optional<UUID> project;
    std::optional<UUID> environment;
    std::vector<RuntimeRunRequest::Variable> variables;
    std::vector<std::string> command;
    bool separated = false;

    // The header does not advance the index; each branch steps over what it consumed, one word for
    // "--run" and two for an option with its value.
    for (std::size_t index = 0; index < arguments.size();) {
        const std::string& token = arguments[index];
        // Only the first "--" separates; later ones belong to the command. One that directly
        // follows a value option is taken as that option's value and refused there.
        if (token == "--") {
            command.assign(arguments.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                           arguments.end());
            separated = true;
            break;
        }
        if (token == "--run") {
            ++index;
            continue;
        }
        if (token == "--project" || token == "--environment") {
            if (index + 1 >= arguments.size()) {
                refuseRunArguments(token + " requires a value.");
            }
            const auto value = UUID::parse(arguments[index + 1]);
            if (!value) {
                refuseRunArguments(token + " requires a UUID.");
            }
            // Both options share the once-only check through this reference. A repeat is refused
            // even when it carries the same UUID.
            auto& slot = token == "--project" ? project : environment;
            if (slot) {
                refuseRunArguments(token + " may be given only once.");
            }
            slot = *value;
            index += 2;
            continue;
        }
        if (token == "--env") {
            if (index + 1 >= arguments.size()) {
                refuseRunArguments("--env requires NAME=<vault-item-uuid>.");
            }
            variables.push_back(parseVariable(arguments[index + 1]));
            index += 2;
            continue;
        }
        refuseRunArguments("Unknown option " + token + ". See quorvane --run --help.");
    }

    if (!project) {
        refuseRunArguments("--project <uuid> is required.");
    }
    if (!environment) {
        refuseRunArguments("--environment <uuid> is required.");
    }
    // Kept apart from the empty command below: here "--" never appeared, there nothing followed
    // it.
    if (!separated) {
        refuseRunArguments("Put -- before the command to run.");
    }
    if (command.empty()) {
        refuseRunArguments("A command to run is required after --.");
    }
    // The command word counts too, so 64 tokens are a program and 63 arguments.
    if (command.size() > maximumCommandTokens) {
        refuseRunArguments("A runtime delivery command may have at most 64 arguments.");
    }
    for (const auto& token : command) {
        if (auto problem = commandTokenProblem(token)) {
            refuseRunArguments(std::move(*problem));
        }
    }
    if (variables.empty()) {
        refuseRunArguments("At least one --env NAME=<vault-item-uuid> is required.");
    }
    if (variables.size() > maximumVariables) {
        refuseRunArguments("A runtime delivery may carry at most 32 variables.");
    }
    // Names compare exactly, so TOKEN and token are two variables. The delivery sets and blanks
    // values by name, so two entries with one name would share a slot. One vault item may still
    // appear under several names.
    std::set<std::string> names;
    for (const auto& variable : variables) {
        if (!names.insert(variable.name).second) {
            refuseRunArguments("Each environment variable name may be given only once.");
        }
    }
    return {*project, *environment, std::move(variables), std::move(command)};
}

}  // namespace quorvane
