#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvaneCore/broker/ApprovalDetails.hpp"
#include "QuorvaneCore/foundation/CoreServices.hpp"
#include "QuorvaneCore/foundation/CoreTypes.hpp"
#include "QuorvaneCore/metadata/AuditEvent.hpp"
#include "QuorvaneCore/metadata/Models.hpp"
#include "QuorvaneCore/runtime/ExecutableIdentity.hpp"
#include "QuorvaneCore/runtime/RuntimeChildLauncher.hpp"
#include "QuorvaneCore/runtime/RuntimeRunArguments.hpp"
#include "QuorvaneCore/secrets/VaultSecret.hpp"

namespace quorvane {

// What one delivery came to: the child's status and what its receipts are filed under.
struct RuntimeDeliveryOutcome {
    // What the launcher answered: the child's exit code, or 128 plus the signal number.
    std::int32_t exitStatus = 0;
    // The request's variable names, in request order.
    std::vector<std::string> variableNames;
    // Shared by every receipt line of the delivery.
    UUID correlationID;

    friend bool operator==(const RuntimeDeliveryOutcome&, const RuntimeDeliveryOutcome&) = default;
};

// Starts one local command with approved vault values added to its environment, after
// the owner approved exactly that command with those values and authenticated, or
// refuses. Every variable must be authorised for its project environment, vault item and
// name; the program (with the interpreter of a "#!" program and the script its arguments
// name) is pinned by its identity and checked again after the approval, after the owner
// authentication and right before the start, and the child is started from the very
// descriptors its last identity was read through. Every call that gets as far as its pending line leaves its lines in the
// receipt log and its events in the audit list; none of them ever carries a value.
//
// Calls are serialised; a call blocks its caller through the owner's prompts and until
// the child has ended.
class RuntimeDeliveryService {
  public:
    static constexpr std::string_view operation = "runtime.env.deliver";
    // Seconds an approval stays usable, from the moment the owner approved.
    static constexpr double approvalLifetime = 60;
    // What the child gets of this process's environment, when it is set there.
    static constexpr std::array<std::string_view, 11> baseEnvironmentNames = {
        "PATH", "HOME", "USER", "LOGNAME", "SHELL", "TMPDIR",
        "LANG", "LC_ALL", "LC_CTYPE", "TERM", "TZ"};

    static constexpr std::string_view changedBeforeExecutionMessage =
        "The approved runtime delivery changed before execution.";
    static constexpr std::string_view changedAfterApprovalMessage =
        "The command to run changed after it was approved; nothing was started.";
    // How the approval names a program or script it could not identify: the words it
    // uses for an agent host it cannot identify.
    static constexpr std::string_view unidentifiedProgram = "An unidentified program";

    using EnvironmentSource = std::function<std::map<std::string, std::string>()>;
    using Clock = std::function<Date()>;
    using Approve = std::function<bool(const ApprovalDetails& details)>;

    // `metadata`, `vault`, `launcher` and `approve` are required. Absent `receipts`,
    // `audit` and `authenticator` are a receipt log in the metadata directory that closes
    // dangling actions, the metadata document's audit list, and the local owner
    // authentication; an absent environment source reads this process's environment at
    // every call, an absent clock is the system clock.
    struct Collaborators {
        std::shared_ptr<MetadataStore> metadata;
        std::shared_ptr<SecretVault> vault;
        std::shared_ptr<ReceiptPersisting> receipts;
        std::shared_ptr<AuditPersisting> audit;
        std::shared_ptr<RuntimeChildLauncher> launcher;
        std::shared_ptr<OwnerAuthenticating> authenticator;
        EnvironmentSource environmentSource;
        Clock now;
        Approve approve;
    };

    // Throws QuorvaneError::invalidInput when a required collaborator is missing. Touches
    // no file.
    explicit RuntimeDeliveryService(Collaborators collaborators);
    RuntimeDeliveryService(const RuntimeDeliveryService&) = delete;
    RuntimeDeliveryService& operator=(const RuntimeDeliveryService&) = delete;

    // Delivers `request` from `workingDirectory` (absolute). The child's status, zero or
    // not, is the outcome; a refusal throws a QuorvaneError, or a collaborator's error
    // unchanged.
    RuntimeDeliveryOutcome deliver(const RuntimeRunRequest& request,
                                   const std::filesystem::path& workingDirectory);

