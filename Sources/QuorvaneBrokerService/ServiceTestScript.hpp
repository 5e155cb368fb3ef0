#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "QuorvaneCore/broker/ProviderExecutor.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/ActionRecords.hpp"

// What a test tells the service instead of the outside world: the provider's answers,
// how soon to exit when idle, and which peer or directory to play as another user's. The
// owner's passphrase is not among them: the service asks the caller's owner prompt for
// it, as it does outside tests. Read, by the tests' scripted service alone, from the file
// named by the service's test-script variable; a production build never reads one.
namespace quorvane {

// One provider answer: a result, or an error, after an optional delay.
struct ScriptedProviderAnswer {
    std::optional<ActionResult> result;
    std::optional<QuorvaneError> error;
    std::chrono::milliseconds delay{0};
};

struct ServiceTestScript {
    // Answers by operation wire name; an operation without one is refused.
    std::map<std::string, ScriptedProviderAnswer> provider;
    // Where each provider call appends its operation's wire name, one per line.
    std::optional<std::filesystem::path> providerLog;
    std::optional<std::chrono::seconds> idleLimit;
    // Every peer reads as another user's.
    bool peersAsAnotherUser = false;
    // Every connection reads as a process of its own.
    bool peersApart = false;
    // The user the runtime directory must belong to.
    std::optional<uid_t> runtimeDirectoryOwner;
    // The build the negotiation names in place of the service's own; empty: none, as a
    // service from before the negotiation named one.
    std::optional<std::string> serviceBuild;
    // How long a turn of the owner's prompts lasts once another process waits, in place of
    // the queue's own.
    std::optional<std::chrono::milliseconds> contestedTurn;
};

// How a service of the tests' own reads its script and makes its scripted provider. The
// service itself has neither: only the tests' scripted service (Tests/Support) hands it
// this, so the program installed set-user-ID holds no scripted provider, and its
// test-script variable names nothing it could read.
struct ServiceScripting {
    std::function<ServiceTestScript(const std::filesystem::path& file)> read;
    std::function<std::shared_ptr<ProviderExecutor>(const ServiceTestScript& script)> executor;
};

}  // namespace quorvane
