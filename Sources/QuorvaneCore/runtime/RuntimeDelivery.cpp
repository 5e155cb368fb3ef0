/*
 * Runs one command with vault values in its environment, once the owner has approved that run and
 * unlocked the credentials. deliver drives it: snapshot hashes the metadata and the program's
 * identity into a digest, the owner is asked, and recheck takes the snapshot again before the
 * unlock and again between reading the values and starting the child, refusing on a different
 * digest. Receipts go ahead of the audit events, and a receipt that cannot be appended stops the
 * call. Failures after the approval mostly leave through refuse, which records and rethrows. The
 * calls_ mutex is held for the whole delivery.
 */
#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/foundation/OwnerPromptLines.hpp"
#include "QuorvaneCore/runtime/RuntimeDelivery.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "QuorvaneCore/broker/AuditStore.hpp"
#include "QuorvaneCore/broker/DurableReceipt.hpp"
#include "QuorvaneCore/broker/ReceiptRecovery.hpp"
#include "QuorvaneCore/broker/ReceiptStore.hpp"
#include "QuorvaneCore/broker/WaitingForTheOwner.hpp"
#include "QuorvaneCore/delivery/CredentialDelivery.hpp"
#include "QuorvaneCore/foundation/PromptRows.hpp"
#include "QuorvaneCore/foundation/QuorvaneError.hpp"
#include "QuorvaneCore/foundation/Redactor.hpp"
#include "QuorvaneCore/keychain/KeychainVault.hpp"
#include "QuorvaneCore/keychain/OwnerAuthentication.hpp"
#include "QuorvaneCore/metadata/MetadataStore.hpp"
#include "QuorvanePlatform/Crypto.hpp"
#include "QuorvanePlatform/OwnerPromptQueue.hpp"
#include "QuorvanePlatform/Text.hpp"

