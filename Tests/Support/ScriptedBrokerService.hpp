#pragma once

#include <filesystem>
#include <mutex>

#include "QuorvaneBrokerService/ServiceTestScript.hpp"
#include "QuorvaneCore/broker/ProviderExecutor.hpp"

// The broker service as the tests run it: the real service's code, with a script of the
// test's in place of the outside world (see ServiceTestScript). The program installed for
// the account never links this.
namespace quorvane {

// {"provider": {"<operation>": {"summary", "fields"} or {"error": "<case>", "message"},
// with "delayMilliseconds" on either}, "providerLog", "idleSeconds",
// "peersAsAnotherUser", "peersApart", "runtimeDirectoryOwner", "serviceBuild",
// "contestedTurnMilliseconds"}.
// Throws QuorvaneError.invalidInput for a file it cannot read.
ServiceTestScript readServiceTestScript(const std::filesystem::path& file);

// The provider as the script has it. Records each call in the script's log.
class ScriptedProviderExecutor final : public ProviderExecutor, public ConnectionVerifier {
  public:
    explicit ScriptedProviderExecutor(ServiceTestScript script);

    ActionResult execute(Operation operation, const VaultSecret& credential) override;
    ActionResult execute(Operation operation, const ProviderConnectionContext& context,
                         const VaultSecret& credential) override;
    // Answers from the script's entry "<provider>.verify" (logged under that name): its
    // error, or evidence for exactly the item shown, its principal the entry's "principal"
    // field (else "octocat").
    ConnectionVerification verify(const Connection& connection, const VaultItem& item,
                                  const VaultSecret& credential) override;

  private:
    const ScriptedProviderAnswer& answer(const std::string& name);

    ServiceTestScript script_;
    std::mutex logMutex_;
};

// The reading and the scripted provider, for runBrokerService and for tests that compose
// the service's broker in their own process.
const ServiceScripting& scriptedServiceSupport();

}  // namespace quorvane
