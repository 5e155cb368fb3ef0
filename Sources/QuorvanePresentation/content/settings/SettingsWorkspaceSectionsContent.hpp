#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvanePresentation/content/settings/SettingsSectionParts.hpp"
#include "QuorvanePresentation/navigation/ShellPresentation.hpp"
#include "QuorvanePresentation/projections/AccountReadCopy.hpp"

// What the Workspace group's settings pages show: the sidebar presentation and the fixed
// look (appearance), how an MCP host launches this program (MCP setup), the standing
// runtime-delivery authorizations (runtime delivery), and the vaults with their custody
// (vaults). Each is a pure function of the snapshot and the facts of this build.
namespace quorvane {

// How a command line names this program: its path, quoted for a POSIX shell so that a
// path with a blank or a shell character pastes as one word; the bare name it is installed
// under, "quorvane", when the path is unknown.
std::string settingsExecutableWord(const std::optional<std::string>& executablePath);

struct AppearanceSectionContent {
    struct Option {
        ShellPresentation presentation = ShellPresentation::a;
        std::string rawValue;
        std::string label;
        std::string description;
        // The stored string is exactly this option's raw value.
        bool highlighted = false;
        friend bool operator==(const Option&, const Option&) = default;
    };

    // The control's choice: b for exactly "b", a for anything else.
    ShellPresentation selected = ShellPresentation::a;
    std::vector<Option> options;
    std::vector<SettingsFactItem> theme;
    std::vector<SettingsFactItem> typeAndMotion;

    static constexpr std::string_view presentationTitle = "Presentation";
    static constexpr std::string_view presentationHelp =
        "Two arrangements of the same screens. Switch any time; nothing else changes.";

    static AppearanceSectionContent make(double shellWidth, double shellHeight,
                                         const std::optional<std::string>& stored);
    // "1280 × 799 pixels": each side with its fraction dropped; "—" for a side that is not
    // a finite number or too large for a whole number.
    static std::string windowSize(double width, double height);

    friend bool operator==(const AppearanceSectionContent&, const AppearanceSectionContent&) = default;
};

struct MCPSetupSectionContent {
    bool isSignedRelease = false;
    std::string title;
    std::string help;
    // The executable, then " --mcp".
    std::string command;
    SettingsNoteSpec note;
    SettingsFactItem enrolled;
    SettingsActionSpec openClients;

    static constexpr std::string_view enrolmentTitle = "Name this host on every approval";
    static constexpr std::string_view enrolmentHelp =
        "Enroll the MCP host under Enrolled clients to have it named in every approval prompt, "
        "and to get the exact file to write for Claude Code, Codex, Cursor or OpenCode.";

    // `buildChannel`: the bundle's declared channel, absent when it declares none.
    // `activeClients` counts the enrolled clients still active, as the Activity sheet and
    // the grant sheet do; `revokedClients` those revoked, which are counted apart.
    static MCPSetupSectionContent make(const std::optional<std::string>& buildChannel,
                                       const std::optional<std::string>& executablePath,
                                       std::size_t activeClients, std::size_t revokedClients = 0);
    // "1 client enrolled on this computer.", then " 1 more was revoked." when one was;
    // "No client is enrolled and active on this computer; 1 was revoked." when the only
    // ones were revoked.
    static std::string countLine(std::size_t active, std::size_t revoked = 0);

    friend bool operator==(const MCPSetupSectionContent&, const MCPSetupSectionContent&) = default;
};

struct RuntimeDeliverySectionContent {
    struct Row {
        UUID id;
        std::string variableName;
        std::string projectName;
        std::string environmentName;
        bool isProduction = false;
        std::string itemLabel;
        Date createdAt;
        RuntimeInjectionAuthorization authorization;
        friend bool operator==(const Row&, const Row&) = default;
    };

    static constexpr std::string_view removedItem = "a vault item that has since been removed";
    static constexpr std::string_view removedProject = "a project that has since been removed";
    static constexpr std::string_view removedEnvironment =
        "an environment that has since been removed";
    static constexpr std::string_view otherProjectsEnvironment = " (of another project)";

    // The command line that runs with the variables of one project environment.
    struct Invocation {
        // The environment's id.
        std::string id;
        // "<project> · <environment>".
        std::string title;
        std::string command;
        friend bool operator==(const Invocation&, const Invocation&) = default;
    };

    static constexpr std::string_view noInvocation =
        "Authorize a variable in a project's environment and the command line that delivers "
        "it shows here, ready to copy.";

    std::vector<SettingsNoteSpec> exposure;
    std::vector<Row> rows;
    // One per row, in order; each with its "revoke" action.
    std::vector<SettingsFactItem> facts;
    // One per project environment that has a variable to deliver, in the order of the rows:
    // each a line the program runs as written, but for the placeholder command. An
    // authorization whose project or environment is gone, or whose environment is another
    // project's, is listed above to be revoked but runs nowhere, so it has none.
    std::vector<Invocation> invocations;
    // What to replace in them, or, with none, how one comes.
    std::string invocationNote;

    static RuntimeDeliverySectionContent make(const QuorvaneMetadata& state,
                                              const std::optional<std::string>& executablePath,
                                              const AccountTextSetting& setting = {});
    // Every authorization, by project name and then variable name (plain byte order, stable).
    // One whose project or environment is gone is still listed, under a placeholder name,
    // so that it can be revoked; an environment of another project says so.
    static std::vector<Row> buildRows(const QuorvaneMetadata& state);
    // The command lines of the project environments `rows` name, naming `executable` (the
    // program's path; empty gives the name it is installed under).
    static std::vector<Invocation> buildInvocations(const QuorvaneMetadata& state,
                                                    const std::vector<Row>& rows,
                                                    std::string_view executable);

    friend bool operator==(const RuntimeDeliverySectionContent&, const RuntimeDeliverySectionContent&) = default;
};

struct VaultsSectionContent {
    // What the page reads of this build and this launch.
    struct Build {
        std::optional<std::string> brokerTransport;
        std::optional<std::string> buildChannel;
        std::string metadataDirectory;
        bool usesOverriddenDirectory = false;
        std::uint64_t unresolvedPresenceReadings = 0;
    };

    std::vector<SettingsFactItem> vaults;
    std::vector<SettingsFactItem> custody;
    SettingsFactItem presence;
    std::string closingNote;

    static constexpr std::string_view presenceTitle = "Remote approvals \u2014 presence";
    static constexpr std::string_view presenceHelp =
        "Whether a request may be sent to your phone in the \"When I'm away\" position "
        "depends on whether this computer can tell you are at it.";

    static VaultsSectionContent make(const QuorvaneMetadata& state, const Build& build);
    // "Every reading so far has been conclusive", or "<n> reading(s) could not be resolved".
    static std::string presenceValue(std::uint64_t unresolved);

    friend bool operator==(const VaultsSectionContent&, const VaultsSectionContent&) = default;
};

}  // namespace quorvane
