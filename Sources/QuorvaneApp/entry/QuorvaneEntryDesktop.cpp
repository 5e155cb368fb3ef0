#include <cstdio>
#include <optional>
#include <string>

#include "QuorvaneApp/entry/BrokerComposition.hpp"
#include "QuorvaneApp/entry/DeepLinkHandOver.hpp"
#include "QuorvaneApp/entry/QuorvaneEntry.hpp"
#include "QuorvaneApp/entry/WindowModule.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/BundleSettings.hpp"
#include "QuorvanePlatform/Keychain.hpp"
#include "QuorvanePlatform/WaitingPrompts.hpp"
#include "QuorvanePresentation/navigation/DeepLinks.hpp"

namespace quorvane {

int QuorvaneEntry::runDesktopLaunch(int argc, char** argv,
                                    const std::vector<std::string>& arguments) {
    // A launch that carries a quorvane:// link gives it to the instance already running
    // for this user and ends; only when none runs does it carry on. Nothing of Qt is
    // loaded for that.
    if (const auto link = DeepLinkHandOver::linkArgument(arguments)) {
        // A link with a control character in it is no link: it is refused, whether or not a
        // window runs, and nothing opens.
        if (DeepLinkHandOver::malformed(*link)) {
            std::fprintf(stderr, "%s\n", std::string(DeepLinkHandOver::malformedLine).c_str());
            std::fflush(stderr);
            return DeepLinkHandOver::withheldStatus;
        }
        // A link that opens nothing is said so, and goes where any link goes.
        if (const auto line = DeepLinkHandOver::unroutedLine(*link)) {
            std::fprintf(stderr, "%s\n", line->c_str());
            std::fflush(stderr);
        }
        const auto directory = DeepLinks::handOverDirectory(MetadataStore::processEnvironment(),
                                                            platform::BundleSettings::main());
        // The link goes at once only to the process the broker service counts as the window
        // (or, where no service says who that is, to whatever listens): any other listener is
        // for the window module to decide, as a start without a link decides who comes
        // forward.
        const auto standing = []() -> std::optional<platform::PromptStandingNow> {
            (void)BrokerComposition::placeKeychain();
            return platform::Keychain::system()->promptStanding();
        };
        if (directory && DeepLinkHandOver::handsOverAtOnce(*directory, standing)) {
            const auto outcome = DeepLinkHandOver::handOver(*directory, *link);
            if (const auto line = DeepLinkHandOver::refusalLine(outcome)) {
                // A window of this launch's own would not take the link either: nothing
                // opens.
                std::fprintf(stderr, "%s\n", std::string(*line).c_str());
                std::fflush(stderr);
                return DeepLinkHandOver::withheldStatus;
            }
            if (outcome != DeepLinkHandOver::Outcome::noInstance) {
                return 0;
            }
        }
    }
    if (!WindowModule::displayNamed()) {
        std::fprintf(stderr, "%s\n", std::string(WindowModule::noDisplayLine).c_str());
        std::fflush(stderr);
        return WindowModule::unavailableStatus;
    }
    // The window, its launch work (the receipts a crash left pending are closed once)
    // and its event loop run in the window module, on this thread.
    return WindowModule::run(argc, argv);
}

}  // namespace quorvane
