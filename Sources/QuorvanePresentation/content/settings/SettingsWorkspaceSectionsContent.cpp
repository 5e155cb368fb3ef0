/*
 * Builds the content of the appearance, MCP setup, runtime delivery and vaults pages as plain
 * values. Each section has a make that takes metadata or build facts as arguments, fills one
 * content value and returns it; nothing is kept between calls. Runtime delivery works in two
 * passes: authorizations first become named, sorted rows, and those rows then give both the facts
 * with their revoke action and the commands to run. Metadata records refer to each other by id, so
 * names are looked up here, and a reference that no longer resolves is shown as removed and not
 * dropped.
 */
#include "QuorvanePresentation/content/settings/SettingsWorkspaceSectionsContent.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "QuorvaneCore/runtime/RuntimeRunCommandLine.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/LocalDates.hpp"
#include "QuorvanePlatform/Text.hpp"
#include "QuorvanePresentation/content/runtime/RuntimeDeliveryContent.hpp"
#include "QuorvanePresentation/copy/PlatformWording.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"

namespace quorvane {

namespace settings_workspace_content_detail {

// Carries its own spaces on both sides, so callers join parts without adding any.
constexpr std::string_view dot = " \u00B7 ";



// Writes one side of the window without its fraction, or nothing when the number cannot be shown.
// 1279.9 gives "1279".
std::optional<std::string> whole(double side) {
    // This has to come before the cast: converting a NaN, an infinity or a value outside the range
    // of long long is undefined behaviour. The limit of 9.0e15 lies far inside that range and just
    // below 2^53, up to which a double holds every whole number exactly.
    if (!std::isfinite(side) || std::fabs(side) >= 9.0e15) {
        return std::nullopt;
    }
    return std::to_string(static_cast<long long>(std::trunc(side)));
}


}  // namespace settings_workspace_content_detail

using namespace settings_workspace_content_detail;

// Gives the first word of a command line the owner can paste. A known path is quoted for the
// shell, so that a space in a folder name does not split it; a missing or empty path falls back to
// the bare program name.
std::string settingsExecutableWord(const std::optional<std::string>& executablePath) {
    if (!executablePath || executablePath->empty()) {
        return std::string(RuntimeDeliveryContent::programName);
    }
    return RuntimeRunCommandLine::shellQuoted(*executablePath);
}

// --- Appearance ----------------------------------------------------------------------------

std::string AppearanceSectionContent::windowSize(double width, double height) {
    // Each side is judged on its own, so one unusable number does not hide the other: NaN by 600
    // reads "— × 600 pixels".
    const auto w = whole(width);
    const auto h = whole(height);
    return w.value_or("\u2014") + " \u00D7 " + h.value_or("\u2014") + " pixels";
}

AppearanceSectionContent AppearanceSectionContent::make(double shellWidth, double shellHeight,
                                                        const std::optional<std::string>& stored) {
    AppearanceSectionContent content;
    // With nothing stored the choice is "a", so the Tabs option is the one marked on a first
    // start.
    const std::string value = stored.value_or("a");
    content.selected = value == "b" ? ShellPresentation::b : ShellPresentation::a;
    content.options = {
        {ShellPresentation::a, "a", "Tabs",
         "Vault, Projects and Services in a switcher at the top of the panel; the panel shows "
         "the selected mode's own items.",
         value == "a"},
        {ShellPresentation::b, "b", "Stacked pages",
         "Home, Services, Projects, Vault and Agents stand in the panel. The page you open "
         "stays in view with its items nested under it.",
         value == "b"},
    };
    // The window row is the only one here that depends on the arguments. None of these rows has an
    // action, since they state what is fixed or measured and offer no choice.
    content.theme = {
        settingsFact("theme", "Appearance", std::string("Dark"), "No theme is set.", false,
             std::string("Quorvane has one theme. It does not follow the system's light "
                         "appearance, so that is not offered as a choice.")),
        settingsFact("accent", "Accent", std::string("Violet #5730EA"), "No accent is set.", false,
             std::string("Quorvane's accent. Status colour is never used alone: every "
                         "state carries a label and a shape as well.")),
        settingsFact("window", "Window", windowSize(shellWidth, shellHeight),
             "The window size is not known yet.", false,
             std::string("Quorvane will not shrink below 640 \u00D7 600; the rail collapses "
                         "behind a Navigation button below 860 pixels wide.")),
    };
    content.typeAndMotion = {
        settingsFact("type", "Typography", std::string("Inter, in sizes from 10 to 36 pixels"),
             "No type ramp is set.", false,
             settingsWording("v1's variable-weight ramp is collapsed onto the three static faces macOS "
                     "can render.")),
        settingsFact("motion", "Motion", std::string("180 ms standard, on a spring curve"),
             "No motion setting.", false,
             std::string("Quorvane animates panels and sheets only; nothing here moves on its "
                         "own.")),
    };
    return content;
}

// --- MCP setup -----------------------------------------------------------------------------

std::string MCPSetupSectionContent::countLine(std::size_t active, std::size_t revoked) {
    // The leading space belongs to the word, so both sentences below can append it straight after
    // a number or "more".
    const std::string wasOrWere = revoked == 1 ? " was" : " were";
    // With no active client the revoked ones are the whole message: 0 and 3 give "No client is
    // enrolled and active on this computer; 3 were revoked." The caller does not ask for a line
    // when both counts are zero.
    if (active == 0) {
        return "No client is enrolled and active on this computer; " + std::to_string(revoked) +
               wasOrWere + " revoked.";
    }
    // 2 active and 1 revoked give "2 clients enrolled on this computer. 1 more was revoked." The
    // second sentence is left out when nothing was revoked.
    std::string line = settingsCount(active, "client") + " enrolled on this computer.";
    if (revoked > 0) {
        line += " " + std::to_string(revoked) + " more" + wasOrWere + " revoked.";
    }
    return line;
}

MCPSetupSectionContent MCPSetupSectionContent::make(const std::optional<std::string>& buildChannel,
                                                    const std::optional<std::string>& executablePath,
                                                    std::size_t activeClients,
                                                    std::size_t revokedClients) {
    MCPSetupSectionContent content;
    // Stricter than settingsIsRelease: the channel must be present and equal to the production
    // one. A build with no channel is therefore called a release by settingsBuildKind but gets the
    // development wording and the warning tone on this page.
    content.isSignedRelease =
        buildChannel && *buildChannel == platform::productionBuildChannel;
    if (content.isSignedRelease) {
        content.title = "MCP setup";
        content.help =
            "Configure your MCP host to launch Quorvane "
            "with the single argument below. The server talks over its standard input and "
            "output; it never opens a network port.";
    } else {
        content.title = "MCP development preview";
        content.help =
            "This is a development build: it also follows the launch settings developers test "
            "with. Point an MCP client you use every day at the build you installed instead.";
    }
    // The argument is added after the path has been quoted. Quoting the joined text would make the
    // shell look for one program whose name includes the argument.
    content.command = settingsExecutableWord(executablePath) + " --mcp";
    content.note = {settingsWording("Metadata requests require native approval. Provider credential "
                            "actions also require macOS authentication."),
                    content.isSignedRelease ? SettingsNoteTone::neutral : SettingsNoteTone::warning};
    // Revoked clients count too, so a computer whose clients were all revoked still gets a count
    // line. The sentence that no client has been enrolled is kept for two zeros.
    const bool any = activeClients > 0 || revokedClients > 0;
    content.enrolled = settingsFact(
        "enrolled-count", "Enrolled clients",
        any ? std::optional<std::string>(countLine(activeClients, revokedClients)) : std::nullopt,
        "No MCP client has been enrolled on this computer. Unenrolled clients still work; they are "
        "simply unnamed in the approval prompt.");
    content.openClients = {"open-clients", "Open Enrolled clients", SettingsRowActionKind::outline,
                           std::nullopt};
    return content;
}

// --- Runtime delivery ----------------------------------------------------------------------

std::vector<RuntimeDeliverySectionContent::Row> RuntimeDeliverySectionContent::buildRows(
    const QuorvaneMetadata& state) {
    // One row is made for every authorization, even if its project, environment or item is gone.
    // Leaving such a row out would also take away the revoke action that make attaches to it.
    std::vector<Row> rows;
    for (const RuntimeInjectionAuthorization& authorization :
         state.runtimeInjectionAuthorizations) {
        Row row;
        row.id = authorization.id;
        row.variableName = authorization.variableName;
        row.createdAt = authorization.createdAt;
        // The row keeps the whole authorization beside the shown names, because buildInvocations
        // matches by id and names need not be unique.
        row.authorization = authorization;
        const auto project =
            std::find_if(state.projects.begin(), state.projects.end(),
                         [&](const Project& p) { return p.id == authorization.projectID; });
        row.projectName = project != state.projects.end() ? shownName(project->name)
                                                          : std::string(removedProject);
        const auto environment = std::find_if(
            state.environments.begin(), state.environments.end(),
            [&](const Environment& e) { return e.id == authorization.environmentID; });
        if (environment != state.environments.end()) {
            row.environmentName = shownName(environment->name);
            row.isProduction = environment->isProduction();
            // Marks an environment that exists but belongs to another project than the one
            // authorized. This is checked only when the project was found, as otherwise the row
            // already says that the project was removed.
            if (project != state.projects.end() && environment->projectID != authorization.projectID) {
                row.environmentName += otherProjectsEnvironment;
            }
        } else {
            row.environmentName = std::string(removedEnvironment);
        }
        const auto item =
            std::find_if(state.vaultItems.begin(), state.vaultItems.end(),
                         [&](const VaultItem& i) { return i.id == authorization.vaultItemID; });
        row.itemLabel =
            item != state.vaultItems.end() ? shownName(item->label) : std::string(removedItem);
        rows.push_back(std::move(row));
    }
    // Sorts by the shown names, so rows of removed projects gather under their shared label. The
    // comparison goes by bytes, which puts "Zeta" before "alpha". Rows equal in both names keep
    // their metadata order, so the list does not shift between two builds of the same state.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.projectName != b.projectName) {
            return a.projectName < b.projectName;
        }
        return a.variableName < b.variableName;
    });
    return rows;
}

