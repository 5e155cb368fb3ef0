#pragma once

// One project environment whose variables are authorised for two vault items (a single
// Stripe key and a two-field Twilio credential), a program in a directory of its own on
// the search path, and a runtime delivery service over it with a scripted owner, keychain,
// receipt log, audit trail and child launcher.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/runtime/RuntimeDelivery.hpp"
#include "QuorvaneCore/secrets/CompositeCredential.hpp"
#include "QuorvaneCoreTests/broker/BrokerFixtures.hpp"
#include "QuorvanePlatform/Files.hpp"
#include "Support/MemoryMappings.hpp"
#include "Support/MetadataDocumentBuilder.hpp"

namespace quorvane::runtimetest {

using brokertest::fixedID;
using brokertest::fixedTime;

// Stands in for the child: records what it was handed, then answers `status` or runs
// `start` in its place (which may start the real child).
class RecordingLauncher final : public RuntimeChildLauncher {
  public:
    struct Start {
        // The program the command names, and the arguments the owner approved.
        std::string program;
        std::uint64_t inode = 0;
        std::vector<std::string> arguments;
        // What was executed, and the words it was given after its own name.
        std::string executed;
        std::string argument0;
        std::vector<std::string> childArguments;
        // The files behind the descriptors the child keeps open.
        std::vector<std::string> inherited;
        std::filesystem::path workingDirectory;
        std::map<std::string, std::string> environment;
        // Whether every entry lay in memory excluded from core dumps.
        bool secureEntries = true;
    };

    std::int32_t run(const RuntimeStart& given, const std::filesystem::path& workingDirectory,
                     const platform::ChildEnvironment& environment) override {
        Start start;
        start.program = given.program.path().string();
        struct stat info {};
        if (::fstat(given.program.descriptor(), &info) == 0) {
            start.inode = static_cast<std::uint64_t>(info.st_ino);
        }
        start.arguments = given.commandArguments;
        start.executed = given.executed.path().string();
        start.argument0 = given.argument0;
        start.childArguments = given.arguments;
        for (const int descriptor : given.inheritedDescriptors) {
            std::error_code error;
            start.inherited.push_back(
                std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(descriptor), error)
                    .string());
        }
        start.workingDirectory = workingDirectory;
        for (const auto& name : environment.names()) {
            const auto value = *environment.value(name);
            start.environment[name] = std::string(value);
            const auto flags = quorvane::testing::mappingFlags(value.data());
            start.secureEntries =
                start.secureEntries && flags && quorvane::testing::hasMappingFlag(*flags, "dd");
        }
        starts.push_back(std::move(start));
        if (real) {
            return ProcessRuntimeChildLauncher().run(given, workingDirectory, environment);
        }
        return status;
    }

    std::vector<Start> starts;
    std::int32_t status = 0;
    // Starts the real child (after recording it).
    bool real = false;
};

struct RuntimeWorld : brokertest::ScriptedCollaborators {
    static constexpr const char* account = "quorvane.item.stripe";
    static constexpr const char* twilioAccount = "quorvane.item.twilio";
    // Shaped like a real key, so a leak of it is recognisable wherever it lands.
    static constexpr const char* secret = brokertest::BrokerWorld::credential;
    static constexpr const char* twilioSID = "AC0123456789abcdef0123456789abcdef";
    static constexpr const char* twilioToken = "twilio_token_CANARY_0123456789";

    quorvane::testing::TemporaryDirectory temp;
    std::filesystem::path bin = temp / "bin";
    std::filesystem::path work = temp / "work";
    std::shared_ptr<MetadataStore> store = std::make_shared<MetadataStore>(temp / "metadata");
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();

    UUID projectID = fixedID(1);
    UUID environmentID = fixedID(2);
    UUID stripeID = fixedID(4);
    UUID stripeVersion = fixedID(6);
    UUID stripeAuthorization = fixedID(7);
    UUID twilioID = fixedID(8);
    UUID sidAuthorization = fixedID(9);
    UUID tokenAuthorization = fixedID(10);

    // What the service sees as this process's environment; read at every call.
    std::map<std::string, std::string> environment;
    // Runs at each read of the environment, with the number of the read (from 1).
    std::function<void(int)> onEnvironmentRead;
    int environmentReads = 0;
    // The owner's answer; it may also change the world while the prompt is open.
    std::function<bool(const ApprovalDetails&)> answer = [](const ApprovalDetails&) {
        return true;
    };
    std::vector<ApprovalDetails> approvals;

