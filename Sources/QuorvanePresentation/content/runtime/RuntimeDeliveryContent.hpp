#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvaneCore/metadata/Models.hpp"

// What one environment's runtime-delivery card says: its production state, the runtime
// variables authorised for it, the exposure it accepts and the `--run` command line that
// uses them. The card never reads a protected value: it shows item labels, variable names
// and opaque identifiers only.
namespace quorvane {

// The sentences this card, the settings page and the `--run` approval prompt share.
namespace RuntimeDeliveryCopy {
const std::string& exposure();
const std::string& productionWarning();
}  // namespace RuntimeDeliveryCopy

struct RuntimeDeliveryContent {
    // One authorised variable.
    struct Row {
        RuntimeInjectionAuthorization authorization;
        std::string variableName;
        // The item's label (or "Missing protected item") and " · value never shown".
        std::string itemLine;
        std::string revokeLabel;
    };
    // One entry of the item picker.
    struct ItemChoice {
        UUID id;
        std::string label;
    };

    static constexpr std::string_view placeholderCommand = "<your command>";
    // What a command line with no variable to deliver becomes once one is authorised, and
    // what the owner does with one that has them.
    static constexpr std::string_view unrunnableNote =
        "Authorize at least one variable above and this becomes a runnable command.";
    static constexpr std::string_view replaceNote =
        "Replace <your command> with the command you want to run, its words as you would type "
        "them in a terminal: a word with a space in it goes between single quotes, as in "
        "'my notes.txt'. Every identifier here is an opaque UUID: the command line holds no "
        "credential value, and holding it grants nothing on its own.";
    // The program's name where its path is not known: the name it is installed under.
    static constexpr std::string_view programName = "quorvane";
    static constexpr std::string_view sensitivityNote =
        "Standard covers development and staging. Production adds a separate warning line to "
        "every runtime-delivery approval and raises it to the critical alert style.";
    // Said in words: everywhere else no process is handed a credential value.
    static constexpr std::string_view exposureTitle =
        "Local runtime delivery hands the command the credential values themselves, which "
        "Quorvane otherwise never gives to any process.";
    static constexpr std::string_view authorizeNote =
        "The name is part of the authorization and part of the approval digest. An item "
        "authorized as DATABASE_URL cannot arrive as OPENAI_API_KEY, and an authorization in "
        "one environment does not carry into another.";
    static constexpr std::string_view copyHint =
        "Copies the command line. It holds opaque identifiers only, never a credential value.";

    std::string environmentName;
    bool isProduction = false;
    // "Production" or "Standard".
    std::string sensitivityChip;
    // "2 runtime variables"; none without an authorisation.
    std::optional<std::string> countChip;
    std::string removeLabel;
    std::string sensitivityLabel;
    EnvironmentSensitivity sensitivity = EnvironmentSensitivity::development;
    // Shown when the name alone makes the environment production.
    std::optional<std::string> namedProductionNote;
    // The production warning line, between the title and the exposure sentences.
    std::optional<std::string> productionLine;
    std::string exposureLine;
    std::string approvalLine;
    std::optional<std::string> emptyListText;
    std::vector<Row> rows;
    // Without a vault item the form shows only this warning.
    std::optional<std::string> noItemWarning;
    std::vector<ItemChoice> items;
    std::string command;
    bool canCopy = false;
    std::string commandLabel;
    std::string commandNote;

    // The `--run` line, as a shell reads it back to the arguments the program parses, for
    // the variables `authorizations` hold in one project environment, ending in the
    // placeholder, unquoted, where the owner writes the command's words; `executable` is
    // the running program's path (empty gives programName).
    static std::string runCommand(std::string_view executable, const UUID& projectID,
                                  const UUID& environmentID,
                                  const std::vector<RuntimeInjectionAuthorization>& authorizations);
    // The card for `environment` of `project` over `document`, naming `executable` (the
    // running program's path; empty gives programName).
    static RuntimeDeliveryContent of(const Project& project, const Environment& environment,
                                     const QuorvaneMetadata& document,
                                     std::string_view executable);
    // The segments of the sensitivity picker, in order, with their titles.
    static std::vector<std::pair<EnvironmentSensitivity, std::string>> sensitivityChoices();
    static std::string expandLabel(std::string_view environmentName, bool expanded);
    // The variable name the Authorize button would store: trimmed of white space and line
    // breaks. The button is enabled only with an item chosen and a name that, trimmed of
    // spaces and tabs, is not empty.
    static std::string trimmedName(std::string_view typed);
    static bool canAuthorize(std::string_view typed, bool itemChosen);
    // The refusal of a trimmed name, or none when it may be authorised.
    static std::optional<std::string> nameRefusal(std::string_view name);
};

}  // namespace quorvane
