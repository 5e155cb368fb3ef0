#include "QuorvanePresentation/projections/ReceiptLine.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "QuorvaneCore/broker/OwnerApproval.hpp"
#include "QuorvaneCore/disclosure/HumanDisclosureDestination.hpp"
#include "QuorvaneCore/provisioning/ProvisioningCapability.hpp"
#include "QuorvaneCore/provisioning/ProvisioningRecords.hpp"
#include "QuorvaneCore/runtime/RuntimeDelivery.hpp"
#include "QuorvanePresentation/copy/ShownNames.hpp"
#include "QuorvanePresentation/projections/PanelProjections.hpp"

namespace quorvane {

using platform::UUID;

ReceiptLine::ReceiptLine(UUID id, std::optional<platform::Date> at, std::string operation,
                         AuditDecision decision, std::string result)
    : id(id),
      at(at),
      operation(std::move(operation)),
      decision(decision),
      result(std::move(result)) {}

namespace {

// What a run's first step names its request by, after the words of the step itself:
// "request RQK-9ND (digest ce1938b244f61ab1)." of "Runtime delivery awaiting approval;
// request RQK-9ND (digest ce1938b244f61ab1).". None where it names none.
std::string_view requestNamed(std::string_view firstStep) {
    constexpr std::string_view parting = "; ";
    const std::size_t at = firstStep.find(parting);
    return at == std::string_view::npos ? std::string_view() : firstStep.substr(at + parting.size());
}

}  // namespace

ReceiptLine::ReceiptLine(const AuditEvent& event, const RunsLeftOpen& runs)
    : ReceiptLine(event.id, event.at, event.operation, event.decision,
                  shownName(event.result, longestShownLine)) {
    const bool firstStep = event.decision == AuditDecision::pending &&
                           recordsItsFirstStep(event.operation);
    callerGone = firstStep && event.correlationID && runs.atThePrompt.contains(*event.correlationID);
    // A run's first step is written as the owner is asked, and says so; once the run has
    // ended without an outcome those words no longer hold, whatever came after them.
    if (isRecordedStep() && !callerGone && event.operation == RuntimeDeliveryService::operation) {
        const bool approved = event.correlationID && runs.approved.contains(*event.correlationID);
        const std::string_view named = requestNamed(event.result);
        result = std::string(approved ? approvedNeverFinishedResult : neverFinishedResult) +
                 (named.empty() ? std::string(".") : "; " + shownName(named, longestShownLine));
    }
}

ReceiptLine ReceiptLine::pending(const ReceiptInvocation& invocation) {
    return ReceiptLine(invocation.correlationID, std::nullopt, invocation.operation,
                       AuditDecision::pending, std::string(waitingResult));
}

std::string ReceiptLine::operationTitle() const {
    return operationTitle(operation);
}

namespace {

// The broker's own verbs, in the words a receipt and a prompt name them by: the owner reads
// what happened, never the name the code records it under.
struct VerbWords {
    std::string_view operation;
    std::string_view title;
};
constexpr VerbWords verbWords[] = {
    {"client.identify", "MCP client's credential"},
    {"agent.pair", "Agent pairing"},
    {"agent.revoke", "Client revoked"},
    {"grant.create", "Auto-allow grant"},
    {"grant.revoke", "Auto-allow grant ended"},
    {"connection.connect", "Provider connection"},
    {"connection.forget", "Connection's record forgotten"},
    {"inventory.refresh", "Resource list refresh"},
    {"inventory.search", "Resource search"},
    {"inventory.bind", "Resource binding"},
    {"provider.resource.bind", "Resource binding"},
    {"quorvane.delivery", "Credential delivery"},
    {"quorvane.rotation.plan", "Credential rotation"},
    {"quorvane.rotation.revoke_old", "Old credential revoked"},
    {"quorvane.rotation.cancel", "Credential rotation cancelled"},
    {"receipts.recover", "Receipts recovered"},
    {"remote.device.pair", "Phone paired"},
    {"remote.device.unpair", "Phone unpaired"},
    {"remote.device.untrusted", "Phone not trusted"},
    {"remote.device.beyondLimit", "Phone pairing refused"},
    {"remote.decision.refused", "Phone's answer refused"},
    {"remote.decision.applied", "Phone's answer"},
    {"remote.grant.armed", "Grant armed from a phone"},
    {"remote.mirroring.consent", "Approvals on a phone"},
    {"remote.mirroring.position", "Approvals on a phone"},
    {"remote.connect.requested", "Connection asked from a phone"},
    {"vault.sync.damaged_copy_replaced", "Vault sync: damaged copy replaced"},
    {"vault.sync.fold_failed", "Vault sync failed"},
    {"vault.sync.head_refused", "Vault sync: change refused"},
    {"vault.sync.record_waiting", "Vault sync: record waiting"},
    {"vault.sync.revision_discarded", "Vault sync: revision discarded"},
    {"vault.sync.revision_substituted", "Vault sync: revision replaced"},
};

constexpr std::string_view provisionPrefix = "provision.";
constexpr std::string_view selectionPrefix = "provision.select.";

// A name no table knows, read as words: separators become spaces and the first letter a
// capital ("some.new_verb" reads "Some new verb").
std::string asWords(std::string_view operation) {
    std::string words;
    words.reserve(operation.size());
    for (const char c : operation) {
        words += (c == '.' || c == '_' || c == '-') ? ' ' : c;
    }
    if (!words.empty() && words.front() >= 'a' && words.front() <= 'z') {
        words.front() = static_cast<char>(words.front() - 'a' + 'A');
    }
    return words;
}

}  // namespace

std::string ReceiptLine::operationTitle(std::string_view operation) {
    if (const std::optional<Operation> known = Operation::from(operation)) {
        return ProviderOperationProjection::verbLabel(*known);
    }
    // The owner's own reveals and copies, in the words their prompts use.
    for (const HumanDisclosureDestination& destination : HumanDisclosureDestination::allCases()) {
        if (destination.operation() == operation) {
            return destination.title();
        }
    }
    if (operation == RuntimeDeliveryService::operation) {
        return "Local runtime delivery";
    }
    if (const auto resource = ProviderResourceOperation::from(operation)) {
        return resource->title();
    }
    for (const VerbWords& verb : verbWords) {
        if (verb.operation == operation) {
            return std::string(verb.title);
        }
    }
    // A provisioning request and the owner's choice for one name their capability.
    if (operation.starts_with(selectionPrefix)) {
        const std::string_view named = operation.substr(selectionPrefix.size());
        if (const auto capability = ProvisioningCapability::from(named)) {
            return "Resource chosen: " + capability->title();
        }
    } else if (operation.starts_with(provisionPrefix)) {
        const std::string_view named = operation.substr(provisionPrefix.size());
        if (const auto capability = ProvisioningCapability::from(named)) {
            return "Provisioning request: " + capability->title();
        }
    }
    return shownName(asWords(operation));
}

bool ReceiptLine::isRefusedCredential() const {
    return operation == clientIdentification && decision == AuditDecision::blocked;
}

bool ReceiptLine::isRevocation() const {
    return (operation == "agent.revoke" || operation == "grant.revoke") &&
           decision == AuditDecision::blocked;
}

std::string_view ReceiptLine::decisionTitle(AuditDecision decision) noexcept {
    switch (decision) {
    case AuditDecision::pending: return "Waiting";
    case AuditDecision::approved: return "Approved";
    case AuditDecision::denied: return "Denied";
    case AuditDecision::blocked: return "Blocked";
    case AuditDecision::executed: return "Executed";
    case AuditDecision::failed: return "Failed";
    case AuditDecision::resultUnknown: return "Result unknown";
    case AuditDecision::runtimeDelivered: return "Delivered to a local process";
    case AuditDecision::runtimeDenied: return "Local delivery denied";
    case AuditDecision::humanRevealed: return "Revealed to you";
    case AuditDecision::humanCopied: return "Copied to your clipboard";
    case AuditDecision::humanDenied: return "Disclosure denied";
    }
    return "Waiting";
}

std::optional<std::string_view> ReceiptLine::unansweredTitle(AuditDecision decision,
                                                             std::string_view result) noexcept {
    switch (OwnerApproval::recordedOutcome(decision, result)
                .value_or(OwnerApproval::Outcome::approved)) {
        case OwnerApproval::Outcome::notAnswered:
        case OwnerApproval::Outcome::notAnsweredAfterGivingWay:
            return notAnsweredTitle;
        case OwnerApproval::Outcome::callerLeft:
            return callerLeftTitle;
        case OwnerApproval::Outcome::notAsked:
        case OwnerApproval::Outcome::notAskedInItsOwnTime:
            return notAskedTitle;
        case OwnerApproval::Outcome::approved:
        case OwnerApproval::Outcome::declined:
            break;
    }
    return std::nullopt;
}

std::string_view ReceiptLine::statusTitle() const noexcept {
    if (isRefusedCredential()) {
        return refusedCredentialTitle;
    }
    if (isRevocation()) {
        return revokedTitle;
    }
    if (callerGone) {
        return callerLeftTitle;
    }
    if (isRecordedStep()) {
        return recordsItsFirstStep(operation) ? neverFinishedTitle : requestedTitle;
    }
    if (const auto unanswered = unansweredTitle()) {
        return *unanswered;
    }
    return decisionTitle(decision);
}

ReceiptLine::Mark ReceiptLine::mark(AuditDecision decision) noexcept {
    switch (decision) {
    case AuditDecision::pending:
    case AuditDecision::approved: return {"clock", Tint::warning};
    case AuditDecision::denied:
    case AuditDecision::blocked:
    case AuditDecision::runtimeDenied:
    case AuditDecision::humanDenied: return {"xmark.circle", Tint::danger};
    case AuditDecision::executed: return {"checkmark.circle", Tint::accent};
    case AuditDecision::failed: return {"exclamationmark.triangle", Tint::danger};
    case AuditDecision::resultUnknown: return {"questionmark.circle", Tint::warning};
    case AuditDecision::runtimeDelivered: return {"arrow.right.square", Tint::warning};
    case AuditDecision::humanRevealed: return {"eye", Tint::accent};
    case AuditDecision::humanCopied: return {"doc.on.clipboard", Tint::accent};
    }
    return {"clock", Tint::warning};
}

ReceiptLine::Mark ReceiptLine::mark() const noexcept {
    // A credential the broker did not accept is recorded as blocked, but the connection went
    // on without it: the line marks what was refused rather than that anything was stopped.
    if (isRefusedCredential()) {
        return {"exclamationmark.triangle", Tint::warning};
    }
    // A run left at the owner's prompt did nothing: a refusal's symbol, in the tint of an
    // answer nobody gave, since nobody said no.
    if (callerGone) {
        return {mark(AuditDecision::runtimeDenied).symbol, Tint::warning};
    }
    if (isRecordedStep()) {
        // A run that never finished may have done anything or nothing: what is known of it is
        // what a result nobody knows is, never what a request that went through is.
        if (recordsItsFirstStep(operation)) {
            return mark(AuditDecision::resultUnknown);
        }
        return {"arrow.right.circle", Tint::accent};
    }
    Mark marked = mark(decision);
    if (unansweredTitle()) {
        marked.tint = Tint::warning;
    }
    return marked;
}

bool ReceiptLine::recordsItsFirstStep(std::string_view operation) noexcept {
    return operation == RuntimeDeliveryService::operation || operation == credentialDelivery;
}

bool isListedReceipt(const AuditEvent& event) {
    if (event.decision != AuditDecision::pending) {
        return true;
    }
    const auto& destinations = HumanDisclosureDestination::allCases();
    return std::none_of(destinations.begin(), destinations.end(),
                        [&](const HumanDisclosureDestination& destination) {
                            return destination.operation() == event.operation;
                        });
}

namespace {

// The runs a first step and an outcome both name, for lines written before an outcome
// named its request: the same operation, project, environment and connection.
using RunKey = std::tuple<std::string_view, std::optional<UUID>, std::optional<UUID>,
                          std::optional<UUID>>;
RunKey runOf(const AuditEvent& event) {
    return {event.operation, event.projectID, event.environmentID, event.connectionID};
}

using RunEnvironment = std::pair<std::optional<UUID>, std::optional<UUID>>;

}  // namespace

std::vector<const AuditEvent*> listedReceipts(const std::vector<AuditEvent>& audit,
                                              const std::vector<ReceiptInvocation>& invocations) {
    std::vector<bool> shown(audit.size(), true);
    // The first steps still without an outcome: by their request, and, for lines that name
    // none, oldest first by run.
    std::map<UUID, std::size_t> openByRequest;
    std::map<RunKey, std::deque<std::size_t>> openUnnamed;
    // Every request the audit names, whose invocation its own lines account for.
    std::set<UUID> named;
    for (std::size_t index = 0; index < audit.size(); ++index) {
        const AuditEvent& event = audit[index];
        if (!isListedReceipt(event)) {
            shown[index] = false;
            continue;
        }
        const bool firstStep = ReceiptLine::recordsItsFirstStep(event.operation) &&
                               event.decision == AuditDecision::pending;
        if (event.correlationID) {
            named.insert(*event.correlationID);
            if (firstStep) {
                openByRequest.emplace(*event.correlationID, index);
            } else if (event.decision != AuditDecision::pending) {
                // Its own request's first step and no other, whatever verb the outcome is
                // recorded under (a recovery names the one its receipts carry).
                if (const auto step = openByRequest.find(*event.correlationID);
                    step != openByRequest.end()) {
                    shown[step->second] = false;
                    openByRequest.erase(step);
                }
            }
            continue;
        }
        if (!ReceiptLine::recordsItsFirstStep(event.operation)) {
            continue;
        }
        auto& steps = openUnnamed[runOf(event)];
        if (firstStep) {
            steps.push_back(index);
        } else if (!steps.empty()) {
            shown[steps.front()] = false;
            steps.pop_front();
        }
    }

    // A first step whose request is still under way in the receipt log is left to the
    // waiting lines; one whose request ended there, was abandoned by its process, or is not
    // there at all never finished.
    std::map<UUID, const ReceiptInvocation*> byRequest;
    for (const ReceiptInvocation& invocation : invocations) {
        byRequest.emplace(invocation.correlationID, &invocation);
    }
    for (const auto& [request, index] : openByRequest) {
        const auto found = byRequest.find(request);
        if (found != byRequest.end() && found->second->isUnderWay()) {
            shown[index] = false;
        }
    }

    // A first step that names no request is matched as well as the log allows: the newest of
    // them in a project environment, as many as the requests under way there that no line
    // of the audit names, are taken to be those.
    std::map<RunEnvironment, std::size_t> underWay;
    for (const ReceiptInvocation& invocation : invocations) {
        if (invocation.isUnderWay() && !named.contains(invocation.correlationID)) {
            ++underWay[{invocation.projectID, invocation.environmentID}];
        }
    }
    std::map<RunEnvironment, std::vector<std::size_t>> unfinished;
    for (const auto& [run, steps] : openUnnamed) {
        for (const std::size_t index : steps) {
            unfinished[{audit[index].projectID, audit[index].environmentID}].push_back(index);
        }
    }
    for (auto& [place, steps] : unfinished) {
        std::sort(steps.begin(), steps.end(), std::greater<>());
        const auto found = underWay.find(place);
        const std::size_t running = found == underWay.end() ? 0 : found->second;
        for (std::size_t n = 0; n < std::min(running, steps.size()); ++n) {
            shown[steps[n]] = false;
        }
    }
    std::vector<const AuditEvent*> listed;
    for (std::size_t index = 0; index < audit.size(); ++index) {
        if (shown[index]) {
            listed.push_back(&audit[index]);
        }
    }
    return listed;
}

RunsLeftOpen runsLeftOpen(const std::vector<ReceiptInvocation>& invocations) {
    RunsLeftOpen runs;
    for (const ReceiptInvocation& invocation : invocations) {
        if (invocation.callerStoppedWaiting()) {
            runs.atThePrompt.insert(invocation.correlationID);
        } else if (std::ranges::find(invocation.decisions, AuditDecision::approved) !=
                   invocation.decisions.end()) {
            runs.approved.insert(invocation.correlationID);
        }
    }
    return runs;
}

std::vector<const AuditEvent*> newestFirst(std::vector<const AuditEvent*> events) {
    std::stable_sort(events.begin(), events.end(),
                     [](const AuditEvent* a, const AuditEvent* b) { return a->at > b->at; });
    return events;
}

std::vector<ReceiptLine> firstLines(const std::vector<const AuditEvent*>& events,
                                    std::int64_t limit, const RunsLeftOpen& runs) {
    std::vector<ReceiptLine> lines;
    const auto count = std::min<std::size_t>(events.size(), static_cast<std::size_t>(limit));
    lines.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        lines.emplace_back(*events[index], runs);
    }
    return lines;
}

}  // namespace quorvane
