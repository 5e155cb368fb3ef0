#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "QuorvaneBrokerClient/BrokerServiceEndpoint.hpp"
#include "QuorvaneBrokerClient/XPCBrokerClient.hpp"
#include "QuorvaneCore/broker/BrokerFacade.hpp"
#include "QuorvaneProviders/composition/BrokerServiceComposition.hpp"

namespace quorvane {

namespace platform {
class BundleSettings;
}

// Where this build runs its broker, by the one placement rule every mode follows: the
// bundle's broker transport setting declares the broker service installed beside the
// executable or a broker inside this process, and a declared service that is missing is
// refused, never replaced by holding the credentials here. `compose` is the only place
// that applies the rule and makes the broker; the modes bring their prompts and decide
// what a refusal means to them, so it does no input or output of its own. Nothing is
// remembered between two reads: removing the service changes the very next answer.
struct BrokerComposition {
    BrokerComposition() = delete;

    enum class Kind {
        // The broker runs in this process.
        inProcess,
        // The bundle declares the service and it is installed.
        xpc,
        // The bundle declares the service and it is not installed.
        xpcServiceMissing,
    };

    // Only the text "xpc" under the transport setting, character for character, declares
    // the service; no setting, a value that is not text or any other text (upper case,
    // blanks around it, "in-process") means in process, whether the service is installed
    // or not. `installRoot` is the directory the program is installed in.
    static Kind declaredKind(const platform::BundleSettings& settings,
                             const std::filesystem::path& installRoot);
    // The same for the running program.
    static Kind declaredKind();

    // Whether anything exists at the service's place in `installRoot`; what it is, whether
    // it can run or what it holds is not looked at (a service that cannot start fails its
    // negotiation instead). False for an empty root, an install directory that could not
    // be found.
    static bool nestedServiceIsPresent(const std::filesystem::path& installRoot);
    static bool nestedServiceIsPresent();

    // Where the service is installed: quorvane-broker-service in `installRoot`; empty for an
    // empty root.
    static std::filesystem::path nestedService(const std::filesystem::path& installRoot);
    // Where this program's service lies: the folder the account's service is installed
    // in, or, for a service of the user's own, the directory of the running executable
    // (empty when its path cannot be read).
    static std::filesystem::path installRootOfThisProgram();
    static std::filesystem::path serviceFolder(const BrokerServiceEndpoint& endpoint);

    static constexpr std::string_view missingServiceMessage =
        "This Quorvane build declares the XPC broker composition but its nested broker "
        "service is missing or unreadable. Quorvane will not fall back to holding credentials "
        "in this process; reinstall the application.";

    // What mends a refusal of the installed service in each mode when the process started
    // before Quorvane was installed again; each mode says its own before it composes a
    // broker (restartAdvice).
    static constexpr std::string_view restartAgentHost =
        "This quorvane --mcp started before Quorvane was installed again: restart the agent "
        "host that runs it, which starts the one installed now.";
    static constexpr std::string_view reopenWindow =
        "This window opened before Quorvane was installed again: quit Quorvane and open it "
        "again.";
    static constexpr std::string_view runAgain =
        "This quorvane --run started before Quorvane was installed again: run it again.";
    static void adviseRestart(std::string_view sentence);

    // What a caller brings for either placement: its role and prompts towards the
    // service, and the options of a broker made in this process.
    struct Request {
        BrokerConnectionRole role = BrokerConnectionRole::desktop;
        BrokerApprove serviceApprove;
        BrokerPair servicePair;
        std::shared_ptr<platform::OwnerPrompt> serviceOwnerPrompt;
        // Tells the owner of an approved request that did not go through.
        BrokerNotice serviceNotice;
        BrokerServiceComposition::BrokerOptions inProcess;
    };

    // What the rule is applied to. The service installed in `installRoot` is the program
    // the client starts when none answers at `endpoint` (whose own serviceExecutable is
    // replaced by it).
    struct Placement {
        const platform::BundleSettings& settings;
        std::filesystem::path installRoot;
        BrokerServiceEndpoint endpoint;
        // Makes the in-process broker; the process's own composition when null, made
        // only when a broker is made in this process.
        BrokerServiceComposition* inProcess = nullptr;

        // The running program's settings and install directory, the standard endpoint,
        // and the process's composition.
        static Placement ofThisProgram();
    };

    // Exactly one of the two is set: the broker, or the refusal of a declared service
    // that is missing (missingServiceMessage), for which no broker was made at all.
    struct Outcome {
        std::shared_ptr<DesktopBrokerFacade> broker;
        std::optional<std::string_view> refusal;
    };

    // The broker `placement` declares: the service's client, negotiated, or a broker
    // made in this process. A service that fails its negotiation throws what the
    // negotiation threw, its client invalidated first.
    static Outcome compose(const Placement& placement, Request request);
    // The same for the running program.
    static Outcome compose(Request request);

    // Where the placement puts the keychain: when the broker is the service, this
    // process's keychain (platform::Keychain::system()) becomes the service's, reached
    // over its keychain endpoint, and this process opens no keychain file; a broker in
    // this process keeps the keychain of the files. Before the first use of the keychain
    // only; answers whether the keychain is now the service's.
    static bool placeKeychain(const Placement& placement);
    static bool placeKeychain();

    // Where the placement puts this process's account (DeviceAccount::forOrigin): when the
    // broker is the service, the account is the service's, each operation one account
    // call over a desktop connection of this process's own, made at the first call and
    // made again after one failed at the connection; the owner is asked with the
    // keychain's passphrase prompt when an operation needs their consent. So the
    // account's session, device key and pending link never reach this process. A broker
    // in this process keeps the account of its own records. Before the first use of the
    // account only; answers whether the account is now the service's. `placement` (its
    // settings included) must outlive the process's use of the account.
    static bool placeAccount(const Placement& placement);
    static bool placeAccount();
};

}  // namespace quorvane
