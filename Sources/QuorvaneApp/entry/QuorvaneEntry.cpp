#include "QuorvaneApp/entry/QuorvaneEntry.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "QuorvaneApp/entry/BrokerComposition.hpp"
#include "QuorvaneApp/entry/CommandLineSession.hpp"
#include "QuorvaneApp/entry/WindowModule.hpp"
#include "QuorvaneApp/selfcheck/SignedXPCParityProof.hpp"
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
    // This build has no device account client yet, so the Mac reads as not linked: the
    // prompts say so, and nothing is refused.
    return std::string(ApprovalTexts::signedOutNotice);
}

QuorvaneEntry::Mode QuorvaneEntry::chooseMode(const std::vector<std::string>& arguments) {
    const auto end = std::find(arguments.begin(), arguments.end(), "--");
    const auto present = [&](std::string_view token) {
        return std::find(arguments.begin(), end, token) != end;
    };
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
    return Mode::desktop;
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
        case Mode::desktop:
            break;
    }
    return runDesktopLaunch(argc, argv, arguments);
}

}  // namespace quorvane
