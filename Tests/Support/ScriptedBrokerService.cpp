/*
 * Reads a JSON test script into a ServiceTestScript and plays its provider entries back as
 * results, errors and delays. readServiceTestScript converts the script up front, so an entry it
 * cannot convert fails there and not in the middle of a provider call. ScriptedProviderExecutor
 * keeps its own copy of the script, and execute and verify both find their entry by name through
 * answer, which logs the call and waits before handing it over. scriptedServiceSupport joins the
 * reader and a factory for the executor into the pair of callbacks the service takes.
 */
#include "Support/ScriptedBrokerService.hpp"

#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvanePlatform/Clock.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {

namespace {

using nlohmann::json;

[[noreturn]] void unreadable(const std::string& why) {
    throw QuorvaneError::invalidInput("The broker service's test script is unusable: " + why);
}

// The message reaches only the first five cases. For the others it is dropped, so "rateLimited"
// with a "message" gives the same error as without one.
QuorvaneError scriptedError(const std::string& name, const std::string& message) {
    using Make = QuorvaneError (*)(const std::string&);
    static const std::map<std::string, Make> cases = {
        {"invalidInput", [](const std::string& m) { return QuorvaneError::invalidInput(m); }},
        {"policyDenied", [](const std::string& m) { return QuorvaneError::policyDenied(m); }},
        {"unsupported", [](const std::string& m) { return QuorvaneError::unsupported(m); }},
        {"transport", [](const std::string& m) { return QuorvaneError::transport(m); }},
        {"storage", [](const std::string& m) { return QuorvaneError::storage(m); }},
        {"authenticationFailed",
         [](const std::string&) { return QuorvaneError::authenticationFailed(); }},
        {"permissionMissing",
         [](const std::string&) { return QuorvaneError::permissionMissing(); }},
        {"destinationNotFound",
         [](const std::string&) { return QuorvaneError::destinationNotFound(); }},
        {"rateLimited", [](const std::string&) { return QuorvaneError::rateLimited(); }},
        {"upstreamUnavailable",
         [](const std::string&) { return QuorvaneError::upstreamUnavailable(); }},
        {"providerResultInvalid",
         [](const std::string&) { return QuorvaneError::providerResultInvalid(); }},
        {"resultUnknown", [](const std::string&) { return QuorvaneError::resultUnknown(); }},
    };
    auto found = cases.find(name);
    if (found == cases.end()) {
        // Does not return, so found is a real entry below.
        unreadable("it names an error this build does not know");
    }
    return found->second(message);
}

}  // namespace

ServiceTestScript readServiceTestScript(const std::filesystem::path& file) {
    platform::Bytes bytes;
    try {
        bytes = platform::files::readFile(file);
    } catch (const std::exception&) {
        unreadable("it cannot be read");
    }
    auto parsed = platform::parseJSON(platform::toString(bytes));
    platform::wipe(bytes);
    // Valid JSON is not enough: `[]` parses but is refused, since the lookups below go by key.
    if (!parsed || !parsed->is_object()) {
        unreadable("it is not a JSON object");
    }
    ServiceTestScript script;
    try {
        const json& document = *parsed;
        if (auto provider = document.find("provider"); provider != document.end()) {
            for (const auto& [operation, answer] : provider->items()) {
                ScriptedProviderAnswer scripted;
                // An entry with both an error and a result counts as an error. One of the two is
                // set for each entry, which execute and verify rely on when they dereference
                // result.
                if (answer.contains("error")) {
                    scripted.error = scriptedError(answer["error"].get<std::string>(),
                                                   answer.value("message", ""));
                } else {
                    scripted.result = ActionResult::fromJSON(answer);
                }
                scripted.delay = std::chrono::milliseconds(answer.value("delayMilliseconds", 0));
                script.provider.emplace(operation, std::move(scripted));
            }
        }
        if (auto log = document.find("providerLog"); log != document.end()) {
            script.providerLog = log->get<std::string>();
        }
        // A string such as "5" throws here and is reported as a wrong type. A fraction is cut off:
        // 2.7 gives 2 seconds.
        if (auto idle = document.find("idleSeconds"); idle != document.end()) {
            script.idleLimit = std::chrono::seconds(idle->get<std::int64_t>());
        }
        // The default covers only an absent key; a value that is not a boolean still throws.
        script.peersAsAnotherUser = document.value("peersAsAnotherUser", false);
        script.peersApart = document.value("peersApart", false);
        if (auto owner = document.find("runtimeDirectoryOwner"); owner != document.end()) {
            script.runtimeDirectoryOwner = owner->get<uid_t>();
        }
        if (auto build = document.find("serviceBuild"); build != document.end()) {
            script.serviceBuild = build->get<std::string>();
        }
        if (auto turn = document.find("contestedTurnMilliseconds"); turn != document.end()) {
            script.contestedTurn = std::chrono::milliseconds(turn->get<std::int64_t>());
        }
    } catch (const QuorvaneError&) {
        // Keeps the wording of errors such as scriptedError's unknown name. Handlers are tried in
        // order, so this one stays ahead of the general one.
        throw;
    } catch (const std::exception&) {
        unreadable("one of its values has the wrong type");
    }
    return script;
}

