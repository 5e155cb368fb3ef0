/*
 * Turns a JSON test script into canned provider answers and a canned passphrase, so a service can
 * run without a real provider or a person to prompt. The reader either returns a whole script or
 * throws an invalidInput error. The executor then looks up each operation's answer by wire name,
 * and the prompt hands out the stored passphrase. Script values are fixed once read; the
 * executor's mutex covers just the log file.
 */
#include "QuorvaneBrokerService/ServiceTestScript.hpp"

#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/foundation/RecordJSON.hpp"
#include "QuorvaneCore/vocabulary/ProviderVocabulary.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "QuorvanePlatform/JSON.hpp"

namespace quorvane {

namespace {

using nlohmann::json;

// Never returns, so callers may use a lookup or parse result straight after the check that calls
// it.
[[noreturn]] void unreadable(const std::string& why) {
    throw QuorvaneError::invalidInput("The broker service's test script is unusable: " + why);
}

// Builds the error through its factory, because the constructors are private. The message is used
// by the first five kinds alone: "transport" with "line cut" reads "line cut", while "rateLimited"
// drops the message and keeps its fixed sentence.
QuorvaneError scriptedError(const std::string& name, const std::string& message) {
    using Kind = QuorvaneError::Kind;
    static const std::map<std::string, Kind> kinds = {
        {"invalidInput", Kind::invalidInput},
        {"policyDenied", Kind::policyDenied},
        {"unsupported", Kind::unsupported},
        {"transport", Kind::transport},
        {"storage", Kind::storage},
        {"authenticationFailed", Kind::authenticationFailed},
        {"permissionMissing", Kind::permissionMissing},
        {"destinationNotFound", Kind::destinationNotFound},
        {"rateLimited", Kind::rateLimited},
        {"upstreamUnavailable", Kind::upstreamUnavailable},
        {"providerResultInvalid", Kind::providerResultInvalid},
        {"resultUnknown", Kind::resultUnknown},
    };
    auto found = kinds.find(name);
    if (found == kinds.end()) {
        unreadable("it names an error this build does not know");
    }
    switch (found->second) {
        case Kind::invalidInput:
            return QuorvaneError::invalidInput(message);
        case Kind::policyDenied:
            return QuorvaneError::policyDenied(message);
        case Kind::unsupported:
            return QuorvaneError::unsupported(message);
        case Kind::transport:
            return QuorvaneError::transport(message);
        case Kind::storage:
            return QuorvaneError::storage(message);
        case Kind::authenticationFailed:
            return QuorvaneError::authenticationFailed();
        case Kind::permissionMissing:
            return QuorvaneError::permissionMissing();
        case Kind::destinationNotFound:
            return QuorvaneError::destinationNotFound();
        case Kind::rateLimited:
            return QuorvaneError::rateLimited();
        case Kind::upstreamUnavailable:
            return QuorvaneError::upstreamUnavailable();
        case Kind::providerResultInvalid:
            return QuorvaneError::providerResultInvalid();
        // Of the names in the table, only resultUnknown gets here. A kind added to the table
        // without its own case would also come out as resultUnknown.
        default:
            return QuorvaneError::resultUnknown();
    }
}

}  // namespace

// Keys that are absent keep the struct's defaults, and unknown keys are ignored. Failures to read,
// parse or convert end as invalidInput.
ServiceTestScript ServiceTestScript::read(const std::filesystem::path& file) {
    platform::Bytes bytes;
    try {
        bytes = platform::files::readFile(file);
    } catch (const std::exception&) {
        unreadable("it cannot be read");
    }
    auto parsed = platform::parseJSON(platform::toString(bytes));
    // Wiped before the shape check, so a file rejected there has its bytes cleared too.
    platform::wipe(bytes);
    if (!parsed || !parsed->is_object()) {
        unreadable("it is not a JSON object");
    }
    ServiceTestScript script;
    try {
        const json& document = *parsed;
        if (auto provider = document.find("provider"); provider != document.end()) {
            for (const auto& [operation, answer] : provider->items()) {
                ScriptedProviderAnswer scripted;
                // Each answer gets exactly one of error or result, which execute relies on. If
                // both are scripted, the error wins and the result fields are not read.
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
        // Searched through the mutable document, not the const reference, because the text is
        // overwritten in place below. The wipe has to come after the SecureBytes is built from
        // that same text.
        if (auto passphrase = (*parsed).find("passphrase"); passphrase != parsed->end()) {
            auto& text = passphrase->get_ref<std::string&>();
            script.passphrase =
                std::make_shared<const platform::SecureBytes>(platform::asBytes(text));
            platform::wipe(text.data(), text.size());
        }
        if (auto idle = document.find("idleSeconds"); idle != document.end()) {
            script.idleLimit = std::chrono::seconds(idle->get<std::int64_t>());
        }
        script.peersAsAnotherUser = document.value("peersAsAnotherUser", false);
        if (auto owner = document.find("runtimeDirectoryOwner"); owner != document.end()) {
            script.runtimeDirectoryOwner = owner->get<uid_t>();
        }
    } catch (const QuorvaneError&) {
        throw;
    } catch (const std::exception&) {
        unreadable("one of its values has the wrong type");
    }
    return script;
}

ScriptedProviderExecutor::ScriptedProviderExecutor(ServiceTestScript script)
    : script_(std::move(script)) {}

// The context is ignored by the other overload, so an empty one gives the same answer.
ActionResult ScriptedProviderExecutor::execute(Operation operation, const VaultSecret& credential) {
    return execute(operation, ProviderConnectionContext{}, credential);
}

ActionResult ScriptedProviderExecutor::execute(Operation operation,
                                               const ProviderConnectionContext&,
                                               const VaultSecret&) {
    const std::string& name = rawValue(operation);
    if (script_.providerLog) {
        // Held for the append alone, so concurrent calls write whole lines yet sleep through their
        // delays in parallel. Logging precedes the lookup, so refused operations are recorded too.
        std::lock_guard guard(logMutex_);
        std::ofstream(*script_.providerLog, std::ios::app) << name << '\n';
    }
    auto found = script_.provider.find(name);
    if (found == script_.provider.end()) {
        throw QuorvaneError::unsupported("The scripted provider has no answer for " + name + ".");
    }
    // Runs before the error check, so a scripted failure is delayed just like a result: with 250,
    // either arrives after at least 250 ms.
    std::this_thread::sleep_for(found->second.delay);
    if (found->second.error) {
        throw *found->second.error;
    }
    return *found->second.result;
}

ScriptedPassphrasePrompt::ScriptedPassphrasePrompt(
    std::shared_ptr<const platform::SecureBytes> passphrase)
    : passphrase_(std::move(passphrase)) {}

// The question's text is ignored. A null passphrase answers unavailable; otherwise each call
// builds a new SecureBytes, leaving the shared one in place for later prompts.
platform::OwnerPrompt::Answer ScriptedPassphrasePrompt::askPassphrase(const std::string&) {
    Answer answer;
    if (!passphrase_) {
        answer.outcome = Outcome::unavailable;
        return answer;
    }
    answer.outcome = Outcome::entered;
    answer.passphrase = platform::SecureBytes(passphrase_->view());
    return answer;
}

}  // namespace quorvane
