/*
 * Builds the runtime delivery section of one environment: its production warnings, a row per
 * authorized variable, the vault items to choose from and the run command to copy.
 * RuntimeDeliveryContent::of filters and sorts the document's authorizations once, and the count,
 * the rows and the command all work from that one list. The smaller functions serve the form that
 * adds a variable, by trimming the typed name, deciding whether it can be submitted and explaining
 * a refusal. Vault items contribute their ids and labels, never a value.
 */
#include "QuorvanePresentation/content/runtime/RuntimeDeliveryContent.hpp"

#include <algorithm>
#include <exception>

#include "QuorvaneCore/broker/RuntimeInjectionDisclosure.hpp"
#include "QuorvaneCore/runtime/RuntimeRunArguments.hpp"
#include "QuorvaneCore/runtime/RuntimeRunCommandLine.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"
#include "QuorvanePresentation/projections/WorkspaceProjections.hpp"

namespace quorvane {

namespace runtime_delivery_content {

std::string wording(std::string_view original) {
    return std::string(PlatformWording::text("Runtime delivery", original));
}

// Text made only of blanks returns empty early, so the second search is sure to find a character.
// For "  API_KEY " with spaces as blanks, first is 2 and last is 8, which takes 8 - 2 + 1 = 7
// characters.
std::string trimmedOf(std::string_view text, std::string_view blanks) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace runtime_delivery_content

namespace delivery_detail = runtime_delivery_content;

const std::string& RuntimeDeliveryCopy::exposure() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid for callers that hold it.
    static const std::string text(RuntimeInjectionDisclosure::exposureSentence);
    return text;
}

const std::string& RuntimeDeliveryCopy::productionWarning() {
    static const std::string text(RuntimeInjectionDisclosure::productionWarning);
    return text;
}

// An empty executable falls back to programName. The placeholder is joined directly to the
// displayed text with no separator added here, so the spacing between them depends on what
// display() ends with.
std::string RuntimeDeliveryContent::runCommand(
    std::string_view executable, const UUID& projectID, const UUID& environmentID,
    const std::vector<RuntimeInjectionAuthorization>& authorizations) {
    // The placeholder stands where the command's words go, as the owner types them: quoted,
    // it would be one word, and the command the owner writes in its place one program name.
    return RuntimeRunCommandLine::display(executable.empty() ? programName : executable,
                                          projectID, environmentID, authorizations, {}) +
           std::string(placeholderCommand);
}

RuntimeDeliveryContent RuntimeDeliveryContent::of(const Project& project,
                                                  const Environment& environment,
                                                  const QuorvaneMetadata& document,
                                                  std::string_view executable) {
    RuntimeDeliveryContent content;
    content.environmentName = shownName(environment.name);
    content.isProduction = environment.isProduction();
    content.sensitivityChip = content.isProduction ? "Production" : "Standard";
    content.removeLabel = "Remove environment " + shownName(environment.name);
    content.sensitivityLabel = "Sensitivity of the " + shownName(environment.name) + " environment";
    content.sensitivity = environment.sensitivity;
    // Needed only when the two disagree: isProduction() holds although the stored sensitivity is,
    // say, staging. An environment stored as production gets the warning line below without this
    // note.
    if (content.isProduction && environment.sensitivity != EnvironmentSensitivity::production) {
        content.namedProductionNote =
            "This environment is treated as production because it is named \"" +
            shownName(environment.name) +
            "\", whatever the stored sensitivity says. An older record cannot quietly lose the "
            "warning.";
    }
    if (content.isProduction) {
        content.productionLine = RuntimeDeliveryCopy::productionWarning();
    }
    content.exposureLine = RuntimeDeliveryCopy::exposure() +
                           " Quorvane cannot limit what the command does with them, cannot "
                           "revoke them once the process holds them, and cannot tell whether "
                           "the process writes them somewhere.";
    content.approvalLine = delivery_detail::wording(
        "Each run still asks for a local approval that names the resolved command, and one "
        "macOS user-presence prompt per variable. An authorization is permission to ask, not a "
        "standing grant.");

    std::vector<RuntimeInjectionAuthorization> authorizations;
    // Both ids have to match, so an authorization for another environment of the same project is
    // left out. The matches are copied, which lets the sort below leave the document's own order
    // alone.
    for (const auto& authorization : document.runtimeInjectionAuthorizations) {
        if (authorization.projectID == project.id &&
            authorization.environmentID == environment.id) {
            authorizations.push_back(authorization);
        }
    }
    // Sorted by variable name before anything reads the list, so the rows and the arguments handed
    // to the command share one order. The stable sort keeps entries with equal names in document
    // order.
    std::stable_sort(authorizations.begin(), authorizations.end(),
                     [](const auto& a, const auto& b) { return a.variableName < b.variableName; });
    // Exactly one of the two texts is set: a count chip such as "1 runtime variable" or "3 runtime
    // variables", or the sentence for an empty list.
    if (!authorizations.empty()) {
        content.countChip = std::to_string(authorizations.size()) + " runtime variable" +
                            (authorizations.size() == 1 ? "" : "s");
    } else {
        content.emptyListText = "None. quorvane --run cannot deliver anything into " +
                                shownName(environment.name) +
                                " until a variable is authorized here.";
    }
    for (const auto& authorization : authorizations) {
        // An authorization can refer to an item the vault no longer lists. Its row is kept with
        // "Missing protected item" in place of the label, so it still counts and still has its
        // revoke label. Dereferencing the iterator without the end check below would be undefined.
        const auto item = std::find_if(
            document.vaultItems.begin(), document.vaultItems.end(),
            [&](const VaultItem& candidate) { return candidate.id == authorization.vaultItemID; });
        Row row;
        row.authorization = authorization;
        row.variableName = authorization.variableName;
        row.itemLine = (item != document.vaultItems.end() ? shownName(item->label)
                                                          : std::string("Missing protected item")) +
                       " \u00B7 value never shown";
        row.revokeLabel = "Revoke runtime delivery of " + authorization.variableName + " in " +
                          shownName(environment.name);
        content.rows.push_back(std::move(row));
    }
    // Depends on the vault alone, not on the authorizations, so this warning can appear together
    // with rows whose items are missing.
    if (document.vaultItems.empty()) {
        content.noItemWarning = delivery_detail::wording(
            "Save a protected item in Vault first. Runtime delivery reads an existing Keychain "
            "item; it never accepts a value typed here.");
    }
    for (const auto& item : document.vaultItems) {
        content.items.push_back({item.id, shownName(item.label)});
    }
    // The command is built even with no authorizations, so there is text to show; canCopy then
    // stays false and the note becomes unrunnableNote instead of replaceNote.
    content.command = runCommand(executable, project.id, environment.id, authorizations);
    content.canCopy = !authorizations.empty();
    content.commandLabel =
        "Quorvane run command for " + shownName(project.name) + ", " + shownName(environment.name);
    content.commandNote =
        std::string(authorizations.empty() ? unrunnableNote : replaceNote);
    return content;
}

std::vector<std::pair<EnvironmentSensitivity, std::string>>
RuntimeDeliveryContent::sensitivityChoices() {
    std::vector<std::pair<EnvironmentSensitivity, std::string>> choices;
    // This list fixes the order in which the choices are offered. A new sensitivity has to be
    // added here by hand, as nothing derives the list from the enum.
    for (const EnvironmentSensitivity sensitivity :
         {EnvironmentSensitivity::development, EnvironmentSensitivity::staging,
          EnvironmentSensitivity::production}) {
        choices.emplace_back(sensitivity, EnvironmentSensitivityCopy::label(sensitivity));
    }
    return choices;
}

std::string RuntimeDeliveryContent::expandLabel(std::string_view environmentName, bool expanded) {
    return std::string(environmentName) + " environment, " + (expanded ? "expanded" : "collapsed");
}

std::string RuntimeDeliveryContent::trimmedName(std::string_view typed) {
    return delivery_detail::trimmedOf(typed, " \t\n\r\v\f");
}

// Checks only that an item is chosen and that the name is more than spaces and tabs. Whether the
// name is acceptable is answered separately by nameRefusal.
bool RuntimeDeliveryContent::canAuthorize(std::string_view typed, bool itemChosen) {
    return itemChosen && !delivery_detail::trimmedOf(typed, " \t").empty();
}

// Turns the validator's exception into text for the form: no value means the name was accepted,
// otherwise the exception's message is the reason. The message is copied into a string because
// what() points into an exception that ends with the handler. Something thrown that does not
// derive from std::exception would pass through to the caller.
std::optional<std::string> RuntimeDeliveryContent::nameRefusal(std::string_view name) {
    try {
        RuntimeRunArguments::validate(name);
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

}  // namespace quorvane