namespace quorvane {

namespace {

using std::filesystem::path;

// The receipts it leaves at the owner's prompts are closed, once its process is gone, as a
// run's refusal (WaitingForTheOwner::callerGone), which knows its operation by this name.
static_assert(RuntimeDeliveryService::operation == "runtime.env.deliver");
using platform::text::counted;
using platform::text::joined;

// First entry of the digest, so changing this text changes the digest of an otherwise identical
// request.
constexpr const char* digestTag = "quorvane.runtime.env.deliver.v2";
constexpr const char* deniedReceipt = "The human denied local runtime delivery.";
constexpr const char* beforeUnlockReceipt =
    "The approved runtime delivery changed before the credentials were unlocked.";
constexpr const char* unlockConsequence = "nothing was delivered.";
constexpr const char* afterUnlockReceipt =
    "Runtime authorization changed or expired after Quorvane's passphrase was accepted.";

std::vector<std::string> namesOf(const RuntimeRunRequest& request) {
    std::vector<std::string> names;
    for (const auto& variable : request.variables) {
        names.push_back(variable.name);
    }
    return names;
}

// The working directory as every text of the call names it: absolute, standardised,
// without a trailing separator.
path standardisedDirectory(const path& directory) {
    // Works on the text alone: "/work/app/../api/" normalises to "/work/api/" and ends as
    // "/work/api". No link is resolved. The size test keeps the root directory, which is "/" and
    // would otherwise become empty.
    std::string text = directory.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

}  // namespace

RuntimeDeliveryService::RuntimeDeliveryService(Collaborators collaborators)
    : metadata_(std::move(collaborators.metadata)),
      vault_(std::move(collaborators.vault)),
      receipts_(std::move(collaborators.receipts)),
      audit_(std::move(collaborators.audit)),
      launcher_(std::move(collaborators.launcher)),
      authenticator_(std::move(collaborators.authenticator)),
      environmentSource_(std::move(collaborators.environmentSource)),
      now_(std::move(collaborators.now)),
      approve_(std::move(collaborators.approve)) {
    // These four have no default here, so a missing one is refused at construction. The receipts,
    // the audit store and the authenticator may arrive empty and go to fillRecordingDefaults,
    // which is handed metadata_ and so runs after this test.
    if (!metadata_ || !vault_ || !launcher_ || !approve_) {
        throw QuorvaneError::invalidInput(
            "A runtime delivery needs the metadata store, the protected-value vault, a child "
            "launcher and an approval prompt.");
    }
    fillRecordingDefaults(metadata_, receipts_, audit_, authenticator_);
    if (!environmentSource_) {
        environmentSource_ = [] { return MetadataStore::processEnvironment(); };
    }
    if (!now_) {
        // Approval age and the times on receipts and audit events all come from now_, so a clock
        // passed in by the caller governs all of them.
        now_ = [] { return platform::SystemClock::shared().now(); };
    }
}

// --- Resolution and digest ----------------------------------------------------------------

RuntimeDeliveryService::Resolution RuntimeDeliveryService::resolve(
    const RuntimeRunRequest& request, const QuorvaneMetadata& document) {
    // Works on the document it is given and loads nothing itself, so one call judges the project,
    // the environment, the authorizations and the items against the same state of the metadata.
    const Project* project = firstWithID(document.projects, request.projectID);
    const Environment* environment = firstWithID(document.environments, request.environmentID);
    // Both IDs may exist and still not belong together: the environment must name this project as
    // its own. The null tests come first because the last comparison reads through both pointers.
    if (project == nullptr || environment == nullptr || environment->projectID != project->id) {
        throw QuorvaneError::policyDenied(
            "That project and environment are not a valid pair in this Quorvane.");
    }
    Resolution resolution{*project, *environment, {}, {}};
    for (const auto& variable : request.variables) {
        RuntimeRunArguments::validate(variable.name);
        if (variable.sourceField) {
            CredentialDeliverySource::validate(variable.sourceField);
        }
        const RuntimeInjectionAuthorization* authorization = nullptr;
        for (const auto& candidate : document.runtimeInjectionAuthorizations) {
            // All four must match. An authorization for the same item and variable in another
            // environment does not count, nor does one for the same variable fed from another
            // item.
            if (candidate.vaultItemID == variable.vaultItemID &&
                candidate.projectID == project->id && candidate.environmentID == environment->id &&
                candidate.variableName == variable.name) {
                authorization = &candidate;
                break;
            }
        }
        if (authorization == nullptr) {
            throw QuorvaneError::policyDenied(
                variable.name +
                " is not authorized for runtime delivery from that vault item in this project and "
                "environment. Authorize it in Quorvane first.");
        }
        // Looked up after the authorization has matched, so an unauthorized request gets the same
        // refusal whatever state its vault item is in.
        VaultItem item = MetadataRemoval::requireUsableVaultItem(variable.vaultItemID, document);
        resolution.items.insert_or_assign(variable.name, std::move(item));
        resolution.authorizations.insert_or_assign(variable.name, *authorization);
    }
    return resolution;
}

std::string RuntimeDeliveryService::digest(const RuntimeRunRequest& request,
                                           const Resolution& resolution, const path& executable,
                                           const std::vector<std::string>& arguments,
                                           const path& workingDirectory,
                                           const ExecutableIdentity& identity) {
    // Whatever goes in here is what recheck can notice: a renamed project, an environment switched
    // to production, another working directory or a changed program identity each alters the
    // entries and so the hash. A new fact the owner's decision rests on has to be added here as
    // well as to the prompt.
    std::vector<std::string> entries = {
        digestTag,
        request.projectID.toString(),
        resolution.project.name,
        request.environmentID.toString(),
        resolution.environment.name,
        resolution.environment.isProduction() ? "production" : "standard",
        workingDirectory.string(),
        executable.string(),
        std::to_string(arguments.size()),
    };
    const auto fields = identity.canonicalFields();
    entries.insert(entries.end(), fields.begin(), fields.end());
    // Arguments keep their given order, since swapping two of them is a different command. The
    // variables below are sorted instead.
    entries.insert(entries.end(), arguments.begin(), arguments.end());
    // Names are ASCII; std::string orders them byte by byte.
    std::vector<const RuntimeRunRequest::Variable*> sorted;
    for (const auto& variable : request.variables) {
        // Pointers into request.variables, which stays unchanged for the whole call, so sorting
        // moves no variable and leaves the request's own order alone.
        sorted.push_back(&variable);
    }
    // The order in which variables were asked for does not change the digest: a request for B then
    // A hashes like one for A then B.
    std::sort(sorted.begin(), sorted.end(),
              [](const auto* a, const auto* b) { return a->name < b->name; });
    for (const auto* variable : sorted) {
        const auto item = resolution.items.find(variable->name);
        const auto authorization = resolution.authorizations.find(variable->name);
        const bool hasItem = item != resolution.items.end();
        entries.push_back(variable->name);
        entries.push_back(variable->vaultItemID.toString());
        entries.push_back(hasItem ? item->second.keychainAccount : "none");
        // Replacing the stored credential between approval and recheck shows up here as another
        // version, although account and label may be the same. An absent value is written as
        // "none", so the entry keeps its place in the list.
        entries.push_back(hasItem && item->second.credentialVersion
                              ? item->second.credentialVersion->toString()
                              : "none");
        entries.emplace_back("sourceField");
        entries.push_back(variable->sourceField ? wireName(*variable->sourceField) : "none");
        // The authorization's own ID is hashed, not merely the fact that one exists, so a matching
        // authorization under another ID no longer fits the approval.
        entries.push_back(authorization != resolution.authorizations.end()
                              ? authorization->second.id.toString()
                              : "none");
    }
    return platform::crypto::sha256Hex(joined(entries, "|"));
}

// Groups the variables in order of first appearance: lineOf maps the key of an item and field to
// an index in values. With A and C both from item X and B from item Y, none with a field, A opens
// index 0, B opens index 1 and C finds index 0 again, which gives two lines, "A, C" with X's label
// and "B" with Y's.
std::vector<std::string> RuntimeDeliveryService::variableLines(const RuntimeRunRequest& request,
                                                               const Resolution& resolution) {
    // One line a value: the variables that carry the same field of the same item share
    // theirs, so one credential under two names reads once, with both names.
    struct Value {
        std::vector<std::string> names;
        std::string described;
    };
    std::vector<Value> values;
    std::map<std::string, std::size_t> lineOf;
    for (const auto& variable : request.variables) {
        const auto item = resolution.items.find(variable.name);
        std::string described = item != resolution.items.end()
                                    ? item->second.label
                                    : std::string("the named vault item");
        if (variable.sourceField) {
            described += " \u00B7 " + std::string(defaultLabel(*variable.sourceField));
        }
        // The field is part of the key, so two fields of one item get two lines. A variable
        // without an item is keyed by its own name and therefore does not merge with another such
        // variable.
        const std::string key =
            item != resolution.items.end()
                ? item->second.id.toString() + "|" +
                      (variable.sourceField ? wireName(*variable.sourceField) : "")
                : "unresolved|" + variable.name;
        // values.size() is the index the new entry is about to take, so the emplace has to come
        // before the push_back. For a key already present, emplace leaves the stored index as it
        // is and added is false.
        const auto [at, added] = lineOf.emplace(key, values.size());
        if (added) {
            values.push_back({{}, std::move(described)});
        }
        values[at->second].names.push_back(variable.name);
    }
    std::vector<std::string> lines;
    for (const auto& value : values) {
        lines.push_back(joined(value.names, ", ") + " \u2014 " + value.described);
    }
    return lines;
}

// Counts distinct vault items and ignores the field, unlike variableLines. A user name and a
// password from item X plus one value from item Y make three lines there but a count of 2 here.
std::size_t RuntimeDeliveryService::credentialCount(const RuntimeRunRequest& request,
                                                    const Resolution& resolution) {
    std::set<std::string> items;
    for (const auto& variable : request.variables) {
        const auto item = resolution.items.find(variable.name);
        items.insert(item != resolution.items.end() ? item->second.id.toString()
                                                    : "unresolved|" + variable.name);
    }
    return items.size();
}

std::vector<std::string> RuntimeDeliveryService::identityLines(const ExecutableIdentity& identity) {
    std::vector<std::string> lines;
    // A command with neither a script nor an interpreter, identified or not, adds no rows, and the
    // prompt gets an empty list.
    if (!identity.script && !identity.unidentifiedScript && !identity.interpreter &&
        !identity.unidentifiedInterpreter) {
        return lines;
    }
    const auto shown = [](const std::optional<ExecutableIdentity::File>& file,
                          const std::optional<std::string>& unidentified) {
        if (file) {
            return file->realPath + " \u00B7 SHA-256 " + file->sha256;
        }
        // The text in parentheses comes from the unidentified entry. Both callers below test that
        // the file or that entry is present, so the empty fallback does not show up through them.
        return std::string(unidentifiedProgram) + " (" + unidentified.value_or("") + ")";
    };
    lines.push_back(PromptRowTitle("Command SHA-256").line(identity.executable.sha256));
    if (identity.interpreter || identity.unidentifiedInterpreter) {
        lines.push_back(PromptRowTitle("Interpreter (#! line)")
                            .line(shown(identity.interpreter, identity.unidentifiedInterpreter)));
    }
    if (identity.script || identity.unidentifiedScript) {
        lines.push_back(
            PromptRowTitle("Script").line(shown(identity.script, identity.unidentifiedScript)));
    }
    return lines;
}

RuntimeDeliveryService::Snapshot RuntimeDeliveryService::snapshot(
    const RuntimeRunRequest& request, const path& executable,
    const std::vector<std::string>& arguments, const path& workingDirectory,
    const SearchEnvironment& searchEnvironment) {
    // The metadata is loaded anew on each call, which is what lets recheck see a change made while
    // the owner was being asked. Resolving first also means a request refused by policy ends
    // before the program's files are examined.
    Resolution resolution = resolve(request, metadata_->load());
    ExecutableIdentity identity =
        ExecutableIdentity::capture(executable, arguments, workingDirectory, searchEnvironment);
    std::string requestDigest =
        digest(request, resolution, executable, arguments, workingDirectory, identity);
    return {std::move(resolution), std::move(identity), std::move(requestDigest)};
}

ExecutableIdentity RuntimeDeliveryService::recheck(const RuntimeRunRequest& request,
                                                   const path& executable,
                                                   const std::vector<std::string>& arguments,
                                                   const path& workingDirectory,
                                                   const SearchEnvironment& searchEnvironment,
                                                   Date approvedAt,
                                                   const std::string& approvedDigest) {
    // Measured from the one approvedAt on both calls, so time spent at the passphrase prompts uses
    // up the same lifetime. An age of exactly approvalLifetime still passes.
    const std::chrono::duration<double> age = now_() - approvedAt;
    if (age.count() > approvalLifetime) {
        // The owner said yes, only too long ago: told as that, never as the owner's no.
        throw QuorvaneError::approvalDenied(QuorvaneError::Ending::approvalLapsed);
    }
    // Repeats the full snapshot with the same inputs deliver used, and compares digests rather
    // than fields. It can also throw by itself, for example when an authorization has been
    // withdrawn since.
    Snapshot again = snapshot(request, executable, arguments, workingDirectory, searchEnvironment);
    if (again.digest != approvedDigest) {
        throw QuorvaneError::policyDenied(std::string(changedBeforeExecutionMessage));
    }
    // Moved explicitly, because returning a member of a local object would otherwise copy it.
    return std::move(again.identity);
}

// --- Receipts and audit ---------------------------------------------------------------------

AuditDecision RuntimeDeliveryService::terminalDecision(const std::exception_ptr& error) {
    // Rethrows to get the error's type back. policyDenied becomes blocked, approvalDenied becomes
    // runtimeDenied, and other errors, including other kinds of QuorvaneError, fall out of the
    // handlers to failed. The pointer must not be null.
    try {
        std::rethrow_exception(error);
    } catch (const QuorvaneError& refusal) {
        if (refusal.kind() == QuorvaneError::Kind::policyDenied) {
            return AuditDecision::blocked;
        }
        if (refusal.kind() == QuorvaneError::Kind::approvalDenied) {
            return AuditDecision::runtimeDenied;
        }
    } catch (...) {
    }
    return AuditDecision::failed;
}

// Builds and appends one audit event, and lets a failure through. record swallows that failure,
// while the direct call in deliver does not.
void RuntimeDeliveryService::project(const RuntimeRunRequest& request, const UUID& correlationID,
                                     AuditDecision decision, std::string_view result) {
    AuditEvent event;
    event.id = UUID::random();
    event.at = now_();
    event.projectID = request.projectID;
    event.environmentID = request.environmentID;
    event.operation = std::string(operation);
    event.decision = decision;
    event.result = Redactor::safeError(result);
    event.correlationID = correlationID;
    audit_->append(event);
}

// Lets a failed append through, and deliver relies on this: no step that a receipt announces
// begins unless the receipt was written.
void RuntimeDeliveryService::appendReceipt(const RuntimeRunRequest& request,
                                           const UUID& correlationID,
                                           const std::string& requestDigest,
                                           AuditDecision decision, std::string_view result) {
    DurableReceipt receipt;
    receipt.eventID = UUID::random();
    receipt.correlationID = correlationID;
    receipt.at = now_();
    receipt.projectID = request.projectID;
    receipt.environmentID = request.environmentID;
    receipt.operation = std::string(operation);
    receipt.requestDigest = requestDigest;
    receipt.decision = decision;
    receipt.result = Redactor::safeError(result);
    receipts_->append(receipt);
}

void RuntimeDeliveryService::record(const RuntimeRunRequest& request, const UUID& correlationID,
                                    const std::string& requestDigest, AuditDecision decision,
                                    std::string_view result) {
    // The receipt goes first because it decides: if its append throws, no audit event is written
    // for an outcome the receipts do not hold.
    appendReceipt(request, correlationID, requestDigest, decision, result);
    try {
        project(request, correlationID, decision, result);
    } catch (...) {
        // A failed audit append never changes an outcome.
    }
}

void RuntimeDeliveryService::refuse(const RuntimeRunRequest& request, const UUID& correlationID,
                                    const std::string& requestDigest, std::string_view result,
                                    const std::exception_ptr& error,
                                    std::optional<AuditDecision> decision) {
    // An unrecorded refusal reports the receipt log's error in its place.
    record(request, correlationID, requestDigest, decision.value_or(terminalDecision(error)),
           result);
    // Does not return, so callers can treat the code after their catch block as the success path.
    // The caller gets the same exception back, not the text stored as the result.
    std::rethrow_exception(error);
}

void RuntimeDeliveryService::recordRecovery() {
    // Runs once per service object when it succeeds. The flag is read and written without a lock
    // of its own, and deliver holds calls_ around the call.
    if (recoveryRecorded_) {
        return;
    }
    ReceiptRecovery recovery;
    try {
        recovery = receipts_->recover();
    } catch (...) {
        // The pending line's append meets the log's error and says it.
        return;
    }
    // Set after recover succeeded but before the audit append: a failed recovery is tried again by
    // the next delivery, while a failed append is not, so the same recovery is not reported twice.
    recoveryRecorded_ = true;
    try {
        audit_->appendAll(recoveryAuditEvents(recovery));
    } catch (...) {
        // Best effort, as every audit event.
    }
}

// The receipts' own words name the run by this operation.
static_assert(RuntimeDeliveryService::operation == WaitingForTheOwner::runOperation);

// --- The delivery -----------------------------------------------------------------------------

RuntimeDeliveryService::Values RuntimeDeliveryService::readValues(
    const RuntimeRunRequest& request, const Resolution& resolution, const std::string& programName,
    const OwnerAuthentication& authentication) {
    Values values;
    // Goes in request order and reads the vault once for each variable, even when two share an
    // item, under the authentication obtained once in deliver. If one read throws, the values
    // collected so far are destroyed with the local list.
    for (const auto& variable : request.variables) {
        const auto item = resolution.items.find(variable.name);
        if (item == resolution.items.end()) {
            throw QuorvaneError::policyDenied("The approved vault item is no longer resolvable.");
        }
        const VaultSecret stored = vault_->read(
            item->second.keychainAccount,
            ownerPromptLines(
                {"Deliver " + variable.name, PromptRowTitle("Command").line(programName),
                 PromptRowTitle("Project").line(quotedName(resolution.project.name)),
                 PromptRowTitle("Environment").line(quotedName(resolution.environment.name))}),
            authentication);
        // Picks what the variable asked for out of the stored secret, so the UTF-8 test below
        // applies to the text that is delivered and not to the whole stored item.
        VaultSecret selected =
            CredentialDeliverySource::delivered(stored, variable.sourceField, item->second.label);
        if (!selected.isValidUTF8()) {
            throw QuorvaneError::invalidInput(
                variable.name + " is not valid UTF-8 and cannot be delivered as an environment value.");
        }
        values.emplace_back(variable.name, std::move(selected));
    }
    return values;
}

RuntimeDeliveryOutcome RuntimeDeliveryService::deliver(const RuntimeRunRequest& request,
                                                       const path& givenDirectory) {
    // Held until this function returns, including the owner's prompts and the child's whole run,
    // so a second delivery through the same service waits for the first to finish.
    const std::lock_guard serialised(calls_);
    // Must come before front() and begin() + 1 below, which are undefined on an empty vector. A
    // command of one word gives an empty argument list.
    if (request.command.empty()) {
        throw QuorvaneError::invalidInput("A command to run is required after --.");
    }
    const path workingDirectory = standardisedDirectory(givenDirectory);
    // Taken once and passed to resolve, to the snapshots and to spawn, so a change of the
    // environment during the prompts cannot make them disagree about the program.
    const SearchEnvironment searchEnvironment = environmentSource_();
    const path executable =
        ExecutableIdentity::resolve(request.command.front(), workingDirectory, searchEnvironment);
    const std::vector<std::string> arguments(request.command.begin() + 1, request.command.end());
    // Shared by the receipts and audit events of this delivery and returned in the outcome, which
    // ties them together.
    const UUID correlationID = UUID::random();
    const std::vector<std::string> names = namesOf(request);

    // Nothing is recorded and nobody is asked until all of this stands.
    const Snapshot approved =
        snapshot(request, executable, arguments, workingDirectory, searchEnvironment);
    // These references point into approved, a local constant that lives until the function
    // returns. The prompts and receipts keep using the state the owner saw, and the rechecks build
    // snapshots of their own.
    const Resolution& resolution = approved.resolution;
    const std::string& requestDigest = approved.digest;
    // The file the child is started from, links resolved: the approval, every passphrase
    // prompt and the receipt name the command by it alike.
    const std::string& programName = approved.identity.executable.realPath;

    ApprovalDetails details;
    details.project = resolution.project.name;
    details.environment = resolution.environment.name;
    details.provider = "Local process";
    details.connection = "No provider connection";
    details.operation = std::string(operation);
    details.reason =
        "Local runtime delivery is a higher-exposure mode than a typed provider action. " +
        std::string(RuntimeInjectionDisclosure::exposureSentence) +
        " Quorvane cannot limit what the command does with them, and cannot revoke them once "
        "the process holds them.";
    details.client = ClientIdentity::unenrolled(UnenrolledReason::notPresented);
    // Drawn before the owner is asked, so the first line written of the request already names
    // it as its prompts will: two runs of one command have one digest, never one code.
    details.requestCode = platform::OwnerPromptQueue::newRequestCode();
    // Takes the same requestDigest that recheck later compares, so the disclosure and the test
    // before the start concern one request.
    details.disclosure = RuntimeInjectionDisclosure(
        programName, arguments, workingDirectory.string(),
        resolution.project.name, resolution.environment.name, names,
        variableLines(request, resolution), resolution.environment.isProduction(), requestDigest,
        identityLines(approved.identity));

    // What an earlier run left open is closed, and told in the owner's activity, before
    // this one records its first line.
    recordRecovery();
    // Both pending entries must stand before the owner is asked. While the owner's prompts
    // wait, the last receipt says which one: an action whose process is gone at one of them
    // did nothing, and is closed as that.
    const std::string variables =
        counted(static_cast<std::int64_t>(names.size()), "variable") + ": " + joined(names, ", ");
    appendReceipt(request, correlationID, requestDigest, AuditDecision::pending,
                  WaitingForTheOwner::sentence(WaitingForTheOwner::Prompt::approval,
                                               "runtime delivery of " + variables + "."));
    // Called directly and not through record, so a failed audit append ends the delivery here,
    // before the owner is asked.
    project(request, correlationID, AuditDecision::pending,
            "Runtime delivery awaiting approval; request " + *details.requestCode + " (digest " +
                requestDigest.substr(0, 16) + ").");

    if (const auto asked = OwnerApproval::ask(approve_, details); !asked.approved()) {
        // Written before the refusal leaves this function. asked.refuse() must not return, because
        // the approved path follows directly after this block.
        record(request, correlationID, requestDigest, asked.decision(AuditDecision::runtimeDenied),
               asked.recorded(std::string(deniedReceipt)));
        asked.refuse();
    }
    // Read after the answer, so the time the approval prompt stood open does not count against the
    // approval's lifetime.
    const Date approvedAt = now_();
    // Its request's code with it: should the run's process end before its outcome is written,
    // the next start closes it naming the request as its prompts did.
    appendReceipt(request, correlationID, requestDigest, AuditDecision::approved,
                  WaitingForTheOwner::approved(*details.requestCode,
                                               "runtime delivery of " + variables + "."));

    // Before the credentials are unlocked.
    std::optional<ExecutableIdentity> expected;
    try {
        // This identity is kept and later handed to spawn as the one to expect. It belongs to a
        // snapshot whose digest equalled the approved one.
        expected = recheck(request, executable, arguments, workingDirectory, searchEnvironment,
                           approvedAt, requestDigest);
    } catch (...) {
        refuse(request, correlationID, requestDigest, beforeUnlockReceipt,
               std::current_exception());
    }

    std::set<std::string> accounts;
    for (const auto& [name, item] : resolution.items) {
        // A set, so several variables fed from one item ask for its account once.
        accounts.insert(item.keychainAccount);
    }
    std::optional<OwnerAuthentication> authentication;
    try {
        authentication = authenticator_->authenticateOwner(
            ownerPromptLines(
                {"Deliver " + counted(static_cast<std::int64_t>(credentialCount(request, resolution)),
                                      "credential"),
                 PromptRowTitle("Command").line(programName),
                 PromptRowTitle("Project").line(quotedName(resolution.project.name)),
                 PromptRowTitle("Environment").line(quotedName(resolution.environment.name)),
                 PromptRowTitle("Variables").line(joined(names, ", "))}),
            accounts);
    } catch (...) {
        // The receipt holds the sentence unlockEnding makes of the error, while the caller
        // receives the error itself. As refuse throws, authentication is filled once control gets
        // past this block.
        refuse(request, correlationID, requestDigest,
               OwnerAuthenticating::unlockEnding(std::current_exception(), unlockConsequence),
               std::current_exception());
    }

    // From here on every way out ends the authentication, so it can unlock nothing later.
    try {
        // The prompts are answered: from here on the values may reach the child, and an
        // action left open is one whose result is unknown.
        appendReceipt(request, correlationID, requestDigest, AuditDecision::approved,
                      "Quorvane's passphrase was accepted: delivering " + variables + ".");
        Values values;
        try {
            values = readValues(request, resolution, programName, *authentication);
        } catch (...) {
            // The exception refuse throws here goes on to the outer handler, which invalidates the
            // authentication. The same holds for the two refusals further down.
            refuse(request, correlationID, requestDigest,
                   OwnerAuthenticating::unlockEnding(std::current_exception(), unlockConsequence),
                   std::current_exception());
        }
        // Reading the vault takes time, in which a file, an authorization or the approval's age
        // may have changed. The test is therefore repeated with the values in hand, right before
        // the child could receive them. Its identity is dropped, since spawn gets the one from the
        // first recheck.
        try {
            (void)recheck(request, executable, arguments, workingDirectory, searchEnvironment,
                          approvedAt, requestDigest);
        } catch (...) {
            refuse(request, correlationID, requestDigest, afterUnlockReceipt,
                   std::current_exception());
        }
        std::int32_t status = 0;
        try {
            status = spawn(values, executable, arguments, workingDirectory, searchEnvironment,
                           *expected);
        } catch (const std::exception& error) {
            // Names failed explicitly: without it, terminalDecision would record a policyDenied
            // error out of spawn as blocked. The result text comes from publicError and not
            // straight from the exception.
            refuse(request, correlationID, requestDigest, Redactor::publicError(error),
                   std::current_exception(), AuditDecision::failed);
        } catch (...) {
            refuse(request, correlationID, requestDigest,
                   Redactor::publicError(std::current_exception()), std::current_exception(),
                   AuditDecision::failed);
        }
        // The values go, and are wiped, before anything else is written.
        values.clear();
        // The decision says that the values were delivered, not that the command succeeded: a
        // child that ends with status 3 is still runtimeDelivered, with the 3 in the text. If this
        // receipt cannot be written, the caller gets that error although the child has run.
        record(request, correlationID, requestDigest, AuditDecision::runtimeDelivered,
               "Delivered " + counted(static_cast<std::int64_t>(names.size()), "variable") +
                   " (" + joined(names, ", ") + ") to " + programName +
                   "; the child exited with status " + std::to_string(status) + ".");
        authentication->invalidate();
        // The child's status goes back as data, so a status other than zero is not an exception.
        return {status, names, correlationID};
    } catch (...) {
        authentication->invalidate();
        // A bare throw passes on the current exception with its type intact, which callers need to
        // tell a denial from a failure.
        throw;
    }
}

}  // namespace quorvane