std::vector<RuntimeDeliverySectionContent::Invocation> RuntimeDeliverySectionContent::buildInvocations(
    const QuorvaneMetadata& state, const std::vector<Row>& rows, std::string_view executable) {
    std::vector<Invocation> made;
    // One command serves a whole project and environment pair, whatever the number of variables.
    // With three authorizations, two of them for the same pair, the first row of that pair makes a
    // command for both and the second is skipped.
    std::set<std::pair<UUID, UUID>> seen;
    for (const Row& row : rows) {
        const UUID& projectID = row.authorization.projectID;
        const UUID& environmentID = row.authorization.environmentID;
        const auto project =
            std::find_if(state.projects.begin(), state.projects.end(),
                         [&](const Project& p) { return p.id == projectID; });
        const auto environment =
            std::find_if(state.environments.begin(), state.environments.end(),
                         [&](const Environment& e) { return e.id == environmentID; });
        // Leaves out pairs that could not be run as authorized: a removed project or environment,
        // or an environment of another project. The iterators must be tested against end before
        // projectID is read through one. The insertion comes last, so only pairs that pass the
        // other tests are recorded, and it reports false for one already handled.
        if (project == state.projects.end() || environment == state.environments.end() ||
            environment->projectID != projectID || !seen.emplace(projectID, environmentID).second) {
            continue;
        }
        // Collected from the metadata and not from the sorted rows, so the variables reach
        // runCommand in metadata order.
        std::vector<RuntimeInjectionAuthorization> delivered;
        for (const RuntimeInjectionAuthorization& authorization :
             state.runtimeInjectionAuthorizations) {
            if (authorization.projectID == projectID &&
                authorization.environmentID == environmentID) {
                delivered.push_back(authorization);
            }
        }
        // The environment's id is enough to identify the entry: the checks above tie each
        // environment to its one project, so no two entries share it.
        made.push_back({environmentID.toString(), row.projectName + std::string(dot) + row.environmentName,
                        RuntimeDeliveryContent::runCommand(executable, projectID, environmentID,
                                                        delivered)});
    }
    return made;
}

