#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "QuorvaneCore/broker/ProviderExecutor.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/metadata/ActionRecords.hpp"
#include "QuorvanePlatform/Bytes.hpp"
#include "QuorvanePlatform/OwnerAuthentication.hpp"

// What a test tells the service instead of the outside world: the provider's answers,
// the passphrase the owner types, how soon to exit when idle, and which peer or directory
// to play as another user's. Read from the file named by the service's test-script
// variable; a production build never reads one.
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
    // Typed at every passphrase prompt; without it no prompt reaches the owner.
    std::shared_ptr<const platform::SecureBytes> passphrase;
    std::optional<std::chrono::seconds> idleLimit;
    // Every peer reads as another user's.
    bool peersAsAnotherUser = false;
    // The user the runtime directory must belong to.
    std::optional<uid_t> runtimeDirectoryOwner;

    // {"provider": {"<operation>": {"summary", "fields"} or {"error": "<case>", "message"},
    // with "delayMilliseconds" on either}, "providerLog", "passphrase", "idleSeconds",
    // "peersAsAnotherUser", "runtimeDirectoryOwner"}. Throws QuorvaneError.invalidInput
    // for a file it cannot read.
    static ServiceTestScript read(const std::filesystem::path& file);
};

// The provider as the script has it. Records each call in the script's log.
class ScriptedProviderExecutor final : public ProviderExecutor {
  public:
    explicit ScriptedProviderExecutor(ServiceTestScript script);

    ActionResult execute(Operation operation, const VaultSecret& credential) override;
    ActionResult execute(Operation operation, const ProviderConnectionContext& context,
                         const VaultSecret& credential) override;

  private:
    ServiceTestScript script_;
    std::mutex logMutex_;
};

// Types the same passphrase at every prompt.
class ScriptedPassphrasePrompt final : public platform::OwnerPrompt {
  public:
    explicit ScriptedPassphrasePrompt(std::shared_ptr<const platform::SecureBytes> passphrase);

    bool isAvailable() const override { return true; }
    Answer askPassphrase(const std::string& reason) override;

  private:
    std::shared_ptr<const platform::SecureBytes> passphrase_;
};

}  // namespace quorvane