ScriptedProviderExecutor::ScriptedProviderExecutor(ServiceTestScript script)
    : script_(std::move(script)) {}

ActionResult ScriptedProviderExecutor::execute(Operation operation, const VaultSecret& credential) {
    return execute(operation, ProviderConnectionContext{}, credential);
}

// The operation alone picks the answer; context and credential have no effect on it.
ActionResult ScriptedProviderExecutor::execute(Operation operation,
                                               const ProviderConnectionContext&,
                                               const VaultSecret&) {
    const ScriptedProviderAnswer& found = answer(rawValue(operation));
    if (found.error) {
        // Throws a copy, so the entry can answer the next call too.
        throw *found.error;
    }
    return *found.result;
}

ConnectionVerification ScriptedProviderExecutor::verify(const Connection& connection,
                                                        const VaultItem& item,
                                                        const VaultSecret&) {
    const ScriptedProviderAnswer& found = answer(connection.provider.rawValue() + ".verify");
    if (found.error) {
        throw *found.error;
    }
    ConnectionVerification verification;
    // An item without a credential version gets a default-constructed UUID.
    verification.credentialVersion = item.credentialVersion.value_or(UUID());
    verification.keychainAccount = item.keychainAccount;
    verification.providerContractRevision =
        ConnectionVerification::contractRevision(connection.provider);
    // Rounded down to whole seconds, so 12:00:05.9 becomes 12:00:05 and is never ahead of the
    // clock.
    verification.verifiedAt =
        std::chrono::floor<std::chrono::seconds>(platform::SystemClock::shared().now());
    const auto principal = found.result->fields.find("principal");
    verification.principalLabel =
        principal == found.result->fields.end() ? std::string("octocat") : principal->second;
    verification.scopeStatus = ScopeStatus::known;
    return verification;
}

// The reference points into script_, so it holds only while this executor lives and its entries
// stay unchanged.
const ScriptedProviderAnswer& ScriptedProviderExecutor::answer(const std::string& name) {
    if (script_.providerLog) {
        // Logged before the lookup, so a call without an answer is recorded too. The stream closes
        // within its statement, so the line is written out before the delay starts, and the lock
        // ends with this block, so concurrent calls do not wait out each other's delays.
        std::lock_guard guard(logMutex_);
        std::ofstream(*script_.providerLog, std::ios::app) << name << '\n';
    }
    auto found = script_.provider.find(name);
    if (found == script_.provider.end()) {
        throw QuorvaneError::unsupported("The scripted provider has no answer for " + name + ".");
    }
    // Errors are delayed as well, since the caller throws only after this returns.
    std::this_thread::sleep_for(found->second.delay);
    return found->second;
}

// Built once, on the first call, and kept until the program ends, so callers may hold the
// reference.
const ServiceScripting& scriptedServiceSupport() {
    static const ServiceScripting support{
        [](const std::filesystem::path& file) { return readServiceTestScript(file); },
        [](const ServiceTestScript& script) -> std::shared_ptr<ProviderExecutor> {
            return std::make_shared<ScriptedProviderExecutor>(script);
        }};
    return support;
}

}  // namespace quorvane
