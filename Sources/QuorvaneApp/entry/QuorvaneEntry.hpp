#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

class CommandLineSession;
namespace platform {
class BundleSettings;
}

// The one executable's entry point. It first makes the process safe to hold credentials,
// then lets the keychain access-group decision stop the launch, then picks exactly one
// mode from the arguments and runs it; every mode ends the process with a defined status.
struct QuorvaneEntry {
    QuorvaneEntry() = delete;

    enum class Mode { selfTest, parityProof, mcp, run, help, version, desktop };

    // Exit statuses.
    static constexpr int launchRefusedStatus = 78;
    static constexpr int unavailableInChannelStatus = 64;
    static constexpr int parityWatchdogStatus = 124;
    // A `--mcp` run that could not start serving: no broker, or a server that could not
    // be set up. The agent host sees a failure, not a clean end.
    static constexpr int startFailureStatus = 70;
    // `--run`: help asked for; arguments that do not parse; a delivery that refused or
    // failed. A delivery that started its command ends with the command's own status.
    static constexpr int runHelpStatus = 0;
    static constexpr int runUsageStatus = 64;
    static constexpr int runFailureStatus = 70;

    static constexpr std::string_view selfTestToken = "--self-test";
    static constexpr std::string_view parityProofToken = "--xpc-parity-proof";
    static constexpr std::string_view mcpToken = "--mcp";
    static constexpr std::string_view runToken = "--run";
    static constexpr std::string_view helpToken = "--help";
    static constexpr std::string_view shortHelpToken = "-h";
    static constexpr std::string_view versionToken = "--version";
    // An argument no mode takes, as a command-line tool refuses one.
    static constexpr int usageStatus = 64;

    // What `quorvane --help` prints, and an argument no mode takes is refused with: the
    // modes this build offers (the self-checks outside production builds).
    static std::string usage(bool developmentModes);

    static constexpr std::string_view selfTestRefusal =
        "Quorvane: --self-test is a development mode and is not available in a signed release.";
    static constexpr std::string_view parityProofRefusal =
        "Quorvane: XPC parity proof is unavailable in this build channel.";
    static constexpr std::string_view identityPrefix = "Quorvane MCP identity \u2014 ";
    static constexpr std::string_view failurePrefix = "Quorvane MCP failed: ";
    static constexpr std::string_view parityProofChannel = "development-signed";

    // Considering the arguments before the first "--" (the program path included): the
    // first of "--self-test", "--xpc-parity-proof", "--mcp" and "--run", in that order,
    // that some argument equals exactly, whatever else stands there; without one, help
    // for "--help" or "-h", else the version for "--version", else the desktop
    // application.
    static Mode chooseMode(const std::vector<std::string>& arguments);
    // The first argument after the program's path that the desktop application does not
    // take (it takes one quorvane: link at most); absent when there is none. Only a
    // command line without a mode token is held to it: a mode takes whatever stands
    // beside its token, and `--run` reads its own arguments.
    static std::optional<std::string> unknownArgument(const std::vector<std::string>& arguments);

    // The start routine; answers the process's exit status. Reads the arguments itself.
    static int main(int argc, char** argv);
    // The command-line modes' signed-out notice for a build of `bundle`'s settings: none
    // where they name no account service.
    static std::optional<std::string> signedOutNotice(const platform::BundleSettings& bundle);

  private:
    // `outputUsable` is false when the process started with its standard output closed.
    static int runMCP(const CommandLineSession& session, bool outputUsable);
    // On the process's main thread, which the window's event loop takes over.
    static int runDesktopLaunch(int argc, char** argv, const std::vector<std::string>& arguments);
    // `arguments` are the process's, its own path first.
    static int runRuntimeDelivery(const CommandLineSession& session,
                                  const std::vector<std::string>& arguments);
    // The notice that leads every prompt of a command-line mode on a computer that is not
    // linked to an account (or whose state cannot be read); nothing is refused for it. None
    // where the build names no account service.
    static std::optional<std::string> signedOutNotice();
};

}  // namespace quorvane