RuntimeDeliverySectionContent RuntimeDeliverySectionContent::make(
    const QuorvaneMetadata& state, const std::optional<std::string>& executablePath,
    const AccountTextSetting& setting) {
    RuntimeDeliverySectionContent content;
    content.exposure = {
        {"The process receives real credential values.", SettingsNoteTone::warning},
        {"Quorvane cannot limit what the command does with them, cannot revoke them once the "
         "process holds them, and cannot tell whether the process writes them somewhere.",
         SettingsNoteTone::neutral},
        {settingsWording("Each run still asks for a local approval that names the resolved command, and "
                 "one macOS user-presence prompt per variable. An authorization is permission to "
                 "ask, not a standing grant."),
         SettingsNoteTone::neutral},
    };
    // The rows must be ready before anything below, as the facts and the commands both follow
    // their order.
    content.rows = buildRows(state);
    for (const Row& row : content.rows) {
        // An example of the result is "Shop · Live (production) · Card key". The production mark
        // sits next to the environment, so it is not read as part of the item's label.
        std::string value = row.projectName + std::string(dot) + row.environmentName +
                            (row.isProduction ? " (production)" : "") + std::string(dot) +
                            row.itemLabel;
        SettingsFactItem item =
            settingsFact(row.id.toString(), row.variableName, std::move(value),
                 "This authorization names no project.", false,
                 "Authorized " + settingsMoment(row.createdAt, setting));
        // The action id is the same on every row. What tells the rows apart is the fact's id,
        // which is the authorization's own.
        item.action = SettingsActionSpec{"revoke", "Revoke", SettingsRowActionKind::destructive,
                                         std::nullopt};
        content.facts.push_back(std::move(item));
    }
    // The path goes in unquoted, unlike in settingsExecutableWord. The callee sees it through a
    // string_view over a temporary string that lives only until this call ends, so it must not
    // keep the view.
    content.invocations = buildInvocations(state, content.rows, executablePath.value_or(""));
    // Depends on the commands and not on the rows: if every authorization points at something
    // removed, there are rows to revoke but nothing to run, and the note says so.
    content.invocationNote = std::string(content.invocations.empty()
                                             ? noInvocation
                                             : RuntimeDeliveryContent::replaceNote);
    return content;
}