  private:
    // A request resolved against one metadata document.
    struct Resolution {
        Project project;
        Environment environment;
        std::map<std::string, VaultItem> items;
        std::map<std::string, RuntimeInjectionAuthorization> authorizations;
    };
    // Everything one call pins before the prompt and compares afterwards.
    struct Snapshot {
        Resolution resolution;
        ExecutableIdentity identity;
        std::string digest;
    };
    using Values = std::vector<std::pair<std::string, VaultSecret>>;
    // This process's environment as the call first read it: where the command word was
    // looked for, and where env in a "#!" line looks for its interpreter.
    using SearchEnvironment = std::map<std::string, std::string>;

    static Resolution resolve(const RuntimeRunRequest& request, const QuorvaneMetadata& document);
    static std::string digest(const RuntimeRunRequest& request, const Resolution& resolution,
                              const std::filesystem::path& executable,
                              const std::vector<std::string>& arguments,
                              const std::filesystem::path& workingDirectory,
                              const ExecutableIdentity& identity);
    // How many vault items the variables take their values from.
    static std::size_t credentialCount(const RuntimeRunRequest& request,
                                       const Resolution& resolution);
    static std::vector<std::string> variableLines(const RuntimeRunRequest& request,
                                                  const Resolution& resolution);
    // The identity of the program's interpreter and script, as the approval shows it.
    static std::vector<std::string> identityLines(const ExecutableIdentity& identity);
    static AuditDecision terminalDecision(const std::exception_ptr& error);

    Snapshot snapshot(const RuntimeRunRequest& request, const std::filesystem::path& executable,
                      const std::vector<std::string>& arguments,
                      const std::filesystem::path& workingDirectory,
                      const SearchEnvironment& searchEnvironment);
    // The approval still fresh, then everything resolved and captured again to the same
    // digest; answers the identity of that capture.
    ExecutableIdentity recheck(const RuntimeRunRequest& request,
                               const std::filesystem::path& executable,
                               const std::vector<std::string>& arguments,
                               const std::filesystem::path& workingDirectory,
                               const SearchEnvironment& searchEnvironment, Date approvedAt,
                               const std::string& approvedDigest);
    Values readValues(const RuntimeRunRequest& request, const Resolution& resolution,
                      const std::string& programName, const OwnerAuthentication& authentication);

    std::int32_t spawn(const Values& secrets, const std::filesystem::path& executable,
                       const std::vector<std::string>& arguments,
                       const std::filesystem::path& workingDirectory,
                       const SearchEnvironment& searchEnvironment,
                       const ExecutableIdentity& expected);
    using Body = std::function<void(const platform::ChildEnvironment& environment)>;
    static void withDeliveredEnvironment(const Values& pairs, std::size_t next,
                                         platform::ChildEnvironment& environment,
                                         const Body& body);

    // Runs the receipt log's recovery once, telling the owner's activity what it closed.
    void recordRecovery();
    void appendReceipt(const RuntimeRunRequest& request, const UUID& correlationID,
                       const std::string& requestDigest, AuditDecision decision,
                       std::string_view result);
    // One line of the call: the receipt, then its audit event, whose failure is dropped.
    // The receipt log's error leaves here.
    void record(const RuntimeRunRequest& request, const UUID& correlationID,
                const std::string& requestDigest, AuditDecision decision,
                std::string_view result);
    // The audit event of one line, naming the call's request.
    void project(const RuntimeRunRequest& request, const UUID& correlationID,
                 AuditDecision decision, std::string_view result);
    // Records a refusal with `result` and the decision of `error`, then throws `error`,
    // or the receipt log's error when the line could not be written.
    [[noreturn]] void refuse(const RuntimeRunRequest& request, const UUID& correlationID,
                             const std::string& requestDigest, std::string_view result,
                             const std::exception_ptr& error,
                             std::optional<AuditDecision> decision = std::nullopt);

    std::shared_ptr<MetadataStore> metadata_;
    std::shared_ptr<SecretVault> vault_;
    std::shared_ptr<ReceiptPersisting> receipts_;
    std::shared_ptr<AuditPersisting> audit_;
    std::shared_ptr<RuntimeChildLauncher> launcher_;
    std::shared_ptr<OwnerAuthenticating> authenticator_;
    EnvironmentSource environmentSource_;
    Clock now_;
    Approve approve_;
    std::mutex calls_;
    bool recoveryRecorded_ = false;
};

}  // namespace quorvane