    RuntimeWorld() {
        writeProgram(bin / "tool", "#!/bin/sh\nexit 0\n");
        std::filesystem::create_directories(work);
        environment = {{"PATH", bin.string()},
                       {"HOME", "/home/owner"},
                       {"LANG", "C.UTF-8"},
                       {"QUORVANE_METADATA_DIRECTORY", "/elsewhere"},
                       {"SSH_AUTH_SOCK", "/run/agent"}};
        vault->save(platform::asBytes(secret), account);
        std::map<CompositeCredentialField, VaultSecret> parts;
        parts.emplace(CompositeCredentialField::identifier, VaultSecret(platform::asBytes(twilioSID)));
        parts.emplace(CompositeCredentialField::secret, VaultSecret(platform::asBytes(twilioToken)));
        CompositeCredential::envelope(CompositeCredentialKind::identifierAndSecret, parts)
            .withBytes([&](platform::ByteView bytes) { vault->save(bytes, twilioAccount); });
        store->update([&](QuorvaneMetadata& document) { seed(document); });
    }

    static void writeProgram(const std::filesystem::path& path, const std::string& text,
                             mode_t mode = 0700) {
        std::filesystem::create_directories(path.parent_path());
        platform::files::atomicReplace(path, platform::asBytes(text));
        ::chmod(path.c_str(), mode);
    }

    void seed(QuorvaneMetadata& document) const {
        VaultItem twilio;
        twilio.id = twilioID;
        twilio.label = "Twilio";
        twilio.keychainAccount = twilioAccount;
        twilio.vaultID = Vault::defaultID;
        twilio.createdAt = fixedTime(-86400);
        twilio.fields = {VaultItem::defaultField(twilioID, "credential", twilioAccount, std::nullopt)};

        quorvane::testing::MetadataDocumentBuilder()
            .project(projectID, "Website", fixedTime(-86400))
            .environment(environmentID, projectID, "Staging", EnvironmentSensitivity::staging,
                         fixedTime(-86400))
            .item(brokertest::credentialItem(stripeID, "Stripe live key", std::nullopt, account,
                                             stripeVersion))
            .item(twilio)
            .appendTo(document);

        document.runtimeInjectionAuthorizations = {
            authorization(stripeAuthorization, stripeID, "STRIPE_KEY"),
            authorization(sidAuthorization, twilioID, "TWILIO_SID"),
            authorization(tokenAuthorization, twilioID, "TWILIO_TOKEN"),
        };
    }

    RuntimeInjectionAuthorization authorization(const UUID& id, const UUID& item,
                                                const std::string& name) const {
        return {id, item, projectID, environmentID, name, fixedTime(-3600)};
    }

    RuntimeRunRequest request(std::vector<std::string> command = {"tool", "--flag"}) const {
        return {projectID, environmentID, {{"STRIPE_KEY", stripeID, std::nullopt}},
                std::move(command)};
    }
    RuntimeRunRequest twilioRequest() const {
        return {projectID,
                environmentID,
                {{"TWILIO_TOKEN", twilioID, CompositeCredentialField::secret},
                 {"TWILIO_SID", twilioID, CompositeCredentialField::identifier}},
                {"tool"}};
    }

    RuntimeDeliveryService::Collaborators parts() {
        RuntimeDeliveryService::Collaborators parts;
        parts.metadata = store;
        parts.vault = vault;
        parts.receipts = receipts;
        parts.audit = audit;
        parts.launcher = launcher;
        parts.authenticator = authenticator;
        parts.environmentSource = [this] {
            ++environmentReads;
            if (onEnvironmentRead) {
                onEnvironmentRead(environmentReads);
            }
            return environment;
        };
        parts.now = [clock = clock] { return clock->now(); };
        parts.approve = [this](const ApprovalDetails& details) {
            approvals.push_back(details);
            return answer(details);
        };
        return parts;
    }

    RuntimeDeliveryOutcome deliver(const RuntimeRunRequest& request) {
        RuntimeDeliveryService service(parts());
        return service.deliver(request, work);
    }
    RuntimeDeliveryOutcome deliver() { return deliver(request()); }

    void change(const std::function<void(QuorvaneMetadata&)>& edit) { store->update(edit); }
};

}  // namespace quorvane::runtimetest