// --- Vaults --------------------------------------------------------------------------------

std::string VaultsSectionContent::presenceValue(std::uint64_t unresolved) {
    // Zero has a sentence of its own. Above it the noun follows the number: "1 reading could not
    // be resolved", "4 readings could not be resolved".
    if (unresolved == 0) {
        return "Every reading so far has been conclusive";
    }
    return std::to_string(unresolved) + (unresolved == 1 ? " reading" : " readings") +
           " could not be resolved";
}

VaultsSectionContent VaultsSectionContent::make(const QuorvaneMetadata& state, const Build& build) {
    VaultsSectionContent content;
    for (const Vault& vault : state.vaults) {
        // Items and folders are counted by a full pass for each vault, so the work grows with the
        // number of vaults times the number of records.
        const auto items = static_cast<std::size_t>(
            std::count_if(state.vaultItems.begin(), state.vaultItems.end(),
                          [&](const VaultItem& item) { return item.vaultID == vault.id; }));
        const auto folders = static_cast<std::size_t>(
            std::count_if(state.folders.begin(), state.folders.end(),
                          [&](const Folder& folder) { return folder.vaultID == vault.id; }));
        // A vault with three items and one folder that has been archived reads "3 items · 1 folder
        // · archived". An empty one still has a value, "0 items · 0 folders".
        std::string value = settingsCount(items, "item") + std::string(dot) +
                            settingsCount(folders, "folder") +
                            (vault.isArchived() ? std::string(dot) + "archived" : "");
        content.vaults.push_back(
            settingsFact(vault.id.toString(), shownName(vault.name), std::move(value),
                         "This vault holds nothing yet.", false,
                         vault.id == state.activeVaultID
                             ? std::optional<std::string>("New items are filed here.")
                             : std::nullopt));
    }

    // Only the exact word "xpc" selects the nested service; any other word, or none, is shown as
    // in-process.
    const bool xpc = build.brokerTransport && *build.brokerTransport == "xpc";
    // The build's keys and the variables a development launch honours are a developer's
    // business: an owner's build names neither.
    const bool production = settingsIsRelease(build.buildChannel);
    // These two rows appear in every build. The ones added below follow in a fixed order, so the
    // place of each push decides where its row stands on the page.
    content.custody = {
        settingsFact("keychain", "Credential values",
             settingsWording("Data Protection Keychain, one protected item per secret field"),
             "Custody could not be determined.", false,
             settingsWording("A value is read only behind a macOS user-presence prompt, and is never "
                     "written to the metadata file.")),
        settingsFact("broker", "Broker transport",
             xpc ? settingsWording("Nested XPC service (the app does not hold agent-facing custody)")
                 : settingsWording("In-process (this build does not ship the nested XPC service)"),
             "The bundle declares no transport.", false,
             production ? std::nullopt
                        : std::optional<std::string>(settingsWording(
                              "From this bundle's QuorvaneBrokerTransport, written by "
                              "Scripts/build-app."))),
    };
    // Uses the shared rule, under which a missing or empty channel is production, so such a build
    // does not get this row.
    if (!production) {
        content.custody.push_back(settingsFact(
            "channel", std::string(settingsBuildKindLabel), settingsBuildKind(build.buildChannel),
            "This build declares no channel.", false,
            std::string("A development build also follows the settings developers test with "
                        "when they start it: another folder for its records, or a page to open "
                        "first.")));
    }
    // Added after the optional channel row, so the directory closes the list in both kinds of
    // build.
    content.custody.push_back(settingsFact(
        "metadata", "Metadata directory", build.metadataDirectory,
        "The metadata directory could not be resolved.", true,
        build.usesOverriddenDirectory && !production
            ? std::string("Another folder was chosen when Quorvane was started this time.")
            : std::string("The standard per-user location.")));

    // Value and detail are chosen from this one number, so they cannot contradict each other.
    // Above zero the detail explains what an unresolved reading leads to; at zero it explains what
    // presence is used for.
    const std::uint64_t n = build.unresolvedPresenceReadings;
    content.presence = settingsFact(
        "presence-unknown", "Readings this computer could not resolve", presenceValue(n),
        "Presence has not been read on this computer.", false,
        n > 0 ? std::string("A reading this computer cannot resolve is treated as \"present\", so "
                            "nothing is mirrored on it. A computer whose presence could never be "
                            "read would look exactly like an owner who is always at their computer, which "
                            "is why this number is on screen.")
              : std::string("Presence decides whether a request may be mirrored to your phone in "
                            "the \"When I'm away\" position. It is never an input to an "
                            "authorization check."));
    content.closingNote = settingsWording(
        "The metadata file holds records \u2014 labels, providers, projects, bindings and opaque "
        "Keychain account names. It holds no credential value and no hash of one.");
    return content;
}

}  // namespace quorvane
