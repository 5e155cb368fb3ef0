#include "QuorvaneApp/entry/QuorvaneEntry.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "QuorvaneApp/entry/BrokerComposition.hpp"
#include "QuorvaneApp/entry/CommandLineSession.hpp"
#include "QuorvaneApp/entry/DeepLinkHandOver.hpp"
#include "QuorvaneApp/entry/WindowModule.hpp"
#include "QuorvaneApp/selfcheck/SignedXPCParityProof.hpp"
#include "QuorvaneCore/account/AccountClient.hpp"
#include "QuorvaneCore/keychain/KeychainAccessGroup.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/ProcessHardening.hpp"
#include "QuorvanePresentation/approvals/ApprovalTexts.hpp"

namespace quorvane {

namespace {

void writeLine(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Opens /dev/null on each of standard input, output and error that the process was
// started without, so that no file opened later (a lock, the receipt log) can take the
// number and receive what is meant for the stream. Answers whether standard output was
// among them.
bool reserveStandardDescriptors() {
    bool outputWasClosed = false;
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        outputWasClosed = outputWasClosed || descriptor == STDOUT_FILENO;
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != descriptor) {
            ::dup2(opened, descriptor);
            ::close(opened);
        }
    }
    return outputWasClosed;
}

}  // namespace

std::optional<std::string> QuorvaneEntry::signedOutNotice() {
    return signedOutNotice(platform::BundleSettings::main());
}

std::optional<std::string> QuorvaneEntry::signedOutNotice(const platform::BundleSettings& bundle) {
    // Without an account service there is nothing to be signed in to, and a prompt that
    // said "signed out" would promise a sign-in this build cannot do. With one, a command-line
    // mode does not read the link state, so the computer reads as not linked: the prompts
    // say so, and nothing is refused.
    if (!DeviceAccountClient::namedOrigin(bundle)) {
        return std::nullopt;
    }
    return std::string(ApprovalTexts::signedOutNotice);
}

QuorvaneEntry::Mode QuorvaneEntry::chooseMode(const std::vector<std::string>& arguments) {
    const auto end = std::find(arguments.begin(), arguments.end(), "--");
    const auto present = [&](std::string_view token) {
        return std::find(arguments.begin(), end, token) != end;
    };
    // A mode token decides whatever else stands beside it: an agent host's or a script's
    // command line keeps starting the mode it names, and the self-checks' gates answer
    // with their own sentences.
    if (present(selfTestToken)) {
        return Mode::selfTest;
    }
    if (present(parityProofToken)) {
        return Mode::parityProof;
    }
    if (present(mcpToken)) {
        return Mode::mcp;
    }
    if (present(runToken)) {
        return Mode::run;
    }
    if (present(helpToken) || present(shortHelpToken)) {
        return Mode::help;
    }
    if (present(versionToken)) {
        return Mode::version;
    }
    return Mode::desktop;
}

std::optional<std::string> QuorvaneEntry::unknownArgument(
    const std::vector<std::string>& arguments) {
    bool linkSeen = false;
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (!linkSeen && DeepLinkHandOver::linkArgument({"", argument})) {
            linkSeen = true;
            continue;
        }
        return argument;
    }
    return std::nullopt;
}

std::string QuorvaneEntry::usage(bool developmentModes) {
    std::string text =
        "Usage: quorvane [quorvane://LINK]\n"
        "       quorvane --mcp\n"
        "       quorvane --run --project ID --environment ID --env NAME=ITEM [--env ...] "
        "-- COMMAND [ARGUMENT...]\n"
        "       quorvane --help | --version\n"
        "\n"
        "Without a mode, opens the Quorvane window. While it is open already, a start brings\n"
        "that window forward instead (or, while a Quorvane prompt waits for your answer, names\n"
        "that prompt and leaves the window behind it), and a link is handed to that window.\n"
        "\n"
        "  --mcp       serve the Model Context Protocol on standard input and output, for an\n"
        "              agent host; every provider action is approved by you\n"
        "  --run       start one command with approved vault values in its environment\n"
        "              (quorvane --run --help says more)\n";
    if (developmentModes) {
        text +=
            "  --self-test         run the built-in checks of the window's views, offscreen\n"
            "  --xpc-parity-proof  prove an agent's paths through the broker service\n";
    }
    text +=
        "  --help      show this and end\n"
        "  --version   show the version and end\n";
    return text;
}

int QuorvaneEntry::main(int argc, char** argv) {
    const bool outputWasClosed = reserveStandardDescriptors();
    // Before anything else: a process that other processes of the same user could read
    // or that could leave a core file must never hold a credential.
    if (auto failure = platform::hardenProcess()) {
        writeLine(failure->message());
        return platform::hardeningFailureExitStatus;
    }
    // Nothing of the arguments is looked at before the keychain decision has let the
    // launch go on.
    if (auto refusal = KeychainAccessGroup::launchRefusal(KeychainAccessGroup::current())) {
        writeLine(*refusal);
        return launchRefusedStatus;
    }

    const std::vector<std::string> arguments(argv, argv + argc);
    const auto channel = MetadataStore::buildChannel(platform::BundleSettings::main());
    const Mode mode = chooseMode(arguments);
    const bool developmentModes = channel != MetadataStore::productionBuildChannel;
    if (mode == Mode::help) {
        std::fputs(usage(developmentModes).c_str(), stdout);
        std::fflush(stdout);
        return 0;
    }
    if (mode == Mode::version) {
        const auto version =
            platform::BundleSettings::main().string("CFBundleShortVersionString");
        std::printf("quorvane %s\n", version.value_or("unknown").c_str());
        std::fflush(stdout);
        return 0;
    }
    if (const auto unknown = mode == Mode::desktop ? unknownArgument(arguments) : std::nullopt) {
        writeLine(unknown->starts_with('-') ? "quorvane: unrecognized option '" + *unknown + "'\n"
                                            : "quorvane: unexpected argument '" + *unknown + "'\n");
        std::fputs(usage(developmentModes).c_str(), stderr);
        std::fflush(stderr);
        return usageStatus;
    }
    // The modes that are clients of the broker reach the keychain where the broker is: in
    // the service's placement only the service opens the keychain's files. Decided before
    // anything uses the keychain.
    if (mode == Mode::mcp || mode == Mode::run || mode == Mode::desktop) {
        (void)BrokerComposition::placeKeychain();
    }
    switch (mode) {
        case Mode::selfTest:
            if (channel == MetadataStore::productionBuildChannel) {
                writeLine(selfTestRefusal);
                return unavailableInChannelStatus;
            }
            // The suites build the real views, so they run in the window's module, on this
            // (main) thread, with no display needed.
            return WindowModule::runSelfTests();
        case Mode::parityProof:
            if (channel != parityProofChannel) {
                writeLine(parityProofRefusal);
                return unavailableInChannelStatus;
            }
            return CommandLineSession::run([](const CommandLineSession& session) {
                // Armed before the proof starts; whichever ends first ends the process.
                session.endAfter(std::chrono::seconds(60), parityWatchdogStatus);
                return SignedXPCParityProof::run();
            });
        case Mode::mcp:
            return CommandLineSession::run([outputWasClosed](const CommandLineSession& session) {
                return runMCP(session, !outputWasClosed);
            });
        case Mode::run:
            return CommandLineSession::run([&arguments](const CommandLineSession& session) {
                return runRuntimeDelivery(session, arguments);
            });
        case Mode::help:
        case Mode::version:
        case Mode::desktop:
            break;
    }
    return runDesktopLaunch(argc, argv, arguments);
}

}  // namespace quorvane
